// The lava and soft-ground blobs of the particles sub-object: the scene
// pipeline's blob lists drawn into half-size targets and blurred, for the
// game materials to shade what stands in lava or sinks into soft ground.

#include <cstring>

#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "worldviewer/BlobSteps.h"
#include "worldviewer/Particles.h"
#include "worldviewer/WorldViewer.h"

namespace {

constexpr uint32_t kBlobFlags = 0x10000, kFormatArgb = 0, kFormatDepth = 8;
// Stands where the other lookups pass an effect index: the MSAA2X define is asked for under 254
// and not under one of the two blob effects.
constexpr uint8_t kGlobalDefines = 254;

}  // namespace

// Draws inside a pushed context and pops it again without applying the caller's. The caller's
// targets are therefore not rebound here, and a step that draws into them has to call
// ApplyRenderContext first, as CompositeSoftGround does.
void WorldViewerDrawBlobList(const Z3D_BlobList& list, Z3D_Texture* target, Z3D_Texture* depth,
                             uint32_t clearColour) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    r->SetBlendState(0);
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, target, 0, 0);
    if (depth) c->SetDepthTarget(depth);
    r->ApplyRenderContext();
    const uint32_t clear[4] = {clearColour, 0, 0, 0};
    // The depth target is optional: lava passes none and clears colour alone with mask 1, soft
    // ground passes one and clears with 0x31, depth to 1.0 and stencil to 0.
    g_Z3DDevice->Clear(depth ? 0x31 : 1, clear, 1.0f, 0);
    list.Draw();
    r->SetBlendState(0);
    g_Z3DDevice->SetCullMode(0);
    r->PopRenderContext();
}

// Source and target must be two different textures, because a texture cannot be sampled while it
// is being drawn into. The blend state is not set here: the passes rely on the blend 0 that
// WorldViewerDrawBlobList leaves. Constants the technique needs must be set by the caller
// beforehand.
void WorldViewerBlurBlob(Z3D_Texture* target, Z3D_Texture* source, uint8_t effect, uint8_t technique) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, target, 0, 0);
    r->ApplyRenderContext();
    r->BindTexture(0, source, 1);
    g_Z3DDevice->SetShaderKey(effect, technique, 0, 0);
    Z3D_DrawScreenQuad();
    r->PopRenderContext();
}

// Runs at the start of each pass and is cheap once both effects are known. An index of 255 means
// not found yet: a failed lookup leaves it at 255, so the next pass tries again. The two effects
// are resolved independently of each other.
void WorldViewerParticles::LookUpBlobShaders() {
    if (lavaEffect == 255) {
        const uint8_t e = Z3D_FindEffect("tolm/fakeLava.fx");
        if (e != kZ3D_EffectNotFound) {
            lavaEffect = e;
            blobTechniques[BlurLavaBlob] = Z3D_FindTechnique(e, "Technique_BlurLavaBlob");
        }
    }
    if (softGroundEffect == 255) {
        const uint8_t e = Z3D_FindEffect("tolm/fakeSoftground.fx");
        if (e != kZ3D_EffectNotFound) {
            softGroundEffect = e;
            blobTechniques[BlurSoftgroundBlob] = Z3D_FindTechnique(e, "Technique_BlurSoftgroundBlob");
            blobTechniques[CopySoftgroundBlob] = Z3D_FindTechnique(e, "Technique_CopySoftgroundBlob");
        }
    }
    // Stands outside both guards, so the define is looked up afresh on each call.
    msaaDefine = Z3D_ShaderDefine::Find(kGlobalDefines, "MSAA2X");
}

// Fills three shader registers for each of the six passes: two with four (u, v) offset pairs, one
// with the weight. u and v are the size of one texel, so the table is in texels.
void WorldViewerParticles::BuildSoftGroundBlur(float u, float v, float out[6][3][4]) {
    static constexpr float kOffsets[6][8] = {
        {-3, -1.5f, -1.5f, 3, 3, -1.5f, 1.5f, 3},
        {-2.5f, -1, -1, 2.5f, 2.5f, -1.5f, 2, 1.5f},
        {-1.5f, -1, -1, 2, 2, -1.5f, 1.5f, 1.5f},
        {-1, -2, -2, 1, 1, -2.9f, 1.85f, 2.3f},
        {-0.95f, -1.1f, -1.2f, 0.57f, 0.7f, -0.5f, 1.1f, 0.9f},
        {-0.5f, -1.5f, -1, 1.25f, 0.75f, -1.33f, 0.666f, 0.77f},
    };
    // Even entries are scaled by u and odd ones by v. For a 640 x 360 target the first register of
    // pass 0 becomes (-3/640, -1.5/360, -1.5/640, 3/360).
    for (int k = 0; k < 6; ++k) {
        for (int i = 0; i < 8; ++i) out[k][i / 4][i % 4] = kOffsets[k][i] * (i % 2 ? v : u);
        const float weight = k < 4 ? 0.5f : 0.6f;
        out[k][2][0] = out[k][2][1] = out[k][2][2] = weight;
        out[k][2][3] = 1.0f;
    }
}

