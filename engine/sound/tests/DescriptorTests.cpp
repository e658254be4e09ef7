#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/Random.h"
#include "core/Sys.h"
#include "kernel/EngineKernel.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/MixInstances.h"
#include "sound/system/Levels.h"
#include "sound/system/Settings.h"
#include "sound/system/System.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/BigFileBuilder.h"
#include "testing/SoundDataBuilder.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;
namespace sd = qeltest::sounddata;
using qeltest::ResourceBuilder;
using sndtest::Frequency;
using sndtest::Peak;

constexpr uint32_t kLow = 0x0E001110;
constexpr uint32_t kHigh = 0x0E001111;
constexpr uint32_t kDescriptor = 0x0E001120;
constexpr uint32_t kScene = 0x0E001130;
constexpr uint32_t kMicro = 0x0E001131;
constexpr uint32_t kRefused = 0x0E001140;
constexpr uint32_t kSnapshot = 0x0E001150;
constexpr uint32_t kMicroSnapshot = 0x0E001151;
constexpr double kAmplitude = 0.5;

class Descriptors : public sndtest::OutputTest {
protected:
    void SetUp() override {
        Add(kLow, "low.wav", wav::PcmFile(wav::Tone(500, 48000, 48000, kAmplitude), 1, 48000));
        Add(kHigh, "high.wav", wav::PcmFile(wav::Tone(1000, 48000, 48000, kAmplitude), 1, 48000));
        // Group 2 under group 1 under the top group 0, which the one microphone hears.
        Add(kScene, "scene.gst",
            sd::GroupSetFile({{0, 0, int32_t(0x80000001u), -100, {}, 0}, {1, 1, 0, -200, {}, 0}, {2, 2, 1, -300, {}, 0}},
                             3));
        Add(kMicro, "micro.mic", sd::MicroSetFile({{0, 0, 0, 0}}, 1));
        // A mix snapshot taking group 2 down by 4 dB, and a micro snapshot.
        Add(kSnapshot, "snapshot.gst", sd::GroupSetFile({{0, 2, 1, -400, {}, 0}}, 1, 150));
        Add(kMicroSnapshot, "snapshot.mic", sd::MicroSetFile({{0, 0, -300, 0}}, 1, 150));
        for (auto [key, bytes] : extra_) Add(key, "extra.snd", bytes);
        Open();
        sndtest::UseManualPump();
        std::fill(std::begin(MTH_RandTable), std::end(MTH_RandTable), 0.5f);
        MTH_RandTableIndex = 0;
    }
    snd::SoundSystem* Mixed(int32_t selector = 1) {
        snd::SoundSystem* s = System(selector);
        snd::SoundSettings r;
        r.sceneMixKey = kScene;
        r.microConfigKey = kMicro;
        s->ApplyProjectSettings(r);
        return s;
    }
    std::unique_ptr<snd::SoundDescriptor> Make(const sd::DescriptorLayout& l) { return sndtest::MakeDescriptor(kDescriptor, l); }
    std::vector<std::pair<uint32_t, qeltest::Bytes>> extra_;
};

TEST_F(Descriptors, TheSettingsLoadTheSceneMixAndTheMicroConfiguration) {
    snd::SoundSystem* s = Mixed();
    ASSERT_NE(s->GetMixer(), nullptr);
    ASSERT_NE(s->GetMixer()->GetSceneMix(), nullptr);
    ASSERT_NE(s->GetMixer()->GetMicroConfig(), nullptr);
    EXPECT_EQ(s->MapMicro(2), int32_t(0x80000001u));
    // The set in use has its stored flags 8..12 cleared and 0x18 set.
    EXPECT_EQ(s->GetMixer()->GetSceneMix()->dataFlags & 0x1F18, 0x18);
    s->Update(1);
    EXPECT_EQ(s->GetMixer()->groups[2].level, -600);
    // The same keys again reload nothing.
    const uint32_t reloads = s->SettingsReloads();
    snd::SoundSettings r;
    r.sceneMixKey = kScene;
    r.microConfigKey = kMicro;
    s->ApplyProjectSettings(r);
    EXPECT_EQ(s->SettingsReloads(), reloads);
}

