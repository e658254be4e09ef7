/*
 * Draws the water in three steps: a pre-pass writes the water's view depth and marks its pixels in
 * a stencil, the scene's colour is copied at half size, and a composite shades the marked pixels
 * over the scene. Render runs the steps and hands over to RenderMultisampled when the renderer has
 * a multisampled colour and depth pair. Both paths share DepthPrePass, BeginComposite and
 * EndComposite, which must run in that order because the composite reads what the pre-pass left.
 * The flag words in the viewer's state pick shader defines and optional draws. ResolveShaders has
 * to have found the effect before a pass can set its shader keys.
 */
#include "worldviewer/Water.h"

#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderPresets.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "worldviewer/BlobSteps.h"
#include "worldviewer/WorldViewer.h"

namespace {

// ResolveShaders stores the result for entry t in techniques[t], so the names must stay in the
// order of the Technique enum.
const char* const kTechniques[WorldViewerWater::TechniqueCount] = {
    "Technique_RenderWater",          "Technique_RenderWaterZOnly",           "Technique_RenderWaterDeferred",
    "Technique_BlurWaterBlobShape",   "Technique_RenderWaterBlobDiffraction", "Technique_RenderWaterBlobColor"};
// Same rule for the Define enum. LOD0 to LOD2 must also stay adjacent, because DrawPatches indexes
// them from defines[Lod0].
const char* const kDefines[WorldViewerWater::DefineCount] = {"LOD0", "LOD1", "LOD2", "USE_ZGZW_STREAM",
                                                             "WATERPLANE_TRANSITION_ENABLED", "R32_MRT"};
constexpr uint32_t kFormatArgb = 0, kFormatFloat = 4, kFormatDepthStencil = 8;
constexpr uint32_t kDepthTargetFlags = 0x12000, kTargetFlag = 0x10000;
constexpr uint32_t kWaterSection = 1;
// Alpha 0 over the blurred shapes' neutral (1, 0.5, 0.5), red in the low byte.
constexpr uint32_t kBlobClear = 0x007F7FFFu;
constexpr uint32_t kSampledDepthFlag = 0x200;  // the device samples the depth texture  // the water's patch list: P + 4096

bool Bit(uint32_t word, uint32_t bit) { return (word >> bit) & 1u; }

// Passes null through, so a target that could not be acquired simply binds an empty stage.
Z3D_GpuTexture* Gpu(Z3D_Texture* t) { return t ? static_cast<Z3D_GpuTexture*>(t->gpuTexture) : nullptr; }

}  // namespace

WorldViewerWater::~WorldViewerWater() { ReleaseTargets(); }

// An effect value of 255 means not resolved yet. A failed lookup leaves it at 255, so a later call
// tries again; after a success further calls return at once.
void WorldViewerWater::ResolveShaders() {
    if (effect != 255) return;
    const uint8_t e = Z3D_FindEffect("tolm/WorldViewer_Water.fx");
    if (e == kZ3D_EffectNotFound) return;
    effect = e;
    for (uint32_t d = 0; d < DefineCount; ++d) defines[d] = Z3D_ShaderDefine::Find(e, kDefines[d]);
    for (uint32_t t = 0; t < TechniqueCount; ++t) techniques[t] = Z3D_FindTechnique(e, kTechniques[t]);
}

// Bit 26 of the flags works inverted: the define is added when the bit is clear. R32_MRT needs
// extended bit 1 set and bit 0 clear. With flags 0 and extended 0x2002 (bits 13 and 1) all three
// defines are set; with extended 0x2003 bit 0 drops R32_MRT again.
uint64_t WorldViewerWater::ExtraDefines(uint32_t flags, uint32_t extended) const {
    uint64_t d = 0;
    if (!Bit(flags, 26)) d |= defines[UseZgzwStream];
    if (Bit(extended, 1) && !Bit(extended, 0)) d |= defines[R32Mrt];
    if (Bit(extended, 13)) d |= defines[WaterplaneTransition];
    return d;
}

// Acquires only what is missing and does not compare sizes: a target already held is kept whatever
// size is asked for, so a change of size needs ReleaseTargets first. A zero width or height does
// nothing.
void WorldViewerWater::CreateTargets(uint32_t width, uint32_t height) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r || !r->targetPool || !width || !height) return;
    if (!depth_)
        depth_ = r->targetPool->Acquire("engine/waterZ", 0, width, height, kFormatDepthStencil, 1, kDepthTargetFlags,
                                        &depth_);
    CreateColorDepth(width, height);
}

