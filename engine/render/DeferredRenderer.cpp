/*
 * Creates the deferred renderer and manages the resources it holds between and during views. Solid
 * default textures belong to it, screen-sized targets are borrowed from the renderer's pool, and
 * the scene depth pointers are merely noted. Setup makes the textures and the linear depth target,
 * while SetupShaders copies ids from a lookup done once per run. Acquiring fills only empty slots
 * and giving back empties them, so a null slot means that the target is not held.
 */
#include "render/DeferredRenderer.h"

#include <new>

#include "core/Allocator.h"
#include "render/Device.h"
#include "render/Light.h"
#include "render/RenderContext.h"
#include "render/RenderTargetPool.h"
#include "render/Renderer.h"
#include "render/ShaderData.h"

// Points at the renderer constructed last.
Z3D_DeferredRenderer* g_Z3D_DeferredRenderer = nullptr;

namespace {

constexpr uint32_t kTargetFlags = 0x10000;
constexpr uint32_t kFormatArgb = 0, kFormatHalf4 = 3, kFormatFloat = 4;

// What the first call of the run found: later shader data is not looked at
// again, and a renderer made anew copies these.
struct ShaderIds {
    // Set even when the fog effect is missing, so a failed lookup is not tried again.
    bool done = false;
    uint8_t fogEffect = 255;
    // 143 stays in these slots when the effect is not found, because the lookup returns before the
    // techniques.
    uint8_t fogTechniques[Z3D_DeferredRenderer::FogTechniqueCount] = {143, 143, 143};
    uint64_t fogSunDefines = 0;
    uint8_t compositeTechnique = 143;
    uint64_t compositeDefines = 0;
    uint64_t shadowDefines[7] = {};
} g_shaderIds;

// The shadow defines do not depend on the fog effect and are read first, so they are filled even
// when the early return is taken.
void LookUpShaders(ShaderIds& ids) {
    ids.done = true;
    // This order fixes the meaning of the indices in shadowDefines: index 3 is Z3D_UseVsm, for
    // example.
    static constexpr Z3D_GlobalDefine kShadow[7] = {Z3D_UseShadowForward, Z3D_SunShadow2Viewports,
                                                    Z3D_SunShadow3Viewports, Z3D_UseVsm, Z3D_SoftPcf,
                                                    Z3D_EnableCascadedViewportFade, Z3D_EnableFarShadowsFade};
    for (uint32_t i = 0; i < 7; ++i) ids.shadowDefines[i] = g_Z3D_GlobalDefines[kShadow[i]];
    ids.fogEffect = Z3D_FindEffect("core/fog.fx");
    if (ids.fogEffect == kZ3D_EffectNotFound) return;
    ids.fogTechniques[Z3D_DeferredRenderer::FogHeight] = Z3D_FindTechnique(ids.fogEffect, "tech_FogSky");
    ids.fogTechniques[Z3D_DeferredRenderer::FogExponential] = Z3D_FindTechnique(ids.fogEffect, "tech_FogExp");
    ids.fogTechniques[Z3D_DeferredRenderer::FogLinear] = Z3D_FindTechnique(ids.fogEffect, "tech_FogLinear");
    ids.compositeTechnique = Z3D_FindTechnique(ids.fogEffect, "tech_TolmFog");
    ids.fogSunDefines = Z3D_ShaderDefine::Find(ids.fogEffect, "USE_FOG_SUN");
    ids.compositeDefines = Z3D_ShaderDefine::Find(ids.fogEffect, "FOG_WATER_Z");
}

// Targets of the screen's size (the output rectangle).
Z3D_Texture* ScreenTarget(const char* name, uint32_t format) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    // Without a pool the slot stays null, and a later create call tries again.
    if (!r->targetPool) return nullptr;
    uint32_t w = 0, h = 0;
    Z3D_GetScreenSize(&w, &h);
    // A zero side is raised to 1, so a 0 by 720 screen asks for a 1 by 720 target.
    return r->targetPool->Acquire(name, 0, w ? w : 1, h ? h : 1, format, 1, kTargetFlags, nullptr);
}

