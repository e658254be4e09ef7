// Convex polygons and hulls of the visibility code against what they must
// be: points welded, convex order, faces that face out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/math/Polygon.h"

namespace {

using mth::Vector3;

// The input is a regular n-gon in the plane y = 1 plus one near-duplicate, so the answer is known:
// n points, in convex order.
TEST(ConvexPolygon, WeldsAndOrdersShuffledPointsOfAPlanarPolygon) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        // Runs through 3 to 11 corners as the rounds go on.
        const int n = 3 + round % 9;
        std::vector<Vector3> in;
        for (int i = 0; i < n; ++i) {
            const float a = 6.2831853f * float(i) / float(n);
            in.push_back({3 + 2 * std::cos(a), 1.0f, 2 * std::sin(a)});
        }
        // Duplicates just inside the tolerance drop; those outside stay.
        in.push_back(in[0] + Vector3{0.00005f, 0, 0});
        std::shuffle(in.begin(), in.end(), rng);
        std::vector<Vector3> out(in.size());
        // n + 1 points go in and n must come out. The loop below relies on this count, as it reads
        // out[0] to out[n - 1].
        ASSERT_EQ(mth::MTH_BuildConvexPolygon(out.data(), in.data(), uint32_t(in.size()), 1e-4f), uint32_t(n));
        // Convex order: every turn the same way.
        Vector3 first{};
        for (int i = 0; i < n; ++i) {
            // The cross product of two successive edges gives the turn at a corner, and the modulo
            // closes the ring. Either winding passes, but a repeated or collinear point gives a
            // zero cross product and fails.
            const Vector3 c = mth::MTH_Cross(out[(i + 1) % n] - out[i], out[(i + 2) % n] - out[(i + 1) % n]);
            if (i == 0) first = c;
            EXPECT_GT(mth::MTH_Dot(c, first), 0.0f);
        }
    }
    // The third point is 0.00001 from the first, inside the 0.0001 tolerance. Two distinct points
    // remain, too few for a polygon, hence 0.
    const Vector3 two[] = {{0, 0, 0}, {1, 0, 0}, {0.00001f, 0, 0}};
    Vector3 out[3];
    EXPECT_EQ(mth::MTH_BuildConvexPolygon(out, two, 3, 1e-4f), 0u);
}

TEST(ConvexPolygon, PlanesFromPointsAndEdges) {
    mth::Plane p;
    // The edges +x and +y give the normal +z. Distance is dot(normal, point) + d, so the plane z =
    // 2 has d = -2.
    mth::MTH_PlaneFromPoints(p, {0, 0, 2}, {1, 0, 2}, {0, 1, 2});
    EXPECT_FLOAT_EQ(p.z, 1.0f);
    EXPECT_FLOAT_EQ(p.d, -2.0f);
    // Collinear points span no plane, and the normal must then be exactly zero, not NaN.
    mth::MTH_PlaneFromPoints(p, {0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    EXPECT_EQ(p.Normal(), Vector3{});
    // The edge runs along y and the direction along z, giving the plane x = 1. The point (3, 5, 7)
    // is thus 3 - 1 = 2 in front of it.
    mth::MTH_PlaneFromEdge(p, {1, 0, 0}, {1, 1, 0}, {0, 0, 1});
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.Distance({3, 5, 7}), 2.0f);
}

TEST(ConvexHull, FacesFaceOutAndHoldEveryPoint) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int round = 0; round < 10; ++round) {
        std::vector<Vector3> in;
        for (int i = 0; i < 12 + round * 3; ++i) in.push_back({u(rng), u(rng), u(rng)});
        std::vector<Vector3> hull(in.size());
        uint16_t idx[1000], counts[32];
        const mth::HullOut r =
            mth::MTH_BuildOccluderPolygons(hull.data(), idx, 1000, counts, 32, in.data(), uint32_t(in.size()));
        ASSERT_GE(r.faceCount, 4u);
        // The mean of the points lies strictly inside their hull, so it must be behind each face
        // that faces out.
        Vector3 c{};
        for (const Vector3& q : in) c += q;
        c *= 1.0f / float(in.size());
        // idx holds the faces back to back. The step must add counts[f] before f moves on, or it
        // would skip by the next face's length.
        for (uint32_t f = 0, at = 0; f < r.faceCount; at += counts[f], ++f) {
            ASSERT_GE(counts[f], 3u);
            mth::Plane p;
            // The second and third corners are swapped because hull faces wind the opposite way to
            // what MTH_PlaneFromPoints takes as its front.
            mth::MTH_PlaneFromPoints(p, hull[idx[at]], hull[idx[at + 2]], hull[idx[at + 1]]);
            EXPECT_LT(p.Distance(c), 0.0f);
            for (const Vector3& q : in) EXPECT_LE(p.Distance(q), 1e-3f);
        }
    }
}

}  // namespace