// Separate from CreateTargets because the multisampled path needs this target alone; its depth and
// stencil go into the scene's own buffer.
void WorldViewerWater::CreateColorDepth(uint32_t width, uint32_t height) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r || !r->targetPool || !width || !height || colorDepth_) return;
    colorDepth_ = r->targetPool->Acquire("engine/waterColorZ", 0, width, height, kFormatFloat, 1, 0, &colorDepth_);
}

// The blob target is not among these: RenderBlobs keeps it in the viewer state, not in this
// object.
void WorldViewerWater::ReleaseTargets() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r || !r->targetPool) return;
    if (depth_) r->targetPool->GiveBack(&depth_);
    if (colorDepth_) r->targetPool->GiveBack(&colorDepth_);
    if (reduced_) r->targetPool->GiveBack(&reduced_);
}

void WorldViewerWater::RenderBlobs(WorldViewerState& state, uint32_t width, uint32_t height) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    if (!r || !r->targetPool || !deferred || !width || !height) return;
    const Z3D_BlobList& list = deferred->waterBlobs;
    // Tested before any acquire, so a view without drawable blobs costs no target and leaves the
    // presence bit as it was.
    if (list.Empty() || !list.WouldDraw()) return;
    state.blobPresence |= 1;
    if (!state.waterBlob)
        state.waterBlob = r->targetPool->Acquire("engine/WaterBlob#1", 0, width, height, kFormatArgb, 1, kTargetFlag,
                                                 &state.waterBlob);
    Z3D_Texture* second = nullptr;
    // Scratch target for the blur, held only within this call. The blur goes from waterBlob to
    // second and back, so an even number of passes leaves the result in state.waterBlob.
    second = r->targetPool->Acquire("engine/WaterBlob#2", 0, width, height, kFormatArgb, 1, kTargetFlag, &second);
    if (state.waterBlob && second) {
        WorldViewerDrawBlobList(list, state.waterBlob, nullptr, kBlobClear);
        WorldViewerBlurBlob(second, state.waterBlob, effect, techniques[BlurWaterBlobShape]);
        WorldViewerBlurBlob(state.waterBlob, second, effect, techniques[BlurWaterBlobShape]);
    }
    if (second) r->targetPool->GiveBack(&second);
    r->SetBlendState(0);
}

// Must follow ApplyRenderContext, since the half-texel offset is computed from the size of colour
// target 0 as currently bound. DepthPrePass and BeginComposite each call it for that reason, after
// switching targets. Without grid constants it returns early and all these registers keep their
// earlier contents.
void WorldViewerWater::SetConstants() {
    Z3D_Device* d = g_Z3DDevice;
    WorldViewerState& s = viewer_.State();
    if (!s.gridConstants) return;
    d->SetVertexShaderConstants(20, s.gridConstants[0], 17);
    const float top[4] = {viewer_.heightRange.top, 0, 0, 0};
    d->SetVertexShaderConstants(64, top, 1);
    float offset[4];
    Z3D_GpuTexture* colour = d->CurrentTargets().colors[0].texture;
    WorldViewerHalfTexelOffset(renderSamples, colour ? float(colour->Width()) : 0.0f,
                               colour ? float(colour->Height()) : 0.0f, offset);
    d->SetVertexShaderConstants(52, offset, 1);
    // The nine vectors are contiguous, four floats each, so one upload from vectors[0] fills pixel
    // registers 35 to 43.
    d->SetPixelShaderConstants(ScrollRegister, vectors[0], 9);
    const float fixed[4] = {200.0f, -2.0f, -200.0f, 198.0f};
    d->SetVertexShaderConstants(51, fixed, 1);
}

void WorldViewerWater::BindTextures() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    const WorldViewerPreprocess& p = viewer_.preprocess;
    // Without a water block, stages 2 and 3 are explicitly set to null, so they cannot keep a
    // texture from an earlier draw.
    const bool block = p.terrain.hasWater;
    r->BindTexture(0, p.waterParams, 2);
    r->BindTexture(2, block ? p.terrain.water.textureA : nullptr, 6);
    r->BindTexture(3, block ? p.terrain.water.textureB : nullptr, 2);
    r->BindTexture(4, p.normalMap, 2);
    r->BindTexture(6, p.commonParams, 2);
    r->BindTexture(9, p.waterDetail, 6);
}

