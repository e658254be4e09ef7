/*
 * Reduces the scene to half and quarter size and builds the bloom texture from the quarter level.
 * The downscale effect can hold the previous frame's pair in a second buffer, and it must render
 * before the bloom, which gives up without a quarter scene. Within a frame IsActive records the
 * glow, sun and god-ray state that Render reads, Render leaves its output in bloomResult, Bind
 * puts that on stage 2 for the main draw, and Release ends the frame's hold on it. With
 * fakeHdrLuminance on, Render also fills a small luminance target, and ReadBackLuminance turns the
 * older of two such targets into the exposure value of a later bright pass.
 */
#include "render/postprocess/PostEffectBloom.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "render/scene/DeferredRenderer.h"
#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "render/device/Device.h"
#include "render/scene/Light.h"
#include "render/scene/LightingPreset.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/postprocess/PostProcess.h"

namespace {

constexpr uint32_t kTargetFlags = 0x10000;
constexpr uint32_t kSlotScreenElements = 17;

// The vertex mask is fixed at 0: no draw keyed through here uses a vertex define.
void Key(uint8_t effect, uint8_t technique, uint64_t pixelMask) {
    if (Z3D_Device* d = g_Z3DDevice) d->SetShaderKey(effect, technique, 0, pixelMask);
}

void DrawWhole() { Z3D_PostDrawWhole(); }

}  // namespace

// ---- scene downscale ----

Z3D_PostEffectDownscale* Z3D_PostDownscale(Z3D_PostProcess* owner) {
    // The cast yields null when the slot is empty or holds another kind of effect, so callers test
    // the result before reading a scene from it.
    return owner ? dynamic_cast<Z3D_PostEffectDownscale*>(owner->effects[Z3D_PostProcess::DownscaleSlot]) : nullptr;
}

Z3D_PostEffectDownscale::~Z3D_PostEffectDownscale() {
    if (Z3D_GetRenderer()) Reset();
}

void Z3D_PostEffectDownscale::Setup(uint8_t) {
    downscaleEffect = Z3D_FindEffect("postprocess/postprocess_downscale.fx");
    techDownscale2x2 = Z3D_FindTechnique(downscaleEffect, "tech_Downscale2x2");
    fakeHdrLumDefine = Z3D_ShaderDefine::Find(downscaleEffect, "FAKE_HDR_LUM");
}

Z3D_Texture* Z3D_PostEffectDownscale::GetScene(uint32_t type, uint32_t which) const {
    // The two buffers are told apart by one bit: with currentBuffer 1, which 0 reads index 1 and
    // any other value reads index 0. The result is null when that target was not taken or has gone
    // back.
    const uint32_t b = which == 0 ? currentBuffer : currentBuffer ^ 1u;
    if (type == Half) return halfScene[b];
    if (type == Quarter) return quarterScene[b];
    return nullptr;
}

void Z3D_PostEffectDownscale::Render(uint32_t) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    // The flip relies on keepHistory from the previous frame, so it must come before the next line
    // renews it. If the last frame was kept in buffer 0, this one draws into 1 and 0 becomes the
    // previous scene; without history buffer 0 is used each time.
    currentBuffer = keepHistory ? currentBuffer ^ 1u : 0u;
    // Bits 6 and 10 of effectFlags stand for slots 6 and 10 of the chain; either of them being on
    // makes Release keep this frame's pair.
    keepHistory = owner ? owner->parameters.effectFlags & 0x440u : 0u;
    Z3D_Texture* source = owner ? owner->currentSource : nullptr;
    if (!source) return;
    Z3D_PostRect rect = Z3D_DownscaledViewRect(1);
    Z3D_Texture** levels[2] = {&halfScene[currentBuffer], &quarterScene[currentBuffer]};
    for (uint32_t level = 0; level < 2; ++level) {
        Z3D_Texture*& target = *levels[level];
        if (!target) target = Z3D_PostTakeTarget("engine/DownscaledScene", source->width / 2, source->height / 2, kTargetFlags);
        if (!target) return;
        // The rectangle is halved along with the source. For a 1920 wide source and a view from
        // 960 to 1920, level 0 draws 480 to 960 in a 960 wide target and level 1 draws 240 to 480
        // in a 480 wide one. The upper edges are held to the source first, so the halves stay
        // inside the target.
        rect = {rect.x0 / 2, rect.y0 / 2, std::min(rect.x1, source->width) / 2, std::min(rect.y1, source->height) / 2};
        r->SetDepthStencilState(0, 0);
        r->SetBlendState(0);
        Z3D_PushPostTarget(target, rect);
        // The quarter level has the define in every case; the half level has it only while the
        // renderer keeps luminance that way.
        const uint64_t define = level == 1 || r->fakeHdrLuminance ? fakeHdrLumDefine : 0;
        if (level == 0 && owner) Z3D_PostPixelConstant(1, owner->parameters.luminanceWeights);
        r->BindTexture(0, source, 11);
        Key(downscaleEffect, techDownscale2x2, define);
        DrawWhole();
        r->PopRenderContext();
        // The second level reads the half-size result, not the full scene, which is why the levels
        // have to run in this order.
        source = target;
    }
}

