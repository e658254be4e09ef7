// Sector shapes against brute force over their corners and points, the
// shape tree's point query against a linear scan with the same priority
// rule, and portals stored with their front on the positive side.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>
#include <vector>

#include "core/bv/BoundingVolume.h"
#include "render/visibility/VisibilityLayer.h"

namespace {

using mth::Vector3;

// Bit 0 of i picks x, bit 1 picks y and bit 2 picks z, each from b when set and from a when clear.
// So i = 5 gives (b.x, a.y, b.z), and the eight values of i give the eight corners, each taken
// through m.
std::vector<Vector3> BoxCorners(const Vector3& a, const Vector3& b, const mth::Matrix4& m) {
    std::vector<Vector3> c;
    for (int i = 0; i < 8; ++i)
        c.push_back(mth::MTH_MulPoint({i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z}, m));
    return c;
}

// The distance to a plane is linear in the point, so over a convex shape its extremes fall on
// corners. Scanning the points therefore gives the exact range, and interior points in pts cannot
// change it. PlaneRange writes the high end first and the low end second.
void ExpectRange(const Z3D_SectorShape& s, const std::vector<Vector3>& pts, const Z3D_Plane& p) {
    // The brute-force range starts inverted, so the first point replaces both ends; pts must not
    // be empty.
    float hi, lo, bhi = -FLT_MAX, blo = FLT_MAX;
    s.PlaneRange(p, hi, lo);
    for (const Vector3& q : pts) {
        bhi = std::max(bhi, p.Distance(q));
        blo = std::min(blo, p.Distance(q));
    }
    EXPECT_NEAR(hi, bhi, 1e-3f);
    EXPECT_NEAR(lo, blo, 1e-3f);
}

// The 0.01 added to z keeps a draw of three zeros from becoming a zero vector, which has no
// direction to normalize. The plane's offset spans -10 to 10, so planes both cut and miss the
// shapes tested here.
Z3D_Plane RandomPlane(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const Vector3 n = mth::MTH_Normalized({u(rng), u(rng), u(rng) + 0.01f});
    return {n.x, n.y, n.z, u(rng) * 10.0f};
}

// Points are row vectors: row i of the matrix is where local axis i ends up. Multiplying row i by
// s[i] thus scales along the local axis before the rotation. The translation is set last and is
// not scaled.
mth::Matrix4 RotatedScaled(float angle, const Vector3& scale, const Vector3& at) {
    mth::Matrix4 m;
    mth::MTH_Matrix4FromAxisAngle(m, mth::MTH_Normalized({1, 2, 3}), angle);
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int i = 0; i < 3; ++i) m.SetRow(i, m.Row(i) * s[i]);
    m.SetTranslation(at);
    return m;
}

