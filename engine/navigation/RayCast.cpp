/*
 * Casts rays at the world's objects, walks from a known triangle across a collision mesh edge by
 * edge, and queues casts in a fixed table of slots. One static record holds a hit, the walk
 * settings and the last walk's result, so a walk can start from the hit or go on from where the
 * previous walk stopped. Hits and walk results keep plain component pointers, so
 * RAY_ForgetComponent has to run before such a component is freed. Queuing a cast takes over the
 * default object filter and the ray-cast type and then resets both. Nothing here locks this shared
 * state.
 */
#include "navigation/RayCast.h"

#include <algorithm>
#include <cmath>

#include "navigation/CollisionMap.h"

#include <vector>

#include "world/Bounds.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectFilter.h"
#include "world/ObjectKernel.h"

void RAY_ClearCache(RAY_Hit* p) {
    if (!p) return;
    p->cachedComponent = nullptr;
    p->cachedDetail[0] = p->cachedDetail[1] = -1;
}

// Without clearCache the cached component and the material index survive, so the next cast can try
// the same owner first. A null direction gives length 0.
void RAY_HitInit(RAY_Hit* h, uint32_t flags, const mth::Vector3* direction, bool clearCache) {
    if (!h) return;
    h->position = h->normal = h->third = mth::Vector3{};
    h->length = direction ? MTH_Norm(*direction) : 0.0f;
    h->options = flags;
    h->shape = h->hitDetail[0] = h->hitDetail[1] = -1;
    h->gameMaterial = h->soundMaterial = nullptr;
    h->hitComponent = nullptr;
    if (clearCache) {
        RAY_ClearCache(h);
        h->hitMaterialIndex = -1;
    }
}

void RAY_HitReset(RAY_Hit* h) {
    if (h) *h = RAY_Hit{};
}

// These defaults leave the walk almost unrestricted: the two limits tested with "> 0" are off at
// -1, and a normal dot product of -1 lets unit normals turn by any angle. The slope range becomes
// -1 to 0.5, but it matters only once ints[1] or ints[2] is set.
void RAY_ReaperReset(RAY_ReaperParams* p) {
    if (!p) return;
    for (auto& c : p->ints) c = {0, 0};
    p->floats[0] = {0, 0.5f};
    for (int i = 1; i < 5; ++i) p->floats[i] = {0, -1.0f};
    p->setting3 = -1;
    p->setting4 = 100;
}

RAY_Record* RAY_KernelRecord() {
    static RAY_Record record;
    return &record;
}

RAY_Hit* RAY_KernelReaper() { return &RAY_KernelRecord()->hit; }

void RAY_ResetKernelRecord() {
    RAY_Record* r = RAY_KernelRecord();
    r->params = RAY_ReaperParams{};
    RAY_ReaperReset(&r->params);
    RAY_HitReset(&r->hit);
    r->reaper = RAY_ReaperResult{};
}

namespace {
// With the map null, RAY_ReaperWalk from the last walk returns 0 before it touches the component.
void ForgetWalk(RAY_ReaperResult& r, const MDF* component) {
    if (r.map == component) r.map = nullptr, r.element = r.triangle = -1;
}
// Position and normal stay as they were; only the pointers and the indices that have a meaning
// within that component are dropped.
void ForgetIn(RAY_Hit* p, const MDF* component) {
    if (p->cachedComponent == component) RAY_ClearCache(p);
    if (p->hitComponent == component) {
        p->hitComponent = nullptr;
        p->hitDetail[0] = p->hitDetail[1] = -1;
    }
}
}  // namespace

// Compares addresses only and covers the shared record as well as each cast slot, whatever the
// slot's state.
void RAY_ForgetComponent(const MDF* component) {
    if (!component) return;
    ForgetIn(RAY_KernelReaper(), component);
    ForgetWalk(RAY_KernelRecord()->reaper, component);
    RAY_CastSlot* slots = RAY_CastSlots();
    for (uint32_t i = 0; i < RAY_CastSlotCount; ++i) ForgetIn(&slots[i].hit, component);
}