void Z3D_PostEffectDownscale::GiveBackBuffer(uint32_t b) {
    Z3D_PostGiveBack(halfScene[b]);
    Z3D_PostGiveBack(quarterScene[b]);
}

void Z3D_PostEffectDownscale::Release(uint32_t) {
    // The buffer that is not current held the previous frame and has been read by now. The current
    // one stays only for history, and the flip in the next Render then makes it the previous
    // scene.
    GiveBackBuffer(currentBuffer ^ 1u);
    if (!keepHistory) GiveBackBuffer(currentBuffer);
}

void Z3D_PostEffectDownscale::Reset() {
    GiveBackBuffer(0);
    GiveBackBuffer(1);
}

// ---- bloom ----

void Z3D_BloomKernel(const Z3D_LightingPresetFx& fx, uint32_t width, uint32_t height, float kernel[8][4]) {
    const float radius = fx.bloomBlurRadius, s = fx.bloomScale[2];
    // The third scale value squeezes one axis and never widens the other: 0.5 gives factors 0.5
    // across and 1 down, 2 gives 1 across and 0.5 down, and 1 leaves both at 1.
    const float ax = std::min(s, 1.0f), ay = s > 1.0f ? 1.0f / s : 1.0f;
    const float ux = ax * radius / float(width ? width : 1), uy = ay * radius / float(height ? height : 1);
    const float m = fx.bloomScale[0], k = fx.bloomScale[1];
    // The weights rise from step to step: with a first scale value of 1 they are 0.5, 0.667, 0.75
    // and 0.8.
    const float a[4] = {0.5f * m, 2.0f / 3.0f * m, 0.75f * m, 0.8f * m};
    const float d[4][2] = {{-1.0f * ux, -1.5f * uy}, {-1.5f * ux, 1.0f * uy}, {1.5f * ux, -1.0f * uy}, {1.0f * ux, 1.5f * uy}};
    for (int i = 0; i < 4; ++i) {
        kernel[i][0] = d[i][0];
        kernel[i][1] = d[i][1];
        kernel[i][2] = a[i];
        // The first four steps carry half the second scale value in their last component and the
        // other four carry it whole. Those other four also repeat the offsets reversed and at a
        // third of the length, so a wide blur is followed by a tight one.
        kernel[i][3] = a[i] * k * 0.5f;
        kernel[4 + i][0] = -0.33f * d[i][0];
        kernel[4 + i][1] = -0.33f * d[i][1];
        kernel[4 + i][2] = a[i];
        kernel[4 + i][3] = a[i] * k;
    }
}

float Z3D_LuminanceAverage(uint64_t byteSum, uint32_t width, uint32_t height, float scale) {
    // Dividing by 255 brings a byte average to the range 0 to 1 before scaling: 64 pixels of 127
    // sum to 8128, and 8128 / (64 * 255) is about 0.498. A zero width or height gives 0 instead of
    // a division by zero.
    const double n = double(width) * double(height) * 255.0;
    return n > 0.0 ? float(double(byteSum) * double(scale) / n) : 0.0f;
}

float Z3D_AdaptLuminance(float adapted, float average, const Z3D_LightingPresetFx& fx) {
    // The upper limit is applied last and wins if the two limits cross. With an old value of 1, an
    // average of 0.5 inside the limits and a rate of 0.1, the target is 0.75 and the result 0.9 +
    // 0.075 = 0.975.
    const float target = std::min(std::max(average, fx.luminanceMin), fx.luminanceMax) + 0.25f;
    // One clamped rate on both sides: the old value and the target weigh 1 together.
    const float rate = std::min(std::max(fx.adaptationRate, 0.001f), 1.0f);
    return (1.0f - rate) * adapted + rate * target;
}

