/*
 * Checks the integer hash map against independent answers: the hash against a written-out
 * reference, and a long random run of inserts and erases against a std::map that receives the same
 * operations. A short last test covers insertion that does not grow the table.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/IntHashMap.h"

namespace {

TEST(IntHashMap, HashIsWangs32BitMix) {
    // Worked by hand from the shifts and products of the hash.
    auto reference = [](uint32_t k) {
        uint32_t h = (k << 15) + ~k;
        h ^= h >> 12;
        h += h << 2;  // x 5
        h ^= h >> 4;
        h += (h << 3) + (h << 11);  // x 2057
        h ^= h >> 16;
        return h;
    };
    for (uint32_t k : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) EXPECT_EQ(IntHashMap::Hash(k), reference(k)) << k;
}

TEST(IntHashMap, GrowsAtThreeQuartersAndErasingKeepsEveryOtherKeyReachable) {
    IntHashMap map;
    ASSERT_TRUE(map.Init(3, 0));
    std::map<uint32_t, uintptr_t> model;
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        const uint32_t key = 1 + random() % 300;
        if (random() % 3 == 0) {
            EXPECT_EQ(map.Erase(key), model.erase(key) == 1) << key;
        } else {
            const uintptr_t value = random();
            // Returns 1 for a new key and 0 for a replaced one. The model is asked before it is
            // updated on the next line, or each insert would look like a replacement.
            EXPECT_EQ(map.InsertGrow(key, reinterpret_cast<void*>(value)), model.count(key) ? 0 : 1);
            model[key] = value;
        }
        ASSERT_EQ(map.Count(), model.size());
        // Allows a table exactly three quarters full and no more: with 8 slots, 6 keys give 24 <
        // 28, while a seventh gives 28 and fails.
        ASSERT_LT(map.Count() * 4, map.SlotCount() * 3 + 4);
    }
    for (uint32_t key = 1; key <= 300; ++key) {
        auto it = model.find(key);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(map.Get(key)), it == model.end() ? 0 : it->second) << key;
    }
    EXPECT_EQ(map.InsertGrow(0, &map), -1);  // the empty key cannot be stored
}

TEST(IntHashMap, InsertWithoutGrowthReportsSlotAndReplacement) {
    IntHashMap map;
    ASSERT_TRUE(map.Init(2, 0xFFFFFFFFu));
    uint32_t slot = 99;
    int a = 0, b = 0;
    EXPECT_EQ(map.Insert(5, &a, &slot), 1u);
    // The first key of an empty table lands on its home slot, the hash masked by the slot count
    // less one, here 4 - 1.
    EXPECT_EQ(slot, IntHashMap::Hash(5) & 3);
    EXPECT_EQ(map.Insert(5, &b, &slot), 0u);
    EXPECT_EQ(map.Get(5), &b);
    EXPECT_EQ(map.Find(6), -1);
}

}  // namespace
