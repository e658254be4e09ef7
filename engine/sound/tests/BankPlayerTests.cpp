// The sound-bank player frame by frame: its states and limits, its
// conditions, its instance maximum with restarts, the stop latency, and
// where it places the instances it starts.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "sound/data/SoundBankPlayer.h"
#include "sound/data/SoundLists.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Instance.h"
#include "sound/system/Settings.h"
#include "sound/system/System.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/SoundDataBuilder.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;
namespace sd = qeltest::sounddata;
using namespace snd;

// Answers a player's questions from plain fields, so a test sets up a zone, switch or localizer by
// assigning a member before the step that needs it. The fields keep their values until they are
// assigned again, so a table-driven test has to set the ones it depends on for each row.
struct FakeHost : SoundBankHost {
    void* Owner() const override { return nullptr; }
    mth::Vector3 OwnerPosition() const override { return owner; }
    // Zone 0 is the one zone that exists. The return value is `inside` even for another zone, so a
    // caller has to look at `known` first: for zone 3 with `inside` false, inverting the plain
    // answer would wrongly give true.
    bool ZoneHolds(uint32_t zone, const void*, bool* known) const override {
        *known = zone == 0;
        return inside;
    }
    bool TriggerValid(const void* t) const override { return t != nullptr; }
    // Counts the call before answering, so a test can tell how often a trigger fired. The pointer
    // serves as a map key and is not dereferenced, which is why the address of any local int will
    // do.
    bool CallTrigger(const void* t) override {
        ++calls[t];
        return triggerResult;
    }
    bool ZoneRandomPoint(uint32_t, const float r[3], mth::Vector3* out) const override {
        *out = {r[0], r[1], r[2]};
        return true;
    }
    // Reference 0 stands for a missing object. Any other reference puts its own number on x, so a
    // placement target of 7 is expected at {7, 0, 0}.
    bool ObjectPosition(uint32_t ref, int32_t, mth::Vector3* out) const override {
        if (ref == 0) return false;
        *out = {float(ref), 0, 0};
        return true;
    }
    // Fails for an unlisted reference and, when the flag is asked for, for every localizer while
    // `flagged` is false. Either way `out` is left untouched.
    bool LocalizerPosition(uint32_t ref, bool needFlag8, mth::Vector3* out) const override {
        auto it = localizers.find(ref);
        if (it == localizers.end() || (needFlag8 && !flagged)) return false;
        *out = it->second;
        return true;
    }
    const uint16_t* SwitchTable() const override { return hasSwitches ? switches : nullptr; }

    // Away from the positions the tests give to objects and localizers, so a sound found at x =
    // 100 has fallen back to its owner.
    mth::Vector3 owner{100, 0, 0};
    bool inside = false, triggerResult = true, flagged = true, hasSwitches = true;
    // Index 70 in the condition table lies past these 64 entries; the player is expected to read
    // it as 0 without touching the array.
    uint16_t switches[64] = {};
    std::map<const void*, int> calls;
    std::map<uint32_t, mth::Vector3> localizers;
};

// Packs four values into one word, a byte apiece from the lowest up, so an argument has to stay
// below 256 or it spills into the next. Mode(4, 0, 1) gives 0x00010004 and Mode(4, 0, 0, 1) gives
// 0x01000004.
constexpr uint32_t Mode(uint32_t condition, uint32_t inverted = 0, uint32_t limit = 0, uint32_t restart = 0) {
    return condition | inverted << 8 | limit << 16 | restart << 24;
}

