/*
 * Builds object lists from the entry table of a resource and looks after them until they are
 * freed. Three arrays are kept in step, so slot i means the same entry in each. With object
 * loading a request is queued for each slot; otherwise slots stay null until resolving fills them
 * from the keys. Compaction takes effect once per list, drops what is not a world object and
 * finishes the rest. Releasing a list destroys its objects, deleting it leaves them alone.
 */
#include "anim/animation/ObjectList.h"

#include <algorithm>
#include <new>

#include "anim/animation/ObjectRead.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "kernel/KeyRef.h"
#include "world/Object.h"
#include "world/ObjectGroups.h"
#include "world/World.h"
#include "world/WorldServices.h"

namespace {

OBJ_ObjectList* BuildList(uint32_t key, World* world, bool loadObjects) {
    StreamReader reader;
    ResourceHeader header;
    Stream* stream = wor::OpenResource(key, "Object list", reader, header);
    if (!stream) return nullptr;
    auto* list = new (std::nothrow) OBJ_ObjectList;
    if (!list) {
        wor::CloseEntry(stream);
        return nullptr;
    }
    const uint32_t n = header.GetEntryCount();
    list->objects.assign(n, nullptr);
    list->keys.resize(n);
    list->entryWords.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const ResourceEntry* e = header.GetEntry(i);
        list->keys[i] = e->key;
        // Just the low half of the info word is kept: 0x00120034 gives 0x0034.
        list->entryWords[i] = static_cast<uint16_t>(e->info & 0xFFFFu);
    }
    // Each request gets the address of its slot, so the array has its full size by now: growing it
    // later would move the slots.
    if (loadObjects) {
        for (uint32_t i = 0; i < n; ++i)
            wor::QueueLoad(list->keys[i], world, reinterpret_cast<void**>(&list->objects[i]), OBJ_ReadObject,
                           "OBJ_ReadObject");
    }
    wor::CloseEntry(stream);
    return list;
}

}  // namespace

// Slot order is not kept. Removing slot 1 of A B C D leaves A D C; the last slot is copied onto
// itself and popped.
void OBJ_ObjectListRemoveSlot(OBJ_ObjectList* list, size_t i) {
    if (!list || i >= list->objects.size()) return;
    const size_t last = list->objects.size() - 1;
    list->objects[i] = list->objects[last];
    list->keys[i] = list->keys[last];
    list->entryWords[i] = list->entryWords[last];
    list->objects.pop_back();
    list->keys.pop_back();
    list->entryWords.pop_back();
}

void* OBJ_ObjectListLoad(loa::LoadRequest* request) {
    World* world = wor::UserData<World>(request);
    if (!world) world = WOR_GetCurrentWorld();
    return BuildList(request->key, world, true);
}

// No loads are queued, so no world is needed.
void* OBJ_ObjectListLoadKeys(loa::LoadRequest* request) { return BuildList(request->key, nullptr, false); }

void OBJ_ObjectListInit(OBJ_ObjectList* list) {
    list->objects.clear();
    list->keys.clear();
    list->entryWords.clear();
    list->compacted = 0;
    list->released = 0;
    list->passOneDone = 0;
}

// A slot with neither object nor key stays null here and is dropped by the compaction.
void OBJ_ObjectListResolve(OBJ_ObjectList* list, bool reorder) {
    if (!list || list->compacted) return;
    // A key not loaded yet names its placeholder; one of another kind of
    // resource names no object.
    for (size_t i = 0; i < list->objects.size(); ++i)
        if (!list->objects[i] && list->keys[i]) list->objects[i] = ENG_ResolveObjectKey(list->keys[i], "OBJ_ObjectList");
    OBJ_ObjectListCompact(list, reorder);
}

void OBJ_ObjectListCompact(OBJ_ObjectList* list, bool reorder) {
    if (!list || list->compacted) return;
    list->compacted = 1;
    // The loader shares whatever an entry's key holds: only world objects
    // stay in the list.
    for (size_t i = 0; i < list->objects.size();) {
        // After a removal the former last slot sits at i, so i stays put and that slot is tested
        // next.
        if (!list->objects[i] || !OBJ_IsPoolObject(list->objects[i]))
            OBJ_ObjectListRemoveSlot(list, i);
        else
            ++i;
    }
    for (OBJ* o : list->objects) OBJ_FinishLoad(o);
    if (reorder) OBJ_OrderObjectList(*list);
}

void OBJ_ObjectListLoadPass1(OBJ_ObjectList* list) {
    if (!list || list->passOneDone) return;
    list->passOneDone = 1;
    for (OBJ* o : list->objects)
        if (o) OBJ_ComponentsLoadPass1(o);
}

int32_t OBJ_ObjectListFind(const OBJ_ObjectList* list, const OBJ* object) {
    if (!list || !object) return -1;
    auto it = std::find(list->objects.begin(), list->objects.end(), object);
    return it == list->objects.end() ? -1 : static_cast<int32_t>(it - list->objects.begin());
}

// Slots are nulled but keep their place and key, so a second call finds nothing to destroy.
void OBJ_ObjectListDestroyObjects(OBJ_ObjectList* list) {
    if (!list) return;
    for (OBJ*& o : list->objects) {
        if (o) OBJ_Destroy(o, false, false);
        o = nullptr;
    }
}

void OBJ_ObjectListFree(OBJ_ObjectList* list) {
    if (!list) return;
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<OBJ*>().swap(list->objects);
    std::vector<uint32_t>().swap(list->keys);
    std::vector<uint16_t>().swap(list->entryWords);
}

void OBJ_ObjectListRelease(OBJ_ObjectList* list) {
    if (!list || !wor::Release(list)) return;
    // Objects go first: freeing the arrays loses the pointers to them.
    OBJ_ObjectListDestroyObjects(list);
    OBJ_ObjectListFree(list);
    delete list;
}

void OBJ_ObjectListDelete(OBJ_ObjectList* list) {
    if (!list || !wor::Release(list)) return;
    OBJ_ObjectListFree(list);
    delete list;
}
