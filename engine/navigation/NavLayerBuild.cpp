/*
 * Turns a collision mesh into a navigation layer and adds nodes and links to it afterwards. The
 * build collects the edges where walkable ground ends, chains them into loops, grows each loop by
 * the radius into a wall, puts nodes at the convex corners and links the pairs that see each
 * other. Wall edges are filed per triangle on the way, so that the segment test and the push-out
 * need only look near the triangles walked. Walkability and wall refusal are read from one global
 * parameter block, so a layer's values have to be loaded before its mesh is walked.
 */
#include "navigation/NavLayerBuild.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "core/math/SinTable.h"
#include "navigation/CollisionMap.h"
#include "navigation/CollisionMesh.h"
#include "navigation/NavVisibility.h"

using mth::Vector3;

// ---- parameters ----

NavParams& NAV_Params() {
    // There is one block for the whole program. The walkability test reads slope and forbidden
    // materials from it on each call, and the segment test reads costs and filters, so values left
    // behind by work on one layer change the answers for the next.
    static NavParams params;
    return params;
}

void NAV_ResetParams() {
    NavParams& p = NAV_Params();
    const uint32_t index = p.zoneIndex, bit = p.zoneBit;
    // A fresh block has a cost of 0 for each material, which the build takes as forbidden. Costs
    // have to be filled in again before NAV_BuildLayer, or it finds nothing walkable and returns
    // -1.
    p = NavParams{};
    p.zoneIndex = index;
    p.zoneBit = bit;
}

void NAV_LoadLayerParams(const NavLayer& layer) {
    NavParams& p = NAV_Params();
    p.slope = layer.slope;
    p.horSize2 = layer.radius;
    std::memcpy(p.forbidden, layer.forbidden, sizeof p.forbidden);
}

// ---- layer records ----

const NavPoint& NavLayer::Position(uint16_t node) const {
    const NavNode& n = nodes[node];
    // A corner node's position is read from its wall point, so it follows when that point changes.
    // The result refers into walls or nodes and goes stale once that array grows.
    if (n.wall != NAV_None && n.wall < walls.size() && n.vertex < walls[n.wall].points.size() &&
        !(n.flags & NAV_NodeFree))
        return walls[n.wall].points[n.vertex];
    return n.own;
}

bool NavLayer::IsCorner(uint16_t node) const {
    const NavNode& n = nodes[node];
    return !(n.flags & NAV_NodeFree) && n.wall != NAV_None && n.wall < walls.size() &&
           n.vertex < walls[n.wall].points.size();
}

int32_t NavLayer::CornerSide(uint16_t node, const NavPoint& x) const {
    if (!IsCorner(node)) return 1;
    const NavNode& n = nodes[node];
    const std::vector<NavPoint>& w = walls[n.wall].points;
    const size_t c = w.size(), v = n.vertex;
    return NAV_CornerSideAt(w[(v + c - 1) % c], w[v], w[(v + 1) % c], x);
}

uint16_t NavLayer::AddNode(const NavPoint& p, uint32_t flags, uint32_t triangle, uintptr_t owner) {
    // The search begins behind the static nodes, so their ids stay fixed. Slots are reused in
    // place because links and external records hold node ids.
    size_t slot = staticNodeCount;
    while (slot < nodes.size() && !(nodes[slot].flags & NAV_NodeFreeSlot)) ++slot;
    if (slot >= NAV_None) return NAV_None;
    if (slot == nodes.size()) nodes.emplace_back();
    NavNode& n = nodes[slot];
    n = NavNode{};
    n.own = p;
    n.flags = flags | NAV_NodeFree;
    n.triangle = triangle;
    n.owner = owner;
    return uint16_t(slot);
}

void NavLayer::DeleteLink(uint16_t link) {
    if (link >= links.size() || (links[link].flags & NAV_LinkFreeSlot)) return;
    NavLink& l = links[link];
    // Both end nodes drop the id before the slot is cleared. Once AddLink reused the slot, they
    // would otherwise list a link that does not join them.
    for (uint16_t end : {l.a, l.b})
        if (end < nodes.size()) {
            auto& ls = nodes[end].links;
            ls.erase(std::remove(ls.begin(), ls.end(), link), ls.end());
        }
    l = NavLink{};
    l.flags = NAV_LinkFreeSlot;
}

void NavLayer::DeleteNode(uint16_t node) {
    if (node < staticNodeCount || node >= nodes.size() || (nodes[node].flags & NAV_NodeFreeSlot)) return;
    // A copy, because DeleteLink erases from this node's own list while the loop runs.
    const std::vector<uint16_t> own = nodes[node].links;
    for (uint16_t l : own) DeleteLink(l);
    nodes[node] = NavNode{};
    nodes[node].flags = NAV_NodeFreeSlot;
}

uint16_t NavLayer::AddLink(uint16_t a, uint16_t b, uint32_t flags, float length, bool isStatic) {
    // Static links are appended without looking for a gap, which keeps them in one run at the
    // front as long as no dynamic link exists yet. Dynamic ones take the first free slot behind
    // that run. Both a and b must be valid node ids, since they index nodes unchecked.
    size_t slot = links.size();
    if (!isStatic)
        for (size_t i = staticLinkCount; i < links.size(); ++i)
            if (links[i].flags & NAV_LinkFreeSlot) {
                slot = i;
                break;
            }
    if (slot >= NAV_None) return NAV_None;
    if (slot == links.size()) links.emplace_back();
    NavLink& l = links[slot];
    l = NavLink{};
    l.a = a;
    l.b = b;
    l.flags = flags;
    l.length = length;
    nodes[a].links.push_back(uint16_t(slot));
    nodes[b].links.push_back(uint16_t(slot));
    if (isStatic) staticLinkCount = uint16_t(links.size());
    return uint16_t(slot);
}

// ---- build ----

void NAV_Octagon(float radius, NavPoint out[8]) {
    const float* table = mth::MTH_SinTable();
    for (int i = 0; i < 8; ++i) {
        const uint32_t index = mth::MTH_SinTableIndex(float(i) * 0.785398163f);
        // The table holds 1024 steps to a turn, so 256 further on gives the cosine. With y negated
        // the corners run clockwise: for a radius of 0.5 m about (50, 0), (35, -35), (0, -50) and
        // so on, in centimetres.
        const float c = table[(index + 256) & 1023], s = table[index];
        out[i].x = int32_t(std::trunc(c * radius * 100.0f));
        out[i].y = int32_t(std::trunc(s * radius * -100.0f));
        out[i].z = 0.0f;
    }
}

// The answer depends on the slope and forbidden set in force at the moment, not on a layer; the
// build swaps the set to ask different questions of the same triangle. A missing normal or a
// material above 255 counts as not walkable.
bool NAV_TriangleWalkable(const COB_Mesh& mesh, uint32_t id) {
    if (!mesh.ValidId(id)) return false;
    const NavParams& p = NAV_Params();
    if (COB_TriangleIndex(id) >= mesh.elements[COB_TriangleElement(id)].normals.size()) return false;
    if (mesh.Normal(id).z < p.slope) return false;
    const uint16_t m = mesh.Triangle(id).material;
    return m <= 255 && !NAV_BitSet(p.forbidden, m);
}

