/*
 * Tests four containers: SortedArray, which holds payloads under 32-bit keys, the untyped
 * GrowArray, the typed DynArray and BitSet. Results are compared with standard containers or with
 * sequences worked out by hand. Several checks fix exact capacities and element orders, so a
 * change of growth or removal policy shows up here even when the stored data stays right.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "core/BitSet.h"
#include "core/DynArray.h"
#include "core/GrowArray.h"
#include "core/SortedArray.h"

namespace {

// Copies the bytes out, so the payload needs no particular alignment or type. The pointer must not
// be null.
uint32_t PayloadWord(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Reads by position, so it shows the order in which the records are stored.
std::vector<uint32_t> Keys(const SortedArray& a) {
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < a.Count(); ++i) keys.push_back(a.GetKey(i));
    return keys;
}

TEST(SortedArray, KeepsUnsignedKeyOrderAgainstAReferenceMap) {
    SortedArray a;
    ASSERT_TRUE(a.Init(4, 3, false));
    std::map<uint32_t, uint32_t> reference;
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) {
        const uint32_t key = (rng() % 2) ? rng() : rng() % 64;  // many repeats, high bit set on half
        const uint32_t value = rng();
        if (rng() % 4 == 0) {
            // Both containers remove the key in one expression and stay in step. Remove must
            // report whether the key was there, as the map's erase does with 1 or 0.
            EXPECT_EQ(a.Remove(key), reference.erase(key) == 1) << key;
        } else {
            void* payload = a.Insert(key, &value);
            ASSERT_NE(payload, nullptr);
            EXPECT_EQ(PayloadWord(payload), value);
            reference[key] = value;
        }
    }
    ASSERT_EQ(a.Count(), reference.size());
    uint32_t i = 0;
    // The map walks its keys in ascending unsigned order, so position i in the array must hold the
    // i-th key. A signed comparison would put keys from 0x80000000 up first.
    for (const auto& [key, value] : reference) {
        EXPECT_EQ(a.GetKey(i), key);
        // Neither a valid index nor the -1 of a failed search, so an index that Find leaves
        // unwritten is noticed.
        int32_t index = -2;
        void* found = a.Find(key, &index);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(index, int32_t(i));
        EXPECT_EQ(PayloadWord(found), value);
        ++i;
    }
    int32_t index = 0;
    const uint32_t absent = 65;  // small keys stay below 64
    EXPECT_EQ(a.Find(absent, &index), nullptr);
    EXPECT_EQ(index, -1);
}

TEST(SortedArray, ExistingKeyIsOverwrittenAndNullPayloadZeroes) {
    SortedArray a;
    ASSERT_TRUE(a.Init(8, 100, true));
    uint64_t v = 0x1122334455667788ull;
    a.Insert(10, &v);
    // A null payload on an existing key does not keep the old value: the eight bytes become zero
    // and no second record is added.
    void* p = a.Insert(10, nullptr);
    EXPECT_EQ(a.Count(), 1u);
    uint64_t got;
    std::memcpy(&got, p, 8);
    EXPECT_EQ(got, 0u);
    // 8-byte payloads are 8-byte aligned (pointer payloads read in place).
    for (uint32_t k = 0; k < 20; ++k)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.Insert(k * 3, &v)) % 8, 0u);
    EXPECT_FALSE(a.Remove(1000));
}

TEST(SortedArray, AppendModeSortsOnceAndTheLastAppendWins) {
    SortedArray a;
    ASSERT_TRUE(a.Init(4, 2, false));
    a.SetUnsortedMode(true);
    const uint32_t keys[] = {50, 0x90000000u, 7, 50, 3, 7};
    // The payload is the append number and is copied: i changes afterwards, yet key 50 still gives
    // 3 below.
    for (uint32_t i = 0; i < 6; ++i) a.Insert(keys[i], &i);
    EXPECT_EQ(a.Count(), 6u);
    EXPECT_EQ(Keys(a), (std::vector<uint32_t>{50, 0x90000000u, 7, 50, 3, 7}));  // in append order
    // Lookups already see the latest record of a key.
    EXPECT_EQ(PayloadWord(a.Find(50)), 3u);
    // Leaving the mode sorts the records and drops the older duplicates: six records become four,
    // with 7 keeping payload 5 and 50 keeping payload 3.
    a.SetUnsortedMode(false);
    EXPECT_EQ(Keys(a), (std::vector<uint32_t>{3, 7, 50, 0x90000000u}));
    EXPECT_EQ(PayloadWord(a.Find(7)), 5u);
    EXPECT_EQ(PayloadWord(a.Find(50)), 3u);
    uint32_t nine = 9;
    a.Insert(8, &nine);  // sorted inserts again
    EXPECT_EQ(Keys(a), (std::vector<uint32_t>{3, 7, 8, 50, 0x90000000u}));
}

// Growth by a fixed step copies the whole array every step records: n
// inserts cost n squared. The storage must at least double instead.
TEST(SortedArray, StorageGrowsGeometrically) {
    SortedArray a;
    ASSERT_TRUE(a.Init(8, 100, true));
    // With true as the last argument the first step of storage is there before any insert.
    EXPECT_EQ(a.Capacity(), 100u);
    uint32_t growths = 0, capacity = a.Capacity();
    for (uint32_t key = 1; key <= 100000; ++key) {
        ASSERT_NE(a.Insert(key, nullptr), nullptr);
        if (a.Capacity() != capacity) {
            EXPECT_GE(a.Capacity(), capacity * 2);
            capacity = a.Capacity();
            ++growths;
        }
    }
    EXPECT_LE(growths, 10u);  // 100 -> 102,400 in ten doublings
    SortedArray small;
    ASSERT_TRUE(small.Init(4, 3, false));
    small.Insert(1, nullptr);
    EXPECT_EQ(small.Capacity(), 3u) << "the first growth is one step";
}

TEST(GrowArray, PushRemoveFindKeepTheirOrderRules) {
    GrowArray g;
    ASSERT_TRUE(g.Init(sizeof(uint32_t), 2, true));
    EXPECT_EQ(g.Capacity(), 2u);
    // Push returns the new element's index. Capacity goes 2, 4, 6 in steps of two.
    for (uint32_t v = 10; v < 16; ++v) EXPECT_EQ(g.Push(&v), int32_t(v - 10));
    EXPECT_EQ(g.Capacity(), 6u);
    uint32_t probe = 13;
    EXPECT_EQ(g.Find(&probe), 3);
    // 10 11 12 13 14 15 becomes 10 15 12 13 14; removing index 0 then shifts the rest down to 15
    // 12 13 14.
    ASSERT_TRUE(g.RemoveSwap(1));  // 15 takes the place of 11
    EXPECT_EQ(g.Get<uint32_t>(1), 15u);
    ASSERT_TRUE(g.RemoveAt(0));  // the rest keeps its order
    std::vector<uint32_t> left;
    for (uint32_t i = 0; i < g.Count(); ++i) left.push_back(g.Get<uint32_t>(i));
    EXPECT_EQ(left, (std::vector<uint32_t>{15, 12, 13, 14}));
    // Index 4 is one past the last of four elements.
    EXPECT_FALSE(g.RemoveSwap(4));
    EXPECT_FALSE(g.RemoveAt(99));
    probe = 11;
    EXPECT_EQ(g.Find(&probe), -1);
    // Pushing an element of the array itself while it grows.
    while (g.Count() < g.Capacity()) g.Push(&probe);
    // The array is full, so this push moves the storage while its source points into the old
    // block. The value has to survive the move: 15 must arrive at the end.
    EXPECT_GE(g.Push(g.At(0)), 0);
    EXPECT_EQ(g.Get<uint32_t>(g.Count() - 1), 15u);
    g.Clear();
    EXPECT_EQ(g.Count(), 0u);
    EXPECT_GT(g.Capacity(), 0u);
    g.Free();
    EXPECT_EQ(g.Capacity(), 0u);
}

TEST(GrowArray, GrowthStepZeroTakesTenAndPopDropsTheLast) {
    GrowArray g;
    ASSERT_TRUE(g.Init(8, 0, true));
    EXPECT_EQ(g.Capacity(), 10u);
    uint64_t v = 1;
    for (int i = 0; i < 11; ++i) g.Push(&v);
    EXPECT_EQ(g.Capacity(), 20u);
    v = 2;
    g.Push(&v);
    ASSERT_TRUE(g.Pop());
    EXPECT_EQ(g.Count(), 11u);
    EXPECT_EQ(g.Get<uint64_t>(10), 1u);
    g.Clear();
    // Popping an empty array fails and must leave the count at 0 rather than wrap it round.
    EXPECT_FALSE(g.Pop());
    EXPECT_EQ(g.Count(), 0u);
}

TEST(SortedArray, FloatKeysAreOrderedAsFloats) {
    SortedArray a;
    ASSERT_TRUE(a.Init(4, 10, false));
    const float keys[] = {1.0f, -2.5f, 10.0f, -100.0f, 0.0f, 0.5f, -0.25f};
    for (uint32_t i = 0; i < 7; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &keys[i], 4);
        ASSERT_NE(a.Insert(bits, &i), nullptr);
    }
    // Inserted as unsigned words first, then switched: the records re-sort.
    a.SetFloatKeyMode(true);
    std::vector<float> order;
    for (uint32_t i = 0; i < a.Count(); ++i) {
        const uint32_t bits = a.GetKey(i);
        float f;
        std::memcpy(&f, &bits, 4);
        order.push_back(f);
    }
    EXPECT_EQ(order, (std::vector<float>{-100.0f, -2.5f, -0.25f, 0.0f, 0.5f, 1.0f, 10.0f}));
    ASSERT_NE(a.FindFloat(-2.5f), nullptr);
    EXPECT_EQ(PayloadWord(a.FindFloat(-2.5f)), 1u);
    int32_t index = -2;
    // The bits of -0 are 0x80000000 and those of 0 are zero, so comparing raw words would miss
    // this record.
    EXPECT_NE(a.FindFloat(-0.0f, &index), nullptr);  // -0 is the key 0
    EXPECT_EQ(index, 3);
    EXPECT_EQ(a.FindFloat(2.0f), nullptr);
    uint32_t seven = 7;
    a.InsertFloat(-1.0f, &seven);
    // -1 belongs between -2.5 and -0.25, which is position 2.
    EXPECT_EQ(a.GetPayload(2), a.FindFloat(-1.0f));
    EXPECT_EQ(a.Count(), 8u);

    // Append mode, then sorting by float once.
    ASSERT_TRUE(a.Init(4, 4, false));
    a.SetFloatKeyMode(true);
    a.SetUnsortedMode(true);
    for (float f : {3.0f, -3.0f, 3.0f, -1.0f}) a.InsertFloat(f, &seven);
    a.SetUnsortedMode(false);
    ASSERT_EQ(a.Count(), 3u);
    EXPECT_EQ(a.GetPayload(0), a.FindFloat(-3.0f));
    EXPECT_EQ(a.GetPayload(2), a.FindFloat(3.0f));
}

TEST(DynArray, CopyFromTakesCountAndElements) {
    DynArray<uint32_t> from, to;
    for (uint32_t i = 0; i < 20; ++i) from.Push(i * 3);
    to.Push(99);
    ASSERT_TRUE(to.CopyFrom(from));
    EXPECT_EQ(to.Count(), 20u);
    EXPECT_GE(to.Capacity(), 20u);
    // The copy has storage of its own, so later changes to one array do not reach the other.
    EXPECT_NE(to.Data(), from.Data());
    EXPECT_TRUE(std::equal(from.begin(), from.end(), to.begin()));
    DynArray<uint32_t> empty;
    ASSERT_TRUE(to.CopyFrom(empty));
    EXPECT_EQ(to.Count(), 0u);
    // Copying an array onto itself must succeed too.
    ASSERT_TRUE(to.CopyFrom(to));
}

TEST(DynArray, GrowsFromEightByAQuarter) {
    DynArray<uint32_t> d;
    std::vector<uint32_t> capacities;
    for (uint32_t i = 0; i < 40; ++i) {
        ASSERT_TRUE(d.Push(i));
        if (capacities.empty() || capacities.back() != d.Capacity()) capacities.push_back(d.Capacity());
    }
    // Each step adds a quarter, rounded down: 8 + 2 = 10, 10 + 2 = 12, 12 + 3 = 15. A capacity of
    // 1 has a quarter of 0, which is why the next check asks for at least one more.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{8, 10, 12, 15, 18, 22, 27, 33, 41}));
    EXPECT_EQ(DynArray<uint8_t>::NextCapacity(1), 2u);  // at least one more
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(d[i], i);
    // Shrinking below the count cuts the elements to 0 1 2 3 4. RemoveSwap(0) makes that 4 1 2 3,
    // and RemoveAt(0) leaves 1 2 3 with 3 at index 2.
    ASSERT_TRUE(d.SetCapacity(5));
    EXPECT_EQ(d.Count(), 5u);
    d.RemoveSwap(0);
    EXPECT_EQ(d[0], 4u);
    d.RemoveAt(0);
    EXPECT_EQ(d[0], 1u);
    EXPECT_EQ(d.Find(3), 2);
}

TEST(BitSet, ResizeGivesClearedWordsAndIgnoresBitsOutside) {
    BitSet b;
    ASSERT_TRUE(b.Resize(10000));
    // The size given is itself a usable bit: 10000 / 32 + 1 = 313 words, and bit 10000 lies in the
    // last one. For the same reason Resize(32) below takes two words.
    EXPECT_EQ(b.WordCount(), 10000u / 32 + 1);
    b.Set(0);
    b.Set(31);
    b.Set(32);
    b.Set(10000);
    b.Set(1u << 30);  // outside: ignored
    EXPECT_TRUE(b.Test(31) && b.Test(32) && b.Test(10000));
    EXPECT_FALSE(b.Test(1) || b.Test(1u << 30));
    EXPECT_EQ(b.Words()[0], 0x80000001u);
    b.Clear(31);
    EXPECT_FALSE(b.Test(31));
    b.ClearAll();
    EXPECT_FALSE(b.Test(0));
    ASSERT_TRUE(b.Resize(32));
    EXPECT_EQ(b.WordCount(), 2u);
    b.Free();
    // After Free there are no words left, and a test of bit 0 counts as outside and answers false.
    EXPECT_FALSE(b.Test(0));
}

}  // namespace
