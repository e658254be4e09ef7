/*
 * Keeps photos in a flat vector searched by id. Adding refuses an id that is taken or out of
 * range, while replacing needs one that exists. The functions that take a store accept null and
 * then do nothing or report failure.
 */
#include "materials/PhotoStore.h"

#include <algorithm>

PhotoStore* PhotoStore_Create(uint32_t capacity) {
    PhotoStore* store = new PhotoStore;
    store->capacity = capacity;
    return store;
}

void PhotoStore_Destroy(PhotoStore* store) { delete store; }

namespace {
PhotoRecord* FindRecord(PhotoStore* store, int32_t id) {
    for (PhotoRecord& r : store->records)
        if (r.id == id) return &r;
    return nullptr;
}
}  // namespace

int32_t PhotoStore_Add(PhotoStore* store, int32_t id, uint32_t width, uint32_t height, uint32_t length,
                       const uint8_t* bytes) {
    // With capacity 4 the ids 0 to 3 pass. The sign is tested before the cast, which would turn -1
    // into a huge number.
    if (store == nullptr || id < 0 || uint32_t(id) >= store->capacity) return 0;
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
    // Null bytes empty the photo whatever length says.
    r->bytes.assign(bytes, bytes + (bytes != nullptr ? length : 0));
    return true;
}

// The result points into the vector, so a later PhotoStore_Add may move the record and leave the
// pointer dangling.
const PhotoRecord* PhotoStore_Find(const PhotoStore* store, int32_t id) {
    return store != nullptr ? FindRecord(const_cast<PhotoStore*>(store), id) : nullptr;
}

void PhotoStore_SetViewpoint(PhotoStore* store, const void* viewPoint) {
    if (store != nullptr) store->viewPoint = viewPoint;
}

void PhotoStore_ResetViewpoint(PhotoStore* store) {
    if (store != nullptr) store->viewPoint = nullptr;
}
