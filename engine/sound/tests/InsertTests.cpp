// The XAudio2 output's group inserts: their buses and effect slots, the
// choice of effect by type, and a descriptor heard through its group's
// echo in the manual pump.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/Mixer.h"
#include "audio/XAudio2Compat.h"
#include "audio/effects/Echo.h"
#include "sound/data/Inserts.h"
#include "sound/data/SendVoice.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/data/Xapos.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Levels.h"
#include "sound/system/Settings.h"
#include "sound/system/System.h"
#include "sound/system/XAudio2Output.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/CurveBuilder.h"
#include "testing/PollFor.h"
#include "testing/SoundDataBuilder.h"
#include "testing/WaveFileBuilder.h"
#include "testing/WorldTestKit.h"
#include "world/Object.h"
#include "world/WorldServices.h"

namespace {

namespace wav = qeltest::wav;
namespace sd = qeltest::sounddata;

constexpr uint32_t kGroupSet = 0x0B001281, kDescriptor = 0x0B001282, kBurst = 0x0B001283, kDry = 0x0B001284;
constexpr uint32_t kGroupSet2 = 0x0B001285, kLong = 0x0B001286, kLongDescriptor = 0x0B001287, kAuxSet = 0x0B001288;
// Sends by distance.
// A set whose flat fade factor curve makes the bus's echo whole in one tick.
constexpr uint32_t kFlatSet = 0x0B0024E6, kFlatCurve = 0x0B0024E7;
constexpr uint32_t kMicGroupSet = 0x0B0024E1, kMicSet = 0x0B0024E2, kSendCurve = 0x0B0024E3, kLongTone = 0x0B0024E4,
                   kFarSend = 0x0B0024E5;

class Inserts : public sndtest::OutputTest {
protected:
    void SetUp() override {
        // A 10 ms 1 kHz burst at half scale; group 3 (a top group) sends
        // to group insert 0, whose echo repeats every 50 ms at feedback 0.5.
        // The burst's descriptor sends through its slot 0; the dry one has
        // no slot and is in group 9, which the set does not hold.
        Add(kBurst, "burst.wav", wav::PcmFile(wav::Tone(1000, 48000, 480, 0.5), 1, 48000));
        Add(kGroupSet, "scene.grp",
            sd::GroupSetFile({{0, 3, 3, -600, {{0, sd::SendRecord{}}}, 0}}, 1, 128, sd::GroupSetEffects{0.001f, 0.05f, 0.5f}));
        Add(kDescriptor, "burst.snd", sd::OneFileDescriptor(kBurst, 1, 0, 3, true));
        Add(kDry, "dry.snd", sd::OneFileDescriptor(kBurst, 1, 0, 9));
        // A second, equal set (naming it makes the buses again) and a
        // second-long tone that sends like the burst.
        Add(kGroupSet2, "scene2.grp",
            sd::GroupSetFile({{0, 3, 3, -600, {{0, sd::SendRecord{}}}, 0}}, 1, 128, sd::GroupSetEffects{0, 0.05f, 0.5f}));
        Add(kLong, "long.wav", wav::PcmFile(wav::Tone(1000, 48000, 48000, 0.5), 1, 48000));
        Add(kLongDescriptor, "long.snd", sd::OneFileDescriptor(kLong, 1, 0, 3, true));
        // A set whose top group outputs to microphone 0 with a compressor
        // insert: the auxiliary bus's block.
        Add(kAuxSet, "aux.grp",
            sd::GroupSetFile({{0, 0, int32_t(0x80000001u), 0, {}, 0}}, 1, 128, {},
                             {{0, {{1, 1, uint32_t(-200)}, sd::CompressorInsert()}}}));
        // Group 3 heard by microphone 0, its echo on insert 0; the tone's
        // send falls from 0 dB at the microphone to -30 dB 100 units away.
        Add(kMicGroupSet, "mics.grp",
            sd::GroupSetFile({{0, 3, int32_t(0x80000001u), 0, {{0, sd::SendRecord{}}}, 0}}, 1, 128,
                             sd::GroupSetEffects{0.001f, 0.05f, 0.5f}));
        Add(kMicSet, "mics.mic", sd::MicroSetFile({{0, 0, 0, 0}}, 1));
        Add(kSendCurve, "send.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 100, -30, 0, 1, 0)));
        Add(kLongTone, "longtone.wav", wav::PcmFile(wav::Tone(1000, 48000, 24000, 0.5), 1, 48000));
        {
            sd::DescriptorLayout far;
            far.files = {{kLongTone, 1}};
            far.group = 3;
            far.slots = {{0, sd::SendRecord{0, 0, kSendCurve}}};
            Add(kFarSend, "far.snd", sd::Descriptor(far));
        }
        {
            sd::GroupSetEffects flat{0.001f, 0.05f, 0.5f};
            flat.curves[2] = kFlatCurve;
            Add(kFlatCurve, "flat.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, 0, 1, 1, 1)));
            Add(kFlatSet, "flat.grp", sd::GroupSetFile({{0, 3, 3, -600, {{0, sd::SendRecord{}}}, 0}}, 1, 128, flat));
        }
        Open();
        sndtest::UseManualPump();
        system_ = dynamic_cast<snd::SoundSystemXAudio2*>(System(1));
        ASSERT_NE(system_, nullptr);
    }
    // The settings name the scene mix: the mixer reads it.
    void UseGroupSet() {
        system_->sceneMixKey = kGroupSet;
        system_->RebuildOutputBuses();
    }
    // The left channel's peak in each 10 ms pass of `passes`.
    std::vector<double> PassPeaks(uint32_t passes) {
        std::vector<double> peaks;
        for (uint32_t p = 0; p < passes; ++p) {
            system_->BeginFrame(1);
            system_->Update(1);
            EXPECT_TRUE(qeltest::PollFor([&] { return system_->StreamCaughtUp(); }));
            audio::Mixer::Get().Pump(audio::kPassFrames);
            const std::vector<float> out = audio::Mixer::Get().TakeCaptured();
            double m = 0;
            for (size_t i = 0; i < out.size(); i += 2) m = std::max(m, double(std::fabs(out[i])));
            peaks.push_back(m);
        }
        return peaks;
    }
    snd::SoundSystemXAudio2* system_ = nullptr;
};

TEST_F(Inserts, ADescriptorOfAGroupWithAnEchoRepeatsEvery50MsAtHalfTheLevel) {
    UseGroupSet();
    PassPeaks(12);  // the bus fades its echo in over ten ticks
    SND_SoundData* d = Load(kDescriptor, 3);
    ASSERT_NE(dynamic_cast<snd::SoundDescriptor*>(d), nullptr);
    ASSERT_NE(system_->CreateInstance(d, {}), nullptr);
    const std::vector<double> p = PassPeaks(25);
    const double level = 0.5 * SND_MillibelsToLinear(-600);
    size_t at = 0;
    while (at < p.size() && p[at] < 0.5 * level) ++at;
    ASSERT_LT(at + 15, p.size());
    // The burst spans at most two passes; each repeat five passes later.
    for (uint32_t k = 0; k < 3; ++k) {
        const double peak = std::max(p[at + 5 * k], p[at + 5 * k + 1]);
        EXPECT_NEAR(peak, level * std::pow(0.5, k), 0.02 * level) << "repeat " << k;
        EXPECT_LT(p[at + 5 * k + 3], 1e-4) << "quiet between repeats " << k;
    }
}

// A sound the frame starts before the sound system's first tick (an
// animation event in the first frame) plays through the bus before that
// tick runs: the scene mix's echo is there already and takes it whole.
TEST_F(Inserts, ASoundStartedBeforeTheFirstTickEchoesWhole) {
    system_->sceneMixKey = kFlatSet;
    system_->RebuildOutputBuses();
    ASSERT_NE(system_->CreateInstance(Load(kDescriptor, 3), {}), nullptr);
    audio::Mixer::Get().Pump(audio::kPassFrames);
    const std::vector<float> out = audio::Mixer::Get().TakeCaptured();
    double first = 0;
    for (size_t i = 0; i < out.size(); i += 2) first = std::max(first, double(std::fabs(out[i])));
    const double level = 0.5 * SND_MillibelsToLinear(-600);
    EXPECT_NEAR(first, level, 0.02 * level) << "the burst, before any tick";
    const std::vector<double> p = PassPeaks(12);
    for (uint32_t k = 1; k < 3; ++k)
        EXPECT_NEAR(std::max(p[5 * k - 2], p[5 * k - 1]), level * std::pow(0.5, k), 0.02 * level) << "repeat " << k;
}

TEST_F(Inserts, AGroupWithoutAnInsertPlaysDryAndNoGroupSetMakesNoBuses) {
    const uint32_t before = xa::LiveVoiceCount();
    SND_SoundData* d = Load(kDry, 3);
    PassPeaks(1);
    EXPECT_EQ(xa::LiveVoiceCount(), before) << "no group set: no buses";
    EXPECT_EQ(snd::SND_InsertBus(*system_, 0), nullptr);
    UseGroupSet();
    PassPeaks(1);
    EXPECT_EQ(xa::LiveVoiceCount(), before + 4) << "the four buses, once the settings name a group set";
    EXPECT_NE(snd::SND_InsertBus(*system_, 0), nullptr);
    ASSERT_NE(system_->GetMixer(), nullptr);
    EXPECT_EQ(system_->GetMixer()->GetGroup(3)->level, -600);
    EXPECT_NE(system_->GetMixer()->GetGroup(3)->sends[0], nullptr);
    EXPECT_EQ(system_->GetMixer()->GetGroup(9)->sends[0], nullptr);
    // Group 9 is not in the set: its second play sounds at the descriptor's
    // level with the pan law, and once.
    ASSERT_NE(system_->CreateInstance(d, {}), nullptr);
    const std::vector<double> q = PassPeaks(20);
    size_t loud = 0;
    for (double v : q) loud += v > 0.05 ? 1 : 0;
    EXPECT_LE(loud, 2u);
    EXPECT_NEAR(*std::max_element(q.begin(), q.end()), 0.5 * SND_MillibelsToLinear(-301), 0.02);
}

TEST_F(Inserts, EachTypeFindsItsSlotAndMuteSilencesTheBusUntilAnotherType) {
    snd::InsertChain chain;
    EXPECT_FALSE(chain.Init(*system_, 0)) << "no scene mix: nothing to route";
    EXPECT_EQ(chain.Voice(), nullptr);
    system_->sceneMixKey = kGroupSet;
    ASSERT_TRUE(chain.Init(*system_, 0));
    ASSERT_NE(chain.Voice(), nullptr);
    EXPECT_EQ(chain.Channels(), 1u) << "group buses are mono";
    for (uint32_t slot : {0u, 1u, 2u, 3u, 4u, 5u, 6u}) EXPECT_NE(chain.SlotEffect(slot), nullptr) << slot;
    EXPECT_EQ(chain.SlotEffect(7), nullptr) << "no compressor for more channels";
    chain.SelectEffect(8);
    EXPECT_EQ(chain.CurrentSlot(), 4);
    xa::IXAPO* flanger = chain.SlotEffect(4);
    chain.SelectEffect(6);
    EXPECT_EQ(chain.CurrentSlot(), 4);
    EXPECT_EQ(chain.SlotEffect(4), flanger) << "chorus and flanger share one flanger";
    chain.SelectEffect(3);
    EXPECT_FALSE(chain.Active());
    EXPECT_EQ(chain.CurrentSlot(), -1);
    float v = 1;
    chain.Voice()->GetVolume(&v);
    EXPECT_EQ(v, 0.0f);
    chain.SetVolume(-100);
    chain.Voice()->GetVolume(&v);
    EXPECT_EQ(v, 0.0f) << "a muted insert ignores its level";
    chain.SelectEffect(0);
    EXPECT_TRUE(chain.Active());
    EXPECT_EQ(chain.CurrentSlot(), 0);
    xa::FXECHO_PARAMETERS echo{};
    ASSERT_EQ(chain.Voice()->GetEffectParameters(0, &echo, sizeof echo), xa::kOk);
    EXPECT_EQ(echo.Delay, 500.0f) << "the echo's defaults";
    EXPECT_EQ(echo.WetDryMix, 1.0f);
    chain.SetVolume(-100);
    chain.Voice()->GetVolume(&v);
    EXPECT_NEAR(v, SND_MillibelsToLinear(-100), 1e-6) << "the level returns with the next SetVolume";
    for (int32_t dry : {5, 9, 10, 11, 12}) {
        chain.SelectEffect(dry);
        EXPECT_EQ(chain.CurrentSlot(), -1) << dry;
        EXPECT_TRUE(chain.Active()) << dry;
    }
    chain.Release();
    EXPECT_EQ(chain.Voice(), nullptr);
}

TEST_F(Inserts, ASoundSendingToABusPlaysOnWhenTheBusesAreMadeAgain) {
    UseGroupSet();
    PassPeaks(12);  // the echo's fade-in
    uint32_t before = 0;
    xa::IXAudio2Voice* bus = snd::SND_InsertBus(*system_, 0, &before);
    ASSERT_NE(bus, nullptr);
    ASSERT_NE(system_->CreateInstance(Load(kLongDescriptor, 3), {}), nullptr);
    const std::vector<double> first = PassPeaks(5);
    EXPECT_GT(first.back(), 0.1) << "the tone plays through the bus";
    system_->sceneMixKey = kGroupSet2;
    system_->RebuildOutputBuses();
    uint32_t after = 0;
    ASSERT_NE(snd::SND_InsertBus(*system_, 0, &after), nullptr);
    EXPECT_NE(after, before) << "a new bus voice";
    // The new bus fades in over ten passes; then the tone is heard through
    // it at least at the level it had (its echo builds on it).
    const std::vector<double> again = PassPeaks(20);
    for (size_t i = 12; i < again.size(); ++i)
        EXPECT_GT(again[i], 0.9 * first.back()) << "pass " << i << " after the buses were made again";
}

TEST_F(Inserts, TheAuxiliaryBusIsTheMastersCompressorWhileAMicrophoneGroupCarriesOne) {
    system_->sceneMixKey = kAuxSet;
    system_->RebuildOutputBuses();
    ASSERT_NE(system_->auxBus, nullptr);
    EXPECT_EQ(system_->auxBus->number, 5);
    auto* aux = dynamic_cast<snd::InsertChain*>(system_->auxBus.get());
    ASSERT_NE(aux, nullptr);
    EXPECT_TRUE(aux->OnMaster());
    EXPECT_EQ(aux->Voice(), system_->MasteringVoice());
    SND_SoundData* d = Load(kDry, 3);
    PassPeaks(3);
    ASSERT_TRUE(aux->current);
    EXPECT_EQ(aux->current->Type(), 13);
    EXPECT_EQ(aux->CurrentSlot(), 7) << "the compressor of a bus of more channels";
    int32_t enabled = 1;
    system_->MasteringVoice()->GetEffectState(0, &enabled);
    EXPECT_EQ(enabled, 0) << "given its parameters, not enabled";
    snd::XapoCompressorParams compressor{};
    EXPECT_EQ(system_->MasteringVoice()->GetEffectParameters(0, &compressor, sizeof compressor), xa::kOk);
    // Every other sound keeps its level: the dry sound at the pan law's.
    ASSERT_NE(system_->CreateInstance(d, {}), nullptr);
    const std::vector<double> q = PassPeaks(20);
    EXPECT_NEAR(*std::max_element(q.begin(), q.end()), 0.5 * SND_MillibelsToLinear(-301), 0.02);
    // A set without one: no auxiliary bus, and the master's chain is gone.
    UseGroupSet();
    EXPECT_EQ(system_->auxBus, nullptr);
    EXPECT_NE(system_->MasteringVoice()->GetEffectParameters(0, &compressor, sizeof compressor), xa::kOk);
}

// A sound started before it is placed (as an animation event plays one)
// sends at its new distance from the first samples after the attachment,
// before the frame's update measures it again.
TEST_F(Inserts, ASendByDistanceFollowsItsCurveOverTheDistanceToTheMicrophone) {
    snd::SoundSettings settings;
    settings.sceneMixKey = kMicGroupSet;
    settings.microConfigKey = kMicSet;
    system_->ApplyProjectSettings(settings);
    SND_SoundData* d = Load(kFarSend, 3);
    ASSERT_NE(dynamic_cast<snd::SoundDescriptor*>(d), nullptr);
    PassPeaks(12);  // the bus's fade-in
    ASSERT_GT(system_->GetMixer()->ActiveCount(), 0);
    struct Row {
        float distance;
        int32_t level;  // the curve's, mB
    };
    for (const Row r : {Row{0, 0}, Row{50, -1500}, Row{100, -3000}, Row{250, -3000}}) {
        OBJ* o = OBJ_Create();
        ASSERT_EQ(OBJ_InitEmpty(o, 0), 1u);
        OBJ_SetPosition(o, {r.distance, 0, 0}, true, false);
        SND_Instance* i = system_->CreateInstance(d, {});
        ASSERT_NE(i, nullptr);
        i->Attach(o, o, SND_ChannelNone);
        // A long frame: the mix runs on before the sound system's update.
        audio::Mixer::Get().Pump(audio::kPassFrames);
        const std::vector<float> out = audio::Mixer::Get().TakeCaptured();
        double first = 0;
        for (size_t k = 0; k < out.size(); k += 2) first = std::max(first, double(std::fabs(out[k])));
        const std::vector<double> later = PassPeaks(3);
        const double want = 0.5 * SND_MillibelsToLinear(r.level);
        EXPECT_NEAR(first, want, 0.06 * want) << "before the update, at " << r.distance;
        EXPECT_NEAR(later[2], want, 0.06 * want) << "after it, at " << r.distance;
        system_->Stop(i, 0);
        PassPeaks(30);
        OBJ_Destroy(o, false, false);
    }
}

}  // namespace
