/*
 * Takes movie planes from a playback thread and draws them as a letterboxed quad. SetFrame stores
 * the plane pointers and makes destination textures to match; Draw later copies each plane across,
 * picks shaders and blending, and sets the viewport from the frame's and display's proportions.
 * Sources are borrowed, while destinations are owned and dropped here. SetFrame and DrawIfFrame
 * take the same mutex, so planes are not exchanged during a draw made through DrawIfFrame.
 */
#include "render/device/MovieFrames.h"

#include <algorithm>
#include <cmath>

#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"

// A 1920 x 1080 frame on a 1280 x 1024 display of aspect 1.25 gives s = 1.25 / 1.7778 = 0.7031, so
// the height is 720 and the top bar (1024 - 720) / 2 = 152. A frame narrower than the display is
// capped at s = 1 and fills it all, without side bars; so does one with a zero width or height.
Z3D_Viewport16 Z3D_MovieLetterbox(uint32_t w, uint32_t h, uint32_t W, uint32_t H, float aspect) {
    double s = 1.0;
    if (w && h) s = std::min(1.0, double(aspect) / (double(w) / double(h)));
    // A height that is whole in exact numbers must not lose a row (or give
    // the bar one) to the aspect's float rounding.
    auto whole = [](double v) {
        const double r = std::round(v);
        // Only values within a thousandth of a whole number are snapped: 719.9999 becomes 720,
        // while 720.4 passes through and is truncated by the casts.
        return std::fabs(v - r) < 1e-3 ? r : v;
    };
    const double height = whole(double(H) * s);
    return Z3D_Viewport16{0, uint16_t(int32_t(whole((double(H) - height) * 0.5))), uint16_t(W),
                          uint16_t(int32_t(height)), 0.0f, 1.0f};
}

Z3D_MovieFrameRenderer::Z3D_MovieFrameRenderer() {
    const uint8_t effect = Z3D_FindEffect("core/bink.fx");
    noAlpha_.Set(effect, Z3D_FindTechnique(effect, "YCrCbToRGBNoPixelAlpha"), 0, 0, 0, 0);
    withAlpha_.Set(effect, Z3D_FindTechnique(effect, "YCrCbAToRGBA"), 0, 0, 0, 0);
    copy_.Set(effect, Z3D_FindTechnique(effect, "Copy"), 0, 0, 0, 0);
    // Without a device both states stay null, and Draw then leaves the blend state alone.
    if (Z3D_Device* d = g_Z3DDevice) {
        opaque_ = d->States().GetBlendState(Z3D_BlendDesc{});
        Z3D_BlendDesc alpha;
        alpha.words[0] = (alpha.words[0] & ~0x00F00FFFu) | 0xFu | 4u << 4 | 5u << 8;  // source alpha, inverse
        alphaBlend_ = d->States().GetBlendState(alpha);
    }
}

Z3D_MovieFrameRenderer::~Z3D_MovieFrameRenderer() {
    // The states' cache keeps a reference of its own and frees them with
    // the device: once the device is gone there is nothing left to drop.
    if (g_Z3DDevice) {
        Z3D_DropStateReference(alphaBlend_);
        Z3D_DropStateReference(opaque_);
    }
    alphaBlend_ = opaque_ = nullptr;
    ReleaseDestinations();
}

void Z3D_MovieFrameRenderer::SetFrame(Z3D_GpuTexture* y, Z3D_GpuTexture* cr, Z3D_GpuTexture* cb,
                                      Z3D_GpuTexture* alpha) {
    std::lock_guard lock(mutex_);
    sources_[0] = y;
    sources_[1] = cr;
    sources_[2] = cb;
    sources_[3] = alpha;
    hasFrame_ = 1;
    PrepareDestinations();
}

// With the other three sources null, only destination 0 is made for a new size.
void Z3D_MovieFrameRenderer::SetSinglePlane(Z3D_GpuTexture* rgb) { SetFrame(rgb, nullptr, nullptr, nullptr); }

void Z3D_MovieFrameRenderer::ClearFrame() {
    hasFrame_ = 0;
    ReleaseDestinations();
}

void Z3D_MovieFrameRenderer::ReleaseDestinations() {
    for (Z3D_GpuTexture*& d : destinations_) {
        if (d) d->DropReference();
        d = nullptr;
    }
}

