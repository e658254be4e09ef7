/*
 * Produces and binds the inputs that scene-wide post effects hand to a later pass: textures on
 * fixed stages, pixel constants and shader defines. Where an effect draws an image of its own,
 * Render takes a pooled target the first time, fills it with a screen quad, and Bind exposes it
 * afterwards; a target that could not be taken leaves Bind with nothing to do. Settings come from
 * the owner's parameters or the renderer's current lighting preset. Colour remapping instead
 * builds small lookup textures on the CPU, and its IsActive must run before its other steps
 * because it works out the flags they read.
 */
#include "render/postprocess/PostEffectsScene.h"

#include <algorithm>
#include <cmath>

#include "core/FrameTimer.h"
#include "core/math/Curve.h"
#include "render/device/Device.h"
#include "render/scene/LightingPreset.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/postprocess/PostEffectBloom.h"
#include "render/postprocess/PostProcess.h"

namespace {

Z3D_Texture* QuarterScene(Z3D_PostProcess* owner) {
    Z3D_PostEffectDownscale* down = Z3D_PostDownscale(owner);
    return down ? down->GetScene(Z3D_PostEffectDownscale::Quarter, 0) : nullptr;
}

}  // namespace

void Z3D_PostEffectTAA::Bind(uint32_t) {
    // Before the first copy there is nothing to blend with.
    if (owner && owner->previousCopy) Z3D_GetRenderer()->BindTexture(7, owner->previousCopy, 0);
}

// The target goes back only while a renderer exists, so an effect destroyed after the renderer
// leaves it alone.
Z3D_PostEffectZoomBlur::~Z3D_PostEffectZoomBlur() {
    if (Z3D_GetRenderer()) Release(0);
}

void Z3D_PostEffectZoomBlur::Setup(uint8_t mainEffect) {
    Z3D_PostEffectDefines::Setup(mainEffect);
    mainEffect_ = mainEffect;
    techComputeZoomBlur = Z3D_FindTechnique(mainEffect, "tech_ComputeZoomBlur");
}

// Strength and mix must both exceed 0.01; either one near zero would make the blur invisible, so
// the pass is skipped.
bool Z3D_PostEffectZoomBlur::IsActive(const Z3D_LightingPresetFx& fx) {
    return fx.zoomBlurStrength > 0.01f && fx.zoomBlurMix > 0.01f;
}

void Z3D_PostEffectZoomBlur::Render(uint32_t) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Texture* scene = QuarterScene(owner);
    if (!scene || !owner) return;
    // The target is taken once, at the size of the quarter scene, and reused by later calls until
    // Release.
    if (!result) result = Z3D_PostTakeTarget("engine/ZoomBlurResult", scene->width, scene->height, 0x10000);
    if (!result) return;
    const Z3D_LightingPresetFx& fx = owner->parameters;
    // Every early return lies above this push, so the pop at the end is always reached.
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, result, 0, 0);
    r->SetDepthStencilState(0, 0);
    r->SetBlendState(0);
    r->ApplyRenderContext();
    // Strength is scaled down and only the mix is capped: strength 2 and mix 1.4 are sent as 0.03
    // and 1.
    Z3D_PostPixelConstant(18, fx.zoomBlurCenterX, fx.zoomBlurCenterY, fx.zoomBlurStrength * 0.015f, std::min(fx.zoomBlurMix, 1.0f));
    r->BindTexture(0, scene, 1);
    if (Z3D_Device* d = g_Z3DDevice) d->SetShaderKey(mainEffect_, techComputeZoomBlur, 0, 0);
    Z3D_DrawScreenQuad();
    r->PopRenderContext();
}

void Z3D_PostEffectZoomBlur::Bind(uint32_t) {
    if (result) Z3D_GetRenderer()->BindTexture(9, result, 1);
}

void Z3D_PostEffectZoomBlur::Release(uint32_t) { Z3D_PostGiveBack(result); }

bool Z3D_PostEffectZoomBlurExtended::IsActive(const Z3D_LightingPresetFx& fx) {
    return fx.zoomBlurExt[2] > 0.01f && fx.zoomBlurExt[3] > 0.01f;
}

