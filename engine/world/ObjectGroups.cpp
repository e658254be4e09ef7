// Group membership helpers, the world's object array and object-list order.

#include "world/ObjectGroups.h"

#include <algorithm>
#include <unordered_set>

#include "anim/animation/ObjectList.h"
#include "world/Group.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"
#include "world/World.h"
#include "world/WorldLog.h"

using mth::Vector3;

// ---------------------------------------------------------------- world object array

void WOR_AddObject(World* world, OBJ* o) {
    // No search for an existing entry is made, and WOR_RemoveObject takes out only the first
    // match, so an object should be added once.
    if (world && o) world->objects.push_back(o);
}

// Moves the last object into the hole, so array order and the index of that object change; an
// object not listed leaves the array untouched.
void WOR_RemoveObject(World* world, OBJ* o) {
    if (!world || !o) return;
    auto& v = world->objects;
    auto it = std::find(v.begin(), v.end(), o);
    if (it == v.end()) return;
    *it = v.back();
    v.pop_back();
}

// ---------------------------------------------------------------- membership

GRP* OBJ_GetGroupById(OBJ* o, uint16_t id) {
    return static_cast<GRP*>(OBJ_FindComponentById(o, GRP_TypeKey, id));
}

void GRP_AddMember(GRP* g, OBJ* o) {
    if (!g || !o) return;
    // Climb to the outermost owner; a chain longer than any real one is bad data.
    for (int steps = 0; o->holder; ++steps) {
        // Tested at every level of the climb, so an object already inside g through nested groups
        // is left alone. If o sits in a group owned by P, and P is free, P is what joins g.
        if (o->holder == g) return;
        OBJ* owner = o->holder->OwnerObject();
        if (!owner || steps > 4096) return;
        o = owner;
    }
    if (o == g->OwnerObject()) return;  // a group never holds its own owner
    if (std::find(g->members.begin(), g->members.end(), o) != g->members.end()) return;
    g->members.push_back(o);
    o->holder = g;
    // A member leaves the world's array but keeps its world pointer, which GRP_RemoveMember uses
    // to list it there again.
    if (o->world) WOR_RemoveObject(o->world, o);
}

int32_t GRP_RemoveMember(GRP* g, OBJ* o) {
    if (!g) return 0;
    auto it = std::find(g->members.begin(), g->members.end(), o);
    const int32_t count = static_cast<int32_t>(g->members.size());
    if (!o || it == g->members.end()) return count;
    // Taken before the swap. Afterwards this index names the former last member, or equals the new
    // size if the removed one was last.
    const int32_t index = static_cast<int32_t>(it - g->members.begin());
    *it = g->members.back();
    g->members.pop_back();
    o->holder = nullptr;
    if (o->world) WOR_AddObject(o->world, o);
    return index;
}

namespace {

void Collect(OBJ* o, std::vector<OBJ*>& list, uint32_t options, std::unordered_set<const OBJ*>& walked) {
    if (!walked.insert(o).second) return;
    for (uint16_t id = 0;; ++id) {
        GRP* g = OBJ_GetGroupById(o, id);
        if (!g) break;
        // Walking a copy keeps the loop valid should g->members change meanwhile.
        const std::vector<OBJ*> members = g->members;
        for (OBJ* m : members) {
            if (!m) continue;
            if (options & 1) {
                if (!(m->status & OBJ_S_PendingInit)) {
                    list.push_back(m);
                    m->status |= OBJ_S_PendingInit;
                }
            } else if (options & 2) {
                if (!(m->status & OBJ_S_Collected)) {
                    list.push_back(m);
                    m->status |= OBJ_S_Collected;
                }
            } else {
                list.push_back(m);
            }
            // Runs even for a member whose mark was already set and which was therefore not
            // listed, so its own members are still reached. The walked set ends the recursion when
            // groups hold each other.
            Collect(m, list, options, walked);
        }
    }
}

void CollectTree(GRP* g, std::vector<OBJ*>& list, std::unordered_set<const GRP*>& walked) {
    if (!walked.insert(g).second) return;
    for (OBJ* m : std::vector<OBJ*>(g->members)) {
        if (!m) continue;
        list.push_back(m);
        for (uint16_t id = 0;; ++id) {
            GRP* sub = OBJ_GetGroupById(m, id);
            if (!sub) break;
            // Nested groups with a list set are not entered; the group given by the caller is
            // walked without that test.
            if (!sub->list && !sub->members.empty()) CollectTree(sub, list, walked);
        }
    }
}

bool HasPlainGroupWithMembers(OBJ* o) {
    for (uint16_t id = 0;; ++id) {
        GRP* g = OBJ_GetGroupById(o, id);
        if (!g) return false;
        if (!g->list && !g->members.empty()) return true;
    }
}

}  // namespace

