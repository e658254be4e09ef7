// The object-table engine type: shapes built from templates, script links,
// per-frame placement at the skeleton's bones, and its readers.

#include "world/ObjectTable.h"

#include <algorithm>

#include "anim/animation/ObjectList.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Quaternion.h"
#include "kernel/EngineKernel.h"
#include "navigation/RayCast.h"
#include "world/DataReader.h"
#include "world/EngineTypeRead.h"
#include "world/GroupType.h"
#include "world/Object.h"
#include "world/ObjectFilter.h"
#include "world/ObjectKernel.h"
#include "world/ObjectTransform.h"
#include "world/TypeScriptLibraries.h"
#include "world/WorldLog.h"

using mth::Vector3;

namespace {

// Not owned. While it is null, SkeletonReady fails and shapes are neither built nor placed.
const TBL_SkeletonAccess* g_skeleton = nullptr;

// FindBone and the boneGlobal call use g_skeleton and the table's skeleton unchecked, so test this
// before either of them.
bool SkeletonReady(const TBL_Table* t) { return t->skeleton && g_skeleton && g_skeleton->hasData(t->skeleton); }

int32_t FindBone(const TBL_Table* t, uint32_t boneKey) { return g_skeleton->findBone(t->skeleton, boneKey); }

// Visits the objects the table made from templates, in link id order, and skips script-linked ones
// (linked non-zero). The pointers are copied out first, so op may change the link map without
// upsetting the iteration. They are not checked again: op must not free an object that is still to
// come.
template <typename Op>
void ForEachCreated(TBL_Table* t, Op op) {
    std::vector<OBJ*> created;
    created.reserve(t->links.size());
    for (const auto& [id, l] : t->links)
        if (!l.linked && l.object) created.push_back(l.object);
    for (OBJ* o : created) op(o);
}

// An object holds one link record, so an earlier binding is dissolved first; that also takes the
// object out of the former table's map. The link is null when memory runs out.
OBJ_LinkRecord* Bind(TBL_Table* t, OBJ* o) {
    if (o->link) TBL_UnbindObject(o);
    o->link = new (std::nothrow) OBJ_LinkRecord{t->OwnerObject(), t->skeleton, t};
    return o->link;
}

// The object no longer answers to the table: its record goes, and so does
// its bound status.
void FreeLinkRecord(OBJ* o) {
    if (!o) return;
    delete o->link;
    o->link = nullptr;
    o->status &= ~OBJ_S_TableBound;
}

// Unregister calls this before deleting the table, so that the kernel's list keeps no pointer to
// freed memory.
void RemovePending(MDF* c) {
    EngineKernel* k = ENG_GetKernel();
    if (k && k->pendingComponents) k->pendingComponents->Remove(c);
}

// Builds an empty object, binds and registers it, then merges the template's components into it.
// The link entry and its offset are left to TBL_BuildShape. Returns null when no object could be
// created.
OBJ* CreateFromTemplate(TBL_Table* t, OBJ* tmpl) {
    OBJ* owner = t->OwnerObject();
    OBJ* o = OBJ_Create();
    if (!o) return nullptr;
    OBJ_InitEmpty(o, 0);
    o->status |= OBJ_S_TableBound | OBJ_S_TableObject;
    Bind(t, o);
    if (owner) OBJ_SetSectors(o, owner->sectors, owner->sectorCount);
    o->status |= OBJ_S_PendingInit;
    OBJ_ResetToInitialState(o);
    WOR_RegisterObject(o);
    OBJ_MergeComponents(o, tmpl, true);
    // The first reset ran before the merge; it is repeated here so that the components from the
    // template go through it as well.
    o->status |= OBJ_S_PendingInit;
    OBJ_ResetToInitialState(o);
    // attachPalette is optional in the access table, unlike hasData, findBone and boneGlobal,
    // which are called untested.
    if (g_skeleton && g_skeleton->attachPalette) g_skeleton->attachPalette(t->skeleton, o);
    return o;
}

// Bit 0 is set even with no created objects; the rest is the union of what the objects ask for.
// Objects asking for 2 and 8 give 1 | 2 | 8 = 11. The owner recomputes its component flags just
// when the value changes, and the new value is stored before that call.
void RecomputeRequirements(TBL_Table* t) {
    uint32_t r = 1;
    ForEachCreated(t, [&r](OBJ* o) { r |= OBJ_CollectRequirements(o); });
    if (r == t->requirements) return;
    t->requirements = r;
    if (OBJ* owner = t->OwnerObject()) OBJ_UpdateComponentFlags(owner);
}

// Created objects leave the table and die at the next delayed destruction.
void DetachCreated(TBL_Table* t) {
    OBJ_KernelState* s = WOR_Objects();
    for (auto it = t->links.begin(); it != t->links.end();) {
        if (it->second.linked) {
            ++it;
            continue;
        }
        if (OBJ* o = it->second.object) {
            // The object outlives its link. With the table pointer cleared, a later
            // TBL_UnbindObject frees the record and leaves this table alone.
            if (o->link) o->link->table = nullptr;
            o->destroyCountdown = 1;
            OBJ_Kill(o);
            // Set again so that the countdown is 1 whatever OBJ_Kill left there.
            o->destroyCountdown = 1;
            // The request is withdrawn before the active state is recomputed, so that the update
            // sees it gone; rendering below goes the same way.
            if (o->control & OBJ_C_ApplyRequested) {
                o->control &= ~OBJ_C_ApplyRequested;
                OBJ_UpdateApplyActive(o);
            }
            if (o->control & OBJ_C_RenderRequested) {
                o->control &= ~OBJ_C_RenderRequested;
                OBJ_UpdateRenderActive(o);
            }
            // The search keeps an object from being queued twice for destruction.
            if (s && s->delayedDestroy.Find(o) < 0) s->delayedDestroy.Push(o);
        }
        it = t->links.erase(it);
    }
}

}  // namespace