TEST(SectorShape, BoxesMatchTheirCornersAndContainWhatTheirLocalBoxHolds) {
    struct Case {
        float angle;
        Vector3 scale, at, a, b;
    };
    // The first two cases have unit scale. The third has a scale, but its corners are symmetric
    // about the local origin, so its centre is zero and it makes no difference that the box leaves
    // the scale out when placing the centre. A scaled box off the origin would not match its
    // transformed corners.
    const Case cases[] = {
        {0.0f, {1, 1, 1}, {0, 0, 0}, {-1, -2, -3}, {4, 5, 6}},
        {0.7f, {1, 1, 1}, {5, -3, 2}, {0, 0, 0}, {2, 1, 3}},
        // Scaled about the local centre: the matrix maps the corners as is.
        {1.9f, {2, 0.5f, 3}, {-4, 8, 1}, {-1, -2, -0.5f}, {1, 2, 0.5f}},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-12.0f, 12.0f);
    for (const Case& c : cases) {
        const mth::Matrix4 m = RotatedScaled(c.angle, c.scale, c.at);
        const Z3D_SectorOOBox box(m, c.a, c.b);
        const auto corners = BoxCorners(c.a, c.b, m);
        for (int i = 0; i < 20; ++i) ExpectRange(box, corners, RandomPlane(rng));
        // Bounds: the corners' box.
        Vector3 lo = corners[0], hi = corners[0], bc, bh;
        // Both ends start at the first corner, so the box grows from a real point and needs no
        // sentinel.
        for (const Vector3& q : corners) {
            lo = mth::MTH_Min(lo, q);
            hi = mth::MTH_Max(hi, q);
        }
        box.GetBounds(bc, bh);
        // GetBounds returns a centre and half extents, hence the halved differences here and the
        // halved sum for the centre.
        EXPECT_NEAR(bh.x, (hi.x - lo.x) / 2, 1e-3f);
        EXPECT_NEAR(bh.z, (hi.z - lo.z) / 2, 1e-3f);
        EXPECT_NEAR(bc.y, (hi.y + lo.y) / 2, 1e-3f);
        // Inside exactly where the point, taken back to local space, lies
        // between the corners.
        mth::Matrix4 inv;
        // An assertion rather than an expectation, because the loop below reads inv for each
        // point.
        ASSERT_TRUE(mth::MTH_Matrix4Invert(inv, m));
        for (int i = 0; i < 300; ++i) {
            const Vector3 p{u(rng), u(rng), u(rng)};
            const Vector3 l = mth::MTH_MulPoint(p, inv);
            // The comparisons are strict, so a point on a face counts as outside, which agrees
            // with a signed distance that is negative only inside.
            const bool in = l.x > c.a.x && l.x < c.b.x && l.y > c.a.y && l.y < c.b.y && l.z > c.a.z && l.z < c.b.z;
            const float d = box.SignedDistance(p);
            // Points within 0.001 of the surface are left out: rounding in the inverse and in the
            // distance could put them on different sides.
            if (std::fabs(d) > 1e-3f) {
                EXPECT_EQ(d < 0.0f, in) << p.x << " " << p.y << " " << p.z;
            }
        }
    }
}

TEST(SectorShape, OrientedBoxTakesTheMatrixScale) {
    // The local half extents are (1, 2, 3), and the scale of 2 makes them (2, 4, 6).
    const Z3D_SectorOOBox box(RotatedScaled(0.0f, {2, 2, 2}, {0, 0, 0}), {0, 0, 0}, {2, 4, 6});
    EXPECT_NEAR(box.half.x, 2.0f, 1e-5f);
    EXPECT_NEAR(box.half.y, 4.0f, 1e-5f);
    EXPECT_NEAR(box.half.z, 6.0f, 1e-5f);
    // The centre goes through the matrix without its scale.
    EXPECT_NEAR(box.centre.y, 2.0f, 1e-5f);
}

TEST(SectorShape, ConvexHullMatchesItsPointsAndContainsOnlyWhatIsInside) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-5.0f, 5.0f);
    // A cube's corners among interior points: the hull is the cube.
    std::vector<Vector3> pts = BoxCorners({-2, -3, -1}, {4, 3, 5}, mth::Matrix4::Identity());
    // The offsets centre the cloud on the cube: x stays in -1.5 to 3.5, y in -2.5 to 2.5 and z in
    // -0.5 to 4.5, all strictly inside the corners, so none of these points may become a hull
    // vertex.
    for (int i = 0; i < 30; ++i) pts.push_back({u(rng) * 0.5f + 1, u(rng) * 0.5f, u(rng) * 0.5f + 2});
    // Shuffled so that the hull cannot depend on meeting the corners first.
    std::shuffle(pts.begin(), pts.end(), rng);
    const Z3D_SectorConvex hull(pts.data(), uint32_t(pts.size()));
    EXPECT_EQ(hull.points.Count(), 8u);
    // Six planes means that the triangles sharing a face were merged; two triangles a side would
    // give twelve.
    EXPECT_EQ(hull.planes.Count(), 6u);
    const Z3D_SectorAABox box({-2, -3, -1}, {4, 3, 5});
    for (int i = 0; i < 20; ++i) ExpectRange(hull, pts, RandomPlane(rng));
    for (int i = 0; i < 300; ++i) {
        // The draw reaches 7 each way, past each face of the cube, so both inside and outside
        // points occur.
        const Vector3 p{u(rng) * 1.4f, u(rng) * 1.4f, u(rng) * 1.4f};
        // The axis-aligned box serves as the reference. Only the signs are compared, and points
        // close to the surface are skipped as in the box test.
        if (std::fabs(box.SignedDistance(p)) > 1e-3f) {
            EXPECT_EQ(hull.SignedDistance(p) < 0.0f, box.SignedDistance(p) < 0.0f);
        }
    }
    // A random cloud: every point lies inside or on its hull.
    std::vector<Vector3> cloud;
    for (int i = 0; i < 40; ++i) cloud.push_back({u(rng), u(rng), u(rng)});
    const Z3D_SectorConvex h2(cloud.data(), uint32_t(cloud.size()));
    // Four is the fewest faces a solid can have. This must hold first, since a hull without planes
    // reports -FLT_MAX for any point and would pass the check below without proving anything.
    ASSERT_GE(h2.planes.Count(), 4u);
    // The tolerance is for the cloud points that are hull vertices: their distance is zero up to
    // rounding, and may come out slightly positive.
    for (const Vector3& q : cloud) EXPECT_LE(h2.SignedDistance(q), 1e-3f);
    for (int i = 0; i < 20; ++i) ExpectRange(h2, cloud, RandomPlane(rng));
}