namespace {

int64_t Cross2(const NavPoint& u, const NavPoint& w) { return int64_t(u.x) * w.y - int64_t(u.y) * w.x; }
NavPoint Minus(const NavPoint& a, const NavPoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
NavPoint Plus(const NavPoint& a, const NavPoint& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

int Choice(const NavPoint oct[8], const NavPoint& d) {
    int best = 0;
    int64_t bestValue = 0;
    for (int k = 0; k < 8; ++k) {
        // This is the cross product of d with the octagon corner, so the corner farthest to the
        // left of the edge wins, the lowest index on a tie. An edge along +x gets index 6, the
        // corner at (0, radius); one along +y gets index 4, at (-radius, 0).
        const int64_t v = int64_t(oct[k].y) * d.x - int64_t(oct[k].x) * d.y;
        if (k == 0 || v > bestValue) best = k, bestValue = v;
    }
    return best;
}

}  // namespace

// Tells a concave corner (0) from a convex one (1) by turning round vertex b through walkable
// triangles, from the given one until a triangle containing e is met. If a vertex on the way lies
// right of the line from a to b, walkable ground reaches past that line and the corner is convex.
// A fan that breaks off and invalid ids also give 1, which leaves the outline uncut there.
int32_t COB_FanTurnTest(const COB_Mesh& mesh, int32_t element, int32_t triangle, uint32_t a, uint32_t b, uint32_t e) {
    if (!mesh.ValidTriangle(element, triangle) || a >= mesh.vertices.size() || b >= mesh.vertices.size() ||
        e >= mesh.vertices.size())
        return 1;
    const Vector3 &A = mesh.vertices[a], &B = mesh.vertices[b];
    const float dx = B.x - A.x, dy = B.y - A.y;
    const uint32_t first = COB_PackTriangle(uint32_t(element), uint32_t(triangle));
    uint32_t current = first, previous = COB_NoTriangle;
    uint32_t probe = e;
    // A fan that never comes back round (a damaged adjacency) is left as
    // convex after every triangle has had its turn.
    for (uint32_t step = 0, limit = mesh.TriangleCount() + 1; step <= limit; ++step) {
        const Vector3& P = mesh.vertices[probe];
        // Negative means right of the line. With a (0, 0) and b (10, 0), an e of (10, -10) gives
        // -100 and ends at once with 1, while (10, 10) gives 100 and goes on.
        if ((P.y - B.y) * dx - dy * (P.x - B.x) < 0.0f) return 1;
        if (step > 0 && current == first) return 0;
        const COB_Triangle& t = mesh.Triangle(current);
        if (t.v[0] == e || t.v[1] == e || t.v[2] == e) return 0;
        const COB_Neighbour* nb = mesh.Neighbours(current);
        uint32_t next = COB_NoTriangle;
        for (int k = 0; k < 3 && nb && next == COB_NoTriangle; ++k) {
            const uint16_t u = t.v[k], w = t.v[(k + 1) % 3];
            if ((u != b && w != b) || nb[k].triangle < 0) continue;
            const uint32_t id = COB_PackTriangle(nb[k].element, uint32_t(nb[k].triangle));
            if (id == previous || !mesh.ValidId(id) || !NAV_TriangleWalkable(mesh, id)) continue;
            next = id;
            probe = u == b ? w : u;
            if (probe >= mesh.vertices.size()) return 1;
        }
        if (next == COB_NoTriangle) return 1;
        previous = current;
        current = next;
    }
    return 1;
}

// Shifts each edge by the octagon corner farthest to its left and joins neighbouring edges with
// the octagon corners between their two choices. At a convex corner that arc is the rounding; at a
// concave one it runs the long way round and makes a loop, which is cut off afterwards. Fewer than
// 2 input points leave the wall empty.
void NAV_GrowOutline(const std::vector<Vector3>& loop, const std::vector<uint16_t>& sources, bool closed,
                     const NavPoint oct[8], NavWall& wall, const std::function<int32_t(size_t)>& fanTurn) {
    const size_t n = loop.size();
    wall.points.clear();
    wall.source.clear();
    if (n < 2) return;
    std::vector<NavPoint> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = NAV_FromMetres(loop[i]);
    const size_t edges = closed ? n : n - 1;
    std::vector<int> choice(n);
    for (size_t i = 0; i < edges; ++i) choice[i] = Choice(oct, Minus(p[(i + 1) % n], p[i]));
    if (!closed) choice[n - 1] = choice[n - 2];
    std::vector<NavPoint>& pts = wall.points;
    std::vector<uint16_t>& src = wall.source;
    auto sourceOf = [&](size_t v) { return v < sources.size() ? sources[v] : uint16_t(NAV_None); };
    // A pending cut: the index of the last arc point at a concave corner.
    // Each new point's segment is tried against the earlier ones; where it
    // crosses one, the loop of points between is cut off.
    size_t cut = 0;
    bool pending = false;
    auto emit = [&](const NavPoint& at, int k, size_t v) {
        pts.push_back(Plus(at, oct[k]));
        src.push_back(sourceOf(v));
        const size_t m = pts.size();
        // The first segment tried runs from point cut + 1 to cut + 2, which is the next shifted
        // edge. The one before it shares an end with the arc and would meet it there.
        if (!pending || cut == 0 || m < cut + 3) return;
        // The search goes back from the arc. For (0, 0), (1000, 0), (1000, 1000) and a radius of
        // 100, the arc puts six points round (1000, 0), cut is 6, and the segment (900, 0) to
        // (900, 1000) meets the one from (0, 100) to (1000, 100) at j = 1. The points left are (0,
        // 100), (900, 100) and (900, 1000).
        for (size_t j = cut; j >= 1; --j) {
            NavPoint x;
            if (!NAV_SegmentIntersection(pts[m - 2], pts[m - 1], pts[j - 1], pts[j], &x)) continue;
            const NavPoint newest = pts[m - 1];
            const uint16_t newestSource = src[m - 1];
            pts[j] = x;
            pts.resize(j + 2);
            src.resize(j + 2);
            pts[j + 1] = newest;
            src[j + 1] = newestSource;
            pending = false;
            return;
        }
    };
    // Indices rise, which is clockwise, and `to` is left out because the vertex's own point adds
    // it. From 6 to 0 this gives 6 and 7; from 6 to 4, a left turn, it gives 6, 7, 0, 1, 2, 3.
    auto arc = [&](int from, int to, size_t v) {
        for (int k = from; k != to; k = (k + 1) % 8) emit(p[v], k, v);
    };
    // A closed loop starts with the arc round its first vertex.
    size_t e = 0;
    if (closed && choice[n - 1] != choice[0]) {
        arc(choice[n - 1], choice[0], 0);
        e = pts.size();
    }
    for (size_t i = 0; i < n; ++i) {
        emit(p[i], choice[i], i);
        if (i + 1 == n) break;
        const size_t next = i + 1;
        if (choice[next] == choice[i]) continue;
        const size_t before = pts.size();
        arc(choice[i], choice[next], next);
        // Concave corners (the walkable fan turns left) are cut; outlines
        // that do not come from the mesh are never asked.
        if (fanTurn && pts.size() > before && fanTurn(i) == 0) {
            cut = pts.size() - 1;
            pending = true;
        }
    }
    if (closed) {
        const size_t count0 = pts.size();
        if (pending && count0 >= 2 && cut > e + 1) {
            // The loop at the last concave corner may be crossed only by the segment that closes
            // the outline, from the last point to the first. The crossing then becomes the last
            // point. The bound e + 2 keeps the search off the arc round the first vertex, which is
            // handled next.
            for (size_t j = cut; j >= e + 2; --j) {
                if (j >= pts.size() - 1) continue;
                NavPoint x;
                if (!NAV_SegmentIntersection(pts[0], pts.back(), pts[j - 1], pts[j], &x)) continue;
                pts[j] = x;
                pts.resize(j + 1);
                src.resize(j + 1);
                break;
            }
        }
        if (fanTurn && n >= 2 && pts.size() >= 3 && fanTurn(n - 1) == 0) {
            // Now the corner at the first vertex, whose arc stands at the front. Segment j must
            // not touch the last point, hence the limit of size - 3. With 12 points and a crossing
            // at j = 3, points 9 to 11 move into places 0 to 2 and 9 points are left.
            const std::ptrdiff_t top = std::min<std::ptrdiff_t>(std::ptrdiff_t(e) + 1, std::ptrdiff_t(pts.size()) - 3);
            for (std::ptrdiff_t j = top; j >= 0; --j) {
                NavPoint x;
                const size_t uj = size_t(j);
                if (!NAV_SegmentIntersection(pts[0], pts.back(), pts[uj], pts[uj + 1], &x)) continue;
                pts[uj] = x;
                // Points 0 to j - 1 go: the last points take their places,
                // which keeps the cyclic order.
                for (size_t pos = uj; pos-- > 0;) {
                    pts[pos] = pts.back();
                    src[pos] = src.back();
                    pts.pop_back();
                    src.pop_back();
                }
                break;
            }
        }
    }
    if (!closed) wall.flags |= NAV_WallOpen;
}

namespace {

void FinishWall(NavWall& w) {
    const size_t n = w.points.size();
    // An open wall gets a last entry too, the gap from its end back to its start, so the array
    // stays parallel to points.
    w.edgeLengths.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const NavPoint d = Minus(w.points[(i + 1) % n], w.points[i]);
        w.edgeLengths[i] = float(std::sqrt(double(d.x) * d.x + double(d.y) * d.y) * 0.01);
    }
}

// z of the point onto the triangle below it; the triangle's id or -1.
uint32_t DropOntoMesh(const COB_Mesh& mesh, NavPoint& p, float depth) {
    const Vector3 m = NAV_ToMetres(p);
    COB_RayResult r;
    // The ray starts 0.1 m above the point and is longer by as much, so ground slightly above the
    // point is found too. With a depth of 0.3 it reaches from 0.1 m above to 0.3 m below. On a
    // miss z stays as it was.
    if (!mesh.RayTest({m.x, m.y, m.z + 0.1f}, {0, 0, -1}, depth + 0.1f, false, false, -1, -1, r)) return COB_NoTriangle;
    p.z = (m.z + 0.1f - r.distance) * 100.0f;
    return COB_PackTriangle(uint32_t(r.element), uint32_t(r.triangle));
}

}  // namespace

bool COB_NearestTriangle(const COB_Mesh& mesh, const Vector3& p, float depth, int32_t& element, int32_t& triangle) {
    element = triangle = -1;
    COB_RayResult r;
    if (!mesh.RayTest(p, {0, 0, -1}, depth, false, false, -1, -1, r)) return false;
    element = r.element;
    triangle = r.triangle;
    return true;
}

bool COB_NearestTriangle(const COB_Mesh& mesh, const NavPoint& p, float depth, int32_t& element, int32_t& triangle) {
    return COB_NearestTriangle(mesh, NAV_ToMetres(p), depth, element, triangle);
}

uint32_t COB_NearestTriangle(const COB_Mesh& mesh, const NavPoint& p, float depth) {
    int32_t element, triangle;
    if (!COB_NearestTriangle(mesh, p, depth, element, triangle)) return COB_NoTriangle;
    return COB_PackTriangle(uint32_t(element), uint32_t(triangle));
}

// Returns the index of a layer for the slope and materials in the parameter block and the given
// radius, building one when none matches. It gives -1 without a mesh, without any boundary edge of
// walkable ground, or when the layer ids are used up. After a build the block holds the new
// layer's slope, radius and forbidden set.
int32_t NAV_BuildLayer(COB& map, float radius) {
    if (!map.mesh) return -1;
    COB_Mesh& mesh = *map.mesh;
    if (!mesh.hasAdjacency) mesh.BuildAdjacency();
    if (mesh.elements.empty() || mesh.elements[0].normals.size() != mesh.elements[0].triangles.size())
        mesh.ComputeNormals();
    NavParams& params = NAV_Params();
    params.slope = std::max(params.slope, 0.017f);
    uint32_t forbidden[8] = {}, special[8] = {};
    // A cost of 0 forbids a material, 1 is ordinary ground, and any other value makes it a cost
    // region with walls of its own. Material 37 at cost 3 sets bit 5 of special[1], as 37 is 32 +
    // 5.
    for (uint32_t m = 0; m < 256; ++m) {
        if (params.materialCosts[m] == 0.0f) forbidden[m >> 5] |= 1u << (m & 31);
        else if (params.materialCosts[m] != 1.0f) special[m >> 5] |= 1u << (m & 31);
    }
    for (size_t i = 0; i < map.layers.size(); ++i) {
        const NavLayer& l = *map.layers[i];
        if (l.slope == params.slope && l.radius == radius && std::memcmp(l.forbidden, forbidden, sizeof forbidden) == 0)
            return int32_t(i);
    }
    if (map.layers.size() >= NAV_None) return -1;
    std::memcpy(params.forbidden, forbidden, sizeof forbidden);
    struct Edge {
        uint16_t from, to;
        uint32_t triangle;
    };
    // The boundary edges of the walkable area under the parameters in
    // force; with `region`, only those whose missing neighbour the layer's
    // own forbidden set would walk (the edges round that material).
    uint32_t regionForbidden[8] = {};
    // An edge is kept where its triangle is walkable and the neighbour across it is not. With
    // counter-clockwise triangles the walkable side is on the left of from-to and the blocked side
    // on the right, the order the wall points keep.
    auto collect = [&](bool region) {
        std::vector<Edge> out;
        for (uint32_t e = 0; e < mesh.elements.size(); ++e)
            for (uint32_t t = 0; t < mesh.elements[e].triangles.size(); ++t) {
                const uint32_t id = COB_PackTriangle(e, t);
                if (!NAV_TriangleWalkable(mesh, id)) continue;
                const COB_Neighbour* nb = mesh.Neighbours(id);
                const COB_Triangle& tri = mesh.Triangle(id);
                for (int k = 0; k < 3; ++k) {
                    const bool missing = !nb || nb[k].triangle < 0;
                    const uint32_t other = missing ? COB_NoTriangle : COB_PackTriangle(nb[k].element, uint32_t(nb[k].triangle));
                    if (!missing && NAV_TriangleWalkable(mesh, other)) continue;
                    if (region) {
                        if (missing) continue;
                        // The base set is put in for this single test and the region's set is
                        // restored at once, since the tests around it rely on that. An edge
                        // towards ground that is too steep or forbidden anyway is dropped here;
                        // the first pass already made a wall of it.
                        std::memcpy(params.forbidden, forbidden, sizeof forbidden);
                        const bool walkable = NAV_TriangleWalkable(mesh, other);
                        std::memcpy(params.forbidden, regionForbidden, sizeof forbidden);
                        if (!walkable) continue;
                    }
                    out.push_back({tri.v[k], tri.v[(k + 1) % 3], id});
                }
            }
        return out;
    };
    std::vector<Edge> edges = collect(false);
    if (edges.empty()) return -1;
    // A new tree over the mesh; the nodes of the layers built before are
    // filed in it again, or no later request would find them.
    map.boxTree.reset(COB_BoxTreeBuild(mesh));
    for (auto& other : map.layers)
        for (uint16_t n = 0; n < other->nodes.size(); ++n)
            if (!other->nodes[n].vis[0].empty() || !other->nodes[n].vis[1].empty()) NAV_TraceVisibility(map, *other, n);
    auto layerPtr = std::make_unique<NavLayer>();
    NavLayer& layer = *layerPtr;
    layer.id = uint16_t(map.layers.size());
    layer.slope = params.slope;
    layer.radius = radius;
    std::memcpy(layer.forbidden, forbidden, sizeof forbidden);
    std::memcpy(layer.special, special, sizeof special);
    layer.triangles.resize(mesh.elements.size());
    for (size_t e = 0; e < mesh.elements.size(); ++e) layer.triangles[e].resize(mesh.elements[e].triangles.size());
    NavPoint oct[8];
    NAV_Octagon(radius, oct);
    // A pass: the edges chained into loops in the order collected, a wall
    // grown round each (a cost region's marked with its material).
    auto pass = [&](const std::vector<Edge>& edges, uint16_t material) {
    const bool region = material != NAV_None;
    std::vector<bool> taken(edges.size(), false);
    size_t remaining = edges.size();
    while (remaining > 0) {
        // Each loop starts at the first edge not yet taken and grows at its end by the first edge
        // that leaves there. A region's edge can also be put in front, because a region's border
        // may stop at blocked ground and stay open.
        size_t first = 0;
        while (taken[first]) ++first;
        taken[first] = true;
        --remaining;
        std::vector<uint16_t> loop{edges[first].from, edges[first].to};
        // The triangle of the edge leaving each vertex.
        std::vector<uint32_t> leaving{edges[first].triangle, COB_NoTriangle};
        for (bool grew = true; grew && loop.back() != loop.front();) {
            grew = false;
            for (size_t i = 0; i < edges.size(); ++i)
                if (!taken[i] && (edges[i].from == loop.back() || (region && edges[i].to == loop.front()))) {
                    taken[i] = true;
                    --remaining;
                    if (edges[i].from == loop.back()) {
                        leaving.back() = edges[i].triangle;
                        loop.push_back(edges[i].to);
                        leaving.push_back(COB_NoTriangle);
                    } else {
                        loop.insert(loop.begin(), edges[i].from);
                        leaving.insert(leaving.begin(), edges[i].triangle);
                    }
                    grew = true;
                    break;
                }
        }
        // When the chain came back to its first vertex, the repeated vertex is dropped, so n
        // points stand for n edges. Otherwise the outline stays open, with one edge less than
        // points.
        const bool closed = loop.size() > 2 && loop.back() == loop.front();
        if (closed) loop.pop_back(), leaving.pop_back();
        std::vector<Vector3> points;
        for (uint16_t v : loop) points.push_back(v < mesh.vertices.size() ? mesh.vertices[v] : Vector3{});
        // The corner (i, i + 1, i + 2) asks the walkable fan round i + 1,
        // from the triangle of the edge leaving i.
        const size_t count = loop.size();
        auto fanTurn = [&](size_t i) {
            const uint32_t t = leaving[i % count];
            if (t == COB_NoTriangle) return int32_t(1);
            return COB_FanTurnTest(mesh, int32_t(COB_TriangleElement(t)), int32_t(COB_TriangleIndex(t)), loop[i % count],
                                   loop[(i + 1) % count], loop[(i + 2) % count]);
        };
        NavWall wall;
        NAV_GrowOutline(points, loop, closed, oct, wall, fanTurn);
        if (wall.points.size() < (closed ? 3u : 2u) || layer.walls.size() >= NAV_None - 1) continue;
        if (region) {
            wall.flags |= NAV_WallCostRegion;
            wall.material = material;
        }
        FinishWall(wall);
        const auto wallId = uint16_t(layer.walls.size());
        layer.walls.push_back(std::move(wall));
        NavWall& w = layer.walls.back();
        // Points onto the ground, and a node at every convex corner.
        const size_t m = w.points.size();
        uint32_t lastTriangle = COB_NoTriangle;
        for (size_t i = 0; i < m; ++i) {
            const uint32_t tri = DropOntoMesh(mesh, w.points[i], 0.3f);
            if (tri != COB_NoTriangle) lastTriangle = tri;
            if (!closed && (i == 0 || i + 1 == m)) continue;
            const NavPoint in = Minus(w.points[i], w.points[(i + m - 1) % m]);
            const NavPoint out = Minus(w.points[(i + 1) % m], w.points[i]);
            // The blocked area is on the right, so a right turn is a corner a path can bend round.
            // Arriving by (10, 0) and leaving by (0, -10) gives -100 and a node; left turns and
            // straight points give 0 or more and get none.
            if (Cross2(in, out) >= 0 || layer.nodes.size() >= NAV_None - 1) continue;
            NavNode node;
            node.wall = wallId;
            node.vertex = uint16_t(i);
            // Where no ground lies under the point, the node takes the triangle of the last
            // earlier point that had some.
            node.triangle = tri != COB_NoTriangle ? tri : lastTriangle;
            node.owner = reinterpret_cast<uintptr_t>(&map);
            layer.nodes.push_back(std::move(node));
        }
    }
    };
    pass(edges, NAV_None);
    // Each dearer material its own pass, forbidden while its edges are
    // found.
    for (uint32_t m = 0; m < 256; ++m) {
        if (!(special[m >> 5] & (1u << (m & 31)))) continue;
        std::memcpy(regionForbidden, forbidden, sizeof forbidden);
        regionForbidden[m >> 5] |= 1u << (m & 31);
        // With the region's material forbidden too, its border shows up as the end of walkable
        // ground, and collect(true) expects this set in the block. The base set is back before the
        // walls are grown, so the fan test turns over all ground the layer allows.
        std::memcpy(params.forbidden, regionForbidden, sizeof forbidden);
        const std::vector<Edge> around = collect(true);
        std::memcpy(params.forbidden, forbidden, sizeof forbidden);
        if (!around.empty()) pass(around, uint16_t(m));
    }
    // The counts have to be set before the filing and the links: NAV_FileWallEdges stops at
    // staticWallCount and the pair loop at staticNodeCount, so with 0 both would do nothing.
    layer.staticWallCount = uint16_t(layer.walls.size());
    layer.staticNodeCount = uint16_t(layer.nodes.size());
    NAV_FileWallEdges(mesh, layer);
    // The static visibility graph: every pair that sees round both corners.
    NAV_LoadLayerParams(layer);
    std::vector<uint16_t> crossed;
    for (uint16_t a = 0; a < layer.staticNodeCount; ++a) {
        for (uint16_t b = uint16_t(a + 1); b < layer.staticNodeCount; ++b) {
            const NavPoint& pa = layer.Position(a);
            const NavPoint& pb = layer.Position(b);
            const int32_t sa = layer.CornerSide(a, pb), sb = layer.CornerSide(b, pa);
            // Side class 0 means the other node lies on the same side of both edges at this
            // corner, so a way through it would not bend round the wall. Such pairs get no link.
            if (sa == 0 || sb == 0) continue;
            NavSegmentRequest q;
            q.start = pa;
            q.end = pb;
            q.startWall = layer.nodes[a].wall, q.startVertex = layer.nodes[a].vertex;
            q.endWall = layer.nodes[b].wall, q.endVertex = layer.nodes[b].vertex;
            q.options = NAV_SegEndRules;
            // The cost regions a link passes through price it.
            crossed.clear();
            if (NAV_SegmentTest(layer, q, &crossed) != 0) continue;
            uint32_t flags = 0;
            if (sa == 2) flags |= NAV_LinkSideA;
            if (sb == 2) flags |= NAV_LinkSideB;
            const uint16_t link = layer.AddLink(a, b, flags, float(NAV_PointDistance(pa, pb) * 0.01), true);
            if (link != NAV_None && !crossed.empty()) NAV_RecordCrossings(layer, link, crossed);
        }
        NAV_TraceVisibility(map, layer, a);
    }
    layer.staticLinkCount = uint16_t(layer.links.size());
    map.layers.push_back(std::move(layerPtr));
    return int32_t(map.layers.size() - 1);
}

// ---- segment test ----

int32_t NAV_EdgeCrossing(const NavPoint& s, const NavPoint& en, const NavWall& wall, uint32_t edge, uint32_t options) {
    const size_t n = wall.points.size();
    if (n < 2 || edge >= n) return 0;
    const NavPoint& A = wall.points[edge];
    const NavPoint& B = wall.points[(edge + 1) % n];
    if (std::max(s.x, en.x) < std::min(A.x, B.x) || std::max(A.x, B.x) < std::min(s.x, en.x)) return 0;
    if (std::max(s.y, en.y) < std::min(A.y, B.y) || std::max(A.y, B.y) < std::min(s.y, en.y)) return 0;
    const NavPoint r = Minus(en, s), e = Minus(B, A), a = Minus(A, s);
    // d is negative when the segment passes from the open left side of the edge into the blocked
    // right side, positive when it comes out, and 0 when they are parallel, which does not count
    // as a crossing. uNum / d is the place on the edge, tNum / d the place on the segment. Edge
    // (0, 0)-(10, 0) against (5, 5)-(5, -5) gives d = -100 and -50 for both, the middle of each.
    const int64_t d = Cross2(e, r);
    if (d == 0) return 0;
    if ((options & NAV_SegOnlyEntering) && d > 0) return 0;
    auto between = [d](int64_t v) { return d > 0 ? (v >= 0 && v <= d) : (v <= 0 && v >= d); };
    const int64_t uNum = Cross2(r, a), tNum = Cross2(e, a);
    if (!between(uNum) || !between(tNum)) return 0;
    const int64_t er = int64_t(e.x) * r.x + int64_t(e.y) * r.y;
    const bool u0 = uNum == 0, u1 = uNum == d, t0 = tNum == 0, t1 = tNum == d;
    if (!(options & NAV_SegEndRules)) {
        if (t0 && d > 0) return 0;
        if ((options & NAV_SegNotAtEnd) && t1) return 0;
    } else {
        // An end of the segment on the edge is free when it comes up from the open side or sets
        // off into the open, as links between wall corners do. Coming from the blocked side, or
        // setting off into it, is a crossing, save at some of the edge's own ends, where the sign
        // of er, the edge's direction along the segment, decides.
        if (t1) {
            if (d < 0) return 0;
            if ((u1 && er <= 0) || (u0 && er > 0)) return 0;
        }
        if (t0) {
            if (d > 0) return 0;
            if ((u0 && er < 0) || (u1 && er >= 0)) return 0;
        }
    }
    if (options & NAV_SegVertexRule) {
        // A segment exactly through a wall point meets two edges there. At the edge's first point
        // the crossing is dropped when the edge before runs against the segment, unless that
        // edge's start lies right of the segment's line; at its second point, when the edge after
        // runs along with the segment.
        if (u0) {
            const NavPoint& P = wall.points[(edge + n - 1) % n];
            const NavPoint ap = Minus(A, P);
            if (int64_t(ap.x) * r.x + int64_t(ap.y) * r.y < 0 && !(Cross2(Minus(P, en), r) > 0)) return 0;
        }
        if (u1) {
            const NavPoint& N = wall.points[(edge + 2) % n];
            const NavPoint nb = Minus(N, B);
            if (int64_t(nb.x) * r.x + int64_t(nb.y) * r.y > 0) return 0;
        }
    }
    return 1;
}

namespace {

// Whether p lies in the triangle seen from above, on its edges or within
// a hair of them.
bool InTriangle2D(const Vector3 c[3], const Vector3& p) {
    double sides[3];
    for (int k = 0; k < 3; ++k) {
        const Vector3 &a = c[k], &b = c[(k + 1) % 3];
        sides[k] = (double(b.x) - a.x) * (double(p.y) - a.y) - (double(b.y) - a.y) * (double(p.x) - a.x);
    }
    // Three products of one sign mean inside, whichever way the corners run; the tolerance lets
    // rounding pass for a point on an edge.
    constexpr double kHair = 1e-9;
    return (sides[0] >= -kHair && sides[1] >= -kHair && sides[2] >= -kHair) ||
           (sides[0] <= kHair && sides[1] <= kHair && sides[2] <= kHair);
}

// The triangle under a layer point: the first straight below a little
// above it.
uint32_t TriangleUnder(const COB_Mesh& mesh, const NavPoint& p) {
    NavPoint up = p;
    up.z += 10.0f;
    return COB_NearestTriangle(mesh, up, 0.6f);
}

}  // namespace

namespace {

// The edges filed along the segment's walk over the mesh. A plain wall's
// crossing answers blocked at once (1); else the cost-region edges filed
// there and every dynamic wall's edges, in wall and edge order, are left
// for the caller (0). -1 when the walk does not reach the segment's end:
// every edge is tested then.
int32_t FiledCandidates(const NavLayer& layer, const NavSegmentRequest& q, std::vector<NavEdgeRef>& out) {
    thread_local std::vector<uint32_t> tris;
    thread_local std::vector<Vector3> points;
    out.clear();
    const COB_Mesh& mesh = *layer.filedOn;
    // The walk breaks off where the ground ends or is not walkable. Edges past that place would be
    // missed, so the filed lists are then not used at all.
    if (!NAV_WalkSegment(mesh, TriangleUnder(mesh, q.start), NAV_ToMetres(q.start), NAV_ToMetres(q.end), tris, points))
        return -1;
    auto atCorner = [](uint16_t wall, uint16_t vertex, const NavEdgeRef& e, size_t n) {
        // An edge that touches the corner where the segment starts or ends is skipped: in a wall
        // of 4 points, vertex 0 belongs to edges 0 and 3.
        return wall == e.wall && vertex != NAV_None && (e.edge == vertex || (e.edge + 1u) % n == vertex);
    };
    for (uint32_t t : tris) {
        const auto& slot = layer.triangles[COB_TriangleElement(t)];
        if (COB_TriangleIndex(t) >= slot.size() || !slot[COB_TriangleIndex(t)]) continue;
        const NavTriangleEntry& e = *slot[COB_TriangleIndex(t)];
        if (!(q.options & NAV_SegNoBorder))
            for (const NavEdgeRef& b : e.border) {
                if (b.wall >= layer.walls.size()) continue;
                const NavWall& w = layer.walls[b.wall];
                const size_t n = w.points.size();
                if ((w.flags & (NAV_WallDeleted | NAV_WallInactive | NAV_WallDynamic | NAV_WallCostRegion)) ||
                    atCorner(q.startWall, q.startVertex, b, n) || atCorner(q.endWall, q.endVertex, b, n))
                    continue;
                if (NAV_EdgeCrossing(q.start, q.end, w, b.edge, q.options)) return 1;
            }
        out.insert(out.end(), e.wallEdges.begin(), e.wallEdges.end());
    }
    for (size_t wi = layer.staticWallCount; wi < layer.walls.size(); ++wi)
        for (size_t k = 0; k < layer.walls[wi].points.size(); ++k) out.push_back({uint16_t(wi), uint16_t(k)});
    // NAV_SegmentTest steps through walls and edges with one index that only moves forward, so the
    // list has to be sorted. An edge is filed in each triangle it passes and in their neighbours,
    // hence the duplicates.
    std::sort(out.begin(), out.end(),
              [](const NavEdgeRef& a, const NavEdgeRef& b) { return a.wall != b.wall ? a.wall < b.wall : a.edge < b.edge; });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const NavEdgeRef& a, const NavEdgeRef& b) { return a.wall == b.wall && a.edge == b.edge; }),
              out.end());
    return 0;
}

}  // namespace

