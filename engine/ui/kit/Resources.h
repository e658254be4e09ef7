#pragma once
// Shared resources: each named thing is loaded once for the process
// through loaders the host creates, may wait for other resources, and
// lives while referenced. Per player, a request set keeps what is still
// loading and the URL stream table hands finished loads to the core.

#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

#include "ui/kit/Gradient.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Memory.h"
#include "ui/kit/Text.h"
#include "ui/kit/Tree.h"

namespace vesk {

class Player;
class PlayerContext;
class SharedResource;
class Movie;

// Passed to start and continue: the player driving, the resource asking
// (for dependencies) and a progress counter.
struct DriverRecord {
    Player* player = nullptr;
    SharedResource* asker = nullptr;
    uint32_t progress = 0;
};

// While the asynchronous flag is set and the state is 1: failed makes it 3,
// complete 2. Answers the state.
int32_t PollRequest(HostObject* request);

// Kit-global memory (owner 0): resources outlive the players that ask.
class SharedResource : public KitObject {
public:
    // The registries, in the order of the kit's global state; the last
    // two kinds are not registered.
    enum Kind : uint32_t { ImageMovie = 0, FontKind = 1, Data = 2, GradientKind = 3, Texture = 4, Sound = 5, Request, Group };
    static constexpr uint32_t kRegistries = 6;

    SharedResource(uint32_t kind, const char* name, const char* source);
    virtual ~SharedResource();
    SharedResource(const SharedResource&) = delete;
    SharedResource& operator=(const SharedResource&) = delete;

    virtual void Start(DriverRecord& d) { (void)d; }
    virtual void Continue(DriverRecord& d) { (void)d; }
    virtual void CleanUp() {}
    // The loaded bytes (data and image movies), else null.
    virtual const uint8_t* View(uint32_t& size) const {
        size = 0;
        return nullptr;
    }

    void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    // The request's polled state when it has one, else its own.
    int32_t State();
    // One step of the load state machine for the player.
    static void Drive(SharedResource* r, Player* player);
    // Waits for r: the set gains it with a reference of its own, once.
    // False when memory fails (the caller fails).
    bool WaitFor(SharedResource* r);

    const uint32_t kind;
    std::atomic<int32_t> refs{0};
    Mutex lock;
    // Each with a reference; kit-global memory, as resources outlive players.
    TreeSet<SharedResource*> dependencies;
    bool requestFlag = false, dependencyFailed = false;
    int32_t ownState = 0;  // 0 idle, 1 loading, 2 ready, 3 failed
    HostObject* request = nullptr;
    StringBuffer nameKey, sourceKey;  // the resolved name, and the name as asked for
};

// A process-wide table of shared resources by key: a lock and 37 chained
// buckets, new entries at the head of theirs; entries hold no reference.
// Traits give Hash and Equal of a stored key against a probe (a stored key
// or a lighter form of one).
template <typename Key, typename Traits>
class ResourceRegistry {
public:
    static constexpr uint32_t kBuckets = 37;

