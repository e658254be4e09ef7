/*
 * Checks an open-addressed hash table that maps 32-bit keys or addresses to 32-bit values and
 * marks a free slot with the empty key, 0 or null. A table gets its slots from Reset, which takes
 * a power-of-two exponent; InsertGrowing then fills it and doubles it when needed, while Find,
 * Remove and Grow work on the same slots. The tests pin down hash values, return values and the
 * load limit, build colliding and wrapping runs to stress removal, and compare a long random
 * sequence with std::unordered_map.
 */
#include "bigfile/KeyHashTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

using Table = KeyHashTable<uint32_t>;

TEST(KeyHashTable, HashMatchesTheIntegerMix) {
    // Values worked out from h = key * 32767 - 1 and the shift/multiply steps.
    struct Case { uint32_t key, hash; };
    for (const Case& c : {Case{1, 0x12D60BF6}, Case{0x1A2B, 0x43C39631}, Case{0xDEADBEEF, 0x92DA7565}})
        EXPECT_EQ(Table::Hash(c.key), c.hash) << std::hex << c.key;
}

TEST(KeyHashTable, ResetGivesTwoToTheExponentFreeSlots) {
    for (uint32_t exponent : {2u, 4u, 12u}) {
        Table t;
        ASSERT_TRUE(t.Reset(exponent));
        EXPECT_EQ(t.SlotCount(), 1u << exponent);
        EXPECT_EQ(t.UsedCount(), 0u);
        for (uint32_t i = 0; i < t.SlotCount(); ++i) EXPECT_EQ(t.SlotAt(i).key, 0u);
    }
    Table t;
    // One past the largest exponent must be refused through the return value.
    EXPECT_FALSE(t.Reset(Table::kMaxExponent + 1));
}

TEST(KeyHashTable, ResetAfterUseEmptiesTheTable) {
    Table t;
    t.Reset(4);
    // Ten keys stay within three quarters of 16 slots (40 <= 48), so the table is still at 16 when
    // Reset(2) shrinks it to 4.
    for (uint32_t k = 1; k <= 10; ++k) t.InsertGrowing(k, k);
    t.Reset(2);
    EXPECT_EQ(t.SlotCount(), 4u);
    EXPECT_EQ(t.UsedCount(), 0u);
    EXPECT_EQ(t.Find(3), nullptr);
}

TEST(KeyHashTable, SecondInsertOfAKeyReplacesItsValue) {
    Table t;
    t.Reset(4);
    // InsertGrowing returns 1 for a new key and 0 when the key was already there and only its
    // value changed.
    EXPECT_EQ(t.InsertGrowing(77, 1), 1);
    EXPECT_EQ(t.InsertGrowing(77, 2), 0);
    EXPECT_EQ(t.UsedCount(), 1u);
    ASSERT_NE(t.Find(77), nullptr);
    EXPECT_EQ(t.Find(77)->value, 2u);
}

TEST(KeyHashTable, GrowsWhenThreeQuartersFull) {
    Table t;
    t.Reset(4);
    // Twelve keys in 16 slots are exactly three quarters (12 * 4 = 16 * 3), which is still
    // allowed. The thirteenth would make 52 against 48, so that insert has to double the table.
    for (uint32_t k = 1; k <= 12; ++k) t.InsertGrowing(k * 1000, k);
    EXPECT_EQ(t.SlotCount(), 16u);
    t.InsertGrowing(13000, 13);
    EXPECT_EQ(t.SlotCount(), 32u);
    for (uint32_t k = 1; k <= 13; ++k) {
        ASSERT_NE(t.Find(k * 1000), nullptr);
        EXPECT_EQ(t.Find(k * 1000)->value, k);
    }
}

TEST(KeyHashTable, GrowNeverDropsKeys) {
    Table t;
    t.Reset(4);
    for (uint32_t k = 1; k <= 10; ++k) t.InsertGrowing(k, k);
    EXPECT_FALSE(t.Grow(2));  // 4 slots cannot hold 10 keys
    // A refused Grow must leave the table at its old size with its keys in place.
    EXPECT_EQ(t.SlotCount(), 16u);
    ASSERT_TRUE(t.Grow(6));
    EXPECT_EQ(t.SlotCount(), 64u);
    EXPECT_EQ(t.UsedCount(), 10u);
    for (uint32_t k = 1; k <= 10; ++k) {
        ASSERT_NE(t.Find(k), nullptr) << k;
        EXPECT_EQ(t.Find(k)->value, k);
    }
}

