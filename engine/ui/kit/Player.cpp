/*
 * Carries the host's calls on a player through to the core. Most player calls go through Locked on
 * the context, test their preconditions there and hand over to the movie, which brackets core work
 * with Enter and Leave and folds the core's answer and its own pending code into one result. Clip
 * handles take a path of their own: they share counted records kept in the context's table, and
 * OnClip finds the clip again under the player's lock. Stage size, renderer and memory budgets
 * must be set before a movie is loaded, while quality and the run flag may change at any time.
 * Device buffers, resources and gradients given up outside a release scope wait in the movie's
 * lists until the next scope opens.
 */
#include "ui/kit/Player.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "swfcore/SwfCore.h"
#include "ui/kit/CoreInterface.h"
#include "ui/kit/Context.h"
#include "ui/kit/Tween.h"

namespace vesk {
namespace {

// A negative pending code outranks the state: state 6 with pending -5 gives -5. State 0 passes the
// pending code on, so a caller may see a positive result, and testing for equality with Ok is not
// the same as testing for success.
int32_t StateResult(int32_t state, int32_t pending) {
    if (pending < 0) return pending;
    switch (state) {
        case 0: return pending;
        case 6: return Busy;
        case 7: return State7;
        case 8: return State8;
        // States without a case of their own, such as 1 to 5, count as failures.
        default: return Failed;
    }
}

// A zero-terminated 16-bit copy of a text for the core; a null source gives just the terminator.
// Building it allocates and so may throw std::bad_alloc, which is why it is made inside the
// functions OnClip runs guarded. The pointer from data() ends with the object.
struct U16Text {
    KitVector<uint16_t> units;
    explicit U16Text(const char16_t* s) {
        for (; s && *s; ++s) units.push_back(uint16_t(*s));
        units.push_back(0);
    }
    explicit U16Text(const char* s) {
        // Each byte is widened unsigned, with no decoding: 0xE9 becomes 0x00E9 and not 0xFFE9.
        // That is enough for the plain ASCII blend mode names.
        for (; s && *s; ++s) units.push_back(uint8_t(*s));
        units.push_back(0);
    }
    const uint16_t* data() const { return units.data(); }
};

}  // namespace

// ---- the core's functions ----

namespace {
// Filled by position, so the order must follow the members of CoreInterface. Two entries of the
// same signature could be swapped here and still compile.
const CoreInterface kRealCore{
    &SwfCore_Create,           &SwfCore_Destroy,         &SwfCore_Load,          &SwfCore_FrameSize,
    &SwfCore_HeaderRect,       &SwfCore_SetDisplaySize,  &SwfCore_SetQuality,    &SwfCore_SetRunFlag,
    &SwfCore_Tick,             &SwfCore_Render,          &SwfCore_Play,          &SwfCore_Stop,
    &SwfCore_InsideCall,       &SwfCore_Key,             &SwfCore_Mouse,         &SwfCore_CallFunction,
    &SwfCore_BackgroundColor,  &SwfCore_FindClip,        &SwfCore_GetVariableText, &SwfCore_GetVariableNumber,
    &SwfCore_SetVariableText,  &SwfCore_SetVariableNumber, &SwfCore_SetVariableBool, &SwfCore_IsHtmlField,
    &SwfCore_SetTextField,     &SwfCore_SetClipProperty, &SwfCore_GotoFrame,     &SwfCore_GotoLabel,
    &SwfCore_UrlData,          &SwfCore_UrlEnd,          &SwfCore_BuildImageMovie, &SwfCore_RenderGradient,
    &SwfCore_SetClipPropertyText,
};
std::atomic<const CoreInterface*> g_core{&kRealCore};
}  // namespace

const CoreInterface& RealCore() { return kRealCore; }
// The acquire load pairs with the release store in SetCoreInterface, so a thread that sees a new
// table also sees what was written into it before the switch.
const CoreInterface& Core() { return *g_core.load(std::memory_order_acquire); }
// Null brings the real core back. Only the pointer is kept, so the table must outlive its use.
// Core() is read anew for each call, so a switch while a movie lives would hand its core handle to
// the functions of another table.
void SetCoreInterface(const CoreInterface* core) { g_core.store(core ? core : &kRealCore, std::memory_order_release); }

// ---- Movie ----

Movie::Movie(PlayerContext* c) : context(c), render(c), link(new MovieLink) {
    // The link is counted apart from the movie, so others may hold it longer; the destructor
    // clears the pointer in it, and that is how they learn the movie is gone.
    link->movie = this;
    render.movie = this;
}

Movie::~Movie() {
    // The movie's tweens go first: the core's end drops the clips they drive.
    DestroyTweens(*context);
    ReleaseLive();
    // Cleared before the core is destroyed, so whoever looks through the link during the teardown
    // already finds no movie.
    link->movie = nullptr;
    {
        // Opening the scope empties the waiting lists and makes later releases immediate. Without
        // it, what the core gives up while it is destroyed would be queued in lists that die with
        // the movie. The streams end while the core still exists.
        ReleaseScope scope(*this);
        if (core) context->streams.EndAll(this);
        if (core) Core().destroy(core);
        // Render-side too: a gradient's last reference takes its texture.
        for (SharedResource* r : resources) r->Release();
        resources.clear();
    }
    render.movie = nullptr;
    // Drops the movie's own reference only; the link stays for other holders.
    link->Release();
}

void Movie::ReleaseDeviceBuffer(void* handle, uint32_t bytes) {
    if (!handle) return;
    // Outside a release scope the handle and its size wait in deferredBuffers until the next
    // ReleaseScope replays them.
    if (!releasing) {
        try {
            deferredBuffers.push_back({handle, bytes});
            return;
        } catch (const std::bad_alloc&) {
            // No room to wait: it goes at once.
        }
    }
    GiveBackDeviceBuffer(*context, handle, bytes);
}

namespace {
// At once inside a release scope, else at the next one.
template <typename T>
void ReleaseOrDefer(bool releasing, KitVector<T*>& deferred, T* item) noexcept {
    if (!item) return;
    // Deferring keeps the reference: the list holds it until Replay releases it. The function is
    // noexcept, so a failed push_back has to end here, and the item is then released at once
    // rather than leaked.
    if (!releasing) {
        try {
            deferred.push_back(item);
            return;
        } catch (const std::bad_alloc&) {
            // No room to wait: it goes at once.
        }
    }
    item->Release();
}
}  // namespace

void Movie::ReleaseResource(CountedRef* resource) { ReleaseOrDefer(releasing, deferredResources, resource); }
void Movie::ReleaseGradient(SharedResource* gradient) { ReleaseOrDefer(releasing, deferredGradients, gradient); }

namespace {
// Taken out first: a release made meanwhile is at once.
template <typename T, typename F>
void Replay(KitVector<T>& list, F&& release) {
    // Swapping also swaps the allocators, as KitAllocator propagates on swap. Starting from the
    // list's own allocator leaves the list with the same owner value afterwards; a default one
    // would leave it with owner 0.
    KitVector<T> waiting(list.get_allocator());
    // The list is empty before the first release runs, so a callback that reaches it cannot
    // invalidate the loop's iterators.
    waiting.swap(list);
    for (T& item : waiting) release(item);
}
}  // namespace

// The flag found on entry is kept in was_, as a scope may open while another is active. The flag
// is raised before the replays, so a release set off by one of them does not go back into a list.
ReleaseScope::ReleaseScope(Movie& movie) : movie_(movie), was_(movie.releasing) {
    movie.releasing = true;
    Replay(movie.deferredBuffers, [&](const DeviceBuffer& b) { GiveBackDeviceBuffer(*movie.context, b.handle, b.bytes); });
    Replay(movie.deferredResources, [](CountedRef* r) { r->Release(); });
    Replay(movie.deferredGradients, [](SharedResource* r) { r->Release(); });
}

int32_t Movie::Create(uint32_t flags) {
    core = Core().create(context, this, flags);
    // A negative code left in pendingKeep during creation is preferred, as it says more than a
    // plain Failed.
    if (!core) return pendingKeep < 0 ? pendingKeep : Failed;
    return Ok;
}

// Needs a core, so Create comes first. The frame size is read only after a successful load, and
// SetDisplaySize and the mouse test fall back on it.
int32_t Movie::LoadFromMemory(const uint8_t* bytes, uint32_t length, uint32_t flag) {
    if (!bytes) return BadArgument;
    Enter();
    const int ok = Core().load(core, "", bytes, length, flag);
    Leave();
    if (!ok) return Failed;
    Core().frameSize(core, &frameWidth, &frameHeight);
    return Ok;
}

int32_t Movie::SetDisplaySize(uint32_t width, uint32_t height, uint32_t vertexLimit) {
    // Only 0 by 0 selects the movie's own frame size; 800 by 0 goes on as it is. The limits after
    // it work on each side alone: for a 550 by 400 movie, 4000 by 600 becomes 550 by 600.
    if (width == 0 && height == 0) {
        width = frameWidth;
        height = frameHeight;
    }
    if (width > 2880) width = frameWidth;
    if (height > 2880) height = frameHeight;
    return Core().setDisplaySize(core, width, height, vertexLimit) == 1 ? Ok : Failed;
}

// Runs one core tick. Negative elapsed time adds nothing to accumulated. Callers also use it with
// zero time, after input, a stop or a variable write, to let the movie react without waiting for
// the next Advance.
int32_t Movie::Tick(int64_t elapsed, bool flag, uint32_t step) {
    // The precision switch around the core's tick is a no-op on x86-64.
    accumulated += uint64_t(elapsed > 0 ? elapsed : 0);
    Enter();
    const int32_t state = Core().tick(core, flag, int32_t(step));
    Leave();
    if (pendingKeep < 0) {
        // With ready cleared, NeedsReadyMovie answers NotReady, and OnClip treats its handles as
        // unattached, for as long as the flag stays false.
        if (pendingKeep == CoreNotReady) context->ready = false;
        return pendingKeep;
    }
    // A running core answers the pending code: 3 after its error 254.
    return StateResult(state, pendingKeep);
}

int32_t Movie::Render() {
    // Opened before the core draws: releases that waited since the last scope are carried out
    // first, and those made while drawing are immediate.
    ReleaseScope scope(*this);
    Enter();
    const int32_t state = Core().render(core, 0);
    Leave();
    return StateResult(state, pendingKeep);
}

int32_t Movie::Advance(int64_t elapsed, uint32_t mode, uint32_t step) {
    // Requests and streams are pumped before the tick, so what they deliver is there for this tick
    // and not the next.
    context->control.requests.Pump();
    context->streams.Pump();
    // Mode 2 sets the flag and mode 1 uses the step. Mode 1 with step 5 ticks with (false, 5),
    // mode 1 with step 0 with (false, 1), mode 2 with step 5 with (true, 1) and mode 0 with
    // (false, 1).
    return Tick(elapsed, mode == 2, mode == 1 && step != 0 ? step : 1);
}

int32_t Movie::Stop() {
    Core().stop(core);
    // Unlike Play, a stop is followed at once by a tick without time, and the result is that
    // tick's.
    return Tick(0, false, 1);
}

int32_t Movie::Play() {
    Core().play(core);
    return Ok;
}

// While a core call is still on the stack, destroying the core would take it away under that call,
// so PlayerContext::UnloadMovie refuses when this is false.
bool Movie::CanUnload() { return !Core().insideCall(core); }

int32_t Movie::CallFunction(const char16_t* name, uint32_t count, const char16_t* const* args) {
    if (!name || uint16_t(count + 1) > 64 || count + 1 > 64) return BadArgument;
    KitVector<SwfText> texts{Owner{uintptr_t(context)}};
    texts.reserve(count + 1);
    // The name goes first in the same array as the arguments, so two arguments make three texts.
    // The entries point at the caller's strings, which must stay valid until the core call
    // returns; the lengths leave out the terminator.
    texts.push_back({reinterpret_cast<const uint16_t*>(name), 2, int32_t(std::char_traits<char16_t>::length(name))});
    for (uint32_t i = 0; i < count; ++i) {
        // A missing array or a null entry becomes an empty text, so the arguments after it keep
        // their positions.
        const char16_t* a = args && args[i] ? args[i] : u"";
        texts.push_back({reinterpret_cast<const uint16_t*>(a), 2, int32_t(std::char_traits<char16_t>::length(a))});
    }
    Enter();
    const int ran = Core().callFunction(core, int32_t(texts.size()), texts.data());
    Leave();
    // The pending code is looked at before the core's answer, so an error raised inside the called
    // function is not hidden by Ok.
    if (pendingKeep < 0) return pendingKeep;
    return ran ? Ok : NotRun;
}

int32_t Movie::KeyEvent(int32_t key, int32_t state, uint32_t modifiers) {
    // The key is cut to 16 bits and the modifiers to 8, so modifiers of 0x101 arrive as 1.
    // Player::KeyEvent has already held the key to 1 to 255.
    const SwfKeyRecord record{0, uint16_t(key), uint8_t(modifiers), 0};
    Enter();
    // State 1 is sent as 16, state 0 as 17 and other states as 0.
    const int taken = Core().key(core, &record, state == 1 ? 16 : state == 0 ? 17 : 0);
    Leave();
    if (pendingKeep < 0) return pendingKeep;
    return taken == 1 ? Tick(0, false, 1) : Failed;
}

int32_t Movie::MouseEvent(int32_t x, int32_t y, int32_t kind, int32_t delta, int32_t pointer, int32_t button) {
    uint16_t w = context->stageWidth, h = context->stageHeight;
    // A stage size of 0 by 0 stands for the frame size, as in SetDisplaySize, so the position is
    // tested against the size in use.
    if (w == 0 && h == 0) {
        w = frameWidth;
        h = frameHeight;
    }
    if (!(uint16_t(x) < w && uint16_t(y) < h)) return OutsideStage;
    // Tested after the position: a bad pointer number outside the stage answers OutsideStage, not
    // BadArgument.
    if (pointer < 0 || pointer >= 4 || button < 0 || button >= 3) return BadArgument;
    static constexpr int32_t kinds[4] = {34, 33, 32, 35};
    // Kinds 0 to 3 become 34, 33, 32 and 35, and others become 0: kind 2 is sent as 32.
    const int32_t coreKind = kind >= 0 && kind < 4 ? kinds[kind] : 0;
    Enter();
    const int taken = Core().mouse(core, pointer, button, x, y, coreKind, delta);
    Leave();
    if (pendingKeep < 0) return pendingKeep;
    return taken == 1 ? Tick(0, false, 1) : Failed;
}

// ---- context ----

PlayerContext::PlayerContext(Player* owner) : player(owner) {
    // A player whose pool tables could not be made has no context (the
    // set alone would serve from the general hook).
    if (PoolsEnabled() && pools.pools.empty()) throw std::bad_alloc();
    // Made last, as nothing else can fail after them.
    lock = new (std::nothrow) LockObject;
    link = new (std::nothrow) PlayerLink;
    if (!lock || !link) {
        // An object whose constructor throws never has its destructor run, so whichever of the two
        // was made is given back here.
        if (lock) lock->Release();
        if (link) link->Release();
        throw std::bad_alloc();
    }
    link->context = this;
    control.context = this;
    control.requests.player = owner;
    // The setters also turn null into these defaults, so the three pointers are never null and are
    // called without a test.
    scriptHost = &DefaultScriptHost();
    renderer = &DefaultRenderer();
    localizer = &DefaultLocalizer();
}

PlayerContext::~PlayerContext() {
    UnloadMovie();
    // Tweens added while no movie was loaded have no movie to take them.
    DestroyTweens(*this);
    // Records that handles still hold stay with them (their link now names
    // no context); the others go.
    for (ClipRecord* r : clips) {
        // A record with hostRefs above 0 is left to its handles; ClipHandle::Release destroys it
        // when the last one lets go.
        if (!r || r->hostRefs > 0) continue;
        r->link->Release();
        r->lock->Release();
        Destroy(r);
    }
    // From here OnClip finds no context through the link and answers NotAttached to handles that
    // outlived the player.
    link->context = nullptr;
    link->Release();
    lock->Release();
}

// Writes code only when it answers false. Callers leave their variable unset, so they may read it
// only in that case. A missing movie is reported ahead of one that is not ready.
bool PlayerContext::NeedsReadyMovie(int32_t& code) const {
    if (!movie) {
        code = NoMovie;
        return false;
    }
    if (!ready) {
        code = NotReady;
        return false;
    }
    return true;
}

// Answers Ok when no movie is loaded, as Destroy ignores null, and Failed while the core is inside
// a call, for example when a callback from the core asks for the unload.
int32_t PlayerContext::UnloadMovie() {
    if (movie && !movie->CanUnload()) return Failed;
    Destroy(movie);
    // Cleared only after the destructor has run, so code it reaches through the context still
    // finds the movie.
    movie = nullptr;
    return Ok;
}

int32_t PlayerContext::LoadMovie(const uint8_t* bytes, uint32_t length, uint32_t flag) {
    // The old movie goes first, so a load that fails later leaves the player without any movie.
    if (const int32_t r = UnloadMovie(); r < 0) return r;
    // The same test as in SetQuality, needed again because the renderer may have been exchanged
    // after the quality was stored. Quality 0 asks for neither feature.
    if (quality != 0 && !renderer->SupportsFeature(2) && !renderer->SupportsFeature(3)) return Failed;
    uint16_t w = 0, h = 0;
    const int32_t sizeResult = ReadMovieHeaderSize(bytes, length, w, h);
    // Only a null pointer ends the load here. An unreadable header goes on with 0 by 0, and the
    // core's own load decides.
    if (sizeResult == BadArgument) return BadArgument;
    // Width in the low 16 bits, height in the high ones: 550 by 400 gives 0x01900226.
    player->FrameSizeAboutToLoad(uint32_t(w) | uint32_t(h) << 16);
    Movie* m = Make<Movie>(pools.owner, this);
    if (!m) return Failed;
    int32_t r = m->Create(0x511);
    if (r >= 0) r = m->LoadFromMemory(bytes, length, flag);
    if (r >= 0) {
        // Quality, run flag and stage size may have been set while no movie was loaded; the stored
        // values reach the new core here, after its load.
        Core().setQuality(m->core, int32_t(quality));
        Core().setRunFlag(m->core, runFlag);
        r = m->SetDisplaySize(stageWidth, stageHeight, vertexLimit);
    }
    if (r < 0) {
        Destroy(m);
        return r;
    }
    // Set before the first ticks, so code they reach through the context finds the movie. Until
    // now a failure destroys m directly; from here it must go through UnloadMovie, which also
    // clears the pointer.
    movie = m;
    r = m->Tick(0, false, 1);
    if (r >= 0) r = m->Tick(0, false, 1);
    if (r < 0) {
        UnloadMovie();
        return r;
    }
    // A result of 6 from the second tick still counts as loaded; other results that are not
    // negative are passed on.
    return r == 6 ? 0 : r;
}

// ---- Player ----

Player::Player() {
    // The context stays null before initialisation or when memory runs out, as Make answers null
    // in both the refused and the thrown case. The player object itself still exists.
    if (IsInitialised()) context = Make<PlayerContext>(0, this);
}

Player::~Player() {
    if (!context) return;
    LockObject* lock = context->lock;
    // The extra reference keeps the mutex alive through Destroy, which drops the context's own.
    // Without it the unlock below could touch a freed lock.
    lock->AddRef();
    lock->mutex.Lock();
    Destroy(context);
    context = nullptr;
    lock->mutex.Unlock();
    lock->Release();
}

// Without a context the answer is one shared Control that belongs to no player, so the reference
// is valid either way.
Control& Player::GetControl() {
    static Control none;
    return context ? context->control : none;
}

int32_t Player::GetBackgroundColor(uint8_t out[4]) {
    return Locked(context, [&](PlayerContext& c) {
        int32_t code;
        if (!c.NeedsReadyMovie(code)) return code;
        // Read into a local first, so a failing call leaves the caller's bytes as they were.
        uint8_t rgb[3];
        if (!Core().backgroundColor(c.movie->core, rgb)) return int32_t(Failed);
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
        out[3] = 255;
        return int32_t(Ok);
    });
}

int32_t Player::SetSize(uint16_t width, uint16_t height) {
    return Locked(context, [&](PlayerContext& c) {
        // Refused once a movie is loaded, as LoadMovie hands the stage size to the core only once.
        if (c.movie) return int32_t(MovieLoaded);
        c.stageWidth = width;
        c.stageHeight = height;
        return int32_t(Ok);
    });
}

int32_t Player::GetStageSize(uint16_t& width, uint16_t& height) {
    return Locked(context, [&](PlayerContext& c) {
        width = c.stageWidth;
        height = c.stageHeight;
        // The frame size stands in for an unset stage size only while a movie is loaded; before
        // that the answer is 0 by 0.
        if (width == 0 && height == 0 && c.movie) {
            width = c.movie->frameWidth;
            height = c.movie->frameHeight;
        }
        return int32_t(Ok);
    });
}

int32_t Player::GetDisplayOrigin(int16_t& x, int16_t& y) {
    return Locked(context, [&](PlayerContext& c) {
        x = c.originX;
        y = c.originY;
        return int32_t(Ok);
    });
}

int32_t Player::SetQuadBatching(bool on) {
    return Locked(context, [&](PlayerContext& c) {
        c.quadBatching = on;
        return int32_t(Ok);
    });
}

int32_t Player::SetHostVertexBuffers(bool on) {
    return Locked(context, [&](PlayerContext& c) {
        c.hostVertexBuffers = on;
        return int32_t(Ok);
    });
}

bool Player::GetHostVertexBuffers() {
    bool on = false;
    Locked(context, [&](PlayerContext& c) {
        on = c.hostVertexBuffers;
        return int32_t(Ok);
    });
    return on;
}

int32_t Player::SetHostVertexThreshold(uint32_t count) {
    return Locked(context, [&](PlayerContext& c) {
        c.hostVertexThreshold = count;
        return int32_t(Ok);
    });
}

uint32_t Player::GetHostVertexThreshold() { return context ? context->hostVertexThreshold : 0; }

int32_t Player::SetMemoryBudget(uint32_t index, uint32_t bytes) {
    return Locked(context, [&](PlayerContext& c) {
        if (c.movie) return int32_t(MovieLoaded);
        if (index > 1) return int32_t(Failed);
        c.budget[index] = bytes;
        return int32_t(Ok);
    });
}

int32_t Player::FlushRenderCache(uint32_t) {
    return Locked(context, [&](PlayerContext& c) {
        int32_t code;
        if (!c.NeedsReadyMovie(code)) return code;
        // The core keeps no render cache of its own: the flush is the scope.
        ReleaseScope scope(*c.movie);
        return int32_t(Ok);
    });
}

int32_t Player::SetQuality(uint32_t quality) {
    return Locked(context, [&](PlayerContext& c) {
        if (quality >= 8) return int32_t(BadArgument);
        if (quality != 0 && !c.renderer->SupportsFeature(2) && !c.renderer->SupportsFeature(3))
            return int32_t(NotSupported);
        // Stored only after both tests, so a refused call keeps the old quality. Without a movie
        // the value waits for LoadMovie.
        c.quality = quality;
        if (c.movie) Core().setQuality(c.movie->core, int32_t(quality));
        return int32_t(Ok);
    });
}

int32_t Player::LoadMovie(const uint8_t* bytes, uint32_t length, uint32_t flag) {
    return Locked(context, [&](PlayerContext& c) { return c.LoadMovie(bytes, length, flag); });
}

int32_t Player::Render() {
    return Locked(context, [&](PlayerContext& c) {
        int32_t code;
        if (!c.NeedsReadyMovie(code)) return code;
        return c.movie->Render();
    });
}

int32_t Player::SetScriptHost(ScriptHost* host) {
    return Locked(context, [&](PlayerContext& c) {
        c.scriptHost = host ? host : &DefaultScriptHost();
        return int32_t(Ok);
    });
}

int32_t Player::SetLocalizer(Localizer* localizer) {
    return Locked(context, [&](PlayerContext& c) {
        c.localizer = localizer ? localizer : &DefaultLocalizer();
        return int32_t(Ok);
    });
}

int32_t Player::SetRenderer(HostCallbacks* renderer) {
    return Locked(context, [&](PlayerContext& c) {
        // Refused while a movie is loaded, since LoadMovie checked the quality against the
        // renderer in place at that time.
        if (c.movie) return int32_t(Failed);
        c.renderer = renderer ? renderer : &DefaultRenderer();
        return int32_t(Ok);
    });
}

int32_t Player::Advance(int64_t microseconds, uint32_t mode, uint32_t step) {
    return Locked(context, [&](PlayerContext& c) {
        int32_t code;
        if (!c.NeedsReadyMovie(code)) return code;
        // The movie ticks before the tweens move. If the tick fails the tweens stay where they
        // are; if the tweens fail their code replaces the tick's. Otherwise the tick's result is
        // returned, which may be positive.
        const int32_t r = c.movie->Advance(microseconds, mode, step);
        if (r < 0) return r;
        const int32_t tweens = AdvanceTweens(c, microseconds > 0 ? uint64_t(microseconds) : 0);
        return tweens < 0 ? tweens : r;
    });
}

int32_t Player::UnloadMovie() {
    return Locked(context, [&](PlayerContext& c) { return c.UnloadMovie(); });
}

HostCallbacks* Player::GetRenderer() { return context ? context->renderer : nullptr; }
ScriptHost* Player::GetScriptHost() { return context ? context->scriptHost : nullptr; }
Localizer* Player::GetLocalizer() { return context ? context->localizer : nullptr; }
bool Player::HasMovie() { return context && context->movie; }

int32_t Player::CallFunction(const char16_t* name, uint32_t count, const char16_t* const* args) {
    return Locked(context, [&](PlayerContext& c) {
        int32_t code;
        if (!c.NeedsReadyMovie(code)) return code;
        return c.movie->CallFunction(name, count, args);
    });
}

int32_t Player::KeyEvent(int32_t key, int32_t state, uint32_t modifiers) {
    return Locked(context, [&](PlayerContext& c) {
        int32_t code;
        if (!c.NeedsReadyMovie(code)) return code;
        if (key < 1 || key > 255) return int32_t(BadArgument);
        return c.movie->KeyEvent(key, state, modifiers);
    });
}

int32_t Player::MouseEvent(int32_t x, int32_t y, int32_t kind, int32_t delta, int32_t pointer, int32_t button) {
    return Locked(context, [&](PlayerContext& c) {
        int32_t code;
        if (!c.NeedsReadyMovie(code)) return code;
        return c.movie->MouseEvent(x, y, kind, delta, pointer, button);
    });
}

// ---- Control ----

int32_t Control::Play() {
    // Without a movie this answers Failed, not NoMovie, and it does not ask whether the movie is
    // ready.
    return Locked(context, [&](PlayerContext& c) { return c.movie ? c.movie->Play() : int32_t(Failed); });
}
int32_t Control::Stop() {
    return Locked(context, [&](PlayerContext& c) { return c.movie ? c.movie->Stop() : int32_t(Failed); });
}
int32_t Control::SetRunFlags(bool run) {
    return Locked(context, [&](PlayerContext& c) {
        // Stored in every case, so without a ready movie the call still answers Ok, and LoadMovie
        // applies the flag to the next one.
        c.runFlag = run;
        if (c.movie && c.ready) return Core().setRunFlag(c.movie->core, run) ? int32_t(Ok) : int32_t(Failed);
        return int32_t(Ok);
    });
}

// ---- clip handles ----

namespace {

// Taken over the raw UTF-16 bytes, so a name of four units hashes eight bytes. It only narrows the
// search; the names themselves decide.
uint32_t NameHash(std::u16string_view name) { return Crc32(name.data(), name.size() * sizeof(char16_t)); }

// The context is null once the player is gone, and then there is no table to clean. The record's
// lock reference is dropped here, so a caller holding that mutex needs another reference that
// outlasts its unlock.
void DestroyRecord(PlayerContext* c, ClipRecord* r) {
    if (c)
        for (ClipRecord*& slot : c->clips)
            if (slot == r) slot = nullptr;  // the free marker is the empty slot
    r->link->Release();
    r->lock->Release();
    Destroy(r);
}

// Runs f with the movie's core clip of the record under the player's lock;
// -27 when the handle is unattached, its player gone or no clip has the name.
template <typename F>
int32_t OnClip(ClipRecord* r, F&& f) {
    if (!r) return NotAttached;
    LockObject* lock = r->lock;
    // Held so that the mutex lives until the unlock, even if the record is destroyed while f runs.
    lock->AddRef();
    lock->mutex.Lock();
    int32_t result = NotAttached;
    // Read only under the lock, because the player's destructor clears it while holding the same
    // lock.
    PlayerContext* c = r->link->context;
    if (c && c->movie && c->ready) {
        SwfClip* clip = r->clip;
        result = RunGuarded([&] {
            // A record bound by the core has its clip at hand. Otherwise the name is looked up on
            // each call and the result is not stored, so the handle follows whichever clip has the
            // name at that time.
            if (!clip) {
                const KitVector<uint16_t> path(r->name.begin(), r->name.end(), KitAllocator<uint16_t>(c->pools.owner));
                clip = Core().findClip(c->movie->core, path.data(), int32_t(path.size()));
            }
            return clip ? f(*c, clip) : int32_t(NotAttached);
        });
    }
    lock->mutex.Unlock();
    lock->Release();
    return result;
}

}  // namespace

ClipRecord* FindClipRecord(PlayerContext& c, std::u16string_view name) {
    const uint32_t h = NameHash(name);
    for (ClipRecord* r : c.clips)
        if (r && r->hash == h && r->name == name) return r;
    return nullptr;
}

void BindClipCounted(ClipRecord* r, SwfClip* clip) {
    if (!r || !clip) return;
    // Binding the same clip again only counts up. A different clip replaces the old one and
    // restarts the count: three bindings to one clip and then one to another leave 1.
    if (r->clip == clip) {
        ++r->bindings;
        return;
    }
    r->clip = clip;
    r->bindings = 1;
}

void UnbindClipCounted(PlayerContext& c, ClipRecord* r, bool final) {
    if (!r || !r->clip) return;
    // With two bindings, one call leaves 1 and the clip stays; final drops the clip whatever the
    // count.
    if (final || --r->bindings <= 0) {
        r->clip = nullptr;
        r->bindings = 0;
    }
    // The record may be gone after this, so the caller must not use r again unless a handle still
    // holds it.
    if (!r->clip && r->hostRefs <= 0) DestroyRecord(&c, r);
}

// The record of (context, name): the table is scanned in order; a record
// found after a free slot moves into that slot. Names are compared too, so
// two names of one CRC-32 get records of their own.
ClipRecord* FindOrCreateClip(PlayerContext& c, std::u16string_view name) {
    const uint32_t h = NameHash(name);
    size_t firstFree = c.clips.size();
    for (size_t i = 0; i < c.clips.size(); ++i) {
        ClipRecord* r = c.clips[i];
        if (!r) {
            if (firstFree == c.clips.size()) firstFree = i;
            continue;
        }
        if (r->hash == h && r->name == name) {
            // firstFree starts at the table size, so this holds only when an empty slot was
            // passed: in A, empty, B, a search for B leaves A, B, empty.
            if (firstFree < i) {
                c.clips[firstFree] = r;
                c.clips[i] = nullptr;
            }
            return r;
        }
    }
    // The slot first: nothing is made that the table could not hold.
    if (firstFree == c.clips.size()) c.clips.reserve(c.clips.size() + 1);
    // Made with owner 0, because handles may keep the record beyond its player. It is made after
    // the reserve, so the push_back below cannot fail for memory.
    ClipRecord* r = Make<ClipRecord>(0);
    if (!r) throw std::bad_alloc();
    try {
        r->name = name;
    } catch (const std::bad_alloc&) {
        // The record holds no lock or link reference yet, so destroying it is enough.
        Destroy(r);
        throw;
    }
    r->hash = h;
    r->lock = c.lock;
    r->lock->AddRef();
    r->link = c.link;
    r->link->AddRef();
    if (firstFree < c.clips.size())
        c.clips[firstFree] = r;
    else
        c.clips.push_back(r);
    return r;
}


void ClipHandle::Attach(Player* player, const char16_t* name) {
    if (!player || !player->context || !name || !*name) return;
    // Invalid arguments return above and leave the present attachment alone. The old record is
    // released before the new player's lock is taken, as Release locks the old record's player,
    // which may be another one.
    Release();
    PlayerContext& c = *player->context;
    ScopedLock l(c.lock->mutex);
    try {
        record = FindOrCreateClip(c, name);
        // Handles attached to the same name share one record, and this counts them.
        ++record->hostRefs;
    } catch (const std::bad_alloc&) {
        record = nullptr;  // unattached: its calls answer -27
    }
}

void ClipHandle::Release() {
    if (!record) return;
    ClipRecord* r = record;
    record = nullptr;
    LockObject* lock = r->lock;
    // DestroyRecord may drop the last other reference to the lock, so one is held until after the
    // unlock.
    lock->AddRef();
    lock->mutex.Lock();
    // A record the core still has a clip attached to stays for it.
    if (--r->hostRefs <= 0 && !(r->clip && r->link->context)) DestroyRecord(r->link->context, r);
    lock->mutex.Unlock();
    lock->Release();
}

bool ClipHandle::IsValid() const {
    // Does a full lookup, so the answer holds for this moment only: a clip the movie removes later
    // makes the handle invalid without detaching it.
    return OnClip(record, [](PlayerContext&, SwfClip*) { return int32_t(Ok); }) == Ok;
}

Player* ClipHandle::GetPlayer() const {
    return record && record->link->context ? record->link->context->player : nullptr;
}

// Points into the record, so it must not be used after the handle is released or attached
// elsewhere.
const char16_t* ClipHandle::GetName() const { return record ? record->name.c_str() : nullptr; }

int32_t ClipHandle::Property(int32_t index, double value) {
    return OnClip(record, [&](PlayerContext& c, SwfClip* clip) {
        c.movie->Enter();
        const int ok = Core().setClipProperty(c.movie->core, clip, index, value);
        c.movie->Leave();
        return c.movie->Outcome(ok ? int32_t(Ok) : int32_t(Failed));
    });
}

int32_t ClipHandle::SetPosition(float x, float y) {
    // Two separate calls, each taking the lock. If the second fails, the first value stays set;
    // SetScale and SetSize work the same way.
    const int32_t r = Property(0, x);
    return r < 0 ? r : Property(1, y);
}
int32_t ClipHandle::SetX(float x) { return Property(0, x); }
int32_t ClipHandle::SetY(float y) { return Property(1, y); }
int32_t ClipHandle::SetScale(float x, float y) {
    // The core takes percent: a scale of 1.5 is sent as 150.
    const int32_t r = Property(2, double(x) * 100.0);
    return r < 0 ? r : Property(3, double(y) * 100.0);
}
int32_t ClipHandle::SetXScale(float x) { return Property(2, double(x) * 100.0); }
int32_t ClipHandle::SetYScale(float y) { return Property(3, double(y) * 100.0); }
int32_t ClipHandle::SetSize(float w, float h) {
    const int32_t r = Property(8, w);
    return r < 0 ? r : Property(9, h);
}
int32_t ClipHandle::SetWidth(float w) { return Property(8, w); }
int32_t ClipHandle::SetHeight(float h) { return Property(9, h); }
int32_t ClipHandle::SetAlpha(float a) {
    // Written as a negated range so that NaN is refused too. An alpha of 0.25 is sent as 25.
    if (!(a >= 0.0f && a <= 1.0f)) return BadArgument;
    return Property(6, double(a) * 100.0);
}
int32_t ClipHandle::SetVisible(bool visible) { return Property(7, visible ? 1 : 0); }
int32_t ClipHandle::SetRotation(float degrees) { return Property(10, degrees); }

const char* BlendModeName(uint32_t mode) {
    static const char* const names[14] = {"normal", "layer", "darken", "multiply", "lighten", "screen", "overlay",
                                          "hardlight", "add", "subtract", "difference", "invert", "alpha", "erase"};
    return mode < 14 ? names[mode] : nullptr;
}

uint32_t RendererBlendOfName(const char* name) {
    // One table for every path: the names the renderer has a state for.
    static constexpr struct {
        const char* name;
        uint32_t value;
    } states[] = {{"normal", 0}, {"layer", 0}, {"darken", 2}, {"multiply", 3}, {"lighten", 4}, {"add", 8}, {"subtract", 9}};
    if (!name) return 0;
    for (const auto& s : states)
        if (std::strcmp(s.name, name) == 0) return s.value;
    static std::atomic<bool> logged{false};
    // The exchange lets one caller through per process, so only the first unknown name is printed;
    // later ones draw as normal silently.
    if (!logged.exchange(true)) std::fprintf(stderr, "[VESK] blend mode %s draws as normal\n", name);
    return 0;
}

int32_t ClipHandle::SetBlendMode(uint32_t mode) {
    // Keeps BlendModeName from answering null below, which would send an empty name.
    if (mode > 13) return BadArgument;
    return OnClip(record, [&](PlayerContext& c, SwfClip* clip) {
        const U16Text name(BlendModeName(mode));
        c.movie->Enter();
        const int ok = Core().setClipPropertyText(c.movie->core, clip, 23, name.data());
        c.movie->Leave();
        return c.movie->Outcome(ok ? int32_t(Ok) : int32_t(Failed));
    });
}

int32_t ClipHandle::SetColorTransform(float, float, float, float a4, float, float, float, float m4) {
    // Of the eight values the core takes alpha into the clip's property 6.
    (void)a4;
    return Property(6, double(m4) * 100.0);
}

int32_t ClipHandle::GotoFrame(int32_t frame, bool play) {
    return OnClip(record, [&](PlayerContext& c, SwfClip* clip) {
        c.movie->Enter();
        const int ok = Core().gotoFrame(c.movie->core, clip, frame, play);
        c.movie->Leave();
        return c.movie->Outcome(ok ? int32_t(Ok) : int32_t(Failed));
    });
}

int32_t ClipHandle::GotoLabel(const char* label, bool play) {
    return OnClip(record, [&](PlayerContext& c, SwfClip* clip) {
        c.movie->Enter();
        const int ok = Core().gotoLabel(c.movie->core, clip, label ? label : "", play);
        c.movie->Leave();
        return c.movie->Outcome(ok ? int32_t(Ok) : int32_t(Failed));
    });
}

namespace {
// Read codes have a meaning of their own and must not go through StateResult: 2 here says the
// variable has another type.
int32_t ReadResult(int32_t core) {
    switch (core) {
        case 0: return Ok;
        case 1: return Failed;
        case 2: return OtherType;
        case 3: return Undefined;
        case 4: return IsNull;
        case 5: return NoContext;
        default: return Ok;
    }
}
}  // namespace

int32_t ClipHandle::GetVariableNumber(const char16_t* name, double& out) {
    return OnClip(record, [&](PlayerContext& c, SwfClip* clip) {
        const U16Text n(name);
        c.movie->Enter();
        const int32_t r = Core().getVariableNumber(c.movie->core, clip, n.data(), &out);
        c.movie->Leave();
        return c.movie->Outcome(ReadResult(r));
    });
}

int32_t ClipHandle::GetVariableString(const char16_t* name, std::u16string& out) {
    return OnClip(record, [&](PlayerContext& c, SwfClip* clip) {
        const U16Text n(name);
        c.movie->Enter();
        // The lambda captures nothing, so that it converts to a plain function pointer, and the
        // target string travels as the user pointer. The text is copied by length, without relying
        // on a terminator.
        const int32_t r = Core().getVariableText(c.movie->core, clip, n.data(), [](void* user, const uint16_t* t, int32_t len) {
            auto* s = static_cast<std::u16string*>(user);
            s->assign(t, t + len);
            return 1;
        }, &out);
        c.movie->Leave();
        return c.movie->Outcome(ReadResult(r));
    });
}

namespace {
template <typename F>
int32_t Write(ClipRecord* record, F&& set) {
    return OnClip(record, [&](PlayerContext& c, SwfClip* clip) {
        c.movie->Enter();
        const int ok = set(c, clip);
        c.movie->Leave();
        if (c.movie->Pending() < 0) return c.movie->Pending();
        // A successful write is followed by a tick without time, so the movie acts on the new
        // value at once and the caller may get that tick's result instead of Ok. It comes after
        // Leave, as Tick brackets its own core call.
        return ok ? c.movie->Tick(0, false, 1) : int32_t(Failed);
    });
}
}  // namespace

int32_t ClipHandle::SetVariableNumber(const char16_t* name, double value, int32_t option) {
    return Write(record, [&](PlayerContext& c, SwfClip* clip) {
        const U16Text n(name);
        return Core().setVariableNumber(c.movie->core, n.data(), value, option, clip);
    });
}

int32_t ClipHandle::SetVariableString(const char16_t* name, const char16_t* value, int32_t option) {
    return Write(record, [&](PlayerContext& c, SwfClip* clip) {
        // A null value is written as an empty text.
        const U16Text n(name), v(value ? value : u"");
        return Core().setVariableText(c.movie->core, n.data(), v.data(), option, clip);
    });
}

int32_t ClipHandle::SetVariableBool(const char16_t* name, bool value, int32_t option) {
    return Write(record, [&](PlayerContext& c, SwfClip* clip) {
        const U16Text n(name);
        return Core().setVariableBool(c.movie->core, n.data(), value, option, clip);
    });
}

int32_t ClipHandle::SetText(const char16_t* text) {
    return OnClip(record, [&](PlayerContext& c, SwfClip* clip) {
        const U16Text t(text);
        c.movie->Enter();
        const char* field = Core().isHtmlField(c.movie->core, clip) ? "htmlText" : "text";
        // Null text is passed on as null rather than as an empty text, which lets the last line
        // answer BadArgument for it. An empty string is a valid text and clears the field.
        const int r = Core().setTextField(c.movie->core, clip, field, text ? t.data() : nullptr);
        c.movie->Leave();
        if (c.movie->Pending() < 0) return c.movie->Pending();
        if (r == 0) return c.movie->Tick(0, false, 1);
        if (r == 1) return int32_t(OtherType);
        return text ? int32_t(Failed) : int32_t(BadArgument);
    });
}

int32_t ReadMovieHeaderSize(const uint8_t* bytes, uint32_t length, uint16_t& width, uint16_t& height) {
    // Zeroed first, so a failed read leaves 0 by 0, which LoadMovie relies on when it goes on
    // after an unreadable header.
    width = height = 0;
    if (!bytes) return BadArgument;
    int32_t x = 0, y = 0;
    if (Core().headerRect(bytes, length, &x, &y) != 1) return Failed;
    // The header counts in twips, 20 to a pixel: 11000 by 8000 gives 550 by 400. The division
    // drops a remainder, so 11010 is 550 as well.
    width = uint16_t(x / 20);
    height = uint16_t(y / 20);
    return Ok;
}

}  // namespace vesk
