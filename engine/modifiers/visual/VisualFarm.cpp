/*
 * Shows many placed instances of a few template visuals, either as one drawn object per live
 * instance or as slots of one batch per visual. Edits go to the instance records first. In copy
 * mode adding and deleting then only raise flags, which PostUpdate turns into a rebuild; in
 * mesh-list mode they patch the slots at once. Slots are written only after a wait for the render
 * thread. Loading and cloning fill records and templates alone, and a later rebuild derives the
 * copies or slots from them.
 */
#include "modifiers/visual/VisualFarm.h"

#include <algorithm>
#include <new>
#include <utility>

#include "bigfile/LoaRead.h"
#include "core/bv/BoundingVolume.h"
#include "modifiers/ReadModifier.h"
#include "render/device/RenderLog.h"
#include "render/device/Renderer.h"
#include "render/device/VertexFormat.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/MaterialListLoad.h"
#include "render/visuals/MeshListVisual.h"
#include "render/visuals/VisualLoad.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"
#include "modifiers/visual/VisualModifier.h"

namespace {

// The render thread reads the drawn objects and the slots while it draws
// a frame: they change once that frame is done.
void WaitForRenderer() { Z3D_WaitFrameEnd(); }

// The word after each slot's matrix (read as the instance's colour).
constexpr int32_t kSlotWord = int32_t(0xFF7F7F7Fu);

// A slot beyond the list's array is ignored. The dirty bit reports changed instance data, but the
// number of slots drawn is the caller's to set through instanceCount.
void WriteSlot(Z3D_MeshList& list, uint32_t slot, const mth::Transform& t) {
    if (slot >= list.instances.size()) return;
    list.instances[slot].SetFrom(t);
    list.instances[slot].index = kSlotWord;
    list.dirty |= Z3D_MeshList::InstanceData;
}

// The last slot's instance into a freed slot. The slot already holds that
// instance's transform (every change reaches it through InstanceMoved), so
// it moves as it is rather than being made again from the transform, which
// would be a cache miss for each deletion.
void MoveSlot(Z3D_MeshList& list, uint32_t from, uint32_t to) {
    if (from >= list.instances.size() || to >= list.instances.size()) return;
    list.instances[to] = list.instances[from];
    list.dirty |= Z3D_MeshList::InstanceData;
}

// The order matters: the object is unfiled first so that no later frame finds it, then the frame
// in progress is waited for, and only then are its geometry and material list let go and the
// object deleted. Callers null their own pointer, mostly through std::exchange.
void ReleaseObject(Z3D_GeometricObject* o) {
    if (!o) return;
    if (o->IsRegistered()) Z3D_UnfileVisual(o);
    WaitForRenderer();
    o->ReleaseGeometry();
    o->SetMaterialList(nullptr);
    delete o;
}

}  // namespace

VIF_Visual::VIF_Visual() = default;

// The raw pointers and counts are exchanged for null and zero, because the source's destructor
// still runs and would otherwise release a batch that now belongs here.
VIF_Visual::VIF_Visual(VIF_Visual&& o) noexcept
    : templ(std::move(o.templ)),
      extra(o.extra),
      instances(std::move(o.instances)),
      matrices(std::move(o.matrices)),
      copies(std::move(o.copies)),
      used(std::exchange(o.used, 0)),
      capacity(std::exchange(o.capacity, 0)),
      firstFree(std::exchange(o.firstFree, 0)),
      meshList(std::exchange(o.meshList, nullptr)),
      batch(std::exchange(o.batch, nullptr)) {}

// What this entry owns is released before it is overwritten, as the copies and the batch are raw
// pointers that nothing else would free. The self test comes first since Release would destroy the
// very data being moved.
VIF_Visual& VIF_Visual::operator=(VIF_Visual&& o) noexcept {
    if (this == &o) return *this;
    Release();
    templ = std::move(o.templ);
    extra = o.extra;
    instances = std::move(o.instances);
    matrices = std::move(o.matrices);
    copies = std::move(o.copies);
    used = std::exchange(o.used, 0);
    capacity = std::exchange(o.capacity, 0);
    firstFree = std::exchange(o.firstFree, 0);
    meshList = std::exchange(o.meshList, nullptr);
    batch = std::exchange(o.batch, nullptr);
    return *this;
}

VIF_Visual::~VIF_Visual() { Release(); }