// The pointer is kept, not the contents: the access table must stay alive until another one, or
// null, is set.
void TBL_SetSkeletonAccess(const TBL_SkeletonAccess* access) { g_skeleton = access; }

TBL_Table::TBL_Table() { typeKey = TBL_TypeKey; }

// Drops the map entries alone. Destroying created objects and freeing link records is the work of
// TBL_ReleaseAllLinks, which Unregister runs before the delete.
TBL_Table::~TBL_Table() { links.clear(); }

MDF* TBL_CreatePrototype() { return new (std::nothrow) TBL_Table; }

void TBL_Table::Unregister(bool deleteSelf) {
    // While other references remain, the table stays whole; the teardown below runs for the last
    // one.
    if (!wor::Release(this)) return;
    MDF_KeepIfKind(templates);
    MDF_KeepIfKind(table);
    MDF_Unregister(this);
    OBJ_ObjectListRelease(templates);
    templates = nullptr;
    TBL_ReleaseTableResource(table);
    table = nullptr;
    TBL_ReleaseAllLinks(this);
    RemovePending(this);
    if (deleteSelf) delete this;
}

// Starts over: old links go first, then the skeleton is looked up again on the owner by
// skeletonIndex, then the start shape is built. Without a skeleton the table stays empty.
void TBL_Table::Reinit() {
    MDF_ReinitBase(this);
    TBL_ReleaseAllLinks(this);
    RemovePending(this);
    OBJ* o = OwnerObject();
    skeleton = o ? OBJ_GetNthComponent(o, TBL_SkeletonTypeKey, static_cast<int32_t>(skeletonIndex)) : nullptr;
    if (skeleton) TBL_BuildShape(this, startShape);
}

// The script registry is not part of the engine yet; the TBL_ natives
// below are what its functions will call.
void TBL_Table::RegisterScriptLibrary() { TBL_RegisterLibrary(); }

// Just queues the table; its objects are run and placed in DeferredUpdate, which needs the
// skeleton's data.
void TBL_Table::Update() { WOR_AddPendingComponent(this); }

