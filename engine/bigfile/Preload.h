#pragma once
// The loader service with background preloading: when a preload locator is
// installed, queueing a load of a key that is not loaded yet also submits
// the whole entry to the disk-request scheduler that holds it, in the
// background class, so that the entry's bytes are often in memory by the
// time the load reads them (TakePreloaded). Without a locator it behaves
// exactly like loa::Implementation.

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "bigfile/DiskScheduler.h"
#include "bigfile/Loader.h"

namespace loa {

// Where a key's bytes lie: the scheduler and the position.
class PreloadLocator {
public:
    virtual ~PreloadLocator();
    virtual bool Locate(uint32_t key, DiskAccess::Scheduler** scheduler, DiskAccess::DiskPosition* position) = 0;
};

// The second base of the disk-access big-file services.
class PreloadLocatorSource {
public:
    virtual ~PreloadLocatorSource();
    virtual PreloadLocator* GetLocator() = 0;
};

// The process-wide source the preload service takes its locator from (none
// unless installed).
PreloadLocatorSource* LOA_GetPreloadLocatorSource();
void LOA_SetPreloadLocatorSource(PreloadLocatorSource* source);

class ImplementationPreload final : public Implementation {
public:
    ImplementationPreload();
    // Pending preloads are cancelled and their buffers freed: nothing is
    // left to write into memory nobody owns.
    ~ImplementationPreload() override;

    static com::ClassRecord* ClassRecord();
    const com::ClassRecord* GetClassRecord() const override { return ClassRecord(); }

    void QueueLoad(uint32_t key, void** out, LoadCallback callback, const char* label, uint32_t userData,
                   uint32_t flags) override;
    // The preloaded bytes of the key (allocator storage the caller now owns)
    // and their size; null and 0 when none were preloaded or the read failed.
    uint8_t* TakePreloaded(uint32_t key, uint32_t* size);

    // For tests: a locator other than the source's.
    void SetLocator(PreloadLocator* locator);
    size_t PendingCount() const;

private:
    struct Entry {
        uint8_t* buffer;
        uint32_t size;
        DiskAccess::Scheduler* scheduler;
    };
    mutable std::recursive_mutex mutex_;
    PreloadLocator* locator_ = nullptr;
    std::unordered_map<uint32_t, Entry> pending_;
};

// The instance in the preload class record (null unless one is published).
ImplementationPreload* LOA_GetPreloadInstance();

}  // namespace loa
