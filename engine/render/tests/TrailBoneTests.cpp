// Bone trails: the ring's sampling, widening, fading and mapping, the trail
// states, the geometry's counts and indices, the commands and the stored
// block by version.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/effects/TrailBone.h"
#include "render/effects/TrailKinds.h"
#include "render/visuals/TrailVisual.h"
#include "testing/BigFileBuilder.h"

namespace {

using mth::Vector3;

// The flags and mode are set before AllocateTrails and Prepare run. The period is far shorter than
// the 1/30 s steps used below, so each such step keeps a sample of its own instead of overwriting
// the newest.
Z3D_TRGQuorlData Prepared(uint32_t exponent, uint32_t flags = 0, uint32_t mode = 0) {
    Z3D_TRGQuorlData q;
    q.exponent = exponent;
    q.flags = flags;
    q.directionMode = mode;
    q.samplePeriod = 0.001f;
    q.AllocateTrails();
    q.Prepare();
    return q;
}

void MoveTo(Z3D_TRGQuorlData& q, const Vector3& p) { q.world.SetTranslation(p); }

TEST(BoneTrails, ARingOfEightDrawsSevenSegmentsOrTwentyEightSmoothed) {
    for (bool smooth : {false, true}) {
        SCOPED_TRACE(smooth);
        Z3D_TRGQuorlData q = Prepared(3, smooth ? Z3D_TRGQuorlData::FlagSmooth : 0);
        // Twelve steps overfill the eight slots, so only x 4 to 11 remain and the seam between
        // newest and oldest falls inside the buffer.
        for (int i = 0; i < 12; ++i) {
            MoveTo(q, {float(i), 0, 0});
            q.Step(1.0f / 30);
        }
        std::vector<Z3D_EffectVertex> v;
        std::vector<uint16_t> idx;
        q.FillGeometry(v, idx);
        // Eight samples bound seven segments, and smoothing splits each into four: 7 * 4 = 28. Two
        // triangles a segment then give 42 or 168 indices.
        const size_t segments = smooth ? 28 : 7;
        EXPECT_EQ(v.size(), smooth ? 64u : 16u);
        EXPECT_EQ(idx.size(), segments * 2 * 3);
        for (uint16_t i : idx) EXPECT_LT(i, v.size());
        // No triangle joins the newest sample (x 11) to the oldest (x 4).
        for (size_t t = 0; t < idx.size(); t += 3) {
            float lo = 1e9f, hi = -1e9f;
            for (size_t k = 0; k < 3; ++k) lo = std::min(lo, v[idx[t + k]].position[0]), hi = std::max(hi, v[idx[t + k]].position[0]);
            // Neighbouring samples lie one unit apart, while a triangle across the seam would span
            // 11 - 4 = 7.
            EXPECT_LT(hi - lo, 1.5f) << t;
        }
    }
}

TEST(BoneTrails, ASamplePeriodLetStepsShareTheNewestSlot) {
    Z3D_TRGQuorlData q = Prepared(3);
    q.samplePeriod = 0.1f;
    const uint32_t start = q.writeIndex;
    for (int i = 1; i <= 6; ++i) {
        MoveTo(q, {0, float(i), 0});
        q.Step(0.04f);
    }
    // 0.04, 0.08 overwrite the newest, 0.12 keeps a new one; twice.
    EXPECT_EQ((q.writeIndex + 8 - start) % 8, 2u);
    // writeIndex is one past the newest slot, so adding 7 modulo 8 steps back by one without going
    // below zero.
    EXPECT_EQ(q.Sample(0, (q.writeIndex + 7) % 8).a.y, 6.0f);
}

TEST(BoneTrails, AWidthFactorOfTwoDoublesTheRibbonInASecond) {
    Z3D_TRGQuorlData q = Prepared(8);
    q.widthScaleFactor = 2;
    // The first step fills the whole ring, and the other 30 widen it over 30 * 1/30 = 1 second.
    // Exponent 8 gives 256 slots, so most are never written again.
    for (int i = 0; i < 31; ++i) q.Step(1.0f / 30);
    // A slot the second and later steps never wrote: widened 30 times.
    const Z3D_TRGBoneSample& s = q.Sample(0, 200);
    EXPECT_NEAR(mth::MTH_Norm(s.b - s.a), 2.0f, 0.02f);
    // The edges move from z 0 and 1 to about -0.5 and 1.5. Widening from one edge alone would
    // shift the middle to 1.
    EXPECT_NEAR(0.5f * (s.a.z + s.b.z), 0.5f, 1e-4f) << "about its middle";
}

TEST(BoneTrails, StillSamplesMapToZeroAndAStillTrailAcrossMotionHasNoWidth) {
    Z3D_TRGQuorlData q = Prepared(3, 0, 4);
    for (int i = 0; i < 10; ++i) q.Step(1.0f / 30);
    std::vector<Z3D_EffectVertex> v;
    std::vector<uint16_t> idx;
    q.FillGeometry(v, idx);
    // Without this an empty vertex list would let the loop below pass unchecked.
    ASSERT_FALSE(v.empty());
    // The trail has no length to map along. The exact comparison also rejects NaN, which a
    // division by that zero length could leave.
    for (const Z3D_EffectVertex& e : v) EXPECT_EQ(e.u, 0.0f);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(q.Sample(0, i).a, q.Sample(0, i).b);
}

TEST(BoneTrails, AStoppedTrailFreezesThenHidesOnceTheRingComesRound) {
    Z3D_TRGQuorlData q = Prepared(2);
    auto step = [&](float x) {
        MoveTo(q, {x, 0, 0});
        q.Step(1.0f / 30);
    };
    step(0);
    step(1);
    EXPECT_EQ(q.trails[0].state, Z3D_TRGBoneTrail::Running);
    q.TrailCommand(11, 0, {}, 0);
    step(2);
    EXPECT_EQ(q.trails[0].state, Z3D_TRGBoneTrail::Frozen);
    int steps = 0;
    while (q.trails[0].state != Z3D_TRGBoneTrail::Hidden && steps < 10) step(3.0f + float(steps++));
    EXPECT_EQ(q.trails[0].state, Z3D_TRGBoneTrail::Hidden);
    // Exponent 2 gives four slots, so four further steps overwrite all that the frozen trail had
    // left. The bound of 10 in the loop only keeps a failure from running forever.
    EXPECT_LE(steps, 4);
    std::vector<Z3D_EffectVertex> v;
    std::vector<uint16_t> idx;
    q.FillGeometry(v, idx);
    EXPECT_TRUE(v.empty() && idx.empty());
    q.TrailCommand(10, 0, {}, 0);
    // The restart shows at once, with no step between, and goes straight to Running, unlike a
    // freshly prepared trail, which is Starting.
    EXPECT_EQ(q.trails[0].state, Z3D_TRGBoneTrail::Running);
}

TEST(BoneTrails, CommandsReachOnlyTrailsBelowTheCount) {
    Z3D_TRGQuorlData q = Prepared(3);
    q.TrailCommand(7, 1, {5, 5, 5}, 0);  // index equal to the count
    EXPECT_EQ(q.trails[0].offset, Vector3(0, 0, 0));
    q.TrailCommand(7, 0, {0, 2, 0}, 0);
    q.TrailCommand(8, 0, {0, 0, 3}, 0);
    q.TrailCommand(9, 0, {}, 0.5f);
    EXPECT_EQ(q.directionMode, 7u);
    q.Step(1.0f / 30);
    const Z3D_TRGBoneSample s = q.Sample(0, 0);
    EXPECT_EQ(s.a, Vector3(0, 2, 0));
    // The direction {0, 0, 3} counts only by its heading: b = a + (0, 0, 1) * 0.5, not a + (0, 0,
    // 1.5).
    EXPECT_EQ(s.b, Vector3(0, 2, 0.5f));
    EXPECT_TRUE(q.SetParameter(19, 12));
    EXPECT_EQ(q.exponent, 8u) << "held to 3..8";
    EXPECT_EQ(q.trails[0].state, Z3D_TRGBoneTrail::Starting) << "prepared again";
}

TEST(BoneTrails, FadesLowerTheAlphasOfTheWholeAndOfEachSegment) {
    Z3D_TRGQuorlData q = Prepared(3, Z3D_TRGQuorlData::FlagGlobalFade | Z3D_TRGQuorlData::FlagSegmentFade);
    q.SetColour(0xFF102030u);
    q.globalFadeLength = 2.0f;
    q.SetParameter(13, 2.0f);
    for (int i = 0; i < 15; ++i) q.Step(1.0f / 30);  // half a second
    // Half a second of a two second fade leaves 1 - 0.5 / 2 = 0.75.
    EXPECT_NEAR(q.globalAlpha, 0.75f, 1e-3f);
    std::vector<Z3D_EffectVertex> v;
    std::vector<uint16_t> idx;
    q.FillGeometry(v, idx);
    const uint32_t newest = (q.writeIndex + 7) % 8;
    // Vertices lie two to a slot in ring order, not by age, hence 2 * newest. This sample has no
    // segment fade yet, so its alpha is the global one alone: 191 of 255.
    EXPECT_EQ(v[2 * newest].colour >> 24, uint32_t(std::lround(0.75f * 255)));
    EXPECT_EQ(v[2 * newest].colour & 0xFFFFFFu, 0x102030u);
    // The slot written seven steps before has faded for seven steps.
    const uint32_t older = (newest + 8 - 7) % 8;
    EXPECT_LT(v[2 * older].colour >> 24, v[2 * newest].colour >> 24);
}

// Through the trail visual's command entry, as the render side runs it:
// only a record long enough for its arguments acts.
TEST(BoneTrails, CommandRecordsActOnlyWhenTheyCarryTheirArguments) {
    Z3D_RegisterTrailKinds();
    Z3D_TrailBlock b;
    b.kind = Z3D_TrailBlock::KindBone;
    b.bone.AllocateTrails();
    b.bone.Prepare();
    const auto command = Z3D_TrailKinds()[Z3D_TrailBlock::KindBone].command;
    ASSERT_NE(command, nullptr);
    Z3D_TrailBoneCommand c;
    c.header = {nullptr, 7, 0, sizeof c};
    c.trail = 0;
    c.vector = {1, 2, 3};
    // Command 7 has no use for the value field, yet the record is refused without it: the full
    // record size is required, not just the fields a command reads.
    c.header.size = offsetof(Z3D_TrailBoneCommand, value);  // cut before its last field
    command(&b, c.header);
    EXPECT_EQ(b.bone.trails[0].offset, Vector3(0, 0, 0));
    c.header.size = sizeof c;
    command(&b, c.header);
    EXPECT_EQ(b.bone.trails[0].offset, Vector3(1, 2, 3));
    c.header.parameter = 16;
    // For parameter 16 the trail field carries a packed colour instead of an index. Its top byte,
    // 0x40 = 64, also becomes the global alpha, 64 / 255.
    c.trail = 0x40102030u;
    command(&b, c.header);
    EXPECT_EQ(b.bone.colour, 0x40102030u);
    EXPECT_NEAR(b.bone.globalAlpha, 64.0f / 255.0f, 1e-6f);
}

// Each condition marks the version that adds a field: 9 the two vectors of each trail, 12 three
// floats beginning with the global fade length, 13 the mapping mode, 14 the width factor. The
// order must match what Load reads.
qeltest::Bytes Block(uint32_t trails, uint32_t version) {
    qeltest::ResourceBuilder b;
    b.U32(0x11).F32(0.05f).U32(4).U32(trails).U32(2).U32(0xC0FF8040u);
    if (version > 11) b.F32(3).F32(4).F32(5);
    if (version > 12) b.U32(1);
    if (version > 13) b.F32(1.5f);
    for (uint32_t t = 0; t < trails; ++t) {
        b.U32(7).F32(0.25f);
        if (version > 8)
            for (float f : {1.f, 2.f, 3.f, 0.f, 1.f, 0.f}) b.F32(f);
    }
    return b.Payload();
}

bool Load(Z3D_TRGQuorlData& q, const qeltest::Bytes& bytes, uint32_t version) {
    MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&stream, false);
    return q.Load(reader, version);
}

