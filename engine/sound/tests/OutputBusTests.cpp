// The output buses' choice of one effect from what the group instances
// offer, and their transitions: averaged blocks of equal priority, a
// higher priority taking over, fades of ten ticks without curves, and the
// silent tick between two effect types.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

#include "core/math/Curve.h"
#include "sound/data/EffectParams.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/system/MixInstances.h"
#include "sound/system/OutputBus.h"
#include "sound/system/System.h"

namespace {

using snd::EffectParams;
using snd::OutputBus;

struct Recorder : OutputBus {
    void SetLevel(int32_t level) override { levels.push_back(level); }
    void SetEffectType(int32_t type) override { types.push_back(type); }
    void SetParams(const EffectParams& a, const EffectParams& b, float t) override {
        ++params;
        shownA = a.Clone();
        shownB = b.Clone();
        shownT = t;
    }
    std::vector<int32_t> levels, types;
    int params = 0;
    std::unique_ptr<EffectParams> shownA, shownB;
    float shownT = 0;
};

// A linear curve from (x 0, from) to (x xMax, to), keys' values in 0..1
// of the output range.
mth::Curve* Line(float xMax, float from, float to, float yMin = 0, float yMax = 1) {
    const uint32_t words[10] = {0, std::bit_cast<uint32_t>(from), 0, 0, 0x00010001u,
                                std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(to), 0, 0, 1};
    float keys[10];
    std::memcpy(keys, words, sizeof keys);
    return mth::MTH_CurveCreate(0, xMax, yMin, yMax, keys, 10);
}

void Give(snd::ResourceRef& ref, mth::Curve* c) {
    ref.Assign(c);
    mth::MTH_CurveRelease(c);
}

// Gives the set its fade-in curve (input 0..fadeInMax) and its factor
// curve (input 0..2, rising), each when asked for.
void GiveCurves(snd::GroupSet& set, float fadeInMax, bool factor) {
    if (fadeInMax > 0.0f) {
        mth::Curve* c = Line(fadeInMax, 0, 1);
        set.curves[0].Assign(c);
        mth::MTH_CurveRelease(c);
    }
    if (factor) {
        mth::Curve* c = Line(2, 0, 1);
        set.curves[2].Assign(c);
        mth::MTH_CurveRelease(c);
    }
}

std::unique_ptr<EffectParams> Block(int32_t type, int32_t volume) {
    auto b = EffectParams::Create(type);
    b->SetVolume(volume);
    return b;
}

class OutputBuses : public ::testing::Test {
protected:
    void SetUp() override {
        EffectParams::ForceOutputForTests(1);
        system = snd::SND_CreateSoundSystem(7);
        system->frameTime = 0.01f;
        bus.Init(*system, 0);
        low.priorityWord = low2.priorityWord = 100;
        high.priorityWord = 200;
        top.priorityWord = 300;
    }
    void TearDown() override {
        snd::SND_DestroySoundSystem();
        EffectParams::ForceOutputForTests(-1);
    }
    // One tick with these offers (set, block, fade factor).
    void Tick(std::initializer_list<std::tuple<snd::GroupSet*, const EffectParams*, float>> offers) {
        bus.BeginTick();
        for (const auto& [set, block, fade] : offers) bus.Offer(*set, block, fade);
        bus.Update(*system);
    }
    snd::SoundSystem* system = nullptr;
    Recorder bus;
    snd::GroupSet low, low2, high, top;
};

TEST_F(OutputBuses, EqualPrioritiesAverageByWeightAndAHigherOneTakesOver) {
    auto a = Block(0, -200), b = Block(0, -600), c = Block(0, -1000);
    // Weights 0.2 and 0.6: normalised, a quarter of a and three quarters of b.
    Tick({{&low, a.get(), 0.2f}, {&low2, b.get(), 0.6f}});
    auto want = EffectParams::Create(0);
    want->Blend(0.25f, *a, 0.75f, *b);
    ASSERT_TRUE(bus.current);
    EXPECT_TRUE(bus.current->Equals(*want));
    EXPECT_EQ(bus.state, OutputBus::State::FadeIn);
    for (int i = 0; i < 9; ++i) Tick({{&low, a.get(), 0.2f}, {&low2, b.get(), 0.6f}});
    EXPECT_EQ(bus.state, OutputBus::State::Idle) << "ten ticks of fade-in";
    EXPECT_EQ(bus.levels.back(), bus.current->GetVolume());
    // A set of higher priority replaces both: a cross-fade of ten ticks.
    int ticks = 0;
    do {
        Tick({{&low, a.get(), 0.2f}, {&low2, b.get(), 0.6f}, {&high, c.get(), 1.0f}});
        ++ticks;
    } while (bus.state != OutputBus::State::Idle && ticks < 20);
    EXPECT_EQ(ticks, 10);
    EXPECT_TRUE(bus.current->Equals(*c));
    // Nothing new: nothing is told, and a nearly faded-out offer counts for nothing.
    const size_t levels = bus.levels.size();
    const int params = bus.params;
    Tick({{&high, c.get(), 1.0f}, {&top, a.get(), 1e-6f}});
    EXPECT_EQ(bus.levels.size(), levels);
    EXPECT_EQ(bus.params, params);
    EXPECT_EQ(bus.dirty, 0u);
}

TEST_F(OutputBuses, AnotherTypeFadesOutSwapsInSilenceAndFadesIn) {
    auto a = Block(0, 0), m = Block(3, 0);
    for (int i = 0; i < 10; ++i) Tick({{&low, a.get(), 1.0f}});
    ASSERT_EQ(bus.state, OutputBus::State::Idle);
    bus.types.clear();
    std::vector<OutputBus::State> states;
    std::vector<float> wet;
    for (int i = 0; i < 22; ++i) {
        Tick({{&top, m.get(), 1.0f}});
        states.push_back(bus.state);
        wet.push_back(bus.wetFactor);
    }
    // Ten ticks down; the swap takes the new effect in silence, the tick
    // after starts its fade-in; ten ticks up.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(states[i], OutputBus::State::FadeOut) << i;
    EXPECT_EQ(states[9], OutputBus::State::Swap);
    EXPECT_EQ(states[10], OutputBus::State::Swap);
    EXPECT_EQ(bus.types.size(), 1u);
    EXPECT_EQ(wet[10], 0.0f);
    EXPECT_EQ(states[11], OutputBus::State::FadeIn);
    EXPECT_EQ(wet[11], 0.0f);
    EXPECT_EQ(states[20], OutputBus::State::FadeIn);
    EXPECT_EQ(states[21], OutputBus::State::Idle);
    EXPECT_EQ(wet[21], 1.0f);
    ASSERT_FALSE(bus.types.empty());
    EXPECT_EQ(bus.types.front(), 3);
    EXPECT_EQ(bus.current->Type(), 3);
}

TEST_F(OutputBuses, OffersThatCountForNothingAndPriorityZero) {
    auto a = Block(0, -200), b = Block(0, -600);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        float fadeA, fadeB;
        uint32_t priorityA;
        int32_t volume;  // of the chosen block, or 1 for none
    } rows[] = {
        {"a factor of 1e-5 offers nothing", 1e-5f, 1.0f, 100, -600},
        {"a negative factor of 1e-6 offers nothing", -1e-6f, 1.0f, 100, -600},
        {"a factor that is no number offers nothing", nan, 1.0f, 100, -600},
        {"a factor above 1 weighs as 1", 4.0f, 1.0f, 100, -400},
        {"priority 0 is chosen when alone", 1.0f, 0.0f, 0, -200},
        {"nothing offered, no scene mix: no effect", 0.0f, 0.0f, 100, 1},
    };
    for (const auto& r : rows) {
        Recorder fresh;
        fresh.Init(*system, 0);
        low.priorityWord = r.priorityA;
        fresh.BeginTick();
        fresh.Offer(low, a.get(), r.fadeA);
        fresh.Offer(low2, b.get(), r.fadeB);
        fresh.Update(*system);
        if (r.volume == 1) {
            EXPECT_FALSE(fresh.current) << r.what;
            continue;
        }
        ASSERT_TRUE(fresh.current) << r.what;
        EXPECT_EQ(fresh.current->GetVolume(), r.volume) << r.what;
    }
}