// Big tables take their storage another way (huge pages): growing across
// that size, shrinking within kept storage and moving keep every key.
TEST(KeyHashTable, KeysSurviveGrowingAcrossTheBigTableSize) {
    Table t;
    ASSERT_TRUE(t.Reset(16));  // 512 KiB of slots
    // 40000 keys stay below three quarters of 65536 slots (49152), so the size changes only in the
    // explicit Grow calls below.
    for (uint32_t k = 1; k <= 40000; ++k) ASSERT_GE(t.InsertGrowing(k * 7, k), 0);
    for (uint32_t exponent : {18u, 19u}) {  // 2 and 4 MiB
        ASSERT_TRUE(t.Grow(exponent));
        EXPECT_EQ(t.UsedCount(), 40000u);
        // Sampling every 97th key keeps the check quick; UsedCount above already covers the total.
        for (uint32_t k = 1; k <= 40000; k += 97) {
            ASSERT_NE(t.Find(k * 7), nullptr) << k;
            EXPECT_EQ(t.Find(k * 7)->value, k);
        }
    }
    ASSERT_TRUE(t.Reset(4));  // keeps the big storage
    t.InsertGrowing(5, 5);
    Table moved(std::move(t));
    ASSERT_NE(moved.Find(5), nullptr);
    Table small;
    ASSERT_TRUE(small.Reset(4));
    // Move assignment onto a table that already has slots of its own: the old content must give
    // way to the moved one.
    small = std::move(moved);
    EXPECT_EQ(small.UsedCount(), 1u);
    small.Free();
    // After Free a look-up must miss, just as on a table that was never Reset.
    EXPECT_EQ(small.Find(5), nullptr);
}

TEST(KeyHashTable, EmptyKeyIsNeverStoredOrFound) {
    Table t;
    t.Reset(4);
    EXPECT_EQ(t.Find(0), nullptr);
    // Starts as a real slot index, so the check below shows that Insert wrote kNoSlot over it.
    uint32_t slot = 0;
    EXPECT_EQ(t.Insert(0, 5, &slot), 0);
    EXPECT_EQ(slot, Table::kNoSlot);
    EXPECT_EQ(t.Find(0), nullptr);
    EXPECT_FALSE(t.Remove(0));
    Table unused;  // never Reset
    EXPECT_EQ(unused.Find(1), nullptr);
}

// Keys sharing one home slot of a 16-slot table.
std::vector<uint32_t> CollidingKeys(size_t n) {
    std::vector<uint32_t> keys;
    // The mask 15 fits a table of 16 slots only. Callers must use Reset(4) and stay at 12 keys or
    // fewer, or the table grows and the keys no longer share a home.
    const uint32_t home = Table::Hash(1) & 15;
    for (uint32_t k = 1; keys.size() < n; ++k)
        if ((Table::Hash(k) & 15) == home) keys.push_back(k);
    return keys;
}

TEST(KeyHashTable, RemovingTheHeadOfACollisionRunKeepsTheOthersReachable) {
    const std::vector<uint32_t> keys = CollidingKeys(4);
    // Takes out each key in turn from a fresh table, so the gap opens at the head, inside and at
    // the end of the run. A look-up stops at a free slot, so a gap left in the run would hide the
    // keys behind it.
    for (size_t removed = 0; removed < keys.size(); ++removed) {
        Table t;
        t.Reset(4);
        for (uint32_t k : keys) t.InsertGrowing(k, k + 1);
        ASSERT_TRUE(t.Remove(keys[removed]));
        EXPECT_EQ(t.UsedCount(), keys.size() - 1);
        EXPECT_EQ(t.Find(keys[removed]), nullptr);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (i == removed) continue;
            ASSERT_NE(t.Find(keys[i]), nullptr) << "removed " << removed << ", lost " << i;
            EXPECT_EQ(t.Find(keys[i])->value, keys[i] + 1);
        }
    }
}

TEST(KeyHashTable, RunsThatWrapPastTheLastSlotSurviveRemoval) {
    // Keys homed on the last slot spill over to slot 0 and up.
    std::vector<uint32_t> keys;
    for (uint32_t k = 1; keys.size() < 3; ++k)
        if ((Table::Hash(k) & 15) == 15) keys.push_back(k);
    // A key whose home is slot 0, already taken by the spilled run. With homes 15, 15, 15 and 0
    // the keys land in slots 15, 0, 1 and 2. Removing the first must close the gap at 15 for the
    // other two, yet must not move this key back to 15, ahead of its home, where its look-up would
    // never start.
    uint32_t other = 1;
    while ((Table::Hash(other) & 15) != 0) ++other;
    Table t;
    t.Reset(4);
    for (uint32_t k : keys) t.InsertGrowing(k, k);
    t.InsertGrowing(other, other);
    ASSERT_TRUE(t.Remove(keys[0]));
    for (uint32_t k : {keys[1], keys[2], other}) EXPECT_NE(t.Find(k), nullptr) << k;
}

