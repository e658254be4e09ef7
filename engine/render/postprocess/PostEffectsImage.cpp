/*
 * Prepares the image effects of the chain: digital glitch, box blur, noise, refraction, depth of
 * field and shake. Most of them follow one path: Render draws into pool targets, Bind puts the
 * result on the effect's own stage of the main draw, and Release returns it. Box blur, depth of
 * field and shake read the scene downscale, which has to render before them, and the blurs do
 * nothing without it. The glitch blocks, the noise texture and the shake state live on from frame
 * to frame, while a missing target generally just leaves its stage unbound.
 */
#include "render/postprocess/PostEffectsImage.h"

#include <algorithm>
#include <cmath>

#include "core/FrameTimer.h"
#include "core/Random.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/scene/LightingPreset.h"
#include "render/device/RenderUtil.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/device/StateCache.h"
#include "render/device/WorldViewerInterface.h"
#include "render/postprocess/PostEffectBloom.h"
#include "render/postprocess/PostEffectsScene.h"
#include "render/postprocess/PostProcess.h"
#include "render/scene/RenderPasses.h"

namespace {

constexpr uint32_t kTargetFlags = 0x10000;
constexpr uint32_t kDownscaleBit = 0x4000;

Z3D_Texture* DownscaledScene(Z3D_PostProcess* owner, uint32_t type) {
    // Asks for this frame's scene. Null covers both a chain without the downscale and a level
    // whose target could not be taken.
    Z3D_PostEffectDownscale* down = Z3D_PostDownscale(owner);
    return down ? down->GetScene(type, 0) : nullptr;
}

// The view's target size, as the pass draws into it.
void ViewTargetSize(const Z3D_PostProcess* owner, uint32_t* w, uint32_t* h) {
    const Z3D_Texture* t = owner ? owner->sceneTarget : nullptr;
    // A target with a zero side counts as none, so callers that divide by the size fall back to
    // the screen's.
    if (t && t->width && t->height) {
        *w = t->width;
        *h = t->height;
        return;
    }
    Z3D_GetScreenSize(w, h);
}

// Source to target over the rectangle with the shader of the key; c3 of the
// vertex shader carries the tap offsets and weights.
void BlurStep(Z3D_Texture* source, Z3D_Texture* target, const Z3D_PostRect& rect, const float c3[4], uint8_t effect,
              uint8_t technique, uint64_t pixelMask) {
    // Source and target must be different textures, which is why each blur here alternates between
    // two. Depth and blend states are left to the caller.
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_PushPostTarget(target, rect);
    r->BindTexture(0, source, 11);
    Z3D_PostVertexConstant(3, c3[0], c3[1], c3[2], c3[3]);
    Z3D_PostKey(effect, technique, 0, pixelMask);
    Z3D_PostDrawWhole();
    r->PopRenderContext();
}

Z3D_VisualCollector* CurrentSet() { return g_Z3D_DeferredRenderer ? g_Z3D_DeferredRenderer->currentCollector : nullptr; }

}  // namespace

// ---- digital glitch ----

Z3D_PostEffectDigitalGlitch::~Z3D_PostEffectDigitalGlitch() {
    if (Z3D_GetRenderer()) Release(0);
    // The map and the sampler reference are the effect's own and not the pool's, so they go with
    // or without a renderer, while the target above needs one.
    Z3D_PostDestroyTexture(mapTexture);
    Z3D_DropStateReference(mapSampler);
}

void Z3D_PostEffectDigitalGlitch::Setup(uint8_t mainEffect) {
    // The base call fills pixelMasks, which Configure later hands to the main pass.
    Z3D_PostEffectDefines::Setup(mainEffect);
    glitchEffect = Z3D_FindEffect("postprocess/postprocess_digitalglitch.fx");
    techScanLine = Z3D_FindTechnique(glitchEffect, "tech_ScanLine");
    lostPacketsDefine = Z3D_ShaderDefine::Find(glitchEffect, "LOST_PACKETS");
    useMaskDefine = Z3D_ShaderDefine::Find(glitchEffect, "USE_MASK");
    // Both objects are made only when absent, so a repeated Setup, or one after a first try
    // without a device, neither leaks nor duplicates them.
    if (!mapTexture) mapTexture = Z3D_PostCreateTexture(MapWidth, MapHeight, 0);
    if (!mapSampler && g_Z3DDevice) {
        Z3D_SamplerDesc d;
        d.filter = 1;
        mapSampler = g_Z3DDevice->States().GetSamplerState(d);
    }
}

