#pragma once
// The big-file services driven by a multi-big-file configuration text
// (Open takes the configuration's path), and the multi-file one among them:
// big::ImplementationFileSys serves every mount of the configuration through
// a MultiFileSys behind its guarded file front.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "bigfile/BigFile.h"
#include "bigfile/DiskScheduler.h"
#include "bigfile/FileSysFront.h"
#include "bigfile/MultiBFConfig.h"
#include "bigfile/Preload.h"

namespace big {

// What the three configuration-driven services share: the parse, the
// names taken from the path (or "DriveName") and the plain answers.
class ConfigDrivenService : public Interface {
public:
    void GetName(char* buffer, uint32_t size) const override;
    void GetDirectory(char* buffer, uint32_t size) const override;
    void Describe(char* buffer, uint32_t size) const override;
    bool IsConfigDriven() const override { return true; }
    void ReleaseStream(Stream* stream) override;
    bool OpenContainer(uint32_t, uint32_t) override { return true; }
    bool CloseContainer() override { return true; }
    bool UsesSoundContainers() const override { return false; }

protected:
    // Parses the configuration and takes the names; false on any error.
    bool ParseConfiguration(const char* path, MultiBFConfigParser& parser);

    std::string name_;
    std::string folder_;
    std::string configPath_;
};

class FileSysScheduler;

class ImplementationFileSys final : public ConfigDrivenService, public loa::PreloadLocatorSource, loa::PreloadLocator {
public:
    ImplementationFileSys();
    ~ImplementationFileSys() override;
    ImplementationFileSys(const ImplementationFileSys&) = delete;
    ImplementationFileSys& operator=(const ImplementationFileSys&) = delete;

    static com::ClassRecord* ClassRecord();
    const com::ClassRecord* GetClassRecord() const override { return ClassRecord(); }

    bool Open(const char* path, uint32_t unused1 = 0, uint32_t unused2 = 0) override;
    void Close() override;
    uint32_t GetConfigKey() const override { return front_.GetConfigKey(); }
    // Flags other than 0: a region stream through the front; 0: the entry
    // stream (from the preloaded buffer when there is one).
    bool OpenEntry(uint32_t key, Stream** stream, uint32_t flags) override;
    bool Exists(uint32_t key) const override { return front_.KeyExists(key); }
    uint32_t GetSize(uint32_t key) const override { return front_.GetFileSize(key); }
    std::string GetLooseFileName(uint32_t key) const override;
    bool HasExtension(uint32_t, const char*) const override { return false; }

    loa::PreloadLocator* GetLocator() override { return this; }
    // The service's scheduler and {file -1, the key in the offset's high word}.
    bool Locate(uint32_t key, DiskAccess::Scheduler** scheduler, DiskAccess::DiskPosition* position) override;

    FileSysFront& Front() { return front_; }
    DiskAccess::GenericScheduler& Scheduler();

private:
    mutable std::recursive_mutex mutex_;
    mutable FileSysFront front_;
    std::unique_ptr<FileSys> fs_;
    std::unique_ptr<FileSysScheduler> scheduler_;
};

// The scheduler of ImplementationFileSys: a position names a key in the
// offset's high word and a place in its file in the low word.
class FileSysScheduler final : public DiskAccess::BackgroundQueueScheduler {
public:
    explicit FileSysScheduler(FileSysFront& front);
    ~FileSysScheduler() override;
    int Submit(const DiskAccess::Request& request, DiskAccess::RequestId id) override;
    uint32_t Submitted() const { return sequence_.load(); }

protected:
    bool ReadAt(uint8_t* destination, uint64_t length, const DiskAccess::DiskPosition& position) override;

private:
    FileSysFront& front_;
    std::atomic<uint32_t> sequence_{0};
};

}  // namespace big
