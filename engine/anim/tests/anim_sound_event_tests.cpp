// Sound-stream events keep one instance per entry: an event that stays
// current keeps it, the same sound on a new event restarts it, another
// sound leaves it playing unremembered, an event without sound stops it.
// Sound-bank events reach the bank components of the skeleton's object.

#include <gtest/gtest.h>

#include <vector>

#include "anim/actions/Signals.h"
#include "anim/animation/SoundEvents.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackListPlay.h"
#include "anim/tests/track_test_support.h"
#include "sound/system/EventActions.h"
#include "sound/system/SoundData.h"
#include "sound/system/SoundSystem.h"
#include "testing/WorldTestKit.h"
#include "world/Mdf.h"
#include "world/Object.h"

namespace {

// The built-in system, with the stops it was asked for.
class StopLog : public SND_System {
public:
    void Stop(SND_Instance* instance, uint32_t how) override {
        // Logged before the call is passed on, since the stop may free the instance. The logged
        // pointer is there to be compared, not followed.
        stops.push_back({instance, how});
        SND_System::Stop(instance, how);
    }
    std::vector<std::pair<SND_Instance*, uint32_t>> stops;
};

// Drives the sound-stream handler directly on a list of one track and one entry. The test picks
// the current event by index, so no track time has to pass.
class SoundStream : public qeltest::WorldDataTest {
protected:
    static constexpr uint32_t kA = 0x0E000001, kB = 0x0E000002;
    void SetUp() override {
        qeltest::WorldDataTest::SetUp();
        Add(kA, "a.wav", {1, 2, 3, 4});
        Add(kB, "b.wav", {1, 2, 3, 4});
        Open();
        a_ = ReadNow<SND_SoundData>(kA, &SND_OnSoundDataLoaded);
        b_ = ReadNow<SND_SoundData>(kB, &SND_OnSoundDataLoaded);
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(b_, nullptr);
        SND_SetSystem(&sound_);
    }
    void TearDown() override {
        // The log is a member of the fixture, so it is uninstalled before the rest is taken down.
        // The instance is freed together with its list and therefore before the list is deleted;
        // the sounds the events point to go last.
        SND_SetSystem(nullptr);
        ANI_TrackListInstanceFree(&in_, list_);
        delete list_;
        SND_ReleaseSoundData(a_);
        SND_ReleaseSoundData(b_);
        qeltest::WorldDataTest::TearDown();
    }
    // Events at frames 0, 10, 20, ... holding the given data.
    void Make(const std::vector<SND_SoundData*>& data) {
        std::vector<uint16_t> frames;
        // Only the order of the frames matters here, as Run sets the event by hand.
        for (size_t i = 0; i < data.size(); ++i) frames.push_back(uint16_t(10 * i));
        list_ = new List({Track(ANI_KindSoundStream, frames)});
        for (size_t i = 0; i < data.size(); ++i)
            ANI_TrackGetRecord<ANI_SoundStreamEvent>(&list_->tracks[0], uint32_t(i))->data.object = data[i];
        in_.entries.resize(1);
        in_.entries[0].target = target_;
    }
    // Makes the event current, runs the handler for one step and returns the instance the entry
    // remembers. Null means that nothing is remembered, not that nothing plays.
    SND_Instance* Run(uint16_t event, float step = 0.1f) {
        in_.entries[0].event = event;
        ANI_SoundStreamEventRun({list_, &in_, 0, &in_.entries[0], step, 0, nullptr});
        return ANI_SoundStreamStateOf(&in_.entries[0]).instance;
    }
    StopLog sound_;
    SND_SoundData* a_ = nullptr;
    SND_SoundData* b_ = nullptr;
    List* list_ = nullptr;
    ANI_TrackListInstance in_;
    // An address to compare with and not an object: nothing may read through it.
    OBJ* target_ = reinterpret_cast<OBJ*>(0x5000);
};

TEST_F(SoundStream, AnEventThatStaysCurrentKeepsItsInstance) {
    Make({a_});
    SND_Instance* first = Run(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->dataKey, kA);
    EXPECT_EQ(first->flags & SND_InstanceFromTrack, SND_InstanceFromTrack);
    EXPECT_EQ(first->streamOrigin, SND_OriginEventTrack);
    EXPECT_EQ(first->source, target_);
    EXPECT_EQ(first->channel, SND_ChannelNone);
    // Running the same event again must return the same pointer and start nothing, which the
    // instance count of 1 below confirms.
    EXPECT_EQ(Run(0), first);
    EXPECT_EQ(Run(0), first);
    EXPECT_EQ(sound_.InstanceCount(), 1u);
    EXPECT_TRUE(sound_.stops.empty());
    EXPECT_EQ(ANI_SoundStreamStateOf(&in_.entries[0]).event, 0);
}

TEST_F(SoundStream, TheNextEventRestartsTheSameSoundAndLeavesAnotherPlaying) {
    Make({a_, a_, b_});
    SND_Instance* first = Run(0);
    ASSERT_NE(first, nullptr);
    // Copied now, because the next run may free the instance and its handle could then no longer
    // be read.
    const SND_Handle firstHandle = first->handle;
    SND_Instance* second = Run(1);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(sound_.stops.size(), 1u) << "the same sound on a new event starts again";
    // The restart asks for the stop with 1, where an event without sound asks with 0.
    EXPECT_EQ(sound_.stops[0], std::make_pair(first, 1u));
    // By handle: the new instance may take the freed one's memory.
    EXPECT_EQ(sound_.FromHandle(firstHandle), nullptr);
    EXPECT_NE(second->handle, firstHandle);
    SND_Instance* third = Run(2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->dataKey, kB);
    EXPECT_EQ(sound_.stops.size(), 1u) << "another sound does not stop the old one";
    EXPECT_TRUE(sound_.IsRegistered(second)) << "it plays on, no longer remembered";
    // The second and the third; the first went with the restart.
    EXPECT_EQ(sound_.InstanceCount(), 2u);
}

TEST_F(SoundStream, AnEventWithoutSoundStopsThePreviousOneAtOnce) {
    Make({a_, nullptr});
    SND_Instance* first = Run(0);
    EXPECT_EQ(Run(1), nullptr);
    ASSERT_EQ(sound_.stops.size(), 1u);
    EXPECT_EQ(sound_.stops[0], std::make_pair(first, 0u));
    EXPECT_EQ(sound_.InstanceCount(), 0u);
    // The entry moves on to event 1 although that event started nothing.
    EXPECT_EQ(ANI_SoundStreamStateOf(&in_.entries[0]).event, 1);
}

TEST_F(SoundStream, AFinishedInstanceIsHandedBackOnlyOnAStepWithTime) {
    Make({a_});
    SND_Instance* first = Run(0);
    // Sets by hand the state of an instance that has played out.
    first->state = 0;
    EXPECT_EQ(Run(0, 0.0f), first) << "a step without time keeps it";
    EXPECT_EQ(Run(0), nullptr);
    EXPECT_EQ(sound_.InstanceCount(), 0u);
    // Event 0 is still current and still remembered, so the sound is not played over and over; it
    // takes another event to start one.
    EXPECT_EQ(Run(0), nullptr) << "the event that started it does not start it again";
}

TEST_F(SoundStream, AnInstanceTheSystemNoLongerKnowsIsForgotten) {
    Make({a_, b_});
    SND_Instance* first = Run(0);
    // Released behind the entry's back. The entry still holds the pointer, so the next run has to
    // ask the system about it before making use of it.
    sound_.ReleaseInstance(first);
    ASSERT_NE(Run(1), nullptr);
    EXPECT_TRUE(sound_.stops.empty()) << "nothing is asked of an instance the system let go";
}

TEST_F(SoundStream, AnotherInstanceAtTheRememberedAddressIsNotTakenForTheEntrysOwn) {
    // Both events hold the same sound, so a match by pointer alone would stop the instance as a
    // restart does.
    Make({a_, a_});
    SND_Instance* first = Run(0);
    ASSERT_NE(first, nullptr);
    // As when the entry's instance was freed and a new one, made for someone
    // else, took its memory: the system knows the pointer, the serial differs.
    const SND_Handle own = first->handle;
    // Adds one to the serial in the high 16 bits and leaves the slot in the low 16 as it was.
    first->handle = own + 0x10000;
    SND_Instance* next = Run(1);
    EXPECT_TRUE(sound_.stops.empty()) << "another's sound is not stopped";
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, first);
    EXPECT_TRUE(sound_.IsRegistered(first));
    // Put back so that the instance and its slot agree again before the system goes away.
    first->handle = own;
}