// Gives 1 when the segment is blocked and 0 when it is free, with the cost regions and dynamic
// walls it passes listed once each in crossedWalls. After a 1 the list may be empty or cut short.
// Filed edges narrow the search when the walk succeeds; otherwise all walls are scanned under the
// same rules.
int32_t NAV_SegmentTest(const NavLayer& layer, const NavSegmentRequest& q, std::vector<uint16_t>* crossedWalls) {
    if (crossedWalls) crossedWalls->clear();
    const NavParams& params = NAV_Params();
    thread_local std::vector<NavEdgeRef> candidates;
    const int32_t walked = layer.filedOn ? FiledCandidates(layer, q, candidates) : -1;
    if (walked == 1) return 1;
    const bool filed = walked == 0;
    size_t next = 0;  // the first candidate not behind the wall in hand
    auto atCorner = [&](uint16_t wall, uint16_t vertex, uint16_t w, size_t edge, size_t n) {
        return wall == w && vertex != NAV_None && (edge == vertex || (edge + 1) % n == vertex);
    };
    for (size_t wi = 0; wi < layer.walls.size(); ++wi) {
        if (filed) {
            while (next < candidates.size() && candidates[next].wall < wi) ++next;
            if (next == candidates.size()) break;
            if (candidates[next].wall != wi) {
                // One less, because the loop's own step adds it again: from wall 2 with the next
                // candidate in wall 9, wi becomes 8 and the loop goes on at 9. The edge loop below
                // skips the same way.
                wi = candidates[next].wall - 1u;  // on to the next wall with candidates
                continue;
            }
        }
        const NavWall& w = layer.walls[wi];
        if (w.flags & (NAV_WallDeleted | NAV_WallInactive)) continue;
        const bool plain = !(w.flags & (NAV_WallDynamic | NAV_WallCostRegion));
        if (plain && (q.options & NAV_SegNoBorder)) continue;
        const size_t n = w.points.size();
        const size_t edges = (w.flags & NAV_WallOpen) ? (n ? n - 1 : 0) : n;
        for (size_t k = 0; k < edges; ++k) {
            if (filed) {
                // Only this wall's filed edges.
                while (next < candidates.size() && candidates[next].wall == wi && candidates[next].edge < k) ++next;
                if (next == candidates.size() || candidates[next].wall != wi) break;
                if (candidates[next].edge != k) {
                    k = candidates[next].edge - 1u;
                    continue;
                }
            }
            if (atCorner(q.startWall, q.startVertex, uint16_t(wi), k, n) ||
                atCorner(q.endWall, q.endVertex, uint16_t(wi), k, n))
                continue;
            if (!NAV_EdgeCrossing(q.start, q.end, w, uint32_t(k), q.options)) continue;
            if (plain) return 1;
            if (crossedWalls) crossedWalls->push_back(uint16_t(wi));
            if (w.flags & NAV_WallCostRegion) {
                // The cost is taken from the block as it is now, not as it was at the build, so a
                // region whose material has since been set to 0 blocks. With NAV_SegCostAsWall a
                // cost above 1 does too. A material index outside the table costs 1.
                const float cost = w.material < 256 ? params.materialCosts[w.material] : 1.0f;
                if (cost == 0.0f || ((q.options & NAV_SegCostAsWall) && cost > 1.0f)) return 1;
            } else if (w.flags & NAV_WallRefusesAll) {
                return 1;
            } else if ((q.options & NAV_SegFilterDynamic) && (w.flags & NAV_WallDynamic)) {
                // The filter in force refuses the wall's bits.
                const uint32_t excluded =
                    params.excludedFilter | ((q.options & NAV_SegCostAsWall) ? params.bitCostMask : 0u);
                // The edges of a wall share its bits, so once one crossed edge has passed this
                // test the others need not be tried.
                if (NAV_DynWallRefuses(w.bits, params.requiredFilter, excluded)) return 1;
            }
            break;  // each wall once
        }
    }
    return 0;
}

