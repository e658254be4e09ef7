/*
 * Takes a photo in two phases joined by one store pointer and one pending id. A request remembers
 * the id and passes the renderer the store's rectangle. The completion converts the returned
 * pixels, encodes them as JPEG at falling quality until they fit, and files them under that id.
 * The store must be created first, since without it both phases return at once.
 */
#include "script/Photo.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/Image.h"
#include "materials/PhotoStore.h"
#include "render/Capture.h"
#include "world/Mdf.h"

namespace {
PhotoStore* g_store = nullptr;
int32_t g_pendingId = -1;
constexpr uint16_t kViewPointType = 24;
constexpr int32_t kMaxMosaicCells = 8;
}  // namespace

PhotoStore* PHOTO_GetStore() { return g_store; }

void PHOTO_CreateStore() {
    if (g_store == nullptr) g_store = PhotoStore_Create(PHOTO_StoreCapacity);
}

void PHOTO_DestroyStore() {
    PhotoStore_Destroy(g_store);
    // With the pointer null, a completion that arrives after this point returns before it touches
    // any photo.
    g_store = nullptr;
    g_pendingId = -1;
}

int32_t PHOTO_PendingId() { return g_pendingId; }

void PHOTO_Take(int32_t id) {
    // Only one id is remembered, so a request made during a pending capture is dropped before it
    // can replace the id the completion will use.
    if (g_store == nullptr || Z3D_GetCaptureState().pending != nullptr) return;
    g_pendingId = id;
    const int32_t width = std::max(g_store->rectWidth, PHOTO_MinSide);
    const int32_t height = std::max(g_store->rectHeight, PHOTO_MinSide);
    Z3D_RequestCapture(g_store->rectX, g_store->rectY, width, height, g_store->viewPoint, &PHOTO_CaptureDone);
}

void PHOTO_CaptureDone(uint8_t* pixels) {
    PhotoStore* store = g_store;
    const Z3D_CaptureState& capture = Z3D_GetCaptureState();
    const int32_t id = g_pendingId;
    if (store == nullptr || pixels == nullptr) return;
    const uint32_t width = uint32_t(std::max(capture.width, PHOTO_MinSide));
    const uint32_t height = uint32_t(std::max(capture.height, PHOTO_MinSide));
    // The sides are raised to the minimum; the pixels read must still lie
    // inside the renderer's buffer.
    if (uint64_t(width) * height * 4 > capture.bufferSize) {
        std::fprintf(stderr, "[Photo] photo %d: capture of %ux%u does not fill a %u-byte buffer, dropped\n", id,
                     width, height, capture.bufferSize);
        return;
    }
    std::vector<uint8_t> output(capture.bufferSize);
    if (store->viewPoint != nullptr) {
        // Source and destination are the same buffer, so the captured 32-bit pixels are
        // overwritten and the encoder below reads the 24-bit result from there.
        IMG_Convert32To24(pixels, pixels, width, height);
        IMG_FlipRows(pixels, pixels, width, height);
    } else {
        IMG_Convert32To24Swap(pixels, pixels, width, height);
    }
    IMG_JpegParams params;
    params.pixels = pixels;
    params.width = width;
    params.height = height;
    params.destination = output.data();
    params.destinationCapacity = uint32_t(output.size());
    params.quality = store->quality;
    // Each step down gives a smaller image; at the floor the photo is given
    // up rather than lowering the quality forever.
    for (;;) {
        // A failed encode is handled like an oversized image. Starting at quality 20, the tries
        // are 20, 15 and 10; then 10 - 5 is below the floor and the photo is dropped.
        const bool encoded = IMG_EncodeJpeg(params);
        if (encoded && params.length <= store->maxSize) break;
        if (params.quality - PHOTO_QualityStep < PHOTO_QualityFloor) {
            std::fprintf(stderr, "[Photo] photo %d: no quality down to %d fits %u bytes, not taken\n", id,
                         PHOTO_QualityFloor, store->maxSize);
            return;
        }
        params.quality -= PHOTO_QualityStep;
    }
    // Replace runs only when Add returns 0, and the photo is lost only if both refuse it.
    if (PhotoStore_Add(store, id, width, height, params.length, output.data()) == 0 &&
        !PhotoStore_Replace(store, id, width, height, params.length, output.data())) {
        std::fprintf(stderr, "[Photo] photo %d: the store holds ids 0 to %u only, not taken\n", id,
                     store->capacity - 1);
        return;
    }
    store->lastTakenId = id;
}

void PHOTO_ViewpointSet(const void* component) {
    const MDF* c = static_cast<const MDF*>(component);
    if (c == nullptr || c->typeKey != kViewPointType) return;
    PhotoStore_SetViewpoint(g_store, c);
}

void PHOTO_ViewpointReset(const void*) { PhotoStore_ResetViewpoint(g_store); }

void PHOTO_TextureMosaicSet(PhotoTexture* texture, int32_t enable, int32_t columns, int32_t rows) {
    if (texture == nullptr) return;
    if (enable != 0 && columns > 0 && rows > 0) {
        texture->mosaic = 1;
        // Clamping comes before the narrowing to 16 bits: a request for 12 by 3 cells is stored as
        // 8 by 3. Disabling leaves the earlier counts in place.
        texture->mosaicColumns = uint16_t(std::min(columns, kMaxMosaicCells));
        texture->mosaicRows = uint16_t(std::min(rows, kMaxMosaicCells));
    } else {
        texture->mosaic = 0;
    }
}
