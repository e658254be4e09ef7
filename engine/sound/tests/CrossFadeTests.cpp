// The random cross-fade: each next entry comes in before the current one
// ends, the descriptor's curve lowering the one and, mirrored, raising the
// other, whatever the frame rate.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Random.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/CurveBuilder.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;
namespace sd = qeltest::sounddata;

constexpr uint32_t kFirstFile = 0x0E0012A0;
constexpr uint32_t kCurve = 0x0E0012A4;
constexpr uint32_t kDescriptor = 0x0E0012A5;
constexpr double kTones[2] = {1000.0, 1500.0};
constexpr size_t kWindow = 480;  // 10 ms: whole periods of both tones

class CrossFade : public sndtest::OutputTest {
protected:
    void SetUp() override {
        for (uint32_t i = 0; i < 2; ++i)
            Add(kFirstFile + i, "entry.wav", wav::PcmFile(wav::Tone(kTones[i], 48000, 24000, 0.5), 1, 48000));
        // 0 dB down to -30 dB.
        Add(kCurve, "fade.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, -30, 0, 1, 0)));
        Open();
        sndtest::UseManualPump();
        std::fill(std::begin(MTH_RandTable), std::end(MTH_RandTable), 0.5f);
        MTH_RandTableIndex = 0;
    }
};

// Two entries of 0.5 s, each once, handed over in 0.1 s. The frame steps
// here come as fast and as slow as the case says: the curve runs on the
// sound system's ticks, the tones on the mix.
TEST_F(CrossFade, TheNextEntryComesInAlongTheMirroredCurveAndTheFirstGoes) {
    for (const float tick : {1.0f / 60.0f, 1.0f / 100.0f, 1.0f / 25.0f}) {
        SCOPED_TRACE(tick);
        snd::SoundSystem* s = System();
        s->tickTime = tick;
        sd::DescriptorLayout l = sndtest::LoopLayout(9, 0x4, -1, -1, 0);
        for (uint32_t k = 0; k < 2; ++k) l.files.push_back({kFirstFile + k, 1});
        l.crossFade = 0.1f;
        l.crossFadeCurve = kCurve;
        auto d = sndtest::MakeDescriptor(kDescriptor, l);
        ASSERT_TRUE(d->crossFadeCurve);
        MTH_RandTableIndex = 0;
        auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
        ASSERT_NE(i, nullptr);
        ASSERT_EQ(i->currentEntry, 1) << "the middle of the weights picks first";
        // The instance's frame as the system's pass runs it, with the tick
        // the case gives instead of the clock's.
        std::vector<float> mix;
        for (int step = 0; step < 300 && i->playState != snd::kStopped; ++step) {
            s->BeginFrame(1);
            s->tickTime = tick;
            i->Update(*s);
            audio::Mixer::Get().Pump(audio::kPassFrames);
            const std::vector<float> out = audio::Mixer::Get().TakeCaptured();
            mix.insert(mix.end(), out.begin(), out.end());
        }
        EXPECT_EQ(i->playState, snd::kStopped) << "both entries played, it ends";
        // First entry 1 (1500 Hz) alone, then both, then entry 0 alone.
        const size_t windows = mix.size() / 2 / kWindow;
        std::vector<double> first(windows), second(windows);
        for (size_t w = 0; w < windows; ++w) {
            first[w] = sndtest::Amplitude(mix, 2, 0, w * kWindow, kWindow, kTones[1]);
            second[w] = sndtest::Amplitude(mix, 2, 0, w * kWindow, kWindow, kTones[0]);
        }
        ASSERT_GT(windows, 10u);
        const double level = first[1];
        EXPECT_GT(level, 0.2);
        EXPECT_LT(second[1], level * 1e-3) << "the next entry waits";
        auto db = [&](double a) { return 20.0 * std::log10(std::max(a, 1e-9) / level); };
        size_t both = 0, lastFirst = 0, firstSecond = windows;
        for (size_t w = 1; w + 1 < windows; ++w) {
            if (first[w] > level * 1e-3) lastFirst = w;
            if (second[w] > level * 1e-3 && firstSecond == windows) firstSecond = w;
            // Windows wholly inside the overlap, away from either start or end.
            const bool inside = first[w - 1] > level * 0.02 && first[w + 1] > level * 0.02 &&
                                second[w - 1] > level * 0.02 && second[w + 1] > level * 0.02;
            if (!inside) continue;
            ++both;
            EXPECT_NEAR(db(first[w]) + db(second[w]), -30.0, 1.5) << "window " << w;
        }
        EXPECT_GT(both, 3u) << "they overlap";
        EXPECT_LT(firstSecond, lastFirst) << "the next entry starts before the first ends";
        // The first is gone after the hand-over; the second plays on at its
        // level (until, with no entry after it, the curve takes it down too).
        ASSERT_LT(lastFirst + 6, windows);
        for (size_t w = lastFirst + 2; w < lastFirst + 5; ++w) EXPECT_NEAR(db(second[w]), 0.0, 0.5) << "window " << w;
        s->ReleaseInstance(i);
        d.reset();
        CloseSystem();
        if (HasFailure()) return;
    }
}

}  // namespace
