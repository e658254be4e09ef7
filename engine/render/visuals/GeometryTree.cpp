/*
 * Builds a tree of boxes over a mesh's triangles for spatial lookups, and a separate table that
 * links each triangle to its neighbours and holds caller data per triangle. Build puts every
 * triangle in a root leaf, and Refine and Split then divide leaves recursively, handing corner
 * positions down beside the triangle indices. Boxes are stored as bytes relative to the whole
 * mesh's bounds, so those bounds have to be set before any node is made. The neighbour table is
 * built on demand by the first SetTriangleData call and owns the data records, so rebuilding it
 * discards them.
 */
#include "render/visuals/GeometryTree.h"

#include <algorithm>
#include <cmath>

#include "core/math/VectorOps.h"
#include "render/visuals/Geometry.h"

namespace {
constexpr uint32_t kMaxFirstChild = 0x3FFF;  // 14 bits of the node word
constexpr uint32_t kMaxNodes = 0xFFFF;
// A leaf keeps its entry count in the same 14 bits where a split node keeps its first child index,
// hence the same limit.
constexpr uint32_t kMaxEntries = 0x3FFF;

// fmin and fmax as the box test has them inline (a NaN operand gives the other).
inline float Min(float a, float b) { return a != a ? b : (b != b ? a : (b < a ? b : a)); }
inline float Max(float a, float b) { return a != a ? b : (b != b ? a : (b > a ? b : a)); }

}  // namespace

// Maps a coordinate to a byte over the mesh's extent, rounding lower bounds down and upper bounds
// up so that the stored box encloses the real one. With min 0 and extent 510, c = 101 gives q =
// 50.5, stored as 50 for a minimum and 51 for a maximum.
uint8_t Z3D_TriangleTree::Quantise(float c, int axis, bool maximum) const {
    const float extent = max[axis] - min[axis];
    // An axis without length cannot be divided by, so its box takes the full byte range. The
    // negated comparison also catches a NaN extent.
    if (!(extent > 0.0f)) return maximum ? 255 : 0;
    const float q = (c - min[axis]) / extent * 255.0f;
    const float r = maximum ? std::ceil(q) : std::floor(q);
    // Written as a negation so that a NaN ends here too and never reaches the cast to a byte.
    if (!(r > 0.0f)) return 0;
    return r >= 255.0f ? 255 : uint8_t(r);
}

// The low two bits of the word are the kind: 0 is a leaf, and 1, 2 and 3 mean 2, 4 and 8 children
// stored consecutively from index word >> 2. A leaf and an index out of range both give 0 children
// and a first index of 0.
uint32_t Z3D_TriangleTree::GetChildren(uint32_t node, uint32_t* first) const {
    const uint32_t kind = node < nodes.size() ? nodes[node].Kind() : 0;
    if (first) *first = kind ? nodes[node].word >> 2 : 0;
    return kind ? 1u << kind : 0;
}

void Z3D_TriangleTree::Free() {
    nodes.clear();
    nodes.shrink_to_fit();
    capacity = 0;
}

