/*
 * Takes the lit back buffer of a view to its final image. Run filters and configures the effects,
 * draws the object mask, copies the back buffer and then draws pass 0 from that copy back into the
 * buffer. The effectFlags in parameters say what the view asks for; activeEffects is the working
 * set rebuilt from them and widened by what effects require, and the define words of a pass pick
 * the shader variant. SetParameters has to come before Run, and PopFinalContext after it, since
 * Run leaves a context on the renderer's stack.
 */
#include "render/postprocess/PostProcess.h"

#include <algorithm>

#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/postprocess/PostEffect.h"

Z3D_PostProcess* g_Z3D_PostProcess = nullptr;

namespace {

constexpr uint32_t kTargetFlags = 0x10000;
constexpr uint32_t kClearDepth = 0x10, kClearStencil = 0x20;

bool On(uint32_t mask, uint32_t slot) { return (mask >> slot) & 1u; }

// A level in 0-1 as a byte; outside input, so clamped both ways.
uint32_t LevelByte(float level) {
    const float v = 255.0f * level;
    // Written as a negation so that NaN ends as 0 too: converting NaN or a value like -3 to
    // unsigned is undefined. The conversion below truncates, so 0.5 gives 127.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255u : uint32_t(v);
}

// Pushes a copy of the context that the device has not seen yet.
Z3D_RenderContext* PushFrom(Z3D_Renderer* r, const Z3D_RenderContext& c) {
    Z3D_RenderContext* pushed = r->PushRenderContextFrom(c);
    // A source that was already applied would hand its Applied mark to the copy, which would then
    // pass for a context whose targets are set.
    pushed->flags &= uint16_t(~Z3D_RenderContext::Applied);
    return pushed;
}

// Bits 0 to 3 name the bound colour targets, so a clear asks only for what the context has. Colour
// 0 with a depth target gives 0x31.
uint32_t TargetClearFlags(const Z3D_RenderContext& c) {
    uint32_t flags = 0;
    for (uint32_t i = 0; i < 4; ++i)
        if (c.colors[i]) flags |= 1u << i;
    if (c.depth) flags |= kClearDepth | kClearStencil;
    return flags;
}

}  // namespace

// A 2560 x 1080 scene on a final height of 1080 has a ratio of 2.37, so f is 0.75 and the result
// is 810 rows with bars of 135. At 16:9 or narrower f clamps to 1 and the margin is 0. When an odd
// number of rows is left over, the halving rounds down and the spare row falls below the image.
Z3D_Letterbox Z3D_ComputeLetterbox(uint32_t finalHeight, uint32_t sceneWidth, uint32_t sceneHeight) {
    if (sceneWidth == 0 || sceneHeight == 0) return {finalHeight, 0};
    // In double: a ratio that is exactly 2/3 must not truncate a row away.
    const double s = double(sceneWidth) / double(sceneHeight);
    const double f = std::clamp(1.7777778 / s, 0.0, 1.0);
    const uint32_t g = uint32_t(double(finalHeight) * f);
    return {g, (finalHeight - std::min(g, finalHeight)) / 2};
}

Z3D_PostProcess::Z3D_PostProcess() {
    // Published before the effects are made, so their constructors can already reach it.
    g_Z3D_PostProcess = this;
    Z3D_CreatePostEffects(effects);
}

Z3D_PostProcess::~Z3D_PostProcess() {
    Destroy();
    // A newer instance may have taken the global over; its pointer must survive this destructor.
    if (g_Z3D_PostProcess == this) g_Z3D_PostProcess = nullptr;
}