TEST_F(OutputBuses, ANewTargetMidWayFreezesTheRunningTransition) {
    auto a = Block(0, -200), b = Block(0, -600), c = Block(0, -1000), m = Block(3, 0);
    for (int i = 0; i < 10; ++i) Tick({{&low, a.get(), 1.0f}});
    for (int i = 0; i < 5; ++i) Tick({{&low, b.get(), 1.0f}});
    ASSERT_EQ(bus.state, OutputBus::State::Crossfade);
    ASSERT_NEAR(bus.position, 0.5f, 1e-5f);
    // Half-way from a to b, c of the same type: the cross-fade restarts
    // from the frozen half-way block.
    Tick({{&low, c.get(), 1.0f}});
    EXPECT_EQ(bus.current->GetVolume(), -400);
    EXPECT_EQ(bus.state, OutputBus::State::Crossfade);
    EXPECT_TRUE(bus.next->Equals(*c));
    EXPECT_NEAR(bus.position, 0.1f, 1e-5f);
    // Another type: the frozen block fades out toward it.
    for (int i = 0; i < 4; ++i) Tick({{&low, c.get(), 1.0f}});
    Tick({{&low, m.get(), 1.0f}});
    EXPECT_EQ(bus.current->GetVolume(), -700);
    EXPECT_EQ(bus.state, OutputBus::State::FadeOut);
    EXPECT_EQ(bus.next->Type(), 3);
}