Z3D_PostEffectBloom::~Z3D_PostEffectBloom() {
    if (Z3D_GetRenderer()) {
        Reset();
    }
}

void Z3D_PostEffectBloom::Setup(uint8_t mainEffect) {
    bloomEffect = Z3D_FindEffect("postprocess/postprocess_bloom.fx");
    techBrightPass = Z3D_FindTechnique(bloomEffect, "tech_BloomBrightpass");
    techStars = Z3D_FindTechnique(bloomEffect, "tech_Stars");
    techMergeStars = Z3D_FindTechnique(bloomEffect, "tech_MergeStars");
    techLuminancePass1 = Z3D_FindTechnique(bloomEffect, "tech_LuminancePass1");
    techGodRaysThreshold = Z3D_FindTechnique(bloomEffect, "tech_GodRaysThreshold");
    techGodRays = Z3D_FindTechnique(bloomEffect, "tech_GodRays");
    fakeHdrLumDefine = Z3D_ShaderDefine::Find(bloomEffect, "FAKE_HDR_LUM");
    bloomSplitDefine = Z3D_ShaderDefine::Find(bloomEffect, "USE_SPLITSCREEN");
    // This define is looked up in the main effect because Configure puts it into the main pass's
    // key; the others here belong to the bloom's own draws.
    enableBloomDefine = Z3D_ShaderDefine::Find(mainEffect, "ENABLE_BLOOM");
    utilsEffect = Z3D_FindEffect("postprocess/postprocess_utils.fx");
    techLogBlur = Z3D_FindTechnique(utilsEffect, "tech_LogBlur");
    techCopy = Z3D_FindTechnique(utilsEffect, "tech_Copy");
    utilsSplitDefine = Z3D_ShaderDefine::Find(utilsEffect, "USE_SPLITSCREEN");
}

bool Z3D_PostEffectBloom::IsActive(const Z3D_LightingPresetFx& fx) {
    const bool any = (fx.objectGlow | fx.sceneBloom | fx.godRays | fx.bloomFeedback) & 1u;
    // The limit is 1/255, one step of an 8-bit channel. Either of the first two scale values below
    // it switches the whole effect off, whatever the flags say.
    if (!any || fx.bloomScale[0] < 0.003921569f || fx.bloomScale[1] < 0.003921569f) return false;
    const Z3D_DeferredRenderer* dr = g_Z3D_DeferredRenderer;
    // Stored for Render, so an empty glow list costs neither the full-size target nor its pass.
    objectGlowActive = (fx.objectGlow & 1u) && dr && dr->currentCollector && !dr->currentCollector->Empty(Z3D_VisualCollector::L16);
    godRaysActive = false;
    if (dr && dr->sun) {
        sun = Z3D_ComputeSunPoint(dr->sun->worldMatrix.Translation(), dr->SunDirection(),
                                  Z3D_GetRenderer()->viewProjection);
        // A sun behind the view has a fade of 0 and fails this test, which saves the two god-ray
        // targets and their nine draws.
        godRaysActive = (fx.godRays & 1u) && sun.fade > 0.01f;
    }
    return true;
}

void Z3D_PostEffectBloom::Configure(uint32_t passCount) {
    // The bloom joins the last pass. The index goes straight into arrays of two entries, so
    // passCount must not exceed 2.
    pass = passCount ? passCount - 1 : 0;
    requiredEffects[pass] = 1u << Z3D_PostProcess::DownscaleSlot;
    pixelDefines[pass] = enableBloomDefine;
}

void Z3D_PostEffectBloom::Forget(Z3D_Texture* t) {
    // Only clears the holders and gives nothing back. It is needed because Z3D_PostGiveBack nulls
    // just the pointer it is handed, and a second member naming the same texture would go on using
    // it.
    if (bloomTexA == t) bloomTexA = nullptr;
    if (bloomTexB == t) bloomTexB = nullptr;
}