// Each early return happens after Free and before a node is added, so a mesh that is refused
// leaves an empty tree, which BuildSearchTree then discards.
void Z3D_TriangleTree::Build(uint32_t pointCount, const Z3D_Vec3f* points,
                             const std::vector<Z3D_GeometryElement>& elements) {
    Free();
    if (pointCount < MinPoints || !points) return;
    if (elements.size() > kMaxEntries) return;
    // Triangle indices are kept as 16-bit numbers local to their element.
    for (const Z3D_GeometryElement& e : elements)
        if (e.triangles.size() > 0xFFFF) return;
    float lo[3] = {points[0].x, points[0].y, points[0].z}, hi[3] = {lo[0], lo[1], lo[2]};
    for (uint32_t i = 0; i < pointCount; ++i) {
        const float c[3] = {points[i].x, points[i].y, points[i].z};
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
    }
    // A mesh shorter than 2 units on all three axes gets no tree.
    if (hi[0] - lo[0] < 2.0f && hi[1] - lo[1] < 2.0f && hi[2] - lo[2] < 2.0f) return;
    owner = 1;
    for (int a = 0; a < 3; ++a) {
        // Moves the bounds out slightly: 0 to 1000 becomes -0.01 to 1000.01. A flat axis stays at
        // zero length, which Quantise handles and SplitAxes never selects.
        const float widen = (hi[a] - lo[a]) * 1e-5f;
        min[a] = lo[a] - widen;
        max[a] = hi[a] + widen;
    }
    nodes.reserve(NodeGrowth);
    capacity = NodeGrowth;
    // This reference holds only until Refine appends nodes, since that can move the array.
    Node& root = nodes.emplace_back();
    for (int a = 0; a < 3; ++a) root.quantMin[a] = 0, root.quantMax[a] = 255;
    for (size_t e = 0; e < elements.size(); ++e) {
        Entry& entry = root.entries.emplace_back();
        entry.element = uint16_t(e);
        entry.triangles.resize(elements[e].triangles.size());
        for (size_t t = 0; t < entry.triangles.size(); ++t) entry.triangles[t] = uint16_t(t);
    }
    // Kind 0 in the low bits marks a leaf, with the entry count above them.
    root.word = uint16_t(root.entries.size() << 2);
    // Each level reads the corners its parent handed down in order, not
    // the triangles and points scattered through the mesh.
    std::vector<Z3D_Vec3f> corners;
    size_t total = 0;
    for (const Z3D_GeometryElement& e : elements) total += e.triangles.size();
    corners.reserve(total * 3);
    // A corner with an invalid point index becomes the zero vector instead of being skipped,
    // because Split finds a triangle's corners by position and needs exactly three for each.
    for (const Z3D_GeometryElement& e : elements)
        for (const Z3D_Triangle& tri : e.triangles)
            for (uint16_t k : tri.points) corners.push_back(k < pointCount ? points[k] : Z3D_Vec3f{});
    Refine(0, std::move(corners));
}

// Splits a leaf until it holds at most LeafTriangles triangles or Split refuses. The corners must
// follow the order of the node's entries and their triangles, three per triangle.
void Z3D_TriangleTree::Refine(uint32_t node, std::vector<Z3D_Vec3f> corners) {
    size_t n = 0;
    if (nodes[node].Kind() == 0)
        for (const Entry& e : nodes[node].entries) n += e.triangles.size();
    if (n <= LeafTriangles) return;
    std::vector<Z3D_Vec3f> childCorners[8];
    if (!Split(node, corners, childCorners)) return;
    // Releases this level's corners before descending, so that they are not held throughout the
    // recursion.
    corners = {};
    // Copied to locals because the recursive calls append nodes and may reallocate the array.
    const uint32_t first = nodes[node].word >> 2, children = 1u << nodes[node].Kind();
    for (uint32_t i = 0; i < children; ++i) Refine(first + i, std::move(childCorners[i]));
}

// Returns a mask of axes to halve: 1 for Z, 2 for Y, 4 for X, or 0 when the box is too small. An
// axis qualifies only above 2.1 quantisation steps, so each half still spans more than one step,
// and above a fixed minimum length.
uint32_t Z3D_TriangleTree::SplitAxes(const float size[3], const float extent[3]) {
    const float X = size[0], Y = size[1], Z = size[2];
    const bool zOk = Z > std::max(extent[2] * 2.1f / 255.0f, 2.0f);
    const bool yOk = Y > std::max(extent[1] * 2.1f / 255.0f, 1.3f);
    const bool xOk = X > std::max(extent[0] * 2.1f / 255.0f, 1.3f);
    uint32_t axes = 0;
    // Long sides go first, to bring boxes nearer to cubes. With a small extent, a box of 10 by 4
    // by 4 splits X alone, as 10 > 1.5 * 4, giving two children. A box of 4 by 4 by 4 has no long
    // side and falls through to all three axes, giving eight.
    if (zOk && (Z > 1.5f * X || Z > 1.5f * Y)) axes |= 1;
    if (yOk && (Y > 1.5f * X || Y > 1.5f * Z)) axes |= 2;
    if (xOk && (X > 1.5f * Y || X > 1.5f * Z)) axes |= 4;
    if (axes == 0) axes = (zOk ? 1 : 0) | (yOk ? 2 : 0) | (xOk ? 4 : 0);
    return axes;
}