void TBL_Table::DeferredUpdate() {
    if (!SkeletonReady(this)) return;
    ForEachCreated(this, [](OBJ* o) {
        if (o->control & OBJ_C_ApplyActive) OBJ_ActivateModifiers(o);
    });
    // Placement comes after the objects' own components have run, so the bone decides where they
    // end up. Script-linked objects are placed here too, though the loop above does not run them.
    TBL_PlaceLinks(this);
}

void TBL_Table::PostUpdate() {
    ForEachCreated(this, [](OBJ* o) {
        if ((o->control & OBJ_C_ApplyRequested) && (o->control & OBJ_C_NeedRenderList)) OBJ_PostUpdateComponents(o);
    });
}

// Does nothing unless the sectors bit is set; when it is, the whole flag word is passed on, not
// that bit alone.
void TBL_Table::Refresh(int32_t flags) {
    const auto f = static_cast<uint32_t>(flags);
    if (!(f & OBJ_R_Sectors)) return;
    ForEachCreated(this, [f](OBJ* o) {
        if (o->control & OBJ_C_NeedSecondService) OBJ_UpdateBounds(o, f);
    });
}

void TBL_Table::SetSkinPalette(Z3D_BonePalette* palette) {
    ForEachCreated(this, [palette](OBJ* o) { OBJ_SetSkinPalette(o, palette, nullptr); });
}

void TBL_Table::OnSectorsChanged(const uint16_t* sectorIds, uint32_t count) {
    ForEachCreated(this, [sectorIds, count](OBJ* o) { OBJ_SetSectors(o, sectorIds, count); });
}

// Script-linked objects are included here, hence a list of its own instead of ForEachCreated.
void TBL_Table::SetViewportVisibility(uint32_t a, uint32_t b) {
    std::vector<OBJ*> bound;
    for (const auto& [id, l] : links)
        if (l.object) bound.push_back(l.object);
    for (OBJ* o : bound) OBJ_SetComponentsViewportVisibility(o, a, b);
}

MDF* TBL_Table::NewInstance(void* newOwner, MDF* existing) { return MDF_NewInstanceOf<TBL_Table>(newOwner, existing); }

// The copy shares the template list and the shape table, taking a reference on each that its own
// Unregister gives back. Links, current shape and skeleton pointer are not copied here: Reinit
// finds the skeleton on the copy's owner and builds the start shape.
MDF* TBL_Table::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<TBL_Table*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    copy->templates = templates;
    if (templates) wor::AddRef(templates);
    copy->table = table;
    if (table) wor::AddRef(table);
    copy->startShape = startShape;
    copy->skeletonIndex = skeletonIndex;
    MDF_CopyBase(this, newOwner, copy);
    return copy;
}

bool TBL_Table::RayCast(const Vector3& start, const Vector3& direction, RAY_Hit* params,
                        ENG_ObjectFilter* filter) {
    // A null filter means the kernel's default one; if there is no kernel state either, the
    // objects are not filtered.
    if (!filter) {
        OBJ_KernelState* s = WOR_Objects();
        filter = s ? &s->defaultFilter : nullptr;
    }
    bool hit = false;
    // ForEachCreated cannot be left early, so the objects are gathered first and the loop below
    // can return at the first hit. With null params OBJ_RayCast reports a miss for each object,
    // and the result is false.
    std::vector<OBJ*> created;
    ForEachCreated(this, [&created](OBJ* o) { created.push_back(o); });
    for (OBJ* o : created) {
        if ((o->control & OBJ_C_NoSpatialTree) || (filter && !WOR_ObjectPassesFilter(o, filter))) continue;
        if (!OBJ_RayCast(o, start, direction, params, filter)) continue;
        hit = true;
        if (params && (params->options & 1)) return true;
    }
    return hit;
}

// Covers the whole template list, whichever shape is current, and so works before a shape is
// built.
bool TBL_Table::GetCollisionBounds(Vector3* a, Vector3* b, Vector3* c, Vector3* d) {
    return templates && GRP_UnionCollisionBounds(templates->objects, a, b, c, d);
}

