#include "kernel/main/MovieScreen.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "bigfile/Loader.h"
#include "kernel/MoviePlayer.h"
#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/device/MovieFrames.h"
#include "render/materials/TextureResources.h"

namespace program {

namespace {

std::unique_ptr<Z3D_MovieFrameRenderer> g_frames;
Z3D_GpuTexture* g_still = nullptr;
uint32_t g_stillKey = 0;
// Keys without a picture: tried once, logged once.
std::set<uint32_t> g_missing;

void DropStill() {
    if (g_frames) g_frames->ClearFrame();
    if (g_still) g_still->DropReference();
    g_still = nullptr;
    g_stillKey = 0;
}

// The top level of the key's image set in a system-memory texture the
// renderer copies from; null when there is none of 32 bits.
Z3D_GpuTexture* LoadStill(uint32_t key) {
    loa::LoadRequest request{LOA_MapSwapKey(key), 0, nullptr, nullptr, 0};
    std::unique_ptr<Z3D_TextureImages> images(static_cast<Z3D_TextureImages*>(Z3D_LoadTextureImages(&request)));
    const Z3D_TextureImages::Level* top = images ? images->At(0, 0) : nullptr;
    if (!top || !top->data || images->format != 0 || top->width == 0 || top->height == 0 ||
        top->size < uint64_t(top->width) * top->height * 4) {
        std::fprintf(stderr, "[Kernel] still 0x%08X has no 32-bit picture; it is not drawn\n", key);
        return nullptr;
    }
    Z3D_TextureDesc desc;
    desc.flags = Z3D_TextureDesc::SystemCopy;
    desc.width = top->width;
    desc.height = top->height;
    desc.format = Z3D_TextureDesc::Pack(1, 1, 1, 0);
    Z3D_GpuTexture* texture = Z3D_CreateGpuTexture(desc);
    Z3D_LockRecord lock;
    if (!texture || !texture->Lock(lock)) {
        if (texture) texture->DropReference();
        return nullptr;
    }
    const uint32_t row = uint32_t(top->width) * 4;
    for (uint32_t y = 0; y < top->height; ++y)
        std::memcpy(static_cast<uint8_t*>(lock.data) + size_t(y) * lock.rowPitch, top->data + size_t(y) * row, row);
    texture->Unlock(lock);
    std::fprintf(stderr, "[Kernel] still 0x%08X shown (%ux%u)\n", key, unsigned(top->width), unsigned(top->height));
    return texture;
}

}  // namespace

bool DrawMovie(const ENG_Movie& movie) {
    Z3D_Device* device = g_Z3DDevice;
    if (!movie.still || !device || !device->D3D()) return false;
    if (!g_still || g_stillKey != movie.key) {
        DropStill();
        if (g_missing.count(movie.key)) return false;
        g_still = LoadStill(movie.key);
        if (!g_still) {
            g_missing.insert(movie.key);
            return false;
        }
        g_stillKey = movie.key;
    }
    if (!g_frames) g_frames = std::make_unique<Z3D_MovieFrameRenderer>();
    g_frames->SetSinglePlane(g_still);
    g_frames->Draw(true, false);
    device->Lock();
    device->PresentFrame();
    device->Unlock();
    return true;
}

void EndMovieDrawing() { DropStill(); }

void ReleaseMovieScreen() {
    DropStill();
    g_frames.reset();
    g_missing.clear();
}

}  // namespace program