void WorldViewerWater::BindScrollMap() {
    const WorldViewerPreprocess& p = viewer_.preprocess;
    // The low bit of the index picks one of two maps, so a running counter works too: index 5
    // gives map 1, index 6 map 0.
    Z3D_GetRenderer()->BindTexture(1, p.scrollMaps[p.scrollIndex & 1], 0);
}

// Expects the context, constants and textures to be set already; it supplies the cull mode, the
// vertex input and the shader key. The depth pre-pass and the lit multisampled draw both use it,
// differing only in the technique.
void WorldViewerWater::DrawPatches(uint32_t technique, uint64_t extraDefines) {
    Z3D_Device* d = g_Z3DDevice;
    WorldViewerState& s = viewer_.State();
    d->SetCullMode(1);
    viewer_.SetPatchVertexDeclaration();
    // Of the two patch buffers, binds the one BufferIndex does not name: index 0 draws from buffer
    // 1, index 1 from buffer 0.
    viewer_.BindPatchVertexStream(1 - viewer_.BufferIndex());
    const uint8_t tech = techniques[technique];
    const uint8_t fx = effect;
    const uint64_t* lod = &defines[Lod0];
    // The callback sets the key for each section, with the index it receives choosing the
    // level-of-detail define to combine with the pass's own defines.
    viewer_.DrawPatchSections(kWaterSection, s.fixedTriangulation, -1, [&](uint32_t i) {
        const uint64_t mask = lod[i] | extraDefines;
        d->SetShaderKey(fx, tech, mask, mask);
    });
    d->SetVertexTexture(3, nullptr);
}

void WorldViewerWater::Downscale(Z3D_Texture* source, Z3D_Texture* target, bool maskWater) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    // The mask draw writes into the current context's colour target, so `source` must be that
    // target, as it is in Render. It must also come before the copy, so that the alpha travels
    // into the half-size texture. The multisampled path passes false: its stencil is not in
    // depth_.
    if (maskWater && Bit(viewer_.State().simulatorExtraFlags, 31) && depth_) {
        // The water's pixels of the source get alpha 1 (blend 33 writes alpha only).
        Z3D_RenderContext* c = r->PushRenderContextCopy();
        c->SetDepthTarget(depth_);
        r->ApplyRenderContext();
        r->ResetDrawState(33, 0, 9);
        r->SelectUtilityTechnique(Z3D_Renderer::TechFillConst);
        const float white[4] = {1, 1, 1, 1};
        d->SetPixelShaderConstants(0, white, 1);
        Z3D_DrawScreenQuad();
        r->PopRenderContext();
    }
    // A fresh context rather than a copy, so the half-size target is bound without the scene's
    // depth buffer.
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, target, 0, 0);
    r->ApplyRenderContext();
    r->ResetDrawState(0, 0, 0);
    d->SetTexture(0, Gpu(source));
    if (r->Presets()) d->SetSamplerState(0, r->Presets()->Sampler(1));
    r->SelectUtilityTechnique(Z3D_Renderer::TechCopy);
    Z3D_DrawScreenQuad();
    d->SetTexture(0, nullptr);
    r->PopRenderContext();
    r->ApplyRenderContext();
}

void WorldViewerWater::LinearizeSceneDepth(Z3D_Texture* depth, Z3D_Texture* target) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (!r || !d || !depth || !target) return;
    // The effect is looked up on first use and kept; while it is not found, the call draws nothing
    // and the next one searches again.
    if (mergeEffect == 255) {
        const uint8_t e = Z3D_FindEffect("tolm/WorldViewer_Preprocess.fx");
        if (e == kZ3D_EffectNotFound) return;
        mergeEffect = e;
        mergeTechnique = Z3D_FindTechnique(e, "Technique_MergeDepthBuffer");
    }
    Z3D_GpuTexture* gpu = Gpu(depth);
    if (!gpu) return;
    gpu->flags |= kSampledDepthFlag;
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, target, 0, 0);
    r->ApplyRenderContext();
    // The screen quad must not meet the culling the pass before left on
    // (a sky seen from inside culls the other winding).
    r->ResetDrawState(0, 0, 0);
    // The view depth P32 / (z - P22) of a stored depth z.
    const float projection[4] = {r->projection.m[2][2], r->projection.m[3][2], 0.0f, 0.0f};
    // Example for that formula: a projection with near 1 and far 11 has P22 = 1.1 and P32 = -1.1.
    // A stored 0 gives -1.1 / -1.1 = 1, and a stored 1 gives -1.1 / -0.1 = 11.
    d->SetPixelShaderConstants(0, projection, 1);
    r->BindTexture(0, depth, 0);
    d->SetShaderKey(mergeEffect, mergeTechnique, 0, 0);
    Z3D_DrawScreenQuad();
    d->SetTexture(0, nullptr);
    r->PopRenderContext();
    r->ApplyRenderContext();
}

