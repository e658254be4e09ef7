/*
 * Exercises the engine heap through its public calls: blocks are filled with a seeded byte
 * pattern, resized or freed, then checked for contents, address, alignment and their effect on the
 * statistics. The heap serves the whole process, so counts are compared with a snapshot from the
 * same test rather than with fixed numbers. The cache tests pass blocks and step counters to
 * threads through structs and join the threads before the last snapshot. With the address
 * sanitizer on, checks of immediate reuse are left out and tests of its reports come in. The
 * 32-bit pointer fields are tested at the end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/Allocator.h"
#include "core/Ptr32.h"

#if defined(__SANITIZE_ADDRESS__)
#define CORE_TEST_ASAN 1
#else
#define CORE_TEST_ASAN 0
#endif

namespace {

mem::AllocatorInterface& A() { return mem::GetAllocator(); }

// An address below 2 GiB has bit 31 clear, so it fits a 32-bit field even when that is read as
// signed.
bool InLow2GiB(const void* p) { return reinterpret_cast<uintptr_t>(p) < 0x80000000u; }

// Byte i is seed + 7 i modulo 256, so seed 3 gives 3, 10, 17. As 7 is odd, 256 bytes in a row all
// differ, and contents shifted by a few bytes do not pass Check.
void Fill(void* p, size_t n, uint8_t seed) {
    auto* b = static_cast<uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
}
bool Check(const void* p, size_t n, uint8_t seed) {
    auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != uint8_t(seed + i * 7)) return false;
    return true;
}

TEST(Allocator, PlainBlocksAreAlignedLowAndUsable) {
    // The sizes sit on both sides of 16 and 1024 and reach up to 8 MiB. Size 0 must also give a
    // block of its own, not null.
    const size_t sizes[] = {0, 1, 15, 16, 17, 1000, 1024, 1025, 4096, 100000, size_t(1) << 20, size_t(8) << 20};
    std::vector<void*> blocks;
    for (size_t size : sizes) {
        void* p = A().Alloc(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        EXPECT_TRUE(InLow2GiB(p)) << size;
        EXPECT_TRUE(A().Owns(p));
        // The size reported is the one asked for, without rounding: a block of 15 bytes answers
        // 15, not 16.
        EXPECT_EQ(A().BlockSize(p), size);
        Fill(p, size, uint8_t(size));
        blocks.push_back(p);
    }
    // Checked only after the last block was filled, so a later fill that ran into an earlier block
    // shows up here.
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_TRUE(Check(blocks[i], sizes[i], uint8_t(sizes[i]))) << sizes[i];
    // Distinct blocks never overlap.
    for (size_t i = 0; i < blocks.size(); ++i)
        for (size_t j = i + 1; j < blocks.size(); ++j) EXPECT_NE(blocks[i], blocks[j]);
    for (void* p : blocks) A().Free(p);
    // Freeing null must simply return.
    A().Free(nullptr);
}

TEST(Allocator, AlignedBlocksKeepTheirAlignmentThroughRealloc) {
    const size_t alignments[] = {8, 16, 32, 64, 256, 4096, 65536};
    const size_t sizes[] = {1, 100, 5000, size_t(2) << 20};
    for (size_t alignment : alignments) {
        for (size_t size : sizes) {
            void* p = A().AllocAligned(size, alignment);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment << " " << size;
            EXPECT_TRUE(InLow2GiB(p));
            Fill(p, size, 3);
            // Tripling the size may force a move, and a new place must meet the alignment afresh,
            // not just by luck of the old address.
            void* q = A().ReallocAligned(p, size * 3, alignment);
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % alignment, 0u);
            EXPECT_TRUE(Check(q, size, 3)) << alignment << " " << size;
            // A plain Realloc of an aligned block keeps the alignment too.
            void* r = A().Realloc(q, size / 2 + 1);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % alignment, 0u);
            // size / 2 + 1 is never more than size for the sizes used (1 gives 1, 100 gives 51),
            // so the check stays within the bytes filled with seed 3.
            EXPECT_TRUE(Check(r, size / 2 + 1, 3));
            A().FreeAligned(r);
        }
    }
}

TEST(Allocator, ReallocKeepsContentsAcrossSmallAndLargeBlocks) {
    // Grows through the size classes into large chunks and back down.
    const size_t steps[] = {1, 24, 200, 1024, 1025, 3000, 70000, 1 << 22, 5000, 900, 17, 2};
    // Realloc of null acts as an allocation, which starts the chain of steps.
    void* p = A().Realloc(nullptr, 1);
    ASSERT_NE(p, nullptr);
    size_t kept = 1;
    Fill(p, 1, 9);
    for (size_t size : steps) {
        p = A().Realloc(p, size);
        ASSERT_NE(p, nullptr);
        // Only the shorter of the old and new lengths is carried over: going from 1025 to 3000
        // keeps 1025 bytes, going from 900 to 17 keeps 17.
        const size_t common = size < kept ? size : kept;
        EXPECT_TRUE(Check(p, common, 9)) << "to " << size;
        // The whole block is written again so that the next step has known contents up to its full
        // size.
        Fill(p, size, 9);
        kept = size;
    }
    const uint64_t blocks = A().GetStats().blocksInUse;
    EXPECT_EQ(A().Realloc(p, 0), nullptr);  // size 0 frees
    EXPECT_EQ(A().GetStats().blocksInUse, blocks - 1);
}

TEST(Allocator, LargeNeighboursGrowInPlaceAndFreedSpaceIsReused) {
    const size_t mb = size_t(1) << 20;
    void* a = A().Alloc(8 * mb);
    void* b = A().Alloc(8 * mb);
    void* c = A().Alloc(8 * mb);
    Fill(a, 8 * mb, 4);
    A().Free(b);
    // Block a and the freed b give 16 MiB in a row, enough for 12. The live c on the far side
    // limits how far a may spread.
    void* a2 = A().Realloc(a, 12 * mb);
    EXPECT_TRUE(Check(a2, 8 * mb, 4));
#if !CORE_TEST_ASAN  // the sanitizer build keeps freed blocks in a quarantine first
    EXPECT_EQ(a2, a);  // took b's space without moving
#endif
    A().Free(a2);
    A().Free(c);
#if !CORE_TEST_ASAN
    const uint64_t top = A().GetStats().heapUsedTop;
    // With a2 and c free, no single former block holds 20 MiB, so the top stays put only when
    // neighbouring free space has been merged.
    void* big = A().Alloc(20 * mb);  // fits the coalesced space
    EXPECT_EQ(A().GetStats().heapUsedTop, top);
    A().Free(big);
#endif
}

#if !CORE_TEST_ASAN
TEST(Allocator, RepeatedMixedPatternsDoNotGrowTheHeap) {
    // A fixed seed gives the same sizes and the same order of frees in each run of the program.
    std::mt19937 rng(11);
    std::vector<size_t> sizes(300);
    // About a third of the sizes run from 2000 to 301999, the rest from 1 to 1000, so small and
    // large blocks are interleaved.
    for (size_t& n : sizes) n = (rng() % 3 == 0) ? 2000 + rng() % 300000 : 1 + rng() % 1000;
    uint64_t firstTop = 0;
    for (int round = 0; round < 30; ++round) {
        std::vector<void*> blocks;
        for (size_t n : sizes) blocks.push_back(A().Alloc(n));
        std::shuffle(blocks.begin(), blocks.end(), rng);
        // Freeing every second block of the shuffled list leaves gaps beside live blocks. The
        // second pass then has to join them again, or the next round would need fresh space above.
        for (size_t i = 0; i < blocks.size(); i += 2) A().Free(blocks[i]);  // holes first
        for (size_t i = 1; i < blocks.size(); i += 2) A().Free(blocks[i]);
        // The first round also carves the small classes' runs, which stay
        // between the large blocks: the layout settles from the second on.
        if (round == 1) firstTop = A().GetStats().heapUsedTop;
    }
    EXPECT_EQ(A().GetStats().heapUsedTop, firstTop);
}
#endif

uint64_t ResidentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0, resident = 0;
    if (f) {
        // The second number in statm is the resident set in pages. A failed read counts as 0.
        if (std::fscanf(f, "%llu %llu", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4096;
}

TEST(Allocator, FreedMemoryGoesBackToTheSystem) {
    const size_t mb = size_t(1) << 20;
    std::vector<void*> blocks;
    for (int i = 0; i < 200; ++i) {
        blocks.push_back(A().Alloc(mb));
        // Writing touches the pages; memory that is merely reserved would not count as resident
        // and the comparison below would show nothing.
        std::memset(blocks.back(), 1, mb);
    }
    const uint64_t during = ResidentBytes();
    while (!blocks.empty()) {  // freed from the top down, one block at a time
        A().Free(blocks.back());
        blocks.pop_back();
    }
#if !CORE_TEST_ASAN
    // 200 MiB were freed, and at least 100 MiB must have left the resident set. The wide margin
    // allows for memory the heap or the process keeps.
    EXPECT_LT(ResidentBytes() + 100 * mb, during);
#else
    (void)during;
#endif
    // A single big block freed in the middle of the heap too.
    void* low = A().Alloc(mb);
    // The live blocks around it mean that its pages cannot be given back merely by lowering the
    // top of the heap.
    auto* big = static_cast<uint8_t*>(A().Alloc(200 * mb));
    void* high = A().Alloc(mb);
    std::memset(big, 1, 200 * mb);
    const uint64_t withBig = ResidentBytes();
    A().Free(big);
#if !CORE_TEST_ASAN
    EXPECT_LT(ResidentBytes() + 100 * mb, withBig);
#else
    (void)withBig;
#endif
    A().Free(low);
    A().Free(high);
}

TEST(Allocator, StatisticsFollowLiveBlocks) {
    const mem::AllocatorStats heap = A().GetStats();
    EXPECT_LE(heap.heapBase + heap.heapReserved, uint64_t(mem::kHeapLimit));
    // The preferred range unless something else stood in it (the C
    // library's own heap, placed at random up to 1 GiB above a program that
    // is not position independent): then the widest free range, never less
    // than about half of the low 2 GiB.
    if (heap.heapBase == uint64_t(mem::kHeapPreferredBase)) {
        // On the preferred base the reservation must run right up to the limit.
        EXPECT_EQ(heap.heapReserved, uint64_t(mem::kHeapLimit - mem::kHeapPreferredBase));
    } else {
        bool blocked = false;
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);) {
            // A maps line starts with start-end in hexadecimal; stoull stops at the dash, and the
            // end is parsed from the character after it.
            const uint64_t start = std::stoull(line, nullptr, 16);
            const uint64_t end = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
            // Mappings wholly inside the reservation belong to the heap and cannot be what pushed
            // it away.
            const bool ours = start >= heap.heapBase && end <= heap.heapBase + heap.heapReserved;
            // Any overlap with the span from the preferred base to the limit counts as an
            // obstacle. Both ends are exclusive, so a mapping that just touches the span does not.
            blocked |= !ours && end > mem::kHeapPreferredBase && start < mem::kHeapLimit;
        }
        EXPECT_TRUE(blocked) << std::hex << heap.heapBase;
        EXPECT_GT(heap.heapReserved, uint64_t(768) << 20);
    }
    const mem::AllocatorStats before = A().GetStats();
    void* p = A().Alloc(100);
    void* q = A().AllocAligned(300, 64);
    void* r = A().Alloc(50000);
    const mem::AllocatorStats during = A().GetStats();
    // The bytes are those requested, 100 + 300 + 50000 = 50400; alignment padding and rounding
    // must not show up in them.
    EXPECT_EQ(during.bytesInUse, before.bytesInUse + 100 + 300 + 50000);
    EXPECT_EQ(during.blocksInUse, before.blocksInUse + 3);
    EXPECT_EQ(during.totalAllocs, before.totalAllocs + 3);
    EXPECT_GE(during.peakBytesInUse, during.bytesInUse);
    // Kept as a number, because the old pointer must not be used once Realloc has released its
    // block.
    const uintptr_t old = reinterpret_cast<uintptr_t>(r);
    r = A().Realloc(r, 60000);
    // A block that could not grow in place moved: one more allocation and free.
    const uint64_t moved = reinterpret_cast<uintptr_t>(r) != old ? 1 : 0;
    EXPECT_EQ(A().GetStats().bytesInUse, before.bytesInUse + 100 + 300 + 60000);
    EXPECT_EQ(A().GetStats().totalAllocs, before.totalAllocs + 3 + moved);
    A().Free(p);
    A().FreeAligned(q);
    A().Free(r);
    const mem::AllocatorStats after = A().GetStats();
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    EXPECT_EQ(after.blocksInUse, before.blocksInUse);
    // Frees catch up with allocations: three blocks, plus one more of each if the resize had to
    // move.
    EXPECT_EQ(after.totalFrees, before.totalFrees + 3 + moved);
}

TEST(Allocator, BlocksForBigDataFoldersAreAvailable) {
    const size_t size = size_t(256) << 20;
    auto* p = static_cast<uint8_t*>(A().Alloc(size));
    ASSERT_NE(p, nullptr);
    // The last byte matters as well as the first: a block that started low could still run past 2
    // GiB.
    EXPECT_TRUE(InLow2GiB(p + size - 1));
    // Start, middle and end are touched, which shows the range is really mapped without writing
    // all 256 MiB.
    p[0] = 1;
    p[size / 2] = 2;
    p[size - 1] = 3;
    EXPECT_EQ(p[0] + p[size / 2] + p[size - 1], 6);
    A().Free(p);
}

TEST(Allocator, NothrowFormsAnswerNullWhenTheHeapCannotServe) {
    const uint64_t failed = A().GetStats().failedAllocs;
    // 3 GiB is more than the whole low 2 GiB, so the request fails however empty the heap is.
    EXPECT_EQ(A().TryAlloc(size_t(3) << 30), nullptr);
    EXPECT_EQ(A().TryAllocAligned(size_t(3) << 30, 64), nullptr);
    // Read before the operator new calls below, so the expected rise is exactly the two Try calls.
    EXPECT_EQ(A().GetStats().failedAllocs, failed + 2);
    EXPECT_EQ(::operator new(size_t(3) << 30, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](size_t(3) << 30, std::align_val_t(64), std::nothrow), nullptr);
}

TEST(Allocator, TryReallocKeepsTheOldBlockWhenItCannotGrow) {
    // Alignment 0 selects the plain calls, 64 the aligned ones; both must follow the same rules.
    for (const size_t alignment : {size_t(0), size_t(64)}) {
        auto* p = static_cast<uint8_t*>(alignment ? A().AllocAligned(3000, alignment) : A().Alloc(3000));
        Fill(p, 3000, 9);
        EXPECT_EQ(alignment ? A().TryReallocAligned(p, size_t(3) << 30, alignment) : A().TryRealloc(p, size_t(3) << 30),
                  nullptr);
        // Still live and unchanged: readable, freeable once.
        EXPECT_TRUE(Check(p, 3000, 9));
        // The failed call must leave the recorded size alone too, not only the bytes.
        EXPECT_EQ(A().BlockSize(p), 3000u);
        auto* q = static_cast<uint8_t*>(alignment ? A().TryReallocAligned(p, 50000, alignment) : A().TryRealloc(p, 50000));
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(Check(q, 3000, 9));
        if (alignment) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % alignment, 0u);
        }
        const uint64_t blocks = A().GetStats().blocksInUse;
        // Null has two meanings here: for a huge size the old block lives on, for size 0 it has
        // been freed. The block count below tells them apart.
        EXPECT_EQ(alignment ? A().TryReallocAligned(q, 0, alignment) : A().TryRealloc(q, 0), nullptr);  // size 0 frees
        EXPECT_EQ(A().GetStats().blocksInUse, blocks - 1);
    }
    void* fresh = A().TryRealloc(nullptr, 16);  // a null block allocates
    ASSERT_NE(fresh, nullptr);
    A().Free(fresh);
}

TEST(Allocator, GlobalNewAndDeleteUseTheEngineHeap) {
    // An alignment above the default makes new choose the operator new that takes an alignment, so
    // that form is covered too.
    struct alignas(128) Wide {
        char bytes[200];
    };
    auto* one = new int(5);
    auto* many = new double[1000];
    auto* wide = new Wide;
    // The standard allocator goes through operator new, so containers should land in this heap as
    // well.
    std::vector<int> vector(5000, 1);
    EXPECT_TRUE(A().Owns(one));
    EXPECT_TRUE(A().Owns(many));
    EXPECT_TRUE(A().Owns(wide));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 128, 0u);
    EXPECT_TRUE(A().Owns(vector.data()));
    delete one;
    delete[] many;
    delete wide;
}

TEST(Allocator, ManyThreadsShareTheHeap) {
    constexpr int kThreads = 8;
    // The threads only count mismatches, and the sum is judged once they have been joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            // Each thread has its own seed, so the threads follow different but repeatable
            // sequences of operations.
            std::mt19937 rng(uint32_t(t) * 7919u + 1);
            struct Live {
                void* p;
                size_t n;
                uint8_t seed;
            };
            std::vector<Live> live;
            for (int i = 0; i < 6000; ++i) {
                const unsigned op = rng() % 4;
                // Half of the draws allocate, a quarter free and a quarter resize, so the number
                // of live blocks tends to grow. An empty list always allocates, which also keeps
                // the modulo by live.size() below from dividing by 0.
                if (op < 2 || live.empty()) {
                    size_t n = (rng() % 8 == 0) ? rng() % 200000 : rng() % 1500;
                    const bool aligned = rng() % 5 == 0;
                    // The alignments drawn are 32, 64, 128 and 256. Aligned blocks are later
                    // resized and freed through the plain calls, so those must cope with both
                    // kinds.
                    void* p = aligned ? A().AllocAligned(n, size_t(32) << (rng() % 4)) : A().Alloc(n);
                    const uint8_t seed = uint8_t(rng());
                    Fill(p, n, seed);
                    live.push_back({p, n, seed});
                } else if (op == 2) {
                    const size_t k = rng() % live.size();
                    if (!Check(live[k].p, live[k].n, live[k].seed)) ++failures;
                    A().Free(live[k].p);
                    // The last entry fills the gap, so removal does not shift the list; its order
                    // carries no meaning.
                    live[k] = live.back();
                    live.pop_back();
                } else {
                    Live& l = live[rng() % live.size()];
                    const size_t n = rng() % 5000;
                    // The + 1 keeps the size above 0, which would free the block and return null.
                    void* p = A().Realloc(l.p, n + 1);
                    if (!Check(p, (n + 1) < l.n ? n + 1 : l.n, l.seed)) ++failures;
                    l.p = p;
                    l.n = n + 1;
                    // The pattern is renewed over the new length, since bytes gained by growing
                    // have no known contents.
                    Fill(p, l.n, l.seed);
                }
            }
            for (Live& l : live) {
                if (!Check(l.p, l.n, l.seed)) ++failures;
                A().Free(l.p);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// ---- per-thread caches ----------------------------------------------------------
// These threads are plain pthreads and the tests keep their data in fixed
// arrays, so that nothing but the blocks under test moves the counts.

void StartThread(pthread_t* thread, void* (*body)(void*), void* context) {
    // The helper returns void because gtest's fatal assertions need a void function.
    ASSERT_EQ(pthread_create(thread, nullptr, body, context), 0);
}

void WaitFor(const std::atomic<int>& value, int atLeast) {
    while (value.load() < atLeast) std::this_thread::yield();
}

// Counts that every path must leave as they were once its blocks are freed.
void ExpectSettled(const mem::AllocatorStats& before, const mem::AllocatorStats& after, uint64_t allocs) {
    // Both snapshots must enclose exactly allocs allocations, each freed again, with no other
    // thread using the heap in between.
    EXPECT_EQ(after.blocksInUse, before.blocksInUse);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    EXPECT_EQ(after.totalAllocs, before.totalAllocs + allocs);
    EXPECT_EQ(after.totalFrees, before.totalFrees + allocs);
    EXPECT_EQ(after.cachedBlocks, before.cachedBlocks) << "an exited thread's cache was not given back";
}

// A handshake shared by a test and its thread: the test sets 1 and 3, the thread answers with 2.
// The pointers lie in the struct so that storing them takes no heap memory.
struct ExitSteps {
    std::atomic<int> step{0};  // 1: may start, 2: blocks freed, 3: may exit
    void* blocks[600];
};

void* AllocateFreeAndWait(void* context) {
    auto& s = *static_cast<ExitSteps*>(context);
    WaitFor(s.step, 1);
    // Eight sizes from 16 to 856 bytes, 75 blocks of each, spread the blocks over several sizes.
    for (int i = 0; i < 600; ++i) s.blocks[i] = A().Alloc(16 + size_t(i % 8) * 120);
    for (void* p : s.blocks) A().Free(p);
    // Announced while the thread is still running, so the test can look at the cache before the
    // exit gives it back.
    s.step = 2;
    WaitFor(s.step, 3);
    return nullptr;
}

TEST(AllocatorCaches, AnExitingThreadGivesItsCachedBlocksBack) {
    ExitSteps s;
    pthread_t thread;
    StartThread(&thread, &AllocateFreeAndWait, &s);
    // Taken while the started thread waits for step 1, so none of its 600 allocations is counted
    // yet.
    const mem::AllocatorStats before = A().GetStats();
    s.step = 1;
    WaitFor(s.step, 2);
    const mem::AllocatorStats alive = A().GetStats();
    s.step = 3;
    pthread_join(thread, nullptr);
    const mem::AllocatorStats after = A().GetStats();
    // The freed blocks must be resting in the cache; otherwise the settled count after the exit
    // would prove nothing.
    EXPECT_GT(alive.cachedBlocks, before.cachedBlocks) << "the thread kept nothing in its cache";
    EXPECT_EQ(alive.blocksInUse, before.blocksInUse);
    ExpectSettled(before, after, 600);
}

// Key destructors made after the allocator's run once the cache is gone.
void AllocateInKeyDestructor(void* counter) {
    // These two blocks and the one from the thread's body make up the three allocations the test
    // expects.
    void* p = A().Alloc(40);
    void* q = A().Alloc(700);
    A().Free(p);
    A().Free(q);
    ++*static_cast<std::atomic<int>*>(counter);
}

struct KeySteps {
    pthread_key_t key;
    std::atomic<int> ran{0};
};

void* AllocateAndSetKey(void* context) {
    auto& s = *static_cast<KeySteps*>(context);
    // One allocation and free up front lets the thread use the heap normally before its exit
    // begins.
    A().Free(A().Alloc(40));
    // A key's destructor runs only for a value that is not null and receives that value, here the
    // counter to raise.
    pthread_setspecific(s.key, &s.ran);
    return nullptr;
}

TEST(AllocatorCaches, AThreadStillAllocatesAfterItsCacheIsGone) {
    KeySteps s;
    ASSERT_EQ(pthread_key_create(&s.key, &AllocateInKeyDestructor), 0);
    const mem::AllocatorStats before = A().GetStats();
    pthread_t thread;
    StartThread(&thread, &AllocateAndSetKey, &s);
    pthread_join(thread, nullptr);
    const mem::AllocatorStats after = A().GetStats();
    // Deleted after the join, because deleting a key calls no destructors and would cancel one
    // still due.
    pthread_key_delete(s.key);
    EXPECT_EQ(s.ran.load(), 1);
    ExpectSettled(before, after, 3);
}

// One thread allocates, another frees: the freed blocks flow back to the
// allocating thread instead of piling up in the freeing thread's cache.
constexpr int kHandOverRounds = 150;
// 150 rounds of 400 blocks are 60000 blocks, about 6 MB at 100 bytes each, far beyond the growth
// tolerated below if none were reused.
constexpr int kHandOverBatch = 400;

// produced and consumed count finished rounds. Each row of blocks belongs to the producer until
// produced passes it, and then to the consumer, so the plain pointers need no lock.
struct HandOver {
    uint8_t* blocks[kHandOverRounds][kHandOverBatch];
    std::atomic<int> produced{0};
    std::atomic<int> consumed{0};
    std::atomic<int> corrupt{0};
};

void* FreeHandedBlocks(void* context) {
    auto& h = *static_cast<HandOver*>(context);
    for (int round = 0; round < kHandOverRounds; ++round) {
        // The atomic store on the other side comes after the row is filled, so once the count is
        // seen, the pointers and bytes are visible too.
        WaitFor(h.produced, round + 1);
        for (uint8_t* p : h.blocks[round]) {
            if (!Check(p, 100, uint8_t(round))) ++h.corrupt;
            A().Free(p);
        }
        h.consumed = round + 1;
    }
    return nullptr;
}

TEST(AllocatorCaches, BlocksFreedOnAnotherThreadAreReused) {
    auto h = std::make_unique<HandOver>();
    pthread_t consumer;
    // The shared struct and the thread exist before the snapshot, so their own memory is not
    // counted as a change.
    StartThread(&consumer, &FreeHandedBlocks, h.get());
    const mem::AllocatorStats before = A().GetStats();
    uint64_t topAfterWarmUp = 0;
    for (int round = 0; round < kHandOverRounds; ++round) {
        for (uint8_t*& p : h->blocks[round]) {
            p = static_cast<uint8_t*>(A().Alloc(100));
            Fill(p, 100, uint8_t(round));
        }
        h->produced = round + 1;
        WaitFor(h->consumed, round + 1);  // one batch in flight
        // Eleven rounds have passed by now, which lets caches and block runs reach a steady size
        // before the top is recorded.
        if (round == 10) topAfterWarmUp = A().GetStats().heapUsedTop;
    }
    pthread_join(consumer, nullptr);
    const mem::AllocatorStats after = A().GetStats();
    EXPECT_EQ(h->corrupt.load(), 0);
    // The count of cached blocks is not compared: the allocating thread lives on and may hold some
    // in its cache.
    EXPECT_EQ(after.totalAllocs, before.totalAllocs + uint64_t(kHandOverRounds) * kHandOverBatch);
    EXPECT_EQ(after.blocksInUse, before.blocksInUse);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
#if !CORE_TEST_ASAN  // the quarantine holds freed blocks back there
    // The 139 rounds after the warm-up would need over 5 MB of fresh space without reuse; 256 KiB
    // of growth is allowed.
    EXPECT_LE(after.heapUsedTop, topAfterWarmUp + (256u << 10)) << "freed blocks were not reused";
#else
    (void)topAfterWarmUp;
#endif
}

// A cache over its limit gives its blocks back in whole chains, and a
// refill takes a chain without walking it: every block must still be handed
// out to one holder at a time, by the thread that takes the chain and by
// one that frees them all again.
constexpr int kChainBlocks = 3000;  // several chains of each class below

// The fields are filled by position in the test's initialiser, so their order matters.
struct ChainRound {
    size_t size;
    bool freeToo;  // the thread frees what it allocated before it ends
    uint8_t* blocks[kChainBlocks];
    int overlapping;
    int corrupt;
};

void* AllocateRound(void* context) {
    auto& r = *static_cast<ChainRound*>(context);
    for (int i = 0; i < kChainBlocks; ++i) {
        r.blocks[i] = static_cast<uint8_t*>(A().Alloc(r.size));
        // The seed is the block's index modulo 256, so two holders of one block would nearly
        // always expect different contents.
        Fill(r.blocks[i], r.size, uint8_t(i));
    }
    // A separate pass after all fills: a block handed out twice now holds the later pattern and
    // fails for the earlier index.
    for (int i = 0; i < kChainBlocks; ++i)
        if (!Check(r.blocks[i], r.size, uint8_t(i))) ++r.corrupt;
    // On the stack, as a vector would take blocks from the heap under test.
    uint8_t* sorted[kChainBlocks];
    std::copy(std::begin(r.blocks), std::end(r.blocks), sorted);
    std::sort(std::begin(sorted), std::end(sorted));
    // Once sorted, comparing neighbours is enough: if any two blocks overlap, some adjacent pair
    // starts less than size bytes apart.
    for (int i = 1; i < kChainBlocks; ++i)
        if (sorted[i] < sorted[i - 1] + r.size) ++r.overlapping;
    if (r.freeToo)
        for (uint8_t* p : r.blocks) A().Free(p);
    return nullptr;
}

void* CheckAndFreeRound(void* context) {
    auto& r = *static_cast<ChainRound*>(context);
    // Reading before freeing shows whether anyone wrote to the blocks since the thread that
    // allocated them ended.
    for (int i = 0; i < kChainBlocks; ++i)
        if (!Check(r.blocks[i], r.size, uint8_t(i))) ++r.corrupt;
    for (uint8_t* p : r.blocks) A().Free(p);
    return nullptr;
}

TEST(AllocatorCaches, ChainsGivenBackAreHandedOutOnceEach) {
    for (size_t size : {size_t(16), size_t(200), size_t(1000)}) {
        SCOPED_TRACE(size);
        const mem::AllocatorStats before = A().GetStats();
        // The second round leaves its blocks live while the third allocates. Had any of them gone
        // back to the heap at thread exit, the third would receive and overwrite them.
        ChainRound rounds[3] = {{size, true, {}, 0, 0}, {size, false, {}, 0, 0}, {size, true, {}, 0, 0}};
        for (ChainRound& r : rounds) {  // one at a time, each on a fresh thread
            pthread_t thread;
            StartThread(&thread, &AllocateRound, &r);
            pthread_join(thread, nullptr);
            EXPECT_EQ(r.corrupt, 0);
            EXPECT_EQ(r.overlapping, 0);
        }
        // The blocks the second round kept are no one else's either.
        pthread_t thread;
        StartThread(&thread, &CheckAndFreeRound, &rounds[1]);
        pthread_join(thread, nullptr);
        EXPECT_EQ(rounds[1].corrupt, 0);
        // Three rounds of 3000 allocations give 9000 for each size, and the blocks kept by the
        // second round have been freed by now.
        ExpectSettled(before, A().GetStats(), 3 * kChainBlocks);
    }
}

#if CORE_TEST_ASAN
// ---- leak report at exit ------------------------------------------------------------

// Run by LeakReport below in a program of its own: leaves one block live
// and one kept on purpose.
TEST(LeakReportHelper, LeavesBlocksLive) {
    // In an ordinary run the block left live would end up in that run's own exit report, so the
    // test needs the variable to be set.
    if (!std::getenv("QEL_LEAK_HELPER")) GTEST_SKIP() << "run by LeakReport.ListsTheBlocksStillLiveAtExit";
    // 77, 4242 and 4343 are sizes that can be told apart in the report; just the first should be
    // listed.
    EXPECT_NE(A().Alloc(77), nullptr);
    mem::KeptForProcess(A().Alloc(4242));
    {
        mem::KeepScope keep;
        (void)A().Alloc(4343);
    }
}

TEST(LeakReport, ListsTheBlocksStillLiveAtExit) {
    // The program starts itself again through its process number, since /proc/self would mean the
    // shell there. The echo puts the exit status into the text that is read back.
    const std::string command =
        "QEL_LEAK_HELPER=1 /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=LeakReportHelper.LeavesBlocksLive 2>&1; echo \"exit status $?\"";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
    pclose(out);
    // The helper test itself passes, so the exit status of 1 expected below must come from the
    // leak report.
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
    EXPECT_NE(text.find("engine heap: 1 blocks (77 bytes) still live at exit"), std::string::npos) << text;
    // The stack starts at the test, not inside the allocator.
    EXPECT_TRUE(testing::internal::RE::PartialMatch(
        text, testing::internal::RE("77 bytes at 0x[0-9a-f]+, allocated at\n +#0 0x[0-9a-f]+ in TestBody [^\n]*AllocatorTests.cpp")))
        << text;
    EXPECT_EQ(text.find("4242 bytes"), std::string::npos) << "a kept block was listed";
    EXPECT_EQ(text.find("4343 bytes"), std::string::npos) << "a block of a keep scope was listed";
    EXPECT_NE(text.find("exit status 1"), std::string::npos) << text;
}
#endif

using AllocatorDeathTest = ::testing::Test;

TEST_F(AllocatorDeathTest, ExhaustionStopsWithAMessageNamingTheRequest) {
    // 3 * 2^30 is the 3221225472 in the message. The pattern also asks for this file's name, so
    // the place of the call has to reach the report.
    EXPECT_DEATH(MEM_Alloc(size_t(3) << 30), "out of memory: 3221225472 bytes requested at .*AllocatorTests.cpp");
}

TEST_F(AllocatorDeathTest, ForeignAndDoubleFreesAreRefused) {
    int onStack = 0;
    // EXPECT_DEATH runs its statement in a child process, so stopping there leaves this test's
    // heap as it was.
    EXPECT_DEATH(A().Free(&onStack), "is not a live block of this heap");
    // A double free is tried on a small block here and on a large one below, since both must be
    // noticed.
    EXPECT_DEATH(
        {
            void* p = A().Alloc(64);
            A().Free(p);
            A().Free(p);
        },
        "is not a live block of this heap");
    EXPECT_DEATH(
        {
            void* p = A().Alloc(100000);
            A().Free(p);
            A().Free(p);
        },
        "is not a live block of this heap");
}

#if CORE_TEST_ASAN
// Engine code keeps the sanitizer's protection although its blocks come
// from this heap.
TEST_F(AllocatorDeathTest, SanitizerSeesOverflowsAndUseAfterFree) {
    // Byte 40 is the first one past the request, even if the block is rounded up, so the bound
    // must be exact. The volatile pointer keeps the store from being optimised away.
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(A().Alloc(40));
            p[40] = 1;
        },
        "engine heap: 0x[0-9a-f]+ is 40 bytes after the start of a live block of 40 bytes");
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(A().Alloc(5000));
            p[-1] = 1;
        },
        "engine heap: 0x[0-9a-f]+ is 1 bytes before the start of a live block of 5000 bytes");
    // Index 1 of an int pointer is byte 4, the offset the message must name.
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile int*>(A().Alloc(64));
            A().Free(const_cast<int*>(p));
            p[1] = 1;
        },
        "engine heap: 0x[0-9a-f]+ is 4 bytes after the start of a freed block");
    // The last byte of a large freed block must still be guarded, at offset 300000 - 1 = 299999.
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(A().Alloc(300000));
            A().Free(const_cast<char*>(p));
            p[299999] = 1;
        },
        "AddressSanitizer: use-after-poison(.|\n)*is 299999 bytes after the start of a freed block");
}
#endif

// ---- 32-bit pointer fields ----------------------------------------------------

TEST(Ptr32, HeapAndStaticAddressesRoundTrip) {
    // Static data must lie low too, or the conversion to a 32-bit field would stop the program.
    static int staticValue = 7;
    int* heapValue = new int(9);
    Ptr32<int> a = heapValue;
    Ptr32<int> b(&staticValue);
    EXPECT_EQ(a.Get(), heapValue);
    EXPECT_EQ(*b, 7);
    // The raw word alone must be enough to restore the pointer.
    EXPECT_EQ(Ptr32<int>::FromWord(a.Word()).Get(), heapValue);
    Ptr32<int> none(nullptr);
    EXPECT_FALSE(none);
    delete heapValue;
}

TEST(Ptr32DeathTest, AddressesThatDoNotFitAreRefusedByName) {
    int onStack = 0;
    EXPECT_DEATH({ Ptr32<int> p(&onStack); (void)p; }, "address 0x[0-9a-f]+ does not fit a 32-bit field");
    // 0x80000000 is the first address refused, and the name given must lead the message. The call
    // below takes one 16 bytes lower and must return it unchanged.
    EXPECT_DEATH(PTR32_Encode(reinterpret_cast<void*>(uintptr_t(0x80000000u)), "SCR_Value"),
                 "SCR_Value: address 0x80000000 does not fit");
    EXPECT_EQ(PTR32_Encode(reinterpret_cast<void*>(uintptr_t(0x7FFFFFF0u))), 0x7FFFFFF0u);
}

}  // namespace
