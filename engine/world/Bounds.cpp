// Bounds, visibility results, sectors and the kernel spatial tree.

#include "world/Bounds.h"

#include <algorithm>
#include <new>

#include "core/bv/BoundingVolume.h"
#include "kernel/EngineKernel.h"
#include "render/visibility/VisibilityManager.h"
#include "world/Group.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/World.h"
#include "world/WorldLog.h"

using mth::Vector3;

namespace {

constexpr uint16_t kSectorLimit = ENG_SectorCount;  // ids index 256-entry tables

SparseTreeBox NodeBox(const ENG_SpatialNode* n) { return {n->worldMin, n->worldMax}; }

// Keeps the ids below the sector limit; answers the new count.
uint32_t DropBadSectors(uint16_t* ids, uint32_t count, const OBJ* o) {
    // Compacts in place: out never passes i, so no id is overwritten before it is read, and the
    // order is kept.
    uint32_t out = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (ids[i] >= kSectorLimit) {
            WOR_Log("[OBJ] sector id %u of $k%08X out of range; ignored\n", ids[i], o->key);
            continue;
        }
        ids[out++] = ids[i];
    }
    return out;
}

// Walks a snapshot, so a component that adds or removes components in its callback does not
// disturb the loop.
void NotifySectors(OBJ* o) {
    for (MDF* c : OBJ_ComponentSnapshot(o->components))
        if (c) c->OnSectorsChanged(o->sectors, o->sectorCount);
}

// Writes at most capacity ids for the object's current place. Without a volume the position alone
// is looked up; an infinite volume or a missing manager yields no ids, which OBJ_UpdateSectors
// later turns into sector 0.
uint32_t QuerySectors(OBJ* o, uint16_t* ids, uint32_t capacity) {
    Z3D_VisibilityManager_Interface* vm = Z3D_GetVisibilityManager();
    if (!vm) return 0;
    OBJ_UpdateTransform(o);
    const mth::Transform& t = o->Current();
    BoundingVolume* v = o->volume;
    if (!v) return vm->SectorsOfPoint(t.position, o->sectorMask, ids, capacity);
    if (v->Type() == BV_TypeInfinite) return 0;
    // Without this control bit the manager gets the volume and transform separately. With it, the
    // volume is first transformed into a stack temporary of the matching type; types not listed in
    // the switch go into an AABox.
    if (!(o->control & OBJ_C_SectorsFromTransformedBV)) return vm->SectorsOfVolume(*v, t, o->sectorMask, ids, capacity);
    auto query = [&](BoundingVolume& tmp) {
        BV_Transform(v, &tmp, t);
        return vm->SectorsOfTransformedVolume(tmp, o->sectorMask, ids, capacity);
    };
    switch (v->Type()) {
        case BV_TypeSphere: { Sphere tmp; return query(tmp); }
        case BV_TypeOOBox: { OOBox tmp; return query(tmp); }
        case BV_TypeCone: { Cone tmp; return query(tmp); }
        default: { AABox tmp; return query(tmp); }
    }
}

// Stores the sector list and tells the components.
void StoreSectors(OBJ* o, const uint16_t* ids, uint32_t n) {
    // Zeroes the whole array first so that no old id remains beyond the new count. The caller must
    // keep n within OBJ_MaxSectors.
    std::fill(o->sectors, o->sectors + OBJ_MaxSectors, uint16_t(0));
    std::copy(ids, ids + n, o->sectors);
    o->sectorCount = static_cast<uint8_t>(n);
    NotifySectors(o);
}

}  // namespace

// ---------------------------------------------------------------- visibility and volume

