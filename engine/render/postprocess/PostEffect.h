#pragma once

// The effects of the post-process chain: each prepares its own targets,
// binds them and its constants for the main pass, and adds its defines to
// the main pass's shader key. Slot i of the chain is switched on by bit i of
// the image-effect block's effectFlags.

#include <cstdint>

struct Z3D_LightingPresetFx;
struct Z3D_Texture;
class Z3D_PostProcess;

class Z3D_PostEffect {
public:
    // The post-process being built is the current one the effect works with.
    Z3D_PostEffect();
    // An effect made for a given post-process makes it the current one
    // (each new effect overwrites it).
    explicit Z3D_PostEffect(Z3D_PostProcess* postProcess);
    virtual ~Z3D_PostEffect() = default;
    Z3D_PostEffect(const Z3D_PostEffect&) = delete;
    Z3D_PostEffect& operator=(const Z3D_PostEffect&) = delete;

    // Once, with the main effect found: the effect finds its own shaders and defines.
    virtual void Setup(uint8_t mainEffect) = 0;
    // Its intermediate targets, before the main draw of the pass.
    virtual void Render(uint32_t pass) = 0;
    // After the main draw: per-frame targets go back to the pool.
    virtual void Release(uint32_t pass) = 0;
    // Its textures and constants for the main draw.
    virtual void Bind(uint32_t pass) = 0;
    // Chooses its pass and, for it, its required effects and define masks.
    virtual void Configure(uint32_t passCount) = 0;
    // False: the effect would not change the image this frame.
    virtual bool IsActive(const Z3D_LightingPresetFx&) { return true; }
    // Gives back the targets it keeps from frame to frame.
    virtual void Reset() {}

    uint32_t requiredEffects[2] = {};
    uint64_t vertexDefines[2] = {};
    uint64_t pixelDefines[2] = {};
    // 0 composited by the main draw, 2 drawn through its two stencil draws.
    uint32_t passKind = 0;
    uint32_t pass = 0;

protected:
    Z3D_PostProcess* owner;
};

// An effect whose work is the main pass's: its defines (looked up in the
// main effect), its pass and the slots it needs. Effects with targets of
// their own build on it.
class Z3D_PostEffectDefines : public Z3D_PostEffect {
public:
    static constexpr uint32_t MaxDefines = 3;
    explicit Z3D_PostEffectDefines(uint32_t slot);
    void Setup(uint8_t mainEffect) override;
    void Render(uint32_t) override {}
    void Release(uint32_t) override {}
    void Bind(uint32_t) override {}
    void Configure(uint32_t passCount) override;

    // The masks of the slot's defines, in the chain table's order.
    uint64_t vertexMasks[MaxDefines] = {};
    uint64_t pixelMasks[MaxDefines] = {};
    const uint32_t slot;
};

// Slot 7: switches nothing on and is never active.
class Z3D_PostEffectNone final : public Z3D_PostEffect {
public:
    void Setup(uint8_t) override {}
    void Render(uint32_t) override {}
    void Release(uint32_t) override {}
    void Bind(uint32_t) override {}
    void Configure(uint32_t) override {}
    bool IsActive(const Z3D_LightingPresetFx&) override { return false; }

    uint64_t ownDefine = 0;  // stays empty
};

// The chain's table: what each slot switches on, in which pass, what it needs.
struct Z3D_PostEffectSlot {
    const char* vertexDefines[Z3D_PostEffectDefines::MaxDefines];
    const char* pixelDefines[Z3D_PostEffectDefines::MaxDefines];
    bool lastPass;  // false: pass 0
    uint32_t required;
};
const Z3D_PostEffectSlot& Z3D_PostEffectSlotInfo(uint32_t slot);

// The fifteen effects in slot order (new objects, the post-process owns them).
void Z3D_CreatePostEffects(Z3D_PostEffect* out[15]);

// The current view's rectangle (x0, y0, x1, y1) in a target reduced by the
// factor (scene width / reduced width), every division an integer one.
struct Z3D_PostRect {
    uint32_t x0, y0, x1, y1;
};
Z3D_PostRect Z3D_DownscaledViewRect(uint32_t factor);
// The same for a texture reduced from the post-process's scene texture.
Z3D_PostRect Z3D_DownscaledViewRectOf(const Z3D_PostProcess* owner, const Z3D_Texture* reduced);
// Pushes and applies a context drawing into the target over the rectangle.
void Z3D_PushPostTarget(Z3D_Texture* target, const Z3D_PostRect& rect);

// Pool targets of the chain: taken by name (at least 1 x 1) and given back
// (the holder null afterwards; nothing without a pool or a texture).
Z3D_Texture* Z3D_PostTakeTarget(const char* name, uint32_t width, uint32_t height, uint32_t flags);
void Z3D_PostGiveBack(Z3D_Texture*& texture);
// One pixel constant register, when there is a device.
void Z3D_PostPixelConstant(uint32_t reg, const float value[4]);
void Z3D_PostPixelConstant(uint32_t reg, float x, float y, float z, float w);
// The split-screen clamp of a texture sampled over the rectangle (pixel constant 221).
void Z3D_PostSplitClamp(const Z3D_PostRect& rect, const Z3D_Texture* texture);
// The rectangle (0, 0)-(1, 1) of the current context.
void Z3D_PostDrawWhole();
void Z3D_PostVertexConstant(uint32_t reg, float x, float y, float z, float w);
void Z3D_PostKey(uint8_t effect, uint8_t technique, uint64_t vertexMask, uint64_t pixelMask);
// A one-level sampled texture the CPU fills (null without a device), its
// filling row by row (false when the lock fails: it stays as it was) and its end.
Z3D_Texture* Z3D_PostCreateTexture(uint32_t width, uint32_t height, uint32_t formatCode);
bool Z3D_PostWriteTexture(Z3D_Texture* texture, const void* texels, uint32_t rowBytes);
void Z3D_PostDestroyTexture(Z3D_Texture*& texture);
