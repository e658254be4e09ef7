#include "launcher/controllers/KestoSavegameSynchronizer.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "hv/clientbox/HttpConnection.h"
#include "hv/common/Base64.h"
#include "hv/common/Functor.h"
#include "hv/common/Logger.h"
#include "hv/common/Md5.h"
#include "hv/common/win/File.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/KestoSavegameIO.h"
#include "launcher/controllers/KestoSavegameItem.h"

namespace launcher::controllers {

using hv::common::SharedPtr;
using hv::common::String;

namespace {

constexpr uint32_t kRequestTimeoutMs = 600000;
constexpr const char* kListingRoot = "ListBucketResult";

class FacadeAccessSource final : public StorageAccessSource {
public:
    explicit FacadeAccessSource(SharedPtr<KestoFacade> facade) : m_facade(std::move(facade)) {}
    int32_t GetStorageAccess(uint32_t productId, uint32_t savegameId, uint32_t size, const String& md5,
                             StorageOperation operation, StorageAccess& access) override
    {
        return m_facade->BlockingGetStorageRequest(productId, savegameId, size, md5, operation, access);
    }

private:
    SharedPtr<KestoFacade> m_facade;
};

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

bool IsDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Decimal digits only; false past 32 bits.
bool ParseUInt32(std::string_view text, uint32_t& out)
{
    if (!IsDigits(text))
        return false;
    uint64_t value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 0xffffffffull)
            return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

bool IsValidHost(std::string_view host)
{
    if (host.empty())
        return false;
    const size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (name.empty())
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok)
            return false;
    }
    if (colon == std::string_view::npos)
        return true;
    uint32_t port = 0;
    return ParseUInt32(host.substr(colon + 1), port) && port != 0 && port <= 0xffff;
}

bool IsValidMethod(std::string_view method)
{
    if (method.empty())
        return false;
    for (const char c : method) {
        if (c < 'A' || c > 'Z')
            return false;
    }
    return true;
}

