// Savegames over the stand-in map store: a whole binary game brings the
// simulation maps back, and a store map smaller than a stream's size takes
// only what fits.

#include <gtest/gtest.h>

#include <vector>

#include "meridan/MeridanMapStore.h"
#include "modules/io/BinaryArchive.h"
#include "modules/io/Documents.h"
#include "modules/io/StoreSimulation.h"

namespace TolmIO {
namespace {

constexpr size_t kElements = size_t{meridan::kSimulationMapSide} * meridan::kSimulationMapSide;

struct InstalledStore {
    meridan::MeridanMapStore store;
    StoreSimulationAccess access{store};
    InstalledStore() { SetSimulationAccess(&access); }
    ~InstalledStore() { SetSimulationAccess(nullptr); }
};

TEST(SimulationMapsTest, AWholeBinaryGameBringsTheMapsBack)
{
    std::vector<uint8_t> heights(kElements * 4), sediment(kElements * 2);
    for (size_t i = 0; i < heights.size(); ++i)
        heights[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < sediment.size(); ++i)
        sediment[i] = uint8_t(i * 3 + 5);
    std::vector<uint8_t> stream;
    {
        InstalledStore saving;
        saving.store.SetSimulationMap(6, heights.data(), 7);
        saving.store.SetSimulationMap(12, sediment.data(), 4);
        SaveDocument save(0);
        ASSERT_EQ(save.OpenMemorySection(), kOk);
        ASSERT_EQ(save.SaveGame(), kOk);
        stream = dynamic_cast<BinaryArchiveWriter*>(save.GetCurrentSection())->GetContent();
    }
    InstalledStore loading;
    LoadDocument load(0);
    ASSERT_EQ(load.OpenMemory(stream.data(), stream.size(), false), kOk);
    ASSERT_EQ(load.LoadGame(nullptr, 0, 1), kOk);
    std::vector<uint8_t> back(kElements * 4);
    loading.store.CopySimulationMap(6, back.data(), 7);
    EXPECT_EQ(back, heights);
    back.resize(kElements * 2);
    loading.store.CopySimulationMap(12, back.data(), 4);
    EXPECT_EQ(back, sediment);
}

TEST(SimulationMapsTest, AStoreMapSmallerThanTheStreamsTakesWhatFits)
{
    InstalledStore maps;
    ASSERT_TRUE(maps.store.Prepare(3, 8, 0, 2, 2));
    // A stream of a 2^4 x 2^4 map: its count, then 256 words.
    SaveDocument save(0);
    ASSERT_EQ(save.OpenMemorySection(), kOk);
    ArchiveWriter* w = save.GetCurrentSection();
    ASSERT_EQ(w->WriteInt("Count", 256), kOk);
    std::vector<uint32_t> words(256);
    for (uint32_t i = 0; i < 256; ++i)
        words[i] = 1000 + i;
    ASSERT_EQ(w->WriteWords("Data", words.data(), 256), kOk);
    const std::vector<uint8_t> stream = dynamic_cast<BinaryArchiveWriter*>(w)->GetContent();

    LoadDocument load(0);
    ASSERT_EQ(load.OpenMemory(stream.data(), stream.size(), false), kOk);
    EXPECT_EQ(load.GetCurrentSection()->ReadMap("m", 3, 8, 0, 4, 4, 0, 0), kOk);
    const uint32_t* data = maps.store.Data(3);
    EXPECT_EQ(data[0], 1000u);
    EXPECT_EQ(data[15], 1015u);

    // Written back at the stream's size: the store's words, then zeros.
    SaveDocument again(0);
    ASSERT_EQ(again.OpenMemorySection(), kOk);
    ASSERT_EQ(again.GetCurrentSection()->WriteMap("m", 3, 8, 0, 4, 4, 0), kOk);
    const std::vector<uint8_t>& out = dynamic_cast<BinaryArchiveWriter*>(again.GetCurrentSection())->GetContent();
    ASSERT_EQ(out.size(), 4u + 256u * 4u);
    EXPECT_EQ(out[4 + 15 * 4 + 3], uint8_t(1015 & 0xFF)) << "words high byte first, as the stream keeps them";
    EXPECT_EQ(out[4 + 16 * 4], 0u);
}

} // namespace
} // namespace TolmIO
