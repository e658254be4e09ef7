#pragma once

// An object list: world objects named by the entry table of a resource,
// each with a 16-bit entry word. Object tables load the objects themselves,
// groups keep the keys until they are resolved.

#include <cstddef>
#include <cstdint>

#include "bigfile/Loader.h"
#include "core/LiveRecord.h"
#include <vector>

struct OBJ;
struct World;

struct OBJ_ObjectList : LiveRecord<OBJ_ObjectList> {
    std::vector<OBJ*> objects;     // one slot per entry (null until loaded or resolved)
    std::vector<uint32_t> keys;    // the entry keys, slot order
    std::vector<uint16_t> entryWords;
    uint16_t compacted = 0;
    uint16_t released = 0;
    uint16_t passOneDone = 0;
};

// Loader callbacks: the request's user data is the World (the current world
// when none).
void* OBJ_ObjectListLoad(loa::LoadRequest* request);
void* OBJ_ObjectListLoadKeys(loa::LoadRequest* request);
inline void* OBJ_ReadObjectList(loa::LoadRequest* request) { return OBJ_ObjectListLoad(request); }

void OBJ_ObjectListInit(OBJ_ObjectList* list);
// Removes slot i with its key and entry word; the last slot takes its place.
void OBJ_ObjectListRemoveSlot(OBJ_ObjectList* list, size_t i);
void OBJ_ObjectListResolve(OBJ_ObjectList* list, bool reorder);
void OBJ_ObjectListCompact(OBJ_ObjectList* list, bool reorder);
void OBJ_ObjectListLoadPass1(OBJ_ObjectList* list);
int32_t OBJ_ObjectListFind(const OBJ_ObjectList* list, const OBJ* object);
void OBJ_ObjectListDestroyObjects(OBJ_ObjectList* list);
void OBJ_ObjectListFree(OBJ_ObjectList* list);
void OBJ_ObjectListRelease(OBJ_ObjectList* list);
void OBJ_ObjectListDelete(OBJ_ObjectList* list);