TEST_F(Descriptors, ADescriptorPlaysItsEntryAtItsVolumeAndItsGroupsLevel) {
    struct Case {
        const char* name;
        int32_t selector;
        uint32_t group;
        int32_t volume;
        float entryVolume;
        int32_t expected;  // mB on each side, the pan law's -301 included
    } cases[] = {
        {"XAudio2, group 2", 1, 2, -600, 0.0f, -600 - 600 - 301},
        {"XAudio2, entry volume", 1, 0, 0, -3.0f, -100 - 300 - 301},
        {"XAudio2, group 70 is skipped", 1, 70, -200, 0.0f, -200 - 301},
        {"DirectSound, group 1", 0, 1, -100, 0.0f, -300 - 100 - 301},
    };
    for (const Case& c : cases) {
        sd::DescriptorLayout l;
        l.playMode = 7;
        l.files = {{kHigh, 1, 0, 100, 0, 0, c.entryVolume, 0}};
        l.volume = c.volume;
        l.group = c.group;
        snd::SoundSystem* s = Mixed(c.selector);
        auto d = Make(l);
        ASSERT_NE(d->File(0), nullptr) << c.name;
        auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
        ASSERT_NE(i, nullptr) << c.name;
        const std::vector<float> out = Play(s, 9600);
        const double want = kAmplitude * SND_MillibelsToLinear(c.expected);
        for (uint32_t ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(Frequency(out, 2, ch, 960), 1000.0, 10.0) << c.name;
            EXPECT_NEAR(Peak(out, 2, ch, 960), want, 0.01) << c.name;
        }
        s->ReleaseInstance(i);
        Play(s, 960);
        EXPECT_EQ(s->InstanceCount(), 0u) << c.name;
        snd::SND_DestroySoundSystem();
    }
}

