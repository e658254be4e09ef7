/*
 * Drives the sound system through its silent, XAudio2 and DirectSound outputs and checks what
 * comes out. Most tests add generated wave data under a key, load it, create an instance, let Play
 * run the system for a number of frames and then measure frequency and peak in the captured stereo
 * mix. The remaining tests check opening and closing devices, pause reasons, object reference
 * counts and startup arguments. The sound system, the audio switches and the mixer are global
 * state, so a test destroys its system before it creates another, and the device tests put the
 * switches and the mixer back at their end.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "audio/Mixer.h"
#include "audio/XAudio2Compat.h"
#include "sound/system/Levels.h"
#include "sound/system/SoundData.h"
#include "sound/system/System.h"
#include "sound/system/DirectSoundOutput.h"
#include "sound/system/XAudio2Output.h"
#include "sound/data/voices/XA2StreamVoice.h"
#include "audio/DirectSoundCompat.h"
#include "testing/PollFor.h"
#include "testing/SoundDataBuilder.h"
#include "testing/VorbisFileBuilder.h"
#include "testing/WaveFileBuilder.h"
#include "testing/WorldTestKit.h"
#include "sound/tests/ToneAnalysis.h"
#include "world/WorldServices.h"

namespace {

namespace wav = qeltest::wav;
using sndtest::Frequency;
using sndtest::Peak;
using sndtest::UseManualPump;

constexpr uint32_t kTone = 0x0E000101;
constexpr uint32_t kStereoTone = 0x0E000102;
constexpr uint32_t kBroken = 0x0E000103;
constexpr uint32_t kShort = 0x0E000104;
constexpr uint32_t kMusic = 0x0E000105;
constexpr uint32_t kStreamTone = 0x0E000106;
constexpr uint32_t kLeftOnly = 0x0E0024B1, kRightOnly = 0x0E0024B2;
// Half of full scale. Expected peaks below are this value times a linear gain, for example 0.5 *
// 0.707 = 0.354 on each speaker for a centred voice at -301 millibels.
constexpr double kAmplitude = 0.5;

// Opens each kind of output under a set of device conditions. The return value of OpenDevice and
// isOpen differ for the silent kind: it opens successfully (1) yet is never marked open (0).
TEST(Outputs, SelectorsAndDeviceSwitches) {
    struct Case {
        const char* name;
        int32_t selector;
        uint32_t channels;
        bool noDevice, failMaster;
        int32_t opened, isOpen;
        int32_t threadState;
        uint32_t speakerMode;
    } cases[] = {
        {"silent", 7, 2, false, false, 1, 0, -1, 0},
        {"stereo", 1, 2, false, false, 1, 1, snd::kThreadRunning, 1},
        {"5.1", 1, 6, false, false, 1, 1, snd::kThreadRunning, 4},
        {"no device", 1, 2, true, false, 0, 0, 0x18, 0},
        {"no mastering voice", 1, 2, false, true, 0, 0, 0x28, 0},
    };
    for (const Case& c : cases) {
        // The switches must be in place before the system is created and opened, because the open
        // is what meets the absent device or the refused mastering voice.
        UseManualPump(c.channels, c.noDevice, c.failMaster);
        snd::SoundSystem* s = snd::SND_CreateSoundSystem(c.selector);
        EXPECT_EQ(s->OpenDevice(nullptr), c.opened) << c.name;
        EXPECT_EQ(s->isOpen, c.isOpen) << c.name;
        // Thread state and speaker mode are compared only when the system really is the XAudio2
        // one. With a working device two channels give mode 1 and six give mode 4.
        if (auto* x = dynamic_cast<snd::SoundSystemXAudio2*>(s)) {
            EXPECT_EQ(x->ThreadState(), c.threadState) << c.name;
            if (c.opened) {
                EXPECT_EQ(s->GetSpeakerMode(), c.speakerMode) << c.name;
            } else {
                // A failed open has to leave a readable reason behind, so the text is searched for
                // its fixed part only.
                EXPECT_NE(x->FailureText().find("XAudio2 Initialization Failed"), std::string::npos);
            }
        }
        // Levels: the device kinds store at most 0, the silent one up to 600.
        s->ApplyMasterLevel(700);
        // The request of 700 is cut to the top of the range of each kind: 0 for selector 1, 600
        // for the silent output. The lower end, tested next, is -10000 for both.
        EXPECT_EQ(s->GetMasterLevel(), c.selector == 1 ? 0 : 600) << c.name;
        s->ApplyMasterLevel(-20000);
        EXPECT_EQ(s->GetMasterLevel(), -10000) << c.name;
        snd::SND_DestroySoundSystem();
        // Also holds for the rows whose open failed: a mastering voice or source voice left over
        // from a half-finished open would show up here.
        EXPECT_EQ(xa::LiveVoiceCount(), 0u) << c.name;
    }
    // Eight channels keep a request above 4.
    UseManualPump(8);
    snd::SoundSystem* s = snd::SND_CreateSoundSystem(1);
    ASSERT_EQ(s->OpenDevice(nullptr), 1);
    s->SetSpeakerMode(5);
    EXPECT_EQ(s->GetSpeakerMode(), 5u);
    snd::SND_DestroySoundSystem();
    // The switches outlive the system, so they go back to their defaults here; otherwise the next
    // test would still run with eight channels.
    audio::SetSwitches({});
    audio::Mixer::Reset();
}

// Without a device this output falls back to silence and still reports success (opened 1, isOpen
// 0), whereas XAudio2 fails the open in the same situation. Refused buffers do fail it. The period
// in a row that does not end up open is not compared.
TEST(Outputs, DirectSoundDeviceVoicesAndTimer) {
    struct Case {
        const char* name;
        bool noDevice, refuseBuffers;
        uint32_t timerMinimum;
        int32_t opened, isOpen;
        uint32_t slots, period;
    } cases[] = {
        {"device", false, false, 1, 1, 1, 128, 5},
        {"coarse timer", false, false, 10, 1, 1, 128, 10},
        {"no device: silent", true, false, 1, 1, 0, 0, 5},
        {"refused buffers", false, true, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        audio::Switches sw;
        sw.sink = audio::Sink::Manual;
        sw.noDevice = c.noDevice;
        sw.refuseBuffers = c.refuseBuffers;
        // The timer period is 5 ms unless the timer's own minimum is larger: a minimum of 1 keeps
        // 5, a minimum of 10 raises it to 10.
        sw.timerMinimumMs = c.timerMinimum;
        audio::SetSwitches(sw);
        audio::Mixer::Reset();
        auto* s = static_cast<snd::SoundSystemDS*>(snd::SND_CreateSoundSystem(0));
        EXPECT_EQ(s->OpenDevice(nullptr), c.opened) << c.name;
        EXPECT_EQ(s->isOpen, c.isOpen) << c.name;
        EXPECT_EQ(s->VoiceSlotCount(), c.slots) << c.name;
        if (c.isOpen) {
            EXPECT_EQ(s->TimerPeriod(), c.period) << c.name;
            EXPECT_EQ(s->VoiceBufferFlags(), 224u) << "no 3-D hardware: volume, pan and frequency";
            // Each of the five tasks runs every five periods.
            audio::Mixer::Get().Pump(audio::kMixRate / 1000 * c.period * 5 * 4 + 1);
            // The pump covers 5 * 4 = 20 timer periods, that is 100 ms at a period of 5 and 200 ms
            // at 10. With five tasks taking turns, each has run four times; the one extra frame
            // carries the mixer past the last period's boundary.
            for (uint32_t t = 0; t < 5; ++t) EXPECT_EQ(s->TaskRuns(t), 4u) << c.name << " task " << t;
            // A surround request is accepted without an error but reads back as stereo, mode 1.
            s->SetSpeakerMode(4);
            EXPECT_EQ(s->GetSpeakerMode(), 1u) << "without hardware effects";
        }
        snd::SND_DestroySoundSystem();
        EXPECT_EQ(ds::LiveBufferCount(), 0u) << c.name;
    }
    audio::SetSwitches({});
    audio::Mixer::Reset();
}

// A device that opens is not enough: when the stream thread cannot start, the whole open returns 0
// and the thread state tells why. The system must still be destroyable afterwards without leaving
// a voice.
TEST(Outputs, AStreamThreadThatCannotStartFailsTheOpen) {
    UseManualPump();
    snd::SoundSystemXAudio2::FailStreamThreadForTests(true);
    snd::SoundSystem* s = snd::SND_CreateSoundSystem(1);
    EXPECT_EQ(s->OpenDevice(nullptr), 0);
    EXPECT_EQ(static_cast<snd::SoundSystemXAudio2*>(s)->ThreadState(), snd::kThreadFailed);
    // The failure switch is static, so it stays on for later systems until it is cleared here.
    snd::SoundSystemXAudio2::FailStreamThreadForTests(false);
    snd::SND_DestroySoundSystem();
    EXPECT_EQ(xa::LiveVoiceCount(), 0u);
    audio::SetSwitches({});
    audio::Mixer::Reset();
}

// No frames are pumped here, so the passes must come from the thread itself. The count is taken
// relative to a starting value, because the thread may already have run before it is first read;
// the 20 s are only the limit for a slow machine.
TEST(Outputs, TheStreamThreadRunsEvery20Ms) {
    UseManualPump();
    auto* s = static_cast<snd::SoundSystemXAudio2*>(snd::SND_CreateSoundSystem(1));
    ASSERT_EQ(s->OpenDevice(nullptr), 1);
    const uint64_t before = s->StreamPasses();
    EXPECT_TRUE(qeltest::PollFor([&] { return s->StreamPasses() >= before + 3; }, std::chrono::seconds(20)));
    snd::SND_DestroySoundSystem();
    audio::SetSwitches({});
    audio::Mixer::Reset();
}

class Tone : public sndtest::OutputTest {
protected:
    // Entries are added first, then Open makes them available, and the manual pump is chosen
    // before a test creates its system, so that the mixer advances only by the frames a test asks
    // for.
    void SetUp() override {
        Add(kTone, "tone.wav", wav::PcmFile(wav::Tone(1000, 48000, 48000, kAmplitude), 1, 48000));
        Add(kStereoTone, "stereo.wav", wav::PcmFile(wav::Tone(500, 24000, 24000, kAmplitude, 2), 2, 24000));
        // A data chunk that claims more than the entry holds.
        wav::Bytes broken = wav::PcmFile(wav::Tone(1000, 48000, 100, kAmplitude), 1, 48000);
        // 100 mono samples of 16 bits take 200 bytes, so the four bytes before them are the data
        // chunk's size, low byte first. Setting the two low bytes to 0xFF turns 200 into 65535,
        // far past the end of the entry.
        broken[broken.size() - 200 - 4] = 0xFF;
        broken[broken.size() - 200 - 3] = 0xFF;
        Add(kBroken, "broken.wav", broken);
        // The same tone as kTone but 30000 frames instead of 48000, so the longer one can serve as
        // its reference for the first 30000 frames.
        Add(kStreamTone, "stream.wav", wav::PcmFile(wav::Tone(1000, 48000, 30000, kAmplitude), 1, 48000));
        // 960 frames are 20 ms, short enough to run out within a single Play.
        Add(kShort, "short.wav", wav::PcmFile(wav::Tone(1000, 48000, 960, kAmplitude), 1, 48000));
        // Two-channel files whose tone is in one channel, the other silent.
        for (uint32_t c = 0; c < 2; ++c) {
            const std::vector<int16_t> mono = wav::Tone(1000, 48000, 48000, kAmplitude);
            std::vector<int16_t> two(mono.size() * 2, 0);
            // Frames are interleaved left, right: with c = 1, sample i lands at index i * 2 + 1,
            // and the even indices stay zero.
            for (size_t i = 0; i < mono.size(); ++i) two[i * 2 + c] = mono[i];
            Add(c == 0 ? kLeftOnly : kRightOnly, "one-channel.wav", wav::PcmFile(two, 2, 48000));
        }
        namespace vorbis = qeltest::vorbis;
        // Two mono Vorbis streams in one data chunk, at 300 and 700 Hz and 0.3 each, so that the
        // sum of both can be told from either one alone.
        Add(kMusic, "music.wav",
            wav::Riff({wav::Fmt(0x3156, 2, 48000),
                       wav::Chunk("data", vorbis::Layout({vorbis::EncodeMono(wav::Tone(300, 48000, 48000, 0.3), 48000),
                                                          vorbis::EncodeMono(wav::Tone(700, 48000, 48000, 0.3), 48000)},
                                                         4096))}));
        Open();
        UseManualPump();
    }
};

TEST_F(Tone, AResidentToneSoundsAtItsFrequencyAndThePanLawsLevel) {
    snd::SoundSystem* s = System();
    SND_SoundData* d = Load(kTone, 1);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(dynamic_cast<snd::WaveData*>(d), nullptr);
    SND_Instance* i = s->CreateInstance(d, {});
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(s->FromHandle(i->handle), i);
    const std::vector<float> out = Play(s, 24000);
    // The pan law gives a centred voice -301 millibels on each side, about 0.707, which keeps the
    // summed power of both speakers at that of one speaker at full level.
    const double centre = kAmplitude * SND_MillibelsToLinear(-301);
    for (uint32_t c = 0; c < 2; ++c) {
        // The first 960 frames are left out of the measurement, so the beginning of the voice does
        // not affect it.
        EXPECT_NEAR(Frequency(out, 2, c, 960), 1000.0, 5.0);
        EXPECT_NEAR(Peak(out, 2, c, 960), centre, 0.01);
    }
}

TEST_F(Tone, TheDirectSoundOutputPlaysTheToneAtTheSameLevel) {
    snd::SoundSystem* s = System(0);
    SND_SoundData* d = Load(kTone, 1);
    ASSERT_NE(d, nullptr);
    auto* i = static_cast<snd::SoundInstance*>(s->CreateInstance(d, {}));
    ASSERT_NE(i, nullptr);
    std::vector<float> out = Play(s, 9600);
    const double centre = kAmplitude * SND_MillibelsToLinear(-301);
    for (uint32_t c = 0; c < 2; ++c) {
        EXPECT_NEAR(Frequency(out, 2, c, 960), 1000.0, 5.0);
        EXPECT_NEAR(Peak(out, 2, c, 960), centre, 0.01);
    }
    // Both changes are made while the voice plays. Pitch 2 doubles 1000 Hz to 2000 Hz. Pan 1 gives
    // the right speaker the full 0.5 rather than the centred 0.354, and the left one exactly
    // nothing.
    i->pitch = 2.0f;
    i->panX = 1.0f;
    out = Play(s, 9600);
    EXPECT_NEAR(Frequency(out, 2, 1, 960), 2000.0, 20.0);
    EXPECT_NEAR(Peak(out, 2, 1, 960), kAmplitude, 0.01);
    EXPECT_EQ(Peak(out, 2, 0, 960), 0.0);
    s->ReleaseInstance(i);
    // The release is followed by a short Play before the count is read, so that the system gets an
    // update in which to drop the instance.
    Play(s, 480);
    EXPECT_EQ(s->InstanceCount(), 0u);
}

// Levels add up in millibels before they become a factor: -600 for the volume and -301 for the
// centred pan make -901, about 0.354, so the peak expected from the 0.5 tone is about 0.177.
TEST_F(Tone, PitchVolumePanAndMasterLevelShapeTheVoice) {
    struct Case {
        const char* name;
        float pitch;
        int32_t volume;
        float pan;
        int32_t master;
        double freq;
        double left, right;
    } cases[] = {
        {"pitch 2", 2.0f, 0, 0.0f, 0, 2000, SND_MillibelsToLinear(-301), SND_MillibelsToLinear(-301)},
        {"-6 dB", 1.0f, -600, 0.0f, 0, 1000, SND_MillibelsToLinear(-901), SND_MillibelsToLinear(-901)},
        {"hard left", 1.0f, 0, -1.0f, 0, 1000, 1.0, 0.0},
        {"master -12 dB", 1.0f, 0, 1.0f, -1200, 1000, 0.0, SND_MillibelsToLinear(-1200)},
    };
    snd::SoundSystem* s = System();
    SND_SoundData* d = Load(kTone, 1);
    ASSERT_NE(d, nullptr);
    for (const Case& c : cases) {
        auto* i = static_cast<snd::SoundInstance*>(s->CreateInstance(d, {}));
        ASSERT_NE(i, nullptr);
        i->pitch = c.pitch;
        i->volume = c.volume;
        i->panX = c.pan;
        // The master level belongs to the system and outlives the instance, so each case sets it,
        // even when it is 0.
        s->ApplyMasterLevel(c.master);
        const std::vector<float> out = Play(s, 9600);
        // Frequency is read on a speaker that sounds: the left one if the case expects anything
        // there, otherwise the right, as with a hard right pan.
        EXPECT_NEAR(Frequency(out, 2, c.left > 0 ? 0 : 1, 960), c.freq, c.freq * 0.01) << c.name;
        EXPECT_NEAR(Peak(out, 2, 0, 960), kAmplitude * c.left, 0.01) << c.name;
        EXPECT_NEAR(Peak(out, 2, 1, 960), kAmplitude * c.right, 0.01) << c.name;
        s->ReleaseInstance(i);
        // Lets the released voice run out, so that its tone does not spill into the capture of the
        // next case.
        Play(s, 960);
    }
}

// Channel 0 panned hard right by its own pan: its tone leaves the left
// speaker; channel 1, without a pan of its own, stays centred. A channel's
// own gain lowers that channel alone. On both outputs: XAudio2, and
// DirectSound (a buffer per channel).
TEST_F(Tone, AChannelsOwnPanRoutesThatChannelAlone) {
    struct Case {
        uint32_t key;
        int32_t gain;
        double left, right;
    };
    const double centre = kAmplitude * SND_MillibelsToLinear(-301);
    // An own gain of -600 on a channel panned hard right leaves 0.5 * 0.501 = 0.25 on the right
    // speaker; the pan law takes nothing more away there.
    const double lowered = kAmplitude * SND_MillibelsToLinear(-600);
    for (const int32_t selector : {1, 0}) {
        SCOPED_TRACE(selector == 1 ? "XAudio2" : "DirectSound");
        snd::SoundSystem* s = System(selector);
        // In the second case the tone sits in channel 1, which has no pan of its own: it must come
        // out centred although channel 0 is panned hard right. In the third the gain applies to
        // the channel that carries the tone.
        for (const Case c : {Case{kLeftOnly, 0, 0.0, kAmplitude}, Case{kRightOnly, 0, centre, centre},
                             Case{kLeftOnly, -600, 0.0, lowered}}) {
            SND_SoundData* d = Load(c.key, 1);
            ASSERT_NE(d, nullptr);
            auto* i = static_cast<snd::SoundInstance*>(s->CreateInstance(d, {}));
            ASSERT_NE(i, nullptr);
            ASSERT_EQ(i->channelCount, 2u);
            snd::SoundChannel& own = i->GetChannel(0);
            own.panX = 1.0f;
            // Value and flag are set together. Channel 1 gets neither and so follows the
            // instance's centred pan.
            own.flags |= snd::SoundChannel::kPanX;
            const std::vector<float> out = Play(s, 9600, [&] { i->AddChannelGain(0, c.gain); });
            EXPECT_NEAR(Peak(out, 2, 0, 960), c.left, 0.01) << std::hex << c.key << " " << std::dec << c.gain;
            EXPECT_NEAR(Peak(out, 2, 1, 960), c.right, 0.01) << std::hex << c.key << " " << std::dec << c.gain;
            s->ReleaseInstance(i);
            Play(s, 960);
        }
        // The XAudio2 system has to go before the second round creates the DirectSound one.
        CloseSystem();
    }
}

// Speaker levels through stored descriptors: feed 1 rerouted to the left
// speaker, feed 2 to the right, 3 and 4 to the back ones (which a stereo
// output does not have). A speaker plays a channel as loud as its feed or
// the pan law, whichever is louder; with flag bit 1 only the feeds sound.
// One channel by the instance's feeds, two by each channel's own.
class SpeakerFeeds : public sndtest::OutputTest {
protected:
    static constexpr uint32_t kMono = 0x0E0024C1, kTwoTones = 0x0E0024C2;
    static constexpr uint32_t kMonoLevels = 0x0E0024C3, kFeedsOnly = 0x0E0024C4, kFeedsAndPan = 0x0E0024C5;
    // The two channels carry different frequencies, so that each can still be measured by itself
    // when both sound on one speaker.
    static constexpr double kHz[2] = {1000.0, 1500.0};
    void SetUp() override {
        namespace sdb = qeltest::sounddata;
        Add(kMono, "mono.wav", wav::PcmFile(wav::Tone(kHz[0], 48000, 48000, kAmplitude), 1, 48000));
        const std::vector<int16_t> a = wav::Tone(kHz[0], 48000, 48000, kAmplitude),
                                   b = wav::Tone(kHz[1], 48000, 48000, kAmplitude);
        std::vector<int16_t> two(a.size() * 2);
        for (size_t i = 0; i < a.size(); ++i) {
            two[i * 2] = a[i];
            two[i * 2 + 1] = b[i];
        }
        Add(kTwoTones, "two-tones.wav", wav::PcmFile(two, 2, 48000));
        std::array<int32_t, 32> mono;
        // -10000 is silence, so only the entries set below sound. In this table the first four
        // entries are the instance's feeds 1 to 4.
        mono.fill(-10000);
        mono[0] = -1200;           // feed 1: left
        mono[2] = mono[3] = 0;     // the back feeds
        std::array<int32_t, 32> rows;
        rows.fill(-10000);
        // The index is channel * 4 + feed - 1: channel 0 with feed 2 is entry 1, channel 1 with
        // feed 1 is entry 4.
        rows[0 * 4 + 1] = -600;    // channel 0, feed 2: right
        rows[0 * 4 + 2] = 0;       // channel 0, feed 3: back left
        rows[1 * 4 + 0] = 0;       // channel 1, feed 1: left
        // Builds a descriptor that plays one of the wave files above with a single modifier of
        // speaker levels. Flags of 2 set bit 1, so only the feeds sound; 0 lets the pan law
        // compete with them.
        auto add = [&](uint32_t key, uint32_t file, uint32_t flags, const std::array<int32_t, 32>& gains) {
            sdb::DescriptorLayout l;
            l.files = {{file, 1}};
            l.modifiers = {sdb::SpeakerLevelsModifierRecord(flags, gains)};
            Add(key, "levels.snd", sdb::Descriptor(l));
        };
        add(kMonoLevels, kMono, 2, mono);
        add(kFeedsOnly, kTwoTones, 2, rows);
        add(kFeedsAndPan, kTwoTones, 0, rows);
        Open();
        UseManualPump();
    }
};

TEST_F(SpeakerFeeds, EachFeedSoundsOnTheSpeakerItIsReroutedTo) {
    struct Case {
        const char* name;
        uint32_t key;
        uint32_t channels;
        // The third row follows from taking the louder value. Left speaker, channel 1: its feed at
        // 0 beats -301. Right speaker, channel 0: the pan law's -301 beats the feed's -600. The
        // one-channel row leaves its second column unused.
        int32_t mB[2][2];  // [speaker][channel], -10000 silent
    } cases[] = {
        {"one channel, feeds only", kMonoLevels, 1, {{-1200, -10000}, {-10000, -10000}}},
        {"two channels, feeds only", kFeedsOnly, 2, {{-10000, 0}, {-600, -10000}}},
        {"two channels with the pan law", kFeedsAndPan, 2, {{-301, 0}, {-301, -301}}},
    };
    for (const int32_t selector : {1, 0}) {
        SCOPED_TRACE(selector == 1 ? "XAudio2" : "DirectSound");
        snd::SoundSystem* s = System(selector);
        // Indexed by feed number, so entry 0 is only a filler. Feeds 3 and 4 go to speakers a
        // stereo output lacks, and their level of 0 must not be heard on the front ones.
        const int32_t targets[5] = {0, 0, 1, 3, 4};
        for (uint32_t f = 1; f < 5; ++f) s->SetReroute(f, targets[f]);
        for (const Case& c : cases) {
            SND_SoundData* d = Load(c.key, 3);
            ASSERT_NE(d, nullptr) << c.name;
            auto* i = static_cast<snd::SoundInstance*>(s->CreateInstance(d, {}));
            ASSERT_NE(i, nullptr) << c.name;
            const std::vector<float> out = Play(s, 9600);
            for (uint32_t speaker = 0; speaker < 2; ++speaker)
                for (uint32_t ch = 0; ch < c.channels; ++ch) {
                    // Measures only the share of this channel's frequency. 4800 frames hold 100
                    // whole cycles of 1000 Hz and 150 of 1500 Hz, so neither tone disturbs the
                    // reading of the other.
                    const double heard = sndtest::Amplitude(out, 2, speaker, 4800, 4800, kHz[ch]);
                    const double want = kAmplitude * SND_MillibelsToLinear(c.mB[speaker][ch]);
                    EXPECT_NEAR(heard, want, 0.01) << c.name << ": speaker " << speaker << ", channel " << ch;
                }
            s->ReleaseInstance(i);
            Play(s, 960);
        }
        CloseSystem();
    }
}

TEST_F(Tone, VorbisMusicPlaysBothStreamsOnBothSpeakers) {
    snd::SoundSystem* s = System();
    SND_SoundData* d = Load(kMusic, 2);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(s->CreateInstance(d, {}), nullptr);
    const std::vector<float> out = Play(s, 9600);
    // Both streams at 0.3 peak together at 0.6, and centred at about 0.42. One stream alone would
    // reach only 0.21, well outside the tolerance, which is wide because Vorbis does not reproduce
    // samples exactly.
    EXPECT_NEAR(Peak(out, 2, 0, 2400), 0.6 * SND_MillibelsToLinear(-301), 0.05);
    EXPECT_NEAR(Peak(out, 2, 1, 2400), 0.6 * SND_MillibelsToLinear(-301), 0.05);
}

// A streamed file longer than the stream ring is refilled by the stream
// thread: the mix equals the same file played resident, frame for frame,
// through its end or around its loop.
TEST_F(Tone, AStreamedFileSoundsAsItsResidentCopyThroughTheRing) {
    struct Case {
        bool loop;
        uint32_t frames;
    };
    // 36000 frames run 6000 past the end of the 30000-frame stream, so the tail must be silent.
    // 72000 frames make 2.4 rounds of the loop and cross its seam twice.
    for (const Case c : {Case{false, 36000}, Case{true, 72000}}) {
        SCOPED_TRACE(c.loop ? "looping" : "once");
        std::vector<float> mixes[2];
        for (uint32_t streamed = 0; streamed < 2; ++streamed) {
            snd::SoundSystem* s = System();
            // The reference is the longer resident tone, of which only the first 30000 frames are
            // compared.
            SND_SoundData* d = Load(streamed ? kStreamTone : kTone, streamed ? 2 : 1);
            ASSERT_NE(d, nullptr);
            auto* i = static_cast<snd::SoundInstance*>(s->CreateInstance(d, {}));
            ASSERT_NE(i, nullptr);
            auto* stream = dynamic_cast<snd::XA2StreamVoice*>(i);
            // Makes sure the comparison is between two kinds of voice: kind 2 must give a stream
            // voice and kind 1 must not.
            ASSERT_EQ(stream != nullptr, streamed == 1);
            i->Start(c.loop);
            mixes[streamed] = Play(s, c.frames);
            if (stream && c.loop) {
                EXPECT_LE(stream->MostQueued(), 4) << "never more than four buffers queued";
                // Each buffer holds kBufferFrames frames, so playing c.frames takes at least this
                // many of them. Fewer would mean that the ring was not refilled.
                EXPECT_GE(stream->BuffersQueued(), c.frames / snd::XA2StreamVoice::kBufferFrames);
            } else if (stream) {
                EXPECT_EQ(s->InstanceCount(), 0u) << "it ended and was released";
            }
            for (SND_SoundData* l : loaded_) SND_ReleaseSoundData(l);
            // The references were just released, so the list is emptied; otherwise the next round
            // would release them a second time.
            loaded_.clear();
            snd::SND_DestroySoundSystem();
        }
        ASSERT_EQ(mixes[0].size(), mixes[1].size());
        // Counted in samples, not frames: 30000 frames of two channels are 60000 entries.
        const size_t streamEnd = 30000 * 2;
        size_t bad = 0;
        for (size_t k = 0; k < mixes[1].size(); ++k) {
            // Its own length as the resident copy; then silence, or its start again.
            const float want = k < streamEnd ? mixes[0][k] : c.loop ? mixes[1][k - streamEnd] : 0.0f;
            // Mismatches are counted rather than reported one by one, since a shifted stream would
            // fail at nearly each of up to 144000 samples. In the loop case each round is compared
            // with the one before it, and the first with the resident tone, so all of them are
            // tied to the reference.
            if (std::fabs(mixes[1][k] - want) > 1e-5f) ++bad;
        }
        EXPECT_EQ(bad, 0u);
    }
}

// A stream restarts at the piece holding the position and plays its first
// buffer from there: both kinds sound the same from the seek on.
TEST_F(Tone, ASeekIntoAStreamPieceSoundsAsTheResidentCopyFromThere) {
    constexpr float kSeek = 0.3f;  // frame 14400: the second piece, 4796 frames in
    std::vector<float> mixes[2];
    int64_t positions[2] = {};
    for (uint32_t streamed = 0; streamed < 2; ++streamed) {
        snd::SoundSystem* s = System();
        // Both rounds load the same file; only the kind differs, resident first and streamed
        // second.
        SND_SoundData* d = Load(kStreamTone, streamed ? 2 : 1);
        ASSERT_NE(d, nullptr);
        auto* i = static_cast<snd::SoundInstance*>(s->CreateInstance(d, {}));
        ASSERT_NE(i, nullptr);
        i->Start(0);
        // The voice is already running when the seek comes, so frames queued from the old position
        // must not be heard afterwards.
        Play(s, 960);
        i->SeekSeconds(kSeek);
        if (auto* stream = dynamic_cast<snd::XA2StreamVoice*>(i)) {
            // The offset into the piece: 14400 less one whole buffer leaves 4796, the first frame
            // played from the second piece.
            EXPECT_EQ(stream->PlayBegin(), 14400u - snd::XA2StreamVoice::kBufferFrames);
        }
        mixes[streamed] = Play(s, 9600);
        positions[streamed] = i->GetPositionSamples(true);
        for (SND_SoundData* l : loaded_) SND_ReleaseSoundData(l);
        loaded_.clear();
        snd::SND_DestroySoundSystem();
    }
    ASSERT_EQ(mixes[0].size(), mixes[1].size());
    size_t bad = 0;
    for (size_t k = 0; k < mixes[0].size(); ++k)
        if (std::fabs(mixes[0][k] - mixes[1][k]) > 1e-5f) ++bad;
    EXPECT_EQ(bad, 0u);
    // Two silent mixes would also be equal, so the stream has to be heard as well.
    EXPECT_GT(Peak(mixes[1], 2, 0, 960), 0.1);
    EXPECT_EQ(positions[1], positions[0]);
    EXPECT_NEAR(double(positions[1]), 14400 + 9600, 2.0) << "the resampler's two frames of look-ahead";
}

// The DirectSound output seeks within the sound: a negative time to its
// start, one past its end to its last frame.
TEST_F(Tone, TheDirectSoundOutputSeeksWithinTheSound) {
    snd::SoundSystem* s = System(0);
    SND_SoundData* d = Load(kTone, 1);
    ASSERT_NE(d, nullptr);
    auto* i = static_cast<snd::SoundInstance*>(s->CreateInstance(d, {}));
    ASSERT_NE(i, nullptr);
    Play(s, 480);
    struct Case {
        float seconds;
        int64_t frame;
    };
    // At 48000 Hz, 0.5 s is frame 24000. The sound is exactly one second long, so 1.0 s would be
    // frame 48000, one past the end, and lands on 47999 just as 10 s does.
    for (const Case c : {Case{0.5f, 24000}, Case{-3.0f, 0}, Case{10.0f, 47999}, Case{1.0f, 47999}}) {
        i->SeekSeconds(c.seconds);
        EXPECT_EQ(i->GetPositionSamples(true), c.frame) << c.seconds;
    }
    s->ReleaseInstance(i);
    Play(s, 480);
}

// A seek past the end of a resident sound lands on its last two samples.
TEST_F(Tone, ASeekPastTheEndOfAResidentSoundLandsOnItsLastTwoSamples) {
    snd::SoundSystem* s = System();
    SND_SoundData* d = Load(kShort, 1);
    ASSERT_NE(d, nullptr);
    auto* i = static_cast<snd::SoundInstance*>(s->CreateInstance(d, {}));
    ASSERT_NE(i, nullptr);
    i->Start(0);
    i->SeekSeconds(10.0f);
    // The sound has 960 frames, so the last two start at 958. The DirectSound output instead stops
    // at the very last frame.
    EXPECT_EQ(i->GetPositionSamples(true), 958);
    Play(s, 480);
    EXPECT_EQ(i->GetPositionSamples(true), 960) << "the two samples played, then the end";
}

TEST_F(Tone, AFinishedSoundIsReleasedAndItsHandleGoesStale) {
    snd::SoundSystem* s = System();
    SND_SoundData* d = Load(kShort, 1);
    ASSERT_NE(d, nullptr);
    SND_Instance* i = s->CreateInstance(d, {});
    ASSERT_NE(i, nullptr);
    // The handle is copied while the instance exists. Once Play has released it, the pointer must
    // not be used, and only the handle can be asked about.
    const SND_Handle h = i->handle;
    static_cast<snd::SoundInstance*>(i)->flags |= snd::kReleaseWhenFinished;
    // 4800 frames are five times the length of the sound, so it ends early and an update follows
    // in which it can be released.
    Play(s, 4800);
    EXPECT_EQ(s->FromHandle(h), nullptr);
    EXPECT_EQ(s->InstanceCount(), 0u);
}

TEST_F(Tone, ReleasingTheLastReferenceEndsItsInstances) {
    snd::SoundSystem* s = System();
    SND_SoundData* d = Load(kStereoTone, 2);
    ASSERT_NE(d, nullptr);
    // Taken before the instance exists, so the comparison at the end covers just the voice that
    // this instance adds.
    const uint32_t voices = xa::LiveVoiceCount();
    SND_Instance* i = s->CreateInstance(d, {});
    ASSERT_NE(i, nullptr);
    const std::vector<float> out = Play(s, 4800);
    EXPECT_NEAR(Frequency(out, 2, 0, 960), 500.0, 5.0) << "24 kHz resampled";
    // The test releases the data itself, so the fixture's list must no longer hold it.
    loaded_.clear();
    SND_ReleaseSoundData(d);
    // No Play comes between the release and these checks: the instance and its voice have to be
    // gone by the time the release returns.
    EXPECT_EQ(s->InstanceCount(), 0u);
    EXPECT_EQ(xa::LiveVoiceCount(), voices) << "its voice is gone";
}

// The same good file is refused under a kind that does not fit it, so a refusal depends on the
// requested kind as well as on the content. None of the refusals may leave an instance behind.
TEST_F(Tone, DataRefusedOrNotLoadedYieldsNoSound) {
    snd::SoundSystem* s = System();
    EXPECT_EQ(Load(kBroken, 1), nullptr) << "samples past the entry";
    EXPECT_EQ(Load(kTone, 4), nullptr) << "silences are not read from files";
    EXPECT_EQ(Load(kTone, 12), nullptr) << "no such kind";
    EXPECT_EQ(s->InstanceCount(), 0u);
    snd::SND_DestroySoundSystem();
    // The silent kind accepts no data file.
    snd::SoundSystem* silent = System(7);
    EXPECT_EQ(Load(kTone, 1), nullptr);
    EXPECT_EQ(silent->isOpen, 0);
}

TEST_F(Tone, MuteAndPauseSilenceTheOutput) {
    snd::SoundSystem* s = System();
    SND_SoundData* d = Load(kTone, 1);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(s->CreateInstance(d, {}), nullptr);
    // The argument reads the other way round from the name: 0 pauses and 1 resumes.
    s->PauseAll(0);
    EXPECT_EQ(Peak(Play(s, 4800), 2, 0, 960), 0.0) << "paused at the end of the next update";
    s->PauseAll(1);
    EXPECT_GT(Peak(Play(s, 4800), 2, 0, 960), 0.3);
    s->SetMasterLevelIfOpen(-10000);
    // Unlike the pause, the level is checked from the first frame on: muting must already hold for
    // the whole of the next capture.
    EXPECT_EQ(Peak(Play(s, 4800), 2, 0, 0), 0.0);
    s->SetMasterLevelIfOpen(600);
    EXPECT_GT(Peak(Play(s, 4800), 2, 0, 960), 0.3);
}

// The mixer may run between a start and the next frame's update: what it
// mixes then already has the voice's gains, never full scale unpanned.
TEST_F(Tone, AStartedVoiceHasItsGainsBeforeTheFirstUpdate) {
    struct Case {
        const char* name;
        uint32_t key, kind;
        int32_t master;
        double peak;
    };
    const double centre = kAmplitude * SND_MillibelsToLinear(-301);
    for (const Case c : {Case{"resident", kTone, 1, 0, centre}, Case{"resident, muted", kTone, 1, -10000, 0.0},
                         Case{"streamed, muted", kStreamTone, 2, -10000, 0.0}}) {
        SCOPED_TRACE(c.name);
        snd::SoundSystem* s = System();
        // The level is set before the instance is created, so a start that ignored it would be
        // heard in the muted cases.
        s->SetMasterLevelIfOpen(c.master);
        SND_SoundData* d = Load(c.key, c.kind);
        ASSERT_NE(d, nullptr);
        auto* i = static_cast<snd::SoundInstance*>(s->CreateInstance(d, {}));
        ASSERT_NE(i, nullptr);
        i->Start(0);
        // The mixer is pumped directly instead of through Play, so no update runs between the
        // start and the mixing.
        audio::Mixer::Get().Pump(4800);
        const std::vector<float> out = audio::Mixer::Get().TakeCaptured();
        // Only an upper bound: a voice at full scale without its pan would peak at 0.5, above
        // 0.354 + 0.01, and a muted one may not exceed 0.01.
        for (uint32_t ch = 0; ch < 2; ++ch) EXPECT_LE(Peak(out, 2, ch, 0), c.peak + 0.01) << "channel " << ch;
        for (SND_SoundData* l : loaded_) SND_ReleaseSoundData(l);
        loaded_.clear();
        snd::SND_DestroySoundSystem();
    }
}

TEST_F(Tone, CommandsPauseAndResumeByReasonsAndLevels) {
    snd::SoundSystem* s = System();
    SND_SoundData* d = Load(kTone, 1);
    ASSERT_NE(d, nullptr);
    int objects[2];
    auto* a = static_cast<snd::SoundInstance*>(s->CreateInstance(d, {}));
    auto* b = static_cast<snd::SoundInstance*>(s->CreateInstance(d, {}));
    ASSERT_TRUE(a && b);
    // The two instances hang from different objects, so that exempting the first object tells them
    // apart in the first case.
    a->Attach(&objects[0], &objects[0], SND_ChannelNone);
    b->Attach(&objects[1], &objects[1], SND_ChannelNone);
    // The reasons are bits that add up, and each case starts from what the one before left. 12
    // sets 64, 14 adds 128 to make 192, 13 takes 64 away and leaves 128, and 15 clears the rest.
    // The order of the rows therefore matters.
    struct Case {
        const char* name;
        uint32_t code;
        void* argument;
        uint32_t reasonsA, reasonsB, systemReasons;
    } cases[] = {
        {"4 spares the exempt object's sounds", 4, &objects[0], 0, 2, 2},
        {"5 resumes them", 5, nullptr, 0, 0, 0},
        {"8", 8, nullptr, 256, 256, 256},
        {"9", 9, nullptr, 0, 0, 0},
        {"10", 10, nullptr, 32, 32, 32},
        {"11", 11, nullptr, 0, 0, 0},
        {"12", 12, nullptr, 64, 64, 64},
        {"14 joins 12", 14, nullptr, 192, 192, 192},
        {"13", 13, nullptr, 128, 128, 128},
        {"15", 15, nullptr, 0, 0, 0},
        {"6 without an automatic loading pause", 6, nullptr, 0, 0, 0},
        {"99", 99, nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        s->Command(c.code, c.argument);
        EXPECT_EQ(a->suspendReasons, c.reasonsA) << c.name;
        EXPECT_EQ(b->suspendReasons, c.reasonsB) << c.name;
        EXPECT_EQ(s->pausedReasons, c.systemReasons) << c.name;
    }
    // Pause level 1: without a curve it pauses at the next update with a
    // gain of -10000; its fade-in resumes at once and the gain is 0 after.
    s->Command(2, nullptr);
    // The command alone only marks the instance with flag 0x8; the suspend reason, which also has
    // the value 8, appears with the update in Play.
    EXPECT_EQ(a->flags & 0x8u, 0x8u) << "takes part in level 1";
    EXPECT_EQ(a->suspendReasons, 0u);
    Play(s, 480);
    EXPECT_EQ(a->suspendReasons, 8u);
    EXPECT_EQ(s->PauseLevelGain(1), -10000);
    s->Command(3, nullptr);
    // Read before the next Play: the resume does not wait for an update, but the gain and the flag
    // do.
    EXPECT_EQ(a->suspendReasons, 0u);
    Play(s, 480);
    EXPECT_EQ(s->PauseLevelGain(1), 0);
    EXPECT_EQ(a->flags & 0x8u, 0u);
    // A removed object is no instance's source any more; its sounds play on.
    SND_SendObjectEvent(SND_EventObjectDestroyed, &objects[0]);
    // Both pointers of the instance are cleared, since the object may be gone, while the instance
    // attached to the other object keeps its own.
    EXPECT_EQ(a->source, nullptr);
    EXPECT_EQ(a->orient, nullptr);
    EXPECT_EQ(b->source, &objects[1]);
    EXPECT_NE(a->QueryPlaying(), 0u);
    // A reset ends the levels and the reasons they hold.
    s->Command(0, nullptr);
    Play(s, 480);
    // Command 0 leaves reason 4 on the system after an update. It is checked first so that the
    // reset has something to clear.
    EXPECT_EQ(s->pausedReasons, 4u);
    s->Reset();
    EXPECT_EQ(s->pausedReasons, 0u);
    EXPECT_EQ(s->InstanceCount(), 0u);
}

// The objects instances hang from are counted; an object's activation
// events pause or stop, by their data's flags, every instance but the
// children attached to it, and only when some instance counts it.
TEST_F(Tone, ActivationEventsOfACountedObjectPauseOrStopByDataFlags) {
    snd::SoundSystem* s = System();
    auto* d = dynamic_cast<snd::SoundData*>(Load(kTone, 1));
    ASSERT_NE(d, nullptr);
    int objects[3];
    auto* a = static_cast<snd::SoundInstance*>(s->CreateInstance(d, {}));
    auto* b = static_cast<snd::SoundInstance*>(s->CreateInstance(d, {}));
    ASSERT_TRUE(a && b);
    // Attach counts its two objects separately. The first call adds two to objects[0]; the second
    // adds one to objects[0] and one to objects[1], which makes 3 and 1.
    a->Attach(&objects[0], &objects[0], SND_ChannelNone);
    b->Attach(&objects[0], &objects[1], SND_ChannelNone);
    EXPECT_EQ(s->SourceRefCount(&objects[0]), 3);
    EXPECT_EQ(s->SourceRefCount(&objects[1]), 1);
    b->Attach(&objects[1], &objects[1], SND_ChannelNone);
    EXPECT_EQ(s->SourceRefCount(&objects[0]), 2) << "re-attaching moves the counts";
    EXPECT_EQ(s->SourceRefCount(&objects[1]), 2);
    // b stands for a container's child attached to objects[1].
    b->flags |= snd::kContainerChild;
    // An event reaches instances whatever object they hang from: event 19 on objects[1] suspends
    // the first instance, which is attached to objects[0]. The second is spared there as a child
    // attached to objects[1], but not by event 21 on objects[0].
    struct Case {
        const char* name;
        uint32_t event;
        void* object;
        uint16_t dataFlags;
        uint32_t reasonsA, reasonsB;
        bool stopA;
    } cases[] = {
        {"kind A suspends with 0x400, sparing the object's children", 19, &objects[1], 0x400, 512, 0, false},
        {"kind A resumes", 20, &objects[1], 0x400, 0, 0, false},
        {"kind B suspends with 0x1000", 21, &objects[0], 0x1000, 1024, 1024, false},
        {"kind B resumes", 22, &objects[0], 0x1000, 0, 0, false},
        {"an object no instance counts changes nothing", 19, &objects[2], 0x400, 0, 0, false},
        {"kind B ignores kind A's flags", 21, &objects[0], 0x600, 0, 0, false},
        {"kind A stops with 0x200", 19, &objects[1], 0x200, 0, 0, true},
    };
    for (const Case& c : cases) {
        // Both instances share this data, so one write changes the rule for both. The mask 0x1E00
        // covers the four flags from 0x200 to 0x1000, clears what the previous case set and keeps
        // the other bits.
        d->dataFlags = uint16_t((d->dataFlags & ~0x1E00u) | c.dataFlags);
        // A stop shows only as a request, since no update runs in this loop. Clearing it first
        // keeps a request from an earlier case from being counted again.
        a->request = b->request = snd::kNoRequest;
        SND_SendObjectEvent(c.event, c.object);
        EXPECT_EQ(a->suspendReasons, c.reasonsA) << c.name;
        EXPECT_EQ(b->suspendReasons, c.reasonsB) << c.name;
        EXPECT_EQ(a->request == snd::kStopRequest, c.stopA) << c.name;
        EXPECT_EQ(b->request, snd::kNoRequest) << c.name;
    }
    d->dataFlags &= uint16_t(~0x1E00u);
    b->flags &= ~snd::kContainerChild;
    a->Release();
    Play(s, 480);
    // The first instance held both counts; the second gave up its count on objects[0] when it was
    // attached again.
    EXPECT_EQ(s->SourceRefCount(&objects[0]), 0) << "a released instance gives its counts back";
    // A removed object loses its counts with its instances' hold on it.
    SND_SendObjectEvent(SND_EventObjectDestroyed, &objects[1]);
    // The second instance still exists here. Its two counts fall to 0 through the object's
    // removal, not through a release.
    EXPECT_EQ(s->SourceRefCount(&objects[1]), 0);
    EXPECT_EQ(b->source, nullptr);
    EXPECT_EQ(b->orient, nullptr);
}

// Each flag is a bit of its own, and two spellings can share one: nosound and soundnodata both
// give 8, eax and eaxmode both 2. A leading dash is accepted. An argument that is only part of a
// known word, such as sound or mute, sets nothing.
TEST(StartupFlags, ArgumentsByPrefix) {
    struct Case {
        const char* argument;
        uint32_t flag;
    } cases[] = {{"xaudio2", 1},     {"eaxmode", 2},   {"eax", 2},       {"soundnoinit", 4}, {"soundnodata", 8},
                 {"nosound", 8},     {"soundmute", 16}, {"-soundmute", 16}, {"sound", 0},      {"mute", 0}};
    for (const Case& c : cases) EXPECT_EQ(snd::SND_StartupFlagsOfArgument(c.argument), c.flag) << c.argument;
}

}  // namespace