// ---- attaching nodes ----

void NAV_RecordCrossings(NavLayer& layer, uint16_t link, const std::vector<uint16_t>& walls) {
    // The crossing is written on both sides, link and wall, so each can be found from the other. A
    // link id of NAV_None from a refused AddLink ends here.
    if (link >= layer.links.size()) return;
    for (uint16_t w : walls) {
        if (w >= layer.walls.size()) continue;
        layer.links[link].crossedWalls.push_back(w);
        layer.walls[w].crossingLinks.push_back(link);
    }
}

uint16_t NAV_AttachNode(COB& map, NavLayer& layer, const NavPoint& p, uint32_t triangle, uint32_t flags,
                        uintptr_t owner, uint16_t extra) {
    // The node keeps its id even when no link can be drawn to it, so a valid id does not promise a
    // connection. Without NAV_NodeConnect no link is tried.
    const uint16_t id = layer.AddNode(p, flags, triangle, owner);
    if (id == NAV_None || !(flags & NAV_NodeConnect)) return id;
    std::vector<uint16_t> candidates = NAV_CandidateNodes(map, layer, p);
    if (extra != NAV_None && extra < layer.nodes.size() && !(layer.nodes[extra].flags & NAV_NodeFreeSlot))
        candidates.push_back(extra);
    for (uint16_t c : candidates) {
        if (c == id) continue;
        NavSegmentRequest q;
        q.start = p;
        q.end = layer.Position(c);
        if (layer.IsCorner(c)) q.endWall = layer.nodes[c].wall, q.endVertex = layer.nodes[c].vertex;
        q.options = NAV_SegEndRules;
        if (flags & NAV_NodeTemporary) q.options |= NAV_SegFilterDynamic;
        // For static corners and other plain nodes the border walls are left out of the test, and
        // only cost regions and dynamic walls are looked at. Temporary, queued and always-tested
        // nodes are tried against the borders too.
        if (!(layer.nodes[c].flags & (NAV_NodeTemporary | NAV_NodeQueued | NAV_NodeAlwaysTested)))
            q.options |= NAV_SegNoBorder;
        std::vector<uint16_t> crossed;
        if (NAV_SegmentTest(layer, q, &crossed) != 0) continue;
        uint32_t lf = (flags & NAV_NodeTemporary) ? uint32_t(NAV_LinkTemporary) : 0u;
        // Only side B can be set: the new node is end a and free-standing, so it has no corner to
        // be passed on one side or the other.
        if (layer.IsCorner(c) && layer.CornerSide(c, p) == 2) lf |= NAV_LinkSideB;
        NAV_RecordCrossings(layer, layer.AddLink(id, c, lf, float(NAV_PointDistance(p, q.end) * 0.01), false), crossed);
    }
    return id;
}

