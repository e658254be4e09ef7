// The output buses' choice of one effect from what the group instances
// offer, and their transitions: averaged blocks of equal priority, a
// higher priority taking over, fades of ten ticks without curves, and the
// silent tick between two effect types.

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "sound/data/EffectParams.h"
#include "sound/data/SoundDataKinds.h"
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

}  // namespace
