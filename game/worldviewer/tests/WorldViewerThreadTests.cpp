#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "StandInProfiler.h"
#include "StandInWorld.h"
#include "ViewerFakes.h"

namespace {

// The stand-in steps on its own thread and hands over through the
// interface while this thread plays the renderer: it swaps and reads the
// set it draws from, as the pre-render does. With the profiler shown each
// step also ends and begins a profiler frame (which must not wait for the
// renderer while it waits for the step).
TEST(WorldViewerThreads, ASteppingSimulationAgainstTheRenderThread) {
    for (const bool profilerShown : {false, true}) {
        SCOPED_TRACE(profilerShown ? "profiler shown" : "profiler hidden");
        MeridanInterface face;
        face.loaded = true;
        meridan::StandInProfiler profiler;
        face.profiler = &profiler;
        face.ShowProfiler(profilerShown);
        g_meridanInterface = &face;
        {
            viewertest::CpuViewer viewer(6, 6);
            viewer.clock = [] {
                using namespace std::chrono;
                return duration<double>(steady_clock::now().time_since_epoch()).count();
            };
            face.AttachViewer(&viewer);
            MeridanHostLink link;
            link.user = &face;
            link.stepFinished = [](void* u) { static_cast<MeridanInterface*>(u)->ReportStep(); };
            link.swapRequested = [](void* u) { static_cast<MeridanInterface*>(u)->ReportSwapRequest(); };
            MeridanWorldDesc d;
            d.shiftA = d.shiftB = 6;
            d.stepsPerSecond = 200;
            {
                meridan::StandInWorld world(d, link);
                face.SetWorld(&world);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                uint32_t sum = 0;
                while (viewer.HandOvers() < 8 && std::chrono::steady_clock::now() < deadline) {
                    viewer.PreRender();
                    // What the renderer draws: the set the simulation is not writing.
                    const uint32_t drawn = 1 - viewer.BufferIndex();
                    for (uint8_t b : viewer.colour[drawn]) sum += b;
                    if (world.patchList) sum += world.patchList[0];
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                }
                EXPECT_GE(viewer.HandOvers(), 8u);
                EXPECT_GT(sum, 0u);
                face.SetWorld(nullptr);
            }
            viewer.PreRender();  // a set still lent comes back
            EXPECT_FALSE(viewer.doubleLock);
            EXPECT_FALSE(viewer.doubleUnlock);
            EXPECT_EQ(viewer.HandOverFlags() & WorldViewer::HandOverLent, 0u);
            face.DetachViewer(&viewer);
        }
        g_meridanInterface = nullptr;
    }
}

}  // namespace