// Binds the quarter scene itself, with no intermediate target. Stage 9 and constant 18 are also
// used by the plain zoom blur, so whichever effect sets them last decides what the shader sees.
void Z3D_PostEffectZoomBlurExtended::Bind(uint32_t) {
    if (!owner) return;
    const float* e = owner->parameters.zoomBlurExt;
    Z3D_GetRenderer()->BindTexture(9, QuarterScene(owner), 1);
    Z3D_PostPixelConstant(18, e[0], e[1], e[2] * 0.01f, e[3]);
    Z3D_PostPixelConstant(34, e[4], e[5], e[6], e[7]);
}

Z3D_PostEffectRemanence::~Z3D_PostEffectRemanence() {
    if (Z3D_GetRenderer()) Reset();
}

void Z3D_PostEffectRemanence::Setup(uint8_t mainEffect) {
    Z3D_PostEffectDefines::Setup(mainEffect);
    mainEffect_ = mainEffect;
    techRemanenceCopy = Z3D_FindTechnique(mainEffect, "tech_RemanenceCopy");
}

void Z3D_PostEffectRemanence::Render(uint32_t) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_PostEffectDownscale* down = Z3D_PostDownscale(owner);
    Z3D_Texture* current = down ? down->GetScene(Z3D_PostEffectDownscale::Half, 0) : nullptr;
    // A non-null current also proves that down is non-null, which the HasPrevious call below
    // relies on.
    if (!current || !owner) return;
    uint32_t w = 0, h = 0;
    Z3D_GetScreenSize(&w, &h);
    fresh = false;
    if (!accumulation) {
        accumulation = Z3D_PostTakeTarget("engine/mpo_AccumulationBuffer", w / 2, h / 2, 0x10000);
        // A newly taken target holds no earlier frames, so this draw must replace its contents:
        // fresh selects blend state 0 and a zero fourth constant below.
        fresh = true;
        elapsed = 0.0f;
    }
    if (!accumulation) return;
    const Z3D_LightingPresetFx& fx = owner->parameters;
    r->SetDepthStencilState(0, 0);
    // The running time stops at the delay and serves as the blend factor. With a delay of 0.5 and
    // frames of 0.2 it goes 0.2, 0.4, 0.5 and stays there.
    elapsed = std::min(elapsed + SYS_FrameTimer().frameTime, fx.remanenceDelay);
    const float level = fx.remanenceLevel;
    Z3D_PostPixelConstant(13, level, level, level, fresh ? 0.0f : level * fx.remanenceStrength);
    if (fresh)
        r->SetBlendState(0);
    else
        r->SetBlendStateWithFactor(24, elapsed);
    // Without last frame's copy the current one blends with itself.
    Z3D_Texture* previous = down->HasPrevious(Z3D_PostEffectDownscale::Half)
                                ? down->GetScene(Z3D_PostEffectDownscale::Half, 1)
                                : current;
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, accumulation, 0, 0);
    r->ApplyRenderContext();
    if (Z3D_Device* d = g_Z3DDevice) d->SetShaderKey(mainEffect_, techRemanenceCopy, 0, 0);
    r->BindTexture(0, current, 10);
    r->BindTexture(1, previous, 10);
    Z3D_DrawScreenQuad();
    r->PopRenderContext();
    // State 24 was set before the push, so it is put back explicitly for the draws that follow.
    r->SetBlendState(0);
}

void Z3D_PostEffectRemanence::Bind(uint32_t) {
    if (accumulation) Z3D_GetRenderer()->BindTexture(7, accumulation, 5);
}

void Z3D_PostEffectRemanence::Reset() { Z3D_PostGiveBack(accumulation); }

// Besides answering, this stores flags for Render, Configure and Bind. A saturation within 1/255
// of 1 counts as unchanged, and a single non-null curve among the six is enough to turn remapping
// on.
bool Z3D_PostEffectColorRemap::IsActive(const Z3D_LightingPresetFx& fx) {
    flags = std::fabs(1.0f - fx.saturation) > 1.0f / 255.0f ? uint32_t(DesaturationOn) : 0u;
    for (const mth::Curve* c : curves)
        if (c) flags |= RemapOn;
    return flags != 0;
}

Z3D_PostEffectColorRemap::~Z3D_PostEffectColorRemap() {
    Z3D_PostDestroyTexture(table1D);
    Z3D_PostDestroyTexture(table2D);
}

