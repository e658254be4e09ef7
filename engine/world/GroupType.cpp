// The group engine type: reader, operations and the natives of its script
// functions.

#include "world/GroupType.h"

#include <algorithm>

#include "anim/animation/ObjectList.h"
#include "anim/animation/ObjectRead.h"
#include "bigfile/LoaRead.h"
#include "core/Ptr32.h"
#include "core/bv/BoundingVolume.h"
#include "world/EngineTypeRead.h"
#include "world/Object.h"
#include "world/ObjectGroups.h"
#include "world/ObjectTransform.h"
#include "world/World.h"
#include "world/TypeScriptLibraries.h"

using mth::Vector3;

namespace {

constexpr int kMaxChain = 4096;  // longer holder or father chains are bad data

// Marks a group as walking its members for the guard's lifetime; First()
// is false when the walk came back to a group already walking.
class Walk {
public:
    // first_ takes the old value of the flag before the body sets it, so a second guard on the
    // same group sees true and reports that it is not the first.
    explicit Walk(GRP_Group* g) : flag_(g->walking), first_(!g->walking) { flag_ = true; }
    ~Walk() {
        // Only the guard that set the flag clears it. If a nested guard did so, the outer walk
        // would go on unmarked and a third entry could recurse again.
        if (first_) flag_ = false;
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    bool First() const { return first_; }

private:
    // Refers to the group's own flag, so the group must outlive the guard.
    bool& flag_;
    bool first_;
};

// Visits the objects of the list resource if there is one, otherwise the members. It loops over a
// copy of the pointers, so op may change the group's vector without breaking the loop.
template <typename Op>
void ForEachMember(GRP_Group* g, Op op) {
    if (OBJ_ObjectList* l = g->List()) {
        for (OBJ* o : std::vector<OBJ*>(l->objects))
            if (o) op(o);
        return;
    }
    for (OBJ* o : std::vector<OBJ*>(g->members))
        if (o) op(o);
}

// Covers the member vector but not a list resource. Components are reached by index and the size
// is read again at each step, since a callback may add or remove some.
template <typename Op>
void ForEachMemberComponent(GRP_Group* g, Op op) {
    for (OBJ* o : std::vector<OBJ*>(g->members))
        if (o)
            for (size_t i = 0; i < o->components.size(); ++i)
                if (MDF* c = o->components[i]) op(c);
}

World* OwnerWorld(const GRP_Group* g) {
    const OBJ* owner = g->OwnerObject();
    return owner ? owner->world : nullptr;
}

// Whether x, or an owner up x's holder chain, is held by g directly.
bool HeldThroughChain(const GRP_Group* g, const OBJ* x) {
    // If x is held by group B and B's owner is held by g, the first step fails, x becomes B's
    // owner and the second step answers true. The step limit ends a chain that loops.
    for (int steps = 0; x && steps < kMaxChain; ++steps) {
        if (x->holder == g) return true;
        x = x->holder ? x->holder->OwnerObject() : nullptr;
    }
    return false;
}

// Whether `target` is x or an owner up x's holder chain.
bool ReachedUpHolders(const OBJ* target, const OBJ* x) {
    for (int steps = 0; x && steps < kMaxChain; ++steps) {
        // The test comes before the climb, so x itself counts as reached.
        if (x == target) return true;
        x = x->holder ? x->holder->OwnerObject() : nullptr;
    }
    return false;
}

// A member whose father (or a father above) is held by the group moves
// with that father, so a move must leave it alone.
bool Excluded(const GRP_Group* g, const OBJ* o) {
    // With a list group no object is movable: moving or turning the owner leaves the listed
    // objects where they are.
    if (g->IsListGroup()) return true;
    // The search starts at the father, because o itself is normally held by the group and would
    // otherwise exclude itself.
    const OBJ* a = o->Father();
    for (int steps = 0; a && steps < kMaxChain; ++steps, a = a->Father())
        if (HeldThroughChain(g, a)) return true;
    return false;
}

// Collects the group's tree and keeps the objects that have transforms and do not already follow a
// moving father. The result is complete before the caller moves anything, so one move cannot
// affect which objects are chosen.
std::vector<OBJ*> MovableMembers(GRP_Group* g) {
    std::vector<OBJ*> all;
    all.reserve(10);
    GRP_CollectTree(g, all);
    std::vector<OBJ*> out;
    out.reserve(all.size());
    for (OBJ* o : all)
        if (o && o->transforms && !Excluded(g, o)) out.push_back(o);
    return out;
}

void MarkPlacedWhenAsked(OBJ* o) {
    if (o->control & OBJ_C_SetterMarksPlaced) o->status |= OBJ_S_Placed;
}

// The members take the owner's change: member x inverse(before) x after.
void MoveMembersRigidly(GRP_Group* g, const mth::Transform& inverseBefore, const mth::Transform& after,
                        bool recomputeHierarchy) {
    for (OBJ* m : MovableMembers(g)) {
        OBJ_UpdateTransform(m);
        mth::Transform t;
        // First expresses the member relative to the old owner, then places it under the new one.
        // With no rotation, an owner going from x = 10 to x = 15 takes a member at 12 to 17: 12 -
        // 10 = 2, then 2 + 15.
        OBJ_TransformMultiply(t, m->Current(), inverseBefore);
        OBJ_TransformMultiply(t, t, after);
        OBJ_SetMatrix(m, t, true, true);
        if (recomputeHierarchy) {
            // The local placement is derived again from the new global one, and children are told
            // that their father moved.
            if (m->hierarchy) OBJ_RecomputeLocal(m);
            if (m->children) OBJ_MarkMoved(m, true);
        }
    }
}

using OrientSetter = void (OBJ::*)(const Vector3&, const Vector3&);

// Turns the owner through the given setter and carries the members along. The old placement must
// be inverted before the setter runs, as it cannot be recovered afterwards.
void OrientOwner(GRP_Group* g, const Vector3& a, const Vector3& b, OrientSetter set) {
    OBJ* owner = g ? g->OwnerObject() : nullptr;
    if (!owner || !owner->transforms) return;
    OBJ_UpdateTransform(owner);
    mth::Transform inverse;
    OBJ_TransformInvert(inverse, owner->Current());
    (owner->*set)(a, b);
    if (g->IsListGroup()) return;
    // The setter has changed the owner, so its transform is refreshed before the new placement is
    // read.
    OBJ_UpdateTransform(owner);
    // A copy, so the goal stays fixed while the members are being moved.
    const mth::Transform after = owner->Current();
    MoveMembersRigidly(g, inverse, after, true);
}

void SetRequest(OBJ* o, uint32_t bit, bool on) {
    if (on)
        o->control |= bit;
    else
        o->control &= ~bit;
}

// Sets or clears one request bit. A list group treats each object separately; a plain group acts
// through its owner, and does nothing when it has no owner or all its slots are null.
void SwitchMembers(GRP_Group* g, int32_t on, uint32_t bit, void (*update)(OBJ*), bool membersToo) {
    if (!g) return;
    if (OBJ_ObjectList* l = g->List()) {
        for (OBJ* o : l->objects) {
            if (!o) continue;
            const uint32_t before = o->control & bit;
            SetRequest(o, bit, on != 0);
            // Objects whose bit already had the wanted value are not updated again.
            if ((o->control & bit) != before) update(o);
        }
        return;
    }
    OBJ* owner = g->OwnerObject();
    if (!owner || std::none_of(g->members.begin(), g->members.end(), [](OBJ* m) { return m != nullptr; })) return;
    SetRequest(owner, bit, on != 0);
    if (membersToo)
        for (OBJ* m : g->members)
            if (m) SetRequest(m, bit, on != 0);
    // Runs once, on the owner, after the member bits are in place, so the update sees the new
    // requests.
    update(owner);
}

}  // namespace

GRP_Group::GRP_Group() { members.reserve(1); }

MDF* GRP_CreatePrototype() { return new (std::nothrow) GRP_Group; }

// Clears a list or member of the wrong kind, and also a member that is the group's own owner,
// whose reference is given back. An owner inside its own group would make the holder chain loop.
void GRP_Group::DropForeign() {
    auto* l = static_cast<OBJ_ObjectList*>(list);
    // Works on a typed local because the check may null the pointer; the result is then written
    // back to the untyped field.
    MDF_KeepIfKind(l);
    list = l;
    for (OBJ*& m : members) {
        MDF_KeepIfObject(m);
        if (m && m == OwnerObject()) {
            wor::Release(m);
            m = nullptr;
        }
    }
}

void GRP_Group::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    DropForeign();
    if (OBJ_ObjectList* l = List()) OBJ_ObjectListRelease(l);
    list = nullptr;
    // Fetched while the group is still attached to its owner; the members need it below.
    World* w = OwnerWorld(this);
    std::vector<OBJ*> held;
    // The group is already empty while its members are destroyed, so code reached from OBJ_Destroy
    // finds no half-destroyed members in it.
    held.swap(members);
    for (OBJ* m : held) {
        if (!m) continue;
        m->world = w;
        // The link back is cut before the object is destroyed, so its destruction cannot reach
        // this group through the holder.
        m->holder = nullptr;
        OBJ_Destroy(m, false, false);
    }
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

void GRP_Group::Reinit() {
    // The base part runs even when the walk comes back to this group; the guard covers only the
    // members.
    MDF_ReinitBase(this);
    const Walk walk(this);
    if (!walk.First()) return;
    ForEachMemberComponent(this, [](MDF* c) { c->Reinit(); });
}

// Combines the needs of the members' components, so the owner is served in whatever way some
// member requires. A list group asks for nothing, and a group met again during the walk adds 0,
// which leaves the result unchanged.
uint32_t GRP_Group::GetRequirements() {
    const Walk walk(this);
    if (!walk.First()) return 0;
    if (IsListGroup()) return 0;
    uint32_t r = 0;
    for (OBJ* m : members)
        if (m) r |= OBJ_CollectRequirements(m);
    return r;
}

// The script registry is not part of the engine yet; the natives below are
// what its group functions will call.
void GRP_Group::RegisterScriptLibrary() { GRP_RegisterLibrary(); }

void GRP_Group::Refresh(int32_t flags) {
    const Walk walk(this);
    if (!walk.First()) return;
    // Without the sector bit there is nothing to do for the members.
    if (!(static_cast<uint32_t>(flags) & OBJ_R_Sectors)) return;
    for (OBJ* m : std::vector<OBJ*>(members))
        if (m && (m->control & OBJ_C_NeedSecondService)) OBJ_UpdateBounds(m, static_cast<uint32_t>(flags));
}

void GRP_Group::SetViewportVisibility(uint32_t a, uint32_t b) {
    const Walk walk(this);
    if (!walk.First()) return;
    ForEachMember(this, [a, b](OBJ* o) { OBJ_SetComponentsViewportVisibility(o, a, b); });
}

MDF* GRP_Group::NewInstance(void* newOwner, MDF* existing) {
    // A given instance is reused and must already be a GRP_Group, since the cast is not checked.
    GRP_Group* g = existing ? static_cast<GRP_Group*>(existing) : new (std::nothrow) GRP_Group;
    if (!g) return nullptr;
    g->members.clear();
    g->members.reserve(1);
    g->owner = newOwner;
    return g;
}

// Duplicates the members and places them around the new owner as the originals stand around the
// old one. The walk guard stops a group that contains itself from being cloned without end; such
// an inner call returns null.
MDF* GRP_Group::Clone(void* newOwner, uint32_t flags, MDF* existing) {
    const Walk walk(this);
    if (!walk.First()) return nullptr;
    auto* copy = static_cast<GRP_Group*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    copy->list = list;
    // The list resource is shared between both groups, so the copy takes a reference of its own,
    // which Unregister releases.
    if (list) wor::AddRef(list);
    // A nonzero value later allows GRP_DuplicateDestroy to remove the duplicated members.
    copy->duplicationFlags = flags;
    OBJ* oldOwner = OwnerObject();
    OBJ* newOwnerObject = static_cast<OBJ*>(newOwner);
    mth::Transform relative;
    // Stays the identity when either owner has no transforms; the duplicates then appear exactly
    // where the originals are.
    MTH_TransformSetIdentity(relative);
    if (oldOwner && oldOwner->transforms && newOwnerObject && newOwnerObject->transforms) {
        OBJ_UpdateTransform(oldOwner);
        OBJ_UpdateTransform(newOwnerObject);
        OBJ_TransformInvert(relative, oldOwner->Current());
        OBJ_TransformMultiply(relative, relative, newOwnerObject->Current());
    }
    for (OBJ* m : std::vector<OBJ*>(members)) {
        // Members without a placement are not duplicated.
        if (!m || !m->transforms) continue;
        OBJ_UpdateTransform(m);
        mth::Transform t;
        // With no rotation, an old owner at x = 10 and a new one at x = 100 give a relative offset
        // of 90, so a member at 12 is duplicated at 102.
        OBJ_TransformMultiply(t, m->Current(), relative);
        OBJ* d = OBJ_Duplicate(m, flags != 0, &t, false, 0);
        if (!d) continue;
        WOR_RegisterObject(d);
        GRP_AddMember(copy, d);
    }
    MDF_CopyBase(this, newOwner, copy);
    return copy;
}

// Merges two boxes at once: a and c collect minima, b and d maxima. When no object has bounds the
// answer is false and the outputs are left untouched.
bool GRP_UnionCollisionBounds(const std::vector<OBJ*>& objects, Vector3* a, Vector3* b, Vector3* c, Vector3* d) {
    if (!a || !b || !c || !d) return false;
    bool any = false;
    for (OBJ* o : objects) {
        Vector3 oa, ob, oc, od;
        if (!o || !OBJ_GetCollisionBounds(o, oa, ob, oc, od)) continue;
        // The first box found is copied rather than merged, so the callers' initial values do not
        // enter the result.
        if (!any) {
            *a = oa, *b = ob, *c = oc, *d = od;
        } else {
            *a = mth::MTH_Min(*a, oa);
            *b = mth::MTH_Max(*b, ob);
            *c = mth::MTH_Min(*c, oc);
            *d = mth::MTH_Max(*d, od);
        }
        any = true;
    }
    return any;
}

bool GRP_Group::GetCollisionBounds(Vector3* a, Vector3* b, Vector3* c, Vector3* d) {
    const Walk walk(this);
    if (!walk.First()) return false;
    OBJ_ObjectList* l = List();
    // Only a list group reports collision bounds; a plain group has no list and answers false.
    return l && GRP_UnionCollisionBounds(l->objects, a, b, c, d);
}

void GRP_Group::OnApplyChanged(uint32_t active, uint32_t second) {
    const Walk walk(this);
    if (!walk.First()) return;
    (void)active;
    // A nonzero second argument leaves the members as they are.
    if (second != 0) return;
    for (OBJ* m : std::vector<OBJ*>(members))
        if (m) OBJ_UpdateApplyActive(m);
}

void GRP_Group::OnRenderChanged(uint32_t active) {
    const Walk walk(this);
    if (!walk.First()) return;
    (void)active;
    Refresh(1);
    for (OBJ* m : std::vector<OBJ*>(members))
        if (m) OBJ_UpdateRenderActive(m);
}

void GRP_Group::OnFatherChanged(OBJ* oldObject, OBJ* newObject) {
    const Walk walk(this);
    if (!walk.First()) return;
    if (OBJ_ObjectList* l = List()) {
        // A list group swaps the pointer in the list itself; a plain group instead passes the
        // change on to its members.
        std::replace(l->objects.begin(), l->objects.end(), oldObject, newObject);
        return;
    }
    for (OBJ* m : std::vector<OBJ*>(members))
        if (m) OBJ_ReplaceObjectRef(m, oldObject, newObject);
}

bool GRP_Group::GetLocalBoundingVolume(BoundingBoxData* destination) {
    const Walk walk(this);
    if (!walk.First()) return false;
    if (!destination) return false;
    return GRP_MembersLocalBounds(members, *destination, OwnerObject()) != 0;
}

bool GRP_Group::GetWorldBoundingVolume(BoundingVolume* destination, uint32_t flag) {
    const Walk walk(this);
    if (!walk.First()) return false;
    if (!destination) return false;
    mth::Box box;
    // The box is built in a local first, so the destination is not changed when no bounds are
    // found.
    if (!GRP_MembersWorldBounds(members, box, flag, OwnerObject())) return false;
    destination->SetBox(box);
    return true;
}

void GRP_Group::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, GRP_Read, "GRP_Read");
}

