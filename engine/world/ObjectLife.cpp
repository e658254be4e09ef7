// Object life cycle: the pool, construction, duplication, pending
// initialisation, the reset to the initial state, killing and destruction.

#include <algorithm>
#include <cstring>
#include <new>

#include "anim/animation/ObjectRead.h"
#include "bigfile/Loader.h"
#include "core/Ptr32.h"
#include "core/bv/BlockPool.h"
#include "core/bv/BoundingVolume.h"
#include "kernel/EngineKernel.h"
#include "kernel/Handles.h"
#include "kernel/RegisteredVariables.h"
#include "kernel/Requests.h"
#include "sound/system/SoundSystem.h"
#include "world/Bounds.h"
#include "world/Group.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectGroups.h"
#include "world/ObjectKernel.h"
#include "world/ObjectTable.h"
#include "world/ObjectTransform.h"
#include "world/WorldLog.h"

using mth::Transform;

namespace {

constexpr uint32_t kObjectsPerBlock = 200;
// How many shells ahead a release of many fetches their loader records.
constexpr size_t kReleaseAhead = 4;

BlockPool& Pool() {
    // Emptied blocks leave the block array with the later blocks moving down.
    static BlockPool pool(sizeof(OBJ), kObjectsPerBlock, true, alignof(OBJ));
    return pool;
}

bool g_pendingOnly = false;
std::vector<OBJ*>* g_boundsRefresh = nullptr;

void (*g_commandPurge)(EngineObject*) = nullptr;

loa::Interface* Loader() { return loa::GetInterface(); }

bool IsPoolRecord(const void* p) { return p && Pool().Locate(p, nullptr, nullptr); }

// Event key of a kill and the stock the components' listeners receive.
constexpr uint32_t kKillEvent = 0xDFFFF;
constexpr uint32_t kDestroyRequestEvent = 0xEFFFF;
constexpr size_t kStockSize = 140;
constexpr size_t kStockFirstObject = 40;  // after five ints and five floats

void NotifyWithStock(OBJ* o, uint32_t eventKey) {
    auto* stock = new (std::nothrow) uint8_t[kStockSize]();
    if (!stock) return;
    const uint32_t ref = PTR32_Encode(o, "kill stock object");
    std::memcpy(stock + kStockFirstObject, &ref, sizeof(ref));
    OBJ_NotifyComponents(o, eventKey, PTR32_Encode(stock, "kill stock"));
    delete[] stock;
}

void ReleaseKernelHandle(OBJ* o) {
    if (o->kernelHandle) ENG_ReleaseHandleFor(o, o->kernelHandle);
}

}  // namespace

// ---------------------------------------------------------------- pool

void* OBJ_PoolAlloc() { return Pool().Alloc(); }
void OBJ_PoolFree(void* record) { Pool().Free(record); }
uint32_t OBJ_PoolBlockCount() { return Pool().ChunkCount(); }
uint32_t OBJ_PoolUsedCount() { return Pool().UsedCount(); }
void OBJ_PoolSetBlockLimit(uint32_t blocks) { Pool().SetChunkLimit(blocks); }

void* OBJ::operator new(size_t size) {
    void* mem = size <= sizeof(OBJ) ? OBJ_PoolAlloc() : nullptr;
    if (!mem) throw std::bad_alloc();
    return mem;
}

void OBJ::operator delete(void* record) noexcept {
    if (IsPoolRecord(record)) OBJ_PoolFree(record);
}

const com::ClassRecord* OBJ::GetClassRecord() const { return OBJ_ClassRecord(); }

com::ClassRecord* OBJ_ClassRecord() {
    static com::ClassRecord record{"OBJ", []() -> com::Object* { return OBJ_ClassFactory(nullptr); },
                                   uint32_t(sizeof(OBJ)), nullptr, nullptr};
    return &record;
}

OBJ* OBJ_ClassFactory(void* memory) { return memory ? new (memory) OBJ() : OBJ_Create(); }

OBJ* OBJ_Create() {
    void* mem = OBJ_PoolAlloc();
    if (!mem) {
        WOR_Log("[OBJ] object pool exhausted: no record for a new object\n");
        return nullptr;
    }
    return new (mem) OBJ();
}

