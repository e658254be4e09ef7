// Particle trails: ribbons from rings against hand-computed corners, the
// 16-bit budget, the single ribbon of trail mode 2, the history ring and the
// head curve, and a ribbon drawn on the real device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "EffectDrawKit.h"
#include "render/effects/EffectDraw.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"

namespace {

using mth::Vector3;

Particle Live(Vector3 at, float size = 2.0f, uint32_t colour = 0xFF20A0FFu) {
    Particle p;
    p.stage = 0;
    p.position = at;
    p.current.size[0] = p.current.size[1] = size;
    p.current.colour = colour;
    return p;
}

// A ring of N points along x at the given spacing, oldest first.
void Ring(Particle& p, std::vector<ParticleTrailPoint>& rings, uint32_t n, uint32_t points, float spacing,
          uint32_t colour = 0xFF20A0FFu) {
    p.hasTrail = true;
    p.trailStart = 0;
    p.trailEnd = uint16_t(points - 1);
    p.trailLength = spacing * float(points - 1);
    for (uint32_t k = 0; k < n; ++k) {
        ParticleTrailPoint t;
        t.position = {spacing * float(k), 0, 0};
        t.colour = colour;
        t.width = 2.0f;
        rings.push_back(t);
    }
}

PARticuleElem::DrawState State(uint32_t n, uint32_t widthMode = 0) {
    PARticuleElem::DrawState d;
    d.visible = true;
    d.renderMode = 1;
    d.orientation = 3;  // reference (0, 0, 1): sides along y for a trail along x
    d.trailNumOlds = n;
    d.trailWidthMode = widthMode;
    return d;
}

void ExpectAt(const ParticleVertex& v, Vector3 p) {
    EXPECT_NEAR(v.position[0], p.x, 1e-5f);
    EXPECT_NEAR(v.position[1], p.y, 1e-5f);
    EXPECT_NEAR(v.position[2], p.z, 1e-5f);
}

TEST(ParticleTrails, OneSegmentIsFourVerticesAndSixIndicesAroundItsPoints) {
    std::vector<Particle> ps{Live({1, 0, 0})};
    std::vector<ParticleTrailPoint> rings;
    Ring(ps[0], rings, 2, 2, 1.0f);
    std::vector<ParticleVertex> v;
    std::vector<uint16_t> idx;
    EXPECT_EQ(PARticuleElem::BuildTrailsFrom(ps, rings, State(2), v, idx), 1u);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(idx, (std::vector<uint16_t>{2, 1, 0, 2, 3, 1}));
    // Width mode 0: each side half the recorded width.
    ExpectAt(v[0], {0, -1, 0});
    ExpectAt(v[1], {0, 1, 0});
    ExpectAt(v[2], {1, -1, 0});
    ExpectAt(v[3], {1, 1, 0});
}

TEST(ParticleTrails, SegmentsShareTheirPairsAndMapLengthToWidthUvAndColour) {
    struct Case {
        const char* name;
        uint32_t orientation, widthMode, tiled;
        uint16_t colourMode;
        float spacing;
        float lastHalfWidth, lastV, firstU;
        uint32_t firstColour, lastColour;
    } cases[] = {
        // A 1.0-long trail of two segments, side h = 1 at its newest point.
        {"width by length", 3, 1, 0, 0, 0.5f, 1.0f, 1.0f, 1.0f, 0xFF20A0FFu, 0xFF20A0FFu},
        {"width falling", 3, 2, 0, 0, 0.5f, 0.0f, 1.0f, 1.0f, 0xFF20A0FFu, 0xFF20A0FFu},
        {"tiled every 0.1", 3, 0, 1, 0, 0.5f, 1.0f, 10.0f, 1.0f, 0xFF20A0FFu, 0xFF20A0FFu},
        {"colour fades in", 3, 0, 0, 1, 0.5f, 1.0f, 1.0f, 1.0f, 0x00000000u, 0xFF20A0FFu},
        {"colour fades out", 3, 0, 0, 2, 0.5f, 1.0f, 1.0f, 1.0f, 0xFF20A0FFu, 0x00000000u},
        // Too short to measure: sides 0.001 of unit length, u 1 then 0, v 0;
        // the segments' direction falls back on z, so the reference is x.
        {"unmeasured", 1, 1, 0, 1, 0.00025f, 0.001f, 0.0f, 1.0f, 0xFF20A0FFu, 0xFF20A0FFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Particle> ps{Live({1, 0, 0})};
        ps[0].current.uA = 0, ps[0].current.uB = 1;
        std::vector<ParticleTrailPoint> rings;
        Ring(ps[0], rings, 3, 3, c.spacing);
        PARticuleElem::DrawState d = State(3, c.widthMode);
        d.orientation = c.orientation;
        d.trailTiled = c.tiled;
        d.trailColourMode = c.colourMode;
        std::vector<ParticleVertex> v;
        std::vector<uint16_t> idx;
        PARticuleElem::BuildTrailsFrom(ps, rings, d, v, idx);
        ASSERT_EQ(v.size(), 6u);  // 2 (segments + 1)
        ASSERT_EQ(idx.size(), 12u);
        EXPECT_EQ(idx[6], 4u);  // the second segment starts two vertices on
        EXPECT_NEAR(std::fabs(v[5].position[1] - v[4].position[1]), 2 * c.lastHalfWidth, 1e-5f);
        EXPECT_NEAR(v[5].v, c.lastV, 1e-4f);
        EXPECT_EQ(v[0].u, c.firstU);
        EXPECT_EQ(v[1].u, 0.0f);
        EXPECT_EQ(v[0].colour, c.firstColour);
        EXPECT_EQ(v[5].colour, c.lastColour);
    }
}

// Vertices and indices are written over last frame's, which are not
// cleared first: leftovers of a longer or a shorter frame leave nothing.
TEST(ParticleTrails, EachBuildOverwritesEveryByteOfTheLastOnes) {
    std::vector<Particle> ps{Live({1, 0, 0}), Live({0, 1, 0}), Live({0, 0, 1})};
    ps[1].stage = -1;
    std::vector<ParticleTrailPoint> rings;
    Ring(ps[0], rings, 4, 3, 0.5f);
    Ring(ps[1], rings, 4, 4, 0.5f);
    Ring(ps[2], rings, 4, 4, 0.25f);
    rings[9].rotation = 0.7f;  // a turned point inside the last ring
    PARticuleElem::DrawState d = State(4, 3);
    d.orientation = 0;
    d.trailColourMode = 1;
    std::vector<ParticleVertex> fresh;
    std::vector<uint16_t> freshIndices;
    ASSERT_EQ(PARticuleElem::BuildTrailsFrom(ps, rings, d, fresh, freshIndices), 2u);
    ASSERT_EQ(fresh.size(), 6u + 8u);
    for (size_t left : {size_t(3), size_t(50)}) {
        std::vector<ParticleVertex> v(left);
        std::vector<uint16_t> idx(left, 0xCDCD);
        std::memset(static_cast<void*>(v.data()), 0xCD, v.size() * sizeof(ParticleVertex));
        PARticuleElem::BuildTrailsFrom(ps, rings, d, v, idx);
        ASSERT_EQ(v.size(), fresh.size());
        EXPECT_EQ(std::memcmp(v.data(), fresh.data(), fresh.size() * sizeof(ParticleVertex)), 0) << left;
        EXPECT_EQ(idx, freshIndices) << left;
    }
}

// Trails are built several at once: each one's ribbon is, byte for byte,
// the one it gets built alone, whatever its length among the others, in
// the orientation modes that face the camera, keep fixed axes or carry
// the last sides on, and the width modes that read the points or the
// length.
TEST(ParticleTrails, ATrailBuiltAmongOthersIsTheOneBuiltAlone) {
    const uint32_t n = 6;
    std::vector<Particle> ps;
    std::vector<ParticleTrailPoint> rings;
    for (uint32_t i = 0; i < 7; ++i) {
        ps.push_back(Live({float(i), 0, 0}, 0.5f + 0.1f * float(i)));
        Ring(ps.back(), rings, n, 2 + i % 5, 0.3f + 0.05f * float(i), 0xFF000000u | (0x10305u * i));
        ps.back().trailStart = uint16_t(i % n), ps.back().trailEnd = uint16_t((i + 1 + i % 5) % n);
        for (uint32_t k = 0; k < n; ++k) {
            ParticleTrailPoint& t = rings[i * n + k];
            t.position = {float(i) + 0.3f * float(k), 0.2f * float(k * k % 3), 0.1f * float(i * k % 4)};
            t.rotation = (i + k) % 3 == 0 ? 0.0f : 0.4f * float(k) - 0.9f;
            t.width = 0.2f + 0.05f * float(k);
        }
    }
    ps[3].trailLength = 0.0005f;  // unmeasured among measured ones
    for (uint32_t orientation : {0u, 3u, 7u})
        for (uint32_t widthMode : {0u, 3u, 4u}) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", width mode " << widthMode);
            PARticuleElem::DrawState d = State(n, widthMode);
            d.orientation = orientation;
            d.trailColourMode = orientation == 0 ? 1 : orientation == 3 ? 2 : 0;
            d.camera.SetRow(3, {2, -5, 3});
            std::vector<ParticleVertex> all;
            std::vector<uint16_t> allIndices;
            ASSERT_EQ(PARticuleElem::BuildTrailsFrom(ps, rings, d, all, allIndices), 7u);
            size_t vertex = 0, index = 0;
            for (uint32_t i = 0; i < 7; ++i) {
                const std::vector<Particle> one{ps[i]};
                const std::vector<ParticleTrailPoint> ring(rings.begin() + i * n, rings.begin() + (i + 1) * n);
                std::vector<ParticleVertex> v;
                std::vector<uint16_t> idx;
                PARticuleElem::BuildTrailsFrom(one, ring, d, v, idx);
                ASSERT_LE(vertex + v.size(), all.size()) << i;
                EXPECT_EQ(std::memcmp(&all[vertex], v.data(), v.size() * sizeof(ParticleVertex)), 0) << i;
                for (size_t k = 0; k < idx.size(); ++k) ASSERT_EQ(allIndices[index + k], idx[k] + vertex) << i;
                vertex += v.size(), index += idx.size();
            }
            EXPECT_EQ(vertex, all.size());
        }
}