// Finishes the loaded references. Foreign objects go first, then a list group resolves its list
// and stops, while a plain group claims each member, gives it a world and initialises it if that
// has not been done.
void GRP_Group::OnLoaded() {
    DropForeign();
    if (OBJ_ObjectList* l = List()) {
        OBJ_ObjectListResolve(l, false);
        return;
    }
    World* w = OwnerWorld(this);
    OBJ_KernelState* s = WOR_Objects();
    for (size_t i = 0; i < members.size(); ++i) {
        OBJ*& m = members[i];
        if (!m) continue;
        // One holder per object, and no chain of holders may come back to
        // it: such a member is left out.
        if ((m->holder && m->holder != this) || ReachedUpHolders(m, OwnerObject())) {
            // The slot gives its reference back before it is cleared. This happens, for example,
            // when this group's owner is itself held by a group whose owner is m.
            wor::Release(m);
            m = nullptr;
            continue;
        }
        // Holder and world are set before OBJ_InitOnce, so the initialisation can already rely on
        // them.
        m->holder = this;
        m->world = w;
        // Once per object, by the first holder to finish it: a search of the
        // list for each member would make a load quadratic.
        if (m->status & OBJ_S_InitOnce) continue;
        // Without the kernel state there is no registration queue, but the member is still
        // initialised.
        if (s) s->pendingRegistration.Push(m);
        OBJ_InitOnce(m);
    }
}