void OBJ_Delete(OBJ* o) {
    if (!o) return;
    // A record going back to the pool must be in no kernel list; an object
    // that failed half way through its load may already be in some.
    if (o->inKernelLists) WOR_UnregisterObject(o);
    // A placeholder that became an object may be freed by the object's own
    // end; the kernel's teardown must not find it again.
    if (EngineKernel* k = ENG_GetKernel(); k && !k->placeholders.empty()) {
        auto& p = k->placeholders;
        p.erase(std::remove(p.begin(), p.end(), o), p.end());
    }
    WOR_LeaveMarkedLists(o);
    WOR_LeaveBoundsRefreshList(o);
    WOR_SetObjectListMask(o, 0);
    o->~OBJ();
    if (IsPoolRecord(o)) OBJ_PoolFree(o);
}

uint32_t OBJ_InitEmpty(OBJ* o, uint32_t key) {
    try {
        o->components.reserve(1);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!OBJ_RebuildTransformBlocks(o, nullptr)) return 0;
    o->key = key;
    return 1;
}

void OBJ_SetCommandPurge(void (*purge)(EngineObject*)) { g_commandPurge = purge; }

bool OBJ_IsPoolObject(const void* p) { return IsPoolRecord(p); }

OBJ* OBJ_FindByKey(uint32_t key) {
    loa::Interface* loader = Loader();
    void* known = (key && loader) ? loader->Find(key) : nullptr;
    return IsPoolRecord(known) ? static_cast<OBJ*>(known) : nullptr;
}

// ---------------------------------------------------------------- duplication

OBJ* OBJ_Duplicate(OBJ* source, bool dynamic, const Transform* transform, bool registerIt, uint32_t key) {
    if (!source || !source->transforms) return nullptr;
    OBJ_KernelState* s = WOR_Objects();
    EngineKernel* k = ENG_GetKernel();
    loa::Interface* loader = Loader();

    // 1. The record: a live object of the key, its empty shell, or a new one.
    OBJ* o = nullptr;
    if (key != 0 && loader) {
        void* known = loader->Find(key);
        if (known && !IsPoolRecord(known)) {
            WOR_Log("[OBJ] duplication refused: $k%08X is not an object\n", key);
            return nullptr;
        }
        OBJ* existing = static_cast<OBJ*>(known);
        if (existing && existing->transforms) return existing;
        if (existing) {
            if (s) s->emptyShells.Remove(existing);
            existing->~OBJ();
            o = new (existing) OBJ();
        }
    }
    if (!o) {
        o = OBJ_Create();
        if (!o) {
            WOR_Log("[OBJ] duplication of $k%08X failed: the object pool is exhausted\n", source->key);
            return nullptr;
        }
        if (key != 0 && loader) loader->Register(key, o);
    }
    o->status |= OBJ_S_Duplicating;

    // 2.
    if (s) s->replacementPairs.emplace_back(o, source);

    // 3. Copied fields. Membership marks of lists the new object is not in
    // are not copied either.
    constexpr uint32_t kNotCopied = OBJ_S_Bit20000000 | OBJ_S_TableBound | OBJ_S_TableObject | OBJ_S_Registered |
                                    OBJ_S_InMovedList | OBJ_S_InNotifyList | OBJ_S_PendingInit | OBJ_S_Duplicating;
    o->control = source->control | OBJ_C_SetterMarksPlaced;
    o->placementBits = source->placementBits;
    o->status = (source->status & ~kNotCopied) | OBJ_S_ForceApply | OBJ_S_ForcePostUpdate | OBJ_S_Duplicating;
    o->initCustomBits = source->initCustomBits;
    o->customBits = source->customBits;
    o->sectorMask = source->sectorMask;
    o->assignedListMask = source->assignedListMask;
    WOR_SetObjectListMask(o, source->currentListMask);
    o->applyRank = source->applyRank;
    o->renderRank = source->renderRank;
    o->renderMode = source->renderMode;
    o->animTuningBlend = source->animTuningBlend;
    o->spare2 = source->spare2;

    // 4. Transform blocks and hierarchy.
    if (!OBJ_RebuildTransformBlocks(o, &source->Current())) {
        WOR_Log("[OBJ] duplication of $k%08X failed: no transform blocks\n", source->key);
        if (s && !s->replacementPairs.empty()) s->replacementPairs.pop_back();
        WOR_SetObjectListMask(o, 0);
        if (key == 0 || !loader) OBJ_Delete(o);
        return nullptr;
    }
    // The rebuild cleared the placement bits: the reset places the copy anew.
    *OBJ_GetInitTransform(o) = *OBJ_GetInitTransform(source);
    *OBJ_GetOldTransform(o) = *OBJ_GetOldTransform(source);
    OBJ_CopyHierarchy(o, source->hierarchy);

    // 5. Initial transform.
    Transform t;
    if (transform) {
        t = *transform;
        OBJ* father = OBJ_GetFather(o);
        if (father && (o->control & OBJ_C_KeepInitTransform)) {
            OBJ_UpdateTransform(father);
            Transform rel;
            OBJ_TransformRelativeTo(rel, t, father->Current());
            OBJ_SetInitTransform(o, rel);
        } else {
            OBJ_SetInitTransform(o, t);
        }
    } else {
        OBJ_SetInitTransform(o, *OBJ_GetInitTransform(source));
        OBJ_UpdateTransform(source);
        t = source->Current();
    }
    OBJ_SaveOldTransform(o, t);

    // 6.
    o->world = k ? k->currentWorld : nullptr;
    o->sourceKey = source->key;
    o->key = key;

    // 7. Components.
    try {
        o->components.reserve(source->components.size());
    } catch (const std::bad_alloc&) {
    }
    const std::vector<MDF*> from = source->components;
    for (MDF* c : from) {
        if (!c) continue;
        MDF* clone = c->Clone(o, dynamic ? 1 : 0, nullptr);
        if (clone && !OBJ_AddComponent(o, clone)) clone->Unregister(true);
    }

    // 8.
    if (dynamic) {
        o->status |= OBJ_S_Dynamic;
        o->world = source->world;
    }

    // 9.
    o->control |= OBJ_C_DuplicateInConstruction;
    WOR_AddToPendingInit(o);

    // 10.
    if (registerIt && !(k && (k->flags & ENG_ListSuspension))) {
        if (!dynamic && o->world) WOR_AddObject(o->world, o);
        WOR_RegisterObject(o);
    }

    // 11.
    o->status &= ~OBJ_S_Duplicating;
    return o;
}