TEST(SoundHandles, StaleReservedAndEndHandlesFindNothing) {
    SND_System system;
    // A handle holds the slot in its low 16 bits and the serial in the high 16. The system's own
    // address serves as the bank here, since a bank only has to be something to tell apart.
    const SND_Handle h = system.PlayFromBank(&system, 3, nullptr, 4);
    ASSERT_NE(system.FromHandle(h), nullptr);
    EXPECT_EQ(h & 0xFFFF, 1u) << "slot 0 is reserved";
    // Masking the first handle leaves slot 1, which is in use, with a serial no instance carries;
    // slot and serial must both match.
    EXPECT_EQ(system.FromHandle(h & 0xFFFF), nullptr) << "serial 0";
    EXPECT_EQ(system.FromHandle(0), nullptr);
    EXPECT_EQ(system.FromHandle(0xFFFFFFFFu), nullptr);
    // A bank sound is stopped by the arguments it was played with, not by its handle.
    system.StopFromBank(&system, 3, nullptr, 4);
    EXPECT_EQ(system.FromHandle(h), nullptr);
    // The same arguments take the same slot again, so the old and the new handle differ in their
    // serial alone.
    const SND_Handle again = system.PlayFromBank(&system, 3, nullptr, 4);
    EXPECT_EQ(again & 0xFFFF, h & 0xFFFF) << "the slot is taken again";
    EXPECT_EQ(system.FromHandle(h), nullptr) << "under a new serial";
    EXPECT_NE(system.FromHandle(again), nullptr);
}

