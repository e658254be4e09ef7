// The kernel's object lists: registration, membership marks, update lists.

#include <algorithm>
#include <new>

#include "kernel/EngineKernel.h"
#include "world/Bounds.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"

namespace {

// False without a kernel, so a caller still needs its own null check on the list it wants to fill.
bool Suspended() {
    EngineKernel* k = ENG_GetKernel();
    return k && (k->flags & ENG_ListSuspension);
}

// Ranks come from data and scripts; anything past the last list uses it.
uint8_t RankIndex(uint8_t rank) { return rank < WOR_RankCount ? rank : WOR_RankCount - 1; }

// Takes whatever a find function returned: -1 for not found, or an index past the end, leaves the
// list as it was.
void RemoveAtIndex(WOR_ObjectList& list, int32_t index) {
    if (index >= 0 && static_cast<size_t>(index) < list.Count()) list.RemoveSwap(static_cast<size_t>(index));
}

}  // namespace

// ---------------------------------------------------------------- WOR_ObjectList

static_assert(WOR_PlaceUpdate0 + WOR_UpdateListCount == OBJ_ListPlaceCount);

// Plain scan that returns the first match. It needs no stored place, so it also works for lists
// without one and for lists that hold an object twice.
int32_t WOR_ObjectList::Find(const OBJ* o) const {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == o) return static_cast<int32_t>(i);
    return -1;
}

// Constant-time lookup through the position the object stores for this list. The stored place may
// be stale, so it counts only if the entry there is really o: with items {A, B} and a leftover
// place of 2 in C, the range test fails and the answer is -1. One slot can hold just one position,
// hence the scan once repeats is set.
int32_t WOR_ObjectList::IndexOf(const OBJ* o) const {
    if (place == WOR_PlaceNone || repeats || !o) return Find(o);
    const uint32_t i = o->listPlace[place];
    return i < items.size() && items[i] == o ? static_cast<int32_t>(i) : -1;
}

// Appends without refusing duplicates. The test for an earlier entry must run before listPlace is
// overwritten, or the new position would hide the old one. Pushing A twice gives {A, A} with
// repeats set, and lookups then scan and return 0.
void WOR_ObjectList::Push(OBJ* o) {
    if (place != WOR_PlaceNone && o) {
        if (!repeats && IndexOf(o) >= 0) repeats = true;
        o->listPlace[place] = static_cast<uint32_t>(items.size());
    }
    items.push_back(o);
}

// Constant-time removal that does not keep the order: taking index 1 from {A, B, C, D} gives {A,
// D, C}, and D's stored place becomes 1. A loop that removes while walking must therefore look at
// the same index again.
void WOR_ObjectList::RemoveSwap(size_t index) {
    if (index >= items.size()) return;
    OBJ* moved = items.back();
    items[index] = moved;
    items.pop_back();
    // When the last entry itself is removed, nothing has moved and the index now equals the size,
    // so no place is rewritten.
    if (place != WOR_PlaceNone && moved && index < items.size()) moved->listPlace[place] = static_cast<uint32_t>(index);
    // The number of repeats is not tracked, so only an empty list is known to have none.
    if (repeats && items.empty()) repeats = false;
}

// Takes out one entry per call; an object listed twice stays listed once.
bool WOR_ObjectList::Remove(const OBJ* o) {
    const int32_t i = IndexOf(o);
    if (i < 0) return false;
    RemoveSwap(static_cast<size_t>(i));
    return true;
}

// Gives places to entries that were appended straight to items, as WOR_AddToPendingInit does with
// group members. With three entries before and two appended, Adopt(3) stores places 3 and 4.
void WOR_ObjectList::Adopt(size_t from) {
    if (place == WOR_PlaceNone) return;
    for (size_t i = from; i < items.size(); ++i) {
        OBJ* o = items[i];
        if (!o) continue;
        // A valid place other than i means the object is also listed elsewhere, for instance at 0
        // from an earlier Push.
        if (!repeats && IndexOf(o) >= 0 && static_cast<size_t>(IndexOf(o)) != i) repeats = true;
        o->listPlace[place] = static_cast<uint32_t>(i);
    }
}

