// The DirectSound output's streamed sounds: per-channel rings primed at a
// start or a seek and refilled a segment at a time, which play the file
// through to its end, and the positions they report while primed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/Mixer.h"
#include "sound/data/voices/VoiceDSStream.h"
#include "sound/system/DirectSoundOutput.h"
#include "sound/system/Levels.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/VorbisFileBuilder.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;

constexpr uint32_t kStream = 0x0E001251, kStereoStream = 0x0E001252, kMusic = 0x0E001253;
constexpr uint32_t kFrames = 96000;  // 2 s: more than the ring holds

class StreamVoices : public sndtest::OutputTest {
protected:
    void SetUp() override {
        Add(kStream, "stream.wav", wav::PcmFile(wav::Tone(1000, 48000, kFrames, 0.5), 1, 48000));
        Add(kStereoStream, "stereo.wav", wav::PcmFile(wav::Tone(500, 48000, 4800, 0.5, 2), 2, 48000));
        namespace vorbis = qeltest::vorbis;
        Add(kMusic, "music.wav",
            wav::Riff({wav::Fmt(0x3156, 2, 48000),
                       wav::Chunk("data", vorbis::Layout({vorbis::EncodeMono(wav::Tone(300, 48000, 48000, 0.3), 48000),
                                                          vorbis::EncodeMono(wav::Tone(700, 48000, 48000, 0.3), 48000)},
                                                         4096))}));
        Open();
        sndtest::UseManualPump();
        system_ = static_cast<snd::SoundSystemDS*>(System(0));
    }
    // A started voice outside the system's lists: the test drives it as
    // the system's frame and the output's timer would.
    snd::VoiceDSStream* Voice(uint32_t key) {
        auto* d = dynamic_cast<snd::SoundData*>(Load(key, 2));
        EXPECT_NE(d, nullptr);
        if (!d) return nullptr;
        auto v = std::make_unique<snd::VoiceDSStream>();
        v->owner = system_;
        EXPECT_TRUE(v->Bind(*system_, *d));
        v->Start(0);
        voices_.push_back(std::move(v));
        return voices_.back().get();
    }
    void TearDown() override {
        for (auto& v : voices_) system_->ReleaseInstanceVoices(*v, true);
        voices_.clear();
        sndtest::OutputTest::TearDown();
    }
    // One frame of the voice, a refill as the timer makes it, a pass.
    std::vector<float> Pass(snd::VoiceDSStream* v) {
        system_->frameTime = 0.01f;
        v->ComputeGains(*system_);
        {
            std::scoped_lock l(system_->StreamLists().Lock(2));
            v->FillStream();
        }
        audio::Mixer::Get().Pump(audio::kPassFrames);
        return audio::Mixer::Get().TakeCaptured();
    }
    std::vector<std::unique_ptr<snd::VoiceDSStream>> voices_;
    snd::SoundSystemDS* system_ = nullptr;
};

TEST_F(StreamVoices, AStreamedSoundPlaysThroughItsRingToItsEndOnce) {
    snd::VoiceDSStream* v = Voice(kStream);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->voices.size(), 1u);
    std::vector<float> out;
    bool stopped = false;
    for (uint32_t f = 0; f < kFrames + 48000 && !stopped; f += audio::kPassFrames) {
        const std::vector<float> got = Pass(v);
        out.insert(out.end(), got.begin(), got.end());
        stopped = v->playState == snd::kStopped;
    }
    EXPECT_TRUE(stopped) << "the voice stops after its end";
    const double amplitude = 0.5 * SND_MillibelsToLinear(-301);
    // 10 ms windows where the tone sounds: the whole file once (200), no
    // segment played twice nor left out.
    size_t sounding = 0;
    for (size_t w = 0; (w + 1) * 480 <= out.size() / 2; ++w) {
        double m = 0;
        for (size_t i = w * 480; i < (w + 1) * 480; ++i) m = std::max(m, double(std::fabs(out[i * 2])));
        if (m > 0.5 * amplitude) ++sounding;
    }
    EXPECT_NEAR(double(sounding), double(kFrames / 480), 1.0);
    EXPECT_NEAR(sndtest::Peak(out, 2, 0, 0), amplitude, 0.02);
    EXPECT_NEAR(sndtest::Frequency(out, 2, 0, 480), 1000.0, 10.0);
}

TEST_F(StreamVoices, ASeekPrimesAtTheSampleAndThePositionWaitsForThePrimedSamples) {
    snd::VoiceDSStream* v = Voice(kStream);
    ASSERT_NE(v, nullptr);
    Pass(v);
    v->SeekSeconds(0.5f);
    EXPECT_EQ(v->StartSample(), 24000u);
    EXPECT_EQ(v->PrimedSamples(), snd::VoiceDSStream::kSegmentBytes / 2);
    EXPECT_EQ(v->GetPositionSamples(true), 24000);
    EXPECT_EQ(v->GetPositionSamples(false), 24000) << "the cursor's source sample";
    for (int k = 0; k < 10; ++k) Pass(v);  // 4800 frames: still within the primed ones
    EXPECT_EQ(v->GetPositionSamples(true), 24000);
    EXPECT_NEAR(double(v->GetPositionSamples(false)), 24000 + 4800, 4.0);
    for (int k = 0; k < 20; ++k) Pass(v);  // 14400 frames played in all
    EXPECT_NEAR(double(v->GetPositionSamples(true)), 24000 + 14400 - 9604, 4.0);
    v->SeekSeconds(100.0f);
    EXPECT_EQ(v->StartSample(), kFrames) << "clamped to the end";
    EXPECT_TRUE(v->SourceEnded());
}

TEST_F(StreamVoices, AStereoStreamHasARingPerChannel) {
    snd::VoiceDSStream* v = Voice(kStereoStream);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->voices.size(), 2u);
    ASSERT_TRUE(v->voices[0].Buffer() && v->voices[1].Buffer());
    EXPECT_NE(v->voices[0].Buffer(), v->voices[1].Buffer());
    const std::vector<float> out = Pass(v);
    EXPECT_GT(sndtest::Peak(out, 2, 0, 0), 0.1);
}

// A Vorbis file of two streams plays both, one per channel, through the rings.
TEST_F(StreamVoices, AVorbisStreamPlaysBothItsStreams) {
    snd::VoiceDSStream* v = Voice(kMusic);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->voices.size(), 2u);
    std::vector<float> out;
    for (int k = 0; k < 40; ++k) {
        const std::vector<float> got = Pass(v);
        out.insert(out.end(), got.begin(), got.end());
    }
    EXPECT_GT(sndtest::Peak(out, 2, 0, 960), 0.1);
    EXPECT_GT(sndtest::Peak(out, 2, 1, 960), 0.1);
}

}  // namespace
