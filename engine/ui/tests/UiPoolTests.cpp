// The kit's pools over counting hooks: size classes by request size, pages
// filled and given back, chunks returned when all their pages are free,
// named pools by name pointer, the scratch arena's chunks, and the set-up
// calls' refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "KitHooks.h"
#include "testing/SwfWriter.h"
#include "ui/kit/Context.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Player.h"
#include "ui/kit/Pools.h"

namespace {

// Must be a power of two, because the tests find a block's chunk by masking its address with
// kChunk - 1.
constexpr uint32_t kChunk = 65536;

kittest::Counts& g = kittest::Counted();
// The size the counting chunk hook works with. A test that passes another size to SetPageHooks
// must change this too, and put it back.
uint32_t& g_chunkBytes = kittest::CountedChunkBytes();
using kittest::CountingAlloc;
using kittest::CountingFree;
using kittest::CountingChunkAlloc;
using kittest::CountingChunkFree;

// Hooks are installed before any pool set or kit start, and the balance is checked before they are
// removed. A pool set local to a test body is already destroyed by then, so its own tables count
// as well.
class KitPools : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(vesk::IsInitialised());
        g = kittest::Counts{};
        ASSERT_EQ(vesk::SetAllocHooks(&CountingAlloc, &CountingFree), 0);
        ASSERT_EQ(vesk::SetPageHooks(kChunk, &CountingChunkAlloc, &CountingChunkFree), 0);
    }
    void TearDown() override {
        EXPECT_TRUE(g.chunksHeld.empty()) << "chunks not given back";
        EXPECT_TRUE(g.blocks.empty()) << g.blocks.size() << " blocks never freed";
        vesk::SetPageHooks(kChunk, nullptr, nullptr);
        vesk::SetAllocHooks(nullptr, nullptr);
    }
};

TEST_F(KitPools, RequestSizesPickTheirClassOrTheGeneralHook) {
    vesk::PoolSet set(7);
    // A size goes to the smallest class that holds it, and above 80 bytes to the general hook.
    // Elements per page are 4096 divided by the element size, rounded down: 4096 / 48 gives 85
    // with 16 bytes left over.
    struct Case {
        size_t size;
        int pool;  // -1: the general hook
        uint32_t element, perPage;
    } cases[] = {{0, 0, 8, 512}, {1, 0, 8, 512}, {8, 0, 8, 512}, {9, 1, 16, 256}, {16, 1, 16, 256}, {17, 2, 32, 128},
                 {33, 3, 48, 85}, {49, 4, 64, 64}, {65, 5, 80, 51}, {80, 5, 80, 51}, {81, -1, 0, 0}, {4000, -1, 0, 0}};
    for (const Case& c : cases) {
        const int before = g.allocs;
        void* b = VeskPlatform_Alloc(&set, nullptr, c.size, nullptr, nullptr);
        ASSERT_NE(b, nullptr) << c.size;
        if (c.pool < 0) {
            EXPECT_EQ(g.allocs, before + 1) << c.size;
        } else {
            EXPECT_EQ(g.allocs, before) << c.size;
            const vesk::ObjectPool* p = set.SizeClass(c.size);
            ASSERT_EQ(p, set.pools[size_t(c.pool)]) << c.size;
            EXPECT_EQ(p->elementSize, c.element);
            EXPECT_EQ(p->perPage, c.perPage) << "a page the record table does not reach is all elements";
            // Classes of 16 bytes and more promise 16-byte alignment, the 8-byte class only 8.
            EXPECT_EQ(uintptr_t(b) % (c.element >= 16 ? 16 : 8), 0u);
        }
        // Freeing takes the pointer alone, for pool blocks and general blocks alike. As each block
        // goes before the next is requested, the chunk's pages are empty again every time.
        VeskPlatform_Free(b);
    }
    EXPECT_EQ(set.ChunksHeld(), 0u) << "every page came back, so did the chunk";
    EXPECT_EQ(g.chunkFrees, g.chunks);
}

