/*
 * Checks the render target pool first against a test factory and then against one that creates
 * real device textures. Acquire hands out a free entry that matches or has the factory make a
 * texture, GiveBack frees the entry and nulls the caller's pointer, and Clear destroys the
 * textures and advances two global stamps. Init comes before any other call, because it gives the
 * pool its factory and fills the support table. The factory is declared ahead of the pool in each
 * test, so it outlives the textures it made.
 */
#include <gtest/gtest.h>

#include <set>

#include "DeviceKit.h"
#include "PoolFactoryKit.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderTargetPool.h"

namespace {

using Factory = TestPoolFactory;

TEST(RenderTargetPool, FreeTexturesOfTheSameShapeAreReused) {
    Factory factory;
    {
        // The inner scope ends the pool before factory.live is read, so the last check sees what
        // the destructor released.
        Z3D_RenderTargetPool pool;
        pool.Init(&factory);
        EXPECT_EQ(pool.support[1][4], 1);
        // The device test below expects the opposite pair for code 22: the table holds the
        // factory's answers, not a fixed rule of the pool.
        EXPECT_EQ(pool.support[1][22], 0);
        EXPECT_EQ(pool.support[0][22], 1);
        Z3D_Texture* a = pool.Acquire("a", 0, 256, 256, 4, 1, 0, nullptr);
        Z3D_Texture* b = pool.Acquire("b", 0, 256, 256, 4, 1, 0, nullptr);
        EXPECT_NE(a, b);
        // GiveBack nulls the pointer it is handed, so a copy goes in and a still names the entry
        // for the comparison below.
        Z3D_Texture* holder = a;
        pool.GiveBack(&holder);
        EXPECT_EQ(holder, nullptr);
        // Another mip count or unrelated flags still match; the cube flag does not.
        EXPECT_EQ(pool.Acquire("c", 0, 256, 256, 4, 5, 0x100, nullptr), a);
        EXPECT_NE(pool.Acquire("d", 0, 256, 256, 4, 1, 0x200000, nullptr), b);
        // a, b and the cube texture make three; "c" took over a's entry and added none.
        EXPECT_EQ(pool.TextureCount(), 3u);
        Z3D_Texture* none = nullptr;
        pool.GiveBack(&none);
        Z3D_Texture stray;
        stray.format = 30;  // no bucket: only the pointer is cleared
        Z3D_Texture* strayHolder = &stray;
        pool.GiveBack(&strayHolder);
        EXPECT_EQ(strayHolder, nullptr);
    }
    EXPECT_TRUE(factory.live.empty());
}

TEST(RenderTargetPool, AtTheLimitAFreeEntryOfTheFormatIsReplaced) {
    Factory factory;
    Z3D_RenderTargetPool pool;
    pool.Init(&factory);
    // 199 format 4 entries and the format 7 one make 200. None of the 64 x 64 entries fits a 128 x
    // 128 request, so one of them gives way and the count stays at 200.
    pool.Preallocate(199, 64, 64, 4, 0);
    Z3D_Texture* keep = pool.Acquire("last", 0, 32, 32, 7, 1, 0, nullptr);  // the 200th
    ASSERT_EQ(pool.TextureCount(), 200u);
    Z3D_Texture* fresh = pool.Acquire("new size", 0, 128, 128, 4, 1, 0, nullptr);
    EXPECT_EQ(fresh->width, 128u);
    EXPECT_EQ(pool.TextureCount(), 200u);
    // Format 7's only entry is in use: the pool grows instead of failing.
    Z3D_Texture* more = pool.Acquire("more", 0, 16, 16, 7, 1, 0, nullptr);
    EXPECT_NE(more, nullptr);
    EXPECT_NE(more, keep);
    EXPECT_EQ(pool.TextureCount(), 201u);
}

TEST(RenderTargetPool, ClearNullsTheHoldersAndAdvancesTheStamps) {
    Factory factory;
    Z3D_RenderTargetPool pool;
    pool.Init(&factory);
    Z3D_Texture* held = nullptr;
    // The address of held goes in with the request, which is how Clear can null it later. The
    // result is assigned to the same variable.
    held = pool.Acquire("held", 0, 8, 8, 4, 1, 0, &held);
    ASSERT_NE(held, nullptr);
    Z3D_PacketStamp = 0xFFFFFFFFu;
    const uint32_t shader = Z3D_ShaderStamp;
    pool.Clear();
    EXPECT_EQ(held, nullptr);
    EXPECT_TRUE(factory.live.empty());
    EXPECT_EQ(Z3D_PacketStamp, 1u);  // 0 is skipped
    EXPECT_EQ(Z3D_ShaderStamp, shader + 1);
}

TEST(RenderTargetPool, DescriptionsFollowTheFlags) {
    struct Case {
        uint32_t format, mips, flags, options;
        uint32_t descFlags, formatWord;
    };
    // formatWord holds the format from bit 26, 1 from bit 16, 1 or with the cube flag 6 from bit
    // 8, and the level count in the low byte: format 4 with nine levels gives 0x10010109.
    const Case cases[] = {
        {4, 1, 0, 0, 0x3, 4u << 26 | 1 | 1 << 8 | 1 << 16},
        {4, 0, 0x10000, 0, 0x23, 4u << 26 | 9 | 1 << 8 | 1 << 16},  // 256: nine levels by the mip rule
        {4, 1, 0x10000, 0x8, 0x3, 4u << 26 | 1 | 1 << 8 | 1 << 16},  // option bit 3 drops bit 16
        {8, 1, 0x10000 | 0x2000, 0x8, 0x23 | 0x40 | 0x80, 8u << 26 | 1 | 1 << 8 | 1 << 16},
        {4, 1, 0x200000 | 0x8000 | 0x100, 0, 0x3 | 0x800 | 0x40000000, 4u << 26 | 1 | 6 << 8 | 1 << 16},
        {4, 1, 0x80000000u | 0x200 | 0x10000000 | 0x1000, 0, 0x3 | 0x8 | 0x80000000u | 0x100 | 0x400,
         4u << 26 | 1 | 1 << 8 | 1 << 16},
    };
    for (const Case& c : cases) {
        const Z3D_PoolTextureDesc d = Z3D_MakePoolTextureDesc(256, 256, c.format, c.mips, c.flags, c.options);
        EXPECT_EQ(d.flags, c.descFlags) << std::hex << c.flags;
        EXPECT_EQ(d.formatWord, c.formatWord) << std::hex << c.flags;
    }
    // No requested count: the texture's own rule, from the smaller side, at most 5 for a cube.
    struct Levels {
        uint32_t width, height, mips, flags, levels;
    };
    const Levels levels[] = {
        {256, 64, 0, 0, 7}, {64, 256, 0, 0, 7}, {256, 256, 0, 0x200000, 5}, {256, 64, 3, 0, 3}, {1, 1, 0, 0, 1},
    };
    for (const Levels& l : levels) {
        const Z3D_PoolTextureDesc d = Z3D_MakePoolTextureDesc(l.width, l.height, 4, l.mips, l.flags, 0);
        EXPECT_EQ(d.formatWord & 0xFF, l.levels) << l.width << "x" << l.height << " flags " << std::hex << l.flags;
    }
}

class PoolOnDevice : public devicekit::BareDeviceTest {};

TEST_F(PoolOnDevice, SupportRowsAskTheDeviceAndTargetsGetTheTexturesMipRule) {
    Z3D_DevicePoolTextureFactory factory;
    Z3D_RenderTargetPool pool;
    pool.Init(&factory);
    struct Row {
        uint32_t row, code;
        uint8_t supported;
    };
    const Row rows[] = {
        {0, 0, 1}, {1, 0, 1}, {3, 0, 1},
        {0, 8, 1}, {1, 8, 0},  // a depth format is no colour target
        {0, 22, 0}, {1, 22, 1},  // the null format exists only as a target
        {1, 33, 1},
    };
    for (const Row& r : rows) EXPECT_EQ(pool.support[r.row][r.code], r.supported) << r.row << " " << r.code;

    Z3D_Texture* flat = pool.Acquire("flat", 0, 64, 16, 0, 0, 0, nullptr);
    Z3D_Texture* cube = pool.Acquire("cube", 0, 64, 64, 0, 0, 0x200000, nullptr);
    // Both requests leave the count open. 64 x 16 goes by its smaller side, 16, 8, 4, 2, 1, which
    // is five levels; the 64 x 64 cube would have seven and stops at five.
    for (auto [t, levels] : {std::pair{flat, 5u}, std::pair{cube, 5u}}) {
        ASSERT_NE(t, nullptr);
        auto* gpu = Z3D_GpuOf(t);
        ASSERT_NE(gpu, nullptr);
        ASSERT_NE(gpu->object, nullptr);
        EXPECT_EQ(gpu->desc.Levels(), levels);
        EXPECT_EQ(t->flags & 0x60000, 0x60000u);
    }
    EXPECT_EQ(Z3D_GpuOf(flat)->desc.Kind(), 1u);
    EXPECT_EQ(Z3D_GpuOf(cube)->desc.Kind(), 6u);
    EXPECT_EQ(pool.TextureCount(), 2u);
    pool.Clear();
    // The pool is still alive here, so the zero is the work of Clear and not of the destructor.
    EXPECT_EQ(device->ResettableCount(), 0u);
}

}  // namespace