bool Z3D_PostEffectDigitalGlitch::MaskedAndEmpty() const {
    // Without masking the glitch covers the whole view and is never empty. With masking it needs
    // something in L17, and a missing collector counts as empty.
    if (!owner || !(owner->parameters.glitchMasked & 1u)) return false;
    const Z3D_VisualCollector* set = CurrentSet();
    return !set || set->Empty(Z3D_VisualCollector::L17);
}

void Z3D_PostEffectDigitalGlitch::Configure(uint32_t) {
    // The same test opens Render, so the define is not requested in a frame whose output is not
    // drawn.
    if (MaskedAndEmpty()) return;
    pass = 0;
    requiredEffects[0] = kDownscaleBit;
    pixelDefines[0] = pixelMasks[0];
}

void Z3D_PostEffectDigitalGlitch::ClearBlocks() {
    for (Block& b : blocks) b = {};
    nextBlock = 0;
}

void Z3D_PostEffectDigitalGlitch::Seed(const Z3D_LightingPresetFx& fx) {
    // The divisors come clamped from the load; a block set at run time is held to them too.
    const int32_t bw = std::max(fx.glitchBlockWidth, 1), bh = std::max(fx.glitchBlockHeight, 1);
    // For non-negative random values this seeds 128 to 511 blocks.
    const uint32_t n = uint32_t(ENG_Rand() % 384 + 128);
    for (uint32_t i = 0; i < n; ++i) {
        // The blocks form a ring: with 16 in use, seeding 200 overwrites the early ones several
        // times, while with more in use than are seeded the rest keep width 0 and are not drawn.
        if (nextBlock >= blockCount) nextBlock = 0;
        Block& b = blocks[nextBlock++];
        const int32_t ru = ENG_Rand(), rv = ENG_Rand(), rx = ENG_Rand();
        // The colour pair starts near the middle of its byte range: u from 88 to 168 and v from
        // 118 to 138. The jitter in UpdateMap moves it on from there.
        b.u = ru % 81 + 88;
        b.v = rv % 21 + 118;
        b.x = rx % int32_t(MapWidth);
        // Setting the lowest bit makes an even range odd and so symmetric around seedRow: a height
        // of 64 gives 0 to 64, less 32, or seedRow - 32 to seedRow + 32. Rows that fall outside
        // are clamped to the first or last one.
        const int32_t y = ENG_Rand() % int32_t(MapHeight | 1u) + seedRow - int32_t(MapHeight / 2);
        b.y = std::clamp(y, 0, int32_t(MapHeight) - 1);
        b.width = ENG_Rand() % bw + 1;
        b.height = ENG_Rand() % bh + 1;
    }
}

void Z3D_PostEffectDigitalGlitch::UpdateMap(const Z3D_LightingPresetFx& fx) {
    if (fx.glitchBlockCount != blockCount) {
        blockCount = std::clamp(fx.glitchBlockCount, 16u, MaxBlocks);
        ClearBlocks();
        Seed(fx);
    }
    // Each texel first holds its own position: column 5, row 3 becomes 0x050300 with a low byte of
    // 0. Blocks write 255 there, which tells the two kinds apart.
    for (uint32_t i = 0; i < MapHeight; ++i)
        for (uint32_t j = 0; j < MapWidth; ++j) mapBuffer[i * MapWidth + j] = j << 16 | i << 8;
    // Odds of 100 reset the blocks in about 3 of 100 calls, and odds of 3 or less in every call.
    // On a reset the new blocks are only seeded; the map goes out with positions alone and shows
    // them from the next call on.
    if (ENG_Rand() % std::max(fx.glitchResetOdds, 1) < 3) {
        ClearBlocks();
        Seed(fx);
    } else {
        const int32_t cj = std::max(fx.glitchColorJitter, 0), lj = std::max(fx.glitchLumaJitter, 0);
        for (uint32_t k = 0; k < blockCount; ++k) {
            Block& b = blocks[k];
            if (b.width == 0) continue;
            // The jitter is added to the stored value, so a block's colour wanders over time: a
            // setting of 2 moves it by -2 to 2 per call. The clamp keeps it within its byte, since
            // an overflow would spill into the neighbouring channel.
            b.u = std::clamp(b.u + ENG_Rand() % (2 * cj + 1) - cj, 0, 255);
            b.v = std::clamp(b.v + ENG_Rand() % (2 * lj + 1) - lj, 0, 255);
            const uint32_t texel = uint32_t(b.u) << 16 | uint32_t(b.v) << 8 | 255u;
            // Only the right and bottom edges need clipping, because Seed never places a block at
            // a negative position. In a map 64 wide, a block at 60 with width 10 covers 60 to 63.
            const int32_t x1 = std::min(b.x + b.width - 1, int32_t(MapWidth) - 1);
            const int32_t y1 = std::min(b.y + b.height - 1, int32_t(MapHeight) - 1);
            for (int32_t y = b.y; y <= y1; ++y)
                for (int32_t x = b.x; x <= x1; ++x) mapBuffer[uint32_t(y) * MapWidth + uint32_t(x)] = texel;
        }
    }
    Z3D_PostWriteTexture(mapTexture, mapBuffer, MapWidth * 4);
}

