#pragma once
// The big-file service: resource keys to the bytes of their entries in the
// big-file containers of one data folder. `big::ImplementationKyvFS` keeps a
// stack of open containers; a key is looked up from the most recently opened
// container down, so a world's container shadows the common one while open.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bigfile/Container.h"
#include "core/Stream.h"
#include "core/Sys.h"
#include "core/com/ClassManager.h"

namespace big {

// Container kinds (file-name prefixes "Wor", "Tex", "Snd", "Text", "Gen").
enum ContainerKind : uint32_t {
    kKindWorld = 0,
    kKindTexture = 1,
    kKindSound = 2,
    kKindText = 3,
    kKindGeneric = 4,
};

// OpenEntry flags: 0 reads the whole entry into memory; any other value
// gives a region stream read on demand; with kBuffered the region is read in
// blocks of (flags & ~kBuffered) bytes, 32,768 when that is 0.
constexpr uint32_t kEntryInMemory = 0;
constexpr uint32_t kEntryRegion = 1;
constexpr uint32_t kEntryBuffered = 2;
constexpr uint32_t kDefaultBlockSize = 32768;
// Whole-entry reads go in pieces of this size.
constexpr uint32_t kReadPiece = 2 * 1024 * 1024;

// Every seek-and-read pair on a container file runs under this lock, so
// that readers sharing one handle never interleave.
std::recursive_mutex& BIG_FileReadLock();

// The container files by file index. Region streams reach the files only
// through it.
class OpenFileTable {
public:
    virtual ~OpenFileTable();
    // Opened on first use and kept; SYS_InvalidHandle when it cannot be
    // opened (every later call tries again).
    virtual SYS_Handle GetHandle(uint32_t fileIndex) = 0;
    virtual void AddUse(uint32_t fileIndex) = 0;
    virtual void ReleaseUse(uint32_t fileIndex) = 0;
};

// Small entries read one after another come from one read of the bytes
// around them: for entries of a few hundred bytes a call per entry costs far
// more than the copy. Used under the file-read lock.
class ReadWindow {
public:
    static constexpr uint32_t kBytes = 64 * 1024;
    // Copies [offset, offset + size) of the file into out when the window
    // holds it or the read lands close to the previous one (the window then
    // moves there); false when the caller must read it itself.
    bool Read(SYS_Handle handle, uint32_t fileIndex, uint64_t offset, uint8_t* out, uint32_t size);
    void Drop();

private:
    std::unique_ptr<uint8_t[]> bytes_;
    SYS_Handle handle_ = SYS_InvalidHandle;  // of the bytes held and of the last read
    uint32_t fileIndex_ = 0;
    uint64_t start_ = 0;
    uint32_t length_ = 0;
    uint64_t lastEnd_ = 0;
    bool hasLast_ = false;
};

class Interface : public com::Object {
public:
    // path: the data folder (see ImplementationKyvFS::Open); the two words are ignored.
    virtual bool Open(const char* path, uint32_t unused1 = 0, uint32_t unused2 = 0) = 0;
    virtual void Close() = 0;
    // Copies truncated to size - 1 characters, always terminated.
    virtual void GetName(char* buffer, uint32_t size) const = 0;
    virtual void GetDirectory(char* buffer, uint32_t size) const = 0;
    virtual void Describe(char* buffer, uint32_t size) const = 0;
    virtual bool IsConfigDriven() const = 0;
    // Key of the target-configuration text (0 when none).
    virtual uint32_t GetConfigKey() const = 0;
    // Key 0 and unknown keys: false and *stream null.
    virtual bool OpenEntry(uint32_t key, Stream** stream, uint32_t flags) = 0;
    virtual void ReleaseStream(Stream* stream) = 0;
    virtual bool Exists(uint32_t key) const = 0;
    // A hint that key is looked up soon; it changes nothing.
    virtual void PrefetchEntry(uint32_t) const {}
    virtual uint32_t GetSize(uint32_t key) const = 0;
    // "Key_0x%08X", plus "." and the extension when the entry has one.
    virtual std::string GetLooseFileName(uint32_t key) const = 0;
    // Leading "." of the text are skipped; exact, case-sensitive compare.
    virtual bool HasExtension(uint32_t key, const char* extension) const = 0;
    // Always pushes one record, so one CloseContainer matches each call.
    virtual bool OpenContainer(uint32_t key, uint32_t kind) = 0;
    virtual bool CloseContainer() = 0;
    virtual bool UsesSoundContainers() const = 0;
};

// The published "big::Interface" (null when none is published).
Interface* GetInterface();
// The process-wide open-file table (null until start-up publishes it).
OpenFileTable* GetOpenFileTable();
void SetOpenFileTable(OpenFileTable* table);

// Registers the class records of this library's big-file services (the
// KyvFS one and the configuration-driven and disk-access ones).
void BIG_RegisterClasses(com::ClassManager& manager);

// Container file name: "<prefix>_Common.kyv.bf" for key 0, else "<prefix>_%08X.kyv.bf".
std::string BIG_ContainerName(uint32_t key, uint32_t kind);
// True when the text from the first "." of the name on is ".kyv.bf" (any case).
bool BIG_IsContainerName(const char* fileName);
// True for a name BIG_ContainerName can give (compared ignoring case): a kind
// prefix, "_", "Common" or eight hexadecimal digits, ".kyv.bf".
bool BIG_IsNamedContainer(const char* fileName);
// Container files one service can use: the file index has 10 bits.
constexpr size_t kMaxContainerFiles = 1024;

// The container files of one service with their handles and use counts.
// The service and every region stream it hands out share it, so that a
// stream that outlives the service still reads its file; the handles close
// with the last holder.
class ContainerFiles final : public OpenFileTable {
public:
    ContainerFiles() = default;
    ~ContainerFiles() override;
    ContainerFiles(const ContainerFiles&) = delete;
    ContainerFiles& operator=(const ContainerFiles&) = delete;

