/*
 * Answers ray, bounds and adjacency queries over a triangle mesh whose triangles are addressed by
 * packed ids. Once vertices and triangles are filled in, ComputeNormals makes the face normals and
 * then a tree of boxes over the triangles; BuildAdjacency is a separate pass that pairs up shared
 * edges. RayTest walks the box tree for nearest-hit queries while the tree's counts still match
 * the mesh, and otherwise tests the triangles one after another. COB_MeshRayTestWorld moves a
 * world ray into mesh space, calls RayTest, and converts the distance and normal back.
 */
#include "navigation/CollisionMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

using mth::Vector3;

namespace {

Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Moeller-Trumbore; t of the hit or a negative value.
float Intersect(const Vector3& o, const Vector3& d, const Vector3 c[3], bool twoSided) {
    const Vector3 e1 = Sub(c[1], c[0]), e2 = Sub(c[2], c[0]);
    const Vector3 n = Cross(e1, e2);
    const float facing = Dot(n, d);
    if (!twoSided && facing >= 0.0f) return -1.0f;  // runs with the normal: back face
    const Vector3 pv = Cross(d, e2);
    // det equals -facing, because e1 . (d x e2) is -(e1 x e2) . d. Near zero the ray runs parallel
    // to the plane or the triangle has no area, so the division below is avoided.
    const float det = Dot(e1, pv);
    if (std::fabs(det) < 1e-12f) return -1.0f;
    const float inv = 1.0f / det;
    const Vector3 tv = Sub(o, c[0]);
    const float u = Dot(tv, pv) * inv;
    if (u < 0.0f || u > 1.0f) return -1.0f;
    const Vector3 qv = Cross(tv, e1);
    const float v = Dot(d, qv) * inv;
    if (v < 0.0f || u + v > 1.0f) return -1.0f;
    // Measured in lengths of d, so it is a true distance only for a unit direction. A plane behind
    // the origin gives a negative value, which callers read as a miss.
    return Dot(e2, qv) * inv;
}

}  // namespace

// Nodes depth first: a node's left child follows it, `right` names the
// other; a leaf holds `count` triangles of `order` from `first`.
struct COB_Mesh::RayTree {
    struct Node {
        Vector3 min, max;
        // A count of 0 marks an inner node, and then only `right` has meaning. Leaves hold at
        // least one triangle, so the two cases cannot be confused.
        uint32_t first = 0, count = 0, right = 0;
    };
    struct Entry {
        uint32_t element, triangle, key;  // key: the triangle's place in element order
    };
    std::vector<Node> nodes;
    std::vector<Entry> order;
    // Mesh sizes at the time of building. RayTest compares them with the mesh and ignores the tree
    // when they differ.
    size_t vertexCount = 0, triangleCount = 0;
};