void Z3D_PostEffectBloom::Render(uint32_t) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_PostEffectDownscale* down = Z3D_PostDownscale(owner);
    Z3D_Texture* scene = down ? down->GetScene(Z3D_PostEffectDownscale::Quarter, 0) : nullptr;
    if (!owner || !scene || !scene->width || !scene->height) return;
    const Z3D_LightingPresetFx& fx = owner->parameters;
    const uint32_t w = scene->width, h = scene->height;
    r->SetDepthStencilState(0, 0);
    r->SetBlendState(0);
    const Z3D_PostRect rect = Z3D_DownscaledViewRectOf(owner, scene);
    const bool split = r->viewCount > 1;
    if (split) Z3D_PostSplitClamp(rect, scene);
    const uint64_t bloomSplit = split ? bloomSplitDefine : 0, utilsSplit = split ? utilsSplitDefine : 0;

    if (!bloomTexA) bloomTexA = Z3D_PostTakeTarget("engine/BloomTexA", w, h, kTargetFlags);
    bool fresh = false;
    Z3D_Texture* b = nullptr;
    // With feedback on, last frame's result is drawn over instead of replaced, which makes the
    // bloom trail. The first such frame has no result yet and starts on a fresh target.
    if ((fx.bloomFeedback & 1u) && bloomResult) {
        b = bloomResult;
    } else {
        // A result can still be held here when feedback was on last frame and is off now;
        // otherwise the holder is already null.
        Z3D_PostGiveBack(bloomResult);
        if (!bloomTexB) bloomTexB = Z3D_PostTakeTarget("engine/BloomTexB", w, h, kTargetFlags);
        b = bloomTexB;
        fresh = true;
    }
    if (!bloomTexA || !b) return;

    Z3D_Texture* glow = nullptr;
    if (objectGlowActive) {
        Z3D_DeferredRenderer* dr = g_Z3D_DeferredRenderer;
        const Z3D_Texture* view = owner->sceneTarget;
        const uint32_t fallbackWidth = owner->sceneTexture ? owner->sceneTexture->width : w;
        glow = Z3D_PostTakeTarget("engine/po_TempBloomTex", view ? view->width : fallbackWidth, view ? view->height : h, 0);
        if (glow && dr) {
            Z3D_PushPostTarget(glow, Z3D_DownscaledViewRect(1));
            r->CurrentRenderContext()->SetDepthTarget(dr->sceneDepthTarget);
            // Z3D_PushPostTarget has already applied its context, so the depth target added
            // afterwards needs a second apply to take effect.
            r->ApplyRenderContext();
            const uint32_t black[4] = {};
            if (g_Z3DDevice) g_Z3DDevice->Clear(dr->sceneDepthTarget ? 0x31u : 0x1u, black, 1.0f, 0);
            dr->RunPass(kSlotScreenElements, Z3D_VisualCollector::L16);
            r->PopRenderContext();
            r->ResetDrawState(0, 0, 0);
        }
    }

    Z3D_PushPostTarget(b, rect);
    // An adapted value of 1 is neutral: the threshold offset is 0 and the divisor 1.01. At 0.5 the
    // offset is -0.125 and the divisor 0.885, so a darker scene passes more light and scales it
    // up.
    const float q = adaptedLuminance * 0.25f;
    const bool autoExposure = (fx.autoExposure & 1u) != 0;
    const float offset = autoExposure ? q - 0.25f : 0.0f, divisor = autoExposure ? q + 0.76f : 1.0f;
    float threshold[4], scale[4];
    for (int i = 0; i < 4; ++i) {
        threshold[i] = fx.brightThreshold[i] + offset;
        scale[i] = fx.bloomScale[i] / divisor;
    }
    Z3D_PostPixelConstant(2, threshold);
    Z3D_PostPixelConstant(7, scale);
    r->BindTexture(0, scene, 10);
    if (fx.sceneBloom & 1u) {
        // The factor blend is only for a target that holds last frame's bloom; a fresh one has no
        // content worth mixing in and is drawn with state 0.
        if ((fx.bloomFeedback & 1u) && !fresh)
            r->SetBlendStateWithFactor(24, fx.bloomScale[3]);
        Key(bloomEffect, techBrightPass, bloomSplit | (r->fakeHdrLuminance ? fakeHdrLumDefine : 0));
        DrawWhole();
    }
    if (glow) {
        // Over a bright pass the glow has to be blended in. Without one it is the first draw of
        // the frame into this target and uses state 0.
        r->SetBlendState((fx.sceneBloom & 1u) ? 5 : 0);
        r->BindTexture(0, glow, 10);
        Key(utilsEffect, techCopy, 0);
        DrawWhole();
        Z3D_PostGiveBack(glow);
    }
    r->PopRenderContext();

    Z3D_Texture* n = b;
    Z3D_Texture* o = bloomTexA;
    Z3D_Texture* stars[2] = {};
    // Must precede the blur: the streaks start from the sharp bright image, and their last step
    // also writes into it.
    if (fx.stars & 1u) DrawStars(n, w, h, rect, bloomSplit, stars);
    float kernel[8][4];
    Z3D_BloomKernel(fx, w, h, kernel);
    r->SetBlendState(0);
    for (uint32_t i = 0; i < 8; ++i) {
        Z3D_PushPostTarget(o, rect);
        r->BindTexture(0, n, 11);
        if (g_Z3DDevice) g_Z3DDevice->SetVertexShaderConstants(3, kernel[i], 1);
        Key(utilsEffect, techLogBlur, utilsSplit);
        DrawWhole();
        r->PopRenderContext();
        // Leaving out the last swap keeps o on the texture just written. The first step writes
        // bloomTexA and the eighth writes b, so the result always ends in b and bloomTexA is the
        // scratch.
        if (i < 7) std::swap(n, o);
    }
    // Merged after the blur so the streaks stay sharp. Both textures are required; a lone one is
    // simply given back below.
    if (stars[0] && stars[1]) {
        Z3D_PushPostTarget(o, rect);
        r->SetBlendState(5);
        r->BindTexture(0, stars[0], 11);
        r->BindTexture(1, stars[1], 11);
        Key(bloomEffect, techMergeStars, bloomSplit);
        DrawWhole();
        r->PopRenderContext();
        r->SetBlendState(0);
    }
    for (Z3D_Texture*& t : stars) Z3D_PostGiveBack(t);
    bloomResult = o;
    // The scratch is still named by a member, so it must be forgotten before it returns to the
    // pool.
    Forget(n);
    Z3D_PostGiveBack(n);
    if (r->fakeHdrLuminance) {
        CreateLuminanceTargets();
        ReduceLuminance(bloomResult, scene);
    }
    // Comes after the luminance reduction, so this frame's rays do not count in this frame's
    // measurement.
    if (godRaysActive) DrawGodRays(scene, w, h, rect);
}