void Z3D_PostEffectDigitalGlitch::Render(uint32_t) {
    if (!owner || MaskedAndEmpty()) return;
    const Z3D_LightingPresetFx& fx = owner->parameters;
    uint32_t w = 0, h = 0;
    ViewTargetSize(owner, &w, &h);
    UpdateMap(fx);
    const uint64_t defines = lostPacketsDefine | ((fx.glitchMasked & 1u) ? useMaskDefine : 0);
    if (!outputTarget) outputTarget = Z3D_PostTakeTarget("engine/PrevFrameTexture", w, h, kTargetFlags);
    if (!outputTarget) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, outputTarget, 0, 0);
    // The scene's depth is bound next to the colour target, but the clear below has mask 1 and
    // leaves that depth alone.
    c->SetDepthTarget(g_Z3D_DeferredRenderer ? g_Z3D_DeferredRenderer->sceneDepthTarget : nullptr);
    r->ApplyRenderContext();
    r->SetBlendState(0);
    const uint32_t black[4] = {};
    if (g_Z3DDevice) g_Z3DDevice->Clear(1, black, 1.0f, 0);
    r->SetDepthStencilState(1, 0);
    r->BindTexture(0, owner->currentSource, 3);
    r->BindTexture(3, owner->maskTexture, 3);
    r->SetStageTexture(1, mapTexture);
    // The map is set on its stage directly, without a sampler index, so its sampler has to be set
    // separately.
    if (g_Z3DDevice && mapSampler) g_Z3DDevice->SetSamplerState(1, mapSampler);
    Z3D_PostEffectDownscale* down = Z3D_PostDownscale(owner);
    if (down && down->HasPrevious(Z3D_PostEffectDownscale::Quarter))
        r->BindTextureWithOwnSampler(2, down->GetScene(Z3D_PostEffectDownscale::Quarter, 0));
    Z3D_PostKey(glitchEffect, techScanLine, 0, defines);
    Z3D_PostPixelConstant(40, float(w), float(h), 1.0f / float(w), 1.0f / float(h));
    Z3D_PostDrawWhole();
    r->PopRenderContext();
    r->SetDepthStencilState(0, 0);
}

void Z3D_PostEffectDigitalGlitch::Bind(uint32_t) {
    // Stage 8 is touched only when Render produced an image this frame; Release empties the holder
    // again.
    if (outputTarget) Z3D_GetRenderer()->BindTexture(8, outputTarget, 4);
}

void Z3D_PostEffectDigitalGlitch::Release(uint32_t) { Z3D_PostGiveBack(outputTarget); }

// ---- box blur ----

Z3D_PostEffectBoxBlur::~Z3D_PostEffectBoxBlur() {
    if (Z3D_GetRenderer()) Release(0);
}

void Z3D_PostEffectBoxBlur::Setup(uint8_t mainEffect) {
    Z3D_PostEffectDefines::Setup(mainEffect);
    utilsEffect = Z3D_FindEffect("postprocess/postprocess_utils.fx");
    techLogBlur = Z3D_FindTechnique(utilsEffect, "tech_LogBlur");
    utilsSplitDefine = Z3D_ShaderDefine::Find(utilsEffect, "USE_SPLITSCREEN");
}

bool Z3D_PostEffectBoxBlur::IsActive(const Z3D_LightingPresetFx& fx) {
    // The sizes may be negative, which merely mirrors the offsets, so their magnitude is tested.
    // One axis is enough, but a mix near 0 would make the blur invisible and turns it off.
    return (std::fabs(fx.boxBlurSizeX) > 0.01f || std::fabs(fx.boxBlurSizeY) > 0.01f) && fx.boxBlurMix > 0.01f;
}