TEST_F(KitPools, PagesFillAndComeBackWithTheirChunk) {
    vesk::PoolSet set(1);
    const int tables = g.allocs;  // the set's own, from the general hook
    // The chunk's first page holds its 16 page records, then elements.
    const uint32_t table = uint32_t(16 * sizeof(vesk::PageHeader));
    // The table is rounded up to a multiple of 8 and the rest of the page split into 8-byte
    // elements. Were a record 40 bytes, the table would take 640 and leave 3456 / 8 = 432
    // elements.
    const uint32_t firstPage = (4096 - (table + 7) / 8 * 8) / 8;
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < firstPage; ++i) blocks.push_back(VeskPlatform_Alloc(&set, nullptr, 8, nullptr, nullptr));
    EXPECT_EQ(set.pools[0]->full.head, set.pools[0]->full.tail) << "one page, full";
    ASSERT_NE(set.pools[0]->full.head, nullptr);
    EXPECT_EQ(set.pools[0]->full.head->capacity, firstPage);
    EXPECT_EQ(set.pools[0]->withFree.head, nullptr);
    // The records sit in the table at the chunk's start, every element
    // after it and inside the chunk.
    const uintptr_t chunk = uintptr_t(blocks[0]) & ~uintptr_t(kChunk - 1);
    // The first page's record is the first entry of the table, so its address is the chunk's own
    // address. This holds because chunks are aligned to their size.
    EXPECT_EQ(uintptr_t(set.pools[0]->full.head), chunk);
    for (void* b : blocks) {
        EXPECT_GE(uintptr_t(b), chunk + table);
        EXPECT_LT(uintptr_t(b), chunk + 4096);
    }
    blocks.push_back(VeskPlatform_Alloc(&set, nullptr, 8, nullptr, nullptr));
    EXPECT_NE(set.pools[0]->withFree.head, nullptr) << "the next one takes a second page";
    EXPECT_EQ(set.pools[0]->withFree.head->capacity, set.pools[0]->perPage) << "a page of elements only";
    // Only the first page gives up room to the table, so the second starts with an element at
    // offset 0.
    EXPECT_EQ(uintptr_t(blocks.back()), chunk + 4096) << "from the second page's first byte";
    EXPECT_EQ(g.chunks, 1);
    EXPECT_EQ(g.allocs, tables) << "nothing reached the general hook";
    std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    // Freeing from the full page moves it behind the page in use.
    vesk::PageHeader* first = set.pools[0]->full.head;
    // Any block of the full page would do. Its page leaves the full list and joins the tail of the
    // other, so the second page stays at the head and goes on serving requests.
    VeskPlatform_Free(blocks[3]);
    EXPECT_EQ(set.pools[0]->full.head, nullptr);
    EXPECT_EQ(set.pools[0]->withFree.tail, first);
    EXPECT_EQ(first->freeCount, 1u);
    // Already freed above, so it must leave the list or the loop would free it twice.
    blocks.erase(blocks.begin() + 3);
    for (void* b : blocks) VeskPlatform_Free(b);
    EXPECT_EQ(g.chunkFrees, 1) << "both pages back: the chunk goes";
    // The pool set is still alive and keeps its tables, so the general hook has seen no free yet.
    EXPECT_EQ(g.frees, 0);
}