// ---- steps of subsystems not built yet ----
// Stand-in: the passes' set-up and begin-frame steps.
void PreparePasses() {}
// Stand-in: the post-process chain takes the lighting preset's parameters.
void CopyPostProcessParameters() {}
// Stand-in: the post-process chain's HDR set-up.
void SetupPostProcessHdr() {}
// Stand-in: the post-process effects let their targets go.
void ReleasePostProcessTargets() {}
// Stand-in: the per-view frame: culling, shadow views, G-buffer, lighting,
// the buckets of the visible set, fog, transparency and the post chain.
void RenderViewFrame(Z3D_ViewDesc&) {}

}  // namespace

Z3D_DeferredRenderer::Z3D_DeferredRenderer() { g_Z3D_DeferredRenderer = this; }

// If a pool target is still held, Z3D_GetRenderer() must still return a renderer here, because
// GiveBack reads its pool.
Z3D_DeferredRenderer::~Z3D_DeferredRenderer() {
    ReleaseSizeTargets();
    for (Z3D_Texture*& t : defaultTextures) {
        Z3D_DestroySolidTexture(t);
        t = nullptr;
    }
    // Cleared only if it still points here, so destroying an older renderer does not unhook a
    // newer one.
    if (g_Z3D_DeferredRenderer == this) g_Z3D_DeferredRenderer = nullptr;
}

// Can be called again: it creates only what is missing. The result depends on the two textures
// alone; a missing linear depth target is not a failure.
bool Z3D_DeferredRenderer::Setup() {
    if (!defaultTextures[0]) defaultTextures[0] = Z3D_CreateSolidTexture(0xFF8080FFu);
    if (!defaultTextures[1]) defaultTextures[1] = Z3D_CreateSolidTexture(0x000000FFu);
    CreateSizeTargets();
    return defaultTextures[0] && defaultTextures[1];
}

void Z3D_DeferredRenderer::SetupShaders() {
    if (!g_shaderIds.done) LookUpShaders(g_shaderIds);
    fogEffect = g_shaderIds.fogEffect;
    for (uint32_t i = 0; i < FogTechniqueCount; ++i) fogTechniques[i] = g_shaderIds.fogTechniques[i];
    fogSunDefines = g_shaderIds.fogSunDefines;
    compositeTechnique = g_shaderIds.compositeTechnique;
    compositeDefines = g_shaderIds.compositeDefines;
    for (uint32_t i = 0; i < 7; ++i) shadowDefines[i] = g_shaderIds.shadowDefines[i];
}

void Z3D_DeferredRenderer::SetupHdr() { SetupPostProcessHdr(); }

// Forgetting the sun makes SunDirection return its default until a sun is set for this view. A
// viewMode with 0x40 or 0x08 set turns capturing off: 0x48 gives 0, 0x01 gives 1.
void Z3D_DeferredRenderer::BeginView(uint32_t viewMode) {
    sun = nullptr;
    PreparePasses();
    // Captures and mirrored views capture nothing themselves.
    captureSwitch = (viewMode & (0x40 | 0x08)) ? 0 : 1;
    CopyPostProcessParameters();
}

// Takes the depth of the context current at this moment, so the view's context must be set before
// the call.
void Z3D_DeferredRenderer::AfterViewContext() {
    const Z3D_RenderContext* c = Z3D_GetRenderer()->CurrentRenderContext();
    sceneDepthTarget = c ? c->depth : nullptr;
}

void Z3D_DeferredRenderer::RenderView(Z3D_ViewDesc& view) { RenderViewFrame(view); }

void Z3D_DeferredRenderer::EndView() { ReleaseFrameTargets(); }

