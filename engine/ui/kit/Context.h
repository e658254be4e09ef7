#pragma once
// Inside the kit: a player's context and the movie loaded into it.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/kit/Memory.h"
#include "ui/kit/Player.h"
#include "ui/kit/Pools.h"
#include "ui/kit/Render.h"
#include "ui/kit/Values.h"

namespace vesk {

class Movie {
public:
    explicit Movie(PlayerContext* context);
    ~Movie();
    int32_t Create(uint32_t flags);
    int32_t LoadFromMemory(const uint8_t* bytes, uint32_t length, uint32_t flag);
    int32_t SetDisplaySize(uint32_t width, uint32_t height, uint32_t vertexLimit);
    int32_t Tick(int64_t elapsed, bool flag, uint32_t step);
    int32_t Render();
    int32_t Advance(int64_t elapsed, uint32_t mode, uint32_t step);
    int32_t Stop();
    int32_t Play();
    bool CanUnload();
    int32_t CallFunction(const char16_t* name, uint32_t count, const char16_t* const* args);
    int32_t KeyEvent(int32_t key, int32_t state, uint32_t modifiers);
    int32_t MouseEvent(int32_t x, int32_t y, int32_t kind, int32_t delta, int32_t pointer, int32_t button);

    // The call guard: the pending code of core errors reported meanwhile.
    void Enter() { ++depth; }
    void Leave() {
        if (--depth == 0) pendingKeep = pending, pending = 0;
    }
    int32_t Outcome(int32_t failure) const { return pendingKeep < 0 ? pendingKeep : failure; }
    int32_t Pending() const { return pendingKeep; }

    PlayerContext* context;
    SwfPlayer* core = nullptr;
    uint64_t accumulated = 0;  // microseconds given to ticks
    uint16_t frameWidth = 0, frameHeight = 0;
    int32_t pending = 0, pendingKeep = 0;
    int32_t depth = 0;
    RenderState render;
    // Values and objects the host holds (cleared as the movie goes).
    MovieLink* link;
    KitVector<LiveRef*> live{Owner{uintptr_t(context)}};
    // Shared resources the movie uses (fonts, gradients), one reference each.
    KitVector<SharedResource*> resources{Owner{uintptr_t(context)}};
    void AddLive(LiveRef* r);
    void RemoveLive(LiveRef* r);
    void ReleaseLive();

    // Device vertex buffers go back to the renderer only inside a release
    // scope (render, render-cache flush, the movie's end): one let go
    // outside waits here for the next (or, without memory for the list,
    // goes at once).
    KitVector<DeviceBuffer> deferredBuffers{Owner{uintptr_t(context)}};
    // So do the counted resources the core lets go (its fonts): the last
    // reference takes the font's page textures with it.
    KitVector<CountedRef*> deferredResources{Owner{uintptr_t(context)}};
    // And its gradients: the last reference takes the gradient's texture.
    KitVector<SharedResource*> deferredGradients{Owner{uintptr_t(context)}};
    bool releasing = false;
    void ReleaseDeviceBuffer(void* handle, uint32_t bytes);
    void ReleaseResource(CountedRef* resource);
    void ReleaseGradient(SharedResource* gradient);
};

class ReleaseScope {
public:
    explicit ReleaseScope(Movie& movie);
    ~ReleaseScope() { movie_.releasing = was_; }
    ReleaseScope(const ReleaseScope&) = delete;
    ReleaseScope& operator=(const ReleaseScope&) = delete;

private:
    Movie& movie_;
    bool was_;
};

// Made by the player through Make (a context has no owner value before it
// exists: owner 0); its own memory carries its owner value.
class PlayerContext {
public:
    explicit PlayerContext(Player* owner);
    ~PlayerContext();
    int32_t LoadMovie(const uint8_t* bytes, uint32_t length, uint32_t flag);
    int32_t UnloadMovie();
    bool NeedsReadyMovie(int32_t& code) const;
    // The player's resolver: negative when it refuses the name.
    int32_t ResolveName(int32_t kind, const char* name, std::string& resolved) {
        return player->ResolveName(kind, name, resolved);
    }

    Player* player;
    LockObject* lock = nullptr;
    PlayerLink* link = nullptr;
    // The core's memory for this player, and the stream table's: destroyed
    // after the movie and after every member that keeps blocks in it.
    PoolSet pools{uintptr_t(this)};
    Movie* movie = nullptr;
    ScriptHost* scriptHost = nullptr;
    HostCallbacks* renderer = nullptr;
    Localizer* localizer = nullptr;
    Control control{uintptr_t(this)};
    int16_t originX = 0, originY = 0;
    uint16_t stageWidth = 0, stageHeight = 0;
    bool quadBatching = false, hostVertexBuffers = false;
    uint32_t hostVertexThreshold = 12, vertexLimit = 8192;
    uint32_t budget[2] = {262144, 262144};
    uint32_t inUse[2] = {0, 0};  // device, system bytes
    uint32_t quality = 0;
    bool runFlag = true;
    bool ready = true;
    UrlStreamTable streams{this, &pools};
    KitVector<ClipRecord*> clips{Owner{uintptr_t(this)}};  // the clip handle table
    KitVector<HostClass> hostClasses = DefaultHostClasses(uintptr_t(this));
    KitVector<class Tween*> tweens{Owner{uintptr_t(this)}};  // in order of creation
    bool advancingTweens = false;     // removals wait for the end of the step
};

// Clip records: one per distinct name per player, shared by its handles;
// kit-global memory, as handles may keep one past its player.
class ClipRecord {
public:
    uint32_t hash = 0;
    int32_t hostRefs = 0;
    LockObject* lock = nullptr;
    PlayerLink* link = nullptr;
    KitU16String name;
    // The core clip attached to the name (tweens), counted; without one the
    // name is looked up as a path at each use.
    SwfClip* clip = nullptr;
    int32_t bindings = 0;
};

// The record of (context, name), made when absent; null for a name no
// record has (FindClipRecord).
ClipRecord* FindOrCreateClip(PlayerContext& c, std::u16string_view name);
ClipRecord* FindClipRecord(PlayerContext& c, std::u16string_view name);
// Counted binding: the same clip counts once more, another replaces the
// bound one with a count of 1. The unbinding drops one count (all when
// final) and forgets the clip at 0; a record then without host references
// goes.
void BindClipCounted(ClipRecord* r, SwfClip* clip);
void UnbindClipCounted(PlayerContext& c, ClipRecord* r, bool final);

// Runs f under the context's lock; -13 without a context.
template <typename F>
int32_t Locked(PlayerContext* c, F&& f) {
    if (!c) return NoContext;
    LockObject* lock = c->lock;
    lock->AddRef();
    lock->mutex.Lock();
    // Memory that runs out inside answers -1 here, with the lock let go.
    const int32_t r = RunGuarded([&] { return f(*c); });
    lock->mutex.Unlock();
    lock->Release();
    return r;
}

// The built-in defaults of the host objects.
ScriptHost& DefaultScriptHost();
Localizer& DefaultLocalizer();
HostCallbacks& DefaultRenderer();

// Installs the porting table into the core (at Init).
void InstallPort();

}  // namespace vesk
