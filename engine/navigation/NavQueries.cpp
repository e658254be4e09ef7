// The wall ray, reachable nodes and path read-outs.

#include "navigation/NavQueries.h"

#include <algorithm>
#include <cmath>

#include "navigation/CollisionMap.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/NavVisibility.h"

using mth::Vector3;

namespace {

// The result of the latest NAV_WallRayCast, kept so NAV_LastWallRayPoint can hand it out later.
// There is a single instance for the whole program, so a cast on one map replaces what a cast on
// another left; read the point before casting again.
struct LastRay {
    bool any = false;
    Vector3 point;
    const COB* map = nullptr;
};
LastRay& Last() {
    static LastRay last;
    return last;
}

// Whether a wall's crossing stops the ray under the options.
bool Stops(const NavWall& w, uint32_t options) {
    // Tested before anything else, so an inactive wall lets the ray through even when it is
    // dynamic and refuses all.
    if (w.flags & (NAV_WallDeleted | NAV_WallInactive)) return false;
    const NavParams& p = NAV_Params();
    if (w.flags & NAV_WallDynamic) {
        const uint32_t excluded = p.excludedFilter | ((options & NAV_RayCostStops) ? p.bitCostMask : 0u);
        return (w.flags & NAV_WallRefusesAll) || NAV_DynWallRefuses(w.bits, p.requiredFilter, excluded);
    }
    if (w.flags & NAV_WallCostRegion) {
        // A cost of 0 stops every ray, and a cost above 1 stops only those with NAV_RayCostStops:
        // 2.5 stops with the option and passes without it, while 0.5 passes either way. Materials
        // from 256 up fall outside the table and count as 1, which never stops.
        const float cost = w.material < 256 ? p.materialCosts[w.material] : 1.0f;
        return cost == 0.0f || ((options & NAV_RayCostStops) && cost > 1.0f);
    }
    return true;
}

// The slot of the dynamic wall that owns wall w, or -1.
int32_t SlotOf(const NavLayer& layer, uint16_t w) {
    for (size_t s = 0; s < layer.dynWalls.size(); ++s)
        if (!(layer.dynWalls[s].flags & NAV_DynFree) && layer.dynWalls[s].wall == w) return int32_t(s);
    return -1;
}

// Null when the path has no map, the map is no longer live or the layer index is out of range. The
// liveness test must come before the first read through p.map.
const NavLayer* LayerOfPath(const NavPath& p) {
    return p.map && COB_IsLive(p.map) && p.layer < p.map->layers.size() ? p.map->layers[p.layer].get() : nullptr;
}

// The links of a readable path from its start toward its goal.
template <class F>
void EachLinkOfPath(int32_t path, F&& f) {
    const NavPath* p = NAV_ReadablePath(path);
    const NavLayer* layer = p ? LayerOfPath(*p) : nullptr;
    if (!layer) return;
    // Links are stored goal first, so counting down gives travel order: three links are visited as
    // 2, 1, 0. A link index that is out of range or freed is skipped and the rest are still
    // visited.
    for (size_t i = p->links.size(); i-- > 0;) {
        const uint16_t li = p->links[i];
        if (li < layer->links.size() && !(layer->links[li].flags & NAV_LinkFreeSlot)) f(layer, layer->links[li]);
    }
}

}  // namespace

// Returns 1 when a wall stops the ray or no triangle is found for the start, and 0 when it reaches
// the end. An invalid triangle id is replaced for the caller by the one nearest the start. The
// stop is in the map's own space, in metres; without a triangle it stays at the end although the
// result is 1.
int32_t NAV_WallRayCast(const COB& map, const NavLayer& layer, const Vector3& start, uint32_t& triangle,
                        const Vector3& end, uint32_t options, Vector3& stop) {
    const NavPoint s = NAV_FromMetres(start), e = NAV_FromMetres(end);
    stop = end;
    int32_t result = 0;
    if (!map.mesh || !map.mesh->ValidId(triangle)) triangle = map.mesh ? COB_NearestTriangle(*map.mesh, s, 1e4f) : COB_NoTriangle;
    if (triangle == COB_NoTriangle) {
        result = 1;
    } else {
        // The nearest hit so far as a fraction of the ray, where 1 is its end. On a ray 1000 long,
        // a crossing at 250 gives 0.25, and a later one at 400 gives 0.4 and is passed over.
        double best = 1.0;
        const double length = std::hypot(double(e.x - s.x), double(e.y - s.y));
        for (const NavWall& w : layer.walls) {
            if (!Stops(w, options)) continue;
            const size_t n = w.points.size();
            // Four points make three edges on an open wall and four on a closed one, whose last
            // edge wraps to point 0. The test on n keeps an empty open wall from wrapping the
            // unsigned count.
            const size_t edges = (w.flags & NAV_WallOpen) ? (n ? n - 1 : 0) : n;
            for (size_t k = 0; k < edges; ++k) {
                NavPoint x;
                if (!NAV_SegmentIntersection(s, e, w.points[k], w.points[(k + 1) % n], &x)) continue;
                const double t = length > 0 ? std::hypot(double(x.x - s.x), double(x.y - s.y)) / length : 0.0;
                if (t > best) continue;
                best = t, result = 1;
                // The height here is provisional; the ground step below replaces it when it finds
                // a usable triangle.
                stop = {float(x.x) * 0.01f, float(x.y) * 0.01f, end.z};
            }
        }
        // The stop point onto the ground under it.
        const uint32_t under = COB_NearestTriangle(*map.mesh, NAV_FromMetres({stop.x, stop.y, stop.z + 1.0f}), 1e4f);
        if (under != COB_NoTriangle) {
            Vector3 c[3];
            map.mesh->Corners(under, c);
            const Vector3 nrm = map.mesh->Normal(under);
            // Solves the triangle's plane for z at the stop's x and y. With normal (-0.6, 0, 0.8),
            // a corner at the origin and x = 4, z is 2.4 / 0.8 = 3. A nearly vertical triangle
            // would divide by almost zero, so the height is left alone.
            if (std::fabs(nrm.z) > 1e-6f) stop.z = c[0].z - (nrm.x * (stop.x - c[0].x) + nrm.y * (stop.y - c[0].y)) / nrm.z;
        }
    }
    LastRay& last = Last();
    last.any = true;
    last.map = &map;
    // Recorded in the space of the owner's transform, unlike the stop given to the caller, and on
    // every cast, hit or not.
    last.point = mth::MTH_TransformPoint(map.OwnerTransform(), stop);
    return result;
}

