// The stand-in map store and simulation maps: sizes and refusals, and the
// element layouts of the blocks, byte by byte.

#include <gtest/gtest.h>

#include <vector>

#include "meridan/MeridanMapStore.h"

namespace meridan {
namespace {

TEST(MapStore, PreparedMapsHoldTheirSizeUntilReleased)
{
    // The sides are given as powers of two: 2 and 3 mean 4 x 8, hence 32 words, and 11 with 11
    // gives 1 << 22.
    struct Case {
        int32_t type, w, h;
        bool made;
        uint32_t words;
    } cases[] = {
        {1, 2, 3, true, 32}, {4, 9, 9, true, 262144}, {8, 11, 11, true, 1u << 22},
        {2, 2, 2, false, 0}, {7, 12, 11, false, 0},   {7, -1, 2, false, 0},
    };
    for (const Case& c : cases) {
        MeridanMapStore store;
        EXPECT_EQ(store.Prepare(5, c.type, 0, c.w, c.h), c.made) << c.type << " " << c.w << "x" << c.h;
        EXPECT_EQ(store.Words(5), c.words);
        EXPECT_EQ(store.Data(5) != nullptr, c.made);
        // Refused cases are released too, so releasing an id that holds nothing has to leave its
        // data null.
        store.Release(5);
        EXPECT_EQ(store.Data(5), nullptr);
    }
}

TEST(MapStore, SimulationMapsAreLittleEndianElementsOfTheBlocksType)
{
    MeridanMapStore store;
    const size_t n = size_t{kSimulationMapSide} * kSimulationMapSide;
    std::vector<uint8_t> two(n * 2, 0);
    two[0] = 0x34;
    two[1] = 0x12;
    // Only the first and last elements are set, so a wrong element stride would miss the 0xFF at
    // the far end.
    two[2 * (n - 1)] = 0xFF;
    store.SetSimulationMap(12, two.data(), 4);
    // The 0xAA fill shows that widening writes the upper bytes as zeros.
    std::vector<uint8_t> four(n * 4, 0xAA);
    store.CopySimulationMap(12, four.data(), 8);
    EXPECT_EQ((std::vector<uint8_t>(four.begin(), four.begin() + 4)), (std::vector<uint8_t>{0x34, 0x12, 0, 0}));
    EXPECT_EQ(four[4 * (n - 1)], 0xFF);
    std::vector<uint8_t> one(n, 0xAA);
    store.CopySimulationMap(12, one.data(), 1);
    EXPECT_EQ(one[0], 0x34) << "the low byte";
    // The buffer still holds 0x34 from the copy before, so a zero proves this one overwrites it.
    store.CopySimulationMap(99, one.data(), 1);
    EXPECT_EQ(one[0], 0) << "a map never set is zeros";
}

} // namespace
} // namespace meridan