// Assigns the listPlace slot each list uses. The apply lists of all ranks share one slot, and so
// do the render lists, which works because an object is meant to be in one rank's list at a time.
OBJ_KernelState::OBJ_KernelState() {
    registered.place = WOR_PlaceRegistered;
    tableObjects.place = WOR_PlaceTable;
    for (int r = 0; r < WOR_RankCount; ++r) {
        apply[r].place = WOR_PlaceApply;
        render[r].place = WOR_PlaceRender;
    }
    perFrame.place = WOR_PlacePerFrame;
    keepPrevious.place = WOR_PlaceKeepPrevious;
    notify.place = WOR_PlaceNotify;
    moved.place = WOR_PlaceMoved;
    refresh.place = WOR_PlaceRefresh;
    pendingInit.place = WOR_PlacePendingInit;
    emptyShells.place = WOR_PlaceShells;
    // Update lists need a slot each, since a mask can put one object in several: mask 0x5 lists it
    // under bits 0 and 2.
    for (int bit = 0; bit < WOR_UpdateListCount; ++bit)
        updateLists[bit].place = static_cast<int8_t>(WOR_PlaceUpdate0 + bit);
}

// Table objects count as being in the kernel lists but sit only in tableObjects, so rank changes
// must not add them to an apply or render list.
bool WOR_InServiceLists(const OBJ* o) { return o->inKernelLists && !(o->status & OBJ_S_TableObject); }

OBJ_KernelState* WOR_Objects() {
    EngineKernel* k = ENG_GetKernel();
    return k ? &k->objects : nullptr;
}

// ---------------------------------------------------------------- set-up

void WOR_InitObjectLists() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    com::ClassManager::Get().RegisterClass(OBJ_ClassRecord());  // false when already there
    // The reserved counts are starting capacity, not limits. Growth past them leaves the stored
    // places valid because they are indices, not addresses.
    s->registered.items.reserve(200);
    s->tableObjects.items.reserve(200);
    for (int r = 0; r < WOR_RankCount; ++r) {
        s->apply[r].items.reserve(200);
        s->render[r].items.reserve(200);
    }
    s->perFrame.items.reserve(50);
    s->keepPrevious.items.reserve(50);
    s->notify.items.reserve(100);
    s->moved.items.reserve(100);
    s->refresh.items.reserve(100);
    s->pendingInit.items.reserve(50);
    s->replacementPairs.reserve(50);
    s->pendingRegistration.items.reserve(50);
    s->delayedDestroy.items.reserve(64);
    s->asyncDestroy.items.reserve(50);
    s->deferredDestroy.items.reserve(50);
    s->emptyShells.items.reserve(50);
    s->fixedStep.reserve(50);
    s->cameraControllers.reserve(5);
    for (WOR_ObjectList& l : s->updateLists) l.items.reserve(8);
    s->listsReady = true;
}

// Entries are nulled rather than erased, so positions in fixedStep do not shift; code that walks
// it has to expect null.
void WOR_DropFixedStep(const MDF* component) {
    OBJ_KernelState* s = WOR_Objects();
    if (!s || !component) return;
    std::replace(s->fixedStep.begin(), s->fixedStep.end(), const_cast<MDF*>(component), static_cast<MDF*>(nullptr));
}

void WOR_DeleteCameraControllers() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    std::vector<EngineObject*> controllers;
    // The list is emptied before the deletes, so a destructor that reaches it cannot disturb this
    // loop.
    controllers.swap(s->cameraControllers);
    for (EngineObject* c : controllers) delete c;
}

// With keep set, the table objects and the pending registrations survive; the other lists go
// either way.
void WOR_FreeObjectLists(bool keep) {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    WOR_DeleteCameraControllers();
    // Objects that outlive the lists (a world load registers them again)
    // must not keep the marks of lists that are gone: an add tests the mark
    // and would never list them again.
    for (OBJ* o : s->notify.items) o->status &= ~OBJ_S_InNotifyList;
    for (OBJ* o : s->moved.items) o->status &= ~OBJ_S_InMovedList;
    for (OBJ* o : s->refresh.items) o->refreshFlags = 0;
    for (OBJ* o : s->pendingInit.items) o->status &= ~OBJ_S_PendingInit;
    // A bit left set would hide the object from WOR_SetObjectListMask, which acts on differences
    // only: a stale 0x4 and a requested 0x4 give no change and so no push.
    for (int bit = 0; bit < WOR_UpdateListCount; ++bit)
        for (OBJ* o : s->updateLists[bit].items) o->currentListMask &= static_cast<uint16_t>(~(1u << bit));
    s->registered.Free();
    for (int r = 0; r < WOR_RankCount; ++r) {
        s->apply[r].Free();
        s->render[r].Free();
    }
    s->perFrame.Free();
    s->keepPrevious.Free();
    s->notify.Free();
    s->moved.Free();
    s->refresh.Free();
    s->pendingInit.Free();
    // Swapping with an empty temporary gives the memory back, which clear() would not do.
    std::vector<std::pair<OBJ*, OBJ*>>().swap(s->replacementPairs);
    s->delayedDestroy.Free();
    s->asyncDestroy.Free();
    s->deferredDestroy.Free();
    s->emptyShells.Free();
    std::vector<MDF*>().swap(s->fixedStep);
    for (WOR_ObjectList& l : s->updateLists) l.Free();
    if (!keep) {
        s->tableObjects.Free();
        s->pendingRegistration.Free();
    }
    s->listsReady = false;
}