TEST(BoneTrails, TheStoredBlockGainsItsFieldsByVersion) {
    struct Row {
        uint32_t version;
        float fadeLength, widthFactor;
        uint32_t mappingMode;
        float offsetY;
    };
    // Where a version lacks a field, the row expects its default: fade length 1, width factor 1,
    // mapping mode 0 and offset 0.
    for (const Row& r : {Row{8, 1, 1, 0, 0}, Row{9, 1, 1, 0, 2}, Row{12, 3, 1, 0, 2}, Row{13, 3, 1, 1, 2},
                         Row{14, 3, 1.5f, 1, 2}}) {
        SCOPED_TRACE(r.version);
        Z3D_TRGQuorlData q;
        ASSERT_TRUE(Load(q, Block(2, r.version), r.version));
        EXPECT_EQ(q.trailCount, 2u);
        EXPECT_EQ(q.flags, 0x11u);
        EXPECT_EQ(q.exponent, 4u);
        EXPECT_EQ(q.colour, 0xC0FF8040u);
        EXPECT_EQ(q.globalFadeLength, r.fadeLength);
        EXPECT_EQ(q.mappingMode, r.mappingMode);
        EXPECT_EQ(q.widthScaleFactor, r.widthFactor);
        ASSERT_EQ(q.trails.size(), 2u);
        // The second trail is checked because it reads correctly only if the first was taken at
        // its full length for that version.
        EXPECT_EQ(q.trails[1].bone, 7u);
        EXPECT_EQ(q.trails[1].width, 0.25f);
        EXPECT_EQ(q.trails[1].offset.y, r.offsetY);
    }
    Z3D_TRGQuorlData old;
    EXPECT_TRUE(Load(old, {}, 7)) << "nothing is read before version 8";
    Z3D_TRGQuorlData many, cut;
    // A smoothed ring of 256 slots needs 256 * 2 * 4 = 2048 vertices, so 32 trails fill the 65536
    // that 16 bits address. This block has exponent 4 and would fit, but the limit is on the count
    // alone.
    EXPECT_FALSE(Load(many, Block(33, 14), 14)) << "more trails than 16-bit indices reach";
    qeltest::Bytes b = Block(2, 14);
    b.pop_back();
    EXPECT_FALSE(Load(cut, b, 14));
}

}  // namespace
