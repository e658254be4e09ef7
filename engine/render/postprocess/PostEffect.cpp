/*
 * Ties each post effect's slot number to its shader defines, its pass and its class, and supplies
 * the helpers that effects draw with. An effect's defines are looked up once in Setup and then
 * merged into a pass by Configure, so Setup has to run first. The helpers work on the global
 * renderer, device and post process: they compute reduced view rectangles, borrow and return
 * pooled targets, set constants and shader keys, and create, fill and destroy textures.
 */
#include "render/postprocess/PostEffect.h"

#include <algorithm>
#include <cstring>

#include "render/scene/LightingPreset.h"
#include "render/device/Device.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/postprocess/PostEffectBloom.h"
#include "render/postprocess/PostEffectsImage.h"
#include "render/postprocess/PostEffectsScene.h"
#include "render/postprocess/PostProcess.h"

namespace {

// Bit 14, which Configure stores as the required effects of a pass for the rows that carry it.
constexpr uint32_t kDownscale = 0x4000;

// Indexed by slot number, so row order must match the numbers in Z3D_CreatePostEffects: bloom is
// 0, shake 11. A row lists vertex defines, pixel defines, whether it belongs to the last pass, and
// the effects it requires.
const Z3D_PostEffectSlot kSlots[Z3D_PostProcess::EffectCount] = {
    {{}, {"ENABLE_BLOOM"}, true, kDownscale},
    {{"ENABLE_AA"}, {"ENABLE_AA"}, true, 0},
    {{}, {"ENABLE_DOF"}, true, kDownscale},
    {{}, {"ENABLE_REFRACTION"}, false, 0},
    {{}, {"ENABLE_COLOREMAP", "ENABLE_DESAT"}, true, 0},
    {{"ENABLE_NOISE"}, {"ENABLE_NOISE"}, true, 0},
    {{}, {"ENABLE_REMANENCE"}, true, kDownscale},
    {{}, {}, false, 0},
    {{"ENABLE_ZOOMBLUR"}, {"ENABLE_ZOOMBLUR"}, true, kDownscale},
    {{"ENABLE_BOXBLUR"}, {"ENABLE_BOXBLUR"}, true, kDownscale},
    {{}, {"ENABLE_SCANLINE"}, false, kDownscale},
    {{"ENABLE_SHAKE"}, {"ENABLE_SHAKE"}, true, kDownscale},
    {{"ENABLE_ZOOMBLUREXTENDED"}, {"ENABLE_ZOOMBLUREXTENDED"}, true, kDownscale},
    {{}, {"ENABLE_TAA"}, false, 0},
    {{}, {}, true, 0},
};

}  // namespace

// A slot out of range gets row 7, which has no defines and requires nothing, so the reference is
// valid for any number.
const Z3D_PostEffectSlot& Z3D_PostEffectSlotInfo(uint32_t slot) {
    return kSlots[slot < Z3D_PostProcess::EffectCount ? slot : 7];
}

Z3D_PostEffect::Z3D_PostEffect() : owner(g_Z3D_PostProcess) {}
// Also makes the given post process the global one, so effects built later with the default
// constructor get it as their owner.
Z3D_PostEffect::Z3D_PostEffect(Z3D_PostProcess* postProcess) : owner(postProcess) { g_Z3D_PostProcess = postProcess; }

Z3D_PostEffectDefines::Z3D_PostEffectDefines(uint32_t s) : slot(s) {}

void Z3D_PostEffectDefines::Setup(uint8_t mainEffect) {
    const Z3D_PostEffectSlot& row = Z3D_PostEffectSlotInfo(slot);
    for (uint32_t i = 0; i < MaxDefines; ++i) {
        // A name missing from the row gives mask 0, which changes nothing when Configure merges
        // it.
        vertexMasks[i] = row.vertexDefines[i] ? Z3D_ShaderDefine::Find(mainEffect, row.vertexDefines[i]) : 0;
        pixelMasks[i] = row.pixelDefines[i] ? Z3D_ShaderDefine::Find(mainEffect, row.pixelDefines[i]) : 0;
    }
}

void Z3D_PostEffectDefines::Configure(uint32_t passCount) {
    const Z3D_PostEffectSlot& row = Z3D_PostEffectSlotInfo(slot);
    // Testing passCount first keeps 0 from wrapping around in the subtraction. For a last-pass
    // effect, counts 0 and 1 give pass 0, and 2 gives pass 1; the clamp below brings 3 or more
    // down to 1 as well.
    pass = row.lastPass && passCount > 0 ? passCount - 1 : 0;
    if (pass > 1) pass = 1;
    requiredEffects[pass] = row.required;
    for (uint32_t i = 0; i < MaxDefines; ++i) {
        // The masks are added to what the pass already holds, while requiredEffects above is
        // overwritten.
        vertexDefines[pass] |= vertexMasks[i];
        pixelDefines[pass] |= pixelMasks[i];
    }
}