// Transposes the view matrix: camera[c] holds its column c, one per register. The pixel shader
// gets all four columns in registers 50 to 53, the vertex shader only the first.
void WorldViewerWater::SetCameraVectors() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    float camera[4][4];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) camera[c][row] = r->view.m[row][c];
    g_Z3DDevice->SetVertexShaderConstants(50, camera[0], 1);
    g_Z3DDevice->SetPixelShaderConstants(50, camera[0], 4);
}

void WorldViewerWater::BindCompositeInputs(Z3D_Texture* reduced) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    Z3D_Texture* sceneLinear = depthTexture;
    // An explicitly set depthTexture wins; the deferred renderer's linear depth is the fallback,
    // and with neither stage 8 is empty.
    if (!sceneLinear && g_Z3D_DeferredRenderer) sceneLinear = g_Z3D_DeferredRenderer->linearDepth;
    d->SetTexture(5, Gpu(colorDepth_));
    d->SetTexture(8, Gpu(sceneLinear));
    d->SetTexture(10, Gpu(reduced));
    if (Z3D_RenderPresets* presets = r->Presets()) {
        d->SetSamplerState(5, presets->Sampler(0));
        d->SetSamplerState(8, presets->Sampler(0));
        d->SetSamplerState(10, presets->Sampler(1));
    }
}

// Used with two kinds of depth target: Render passes the water's own buffer, RenderMultisampled
// the scene's multisampled depth, which is why the caller chooses the clear flags.
void WorldViewerWater::DepthPrePass(Z3D_Texture* depth, uint32_t clearFlags, uint64_t extra) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    Z3D_RenderContext* pre = r->PushRenderContext();
    pre->SetColorTarget(0, colorDepth_, 0, 0);
    pre->SetDepthTarget(depth);
    r->ApplyRenderContext();
    // Pixels that no water covers keep this value, 10000 by default, and so read as far away in
    // the composite.
    d->ClearWithQuad(depthClear, depthClear, depthClear, depthClear);
    const uint32_t none[4] = {};
    d->Clear(clearFlags, none, 1.0f, 0);
    r->SetDepthStencilState(4, 7);
    r->SetBlendState(0);
    const bool displaced = Bit(viewer_.State().simulatorExtendedFlags, 2);
    if (displaced) d->SetVertexTexture(1, Gpu(viewer_.preprocess.waterDisplacement));
    SetConstants();
    BindTextures();
    DrawPatches(RenderWaterZOnly, extra);
    // With flag bit 18 the water plane is drawn too, inside the same context, so its depth and
    // stencil join those of the patches.
    if (Bit(viewer_.State().simulatorFlags, 18)) viewer_.waterPlane.Render(2);
    if (displaced) d->SetVertexTexture(1, nullptr);
    r->PopRenderContext();
    r->ApplyRenderContext();
    // DrawPatches left culling on; the screen quads that follow must not be culled by it.
    d->SetCullMode(0);
}

// Pushes a context that EndComposite pops, so the two calls must be paired. Targets are applied
// before SetConstants, which reads the colour target's size. A null reduced_ is allowed and leaves
// stage 10 empty.
void WorldViewerWater::BeginComposite(Z3D_Texture* colour, Z3D_Texture* depth, uint32_t blend, uint64_t extra) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, colour, 0, 0);
    c->SetDepthTarget(depth);
    r->ApplyRenderContext();
    r->SetBlendState(blend);
    SetCameraVectors();
    SetConstants();
    g_Z3DDevice->SetShaderKey(effect, techniques[RenderWaterDeferred], extra, extra);
    BindTextures();
    BindScrollMap();
    BindCompositeInputs(reduced_);
}

void WorldViewerWater::EndComposite() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    // Unbinds each stage the composite filled; stage 7 is not used. This comes before the callers
    // give the half-size copy back to the pool, so it is no longer bound when its memory is
    // reused.
    for (uint32_t stage : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u}) g_Z3DDevice->SetTexture(stage, nullptr);
    r->PopRenderContext();
    r->ApplyRenderContext();
    r->SetBlendState(0);
    r->SetDepthStencilState(1, 0);
    g_Z3DDevice->SetCullMode(1);
}

