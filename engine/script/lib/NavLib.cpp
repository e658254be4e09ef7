// COB_ and NAV_: the collision map's own functions (on the call's
// receiver), the global navigation parameters, layers and paths of a map
// named by the first argument, and the path functions.

#include "script/lib/NavLib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/Ptr32.h"
#include "navigation/CollisionMap.h"
#include "navigation/DynamicWalls.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/NavQueries.h"
#include "navigation/RayCast.h"
#include "navigation/Routing.h"
#include "navigation/TriangleNav.h"
#include "navigation/Triangulate.h"
#include "script/lib/ResultPush.h"
#include "script/lib/TypeLibrary.h"
#include "script/vm/CoreLibrary.h"
#include "script/vm/Keywords.h"
#include "script/vm/Registry.h"
#include "script/vm/TriggerRun.h"
#include "world/Object.h"

using mth::Vector3;
using scr::Full;
using scr::Pop;
using scr::Push;
using scr::Under;

namespace {

// A handler here leaves in one of three ways: Next once its work is done, Under when a pop finds
// the stack short, Full when a result cannot be pushed. A bad map, layer, node or path is not a
// stack error: the handler still finishes normally, with a failure value or no effect.
uintptr_t Next(uint32_t* ip) { return scr::NextOne(ip); }
using scr::PushedFloat;
using scr::PushedInt;
using scr::PushedVector;

// May be null, so handlers test it before use. They pop all their arguments first, which keeps the
// stack balanced for the script even when there is no map to work on.
COB* Receiver() { return SCR_TypeTarget<COB>(COB_TypeKey); }

}  // namespace

// Accepts either a map component itself or a world object that carries one. The component test
// comes first; failing that, the reference must be a pool object before it is treated as an OBJ,
// and its first component of the map type is taken. That component must be live as well, so a
// caller gets a live map or null.
COB* NAV_MapOf(void* reference) {
    if (!reference) return nullptr;
    if (COB_IsLive(static_cast<MDF*>(reference))) return static_cast<COB*>(reference);
    if (!OBJ_IsPoolObject(reference)) return nullptr;
    MDF* m = OBJ_GetNthComponent(static_cast<OBJ*>(reference), COB_TypeKey, 0);
    return COB_IsLive(m) ? static_cast<COB*>(m) : nullptr;
}

// The sign test has to precede the cast, since -1 as a size_t would be a huge index. A non-null
// layer also proves that the map is non-null, and callers rely on that when they dereference the
// map after testing only the layer. The map keeps ownership of the layer.
NavLayer* NAV_LayerOf(COB* map, int32_t layer) {
    if (!map || layer < 0 || size_t(layer) >= map->layers.size()) return nullptr;
    return map->layers[size_t(layer)].get();
}

// Brings a world position into the space that the mesh, layers and paths are kept in. The inverse
// is worked out anew from the owner's current transform on each call, so results follow a map that
// moves. NAV_ToWorld is the way back.
Vector3 NAV_ToMap(const COB& map, const Vector3& world) {
    mth::Transform inverse;
    mth::MTH_TransformInvert(inverse, map.OwnerTransform());
    return mth::MTH_TransformPoint(inverse, world);
}

Vector3 NAV_ToWorld(const COB& map, const Vector3& local) { return mth::MTH_TransformPoint(map.OwnerTransform(), local); }

int32_t NAV_BuildData(COB* map, float radius) { return map ? NAV_BuildLayer(*map, radius) : -1; }

// The path id is both input and output: the request starts from the id the caller holds and the
// caller gets back whatever id NAV_ComputePath leaves in it. With a bad layer or map nothing runs
// and *path keeps its value.
void NAV_PathComputeWorld(COB* map, int32_t layer, int32_t* path, int32_t maxNodes, const Vector3& start,
                          const Vector3& goal, float searchDistance, uintptr_t owner) {
    if (!NAV_LayerOf(map, layer) || !path) return;
    NavPathRequest r;
    r.pathId = *path;
    r.layer = uint16_t(layer);
    // Clamped before narrowing so that a large count cannot wrap: 70000 becomes 65534, where a
    // plain cast would give 4464. A negative count becomes 0.
    r.depthLimit = uint16_t(std::clamp(maxNodes, 0, 0xFFFE));
    // Two conversions in a fixed order: world to map space in metres, then metres to the
    // navigation units. Swapping them would feed navigation units to a transform that works in
    // metres.
    r.start = NAV_FromMetres(NAV_ToMap(*map, start));
    r.goal = NAV_FromMetres(NAV_ToMap(*map, goal));
    r.searchDistance = searchDistance;
    r.owner = owner;
    NAV_ComputePath(*map, r);
    *path = r.pathId;
}

// Returns how many ids were copied, not how long the path is. With 12 nodes and room for 8 it
// writes 8 and returns 8; an unreadable path writes nothing and returns 0.
int32_t NAV_PathNodeGet(int32_t path, int32_t* out, uint32_t capacity) {
    const NavPath* p = NAV_ReadablePath(path);
    if (!p) return 0;
    // The script's array holds `capacity` entries: nothing is written past it.
    const uint32_t n = std::min<uint32_t>(uint32_t(p->nodes.size()), capacity);
    for (uint32_t i = 0; i < n; ++i) out[i] = p->nodes[i];
    return int32_t(n);
}

// Leaves *out alone when it returns false, so a caller that wants a default must set it
// beforehand, as NodePosGet does with a zero vector.
bool NAV_NodePosGet(COB* map, int32_t layer, int32_t node, Vector3* out) {
    const NavLayer* l = NAV_LayerOf(map, layer);
    // Being in range does not make a node live: removed nodes stay in the vector as slots marked
    // free, so the flag is tested too. The range tests must come first because the flag is read
    // from the slot itself.
    if (!l || node < 0 || size_t(node) >= l->nodes.size() || (l->nodes[size_t(node)].flags & NAV_NodeFreeSlot))
        return false;
    *out = NAV_ToWorld(*map, NAV_ToMetres(l->Position(uint16_t(node))));
    return true;
}