namespace {

constexpr uint32_t kLeafTriangles = 4;

// Boxes each triangle, splits the list recursively in place, and finally copies the entries out in
// the order the leaves refer to.
std::shared_ptr<const COB_Mesh::RayTree> BuildRayTree(const COB_Mesh& mesh) {
    using Tree = COB_Mesh::RayTree;
    auto tree = std::make_shared<Tree>();
    tree->vertexCount = mesh.vertices.size();
    struct Item {
        Tree::Entry entry;
        Vector3 min, max, centre;
    };
    std::vector<Item> items;
    uint32_t key = 0;
    // key runs across elements without restarting, in the same order as the plain loop in RayTest,
    // so that ties can be settled the same way there.
    for (uint32_t ei = 0; ei < mesh.elements.size(); ++ei)
        for (uint32_t ti = 0; ti < mesh.elements[ei].triangles.size(); ++ti, ++key) {
            Vector3 c[3];
            mesh.Corners(COB_PackTriangle(ei, ti), c);
            Item it{{ei, ti, key}, c[0], c[0], {}};
            for (const Vector3& v : c) {
                it.min = {std::min(it.min.x, v.x), std::min(it.min.y, v.y), std::min(it.min.z, v.z)};
                it.max = {std::max(it.max.x, v.x), std::max(it.max.y, v.y), std::max(it.max.z, v.z)};
            }
            // Widened a little: the box test must never turn away a hit
            // the triangle test would take.
            const float pad = 1e-4f + 1e-6f * std::max({std::fabs(it.min.x), std::fabs(it.min.y), std::fabs(it.min.z),
                                                         std::fabs(it.max.x), std::fabs(it.max.y), std::fabs(it.max.z)});
            // With a largest coordinate of 100, the pad is 1e-4 + 1e-4 = 2e-4 on every side. Flat
            // triangles also get a box with some thickness this way.
            it.min = {it.min.x - pad, it.min.y - pad, it.min.z - pad};
            it.max = {it.max.x + pad, it.max.y + pad, it.max.z + pad};
            it.centre = {(it.min.x + it.max.x) * 0.5f, (it.min.y + it.max.y) * 0.5f, (it.min.z + it.max.z) * 0.5f};
            items.push_back(it);
        }
    tree->triangleCount = items.size();
    // A mesh without triangles gives a tree without nodes, which RayTest checks for before it
    // reads the root.
    if (items.empty()) return tree;
    auto build = [&](auto& self, uint32_t first, uint32_t count) -> void {
        // The node is kept by index, not by reference, because the recursive calls grow the vector
        // and may move its contents.
        const auto at = uint32_t(tree->nodes.size());
        tree->nodes.emplace_back();
        Vector3 mn = items[first].min, mx = items[first].max, cmn = items[first].centre, cmx = items[first].centre;
        for (uint32_t i = first; i < first + count; ++i) {
            const Item& it = items[i];
            mn = {std::min(mn.x, it.min.x), std::min(mn.y, it.min.y), std::min(mn.z, it.min.z)};
            mx = {std::max(mx.x, it.max.x), std::max(mx.y, it.max.y), std::max(mx.z, it.max.z)};
            cmn = {std::min(cmn.x, it.centre.x), std::min(cmn.y, it.centre.y), std::min(cmn.z, it.centre.z)};
            cmx = {std::max(cmx.x, it.centre.x), std::max(cmx.y, it.centre.y), std::max(cmx.z, it.centre.z)};
        }
        tree->nodes[at].min = mn, tree->nodes[at].max = mx;
        if (count <= kLeafTriangles) {
            tree->nodes[at].first = first, tree->nodes[at].count = count;
            return;
        }
        // Halved at the median along the longest spread of the centres.
        const Vector3 spread = Sub(cmx, cmn);
        // Equal spreads favour x, then y. The spread of centres is used rather than the box size,
        // so one large triangle does not decide the axis.
        const int axis = spread.x >= spread.y && spread.x >= spread.z ? 0 : (spread.y >= spread.z ? 1 : 2);
        auto along = [axis](const Item& it) { return axis == 0 ? it.centre.x : axis == 1 ? it.centre.y : it.centre.z; };
        const uint32_t half = count / 2;
        // Only a partition around the middle item is needed, not a full sort. Splitting by count
        // keeps the depth logarithmic even when all centres coincide: 9 items become 4 and 5, and
        // the 5 become 2 and 3.
        std::nth_element(items.begin() + first, items.begin() + first + half, items.begin() + first + count,
                         [&](const Item& a, const Item& b) { return along(a) < along(b); });
        self(self, first, half);
        // Read only after the left subtree is complete, since only then is the vector's size the
        // index of the right child.
        tree->nodes[at].right = uint32_t(tree->nodes.size());
        self(self, first + half, count - half);
    };
    build(build, 0, uint32_t(items.size()));
    tree->order.reserve(items.size());
    // Copied last: deeper splits still reorder items, though only within their own range, so the
    // `first` and `count` of finished leaves stay right.
    for (const Item& it : items) tree->order.push_back(it.entry);
    return tree;
}

// Whether origin + t direction meets the box for some t in [0, limit].
bool SegmentMeetsBox(const Vector3& o, const Vector3& inv, const Vector3& min, const Vector3& max, float limit) {
    float lo = 0.0f, hi = limit;
    const float os[3] = {o.x, o.y, o.z}, is[3] = {inv.x, inv.y, inv.z};
    const float mins[3] = {min.x, min.y, min.z}, maxs[3] = {max.x, max.y, max.z};
    for (int k = 0; k < 3; ++k) {
        // A zero direction component has an infinite inverse, and multiplying it by a zero
        // difference would give NaN. The ray keeps its coordinate on this axis, so it is enough
        // that the origin lies between the two planes.
        if (std::isinf(is[k])) {
            if (os[k] < mins[k] || os[k] > maxs[k]) return false;
            continue;
        }
        float a = (mins[k] - os[k]) * is[k], b = (maxs[k] - os[k]) * is[k];
        // For a negative direction the far plane comes first; the swap makes a the entry and b the
        // exit.
        if (a > b) std::swap(a, b);
        lo = std::max(lo, a);
        hi = std::min(hi, b);
        if (lo > hi) return false;
    }
    return true;
}

}  // namespace