bool ENG_RayCastObjects(const mth::Vector3& start, const mth::Vector3& direction, RAY_Hit* p,
                        ENG_ObjectFilter* filter) {
    if (!p) return false;
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return false;
    bool hit = false;
    // The owner of the cached component is tried first, since a repeated ray often meets the same
    // object again. With RAY_FirstHit a hit there saves the candidate search altogether.
    OBJ* cachedOwner = p->cachedComponent ? p->cachedComponent->OwnerObject() : nullptr;
    if (cachedOwner && WOR_ObjectPassesFilter(cachedOwner, filter)) {
        hit = OBJ_RayCast(cachedOwner, start, direction, p, filter);
        if (hit && (p->options & RAY_FirstHit)) return true;
    }
    std::vector<OBJ*> candidates;
    // While the spatial tree is not active, the registered objects are scanned instead, leaving
    // out those without components and those flagged to stay out of the tree.
    if (s->spatialTreeState != WOR_TreeActive) {
        for (OBJ* o : s->registered.items)
            if (o->ComponentCount() > 0 && !(o->control & OBJ_C_NoSpatialTree)) candidates.push_back(o);
    } else {
        ENG_SpatialTreeQuerySegment(start, start + direction * p->length, candidates);
    }
    for (OBJ* o : candidates) {
        // The cached owner was either cast already or refused by the filter, so it is passed over
        // here.
        if (o == cachedOwner || !WOR_ObjectPassesFilter(o, filter)) continue;
        if (OBJ_RayCast(o, start, direction, p, filter)) {
            hit = true;
            if (p->options & RAY_FirstHit) break;
        }
    }
    return hit;
}

namespace {
// Hands out a reference so that getter and setter share one place. Without object state they both
// use a local static that starts at 0.
uint16_t& RayCastType() {
    if (OBJ_KernelState* s = WOR_Objects()) return s->rayCastType;
    static uint16_t none = 0;
    return none;
}
}  // namespace

uint16_t COB_GetRayCastType() { return RayCastType(); }
void COB_RayCastTypeSet(uint16_t type) { RayCastType() = type; }

// ---- the mesh reaper ----