// The three arrays must stay equally long, as one index addresses all of them. Shrinking only
// forgets the copy pointers at the end, so those copies have to be destroyed beforehand, as
// ResetInstances does.
void VIF_Visual::ResizeRecords(size_t n) {
    instances.resize(n);
    matrices.resize(n, mth::Transform{});
    copies.resize(n, nullptr);
}

// A capacity of 0 is how RebuildMeshList and AppendToMeshList recognise that a list has yet to be
// built, so it is reset together with the pointers.
void VIF_Visual::ReleaseBatch() {
    // The list is the batch object's geometry and goes with it.
    ReleaseObject(std::exchange(batch, nullptr));
    meshList = nullptr;
    used = capacity = 0;
}

void VIF_Visual::Release() {
    for (Z3D_GeometricObject*& copy : copies) ReleaseObject(std::exchange(copy, nullptr));
    ReleaseBatch();
    // The unique_ptr gives up the template here, so that it is unfiled and its geometry released
    // like any other drawn object instead of being plainly deleted.
    ReleaseObject(templ.release());
}

MDF* VIF_CreatePrototype() { return new (std::nothrow) VIF_Farm; }

void VIF_InstallEngineType() {
    // A factory set before the kernel's set-up (a test's own type) is kept.
    if (!ViD_GetEngineTypeFactory(VIF_TypeKey)) ViD_SetEngineTypeFactory(VIF_TypeKey, &VIF_CreatePrototype);
}

namespace {

void DestroyCopy(Z3D_GeometricObject*& copy) { ReleaseObject(std::exchange(copy, nullptr)); }

}  // namespace

// Only the copies are destroyed by hand; batches and templates follow when the visuals vector
// destroys its entries.
VIF_Farm::~VIF_Farm() { DestroyCopies(); }

void VIF_Farm::DestroyCopies() {
    for (VIF_Visual& v : visuals)
        for (Z3D_GeometricObject*& copy : v.copies) DestroyCopy(copy);
}

// The stored transform is relative to the owner, so it is combined with the owner's current one,
// which is brought up to date first. A null copy, as a free record has after a rebuild, is passed
// over.
void VIF_Farm::PlaceCopy(Z3D_GeometricObject* copy, const mth::Transform& t) {
    OBJ* o = OwnerObject();
    if (!copy || !o || !o->transforms) return;
    OBJ_UpdateTransform(o);
    mth::Transform placed;
    OBJ_TransformMultiply(placed, t, o->Current());
    copy->SetTransform(placed);
}

bool VIF_Farm::Filed() {
    const OBJ* o = OwnerObject();
    return o && (o->status & OBJ_S_Visible) && (flags & MDF_RenderActive);
}

// The batch takes the owner's transform alone: the slots hold the instances' own transforms,
// relative to the owner. When the owner moves, only this one object has to follow and no slot is
// rewritten.
void VIF_Farm::PlaceBatch(VIF_Visual& v) {
    OBJ* o = OwnerObject();
    if (!v.batch || !o || !o->transforms) return;
    OBJ_UpdateTransform(o);
    v.batch->SetTransform(o->Current());
}

// The capacity is recorded before the list is made. If no list can be had, the slot bookkeeping in
// the records still goes on, which is why users of meshList test it for null.
void VIF_Farm::BuildMeshList(VIF_Visual& v, uint32_t capacity) {
    if (v.meshList) return;
    WaitForRenderer();
    v.capacity = capacity;
    v.used = 0;
    auto* list = static_cast<Z3D_MeshList*>(Z3D_NewVisualResource<Z3D_MeshList>());
    if (!list) return;
    list->Allocate(capacity, 0);
    auto* b = new Z3D_GeometricObject;
    if (v.templ) b->CopyFrom(*v.templ);
    Z3D_VisualResource* g = v.templ ? v.templ->resource : nullptr;
    Z3D_VisualResource* level = g ? g->GetLevel(0) : nullptr;
    // Level 0 of the geometry is the source when there is one, else the geometry itself. With no
    // geometry loaded yet the source is null, and RebuildMeshList supplies it later.
    list->SetSource(level ? level : g);
    b->SetGeometry(list);
    // Every instance is drawn wherever it stands: the batch is never culled.
    if (Infinite* everywhere = BV_NewInfinite()) {
        b->SetBoundingVolume(everywhere);
        everywhere->Release();
    }
    b->UpdateFlags();
    v.meshList = list;
    v.batch = b;
    PlaceBatch(v);
    if (OBJ* o = OwnerObject(); o && Filed()) Z3D_FileVisual(b, o->sectors, o->sectorCount);
}