// The signs are checked before the casts, so -1, the value of an unset result, is rejected instead
// of turning into a huge index.
bool COB_Mesh::ValidTriangle(int32_t element, int32_t triangle) const {
    return element >= 0 && size_t(element) < elements.size() && triangle >= 0 &&
           size_t(triangle) < elements[size_t(element)].triangles.size();
}

// Id 0x0503 unpacks to element 3, triangle 5. COB_NoTriangle would unpack to element 255, so it is
// refused by name first.
bool COB_Mesh::ValidId(uint32_t id) const {
    return id != COB_NoTriangle && ValidTriangle(int32_t(COB_TriangleElement(id)), int32_t(COB_TriangleIndex(id)));
}

// Does no range check: the id must have passed ValidId or come from a loop over the elements.
const COB_Triangle& COB_Mesh::Triangle(uint32_t id) const {
    return elements[COB_TriangleElement(id)].triangles[COB_TriangleIndex(id)];
}

const Vector3& COB_Mesh::Normal(uint32_t id) const {
    return elements[COB_TriangleElement(id)].normals[COB_TriangleIndex(id)];
}

// Points to three entries, one for each edge, or gives null while the element's neighbour list is
// missing or too short.
const COB_Neighbour* COB_Mesh::Neighbours(uint32_t id) const {
    const COB_Element& e = elements[COB_TriangleElement(id)];
    const size_t at = size_t(COB_TriangleIndex(id)) * 3;
    return at + 3 <= e.neighbours.size() ? &e.neighbours[at] : nullptr;
}

// A vertex index out of range yields a default vector instead of a read past the array.
// ComputeNormals applies the same rule, so normals and corners agree.
void COB_Mesh::Corners(uint32_t id, Vector3 out[3]) const {
    const COB_Triangle& t = Triangle(id);
    for (int k = 0; k < 3; ++k) out[k] = t.v[k] < vertices.size() ? vertices[t.v[k]] : Vector3{};
}

uint32_t COB_Mesh::TriangleCount() const {
    uint32_t n = 0;
    for (const COB_Element& e : elements) n += uint32_t(e.triangles.size());
    return n;
}