TEST(ParticleTrails, PastSixteenBitIndicesFewerParticlesAreVisited) {
    const uint32_t n = 10;
    std::vector<Particle> ps;
    std::vector<ParticleTrailPoint> rings;
    for (int i = 0; i < 2000; ++i) {
        ps.push_back(Live({0, 0, 0}, 0.1f));
        Ring(ps.back(), rings, n, n, 0.01f);
    }
    std::vector<ParticleVertex> v;
    std::vector<uint16_t> idx;
    EXPECT_EQ(PARticuleElem::BuildTrailsFrom(ps, rings, State(n), v, idx), 1092u);
    EXPECT_EQ(idx.size(), 1092u * 9 * 6);
    EXPECT_LE(v.size(), 65536u);
    for (uint16_t i : idx) ASSERT_LT(i, v.size());
}

TEST(ParticleTrails, TrailModeTwoDrawsOneRibbonThroughTheParticles) {
    std::vector<Particle> ps;
    for (int i = 0; i < 5; ++i) ps.push_back(Live({float(i), 0, 0}, 2.0f));
    ps.back().current.size[0] = 4.0f;  // the last particle's size sets the width
    PARticuleElem::DrawState d = State(8, 2);
    d.trailMode = 2;
    std::vector<ParticleVertex> v;
    std::vector<uint16_t> idx;
    PARticuleElem::BuildTrailsFrom(ps, {}, d, v, idx);
    ASSERT_EQ(v.size(), 10u);
    EXPECT_EQ(idx.size(), 24u);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(v[size_t(2 * i)].position[0], float(i), 1e-5f);
    // Width mode 2: full width (h = 4 / 2) at the first particle, none at the last.
    EXPECT_NEAR(v[1].position[1], 2.0f, 1e-5f);
    EXPECT_NEAR(v[9].position[1], 0.0f, 1e-5f);
}

