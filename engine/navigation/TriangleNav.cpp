// Triangle navigation: searches over the mesh's shared edges with the
// navigation search heap, the edge test they all ask, and the
// ground-following ray.

#include "navigation/TriangleNav.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "navigation/CollisionMap.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/SearchHeap.h"

using mth::Vector3;

// Finds ways over a collision map's triangles by following shared edges and the optional link in a
// triangle's info record. A search sets up a TriSearch with one node per triangle, pops the lowest
// total from the heap and, except for the spawn search, lets StepOver test and price each step.
// Paths are read back through the parent nodes, so they run from the end to the start. The hide
// and spawn searches hand candidates in world space to a judge and read its answer from ints[0].
// Costs, filters and limits come from NAV_Params, and the ground ray walks edge by edge without a
// search.
const NavTriangleInfo* NAV_TriangleInfo(const COB& map, uint32_t triangle) {
    auto it = map.triangleInfo.find(triangle);
    return it == map.triangleInfo.end() ? nullptr : &it->second;
}
void NAV_SetTriangleInfo(COB& map, uint32_t triangle, const NavTriangleInfo& info) { map.triangleInfo[triangle] = info; }
void NAV_DeleteTriangleInfo(COB& map, uint32_t triangle) { map.triangleInfo.erase(triangle); }

namespace {

// Null for a missing mesh, an invalid id or a zone number no zone carries. Callers read null as no
// zone, which neither forbids the triangle nor scales its cost.
const NavZone* ZoneOf(const COB& map, uint32_t triangle) {
    if (!map.mesh || !map.mesh->ValidId(triangle)) return nullptr;
    const uint16_t id = map.mesh->Triangle(triangle).zone;
    for (const NavZone& z : map.zones)
        if (z.id == id) return &z;
    return nullptr;
}

// Material numbers above 255 have no entry in the cost table and cost 0, which the start checks of
// the searches take as not enterable.
float MaterialCost(const COB_Mesh& mesh, uint32_t triangle) {
    const uint16_t m = mesh.Triangle(triangle).material;
    return m <= 255 ? NAV_Params().materialCosts[m] : 0.0f;
}

// One shared bit is enough to meet the requirement, and one excluded bit is enough to fail. With
// required 6, bits 2 pass; with excluded 2 as well, they fail. A required filter of -1 asks for
// nothing.
bool FilterFails(uint32_t bits) {
    const NavParams& p = NAV_Params();
    if (p.requiredFilter != -1 && (bits & uint32_t(p.requiredFilter)) == 0) return true;
    return (bits & p.excludedFilter) != 0;
}

// Sums one cost for each set bit: costBits 5 adds bitCosts[0] and bitCosts[2]. A triangle without
// an info record adds nothing.
float BitCosts(const COB& map, uint32_t triangle) {
    const NavTriangleInfo* info = NAV_TriangleInfo(map, triangle);
    if (!info) return 0.0f;
    float c = 0.0f;
    for (uint32_t b = 0; b < 32; ++b)
        if (info->costBits & (1u << b)) c += NAV_Params().bitCosts[b];
    return c;
}

float Distance(const Vector3& a, const Vector3& b) { return std::sqrt(mth::MTH_SqrNorm(b - a)); }

void EdgeEnds(const COB_Mesh& mesh, uint32_t triangle, uint32_t edge, Vector3& a, Vector3& b) {
    Vector3 c[3];
    mesh.Corners(triangle, c);
    a = c[edge];
    // Edge 2 closes the triangle, from corner 2 back to corner 0.
    b = c[(edge + 1) % 3];
}

// One record per triangle for the length of a search, by global index.
struct TriNode {
    // A global index, not a packed id; 0xFFFFFFFF marks the start and ends the walk in Write.
    uint32_t parent = 0xFFFFFFFFu;
    uint32_t depth = 0;
    uint32_t id = 0;
    float cost = 0.0f, estimate = 0.0f, total = 0.0f;
    uint8_t state = 0;  // 0x01 open, 0x02 closed, 0x04 visited
    Vector3 point;
};

// The working state of one search. The constructor dereferences the mesh, so callers go through
// CanStart first. The nodes are sized once and not resized later, which keeps references to them
// valid while a search loop runs.
struct TriSearch {
    const COB& map;
    const COB_Mesh& mesh;
    std::vector<uint32_t> base;  // global index of each element's first triangle
    std::vector<TriNode> nodes;
    std::vector<uint32_t> visited;