// Any power-of-two chunk size: one page holding its record and elements,
// 16 pages with the table on the first, 256 pages whose table takes three
// pages whole. Blocks never overlap the table or each other, and every
// chunk goes back with its last block.
TEST_F(KitPools, TheRecordTableFitsEveryChunkSize) {
    for (uint32_t bytes : {4096u, 65536u, 1u << 20}) {
        SCOPED_TRACE(bytes);
        g = kittest::Counts{};
        // Set before the hooks are installed again, so that the hook and the kit agree on the
        // chunk size.
        g_chunkBytes = bytes;
        ASSERT_EQ(vesk::SetPageHooks(bytes, &CountingChunkAlloc, &CountingChunkFree), 0);
        const uint32_t pages = bytes / 4096, table = uint32_t(pages * sizeof(vesk::PageHeader));
        {
            vesk::PoolSet set(3);
            const int tables = g.allocs;  // the set's own, from the general hook
            std::vector<std::pair<uintptr_t, uint32_t>> blocks;  // address, size
            // Sizes alternate between 8 and 80, 44 bytes on average, so the blocks need about 1.65
            // chunks of room. With 4096 bytes that is 163 blocks and 7136 bytes, which cannot fit
            // in one chunk.
            for (int i = 0; i < 3 * int(bytes / 80) + 10; ++i) {
                const uint32_t size = i % 2 ? 80 : 8;
                void* b = VeskPlatform_Alloc(&set, nullptr, size, nullptr, nullptr);
                ASSERT_NE(b, nullptr);
                blocks.push_back({uintptr_t(b), size});
            }
            EXPECT_EQ(g.allocs, tables) << "all from the pools";
            EXPECT_GE(g.chunks, 2) << "over more than one chunk";
            // Once sorted by address, comparing each block with the next is enough to rule out any
            // overlap.
            std::sort(blocks.begin(), blocks.end());
            for (size_t i = 0; i < blocks.size(); ++i) {
                const uintptr_t chunk = blocks[i].first & ~uintptr_t(bytes - 1);
                EXPECT_GE(blocks[i].first - chunk, table) << "inside the record table";
                EXPECT_LE(blocks[i].first % 4096 + blocks[i].second, 4096u) << "across a page's end";
                if (i + 1 < blocks.size()) {
                    ASSERT_LE(blocks[i].first + blocks[i].second, blocks[i + 1].first);
                }
            }
            for (const auto& [b, size] : blocks) VeskPlatform_Free(reinterpret_cast<void*>(b));
            EXPECT_EQ(set.ChunksHeld(), 0u);
        }
        EXPECT_EQ(g.chunkFrees, g.chunks);
    }
    // SetUp does not set this size, so a test running later would otherwise meet the 1 MiB left by
    // the last pass.
    g_chunkBytes = kChunk;
    ASSERT_EQ(vesk::SetPageHooks(kChunk, &CountingChunkAlloc, &CountingChunkFree), 0);
}

