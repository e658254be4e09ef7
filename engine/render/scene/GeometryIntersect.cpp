// Where a segment first meets a mesh: in the mesh's space, through its
// search tree when it has one, else triangle by triangle.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/bv/BoundingVolume.h"
#include "core/math/Transform.h"
#include "core/math/VectorOps.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryTree.h"
#include "render/visuals/GeometryTreeWalk.h"

using mth::Vector3;

// One segment query's state, set up by IntersectSegment. length is the local distance still worth
// searching: it starts as the whole segment and shrinks to the nearest hit so far, so a later
// triangle counts only when it is nearer. hit and the two cached indices point at the caller's
// variables, which must outlive the query.
struct Z3D_SegmentQuery {
    static constexpr uint32_t TagCache = 64;
    mth::Transform transform, inverse;
    Vector3 start, direction;  // local; the direction of unit length
    Vector3 worldDirection;    // of unit length
    float length = 0.0f;       // local
    Z3D_SegmentHit* hit = nullptr;
    int32_t* cachedElement = nullptr;
    int32_t* cachedTriangle = nullptr;
    uint32_t result = 0;
    void* elementData = nullptr;
    Z3D_ElementFilter elementFilter = nullptr;
    void* tagData = nullptr;
    Z3D_TagFilter tagFilter = nullptr;
    uint32_t accepted[TagCache] = {}, rejected[TagCache] = {};
    uint32_t acceptedCount = 0, rejectedCount = 0;
    uint32_t lastTag = 0;
    int lastVerdict = -1;  // none yet

    bool Done() const { return result && (hit->flags & Z3D_SegmentHit::StopAtFirst); }
    bool ElementPasses(uint32_t element) const { return !elementFilter || elementFilter(elementData, element); }
    // Asks tagFilter as rarely as it can: the last tag's verdict answers first, then the two
    // verdict lists, and only then the callback. This needs a filter that gives one answer per tag
    // for the length of a query.
    bool TagPasses(uint32_t tag) {
        if (!tagFilter) return true;
        if (lastVerdict >= 0 && tag == lastTag) return lastVerdict != 0;
        bool verdict;
        if (acceptedCount < TagCache && std::find(accepted, accepted + acceptedCount, tag) != accepted + acceptedCount)
            verdict = true;
        else if (rejectedCount < TagCache &&
                 std::find(rejected, rejected + rejectedCount, tag) != rejected + rejectedCount)
            verdict = false;
        else {
            verdict = tagFilter(tagData, tag);
            if (verdict && acceptedCount < TagCache) accepted[acceptedCount++] = tag;
            if (!verdict && rejectedCount < TagCache) rejected[rejectedCount++] = tag;
        }
        lastTag = tag;
        lastVerdict = verdict ? 1 : 0;
        return verdict;
    }
};

namespace {

Vector3 V(const Z3D_Vec3f& p) { return {p.x, p.y, p.z}; }

// Per thread: queries of several threads do not share their marks.
struct WalkScratch {
    std::vector<uint32_t> visited;        // a bit per triangle
    std::vector<uint32_t> firstTriangle;  // each element's first global number
    std::vector<uint32_t> stack;
};
// The vectors keep their capacity from query to query, so few walks allocate. A filter callback
// must not start another tree query on the same thread, as both would use these vectors.
WalkScratch& Scratch() {
    thread_local WalkScratch scratch;
    return scratch;
}

}  // namespace