Z3D_SunPoint Z3D_ComputeSunPoint(const mth::Vector3& position, const mth::Vector3& direction,
                                 const mth::Matrix4& vp) {
    const mth::Vector3 p = position - direction * 500.0f;
    float c[4];
    for (int i = 0; i < 4; ++i) c[i] = p.x * vp.m[0][i] + p.y * vp.m[1][i] + p.z * vp.m[2][i] + vp.m[3][i];
    const float w = c[3] != 0.0f ? c[3] : 1e-6f;
    const float z = c[2];
    // The fade grows linearly up to depth 50: depth 25 gives 0.5, and a negative depth gives 0.
    return {c[0] / w, -c[1] / w, z, z < 0.0f ? 0.0f : z < 50.0f ? z * 0.02f : 1.0f};
}

void Z3D_PostEffectBloom::DrawGodRays(Z3D_Texture* scene, uint32_t w, uint32_t h, const Z3D_PostRect& rect) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    const Z3D_LightingPresetFx& fx = owner->parameters;
    Z3D_Texture* t[2] = {Z3D_PostTakeTarget("engine/godrayTemp0", w, h, 0), Z3D_PostTakeTarget("engine/godrayTemp1", w, h, 0)};
    if (t[0] && t[1] && bloomResult) {
        Z3D_PushPostTarget(t[0], rect);
        r->SetDepthStencilState(1, 0);
        if (Z3D_DeferredRenderer* dr = g_Z3D_DeferredRenderer) dr->BindGBufferNormalPosition(0);
        // A fading sun raises the threshold by what its fade lacks: at a fade of 0.3 it goes up by
        // 0.7, so fewer pixels start a ray as the sun nears the view plane.
        const float threshold[4] = {fx.godRayThreshold + std::max(0.0f, 1.0f - sun.fade), 0, 0, 0};
        Z3D_PostPixelConstant(17, threshold);
        r->BindTexture(0, scene, 1);
        Key(bloomEffect, techGodRaysThreshold, 0);
        Z3D_DrawScreenQuad();
        r->PopRenderContext();
        r->SetDepthStencilState(0, 0);
        Z3D_Texture* source = t[0];
        Z3D_Texture* destination = t[1];
        for (uint32_t k = 0; k < 8; ++k) {
            // The first step overwrites its target, steps 1 to 6 mix half and half style with what
            // an earlier step left there, and the last one blends the rays into bloomResult.
            if (k == 0)
                r->SetBlendState(0);
            else if (k < 7)
                r->SetBlendStateWithFactor(24, 0.5f);
            else
                r->SetBlendState(5);
            Z3D_PushPostTarget(k == 7 ? bloomResult : destination, rect);
            // Each step reaches further than the one before: with a length of 10 and a full fade
            // the value goes from 0.05 at k = 0 to 0.4 at k = 7.
            const float c17[4] = {sun.x, sun.y, float(k + 1) * 0.005f * fx.godRayLength * sun.fade, 0};
            Z3D_PostPixelConstant(17, c17);
            r->BindTexture(0, source, 8);
            Key(bloomEffect, techGodRays, 0);
            Z3D_DrawScreenQuad();
            r->PopRenderContext();
            std::swap(source, destination);
        }
        r->SetBlendState(0);
    }
    Z3D_PostGiveBack(t[0]);
    Z3D_PostGiveBack(t[1]);
}