// Turns a leaf into a parent of 2, 4 or 8 new leaves and fills childCorners to match their
// entries. A triangle goes to every child box it meets, so it can appear in several. On false the
// node is still an intact leaf.
bool Z3D_TriangleTree::Split(uint32_t index, const std::vector<Z3D_Vec3f>& corners,
                             std::vector<Z3D_Vec3f> (&childCorners)[8]) {
    float lo[3], hi[3], size[3], extent[3];
    for (int a = 0; a < 3; ++a) {
        extent[a] = max[a] - min[a];
        lo[a] = nodes[index].quantMin[a] / 255.0f * extent[a] + min[a];
        hi[a] = nodes[index].quantMax[a] / 255.0f * extent[a] + min[a];
        size[a] = hi[a] - lo[a];
    }
    const uint32_t axes = SplitAxes(size, extent);
    if (axes == 0) return false;
    // The children are appended together, so the current node count is the index of the first one.
    const uint32_t count = uint32_t(nodes.size());
    const int axisCount = ((axes & 1) != 0) + ((axes & 2) != 0) + ((axes & 4) != 0);
    const uint32_t children = 1u << axisCount;
    // The node word's child index and the 16-bit node count bound the tree.
    if (count > kMaxFirstChild || count + children > kMaxNodes) return false;
    // The stored capacity grows by NodeGrowth; the array itself by doubling,
    // or every growth would move every node built so far.
    if (nodes.size() + children > capacity)
        capacity = uint16_t(std::min<size_t>(nodes.size() + NodeGrowth, kMaxNodes));
    // Axis of each bit of the child index, from the lowest: Z, Y, X.
    int order[3], used = 0;
    if (axes & 1) order[used++] = 2;
    if (axes & 2) order[used++] = 1;
    if (axes & 4) order[used++] = 0;
    // Nothing below refuses the split, so the entries can be taken now; doing it earlier would
    // empty a leaf that stays a leaf.
    const std::vector<Entry> parentEntries = std::move(nodes[index].entries);
    // A copy, since appending the children may reallocate the array while the parent's box is
    // still needed.
    const Node parent = nodes[index];
    // Each axis gives a child one of two halves (or the whole node when the
    // axis is not split): side[a][s] is that interval.
    float sideLo[3][2], sideHi[3][2];
    int childSide[8][3];
    for (int a = 0; a < 3; ++a) {
        const float mid = (lo[a] + hi[a]) / 2;
        sideLo[a][1] = mid, sideHi[a][1] = hi[a];
        sideLo[a][0] = lo[a], sideHi[a][0] = mid;
    }
    bool split[3] = {false, false, false};
    for (int b = 0; b < used; ++b) split[order[b]] = true;
    for (int a = 0; a < 3; ++a)
        if (!split[a]) sideLo[a][0] = sideLo[a][1] = lo[a], sideHi[a][0] = sideHi[a][1] = hi[a];
    // childrenOn[a][s]: the children whose interval along a is side s.
    uint8_t childrenOn[3][2] = {};
    for (uint32_t i = 0; i < children; ++i) {
        for (int a = 0; a < 3; ++a) childSide[i][a] = 0;
        // A set bit selects the lower half and a clear bit the upper. When Z and X are split,
        // child 1 has the lower Z half and the upper X half, and child 0 the upper half of both.
        for (int b = 0; b < used; ++b) childSide[i][order[b]] = (i & (1u << b)) ? 0 : 1;
        for (int a = 0; a < 3; ++a) childrenOn[a][childSide[i][a]] |= uint8_t(1u << i);
    }
    // The face part of the box test, per axis and half, in the arithmetic
    // MTH_TriangleIntersectsBox uses, so that a triangle is tested once per
    // half instead of once per child and a child's answer stays the same.
    float sideCentre[3][2], sideHalf[3][2];
    for (int a = 0; a < 3; ++a)
        for (int s = 0; s < 2; ++s) {
            sideCentre[a][s] = (sideLo[a][s] + sideHi[a][s]) * 0.5f;
            sideHalf[a][s] = (sideHi[a][s] - sideLo[a][s]) * 0.5f;
        }
    std::vector<Node> made(children);
    float kLo[8][3], kHi[8][3];
    // Starts inverted so that the first corner sets both bounds; a child that receives no triangle
    // keeps these infinities.
    for (uint32_t i = 0; i < children; ++i)
        for (int a = 0; a < 3; ++a) kLo[i][a] = HUGE_VALF, kHi[i][a] = -HUGE_VALF;
    Entry kept[8];
    // Per entry: each triangle's corners and the children it reaches, the
    // full box test left for those it reaches out of with no face between,
    // run for a child eight triangles at a time.
    std::vector<uint8_t> reaches;
    std::vector<uint32_t> pending[8];
    size_t entryCorners = 0;
    for (const Entry& e : parentEntries) {
        for (uint32_t i = 0; i < children; ++i) kept[i].element = e.element, kept[i].triangles.clear();
        const size_t n = e.triangles.size();
        const Z3D_Vec3f* entryCorner = corners.data() + entryCorners;
        entryCorners += n * 3;
        reaches.assign(n, 0);
        for (uint32_t i = 0; i < children; ++i) pending[i].clear();
        for (size_t j = 0; j < n; ++j) {
            const Z3D_Vec3f* p = entryCorner + j * 3;
            // Children the triangle lies inside, and those whose faces it
            // reaches; both without branches, the answers being hard to guess.
            uint32_t inside = 0xFF, faces = 0xFF;
            for (int a = 0; a < 3; ++a) {
                const float c0 = (&p[0].x)[a], c1 = (&p[1].x)[a], c2 = (&p[2].x)[a];
                const float cMin = std::min({c0, c1, c2}), cMax = std::max({c0, c1, c2});
                // Each comparison becomes a mask of all ones or all zeros, which selects the
                // children on that side. Take X from 0 to 10, split alone: a triangle spanning 1
                // to 4 is inside the lower half, while one spanning 4 to 6 is inside neither but
                // touches both, so both children need the full test.
                uint32_t in = 0, face = 0;
                for (int s = 0; s < (split[a] ? 2 : 1); ++s) {
                    const uint32_t on = split[a] ? childrenOn[a][s] : 0xFF;
                    in |= on & (0u - uint32_t(!((cMin < sideLo[a][s]) | (cMax > sideHi[a][s]))));
                    const float centre = sideCentre[a][s], h = sideHalf[a][s];
                    const float v0 = c0 - centre, v1 = c1 - centre, v2 = c2 - centre;
                    const float vLo = Min(v0, Min(v1, v2)), vHi = Max(v0, Max(v1, v2));
                    face |= on & (0u - uint32_t(!((vLo > h) | (vHi < -h))));
                }
                inside &= in;
                faces &= face;
            }
            // Unsplit axes contribute 0xFF, so bits beyond the existing children are cut off here.
            // A triangle inside a child's box on all axes needs no further test for that child.
            const uint8_t reach = uint8_t(inside & ((1u << children) - 1));
            for (uint32_t bits = faces & ~inside & ((1u << children) - 1); bits; bits &= bits - 1)
                pending[__builtin_ctz(bits)].push_back(uint32_t(j));
            reaches[j] = reach;
        }
        for (uint32_t i = 0; i < children; ++i) {
            const int* sd = childSide[i];
            const mth::Vector3 boxMin{sideLo[0][sd[0]], sideLo[1][sd[1]], sideLo[2][sd[2]]};
            const mth::Vector3 boxMax{sideHi[0][sd[0]], sideHi[1][sd[1]], sideHi[2][sd[2]]};
            const std::vector<uint32_t>& list = pending[i];
            for (size_t b = 0; b < list.size(); b += mth::MTH_BoxTestLanes) {
                // The last batch may be short; count tells the box test how many lanes were
                // filled.
                const uint32_t count = uint32_t(std::min<size_t>(mth::MTH_BoxTestLanes, list.size() - b));
                float lanes[3][3][mth::MTH_BoxTestLanes];
                for (uint32_t l = 0; l < count; ++l)
                    for (int k = 0; k < 3; ++k) {
                        const Z3D_Vec3f& q = entryCorner[list[b + l] * 3 + k];
                        lanes[k][0][l] = q.x, lanes[k][1][l] = q.y, lanes[k][2][l] = q.z;
                    }
                const uint32_t meets = mth::MTH_TrianglesIntersectBox(lanes, count, boxMin, boxMax);
                for (uint32_t l = 0; l < count; ++l)
                    if (meets & (1u << l)) reaches[list[b + l]] |= uint8_t(1u << i);
            }
        }
        // Counted first so that each child's lists can be reserved before they are filled.
        size_t reached[8] = {};
        for (size_t j = 0; j < n; ++j)
            for (uint32_t bits = reaches[j]; bits; bits &= bits - 1) ++reached[__builtin_ctz(bits)];
        for (uint32_t i = 0; i < children; ++i) {
            kept[i].triangles.reserve(reached[i]);
            childCorners[i].reserve(childCorners[i].size() + reached[i] * 3);
        }
        // Indices and corners are appended in the same pass and order, which keeps them in step
        // for the next level.
        for (size_t j = 0; j < n; ++j) {
            const Z3D_Vec3f* p = entryCorner + j * 3;
            for (uint32_t bits = reaches[j]; bits; bits &= bits - 1) {
                const uint32_t i = uint32_t(__builtin_ctz(bits));
                kept[i].triangles.push_back(e.triangles[j]);
                childCorners[i].insert(childCorners[i].end(), p, p + 3);
                for (int k = 0; k < 3; ++k) {
                    const float c[3] = {p[k].x, p[k].y, p[k].z};
                    for (int a = 0; a < 3; ++a)
                        kLo[i][a] = std::min(kLo[i][a], c[a]), kHi[i][a] = std::max(kHi[i][a], c[a]);
                }
            }
        }
        // Elements without a triangle in this child are left out; they added no corners either, so
        // the order still matches.
        for (uint32_t i = 0; i < children; ++i)
            if (!kept[i].triangles.empty()) made[i].entries.push_back(kept[i]);
    }
    for (uint32_t i = 0; i < children; ++i) {
        Node& child = made[i];
        for (int a = 0; a < 3; ++a) {
            // The stored box is the child's half cut down to its triangles: a half from 0 to 5
            // with triangles from 3 to 9 becomes 3 to 5.
            const float cLo = sideLo[a][childSide[i][a]], cHi = sideHi[a][childSide[i][a]];
            const uint8_t qLo = Quantise(std::max(cLo, kLo[i][a]), a, false);
            const uint8_t qHi = Quantise(std::min(cHi, kHi[i][a]), a, true);
            // Outward rounding could step a byte past the parent, so both ends are clamped to it.
            // On an axis with length, an empty child ends up inverted, its minimum at the parent's
            // maximum and its maximum at the parent's minimum.
            child.quantMin[a] = std::clamp(qLo, parent.quantMin[a], parent.quantMax[a]);
            child.quantMax[a] = std::clamp(qHi, parent.quantMin[a], parent.quantMax[a]);
        }
        child.word = uint16_t(child.entries.size() << 2);
        nodes.push_back(std::move(child));
    }
    const uint32_t kind = children == 2 ? 1 : children == 4 ? 2 : 3;
    // Replaces the entry count with the kind and first child index. Four children starting at node
    // 5 give 2 | (5 << 2) = 22, which GetChildren decodes to 5 and 4. The node is indexed afresh
    // because the appends may have moved it.
    nodes[index].word = uint16_t(kind | (count << 2));
    return true;
}