void OBJ_UpdateBounds(OBJ* o, uint32_t flags) {
    if (!o) return;
    // An unregistered object is skipped unless the caller passes OBJ_R_Unregistered.
    if (!(o->status & OBJ_S_Registered) && !(flags & OBJ_R_Unregistered)) return;

    if (flags & OBJ_R_Visibility) {
        // Both results start true and each test below can only take them away, so the status bits
        // are worked out afresh on every call and never depend on their old values.
        bool shadow = true, visible = true, hiddenVisible = false;
        if (MDF* h = o->holder) {
            const bool holderRenders = (h->flags & MDF_RenderActive) != 0;
            OBJ* owner = h->OwnerObject();
            shadow = holderRenders && owner && (owner->status & OBJ_S_CastsShadow);
            visible = holderRenders && owner && (owner->status & OBJ_S_Visible);
        }
        EngineKernel* k = ENG_GetKernel();
        if (!(o->control & OBJ_C_RenderRequested) && !(k && (k->flags & ENG_RenderUnrequested)))
            shadow = visible = false;
        if (o->status & (OBJ_S_WorldRenderPause1 | OBJ_S_WorldRenderPause2)) shadow = visible = false;
        if (o->control & OBJ_C_Hidden) {
            // Remembers what the holder, request and pause tests allowed before hiding clears it,
            // so this step has to come after them.
            hiddenVisible = visible;
            shadow = visible = false;
        }
        if ((o->status & OBJ_S_TableObject) && o->link && o->link->carrier) {
            const OBJ* carrier = o->link->carrier;
            shadow = shadow && (carrier->status & OBJ_S_CastsShadow);
            visible = visible && (carrier->status & OBJ_S_Visible);
            if (o->link->carrierComponent && !(o->link->carrierComponent->flags & MDF_RenderActive))
                shadow = visible = false;
        }
        // A hidden world clears both the shadow and the visible bit whatever the tests above
        // found.
        if (o->world && (o->world->flags & WOR_Hidden)) {
            visible = false;
            o->status &= ~OBJ_S_CastsShadow;
        } else {
            o->status = shadow ? (o->status | OBJ_S_CastsShadow) : (o->status & ~OBJ_S_CastsShadow);
        }
        o->status = visible ? (o->status | OBJ_S_Visible) : (o->status & ~OBJ_S_Visible);
        o->status = hiddenVisible ? (o->status | OBJ_S_HiddenVisible) : (o->status & ~OBJ_S_HiddenVisible);
    }

    // Refresh runs after the status bits are written and before the volume is rebuilt, so
    // components see the new visibility but still the old volume.
    for (MDF* c : OBJ_ComponentSnapshot(o->components))
        if (c && (c->GetRequirements() & MDF_NeedBoundsRefresh)) c->Refresh(static_cast<int32_t>(flags));

    if (!(flags & OBJ_R_Volume)) return;
    BV_Release(o->volume);
    o->volume = nullptr;
    bool owned = false;  // an AABox the object made as a union
    for (MDF* c : o->components) {
        if (!c) continue;
        BoundingVolume* v = c->GetBoundingVolume();
        // Components may return the same volume object; it needs no second reference and no union
        // with itself.
        if (!v || v == o->volume) continue;
        if (!o->volume) {
            // The first volume is shared by reference, not copied, so an object with a single
            // volume allocates nothing.
            v->AddRef();
            o->volume = v;
            owned = false;
        } else if (o->volume->Type() == BV_TypeInfinite) {
            // An infinite volume absorbs every other.
        } else if (v->Type() == BV_TypeInfinite) {
            // The infinite volume wins over a shared finite one as over a merged one.
            BV_Release(o->volume);
            v->AddRef();
            o->volume = v;
            owned = false;
        } else {
            // Two finite volumes are merged through their boxes: x ranges 0..1 and 2..3 become
            // 0..3 with centre 1.5. The result is a box even when both were spheres.
            mth::Box a, b;
            o->volume->GetBox(a);
            v->GetBox(b);
            mth::BOX_Union(a, b);
            a.centre = (a.minimum + a.maximum) * 0.5f;
            // Only a box made here may be changed in place. While owned is false the volume still
            // belongs to a component too, and SetBox would alter that component's own bounds.
            if (owned) {
                o->volume->SetBox(a);
            } else if (AABox* merged = BV_NewAABox(a)) {
                // The old volume is released only once the merged box exists, so a failed
                // allocation leaves the object with a valid volume.
                BV_Release(o->volume);
                o->volume = merged;
                owned = true;
            } else {
                WOR_Log("[OBJ] no bounding volume for the union of $k%08X; first volume kept\n", o->key);
            }
        }
    }
}