// ---- external nodes and links ----

namespace {

// The first slot for which free() holds, or a new one; NAV_None when the
// 16-bit ids are used up.
template <class T, class Free>
uint16_t TakeSlot(std::vector<T>& slots, Free free) {
    for (size_t i = 0; i < slots.size(); ++i)
        if (free(slots[i])) return uint16_t(i);
    if (slots.size() >= NAV_None) return NAV_None;
    slots.emplace_back();
    return uint16_t(slots.size() - 1);
}

}  // namespace


// Walks each static wall edge over the mesh and notes it in the triangles it passes, plain walls
// in border, the others in wallEdges. filedOn is set only after the last edge: if one walk is lost
// it stays null and later tests scan all walls, as a partly filled index would miss crossings.
bool NAV_FileWallEdges(const COB_Mesh& mesh, NavLayer& layer) {
    layer.filedOn = nullptr;
    if (layer.triangles.size() != mesh.elements.size()) return false;
    std::vector<uint32_t> tris;
    std::vector<Vector3> points;
    auto file = [&](uint32_t id, bool border, NavEdgeRef ref) {
        if (!mesh.ValidId(id)) return;
        auto& slot = layer.triangles[COB_TriangleElement(id)];
        if (COB_TriangleIndex(id) >= slot.size()) return;
        auto& entry = slot[COB_TriangleIndex(id)];
        if (!entry) entry = std::make_unique<NavTriangleEntry>();
        std::vector<NavEdgeRef>& list = border ? entry->border : entry->wallEdges;
        for (const NavEdgeRef& e : list)
            if (e.wall == ref.wall && e.edge == ref.edge) return;
        list.push_back(ref);
    };
    for (uint16_t wi = 0; wi < layer.staticWallCount && wi < layer.walls.size(); ++wi) {
        const NavWall& w = layer.walls[wi];
        if (w.flags & NAV_WallDeleted) continue;
        const bool border = !(w.flags & (NAV_WallDynamic | NAV_WallCostRegion));
        const size_t n = w.points.size();
        const size_t edges = (w.flags & NAV_WallOpen) ? (n ? n - 1 : 0) : n;
        for (size_t k = 0; k < edges; ++k) {
            const NavPoint &a = w.points[k], &b = w.points[(k + 1) % n];
            const uint32_t start = TriangleUnder(mesh, a);
            if (!NAV_WalkSegment(mesh, start, NAV_ToMetres(a), NAV_ToMetres(b), tris, points)) return false;
            const NavEdgeRef ref{wi, uint16_t(k)};
            // The neighbours too: a crossing on a shared side is found
            // from either triangle.
            for (uint32_t t : tris) {
                file(t, border, ref);
                if (const COB_Neighbour* nb = mesh.Neighbours(t))
                    for (int j = 0; j < 3; ++j)
                        if (nb[j].triangle >= 0) file(COB_PackTriangle(nb[j].element, uint32_t(nb[j].triangle)), border, ref);
            }
        }
    }
    layer.filedOn = &mesh;
    return true;
}