void Z3D_PostEffectBoxBlur::Render(uint32_t) {
    Z3D_Texture* scene = DownscaledScene(owner, Z3D_PostEffectDownscale::Quarter);
    if (!owner || !scene || !scene->width || !scene->height) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    const Z3D_LightingPresetFx& fx = owner->parameters;
    const uint32_t w = scene->width, h = scene->height;
    const Z3D_PostRect rect = Z3D_DownscaledViewRectOf(owner, scene);
    Z3D_Texture* t0 = Z3D_PostTakeTarget("engine/BoxBlurTex[0]", w, h, kTargetFlags);
    if (!result) result = Z3D_PostTakeTarget("engine/BoxBlurTex[1]", w, h, kTargetFlags);
    if (!t0 || !result) {
        // The scratch has no other holder than this local and must go back here; result is a
        // member and waits for Release.
        Z3D_PostGiveBack(t0);
        return;
    }
    r->SetDepthStencilState(0, 0);
    r->SetBlendState(0);
    // The sizes count pixels of the quarter scene: 2 on a width of 480 gives an offset of about
    // 0.0042. The four steps below have the same pattern as the first half of Z3D_BloomKernel.
    const float cx = fx.boxBlurSizeX / float(w), cy = fx.boxBlurSizeY / float(h);
    const float steps[4][4] = {{-cx, -1.5f * cy, 0.5f, 0.5f},
                               {-1.5f * cx, cy, 2.0f / 3.0f, 2.0f / 3.0f},
                               {1.5f * cx, -cy, 0.75f, 0.75f},
                               {cx, 1.5f * cy, 0.8f, 0.8f}};
    uint64_t defines = 0;
    if (r->viewCount > 1) {
        // One clamp serves all four steps, since they share the rectangle and their textures have
        // the size of the scene.
        Z3D_PostSplitClamp(rect, scene);
        defines = utilsSplitDefine;
    }
    // The steps run scene to t0, t0 to result, result to t0 and t0 to result. The scene is only
    // read, so other effects can still use it, and the even number of steps ends in result.
    Z3D_Texture* const sources[4] = {scene, t0, result, t0};
    Z3D_Texture* const targets[4] = {t0, result, t0, result};
    for (int i = 0; i < 4; ++i) BlurStep(sources[i], targets[i], rect, steps[i], utilsEffect, techLogBlur, defines);
    Z3D_PostGiveBack(t0);
}

void Z3D_PostEffectBoxBlur::Bind(uint32_t) {
    if (!result || !owner) return;
    const Z3D_LightingPresetFx& fx = owner->parameters;
    Z3D_GetRenderer()->BindTexture(10, result, 1);
    Z3D_PostPixelConstant(19, fx.boxBlurSizeX * 0.01f, fx.boxBlurSizeY * 0.01f, fx.boxBlurMaskLevel,
                          std::min(fx.boxBlurMix, 1.0f));
}

void Z3D_PostEffectBoxBlur::Release(uint32_t) { Z3D_PostGiveBack(result); }

// ---- noise ----

void Z3D_FillNoiseTexels(uint32_t* texels, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t s1 = ENG_AdvanceRandomSeed(), s2 = ENG_AdvanceRandomSeed(), s3 = ENG_AdvanceRandomSeed(),
                       s4 = ENG_AdvanceRandomSeed();
        // Every colour byte is masked with the alpha byte, so no colour can exceed its alpha: with
        // alpha 0xF0 a drawn 0x3C becomes 0x30. Four random steps go into each texel.
        const uint32_t a = (s1 >> 8) & 0xFF;
        texels[i] = a << 24 | ((s4 >> 11) & 0xFF & a) << 16 | ((s3 >> 10) & 0xFF & a) << 8 | ((s2 >> 9) & 0xFF & a);
    }
}

Z3D_PostEffectNoise::~Z3D_PostEffectNoise() { Z3D_PostDestroyTexture(noise); }

// An intensity of one 8-bit step or less could hardly show, so the effect is skipped.
bool Z3D_PostEffectNoise::IsActive(const Z3D_LightingPresetFx& fx) { return fx.noiseIntensity > 1.0f / 255.0f; }