// ---------------------------------------------------------------- sectors

void OBJ_SetSectors(OBJ* o, const uint16_t* ids, uint32_t count) {
    // A null list leaves the stored sectors as they are and only tells the components about them
    // again.
    if (ids) {
        // Filtering works on a copy, which leaves the caller's array untouched and also allows ids
        // to point at the object's own list, since StoreSectors clears that before copying. The
        // count is cut before filtering, so bad ids still use up places.
        uint16_t copy[OBJ_MaxSectors] = {};
        uint32_t n = std::min<uint32_t>(count, OBJ_MaxSectors);
        std::copy(ids, ids + n, copy);
        StoreSectors(o, copy, DropBadSectors(copy, n, o));
    } else {
        NotifySectors(o);
    }
}

// Replaces the list of sector corrections: a positive id adds a sector, a negative one removes it.
// The old list is freed before ids is read, so ids must not point into it. False means the list
// was refused, memory ran out, or some ids were dropped while the rest were stored.
bool OBJ_SetForcedSectors(OBJ* o, const int16_t* ids, uint32_t count) {
    delete[] o->forcedSectors;
    o->forcedSectors = nullptr;
    o->forcedSectorCount = 0;
    if (!ids || count == 0) return true;
    // The count is stored in eight bits, so a longer list could not be recorded.
    if (count > 255) {
        WOR_Log("[OBJ] forced sector list of $k%08X too long (%u); refused\n", o->key, count);
        return false;
    }
    auto* list = new (std::nothrow) int16_t[count];
    if (!list) return false;
    uint32_t n = 0;
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t id = ids[i];
        if (id >= kSectorLimit || id <= -kSectorLimit) {
            WOR_Log("[OBJ] forced sector %d of $k%08X out of range; ignored\n", id, o->key);
            ok = false;
            continue;
        }
        list[n++] = ids[i];
    }
    o->forcedSectors = list;
    o->forcedSectorCount = static_cast<uint8_t>(n);
    return ok;
}

// Recomputes the sectors of a registered object that is not a table object: query, filter, forced
// corrections in list order, then fallback. A query result of 3, 7 with forced entries -7, 9 ends
// as 3, 9. A zero sector mask skips the query, but forced entries still apply.
void OBJ_UpdateSectors(OBJ* o) {
    if (!o || !(o->status & OBJ_S_Registered) || (o->status & OBJ_S_TableObject)) return;
    uint16_t ids[OBJ_MaxSectors] = {};
    uint32_t n = 0;
    // The returned count is capped as well, so a larger answer cannot lead reads past ids.
    if (o->sectorMask != 0) n = std::min<uint32_t>(QuerySectors(o, ids, OBJ_MaxSectors), OBJ_MaxSectors);
    n = DropBadSectors(ids, n, o);
    for (uint32_t f = 0; f < o->forcedSectorCount && o->forcedSectors; ++f) {
        const int32_t e = o->forcedSectors[f];
        if (e < 0) {
            const uint16_t s = static_cast<uint16_t>(-e);
            for (uint32_t i = 0; i < n; ++i)
                if (ids[i] == s) {
                    std::copy(ids + i + 1, ids + n, ids + i);
                    --n;
                    break;
                }
        } else if (e > 0 && e < kSectorLimit && n < OBJ_MaxSectors &&
                   std::find(ids, ids + n, static_cast<uint16_t>(e)) == ids + n) {
            ids[n++] = static_cast<uint16_t>(e);
        }
    }
    // An object is never left without a sector: an empty result becomes sector 0.
    if (n == 0) {
        ids[0] = 0;
        n = 1;
    }
    // The comparison includes order. Stopping here spares the components a notification and the
    // object a visibility pass when nothing changed.
    if (n == o->sectorCount && std::equal(ids, ids + n, o->sectors)) return;
    StoreSectors(o, ids, n);
    OBJ_UpdateBounds(o, OBJ_R_Visibility | OBJ_R_Sectors);
}

