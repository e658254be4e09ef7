#pragma once

// Burning ground as a screen-space effect: the scene colour at half size,
// a detect pass, three propagation and two blur passes of "tolm/Fire.fx"
// between a kept fire target and a temporary, and the composite over the
// current target. The noise volume (16^3, four levels) comes from the
// engine's shared random table.

#include <cstdint>

struct Z3D_Texture;
class Z3D_GpuTexture;

class WorldViewerFire {
public:
    enum Technique : uint32_t { Downscale, Detect, Propagate, Blur, Compositing, TechniqueCount };
    static constexpr uint32_t NoiseSize = 16, NoiseLevels = 4;

    WorldViewerFire() = default;
    ~WorldViewerFire();
    WorldViewerFire(const WorldViewerFire&) = delete;
    WorldViewerFire& operator=(const WorldViewerFire&) = delete;

    void LookUpShaders();
    // The passes of one frame over the current render context's colour target.
    void Render(float time);
    void Release();
    // 16^3 + 8^3 + 4^3 + 2^3 grey texels, one value of the shared table each.
    bool CreateNoiseTexture();

    Z3D_Texture* FireTarget() const { return fire_; }
    Z3D_Texture* TempTarget() const { return temp_; }
    Z3D_Texture* DownscaledTarget() const { return downscaled_; }
    Z3D_GpuTexture* Noise() const { return noise_; }
    uint32_t Clears() const { return clears_; }

    uint8_t effect = 255;
    uint8_t techniques[TechniqueCount] = {143, 143, 143, 143, 143};
    uint64_t posFactorDefine = 0;

private:
    Z3D_Texture* fire_ = nullptr;        // "engine/[FIRE]Fire", kept
    Z3D_Texture* temp_ = nullptr;        // "engine/[FIRE]m_tempTex", one frame
    Z3D_Texture* downscaled_ = nullptr;  // "engine/[FIRE]downscaledTex", one frame
    Z3D_GpuTexture* noise_ = nullptr;
    uint32_t clears_ = 0;
};