// Bank events: the owner's first skeleton names the source object, whose
// n-th sound-bank component plays or stops the entry.
class SoundBank : public ::testing::Test {
protected:
    void SetUp() override {
        SND_SetSystem(&sound_);
        // Components are told apart by their type key, 6 for a skeleton and 22 for a sound bank,
        // so plain components can play both parts.
        skeleton_.typeKey = 6;
        skeleton_.owner = &source_;
        for (MDF& b : banks_) {
            b.typeKey = 22;
            b.owner = &source_;
            source_.components.push_back(&b);
        }
        // The skeleton is listed on one object but owned by another. The banks sit on the second,
        // so looking for them on the list's owner would find none.
        owner_.components.push_back(&skeleton_);
        in_.owner = &owner_;
    }
    void TearDown() override {
        SND_SetSystem(nullptr);
        // The components are members of the fixture and are destroyed before the objects that list
        // them, so the lists are emptied first.
        owner_.components.clear();
        source_.components.clear();
    }
    void Run(uint16_t operation, uint16_t component, uint32_t entry) {
        // The 7 is the track's bone, which comes back as the instance's channel. The list lives
        // for one call, while in_ keeps its flags from call to call.
        List list({Track(ANI_KindSoundBank, {0}, 0, 7)});
        auto* e = ANI_TrackGetRecord<ANI_SoundBankEvent>(&list.tracks[0], 0);
        e->operation = operation;
        e->component = component;
        e->entry = entry;
        in_.entries.resize(1);
        ANI_SoundBankEventRun({&list, &in_, 0, &in_.entries[0], 0.1f, 0, nullptr});
    }
    SND_Instance* Playing(const MDF* bank, uint32_t entry) {
        // Searches by bank and entry through slots 1 to 15 and serials 1 to 3, enough for the few
        // sounds played here; a test that plays more would have to widen the ranges. Slot 0 and
        // serial 0 name nothing.
        for (SND_Handle h = 1; h < 16; ++h)
            for (uint32_t serial = 1; serial < 4; ++serial)
                if (SND_Instance* i = sound_.FromHandle((serial << 16) | h); i && i->bank == bank && i->entry == entry)
                    return i;
        return nullptr;
    }
    SND_System sound_;
    OBJ owner_, source_;
    MDF skeleton_;
    MDF banks_[2];
    ANI_TrackListInstance in_;
};

