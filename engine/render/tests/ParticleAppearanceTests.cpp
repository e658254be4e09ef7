// The particle appearance step: every particle's colour and size after a
// step against the rule worked out channel by channel from its own fields,
// over stages with and without curves, key positions past the last key,
// looping and offset curves, key channels half way between two keys, and
// particles that share a stage age or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/Random.h"
#include "core/math/Color.h"
#include "core/math/Curve.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "render/effects/SampledCurve.h"

namespace {

struct Key {
    float position, value;
    uint16_t shape;
};

// A curve through three keys over the inputs x0..x1 and outputs y0..y1.
mth::Curve* Curve(float x0, float x1, float y0, float y1, uint16_t middleShape, bool loop = false) {
    const Key keys[] = {{0, 0, mth::MTH_ShapeLinear}, {0.4f, 0.8f, middleShape}, {1, 0.3f, mth::MTH_ShapeLinear}};
    float words[15];
    for (int k = 0; k < 3; ++k) {
        const uint32_t shape = keys[k].shape;
        words[5 * k] = keys[k].position, words[5 * k + 1] = keys[k].value;
        words[5 * k + 2] = words[5 * k + 3] = 0;
        std::memcpy(&words[5 * k + 4], &shape, 4);
    }
    mth::Curve* c = mth::MTH_CurveCreate(x0, x1, y0, y1, words, 15);
    if (c && loop) c->flags |= mth::MTH_CurveLoop;
    return c;
}

// The rule read from the particle after its step. Its current colour was
// its stage-start colour before the step, which stands for what a stage
// without colour curves or flags leaves alone.
ParticleState Expected(const Particle& p, const ParticleGenerator& g) {
    const ParticleStage& s = g.stages[p.stage];
    const bool byMaxLife = (s.mu16_StageFlags & 0x40) && s.mf32_LifeMax != 0.0f;
    const float t = byMaxLife ? p.stageAge / s.mf32_LifeMax : p.stageAge * p.inverseLife;
    const ParticleState next =
        uint32_t(p.stage) + 1 >= g.stageCount ? ParticleState{0, {0, 0, 0}, 0, 0, 0, 0} : p.nextStage;
    auto curve = [&s](int slot) { return s.mat_StageCurves[slot].sampled; };
    auto keyChannel = [&](int slot, uint32_t shift) {
        const float k = std::clamp(curve(slot)->Evaluate(t), 0.0f, 7.0f);
        const auto i = uint32_t(k);
        const float f = k - float(i);
        const float a = float((p.colourKeys[i] >> shift) & 0xFF);
        const float b = float((p.colourKeys[std::min(i + 1, 7u)] >> shift) & 0xFF);
        return a + f * (b - a);
    };
    uint32_t rgb = p.stageStart.colour & 0x00FFFFFFu, alpha = p.stageStart.colour & 0xFF000000u;
    uint32_t source = p.stageStart.colour;
    if (curve(3)) {
        rgb = 0;
        for (uint32_t shift : {0u, 8u, 16u}) rgb |= uint32_t(std::lround(keyChannel(3, shift))) << shift;
        source = (source & 0xFF000000u) | rgb;
    }
    if (curve(4)) {
        alpha = uint32_t(keyChannel(4, 24)) << 24;
        source |= alpha;
    }
    if (s.mu16_StageFlags & 0x1)
        rgb = mth::MTH_BlendColor(source, next.colour, curve(0) ? curve(0)->Evaluate(t) : t) & 0x00FFFFFFu;
    if (s.mu16_StageFlags & 0x2)
        alpha = mth::MTH_BlendColor(source, next.colour, curve(2) ? curve(2)->Evaluate(t) : t) & 0xFF000000u;
    ParticleState out = p.current;
    out.colour = alpha | rgb;
    const float blend =
        (s.mu16_StageFlags & 0x4) ? std::clamp(curve(1) ? curve(1)->Evaluate(t) : t, 0.0f, 1.0f) : 0.0f;
    const float m = byMaxLife ? p.stageAge / s.mf32_LifeMax : t;
    for (int k = 0; k < 3; ++k) {
        out.size[k] = p.stageStart.size[k] + (next.size[k] - p.stageStart.size[k]) * blend;
        if (curve(5 + k)) out.size[k] *= curve(5 + k)->Evaluate(m);
    }
    return out;
}

// A spread of bits, the same for the same arguments.
uint32_t Mix(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    return h * 0xC2B2AE35u;
}

TEST(ParticleAppearance, ColoursAndSizesFollowTheirStageCurvesParticleByParticle) {
    struct StageSetUp {
        const char* what;
        uint16_t flags;
        float lifeMax;
        std::vector<int> slots;  // the curve slots holding a curve
    };
    const StageSetUp setUps[] = {
        {"every blend flag, every curve", 0x1 | 0x2 | 0x4, 1.0f, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"by the longest life, some curves", 0x40 | 0x1 | 0x4, 2.0f, {0, 3, 5}},
        {"blends by t itself, no curves", 0x1 | 0x2 | 0x4, 1.0f, {}},
        {"both keys half way between two keys", 0, 1.0f, {3, 4}},
        {"the alpha key alone, last stage", 0x2, 1.0f, {4}},
    };
    auto g = std::make_unique<ParticleGenerator>();
    const auto stages = uint32_t(std::size(setUps));
    g->mu32_MaxPart = 200;
    ASSERT_TRUE(g->AllocStages(stages, true));
    for (uint32_t i = 0; i < stages; ++i) {
        ParticleStage& s = g->stages[i];
        s.mu16_StageFlags = setUps[i].flags;
        s.mf32_LifeMin = 0.5f, s.mf32_LifeMax = setUps[i].lifeMax;
        const bool flat = setUps[i].flags == 0;  // key positions of 2.5: the channels' ties
        for (int slot : setUps[i].slots) {
            // The key positions reach past key 7 and below key 0, the size
            // blend past both ends; the colour key curve loops, the colour
            // blend starts late.
            float y0 = slot == 3 ? 0.0f : slot == 4 ? -2.0f : slot == 1 ? -0.2f : 0.1f;
            float y1 = slot == 3 ? 10.0f : slot == 4 ? 9.0f : slot == 1 ? 1.6f : 1.2f;
            if (flat) y0 = y1 = 2.5f;
            const float x0 = slot == 0 ? 0.2f : 0.0f, x1 = slot == 3 ? 0.5f : 1.0f;
            const uint16_t shape = slot % 2 ? mth::MTH_ShapeCosine : mth::MTH_ShapeLinear;
            s.mat_StageCurves[slot].curve = Curve(x0, x1, y0, y1, shape, slot == 3);
            ASSERT_NE(s.mat_StageCurves[slot].curve, nullptr);
        }
        ASSERT_TRUE(s.PrepareCurves());
    }
    PARticuleElem e;
    e.Bind(g.get());
    // Ages repeat across particles of a stage, with lives equal or not, so
    // that some share their curve input and some do not.
    const float inverseLives[] = {1.0f, 1.0f, 0.7f, 1.6f, 1.0f};
    constexpr float dt = 0.05f;
    for (uint32_t i = 0; i < 200; ++i) {
        Particle& p = *e.AllocParticle();
        p.stage = int32_t(i % stages);
        p.remainingLife = 10.0f;
        p.inverseLife = inverseLives[i % 5];
        p.stageAge = 0.15f * float((i / 3) % 9);  // up to 1.2: past the end too
        for (uint32_t k = 0; k < 8; ++k) p.colourKeys[k] = Mix(i, k);
        p.stageStart.colour = Mix(i, 100);
        p.nextStage.colour = Mix(i, 101);
        for (int k = 0; k < 3; ++k) {
            p.stageStart.size[k] = 0.1f + 0.01f * float(Mix(i, 200 + k) % 50);
            p.nextStage.size[k] = 0.1f + 0.01f * float(Mix(i, 300 + k) % 50);
        }
        p.current = p.stageStart;
    }
    e.Simulate(dt);
    ASSERT_EQ(e.liveCount, 200u);
    uint32_t colourChanged = 0;
    for (uint32_t i = 0; i < e.slotsInUse; ++i) {
        const Particle& p = e.particles[i];
        SCOPED_TRACE(testing::Message() << "particle " << i << ", " << setUps[p.stage].what << ", stage age "
                                        << p.stageAge);
        const ParticleState want = Expected(p, *g);
        EXPECT_EQ(p.current.colour, want.colour);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(p.current.size[k], want.size[k]) << "size " << k;
        colourChanged += p.current.colour != p.stageStart.colour;
    }
    // The fixture says something only when most colours moved.
    EXPECT_GT(colourChanged, 150u);
}

// A stage without blends or appearance curves sets a particle's look once
// and then leaves it; sizes still follow the rule when the stage's size
// blend is switched on and off between steps, and when particles move on
// to a stage of other sizes.
TEST(ParticleAppearance, SizesFollowTheRuleWhileAStagesBlendComesAndGoesAndParticlesMoveOn) {
    MTH_FillRandomTable();
    ENG_RandomSeed = ENG_RandomSeedStart;
    auto g = std::make_unique<ParticleGenerator>();
    g->mu32_MaxPart = 50;
    g->mu32_PARFlags = ParticleGenerator::FlagGenOnce;
    g->mu32_GenOnceValue = 50;
    g->mu32_EmitterCount = 50;
    ASSERT_TRUE(g->AllocStages(2, true));
    for (uint32_t i = 0; i < 2; ++i) {
        ParticleStage& s = g->stages[i];
        s.mf32_LifeMin = s.mf32_LifeMax = 0.3f + float(i);
        s.mf32_SizeMinX = s.mf32_SizeMinY = 0.1f + float(i);
        s.mf32_SizeMaxX = s.mf32_SizeMaxY = 0.4f + float(i);
    }
    PARticuleElem e;
    e.Bind(g.get());
    e.Emit(nullptr, {0, 0, 0}, {0, 0, 0}, 0.0f);
    ASSERT_EQ(e.liveCount, 50u);
    const int firstStage = 1 << 8;
    for (int step = 0; step < 9; ++step) {
        if (step == 2) e.SetIntParam(102, firstStage, 0x4);  // stage 1 of the commands: blends its size
        if (step == 4) e.SetIntParam(103, firstStage, 0x4);
        e.Simulate(0.05f);
        SCOPED_TRACE(testing::Message() << "after step " << step);
        uint32_t checked = 0;
        for (uint32_t i = 0; i < e.slotsInUse; ++i) {
            const Particle& p = e.particles[i];
            if (p.stage < 0) continue;
            const ParticleState want = Expected(p, *g);
            for (int k = 0; k < 3; ++k) ASSERT_EQ(p.current.size[k], want.size[k]) << "particle " << i << " size " << k;
            ++checked;
        }
        EXPECT_EQ(checked, 50u);
        if (step == 3) {
            EXPECT_NE(e.particles[0].current.size[0], e.particles[0].stageStart.size[0]) << "blending";
        }
        if (step == 8) {
            EXPECT_EQ(e.particles[0].stage, 1) << "moved on";
        }
    }
}

}  // namespace
