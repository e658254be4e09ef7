/*
 * Keeps photos in an unsorted vector searched by id, and finds a photo displayer inside a geometry
 * container. Adding refuses an id already present and renaming refuses one already taken, so ids
 * stay unique and the first match is the only one. The public functions that take a store accept
 * null. A record pointer from a search holds only until records are next added, deleted or reset.
 */
#include "render/materials/PhotoStore.h"

#include <algorithm>

#include "core/CheckedHandle.h"

PhotoStore* PhotoStore_Create(uint32_t capacity) {
    PhotoStore* store = new PhotoStore;
    store->capacity = capacity;
    return store;
}

void PhotoStore_Destroy(PhotoStore* store) {
    // Handles have to stop naming the store before its memory goes.
    if (store != nullptr) HDL_ReleaseObject(store);
    delete store;
}

void PhotoStore_Reset(PhotoStore* store) {
    if (store == nullptr) return;
    // Saved because the assignment below sets the capacity to 0, with which every add would be
    // refused. The store keeps its address.
    const uint32_t capacity = store->capacity;
    *store = PhotoStore();
    store->capacity = capacity;
}

namespace {
PhotoRecord* FindRecord(PhotoStore* store, int32_t id) {
    for (PhotoRecord& r : store->records)
        if (r.id == id) return &r;
    return nullptr;
}
}  // namespace

int32_t PhotoStore_Add(PhotoStore* store, int32_t id, uint32_t width, uint32_t height, uint32_t length,
                       const uint8_t* bytes) {
    // The unsigned comparison also turns away negative ids: -1 becomes 4294967295, which is below
    // no capacity.
    if (store == nullptr || uint32_t(id) >= store->capacity) return 0;
    if (FindRecord(store, id) != nullptr) return 0;
    PhotoRecord r;
    r.id = id;
    r.width = width;
    r.height = height;
    if (bytes != nullptr) r.bytes.assign(bytes, bytes + length);
    store->records.push_back(std::move(r));
    return 1;
}

bool PhotoStore_Replace(PhotoStore* store, int32_t id, uint32_t width, uint32_t height, uint32_t length,
                        const uint8_t* bytes) {
    if (store == nullptr) return false;
    PhotoRecord* r = FindRecord(store, id);
    if (r == nullptr) return false;
    r->width = width;
    r->height = height;
    // Null bytes make an empty range whatever the length says, so the old image is dropped, not
    // kept.
    r->bytes.assign(bytes, bytes + (bytes != nullptr ? length : 0));
    return true;
}

const PhotoRecord* PhotoStore_Find(const PhotoStore* store, int32_t id) {
    return store != nullptr ? FindRecord(const_cast<PhotoStore*>(store), id) : nullptr;
}

void PhotoStore_Delete(PhotoStore* store, int32_t id) {
    if (store == nullptr) return;
    auto& r = store->records;
    r.erase(std::remove_if(r.begin(), r.end(), [id](const PhotoRecord& p) { return p.id == id; }), r.end());
}

void PhotoStore_CopyPhoto(PhotoStore* store, int32_t source, int32_t destination) {
    if (store == nullptr) return;
    const PhotoRecord* from = FindRecord(store, source);
    PhotoRecord* to = FindRecord(store, destination);
    if (from != nullptr && to != nullptr && from != to) to->bytes = from->bytes;
}

void PhotoStore_Rename(PhotoStore* store, int32_t oldId, int32_t newId) {
    if (store == nullptr || FindRecord(store, newId) != nullptr) return;
    if (PhotoRecord* r = FindRecord(store, oldId)) r->id = newId;
}

int32_t PhotoStore_GetNextId(const PhotoStore* store, int32_t id) {
    if (store == nullptr) return -1;
    // The records are in no order, so all are looked at. With ids 7, 3 and 12, asking after 3
    // gives 7 and after 12 gives -1; starting from -1 walks the ids from 0 upwards.
    bool found = false;
    uint32_t best = 0;
    for (const PhotoRecord& r : store->records)
        if (r.id > id && (!found || uint32_t(r.id) < best)) {
            best = uint32_t(r.id);
            found = true;
        }
    return found ? int32_t(best) : -1;
}

void PhotoStore_SetMax(PhotoStore* store, uint32_t limit) {
    if (store == nullptr) return;
    if (store->capacity >= limit) {
        auto& r = store->records;
        r.erase(std::remove_if(r.begin(), r.end(), [limit](const PhotoRecord& p) { return uint32_t(p.id) >= limit; }),
                r.end());
    }
    store->capacity = limit;
}

void PhotoStore_SetRect(PhotoStore* store, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (store == nullptr) return;
    store->rectX = x;
    store->rectY = y;
    store->rectWidth = std::max(width, PhotoStore_MinSide);
    store->rectHeight = std::max(height, PhotoStore_MinSide);
}

namespace {
// Comparing with v / 2 before doubling keeps p from passing v or overflowing: 300 gives 256, 256
// stays 256 and 1 stays 1.
int32_t PowerOfTwoBelow(int32_t v) {
    if (v <= 0) return 0;
    int32_t p = 1;
    while (p <= v / 2) p *= 2;
    return p;
}
}  // namespace

void PhotoStore_SetResolution(PhotoStore* store, int32_t width, int32_t height) {
    if (store == nullptr) return;
    store->resolutionWidth = PowerOfTwoBelow(width);
    store->resolutionHeight = PowerOfTwoBelow(height);
}

// Only the address is kept, so the record has to stay alive until another one is set or the
// viewpoint is reset.
void PhotoStore_SetViewpoint(PhotoStore* store, const void* viewPoint) {
    if (store != nullptr) store->viewPoint = viewPoint;
}

void PhotoStore_ResetViewpoint(PhotoStore* store) {
    if (store != nullptr) store->viewPoint = nullptr;
}

// The first three rows and columns show ids 0 to 8, matching the default 3 x 3 mosaic. The stride
// is 8 whatever the mosaic's size: row 1, column 2 is cells[10] and holds 5.
PhotoTexture::PhotoTexture() {
    for (int32_t r = 0; r < MaxCells; ++r)
        for (int32_t c = 0; c < MaxCells; ++c) cells[r * MaxCells + c] = (r < 3 && c < 3) ? 3 * r + c : -1;
}

// Scripts may hold handles of the texture: they stop naming it.
PhotoTexture::~PhotoTexture() { HDL_ReleaseObject(this); }

PhotoTexture* MAT_FindPhotoTexture(const MAT_GeometryContainer* container, int32_t i, int32_t j, int32_t slot) {
    if (container == nullptr || i < 0 || i >= container->elementCount || container->elements == nullptr) return nullptr;
    const MAT_Element* e = container->elements[i];
    if (e == nullptr || j < 0 || j >= e->subElementCount || e->subElements == nullptr) return nullptr;
    const MAT_SubElement* sub = e->subElements[j];
    if (sub == nullptr) return nullptr;
    std::vector<MAT_TextureRef> textures;
    sub->ListTextures(textures);
    if (slot < 0 || size_t(slot) >= textures.size()) return nullptr;
    const MAT_TextureRef& t = textures[size_t(slot)];
    // The generator is an untyped pointer, so the kind has to be checked before the cast.
    return t.kind == MAT_GeneratorPhotoDisplayer ? static_cast<PhotoTexture*>(t.generator) : nullptr;
}
