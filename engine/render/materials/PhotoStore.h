#pragma once
// The store of in-game photos (JPEG images kept by script-chosen id) with
// the capture settings the photo functions read, and the "Photo Displayer"
// texture generator that shows them.

#include <cstdint>
#include <vector>

struct PhotoRecord {
    int32_t id = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;  // the encoded image
};

struct PhotoStore {
    // Capture rectangle: -1 centres it on that axis; the sides are never
    // below 32.
    int32_t rectX = -1;
    int32_t rectY = -1;
    int32_t rectWidth = 256;
    int32_t rectHeight = 256;
    int32_t resolutionWidth = 256;  // powers of two
    int32_t resolutionHeight = 256;
    int32_t quality = 90;       // the first JPEG quality tried
    uint32_t maxSize = 8192;    // bytes an encoded photo may take
    int32_t lastTakenId = -1;
    const void* viewPoint = nullptr;  // a view point's camera record; null: the screen

    uint32_t capacity = 0;  // the id limit: ids (unsigned) below it can be held
    std::vector<PhotoRecord> records;
};

constexpr int32_t PhotoStore_MinSide = 32;

// The store created with the given id limit and default settings.
PhotoStore* PhotoStore_Create(uint32_t capacity);
void PhotoStore_Destroy(PhotoStore* store);
// Empties the store and gives it its default settings (same id limit).
void PhotoStore_Reset(PhotoStore* store);

// Appends a photo when the id is within the capacity and not present: 1,
// else 0.
int32_t PhotoStore_Add(PhotoStore* store, int32_t id, uint32_t width, uint32_t height, uint32_t length,
                       const uint8_t* bytes);
// Replaces the data and size of the photo with that id; false when absent.
bool PhotoStore_Replace(PhotoStore* store, int32_t id, uint32_t width, uint32_t height, uint32_t length,
                        const uint8_t* bytes);
const PhotoRecord* PhotoStore_Find(const PhotoStore* store, int32_t id);
// Deletes the photo with that id, if any.
void PhotoStore_Delete(PhotoStore* store, int32_t id);
// When both exist: the destination's bytes become a copy of the source's
// (the destination keeps its id, width and height).
void PhotoStore_CopyPhoto(PhotoStore* store, int32_t source, int32_t destination);
// Nothing when a photo with the new id exists; else the photo with the old
// id (if any) takes the new id.
void PhotoStore_Rename(PhotoStore* store, int32_t oldId, int32_t newId);
// The smallest id (unsigned order) among the photos whose id is above id
// (signed comparison); -1 when none.
int32_t PhotoStore_GetNextId(const PhotoStore* store, int32_t id);
// When the old limit is not below limit, every photo whose id (unsigned)
// is not below it goes; the limit is stored.
void PhotoStore_SetMax(PhotoStore* store, uint32_t limit);
void PhotoStore_SetRect(PhotoStore* store, int32_t x, int32_t y, int32_t width, int32_t height);
// Each side becomes the largest power of two not above it (0 for a side
// not above 0).
void PhotoStore_SetResolution(PhotoStore* store, int32_t width, int32_t height);
void PhotoStore_SetViewpoint(PhotoStore* store, const void* viewPoint);
void PhotoStore_ResetViewpoint(PhotoStore* store);

// The "Photo Displayer" texture generator: one photo, or a mosaic of up to
// 8 x 8, with an optional border; redrawn at its next update when flagged.
struct PhotoTexture {
    static constexpr int32_t MaxCells = 8;
    PhotoTexture();
    ~PhotoTexture();
    PhotoTexture(const PhotoTexture&) = delete;
    PhotoTexture& operator=(const PhotoTexture&) = delete;

    uint32_t data = 0;  // the store's handle, where photos are read from
    int16_t shownId = -1;
    int16_t requestedId = -1;
    uint32_t contentDirty = 1;
    uint32_t idChanged = 0;
    uint32_t border = 0;  // 1 on
    int32_t borderWidth = 2;
    uint32_t borderColour = 0xFFFFFFFFu;
    uint32_t mosaic = 0;  // 1 on, 0 off
    uint16_t mosaicRows = 3;
    uint16_t mosaicColumns = 3;
    int32_t cells[MaxCells * MaxCells];  // photo id per cell, row * 8 + column
};

// What a geometry container offers the photo functions: elements with
// sub-elements, each of which lists its textures; a texture's generator
// reference tells its kind.
constexpr uint32_t MAT_GeneratorPhotoDisplayer = 5;
struct MAT_TextureRef {
    void* generator = nullptr;
    uint32_t kind = 0;
};
struct MAT_SubElement {
    virtual ~MAT_SubElement() = default;
    virtual void ListTextures(std::vector<MAT_TextureRef>& out) const = 0;
};
struct MAT_Element {
    uint16_t subElementCount = 0;
    MAT_SubElement** subElements = nullptr;
};
struct MAT_GeometryContainer {
    uint16_t elementCount = 0;
    MAT_Element** elements = nullptr;
};
// The photo displayer of texture slot of sub-element j of element i, or null.
PhotoTexture* MAT_FindPhotoTexture(const MAT_GeometryContainer* container, int32_t i, int32_t j, int32_t slot);