    explicit TriSearch(const COB& m) : map(m), mesh(*m.mesh) {
        uint32_t sum = 0;
        for (const COB_Element& e : mesh.elements) {
            base.push_back(sum);
            sum += uint32_t(e.triangles.size());
        }
        nodes.resize(sum);
    }
    // Does no range check, so the id must be valid for this mesh.
    uint32_t Global(uint32_t id) const { return base[COB_TriangleElement(id)] + COB_TriangleIndex(id); }
    TriNode& Node(uint32_t id) { return nodes[Global(id)]; }
    void Visit(TriNode& n, uint32_t id) {
        n.id = id;
        // The 0x04 bit keeps a triangle that is reached several times from being listed twice.
        if (!(n.state & 0x04)) n.state |= 0x04, visited.push_back(id);
    }
    // The ids from `end` back to the start (parents are global indices).
    int32_t Write(uint32_t end, std::vector<uint32_t>& out) {
        out.clear();
        for (uint32_t g = Global(end); g != 0xFFFFFFFFu; g = nodes[g].parent) {
            out.push_back(nodes[g].id);
            // A chain of parents cannot be longer than the number of triangles, so anything beyond
            // that is a loop and is cut off.
            if (out.size() > nodes.size()) break;
        }
        return int32_t(out.size());
    }
};

// The costs the searches share: the crossing-point step over an edge, or
// the info record's link cost.
struct Step {
    uint32_t to = COB_NoTriangle;
    float cost = 0.0f;
    Vector3 point, crossing;
};
bool StepOver(TriSearch& s, uint32_t from, const TriNode& node, uint32_t edge, uint32_t options, bool factors,
              Step& out) {
    const COB_Mesh& mesh = s.mesh;
    if (edge == NAV_InfoLinkEdge) {
        const NavTriangleInfo* info = NAV_TriangleInfo(s.map, from);
        // The link has its own filter bits, tested here; the target's own filter bits are left to
        // NAV_EdgeTest.
        if (!info || info->linkTarget == COB_NoTriangle || !mesh.ValidId(info->linkTarget) ||
            FilterFails(info->linkFilterBits))
            return false;
        out.to = info->linkTarget;
    } else {
        out.to = NAV_NeighbourAcross(mesh, from, edge);
        if (out.to == COB_NoTriangle) return false;
    }
    // Runs for links too, but the edge size tests are skipped there because a link has no edge to
    // measure.
    if (NAV_EdgeTest(s.map, from, out.to, edge, options) != 0) return false;
    out.point = NAV_TriangleCentroid(mesh, out.to);
    if (edge == NAV_InfoLinkEdge) {
        // A link costs a flat amount, whatever the distance and whatever the zone or material
        // factors.
        out.cost = NAV_TriangleInfo(s.map, from)->linkCost;
        out.crossing = out.point;
    } else {
        Vector3 a, b;
        EdgeEnds(mesh, from, edge, a, b);
        out.crossing = NAV_CrossingOnEdge(a, b, node.point, out.point);
        // Each part of the step is weighted by the triangle it lies in: 2 units at factor 1 and 3
        // units at factor 2 cost 8. Without factors it is plain distance.
        const float f0 = factors ? NAV_ZoneFactor(s.map, from) * MaterialCost(mesh, from) : 1.0f;
        const float f1 = factors ? NAV_ZoneFactor(s.map, out.to) * MaterialCost(mesh, out.to) : 1.0f;
        out.cost = Distance(node.point, out.crossing) * f0 + Distance(out.point, out.crossing) * f1;
    }
    // Added for every kind of step, also when factors are off, and not scaled by zone or material.
    out.cost += BitCosts(s.map, out.to);
    return true;
}

bool CanStart(const COB& map, uint32_t start) {
    return map.mesh && map.mesh->ValidId(start) && map.mesh->Triangle(start).material <= 255;
}

// Dijkstra from the start; `stop` sees each popped triangle and ends the
// search by answering true. Answers the triangle it stopped on or -1.
template <class Stop>
uint32_t Dijkstra(TriSearch& s, uint32_t start, const Vector3& startPos, int32_t maxDepth, uint32_t options,
                  bool factors, Stop&& stop) {
    // The heap reads totals straight from the nodes, so a node's total has to be written before
    // Push or Decreased is called for it.
    auto byTotal = [&s](uint32_t g) { return s.nodes[g].total; };
    NavSearchHeap<decltype(byTotal)> open(s.nodes.size(), byTotal);
    TriNode& first = s.Node(start);
    first.point = startPos;
    // Assigned before Visit, since a plain assignment afterwards would wipe the visited bit.
    first.state = 0x01;
    s.Visit(first, start);
    open.Push(s.Global(start));
    while (!open.Empty()) {
        const uint32_t g = open.Pop();
        TriNode& n = s.nodes[g];
        n.state = (n.state & ~0x01) | 0x02;
        // Checked before stop is asked: with maxDepth 3 only depths 0 to 2 are offered, and with 0
        // not even the start is.
        if (int64_t(n.depth) >= int64_t(maxDepth)) continue;
        if (stop(n.id, n)) return n.id;
        for (uint32_t e = 0; e <= NAV_InfoLinkEdge; ++e) {
            Step st;
            if (!StepOver(s, n.id, n, e, options, factors, st)) continue;
            const uint32_t ng = s.Global(st.to);
            if (ng == n.parent) continue;
            TriNode& m = s.nodes[ng];
            const float cost = n.cost + st.cost;
            // An untouched node has cost 0, so its cost only counts once the open or closed bit is
            // set.
            if ((m.state & 0x03) && cost >= m.cost) continue;
            m.parent = g;
            m.depth = n.depth + 1;
            m.cost = m.total = cost;
            m.point = st.point;
            s.Visit(m, st.to);
            // An open triangle moves up in place. A new one, or a closed one reached more cheaply,
            // is not in the heap and has to be pushed; only its visited bit is kept.
            if (open.Contains(ng)) {
                open.Decreased(ng);
            } else {
                m.state = 0x01 | (m.state & 0x04);
                open.Push(ng);
            }
        }
    }
    return COB_NoTriangle;
}

Vector3 ToWorld(const COB& map, const Vector3& p) { return mth::MTH_TransformPoint(map.OwnerTransform(), p); }
Vector3 WorldDirection(const COB& map, const Vector3& d) {
    // Normalised after the transform, which may carry a scale.
    return mth::MTH_Normalized(mth::MTH_TransformVector(map.OwnerTransform(), d));
}

}  // namespace

