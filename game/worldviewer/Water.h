#pragma once

// The simulated water in the forward pass: a depth pre-pass of the water
// patches into "engine/waterColorZ" (view depth) and "engine/waterZ" (its
// stencil), a half-size copy of the opaque scene, and the composite that
// shades the water over the scene where the stencil marks it; the water
// blobs go into a half-size target of their own before the composite.

#include <cstdint>

class WorldViewer;
struct WorldViewerState;
struct Z3D_Texture;

class WorldViewerWater {
public:
    enum Technique : uint32_t { RenderWater, RenderWaterZOnly, RenderWaterDeferred, BlurWaterBlobShape,
                                RenderWaterBlobDiffraction, RenderWaterBlobColor, TechniqueCount };
    enum Define : uint32_t { Lod0, Lod1, Lod2, UseZgzwStream, WaterplaneTransition, R32Mrt, DefineCount };
    static constexpr uint32_t ScrollRegister = 35;  // pixel 35-43: the nine water vectors

    explicit WorldViewerWater(WorldViewer& viewer) : viewer_(viewer) {}
    ~WorldViewerWater();
    WorldViewerWater(const WorldViewerWater&) = delete;
    WorldViewerWater& operator=(const WorldViewerWater&) = delete;

    void ResolveShaders();
    // Both water targets at the size when missing.
    void CreateTargets(uint32_t width, uint32_t height);
    Z3D_Texture* GetColorDepthTarget() const { return colorDepth_; }
    Z3D_Texture* DepthTarget() const { return depth_; }
    void ReleaseTargets();
    // The water passes into the current context's colour and depth targets,
    // or into the renderer's multisampled pair while it multisamples.
    void Render();
    // The view's water-blob list drawn into "engine/WaterBlob#1" at the
    // size and blurred twice; nothing, and no target, without blobs.
    void RenderBlobs(WorldViewerState& state, uint32_t width, uint32_t height);

    // The defines every water shader takes from the flag words.
    uint64_t ExtraDefines(uint32_t simulatorFlags, uint32_t extendedFlags) const;

    uint8_t effect = 255;
    uint8_t techniques[TechniqueCount] = {143, 143, 143, 143, 143, 143};
    uint64_t defines[DefineCount] = {};
    // The render state's nine water vectors, from the terrain's water block
    // each pre-render.
    float vectors[9][4] = {};
    float depthClear = 10000.0f;  // the lighting preset's water depth clear
    // The scene's linear view depth (stage 8); the deferred renderer's when null.
    Z3D_Texture* depthTexture = nullptr;
    uint32_t renderSamples = 0;
    // The scene's view depth from its depth target, drawn into `target`.
    void LinearizeSceneDepth(Z3D_Texture* depth, Z3D_Texture* target);
    uint8_t mergeEffect = 255, mergeTechnique = 143;
    // Stages 0, 2, 3, 4, 6 and 9: the water parameters, the terrain's two
    // water textures, the normal map, the common parameters and the
    // animated detail map; the scroll map on stage 1.
    void BindTextures();
    void BindScrollMap();

private:
    void RenderMultisampled();
    void CreateColorDepth(uint32_t width, uint32_t height);
    void SetConstants();
    void SetCameraVectors();
    // The water's view depth into "engine/waterColorZ", its depth and
    // stencil into `depth` (cleared by `clearFlags`).
    void DepthPrePass(Z3D_Texture* depth, uint32_t clearFlags, uint64_t extra);
    // The composite's context, states and inputs; its end restores them.
    void BeginComposite(Z3D_Texture* colour, Z3D_Texture* depth, uint32_t blend, uint64_t extra);
    void EndComposite();
    // Stages 5, 8 and 10 of the composite: the water's view depth, the
    // scene's, the half-size scene copy.
    void BindCompositeInputs(Z3D_Texture* reduced);
    void DrawPatches(uint32_t technique, uint64_t extraDefines);
    void Downscale(Z3D_Texture* source, Z3D_Texture* target, bool maskWater);

    WorldViewer& viewer_;
    Z3D_Texture* colorDepth_ = nullptr;  // "engine/waterColorZ"
    Z3D_Texture* depth_ = nullptr;       // "engine/waterZ"
    Z3D_Texture* reduced_ = nullptr;     // the half-size scene copy, one pass long
};