TEST(BankConditions, EachKindWithItsInversion) {
    FakeHost host;
    host.switches[5] = 1;
    const int trigger = 0;
    struct Case {
        const char* what;
        uint32_t mode, param;
        bool inside, hasSwitches;
        const void* trigger;
        float request;
        uint16_t count;
        bool want;
    };
    // Inversion does not treat every missing subject alike. An unknown zone or a null trigger
    // fails even when inverted, while a missing switch table counts as a switch reading 0, so the
    // inverted form holds.
    const Case cases[] = {
        {"zone, inside", Mode(1), 0, true, true, nullptr, 0, 0, true},
        {"zone inverted, outside: plays", Mode(1, 1), 0, false, true, nullptr, 0, 0, true},
        {"zone inverted, inside", Mode(1, 1), 0, true, true, nullptr, 0, 0, false},
        {"no such zone, even inverted", Mode(1, 1), 3, false, true, nullptr, 0, 0, false},
        {"trigger", Mode(2), 0, false, true, &trigger, 0, 0, true},
        {"trigger inverted", Mode(2, 1), 0, false, true, &trigger, 0, 0, false},
        {"no trigger", Mode(2, 1), 0, false, true, nullptr, 0, 0, false},
        {"once, not played", Mode(3), 0, false, true, nullptr, 0, 0, true},
        {"once, played", Mode(3), 0, false, true, nullptr, 0, 1, false},
        {"always", Mode(4), 0, false, true, nullptr, 0, 0, true},
        {"request", Mode(5), 0, false, true, nullptr, 1, 0, true},
        {"no request", Mode(6), 0, false, true, nullptr, 0, 0, false},
        {"switch 5 set", Mode(7), 5, false, true, nullptr, 0, 0, true},
        {"switch 70 reads 0", Mode(7), 70, false, true, nullptr, 0, 0, false},
        {"switch 70 inverted", Mode(7, 1), 70, false, true, nullptr, 0, 0, true},
        {"no switch table", Mode(7), 5, false, false, nullptr, 0, 0, false},
        {"no switch table, inverted", Mode(7, 1), 5, false, false, nullptr, 0, 0, true},
        {"kind 9", Mode(9), 0, false, true, nullptr, 0, 0, false},
    };
    for (const Case& c : cases) {
        // A fresh record per row keeps counts and requests from carrying over. The play and stop
        // fields get the same values because both conditions are expected to judge them alike.
        SoundPlayer p;
        p.playMode = c.mode;
        p.playParam = c.param;
        p.playTrigger = c.trigger;
        p.playRequest = c.request;
        p.playCount = c.count;
        p.stopMode = c.mode;
        p.stopParam = c.param;
        p.stopTrigger = c.trigger;
        p.stopRequest = c.request;
        p.stopCount = c.count;
        host.inside = c.inside;
        host.hasSwitches = c.hasSwitches;
        // The player works on the caller's record: later tests read state and counts back from it.
        // The record is therefore declared before the player, so that it is destroyed after it.
        SoundBankPlayer player(p, host, {});
        EXPECT_EQ(player.PlayCondition(), c.want) << c.what;
        EXPECT_EQ(player.StopCondition(), c.want) << c.what << " (stop)";
    }
}

class Banks : public sndtest::OutputTest {
protected:
    static constexpr uint32_t kShort = 0x0E001211, kScene = 0x0E001212, kMicro = 0x0E001213,
                              kStereo = 0x0E001214;
    void SetUp() override {
        Add(kShort, "short.wav", wav::PcmFile(wav::Tone(1000, 48000, 960, 0.5), 1, 48000));
        Add(kStereo, "stereo.wav", wav::PcmFile(wav::Tone(1000, 48000, 1920, 0.5), 2, 48000));
        Add(kScene, "scene.gst", sd::GroupSetFile({{0, 0, int32_t(0x80000001u), 0, {}, 0}}, 1));
        Add(kMicro, "micro.mic", sd::MicroSetFile({{0, 0, 0, 0}}, 1));
        Open();
        sndtest::UseManualPump();
        system_ = System();
        SoundSettings r;
        r.sceneMixKey = kScene;
        r.microConfigKey = kMicro;
        system_->ApplyProjectSettings(r);
        // The cast gives null if the load fails or yields another type. A fatal assertion in SetUp
        // keeps the test body from running, so the tests can use the pointer unchecked.
        sound_ = dynamic_cast<SoundData*>(Load(kShort, 1));
        ASSERT_NE(sound_, nullptr);
    }
    // One frame: the player's step, then the system's frame and a pass.
    void Frame(SoundBankPlayer& player) {
        // 480 frames at 48000 Hz last 10 ms, the same as this frame time, so the player's timers
        // and the sound advance together. The 20 ms sound thus spans two such frames.
        system_->frameTime = 0.01f;
        player.Update(*system_);
        Play(system_, 480);
    }
    SoundSystem* system_ = nullptr;
    SoundData* sound_ = nullptr;
    FakeHost host_;
};

