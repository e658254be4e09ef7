/*
 * Checks the numbers behind rendering views: pixel rectangles, camera matrices, projections and
 * level-of-detail measures, all computed on the CPU. Points are row vectors multiplied from the
 * left, so translation sits in the last matrix row and depth runs along camera z. The viewport
 * cases set a rectangle and a camera first, then build projections or project points from both
 * together. Expected values are worked out by hand or from the default field of view of 1.2, whose
 * half-angle gives the recurring tan(0.6).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/scene/Viewport.h"

namespace {

using mth::Matrix4;
using mth::Vector3;

// (x, y, z, 1) x m.
std::vector<float> Clip(const Matrix4& m, float x, float y, float z) {
    // The result is not divided by w. Under perspective the caller divides by element 3 itself; in
    // the pixel and orthographic cases w is 1.
    std::vector<float> out(4);
    for (int c = 0; c < 4; ++c) out[size_t(c)] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + m.m[3][c];
    return out;
}

// Element by element: -0 equals 0.
bool Same(const Matrix4& a, const Matrix4& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a.m[i][j] != b.m[i][j]) return false;
    return true;
}

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(Viewport, RectanglesFromScreenFractionsRoundAndAbsorbOnePixelOfOverflow) {
    // In the second row 1279 * 0.5 = 639.5 rounds to 640 for both x and width. 640 + 640 would end
    // one pixel past 1279, so the width drops to 639 and the centre is 640 + 319.5 = 959.5.
    struct Case {
        float x, y, w, h;
        uint32_t screenW, screenH;
        uint32_t px, py, pw, ph;
        float cx, cy;
    } cases[] = {
        {0, 0, 1, 1, 1280, 720, 0, 0, 1280, 720, 640, 360},
        {0.5f, 0, 0.5f, 1, 1279, 720, 640, 0, 639, 720, 959.5f, 360},  // 640 would pass the edge
        {0, 0, 0.0001f, 0.0001f, 1280, 720, 0, 0, 1, 1, 0.5f, 0.5f},  // 0 pixels become 1
    };
    for (const Case& c : cases) {
        Z3D_Viewport v;
        v.SetRectOn(c.x, c.y, c.w, c.h, c.screenW, c.screenH);
        EXPECT_EQ((std::vector<uint32_t>{v.rect.x, v.rect.y, v.rect.width, v.rect.height, v.targetWidth, v.targetHeight}),
                  (std::vector<uint32_t>{c.px, c.py, c.pw, c.ph, c.screenW, c.screenH}));
        // Centres are whole or half pixels, which a float holds exactly, so no tolerance is
        // needed.
        EXPECT_EQ(v.rect.centerX, c.cx);
        EXPECT_EQ(v.rect.centerY, c.cy);
        EXPECT_EQ(v.rect.tag, -1);
        // The projection scale follows the rectangle on the horizontal axis.
        EXPECT_NEAR(v.camera.projectionScale, float(c.pw) / (2.0f * std::tan(0.6f)), 1e-2f);
    }
}

TEST(Camera, StartsAtTheDefaultsAndClampsNearAgainstFar) {
    Z3D_Camera c;
    EXPECT_EQ(c.flags, Z3D_Camera::Perspective);
    EXPECT_FLOAT_EQ(c.fieldOfView, 1.2f);
    EXPECT_FLOAT_EQ(c.scaleX, 1.0f / std::tan(0.6f));
    EXPECT_FLOAT_EQ(c.nearDistance, 0.05f);
    EXPECT_FLOAT_EQ(c.farDistance, 10000.0f);
    // The lower limit for near scales with far: 0.05 at 10000 and 0.0005 at 100, five millionths
    // of it in both rows. A near beyond far is pulled back to 9990, just in front of 10000, and a
    // far of 0 comes out as 10000.
    struct Case {
        float n, f, wantNear, wantFar;
    } cases[] = {{0, 10000, 0.05f, 10000}, {20000, 10000, 9990, 10000}, {5, 0, 5, 10000}, {1e-9f, 100, 0.0005f, 100}};
    for (const Case& k : cases) {
        Z3D_Camera cam;
        cam.SetNearFar(k.n, k.f);
        EXPECT_FLOAT_EQ(cam.nearDistance, k.wantNear) << k.n << " " << k.f;
        EXPECT_FLOAT_EQ(cam.farDistance, k.wantFar);
    }
    // The angle is held between 0.05 and 2.8 radians. Staying below pi keeps the tangent of the
    // half-angle finite and positive, and staying above 0 keeps its reciprocal finite.
    c.SetFieldOfView(10.0f);
    EXPECT_FLOAT_EQ(c.fieldOfView, 2.8f);
    c.SetFieldOfView(0.0f);
    EXPECT_FLOAT_EQ(c.fieldOfView, 0.05f);
}

TEST(Camera, KeepsTheViewMatrixTheInverseOfTheWorldMatrix) {
    Z3D_Camera c;
    // A quarter turn about z plus a translation, so a view matrix that forgot to invert either
    // part would fail the product below.
    const Matrix4 m{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {3, 4, 5, 1}}};
    OBJ_TransformSetMatrix(c, m);
    Matrix4 product;
    mth::MTH_Matrix4Mul(product, c.world, c.view);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
    // Setting the position has to refresh the view as well: the camera's own position must land on
    // the view origin.
    c.SetPosition({-1, 2, 7});
    ExpectNear(mth::MTH_MulPoint({-1, 2, 7}, c.view), {0, 0, 0});
    // The perspective bit already in its state leaves the view alone.
    c.view.m[0][0] = 42.0f;
    // The 42 planted above is a marker that survives only if this call does not rebuild the view.
    c.SetPerspective(true);
    EXPECT_EQ(c.view.m[0][0], 42.0f);
    // Here the bit does change and the view is rebuilt. Element [0][0] returns to 0 because the
    // quarter turn is still in the world matrix.
    c.SetPerspective(false);
    EXPECT_EQ(c.flags & Z3D_Camera::Perspective, 0u);
    EXPECT_EQ(c.view.m[0][0], 0.0f);

    // From an object's frame: axes x, -z, y.
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    t.position = {1, 2, 3};
    OBJ_TransformFromFrame(c, t);
    EXPECT_TRUE(Same(c.world, Matrix4{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {1, 2, 3, 1}}}));
}

// A cube face looks along one axis with the second camera axis up; the
// sixth face looks the other way from the fifth.
TEST(CubeFaces, FollowTheFaceTable) {
    // Rows of each face after the transpose: image of x, of y, of z.
    const Vector3 want[6][3] = {
        {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},  {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
    };
    for (uint32_t f = 0; f < 6; ++f) {
        Matrix4 m;
        // The planted 7 shows that the function fills the last column too instead of relying on an
        // identity matrix from the caller.
        m.m[0][3] = 7.0f;  // every element is written
        MTH_CubeFaceMatrix(m, f);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(m.Row(r).x, want[f][r].x) << f << " " << r;
            EXPECT_EQ(m.Row(r).y, want[f][r].y) << f << " " << r;
            EXPECT_EQ(m.Row(r).z, want[f][r].z) << f << " " << r;
            EXPECT_EQ(m.m[r][3], 0.0f);
        }
        EXPECT_TRUE(m.Row(3) == (Vector3{0, 0, 0}));
        EXPECT_EQ(m.m[3][3], 1.0f);
    }
}

TEST(Viewport, PixelProjectionCoversTheRectangleAndIsPlacedInTheTarget) {
    Z3D_Viewport vp;
    vp.rect.x = 200;  // the upper right quarter of the target
    vp.rect.y = 0;
    vp.rect.width = 200;
    vp.rect.height = 100;
    vp.targetWidth = 400;
    vp.targetHeight = 200;
    Matrix4 out, full;
    // The last argument selects pixel coordinates, counted from the rectangle's own corner with y
    // down. `full` maps the rectangle to the whole clip range, `out` to its share of the target.
    vp.BuildCameraProjection(out, full, true);
    EXPECT_EQ(Clip(full, 0, 0, 0), (std::vector<float>{-1, 1, 0.5f, 1}));
    EXPECT_EQ(Clip(full, 200, 100, 0), (std::vector<float>{1, -1, 0.5f, 1}));
    // The rectangle covers x 200 to 400 of 400, which is clip 0 to 1, and the top 100 of 200 rows,
    // which is clip 1 down to 0.
    EXPECT_EQ(Clip(out, 0, 0, 0), (std::vector<float>{0, 1, 0.5f, 1}));
    EXPECT_EQ(Clip(out, 200, 100, 0), (std::vector<float>{1, 0, 0.5f, 1}));

    // Perspective: the rectangle's centre lands on the quarter's centre at any depth.
    vp.BuildCameraProjection(out, full, false);
    // The shift into the quarter must grow with w, otherwise the divide would make it shrink with
    // distance. Two depths tell the two apart.
    for (float depth : {1.0f, 10.0f}) {
        const std::vector<float> centre = Clip(out, 0, 0, depth);
        EXPECT_NEAR(centre[0] / centre[3], 0.5f, 1e-6f);
        EXPECT_NEAR(centre[1] / centre[3], 0.5f, 1e-6f);
    }
    const std::vector<float> far = Clip(full, 0, 0, vp.camera.farDistance);
    EXPECT_NEAR(far[2] / far[3], 1.0f, 1e-4f);
    // Horizontal field of view: the height's scale is the width's times the aspect.
    EXPECT_NEAR(full.m[1][1], full.m[0][0] * 2.0f, 1e-5f);

    // Orthographic: the shift is on the translation row.
    vp.camera.SetPerspective(false);
    // The size is half the visible width: x = 4 reaches the right clip edge in `full`.
    vp.camera.orthoSize = 4.0f;
    vp.BuildCameraProjection(out, full, false);
    EXPECT_NEAR(Clip(out, 0, 0, 1)[0], 0.5f, 1e-6f);
    EXPECT_NEAR(Clip(full, 4, 0, 1)[0], 1.0f, 1e-6f);
}

TEST(Viewport, ProjectsAndUnprojectsPointsBothWays) {
    Z3D_Viewport vp;
    // On 800 x 600 this gives a 400 x 300 rectangle at (200, 300), so its centre is at target
    // pixel (400, 450).
    vp.SetRectOn(0.25f, 0.5f, 0.5f, 0.5f, 800, 600);
    Z3D_Camera& c = vp.camera;
    OBJ_TransformSetMatrix(c, Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, -5, 1}}});
    // The camera plane and behind.
    for (float z : {0.0f, -3.0f}) {
        // With the second argument false the point is already in camera space: its z comes back
        // unchanged although the camera stands at z = -5. A depth of 0 or less cannot be divided
        // by, so x and y become 2^31 as an off-screen mark.
        const Vector3 s = vp.ProjectPoint({1, 1, z}, false, true, true);
        EXPECT_EQ(s.x, 2147483648.0f);
        EXPECT_EQ(s.y, 2147483648.0f);
        EXPECT_EQ(s.z, z);
    }
    struct Case {
        bool perspective, inPixels, fromOrigin;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, true}};
    for (const Case& k : cases) {
        c.SetPerspective(k.perspective);
        // The scale depends on the projection mode, so it is refreshed after the switch and before
        // anything is projected.
        vp.UpdateProjectionScale();
        const Vector3 world{10.5f, -0.75f, 3.0f};
        // Relative to the camera at (10, 0, -5) the point is (0.5, -0.75, 8). Unprojecting returns
        // the world point under perspective but this camera-space point in the orthographic cases.
        // With perspective, pixels and target origin, x is about 400 + 292.3 * 0.5 / 8 = 418.3.
        const Vector3 s = vp.ProjectPoint(world, true, k.inPixels, k.fromOrigin);
        if (k.perspective && k.inPixels && k.fromOrigin) {
            // The centre of the rectangle in target pixels plus the scaled offset.
            EXPECT_NEAR(s.x, 400.0f + c.projectionScale * 0.5f / 8.0f, 1e-3f);
        }
        ExpectNear(vp.UnprojectPoint(s, k.perspective, k.inPixels, k.fromOrigin),
                   k.perspective ? world : Vector3{0.5f, -0.75f, 8.0f}, 1e-3f);
    }
}

TEST(Viewport, BoundsBehindTheCameraAreOffScreenButStillMeasured) {
    Z3D_Viewport vp;
    vp.SetRectOn(0, 0, 1, 1, 640, 480);
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    const mth::Box box = mth::Box::FromMinMax({-1, -1, 4}, {1, 1, 6});
    Vector3 mn, mx;
    EXPECT_TRUE(vp.ProjectBounds(box, t, mn, mx));
    EXPECT_NEAR(mn.z, 4.0f, 1e-5f);
    EXPECT_NEAR(mx.z, 6.0f, 1e-5f);
    // Moved back by 20, the box spans depth -16 to -14. The call reports false, yet the depth
    // range is still filled in.
    t.position = {0, 0, -20};
    EXPECT_FALSE(vp.ProjectBounds(box, t, mn, mx));
    EXPECT_EQ(mx.x, 2147483648.0f);
    EXPECT_NEAR(mn.z, -16.0f, 1e-5f);
}

TEST(LevelOfDetail, DistanceAndScreenSizeStayInTheirRanges) {
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    t.position = {0, 100, 0};
    Matrix4 eye = Matrix4::Identity();
    const Vector3 mn{-1, -1, -1}, tiny{-1e-4f, 0, 0}, mx{1, 1, 1};
    // The whole box diagonal, sqrt(12) or about 3.46, is taken off the distance of 100 before
    // scaling by the field of view: 1.2 * 96.54 is about 115.8.
    EXPECT_NEAR(Z3D_LodDistance(mn, mx, t, eye, 1.2f), 1.2f * (100.0f - std::sqrt(12.0f)), 1e-3f);
    eye.SetTranslation({0, 99.5f, 0});  // inside the diagonal radius
    EXPECT_EQ(Z3D_LodDistance(mn, mx, t, eye, 1.2f), 0.0f);
    EXPECT_EQ(Z3D_LodScreenSize(mn, mx, t, eye, 1.2f), 255);
    // A diagonal of 0.0001 seen from a million units away would round to 0; the size stops at 1.
    eye.SetTranslation({0, -1e6f, 0});
    EXPECT_EQ(Z3D_LodScreenSize(tiny, Vector3{}, t, eye, 1.2f), 1);
    eye.SetTranslation({0, 0, 0});
    // 255 * 3.464 / 100 / tan(0.6) is about 12.9, which rounds to 13.
    EXPECT_EQ(Z3D_LodScreenSize(mn, mx, t, eye, 1.2f),
              uint8_t(std::nearbyint(255.0f * std::sqrt(12.0f) / 100.0f / std::tan(0.6f))));
}

}  // namespace