// Fills every entry with a new object that the caller then owns. Slot 7 gets one too, so the array
// can be walked without null tests. The closing else takes slot 11 and any number not named before
// it, so a new slot needs its own branch.
void Z3D_CreatePostEffects(Z3D_PostEffect* out[Z3D_PostProcess::EffectCount]) {
    for (uint32_t slot = 0; slot < Z3D_PostProcess::EffectCount; ++slot) {
        if (slot == 7)
            out[slot] = new Z3D_PostEffectNone;
        else if (slot == 1)
            out[slot] = new Z3D_PostEffectEdgeAA;
        else if (slot == 0)
            out[slot] = new Z3D_PostEffectBloom;
        else if (slot == Z3D_PostProcess::DownscaleSlot)
            out[slot] = new Z3D_PostEffectDownscale;
        else if (slot == 8)
            out[slot] = new Z3D_PostEffectZoomBlur;
        else if (slot == 6)
            out[slot] = new Z3D_PostEffectRemanence;
        else if (slot == 4)
            out[slot] = new Z3D_PostEffectColorRemap;
        else if (slot == 12)
            out[slot] = new Z3D_PostEffectZoomBlurExtended;
        else if (slot == 13)
            out[slot] = new Z3D_PostEffectTAA;
        else if (slot == 2)
            out[slot] = new Z3D_PostEffectDOF;
        else if (slot == 3)
            out[slot] = new Z3D_PostEffectRefraction;
        else if (slot == 5)
            out[slot] = new Z3D_PostEffectNoise;
        else if (slot == 9)
            out[slot] = new Z3D_PostEffectBoxBlur;
        else if (slot == 10)
            out[slot] = new Z3D_PostEffectDigitalGlitch;
        else
            out[slot] = new Z3D_PostEffectShake;
    }
}

// Gives the view's corners in a target reduced by factor. With a 1920 by 1080 scene, an unset
// corner, zero sizes and factor 4, the result is 0, 0, 480, 270.
Z3D_PostRect Z3D_DownscaledViewRect(uint32_t factor) {
    const Z3D_Viewport& v = Z3D_GetRenderer()->screenFit.viewport;
    const Z3D_ViewRect& r = v.rect;
    // The view's target: the viewport's own target size follows every
    // context applied since, the effects' reduced targets among them.
    const Z3D_Texture* scene = g_Z3D_PostProcess ? g_Z3D_PostProcess->sceneTarget : nullptr;
    const uint32_t w = scene ? scene->width : v.targetWidth;
    const uint32_t h = scene ? scene->height : v.targetHeight;
    // Factor 0 counts as 1, which avoids dividing by zero below.
    const uint32_t f = factor ? factor : 1;
    // A rectangle never set (its corner at 65536) is the whole target.
    const uint32_t x = r.x > w ? 0 : r.x, y = r.y > h ? 0 : r.y;
    const uint32_t rw = r.width ? r.width : w, rh = r.height ? r.height : h;
    // The far edges are cut to the target before the division, which rounds down: a right edge of
    // 1366 at factor 4 gives 341.
    return {x / f, y / f, std::min(x + rw, w) / f, std::min(y + rh, h) / f};
}

Z3D_PostRect Z3D_DownscaledViewRectOf(const Z3D_PostProcess* owner, const Z3D_Texture* reduced) {
    const uint32_t w = reduced && reduced->width ? reduced->width : 1;
    const uint32_t sceneWidth = owner && owner->sceneTexture ? owner->sceneTexture->width : w;
    // The factor comes from the widths alone, so 1920 over 480 gives 4. A reduced target wider
    // than the scene gives 0, which the function above treats as 1.
    return Z3D_DownscaledViewRect(sceneWidth / w);
}

// Leaves the new context pushed, so the caller must pop it after drawing.
void Z3D_PushPostTarget(Z3D_Texture* target, const Z3D_PostRect& rect) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, target, 0, 0);
    // The corners are unsigned, so a reversed rectangle is turned into size 0 here and not into a
    // huge one; the viewport is then left alone.
    const uint32_t w = rect.x1 > rect.x0 ? rect.x1 - rect.x0 : 0, h = rect.y1 > rect.y0 ? rect.y1 - rect.y0 : 0;
    if (w && h) c->SetViewport(int32_t(rect.x0), int32_t(rect.y0), int32_t(w), int32_t(h), 0.0f, 1.0f);
    r->ApplyRenderContext();
}

