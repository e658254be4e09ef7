/*
 * Builds small grid manager resources in memory, reads them through the world data fixture, and
 * checks both what the reader keeps and what loading does to the world held by g_meridanInterface.
 * The parameterized cases vary the file's version and length; the other tests follow the world's
 * lifetime with the host started on the program's folder and on an empty one. Each test adds its
 * resources first, then calls Open, and only then reads.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "core/Sys.h"
#include "kernel/main/GridManagerHost.h"
#include "kernel/SimulationHost.h"
#include "render/device/RenderUtil.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/TempDir.h"
#include "testing/WorldTestKit.h"
#include "world/EngineTypes.h"

namespace {

using namespace qeltest;

constexpr uint32_t kKey = 0x06000037;

struct ReadCase {
    const char* what;
    Bytes file;
    bool values;  // the six values were taken
    // gtest finds this by argument-dependent lookup, so a failing case is named by its text
    // instead of a dump of the struct's bytes.
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }
};

// Flags, version, type key, then (from version 17) six f32.
Bytes File(uint16_t version, uint32_t floats) {
    ResourceBuilder b;
    b.U32(0x5).U16(version).U16(55);
    const float v[6] = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
    // The count is not checked against v, so floats must stay within 0 to 6. A count of 5 gives a
    // file that ends one value short.
    for (uint32_t i = 0; i < floats; ++i) b.F32(v[i]);
    return b.Build();
}

class GridManagerRead : public WorldDataTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(GridManagerRead, TheViewerValuesComeOnlyWholeAndFromVersion17) {
    Add(kKey, "grid.tgm", GetParam().file);
    Open();
    auto* g = ReadNow<SIM_GridManager>(kKey, SIM_ReadGridManager);
    // Even the cut file must give an object: missing viewer values do not fail the load.
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->typeKey, 55);
    EXPECT_EQ(g->hasViewerValues, GetParam().values);
    const float expected[6] = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
    const float defaults[6] = {0.25f, 0.25f, 1.1f, 1.1f, 1.1f, 0.25f};
    // The cut file holds five good values, yet all six defaults are expected. Index 0 must be 0.25
    // and not the 0.5 that was in the file, so a partial read may not show through.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g->viewerValues[i], GetParam().values ? expected[i] : defaults[i]) << i;
    delete g;
}

INSTANTIATE_TEST_SUITE_P(Versions, GridManagerRead,
                         ::testing::Values(ReadCase{"version 16 has none", File(16, 6), false},
                                           ReadCase{"version 17 with six", File(17, 6), true},
                                           ReadCase{"version 17 cut after five", File(17, 5), false},
                                           ReadCase{"version 18 with six", File(18, 6), true}));

class GridManagerWorld : public WorldDataTest {
protected:
    // Runs after a failed ASSERT too, so a host started by one test does not stay up for the next.
    void TearDown() override {
        WorldDataTest::TearDown();
        SIM_StopHost();
    }
};

TEST_F(GridManagerWorld, TheRegisteredTypeIsTheHostsAndItsLoadMakesTheWorldItAlsoTakesDown) {
    Add(kKey, "grid.tgm", File(17, 6));
    Add(kKey + 1, "grid2.tgm", File(17, 6));
    Open();
    EXPECT_NE(dynamic_cast<SIM_GridManager*>(ViD_FindEngineType(55)->prototype), nullptr);
    ASSERT_TRUE(SIM_StartHost(SYS_GetExeFolder()));
    auto* first = ReadNow<SIM_GridManager>(kKey, SIM_ReadGridManager);
    auto* second = ReadNow<SIM_GridManager>(kKey + 1, SIM_ReadGridManager);
    ASSERT_TRUE(first && second);
    first->OnLoaded();
    MeridanWorld* world = g_meridanInterface->world;
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->shiftA, 8u);
    EXPECT_EQ(world->shiftB, 8u);
    second->OnLoaded();  // one world at a time: the first stays
    EXPECT_EQ(g_meridanInterface->world, world);
    // The second manager made no world, so deleting it first shows that only the maker takes the
    // world down.
    delete second;
    EXPECT_EQ(g_meridanInterface->world, world);
    delete first;
    EXPECT_EQ(g_meridanInterface->world, nullptr);
}

TEST_F(GridManagerWorld, WithoutTheLibrariesALoadedGridManagerMakesNoWorld) {
    Add(kKey, "grid.tgm", File(17, 6));
    Open();
    TempDir empty;
    // Whatever the start prints about the empty folder is captured and dropped, which keeps the
    // test log quiet.
    testing::internal::CaptureStderr();
    SIM_StartHost(empty.Path().c_str());
    testing::internal::GetCapturedStderr();
    auto* g = ReadNow<SIM_GridManager>(kKey, SIM_ReadGridManager);
    ASSERT_NE(g, nullptr);
    g->OnLoaded();
    EXPECT_EQ(g_meridanInterface->world, nullptr);
    delete g;
}

}  // namespace