// One step of a walk: finds the side by which the line from start to target leaves the triangle
// and moves on to the neighbour there. An unchanged triangle means no side is crossed up to
// `largest`; -1 means the way leads off the walkable ground. s describes a crossing only when the
// triangle changed, since it is also written for sides that are then rejected.
void COB_WalkTriangles(const COB_Mesh& mesh, int32_t& element, int32_t& triangle, float largest, float startX,
                       float startY, const Vector3& target, float& s, Vector3& exit) {
    exit = target;
    if (!mesh.ValidTriangle(element, triangle)) {
        element = triangle = -1;
        return;
    }
    const uint32_t id = COB_PackTriangle(uint32_t(element), uint32_t(triangle));
    Vector3 c[3];
    mesh.Corners(id, c);
    const double dx = double(target.x) - startX, dy = double(target.y) - startY;
    for (int k = 0; k < 3; ++k) {
        const Vector3 &A = c[k], &B = c[(k + 1) % 3];
        const double ex = double(B.x) - A.x, ey = double(B.y) - A.y;
        // Only an edge the segment runs out across (counter-clockwise
        // triangles) and that is not degenerate.
        const double m = ex * dy - ey * dx;
        if (m > 0.0 || std::fabs(m) < 1e-7) continue;
        const double ax = double(A.x) - startX, ay = double(A.y) - startY;
        const double along = (ay * dx - ax * dy) / m;
        // In the triangle (0, 0), (10, 0), (0, 10), going from (2, 2) to (2, -2) gives m = -40 for
        // the first side, along 0.2 and s 0.5, so the exit is (2, 0).
        s = float((ex * ay - ey * ax) / m);
        if (along < 0.0 || along > 1.0 || s > largest) continue;
        exit = {float(A.x + ex * along), float(A.y + ey * along), float(A.z + (double(B.z) - A.z) * along)};
        const COB_Neighbour* nb = mesh.Neighbours(id);
        const uint32_t next = nb && nb[k].triangle >= 0 ? COB_PackTriangle(nb[k].element, uint32_t(nb[k].triangle))
                                                        : COB_NoTriangle;
        if (mesh.ValidId(next) && NAV_TriangleWalkable(mesh, next)) {
            element = int32_t(COB_TriangleElement(next));
            triangle = int32_t(COB_TriangleIndex(next));
        } else {
            element = triangle = -1;
        }
        return;
    }
}

