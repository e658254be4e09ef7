#pragma once
// The host API on players and movies: vesk::Player (one per movie player)
// with its context, the movie loaded into it and its control block, and
// clip handles that reach named clips and outlive their player safely.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/kit/Kit.h"
#include "ui/kit/Render.h"
#include "ui/kit/Resources.h"

namespace vesk {

class PlayerContext;
class Movie;

// Counted link to a context, cleared when the context dies.
class PlayerLink : public CountedRef {
public:
    PlayerContext* context = nullptr;
};

class LockObject : public CountedRef {
public:
    Mutex mutex;
};

struct TweenDescription;

class Control {
public:
    Control() = default;
    // The request sets' memory carries the player's owner value.
    explicit Control(uintptr_t owner) : requests(nullptr, owner) {}
    int32_t Play();
    int32_t Stop();
    int32_t SetRunFlags(bool run);
    // 0 when the tween runs (a second one of the same clip and property
    // restarts the first); -12 for a property above 7 or no duration.
    int32_t AddTween(const TweenDescription& description);
    // One user less (the tween goes at none); -1 without such a tween.
    int32_t RemoveTween(const char16_t* clip, uint32_t property);
    PlayerContext* context = nullptr;
    ResourceRequestSet requests;
};

class Player {
public:
    Player();
    virtual ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    virtual std::u16string Name() { return {}; }
    virtual void FrameSizeAboutToLoad(uint32_t packed) { (void)packed; }
    virtual void NotifyAdd(uint32_t value) { (void)value; }
    virtual void NotifyRemove(uint32_t value) { (void)value; }
    // The name a movie asks for (kind 0 data, 1 font, 3 sound, 4 URL) as the
    // host knows it; the default keeps it.
    virtual int32_t ResolveName(int32_t kind, const char* name, std::string& resolved) {
        (void)kind;
        resolved = name ? name : "";
        return Ok;
    }
    // How a URL loads: mode 0 as an image, others as data; the default
    // keeps the mode.
    virtual int32_t ChooseLoadMode(int32_t kind, const char* name, const char* resolved, int32_t& mode) {
        (void)kind, (void)name, (void)resolved, (void)mode;
        return Ok;
    }

    Control& GetControl();
    int32_t GetBackgroundColor(uint8_t out[4]);
    int32_t SetSize(uint16_t width, uint16_t height);
    int32_t GetStageSize(uint16_t& width, uint16_t& height);
    int32_t GetDisplayOrigin(int16_t& x, int16_t& y);
    int32_t SetQuadBatching(bool on);
    int32_t SetHostVertexBuffers(bool on);
    bool GetHostVertexBuffers();
    int32_t SetHostVertexThreshold(uint32_t count);
    uint32_t GetHostVertexThreshold();
    int32_t SetMemoryBudget(uint32_t index, uint32_t bytes);
    int32_t FlushRenderCache(uint32_t kind);
    int32_t SetQuality(uint32_t quality);
    int32_t LoadMovie(const uint8_t* bytes, uint32_t length, uint32_t flag);
    int32_t Render();
    int32_t SetScriptHost(ScriptHost* host);
    int32_t SetLocalizer(Localizer* localizer);
    int32_t SetRenderer(HostCallbacks* renderer);
    int32_t Advance(int64_t microseconds, uint32_t mode, uint32_t step);
    int32_t UnloadMovie();
    HostCallbacks* GetRenderer();
    ScriptHost* GetScriptHost();
    Localizer* GetLocalizer();
    bool HasMovie();

    // Input, calls and variables.
    int32_t CallFunction(const char16_t* name, uint32_t count, const char16_t* const* args);
    int32_t CallFunction(const char16_t* name) { return CallFunction(name, 0, nullptr); }
    int32_t KeyEvent(int32_t key, int32_t state, uint32_t modifiers);
    int32_t MouseEvent(int32_t x, int32_t y, int32_t kind, int32_t delta, int32_t pointer, int32_t button);

    PlayerContext* context = nullptr;
};

// A named clip of a player's movie (looked up by its path at each use).
class ClipRecord;
class ClipHandle {
public:
    ClipHandle() = default;
    ~ClipHandle() { Release(); }
    ClipHandle(const ClipHandle&) = delete;
    ClipHandle& operator=(const ClipHandle&) = delete;

    void Attach(Player* player, const char16_t* name);
    void Release();
    bool IsValid() const;
    Player* GetPlayer() const;
    const char16_t* GetName() const;

    int32_t SetPosition(float x, float y);
    int32_t SetX(float x);
    int32_t SetY(float y);
    int32_t SetScale(float x, float y);
    int32_t SetXScale(float x);
    int32_t SetYScale(float y);
    int32_t SetSize(float width, float height);
    int32_t SetWidth(float width);
    int32_t SetHeight(float height);
    int32_t SetAlpha(float alpha);
    int32_t SetVisible(bool visible);
    int32_t SetRotation(float degrees);
    int32_t SetBlendMode(uint32_t mode);
    int32_t SetColorTransform(float a1, float a2, float a3, float a4, float m1, float m2, float m3, float m4);
    int32_t GotoFrame(int32_t frame, bool play);
    int32_t GotoLabel(const char* label, bool play);
    int32_t GetVariableNumber(const char16_t* name, double& out);
    int32_t GetVariableString(const char16_t* name, std::u16string& out);
    int32_t SetVariableNumber(const char16_t* name, double value, int32_t option);
    int32_t SetVariableString(const char16_t* name, const char16_t* value, int32_t option);
    int32_t SetVariableBool(const char16_t* name, bool value, int32_t option);
    int32_t SetText(const char16_t* text);

    ClipRecord* record = nullptr;

private:
    int32_t Property(int32_t index, double value);
};

// Blend-mode names of SetBlendMode (modes 0 to 13).
const char* BlendModeName(uint32_t mode);
// The kit's table from those names to the renderer's blend values.
uint32_t RendererBlendOfName(const char* name);

// The standard CRC-32 over bytes (the clip names' 16-bit units).
uint32_t Crc32(const void* data, size_t bytes);

// Bytes of a movie's header rectangle in pixels; -12 without bytes, -1
// (and 0 x 0) when it does not parse.
int32_t ReadMovieHeaderSize(const uint8_t* bytes, uint32_t length, uint16_t& width, uint16_t& height);

}  // namespace vesk