// The arguments are not needed: each created object works out its own active state.
void TBL_Table::OnApplyChanged(uint32_t active, uint32_t second) {
    (void)active;
    (void)second;
    ForEachCreated(this, [](OBJ* o) { OBJ_UpdateApplyActive(o); });
}

void TBL_Table::OnRenderChanged(uint32_t active) {
    (void)active;
    Refresh(1);
    ForEachCreated(this, [](OBJ* o) { OBJ_UpdateRenderActive(o); });
}

// Gives the box in the owner's space: corners go from object space to world, then through the
// inverse of the owner's placement. If the owner is missing or has no transforms, the inverse
// stays identity and the box is in world space.
bool TBL_Table::GetLocalBoundingVolume(BoundingBoxData* destination) {
    if (links.empty() || !destination) return false;
    *destination = BoundingBoxData{};
    OBJ* owner = OwnerObject();
    mth::Transform inverse;
    MTH_TransformSetIdentity(inverse);
    if (owner && owner->transforms) {
        // Must come before the inversion, which would otherwise use an outdated placement.
        OBJ_UpdateTransform(owner);
        OBJ_TransformInvert(inverse, owner->Current());
    }
    bool any = false;
    ForEachCreated(this, [&](OBJ* o) {
        if (!o->transforms) return;
        mth::Box local;
        OBJ_GetLocalBounds(o, local);
        OBJ_UpdateTransform(o);
        for (int i = 0; i < 8; ++i) {
            // The bits of i choose the corner: i = 5 (binary 101) takes maximum x, minimum y,
            // maximum z. All eight are needed because a rotated box can have its extremes at any
            // of them.
            const Vector3 corner{(i & 1) ? local.maximum.x : local.minimum.x,
                                 (i & 2) ? local.maximum.y : local.minimum.y,
                                 (i & 4) ? local.maximum.z : local.minimum.z};
            const Vector3 p = mth::MTH_TransformPoint(inverse, mth::MTH_TransformPoint(o->Current(), corner));
            destination->minimum = mth::MTH_Min(destination->minimum, p);
            destination->maximum = mth::MTH_Max(destination->maximum, p);
        }
        any = true;
    });
    // False when no created object has transforms, for example when the table holds script links
    // alone.
    return any;
}

bool TBL_Table::GetWorldBoundingVolume(BoundingVolume* destination, uint32_t flag) {
    if (links.empty() || !destination) return false;
    mth::Box box = mth::Box::Empty();
    bool any = false;
    ForEachCreated(this, [&](OBJ* o) {
        mth::Box b;
        OBJ_GetWorldBounds(o, b, flag);
        mth::BOX_Union(box, b);
        any = true;
    });
    // Without a created object the destination is left untouched, whereas GetLocalBoundingVolume
    // has reset it by then. The centre is taken from the final corners: 2 and 6 on an axis give 4.
    if (any) {
        box.centre = (box.minimum + box.maximum) * 0.5f;
        destination->SetBox(box);
    }
    return any;
}

void TBL_Table::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, TBL_Read, "TBL_Read");
}

void TBL_Table::OnLoaded() {
    MDF_KeepIfKind(templates);
    MDF_KeepIfKind(table);
    if (templates) OBJ_ObjectListResolve(templates, false);
}

void TBL_Table::OnWorldStartPass1() {
    if (templates) OBJ_ObjectListLoadPass1(templates);
}

void TBL_Table::OnInitialStateReset() {
    ForEachCreated(this, [](OBJ* o) {
        // The size is read again on each turn, so a callback that shortens the list cannot push
        // the index out of range.
        for (size_t i = 0; i < o->components.size(); ++i)
            if (MDF* c = o->components[i]) c->OnInitialStateReset();
    });
}

// ---------------------------------------------------------------- operations

uint32_t TBL_AddLink(TBL_Table* t, uint32_t boneKey, uint32_t secondKey, OBJ* object, uint32_t linked) {
    // Ids count up, so the map's order is the order of adding. They start again at 0 in
    // TBL_ReleaseAllLinks, once the map has been emptied.
    const uint32_t id = t->nextLinkId++;
    TBL_Link& l = t->links[id];
    l.boneKey = boneKey;
    l.secondKey = secondKey;
    l.offset = mth::Matrix4::Identity();
    l.object = object;
    l.linked = linked;
    return id;
}

