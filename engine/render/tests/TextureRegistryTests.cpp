#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "render/device/RenderTargetPool.h"
#include "render/scene/TextureRegistry.h"

namespace {

// 4 bytes a texel, levels from the skip (or 0) to the mip count.
uint64_t Size(const Z3D_Texture& t, bool fromSkip) {
    uint64_t bytes = 0;
    for (uint32_t l = fromSkip ? t.firstMip : 0; l < t.GetMipCount(); ++l)
        bytes += uint64_t(t.width >> l) * (t.height >> l) * 4;
    return bytes;
}

struct Textures {
    std::vector<std::unique_ptr<Z3D_Texture>> all;
    Z3D_Texture* Add(uint32_t side, uint8_t budgetClass, uint32_t flags = 0) {
        all.push_back(std::make_unique<Z3D_Texture>());
        Z3D_Texture* t = all.back().get();
        t->width = t->height = side;
        t->budgetClass = budgetClass;
        t->flags = flags;
        return t;
    }
};

}  // namespace

TEST(TextureRegistry, SlotsAreKeptReusedAndReleased) {
    Z3D_TextureRegistry r;
    Textures x;
    Z3D_Texture* a = x.Add(4, 2);
    Z3D_Texture* b = x.Add(4, 2, Z3D_Texture::Procedural);
    Z3D_Texture* c = x.Add(4, 2);
    EXPECT_EQ(r.Register(nullptr), 0u);
    EXPECT_FALSE(r.dirty);
    EXPECT_EQ(r.Register(a), 0u);
    EXPECT_EQ(r.Register(b), 1u);
    EXPECT_EQ(r.Register(a), 0u);  // again: the same slot, no second entry
    EXPECT_EQ(r.slots.Count(), 2u);
    EXPECT_EQ(r.registered, 2u);
    EXPECT_EQ(r.slots.Capacity(), Z3D_TextureRegistry::FirstSlots);
    ASSERT_EQ(r.animated.Count(), 1u);
    EXPECT_EQ(r.animated[0], b);
    r.Unregister(b);
    EXPECT_EQ(b->slotIndex, Z3D_TextureRegistry::NoSlot);
    EXPECT_EQ(r.slots[1], nullptr);
    EXPECT_EQ(r.animated.Count(), 0u);
    EXPECT_EQ(r.registered, 1u);
    EXPECT_EQ(r.Register(c), 1u);  // the hole
    EXPECT_EQ(r.slots.Count(), 2u);
    // Growth past the first 200: half as many again.
    for (int i = 0; i < 199; ++i) r.Register(x.Add(4, 2));
    EXPECT_EQ(r.slots.Capacity(), 300u);
}

// Classes are reduced in rising sweeps: class 0 first, class 2 only from
// the third sweep; the fit stops once the textures fit.
TEST(TextureRegistry, TheFitRaisesSkipsClassByClassUntilTheTexturesFit) {
    Z3D_TextureRegistry r;
    Textures x;
    Z3D_Texture* low = x.Add(64, 0);  // 21844 bytes, 5460 from skip 1
    Z3D_Texture* high = x.Add(64, 2);
    Z3D_Texture* made = x.Add(64, 0, Z3D_Texture::Procedural);
    made->proceduralType = 1;
    for (Z3D_Texture* t : {low, high, made}) r.Register(t);
    r.SetMemoryBudget(2 * 21844 + 5460);
    r.FitMemoryBudget(Size);
    EXPECT_EQ(low->firstMip, 1u);
    EXPECT_EQ(high->firstMip, 0u);
    EXPECT_EQ(made->firstMip, 0u);
    EXPECT_EQ(r.fullSize, 3u * 21844);
    EXPECT_EQ(r.currentSize, 2u * 21844 + 5460);
    EXPECT_EQ(r.remaining, 0);
    r.SetMemoryBudget(21844 + 100);
    r.FitMemoryBudget(Size);
    EXPECT_EQ(low->firstMip, 6u);  // the last level
    EXPECT_GT(high->firstMip, 0u);
    EXPECT_GE(r.remaining, 0);
}

// A budget nothing can meet ends the fit: resident textures are reduced
// (their GPU textures let go) only once the rest made no progress.
TEST(TextureRegistry, AnUnreachableBudgetEndsTheFitAfterReducingResidentTextures) {
    Z3D_TextureRegistry r;
    Textures x;
    Z3D_Texture* single = x.Add(1, 0);
    // A target alias holds no GPU data of its own, so letting it go is safe here.
    Z3D_Texture* resident = x.Add(16, 1, Z3D_Texture::SharesTarget);
    int marker = 0;
    resident->gpuTexture = &marker;
    r.Register(single);
    r.Register(resident);
    r.SetMemoryBudget(1);
    r.FitMemoryBudget(Size);
    EXPECT_LT(r.remaining, 0);
    EXPECT_EQ(single->firstMip, 0u);  // one level: its skip cannot grow
    EXPECT_EQ(resident->gpuTexture, nullptr);
    EXPECT_EQ(resident->firstMip, 4u);
}

TEST(TextureRegistry, SkipMipsSetsEverySkipWhateverTheBudget) {
    Z3D_TextureRegistry r;
    Textures x;
    Z3D_Texture* big = x.Add(64, 2);
    Z3D_Texture* two = x.Add(2, 2);
    Z3D_Texture* empty = x.Add(0, 2);
    r.Register(big);
    r.Register(two);
    r.Register(empty);
    r.FitMemoryBudget(Size, 2);
    EXPECT_EQ(big->firstMip, 2u);
    EXPECT_EQ(two->firstMip, 1u);
    EXPECT_EQ(empty->firstMip, 0u) << "an empty texture has no level to skip";
}