TEST_F(Descriptors, PlayModesPickTheirEntries) {
    snd::SoundSystem* s = Mixed();
    struct Case {
        const char* name;
        uint32_t mode, flags;
        std::vector<float> chances;
        std::vector<float> random;  // the random table's first values
        std::vector<int32_t> entries;  // played in turn
    } cases[] = {
        {"sequential", 0, 0, {100, 100}, {0.5f}, {0, 1, 0}},
        // Weighted random with no immediate repeat: the played entry has weight 0 for the next pick.
        {"random, no repeat", 1, 0x2, {50, 50}, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, {0, 1, 0}},
        // Each entry once: the weights refill only when all are 0.
        {"random, each once", 1, 0x4, {10, 10, 10}, {0.9f}, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        sd::DescriptorLayout l;
        l.playMode = c.mode;
        l.modeFlags = c.flags;
        for (float chance : c.chances) l.files.push_back({kLow, 1, 0, chance, 0, 0, 0, 0});
        auto d = Make(l);
        std::fill(std::begin(MTH_RandTable), std::end(MTH_RandTable), c.random.back());
        std::copy(c.random.begin(), c.random.end(), MTH_RandTable);
        MTH_RandTableIndex = 0;
        std::vector<int32_t> played;
        for (size_t n = 0; n < c.entries.size(); ++n) {
            auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
            ASSERT_NE(i, nullptr) << c.name;
            played.push_back(i->currentEntry);
            i->Release();
            s->Update(1);
        }
        EXPECT_EQ(played, c.entries) << c.name;
    }
}

TEST_F(Descriptors, PolyphonyStartsEachEntryByItsChance) {
    snd::SoundSystem* s = Mixed();
    sd::DescriptorLayout l;
    l.playMode = 4;
    l.files = {{kLow, 1, 0, 100, 0, 0, 0, 0}, {kHigh, 1, 0, 40, 0, 0, 0, 0}};
    auto d = Make(l);
    // 0.5 x 100 is above the second entry's 40: only the first starts.
    auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
    ASSERT_NE(i, nullptr);
    ASSERT_EQ(i->children.size(), 2u);
    EXPECT_NE(i->children[0], nullptr);
    EXPECT_EQ(i->children[1], nullptr);
    std::vector<float> out = Play(s, 4800);
    EXPECT_NEAR(Frequency(out, 2, 0, 960), 500.0, 5.0);
    // The first entry's second-long tone ends: the instance ends with it
    // and is released, its child too.
    EXPECT_EQ(s->InstanceCount(), 2u);
    out = Play(s, 48000);
    EXPECT_EQ(s->InstanceCount(), 0u);
}

TEST_F(Descriptors, TheReaderCorrectsLimitsAndRefusesWhatItCannotRead) {
    auto bytes = [](auto fill) {
        ResourceBuilder b;
        b.U32(16);
        fill(b);
        b.U16(0).U32(0).U32(0).U16(0).U8(0).U8(0).U32(0);
        return b.Build();
    };
    struct Case {
        const char* name;
        qeltest::Bytes bytes;
        bool ok;
        uint32_t limitation;
        uint16_t maximum;
        bool upgraded;
    } cases[] = {
        {"limitation without maximum", bytes([](ResourceBuilder& b) { b.U16(17).U32(3); }), true, 0, 0, true},
        {"rule 5 keeps itself", bytes([](ResourceBuilder& b) { b.U16(17).U32(5); }), true, 5, 0, false},
        {"maximum without limitation", bytes([](ResourceBuilder& b) { b.U16(16).U16(4); }), true, 0, 0, true},
        {"limited", bytes([](ResourceBuilder& b) { b.U16(17).U32(8).U16(16).U16(2); }), true, 8, 2, false},
        {"modifier of type 29", bytes([](ResourceBuilder& b) { b.U16(18).U32(0x1001D).U32(0); }), false, 0, 0, false},
        // A parent is kept by key, for the resolution to inherit from.
        {"parent", bytes([](ResourceBuilder& b) { b.U16(5).U32(0x1234); }), true, 0, 0, false},
        {"file outside the count", bytes([](ResourceBuilder& b) {
             b.U16(6).U32(1).U16(1).U32(0x10001);
             for (int i = 0; i < 6; ++i) b.U32(0);
         }),
         false, 0, 0, false},
        {"send slot 4", bytes([](ResourceBuilder& b) { b.U16(20).U32(0x10004).U32(2).U32(0).U32(0).U32(0); }), false, 0, 0,
         false},
        {"file count too large", bytes([](ResourceBuilder& b) { b.U16(6).U32(0x7FFFFFFF); }), false, 0, 0, false},
        // An older version is read in its own layout and marked upgraded.
        {"version 15", [] {
             ResourceBuilder b;
             b.U32(15).U16(0).U32(0).U32(0).U16(0).U8(0).U8(0).U32(0);
             return b.Build();
         }(),
         true, 0, 0, true},
        {"version 17", [] {
             ResourceBuilder b;
             b.U32(17).U16(0).U32(0).U32(0).U16(0).U8(0).U8(0).U32(0);
             return b.Build();
         }(),
         false, 0, 0, false},
        {"short tail", [] {
             ResourceBuilder b;
             b.U32(16).U16(0).U32(0);
             return b.Build();
         }(),
         false, 0, 0, false},
        {"loop rows past the end", [] {
             ResourceBuilder b;
             b.U32(16).U16(0).U32(0).U32(0).U16(0).U8(0).U8(0).U32(3).U32(0).U32(0).U32(0).U32(0x40000000);
             return b.Build();
         }(),
         false, 0, 0, false},
    };
    for (const Case& c : cases) {
        snd::SoundDescriptor d;
        EXPECT_EQ(d.LoadFromBytes(kRefused, c.bytes.data(), uint32_t(c.bytes.size())), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(d.limitation, c.limitation) << c.name;
        EXPECT_EQ(d.playingMax, c.maximum) << c.name;
        EXPECT_EQ((d.dataFlags & 0x40) != 0, c.upgraded) << c.name;
    }
    // Play mode 0 keeps exactly one of the mode flags 0x8 and 0x100.
    for (auto [stored, kept] : {std::pair{0u, 0x8u}, std::pair{0x108u, 0x100u}, std::pair{0x8u, 0x8u}}) {
        sd::DescriptorLayout l;
        l.playMode = 0;
        l.modeFlags = stored;
        const qeltest::Bytes b = sd::Descriptor(l);
        snd::SoundDescriptor d;
        ASSERT_TRUE(d.LoadFromBytes(kRefused, b.data(), uint32_t(b.size())));
        EXPECT_EQ(d.modeFlags & 0x108, kept) << stored;
    }
}

TEST_F(Descriptors, LimitationRulesRefuseFadeOrEmulateTheNewcomerOrAVictim) {
    snd::SoundSystem* s = Mixed();
    s->projectOptions = 1;  // emulation on
    using enum sndtest::Outcome;
    struct Case {
        const char* name;
        uint32_t rule;
        uint16_t maximum;
        // The newcomer's fate and the victim's (the second of two playing,
        // 0 or 1), and the counter after the start.
        sndtest::Outcome newcomer;
        int32_t victim;
        sndtest::Outcome victimFate;
        uint16_t counter;
    } cases[] = {
        {"0: no limit, uncounted", 0, 0, kPlays, -1, kPlays, 0},
        {"1: refused when full", 1, 2, kRefused, -1, kPlays, 2},
        {"1: room left", 1, 3, kPlays, -1, kPlays, 3},
        {"2: the oldest fades", 2, 2, kPlays, 0, kFaded, 2},
        {"3: the quietest fades", 3, 2, kPlays, 1, kFaded, 2},
        {"4: the lowest priority fades", 4, 2, kPlays, 0, kFaded, 2},
        {"5: a category without a node admits", 5, 2, kPlays, -1, kPlays, 0},
        {"6: the oldest is emulated", 6, 2, kPlays, 0, kEmulated, 2},
        {"7: admitted by its key", 7, 2, kPlays, -1, kPlays, 0},
        {"8: the newcomer starts emulated", 8, 2, kEmulated, -1, kPlays, 2},
    };
    for (const Case& c : cases) {
        sd::DescriptorLayout l;
        l.files = {{kHigh, 1}};
        l.limitation = c.rule;
        l.maximum = c.maximum;
        auto d = Make(l);
        snd::DescriptorInstance* playing[2];
        for (int n = 0; n < 2; ++n) {
            playing[n] = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
            ASSERT_NE(playing[n], nullptr) << c.name;
            // Two ticks apart: the first is the older.
            ASSERT_TRUE(qeltest::PollFor([&] { return SYS_GetTime() > playing[n]->admitTime + 0.001; })) << c.name;
        }
        playing[0]->finalGain = -500;
        playing[1]->finalGain = -2000;
        playing[0]->priority = 10;
        playing[1]->priority = 20;
        auto* newcomer = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
        ASSERT_NE(newcomer, nullptr) << c.name;
        EXPECT_EQ(sndtest::Fate(newcomer), c.newcomer) << c.name;
        for (int n = 0; n < 2; ++n) EXPECT_EQ(sndtest::Fate(playing[n]), n == c.victim ? c.victimFate : kPlays) << c.name << " " << n;
        EXPECT_EQ(d->playingCount, c.counter) << c.name;
        if (c.victimFate == kFaded) {
            // The urgent fade doubles its step each frame until the victim stops.
            Play(s, 480 * 8);
            EXPECT_FALSE(s->InList(playing[c.victim])) << c.name;
        }
        for (snd::SoundInstance* i : {static_cast<snd::SoundInstance*>(newcomer), static_cast<snd::SoundInstance*>(playing[0]),
                                      static_cast<snd::SoundInstance*>(playing[1])})
            if (s->InList(i) && i->request != snd::kReleaseRequest) i->Release();
        Play(s, 480);
        EXPECT_EQ(s->InstanceCount(), 0u) << c.name;
        EXPECT_EQ(d->playingCount, 0) << c.name;
    }
}

TEST_F(Descriptors, SnapshotsApplyWhilePlayingAndTheSetsInForceAreNotPlayed) {
    snd::SoundSystem* s = Mixed();
    auto* scene = dynamic_cast<snd::SoundData*>(s->GetMixer()->GetSceneMix());
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(s->CreatePlayingInstance(*scene, 0), nullptr);
    auto* config = dynamic_cast<snd::SoundData*>(s->GetMixer()->GetMicroConfig());
    EXPECT_EQ(s->CreatePlayingInstance(*config, 0), nullptr);

    auto* mix = dynamic_cast<snd::SoundData*>(Load(kSnapshot, 5));
    auto* micro = dynamic_cast<snd::SoundData*>(Load(kMicroSnapshot, 6));
    ASSERT_TRUE(mix && micro);
    s->Update(1);
    EXPECT_EQ(s->GetMixer()->groups[2].level, -600);
    snd::SoundInstance* a = s->CreatePlayingInstance(*mix, 0);
    snd::SoundInstance* b = s->CreatePlayingInstance(*micro, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->priority, 150 | 0x2000);
    for (int tick = 0; tick < 3; ++tick) {
        s->BeginFrame(1);
        s->Update(1);
        EXPECT_EQ(s->GetMixer()->groups[2].level, -1000) << tick;
        EXPECT_EQ(s->GetMixer()->GetMicro(0)->def.level, -300) << tick;
    }
    // A stop without a fade-out curve ends the snapshot at once.
    s->StopInstance(a, false);
    s->StopInstance(b, false);
    s->BeginFrame(1);
    s->Update(1);
    EXPECT_EQ(s->GetMixer()->groups[2].level, -600);
    EXPECT_EQ(s->GetMixer()->GetMicro(0)->def.level, 0);
    s->Update(1);
    EXPECT_EQ(s->InstanceCount(), 0u);
}

TEST_F(Descriptors, ABlankEntryPlaysTheSharedSilenceForItsDuration) {
    snd::SoundSystem* s = Mixed();
    sd::DescriptorLayout l;
    l.playMode = 0;
    l.files = {{kHigh, 1}, {0, 1, 0.05f}};
    auto d = Make(l);
    auto* first = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
    ASSERT_NE(first, nullptr);
    first->Release();
    auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->currentEntry, 1);
    auto* silence = dynamic_cast<snd::SilenceInstance*>(i->child);
    ASSERT_NE(silence, nullptr);
    EXPECT_FLOAT_EQ(silence->GetDuration(), 0.05f);
    // Ticks of 10 ms: busy for the ticks that cover 50 ms, then done.
    EngineKernel* k = ENG_GetKernel();
    ASSERT_NE(k, nullptr);
    const float frame = k->frameTime;
    k->frameTime = 0.01f;
    int ticks = 0;
    for (; ticks < 20 && s->InList(i); ++ticks) {
        s->BeginFrame(1);
        s->Update(1);
    }
    k->frameTime = frame;
    EXPECT_GE(ticks, 5);
    EXPECT_LE(ticks, 8);
    EXPECT_EQ(s->InstanceCount(), 0u);
}

TEST_F(Descriptors, PlacementMeasuresTheVelocityAfterTheFirstFrame) {
    snd::SoundSystem* s = Mixed();
    sd::DescriptorLayout l;
    l.files = {{kHigh, 1}};
    auto d = Make(l);
    auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
    ASSERT_NE(i, nullptr);
    // A source that is no world object is passed over: the fixed place holds.
    int notAnObject = 0;
    i->Attach(&notAnObject, &notAnObject, SND_ChannelNone);
    EngineKernel* k = ENG_GetKernel();
    ASSERT_NE(k, nullptr);
    const float frame = k->frameTime;
    struct Step {
        float frameTime;
        mth::Vector3 place, velocity;
    } steps[] = {
        {0.01f, {1, 2, 3}, {0, 0, 0}},      // the first placement has no velocity
        {0.01f, {2, 2, 2}, {100, 0, -100}},
        {0.0f, {4, 2, 2}, {2, 0, 0}},       // no frame time: the raw difference
    };
    for (const Step& step : steps) {
        k->frameTime = step.frameTime;
        i->fixedPosition = step.place;
        s->BeginFrame(1);
        s->Update(1);
        EXPECT_EQ(i->position, step.place);
        EXPECT_NEAR(i->velocity.x, step.velocity.x, 1e-3f);
        EXPECT_NEAR(i->velocity.z, step.velocity.z, 1e-3f);
        ASSERT_NE(i->child, nullptr);
        EXPECT_EQ(i->child->position, step.place);  // the entry sounds where its container is
    }
    k->frameTime = frame;
    i->Release();
    s->Update(1);
}

TEST(WeightedPick, SumsAtOrBelowATenthPickNothing) {
    std::fill(std::begin(MTH_RandTable), std::end(MTH_RandTable), 0.5f);
    MTH_RandTableIndex = 0;
    const float none[] = {0.05f, 0.05f};
    EXPECT_EQ(snd::SND_PickWeightedRandom(none, 0, 2), -1);
    EXPECT_EQ(snd::SND_PickWeightedRandom(nullptr, 0, 2), -1);
    const float w[] = {1.0f, 1.0f, 2.0f};
    EXPECT_EQ(snd::SND_PickWeightedRandom(w, 0, 3), 2);  // 0.5 x 4 = 2: past the first two
    EXPECT_EQ(snd::SND_PickWeightedRandom(w, 0, 2), 1);
    EXPECT_EQ(snd::SND_PickWeightedRandom(w, 1, 3), 2);
}

}  // namespace