struct TrailEmitter {
    TrailEmitter(uint32_t n, float timer) : g(std::make_unique<ParticleGenerator>()) {
        g->mu32_MaxPart = 4;
        EXPECT_TRUE(g->AllocStages(1, true));
        g->stages[0].mf32_LifeMin = g->stages[0].mf32_LifeMax = 100.0f;
        g->mu32_RenderMode = 1;
        g->mu32_TrailNumOlds = n;
        g->mf32_TrailOldTimer = timer;
        e.Bind(g.get());
        p = e.AllocParticle();
        p->stage = 0;
    }
    void StepTo(Vector3 at, float dt) {
        p->position = at;
        e.StepTrailHistory(*p, 0, dt);
    }
    std::unique_ptr<ParticleGenerator> g;
    PARticuleElem e;
    Particle* p = nullptr;
};

TEST(ParticleTrails, TheHistoryRingDropsItsOldestPointAndKeepsItsLength) {
    TrailEmitter t(4, 0.15f);
    // Steps of 0.1 s at x = i^2: a new point every second step.
    for (int i = 0; i < 12; ++i) {
        t.StepTo({float(i * i), 0, 0}, 0.1f);
        const ParticleTrailPoint* ring = t.e.TrailRing(*t.p);
        ASSERT_NE(ring, nullptr);
        const uint32_t s = t.p->trailStart, e = t.p->trailEnd;
        EXPECT_NE(s, e);
        EXPECT_EQ(ring[e].position.x, float(i * i)) << i;  // the newest point follows the particle
        float length = 0;
        for (uint32_t k = s; k != e; k = (k + 1) % 4) length += std::fabs(ring[(k + 1) % 4].position.x - ring[k].position.x);
        EXPECT_NEAR(t.p->trailLength, length, 1e-3f) << i;
    }
    EXPECT_EQ((t.p->trailEnd + 4 - t.p->trailStart) % 4, 3u);  // a full ring keeps N - 1 segments
}

