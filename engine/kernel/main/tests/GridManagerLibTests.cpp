/*
 * Checks the grid manager's script functions at two levels: their entries in the script registry
 * after kernel set-up, and the behaviour of the natives when called directly. The natives work on
 * the globals g_worldViewer and g_meridanInterface, so the fixture installs a viewer before each
 * test and clears both globals afterwards. The tests then read the effects back from the viewer's
 * state words, its phase and its decal lists.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/EngineKernel.h"
#include "kernel/main/GridManagerHost.h"
#include "kernel/Startup.h"
#include "script/vm/Registry.h"
#include "worldviewer/WorldViewer.h"

namespace {

// The set-up registers the grid manager's eight functions in the library
// of engine type 55, by index.
TEST(GridManagerLibrary, TheKernelRegistersTheEightFunctionsByIndex) {
    ASSERT_TRUE(ENG_SetupKernel());
    const char* const names[] = {"TOLGDM_i32_Init",         "TOLGDM_SetSimulatorFlags",
                                 "TOLGDM_GetSimulatorFlags", "TOLGDM_SetSimulatorExtendedFlags",
                                 "TOLGDM_GetSimulatorExtendedFlags", "TOLGDM_AddCircle",
                                 "TOLGDM_AddMergedCircle",  "TOLGDM_AddLine"};
    for (uint32_t i = 0; i < 8; ++i) {
        // The lookup key holds the function's number, counted from 1, in the high half and the
        // type in the low half. The first name is sought as 0x00010037 and the eighth as
        // 0x00080037.
        const int32_t at = SCR_FindFunctionIndexExact(((i + 1) << 16) | 55u);
        // A negative index means not found, and it has to stop here because the next line casts it
        // to unsigned.
        ASSERT_GE(at, 0) << names[i];
        const SCR_FunctionEntry* e = SCR_EntryAt(uint32_t(at));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e->name), names[i]);
        EXPECT_NE(e->native, nullptr);
    }
    ENG_DestroyKernel();
}

class GridManagerNatives : public ::testing::Test {
protected:
    void SetUp() override {
        viewer_ = new WorldViewer;
        g_worldViewer = viewer_;
    }
    // The globals are cleared before the viewer is deleted, so neither is left pointing at a dead
    // object. The interface is reset as well because a test may have aimed it at one of its own
    // locals.
    void TearDown() override {
        g_worldViewer = nullptr;
        g_meridanInterface = nullptr;
        delete viewer_;
    }
    WorldViewer* viewer_ = nullptr;
};

// new = value | (old & ~mask), on the word the call names; bits of the
// value outside the mask are set too.
TEST_F(GridManagerNatives, TheSettersMergeValueAndMaskIntoTheirWord) {
    // In the last row 0x0F loses mask bits 0 and 1, giving 0x0C, and then gains value bit 0,
    // giving 0x0D. In the third row the mask is 0, so nothing is cleared and 0x100 is simply
    // added.
    const struct {
        uint32_t old, value, mask, expected;
    } cases[] = {
        {0xF0F0F0F0u, 0x00000001u, 0x000000FFu, 0xF0F0F001u},
        {0xF0F0F0F0u, 0x00000000u, 0xFFFFFFFFu, 0u},
        {0x0000000Fu, 0x00000100u, 0x00000000u, 0x0000010Fu},
        {0x0000000Fu, 0x00000001u, 0x00000003u, 0x0000000Du},
    };
    for (bool extended : {false, true})
        for (const auto& c : cases) {
            WorldViewerState& s = viewer_->State();
            (extended ? s.simulatorExtendedFlags : s.simulatorFlags) = c.old;
            // The word the call does not name is saved so that a setter writing to the wrong one,
            // or to both, is caught.
            const uint32_t other = extended ? s.simulatorFlags : s.simulatorExtendedFlags;
            SIM_SetSimulatorFlags(c.value, c.mask, extended);
            EXPECT_EQ(SIM_GetSimulatorFlags(extended), c.expected) << extended << " " << std::hex << c.old;
            EXPECT_EQ(extended ? s.simulatorFlags : s.simulatorExtendedFlags, other);
        }
    // With no viewer a set is ignored and both reads answer 0. The fixture still holds its own
    // pointer, so the viewer is deleted as usual.
    g_worldViewer = nullptr;
    SIM_SetSimulatorFlags(1, 1, false);
    EXPECT_EQ(SIM_GetSimulatorFlags(false), 0u);
    EXPECT_EQ(SIM_GetSimulatorFlags(true), 0u);
}

// Init marks the parameter targets for clearing only with the simulation
// libraries loaded, and says whether they are.
TEST_F(GridManagerNatives, InitMarksTheParametersOnlyWhenTheLibrariesAreLoaded) {
    // Bit 4 is cleared and the phase set to 3 beforehand, so that Init's two effects, setting the
    // bit and putting the phase to -1, can be told from the starting state.
    viewer_->State().simulatorFlags &= ~(1u << 4);
    viewer_->phase = 3;
    EXPECT_EQ(SIM_GridManagerInit(), 0);
    // Two failing states are covered: no interface at all, and an interface whose libraries are
    // not loaded. Both must answer 0 and leave the viewer alone.
    MeridanInterface face;
    g_meridanInterface = &face;
    EXPECT_EQ(SIM_GridManagerInit(), 0);
    EXPECT_EQ(viewer_->State().simulatorFlags & (1u << 4), 0u);
    EXPECT_EQ(viewer_->phase, 3);
    face.loaded = true;
    EXPECT_EQ(SIM_GridManagerInit(), 1);
    EXPECT_NE(viewer_->State().simulatorFlags & (1u << 4), 0u);
    EXPECT_EQ(viewer_->phase, -1);
}

TEST_F(GridManagerNatives, CirclesAndLinesReachTheListsTheyName) {
    // The last argument picks the decal list. The two equal circles sent to list 1 must both be
    // counted, so duplicates are not folded together here, and the line, which names no list,
    // lands in list 0.
    SIM_AddDecalCircle(1, 2, 3, 4, 0xFFFFFFFFu, 0);
    SIM_AddDecalCircle(1, 2, 3, 4, 0xFFFFFFFFu, 1);
    SIM_AddDecalCircle(1, 2, 3, 4, 0xFFFFFFFFu, 1);
    const float a[2] = {0, 0}, b[2] = {3, 4};
    SIM_AddDecalLine(a, b, a, b, 1.0f, 0xFF00FF00u);
    EXPECT_EQ(viewer_->decals[0].CircleCount(), 1u);
    EXPECT_EQ(viewer_->decals[1].CircleCount(), 2u);
    EXPECT_EQ(viewer_->decals[0].LineCount(), 1u);
}

}  // namespace
