/*
 * Writes and reads game state as one stream of big-endian words, and wraps that stream in a file
 * container or a cloud slot's packed form. Names and comments are not written, so a reader must
 * ask for fields in exactly the order they were written. The writer leaves placeholders for object
 * sizes and list counts and patches them on closing; Save then hands the finished stream to a
 * thread or writes it at once. The reader takes its content from a file or from memory and moves
 * one position forward through it. Large buffers are passed between both through two shared spare
 * slots.
 */
#include "modules/io/BinaryArchive.h"

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>

#include "modules/io/SavegameThread.h"

namespace TolmIO {

// Stream words are put together byte by byte and would come out the same on any host. Simulation
// maps are copied as raw memory, so there the host's order becomes the file's order.
static_assert(std::endian::native == std::endian::little,
              "simulation maps are stored in the little-endian order other installs wrote");

namespace {

uint32_t GetBE(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint32_t GetLE(const uint8_t* p) { return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]; }
void PutBE(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// A path that cannot be examined, such as a file not yet created, counts as writable. Read-only
// means that no write bit is set for owner, group or others.
bool IsReadOnly(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// 2^w x 2^h, or 0 when the exponents make no map this format can hold.
uint64_t MapElements(int32_t widthExp, int32_t heightExp)
{
    // With both exponents at most 15 the product is at most 2^30, which still fits the signed
    // Count word of a map. Exponents 9 and 9 give 262144 elements.
    if (widthExp < 0 || heightExp < 0 || widthExp > 15 || heightExp > 15)
        return 0;
    return uint64_t{1} << (widthExp + heightExp);
}

} // namespace

// The header is version, content length and compressed flag, 12 bytes in all; a compressed
// container adds the packed length, making 16. The capacity limits the whole result, header
// included, and a content that does not fit answers kNoMemory.
int32_t BuildContainer(const uint8_t* content, uint32_t length, bool compressed, uint32_t capacity,
                       std::vector<uint8_t>& out)
{
    if (capacity < 16)
        return kNoMemory;
    out.assign(compressed ? 16 : 12, 0);
    PutBE(out.data(), kFormatVersion);
    PutBE(out.data() + 4, length);
    PutBE(out.data() + 8, compressed ? 1 : 0);
    if (compressed) {
        // On entry this is the room left for compress, on return the bytes it used, so the buffer
        // is first stretched to full capacity and then cut back.
        uLongf packed = capacity - 16;
        out.resize(capacity);
        if (compress(out.data() + 16, &packed, content, length) != Z_OK)
            return kNoMemory;
        out.resize(16 + packed);
        PutBE(out.data() + 12, static_cast<uint32_t>(packed));
        return kOk;
    }
    if (length > capacity - 12)
        return kNoMemory;
    out.insert(out.end(), content, content + length);
    return kOk;
}

// Every length is checked against the bytes at hand or the content limit before it is used. The
// version is set even when kNewerVersion is answered, so the caller can still look at it.
int32_t ParseContainer(const uint8_t* file, size_t size, uint32_t& version, std::vector<uint8_t>& content)
{
    if (size < 12)
        return kCannotOpen;
    version = GetBE(file);
    if (version > kFormatVersion)
        return kNewerVersion;
    const uint32_t length = GetBE(file + 4);
    const uint32_t compressed = GetBE(file + 8);
    // Checked before the content is sized, so a wild length in the header cannot ask for a huge
    // allocation.
    if (length > kContentBytes)
        return kCannotOpen;
    if (compressed != 0) {
        if (size < 16)
            return kCannotOpen;
        // Comparing with size - 16, which cannot wrap after the check above, avoids a sum that
        // might.
        const uint32_t packed = GetBE(file + 12);
        if (packed > size - 16)
            return kCannotOpen;
        content.assign(length, 0);
        uLongf inflated = length;
        // A stream that unpacks cleanly but to fewer bytes than the header says is refused too,
        // and no half-filled content is left behind.
        if (uncompress(content.data(), &inflated, file + 16, packed) != Z_OK || inflated != length) {
            content.clear();
            return kCannotOpen;
        }
        return kOk;
    }
    if (length > size - 12)
        return kCannotOpen;
    content.assign(file + 12, file + 12 + length);
    return kOk;
}

// A cloud slot has no version or flag, just the unpacked length and the zlib data. Unlike the
// container's words the length is little-endian: 300 is stored as the bytes 44, 1, 0, 0.
int32_t PackCloudLevel(const uint8_t* content, uint32_t length, uint32_t capacity, std::vector<uint8_t>& out)
{
    if (capacity < 4)
        return kNoMemory;
    out.assign(capacity, 0);
    out[0] = uint8_t(length);
    out[1] = uint8_t(length >> 8);
    out[2] = uint8_t(length >> 16);
    out[3] = uint8_t(length >> 24);
    uLongf packed = capacity - 4;
    if (compress(out.data() + 4, &packed, content, length) != Z_OK) {
        out.clear();
        return kNoMemory;
    }
    out.resize(4 + packed);
    return kOk;
}

int32_t UnpackCloudLevel(const uint8_t* bytes, size_t size, std::vector<uint8_t>& content)
{
    if (size < 4)
        return kCannotOpen;
    const uint32_t length = GetLE(bytes);
    if (length > kContentBytes)
        return kCannotOpen;
    try {
        content.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    uLongf inflated = length;
    // The slot's remaining bytes all go to zlib, and the result must have exactly the length
    // announced.
    if (uncompress(content.data(), &inflated, bytes + 4, static_cast<uLong>(size - 4)) != Z_OK ||
        inflated != length) {
        content.clear();
        return kCannotOpen;
    }
    return kOk;
}

// ---- stream buffers ----

namespace {
// Two: a save holds its stream and its container at once.
std::mutex g_spareMutex;
std::vector<uint8_t> g_spares[2];
} // namespace

// Picks the smallest spare that is large enough, so with spares of 1 MB and 8 MB a request for 2
// MB takes the larger one. When none fits the result is an empty vector without storage; nothing
// is allocated here.
std::vector<uint8_t> TakeStreamBuffer(size_t capacity)
{
    std::lock_guard<std::mutex> lock(g_spareMutex);
    std::vector<uint8_t>* best = nullptr;
    for (std::vector<uint8_t>& spare : g_spares)
        if (spare.capacity() != 0 && spare.capacity() >= capacity && (!best || spare.capacity() < best->capacity()))
            best = &spare;
    if (!best)
        return {};
    std::vector<uint8_t> taken = std::move(*best);
    *best = std::vector<uint8_t>();
    // Clearing drops the old bytes but keeps the capacity, which is the point of reusing the
    // buffer.
    taken.clear();
    return taken;
}

void GiveBackStreamBuffer(std::vector<uint8_t>&& buffer)
{
    // A container holds the content and its header.
    if (buffer.capacity() == 0 || buffer.capacity() > kContentBytes + 64)
        return;
    std::lock_guard<std::mutex> lock(g_spareMutex);
    std::vector<uint8_t>& smaller =
        g_spares[0].capacity() <= g_spares[1].capacity() ? g_spares[0] : g_spares[1];
    // The swap leaves the displaced spare in the caller's vector, which has to release it. A
    // buffer no larger than both spares stays with the caller as well.
    if (buffer.capacity() > smaller.capacity())
        smaller.swap(buffer);
}

// ---- writer ----

namespace {
// The length of the last stream saved: a game saves much the same each
// time, so the next stream starts that large instead of growing to it.
std::atomic<size_t> g_lastStreamBytes{0};
} // namespace

// Makes room for n more bytes, or answers false with the stream unchanged. The write methods call
// it before they append, so a failed one leaves no partial value.
bool BinaryArchiveWriter::Reserve(size_t n)
{
    if (m_content.capacity() - m_content.size() >= n)
        return true;
    size_t capacity = std::max<size_t>(m_content.capacity(), 16);
    // Only a writer without storage comes here. It aims for the size of the last saved stream and
    // tries a spare of that size before allocating.
    if (m_content.capacity() == 0) {
        capacity = std::max(capacity, std::min<size_t>(g_lastStreamBytes.load(std::memory_order_relaxed), kContentBytes));
        if (capacity >= n) {
            m_content = TakeStreamBuffer(capacity);
            if (m_content.capacity() >= n)
                return true;
        }
    }
    // Doubling keeps the number of copies low while the stream grows. From 16 bytes, a need for
    // 100 gives 32, 64, then 128.
    while (capacity < m_content.size() + n)
        capacity *= 2;
    try {
        m_content.reserve(capacity);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void BinaryArchiveWriter::PutWord(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    m_content.insert(m_content.end(), bytes, bytes + 4);
}

void BinaryArchiveWriter::PatchWord(size_t offset, uint32_t value) { PutBE(m_content.data() + offset, value); }

int32_t BinaryArchiveWriter::BeginObject(const char*, const std::string*)
{
    // An object starts with its size and a begin marker. The size is unknown until the end, so
    // zero stands in, and the start is remembered as an offset because the buffer may move as it
    // grows.
    if (!Reserve(8))
        return kCannotGrow;
    m_objectStarts.push_back(m_content.size());
    PutWord(0);
    PutWord(kBeginMarker);
    return kOk;
}

int32_t BinaryArchiveWriter::EndObject()
{
    if (m_objectStarts.empty())
        return kStackEmpty;
    // An end marker that cannot be written leaves a stream nobody can read:
    // say so instead of answering success.
    if (!Reserve(4))
        return kCannotGrow;
    PutWord(kEndMarker);
    const size_t start = m_objectStarts.back();
    m_objectStarts.pop_back();
    // The size runs from the size word itself to just past the end marker: an empty object has 12,
    // one holding a single integer 16. It is taken after the marker is appended for that reason.
    PatchWord(start, static_cast<uint32_t>(m_content.size() - start));
    return kOk;
}

int32_t BinaryArchiveWriter::OnListOpened()
{
    if (!Reserve(4))
        return kCannotGrow;
    // The count's place directly follows the list object's header, where BeginNamedList reads it.
    // Nested lists stack their offsets, so the last one belongs to the innermost open list.
    m_listSizeOffsets.push_back(m_content.size());
    PutWord(0);
    return kOk;
}

void BinaryArchiveWriter::OnListClosing(int32_t itemCount)
{
    if (m_listSizeOffsets.empty())
        return;
    PatchWord(m_listSizeOffsets.back(), static_cast<uint32_t>(itemCount));
    m_listSizeOffsets.pop_back();
}

int32_t BinaryArchiveWriter::WriteWideString(const char*, const char16_t* text)
{
    uint32_t count = 0;
    if (text != nullptr)
        while (text[count] != 0)
            ++count;
    // The count word and the characters together are rounded up to whole words. Three characters
    // need 4 + 6 = 10 bytes and take 12, the last two being zero. A null text is stored as an
    // empty string.
    const size_t bytes = (4 + 2 * size_t{count} + 3) & ~size_t{3};
    if (!Reserve(bytes))
        return kCannotGrow;
    PutWord(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Characters go low byte first, unlike the words around them.
        m_content.push_back(uint8_t(text[i]));
        m_content.push_back(uint8_t(text[i] >> 8));
    }
    if (count % 2 != 0) {
        m_content.push_back(0);
        m_content.push_back(0);
    }
    return kOk;
}

int32_t BinaryArchiveWriter::WriteFloat(const char*, float value)
{
    if (!Reserve(4))
        return kCannotGrow;
    PutWord(std::bit_cast<uint32_t>(value));
    return kOk;
}

int32_t BinaryArchiveWriter::WriteUInt(const char*, uint32_t value, bool)
{
    if (!Reserve(4))
        return kCannotGrow;
    PutWord(value);
    return kOk;
}

int32_t BinaryArchiveWriter::WriteInt(const char*, int32_t value)
{
    if (!Reserve(4))
        return kCannotGrow;
    PutWord(static_cast<uint32_t>(value));
    return kOk;
}

// No count is stored with the words, so the reader has to ask for the same number.
int32_t BinaryArchiveWriter::WriteWords(const char*, const uint32_t* words, uint32_t count)
{
    if (!Reserve(4 * size_t{count}))
        return kCannotGrow;
    for (uint32_t i = 0; i < count; ++i)
        PutWord(words[i]);
    return kOk;
}

int32_t BinaryArchiveWriter::WriteMap(const char*, int32_t mapKey, int32_t elementType, int32_t, int32_t widthExp,
                                      int32_t heightExp, int32_t)
{
    SimulationAccess* simulation = GetSimulationAccess();
    // Only these element types are stored this way. Another type, a missing store map or unusable
    // exponents give a Count of 0 with no data after it, which ReadMap takes as nothing to load.
    const bool typed = elementType == 1 || elementType == 4 || elementType == 7 || elementType == 8;
    uint32_t* data = typed && simulation != nullptr ? simulation->MapStoreData(mapKey) : nullptr;
    const uint64_t count = MapElements(widthExp, heightExp);
    if (data == nullptr || count == 0)
        return WriteInt("Count", 0);
    const int32_t result = WriteInt("Count", static_cast<int32_t>(count));
    if (result != kOk)
        return result;
    // A store map smaller than the size asked gives what it has, then zeros.
    const uint32_t held = simulation->MapStoreWords(mapKey);
    if (held < count) {
        std::vector<uint32_t> padded(static_cast<size_t>(count), 0);
        std::copy(data, data + held, padded.begin());
        return WriteWords("Data", padded.data(), static_cast<uint32_t>(count));
    }
    return WriteWords("Data", data, static_cast<uint32_t>(count));
}

int32_t BinaryArchiveWriter::WriteSimulationMap(int32_t mapKey, int32_t elementType, int32_t)
{
    const uint32_t bytes = ElementBytes(elementType);
    if (bytes == 0)
        return kBadMapType;
    // The map begins at a multiple of 128 bytes from the start of the content. At offset 300 the
    // padding is 84, giving 384; at 256 it is none.
    const size_t padding = (128 - m_content.size() % 128) % 128;
    const size_t mapBytes = size_t{bytes} * kSimulationMapElements;
    if (!Reserve(padding + mapBytes))
        return kNoMemory;
    m_content.resize(m_content.size() + padding, 0);
    const size_t at = m_content.size();
    // The block is zeroed before the copy, so without a simulation the map is saved as zeros and
    // the stream keeps its layout.
    m_content.resize(at + mapBytes, 0);
    if (SimulationAccess* simulation = GetSimulationAccess())
        simulation->CopyMap(mapKey, elementType, m_content.data() + at);
    return kOk;
}

int32_t BinaryArchiveWriter::CheckWritable() { return IsReadOnly(m_path) ? kReadOnly : kOk; }

int32_t BinaryArchiveWriter::Save(int32_t compress)
{
    // An object still open has a zero size and no end marker, so the stream is not yet fit to
    // save. This refusal and the next keep the content, while later steps give it up.
    if (!m_objectStarts.empty())
        return kNoElement;
    if (IsReadOnly(m_path))
        return kReadOnly;
    // The size must be read before the move below empties the stream.
    g_lastStreamBytes.store(m_content.size(), std::memory_order_relaxed);
    SavegameWriteRequest request;
    request.content = std::move(m_content);
    request.compressed = compress != 0;
    request.path = m_path;
    Clear();
    if (m_thread != nullptr) {
        // Here kOk means the request was queued; the result of the write itself is not known yet.
        // Without a thread the file is written now and its result returned.
        m_thread->Enqueue(std::move(request));
        return kOk;
    }
    std::vector<uint8_t> staging = TakeStreamBuffer(kStagingBytes);
    const int32_t written = SavegameThread::WriteFile(request, kStagingBytes, staging);
    GiveBackStreamBuffer(std::move(request.content));
    GiveBackStreamBuffer(std::move(staging));
    return written;
}

void BinaryArchiveWriter::Clear()
{
    // A new vector has no capacity, which sends the next Reserve back to the spare buffers.
    m_content = std::vector<uint8_t>();
    m_objectStarts.clear();
    m_listSizeOffsets.clear();
}

// ---- reader ----

void BinaryArchiveReader::Clear()
{
    GiveBackStreamBuffer(std::move(m_content));
    // The spare slots may have refused the buffer or swapped a smaller one into its place; either
    // is released here.
    m_content = std::vector<uint8_t>();
    m_position = 0;
    m_objectEnds.clear();
    m_listCounts.clear();
    m_itemCounters.clear();
}

int32_t BinaryArchiveReader::OpenMemory(const uint8_t* data, size_t size, bool compressed)
{
    Clear();
    // Bytes from memory carry no container header, so the version is taken to be the current one.
    m_version = kFormatVersion;
    if (compressed)
        return UnpackCloudLevel(data, size, m_content);
    if (size > kContentBytes)
        return kCannotOpen;
    try {
        m_content.assign(data, data + size);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    return kOk;
}

int32_t BinaryArchiveReader::Load(int32_t)
{
    Clear();
    if (m_path.empty())
        return kCannotOpen;
    std::ifstream in(m_path, std::ios::binary);
    if (!in)
        return kCannotOpen;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > static_cast<std::streamoff>(kStagingBytes))
        return kCannotOpen;
    in.seekg(0);
    std::vector<uint8_t> file(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(file.data()), size))
        return kCannotOpen;
    // The content length is read ahead only to find a spare buffer of the right capacity, which
    // ParseContainer then fills. The real checks on that length are made there.
    if (size >= 8)
        m_content = TakeStreamBuffer(std::min<size_t>(GetBE(file.data() + 4), kContentBytes));
    return ParseContainer(file.data(), file.size(), m_version, m_content);
}

uint32_t BinaryArchiveReader::TakeWord()
{
    // Does no check of its own: callers must have made sure of four bytes with Has.
    const uint32_t value = GetBE(m_content.data() + m_position);
    m_position += 4;
    return value;
}

int32_t BinaryArchiveReader::Enter(const char* name, bool compareName)
{
    if (!Has(8))
        return kReadPastEnd;
    // Bounds the nesting, so a stream of endless begin markers cannot grow the stack without
    // limit.
    if (m_objectEnds.size() >= kMaxDepth)
        return kBadMarker;
    const size_t start = m_position;
    const uint32_t size = TakeWord();
    const uint32_t marker = TakeWord();
    m_objectEnds.push_back(start + size);
    // An object with the plain marker has no name in the stream, so it is accepted whatever name
    // was asked for. Objects from BinaryArchiveWriter are of this kind.
    if (marker == kBeginMarker)
        return kOk;
    if (marker != kNamedBeginMarker) {
        m_objectEnds.pop_back();
        return kBadMarker;
    }
    // Holds 256 characters and the terminator; ReadWideString cuts a longer name to fit.
    char16_t stored[257];
    const int32_t read = ReadWideString("Name", stored, 257);
    if (read != kOk) {
        m_objectEnds.pop_back();
        return read;
    }
    if (compareName) {
        const char* n = name != nullptr ? name : "";
        size_t i = 0;
        while (stored[i] != 0 && n[i] != 0 && stored[i] == static_cast<unsigned char>(n[i]))
            ++i;
        // The names match only if both end at the same place. Stored "Map" against "Maps" stops at
        // index 3, where one has ended and the other has not.
        if (stored[i] != 0 || n[i] != 0) {
            m_objectEnds.pop_back();
            return kBadMarker;
        }
    }
    return kOk;
}

int32_t BinaryArchiveReader::BeginObject(const char* name, std::string* outComment)
{
    if (outComment != nullptr)
        outComment->clear();
    return Enter(name, true);
}

int32_t BinaryArchiveReader::BeginAnyObject(char* nameOut, uint32_t capacity, std::string* outComment)
{
    if (outComment != nullptr)
        outComment->clear();
    // The caller gets an empty name, even if the stream holds one.
    if (nameOut != nullptr && capacity != 0)
        nameOut[0] = 0;
    return Enter(nullptr, false);
}

int32_t BinaryArchiveReader::EndObject()
{
    // Steps over one word, the end marker, without comparing it or jumping to the object's
    // recorded end. The object's fields must therefore have been read or skipped in full before.
    if (Has(4))
        m_position += 4;
    if (!m_objectEnds.empty())
        m_objectEnds.pop_back();
    return kOk;
}

int32_t BinaryArchiveReader::BeginNamedList(const char* name, std::string* outComment)
{
    const int32_t result = BeginObject(name, outComment);
    if (result != kOk)
        return result;
    int32_t count = 0;
    const int32_t read = ReadInt("ListSize", &count);
    // Both stacks are pushed even if the count could not be read, so the list is then empty but
    // still has to be closed with EndNamedList.
    m_itemCounters.push_back(-1);
    // A negative count from the file is an empty list.
    m_listCounts.push_back(read == kOk && count > 0 ? count : 0);
    return kOk;
}

int32_t BinaryArchiveReader::NextNamedItem(char* nameOut, uint32_t capacity, std::string*)
{
    if (m_itemCounters.empty())
        return kEndOfList;
    int32_t& counter = m_itemCounters.back();
    // With two items the counter goes from -1 to 0 to 1 and then stops; with none, -1 already
    // meets the limit. The last item stays open until EndNamedList.
    if (counter >= m_listCounts.back() - 1)
        return kEndOfList;
    int32_t ended = kOk;
    if (counter >= 0) {
        ended = EndObject();
        if (ended == kNoElement)
            ended = kOk;
    }
    if (BeginAnyObject(nameOut, capacity, nullptr) != kOk)
        return kEndOfList;
    ++counter;
    return ended;
}

int32_t BinaryArchiveReader::EndNamedList()
{
    if (m_itemCounters.empty())
        return kStackEmpty;
    int32_t result = kOk;
    if (m_itemCounters.back() >= 0) {
        result = EndObject();
        if (result == kNoElement)
            result = kOk;
    }
    m_itemCounters.pop_back();
    m_listCounts.pop_back();
    if (result != kOk)
        return result;
    return EndObject();
}

int32_t BinaryArchiveReader::ReadWideString(const char*, char16_t* buffer, uint32_t capacity)
{
    if (!Has(4))
        return kReadPastEnd;
    const uint32_t count = TakeWord();
    // Rounds the characters up to whole words as the writer did: five take 10 bytes and occupy 12.
    const size_t bytes = (2 * size_t{count} + 3) & ~size_t{3};
    if (!Has(bytes))
        return kReadPastEnd;
    uint32_t kept = 0;
    if (buffer != nullptr && capacity != 0) {
        // A text too long for the buffer is cut, and the terminator always has its place. With 100
        // characters and a capacity of 64, 63 are kept, yet the position moves past all 100.
        kept = count < capacity - 1 ? count : capacity - 1;
        for (uint32_t i = 0; i < kept; ++i)
            buffer[i] = static_cast<char16_t>(m_content[m_position + 2 * i] | (m_content[m_position + 2 * i + 1] << 8));
        buffer[kept] = 0;
    }
    m_position += bytes;
    return kOk;
}

int32_t BinaryArchiveReader::ReadFloat(const char*, float* out)
{
    if (!Has(4))
        return kReadPastEnd;
    *out = std::bit_cast<float>(TakeWord());
    return kOk;
}

int32_t BinaryArchiveReader::ReadUInt(const char*, uint32_t* out)
{
    if (!Has(4))
        return kReadPastEnd;
    *out = TakeWord();
    return kOk;
}

int32_t BinaryArchiveReader::ReadInt(const char*, int32_t* out)
{
    if (!Has(4))
        return kReadPastEnd;
    *out = static_cast<int32_t>(TakeWord());
    return kOk;
}

int32_t BinaryArchiveReader::ReadWords(const char*, uint32_t* words, uint32_t count, int32_t skip)
{
    if (!Has(4 * size_t{count}))
        return kReadPastEnd;
    // When skipping, only the position moves and the words pointer is not touched, so it may be
    // null.
    if (skip == 0)
        for (uint32_t i = 0; i < count; ++i)
            words[i] = GetBE(m_content.data() + m_position + 4 * size_t{i});
    m_position += 4 * size_t{count};
    return kOk;
}

int32_t BinaryArchiveReader::ReadMap(const char*, int32_t mapKey, int32_t elementType, int32_t, int32_t widthExp,
                                     int32_t heightExp, int32_t, int32_t skip)
{
    int32_t stored = 0;
    const int32_t read = ReadInt("Count", &stored);
    if (read != kOk)
        return read;
    if (stored == 0)
        return kOk;
    // The caller's size counts, whatever number the stream holds.
    const uint64_t count = MapElements(widthExp, heightExp);
    // The size is checked before the temporary vector below is allocated, so a short stream costs
    // no large allocation.
    if (count == 0 || !Has(4 * count))
        return kReadPastEnd;
    SimulationAccess* simulation = GetSimulationAccess();
    const bool typed = elementType == 1 || elementType == 4 || elementType == 7 || elementType == 8;
    uint32_t* data = typed && simulation != nullptr ? simulation->MapStoreData(mapKey) : nullptr;
    // Into a store map smaller than the size asked goes only what fits.
    const uint32_t held = data != nullptr ? simulation->MapStoreWords(mapKey) : 0;
    if (data != nullptr && held < count) {
        // The whole block is read aside first: the position has to pass all of it, though the
        // store map can take only its first part.
        std::vector<uint32_t> words(static_cast<size_t>(count), 0);
        const int32_t read = ReadWords("Data", words.data(), static_cast<uint32_t>(count), 0);
        if (read == kOk && skip == 0)
            std::copy(words.begin(), words.begin() + held, data);
        return read;
    }
    if (data != nullptr)
        return ReadWords("Data", data, static_cast<uint32_t>(count), skip);
    // With nowhere to put the map its words are still passed over, so the fields after it are read
    // from the right place.
    return ReadWords("Data", nullptr, static_cast<uint32_t>(count), 1);
}

int32_t BinaryArchiveReader::ReadSimulationMap(int32_t mapKey, int32_t elementType)
{
    const uint32_t bytes = ElementBytes(elementType);
    if (bytes == 0)
        return kBadMapType;
    // Rounds up to the next multiple of 128, matching the writer's padding: 300 becomes 384, and
    // 256 stays.
    const size_t aligned = (m_position + 127) / 128 * 128;
    const size_t mapBytes = size_t{bytes} * kSimulationMapElements;
    // The first test keeps the subtraction in the second from wrapping when the rounding leads
    // past the end.
    if (aligned > m_content.size() || m_content.size() - aligned < mapBytes)
        return kReadPastEnd;
    if (SimulationAccess* simulation = GetSimulationAccess())
        simulation->SetMap(mapKey, elementType, m_content.data() + aligned);
    // Moves on even without a simulation to receive the map, so the rest of the stream stays
    // readable.
    m_position = aligned + mapBytes;
    return kOk;
}

} // namespace TolmIO