void COB_Mesh::BuildAdjacency() {
    struct Side {
        uint32_t element, triangle, edge;
    };
    std::unordered_map<uint64_t, Side> open;
    // All links are reset first, so a repeated call does not mix with earlier results.
    for (COB_Element& e : elements) e.neighbours.assign(e.triangles.size() * 3, COB_Neighbour{});
    for (uint32_t ei = 0; ei < elements.size(); ++ei) {
        COB_Element& e = elements[ei];
        for (uint32_t ti = 0; ti < e.triangles.size(); ++ti)
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t a = e.triangles[ti].v[k], b = e.triangles[ti].v[(k + 1) % 3];
                // The smaller index goes into the high half, so edge 7-3 of one triangle and edge
                // 3-7 of the next share one key.
                const uint64_t key = (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
                auto [it, inserted] = open.try_emplace(key, Side{ei, ti, k});
                if (inserted) continue;
                const Side s = it->second;
                COB_Neighbour& mine = e.neighbours[ti * 3 + k];
                COB_Neighbour& theirs = elements[s.element].neighbours[s.triangle * 3 + s.edge];
                // The map keeps the first side seen for an edge. A third triangle on that edge
                // finds the first one already linked and stays without a neighbour there.
                if (mine.triangle < 0 && theirs.triangle < 0) {
                    mine = {int32_t(s.triangle), uint16_t(s.element)};
                    theirs = {int32_t(ti), uint16_t(ei)};
                }
            }
    }
    hasAdjacency = true;
}

void COB_Mesh::ComputeNormals() {
    for (COB_Element& e : elements) {
        e.normals.resize(e.triangles.size());
        for (size_t ti = 0; ti < e.triangles.size(); ++ti) {
            Vector3 c[3];
            for (int k = 0; k < 3; ++k) {
                const uint16_t v = e.triangles[ti].v[k];
                c[k] = v < vertices.size() ? vertices[v] : Vector3{};
            }
            Vector3 n = Cross(Sub(c[1], c[0]), Sub(c[2], c[0]));
            const float len = std::sqrt(Dot(n, n));
            // A triangle without area has no direction; the default vector replaces a division by
            // zero.
            e.normals[ti] = len > 0 ? Vector3{n.x / len, n.y / len, n.z / len} : Vector3{};
        }
    }
    // Must follow any change to vertex positions too: RayTest compares counts only and would not
    // notice moved vertices.
    rayTree = BuildRayTree(*this);
}

bool COB_Mesh::Bounds(Vector3& min, Vector3& max) const {
    if (vertices.empty()) return false;
    min = max = vertices[0];
    for (const Vector3& v : vertices) {
        min = {std::min(min.x, v.x), std::min(min.y, v.y), std::min(min.z, v.z)};
        max = {std::max(max.x, v.x), std::max(max.y, v.y), std::max(max.z, v.z)};
    }
    return true;
}

