// The sound linker: its data resource over the version gates (both byte
// orders, a version it refuses, the obsolete block), its record, and the
// entries it plays and moves between through a real output.
#include <gtest/gtest.h>

#include "modifiers/tests/sound_component_support.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "core/math/Curve.h"
#include "modifiers/sound/SoundLinker.h"
#include "sound/system/Instance.h"
#include "sound/system/System.h"
#include "sound/system/Settings.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/CurveBuilder.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/SoundLinkerBuilder.h"
#include "testing/SoundDataBuilder.h"
#include "testing/WaveFileBuilder.h"
#include "world/WorldServices.h"

namespace {

using qeltest::Bytes;
using qeltest::ResourceBuilder;
using namespace qeltest::soundlinker;
namespace wav = qeltest::wav;

constexpr uint32_t kA = 0x0B001861, kB = 0x0B001862, kScene = 0x0B001863, kMicro = 0x0B001864;
constexpr uint32_t kData(uint32_t n) { return 0x0B001870u + n; }
constexpr uint32_t kLinker(uint32_t n) { return 0x06001880u + n; }

class SoundLinkers : public SoundComponentTest<SNL_SoundLinker> {
protected:
    void SetUp() override {
        AddMix(kScene, kMicro);
        Add(kA, "a.wav", wav::PcmFile(wav::Tone(500, 48000, 4800, 0.5), 1, 48000));
        Add(kB, "b.wav", wav::PcmFile(wav::Tone(800, 48000, 48000, 0.5), 1, 48000));
    }
    SNL_SoundLinker* Load(uint32_t key) { return LoadWith(key, SNL_Load); }
    SNL_Data* LoadData(uint32_t key) {
        SNL_Data* d = nullptr;
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&d), SNL_DataLoad, "SNL_DataLoad");
        wor::ProcessRequests();
        if (d) data_.push_back(d);
        return d;
    }
    void Frames(SNL_SoundLinker* l, int n) {
        for (int f = 0; f < n; ++f) {
            system_->BeginFrame(1);
            system_->frameTime = 0.01f;
            l->Update();
            system_->Update(1);
            audio::Mixer::Get().Pump(audio::kPassFrames);
            (void)audio::Mixer::Get().TakeCaptured();
        }
    }
    void TearDown() override {
        for (SNL_Data* d : data_) SNL_DataRelease(d);
        SoundComponentTest::TearDown();
    }
    std::vector<SNL_Data*> data_;
};

