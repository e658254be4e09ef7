// The DirectSound output's resident sounds: the data's per-channel static
// buffers, and the voice that plays duplicates of them, moved, sought,
// emulated and played back through the output's mixer.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "audio/DirectSoundCompat.h"
#include "audio/Mixer.h"
#include "sound/data/voices/VoiceDSStatic.h"
#include "sound/system/DirectSoundOutput.h"
#include "sound/system/Levels.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;

constexpr uint32_t kMono = 0x0E001241, kStereo = 0x0E001242, kShort = 0x0E001243;
constexpr uint32_t kFirst = 0x0E001244, kSecond = 0x0E001245;  // 0.3 s at 48000 Hz each

class StaticVoices : public sndtest::OutputTest {
protected:
    void SetUp() override {
        Add(kMono, "mono.wav", wav::PcmFile(wav::Tone(1000, 44100, 88200, 0.5), 1, 44100));
        // 48000 frames of two channels: 192000 data bytes. Left a 500 Hz
        // tone, right silent.
        std::vector<int16_t> lr(96000, 0);
        const std::vector<int16_t> left = wav::Tone(500, 48000, 48000, 0.5);
        for (size_t i = 0; i < left.size(); ++i) lr[2 * i] = left[i];
        Add(kStereo, "stereo.wav", wav::PcmFile(lr, 2, 48000));
        Add(kShort, "short.wav", wav::PcmFile(wav::Tone(1000, 44100, 44100, 0.5), 1, 44100));
        Add(kFirst, "first.wav", wav::PcmFile(wav::Tone(1000, 48000, 14400, 0.5), 1, 48000));
        Add(kSecond, "second.wav", wav::PcmFile(wav::Tone(500, 48000, 14400, 0.5), 1, 48000));
        Open();
        sndtest::UseManualPump();
        system_ = static_cast<snd::SoundSystemDS*>(System(0));
    }
    snd::VoiceDSStatic* Voice(uint32_t key) {
        SND_SoundData* d = Load(key, 1);
        EXPECT_NE(dynamic_cast<snd::WaveDataDS*>(d), nullptr);
        auto* v = dynamic_cast<snd::VoiceDSStatic*>(system_->CreateInstance(d, {}));
        EXPECT_NE(v, nullptr);
        return v;
    }
    snd::SoundSystemDS* system_ = nullptr;
};

TEST_F(StaticVoices, AStereoSoundUploadsOneMonoBufferPerChannel) {
    auto* d = dynamic_cast<snd::WaveDataDS*>(Load(kStereo, 1));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Prefetch(), 1);
    EXPECT_EQ(d->Prefetch(), 0) << "once";
    ASSERT_EQ(d->StaticBufferCount(), 2u);
    EXPECT_EQ(d->UploadedBytes(), 192000u);
    // Channel 0 holds the left samples, channel 1 the silent right ones.
    const std::vector<int16_t>& s = d->Samples();
    for (uint32_t c = 0; c < 2; ++c) {
        ds::IDirectSoundBuffer* b = d->StaticBuffer(c);
        ASSERT_NE(b, nullptr);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        ASSERT_EQ(b->Lock(0, 96000, &p1, &n1, &p2, &n2, 0), ds::kOk);
        EXPECT_EQ(n1, 96000u);
        const auto* x = static_cast<const int16_t*>(p1);
        for (uint32_t i : {0u, 1u, 100u, 47999u}) EXPECT_EQ(x[i], s[2 * i + c]) << c << " " << i;
        b->Unlock(p1, n1, p2, n2);
    }
    snd::VoiceDSStatic* v = Voice(kStereo);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->voices.size(), 2u);
    EXPECT_NE(v->voices[0].Buffer(), v->voices[1].Buffer());
    EXPECT_EQ(v->BufferBytes(), 96000u);
    // Both channels reach both speakers, as on the XAudio2 output: the
    // left tone at the centre's level, each speaker.
    const std::vector<float> out = Play(system_, 9600);
    for (uint32_t c = 0; c < 2; ++c) {
        EXPECT_NEAR(sndtest::Frequency(out, 2, c, 960), 500.0, 5.0) << c;
        EXPECT_NEAR(sndtest::Peak(out, 2, c, 960), 0.5 * SND_MillibelsToLinear(-301), 0.01) << c;
    }
}

TEST_F(StaticVoices, PositionsAreEvenWithinTheBufferAndSeeksMoveEveryChannel) {
    snd::VoiceDSStatic* v = Voice(kMono);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->BufferBytes(), 176400u);
    struct Row {
        int64_t bytes;
        int64_t frame;
    };
    for (const Row r : {Row{-5, 0}, Row{7, 3}, Row{1000000, 88199}, Row{88200, 44100}}) {
        v->SetPosition(r.bytes);
        EXPECT_EQ(v->GetPositionSamples(true), r.frame) << r.bytes;
    }
    v->SeekSeconds(1.5f);
    EXPECT_EQ(v->GetPositionSamples(true), 66150) << "1.5 s of 44100 frames";
    snd::VoiceDSStatic* one = Voice(kShort);
    ASSERT_NE(one, nullptr);
    one->SeekSeconds(1.5f);
    EXPECT_EQ(one->GetPositionSamples(true), 44099) << "a 1-second sound: its end";
    one->SeekSeconds(-2.0f);
    EXPECT_EQ(one->GetPositionSamples(true), 0);
}