void Z3D_PostEffectNoise::Render(uint32_t) {
    // The texture is filled once and then kept; the movement of the grain comes from the random
    // offsets in Bind. When creation yields null, the next frame tries again.
    if (noise) return;
    noise = Z3D_PostCreateTexture(Side, Side, 0);
    uint32_t texels[Side * Side];
    Z3D_FillNoiseTexels(texels, Side * Side);
    Z3D_PostWriteTexture(noise, texels, Side * 4);
}

void Z3D_PostEffectNoise::Bind(uint32_t) {
    if (!noise || !owner) return;
    const Z3D_LightingPresetFx& fx = owner->parameters;
    Z3D_GetRenderer()->BindTexture(6, noise, 10);
    uint32_t w = 0, h = 0;
    ViewTargetSize(owner, &w, &h);
    // The grain is tied to pixels and not to the view: one unit of noise spans 32 of them, so a
    // 1920 wide target gets 60 before the scales.
    const float gw = float(w) / 32.0f, gh = float(h) / 32.0f;
    // Drawn into locals first, which fixes the order of the four draws; as call arguments they
    // could be evaluated in any order.
    const float r0 = MTH_NextRandTableValue(), r1 = MTH_NextRandTableValue(), r2 = MTH_NextRandTableValue(),
                r3 = MTH_NextRandTableValue();
    // With table values from 0 to 1 the size varies by a factor of 1.1 to 1.2 and the offset runs
    // up to a full screen of noise either way, new in every frame.
    Z3D_PostVertexConstant(11, gw * (1.1f + 0.1f * r0) * fx.noiseScaleX, gh * (1.1f + 0.1f * r1) * fx.noiseScaleY,
                           gw * (2.0f * r2 - 1.0f), gh * (2.0f * r3 - 1.0f));
    Z3D_PostPixelConstant(11, fx.noiseIntensity * 0.25f, fx.noiseIntensity * -0.125f, 0.0f, 0.0f);
}

// ---- refraction ----

Z3D_PostEffectRefraction::~Z3D_PostEffectRefraction() {
    if (Z3D_GetRenderer()) Release(0);
}

bool Z3D_PostEffectRefraction::IsActive(const Z3D_LightingPresetFx&) {
    const Z3D_VisualCollector* set = CurrentSet();
    // The effect depends on the scene's contents and not on a setting: with nothing in L9 there is
    // no offset to draw.
    return set && !set->Empty(Z3D_VisualCollector::L9);
}

void Z3D_PostEffectRefraction::Configure(uint32_t) {
    pass = 0;
    requiredEffects[0] = 0;
    // Bit 1 of the flags adds the slot's second define. No other effect is required, because the
    // offsets are drawn from geometry and not from the downscaled scene.
    pixelDefines[0] = pixelMasks[0] | ((owner && (owner->parameters.refractionFlags & 0x2u)) ? pixelMasks[1] : 0);
}

void Z3D_PostEffectRefraction::Render(uint32_t) {
    Z3D_DeferredRenderer* dr = g_Z3D_DeferredRenderer;
    if (!owner || !dr) return;
    const bool half = (owner->parameters.refractionFlags & 0x8u) != 0;
    const uint32_t d = half ? 2 : 1;
    uint32_t w = 0, h = 0;
    ViewTargetSize(owner, &w, &h);
    if (!perturbation) perturbation = Z3D_PostTakeTarget("engine/RefractionPerturbationTex", w / d, h / d, kTargetFlags);
    if (!perturbation) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, perturbation, 0, 0);
    // The scene's depth target has the full size and does not fit a half-size colour target, so
    // the half version draws without depth.
    c->SetDepthTarget(half ? nullptr : dr->sceneDepthTarget);
    const Z3D_PostRect rect = Z3D_DownscaledViewRect(d);
    // An empty rectangle would make a viewport without area; the context then keeps the one it
    // has.
    if (rect.x1 > rect.x0 && rect.y1 > rect.y0)
        c->SetViewport(int32_t(rect.x0), int32_t(rect.y0), int32_t(rect.x1 - rect.x0), int32_t(rect.y1 - rect.y0), 0.0f,
                       1.0f);
    r->ApplyRenderContext();
    r->SetBlendState(0);
    // Alpha 0, red 0, green and blue 127: no offset.
    const uint32_t neutral[4] = {0x007F7F00u, 0x007F7F00u, 0x007F7F00u, 0x007F7F00u};
    if (g_Z3DDevice) g_Z3DDevice->Clear(1, neutral, 1.0f, 0);
    r->SetDepthStencilState(1, 0);
    dr->RunPass(Z3D_SlotRefractionGBuffer, Z3D_VisualCollector::L9);
    // The draws of the pass may leave other states behind, so they are reset before the world
    // viewer adds its own.
    r->ResetDrawState(0, 0, 0);
    // Bit 2: the game's world viewer adds its refracting surfaces.
    Z3D_WorldViewerInterface* viewer = Z3D_GetWorldViewer();
    if ((owner->parameters.refractionFlags & 0x4u) && viewer && r->projectId == 1) viewer->DrawRefraction();
    r->PopRenderContext();
}