void Z3D_StarStreak(float viewM00, float starLength, float starIntensity, float aspect, uint32_t direction,
                    uint32_t step, float out[4]) {
    const float pi = 3.14159265358979f;
    const float theta = viewM00 * 0.25f * 2.0f * pi + (direction ? pi / 2.0f : 0.0f);
    const float len = starLength * float(step + 1) * 0.01f;
    out[0] = len * std::cos(theta);
    // The aspect factor evens out the two axes of the target. On 480 x 270, an offset of 0.1
    // across is 48 pixels, and 0.1 * 1.778 down is also 48.
    out[1] = aspect * len * std::sin(theta);
    out[2] = starIntensity * 0.2f;
    out[3] = 0.0f;
}

void Z3D_PostEffectBloom::DrawStars(Z3D_Texture* bright, uint32_t w, uint32_t h, const Z3D_PostRect& rect,
                                    uint64_t split, Z3D_Texture* stars[2]) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    stars[0] = Z3D_PostTakeTarget("engine/po_StarsTex0", w, h, 0);
    stars[1] = Z3D_PostTakeTarget("engine/po_StarsTex1", w, h, 0);
    // Whatever was taken stays in the caller's array, which gives it back; the bright texture is
    // untouched in this case.
    if (!stars[0] || !stars[1]) return;
    r->SetBlendState(0);
    const float aspect = float(w) / float(h);
    const Z3D_LightingPresetFx& fx = owner->parameters;
    for (uint32_t d = 0; d < 2; ++d)
        for (uint32_t j = 0; j < 8; ++j) {
            // Direction 0 alternates between the two star textures, so the bright image survives
            // as the start of direction 1. Direction 1 has no spare texture and alternates with
            // the bright one, so the blur afterwards reads what its step 7 wrote there.
            Z3D_Texture* x = d == 0 && j > 0 ? stars[1] : bright;
            Z3D_Texture* target = (j & 1) ? x : stars[d];
            Z3D_Texture* source = (j & 1) ? stars[d] : x;
            Z3D_PushPostTarget(target, rect);
            r->BindTexture(0, source, 1);
            Key(bloomEffect, techStars, split);
            float c10[4];
            Z3D_StarStreak(r->view.m[0][0], fx.starLength, fx.starIntensity, aspect, d, j, c10);
            if (g_Z3DDevice) g_Z3DDevice->SetVertexShaderConstants(10, c10, 1);
            DrawWhole();
            r->PopRenderContext();
        }
}

void Z3D_PostEffectBloom::CreateLuminanceTargets() {
    if (luminanceTargets[0]) return;
    luminanceIndex = 0;
    Z3D_Renderer* r = Z3D_GetRenderer();
    for (Z3D_Texture*& t : luminanceTargets) {
        if (!t) t = Z3D_PostTakeTarget("engine/Luminance", 8, 8, 0);
        if (!t) continue;
        Z3D_PushPostTarget(t, {0, 0, 8, 8});
        // A read-back before the first measurement finds 127 in every byte, a mid grey, rather
        // than undefined content.
        const uint32_t grey[4] = {0x7F7F7F7Fu, 0x7F7F7F7Fu, 0x7F7F7F7Fu, 0x7F7F7F7Fu};
        if (g_Z3DDevice) g_Z3DDevice->Clear(1, grey, 1.0f, 0);
        r->PopRenderContext();
    }
}

