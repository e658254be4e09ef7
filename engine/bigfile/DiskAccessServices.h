#pragma once
// The big-file services that read through disk-request schedulers (the DA
// variants) and the optimised one with per-thread container handles.
//
//   ImplementationFileSysDA   a configuration's big-file mounts, read through
//                             the schedulers of their drives
//   ImplementationFileSysOpt  a configuration's big-file mounts, each thread
//                             reading through handles of its own
//   ImplementationKyvFSDA     a data folder as ImplementationKyvFS opens it,
//                             read through the schedulers of its drives

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bigfile/FileSysService.h"

namespace big {

// A region of a container file read through a scheduler, one waited-for
// request per read.
class ScheduledRegionStream final : public Stream {
public:
    ScheduledRegionStream(DiskAccess::Scheduler* scheduler, int32_t file, uint64_t offset, uint32_t size);

    bool IsOpen() const override { return true; }
    uint32_t GetCapabilities() const override { return kCapDestroyOnRelease | kCapRead; }
    // Clipped to the region; a failed read answers 0 and keeps the position.
    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Write(const void*, uint32_t) override { return 0; }
    bool SeekRelative(int32_t delta) override;
    bool SeekAbsolute(uint32_t position) override;
    uint32_t GetPosition() const override { return position_; }
    bool IsAtEnd() const override { return position_ >= size_; }
    uint32_t GetSize() const override { return size_; }
    uint32_t Crc32() override { return 0; }
    uint64_t Crc64() override { return 0; }

private:
    DiskAccess::Scheduler* scheduler_;
    int32_t file_;
    uint64_t offset_;
    uint32_t size_;
    uint32_t position_ = 0;
};

// The whole entry through a scheduler (or the loader's preloaded buffer),
// as a memory stream; null when it cannot be read.
Stream* BIG_ReadScheduledEntry(loa::ImplementationPreload* preload, loa::PreloadLocator& locator, uint32_t key,
                               uint32_t size);

class ImplementationFileSysDA final : public ConfigDrivenService, public loa::PreloadLocatorSource, loa::PreloadLocator {
public:
    ImplementationFileSysDA();
    ~ImplementationFileSysDA() override;

    static com::ClassRecord* ClassRecord();
    const com::ClassRecord* GetClassRecord() const override { return ClassRecord(); }

    // Fails on a configuration error and on any mount that is not a big file.
    bool Open(const char* path, uint32_t unused1 = 0, uint32_t unused2 = 0) override;
    void Close() override;
    uint32_t GetConfigKey() const override { return configKey_; }
    bool OpenEntry(uint32_t key, Stream** stream, uint32_t flags) override;
    bool Exists(uint32_t key) const override { return Lookup(key) != nullptr; }
    uint32_t GetSize(uint32_t key) const override;  // 0xFFFFFFFF when absent
    std::string GetLooseFileName(uint32_t key) const override;  // "Key_0x%08X.%s"
    bool HasExtension(uint32_t key, const char* extension) const override;  // case ignored

    loa::PreloadLocator* GetLocator() override { return this; }
    bool Locate(uint32_t key, DiskAccess::Scheduler** scheduler, DiskAccess::DiskPosition* position) override;

    size_t ContainerCount() const { return containers_.size(); }
    size_t DriveCount() const { return drives_ ? drives_->Count() : 0; }

private:
    struct Container {
        std::string path;
        SYS_Handle handle;
        DiskAccess::GenericScheduler* scheduler;
    };
    const EntryLocation* Lookup(uint32_t key) const;

    std::unique_ptr<DiskAccess::DriveSchedulerTable> drives_;
    ContainerTable table_;
    ExtensionList extensions_;
    uint32_t configKey_ = 0;
    std::vector<Container> containers_;
    loa::ImplementationPreload* preload_ = nullptr;
};

// Container handles per thread: no thread moves another thread's file
// pointer. Shared with the region streams the service hands out.
class PerThreadHandles final : public OpenFileTable {
public:
    ~PerThreadHandles() override;
    SYS_Handle GetHandle(uint32_t fileIndex) override;
    void AddUse(uint32_t) override {}
    void ReleaseUse(uint32_t) override {}
    void SetPaths(std::vector<std::string> paths);
    void CloseAll();
    size_t ThreadCount() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
    std::unordered_map<std::thread::id, std::vector<SYS_Handle>> tables_;
};

class ImplementationFileSysOpt final : public ConfigDrivenService, public OpenFileTable {
public:
    ImplementationFileSysOpt();
    ~ImplementationFileSysOpt() override;