void GRP_Group::OnWorldStartPass1() {
    const Walk walk(this);
    if (!walk.First()) return;
    if (OBJ_ObjectList* l = List()) {
        // The first pass of a list group belongs to the list as a whole; OnWorldStartPass2 has no
        // counterpart for it.
        OBJ_ObjectListLoadPass1(l);
        return;
    }
    ForEachMemberComponent(this, [](MDF* c) { c->OnWorldStartPass1(); });
}

void GRP_Group::OnWorldStartPass2() {
    const Walk walk(this);
    if (!walk.First()) return;
    if (IsListGroup()) return;
    ForEachMemberComponent(this, [](MDF* c) { c->OnWorldStartPass2(); });
}

void GRP_Group::OnInitialStateReset() {
    const Walk walk(this);
    if (!walk.First()) return;
    ForEachMemberComponent(this, [](MDF* c) { c->OnInitialStateReset(); });
}

void* GRP_CheckLoaded(loa::LoadRequest* request) {
    // The group comes back from the request's user data, where GRP_Read stored it.
    if (auto* g = wor::UserData<GRP_Group>(request)) g->DropForeign();
    // This request exists for the check alone and produces no resource.
    return nullptr;
}

// Reads the list key and, from version 1 on, the member keys. It queues loads instead of waiting
// for them, so the pointers are filled in after this function has returned.
void* GRP_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* g = MDF_ReadBegin<GRP_Group>(request, reader, header);
    if (!g) return nullptr;
    uint32_t listKey = 0;
    LOA_ReadU32(reader, listKey);
    // The list pointer is the destination itself; whether the group counts as a list group is
    // therefore known only once this request is served.
    wor::QueueLoad(listKey, nullptr, &g->list, OBJ_ReadObjectList, "OBJ_ReadObjectList");
    if (g->version >= 1) {
        uint32_t n = 0;
        LOA_ReadU32(reader, n);
        // Each record takes 8 bytes: a count beyond the entry is cut to it.
        n = std::min<uint32_t>(n, reader.Remaining() / 8);
        if (n != 0) {
            // Filled by the loader later: the slots must not move meanwhile.
            g->members.assign(n, nullptr);
            g->members.shrink_to_fit();
        }
        World* w = OwnerWorld(g);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t key = 0, unused = 0;
            LOA_ReadU32(reader, key);
            LOA_ReadU32(reader, unused);
            // The address of the slot is handed out, which is why the vector got its final size
            // above and must not grow before the loads are done.
            wor::QueueLoad(key, w, reinterpret_cast<void**>(&g->members[i]), OBJ_ReadObject, "OBJ_ReadObject");
        }
        LOA_Skip(reader, 64);
        if (g->version >= 2) LOA_Skip(reader, 4);
    }
    // The object model walks members before the group's OnLoaded: what the
    // loader hands in is checked as soon as the requests above are served.
    if (loa::Interface* loader = loa::GetInterface())
        loader->QueueLoad(0, nullptr, GRP_CheckLoaded, "GRP_CheckLoaded", PTR32_Encode(g), loa::kCallRequest);
    MDF_LoadClose(reader);
    return g;
}