void OBJ_CollectGroupMembers(OBJ* o, std::vector<OBJ*>& list, uint32_t options) {
    if (!o) return;
    std::unordered_set<const OBJ*> walked;
    Collect(o, list, options, walked);
}

void GRP_CollectTree(GRP* g, std::vector<OBJ*>& list) {
    if (!g) return;
    std::unordered_set<const GRP*> walked;
    CollectTree(g, list, walked);
}

// Also answers 1 for an object that is itself held by a group, whether or not it has members.
uint32_t OBJ_HasGroupMembers(OBJ* o) { return (o && (o->holder || HasPlainGroupWithMembers(o))) ? 1 : 0; }

// ---------------------------------------------------------------- bounds of member sets

uint32_t GRP_GetHierarchyLocalBounds(OBJ* o, mth::Box& box) {
    // A held object answers with its own box even if it has groups. GRP_MembersLocalBounds calls
    // back into this function for its members, so this branch is what stops the mutual recursion.
    if (o->holder || !HasPlainGroupWithMembers(o)) {
        OBJ_GetLocalBounds(o, box);
        return 1;
    }
    std::vector<OBJ*> members;
    members.reserve(10);
    OBJ_CollectGroupMembers(o, members, 0);
    GRP_MembersLocalBounds(members, box, o);
    return 1;
}

uint32_t GRP_MembersLocalBounds(const std::vector<OBJ*>& list, mth::Box& box, OBJ* reference) {
    box = mth::Box::Empty();
    if (list.empty() || !reference) return 0;
    OBJ_UpdateTransform(reference);
    mth::Transform inv;
    OBJ_TransformInvert(inv, reference->Current());
    for (OBJ* m : list) {
        // Entries without transforms add nothing; if all are skipped, the box stays empty although
        // the answer is 1.
        if (!m || !m->transforms) continue;
        mth::Box mb;
        // Members hold a holder, so this is their own local box.
        GRP_GetHierarchyLocalBounds(m, mb);
        OBJ_UpdateTransform(m);
        mth::Box corners = mth::Box::Empty();
        // Bits 0, 1 and 2 of i choose maximum or minimum on x, y and z: i = 5 is maximum x,
        // minimum y, maximum z. All eight corners are needed because a rotation can make any of
        // them the extreme one.
        for (int i = 0; i < 8; ++i) {
            const Vector3 c{(i & 1) ? mb.maximum.x : mb.minimum.x, (i & 2) ? mb.maximum.y : mb.minimum.y,
                            (i & 4) ? mb.maximum.z : mb.minimum.z};
            const Vector3 p = mth::MTH_TransformPoint(inv, mth::MTH_TransformPoint(m->Current(), c));
            corners.minimum = mth::MTH_Min(corners.minimum, p);
            corners.maximum = mth::MTH_Max(corners.maximum, p);
        }
        mth::BOX_Union(box, corners);
    }
    return 1;
}