// The object must not be null. Linked = 1 marks it as not the table's own: it stays through shape
// changes, and releasing the links frees its record but does not destroy it.
uint32_t TBL_LinkObject(TBL_Table* t, uint32_t boneKey, OBJ* object) {
    object->status |= OBJ_S_TableBound;
    Bind(t, object);
    return TBL_AddLink(t, boneKey, 0xFFFFFFFF, object, 1);
}

bool TBL_ChannelBoneKey(const TBL_Table* t, int32_t channel, uint32_t& key) {
    return t && SkeletonReady(t) && g_skeleton->channelBoneKey && g_skeleton->channelBoneKey(t->skeleton, channel, key);
}

// Created objects copy their template's components, and a template may
// carry a table whose shapes create objects again: past this depth of
// building inside building, nothing more is built.
constexpr int kMaxBuildDepth = 4;
// Per thread, so that building on one thread does not use up the levels of another.
thread_local int g_buildDepth = 0;

// Shape numbers count from 1. With three shapes, 3 builds shapes[2], 0 just removes the created
// objects and sets currentShape to -1, and 4 is ignored with the present shape kept.
void TBL_BuildShape(TBL_Table* t, uint32_t number) {
    if (!t || !SkeletonReady(t) || !t->table || t->table->shapes.empty()) return;
    if (number > t->table->shapes.size() || g_buildDepth >= kMaxBuildDepth) return;
    ++g_buildDepth;
    // Gives the level back on every way out of the function, exceptions included.
    struct Leave {
        ~Leave() { --g_buildDepth; }
    } leave;
    DetachCreated(t);
    if (number == 0) {
        t->currentShape = -1;
    } else {
        t->currentShape = static_cast<int32_t>(number - 1);
        for (const TBL_LinkDescription& d : t->table->shapes[number - 1]) {
            if (d.templateNumber == TBL_NoTemplate) continue;
            const int32_t at = TBL_FindTemplate(t, d.templateNumber);
            if (at < 0) continue;
            OBJ* tmpl = t->templates->objects[static_cast<size_t>(at)];
            // Template and bone are checked before anything is created, so no object is made that
            // could not be placed.
            if (!tmpl || FindBone(t, d.boneKey) < 0) continue;
            OBJ* o = CreateFromTemplate(t, tmpl);
            if (!o) continue;
            const uint32_t id = TBL_AddLink(t, d.boneKey, d.secondKey, o, 0);
            t->links[id].offset = d.offset;
        }
    }
    // Also needed for number 0: with the created objects gone, the requirements fall back to 1.
    RecomputeRequirements(t);
    // Puts the new objects at their bones now, not at the next DeferredUpdate.
    TBL_PlaceLinks(t);
}

// Applies the offset o first, then the bone's placement g, with vectors as rows. For an offset of
// (1, 0, 0), a bone at (5, 0, 0) whose Row(0) is (0, 1, 0) gives (5, 1, 0). The position uses the
// unscaled rotation, so a scaled bone does not stretch the distance.
void TBL_ComposeTransform(mth::Transform& out, const mth::Transform& g, const mth::Matrix4& o) {
    const Vector3 tr = o.Translation();
    out.position = g.rotation.Row(0) * tr.x + g.rotation.Row(1) * tr.y + g.rotation.Row(2) * tr.z + g.position;
    mth::MTH_Matrix4Mul3x3(out.rotation, o, g.rotation);
    // g.scaled is read just when the flags announce a scale; otherwise the rotation stands in for
    // it.
    if (g.HasScale())
        mth::MTH_Matrix4Mul3x3(out.scaled, o, g.scaled);
    else
        mth::MTH_Matrix4Mul3x3(out.scaled, o, g.rotation);
    // The products concern the 3x3 part. The last row and column are set to identity values, so
    // that no translation or leftover value stays in the matrices.
    for (mth::Matrix4* m : {&out.rotation, &out.scaled}) {
        for (int i = 0; i < 3; ++i) m->m[i][3] = 0.0f;
        m->m[3][0] = m->m[3][1] = m->m[3][2] = 0.0f;
        m->m[3][3] = 1.0f;
    }
    out.flags = g.flags;
}