// ---------------------------------------------------------------- boxes

void OBJ_GetLocalBounds(OBJ* o, mth::Box& box) {
    box = mth::Box::Empty();
    bool any = false;
    for (MDF* c : o->components) {
        BoundingBoxData b;
        if (c && c->GetLocalBoundingVolume(&b)) {
            mth::BOX_Union(box, b);
            any = true;
        }
    }
    if (any) {
        box.centre = (box.minimum + box.maximum) * 0.5f;
    } else {
        // Without component boxes: a small box round the origin.
        box = mth::Box::FromMinMax({-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f});
    }
}

void OBJ_GetWorldBounds(OBJ* o, mth::Box& box, uint32_t flag) {
    box = mth::Box::Empty();
    bool any = false;
    for (MDF* c : o->components) {
        AABox b;
        if (c && c->GetWorldBoundingVolume(&b, flag)) {
            mth::Box bb;
            b.GetBox(bb);
            // A group's box is about its owner; the others stand in the world.
            if (c->typeKey == GRP_TypeKey) {
                // The transform must be brought up to date before its position is read. Only the
                // position is added, so the owner's rotation does not turn the box.
                OBJ_UpdateTransform(o);
                const Vector3 p = o->Current().position;
                bb.minimum = bb.minimum + p, bb.maximum = bb.maximum + p;
            }
            mth::BOX_Union(box, bb);
            any = true;
        }
    }
    if (any) {
        box.centre = (box.minimum + box.maximum) * 0.5f;
    } else {
        // Without component boxes: a small box round the position.
        OBJ_UpdateTransform(o);
        const Vector3 p = o->Current().position;
        box = mth::Box::FromMinMax(p - Vector3{0.1f, 0.1f, 0.1f}, p + Vector3{0.1f, 0.1f, 0.1f});
    }
}

// Merges two boxes at once: a and b are the minimum and maximum of the first, c and d those of the
// second. The first answering component seeds them; if none answers, the outputs stay unwritten
// and the result is false.
bool OBJ_GetCollisionBounds(OBJ* o, Vector3& a, Vector3& b, Vector3& c, Vector3& d) {
    bool any = false;
    for (MDF* m : o->components) {
        Vector3 ma, mb, mc, md;
        if (!m || !m->GetCollisionBounds(&ma, &mb, &mc, &md)) continue;
        if (!any) {
            a = ma, b = mb, c = mc, d = md;
            any = true;
            continue;
        }
        a = mth::MTH_Min(a, ma);
        c = mth::MTH_Min(c, mc);
        b = mth::MTH_Max(b, mb);
        d = mth::MTH_Max(d, md);
    }
    return any;
}

// ---------------------------------------------------------------- spatial tree

bool WOR_SpatialTreeActive() {
    OBJ_KernelState* s = WOR_Objects();
    return s && s->spatialTreeState == WOR_TreeActive;
}

// Replaces the object's node. The bounds are fetched first, so an object without collision bounds
// keeps the node it had; if allocation fails after the removal, it has none.
bool OBJ_CreateSpatialNode(OBJ* o) {
    OBJ_KernelState* s = WOR_Objects();
    if (!s || !o) return false;
    Vector3 a, b, c, d;
    if (!OBJ_GetCollisionBounds(o, a, b, c, d)) return false;
    ENG_SpatialTreeRemove(o);
    auto* n = new (std::nothrow) ENG_SpatialNode;
    if (!n) return false;
    n->worldMin = c;
    n->worldMax = d;
    // The local box becomes a sphere round its centre: corners (-1,-2,-2) and (1,2,2) have a
    // diagonal of 6, so the radius is 3.
    n->localCentre = (a + b) * 0.5f;
    n->localRadius = mth::MTH_Norm(b - a) * 0.5f;
    o->spatialNode = n;
    s->spatialTree.Insert(o, NodeBox(n));
    return true;
}