void Z3D_PostProcess::Setup() {
    // Run calls this for each view. The index doubles as the done mark: until the effect is found
    // every call tries again, afterwards the effects' own Setup is not repeated.
    if (mainEffect != kZ3D_EffectNotFound) return;
    mainEffect = Z3D_FindEffect("postprocess/postprocess_main.fx");
    if (mainEffect == kZ3D_EffectNotFound) return;
    mainTechnique = Z3D_FindTechnique(mainEffect, "tech_Main");
    stencilFirstPass = Z3D_ShaderDefine::Find(mainEffect, "STENCIL_FIRST_PASS");
    stencilSecondPass = Z3D_ShaderDefine::Find(mainEffect, "STENCIL_SECOND_PASS");
    boxBlurUseMask = Z3D_ShaderDefine::Find(mainEffect, "BOXBLUR_USE_MASK");
    colorRemapUseMask = Z3D_ShaderDefine::Find(mainEffect, "COLOREMAP_USE_MASK");
    for (Z3D_PostEffect* e : effects)
        if (e) e->Setup(mainEffect);
}

// FilterActive clears bits in this copy, so the preset itself keeps its full set of effects.
void Z3D_PostProcess::SetParameters(const Z3D_LightingPreset& preset) { parameters.CopyFrom(preset.fx); }

void Z3D_PostProcess::FilterActive() {
    for (uint32_t slot = 0; slot < FilteredSlots; ++slot)
        if (On(parameters.effectFlags, slot) && effects[slot] && !effects[slot]->IsActive(parameters))
            parameters.effectFlags &= ~(1u << slot);
}

// Also starts activeEffects afresh, which Configure relies on, so it must run after FilterActive
// and before Configure. No counted effect still gives 1, and five give 2.
uint32_t Z3D_PostProcess::CountPasses() {
    activeEffects = parameters.effectFlags;
    uint32_t n = 0;
    for (uint32_t slot = 0; slot < EffectCount; ++slot)
        if (On(activeEffects, slot) && effects[slot] && effects[slot]->passKind != 0) ++n;
    // The per-pass fields hold two passes.
    return std::clamp(n, 1u, 2u);
}

void Z3D_PostProcess::Configure(uint32_t passCount) {
    for (uint32_t slot = 0; slot < FilteredSlots; ++slot) {
        Z3D_PostEffect* e = effects[slot];
        if (!e || !On(activeEffects, slot)) continue;
        for (uint32_t p = 0; p < 2; ++p) e->vertexDefines[p] = e->pixelDefines[p] = 0;
        e->Configure(passCount);
        // A requirement can switch on another slot. Since the loop climbs, a higher slot switched
        // on here is still configured in this round, while a lower one has already been passed.
        for (uint32_t p = 0; p < passCount && p < 2; ++p) activeEffects |= e->requiredEffects[p];
    }
}

void Z3D_PostProcess::RenderEffects(uint32_t p) {
    // The set is rebuilt from the view's flags, so requirements count again only when they come
    // from an effect of this pass. BindEffects and ReleaseEffects then work with the set left
    // here.
    activeEffects = parameters.effectFlags;
    vertexDefines[p] = pixelDefines[p] = 0;
    for (uint32_t slot = 0; slot < FilteredSlots; ++slot) {
        Z3D_PostEffect* e = effects[slot];
        if (!e || !On(activeEffects, slot) || e->pass != p) continue;
        activeEffects |= e->requiredEffects[p];
        vertexDefines[p] |= e->vertexDefines[p];
        pixelDefines[p] |= e->pixelDefines[p];
    }
    // The downscale lies outside the filtered slots and is drawn ahead of them, because effects
    // such as the zoom blur read the quarter scene. Its pass is pinned to 0 so that
    // ReleaseEffects(0) finds it again.
    if (Z3D_PostEffect* down = effects[DownscaleSlot]) {
        down->pass = 0;
        if (On(activeEffects, DownscaleSlot) && p == 0) down->Render(p);
    }
    for (uint32_t slot = 0; slot < FilteredSlots; ++slot) {
        Z3D_PostEffect* e = effects[slot];
        if (e && On(activeEffects, slot) && e->pass == p) e->Render(p);
    }
}

