#include "hv/clientbox/HttpResponseParser.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "hv/common/Hex.h"

namespace hv::clientbox {

using hv::common::String;

namespace {

// A body of many megabytes is faulted in 2 MiB pages rather than 4 KiB ones:
// the page faults of a large download cost more than its copies otherwise.
// The advice covers every page of the block, so that the block stays one
// mapping, which the allocator can grow in place when the body grows.
void AdviseLargeBlock(void* data, uint64_t size)
{
    constexpr uintptr_t kHuge = 2u << 20;
    static const uintptr_t kPage = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (data == nullptr || size < 4 * kHuge)
        return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size + kPage - 1) & ~(kPage - 1);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Header bytes that are not UTF-8 are taken one code point a byte, so that
// one odd byte does not lose the whole block.
String HeaderBytesToString(const std::string& bytes)
{
    String text;
    if (text.FromUtf8(bytes.data(), static_cast<int>(bytes.size())) || bytes.empty())
        return text;
    std::vector<uint32_t> codePoints(bytes.begin(), bytes.end());
    for (uint32_t& c : codePoints)
        c &= 0xFF;
    text.SetCodePoints(codePoints.data(), static_cast<int>(codePoints.size()));
    return text;
}

bool ParseDecimal(const String& text, uint64_t& value)
{
    const String trimmed = text.Trim();
    if (trimmed.IsEmpty() || trimmed.Length() > 19 || !trimmed.IsDigits())
        return false;
    value = trimmed.ToUInt64();
    return true;
}

// The body length that the block's Content-Length fields declare: each
// field may repeat it as a list, and fields may repeat, but every value must
// be the same number. The fields are read as ParseHeader reads them: up to
// the first line without a colon, names in any letter case.
enum class DeclaredLength { kNone, kValid, kInvalid, kConflicting };

DeclaredLength ReadDeclaredLength(const std::string& header, uint64_t& length)
{
    DeclaredLength result = DeclaredLength::kNone;
    size_t at = header.find("\r\n");
    while (at != std::string::npos && at + 2 < header.size()) {
        const size_t begin = at + 2;
        const size_t end = header.find("\r\n", begin);
        at = end;
        if (end == begin)
            continue;
        const std::string line = header.substr(begin, end - begin);
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            break;
        if (String(line.substr(0, colon)).Trim().ToLower() != String("content-length"))
            continue;
        // "3" or "3, 3": an empty item is as bad as one that is no number.
        for (size_t from = colon + 1;;) {
            const size_t comma = line.find(',', from);
            uint64_t item = 0;
            if (!ParseDecimal(String(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from)),
                              item))
                return DeclaredLength::kInvalid;
            if (result == DeclaredLength::kValid && item != length)
                return DeclaredLength::kConflicting;
            length = item;
            result = DeclaredLength::kValid;
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    }
    return result;
}

// "1a", "1a;name=value", "1a  ": the size before any extension.
bool ParseChunkSize(const std::string& line, uint64_t& size)
{
    size_t i = 0;
    size = 0;
    while (i < line.size()) {
        const int digit = hv::common::HexDigitValue(static_cast<unsigned char>(line[i]));
        if (digit < 0)
            break;
        if (i >= 15)
            return false;
        size = (size << 4) | static_cast<uint64_t>(digit);
        ++i;
    }
    if (i == 0)
        return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i == line.size() || line[i] == ';';
}

} // namespace

void HttpResponseParser::Reset(HttpResponse* response, bool headRequest)
{
    m_response = response;
    m_head = headRequest;
    m_state = kHeader;
    m_result = kNeedMore;
    m_bodyMode = kBodyUnknown;
    m_header.clear();
    m_line.clear();
    m_expected = 0;
    m_bodyBytes = 0;
    m_chunkLeft = 0;
    m_error.clear();
}

HttpResponseParser::Result HttpResponseParser::Fail(std::string reason)
{
    m_error = std::move(reason);
    m_state = kDone;
    m_result = kFailed;
    return m_result;
}

HttpResponseParser::Result HttpResponseParser::Complete()
{
    m_state = kDone;
    m_result = kComplete;
    return m_result;
}

HttpResponseParser::Result HttpResponseParser::Feed(const uint8_t* data, size_t size, size_t& consumed)
{
    consumed = 0;
    while (m_result == kNeedMore && consumed < size) {
        const uint8_t* at = data + consumed;
        const size_t left = size - consumed;
        switch (m_state) {
        case kHeader:
            consumed += FeedHeader(at, left);
            break;
        case kLengthBody: {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(left, m_expected - m_bodyBytes));
            if (!AppendBody(at, take))
                return m_result;
            consumed += take;
            if (m_bodyBytes == m_expected)
                Complete();
            break;
        }
        case kChunkLine:
        case kTrailer:
            consumed += FeedChunkLine(at, left, m_state == kTrailer);
            break;
        case kChunkData: {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(left, m_chunkLeft));
            if (!AppendBody(at, take))
                return m_result;
            consumed += take;
            m_chunkLeft -= take;
            if (m_chunkLeft == 0) {
                m_state = kChunkDataEnd;
                m_line.clear();
            }
            break;
        }
        case kChunkDataEnd: {
            // Exactly CR LF after the data.
            while (consumed < size && m_line.size() < 2)
                m_line.push_back(static_cast<char>(data[consumed++]));
            if (m_line.size() == 2) {
                if (m_line != "\r\n")
                    return Fail("chunk body was not terminated properly, expected \\r\\n");
                m_line.clear();
                m_state = kChunkLine;
            }
            break;
        }
        case kUntilClose:
            if (!AppendBody(at, left))
                return m_result;
            consumed += left;
            break;
        case kDone:
            return m_result;
        }
    }
    return m_result;
}

