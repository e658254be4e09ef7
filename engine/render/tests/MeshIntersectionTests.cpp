// Segment queries against meshes: the record's rules (length, faces, first
// hit, cache), the filters, the search trees against the plain loop, and
// both against a double-precision ray-triangle test in world space.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "core/bv/BoundingVolume.h"
#include "core/math/Matrix4.h"
#include "core/math/Transform.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryTree.h"

namespace {

using mth::Vector3;

struct GeometryDeleter {
    void operator()(Z3D_geometric* g) const { delete g; }
};
using GeometryPtr = std::unique_ptr<Z3D_geometric, GeometryDeleter>;

// The corner order decides the facing: the front looks along (b - a) x (c - a), so corners that
// run counter-clockwise as seen from above face +z.
Z3D_Triangle Tri(uint16_t a, uint16_t b, uint16_t c) {
    Z3D_Triangle t;
    t.points[0] = a;
    t.points[1] = b;
    t.points[2] = c;
    return t;
}

mth::Transform Identity() {
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    return t;
}

// Triangles facing +z, one element each unless told: triangle i at height z[i].
GeometryPtr Layers(const std::vector<float>& heights, bool oneElement = false) {
    // Each triangle gets three points of its own and covers the half of the unit square where x +
    // y <= 1. A vertical ray at (0.2, 0.2) crosses every layer, and one at (0.8, 0.8) none.
    GeometryPtr g(new Z3D_geometric);
    for (size_t i = 0; i < heights.size(); ++i) {
        const float z = heights[i];
        g->points.push_back({0, 0, z});
        g->points.push_back({1, 0, z});
        g->points.push_back({0, 1, z});
        if (!oneElement || i == 0) g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
        const uint16_t b = uint16_t(3 * i);
        // With one element, triangle i is number i of element 0. Otherwise it is number 0 of
        // element i, which is what the expected indices below depend on.
        g->AppendTriangle(oneElement ? 0 : uint32_t(i), Tri(b, uint16_t(b + 1), uint16_t(b + 2)));
    }
    g->FitBoundingVolume();  // as a load finishes
    return g;
}

// Keeps what went in and came out of one query. The hit record, the element and the triangle are
// both input and output: length and cached triangle before the call, distance and triangle hit
// after it.
struct Query {
    uint32_t result;
    Z3D_SegmentHit hit;
    int32_t element, triangle;
};

Query Cast(const Z3D_geometric& g, const Vector3& start, const Vector3& dir, float length, uint32_t flags = 0,
           int32_t element = -1, int32_t triangle = -1, const mth::Transform& t = Identity()) {
    Query q{0, {}, element, triangle};
    // The record's distance is the length of the segment when the call starts, and only a hit
    // replaces it.
    q.hit.distance = length;
    q.hit.flags = flags;
    q.result = g.IntersectSegment(t, start, dir, q.hit, nullptr, nullptr, q.element, q.triangle, nullptr, nullptr);
    return q;
}

TEST(MeshIntersection, TheRecordDecidesLengthAndFaces) {
    GeometryPtr g = Layers({0});
    struct Case {
        const char* name;
        Vector3 start, dir;
        float length;
        uint32_t flags;
        bool hit;
        float distance;
    };
    // For the slanted case, 5 times (0, 0.6, -0.8) is (0, 3, -4), which leads from (0.2, -2.8, 4)
    // to (0.2, 0.2, 0) inside the triangle. The point beside it has x + y = 1.6, and 4.9 falls
    // just short of the height 5.
    const Case cases[] = {
        {"front face from above", {0.2f, 0.2f, 5}, {0, 0, -1}, 10, 0, true, 5},
        {"the direction's length does not count", {0.2f, 0.2f, 5}, {0, 0, -7}, 10, 0, true, 5},
        {"segment too short", {0.2f, 0.2f, 5}, {0, 0, -1}, 4.9f, 0, false, 0},
        {"back face refused", {0.2f, 0.2f, -5}, {0, 0, 1}, 10, 0, false, 0},
        {"back face asked for", {0.2f, 0.2f, -5}, {0, 0, 1}, 10, Z3D_SegmentHit::BackFaces, true, 5},
        {"behind the start", {0.2f, 0.2f, 5}, {0, 0, 1}, 10, Z3D_SegmentHit::BackFaces, false, 0},
        {"beside the triangle", {0.8f, 0.8f, 5}, {0, 0, -1}, 10, 0, false, 0},
        {"slanted", {0.2f, -2.8f, 4}, {0, 0.6f, -0.8f}, 10, 0, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Query q = Cast(*g, c.start, c.dir, c.length, c.flags);
        EXPECT_EQ(q.result, c.hit ? 1u : 0u);
        if (!c.hit) {
            EXPECT_FLOAT_EQ(q.hit.distance, c.length) << "a miss leaves the record";
            // The word serves as a mark: a hit writes -1 and a miss leaves the 0 it started with.
            EXPECT_EQ(q.hit.word, 0);
            EXPECT_EQ(q.element, -1);
            continue;
        }
        EXPECT_NEAR(q.hit.distance, c.distance, 1e-5f);
        EXPECT_EQ(q.hit.word, -1);
        // The distance counts along the normalised direction, so a direction of length 7 gives the
        // same point as one of length 1.
        const Vector3 expected = c.start + mth::MTH_Normalized(c.dir) * c.distance;
        EXPECT_NEAR(q.hit.point.x, expected.x, 1e-5f);
        EXPECT_NEAR(q.hit.point.y, expected.y, 1e-5f);
        EXPECT_NEAR(q.hit.point.z, expected.z, 1e-5f);
        // The normal is the triangle's own and is not turned towards the start. The back-face case
        // comes from below and still gets +z.
        EXPECT_NEAR(q.hit.normal.z, 1.0f, 1e-6f);
        EXPECT_EQ(q.element, 0);
        EXPECT_EQ(q.triangle, 0);
    }
}

// From height 5, triangle 0 is at distance 5 and triangle 1 at distance 3, so the distance alone
// tells which one was found and whether the search went on.
TEST(MeshIntersection, FirstHitStopsAndTheCachedTriangleGoesFirst) {
    // Triangle 0 at z 0, triangle 1 nearer at z 2, in one element.
    GeometryPtr g = Layers({0, 2}, true);
    const Vector3 s{0.2f, 0.2f, 5}, d{0, 0, -1};
    struct Case {
        uint32_t flags;
        int32_t element, triangle;
        float distance;
        int32_t hitTriangle;
    };
    // Without StopAtFirst a cached hit at 5 only shortens the segment, and the nearer one at 3
    // still wins. With it, the cached triangle 1 ends the search at once. Both cache numbers are
    // checked against the mesh: element 4 does not exist, and element 0 has no triangle 70.
    const Case cases[] = {
        {0, -1, -1, 3, 1},                            // the nearest
        {Z3D_SegmentHit::StopAtFirst, -1, -1, 5, 0},  // the first in order
        {Z3D_SegmentHit::StopAtFirst, 0, 1, 3, 1},    // the cached one first
        {0, 0, 0, 3, 1},                              // a cached far hit does not end the search
        {Z3D_SegmentHit::StopAtFirst, 4, 9, 5, 0},    // a cache past the mesh is ignored
        {Z3D_SegmentHit::StopAtFirst, 0, 70, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.element << " " << c.triangle);
        const Query q = Cast(*g, s, d, 10, c.flags, c.element, c.triangle);
        ASSERT_EQ(q.result, 1u);
        EXPECT_NEAR(q.hit.distance, c.distance, 1e-5f);
        EXPECT_EQ(q.element, 0);
        EXPECT_EQ(q.triangle, c.hitTriangle);
    }
}

// A segment that misses the volume ends the query before the cache is looked at, so 3 and 4 come
// back unchanged. Past that check the cache is always rewritten, with -1 for both when no triangle
// is hit. The point (0.9, 0.9) lies outside the triangle as 1.8 > 1.
TEST(MeshIntersection, TheVolumeBoxGuardsTheCache) {
    GeometryPtr g = Layers({0});
    BoundingVolume* box = BV_NewOOBox({0, 0, -0.1f}, {1, 1, 0.1f});
    g->SetBoundingVolume(box);
    // The test gives up its own reference only after the geometry has been handed the box. The
    // geometry has to hold one itself, as the queries below still use the box.
    BV_Release(box);
    // Missing the box: nothing changes, the cache neither.
    Query q = Cast(*g, {5, 5, 5}, {0, 0, -1}, 10, 0, 3, 4);
    EXPECT_EQ(q.result, 0u);
    EXPECT_EQ(q.element, 3);
    EXPECT_EQ(q.triangle, 4);
    // Through the box beside the triangle: the cache is cleared.
    q = Cast(*g, {0.9f, 0.9f, 5}, {0, 0, -1}, 10, 0, 3, 4);
    EXPECT_EQ(q.result, 0u);
    EXPECT_EQ(q.element, -1);
    EXPECT_EQ(q.triangle, -1);
}

// Notes each tag the query asks about. KeepOdd is static so that it can be passed as a plain
// function; the object comes back through the untyped data pointer.
struct TagCounter {
    std::vector<uint32_t> asked;
    static bool KeepOdd(void* data, uint32_t tag) {
        static_cast<TagCounter*>(data)->asked.push_back(tag);
        return tag % 2 == 1;
    }
};

// A filter answers true to keep an element and false to leave out all its triangles.
bool SkipElementOne(void*, uint32_t element) { return element != 1; }

// Tag 3 belongs to triangles 1 and 3, and of these triangle 3 at height 3 is nearer to the start
// at height 5, so the distance is 2. Triangles 4 and 5 are nearer still but have the even tag 4
// and must not hide it.
TEST(MeshIntersection, FiltersSkipElementsAndTagsAskingOncePerTag) {
    // Six stacked triangles in one element, nearest last; tags 2, 3, 2, 3, 4, 4.
    for (bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "tree" : "plain");
        GeometryPtr g = Layers({0, 1, 2, 3, 4, 4.5f}, true);
        g->pointMaps.resize(1);
        g->pointMaps[0].points = {2, 3, 2, 3, 4, 4};
        // One entry per triangle, like the list of tags above it: the filter is asked about
        // points[i] for triangle i.
        g->pointMaps[0].vertices.resize(6);
        if (tree) {
            // Spread the points so that a tree is built; the six triangles stay put.
            for (int i = 0; i < 30; ++i) g->points.push_back({float(i), float(i % 5), float(i % 3)});
            // The volume is fitted again after the tree is built, because the added points reach
            // beyond the old one.
            g->BuildSearchTree();
            g->FitBoundingVolume();
            ASSERT_NE(g->searchTree, nullptr);
        }
        TagCounter tags;
        Z3D_SegmentHit hit;
        hit.distance = 10;
        int32_t e = -1, t = -1;
        // The tags object stands in the data argument that belongs to the tag filter; the element
        // filter and its data are null here.
        const uint32_t r = g->IntersectSegment(Identity(), {0.2f, 0.2f, 5}, {0, 0, -1}, hit, nullptr, &tags, e, t,
                                               nullptr, &TagCounter::KeepOdd);
        ASSERT_EQ(r, 1u);
        EXPECT_EQ(t, 3) << "the nearest triangle of an odd tag";
        EXPECT_NEAR(hit.distance, 2, 1e-5f);
        // The tree may visit the triangles in another order than the plain loop, so the tags are
        // sorted before comparing. Three questions for six triangles mean that the answer for a
        // tag is remembered.
        std::vector<uint32_t> sorted = tags.asked;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<uint32_t>{2, 3, 4})) << "each tag asked once";
    }
    // The second triangle is at distance 3 and would win. With its element refused, the hit is
    // element 0 at distance 5.
    GeometryPtr two = Layers({0, 2});  // element 1 is the nearer
    Z3D_SegmentHit hit;
    hit.distance = 10;
    int32_t e = -1, t = -1;
    ASSERT_EQ(two->IntersectSegment(Identity(), {0.2f, 0.2f, 5}, {0, 0, -1}, hit, nullptr, nullptr, e, t,
                                    &SkipElementOne, nullptr),
              1u);
    EXPECT_EQ(e, 0);
    EXPECT_NEAR(hit.distance, 5, 1e-5f);
    // The record and the cache still hold the last result. Without this reset the segment would be
    // only 5 long and the search would start from a cached triangle.
    hit.distance = 10;
    e = t = -1;
    EXPECT_EQ(two->IntersectSegment(Identity(), {0.2f, 0.2f, 5}, {0, 0, -1}, hit, nullptr, nullptr, e, t,
                                    [](void*, uint32_t) { return false; }, nullptr),
              0u);
}

