#pragma once

// Slot 14, the scene downscale that most effects read, and slot 0, the
// bloom built from its quarter-resolution scene and sampled by the main
// pass at stage 2.

#include <cstdint>

#include "render/postprocess/PostEffect.h"

class Z3D_PostProcess;

struct Z3D_Texture;
struct Z3D_LightingPresetFx;

class Z3D_PostEffectDownscale final : public Z3D_PostEffect {
public:
    static constexpr uint32_t Half = 2, Quarter = 4;
    ~Z3D_PostEffectDownscale() override;
    void Setup(uint8_t mainEffect) override;
    void Render(uint32_t pass) override;
    void Release(uint32_t pass) override;
    void Bind(uint32_t) override {}
    void Configure(uint32_t passCount) override { pass = passCount ? passCount - 1 : 0; }
    void Reset() override;

    // Type 2 half, 4 quarter resolution; which 0 this frame's, else the previous frame's.
    Z3D_Texture* GetScene(uint32_t type, uint32_t which) const;
    bool HasPrevious(uint32_t type) const { return GetScene(type, 1) != nullptr; }

    uint8_t downscaleEffect = 255;
    uint8_t techDownscale2x2 = 143;
    uint64_t fakeHdrLumDefine = 0;
    Z3D_Texture* halfScene[2] = {};
    Z3D_Texture* quarterScene[2] = {};
    uint32_t keepHistory = 0;
    uint32_t currentBuffer = 0;

private:
    void GiveBackBuffer(uint32_t buffer);
};

// The chain's downscale effect (null without one).
Z3D_PostEffectDownscale* Z3D_PostDownscale(Z3D_PostProcess* owner);

// The eight offsets and weights of the bloom blur for a quarter scene of w x h.
void Z3D_BloomKernel(const Z3D_LightingPresetFx& fx, uint32_t width, uint32_t height, float kernel[8][4]);
// The exposure value after one read-back whose average luminance is given.
float Z3D_AdaptLuminance(float adapted, float average, const Z3D_LightingPresetFx& fx);
// The average of a read-back: the sum of the first byte of every pixel.
float Z3D_LuminanceAverage(uint64_t byteSum, uint32_t width, uint32_t height, float scale);

// Vertex constant 10 of a star step: the streak's offset turned with the
// view and its strength (direction 1 runs at right angles to 0).
void Z3D_StarStreak(float viewM00, float starLength, float starIntensity, float aspect, uint32_t direction,
                    uint32_t step, float out[4]);

struct Z3D_PostRect;
namespace mth {
struct Matrix4;
struct Vector3;
}

// The sun point of the god rays: 500 units back along the sun's direction
// from its position, through the view-projection (row vectors): clip x, y
// negated, clip depth, and the fade (0 behind, up to 1 by depth 50).
struct Z3D_SunPoint {
    float x, y, depth, fade;
};
Z3D_SunPoint Z3D_ComputeSunPoint(const mth::Vector3& position, const mth::Vector3& direction,
                                 const mth::Matrix4& viewProjection);

class Z3D_PostEffectBloom final : public Z3D_PostEffect {
public:
    ~Z3D_PostEffectBloom() override;
    void Setup(uint8_t mainEffect) override;
    bool IsActive(const Z3D_LightingPresetFx& fx) override;
    void Configure(uint32_t passCount) override;
    void Render(uint32_t pass) override;
    void Bind(uint32_t pass) override;
    void Release(uint32_t pass) override;
    void Reset() override;
    // Once per view while the renderer tone-maps on the fly: the older
    // luminance target (written a frame before, so nothing waits for the
    // frame in flight) read back and the exposure adapted.
    void ReadBackLuminance();

    uint8_t utilsEffect = 255;
    uint8_t bloomEffect = 255;
    uint8_t techBrightPass = 143;
    uint8_t techLogBlur = 143;
    uint8_t techCopy = 143;
    uint8_t techStars = 143;
    uint8_t techMergeStars = 143;
    uint8_t techLuminancePass1 = 143;
    uint64_t enableBloomDefine = 0;
    uint64_t fakeHdrLumDefine = 0;
    uint64_t utilsSplitDefine = 0;
    uint64_t bloomSplitDefine = 0;
    uint8_t techGodRaysThreshold = 143;
    uint8_t techGodRays = 143;
    Z3D_Texture* luminanceTargets[2] = {};
    uint32_t luminanceIndex = 0;
    float toneMapValues[3] = {};
    float adaptedLuminance = 1.0f;
    Z3D_Texture* bloomResult = nullptr;
    Z3D_Texture* bloomTexA = nullptr;
    Z3D_Texture* bloomTexB = nullptr;
    bool objectGlowActive = false;
    bool godRaysActive = false;
    Z3D_SunPoint sun = {0, 0, 0, 0};

private:
    void Forget(Z3D_Texture* t);
    void CreateLuminanceTargets();
    void DrawGodRays(Z3D_Texture* scene, uint32_t w, uint32_t h, const Z3D_PostRect& rect);
    // The two streak directions of the bright result; stars holds the two textures to merge.
    void DrawStars(Z3D_Texture* bright, uint32_t w, uint32_t h, const Z3D_PostRect& rect, uint64_t split,
                   Z3D_Texture* stars[2]);
    void ReduceLuminance(Z3D_Texture* bloom, Z3D_Texture* scene);
};
