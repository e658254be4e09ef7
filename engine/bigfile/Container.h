#pragma once
// Big-file containers ("ABE\0"): the checked walk over the header and the
// file and directory block chains, the read of a container's file table into
// a key table (big-file services) and the container reader that keeps the
// whole table and directory tree (container file system).
//
// Container files come from outside: every count, offset and index is checked
// against the file and against what was allocated for it. A container is
// refused for a fault in what its reader uses; the key-table read notes the
// faults in the parts it never uses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "bigfile/KeyHashTable.h"
#include "core/Sys.h"

namespace big {

constexpr uint32_t kContainerMagic = 0x00454241;  // "ABE" and a zero byte
constexpr uint32_t kContainerHeaderSize = 5184;
constexpr uint32_t kBlockRecordSize = 12;
constexpr uint32_t kFileEntrySize = 200;
constexpr uint32_t kDirEntrySize = 100;
constexpr uint32_t kNoDirectory = 0xFFFFFF;
constexpr uint32_t kNoExtension = 0x3FFFF;
constexpr uint32_t kMaxExtensions = 262144;

// Where one entry lies: the value of a container's key table.
struct EntryLocation {
    uint32_t size;
    uint32_t offsetLow;
    uint32_t packed;  // bits 0-3 offset bits 32-35, 4-13 container file index, 14-31 extension index

    static EntryLocation Make(uint32_t size, uint64_t offset, uint32_t fileIndex, uint32_t extension) {
        return {size, uint32_t(offset), (extension << 14) | ((fileIndex & 0x3FF) << 4) | uint32_t((offset >> 32) & 0xF)};
    }
    uint64_t Offset() const { return (uint64_t(packed & 0xF) << 32) | offsetLow; }
    uint32_t FileIndex() const { return (packed >> 4) & 0x3FF; }
    uint32_t Extension() const { return packed >> 14; }
};

using ContainerTable = KeyHashTable<EntryLocation>;
static_assert(sizeof(ContainerTable::Slot) == 16, "a container index slot is three value words and the key");

// Random-access bytes of one container file (or of a buffer, for fuzzing).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Exactly n bytes at offset, or false.
    virtual bool ReadAt(uint64_t offset, void* dst, size_t n) = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* dst, size_t n) override;

private:
    const uint8_t* data_;
    size_t size_;
};

// An open file, not owned. Reads are positioned (the file position is
// never used); callers that share the handle hold BIG_FileReadLock around
// ReadAt all the same.
class FileSource final : public ByteSource {
public:
    explicit FileSource(SYS_Handle handle);
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* dst, size_t n) override;
    bool Valid() const { return valid_; }

private:
    SYS_Handle handle_;
    uint64_t size_ = 0;
    bool valid_ = false;
};

// Seeks to offset and reads exactly n bytes.
bool BIG_ReadFileAt(SYS_Handle handle, uint64_t offset, void* dst, size_t n);

// Distinct entry extensions over all containers, in order of first appearance.
class ExtensionList {
public:
    // Index of the text, appended when new; kNoExtension when the list is full.
    uint32_t Intern(const std::string& text);
    // Null for kNoExtension: the text that the last place of a full list
    // holds shares that index and is never an entry's extension.
    const std::string* At(uint32_t index) const {
        return index < texts_.size() && index != kNoExtension ? &texts_[index] : nullptr;
    }
    size_t Count() const { return texts_.size(); }
    void Clear();

private:
    std::vector<std::string> texts_;
    std::unordered_map<std::string, uint32_t> index_;
};

// The fields of a file entry that anything reads.
struct FileRecord {
    char name[64];
    uint32_t word80;
    uint32_t next;
    uint32_t word88;
    uint32_t key;
    uint32_t offsetHigh;
    uint32_t offsetLow;
    uint32_t size;
    uint32_t word196;

    bool IsFree() const { return (word80 & 0xFFFFFF) == 0xFFFFFF; }
    uint64_t Offset() const { return (uint64_t(offsetHigh) << 32) | offsetLow; }
    // The text after the last ".", empty without one.
    std::string Extension() const;
};

