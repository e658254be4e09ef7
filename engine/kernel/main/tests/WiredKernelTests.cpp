// The kernel's calls through a recording wiring, on a kernel record of its
// own (the record holds the object model's block, so it needs the program).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/EngineKernel.h"
#include "kernel/Frame.h"
#include "kernel/Startup.h"
#include "kernel/Wiring.h"

namespace {

// The wiring's lambdas capture nothing, so what they see is kept at file level. SetUp empties the
// two vectors, so no test finds another's entries.
std::vector<std::string> g_record;
std::vector<MDF*> g_queue;
float g_stepFrameTime = 0.0f;

ENG_Wiring RecordingWiring() {
    ENG_Wiring w;
    w.pauseUpdate = [](uint32_t kind, bool pause) {
        g_record.push_back((pause ? "pause " : "resume ") + std::to_string(kind));
    };
    w.resetCastSlots = [] { g_record.push_back("resetCastSlots"); };
    w.resetGame = [](int32_t full) { g_record.push_back("resetGame " + std::to_string(full)); };
    // The kernel gets the address of g_queue itself, so a test can see afterwards that the queue
    // was emptied.
    w.fixedStepQueue = [] { return &g_queue; };
    // The component pointer is ignored and never followed. The frame time has to be read in here,
    // since it holds the step only while the steps run.
    w.fixedStepUpdate = [](MDF*) {
        g_record.push_back("step");
        g_stepFrameTime = ENG_FrameTime();
    };
    return w;
}

class WiredKernel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ENG_CreateKernel(new EngineKernel, nullptr, 0, [](EngineKernel* k) { delete k; }));
        // The kernel is given the address of the fixture's member, which is built before SetUp and
        // outlives the test body. TearDown takes the wiring away before it frees the kernel.
        ENG_SetWiring(&wiring_);
        g_record.clear();
        g_queue.clear();
    }
    void TearDown() override {
        ENG_SetWiring(nullptr);
        ENG_FreeKernel();
    }
    ENG_Wiring wiring_ = RecordingWiring();
};

TEST_F(WiredKernel, TheDeferredRequestsPauseResumeAndResetThroughTheWiring) {
    EngineKernel* k = ENG_GetKernel();
    // A pause or resume request holds the kind plus one, so that 0 can mean no request: 3 pauses
    // kind 2, and 1 resumes kind 0. With all three set, the calls come as pause, resume, reset.
    struct Case {
        uint32_t pause, resume, reinit;
        std::vector<std::string> calls;
    } cases[] = {
        {0, 0, 0, {}},
        {3, 0, 0, {"pause 2"}},
        {0, 1, 0, {"resume 0"}},
        {2, 5, 1, {"pause 1", "resume 4", "resetCastSlots"}},
    };
    for (const Case& c : cases) {
        g_record.clear();
        k->deferredPause = c.pause;
        k->deferredResume = c.resume;
        k->reinitRequest = c.reinit;
        ENG_DeferredRequests();
        EXPECT_EQ(g_record, c.calls);
        EXPECT_EQ(k->deferredPause | k->deferredResume | k->reinitRequest, 0u);
    }
}

TEST_F(WiredKernel, TheGameResetGoesToTheProgramOnlyWithAKernel) {
    ENG_ResetGame(0);
    ENG_ResetGame(1);
    EXPECT_EQ(g_record, (std::vector<std::string>{"resetGame 0", "resetGame 1"}));
    ENG_FreeKernel();
    g_record.clear();
    ENG_ResetGame(0);
    EXPECT_TRUE(g_record.empty());
    // TearDown frees a kernel, so one is put back after the test freed its own.
    ASSERT_TRUE(ENG_CreateKernel(new EngineKernel, nullptr, 0, [](EngineKernel* k) { delete k; }));
}

// Whole fixed steps of the frame time, at most maxFixedSteps, each run with
// the step as the frame time; empty slots are skipped and the queue empties.
TEST_F(WiredKernel, FixedStepsRunThroughTheWiredUpdateWithTheStepAsFrameTime) {
    EngineKernel* k = ENG_GetKernel();
    // With steps of 1/60 s, 0.05 s gives 3 and 0.005 s none; 0.2 s would hold 12 but is capped at
    // 4, and 0.1 s would hold 6 but is capped at 2.
    struct Case {
        float frameTime;
        int32_t maxSteps;
        size_t updates;  // per queued component
    } cases[] = {{0.05f, 4, 3}, {0.2f, 4, 4}, {0.005f, 4, 0}, {0.1f, 2, 2}};
    // Only the addresses matter: they fill two slots around an empty one, hence two records per
    // step.
    static char a, b;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameTime);
        g_record.clear();
        g_queue = {reinterpret_cast<MDF*>(&a), nullptr, reinterpret_cast<MDF*>(&b)};
        k->frameTime = c.frameTime;
        k->fixedStep = 1.0f / 60;
        k->maxFixedSteps = c.maxSteps;
        k->fixedStepTime = 0.0;
        ENG_RunFixedStepComponents();
        EXPECT_EQ(g_record.size(), 2 * c.updates);
        if (c.updates > 0) {
            EXPECT_FLOAT_EQ(g_stepFrameTime, 1.0f / 60);
        }
        EXPECT_FLOAT_EQ(k->frameTime, c.frameTime) << "the frame time comes back after the steps";
        EXPECT_TRUE(g_queue.empty());
    }
}

}  // namespace
