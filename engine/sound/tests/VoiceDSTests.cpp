// The DirectSound wave instance base: what its voices tell their buffers
// and when, the stereo level function, the stream lists and the ring fill
// of a resident sound, played through the DirectSound output's mixer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/DirectSoundCompat.h"
#include "audio/Mixer.h"
#include "sound/system/DirectSoundOutput.h"
#include "sound/system/Levels.h"
#include "sound/system/SoundData.h"
#include "sound/system/VoiceDS.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;

constexpr uint32_t kTone = 0x0E001170;
constexpr uint32_t kToneFrames = 4800;

ds::IDirectSoundBuffer* MakeBuffer(snd::SoundSystemDS& s, uint32_t rate, uint32_t bytes) {
    const xa::WAVEFORMATEX f{xa::kFormatPcm, 1, rate, rate * 2, 2, 16, 0};
    const ds::DSBUFFERDESC d{sizeof(ds::DSBUFFERDESC), s.VoiceBufferFlags() | ds::kGetCurrentPosition2, bytes, &f};
    ds::IDirectSoundBuffer* b = nullptr;
    return s.Device()->CreateSoundBuffer(&d, &b, nullptr) == ds::kOk ? b : nullptr;
}

// A ring voice of a mono sound, as a streamed voice builds one on the base:
// four blocks, refilled by the output's timer once the cursor has left one.
class RingVoice : public snd::VoiceDS {
public:
    static constexpr uint32_t kBlock = 2400, kRing = 4 * kBlock;
    bool Bind(snd::SoundSystem& system, snd::SoundData& d) override {
        if (!snd::VoiceDS::Bind(system, d) || channelCount != 1) return false;
        data = &d;
        streamRecord = new snd::DSStreamRecord;
        streamRecord->markers.resize(4);
        for (snd::SegmentMap& m : streamRecord->markers) m.Alloc(4);
        ds::IDirectSoundBuffer* b = MakeBuffer(*system_, sampleRate, kRing);
        if (!b || !system_->AcquireVoiceSlot(*this, 0, b)) return false;
        Fill(kBlock);
        Fill(kBlock);
        return true;
    }
    void StartVoice(int32_t loop) override {
        (void)loop;
        if (ds::IDirectSoundBuffer* b = voices[0].Buffer()) b->Play(0, 0, ds::kPlayLooping);
        registered = RegisterStream(2);
    }
    void FillStream() override {
        uint32_t cursor = 0;
        if (!PlayCursor(&cursor)) return;
        const uint32_t w = streamRecord->writePos;
        const uint32_t elapsed = cursor >= w ? cursor - w : cursor + kRing - w;
        if (elapsed >= kBlock) Fill(kBlock);
    }
    bool StreamsWithoutSegments() const override { return true; }
    uint32_t GetRingBytes() const override { return kRing; }
    uint32_t GetBlockBytes() const override { return kBlock; }
    ds::IDirectSoundBuffer* DataBuffer(uint32_t) override { return nullptr; }
    void SeekSeconds(float) override {}
    int64_t GetPositionSamples(bool) override { return streamRecord->playedSamples; }

    int32_t registered = -1;
    uint32_t fills = 0;
    uint32_t endsWritten = 0;

private:
    void Fill(uint32_t bytes) {
        std::vector<int16_t> block(bytes / 2);
        const uint32_t at = streamRecord->writePos;
        const bool ended = streamRecord->endState != 0;
        if (!FillStreamBuffer(block.data(), bytes, false)) return;
        ++fills;
        if (!ended && streamRecord->endState != 0) ++endsWritten;
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        ds::IDirectSoundBuffer* b = voices[0].Buffer();
        if (b->Lock(at, bytes, &p1, &n1, &p2, &n2, 0) != ds::kOk) return;
        std::memcpy(p1, block.data(), n1);
        if (p2) std::memcpy(p2, reinterpret_cast<const uint8_t*>(block.data()) + n1, n2);
        b->Unlock(p1, n1, p2, n2);
    }
};

class DSVoices : public sndtest::OutputTest {
protected:
    void SetUp() override {
        Add(kTone, "tone.wav", wav::PcmFile(wav::Tone(1000, 48000, kToneFrames, 0.5), 1, 48000));
        Open();
        sndtest::UseManualPump();
    }
    snd::SoundSystemDS* DS() { return static_cast<snd::SoundSystemDS*>(System(0)); }
    // A bound instance of the tone, outside the system's lists: the test
    // drives it.
    std::unique_ptr<snd::DSResidentVoice> Resident(snd::SoundSystemDS* s) {
        auto* d = dynamic_cast<snd::SoundData*>(Load(kTone, 1));
        EXPECT_NE(d, nullptr);
        auto v = std::make_unique<snd::DSResidentVoice>();
        v->owner = s;
        EXPECT_TRUE(d && v->Bind(*s, *d));
        return v;
    }
};

TEST(DSLowPass, CutOffsGiveTheTablesAttenuation) {
    const struct {
        float hz;
        int32_t level;
    } cases[] = {{1000, -2768}, {985, -2800}, {70, -10000}, {50, -10000}, {20000, 0}, {30000, 0}, {422, -4900}, {14029, -100}};
    for (const auto& c : cases) EXPECT_EQ(snd::SND_FrequencyToMillibels(c.hz), c.level) << c.hz;
}

