#include <gtest/gtest.h>

#include <cmath>

#include "worldviewer/Decals.h"

namespace {

struct LineCase {
    const char* name;
    float p0[2], p1[2], p2[2], p3[2], width;
    float direction[2], inverseLength, inverseWidth, slopeTerm;
};

// The terms of the line's draw; what would divide by zero is 0.
TEST(DecalTest, LineTermsAvoidDividingByZero) {
    const LineCase cases[] = {
        {"along x", {0, 0}, {10, 0}, {0, 0}, {2, 1}, 4, {1, 0}, 0.1f, 0.25f, 10.0f / (2.0f * 4.0f)},
        {"zero length", {5, 5}, {5, 5}, {0, 0}, {2, 1}, 4, {0, 0}, 0, 0.25f, 0},
        {"zero width", {0, 0}, {0, 8}, {0, 0}, {2, 1}, 0, {0, 1}, 0.125f, 0, 0},
        {"flat slope reference", {0, 0}, {3, 4}, {1, 1}, {5, 1}, 2, {0.6f, 0.8f}, 0.2f, 0.5f, 0},
        {"upright slope reference", {0, 0}, {3, 4}, {1, 1}, {1, 5}, 2, {0.6f, 0.8f}, 0.2f, 0.5f, 0},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WorldViewerLineDecal r = WorldViewerMakeLineDecal(c.p0, c.p1, c.p2, c.p3, c.width, 0x80FF4020u);
        for (float v : r.registers) EXPECT_TRUE(std::isfinite(v));
        EXPECT_FLOAT_EQ(r.registers[0], c.p0[0]);
        EXPECT_FLOAT_EQ(r.registers[1], c.p0[1]);
        EXPECT_FLOAT_EQ(r.registers[2], c.direction[0]);
        EXPECT_FLOAT_EQ(r.registers[3], c.direction[1]);
        EXPECT_FLOAT_EQ(r.registers[4], c.inverseLength);
        EXPECT_FLOAT_EQ(r.registers[5], c.inverseWidth);
        EXPECT_FLOAT_EQ(r.registers[6], c.slopeTerm);
        EXPECT_FLOAT_EQ(r.registers[7], 0.5f);
        EXPECT_FLOAT_EQ(r.registers[8], c.p3[0] - c.p2[0]);
        EXPECT_FLOAT_EQ(r.registers[11], c.p2[1]);
        EXPECT_FLOAT_EQ(r.registers[12], 1.0f);            // red
        EXPECT_FLOAT_EQ(r.registers[13], 64.0f / 255.0f);  // green
        EXPECT_FLOAT_EQ(r.registers[14], 32.0f / 255.0f);  // blue
        EXPECT_FLOAT_EQ(r.registers[15], 128.0f / 255.0f);
    }
}

// The quad reaches w / 2 + 2 across the line and 2 past each end, in the
// grid's offset frame; a point keeps a square of w / 2 + 2 every side.
TEST(DecalTest, TheQuadWidensTheLineAndAPoint) {
    const float o = 382.5f;
    const float p2[2] = {0, 0}, p3[2] = {0, 1};
    {
        const float p0[2] = {0, 0}, p1[2] = {10, 0};
        const WorldViewerLineDecal r = WorldViewerMakeLineDecal(p0, p1, p2, p3, 4, 0);
        const float expected[4][2] = {{o - 2, o - 4}, {o - 2, o + 4}, {o + 12, o + 4}, {o + 12, o - 4}};
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(r.corners[c][0], expected[c][0]) << c;
            EXPECT_FLOAT_EQ(r.corners[c][1], expected[c][1]) << c;
        }
    }
    {
        const float p0[2] = {5, 5};
        const WorldViewerLineDecal r = WorldViewerMakeLineDecal(p0, p0, p2, p3, 4, 0);
        const float expected[4][2] = {{o + 1, o + 1}, {o + 1, o + 9}, {o + 9, o + 9}, {o + 9, o + 1}};
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(r.corners[c][0], expected[c][0]) << c;
            EXPECT_FLOAT_EQ(r.corners[c][1], expected[c][1]) << c;
        }
    }
}

}  // namespace

#include "worldviewer/WorldViewer.h"

