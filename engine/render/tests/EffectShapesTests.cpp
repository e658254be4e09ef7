// The line, flare and lasso effects: their geometry against hand-computed
// corners, their counts, the stored blocks read from fixtures written
// field by field, and the line and the flare drawn on the real device.
#include <gtest/gtest.h>

#include <cmath>

#include "EffectDrawKit.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/effects/EffectShapes.h"
#include "testing/BigFileBuilder.h"

namespace {

using mth::Vector3;

Vector3 At(const Z3D_EffectVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

// Compares axis by axis to within 1e-5, which leaves room for rounding in Build, and a failure
// shows which component is off.
void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Build moves both ends sideways along the cross product of the view, taken from the nearest point
// of the segment, and the direction from A to B, scaled to the width of 0.1. For the camera at (2,
// 0, 5) the nearest point is (2, 0, 0), and (0, 0, 1) x (1, 0, 0) gives +Y. For (9, 3, 0) the
// nearest point is held to B, and (5, 3, 0) x (1, 0, 0) gives -Z. End-on the product is zero, so
// the side is taken along Z.
TEST(EffectLine, TheSideFacesTheCameraFromTheNearestPointOfTheSegment) {
    struct Case {
        const char* what;
        Vector3 camera;
        Vector3 side;  // of vertex 0 from A
    } cases[] = {
        {"above the middle", {2, 0, 5}, {0, 0.1f, 0}},
        {"end-on: the fallback direction", {9, 0, 0}, {0, 0, 0.1f}},
        {"beyond B, off the line", {9, 3, 0}, {0, 0, -0.1f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Z3D_EffectLine l;
        l.A = {0, 0, 0}, l.B = {4, 0, 0}, l.Z = {0, 0, 1};
        Z3D_EffectVertex v[4];
        ASSERT_EQ(l.Build(c.camera, v), 4u);
        // The corners run round the quad: A plus, A minus, B minus, B plus. Swapping one pair
        // would cross the edges and fold the ribbon over itself.
        ExpectNear(At(v[0]), l.A + c.side);
        ExpectNear(At(v[1]), l.A - c.side);
        ExpectNear(At(v[2]), l.B - c.side);
        ExpectNear(At(v[3]), l.B + c.side);
        EXPECT_EQ(v[2].u, 1.0f);
        EXPECT_EQ(v[2].v, 1.0f);
    }
    Z3D_EffectLine still;
    // Equal ends leave no direction to cross with the view, so Build answers 0 vertices and there
    // is nothing to draw.
    still.A = still.B = {1, 1, 1};
    Z3D_EffectVertex v[4];
    EXPECT_EQ(still.Build({0, 0, 5}, v), 0u);
}

// The camera at (0, 0, 10) looking down: X (1, 0, 0), Y (0, 1, 0).
mth::Matrix4 Camera() {
    // Row 2 is the axis the camera looks along. The X and Y rows stay those of the identity, so
    // the flare corners expected below are plain offsets in world x and y.
    mth::Matrix4 m = mth::Matrix4::Identity();
    m.SetRow(2, {0, 0, -1});
    m.SetTranslation({0, 0, 10});
    return m;
}

// An oriented flare of s segments takes s + 3 vertices and 6 * s indices: 4 and 6 for one segment,
// 8 and 30 for five. The stretch, asked for by flags 1, adds two vertices and six indices; the
// offset of 0.2 without it leaves the counts alone.
TEST(EffectFlare, ShapesFollowOrientationStretchAndSegments) {
    struct Case {
        const char* what;
        uint8_t oriented, flags, segments;
        Vector3 sight;
        float offset, stretch;
        uint32_t vertices, indices;
    } cases[] = {
        {"screen-aligned diamond", 0, 12, 1, {0, 0, 0}, 0, 1, 4, 6},
        {"oriented, one segment, stretched", 1, 1, 1, {1, 0, 0}, 0.2f, 1, 6, 12},
        {"oriented, not stretched", 1, 0, 1, {1, 0, 0}, 0.2f, 1, 4, 6},
        {"a fan of five", 1, 0, 5, {1, 0, 0}, 0, 1, 8, 30},
        {"no segments read as one", 1, 0, 0, {1, 0, 0}, 0, 1, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Z3D_EffectFlare f;
        f.oriented = c.oriented, f.flags = c.flags, f.segments = c.segments, f.sight = c.sight;
        f.offset = c.offset, f.stretch = c.stretch, f.arcHalfAngle = 0.5f;
        f.position = {1, 2, 0};
        // Build is not told how long the arrays are, so they have to be as large as the type's own
        // limits.
        Z3D_EffectVertex v[Z3D_EffectFlare::MaxVertices];
        uint16_t idx[Z3D_EffectFlare::MaxIndices];
        uint32_t nv = 0, ni = 0;
        f.Build(Camera(), {0, 1, 0}, v, nv, idx, ni);
        EXPECT_EQ(nv, c.vertices);
        EXPECT_EQ(ni, c.indices);
        // An index at or past nv would make the device read vertices that Build did not write.
        for (uint32_t i = 0; i < ni; ++i) EXPECT_LT(idx[i], nv);
        if (c.oriented == 0) {
            // Plus and minus the size along the camera's axes; texture
            // corners (0, 0) at +Y, (1, 0) at +X, (1, 1) at -Y, (0, 1) at -X.
            ExpectNear(At(v[0]), {1, 3, 0});
            ExpectNear(At(v[1]), {2, 2, 0});
            ExpectNear(At(v[2]), {1, 1, 0});
            ExpectNear(At(v[3]), {0, 2, 0});
            EXPECT_EQ(v[3].u, 0.0f);
            EXPECT_EQ(v[3].v, 1.0f);
        }
    }
    // The sight straight at the camera: factor 0, no arc or stretch.
    Z3D_EffectFlare f;
    // The camera stands at z = 10 on the sight's own axis, so the sight has no direction on the
    // screen to stretch along. Flags 1 gave six vertices above; here the plain quad of four
    // remains.
    f.oriented = 1, f.flags = 1, f.sight = {0, 0, 1}, f.position = {0, 0, 0};
    Z3D_EffectVertex v[Z3D_EffectFlare::MaxVertices];
    uint16_t idx[Z3D_EffectFlare::MaxIndices];
    uint32_t nv = 0, ni = 0;
    f.Build(Camera(), {0, 1, 0}, v, nv, idx, ni);
    EXPECT_EQ(nv, 4u);
}

// A ribbon has a cross section of two vertices at each inner point and at both ends, so 15 inner
// points make 2 * 17 = 34 vertices, and the two ribbons of mode 1 make 68. Mode 2 with a count of
// 10 gives 18, which is a ribbon through 7 inner points, and a count of 0 still leaves one quad
// from A to B.
TEST(EffectLasso, RibbonsCountTheirPointsAndLieOnTheChordWithoutCurves) {
    struct Case {
        uint16_t mode;
        uint32_t count;
        size_t vertices;
    } cases[] = {{1, 15, 68}, {4, 15, 34}, {2, 10, 18}, {4, 0, 4}};
    for (const Case& c : cases) {
        // Both values are packed into one number for the trace: 415 is mode 4 with a count of 15.
        SCOPED_TRACE(c.mode * 100 + c.count);
        Z3D_EffectLasso l;
        l.mode = c.mode, l.count = c.count;
        l.A = {0, 0, 0}, l.B = {8, 0, 0};
        l.Step();
        std::vector<Z3D_EffectVertex> v;
        std::vector<uint16_t> i;
        l.Build(Camera(), v, i);
        EXPECT_EQ(v.size(), c.vertices);
        EXPECT_EQ(i.size(), (c.mode == 1 ? 2u : 1u) * 6 * (l.allocated + 1));
        for (uint16_t k : i) EXPECT_LT(k, v.size());
        // The points array leaves out A and B. With 15 points on the chord from 0 to 8, the first
        // lies at 8 * 1 / 16 = 0.5 and the last at 7.5.
        for (uint32_t p = 0; p < l.allocated; ++p) EXPECT_NEAR(l.points[p].x, 8.0f * float(p + 1) / float(l.allocated + 1), 1e-5f);
    }
}

// The blocks are packed without padding: 44 bytes for the line, 60 for the flare and 86 for the
// lasso. The lasso's 16-bit mode ends at byte 30, so the floats after it are not on four-byte
// boundaries and a naturally aligned struct laid over the block would misread them.
TEST(EffectShapes, StoredBlocksAreReadWholeAndCountsHeldToTheLimit) {
    qeltest::ResourceBuilder line;
    for (float f : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 0.f, 1.f, 0.f}) line.F32(f);
    line.U32(0xFF102030u).F32(0.25f);
    qeltest::ResourceBuilder flare;
    for (float f : {1.f, 2.f, 3.f, 0.f, 1.f, 0.f, 2.f, 0.5f, 0.1f, 3.f, 1.5f, 0.7f}) flare.F32(f);
    flare.U8(3).U8(1).U8(6).U8(9).U32(0xFFFF0000u).U32(77);
    qeltest::ResourceBuilder lasso;
    lasso.U32(5000).U32(0xFF00FF00u).U32(1).F32(1).F32(2).F32(0.3f).F32(4).U16(3);
    for (float f : {0.f, 0.f, 0.f, 9.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f}) lasso.F32(f);
    lasso.U32(0x11).U32(0x22);
    const qeltest::Bytes bytes[3] = {line.Payload(), flare.Payload(), lasso.Payload()};
    EXPECT_EQ(bytes[0].size(), Z3D_EffectLine::StoredBytes);
    EXPECT_EQ(bytes[1].size(), Z3D_EffectFlare::StoredBytes);
    EXPECT_EQ(bytes[2].size(), Z3D_EffectLasso::StoredBytes);
    // A cut of 1 takes away just the last byte. Load must then fail before it changes a field, or
    // an effect would be left half default and half stored.
    for (size_t cut = 0; cut < 2; ++cut) {
        SCOPED_TRACE(cut);
        MemoryStream s0(bytes[0].data(), uint32_t(bytes[0].size() - cut)), s1(bytes[1].data(), uint32_t(bytes[1].size() - cut)),
            s2(bytes[2].data(), uint32_t(bytes[2].size() - cut));
        StreamReader r0(&s0, false), r1(&s1, false), r2(&s2, false);
        Z3D_EffectLine l;
        Z3D_EffectFlare f;
        Z3D_EffectLasso a;
        EXPECT_EQ(l.Load(r0), cut == 0);
        EXPECT_EQ(f.Load(r1), cut == 0);
        EXPECT_EQ(a.Load(r2), cut == 0);
        if (cut) {
            EXPECT_EQ(l.width, 0.1f);  // nothing taken from a short block
            EXPECT_EQ(a.count, 15u);
            continue;
        }
        EXPECT_EQ(l.B.z, 6.0f);
        EXPECT_EQ(l.width, 0.25f);
        EXPECT_EQ(f.arcHalfAngle, 0.7f);
        EXPECT_EQ(f.segments, 6u);
        EXPECT_EQ(f.storedWord, 77u);
        EXPECT_EQ(a.count, 1000u);
        EXPECT_EQ(a.mode, 3u);
        EXPECT_EQ(a.B.x, 9.0f);
        EXPECT_EQ(a.curveKeys[1], 0x22u);
    }
}

// On the display's device, in clip space: the line's ribbon across x and
// the flare's round glow where they stand.
class EffectShapesDraw : public effectkit::EffectDrawTest {};

TEST_F(EffectShapesDraw, TheLineAndTheFlareAreDrawnWhereTheyStand) {
    Z3D_EffectLine l;
    l.A = {-0.8f, 0.5f, 0.5f}, l.B = {0.8f, 0.5f, 0.5f}, l.width = 0.1f, l.colour = 0xFFFF3020u;
    Z3D_EffectVertex lv[4];
    // The view runs along -Z and the line along x, so the ribbon covers y from 0.4 to 0.6; the
    // sample at 0.7 is clear of it.
    ASSERT_EQ(l.Build({0, 0.5f, -5}, lv), 4u);  // the camera in front: the side along y
    Z3D_EffectFlare f;
    f.position = {0, -0.4f, 0.5f}, f.size = 0.3f, f.colour = 0xFF20A0FFu;
    Z3D_EffectVertex fv[Z3D_EffectFlare::MaxVertices];
    uint16_t fi[Z3D_EffectFlare::MaxIndices];
    uint32_t nv = 0, ni = 0;
    mth::Matrix4 camera = mth::Matrix4::Identity();
    camera.SetTranslation({0, -0.4f, -5});
    f.Build(camera, {0, 1, 0}, fv, nv, fi, ni);
    const std::vector<uint32_t> px = DrawInClipSpace([&] {
        // This call counts quads and the next one triangles, so four vertices pass as 1 and the
        // index count is divided by three.
        Z3D_EffectDrawQuads(lv, 1, Z3D_EffectTechnique::Ribbon);
        Z3D_EffectDrawTriangles(fv, nv, fi, ni / 3, Z3D_EffectTechnique::Sprite);
    });
    // Shifting by 16 picks red, which the line's colour holds at 0xFF, and the low byte is blue,
    // which the flare's holds at 0xFF. The last sample is 0.27 off the flare's centre on both
    // axes, about 0.38 away and so beyond its size of 0.3.
    EXPECT_GT((At(px, 0.0f, 0.5f) >> 16) & 0xFF, 0x80u) << std::hex << At(px, 0.0f, 0.5f);  // the line's middle
    EXPECT_LT((At(px, 0.0f, 0.7f) >> 16) & 0xFF, 0x10u);                                   // off its side
    EXPECT_GT(At(px, 0.0f, -0.4f) & 0xFF, 0xC0u) << std::hex << At(px, 0.0f, -0.4f);       // the flare's middle
    EXPECT_LT(At(px, 0.27f, -0.13f) & 0xFF, 0x10u);  // a corner of its quad, outside the glow
}

}  // namespace
