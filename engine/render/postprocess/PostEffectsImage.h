#pragma once

// Effects that work over the whole image: the digital glitch, the box blur,
// the noise, the refraction's perturbation, the depth of field and the
// screen shake.

#include <cstdint>

#include "render/postprocess/PostEffect.h"

struct Z3D_SamplerState;

// Slot 10: a CPU map of screen coordinates in which random blocks point
// elsewhere; the glitched image is drawn through it at stage 8.
class Z3D_PostEffectDigitalGlitch final : public Z3D_PostEffectDefines {
public:
    static constexpr uint32_t MapWidth = 64, MapHeight = 128, MaxBlocks = 1024;
    struct Block {
        int32_t x, y, u, v, width, height;
    };
    Z3D_PostEffectDigitalGlitch() : Z3D_PostEffectDefines(10) {}
    ~Z3D_PostEffectDigitalGlitch() override;
    void Setup(uint8_t mainEffect) override;
    void Configure(uint32_t passCount) override;
    void Render(uint32_t pass) override;
    void Bind(uint32_t pass) override;
    void Release(uint32_t pass) override;

    // The map for this frame from the block settings (rand() of the engine).
    void UpdateMap(const Z3D_LightingPresetFx& fx);
    void Seed(const Z3D_LightingPresetFx& fx);

    uint8_t glitchEffect = 255;
    uint8_t techScanLine = 143;
    uint64_t lostPacketsDefine = 0, useMaskDefine = 0;
    Z3D_Texture* outputTarget = nullptr;
    Z3D_Texture* mapTexture = nullptr;
    Z3D_SamplerState* mapSampler = nullptr;
    int32_t seedRow = 64;
    uint32_t mapBuffer[MapWidth * MapHeight] = {};
    Block blocks[MaxBlocks] = {};
    uint32_t blockCount = 512;
    uint32_t nextBlock = 0;

private:
    bool MaskedAndEmpty() const;
    void ClearBlocks();
};

// Slot 9: four passes of the blur over the quarter scene, at stage 10.
class Z3D_PostEffectBoxBlur final : public Z3D_PostEffectDefines {
public:
    Z3D_PostEffectBoxBlur() : Z3D_PostEffectDefines(9) {}
    ~Z3D_PostEffectBoxBlur() override;
    void Setup(uint8_t mainEffect) override;
    bool IsActive(const Z3D_LightingPresetFx& fx) override;
    void Render(uint32_t pass) override;
    void Bind(uint32_t pass) override;
    void Release(uint32_t pass) override;

    uint8_t utilsEffect = 255, techLogBlur = 143;
    uint64_t utilsSplitDefine = 0;
    Z3D_Texture* result = nullptr;  // "engine/BoxBlurTex[1]"
};

// Slot 5: a 32 x 32 texture of random colours made once, its tiling
// jittered every frame.
class Z3D_PostEffectNoise final : public Z3D_PostEffectDefines {
public:
    static constexpr uint32_t Side = 32;
    Z3D_PostEffectNoise() : Z3D_PostEffectDefines(5) {}
    ~Z3D_PostEffectNoise() override;
    bool IsActive(const Z3D_LightingPresetFx& fx) override;
    void Render(uint32_t pass) override;
    void Bind(uint32_t pass) override;

    Z3D_Texture* noise = nullptr;
};

// The noise texels from the engine's shared 17-bit seed, which they advance.
void Z3D_FillNoiseTexels(uint32_t* texels, uint32_t count);

// Slot 3: the refracting objects drawn into a perturbation target, at stage 4.
class Z3D_PostEffectRefraction final : public Z3D_PostEffectDefines {
public:
    Z3D_PostEffectRefraction() : Z3D_PostEffectDefines(3) {}
    ~Z3D_PostEffectRefraction() override;
    // Only while there is something to refract.
    bool IsActive(const Z3D_LightingPresetFx& fx) override;
    void Configure(uint32_t passCount) override;
    void Render(uint32_t pass) override;
    void Bind(uint32_t pass) override;
    void Release(uint32_t pass) override;

    Z3D_Texture* perturbation = nullptr;
};

// Slot 2: the half scene blurred where the G-buffer depth lies outside the
// sharp range, at stage 3 with its blur amount in alpha.
class Z3D_PostEffectDOF final : public Z3D_PostEffectDefines {
public:
    Z3D_PostEffectDOF() : Z3D_PostEffectDefines(2) {}
    ~Z3D_PostEffectDOF() override;
    void Setup(uint8_t mainEffect) override;
    void Render(uint32_t pass) override;
    void Bind(uint32_t pass) override;
    void Release(uint32_t pass) override;

    uint8_t techFirstPass = 143, techBorderPass = 143, techBlurPass = 143;
    uint64_t transparentDepthDefine = 0, registerCountDefine = 0;
    Z3D_Texture* dofResult = nullptr;
    Z3D_Texture* dofTemp = nullptr;

private:
    uint8_t mainEffect_ = 255;
};

// Slot 11: freezes the first frame of a shake and hands the main pass two
// matrices that turn and zoom the image about a jittered centre.
class Z3D_PostEffectShake final : public Z3D_PostEffectDefines {
public:
    struct State {
        float speed, amplitude, phase, time;
    };
    Z3D_PostEffectShake() : Z3D_PostEffectDefines(11) {}
    ~Z3D_PostEffectShake() override;
    void Setup(uint8_t mainEffect) override;
    bool IsActive(const Z3D_LightingPresetFx& fx) override;
    void Render(uint32_t pass) override;
    void Bind(uint32_t pass) override;

    uint8_t techMain = 143;
    Z3D_Texture* firstFrame = nullptr;
    State states[4] = {};

private:
    uint8_t mainEffect_ = 255;
};

// The running time of a shake brought into 0..duration.
float Z3D_ShakeWrapTime(float duration, float time);
// The first two columns of T(-tx, -ty) x diag(2 - zx, 2 - zy, 1, 1) x
// Rz(angle) x T(tx, ty) (row vectors): c0 gives x', c1 gives y'.
void Z3D_ShakeMatrix(float angle, float zx, float zy, float tx, float ty, float c0[4], float c1[4]);
