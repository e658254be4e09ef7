// The engine's own effects against samples worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sound/data/Xapos.h"

namespace {

using namespace snd;

template <typename Effect, typename Record>
void Prepare(Effect& e, const Record& r, uint32_t channels = 1, uint32_t rate = 48000) {
    ASSERT_EQ(e.LockForProcess(channels, rate), xa::kOk);
    ASSERT_EQ(e.SetParameters(&r, sizeof r), xa::kOk);
}

TEST(Distortion, ShapesEachSampleWithItsCeilingAndFloorGate) {
    XapoDistortion d;
    // a = 2, b = 1, ceiling 0.5, floor -0.5, wet 1, dry 0.25.
    Prepare(d, XapoDistortionParams{2.0f, 1.0f, 0.5f, -0.5f, 1.0f, 0.25f});
    struct Case {
        float x;
        double want;
    };
    const Case cases[] = {
        {0.0f, 0.0},                         // zero shapes to zero
        {0.1f, 2 * 0.1 - 0.01 + 0.025},      // below the ceiling
        {0.5f, 0.5 + 0.125},                 // 1 - 0.25 = 0.75, held at the ceiling
        {-0.1f, -0.2 + 0.01 - 0.025},        // the negative branch
        {-0.5f, 0.0 - 0.125},                // -1 + 0.25 = -0.75, below the floor: gated to 0
    };
    std::vector<float> x;
    for (const Case& c : cases) x.push_back(c.x);
    d.Process(x.data(), uint32_t(x.size()), true);
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], cases[i].want, 1e-6) << cases[i].x;
}

TEST(Distortion, WithoutParametersItIsSilentAndAFloorAboveTheCeilingLeavesTheDryPart) {
    XapoDistortion fresh;
    ASSERT_EQ(fresh.LockForProcess(1, 48000), xa::kOk);
    std::vector<float> x = {0.3f, -0.6f};
    fresh.Process(x.data(), 2, true);
    EXPECT_EQ(x, (std::vector<float>{0.0f, 0.0f})) << "all gains start at 0";
    XapoDistortion d;
    Prepare(d, XapoDistortionParams{1.0f, 0.0f, 0.1f, 0.2f, 1.0f, 0.5f});
    x = {0.3f, -0.6f};
    d.Process(x.data(), 2, true);
    EXPECT_NEAR(x[0], 0.15, 1e-7);
    EXPECT_NEAR(x[1], -0.3, 1e-7);
}

TEST(Flanger, TheTriangleTableAndAnImpulseReturningAtItsDelays) {
    EXPECT_EQ(SND_FlangerLfo(1, 8, 5), (std::vector<int32_t>{2, 3, 4, 3, 2, 1, 0, 1})) << "n = 8, h = 2";
    const std::vector<int32_t> sine = SND_FlangerLfo(0, 8, 5);
    EXPECT_EQ(sine[0], 2);
    EXPECT_EQ(sine[2], 4);
    EXPECT_EQ(sine[6], 0);
    EXPECT_EQ(SND_FlangerLfo(1, 3, 5), (std::vector<int32_t>{0, 0, 0})) << "too short for a triangle";
    // At 8 Hz sampling: rate 1 Hz gives 8 LFO entries, depth 5/8 s a line of 5.
    XapoFlanger f;
    Prepare(f, XapoFlangerParams{1, 1.0f, 1.0f, 0.0f, 0.625f}, 1, 8);
    std::vector<float> x(16, 0.0f);
    x[0] = 1.0f;
    f.Process(x.data(), 16, true);
    ASSERT_EQ(f.LfoTable(), (std::vector<int32_t>{2, 3, 4, 3, 2, 1, 0, 1}));
    // The impulse sits in line entry 0 until sample 5 overwrites it; sample
    // i reads entry (5 + i - d_i) mod 5 before its write, so with feedback 0
    // it is heard only where d_i = i: at i = 3 (d = 3).
    EXPECT_EQ(x[0], 0.0f) << "mix 1: the dry impulse is not heard";
    for (int i = 1; i < 5; ++i) EXPECT_EQ(x[i], i == f.LfoTable()[i] ? 1.0f : 0.0f) << i;
}