TEST_F(StaticVoices, AnEmulatedVoiceGivesItsBuffersBackAndTakesThemAgainWhereItWas) {
    snd::VoiceDSStatic* v = Voice(kMono);
    ASSERT_NE(v, nullptr);
    Play(system_, 4800);
    const int64_t at = v->GetPositionSamples(true);
    ASSERT_GT(at, 0);
    v->SetEmulated(1);
    EXPECT_EQ(v->voices[0].Buffer(), nullptr) << "the slot is free for another sound";
    EXPECT_EQ(v->GetPositionSamples(true), at);
    EXPECT_NE(v->QueryPlaying(), 0u);
    v->SetEmulated(0);
    ASSERT_NE(v->voices[0].Buffer(), nullptr);
    EXPECT_EQ(v->GetPositionSamples(true), at);
    const std::vector<float> out = Play(system_, 4800);
    EXPECT_NEAR(sndtest::Frequency(out, 2, 0, 960), 1000.0 * 44100 / 48000 * 48000 / 44100, 10.0);
    EXPECT_GT(v->GetPositionSamples(true), at);
}

// A playlist turns the voice for good into 48000 Hz rings the timer fills
// from its segment lists: the two sounds play one after the other, each
// once, the position maps the cursor to the sound under it, and seeks and
// emulation leave it alone.
TEST_F(StaticVoices, APlaylistPlaysItsSoundsInTurnThroughRingsAt48000Hz) {
    snd::VoiceDSStatic* v = Voice(kFirst);
    auto* second = static_cast<snd::SoundData*>(Load(kSecond, 1));
    ASSERT_TRUE(v && second);
    const snd::SegmentEntry list[] = {{v->data, 28800}, {second, 28800}, {nullptr, 0}};
    ASSERT_EQ(v->SetSegmentList(0, 3, list), 1);
    ASSERT_TRUE(v->PlaylistMode());
    EXPECT_EQ(v->BufferBytes(), 96000u);
    ds::IDirectSoundBuffer* ring = v->voices[0].Buffer();
    ASSERT_NE(ring, nullptr);
    // A ring of its own: the whole ring locks (the sound's duplicate, given
    // back, may have left its address to the ring).
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    ASSERT_EQ(ring->Lock(0, 96000, &p1, &n1, &p2, &n2, 0), ds::kOk);
    EXPECT_EQ(n1 + n2, 96000u) << "a ring of its own";
    ring->Unlock(p1, n1, p2, n2);
    uint32_t hz = 0;
    v->voices[0].Buffer()->GetFrequency(&hz);
    EXPECT_EQ(hz, 48000u);
    v->Start(0);
    EXPECT_EQ(v->streamRecord->kind.load(), 1) << "in the playlist list";
    std::vector<float> out;
    int64_t inSecond = -2;
    for (uint32_t f = 0; f < 48000; f += audio::kPassFrames) {
        system_->frameTime = 0.01f;
        v->ComputeGains(*system_);
        {
            std::scoped_lock l(system_->StreamLists().Lock(1));
            v->FillStream();
        }
        audio::Mixer::Get().Pump(audio::kPassFrames);
        const std::vector<float> got = audio::Mixer::Get().TakeCaptured();
        out.insert(out.end(), got.begin(), got.end());
        if (f == 19200) {
            inSecond = v->GetPositionSamples(false);
            v->SeekSeconds(0.0f);
            v->SetEmulated(1);
            EXPECT_EQ(v->emulated, 0);
        }
    }
    // The cursor at 0.4 s lies 0.1 s into the second sound (give or take a pass).
    EXPECT_NEAR(double(inSecond), 4800.0, 960.0);
    const double amplitude = 0.5 * SND_MillibelsToLinear(-301);
    size_t first = 0, then = 0, after = 0, lastFirst = 0, firstThen = 0;
    for (size_t w = 0; (w + 1) * 480 <= out.size() / 2; ++w) {
        const double a1000 = sndtest::Peak(std::vector<float>(out.begin() + std::ptrdiff_t(w * 960),
                                                               out.begin() + std::ptrdiff_t((w + 1) * 960)),
                                           2, 0, 0);
        if (a1000 < 0.5 * amplitude) {
            after += w >= 60;
            continue;
        }
        const double hzHere = sndtest::Frequency(std::vector<float>(out.begin() + std::ptrdiff_t(w * 960),
                                                                    out.begin() + std::ptrdiff_t((w + 1) * 960)),
                                                 2, 0, 0);
        if (hzHere > 750) {
            ++first;
            lastFirst = w;
        } else if (then++ == 0) {
            firstThen = w;
        }
    }
    EXPECT_EQ(firstThen, lastFirst + 1) << "in the list's order, without a gap";
    EXPECT_NEAR(double(first), 30.0, 1.0) << "0.3 s of the first sound";
    EXPECT_NEAR(double(then), 30.0, 1.0) << "then 0.3 s of the second";
    EXPECT_EQ(after, size_t((out.size() / 2) / 480 - 60)) << "silent after the list's end";
    system_->ReleaseInstance(v);
}

}  // namespace