namespace {

// ---- COB_ on the receiver ----

uintptr_t TypeGet(uint32_t* ip) {
    COB* m = Receiver();
    return PushedInt(ip, m ? int32_t(m->mode) : 0);
}
// Works on a global setting rather than on the receiver, so it takes effect with no map at hand.
// Only the low 16 bits of the script's number are passed on.
uintptr_t RayCastTypeSet(uint32_t* ip) {
    int32_t type;
    if (!SCR_PopInt(type)) return Under(ip);
    COB_RayCastTypeSet(uint16_t(type));
    return Next(ip);
}
uintptr_t CrossableGet(uint32_t* ip) {
    COB* m = Receiver();
    return PushedInt(ip, m ? int32_t(m->collisionFlags) : 0);
}
uintptr_t CrossableSet(uint32_t* ip) {
    int32_t set, clear;
    // Arguments come off the stack last one first, so clear is the script's second argument and
    // set its first. The same reversed reading applies to the pop chains below.
    if (!SCR_PopInt(clear) || !SCR_PopInt(set)) return Under(ip);
    // Set is applied before clear, so a bit named in both ends up off. From 1 with set 6 and clear
    // 2: 1 | 6 is 7, and 7 without 2 is 5.
    if (COB* m = Receiver()) m->collisionFlags = (m->collisionFlags | uint32_t(set)) & ~uint32_t(clear);
    return Next(ip);
}
uintptr_t FlagsSet(uint32_t* ip) {
    int32_t set, clear;
    if (!SCR_PopInt(clear) || !SCR_PopInt(set)) return Under(ip);
    // Same rule as CrossableSet, on the map's own flags instead of its collision flags: clear wins
    // over set.
    if (COB* m = Receiver()) m->flags = (m->flags | uint32_t(set)) & ~uint32_t(clear);
    return Next(ip);
}
// Word w of the material's record in the first (or second) table.
template <int Word, bool Second>
uintptr_t MaterialWord(uint32_t* ip) {
    int32_t id;
    if (!SCR_PopInt(id)) return Under(ip);
    COB* m = Receiver();
    const COB_MaterialTable* t = m ? (Second ? m->secondaryMaterials : m->materials) : nullptr;
    // The default material stands in only when the first table is missing, which includes having
    // no map. When a table exists its own lookup decides, and a null record reads as 0. The second
    // table has no default, so its absence also reads as 0.
    const COB_MaterialRecord* r = t ? t->Find(uint32_t(id)) : (Second ? nullptr : COB_DefaultMaterial());
    // Word counts from 1 in the template arguments, hence the subtraction: MaterialWord<4, false>
    // reads words[3] of the first table.
    return PushedInt(ip, r ? int32_t(r->words[Word - 1]) : 0);
}
uintptr_t ElemNbGet(uint32_t* ip) {
    COB* m = Receiver();
    // The mesh is optional on a live map, so it is tested apart from the map; a map without one
    // counts as having no elements.
    return PushedInt(ip, m && m->mesh ? int32_t(m->mesh->elements.size()) : 0);
}
uintptr_t ElemTriangleNbGet(uint32_t* ip) {
    int32_t e;
    if (!SCR_PopInt(e)) return Under(ip);
    COB* m = Receiver();
    const bool ok = m && m->mesh && e >= 0 && size_t(e) < m->mesh->elements.size();
    // An element index out of range answers 0, the same as an element without triangles, so a
    // script that must tell them apart has to check against the element count first.
    return PushedInt(ip, ok ? int32_t(m->mesh->elements[size_t(e)].triangles.size()) : 0);
}
uintptr_t VertexNbGet(uint32_t* ip) {
    COB* m = Receiver();
    return PushedInt(ip, m && m->mesh ? int32_t(m->mesh->vertices.size()) : 0);
}
uintptr_t VertexGet(uint32_t* ip) {
    int32_t v;
    if (!SCR_PopInt(v)) return Under(ip);
    COB* m = Receiver();
    const bool ok = m && m->mesh && v >= 0 && size_t(v) < m->mesh->vertices.size();
    // The vertex is given in map space, with no owner transform applied. A bad index gives the
    // zero vector, which a real vertex could also hold.
    return PushedVector(ip, ok ? m->mesh->vertices[size_t(v)] : Vector3{});
}

// Triangle ids come from scripts: one that names no triangle of the mesh
// writes nothing and answers the failure value.
const COB_Mesh* MeshWith(COB* m, int32_t triangle) {
    // A triangle id packs an element and an index within it, so it cannot be checked against a
    // simple count; ValidId does that, and a negative id reaches it as a large unsigned value. A
    // non-null result also proves that m is non-null, which lets callers use *m without another
    // test. The map still owns the mesh.
    return m && m->mesh && m->mesh->ValidId(uint32_t(triangle)) ? m->mesh.get() : nullptr;
}
template <bool World>
uintptr_t TriGetVertices(uint32_t* ip) {
    uint8_t* out[3];
    // These items are the script's output variables: SCR_PopValue yields their address and the
    // results are copied there later. Counting k down puts the last one popped, which is the
    // script's first, in out[0].
    for (int k = 2; k >= 0; --k)
        if (!(out[k] = SCR_PopValue(12))) return Under(ip);
    int32_t triangle;
    if (!SCR_PopInt(triangle)) return Under(ip);
    COB* m = Receiver();
    if (const COB_Mesh* mesh = MeshWith(m, triangle)) {
        Vector3 c[3];
        mesh->Corners(uint32_t(triangle), c);
        for (int k = 0; k < 3; ++k) {
            // Corners are stored in map space; the World variant moves each through the owner's
            // transform. With an invalid triangle this loop is not reached and the script's three
            // vectors keep their old contents.
            const Vector3 v = World ? NAV_ToWorld(*m, c[k]) : c[k];
            std::memcpy(out[k], &v, 12);
        }
    }
    return Next(ip);
}
// Writes the three neighbours' packed ids and pushes how many exist. A pushed 0 has two readings:
// for a valid triangle without neighbours the outputs are all -1, while for an invalid id they are
// left untouched.
uintptr_t TriProximityGet(uint32_t* ip) {
    uint8_t* out[3];
    for (int k = 2; k >= 0; --k)
        if (!(out[k] = SCR_PopValue(4))) return Under(ip);
    int32_t triangle;
    if (!SCR_PopInt(triangle)) return Under(ip);
    const COB_Mesh* mesh = MeshWith(Receiver(), triangle);
    int32_t count = 0;
    if (mesh) {
        const COB_Neighbour* nb = mesh->Neighbours(uint32_t(triangle));
        for (int k = 0; k < 3; ++k) {
            int32_t id = -1;
            // Both the id and the count belong to this condition, joined by the comma. A side
            // without a neighbour, or a mesh with no neighbour data for the triangle, keeps -1 and
            // is not counted, so sides 0 and 2 joined and side 1 open gives a count of 2.
            if (nb && nb[k].triangle >= 0) id = int32_t(COB_PackTriangle(nb[k].element, uint32_t(nb[k].triangle))), ++count;
            std::memcpy(out[k], &id, 4);
        }
    }
    return PushedInt(ip, count);
}
uintptr_t NodeGmatIdGet(uint32_t* ip) {
    int32_t triangle;
    if (!SCR_PopInt(triangle)) return Under(ip);
    const COB_Mesh* mesh = MeshWith(Receiver(), triangle);
    return PushedInt(ip, mesh ? int32_t(mesh->Triangle(uint32_t(triangle)).material) : -1);
}
uintptr_t NodeNormalGet(uint32_t* ip) {
    int32_t triangle;
    if (!SCR_PopInt(triangle)) return Under(ip);
    COB* m = Receiver();
    const COB_Mesh* mesh = MeshWith(m, triangle);
    Vector3 n{};
    // A valid triangle is not enough here: an element's normals may be fewer than its triangles,
    // so the index is checked against that list before Normal reads it. The result is normalized
    // after the owner's transform, which may change its length. Without a normal the zero vector
    // is pushed.
    if (mesh && COB_TriangleIndex(uint32_t(triangle)) < mesh->elements[COB_TriangleElement(uint32_t(triangle))].normals.size())
        n = mth::MTH_Normalized(mth::MTH_TransformVector(m->OwnerTransform(), mesh->Normal(uint32_t(triangle))));
    return PushedVector(ip, n);
}

// ---- triangle navigation ----

// Triangle ids written into the script's array, never past its length.
int32_t WriteIds(uint8_t* array, uint32_t words, const std::vector<uint32_t>& ids) {
    // Writing is limited to the array, but the returned count is that of the whole route: 10 ids
    // into 6 words writes 6 and returns 10. Code that reads the array back has to bound itself by
    // the array's own length.
    const size_t n = std::min<size_t>(ids.size(), words);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) std::memcpy(array, ids.data(), n * 4);
    return int32_t(ids.size());
}
// Turns an id from the script into one the navigation code can take: an invalid id becomes
// COB_NoTriangle, its mark for none.
uint32_t TriangleOf(COB* m, int32_t id) { return MeshWith(m, id) ? uint32_t(id) : COB_NoTriangle; }

uintptr_t NavShortPath(uint32_t* ip) {
    Vector3 goal, start;
    int32_t goalTri, startTri, depth;
    // Read backwards, the script passes the array, depth, start triangle, start, goal triangle and
    // goal. The array comes off last, so every argument above it has to be popped before PopArray
    // is reached.
    if (!Pop(goal) || !SCR_PopInt(goalTri) || !Pop(start) || !SCR_PopInt(startTri) || !SCR_PopInt(depth))
        return Under(ip);
    uint32_t words = 0;
    uint8_t* array = scr::PopArray(words);
    if (!array) return Under(ip);
    COB* m = Receiver();
    std::vector<uint32_t> ids;
    // Both triangles must belong to this map's mesh before the search runs, and both positions go
    // in as map space. If a check fails ids stays empty, so the script's array is untouched and 0
    // is pushed.
    if (m && MeshWith(m, startTri) && MeshWith(m, goalTri))
        NAV_TriShortPath(*m, ids, depth, uint32_t(startTri), NAV_ToMap(*m, start), uint32_t(goalTri), NAV_ToMap(*m, goal));
    return PushedInt(ip, WriteIds(array, words, ids));
}
uintptr_t NavShortPathToValid(uint32_t* ip) {
    Vector3 start;
    int32_t startTri, depth;
    if (!Pop(start) || !SCR_PopInt(startTri) || !SCR_PopInt(depth)) return Under(ip);
    uint32_t words = 0;
    uint8_t* array = scr::PopArray(words);
    if (!array) return Under(ip);
    COB* m = Receiver();
    std::vector<uint32_t> ids;
    // Same contract as NavShortPath without a goal: where the route ends is left to the search. An
    // invalid start triangle gives an empty route and 0.
    if (m && MeshWith(m, startTri)) NAV_TriShortPathToValid(*m, ids, depth, uint32_t(startTri), NAV_ToMap(*m, start));
    return PushedInt(ip, WriteIds(array, words, ids));
}

// A judge that runs the script's trigger on a stock of its own for each
// call, so a trigger that searches again cannot overwrite it.
NavJudge TriggerJudge(const SCR_Trigger& trigger) {
    // Captures the trigger's head by value, so the judge does not depend on the SCR_Trigger it was
    // made from. Each candidate makes a round trip: its ints, floats and five vectors go into a
    // new stock, the trigger runs on that stock, and the verdict is read back into the candidate.
    return [head = trigger.head](NavCandidate& c) {
        auto stock = std::make_unique<SCR_Stock>();
        std::memcpy(stock->ints, c.ints, sizeof c.ints);
        std::memcpy(stock->floats, c.floats, sizeof c.floats);
        for (int k = 0; k < 5; ++k) std::memcpy(stock->vectors[k], &c.vectors[k], 12);
        SCR_Trigger call{};
        call.head = head;
        SCR_TriggerCallWithStock(&call, stock.get(), false);
        // Only the first int and the first float return to the search. Whatever the trigger writes
        // to the other slots is dropped with the stock.
        c.ints[0] = stock->ints[0];
        c.floats[0] = stock->floats[0];
    };
}
bool PopTrigger(SCR_Trigger& out) {
    const uint8_t* t = SCR_PopValue(SCR_SizeTrigger);
    if (!t) return false;
    // Copied out at once, so the handler's trigger does not depend on the stack item while the
    // remaining arguments are popped.
    std::memcpy(&out, t, sizeof out);
    return true;
}
uintptr_t NavHidePosGet(uint32_t* ip) {
    SCR_Trigger trigger;
    if (!PopTrigger(trigger)) return Under(ip);
    uint32_t threatWords = 0;
    const uint8_t* threatArray = scr::PopArray(threatWords);
    Vector3 start;
    int32_t threatCount, startTri, depth;
    // Below the threat array lie, from the top down, the threat count, the start position, its
    // triangle, the depth and the output array. The threats are read only once the whole list has
    // been popped.
    if (!threatArray || !SCR_PopInt(threatCount) || !Pop(start) || !SCR_PopInt(startTri) || !SCR_PopInt(depth))
        return Under(ip);
    uint32_t words = 0;
    uint8_t* array = scr::PopArray(words);
    if (!array) return Under(ip);
    COB* m = Receiver();
    std::vector<uint32_t> ids;
    if (m && MeshWith(m, startTri)) {
        // The count is held to what the threat array holds.
        std::vector<Vector3> threats(std::min<uint32_t>(uint32_t(std::max(threatCount, 0)), threatWords / 3));
        // Runs over the vector's size, not the script's count. A count of 5 with 12 words of
        // storage gives min(5, 12 / 3) = 4 threats, and a negative count gives none. Each position
        // is moved to map space, where the search works.
        for (size_t i = 0; i < threats.size(); ++i) {
            std::memcpy(&threats[i], threatArray + i * 12, 12);
            threats[i] = NAV_ToMap(*m, threats[i]);
        }
        NAV_TriHidePosition(*m, ids, depth, uint32_t(startTri), NAV_ToMap(*m, start), threats, TriggerJudge(trigger));
    }
    return PushedInt(ip, WriteIds(array, words, ids));
}
uintptr_t NavSpawnPosGet(uint32_t* ip) {
    SCR_Trigger trigger;
    Vector3 start;
    int32_t startTri;
    if (!PopTrigger(trigger) || !Pop(start) || !SCR_PopInt(startTri)) return Under(ip);
    COB* m = Receiver();
    // The search reports to the script through the trigger's calls on candidate positions. The
    // number pushed afterwards is 0 whether or not a search ran, so it carries no result.
    if (m && MeshWith(m, startTri)) NAV_TriSpawnPosition(*m, uint32_t(startTri), NAV_ToMap(*m, start), TriggerJudge(trigger));
    return PushedInt(ip, 0);
}