    // Under the lock: the probe's resource with a reference. One whose count
    // was 0 as the reference was taken is being destroyed: its entry goes
    // and it counts as absent. Absent, make(key) builds the resource and
    // fills in the entry's own copy of the key; it is entered with a
    // reference. Null when make fails.
    template <typename Probe, typename Build>
    SharedResource* FindOrCreate(const Probe& probe, Build&& make) {
        ScopedLock l(lock_);
        Node** at = Slot(probe);
        if (*at) {
            SharedResource* r = (*at)->resource;
            if (r->refs.fetch_add(1, std::memory_order_acq_rel) != 0) return r;
            r->refs.fetch_sub(1, std::memory_order_acq_rel);
            Unlink(at);
        }
        Key key{};
        SharedResource* r = make(key);
        if (!r) return nullptr;
        r->AddRef();
        Node** head = &buckets_[Traits::Hash(key) % kBuckets];
        Node* n = Make<Node>(0, std::move(key), r, *head);
        if (!n) {
            r->Release();
            return nullptr;
        }
        *head = n;
        return r;
    }
    // A resource being destroyed: its entry goes if it is still the one
    // the key maps to.
    template <typename Probe>
    void Remove(const Probe& probe, const SharedResource* r) {
        ScopedLock l(lock_);
        Node** at = Slot(probe);
        if (*at && (*at)->resource == r) Unlink(at);
    }
    // Without taking a reference.
    template <typename Probe>
    SharedResource* Find(const Probe& probe) {
        ScopedLock l(lock_);
        Node* n = *Slot(probe);
        return n ? n->resource : nullptr;
    }
    void Clear() {
        ScopedLock l(lock_);
        for (Node*& head : buckets_)
            while (head) Unlink(&head);
    }

private:
    struct Node {
        // A constructor, not an aggregate: clang 14 builds no aggregate from
        // a parenthesised list, which Make uses.
        Node(Key k, SharedResource* r, Node* n) : key(std::move(k)), resource(r), next(n) {}
        Key key;
        SharedResource* resource;
        Node* next;
    };
    template <typename Probe>
    Node** Slot(const Probe& probe) {
        Node** at = &buckets_[Traits::Hash(probe) % kBuckets];
        while (*at && !Traits::Equal((*at)->key, probe)) at = &(*at)->next;
        return at;
    }
    static void Unlink(Node** at) {
        Node* n = *at;
        *at = n->next;
        Destroy(n);
    }
    Mutex lock_;
    Node* buckets_[kBuckets] = {};
};

// The resource of (kind, name) with a reference, made when absent. With a
// driver record the asker waits for it: a failed one fails the asker and
// answers null.
SharedResource* GetOrCreateResource(uint32_t kind, DriverRecord* d, const char* name, const char* source);
// The registered resource of (kind, name) without taking a reference, or
// null (for tests and the key map).
SharedResource* FindResource(uint32_t kind, const char* name);

// What a player waits for.
class ResourceRequestSet {
public:
    explicit ResourceRequestSet(Player* p = nullptr, uintptr_t owner = 0)
        : player(p), loading(KitAllocator<SharedResource*>(owner)), groups(Owner{owner}) {}
    ~ResourceRequestSet();
    // Drives it; a still loading one waits in the group of the asking
    // object, or in the loading set without one. Never throws.
    void Add(SharedResource* r, const void* asker);
    // Drives the loading set (dropping what no longer loads) and drops the
    // groups that no longer load.
    void Pump();
    bool HasGroup(const void* asker) const { return groups.count(asker) != 0; }
    void Clear();

    Player* player;
    KitVector<SharedResource*> loading;  // with references
    KitMap<const void*, SharedResource*> groups;
};

// The core's URL streams of a player, by id.
class UrlStreamTable {
public:
    // Its nodes come from the pool set (the player's), or kit-global memory.
    explicit UrlStreamTable(PlayerContext* c = nullptr, PoolSet* pools = nullptr) : context(c), streams(pools) {}
    ~UrlStreamTable();
    // Resolves the URL (kind 4), chooses the load mode and opens the
    // resource: a ready one is delivered at once (the delivery's answer),
    // a loading one waits under the id.
    bool Open(class Movie* m, uint16_t id, const char* url);
    SharedResource* Find(uint16_t id);
    // Delivers what is ready and ends what failed, in id order.
    void Pump();
    // Ends every stream in the core of the movie that goes, then ticks it once.
    void EndAll(class Movie* m);

    PlayerContext* context;
    Tree<uint16_t, SharedResource*> streams;  // with references

private:
    bool Deliver(Movie* m, uint16_t id, SharedResource* r);
};

// A font of the movie by name (resolved with kind 1), shared by every movie
// through the font registry and held by the movie until it goes: a
// reference to the parsed font, or null while it loads or when it failed.
class Font;
Font* GetMovieFont(Movie* m, const char* name);

// A gradient of the movie by the core's record, shared by every movie
// through the gradient registry: the entry with a reference, or null when
// it failed (the asking resource, if any, then fails too). The movie holds
// it until it goes; an asking resource waits for it.
SharedResource* GetMovieGradient(Movie* m, const SwfGradient& record, SharedResource* asker);
// The host's gradient of an entry from GetMovieGradient (null while none).
HostGradient* GradientOf(SharedResource* entry);
// The registered gradient entry of a descriptor without taking a
// reference, or null (for tests).
SharedResource* FindGradient(const GradientDescriptor& d);

// The URL key registry: the resource that owns delivered bytes, by their
// address, with a reference until the core gives them back.
void ReleaseByKey(const void* key);
uint32_t UrlKeysHeld();

// Drops every registry entry (the kit's shut-down): resources still
// referenced stay alive but are no longer shared.
void ClearRegistries();

}  // namespace vesk