// Curves 0 to 2 are the main set and 3 to 5 the second one; a null curve maps a value to itself.
// When blending, blend 1 gives the main set and blend 0 the second.
void Z3D_BuildRemapTables(const mth::Curve* const curves[6], float blend, bool blendCurves, uint8_t table1D[16],
                          uint16_t table2D[256]) {
    const float w = std::clamp(1.0f - blend, 0.0f, 1.0f);
    auto value = [&](uint32_t colour, float t) {
        auto at = [t](const mth::Curve* c) { return c ? mth::MTH_CurveEvaluate(c, t) : t; };
        const float own = at(curves[colour]);
        const float v = blendCurves ? std::fabs(own + w * (at(curves[3 + colour]) - own)) : own;
        // Negative results are mirrored rather than cut to zero, then capped at 1 and rounded:
        // -0.25 becomes 64.
        return uint32_t(std::min(std::fabs(v), 1.0f) * 255.0f + 0.5f);
    };
    for (uint32_t i = 0; i < 16; ++i) table1D[i] = uint8_t(value(0, float(i) / 15.0f));
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t blue = value(2, float(i) / 15.0f);
        // Column j carries colour 1 in the low byte and row i colour 2 in the high byte. With null
        // curves, i = 1 and j = 2 give 17 << 8 | 34 = 4386.
        for (uint32_t j = 0; j < 16; ++j) table2D[i * 16 + j] = uint16_t(blue << 8 | value(1, float(j) / 15.0f));
    }
}

void Z3D_PostEffectColorRemap::Render(uint32_t) {
    if (!(flags & RemapOn) || !owner) return;
    const Z3D_LightingPresetFx& fx = owner->parameters;
    if (!table1D) table1D = Z3D_PostCreateTexture(16, 1, 18);
    if (!table2D) table2D = Z3D_PostCreateTexture(16, 16, 19);
    // Curves are compared by address, so one edited in place goes unnoticed unless
    // FlagRebuildRemap is set. Blending also rebuilds each time, since its amount can change while
    // the pointers stay the same.
    const bool same = std::equal(curves, curves + 6, builtFrom);
    const bool everyFrame = (fx.fxFlags & (Z3D_LightingPresetFx::FlagBlendCurves | Z3D_LightingPresetFx::FlagRebuildRemap)) != 0;
    if (same && !everyFrame && builds) return;
    uint8_t red[16];
    uint16_t greenBlue[256];
    Z3D_BuildRemapTables(curves, fx.remapBlend, (fx.fxFlags & Z3D_LightingPresetFx::FlagBlendCurves) != 0, red, greenBlue);
    if (Z3D_PostWriteTexture(table1D, red, 16) && Z3D_PostWriteTexture(table2D, greenBlue, 32)) {
        // The curves are remembered only after both uploads succeed, so a failed upload of new
        // curves is tried again on the next call.
        std::copy(curves, curves + 6, builtFrom);
        ++builds;
    }
}

void Z3D_PostEffectColorRemap::Configure(uint32_t passCount) {
    // The last pass is the one configured, kept within the two entries: counts 0 and 1 give 0,
    // larger counts give 1.
    pass = passCount ? passCount - 1 : 0;
    if (pass > 1) pass = 1;
    requiredEffects[pass] = 0;
    pixelDefines[pass] = ((flags & RemapOn) ? pixelMasks[0] : 0) | ((flags & DesaturationOn) ? pixelMasks[1] : 0);
}

void Z3D_PostEffectColorRemap::Bind(uint32_t) {
    if ((flags & RemapOn) && table1D && table2D) {
        Z3D_GetRenderer()->BindTexture(12, table1D, 7);
        Z3D_GetRenderer()->BindTexture(13, table2D, 7);
    }
    if ((flags & DesaturationOn) && owner) Z3D_PostPixelConstant(12, 0.0f, 0.0f, owner->parameters.remapBlend, owner->parameters.saturation);
}

void Z3D_PostEffectEdgeAA::Setup(uint8_t mainEffect) {
    Z3D_PostEffectDefines::Setup(mainEffect);
    techEdgeDetect = Z3D_FindTechnique(mainEffect, "tech_EdgeDetect");
    techEdgeSmooth = Z3D_FindTechnique(mainEffect, "tech_EdgeSmooth");
    displayEdgesDefine = Z3D_ShaderDefine::Find(mainEffect, "DISPLAY_AA_EDGES");
}