void COB_WalkTrianglesInt(const COB_Mesh& mesh, int32_t& element, int32_t& triangle, float largest, const NavPoint& start,
                          const NavPoint& target, float& s, NavPoint& exit) {
    const Vector3 from = NAV_ToMetres(start);
    Vector3 out;
    COB_WalkTriangles(mesh, element, triangle, largest, from.x, from.y, NAV_ToMetres(target), s, out);
    exit = NAV_FromMetres(out);
}

// Follows a moving point from its last triangle to the one under the target, and falls back to a
// ray straight down when the walk leaves the ground, turns back on itself or takes 1000 steps.
// Returns 0 when the walk got there and 1 when the ray was used, even if it hit nothing, so the id
// has to be checked then. previous becomes the target either way.
int32_t COB_FindTriangleAt(const COB_Mesh& mesh, const Vector3& target, float depth, uint32_t& id, Vector3& previous) {
    if (mesh.ValidId(id)) {
        int32_t element = int32_t(COB_TriangleElement(id)), triangle = int32_t(COB_TriangleIndex(id));
        id = COB_NoTriangle;
        uint32_t before = COB_NoTriangle;
        for (int step = 0; step < 1000; ++step) {
            const uint32_t at = COB_PackTriangle(uint32_t(element), uint32_t(triangle));
            float s = 0.0f;
            Vector3 exit;
            COB_WalkTriangles(mesh, element, triangle, 1.0000001f, previous.x, previous.y, target, s, exit);
            if (element < 0 || triangle < 0) break;
            const uint32_t next = COB_PackTriangle(uint32_t(element), uint32_t(triangle));
            if (next == at) {
                id = at;
                break;
            }
            if (next == before) break;
            before = at;
        }
        if (id != COB_NoTriangle) {
            previous = target;
            return 0;
        }
    }
    int32_t element, triangle;
    if (COB_NearestTriangle(mesh, target, depth, element, triangle))
        id = COB_PackTriangle(uint32_t(element), uint32_t(triangle));
    previous = target;
    return 1;
}

// Lists the triangles under the segment a-b in order, with the points where it passes from one to
// the next, so after a walk points is one shorter than tris. After a false the lists hold the part
// walked, which COB_PushOutOfWalls still uses. Each step measures from a, not from the last exit,
// so rounding does not add up along the way.
bool NAV_WalkSegment(const COB_Mesh& mesh, uint32_t from, const Vector3& a, const Vector3& b, std::vector<uint32_t>& tris,
                     std::vector<Vector3>& points) {
    tris.clear();
    points.clear();
    if (!mesh.ValidId(from)) return false;
    tris.push_back(from);
    int32_t element = int32_t(COB_TriangleElement(from)), triangle = int32_t(COB_TriangleIndex(from));
    for (uint32_t step = 0; step < 65536; ++step) {
        const uint32_t at = COB_PackTriangle(uint32_t(element), uint32_t(triangle));
        float s = 0.0f;
        Vector3 exit;
        COB_WalkTriangles(mesh, element, triangle, 1.0f, a.x, a.y, b, s, exit);
        const uint32_t next = element < 0 || triangle < 0 ? COB_NoTriangle
                                                          : COB_PackTriangle(uint32_t(element), uint32_t(triangle));
        // b on the edge it would leave by: the walk ends in this triangle.
        if (next != at && s >= 1.0f) return true;
        if (next == COB_NoTriangle) return false;
        if (next == at) {
            // No way out before b: the walk ends here when b lies over this
            // triangle (not so when the start was off the segment's line).
            Vector3 c[3];
            mesh.Corners(at, c);
            return InTriangle2D(c, b);
        }
        // Back where it came from: rounding at a vertex; the walk is lost.
        if (tris.size() >= 2 && next == tris[tris.size() - 2]) return false;
        points.push_back(exit);
        tris.push_back(next);
    }
    return false;
}

