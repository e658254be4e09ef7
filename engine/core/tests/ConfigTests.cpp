#include <gtest/gtest.h>

#include "core/Config.h"

namespace {

TEST(Config, GetHexReadsKeysAndNothingElse) {
    const struct {
        const char* text;
        uint32_t key;
    } cases[] = {
        {"0x1A2b", 0x1A2B},     {"0X00000000", 0},  {"0xFFFFFFFF", 0xFFFFFFFFu}, {"0x0001", 1},
        {"0x123456789", 0},     {"0x", 0},          {"0xZZ", 0},                 {"1234", 0},
        {" 0x12", 0},           {"0x12 ", 0},       {"", 0},
    };
    for (const auto& c : cases) {
        CFG_SetValue("BIG_SwapKey", c.text);
        int found = -1;
        EXPECT_EQ(CFG_GetHex("BIG_SwapKey", &found), c.key) << c.text;
        EXPECT_EQ(found, 1) << c.text;
    }
    CFG_RemoveValue("BIG_SwapKey");
    int found = -1;
    EXPECT_EQ(CFG_GetHex("BIG_SwapKey", &found), 0u);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(CFG_GetHex("BIG_SwapKey"), 0u);
}

TEST(Config, ValuesAndIntegers) {
    CFG_ClearValues();
    CFG_SetValue("SNP_SizeZDE", "-42");
    CFG_SetValue("Name", "PC");
    std::string v;
    ASSERT_TRUE(CFG_GetValue("Name", v));
    EXPECT_EQ(v, "PC");
    int found = 0;
    EXPECT_EQ(CFG_GetInt("SNP_SizeZDE", &found), -42);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(CFG_GetInt("SNP_SizeMisc", &found), 0);
    EXPECT_EQ(found, 0);
    CFG_ClearValues();
    EXPECT_FALSE(CFG_IsDefined("Name"));
}

TEST(Config, PlatformNamesAndUnknownOutsideTheTable) {
    const struct {
        int index;
        const char* name;
    } cases[] = {{0, "PC"}, {1, "X360"}, {2, "PS3"}, {3, "EDITOR"}, {4, "Unknown"}, {-1, "Unknown"}};
    for (const auto& c : cases) EXPECT_STREQ(CFG_GetPlatformName(c.index), c.name) << c.index;
}

}  // namespace
