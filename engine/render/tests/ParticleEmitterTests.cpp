// The particle emitter: emission counts and shapes, stages, the depth sort
// against a plain stable sort, quad corners against hand-computed ones and
// the quads drawn on the real device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "EffectDrawKit.h"
#include "core/Random.h"
#include "core/math/Curve.h"
#include "render/effects/EffectDraw.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "render/effects/SampledCurve.h"
#include "ParticleTestKit.h"
#include "render/visuals/ParticleVisual.h"

namespace {

using mth::Vector3;

// A generator of the given stages (life 1 s each, keys A red then green).
std::unique_ptr<ParticleGenerator> Generator(uint32_t maxPart, uint32_t stages = 1) {
    auto g = std::make_unique<ParticleGenerator>();
    g->mu32_MaxPart = maxPart;
    EXPECT_TRUE(g->AllocStages(stages, true));
    for (uint32_t i = 0; i < stages; ++i) {
        ParticleStage& s = g->stages[i];
        s.mf32_LifeMin = s.mf32_LifeMax = 1.0f;
        s.mau32_ColorKeysA[0] = i % 2 ? 0xFF00FF00u : 0xFFFF0000u;
        s.mf32_SizeMinX = s.mf32_SizeMaxX = s.mf32_SizeMinY = s.mf32_SizeMaxY = 0.5f;
    }
    return g;
}

struct Seeded {
    Seeded() {
        MTH_FillRandomTable();
        ENG_RandomSeed = ENG_RandomSeedStart;
    }
};

TEST(ParticleEmission, TheRateCarriesItsFractionFromStepToStep) {
    Seeded seeded;
    auto g = Generator(100);
    g->mf32_NbPerSec = 10;
    PARticuleElem e;
    e.Bind(g.get());
    std::vector<uint32_t> born;
    for (int i = 0; i < 6; ++i) {
        const uint32_t before = e.emittedCount;
        e.Emit(nullptr, {0, 0, 0}, {0, 0, 0}, 0.05f);
        born.push_back(e.emittedCount - before);
    }
    EXPECT_EQ(born, (std::vector<uint32_t>{0, 1, 0, 1, 0, 1}));
}

TEST(ParticleEmission, CountsAreCutByCapacityTheEmitterCountAndLife) {
    struct Case {
        const char* what;
        uint32_t flags, genOnce, maxPart, emitterCount, capacity;
        float rate, life, delay;
        std::vector<uint32_t> bornPerStep;  // steps of 0.1 s
    } cases[] = {
        {"rate", 0, 0, 100, 0, 100, 30, 0, 0, {3, 3, 3}},
        {"burst of the capacity", ParticleGenerator::FlagGenOnce, 0, 8, 0, 8, 0, 0, 0, {8, 0, 0}},
        {"burst of its value", ParticleGenerator::FlagGenOnce, 5, 8, 0, 8, 0, 0, 0, {5, 3, 0}},
        {"burst limited to one", ParticleGenerator::FlagGenOnce, 5, 8, 5, 8, 0, 0, 0, {5, 0, 0}},
        {"capacity", 0, 0, 100, 0, 4, 30, 0, 0, {3, 1, 0}},
        {"emitter count", 0, 0, 100, 7, 100, 30, 0, 0, {3, 3, 1}},
        {"start delay", 0, 0, 100, 0, 100, 30, 0, 0.15f, {0, 3, 3}},
        {"emitter life", 0, 0, 100, 0, 100, 30, 0.25f, 0, {3, 3, 0}},
        {"no rate", 0, 0, 100, 0, 100, 1e-8f, 0, 0, {0, 0, 0}},
        {"negative rate", 0, 0, 100, 0, 100, -30, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seeded seeded;
        auto g = Generator(c.maxPart);
        g->mu32_PARFlags = c.flags;
        g->mu32_GenOnceValue = c.genOnce;
        g->mf32_NbPerSec = c.rate;
        g->mf32_StartDelay = c.delay;
        g->mf32_EmitterLifeTime = c.life;
        g->mu32_EmitterCount = c.emitterCount;
        PARticuleElem e;
        e.Bind(g.get());
        e.SetCapacity(c.capacity);
        std::vector<uint32_t> born;
        for (size_t i = 0; i < c.bornPerStep.size(); ++i) {
            const uint32_t before = e.emittedCount;
            e.Emit(nullptr, {0, 0, 0}, {0, 0, 0}, 0.1f);
            born.push_back(e.emittedCount - before);
        }
        EXPECT_EQ(born, c.bornPerStep);
        EXPECT_LE(e.liveCount, c.capacity);
    }
}

TEST(ParticleEmission, ShapesPlaceTheirPointsWhereTheyLie) {
    struct Case {
        uint8_t code;
        bool surface;
        float radius, inner;
        float minDistance, maxDistance;  // from the centre
    } cases[] = {{0, false, 1, 0, 0, 0},  {8, true, 2, 0, 2, 2},    {8, false, 2, 1, 1, 2},
                 {5, true, 3, 0, 3, 3},   {11, true, 1.5f, 0, 1.5f, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        Seeded seeded;
        auto g = Generator(200);
        g->mu32_PARFlags = (c.surface ? ParticleGenerator::FlagSurface : 0) | ParticleGenerator::FlagGenOnce;
        PAR_TranslateShapeCode(c.code, g->mu32_ShapeKind, g->mu32_ShapeSubKind);
        g->mt_Shape.SetCentre({1, 2, 3});
        g->mt_Shape.Radius() = c.radius;
        g->mt_InnerShape.Radius() = c.inner;
        PARticuleElem e;
        e.Bind(g.get());
        e.Emit(nullptr, {0, 0, 0}, {0, 0, 0}, 0.1f);
        ASSERT_EQ(e.liveCount, 200u);
        for (uint32_t i = 0; i < e.slotsInUse; ++i) {
            const float d = mth::MTH_Distance(e.particles[i].position, {1, 2, 3});
            // The table sine is good to a few thousandths.
            EXPECT_GE(d, c.minDistance - 0.02f);
            EXPECT_LE(d, c.maxDistance + 0.02f);
            if (c.code == 11) {
                EXPECT_GE(e.particles[i].position.z, 3.0f - 0.02f);  // the half above the centre
            }
        }
    }
}

TEST(ParticleEmission, DirectionModesAimTheBirthVelocity) {
    struct Case {
        uint32_t mode;
        Vector3 expected;  // unit direction; zero: along the particle's place from the target, the sign given
        float awaySign;
    } cases[] = {{0, {1, 0, 0}, 0},  {1, {0, 1, 0}, 0}, {2, {0, 0, 1}, 0},  {3, {-1, 0, 0}, 0},
                 {5, {0, 0, -1}, 0}, {7, {0, 0, 0}, 1}, {13, {0, 0, 0}, -1}, {14, {0, 0, 1}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Seeded seeded;
        auto g = Generator(16);
        g->mu32_PARFlags = ParticleGenerator::FlagGenOnce | ParticleGenerator::FlagSurface;
        g->mu32_SpeedDirMode = c.mode;
        g->mf32_SpeedMin = g->mf32_SpeedMax = 2;
        g->mf32_AxialSpeed = 2;
        // Points for the cone modes, a sphere of radius 3 around the target
        // (the emitter's place) for the aiming ones.
        g->mu32_ShapeKind = c.awaySign != 0 ? 3 : 0;
        g->mt_Shape.Radius() = 3;
        PARticuleElem e;
        e.Bind(g.get());
        e.Emit(nullptr, {0, 0, 0}, {0, 0, 0}, 0.1f);
        ASSERT_EQ(e.liveCount, 16u);
        for (uint32_t i = 0; i < e.slotsInUse; ++i) {
            const Particle& p = e.particles[i];
            const Vector3 want = c.awaySign != 0 ? p.position * (c.awaySign * 2.0f / 3.0f) : c.expected * 2.0f;
            EXPECT_NEAR(p.velocity.x, want.x, 2e-3f);
            EXPECT_NEAR(p.velocity.y, want.y, 2e-3f);
            EXPECT_NEAR(p.velocity.z, want.z, 2e-3f);
        }
    }
}

TEST(ParticleSimulation, StagesFollowEachOtherAndTheLastOneEndsTheParticle) {
    Seeded seeded;
    auto g = Generator(10, 2);
    g->mu32_PARFlags = ParticleGenerator::FlagGenOnce;
    g->mu32_GenOnceValue = 1;
    g->mu32_EmitterCount = 1;
    g->mu32_SpeedDirMode = 1;
    g->stages[0].mu16_StageFlags = 0x1;  // red blends to the next stage's green
    PARticuleElem e;
    e.Bind(g.get());
    e.Emit(nullptr, {0, 0, 0}, {0, 0, 0}, 0.0f);
    ASSERT_EQ(e.liveCount, 1u);
    const Particle& p = e.particles[0];
    EXPECT_EQ(p.current.colour, 0xFFFF0000u);
    e.Simulate(0.5f);
    EXPECT_EQ(p.stage, 0);
    const uint32_t half = p.current.colour;
    EXPECT_GT((half >> 8) & 0xFF, 0x60u);
    EXPECT_GT((half >> 16) & 0xFF, 0x60u);
    EXPECT_NEAR(p.position.y, 0.5f, 1e-5f);  // a unit a second along y
    e.Simulate(0.6f);  // past the first stage's life
    EXPECT_EQ(p.stage, 1);
    EXPECT_EQ(p.current.colour, 0xFF00FF00u);
    ASSERT_EQ(e.stageCounts.size(), 2u);
    EXPECT_EQ(e.stageCounts[1], 1);
    // The step that crossed into the second stage counts in it too: 0.4 s left.
    e.Simulate(0.3f);
    EXPECT_EQ(e.liveCount, 1u);
    e.Simulate(0.2f);  // 1.6 s in all: removed
    EXPECT_EQ(e.liveCount, 0u);
    EXPECT_EQ(e.slotsInUse, 0u);
}

TEST(ParticleSimulation, SwirlModeFallsUnderGravity) {
    Seeded seeded;
    auto g = Generator(10);
    g->mu32_PARFlags = ParticleGenerator::FlagGenOnce;
    g->mu32_GenOnceValue = 1;
    g->mu32_SpeedDirMode = 14;
    g->mf32_AxialSpeed = 5;
    g->mf32_Gravity = 10;
    g->stages[0].mf32_LifeMin = g->stages[0].mf32_LifeMax = 10;
    PARticuleElem e;
    e.Bind(g.get());
    e.Emit(nullptr, {0, 0, 0}, {0, 0, 0}, 0.0f);
    float highest = 0;
    for (int i = 0; i < 30; ++i) {
        e.Simulate(0.05f);
        highest = std::max(highest, e.particles[0].position.z);
    }
    // Up at 5 and slowed by 10 a second: the top near 1.25, then falling.
    EXPECT_NEAR(highest, 1.25f, 0.15f);
    EXPECT_LT(e.particles[0].position.z, highest - 0.2f);
    EXPECT_LT(e.particles[0].velocity.z, 0.0f);
}

TEST(ParticleSimulation, FreedSlotsAreReusedAndTheLastSlotShrinksThePool) {
    auto g = Generator(4);
    PARticuleElem e;
    e.Bind(g.get());
    Particle* a = e.AllocParticle();
    Particle* b = e.AllocParticle();
    Particle* c = e.AllocParticle();
    ASSERT_TRUE(a && b && c);
    e.FreeParticle(*c);
    EXPECT_EQ(e.slotsInUse, 2u);
    e.FreeParticle(*a);
    EXPECT_EQ(e.slotsInUse, 2u);
    EXPECT_EQ(e.liveCount, 1u);
    EXPECT_EQ(e.AllocParticle(), a);  // the freed slot first
    EXPECT_EQ(e.AllocParticle(), &e.particles[2]);
    EXPECT_EQ(e.AllocParticle(), &e.particles[3]);
    EXPECT_EQ(e.AllocParticle(), nullptr);  // all four in use
}

// An emitter sorting by depth, n particles of stage 0 in its slots, slot
// i at x = i with the key key(i).
struct DepthSorted {
    DepthSorted(uint32_t n, const std::function<float(uint32_t)>& key) : g(Generator(n)) {
        g->mu32_PARFlags = ParticleGenerator::FlagDepthSort;
        e.Bind(g.get());
        for (uint32_t i = 0; i < n; ++i)
            if (Particle* p = e.AllocParticle()) p->stage = 0, p->position = {float(i), 0, 0}, p->sortKey = key(i);
    }
    std::unique_ptr<ParticleGenerator> g;
    PARticuleElem e;
};

// Far to near by the key's bits (complemented, ascending), ties in slot
// order: the selection sort below 60 slots and the radix sort from 60 on
// give what a stable sort gives. The keys repeat, differ in one byte only
// (the passes of the shared bytes are left out), or are stale ones of free
// slots, of either sign or not numbers; counts on both sides of 60 and
// ones not a multiple of the sort's runs.
TEST(ParticleSimulation, DepthSortMatchesAStableSortOfTheKeyBits) {
    auto bitsOf = [](float key) {
        uint32_t bits;
        std::memcpy(&bits, &key, 4);
        return bits;
    };
    auto fromBits = [](uint32_t bits) {
        float key;
        std::memcpy(&key, &bits, 4);
        return key;
    };
    struct Keys {
        const char* what;
        std::function<float(uint32_t)> key;
        bool someFree;
    };
    const Keys cases[] = {
        {"repeated keys", [](uint32_t i) { return float((i * 37) % 23) * 0.5f; }, false},
        {"low byte only", [&](uint32_t i) { return fromBits(0x40000000u | ((i * 151) % 7)); }, false},
        {"third byte only", [&](uint32_t i) { return fromBits(0x40000000u | (((i * 151) % 7) << 16)); }, false},
        {"stale keys of free slots, signs, not numbers",
         [&](uint32_t i) {
             const float stale[] = {-0.0f, 0.0f, -3.0f, 2.0f, fromBits(0x7FC00000u), 1e30f, -1e-30f, 2.0f};
             return stale[(i * 5) % 8];
         },
         true},
    };
    for (const Keys& c : cases)
        for (uint32_t n : {2u, 59u, 60u, 61u, 300u, 1003u}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << n << " slots");
            DepthSorted sorting(n, c.key);
            PARticuleElem& e = sorting.e;
            for (uint32_t i = 1; c.someFree && i + 1 < n; i += 3) e.FreeParticle(e.particles[i]);
            ASSERT_EQ(e.slotsInUse, n);
            e.SortByDepth();
            std::vector<uint32_t> expected(n);
            std::iota(expected.begin(), expected.end(), 0u);
            std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
                return ~bitsOf(e.particles[a].sortKey) < ~bitsOf(e.particles[b].sortKey);
            });
            EXPECT_EQ(e.sortOrder, expected);
        }
}

// The quads follow the sort, not the slots, and skip the free slots the
// sort kept.
TEST(ParticleQuads, QuadsComeFarToNearAfterTheDepthSort) {
    const uint32_t n = 70;
    DepthSorted sorting(n, [](uint32_t i) { return float((i * 29) % n); });  // distinct keys
    PARticuleElem& e = sorting.e;
    e.FreeParticle(e.particles[5]);
    e.SortByDepth();
    std::vector<ParticleVertex> v;
    std::vector<PARticuleElem::Range> ranges;
    ASSERT_EQ(e.BuildQuads(v, ranges), n - 1);
    float previousKey = std::numeric_limits<float>::infinity();
    for (uint32_t q = 0; q + 1 < n; ++q) {
        const uint32_t slot = uint32_t(v[4 * q].position[0] + 0.5f);
        ASSERT_LT(slot, n);
        EXPECT_NE(slot, 5u) << "a free slot drawn";
        EXPECT_LT(e.particles[slot].sortKey, previousKey) << "quad " << q;
        previousKey = e.particles[slot].sortKey;
    }
}

// A particle at c with size (sx, sy) facing the camera: the corners of
// the table, c - R + U first, with the camera's rows as the axes.
TEST(ParticleQuads, CornersFollowTheOrientationModes) {
    struct Case {
        uint32_t orientation;
        Vector3 R, U;  // unit axes, before the sizes
    } cases[] = {
        {0, {1, 0, 0}, {0, 0, 1}},   // the camera's right and up rows below
        {3, {1, 0, 0}, {0, 1, 0}},   // the emitter's x and y
        {1, {0, 1, 0}, {0, 0, 1}},   // its y and z
        {15, {1, 0, 0}, {0, 1, 0}},  // fixed axes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        auto g = Generator(1);
        g->mu32_Orientation = c.orientation;
        PARticuleElem e;
        e.Bind(g.get());
        mth::Matrix4 camera = mth::Matrix4::Identity();
        camera.SetRow(1, {0, 0, 1});
        camera.SetRow(2, {0, -1, 0});
        e.SetCamera(camera);
        Particle* p = e.AllocParticle();
        p->stage = 0;
        p->position = {1, 2, 3};
        p->current.size[0] = 0.5f;
        p->current.size[1] = 0.25f;
        p->current.colour = 0x80FFFFFFu;
        p->current.uA = 0.25f, p->current.vA = 0.5f, p->current.uB = 0.75f, p->current.vB = 1.0f;
        std::vector<ParticleVertex> v;
        std::vector<PARticuleElem::Range> ranges;
        ASSERT_EQ(e.BuildQuads(v, ranges), 1u);
        ASSERT_EQ(v.size(), 4u);
        const Vector3 R = c.R * 0.5f, U = c.U * 0.25f, centre{1, 2, 3};
        const Vector3 corners[4] = {centre - R + U, centre - R - U, centre + R - U, centre + R + U};
        const float us[4] = {0.25f, 0.25f, 0.75f, 0.75f}, vs[4] = {1.0f, 0.5f, 0.5f, 1.0f};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(v[k].position[0], corners[k].x, 1e-5f) << k;
            EXPECT_NEAR(v[k].position[1], corners[k].y, 1e-5f) << k;
            EXPECT_NEAR(v[k].position[2], corners[k].z, 1e-5f) << k;
            EXPECT_EQ(v[k].u, us[k]);
            EXPECT_EQ(v[k].v, vs[k]);
            EXPECT_EQ(v[k].colour, 0x80FFFFFFu);
        }
    }
}