namespace {

float Cross2(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

}  // namespace

// Spreads from triangle to neighbour as long as the shared side comes within the layer's radius of
// p, for example a side 0.4 m away at a radius of 0.5. The list is both the result and the record
// of what was visited, which ends the recursion, so the caller has to empty it first.
void COB_CollectTrianglesNear(const COB_Mesh& mesh, const NavLayer& layer, const Vector3& p, uint32_t id,
                              std::vector<uint32_t>& list) {
    if (!mesh.ValidId(id)) return;
    list.push_back(id);
    Vector3 c[3];
    mesh.Corners(id, c);
    const COB_Neighbour* nb = mesh.Neighbours(id);
    if (!nb) return;
    const float r2 = layer.radius * layer.radius;
    for (int k = 0; k < 3; ++k) {
        if (nb[k].triangle < 0) continue;
        const uint32_t next = COB_PackTriangle(nb[k].element, uint32_t(nb[k].triangle));
        if (!mesh.ValidId(next) || std::find(list.begin(), list.end(), next) != list.end()) continue;
        const Vector3 &a = c[k], e = c[(k + 1) % 3] - c[k];
        const float len2 = mth::MTH_Dot(e, e);
        const float t = len2 > 0.0f ? std::clamp(mth::MTH_Dot(p - a, e) / len2, 0.0f, 1.0f) : 0.0f;
        const Vector3 q = a + e * t - p;
        if (mth::MTH_Dot(q, q) <= r2) COB_CollectTrianglesNear(mesh, layer, p, next, list);
    }
}

// Moves p off the blocked side of walls in at most pushOutIterations passes, since leaving one
// wall can lead into the next, and returns 1 if p moved. triangle follows p. At the end the height
// is set onto the triangle's plane even if nothing moved; with 0 iterations that is all that
// happens.
int32_t COB_PushOutOfWalls(const COB& map, const NavLayer& layer, NavPoint& p, uint32_t& triangle) {
    if (!map.mesh || !map.mesh->ValidId(triangle)) return 0;
    const COB_Mesh& mesh = *map.mesh;
    const NavParams& params = NAV_Params();
    const float r = layer.radius;
    int32_t result = 0;
    bool moving = true;
    for (uint32_t pass = 0; pass < params.pushOutIterations && moving && mesh.ValidId(triangle); ++pass) {
        moving = false;
        const Vector3 from = NAV_ToMetres(p);
        auto edge = [&](const NavWall& w, size_t j, bool dynamicList) {
            const size_t n = w.points.size();
            // Areas that only cost more are walked into, not left.
            if (w.flags & NAV_WallCostRegion) return;
            if (dynamicList && (w.flags & NAV_WallInactive)) return;
            if ((w.flags & NAV_WallDynamic) &&
                !NAV_DynWallRefuses(w.bits, params.requiredFilter, params.excludedFilter | params.bitCostMask))
                return;
            const Vector3 a = NAV_ToMetres(w.points[j]), b = NAV_ToMetres(w.points[(j + 1) % n]);
            const float length = std::hypot(b.x - a.x, b.y - a.y);
            if (length < 1e-6f) return;
            const float tx = (b.x - a.x) / length, ty = (b.y - a.y) / length;
            // Read anew for each edge, as an earlier edge of this pass may have moved p already,
            // while `from` stays at the start of the pass for the walk below.
            const Vector3 at = NAV_ToMetres(p);
            const float e = (at.x - a.x) * tx + (at.y - a.y) * ty, f = Cross2(tx, ty, at.x - a.x, at.y - a.y);
            // e runs along the edge and f is the distance to its left, negative on the blocked
            // side. An edge acts only on points less than r deep behind it.
            if (e < -r || e > r + length || !(f > -r && f < 0.0f)) return;
            const bool dynamicWall = (w.flags & NAV_WallDynamic) != 0;
            if (e < 0.0f) {
                const Vector3 before = NAV_ToMetres(w.points[(j + n - 1) % n]);
                // Before the edge's start, p is in the blocked area only where the wall turns
                // left; there it goes onto the wall point. At a right turn the place is already
                // outside this corner, and nothing is done. Past the edge's end the test is the
                // mirror image.
                if (dynamicWall || Cross2(a.x - before.x, a.y - before.y, tx, ty) < 0.0f) return;
                p = w.points[j];
            } else if (e > length) {
                const Vector3 after = NAV_ToMetres(w.points[(j + 2) % n]);
                if (dynamicWall || Cross2(after.x - b.x, after.y - b.y, tx, ty) > 0.0f) return;
                p = w.points[(j + 1) % n];
            } else {
                // The extra centimetre carries p past the edge: at f = -0.2 it moves 0.21 m along
                // the left normal (-ty, tx). Without it, cutting to whole centimetres could leave
                // p on the blocked side.
                const float by = -(f - 0.01f);
                p.x += int32_t(std::trunc(-ty * by * 100.0f));
                p.y += int32_t(std::trunc(tx * by * 100.0f));
            }
            moving = true;
            result = 1;
        };
        // On a layer whose wall edges are filed on this mesh, the static
        // edges filed in the triangles near P, each once; else every static
        // edge. Dynamic walls are not filed: all of theirs follow.
        if (layer.filedOn == &mesh) {
            thread_local std::vector<uint32_t> near;
            thread_local std::vector<NavEdgeRef> seen;
            near.clear();
            seen.clear();
            COB_CollectTrianglesNear(mesh, layer, from, triangle, near);
            for (uint32_t t : near) {
                const auto& slot = layer.triangles[COB_TriangleElement(t)];
                if (COB_TriangleIndex(t) >= slot.size() || !slot[COB_TriangleIndex(t)]) continue;
                const NavTriangleEntry& entry = *slot[COB_TriangleIndex(t)];
                for (const std::vector<NavEdgeRef>* list : {&entry.border, &entry.wallEdges})
                    for (const NavEdgeRef& ref : *list) {
                        if (ref.wall >= layer.staticWallCount || ref.wall >= layer.walls.size()) continue;
                        const NavWall& w = layer.walls[ref.wall];
                        if ((w.flags & NAV_WallDeleted) || ref.edge >= w.points.size() || w.points.size() < 2) continue;
                        if (std::any_of(seen.begin(), seen.end(), [&](const NavEdgeRef& e) {
                                return e.wall == ref.wall && e.edge == ref.edge;
                            }))
                            continue;
                        seen.push_back(ref);
                        edge(w, ref.edge, false);
                    }
            }
        }
        for (int dynamicList = layer.filedOn == &mesh ? 1 : 0; dynamicList < 2; ++dynamicList)
            for (size_t wi = 0; wi < layer.walls.size(); ++wi) {
                const NavWall& w = layer.walls[wi];
                if ((wi >= layer.staticWallCount) != bool(dynamicList) || (w.flags & NAV_WallDeleted)) continue;
                const size_t n = w.points.size();
                const size_t edges = (w.flags & NAV_WallOpen) ? (n ? n - 1 : 0) : n;
                for (size_t j = 0; n >= 2 && j < edges; ++j) edge(w, j, dynamicList != 0);
            }
        // The triangle is found by walking from where the pass began to the new place. When the
        // walk ends early the last triangle it reached is used, so the next pass still has a
        // start.
        if (moving) {
            std::vector<uint32_t> tris;
            std::vector<Vector3> points;
            NAV_WalkSegment(mesh, triangle, from, NAV_ToMetres(p), tris, points);
            triangle = tris.empty() ? COB_NoTriangle : tris.back();
        }
    }
    if (mesh.ValidId(triangle)) {
        Vector3 c[3];
        mesh.Corners(triangle, c);
        const Vector3 nrm = mesh.Normal(triangle);
        const Vector3 m = NAV_ToMetres(p);
        // Solves the triangle's plane for the height at p. On flat ground at 2 m with p at 1.5 m
        // the quotient is 0.5 and p.z rises by 50 cm. A nearly upright triangle is skipped, as the
        // division would blow up.
        if (std::fabs(nrm.z) > 1e-6f) p.z += 100.0f * mth::MTH_Dot(nrm, c[0] - m) / nrm.z;
    }
    return result;
}

// Gives the external record a graph node at its world position, dropping the old one first, so it
// can be called again to place the node anew. Without walkable ground within the search distance
// the record stays in use with no node. Deleting the old node also deletes its links, external
// ones included, so those have to be recreated afterwards.
void NAV_PlaceExternalNode(COB& map, NavLayer& layer, uint16_t index) {
    if (index >= layer.externalNodes.size() || !layer.externalNodes[index].used) return;
    NavExternalNode& e = layer.externalNodes[index];
    auto& tested = layer.alwaysTested;
    // Taken off the list before the slot is freed, because the next AddNode may hand the id to
    // another node.
    tested.erase(std::remove(tested.begin(), tested.end(), e.node), tested.end());
    layer.DeleteNode(e.node);
    e.node = NAV_None;
    if (!map.mesh) return;
    NAV_LoadLayerParams(layer);
    mth::Transform inverse;
    mth::MTH_TransformInvert(inverse, map.OwnerTransform());
    const NavPoint p = NAV_FromMetres(mth::MTH_TransformPoint(inverse, e.position));
    const uint32_t triangle = COB_NearestTriangle(*map.mesh, p, e.searchDistance);
    if (triangle == COB_NoTriangle || !NAV_TriangleWalkable(*map.mesh, triangle)) return;
    NavPoint placed = p;
    uint32_t under = triangle;
    COB_PushOutOfWalls(map, layer, placed, under);
    if (!map.mesh->ValidId(under)) return;
    e.node = NAV_AttachNode(map, layer, placed, under, NAV_NodeFree | NAV_NodeConnect, e.owner, NAV_None);
    // Without visibility regions the node is tested directly, as the
    // static corners are, so later path ends link to it.
    if (e.node == NAV_None) return;
    layer.nodes[e.node].flags |= NAV_NodeAlwaysTested;
    tested.push_back(e.node);
}

// The returned number is the index of the external record, not a graph node id, and stays the same
// when the node is placed anew. It is also returned when no place was found; NAV_ExternalNodeNode
// then gives NAV_None. Only a lack of slots gives -1.
int32_t NAV_AddExternalNode(COB& map, NavLayer& layer, const mth::Vector3& world, float searchDistance,
                            uintptr_t owner) {
    const uint16_t slot = TakeSlot(layer.externalNodes, [](const NavExternalNode& e) { return !e.used; });
    if (slot == NAV_None) return -1;
    NavExternalNode& e = layer.externalNodes[slot];
    e = NavExternalNode{};
    e.used = true;
    e.position = world;
    e.searchDistance = searchDistance;
    e.owner = owner;
    NAV_PlaceExternalNode(map, layer, slot);
    return slot;
}

uint16_t NAV_ExternalNodeNode(const NavLayer& layer, int32_t index) {
    if (index < 0 || size_t(index) >= layer.externalNodes.size() || !layer.externalNodes[size_t(index)].used)
        return NAV_None;
    return layer.externalNodes[size_t(index)].node;
}

// Draws the link between the graph nodes its two external nodes have now; while either has none,
// the record waits without a link. The given cost goes in as the length, whatever the distance,
// and bits and owner are set afterwards because AddLink clears the slot.
void NAV_RecreateExternalLink(NavLayer& layer, uint16_t index) {
    if (index >= layer.externalLinks.size() || !layer.externalLinks[index].used) return;
    NavExternalLink& e = layer.externalLinks[index];
    layer.DeleteLink(e.link);
    e.link = NAV_None;
    const uint16_t a = NAV_ExternalNodeNode(layer, e.a), b = NAV_ExternalNodeNode(layer, e.b);
    if (a == NAV_None || b == NAV_None || a == b) return;
    e.link = layer.AddLink(a, b, NAV_LinkExternal, e.cost, false);
    if (e.link == NAV_None) return;
    layer.links[e.link].bits = e.bits;
    layer.links[e.link].owner = e.owner;
}

// Here a and b are indices of external nodes, not graph node ids. They only have to be in use, not
// placed, so a valid result does not promise a link yet; equal indices are accepted but get no
// link.
int32_t NAV_AddExternalLink(NavLayer& layer, int32_t a, int32_t b, uint32_t bits, float cost, uintptr_t owner) {
    // Node indices come from the script: only external nodes in use.
    auto inUse = [&](int32_t n) {
        return n >= 0 && size_t(n) < layer.externalNodes.size() && layer.externalNodes[size_t(n)].used;
    };
    if (!inUse(a) || !inUse(b)) return -1;
    const uint16_t slot = TakeSlot(layer.externalLinks, [](const NavExternalLink& e) { return !e.used; });
    if (slot == NAV_None) return -1;
    NavExternalLink& e = layer.externalLinks[slot];
    e = NavExternalLink{};
    e.used = true;
    e.a = uint16_t(a);
    e.b = uint16_t(b);
    e.bits = bits;
    e.cost = cost;
    e.owner = owner;
    NAV_RecreateExternalLink(layer, slot);
    return slot;
}