TEST_F(SoundLinkers, TheDataIsReadByItsVersionGatesInBothByteOrders) {
    const std::vector<std::vector<uint32_t>> rows = {{9, 0}, {1, 9}};
    // The second transition's sound: old data drops the transition, and
    // must not ask for the sound into it.
    const std::vector<Transition> ts = {{1, 2, 0.5f, 0.75f, 2.0f}, {0, 0, 0, 0, 0, kB}};
    struct Case {
        const char* what;
        uint32_t version;
        bool big;
        uint32_t obsolete;
        // expected
        std::vector<uint32_t> ids;
        uint16_t resume;
        float chainReturn, duration;
        bool secondTransition;
    };
    const Case cases[] = {
        {"version 0: ids by index, index 1 means none", 0, false, 0, {0, 1}, 0, 0, 0, false},
        {"version 1, big-endian", 1, true, 0, {40, 30}, 0, 0, 0, false},
        {"version 4 without the obsolete block", 4, false, 0, {40, 30}, 0, 0, 0.5f, true},
        {"version 4 with it", 4, true, 1, {40, 30}, 0, 0, 0.5f, true},
        {"version 6", 6, false, 0, {40, 30}, 1, 2.0f, 0.5f, true},
    };
    uint32_t n = 0;
    for (const Case& c : cases) Add(kData(n++), "d.snd", DataFile(c.version, {kA, kB}, {40, 30}, rows, ts, c.big, c.obsolete));
    Add(kData(n), "seven.snd", DataFile(7, {kA, kB}, {40, 30}, rows, ts));
    Start();
    n = 0;
    for (const Case& c : cases) {
        wor::SetDataSwap(c.big);
        SNL_Data* d = LoadData(kData(n++));
        wor::SetDataSwap(false);
        ASSERT_NE(d, nullptr) << c.what;
        ASSERT_EQ(d->entries.size(), 2u) << c.what;
        EXPECT_EQ(d->entries[0].id, c.ids[0]) << c.what;
        EXPECT_EQ(d->entries[1].id, c.ids[1]) << c.what;
        EXPECT_EQ(d->entries[0].transitionIdx, rows[0]) << c.what;
        EXPECT_NE(d->entries[0].first, nullptr) << c.what;
        EXPECT_EQ(d->entries[0].second, nullptr) << c.what;
        EXPECT_EQ(d->Find(c.ids[1]), 1) << c.what;
        EXPECT_EQ(d->Find(12345), -1) << c.what;
        const SNL_Transition* t = d->GetTransition(0, 1);
        ASSERT_NE(t, nullptr) << c.what;
        EXPECT_EQ(t->resume, c.resume) << c.what;
        EXPECT_EQ(t->syncMode, 2) << c.what;
        EXPECT_FLOAT_EQ(t->fadeOutStart, 0.5f) << c.what;
        EXPECT_FLOAT_EQ(t->nextStart, 0.75f) << c.what;
        EXPECT_FLOAT_EQ(t->chainReturn, c.chainReturn) << c.what;
        EXPECT_FLOAT_EQ(t->fadeOutDuration, c.duration) << c.what;
        const SNL_Transition* back = d->GetTransition(1, 0);
        EXPECT_EQ(back != nullptr, c.secondTransition) << c.what;
        if (back) {
            EXPECT_NE(back->sound, nullptr) << c.what << ": a kept transition's sound is loaded";
        }
        EXPECT_EQ(d->GetTransition(0, 0), nullptr) << c.what;  // none to itself
        EXPECT_EQ(d->GetTransition(0, 2), nullptr) << c.what;  // past the entries
    }
    EXPECT_EQ(LoadData(kData(n)), nullptr);
}

TEST_F(SoundLinkers, ALinkerStartsMovesAndStopsThroughItsTransitions) {
    // A (id 40) to B (id 30) at once, B starting 0.05 s on; none back.
    Add(kData(0), "d.snd", DataFile(6, {kA, kB}, {40, 30}, {{9, 0}, {9, 9}}, {{0, 0, 0.0f, 0.05f, 0}}));
    Add(kLinker(0), "l.snl", LinkerFile(kData(0)));
    Add(kLinker(1), "old.snl", LinkerFile(kData(0), 0));
    Start();
    SNL_SoundLinker* l = Load(kLinker(0));
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->data, nullptr);
    EXPECT_EQ(l->StatusGet(), 0);
    EXPECT_EQ(l->Start(99), nullptr);  // no such entry
    snd::SoundInstance* a = l->Start(40);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(l->StatusGet(), 1);
    EXPECT_EQ(l->Start(40), nullptr);  // no transition to itself
    EXPECT_EQ(l->currentGroup.first, a);
    Frames(l, 2);
    snd::SoundInstance* b = l->Start(30);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(l->StatusGet(), 2);
    EXPECT_EQ(l->next, 1);
    Frames(l, 10);
    EXPECT_EQ(l->StatusGet(), 1);
    EXPECT_EQ(l->current, 1);
    EXPECT_EQ(l->currentGroup.first, b);
    EXPECT_EQ(l->Start(40), nullptr);  // no transition back
    l->SetPosition({1, 2, 3});
    EXPECT_FLOAT_EQ(b->position.y, 2.0f);
    l->Stop();
    EXPECT_EQ(l->StatusGet(), 1);
    EXPECT_EQ(l->state, SNL_SoundLinker::kStopped);
    // Idle or stopped, any entry starts again from its beginning.
    EXPECT_NE(l->Start(40), nullptr);
    EXPECT_EQ(l->current, 0);
    // A header version of 0 is followed by a version word.
    SNL_SoundLinker* old = Load(kLinker(1));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->dataKey, kData(0));
}