// Parsed header words.
struct ContainerHeader {
    uint32_t version = 0;
    uint32_t fileBlocks = 0;
    uint32_t dirBlocks = 0;
    uint64_t fileTable = 0;
    uint64_t dirTable = 0;
    uint32_t fileSlots = 0;
    uint32_t dirCount = 0;
    uint32_t filesToRead = 0;
    uint32_t configKey = 0;
};

// One checked pass over a container: the header, the file chain (the first
// "files to read" entries, with their file-table index) and the directory
// chain. Refused when a read comes up short, a block or table lies outside
// the file, blocks overlap each other or the header, or the data of an entry
// in use lies outside the file or inside the header or a block. Without
// directories only what a key-table read uses can refuse the container:
// faults of the directory chain and of entries without a key go to notes.
struct ContainerScan {
    ContainerHeader header;
    uint8_t rawHeader[kContainerHeaderSize];
    std::vector<FileRecord> files;
    std::vector<uint32_t> fileIndex;  // file-table index of each record of files
    std::vector<uint8_t> dirs;  // raw 100-byte entries, chain order (only with wantDirectories)
    std::string error;
    std::vector<std::string> notes;  // faults that did not refuse the container

    bool Run(ByteSource& source, bool wantDirectories);
};

// Reads a container's file table into a key table, as the big-file services
// do: sizes the table from the header when sizing, interns extensions, stores
// the header's configuration key. On failure a sized table is left with 4
// empty slots and the reason is in *error (when given). Faults in what the
// read does not use (directories, entries without a key) are in *notes.
bool BIG_ReadContainerTable(ByteSource& source, uint32_t fileIndex, ContainerTable& table, ExtensionList& extensions,
                            uint32_t* configKey, bool sizing, std::string* error = nullptr,
                            std::vector<std::string>* notes = nullptr);

// The in-memory form of a whole container, for the container file system.
class ContainerReader {
public:
    ContainerReader();
    virtual ~ContainerReader();
    ContainerReader(const ContainerReader&) = delete;
    ContainerReader& operator=(const ContainerReader&) = delete;

    virtual bool Open(const char* path, uint32_t unused1 = 0, uint32_t unused2 = 0);
    // The same over bytes already at hand; the reader keeps no handle.
    bool OpenFrom(ByteSource& source);
    void CloseAll();

    const std::string& LastError() const { return error_; }
    const std::string& Path() const { return path_; }
    // The open container file (SYS_InvalidHandle after OpenFrom or CloseAll).
    SYS_Handle Handle() const { return handle_; }
    uint32_t Version() const { return header_.version; }
    uint32_t FilesToRead() const { return header_.filesToRead; }
    uint32_t FileSlots() const { return uint32_t(files_.size()); }
    uint32_t ConfigKey() const { return header_.configKey; }
    const uint8_t* RawHeader() const { return rawHeader_.data(); }

    // Queries by file index; an index outside the table gives nothing.
    const char* EntryName(uint32_t index) const;
    uint32_t EntryKey(uint32_t index) const;
    uint32_t EntrySize(uint32_t index) const;
    uint32_t EntryNext(uint32_t index) const;
    const FileRecord* Entry(uint32_t index) const;

    bool OffsetByKey(uint32_t key, uint64_t* offset) const;
    int32_t IndexByKey(uint32_t key) const;

    // Directory queries; kNoDirectory for none or an index outside the table.
    uint32_t DirCount() const { return uint32_t(dirs_.size() / kDirEntrySize); }
    const char* DirName(uint32_t dir) const;
    uint32_t DirParent(uint32_t dir) const;
    uint32_t DirFirstSub(uint32_t dir) const;
    uint32_t DirNextSibling(uint32_t dir) const;
    uint32_t DirFirstFile(uint32_t dir) const;  // file index, 0xFFFFFFFF none
    uint32_t DirByPath(const char* path) const;

private:
    uint32_t DirWord(uint32_t dir, uint32_t field) const;
    bool Load(ByteSource& source);
    bool Fail(std::string reason);

    SYS_Handle handle_ = SYS_InvalidHandle;
    std::string path_;
    std::vector<uint8_t> rawHeader_;
    ContainerHeader header_;
    std::vector<FileRecord> files_;
    std::vector<uint8_t> dirs_;
    KeyHashTable<uint32_t> keyToIndex_;  // file index; an entry's offset is read from files_
    std::string error_;
};

}  // namespace big