    static com::ClassRecord* ClassRecord();
    const com::ClassRecord* GetClassRecord() const override { return ClassRecord(); }

    // Fails on a configuration error, a mount that is not a big file, and a
    // container that cannot be opened or read. The handle opened to read a
    // container's table is closed again; reads take per-thread handles.
    bool Open(const char* path, uint32_t unused1 = 0, uint32_t unused2 = 0) override;
    void Close() override;
    uint32_t GetConfigKey() const override { return configKey_; }
    bool OpenEntry(uint32_t key, Stream** stream, uint32_t flags) override;
    bool Exists(uint32_t key) const override { return Lookup(key) != nullptr; }
    uint32_t GetSize(uint32_t key) const override;
    std::string GetLooseFileName(uint32_t key) const override;
    bool HasExtension(uint32_t key, const char* extension) const override;  // exact

    SYS_Handle GetHandle(uint32_t fileIndex) override { return handles_->GetHandle(fileIndex); }
    void AddUse(uint32_t) override {}
    void ReleaseUse(uint32_t) override {}

    size_t ContainerCount() const { return paths_.size(); }
    size_t HandleThreads() const { return handles_->ThreadCount(); }

private:
    const EntryLocation* Lookup(uint32_t key) const;

    uint32_t configKey_ = 0;
    ContainerTable table_;
    ExtensionList extensions_;
    std::vector<std::string> paths_;
    std::shared_ptr<PerThreadHandles> handles_;
};

class ImplementationKyvFSDA final : public Interface, public loa::PreloadLocatorSource, loa::PreloadLocator {
public:
    ImplementationKyvFSDA();
    ~ImplementationKyvFSDA() override;

    static com::ClassRecord* ClassRecord();
    const com::ClassRecord* GetClassRecord() const override { return ClassRecord(); }

    // path: the data folder, relative to the current folder. Scans it,
    // reads "data.inf" and opens the common container.
    bool Open(const char* path, uint32_t unused1 = 0, uint32_t unused2 = 0) override;
    void Close() override;
    void GetName(char* buffer, uint32_t size) const override;
    void GetDirectory(char* buffer, uint32_t size) const override;
    void Describe(char* buffer, uint32_t size) const override;
    bool IsConfigDriven() const override { return false; }
    uint32_t GetConfigKey() const override { return configKey_; }
    bool OpenEntry(uint32_t key, Stream** stream, uint32_t flags) override;
    void ReleaseStream(Stream* stream) override;
    bool Exists(uint32_t key) const override { return Lookup(key).location != nullptr; }
    uint32_t GetSize(uint32_t key) const override;  // 0xFFFFFFFF when absent
    std::string GetLooseFileName(uint32_t key) const override;  // "Key_0x%08X"
    bool HasExtension(uint32_t key, const char* extension) const override;  // case ignored
    // Always pushes a record (an empty one for a container not found) and
    // answers true.
    bool OpenContainer(uint32_t key, uint32_t kind) override;
    bool CloseContainer() override;
    bool UsesSoundContainers() const override { return false; }

    loa::PreloadLocator* GetLocator() override { return this; }
    bool Locate(uint32_t key, DiskAccess::Scheduler** scheduler, DiskAccess::DiskPosition* position) override;

    size_t StackDepth() const { return stack_.size(); }
    size_t FoundCount() const { return found_.size(); }
    uint32_t DataSetNumber() const { return dataInf_.number; }

private:
    struct Found {
        std::string fileName;
        std::string folder;
        SYS_Handle handle;
    };
    struct Opened {
        std::string path;
        SYS_Handle handle;
        DiskAccess::GenericScheduler* scheduler;
        std::unique_ptr<ContainerTable> table;
    };
    struct Hit {
        const Opened* container;
        const EntryLocation* location;
    };
    Hit Lookup(uint32_t key) const;

    loa::ImplementationPreload* preload_ = nullptr;
    std::unique_ptr<DiskAccess::DriveSchedulerTable> drives_;
    ExtensionList extensions_;
    uint32_t configKey_ = 0;
    std::vector<Opened> stack_;
    DataInf dataInf_;
    std::string folder_;
    std::vector<Found> found_;
};

}  // namespace big
