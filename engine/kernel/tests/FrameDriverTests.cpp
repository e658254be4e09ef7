/*
 * Checks the order of the steps in an engine frame, how the pacer spaces and times frames, and
 * that calls to subsystems above the kernel fall inside the right step. The order tests read only
 * the step table, and the pacer test feeds clock values to its own pacer. The others run
 * ENG_UpdateFrame while the frame observer, the wired functions and a service listener append to
 * one global record, which is then compared. Clock, wiring and observer are global, so the fixture
 * sets them before each test and removes them afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/Frame.h"
#include "kernel/Wiring.h"
#include "platform/UserManager.h"

namespace {

std::vector<std::string> Names(bool threaded) {
    std::vector<std::string> names;
    for (const ENG_FrameStep& s : ENG_FrameSteps(threaded)) names.push_back(s.name);
    return names;
}

// The list is spelled out in full, so adding, renaming or moving a step in the inline table means
// changing it here too.
TEST(FrameSteps, InlineRendererOrder) {
    EXPECT_EQ(Names(false), (std::vector<std::string>{
        "frame start", "input", "jobs and task queues", "text lists", "collision zones", "movie playback",
        "dialog timers and UI movies", "sound", "script messages", "script links", "hooks 2", "game update",
        "sound world update", "hooks 3", "save previous transforms", "world update", "hooks 1 and 4",
        "event tracks", "collision maps", "sound commit", "render frame", "delayed destruction",
        "world loads", "spatial tree", "deferred requests"}));
}

TEST(FrameSteps, ThreadedRendererRendersFirstAndPostUpdatesLast) {
    std::vector<std::string> inl = Names(false);
    std::vector<std::string> thr = Names(true);
    auto at = [&](const std::string& n) { return std::find(thr.begin(), thr.end(), n) - thr.begin(); };
    EXPECT_LT(at("text lists"), at("render frame"));
    EXPECT_LT(at("render frame"), at("collision zones"));
    EXPECT_LT(at("sound commit"), at("post-update pass"));
    EXPECT_EQ(at("post-update pass") + 1, at("delayed destruction"));
    // Apart from the render placement both orders are the same.
    thr.erase(thr.begin() + at("render frame"));
    // With its early render frame erased, the threaded list must become the inline one once the
    // post-update pass, which stands where the inline order renders, takes that name.
    std::replace(thr.begin(), thr.end(), std::string("post-update pass"), std::string("render frame"));
    EXPECT_EQ(thr, inl);
}

// ---- pacing: a frame at most every 1/30 s ----

constexpr double kInterval = 1.0 / 30;

// Wait tells how long is left until a frame may start and Begin starts one, so each step asks Wait
// first: after Begin the interval would count from the new frame. Traced: a frame begins at 7.0,
// so at 7.02 the wait is 1/30 - 0.02, about 0.0133 s. A frame begun late at 7.05 moves the
// reference there, and at 7.06 the wait is 1/30 - 0.01, about 0.0233 s; lost time is not caught
// up.
TEST(FramePacer, WaitsOutTheIntervalAndTimesFramesByTheClock) {
    // Each step: the clock, the wait asked for there, then (when the frame
    // starts) the frame time it gets.
    struct Step {
        double now;
        double wait;
        float frameTime;  // < 0: no frame starts
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"the first frame counts one interval", {{7.0, 0.0, float(kInterval)}}},
        {"a frame right after the last one waits the whole interval",
         {{7.0, 0.0, float(kInterval)}, {7.0, kInterval, -1}, {7.02, kInterval - 0.02, -1},
          {7.0 + kInterval, 0.0, float(kInterval)}}},
        {"a late frame waits nothing and times what really passed",
         {{7.0, 0.0, float(kInterval)}, {7.05, 0.0, 0.05f}, {7.06, kInterval - 0.01, -1}}},
        {"a stall counts as the longest frame", {{7.0, 0.0, float(kInterval)}, {12.0, 0.0, 0.166666f}}},
        {"a clock that steps back starts afresh", {{7.0, 0.0, float(kInterval)}, {3.0, 0.0, float(kInterval)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ENG_FramePacer pacer;
        for (const Step& st : c.steps) {
            EXPECT_NEAR(pacer.Wait(st.now), st.wait, 1e-9) << "at " << st.now;
            if (st.frameTime >= 0) {
                EXPECT_FLOAT_EQ(pacer.Begin(st.now), st.frameTime) << "at " << st.now;
            }
        }
    }
}

// ---- the steps reach the subsystems above the kernel only through the
// wiring: each wired call runs inside its own step ----

std::vector<std::string> g_record;
// Handed out by fixedStepQueue and left empty here, which is why fixedStepUpdate has no place in
// the expected records.
std::vector<MDF*> g_queue;
bool g_threaded = false;
double g_now = 0.0;

// The prefix keeps step entries apart from the names of wired calls. The observer is told of a
// step before its body runs, so the calls recorded up to the next such entry belong to that step.
void Observe(const char* step, void*) { g_record.push_back(std::string("step ") + step); }
void Call(const char* name) { g_record.push_back(name); }

// Every function leaves its name in the record except rendererThreaded and fixedStepQueue, which
// only answer, and pauseUpdate, which adds its kind: pausing kind 3 gives "pause 3".
ENG_Wiring RecordingWiring() {
    ENG_Wiring w;
    w.renderFrame = [](uint32_t) { Call("renderFrame"); };
    w.rendererThreaded = [] { return g_threaded; };
    w.dialogTimers = [](float) { Call("dialogTimers"); };
    w.uiMovieFrame = [](float) { Call("uiMovieFrame"); };
    w.screenStringTimers = [](float) { Call("screenStringTimers"); };
    w.scriptMessages = [] { Call("scriptMessages"); };
    w.scriptLinks = [] { Call("scriptLinks"); };
    w.savePreviousTransforms = [] { Call("savePreviousTransforms"); };
    w.clearBlenderOffers = [] { Call("clearBlenderOffers"); };
    w.notifyList = [] { Call("notifyList"); };
    w.uiMovieWorldUpdate = [] { Call("uiMovieWorldUpdate"); };
    w.eventTracks = [](float) { Call("eventTracks"); };
    w.postUpdatePass = [] { Call("postUpdatePass"); };
    w.delayedDestruction = [] { Call("delayedDestruction"); };
    w.worldLoads = [] { Call("worldLoads"); };
    w.spatialTree = [] { Call("spatialTree"); };
    w.applyPass = [] { Call("applyPass"); };
    w.pendingComponents = [] { Call("pendingComponents"); };
    w.scriptUniverse = [] { Call("scriptUniverse"); };
    w.fixedStepQueue = [] { return &g_queue; };
    w.fixedStepUpdate = [](MDF*) { Call("fixedStepUpdate"); };
    w.pauseUpdate = [](uint32_t kind, bool pause) {
        g_record.push_back((pause ? "pause " : "resume ") + std::to_string(kind));
    };
    w.resetCastSlots = [] { Call("resetCastSlots"); };
    return w;
}

// No kernel record here (it holds the object model's block): the steps that
// need one are tested with the program's kernel.
class WiredFrame : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 50.0;
        ENG_SetClock([] { return g_now; });
        ENG_SetWiring(&wiring_);
        ENG_SetFrameObserver(&Observe, nullptr);
        g_record.clear();
        g_queue.clear();
    }
    // The wiring is a member of the fixture and was set by address, so it is unset here before the
    // object goes away. g_threaded is reset because SetUp does not touch it.
    void TearDown() override {
        ENG_SetFrameObserver(nullptr, nullptr);
        ENG_SetWiring(nullptr);
        ENG_SetClock(nullptr);
        g_threaded = false;
    }
    ENG_Wiring wiring_ = RecordingWiring();
};

TEST_F(WiredFrame, EachWiredCallRunsInItsStepInFrameOrder) {
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded renderer" : "inline renderer");
        g_threaded = threaded;
        g_record.clear();
        ENG_UpdateFrame();
        std::vector<std::string> expected = {
            "step frame start", "step input", "step jobs and task queues", "step text lists"};
        if (threaded) expected.insert(expected.end(), {"step render frame", "renderFrame"});
        expected.insert(expected.end(), {
            "step collision zones", "step movie playback", "step dialog timers and UI movies", "dialogTimers",
            "uiMovieFrame", "screenStringTimers", "step sound", "step script messages", "scriptMessages",
            "step script links", "scriptLinks", "step hooks 2", "step game update", "applyPass",
            "pendingComponents", "scriptUniverse", "step sound world update", "step hooks 3",
            "step save previous transforms", "savePreviousTransforms", "step world update",
            "clearBlenderOffers", "notifyList", "uiMovieWorldUpdate", "step hooks 1 and 4",
            "step event tracks", "eventTracks", "step collision maps", "step sound commit"});
        // Only the threaded frame reaches postUpdatePass through the wiring; in the inline frame
        // the renderFrame lambda records its own name and nothing more.
        if (threaded)
            expected.insert(expected.end(), {"step post-update pass", "postUpdatePass"});
        else
            expected.insert(expected.end(), {"step render frame", "renderFrame"});
        expected.insert(expected.end(), {"step delayed destruction", "delayedDestruction", "step world loads",
                                         "worldLoads", "step spatial tree", "spatialTree", "step deferred requests"});
        EXPECT_EQ(g_record, expected);
        g_now += 1.0 / 30;
    }
}

// The user-manager service's engine events come in their steps: the frame's
// after the text lists, the world update's around its calls.
struct EventRecorder final : QeLUserManagerListener {
    void OnFrame() override { g_record.push_back("event frame"); }
    void OnWorldUpdateBegin() override { g_record.push_back("event world update begins"); }
    void OnWorldUpdateEnd() override { g_record.push_back("event world update ends"); }
};

TEST_F(WiredFrame, TheFrameAndWorldUpdateEventsComeInTheirSteps) {
    auto* service = new QeLUserManagerImplementation;
    ASSERT_TRUE(com::ClassManager::Get().Publish(service, kQeLUserManagerInterfaceName));
    {
        EventRecorder recorder;
        service->AddListener(&recorder, 0xFFFFFFFFu);
        ENG_UpdateFrame();
        // The listener leaves before the recorder goes out of scope, and the service is
        // unpublished before it is deleted, so neither stays registered after its end.
        service->RemoveListener(&recorder);
    }
    com::ClassManager::Get().Unpublish(kQeLUserManagerInterfaceName);
    delete service;
    auto at = [](const char* entry) {
        return std::find(g_record.begin(), g_record.end(), std::string(entry)) - g_record.begin();
    };
    EXPECT_EQ(at("event frame"), at("step text lists") + 1);
    EXPECT_EQ(at("event world update begins"), at("step world update") + 1);
    // uiMovieWorldUpdate is the last wired call of the world update, so the end event must follow
    // it directly.
    EXPECT_EQ(at("event world update ends"), at("uiMovieWorldUpdate") + 1);
    // The searches above find the first match only, so a second frame event would need this count
    // to show.
    EXPECT_EQ(std::count(g_record.begin(), g_record.end(), std::string("event frame")), 1);
}

TEST_F(WiredFrame, WithoutWiringEveryStepRunsAndCallsNothing) {
    ENG_SetWiring(nullptr);
    ENG_UpdateFrame();
    const std::vector<std::string> steps = Names(false);
    // Stops the test on a size mismatch, as the loop below indexes the record by the step list's
    // length.
    ASSERT_EQ(g_record.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(g_record[i], "step " + steps[i]);
    EXPECT_FALSE(ENG_RendererThreaded());
}

}  // namespace