void WorldViewerWater::Render() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    Z3D_RenderContext* view = r ? r->CurrentRenderContext() : nullptr;
    if (!d || !view || !r->targetPool) return;
    renderSamples = r->msaaOn ? r->msaaMode : 0;
    if (renderSamples && r->msaaColor && r->msaaDepth) {
        RenderMultisampled();
        return;
    }
    if (!view->colors[0] || !view->depth) return;
    WorldViewerState& s = viewer_.State();
    Z3D_Texture* sceneColour = view->colors[0];
    Z3D_Texture* sceneDepth = view->depth;
    const uint64_t extra = ExtraDefines(s.simulatorFlags, s.simulatorExtendedFlags);
    d->SetAlphaTest(false);
    CreateTargets(sceneDepth->width, sceneDepth->height);
    // Without either target the water is skipped for this frame and the scene stays untouched.
    if (!depth_ || !colorDepth_) return;

    // Depth pre-pass: the water's view depth, and its pixels marked in the stencil.
    DepthPrePass(depth_, 0x30, extra);

    // Half size rounded up, so an odd edge still has a texel: 1281 gives 641. If the acquire
    // fails, the copy and the blobs are skipped but the composite still runs.
    reduced_ = r->targetPool->Acquire("engine/reducedColorBuffer", 0, (sceneDepth->width + 1) / 2,
                                      (sceneDepth->height + 1) / 2, kFormatArgb, 1, kTargetFlag, &reduced_);
    if (reduced_) {
        Downscale(sceneColour, reduced_, true);
        RenderBlobs(s, reduced_->width, reduced_->height);
    }

    // The composite over the scene, where the stencil marks the water.
    BeginComposite(sceneColour, depth_, 18, extra);
    // The same stencil state as the mask draw in Downscale, so the quad shades the pixels that the
    // pre-pass marked.
    r->SetDepthStencilState(0, 9);
    Z3D_DrawScreenQuad();
    EndComposite();
    // Given back after every pass: its memory serves the rest of the frame.
    r->targetPool->GiveBack(&depth_);
    if (reduced_) r->targetPool->GiveBack(&reduced_);
}

// Differs from the single-sample path in three ways: water depth and stencil share the scene's
// depth buffer, the half-size copy is taken from the resolved colour, and the composite can be
// geometry instead of a quad.
void WorldViewerWater::RenderMultisampled() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    WorldViewerState& s = viewer_.State();
    Z3D_Texture* colour = r->msaaColor;
    Z3D_Texture* depth = r->msaaDepth;
    Z3D_Texture* resolved = r->resolvedColor ? r->resolvedColor : r->backBufferColor;
    const uint64_t extra = ExtraDefines(s.simulatorFlags, s.simulatorExtendedFlags);
    d->SetAlphaTest(false);
    if (resolved) RenderBlobs(s, (resolved->width + 1) / 2, (resolved->height + 1) / 2);

    // The water's depth and stencil go into the scene's own multisampled
    // depth. Our composite reads the water's view depth on stage 5, so the
    // pass writes it into "engine/waterColorZ" rather than into the alpha
    // of the multisampled colour.
    CreateColorDepth(depth->width, depth->height);
    if (!colorDepth_) return;
    DepthPrePass(depth, 0x20, extra);

    // Must come before Downscale, which reads the resolved colour and not the multisampled one.
    r->ResolveMsaa(true, false);
    if (resolved)
        reduced_ = r->targetPool->Acquire("reducedColorBuffer", 0, (resolved->width + 1) / 2,
                                          (resolved->height + 1) / 2, kFormatArgb, 1, kTargetFlag, &reduced_);
    if (reduced_) Downscale(resolved, reduced_, false);

    BeginComposite(colour, depth, 1, extra);
    r->SetDepthStencilState(0, 8);
    // Extra flag bit 25 chooses the lit patches; otherwise a quad shades the marked pixels as in
    // Render. DrawPatches sets its own shader keys, replacing the one from BeginComposite, while
    // the quad relies on that key.
    if (Bit(s.simulatorExtraFlags, 25)) {
        // The water as lit geometry, on the depth its pre-pass left.
        r->SetDepthStencilState(1, 9);
        DrawPatches(RenderWater, extra);
        if (Bit(s.simulatorFlags, 18)) viewer_.waterPlane.Render(0);
    } else {
        r->SetDepthStencilState(0, 9);
        Z3D_DrawScreenQuad();
    }
    EndComposite();
    if (reduced_) r->targetPool->GiveBack(&reduced_);
}
