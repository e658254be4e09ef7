#include <gtest/gtest.h>

#include "render/visuals/PackedStateBlock.h"

namespace {

TEST(PackedStateBlock, VegetationDefaultsFromEitherStartAndBothFormatAnswers) {
    struct Case {
        uint32_t start;
        bool format2, format4;
        uint32_t w0, w1, w2;
    };
    // Worked by hand from the three steps: word 1's bit 0 is format 2's
    // answer, bit 1 format 4's; word 2 keeps only its bits 12-23.
    const Case cases[] = {
        {0x00000000u, false, false, 0x77070277u, 0x14FA8640u, 0x910003FFu},
        {0x00000000u, true, false, 0x77070277u, 0x14FA8641u, 0x910003FFu},
        {0xFFFFFFFFu, false, false, 0x7FF78277u, 0x1CFAC7C0u, 0x91FFF3FFu},
        {0xFFFFFFFFu, true, true, 0x7FF78277u, 0x1CFAC7C3u, 0x91FFF3FFu},
    };
    for (const Case& c : cases) {
        Z3D_PackedStateBlock b;
        b.words[0] = b.words[1] = b.words[2] = c.start;
        b.byte = 0x5A;
        b.SetVegetationDefaults(c.format2, c.format4);
        SCOPED_TRACE(testing::Message() << std::hex << c.start << " " << c.format2 << c.format4);
        EXPECT_EQ(b.words[0], c.w0);
        EXPECT_EQ(b.words[1], c.w1);
        EXPECT_EQ(b.words[2], c.w2);
        EXPECT_EQ(b.byte, 0);
    }
    Z3D_PackedStateBlock none;  // no device: neither format samples
    none.SetVegetationDefaults(static_cast<Z3D_Device*>(nullptr));
    EXPECT_EQ(none.words[1], 0x14FA8640u);
}

}  // namespace