size_t HttpResponseParser::FeedHeader(const uint8_t* data, size_t size)
{
    // Search only where the blank line can end: the last three bytes kept
    // plus what arrived.
    const size_t before = m_header.size();
    const size_t room = kMaxHeaderBytes - before;
    const size_t append = std::min(size, room);
    m_header.append(reinterpret_cast<const char*>(data), append);
    const size_t from = before >= 3 ? before - 3 : 0;
    const size_t end = m_header.find("\r\n\r\n", from);
    if (end == std::string::npos) {
        if (m_header.size() >= kMaxHeaderBytes)
            Fail("HTTP response header is too large");
        return append;
    }
    const size_t used = end + 4 - before;
    m_header.resize(end + 4);
    // A NUL would end the value early for one reader and not for another.
    if (m_header.find('\0') != std::string::npos) {
        Fail("HTTP response header holds a NUL byte");
        return used;
    }
    m_response->GetHeaderText() = HeaderBytesToString(m_header);
    if (!m_response->ParseHeader()) {
        Fail("HTTP response header is corrupt");
        return used;
    }
    const int32_t status = m_response->GetStatusCode();
    if (status >= 100 && status < 200 && status != 101) {
        // An interim response: the real header follows.
        m_header.clear();
        m_response->GetHeaderText().Clear();
        return used;
    }
    if (!StartBody())
        return used;
    return used;
}

bool HttpResponseParser::StartBody()
{
    const int32_t status = m_response->GetStatusCode();
    if (m_head || status == 204 || status == 304 || status == 101) {
        m_bodyMode = kBodyNone;
        Complete();
        return true;
    }
    if (m_response->HasHeader("Transfer-Encoding")) {
        const String coding = m_response->GetHeader("Transfer-Encoding").Trim().ToLower();
        if (coding != String("chunked")) {
            Fail("Transfer encoding \"" + coding.ToStdString() + "\" isn't supported");
            return false;
        }
        m_bodyMode = kBodyChunked;
        m_state = kChunkLine;
        m_line.clear();
        return true;
    }
    if (m_response->HasHeader("Content-Length")) {
        switch (ReadDeclaredLength(m_header, m_expected)) {
        case DeclaredLength::kValid:
            break;
        case DeclaredLength::kConflicting:
            Fail("Content-Length fields declare different lengths");
            return false;
        default:
            Fail("Content-Length \"" + m_response->GetHeader("Content-Length").ToStdString() + "\" is not a number");
            return false;
        }
        if (m_expected > kMaxBodyBytes) {
            Fail("Content-Length " + std::to_string(m_expected) + " is larger than a body can be");
            return false;
        }
        m_bodyMode = kBodyByLength;
        auto& body = m_response->GetBodyData();
        body.Reserve(static_cast<uint32_t>(std::min<uint64_t>(m_expected, kMaxReserveAhead)));
        AdviseLargeBlock(body.Data(), body.Capacity());
        if (m_expected == 0) {
            Complete();
            return true;
        }
        m_state = kLengthBody;
        return true;
    }
    m_bodyMode = kBodyUntilClose;
    m_state = kUntilClose;
    return true;
}