// Gives the live records consecutive slots in record order. With records live, free, live the
// slots become 0, -1, 1, the slot owners 0, 2, -1, and used is 2.
void VIF_Farm::RebuildMeshList(VIF_Visual& v) {
    WaitForRenderer();
    // Without records the list and its capacity are kept for later additions; only the number of
    // slots drawn drops to zero.
    if (v.instances.empty()) {
        v.used = 0;
        if (v.meshList) {
            v.meshList->instanceCount = 0;
            v.meshList->dirty |= Z3D_MeshList::InstanceData;
        }
        return;
    }
    // Free records count as well, so the capacity suffices even if each of them is taken into use
    // again.
    const auto count = uint32_t(v.instances.size());
    if (v.capacity == 0) {
        BuildMeshList(v, count);
    } else if (v.capacity < count) {
        v.capacity = count;
        if (v.meshList) v.meshList->Reserve(count);
        if (v.batch) v.batch->InvalidatePackets();
    }
    // A geometry loaded after the list was made becomes its source now.
    if (v.meshList && v.templ && v.templ->resource && !v.meshList->source) {
        Z3D_VisualResource* level = v.templ->resource->GetLevel(0);
        v.meshList->SetSource(level ? level : v.templ->resource);
    }
    // slotOwner is indexed by slot while slot is indexed by record, though both sit in the same
    // array. All owners are cleared before the loop, since clearing them inside it could wipe an
    // owner just written for a lower slot.
    for (VIF_Instance& in : v.instances) in.slotOwner = -1;
    uint32_t s = 0;
    for (size_t i = 0; i < v.instances.size(); ++i) {
        VIF_Instance& in = v.instances[i];
        // Copies left from copy mode go here, because the batch now draws these instances.
        DestroyCopy(v.copies[i]);
        if (in.state & VIF_Instance::Free) {
            in.slot = -1;
            continue;
        }
        in.slot = int32_t(s);
        // The slot number never exceeds the record index, so it is a valid index into the records
        // too.
        v.instances[s].slotOwner = int32_t(i);
        if (v.meshList) WriteSlot(*v.meshList, s, v.matrices[i]);
        ++s;
    }
    v.used = std::min(s, v.capacity);
    if (!v.meshList) return;
    v.meshList->instanceCount = v.used;
    v.meshList->dirty |= Z3D_MeshList::InstanceData;
    if (v.batch) v.meshList->UpdateBounds(*v.batch);
}

// Places one record behind the used slots without touching the others. The record must already
// exist, be live and have its transform stored.
void VIF_Farm::AppendToMeshList(VIF_Visual& v, int32_t position) {
    WaitForRenderer();
    if (v.capacity == 0) {
        BuildMeshList(v, GrowStep);
    } else if (v.capacity < v.instances.size()) {
        // A step beyond what is needed, so that appending seldom grows it.
        v.capacity = uint32_t(v.instances.size()) + GrowStep;
        // With a capacity of 100 and 101 records the new capacity is 201, so the next 100 new
        // records need no further Reserve.
        if (v.meshList) v.meshList->Reserve(v.capacity);
    }
    // The live slots fill 0 to used - 1, so the first index after them is the new slot and the run
    // stays without gaps.
    const uint32_t s = v.used;
    VIF_Instance& in = v.instances[size_t(position)];
    in.slot = int32_t(s);
    v.instances[s].slotOwner = position;
    v.used = std::min(s + 1, v.capacity);
    if (!v.meshList) return;
    WriteSlot(*v.meshList, s, v.matrices[size_t(position)]);
    v.meshList->instanceCount = v.used;
}

// Brings copies or slots into line with the records. In copy mode it makes only what is missing,
// so repeated calls are cheap there; a copy that already exists is not placed again, which is left
// to SyncDrawn.
void VIF_Farm::Rebuild() {
    flags &= ~FlagRebuild;
    if (MeshListMode()) {
        for (VIF_Visual& v : visuals) RebuildMeshList(v);
        return;
    }
    OBJ* o = OwnerObject();
    const bool filed = Filed();
    for (VIF_Visual& v : visuals) {
        // A batch left from mesh-list mode would draw the instances a second time beside their
        // copies.
        v.ReleaseBatch();
        for (size_t i = 0; i < v.instances.size(); ++i) {
            if (v.instances[i].state & VIF_Instance::Free) {
                DestroyCopy(v.copies[i]);
                continue;
            }
            // An instance whose geometry has not arrived stays without a copy and gets one in the
            // first rebuild after the load.
            if (v.copies[i] || !v.templ || !v.templ->resource) continue;
            auto* c = new Z3D_GeometricObject;
            c->CopyFrom(*v.templ);
            // Each copy takes a geometry reference of its own, matched by the ReleaseGeometry call
            // in ReleaseObject.
            wor::AddRef(c->resource);
            if (!c->boundingVolume) c->SetBoundingVolume(c->resource->boundingVolume);
            v.copies[i] = c;
            PlaceCopy(c, v.matrices[i]);
            // An owner is part of what Filed tests, so o is not null here.
            if (filed) Z3D_FileVisual(c, o->sectors, o->sectorCount);
        }
    }
}

