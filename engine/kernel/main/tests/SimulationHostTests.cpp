/*
 * Takes the simulation host through start, world creation, steps and stop, once on an empty folder
 * and once on the test program's own folder, and reads the results from the global interface.
 * SIM_StartHost publishes that interface and SIM_StopHost sets it back to null, so a test that
 * starts the host also stops it. A recording viewer shows which callbacks a step and a release
 * make.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Sys.h"
#include "kernel/SimulationHost.h"
#include "kernel/main/Wiring.h"
#include "render/device/RenderUtil.h"
#include "testing/TempDir.h"

namespace {

// Records the calls the interface makes into the viewer, with what the
// world had seen of the step by then.
struct ViewerCalls : MeridanViewerLink {
    std::vector<std::string> calls;
    void SimulationSync() override { calls.push_back("sync"); }
    void RequestSwap() override { calls.push_back("swap"); }
    bool LockProfilerTexture(void**, uint32_t*) override { return false; }
    void UnlockProfilerTexture() override {}
    void ClearWaterBlobState() override { calls.push_back("clear blobs"); }
};

// The host publishes where the program's wiring says.
class SimulationHost : public ::testing::Test {
protected:
    void SetUp() override { ENG_WireProgram(); }
};

TEST_F(SimulationHost, WithoutTheLibrariesTheInterfaceSaysNotLoadedInOneLogLine) {
    qeltest::TempDir empty;
    // The capture covers the start alone, so the line count below is of what the start logs.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SIM_StartHost(empty.Path().c_str()));
    const std::string log = testing::internal::GetCapturedStderr();
    // A failed start still publishes an interface object, so callers can ask IsLoaded instead of
    // testing for null.
    ASSERT_NE(g_meridanInterface, nullptr);
    EXPECT_FALSE(g_meridanInterface->IsLoaded());
    EXPECT_EQ(g_meridanInterface->profiler, nullptr);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    MeridanWorldDesc d;
    d.manual = 1;
    EXPECT_EQ(SIM_CreateWorld(d), nullptr);
    SIM_StepWorld();  // nothing to step
    SIM_StopHost();
    EXPECT_EQ(g_meridanInterface, nullptr);
}

TEST_F(SimulationHost, TheStandInLibrariesFillTheInterfaceAndReportEachStep) {
    ASSERT_TRUE(SIM_StartHost(SYS_GetExeFolder()));
    ASSERT_NE(g_meridanInterface, nullptr);
    EXPECT_TRUE(g_meridanInterface->IsLoaded());
    ASSERT_NE(g_meridanInterface->profiler, nullptr);
    const uint32_t first = g_meridanInterface->profiler->RegisterMarker("a", 1, 0);
    EXPECT_EQ(g_meridanInterface->profiler->RegisterMarker("b", 1, 0), first + 1);
    ViewerCalls viewer;
    g_meridanInterface->AttachViewer(&viewer);
    MeridanWorldDesc d;
    d.shiftA = d.shiftB = 5;
    d.manual = 1;
    MeridanWorld* world = SIM_CreateWorld(d);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(g_meridanInterface->world, world);
    EXPECT_EQ(world->shiftA, 5u);
    SIM_StepWorld();
    SIM_StepWorld();
    // The viewer lent nothing: it hears of the steps but no swap is asked.
    EXPECT_EQ(viewer.calls, (std::vector<std::string>{"sync", "sync"}));
    SIM_ReleaseWorld();
    EXPECT_EQ(g_meridanInterface->world, nullptr);
    EXPECT_EQ(viewer.calls.back(), "clear blobs");
    // Comes after the release, which still calls the viewer, and before SIM_StopHost sets the
    // interface pointer to null and the local viewer goes out of scope.
    g_meridanInterface->DetachViewer(&viewer);
    SIM_StopHost();
}

TEST(SimulationInterface, TheCameraOverrideIsTakenOnce) {
    MeridanInterface face;
    float m[16] = {};
    EXPECT_FALSE(face.HasCameraOverride());
    EXPECT_FALSE(face.TakeCameraOverride(m));
    float given[16] = {};
    // The receiving matrix starts at zero, so 4.0 in element 12 can only have come from this one.
    // Taking it also clears the override.
    given[12] = 4.0f;
    face.SetCameraOverride(given);
    EXPECT_TRUE(face.HasCameraOverride());
    EXPECT_TRUE(face.TakeCameraOverride(m));
    EXPECT_EQ(m[12], 4.0f);
    EXPECT_FALSE(face.HasCameraOverride());
}

}  // namespace