TEST(ParticleTrails, TheHeadCurveRewritesTheOldestShareFromTheAnchor) {
    TrailEmitter t(12, 0.0f);
    // The first step records its point twice: point k lies at x = k - 1.
    for (int i = 0; i < 9; ++i) t.StepTo({float(i), 5, 0}, 1.0f);
    ASSERT_EQ(t.p->trailEnd - t.p->trailStart, 9);  // 0.7 x 9: the 6 oldest points bend
    t.g->mf32_TrailFixedFactor = 0.7f;
    t.p->emitterOffset = {0, 0, 0};
    t.p->birthVelocityWorld = {0, 1, 0};
    t.e.SmoothTrailHead(*t.p);
    const ParticleTrailPoint* ring = t.e.TrailRing(*t.p);
    // The anchor (the emitter's origin) starts the curve; points 6 on stay.
    EXPECT_NEAR(mth::MTH_Norm(ring[0].position), 0.0f, 1e-6f);
    for (int k = 1; k < 6; ++k) EXPECT_LT(ring[k].position.y, 5.0f) << k;
    for (int k = 6; k < 10; ++k) {
        EXPECT_EQ(ring[k].position.x, float(k - 1)) << k;
        EXPECT_EQ(ring[k].position.y, 5.0f) << k;
    }
}

class ParticleTrailDraw : public effectkit::EffectDrawTest {};

TEST_F(ParticleTrailDraw, TheRibbonIsDrawnAlongItsPointsOnly) {
    std::vector<Particle> ps{Live({0.6f, 0, 0.5f}, 0.2f, 0xFFFF2010u)};
    std::vector<ParticleTrailPoint> rings;
    Ring(ps[0], rings, 4, 4, 0.4f, 0xFFFF2010u);
    for (ParticleTrailPoint& r : rings) r.position = r.position + Vector3{-0.6f, 0, 0.5f}, r.width = 0.2f;
    PARticuleElem::DrawState d = State(4);
    std::vector<ParticleVertex> v;
    std::vector<uint16_t> idx;
    PARticuleElem::BuildTrailsFrom(ps, rings, d, v, idx);
    const std::vector<uint32_t> px = DrawInClipSpace([&] {
        Z3D_EffectDrawTriangles(v.data(), uint32_t(v.size()), idx.data(), uint32_t(idx.size() / 3),
                                Z3D_EffectTechnique::Trail);
    });
    for (float x : {-0.5f, 0.0f, 0.5f}) EXPECT_GT((At(px, x, 0) >> 16) & 0xFF, 0xE0u) << x;
    EXPECT_LT((At(px, 0, 0.4f) >> 16) & 0xFF, 0x10u);  // off the ribbon's width
    EXPECT_LT((At(px, 0.8f, 0) >> 16) & 0xFF, 0x10u);  // past its newest point
}

}  // namespace