// ---------------------------------------------------------------- script natives

OBJ* GRP_ObjGetByRank(GRP_Group* g, int32_t rank) {
    if (!g || rank < 0) return nullptr;
    const auto r = static_cast<size_t>(rank);
    // A rank past the end gives null, and so does an empty slot. A script cannot tell the two
    // apart without asking for the count.
    if (OBJ_ObjectList* l = g->List()) return r < l->objects.size() ? l->objects[r] : nullptr;
    return r < g->members.size() ? g->members[r] : nullptr;
}

int32_t GRP_ObjGetCount(GRP_Group* g) {
    if (!g) return 0;
    if (OBJ_ObjectList* l = g->List()) return static_cast<int32_t>(l->objects.size());
    // Counts slots, including null ones, so that ranks from 0 to count - 1 cover the whole vector.
    return static_cast<int32_t>(g->members.size());
}

void GRP_ApplySet(GRP_Group* g, int32_t on) {
    // Passes false, so in a plain group only the owner's request bit changes.
    SwitchMembers(g, on, OBJ_C_ApplyRequested, OBJ_UpdateApplyActive, false);
}

void GRP_RenderSet(GRP_Group* g, int32_t on) {
    // Passes true, so in a plain group the members get the render request bit as well as the
    // owner.
    SwitchMembers(g, on, OBJ_C_RenderRequested, OBJ_UpdateRenderActive, true);
}