uint32_t GRP_MembersWorldBounds(const std::vector<OBJ*>& list, mth::Box& box, uint32_t flag, OBJ* reference) {
    box = mth::Box::Empty();
    if (list.empty() || !reference) return 0;
    OBJ_UpdateTransform(reference);
    const Vector3 ref = reference->Current().position;
    for (OBJ* m : list) {
        if (!m || !m->transforms) continue;
        mth::Box mb;
        // A member's world box already stands where the member is.
        OBJ_GetWorldBounds(m, mb, flag);
        // Only the position is subtracted, so the box stays aligned to the world axes whatever the
        // reference's rotation. With the reference at x = 10, a member spanning 12 to 14 gives 2
        // to 4.
        mth::Box moved{mb.centre - ref, mb.minimum - ref, mb.maximum - ref};
        mth::BOX_Union(box, moved);
    }
    return 1;
}

// ---------------------------------------------------------------- object-list order

uint32_t OBJ_OrderObjectList(OBJ_ObjectList& list) {
    std::vector<OBJ*>& L = list.objects;
    std::vector<uint16_t>& V = list.entryWords;
    std::vector<uint32_t>& K = list.keys;
    if (L.empty()) return 0;
    // Missing entry words become 1, so those entries wait for their father. The three arrays share
    // one index and must be resized and erased together.
    V.resize(L.size(), 1);
    K.resize(L.size(), 0);
    for (size_t k = 0; k < L.size();) {
        if (L[k]) {
            ++k;
            continue;
        }
        L.erase(L.begin() + static_cast<std::ptrdiff_t>(k));
        V.erase(V.begin() + static_cast<std::ptrdiff_t>(k));
        K.erase(K.begin() + static_cast<std::ptrdiff_t>(k));
    }
    std::vector<OBJ*> N;
    std::vector<uint16_t> NV;
    std::vector<uint32_t> NK;
    N.reserve(L.size());
    auto inList = [](const std::vector<OBJ*>& v, const OBJ* o) { return std::find(v.begin(), v.end(), o) != v.end(); };
    auto indexIn = [](const std::vector<OBJ*>& v, const OBJ* o) {
        return static_cast<size_t>(std::find(v.begin(), v.end(), o) - v.begin());
    };
    size_t i = 0;
    // Each jump to a father without progress is counted; more jumps in a row
    // than entries means the initial-father links go round in a circle.
    size_t jumps = 0;
    while (N.size() < L.size()) {
        // Removing a slot shortens L and can leave i just past its end.
        if (i >= L.size()) i = 0;
        OBJ* o = L[i];
        if (inList(N, o)) {
            i = (i + 1) % L.size();
            continue;
        }
        OBJ* f = OBJ_GetInitFather(o);
        if (o->hierarchy && f && !inList(N, f)) {
            // Tested before the entry word, so an entry with word 0 leaves too when its father is
            // not listed. Children of a removed object then find their own father missing and
            // leave in turn.
            if (!inList(L, f)) {
                // The father is outside the list: the object leaves it.
                OBJ_ObjectListRemoveSlot(&list, i);
                jumps = 0;
                continue;  // index i holds the former last entry now
            }
            // Word 0 cuts the link only while the father is still unplaced; if the father is
            // already in N, the link stays. For a cycle where A follows B, B follows C and C
            // follows A, the fourth jump exceeds the size 3 and B is cut, giving the order B, A,
            // C.
            if (V[i] == 0 || jumps > L.size()) {
                if (jumps > L.size())
                    WOR_Log("[OBJ] object list: initial fathers form a cycle at $k%08X; link cut\n", o->key);
                OBJ_DestroyHierarchy(o, true, true);
                jumps = 0;
                continue;  // examined again, now without hierarchy
            }
            // Placing the father first is what orders the list: [child, father] jumps to index 1,
            // appends the father, wraps to 0 and appends the child.
            i = indexIn(L, f);
            ++jumps;
            continue;
        }
        N.push_back(o);
        NV.push_back(V[i]);
        NK.push_back(K[i]);
        jumps = 0;
        i = (i + 1) % L.size();
    }
    L = std::move(N);
    V = std::move(NV);
    K = std::move(NK);
    return 1;
}
