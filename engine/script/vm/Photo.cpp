/*
 * Takes photos for scripts and feeds the photo displayer textures. PHOTO_Take notes the id and
 * asks the renderer for a capture; PHOTO_CaptureDone later pads, converts and compresses the
 * pixels until they fit the store, then files them under that id. The two share g_store and
 * g_pendingId, so the store must be created before a photo is requested. The texture functions
 * turn a script's handle into a record, then read it or change its fields and flags, and do no
 * drawing themselves.
 */
#include "script/vm/Photo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/CheckedHandle.h"
#include "core/Image.h"
#include "render/materials/PhotoStore.h"
#include "render/device/Capture.h"
#include "world/Mdf.h"
#include "script/lib/NativeAdapter.h"

namespace {
PhotoStore* g_store = nullptr;
// The completion callback receives only pixels, so the id travels from PHOTO_Take to
// PHOTO_CaptureDone here. It keeps its value after a capture ends and returns to -1 when the store
// is destroyed.
int32_t g_pendingId = -1;
constexpr uint16_t kViewPointType = 24;

void Refuse(const char* function, const char* what, int32_t value) {
    scr::LibRefuse("%s: %s 0x%08X, refused", function, what, uint32_t(value));
}

// The texture of a handle; 0 is the scripts' "no texture" and is ignored
// without a word.
PhotoTexture* Texture(int32_t handle, const char* function) {
    if (handle == 0) return nullptr;
    auto* t = static_cast<PhotoTexture*>(HDL_Resolve(uint32_t(handle), HDL_Kind::PhotoTexture));
    if (t == nullptr) Refuse(function, "no photo texture has the handle", handle);
    return t;
}
}  // namespace

PhotoStore* PHOTO_GetStore() { return g_store; }

void PHOTO_CreateStore() {
    if (g_store == nullptr) g_store = PhotoStore_Create(PHOTO_StoreCapacity);
}

void PHOTO_DestroyStore() {
    PhotoStore_Destroy(g_store);
    g_store = nullptr;
    g_pendingId = -1;
}

void PHOTO_ResetStore() { PhotoStore_Reset(g_store); }

int32_t PHOTO_PendingId() { return g_pendingId; }

void PHOTO_Take(int32_t id) {
    // A request made while another is pending is dropped before g_pendingId changes, so the
    // running capture is still filed under its own id.
    if (g_store == nullptr || Z3D_GetCaptureState().pending != nullptr) return;
    g_pendingId = id;
    const int32_t width = std::max(g_store->rectWidth, PHOTO_MinSide);
    const int32_t height = std::max(g_store->rectHeight, PHOTO_MinSide);
    Z3D_RequestCapture(g_store->rectX, g_store->rectY, width, height, g_store->viewPoint, &PHOTO_CaptureDone);
}