// ---------------------------------------------------------------- pending initialisation

void WOR_AddToPendingInit(OBJ* o) {
    OBJ_KernelState* s = WOR_Objects();
    if (!s || !o) return;
    if (!(o->status & OBJ_S_PendingInit)) {
        s->pendingInit.Push(o);
        o->status |= OBJ_S_PendingInit;
    }
    if (OBJ_GetNthComponent(o, GRP_TypeKey, 0)) {
        const size_t before = s->pendingInit.Count();
        OBJ_CollectGroupMembers(o, s->pendingInit.items, 1);
        s->pendingInit.Adopt(before);
    }
}

void WOR_ApplyReplacements() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s || s->replacementPairs.empty()) return;
    // A replacement may duplicate or destroy; work on the pairs as they were.
    std::vector<std::pair<OBJ*, OBJ*>> pairs;
    pairs.swap(s->replacementPairs);
    for (const auto& n : pairs)
        for (const auto& p : pairs) OBJ_ReplaceObjectRef(n.first, p.second, p.first);
}

void WOR_InitPendingObjects() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    g_pendingOnly = true;
    WOR_ApplyReplacements();
    // Resets may add objects; walk by index over the growing list.
    for (size_t i = 0; i < s->pendingInit.Count(); ++i) OBJ_ResetToInitialState(s->pendingInit[i]);
    for (size_t i = 0; i < s->pendingInit.Count(); ++i) OBJ_RunOnInitialStateReset(s->pendingInit[i]);
    for (OBJ* o : s->pendingInit.items) o->status &= ~OBJ_S_PendingInit;
    s->pendingInit.Clear();
    g_pendingOnly = false;
}

