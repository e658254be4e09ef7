/*
 * Starts background reads when loads are queued and hands the bytes over later. QueueLoad
 * allocates a buffer, records it in pending_ and submits a request whose id is the buffer's
 * address; TakePreloaded removes the entry, waits for the read and gives the buffer to its caller.
 * What is never taken is cancelled and freed by the destructor. One recursive mutex guards the
 * pending map and the locator.
 */
#include "bigfile/Preload.h"

#include "bigfile/BigFile.h"
#include "core/Allocator.h"

namespace loa {

namespace {
// Borrowed, never deleted here. The constructor asks it for a locator once, so a source installed
// later does not reach a service that already exists.
PreloadLocatorSource* g_locatorSource = nullptr;
}

PreloadLocator::~PreloadLocator() = default;
PreloadLocatorSource::~PreloadLocatorSource() = default;

PreloadLocatorSource* LOA_GetPreloadLocatorSource() { return g_locatorSource; }
void LOA_SetPreloadLocatorSource(PreloadLocatorSource* source) { g_locatorSource = source; }

com::ClassRecord* ImplementationPreload::ClassRecord() {
    static com::ClassRecord record{"loa::ImplementationPreload", &com::CreateObject<ImplementationPreload>,
                                   uint32_t(sizeof(ImplementationPreload)), nullptr, "loa::Interface"};
    return &record;
}

ImplementationPreload* LOA_GetPreloadInstance() {
    // The cast is unchecked: whatever is published in this record must be an ImplementationPreload
    // or null.
    return static_cast<ImplementationPreload*>(ImplementationPreload::ClassRecord()->instance);
}

ImplementationPreload::ImplementationPreload() {
    if (g_locatorSource) locator_ = g_locatorSource->GetLocator();
}

ImplementationPreload::~ImplementationPreload() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (auto& [key, entry] : pending_) {
        // Once the cancellation is taken, the scheduler no longer writes
        // into the buffer; a completed read is collected the same way.
        entry.scheduler->Cancel(reinterpret_cast<DiskAccess::RequestId>(entry.buffer));
        // The result is ignored because the bytes are dropped either way, but the buffer may be
        // freed only after this returns.
        entry.scheduler->Wait(reinterpret_cast<DiskAccess::RequestId>(entry.buffer));
        mem::GetAllocator().Free(entry.buffer);
    }
    pending_.clear();
}

void ImplementationPreload::SetLocator(PreloadLocator* locator) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    locator_ = locator;
}

size_t ImplementationPreload::PendingCount() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return pending_.size();
}

void ImplementationPreload::QueueLoad(uint32_t key, void** out, LoadCallback callback, const char* label,
                                      uint32_t userData, uint32_t flags) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // A key already pending is skipped: a second entry would overwrite the first and lose its
    // buffer.
    if (key != 0 && locator_ && !Find(key) && !pending_.count(key)) {
        big::Interface* files = big::GetInterface();
        const uint32_t size = files ? files->GetSize(key) : 0;
        DiskAccess::Scheduler* scheduler = nullptr;
        DiskAccess::DiskPosition position{-1, 0};
        // A size of -1 is how some services say the key is absent.
        if (size != 0 && size != 0xFFFFFFFFu && locator_->Locate(key, &scheduler, &position) && scheduler) {
            // Running out of memory only costs the preload; the ordinary load below is still
            // queued.
            auto* buffer = static_cast<uint8_t*>(mem::GetAllocator().TryAlloc(size));
            if (buffer) {
                pending_[key] = {buffer, size, scheduler};
                DiskAccess::Request request;
                request.deadline = 0.02;
                request.position = position;
                request.length = size;
                request.priorityClass = DiskAccess::kBackground;
                // The buffer address serves as the request id, so it is unique for as long as the
                // buffer is allocated, and Wait and Cancel must be given the same address.
                scheduler->Submit(request, reinterpret_cast<DiskAccess::RequestId>(buffer));
            }
        }
    }
    // Runs whether or not a preload was started, and with the mutex still held; being recursive,
    // the mutex lets a nested call on this thread through.
    Implementation::QueueLoad(key, out, callback, label, userData, flags);
}

uint8_t* ImplementationPreload::TakePreloaded(uint32_t key, uint32_t* size) {
    if (size) *size = 0;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const auto it = pending_.find(key);
    if (!locator_ || it == pending_.end()) return nullptr;
    // Copied because the erase below invalidates the iterator.
    const Entry entry = it->second;
    pending_.erase(it);
    bool ok;
    {
        // The inner braces end the hook's life as soon as the wait is over.
        HookedRead hook(GetReadHook(), entry.size);
        ok = entry.scheduler->Wait(reinterpret_cast<DiskAccess::RequestId>(entry.buffer));
    }
    if (!ok) {
        mem::GetAllocator().Free(entry.buffer);
        return nullptr;
    }
    if (size) *size = entry.size;
    return entry.buffer;
}

}  // namespace loa
