#pragma once

// Effects working on the downscaled scene or the previous frame: temporal
// anti-aliasing, the zoom blur and its extended form.

#include "render/postprocess/PostEffect.h"

struct Z3D_Texture;

// Slot 13: last frame's image at stage 7.
class Z3D_PostEffectTAA final : public Z3D_PostEffectDefines {
public:
    Z3D_PostEffectTAA() : Z3D_PostEffectDefines(13) {}
    void Bind(uint32_t pass) override;
};

// Slot 8: a radial blur of the quarter scene into a target of its own, at stage 9.
class Z3D_PostEffectZoomBlur final : public Z3D_PostEffectDefines {
public:
    Z3D_PostEffectZoomBlur() : Z3D_PostEffectDefines(8) {}
    ~Z3D_PostEffectZoomBlur() override;
    void Setup(uint8_t mainEffect) override;
    bool IsActive(const Z3D_LightingPresetFx& fx) override;
    void Render(uint32_t pass) override;
    void Bind(uint32_t pass) override;
    void Release(uint32_t pass) override;

    uint8_t techComputeZoomBlur = 143;
    Z3D_Texture* result = nullptr;

private:
    uint8_t mainEffect_ = 255;
};

// Slot 12: constants and the quarter scene for the main pass's own blur.
class Z3D_PostEffectZoomBlurExtended final : public Z3D_PostEffectDefines {
public:
    Z3D_PostEffectZoomBlurExtended() : Z3D_PostEffectDefines(12) {}
    bool IsActive(const Z3D_LightingPresetFx& fx) override;
    void Bind(uint32_t pass) override;
};

// Slot 6: the frames accumulated in a half-size buffer, at stage 7.
class Z3D_PostEffectRemanence final : public Z3D_PostEffectDefines {
public:
    Z3D_PostEffectRemanence() : Z3D_PostEffectDefines(6) {}
    ~Z3D_PostEffectRemanence() override;
    void Setup(uint8_t mainEffect) override;
    void Render(uint32_t pass) override;
    void Bind(uint32_t pass) override;
    void Reset() override;

    uint8_t techRemanenceCopy = 143;
    Z3D_Texture* accumulation = nullptr;
    bool fresh = false;
    float elapsed = 0.0f;

private:
    uint8_t mainEffect_ = 255;
};

namespace mth {
struct Curve;
}

// Slot 4: the colour curves' lookup tables and the desaturation. The
// presets hold their curves as keys only: the remap works from the curves
// it is given (none until presets request theirs).
class Z3D_PostEffectColorRemap final : public Z3D_PostEffectDefines {
public:
    enum : uint32_t { RemapOn = 0x1, DesaturationOn = 0x2 };
    Z3D_PostEffectColorRemap() : Z3D_PostEffectDefines(4) {}
    ~Z3D_PostEffectColorRemap() override;
    bool IsActive(const Z3D_LightingPresetFx& fx) override;
    void Configure(uint32_t passCount) override;
    void Render(uint32_t pass) override;
    void Bind(uint32_t pass) override;

    uint32_t flags = 0;
    // Red, green, blue of the preset's own curves, then of those blended
    // towards; not owned.
    const mth::Curve* curves[6] = {};
    const mth::Curve* builtFrom[6] = {};
    Z3D_Texture* table1D = nullptr;  // 16 x 1 L8: red
    Z3D_Texture* table2D = nullptr;  // 16 x 16 A8L8: green along the columns, blue along the rows
    uint32_t builds = 0;
};

// The remap tables of the six curves (a missing one is the identity):
// with blendCurves each value moves from its own curve towards the target
// one by 1 - blend.
void Z3D_BuildRemapTables(const mth::Curve* const curves[6], float blend, bool blendCurves, uint8_t table1D[16],
                          uint16_t table2D[256]);

// Slot 1: no targets; the constants of the main pass's two stencil draws,
// from the current lighting preset's shading block.
class Z3D_PostEffectEdgeAA final : public Z3D_PostEffectDefines {
public:
    Z3D_PostEffectEdgeAA() : Z3D_PostEffectDefines(1) { passKind = 2; }
    void Setup(uint8_t mainEffect) override;
    void Configure(uint32_t passCount) override;
    void Bind(uint32_t pass) override;

    uint8_t techEdgeDetect = 143, techEdgeSmooth = 143;
    uint64_t displayEdgesDefine = 0;
};

// The depth of field's ramps (pixel constants 8 and 9): near blur to near
// sharp and far sharp to far blur. Distances closer than 0.0001 make a
// step there instead of an infinite slope.
void Z3D_DofRampConstants(const Z3D_LightingPresetFx& fx, float c8[4], float c9[4]);
