// Skid marks: points dropped and slid along a run, the ring dropping its
// oldest point, runs kept apart in the strip, resets and the geometry's
// counts.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/effects/TrailSkid.h"
#include "testing/BigFileBuilder.h"

namespace {

Z3D_TRGSkidData Skid(uint32_t capacity, float minSegment) {
    Z3D_TRGSkidData d;
    d.capacity = capacity;
    d.minSegment = minSegment;
    d.Prepare();
    d.Step(0);
    return d;
}

void Update(Z3D_TRGSkidData& d, float x, int32_t request = -1) {
    d.position = {x, 0, 0};
    d.pending = request;
    d.RunCommand();
}

TEST(TrailSkid, TheNewestPointSlidesUntilTheMinimumSegmentIsReached) {
    Z3D_TRGSkidData d = Skid(8, 0.5f);
    Update(d, 0.0f, 1);  // start: the run's first point
    ASSERT_EQ(d.live, 1u);
    EXPECT_EQ(d.points[0].mark, 1);
    // Five updates 0.1 apart: a second point comes and then slides, as the
    // run's first point never slides.
    std::vector<uint32_t> lives;
    for (int i = 1; i <= 5; ++i) {
        Update(d, 0.1f * float(i));
        lives.push_back(d.live);
    }
    EXPECT_EQ(lives, (std::vector<uint32_t>{2, 2, 2, 2, 2}));
    EXPECT_NEAR(d.points[1].position.x, 0.5f, 1e-5f);
    EXPECT_NEAR(d.points[1].anchor.x, 0.1f, 1e-5f);
    Update(d, 0.6f);  // 0.5 from the second point's anchor: a third
    EXPECT_EQ(d.live, 3u);
    // The slides added 0.4, the new point the distance from the anchor.
    EXPECT_NEAR(d.runningLength, 1.0f, 1e-5f);
}

TEST(TrailSkid, AFullRingDropsItsOldestAndRunsStayApart) {
    Z3D_TRGSkidData d = Skid(4, 0.0f);
    Update(d, 0, 1);
    Update(d, 1);
    Update(d, 0, 0);  // stop
    Update(d, 5, 1);  // a new run
    EXPECT_EQ(d.points[2].mark, 1);
    Update(d, 6);
    EXPECT_EQ(d.live, 4u);
    std::vector<Z3D_EffectVertex> v;
    std::vector<uint16_t> i;
    ASSERT_TRUE(d.FillGeometry(v, i));
    EXPECT_EQ(v.size(), 8u);  // two runs of one link, four vertices each
    EXPECT_EQ(i.size(), 12u);
    for (uint16_t k : i) EXPECT_LT(k, v.size());
    // No triangle joins the runs: none reaches from x <= 1 to x >= 5.
    for (size_t t = 0; t < i.size(); t += 3) {
        const float lo = std::min({v[i[t]].position[0], v[i[t + 1]].position[0], v[i[t + 2]].position[0]});
        const float hi = std::max({v[i[t]].position[0], v[i[t + 1]].position[0], v[i[t + 2]].position[0]});
        EXPECT_FALSE(lo <= 1.0f && hi >= 5.0f);
    }
    Update(d, 7);  // the fifth point frees the oldest, a run's first
    EXPECT_EQ(d.live, 4u);
    EXPECT_EQ(d.points[1].mark, 1);  // its successor starts the run now
}

TEST(TrailSkid, OnePointDrawsNothingAndASecondResetChangesNothing) {
    Z3D_TRGSkidData d = Skid(4, 0.0f);
    Update(d, 0, 1);
    std::vector<Z3D_EffectVertex> v;
    std::vector<uint16_t> i;
    EXPECT_FALSE(d.FillGeometry(v, i));
    d.Reset();
    EXPECT_EQ(d.live, 0u);
    d.runningLength = 3;  // untouched by a reset with no drop since the last
    d.Reset();
    EXPECT_EQ(d.runningLength, 3.0f);
}

TEST(TrailSkid, StoredBlocksCarryTheirFieldsByVersionAndBoundTheirPool) {
    struct Case {
        uint32_t version, capacity;
        bool loads;
        uint32_t uvMode, colour;
    } cases[] = {{2, 4, true, 0, 0x80808080u}, {4, 4, true, 2, 0x80808080u}, {6, 4, true, 2, 0xFF0000FFu},
                 {11, 4, true, 2, 0xFF0000FFu}, {6, 20000, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        qeltest::ResourceBuilder b;
        b.U32(c.capacity).F32(2).F32(0.25f).F32(0.3f);
        if (c.version > 2) b.U32(1);
        if (c.version > 3) b.U32(2);
        if (c.version > 4) b.U32(0x123);
        if (c.version > 5) b.U32(0xFF0000FFu);
        if (c.version > 10) b.U32(0x456);
        const qeltest::Bytes bytes = b.Payload();
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader r(&stream, false);
        Z3D_TRGSkidData d;
        ASSERT_EQ(d.Load(r, c.version), c.loads);
        if (!c.loads) continue;
        EXPECT_EQ(d.minSegment, 0.25f);
        EXPECT_EQ(d.width, 0.3f);
        EXPECT_EQ(d.uvMode, c.uvMode);
        EXPECT_EQ(d.colour, c.colour);
        EXPECT_EQ(d.points.size(), 4u);
        uint8_t rest[1];
        EXPECT_EQ(r.Read(rest, 1), 0u);
    }
}

}  // namespace