size_t HttpResponseParser::FeedChunkLine(const uint8_t* data, size_t size, bool trailer)
{
    size_t used = 0;
    while (used < size) {
        const char c = static_cast<char>(data[used++]);
        m_line.push_back(c);
        if (m_line.size() > kMaxChunkLineBytes) {
            Fail(trailer ? "chunk trailer line is too long" : "chunk size line is too long");
            return used;
        }
        if (c != '\n')
            continue;
        if (m_line.size() < 2 || m_line[m_line.size() - 2] != '\r') {
            Fail("chunk line does not end with \\r\\n");
            return used;
        }
        m_line.resize(m_line.size() - 2);
        if (trailer) {
            // Trailer fields are read and dropped; a blank line ends them.
            if (m_line.empty())
                Complete();
            m_line.clear();
            if (m_result != kNeedMore)
                return used;
            continue;
        }
        uint64_t chunkSize = 0;
        if (!ParseChunkSize(m_line, chunkSize)) {
            Fail("chunk size line \"" + m_line.substr(0, 32) + "\" is not a hexadecimal size");
            return used;
        }
        m_line.clear();
        if (chunkSize == 0) {
            m_state = kTrailer;
            return used;
        }
        if (chunkSize > kMaxBodyBytes - m_bodyBytes) {
            Fail("chunked body is larger than a body can be");
            return used;
        }
        m_chunkLeft = chunkSize;
        m_state = kChunkData;
        return used;
    }
    return used;
}

bool HttpResponseParser::AppendBody(const uint8_t* data, size_t size)
{
    if (size == 0)
        return true;
    if (m_bodyBytes + size > kMaxBodyBytes) {
        Fail("body is larger than a body can be");
        return false;
    }
    auto& body = m_response->GetBodyData();
    const uint64_t needed = uint64_t(body.Count()) + size;
    if (body.Capacity() < needed) {
        // A body of unknown length grows by doubling; each new block of a
        // large one gets the same advice as a declared length. A declared
        // length grows in steps of four up to it: fewer copies of a large
        // download, and never more ahead than a few times what arrived.
        const bool declared = m_bodyMode == kBodyByLength;
        uint64_t capacity = body.Capacity() == 0 ? 4096 : body.Capacity();
        while (capacity < needed)
            capacity *= declared ? 4 : 2;
        if (declared)
            capacity = std::max(needed, std::min(capacity, m_expected));
        body.Reserve(static_cast<uint32_t>(std::min<uint64_t>(capacity, kMaxBodyBytes)));
        AdviseLargeBlock(body.Data(), body.Capacity());
    }
    body.AddN(data, static_cast<uint32_t>(size));
    m_bodyBytes += size;
    return true;
}

HttpResponseParser::Result HttpResponseParser::Finish(bool endConfirmed)
{
    if (m_result != kNeedMore)
        return m_result;
    switch (m_state) {
    case kUntilClose:
        if (!endConfirmed)
            return Fail("connection closed without the TLS close message: the body may be cut short");
        return Complete();
    case kHeader:
        return Fail(m_header.empty() ? "connection closed before a response" : "connection closed inside the header");
    case kLengthBody:
        return Fail("HTTP request with content length set was prematurely closed, got " +
                    std::to_string(m_bodyBytes) + " expected " + std::to_string(m_expected));
    default:
        return Fail("connection closed inside a chunked body");
    }
}

} // namespace hv::clientbox
