#pragma once
// Decoded movie frames (Y, Cr, Cb and alpha planes, or one RGB plane, in GPU
// textures of the movie playback) copied into textures of the converter,
// turned into RGB by "core/bink.fx" on a full-screen quad and letterboxed to
// the display's aspect ratio.

#include <cstdint>
#include <mutex>

#include "render/device/Device.h"

// The letterbox viewport of a w x h frame on a W x H display of aspect A:
// s = A / (w / h), at most 1; y = trunc((H - H s) / 2), height trunc(H s).
Z3D_Viewport16 Z3D_MovieLetterbox(uint32_t w, uint32_t h, uint32_t W, uint32_t H, float aspect);

class Z3D_MovieFrameRenderer {
public:
    Z3D_MovieFrameRenderer();
    ~Z3D_MovieFrameRenderer();
    Z3D_MovieFrameRenderer(const Z3D_MovieFrameRenderer&) = delete;
    Z3D_MovieFrameRenderer& operator=(const Z3D_MovieFrameRenderer&) = delete;

    // From the playback thread: the planes (not owned) of the next frame.
    void SetFrame(Z3D_GpuTexture* y, Z3D_GpuTexture* cr, Z3D_GpuTexture* cb, Z3D_GpuTexture* alpha);
    void SetSinglePlane(Z3D_GpuTexture* rgb);
    void ClearFrame();
    bool HasFrame() const { return hasFrame_ != 0; }
    // During the scene, under the frame mutex.
    void DrawIfFrame();
    // clearFirst: a whole frame of its own (scene begun and ended here).
    void Draw(bool clearFirst, bool withAlpha, uint32_t unused0 = 0, uint32_t unused1 = 0);

    Z3D_GpuTexture* Destination(uint32_t i) const { return i < 4 ? destinations_[i] : nullptr; }
    // The sampler of the planes; the default one when not set.
    Z3D_SamplerState* sampler = nullptr;

private:
    void PrepareDestinations();
    void ReleaseDestinations();

    Z3D_ShaderRef noAlpha_, withAlpha_, copy_;
    uint32_t hasFrame_ = 0;
    std::mutex mutex_;
    Z3D_GpuTexture* sources_[4] = {};
    Z3D_GpuTexture* destinations_[4] = {};
    Z3D_BlendState* alphaBlend_ = nullptr;
    Z3D_BlendState* opaque_ = nullptr;
};
