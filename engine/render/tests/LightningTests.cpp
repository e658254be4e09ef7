// The lightning effect: its point counts, the resize that keeps old points,
// the regeneration and the ribbon it builds, and the stored block.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Random.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/effects/Lightning.h"
#include "render/visuals/EffectVisual.h"
#include "testing/BigFileBuilder.h"

namespace {

using mth::Vector3;

// Checks a lightning bolt as plain numbers: a wanted count is rounded to a full binary tree,
// Resize carries old points to new indices, Advance resizes and gives the points new values, and
// Build turns them into vertex pairs. The last two tests read the bolt's settings from a stream
// and run a bolt inside an effect visual's block. The tests that call Advance directly fill the
// shared random table first, so they don't depend on an earlier test having done it.
TEST(Lightning, CountsRoundToTheNearestFullTree) {
    struct Case {
        uint32_t in, out;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {5, 7}, {10, 7}, {11, 15}, {15, 15}, {1000, 1023}};
    // Full trees hold one less than a power of two, and a tie goes up: 5 lies midway between 3 and
    // 7 and gives 7, while 10 is nearer to 7 than to 15.
    for (const Case& c : cases) EXPECT_EQ(Z3D_RoundLightningCount(c.in), c.out) << c.in;
    Z3D_EffectLightning l;
    // The limit applies to the stored count before any rounding, so 5000 becomes 1000 and not
    // 1023.
    l.SetInt(100, 5000);
    EXPECT_EQ(l.count, 1000u);
}

TEST(Lightning, ResizingKeepsTheOldPointsAtTheirPlaces) {
    Z3D_EffectLightning l;
    l.Resize();
    ASSERT_EQ(l.allocated, 15u);
    for (uint32_t i = 0; i < 15; ++i) {
        EXPECT_FLOAT_EQ(l.points[i].z, float(i + 1) / 16.0f);
        l.points[i].x = float(i);
    }
    l.count = 7;
    l.Resize();
    ASSERT_EQ(l.allocated, 7u);
    // Shrinking keeps the odd old indices: new point 2 is old point 5, and both have the parameter
    // 3/8 (3/8 and 6/16).
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(l.points[i].x, float((i + 1) * 2 - 1)) << i;
    l.count = 15;
    l.Resize();
    ASSERT_EQ(l.allocated, 15u);
    // Growing is the inverse: the point at index 2, still holding 5, returns to index 5, and the
    // even slots between start with x at 0.
    for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(l.points[i].x, i % 2 ? float(i) : 0.0f) << i;
    l.count = 0;
    l.Resize();
    EXPECT_EQ(l.allocated, 0u);
    EXPECT_TRUE(l.points.empty());
}

TEST(Lightning, EachStepRegeneratesThePointsAroundTheChord) {
    MTH_FillRandomTable();
    Z3D_EffectLightning l;
    l.count = 1;
    l.Advance(0.1f);
    ASSERT_EQ(l.allocated, 1u);
    // A single point: parameter 0.5, angle within a turn, radius within the amplitude.
    EXPECT_FLOAT_EQ(l.points[0].z, 0.5f);
    EXPECT_LE(std::fabs(l.points[0].x), 6.2831853f);
    EXPECT_GE(l.points[0].y, 0.0f);
    EXPECT_LE(l.points[0].y, l.amplitude);
    l.count = 15;
    l.Advance(0.1f);
    // A copy, because the next Advance overwrites the points in place.
    const auto before = l.points;
    l.Advance(0.1f);
    bool moved = false;
    for (uint32_t i = 0; i < 15; ++i) {
        EXPECT_GT(l.points[i].z, 0.0f);
        EXPECT_LT(l.points[i].z, 1.0f);
        moved |= l.points[i].x != before[i].x;
    }
    EXPECT_TRUE(moved);
}

TEST(Lightning, TheRibbonFadesAtItsEndsAndNeedsAChord) {
    MTH_FillRandomTable();
    Z3D_EffectLightning l;
    l.A = {0, 0, 0};
    l.B = {10, 0, 0};
    l.amplitude = 0.5f;
    l.Advance(0.1f);
    std::vector<Z3D_EffectVertex> v;
    // Two vertices for each of the 15 points and the two chord ends, 34 together.
    ASSERT_EQ(l.Build({5, -10, 0}, v), 2u * (15 + 2));
    EXPECT_EQ(v[0].colour, 0u);
    EXPECT_EQ(v[1].colour, 0u);
    EXPECT_EQ(v.back().colour, 0u);
    EXPECT_EQ(v[2].colour, 0xFFFFFFFFu);
    // Both ends on the chord, the side across it (seen from -y: along z).
    EXPECT_FLOAT_EQ(v[0].position[2], 0.1f);
    EXPECT_FLOAT_EQ(v[1].position[2], -0.1f);
    EXPECT_FLOAT_EQ(v[v.size() - 2].position[0], 10.0f);
    // Interior points stay within the amplitude (and the width) of the chord.
    for (size_t i = 2; i + 2 < v.size(); ++i) {
        const float off = std::hypot(v[i].position[1], v[i].position[2]);
        EXPECT_LE(off, 0.5f + 0.1f + 1e-4f) << i;
    }
    l.B = l.A;
    EXPECT_EQ(l.Build({5, -10, 0}, v), 0u);
}

TEST(Lightning, TheStoredBlockHoldsItsCountToTheLimit) {
    qeltest::ResourceBuilder b;
    b.U32(5000).U32(0xFF00FF00u).U32(1).F32(3).F32(0.2f);
    for (float f : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 0.f, 1.f, 0.f}) b.F32(f);
    const qeltest::Bytes p = b.Payload();
    MemoryStream stream(p.data(), uint32_t(p.size()));
    StreamReader reader(&stream, false);
    Z3D_EffectLightning l;
    ASSERT_TRUE(l.Load(reader));
    EXPECT_EQ(l.count, 1000u);
    EXPECT_EQ(l.colour, 0xFF00FF00u);
    EXPECT_EQ(l.B.z, 6.0f);
    EXPECT_EQ(l.Z.y, 1.0f);
    // Cut short: nothing taken.
    MemoryStream cut(p.data(), uint32_t(p.size() - 1));
    StreamReader short_(&cut, false);
    Z3D_EffectLightning kept;
    // The count itself could still be read in full, so the default of 15 below shows that Load
    // commits nothing before the last field has arrived.
    EXPECT_FALSE(kept.Load(short_));
    EXPECT_EQ(kept.count, 15u);
}

TEST(Lightning, TheEffectVisualHoldsItsBlockAndDrawsInTheTransparencyPass) {
    Z3D_RegisterEffectKinds();
    Z3D_EFFects e;
    EXPECT_FALSE(e.DrawsItself());
    ASSERT_TRUE(e.SetKind(3));
    EXPECT_TRUE(e.DrawsItself());
    EXPECT_EQ(e.GetRequirements(nullptr), 0x08u);
    // KindData is untyped, so this cast holds only while the kind is 3, and b must not be used
    // after SetKind(0).
    auto* b = static_cast<Z3D_LightningBlock*>(e.KindData());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->bolt.count, 15u);
    b->Step(0.1f, {0, 0, 10});
    EXPECT_EQ(b->drawn.size(), 34u);
    ASSERT_TRUE(e.SetKind(0));  // the block torn down
    EXPECT_FALSE(e.DrawsItself());
}

}  // namespace