// The n-th key of each kind: resource keys as they are, addresses of
// neighbouring 16-byte blocks for the address tables.
template <typename Key>
Key NthKey(uint32_t n) {
    // The branch has to be if constexpr: neither return statement would compile for the other key
    // type. Callers pass n from 1 up, since 0 would be the empty resource key.
    if constexpr (std::is_same_v<Key, uint32_t>)
        return n;
    else
        return reinterpret_cast<const void*>(uintptr_t(0x7F0000100000) + uintptr_t(n) * 16);
}

// A random mix of inserts and removals must agree with a reference map.
template <typename Key>
void AgreesWithAReferenceMap() {
    SCOPED_TRACE((std::is_same_v<Key, uint32_t> ? "resource keys" : "addresses"));
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    KeyHashTable<uint32_t, Key> t;
    t.Reset(4);
    std::unordered_map<Key, uint32_t> model;
    for (int step = 0; step < 20000; ++step) {
        const Key key = NthKey<Key>(1 + rng() % 300);  // small key space forces collisions and removals
        if (rng() % 3 == 0) {
            EXPECT_EQ(t.Remove(key), model.erase(key) == 1);
        } else {
            const uint32_t value = rng();
            // The model must be asked before it is updated on the next line, or count would be 1
            // for new keys too.
            EXPECT_EQ(t.InsertGrowing(key, value), model.count(key) ? 0 : 1);
            model[key] = value;
        }
        ASSERT_EQ(t.UsedCount(), model.size());
        // The load limit without division: used / slots <= 3 / 4. The 64-bit casts keep the
        // products from overflowing.
        ASSERT_LE(uint64_t(t.UsedCount()) * 4, uint64_t(t.SlotCount()) * 3);
    }
    // Goes through the whole key range, so keys that were removed or never inserted are checked to
    // be absent as well.
    for (uint32_t n = 1; n <= 300; ++n) {
        auto* slot = t.Find(NthKey<Key>(n));
        auto it = model.find(NthKey<Key>(n));
        ASSERT_EQ(slot != nullptr, it != model.end()) << n;
        if (slot) {
            EXPECT_EQ(slot->value, it->second);
        }
    }
}

TEST(KeyHashTable, AgreesWithAReferenceMapUnderRandomUse) {
    AgreesWithAReferenceMap<uint32_t>();
    AgreesWithAReferenceMap<const void*>();
}

using AddressTable = KeyHashTable<uint32_t, const void*>;

TEST(KeyHashTable, TheNullAddressIsNeverStoredOrFound) {
    AddressTable t;
    // Asked before Reset on purpose: the look-up must cope with a table that has no slots yet.
    EXPECT_EQ(t.Find(nullptr), nullptr);
    t.Reset(4);
    EXPECT_EQ(t.InsertGrowing(nullptr, 5), 0);
    EXPECT_EQ(t.UsedCount(), 0u);
    EXPECT_EQ(t.Find(nullptr), nullptr);
    EXPECT_FALSE(t.Remove(nullptr));
}

// Blocks of one size lie side by side, or a power of two apart: their
// addresses must not pile up into long runs, whose every look-up and
// removal would walk the run.
TEST(KeyHashTable, NeighbouringAddressesSpreadOverTheTable) {
    for (uintptr_t stride : {uintptr_t(16), uintptr_t(64), uintptr_t(4096)}) {
        AddressTable t;
        t.Reset(15);
        // Half of 32768 slots is 16384 keys, under the growth limit of 24576, so the slot count
        // stays fixed and the run lengths are comparable between strides.
        const uint32_t count = t.SlotCount() / 2;
        for (uint32_t n = 0; n < count; ++n)
            ASSERT_EQ(t.InsertGrowing(reinterpret_cast<const void*>(uintptr_t(0x10000000) + n * stride), n), 1);
        uint32_t longest = 0, run = 0;
        for (uint32_t i = 0; i < t.SlotCount(); ++i) {
            // Counts used slots in a row and starts again at a free one. A run that wraps past the
            // last slot is counted as two shorter ones.
            run = t.SlotAt(i).key ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_LT(longest, 64u) << "stride " << stride;
    }
}

}  // namespace