void TBL_PlaceLinks(TBL_Table* t) {
    if (!t || !SkeletonReady(t)) return;
    // Works in two steps: all bone placements are read before the first object moves, and
    // OBJ_SetMatrix never runs while the map is being iterated. Objects whose bone is not found
    // stay where they are.
    std::vector<std::pair<OBJ*, mth::Transform>> moves;
    for (const auto& [id, l] : t->links) {
        if (!l.object) continue;
        const int32_t bone = FindBone(t, l.boneKey);
        if (bone < 0) continue;
        mth::Transform g;
        g_skeleton->boneGlobal(t->skeleton, bone, g);
        mth::Transform r;
        TBL_ComposeTransform(r, g, l.offset);
        moves.emplace_back(l.object, r);
    }
    for (const auto& [o, r] : moves) OBJ_SetMatrix(o, r, true, true);
}

// If several links share both keys, the one added first wins.
OBJ* TBL_FindObject(TBL_Table* t, uint32_t boneKey, uint32_t secondKey) {
    if (!t) return nullptr;
    for (const auto& [id, l] : t->links)
        if (l.boneKey == boneKey && l.secondKey == secondKey) return l.object;
    return nullptr;
}

// Returns -1 for created objects as well as for unknown ones; TBL_UnbindObject uses this to tell
// script links from the rest.
int32_t TBL_GetLinkIdOfObject(TBL_Table* t, const OBJ* o) {
    if (!t) return -1;
    for (const auto& [id, l] : t->links)
        if (l.object == o) return l.linked == 1 ? static_cast<int32_t>(id) : -1;
    return -1;
}

uint32_t TBL_GetBoneKeyOfObject(TBL_Table* t, const OBJ* o) {
    if (!t) return TBL_NoBone;
    for (const auto& [id, l] : t->links)
        if (l.object == o) return l.boneKey;
    return TBL_NoBone;
}

// Appends without clearing, so the caller can gather several bones in one vector.
void TBL_CollectObjects(TBL_Table* t, uint32_t boneKey, std::vector<OBJ*>& out) {
    if (!t) return;
    for (const auto& [id, l] : t->links)
        if (l.boneKey == boneKey) out.push_back(l.object);
}

void TBL_RemoveLink(TBL_Table* t, uint32_t linkId) {
    if (!t) return;
    auto it = t->links.find(linkId);
    if (it == t->links.end()) return;
    // Read before the erase, which invalidates the iterator. The object itself lives on.
    OBJ* o = it->second.object;
    t->links.erase(it);
    FreeLinkRecord(o);
}

void TBL_RemoveLinkedObjects(TBL_Table* t) {
    if (!t) return;
    for (auto it = t->links.begin(); it != t->links.end();) {
        if (it->second.linked != 1) {
            ++it;
            continue;
        }
        FreeLinkRecord(it->second.object);
        it = t->links.erase(it);
    }
}

int32_t TBL_FindTemplate(TBL_Table* t, uint32_t templateNumber) {
    if (!t || !t->templates) return -1;
    const auto& words = t->templates->entryWords;
    // The two arrays run in parallel but may differ in length. With five words and three objects,
    // the first three are searched, so a returned index is valid in both.
    const size_t n = std::min(words.size(), t->templates->objects.size());
    for (size_t i = 0; i < n; ++i)
        if (words[i] == templateNumber) return static_cast<int32_t>(i);
    return -1;
}