void Z3D_PostEffectEdgeAA::Configure(uint32_t passCount) {
    Z3D_PostEffectDefines::Configure(passCount);
    Z3D_Renderer* r = Z3D_GetRenderer();
    // The define is ORed in after the base call, adding to what the entry already holds.
    if (r && (r->CurrentLightingPreset().aaShowEdges & 1u)) pixelDefines[pass] |= displayEdgesDefine;
}

void Z3D_PostEffectEdgeAA::Bind(uint32_t) {
    Z3D_Device* d = g_Z3DDevice;
    Z3D_Renderer* r = Z3D_GetRenderer();
    const Z3D_Texture* target = owner ? owner->sceneTarget : nullptr;
    // A zero width or height must stop here, as both are divisors for the offsets below.
    if (!d || !target || !target->width || !target->height) return;
    const float w = float(target->width), h = float(target->height);
    const float* v = r->CurrentLightingPreset().aaValues;
    // Offsets are in texels divided by the target size: four taps around the pixel, at (0.5, 1),
    // (1, -0.5) and their opposites, then a half-texel shift.
    const float detectVertex[3][4] = {
        {0.5f / w, 1.0f / h, 1.0f / w, -0.5f / h}, {-0.5f / w, -1.0f / h, -1.0f / w, 0.5f / h}, {0.5f / w, 0.5f / h, 0, 0}};
    d->SetVertexShaderConstants(4, detectVertex[0], 3);
    // Weights that sum to 0 would give no edge measure: they count equally then.
    const float sum = v[0] + v[1] + v[2];
    // Scales the three weights to sum to 1, so 2, 1, 1 become 0.5, 0.25, 0.25.
    const float k = sum != 0.0f ? 1.0f / sum : 0.0f;
    const float detectPixel[2][4] = {
        {sum != 0.0f ? k * v[0] : 1.0f / 3.0f, sum != 0.0f ? k * v[1] : 1.0f / 3.0f, sum != 0.0f ? k * v[2] : 1.0f / 3.0f, 1},
        {v[3], 0, 0, 0}};
    d->SetPixelShaderConstants(4, detectPixel[0], 2);
    const float smoothVertex[3][4] = {{-1.0f / w, 1.5f / h, 1.0f / w, 1.5f / h},
                                      {1.5f / w, 0.5f / h, 1.5f / w, -0.5f / h},
                                      {0.5f / w, 0.5f / h, 0, 0}};
    d->SetVertexShaderConstants(14, smoothVertex[0], 3);
    const float q = v[5];
    const float smoothPixel[2][4] = {{q, 2 * q, 3 * q, 4 * q}, {1.0f / w, 1.0f / h, 1, v[4]}};
    d->SetPixelShaderConstants(14, smoothPixel[0], 2);
}

// Packs each depth ramp as a scale and an offset. Near blur 1 and near sharp 3 give 0.5 and -1.5,
// so depth 1 yields -1 and depth 3 yields 0. The far ramp likewise runs from -1 at far sharp to 0
// at far blur.
void Z3D_DofRampConstants(const Z3D_LightingPresetFx& fx, float c8[4], float c9[4]) {
    const float a = fx.dofNearBlur, b = fx.dofNearSharp, c = fx.dofFarSharp, d = fx.dofFarBlur;
    auto span = [](float from, float to) {
        const float s = to - from;
        // Keeps the divisions below finite when two distances coincide; a larger negative span
        // keeps its sign.
        return std::fabs(s) < 0.0001f ? 0.0001f : s;
    };
    const float nearSpan = span(a, b), farSpan = span(c, d);
    c8[0] = 1.0f / nearSpan;
    c8[1] = -b / nearSpan;
    c8[2] = 1.0f / farSpan;
    c8[3] = -d / farSpan;
    const float p = fx.dofNearAmount, r = fx.dofFarAmount;
    c9[0] = p / 2;
    c9[1] = r / 2;
    // Together with c9[0] this always makes 0.5: a near amount of 0.6 gives 0.3 and 0.2.
    c9[2] = 0.5f - p / 2;
    c9[3] = 0.0f;
}