bool IsValidPath(std::string_view path)
{
    if (path.empty() || (path[0] != '/' && path[0] != '?'))
        return false;
    for (const char c : path) {
        if (c == ' ' || IsControl(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool IsValidHeaderLines(std::string_view lines)
{
    size_t at = 0;
    while (at < lines.size()) {
        const size_t end = lines.find('\n', at);
        if (end == std::string_view::npos)
            return false;
        std::string_view line = lines.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A leading blank would continue the previous header.
        if (line.empty() || line[0] == ' ' || line[0] == '\t' || line.find(':') == std::string_view::npos ||
            line.find(':') == 0)
            return false;
        for (const char c : line) {
            if (c != '\t' && IsControl(static_cast<unsigned char>(c)))
                return false;
        }
        at = end + 1;
    }
    return true;
}

hv::clientbox::Url StorageUrl(const StorageAccess& access)
{
    const std::string host = access.host.ToStdString();
    const size_t colon = host.find(':');
    uint32_t port = 0;
    if (colon != std::string::npos && ParseUInt32(std::string_view(host).substr(colon + 1), port))
        return hv::clientbox::Url(String("https"), String(host.substr(0, colon)), static_cast<uint16_t>(port),
                                  access.path);
    return hv::clientbox::Url(String("https"), access.host, access.path);
}

String Quoted(const String& text)
{
    return String("\"") + text + String("\"");
}

[[maybe_unused]] String Md5Hex(const uint8_t* data, size_t size)
{
    hv::common::MD5 md5;
    md5.Compute(data, size);
    char hex[hv::common::MD5::kHexDigestSize];
    md5.GetHexDigest(hex);
    return String(hex);
}

} // namespace

SharedPtr<StorageAccessSource> MakeFacadeAccessSource(SharedPtr<KestoFacade> facade)
{
    return SharedPtr<StorageAccessSource>(new FacadeAccessSource(std::move(facade)));
}

bool IsValidStorageAccess(const StorageAccess& access)
{
    return IsValidHost(access.host.Utf8View()) && IsValidMethod(access.method.Utf8View()) &&
           IsValidPath(access.path.Utf8View()) && IsValidHeaderLines(access.headerLines.Utf8View());
}

String StorageLogUrl(const StorageAccess& access)
{
    const std::string path = access.path.ToStdString();
    return String("https://") + access.host + String(path.substr(0, path.find('?')));
}

StorageHttpRequest::StorageHttpRequest(const StorageAccess& access, const uint8_t* body, uint32_t bodySize)
    : m_access(access), m_body(body), m_bodySize(bodySize)
{
    m_url = StorageUrl(access);
}

String StorageHttpRequest::Serialize(bool) const
{
    return m_access.method + String(" ") + m_url.ToString() + String(" HTTP/1.1\nUser-Agent: Brennick\n") +
           m_access.headerLines + String("\n");
}

int32_t StorageHttpRequest::GetMethod() const
{
    return m_access.method == String("PUT") ? kPut : kGet;
}

bool PerformStorageRequest(const StorageAccess& access, const uint8_t* body, uint32_t bodySize,
                           hv::clientbox::HttpResponsePtr& response)
{
    if (!IsValidStorageAccess(access)) {
        HV_LOG_ERROR << "Refusing malformed storage access for " << StorageLogUrl(access);
        return false;
    }
    const SharedPtr<hv::clientbox::HttpConnection> connection = hv::clientbox::HttpConnection::Create();
    const hv::clientbox::HttpRequestPtr request(new StorageHttpRequest(access, body, bodySize));
    response = hv::clientbox::HttpResponsePtr(new hv::clientbox::HttpResponse());
    return connection->Perform(request, response, kRequestTimeoutMs);
}

bool RemoteListing::IsUnparsed(uint32_t productId, uint32_t savegameId) const
{
    for (const SavegameKey& key : unparsed) {
        if (key.productId == productId && key.savegameId == savegameId)
            return true;
    }
    return false;
}

KestoSaveGameSynchronizer::KestoSaveGameSynchronizer(SharedPtr<StorageAccessSource> storage)
    : m_storage(std::move(storage))
{
}

bool KestoSaveGameSynchronizer::GetRemoteSavegames(RemoteListing& out)
{
    StorageAccess access;
    if (m_storage->GetStorageAccess(0, 0, 0, String(), kStorageList, access) != KestoFacade::kStorageGranted)
        return false;
    hv::clientbox::HttpResponsePtr response;
    if (!PerformStorageRequest(access, nullptr, 0, response)) {
        HV_LOG_ERROR << "Failed to get http response, bailing";
        return false;
    }
    const auto& body = response->GetBody();
    HV_LOG_DEBUG << "Got savegamelistxml: " << response->GetBodyAsString();
    // An error document parses too, and would read as an empty listing:
    // every local save would then look new and go up over the online one.
    if (response->GetStatusCode() != 200) {
        HV_LOG_ERROR << "Savegame list from " << StorageLogUrl(access) << " answered status "
                     << static_cast<int>(response->GetStatusCode());
        return false;
    }
    return ParseSavegameList(body.Data(), body.Count(), out);
}

bool KestoSaveGameSynchronizer::ParseSavegameList(const uint8_t* data, size_t length, RemoteListing& out)
{
    hv::common::XmlParser parser;
    if (!parser.Parse(reinterpret_cast<const char*>(data), length, true)) {
        HV_LOG_ERROR << "failed to parse savegamelist: \""
                     << std::string_view(reinterpret_cast<const char*>(data), length) << "\"";
        return false;
    }
    const auto elements = parser.GetElements();
    if (elements.Count() == 0)
        return false;
    const hv::common::XmlParser::Element& root = *elements[0];
    if (root.name != String(kListingRoot)) {
        HV_LOG_ERROR << "Savegame list has the root element \"" << root.name << "\", not " << kListingRoot;
        return false;
    }
    for (const auto& child : root.children) {
        if (child->name != String("Contents"))
            continue;
        RemoteMetadata entry;
        bool keyParsed = false;
        if (ParseSavegameEntry(*child, entry, keyParsed))
            out.entries.Add(entry);
        else if (keyParsed)
            out.unparsed.Add(SavegameKey{entry.productId, entry.savegameId});
    }
    return true;
}

bool KestoSaveGameSynchronizer::ParseSavegameEntry(const hv::common::XmlParser::Element& contents,
                                                   RemoteMetadata& out, bool& keyParsed)
{
    keyParsed = false;
    String key;
    String lastModified;
    String etag;
    String size;
    for (const auto& child : contents.children) {
        if (child->name == String("Key"))
            key = child->text;
        else if (child->name == String("LastModified"))
            lastModified = child->text;
        else if (child->name == String("ETag"))
            etag = child->text;
        else if (child->name == String("Size"))
            size = child->text;
    }
    if (key.IsEmpty() || lastModified.IsEmpty() || size.IsEmpty() || etag.IsEmpty()) {
        // Without a key nothing tells which slot it is; with one the slot
        // is held back.
        keyParsed = !key.IsEmpty() && ParseSavegameKey(key, out.productId, out.savegameId);
        HV_LOG_ERROR << "Missing information, ignoring savegame";
        return false;
    }
    if (!ParseSavegameKey(key, out.productId, out.savegameId)) {
        HV_LOG_ERROR << "Failed to parse savegame key";
        return false;
    }
    keyParsed = true;
    const std::string sizeText = size.ToStdString();
    if (!IsDigits(sizeText)) {
        HV_LOG_ERROR << "Bad size string; Expected number, got " << Quoted(size);
        return false;
    }
    uint32_t sizeValue = 0;
    out.size = ParseUInt32(sizeText, sizeValue) ? sizeValue : 0;
    if (!ParseTimestamp(lastModified, out.timestamp)) {
        HV_LOG_ERROR << "Failed to parse timestamp " << Quoted(lastModified);
        return false;
    }
    const std::string tag = etag.ToStdString();
    const size_t first = tag.find('"');
    const size_t last = tag.size() > 1 ? tag.find_last_of('"') : std::string::npos;
    if (first == std::string::npos || last == std::string::npos || last == 0 || last <= first) {
        HV_LOG_ERROR << "Failed to parse etag " << Quoted(etag);
        return false;
    }
    out.md5 = String(tag.substr(first + 1, last - first - 1));
    out.deleted = out.size == 1;
    return true;
}

bool KestoSaveGameSynchronizer::ParseSavegameKey(const String& key, uint32_t& productId, uint32_t& savegameId)
{
    const std::string text = key.ToStdString();
    std::vector<std::string_view> pieces;
    size_t at = 0;
    for (;;) {
        const size_t slash = text.find('/', at);
        pieces.push_back(std::string_view(text).substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    if (pieces.size() != 3)
        return false;
    uint32_t product = 0;
    if (!ParseUInt32(pieces[1], product) || product == 0)
        return false;
    const size_t suffix = pieces[2].find(".savegame");
    uint32_t savegame = 0;
    if (suffix == std::string_view::npos || !ParseUInt32(pieces[2].substr(0, suffix), savegame) || savegame == 0)
        return false;
    productId = product;
    savegameId = savegame;
    return true;
}

bool KestoSaveGameSynchronizer::ParseTimestamp(const String& text, uint64_t& out)
{
    // "%4u-%2u-%2uT%2u:%2u:%2u.%3uZ" read strictly: digits only (no sign or
    // blank that a scan would let through), each field 1 to its width.
    const std::string value = text.ToStdString();
    if (value.empty() || (value.back() != 'Z' && value.back() != 'z'))
        return false;
    static constexpr int kWidths[7] = {4, 2, 2, 2, 2, 2, 3};
    static constexpr char kAfter[7] = {'-', '-', 'T', ':', ':', '.', 'Z'};
    uint16_t fields[7] = {};
    size_t at = 0;
    for (int i = 0; i < 7; ++i) {
        size_t digits = 0;
        uint32_t number = 0;
        while (at < value.size() && digits < static_cast<size_t>(kWidths[i]) && value[at] >= '0' && value[at] <= '9') {
            number = number * 10 + static_cast<uint32_t>(value[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || at >= value.size() || (value[at] != kAfter[i] && !(i == 6 && value[at] == 'z')))
            return false;
        ++at;
        fields[i] = static_cast<uint16_t>(number);
    }
    if (at != value.size())
        return false;
    // Not a calendar date (month 13, day 32): the conversion answers 0.
    const uint64_t timestamp =
        MakeSavegameTimestamp(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]);
    if (timestamp == 0)
        return false;
    out = timestamp;
    return true;
}

} // namespace launcher::controllers