void TBL_ReleaseAllLinks(TBL_Table* t) {
    if (!t) return;
    // Destroying a created object comes back here through its unbinding:
    // the map is already empty by then.
    std::map<uint32_t, TBL_Link> all;
    all.swap(t->links);
    t->nextLinkId = 0;
    for (auto& [id, l] : all) {
        if (!l.object) continue;
        if (l.linked == 1) {
            FreeLinkRecord(l.object);
        } else {
            // Unbinding during the destruction then finds no table and just frees the record.
            if (l.object->link) l.object->link->table = nullptr;
            OBJ_Destroy(l.object, false, false);
        }
    }
}

// Handles both kinds of link, and also a record whose table pointer was cleared by DetachCreated
// or TBL_ReleaseAllLinks: then just the record is freed.
void TBL_UnbindObject(OBJ* o) {
    if (!o || !o->link) return;
    auto* t = static_cast<TBL_Table*>(o->link->table);
    // A script-linked object leaves through its link id.
    if (const int32_t id = TBL_GetLinkIdOfObject(t, o); id >= 0) {
        TBL_RemoveLink(t, uint32_t(id));
        return;
    }
    // A created one must not leave its link behind either: the table would
    // place and destroy a freed record.
    if (t)
        for (auto it = t->links.begin(); it != t->links.end(); ++it)
            if (it->second.object == o) {
                t->links.erase(it);
                break;
            }
    FreeLinkRecord(o);
}

// ---------------------------------------------------------------- helpers kept with the world model

void TBL_SetSkeleton(TBL_Table* t, MDF* skeleton) {
    // Not owned, and good until the next Reinit, which looks the skeleton up again. Nothing is
    // rebuilt or moved here.
    if (t) t->skeleton = skeleton;
}

void TBL_ReleaseTableResource(TBL_TableResource* resource) {
    if (!resource || !wor::Release(resource)) return;
    for (auto& shape : resource->shapes) std::vector<TBL_LinkDescription>().swap(shape);
    delete resource;
}

// ---------------------------------------------------------------- readers

namespace {

constexpr uint16_t kShapeVersionEscape = 0xC0DE;  // in the count word of old data
constexpr uint32_t kShapeNameBytes = 64;

// Stored bytes of a shape's head and of one entry in data version v.
uint32_t ShapeHeadBytes(uint32_t v) { return kShapeNameBytes + (v >= 1 && v <= 5 ? 2 : 0) + 4; }
// Must match what ReadEntry consumes, version by version, since the reader checks entry counts
// against it. Version 5 gives 8 + 4 + 2 + 28 = 42, version 7 gives 8 + 2 + 28 = 38, version 8
// gives 8 + 4 + 28 = 40.
uint32_t EntryBytes(uint32_t v) {
    uint32_t n = 4 + 4;  // bone key, object word
    if (v <= 5) n += 4;
    if (v == 7) n += 2;
    if (v >= 8) n += 4;
    if (v > 3 && v <= 6) n += 2;
    if (v >= 5) n += 7 * 4;
    return n;
}

// After a failed read the ok chain skips the remaining ones, and the caller drops the whole table.
// The second key is absent (0) before version 7, 16 bits wide in version 7 and 32 bits from
// version 8. Before version 5 there is no offset, so the object sits exactly on its bone.
bool ReadEntry(WOR_DataReader& r, uint32_t v, TBL_LinkDescription& d) {
    bool ok = r.U32(d.boneKey);
    if (v <= 5) ok = ok && r.Skip(4);
    d.secondKey = 0;
    if (v == 7) {
        uint16_t second = 0;
        ok = ok && r.U16(second);
        d.secondKey = second;
    } else if (v >= 8) {
        ok = ok && r.U32(d.secondKey);
    }
    ok = ok && r.U32(d.templateNumber);
    if (v > 3 && v <= 6) ok = ok && r.Skip(2);
    d.offset = mth::Matrix4::Identity();
    if (v >= 5) {
        float q[4] = {}, p[3] = {};
        ok = ok && r.F32Array(q, 4) && r.F32Array(p, 3);
        mth::MTH_QuatToMatrix(d.offset, mth::Quaternion{q[0], q[1], q[2], q[3]});
        d.offset.SetTranslation({p[0], p[1], p[2]});
    }
    return ok;
}

}  // namespace