TEST_F(Banks, AnAlwaysPlayerStartsOnTheSecondFrameAndReplaysUntilItsLimit) {
    SoundPlayer p;
    p.playMode = Mode(4, 0, 1);
    p.playLimit = 2;
    p.maxInstances = 4;
    SoundBankPlayer player(p, host_, {sound_});
    std::vector<uint32_t> states;
    std::vector<uint32_t> playing;
    for (int f = 0; f < 14; ++f) {
        Frame(player);
        states.push_back(p.state);
        playing.push_back(player.PlayingCount());
    }
    // 0 -> 1, start -> 2 while the 20 ms sound plays, 5 -> 6 -> 1, start
    // again, and after the second cycle the limit of 2 plays finishes it.
    EXPECT_EQ(states.front(), SoundPlayer::kWaiting);
    EXPECT_EQ(states[1], SoundPlayer::kPlaying);
    EXPECT_EQ(playing[1], 1u);
    EXPECT_EQ(p.playCount, 2);
    EXPECT_EQ(states.back(), SoundPlayer::kFinished);
    EXPECT_EQ(playing.back(), 0u);
    // Runs of the same state are collapsed, so the check covers the order of the states and not
    // how many frames each one lasts. The second cycle goes from 5 straight to 7, because the
    // limit rules out another wait.
    std::vector<uint32_t> path;
    for (uint32_t s : states)
        if (path.empty() || path.back() != s) path.push_back(s);
    EXPECT_EQ(path, (std::vector<uint32_t>{1, 2, 5, 6, 1, 2, 5, 7}));
}

// Limit kind 2 counts the plays of every player of one bank key.
TEST(BankLimits, TheSharedLimitAddsThePlaysOfEveryPlayerOfTheBank) {
    FakeHost host;
    SoundPlayer a, b;
    a.bankKey = b.bankKey = 0x77;
    a.playLimit = b.playLimit = 3;
    a.playCount = 2;
    b.playCount = 1;
    SoundBankPlayer pa(a, host, {}), pb(b, host, {});
    // The check is not a pure query: each call adds the caller's playCount to the bank's running
    // total. The totals go 2, then 2 + 1 = 3, then 3 + 1 = 4, and reaching the limit exactly still
    // passes, so the order of these calls matters.
    EXPECT_TRUE(pa.SharedLimitOk()) << "2 of 3";
    EXPECT_TRUE(pb.SharedLimitOk()) << "3 of 3";
    EXPECT_FALSE(pb.SharedLimitOk()) << "4 of 3";
    SND_ReleaseSoundBankTables();
    EXPECT_TRUE(pb.SharedLimitOk()) << "counted afresh";
    // The totals live outside the players, so they are dropped here to keep them from reaching a
    // later test that uses the same bank key.
    SND_ReleaseSoundBankTables();
}

TEST_F(Banks, AOncePlayerEndsIdleAndTheInstanceMaximumHoldsWithRestarts) {
    SoundPlayer once;
    once.playMode = Mode(3);
    once.maxInstances = 1;
    SoundBankPlayer a(once, host_, {sound_});
    // Ten frames are 100 ms, well past the end of the 20 ms sound. The condition no longer holds
    // once playCount is 1, so the player goes idle instead of waiting for another start.
    for (int f = 0; f < 10; ++f) Frame(a);
    EXPECT_EQ(once.state, SoundPlayer::kIdle);
    EXPECT_EQ(once.playCount, 1);

    const int onPlay = 0;
    SoundPlayer r;
    r.playMode = Mode(4, 0, 0, 1);
    r.maxInstances = 1;
    r.onPlayTrigger = &onPlay;
    SoundBankPlayer b(r, host_, {sound_});
    Frame(b);
    Frame(b);
    EXPECT_EQ(b.PlayingCount(), 1u);
    EXPECT_EQ(host_.calls[&onPlay], 1);
    // At this update 10 of the sound's 20 ms have played. The restart setting asks for another
    // start, but the maximum of one refuses it, and the trigger count shows that the refusal comes
    // before the trigger is called.
    Frame(b);
    EXPECT_EQ(b.PlayingCount(), 1u) << "one at most";
    EXPECT_EQ(host_.calls[&onPlay], 1) << "no trigger for a start that does not happen";
}

