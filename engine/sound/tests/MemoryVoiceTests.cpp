// The XAudio2 output's memory voice across pauses: a pause gives the
// source voice back and keeps the position, a resume makes a new voice
// that plays on from there (wrapped for a loop, silent for a sound that
// had ended), and the new voice is pitched as the old one was.
// Also a resident file's prefetch, which decodes it ahead of its play.

#include <gtest/gtest.h>

#include <vector>

#include "audio/Mixer.h"
#include "audio/XAudio2Compat.h"
#include "sound/system/SoundData.h"
#include "sound/system/System.h"
#include "sound/system/XAudio2Output.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;

class MemoryVoice : public sndtest::OutputTest {
protected:
    static constexpr uint32_t kTone = 0x0E001231, kShort = 0x0E001232;
    static constexpr uint32_t kFrames = 4800;
    void SetUp() override {
        Add(kTone, "tone.wav", wav::PcmFile(wav::Tone(1000, 48000, kFrames, 0.5), 1, 48000));
        Add(kShort, "short.wav", wav::PcmFile(wav::Tone(1000, 48000, 960, 0.5), 1, 48000));
        Open();
        sndtest::UseManualPump();
        system_ = System();
    }
    snd::XA2WaveInstance* Started(uint32_t key, int32_t loop) {
        SND_SoundData* d = Load(key, 1);
        EXPECT_NE(d, nullptr);
        auto* data = dynamic_cast<snd::SoundData*>(d);
        if (!data) return nullptr;
        auto* i = dynamic_cast<snd::XA2WaveInstance*>(system_->CreatePlayingInstance(*data, loop ? 1u : 0u));
        EXPECT_NE(i, nullptr);
        return i;
    }
    snd::SoundSystem* system_ = nullptr;
};

TEST_F(MemoryVoice, APauseGivesTheVoiceBackAndTheResumePlaysOnFromItsPosition) {
    snd::XA2WaveInstance* i = Started(kTone, 0);
    ASSERT_NE(i, nullptr);
    i->pitch = 0.5f;
    Play(system_, 960);
    const int64_t at = i->GetPositionSamples(true);
    ASSERT_GT(at, 0);
    const uint32_t voices = xa::LiveVoiceCount();
    i->Suspend(1);
    EXPECT_TRUE(i->Paused());
    EXPECT_EQ(i->Voice(), nullptr);
    EXPECT_EQ(xa::LiveVoiceCount(), voices - 1);
    Play(system_, 960);
    EXPECT_EQ(i->GetPositionSamples(true), at) << "nothing plays while paused";
    EXPECT_NE(i->QueryPlaying(), 0u);
    i->Resume(1);
    ASSERT_NE(i->Voice(), nullptr);
    float ratio = 0;
    i->Voice()->GetFrequencyRatio(&ratio);
    EXPECT_FLOAT_EQ(ratio, 0.5f) << "the new voice is pitched as the old one was";
    Play(system_, 960);
    // Half speed: about 480 frames in 960 (the resampler reads a frame or
    // two ahead); a restart from the beginning would be near 480.
    EXPECT_NEAR(double(i->GetPositionSamples(true)), double(at + 480), 4.0);
    EXPECT_NE(i->QueryPlaying(), 0u);
}

TEST_F(MemoryVoice, AResumeAfterTheEndStaysEndedAndALoopWraps) {
    {
        // Paused once it has played to its end, before the system lets it go.
        snd::XA2WaveInstance* once = Started(kShort, 0);
        ASSERT_NE(once, nullptr);
        Play(system_, 960);
        once->Suspend(1);
        EXPECT_EQ(once->GetPositionSamples(true), 960);
        once->Resume(1);
        const std::vector<float> out = Play(system_, 960);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(sndtest::Peak(out, 2, 0, 0), 0.0) << "an ended sound does not play again";
    }
    snd::XA2WaveInstance* loop = Started(kShort, 1);
    ASSERT_NE(loop, nullptr);
    Play(system_, 1440);  // one and a half passes
    const int64_t raw = loop->GetPositionSamples(true);
    ASSERT_GT(raw, 960);
    loop->Suspend(1);
    EXPECT_EQ(loop->GetPositionSamples(true), raw % 960) << "the resume position wraps";
    loop->Resume(1);
    Play(system_, 480);
    // Within the two frames the mixer's resampler reads ahead of a new voice.
    EXPECT_NEAR(double(loop->GetPositionSamples(false)), double((raw % 960 + 480) % 960), 2.0);
    EXPECT_NE(loop->QueryPlaying(), 0u);
}

TEST_F(MemoryVoice, ASeekWhilePausedMovesTheResumePositionAndAStartRewinds) {
    snd::XA2WaveInstance* i = Started(kTone, 0);
    ASSERT_NE(i, nullptr);
    Play(system_, 480);
    i->Suspend(1);
    i->SeekSeconds(0.05f);
    EXPECT_EQ(i->GetPositionSamples(true), 2400);
    i->SeekSeconds(10.0f);
    EXPECT_EQ(i->GetPositionSamples(true), kFrames - 2) << "clamped as a playing seek is";
    i->Start(0);
    EXPECT_EQ(i->Voice(), nullptr) << "still suspended: no voice yet";
    EXPECT_EQ(i->GetPositionSamples(true), 0);
    i->Resume(1);
    Play(system_, 480);
    EXPECT_NEAR(double(i->GetPositionSamples(true)), 480.0, 2.0);
}

TEST_F(MemoryVoice, AResidentFilesPrefetchDecodesItOnce) {
    SND_SoundData* d = Load(kTone, 1);
    auto* w = dynamic_cast<snd::WaveData*>(d);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Prefetch(), 1);
    EXPECT_EQ(w->PrefetchedBytes(), kFrames * 2);
    EXPECT_EQ(w->dataFlags & snd::kDataPrefetched, snd::kDataPrefetched);
    EXPECT_EQ(w->Prefetch(), 0) << "once";
    EXPECT_EQ(w->Samples().size(), kFrames);
}

}  // namespace