TEST(MeshIntersection, PointBounds) {
    GeometryPtr cube(new Z3D_geometric);
    // The three low bits of i choose the sign of x, y and z, which gives the eight corners of a
    // unit cube around the origin.
    for (int i = 0; i < 8; ++i) cube->points.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    Vector3 lmin, lmax, wmin, wmax;
    ASSERT_EQ(cube->GetPointBounds(Identity(), lmin, lmax, wmin, wmax), 1u);
    for (int a = 0; a < 3; ++a) {
        // The bounds are a little wider than the points, by 0.001 on each side: 0.5 becomes 0.501.
        EXPECT_FLOAT_EQ(lmin[a], -0.501f);
        EXPECT_FLOAT_EQ(lmax[a], 0.501f);
        EXPECT_FLOAT_EQ(wmin[a], -0.501f);
        EXPECT_FLOAT_EQ(wmax[a], 0.501f);
    }
    // Scaled by 2 along x, turned a quarter about z, moved by (10, 0, 0).
    mth::Transform t = Identity();
    // Points are row vectors here, so row 0 says where the x axis goes: to +y, while y goes to -x.
    // The second matrix is the same turn with row 0 doubled for the scale.
    t.rotation = mth::Matrix4{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    t.scaled = mth::Matrix4{{{0, 2, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    t.position = {10, 0, 0};
    t.flags = mth::Transform::SCALED;
    ASSERT_EQ(cube->GetPointBounds(t, lmin, lmax, wmin, wmax), 1u);
    EXPECT_FLOAT_EQ(wmin.x, 9.499f);
    EXPECT_FLOAT_EQ(wmax.x, 10.501f);
    // The margin is added after the transform and is not scaled with it: 2 * 0.5 + 0.001 = 1.001,
    // where a scaled margin would give 1.002. Along x the result is 10 - 0.5 - 0.001 = 9.499.
    EXPECT_FLOAT_EQ(wmin.y, -1.001f);
    EXPECT_FLOAT_EQ(wmax.y, 1.001f);
    // A mesh without points has no bounds and answers 0.
    GeometryPtr empty(new Z3D_geometric);
    EXPECT_EQ(empty->GetPointBounds(Identity(), lmin, lmax, wmin, wmax), 0u);
}

// ---- against brute force

// A bumpy 24 x 24 grid, big enough for a search tree.
GeometryPtr Terrain(uint32_t seed) {
    // A fixed seed gives the same bumps in each run, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> bump(-1.5f, 1.5f);
    GeometryPtr g(new Z3D_geometric);
    constexpr int N = 24;
    // The point at column x and row y gets the number y * 24 + x, which the triangles below rely
    // on. There are 576 points in all.
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) g->points.push_back({float(x), float(y), bump(rng)});
    g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
    g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
    for (uint16_t y = 0; y + 1 < N; ++y)
        for (uint16_t x = 0; x + 1 < N; ++x) {
            const uint16_t a = uint16_t(y * N + x);
            // Columns 0 to 11 go to the first element and 12 to 22 to the second, so a query must
            // also report the right element.
            const uint32_t element = x < N / 2 ? 0 : 1;
            // Each cell is cut into two triangles that run counter-clockwise as seen from above. A
            // bump moves points only in height, so every triangle still faces upwards and a ray
            // from above meets front faces.
            g->AppendTriangle(element, Tri(a, uint16_t(a + 1), uint16_t(a + N)));
            g->AppendTriangle(element, Tri(uint16_t(a + 1), uint16_t(a + N + 1), uint16_t(a + N)));
        }
    g->FitBoundingVolume();
    return g;
}

// The reference computes in doubles with its own small functions, so that it does not share the
// rounding or a mistake of the code it checks.
struct DVec {
    double x, y, z;
};
DVec Sub(DVec a, DVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
DVec Cross(DVec a, DVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(DVec a, DVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The nearest front face along the unit ray within length, in world space;
// none, or a hit too close to an edge or the end to call, is std::nullopt
// with ambiguous set.
std::optional<double> Reference(const Z3D_geometric& g, const mth::Matrix4& m, DVec o, DVec d, double length,
                                bool& ambiguous, DVec& normal) {
    // Runs the Moeller-Trumbore test over every triangle with no volume, tree or cache, and keeps
    // the nearest.
    std::optional<double> best;
    ambiguous = false;
    for (const Z3D_GeometryElement& e : g.elements)
        for (const Z3D_Triangle& t : e.triangles) {
            DVec p[3];
            for (int k = 0; k < 3; ++k) {
                // The corners are carried to world space first. The query under test is given the
                // same world-space segment, so the two results compare directly even under a
                // scale.
                const Vector3 w = mth::MTH_MulPoint({g.points[t.points[k]].x, g.points[t.points[k]].y, g.points[t.points[k]].z}, m);
                p[k] = {w.x, w.y, w.z};
            }
            const DVec e1 = Sub(p[1], p[0]), e2 = Sub(p[2], p[0]);
            // Back faces are passed over, as in a query without the BackFaces flag.
            if (Dot(d, Cross(e1, e2)) > 0) continue;
            const DVec pv = Cross(d, e2);
            const double det = Dot(e1, pv);
            // A determinant near zero means that the ray runs along the triangle's plane, and the
            // divisions below would blow up.
            if (std::fabs(det) < 1e-9) continue;
            const DVec s = Sub(o, p[0]);
            const double u = Dot(s, pv) / det;
            const DVec qv = Cross(s, e1);
            const double v = Dot(d, qv) / det;
            const double tt = Dot(e2, qv) / det;
            // The smallest barycentric coordinate: negative outside the triangle and near zero at
            // an edge.
            const double margin = std::min({u, v, 1 - u - v});
            // This comes before the rejection below, so that near misses count as well as near
            // hits. Within 1e-3 of an edge, single precision may decide the other way.
            if (std::fabs(margin) < 1e-3 && tt > 0 && tt < length) ambiguous = true;
            if (margin < 0 || tt < 0 || tt >= length) continue;
            if (std::fabs(tt - length) < 1e-3) ambiguous = true;
            if (!best || tt < *best) {
                best = tt;
                // The normal is not of unit length; the caller divides by its norm. It is written
                // only together with a hit.
                normal = Cross(e1, e2);
            }
        }
    return best;
}

// Casts 400 random segments in three ways: through the tree, through the plain loop, and through
// the double-precision reference. The mesh must come with a search tree, which is taken off and
// put back for each segment.
void CompareWithBruteForce(Z3D_geometric& g, const mth::Transform& t, uint32_t seed) {
    mth::Matrix4 m;
    mth::MTH_TransformGetMatrix(m, t);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0, 1);
    Z3D_TriangleTree* tree = g.searchTree;
    int hits = 0, compared = 0;
    for (int i = 0; i < 400; ++i) {
        // From above the mesh's box towards a random point of it, in local
        // space, then carried to world space.
        const Vector3 from{u(rng) * 30 - 3, u(rng) * 30 - 3, 4 + u(rng) * 3};
        // The target lies within the height range of the bumps, -1.5 to 1.5, and the start between
        // 4 and 7, so each full segment begins above the surface.
        const Vector3 to{u(rng) * 23, u(rng) * 23, u(rng) * 3 - 1.5f};
        const Vector3 ws = mth::MTH_MulPoint(from, m), we = mth::MTH_MulPoint(to, m);
        const Vector3 wd = mth::MTH_Normalized(we - ws);
        // The length is 0.6 to 1.6 times the way to the target, so some segments end before the
        // surface and misses are tested too.
        const float length = mth::MTH_Norm(we - ws) * (0.6f + u(rng));
        bool ambiguous = false;
        DVec normal{};
        const std::optional<double> want =
            Reference(g, m, {ws.x, ws.y, ws.z}, {wd.x, wd.y, wd.z}, length, ambiguous, normal);
        Query byTree = Cast(g, ws, wd, length, 0, -1, -1, t);
        // With no tree in place the query falls back to the plain loop. The pointer goes back
        // before the first check, as an ASSERT leaves this function at once.
        g.searchTree = nullptr;
        Query plain = Cast(g, ws, wd, length, 0, -1, -1, t);
        g.searchTree = tree;
        SCOPED_TRACE(i);
        // Tree and loop are compared even where the reference cannot decide, since both apply the
        // same triangle test and have to agree at the edges too.
        EXPECT_EQ(byTree.result, plain.result);
        if (byTree.result && plain.result) {
            EXPECT_FLOAT_EQ(byTree.hit.distance, plain.hit.distance);
            EXPECT_EQ(byTree.element, plain.element);
            EXPECT_EQ(byTree.triangle, plain.triangle);
        }
        if (ambiguous) continue;
        ++compared;
        ASSERT_EQ(plain.result, want ? 1u : 0u);
        if (!want) continue;
        ++hits;
        // The tolerance grows with the distance, as rounding does: at 10 it is 0.022.
        EXPECT_NEAR(plain.hit.distance, *want, 2e-3 * (1 + *want));
        const Vector3 at = ws + wd * float(*want);
        EXPECT_NEAR(plain.hit.point.x, at.x, 5e-3f);
        EXPECT_NEAR(plain.hit.point.y, at.y, 5e-3f);
        EXPECT_NEAR(plain.hit.point.z, at.z, 5e-3f);
        EXPECT_NEAR(mth::MTH_Norm(plain.hit.normal), 1.0f, 1e-5f);
        const double n = std::sqrt(Dot(normal, normal));
        EXPECT_NEAR(plain.hit.normal.x, normal.x / n, 1e-3);
        EXPECT_NEAR(plain.hit.normal.y, normal.y / n, 1e-3);
        EXPECT_NEAR(plain.hit.normal.z, normal.z / n, 1e-3);
    }
    // Guards against a test that passes because it compared nothing: more than 100 real hits are
    // needed, and fewer than 50 of the 400 segments may be left out as ambiguous.
    EXPECT_GT(hits, 100);
    EXPECT_GT(compared, 350);
}

TEST(MeshIntersection, TreeAndPlainLoopMatchBruteForceInWorldSpace) {
    GeometryPtr g = Terrain(7);
    g->BuildSearchTree();
    ASSERT_NE(g->searchTree, nullptr);
    // With only a few nodes the walk would hardly descend, and the comparison would prove little
    // about the tree.
    ASSERT_GT(g->searchTree->NodeCount(), 8u);
    mth::Transform scaled = Identity();
    // Stretched 3 along x and 0.5 along z, turned about z, moved.
    const float c = std::cos(0.7f), s = std::sin(0.7f);
    scaled.rotation = mth::Matrix4{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // Each row of the rotation is multiplied by the stretch of its axis: 3, 1 and 0.5. The SCALED
    // flag below goes with a scaled matrix that differs from the rotation.
    scaled.scaled = mth::Matrix4{{{3 * c, 3 * s, 0, 0}, {-s, c, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 1}}};
    scaled.position = {100, -40, 7};
    scaled.flags = mth::Transform::SCALED;
    mth::Transform moved = Identity();
    // Without a stretch both matrices are equal and the flag stays unset.
    moved.rotation = moved.scaled = scaled.rotation;
    moved.position = {-5, 3, 1};
    struct Case {
        const char* name;
        mth::Transform t;
    } cases[] = {{"identity", Identity()}, {"turned and moved", moved}, {"scaled", scaled}};
    uint32_t seed = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each transform gets its own seed, 1 to 3, and so its own set of segments.
        CompareWithBruteForce(*g, k.t, seed++);
    }
}

// The stored tree as a file gives it: the run-time tree's nodes in the
// stored layout.
Z3D_StoredSearchTree Stored(const Z3D_TriangleTree& t) {
    Z3D_StoredSearchTree s;
    for (int a = 0; a < 3; ++a) s.min[a] = t.min[a], s.max[a] = t.max[a];
    for (const Z3D_TriangleTree::Node& n : t.nodes) {
        Z3D_StoredSearchTree::Node& o = s.nodes.emplace_back();
        for (int a = 0; a < 3; ++a) o.quantMin[a] = n.quantMin[a], o.quantMax[a] = n.quantMax[a];
        o.word = n.word;
        // Marks where this node's data begins in the one flat array that replaces the lists inside
        // the nodes. It has to be read before the entries are appended.
        o.firstEntry = uint32_t(s.entries.size());
        // A kind other than 0 is an inner node. It has children and no entries.
        if (n.Kind()) continue;
        for (const Z3D_TriangleTree::Entry& e : n.entries) {
            // Each entry is written as element, count and then the triangle numbers: triangles 4
            // and 9 of element 1 become 1, 2, 4, 9.
            s.entries.push_back(e.element);
            s.entries.push_back(uint16_t(e.triangles.size()));
            s.entries.insert(s.entries.end(), e.triangles.begin(), e.triangles.end());
        }
    }
    return s;
}

// The run-time tree gives the expected results first. It is then taken off so that the same
// segments go through the stored tree, whole at first and then damaged in four ways.
TEST(MeshIntersection, StoredTreeWalksAsTheRuntimeOneAndSurvivesBadNodes) {
    GeometryPtr g = Terrain(11);
    g->BuildSearchTree();
    ASSERT_NE(g->searchTree, nullptr);
    const Z3D_StoredSearchTree stored = Stored(*g->searchTree);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<Vector3> starts, ends;
    for (int i = 0; i < 200; ++i) {
        starts.push_back({u(rng) * 23, u(rng) * 23, 5});
        ends.push_back({u(rng) * 23, u(rng) * 23, -2});
    }
    std::vector<Query> runtime;
    for (size_t i = 0; i < starts.size(); ++i)
        runtime.push_back(Cast(*g, starts[i], ends[i] - starts[i], 20));
    // The pointer is kept aside and given back at the end; while it is null, the query uses the
    // stored tree.
    Z3D_TriangleTree* tree = g->searchTree;
    g->searchTree = nullptr;
    g->storedTree = stored;
    for (size_t i = 0; i < starts.size(); ++i) {
        const Query q = Cast(*g, starts[i], ends[i] - starts[i], 20);
        ASSERT_EQ(q.result, runtime[i].result) << i;
        if (q.result) {
            // Exact equality is right here: both walks reach the same triangle test with the same
            // numbers, so no rounding can differ.
            EXPECT_EQ(q.hit.distance, runtime[i].hit.distance) << i;
        }
    }
    // Damaged copies: a child naming its parent, children past the end, an
    // entry count past the entries, elements and triangles past the mesh.
    struct Damage {
        const char* name;
        void (*apply)(Z3D_StoredSearchTree&, const Z3D_geometric&);
    } damages[] = {
        {"child loop", [](Z3D_StoredSearchTree& s, const Z3D_geometric&) {
             // The low two bits of the word are the kind and the rest is the first child. Setting
             // it to 0 sends every inner node back to the root, so the walk has to end by a limit
             // of its own.
             for (auto& n : s.nodes)
                 if (n.word & 3) n.word = uint16_t((n.word & 3) | (0 << 2));
         }},
        {"children past the end", [](Z3D_StoredSearchTree& s, const Z3D_geometric&) { s.nodes[0].word = uint16_t(3 | (0x3FFF << 2)); }},
        {"entries past the end", [](Z3D_StoredSearchTree& s, const Z3D_geometric&) {
             // Every leaf now claims 0x3FFF entries, far more than the array holds behind it.
             for (auto& n : s.nodes)
                 if (!(n.word & 3)) n.word = uint16_t(0x3FFF << 2);
         }},
        {"element and triangle past the mesh", [](Z3D_StoredSearchTree& s, const Z3D_geometric&) {
             // The smallest possible result is 1000, past both the 2 elements and the 552
             // triangles of the larger one. The counts change as well, so the lists are also read
             // with the wrong lengths.
             for (size_t i = 0; i < s.entries.size(); ++i) s.entries[i] = uint16_t(s.entries[i] * 37 + 1000);
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Each kind of damage starts from an intact copy, so the kinds do not add up.
        g->storedTree = stored;
        d.apply(g->storedTree, *g);
        for (size_t i = 0; i < starts.size(); ++i) {
            const Query q = Cast(*g, starts[i], ends[i] - starts[i], 20);
            // A hit found through a damaged tree is still a true hit.
            if (q.result && runtime[i].result) {
                // Damage may hide triangles but must not invent them, so a hit can be farther than
                // the true nearest one and never nearer.
                EXPECT_GE(q.hit.distance, runtime[i].hit.distance - 1e-5f);
            }
        }
    }
    // The stored copy is emptied and the built tree put back, so the geometry is destroyed in the
    // state in which BuildSearchTree left it.
    g->storedTree = {};
    g->searchTree = tree;
}

}  // namespace
