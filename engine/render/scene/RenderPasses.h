#pragma once

// The deferred renderer's pass objects: each draws one of the main
// collector's render lists with its own device states, constant block and, for some,
// its own shaders and targets; the items' materials supply the rest.

#include <cstdint>

#include "render/device/RenderPass.h"

struct Z3D_Texture;

// Slots of the deferred renderer's pass table.
enum Z3D_PassSlot : uint32_t {
    Z3D_SlotGBuffer = 6,
    Z3D_SlotOpaqueAfterLighting = 7,
    Z3D_SlotZPrepass = 8,
    Z3D_SlotShadowMap = 9,
    Z3D_SlotTransparency = 10,
    Z3D_SlotRefractionGBuffer = 11,
    Z3D_SlotReflection = 12,
    Z3D_SlotSecondGBuffer = 13,
    Z3D_SlotAfterLighting = 14,
    Z3D_SlotPostLit = 15,
    Z3D_SlotTextureProjection = 16,
    Z3D_SlotScreenElements = 17,
    Z3D_SlotPostProcessMask = 18,
    Z3D_SlotOutline = 19,
    Z3D_SlotViewerDecals = 20,
    Z3D_SlotViewerWater = 21,
    Z3D_SlotViewerVegetation = 22,
    Z3D_SlotViewerLate = 23,
    Z3D_SlotMovieConverter = 25,
    Z3D_SlotForwardZ = 26,
    Z3D_SlotForwardNormalZ = 27,
    Z3D_SlotInterface = 28,
    Z3D_PassSlotCount = 32
};

// Bits of the renderer's view mode the passes read and set.
constexpr uint32_t Z3D_ModeTransparency = 0x01, Z3D_ModeMirrored = 0x08, Z3D_ModeZPrepass = 0x20,
                   Z3D_ModeCapture = 0x40;

// What every pass of the table shares: its mask and id, the filter word,
// the block's draw mode, and the one-time lookup of its effect.
class Z3D_ScenePass : public Z3D_RenderPass {
public:
    static constexpr uint32_t FilterWord = 0x64803002u;
    // Mode bits of the block.
    static constexpr uint32_t ModeForward = 0x2, ModeOrthoShadow = 0x4, ModeDepthOnly = 0x8, ModeNormals = 0x10,
                              ModeDepthBias = 0x40, ModeColourOutput = 0x80, ModeOcclusion = 0x200;

    Z3D_ScenePass(int32_t id, uint32_t mask, uint8_t drawMode, bool withBlock = true);
    void Setup() override {}
    // Passes with an effect: 1 when it was looked up now, 0 later; the others 1.
    uint32_t PerFrame() override;

    // The block's first and second depth-stencil states, by (mode, variant).
    void SetBlockDepthStencil(uint32_t m0, uint32_t v0, uint32_t m1, uint32_t v1);
    // The effect index (255 until looked up).
    uint8_t Effect() const { return targetIndex; }

    const char* effectName = nullptr;
    static constexpr uint32_t MaxTechniques = 3;
    const char* techniqueNames[MaxTechniques] = {};
    uint8_t techniques[MaxTechniques] = {143, 143, 143};
    const char* defineName = nullptr;
    uint64_t define = 0;

protected:
    // After the effect was found: the pass's own lookups.
    virtual void LoadShaders() {}
    // The base prepare and the view constants.
    void PrepareWithView();
};

// Made in the deferred renderer's order into slots 6-28 (25 and 28 stay
// empty: the movie converter and the interface renderer are the renderer
// core's and the interface's). False when one cannot be made; the slots
// made stay filled.
bool Z3D_CreateScenePasses(Z3D_RenderPass* slots[Z3D_PassSlotCount]);
void Z3D_DestroyScenePasses(Z3D_RenderPass* slots[Z3D_PassSlotCount]);

// The z-prepass's 48 prepared shaders, 8 per technique-and-define row,
// that materials draw their depth with while the z-prepass flag is set.
struct Z3D_ShaderRef;
const Z3D_ShaderRef* Z3D_ZPrepassShaders();

// The shadow-map pass's constants, filled by the shadow views before its prepare.
class Z3D_ShadowMapPass final : public Z3D_ScenePass {
public:
    Z3D_ShadowMapPass();
    void Begin() override;
    void End() override;
    float k[12] = {};
    uint32_t colourOutput = 0;
    // Recorded from the render-target pool: depth textures can be sampled.
    bool depthTextures = false;
};
