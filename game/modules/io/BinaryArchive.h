#pragma once
// The binary savegame kind: one big-endian stream per document (a ".sav"
// file, a cloud slot's content or the memory section). Names are not
// stored; a stream is read back in the order it was written.

#include <cstdint>
#include <string>
#include <vector>

#include "modules/io/Archive.h"

namespace TolmIO {

// The file container: version, content length, compressed flag (all
// big-endian), the compressed length when compressed, then the content.
constexpr uint32_t kStagingBytes = 4u * 1024 * 1024;
constexpr uint32_t kContentBytes = 10u * 1024 * 1024;
constexpr uint32_t kBeginMarker = 0x12345678u;
constexpr uint32_t kNamedBeginMarker = 0xAAAAAAAAu;
constexpr uint32_t kEndMarker = 0x87654321u;

// Assembles the container of the content into out (at most capacity
// bytes); 0, or 4 when it does not fit or compression fails.
int32_t BuildContainer(const uint8_t* content, uint32_t length, bool compressed, uint32_t capacity,
                       std::vector<uint8_t>& out);
// The content of a container file: 0, 1 for a newer version, 2 for
// anything that does not hold together.
int32_t ParseContainer(const uint8_t* file, size_t size, uint32_t& version, std::vector<uint8_t>& content);
// A world cloud slot: the content length little-endian, then the zlib
// stream. 0, 2 or 4.
int32_t PackCloudLevel(const uint8_t* content, uint32_t length, uint32_t capacity, std::vector<uint8_t>& out);
int32_t UnpackCloudLevel(const uint8_t* bytes, size_t size, std::vector<uint8_t>& content);

// Stream buffers kept for the next stream: a game saves and loads streams
// of much the same size again and again, and a fresh one of megabytes pays
// its page faults each time. Take gives an empty buffer holding at least
// the capacity asked when one is kept (else an empty one); GiveBack keeps
// the buffer when it is the largest offered, up to the content limit.
std::vector<uint8_t> TakeStreamBuffer(size_t capacity);
void GiveBackStreamBuffer(std::vector<uint8_t>&& buffer);

class SavegameThread;

class BinaryArchiveWriter final : public ArchiveWriter {
public:
    // Without a thread, Save writes at once (the same container).
    BinaryArchiveWriter(Document* document, const std::string& path, SavegameThread* thread)
        : ArchiveWriter(document, path), m_thread(thread)
    {
    }

    int32_t IsBinary() const override { return 1; }
    int32_t BeginObject(const char* name, const std::string* comment) override;
    int32_t EndObject() override;
    int32_t WriteWideString(const char* name, const char16_t* text) override;
    int32_t WriteFloat(const char* name, float value) override;
    int32_t WriteUInt(const char* name, uint32_t value, bool asHex = false) override;
    int32_t WriteInt(const char* name, int32_t value) override;
    int32_t WriteWords(const char* name, const uint32_t* words, uint32_t count) override;
    int32_t WriteMap(const char* name, int32_t mapKey, int32_t elementType, int32_t simulationKey, int32_t widthExp,
                     int32_t heightExp, int32_t reserved) override;
    int32_t CheckWritable() override;
    int32_t Save(int32_t compress) override;
    void Clear() override;
    int32_t WriteSimulationMap(int32_t mapKey, int32_t elementType, int32_t reduced) override;

    const std::vector<uint8_t>& GetContent() const { return m_content; }
    bool HasOpenObject() const { return !m_objectStarts.empty(); }

private:
    int32_t OnListOpened() override;
    void OnListClosing(int32_t itemCount) override;
    // Room for n more bytes; false when the buffer cannot grow.
    bool Reserve(size_t n);
    void PutWord(uint32_t value);
    void PatchWord(size_t offset, uint32_t value);

    SavegameThread* m_thread;
    std::vector<uint8_t> m_content;
    std::vector<size_t> m_objectStarts;
    std::vector<size_t> m_listSizeOffsets;
};

class BinaryArchiveReader final : public ArchiveReader {
public:
    BinaryArchiveReader(Document* document, const std::string& path) : ArchiveReader(document, path) {}
    ~BinaryArchiveReader() override { GiveBackStreamBuffer(std::move(m_content)); }

    // Memory content (a cloud slot or a profile): 0, 2 or 4.
    int32_t OpenMemory(const uint8_t* data, size_t size, bool compressed);

    uint32_t GetVersion() const override { return m_version; }
    int32_t IsBinary() const override { return 1; }
    int32_t BeginObject(const char* name, std::string* outComment) override;
    int32_t EndObject() override;
    int32_t BeginAnyObject(char* nameOut, uint32_t capacity, std::string* outComment) override;
    int32_t BeginNamedList(const char* name, std::string* outComment) override;
    int32_t NextNamedItem(char* nameOut, uint32_t capacity, std::string* outComment) override;
    int32_t EndNamedList() override;
    int32_t ReadWideString(const char* name, char16_t* buffer, uint32_t capacity) override;
    int32_t ReadFloat(const char* name, float* out) override;
    int32_t ReadUInt(const char* name, uint32_t* out) override;
    int32_t ReadInt(const char* name, int32_t* out) override;
    int32_t ReadWords(const char* name, uint32_t* words, uint32_t count, int32_t skip) override;
    int32_t ReadMap(const char* name, int32_t mapKey, int32_t elementType, int32_t simulationKey, int32_t widthExp,
                    int32_t heightExp, int32_t reserved, int32_t skip) override;
    int32_t Load(int32_t option) override;
    void Clear() override;
    int32_t ReadSimulationMap(int32_t mapKey, int32_t elementType) override;

    // Nesting deeper than this is refused as a bad marker.
    static constexpr size_t kMaxDepth = 256;

private:
    int32_t Enter(const char* name, bool compareName);
    bool Has(size_t n) const { return m_content.size() - m_position >= n; }
    uint32_t TakeWord();

    uint32_t m_version = 0;
    std::vector<uint8_t> m_content;
    size_t m_position = 0;
    std::vector<size_t> m_objectEnds;
    std::vector<int32_t> m_listCounts;
    std::vector<int32_t> m_itemCounters;
};

} // namespace TolmIO