TEST_F(Banks, AStopConditionMustHoldForItsLatency) {
    SoundPlayer p;
    p.playMode = Mode(4);
    p.maxInstances = 1;
    p.stopMode = Mode(5);
    p.stopLatency = 0.025f;
    host_.localizers.clear();
    SoundBankPlayer player(p, host_, {});  // nothing to play: only the stop side matters
    Frame(player);
    Frame(player);
    EXPECT_EQ(p.state, SoundPlayer::kPlayingToStop);
    // No stop request was made: the state is left because no instance is sounding, which is why
    // the latency itself is tested with a second player that restarts.
    Frame(player);
    ASSERT_EQ(p.state, SoundPlayer::kCycleEnded) << "without restart nothing sounds";
    // With restart the state stays while the stop request builds up.
    SoundPlayer q;
    q.playMode = Mode(4, 0, 0, 1);
    q.maxInstances = 1;
    q.stopMode = Mode(5);
    q.stopLatency = 0.025f;
    SoundBankPlayer held(q, host_, {sound_});
    Frame(held);
    Frame(held);
    ASSERT_EQ(q.state, SoundPlayer::kPlayingToStop);
    // The request is set again before each frame that should see it, so the test does not rely on
    // its surviving an update.
    q.stopRequest = 1;
    Frame(held);
    q.stopRequest = 1;
    Frame(held);
    // Two frames of 0.01 s add up to 0.02, still short of the 0.025 latency, so the player has not
    // stopped yet.
    EXPECT_NEAR(q.stopTimer, 0.02f, 1e-6f);
    q.stopRequest = 0;
    Frame(held);
    EXPECT_EQ(q.stopTimer, 0.0f) << "it stopped holding";
    // Counting from zero, the timer passes 0.025 on the third frame, at 0.03. Had the gap merely
    // paused it at 0.02, the first of these frames would already have stopped the player.
    for (int f = 0; f < 3; ++f) {
        q.stopRequest = 1;
        Frame(held);
    }
    EXPECT_EQ(q.stopCount, 1);
    EXPECT_NE(q.state, SoundPlayer::kPlayingToStop);
}