// Shifts the members by the same distance as the owner and keeps their rotation. An owner going
// from x = 10 to x = 15 gives a delta of 5, and a member at 12 ends at 17.
void GRP_OwnerPosSet(GRP_Group* g, const Vector3& position) {
    OBJ* owner = g ? g->OwnerObject() : nullptr;
    if (!owner || !owner->transforms) return;
    OBJ_UpdateTransform(owner);
    // Must be taken before the owner is moved, since afterwards the difference would be zero.
    const Vector3 delta = position - owner->Current().position;
    for (OBJ* m : MovableMembers(g)) {
        OBJ_UpdateTransform(m);
        mth::Transform t = m->Current();
        t.position = t.position + delta;
        OBJ_SetMatrix(m, t, true, true);
        MarkPlacedWhenAsked(m);
    }
    owner->SetPosition(position);
}

Vector3 GRP_OwnerPosGet(GRP_Group* g) {
    OBJ* owner = g ? g->OwnerObject() : nullptr;
    // A missing group, owner or placement answers with a default vector; the axis getters below do
    // the same.
    return owner && owner->transforms ? owner->GetPosition() : Vector3{};
}

void GRP_HorizonSet(GRP_Group* g, const Vector3& a, const Vector3& b) { OrientOwner(g, a, b, &OBJ::SetOrientationXZ); }
void GRP_SightSet(GRP_Group* g, const Vector3& a, const Vector3& b) { OrientOwner(g, a, b, &OBJ::SetOrientationYZ); }
void GRP_BankingSet(GRP_Group* g, const Vector3& a, const Vector3& b) { OrientOwner(g, a, b, &OBJ::SetOrientationZY); }