    SYS_Handle GetHandle(uint32_t fileIndex) override;
    void AddUse(uint32_t fileIndex) override;
    void ReleaseUse(uint32_t fileIndex) override;

    // Only while no stream is out (the folder scan).
    void Add(std::string path);
    size_t Count() const;
    std::string Path(uint32_t fileIndex) const;
    // Compared ignoring case; -1 when absent.
    int32_t IndexOf(const std::string& path) const;
    int32_t UseCount(uint32_t fileIndex) const;

private:
    struct File {
        std::string path;
        int32_t useCount;
        SYS_Handle handle;
    };
    std::vector<File> files_;
    mutable std::mutex useMutex_;
    mutable std::mutex handleMutex_;
};

class ImplementationKyvFS final : public Interface, public OpenFileTable {
public:
    ImplementationKyvFS();
    ~ImplementationKyvFS() override;
    ImplementationKyvFS(const ImplementationKyvFS&) = delete;
    ImplementationKyvFS& operator=(const ImplementationKyvFS&) = delete;

    static com::ClassRecord* ClassRecord();
    const com::ClassRecord* GetClassRecord() const override { return ClassRecord(); }

    // path: a folder below the program's folder (leading "/" or "\"
    // optional); when there is no such folder, a path that begins with "/"
    // or "\" is taken as the absolute path it is (a relative path is only
    // ever looked up below the program's folder). Scans it for containers, reads
    // "data.inf" and opens the common container Gen_Common.kyv.bf. False when
    // any of the three fails.
    bool Open(const char* path, uint32_t unused1 = 0, uint32_t unused2 = 0) override;
    void Close() override;
    void GetName(char* buffer, uint32_t size) const override;
    void GetDirectory(char* buffer, uint32_t size) const override;
    void Describe(char* buffer, uint32_t size) const override;
    bool IsConfigDriven() const override { return false; }
    uint32_t GetConfigKey() const override { return configKey_; }
    bool OpenEntry(uint32_t key, Stream** stream, uint32_t flags) override;
    void ReleaseStream(Stream* stream) override;
    bool Exists(uint32_t key) const override;
    void PrefetchEntry(uint32_t key) const override;
    uint32_t GetSize(uint32_t key) const override;
    std::string GetLooseFileName(uint32_t key) const override;
    bool HasExtension(uint32_t key, const char* extension) const override;
    bool OpenContainer(uint32_t key, uint32_t kind) override;
    bool CloseContainer() override;
    bool UsesSoundContainers() const override { return false; }