void OBJ_ResetToInitialState(OBJ* o) {
    if (!o || (g_pendingOnly && !(o->status & OBJ_S_PendingInit))) return;
    // Initial fathers pending initialisation are reset first; the chain is
    // walked iteratively and stops at a repeat, so no link can recurse without end.
    std::vector<OBJ*> chain{o};
    for (OBJ* p = OBJ_GetInitFather(o); p && (p->status & OBJ_S_PendingInit); p = OBJ_GetInitFather(p)) {
        if (std::find(chain.begin(), chain.end(), p) != chain.end()) break;
        chain.push_back(p);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        OBJ* p = *it;
        if (p != o && !(p->status & OBJ_S_PendingInit)) continue;  // reset meanwhile
        const bool inConstruction = (p->control & OBJ_C_DuplicateInConstruction) != 0;
        uint32_t c = p->control;
        auto fromInit = [&c](uint32_t init, uint32_t current) { c = (c & ~current) | ((c & init) ? current : 0u); };
        fromInit(OBJ_C_ApplyRequestedInit, OBJ_C_ApplyRequested);
        fromInit(OBJ_C_RenderRequestedInit, OBJ_C_RenderRequested);
        fromInit(OBJ_C_Bit40000Init, OBJ_C_Bit40000);
        c &= ~(OBJ_C_Hidden | OBJ_C_DuplicateInConstruction);
        p->control = c;
        p->status &= ~(OBJ_S_HiddenVisible | OBJ_S_PendingInit);
        if (!inConstruction)
            p->status &= ~(OBJ_S_RenderPaused | OBJ_S_ApplyPaused | OBJ_S_WorldRenderPause2 | OBJ_S_WorldRenderPause1);
        const bool wasDeactivated = (p->status & OBJ_S_Deactivated) != 0;
        p->status &= ~(OBJ_S_Deactivated | OBJ_S_ScriptBit20000);
        if (wasDeactivated) OBJ_OnApplyChanged(p, 1, 1);

        OBJ_ResetFather(p);
        OBJ_RestoreInitPosition(p);
        p->customBits = p->initCustomBits;
        WOR_SetObjectListMask(p, p->assignedListMask);
        OBJ_UpdateApplyActive(p);
        OBJ_UpdateRenderActive(p);

        bool removed = false;
        for (size_t i = 0; i < p->components.size();) {
            MDF* comp = p->components[i];
            if (comp && (comp->flags & MDF_RuntimeCreated)) {
                p->components.erase(p->components.begin() + static_cast<std::ptrdiff_t>(i));
                p->typeCacheCount = 0;
                OBJ_DeleteComponent(comp);
                removed = true;
                continue;
            }
            if (comp) comp->Reinit();
            ++i;
        }
        if (removed) OBJ_UpdateComponentFlags(p);
        OBJ_QueueBoundsRefresh(p);
    }
}

// ---------------------------------------------------------------- kill and destruction

void OBJ_Kill(OBJ* o) {
    if (!o || OBJ_IsDying(o)) return;
    NotifyWithStock(o, kKillEvent);
    ENG_DropRequests(1, o);
    ReleaseKernelHandle(o);
    for (MDF* c : OBJ_ComponentSnapshot(o->components))
        if (c) ENG_ReleaseHandle(c);
    o->status |= OBJ_S_Dying;
    if (o->destroyCountdown == 0) o->destroyCountdown = 8;
}

void OBJ_DestroyRequest(OBJ* o, uint16_t countdown) {
    if (!o || OBJ_IsDying(o)) return;
    o->control &= ~(OBJ_C_ApplyRequested | OBJ_C_RenderRequested);
    OBJ_UpdateApplyActive(o);
    OBJ_UpdateRenderActive(o);
    NotifyWithStock(o, kDestroyRequestEvent);
    if ((o->status & OBJ_S_Dynamic) && !(o->status & OBJ_S_TableObject)) {
        SND_SendObjectEvent(SND_EventObjectDestroyed, o);
        o->destroyCountdown = countdown;
        OBJ_Kill(o);
        OBJ_KernelState* s = WOR_Objects();
        if (s && !o->holder && s->delayedDestroy.Find(o) < 0) s->delayedDestroy.Push(o);
    }
}

