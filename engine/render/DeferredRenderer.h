#pragma once

// The deferred side of the renderer as far as the renderer core drives it:
// made and set up with the renderer, its shaders found once per run, its
// steps around each view, its pooled targets (the G-buffer, the linear
// depth) given back and taken again with the back buffer's size, and what
// the core's full-screen passes read of it (fog and composite shaders, the
// sun, the normal/position target). Its lighting, G-buffer fill and post
// chain come later.

#include <cstdint>

#include "core/math/Vector3.h"

struct Z3D_Texture;
struct Z3D_ViewDesc;
class Z3D_Light;

class alignas(16) Z3D_DeferredRenderer {
public:
    // Set while the deferred side is switched off: nothing binds its targets.
    static constexpr uint32_t Disabled = 0x2;
    enum FogTechnique : uint32_t { FogHeight, FogExponential, FogLinear, FogTechniqueCount };

    // Publishes itself as g_Z3D_DeferredRenderer.
    Z3D_DeferredRenderer();
    // Gives back its targets, destroys its default textures and clears the
    // global when it is the one published.
    ~Z3D_DeferredRenderer();
    Z3D_DeferredRenderer(const Z3D_DeferredRenderer&) = delete;
    Z3D_DeferredRenderer& operator=(const Z3D_DeferredRenderer&) = delete;

    // The renderer's set-up of it: default textures and the targets that
    // follow the back buffer. False when a default texture cannot be made.
    bool Setup();
    // Every frame; the lookups happen at the first call of the run only.
    void SetupShaders();
    void SetupHdr();
    // Before the view's render context: a new view has no sun yet.
    void BeginView(uint32_t viewMode);
    // After it: the scene depth target is the view context's depth.
    void AfterViewContext();
    // What the scene passes draw of the view, between the two.
    void RenderView(Z3D_ViewDesc& view);
    void EndView();

    // Around a display change: every pooled target let go, then those
    // kept from frame to frame taken again at the new size.
    void ReleaseSizeTargets();
    void CreateSizeTargets();
    // After a device reset: the G-buffer targets it holds are taken anew.
    void RecreateGBuffer();

    void CreateGBufferTargets();
    // The end of a view: the normal/position target goes back.
    void ReleaseFrameTargets();
    // Stage 15, when the target exists and the deferred side is on.
    void BindGBufferNormalPosition(uint32_t samplerPreset);
    // The depth later passes read; the normal/position target is bound again.
    void SetSceneDepth(Z3D_Texture* depth);

    // The way the sun shines (its second axis); straight down without one,
    // so that towards the sun is then up.
    mth::Vector3 SunDirection() const;

    uint32_t flags = 0;
    const Z3D_Light* sun = nullptr;  // not owned; the frame's sun
    uint32_t captureSwitch = 0;
    Z3D_Texture* sceneDepthTarget = nullptr;  // not owned
    Z3D_Texture* sceneDepth = nullptr;        // not owned
    Z3D_Texture* normalPosition = nullptr;
    Z3D_Texture* lightParameters = nullptr;
    Z3D_Texture* albedoParameters = nullptr;
    Z3D_Texture* linearDepth = nullptr;
    Z3D_Texture* defaultTextures[2] = {};  // flat normal, black

    // "core/fog.fx": three fog kinds, the sun term of the height fog, and
    // the world viewer's composite with its source define.
    uint8_t fogEffect = 255;
    uint8_t fogTechniques[FogTechniqueCount] = {143, 143, 143};
    uint64_t fogSunDefines = 0;
    uint8_t compositeTechnique = 143;
    uint64_t compositeDefines = 0;
    // Global shadow defines copied from the renderer core for the sun shadows.
    uint64_t shadowDefines[7] = {};

private:
    void GiveBack(Z3D_Texture** slot);
};

// The one deferred renderer (null while none exists).
extern Z3D_DeferredRenderer* g_Z3D_DeferredRenderer;

// Made 16-byte aligned through the allocator service and set up; null when
// memory or its set-up fails.
Z3D_DeferredRenderer* Z3D_CreateDeferredRenderer();
void Z3D_DestroyDeferredRenderer(Z3D_DeferredRenderer* deferred);