void Z3D_PostProcess::BindEffects(uint32_t p) {
    for (uint32_t slot = 0; slot < FilteredSlots; ++slot) {
        Z3D_PostEffect* e = effects[slot];
        if (e && On(activeEffects, slot) && e->pass == p) e->Bind(p);
    }
}

void Z3D_PostProcess::ReleaseEffects(uint32_t p) {
    // Runs over all the slots, unlike BindEffects, so that the downscale is released as well.
    for (uint32_t slot = 0; slot < EffectCount; ++slot) {
        Z3D_PostEffect* e = effects[slot];
        if (e && On(activeEffects, slot) && e->pass == p) e->Release(p);
    }
}

void Z3D_PostProcess::DrawMask() {
    if (!(parameters.effectFlags & (BitColorRemap | BitBoxBlur | BitGlitch))) return;
    Z3D_DeferredRenderer* dr = g_Z3D_DeferredRenderer;
    Z3D_VisualCollector* set = dr ? dr->currentCollector : nullptr;
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!set || set->Empty(Z3D_VisualCollector::L17) || !r->targetPool) return;
    // The mask takes the size of the scene depth because both are bound together; the screen size
    // serves only when there is no depth.
    Z3D_Texture* depth = dr->sceneDepthTarget;
    uint32_t w = depth ? depth->width : 0, h = depth ? depth->height : 0;
    if (!w || !h) Z3D_GetScreenSize(&w, &h);
    maskTexture = Z3D_PostTakeTarget("engine/PostProcessMaskTex", w, h, kTargetFlags);
    if (!maskTexture) return;
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, maskTexture, 0, 0);
    c->SetDepthTarget(depth);
    r->ApplyRenderContext();
    // Red in the low byte.
    const uint32_t colour = 255u | LevelByte(parameters.boxBlurMaskLevel) << 8 |
                            LevelByte(parameters.remapMaskLevel) << 16;
    // Levels of 0.5 for the blur and 1 for the remap give 0xFF7FFF: full red, 127 in green, 255 in
    // blue. The clear also resets the scene depth, so the masked objects are tested only against
    // each other.
    const uint32_t colours[4] = {colour, colour, colour, colour};
    if (Z3D_Device* d = g_Z3DDevice) d->Clear(1u | (depth ? kClearDepth | kClearStencil : 0u), colours, 1.0f, 0);
    dr->RunPass(Z3D_SlotPostProcessMask, Z3D_VisualCollector::L17);
    r->PopRenderContext();
}