// The caller changes the stored transform first; this carries it to what is drawn. In mesh-list
// mode a record without a slot is left alone, and its transform is picked up when it gets one.
void VIF_Farm::InstanceMoved(uint32_t visual, uint32_t instance) {
    VIF_Instance* in = GetInstance(visual, instance);
    if (!in) return;
    const mth::Transform& t = visuals[visual].matrices[instance];
    if (!MeshListMode()) {
        PlaceCopy(visuals[visual].copies[instance], t);
        return;
    }
    // Written once the frame is drawn rather than queued: a queued write
    // would land after this frame's swaps and rebuilds and could fill a
    // slot that another instance holds by then.
    Z3D_MeshList* list = visuals[visual].meshList;
    if (!list || in->slot < 0 || uint32_t(in->slot) >= list->instances.size()) return;
    WaitForRenderer();
    WriteSlot(*list, uint32_t(in->slot), t);
}

// An addition in copy mode raises both flags: the rebuild makes the missing copy, and Refresh(2)
// then places the copies under the owner.
void VIF_Farm::PostUpdate() {
    if (flags & FlagRebuild) Rebuild();
    if (flags & FlagMoveCopies) {
        Refresh(2);
        flags &= ~FlagMoveCopies;
    }
}

// The rebuild comes first so that newly made copies or batches are placed and filed as well.
void VIF_Farm::Refresh(int32_t f) {
    Rebuild();
    SyncDrawn(f);
}

// Bit 1 asks for the filing and bit 2 for the placement; -1 has both set.
void VIF_Farm::SyncDrawn(int32_t f) {
    if (MeshListMode()) {
        // Only the owner's transform and filing reach the batch objects:
        // their geometry and volume were set when they were made.
        if (f & 1) flags &= ~MDF_OutOfVisibility;
        const uint32_t sync = uint32_t(f) & (MDF_SyncFiling | MDF_SyncTransform);
        for (VIF_Visual& v : visuals)
            if (v.batch && sync) MDF_SyncRenderInstance(this, sync, v.batch);
        return;
    }
    OBJ* o = OwnerObject();
    if (f & 2)
        for (VIF_Visual& v : visuals)
            for (size_t i = 0; i < v.copies.size(); ++i) PlaceCopy(v.copies[i], v.matrices[i]);
    if (!(f & 1)) return;
    const bool filed = o && (o->status & OBJ_S_Visible) && (flags & MDF_RenderActive);
    for (VIF_Visual& v : visuals)
        for (Z3D_GeometricObject* copy : v.copies) {
            if (!copy) continue;
            // Copies follow the owner's visibility: a shown owner has them filed under its present
            // sectors, a hidden one has them taken out if they were filed.
            if (filed)
                Z3D_FileVisual(copy, o->sectors, o->sectorCount);
            else if (copy->IsRegistered())
                Z3D_UnfileVisual(copy);
        }
}

void VIF_Farm::ResolveRenderFormat() {
    Rebuild();
    HandOutRenderFormat();
}

// Templates are settled first and then passed on by pointer, so this must run after a rebuild for
// new copies and batches to be reached.
void VIF_Farm::HandOutRenderFormat() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_VertexFormatCache* formats = r ? r->VertexFormats() : nullptr;
    // The render thread looks formats up too, and a lookup may add one.
    WaitForRenderer();
    for (VIF_Visual& v : visuals) {
        Z3D_GeometricObject* t = v.templ.get();
        if (!t) continue;
        if (!t->resource) {
            t->vertexDeclaration = nullptr;
        } else {
            // Only this function gives a template its format object.
            const auto* held = static_cast<const Z3D_VertexFormat*>(t->vertexDeclaration);
            const uint32_t id = t->resource->vertexFormat;
            // A format whose word still matches the geometry is kept without a lookup. Where a new
            // one is needed and there is no cache, the pointer becomes null.
            if (!held || held->flags != id) t->vertexDeclaration = formats ? formats->Find(id) : nullptr;
        }
        if (v.batch) v.batch->vertexDeclaration = t->vertexDeclaration;
        for (Z3D_GeometricObject* copy : v.copies)
            if (copy) copy->vertexDeclaration = t->vertexDeclaration;
    }
}