void Z3D_PostEffectRefraction::Bind(uint32_t) {
    if (!perturbation || !owner) return;
    // Reads the same flag as Render, because the half-size version needs a different sampler from
    // the full-size one.
    Z3D_GetRenderer()->BindTexture(4, perturbation, (owner->parameters.refractionFlags & 0x8u) ? 5 : 4);
}

void Z3D_PostEffectRefraction::Release(uint32_t) { Z3D_PostGiveBack(perturbation); }

// ---- depth of field ----

Z3D_PostEffectDOF::~Z3D_PostEffectDOF() {
    if (Z3D_GetRenderer()) {
        Z3D_PostGiveBack(dofTemp);
        Z3D_PostGiveBack(dofResult);
    }
}

void Z3D_PostEffectDOF::Setup(uint8_t mainEffect) {
    Z3D_PostEffectDefines::Setup(mainEffect);
    mainEffect_ = mainEffect;
    // These techniques belong to the main effect itself, which is why its index is stored for the
    // keys in Render.
    techFirstPass = Z3D_FindTechnique(mainEffect, "tech_DOF_FirstPass");
    techBorderPass = Z3D_FindTechnique(mainEffect, "tech_DOF_BorderPass");
    techBlurPass = Z3D_FindTechnique(mainEffect, "tech_DOF_BlurPass");
    transparentDepthDefine = Z3D_ShaderDefine::Find(mainEffect, "TRANSPARENT_DEPTH_BUFFER");
    registerCountDefine = Z3D_ShaderDefine::Find(mainEffect, "DOF_FIRST_PASS_REGISTERCOUNT");
}