namespace {

void Teardown(OBJ* o, bool delayed) {
    // A final destruction skips the unregistration; no list may keep the object.
    if (o->inKernelLists) WOR_UnregisterObject(o);
    WOR_LeaveMarkedLists(o);
    WOR_LeaveBoundsRefreshList(o);
    BV_Release(o->volume);
    o->volume = nullptr;
    ENG_SpatialTreeRemove(o);
    // Its table must not keep a link to a record that goes back to the pool.
    TBL_UnbindObject(o);
    OBJ_DestroyHierarchy(o, false, true);
    OBJ_DetachChildren(o, delayed);
    OBJ_RemoveAllComponents(o);
    OBJ_FreeTransformBlocks(o);
    delete[] o->forcedSectors;
    o->forcedSectors = nullptr;
    o->forcedSectorCount = 0;
    // No list may keep the record: the world's array, the kernel lists.
    if (o->world) WOR_RemoveObject(o->world, o);
    if (OBJ_KernelState* s = WOR_Objects()) {
        s->delayedDestroy.Remove(o);
        s->deferredDestroy.Remove(o);
        s->asyncDestroy.Remove(o);
        s->pendingRegistration.Remove(o);
        std::erase_if(s->replacementPairs, [o](const auto& p) { return p.first == o || p.second == o; });
    }
    WOR_SetObjectListMask(o, 0);
}

}  // namespace

void OBJ_Destroy(OBJ* o, bool delayed, bool final) {
    if (!o) return;
    WOR_ApplyReplacements();
    OBJ_KernelState* s = WOR_Objects();
    if (delayed && !final && (o->control & OBJ_C_DeferDestroyToLoad)) {
        if (s && s->deferredDestroy.Find(o) < 0) s->deferredDestroy.Push(o);
        return;
    }
    ReleaseKernelHandle(o);
    ENG_NotifyRegisteredVariables(ENG_TargetDestroyed, o);
    SND_SendObjectEvent(SND_EventObjectDestroyed, o);
    // The last reference of an object that stays a shell under its key: its
    // loader record already reads {o, 1}, which dropping it and registering
    // it again would only restore, at two shifts of the loader's key table.
    bool recordKept = false;
    loa::Interface* loader = Loader();
    if (!final) {
        recordKept = loader && !delayed && OBJ_IsObjectKey(o->key) && loader->GetRefCount(o) == 1 &&
                     loader->GetKey(o) == o->key;
        if (loader && !recordKept && !loader->Release(o)) return;  // still referenced
        if (delayed) {
            OBJ_StopComponents(o, false);
            OBJ_Kill(o);
            o->world = nullptr;
            WOR_UnregisterObject(o);
            if (s && s->asyncDestroy.Find(o) < 0) s->asyncDestroy.Push(o);
            return;
        }
        WOR_UnregisterObject(o);
    }
    Teardown(o, delayed);
    if (!OBJ_IsObjectKey(o->key)) {
        if (g_commandPurge) g_commandPurge(o);
        OBJ_Delete(o);
        return;
    }
    // An object key survives as an empty shell so references by key keep one address.
    o->hierarchy = nullptr;
    o->children = nullptr;
    o->world = nullptr;
    o->holder = nullptr;
    o->spatialNode = nullptr;
    if (loader) {
        if (!recordKept || loader->Find(o->key) != o) loader->Register(o->key, o);
        loader->SetRefCount(o, 1);
    }
    if (s && s->emptyShells.IndexOf(o) < 0) s->emptyShells.Push(o);
}

void WOR_RunDelayedDestruction() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    for (size_t i = 0; i < s->delayedDestroy.Count();) {
        OBJ* o = s->delayedDestroy[i];
        if (o->destroyCountdown != 0) {
            --o->destroyCountdown;
            ++i;
            continue;
        }
        if (!OBJ_ComponentsReady(o)) {
            ++i;
            continue;
        }
        s->delayedDestroy.items.erase(s->delayedDestroy.items.begin() + static_cast<std::ptrdiff_t>(i));
        OBJ_Destroy(o, false, false);
    }
}