void Z3D_MovieFrameRenderer::PrepareDestinations() {
    const Z3D_GpuTexture* first = sources_[0];
    // Frames of an unchanged size reuse the textures, so they are not created anew for each frame.
    if (destinations_[0] && first && destinations_[0]->desc.width == first->desc.width &&
        destinations_[0]->desc.height == first->desc.height)
        return;
    ReleaseDestinations();
    for (uint32_t i = 0; i < 4; ++i) {
        if (!sources_[i]) continue;
        Z3D_TextureDesc d;
        d.flags = Z3D_TextureDesc::Sampled | Z3D_TextureDesc::Dynamic;
        // Each plane keeps its own size and format, so colour planes may be smaller than the first
        // one.
        d.width = sources_[i]->desc.width;
        d.height = sources_[i]->desc.height;
        d.format = Z3D_TextureDesc::Pack(1, 1, 1, sources_[i]->desc.FormatCode());
        destinations_[i] = Z3D_CreateGpuTexture(d);
    }
}

void Z3D_MovieFrameRenderer::DrawIfFrame() {
    if (!hasFrame_) return;
    std::lock_guard lock(mutex_);
    // Draws into the scene already in progress: no clear, no scene begin or end, and no alpha
    // blending.
    Draw(false, false);
}

void Z3D_MovieFrameRenderer::Draw(bool clearFirst, bool withAlpha, uint32_t, uint32_t) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d || !d->D3D()) return;
    // Held until the end of the function so that the copies, state changes and quad go to the
    // device as one sequence; the early return above comes before it is taken.
    d->Lock();
    if (clearFirst) {
        d->BeginScene();
        d->SetRenderTargetSet(nullptr);
        // A frame of several views leaves the main targets cut to the output
        // rectangle; the whole frame is the movie's.
        d->SetScissor(false, Z3D_Rect16{});
        const uint32_t black[4] = {0, 0, 0, 0};
        d->Clear(0x3F, black, 1.0f, 0);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        if (!sources_[i] || !destinations_[i]) continue;
        d->UpdateTexture(sources_[i]->BaseTexture(), destinations_[i]->BaseTexture());
    }
    if (d->CullMode() != 0) d->SetCullMode(0);
    const Z3D_ShaderRef* shaders = &noAlpha_;
    Z3D_BlendState* blend = opaque_;
    uint32_t planes = 3;
    if (withAlpha) {
        shaders = &withAlpha_;
        blend = alphaBlend_;
        planes = 4;
    } else if (destinations_[0] && destinations_[0]->desc.FormatCode() == 0) {
        // A first plane of format code 0 is taken as finished colour and copied from one texture;
        // the alpha request is tested first and wins over this.
        shaders = &copy_;
        planes = 1;
    }
    d->SetShaders(shaders->vertex, shaders->pixel);
    if (blend) d->SetBlendState(blend);
    Z3D_SamplerState* s = sampler ? sampler : d->defaultSampler;
    for (uint32_t i = 0; i < planes; ++i) {
        // A plane that could not be made leaves what the device binds for none.
        if (destinations_[i]) d->SetTexture(i, destinations_[i]);
        if (s && d->BoundSampler(i) != s) d->SetSamplerState(i, s);
    }
    Z3D_GpuTexture* back = d->MainTargets().colors[0].texture;
    const uint32_t W = back ? back->desc.width : 0, H = back ? back->desc.height : 0;
    // Without a first plane the frame counts as display-sized, which makes the scale 1 and the
    // viewport the full target.
    const uint32_t w = destinations_[0] ? destinations_[0]->desc.width : W;
    const uint32_t h = destinations_[0] ? destinations_[0]->desc.height : H;
    // The test of H avoids a division by zero when there is no main colour target.
    d->SetViewport(Z3D_MovieLetterbox(w, h, W, H, H ? float(W) / float(H) : 1.0f));
    const float zero[4] = {0, 0, 0, 0};
    d->SetPixelShaderConstants(0, zero, 1);
    if (clearFirst) {
        d->BindScreenQuad();
        d->DrawScreenQuad();
        d->SetViewport(Z3D_Viewport16{0, 0, uint16_t(W), uint16_t(H), 0.0f, 1.0f});
        d->EndScene();
    } else {
        Z3D_DrawScreenQuad();
        // The letterbox applies to the quad only; the full viewport is put back for whatever the
        // scene draws next.
        d->SetViewport(Z3D_Viewport16{0, 0, uint16_t(W), uint16_t(H), 0.0f, 1.0f});
    }
    d->Unlock();
}
