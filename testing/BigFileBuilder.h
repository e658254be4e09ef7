#pragma once
// Builders of big-file containers, data folders and resource files, written
// byte by byte from the stored formats' descriptions (never through the
// engine's readers), for tests, fuzz seeds and the demo data.
//
// Container ("ABE\0"): a 5,184-byte header, a chain of file-table blocks
// (12-byte block record + 200-byte file entries), a chain of directory-table
// blocks (12-byte record + 100-byte directory entries), then the entries'
// data. All words little-endian; 64-bit offsets stored high word first.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qeltest {

using Bytes = std::vector<uint8_t>;

// Field offsets of the container format, for tests that damage one field.
namespace abe {
constexpr uint32_t kMagic = 0x00454241;  // "ABE" and a zero byte
constexpr uint32_t kHeaderSize = 5184;
constexpr uint32_t kBlockRecordSize = 12;
constexpr uint32_t kFileEntrySize = 200;
constexpr uint32_t kDirEntrySize = 100;
constexpr uint32_t kNoDir = 0xFFFFFF;
constexpr uint32_t kFreeEntry = 0xFFFFFF;

enum HeaderField : uint32_t {
    kHdrMagic = 0,
    kHdrVersion = 4,
    kHdrFileBlocks = 12,
    kHdrDirBlocks = 16,
    kHdrFileTableHigh = 20,
    kHdrFileTableLow = 24,
    kHdrDirTableHigh = 28,
    kHdrDirTableLow = 32,
    kHdrFileSlots = 36,
    kHdrDirCount = 40,
    kHdrFilesToRead = 44,
    kHdrText = 52,
    kHdrConfigKey = 68,
};
enum BlockField : uint32_t { kBlkCount = 0, kBlkNextHigh = 4, kBlkNextLow = 8 };
enum FileField : uint32_t {
    kFileName = 0,
    kFileFreeWord = 80,
    kFileNext = 84,
    kFileKey = 100,
    kFileOffsetHigh = 104,
    kFileOffsetLow = 108,
    kFileSize = 116,
};
enum DirField : uint32_t {
    kDirName = 0,
    kDirParent = 64,
    kDirFirstSub = 68,
    kDirNextSibling = 72,
    kDirFirstFile = 76,
};
}  // namespace abe

void PutU32(Bytes& bytes, uint64_t offset, uint32_t value);  // little-endian, grows the buffer
uint32_t GetU32(const Bytes& bytes, uint64_t offset);
void AppendU32(Bytes& bytes, uint32_t value, bool bigEndian = false);

struct ContainerDir {
    std::string name;
    uint32_t parent = abe::kNoDir;
    uint32_t firstSub = abe::kNoDir;
    uint32_t nextSibling = abe::kNoDir;
    uint32_t firstFile = 0xFFFFFFFF;
};

// Where Build put things, for tests that damage a particular record.
struct ContainerLayout {
    std::vector<uint64_t> fileBlocks;   // offsets of the file-table block records, chain order
    std::vector<uint64_t> dirBlocks;    // offsets of the directory-table block records
    std::vector<uint64_t> entryRecord;  // offset of each file entry's 200-byte record
    std::vector<uint64_t> entryData;    // offset of each file entry's data
    uint64_t dataStart = 0;             // first byte after the tables
};

class ContainerBuilder {
public:
    ContainerBuilder& Add(uint32_t key, std::string name, Bytes data);
    ContainerBuilder& AddText(uint32_t key, std::string name, std::string_view text);
    // A slot marked free (word at 80 = 0xFFFFFF) that still carries a key.
    ContainerBuilder& AddFree(uint32_t key, std::string name);
    // Without any directory, Build writes one unnamed root listing every file.
    ContainerBuilder& AddDirectory(ContainerDir dir);