    SYS_Handle GetHandle(uint32_t fileIndex) override;
    void AddUse(uint32_t fileIndex) override;
    void ReleaseUse(uint32_t fileIndex) override;

    // The location of a key, newest container first; null for key 0 and
    // unknown keys.
    const EntryLocation* Lookup(uint32_t key) const;
    // The extension text of an entry (empty when it has none).
    std::string ExtensionOf(const EntryLocation& location) const;

    uint32_t DataSetNumber() const { return dataSetNumber_; }
    bool Compressed() const { return compressed_; }
    bool Cached() const { return cached_; }
    size_t ContainerFileCount() const { return files_->Count(); }
    size_t OpenContainerCount() const { return stack_.size(); }
    int32_t UseCount(uint32_t fileIndex) const;
    // Why the last Open or OpenContainer failed.
    const std::string& LastError() const { return error_; }

private:
    struct OpenedContainer {
        int32_t fileIndex;
        ContainerTable table;
    };
    bool ScanFolder();
    bool ReadDataInf();
    bool Fail(std::string reason);
    void DropWindow();

    uint32_t dataSetNumber_ = 0;
    std::string dataSetName_ = "Generic";
    std::string folder_;  // ends with "/"
    uint32_t configKey_ = 0;
    ExtensionList extensions_;
    std::shared_ptr<ContainerFiles> files_;
    std::vector<OpenedContainer> stack_;
    ReadWindow window_;
    bool compressed_ = false;
    bool cached_ = false;
    std::string error_;
    // Set while failures follow from one already reported.
    bool quiet_ = false;
    uint32_t reports_ = 0;  // failures reported so far
};

// The whole entry in memory (allocator storage of exactly size bytes).
// Reads and skips are those of MemoryStream: a skip past the end stops at
// the end and answers the bytes skipped, so that it shows as short instead
// of claiming bytes it never passed and leaving the position where it was.
class EntryMemoryStream final : public MemoryStream {
public:
    // Takes ownership of data (allocator storage); null data: not open.
    EntryMemoryStream(uint8_t* data, uint32_t size);
    ~EntryMemoryStream() override;
    EntryMemoryStream(const EntryMemoryStream&) = delete;
    EntryMemoryStream& operator=(const EntryMemoryStream&) = delete;
    uint32_t GetCapabilities() const override;
    uint32_t Write(const void*, uint32_t) override { return 0; }
};

// A region of a container file, read on demand under the file-read lock.
// Reads are clipped to the region: a read at the end comes up short, and
// nothing of the neighbouring entries is ever returned.
class EntryRegionStream final : public Stream {
public:
    EntryRegionStream(std::shared_ptr<OpenFileTable> files, uint32_t fileIndex, uint32_t size, uint64_t offset);
    ~EntryRegionStream() override;
    EntryRegionStream(const EntryRegionStream&) = delete;
    EntryRegionStream& operator=(const EntryRegionStream&) = delete;