TEST(Flanger, UnchangedLengthsKeepTheLineAndLengthZeroPassesTheSignal) {
    XapoFlanger off;
    Prepare(off, XapoFlangerParams{1, 1.0f, 1.0f, 0.5f, 0.0f}, 1, 8);
    std::vector<float> x = {0.5f, -0.25f, 0.125f};
    off.Process(x.data(), 3, true);
    EXPECT_EQ(x, (std::vector<float>{0.5f, -0.25f, 0.125f})) << "a delay of 0";
    XapoFlanger f;
    Prepare(f, XapoFlangerParams{1, 1.0f, 0.5f, 0.0f, 0.625f}, 1, 8);
    std::vector<float> a(3, 0.0f);
    a[0] = 1.0f;
    f.Process(a.data(), 3, true);
    // The same lengths with another mix: the impulse is still in the line.
    ASSERT_EQ(f.SetParameters(std::vector<uint8_t>(20).data(), 19), xa::kInvalidCall);
    const XapoFlangerParams again{1, 1.0f, 1.0f, 0.0f, 0.625f};
    ASSERT_EQ(f.SetParameters(&again, sizeof again), xa::kOk);
    std::vector<float> b(8, 0.0f);
    f.Process(b.data(), 8, true);
    float heard = 0;
    for (float v : b) heard += v;
    EXPECT_EQ(heard, 1.0f) << "the impulse comes round once more";
}

// Feeds a constant level to a compressor and reads its settled gain.
double SettledGain(float level, const XapoCompressorParams& p) {
    XapoCompressor c;
    Prepare(c, p);
    std::vector<float> x(48000, level);
    c.Process(x.data(), uint32_t(x.size()), true);
    return double(x.back()) / level;
}

TEST(Compressor, TheSettledGainIsMakeupTimesTheThresholdOverTheLevelToTheSlope) {
    const XapoCompressorParams p{-20.0f, 6.0f, 1.0f, 1.0f, 0.5f, 1.0f, 0};
    const double threshold = std::pow(10.0, -20.0 * 0.05), makeup = std::pow(10.0, 6.0 * 0.05);
    for (float level : {0.05f, 0.1f, 0.2f, 0.4f, 0.8f}) {
        const double want = makeup * std::min(1.0, std::pow(threshold / level, 0.5));
        EXPECT_NEAR(SettledGain(level, p), want, 1e-3 * want) << level;
    }
}

TEST(Compressor, ItsAttackFollowsTheRiseCoefficientAndBypassIsBitIdentical) {
    // A short detector time: the level follows the input within a few
    // frames; the gain falls from 1 towards the target by the fall
    // coefficient each frame.
    const XapoCompressorParams p{-20.0f, 0.0f, 10.0f, 10.0f, 1.0f, 0.001f, 0};
    XapoCompressor c;
    Prepare(c, p);
    std::vector<float> x(3, 0.5f);
    c.Process(x.data(), 3, true);
    const double k = 1.0 - std::exp(-2.2 / 48000.0 / (10.0 * 0.001));
    const double detector = 1.0 - std::exp(-2.2 / (0.001 * 48000.0 * 0.001));
    double env = 0, g = 1;
    for (int i = 0; i < 3; ++i) {
        env = 0.5 * detector + (1 - detector) * env;
        const double target = env <= std::pow(10.0f, -1.0f) ? 1.0 : 0.1 / env;
        g += (target - g) * float(k);
        EXPECT_NEAR(x[i], 0.5 * g, 1e-6) << i;
    }
    XapoCompressor bypassed;
    Prepare(bypassed, XapoCompressorParams{-20.0f, 6.0f, 1.0f, 1.0f, 0.5f, 1.0f, 1});
    const std::vector<float> in = {0.9f, -0.7f, 1e-30f, 0.123456f};
    std::vector<float> out = in;
    bypassed.Process(out.data(), 4, true);
    EXPECT_EQ(std::memcmp(in.data(), out.data(), in.size() * 4), 0);
    XapoCompressor fresh;
    ASSERT_EQ(fresh.LockForProcess(1, 48000), xa::kOk);
    out = in;
    fresh.Process(out.data(), 4, true);
    EXPECT_EQ(std::memcmp(in.data(), out.data(), in.size() * 4), 0) << "bypass starts set";
}

TEST(Registration, NamesAndClassIds) {
    struct Case {
        const xa::XAPO_REGISTRATION_PROPERTIES& p;
        const char16_t* name;
        uint32_t first;
    };
    for (const Case& c : {Case{XapoDistortion::Registration(), u"Qese_Distortion", 0x5EB8D611},
                          Case{XapoFlanger::Registration(), u"Qese_Flanger", 0x6EB8D611},
                          Case{XapoCompressor::Registration(), u"Qese_Compressor", 0x7EB8D611}}) {
        EXPECT_EQ(std::u16string(c.p.FriendlyName), std::u16string(c.name));
        EXPECT_EQ(std::u16string(c.p.CopyrightInfo), u"QeL_XAudio2Effect");
        EXPECT_EQ(c.p.clsid.Data1, c.first);
        EXPECT_EQ(c.p.clsid.Data4[7], 0xCD);
        EXPECT_EQ(c.p.Flags, 0x3Fu);
    }
}

}  // namespace