Vector3 NAV_LastWallRayPoint() { return Last().any ? Last().point : Vector3{}; }

// Tries a straight segment from p to each candidate and keeps those whose test returns 0. The cap
// takes the first ones in candidate order, with no sorting by distance.
std::vector<uint16_t> NAV_ReachableNodes(const COB& map, const NavLayer& layer, const Vector3& p, uint32_t most) {
    std::vector<uint16_t> out;
    const NavPoint at = NAV_FromMetres(p);
    for (uint16_t c : NAV_CandidateNodes(map, layer, at)) {
        if (out.size() >= most) break;
        NavSegmentRequest q;
        q.start = at;
        q.end = layer.Position(c);
        if (layer.IsCorner(c)) q.endWall = layer.nodes[c].wall, q.endVertex = layer.nodes[c].vertex;
        q.options = 0x3D;
        if (!(layer.nodes[c].flags & (NAV_NodeQueued | NAV_NodeAlwaysTested))) q.options |= NAV_SegNoBorder;
        if (NAV_SegmentTest(layer, q, nullptr) == 0) out.push_back(c);
    }
    return out;
}

// Slots in the order the path first crosses them, each listed once. They index the layer's
// dynWalls, not its walls.
std::vector<uint16_t> NAV_PathDynWalls(int32_t path, uint32_t most) {
    std::vector<uint16_t> out;
    EachLinkOfPath(path, [&](const NavLayer* layer, const NavLink& l) {
        for (uint16_t w : l.crossedWalls) {
            const int32_t slot = SlotOf(*layer, w);
            if (slot < 0 || out.size() >= most) continue;
            if (std::find(out.begin(), out.end(), uint16_t(slot)) == out.end()) out.push_back(uint16_t(slot));
        }
    });
    return out;
}

std::vector<NavLinkOwner> NAV_PathLinkOwners(int32_t path, uint32_t most) {
    std::vector<NavLinkOwner> out;
    auto add = [&](int32_t slot, uintptr_t owner) {
        if (out.size() >= most) return;
        // Duplicates are judged by owner alone, so an owner with several walls on the path appears
        // once, with the slot met first, or -1 if an external link came first.
        for (const NavLinkOwner& o : out)
            if (o.owner == owner) return;
        out.push_back({slot, owner});
    };
    EachLinkOfPath(path, [&](const NavLayer* layer, const NavLink& l) {
        if (l.flags & NAV_LinkExternal) add(-1, l.owner);
        for (uint16_t w : l.crossedWalls) {
            const int32_t slot = SlotOf(*layer, w);
            if (slot >= 0) add(slot, layer->dynWalls[size_t(slot)].owner);
        }
    });
    return out;
}