    bool IsOpen() const override { return size_ != 0xFFFFFFFFu && files_ != nullptr; }
    uint32_t GetCapabilities() const override { return IsOpen() ? kCapDestroyOnRelease | kCapRead : 0u; }
    // A null destination skips (clipped to the region) and answers the bytes skipped.
    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Write(const void*, uint32_t) override { return 0; }
    bool SeekRelative(int32_t delta) override;
    bool SeekAbsolute(uint32_t position) override;
    uint32_t GetPosition() const override { return position_; }
    bool IsAtEnd() const override { return position_ >= size_; }
    uint32_t GetSize() const override { return IsOpen() ? size_ : 0; }
    uint32_t Crc32() override { return 0; }
    uint64_t Crc64() override { return 0; }

private:
    std::shared_ptr<OpenFileTable> files_;  // kept alive while the stream is
    uint32_t fileIndex_;
    uint32_t size_;
    uint32_t position_ = 0;
    uint64_t offset_;
};

// Whole blocks of another stream (owned), read through the loader's read hook.
class BufferedStream final : public Stream {
public:
    BufferedStream(Stream* inner, uint32_t blockSize);
    ~BufferedStream() override;
    BufferedStream(const BufferedStream&) = delete;
    BufferedStream& operator=(const BufferedStream&) = delete;

    uint32_t BlockSize() const { return blockSize_; }

    bool IsOpen() const override { return buffer_ && inner_ && inner_->IsOpen(); }
    uint32_t GetCapabilities() const override { return IsOpen() ? kCapDestroyOnRelease | kCapRead : 0u; }
    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Write(const void*, uint32_t) override { return 0; }
    bool SeekRelative(int32_t delta) override;
    bool SeekAbsolute(uint32_t position) override;
    uint32_t GetPosition() const override { return position_; }
    bool IsAtEnd() const override { return position_ >= InnerSize(); }
    uint32_t GetSize() const override { return InnerSize(); }
    uint32_t Crc32() override { return 0; }
    uint64_t Crc64() override { return 0; }

private:
    uint32_t InnerSize() const { return inner_ ? inner_->GetSize() : 0; }
    bool Refill();

    Stream* inner_;
    uint32_t blockSize_;
    uint8_t* buffer_ = nullptr;
    int64_t loadedStart_ = -1;
    uint32_t loadedBytes_ = 0;
    int64_t offsetInBlock_ = -1;
    uint32_t position_ = 0;
};

// What "data.inf" says: the data-set name, its number, then flag words.
struct DataInf {
    std::string name = "Generic";
    uint32_t number = 0;
    bool compressed = false;
    bool cached = false;
};
// folder ends with "/". False when the file cannot be opened.
bool BIG_ReadDataInf(const std::string& folder, DataInf& info, std::string* error = nullptr);
// The container files of a folder (ending with "/"), at most
// kMaxContainerFiles of them (the rest are logged).
bool BIG_ListContainerFiles(const std::string& folder, std::vector<std::string>& names, std::string* error = nullptr);
// The whole entry from its container file into allocator storage (one byte
// for an empty entry), through the loader's read hook; null when it cannot be read.
uint8_t* BIG_ReadEntryData(OpenFileTable& files, const EntryLocation& location, ReadWindow* window = nullptr);
// The stream in a BufferedStream when the flags ask for one.
Stream* BIG_WrapBuffered(Stream* stream, uint32_t flags);
// "Key_0x%08X".
std::string BIG_KeyName(uint32_t key);
// "Key_0x%08X", and "." and the extension when there is one (at most 255 characters).
std::string BIG_LooseFileName(uint32_t key, const std::string* extension);
// The text truncated to size - 1 characters, always terminated.
void BIG_CopyText(char* buffer, uint32_t size, const std::string& text);
// A file system's description: "KyvFS in directory " and its folder, cut
// to the buffer.
void BIG_DescribeFolder(char* buffer, uint32_t size, const std::string& folder);
// The entry's extension text equals the given one (leading "." skipped).
bool BIG_ExtensionMatches(const std::string* text, const char* extension, bool ignoreCase);

// A ".link" entry: resource header, then three keys (the first is the target).
bool BIG_ReadLinkKeys(Interface* service, uint32_t key, uint32_t keys[3]);
// 0 when the link entry cannot be read.
uint32_t BIG_GetLinkTarget(Interface* service, uint32_t key);

}  // namespace big
