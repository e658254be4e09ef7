// The curve-driven modifiers at run time: their inputs, the behaviours at
// the curve's ends, their targets, and a descriptor's modifiers replayed
// when it is placed after its start.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Random.h"
#include "core/math/Curve.h"
#include "sound/data/ModifierRuntime.h"
#include "sound/data/Modifiers.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/data/SpatialModifiers.h"
#include "sound/system/Levels.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/Settings.h"
#include "sound/system/System.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/CurveBuilder.h"
#include "testing/SoundDataBuilder.h"
#include "testing/WaveFileBuilder.h"
#include "world/Object.h"

namespace {

namespace wav = qeltest::wav;
namespace sd = qeltest::sounddata;
using namespace snd;

constexpr uint32_t kTone = 0x0E0024A1, kScene = 0x0E0024A2, kMicro = 0x0E0024A3, kDistanceCurve = 0x0E0024A4,
                   kDescriptor = 0x0E0024A5, kStereoTone = 0x0E0024A6;

// The instance parts a modifier touches, without a voice.
struct BareInstance : SoundInstance {
    void SeekSeconds(float) override {}
    int64_t GetPositionSamples(bool) override { return 0; }
    const SoundFile* GetFormat() const override { return nullptr; }
    uint32_t QueryActivity() const override { return 0; }
    uint32_t QueryPlaying() const override { return 0; }
    void PauseOutput(uint32_t) override {}
    void ResumeOutput(uint32_t) override {}
    bool Bind(SoundSystem&, SoundData&) override { return true; }
};

// A straight curve over xMin..xMax from `from` to `to`.
mth::Curve* Line(float xMin, float xMax, float from, float to) {
    const float lo = std::min(from, to), hi = std::max(from, to);
    const float a = hi > lo ? (from - lo) / (hi - lo) : 1, b = hi > lo ? (to - lo) / (hi - lo) : 1;
    const float keys[] = {0, a, 0, 0, std::bit_cast<float>(1u | 1u << 16), 1, b, 0, 0, std::bit_cast<float>(1u)};
    return mth::MTH_CurveCreate(xMin, xMax, lo, hi, keys, 10);
}

class CurveModifiers : public sndtest::OutputTest {
protected:
    void SetUp() override {
        Add(kTone, "tone.wav", wav::PcmFile(wav::Tone(1000, 48000, 48000, 0.5), 1, 48000));
        Add(kStereoTone, "stereo.wav", wav::PcmFile(wav::Tone(1000, 48000, 48000, 0.5, 2), 2, 48000));
        // Group 0 is heard by microphone 0.
        Add(kScene, "scene.gst", sd::GroupSetFile({{0, 0, int32_t(0x80000001u), 0, {}, 0}}, 1));
        Add(kMicro, "micro.mic", sd::MicroSetFile({{0, 0, 0, 0}}, 1));
        Add(kDistanceCurve, "distance.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1000, -30, 0, 1, 0)));
        Open();
        sndtest::UseManualPump();
        system_ = System();
        instance_.owner = system_;
        system_->frameTime = 0.5f;
    }
    void TearDown() override {
        runtimes_.clear();
        mods_.clear();
        instance_.owner = nullptr;
        sndtest::OutputTest::TearDown();
    }
    // A modifier of type 8 over the curve (owned by the modifier).
    CurveModifierRuntime& Make(uint32_t flags, mth::Curve* curve, float smoothing = 1.0f) {
        auto m = std::make_unique<ParameterCurveModifier>(8);
        m->flags = flags;
        m->smoothing = smoothing;
        m->curveRef.Assign(curve);
        mth::MTH_CurveRelease(curve);
        mods_.push_back(std::move(m));
        runtimes_.push_back(std::make_unique<CurveModifierRuntime>(*mods_.back()));
        runtimes_.back()->Run(kModBound, instance_, true);
        return *runtimes_.back();
    }
    // One frame: the gains reset, then the event.
    void Frame(CurveModifierRuntime& r, uint32_t event = kModFrame) {
        instance_.ResetFrameGains();
        r.Run(event, instance_, true);
    }
    SoundSystem* system_ = nullptr;
    BareInstance instance_;
    std::vector<std::unique_ptr<ParameterCurveModifier>> mods_;
    std::vector<std::unique_ptr<CurveModifierRuntime>> runtimes_;
};

constexpr uint32_t kTime = 1, kParam0 = 3, kVolume = 0x100, kPitch = 0x200, kCutoff = 0x1100;
constexpr uint32_t kStartOnStart = 0x10000, kWrap = 0x100000, kStopAtEnd = 0x200000, kRamp = 0x400000,
                   kClamp = 0x800000;

TEST_F(CurveModifiers, ATimeCurveWithTheStopFlagHoldsItsEndValueAfterTwoSeconds) {
    // 0 dB falling to -10 dB over 2 s, half a second a frame.
    CurveModifierRuntime& r = Make(kTime | kVolume | kStopAtEnd | kStartOnStart, Line(0, 2, 0, -10));
    Frame(r);
    EXPECT_EQ(r.Now().state, CurveModifierRuntime::kIdle) << "not started: nothing";
    EXPECT_EQ(instance_.frameGain, 0);
    Frame(r, kModStarted);
    EXPECT_EQ(instance_.frameGain, -250);
    const int32_t want[] = {-500, -750, -1000, -1000, -1000};
    for (int32_t w : want) {
        Frame(r);
        EXPECT_EQ(instance_.frameGain, w);
    }
    EXPECT_EQ(r.Now().state, CurveModifierRuntime::kHolding);
}

TEST_F(CurveModifiers, TheEndsClampWrapRampOrStopByTheirFlags) {
    struct Case {
        const char* what;
        uint32_t flags;
        float input;
        float output;
        int32_t state;
    };
    // A rising line over 0..2 from 0 to 2: its value is its input.
    const Case cases[] = {
        {"inside", kClamp, 1.25f, 1.25f, CurveModifierRuntime::kRunning},
        {"clamped above", kClamp, 7, 2, CurveModifierRuntime::kRunning},
        {"clamped below", kClamp, -3, 0, CurveModifierRuntime::kRunning},
        {"wrapped above", kWrap, 5.5f, 1.5f, CurveModifierRuntime::kRunning},
        {"wrapped below", kWrap, -0.5f, 1.5f, CurveModifierRuntime::kRunning},
        {"stopped above", kStopAtEnd, 3, 2, CurveModifierRuntime::kHolding},
        {"no flag: idle", 0, 3, 0, CurveModifierRuntime::kIdle},
    };
    for (const Case& c : cases) {
        instance_.params[0] = 0;
        CurveModifierRuntime& r = Make(kParam0 | kPitch | kStartOnStart | c.flags, Line(0, 2, 0, 2));
        Frame(r, kModStarted);
        instance_.params[0] = c.input;
        Frame(r);
        EXPECT_NEAR(r.Now().output, c.output, 1e-5f) << c.what;
        EXPECT_EQ(r.Now().state, c.state) << c.what;
        if (c.state != CurveModifierRuntime::kIdle) {
            EXPECT_NEAR(instance_.framePitch, c.output, 1e-5f) << c.what << ": the pitch is multiplied by it";
        }
    }
}

TEST_F(CurveModifiers, SmoothingMovesTheInputPartWayEachFrame) {
    for (float smoothing : {1.0f, 0.5f}) {
        instance_.params[0] = 0;
        CurveModifierRuntime& r = Make(kParam0 | kPitch | kStartOnStart | kClamp, Line(0, 10, 0, 10), smoothing);
        Frame(r, kModStarted);
        instance_.params[0] = 1;
        Frame(r);
        EXPECT_NEAR(r.Now().smoothedInput, smoothing, 1e-6f);
        Frame(r);
        EXPECT_NEAR(r.Now().smoothedInput, smoothing == 1 ? 1 : 0.75f, 1e-6f);
    }
}

TEST_F(CurveModifiers, LeavingTheCurveRampsToItsTargetAndARateOf0Holds) {
    // Past the curve's end at 1 (output 1), towards 3 over a rate of 2 s:
    // one unit a second, half a unit a frame.
    CurveModifierRuntime& r = Make(kParam0 | kPitch | kStartOnStart | kRamp, Line(0, 2, 0, 2));
    mods_.back()->rampRate = 2;
    mods_.back()->rampTarget = 3;
    instance_.params[0] = 1;
    Frame(r, kModStarted);
    instance_.params[0] = 5;
    Frame(r);
    EXPECT_EQ(r.Now().state, CurveModifierRuntime::kRamping);
    const float want[] = {1.5f, 2, 2.5f, 3, 3};
    for (float w : want) {
        Frame(r);
        EXPECT_NEAR(instance_.framePitch, w, 1e-5f);
    }
    EXPECT_EQ(r.Now().state, CurveModifierRuntime::kHolding);

    CurveModifierRuntime& still = Make(kParam0 | kPitch | kStartOnStart | kRamp, Line(0, 2, 0, 2));
    mods_.back()->rampTarget = 3;
    instance_.params[0] = 1;
    Frame(still, kModStarted);
    instance_.params[0] = 5;
    Frame(still);
    Frame(still);
    EXPECT_EQ(still.Now().state, CurveModifierRuntime::kHolding);
    EXPECT_NEAR(instance_.framePitch, 1, 1e-6f) << "held where it left the curve";
}

TEST_F(CurveModifiers, CutOffsKeepTheLowestOfTheFrameWithinTheirRange) {
    CurveModifierRuntime& high = Make(kParam0 | kCutoff | kStartOnStart | kClamp, Line(0, 1, 0, 20000));
    CurveModifierRuntime& low = Make(kParam0 | kCutoff | kStartOnStart | kClamp, Line(0, 1, 0, 20000));
    struct Case {
        float a, b;
        int32_t hz;
    };
    for (const Case c : {Case{0.4f, 0.1f, 2000}, Case{0.1f, 0.4f, 2000}, Case{0.0015f, 1, 50}}) {
        instance_.ResetFrameGains();
        instance_.flags &= ~kLowPassRequested;
        instance_.params[0] = c.a;
        high.Run(kModStarted, instance_, true);
        instance_.params[0] = c.b;
        low.Run(kModStarted, instance_, true);
        EXPECT_EQ(instance_.frameGainExtra, c.hz) << c.a << " and " << c.b;
        EXPECT_TRUE(instance_.flags & kLowPassRequested);
    }
}

TEST_F(CurveModifiers, ADistanceWithoutAListeningMicrophoneKeepsTheOutput) {
    CurveModifierRuntime& r = Make(51 | kVolume | kStartOnStart | kClamp, Line(0, 1000, 0, -30));
    instance_.position = {500, 0, 0};
    const float before = r.Now().output;
    Frame(r, kModStarted);
    EXPECT_EQ(r.Now().input, 0);
    EXPECT_EQ(r.Now().output, before);
}

// A descriptor whose level follows the distance to the microphone, made
// at the origin and placed 500 units away after its start.
TEST_F(CurveModifiers, APlacementAfterTheStartReplaysTheFrameFromTheNewPlace) {
    SoundSettings settings;
    settings.sceneMixKey = kScene;
    settings.microConfigKey = kMicro;
    system_->ApplyProjectSettings(settings);
    system_->BeginFrame(1);
    system_->Update(1);
    sd::DescriptorLayout l;
    l.files = {{kTone, 1}};
    l.modifiers = {sd::CurveModifierRecord(8, 51 | kVolume | kStartOnStart, kDistanceCurve)};
    auto d = sndtest::MakeDescriptor(kDescriptor, l);
    ASSERT_NE(d->modifiers[0], nullptr);
    OBJ* o = OBJ_Create();
    ASSERT_EQ(OBJ_InitEmpty(o, 0), 1u);
    OBJ_SetPosition(o, {500, 0, 0}, true, false);
    system_->BeginFrame(1);
    auto* i = dynamic_cast<DescriptorInstance*>(system_->CreatePlayingInstance(*d, 0));
    ASSERT_NE(i, nullptr);
    ASSERT_NE(i->child, nullptr);
    EXPECT_EQ(i->frameGain, 0) << "at the microphone";
    i->Attach(o, o, SND_ChannelNone);
    EXPECT_EQ(i->frameGain, -1500);
    EXPECT_EQ(i->child->frameGain, -1500) << "the playing entry has it at once";
    system_->Update(1);
    EXPECT_EQ(i->frameGain, -1500) << "the frame's update does not add it again";
    i->Attach(nullptr, nullptr, SND_ChannelNone);
    system_->StopInstance(i, true);
    system_->BeginFrame(1);
    system_->Update(1);
    OBJ_Destroy(o, false, false);
}

// ---- volume, random pitch and fade-in ----

class LevelModifiers : public CurveModifiers {
protected:
    std::unique_ptr<ModifierRuntime> Runtime(const ModifierDesc& d) {
        std::unique_ptr<ModifierRuntime> r = SND_CreateModifierRuntime(d.type, d);
        EXPECT_NE(r, nullptr) << "type " << d.type;
        if (r) r->Run(kModBound, instance_, true);
        return r;
    }
    void Frame(ModifierRuntime& r) {
        instance_.ResetFrameGains();
        if (r.Wants(kModFrame)) r.Run(kModFrame, instance_, true);
    }
};

TEST_F(LevelModifiers, AVolumeAddsItsLevelEveryFrame) {
    WordModifier volume(7);
    volume.value = -600;
    auto r = Runtime(volume);
    ASSERT_TRUE(r);
    for (int frame = 0; frame < 3; ++frame) {
        Frame(*r);
        EXPECT_EQ(instance_.frameGain, -600);
    }
}

TEST_F(LevelModifiers, ARandomPitchIsDrawnOnceAndHeldToItsRange) {
    struct Case {
        float base, minimum, maximum, draw, want;
    };
    const Case cases[] = {
        {1.0f, 0.98f, 1.02f, 0.5f, 1.0f},
        {2.0f, 0.5f, 1.5f, 0.25f, 1.5f},
        {1000.0f, 1.0f, 1.0f, 0.5f, 100.0f},    // held to 100
        {0.0001f, 1.0f, 1.0f, 0.5f, 0.001f},  // and to 0.001
    };
    for (const Case& c : cases) {
        std::fill(std::begin(MTH_RandTable), std::end(MTH_RandTable), c.draw);
        MTH_RandTableIndex = 0;
        RandomPitchModifier pitch;
        pitch.base = c.base;
        pitch.minimum = c.minimum;
        pitch.maximum = c.maximum;
        auto r = Runtime(pitch);
        ASSERT_TRUE(r);
        // A later draw does not change the instance's factor.
        std::fill(std::begin(MTH_RandTable), std::end(MTH_RandTable), 0.0f);
        for (int frame = 0; frame < 2; ++frame) {
            Frame(*r);
            EXPECT_NEAR(instance_.framePitch, c.want, 1e-4f * c.want) << c.base << " frame " << frame;
        }
    }
}

TEST_F(LevelModifiers, AFadeInFollowsItsCurveFromThePlaysStartAndHoldsItsEnd) {
    struct Case {
        float duration;
        std::vector<int32_t> levels;  // frame by frame while playing, 0.5 s each
    };
    // From -30 dB to 0 dB over the curve's 0..1.
    const Case cases[] = {
        {2.0f, {-3000, -2250, -1500, -750, 0, 0}},
        {0.0f, {-3000, -1500, 0, 0}},  // one frame time a frame
    };
    for (const Case& c : cases) {
        EnvelopeModifier fade(3);
        fade.duration = c.duration;
        mth::Curve* curve = Line(0, 1, -30, 0);
        fade.curveRef.Assign(curve);
        mth::MTH_CurveRelease(curve);
        instance_.playState = kBound;
        instance_.ResetFrameGains();
        auto r = Runtime(fade);
        ASSERT_TRUE(r);
        EXPECT_EQ(instance_.frameGain, -3000) << "the bind adds the start's value";
        instance_.playState = kPlaying;
        for (size_t k = 0; k < c.levels.size(); ++k) {
            Frame(*r);
            EXPECT_EQ(instance_.frameGain, c.levels[k]) << "duration " << c.duration << " frame " << k;
        }
        // Stopped: it starts over at the next play, keeping its value meanwhile.
        instance_.playState = kStopped;
        Frame(*r);
        EXPECT_EQ(instance_.frameGain, 0);
        instance_.playState = kPlaying;
        Frame(*r);
        EXPECT_EQ(instance_.frameGain, -3000);
    }
    instance_.playState = kBound;
}

// A descriptor's start is its first frame: the volume reaches the playing
// entry with the start, and the frame's update does not add it again.
TEST_F(LevelModifiers, ADescriptorsVolumeReachesItsEntryFromTheStart) {
    sd::DescriptorLayout l;
    l.files = {{kTone, 1}};
    l.group = 9;
    l.modifiers = {sd::ModifierRecord{7, {uint32_t(-450)}}};
    auto d = sndtest::MakeDescriptor(kDescriptor, l);
    system_->BeginFrame(1);
    auto* i = dynamic_cast<DescriptorInstance*>(system_->CreatePlayingInstance(*d, 0));
    ASSERT_NE(i, nullptr);
    ASSERT_NE(i->child, nullptr);
    EXPECT_EQ(i->child->frameGain, -450);
    system_->Update(1);
    EXPECT_EQ(i->child->frameGain, -450);
    system_->BeginFrame(1);
    system_->Update(1);
    EXPECT_EQ(i->child->frameGain, -450) << "the next frame";
    system_->StopInstance(i, true);
    system_->BeginFrame(1);
    system_->Update(1);
}

// Speaker levels: the bind opens feeds 1-4 (not 0) and each frame adds a
// row of four levels, row 0 to the instance of a one-channel sound, row i
// to channel i of a sound of more (eight at most); flag bit 1 turns the
// pan law off. A frame's levels do not pile up on the last frame's.
TEST_F(LevelModifiers, SpeakerLevelsOpenFeedsOneToFourAndAddTheirRowEachFrame) {
    SpeakerLevelsModifier d;
    for (int32_t k = 0; k < 32; ++k) d.gains[size_t(k)] = -100 * (k + 1);
    struct Case {
        uint16_t channels;
        uint32_t flags;
    };
    for (const Case c : {Case{1, 0}, Case{1, 2}, Case{3, 0}, Case{10, 2}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, flags " << c.flags);
        instance_.channels.clear();
        instance_.channelCount = c.channels;
        instance_.flags &= ~(kSpeakerLevelsInUse | kSpeakersSilent);
        std::fill(std::begin(instance_.outputBase), std::end(instance_.outputBase), -10000);
        d.flags = c.flags;
        auto r = Runtime(d);
        ASSERT_TRUE(r);
        const bool off = (c.flags & 2) != 0;
        for (int frame = 0; frame < 2; ++frame) {
            Frame(*r);
            EXPECT_EQ(instance_.outputBase[0], -10000);
            EXPECT_EQ(instance_.outputOffset[0], 0);
            if (c.channels == 1) {
                EXPECT_TRUE(instance_.flags & kSpeakerLevelsInUse);
                EXPECT_EQ((instance_.flags & kSpeakersSilent) != 0, off);
                for (int f = 1; f < 5; ++f) {
                    EXPECT_EQ(instance_.outputBase[f], 0) << f;
                    EXPECT_EQ(instance_.outputOffset[f], d.gains[size_t(f - 1)]) << f;
                }
                EXPECT_TRUE(instance_.channels.empty());
                continue;
            }
            EXPECT_FALSE(instance_.flags & (kSpeakerLevelsInUse | kSpeakersSilent)) << "the channels have them";
            EXPECT_EQ(instance_.outputBase[1], -10000);
            for (uint32_t ch = 0; ch < c.channels; ++ch) {
                const SoundChannel* own = instance_.FindChannel(ch);
                if (ch >= 8) {
                    EXPECT_EQ(own, nullptr) << "channel " << ch << " keeps the instance's mix";
                    continue;
                }
                ASSERT_NE(own, nullptr) << ch;
                EXPECT_TRUE(own->flags & SoundChannel::kOwnSpeakers) << ch;
                EXPECT_EQ((own->flags & SoundChannel::kPannerOff) != 0, off) << ch;
                EXPECT_EQ(own->speakerBase[0], -10000) << ch;
                EXPECT_EQ(own->speakerOffset[0], 0) << ch;
                for (int f = 1; f < 5; ++f) {
                    EXPECT_EQ(own->speakerBase[f], 0) << ch << " feed " << f;
                    EXPECT_EQ(own->speakerOffset[f], d.gains[ch * 4 + uint32_t(f) - 1]) << ch << " feed " << f;
                }
            }
        }
    }
    instance_.channels.clear();
    instance_.channelCount = 0;
    instance_.flags &= ~(kSpeakerLevelsInUse | kSpeakersSilent);
}

// A stored two-channel descriptor's speaker levels reach its playing
// entry's channels, once: a placement after the start replays the frame
// without adding the rows again.
TEST_F(LevelModifiers, ADescriptorsSpeakerLevelsReachItsEntrysChannelsOnce) {
    std::array<int32_t, 32> gains;
    gains.fill(-10000);
    gains[0 * 4 + 1] = -600;  // channel 0, feed 2
    gains[1 * 4 + 0] = -250;  // channel 1, feed 1
    sd::DescriptorLayout l;
    l.files = {{kStereoTone, 1}};
    l.modifiers = {sd::SpeakerLevelsModifierRecord(2, gains)};
    auto d = sndtest::MakeDescriptor(kDescriptor, l);
    ASSERT_NE(d->modifiers[0], nullptr);
    OBJ* o = OBJ_Create();
    ASSERT_EQ(OBJ_InitEmpty(o, 0), 1u);
    system_->BeginFrame(1);
    auto* i = dynamic_cast<DescriptorInstance*>(system_->CreatePlayingInstance(*d, 0));
    ASSERT_NE(i, nullptr);
    ASSERT_NE(i->child, nullptr);
    auto check = [&](const char* when) {
        for (uint32_t ch = 0; ch < 2; ++ch) {
            const SoundChannel* c = i->child->FindChannel(ch);
            ASSERT_NE(c, nullptr) << when << ", channel " << ch;
            EXPECT_EQ(c->flags & (SoundChannel::kOwnSpeakers | SoundChannel::kPannerOff),
                      SoundChannel::kOwnSpeakers | SoundChannel::kPannerOff)
                << when;
            for (int f = 1; f < 5; ++f) {
                EXPECT_EQ(c->speakerBase[f], 0) << when << ", channel " << ch << " feed " << f;
                EXPECT_EQ(c->speakerOffset[f], gains[ch * 4 + uint32_t(f) - 1]) << when << ", channel " << ch << " feed " << f;
            }
        }
    };
    check("at the start");
    i->Attach(o, o, SND_ChannelNone);
    check("placed");
    system_->Update(1);
    check("after the frame's update");
    system_->BeginFrame(1);
    system_->Update(1);
    check("the next frame");
    i->Attach(nullptr, nullptr, SND_ChannelNone);
    system_->StopInstance(i, true);
    system_->BeginFrame(1);
    system_->Update(1);
    OBJ_Destroy(o, false, false);
}

// ---- the modifiers that listen: several places (type 28) ----

// Group 0 heard by microphone 0, at the origin unless moved.
class Listening : public LevelModifiers {
protected:
    void SetUp() override {
        LevelModifiers::SetUp();
        SoundSettings settings;
        settings.sceneMixKey = kScene;
        settings.microConfigKey = kMicro;
        system_->ApplyProjectSettings(settings);
        MicroAt({0, 0, 0});
        instance_.playState = kPlaying;
    }
    void TearDown() override {
        instance_.playState = kBound;
        instance_.channels.clear();
        instance_.channelCount = 0;
        instance_.position = instance_.velocity = {};
        instance_.frameGainExtra = 0;
        instance_.SetSourceOffsetFunction(nullptr, nullptr);
        LevelModifiers::TearDown();
    }
    void MicroAt(const mth::Vector3& at) {
        system_->GetMixer()->SetMicroPosition(0, at);
        system_->BeginFrame(1);
        system_->Update(1);
        system_->BeginFrame(1);
    }
};


class MultiPosition : public Listening {
protected:
    void SetUp() override {
        Listening::SetUp();
        runtime_ = std::make_unique<MultiPositionModifierRuntime>(desc_, system_);
    }
    void TearDown() override {
        runtime_.reset();
        for (OBJ* o : objects_) OBJ_Destroy(o, false, false);
        Listening::TearDown();
    }
    OBJ* Object(const mth::Vector3& at) {
        OBJ* o = OBJ_Create();
        EXPECT_EQ(OBJ_InitEmpty(o, 0), 1u);
        OBJ_SetPosition(o, at, true, false);
        objects_.push_back(o);
        return o;
    }
    WordModifier desc_{28};
    std::unique_ptr<MultiPositionModifierRuntime> runtime_;
    std::vector<OBJ*> objects_;
};

TEST_F(MultiPosition, ObjectsAndPointsWeighByTheInverseSquareOfTheirDistance) {
    struct Case {
        const char* what;
        mth::Vector3 object, point, want;
    };
    // The microphone at (10, 0, 0).
    const Case cases[] = {
        // Weights 1/4 and 1: 0.8 of the way from the object to the point.
        {"two units and one unit", {8, 0, 0}, {11, 0, 0}, {8 + 0.8f * 3, 0, 0}},
        {"an object at the microphone dominates", {10, 0, 0}, {11, 0, 0}, {10, 0, 0}},
    };
    MicroAt({10, 0, 0});
    for (const Case& c : cases) {
        runtime_->Clear();
        ASSERT_EQ(runtime_->AddObject(Object(c.object)), 1);
        runtime_->AddPoint(c.point);
        instance_.ResetFrameGains();
        runtime_->Run(kModFrame, instance_, true);
        EXPECT_NEAR(instance_.fixedPosition.x, c.want.x, 1e-3f) << c.what;
        EXPECT_NEAR(instance_.fixedPosition.y, c.want.y, 1e-3f) << c.what;
        EXPECT_EQ(instance_.frameGain, 0) << c.what;
    }
}

TEST_F(MultiPosition, WithoutAListeningMicrophoneTheSoundIsSilencedAtTheOrigin) {
    SoundSettings none;
    none.sceneMixKey = kScene;
    system_->ApplyProjectSettings(none);  // no microphones
    ASSERT_EQ(system_->GetMixer()->ActiveCount(), 0);
    runtime_->AddPoint({3, 4, 5});
    instance_.fixedPosition = {1, 1, 1};
    runtime_->Run(kModFrame, instance_, true);
    EXPECT_EQ(instance_.fixedPosition, mth::Vector3{});
    EXPECT_EQ(instance_.frameGain, -10000);
}

TEST_F(MultiPosition, TheTrackedSetRefusesRepeatsAndFindsPointsWithinItsTolerance) {
    OBJ* o = Object({1, 2, 3});
    EXPECT_EQ(runtime_->AddObject(nullptr), 0);
    EXPECT_EQ(runtime_->AddObject(o), 1);
    EXPECT_EQ(runtime_->AddObject(o), 0) << "already tracked";
    EXPECT_EQ(runtime_->RemoveObject(Object({0, 0, 0})), 0) << "not tracked";
    EXPECT_EQ(runtime_->RemoveObject(o), 1);
    EXPECT_EQ(runtime_->RemoveObject(o), 0);

    // A point alone places the sound on it: one that is gone places nothing.
    MicroAt({0, 0, 0});
    struct Case {
        mth::Vector3 off;
        bool removed;
    };
    for (const Case c : {Case{{5e-5f, 5e-5f, 5e-5f}, true}, Case{{0, 2e-4f, 0}, false}}) {
        runtime_->Clear();
        runtime_->AddPoint({4, 0, 0});
        EXPECT_EQ(runtime_->RemovePoint(mth::Vector3{4, 0, 0} + c.off), 1);
        instance_.ResetFrameGains();
        runtime_->Run(kModFrame, instance_, true);
        EXPECT_EQ(instance_.frameGain, c.removed ? -10000 : 0) << c.off.y;
        EXPECT_NEAR(instance_.fixedPosition.x, c.removed ? 0 : 4, 1e-5f) << c.off.y;
    }

    // An object leaving the world spoils the tick's centre: it is dropped,
    // and the next tick places the sound on what is left.
    OBJ* leaving = Object({9, 9, 9});
    ASSERT_EQ(runtime_->AddObject(leaving), 1);
    leaving->status |= OBJ_S_Dying;
    instance_.ResetFrameGains();
    runtime_->Run(kModFrame, instance_, true);
    EXPECT_EQ(runtime_->RemoveObject(leaving), 0) << "already dropped";
    leaving->status &= ~OBJ_S_Dying;
    instance_.ResetFrameGains();
    runtime_->Run(kModFrame, instance_, true);
    EXPECT_NEAR(instance_.fixedPosition.x, 4, 1e-5f);
    EXPECT_EQ(instance_.frameGain, 0);
}

// ---- the listening modifiers (types 2, 4, 6, 24-27) ----

// The defaults: nothing to 20 units, a logarithm to 168, then a straight
// gain line to nothing at 500; another project rolloff factor bends it.
TEST_F(Listening, RolloffFollowsItsDistancesByTheProjectsFactor) {
    struct Case {
        float distance, factor;
        int32_t want;
    };
    const float level = 0.049717516f, slope = 0.00014975155f;
    auto line = [](float gain) { return SND_LinearToMillibels(gain); };
    const Case cases[] = {
        {10, 1, 0},
        {20, 1, 0},
        {168, 1, SND_Nearest(1000.0f * SND_FastLog10(20.0f / 168.0f) * 2.8205557f)},
        {60, 1, SND_Nearest(1000.0f * SND_FastLog10(20.0f / 60.0f) * 2.8205557f)},
        {334, 1, line((168 - 334) * slope + level)},
        {500, 1, -10000},
        {900, 1, -10000},
        {60, 2, SND_Nearest(2000.0f * SND_FastLog10(20.0f / 60.0f) * 2.8205557f)},
        // Factor 2 past the middle: the level at 168 is (20/168)^(2.82...).
        {334, 2, line((168 - 334) * (std::pow(20.0f / 168.0f, 2.8205557f) / 332.0f) + std::pow(20.0f / 168.0f, 2.8205557f))},
        {334, 1, line((168 - 334) * slope + level)},  // and back
    };
    EXPECT_EQ(cases[2].want, -2607);
    RolloffModifier d;
    auto r = Runtime(d);
    ASSERT_TRUE(r);
    for (const Case& c : cases) {
        system_->rolloff = c.factor;
        instance_.position = {0, c.distance, 0};
        Frame(*r);
        EXPECT_EQ(instance_.frameGain, c.want) << c.distance << " units, factor " << c.factor;
    }
    system_->rolloff = 1.0f;
    // A microphone the group is not heard by: silence.
    SoundSettings none;
    none.sceneMixKey = kScene;
    system_->ApplyProjectSettings(none);
    Frame(*r);
    EXPECT_EQ(instance_.frameGain, -10000);
}

// A segment along the instance's x axis 40 units long is heard from its
// point nearest the microphone.
TEST_F(Listening, ARolloffSegmentIsHeardFromItsNearestPoint) {
    struct Case {
        mth::Vector3 micro;
        float heardFrom;  // the distance to that point
    };
    const Case cases[] = {{{10, 30, 0}, 30}, {{50, 0, 0}, 30}, {{-100, 60, 0}, std::sqrt(80.0f * 80 + 60 * 60)}};
    RolloffModifier d;
    d.mode = 1 | 2;
    d.sourceLength = 40;
    for (const Case& c : cases) {
        MicroAt(c.micro);
        auto r = Runtime(d);
        ASSERT_TRUE(r);
        Frame(*r);
        auto* rolloff = static_cast<RolloffModifierRuntime*>(r.get());
        EXPECT_EQ(instance_.frameGain, rolloff->AxisAttenuation(0, c.heardFrom)) << c.micro.x;
        EXPECT_NE(instance_.frameGain, rolloff->AxisAttenuation(0, mth::MTH_Norm(c.micro))) << c.micro.x;
    }
}

// A channel placed on its own sounds at its own distance's level; one the
// mask leaves out keeps its level; the others follow the instance.
TEST_F(Listening, RolloffGivesAChannelPlacedOnItsOwnItsOwnDistance) {
    struct Case {
        const char* what;
        uint32_t mask;
        bool placeChannel1;
        int32_t want0, want1;  // the channels' levels (instance and own)
    };
    const int32_t at10 = 0, at60 = SND_Nearest(1000.0f * SND_FastLog10(20.0f / 60.0f) * 2.8205557f),
                  at100 = SND_Nearest(1000.0f * SND_FastLog10(20.0f / 100.0f) * 2.8205557f);
    const Case cases[] = {
        {"both placed", 0, true, at10, at60},
        {"one placed, the other follows", 0, false, at10, at100},
        {"channel 1 left out", 0x1, false, at10, 0},
        {"channel 0 left out", 0x2, true, 0, at60},
    };
    for (const Case& c : cases) {
        instance_.channels.clear();
        instance_.channelCount = 2;
        instance_.position = {100, 0, 0};
        RolloffModifier d;
        d.channelMask = c.mask;
        auto r = Runtime(d);
        ASSERT_TRUE(r);
        instance_.ResetFrameGains();
        instance_.SetChannelPosition(0, {10, 0, 0});
        if (c.placeChannel1) instance_.SetChannelPosition(1, {0, 60, 0});
        r->Run(kModFrame, instance_, true);
        EXPECT_EQ(instance_.frameGain, at100) << c.what;
        auto level = [&](uint32_t ch) {
            const SoundChannel* own = instance_.OwnMixChannel(ch);
            return own ? instance_.ChannelLevel(*own) : instance_.frameGain;
        };
        EXPECT_EQ(level(0), c.want0) << c.what;
        EXPECT_EQ(level(1), c.want1) << c.what;
    }
}

// A cone without curves: straight ahead nothing and no filter, a linear
// ramp to silence at the outer cosine, silence and 50 Hz outside; the
// channels the mask leaves out keep their level.
TEST_F(Listening, TheConeRampsFromItsInnerToItsOuterCosine) {
    struct Case {
        float cosine;
        int32_t level, cutOff;
    };
    const Case cases[] = {
        {1.0f, 0, 20000},
        {0.867f, 0, 20000},
        {(0.867f + 0.506f) / 2, -5000, 10000},
        {0.506f, -10000, 50},
        {0.2f, -10000, 50},
        {-1.0f, -10000, 50},
    };
    ConeModifier d;
    for (const Case& c : cases) {
        const float s = std::sqrt(std::max(0.0f, 1 - c.cosine * c.cosine));
        MicroAt({10 * c.cosine, 10 * s, 0});
        auto r = Runtime(d);
        ASSERT_TRUE(r);
        instance_.frameGainExtra = 0;
        Frame(*r);
        EXPECT_NEAR(instance_.frameGain, c.level, 2) << c.cosine;
        EXPECT_NEAR(instance_.frameGainExtra, c.cutOff, 2) << c.cosine;
    }
    // Channel 0 alone: channel 1 is given back what the cone took.
    MicroAt({-10, 0, 0});
    d.channelMask = 0x1;
    instance_.channelCount = 2;
    auto r = Runtime(d);
    Frame(*r);
    EXPECT_EQ(instance_.frameGain, -10000);
    ASSERT_NE(instance_.OwnMixChannel(1), nullptr);
    EXPECT_EQ(instance_.ChannelLevel(*instance_.OwnMixChannel(1)), 0);
    EXPECT_EQ(instance_.OwnMixChannel(0), nullptr);
}

// A source approaching a still microphone is raised; receding, it is
// lowered no further than the minimum factor.
TEST_F(Listening, DopplerRaisesAnApproachingSourceWithinItsFactors) {
    struct Case {
        float velocity, minimum, want;
    };
    const Case cases[] = {
        {-30, 1.0f, 1.1f},   // 100 units away at 30 a second: 1 + 30 / 300
        {30, 1.0f, 1.0f},    // receding: held at the minimum
        {30, 0.5f, 0.9f},
        {-3000, 1.0f, 10.0f},  // held at the maximum
        {0, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        DopplerModifier d;
        d.minFactor = c.minimum;
        auto r = Runtime(d);
        ASSERT_TRUE(r);
        instance_.position = {100, 0, 0};
        instance_.velocity = {c.velocity, 0, 0};
        Frame(*r);
        EXPECT_NEAR(instance_.framePitch, c.want, 1e-5f) << c.velocity << " minimum " << c.minimum;
        EXPECT_EQ(instance_.frameGain, 0) << "heard: no level change without a volume curve";
    }
}

// The cut-off by distance along its curve, the descriptor's without one,
// and the sound areas' occlusion no lower than its floor.
TEST_F(Listening, TheDistanceFilterTakesItsCurvesCutOffOrTheOcclusionsIfLower) {
    struct Case {
        const char* what;
        bool curve, occlusion;
        uint32_t occluded;
        int32_t want;
    };
    const Case cases[] = {
        {"curve at 500 units", true, false, 0, 10500},
        {"no curve", false, false, 0, 5000},
        {"occluded below the floor", false, true, 300, 1000},
        {"occluded above the cut-off", false, true, 8000, 5000},
        {"occlusion not asked", false, false, 300, 5000},
        {"nothing occludes", true, true, 0, 10500},
    };
    static uint32_t occluded = 0;
    auto* before = SoundSystem::occlusionFrequency;
    SoundSystem::occlusionFrequency = [](SoundInstance*) { return occluded; };
    for (const Case& c : cases) {
        occluded = c.occluded;
        DistanceFilterModifier d;
        d.lowestOcclusionCutoff = 1000;
        if (c.occlusion) d.channelMask |= DistanceFilterModifier::kUseOcclusion;
        if (c.curve) {
            mth::Curve* curve = Line(0, 1000, 20000, 1000);
            d.curveRef.Assign(curve);
            mth::MTH_CurveRelease(curve);
        }
        instance_.flags &= ~kLowPassRequested;
        instance_.position = {0, 500, 0};
        auto r = Runtime(d);
        ASSERT_TRUE(r);
        EXPECT_TRUE(instance_.flags & kLowPassRequested) << c.what;
        Frame(*r);
        EXPECT_EQ(instance_.frameGainExtra, c.want) << c.what;
    }
    SoundSystem::occlusionFrequency = before;
}

TEST_F(Listening, AnExtraLevelOpensSpeakerFeedZeroAtItsLevel) {
    ExtraLevelModifier d;
    d.level = -250;
    instance_.outputBase[0] = -10000;
    auto r = Runtime(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(instance_.outputBase[0], 0);
    for (int frame = 0; frame < 2; ++frame) {
        Frame(*r);
        EXPECT_EQ(instance_.outputOffset[0], -250);
    }
    // Flag bit 0 takes the curve's end instead.
    d.flags = 1;
    mth::Curve* curve = Line(0, 1, 0, -12);
    d.curveRef.Assign(curve);
    mth::MTH_CurveRelease(curve);
    auto withCurve = Runtime(d);
    Frame(*withCurve);
    EXPECT_EQ(instance_.outputOffset[0], -1200);
}

// A stopped descriptor with a release modifier keeps its entry playing
// along the release curve (0 to -30 dB over its 2 s, half a second a
// frame), then stops it; a second stop changes nothing.
TEST_F(Listening, AReleaseKeepsTheStoppedSoundPlayingUntilItsCurveHasFaded) {
    sd::DescriptorLayout l;
    l.files = {{kTone, 1}};
    l.group = 9;
    uint32_t two;
    const float seconds = 2.0f;
    std::memcpy(&two, &seconds, 4);
    l.modifiers = {sd::ModifierRecord{4 | 1u << 16, {kDistanceCurve, two}}};
    auto d = sndtest::MakeDescriptor(kDescriptor, l);
    system_->BeginFrame(1);
    auto* i = dynamic_cast<DescriptorInstance*>(system_->CreatePlayingInstance(*d, 0));
    ASSERT_NE(i, nullptr);
    SoundInstance* entry = i->child;
    ASSERT_NE(entry, nullptr);
    system_->Update(1);
    system_->frameTime = 0.5f;
    i->RequestState(kStopRequest);
    i->ApplyRequest();
    EXPECT_EQ(i->playState, kStopping);
    EXPECT_EQ(entry->playState, kPlaying) << "the stop waits for the release";
    // Each frame its serial, as the system's update counts them.
    auto frame = [&] {
        system_->BeginFrame(1);
        ++system_->frameSerial;
        i->ComputeGains(*system_);
    };
    for (const int32_t want : {-750, -1500, -2250}) {
        frame();
        EXPECT_EQ(i->frameGain, want);
        EXPECT_EQ(entry->playState, kPlaying);
        if (want == -1500) {
            i->RequestState(kStopRequest);
            i->Stop();  // again: nothing changes
        }
    }
    frame();
    EXPECT_EQ(i->frameGain, -3000);
    EXPECT_EQ(i->playState, kStopped);
    EXPECT_NE(entry->playState, kPlaying) << "stopped with it";
    system_->StopInstance(i, true);
    system_->BeginFrame(1);
    system_->Update(1);
}

// Panned from where the microphone hears it: across by the horizon row,
// ahead by the sight row, through the microphone's inside and outside
// cosines (0.04362 and 0.9962), by the spread and the project's surround.
TEST_F(Listening, APanFollowsThePlaceTheMicrophoneHearsItFrom) {
    struct Case {
        mth::Vector3 at;
        float spread, surround;
        float x, y;
    };
    const float diagonal = (0.70710678f - 0.04362f) / (0.9962f - 0.04362f);
    const Case cases[] = {
        {{10, 0, 0}, 1, 1, 1, 0},       {{-10, 0, 0}, 1, 1, -1, 0},
        {{0, 10, 0}, 1, 1, 0, 1},       {{0, -10, 0}, 1, 1, 0, -1},
        {{10, 10, 0}, 1, 1, diagonal, diagonal},
        {{10, 0, 0}, 0.5f, 1, 0.5f, 0}, {{10, 0, 0}, 1, 0.5f, 0.5f, 0},
        {{0, 0, 0}, 1, 1, 0, 0},  // at the microphone
    };
    for (const Case& c : cases) {
        PanModifier d;
        d.flags = 0x10000;  // pans from places, the computed pan
        for (PanModifier::Axis& a : d.axes) {
            a.spread = c.spread;
            a.minimum = -1;
            a.maximum = 1;
            a.amount = 1;
        }
        system_->surround = c.surround;
        instance_.position = c.at;
        auto r = Runtime(d);
        ASSERT_TRUE(r);
        Frame(*r);
        EXPECT_NEAR(instance_.panXTarget, c.x, 1e-5f) << c.at.x << " " << c.at.y;
        EXPECT_NEAR(instance_.panYTarget, c.y, 1e-5f) << c.at.x << " " << c.at.y;
        EXPECT_EQ(instance_.panXBlend, 1.0f);
    }
    system_->surround = 1;
}

// Each channel by its mode: the computed pan, its base pan, or a blend of
// the two by distance between the near and far distances (turned round by
// its flag); a channel placed on its own from its own place.
TEST_F(Listening, EachChannelPansByItsModeAndItsOwnPlace) {
    struct Case {
        const char* what;
        uint32_t channelFlags;
        mth::Vector3 at;
        bool own;  // channel 1 placed on its own at (0, -10, 0)
        float x;   // channel 1's pan across
    };
    const Case cases[] = {
        {"computed", 0x10000, {15, 0, 0}, false, 1},
        {"its base", 0x20000, {15, 0, 0}, false, 0.5f},
        {"blended by distance 15", 0x30000, {15, 0, 0}, false, 1 + 0.75f * (0.5f - 1)},
        {"blended, turned round", 0xB0000, {15, 0, 0}, false, 1 + 0.25f * (0.5f - 1)},
        {"blended beyond far", 0x30000, {40, 0, 0}, false, 1},
        {"blended within near", 0x30000, {-5, 0, 0}, false, 0.5f},
        {"own place", 0x10000, {15, 0, 0}, true, 0},
        {"mode 0", 0x0, {15, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        PanModifier d;
        d.flags = 0x10000;
        d.nearDistance = 10;
        d.farDistance = 30;
        d.channelFlags = {0x10000, c.channelFlags};
        for (PanModifier::Axis& a : d.axes) {
            a.spread = a.maximum = a.amount = 1;
            a.minimum = -1;
        }
        d.axes[0].pan[1] = 0.5f;
        instance_.channels.clear();
        instance_.channelCount = 2;
        instance_.position = c.at;
        auto r = Runtime(d);
        ASSERT_TRUE(r);
        instance_.ResetFrameGains();
        if (c.own) instance_.SetChannelPosition(1, {0, -10, 0});
        r->Run(kModFrame, instance_, true);
        const SoundChannel* one = instance_.FindChannel(1);
        ASSERT_NE(one, nullptr) << c.what;
        EXPECT_TRUE(one->flags & SoundChannel::kPanX) << c.what;
        EXPECT_NEAR(one->panX, c.x, 1e-5f) << c.what;
        if (c.own) {
            EXPECT_NEAR(one->panY, -1, 1e-5f) << c.what << ": behind";
        }
        EXPECT_NEAR(instance_.panXTarget, c.at.x < 0 ? -1 : 1, 1e-5f) << c.what << ": the instance takes channel 0's";
    }
}

// A microphone's own curves by the angle off its sight row (negative but
// straight behind, +180) and by distance: the level of the first plus the
// third's, the lower cut-off of the second and the fourth.
TEST_F(Listening, TheMicrophonesOwnCurvesSetTheLevelAndCutOffByAngleAndDistance) {
    struct Case {
        mth::Vector3 at;
        int32_t level, cutOff;
    };
    const Case cases[] = {
        {{0, 10, 0}, -1500 - 100, 10500},  // ahead: angle 0
        {{0, -10, 0}, 0 - 100, 18200},     // behind: +180
        {{10, 0, 0}, -2250 - 100, 5750},   // across: -90
        {{-10, 0, 0}, -2250 - 100, 5750},
        {{0, 90, 0}, -1500 - 900, 3800},   // the distance's cut-off is the lower
    };
    MicroInsert curves;
    curves.type = 1;
    mth::Curve* made[4] = {Line(-180, 180, -30, 0), Line(-180, 180, 1000, 20000), Line(0, 100, 0, -10),
                           Line(0, 100, 20000, 2000)};
    for (int k = 0; k < 4; ++k) {
        curves.curves[k].Assign(made[k]);
        mth::MTH_CurveRelease(made[k]);
    }
    system_->GetMixer()->micros[0].def.inserts.push_back(curves);
    MicDirectivityModifier d;
    auto r = Runtime(d);
    ASSERT_TRUE(r);
    for (const Case& c : cases) {
        instance_.position = c.at;
        instance_.frameGainExtra = 0;
        instance_.flags &= ~kLowPassRequested;
        Frame(*r);
        EXPECT_EQ(instance_.frameGain, c.level) << c.at.x << " " << c.at.y;
        EXPECT_NEAR(instance_.frameGainExtra, c.cutOff, 1) << c.at.x << " " << c.at.y;
        EXPECT_TRUE(instance_.flags & kLowPassRequested);
    }
    // Without the insert: nothing, and an open 20000 Hz.
    system_->GetMixer()->micros[0].def.inserts.clear();
    instance_.frameGainExtra = 0;
    Frame(*r);
    EXPECT_EQ(instance_.frameGain, 0);
    EXPECT_EQ(instance_.frameGainExtra, 20000);
}

// Eight channels' pans at most: a sound of more has its first eight panned.
TEST_F(Listening, APanActsOnEightChannelsAtMost) {
    PanModifier d;
    d.flags = 0x10000;
    d.channelFlags.fill(0x10000);
    for (PanModifier::Axis& a : d.axes) {
        a.spread = a.maximum = a.amount = 1;
        a.minimum = -1;
    }
    instance_.channels.clear();
    instance_.channelCount = 12;
    instance_.position = {10, 0, 0};
    auto r = Runtime(d);
    ASSERT_TRUE(r);
    Frame(*r);
    for (uint32_t ch = 0; ch < 12; ++ch) {
        const SoundChannel* c = instance_.FindChannel(ch);
        EXPECT_EQ(c != nullptr && (c->flags & SoundChannel::kPanX), ch < 8) << ch;
    }
}

}  // namespace