TEST(ParticleQuads, StagesGroupTheQuadsAndTheEmitterColourScalesThem) {
    auto g = Generator(8, 3);
    PARticuleElem e;
    e.Bind(g.get());
    for (int32_t stage : {0, 2, 0, 2, 0}) {
        Particle* p = e.AllocParticle();
        p->stage = stage;
        p->current.colour = 0xFFFF8040u;
    }
    e.colour = 0x80808080u;
    std::vector<ParticleVertex> v;
    std::vector<PARticuleElem::Range> ranges;
    ASSERT_EQ(e.BuildQuads(v, ranges), 5u);
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].start, 0u);
    EXPECT_EQ(ranges[0].count, 18u);
    EXPECT_EQ(ranges[1].start, 18u);
    EXPECT_EQ(ranges[1].count, 0u);
    EXPECT_EQ(ranges[2].start, 18u);
    EXPECT_EQ(ranges[2].count, 12u);
    // 0xFF x 128/255 = 128, 0x80 x 128/255 = 64.25 -> 64, 0x40 -> 32.
    EXPECT_EQ(v[0].colour, 0x80804020u);
}

TEST(ParticleQuads, PivotsMoveTheQuadsEdgeOntoTheParticle) {
    struct Case {
        Vector3 pivot;
        int corner[2];  // the two corners that lie on the edge through c
    } cases[] = {{{1, 0, 0}, {2, 3}}, {{0, -1, 0}, {1, 2}}};  // its +x edge; its bottom edge
    for (const Case& c : cases) {
        auto g = Generator(1);
        g->mu32_Orientation = 15;
        g->mt_LocalPivot = c.pivot;
        PARticuleElem e;
        e.Bind(g.get());
        Particle* p = e.AllocParticle();
        p->stage = 0;
        p->current.size[0] = p->current.size[1] = 1.0f;
        std::vector<ParticleVertex> v;
        std::vector<PARticuleElem::Range> ranges;
        ASSERT_EQ(e.BuildQuads(v, ranges), 1u);
        // The edge's two corners have the particle's coordinate across it.
        for (int k : c.corner) {
            const float axis = c.pivot.x != 0 ? v[k].position[0] : v[k].position[1];
            EXPECT_NEAR(axis, 0.0f, 1e-5f) << k;
        }
    }
}

