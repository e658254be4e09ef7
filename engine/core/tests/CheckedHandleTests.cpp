#include <gtest/gtest.h>

#include "core/CheckedHandle.h"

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

}  // namespace