void Z3D_geometric::FreeSearchTree() {
    if (!searchTree) return;
    searchTree->Free();
    delete searchTree;
    searchTree = nullptr;
}

// Reuses an existing tree object, but drops it when Build leaves no nodes, so afterwards a
// non-null searchTree has at least a root.
void Z3D_geometric::BuildSearchTree() {
    if (!searchTree) searchTree = new Z3D_TriangleTree;
    searchTree->Build(NumPoints(), points.data(), elements);
    if (searchTree->NodeCount() == 0) FreeSearchTree();
}

// Finds, for the edge from corner k to corner k + 1, another triangle using both point indices.
// Points at equal positions but with different indices do not link. Any caller data set earlier is
// lost with the old table.
void Z3D_geometric::BuildVertexTriangleLinks() {
    FreeAdjacency();
    if (elements.empty()) return;
    auto* table = new Z3D_TriangleAdjacency;
    table->elements.resize(elements.size());
    for (size_t e = 0; e < elements.size(); ++e) {
        table->elements[e].resize(elements[e].triangles.size());
        for (Z3D_TriangleLinks& r : table->elements[e]) {
            // Stays at -1, with element 0xFFFF, for an edge that no other triangle shares.
            std::fill(std::begin(r.neighbour), std::end(r.neighbour), -1);
            std::fill(std::begin(r.neighbourElement), std::end(r.neighbourElement), uint16_t(0xFFFF));
            r.cleared = -1;
        }
    }
    // Corners of every point in element, triangle and corner order.
    struct Corner {
        uint32_t element, triangle;
    };
    const uint32_t np = NumPoints();
    // Listing the triangles around each point means an edge is compared only with triangles that
    // touch its first corner, not with the whole mesh.
    std::vector<std::vector<Corner>> chains(np);
    for (uint32_t e = 0; e < elements.size(); ++e)
        for (uint32_t t = 0; t < elements[e].triangles.size(); ++t)
            for (uint16_t p : elements[e].triangles[t].points)
                if (p < np) chains[p].push_back({e, t});
    for (uint32_t e = 0; e < elements.size(); ++e)
        for (uint32_t t = 0; t < elements[e].triangles.size(); ++t) {
            const Z3D_Triangle& tri = elements[e].triangles[t];
            Z3D_TriangleLinks& r = table->elements[e][t];
            for (int k = 0; k < 3; ++k) {
                const uint16_t p = tri.points[k], q = tri.points[(k + 1) % 3];
                if (p >= np) continue;
                // For triangles (0, 1, 2) and (2, 1, 3), edge 1 of the first runs from 1 to 2, and
                // the chain of point 1 leads to the second. The scan does not stop at a match, so
                // where several triangles share an edge the last in element and triangle order is
                // kept.
                for (const Corner& c : chains[p]) {
                    if (c.element == e && c.triangle == t) continue;
                    const Z3D_Triangle& other = elements[c.element].triangles[c.triangle];
                    if (other.points[0] == q || other.points[1] == q || other.points[2] == q) {
                        r.neighbour[k] = int32_t(c.triangle);
                        r.neighbourElement[k] = uint16_t(c.element);
                    }
                }
            }
            r.cleared = 0;
        }
    adjacency = table;
}

