/*
 * Implements what engine components share: life tracking, listener records, the base reset, the
 * queue of deferred updates and bringing a visual in line with its owning object. Construction
 * enters a component's address in a locked set and destruction takes it out, which lets MDF_IsLive
 * judge a bare address without reading through it. Listener records form a linked list on the
 * component; removing one only marks it, and a later notification walk or a clearing of the whole
 * list frees it. The queue relies on the component's own pending field to refuse a second entry.
 */
#include "world/Mdf.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_set>

#include "core/bv/BoundingVolume.h"
#include "core/math/Transform.h"
#include "render/materials/Visual.h"
#include "render/scene/SkinModifier.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "world/MdfHooks.h"
#include "world/Object.h"
#include "world/ObjectTable.h"

namespace {

// Every component alive: a script reference word is a bare address, and a
// stale one must be told from a live one before it is used.
struct LiveComponents {
    std::mutex lock;
    std::unordered_set<const void*> set;
};
// Made at the first component's construction, so destroyed after every
// static component made before it; one destroyed later is not looked up.
bool g_liveGone = false;
struct LiveHolder {
    LiveComponents live;
    ~LiveHolder() { g_liveGone = true; }
};
// Answers none once the holder has been destroyed at program end, so components destroyed after it
// skip the set. The flag stands outside the holder because it is read after the holder's lifetime.
LiveComponents* Live() {
    static LiveHolder holder;
    return g_liveGone ? nullptr : &holder.live;
}

}  // namespace

MDF::MDF() {
    if (LiveComponents* l = Live()) {
        const std::lock_guard<std::mutex> hold(l->lock);
        l->set.insert(this);
    }
}

// Only the address is compared, so p may point at memory already freed. True means that some
// component now lives at that address, not that it is the one the pointer was first taken from.
bool MDF_IsLive(const void* p) {
    LiveComponents* l = p ? Live() : nullptr;
    if (!l) return false;
    const std::lock_guard<std::mutex> hold(l->lock);
    return l->set.count(p) != 0;
}

namespace {

void FreeChain(MDF_Listener* it) {
    while (it) {
        MDF_Listener* next = it->next;
        MDF_FreeListener(it);
        it = next;
    }
}

}  // namespace

// Frees the listener records directly, marked or not. Kernel references are released by
// MDF_Unregister, not here.
MDF::~MDF() {
    FreeChain(listeners);
    listeners = nullptr;
    if (LiveComponents* l = Live()) {
        const std::lock_guard<std::mutex> hold(l->lock);
        l->set.erase(this);
    }
}

void MDF::Unregister(bool deleteSelf) {
    MDF_Unregister(this);
    // With deleteSelf set the component no longer exists on return, so the caller must not touch
    // it again.
    if (deleteSelf) delete this;
}

void MDF::Reinit() { MDF_ReinitBase(this); }

MDF* MDF::NewInstance(void* newOwner, MDF* existing) {
    (void)existing;
    owner = newOwner;
    return nullptr;
}

void MDF::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    (void)newOwner;
    (void)key;
    if (destination) *destination = nullptr;
}

void MDF::OnWorldInit() {
    Z3D_Visual* v = GetVisual();
    if (v && v->holder) v->holder->OnWorldInit();
}

void* MDF_GetVisualGeometry(MDF* c, int32_t levelOfDetail) {
    Z3D_Visual* v = c->GetVisual();
    return v && v->holder ? v->holder->GetGeometry(levelOfDetail) : nullptr;
}

