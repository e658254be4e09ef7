// Profile extrusion: the builders, the integration, the ring of profiles
// with its gaps and fading, the geometry's counts and indices, the stored
// block read from fixtures written field by field, and the trail drawn on
// the real device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EffectDrawKit.h"
#include "core/Stream.h"
#include "core/Random.h"
#include "core/StreamReader.h"
#include "render/effects/TrailKinds.h"
#include "render/effects/TrailProfiler.h"
#include "render/visuals/TrailVisual.h"
#include "testing/BigFileBuilder.h"

namespace {

using mth::Vector3;

// A line model of n points a unit apart along x, emitted at the frame
// origin, a profiles ring, nothing random, no gravity.
Z3D_TRGProfilerData Line(uint32_t n, uint32_t profiles) {
    Z3D_TRGProfilerData d;
    d.builderPoints = n;
    d.modelProfiles = profiles;
    d.gravity = 0;
    d.segmentSizeMin = 0;
    d.BuildLine();
    return d;
}

TEST(TrailProfiler, BuildersGiveTheirPointsAndLinks) {
    struct Case {
        const char* what;
        bool ring;
        uint32_t asked, centred;
        float spacing;
        uint32_t points, links;
        float firstX, lastX;
    } cases[] = {
        {"line of one point", false, 1, 0, 1, 2, 1, 0, 1},
        {"centred line", false, 3, 1, 2, 3, 2, -2, 2},
        {"ring of three", true, 3, 0, 1, 4, 4, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Z3D_TRGProfilerData d;
        d.builderPoints = c.asked;
        d.lineCentred = c.centred;
        d.lineSpacing = c.spacing;
        d.axis = c.ring ? 2 : 0;  // the ring in the x-y plane
        if (c.ring) d.BuildCircle();
        else d.BuildLine();
        ASSERT_EQ(d.modelPoints, c.points);
        ASSERT_EQ(d.modelLinks, c.links);
        EXPECT_NEAR(d.points.front().position.x, c.ring ? 1.0f : c.firstX, 1e-5f);
        EXPECT_NEAR(d.points.back().position.x, c.ring ? 0.0f : c.lastX, 1e-5f);
        // Every link joins points that exist; the ring closes on point 0.
        for (const Z3D_TRGProfileLink& l : d.links) {
            EXPECT_LT(l.a, c.points);
            EXPECT_LT(l.b, c.points);
        }
        if (c.ring) {
            EXPECT_EQ(d.links.back().b, 0u);
        }
        EXPECT_EQ(d.active, 1u);
    }
}

TEST(TrailProfiler, IntegrationAppliesGravityForceAndFriction) {
    struct Case {
        const char* what;
        float gravity, friction;
        Vector3 speed;
        Vector3 velocityAfterTwo;  // after the step that emitted and one more
    } cases[] = {
        {"undamped", 0, 0, {3, 0, 0}, {3, 0, 0}},
        {"friction 1 stops every axis", 0, 1, {3, 2, 1}, {0, 0, 0}},
        {"gravity alone", -95, 0, {0, 0, 0}, {0, 0, -95 * 0.1f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MTH_FillRandomTable();
        Z3D_TRGProfilerData d = Line(2, 4);
        d.gravity = c.gravity;
        d.friction = {c.friction, c.friction, c.friction};
        for (Z3D_TRGProfilePoint& p : d.currentPoints) p.initialSpeed = c.speed;
        d.Step(0.1f);  // emits: the new points have not moved yet
        const Z3D_TRGSimPoint& p = d.sim[size_t(d.ringIndex) * d.pointsPerProfile];
        EXPECT_EQ(p.position.z, 0.0f);
        d.T = {0, 0, 5};  // the next profile further away, so that this one stays
        d.Step(0.1f);
        EXPECT_NEAR(p.velocity.x, c.velocityAfterTwo.x, 1e-4f);
        EXPECT_NEAR(p.velocity.y, c.velocityAfterTwo.y, 1e-4f);
        EXPECT_NEAR(p.velocity.z, c.velocityAfterTwo.z, 1e-4f);
        if (c.gravity != 0) {
            EXPECT_NEAR(p.position.z, c.gravity * 0.1f * 0.1f, 1e-5f);  // speed first, then place
        }
    }
}

TEST(TrailProfiler, TheRingKeepsOneSlotEmptyAndCloseProfilesAreReplaced) {
    MTH_FillRandomTable();
    Z3D_TRGProfilerData d = Line(3, 10);
    d.segmentSizeMin = 0.5f;
    auto marked = [&d] { return uint32_t(std::count_if(d.alive.begin(), d.alive.end(), [](int32_t a) { return a; })); };
    // Standing still: every emission replaces the last one.
    for (int i = 0; i < 5; ++i) d.Step(1.0f / 30.0f);
    EXPECT_EQ(marked(), 2u);
    for (int i = 0; i < 30; ++i) {
        d.T = {0, float(i), 0};
        d.Step(1.0f / 30.0f);
        EXPECT_LE(marked(), 9u);  // the slot after the newest is always empty
    }
    EXPECT_EQ(marked(), 9u);
    EXPECT_EQ(d.triangles, 8u * 2 * 2);  // eight pairs of two links
    EXPECT_EQ(d.vertices, 9u * 3);
}

TEST(TrailProfiler, AlphaIsCutAtEmissionAndFallsEachStep) {
    MTH_FillRandomTable();
    Z3D_TRGProfilerData d = Line(2, 20);
    for (Z3D_TRGProfilePoint& p : d.currentPoints) p.colourA = 0xFF112233u;
    d.Step(0.1f);
    const uint32_t slot = d.ringIndex;
    const Z3D_TRGSimPoint& p = d.sim[size_t(slot) * d.pointsPerProfile];
    EXPECT_EQ(p.colour, 0xE0112233u);
    d.T = {0, 5, 0};
    d.Step(0.1f);  // its first integration, and a committed emission ten slots away
    EXPECT_EQ(p.colour >> 24, 0xDEu);
}

TEST(TrailProfiler, GeometryStaysWithinItsVerticesInBothLayouts) {
    for (uint32_t oneUV : {0u, 1u}) {
        SCOPED_TRACE(oneUV);
        MTH_FillRandomTable();
        Z3D_TRGProfilerData d;
        d.builderPoints = 6;
        d.modelProfiles = 12;
        d.axis = 2;
        d.oneUVPerPoint = oneUV;
        d.gravity = 0;
        d.segmentSizeMin = 0;
        d.BuildCircle();
        std::vector<Z3D_EffectVertex> v;
        std::vector<uint16_t> i;
        d.Step(0.1f);
        EXPECT_FALSE(d.FillGeometry(v, i));  // one profile: vertices but no triangles
        for (int k = 1; k < 40; ++k) {
            d.T = {0, 0, float(k)};
            d.Step(0.1f);
        }
        ASSERT_TRUE(d.FillGeometry(v, i));
        EXPECT_EQ(i.size(), size_t(d.triangles) * 3);
        EXPECT_EQ(v.size(), oneUV ? size_t(11) * 6 * 2 : size_t(11) * 6);
        EXPECT_LT(*std::max_element(i.begin(), i.end()), v.size());
    }
}

TEST(TrailProfiler, ChannelsRefuseCountsWhileRunningAndLinksPastThePoints) {
    Z3D_TRGProfilerData d = Line(3, 5);
    d.SetInt(100, 50);  // running: the buffers keep their size
    EXPECT_EQ(d.pointsPerProfile, 3u);
    EXPECT_EQ(d.currentPoints.size(), 3u);
    d.SetInt(105, 1);
    d.SetInt(106, 2);
    EXPECT_EQ(d.currentLinks[1].a, 2u);
    d.SetInt(107, 3);  // no point 3
    EXPECT_EQ(d.currentLinks[1].b, 2u);
    d.SetInt(105, 9);  // no link 9: nothing addressed
    d.SetFloat(101, 0.5f);
    d.SetInt(104, 7);
    d.SetVector(100, {1, 1, 1});
    EXPECT_EQ(d.currentPoints[2].position.x, 2.0f);
}

TEST(TrailProfiler, SlotZeroWithoutANeighbourKeepsItsNormals) {
    MTH_FillRandomTable();
    Z3D_TRGProfilerData d = Line(3, 4);
    d.computeNormal = 1;
    d.Step(0.1f);
    ASSERT_EQ(d.alive[0] != 0, true);
    for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(mth::MTH_SqrNorm(d.sim[j].normal), 0.0f);
    d.T = {0, 0, 2};
    d.Step(0.1f);  // slot 1 follows: slot 0 now has a neighbour
    EXPECT_NEAR(mth::MTH_Norm(d.sim[0].normal), 1.0f, 1e-5f);
}

// The stored block, field by field: enabled, preset, friction, gravity,
// segment size, normal, tangent, the four frame rows, v tiling (16 bits),
// relative, compute normal, one UV per point, then profiles, links and
// points, each point (position, speed, random speed, random position,
// force, floor, colours A and B) and each link (a, b, u at a and b).
qeltest::Bytes Block(uint32_t enabled, uint32_t profiles, uint32_t links, uint32_t points, uint32_t linkB) {
    qeltest::ResourceBuilder b;
    b.U32(enabled);
    if (!enabled) return b.Payload();
    b.U32(0);
    b.F32(0.1f).F32(0.2f).F32(0.3f).F32(-9.5f).F32(0.25f);
    b.F32(0).F32(0).F32(1);
    b.F32(0).F32(1).F32(0).F32(0);
    for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 4.f, 5.f, 6.f}) b.F32(f);
    b.U16(3).U32(1).U32(0).U32(0);
    b.U32(profiles).U32(links).U32(points);
    for (uint32_t p = 0; p < points; ++p) {
        b.F32(float(p)).F32(0).F32(0);  // position
        b.F32(0).F32(0).F32(2);  // initial speed
        b.F32(0).F32(0).F32(0);  // random speed
        b.F32(0).F32(0.5f).F32(0);  // random position
        b.F32(0).F32(0).F32(0);  // force
        b.F32(-50).U32(0xFF00FF00u).U32(0xFF0000FFu);
    }
    for (uint32_t l = 0; l < links; ++l) b.U32(l).U32(l + 1 == links ? linkB : l + 1).F32(0).F32(1);
    return b.Payload();
}

TEST(TrailProfiler, PresetTwoShapesSixPointsFromTheHeightAndTheOrientation) {
    Z3D_TRGProfilerData d;
    d.ChoosePreset(2);
    ASSERT_NE(d.dynamic.record, nullptr);
    d.world.SetTranslation({3, 4, 0.5f});
    d.Step(0.1f);
    // The configuring step: c = |0 - (0.5 - 0.2)| / 2 = 0.15; with speed 1,
    // f = 0.4, g = 0.23, r = 1 on the fixed basis: W1 = 41.067, W2 = 14.067,
    // W3 = 2.3, W4 = 2.4, H3 = 7.331, H1 = 0.9775, y0 = 1.01667.
    ASSERT_EQ(d.pointsPerProfile, 6u);
    ASSERT_EQ(d.linksPerProfile, 5u);
    EXPECT_EQ(d.profiles, 30u);
    EXPECT_EQ(d.currentLinks[2].uA, 0.5f);
    EXPECT_NEAR(d.gravity, -95.5f * 0.3f, 1e-4f);
    struct Row {
        uint32_t point;
        Vector3 position, initialSpeed;
    } rows[] = {
        {0, {-7.33125f, 1.016667f, 0}, {-61.6f * 1.7f, 1.7f, 14.066667f * 1.7f}},
        {5, {7.33125f, 1.016667f, 7.33125f}, {3.45f * 1.7f, 1.7f, 4.7f * 1.7f}},
        {3, {0.9775f, 1.016667f, 0.9775f}, {-2 * 0.85f, 0.85f, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.point);
        const Z3D_TRGProfilePoint& p = d.currentPoints[r.point];
        EXPECT_NEAR(p.position.x, r.position.x, 1e-3f);
        EXPECT_NEAR(p.position.y, r.position.y, 1e-4f);
        EXPECT_NEAR(p.position.z, r.position.z, 1e-3f);
        EXPECT_NEAR(p.initialSpeed.x, r.initialSpeed.x, 1e-2f);
        EXPECT_NEAR(p.initialSpeed.y, r.initialSpeed.y, 1e-4f);
        EXPECT_NEAR(p.initialSpeed.z, r.initialSpeed.z, 1e-2f);
        EXPECT_EQ(p.floor, 0.0f) << "the floor terms of a fresh record are 0";
    }
    EXPECT_NEAR(d.currentPoints[0].randomSpeed.x, -61.6f * 0.3f, 1e-2f);
    // Facing +x the left side (points 0 to 2) is the brighter.
    EXPECT_EQ(d.currentPoints[0].colourA, d.currentPoints[2].colourA);
    EXPECT_GT(d.currentPoints[0].colourA & 0xFF, d.currentPoints[5].colourA & 0xFF);
    EXPECT_NEAR(d.T.x, 3.0f, 1e-5f);
    EXPECT_NEAR(d.T.z, 0.0f, 1e-5f) << "on the floor height";
    EXPECT_EQ(d.Y.x, 1.0f);
    // Two metres up the profile leaves a gap: the ring moves on.
    const uint32_t slot = d.ringIndex;
    d.world.SetTranslation({3, 4, 2.0f});
    const Vector3 before = d.currentPoints[0].position;
    d.Step(0.1f);
    EXPECT_EQ(d.alive[slot], 0);
    EXPECT_EQ(d.currentPoints[0].position.x, before.x) << "nothing reshaped above the reference height";
    // A copy holds no record and stays still.
    Z3D_TRGProfilerData copy = d;
    EXPECT_EQ(copy.dynamic.record, nullptr);
    copy.world.SetTranslation({3, 4, 0.2f});
    copy.currentPoints[0].position = {9, 9, 9};
    copy.Step(0.1f);
    EXPECT_EQ(copy.currentPoints[0].position.x, 9.0f);
}

TEST(TrailProfiler, StoredBlocksAreReadByVersionAndCheckedAgainstTheirCounts) {
    struct Case {
        const char* what;
        uint32_t version;
        qeltest::Bytes bytes;
        bool loads, active;
        size_t left;  // bytes the reader did not take
    } cases[] = {
        {"version 9 reads nothing", 9, Block(1, 4, 1, 2, 1), true, false, Block(1, 4, 1, 2, 1).size()},
        {"not enabled", 10, Block(0, 0, 0, 0, 0), true, false, 0},
        {"two points, one link", 10, Block(1, 4, 1, 2, 1), true, true, 0},
        {"a link past the points", 10, Block(1, 4, 1, 2, 2), false, false, 0},
        {"too many profiles", 10, Block(1, 5000, 1, 2, 1), false, false, 0},
        {"too many points", 10, Block(1, 4, 1, 100000, 1), false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream stream(c.bytes.data(), uint32_t(c.bytes.size()));
        StreamReader r(&stream, false);
        Z3D_TRGProfilerData d;
        EXPECT_EQ(d.Load(r, c.version), c.loads);
        EXPECT_EQ(d.active, c.active ? 1u : 0u);
        if (c.loads) {
            uint8_t rest[1];
            EXPECT_EQ(r.Read(rest, 1), c.left ? 1u : 0u);
        }
        if (c.active) {
            EXPECT_EQ(d.pointsPerProfile, 2u);
            EXPECT_EQ(d.profiles, 4u);
            EXPECT_EQ(d.T.y, 5.0f);
            EXPECT_EQ(d.vTiling, 3u);
            EXPECT_EQ(d.relative, 1u);
            EXPECT_EQ(d.gravity, -9.5f);
            EXPECT_EQ(d.currentPoints[1].position.x, 1.0f);
            EXPECT_EQ(d.currentPoints[0].initialSpeed.z, 2.0f);
            EXPECT_EQ(d.currentPoints[0].randomPosition.y, 0.5f);
            EXPECT_EQ(d.currentPoints[0].floor, -50.0f);
            EXPECT_EQ(d.currentPoints[0].colourB, 0xFF0000FFu);
        }
    }
    // Cut anywhere: the load fails.
    const qeltest::Bytes whole = Block(1, 4, 1, 2, 1);
    for (size_t cut : {size_t(3), size_t(10), whole.size() / 2, whole.size() - 1}) {
        MemoryStream stream(whole.data(), uint32_t(cut));
        StreamReader r(&stream, false);
        Z3D_TRGProfilerData d;
        EXPECT_FALSE(d.Load(r, 10)) << cut;
    }
}

// The trail visual's kind table: kind 3 holds the block, draws itself in
// the transparency pass and takes its channels; another kind refuses them.
TEST(TrailKinds, TheTrailVisualHoldsTheProfilerAndItsChannels) {
    Z3D_RegisterTrailKinds();
    Z3D_TRG t;
    EXPECT_FALSE(t.DrawsItself());
    ASSERT_TRUE(t.SetKind(3));
    ASSERT_TRUE(t.DrawsItself());
    EXPECT_EQ(t.GetRequirements(nullptr), 0x08u);
    auto* b = static_cast<Z3D_TrailBlock*>(t.KindData());
    b->profiler = Line(2, 4);
    EXPECT_EQ(t.SetFloatParam(100, -3.0f), 1);
    EXPECT_EQ(b->profiler.gravity, -3.0f);
    EXPECT_EQ(t.SetVectorParam(106, {1, 2, 3}), 1);
    EXPECT_EQ(b->profiler.T.z, 3.0f);
    EXPECT_EQ(t.SetFloatParam(20, 1.0f), 0);  // a skid channel
    ASSERT_TRUE(t.SetKind(1));  // rectangles: a channel of the profiler is none of theirs
    EXPECT_TRUE(t.DrawsItself());
    EXPECT_EQ(t.SetFloatParam(100, 1.0f), 0);
    ASSERT_TRUE(t.SetKind(4));  // bone trails draw themselves too, with no channel of the profiler
    EXPECT_TRUE(t.DrawsItself());
    EXPECT_EQ(t.SetFloatParam(100, 1.0f), 0);
}

// The trail on the display's device: a strip in clip space (identity
// view), drawn where its profiles lie and nowhere else.
class TrailDraw : public effectkit::EffectDrawTest {};

TEST_F(TrailDraw, TheStripIsDrawnBetweenItsProfiles) {
    MTH_FillRandomTable();
    Z3D_TrailBlock b;
    b.kind = Z3D_TrailBlock::KindProfiler;
    Z3D_TRGProfilerData& d = b.profiler;
    d.builderPoints = 2;
    d.lineSpacing = 0.4f;
    d.axis = 1;  // along y
    d.modelProfiles = 20;  // the nine slots faded ahead of the newest are empty ones
    d.gravity = 0;
    d.segmentSizeMin = 0;
    d.BuildLine();
    for (Z3D_TRGProfilePoint& p : d.currentPoints) p.colourA = 0xFF20FF20u;
    for (int k = 0; k < 6; ++k) {
        d.T = {-0.6f + 0.2f * float(k), -0.2f, 0.5f};
        b.Step(0.01f, mth::Matrix4::Identity());
    }
    ASSERT_FALSE(b.indices.empty());
    const std::vector<uint32_t> px = DrawInClipSpace([&] {
        Z3D_EffectDrawTriangles(b.drawn.data(), uint32_t(b.drawn.size()), b.indices.data(),
                                uint32_t(b.indices.size() / 3), Z3D_EffectTechnique::Trail);
    });
    auto at = [&](float x, float y) { return At(px, x, y); };
    EXPECT_GT((at(-0.1f, 0.0f) >> 8) & 0xFF, 0xA0u) << std::hex << at(-0.1f, 0.0f);  // inside the strip
    EXPECT_LT((at(-0.1f, 0.5f) >> 8) & 0xFF, 0x10u);  // above it
    EXPECT_LT((at(0.6f, 0.0f) >> 8) & 0xFF, 0x10u);   // past the newest profile
}

}  // namespace
