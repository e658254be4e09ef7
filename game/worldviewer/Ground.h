#pragma once

// The ground of the simulated world: the terrain patches of the main view's
// (or a shadow cascade's) patch list drawn with the ground effect in one
// scene pass.

#include <cstdint>

class WorldViewer;
struct Z3D_Texture;

// The multisample half-texel offset (-x, -y, x, y) of the composites for a
// colour source of w x h: x = 0.5 / (2w) from 2 samples, y = 0.5 / (2h)
// from 4; zero without multisampling.
void WorldViewerHalfTexelOffset(uint32_t samples, float w, float h, float out[4]);

// The ground effect's shader key of a pass kind, from the viewer's flags and
// the terrain's ground switches (bit 2 the 2-D ramp, bit 3 the ambient cube
// map); `technique` indexes the ground's techniques, -1 for no key.
struct WorldViewerGroundKey {
    int32_t technique = -1;
    uint64_t defines = 0;
};

class WorldViewerGround {
public:
    enum Technique : uint32_t { RenderForward, RenderShadow, RenderZOnly, ZGBufferGround, DeferredGround, StencilMask,
                                TechniqueCount };
    enum Define : uint32_t { UseZgzwStream, ShowGrid, MaskLava, Use2dRamp, UseAmbiantCubemap, Msaa2x, DefineCount };

    explicit WorldViewerGround(WorldViewer& viewer) : viewer_(viewer) {}
    ~WorldViewerGround();
    WorldViewerGround(const WorldViewerGround&) = delete;
    WorldViewerGround& operator=(const WorldViewerGround&) = delete;

    // Looks the effect, its techniques and defines up once the effect is found.
    void ResolveShaders();
    // The ground in one scene pass (kinds 0, 2, 3, 4, 5); the patch list is
    // section `section` of the simulation's lists.
    void Render(uint32_t kind, uint32_t section);

    // Which technique and defines a kind draws with (kind 5: the deferred
    // composite's), by the viewer's define masks.
    WorldViewerGroundKey KeyOf(uint32_t kind, uint32_t simulatorFlags, uint8_t groundSwitches) const;

    uint8_t effect = 255;
    uint8_t techniques[TechniqueCount] = {143, 143, 143, 143, 143, 143};
    uint64_t defines[DefineCount] = {};
    uint8_t groundSwitches = 0;  // the terrain's ground switches (bits 0-4)
    uint32_t shadowCascade = 0;  // the cascade a kind 3 pass draws
    uint32_t renderSamples = 0;  // the renderer's multisample count, taken by each pass
    float animationRate = 1.0f;  // the terrain's rate of the animation time
    Z3D_Texture* GroundBuffer() const { return groundBuffer_; }

    // The preprocessed maps and the terrain's ground textures of a kind's
    // pixel stages (kind 4 takes the ground parameters only).
    void BindTextures(uint32_t kind);
    void UnbindTextures();

private:
    void SetConstants(uint32_t kind);
    void RenderDeferred();

    WorldViewer& viewer_;
    Z3D_Texture* groundBuffer_ = nullptr;  // "engine/GroundBuffer", kept once made
};