void Z3D_PostProcess::DrawPass(uint32_t p) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    // Set before the effects run and read again for the main draw, so whatever the effects leave
    // in currentSource is what gets sampled.
    currentSource = sceneTexture;
    currentDestination = sceneTarget;
    const Z3D_ViewRect& view = r->screenFit.viewport.rect;
    if (d && sceneTarget && view.width && view.height) {
        const float w = float(view.width), h = float(view.height);
        // Used as scale and offset, these turn target coordinates into coordinates within the
        // view. For a 960 wide view at x 960 of a 1920 target the pair in x is 2 and -1: 0.5
        // becomes 0 and 1 stays 1.
        const float c20[4] = {float(sceneTarget->width) / w, float(sceneTarget->height) / h, -float(view.x) / w,
                              -float(view.y) / h};
        d->SetPixelShaderConstants(20, c20, 1);
    }
    RenderEffects(p);

    const uint32_t finalWidth = sceneTarget ? sceneTarget->width : 0, finalHeight = sceneTarget ? sceneTarget->height : 0;
    const Z3D_Letterbox box =
        Z3D_ComputeLetterbox(finalHeight, sceneTexture ? sceneTexture->width : 0, sceneTexture ? sceneTexture->height : 0);
    if (box.margin != 0) {
        // The whole target is cleared to get black bars, under the viewport as it was before it is
        // narrowed below. The scene is not lost, since Run has copied it by now.
        PushFrom(r, *finalContext);
        r->ApplyRenderContext();
        const uint32_t black[4] = {};
        if (d) d->Clear(TargetClearFlags(*finalContext), black, 1.0f, 0);
        r->PopRenderContext();
        finalContext->SetViewport(0, int32_t(box.margin), int32_t(finalWidth), int32_t(box.height), 0.0f, 1.0f);
    }
    PushFrom(r, *finalContext);
    // This context is not popped here. The depth is noted so that PopFinalContext can tell whether
    // it is still on top.
    pushedDepth_ = r->RenderContextDepth();
    r->ApplyRenderContext();
    r->SetDepthStencilState(0, 0);
    r->SetBlendState(0);
    BindEffects(p);

    // Each masked effect has three outcomes. With a level below 0.01 and its own kind bit (0x4
    // blur, 0x1 remap) unset, its defines are taken out of the draw; otherwise, with either of its
    // two bits set, it reads the mask; otherwise it covers the whole image. A blur level of 0 with
    // kinds 0x8 drops the blur, with 0x4 it is masked. This must follow RenderEffects, which fills
    // pixelDefines.
    if (maskTexture) {
        bool bindMask = false;
        if (activeEffects & BitBoxBlur) {
            auto* box = dynamic_cast<Z3D_PostEffectDefines*>(effects[9]);
            if (parameters.boxBlurMaskLevel < 0.01f && !(maskKinds & 0x4)) {
                if (box) pixelDefines[p] &= ~box->pixelMasks[0];
            } else if (maskKinds & 0xC) {
                pixelDefines[p] |= boxBlurUseMask;
                bindMask = true;
            }
        }
        if (activeEffects & BitColorRemap) {
            auto* remap = dynamic_cast<Z3D_PostEffectDefines*>(effects[4]);
            if (parameters.remapMaskLevel < 0.01f && !(maskKinds & 0x1)) {
                if (remap) pixelDefines[p] &= ~(remap->pixelMasks[0] | remap->pixelMasks[1]);
            } else if (maskKinds & 0x3) {
                pixelDefines[p] |= colorRemapUseMask;
                bindMask = true;
            }
        }
        if (bindMask) r->BindTexture(11, maskTexture, 0);
    }
    r->BindTexture(0, currentSource, 0);
    r->BindTexture(1, currentSource, 1);

    bool edge = false;
    for (uint32_t slot = 0; slot < EffectCount; ++slot)
        if (effects[slot] && On(activeEffects, slot) && effects[slot]->pass == p && effects[slot]->passKind == 2)
            edge = true;
    if (d) {
        if (edge) {
            const uint32_t none[4] = {};
            // Only the stencil is cleared, to 3, so the colour and depth stay. The two draws share
            // the pass's defines and differ in the stencil state and the added stencil define.
            d->Clear(kClearStencil, none, 1.0f, 3);
            r->SetDepthStencilState(0, 1);
            d->SetShaderKey(mainEffect, mainTechnique, vertexDefines[p] | stencilFirstPass,
                            pixelDefines[p] | stencilFirstPass);
            Z3D_DrawScreenQuad();
            r->SetDepthStencilState(0, 8);
            d->SetShaderKey(mainEffect, mainTechnique, vertexDefines[p] | stencilSecondPass,
                            pixelDefines[p] | stencilSecondPass);
            Z3D_DrawScreenQuad();
        } else {
            d->SetShaderKey(mainEffect, mainTechnique, vertexDefines[p], pixelDefines[p]);
            Z3D_DrawScreenQuad();
        }
    }
    ReleaseEffects(p);

    // Copied after the main draw, so the next frame finds the finished image. The target is taken
    // once and held across frames until ReleaseTargets or Destroy.
    if ((parameters.effectFlags & BitTaa) && r->targetPool && sceneTarget) {
        if (!previousCopy)
            previousCopy = Z3D_PostTakeTarget("engine/PreviousCopy", sceneTarget->width, sceneTarget->height, 0);
        if (previousCopy) {
            Z3D_RenderContext* c = r->PushRenderContext();
            c->SetColorTarget(0, previousCopy, 0, 0);
            r->ApplyRenderContext();
            r->SelectUtilityTechnique(Z3D_Renderer::TechCopy);
            r->BindTexture(0, sceneTarget, 0);
            Z3D_DrawScreenQuad();
            r->PopRenderContext();
            // The copy changed the render targets; the final context is applied again because
            // later draws go on using it.
            r->ApplyRenderContextFlags(true, true);
        }
    }
}