void Z3D_PostEffectDOF::Render(uint32_t) {
    Z3D_Texture* scene = DownscaledScene(owner, Z3D_PostEffectDownscale::Half);
    if (!owner || !scene || !scene->width || !scene->height) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    const Z3D_LightingPresetFx& fx = owner->parameters;
    const uint32_t w = scene->width, h = scene->height;
    const Z3D_PostRect rect = Z3D_DownscaledViewRectOf(owner, scene);
    // The passes alternate between two targets: the first writes dofTemp, the border pass
    // dofResult, and the two blurs go to dofTemp and back. The image therefore ends in dofResult,
    // the one Bind reads.
    dofTemp = Z3D_PostTakeTarget("engine/DOF", w, h, kTargetFlags);
    if (!dofResult) dofResult = Z3D_PostTakeTarget("engine/DOF", w, h, kTargetFlags);
    if (!dofTemp || !dofResult) {
        // dofResult stays with the effect until Release; only the scratch goes back here.
        Z3D_PostGiveBack(dofTemp);
        return;
    }
    // The world viewer offers no depth of its transparent surfaces: the first
    // pass reads the G-buffer alone.
    Z3D_PushPostTarget(dofTemp, rect);
    r->BindTexture(0, scene, 11);
    if (g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->BindGBufferNormalPosition(0);
    Z3D_PostKey(mainEffect_, techFirstPass, 0, registerCountDefine);
    r->SetDepthStencilState(0, 0);
    r->SetBlendState(0);
    float c8[4], c9[4];
    Z3D_DofRampConstants(fx, c8, c9);
    Z3D_PostPixelConstant(8, c8);
    Z3D_PostPixelConstant(9, c9);
    Z3D_DrawScreenQuad();
    r->PopRenderContext();

    Z3D_PushPostTarget(dofResult, rect);
    // The step is measured against the width for both axes, and the second pair is minus half of
    // it: a size of 2 on 960 gives about 0.0021 and -0.001.
    const float s = fx.dofBorderSize / float(w);
    Z3D_PostVertexConstant(7, s, s, -s / 2, -s / 2);
    r->BindTexture(0, dofTemp, 0);
    Z3D_PostKey(mainEffect_, techBorderPass, 0, 0);
    Z3D_DrawScreenQuad();
    r->PopRenderContext();

    const float ux = fx.dofBlurSize / float(w), uy = fx.dofBlurSize / float(h);
    // These are the first two of the four box blur steps, with the size again in pixels of the
    // half scene.
    const float first[4] = {-ux, -1.5f * uy, 0.5f, 0.5f}, second[4] = {-1.5f * ux, uy, 2.0f / 3.0f, 2.0f / 3.0f};
    BlurStep(dofResult, dofTemp, rect, first, mainEffect_, techBlurPass, 0);
    BlurStep(dofTemp, dofResult, rect, second, mainEffect_, techBlurPass, 0);
    Z3D_PostGiveBack(dofTemp);
}

void Z3D_PostEffectDOF::Bind(uint32_t) {
    Z3D_DeferredRenderer* dr = g_Z3D_DeferredRenderer;
    // Both bits have to be set; one alone does not bind the G-buffer.
    if (dr && (dr->flags & 0x6u) == 0x6u) dr->BindGBufferNormalPosition(0);
    if (dofResult) Z3D_GetRenderer()->BindTexture(3, dofResult, 5);
}

void Z3D_PostEffectDOF::Release(uint32_t) { Z3D_PostGiveBack(dofResult); }

// ---- shake ----

float Z3D_ShakeWrapTime(float d, float t) {
    if (d > t) return t;
    if (d >= 1.0f && std::floor(d) == d) {
        // The whole and the fractional part are split so that the remainder is an exact integer
        // one: a time of 125.25 with a duration of 10 gives 5 + 0.25 = 5.25.
        const double whole = std::floor(double(t));
        const float fraction = float(double(t) - whole);
        return fraction + float(uint32_t(whole) % uint32_t(d));
    }
    // Durations that are not whole seconds wrap as a plain remainder.
    return d > 0.0f ? std::fmod(t, d) : t;
}

void Z3D_ShakeMatrix(float angle, float zx, float zy, float tx, float ty, float c0[4], float c1[4]) {
    const float c = std::cos(angle), s = std::sin(angle);
    // A larger zoom gives a smaller scale: 1 leaves it at 1 and 1.25 gives 0.75.
    const float sx = 2.0f - zx, sy = 2.0f - zy;
    c0[0] = sx * c;
    c0[1] = -sy * s;
    c0[2] = 0.0f;
    // The last column moves the pivot back after turning and scaling, so (tx, ty) maps to itself
    // for every angle and zoom. With angle 0 and zoom 1 the two rows are the identity.
    c0[3] = -tx * sx * c + ty * sy * s + tx;
    c1[0] = sx * s;
    c1[1] = sy * c;
    c1[2] = 0.0f;
    c1[3] = -tx * sx * s - ty * sy * c + ty;
}

Z3D_PostEffectShake::~Z3D_PostEffectShake() {
    if (Z3D_GetRenderer()) Z3D_PostGiveBack(firstFrame);
}

void Z3D_PostEffectShake::Setup(uint8_t mainEffect) {
    Z3D_PostEffectDefines::Setup(mainEffect);
    mainEffect_ = mainEffect;
    techMain = Z3D_FindTechnique(mainEffect, "tech_Main");
}

bool Z3D_PostEffectShake::IsActive(const Z3D_LightingPresetFx& fx) {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    const uint32_t index = r ? r->viewIndex : 0;
    // Each view has its own bit. The index is checked first, since shifting a 32-bit value by 32
    // or more is undefined.
    return index < 32 && ((fx.shakeViewports >> index) & 1u);
}

void Z3D_PostEffectShake::Render(uint32_t) {
    if (!owner) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    const Z3D_LightingPresetFx& fx = owner->parameters;
    // A restart clears the state of all views and not just the current one; a time of 0 then makes
    // each begin afresh.
    if (fx.shakeRestart & 1u)
        for (State& st : states) st = {};
    // Views share the state of the fourth from index 3 on, which keeps the access within four
    // entries.
    State& s = states[std::min(r->viewIndex, 3u)];
    constexpr float kTwoPi = 6.28318530718f, kDeg = 3.14159265359f / 180.0f;
    // The random speed, amplitude and phase are drawn at the start and then held, so the motion
    // stays smooth. A variation of 20 puts the speed between 0.8 and 1.2 times its setting for
    // table values from 0 to 1.
    if (s.time == 0.0f) {
        const float p = fx.shakeVariation * 0.01f;
        s.speed = fx.shakeSpeed + fx.shakeSpeed * p * (2.0f * MTH_NextRandTableValue() - 1.0f);
        s.amplitude = fx.shakeAmplitude + fx.shakeAmplitude * p * (2.0f * MTH_NextRandTableValue() - 1.0f);
        s.phase = MTH_NextRandTableValue() * kTwoPi;
    }
    // The block keeps its curves as keys: none is present, so the zoom is 1
    // and the angles and pixel values run unscaled.
    const float zx = 1.0f, zy = 1.0f;
    Z3D_Texture* half = DownscaledScene(owner, Z3D_PostEffectDownscale::Half);
    if (!firstFrame && half) firstFrame = Z3D_PostTakeTarget("engine/mpo_FirstFrameBuffer", half->width, half->height, kTargetFlags);

    // The frequency is a percentage: with a speed of 1 and a frequency of 100, one unit of time is
    // one full swing. The second angle follows the same curve, shifted by shakePhase.
    const float f = fx.shakeFrequency * 0.01f;
    const float e1 = s.speed * f * s.time * kTwoPi, e2 = (fx.shakePhase + s.time) * s.speed * f * kTwoPi;
    // The jitter is a percentage of the amplitude and swings five times as fast: an amplitude of 2
    // degrees with a jitter of 50 adds up to 1 degree.
    const float jitter = fx.shakeJitter * s.amplitude * kDeg * 0.01f;
    const float angle1 = std::sin(s.phase + e1) * s.amplitude * kDeg + std::sin(5.0f * e1) * jitter;
    const float angle2 = std::sin(s.phase + e2) * s.amplitude * kDeg + std::sin(5.0f * e2) * jitter;

    const Z3D_ViewRect& rect = r->screenFit.viewport.rect;
    uint32_t fw = 0, fh = 0;
    ViewTargetSize(owner, &fw, &fh);
    // The pivot is the middle of the view as a fraction of the whole target: a view at x 960, 960
    // wide, in a target of 1920 gives (480 + 960) / 1920 = 0.75.
    const float cu = float(rect.width / 2 + rect.x) / float(fw ? fw : 1);
    const float cv = float(rect.height / 2 + rect.y) / float(fh ? fh : 1);
    // The random shift is multiplied by the current angle, so the pivot rests while the image is
    // level and moves more the further it swings.
    const float ty = fx.shakeOffsetY * 0.1f * (2.0f * MTH_NextRandTableValue() - 1.0f) * angle1 + cv;
    const float tx = fx.shakeOffsetX * 0.1f * (2.0f * MTH_NextRandTableValue() - 1.0f) * angle1 + cu;
    float m[4][4];
    Z3D_ShakeMatrix(angle1, zx, zy, tx, ty, m[0], m[1]);
    Z3D_ShakeMatrix(angle2, zx, zy, tx, ty, m[2], m[3]);
    // One upload covers registers 26 to 29: two rows for the first angle, then two for the second.
    if (g_Z3DDevice) g_Z3DDevice->SetVertexShaderConstants(26, m[0], 4);

    float colour[4];
    MTH_UnpackColor(fx.shakeColor, colour);
    Z3D_PostPixelConstant(32, fx.shakePixelParams[0], fx.shakePixelParams[1], colour[0], colour[1]);
    Z3D_PostPixelConstant(33, colour);

    // The copy is made only at the start of a shake, and later frames go on showing that first
    // image. It relies on the time still being 0 here.
    if (s.time == 0.0f && firstFrame && half) {
        r->SetDepthStencilState(0, 0);
        r->SetBlendState(0);
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, firstFrame, 0, 0);
        r->ApplyRenderContext();
        Z3D_PostKey(mainEffect_, techMain, 0, 0);
        r->BindTexture(0, half, 10);
        Z3D_DrawScreenQuad();
        r->PopRenderContext();
    }
    // Advanced last, because both the random draw and the first-frame copy above recognise the
    // start by a time of exactly 0.
    s.time += SYS_FrameTimer().frameTime;
}

void Z3D_PostEffectShake::Bind(uint32_t) {
    if (firstFrame) Z3D_GetRenderer()->BindTexture(14, firstFrame, 5);
}
