#include <gtest/gtest.h>

#include "render/visuals/LevelOfDetail.h"

namespace {

TEST(LevelOfDetail, TheOffsetMovesCoarserToAPresentLevelButNeverFinerThanDistance) {
    struct Case {
        int32_t distance;
        uint32_t present;
        uint8_t offset;
        int32_t level;
    } cases[] = {
        {0, 0x1F, 0, 0},  // no offset: the distance level
        {0, 0x1F, 2, 2},
        {1, 0x1F, 200, 4},  // held to the coarsest level
        {0, 0x05, 3, 2},    // 3 is missing: the nearest present one below
        {2, 0x03, 2, 2},    // nothing from 4 down to 2: the distance level
        {3, 0x1F, 0, 3},
        {-3, 0x1F, 1, 1},   // a distance level outside 0..4 is held to it
        {9, 0x1F, 1, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Z3D_ChooseLod(c.distance, c.present, c.offset), c.level)
            << c.distance << " " << c.present << " " << int(c.offset);
}

}  // namespace