Vector3 GRP_HorizonGet(GRP_Group* g) {
    OBJ* owner = g ? g->OwnerObject() : nullptr;
    return owner && owner->transforms ? owner->GetAxisX() : Vector3{};
}
Vector3 GRP_SightGet(GRP_Group* g) {
    OBJ* owner = g ? g->OwnerObject() : nullptr;
    return owner && owner->transforms ? owner->GetAxisY() : Vector3{};
}
Vector3 GRP_BankingGet(GRP_Group* g) {
    OBJ* owner = g ? g->OwnerObject() : nullptr;
    return owner && owner->transforms ? owner->GetAxisZ() : Vector3{};
}

// Climbs one level only: the result is the owner of the group that directly holds o, or null when
// no group does.
OBJ* GRP_OwnerGet(OBJ* o) { return o && o->holder ? o->holder->OwnerObject() : nullptr; }

void GRP_DuplicateDestroy(GRP_Group* g) {
    // Acts only on a plain group that was cloned with nonzero flags, so members that were loaded
    // with a group are left alone.
    if (!g || g->IsListGroup() || g->duplicationFlags == 0) return;
    std::vector<OBJ*> copies(g->members);
    // Emptied first, so that the group no longer names objects whose destruction has been
    // requested.
    g->members.clear();
    for (OBJ* m : copies)
        if (m) {
            m->holder = nullptr;
            OBJ_DestroyRequest(m);
        }
}