void VIF_Farm::RefreshGeometryFlags() {
    Rebuild();
    HandOutGeometryFlags();
}

// Copies take the template's flags except for one bit. Batches are left out, since BuildMeshList
// works out their flags from their own geometry, the list.
void VIF_Farm::HandOutGeometryFlags() {
    constexpr uint32_t own = Z3D_Visual::OwnMaterials;
    for (VIF_Visual& v : visuals) {
        if (!v.templ) continue;
        v.templ->UpdateFlags();
        // A copy's own-materials bit is its own (it holds no instances of them).
        for (Z3D_GeometricObject* copy : v.copies)
            if (copy) copy->flags = (copy->flags & own) | (v.templ->flags & ~own);
    }
}

void VIF_Farm::OnWorldInit() {
    MDF::OnWorldInit();
    for (VIF_Visual& v : visuals)
        if (v.templ) VIS_PrepareObject(*v.templ);
    // One rebuild for the format, the flags and the filing: each of them
    // rebuilding again would find nothing left to do but wait for the
    // renderer and, in mesh-list mode, write every slot once more.
    Rebuild();
    HandOutRenderFormat();
    HandOutGeometryFlags();
    // With all bits set, both the owner's transform and the filing reach the objects just made.
    SyncDrawn(-1);
}

// Nothing is torn down while wor::Release returns false. Without deleteSelf the object itself
// remains, emptied of its visuals.
void VIF_Farm::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    DestroyCopies();
    visuals.clear();
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

MDF* VIF_Farm::NewInstance(void* newOwner, MDF* existing) { return MDF_NewInstanceOf<VIF_Farm>(newOwner, existing); }

// Returns null when no instance can be made. Each new entry gets a template, an empty one if the
// source has none, and firstFree stays 0, which is a valid lower bound for any set of records.
MDF* VIF_Farm::Clone(void* newOwner, uint32_t, MDF* existing) {
    auto* c = static_cast<VIF_Farm*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    c->visuals.resize(visuals.size());
    for (size_t i = 0; i < visuals.size(); ++i) {
        const VIF_Visual& from = visuals[i];
        VIF_Visual& to = c->visuals[i];
        to.templ = std::make_unique<Z3D_GeometricObject>();
        if (from.templ) {
            to.templ->CopyFrom(*from.templ);
            if (to.templ->resource) {
                wor::AddRef(to.templ->resource);
                to.templ->SetBoundingVolume(to.templ->resource->boundingVolume);
            }
        }
        to.extra = from.extra;
        to.instances.resize(from.instances.size());
        for (size_t k = 0; k < from.instances.size(); ++k) {
            // Only the state is carried over: slot numbers refer to the source's mesh list, and
            // the 0 here is a filler until the rebuild assigns real ones.
            to.instances[k].state = from.instances[k].state;
            to.instances[k].slot = to.instances[k].slotOwner = 0;
        }
        to.matrices = from.matrices;
        // The copies belong to the source farm; sharing the pointers would delete each object
        // twice.
        to.copies.assign(from.copies.size(), nullptr);
    }
    c->ResolveRenderFormat();
    // Set after ResolveRenderFormat because the rebuild inside it clears the flag; the next
    // PostUpdate thus rebuilds the clone once more.
    c->flags |= FlagRebuild;
    return c;
}

void VIF_Farm::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, VIF_Read, "VIF_Read");
}

// Null for a bad index. The pointer holds only until the records are resized, for instance by
// AddInstance appending one.
VIF_Instance* VIF_Farm::GetInstance(uint32_t visual, uint32_t instance) {
    if (visual >= visuals.size() || instance >= visuals[visual].instances.size()) return nullptr;
    return &visuals[visual].instances[instance];
}

mth::Transform* VIF_Farm::GetMatrix(uint32_t visual, uint32_t instance) {
    if (!GetInstance(visual, instance)) return nullptr;
    return &visuals[visual].matrices[instance];
}