// Tests one triangle against what is left of the segment and, on a hit, writes the caller's record
// and shortens the segment. True means nearer than the hit before, not merely crossed. An element,
// triangle or point index out of range counts as a miss.
bool Z3D_geometric::IntersectTriangle(Z3D_SegmentQuery& q, uint32_t element, uint32_t triangle) const {
    if (element >= elements.size() || triangle >= elements[element].triangles.size()) return false;
    const Z3D_Triangle& tri = elements[element].triangles[triangle];
    Vector3 p[3];
    for (int k = 0; k < 3; ++k) {
        if (tri.points[k] >= points.size()) return false;
        p[k] = V(points[tri.points[k]]);
    }
    const Vector3 n = mth::MTH_Cross(p[1] - p[0], p[2] - p[0]);
    if (!(q.hit->flags & Z3D_SegmentHit::BackFaces) && mth::MTH_Dot(q.direction, n) > 0.0f) return false;
    const Vector3 end = q.start + q.direction * q.length;
    for (int a = 0; a < 3; ++a) {
        // A cheap reject before the exact test: on each axis the span of the remaining segment
        // must touch the triangle's. end uses the current length, so the spans tighten with each
        // hit.
        const float lo = std::min(q.start[a], end[a]), hi = std::max(q.start[a], end[a]);
        if (hi < std::min({p[0][a], p[1][a], p[2][a]}) || lo > std::max({p[0][a], p[1][a], p[2][a]})) return false;
    }
    float t = 0.0f;
    Vector3 local;
    // Strictly less: a second triangle at the same distance, such as one sharing the struck edge,
    // does not replace the first. The negated form also rejects a t that is not a number.
    if (!mth::MTH_RayTriangleIntersect(q.start, q.direction, p[0], p[1], p[2], t, local) || !(t < q.length))
        return false;
    Z3D_SegmentHit& h = *q.hit;
    h.distance = t;
    h.word = -1;
    h.point = mth::MTH_TransformPoint(q.transform, local);
    // Normals go through the inverse transpose, so that a stretched mesh
    // keeps them upright on its faces.
    h.normal = mth::MTH_Normalized(mth::MTH_MulVector3x3(n, mth::MTH_Matrix4Transpose3x3(q.inverse.scaled)));
    *q.cachedElement = int32_t(element);
    *q.cachedTriangle = int32_t(triangle);
    // The caller's distance is in world units, the length in local ones. With a uniform scale of 2
    // and t = 3, distance becomes 6, and taking it back through the inverse gives a length of 3
    // for the next tests.
    if (q.transform.HasScale()) {
        h.distance = mth::MTH_Norm(mth::MTH_MulVector3x3(q.direction * t, q.transform.scaled));
        q.length = mth::MTH_Norm(mth::MTH_MulVector3x3(q.worldDirection * h.distance, q.inverse.scaled));
    } else {
        q.length = t;
    }
    q.result = 1;
    return true;
}

namespace {

void WalkTree(const Z3D_geometric& g, Z3D_SegmentQuery& q, WalkScratch& s) {
    Z3D_WalkGeometryTree(
        g, s.stack,
        [&](const Vector3& lo, const Vector3& hi) {
            // Reads the length as it stands now, so after a hit the boxes lying wholly beyond it
            // fail.
            return mth::MTH_SegmentIntersectsBox(q.start, q.direction, lo, hi, q.length);
        },
        [&](uint32_t element, const uint16_t* tris, uint32_t k) {
            if (element >= g.elements.size() || !q.ElementPasses(element)) return false;
            const uint32_t base = s.firstTriangle[element];
            for (uint32_t i = 0; i < k; ++i) {
                if (tris[i] >= g.elements[element].triangles.size()) continue;
                if (q.tagFilter && !q.TagPasses(g.GetElementIndex(0, element, tris[i]))) continue;
                // A triangle may turn up in several leaves; its bit keeps it from being tested
                // again. With a base of 40, triangle 5 has number 45: word 1, bit 13.
                const uint32_t bit = base + tris[i];
                uint32_t& word = s.visited[bit >> 5];
                if (word & (1u << (bit & 31))) continue;
                word |= 1u << (bit & 31);
                if (g.IntersectTriangle(q, element, tris[i]) && q.Done()) return true;
            }
            return false;
        });
}

}  // namespace

