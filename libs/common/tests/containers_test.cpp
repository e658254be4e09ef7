/*
 * Checks the hv::common containers and their byte hashes in two ways: short sequences whose
 * expected contents are spelled out, and long runs compared with a simpler model. The models are
 * std::map, which settles what a hash table must contain, and PlainCuckoo, which also settles its
 * size, seed and slot order. Helper policies replace the table's hash functions to force
 * collisions that ordinary keys would rarely give. Random runs use fixed generator seeds, so a
 * failure repeats. Calls that must end the process sit in small functions run by the death tests.
 * Tests share no containers; the only shared mutable state is the live-instance counter, which its
 * test resets first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hv/common/FifoArray.h"
#include "hv/common/HashTable.h"
#include "hv/common/HybridArray.h"
#include "hv/common/HybridSet.h"
#include "hv/common/IArray.h"
#include "hv/common/StaticUTF16Buffer.h"
#include "hv/common/String.h"

namespace hc = hv::common;

namespace {

// Copies the elements into a vector, so one EXPECT_EQ compares count, order and values, and arrays
// of different inline capacity can be compared with each other.
template <typename T, uint32_t N>
std::vector<T> Items(const hc::HybridArray<T, N>& a)
{
    return std::vector<T>(a.begin(), a.end());
}

// Counts live instances, so that leaks and double destruction show.
struct Tracked {
    // One counter for the whole program, so a test that uses it must set it to zero before
    // creating instances.
    static int alive;
    Tracked() { ++alive; }
    Tracked(int v) : value(v) { ++alive; }
    // Declaring a copy constructor suppresses the implicit move constructor, so moving a Tracked
    // also lands here and adds one. The total balances only if the moved-from instance is
    // destroyed as well.
    Tracked(const Tracked& o) : value(o.value) { ++alive; }
    // Assignment overwrites a living object and creates none, so the counter must stay as it is.
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --alive; }
    int value = -1;
};
int Tracked::alive = 0;

// Exposes the protected count change of the array.
template <typename T>
struct ExposedArray : hc::HybridArray<T, 0> {
    using hc::HybridArray<T, 0>::SetCount;
};

} // namespace

// Growth doubles the capacity, starting at 1 when there is no inline storage. Inline storage is
// used up completely before the first heap block is taken.
TEST(HybridArrayTest, GrowthFollowsDoublingFromInlineCapacity)
{
    hc::HybridArray<int, 0> none;
    EXPECT_EQ(none.Capacity(), 0u);
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 8; ++i) {
        none.Add(i);
        capacities.push_back(none.Capacity());
    }
    // The third element finds capacity 2 full and gets 4, the fourth still fits, and the fifth
    // doubles to 8, which lasts through the eighth.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8, 8, 8, 8}));

    hc::HybridArray<std::string, 5> five;
    for (int i = 0; i < 5; ++i)
        five.Add(std::to_string(i));
    EXPECT_FALSE(five.IsOnHeap());
    EXPECT_EQ(five.Capacity(), 5u);
    five.Add("5");
    EXPECT_TRUE(five.IsOnHeap());
    // The sixth element doubles the inline capacity: 5 becomes 10, not the next power of two.
    EXPECT_EQ(five.Capacity(), 10u);
    EXPECT_EQ(Items(five), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));

    hc::HybridArray<int, 0> reserved;
    reserved.Reserve(7);
    // Reserve follows the same doubling instead of taking the exact request: 1, 2, 4, 8 is the
    // first step that holds 7.
    EXPECT_EQ(reserved.Capacity(), 8u);
    // Neither a smaller request nor one equal to the capacity may change the storage.
    reserved.Reserve(3);
    reserved.Reserve(8);
    EXPECT_EQ(reserved.Capacity(), 8u);
    // Reserve provides room only; no element comes into being.
    EXPECT_EQ(reserved.Count(), 0u);
}

// Runs each removal on a fresh array holding a, b, c and compares what is left, including the
// order.
TEST(HybridArrayTest, RemovalsKeepTheDocumentedOrder)
{
    using Array = hc::HybridArray<std::string, 2>;
    struct Case {
        const char* name;
        std::function<void(Array&)> op;
        std::vector<std::string> expected;
    };
    // RemoveAtFast fills the hole with the last element, so removing index 0 of a, b, c leaves c,
    // b. RemoveAt shifts the tail down and leaves b, c. RemoveFirst and Truncate accept counts
    // beyond the end: RemoveFirst(9) empties the array, Truncate(10) changes nothing.
    const std::vector<Case> cases = {
        {"RemoveAtFast(0)", [](Array& a) { a.RemoveAtFast(0); }, {"c", "b"}},
        {"RemoveAtFast(last)", [](Array& a) { a.RemoveAtFast(2); }, {"a", "b"}},
        {"RemoveAt(0)", [](Array& a) { a.RemoveAt(0); }, {"b", "c"}},
        {"RemoveAt(1)", [](Array& a) { a.RemoveAt(1); }, {"a", "c"}},
        {"RemoveFirst(2)", [](Array& a) { a.RemoveFirst(2); }, {"c"}},
        {"RemoveFirst(3)", [](Array& a) { a.RemoveFirst(3); }, {}},
        {"RemoveFirst(9)", [](Array& a) { a.RemoveFirst(9); }, {}},
        {"Truncate(10)", [](Array& a) { a.Truncate(10); }, {"a", "b", "c"}},
        {"Truncate(1)", [](Array& a) { a.Truncate(1); }, {"a"}},
        {"Pop", [](Array& a) { EXPECT_EQ(a.Pop(), "c"); }, {"a", "b"}},
        {"Clear", [](Array& a) { a.Clear(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array a;
        for (const char* s : {"a", "b", "c"})
            a.Add(s);
        // Taken after filling, when three elements have already outgrown the inline capacity of 2,
        // so the later comparison is about heap storage.
        const uint32_t capacity = a.Capacity();
        c.op(a);
        EXPECT_EQ(Items(a), c.expected);
        EXPECT_EQ(a.Capacity(), capacity); // removal never gives storage back
    }
}

// Follows the number of live elements through growth, removal, copy and move. A missed destructor
// leaves the counter too high, a doubled one too low.
TEST(HybridArrayTest, ElementsAreConstructedAndDestroyedExactlyOnce)
{
    // The inner scope makes all arrays die before the last check, which can then expect exactly
    // zero.
    Tracked::alive = 0;
    {
        hc::HybridArray<Tracked, 3> a;
        for (int i = 0; i < 20; ++i)
            a.Add(Tracked(i));
        // The temporaries passed to Add are gone by now, and so must be the elements left behind
        // in the smaller blocks used during growth.
        EXPECT_EQ(Tracked::alive, 20);
        a.RemoveAt(0);
        a.RemoveAtFast(0);
        a.RemoveFirst(3);
        a.Truncate(10);
        EXPECT_EQ(Tracked::alive, 10);
        // From 0 to 19, RemoveAt(0) leaves 1 to 19. RemoveAtFast(0) then puts 19 in front of 2 to
        // 18, RemoveFirst(3) drops 19, 2 and 3, and Truncate(10) keeps 4 to 13, so the last value
        // is 13.
        EXPECT_EQ(a.Pop().value, 13);
        EXPECT_EQ(Tracked::alive, 9);
        hc::HybridArray<Tracked, 3> copy(a);
        EXPECT_EQ(Tracked::alive, 18);
        hc::HybridArray<Tracked, 3> moved(std::move(copy));
        // The copy added nine to the nine in the source; the move must add none, so the moved-from
        // array may not keep live elements.
        EXPECT_EQ(Tracked::alive, 18);
        a.Clear();
        EXPECT_EQ(Tracked::alive, 9);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

// Raising the count without adding elements must not expose leftover memory: pointer slots gained
// this way read as null.
TEST(HybridArrayTest, GrowingPointerArraysYieldsNullPointers)
{
    ExposedArray<int*> pointers;
    int x = 0;
    pointers.Add(&x);
    // The room is made first, so SetCount only moves the count over slots that already exist.
    pointers.Reserve(8);
    pointers.SetCount(8);
    EXPECT_EQ(pointers.At(0), &x);
    for (uint32_t i = 1; i < 8; ++i)
        EXPECT_EQ(pointers.At(i), nullptr);
}

// Passes the array references into its own storage. Growth must not release or move from the old
// block before the new elements have been copied out of it.
TEST(HybridArrayTest, AddingItsOwnElementsWhileGrowingKeepsThem)
{
    // With inline capacity 1, all three later calls outgrow the storage: the count goes 1, 2, 4, 6
    // and the capacity 1, 2, 4, 8.
    hc::HybridArray<std::string, 1> a;
    a.Add(std::string(40, 'x'));
    a.Add(a.At(0)); // grows while the source lives in the old storage
    a.AddN(a.Data(), a.Count());
    a.AddN(a.Data() + 1, 2);
    ASSERT_EQ(a.Count(), 6u);
    for (const std::string& s : a)
        EXPECT_EQ(s, std::string(40, 'x'));
}

// Covers both storage forms, because inline elements have to be moved one by one while a heap
// block can change hands as a whole.
TEST(HybridArrayTest, CopiesAndMovesAreIndependent)
{
    hc::HybridArray<std::string, 2> inlineOnly;
    inlineOnly.Add("a");
    hc::HybridArray<std::string, 2> onHeap;
    for (const char* s : {"a", "b", "c"})
        onHeap.Add(s);

    hc::HybridArray<std::string, 2> copy(onHeap);
    copy.At(0) = "changed";
    EXPECT_EQ(onHeap.At(0), "a");

    hc::HybridArray<std::string, 2> fromInline(std::move(inlineOnly));
    EXPECT_EQ(Items(fromInline), (std::vector<std::string>{"a"}));
    // The source must report zero elements after the move, not keep emptied strings.
    EXPECT_EQ(inlineOnly.Count(), 0u);

    hc::HybridArray<std::string, 2> fromHeap;
    fromHeap = std::move(onHeap);
    EXPECT_EQ(Items(fromHeap), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(onHeap.Count(), 0u);
    // A moved-from array can be used again, so the move must leave it with a consistent count and
    // storage.
    onHeap.Add("again");
    EXPECT_EQ(onHeap.At(0), "again");

    copy = copy; // self-assignment keeps the content
    EXPECT_EQ(copy.Count(), 3u);
}

// Fills arrays through the IArray interface alone, so code that takes such a reference works for
// inline capacities 0 and 16 alike.
TEST(HybridArrayTest, InterfaceAcceptsAnyInlineCapacity)
{
    auto fill = [](hc::IArray<unsigned int>& out) {
        const unsigned int values[] = {7, 8, 9};
        out.AddN(values, 3);
        out.Add(7);
    };
    hc::HybridArray<unsigned int, 0> a;
    hc::HybridArray<unsigned int, 16> b;
    fill(a);
    fill(b);
    EXPECT_EQ(Items(a), Items(b));
    // The value 7 sits at indexes 0 and 3; the search gives the first.
    EXPECT_EQ(a.IndexOf(7), 0u);
    EXPECT_EQ(a.IndexOf(9), 2u);
    EXPECT_EQ(a.IndexOf(1), hc::IArray<unsigned int>::kNotFound);

    hc::HybridArray<unsigned int, 2> c;
    c.Add(1);
    // AddAll appends behind the existing 1, whereas Assign below replaces the whole content. Both
    // take a source with another inline capacity than the target's.
    c.AddAll(a);
    EXPECT_EQ(Items(c), (std::vector<unsigned int>{1, 7, 8, 9, 7}));
    c.Assign(b);
    EXPECT_EQ(Items(c), Items(b));
}

namespace {
void IndexEmptyArray()
{
    hc::HybridArray<int, 0> a;
    (void)a.At(1);
}
// Index 1 lies inside the inline capacity of 4 but equals the count, so the bound has to be the
// number of elements and not the room available.
void IndexAtCount()
{
    hc::HybridArray<std::string, 4> a;
    a.Add("x");
    (void)a.At(1);
}
void PopEmptyArray()
{
    hc::HybridArray<int, 0> a;
    a.Pop();
}
// One element in an array with room for three: index 1 has storage but no element, and must be
// refused before the last element is moved.
void RemoveFastBeyondCount()
{
    hc::HybridArray<int, 3> a;
    a.Add(1);
    a.RemoveAtFast(1);
}
} // namespace

TEST(HybridArrayDeathTest, BadIndexAndEmptyPopStopTheProcess)
{
    // In this style GoogleTest starts the test program anew for each death test instead of
    // continuing in a forked copy, which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells a failed assertion from a crash by signal. The text is matched here
    // only; the empty patterns below accept whatever is printed.
    EXPECT_EXIT(IndexEmptyArray(), testing::ExitedWithCode(hc::kAssertionExitCode), "assertion failed");
    EXPECT_EXIT(IndexAtCount(), testing::ExitedWithCode(hc::kAssertionExitCode), "");
    EXPECT_EXIT(PopEmptyArray(), testing::ExitedWithCode(hc::kAssertionExitCode), "");
    EXPECT_EXIT(RemoveFastBeyondCount(), testing::ExitedWithCode(hc::kAssertionExitCode), "");
}

// Pins the exact hash values. Size 3 and size 4 of the same literal differ because the fourth byte
// is the closing zero, which counts like other bytes.
TEST(HashBytesTest, MatchesPublishedValues)
{
    struct Case {
        const char* data;
        uint32_t size;
        uint32_t seed;
        uint32_t djb2;
        uint32_t sdbm;
    };
    const Case cases[] = {
        {"abc", 3, 0, 0x03C01D05u, 0x3025F862u},
        {"abc", 3, 1, 0xB6C5E084u, 0x0650E6E3u},
        {"abc", 4, 0, 0x7BC3BDA5u, 0xD1BA201Eu},
        {"", 0, 0, 0x7C5D0F85u, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data) + "/" + std::to_string(c.size) + "/" + std::to_string(c.seed));
        EXPECT_EQ(hc::HashBytesDjb2(c.data, c.seed, c.size), c.djb2);
        EXPECT_EQ(hc::HashBytesSdbm(c.data, c.seed, c.size), c.sdbm);
    }
    // Seed bytes are taken as signed bytes.
    const uint32_t highSeed = 0x80u;
    // With size 0 only the seed's four bytes are hashed, lowest first. Each step multiplies by 33
    // and xors the byte in; 0x80 widens to 0xFFFFFF80 as a signed byte, and the other three bytes
    // are zero.
    EXPECT_EQ(hc::HashBytesDjb2("", highSeed, 0),
              ((((5381u * 33u) ^ 0xFFFFFF80u) * 33u ^ 0u) * 33u ^ 0u) * 33u ^ 0u);
}

// Ties three key types to the four-byte "abc" values of the previous test. Dropping the closing
// zero from a text key would give the three-byte values instead.
TEST(HashBytesTest, StringKeysHashTheirUtf8BytesWithClosingZero)
{
    using Helper = hc::StandardHashHelper<hc::String>;
    EXPECT_EQ(Helper::Hash1(hc::String("abc"), 0), 0x7BC3BDA5u);
    EXPECT_EQ(Helper::Hash2(hc::String("abc"), 0), 0xD1BA201Eu);
    EXPECT_EQ(hc::StandardHashHelper<std::string>::Hash1("abc", 0), 0x7BC3BDA5u);
    const uint32_t key = 0x00636261u; // "abc\0" in memory order
    // An integer key is hashed as its bytes in memory, so this match needs a little-endian
    // machine.
    EXPECT_EQ(hc::StandardHashHelper<uint32_t>::Hash1(key, 0), 0x7BC3BDA5u);
    EXPECT_EQ(hc::StandardHashHelper<uint32_t>::Hash2(key, 0), 0xD1BA201Eu);
}

// In a one-slot table both candidate places are slot 0, so a second key can never fit without
// growing.
TEST(HashTableTest, SecondKeyInANewTableRehashesBeforeItIsPlaced)
{
    hc::HashTable<uint32_t, int> table;
    EXPECT_EQ(table.SlotCount(), 1u);
    table.Insert(1, 10);
    EXPECT_EQ(table.SlotCount(), 1u);
    EXPECT_EQ(table.Seed(), 0u);
    table.Insert(2, 20);
    // Only a lower bound, since the two keys may still collide after the first doubling and need
    // another one.
    EXPECT_GE(table.SlotCount(), 2u);
    // Every rehash doubles the size and bumps the seed.
    EXPECT_EQ(1u << table.Seed(), table.SlotCount());
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.At(1), 10);
    EXPECT_EQ(table.At(2), 20);
}

// Walks through the basic contract: inserting an existing key replaces its value, and removing an
// absent key does nothing.
TEST(HashTableTest, InsertReplaceRemoveAndGet)
{
    hc::HashTable<hc::String, hc::String> table;
    table.Insert("key", "one");
    table.Insert("other", "two");
    table.Insert("key", "three");
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.At("key"), hc::String("three"));

    hc::String out("untouched");
    EXPECT_FALSE(table.Get("absent", out));
    // A failed Get must leave the caller's variable alone, so a default set beforehand survives.
    EXPECT_EQ(out, hc::String("untouched"));
    EXPECT_TRUE(table.Get("other", out));
    EXPECT_EQ(out, hc::String("two"));

    // Remembered to show that neither refilling a freed slot nor Clear changes the table's size.
    const uint32_t slots = table.SlotCount();
    table.Remove("key");
    table.Remove("never there");
    EXPECT_FALSE(table.Contains("key"));
    EXPECT_EQ(table.Count(), 1u);
    table.Insert("key", "back");
    EXPECT_EQ(table.At("key"), hc::String("back"));
    EXPECT_EQ(table.SlotCount(), slots);

    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.SlotCount(), slots);
    EXPECT_FALSE(table.Contains("other"));
}

TEST(HashTableTest, CopiesAreIndependent)
{
    hc::HashTable<uint32_t, std::string> a;
    for (uint32_t i = 0; i < 50; ++i)
        a.Insert(i, std::to_string(i));
    hc::HashTable<uint32_t, std::string> b(a);
    b.Insert(7, "seven");
    b.Remove(8);
    EXPECT_EQ(a.At(7), "7");
    EXPECT_TRUE(a.Contains(8));
    // Of 50 entries one was removed; inserting key 7 again replaced its value and added nothing.
    EXPECT_EQ(b.Count(), 49u);
    a = b;
    EXPECT_EQ(a.At(7), "seven");
    // Assignment replaces the content instead of merging it, so key 8, which the source lacks,
    // must disappear.
    EXPECT_FALSE(a.Contains(8));
}

// A moved-from table must stay usable: it becomes a new one-slot table.
TEST(HashTableTest, MovedFromTableIsANewEmptyTable)
{
    hc::HashTable<uint32_t, std::string> a;
    for (uint32_t i = 0; i < 50; ++i)
        a.Insert(i, std::to_string(i));
    hc::HashTable<uint32_t, std::string> b(std::move(a));
    EXPECT_EQ(b.Count(), 50u);
    EXPECT_EQ(b.At(7), "7");

    hc::HashTable<uint32_t, std::string> c;
    c.Insert(99, "gone");
    c = std::move(b);
    EXPECT_EQ(c.At(49), "49");
    // The entry the target held before the move assignment must be gone, not mixed with the new
    // ones.
    EXPECT_FALSE(c.Contains(99));

    // One source was emptied by the move constructor, the other by move assignment; both must end
    // in the same state.
    for (hc::HashTable<uint32_t, std::string>* moved : {&a, &b}) {
        EXPECT_EQ(moved->Count(), 0u);
        EXPECT_EQ(moved->SlotCount(), 1u);
        EXPECT_EQ(moved->Seed(), 0u);
        EXPECT_FALSE(moved->Contains(7));
        // The second insert forces a rehash from one slot, which would fail if the move had left
        // the source without its slot.
        moved->Insert(1, "one");
        moved->Insert(2, "two");
        EXPECT_EQ(moved->At(1), "one");
        EXPECT_EQ(moved->At(2), "two");
    }
}

// An iterator starts before the first entry, so Next comes before Key and Value. Once it has
// returned false it must keep doing so.
TEST(HashTableTest, IteratorVisitsEveryUsedSlotOnce)
{
    hc::HashTable<uint32_t, uint32_t> table;
    hc::HashTable<uint32_t, uint32_t>::Iterator empty(table);
    EXPECT_FALSE(empty.Next());
    EXPECT_FALSE(empty.Next());

    for (uint32_t i = 0; i < 300; ++i)
        table.Insert(i * 7919u, i);
    // Removing every third of 300 entries takes out 100 and leaves 200, with gaps in the slots
    // that the iterator has to skip.
    for (uint32_t i = 0; i < 300; i += 3)
        table.Remove(i * 7919u);
    std::map<uint32_t, uint32_t> seen;
    hc::HashTable<uint32_t, uint32_t>::Iterator it(table);
    // The map refuses a key it already has, so a slot visited twice fails here, while the size
    // check below catches a missed one.
    while (it.Next())
        EXPECT_TRUE(seen.emplace(it.Key(), it.Value()).second);
    EXPECT_FALSE(it.Next());
    EXPECT_EQ(seen.size(), 200u);
    for (const auto& [key, value] : seen)
        EXPECT_EQ(key, value * 7919u);
}

namespace {

// Key policies that force collisions on one or both candidate places.
struct ConstantFirstHash {
    // Ignores key and seed, so all keys share one first place and only the second hash can
    // separate them.
    static uint32_t Hash1(const uint32_t&, uint32_t) { return 12345u; }
    static uint32_t Hash2(const uint32_t& k, uint32_t seed) { return hc::HashBytesSdbm(&k, seed, 4); }
    static bool Equal(const uint32_t& a, const uint32_t& b) { return a == b; }
};
struct ConstantSecondHash {
    static uint32_t Hash1(const uint32_t& k, uint32_t seed) { return hc::HashBytesDjb2(&k, seed, 4); }
    // The mirror case: all keys share the second place, so an entry pushed out of its first place
    // soon competes for that one slot.
    static uint32_t Hash2(const uint32_t&, uint32_t) { return 777u; }
    static bool Equal(const uint32_t& a, const uint32_t& b) { return a == b; }
};
struct FewBuckets {
    // Gives at most five values per seed. A new seed shifts all five equally and never splits a
    // bucket, so most keys depend on their second hash.
    static uint32_t Hash1(const uint32_t& k, uint32_t seed) { return (k % 5) * 2654435761u + seed; }
    static uint32_t Hash2(const uint32_t& k, uint32_t seed) { return hc::HashBytesSdbm(&k, seed, 4); }
    static bool Equal(const uint32_t& a, const uint32_t& b) { return a == b; }
};

// Random inserts and removals checked against std::map after every step.
template <typename Helper>
void CheckAgainstReference(uint32_t keyRange, int steps)
{
    hc::HashTable<uint32_t, uint32_t, Helper> table;
    std::map<uint32_t, uint32_t> reference;
    std::mt19937 random(42);
    for (int step = 0; step < steps; ++step) {
        const uint32_t key = random() % keyRange;
        // About one step in four removes, often a key that is absent, so the table grows while
        // slots are also being freed.
        if (random() % 4 == 0) {
            table.Remove(key);
            reference.erase(key);
        } else {
            table.Insert(key, static_cast<uint32_t>(step));
            // The step number serves as value, so an entry that kept an older value is noticed.
            reference[key] = static_cast<uint32_t>(step);
        }
        ASSERT_EQ(table.Count(), reference.size());
    }
    // The whole key range is looked up, so keys that should be absent are tested as well as those
    // present.
    for (uint32_t key = 0; key < keyRange; ++key) {
        uint32_t value = 0;
        const auto found = reference.find(key);
        ASSERT_EQ(table.Get(key, value), found != reference.end()) << key;
        if (found != reference.end()) {
            EXPECT_EQ(value, found->second);
        }
    }
    // The seed counts the doublings from one slot; after 3 rehashes there are 8 slots. A resize
    // without a new seed would break this.
    EXPECT_EQ(1u << table.Seed(), table.SlotCount());
}

} // namespace

// Runs the same comparison with the normal hashes and three poor ones. The correct answers do not
// depend on hash quality, only the work does.
TEST(HashTableTest, AgreesWithAReferenceMapUnderEveryKeyPolicy)
{
    {
        SCOPED_TRACE("standard");
        CheckAgainstReference<hc::StandardHashHelper<uint32_t>>(5000, 20000);
    }
    {
        SCOPED_TRACE("first hash always collides");
        CheckAgainstReference<ConstantFirstHash>(300, 2000);
    }
    {
        SCOPED_TRACE("second hash always collides");
        CheckAgainstReference<ConstantSecondHash>(300, 2000);
    }
    {
        SCOPED_TRACE("first hash has five buckets");
        CheckAgainstReference<FewBuckets>(2000, 8000);
    }
}

TEST(HashTableTest, StringKeysSurviveGrowth)
{
    hc::HashTable<hc::String, uint32_t> table;
    for (uint32_t i = 0; i < 2000; ++i)
        table.Insert(hc::String("key-") + i, i);
    // The escapes are the UTF-8 bytes of a four-byte word of three characters, so byte length and
    // character count differ for this key.
    table.Insert(hc::String("\xC3\xA9t\xC3\xA9"), 99999); // non-ASCII key
    EXPECT_EQ(table.Count(), 2001u);
    for (uint32_t i = 0; i < 2000; ++i)
        ASSERT_EQ(table.At(hc::String("key-") + i), i);
    EXPECT_EQ(table.At(hc::String("\xC3\xA9t\xC3\xA9")), 99999u);
}

// A key String remembers its hashes: every change of its text, and every
// copy or move, must leave it hashing as a fresh String of that text.
TEST(HashTableTest, AKeyChangedAfterALookUpIsHashedAnew)
{
    hc::HashTable<hc::String, uint32_t> small;
    hc::HashTable<hc::String, uint32_t> grown;
    // Looking a key up in both tables asks for its hashes under different seeds, so a remembered
    // hash must be tied to its seed as well as to the text.
    for (uint32_t i = 0; i < 300; ++i)
        grown.Insert(hc::String("key-") + i, i); // a later seed than small's
    small.Insert(hc::String("abcd"), 1);
    small.Insert(hc::String("xy"), 2);

    hc::String key("abc");
    // These two misses make the key remember hashes of "abc"; without them the change below would
    // have nothing stale to expose.
    EXPECT_FALSE(grown.Contains(key));
    EXPECT_FALSE(small.Contains(key));
    key += "d";
    EXPECT_TRUE(small.Contains(key));
    hc::String copy = key;
    EXPECT_TRUE(small.Contains(copy));
    copy.FromUtf8("xy");
    EXPECT_TRUE(small.Contains(copy));
    hc::String moved = std::move(copy);
    EXPECT_TRUE(small.Contains(moved));
    // If the emptied String kept the hashes of its old text, it could be led to the slot of "xy".
    EXPECT_FALSE(small.Contains(copy)); // left empty by the move
    key = moved;
    EXPECT_EQ(small.At(key), 2u);
    key.Clear();
    EXPECT_FALSE(small.Contains(key));
    key = "abcd";
    EXPECT_EQ(small.At(key), 1u);
    const uint32_t text[] = {'k', 'e', 'y', '-', '7', 0};
    // The array ends with 0, which closes the text. It spells "key-7", the key stored with value 7
    // in the larger table.
    key.SetCodePoints(text);
    EXPECT_EQ(grown.At(key), 7u);
    EXPECT_FALSE(small.Contains(key));
}

namespace {

// The placement rules of the table, written out plainly (every look at a
// key hashes it, every slot holds a whole entry): the fast table must put
// every key where this one does.
template <typename K, typename V>
class PlainCuckoo {
public:
    using H = hc::StandardHashHelper<K>;

    // Looks at both candidate slots before placing. Going straight to Place could store a second
    // copy of a key already sitting in its other slot.
    void Insert(const K& key, const V& value)
    {
        for (const uint32_t at : {H::Hash1(key, seed) % Size(), H::Hash2(key, seed) % Size()}) {
            if (slots[at] && H::Equal(slots[at]->first, key)) {
                slots[at]->second = value;
                return;
            }
        }
        Place({key, value});
    }

    // Frees the slot and leaves the other entries where they are. The table never shrinks, so Size
    // keeps matching the seed.
    void Remove(const K& key)
    {
        for (const uint32_t at : {H::Hash1(key, seed) % Size(), H::Hash2(key, seed) % Size()}) {
            if (slots[at] && H::Equal(slots[at]->first, key)) {
                slots[at].reset();
                --count;
                return;
            }
        }
    }

    uint32_t Size() const { return static_cast<uint32_t>(slots.size()); }

    // Starts with one empty slot, so the remainder by Size never divides by zero. The size is then
    // doubled only, which keeps it a power of two.
    std::vector<std::optional<std::pair<K, V>>> slots = std::vector<std::optional<std::pair<K, V>>>(1);
    uint32_t count = 0;
    uint32_t seed = 0;

private:
    // Puts the entry in its first slot and pushes out whatever was there; the displaced entry goes
    // on to its other slot, and so on until a free one turns up. After count + 1 steps without
    // success the table is rehashed, and the entry then in hand, not necessarily the original one,
    // is tried again.
    void Place(std::pair<K, V> carried)
    {
        for (;;) {
            const uint32_t limit = count + 1;
            uint32_t f = H::Hash1(carried.first, seed) % Size();
            for (uint32_t step = 0; step < limit; ++step) {
                if (!slots[f]) {
                    slots[f] = std::move(carried);
                    ++count;
                    return;
                }
                std::swap(*slots[f], carried);
                const uint32_t l = H::Hash1(carried.first, seed) % Size();
                // The displaced entry goes to the place it was not in. If it sat in its first slot
                // 3 and its second is 6, it moves to 6; if it was pushed out of 6, it returns to
                // 3. When both places coincide it stays there until the limit is reached.
                f = f == l ? H::Hash2(carried.first, seed) % Size() : l;
            }
            Rehash();
        }
    }

    // Doubles the table in place under the next seed. Entries already standing in one of their new
    // candidate slots stay, the others are taken out and placed again. Size is read afresh each
    // time because Place can itself call Rehash.
    void Rehash()
    {
        ++seed;
        const uint32_t old = Size();
        slots.resize(2 * old);
        // Only the old half needs the scan; whatever reaches the new half was put there by Place
        // under the current seed or a nested rehash.
        for (uint32_t i = 0; i < old; ++i) {
            if (!slots[i])
                continue;
            const K& key = slots[i]->first;
            if (H::Hash1(key, seed) % Size() == i || H::Hash2(key, seed) % Size() == i)
                continue;
            // The entry must leave the vector before Place runs, since a nested rehash can resize
            // it and invalidate references into it. The count goes down first because Place adds
            // one again.
            std::pair<K, V> moved = std::move(*slots[i]);
            slots[i].reset();
            --count;
            Place(std::move(moved));
        }
    }
};

// Same sizes, seeds and slot order as the plain rules.
template <typename K, typename V>
void ExpectSamePlacement(const hc::HashTable<K, V>& table, const PlainCuckoo<K, V>& plain)
{
    ASSERT_EQ(table.SlotCount(), plain.Size());
    ASSERT_EQ(table.Seed(), plain.seed);
    ASSERT_EQ(table.Count(), plain.count);
    // The plain model has no overflow, so the layouts can match only while the table keeps its
    // entries in slots.
    EXPECT_EQ(table.OverflowCount(), 0u);
    // The iterator gives no slot index, so both sides are walked in step: the next entry it
    // returns must be the one in the model's next used slot.
    typename hc::HashTable<K, V>::Iterator it(table);
    for (const auto& slot : plain.slots) {
        if (!slot)
            continue;
        ASSERT_TRUE(it.Next());
        ASSERT_TRUE(it.Key() == slot->first);
        ASSERT_EQ(it.Value(), slot->second);
    }
    EXPECT_FALSE(it.Next());
}

} // namespace

// Feeds both tables the same operations in the same order, which is essential because the slot of
// a key depends on what was inserted and removed before it.
TEST(HashTableTest, PlacesEveryKeyWhereThePlainRulesDo)
{
    {
        SCOPED_TRACE("integer keys, inserts and removals");
        hc::HashTable<uint32_t, uint32_t> table;
        PlainCuckoo<uint32_t, uint32_t> plain;
        std::mt19937 random(7);
        for (uint32_t step = 0; step < 30000; ++step) {
            const uint32_t key = random() % 12000;
            if (random() % 5 == 0) {
                table.Remove(key);
                plain.Remove(key);
            } else {
                table.Insert(key, step);
                plain.Insert(key, step);
            }
        }
        ExpectSamePlacement(table, plain);
    }
    {
        SCOPED_TRACE("text keys");
        hc::HashTable<hc::String, uint32_t> table;
        PlainCuckoo<hc::String, uint32_t> plain;
        for (uint32_t i = 0; i < 5000; ++i) {
            // The odd multiplier makes the 32-bit product different for each i, so the keys are
            // distinct although their numbers jump about.
            const hc::String key = hc::String("SavegameSyncView.Item") + i * 2654435761u;
            table.Insert(key, i);
            plain.Insert(key, i);
        }
        ExpectSamePlacement(table, plain);
    }
}

namespace {

// Keys made to collide: the low `Bits` bits of both hashes are the same
// for every key under every seed (all 32 bits: the table can never
// separate them).
template <uint32_t Bits>
struct CollidingKeys {
    // Shifting a 32-bit value by 32 is undefined, so the full mask is spelled out. For 20 bits the
    // expression gives 0xFFFFF.
    static constexpr uint32_t kMask = Bits >= 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;
    // Table sizes are powers of two, so only the low bits choose a slot. With those fixed to 5
    // here and 9 below, all keys compete for slots 5 and 9 once there are 16 slots, and growing
    // cannot part them while the size stays within the masked bits.
    static uint32_t Hash1(const uint32_t& k, uint32_t seed) { return (hc::HashBytesDjb2(&k, seed, 4) & ~kMask) | 5u; }
    static uint32_t Hash2(const uint32_t& k, uint32_t seed) { return (hc::HashBytesSdbm(&k, seed, 4) & ~kMask) | 9u; }
    static bool Equal(const uint32_t& a, const uint32_t& b) { return a == b; }
};

// Inserts keys that cannot all be given a slot and demands that the table stop doubling and keep
// the surplus in its overflow. Lookup, iteration, removal and insertion must then work across both
// stores.
template <typename Helper>
void CheckBoundedGrowth(uint32_t keys)
{
    hc::HashTable<uint32_t, uint32_t, Helper> table;
    for (uint32_t i = 0; i < keys; ++i) {
        table.Insert(i * 7u, i);
        // A small multiple of the entries, whatever the keys.
        ASSERT_LE(table.SlotCount(), 16u * (table.Count() + 1)) << i;
    }
    // Shows that the overflow was really used; otherwise the checks below would cover slots only.
    EXPECT_GT(table.OverflowCount(), 0u);
    for (uint32_t i = 0; i < keys; ++i)
        ASSERT_EQ(table.At(i * 7u), i);
    std::map<uint32_t, uint32_t> seen;
    typename hc::HashTable<uint32_t, uint32_t, Helper>::Iterator it(table);
    while (it.Next())
        ASSERT_TRUE(seen.emplace(it.Key(), it.Value()).second);
    EXPECT_EQ(seen.size(), keys);
    // Removing from the slots and from the overflow keeps the rest findable.
    for (uint32_t i = 0; i < keys; i += 2)
        table.Remove(i * 7u);
    // The loop removes the even i. Both callers pass an even number of keys, so exactly half
    // remain.
    EXPECT_EQ(table.Count(), keys / 2);
    for (uint32_t i = 0; i < keys; ++i)
        ASSERT_EQ(table.Contains(i * 7u), i % 2 == 1) << i;
    // Key 0 was among those removed, so this is a new entry rather than a replacement.
    table.Insert(0, 1234);
    EXPECT_EQ(table.At(0), 1234u);
}

} // namespace

TEST(HashTableTest, CollidingKeysCannotBlowTheTableUp)
{
    {
        SCOPED_TRACE("low 20 bits collide");
        CheckBoundedGrowth<CollidingKeys<20>>(300);
    }
    // A failed ASSERT leaves only the helper it stands in, so this test has to stop by itself.
    if (HasFatalFailure())
        return;  // the next table would grow without end
    {
        SCOPED_TRACE("all bits collide");
        CheckBoundedGrowth<CollidingKeys<32>>(2000);
    }
}

// Compares the combined pass with the two separate hashes for each length from 0 to 40, so
// leftover bytes after a group of several are covered too. The seeds include bytes with the top
// bit set, where signed and unsigned reading differ.
TEST(HashBytesTest, BothInOnePassMatchTheSingleHashes)
{
    std::mt19937 random(3);
    std::vector<uint8_t> bytes(40);
    for (uint32_t size = 0; size <= bytes.size(); ++size) {
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        for (const uint32_t seed : {0u, 1u, 0x80u, 0xFFFFFFFFu, static_cast<uint32_t>(random())}) {
            uint32_t djb2 = 0;
            uint32_t sdbm = 0;
            hc::HashBytesBoth(bytes.data(), seed, size, djb2, sdbm);
            ASSERT_EQ(djb2, hc::HashBytesDjb2(bytes.data(), seed, size)) << size << " " << seed;
            ASSERT_EQ(sdbm, hc::HashBytesSdbm(bytes.data(), seed, size)) << size << " " << seed;
        }
    }
}

namespace {
// The table still has one slot, so the search for key 2 lands on the entry of key 1. At must
// compare keys and not merely find the slot used.
void AtAbsentKey()
{
    hc::HashTable<uint32_t, int> table;
    table.Insert(1, 1);
    (void)table.At(2);
}
// The table has an entry, but the iterator has not been advanced onto it.
void KeyBeforeNext()
{
    hc::HashTable<uint32_t, int> table;
    table.Insert(1, 1);
    hc::HashTable<uint32_t, int>::Iterator it(table);
    (void)it.Key();
}
} // namespace

TEST(HashTableDeathTest, AbsentKeyAndIdleIteratorStopTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AtAbsentKey(), testing::ExitedWithCode(hc::kAssertionExitCode), "");
    EXPECT_EXIT(KeyBeforeNext(), testing::ExitedWithCode(hc::kAssertionExitCode), "");
}

// Insert returns the new element's index, or kNotFound when the value is already there. Removal
// moves the last element into the gap, so earlier indexes may no longer hold the same value.
TEST(HybridSetTest, RefusesDuplicatesAndRemovesByMovingTheLast)
{
    hc::HybridSet<std::string> set;
    EXPECT_EQ(set.Insert("a"), 0u);
    EXPECT_EQ(set.Insert("b"), 1u);
    EXPECT_EQ(set.Insert("c"), 2u);
    EXPECT_EQ(set.Insert("b"), hc::HybridSet<std::string>::kNotFound);
    EXPECT_EQ(set.Count(), 3u);
    set.Remove("missing");
    set.Remove("a");
    EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()), (std::vector<std::string>{"c", "b"}));
    const std::string more[] = {"b", "d", "d"};
    // Only "d" is new, and its repetition inside the same call must be refused as well, so each
    // value has to be checked after the previous one was added.
    set.InsertN(more, 3);
    EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()), (std::vector<std::string>{"c", "b", "d"}));
}

TEST(StaticUTF16BufferTest, HoldsTheUtf16UnitsWithAClosingZero)
{
    const hc::String text("a\xE2\x82\xAC\xF0\x9F\x98\x80"); // a, euro sign, U+1F600
    hc::StaticUTF16Buffer<0> wide(text);
    // U+1F600 lies above 0xFFFF and takes two units: less 0x10000 it is 0xF600, whose upper ten
    // bits give 0xD83D and lower ten 0xDE00. The closing zero is part of the count.
    EXPECT_EQ(Items(wide), (std::vector<unsigned short>{0x61, 0x20AC, 0xD83D, 0xDE00, 0}));
}

// Each round adds 40 entries and takes 30, so the backlog grows by 10 and reaches 500 after 50
// rounds.
TEST(FifoArrayTest, KeepsOrderAcrossReclaimingAndReleasesTakenEntries)
{
    hc::FifoArray<std::shared_ptr<int>, 4> fifo;
    std::weak_ptr<int> firstTaken;
    int next = 0;
    int expected = 0;
    // Interleave pushes and pops so that the head walks far and is reclaimed often.
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 40; ++i)
            fifo.Push(std::make_shared<int>(next++));
        for (int i = 0; i < 30; ++i) {
            std::shared_ptr<int> value = fifo.PopFront();
            ASSERT_EQ(*value, expected++);
            // A weak pointer does not keep the first entry alive. Once the local value is gone, it
            // expires only if the queue has also cleared the slot it popped.
            if (round == 0 && i == 0)
                firstTaken = value;
        }
        EXPECT_TRUE(firstTaken.expired()); // the queue keeps no copy of what it gave out
        ASSERT_EQ(fifo.Count(), static_cast<uint32_t>(next - expected));
    }
    std::vector<int> rest;
    // Iterating must start at the current head and consume nothing; the 500 values begin at 1500
    // and are popped in the same order afterwards.
    for (const auto& p : fifo)
        rest.push_back(*p);
    ASSERT_EQ(rest.size(), fifo.Count());
    for (size_t i = 0; i < rest.size(); ++i)
        EXPECT_EQ(rest[i], expected + static_cast<int>(i));
    while (!fifo.IsEmpty())
        EXPECT_EQ(*fifo.PopFront(), expected++);
    EXPECT_EQ(expected, next);
}