TEST_F(KitPools, NamedPoolsByTheirNamePointer) {
    vesk::PoolSet set(2);
    // Two arrays rather than two literals: equal literals may share one address, while separate
    // arrays never do.
    static const char script[] = "ScriptThread";
    static const char copy[] = "ScriptThread";
    vesk::ObjectPool* a = VeskPlatform_NamedPool(&set, script, 384, 8);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(VeskPlatform_NamedPool(&set, script, 384, 8), a);
    EXPECT_NE(VeskPlatform_NamedPool(&set, copy, 384, 8), a) << "names compare by address";
    // 232 is a multiple of 8 but not of 16, so an alignment of 4 raised to 8 leaves the size
    // alone; raised to 16 it would become 240.
    vesk::ObjectPool* s = VeskPlatform_NamedPool(&set, "SObject", 232, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->elementSize, 232u) << "alignment at least 8";
    const int tables = g.allocs;  // the pools themselves come from the general hook
    // The pool is passed explicitly. Chosen by size alone, 232 bytes would be above the 80-byte
    // limit and go to the general hook.
    void* b = VeskPlatform_Alloc(&set, s, 232, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    VeskPlatform_Free(b);
    EXPECT_EQ(g.allocs, tables);
}

TEST_F(KitPools, WithoutChunkHooksEverythingGoesToTheGeneralHook) {
    // Done before the set is built. The set then takes no tables of its own, which is why the
    // count below is exactly 1.
    ASSERT_EQ(vesk::SetPageHooks(kChunk, nullptr, nullptr), 0);
    vesk::PoolSet set(3);
    EXPECT_EQ(VeskPlatform_NamedPool(&set, "SObject", 232, 8), nullptr);
    void* b = VeskPlatform_Alloc(&set, nullptr, 8, nullptr, nullptr);
    EXPECT_EQ(g.allocs, 1);
    VeskPlatform_Free(b);
    EXPECT_EQ(g.frees, 1);
    // Differs from the pools, where a request for 0 bytes gets an 8-byte element.
    EXPECT_EQ(VeskPlatform_Alloc(&set, nullptr, 0, nullptr, nullptr), nullptr) << "0 bytes never reach the hook";
    EXPECT_EQ(g.allocs, 1);
}

TEST_F(KitPools, SetUpCallsRefuseBadChunkSizesAndHalfPairs) {
    // A chunk must be a power of two and at least one 4096-byte page, so 2048 and 65537 both fail.
    // A lone alloc or free hook is refused too. The last row puts the fixture's own setting back.
    struct Case {
        uint32_t size;
        bool alloc, free;
        int32_t result;
    } cases[] = {{2048, true, true, -1}, {65537, true, true, -1}, {4096, true, true, 0}, {kChunk, true, false, -1},
                 {kChunk, false, true, -1}, {kChunk, true, true, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(vesk::SetPageHooks(c.size, c.alloc ? &CountingChunkAlloc : nullptr, c.free ? &CountingChunkFree : nullptr), c.result)
            << c.size;
    EXPECT_EQ(vesk::SetAllocHooks(&CountingAlloc, nullptr), -1);
    EXPECT_EQ(vesk::SetUnsupportedHook(nullptr), -20);
}

TEST_F(KitPools, TheScratchArenaGrowsByChunksAndReleasesToAMark) {
    vesk::ScratchArena arena;
    // An empty arena has no address to remember, so its mark is the sentinel, and releasing to it
    // later empties everything.
    const uintptr_t mark = VeskPlatform_ScratchMark(arena);
    EXPECT_EQ(mark, vesk::ScratchArena::Sentinel);
    void* a = VeskPlatform_BumpAlloc(arena, 100);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(arena.chunks.size(), 1u);
    EXPECT_EQ(arena.chunks[0].size, 4096u);
    void* b = VeskPlatform_BumpAlloc(arena, 10000);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(arena.chunks.size(), 2u);
    // Chunks grow in whole 4096-byte steps: 10000 bytes need three of them, 12288, while 100 bytes
    // get the minimum of one.
    EXPECT_EQ(arena.chunks[1].size, 12288u);
    EXPECT_EQ(uintptr_t(VeskPlatform_BumpAlloc(arena, 3)) % 8, 0u);
    VeskPlatform_ScratchRelease(arena, mark);
    ASSERT_EQ(arena.chunks.size(), 1u) << "the second chunk is freed";
    EXPECT_EQ(arena.chunks[0].top, arena.chunks[0].base) << "the first stays, emptied";
    // A mark inside the first chunk keeps what came before it.
    VeskPlatform_BumpAlloc(arena, 16);
    // The mark is simply the current top address, here just past the 16 bytes. The 5000 bytes that
    // follow do not fit in the first chunk, so they open a second one, which the release drops.
    const uintptr_t inside = VeskPlatform_ScratchMark(arena);
    VeskPlatform_BumpAlloc(arena, 5000);
    VeskPlatform_ScratchRelease(arena, inside);
    EXPECT_EQ(uintptr_t(arena.chunks[0].top), inside);
    EXPECT_EQ(arena.chunks.size(), 1u);
}

// A player's core takes its small objects from the player's pool set, and
// unloading the movie gives every chunk back.
TEST_F(KitPools, APlayersCoreAllocatesFromItsPoolSet) {
    namespace swf = qeltest::swf;
    ASSERT_EQ(vesk::Init(), 0);
    {
        vesk::Player player;
        ASSERT_NE(player.context, nullptr);
        swf::Movie m(8, 100, 100, 30);
        m.Shape(1, {{{{0, 0}, {400, 0}, {400, 400}, {0, 400}}, 0xFF0000FFu}});
        swf::Actions a;
        a.PushString("x").PushString("some text").Op(swf::ActSetVariable).Op(swf::ActStop);
        m.Place(1, 1, 0, 0, "square").Do(a).ShowFrame();
        const std::vector<uint8_t> bytes = m.Build(true);
        ASSERT_GE(player.LoadMovie(bytes.data(), uint32_t(bytes.size()), 0), 0);
        EXPECT_GT(player.context->pools.ChunksHeld(), 0u) << "the movie's objects live in the player's pages";
        EXPECT_GT(g.chunks, 0);
        // Unloaded while the player still lives, so the zero below comes from the movie's objects
        // being freed and not from the pool set being destroyed.
        player.UnloadMovie();
        EXPECT_EQ(player.context->pools.ChunksHeld(), 0u) << "every object came back";
    }
    // Comes after the scope that ends the player, and is needed because the next SetUp asserts
    // that the kit is not initialised.
    vesk::Shutdown();
    EXPECT_EQ(g.chunkFrees, g.chunks);
}

}  // namespace