// hit.distance is input and output: the segment's world length on entry, the hit's distance after
// a hit. direction need not be of unit length, as it is normalized here. Returns 1 for a hit, else
// 0 with the record left as passed.
uint32_t Z3D_geometric::IntersectSegment(const mth::Transform& transform, const Vector3& start,
                                         const Vector3& direction, Z3D_SegmentHit& hit, void* elementData,
                                         void* tagData, int32_t& cachedElement, int32_t& cachedTriangle,
                                         Z3D_ElementFilter elementFilter, Z3D_TagFilter tagFilter) const {
    Z3D_SegmentQuery q;
    q.transform = transform;
    mth::MTH_TransformInvert(q.inverse, transform);
    q.worldDirection = mth::MTH_Normalized(direction);
    q.start = mth::MTH_TransformPoint(q.inverse, start);
    q.direction = mth::MTH_Normalized(mth::MTH_MulVector3x3(q.worldDirection, q.inverse.scaled));
    q.length = transform.HasScale()
                   ? mth::MTH_Norm(mth::MTH_MulVector3x3(q.worldDirection * hit.distance, q.inverse.scaled))
                   : hit.distance;
    q.hit = &hit;
    q.cachedElement = &cachedElement;
    q.cachedTriangle = &cachedTriangle;
    q.elementData = elementData;
    q.elementFilter = elementFilter;
    q.tagData = tagData;
    q.tagFilter = tagFilter;
    if (boundingVolume) {
        mth::Box box;
        boundingVolume->GetBox(box);
        if (!mth::MTH_SegmentIntersectsBox(q.start, q.direction, box.minimum, box.maximum, q.length)) return 0;
    }
    // The triangle the caller remembers is tried first. A hit there answers a StopAtFirst query at
    // once, and otherwise shortens the segment before the search begins.
    if (cachedElement >= 0 && cachedTriangle >= 0 && IntersectTriangle(q, uint32_t(cachedElement), uint32_t(cachedTriangle)) &&
        q.Done())
        return 1;
    cachedElement = -1;
    cachedTriangle = -1;
    const bool runtime = searchTree && searchTree->NodeCount() > 0;
    if (runtime || !storedTree.nodes.empty()) {
        WalkScratch& s = Scratch();
        s.firstTriangle.resize(elements.size());
        uint32_t total = 0;
        // Running sums give each triangle a number of its own across elements: counts of 10, 4 and
        // 6 give first numbers 0, 10 and 14.
        for (size_t e = 0; e < elements.size(); ++e) {
            s.firstTriangle[e] = total;
            total += elements[e].TriangleCount();
        }
        // Clears the marks of the query before. The extra word covers the remainder of the
        // division: 40 triangles get 40 / 32 + 1 = 2 words.
        s.visited.assign(total / 32 + 1, 0u);
        WalkTree(*this, q, s);
        return q.result;
    }
    for (uint32_t e = 0; e < elements.size(); ++e) {
        if (!q.ElementPasses(e)) continue;
        for (uint32_t t = 0, n = elements[e].TriangleCount(); t < n; ++t) {
            if (q.tagFilter && !q.TagPasses(GetElementIndex(0, e, t))) continue;
            if (IntersectTriangle(q, e, t) && q.Done()) return 1;
        }
    }
    return q.result;
}

// The world box is taken over the transformed points, not over the corners of the local box, so a
// rotated mesh gets a tight one. With no points it returns 0 and the four vectors keep their
// values.
uint32_t Z3D_geometric::GetPointBounds(const mth::Transform& transform, Vector3& localMin, Vector3& localMax,
                                       Vector3& worldMin, Vector3& worldMax) const {
    if (points.empty()) return 0;
    localMin = localMax = V(points[0]);
    worldMin = worldMax = mth::MTH_TransformPoint(transform, localMin);
    for (const Z3D_Vec3f& p : points) {
        const Vector3 v = V(p), w = mth::MTH_TransformPoint(transform, v);
        localMin = mth::MTH_Min(localMin, v);
        localMax = mth::MTH_Max(localMax, v);
        worldMin = mth::MTH_Min(worldMin, w);
        worldMax = mth::MTH_Max(worldMax, w);
    }
    // Gives flat meshes some thickness: points all at z = 5 yield 4.999 to 5.001.
    const Vector3 widen{0.001f, 0.001f, 0.001f};
    localMin -= widen;
    localMax += widen;
    worldMin -= widen;
    worldMax += widen;
    return 1;
}