// ---------------------------------------------------------------- list family

namespace {

// The kernel's lists of the family; none without a kernel.
WOR_ObjectList* ApplyList(uint8_t rank) {
    OBJ_KernelState* s = WOR_Objects();
    // Adding, finding and removing all clamp the rank here, so an object with a rank past the end
    // is found in the same last list it was added to.
    return s ? &s->apply[RankIndex(rank)] : nullptr;
}
WOR_ObjectList* RenderList(uint8_t rank) {
    OBJ_KernelState* s = WOR_Objects();
    return s ? &s->render[RankIndex(rank)] : nullptr;
}
WOR_ObjectList* KeepPreviousList() {
    OBJ_KernelState* s = WOR_Objects();
    return s ? &s->keepPrevious : nullptr;
}
WOR_ObjectList* PerFrameList() {
    OBJ_KernelState* s = WOR_Objects();
    return s ? &s->perFrame : nullptr;
}

// The control flag says the object wants the list; while the lists are
// suspended it only takes the flag.
void Join(OBJ* o, uint32_t flag, WOR_ObjectList* list) {
    o->control |= flag;
    // Push does not look for an existing entry, so joining an object that is already listed leaves
    // it there twice.
    if (list && !Suspended()) list->Push(o);
}
// Index -1 removes nothing, but the flag is cleared all the same.
void Leave(OBJ* o, uint32_t flag, WOR_ObjectList* list, int32_t index) {
    if (list) RemoveAtIndex(*list, index);
    o->control &= ~flag;
}
int32_t FindIn(const WOR_ObjectList* list, const OBJ* o) { return list ? list->IndexOf(o) : -1; }

}  // namespace

void WOR_AddToApplyList(OBJ* o) { Join(o, OBJ_C_NeedApplyList, ApplyList(o->applyRank)); }
// The index must come from a search with the object's current applyRank, with no removal in
// between: the entry is removed by position, without checking that it belongs to o.
void WOR_RemoveFromApplyList(OBJ* o, int32_t index) {
    Leave(o, OBJ_C_NeedApplyList, ApplyList(o->applyRank), index);
}
// Asking for a rank the object is not listed under gives -1: the shared slot then points at a
// position that holds another object or lies past the end.
int32_t WOR_FindInApplyList(const OBJ* o, uint8_t rank) { return FindIn(ApplyList(rank), o); }

void WOR_AddToRenderList(OBJ* o) { Join(o, OBJ_C_NeedRenderList, RenderList(o->renderRank)); }
void WOR_RemoveFromRenderList(OBJ* o, int32_t index) {
    Leave(o, OBJ_C_NeedRenderList, RenderList(o->renderRank), index);
}
int32_t WOR_FindInRenderList(const OBJ* o, uint8_t rank) { return FindIn(RenderList(rank), o); }

void WOR_AddToKeepPreviousList(OBJ* o) { Join(o, OBJ_C_KeepOldTransform, KeepPreviousList()); }
void WOR_RemoveFromKeepPreviousList(OBJ* o, int32_t index) {
    Leave(o, OBJ_C_KeepOldTransform, KeepPreviousList(), index);
}
int32_t WOR_FindInKeepPreviousList(const OBJ* o) { return FindIn(KeepPreviousList(), o); }