TEST(SectorShape, HullOfTooFewPointsContainsEverything) {
    // None of these sets encloses a volume: no points, three points, four that weld to three, and
    // five in one plane.
    const std::vector<std::vector<Vector3>> cases = {
        {},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.00001f, 0, 0}},  // welded to three
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 3, 0}},  // flat
    };
    for (const auto& c : cases) {
        // For the empty set data() may be null, so the constructor has to accept a null pointer
        // with a count of zero.
        const Z3D_SectorConvex hull(c.data(), uint32_t(c.size()));
        EXPECT_TRUE(hull.planes.Empty());
        EXPECT_TRUE(hull.points.Empty());
        // Negative means inside, so this value puts any point as deep inside as a float can
        // express.
        EXPECT_EQ(hull.SignedDistance({100, -50, 3}), -FLT_MAX);
    }
}

// ---- the point query

struct ShapeWorld {
    // Reset(n) makes room for indices 0 to n - 1. The tests number their sectors from 1, so slot 0
    // stays empty and three slots hold sectors 1 and 2.
    explicit ShapeWorld(uint32_t n) : layer(shared) { layer.Reset(n); }
    // Call this before layer.Rebuild(): the point and volume queries go through the shape tree and
    // find nothing until it has been built.
    void Box(uint32_t i, const Vector3& a, const Vector3& b, uint8_t priority) {
        layer.CreateSimpleSector(i);
        const float fa[3] = {a.x, a.y, a.z}, fb[3] = {b.x, b.y, b.z};
        layer.SetSectorAABox(i, fa, fb);
        layer.SetSectorPriority(i, priority);
    }
    // The linear form of the query: every inside sector, the best
    // priority kept.
    std::vector<uint16_t> Brute(uint32_t mask, const Vector3& p) const {
        // Starting at 1 lets sectors of priority 1 through without a special case. With containing
        // sectors of priorities 2, 4, 2 in index order, the first is kept, the second clears the
        // list and takes its place, and the third is ignored. The result is in ascending index
        // order.
        uint8_t best = 1;
        std::vector<uint16_t> out;
        for (uint32_t i = 0; i < layer.SectorCount(); ++i) {
            const Z3D_Sector* s = layer.Sector(i);
            // A distance of exactly zero counts as outside, so a point on a face belongs to no
            // sector by this rule.
            if (!s || !s->shape || !(s->priority & mask) || s->shape->SignedDistance(p) >= 0.0f) continue;
            if (s->priority > best) {
                best = s->priority;
                out.clear();
            }
            if (s->priority == best) out.push_back(uint16_t(i));
        }
        return out;
    }
    // max must not exceed 16, the size of the buffer below.
    std::vector<uint16_t> Query(uint32_t mask, const Vector3& p, uint32_t max = 16) {
        uint16_t out[16];
        const uint32_t n = layer.QuerySectorsAtPoint(mask, p, max, out);
        // The braces hold two pointers, which cannot convert to uint16_t, so this builds the
        // vector from the range and not from a two-element list.
        return {out, out + n};
    }
    // Declared before layer because members are constructed in declaration order and the
    // constructor hands shared to layer.
    Z3D_VisibilityShared shared;
    Z3D_VisibilityLayer layer;
};