TEST_F(SoundBank, PlayAndStopReachTheNthBankOfTheSkeletonsObject) {
    // The operations as this test shows them: 1 plays, 2 stops, 3 plays and marks the list's
    // instance, 0 and 4 do nothing.
    Run(1, 1, 5);
    SND_Instance* i = Playing(&banks_[1], 5);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->source, &source_);
    EXPECT_EQ(i->channel, 7) << "attached at the track's bone";
    EXPECT_EQ(Playing(&banks_[0], 5), nullptr);
    EXPECT_EQ(in_.flags & ANI_InstanceBankMarked, 0u);
    Run(3, 0, 2);
    EXPECT_NE(Playing(&banks_[0], 2), nullptr);
    EXPECT_EQ(in_.flags & ANI_InstanceBankMarked, ANI_InstanceBankMarked);
    Run(2, 1, 5);
    EXPECT_EQ(Playing(&banks_[1], 5), nullptr);
    // What is left is entry 2 on the first bank, and nothing below may change that.
    EXPECT_EQ(sound_.InstanceCount(), 1u);
    for (uint16_t op : {0, 4}) Run(op, 0, 9);
    Run(1, 2, 9);  // no third bank
    EXPECT_EQ(sound_.InstanceCount(), 1u);
    owner_.components.clear();
    Run(1, 0, 9);  // no skeleton
    EXPECT_EQ(sound_.InstanceCount(), 1u);
}

// A timeline marker's bank action reaches the object its signals are
// raised for: the raise starts it, the marker's end stops it, each through
// the bits the marker's mask lets through (mask 1: started, never stopped).
TEST_F(SoundBank, AMarkersBankActionStartsWithItsSignalAndStopsAtItsEnd) {
    ANI_TimelineChannel channel;
    channel.id = 3;
    for (uint32_t mask : {3u, 1u}) {
        auto action = std::make_shared<ANI_SoundBankAction>();
        action->bank = 1;
        // Different entries keep the two markers' sounds apart: the one with mask 3 can be stopped
        // while the one with mask 1 plays on.
        action->entry = 3 + mask;  // 6 and 4
        ANI_Marker m;
        // Both markers run from 0.1 to 0.4.
        m.start = 0.1f;
        m.length = 0.3f;
        m.word = mask;
        m.payloadKind = 1;
        m.payload = action;
        channel.markers.push_back(m);
    }
    SignalList signals;
    // Raised for the object that has the banks but no skeleton, so the search has to fall back on
    // the object itself.
    SignalSink* sink = SignalSink_Create(&signals, reinterpret_cast<uintptr_t>(&source_));
    ASSERT_NE(sink, nullptr);
    // The span from 0.0 to 0.2 takes in the start at 0.1; bit 1 is set in both masks, so both
    // sounds start.
    SignalSink_Raise(sink, channel, nullptr, 0.0f, 0.2f);
    SND_Instance* i = Playing(&banks_[1], 6);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->source, &source_) << "no skeleton on the object: on the object itself";
    ASSERT_NE(Playing(&banks_[1], 4), nullptr);
    // No start or end falls between 0.2 and 0.3.
    SignalSink_Raise(sink, channel, nullptr, 0.2f, 0.3f);
    EXPECT_EQ(sound_.InstanceCount(), 2u) << "still running";
    // The end at 0.4 falls in this span, and bit 2 of the mask decides whether it stops the sound:
    // set in 3, clear in 1.
    SignalSink_Raise(sink, channel, nullptr, 0.3f, 0.5f);
    EXPECT_EQ(Playing(&banks_[1], 6), nullptr) << "mask 3: its end stops it";
    EXPECT_NE(Playing(&banks_[1], 4), nullptr) << "mask 1: its end does not";
    SignalSink_Destroy(sink);
}

}  // namespace