uintptr_t NavNodeInfoSet(uint32_t* ip) {
    float linkCost;
    int32_t linkFilter, linkTarget, costBits, filterBits, triangle;
    // SCR_PopObjectRef returns just a pointer and cannot report a short stack in the way
    // SCR_PopInt does, so the count is tested before calling it. The other handlers that pop a
    // reference guard it likewise.
    if (!SCR_PopFloat(linkCost) || !SCR_PopInt(linkFilter) || !SCR_PopInt(linkTarget) || SCR_Stack.count == 0)
        return Under(ip);
    void* owner = SCR_PopObjectRef();
    if (!SCR_PopInt(costBits) || !SCR_PopInt(filterBits) || !SCR_PopInt(triangle)) return Under(ip);
    COB* m = Receiver();
    if (m && MeshWith(m, triangle)) {
        NavTriangleInfo info;
        info.filterBits = uint32_t(filterBits);
        info.costBits = uint32_t(costBits);
        info.owner = reinterpret_cast<uintptr_t>(owner);
        // A link target that is not a triangle of this mesh is stored as COB_NoTriangle, so no
        // invalid id given by a script ends up in the record.
        info.linkTarget = TriangleOf(m, linkTarget);
        info.linkFilterBits = uint32_t(linkFilter);
        info.linkCost = linkCost;
        NAV_SetTriangleInfo(*m, uint32_t(triangle), info);
    }
    return Next(ip);
}
// Two separate answers: ok tells whether the argument was there, the pointer whether the triangle
// has a record. Callers return Under only on a false ok and treat a null pointer as a triangle
// without data.
const NavTriangleInfo* PoppedInfo(bool& ok) {
    int32_t triangle;
    ok = SCR_PopInt(triangle);
    COB* m = Receiver();
    // ok must be tested first, because triangle has no value when the pop failed.
    return ok && m ? NAV_TriangleInfo(*m, uint32_t(triangle)) : nullptr;
}
uintptr_t NavNodeMdfGet(uint32_t* ip) {
    bool ok;
    const NavTriangleInfo* info = PoppedInfo(ok);
    if (!ok) return Under(ip);
    // The owner is kept in the record as an integer and turned back into a pointer for the script.
    // No record gives a null object, which is a normal result and not an error.
    return scr::PushObject(info ? reinterpret_cast<void*>(info->owner) : nullptr) ? Next(ip) : Full(ip);
}
template <uint32_t NavTriangleInfo::*Field>
uintptr_t NavNodeBits(uint32_t* ip) {
    bool ok;
    const NavTriangleInfo* info = PoppedInfo(ok);
    if (!ok) return Under(ip);
    // The member pointer in the template picks the field, so one body serves both the filter bits
    // and the cost bits. A triangle without a record reads as 0, as would one whose bits are all
    // clear.
    return PushedInt(ip, info ? int32_t(info->*Field) : 0);
}
uintptr_t NavNodeInfoDel(uint32_t* ip) {
    int32_t triangle;
    if (!SCR_PopInt(triangle)) return Under(ip);
    if (COB* m = Receiver()) NAV_DeleteTriangleInfo(*m, uint32_t(triangle));
    return Next(ip);
}
template <bool World>
uintptr_t NavEdgeVerticesGet(uint32_t* ip) {
    uint8_t* out[3];
    for (int k = 2; k >= 0; --k)
        if (!(out[k] = SCR_PopValue(12))) return Under(ip);
    int32_t other, triangle;
    if (!SCR_PopInt(other) || !SCR_PopInt(triangle)) return Under(ip);
    COB* m = Receiver();
    const COB_Mesh* mesh = MeshWith(m, triangle);
    // Both ids are checked before the edge lookup. If either is invalid, or the triangles share no
    // edge, edge is -1, the outputs stay as they were and nothing is pushed to say so.
    const int32_t edge = mesh && MeshWith(m, other) ? NAV_SharedEdge(*mesh, uint32_t(triangle), uint32_t(other)) : -1;
    if (edge >= 0) {
        Vector3 c[3];
        mesh->Corners(uint32_t(triangle), c);
        // Rotates the corners to start at the edge's index while keeping their cyclic order: edge
        // 2 gives c[2], c[0], c[1].
        const Vector3 v[3] = {c[edge], c[(edge + 1) % 3], c[(edge + 2) % 3]};
        for (int k = 0; k < 3; ++k) {
            const Vector3 w = World ? NAV_ToWorld(*m, v[k]) : v[k];
            std::memcpy(out[k], &w, 12);
        }
    }
    return Next(ip);
}
template <bool World>
uintptr_t NavNodeNearestPosGet(uint32_t* ip) {
    Vector3 p;
    int32_t triangle;
    if (!Pop(p) || !SCR_PopInt(triangle)) return Under(ip);
    COB* m = Receiver();
    const COB_Mesh* mesh = MeshWith(m, triangle);
    if (!mesh) return PushedVector(ip, Vector3{});
    // The search works in map space, so the World variant converts the point on the way in and the
    // answer on the way out. The plain variant takes and gives map space.
    const Vector3 near = NAV_NearestOnTriangle(*mesh, uint32_t(triangle), World ? NAV_ToMap(*m, p) : p);
    return PushedVector(ip, World ? NAV_ToWorld(*m, near) : near);
}
uintptr_t NeighborNodeIndexGet(uint32_t* ip) {
    int32_t other, triangle;
    if (!SCR_PopInt(other) || !SCR_PopInt(triangle)) return Under(ip);
    COB* m = Receiver();
    const COB_Mesh* mesh = MeshWith(m, triangle);
    if (!mesh || !MeshWith(m, other)) return PushedInt(ip, -1);
    const int32_t edge = NAV_SharedEdge(*mesh, uint32_t(triangle), uint32_t(other));
    // A shared edge takes precedence over a link: its index is pushed even if the triangle's
    // record also links to the same neighbour. Only without one is the link looked at, and it
    // answers 4, outside the 0 to 2 of a triangle's own edges. Otherwise the answer is -1.
    if (edge >= 0) return PushedInt(ip, edge);
    const NavTriangleInfo* info = NAV_TriangleInfo(*m, uint32_t(triangle));
    return PushedInt(ip, info && info->linkTarget == uint32_t(other) ? 4 : -1);
}
uintptr_t FollowGroundRayCast(uint32_t* ip) {
    // Each pop depends on the one before it, so a short stack leaves triItem null and a single
    // test below covers all three.
    uint8_t* endTriItem = SCR_PopValue(4);
    uint8_t* endItem = endTriItem ? SCR_PopValue(12) : nullptr;
    uint8_t* triItem = endItem ? SCR_PopValue(4) : nullptr;
    Vector3 start;
    if (!triItem || !Pop(start)) return Under(ip);
    COB* m = Receiver();
    if (!m || !m->mesh) {
        // Clears the options although no ray runs, so bits a script set for this call do not
        // linger until a later one.
        NAV_FollowGroundOptions() = 0;
        return PushedInt(ip, 0);
    }
    int32_t tri;
    Vector3 end;
    std::memcpy(&tri, triItem, 4);
    std::memcpy(&end, endItem, 12);
    // The script's triangle variable is read and later written: an invalid id goes in as
    // COB_NoTriangle, and whatever the ray leaves in startTri is stored back.
    uint32_t startTri = TriangleOf(m, tri), endTri = COB_NoTriangle;
    // The end point goes in and comes out through the same variable. It is taken to map space for
    // the ray, which may change it, then back to world space for the script. The inputs were
    // copied out beforehand, so writing the three items afterwards cannot disturb them.
    end = NAV_ToMap(*m, end);
    const int32_t r = NAV_FollowGroundRay(*m, NAV_ToMap(*m, start), startTri, end, endTri);
    end = NAV_ToWorld(*m, end);
    tri = int32_t(startTri);
    const int32_t endId = int32_t(endTri);
    std::memcpy(triItem, &tri, 4);
    std::memcpy(endItem, &end, 12);
    std::memcpy(endTriItem, &endId, 4);
    return PushedInt(ip, r);
}
uintptr_t FollowGroundRayCastFlagSet(uint32_t* ip) {
    int32_t set, clear;
    if (!SCR_PopInt(clear) || !SCR_PopInt(set)) return Under(ip);
    // The options are global, not per map, and set comes before clear, so a bit named in both is
    // off.
    NAV_FollowGroundOptions() = (NAV_FollowGroundOptions() | uint32_t(set)) & ~uint32_t(clear);
    return Next(ip);
}
uintptr_t RoutingDataCompute(uint32_t* ip) {
    if (COB* m = Receiver()) NAV_ComputeRouting(*m);
    return Next(ip);
}
uintptr_t RoutingNextNodeGet(uint32_t* ip) {
    uint8_t* edgeItem = SCR_PopValue(4);
    int32_t destination, from;
    if (!edgeItem || !SCR_PopInt(destination) || !SCR_PopInt(from)) return Under(ip);
    COB* m = Receiver();
    int32_t edge = -1;
    const int32_t next = m ? NAV_RoutingNextStep(*m, uint32_t(from), uint32_t(destination), &edge) : -1;
    // The edge variable is written only when there is a next step. On a negative answer the
    // script's variable keeps its old value and should not be read as an edge.
    if (next >= 0) std::memcpy(edgeItem, &edge, 4);
    return PushedInt(ip, next);
}
uint32_t EdgeReason(COB* m, int32_t from, int32_t to, int32_t edge, uint32_t options) {
    // Zero means the edge can be crossed, so bad arguments have to give something else, and 1 is
    // used. Edge numbers run from 0 up to the link edge inclusive. This 1 is returned whatever
    // options were asked for.
    if (!m || !MeshWith(m, from) || edge < 0 || edge > int32_t(NAV_InfoLinkEdge)) return 1;
    return NAV_EdgeTest(*m, uint32_t(from), uint32_t(to), uint32_t(edge), options);
}
uintptr_t EdgeCrossable(uint32_t* ip) {
    int32_t edge, to, from;
    if (!SCR_PopInt(edge) || !SCR_PopInt(to) || !SCR_PopInt(from)) return Under(ip);
    return PushedInt(ip, EdgeReason(Receiver(), from, to, edge, NAV_EdgeAll) == 0 ? 1 : 0);
}
uintptr_t EdgeUncrossableBitGet(uint32_t* ip) {
    int32_t options, edge, to, from;
    if (!SCR_PopInt(options) || !SCR_PopInt(edge) || !SCR_PopInt(to) || !SCR_PopInt(from)) return Under(ip);
    return PushedInt(ip, int32_t(EdgeReason(Receiver(), from, to, edge, uint32_t(options))));
}