// Stores the values for one triangle, building the links first if needed and overwriting an
// earlier record. Returns null when there are no elements or an index is out of range. Otherwise
// the result points to the first record of the element's array, not to the given triangle's, and
// is valid until the table is freed or rebuilt.
Z3D_TriangleLinks* Z3D_geometric::SetTriangleData(uint32_t element, uint32_t triangle, uint32_t value1,
                                                  uint32_t value2, void* data, uint32_t value3, uint32_t value4,
                                                  float value5) {
    if (!adjacency) BuildVertexTriangleLinks();
    if (!adjacency || element >= adjacency->elements.size() || triangle >= adjacency->elements[element].size())
        return nullptr;
    Z3D_TriangleLinks& r = adjacency->elements[element][triangle];
    if (!r.user) r.user = std::make_unique<Z3D_TriangleUserData>();
    *r.user = {value1, value2, data, value3, value4, value5};
    return adjacency->elements[element].data();
}

void Z3D_geometric::ClearTriangleData(uint32_t element, uint32_t triangle) {
    if (adjacency && element < adjacency->elements.size() && triangle < adjacency->elements[element].size())
        adjacency->elements[element][triangle].user.reset();
}

// Drops the caller records but keeps the neighbour links, unlike FreeAdjacency, which drops both.
void Z3D_geometric::FreeTriangleData() {
    if (!adjacency) return;
    for (auto& e : adjacency->elements)
        for (Z3D_TriangleLinks& r : e) r.user.reset();
}

void Z3D_geometric::FreeAdjacency() {
    delete adjacency;
    adjacency = nullptr;
}

namespace {
// Gives null alike for a missing table, an index out of range and a triangle without a record. The
// getters below turn that into null or 0, so their callers cannot tell a stored zero from no data.
const Z3D_TriangleUserData* UserOf(const Z3D_TriangleAdjacency* a, uint32_t element, uint32_t triangle) {
    if (!a || element >= a->elements.size() || triangle >= a->elements[element].size()) return nullptr;
    return a->elements[element][triangle].user.get();
}
}  // namespace

void* Z3D_geometric::GetTriangleData(uint32_t element, uint32_t triangle) const {
    const Z3D_TriangleUserData* u = UserOf(adjacency, element, triangle);
    return u ? u->data : nullptr;
}
uint32_t Z3D_geometric::GetTriangleValueA(uint32_t element, uint32_t triangle) const {
    const Z3D_TriangleUserData* u = UserOf(adjacency, element, triangle);
    return u ? u->value1 : 0;
}
uint32_t Z3D_geometric::GetTriangleValueB(uint32_t element, uint32_t triangle) const {
    const Z3D_TriangleUserData* u = UserOf(adjacency, element, triangle);
    return u ? u->value2 : 0;
}