TEST_F(DSVoices, ValuesSetWithoutASlotReachTheBufferAtTheAttach) {
    snd::SoundSystemDS* s = DS();
    auto v = Resident(s);
    ASSERT_NE(v->Buffer(), nullptr);
    snd::DSVoiceSlot* slot = v->voices[0].voiceSlot;
    // Taken off its slot, the voice only remembers.
    v->voices[0].voiceSlot = nullptr;
    v->SetVolumeAll(-1200);
    v->SetFrequencyAll(50);
    int32_t level = 0;
    slot->buffer->GetVolume(&level);
    EXPECT_NE(level, -1200);
    EXPECT_EQ(v->voices[0].dirty & (snd::kVoiceVolumeDirty | snd::kVoiceFrequencyDirty),
              snd::kVoiceVolumeDirty | snd::kVoiceFrequencyDirty);
    EXPECT_EQ(v->voices[0].frequency, 100u) << "at least 100 Hz";
    slot->owner = nullptr;
    v->AttachVoiceSlot(slot, 0);
    uint32_t hz = 0;
    slot->buffer->GetVolume(&level);
    slot->buffer->GetFrequency(&hz);
    EXPECT_EQ(level, -1200);
    EXPECT_EQ(hz, 100u);
    EXPECT_EQ(v->voices[0].dirty, 0u);
    v->SetFrequencyAll(150000);
    slot->buffer->GetFrequency(&hz);
    EXPECT_EQ(hz, 100000u) << "at most 100 kHz";
    s->ReleaseInstanceVoices(*v, true);
}

TEST_F(DSVoices, TheStereoFunctionFollowsTheSpeakerMode) {
    snd::SoundSystemDS* s = DS();
    auto v = Resident(s);
    const int32_t g[7] = {-200, -900, -10000, -10000, -10000, -10000, -10000};
    const struct {
        uint32_t mode;
        int32_t volume, pan;
    } cases[] = {{0, -1000 - 300, 0}, {1, -1000 - 200, -700}};
    for (const auto& c : cases) {
        s->speakerMode = c.mode;
        v->StereoLevels(v->voices[0], -1000, g);
        EXPECT_EQ(v->voices[0].volume, c.volume) << c.mode;
        EXPECT_EQ(v->voices[0].pan, c.pan) << c.mode;
        int32_t level = 0;
        v->Buffer()->GetVolume(&level);
        EXPECT_EQ(level, c.volume) << c.mode;
    }
}

TEST_F(DSVoices, TheStreamListHoldsAtMostTheStreamLimit) {
    snd::SoundSystemDS* s = DS();
    s->maxStreams = 1;
    s->ApplyMaxStreams();
    auto* d = dynamic_cast<snd::SoundData*>(Load(kTone, 1));
    ASSERT_NE(d, nullptr);
    RingVoice a, b;
    for (RingVoice* v : {&a, &b}) {
        v->owner = s;
        ASSERT_TRUE(v->Bind(*s, *d));
    }
    EXPECT_EQ(a.RegisterStream(2), 1);
    EXPECT_EQ(b.RegisterStream(2), 0) << "full";
    EXPECT_EQ(b.streamRecord->kind, 0);
    a.UnregisterStream();
    EXPECT_EQ(b.RegisterStream(2), 1);
    EXPECT_EQ(s->StreamLists().Count(2), 1u);
    s->ReleaseInstanceVoices(a, true);
    s->ReleaseInstanceVoices(b, true);
}

// The 100 ms tone through a ring of four 50 ms blocks: the timer refills
// the blocks the cursor left, the end is written once, the rest of the
// ring is silence, and the instance stops once the cursor has passed the
// end.
TEST_F(DSVoices, ARingPlaysTheResidentSoundOnceAndStopsAfterItsEnd) {
    snd::SoundSystemDS* s = DS();
    auto* d = dynamic_cast<snd::SoundData*>(Load(kTone, 1));
    ASSERT_NE(d, nullptr);
    RingVoice v;
    v.owner = s;
    ASSERT_TRUE(v.Bind(*s, *d));
    v.Start(0);
    EXPECT_EQ(v.registered, 1);
    std::vector<float> out;
    uint32_t stoppedAt = 0;
    for (uint32_t frames = 0; frames < 48000 && !stoppedAt; frames += 480) {
        s->frameTime = 0.01f;
        v.ComputeGains(*s);
        audio::Mixer::Get().Pump(480);
        const std::vector<float> got = audio::Mixer::Get().TakeCaptured();
        out.insert(out.end(), got.begin(), got.end());
        if (v.playState == snd::kStopped) stoppedAt = frames + 480;
    }
    EXPECT_EQ(v.endsWritten, 1u);
    EXPECT_GE(v.fills, 4u);
    ASSERT_NE(stoppedAt, 0u) << "the instance stops";
    EXPECT_LE(stoppedAt, kToneFrames + 2 * RingVoice::kBlock / 2) << "within the block after the end";
    EXPECT_EQ(s->StreamLists().Count(2), 0u) << "the stop leaves the list";
    // Centred on two speakers: -301 on each.
    const double amplitude = 0.5 * SND_MillibelsToLinear(-301);
    size_t sounding = 0;
    for (size_t i = 0; i < out.size() / 2; ++i)
        if (std::fabs(out[i * 2]) > 0.05 * amplitude) ++sounding;
    EXPECT_NEAR(double(sounding), double(kToneFrames), 200.0) << "the tone once";
    EXPECT_NEAR(sndtest::Peak(out, 2, 0, 0), amplitude, 0.02);
    EXPECT_NEAR(sndtest::Frequency(out, 2, 0, 480), 1000.0, 10.0);
    s->ReleaseInstanceVoices(v, true);
}

}  // namespace
