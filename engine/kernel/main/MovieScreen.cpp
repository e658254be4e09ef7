/*
 * Draws a movie's current picture or its still image as one whole frame, using textures and a
 * renderer that are kept between calls. DrawMovie takes the device for its turn, then uses either
 * the decoded planes or the still, and lets the other's textures go, so at most one kind is held.
 * UploadPicture and LoadStill fill system-memory textures, which the renderer is given just before
 * the frame is drawn and presented. EndMovieDrawing drops the textures, and ReleaseMovieScreen
 * also drops the renderer and the list of failed keys.
 */
#include "kernel/main/MovieScreen.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "core/Stream.h"
#include "kernel/MoviePlayer.h"
#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/device/MovieFrames.h"
#include "render/materials/TextureResources.h"

namespace program {

namespace {

std::unique_ptr<Z3D_MovieFrameRenderer> g_frames;
Z3D_GpuTexture* g_still = nullptr;
// Meaningful only while g_still is set; DropStill resets the two together.
uint32_t g_stillKey = 0;
// Keys without a picture: tried once, logged once.
std::set<uint32_t> g_missing;
// A movie's Y, Cr, Cb (and alpha) planes, and the picture they hold.
Z3D_GpuTexture* g_planes[4] = {};
const ENG_Movie* g_planesMovie = nullptr;
uint32_t g_planesNumber = 0;

// The renderer's frame is cleared before the reference goes, so it is not left set to a texture
// that is being dropped. Harmless when nothing is held.
void DropStill() {
    if (g_frames) g_frames->ClearFrame();
    if (g_still) g_still->DropReference();
    g_still = nullptr;
    g_stillKey = 0;
}

void DropPlanes() {
    if (g_frames) g_frames->ClearFrame();
    for (Z3D_GpuTexture*& plane : g_planes) {
        if (plane) plane->DropReference();
        plane = nullptr;
    }
    g_planesMovie = nullptr;
    g_planesNumber = 0;
}

// The planes in system-memory L8 textures of their sizes, the picture
// copied in when it is a new one.
bool UploadPicture(const ENG_Movie& movie) {
    const ENG_MoviePicture& p = movie.picture;
    const int planes = p.alpha ? 4 : 3;
    // A single mismatch drops the whole set. For example, going from a picture with alpha to one
    // without leaves g_planes[3] set while planes is 3, so all four are dropped and three are made
    // again.
    for (int i = 0; i < 4; ++i)
        if ((i < planes) != (g_planes[i] != nullptr) ||
            (g_planes[i] && (g_planes[i]->desc.width != p.widths[i] || g_planes[i]->desc.height != p.heights[i]))) {
            DropPlanes();
            break;
        }
    // After the check above the planes are either all there or all null, so this loop makes the
    // full set or ends at once.
    for (int i = 0; i < planes && !g_planes[i]; ++i) {
        Z3D_TextureDesc desc;
        desc.flags = Z3D_TextureDesc::SystemCopy;
        desc.width = uint16_t(p.widths[i]);
        desc.height = uint16_t(p.heights[i]);
        desc.format = Z3D_TextureDesc::Pack(1, 1, 1, 18);  // L8
        g_planes[i] = Z3D_CreateGpuTexture(desc);
        if (!g_planes[i]) {
            DropPlanes();
            return false;
        }
    }
    // The movie is compared as well as the number, since two movies can both be at picture 1.
    // DropPlanes clears this record, so new textures are always filled.
    if (g_planesMovie == &movie && g_planesNumber == p.number) return true;
    for (int i = 0; i < planes; ++i) {
        Z3D_LockRecord lock;
        if (!g_planes[i]->Lock(lock)) return false;
        // Copied row by row because the two pitches may differ: a row 100 bytes wide in a 128-byte
        // pitch moves 100 bytes and then skips to the next row.
        for (uint32_t y = 0; y < p.heights[i]; ++y)
            std::memcpy(static_cast<uint8_t*>(lock.data) + size_t(y) * lock.rowPitch,
                        p.planes[i].data() + size_t(y) * p.pitches[i], p.widths[i]);
        g_planes[i]->Unlock(lock);
    }
    // Recorded only after every plane is copied, so that a failed lock does not mark the new
    // picture as uploaded.
    g_planesMovie = &movie;
    g_planesNumber = p.number;
    return true;
}

void DrawWholeFrame(Z3D_Device* device, bool withAlpha = false) {
    g_frames->Draw(true, withAlpha);
    device->PresentFrame();
}

// The main thread draws under the device lock and lets the GL context go
// before it leaves: the render thread or the empty render loop, resumed
// while a movie opens, may take the device next.
struct DeviceTurn {
    Z3D_Device* device;
    explicit DeviceTurn(Z3D_Device* d) : device(d) { device->Lock(); }
    ~DeviceTurn() {
        // A GL context can be current on one thread only, so it is detached while the lock is
        // still held, before another thread can get in.
        d3d9compat::DetachContext(device->D3D());
        device->Unlock();
    }
    DeviceTurn(const DeviceTurn&) = delete;
    DeviceTurn& operator=(const DeviceTurn&) = delete;
};

// The top level of the key's image set in a system-memory texture the
// renderer copies from; null when there is none of 32 bits.
Z3D_GpuTexture* LoadStill(uint32_t key) {
    loa::LoadRequest request{LOA_MapSwapKey(key), 0, nullptr, nullptr, 0};
    std::unique_ptr<Z3D_TextureImages> images(static_cast<Z3D_TextureImages*>(Z3D_LoadTextureImages(&request)));
    const Z3D_TextureImages::Level* top = images ? images->At(0, 0) : nullptr;
    // The size is worked out in 64 bits so that it cannot wrap. A 640x480 picture needs 1,228,800
    // bytes, and the row copy below relies on that many being there.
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

// The renderer is made on the first draw, inside the device turn. A movie whose decoder has no
// picture yet falls through to its still, if it has one.
bool DrawMovie(const ENG_Movie& movie) {
    Z3D_Device* device = g_Z3DDevice;
    if (!device || !device->D3D()) return false;
    const DeviceTurn turn(device);
    if (!g_frames) g_frames = std::make_unique<Z3D_MovieFrameRenderer>();
    if (movie.decoder && movie.picture.number > 0) {
        DropStill();
        if (!UploadPicture(movie)) return false;
        // With alpha the picture is blended over the cleared frame.
        g_frames->SetFrame(g_planes[0], g_planes[1], g_planes[2], g_planes[3]);
        DrawWholeFrame(device, g_planes[3] != nullptr);
        return true;
    }
    if (!movie.still) return false;
    if (!g_still || g_stillKey != movie.key) {
        DropPlanes();
        DropStill();
        // Checked after the old still is dropped, so a key without a picture does not leave the
        // previous one up. g_still stays null for such a key, so each later draw comes here again
        // and is stopped before another load.
        if (g_missing.count(movie.key)) return false;
        g_still = LoadStill(movie.key);
        if (!g_still) {
            g_missing.insert(movie.key);
            return false;
        }
        g_stillKey = movie.key;
    }
    g_frames->SetSinglePlane(g_still);
    DrawWholeFrame(device);
    return true;
}

// If the entry cannot be opened, bytes is left untouched; a bad size or a short read leaves it
// empty. The size is checked before the resize, so an oversized entry allocates nothing here.
bool ReadMovieKey(uint32_t key, std::vector<uint8_t>* bytes) {
    big::Interface* big = big::GetInterface();
    const uint32_t swapped = LOA_MapSwapKey(key);
    Stream* stream = nullptr;
    if (!big || swapped == 0 || !big->OpenEntry(swapped, &stream, big::kEntryRegion) || !stream) return false;
    const uint32_t size = stream->GetSize();
    bool read = size > 0 && size <= kMaxMovieBytes;
    if (read) {
        bytes->resize(size);
        read = stream->Read(bytes->data(), size) == size;
    }
    big->ReleaseStream(stream);
    if (!read) bytes->clear();
    return read;
}

void ResumeEmptyRenderLoop() {
    if (g_Z3DDevice) g_Z3DDevice->ResumeEmptyRenderLoop();
}

void PauseEmptyRenderLoop() {
    if (g_Z3DDevice) g_Z3DDevice->PauseEmptyRenderLoop();
}

// Without a device there is no lock to take, and the references are simply dropped.
void EndMovieDrawing() {
    Z3D_Device* device = g_Z3DDevice;
    if (!device || !device->D3D()) {
        DropStill();
        DropPlanes();
        return;
    }
    const DeviceTurn turn(device);
    DropStill();
    DropPlanes();
}

// The textures go first, because dropping them still calls the renderer.
void ReleaseMovieScreen() {
    EndMovieDrawing();
    g_frames.reset();
    g_missing.clear();
}

}  // namespace program
