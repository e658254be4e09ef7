#pragma once
// Shared resources: each named thing is loaded once for the process
// through loaders the host creates, may wait for other resources, and
// lives while referenced. Per player, a request set keeps what is still
// loading and the URL stream table hands finished loads to the core.

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/kit/Kit.h"
#include "ui/kit/Text.h"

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

class SharedResource {
public:
    // The registries, in the order of the kit's global state; the last
    // two kinds are not registered.
    enum Kind : uint32_t { ImageMovie = 0, FontKind = 1, Data = 2, GradientKind = 3, Texture = 4, Sound = 5, Request, Group };
    static constexpr uint32_t kRegistries = 6;

    SharedResource(uint32_t kind, const std::string& name, const std::string& source);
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

    const uint32_t kind;
    std::atomic<int32_t> refs{0};
    Mutex lock;
    std::set<SharedResource*> dependencies;  // each with a reference
    bool requestFlag = false, dependencyFailed = false;
    int32_t ownState = 0;  // 0 idle, 1 loading, 2 ready, 3 failed
    HostObject* request = nullptr;
    StringBuffer nameKey, sourceKey;  // the resolved name, and the name as asked for
};

// The resource of (kind, name) with a reference, made when absent. With a
// driver record the asker waits for it: a failed one fails the asker and
// answers null.
SharedResource* GetOrCreateResource(uint32_t kind, DriverRecord* d, const std::string& name, const std::string& source);
// The registered resource of (kind, name) without taking a reference, or
// null (for tests and the key map).
SharedResource* FindResource(uint32_t kind, const std::string& name);

// What a player waits for.
class ResourceRequestSet {
public:
    explicit ResourceRequestSet(Player* p = nullptr) : player(p) {}
    ~ResourceRequestSet();
    // Drives it; a still loading one waits in the group of the asking
    // object, or in the loading set without one.
    void Add(SharedResource* r, const void* asker);
    // Drives the loading set (dropping what no longer loads) and drops the
    // groups that no longer load.
    void Pump();
    bool HasGroup(const void* asker) const { return groups.count(asker) != 0; }
    void Clear();

    Player* player;
    std::vector<SharedResource*> loading;  // with references
    std::map<const void*, SharedResource*> groups;
};

// The core's URL streams of a player, by id.
class UrlStreamTable {
public:
    explicit UrlStreamTable(PlayerContext* c = nullptr) : context(c) {}
    ~UrlStreamTable();
    // Resolves the URL (kind 4), chooses the load mode and opens the
    // resource: a ready one is delivered at once (the delivery's answer),
    // a loading one waits under the id.
    bool Open(class Movie* m, uint16_t id, const char* url);
    SharedResource* Find(uint16_t id) const;
    // Delivers what is ready and ends what failed, in id order.
    void Pump();
    // Ends every stream in the core of the movie that goes, then ticks it once.
    void EndAll(class Movie* m);

    PlayerContext* context;
    std::map<uint16_t, SharedResource*> streams;  // with references

private:
    bool Deliver(Movie* m, uint16_t id, SharedResource* r);
};

// A font of the movie by name (resolved with kind 1), shared by every movie
// through the font registry and held by the movie until it goes: a
// reference to the parsed font, or null while it loads or when it failed.
class Font;
Font* GetMovieFont(Movie* m, const char* name);

// The URL key registry: the resource that owns delivered bytes, by their
// address, with a reference until the core gives them back.
void ReleaseByKey(const void* key);
uint32_t UrlKeysHeld();

// Drops every registry entry (the kit's shut-down): resources still
// referenced stay alive but are no longer shared.
void ClearRegistries();

}  // namespace vesk