namespace {

WorldViewerCircle Circle(float x, float inner, float outer) { return {x, -x, inner, outer, {0.25f, 0.5f, 0.75f, 1.0f}}; }

// 33 circles: a quad of eight packs, then one of a single circle whose pack
// is zeroed with profile 1 in the three unused lanes; then the end.
TEST(DecalCirclePacks, ThirtyThreeCirclesMakeEightPacksThenOne) {
    WorldViewer v;
    for (uint32_t list : {0u, 1u}) {
        SCOPED_TRACE(list);
        WorldViewerDecals& d = v.decals[list];
        for (int i = 0; i < 33; ++i) ASSERT_TRUE(d.AddCircle(Circle(float(i), 2.0f, 4.0f)));
        float packs[8][WorldViewerDecals::PackVectors][4];
        uint32_t cursor = 0;
        ASSERT_EQ(d.PackCircles(cursor, packs), 8u);
        EXPECT_EQ(cursor, 32u);
        EXPECT_FLOAT_EQ(packs[7][0][3], 31.0f);
        EXPECT_FLOAT_EQ(packs[7][1][3], -31.0f);
        EXPECT_FLOAT_EQ(packs[2][2][1], 4.0f);
        EXPECT_FLOAT_EQ(packs[2][3][1], 16.0f);
        // Plain: 1 / ((m - r0²)(r1² - m)) with m = ((r0 + r1) / 2)²; contours 1 / r1².
        EXPECT_FLOAT_EQ(packs[0][4][0], list == 0 ? 1.0f / ((9.0f - 4.0f) * (16.0f - 9.0f)) : 1.0f / 16.0f);
        EXPECT_FLOAT_EQ(packs[5][6][2], 0.75f);  // lane 1's colour, blue
        for (float& f : packs[0][0]) f = -99.0f;
        ASSERT_EQ(d.PackCircles(cursor, packs), 1u);
        EXPECT_EQ(cursor, 33u);
        EXPECT_FLOAT_EQ(packs[0][0][0], 32.0f);
        for (int lane = 1; lane < 4; ++lane) {
            for (int vec : {0, 1, 2, 3}) EXPECT_EQ(packs[0][vec][lane], 0.0f) << vec;
            EXPECT_EQ(packs[0][4][lane], 1.0f);
            for (int c = 0; c < 4; ++c) EXPECT_EQ(packs[0][5 + lane][c], 0.0f);
        }
        EXPECT_EQ(d.PackCircles(cursor, packs), 0u);
    }
}

// Zero radii give a zero profile, never a division by zero.
TEST(DecalCirclePacks, ZeroRadiiGiveAZeroProfile) {
    WorldViewer v;
    for (uint32_t list : {0u, 1u}) {
        ASSERT_TRUE(v.decals[list].AddCircle(Circle(1.0f, 0.0f, 0.0f)));
        float packs[8][WorldViewerDecals::PackVectors][4];
        uint32_t cursor = 0;
        ASSERT_EQ(v.decals[list].PackCircles(cursor, packs), 1u);
        EXPECT_EQ(packs[0][4][0], 0.0f) << list;
    }
}

// Scripts add decals only while the decal bit (28) is set, to the list they
// name, and a full list drops what comes.
TEST(DecalLists, AdditionsFollowTheDecalBitAndTheListsBound) {
    WorldViewer v;
    const float a[2] = {0, 0}, b[2] = {4, 0}, c[2] = {0, 0}, e[2] = {1, 1};
    v.State().simulatorFlags &= ~(1u << 28);
    v.AddDecalCircle(1, 2, 3, 4, 0xFFFFFFFFu, 0);
    v.AddDecalLine(a, b, c, e, 2.0f, 0xFFFFFFFFu);
    EXPECT_EQ(v.decals[0].CircleCount() + v.decals[0].LineCount(), 0u);
    v.State().simulatorFlags |= 1u << 28;
    v.AddDecalCircle(1, 2, 3, 4, 0x80FF0000u, 1);
    v.AddDecalCircle(1, 2, 3, 4, 0x80FF0000u, 2);  // no such list
    v.AddDecalLine(a, b, c, e, 2.0f, 0xFFFFFFFFu);
    EXPECT_EQ(v.decals[0].CircleCount(), 0u);
    EXPECT_EQ(v.decals[1].CircleCount(), 1u);
    EXPECT_EQ(v.decals[0].LineCount(), 1u);
    for (uint32_t i = 1; i < WorldViewerDecals::MaxCircles; ++i) v.AddDecalCircle(0, 0, 1, 2, 0, 1);
    EXPECT_EQ(v.decals[1].CircleCount(), WorldViewerDecals::MaxCircles);
    EXPECT_FALSE(v.decals[1].AddCircle(Circle(0, 1, 2)));
    EXPECT_EQ(v.decals[1].CircleCount(), WorldViewerDecals::MaxCircles);
}

}  // namespace
