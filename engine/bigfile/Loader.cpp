#include "bigfile/Loader.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "bigfile/BigFile.h"
#include "bigfile/KeyHashTable.h"
#include "bigfile/Preload.h"
#include "core/Allocator.h"
#include "core/ResourceHeader.h"
#include "core/SortedArray.h"
#include "core/StreamReader.h"

std::atomic<uint32_t> LOA_DamagedFlag{0};

namespace {

struct Loaded {
    void* object;
    int32_t refCount;
    // What made it, when a request did: a request of the key with another
    // callback asks for another kind of object (a component key naming a
    // world object) and must not be handed this one.
    loa::LoadCallback callback = nullptr;
};

bool OtherKind(const Loaded& l, loa::LoadCallback asked) { return l.callback && asked && l.callback != asked; }

// Process-wide: shared by every service instance and thread. The service
// lock guards the tables; callbacks never run under it.
struct Tables {
    std::recursive_mutex lock;
    // Hashed, so that a key costs the same whatever order the keys come in.
    KeyHashTable<Loaded> loaded;  // key -> Loaded
    // object -> key, one record per loaded key. Every new object is looked
    // up here once it is made, so a miss must cost one cache line, not a
    // bucket and a node.
    KeyHashTable<uint32_t, const void*> objects;
    // Objects whose key a later Register gave to another object, with the
    // references their holders still have: they live until those are released.
    std::unordered_map<const void*, int32_t> displaced;
    bool ready = false;

    std::mutex swapLock;
    SortedArray swap;  // key -> replacement key
    std::atomic<uint32_t> swapCount{0};
};

Tables& T() {
    static Tables tables;
    return tables;
}

bool InitLocked(Tables& t) {
    if (t.ready) return true;
    t.ready = t.loaded.Reset(7) && t.objects.Reset(7);
    t.displaced.clear();
    return t.ready;
}

Loaded* FindLoaded(Tables& t, uint32_t key) {
    if (!t.ready || key == 0) return nullptr;
    auto* slot = t.loaded.Find(key);
    return slot ? &slot->value : nullptr;
}

// False when the table cannot grow.
bool InsertLoaded(Tables& t, uint32_t key, const Loaded& record) { return t.loaded.InsertGrowing(key, record) >= 0; }

// The object's record in the object table, when it is registered.
bool KeyOf(Tables& t, const void* object, uint32_t& key) {
    if (!object) return false;
    const auto* slot = t.objects.Find(object);
    if (!slot) return false;
    key = slot->value;
    return true;
}

// The reference count of a registered or displaced object; null otherwise.
int32_t* RefCountOf(Tables& t, const void* object) {
    uint32_t key = 0;
    if (KeyOf(t, object, key)) {
        Loaded* l = FindLoaded(t, key);
        return l ? &l->refCount : nullptr;
    }
    if (!object || t.displaced.empty()) return nullptr;
    auto it = t.displaced.find(object);
    return it == t.displaced.end() ? nullptr : &it->second;
}

void Diagnostic(const char* format, uint32_t key) { std::fprintf(stderr, format, key); }
void Diagnostic(const char* format, uint32_t key, uint32_t other) { std::fprintf(stderr, format, key, other); }

struct ContextHolder {
    loa::LoadContext* context = nullptr;
    ~ContextHolder() { Free(); }
    void Free() {
        if (!context) return;
        mem::GetAllocator().Free(context->ring);
        mem::GetAllocator().Free(context);
        context = nullptr;
    }
};
thread_local ContextHolder t_context;

// How far ahead of the running request table slots are fetched: one
// request takes microseconds, so the next but one is early enough and its
// slots are still in the cache when it runs.
constexpr uint32_t kLookAhead = 2;

// A full ring doubles, keeping the order of the pending requests.
bool GrowRing(loa::LoadContext& c) {
    const uint64_t slots = uint64_t(c.slots) * 2;
    if (slots > 0x40000000u) return false;
    auto* ring = static_cast<loa::LoadRequest*>(mem::GetAllocator().TryAlloc(size_t(slots) * sizeof(loa::LoadRequest)));
    if (!ring) return false;
    uint32_t n = 0;
    for (uint32_t i = c.read; i != c.write; i = (i + 1) % c.slots) ring[n++] = c.ring[i];
    mem::GetAllocator().Free(c.ring);
    c.ring = ring;
    c.slots = uint32_t(slots);
    c.read = 0;
    c.write = n;
    return true;
}

}  // namespace