void WOR_DestroyDeferred() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    std::vector<OBJ*> deferred;
    deferred.swap(s->deferredDestroy.items);
    for (OBJ* o : deferred) {
        // Freed now, not kept as a shell: the object gives up its object key.
        if (OBJ_IsObjectKey(o->key)) o->key = 0;
        OBJ_Destroy(o, false, false);
    }
    // The load's destruction step has worked this list; what is left (a
    // synchronous load has no such step) is torn down instead of forgotten.
    std::vector<OBJ*> left;
    left.swap(s->asyncDestroy.items);
    for (OBJ* o : left)
        if (o) OBJ_Destroy(o, true, true);
}

void WOR_FreeEmptyShells(bool all) {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    loa::Interface* loader = Loader();
    for (size_t i = 0; i < s->emptyShells.Count();) {
        // Each freed shell's place takes the last one, so the shells freed
        // next come from the end: their loader records are fetched early.
        if (all && s->emptyShells.Count() > i + kReleaseAhead)
            if (const OBJ* next = s->emptyShells[s->emptyShells.Count() - kReleaseAhead])
                LOA_PrefetchRecords(next, next->key);
        OBJ* o = s->emptyShells[i];
        const bool sourceGone = o->sourceKey != 0 && (!loader || !loader->Find(o->sourceKey));
        if (!all && !sourceGone) {
            ++i;
            continue;
        }
        s->emptyShells.RemoveSwap(i);
        if (loader) loader->Release(o);
        if (g_commandPurge) g_commandPurge(o);
        OBJ_Delete(o);
    }
}

// ---------------------------------------------------------------- bounds-refresh list

namespace {
// The list only grows, has places emptied and is cleared: an object's place
// holds it exactly while it is listed, so no mark outlives its entry.
bool InBoundsRefreshList(const OBJ* o) {
    return g_boundsRefresh && o->boundsRefreshPlace < g_boundsRefresh->size() &&
           (*g_boundsRefresh)[o->boundsRefreshPlace] == o;
}
}  // namespace

void OBJ_QueueBoundsRefresh(OBJ* o) {
    if (!g_boundsRefresh) {
        g_boundsRefresh = new (std::nothrow) std::vector<OBJ*>;
        if (!g_boundsRefresh) return;
        g_boundsRefresh->reserve(32);
    }
    if (InBoundsRefreshList(o)) return;
    o->boundsRefreshPlace = static_cast<uint32_t>(g_boundsRefresh->size());
    g_boundsRefresh->push_back(o);
}

void WOR_LeaveBoundsRefreshList(OBJ* o) {
    if (!InBoundsRefreshList(o)) return;
    // Emptied, not erased: a refresh walking the list keeps its places.
    (*g_boundsRefresh)[o->boundsRefreshPlace] = nullptr;
    while (!g_boundsRefresh->empty() && !g_boundsRefresh->back()) g_boundsRefresh->pop_back();
}

std::vector<OBJ*>* WOR_BoundsRefreshList() { return g_boundsRefresh; }

void WOR_FreeBoundsRefreshList() {
    delete g_boundsRefresh;
    g_boundsRefresh = nullptr;
}

void WOR_ReleaseObjects(const std::vector<OBJ*>& objects) {
    for (OBJ* o : objects) OBJ_Destroy(o, false, true);
    // An object destroyed late waits out a countdown of a few frames.
    for (int pass = 0; pass < 4; ++pass) WOR_RunDelayedDestruction();
    WOR_FreeEmptyShells(true);
    WOR_FreeBoundsRefreshList();
    WOR_FreeObjectLists(false);
}

// ---------------------------------------------------------------- one-time initialisation

void OBJ_InitOnce(OBJ* o) {
    if (o->status & OBJ_S_InitOnce) return;
    o->status |= OBJ_S_InitOnce;
    OBJ_CompactComponents(o);
    OBJ_UpdateComponentFlags(o);
    OBJ_ResolveInitFather(o);
    // Index walk over the live array: a component's load-finish may release
    // others, whose slots are then found null and taken out.
    size_t i = 0;
    while (i < o->components.size()) {
        MDF* c = o->components[i];
        if (!c) {
            o->components.erase(o->components.begin() + i);
            o->typeCacheCount = 0;
            continue;
        }
        c->OnLoaded();
        // The walk goes on after c wherever c now is; c gone, at its place.
        const auto at = std::find(o->components.begin(), o->components.end(), c);
        if (at != o->components.end()) i = static_cast<size_t>(at - o->components.begin()) + 1;
    }
}