// Reuses free records before growing the arrays, so the indexes of other instances never change. A
// given position must name an existing free record; a live one is refused with -1.
int32_t VIF_Farm::AddInstance(uint32_t visual, int32_t position, const mth::Transform& t, bool addedAtRunTime) {
    if (visual >= visuals.size()) return -1;
    VIF_Visual& v = visuals[visual];
    if (position == -1) {
        const auto from = v.instances.begin() + std::min<size_t>(v.firstFree, v.instances.size());
        const auto free =
            std::find_if(from, v.instances.end(), [](const VIF_Instance& i) { return i.state & VIF_Instance::Free; });
        // With records 0 to 4, only 3 free and firstFree 1, the search stops at 3 and firstFree
        // becomes 4. With none free the position is 5 and one record is appended; the index is
        // taken before that, as growing invalidates the iterators.
        position = int32_t(free - v.instances.begin());
        v.firstFree = uint32_t(position) + 1;
        if (free == v.instances.end()) v.ResizeRecords(v.instances.size() + 1);
    } else if (position < 0 || size_t(position) >= v.instances.size() ||
               !(v.instances[size_t(position)].state & VIF_Instance::Free)) {
        return -1;
    }
    // A position given by the caller leaves firstFree as it was: it may now name a live record,
    // but there is still no free one below it.
    v.matrices[size_t(position)] = t;
    // The assignment also clears the Free bit. The Added mark is what lets ResetInstances tell
    // run-time instances from the farm's own.
    v.instances[size_t(position)].state = addedAtRunTime ? VIF_Instance::Added : 0;
    if (!MeshListMode()) {
        flags |= FlagRebuild | FlagMoveCopies;
        return position;
    }
    AppendToMeshList(v, position);
    return position;
}

void VIF_Farm::DeleteInstance(uint32_t visual, uint32_t instance) {
    VIF_Instance* in = GetInstance(visual, instance);
    // A free record holds no slot: the swap would have nothing to move.
    if (!in || (in->state & VIF_Instance::Free)) return;
    in->state |= VIF_Instance::Free;
    VIF_Visual& v = visuals[visual];
    // Keeps the promise that no free record lies below firstFree, so the next addition can find
    // this one.
    v.firstFree = std::min(v.firstFree, instance);
    if (!MeshListMode()) {
        flags |= FlagRebuild;
        return;
    }
    // The instance of the last slot fills the freed one: no slot shifts.
    const int32_t a = in->slot;
    in->slot = -1;
    // A record that has not been given a used slot is only marked free; there is nothing to swap.
    if (a < 0 || uint32_t(a) >= v.used) return;
    WaitForRenderer();
    const uint32_t b = v.used - 1;
    const int32_t c = v.instances[b].slotOwner;
    // With four used slots and slot 1 freed, the instance of slot 3 takes slot 1, owner entry 1
    // names it and used becomes 3. If the deleted instance held the last slot itself, nothing
    // moves and the run merely gets shorter.
    if (c != int32_t(instance) && c >= 0 && size_t(c) < v.instances.size()) {
        v.instances[size_t(c)].slot = a;
        v.instances[size_t(a)].slotOwner = c;
        if (v.meshList) MoveSlot(*v.meshList, b, uint32_t(a));
    }
    v.instances[b].slotOwner = -1;
    v.used = std::min(b, v.capacity);
    if (v.meshList) {
        v.meshList->instanceCount = v.used;
        v.meshList->dirty |= Z3D_MeshList::InstanceData;
    }
}

// The records remain as free ones, ready for reuse. Mesh-list mode rebuilds at once, since
// additions there append directly to the slots; copy mode leaves the copies until the next
// rebuild.
void VIF_Farm::ClearVisual(int32_t visual) {
    if (visual == -1) {
        for (uint32_t i = 0; i < visuals.size(); ++i) ClearVisual(int32_t(i));
        return;
    }
    if (visual < 0 || size_t(visual) >= visuals.size()) return;
    VIF_Visual& v = visuals[size_t(visual)];
    for (VIF_Instance& in : v.instances) in.state |= VIF_Instance::Free;
    v.firstFree = 0;
    flags |= FlagRebuild;
    if (MeshListMode()) Rebuild();
}

