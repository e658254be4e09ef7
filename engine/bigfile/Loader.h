#pragma once
// The loader service: resource keys to loaded engine objects, shared by
// reference count. A request names a key, an out pointer and a load callback
// and joins the calling thread's queue (QueueLoad); the thread's next
// ProcessRequests runs the queue, together with every request the callbacks
// issue, follows ".link" entries, applies the "SwapRef" swap table and
// registers what the callbacks return.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/com/ClassManager.h"

namespace loa {

struct LoadRequest;

// Returns the new object, or null when the load failed. May call QueueLoad.
using LoadCallback = void* (*)(LoadRequest* request);

// (1, n) before a read or wait of n bytes that blocks; when that answered
// non-zero, (0, 0) after it.
using ReadHook = int32_t (*)(int32_t begin, uint32_t bytes);

// Request flags.
constexpr uint32_t kCallRequest = 0x1;  // only call the callback, in queue order

struct LoadRequest {
    uint32_t key;       // after the swap table
    uint32_t userData;  // passed through
    void** out;         // receives the result, or null
    LoadCallback callback;
    uint32_t flags;
};

// Slots of a thread's request ring when it is created; a full ring grows.
constexpr uint32_t kInitialQueueSlots = 15000;

// The calling thread's queue.
struct LoadContext {
    LoadRequest* ring;
    uint32_t slots;
    uint32_t read;
    uint32_t write;
};

class Interface : public com::Object {
public:
    // Replaces the swap table by the pairs of the "SwapRef" entry under key
    // (key 0 keeps the table as it is).
    virtual void LoadSwapTable(uint32_t key) = 0;
    // Key 0 (not a call request) writes null to out at once and queues nothing.
    virtual void QueueLoad(uint32_t key, void** out, LoadCallback callback, const char* label, uint32_t userData,
                           uint32_t flags) = 0;
    // True when that was the last reference (the caller destroys the
    // object), and for objects the loader does not know.
    virtual bool Release(void* object) = 0;
    // Shares object under key with one reference, replacing what the key had;
    // an object the key had before keeps its holders' references and lives
    // until they release it. An object already shared under another key is
    // refused (logged), never moved.
    virtual void Register(uint32_t key, void* object) = 0;
    virtual void AddRef(void* object) = 0;
    virtual void SetRefCount(void* object, int32_t count) = 0;
    virtual uint32_t GetKey(const void* object) const = 0;
    virtual void* Find(uint32_t key) const = 0;
    virtual int32_t GetRefCountByKey(uint32_t key) const = 0;
    virtual int32_t GetRefCount(const void* object) const = 0;
    // "%08X" into buffer (at least 9 bytes); answers 8.
    virtual int FormatKey(char* buffer, uint32_t unused, uint32_t key) const = 0;
    virtual void ProcessRequests() = 0;
    virtual ReadHook GetReadHook() const = 0;
    virtual void SetReadHook(ReadHook hook) = 0;
};

class Implementation : public Interface {
public:
    static com::ClassRecord* ClassRecord();
    const com::ClassRecord* GetClassRecord() const override { return ClassRecord(); }

    void LoadSwapTable(uint32_t key) override;
    void QueueLoad(uint32_t key, void** out, LoadCallback callback, const char* label, uint32_t userData,
                   uint32_t flags) override;
    bool Release(void* object) override;
    void Register(uint32_t key, void* object) override;
    void AddRef(void* object) override;
    void SetRefCount(void* object, int32_t count) override;
    uint32_t GetKey(const void* object) const override;
    void* Find(uint32_t key) const override;
    int32_t GetRefCountByKey(uint32_t key) const override;
    int32_t GetRefCount(const void* object) const override;
    int FormatKey(char* buffer, uint32_t unused, uint32_t key) const override;
    void ProcessRequests() override;
    ReadHook GetReadHook() const override { return readHook_.load(); }
    void SetReadHook(ReadHook hook) override { readHook_.store(hook); }

private:
    // An object shared under another key already stays there: with
    // sharedAs, the caller gets one more reference to it and that key
    // (otherwise 0); without, the object is refused and logged.
    void RegisterObject(uint32_t key, void* object, LoadCallback callback, uint32_t* sharedAs);
    std::atomic<ReadHook> readHook_{nullptr};
};

// The published "loa::Interface" (null when none is published).
Interface* GetInterface();

// The read hook around one blocking read or wait of bytes: (1, bytes) now,
// (0, 0) at the end of the scope when that answered non-zero. Without a
// hook given, the published loader's.
class HookedRead {
public:
    explicit HookedRead(uint32_t bytes);
    HookedRead(ReadHook hook, uint32_t bytes);
    ~HookedRead();
    HookedRead(const HookedRead&) = delete;
    HookedRead& operator=(const HookedRead&) = delete;

private:
    ReadHook hook_;
    bool called_;
};

// Registers the loader's class records "loa::Implementation" and "loa::ImplementationPreload".
void LOA_RegisterClasses(com::ClassManager& manager);

}  // namespace loa

// Set by a load callback that found its entry damaged; ProcessRequests
// reports it with the key.
extern std::atomic<uint32_t> LOA_DamagedFlag;

// The process-wide tables (loaded resources, objects, swap table). Init
// before any request; Shutdown frees the tables (objects still in them are
// not destroyed) and the calling thread's queue.
bool LOA_Init();
void LOA_Shutdown();
// Frees the calling thread's queue; a thread that issued requests calls it
// before it ends (the queue is also freed when the thread ends).
void LOA_FreeThreadContext();
loa::LoadContext* LOA_GetThreadContext();
// Drops the calling thread's pending requests whose out lies in the bytes
// from begin (an object about to be freed): they neither load nor write.
// Answers how many were dropped.
uint32_t LOA_CancelRequestsInto(const void* begin, size_t bytes);
// The replacement of key in the swap table, or key itself.
uint32_t LOA_MapSwapKey(uint32_t key);
// Number of loaded keys (diagnostics and tests).
uint32_t LOA_LoadedCount();
// Starts fetching what the registration of a new object looks at. A load
// callback calls it once it has made its object, long before it returns:
// the registration then finds the object's table slot in the cache.
void LOA_PrefetchRegistration(const void* object);
// Starts fetching both records of a registered object (its object slot and
// its key's slot): a caller releasing many objects one after another calls
// it a few objects ahead, so that their reference counts are in the cache.
void LOA_PrefetchRecords(const void* object, uint32_t key);