TEST_F(OutputBuses, TheLeadingSetsFactorCurveTimesTheTransitionAtItsFadeInSpeed) {
    auto a = Block(0, -200);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        float fadeInMax;  // 0: no fade-in curve
        bool factor;
        float fadeInTime;
        bool twoSets;
        int ticks;  // of 0.01 s to full wet level
    } rows[] = {
        {"the factor curve over the fade-in time (1 s)", 4, true, 1.0f, false, 100},
        {"no fade-in time: the fade-in curve's input maximum (4 s)", 4, true, 0.0f, false, 400},
        {"a fade-in time that is no number counts as none", 4, true, nan, false, 400},
        {"a negative fade-in time counts as none", 4, true, -3.0f, false, 400},
        {"no fade-in curve: the factor curve at speed 1 (2 s)", 0, true, 1.0f, false, 200},
        {"no factor curve: ten ticks", 4, false, 1.0f, false, 10},
        {"two sets offer: the scene mix's curve, here none: ten ticks", 4, true, 1.0f, true, 10},
    };
    for (const auto& r : rows) {
        snd::GroupSet set, other;
        set.priorityWord = other.priorityWord = 100;
        GiveCurves(set, r.fadeInMax, r.factor);
        GiveCurves(other, r.fadeInMax, r.factor);
        set.firstCurveWord = other.firstCurveWord = std::bit_cast<uint32_t>(r.fadeInTime);
        Recorder fresh;
        fresh.Init(*system, 0);
        int ticks = 0;
        float half = -1;
        while (ticks < 1000) {
            fresh.BeginTick();
            fresh.Offer(set, a.get(), 1.0f);
            if (r.twoSets) fresh.Offer(other, a.get(), 1.0f);
            fresh.Update(*system);
            ++ticks;
            if (ticks == r.ticks / 2) half = fresh.wetFactor;
            if (fresh.state == OutputBus::State::Idle) break;
        }
        EXPECT_NEAR(ticks, r.ticks, 1) << r.what;
        EXPECT_NEAR(half, 0.5f, 0.02f) << r.what;
        if (r.factor && !r.twoSets) {
            // The bus keeps a copy of its own: the set's curve may go.
            set.curves[2].Release();
            ASSERT_NE(fresh.FadeCurve(), nullptr) << r.what;
            EXPECT_NEAR(mth::MTH_CurveEvaluate(fresh.FadeCurve(), 1.0f), 0.5f, 1e-5f) << r.what;
        }
    }
}

// A snapshot of a set that fades in over 1 s (its level from -20 dB, its
// factor along a rising curve), plays 2 s and fades out over 0.5 s.
TEST_F(OutputBuses, AGroupSnapshotFadesAlongItsSetsCurvesAndStopsAfterItsPlayTime) {
    snd::GroupSet set;
    Give(set.curves[0], Line(1, 0, 1, -20, 0));
    Give(set.curves[1], Line(1, 1, 0, -20, 0));
    Give(set.curves[2], Line(2, 0, 1));
    set.firstCurveWord = std::bit_cast<uint32_t>(1.0f);
    set.outTime = 0.5f;
    set.time = 2.0f;
    snd::GroupInstance g;
    g.data = &set;
    g.remaining = set.time;
    g.Start(0);
    auto tick = [&](int n) {
        for (int i = 0; i < n; ++i) {
            g.frameGain = 0;
            g.ComputeGains(*system);
            g.ApplyRequest();
        }
    };
    tick(51);  // the 51st tick reads the curves half-way
    EXPECT_EQ(g.fadeState, snd::kFadingIn);
    EXPECT_NEAR(g.fadeInLevel, -1000, 2);
    EXPECT_NEAR(g.fadeFactor, 0.5f, 0.01f);
    tick(51);
    EXPECT_EQ(g.fadeState, snd::kFadeSteady);
    tick(1);
    EXPECT_EQ(g.fadeFactor, 1.0f);
    EXPECT_EQ(g.fadeInLevel, 0);
    // Its play time runs out at 2 s: it stops itself, along the fade-out.
    int ticks = 103;
    while (g.fadeState != snd::kFadingOut && ticks < 400) {
        tick(1);
        ++ticks;
    }
    EXPECT_NEAR(ticks, 200, 2);
    EXPECT_EQ(g.playState, snd::kStopping);
    EXPECT_NEAR(g.remaining, 2.0f, 1e-6f) << "ready for the next start";
    tick(26);  // the 26th reads a quarter of a second into the fade-out
    EXPECT_NEAR(g.fadeOutLevel, -1000, 2);
    EXPECT_NEAR(g.fadeFactor, 0.5f, 0.01f);
    tick(26);
    EXPECT_EQ(g.fadeState, snd::kFadeIdle);
    EXPECT_EQ(g.playState, snd::kStopped);
    g.data = nullptr;
}

TEST_F(OutputBuses, BusesOutsideZeroToThreeAndFiveStayUnused) {
    auto a = Block(0, -200);
    for (int32_t n : {-1, 4, 6, 100}) {
        Recorder unused;
        unused.Init(*system, n);
        EXPECT_EQ(unused.number, -1) << n;
        unused.BeginTick();
        unused.Offer(low, a.get(), 1.0f);
        unused.Update(*system);
        EXPECT_FALSE(unused.current) << n;
        EXPECT_TRUE(unused.levels.empty()) << n;
    }
    Recorder aux;
    aux.Init(*system, 5);
    EXPECT_EQ(aux.number, 5);
}

}  // namespace
