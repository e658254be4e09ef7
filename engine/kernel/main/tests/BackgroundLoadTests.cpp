// A background world load driven by the kernel's own frames: the loading
// thread only gets its turns where the main loop gives the engine mutex up.
#include <gtest/gtest.h>

#include "kernel/EngineKernel.h"
#include "kernel/Frame.h"
#include "kernel/LoadingThread.h"
#include "testing/WorldTestKit.h"

namespace {

double g_now = 0.0;
double Clock() { return g_now; }

class BackgroundLoad : public qeltest::WorldDataTest {
protected:
    void TearDown() override {
        qeltest::WorldDataTest::TearDown();
        ENG_SetClock(nullptr);
    }
    // Turns of the main loop until the load state is `state`; false after
    // maxTurns. everyTurn: 25 turns a second, each one a frame (only the
    // frame's own yield lets the loading thread in); otherwise 200 turns a
    // second, most of them over the cap.
    bool TurnUntil(int32_t state, bool everyTurn, int maxTurns = 20000) {
        for (int i = 0; i < maxTurns && WOR_GetLoadState() != state; ++i) {
            g_now += everyTurn ? 1.0 / 25 : 1.0 / 200;
            ENG_EngineTurn();
            ++turns;
        }
        return WOR_GetLoadState() == state;
    }
    int turns = 0;
};

TEST_F(BackgroundLoad, CompletesThroughTheFramesYieldsAndTheLimitersSleeps) {
    using qeltest::ListKey;
    using qeltest::ObjectKey;
    using qeltest::WorldKey;
    qeltest::WorldFileLayout world;
    world.objects = {{ObjectKey(1), 0}, {ObjectKey(2), 0}};
    AddWorld(WorldKey(1), world);
    AddWorld(WorldKey(2), qeltest::WorldFileLayout{});
    AddObject(ObjectKey(1), {});
    AddObject(ObjectKey(2), {});
    AddList(ListKey(1), {{WorldKey(1), 0}, {WorldKey(2), 0}});
    Open();
    ENG_SetClock(&Clock);

    for (bool everyTurn : {true, false}) {
        SCOPED_TRACE(everyTurn ? "a frame every turn" : "most turns over the cap");
        ASSERT_EQ(WOR_RequestWorldLoad(ListKey(1), true, false, 0, nullptr, 0), 1);
        ASSERT_NE(ENG_GetLoadingThread(), nullptr);
        ASSERT_TRUE(TurnUntil(2, everyTurn)) << "the load never finished reading; turns " << turns;
        WOR_FlushList();
        ASSERT_TRUE(TurnUntil(0, everyTurn)) << "the flush never completed";
        EXPECT_EQ(ENG_GetLoadingThread(), nullptr) << "the loading thread is joined at the end";
        EXPECT_EQ(ENG_GetKernel()->startedWorldCount, 2);
        EXPECT_NE(WOR_FindWorldByKey(WorldKey(1)), nullptr);
        EXPECT_LT(turns, 20000);
    }
}

}  // namespace