bool LOA_Init() {
    Tables& t = T();
    {
        std::lock_guard<std::recursive_mutex> guard(t.lock);
        t.ready = false;
        if (!InitLocked(t)) return false;
    }
    std::lock_guard<std::mutex> guard(t.swapLock);
    t.swapCount = 0;
    return t.swap.Init(sizeof(uint32_t), 100, false);
}

void LOA_Shutdown() {
    LOA_FreeThreadContext();
    Tables& t = T();
    {
        std::lock_guard<std::recursive_mutex> guard(t.lock);
        t.loaded.Free();
        t.objects.Free();
        t.displaced.clear();
        t.ready = false;
    }
    std::lock_guard<std::mutex> guard(t.swapLock);
    t.swap.Free();
    t.swapCount = 0;
}

void LOA_FreeThreadContext() { t_context.Free(); }

loa::LoadContext* LOA_GetThreadContext() {
    if (t_context.context) return t_context.context;
    auto* c = static_cast<loa::LoadContext*>(mem::GetAllocator().TryAlloc(sizeof(loa::LoadContext)));
    if (!c) return nullptr;
    c->ring = static_cast<loa::LoadRequest*>(
        mem::GetAllocator().TryAlloc(size_t(loa::kInitialQueueSlots) * sizeof(loa::LoadRequest)));
    if (!c->ring) {
        mem::GetAllocator().Free(c);
        return nullptr;
    }
    c->slots = loa::kInitialQueueSlots;
    c->read = c->write = 0;
    t_context.context = c;
    return c;
}

uint32_t LOA_CancelRequestsInto(const void* begin, size_t bytes) {
    loa::LoadContext* c = t_context.context;
    if (!c || !begin) return 0;
    const auto first = reinterpret_cast<uintptr_t>(begin);
    uint32_t dropped = 0;
    for (uint32_t i = c->read; i != c->write; i = (i + 1) % c->slots) {
        loa::LoadRequest& r = c->ring[i];
        const auto out = reinterpret_cast<uintptr_t>(r.out);
        if (!r.out || out < first || out - first >= bytes) continue;
        // A call request without a callback is passed over in its turn.
        r = {0, 0, nullptr, nullptr, loa::kCallRequest};
        ++dropped;
    }
    return dropped;
}

uint32_t LOA_MapSwapKey(uint32_t key) {
    Tables& t = T();
    if (t.swapCount.load(std::memory_order_acquire) == 0) return key;
    std::lock_guard<std::mutex> guard(t.swapLock);
    const auto* replacement = static_cast<const uint32_t*>(t.swap.Find(key));
    return replacement ? *replacement : key;
}

uint32_t LOA_LoadedCount() {
    Tables& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    return t.ready ? t.loaded.UsedCount() : 0;
}

void LOA_PrefetchRegistration(const void* object) {
    Tables& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    if (t.ready && object) t.objects.Prefetch(object);
}

void LOA_PrefetchRecords(const void* object, uint32_t key) {
    Tables& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    if (!t.ready) return;
    if (object) t.objects.Prefetch(object);
    if (key) t.loaded.Prefetch(key);
}

