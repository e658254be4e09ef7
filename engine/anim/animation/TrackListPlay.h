#pragma once

// Track-list instances: what one playing of a shared list keeps (owner,
// current event and time per track, the objects the tracks act on), and
// binding an instance to its owner. The list is never changed for one
// holder: the parent-first order is the instance's own.

#include <cstdint>
#include <vector>

#include "anim/animation/TrackList.h"

class MDF;
struct ANI_MarkerStates;

// Instance flags.
constexpr uint32_t ANI_InstanceResync = 0x01;
constexpr uint32_t ANI_InstancePrepared = 0x02;
constexpr uint32_t ANI_InstanceTimeSet = 0x04;

// Entry states.
constexpr uint16_t ANI_EntryRunning = 0x01;
constexpr uint16_t ANI_EntryScriptTime = 0x02;
constexpr uint16_t ANI_EntryDone = 0x04;
constexpr uint16_t ANI_EntryOwnsRuntime = 0x08;
constexpr uint16_t ANI_EntryHoldsSubAnim = 0x10;  // the runtime block's first word is a sub-animation state

// The objects that track slots name; a slot at or past the end names none.
struct ANI_ObjectTable {
    std::vector<OBJ*> objects;
};

struct ANI_RuntimeEntry {
    float eventTime = 0.0f;  // seconds into the current event
    uint16_t event = 0;
    uint16_t state = 0;
    OBJ* target = nullptr;
    MDF* refObject = nullptr;
    int32_t channel = -1;  // the target's channel in the slot object's skeleton
    void* runtime = nullptr;
    float eventDuration = 0.0f;
};

struct ANI_TrackListInstance {
    OBJ* owner = nullptr;
    uint32_t flags = 0;
    std::vector<ANI_RuntimeEntry> entries;  // one per track, same index
    float times[4] = {0, 0, 0, 0};
    const ANI_ObjectTable* objTable = nullptr;
    uint32_t masterTrack = 0;  // track + 1, or 0
    ANI_MarkerStates* markerStates = nullptr;  // attached by the action trees, the instance's to free
    // Tracks in the order this instance plays them (parent-first when bound
    // with reordering); empty: the list's order.
    std::vector<uint32_t> order;
};

void ANI_TrackListInstanceInit(ANI_TrackListInstance* instance, const ANI_TrackList* list,
                               const ANI_ObjectTable* objectTable);
void ANI_TrackListInstanceBind(OBJ* owner, ANI_TrackListInstance* instance, const ANI_TrackList* list, bool reorder);
void ANI_ResolveTrackTarget(const ANI_TrackList* list, ANI_TrackListInstance* instance, uint32_t track,
                            ANI_RuntimeEntry* entry);
void ANI_OrderParentsFirst(ANI_TrackListInstance* instance, const ANI_TrackList* list);
// The track played at position p.
uint32_t ANI_InstanceTrackAt(const ANI_TrackListInstance* instance, uint32_t p);
void ANI_TrackListInstanceFree(ANI_TrackListInstance* instance, const ANI_TrackList* list);
void ANI_EntryAllocRuntime(ANI_RuntimeEntry* entry);
void ANI_EntryFreeRuntime(const ANI_TrackList* list, ANI_RuntimeEntry* entry, const ANI_Track* track);
void ANI_SetObjectAnimation(OBJ* owner, const ANI_TrackList* currentList, const ANI_TrackList* newList,
                            ANI_TrackListInstance** instanceSlot);
ANI_TrackList* ANI_ReplaceObject(ANI_TrackListInstance* instance, ANI_TrackList* list, OBJ* oldObject,
                                 OBJ* newObject);

bool ANI_TrackRunning(const ANI_TrackListInstance* instance, uint32_t i);

// The loader callback of track-list keys.
loa::LoadCallback ANI_TrackListLoader();