    ContainerBuilder& EntriesPerBlock(uint32_t n);  // 0: one block for all
    ContainerBuilder& DirsPerBlock(uint32_t n);
    // Lay the blocks out on disk in reverse chain order (the chain must be followed).
    ContainerBuilder& ReverseBlocks(bool on = true);
    ContainerBuilder& Version(uint32_t v);
    ContainerBuilder& ConfigKey(uint32_t key);
    ContainerBuilder& FilesToRead(uint32_t n);  // default: the number of entries
    ContainerBuilder& FileSlots(uint32_t n);    // default: the number of entries
    // Fill every byte that readers do not interpret with kFillByte instead
    // of 0: the header's unused and reserved words, all 8 bytes of its text
    // field, the unused words of file and directory entries (the high byte
    // of a file entry's word at 80 included), the bytes behind each name's
    // terminator and the unused next offset of each chain's last block.
    ContainerBuilder& FillUninterpreted(bool on = true);
    static constexpr uint8_t kFillByte = 0xA5;

    size_t EntryCount() const { return entries_.size(); }
    // The keys of the entries that are not free, in the order added.
    std::vector<uint32_t> Keys() const;
    Bytes Build(ContainerLayout* layout = nullptr) const;
    bool WriteTo(const std::string& path, ContainerLayout* layout = nullptr) const;

private:
    struct Entry {
        uint32_t key;
        std::string name;
        Bytes data;
        bool free;
    };
    std::vector<Entry> entries_;
    std::vector<ContainerDir> dirs_;
    uint32_t entriesPerBlock_ = 0;
    uint32_t dirsPerBlock_ = 0;
    bool reverse_ = false;
    uint32_t version_ = 4;
    uint32_t configKey_ = 0;
    int64_t filesToRead_ = -1;
    int64_t fileSlots_ = -1;
    bool fill_ = false;
};

// Container kinds and their file names: "<prefix>_<Common | %08X>.kyv.bf".
enum ContainerKind : uint32_t { kKindWorld = 0, kKindTexture = 1, kKindSound = 2, kKindText = 3, kKindGeneric = 4 };
std::string ContainerFileName(uint32_t kind, uint32_t key);

bool WriteFile(const std::string& path, const Bytes& bytes);
bool WriteTextFile(const std::string& path, std::string_view text);

// A data folder: "data.inf" and its containers.
class DataFolderBuilder {
public:
    explicit DataFolderBuilder(std::string folder);  // creates the folder
    const std::string& Folder() const { return folder_; }

    // "data.inf": name, number as "0x%X", then one flag word per line.
    DataFolderBuilder& DataInf(std::string_view name, uint32_t number = 0,
                               const std::vector<std::string>& flags = {});
    DataFolderBuilder& DataInfText(std::string_view rawText);
    DataFolderBuilder& Container(const std::string& fileName, const ContainerBuilder& container);
    DataFolderBuilder& Container(uint32_t kind, uint32_t key, const ContainerBuilder& container);
    DataFolderBuilder& File(const std::string& fileName, const Bytes& bytes);
    bool Ok() const { return ok_; }

private:
    std::string folder_;
    bool ok_ = true;
};

// An engine resource file: the 32-byte little-endian resource header
// {word 0: 0, word 1: payload size, word 2: byte size of the entry table,
// words 3-5: 0, word 6 (byte 24): format word, word 7: 0}, the payload, then
// the table of 12-byte entries {key, flags, third word}. Payload words follow
// the builder's byte order; header and table are little-endian.
class ResourceBuilder {
public:
    explicit ResourceBuilder(bool bigEndian = false) : bigEndian_(bigEndian) {}

    ResourceBuilder& Format(uint32_t word);
    ResourceBuilder& U8(uint8_t v);
    ResourceBuilder& U16(uint16_t v);
    ResourceBuilder& U32(uint32_t v);
    ResourceBuilder& F32(float v);
    ResourceBuilder& Raw(const Bytes& bytes);
    ResourceBuilder& String(std::string_view text);  // u32 length, then the bytes
    ResourceBuilder& Ref(uint32_t key, uint32_t flags = 0, uint32_t third = 0xFFFFFFFF);

    Bytes Payload() const { return payload_; }
    Bytes Build() const;

private:
    bool bigEndian_;
    uint32_t format_ = 0;
    Bytes payload_;
    Bytes table_;
};

// A ".link" entry: header and three keys, the first being the target.
Bytes LinkResource(uint32_t target, uint32_t second = 0, uint32_t third = 0);
// A "SwapRef" entry: header and {key, replacement} pairs.
Bytes SwapRefResource(const std::vector<std::pair<uint32_t, uint32_t>>& pairs);

}  // namespace qeltest