// The first entry is the start at distance 0; each later one marks where the walk enters a
// different material. Distances are in metres along the path, and points are put through the
// owner's transform.
std::vector<NavMaterialChange> NAV_PathMaterialChanges(int32_t path, uint32_t most, float maxDistance) {
    std::vector<NavMaterialChange> out;
    const NavPath* p = NAV_ReadablePath(path);
    const NavLayer* layer = p ? LayerOfPath(*p) : nullptr;
    if (!most || !layer || p->nodes.empty() || !p->map->mesh) return out;
    const COB_Mesh& mesh = *p->map->mesh;
    const mth::Transform world = p->map->OwnerTransform();
    // An invalid triangle gets a value of its own, so stepping off the mesh compares as a change
    // of material.
    auto material = [&](uint32_t t) { return mesh.ValidId(t) ? mesh.Triangle(t).material : 0xFFFFFFFFu; };
    // The triangle under a node: its own when that holds its place (a
    // corner's may be the one it was grown from), else the one found below.
    auto triangleOf = [&](uint16_t n) {
        if (n >= layer->nodes.size()) return COB_NoTriangle;
        const uint32_t t = layer->nodes[n].triangle;
        NavPoint at = layer->Position(n);
        if (mesh.ValidId(t)) {
            Vector3 c[3];
            mesh.Corners(t, c);
            const Vector3 m = NAV_ToMetres(at);
            bool inside = true;
            for (int k = 0; k < 3; ++k) {
                const Vector3& p = c[k];
                const Vector3& q = c[(k + 1) % 3];
                const Vector3& r = c[(k + 2) % 3];
                const float side = (q.x - p.x) * (m.y - p.y) - (q.y - p.y) * (m.x - p.x);
                const float own = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
                // The node is inside when it lies on the same side of each edge as the opposite
                // corner, whatever the winding. For corners (0,0), (4,0), (0,4), the first edge
                // gives side 4 and own 16 for point (1,1), but side -4 for (1,-1), which fails.
                // The small tolerance accepts points on an edge.
                inside = inside && side * own >= -1e-6f;
            }
            if (inside) return t;
        }
        // Positions are in hundredths of a metre, so the search starts one metre above the node.
        at.z += 100.0f;
        return COB_NearestTriangle(mesh, at, 1e4f);
    };
    // A node's place on the plane of its triangle.
    auto place = [&](uint16_t n) {
        if (n >= layer->nodes.size()) return Vector3{};
        Vector3 p = NAV_ToMetres(layer->Position(n));
        const uint32_t t = triangleOf(n);
        if (!mesh.ValidId(t)) return p;
        Vector3 c[3];
        mesh.Corners(t, c);
        const Vector3 nrm = mesh.Normal(t);
        if (std::fabs(nrm.z) > 1e-6f) p.z = c[0].z - (nrm.x * (p.x - c[0].x) + nrm.y * (p.y - c[0].y)) / nrm.z;
        return p;
    };
    const uint16_t start = p->nodes.back();
    Vector3 at = place(start);
    uint32_t current = material(triangleOf(start));
    out.push_back({current, triangleOf(start), COB_NoTriangle, 0.0f, mth::MTH_TransformPoint(world, at)});
    float distance = 0.0f;
    // Moves the walk to a crossing and returns false once it should end. Distance grows even when
    // the material stays the same. A change exactly at maxDistance is still recorded, and the
    // entry that fills the list ends the walk at once.
    auto cross = [&](uint32_t next, const Vector3& point) {
        distance += mth::MTH_Distance(point, at);
        at = point;
        const uint32_t m = material(next);
        if (m == current) return true;
        if (distance > maxDistance || out.size() >= most) return false;
        current = m;
        out.push_back({m, next, out.back().triangle, distance, mth::MTH_TransformPoint(world, point)});
        return out.size() < most;
    };
    // links[i] leads into nodes[i]; the start is last.
    for (size_t i = p->links.size(); i-- > 0;) {
        const uint16_t li = p->links[i];
        if (li >= layer->links.size() || i >= p->nodes.size()) continue;
        const NavLink& l = layer->links[li];
        if (l.flags & NAV_LinkFreeSlot) break;
        const uint16_t to = p->nodes[i];
        // An external link has no triangles to follow here: its stored length is added and the
        // walk resumes at the far node. That node's material becomes current without an entry, so
        // later changes are measured against it.
        if (l.flags & NAV_LinkExternal) {
            distance += l.length;
            at = place(to);
            current = material(triangleOf(to));
            if (distance > maxDistance) break;
            continue;
        }
        // Stored links carry their crossings from end A; built ones are
        // walked over the mesh.
        const uint16_t from = l.b == to ? l.a : l.b;
        std::vector<uint32_t> tris;
        std::vector<Vector3> points;
        if (!l.triangles.empty()) {
            // Crossing k lies between triangles k and k + 1, so there must be one more triangle
            // than crossings. With three triangles and one crossing, n is 2 and the third triangle
            // is dropped.
            const size_t n = std::min(l.triangles.size(), l.crossings.size() + 1);
            tris.assign(l.triangles.begin(), l.triangles.begin() + std::ptrdiff_t(n));
            points.assign(l.crossings.begin(), l.crossings.begin() + std::ptrdiff_t(n - 1));
            // Travelling from b to a, both lists are turned so they still pair up: A, B, C with
            // ab, bc becomes C, B, A with bc, ab.
            if (l.b != to) {
                std::reverse(tris.begin(), tris.end());
                std::reverse(points.begin(), points.end());
            }
        } else {
            NAV_WalkSegment(mesh, triangleOf(from), place(from), place(to), tris, points);
        }
        // A node on a border of two materials: the change is at the node.
        bool going = tris.empty() || cross(tris.front(), place(from));
        for (size_t k = 0; going && k + 1 < tris.size(); ++k) going = cross(tris[k + 1], points[k]);
        if (!going) break;
        const Vector3 end = place(to);
        // The stretch from the last crossing to the node, which no crossing has counted.
        distance += mth::MTH_Distance(end, at);
        at = end;
        if (distance > maxDistance) break;
    }
    return out;
}