bool COB_Mesh::RayTest(const Vector3& origin, const Vector3& direction, float maxDistance, bool twoSided, bool firstHit,
                       int32_t cachedElement, int32_t cachedTriangle, COB_RayResult& out) const {
    // Shrinks with each accepted hit, so later triangles have to be at least as near.
    float best = maxDistance;
    bool hit = false;
    auto test = [&](uint32_t ei, uint32_t ti) {
        const uint32_t id = COB_PackTriangle(ei, ti);
        Vector3 c[3];
        Corners(id, c);
        const float t = Intersect(origin, direction, c, twoSided);
        // An equal distance is accepted, so among ties the triangle tested last wins. A rejected
        // triangle leaves `out` untouched.
        if (t < 0.0f || t > best) return false;
        best = t;
        out.distance = t;
        out.element = int32_t(ei);
        out.triangle = int32_t(ti);
        // Taken from the corners rather than the stored normals, so ray tests work before
        // ComputeNormals has run.
        Vector3 n = Cross(Sub(c[1], c[0]), Sub(c[2], c[0]));
        const float len = std::sqrt(Dot(n, n));
        out.normal = len > 0 ? Vector3{n.x / len, n.y / len, n.z / len} : Vector3{};
        hit = true;
        return true;
    };
    // Without firstHit, a hit on the cached triangle does not end the search; it shortens `best`,
    // and more boxes can be skipped.
    if (ValidTriangle(cachedElement, cachedTriangle) && test(uint32_t(cachedElement), uint32_t(cachedTriangle)) &&
        firstHit)
        return true;
    if (!firstHit && rayTree && rayTree->vertexCount == vertices.size() && rayTree->triangleCount == TriangleCount() &&
        !rayTree->nodes.empty()) {
        // The nearest hit through the boxes, with the loop's answer: of
        // equal distances the one later in element order, the cached one
        // before every other.
        int64_t bestKey = -1;
        const Vector3 inv{1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z};
        uint32_t stack[128];
        uint32_t depth = 0;
        bool complete = true;
        stack[depth++] = 0;
        while (depth > 0) {
            const RayTree::Node& node = rayTree->nodes[stack[--depth]];
            // Slightly beyond `best`, so that rounding in the box test does not discard a triangle
            // at an equal distance.
            const float limit = best * (1.0f + 1e-5f) + 1e-5f;
            if (!SegmentMeetsBox(origin, inv, node.min, node.max, limit)) continue;
            if (node.count == 0) {
                const auto self = uint32_t(&node - rayTree->nodes.data());
                if (depth + 2 > 128) {  // past any median split's depth: the plain loop answers
                    complete = false;
                    break;
                }
                // The right child is pushed first, so the left one is popped and searched first.
                stack[depth++] = node.right;
                stack[depth++] = self + 1;
                continue;
            }
            for (uint32_t i = node.first; i < node.first + node.count; ++i) {
                const RayTree::Entry& e = rayTree->order[i];
                if (int32_t(e.element) == cachedElement && int32_t(e.triangle) == cachedTriangle) continue;
                Vector3 c[3];
                Corners(COB_PackTriangle(e.element, e.triangle), c);
                const float t = Intersect(origin, direction, c, twoSided);
                // Leaves are not visited in element order, so ties are settled by key: with keys 3
                // and 7 at the same distance, 7 wins whichever comes first. A cached hit leaves
                // bestKey at -1, so any equal hit replaces it.
                if (t < 0.0f || t > best || (t == best && hit && int64_t(e.key) < bestKey)) continue;
                bestKey = e.key;
                test(e.element, e.triangle);
            }
        }
        // If the walk broke off, the loop below starts with the hit and `best` found so far and
        // tests everything again.
        if (complete) return hit;
    }
    for (uint32_t ei = 0; ei < elements.size(); ++ei)
        for (uint32_t ti = 0; ti < elements[ei].triangles.size(); ++ti) {
            if (int32_t(ei) == cachedElement && int32_t(ti) == cachedTriangle) continue;
            // With firstHit this is the first in element order, not the nearest.
            if (test(ei, ti) && firstHit) return true;
        }
    return hit;
}

bool COB_MeshRayTestWorld(const COB_Mesh& mesh, const mth::Transform& transform, const Vector3& origin,
                          const Vector3& direction, float maxDistance, bool twoSided, bool firstHit,
                          int32_t cachedElement, int32_t cachedTriangle, COB_RayResult& out) {
    mth::Transform inverse;
    mth::MTH_TransformInvert(inverse, transform);
    const Vector3 o = mth::MTH_TransformPoint(inverse, origin);
    // The end point is transformed, not the direction alone, so the local length carries the
    // transform's scale.
    const Vector3 end = mth::MTH_TransformPoint(inverse, origin + direction * maxDistance);
    Vector3 d = Sub(end, o);
    const float len = std::sqrt(Dot(d, d));
    // Also reached with a maxDistance of 0, where the two points coincide and no direction can be
    // formed.
    if (len <= 0.0f) return false;
    d = {d.x / len, d.y / len, d.z / len};
    // Distances scale with the transform: measure along the local ray, then
    // give the world distance back.
    const float scale = maxDistance > 0 ? len / maxDistance : 1.0f;
    if (!mesh.RayTest(o, d, len, twoSided, firstHit, cachedElement, cachedTriangle, out)) return false;
    // With an owner scaled by 2 and a unit direction, a maxDistance of 10 becomes a local length
    // of 5 and scale is 0.5; a local hit at 3 is then 6 in the world.
    out.distance /= scale;
    Vector3 n = mth::MTH_TransformVector(transform, out.normal);
    const float nl = std::sqrt(Dot(n, n));
    out.normal = nl > 0 ? Vector3{n.x / nl, n.y / nl, n.z / nl} : Vector3{};
    return true;
}
