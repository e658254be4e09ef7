// The events functions scripts call on their events component: track
// indices, labels and times come from the script.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "anim/animation/TrackListPlay.h"
#include "anim/animation/TrackTime.h"
#include "anim/tests/track_test_support.h"
#include "script/vm/Vm.h"
#include "script/tests/LibraryTestKit.h"
#include "world/Events.h"

namespace scrtest {
namespace {

// Tests the events functions one at a time without a script: argument words are pushed, one
// registry entry is evaluated, and the track states, track times and leftover stack words are
// checked. The fixture joins a two-track list, its player and one label in a component, and the
// virtual machine's current component is pointed at it before a function is evaluated. Most tests
// go through Call or Result; the parameterized suite repeats those steps by hand because its words
// come from a vector.
constexpr uint32_t Id(uint32_t index) { return (index << 16) | 13; }
constexpr uint32_t kPlayAll = Id(1), kStopAll = Id(2), kPlayTrack = Id(4), kStopTrack = Id(5),
                   kReinitTrack = Id(6), kIsTrackRunning = Id(7), kSetBegTrack = Id(8), kSetEndTrack = Id(9),
                   kSetTimeTrack = Id(10), kSetBegAll = Id(11), kSetEndAll = Id(12), kSetTimeAll = Id(13),
                   kSetTimeAllToLabel = Id(14), kIsRecording = Id(17), kSetRecordMode = Id(18),
                   kCurrentFrame = Id(19);

// Stack words carry no type, so a time travels as the bits of its float. A cast would convert the
// value instead and turn 1.5f into 1.
uint32_t Word(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Two tracks of 2 and 4 seconds at 10 frames a second; track 1 starts by
// itself. A label at 1.5 s.
class EventsLib : public KernelOnlyTest {
protected:
    EventsLib()
        : list({Track(ANI_KindPosition, {0, 10, 20}), Track(ANI_KindPosition, {0, 30, 40}, ANI_TrackAutoStart)}) {}
    void SetUp() override {
        KernelOnlyTest::SetUp();
        // Noted before the buffers are allocated, so that TearDown frees them only when no machine
        // existed before this test.
        ownsVm = SCR_VM == nullptr;
        SCR_AllocStackBuffers();
        events.trackList = &list;
        events.labels = {{1.5f, 77}};
        ANI_TrackListInstanceInit(&events.player, &list, nullptr);
        // From here track 0 is stopped and track 1 is running, both at their start, and the tests
        // count on that.
        for (uint32_t i = 0; i < 2; ++i) ANI_TrackEntryReset(&list, &list.tracks[i], &events.player.entries[i]);
    }
    void TearDown() override {
        ANI_TrackListInstanceFree(&events.player, &list);
        events.trackList = nullptr;
        if (ownsVm) SCR_FreeStackBuffers();
        KernelOnlyTest::TearDown();
    }
    // Runs one function on the component with the words pushed; the words
    // left on the stack after it.
    std::vector<uint32_t> Call(uint32_t id, std::initializer_list<uint32_t> words) {
        // The reset comes first so that words of an earlier call cannot be taken for this one's
        // results, and the component is set after it.
        SCR_ResetVM(nullptr);
        SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(&events);
        for (uint32_t w : words) EXPECT_TRUE(SCR_PushWord(w));
        // The function's word is followed by the ending 0. A function without inline operands
        // returns the address just past its own word, here code + 1.
        uint32_t code[2] = {id, 0};
        EXPECT_EQ(EntryOf(id)->eval(code), reinterpret_cast<uintptr_t>(code + 1));
        std::vector<uint32_t> out;
        // Pops until the stack is empty, so the last word pushed comes out first. An argument the
        // function did not pop would show up here as an extra word.
        for (uint32_t w; SCR_PopWord(w);) out.push_back(w);
        SCR_ResetVM(nullptr);
        return out;
    }
    int32_t Result(uint32_t id, std::initializer_list<uint32_t> words) {
        const std::vector<uint32_t> out = Call(id, words);
        EXPECT_EQ(out.size(), 1u);
        // The size check above does not end the function, so an empty result must not be indexed.
        return out.empty() ? -1 : int32_t(out[0]);
    }
    float Time(uint32_t i) const { return ANI_TrackGetTime(&list, &events.player, i); }
    uint16_t State(uint32_t i) const { return events.player.entries[i].state; }
    bool Running(uint32_t i) const { return State(i) & ANI_EntryRunning; }
    bool SetByScript(uint32_t i) const { return State(i) & ANI_EntryScriptTime; }

    bool ownsVm = false;
    List list;
    EVE_Events events;
};

TEST_F(EventsLib, TrackIndicesPastTheListChangeNothing) {
    // The list has tracks 0 and 1, so 2 is the first index past it; 0xFFFFFFFF is what a script's
    // -1 becomes as an unsigned word.
    for (uint32_t track : {2u, 0xFFFFFFFFu, 1000000u}) {
        const uint16_t before[] = {State(0), State(1)};
        for (uint32_t id : {kPlayTrack, kStopTrack, kReinitTrack, kSetBegTrack, kSetEndTrack})
            EXPECT_TRUE(Call(id, {track}).empty());
        EXPECT_TRUE(Call(kSetTimeTrack, {track, Word(1.0f)}).empty());
        EXPECT_EQ(Result(kIsTrackRunning, {track}), 0) << track;
        EXPECT_EQ(State(0), before[0]);
        EXPECT_EQ(State(1), before[1]);
    }
}

TEST_F(EventsLib, PlayStopAndReinitSetTheRunningBits) {
    EXPECT_FALSE(Running(0));
    EXPECT_TRUE(Running(1));
    Call(kPlayTrack, {0});
    EXPECT_EQ(Result(kIsTrackRunning, {0}), 1);
    Call(kStopAll, {});
    EXPECT_FALSE(Running(0) || Running(1));
    Call(kPlayAll, {});
    EXPECT_TRUE(Running(0) && Running(1));
    // Moves track 0 off its start so that the return to 0 s is visible, while track 1 is stopped
    // so that its running bit can only come back from the reinit.
    Call(kSetTimeTrack, {0, Word(1.5f)});
    Call(kStopTrack, {1});
    EXPECT_FALSE(Running(1));
    // Reinit puts the track back on its start, running only when it starts by itself.
    Call(kReinitTrack, {0});
    EXPECT_FALSE(Running(0));
    EXPECT_FLOAT_EQ(Time(0), 0.0f);
    Call(kReinitTrack, {1});
    EXPECT_TRUE(Running(1));
}

TEST_F(EventsLib, SingleTrackTimesAreSetByTheScript) {
    Call(kSetTimeTrack, {1, Word(2.5f)});
    EXPECT_FLOAT_EQ(Time(1), 2.5f);
    EXPECT_TRUE(SetByScript(1));
    EXPECT_FALSE(SetByScript(0));
    Call(kSetEndTrack, {0});
    EXPECT_FLOAT_EQ(Time(0), ANI_TrackEndTime(&list, 0));
    Call(kSetBegTrack, {1});
    EXPECT_FLOAT_EQ(Time(1), 0.0f);
}

// One call of a function that acts on the whole list. The words are in push order, so the
// only-running flag ends on top of the stack. The script-time bit is compared on track 1 only, the
// track that both settings of the flag reach.
struct AllRow {
    const char* name;
    uint32_t id;
    std::vector<uint32_t> words;  // the time's word, then only-running
    float time0, time1;           // track 0 is stopped, track 1 running, both at 0.5 s before
    bool setByScript;
};
class EventsLibAll : public EventsLib, public ::testing::WithParamInterface<AllRow> {};

TEST_P(EventsLibAll, EveryTrackOrOnlyTheRunningOnes) {
    const AllRow& row = GetParam();
    Call(kSetTimeTrack, {0, Word(0.5f)});
    Call(kSetTimeTrack, {1, Word(0.5f)});
    // Placing the tracks at 0.5 s marked them as set by the script; with the bit cleared, the
    // final check shows whether the tested function set it.
    events.player.entries[0].state &= uint16_t(~ANI_EntryScriptTime);
    events.player.entries[1].state &= uint16_t(~ANI_EntryScriptTime);
    SCR_ResetVM(nullptr);
    SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(&events);
    for (uint32_t w : row.words) ASSERT_TRUE(SCR_PushWord(w));
    uint32_t code[2] = {row.id, 0};
    EXPECT_EQ(EntryOf(row.id)->eval(code), reinterpret_cast<uintptr_t>(code + 1));
    SCR_ResetVM(nullptr);
    EXPECT_NEAR(Time(0), row.time0, 1e-5f);
    EXPECT_NEAR(Time(1), row.time1, 1e-5f);
    EXPECT_EQ(SetByScript(1), row.setByScript);
}

// An only-running row leaves track 0 at 0.5 s. Label 77 lies at 1.5 s, and the unknown label 78
// moves nothing. Moving to the start or end leaves the script-time bit clear; an explicit or label
// time sets it.
INSTANTIATE_TEST_SUITE_P(
    Rows, EventsLibAll,
    ::testing::Values(AllRow{"BegAllRunningOnly", kSetBegAll, {1}, 0.5f, 0.0f, false},
                      AllRow{"BegAllEvery", kSetBegAll, {0}, 0.0f, 0.0f, false},
                      AllRow{"EndAllRunningOnly", kSetEndAll, {1}, 0.5f, 4.0f, false},
                      AllRow{"TimeAllEvery", kSetTimeAll, {Word(1.25f), 0}, 1.25f, 1.25f, true},
                      AllRow{"TimeAllRunningOnly", kSetTimeAll, {Word(1.25f), 1}, 0.5f, 1.25f, true},
                      AllRow{"ToALabel", kSetTimeAllToLabel, {77, 0}, 1.5f, 1.5f, true},
                      AllRow{"ToALabelItLacks", kSetTimeAllToLabel, {78, 0}, 0.5f, 0.5f, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventsLib, CurrentFrameIsTheLargestOfTheRunningTracks) {
    Call(kStopAll, {});
    EXPECT_EQ(Result(kCurrentFrame, {}), 0);
    Call(kSetTimeTrack, {0, Word(1.7f)});
    Call(kSetTimeTrack, {1, Word(0.4f)});
    Call(kPlayTrack, {1});
    // Track 1 at 0.4 s and 10 frames a second is on frame 4. Track 0 is already at frame 17 but
    // stopped, so it does not count yet.
    EXPECT_EQ(Result(kCurrentFrame, {}), 4);
    Call(kPlayTrack, {0});
    // Playing track 0 keeps its time of 1.7 s, so frame 17 now beats frame 4.
    EXPECT_EQ(Result(kCurrentFrame, {}), 17);
}

TEST_F(EventsLib, RecordingIsNeverOnAndItsModeIsPoppedAndIgnored) {
    EXPECT_EQ(Result(kIsRecording, {}), 0);
    // The empty stack shows that the mode's word was consumed.
    EXPECT_TRUE(Call(kSetRecordMode, {5}).empty());
}

}  // namespace
}  // namespace scrtest