namespace loa {

Interface* GetInterface() {
    return static_cast<Interface*>(com::ClassManager::Get().FindService("loa::Interface"));
}

namespace {
ReadHook CurrentReadHook() {
    const Interface* loader = GetInterface();
    return loader ? loader->GetReadHook() : nullptr;
}
}  // namespace

// Every entry read passes here: one service look-up, not two.
HookedRead::HookedRead(uint32_t bytes) : HookedRead(CurrentReadHook(), bytes) {}

HookedRead::HookedRead(ReadHook hook, uint32_t bytes) : hook_(hook), called_(hook && hook(1, bytes) != 0) {}

HookedRead::~HookedRead() {
    if (called_) hook_(0, 0);
}

com::ClassRecord* Implementation::ClassRecord() {
    static com::ClassRecord record{"loa::Implementation", &com::CreateObject<Implementation>,
                                   uint32_t(sizeof(Implementation)), nullptr, "loa::Interface"};
    return &record;
}

void LOA_RegisterClasses(com::ClassManager& manager) {
    manager.RegisterClass(Implementation::ClassRecord());
    manager.RegisterClass(ImplementationPreload::ClassRecord());
}

void Implementation::LoadSwapTable(uint32_t key) {
    Tables& t = T();
    std::lock_guard<std::mutex> guard(t.swapLock);
    if (key == 0) return;
    t.swapCount = 0;
    t.swap.Free();
    t.swap.Init(sizeof(uint32_t), 100, false);

    big::Interface* files = big::GetInterface();
    Stream* stream = nullptr;
    if (!files || !files->OpenEntry(key, &stream, big::kEntryInMemory)) {
        Diagnostic("[Loading]ERR0006: SwapRef file $k%08X can't be found in project\n", key);
        return;
    }
    StreamReader reader(stream, false);
    ResourceHeader header;
    if (header.Read(reader) == 0) {
        Diagnostic("[Loading]ERR0006: SwapRef file $k%08X is damaged\n", key);
        files->ReleaseStream(stream);
        return;
    }
    const uint32_t pairs = header.GetPayloadSize() / 8;
    if (pairs) {
        t.swap.Init(sizeof(uint32_t), pairs, true);
        // Appended, then sorted once (the last pair of a key wins): pairs in
        // any order cost the same.
        t.swap.SetUnsortedMode(true);
        for (uint32_t i = 0; i < pairs; ++i) {
            uint32_t from = 0, to = 0;
            if (!reader.ReadU32(from) || !reader.ReadU32(to)) break;
            t.swap.Insert(from, &to);
        }
        t.swap.SetUnsortedMode(false);
    }
    t.swapCount = t.swap.Count();
    files->ReleaseStream(stream);
}

void Implementation::QueueLoad(uint32_t key, void** out, LoadCallback callback, const char*, uint32_t userData,
                               uint32_t flags) {
    if (!(flags & kCallRequest)) {
        if (key == 0) {
            if (out) *out = nullptr;
            return;
        }
        key = LOA_MapSwapKey(key);
    }
    LoadContext* c = LOA_GetThreadContext();
    if (c && (c->write + 1) % c->slots == c->read && !GrowRing(*c)) c = nullptr;
    if (!c) {
        // Never dropped silently: the caller sees null and the log says why.
        Diagnostic("[Loading] request queue full: $k%08X not queued\n", key);
        if (out && !(flags & kCallRequest)) *out = nullptr;
        return;
    }
    c->ring[c->write] = {key, userData, out, callback, flags};
    c->write = (c->write + 1) % c->slots;
}

void Implementation::ProcessRequests() {
    LoadContext* c = LOA_GetThreadContext();
    if (!c) return;
    Tables& t = T();
    while (c->read != c->write) {
        // The request leaves the ring before its callback runs: callbacks may
        // queue (and so grow the ring) or even process the queue themselves.
        LoadRequest request = c->ring[c->read];
        c->read = (c->read + 1) % c->slots;

        if (request.flags & kCallRequest) {
            if (request.callback) request.callback(&request);
            continue;
        }
        if (request.key == 0) {
            if (request.out) *request.out = nullptr;
            continue;
        }

        // For a big world both key tables are far bigger than the cache: the
        // slots of a request ahead are fetched while this one runs.
        const uint32_t pending = (c->write + c->slots - c->read) % c->slots;
        const uint32_t ahead = pending > kLookAhead ? c->ring[(c->read + kLookAhead) % c->slots].key : 0;
        void* result = nullptr;
        bool found = false;
        bool refused = false;
        {
            std::lock_guard<std::recursive_mutex> guard(t.lock);
            InitLocked(t);
            if (ahead != 0) t.loaded.Prefetch(ahead);
            if (Loaded* l = FindLoaded(t, request.key)) {
                found = true;
                if (OtherKind(*l, request.callback))
                    refused = true;
                else {
                    ++l->refCount;
                    result = l->object;
                }
            }
        }

        const uint32_t requested = request.key;
        bool redirected = false;
        if (!found) {
            big::Interface* files = big::GetInterface();
            if (files && ahead != 0) files->PrefetchEntry(ahead);
            if (files && files->HasExtension(request.key, ".link")) {
                redirected = true;
                request.key = big::BIG_GetLinkTarget(files, requested);
                std::lock_guard<std::recursive_mutex> guard(t.lock);
                // A target loaded earlier is now shared under the link's key.
                if (request.key != 0 && request.key != requested) {
                    if (const Loaded* target = FindLoaded(t, request.key)) {
                        const Loaded moved = *target;
                        Loaded* mine = FindLoaded(t, requested);
                        if (!mine) {
                            if (InsertLoaded(t, requested, moved)) {
                                t.objects.InsertGrowing(moved.object, requested);
                                t.loaded.Remove(request.key);
                            }
                        } else if (mine->object == moved.object) {
                            mine->refCount += moved.refCount;
                            t.loaded.Remove(request.key);
                        }
                        // Otherwise the link key holds an object of its own and
                        // the target keeps its record.
                    }
                }
                if (Loaded* l = FindLoaded(t, requested)) {
                    found = true;
                    if (OtherKind(*l, request.callback))
                        refused = true;
                    else {
                        ++l->refCount;
                        result = l->object;
                    }
                }
            }
        }

        if (!found) {
            // Plain loads and stores, not an exchange: a locked instruction
            // at every request waits for all the stores the load left in flight.
            if (LOA_DamagedFlag.load(std::memory_order_relaxed)) LOA_DamagedFlag.store(0, std::memory_order_relaxed);
            result = request.callback ? request.callback(&request) : nullptr;
            if (LOA_DamagedFlag.load(std::memory_order_relaxed)) {
                LOA_DamagedFlag.store(0, std::memory_order_relaxed);
                Diagnostic("The file (Key $k%08X) is damaged !!\r\n", request.key);
            }
            const uint32_t key = redirected ? requested : request.key;
            uint32_t sharedAs = 0;
            if (result) RegisterObject(key, result, request.callback, &sharedAs);
            if (sharedAs != 0)
                Diagnostic("[Loading] $k%08X: the load gave the object shared as $k%08X\n", key, sharedAs);
        }
        if (refused) Diagnostic("[Loading] $k%08X is loaded as another kind of object: not handed out\n", requested);
        if (request.out) *request.out = result;
    }
    c->read = c->write = 0;
}

void Implementation::Register(uint32_t key, void* object) { RegisterObject(key, object, nullptr, nullptr); }

void Implementation::RegisterObject(uint32_t key, void* object, LoadCallback callback, uint32_t* sharedAs) {
    if (key == 0 || !object) return;
    Tables& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    if (!InitLocked(t)) return;
    // One key per object: moving it would take its holders' references
    // away from the key they were counted under.
    uint32_t oldKey = 0;
    if (KeyOf(t, object, oldKey) && oldKey != key) {
        if (sharedAs) {
            *sharedAs = oldKey;
            if (Loaded* l = FindLoaded(t, oldKey)) ++l->refCount;
            return;
        }
        Diagnostic("[Loading] $k%08X not registered: the object is already shared as $k%08X\n", key, oldKey);
        return;
    }
    if (!t.displaced.empty() && t.displaced.count(object)) {
        Diagnostic("[Loading] $k%08X not registered: the object is still held under a key it lost\n", key);
        return;
    }
    // The object's record first: a table that cannot grow leaves both as they were.
    const int newObject = t.objects.InsertGrowing(object, key);
    if (newObject < 0) {
        Diagnostic("[Loading] out of memory: $k%08X not registered\n", key);
        return;
    }
    if (Loaded* l = FindLoaded(t, key)) {
        if (l->object != object) {
            // The old object keeps its holders' references, away from the key.
            if (l->refCount > 0) t.displaced[l->object] = l->refCount;
            t.objects.Remove(l->object);
        }
        *l = {object, 1, callback};
    } else if (!InsertLoaded(t, key, {object, 1, callback})) {
        if (newObject) t.objects.Remove(object);
        Diagnostic("[Loading] out of memory: $k%08X not registered\n", key);
    }
}

bool Implementation::Release(void* object) {
    Tables& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    uint32_t key = 0;
    if (!KeyOf(t, object, key)) {
        auto it = object ? t.displaced.find(object) : t.displaced.end();
        if (it == t.displaced.end()) return true;
        if (--it->second > 0) return false;
        t.displaced.erase(it);
        return true;
    }
    Loaded* l = FindLoaded(t, key);
    if (!l || l->object != object) {
        t.objects.Remove(object);
        return true;
    }
    if (l->refCount-- != 1) return false;
    t.loaded.Remove(key);
    t.objects.Remove(object);
    return true;
}

void Implementation::AddRef(void* object) {
    Tables& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    if (int32_t* count = RefCountOf(t, object)) ++*count;
}

void Implementation::SetRefCount(void* object, int32_t count) {
    Tables& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    if (int32_t* c = RefCountOf(t, object)) *c = count;
}

uint32_t Implementation::GetKey(const void* object) const {
    Tables& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    uint32_t key = 0;
    return KeyOf(t, object, key) ? key : 0;
}

void* Implementation::Find(uint32_t key) const {
    Tables& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    const Loaded* l = FindLoaded(t, key);
    return l ? l->object : nullptr;
}

int32_t Implementation::GetRefCountByKey(uint32_t key) const {
    Tables& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    const Loaded* l = FindLoaded(t, key);
    return l ? l->refCount : 0;
}

int32_t Implementation::GetRefCount(const void* object) const {
    Tables& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    const int32_t* count = RefCountOf(t, object);
    return count ? *count : 0;
}

int Implementation::FormatKey(char* buffer, uint32_t, uint32_t key) const {
    return buffer ? std::snprintf(buffer, 9, "%08X", key) : 0;
}

}  // namespace loa