// COB_Triangulate(count, points, count, segments, count, holes): each
// count held to what its array has room for.
uintptr_t Triangulate(uint32_t* ip) {
    uint32_t holeWords = 0, segmentWords = 0, pointWords = 0;
    int32_t holeCount, segmentCount, pointCount;
    const uint8_t* holes = scr::PopArray(holeWords);
    if (!holes || !SCR_PopInt(holeCount)) return Under(ip);
    const uint8_t* segments = scr::PopArray(segmentWords);
    if (!segments || !SCR_PopInt(segmentCount)) return Under(ip);
    const uint8_t* points = scr::PopArray(pointWords);
    if (!points || !SCR_PopInt(pointCount)) return Under(ip);
    COB* m = Receiver();
    // Checked only after all three arrays and their counts are off the stack, so a missing
    // receiver leaves the stack as a normal call would.
    if (!m) return Next(ip);
    // A point takes three words, so a count of 4 over 10 words gives min(4, 10 / 3) = 3 points.
    // The vector's size sets the length of the copy, and a negative count copies nothing.
    auto vectors = [](const uint8_t* from, uint32_t words, int32_t count) {
        std::vector<Vector3> out(std::min<uint32_t>(uint32_t(std::max(count, 0)), words / 3));
        std::memcpy(out.data(), from, out.size() * sizeof(Vector3));
        return out;
    };
    // A segment is two integers, so the limit is worked out in pairs and then doubled: a count of
    // 10 over 7 words gives 3 pairs, 6 integers, and the odd word is left out.
    std::vector<int32_t> pairs(size_t(std::min<uint32_t>(uint32_t(std::max(segmentCount, 0)), segmentWords / 2)) * 2);
    std::memcpy(pairs.data(), segments, pairs.size() * 4);
    COB_TriangulateOutline(*m, vectors(points, pointWords, pointCount), pairs, vectors(holes, holeWords, holeCount));
    return Next(ip);
}
uintptr_t NavmeshMergeChunk(uint32_t* ip) {
    int32_t onlyMarked;
    if (!SCR_PopInt(onlyMarked)) return Under(ip);
    if (COB* m = Receiver()) COB_NavmeshMergeChunk(*m, onlyMarked != 0);
    return Next(ip);
}

// ---- global parameters ----

