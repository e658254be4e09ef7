// The deferred light passes' arithmetic: screen rectangles against the
// projected volumes, view rays that give back the view-space point, and
// the pixel constants of each kind.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "render/scene/Light.h"
#include "render/scene/DeferredLights.h"

namespace {

using mth::Vector3;

// Row vectors, w = view depth; the eye at the origin looking along +z.
mth::Matrix4 Projection(float pxx, float pyy) {
    // Only the entries that differ from zero are set. With m[2][3] at 1 and m[3][3] at zero, w
    // comes out equal to a point's z, which Project relies on.
    mth::Matrix4 p{};
    p.m[0][0] = pxx;
    p.m[1][1] = pyy;
    p.m[2][2] = 1.0f;
    // Clip z is z - 0.1, so z / w is 0 at depth 0.1 and approaches 1 far away.
    p.m[3][2] = -0.1f;
    p.m[2][3] = 1.0f;
    return p;
}

// NDC of a point through the projection; false at or behind the eye.
bool Project(const Vector3& q, const mth::Matrix4& p, float& x, float& y) {
    const float w = q.x * p.m[0][3] + q.y * p.m[1][3] + q.z * p.m[2][3] + p.m[3][3];
    // x and y stay unwritten on this path, so callers must assert the result before reading them.
    if (w <= 0) return false;
    x = (q.x * p.m[0][0] + q.y * p.m[1][0] + q.z * p.m[2][0] + p.m[3][0]) / w;
    y = (q.x * p.m[0][1] + q.y * p.m[1][1] + q.z * p.m[2][1] + p.m[3][1]) / w;
    return true;
}

// The rectangle holds the NDC point (once clamped to the screen).
void ExpectInside(const Z3D_LightRect& r, float x, float y, const char* what) {
    // NDC y points up and v points down: y = 1 gives v = 0 and y = -1 gives v = 1. The low edge in
    // y therefore has the larger v, and the checks below sort each pair of edges instead of
    // assuming an order.
    const float u = (std::clamp(x, -1.0f, 1.0f) + 1) / 2, v = 0.5f - std::clamp(y, -1.0f, 1.0f) / 2;
    EXPECT_GE(u, std::min(r.left, r.right) - 1e-3f) << what;
    EXPECT_LE(u, std::max(r.left, r.right) + 1e-3f) << what;
    EXPECT_GE(v, std::min(r.lowerV, r.upperV) - 1e-3f) << what;
    EXPECT_LE(v, std::max(r.lowerV, r.upperV) + 1e-3f) << what;
}

// Per axis the rectangle is the sphere's silhouette in the plane through
// the eye and that axis: a sphere centred in that plane projects to exactly
// its bounds there.
TEST(DeferredLightRect, ASphereRectangleIsItsSilhouetteAlongEachAxisAndAnEyeInsideGivesTheScreen) {
    const mth::Matrix4 p = Projection(1.2f, 1.6f);
    // The distance to the centre equals the radius, so an eye exactly on the surface already
    // counts as inside.
    EXPECT_EQ(ComputeSphereScreenRect({0, 0, 10}, 10, {0, 0, 0}, p, p), Z3D_LightRect::Full());
    // 9.6 x 1.05 = 10.08, just over the distance of 10. The margin belongs to the inside test
    // alone: the rectangles below are compared with the unpadded radius.
    EXPECT_EQ(ComputeSphereScreenRect({0, 0, 10}, 9.6f, {0, 0, 0}, p, p), Z3D_LightRect::Full()) << "5 % margin";
    std::mt19937 rng(3);
    // Depth is at least 10 and the radius at most 5, so even with the margin the eye is outside
    // each sphere and each sampled point has a positive w.
    std::uniform_real_distribution<float> side(-12, 12), z(10, 60), radius(0.5f, 5);
    for (int i = 0; i < 100; ++i) {
        const bool alongX = i % 2 == 0;
        const float offset = side(rng), depth = z(rng), r = radius(rng);
        const Vector3 c = alongX ? Vector3{offset, 0, depth} : Vector3{0, offset, depth};
        const Z3D_LightRect rect = ComputeSphereScreenRect(c, r, {0, 0, 0}, p, p);
        float lo = 1e9f, hi = -1e9f;
        // The circle lies in the plane through the eye and the tested axis. Near a silhouette edge
        // the projection changes only with the square of the angle, so 2000 steps stay well within
        // the 1e-3 tolerance.
        for (int k = 0; k < 2000; ++k) {
            const float a = float(k) * 6.2831853f / 2000;
            const Vector3 q = c + (alongX ? Vector3{std::cos(a), 0, std::sin(a)} : Vector3{0, std::cos(a), std::sin(a)}) * r;
            float x, y;
            ASSERT_TRUE(Project(q, p, x, y));
            const float t = alongX ? x : y;
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
        // Each edge is limited on one side only. A sphere wholly off the right, say lo = 1.3 and
        // hi = 1.5, keeps lo and gets hi = 1, so the expected left (1.15) is greater than right
        // (1).
        lo = std::max(lo, -1.0f);
        hi = std::min(hi, 1.0f);
        if (alongX) {
            EXPECT_NEAR(rect.left, (lo + 1) / 2, 1e-3f) << i;
            EXPECT_NEAR(rect.right, (hi + 1) / 2, 1e-3f) << i;
        } else {
            EXPECT_NEAR(rect.lowerV, 0.5f - lo / 2, 1e-3f) << i;
            EXPECT_NEAR(rect.upperV, 0.5f - hi / 2, 1e-3f) << i;
        }
    }
}

TEST(DeferredLightRect, ABoxRectangleIsItsProjectedCornersUnlessOneIsBehindTheEye) {
    const mth::Matrix4 p = Projection(1.0f, 1.3f);
    struct Row {
        const char* name;
        Vector3 centre, half;
        bool full;
    } rows[] = {
        {"ahead", {2, 1, 20}, {1, 2, 3}, false},
        {"eye inside", {0, 0, 1}, {2, 2, 2}, true},
        {"a corner behind the eye", {0, 0, 4}, {1, 1, 5}, true},
        {"off to the side", {30, -5, 10}, {1, 1, 1}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Half extents on the diagonal plus the centre as translation carry the cube from -1 to 1
        // onto the box.
        mth::Matrix4 m = mth::Matrix4::Identity();
        m.m[0][0] = r.half.x;
        m.m[1][1] = r.half.y;
        m.m[2][2] = r.half.z;
        m.SetTranslation(r.centre);
        const Z3D_LightRect rect = ComputeBoxScreenRect({0, 0, 0}, p, m);
        if (r.full) {
            EXPECT_EQ(rect, Z3D_LightRect::Full());
            continue;
        }
        // These starting values also clamp. The box off to the side projects to x from about 2.64
        // to 3.44, but xmin stays at 1 and xmax is cut to 1, so the expected rectangle has no
        // width.
        float xmin = 1, xmax = -1, ymin = 1, ymax = -1;
        for (int i = 0; i < 8; ++i) {
            // The three bits of i pick the signs: i = 5 is +x, -y, +z.
            const Vector3 q = r.centre + Vector3{(i & 1) ? r.half.x : -r.half.x, (i & 2) ? r.half.y : -r.half.y,
                                                 (i & 4) ? r.half.z : -r.half.z};
            float x, y;
            ASSERT_TRUE(Project(q, p, x, y));
            xmin = std::min(xmin, x), xmax = std::max(xmax, x), ymin = std::min(ymin, y), ymax = std::max(ymax, y);
        }
        EXPECT_NEAR(rect.left, (std::max(xmin, -1.0f) + 1) / 2, 1e-5f);
        EXPECT_NEAR(rect.right, (std::min(xmax, 1.0f) + 1) / 2, 1e-5f);
        EXPECT_NEAR(rect.lowerV, 0.5f - std::max(ymin, -1.0f) / 2, 1e-5f);
        EXPECT_NEAR(rect.upperV, 0.5f - std::min(ymax, 1.0f) / 2, 1e-5f);
    }
}

TEST(DeferredLightRect, AConeRectangleHoldsItsVolumeAndAnEyeInsideGivesTheScreen) {
    const mth::Matrix4 p = Projection(1.1f, 1.4f);
    Z3D_Light spot;
    spot.lightKind = Z3D_LightSpot;
    spot.AllocParams(false);
    auto* s = spot.Params<Z3D_LightSpotParams>();
    s->farSphere.radius = 6;
    s->bigAlpha = 0.4f;
    // Shining along +x from (-3, 0, 20).
    spot.worldMatrix = mth::Matrix4::Identity();
    // The cone shines along row 1, the local Y axis. Row 0 is turned to -y with it, so the rows
    // remain a right-handed rotation.
    spot.worldMatrix.SetRow(0, {0, -1, 0});
    spot.worldMatrix.SetRow(1, {1, 0, 0});
    spot.worldMatrix.SetTranslation({-3, 0, 20});
    mth::Matrix4 m;
    // The volume matrix is taken from the light, so the radius, angle and world matrix must be set
    // first.
    spot.GetSpotVolumeMatrix(&m);
    const Z3D_LightRect rect = ComputeConeScreenRect(spot, {0, 0, 0}, p, m);
    // Without this check a full-screen result would pass every containment test below.
    EXPECT_NE(rect, Z3D_LightRect::Full());
    for (int i = 0; i <= 20; ++i) {
        const float along = 6.0f * float(i) / 20;
        for (int k = 0; k < 16; ++k) {
            // 0.3927 is a sixteenth of a turn. bigAlpha is the half angle, so the radius grows
            // from 0 at the apex to 6 x tan 0.4, about 2.54, at the far end.
            const float a = float(k) * 0.3927f, r = along * std::tan(0.4f);
            float x, y;
            ASSERT_TRUE(Project({-3 + along, r * std::cos(a), 20 + r * std::sin(a)}, p, x, y));
            ExpectInside(rect, x, y, "cone");
        }
    }
    // This eye is 3 along the axis from the apex, where the cone is about 1.27 in radius.
    EXPECT_EQ(ComputeConeScreenRect(spot, {0, 0, 20}, p, m), Z3D_LightRect::Full()) << "the eye in the cone";
}

TEST(DeferredLightConstants, ViewRaysGiveBackTheViewSpacePointInsideAViewRectangle) {
    const mth::Matrix4 p = Projection(1.3f, 1.7f);
    const struct {
        float x0, y0, w, h;
    } views[] = {{0, 0, 800, 600}, {100, 50, 400, 300}, {400, 0, 400, 600}};
    for (const auto& v : views) {
        // c[0] and c[1] scale the texture coordinates, c[2] and c[3] offset them; the result is x
        // / z and y / z, which depth turns into a position.
        float c[4];
        Z3D_ComputeViewRayConstants(800, 600, v.x0, v.y0, v.w, v.h, p, c);
        for (const Vector3 q : {Vector3{1, 2, 10}, Vector3{-4, 0.5f, 7}, Vector3{0, -3, 30}}) {
            float x, y;
            ASSERT_TRUE(Project(q, p, x, y));
            // u and t span the whole 800 x 600 target, not the view. Point (1, 2, 10) has NDC x =
            // 0.13, so u is 0.565 in the full view but (100 + 0.565 x 400) / 800 = 0.4075 in the
            // second.
            const float u = (v.x0 + (x + 1) / 2 * v.w) / 800, t = (v.y0 + (1 - y) / 2 * v.h) / 600;
            EXPECT_NEAR((u * c[0] + c[2]) * q.z, q.x, 1e-4f);
            EXPECT_NEAR((t * c[1] + c[3]) * q.z, q.y, 1e-4f);
        }
    }
}

TEST(DeferredLightConstants, EachKindsRegistersFollowItsFormulaAndStayFinite) {
    mth::Matrix4 view = mth::Matrix4::Identity();
    view.SetTranslation({0, 0, 5});  // the world moves 5 along z into view space
    const mth::Matrix4 camera = mth::MTH_Matrix4InvertOrtho(view);
    // The blocks share this array, so the row count is asserted before any rows are read;
    // otherwise values from an earlier light could be compared.
    float k[8][4];
    {
        Z3D_Light omni;
        omni.lightKind = Z3D_LightOmni;
        omni.AllocParams(false);
        // Red 255, green 128, blue 0; times the intensity of 2 this gives 2, about 1.004 and 0 in
        // k[1].
        omni.record.color = 0x00FF8000;
        omni.record.intensity = 2;
        omni.worldMatrix.SetTranslation({1, 2, 3});
        auto* p = omni.Params<Z3D_LightOmniParams>();
        p->nearSphere.radius = p->farSphere.radius = 4;  // near at far: far - 0.001
        ASSERT_EQ(Z3D_DeferredLightConstants(omni, view, camera, k), 3u);
        EXPECT_EQ(k[0][2], 8.0f);
        EXPECT_EQ(k[0][3], 1.0f);
        EXPECT_EQ(k[1][0], 2.0f);
        EXPECT_NEAR(k[1][1], 2.0f * 128 / 255, 1e-6f);
        EXPECT_EQ(k[1][2], 0.0f);
        EXPECT_TRUE(std::isfinite(k[2][0]) && std::isfinite(k[2][1]));
        // The falloff is linear in squared distance: 0 at 4 x 4 = 16 and 1 at 3.999 squared, about
        // 15.992. The slope is near -125 and the offset near 2000, hence the loose tolerances.
        EXPECT_NEAR(k[2][0] * 16 + k[2][1], 0.0f, 1e-2f);
        EXPECT_NEAR(k[2][0] * 4.0f * 3.998f + k[2][1], 1.0f, 2e-3f) << "1 at far - 0.001";
    }
    {
        Z3D_Light spot;
        spot.lightKind = Z3D_LightSpot;
        spot.AllocParams(false);
        auto* p = spot.Params<Z3D_LightSpotParams>();
        p->farSphere.radius = 5;
        p->littleAlpha = p->bigAlpha = 0.5f;
        ASSERT_EQ(Z3D_DeferredLightConstants(spot, view, camera, k), 4u);
        // Equal angles would divide by zero, so the inner one is taken as 0.499. The ramp over the
        // cosine is then 0 at the outer angle and 1 at the inner.
        const double cb = std::cos(0.5), cl = std::cos(0.499);
        const double q = -1 / (cb - cl);
        // q is about 2088 and comes from the difference of two nearly equal cosines, so the
        // tolerance is relative.
        EXPECT_NEAR(k[2][2], q, std::fabs(q) * 1e-3);
        EXPECT_NEAR(k[2][3], -cb * q, std::fabs(q) * 1e-3);
        EXPECT_EQ(k[3][1], 1.0f) << "the Y axis";
    }
    {
        Z3D_Light box;
        box.lightKind = Z3D_LightBoxDir;
        box.AllocParams(false);
        auto* p = box.Params<Z3D_LightBoxDirParams>();
        for (int i = 0; i < 3; ++i) {
            p->nearHalf[i] = 1;
            p->farHalf[i] = 2;
        }
        p->farHalf[1] = 4;
        box.worldMatrix.SetTranslation({0, 1, 0});
        ASSERT_EQ(Z3D_DeferredLightConstants(box, view, camera, k), 8u);
        EXPECT_EQ(k[4][0], -2.0f);  // 2 / (1 - 2)
        EXPECT_FLOAT_EQ(k[4][1], -4.0f / 3.0f);
        // The box centre: position + Y x 4, in view space, w 0.
        EXPECT_EQ(k[6][1], 5.0f);
        EXPECT_EQ(k[6][2], 5.0f);
        EXPECT_EQ(k[6][3], 0.0f);
        // Rows 0-2 with their falloff taken out carry a view-space point into
        // the volume's unit space: the box centre is its origin, a far corner
        // is at 1 / 1.05. Row 3 is the transposed matrix's last row.
        auto unit = [&](const Vector3& q, int r) {
            // Only the xyz part carries the falloff factor; the offset in k[r][3] is added
            // undivided.
            return (q.x * k[r][0] + q.y * k[r][1] + q.z * k[r][2]) / k[4][r] + k[r][3];
        };
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(unit({0, 5, 5}, r), 0.0f, 1e-4f) << r;
        // (2, 9, 7) is the centre (0, 5, 5) plus the far half extents (2, 4, 2). The volume is 5 %
        // larger than the box, so the corner falls short of 1.
        EXPECT_NEAR(unit({2, 9, 7}, 0), 1 / 1.05f, 1e-4f);
        EXPECT_NEAR(unit({2, 9, 7}, 1), 1 / 1.05f, 1e-4f);
        EXPECT_NEAR(unit({2, 9, 7}, 2), 1 / 1.05f, 1e-4f);
        EXPECT_EQ(k[3][0], 0.0f);
        EXPECT_EQ(k[3][3], 1.0f);
    }
    {
        Z3D_Light sun;
        sun.lightKind = Z3D_LightSun;
        // A sun needs no parameter block to get its two rows.
        EXPECT_EQ(Z3D_DeferredLightConstants(sun, view, camera, k), 2u);
        Z3D_Light cube;
        cube.lightKind = Z3D_LightCube;
        cube.AllocParams(false);
        EXPECT_EQ(Z3D_DeferredLightConstants(cube, view, camera, k), 0u);
        Z3D_Light omniWithoutBlock;
        omniWithoutBlock.lightKind = Z3D_LightOmni;
        // The kind alone is not enough: an omni whose block was never allocated yields no rows,
        // where the one above gave three.
        EXPECT_EQ(Z3D_DeferredLightConstants(omniWithoutBlock, view, camera, k), 0u);
    }
}

}  // namespace
