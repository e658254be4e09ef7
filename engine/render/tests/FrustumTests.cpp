// The cull's frustum against a brute-force clip-space test, over
// perspective, orthographic and general projections, and the clip volume,
// cull distance and stamps made from it.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/math/Transform.h"
#include "render/device/RenderContext.h"
#include "render/visibility/Frustum.h"

namespace {

using mth::Matrix4;
using mth::Vector3;

// For row vectors, with depth from 0 at near to 1 at far and w left at 1. With l = -30 and r = 10,
// the x scale is 0.05 and the offset 0.5, so -30 maps to -1 and 10 to 1.
Matrix4 Orthographic(float l, float r, float b, float t, float n, float f) {
    Matrix4 p{};
    p.m[0][0] = 2.0f / (r - l);
    p.m[1][1] = 2.0f / (t - b);
    p.m[2][2] = 1.0f / (f - n);
    p.m[3][0] = (l + r) / (l - r);
    p.m[3][1] = (t + b) / (b - t);
    p.m[3][2] = n / (n - f);
    p.m[3][3] = 1.0f;
    return p;
}

Matrix4 Perspective(float angle, float aspect, float n, float f) {
    Matrix4 p, fitted;
    // The call yields two matrices; the tests use the first and drop the fitted one.
    Z3D_ComputeProjectionPair(angle, aspect, n, f, p, fitted);
    return p;
}

// A camera placed at eye, turned about z then x; the view is its inverse.
Matrix4 View(const Vector3& eye, float yaw, float pitch) {
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    Matrix4 camera = Matrix4::Identity();
    // The three axis rows are unit length and at right angles to each other; with both angles zero
    // they are the identity.
    camera.SetRow(0, {cy, sy, 0});
    camera.SetRow(1, {-sy * cp, cy * cp, sp});
    camera.SetRow(2, {sy * sp, -cy * sp, cp});
    camera.SetRow(3, eye);
    return mth::MTH_Matrix4InvertOrtho(camera);
}

struct Clip {
    float x, y, z, w;
};
// Row vector times matrix, without the division by w, so callers have to look at w themselves.
Clip ToClip(const Matrix4& vp, const Vector3& q) {
    const float v[4] = {q.x, q.y, q.z, 1.0f};
    float r[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) r[c] += v[k] * vp.m[k][c];
    return {r[0], r[1], r[2], r[3]};
}

struct Case {
    const char* name;
    Matrix4 projection;
    // Zero for the general projection, whose distances are not checked.
    float nearDistance, farDistance;
    uint8_t perspective, orthographic;
};

std::vector<Case> Cases() {
    Matrix4 skewed = Perspective(1.0f, 1.5f, 1.0f, 50.0f);
    skewed.m[0][3] = 0.05f;  // a general projection: w takes some x
    return {
        {"perspective", Perspective(1.2f, 4.0f / 3.0f, 0.5f, 200.0f), 0.5f, 200.0f, 1, 0},
        {"orthographic", Orthographic(-30, 10, -5, 25, 2, 80), 2.0f, 80.0f, 0, 1},
        {"general", skewed, 0.0f, 0.0f, 0, 0},
    };
}

TEST(Frustum, PlanesAgreeWithTheClipSpaceTestForEveryProjection) {
    // A fixed seed, so a failing point comes up again on the next run.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-150, 150);
    const Matrix4 views[] = {Matrix4::Identity(), View({10, -20, 5}, 0.7f, 0.3f), View({-3, 4, 100}, -2.0f, 1.1f)};
    for (const Case& c : Cases()) {
        for (const Matrix4& view : views) {
            Z3D_Frustum f;
            // The limit of 1e9 is far beyond every far plane here, so it caps nothing and the
            // planes match the projection alone.
            Z3D_BuildFrustum(view, c.projection, 1e9f, f);
            EXPECT_EQ(f.perspective, c.perspective) << c.name;
            EXPECT_EQ(f.orthographic, c.orthographic) << c.name;
            Matrix4 vp;
            mth::MTH_Matrix4Mul(vp, view, c.projection);
            int inside = 0;
            for (int i = 0; i < 20000; ++i) {
                const Vector3 q{u(rng), u(rng), u(rng)};
                const Clip k = ToClip(vp, q);
                // Points at or behind the eye are left out, as the clip inequalities describe only
                // what has a positive w.
                if (k.w <= 0) continue;
                // x and y run from -w to w, but depth from 0 to w.
                const bool clipIn = k.x >= -k.w && k.x <= k.w && k.y >= -k.w && k.y <= k.w && k.z >= 0 && k.z <= k.w;
                bool planesIn = true, nearEdge = false;
                for (const Z3D_Plane& p : f.planes) {
                    const float d = p.Distance(q);
                    // The planes face outwards: a point is inside when it lies at or behind all of
                    // them.
                    planesIn &= d <= 0;
                    nearEdge |= std::fabs(d) < 1e-2f;
                }
                // Within 0.01 of a plane, rounding alone can decide the side, and the two tests
                // may rightly differ.
                if (nearEdge) continue;
                EXPECT_EQ(planesIn, clipIn) << c.name << " " << q.x << " " << q.y << " " << q.z;
                inside += clipIn;
            }
            // Without this the test could pass with every point outside, where both answers are
            // simply false.
            EXPECT_GT(inside, 10) << c.name;
        }
    }
}

TEST(Frustum, NearFarAndNearCornersLieWhereTheProjectionPutsThem) {
    const Matrix4 view = View({5, 6, 7}, 0.4f, -0.2f);
    for (const Case& c : Cases()) {
        Z3D_Frustum f;
        Z3D_BuildFrustum(view, c.projection, 1e9f, f);
        if (c.perspective || c.orthographic) {
            EXPECT_NEAR(f.nearDistance, c.nearDistance, 1e-3f) << c.name;
            // The tolerance grows with the distance, 0.02 at 200, as float error does.
            EXPECT_NEAR(f.farDistance, c.farDistance, c.farDistance * 1e-4f) << c.name;
        }
        // The corners lie on the near plane and on the two side planes they join.
        static constexpr int kSides[4][2] = {{Z3D_Frustum::Left, Z3D_Frustum::Top},
                                             {Z3D_Frustum::Right, Z3D_Frustum::Top},
                                             {Z3D_Frustum::Right, Z3D_Frustum::Bottom},
                                             {Z3D_Frustum::Left, Z3D_Frustum::Bottom}};
        // The corners go round from left top over right top and right bottom to left bottom, in
        // the order of kSides.
        for (int i = 0; i < 4; ++i) {
            if (!c.perspective && !c.orthographic) continue;
            EXPECT_NEAR(f.planes[Z3D_Frustum::Near].Distance(f.nearCorners[i]), 0.0f, 1e-3f) << c.name << i;
            for (int s : kSides[i]) EXPECT_NEAR(f.planes[s].Distance(f.nearCorners[i]), 0.0f, 1e-3f) << c.name << i;
        }
        // The back plane is vertical, through the eye, facing away from the sight.
        EXPECT_FLOAT_EQ(f.back.z, 0.0f);
        EXPECT_NEAR(f.back.Distance({5, 6, 7}), 0.0f, 1e-4f);
        // Row 2 of the camera is the direction of sight, so this point lies ten units in front of
        // the eye.
        const Vector3 ahead = Vector3{5, 6, 7} + f.camera.Row(2) * 10.0f;
        EXPECT_LT(f.back.Distance(ahead), 0.0f) << c.name;
    }
}

TEST(Frustum, TheFarDistanceAndTheCullDistanceAreCappedByTheLimit) {
    struct Row {
        float limit, far, cull;
    };
    // near 0.5, far 200: the span is 199.5.
    const Row rows[] = {{1e9f, 200.0f, 199.5f * 1.05f}, {100.0f, 100.0f, 100.0f * 1.05f}};
    const Matrix4 p = Perspective(1.2f, 4.0f / 3.0f, 0.5f, 200.0f);
    for (const Row& r : rows) {
        Z3D_Frustum f;
        Z3D_BuildFrustum(Matrix4::Identity(), p, r.limit, f);
        EXPECT_NEAR(f.farDistance, r.far, 0.05f);
        // The limit caps the span before the factor 1.05 is applied. For 100 that gives 105,
        // whereas the capped far less near would give 99.5 x 1.05 = 104.475, which the tolerance
        // tells apart.
        EXPECT_NEAR(Z3D_CullDistance(f, r.limit), r.cull, 0.05f);
    }
}

TEST(Frustum, AClipVolumeHoldsNearLeftRightBottomTopAndTheNearCorners) {
    Z3D_Frustum f;
    Z3D_BuildFrustum(View({1, 2, 3}, 0.3f, 0.2f), Perspective(1.0f, 1.0f, 1.0f, 10.0f), 1e9f, f);
    Z3D_Plane planes[Z3D_ClipVolume::Capacity];
    Vector3 points[Z3D_ClipVolume::Capacity];
    // The volume owns no storage: it writes into the two arrays above, which must hold Capacity
    // entries each.
    Z3D_ClipVolume v{0, 1, 0, points, planes};
    Z3D_BuildClipVolume(f, nullptr, v);
    // Five and not six: the far plane is left out.
    ASSERT_EQ(v.planeCount, 5);
    ASSERT_EQ(v.pointCount, 4);
    EXPECT_EQ(v.testedCount, 1);
    const int order[5] = {Z3D_Frustum::Near, Z3D_Frustum::Left, Z3D_Frustum::Right, Z3D_Frustum::Bottom,
                          Z3D_Frustum::Top};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v.planes[i].d, f.planes[order[i]].d) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v.points[i].x, f.nearCorners[i].x) << i;
    // An override is copied instead, never past the volume's room.
    Z3D_Plane many[20];
    Vector3 corners[20];
    // Each plane's d is its own index, so the check of entry 10 shows that the copy keeps the
    // order.
    for (int i = 0; i < 20; ++i) many[i] = {0, 0, 1, float(i)};
    const Z3D_ClipVolume big{20, 3, 20, corners, many};
    Z3D_BuildClipVolume(f, &big, v);
    // Both counts of 20 are cut to Capacity, and the tested count of 3 is taken over as it is.
    EXPECT_EQ(v.planeCount, Z3D_ClipVolume::Capacity);
    EXPECT_EQ(v.pointCount, Z3D_ClipVolume::Capacity);
    EXPECT_EQ(v.testedCount, 3);
    EXPECT_EQ(v.planes[10].d, 10.0f);
}

TEST(Frustum, StampsSkipZeroWhenTheyWrap) {
    struct Row {
        uint32_t before, after;
    };
    const Row rows[] = {{0, 1}, {41, 42}, {0xFFFFFFFEu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 1}};
    for (const Row& r : rows) {
        uint32_t s = r.before;
        // The stamp is advanced in place and also returned. After 0xFFFFFFFF a plain increment
        // would give 0, so 1 is expected instead.
        EXPECT_EQ(Z3D_AdvanceStamp(s), r.after);
        EXPECT_EQ(s, r.after);
    }
}

}  // namespace