TEST(SectorQuery, OverlappingSectorsGiveTheHigherPriority) {
    // Priorities 2 and 4 (not 3: the mask below tests single bits).
    ShapeWorld w(3);
    w.Box(1, {0, 0, 0}, {10, 10, 10}, 2);
    w.Box(2, {5, 5, 0}, {15, 15, 10}, 4);
    w.layer.Rebuild();
    // The point lies in both boxes and priority 4 beats 2. The braces make a vector holding the
    // single value 2, not one of two elements.
    EXPECT_EQ(w.Query(0xFF, {7, 7, 5}), std::vector<uint16_t>{2});
    EXPECT_EQ(w.Query(0xFF, {2, 2, 5}), std::vector<uint16_t>{1});
    // The mask tests the priority's bits: 2 leaves sector 2 (priority 4) out.
    EXPECT_EQ(w.Query(0x2, {7, 7, 5}), std::vector<uint16_t>{1});
    EXPECT_TRUE(w.Query(0xFF, {20, 20, 5}).empty());
}

TEST(SectorQuery, FewShapesMakeOneLeafAndAWithoutTreeLayerAnswersNothing) {
    ShapeWorld w(8);
    // Seven disjoint boxes, each 5 wide and starting at 20 * i, so x = 21 lies in sector 1 alone.
    for (uint32_t i = 1; i < 8; ++i) w.Box(i, {i * 20.0f, 0, 0}, {i * 20.0f + 5, 5, 5}, 1);
    EXPECT_TRUE(w.Query(0xFF, {21, 1, 1}).empty());  // before Rebuild
    w.layer.Rebuild();
    ASSERT_NE(w.layer.ShapeTree(), nullptr);
    EXPECT_TRUE(w.layer.ShapeTree()->leaf);
    EXPECT_EQ(w.Query(0xFF, {21, 1, 1}), std::vector<uint16_t>{1});
}

TEST(SectorQuery, TreeWalkFindsWhatALinearScanFinds) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(0.0f, 400.0f), size(2.0f, 40.0f);
    std::uniform_int_distribution<int> prio(1, 4);
    ShapeWorld w(200);
    for (uint32_t i = 1; i < 200; ++i) {
        // Squeezing z into 0 to 20 piles the boxes up, so that many points have several sectors of
        // differing priority to choose from.
        const Vector3 a{pos(rng), pos(rng), pos(rng) * 0.05f};
        w.Box(i, a, a + Vector3{size(rng), size(rng), size(rng)}, uint8_t(prio(rng)));
    }
    w.layer.Rebuild();
    // With a single leaf, the comparison below would set one linear scan against another and never
    // exercise the walk.
    ASSERT_FALSE(w.layer.ShapeTree()->leaf);
    for (int i = 0; i < 2000; ++i) {
        const Vector3 p{pos(rng), pos(rng), pos(rng) * 0.07f};
        auto got = w.Query(0xFF, p), want = w.Brute(0xFF, p);
        // The walk's order depends on the tree, while Brute already returns ascending indices, so
        // only this side is sorted. The comparison relies on at most 16 sectors sharing the best
        // priority at a point, the capacity of Query.
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, want) << p.x << " " << p.y << " " << p.z;
    }
}

TEST(SectorQuery, SplitThatKeepsEverySectorOnOneSideEnds) {
    // Eight small boxes on the far side of every split the large ones
    // straddle: the positive side would receive every sector again.
    ShapeWorld w(17);
    for (uint32_t i = 0; i < 8; ++i) w.Box(1 + i, {10.0f + i, 0, 0}, {10.5f + i, 1, 1}, 1);
    for (uint32_t i = 0; i < 8; ++i) w.Box(9 + i, {-100, 0, 0}, {100, 1, 1}, 1);
    w.layer.Rebuild();
    ASSERT_NE(w.layer.ShapeTree(), nullptr);
    // The point lies in the first small box, 10 to 10.5, and in all eight large ones. They share
    // priority 1, so all nine are returned.
    EXPECT_EQ(w.Query(0xFF, {10.2f, 0.5f, 0.5f}).size(), 9u);
}

// ---- the volume query