// Frees only records marked as added at run time. Others keep their state, so one that was deleted
// before stays deleted.
void VIF_Farm::ResetInstances() {
    for (VIF_Visual& v : visuals) {
        v.firstFree = 0;
        for (VIF_Instance& in : v.instances)
            if (in.state & VIF_Instance::Added) {
                in.state |= VIF_Instance::Free;
                in.slot = -1;
            }
        if (MeshListMode()) {
            RebuildMeshList(v);
            continue;
        }
        for (size_t i = 0; i < v.instances.size(); ++i)
            if (v.instances[i].state & VIF_Instance::Free) DestroyCopy(v.copies[i]);
        // Copy mode keeps the records up to the last live one.
        size_t keep = v.instances.size();
        while (keep > 0 && (v.instances[keep - 1].state & VIF_Instance::Free)) --keep;
        // States live, free, live, free, free keep 3 records: the free one in the middle stays so
        // that live instances hold their indexes. The copies of the dropped records were destroyed
        // just above.
        v.ResizeRecords(keep);
    }
}

void VIF_Farm::Reinit() {
    ResetInstances();
    Rebuild();
    MDF_ReinitBase(this);
}

// An unchanged count does nothing at all, not even the reset.
void VIF_Farm::ResizeVisuals(uint32_t n) {
    if (n == visuals.size()) return;
    const size_t before = visuals.size();
    // Entries that go take their copies with them.
    for (size_t i = n; i < before; ++i)
        for (Z3D_GeometricObject*& copy : visuals[i].copies) DestroyCopy(copy);
    visuals.resize(n);
    for (size_t i = before; i < n; ++i) visuals[i].templ = std::make_unique<Z3D_GeometricObject>();
    // The reset covers the existing entries too, so a change of the count drops run-time instances
    // from the whole farm.
    Reinit();
}

// Of four entries, removing 1 puts entry 3 in its place, so an index kept for the last entry is no
// longer valid. The test for the last entry avoids moving it onto itself.
int32_t VIF_Farm::RemoveVisual(uint32_t visual) {
    if (visual >= visuals.size()) return 0;
    for (Z3D_GeometricObject*& copy : visuals[visual].copies) DestroyCopy(copy);
    visuals[visual].ReleaseBatch();
    if (visual + 1 != visuals.size()) visuals[visual] = std::move(visuals.back());
    visuals.pop_back();
    return 1;
}

// Compares the pointers of geometry and material list, not their contents, and returns the first
// match.
int32_t VIF_Farm::SearchVisual(const Z3D_GeometricObject& o) const {
    for (size_t i = 0; i < visuals.size(); ++i) {
        const Z3D_GeometricObject* t = visuals[i].templ.get();
        if (t && t->resource == o.resource && t->materialOverride == o.materialOverride) return int32_t(i);
    }
    return -1;
}

// The new entry starts without instances. Growing goes through ResizeVisuals and therefore resets
// the others; the geometry reference is taken for the template before the pointer is handed over.
int32_t VIF_Farm::AddVisual(const Z3D_GeometricObject& o) {
    ResizeVisuals(uint32_t(visuals.size() + 1));
    Z3D_GeometricObject* t = visuals.back().templ.get();
    if (!t) return -1;
    if (o.resource) wor::AddRef(o.resource);
    Z3D_QueueSetGeometry(t, o.resource);
    Z3D_QueueSetMaterialList(t, o.materialOverride);
    ResolveRenderFormat();
    return int32_t(visuals.size() - 1);
}

bool VIF_Farm::SlotsConsistent(uint32_t visual) const {
    if (visual >= visuals.size()) return false;
    const VIF_Visual& v = visuals[visual];
    uint32_t live = 0;
    for (size_t i = 0; i < v.instances.size(); ++i) {
        const VIF_Instance& in = v.instances[i];
        if (in.state & VIF_Instance::Free) {
            if (in.slot != -1) return false;
            continue;
        }
        ++live;
        if (in.slot < 0 || uint32_t(in.slot) >= v.used || size_t(in.slot) >= v.instances.size()) return false;
        if (v.instances[size_t(in.slot)].slotOwner != int32_t(i)) return false;
    }
    // Each slot names a single owner, so no two live instances passed the loop with the same slot;
    // an equal count then proves that the used range has no gaps.
    return live == v.used;
}

// ---------------------------------------------------------------- loading