// Fades by curve: A fades out over 0.1 s from 0 to -40 dB while B fades
// in from -40 to 0 dB; each frame's gains follow the curves, B takes over
// when its fade is over and keeps the curve's last gain.
constexpr uint32_t kLongA = 0x0B001201, kFadeOut = 0x0E001202, kFadeIn = 0x0E001203;

TEST_F(SoundLinkers, FadeCurvesShapeBothEntriesGainsFrameByFrame) {
    Add(kLongA, "long-a.wav", wav::PcmFile(wav::Tone(500, 48000, 48000, 0.5), 1, 48000));
    Add(kFadeOut, "out.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, -40, 0, 1, 0)));
    Add(kFadeIn, "in.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, -40, 0, 0, 1)));
    Transition t;
    t.fadeOutCurve = kFadeOut;
    t.fadeInCurve = kFadeIn;
    t.fadeOutDuration = t.fadeInDuration = 0.1f;
    Add(kData(5), "fade.snd", DataFile(6, {kLongA, kB}, {1, 2}, {{9, 0}, {9, 9}}, {t}));
    Add(kLinker(5), "fade.snl", LinkerFile(kData(5)));
    Start();
    SNL_SoundLinker* l = Load(kLinker(5));
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->data, nullptr);
    const SNL_Transition* tr = l->data->GetTransition(0, 1);
    ASSERT_NE(tr, nullptr);
    ASSERT_NE(tr->fadeOutCurve, nullptr);
    ASSERT_NE(tr->fadeInCurve, nullptr);
    ASSERT_NE(l->Start(1), nullptr);
    Frames(l, 2);
    snd::SoundInstance* a = l->currentGroup.first;
    snd::SoundInstance* b = l->Start(2);
    ASSERT_NE(b, nullptr);
    for (int f = 1; f <= 5; ++f) {
        Frames(l, 1);
        // time = f x 10 ms, a tenth of the fades a frame.
        EXPECT_NEAR(l->currentGroup.gainOffset, -400 * f, 2) << "frame " << f;
        EXPECT_NEAR(l->nextGroup.gainOffset, -4000 + 400 * f, 2) << "frame " << f;
        EXPECT_EQ(l->currentGroup.first, a);
    }
    Frames(l, 10);
    EXPECT_EQ(l->state, SNL_SoundLinker::kPlaying);
    EXPECT_EQ(l->currentGroup.first, b) << "B takes over once both fades are over";
    EXPECT_EQ(l->currentGroup.gainOffset, 0) << "the fade-in's last gain";
    EXPECT_EQ(l->nextGroup.first, nullptr);

    // Asked for the entry it is moving to while that fades in: the move
    // completes at once, and the entry keeps no gain of the fade.
    l->Stop();
    ASSERT_NE(l->Start(1), nullptr);
    Frames(l, 2);
    snd::SoundInstance* again = l->Start(2);
    ASSERT_NE(again, nullptr);
    Frames(l, 3);
    EXPECT_LT(l->nextGroup.gainOffset, -2000) << "fading in";
    EXPECT_EQ(l->Start(2), nullptr) << "no transition from the entry to itself";
    EXPECT_EQ(l->state, SNL_SoundLinker::kPlaying);
    EXPECT_EQ(l->currentGroup.first, again);
    EXPECT_EQ(l->currentGroup.gainOffset, 0);
    Frames(l, 1);
    EXPECT_EQ(l->currentGroup.gainOffset, 0);
}

// A → B on a marker of A: the linker waits at A's next qualifying marker
// (by label word and number modulo, at least the lead before it), follows
// A's play position there and crosses in the frame before A reaches it.
constexpr uint32_t kMarkedA = 0x0B001204;

TEST_F(SoundLinkers, AMarkerSyncWaitsForTheNextQualifyingMarkerOfThePlayingEntry) {
    Add(kMarkedA, "marked-a.wav",
        wav::MarkedPcmFile(wav::Tone(500, 48000, 48000, 0.5), 1, 48000,
                           {{12000, "bar1"}, {24000, "bar2"}, {30000, "beat4"}, {36000, "bar3"}}));
    const uint32_t bar = 'b' | 'a' << 8 | 'r' << 16, none = 'n' | 'o' << 8 | 'n' << 16 | 'e' << 24;
    struct Case {
        const char* what;
        uint16_t sync, modulo;
        uint32_t id;
        float nextStart;
        uint32_t marker;  // 0: at once
    } cases[] = {
        {"the next marker", 1, 0, 0, 0.0f, 12000},
        {"a bar whose number is even", 1, 2, bar, 0.0f, 24000},
        {"by label alone", 1, 0, 'b' | 'e' << 8 | 'a' << 16 | 't' << 24, 0.0f, 30000},
        {"the next one is closer than the lead", 1, 0, bar, -0.3f, 24000},
        {"no marker qualifies", 1, 0, none, 0.0f, 0},
        {"another sync mode", 3, 0, 0, 0.0f, 0},
    };
    for (uint32_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        Transition t;
        t.sync = c.sync;
        t.markerModulo = c.modulo;
        t.markerId = c.id;
        t.nextStart = c.nextStart;
        t.fadeOutStart = 0.05f;
        Add(kData(10 + k), "marker.snd", DataFile(6, {kMarkedA, kB}, {1, 2}, {{9, 0}, {9, 9}}, {t}));
        Add(kLinker(10 + k), "marker.snl", LinkerFile(kData(10 + k)));
    }
    Start();
    for (uint32_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SNL_SoundLinker* l = Load(kLinker(10 + k));
        ASSERT_NE(l, nullptr) << c.what;
        snd::SoundInstance* a = l->Start(1);
        ASSERT_NE(a, nullptr) << c.what;
        Frames(l, 10);
        const int64_t asked = a->GetPositionSamples(false);
        snd::SoundInstance* b = l->Start(2);
        ASSERT_NE(b, nullptr) << c.what;
        if (c.marker == 0) {
            EXPECT_EQ(l->state, SNL_SoundLinker::kCrossing) << c.what;
            EXPECT_EQ(l->time, 0.0f) << c.what;
            l->Stop();
            Frames(l, 2);
            continue;
        }
        EXPECT_EQ(l->state, SNL_SoundLinker::kWaiting) << c.what;
        EXPECT_EQ(l->targetSample, c.marker) << c.what;
        EXPECT_NEAR(l->time, -float(c.marker - asked) / 48000.0f, 1e-4f) << c.what;
        // Frame by frame the time follows A to the marker; B waits for it.
        int64_t crossedAt = -1;
        for (int f = 0; f < 100 && crossedAt < 0; ++f) {
            const int64_t before = a->GetPositionSamples(false);
            Frames(l, 1);
            if (l->state != SNL_SoundLinker::kWaiting) {
                crossedAt = before;
            } else {
                EXPECT_NEAR(l->time, -float(int64_t(c.marker) - before) / 48000.0f, 1e-4f) << c.what;
                if (c.nextStart >= 0.0f) {
                    EXPECT_NE(b->playState, snd::kPlaying) << c.what << ": B started before the marker";
                }
            }
        }
        ASSERT_GE(crossedAt, 0) << c.what;
        EXPECT_LE(crossedAt, int64_t(c.marker)) << c.what;
        EXPECT_GE(crossedAt + 2 * 480, int64_t(c.marker)) << c.what << ": crossed a frame early at most";
        Frames(l, 20);
        EXPECT_EQ(l->currentGroup.first, b) << c.what;
        EXPECT_EQ(b->playState, snd::kPlaying) << c.what;
        l->Stop();
        Frames(l, 2);
    }
}

// The position jumping over the sync point (a long frame) still moves
// the linker on at once rather than waiting for the sound to come round.
TEST_F(SoundLinkers, AFrameThatCarriesThePositionPastTheMarkerStillCrosses) {
    Add(kMarkedA, "marked-a.wav",
        wav::MarkedPcmFile(wav::Tone(500, 48000, 48000, 0.5), 1, 48000, {{12000, "bar1"}}));
    Transition t;
    t.sync = 1;
    Add(kData(30), "jump.snd", DataFile(6, {kMarkedA, kB}, {1, 2}, {{9, 0}, {9, 9}}, {t}));
    Add(kLinker(30), "jump.snl", LinkerFile(kData(30)));
    Start();
    SNL_SoundLinker* l = Load(kLinker(30));
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->Start(1), nullptr);
    Frames(l, 2);
    ASSERT_NE(l->Start(2), nullptr);
    ASSERT_EQ(l->state, SNL_SoundLinker::kWaiting);
    // The sound plays on while the linker misses its updates.
    for (int f = 0; f < 40; ++f) {
        system_->BeginFrame(1);
        system_->Update(1);
        audio::Mixer::Get().Pump(audio::kPassFrames);
        (void)audio::Mixer::Get().TakeCaptured();
    }
    ASSERT_GT(l->currentGroup.first->GetPositionSamples(false), 12000);
    Frames(l, 1);
    EXPECT_NE(l->state, SNL_SoundLinker::kWaiting);
}

