#include <gtest/gtest.h>

#include "core/CheckedHandle.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(CheckedHandle, NamesItsObjectOfItsKindUntilReleased) {
    int image = 0, texture = 0;
    const uint32_t h = HDL_Register(HDL_Kind::TgaImage, &image, 50);
    ASSERT_NE(h, 0u);
    uint32_t size = 0;
    EXPECT_EQ(HDL_Resolve(h, HDL_Kind::TgaImage, &size), &image);
    EXPECT_EQ(size, 50u);
    EXPECT_EQ(HDL_Resolve(h, HDL_Kind::PhotoTexture), nullptr) << "another kind";
    EXPECT_EQ(HDL_Register(HDL_Kind::TgaImage, &image, 60), h) << "one handle an object and kind";
    const uint32_t t = HDL_Register(HDL_Kind::PhotoTexture, &texture, 4);
    EXPECT_NE(t, h);
    struct Case {
        uint32_t handle;
        const char* what;
    } stale[] = {{0, "handle 0"}, {h + 1, "a neighbouring slot"}, {h ^ 0x10000u, "another serial"},
                 {uint32_t(reinterpret_cast<uintptr_t>(&image)), "an address"}};
    for (const Case& c : stale) EXPECT_EQ(HDL_Resolve(c.handle, HDL_Kind::TgaImage), nullptr) << c.what;
    HDL_Release(h);
    EXPECT_EQ(HDL_Resolve(h, HDL_Kind::TgaImage), nullptr);
    // A later object in the same slot is not reached through the old handle.
    int later = 0;
    const uint32_t h2 = HDL_Register(HDL_Kind::TgaImage, &later, 8);
    EXPECT_EQ(h2 & 0xFFFFu, h & 0xFFFFu);
    EXPECT_NE(h2, h);
    EXPECT_EQ(HDL_Resolve(h, HDL_Kind::TgaImage), nullptr);
    HDL_ReleaseObject(&later);
    HDL_ReleaseObject(&texture);
    EXPECT_EQ(HDL_LiveCount(), 0u);
    // With the table gone, an old handle still names nothing.
    EXPECT_EQ(HDL_Resolve(t, HDL_Kind::PhotoTexture), nullptr);
    EXPECT_EQ(HDL_Register(HDL_Kind::TgaImage, nullptr, 4), 0u);
}

// The word: kind in bits 28-30, bit 31 clear (script memory handles have
// it), and a serial of 12 bits, so a slot's old handle stays stale while the
// slot is taken again 4,095 times.
TEST(CheckedHandle, AStaleHandleStaysStaleForFourThousandReusesOfItsSlot) {
    int first = 0, later = 0;
    const uint32_t old = HDL_Register(HDL_Kind::MaterialVisual, &first, 4);
    ASSERT_NE(old, 0u);
    EXPECT_EQ(old >> 28, uint32_t(HDL_Kind::MaterialVisual));
    EXPECT_EQ(old & 0x80000000u, 0u);
    HDL_Release(old);
    uint32_t reuses = 0;
    for (uint32_t round = 0; reuses < 4095 && round < 4095u * 64; ++round) {
        const uint32_t h = HDL_Register(HDL_Kind::MaterialVisual, &later, 4);
        ASSERT_NE(h, 0u);
        if ((h & 0xFFFFu) == (old & 0xFFFFu)) ++reuses;
        ASSERT_EQ(HDL_Resolve(old, HDL_Kind::MaterialVisual), nullptr) << "after " << reuses << " reuses";
        HDL_Release(h);
    }
    EXPECT_EQ(reuses, 4095u);
}

// Readers on other threads resolve kept words, stale ones included, while
// the objects are released and registered again: a word answers its own
// object or nothing.
TEST(CheckedHandle, ReadersOnOtherThreadsGetTheirWordsObjectOrNothing) {
    constexpr int kObjects = 8, kRounds = 20000;
    int objects[kObjects] = {};
    std::atomic<uint32_t> words[kObjects];
    for (int i = 0; i < kObjects; ++i) words[i] = HDL_Register(HDL_Kind::TgaImage, &objects[i], 4);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, found{0}, passes{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&] {
            while (!done.load()) {
                for (int i = 0; i < kObjects; ++i) {
                    uint32_t size = 0;
                    void* p = HDL_Resolve(words[i].load(), HDL_Kind::TgaImage, &size);
                    if (p && (p != &objects[i] || size != 4)) wrong.fetch_add(1);
                    if (p) found.fetch_add(1, std::memory_order_relaxed);
                }
                passes.fetch_add(1);
            }
        });
    // Changes go on until the readers have looked a good many times.
    for (int r = 0; r < kRounds || passes.load() < 200; ++r) {
        const int i = r % kObjects;
        HDL_Release(words[i].load());
        words[i] = HDL_Register(HDL_Kind::TgaImage, &objects[i], 4);
    }
    done = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(found.load(), 0);
    for (int i = 0; i < kObjects; ++i) HDL_ReleaseObject(&objects[i]);
}

}  // namespace