Vector3 NAV_CrossingOnEdge(const Vector3& a, const Vector3& b, const Vector3& p, const Vector3& q) {
    const float ex = b.x - a.x, ey = b.y - a.y, dx = q.x - p.x, dy = q.y - p.y;
    const float denom = dx * ey - dy * ex;
    // Stays at the middle of the edge when the two lines are parallel seen from above, where the
    // division has no usable result.
    float s = 0.5f;
    if (std::fabs(denom) > 1e-12f) s = (dx * (p.y - a.y) - dy * (p.x - a.x)) / -denom;
    // Keeps the answer on the edge itself, between a and b.
    s = std::clamp(s, 0.0f, 1.0f);
    return a + (b - a) * s;
}

bool NAV_InForbiddenZone(const COB& map, uint32_t triangle) {
    // No triangle counts as forbidden, whereas a triangle without a zone is allowed.
    if (triangle == COB_NoTriangle) return true;
    const NavZone* z = ZoneOf(map, triangle);
    return z && (z->forbidden & NAV_Params().zoneBit) != 0;
}

float NAV_ZoneFactor(const COB& map, uint32_t triangle) {
    const NavZone* z = ZoneOf(map, triangle);
    // The mask keeps the index within 0 to 31; a triangle without a zone keeps its cost as it is.
    return z ? z->costs[NAV_Params().zoneIndex & 31] : 1.0f;
}