void PHOTO_CaptureDone(uint8_t* captured) {
    PhotoStore* store = g_store;
    const Z3D_CaptureState& capture = Z3D_GetCaptureState();
    const int32_t id = g_pendingId;
    // The store may have been destroyed between request and completion; the pixels then have
    // nowhere to go.
    if (store == nullptr || captured == nullptr) return;
    const uint32_t capturedWidth = uint32_t(std::max(capture.width, 0));
    const uint32_t capturedHeight = uint32_t(std::max(capture.height, 0));
    // The product is taken in 64 bits: 65536 by 65536 pixels would wrap to 0 in 32 bits and pass
    // the test.
    if (uint64_t(capturedWidth) * capturedHeight * 4 > capture.bufferSize) {
        std::fprintf(stderr, "[Photo] photo %d: capture of %ux%u does not fit its %u-byte buffer, dropped\n", id,
                     capturedWidth, capturedHeight, capture.bufferSize);
        return;
    }
    // A capture clipped below the minimum side is encoded at the minimum:
    // its pixels are copied into a black image of that size, so nothing is
    // read past the capture.
    const uint32_t width = std::max(capturedWidth, uint32_t(PHOTO_MinSide));
    const uint32_t height = std::max(capturedHeight, uint32_t(PHOTO_MinSide));
    uint8_t* pixels = captured;
    std::vector<uint8_t> padded;
    if (width != capturedWidth || height != capturedHeight) {
        // For a 20x40 capture the image is 32x40: rows start 128 bytes apart here but 80 apart in
        // the capture, so each is copied on its own and the right 12 columns stay zero.
        padded.assign(size_t(width) * height * 4, 0);
        for (uint32_t y = 0; y < capturedHeight; ++y)
            std::memcpy(&padded[size_t(y) * width * 4], captured + size_t(y) * capturedWidth * 4,
                        size_t(capturedWidth) * 4);
        pixels = padded.data();
    }
    // The conversions work in place, so the 24-bit result overwrites the 32-bit pixels, in the
    // renderer's own buffer when nothing was padded. A view point picture also has its rows
    // flipped; a screen capture takes the Swap conversion and no flip.
    if (store->viewPoint != nullptr) {
        IMG_Convert32To24(pixels, pixels, width, height);
        IMG_FlipRows(pixels, pixels, width, height);
    } else {
        IMG_Convert32To24Swap(pixels, pixels, width, height);
    }
    std::vector<uint8_t> output(size_t(width) * height * 4 + 1024);
    IMG_JpegParams params;
    params.pixels = pixels;
    params.width = width;
    params.height = height;
    params.destination = output.data();
    params.destinationCapacity = uint32_t(output.size());
    params.quality = std::max(store->quality, PHOTO_QualityFloor);
    // Each step down gives a smaller image; after quality 1 the photo is
    // given up rather than lowering the quality forever.
    for (;;) {
        // A failed encode is handled like an image that is too large: both lower the quality.
        // Starting at 12 the tries are 12, 7, 2 and 1, since the last step is held at the floor; a
        // failure there ends the loop.
        const bool encoded = IMG_EncodeJpeg(params);
        if (encoded && params.length <= store->maxSize) break;
        if (params.quality <= PHOTO_QualityFloor) {
            std::fprintf(stderr, "[Photo] photo %d: no quality down to %d fits %u bytes, not taken\n", id,
                         PHOTO_QualityFloor, store->maxSize);
            return;
        }
        params.quality = std::max(params.quality - PHOTO_QualityStep, PHOTO_QualityFloor);
    }
    // Replace is tried only when Add answers 0; the photo is dropped when both fail.
    if (PhotoStore_Add(store, id, width, height, params.length, output.data()) == 0 &&
        !PhotoStore_Replace(store, id, width, height, params.length, output.data())) {
        std::fprintf(stderr, "[Photo] photo %d: the store holds ids 0 to %u only, not taken\n", id,
                     store->capacity - 1);
        return;
    }
    // Set only once the photo is stored, so PHOTO_NewPhoto keeps naming the previous one after a
    // failed capture.
    store->lastTakenId = id;
}

void PHOTO_SetRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    PhotoStore_SetRect(g_store, x, y, width, height);
}
void PHOTO_SetResolution(int32_t width, int32_t height) { PhotoStore_SetResolution(g_store, width, height); }
void PHOTO_SetMax(int32_t limit) { PhotoStore_SetMax(g_store, uint32_t(limit)); }
int32_t PHOTO_Exist(int32_t id) { return PhotoStore_Find(g_store, id) != nullptr ? 1 : 0; }
void PHOTO_Delete(int32_t id) { PhotoStore_Delete(g_store, id); }
void PHOTO_Copy(int32_t source, int32_t destination) { PhotoStore_CopyPhoto(g_store, source, destination); }

void PHOTO_Move(int32_t destination, int32_t source) {
    // The source is looked up before the destination is deleted; otherwise moving a missing photo
    // would destroy the one at the destination.
    if (destination == source || PhotoStore_Find(g_store, source) == nullptr) return;
    PhotoStore_Delete(g_store, destination);
    PhotoStore_Rename(g_store, source, destination);
}

int32_t PHOTO_NewPhoto() { return g_store != nullptr ? g_store->lastTakenId : -1; }

int32_t PHOTO_GetData(int32_t n) {
    if (n != 0 || g_store == nullptr) return 0;
    return int32_t(HDL_Register(HDL_Kind::PhotoStore, g_store, uint32_t(sizeof(PhotoStore))));
}

int32_t PHOTO_GetNextId(int32_t id) { return PhotoStore_GetNextId(g_store, id); }

void PHOTO_ViewpointSet(const void* component) {
    const MDF* c = static_cast<const MDF*>(component);
    if (c == nullptr || c->typeKey != kViewPointType) return;
    PhotoStore_SetViewpoint(g_store, c);
}