namespace {

// A table-bound geometry that a skin deforms: its box is its geometry's box
// moved by the skin's bind matrix of the bone its table binds it to. The
// geometry's own box is the start, so that refreshes do not pile up.
void RebuildSkinnedBounds(OBJ* o, Z3D_Visual* v) {
    auto* object = dynamic_cast<Z3D_GeometricObject*>(v);
    Z3D_VisualResource* r = object ? object->resource : nullptr;
    // A level-of-detail resource is replaced by its level 0, so the box comes from that level
    // whichever one is being shown.
    if (r && r->kind == Z3D_VisualResource::KindLod) r = r->GetLevel(0);
    auto* geometry = dynamic_cast<Z3D_geometric*>(r);
    auto* skin = geometry ? dynamic_cast<Z3D_SkinModifier*>(geometry->FindModifier(2, 0)) : nullptr;
    if (!skin || !skin->palette || !geometry->boundingVolume || !o->link) return;
    auto* table = dynamic_cast<TBL_Table*>(OBJ_GetActiveComponent(o->link->carrier, TBL_TypeKey));
    const uint32_t boneKey = TBL_GetBoneKeyOfObject(table, o);
    // Bone keys count from 1 and palette indices from 0: key 3 matches the entry whose index is 2.
    // Key 0 must stop here, since subtracting 1 would wrap round to the largest unsigned value.
    if (boneKey == TBL_NoBone || boneKey == 0) return;
    const Z3D_SkinBindPalette& palette = *skin->palette;
    for (uint32_t i = 0; i < palette.count; ++i) {
        if (palette.indices[i] != boneKey - 1) continue;
        mth::Box local, placed;
        geometry->boundingVolume->GetBox(local);
        OOBox* box = BV_NewOOBox(local.minimum, local.maximum);
        if (!box) return;
        // The box starts as the geometry's local box, is carried through the bind matrix, and then
        // takes the result as its new extent. The geometry's own volume is only read. When no
        // palette entry matches, the visual keeps the volume it had.
        box->ToWorldBox(palette.bind[i], placed);
        box->SetBox(placed);
        v->SetBoundingVolume(box);
        box->Release();
        return;
    }
}

}  // namespace

void MDF_SyncRenderInstance(MDF* c, uint32_t flags, Z3D_Visual* v) {
    if (!v) return;
    OBJ* o = c->OwnerObject();
    // Owner modes 1 to 3 are passed on; another value, or a component with no owning object, gives
    // 0.
    if (flags & MDF_SyncRenderMode)
        v->renderMode = (o && o->renderMode >= 1 && o->renderMode <= 3) ? o->renderMode : 0;
    if (flags & MDF_SyncRefresh) {
        v->Refresh();
        if (o && (o->status & OBJ_S_TableBound) && v->kind == Z3D_Visual::KindGeometry) RebuildSkinnedBounds(o, v);
    }
    if ((flags & MDF_SyncTransform) && o) {
        OBJ_UpdateTransform(o);
        mth::Matrix4 m;
        MTH_TransformGetMatrix(m, o->Current());
        if (v->kind == 1)
            v->SetMatrix(m);
        else
            v->SetInstanceTransform(m);
    }
    if (flags & MDF_SyncMaterials) v->ReapplyMaterials();
    if ((flags & MDF_SyncShaderData) && v->kind == Z3D_Visual::KindGeometry) {
        v->RebuildShaderData();
        flags |= MDF_SyncGeometry;
    }
    if (flags & MDF_SyncGeometry) v->RereadGeometry();
    if (flags & MDF_SyncFiling) {
        const bool visible = (c->flags & MDF_RenderActive) && !(c->flags & MDF_OutOfVisibility);
        // Geometry is filed by the visible bit, every other kind by the shadow bit. A non-geometry
        // visual whose owner has only OBJ_S_Visible set is therefore unfiled if it was registered.
        const uint32_t statusBit = v->kind == Z3D_Visual::KindGeometry ? OBJ_S_Visible : OBJ_S_CastsShadow;
        if (visible && o && (o->status & statusBit)) {
            Z3D_FileVisual(v, o->sectors, o->sectorCount);
        } else if (v->IsRegistered()) {
            Z3D_UnfileVisual(v);
            if (v->kind == Z3D_Visual::KindGeometry && v->holder) v->holder->OnUnfiled();
        }
        // Sent whether the visual was filed or not, so one that stops qualifying is told so too.
        Z3D_SetHiddenVisual(v, visible && o && (o->status & OBJ_S_HiddenVisible));
    }
}