Vector3 NAV_TriangleCentroid(const COB_Mesh& mesh, uint32_t triangle) {
    Vector3 c[3];
    mesh.Corners(triangle, c);
    return (c[0] + c[1] + c[2]) * (1.0f / 3.0f);
}

// Checks the corners and edges in turn and answers with the first region that holds p; what
// remains lies over the face. The products d1 to d6 place p along ab and ac as seen from each
// corner.
Vector3 NAV_NearestOnTriangle(const COB_Mesh& mesh, uint32_t triangle, const Vector3& p) {
    Vector3 c[3];
    mesh.Corners(triangle, c);
    const Vector3 &a = c[0], &b = c[1], &t = c[2];
    using mth::MTH_Dot;
    const Vector3 ab = b - a, ac = t - a, ap = p - a;
    const float d1 = MTH_Dot(ab, ap), d2 = MTH_Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Vector3 bp = p - b;
    const float d3 = MTH_Dot(ab, bp), d4 = MTH_Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    // Corners (0,0,0), (4,0,0), (0,4,0) and p (2,-1,0) give d1 = 8 and d3 = -8, so the answer lies
    // halfway along ab, at (2,0,0).
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const Vector3 cp = p - t;
    const float d5 = MTH_Dot(ab, cp), d6 = MTH_Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return t;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (t - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Over the face the three areas become weights. For the same corners and p (1,1,5), va, vb and
    // vc are 128, 64 and 64, which gives (1,1,0).
    const float denom = 1.0f / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// Answers COB_NoTriangle for an invalid triangle, an edge of 3 or more, an open edge and a
// neighbour that is not in the mesh, so callers need only one check.
uint32_t NAV_NeighbourAcross(const COB_Mesh& mesh, uint32_t triangle, uint32_t edge) {
    const COB_Neighbour* nb = mesh.ValidId(triangle) && edge < 3 ? mesh.Neighbours(triangle) : nullptr;
    if (!nb || nb[edge].triangle < 0) return COB_NoTriangle;
    const uint32_t id = COB_PackTriangle(nb[edge].element, uint32_t(nb[edge].triangle));
    return mesh.ValidId(id) ? id : COB_NoTriangle;
}

int32_t NAV_SharedEdge(const COB_Mesh& mesh, uint32_t triangle, uint32_t other) {
    // The lowest matching edge wins. Open edges also answer COB_NoTriangle, so without the second
    // test an invalid other would match one of them.
    for (uint32_t e = 0; e < 3; ++e)
        if (NAV_NeighbourAcross(mesh, triangle, e) == other && other != COB_NoTriangle) return int32_t(e);
    return -1;
}

// Answers 0 when the step is allowed, otherwise the code of the first test that fails, so a step
// with several faults reports just one. Invalid triangles and materials above 255 are refused
// whatever the options say.
uint32_t NAV_EdgeTest(const COB& map, uint32_t from, uint32_t to, uint32_t edge, uint32_t options) {
    const COB_Mesh* mesh = map.mesh.get();
    if (!mesh || !mesh->ValidId(to) || !mesh->ValidId(from) || edge > NAV_InfoLinkEdge) return 1;
    const NavParams& p = NAV_Params();
    const uint16_t material = mesh->Triangle(to).material;
    if (material > 255 || ((options & NAV_EdgeMaterial) && p.materialCosts[material] <= 0.001f)) return 1;
    if ((options & NAV_EdgeZone) && NAV_InForbiddenZone(map, to)) return 4;
    if (options & NAV_EdgeFilter) {
        const NavTriangleInfo* info = NAV_TriangleInfo(map, to);
        if (info && FilterFails(info->filterBits)) return 32;
    }
    // The slope setting is the smallest normal z allowed: at 0.7, a triangle whose normal z is 0.5
    // is refused. Elements without a stored normal for the triangle skip the test.
    if ((options & NAV_EdgeSlope) && p.slope > 0.001f &&
        COB_TriangleIndex(to) < mesh->elements[COB_TriangleElement(to)].normals.size() &&
        p.slope > mesh->Normal(to).z)
        return 2;
    if (edge < 3 && (options & (NAV_EdgeHorizontalSize | NAV_EdgeSize))) {
        Vector3 a, b;
        EdgeEnds(*mesh, from, edge, a, b);
        const Vector3 d = b - a;
        // Both limits are squares, compared with squared lengths: horSize2 of 0.25 refuses edges
        // shorter than 0.5 seen from above. A limit of 0 turns its test off.
        if ((options & NAV_EdgeHorizontalSize) && p.horSize2 > 0.0f && d.x * d.x + d.y * d.y < p.horSize2) return 8;
        if ((options & NAV_EdgeSize) && p.edgeSize2 > 0.0f && mth::MTH_SqrNorm(d) < p.edgeSize2) return 16;
    }
    return 0;
}

// An A* search ordered by cost so far plus straight distance to goalPos. It answers the number of
// triangles in out, goal first and start last, or 0. The goal id is not checked beforehand: an
// invalid one simply never matches, and the search runs until nothing is left to open.
int32_t NAV_TriShortPath(const COB& map, std::vector<uint32_t>& out, int32_t maxDepth, uint32_t start,
                         const Vector3& startPos, uint32_t goal, const Vector3& goalPos) {
    out.clear();
    if (!CanStart(map, start) || NAV_InForbiddenZone(map, start) || MaterialCost(*map.mesh, start) <= 0.0001f)
        return 0;
    TriSearch s(map);
    auto byTotal = [&s](uint32_t g) { return s.nodes[g].total; };
    NavSearchHeap<decltype(byTotal)> open(s.nodes.size(), byTotal);
    TriNode& first = s.Node(start);
    first.point = startPos;
    first.estimate = first.total = Distance(goalPos, startPos);
    first.state = 0x01;
    s.Visit(first, start);
    open.Push(s.Global(start));
    uint32_t end = COB_NoTriangle;
    Vector3 lastCrossing = startPos;
    while (!open.Empty() && end == COB_NoTriangle) {
        const uint32_t g = open.Pop();
        TriNode& n = s.nodes[g];
        n.state = (n.state & ~0x01) | 0x02;
        if (int64_t(n.depth) >= int64_t(maxDepth)) continue;
        // Tested when popped rather than when first reached, so a cheaper way found in the
        // meantime can still replace the parent.
        if (n.id == goal) {
            end = goal;
            break;
        }
        for (uint32_t e = 0; e <= NAV_InfoLinkEdge; ++e) {
            Step st;
            if (!StepOver(s, n.id, n, e, NAV_EdgeAll, true, st)) continue;
            const uint32_t ng = s.Global(st.to);
            if (ng == n.parent) continue;
            if (e != NAV_InfoLinkEdge) lastCrossing = st.crossing;
            TriNode& m = s.nodes[ng];
            const float cost = n.cost + st.cost;
            if ((m.state & 0x03) && cost >= m.cost) continue;
            m.parent = g;
            m.depth = n.depth + 1;
            m.cost = cost;
            m.point = st.point;
            m.estimate = Distance(e == NAV_InfoLinkEdge ? lastCrossing : st.crossing, goalPos);
            m.total = cost + m.estimate;
            s.Visit(m, st.to);
            if (open.Contains(ng)) {
                open.Decreased(ng);
            } else {
                m.state = 0x01 | (m.state & 0x04);
                open.Push(ng);
            }
        }
    }
    // With this flag a failed search still leads somewhere: to the visited triangle nearest
    // goalPos, including those reached but not expanded. Ties keep the one visited first.
    if (end == COB_NoTriangle && (NAV_Params().shortWayFlags & 1)) {
        float best = std::numeric_limits<float>::max();
        for (uint32_t id : s.visited) {
            const float d = mth::MTH_SqrNorm(NAV_NearestOnTriangle(*map.mesh, id, goalPos) - goalPos);
            if (d < best) best = d, end = id;
        }
    }
    return end == COB_NoTriangle ? 0 : s.Write(end, out);
}

int32_t NAV_TriShortPathToValid(const COB& map, std::vector<uint32_t>& out, int32_t maxDepth, uint32_t start,
                                const Vector3& startPos) {
    out.clear();
    // The start may lie in a forbidden zone or on a material without cost, unlike in
    // NAV_TriShortPath, because leading out of such places is what this search does.
    if (!CanStart(map, start)) return 0;
    TriSearch s(map);
    const uint32_t end = Dijkstra(s, start, startPos, maxDepth, 0x3A, false, [&](uint32_t id, const TriNode&) {
        return NAV_TriangleWalkable(*map.mesh, id) && !NAV_InForbiddenZone(map, id);
    });
    return end == COB_NoTriangle ? 0 : s.Write(end, out);
}

// Goes through the triangles by rising cost and treats each edge as a possible hiding place. An
// edge qualifies only if it passes the tests against every threat. Threats are compared directly
// with mesh corners, so they must be given in the map's space.
int32_t NAV_TriHidePosition(const COB& map, std::vector<uint32_t>& out, int32_t maxDepth, uint32_t start,
                            const Vector3& startPos, const std::vector<Vector3>& threats, const NavJudge& judge) {
    out.clear();
    if (threats.empty() || !CanStart(map, start) || NAV_InForbiddenZone(map, start) ||
        MaterialCost(*map.mesh, start) <= 0.0001f)
        return 0;
    const COB_Mesh& mesh = *map.mesh;
    TriSearch s(map);
    bool have = false;
    NavCandidate kept;
    uint32_t keptTriangle = COB_NoTriangle;
    Dijkstra(s, start, startPos, maxDepth, NAV_EdgeAll, true, [&](uint32_t id, const TriNode& n) {
        for (uint32_t e = 0; e < 3; ++e) {
            Vector3 a, b;
            EdgeEnds(mesh, id, e, a, b);
            const Vector3 mid = (a + b) * 0.5f;
            // The edge direction turned a quarter to the right seen from above: an edge from (0,0)
            // to (2,0) gives (0,-1) after scaling.
            Vector3 normal{b.y - a.y, a.x - b.x, 0.0f};
            const float len = std::sqrt(normal.x * normal.x + normal.y * normal.y);
            // An edge that is a point seen from above has no such direction, and scaling it would
            // divide by zero.
            if (len <= 0.0f) continue;
            normal = normal * (1.0f / len);
            const uint32_t nb = NAV_NeighbourAcross(mesh, id, e);
            bool hidden = true;
            for (const Vector3& t : threats) {
                const Vector3 d = mid - t;
                // For that edge, whose middle is (1,0), a threat at (1,3) passes with a product of
                // 3, while one at (1,-3) gives -3 and rules it out.
                if (mth::MTH_Dot(d, normal) < 0.0f) hidden = false;
                // The surface beyond the edge must not face the threat either; an open edge has no
                // such surface and needs only the first test.
                if (hidden && nb != COB_NoTriangle && mth::MTH_Dot(d, mesh.Normal(nb)) < 0.0f) hidden = false;
                if (!hidden) break;
            }
            if (!hidden) continue;
            NavCandidate c;
            c.ints[1] = int32_t(id);
            c.ints[2] = nb == COB_NoTriangle ? -1 : int32_t(nb);
            c.floats[0] = n.cost;
            c.vectors[0] = ToWorld(map, a);
            c.vectors[1] = ToWorld(map, b);
            c.vectors[2] = WorldDirection(map, normal);
            judge(c);
            // Compares floats[0] as it stands after the judge's call; the first candidate is kept
            // whatever its value.
            if (!have || c.floats[0] < kept.floats[0]) have = true, kept = c, keptTriangle = id;
            // An answer of 1 settles the search at once, even if a candidate with a lower value
            // was kept before.
            if (c.ints[0] == 1) {
                kept = c, keptTriangle = id;
                return true;
            }
        }
        return false;
    });
    if (!have) return 0;
    // The final choice goes to the judge once more, marked with 1, also when the judge itself
    // ended the search.
    kept.ints[0] = 1;
    judge(kept);
    return s.Write(keptTriangle, out);
}

// Floods outward from the start and offers walkable triangles outside forbidden zones, nearest
// centroid first among those reached. It returns nothing, so results reach the caller through the
// judge alone. Steps are not tested, so the flood passes through unsuitable triangles without
// offering them, and links are not followed.
void NAV_TriSpawnPosition(const COB& map, uint32_t start, const Vector3& startPos, const NavJudge& judge) {
    (void)startPos;
    if (!CanStart(map, start)) return;
    const COB_Mesh& mesh = *map.mesh;
    TriSearch s(map);
    auto byTotal = [&s](uint32_t g) { return s.nodes[g].total; };
    NavSearchHeap<decltype(byTotal)> open(s.nodes.size(), byTotal);
    const Vector3 origin = NAV_TriangleCentroid(mesh, start);
    TriNode& first = s.Node(start);
    first.state = 0x01;
    s.Visit(first, start);
    open.Push(s.Global(start));
    while (!open.Empty()) {
        TriNode& n = s.nodes[open.Pop()];
        bool expand = true;
        if (NAV_TriangleWalkable(mesh, n.id) && !NAV_InForbiddenZone(map, n.id)) {
            NavCandidate c;
            c.ints[1] = int32_t(n.id);
            c.floats[0] = n.total;
            Vector3 corner[3];
            mesh.Corners(n.id, corner);
            c.vectors[0] = ToWorld(map, NAV_TriangleCentroid(mesh, n.id));
            for (int k = 0; k < 3; ++k) c.vectors[1 + k] = ToWorld(map, corner[k]);
            c.vectors[4] = WorldDirection(map, mesh.Normal(n.id));
            judge(c);
            if (c.ints[0] == 1) return;
            // An answer of 2 closes this direction: the triangle's neighbours are not opened from
            // here, though another triangle may still reach them.
            expand = c.ints[0] != 2;
        }
        if (!expand) continue;
        for (uint32_t e = 0; e < 3; ++e) {
            const uint32_t to = NAV_NeighbourAcross(mesh, n.id, e);
            if (to == COB_NoTriangle) continue;
            TriNode& m = s.Node(to);
            if (m.state & 0x04) continue;  // a cost is fixed when first reached
            m.total = Distance(origin, NAV_TriangleCentroid(mesh, to));
            s.Visit(m, to);
            open.Push(s.Global(to));
        }
    }
}

// Options for the next ground ray only. NAV_FollowGroundRay takes and clears them at its start,
// even when it then gives up, so they have to be set before each call.
uint32_t& NAV_FollowGroundOptions() {
    static uint32_t options = 0;
    return options;
}

// Both end and startTriangle are read and written: end becomes the point where the walk stopped,
// at ground height. The answer is 0 only when the step limit runs out; a missing mesh or start
// also gives 1, with endTriangle left at COB_NoTriangle.
int32_t NAV_FollowGroundRay(const COB& map, const Vector3& start, uint32_t& startTriangle, Vector3& end,
                            uint32_t& endTriangle) {
    const uint32_t options = NAV_FollowGroundOptions();
    NAV_FollowGroundOptions() = 0;
    endTriangle = COB_NoTriangle;
    const COB_Mesh* mesh = map.mesh.get();
    if (!mesh) return 1;
    if (!mesh->ValidId(startTriangle)) {
        COB_RayResult hit;
        // Without a valid start triangle, the ground is looked for straight below the start, at
        // most 10,000 units down.
        if (!mesh->RayTest(start, {0.0f, 0.0f, -1.0f}, 1.0e4f, false, false, -1, -1, hit)) {
            startTriangle = COB_NoTriangle;
            return 1;
        }
        startTriangle = COB_PackTriangle(uint32_t(hit.element), uint32_t(hit.triangle));
    }
    // Walk seen from above: leave each triangle by the edge the ray crosses
    // furthest along, until the end lies inside.
    auto planeZ = [&](uint32_t id, float x, float y) {
        Vector3 c[3];
        mesh->Corners(id, c);
        const Vector3 n = mesh->Normal(id);
        // Solves the triangle's plane for z: with normal (0,-0.6,0.8), 4 units along y from the
        // first corner lies 3 higher. A nearly vertical plane has no usable solution, so the first
        // corner's height is taken.
        return std::fabs(n.z) > 1e-6f ? c[0].z - (n.x * (x - c[0].x) + n.y * (y - c[0].y)) / n.z : c[0].z;
    };
    const float dx = end.x - start.x, dy = end.y - start.y;
    uint32_t current = startTriangle;
    float t = 0.0f;
    // A walk longer than twice the mesh goes round in circles.
    const uint32_t limit = mesh->TriangleCount() * 2 + 8;
    for (uint32_t steps = 0; steps < limit; ++steps) {
        // Stops where the ray entered the zone, since t still holds the last crossing; in the
        // start triangle that is the start itself.
        if ((options & 1) && NAV_InForbiddenZone(map, current)) {
            end = {start.x + dx * t, start.y + dy * t, 0.0f};
            end.z = planeZ(current, end.x, end.y);
            endTriangle = current;
            return 1;
        }
        Vector3 c[3];
        mesh->Corners(current, c);
        // The sign tells which way the corners turn seen from above, so the exit test works for
        // either winding.
        const float turn = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[1].y - c[0].y) * (c[2].x - c[0].x);
        // The ray leaves a convex triangle by the first edge line it
        // crosses heading outward.
        int32_t exitEdge = -1;
        float exitT = std::numeric_limits<float>::max();
        for (uint32_t e = 0; e < 3; ++e) {
            const Vector3 &a = c[e], &b = c[(e + 1) % 3];
            const float ex = b.x - a.x, ey = b.y - a.y;
            const float heading = ex * dy - ey * dx;
            // Skips edges that run parallel to the ray or that it crosses inward.
            if (heading == 0.0f || (heading > 0.0f) == (turn > 0.0f)) continue;
            // The share of the ray at which it meets the edge line. In triangle (0,0), (4,0),
            // (0,4), a ray from (1,1) to (5,1) leaves by edge 1 at 0.5, which is (3,1).
            const float u = (ex * (a.y - start.y) - ey * (a.x - start.x)) / heading;
            if (u < exitT) exitT = u, exitEdge = int32_t(e);
        }
        // Rounding can put an exit slightly before the last one; the walk must not go backwards
        // along the ray.
        exitT = std::max(exitT, t);
        // No exit edge is found when start and end coincide seen from above; the end then counts
        // as inside this triangle.
        if (exitEdge < 0 || exitT >= 1.0f) {
            end.z = planeZ(current, end.x, end.y);
            endTriangle = current;
            return 1;
        }
        const uint32_t next = NAV_NeighbourAcross(*mesh, current, uint32_t(exitEdge));
        t = exitT;
        // At the border of the mesh the walk ends on the edge, short of the wanted end.
        if (next == COB_NoTriangle) {
            end = {start.x + dx * t, start.y + dy * t, 0.0f};
            end.z = planeZ(current, end.x, end.y);
            endTriangle = current;
            return 1;
        }
        current = next;
    }
    end.z = planeZ(current, end.x, end.y);
    endTriangle = current;
    return 0;
}
