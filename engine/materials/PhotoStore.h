#pragma once
// The store of in-game photos (JPEG images kept by script-chosen id) with
// the capture settings the photo functions read, and the photo texture's
// mosaic fields.

#include <cstdint>
#include <vector>

struct PhotoRecord {
    int32_t id = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;  // the encoded image
};

struct PhotoStore {
    // Capture settings: the rectangle's sides are never below 32.
    int32_t rectX = 0;
    int32_t rectY = 0;
    int32_t rectWidth = 256;
    int32_t rectHeight = 256;
    int32_t quality = 90;           // the first JPEG quality tried
    uint32_t maxSize = 32 * 1024;   // bytes an encoded photo may take
    int32_t lastTakenId = -1;
    const void* viewPoint = nullptr;  // a view point's camera record; null: the screen

    uint32_t capacity = 0;  // ids 0 .. capacity - 1 can be held
    std::vector<PhotoRecord> records;
};

// The store created with the given record capacity.
PhotoStore* PhotoStore_Create(uint32_t capacity);
void PhotoStore_Destroy(PhotoStore* store);

// Appends a photo when the id is within the capacity and not present: 1,
// else 0.
int32_t PhotoStore_Add(PhotoStore* store, int32_t id, uint32_t width, uint32_t height, uint32_t length,
                       const uint8_t* bytes);
// Replaces the data and size of the photo with that id; false when absent.
bool PhotoStore_Replace(PhotoStore* store, int32_t id, uint32_t width, uint32_t height, uint32_t length,
                        const uint8_t* bytes);
const PhotoRecord* PhotoStore_Find(const PhotoStore* store, int32_t id);
void PhotoStore_SetViewpoint(PhotoStore* store, const void* viewPoint);
void PhotoStore_ResetViewpoint(PhotoStore* store);

// A texture that shows stored photos, one or a mosaic of them.
struct PhotoTexture {
    uint32_t mosaic = 0;  // 1 on, 0 off
    uint16_t mosaicColumns = 0;
    uint16_t mosaicRows = 0;
};