TEST_F(Banks, PlacementsPutTheInstancesAtZonesObjectsAndWeightedLocalizers) {
    // With the microphone at the origin, a localizer's distance is simply the length of its
    // position, which the weights in the last case rely on.
    system_->GetMixer()->SetMicroPosition(0, {0, 0, 0});
    struct Case {
        const char* what;
        uint16_t mode, flags;
        std::map<uint32_t, mth::Vector3> localizers;
        std::vector<int32_t> volumes;
        bool flagged;
        mth::Vector3 want;
        int32_t gain;
    };
    // For the last case the mean is (10/100 + 30/900) / (1/100 + 1/900) = 0.1333 / 0.0111 = 12. In
    // the flagged case the localizer does exist at x = 10, but the lookup refuses it, so the sound
    // stays at the owner at -10000.
    const Case cases[] = {
        {"an object", 2, 0, {}, {}, true, {7, 0, 0}, 0},
        {"localizers, no flagged one", 3, 1, {{1, {10, 0, 0}}}, {0}, false, {100, 0, 0}, -10000},
        {"one localizer", 3, 0, {{1, {0, 10, 0}}}, {0}, true, {0, 10, 0}, 0},
        // Equal weights 1/100 and 1/900 at 10 and 30 on x: the mean at 12,
        // pulled out to the nearest distance, 10.
        {"pulled", 4, 0, {{1, {10, 0, 0}}, {2, {30, 0, 0}}}, {0, 0}, true, {10, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SoundPlayer p;
        p.playMode = Mode(4);
        p.maxInstances = 1;
        p.placementMode = c.mode;
        p.placementFlags = c.flags;
        p.placementTarget = 7;
        // References and volumes are parallel lists. The map is walked in key order, so the
        // volumes in a case have to be listed by ascending reference.
        for (const auto& [ref, at] : c.localizers) p.localizers.push_back(ref);
        p.localizerValues = c.volumes;
        host_.localizers = c.localizers;
        host_.flagged = c.flagged;
        SoundBankPlayer player(p, host_, {sound_});
        Frame(player);
        // The second step runs without a mixing pass, so the sound has just started and cannot
        // have ended before it is examined.
        system_->BeginFrame(1);
        player.Update(*system_);
        ASSERT_EQ(player.PlayingCount(), 1u) << c.what;
        SoundInstance* i = player.Playing(0);
        // Cleared so that the gain checked below comes from the single update that follows, not
        // from the one that started the sound.
        i->frameGain = 0;
        player.Update(*system_);
        EXPECT_NEAR(i->position.x, c.want.x, 1e-3) << c.what;
        EXPECT_NEAR(i->position.y, c.want.y, 1e-3) << c.what;
        EXPECT_EQ(i->frameGain, c.gain) << c.what;
    }
}

// Placement 5 puts each localizer's channel at that object; placement 6
// gives each channel the weighted point of its own localizers, and a
// channel whose localizers are all missing stays at the owner, silenced.
TEST_F(Banks, ChannelPlacementsSetEachChannelsOwnPosition) {
    system_->GetMixer()->SetMicroPosition(0, {0, 0, 0});
    SoundData* stereo = dynamic_cast<SoundData*>(Load(kStereo, 1));
    ASSERT_NE(stereo, nullptr);
    host_.localizers = {{1, {0, 10, 0}}, {2, {5, 0, 0}}};
    // Takes the player through waiting to its start and hands it back alive, so its instance can
    // still be examined. The record is held by reference and has to outlive the returned player.
    auto run = [&](SoundPlayer& p, SoundData* data) {
        p.playMode = Mode(4);
        p.maxInstances = 1;
        auto player = std::make_unique<SoundBankPlayer>(p, host_, std::vector<SoundData*>{data});
        Frame(*player);
        system_->BeginFrame(1);
        player->Update(*system_);
        return player;
    };
    {
        SoundPlayer p;
        p.placementMode = 5;
        p.localizers = {1, 2, 3};  // 3 is missing: channel 0 keeps localizer 2's place
        // Here the values are channel numbers, not volumes: localizer 1 goes to channel 1 and
        // localizers 2 and 3 both go to channel 0.
        p.localizerValues = {1, 0, 0};
        auto player = run(p, stereo);
        ASSERT_EQ(player->PlayingCount(), 1u);
        SoundInstance* i = player->Playing(0);
        ASSERT_EQ(i->channelCount, 2);
        EXPECT_FLOAT_EQ(i->position.x, 100);
        const SoundChannel* c0 = i->FindChannel(0);
        const SoundChannel* c1 = i->FindChannel(1);
        ASSERT_TRUE(c0 && c1);
        EXPECT_TRUE(c0->flags & SoundChannel::kOwnPosition);
        EXPECT_FLOAT_EQ(c0->position.x, 5);
        EXPECT_FLOAT_EQ(c1->position.y, 10);
    }
    {
        SoundPlayer p;
        p.placementMode = 6;
        // The values name the channel of each row below: the first row, localizer 2 at volume 0,
        // feeds channel 1, and the second, the unlisted localizer 9, feeds channel 0.
        p.localizerValues = {1, 0};
        p.channelLocalizers = {{{2}, {0}}, {{9}, {0}}};
        auto player = run(p, stereo);
        ASSERT_EQ(player->PlayingCount(), 1u);
        SoundInstance* i = player->Playing(0);
        i->ResetFrameGains();
        player->Update(*system_);
        const SoundChannel* c0 = i->FindChannel(0);
        const SoundChannel* c1 = i->FindChannel(1);
        ASSERT_TRUE(c0 && c1);
        EXPECT_FLOAT_EQ(c1->position.x, 5);
        EXPECT_EQ(c1->gain, 0);
        EXPECT_FLOAT_EQ(c0->position.x, 100);  // the owner
        EXPECT_EQ(c0->gain, -10000);
        // The silence stays on channel 0. Put on the whole instance, it would mute channel 1 as
        // well, which did find its localizer.
        EXPECT_EQ(i->frameGain, 0);
        EXPECT_FLOAT_EQ(i->position.x, 100);
        // The channel gain is the frame's: the reset takes it away.
        i->ResetFrameGains();
        EXPECT_EQ(i->FindChannel(0)->gain, 0);
    }
    {
        // A one-channel sound is placed whole by its channel.
        SoundPlayer p;
        p.placementMode = 5;
        p.localizers = {1};
        p.localizerValues = {0};
        auto player = run(p, sound_);
        ASSERT_EQ(player->PlayingCount(), 1u);
        EXPECT_FLOAT_EQ(player->Playing(0)->position.y, 10);
        EXPECT_TRUE(player->Playing(0)->channels.empty());
    }
}

}  // namespace