namespace {

using mth::Vector3;

Vector3 Cross3(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot3(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero-length vector gives zero instead of a division by zero.
Vector3 Unit(const Vector3& v) {
    const float n = MTH_Norm(v);
    return n > 0.0f ? v * (1.0f / n) : Vector3{};
}

// Edge codes: 0 first-second, 1 first-third, 2 second-third.
constexpr int kEdgeCorners[3][2] = {{0, 1}, {0, 2}, {1, 2}};

struct Exit {
    int code = -1;
    float param = 0.0f;
    Vector3 a, b;      // the edge's two vertices (world), in edge order
    uint16_t va = 0, vb = 0;
};

// The edge the travel line through `at` leaves the triangle by.
Exit ExitEdge(const Vector3& at, const Vector3& dirA, const Vector3& dirB, const Vector3 corners[3],
              const uint16_t indices[3], int entry, uint32_t step) {
    // Works in the triangle's plane with ax along the first edge and ay at right angles to it. The
    // direction that points more along the normal is the guide, and the other is slid along it
    // until it lies in the plane. With normal (0,0,1), guide (0,0,-1) and heading (0.8,0,0.6), t
    // is 0.6 and the travel is (0.8,0,0).
    Exit out;
    const Vector3 n = Unit(Cross3(corners[1] - corners[0], corners[2] - corners[0]));
    const Vector3 ax = Unit(corners[1] - corners[0]);
    const Vector3 ay = Cross3(n, ax);
    const bool aGuides = std::fabs(Dot3(dirA, n)) >= std::fabs(Dot3(dirB, n));
    const Vector3& guide = aGuides ? dirA : dirB;
    const Vector3& heading = aGuides ? dirB : dirA;
    Vector3 travel;
    const float gn = Dot3(guide, n);
    // The guide has the larger normal part, so here both directions lie nearly in the plane. It is
    // used as it is, which also avoids dividing by almost zero.
    if (std::fabs(gn) < 0.001f) {
        travel = guide;
    } else {
        const float t = (0.0f - Dot3(heading, n)) / gn;
        travel = heading + guide * t;
    }
    float tx = Dot3(travel, ax), ty = Dot3(travel, ay);
    const float tl = std::sqrt(tx * tx + ty * ty);
    if (tl <= 0.0f) return out;
    tx /= tl, ty /= tl;
    struct Candidate {
        int code;
        float param, distance;
    };
    Candidate c[3];
    int count = 0;
    for (int code = 0; code < 3; ++code) {
        // Skipping the edge just crossed keeps the walk from stepping straight back.
        if (code == entry) continue;
        const Vector3 p = corners[kEdgeCorners[code][0]] - at, q = corners[kEdgeCorners[code][1]] - at;
        // Position is the origin here. For travel (1,0) and an edge from (2,-1) to (2,3), cr is 4,
        // u is 0.25 and the crossing is (2,0) at distance 2. An edge nearly parallel to the travel
        // has cr near 0 and is skipped.
        const float px = Dot3(p, ax), py = Dot3(p, ay), ex = Dot3(q, ax) - px, ey = Dot3(q, ay) - py;
        const float cr = tx * ey - ty * ex;  // travel x edge
        if (std::fabs(cr) < 1e-5f) continue;
        // origin + s travel = p + u e
        const float u = (ty * px - tx * py) / cr;
        // The small margin keeps a line through a corner from missing both edges by rounding; the
        // chosen parameter is clamped to 0..1 afterwards.
        if (u < -1e-5f || u > 1.00001f) continue;
        const float cx = px + ex * u, cy = py + ey * u;
        c[count++] = {code, u, cx * tx + cy * ty};
    }
    if (count == 0) return out;
    // When each crossing found lies behind the position, the distances change sign so that an exit
    // can still be picked.
    bool allNegative = true;
    for (int i = 0; i < count; ++i) allNegative = allNegative && c[i].distance < 0.0f;
    if (allNegative)
        for (int i = 0; i < count; ++i) c[i].distance = -c[i].distance;
    // From inside its first triangle the walk takes the nearest edge
    // ahead; later, entering over an edge, the farthest one ahead.
    int best = -1;
    for (int i = 0; i < count; ++i) {
        if (c[i].distance < 0.0f) continue;
        if (best < 0 || (step == 0 ? c[i].distance < c[best].distance : c[i].distance > c[best].distance)) best = i;
    }
    if (best < 0) return out;
    out.code = c[best].code;
    out.param = std::clamp(c[best].param, 0.0f, 1.0f);
    out.a = corners[kEdgeCorners[out.code][0]];
    out.b = corners[kEdgeCorners[out.code][1]];
    out.va = indices[kEdgeCorners[out.code][0]];
    out.vb = indices[kEdgeCorners[out.code][1]];
    return out;
}

// Holds the current triangle of a walk and decides whether the next edge may be crossed. The slope
// range lower..upper applies to the z of the unit world normal: -1 to 0.5 takes in surfaces tilted
// 60 degrees or more from the z axis.
struct Walker {
    const COB_Mesh& mesh;
    const mth::Transform& t;
    const RAY_ReaperParams& p;
    float lower, upper;
    int32_t element, triangle;  // current
    int32_t nextElement = -1, nextTriangle = -1;  // beyond a stop

    float WorldNormalZ(uint32_t id) const { return Unit(mth::MTH_TransformVector(t, mesh.Normal(id))).z; }
    bool Inside(float z) const { return z >= lower && z <= upper; }

    // 0 or 1; advanced tells whether the walk moved into the neighbour.
    int32_t Next(const Exit& e, bool& advanced) {
        // Looks for the neighbour that contains both vertices of the exit edge, in either order,
        // then runs the stop tests on it. A return of 0 ends the walk as failed; a non-zero return
        // without advanced is an accepted stop.
        advanced = false;
        const uint32_t id = COB_PackTriangle(uint32_t(element), uint32_t(triangle));
        const COB_Neighbour* nb = mesh.Neighbours(id);
        uint32_t found = COB_NoTriangle;
        for (int k = 0; nb && k < 3; ++k) {
            if (nb[k].triangle < 0 || !mesh.ValidTriangle(nb[k].element, nb[k].triangle)) continue;
            const uint32_t cand = COB_PackTriangle(nb[k].element, uint32_t(nb[k].triangle));
            const COB_Triangle& tri = mesh.Triangle(cand);
            bool a = false, b = false;
            for (uint16_t v : tri.v) a = a || v == e.va, b = b || v == e.vb;
            if (a && b) {
                found = cand;
                break;
            }
        }
        // An open edge of the mesh: no triangle lies beyond, so the indices become -1 and the walk
        // reports no surface to go on from.
        if (found == COB_NoTriangle) {
            element = triangle = nextElement = nextTriangle = -1;
            return 0;
        }
        const int32_t fe = int32_t(COB_TriangleElement(found)), ft = int32_t(COB_TriangleIndex(found));
        bool stop = false;
        // Records the triangle beyond the stop, which the walk then reports as its element and
        // triangle, so a later walk from the last result starts there.
        auto name = [&] { nextElement = fe, nextTriangle = ft; };
        // Stops where the mesh element changes. Setting element to -1 also skips the normal
        // comparison below. A non-zero flag only marks the stop, so a later test with flag 0 can
        // still turn the answer into 0.
        if (p.ints[0].setting && fe != element) {
            element = triangle = -1;
            name();
            if (p.ints[0].flag == 0) return 0;
            stop = true;
        }
        // The value is the smallest allowed dot product of the two normals: for unit normals, 0.5
        // stops at a turn of more than 60 degrees.
        if (element >= 0 && Dot3(mesh.Normal(id), mesh.Normal(found)) < p.floats[1].value) {
            name();
            if (p.floats[1].flag == 0) return 0;
            stop = true;
        }
        const float z = WorldNormalZ(found);
        if (p.ints[2].setting && !Inside(z)) {
            name();
            if (p.ints[2].flag == 0) return 0;
            stop = true;
        }
        // Unlike the tests above, this one returns its flag at once, even when an earlier test has
        // marked a stop.
        if (p.ints[1].setting && Inside(z)) {
            name();
            return p.ints[1].flag;
        }
        if (stop) return 1;
        element = fe, triangle = ft;
        advanced = true;
        return 1;
    }
};

// Leaves the step count alone, so the caller keeps or sets it.
void EndWithoutSurface(RAY_ReaperResult& out, const Vector3& at, MDF* map) {
    out.endPosition = at;
    out.endNormal = out.nextNormal = Vector3{};
    out.element = out.triangle = -1;
    out.map = map;
    out.result = 0;
}

}  // namespace

int32_t RAY_MeshReaperWalk(COB* map, const Vector3& start, const Vector3& dirA, const Vector3& dirB,
                           int32_t element, int32_t triangle, RAY_ReaperResult& out) {
    // The result is cleared before the inputs are read, so start, dirA and dirB must not refer to
    // fields of out.
    out = RAY_ReaperResult{};
    out.steps = 0;
    if (!map || !map->mesh) return 0;
    COB_Mesh& mesh = *map->mesh;
    // Adjacency is built on the first walk over a mesh and kept in it, so a walk can modify the
    // mesh.
    if (!mesh.hasAdjacency) mesh.BuildAdjacency();
    if (!mesh.ValidTriangle(element, triangle)) {
        EndWithoutSurface(out, start, map);
        return 0;
    }
    if (mesh.elements[size_t(element)].normals.size() != mesh.elements[size_t(element)].triangles.size())
        mesh.ComputeNormals();
    const mth::Transform t = map->OwnerTransform();
    const RAY_ReaperParams& p = RAY_KernelRecord()->params;
    Walker w{mesh, t, p, p.floats[4].value, p.floats[0].value, element, triangle};
    // The 8-bit step counter cannot pass 255: a larger limit is 256.
    const uint32_t limit = uint32_t(std::clamp(p.setting4, 0, 256));
    const uint32_t startId = COB_PackTriangle(uint32_t(element), uint32_t(triangle));
    out.map = map;
    // The starting triangle has to pass the slope tests too. If it fails, the walk ends on the
    // spot with the flag of the test that stopped it.
    if (p.ints[1].setting || p.ints[2].setting) {
        const Vector3 n = Unit(mth::MTH_TransformVector(t, mesh.Normal(startId)));
        const bool inside = w.Inside(n.z);
        if ((!inside && p.ints[2].setting) || (inside && p.ints[1].setting)) {
            out.endPosition = start;
            out.endNormal = out.nextNormal = n;
            out.element = element, out.triangle = triangle;
            out.result = inside ? p.ints[1].flag : p.ints[2].flag;
            return out.result;
        }
    }
    Vector3 at = start;
    int entry = -1;
    uint32_t step = 0;
    int32_t result = 1;
    int32_t leftElement = -1, leftTriangle = -1;
    // Tests the straight distance from the start first, then the height difference; a value of 0
    // or less turns its test off. The flag of the limit passed goes into word.
    auto bound = [&](int32_t& word) {
        if (p.floats[2].value > 0.0f && MTH_Norm(at - start) > p.floats[2].value) return word = p.floats[2].flag, true;
        if (p.floats[3].value > 0.0f && std::fabs(at.z - start.z) > p.floats[3].value)
            return word = p.floats[3].flag, true;
        return false;
    };
    for (;;) {
        int32_t word = 0;
        if (bound(word)) {
            result = word;
            break;
        }
        const uint32_t id = COB_PackTriangle(uint32_t(w.element), uint32_t(w.triangle));
        Vector3 corners[3];
        mesh.Corners(id, corners);
        for (Vector3& c : corners) c = mth::MTH_TransformPoint(t, c);
        const Exit e = ExitEdge(at, Unit(dirA), Unit(dirB), corners, mesh.Triangle(id).v, entry, step);
        // Without an exit on the first triangle nothing has been left yet, and the check after the
        // loop turns this into a walk without surface.
        if (e.code < 0) break;
        at = e.a + (e.b - e.a) * e.param;
        // Kept apart from the walker's own indices, which may become -1, because the end normal is
        // taken from the triangle last left.
        leftElement = w.element, leftTriangle = w.triangle;
        bool stopAfter = false;
        // Past a limit with flag 0 the walk fails on this edge. With another flag it still looks
        // across the edge once, then stops with the result of Next.
        if (bound(word)) {
            if (word == 0) {
                result = 0;
                break;
            }
            stopAfter = true;
        }
        bool advanced = false;
        result = w.Next(e, advanced);
        if (!advanced || stopAfter) break;
        // The edge just crossed, as the new triangle numbers it.
        entry = -1;
        // Each triangle numbers its edges by its own corner order, so the shared edge is found
        // again by its vertices, in both directions.
        const COB_Triangle& nt = mesh.Triangle(COB_PackTriangle(uint32_t(w.element), uint32_t(w.triangle)));
        for (int code = 0; code < 3; ++code) {
            const uint16_t a = nt.v[kEdgeCorners[code][0]], b = nt.v[kEdgeCorners[code][1]];
            if ((a == e.va && b == e.vb) || (a == e.vb && b == e.va)) entry = code;
        }
        step = (step + 1) & 0xFF;
        out.steps = int32_t(step);
        // The sum is limit - 1 modulo 256, so a limit of 100 stops normally after 99 crossings and
        // 256 after 255. Limits 0 and 1 never match: their first crossing falls through to an end
        // without surface.
        if (step == ((limit + 255) & 0xFF) || w.triangle < 0) break;
        if (step < limit) continue;
        EndWithoutSurface(out, at, map);
        return 0;
    }
    if (leftTriangle < 0) {
        EndWithoutSurface(out, at, map);
        out.steps = int32_t(step);
        return 0;
    }
    Vector3 lc[3];
    mesh.Corners(COB_PackTriangle(uint32_t(leftElement), uint32_t(leftTriangle)), lc);
    out.endNormal = Unit(mth::MTH_TransformVector(t, Cross3(lc[1] - lc[0], lc[2] - lc[0])));
    // After a named stop the triangle beyond it is reported with its normal; otherwise it is the
    // walker's current one, or -1 past an open edge.
    if (w.nextTriangle >= 0) {
        const uint32_t nid = COB_PackTriangle(uint32_t(w.nextElement), uint32_t(w.nextTriangle));
        out.nextNormal = Unit(mth::MTH_TransformVector(t, mesh.Normal(nid)));
        out.element = w.nextElement, out.triangle = w.nextTriangle;
    } else {
        out.nextNormal = Vector3{};
        out.element = w.element, out.triangle = w.triangle;
    }
    out.endPosition = at;
    out.result = result;
    return result;
}

// Runs a walk from the shared record's last hit or last walk and stores the outcome in the same
// record. The out vector receives the position the walk starts from, or zero without a map; the
// end position is in the record.
int32_t RAY_ReaperWalk(OBJ* object, mth::Vector3* out, const mth::Vector3& u, const mth::Vector3& w,
                       int32_t source) {
    (void)object;
    RAY_Record* r = RAY_KernelRecord();
    if (out) *out = mth::Vector3{};
    MDF* map = nullptr;
    Vector3 position;
    int32_t element = -1, triangle = -1;
    switch (source) {
        case RAY_FromLastCast:
            map = r->hit.hitComponent;
            position = r->hit.position;
            element = r->hit.hitDetail[0], triangle = r->hit.hitDetail[1];
            break;
        case RAY_FromLastWalk:
            map = r->reaper.map;
            position = r->reaper.endPosition;
            element = r->reaper.element, triangle = r->reaper.triangle;
            break;
        default:
            // Ground and wall contacts come from a dynamics component, which
            // no engine type of this build provides; other sources name nothing.
            return 0;
    }
    if (!map) return 0;
    RAY_ReaperParams& p = r->params;
    // Changes the shared settings themselves, so the 0.5 stays for later walks.
    if (p.floats[0].value == -1.0f) p.floats[0].value = 0.5f;
    if (out) *out = position;
    if (map->typeKey != COB_TypeKey || !COB_IsLive(map)) {
        // Nothing to walk over: the walk ends where it began.
        const Vector3 normal = source == RAY_FromLastCast ? r->hit.normal : r->reaper.endNormal;
        // The normal had to be read before this reset, which wipes the end normal of the previous
        // walk.
        r->reaper = RAY_ReaperResult{};
        r->reaper.endPosition = position;
        r->reaper.endNormal = r->reaper.nextNormal = normal;
        return 0;
    }
    // The position is a local copy, so it survives the clearing of r->reaper at the start of the
    // walk.
    return RAY_MeshReaperWalk(static_cast<COB*>(map), position, u, w, element, triangle, r->reaper);
}

// ---- asynchronous casts ----

namespace {
RAY_CastSlot g_slots[RAY_CastSlotCount];
// Serials run from 0 to 0xFFFFE. The handle -1 would need serial 0xFFFFF, so it can never name a
// slot.
constexpr uint32_t kSerialModulus = 0xFFFFF;
constexpr float kRecycleCeiling = 100.0f;
}  // namespace

RAY_CastSlot* RAY_CastSlots() { return g_slots; }

void RAY_ResetCastSlots() {
    for (RAY_CastSlot& s : g_slots) s = RAY_CastSlot{};
}

// The low 12 bits are the slot index and the upper 20 the serial. Once a slot is reused its serial
// has moved on, so an older handle gives null.
RAY_CastSlot* RAY_CastSlotOf(int32_t handle) {
    const uint32_t index = uint32_t(handle) & 0xFFF;
    if (index >= RAY_CastSlotCount) return nullptr;
    RAY_CastSlot& s = g_slots[index];
    return (uint32_t(handle) >> 12) == s.serial ? &s : nullptr;
}

int32_t RAY_QueueWorldCast(const mth::Vector3& start, const mth::Vector3& direction, uint32_t flags,
                           const RAY_ReaperParams& params, float recycle) {
    // The cast is built completely in a local first, so a slot in the table changes only once one
    // has been chosen.
    RAY_CastSlot local;
    local.start = start;
    local.direction = direction;
    local.flags = flags;
    local.recycle = recycle;
    local.state = RAY_CastQueued;
    local.handle = -1;
    // Must be read before the filter reset below, which clears the ray-cast type too. The reset
    // also happens when no slot is found, so the caller has to set the filter again before
    // retrying.
    local.filterValue = COB_GetRayCastType();
    local.params = params;
    RAY_HitInit(&local.hit, flags, &direction, true);
    WOR_CopyObjectFilter(&local.filter, WOR_DefaultObjectFilter());
    WOR_ResetObjectFilter(nullptr);  // and the ray-cast type with it

    // The first free slot wins. Otherwise the finished cast with the lowest recycle value gives
    // way, the lower index on a tie: among 50, 20 and 20 it is the second. Queued casts are not
    // displaced, nor are finished ones with a value of 100 or more.
    int32_t chosen = -1, recycled = -1;
    float best = kRecycleCeiling;
    for (uint32_t i = 0; i < RAY_CastSlotCount; ++i) {
        const RAY_CastSlot& s = g_slots[i];
        if (s.state == RAY_CastFree) {
            chosen = int32_t(i);
            break;
        }
        if (s.state == RAY_CastDone && s.recycle < best) {
            best = s.recycle;
            recycled = int32_t(i);
        }
    }
    if (chosen < 0) chosen = recycled;
    if (chosen < 0) return -1;
    RAY_CastSlot& slot = g_slots[chosen];
    // Counts on from the slot's old serial, so this has to come before the slot is overwritten.
    // Serial 3 in slot 5 gives 3 * 4096 + 5 = 12293. Serials from 0x80000 up make the handle
    // negative, so failure is -1 exactly, not any value below 0.
    local.serial = (slot.serial + 1) % kSerialModulus;
    local.handle = int32_t((local.serial << 12) | uint32_t(chosen));
    slot = local;
    return local.handle;
}