// A particle of stage 0 for the corner tables: at (1, 2, 3), half sizes
// 0.5 and 0.25, the colour scaled by the emitter's 0x80808080 to
// 0x80804020, the rectangle (0.25, 0.5)-(0.375, 1).
Particle& CornerParticle(PARticuleElem& e) {
    Particle& p = *e.AllocParticle();
    p.stage = 0;
    p.position = {1, 2, 3};
    p.current.size[0] = 0.5f;
    p.current.size[1] = 0.25f;
    p.current.colour = 0xFFFF8040u;
    p.current.uA = 0.25f, p.current.vA = 0.5f, p.current.uB = 0.375f, p.current.vB = 1.0f;
    e.colour = 0x80808080u;
    return p;
}

void ExpectCorners(const float (&got)[3], const Vector3& want, int k) {
    EXPECT_NEAR(got[0], want.x, 2e-3f) << k;
    EXPECT_NEAR(got[1], want.y, 2e-3f) << k;
    EXPECT_NEAR(got[2], want.z, 2e-3f) << k;
}

TEST(ParticleQuads, CellBlendCornersCarryTheNextCellAndHowFarIntoTheCellTheParticleIs) {
    // Fixed axes (mode 15): R = (0.5, 0, 0), U = (0, 0.25, 0) about N = z.
    // A spin by t turns v into (v.x cos t + v.y sin t, v.y cos t - v.x sin t).
    struct Case {
        const char* what;
        float angle, age, fps;
        uint32_t blend;  // trunc(frac(age x fps) x 255) in the top byte
        Vector3 R, U;
    } cases[] = {
        {"a whole cell count: blend 0", 0, 1.5f, 30, 0, {0.5f, 0, 0}, {0, 0.25f, 0}},
        {"15.3 cells: 0.3 of the way", 0, 0.51f, 30, 76, {0.5f, 0, 0}, {0, 0.25f, 0}},
        {"an angle of 0.0005 is not spun", 0.0005f, 2.5f, 1, 127, {0.5f, 0, 0}, {0, 0.25f, 0}},
        {"a quarter turn", 1.5707964f, 0.25f, 2, 127, {0, -0.5f, 0}, {0.25f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto g = Generator(1);
        g->mu32_Orientation = 15;
        g->mf32_CellFPS = c.fps;
        PARticuleElem e;
        e.Bind(g.get());
        Particle& p = CornerParticle(e);
        p.angles.x = c.angle;
        p.totalAge = c.age;
        std::vector<Z3D_CellBlendVertex> v;
        std::vector<PARticuleElem::Range> ranges;
        ASSERT_EQ(e.BuildCellBlendQuads(v, ranges), 1u);
        ASSERT_EQ(v.size(), 4u);
        const Vector3 m{1, 2, 3};
        const Vector3 corners[4] = {m - c.R + c.U, m - c.R - c.U, m + c.R - c.U, m + c.R + c.U};
        const float us[4] = {0.25f, 0.25f, 0.375f, 0.375f}, vs[4] = {1.0f, 0.5f, 0.5f, 1.0f};
        for (int k = 0; k < 4; ++k) {
            ExpectCorners(v[k].position, corners[k], k);
            EXPECT_EQ(v[k].u, us[k]);
            EXPECT_EQ(v[k].v, vs[k]);
            EXPECT_EQ(v[k].u2, us[k] + 0.125f);
            EXPECT_EQ(v[k].v2, vs[k]);
            EXPECT_EQ(v[k].colour, 0x80804020u);
            EXPECT_EQ(v[k].blend, c.blend << 24) << std::hex << v[k].blend;
        }
    }
}

TEST(ParticleQuads, SoftCornersFaceTheCameraPushedBackAndCarryRadiusFadeAndCentre) {
    // The camera at (1, -8, 3) looking along +y, up +z: the particle at
    // (1, 2, 3) lies 10 ahead. Radius 0.4 x min(0.5, 0.25) = 0.1; pushed
    // back by half of it. Size scale 2: R = (1, 0, 0), U = (0, 0, 0.5); the
    // rotate offset 0.005 moves the centre up (0, 0, 0.005) though below
    // the other formats' threshold, and the orientation mode is not read.
    struct Case {
        const char* what;
        Vector3 camera, pivot;
        float age;
        Vector3 centre;
        float fade;  // (age - the step 0.25) x 1/life 0.5, at least 0
    } cases[] = {
        {"pushed back from the camera", {1, -8, 3}, {0, 0, 0}, 0.75f, {1, 2.05f, 3.005f}, 0.25f},
        {"younger than one step: fade 0", {1, -8, 3}, {0, 0, 0}, 0.1f, {1, 2.05f, 3.005f}, 0},
        {"the camera on the particle: no push", {1, 2, 3}, {0, 0, 0}, 0.75f, {1, 2, 3.005f}, 0.25f},
        {"a pivot's z moves the centre along -forward", {1, -8, 3}, {0, 0, 1}, 0.75f, {1, 1.05f, 3.005f}, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto g = Generator(1);
        g->mu32_Orientation = 3;
        g->mf32_RotateOffset = 0.005f;
        g->mt_LocalPivot = c.pivot;
        g->mu32_PARFlags |= ParticleGenerator::FlagSoft;
        PARticuleElem e;
        e.Bind(g.get());
        mth::Matrix4 camera = mth::Matrix4::Identity();
        camera.SetRow(1, {0, 0, 1});
        camera.SetRow(2, {0, 1, 0});
        camera.SetRow(3, c.camera);
        e.SetCamera(camera);
        e.sizeScale = 2.0f;
        e.lastStep = 0.25f;
        Particle& p = CornerParticle(e);
        p.totalAge = c.age;
        p.inverseLife = 0.5f;
        std::vector<Z3D_SoftVertex> v;
        std::vector<PARticuleElem::Range> ranges;
        ASSERT_EQ(e.BuildSoftQuads(v, ranges), 1u);
        ASSERT_EQ(v.size(), 4u);
        const Vector3 R{1, 0, 0}, U{0, 0, 0.5f}, m = c.centre;
        const Vector3 corners[4] = {m - R + U, m - R - U, m + R - U, m + R + U};
        const float us[4] = {0.25f, 0.25f, 0.375f, 0.375f}, vs[4] = {1.0f, 0.5f, 0.5f, 1.0f};
        for (int k = 0; k < 4; ++k) {
            ExpectCorners(v[k].position, corners[k], k);
            ExpectCorners(v[k].centre, c.centre, k);
            EXPECT_EQ(v[k].u, us[k]);
            EXPECT_EQ(v[k].v, vs[k]);
            EXPECT_FLOAT_EQ(v[k].radius, 0.1f);
            EXPECT_FLOAT_EQ(v[k].fade, c.fade);
            EXPECT_EQ(v[k].colour, 0x80804020u);
        }
    }
}

// The format follows the flags, soft before cell blending; the render side
// builds what was chosen, and only the 32-byte quads draw with their
// stages' materials.
TEST(ParticleQuads, TheFlagsChooseTheFormatAndSoftWinsOverCellBlending) {
    constexpr uint32_t kCell = ParticleGenerator::FlagCellBlend, kSoft = ParticleGenerator::FlagSoft;
    struct Case {
        uint32_t flags, cellAnim, format;
    } cases[] = {
        {0, 1, Z3D_EffectFormat},
        {kCell, 0, Z3D_EffectFormat},
        {kCell, 1, Z3D_CellBlendFormat},
        {kSoft, 0, Z3D_SoftFormat},
        {kSoft | kCell, 1, Z3D_SoftFormat},
    };
    Z3D_MaterialList list;
    list.SetCount(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags | c.cellAnim);
        EXPECT_EQ(PARticuleElem::SelectVertexFormat(c.flags, c.cellAnim), c.format);
        auto g = Generator(2);
        g->mu32_PARFlags = c.flags;
        g->mu32_CellAnim = c.cellAnim;
        PARticuleElem e;
        e.Bind(g.get());
        CornerParticle(e);
        e.Publish();
        e.BuildQuads(nullptr, 0);
        EXPECT_EQ(e.BuiltFormat(), c.format);
        EXPECT_EQ(e.BuiltQuadCount(), 1u);
        PARticuleElem::DrawState d = e.CurrentDrawState();
        d.materials = &list;
        EXPECT_EQ(PARticuleElem::DrawsWithStageMaterials(d), c.format == Z3D_EffectFormat);
    }
}

// The builders write over last frame's vertices without clearing them:
// a vector left full of other bytes, longer or shorter, ends as a fresh one.
template <typename Vertex, typename Build>
void ExpectOverwritten(Build build) {
    std::vector<Vertex> fresh;
    std::vector<PARticuleElem::Range> ranges;
    ASSERT_EQ(build(fresh, ranges), 3u);
    for (size_t left : {size_t(2), size_t(40)}) {
        std::vector<Vertex> used(left);
        std::memset(static_cast<void*>(used.data()), 0xCD, used.size() * sizeof(Vertex));
        ASSERT_EQ(build(used, ranges), 3u);
        ASSERT_EQ(used.size(), fresh.size());
        EXPECT_EQ(std::memcmp(used.data(), fresh.data(), fresh.size() * sizeof(Vertex)), 0) << left;
    }
}

TEST(ParticleQuads, EachBuildOverwritesEveryByteOfTheLastOnes) {
    auto g = Generator(4, 2);
    g->mu32_CellAnim = 1;
    g->mt_LocalPivot = {0.5f, 0, 0};
    PARticuleElem e;
    e.Bind(g.get());
    for (int32_t stage : {1, 0, -1, 1}) {
        Particle& p = CornerParticle(e);
        p.stage = stage;
        p.angles.x = 0.5f;
    }
    using Ranges = std::vector<PARticuleElem::Range>;
    ExpectOverwritten<ParticleVertex>([&](std::vector<ParticleVertex>& v, Ranges& r) { return e.BuildQuads(v, r); });
    g->mu32_PARFlags = ParticleGenerator::FlagCellBlend;
    ExpectOverwritten<Z3D_CellBlendVertex>(
        [&](std::vector<Z3D_CellBlendVertex>& v, Ranges& r) { return e.BuildCellBlendQuads(v, r); });
    g->mu32_PARFlags = ParticleGenerator::FlagSoft;
    ExpectOverwritten<Z3D_SoftVertex>([&](std::vector<Z3D_SoftVertex>& v, Ranges& r) { return e.BuildSoftQuads(v, r); });
}

// Quads are built several at once: each one is, byte for byte, the quad
// it gets built alone, in orientation modes of fixed and of per-particle
// normals, with and without a pivot and a spin offset, for angles below
// and above the spin's threshold.
TEST(ParticleQuads, AQuadBuiltAmongOthersIsTheOneBuiltAlone) {
    // The second set: an angle whose table index leaves 32 bits among the
    // first four, large ones and ones a table step apart.
    const float angleSets[2][7] = {{0, 0.0005f, 1.2f, -2.0f, 0.002f, 3.5f, -0.7f},
                                   {-1.5e4f, 3.0e7f, 0.0030679f, -0.0092038f, 1.0e4f, 2.0e6f, -0.0030680f}};
    for (const auto& angles : angleSets)
        for (uint32_t orientation : {0u, 14u, 16u})
            for (const Vector3& pivot : {Vector3{0, 0, 0}, Vector3{0.5f, -0.3f, 0.2f}})
                for (float offset : {0.0f, 0.05f}) {
                    SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", pivot " << pivot.x
                                                    << ", offset " << offset);
                    auto g = Generator(8);
                    g->mu32_Orientation = orientation;
                    g->mt_LocalPivot = pivot;
                    g->mf32_RotateOffset = offset;
                    mth::Matrix4 camera = mth::Matrix4::Identity();
                    camera.SetRow(1, {0, 0.6f, 0.8f});
                    camera.SetRow(2, {0, -0.8f, 0.6f});
                    PARticuleElem all, alone;
                    all.Bind(g.get());
                    alone.Bind(g.get());
                    all.SetCamera(camera), alone.SetCamera(camera);
                    all.colour = alone.colour = 0x80FF40C0u;
                    Particle* only = alone.AllocParticle();
                    std::vector<Particle> made;
                    for (uint32_t i = 0; i < 7; ++i) {
                        Particle& p = *all.AllocParticle();
                        p.stage = 0;
                        p.position = {float(i), 0.5f * float(i % 3), -0.25f * float(i)};
                        p.direction = mth::MTH_Normalized({1.0f, float(i) - 3.0f, 2.0f});
                        p.randomAxes[0] = mth::MTH_Normalized({float(i % 2), 1, 0.5f});
                        p.randomAxes[1] = mth::MTH_Normalized({0.3f, float(i % 3), 1});
                        p.angles.x = angles[i];
                        p.current.size[0] = 0.2f + 0.1f * float(i), p.current.size[1] = 0.3f;
                        p.current.colour = 0xFF102030u * (i + 1);
                        p.current.uA = 0.1f * float(i), p.current.uB = 0.9f, p.current.vA = 0.2f, p.current.vB = 0.7f;
                        made.push_back(p);
                    }
                    std::vector<ParticleVertex> v, one;
                    std::vector<PARticuleElem::Range> ranges;
                    ASSERT_EQ(all.BuildQuads(v, ranges), 7u);
                    for (uint32_t i = 0; i < 7; ++i) {
                        *only = made[i];
                        ASSERT_EQ(alone.BuildQuads(one, ranges), 1u);
                        EXPECT_EQ(std::memcmp(&v[4 * i], one.data(), 4 * sizeof(ParticleVertex)), 0) << i;
                    }
                }
}

// The quads on the display's device: red round sprites where the
// particles are, nothing in the quads' corners.
class ParticleDraw : public effectkit::EffectDrawTest {};

TEST_F(ParticleDraw, SpritesAreDrawnRoundWhereTheParticlesAre) {
    auto g = Generator(2);
    g->mu32_Orientation = 15;  // fixed x and y: clip space with the identity view
    PARticuleElem e;
    e.Bind(g.get());
    const Vector3 at[2] = {{-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}};
    for (const Vector3& c : at) {
        Particle* p = e.AllocParticle();
        p->stage = 0;
        p->position = c;
        p->current.size[0] = p->current.size[1] = 0.3f;
        p->current.colour = 0xFFFF2010u;
    }
    std::vector<ParticleVertex> v;
    std::vector<PARticuleElem::Range> ranges;
    ASSERT_EQ(e.BuildQuads(v, ranges), 2u);
    const std::vector<uint32_t> px =
        DrawInClipSpace([&] { Z3D_EffectDrawQuads(v.data(), 2, Z3D_EffectTechnique::Sprite); });
    auto at_ = [&](float x, float y) { return At(px, x, y); };
    for (const Vector3& p : at) {
        const uint32_t middle = at_(p.x, p.y);
        EXPECT_GT((middle >> 16) & 0xFF, 0xE0u) << std::hex << middle;
        EXPECT_LT(middle & 0xFF, 0x30u) << std::hex << middle;
        // A corner of the quad lies outside the round sprite.
        EXPECT_LT((at_(p.x + 0.28f, p.y + 0.28f) >> 16) & 0xFF, 0x10u);
    }
    EXPECT_LT((at_(0, 0.8f) >> 16) & 0xFF, 0x10u);  // between and above them: nothing
}

// An atlas of eight cells in a row (one texel each): red, then blue.
TEST_F(ParticleDraw, CellBlendingMixesTheTwoCellsByHowFarIntoTheCellTheParticleIs) {
    std::vector<uint32_t> cells(8, 0xFF000000u);
    cells[0] = 0xFFFF0000u;
    cells[1] = 0xFF0000FFu;
    Z3D_Texture* atlas = Wrap(Picture(8, 1, cells), 0);
    struct Case {
        const char* what;
        float age;  // cells per second 1
        uint32_t red, blue;
    } cases[] = {
        {"at a cell's start: the first", 2.0f, 0xFF, 0},
        {"half way: half of each", 2.5f, 0x80, 0x7F},
        {"nearly through: mostly the next", 2.9f, 0x1A, 0xE5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto g = Generator(1);
        g->mu32_Orientation = 15;
        g->mu32_PARFlags |= ParticleGenerator::FlagCellBlend;
        g->mu32_CellAnim = 1;
        g->mf32_CellFPS = 1.0f;
        PARticuleElem e;
        e.Bind(g.get());
        Particle& p = *e.AllocParticle();
        p.stage = 0;
        p.position = {0, 0, 0.5f};
        p.current.size[0] = p.current.size[1] = 0.5f;
        p.current.colour = 0xFFFFFFFFu;
        p.current.uA = 0, p.current.vA = 0, p.current.uB = 0.125f, p.current.vB = 1;
        p.totalAge = c.age;
        std::vector<Z3D_CellBlendVertex> v;
        std::vector<PARticuleElem::Range> ranges;
        ASSERT_EQ(e.BuildCellBlendQuads(v, ranges), 1u);
        const std::vector<uint32_t> px = DrawInClipSpace([&] { Z3D_EffectDrawCellBlendQuads(v.data(), 1, atlas); });
        const uint32_t middle = At(px, 0, 0);
        EXPECT_NEAR(double((middle >> 16) & 0xFF), double(c.red), 3.0) << std::hex << middle;
        EXPECT_NEAR(double(middle & 0xFF), double(c.blue), 3.0) << std::hex << middle;
        EXPECT_EQ(At(px, 0.8f, 0.8f) & 0xFFFFFF, 0u) << "outside the quad";
    }
}

// A red soft sprite at view depth 2.32 in front of a wall that comes
// within its radius (0.64) of it on the left and lies a radius behind it
// on the right: its alpha, and so its red over black, falls off toward
// where the wall is near.
TEST_F(ParticleDraw, SoftParticlesFadeWhereTheSceneLiesCloseBehindThem) {
    // A projection keeping the view depth in w.
    const float depth = 2.32f, radius = 0.64f;
    mth::Matrix4 projection = mth::Matrix4::Identity();
    projection.m[2][2] = 1.1f;
    projection.m[2][3] = 1;
    projection.m[3][2] = -0.4f;
    projection.m[3][3] = 0;
    // The wall's view depth, column by column.
    constexpr uint32_t kSide = 16;
    Z3D_GpuTexture* gpu = Plain(kSide, kSide, 4);
    Z3D_LockRecord lock;
    ASSERT_TRUE(gpu && gpu->Lock(lock));
    float row[kSide];
    for (uint32_t x = 0; x < kSide; ++x) row[x] = depth + radius * (float(x) + 0.5f) / kSide;
    for (uint32_t y = 0; y < kSide; ++y)
        std::memcpy(static_cast<uint8_t*>(lock.data) + y * lock.rowPitch, row, sizeof row);
    gpu->Unlock(lock);
    Z3D_Texture* wall = Wrap(gpu, 0);

    auto g = Generator(1);
    g->mu32_PARFlags |= ParticleGenerator::FlagSoft;
    PARticuleElem e;
    e.Bind(g.get());
    mth::Matrix4 camera = mth::Matrix4::Identity();
    camera.SetRow(3, {0, 0, -10});
    e.SetCamera(camera);
    Particle& p = *e.AllocParticle();
    p.stage = 0;
    p.position = {0, 0, 2};  // pushed back by 0.2 x 1.6 to 2.32
    p.current.size[0] = p.current.size[1] = 1.6f;
    p.current.colour = 0xFFFF0000u;
    std::vector<Z3D_SoftVertex> v;
    std::vector<PARticuleElem::Range> ranges;
    ASSERT_EQ(e.BuildSoftQuads(v, ranges), 1u);
    ASSERT_FLOAT_EQ(v[0].radius, radius);
    for (Z3D_Texture* scene : {wall, static_cast<Z3D_Texture*>(nullptr)}) {
        SCOPED_TRACE(scene ? "against the wall" : "without the scene's depth: a plain sprite");
        const std::vector<uint32_t> px = DrawInClipSpace([&] {
            r->viewProjection = projection;
            Z3D_EffectDrawSoftQuads(v.data(), 1, scene);
        });
        for (float x : {-0.4f, -0.2f, 0.0f, 0.2f, 0.4f}) {
            const float share = scene ? 0.5f + 0.5f * x : 1.0f;  // the wall's distance behind, in radii
            EXPECT_NEAR(double((At(px, x, 0) >> 16) & 0xFF), 255.0 * share, 12.0) << x;
        }
    }
}

}  // namespace

namespace {

// Commands 2 to 4 reach the generator; stage and constraint numbers that
// name nothing change nothing, and unknown float ids are ignored.
TEST(ParticleCommands, SettersReachTheGeneratorOnlyThroughNumbersThatExist) {
    auto g = Generator(10, 2);
    PARticuleElem e;
    e.Bind(g.get());
    e.SetIntParam(4, 0, 0x30);
    e.SetIntParam(5, 0, 0x10);
    EXPECT_EQ(g->mu32_PARFlags, 0x20u);
    e.SetIntParam(10, 0, 4);  // render mode 4 is refused
    EXPECT_EQ(g->mu32_RenderMode, 0u);
    e.SetIntParam(104, 2 << 8, int32_t(0xFF123456u));  // stage 2
    EXPECT_EQ(g->stages[1].mau32_ColorKeysA[0], 0xFF123456u);
    e.SetIntParam(104, 3 << 8, 7);  // no stage 3
    e.SetIntParam(104, 0, 7);       // no stage 0
    EXPECT_EQ(g->stages[0].mau32_ColorKeysA[0], 0xFFFF0000u);
    e.SetIntParam(201, 3, 5);  // constraint 3 = slot 2
    EXPECT_EQ(g->mu32_PARFlags, 0x20u | (ParticleGenerator::FlagConstraint0 << 2));
    e.SetIntParam(201, 9, 5);  // no constraint 9
    e.SetFloatParam(0x10000 | 216, 0, 0.5f);  // the high bits of the id do not count
    EXPECT_EQ(g->mu32_EmitterCount, 5u);
    e.SetFloatParam(101, 1 << 8, 3.0f);
    EXPECT_EQ(g->stages[0].mf32_LifeMax, 3.0f);
    e.SetFloatParam(205, 1, 9.0f);
    EXPECT_EQ(g->mat_Constraints[0].af32_Params[5], 9.0f);
    e.SetFloatParam(999, 0, 1.0f);  // unknown: ignored
    e.SetVectorParam(52, 0, {1, 2, 3});
    EXPECT_EQ(g->mt_Shape.Centre().y, 2.0f);
    EXPECT_EQ(e.boundsDirty, 1u);
    e.boundsDirty = 0;
    e.SetVectorParam(100, 0, {4, 5, 6});
    EXPECT_EQ(g->mt_Shape.Centre().x, 4.0f);
    EXPECT_EQ(e.boundsDirty, 0u);
    // The records as queued: command 1 sets and clears the emit flag.
    PAR_FlagsCommand c;
    c.header = {&e, 1, Z3D_CommandRecord::OpSet, sizeof(PAR_FlagsCommand)};
    c.clear = PARticuleElem::FlagEmit;
    EXPECT_EQ(e.ExecuteCommand(&c), 0u);
    e.ApplyPendingCommands();
    EXPECT_EQ(e.emitterFlags & PARticuleElem::FlagEmit, 0u);
    c.header.size = sizeof(Z3D_CommandRecord);  // too short: nothing read
    c.set = PARticuleElem::FlagEmit;
    e.ExecuteCommand(&c);
    e.ApplyPendingCommands();
    EXPECT_EQ(e.emitterFlags & PARticuleElem::FlagEmit, 0u);
}

}  // namespace

namespace {

// A linear curve over the inputs 0..1 from a to b.
mth::Curve* Rising(float a, float b) {
    float words[10] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 0};
    const uint32_t linear = mth::MTH_ShapeLinear;
    std::memcpy(&words[4], &linear, 4);
    std::memcpy(&words[9], &linear, 4);
    return mth::MTH_CurveCreate(0, 1, a, b, words, 10);
}
mth::Curve* Flat(float v) { return Rising(v, v); }

// The stage's motion curves and the generator's spin and swirl curves,
// one step of 0.5 s of a particle at the origin (stage life 10 s, so
// t = 0.05), against hand-worked values.
TEST(ParticleSimulation, MotionCurvesScaleTurnAndOffsetTheStep) {
    const float none = -1;
    const struct Row {
        const char* what;
        int slot;  // a stage slot with a flat curve, or -1
        float value;
        int spinCurve;  // 1: the generator's spin-over-time curve (value 4)
        Vector3 velocity, acceleration, spin;
        Vector3 position, velocityAfter, angles;
    } rows[] = {
        {"velocity scale 2", 8, 2, 0, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}},
        {"velocity turned 90 degrees about z", 11, 90, 0, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, -0.5f, 0}, {1, 0, 0}, {0, 0, 0}},
        {"velocity turned about x: along x unchanged", 9, 90, 0, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, {0, 0, 0}},
        {"acceleration scale 3", 12, 3, 0, {0, 0, 0}, {0, 0, -2}, {0, 0, 0}, {0, 0, -1.5f}, {0, 0, -3}, {0, 0, 0}},
        {"position offset y", 19, 0.25f, 0, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0.5f, 0.25f, 0}, {1, 0, 0}, {0, 0, 0}},
        {"spin scale 2 on x only", 16, 2, 0, {0, 0, 0}, {0, 0, 0}, {1, 0.5f, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0.25f, 0}},
        {"spin offset 1 on x", 17, 1, 0, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
        {"spin over time 4", -1, none, 1, {0, 0, 0}, {0, 0, 0}, {1, 0, 2}, {0, 0, 0}, {0, 0, 0}, {2, 0, 1}},
        {"no curve: the plain step", -1, none, 0, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto g = Generator(4);
        g->mu32_SpeedDirMode = 2;
        g->mf32_NbPerSec = 0;
        ParticleStage& s = g->stages[0];
        s.mf32_LifeMin = s.mf32_LifeMax = 10;
        if (r.slot >= 0) {
            s.mat_StageCurves[r.slot].curve = Flat(r.value);
            ASSERT_TRUE(s.PrepareCurves());
        }
        if (r.spinCurve) g->mpo_SpinOverTime = Flat(4);
        PARticuleElem e;
        e.Bind(g.get());
        Particle& p = partest::AddParticle(e, {0, 0, 0}, r.velocity, 10);
        p.inverseLife = 0.1f;
        p.acceleration = r.acceleration;
        p.spin = r.spin;
        e.Simulate(0.5f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(p.position[k], r.position[k], 1e-3f) << "position " << k;
            EXPECT_NEAR(p.velocity[k], r.velocityAfter[k], 1e-6f) << "velocity " << k;
            EXPECT_NEAR(p.angles[k], r.angles[k], 1e-6f) << "angle " << k;
        }
    }
}

