#pragma once

// The kernel's object lists and the other object-model state the kernel
// keeps (object filters, spatial tree). One instance lives in EngineKernel
// (field `objects`); the frame passes walk these lists.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/SparseTree.h"
#include "world/ObjectFilter.h"

class EngineObject;
class MDF;
struct OBJ;
struct EngineKernel;

// Which of an object's list places (OBJ::listPlace) remembers where it is
// in a list, so that finding and removing an object costs no walk.
enum WOR_ListPlace : int8_t {
    WOR_PlaceNone = -1,  // the list keeps no places: finding walks it
    WOR_PlaceRefresh = 0,  // first: on the record's line that every move writes
    WOR_PlaceRegistered,
    WOR_PlaceTable,
    WOR_PlaceApply,   // one of the 64 apply lists (the object's rank)
    WOR_PlaceRender,  // one of the 64 render lists
    WOR_PlacePerFrame,
    WOR_PlaceKeepPrevious,
    WOR_PlaceNotify,
    WOR_PlaceMoved,
    WOR_PlacePendingInit,
    WOR_PlaceShells,
    WOR_PlaceUpdate0,  // then one per update list
};

// Unordered list of objects: removal moves the last element into the hole.
// A list with a place keeps every listed object's index in it; change its
// items only through the operations below (or re-index with Adopt).
struct WOR_ObjectList {
    std::vector<OBJ*> items;
    int8_t place = WOR_PlaceNone;
    // Set when an object was listed twice: finding then walks, so the first
    // entry is found as without places.
    bool repeats = false;

    size_t Count() const { return items.size(); }
    OBJ* operator[](size_t i) const { return items[i]; }
    // Any pointer, a dangling one included: compares pointers only.
    int32_t Find(const OBJ* o) const;
    // The same answer for a live object, read from its place when the list
    // keeps places.
    int32_t IndexOf(const OBJ* o) const;
    void Push(OBJ* o);
    void RemoveSwap(size_t index);
    // Finds (IndexOf: a live object) and removes; false when not present.
    bool Remove(const OBJ* o);
    // Indexes the items appended past `from` without Push.
    void Adopt(size_t from);
    void Clear() {
        items.clear();
        repeats = false;
    }
    void Free() {
        std::vector<OBJ*>().swap(items);
        repeats = false;
    }
};

constexpr int WOR_RankCount = 64;
constexpr int WOR_UpdateListCount = 16;
constexpr int32_t WOR_TreeActive = 0;
constexpr int32_t WOR_TreeCleared = -1;

struct OBJ_KernelState {
    OBJ_KernelState();  // gives the lists their places

    // ---- object lists ----
    WOR_ObjectList registered;
    WOR_ObjectList tableObjects;
    WOR_ObjectList apply[WOR_RankCount];
    WOR_ObjectList render[WOR_RankCount];
    WOR_ObjectList perFrame;
    WOR_ObjectList keepPrevious;
    WOR_ObjectList notify;
    WOR_ObjectList moved;
    WOR_ObjectList refresh;
    WOR_ObjectList pendingInit;
    std::vector<std::pair<OBJ*, OBJ*>> replacementPairs;  // (new, source)
    WOR_ObjectList pendingRegistration;
    WOR_ObjectList delayedDestroy;
    WOR_ObjectList asyncDestroy;
    WOR_ObjectList deferredDestroy;
    WOR_ObjectList emptyShells;
    std::vector<MDF*> fixedStep;
    std::vector<EngineObject*> cameraControllers;  // deleted with the lists
    WOR_ObjectList updateLists[WOR_UpdateListCount];  // script-visible, one per list-mask bit
    bool listsReady = false;

    // ---- object filters ----
    ENG_ObjectFilter defaultFilter;
    ENG_ObjectFilter secondFilter;
    uint16_t rayCastType = 0;  // collision-map ray-cast type, cleared with the default filter

    // ---- spatial tree: 0 active, -1 cleared, > 0 frames to a rebuild ----
    SparseTree spatialTree;
    int32_t spatialTreeState = WOR_TreeCleared;
};

// The running kernel's object state; null without a kernel.
OBJ_KernelState* WOR_Objects();

// ---- list set-up ----
void WOR_InitObjectLists();
// keep: the table-object and pending-registration lists stay.
void WOR_FreeObjectLists(bool keep);
void WOR_DeleteCameraControllers();

// ---- registration ----
void WOR_RegisterObject(OBJ* o);
void WOR_UnregisterObject(OBJ* o);
void WOR_SetObjectListMask(OBJ* o, uint16_t mask);
// The service lists (apply, render, per-frame, keep-previous) hold registered
// objects other than table objects; the others only take the flags, which
// their registration reads.
bool WOR_InServiceLists(const OBJ* o);

// ---- the list family ----
void WOR_AddToApplyList(OBJ* o);
void WOR_RemoveFromApplyList(OBJ* o, int32_t index);
int32_t WOR_FindInApplyList(const OBJ* o, uint8_t rank);
void WOR_AddToRenderList(OBJ* o);
void WOR_RemoveFromRenderList(OBJ* o, int32_t index);
int32_t WOR_FindInRenderList(const OBJ* o, uint8_t rank);
void WOR_AddToKeepPreviousList(OBJ* o);
void WOR_RemoveFromKeepPreviousList(OBJ* o, int32_t index);
int32_t WOR_FindInKeepPreviousList(const OBJ* o);
void WOR_AddToPerFrameList(OBJ* o);
void WOR_RemoveFromPerFrameList(OBJ* o, int32_t index);
int32_t WOR_FindInPerFrameList(const OBJ* o);
void WOR_AddToNotifyList(OBJ* o);
void WOR_RemoveFromNotifyList(OBJ* o);
void WOR_AddToMovedList(OBJ* o);
void WOR_RemoveFromMovedList(OBJ* o);
void WOR_RemoveFromRefreshList(OBJ* o);
void WOR_AddToPendingInit(OBJ* o);
void WOR_RemoveFromPendingInit(OBJ* o);
// Leaves the lists that the object's own marks record (refresh, moved,
// notify, pending initialisation).
void WOR_LeaveMarkedLists(OBJ* o);

// Empties the fixed-step queue's slots of a component that goes away; the
// slots stay, so that a run in progress keeps its place.
void WOR_DropFixedStep(const MDF* component);

// ---- life-cycle lists ----
void WOR_InitPendingObjects();
void WOR_ApplyReplacements();
// Delayed destruction step of the frame (after the render submit).
void WOR_RunDelayedDestruction();
// Frees shells whose source is gone (or every shell with all = true).
void WOR_FreeEmptyShells(bool all);
// The next world load's end: every deferred object is destroyed at once
// (giving up an object key), and the asynchronous list is emptied.
void WOR_DestroyDeferred();
void WOR_FreeBoundsRefreshList();
// Before the kernel goes (a test's or a benchmark's own): the objects
// destroyed, every delayed destruction run out, the shells, the
// bounds-refresh list and the object lists freed.
void WOR_ReleaseObjects(const std::vector<OBJ*>& objects);
// Constant time; the list's other entries keep their places.
void WOR_LeaveBoundsRefreshList(OBJ* o);
std::vector<OBJ*>* WOR_BoundsRefreshList();

// ---- pending component list (the kernel's MDF_PendingList) ----
void WOR_CreatePendingList();
void WOR_AddPendingComponent(MDF* component);
void WOR_RunPendingComponents();
void WOR_ClearPendingComponents();
void WOR_DestroyPendingList();