void Z3D_PostEffectBloom::ReduceLuminance(Z3D_Texture* bloom, Z3D_Texture* scene) {
    Z3D_Texture* target = luminanceTargets[luminanceIndex];
    if (!bloom || !target) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    r->SetBlendState(0);
    Z3D_Texture* levels[5] = {};
    // Sizes halve with a floor of 1: a 480 x 270 bloom goes through 240 x 135, 120 x 67, 60 x 33,
    // 30 x 16 and 15 x 8 before the copy into the 8 x 8 target.
    uint32_t w = std::max(1u, bloom->width / 2), h = std::max(1u, bloom->height / 2);
    levels[0] = Z3D_PostTakeTarget("engine/tempDownscaleTex", w, h, 0);
    if (levels[0]) {
        Z3D_PushPostTarget(levels[0], {0, 0, w, h});
        r->BindTexture(0, bloom, 11);
        r->BindTexture(2, scene, 11);
        Key(bloomEffect, techLuminancePass1, 0);
        Z3D_DrawScreenQuad();
        r->PopRenderContext();
    }
    Z3D_Texture* source = levels[0];
    for (uint32_t i = 1; i < 5 && source; ++i) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        levels[i] = Z3D_PostTakeTarget("engine/tempDownscaleTex2", w, h, 0);
        // Running out of targets only ends the chain early; source still names the last level
        // drawn and the final copy uses that.
        if (!levels[i]) break;
        Z3D_PushPostTarget(levels[i], {0, 0, w, h});
        r->BindTexture(0, source, 11);
        Key(utilsEffect, techCopy, 0);
        Z3D_DrawScreenQuad();
        r->PopRenderContext();
        source = levels[i];
    }
    if (source) {
        r->SetBlendState(0);
        Z3D_PushPostTarget(target, {0, 0, 8, 8});
        r->BindTexture(0, source, 11);
        Key(utilsEffect, techCopy, 0);
        Z3D_DrawScreenQuad();
        r->PopRenderContext();
    }
    for (Z3D_Texture*& t : levels) Z3D_PostGiveBack(t);
    r->SetBlendState(0);
    // After the flip the index names the target of the previous frame, the one ReadBackLuminance
    // reads and the next reduction overwrites.
    luminanceIndex ^= 1u;
}

void Z3D_PostEffectBloom::ReadBackLuminance() {
    Z3D_Texture* t = luminanceTargets[luminanceIndex];
    if (!t || !owner) return;
    const uint32_t w = std::min(t->width, 8u), h = std::min(t->height, 8u);
    uint32_t pixels[64] = {};
    // A failed read leaves adaptedLuminance as it was, so the exposure holds still for that frame.
    // The buffer has room for exactly 8 x 8 pixels, hence the limits above.
    if (!w || !h || !Z3D_GetRenderer()->ReadTexture(t, pixels, w * 4, w, h, 0, 0, false)) return;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < w * h; ++i) sum += pixels[i] & 0xFFu;  // the pixel's first byte in memory
    adaptedLuminance =
        Z3D_AdaptLuminance(adaptedLuminance, Z3D_LuminanceAverage(sum, w, h, owner->parameters.luminanceScale),
                           owner->parameters);
}

void Z3D_PostEffectBloom::Bind(uint32_t) { Z3D_GetRenderer()->BindTexture(2, bloomResult, 5); }

void Z3D_PostEffectBloom::Release(uint32_t) {
    // On a fresh frame bloomTexB names the same texture as bloomResult. It is cleared whether the
    // result is kept for feedback or returned, leaving bloomResult the single holder.
    Forget(bloomResult);
    if (!owner || !(owner->parameters.bloomFeedback & 1u)) Z3D_PostGiveBack(bloomResult);
}

void Z3D_PostEffectBloom::Reset() {
    Z3D_PostGiveBack(bloomTexA);
    Z3D_PostGiveBack(bloomTexB);
    // Before Release this names a texture that bloomTexB may have just given back, so it is
    // cleared and not returned a second time.
    bloomResult = nullptr;
    // The pool is emptied after a reset: the measurements go with it and start again.
    for (Z3D_Texture*& t : luminanceTargets) Z3D_PostGiveBack(t);
}