// With type keys 4, 7, 4 and the third component asked for, the result is 2 and the rank 1. Null
// slots count towards the index but not the rank.
int32_t MDF_IndexInArray(MDF* const* components, size_t count, const MDF* component, int32_t* rankInType) {
    if (rankInType) *rankInType = 0;
    if (!component) return -1;
    int32_t rank = 0;
    for (size_t i = 0; i < count; ++i) {
        const MDF* c = components[i];
        if (c == component) {
            if (rankInType) *rankInType = rank;
            return static_cast<int32_t>(i);
        }
        if (c && c->typeKey == component->typeKey) ++rank;
    }
    return -1;
}

// Flags are taken over whole, active bits included, and no change operation is called.
// MDF_WorldLevel comes along as well, so newOwner must be the same kind of owner as the source's.
// Listeners, script handle and pending state stay the destination's own.
void MDF_CopyBase(const MDF* source, void* newOwner, MDF* destination) {
    destination->flags = source->flags;
    destination->id = source->id;
    destination->applyNear = source->applyNear;
    destination->applyFar = source->applyFar;
    destination->owner = newOwner;
}

MDF_Listener* MDF_AddListener(MDF* component, MDF_ListenerCallback callback, uint32_t eventKey,
                              uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t flags) {
    auto* record = new (std::nothrow) MDF_Listener;
    if (!record) return nullptr;
    record->callback = callback;
    record->eventKey = eventKey;
    record->payload[0] = p1;
    record->payload[1] = p2;
    record->payload[2] = p3;
    record->payload[3] = p4;
    record->flags = flags;
    // New records go to the front, so the latest is notified first, and a record added by a
    // callback is not reached by the walk already in progress.
    record->next = component->listeners;
    component->listeners = record;
    return record;
}

MDF_Listener* MDF_RemoveListener(MDF* component, MDF_Listener* record) {
    for (MDF_Listener* it = component->listeners; it; it = it->next) {
        if (it == record) {
            // The record stays linked and allocated, because a walk may be standing on it or hold
            // it as its next one. The search compares addresses, so a record no longer in the list
            // simply gives none.
            it->flags |= MDF_ListenerRemoved;
            return it;
        }
    }
    return nullptr;
}

void MDF_NotifyListenerList(MDF* component, uint32_t eventKey, uint32_t argument) {
    if (!component->listeners) return;
    // Only the outermost walk unlinks and frees: a walk further out still
    // holds its next and last kept records.
    const bool outermost = component->notifying == 0;
    // The count stops at its maximum instead of wrapping to 0, which would make a nested walk take
    // itself for the outermost and free records still in use.
    if (component->notifying < UINT8_MAX) ++component->notifying;
    MDF_Listener* lastKept = nullptr;
    MDF_Listener* it = component->listeners;
    while (it) {
        MDF_Listener* next = it->next;
        if (!outermost && (it->flags & MDF_ListenerRemoved)) {
            it = next;
            continue;
        }
        if (it->flags & MDF_ListenerRemoved) {
            if (lastKept)
                lastKept->next = next;
            else
                component->listeners = next;
            MDF_FreeListener(it);
        } else {
            // Set before the callback runs: a callback may put a record at the front, and a later
            // unlink must then go through lastKept rather than overwrite the list head. A record
            // removed by its own callback is already passed here and waits for a later walk.
            lastKept = it;
            if (it->eventKey == eventKey && it->callback) it->callback(it, argument);
        }
        it = next;
    }
    // Nested walks leave the count raised; the outermost one clears it for them all.
    if (outermost) component->notifying = 0;
}

void MDF_FreeListener(MDF_Listener* record) {
    if (!record) return;
    for (int i = 0; i < 4; ++i) {
        // Flags 0x5 free payloads 0 and 2. The memory is released raw, so an owned payload must
        // come from the matching operator new and gets no destructor call.
        if (record->flags & (1u << i)) ::operator delete(record->ownedPayload[i]);
    }
    delete record;
}