void Z3D_PostProcess::Run(const Z3D_LightingPreset&) {
    Setup();
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    // Without the main effect there is nothing to draw the image with: the scene stays as it is.
    if (mainEffect == kZ3D_EffectNotFound || !r->backBufferColor) return;
    r->ResetDrawState(0, 0, 0);
    sceneTexture = sceneTarget = r->backBufferColor;
    // Starting from the view's context keeps its depth target and viewport for the final draw;
    // only colour 0 is replaced.
    if (const Z3D_RenderContext* view = r->CurrentRenderContext())
        finalStorage_ = *view;
    else
        finalStorage_.Clear();
    finalStorage_.SetColorTarget(0, sceneTarget, 0, 0);
    finalContext = &finalStorage_;

    FilterActive();
    Configure(CountPasses());
    DrawMask();

    // The pass reads the scene while it writes the same texture: it reads a copy.
    backBufferCopy = Z3D_PostTakeTarget("engine/BackBufferCpy", sceneTexture->width, sceneTexture->height, kTargetFlags);
    if (backBufferCopy && d) {
        d->SetCullMode(0);
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, backBufferCopy, 0, 0);
        r->ApplyRenderContext();
        r->SetDepthStencilState(0, 0);
        r->SetBlendState(0);
        r->BindTexture(0, sceneTexture, 0);
        // With no defines set, the main technique serves as the plain copy.
        d->SetShaderKey(mainEffect, mainTechnique, 0, 0);
        Z3D_DrawScreenQuad();
        r->PopRenderContext();
        // The scene texture is about to be the render target again, so it must not stay bound for
        // reading.
        r->SetStageTexture(0, nullptr);
        sceneTexture = backBufferCopy;
    }
    DrawPass(0);

    Z3D_PostGiveBack(backBufferCopy);
    Z3D_PostGiveBack(maskTexture);
    // The copy went back to the pool.
    sceneTexture = sceneTarget;
    maskKinds = 0;
    finalContext = nullptr;
    // Once per frame, after the last view: with two views only index 1 issues it.
    if (d && r->viewIndex + 1 == r->viewCount) d->IssueFrameEvent();
}

void Z3D_PostProcess::PopFinalContext() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    // If the stack has another depth by now, the top is not the context Run pushed and is left
    // alone. Clearing the mark makes a second call harmless.
    if (pushedDepth_ && r && r->RenderContextDepth() == pushedDepth_) r->PopRenderContext();
    pushedDepth_ = 0;
}

void Z3D_PostProcess::ResetEffects() {
    for (Z3D_PostEffect* e : effects)
        if (e) e->Reset();
}

void Z3D_PostProcess::ReleaseTargets() {
    ResetEffects();
    if (Z3D_GetRenderer()) Z3D_PostGiveBack(previousCopy);
}

void Z3D_PostProcess::Destroy() {
    // The destructor calls this too, so an explicit Destroy beforehand must not free things twice.
    if (destroyed_) return;
    destroyed_ = true;
    // The target can only be handed back while a renderer exists.
    if (Z3D_GetRenderer()) Z3D_PostGiveBack(previousCopy);
    previousCopy = nullptr;
    for (Z3D_PostEffect*& e : effects) {
        delete e;
        e = nullptr;
    }
    parameters.Release();
}
