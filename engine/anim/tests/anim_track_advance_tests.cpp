// Stepping instances through their tracks: events reached run their
// handlers once, tracks loop, stop, follow a master and restart when a
// handler moves them; the animation pass steps transform tracks first.

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "anim/animation/PoseJob.h"
#include "anim/animation/TrackAdvance.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackListPlay.h"
#include "anim/animation/TrackTime.h"
#include "anim/tests/track_test_support.h"
#include "core/FrameTimer.h"
#include "world/Skeleton.h"
#include "world/tests/object_test_support.h"

namespace {

// One handler call as Record saw it. The progress is copied while the handler runs, because once
// the update is over ANI_EventProgressGet reads 1 again.
struct Call {
    uint32_t track;
    uint16_t event;
    float progress;
};
// The log outlives a test, being a function static. SetUp empties it, and tests that go through
// several lists or steps empty it again in between, so that a comparison sees the calls of one
// step alone.
std::vector<Call>& Calls() {
    static std::vector<Call> calls;
    return calls;
}
void Record(const ANI_EventContext& c) { Calls().push_back({c.track, c.entry->event, ANI_EventProgressGet()}); }
// Keeps the order in which the handlers ran, which the rows compare as well as the events
// themselves. Calls of other tracks are left out, so a list of several tracks needs the track's
// number here.
std::vector<uint16_t> EventsRun(uint32_t track = 0) {
    std::vector<uint16_t> out;
    for (const Call& c : Calls())
        if (c.track == track) out.push_back(c.event);
    return out;
}

class Advance : public objtest::ObjectTest {
protected:
    // Handlers are set per kind and not per instance, so what is set here reaches every list the
    // test plays. A kind missing from this loop would still play, but leave nothing in the log.
    void SetUp() override {
        ObjectTest::SetUp();
        for (uint8_t kind : {uint8_t(2), uint8_t(3), uint8_t(5), uint8_t(18)}) ANI_SetEventHandler(kind, &Record);
        Calls().clear();
    }
    // Handlers, pose-job hooks, the level-of-detail switch and the frame timer are program-wide
    // settings that tests here change. They are put back even by tests that never touched them, so
    // no test depends on which one ran before it.
    void TearDown() override {
        for (uint8_t kind : {uint8_t(2), uint8_t(3), uint8_t(5), uint8_t(18)}) ANI_SetEventHandler(kind, nullptr);
        ANI_SetPoseJobHooks(ANI_EdgePoseJobHooks());
        ANI_SetLevelOfDetail(false);
        SYS_ResetFrameTimer();
        ObjectTest::TearDown();
    }
    // An instance of l on a new owner, freed before l goes.
    struct Playing {
        ANI_TrackList* list;
        ANI_TrackListInstance in;
        ~Playing() { ANI_TrackListInstanceFree(&in, list); }
    };
    // The instance lives on the heap, so the address given to the bind stays the same when the
    // pointer is returned. Callers declare the list first: locals go in reverse order, so the
    // instance is freed while its list still exists.
    std::unique_ptr<Playing> Play(ANI_TrackList& l) {
        auto p = std::make_unique<Playing>();
        p->list = &l;
        ANI_TrackListInstanceInit(&p->in, &l, nullptr);
        ANI_TrackListInstanceBind(Make(), &p->in, &l, false);
        return p;
    }
};

constexpr uint16_t kPlay = ANI_TrackAutoStart;
// Looping alone would leave a track standing after the bind. The auto-start bit is what has it
// running before the first step.
constexpr uint16_t kLoop = ANI_TrackAutoStart | ANI_TrackLoops;

// ---- event tracks ----

struct StepRow {
    const char* name;
    std::vector<uint16_t> frames;
    uint16_t flags;
    float start;  // < 0: as bound (event 0)
    float step;
    float time;   // where the track ends up
    bool running;
    std::vector<uint16_t> run;  // events whose handlers ran, in order
    // Compared call by call with run; an empty vector leaves the progress of that row unchecked.
    std::vector<float> progress;
};

class Stepping : public Advance, public ::testing::WithParamInterface<StepRow> {};

// Times count ten frames as 1, so {0, 10, 20} ends at 2.0. The first row starts at 1.5 with a step
// of 1.0: 0.5 of it finishes event 1, the track goes back to 0, and the other 0.5 plays event 0,
// which ends at 0.5 with events {1, 0} run. Backward, 0.5 with a step of -1.0 reaches 0 and goes
// on from 2.0 down to 1.5.
TEST_P(Stepping, ReachesItsEventsRunningEachHandler) {
    const StepRow& r = GetParam();
    List l({Track(18, r.frames, r.flags)});
    auto playing = Play(l);
    ANI_TrackListInstance* in = &playing->in;
    if (r.start >= 0.0f) ANI_TrackSetTime(&l, in, 0, r.start, false, false);
    ANI_EventTracksUpdate(&l, in, r.step);
    EXPECT_NEAR(ANI_TrackGetTime(&l, in, 0), r.time, 1e-4f);
    EXPECT_EQ(ANI_TrackRunning(in, 0), r.running);
    EXPECT_EQ(EventsRun(), r.run);
    // Both bounds are needed: EXPECT_EQ above does not end the test, so with fewer calls than
    // expected the index would run past the log.
    for (size_t k = 0; k < r.progress.size() && k < Calls().size(); ++k)
        EXPECT_NEAR(Calls()[k].progress, r.progress[k], 1e-4f) << "call " << k;
    EXPECT_EQ(ANI_EventProgressGet(), 1.0f) << "outside an update";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Stepping,
    ::testing::Values(
        StepRow{"loopingPastItsEndGoesOnFromEvent0", {0, 10, 20}, kLoop, 1.5f, 1.0f, 0.5f, true, {1, 0}, {0.5f, 0.5f}},
        StepRow{"notLoopingStopsAtItsEnd", {0, 10, 20}, kPlay, 1.5f, 1.0f, 2.0f, false, {1}, {0.5f}},
        StepRow{"aZeroStepRunsTheCurrentEventAndMovesNothing", {0, 10, 20}, kPlay, 1.5f, 0.0f, 1.5f, true, {1}, {0}},
        StepRow{"backwardBeforeEvent0StopsAt0", {0, 10, 20}, kPlay, 0.5f, -1.0f, 0.0f, false, {0}, {-0.5f}},
        StepRow{"backwardLoopingGoesOnFromTheSecondLast", {0, 10, 20}, kLoop, 0.5f, -1.0f, 1.5f, true, {0, 1}, {}},
        StepRow{"endingOnABoundaryWaitsOnTheNextEvent", {0, 10, 20}, kPlay, 0.0f, 1.0f, 1.0f, true, {0}, {1.0f}},
        StepRow{"aZeroLengthEventRunsOnceAndIsPassed", {0, 0, 10, 20}, kPlay, -1.0f, 0.5f, 0.5f, true, {0, 1}, {}},
        StepRow{"aStoppedTrackDoesNotMove", {0, 10, 20}, 0, -1.0f, 0.5f, 0.0f, false, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Advance, AnEventMarkedRunOnceRunsOnceHoweverLongTheTrackStaysInIt) {
    struct Row {
        uint16_t eventFlags;
        size_t runs;
    };
    // All three steps stay inside event 0, at 0.3, 0.6 and 0.9 of its 1.0. Without flags the
    // handler therefore runs three times, with 0x0008 once, and with 0x0004 or 0x0002 not at all.
    // The time reaches 0.9 in each row, so the flags hold back the handler and not the track.
    for (const Row& r : {Row{0, 3}, Row{0x0008, 1}, Row{0x0004, 0}, Row{0x0002, 0}}) {
        Calls().clear();
        List l({Track(18, {0, 10, 20}, kPlay)});
        // The flag goes into the list's own record, before an instance is made from the list.
        ANI_TrackGetRecord<ANI_EventHeader>(&l.tracks[0], 0)->flags = r.eventFlags;
        auto playing = Play(l);
        ANI_TrackListInstance* in = &playing->in;
        for (int k = 0; k < 3; ++k) ANI_EventTracksUpdate(&l, in, 0.3f);
        EXPECT_EQ(Calls().size(), r.runs) << "flags " << r.eventFlags;
        EXPECT_NEAR(ANI_TrackGetTime(&l, in, 0), 0.9f, 1e-4f);
    }
}

// A handler that moves its own track: the step starts again from there with
// the whole step; one that always does so ends after a bounded number.
struct Mover {
    // Above zero, the number of calls that still move the track; zero moves nothing; below zero
    // each call moves it, as the count is then never lowered.
    static inline int moves = 0;
    static inline int calls = 0;
    static void Run(const ANI_EventContext& c) {
        ++calls;
        if (moves == 0) return;
        if (moves > 0) --moves;
        ANI_TrackSetTime(c.list, c.instance, c.track, 0.0f, false, false);
        // Set together with the new time: the pair is what a handler leaves behind when it moves
        // its own track, and the step that called it starts again from there.
        c.entry->state |= ANI_EntryScriptTime;
    }
};

TEST_F(Advance, AHandlerMovingItsTrackStartsTheStepAgainFromThereAndOnlySoOften) {
    ANI_SetEventHandler(18, &Mover::Run);
    List l({Track(18, {0, 10, 20}, kLoop)});
    auto playing = Play(l);
    ANI_TrackListInstance* in = &playing->in;
    ANI_TrackSetTime(&l, in, 0, 1.5f, false, false);
    Mover::moves = 1;
    Mover::calls = 0;
    // The first call, at 1.5, moves the track to 0 and uses up the one move. The step starts over
    // with its full 0.2, the second call moves nothing, and the track ends at 0.2 after two calls.
    ANI_EventTracksUpdate(&l, in, 0.2f);
    EXPECT_NEAR(ANI_TrackGetTime(&l, in, 0), 0.2f, 1e-4f) << "the full step played from time 0";
    EXPECT_EQ(Mover::calls, 2);

    ANI_TrackSetTime(&l, in, 0, 1.5f, false, false);
    Mover::moves = -1;  // every time
    Mover::calls = 0;
    ANI_EventTracksUpdate(&l, in, 0.2f);
    // One call for the step itself and one for each restart allowed. The last call moved the track
    // to 0 too, and no time is played after it.
    EXPECT_EQ(Mover::calls, int(ANI_MaxStepRestarts) + 1);
    EXPECT_NEAR(ANI_TrackGetTime(&l, in, 0), 0.0f, 1e-4f);
}

// The track is 0.1 long. In a float, 1e30 less 0.1 is still 1e30, so a loop that took off one
// round at a time would never finish; the same goes for NaN, whose comparisons are false.
// Returning at all is half of what is tested, a finite time the other half.
TEST_F(Advance, AStepOfAbsurdLengthOnALoopingTrackEnds) {
    List l({Track(18, {0, 1}, kLoop)});
    auto playing = Play(l);
    ANI_TrackListInstance* in = &playing->in;
    ANI_EventTracksUpdate(&l, in, 1e30f);
    ANI_EventTracksUpdate(&l, in, std::nanf(""));
    EXPECT_TRUE(std::isfinite(ANI_TrackGetTime(&l, in, 0)));
}

// Tracks follow a sound-stream master while no fixed time step is set: a
// looping one that reached its end waits there and restarts with the master.
TEST_F(Advance, LoopingTracksWaitAtTheirEndForTheMasterWithoutAFixedStep) {
    struct Row {
        float fixedStep;
        float afterFirst, afterSecond;
    };
    // The master is 1.0 long, the follower 0.8, and both start at 0.5. After 0.4 the follower has
    // passed its end: it waits at 0.8, or with a fixed step loops to 0.1. The next 0.4 takes the
    // master round to 0.3, where the waiting follower joins it, while the other goes on to 0.5.
    // The step played is 0.4 in both rows; fixedStep only chooses the behaviour.
    for (const Row& r : {Row{0.0f, 0.8f, 0.3f}, Row{1.0f / 60, 0.1f, 0.5f}}) {
        SYS_FrameTimer().fixedStep = r.fixedStep;
        List l({Track(ANI_KindSoundStream, {0, 10}, kLoop), Track(18, {0, 8}, kLoop)});
        auto playing = Play(l);
        ANI_TrackListInstance* in = &playing->in;
        ANI_TrackSetTime(&l, in, 0, 0.5f, false, false);
        ANI_TrackSetTime(&l, in, 1, 0.5f, false, false);
        ANI_EventTracksUpdate(&l, in, 0.4f);
        // The master is track 0, yet the field holds 1, so it cannot be used as an index as it
        // stands.
        EXPECT_EQ(in->masterTrack, 1u);
        EXPECT_NEAR(ANI_TrackGetTime(&l, in, 0), 0.9f, 1e-4f);
        EXPECT_NEAR(ANI_TrackGetTime(&l, in, 1), r.afterFirst, 1e-4f) << r.fixedStep;
        ANI_EventTracksUpdate(&l, in, 0.4f);
        EXPECT_NEAR(ANI_TrackGetTime(&l, in, 0), 0.3f, 1e-4f);
        EXPECT_NEAR(ANI_TrackGetTime(&l, in, 1), r.afterSecond, 1e-4f) << r.fixedStep;
    }
}

TEST_F(Advance, SetTimeOfAllTracksAndTheHelpers) {
    // None of these tracks starts by itself, so that they run further down is the work of
    // ANI_TracksSetTime.
    List l({Track(18, {0, 10, 20}), Track(18, {0, 5, 30}, 0, 3), Track(2, {0, 4}, 0, 3)});
    auto playing = Play(l);
    ANI_TrackListInstance* in = &playing->in;
    ANI_TracksSetTime(&l, in, 1.2f, false, false, 0, false, false);
    EXPECT_TRUE(in->flags & ANI_InstanceTimeSet);
    EXPECT_TRUE(ANI_TrackRunning(in, 0) && ANI_TrackRunning(in, 1));
    EXPECT_NEAR(ANI_TrackGetTime(&l, in, 1), 1.2f, 1e-4f);
    // A frame other than 0 takes the place of the time and counts from 1: frame 4 lies three
    // frames in, at 0.3, and the 1.2 is not used.
    ANI_TracksSetTime(&l, in, 1.2f, false, false, 4, false, false);
    EXPECT_NEAR(ANI_TrackGetTime(&l, in, 0), 0.3f, 1e-4f) << "frame 4 is time 3 frames";
    // The first flag wins over both the time and the frame: the tracks go to 0 although 1.2 and
    // frame 4 are given.
    ANI_TracksSetTime(&l, in, 1.2f, true, false, 4, false, false);
    EXPECT_EQ(ANI_TrackGetTime(&l, in, 0), 0.0f);
    ANI_TracksSetTime(&l, in, 0.0f, false, true, 0, false, false);
    EXPECT_EQ(in->entries[1].event, 1) << "to the end: the last pair";
    ANI_EventTracksUpdate(&l, in, 0.0f);
    EXPECT_FALSE(in->flags & ANI_InstanceTimeSet) << "cleared by the advance";
    ANI_TracksReset(&l, in);
    EXPECT_FALSE(ANI_TrackRunning(in, 0));
    // Event 1 lasts from frame 5 to frame 30, and 25 frames are 2.5.
    EXPECT_NEAR(ANI_TrackEventDuration(&l, &l.tracks[1], 1), 2.5f, 1e-4f);
    EXPECT_EQ(ANI_TrackFind(&l, 3, 18), 1);
    EXPECT_EQ(ANI_TrackFind(&l, 3, 4), -1);
    ANI_RuntimeEntry* e = nullptr;
    EXPECT_EQ(ANI_TrackFindWithEntry(&l, in, 3, 2, &e), &l.tracks[2]);
    EXPECT_EQ(e, &in->entries[2]);
    // Without an instance there is no entry to give. The pointer still holds the entry found
    // before, so the null below shows that it was written.
    EXPECT_EQ(ANI_TrackFindWithEntry(&l, nullptr, 3, 2, &e), &l.tracks[2]);
    EXPECT_EQ(e, nullptr);
}

// ---- animation lists ----

TEST_F(Advance, TransformTracksSeekPastWholeEventsAndRunWhereTheStepEnds) {
    List l({Track(2, {0, 10, 20, 30, 40}, kPlay, 0)});
    auto playing = Play(l);
    ANI_TrackListInstance* in = &playing->in;
    EXPECT_EQ(ANI_TrackListAdvance(&l, in, 2.5f, 0, nullptr, nullptr), 0.0f);
    EXPECT_EQ(EventsRun(), std::vector<uint16_t>{2}) << "events 0 and 1 passed by the seek";
    EXPECT_NEAR(ANI_TrackGetTime(&l, in, 0), 2.5f, 1e-4f);

    Calls().clear();
    ANI_TrackListAdvance(&l, in, 0.0f, 0, nullptr, nullptr);
    EXPECT_EQ(EventsRun(), std::vector<uint16_t>{2}) << "a zero step runs where it stands";
    EXPECT_NEAR(ANI_TrackGetTime(&l, in, 0), 2.5f, 1e-4f);

    Calls().clear();
    // From 2.5 the track has 1.5 left to its end at 4.0, so 8.5 of the 10.0 comes back to the
    // caller. Event 2, where the track stood, is passed without a call.
    EXPECT_NEAR(ANI_TrackListAdvance(&l, in, 10.0f, 0, nullptr, nullptr), 8.5f, 1e-4f) << "the time carried past";
    EXPECT_EQ(EventsRun(), std::vector<uint16_t>{3}) << "the second-last runs once at the end";
    EXPECT_EQ(in->entries[0].event, 4);
    EXPECT_NEAR(ANI_TrackGetTime(&l, in, 0), 4.0f, 1e-4f);

    // Inside its last pair a track stays where the step ends.
    List pair({Track(2, {0, 10}, kPlay, 0)});
    auto onPair = Play(pair);
    ANI_TrackListAdvance(&pair, &onPair->in, 0.5f, 0, nullptr, nullptr);
    EXPECT_NEAR(ANI_TrackGetTime(&pair, &onPair->in, 0), 0.5f, 1e-4f);
    // 0.5 and 0.7 make 1.2, past the pair's end at 1.0.
    ANI_TrackListAdvance(&pair, &onPair->in, 0.7f, 0, nullptr, nullptr);
    EXPECT_EQ(onPair->in.entries[0].event, 1) << "past its end: on the last event";
}

// Expression tracks run every event they reach; transform tracks end the
// step at the second-last event once it ran.
TEST_F(Advance, AtTheSecondLastEventTransformTracksEndAndExpressionTracksGoOn) {
    struct Row {
        uint8_t kind;
        float time;
        std::vector<uint16_t> run;
    };
    // Both tracks loop and start at 1.5 with a step of 1.0. The expression track goes round to 0.5
    // and runs events 1 and 0; the transform track stops at 2.0 after event 1, its loop flag
    // notwithstanding.
    for (const Row& r : {Row{5, 0.5f, {1, 0}}, Row{2, 2.0f, {1}}}) {
        Calls().clear();
        List l({Track(r.kind, {0, 10, 20}, kLoop, 0)});
        auto playing = Play(l);
        ANI_TrackListInstance* in = &playing->in;
        ANI_TrackSetTime(&l, in, 0, 1.5f, false, false);
        // Steps the one track directly, without the pass over the list that the tests above go
        // through.
        ANI_AnimTrackAdvance(&l, in, 0, &in->entries[0], 1.0f, 0, nullptr);
        EXPECT_NEAR(ANI_TrackGetTime(&l, in, 0), r.time, 1e-4f) << int(r.kind);
        EXPECT_EQ(EventsRun(), r.run) << int(r.kind);
    }
}

TEST_F(Advance, TheAnimationPassStepsTransformTracksThenTheOthers) {
    // Tracks: 0 position of the owner, 1 rotation of bone 1, 2 position of
    // bone 2, 3 an event track.
    auto make = [] {
        return new List({Track(2, {0, 10, 20}, kPlay, 0), Track(3, {0, 10, 20}, kPlay, 1),
                         Track(2, {0, 10, 20}, kPlay, 2), Track(18, {0, 10, 20}, kPlay)});
    };
    struct Row {
        const char* name;
        uint32_t mode;
        bool resync;
        std::vector<float> times;
        bool resyncAfter;
    };
    // Only track 0 is set to 0.5, so a time of 0.7 on a bone's track shows that it took the
    // owner's time before its step of 0.2. The event track reads 0.2 in each row, as no mode or
    // resync touches it. With the owner's position only, the rotation of bone 1 is still stepped
    // and the position of bone 2 is not.
    for (const Row& r : {Row{"plain", 0, false, {0.7f, 0.2f, 0.2f, 0.2f}, false},
                         Row{"poseByJobStopsAtTheFirstBone", ANI_AdvancePoseByJob, false, {0.7f, 0, 0, 0.2f}, true},
                         Row{"ownerPositionOnly", ANI_AdvanceOwnerPositionOnly, false, {0.7f, 0.2f, 0, 0.2f}, false},
                         Row{"resyncTakesTheOwnersTime", 0, true, {0.7f, 0.7f, 0.7f, 0.2f}, false}}) {
        // A fresh list for each row, owned here and declared before the instance, so it is freed
        // after it.
        std::unique_ptr<List> l(make());
        auto playing = Play(*l);
        ANI_TrackListInstance* in = &playing->in;
        ANI_TrackSetTime(l.get(), in, 0, 0.5f, false, false);
        if (r.resync) in->flags |= ANI_InstanceResync;
        ANI_TrackListAdvance(l.get(), in, 0.2f, r.mode, nullptr, nullptr);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(ANI_TrackGetTime(l.get(), in, i), r.times[i], 1e-4f) << r.name << i;
        EXPECT_EQ((in->flags & ANI_InstanceResync) != 0, r.resyncAfter) << r.name;
        EXPECT_FALSE(in->flags & ANI_InstanceTimeSet);
    }
}

TEST_F(Advance, ALoopingTrackOfAnAnimationListPlaysOnceAndTheListIsNotChanged) {
    List l({Track(2, {0, 10, 20}, kLoop, 0)});
    auto playing = Play(l);
    ANI_TrackListInstance* in = &playing->in;
    ANI_TrackListAdvance(&l, in, 2.5f, 0, nullptr, nullptr);
    EXPECT_NEAR(ANI_TrackGetTime(&l, in, 0), 2.0f, 1e-4f);
    // The list still says that the track loops: playing it once must not be done by clearing the
    // flag in data that other instances may read.
    EXPECT_EQ(l.tracks[0].flags, kLoop);
    EXPECT_EQ(EventsRun(), std::vector<uint16_t>{1});
}

// Stands in for the pose job: it accepts any skeleton and keeps only the time it is handed, so the
// edge data itself is never read by it.
struct PoseJobs {
    static inline std::vector<float> times;
    static bool HasEdge(const SKL*) { return true; }
    static void Submit(SKL*, const uint8_t*, uint32_t, float time) { times.push_back(time); }
};

TEST_F(Advance, AListWithEdgeDataHandsTheBonesToThePoseJob) {
    List l({Track(2, {0, 10, 20}, kPlay, 0), Track(3, {0, 10, 20}, kPlay, 1)});
    alignas(16) uint8_t edge[16] = {};
    l.edgeAnimation = edge;
    SKL skeleton;
    ANI_SetPoseJobHooks({&PoseJobs::HasEdge, &PoseJobs::Submit});
    PoseJobs::times.clear();
    auto playing = Play(l);
    ANI_TrackListInstance* in = &playing->in;
    ANI_TrackListAdvance(&l, in, 0.3f, 0, &skeleton, nullptr);
    ASSERT_EQ(PoseJobs::times.size(), 1u);
    EXPECT_NEAR(PoseJobs::times[0], 0.3f, 1e-4f) << "at track 0's time after its step";
    EXPECT_EQ(ANI_TrackGetTime(&l, in, 1), 0.0f) << "the bone's track left to the job";
    EXPECT_TRUE(in->flags & ANI_InstanceResync);
    ANI_TrackListAdvance(&l, in, 0.3f, ANI_AdvancePoseByJob, &skeleton, nullptr);
    EXPECT_EQ(PoseJobs::times.size(), 1u) << "the caller keeps the pose to itself";
    // Track 0 stood at 0.6 after two steps. The job had left the bone's track at 0, so it first
    // takes over 0.6 and then steps 0.3 to 0.9.
    ANI_TrackListAdvance(&l, in, 0.3f, 0, nullptr, nullptr);
    EXPECT_NEAR(ANI_TrackGetTime(&l, in, 1), 0.9f, 1e-4f) << "without a skeleton: resynchronised and stepped";
    // The bytes are a local array that the list did not allocate, so the list must not still point
    // at them when it goes.
    l.edgeAnimation = nullptr;
}

TEST_F(Advance, LevelOfDetailGroupsChooseTheTracksAfterTrack0) {
    List l({Track(2, {0, 10, 20}, kPlay, 0), Track(3, {0, 10, 20}, kPlay, 1), Track(3, {0, 10, 20}, kPlay, 2)});
    SKL skeleton;
    ASSERT_TRUE(SKL_PrepareChannelBuffers(&skeleton));
    SKL_ChannelBuffer* g = skeleton.channelBuffers[1];
    g->count = 1;
    g->indices[0] = 2;
    g->indices[1] = 0;  // track 0 again: stepped once all the same
    g->indices[2] = 7;  // at or past the track count: the end
    // Behind the index that ends the group, so track 1 is not reached although it is named here.
    g->indices[3] = 1;
    ANI_SetLevelOfDetail(true);
    auto playing = Play(l);
    ANI_TrackListInstance* in = &playing->in;
    ANI_TrackListAdvance(&l, in, 0.3f, 0, &skeleton, nullptr);
    EXPECT_NEAR(ANI_TrackGetTime(&l, in, 0), 0.3f, 1e-4f);
    EXPECT_EQ(ANI_TrackGetTime(&l, in, 1), 0.0f) << "in no active group";
    EXPECT_NEAR(ANI_TrackGetTime(&l, in, 2), 0.3f, 1e-4f);

    // Track 2 is put at 1.5 to tell the two outcomes apart: a plain step would give 1.8, while
    // taking track 0's 0.3 first gives 0.6. The request is used up, as the flags read 0
    // afterwards.
    g->flags |= 0x80000000u;  // asks for re-synchronisation
    ANI_TrackSetTime(&l, in, 2, 1.5f, false, false);
    ANI_TrackListAdvance(&l, in, 0.3f, 0, &skeleton, nullptr);
    EXPECT_EQ(g->flags, 0u);
    EXPECT_NEAR(ANI_TrackGetTime(&l, in, 2), 0.6f, 1e-4f) << "set to the owner track's time, then stepped";
    SKL_ReleaseRuntime(&skeleton);
}

}  // namespace