Z3D_Texture* Z3D_PostTakeTarget(const char* name, uint32_t w, uint32_t h, uint32_t flags) {
    Z3D_RenderTargetPool* pool = Z3D_GetRenderer()->targetPool;
    // Sizes of 0, as from dividing a tiny view, are raised to 1. Without a pool the result is
    // null, which callers must expect.
    return pool ? pool->Acquire(name, 0, w ? w : 1, h ? h : 1, 0, 1, flags, nullptr) : nullptr;
}

void Z3D_PostGiveBack(Z3D_Texture*& t) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (t && r && r->targetPool) r->targetPool->GiveBack(&t);
    // The caller's pointer is cleared even when there is no pool, so a second call does nothing.
    t = nullptr;
}

void Z3D_PostPixelConstant(uint32_t reg, const float v[4]) {
    if (Z3D_Device* d = g_Z3DDevice) d->SetPixelShaderConstants(reg, v, 1);
}

void Z3D_PostPixelConstant(uint32_t reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    Z3D_PostPixelConstant(reg, v);
}

void Z3D_PostSplitClamp(const Z3D_PostRect& rect, const Z3D_Texture* t) {
    if (!t || !t->width || !t->height) return;
    const float tw = float(t->width), th = float(t->height);
    // Texture coordinates of the rectangle drawn in by one texel on each side. A full 480 by 270
    // target gives 1/480, 1/270, 479/480 and 269/270, sent to pixel constant 221.
    const float c[4] = {1.0f / tw + float(rect.x0) / tw, 1.0f / th + float(rect.y0) / th,
                        float(rect.x1) / tw - 1.0f / tw, float(rect.y1) / th - 1.0f / th};
    Z3D_PostPixelConstant(221, c);
}

void Z3D_PostDrawWhole() { Z3D_GetRenderer()->DrawScreenRect(0.0f, 0.0f, 1.0f, 1.0f); }

void Z3D_PostVertexConstant(uint32_t reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    if (Z3D_Device* d = g_Z3DDevice) d->SetVertexShaderConstants(reg, v, 1);
}

void Z3D_PostKey(uint8_t effect, uint8_t technique, uint64_t vertexMask, uint64_t pixelMask) {
    if (Z3D_Device* d = g_Z3DDevice) d->SetShaderKey(effect, technique, vertexMask, pixelMask);
}

Z3D_Texture* Z3D_PostCreateTexture(uint32_t width, uint32_t height, uint32_t formatCode) {
    if (!g_Z3DDevice) return nullptr;
    Z3D_TextureDesc d;
    d.flags = Z3D_TextureDesc::Sampled;
    // The description holds 16-bit sizes, so width and height must not exceed 65535.
    d.width = uint16_t(width);
    d.height = uint16_t(height);
    d.format = Z3D_TextureDesc::Pack(1, 1, 1, formatCode);
    Z3D_GpuTexture* gpu = Z3D_CreateGpuTexture(d);
    // Testing before the wrapper is allocated means a failure leaves nothing to clean up.
    if (!gpu) return nullptr;
    auto* t = new Z3D_Texture;
    t->AttachGpuTexture(gpu);
    return t;
}

bool Z3D_PostWriteTexture(Z3D_Texture* t, const void* texels, uint32_t rowBytes) {
    Z3D_GpuTexture* gpu = t ? Z3D_GpuOf(t) : nullptr;
    Z3D_LockRecord lock;
    if (!gpu || !gpu->Lock(lock)) return false;
    // Rows are copied one at a time because the locked memory may have a wider row than the
    // source. With 1024 source bytes and a pitch of 1280, row 2 goes from offset 2048 to 2560. The
    // source must hold height times rowBytes, and rowBytes must fit in the pitch.
    for (uint32_t y = 0; y < t->height; ++y)
        std::memcpy(static_cast<uint8_t*>(lock.data) + size_t(y) * lock.rowPitch,
                    static_cast<const uint8_t*>(texels) + size_t(y) * rowBytes, rowBytes);
    gpu->Unlock(lock);
    return true;
}

void Z3D_PostDestroyTexture(Z3D_Texture*& t) {
    Z3D_DestroySolidTexture(t);
    // Clearing the caller's pointer keeps it from being used after the texture is gone.
    t = nullptr;
}