void PHOTO_ViewpointReset(const void*) { PhotoStore_ResetViewpoint(g_store); }

uint32_t PHOTO_RegisterContainer(void* container) {
    return HDL_Register(HDL_Kind::GeometryContainer, container, uint32_t(sizeof(MAT_GeometryContainer)));
}

int32_t PHOTO_TextureGet(int32_t container, int32_t element, int32_t subElement, int32_t slot) {
    const auto* c = static_cast<const MAT_GeometryContainer*>(
        container != 0 ? HDL_Resolve(uint32_t(container), HDL_Kind::GeometryContainer) : nullptr);
    if (c == nullptr) {
        if (container != 0) Refuse("PHOTO_TextureGet", "no geometry container has the handle", container);
        return 0;
    }
    PhotoTexture* t = MAT_FindPhotoTexture(c, element, subElement, slot);
    return t != nullptr ? int32_t(HDL_Register(HDL_Kind::PhotoTexture, t, uint32_t(sizeof(PhotoTexture)))) : 0;
}

void PHOTO_TextureSetData(int32_t texture, int32_t data) {
    PhotoTexture* t = Texture(texture, "PHOTO_TextureSetData");
    if (t == nullptr) return;
    if (data != 0 && HDL_Resolve(uint32_t(data), HDL_Kind::PhotoStore) == nullptr) {
        Refuse("PHOTO_TextureSetData", "no photo store has the handle", data);
        return;
    }
    // The record keeps the handle, not the store's address. A data of 0 is accepted without a
    // lookup.
    t->data = uint32_t(data);
    t->contentDirty = 1;
}

void PHOTO_TextureRefresh(int32_t texture) {
    if (PhotoTexture* t = Texture(texture, "PHOTO_TextureRefresh")) {
        t->contentDirty = 1;
        t->idChanged = 1;
    }
}

void PHOTO_TextureSetPhotoId(int32_t texture, int32_t id) {
    if (PhotoTexture* t = Texture(texture, "PHOTO_TextureSetPhotoId")) {
        // Only the low 16 bits are kept, read as signed: -1 stays -1, while 70000 becomes 4464.
        t->requestedId = int16_t(uint16_t(uint32_t(id) & 0xFFFF));
        t->idChanged = 1;
    }
}

int32_t PHOTO_TextureGetPhotoId(int32_t texture) {
    const PhotoTexture* t = Texture(texture, "PHOTO_TextureGetPhotoId");
    // PHOTO_TextureSetPhotoId changes the requested id and leaves shownId alone, so a read
    // straight after it can still give the old id.
    return t != nullptr ? int32_t(t->shownId) : -1;
}

void PHOTO_TextureBorderSet(int32_t texture, int32_t width, int32_t colour) {
    PhotoTexture* t = Texture(texture, "PHOTO_TextureBorderSet");
    if (t == nullptr) return;
    if (width > 0) {
        t->border = 1;
        t->borderWidth = width;
        t->borderColour = uint32_t(colour);
    } else {
        t->border = 0;
    }
    t->contentDirty = 1;
}

void PHOTO_TextureMosaicSet(int32_t texture, int32_t enable, int32_t rows, int32_t columns) {
    PhotoTexture* t = Texture(texture, "PHOTO_TextureMosaicSet");
    if (t == nullptr) return;
    if (enable != 0 && rows > 0 && columns > 0) {
        t->mosaic = 1;
        t->mosaicRows = uint16_t(std::min(rows, PhotoTexture::MaxCells));
        t->mosaicColumns = uint16_t(std::min(columns, PhotoTexture::MaxCells));
    } else {
        t->mosaic = 0;
    }
}

void PHOTO_TextureMosaicCellSet(int32_t texture, int32_t row, int32_t column, int32_t id) {
    PhotoTexture* t = Texture(texture, "PHOTO_TextureMosaicCellSet");
    if (t == nullptr || row < 0 || row >= t->mosaicRows || column < 0 || column >= t->mosaicColumns) return;
    // Rows are MaxCells apart whatever the column count, so a later change of the mosaic's size
    // leaves cells already set at the same row and column.
    t->cells[row * PhotoTexture::MaxCells + column] = id;
    t->contentDirty = 1;
}