// Texture cells chosen by the step from the particle's age: the sheet's
// (render mode 4, 4 x 2 cells at 30 a second, age 0.3 s: frame 9) by its
// mode and orientation, and a stage's range (UV mode 1) of a one-stage
// generator, which runs past its last frame unwrapped.
TEST(ParticleSimulation, TextureCellsFollowTheParticlesAge) {
    const float same = -7;
    const struct Row {
        const char* what;
        uint32_t renderMode, mode, orientation;
        uint16_t uvCols;
        float uA, uB, vA, vB;
    } rows[] = {
        {"loop: 9 mod 8 is cell 1", 4, 0, 0, 0, 0.25f, 0.5f, 0.5f, 1},
        {"back and forth: 9 on the way back is cell 5", 4, 1, 0, 0, 0.25f, 0.5f, 0, 0.5f},
        {"once: past the last cell, unchanged", 4, 2, 0, 0, same, same, same, same},
        {"cell 1 turned by orientation 2", 4, 0, 2, 0, 0, 0.5f, 0.25f, 0.5f},
        {"a stage range of 4 at b 1.5: cell 6 below the sheet", 0, 0, 0, 4, 0.5f, 0.75f, -1, 0},
        {"no columns: one, written back (cell 6 is row 6)", 0, 0, 0, 0, 0, 1, -6, -5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto g = Generator(4);
        g->mf32_NbPerSec = 0;
        g->mu32_RenderMode = r.renderMode;
        g->mu32_CellAnim = 1, g->mu32_CellAnimMode = r.mode, g->mu32_CellOrientation = r.orientation;
        g->mu16_CellsX = 4, g->mu16_CellsY = 2;
        ParticleStage& s = g->stages[0];
        s.mf32_LifeMin = s.mf32_LifeMax = 10;
        if (r.renderMode != 4) {
            g->mf32_CellFPS = 60;  // b = age
            s.mu16_UVMode = 1, s.mu16_UVCols = r.uvCols, s.mu16_UVRows = 1, s.mu16_UVLastCol = 3;
        }
        PARticuleElem e;
        e.Bind(g.get());
        Particle& p = partest::AddParticle(e, {0, 0, 0}, {0, 0, 0}, 10);
        p.inverseLife = 0.1f;
        p.totalAge = r.renderMode == 4 ? 0.2f : 1.4f;
        p.current.uA = p.current.uB = p.current.vA = p.current.vB = same;
        e.Simulate(0.1f);
        EXPECT_FLOAT_EQ(p.current.uA, r.uA);
        EXPECT_FLOAT_EQ(p.current.uB, r.uB);
        EXPECT_FLOAT_EQ(p.current.vA, r.vA);
        EXPECT_FLOAT_EQ(p.current.vB, r.vB);
        if (r.renderMode != 4) {
            EXPECT_EQ(s.mu16_UVCols, std::max<uint16_t>(r.uvCols, 1));
        }
    }
}

// In swirl mode the swirl factor curve adds the birth velocity times its
// change since the last step: once at first, nothing while it stays flat.
TEST(ParticleSimulation, TheSwirlFactorAddsTheBirthVelocityByItsChange) {
    auto g = Generator(4);
    g->mu32_SpeedDirMode = 14;
    g->mf32_NbPerSec = 0;
    g->stages[0].mf32_LifeMin = g->stages[0].mf32_LifeMax = 10;
    g->mpo_SwirlFactor = Flat(0.5f);
    PARticuleElem e;
    e.Bind(g.get());
    Particle& p = partest::AddParticle(e, {0, 0, 0}, {0, 0, 0}, 10);
    p.birthVelocityWorld = {0, 0, 2};
    const float z[] = {0.5f, 1.0f};
    for (float want : z) {
        e.Simulate(0.5f);
        EXPECT_FLOAT_EQ(p.velocity.z, 1.0f);
        EXPECT_FLOAT_EQ(p.position.z, want);
        EXPECT_FLOAT_EQ(p.previousSwirl, 0.5f);
    }
}

// Particles of a stage without blends or appearance curves are stepped
// four at a time; sorting them by depth makes the step take them one by
// one. Both give the same words for every live particle, through
// births and deaths, with and without acceleration, speed or spin, and
// with an acceleration of either sign of zero.
TEST(ParticleSimulation, ParticlesSteppedFourAtATimeAreTheOnesSteppedOneByOne) {
    const struct Row {
        const char* what;
        Vector3 acceleration;
        float speed, spin;
        bool velocityCurve = false;
    } rows[] = {
        {"moving under gravity", {0, 0, -9.8f}, 5, 0},
        {"no acceleration", {0, 0, 0}, 5, 0},
        {"at rest", {0, 0, 0}, 0, 0},
        {"spinning", {0, 0, -9.8f}, 5, 1},
        {"signed zeros", {-0.0f, 0, -9.8f}, 0, 0},
        {"a velocity curve", {0, 0, -9.8f}, 5, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<Particle> runs[2];
        for (int alone = 0; alone < 2; ++alone) {
            ENG_Srand(1);  // the same table for both
            Seeded seeded;
            auto g = Generator(203);
            g->mf32_NbPerSec = 400;
            g->mu32_SpeedDirMode = 2;
            g->mf32_SpeedMin = g->mf32_SpeedMax = r.speed;
            g->mf32_SpeedAngle1 = g->mf32_SpeedAngle2 = 0.3f;
            g->mt_AccMin = g->mt_AccMax = r.acceleration;
            g->mf32_AngleMin = -r.spin, g->mf32_AngleMax = r.spin;
            g->stages[0].mf32_LifeMin = 0.3f, g->stages[0].mf32_LifeMax = 1.2f;
            if (alone) g->mu32_PARFlags |= ParticleGenerator::FlagDepthSort;
            if (r.velocityCurve) {
                g->stages[0].mat_StageCurves[8].curve = Rising(0.5f, 2.0f);
                ASSERT_TRUE(g->stages[0].PrepareCurves());
            }
            PARticuleElem e;
            e.Bind(g.get());
            e.sizeScale = 1.5f;
            for (int step = 0; step < 45; ++step) e.Update(nullptr, 1.0f / 30.0f);
            runs[alone].assign(e.particles.begin(), e.particles.begin() + e.slotsInUse);
        }
        ASSERT_EQ(runs[0].size(), runs[1].size());
        uint32_t live = 0;
        for (size_t i = 0; i < runs[0].size(); ++i) {
            const Particle &a = runs[0][i], &b = runs[1][i];
            ASSERT_EQ(a.stage, b.stage) << "slot " << i;
            if (a.stage < 0) continue;
            ++live;
            // The step's two lines, and the angles a spin turns.
            EXPECT_EQ(std::memcmp(&a, &b, offsetof(Particle, current) + sizeof(ParticleState)), 0) << "slot " << i;
            EXPECT_EQ(std::memcmp(&a.angles, &b.angles, sizeof a.angles), 0) << "slot " << i;
        }
        EXPECT_GT(live, 100u);
    }
}

// A frame whose emission leaves nothing alive ends there: the emitter
// takes neither the visual's size scale nor its colour, and the render
// side is left no particle of before (here all gone in a reset). A frame
// of no time, or one with particles, takes both.
TEST(ParticleSimulation, AFrameWithNothingAliveAfterItsEmissionIsNotFinished) {
    const struct Row {
        const char* what;
        bool emits;
        float dt;
        bool finished;
    } rows[] = {
        {"nothing alive after the emission", false, 1.0f / 30.0f, false},
        {"a frame of no time", false, 0.0f, true},
        {"particles emitted", true, 1.0f / 30.0f, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Seeded seeded;
        auto g = Generator(50);
        g->mf32_NbPerSec = 300;
        Z3D_PARticule visual;
        visual.object.stateFlags |= Z3D_Visual::StateRegistered;  // filed: published every frame
        PARticuleElem e(&visual);
        e.Bind(g.get());
        e.Update(nullptr, 1.0f / 30.0f);
        e.BuildQuads(nullptr, 0);
        ASSERT_EQ(e.BuiltQuadCount(), 10u);
        e.Reset();
        if (!r.emits) e.emitterFlags &= ~PARticuleElem::FlagEmit;
        visual.sizeScale = 2.0f;
        visual.colour = 0x80FF0000u;
        e.Update(nullptr, r.dt);
        EXPECT_EQ(e.sizeScale, r.finished ? 2.0f : 1.0f);
        EXPECT_EQ(e.colour, r.finished ? 0x80FF0000u : 0xFFFFFFFFu);
        e.BuildQuads(nullptr, 0);
        EXPECT_EQ(e.BuiltQuadCount(), r.emits ? 10u : 0u);
    }
}

// The render side's copy is made where it may be drawn: always for an
// emitter without a visual, every frame while the visual is filed, and
// for an unfiled one only once the render side built from the last copy
// (until then it is left none).
TEST(ParticleSimulation, ParticlesArePublishedOnlyWhereTheyMayBeDrawn) {
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind == 0 ? "no visual" : kind == 1 ? "a filed visual" : "an unfiled visual");
        Seeded seeded;
        auto g = Generator(50);
        g->mf32_NbPerSec = 300;
        Z3D_PARticule visual;
        if (kind == 1) visual.object.stateFlags |= Z3D_Visual::StateRegistered;
        PARticuleElem e(kind == 0 ? nullptr : &visual);
        e.Bind(g.get());
        e.Update(nullptr, 1.0f / 30.0f);
        e.BuildQuads(nullptr, 0);
        EXPECT_EQ(e.BuiltQuadCount(), kind == 2 ? 0u : 10u) << "the first frame";
        e.Update(nullptr, 1.0f / 30.0f);
        e.BuildQuads(nullptr, 0);
        EXPECT_EQ(e.BuiltQuadCount(), 20u) << "after a build";
        e.Update(nullptr, 1.0f / 30.0f);
        e.Update(nullptr, 1.0f / 30.0f);
        e.BuildQuads(nullptr, 0);
        EXPECT_EQ(e.BuiltQuadCount(), kind == 2 ? 0u : 40u) << "two frames without a build";
    }
}

// The main thread steps and publishes while the render side builds its
// quads from what was published: the two never share the live pool.
TEST(ParticleThreads, EmittersStepWhileTheRenderSideBuildsTheirQuads) {
    Seeded seeded;
    auto g = Generator(400, 2);
    g->mf32_NbPerSec = 2000;
    g->mu32_SpeedDirMode = 14;
    g->mf32_Gravity = 9.8f;
    Z3D_PARticule visual;
    PARticuleElem e(&visual);
    e.Bind(g.get());
    std::atomic<bool> done{false};
    // The render side builds once a frame, not back to back: a lock taken
    // again at once would starve the main thread's hand-over.
    std::thread render([&] {
        while (!done.load()) {
            e.BuildQuads(nullptr, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 300; ++i) e.Update(nullptr, 1.0f / 30.0f);
    done = true;
    render.join();
    EXPECT_GT(e.liveCount, 0u);
    EXPECT_LE(e.liveCount, 400u);
}

}  // namespace