// Recomputes only the node's box; the tree is not told. The caller must save the old box first and
// pass both to Move, as WOR_UpdateMovedNodes does.
void OBJ_UpdateSpatialNode(OBJ* o) {
    ENG_SpatialNode* n = o->spatialNode;
    if (!n) return;
    OBJ_UpdateTransform(o);
    const Vector3 centre = mth::MTH_TransformPoint(o->Current(), n->localCentre);
    // A sphere needs no new corners when the object turns: radius 3 about x = 10 gives 7..13 in
    // any orientation.
    const Vector3 r{n->localRadius, n->localRadius, n->localRadius};
    n->worldMin = centre - r;
    n->worldMax = centre + r;
}

void ENG_SpatialTreeInsert(OBJ* o) {
    if (WOR_SpatialTreeActive()) OBJ_CreateSpatialNode(o);
}

void ENG_SpatialTreeRemove(OBJ* o) {
    if (!o || !o->spatialNode) return;
    // The tree is given the box stored in the node, so this must come before the delete. The node
    // is freed even when the object state is gone.
    if (OBJ_KernelState* s = WOR_Objects()) s->spatialTree.Remove(o, NodeBox(o->spatialNode));
    delete o->spatialNode;
    o->spatialNode = nullptr;
}

// Applies queued moves to the tree. Objects that lost their node while queued are skipped, but
// their list flag is still cleared to match the emptied list.
void WOR_UpdateMovedNodes() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    for (OBJ* o : s->moved.items) {
        if (o->spatialNode) {
            const SparseTreeBox old = NodeBox(o->spatialNode);
            OBJ_UpdateSpatialNode(o);
            s->spatialTree.Move(o, NodeBox(o->spatialNode), old);
        }
        o->status &= ~OBJ_S_InMovedList;
    }
    s->moved.Clear();
}

// Drops the tree as a whole and then deletes the nodes directly, with no separate Remove for each.
// The state change keeps queries and inserts idle until a rebuild.
void WOR_ClearSpatialTree() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    s->spatialTreeState = WOR_TreeCleared;
    s->spatialTree.Destroy();
    for (OBJ* o : s->moved.items) o->status &= ~OBJ_S_InMovedList;
    s->moved.Clear();
    for (OBJ* o : s->registered.items) {
        delete o->spatialNode;
        o->spatialNode = nullptr;
        o->status &= ~OBJ_S_InMovedList;
    }
}

void WOR_RequestSpatialRebuild() {
    if (OBJ_KernelState* s = WOR_Objects()) s->spatialTreeState = 2;
}

void ENG_SpatialTreeRebuild() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    s->spatialTreeState = WOR_TreeActive;
    // Existing nodes are kept; only registered objects lacking one get it here, which picks up
    // those whose insert was ignored while the tree was inactive.
    for (OBJ* o : s->registered.items)
        if (!o->spatialNode && o->ComponentCount() > 0 && !(o->control & OBJ_C_NoSpatialTree)) OBJ_CreateSpatialNode(o);
    s->spatialTree.Rebuild();
}

// A request sets the state to 2, so the first call lowers it to 1 and the second reaches 0 and
// rebuilds. A new request in between starts the count again.
void WOR_StepSpatialRebuild() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s || s->spatialTreeState <= 0) return;
    if (--s->spatialTreeState == 0) ENG_SpatialTreeRebuild();
}

// Appends to out without clearing it, and adds nothing while the tree is not active.
void ENG_SpatialTreeQuerySegment(const Vector3& start, const Vector3& end, std::vector<OBJ*>& out) {
    OBJ_KernelState* s = WOR_Objects();
    if (!s || s->spatialTreeState != WOR_TreeActive) return;
    WOR_UpdateMovedNodes();
    std::vector<void*> hits;
    s->spatialTree.QuerySegment(start, end, hits);
    for (void* h : hits) out.push_back(static_cast<OBJ*>(h));
}