void MDF_FreeAllListeners(MDF* component) {
    if (component->notifying) {
        // Called from a listener: the walk in progress still holds records.
        // They are only marked; the walks unlink and free them.
        for (MDF_Listener* it = component->listeners; it; it = it->next) it->flags |= MDF_ListenerRemoved;
        return;
    }
    FreeChain(component->listeners);
    component->listeners = nullptr;
}

void MDF_ReinitBase(MDF* c) {
    const uint32_t old = c->flags;
    // The active bits are rebuilt from the requested ones. Old flags with apply requested but not
    // active, 0x1, become 0x3, and the apply change is reported below if the owner's state allows
    // it.
    uint32_t f = old & ~(MDF_ApplyActive | MDF_RenderActive);
    if (old & MDF_ApplyRequested) f |= MDF_ApplyActive;
    if (old & MDF_RenderRequested) f |= MDF_RenderActive;
    if (c->GetRequirements() & MDF_NeedRenderList)
        f |= MDF_RenderListMirror;
    else
        f &= ~MDF_RenderListMirror;
    f &= ~MDF_BeyondFarDistance;
    // Flags are stored and listeners dropped before the change operations below, so those see the
    // finished state. GetRequirements above still ran with the old flags.
    c->flags = f;
    c->applyNear = 0;
    c->applyFar = 0;
    MDF_FreeAllListeners(c);

    const bool world = (f & MDF_WorldLevel) != 0;
    // A change is reported only for a world-level component or one whose owner is itself on;
    // otherwise the flags change silently.
    const bool applyLive = world || (c->owner && MDF_OwnerApplyOn(c));
    const bool renderLive = world || (c->owner && MDF_OwnerRenderOn(c));
    const bool applyWas = (old & MDF_ApplyActive) != 0, applyIs = (f & MDF_ApplyActive) != 0;
    const bool renderWas = (old & MDF_RenderActive) != 0, renderIs = (f & MDF_RenderActive) != 0;
    if (applyLive && applyIs != applyWas) c->OnApplyChanged(applyIs ? 1 : 0, 0);
    if (renderLive && renderIs != renderWas) c->OnRenderChanged(renderIs ? 1 : 0);
}

void MDF_Unregister(MDF* c) {
    MDF_ReleaseKernelReferences(c);
    MDF_FreeAllListeners(c);
}

void MDF_PendingList::Add(MDF* c) {
    if (c->pending) return;
    // The mutex is recursive because RunAll holds it during each DeferredUpdate, which may call
    // Add or Remove on the same thread.
    std::lock_guard lock(m_mutex);
    m_items.push_back(c);
    c->pending = 1;
}

void MDF_PendingList::Remove(MDF* c) {
    if (!c->pending) return;
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_items.begin(), m_items.end(), c);
    if (it != m_items.end()) {
        // During RunAll the slot is only emptied: erasing would shift the
        // components behind it past the walk.
        if (m_running)
            *it = nullptr;
        else
            m_items.erase(it);
    }
    c->pending = 0;
}

void MDF_PendingList::RunAll() {
    std::lock_guard lock(m_mutex);
    m_running = true;
    // Index walk: a DeferredUpdate may add further components.
    for (size_t i = 0; i < m_items.size(); ++i) {
        MDF* c = m_items[i];
        if (!c) continue;
        // Pending is still 1 during this call, so a component adding itself again from here is
        // ignored. Others added here land at the end and run in this same pass.
        c->DeferredUpdate();
        c->pending = 0;
    }
    m_running = false;
    m_items.clear();
}

void MDF_PendingList::Clear() {
    std::lock_guard lock(m_mutex);
    m_items.clear();
}

size_t MDF_PendingList::Count() const {
    std::lock_guard lock(m_mutex);
    // Slots emptied during RunAll are left out, but components that have already run still count
    // until the list is cleared.
    return static_cast<size_t>(std::count_if(m_items.begin(), m_items.end(), [](const MDF* c) { return c != nullptr; }));
}