std::vector<uint16_t> QueryVolume(ShapeWorld& w, uint32_t mask, const BoundingVolume& v,
                                  const mth::Matrix4& m = mth::Matrix4::Identity(), uint32_t max = 16) {
    // As in Query, max must stay within these 16 entries.
    uint16_t out[16];
    const uint32_t n = w.layer.QuerySectorsInVolume(mask, m, v, max, out);
    std::vector<uint16_t> got(out, out + n);
    // Sorted so that callers can list the expected sectors in ascending order, whatever path the
    // walk took.
    std::sort(got.begin(), got.end());
    return got;
}

// The highest priority among the sectors that wholly contain the volume sets a bar. Sectors the
// volume merely touches are kept if they reach the bar but do not raise it, so the result can mix
// priorities.
TEST(SectorQuery, AVolumeTouchingAHigherSectorKeepsTheOneItIsInside) {
    ShapeWorld w(4);
    w.Box(1, {0, 0, 0}, {10, 10, 10}, 2);
    w.Box(2, {5.5f, 0, 0}, {20, 10, 10}, 5);
    w.Box(3, {0, 0, 0}, {10, 10, 10}, 4);
    w.layer.Rebuild();
    struct Case {
        const char* name;
        Sphere ball;
        uint32_t mask;
        std::vector<uint16_t> want;
    };
    // In the first case the ball spans x from 4 to 6: it is inside 1 and 3 and crosses the face of
    // 2 at 5.5. The bar becomes 4, which drops sector 1 (priority 2) and keeps 3 and 2. In the
    // second, mask 3 shares no bit with priority 4, so sector 3 is out, the bar falls to 2 and
    // sector 1 returns.
    const Case cases[] = {
        // Inside 1 and 3 (priority 4 wins), touching 2 (5: kept, the bar stays 4).
        {"touch", Sphere({5, 5, 5}, 1), 0xFF, {2, 3}},
        // Inside 1 only once 3 is masked out; 2 (priority 5 has bit 1) touches.
        {"touch, 3 masked out", Sphere({5, 5, 5}, 1), 0x2 | 0x1, {1, 2}},
        {"inside 2 only", Sphere({15, 5, 5}, 1), 0xFF, {2}},
        {"inside 1 and 3 alone", Sphere({2, 5, 5}, 1), 0xFF, {3}},
        {"outside every sector", Sphere({50, 5, 5}, 1), 0xFF, {}},
        // Touching 1 and 3 from outside: neither raises the bar.
        {"just outside a face", Sphere({5, 5, 10.05f}, 0.1f), 0xFF, {1, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(QueryVolume(w, c.mask, c.ball), c.want) << c.name;
    // The matrix carries the volume: the same ball moved by (10, 0, 0).
    mth::Matrix4 m = mth::Matrix4::Identity();
    // The centre moves from x = 5 to x = 15, where the ball lies inside sector 2 and clear of the
    // other two.
    m.SetTranslation({10, 0, 0});
    EXPECT_EQ(QueryVolume(w, 0xFF, Sphere({5, 5, 5}, 1), m), std::vector<uint16_t>{2});
    // Without a tree nothing is found.
    ShapeWorld bare(2);
    bare.Box(1, {0, 0, 0}, {10, 10, 10}, 1);
    EXPECT_TRUE(QueryVolume(bare, 0xFF, Sphere({5, 5, 5}, 1)).empty());
}

TEST(SectorQuery, VolumeWalkFindsWhatALinearScanOfBoxesFinds) {
    // Axis-aligned boxes in axis-aligned sectors: meeting and lying inside
    // are plain box comparisons, whatever the tree does.
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> pos(0.0f, 400.0f), size(2.0f, 40.0f), small(0.5f, 12.0f);
    std::uniform_int_distribution<int> prio(1, 4);
    ShapeWorld w(150);
    // Entry 0 is unused, so that an index here is also the sector's number.
    std::vector<Vector3> lo(150), hi(150);
    for (uint32_t i = 1; i < 150; ++i) {
        lo[i] = {pos(rng), pos(rng), pos(rng) * 0.05f};
        hi[i] = lo[i] + Vector3{size(rng), size(rng), size(rng)};
        w.Box(i, lo[i], hi[i], uint8_t(prio(rng)));
    }
    w.layer.Rebuild();
    ASSERT_FALSE(w.layer.ShapeTree()->leaf);
    for (int round = 0; round < 1500; ++round) {
        const Vector3 a{pos(rng), pos(rng), pos(rng) * 0.06f};
        const Vector3 b = a + Vector3{small(rng), small(rng), small(rng)};
        mth::Box box = mth::Box::FromMinMax(a, b);
        AABox volume;
        volume.SetBox(box);
        uint8_t bar = 1;
        // The bar needs a full pass of its own: a low sector met before the containing one would
        // otherwise be accepted against a bar not yet raised.
        for (uint32_t i = 1; i < 150; ++i) {
            const bool inside = a.x > lo[i].x && a.y > lo[i].y && a.z > lo[i].z && b.x < hi[i].x && b.y < hi[i].y &&
                                b.z < hi[i].z;
            if (inside) bar = std::max(bar, w.layer.Sector(i)->priority);
        }
        std::vector<uint16_t> want;
        for (uint32_t i = 1; i < 150; ++i) {
            const bool meets = a.x < hi[i].x && b.x > lo[i].x && a.y < hi[i].y && b.y > lo[i].y && a.z < hi[i].z &&
                               b.z > lo[i].z;
            if (meets && w.layer.Sector(i)->priority >= bar) want.push_back(uint16_t(i));
        }
        // More sectors than the query's buffer holds cannot be compared, so such a round is
        // skipped.
        if (want.size() > 16) continue;
        ASSERT_EQ(QueryVolume(w, 0xFF, volume), want) << round;
    }
}

TEST(SectorQuery, OrientedAndHullShapesClassifyAVolume) {
    // A box turned a quarter about z (x and y swap) from 0..10 x 0..2 x 0..2,
    // and a tetrahedron.
    mth::Matrix4 turn = mth::Matrix4::Identity();
    // Local x goes to +y and local y to -x, so the box fills x from -2 to 0, y from 0 to 10 and z
    // from 0 to 2.
    turn.SetRow(0, {0, 1, 0});
    turn.SetRow(1, {-1, 0, 0});
    const Z3D_SectorOOBox box(turn, {0, 0, 0}, {10, 2, 2});
    // The slanted face is x + y + z = 10. The ball at 3.3 on each axis has a sum of 9.9, about
    // 0.06 from that face and less than its radius, so it crosses. The ball at 6 has a sum of 18,
    // about 4.6 beyond.
    const Vector3 tet[] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    const Z3D_SectorConvex hull(tet, 4);
    const Vector3 few[] = {{0, 0, 0}, {1, 0, 0}};
    const Z3D_SectorConvex none(few, 2);
    struct Case {
        const char* name;
        const Z3D_SectorShape* shape;
        Sphere ball;
        bool meets, inside;
    };
    const Case cases[] = {
        {"along the turned length", &box, Sphere({-1, 5, 1}, 0.5f), true, true},
        {"where the unturned box was", &box, Sphere({5, 1, 1}, 0.5f), false, false},
        {"across the turned box's face", &box, Sphere({-1, 10, 1}, 0.5f), true, false},
        {"inside the tetrahedron", &hull, Sphere({1, 1, 1}, 0.5f), true, true},
        {"beyond its slanted face", &hull, Sphere({6, 6, 6}, 0.5f), false, false},
        {"across its slanted face", &hull, Sphere({3.3f, 3.3f, 3.3f}, 0.5f), true, false},
        {"a hull of too few points holds everything", &none, Sphere({500, 0, 0}, 1), true, true},
    };
    for (const Case& c : cases) {
        float max, min;
        c.shape->ClassifyVolume(c.ball, mth::Matrix4::Identity(), max, min);
        // min is the distance of the volume's deepest part and max that of its outermost part.
        // Meeting needs some part strictly inside; lying inside allows the volume to touch the
        // surface from within.
        EXPECT_EQ(min < 0.0f, c.meets) << c.name;
        EXPECT_EQ(max <= 0.0f, c.inside) << c.name;
    }
}

// ---- portals

TEST(Portal, FrontIsThePositiveSideHoweverItIsDescribed) {
    // Sector 1 at x < 0, sector 2 at x > 0; the polygon lies in x = 0.
    const float ccw[] = {0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1};   // normal +x
    // The same unit square walked the other way round, which flips the normal that its winding
    // gives.
    const float cw[] = {0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0};    // normal -x
    struct Case {
        const float* points;
        uint16_t front, back;
        uint8_t p1, p2;
    };
    // The cases vary winding, the order in which the sectors are named, and the priorities. The
    // checks do not say which sector must become the front, just that the one stored as front is
    // on the plane's positive side.
    const Case cases[] = {
        {ccw, 2, 1, 1, 1}, {ccw, 1, 2, 1, 1}, {cw, 2, 1, 1, 1}, {cw, 1, 2, 1, 1},
        {ccw, 1, 2, 1, 3}, {cw, 1, 2, 3, 1}, {ccw, 2, 1, 3, 1}, {cw, 2, 1, 1, 3},
    };
    for (const Case& c : cases) {
        ShapeWorld w(3);
        w.Box(1, {-10, -10, -10}, {0, 10, 10}, c.p1);
        w.Box(2, {0, -10, -10}, {10, 10, 10}, c.p2);
        const int32_t i = w.layer.CreatePortal({4, c.points, c.front, c.back, 1});
        ASSERT_GE(i, 0);
        const Z3D_Portal* p = w.layer.Portal(uint32_t(i));
        ASSERT_NE(p->front, nullptr);
        EXPECT_GT(p->plane.Distance(p->front->shape->centre), 0.0f);
        EXPECT_LT(p->plane.Distance(p->back->shape->centre), 0.0f);
        // The cast holds because Box creates its sectors with CreateSimpleSector.
        auto* s1 = static_cast<Z3D_SimpleSector*>(w.layer.Sector(1));
        ASSERT_EQ(s1->cell.links.Count(), 1u);
        EXPECT_EQ(s1->cell.links[0].sector, w.layer.Sector(2));
        EXPECT_EQ(p->pointCount, 4u);
        // Half the diagonal of the unit square, about 0.707.
        EXPECT_NEAR(p->radius, std::sqrt(0.5f), 1e-5f);
    }
}

TEST(Portal, UpdateRelinksAndARemovedSectorLeavesNoLink) {
    ShapeWorld w(4);
    w.Box(1, {-10, -10, -10}, {0, 10, 10}, 1);
    w.Box(2, {0, -10, -10}, {10, 10, 10}, 1);
    w.Box(3, {0, -10, -10}, {10, 10, 10}, 1);
    // The fifth point lies 0.00001 from the first and is welded to it. The later calls pass a
    // count of 4 and so read just the square.
    const float pts[] = {0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.00001f, 0};
    const int32_t i = w.layer.CreatePortal({5, pts, 1, 2, 1});
    EXPECT_EQ(w.layer.Portal(0)->pointCount, 4u);  // welded
    // Use this only for a sector that still exists, because the looked-up pointer is dereferenced
    // unchecked. After sector 3 is removed, only cell(1) is read.
    auto cell = [&](uint32_t s) -> Z3D_SectorCell& { return static_cast<Z3D_SimpleSector*>(w.layer.Sector(s))->cell; };
    // The far side moves from sector 2 to 3 and the portal closes. The old link must go from both
    // ends, and the new one is made although the portal is closed: open does not decide linking.
    w.layer.UpdatePortal(uint32_t(i), {4, pts, 1, 3, 0});
    EXPECT_EQ(cell(1).links.Count(), 1u);
    EXPECT_EQ(cell(2).links.Count(), 0u);
    EXPECT_EQ(cell(3).links.Count(), 1u);
    EXPECT_EQ(w.layer.Portal(0)->open, 0u);
    // Removal has to clear both the neighbour's link and the portal's own sector pointers, or they
    // would refer to a sector that is gone.
    w.layer.RemoveSector(3);
    EXPECT_EQ(cell(1).links.Count(), 0u);
    EXPECT_EQ(w.layer.Portal(0)->front, nullptr);
    // A missing sector leaves a new portal unlinked.
    const int32_t j = w.layer.CreatePortal({4, pts, 1, 3, 1});
    EXPECT_EQ(w.layer.Portal(uint32_t(j))->back, nullptr);
    // Sector 1 exists, yet it gets no link: a portal links both sides or neither.
    EXPECT_EQ(cell(1).links.Count(), 0u);
    w.layer.SetPortalOpen(99, 1);  // outside: nothing
}

}  // namespace