// The order of the reads is the stored order, and the payload's end bounds them. On failure the
// fields may be partly filled, so TBL_Read deletes the table.
bool TBL_ReadFields(TBL_Table* t, StreamReader& reader, const ResourceHeader& header, TBL_StoredKeys& keys) {
    WOR_DataReader r(reader);
    r.SetEnd(header.GetPayloadStart() + header.GetPayloadSize());
    return r.U32(keys.templates) && r.U32(keys.shapes) && r.U32(t->startShape) && r.U32(t->skeletonIndex);
}

void* TBL_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* t = MDF_ReadBegin<TBL_Table>(request, reader, header);
    if (!t) return nullptr;
    TBL_StoredKeys keys;
    if (!TBL_ReadFields(t, reader, header, keys)) {
        WOR_Log("[TBL] Object table $k%08X ends before its fields; it is not loaded.\n", request->key);
        MDF_LoadClose(reader);
        delete t;
        return nullptr;
    }
    OBJ* owner = t->OwnerObject();
    // The destinations are members of t, filled by the loads themselves; OnLoaded checks both
    // pointers and resolves the template list.
    wor::QueueLoad(keys.templates, owner ? owner->world : nullptr, reinterpret_cast<void**>(&t->templates),
                   OBJ_ReadObjectList, "OBJ_ReadObjectList");
    wor::QueueLoad(keys.shapes, nullptr, reinterpret_cast<void**>(&t->table), TBL_ReadTableResource,
                   "TBL_ReadTableResource");
    MDF_LoadClose(reader);
    return t;
}

bool TBL_ReadShapes(StreamReader& reader, const ResourceHeader& header, TBL_TableResource& out) {
    WOR_DataReader r(reader);
    r.SetEnd(header.GetPayloadStart() + header.GetPayloadSize());
    uint32_t v = header.GetFormat();
    uint16_t count = 0, flags = 0;
    if (!r.U16(count)) return false;
    // In older data the count word may hold the escape, followed by the true version and then the
    // true count: escape, 5, 12 means twelve shapes in version 5. From version 8 on the same value
    // is an ordinary count.
    if (v < 8 && count == kShapeVersionEscape) {
        uint16_t stored = 0;
        if (!r.U16(stored) || !r.U16(count)) return false;
        v = stored;
    }
    // Checked before the shapes are allocated, so a damaged count fails here instead of asking for
    // memory. In version 5, 100 shapes need at least 100 * (64 + 2 + 4) = 7000 bytes.
    if (!r.U16(flags) || !r.Fits(count, ShapeHeadBytes(v))) return false;
    out.version = v;
    // The resolved bit describes a state in memory, so a stored one is not taken over.
    out.flags = static_cast<uint16_t>(flags & ~TBL_ShapesResolved);
    out.shapes.assign(count, {});
    for (std::vector<TBL_LinkDescription>& shape : out.shapes) {
        uint32_t n = 0;
        if (!r.Skip(kShapeNameBytes)) return false;
        if (v >= 1 && v <= 5 && !r.Skip(2)) return false;
        // The same check per shape, before resize: n entries must fit in what is left of the
        // payload.
        if (!r.U32(n) || !r.Fits(n, EntryBytes(v))) return false;
        shape.resize(n);
        for (TBL_LinkDescription& d : shape)
            if (!ReadEntry(r, v, d)) return false;
    }
    return true;
}

void* TBL_ReadTableResource(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* stream = wor::OpenResource(request->key, "Object-table shapes", reader, header, true);
    if (!stream) return nullptr;
    auto* r = new (std::nothrow) TBL_TableResource;
    // A partly read table is deleted, not returned; the entry is closed below on success and
    // failure alike.
    if (r && !TBL_ReadShapes(reader, header, *r)) {
        WOR_Log("[TBL] Shape table $k%08X is cut short or damaged; it is not loaded.\n", request->key);
        delete r;
        r = nullptr;
    }
    wor::CloseEntry(stream);
    return r;
}