// An array argument of `count` floats; fewer held by the script's array
// leave the rest as they were.
void CopyFloats(const uint8_t* from, uint32_t words, float* to, uint32_t count) {
    if (!from) return;
    std::memcpy(to, from, size_t(std::min(words, count)) * 4);
}
uintptr_t PonderationSet(uint32_t* ip) {
    uint32_t bitWords = 0, materialWords = 0;
    const uint8_t* bits = scr::PopArray(bitWords);
    const uint8_t* materials = bits ? scr::PopArray(materialWords) : nullptr;
    if (!bits || !materials) return Under(ip);
    NavParams& p = NAV_Params();
    // Either array may be short, in which case the later costs keep their earlier values. The bit
    // sets below are therefore worked out from the stored costs and not from the script's arrays.
    CopyFloats(materials, materialWords, p.materialCosts, 256);
    CopyFloats(bits, bitWords, p.bitCosts, 32);
    // The loop below only sets bits, so the words must be cleared first or a material that has
    // been given a cost again would stay forbidden.
    std::fill(std::begin(p.forbidden), std::end(p.forbidden), 0u);
    // A cost of exactly 0 marks a material as forbidden, one bit each, 32 to a word: material 37
    // is bit 5 of word 1.
    for (uint32_t m = 0; m < 256; ++m)
        if (p.materialCosts[m] == 0.0f) p.forbidden[m >> 5] |= 1u << (m & 31);
    // The opposite sense to the materials: a cost of 0 leaves the bit out of the mask and a
    // nonzero one puts it in. The mask and the costs must change together, which is why it is
    // rebuilt here.
    p.bitCostMask = 0;
    for (uint32_t b = 0; b < 32; ++b)
        if (p.bitCosts[b] != 0.0f) p.bitCostMask |= 1u << b;
    return Next(ip);
}
template <float NavParams::*Field, bool Square>
uintptr_t FloatParam(uint32_t* ip) {
    float v;
    if (!SCR_PopFloat(v)) return Under(ip);
    // Square stores v * v: a size of 3 is kept as 9. Code that reads such a field must compare it
    // with a squared length.
    NAV_Params().*Field = Square ? v * v : v;
    return Next(ip);
}
// NAV_AvoidanceCostSet(map, centre, radius, cost): the centre into the
// map's space.
uintptr_t AvoidanceCostSet(uint32_t* ip) {
    float cost, radius;
    Vector3 centre;
    if (!SCR_PopFloat(cost) || !SCR_PopFloat(radius) || !Pop(centre) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    NavParams& p = NAV_Params();
    // Converted once, at the time of the call, so the centre stays fixed relative to the map if
    // the map later moves. Without a map the position is stored as given.
    p.avoidCentre = map ? NAV_ToMap(*map, centre) : centre;
    p.avoidRadius = radius;
    p.avoidCost = cost;
    return Next(ip);
}
uintptr_t FilterBitSet(uint32_t* ip) {
    int32_t required, excluded;
    if (!SCR_PopInt(excluded) || !SCR_PopInt(required)) return Under(ip);
    NAV_Params().requiredFilter = required;
    NAV_Params().excludedFilter = uint32_t(excluded);
    return Next(ip);
}
uintptr_t HideBitSet(uint32_t* ip) {
    int32_t required, excluded;
    if (!SCR_PopInt(excluded) || !SCR_PopInt(required)) return Under(ip);
    // Stays in force until the next hide path request, which puts required back to -1 and excluded
    // to 0. A script therefore sets these bits anew before each HidePathCompute.
    NAV_Params().requiredHide = required;
    NAV_Params().excludedHide = uint32_t(excluded);
    return Next(ip);
}
uintptr_t IterationNbSet(uint32_t* ip) {
    int32_t n;
    if (!SCR_PopInt(n)) return Under(ip);
    NAV_Params().pushOutIterations = uint32_t(n);
    return Next(ip);
}
uintptr_t ShortWayFlagSet(uint32_t* ip) {
    int32_t n;
    if (!SCR_PopInt(n)) return Under(ip);
    NAV_Params().shortWayFlags = uint32_t(n);
    return Next(ip);
}

// ---- layers and queries of a map ----

uintptr_t BuildData(uint32_t* ip) {
    float radius;
    if (!SCR_PopFloat(radius) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    return PushedInt(ip, NAV_BuildData(map, radius));
}
// NAV_PosInfoGet(map, position, search distance, out triangle, out point):
// the triangle under the position and the point on it, world space.
uintptr_t PosInfoGet(uint32_t* ip) {
    uint8_t* pointItem = SCR_PopValue(12);
    uint8_t* triItem = pointItem ? SCR_PopValue(4) : nullptr;
    float distance;
    Vector3 p;
    if (!triItem || !SCR_PopFloat(distance) || !Pop(p) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    // On either failure, no mesh or no triangle within reach, 0 is pushed and both output
    // variables keep their contents; they are meaningful only after a 1.
    if (!map || !map->mesh) return PushedInt(ip, 0);
    const Vector3 local = NAV_ToMap(*map, p);
    const uint32_t tri = COB_NearestTriangle(*map->mesh, NAV_FromMetres(local), distance);
    if (tri == COB_NoTriangle) return PushedInt(ip, 0);
    // The nearest point is taken from the local position in metres, not from the converted one
    // used to find the triangle, and then returned to world space.
    const Vector3 on = NAV_ToWorld(*map, NAV_NearestOnTriangle(*map->mesh, tri, local));
    const int32_t id = int32_t(tri);
    std::memcpy(triItem, &id, 4);
    std::memcpy(pointItem, &on, 12);
    return PushedInt(ip, 1);
}
uintptr_t LayerNbGet(uint32_t* ip) {
    if (SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    return PushedInt(ip, map ? int32_t(map->layers.size()) : 0);
}
uintptr_t PathCompute(uint32_t* ip) {
    float distance;
    Vector3 start, goal;
    int32_t maxNodes, layer;
    if (!SCR_PopFloat(distance) || !Pop(goal) || !Pop(start) || !SCR_PopInt(maxNodes)) return Under(ip);
    uint8_t* pathItem = SCR_PopValue(4);
    if (!pathItem || !SCR_PopInt(layer) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    int32_t path;
    // The script's variable holds the id of an earlier path or none, and it goes in with the
    // request. After a bad map or layer NAV_PathComputeWorld leaves the local copy alone, so the
    // same id is written back.
    std::memcpy(&path, pathItem, 4);
    const uintptr_t owner = reinterpret_cast<uintptr_t>(SCR_TakeCurrentObject());
    NAV_PathComputeWorld(map, layer, &path, maxNodes, start, goal, distance, owner);
    std::memcpy(pathItem, &path, 4);
    return Next(ip);
}
// NAV_HidePathCompute(map, layer, in/out path, max nodes, start, search
// distance, threat count, threats, trigger): the count held to the array;
// the hide-wall bits go back to -1 and 0 after every call.
uintptr_t HidePathCompute(uint32_t* ip) {
    SCR_Trigger trigger;
    if (!PopTrigger(trigger)) return Under(ip);
    uint32_t threatWords = 0;
    const uint8_t* threatArray = scr::PopArray(threatWords);
    int32_t threatCount, maxNodes, layer;
    float distance;
    Vector3 start;
    if (!threatArray || !SCR_PopInt(threatCount) || !SCR_PopFloat(distance) || !Pop(start) || !SCR_PopInt(maxNodes))
        return Under(ip);
    uint8_t* pathItem = SCR_PopValue(4);
    if (!pathItem || !SCR_PopInt(layer) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    // A non-null layer also vouches for map, which is dereferenced below. When it is null, the
    // script's path variable is left as it was.
    if (NAV_LayerOf(map, layer)) {
        NavHideRequest h;
        std::memcpy(&h.path.pathId, pathItem, 4);
        h.path.layer = uint16_t(layer);
        h.path.depthLimit = uint16_t(std::clamp(maxNodes, 0, 0xFFFE));
        h.path.start = NAV_FromMetres(NAV_ToMap(*map, start));
        h.path.searchDistance = distance;
        h.path.owner = reinterpret_cast<uintptr_t>(SCR_TakeCurrentObject());
        // Three words to a threat, as in NavHidePosGet: a count of 10 over 12 words keeps 4.
        h.threats.resize(std::min<uint32_t>(uint32_t(std::max(threatCount, 0)), threatWords / 3));
        for (size_t i = 0; i < h.threats.size(); ++i) {
            std::memcpy(&h.threats[i], threatArray + i * 12, 12);
            h.threats[i] = NAV_ToMap(*map, h.threats[i]);
        }
        NAV_ComputeHidePath(*map, h, TriggerJudge(trigger));
        std::memcpy(pathItem, &h.path.pathId, 4);
    }
    // Sits outside the layer check, so the bits are also restored when the map or layer was bad.
    // The returns for a short stack come earlier and leave them set.
    NAV_Params().requiredHide = -1;
    NAV_Params().excludedHide = 0;
    return Next(ip);
}
uintptr_t NodePosGet(uint32_t* ip) {
    int32_t node, layer;
    if (!SCR_PopInt(node) || !SCR_PopInt(layer) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    Vector3 p{};
    // The result can be ignored because p starts as zero and is written only on success; a bad
    // node therefore reads as the world origin.
    NAV_NodePosGet(map, layer, node, &p);
    return PushedVector(ip, p);
}
uintptr_t NodeIsValid(uint32_t* ip) {
    int32_t node, layer;
    if (!SCR_PopInt(node) || !SCR_PopInt(layer) || SCR_Stack.count == 0) return Under(ip);
    const NavLayer* l = NAV_LayerOf(NAV_MapOf(SCR_PopObjectRef()), layer);
    const bool ok = l && node >= 0 && size_t(node) < l->nodes.size() &&
                    !(l->nodes[size_t(node)].flags & NAV_NodeFreeSlot);
    return PushedInt(ip, ok ? 1 : 0);
}
uintptr_t NodeTriGet(uint32_t* ip) {
    int32_t node, layer;
    if (!SCR_PopInt(node) || !SCR_PopInt(layer) || SCR_Stack.count == 0) return Under(ip);
    const NavLayer* l = NAV_LayerOf(NAV_MapOf(SCR_PopObjectRef()), layer);
    const bool ok = l && node >= 0 && size_t(node) < l->nodes.size();
    // Tests the range only, so a triangle in the answer does not show that the node is in use;
    // NodeIsValid answers that. A bad index gives -1.
    return PushedInt(ip, ok ? int32_t(l->nodes[size_t(node)].triangle) : -1);
}

// Pops "map, layer" after the arguments that follow them; null for a map
// or layer the reference does not name.
bool PopMapLayer(COB*& map, NavLayer*& layer) {
    int32_t index;
    // False means only that the stack ran short. A reference or index that names nothing still
    // returns true, with layer null, and the handler then gives its own failure value. The handler
    // must already have popped whatever the script passed after these two.
    if (!SCR_PopInt(index) || SCR_Stack.count == 0) return false;
    map = NAV_MapOf(SCR_PopObjectRef());
    layer = NAV_LayerOf(map, index);
    return true;
}
// A node id the script gives, checked against the layer's node slots.
const NavNode* NodeOf(const NavLayer* l, int32_t node) {
    if (!l || node < 0 || size_t(node) >= l->nodes.size() || (l->nodes[size_t(node)].flags & NAV_NodeFreeSlot))
        return nullptr;
    // Points into the layer's own vector, so it must not be kept across anything that adds nodes.
    return &l->nodes[size_t(node)];
}
// A u16 slot index widened to an int, 0xFFFF for none, with the
// calling object as the new record's owner.
template <class Add>
uintptr_t PushedSlot(uint32_t* ip, NavLayer* layer, Add add) {
    const auto owner = reinterpret_cast<uintptr_t>(SCR_TakeCurrentObject());
    const int32_t index = layer ? add(*layer, owner) : -1;
    // Any negative index, from a refused add or from a missing layer, becomes NAV_None. Scripts
    // have to compare with that value here and not test for a negative number.
    return PushedInt(ip, index < 0 ? int32_t(NAV_None) : index);
}
uintptr_t ExternalNodeAdd(uint32_t* ip) {
    float distance;
    Vector3 position;
    COB* map;
    NavLayer* layer;
    if (!SCR_PopFloat(distance) || !Pop(position) || !PopMapLayer(map, layer)) return Under(ip);
    return PushedSlot(ip, layer, [&](NavLayer& l, uintptr_t owner) {
        // The position is passed on as the script gave it, together with the map; unlike the path
        // functions, this handler does no conversion of its own.
        return NAV_AddExternalNode(*map, l, position, distance, owner);
    });
}
uintptr_t ExternalNodeRealNodeGet(uint32_t* ip) {
    int32_t index;
    COB* map;
    NavLayer* layer;
    if (!SCR_PopInt(index) || !PopMapLayer(map, layer)) return Under(ip);
    return PushedInt(ip, layer ? int32_t(NAV_ExternalNodeNode(*layer, index)) : int32_t(NAV_None));
}
uintptr_t ExternalLinkAdd(uint32_t* ip) {
    float cost;
    int32_t bits, b, a;
    COB* map;
    NavLayer* layer;
    if (!SCR_PopFloat(cost) || !SCR_PopInt(bits) || !SCR_PopInt(b) || !SCR_PopInt(a) || !PopMapLayer(map, layer))
        return Under(ip);
    return PushedSlot(ip, layer, [&](NavLayer& l, uintptr_t owner) {
        // The two ends go on unchecked by this handler, in script order: a, b, bits, cost. A
        // negative answer is turned into the script's mark for none by PushedSlot.
        return NAV_AddExternalLink(l, a, b, uint32_t(bits), cost, owner);
    });
}
uintptr_t NodeMdfGet(uint32_t* ip) {
    int32_t node;
    COB* map;
    NavLayer* layer;
    if (!SCR_PopInt(node) || !PopMapLayer(map, layer)) return Under(ip);
    const NavNode* n = NodeOf(layer, node);
    return scr::PushObject(n ? reinterpret_cast<void*>(n->owner) : nullptr) ? Next(ip) : Full(ip);
}
// The walkable side's unit normal (left of the edge, the blocked area lies
// on its right) of the corner's outgoing edge and of the edge after it.
uintptr_t NodeNormalsGet(uint32_t* ip) {
    uint8_t* out[2];
    for (int k = 1; k >= 0; --k)
        if (!(out[k] = SCR_PopValue(12))) return Under(ip);
    int32_t node;
    COB* map;
    NavLayer* layer;
    if (!SCR_PopInt(node) || !PopMapLayer(map, layer)) return Under(ip);
    const NavNode* n = NodeOf(layer, node);
    // The node has to be a wall corner, and its wall index has to lie within the layer's list,
    // before its wall is looked up. When either fails both output vectors keep their old values.
    if (!n || !layer->IsCorner(uint16_t(node)) || n->wall >= layer->walls.size()) return Next(ip);
    const std::vector<NavPoint>& points = layer->walls[n->wall].points;
    const size_t count = points.size();
    if (count < 2 || n->vertex >= count) return Next(ip);
    for (size_t k = 0; k < 2; ++k) {
        // The outline is closed, so indices wrap round. With 4 points and vertex 3, k = 0 takes
        // the edge from 3 to 0 and k = 1 the edge from 0 to 1.
        const NavPoint& p = points[(n->vertex + k) % count];
        const NavPoint& q = points[(n->vertex + k + 1) % count];
        // Turns the edge a quarter left: (dx, dy) becomes (-dy, dx), so an edge along (1, 0) has
        // the normal (0, 1).
        Vector3 normal{-float(q.y - p.y), float(q.x - p.x), 0.0f};
        const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y);
        // Two equal points give a zero length; the test avoids a division by zero and leaves the
        // normal as zero.
        if (length > 0.0f) normal = {normal.x / length, normal.y / length, 0.0f};
        const Vector3 world = mth::MTH_TransformVector(map->OwnerTransform(), normal);
        std::memcpy(out[k], &world, 12);
    }
    return Next(ip);
}

// ---- zones (map first) ----

// Selects zone index i (0-31) and its bit, as every zone function does.
void SelectZoneIndex(int32_t index) {
    // The mask wraps any number into range: 35 selects 3 and -1 selects 31. The choice is global
    // and outlasts the call, so setting, clearing or reading a zone's flag, or setting its cost,
    // also changes the index left selected.
    NAV_Params().zoneIndex = uint32_t(index) & 31u;
    NAV_Params().zoneBit = 1u << NAV_Params().zoneIndex;
}
NavZone* ZoneById(COB* map, int32_t id) {
    if (!map) return nullptr;
    // Stops at the first zone with the id, while EachZone goes on to others that share it. Getters
    // therefore report one zone where setters may change several. The pointer refers to an entry
    // in the map's own list.
    for (NavZone& z : map->zones)
        if (int32_t(z.id) == id) return &z;
    return nullptr;
}
// Each zone with the id, or every zone for -1.
template <class F>
void EachZone(COB* map, int32_t id, F&& f) {
    if (!map) return;
    for (NavZone& z : map->zones)
        if (id == -1 || int32_t(z.id) == id) f(z);
}
uintptr_t ZoneNameSet(uint32_t* ip) {
    uint32_t word;
    int32_t zone;
    if (!SCR_PopWord(word) || !SCR_PopInt(zone) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    // The script passes text as a 32-bit word that encodes a pointer. A word that decodes to null
    // gives the zone an empty name.
    const char* text = PTR32_Decode<const char>(word);
    // At most 63 characters, as the zone's 64-byte name field holds.
    const std::string name = text ? std::string(text, strnlen(text, 63)) : std::string();
    // EachZone takes -1 as every zone, so it is kept out here: a name is never given to the whole
    // map at once.
    if (zone != -1) EachZone(map, zone, [&](NavZone& z) { z.name = name; });
    return Next(ip);
}
uintptr_t ZoneNameGet(uint32_t* ip) {
    int32_t zone;
    if (!SCR_PopInt(zone) || SCR_Stack.count == 0) return Under(ip);
    const NavZone* z = ZoneById(NAV_MapOf(SCR_PopObjectRef()), zone);
    // What is pushed refers to the zone's own string, not to a copy, so it holds only until that
    // zone is renamed or removed. An unknown zone gives 0.
    return SCR_PushWord(z ? PTR32_Encode(z->name.c_str(), "zone name") : 0u) ? Next(ip) : Full(ip);
}
uintptr_t ZoneGroupIdSet(uint32_t* ip) {
    int32_t index;
    if (!SCR_PopInt(index)) return Under(ip);
    SelectZoneIndex(index);
    return Next(ip);
}
template <bool Set>
uintptr_t ZoneForbiddenFlag(uint32_t* ip) {
    int32_t zone, index;
    if (!SCR_PopInt(zone) || !SCR_PopInt(index) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    SelectZoneIndex(index);
    const uint32_t bit = NAV_Params().zoneBit;
    // Works on one bit of the zone's word and leaves the other 31 alone, so a zone may be
    // forbidden under some indices and open under others.
    EachZone(map, zone, [&](NavZone& z) { z.forbidden = Set ? z.forbidden | bit : z.forbidden & ~bit; });
    return Next(ip);
}
uintptr_t ZoneForbiddenFlagGet(uint32_t* ip) {
    int32_t zone, index;
    if (!SCR_PopInt(zone) || !SCR_PopInt(index) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    SelectZoneIndex(index);
    const NavZone* z = ZoneById(map, zone);
    // Pushes the bit itself and not a 0 or 1: index 3 gives 8, and index 31 gives a negative
    // number. Scripts should test for nonzero. An unknown zone answers 1 and so reads as
    // forbidden.
    return PushedInt(ip, z ? int32_t(z->forbidden & NAV_Params().zoneBit) : 1);
}
uintptr_t ZoneCostSet(uint32_t* ip) {
    float cost;
    int32_t zone, index;
    if (!SCR_PopFloat(cost) || !SCR_PopInt(zone) || !SCR_PopInt(index) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    SelectZoneIndex(index);
    EachZone(map, zone, [&](NavZone& z) { z.costs[NAV_Params().zoneIndex] = cost; });
    return Next(ip);
}
// Reads factor `index` without selecting it.
uintptr_t ZoneCostGet(uint32_t* ip) {
    int32_t zone, index;
    if (!SCR_PopInt(zone) || !SCR_PopInt(index) || SCR_Stack.count == 0) return Under(ip);
    const NavZone* z = ZoneById(NAV_MapOf(SCR_PopObjectRef()), zone);
    // An unknown zone answers -1. The index is wrapped with the same mask that SelectZoneIndex
    // uses, so it reads the slot ZoneCostSet wrote for that index.
    return PushedFloat(ip, z ? z->costs[uint32_t(index) & 31u] : -1.0f);
}
uintptr_t TriangleZoneGet(uint32_t* ip) {
    int32_t triangle;
    if (!SCR_PopInt(triangle) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    const COB_Mesh* mesh = MeshWith(map, triangle);
    return PushedInt(ip, mesh ? int32_t(mesh->Triangle(uint32_t(triangle)).zone) : -1);
}
uintptr_t ZoneNeighborNbGet(uint32_t* ip) {
    int32_t zone;
    if (!SCR_PopInt(zone) || SCR_Stack.count == 0) return Under(ip);
    const NavZone* z = ZoneById(NAV_MapOf(SCR_PopObjectRef()), zone);
    // Keeps an unknown zone (-1) apart from a zone that has no neighbours (0).
    return PushedInt(ip, z ? int32_t(z->neighbours.size()) : -1);
}
// The neighbours' ids, at most max and never past the script's array.
uintptr_t ZoneNeighborGet(uint32_t* ip) {
    uint32_t words = 0;
    uint8_t* array = scr::PopArray(words);
    int32_t most, zone;
    if (!array || !SCR_PopInt(most) || !SCR_PopInt(zone) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    const NavZone* z = ZoneById(map, zone);
    if (!z) return PushedInt(ip, -1);
    const uint32_t n = std::min<uint32_t>({uint32_t(std::max(most, 0)), uint32_t(z->neighbours.size()), words});
    for (uint32_t i = 0; i < n; ++i) {
        // Neighbours are stored as positions in the map's zone list, not as ids, so each is looked
        // up to get the id scripts use. A position beyond the list is written as -1 but still
        // counts. The map needs no test here, since a zone was found in it.
        const uint16_t at = z->neighbours[i];
        const int32_t id = at < map->zones.size() ? int32_t(map->zones[at].id) : -1;
        std::memcpy(array + i * 4, &id, 4);
    }
    return PushedInt(ip, int32_t(n));
}

// ---- dynamic walls (map, layer, slot first) ----

uintptr_t DynObjectAdd(uint32_t* ip) {
    if (SCR_Stack.count == 0) return Under(ip);
    void* owner = SCR_PopObjectRef();
    int32_t flags, bits, layer;
    float value;
    Vector3 hi, lo;
    if (!SCR_PopInt(flags) || !SCR_PopInt(bits) || !SCR_PopFloat(value) || !Pop(hi) || !Pop(lo) ||
        SCR_Stack.count == 0)
        return Under(ip);
    void* object = SCR_PopObjectRef();
    if (!SCR_PopInt(layer) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    NavLayer* l = NAV_LayerOf(map, layer);
    // Only a world object is followed; anything else leaves the wall where it is added.
    OBJ* followed = object && OBJ_IsPoolObject(object) ? static_cast<OBJ*>(object) : nullptr;
    // The object that is followed and the owner are separate arguments, and either may be null.
    // The two corner positions are passed on as the script gave them.
    const uint16_t slot = l ? NAV_DynWallAdd(*map, *l, followed, lo, hi, value, uint32_t(bits), uint32_t(flags),
                                             reinterpret_cast<uintptr_t>(owner))
                            : 0xFFFF;
    // The slot is unsigned, so a bad layer reaches the script as 65535 and not as -1.
    return PushedInt(ip, int32_t(slot));
}
// Pops slot, layer and map; the map and layer, or null.
NavLayer* PopWallSlot(COB*& map, int32_t& slot, bool& ok) {
    int32_t layer;
    // The order of the chain matters: slot and layer are popped before the count is tested for the
    // map reference. When ok is false the slot may have no value, so callers must look at ok or at
    // the returned layer before using it.
    ok = SCR_PopInt(slot) && SCR_PopInt(layer) && SCR_Stack.count > 0;
    if (!ok) return nullptr;
    map = NAV_MapOf(SCR_PopObjectRef());
    NavLayer* l = NAV_LayerOf(map, layer);
    return l && slot >= 0 && NAV_DynWallAt(*l, uint16_t(slot)) ? l : nullptr;
}
// Pops the words after the slot (`words`, last first), then the slot,
// layer and map, and runs f on a live wall; pushes nothing.
template <int Words, class F>
uintptr_t OnWall(uint32_t* ip, F&& f) {
    // An array must have at least one element, so the size is kept at 1 when a handler has no
    // extra words.
    int32_t w[Words > 0 ? Words : 1] = {};
    // Filled from the end, so w holds the words in script order: w[0] is the first one after the
    // slot.
    for (int i = Words - 1; i >= 0; --i)
        if (!SCR_PopInt(w[i])) return Under(ip);
    COB* map = nullptr;
    int32_t slot;
    bool ok;
    if (NavLayer* l = PopWallSlot(map, slot, ok)) f(*map, *l, uint16_t(slot), w);
    // A slot without a wall is passed over silently and counts as success; only a short stack
    // gives Under.
    return ok ? Next(ip) : Under(ip);
}
uintptr_t DynWallDel(uint32_t* ip) {
    return OnWall<0>(ip, [](COB& m, NavLayer& l, uint16_t s, const int32_t*) { NAV_DynWallDelete(m, l, s); });
}
uintptr_t DynWallFlagSet(uint32_t* ip) {
    return OnWall<2>(ip, [](COB& m, NavLayer& l, uint16_t s, const int32_t* w) {
        NAV_DynWallSetFlags(m, l, s, uint32_t(w[0]), uint32_t(w[1]));
    });
}
template <bool Inactive>
uintptr_t DynWallActivity(uint32_t* ip) {
    return OnWall<0>(ip, [](COB& m, NavLayer& l, uint16_t s, const int32_t*) {
        // The first word names bits to turn on and the second bits to turn off, so the two
        // variants differ only in which side holds the inactive flag. The wall's other flags are
        // not named.
        NAV_DynWallSetFlags(m, l, s, Inactive ? NAV_DynInactive : 0u, Inactive ? 0u : NAV_DynInactive);
    });
}
uintptr_t DynWallBitSet(uint32_t* ip) {
    return OnWall<2>(ip, [](COB&, NavLayer& l, uint16_t s, const int32_t* w) {
        NAV_DynWallSetBits(l, s, w[0], uint32_t(w[1]));
    });
}
// The wall of a popped slot (null for a slot of no wall); false when the
// stack ran short.
bool PopWall(const NavDynWall*& d) {
    COB* map = nullptr;
    int32_t slot;
    bool ok;
    NavLayer* l = PopWallSlot(map, slot, ok);
    // Looked up a second time because PopWallSlot returns the layer and only checks that the wall
    // is there.
    d = l ? NAV_DynWallAt(*l, uint16_t(slot)) : nullptr;
    return ok;
}
uintptr_t DynWallMdfGet(uint32_t* ip) {
    const NavDynWall* d;
    if (!PopWall(d)) return Under(ip);
    return scr::PushObject(d ? reinterpret_cast<void*>(d->owner) : nullptr) ? Next(ip) : Full(ip);
}
// Flags, bits or "active" of a wall; 0 for a slot of no wall.
template <int What>
uintptr_t DynWallWord(uint32_t* ip) {
    const NavDynWall* d;
    if (!PopWall(d)) return Under(ip);
    int32_t v = 0;
    // The active value is the inverse of a stored inactive flag. A slot without a wall skips this
    // line and gives 0, the same answer as an inactive wall.
    if (d) v = What == 0 ? int32_t(d->flags) : What == 1 ? int32_t(d->bits) : ((d->flags & NAV_DynInactive) ? 0 : 1);
    return PushedInt(ip, v);
}
uintptr_t DynDataDel(uint32_t* ip) {
    if (SCR_Stack.count == 0) return Under(ip);
    if (COB* map = NAV_MapOf(SCR_PopObjectRef())) NAV_ResetDynamicData(*map);
    return Next(ip);
}

// ---- wall rays, reachable nodes, what a path crosses ----

uintptr_t WallRayCast(uint32_t* ip) {
    int32_t options, layer;
    Vector3 end, start;
    if (!SCR_PopInt(options) || !Pop(end)) return Under(ip);
    uint8_t* triItem = SCR_PopValue(4);
    if (!triItem || !Pop(start) || !SCR_PopInt(layer) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    const NavLayer* l = NAV_LayerOf(map, layer);
    // Leaves before the script's triangle variable is touched and before any ray is cast, so the 0
    // comes with no new end point.
    if (!l) return PushedInt(ip, 0);
    int32_t tri;
    std::memcpy(&tri, triItem, 4);
    uint32_t triangle = uint32_t(tri);
    Vector3 stop;
    // The stop point is received here but not handed to the script; a script asks for it with the
    // next function. The triangle is both input and output, and its new value is written back to
    // the script's variable.
    const int32_t r = NAV_WallRayCast(*map, *l, NAV_ToMap(*map, start), triangle, NAV_ToMap(*map, end),
                                      uint32_t(options), stop);
    tri = int32_t(triangle);
    std::memcpy(triItem, &tri, 4);
    return PushedInt(ip, r);
}
// Takes no arguments and reads the point kept from the last ray, whichever map or script cast it.
// It has to be called before another ray replaces that point.
uintptr_t WallRayCastPosGet(uint32_t* ip) { return PushedVector(ip, NAV_LastWallRayPoint()); }
// NAV_ReachableNodeListGet(map, layer, max, out array, position, triangle):
// never more than the array holds.
uintptr_t ReachableNodeListGet(uint32_t* ip) {
    int32_t triangle, most, layer;
    Vector3 p;
    if (!SCR_PopInt(triangle) || !Pop(p)) return Under(ip);
    uint32_t words = 0;
    uint8_t* array = scr::PopArray(words);
    if (!array || !SCR_PopInt(most) || !SCR_PopInt(layer) || SCR_Stack.count == 0) return Under(ip);
    COB* map = NAV_MapOf(SCR_PopObjectRef());
    const NavLayer* l = NAV_LayerOf(map, layer);
    if (!l) return PushedInt(ip, 0);
    const uint32_t room = std::min<uint32_t>(uint32_t(std::max(most, 0)), words);
    // The loop below has no limit of its own: it relies on the search returning no more than room
    // nodes, so room must already be the smaller of the script's maximum and the array's length.
    const std::vector<uint16_t> nodes = NAV_ReachableNodes(*map, *l, NAV_ToMap(*map, p), room);
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Nodes are 16 bits wide but the script's array has 32-bit entries, so each is widened on
        // its own; copying the vector whole would pack two ids into one entry.
        const int32_t v = nodes[i];
        std::memcpy(array + i * 4, &v, 4);
    }
    return PushedInt(ip, int32_t(nodes.size()));
}
uintptr_t PathDynWallIdGet(uint32_t* ip) {
    uint32_t words = 0;
    uint8_t* array = scr::PopArray(words);
    int32_t most, path;
    if (!array || !SCR_PopInt(most) || !SCR_PopInt(path)) return Under(ip);
    const std::vector<uint16_t> walls =
        NAV_PathDynWalls(path, std::min<uint32_t>(uint32_t(std::max(most, 0)), words));
    for (size_t i = 0; i < walls.size(); ++i) {
        const int32_t v = walls[i];
        std::memcpy(array + i * 4, &v, 4);
    }
    return PushedInt(ip, int32_t(walls.size()));
}
// Held to every out-array (a position takes three words).
uintptr_t PathNextGmatChangePosGet(uint32_t* ip) {
    uint32_t words[5] = {};
    uint8_t* arrays[5] = {};  // positions, distances, previous triangles, triangles, materials
    // Counts up, so arrays[0] is the array on top of the stack, the script's last argument, and
    // arrays[4] the one deepest of the five.
    for (int k = 0; k < 5; ++k)
        if (!(arrays[k] = scr::PopArray(words[k]))) return Under(ip);
    float maxDistance;
    int32_t most, path;
    if (!SCR_PopFloat(maxDistance) || !SCR_PopInt(most) || !SCR_PopInt(path)) return Under(ip);
    // The five arrays are filled in step, so the shortest sets the limit for all. With a maximum
    // of 8 and a positions array of 15 words, at most 15 / 3 = 5 changes are asked for.
    const uint32_t room = std::min<uint32_t>({uint32_t(std::max(most, 0)), words[0] / 3, words[1], words[2], words[3], words[4]});
    const std::vector<NavMaterialChange> found = NAV_PathMaterialChanges(path, room, maxDistance);
    for (size_t i = 0; i < found.size(); ++i) {
        const NavMaterialChange& c = found[i];
        std::memcpy(arrays[0] + i * 12, &c.position, 12);
        std::memcpy(arrays[1] + i * 4, &c.distance, 4);
        std::memcpy(arrays[2] + i * 4, &c.previous, 4);
        std::memcpy(arrays[3] + i * 4, &c.triangle, 4);
        std::memcpy(arrays[4] + i * 4, &c.material, 4);
    }
    return PushedInt(ip, int32_t(found.size()));
}
// Slots and owners (32-bit object words), held to both arrays.
uintptr_t PathLinkMdfGet(uint32_t* ip) {
    uint32_t ownerWords = 0, slotWords = 0;
    uint8_t* owners = scr::PopArray(ownerWords);
    uint8_t* slots = owners ? scr::PopArray(slotWords) : nullptr;
    int32_t most, path;
    if (!slots || !SCR_PopInt(most) || !SCR_PopInt(path)) return Under(ip);
    const uint32_t room = std::min<uint32_t>({uint32_t(std::max(most, 0)), ownerWords, slotWords});
    const std::vector<NavLinkOwner> found = NAV_PathLinkOwners(path, room);
    for (size_t i = 0; i < found.size(); ++i) {
        // An object takes one 32-bit word in a script array, so the owner is encoded and not
        // copied as a native pointer, which may be wider.
        const uint32_t word = PTR32_Encode(reinterpret_cast<const void*>(found[i].owner), "link owner");
        std::memcpy(slots + i * 4, &found[i].slot, 4);
        std::memcpy(owners + i * 4, &word, 4);
    }
    return PushedInt(ip, int32_t(found.size()));
}

// ---- paths ----

uintptr_t PathLengthGet(uint32_t* ip) {
    int32_t path;
    if (!SCR_PopInt(path)) return Under(ip);
    // Length and nodes go through NAV_ReadablePath, while the flags, status, layer and map below
    // use NAV_GetPath. The two lookups are separate, so a path may still answer for its flags when
    // its length reads as 0.
    const NavPath* p = NAV_ReadablePath(path);
    return PushedFloat(ip, p ? p->length : 0.0f);
}
uintptr_t PathNodeGet(uint32_t* ip) {
    uint32_t words = 0;
    uint8_t* array = scr::PopArray(words);
    int32_t path;
    if (!array || !SCR_PopInt(path)) return Under(ip);
    // A buffer the size of the script's array, so the length given to NAV_PathNodeGet is right for
    // both. Only the n ids found are copied back, and the rest of the script's array keeps its
    // contents.
    std::vector<int32_t> nodes(words);
    const int32_t n = NAV_PathNodeGet(path, nodes.data(), words);
    std::memcpy(array, nodes.data(), size_t(n) * 4);
    return PushedInt(ip, n);
}
template <uint32_t NavPath::*Field>
uintptr_t PathWord(uint32_t* ip) {
    int32_t path;
    if (!SCR_PopInt(path)) return Under(ip);
    const NavPath* p = NAV_GetPath(path);
    // Serves the flags and both end statuses through the member pointer. An unknown path reads as
    // 0, so 0 alone does not prove that the path exists.
    return PushedInt(ip, p ? int32_t(p->*Field) : 0);
}
uintptr_t PathLayerGet(uint32_t* ip) {
    int32_t path;
    if (!SCR_PopInt(path)) return Under(ip);
    const NavPath* p = NAV_GetPath(path);
    // Uses -1 for an unknown path, since 0 is a valid layer index.
    return PushedInt(ip, p ? int32_t(p->layer) : -1);
}
uintptr_t PathDel(uint32_t* ip) {
    uint8_t* item = SCR_PopValue(4);
    if (!item) return Under(ip);
    int32_t path;
    std::memcpy(&path, item, 4);
    NAV_DeletePath(path);
    // The argument is the script's variable itself, so overwriting the id here keeps that variable
    // from naming a deleted path. Copies of the id held elsewhere are not changed.
    path = -1;
    std::memcpy(item, &path, 4);
    return Next(ip);
}
uintptr_t PathNextNodeSkip(uint32_t* ip) {
    int32_t path;
    if (!SCR_PopInt(path)) return Under(ip);
    NAV_PathSkipNextNode(path);
    return Next(ip);
}
uintptr_t PathCobGet(uint32_t* ip) {
    int32_t path;
    if (!SCR_PopInt(path)) return Under(ip);
    const NavPath* p = NAV_GetPath(path);
    // A path may outlast the map it was computed on, so the stored pointer is pushed only while
    // that map is live; otherwise the script gets a null object.
    return scr::PushObject(p && COB_IsLive(p->map) ? p->map : nullptr) ? Next(ip) : Full(ip);
}

}  // namespace

// Type number of the ground-material value. The five numbers after it, 1001 to 1005, are used for
// its field keywords.
constexpr uint32_t kGmatType = 1000;

void NAV_RegisterLibrary() {
    // Each row ties a function number and its script name to the handler that pops its arguments
    // and, where there is one, to the native function behind it. Several numbers share a handler:
    // 350 and 357 both add an external node, 400 and 401 both add a link, and 515 and 516 are the
    // same under one name. Handlers pop by position, so a row must point at one whose pop order
    // matches the script's argument list.
    static const SCR_LibraryRow rows[] = {
        {1, "COB_GMATGetCrossable", &MaterialWord<4, false>, nullptr},
        {3, "COB_GMATGetParam1", &MaterialWord<2, false>, nullptr},
        {4, "COB_GMATGetParam2", &MaterialWord<3, false>, nullptr},
        {5, "COB_GMATGetSound", &MaterialWord<1, true>, nullptr},
        {6, "COB_TypeGet", &TypeGet, nullptr},
        {10, "COB_RayCastTypeSet", &RayCastTypeSet, SCR_NativeEntry(&COB_RayCastTypeSet)},
        {11, "COB_CrossableGet", &CrossableGet, nullptr},
        {12, "COB_CrossableSet", &CrossableSet, nullptr},
        {13, "COB_FlagsSet", &FlagsSet, nullptr},
        {120, "COB_TriGetVertices", &TriGetVertices<false>, nullptr},
        {121, "COB_TriGetGlobalVertices", &TriGetVertices<true>, nullptr},
        {122, "COB_TriProximityGet", &TriProximityGet, nullptr},
        {125, "COB_NavShortPath", &NavShortPath, nullptr},
        {126, "COB_NavNodeInfoSet", &NavNodeInfoSet, nullptr},
        {127, "COB_NavNodeMdfGet", &NavNodeMdfGet, nullptr},
        {128, "COB_NavNodeFilterBitGet", &NavNodeBits<&NavTriangleInfo::filterBits>, nullptr},
        {129, "COB_NavNodePondBitGet", &NavNodeBits<&NavTriangleInfo::costBits>, nullptr},
        {130, "COB_NavNodeInfoDel", &NavNodeInfoDel, nullptr},
        {131, "COB_NavEdgeVerticesGet", &NavEdgeVerticesGet<false>, nullptr},
        {132, "COB_NavEdgeGlobalVerticesGet", &NavEdgeVerticesGet<true>, nullptr},
        {133, "COB_NavNodeNearestPosGet", &NavNodeNearestPosGet<false>, nullptr},
        {134, "COB_NavHidePosGet", &NavHidePosGet, nullptr},
        {135, "COB_NavNodeGmatIDGet", &NodeGmatIdGet, nullptr},
        {136, "COB_NavNodeGlobalNearestPosGet", &NavNodeNearestPosGet<true>, nullptr},
        {138, "COB_NavNodeNormalGet", &NodeNormalGet, nullptr},
        {139, "COB_NeighborNodeIndexGet", &NeighborNodeIndexGet, nullptr},
        {140, "COB_FollowGroundRayCast", &FollowGroundRayCast, nullptr},
        {141, "COB_FollowGroundRayCastFlagSet", &FollowGroundRayCastFlagSet, nullptr},
        {142, "COB_NavRoutingDataCompute", &RoutingDataCompute, nullptr},
        {143, "COB_NavRoutingNextNodeGet", &RoutingNextNodeGet, nullptr},
        {144, "COB_NavEdgeCrossable", &EdgeCrossable, nullptr},
        {145, "COB_NavSpawnPosGet", &NavSpawnPosGet, nullptr},
        {146, "COB_NavEdgeUncrossableBitGet", &EdgeUncrossableBitGet, nullptr},
        {147, "COB_NavShortPathToValidPos", &NavShortPathToValid, nullptr},
        {148, "COB_GeomElemNbGet", &ElemNbGet, nullptr},
        {149, "COB_GeomElemTriangleNbGet", &ElemTriangleNbGet, nullptr},
        {150, "COB_GeomVertexNbGet", &VertexNbGet, nullptr},
        {151, "COB_GeomVertexGet", &VertexGet, nullptr},
        {600, "COB_Triangulate", &Triangulate, SCR_NativeEntry(&COB_TriangulateOutline)},
        {601, "COB_NavmeshMergeChunk", &NavmeshMergeChunk, SCR_NativeEntry(&COB_NavmeshMergeChunk)},
        {200, "NAV_PonderationSet", &PonderationSet, nullptr},
        {201, "NAV_HorSizeSet", &FloatParam<&NavParams::horSize2, true>, nullptr},
        {202, "NAV_AngleSlopeSet", &FloatParam<&NavParams::slope, false>, nullptr},
        {203, "NAV_FilterBitSet", &FilterBitSet, nullptr},
        {204, "NAV_UncolIterationNbSet", &IterationNbSet, nullptr},
        {205, "NAV_ShortWayFlagSet", &ShortWayFlagSet, nullptr},
        {206, "NAV_JumpAngleSlopeSet", &FloatParam<&NavParams::jumpSlope, false>, nullptr},
        {207, "NAV_EdgeSizeSet", &FloatParam<&NavParams::edgeSize2, true>, nullptr},
        {208, "NAV_HideDynWallBitSet", &HideBitSet, nullptr},
        {209, "NAV_HideOffsetSet", &FloatParam<&NavParams::hideOffset, false>, nullptr},
        {210, "NAV_AvoidanceCostSet", &AvoidanceCostSet, nullptr},
        {250, "NAV_BuildData", &BuildData, SCR_NativeEntry(&NAV_BuildData)},
        {251, "NAV_PathCompute", &PathCompute, nullptr},
        {252, "NAV_HidePathCompute", &HidePathCompute, SCR_NativeEntry(&NAV_ComputeHidePath)},
        {253, "NAV_WallRayCast", &WallRayCast, SCR_NativeEntry(&NAV_WallRayCast)},
        {254, "NAV_WallRayCast_PosGet", &WallRayCastPosGet, SCR_NativeEntry(&NAV_LastWallRayPoint)},
        {255, "NAV_ReachableNodeListGet", &ReachableNodeListGet, SCR_NativeEntry(&NAV_ReachableNodes)},
        {256, "NAV_PosInfoGet", &PosInfoGet, nullptr},
        {257, "NAV_LayerNbGet", &LayerNbGet, nullptr},
        {300, "NAV_DynObjectAdd", &DynObjectAdd, SCR_NativeEntry(&NAV_DynWallAdd)},
        {301, "NAV_DynWallDel", &DynWallDel, SCR_NativeEntry(&NAV_DynWallDelete)},
        {302, "NAV_DynWallMdfGet", &DynWallMdfGet, nullptr},
        {303, "NAV_DynWallFlagSet", &DynWallFlagSet, SCR_NativeEntry(&NAV_DynWallSetFlags)},
        {305, "NAV_DynWallFlagGet", &DynWallWord<0>, nullptr},
        {306, "NAV_DynWallBitSet", &DynWallBitSet, SCR_NativeEntry(&NAV_DynWallSetBits)},
        {307, "NAV_DynWallBitGet", &DynWallWord<1>, nullptr},
        {308, "NAV_DynWallInactiveSet", &DynWallActivity<true>, nullptr},
        {309, "NAV_DynWallActiveSet", &DynWallActivity<false>, nullptr},
        {310, "NAV_DynWallActiveFlagGet", &DynWallWord<2>, nullptr},
        {358, "NAV_DynDataDel", &DynDataDel, SCR_NativeEntry(&NAV_ResetDynamicData)},
        {258, "NAV_TriangleZoneGet", &TriangleZoneGet, nullptr},
        {259, "NAV_ZoneNeighborNbGet", &ZoneNeighborNbGet, nullptr},
        {260, "NAV_ZoneNeighborGet", &ZoneNeighborGet, nullptr},
        {261, "NAV_ZoneNameSet", &ZoneNameSet, nullptr},
        {262, "NAV_ZoneNameGet", &ZoneNameGet, nullptr},
        {263, "NAV_ZoneForbiddenFlagReset", &ZoneForbiddenFlag<false>, nullptr},
        {264, "NAV_ZoneForbiddenFlagSet", &ZoneForbiddenFlag<true>, nullptr},
        {265, "NAV_ZoneForbiddenFlagGet", &ZoneForbiddenFlagGet, nullptr},
        {266, "NAV_ZoneGroupIDSet", &ZoneGroupIdSet, nullptr},
        {267, "NAV_ZoneCostSet", &ZoneCostSet, nullptr},
        {268, "NAV_ZoneCostGet", &ZoneCostGet, nullptr},
        {269, "NAV_DataRecompute", &SCR_TypeIgnore<1>, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {350, "NAV_ExternalNodeAdd", &ExternalNodeAdd, SCR_NativeEntry(&NAV_AddExternalNode)},
        {351, "NAV_NodePosGet", &NodePosGet, nullptr},
        {352, "NAV_NodeMdfGet", &NodeMdfGet, nullptr},
        {353, "NAV_NodeNormalsGet", &NodeNormalsGet, nullptr},
        {354, "NAV_NodeIsValid", &NodeIsValid, nullptr},
        {355, "NAV_NodeTriGet", &NodeTriGet, nullptr},
        {356, "NAV_ExternalNodeRealNodeGet", &ExternalNodeRealNodeGet, nullptr},
        {357, "NAV_NodeAdd", &ExternalNodeAdd, SCR_NativeEntry(&NAV_AddExternalNode)},
        {400, "NAV_ExternalLinkAdd", &ExternalLinkAdd, SCR_NativeEntry(&NAV_AddExternalLink)},
        {401, "NAV_LinkAdd", &ExternalLinkAdd, SCR_NativeEntry(&NAV_AddExternalLink)},
        {500, "NAV_PathLengthGet", &PathLengthGet, nullptr},
        {501, "NAV_PathNodeGet", &PathNodeGet, SCR_NativeEntry(&NAV_PathNodeGet)},
        {502, "NAV_PathFlagGet", &PathWord<&NavPath::flags>, nullptr},
        {503, "NAV_PathDel", &PathDel, nullptr},
        {504, "NAV_PathDynWallIDGet", &PathDynWallIdGet, SCR_NativeEntry(&NAV_PathDynWalls)},
        {506, "NAV_PathDBGColorSet", &SCR_TypeIgnore<2>, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {507, "NAV_PathDBGNameSet", &SCR_TypeIgnore<2>, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {513, "NAV_PathLinkMdfGet", &PathLinkMdfGet, SCR_NativeEntry(&NAV_PathLinkOwners)},
        {508, "NAV_PathNextGmatChangePosGet", &PathNextGmatChangePosGet, SCR_NativeEntry(&NAV_PathMaterialChanges)},
        {509, "NAV_PathNextNodeSkip", &PathNextNodeSkip, SCR_NativeEntry(&NAV_PathSkipNextNode)},
        {510, "NAV_PathLayerGet", &PathLayerGet, nullptr},
        {511, "NAV_PathStartPosStatusGet", &PathWord<&NavPath::startStatus>, nullptr},
        {512, "NAV_PathDestPosStatusGet", &PathWord<&NavPath::goalStatus>, nullptr},
        {515, "NAV_PathCobGet", &PathCobGet, nullptr},
        {516, "NAV_PathCobGet", &PathCobGet, nullptr},
    };
    // All rows go under the map component's type key, the NAV_ ones included, although those find
    // their map through an argument or use global state instead of the receiver.
    SCR_RegisterLibraryRows(rows, COB_TypeKey);
    // The ground-material value (16 bytes) and its five field keywords,
    // evaluated by the core library's own evaluators.
    SCR_RegisterFunction(COB_TypeKey + (kGmatType << 16), &SCR_eval_TYPE_gmat, nullptr, 16, SCR_KindValueType,
                         "SCR_eval_TYPE_gmat");
    // A field's key has its number in the high 16 bits and 0xFFFF in the low ones: 1001 is 0x3E9,
    // so the first key is 0x03E9FFFF and the last, for 1005, is 0x03EDFFFF. All five share one
    // evaluator.
    for (uint32_t k = kGmatType + 1; k <= kGmatType + 5; ++k)
        SCR_RegisterFunction((k << 16) | 0xFFFF, &SCR_eval_KEYWORD_field, nullptr, 0, SCR_KindField,
                             "SCR_eval_KEYWORD_field");
}