namespace {

// Remembers which loads a record asks for until the whole payload has been read.
struct Pending {
    Z3D_GeometricObject* object;
    uint32_t geometryKey, listKey;
};

bool ReadVisualRecord(VIF_Visual& v, StreamReader& r, uint32_t version, Pending& pending) {
    v.templ = std::make_unique<Z3D_GeometricObject>();
    Z3D_GeometricObject& o = *v.templ;
    uint32_t visualFlags = 0, second = 0, reserved = 0;
    uint8_t order = 0, settingA = 0;
    float scale1 = 1.0f, scale2 = 1.0f;
    if (!r.ReadU32(visualFlags) || !r.ReadU32(pending.geometryKey) || !r.ReadU32(pending.listKey) ||
        !r.ReadU8(order) || !r.ReadU8(settingA) || !r.ReadF32(scale1) || !r.ReadF32(scale2))
        return false;
    // Older data has extra bytes at this point: a version 3 record takes 30 + 20 = 50 bytes, a
    // version 2 record 30 + 8 + 20 = 58.
    if (version < 3 && !r.Skip(8)) return false;
    if (version < 4 && !r.Skip(20)) return false;
    if (!r.ReadU32(second) || !r.ReadU32(reserved)) return false;
    // Clears bits 20, 21, 28 and 29 of the stored word and keeps the rest.
    o.renderFlags = visualFlags & 0xCFCFFFFFu;
    // Compared before the new values are stored, so packets are invalidated only on a real change.
    // Only the low three bits of the byte give the layer: 0x0B means layer 3.
    if ((order & 7) != o.drawingLayer || scale1 != o.param74) o.InvalidatePackets();
    o.drawingLayer = uint8_t(order & 7);
    o.firstByte = settingA;
    o.param74 = scale1;
    o.sizeFactor = scale2;
    (void)second;  // the geometric object has no field for it yet
    pending.object = &o;
    return true;
}

bool ReadInstances(VIF_Visual& v, StreamReader& r) {
    uint32_t count = 0;
    // The count is checked against the remaining data before the arrays are sized, so a bad count
    // causes no huge allocation.
    if (!r.ReadU32(v.extra) || !r.ReadU32(count) || !MDF_CountFits(r, count, sizeof(mth::Transform))) return false;
    v.instances.assign(count, VIF_Instance{});
    v.matrices.assign(count, mth::Transform{});
    v.copies.assign(count, nullptr);
    for (size_t i = 0; i < count; ++i) {
        v.instances[i].slot = v.instances[i].slotOwner = 0;
        if (LOA_ReadTransform(r, v.matrices[i], "pt_Visual->pt_Instance[i].t_Matrix") != sizeof(mth::Transform))
            return false;
    }
    return true;
}

}  // namespace

// The payload holds all visual records first and the instance blocks after them, hence two loops
// over the same entries. On failure the entries read so far stay in the farm.
bool VIF_ReadBody(VIF_Farm& m, StreamReader& r, uint32_t version, uint32_t key) {
    uint32_t count = 0;
    // Every visual takes a record of at least 30 bytes and a block of 8.
    if (!r.Skip(4) || !r.ReadU32(count) || !MDF_CountFits(r, count, 38)) {
        Z3D_Log("[VIF] %08X: the visual count is short or larger than the data\n", key);
        return false;
    }
    m.visuals.clear();
    m.visuals.resize(count);
    std::vector<Pending> pending(count);
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadVisualRecord(m.visuals[i], r, version, pending[i])) {
            Z3D_Log("[VIF] %08X: visual record %u is short\n", key, i);
            return false;
        }
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadInstances(m.visuals[i], r)) {
            Z3D_Log("[VIF] %08X: the instances of visual %u are short or more than the data holds\n", key, i);
            return false;
        }
    // Asked only once the whole payload was read: a refused farm leaves no
    // load that would write into its freed templates.
    for (const Pending& p : pending) {
        // A key of 0xFFFFFFFF means there is nothing to load. The load is given the address of the
        // template's own field, which stays the same when entries move within the vector, since
        // only the owning pointer moves.
        if (p.geometryKey != 0xFFFFFFFFu)
            wor::QueueLoad(p.geometryKey, nullptr, reinterpret_cast<void**>(&p.object->resource),
                           Z3D_LoadVisualResource, "Z3D_LoadVisualResource");
        if (p.listKey != 0xFFFFFFFFu)
            wor::QueueLoad(p.listKey, nullptr, reinterpret_cast<void**>(&p.object->materialOverride),
                           Z3D_LoadMaterialList, "Z3D_LoadMaterialList");
    }
    return true;
}

void* VIF_Read(loa::LoadRequest* request) {
    return MDF_ReadModifier<VIF_Farm>(request, [&](VIF_Farm& c, StreamReader& reader, const ResourceHeader&) {
        return VIF_ReadBody(c, reader, c.version, request->key);
    });
}