// Takes o out of the group without destroying it. Objects held by another group, and list groups,
// are left unchanged.
void GRP_Extract(GRP_Group* g, OBJ* o) {
    if (!g || !o || o->holder != g || g->IsListGroup()) return;
    auto it = std::find(g->members.begin(), g->members.end(), o);
    if (it == g->members.end()) return;
    *it = g->members.back();
    // The last member has filled the gap, so ranks change: removing B from A, B, C, D leaves A, D,
    // C.
    g->members.pop_back();
    o->holder = nullptr;
}

void GRP_OwnerRejoinAndOrient(GRP_Group* g, OBJ* target) {
    OBJ* owner = g ? g->OwnerObject() : nullptr;
    if (!owner || !owner->transforms || !target || !target->transforms) return;
    OBJ_UpdateTransform(owner);
    OBJ_UpdateTransform(target);
    mth::Transform inverse;
    OBJ_TransformInvert(inverse, owner->Current());
    // Copied because the target may itself be a member, and moving it would otherwise change the
    // goal for the members after it.
    const mth::Transform goal = target->Current();
    // The members move while the old owner placement still applies; the owner follows last. No
    // local placements are recomputed here, unlike in OrientOwner.
    MoveMembersRigidly(g, inverse, goal, false);
    OBJ_SetMatrix(owner, goal, true, true);
}

// Puts the members back in their initial arrangement around the owner's present placement; the
// owner itself does not move.
void GRP_OwnerChildMoveToInit(GRP_Group* g) {
    OBJ* owner = g ? g->OwnerObject() : nullptr;
    if (!owner || !owner->transforms) return;
    OBJ_UpdateTransform(owner);
    mth::Transform ownerInit;
    OBJ_GetInitGlobalTransform(owner, ownerInit);
    mth::Transform inverse;
    OBJ_TransformInvert(inverse, ownerInit);
    const mth::Transform now = owner->Current();
    for (OBJ* m : MovableMembers(g)) {
        mth::Transform init;
        OBJ_GetInitGlobalTransform(m, init);
        mth::Transform t;
        // The member's current position plays no part. An owner that began at x = 10 and is now at
        // 15 puts a member that began at 12 at 17, wherever it had wandered.
        OBJ_TransformMultiply(t, init, inverse);
        OBJ_TransformMultiply(t, t, now);
        OBJ_SetMatrix(m, t, true, true);
        MarkPlacedWhenAsked(m);
    }
}