// Leaves the blurred result in state.lavaBlob, which stays acquired for later readers. On an early
// return blurPasses stays 0.
void WorldViewerParticles::RenderLavaBlobs(WorldViewerState& state, uint32_t w, uint32_t h) {
    blurPasses = 0;
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    if (!r || !r->targetPool || !g_Z3DDevice || !deferred || !w || !h) return;
    const Z3D_BlobList& list = deferred->lavaBlobs;
    if (list.Empty() || !list.WouldDraw()) return;
    LookUpBlobShaders();
    // Set before the targets are acquired, so the bit tells that the list has something to draw,
    // not that a finished target exists.
    state.blobPresence |= 2;
    // A target still held is reused as it is; w and h count only when a new one is acquired.
    if (!state.lavaBlob)
        state.lavaBlob = r->targetPool->Acquire("engine/LavaBlob#1", 0, w, h, kFormatArgb, 1, kBlobFlags, &state.lavaBlob);
    Z3D_Texture* second = nullptr;
    second = r->targetPool->Acquire("engine/LavaBlob#2", 0, w, h, kFormatArgb, 1, kBlobFlags, &second);
    // The pool was given the address of the local variable, so the second target has to go back
    // before the function returns, on this path too.
    if (!state.lavaBlob || !second) {
        if (second) r->targetPool->GiveBack(&second);
        return;
    }
    WorldViewerDrawBlobList(list, state.lavaBlob, nullptr, 0);
    // Two passes, there and back: the list is drawn into lavaBlob, blurred into the second target
    // and blurred back, so the result ends where readers look for it.
    WorldViewerBlurBlob(second, state.lavaBlob, lavaEffect, blobTechniques[BlurLavaBlob]);
    WorldViewerBlurBlob(state.lavaBlob, second, lavaEffect, blobTechniques[BlurLavaBlob]);
    blurPasses = 2;
    r->targetPool->GiveBack(&second);
    r->SetBlendState(0);
}

// Follows the lava path with a depth target and six passes. It shares blurPasses with
// RenderLavaBlobs, so the field tells about whichever ran last.
void WorldViewerParticles::RenderSoftGroundBlobs(WorldViewerState& state, uint32_t w, uint32_t h) {
    blurPasses = 0;
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    if (!r || !r->targetPool || !g_Z3DDevice || !deferred || !w || !h) return;
    const Z3D_BlobList& list = deferred->softGroundBlobs;
    if (list.Empty() || !list.WouldDraw()) return;
    LookUpBlobShaders();
    state.blobPresence |= 4;
    Z3D_RenderTargetPool* pool = r->targetPool;
    if (!state.softBlob)
        state.softBlob = pool->Acquire("engine/SoftBlob#1", 0, w, h, kFormatArgb, 1, kBlobFlags, &state.softBlob);
    if (!state.softBlobDepth)
        state.softBlobDepth =
            pool->Acquire("engine/SoftBlobZBuffer#1", 0, w, h, kFormatDepth, 1, kBlobFlags, &state.softBlobDepth);
    Z3D_Texture* second = nullptr;
    second = pool->Acquire("engine/SoftgroundBlob#2", 0, w, h, kFormatArgb, 1, kBlobFlags, &second);
    // Drawing needs all three targets. If one is absent the block is skipped, but the second and
    // the depth target are still given back below.
    if (state.softBlob && state.softBlobDepth && second) {
        WorldViewerDrawBlobList(list, state.softBlob, state.softBlobDepth, 0);
        // The offsets stay those of the first step's size.
        if (!softBlurMade) {
            BuildSoftGroundBlur(1.0f / float(second->width), 1.0f / float(second->height), softBlur);
            softBlurMade = true;
        }
        // Even passes read softBlob and write the second target, odd ones go back. The number of
        // passes must stay even, or the last result would lie in the target that is given back.
        for (uint32_t k = 0; k < 6; ++k) {
            // Each pass has offsets of its own, so registers 127 to 129 are loaded again before
            // each quad.
            g_Z3DDevice->SetPixelShaderConstants(127, softBlur[k][0], 3);
            const bool even = k % 2 == 0;
            WorldViewerBlurBlob(even ? second : state.softBlob, even ? state.softBlob : second, softGroundEffect,
                                blobTechniques[BlurSoftgroundBlob]);
        }
        blurPasses = 6;
    }
    if (second) pool->GiveBack(&second);
    // Depth serves only while the list is drawn. softBlob is kept, since CompositeSoftGround reads
    // it and then returns it.
    if (state.softBlobDepth) pool->GiveBack(&state.softBlobDepth);
    r->SetBlendState(0);
}

// Must come after RenderSoftGroundBlobs: without a softBlob there is nothing to lay over the scene
// and it returns at once.
void WorldViewerParticles::CompositeSoftGround(WorldViewerState& state) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (!r || !d || !state.softBlob) return;
    LookUpBlobShaders();
    // Over the current context's targets, whatever a step before left bound.
    r->ApplyRenderContext();
    r->BindTexture(0, state.softBlob, 8);
    r->BindTexture(2, softGroundTexture, 2);
    viewer_.BindDepthTexture(8);
    const uint64_t second = r->msaaOn ? msaaDefine : 0;
    d->SetShaderKey(softGroundEffect, blobTechniques[CopySoftgroundBlob], 0, second);
    d->SetCullMode(0);
    r->SetBlendState(1);
    r->SetDepthStencilState(0, 0);
    // Two registers starting at entry 22 go to 128 and 129, replacing what the last blur pass left
    // there.
    if (state.gridConstants) d->SetPixelShaderConstants(128, state.gridConstants[22], 2);
    Z3D_DrawScreenQuad();
    if (r->targetPool) r->targetPool->GiveBack(&state.softBlob);
    // Unbound so that the returned texture is not still set for sampling when the pool hands it
    // out as a target.
    d->SetTexture(0, nullptr);
    d->SetTexture(2, nullptr);
}