void WOR_AddToPerFrameList(OBJ* o) { Join(o, OBJ_C_NeedPerFrameList, PerFrameList()); }
void WOR_RemoveFromPerFrameList(OBJ* o, int32_t index) { Leave(o, OBJ_C_NeedPerFrameList, PerFrameList(), index); }
int32_t WOR_FindInPerFrameList(const OBJ* o) { return FindIn(PerFrameList(), o); }

// The status bit makes repeated adds harmless. It is set only after the push, so an attempt
// without a kernel does not block a later one.
void WOR_AddToNotifyList(OBJ* o) {
    if (o->status & OBJ_S_InNotifyList) return;
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    s->notify.Push(o);
    o->status |= OBJ_S_InNotifyList;
}
void WOR_RemoveFromNotifyList(OBJ* o) {
    if (OBJ_KernelState* s = WOR_Objects()) s->notify.Remove(o);
    o->status &= ~OBJ_S_InNotifyList;
}

void WOR_AddToMovedList(OBJ* o) {
    OBJ_KernelState* s = WOR_Objects();
    // While the spatial tree is not active, a move leaves neither an entry nor a mark.
    if (!s || s->spatialTreeState != WOR_TreeActive || (o->status & OBJ_S_InMovedList)) return;
    s->moved.Push(o);
    o->status |= OBJ_S_InMovedList;
}
void WOR_RemoveFromMovedList(OBJ* o) {
    if (OBJ_KernelState* s = WOR_Objects()) s->moved.Remove(o);
    o->status &= ~OBJ_S_InMovedList;
}

void WOR_RemoveFromRefreshList(OBJ* o) {
    if (OBJ_KernelState* s = WOR_Objects()) s->refresh.Remove(o);
    // The refresh flags double as the membership mark, so leaving the list also drops whatever
    // refresh was requested.
    o->refreshFlags = 0;
}

void WOR_RemoveFromPendingInit(OBJ* o) {
    if (OBJ_KernelState* s = WOR_Objects()) s->pendingInit.Remove(o);
    o->status &= ~OBJ_S_PendingInit;
}

// Goes by the marks alone, so a repeated call does nothing; unregistering, teardown and OBJ_Delete
// can each call it on the same object.
void WOR_LeaveMarkedLists(OBJ* o) {
    if (o->refreshFlags) WOR_RemoveFromRefreshList(o);
    if (o->status & OBJ_S_InMovedList) WOR_RemoveFromMovedList(o);
    if (o->status & OBJ_S_InNotifyList) WOR_RemoveFromNotifyList(o);
    if (o->status & OBJ_S_PendingInit) WOR_RemoveFromPendingInit(o);
}

// ---------------------------------------------------------------- registration

void WOR_RegisterObject(OBJ* o) {
    if (!o || (o->status & OBJ_S_Registered)) return;
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    o->status |= OBJ_S_Registered;
    // Set before the table branch, because OBJ_Delete and Teardown rely on it to know that the
    // object still has to be unregistered.
    o->inKernelLists = true;
    if (o->status & OBJ_S_TableObject) {
        s->tableObjects.Push(o);
        return;
    }
    s->registered.Push(o);
    const uint32_t a = OBJ_CollectRequirements(o);
    constexpr uint32_t kListed = OBJ_C_NeedApplyList | OBJ_C_NeedNotifyList | OBJ_C_NeedRenderList | OBJ_C_NeedPerFrameList;
    // A duplicate starts with its source's control word, so the old need bits may not fit it and
    // are replaced by the collected ones. If apply and render were set and only render is
    // collected, only render stays. The notify bit is merely recorded here; nothing is pushed to
    // that list.
    o->control = (o->control & ~kListed) | (a & kListed);
    if (o->control & OBJ_C_NeedApplyList) WOR_AddToApplyList(o);
    if (o->control & OBJ_C_NeedRenderList) WOR_AddToRenderList(o);
    if (o->control & OBJ_C_NeedPerFrameList) WOR_AddToPerFrameList(o);
    // This flag is not among the recomputed ones: it keeps the value the object already had.
    if (o->control & OBJ_C_KeepOldTransform) WOR_AddToKeepPreviousList(o);
    if (o->ComponentCount() > 0 && !(o->control & OBJ_C_NoSpatialTree)) ENG_SpatialTreeInsert(o);
    // Moves the object from the lists it is in now, possibly those taken over from a duplicate's
    // source, to the assigned ones.
    WOR_SetObjectListMask(o, o->assignedListMask);
}