// The slot is cleared even when there is no pool to take the texture.
void Z3D_DeferredRenderer::GiveBack(Z3D_Texture** slot) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (*slot && r->targetPool) r->targetPool->GiveBack(slot);
    *slot = nullptr;
}

void Z3D_DeferredRenderer::ReleaseSizeTargets() {
    // The pool is emptied next: nothing may keep pointing into it.
    for (Z3D_Texture** t : {&normalPosition, &lightParameters, &albedoParameters, &linearDepth}) GiveBack(t);
    // These two were not acquired here, so they are dropped rather than given back.
    sceneDepthTarget = sceneDepth = nullptr;
    ReleasePostProcessTargets();
}

void Z3D_DeferredRenderer::CreateSizeTargets() {
    if (!linearDepth) linearDepth = ScreenTarget("engine/RenderTargetID_LinearZ", kFormatFloat);
}

// A held normalPosition is the sign that the G-buffer exists; without it nothing is recreated. All
// three are given back first, because the create step skips filled slots and would keep the old
// formats.
void Z3D_DeferredRenderer::RecreateGBuffer() {
    if (!normalPosition) return;
    for (Z3D_Texture** t : {&normalPosition, &lightParameters, &albedoParameters}) GiveBack(t);
    CreateGBufferTargets();
}

void Z3D_DeferredRenderer::CreateGBufferTargets() {
    // Without independent bit depths, the parameter targets take the same format as
    // normalPosition, so all three match.
    const uint32_t parameters = Z3D_GetRenderer()->independentBitDepths ? kFormatArgb : kFormatHalf4;
    if (!normalPosition) normalPosition = ScreenTarget("engine/RenderTargetID_GBufferNormalPosition", kFormatHalf4);
    if (!lightParameters) lightParameters = ScreenTarget("engine/RenderTargetID_GBufferLightParam", parameters);
    if (!albedoParameters) albedoParameters = ScreenTarget("engine/RenderTargetID_GBufferAlbedoParam", parameters);
}

// Only this target goes back at the end of a view; the two parameter targets and the linear depth
// stay held.
void Z3D_DeferredRenderer::ReleaseFrameTargets() { GiveBack(&normalPosition); }

void Z3D_DeferredRenderer::BindGBufferNormalPosition(uint32_t samplerPreset) {
    if (normalPosition && !(flags & Disabled)) Z3D_GetRenderer()->BindTexture(15, normalPosition, samplerPreset);
}

// Also binds the normal-position texture to slot 15 with sampler preset 0, if it is held and the
// renderer is not disabled.
void Z3D_DeferredRenderer::SetSceneDepth(Z3D_Texture* depth) {
    sceneDepth = depth;
    BindGBufferNormalPosition(0);
}

// Uses row 1 of the sun's transform, or straight down negative z when the view has no sun.
mth::Vector3 Z3D_DeferredRenderer::SunDirection() const {
    return sun ? sun->transform.Row(1) : mth::Vector3{0.0f, 0.0f, -1.0f};
}

// Returns null if either the memory or the set-up fails. In the second case the destroy call also
// releases a texture that was created and clears the global pointer.
Z3D_DeferredRenderer* Z3D_CreateDeferredRenderer() {
    void* block = mem::GetAllocator().TryAllocAligned(sizeof(Z3D_DeferredRenderer), 16);
    if (!block) return nullptr;
    auto* d = new (block) Z3D_DeferredRenderer;
    if (!d->Setup()) {
        Z3D_DestroyDeferredRenderer(d);
        return nullptr;
    }
    return d;
}

void Z3D_DestroyDeferredRenderer(Z3D_DeferredRenderer* deferred) {
    if (!deferred) return;
    // The object was built with placement new in an aligned block, so it is destroyed by hand and
    // the block goes back to the same allocator; a plain delete would not match.
    deferred->~Z3D_DeferredRenderer();
    mem::GetAllocator().FreeAligned(deferred);
}