TEST(SoundLinkerCurveGain, TheTimeMapsOntoTheCurveAndEndsPastIt) {
    // Linear from (0, -40 dB) to (2, 0 dB).
    const uint32_t words[10] = {0, 0, 0, 0, 0x00010001u, 0x3F800000u, 0x3F800000u, 0, 0, 1};
    float keys[10];
    std::memcpy(keys, words, sizeof keys);
    mth::Curve* c = mth::MTH_CurveCreate(0, 2, -40, 0, keys, 10);
    ASSERT_NE(c, nullptr);
    struct Row {
        float t, duration;
        int32_t gain;
        bool ended;
    };
    const Row rows[] = {
        {1, 0, -2000, false},   // a duration of 0: t itself
        {-1, 0, -4000, false},  // before the fade: its first gain, not ended
        {2, 0, 0, false},       // at the range's end
        {3, 0, 0, true},        // past it
        {0.5f, 1, -3000, false},  // t / duration = 0.5
        {3, 1, 0, true},
        {0.0125f, 0, -3975, false},
        {std::numeric_limits<float>::quiet_NaN(), 0, -4000, false},
    };
    for (const Row& r : rows) {
        const SNL_Gain g = SNL_CurveGain(r.t, r.duration, c);
        EXPECT_EQ(g.gain, r.gain) << r.t << " over " << r.duration;
        EXPECT_EQ(g.ended, r.ended) << r.t << " over " << r.duration;
    }
    const SNL_Gain none = SNL_CurveGain(1, 1, nullptr);
    EXPECT_EQ(none.gain, 0);
    EXPECT_TRUE(none.ended);
    mth::MTH_CurveRelease(c);
}

}  // namespace

// The engine types' prototypes go after the sound system at shut-down: a
// linker that held nothing must not make a new one on its way out.
TEST(SoundLinkerRelease, ALinkerThatHeldNothingMakesNoSoundSystemAsItGoes) {
    snd::SND_DestroySoundSystem();
    delete new SNL_SoundLinker;
    EXPECT_EQ(snd::SND_FindSoundSystem(), nullptr);
}
