// The builders' eight-lane paths (AVX2) give the bytes of the four-lane
// ones: quads in every orientation mode and format, trails in every
// orientation, width and colour mode, with groups of eight, of four and
// single items in one build.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/math/VectorOps.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "render/effects/ParticleQuadLanes.h"

namespace {

using mth::Vector3;

// The four-lane paths while held, the processor's choice again after.
struct NarrowLanes {
    // The lane choice is switched through a free function, so it holds for every builder call made
    // while this object lives, not just for one element or generator.
    NarrowLanes() { particle_lanes::UseWideLanes(false); }
    // Passes true instead of putting back an earlier setting: with two of these nested, the inner
    // one's end would already bring the wide lanes back. Each test holds at most one at a time.
    ~NarrowLanes() { particle_lanes::UseWideLanes(true); }
};

// Compares raw bytes, so 0.0f and -0.0f count as different, as do two NaNs of different bits. The
// sizes are asserted first because narrow is indexed up to wide's size. Going vertex by vertex
// lets the failure name the first vertex that differs.
template <typename Vertex>
void ExpectSameBytes(const std::vector<Vertex>& wide, const std::vector<Vertex>& narrow) {
    ASSERT_EQ(wide.size(), narrow.size());
    for (size_t i = 0; i < wide.size(); ++i)
        ASSERT_EQ(std::memcmp(&wide[i], &narrow[i], sizeof(Vertex)), 0) << "vertex " << i;
}

class WideLanes : public testing::Test {
protected:
    // A skip in SetUp keeps the test body from running. Without AVX2 both builds would take the
    // four-lane path and compare equal without testing anything.
    void SetUp() override {
        if (!particle_lanes::WideLanesAvailable()) GTEST_SKIP() << "no AVX2 here";
    }
};

// 21 quads on two stages: two groups of eight, then four and one. Angles
// still, spun, a table step apart and far past 32-bit indices.
TEST_F(WideLanes, QuadsAreTheFourLaneBytesInEveryModeAndFormat) {
    const float angles[] = {0,    0.0005f, 1.2f,   -2.0f, 0.002f,  3.5f, -0.7f, -1.5e4f, 3.0e7f, 0.0030679f, 1.0e4f,
                            0.9f, -0.001f, 2.0e6f, 6.0f,  -3.14f,  0.3f, 0.0f,  5.5f,    -0.25f, 1.0e-4f};
    constexpr uint32_t count = sizeof angles / sizeof angles[0];
    const uint32_t formats[] = {0, ParticleGenerator::FlagSoft, ParticleGenerator::FlagCellBlend};
    struct Shape {
        Vector3 pivot;
        float offset;
    };
    const Shape shapes[] = {{{0, 0, 0}, 0.0f}, {{0.5f, -0.3f, 0.2f}, 0.05f}};
    mth::Matrix4 camera = mth::Matrix4::Identity();
    camera.SetRow(0, {0.8f, 0, -0.6f});
    camera.SetRow(1, {0.36f, 0.8f, 0.48f});
    camera.SetRow(2, {0.48f, -0.6f, 0.64f});
    camera.SetRow(3, {1, -4, 2});
    for (uint32_t format : formats)
        for (uint32_t orientation = 0; orientation <= 16; ++orientation)
            for (const Shape& shape : shapes) {
                // The trace names the shape by its pivot's x alone, which is enough here: 0 for
                // the plain shape, 0.5 for the one with a pivot and a rotation offset.
                SCOPED_TRACE(testing::Message() << "format " << format << ", orientation " << orientation
                                                << ", pivot " << shape.pivot.x);
                // A new generator and element for each of the 3 x 17 x 2 = 102 combinations, so no
                // particle or stage carries over from one to the next.
                ParticleGenerator g;
                g.mu32_MaxPart = count;
                ASSERT_TRUE(g.AllocStages(2, true));
                g.mu32_Orientation = orientation;
                g.mu32_PARFlags = format;
                g.mu32_CellAnim = format == ParticleGenerator::FlagCellBlend ? 4 : 0;
                g.mt_LocalPivot = shape.pivot;
                g.mf32_RotateOffset = shape.offset;
                PARticuleElem e;
                e.Bind(&g);
                e.SetCamera(camera);
                e.colour = 0x80FF40C0u;
                for (uint32_t i = 0; i < count; ++i) {
                    Particle& p = *e.AllocParticle();
                    // Particles 1, 4, 7, 10, 13, 16 and 19 go on stage 1, the other 14 on stage 0.
                    // The stages alternate in allocation order, so neither stage's particles lie
                    // in one run.
                    p.stage = int32_t(i % 3 == 1);
                    p.position = {float(i) * 0.7f, 0.5f * float(i % 3), -0.25f * float(i)};
                    p.direction = mth::MTH_Normalized({1.0f, float(i % 7) - 3.0f, 2.0f});
                    if (i == 4) p.direction = {0, 0, 1};  // straight down the camera's z
                    p.randomAxes[0] = mth::MTH_Normalized({float(i % 2), 1, 0.5f});
                    p.randomAxes[1] = mth::MTH_Normalized({0.3f, float(i % 3), 1});
                    p.angles.x = angles[i];
                    p.current.size[0] = 0.2f + 0.1f * float(i % 5), p.current.size[1] = 0.3f + 0.05f * float(i % 4);
                    // The product wraps modulo 2^32, which is defined for unsigned values. It
                    // gives neighbouring particles different bytes in the channels, so a colour
                    // taken from the wrong lane shows in the comparison.
                    p.current.colour = 0xFF102030u * (i + 1);
                    p.current.uA = 0.1f * float(i % 4), p.current.uB = 0.9f;
                    p.current.vA = 0.2f, p.current.vB = 0.7f + 0.01f * float(i);
                    // Age times inverse life runs from 0 for the first particle to 1 for the last
                    // (2.0 x 0.5), so the whole span of a life is covered.
                    p.totalAge = 0.1f * float(i), p.inverseLife = 0.5f;
                }
                std::vector<PARticuleElem::Range> wideRanges, narrowRanges;
                if (format == 0) {
                    std::vector<ParticleVertex> wide, narrow;
                    ASSERT_EQ(e.BuildQuads(wide, wideRanges), count);
                    // Declared after the wide build and destroyed at the end of this block: the
                    // first build uses the wide lanes, the second the narrow ones, and the next
                    // combination starts wide again. Moving it above the first build would compare
                    // the narrow path with itself.
                    const NarrowLanes hold;
                    ASSERT_EQ(e.BuildQuads(narrow, narrowRanges), count);
                    ExpectSameBytes(wide, narrow);
                } else if (format == ParticleGenerator::FlagSoft) {
                    std::vector<Z3D_SoftVertex> wide, narrow;
                    ASSERT_EQ(e.BuildSoftQuads(wide, wideRanges), count);
                    const NarrowLanes hold;
                    ASSERT_EQ(e.BuildSoftQuads(narrow, narrowRanges), count);
                    ExpectSameBytes(wide, narrow);
                } else {
                    std::vector<Z3D_CellBlendVertex> wide, narrow;
                    ASSERT_EQ(e.BuildCellBlendQuads(wide, wideRanges), count);
                    const NarrowLanes hold;
                    ASSERT_EQ(e.BuildCellBlendQuads(narrow, narrowRanges), count);
                    ExpectSameBytes(wide, narrow);
                }
                // The vertices could agree while their split over the stages does not, so the
                // start and count of each stage's range are compared too.
                ASSERT_EQ(wideRanges.size(), narrowRanges.size());
                for (size_t s = 0; s < wideRanges.size(); ++s) {
                    EXPECT_EQ(wideRanges[s].start, narrowRanges[s].start);
                    EXPECT_EQ(wideRanges[s].count, narrowRanges[s].count);
                }
            }
}

// 21 trails of 1 to 7 segments, some wrapping their ring, one unmeasured,
// points turned and not: groups of eight end at different segments.
TEST_F(WideLanes, TrailsAreTheFourLaneBytesInEveryMode) {
    const uint32_t n = 8, trails = 21;
    std::vector<Particle> ps;
    std::vector<ParticleTrailPoint> rings;
    for (uint32_t i = 0; i < trails; ++i) {
        Particle p;
        p.stage = 0;
        p.position = {float(i), 0, 0};
        p.current.size[0] = p.current.size[1] = 0.5f + 0.05f * float(i);
        p.current.uA = 0.1f, p.current.uB = 0.8f + 0.01f * float(i);
        p.hasTrail = true;
        // The end lies 1 to 7 points after the start modulo 8, so the two are never equal. Trail 6
        // starts at 6 and ends at (6 + 1 + 6) % 8 = 5: seven segments that wrap past the ring's
        // last point.
        p.trailStart = uint16_t(i % n), p.trailEnd = uint16_t((i + 1 + i % 7) % n);
        p.trailLength = 0.4f + 0.3f * float(i % 5);
        if (i == 11) p.trailLength = 0.0005f;
        ps.push_back(p);
        // Each trail adds its 8 points in one run, so point k of trail i lies at i * 8 + k in the
        // shared array.
        for (uint32_t k = 0; k < n; ++k) {
            ParticleTrailPoint t;
            t.position = {float(i) + 0.3f * float(k), 0.2f * float(k * k % 3), 0.1f * float(i * k % 4)};
            // Point 3 repeats point 2. Trail 5 runs from 5 through 7 and 0 up to 3, so this
            // segment is among those it draws, as its last one.
            if (i == 5 && k == 3) t.position = rings.back().position;  // a segment of no length
            t.rotation = (i + k) % 3 == 0 ? 0.0f : 0.4f * float(k) - 0.9f;
            t.width = 0.2f + 0.05f * float(k);
            // The largest product, 0x10305 x 27, stays below 2^24, so the alpha byte remains 0xFF
            // while the three colour bytes vary.
            t.colour = 0xFF000000u | (0x10305u * (i + k));
            rings.push_back(t);
        }
    }
    for (uint32_t orientation : {0u, 1u, 2u, 3u, 7u, 17u})
        for (uint32_t widthMode = 0; widthMode <= 5; ++widthMode)
            for (uint16_t colourMode = 0; colourMode <= 2; ++colourMode) {
                SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", width mode " << widthMode
                                                << ", colour mode " << colourMode);
                PARticuleElem::DrawState d;
                d.visible = true;
                d.renderMode = 1;
                d.orientation = orientation;
                d.trailNumOlds = n;
                d.trailWidthMode = widthMode;
                d.trailColourMode = colourMode;
                d.trailEndWidth = 0.05f;
                // Tiling follows the odd width modes, so tiled and stretched textures are both
                // built without a further loop.
                d.trailTiled = widthMode % 2 == 1;
                d.trailTileLength = 0.7f;
                d.camera.SetRow(3, {2, -5, 3});
                std::vector<ParticleVertex> wide, narrow;
                std::vector<uint16_t> wideIndices, narrowIndices;
                // All 21 trails are expected to be built, the one with the tiny length and the one
                // with the empty segment included.
                ASSERT_EQ(PARticuleElem::BuildTrailsFrom(ps, rings, d, wide, wideIndices), trails);
                const NarrowLanes hold;
                ASSERT_EQ(PARticuleElem::BuildTrailsFrom(ps, rings, d, narrow, narrowIndices), trails);
                ExpectSameBytes(wide, narrow);
                EXPECT_EQ(wideIndices, narrowIndices);
            }
}

}  // namespace
