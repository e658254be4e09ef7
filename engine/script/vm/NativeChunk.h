#pragma once
// The chunk framing of reflected native-object data and the stored form of
// a native AI component (".ai"): chunk = tag (u64: class id in the low
// word; type code, version and a flag in the high word), size (u32, bit 31
// set when a child count follows), child count (u32).

#include <cstdint>
#include <string>
#include <vector>

class StreamReader;

constexpr uint32_t AINATIVE_ChunkSizeFlag = 0x80000000u;
constexpr uint32_t AINATIVE_TypeStructure = 32;
constexpr uint32_t AINATIVE_ChunkVersion = 1;
constexpr uint32_t AINATIVE_ClassNameCapacity = 128;

constexpr uint64_t AINATIVE_MakeTag(uint32_t classId, uint32_t typeCode, uint32_t version, bool flag) {
    const uint32_t high = (typeCode & 0x3FFu) | ((version & 0x3FFu) << 10) | (flag ? 1u << 20 : 0u);
    return (uint64_t(high) << 32) | classId;
}

struct AINATIVE_ChunkHeader {
    uint64_t tag = 0;
    uint32_t size = 0;        // as stored
    uint32_t childCount = 0;  // 0 when the size has no flag
    uint32_t PayloadSize() const { return size & ~AINATIVE_ChunkSizeFlag; }
    uint32_t ClassId() const { return uint32_t(tag); }
    uint32_t TypeCode() const { return uint32_t(tag >> 32) & 0x3FFu; }
    uint32_t Version() const { return (uint32_t(tag >> 32) >> 10) & 0x3FFu; }
};

// False when the stream ends inside the header.
bool AINATIVE_ReadChunkHeader(StreamReader& reader, AINATIVE_ChunkHeader& header);

// Writes chunks into a growing byte buffer, words swapped when big-endian.
class AINATIVE_ChunkWriter {
public:
    explicit AINATIVE_ChunkWriter(bool bigEndian = false) : bigEndian_(bigEndian) {}

    void BeginChunk(uint64_t tag);
    // Closes the innermost open chunk; false when none is open.
    bool EndChunk();
    uint32_t OpenChunks() const { return uint32_t(stack_.size()); }

    void WriteU32(uint32_t value);
    void WriteU16(uint16_t value);
    void WriteU8(uint8_t value) { bytes_.push_back(value); }
    void WriteU32Array(const uint32_t* values, uint32_t count);
    void WriteU16Array(const uint16_t* values, uint32_t count);
    // u32 length, then the characters without terminator.
    void WriteText(const std::string& text);
    // u32 length in characters, then the UTF-16 characters.
    void WriteWideText(const std::u16string& text);

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    void PutU32At(size_t at, uint32_t value);
    struct Open {
        size_t payloadStart;
        uint32_t children;
    };
    bool bigEndian_;
    std::vector<uint8_t> bytes_;
    std::vector<Open> stack_;
};

// Length-prefixed texts as the writer stores them; false when the stream
// ends first or the length runs past the bytes left.
bool AINATIVE_ReadText(StreamReader& reader, std::string& text);
bool AINATIVE_ReadWideText(StreamReader& reader, std::u16string& text);

// The ".ai" payload after the common header: content word (0 nothing; any
// other value a class name; 4 also the state chunk, whose whole payload is
// the state block).
struct AINATIVE_Stored {
    uint32_t content = 0;
    std::string className;
    std::vector<uint8_t> state;
};
// False when the stream ends inside what the content word announces or the
// state chunk claims more bytes than are left.
bool AINATIVE_ReadStored(StreamReader& reader, AINATIVE_Stored& out);