void WOR_UnregisterObject(OBJ* o) {
    if (!o) return;
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    o->inKernelLists = false;
    WOR_LeaveMarkedLists(o);
    // Table objects joined no service list in registration, so their own list is the only one left
    // to leave here; their update-list mask is not touched.
    if (o->status & OBJ_S_TableObject) {
        s->tableObjects.Remove(o);
        return;
    }
    s->registered.Remove(o);
    ENG_SpatialTreeRemove(o);
    // The flag goes only with a list entry: an object not found keeps it.
    auto leaveIfListed = [o](uint32_t flag, WOR_ObjectList* list) {
        if (!(o->control & flag)) return;
        const int32_t i = FindIn(list, o);
        if (i >= 0) Leave(o, flag, list, i);
    };
    // The search uses the current rank, which is why the rank setters take the entry out before
    // they change it.
    leaveIfListed(OBJ_C_NeedApplyList, ApplyList(o->applyRank));
    leaveIfListed(OBJ_C_NeedRenderList, RenderList(o->renderRank));
    leaveIfListed(OBJ_C_KeepOldTransform, KeepPreviousList());
    leaveIfListed(OBJ_C_NeedPerFrameList, PerFrameList());
    // Leaving the update lists too, so no script list keeps a dead object.
    WOR_SetObjectListMask(o, 0);
}

// Pushes or removes only where the old and new masks differ. From 0x3 to 0x6 the difference is
// 0x5: bit 0 is removed, bit 2 is pushed and bit 1 keeps its entry. currentListMask must mirror
// the real membership for this to hold, so change it together with the lists. List suspension has
// no effect here.
void WOR_SetObjectListMask(OBJ* o, uint16_t mask) {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    const uint16_t changed = static_cast<uint16_t>(o->currentListMask ^ mask);
    for (int bit = 0; bit < WOR_UpdateListCount; ++bit) {
        if (!(changed & (1u << bit))) continue;
        if (mask & (1u << bit))
            s->updateLists[bit].Push(o);
        else
            s->updateLists[bit].Remove(o);
    }
    o->currentListMask = mask;
}

void OBJ_SetApplyRank(OBJ* o, uint8_t rank) {
    // An out-of-range rank is ignored here, not clamped as in the list lookup.
    if (rank >= WOR_RankCount || rank == o->applyRank) return;
    // The entry has to leave before applyRank changes, since the removal picks its list by that
    // field.
    const int32_t i = WOR_FindInApplyList(o, o->applyRank);
    if (i >= 0) WOR_RemoveFromApplyList(o, i);
    o->applyRank = rank;
    if (WOR_InServiceLists(o)) WOR_AddToApplyList(o);
}

void OBJ_SetRenderRank(OBJ* o, uint8_t rank) {
    if (rank >= WOR_RankCount || rank == o->renderRank) return;
    const int32_t i = WOR_FindInRenderList(o, o->renderRank);
    if (i >= 0) WOR_RemoveFromRenderList(o, i);
    o->renderRank = rank;
    if (WOR_InServiceLists(o)) WOR_AddToRenderList(o);
}

// ---------------------------------------------------------------- pending component list

void WOR_CreatePendingList() {
    EngineKernel* k = ENG_GetKernel();
    if (!k || k->pendingComponents) return;
    // If the allocation fails the pointer stays null, and the functions below then do nothing;
    // components handed to WOR_AddPendingComponent are dropped without notice.
    k->pendingComponents = new (std::nothrow) MDF_PendingList;
}

void WOR_AddPendingComponent(MDF* component) {
    EngineKernel* k = ENG_GetKernel();
    if (k && k->pendingComponents && component) k->pendingComponents->Add(component);
}

void WOR_RunPendingComponents() {
    EngineKernel* k = ENG_GetKernel();
    if (k && k->pendingComponents) k->pendingComponents->RunAll();
}

void WOR_ClearPendingComponents() {
    EngineKernel* k = ENG_GetKernel();
    if (k && k->pendingComponents) k->pendingComponents->Clear();
}

void WOR_DestroyPendingList() {
    EngineKernel* k = ENG_GetKernel();
    if (!k || !k->pendingComponents) return;
    delete k->pendingComponents;
    // Resetting the pointer turns later calls into no-ops and lets WOR_CreatePendingList build a
    // new list.
    k->pendingComponents = nullptr;
}
