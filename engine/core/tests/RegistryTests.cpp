/*
 * Checks a registry kept as a text file, with bracketed key sections and quoted value names, by
 * working on it from both sides. The fixture gives each test its own folder through
 * XDG_CONFIG_HOME. Some tests write the file text directly and read it through the SYS_Reg calls;
 * others write through the calls and compare the exact text that results. Keys and names match in
 * any letter case, and a value can be written only once its key exists.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Registry.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace {

// The mixed case matters: one test finds this key under an all-lower-case section, another expects
// exactly this spelling in the written file.
constexpr const char* kKey = "SOFTWARE\\Corvane\\Tolm\\GraphicsSettings";

// Points the store at a fresh config folder for one test.
class RegistryStore : public ::testing::Test {
protected:
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it. Binary mode keeps the \r\n and \n endings as given.
    void WriteStore(const std::string& text) { std::ofstream(SYS_RegStorePath(), std::ios::binary) << text; }
    std::string ReadStore() {
        std::ifstream in(SYS_RegStorePath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Must be declared before configHome_, whose initializer uses its path. Members are destroyed
    // in reverse, so the folder outlives the environment setting.
    qeltest::TempDir dir_;
    qeltest::ScopedEnvironment configHome_{"XDG_CONFIG_HOME", dir_.Path().c_str()};
};

TEST_F(RegistryStore, StoreLiesInTheUsersConfigFolder) {
    EXPECT_EQ(SYS_RegStorePath(), dir_.Path() + "/Corvane/Tolm/registry.txt");
}

TEST_F(RegistryStore, ReadsAHandWrittenFileIgnoringCaseAndDamagedLines) {
    // Windows and Unix line endings are mixed, and the damaged lines stand between good ones.
    // Height follows them, so reading it shows that a bad line is dropped without ending its
    // section.
    WriteStore(
        "; written by hand\r\n"
        "[software\\corvane\\tolm\\graphicssettings]\r\n"
        "\"Width\"=dword:00000500\r\n"
        "\"DeviceName\"=\"llvm \\\"pipe\\\" \\\\ 1\"\r\n"
        "\"Broken\"=dword:xyz\n"
        "\"TooLong\"=dword:123456789\n"
        "\"Unterminated\"=\"abc\n"
        "no quotes=dword:1\n"
        "\"Height\"=dword:000002D0\n"
        "[Other]\n"
        "\"Width\"=dword:00000001\n");
    uint32_t v = 0;
    ASSERT_TRUE(SYS_RegReadDword(SYS_RegCurrentUser, kKey, "width", &v));
    // The digits are hexadecimal: 0x500 is 5 * 256 = 1280. The Width of 1 under [Other] must not
    // show through here.
    EXPECT_EQ(v, 1280u);
    ASSERT_TRUE(SYS_RegReadDword(SYS_RegCurrentUser, kKey, "Height", &v));
    EXPECT_EQ(v, 720u);
    char text[64];
    ASSERT_TRUE(SYS_RegReadValue(SYS_RegCurrentUser, kKey, "DeviceName", text, sizeof text));
    EXPECT_STREQ(text, "llvm \"pipe\" \\ 1");
    // In turn: digits that are not hexadecimal, nine digits where a DWORD has at most eight, a
    // string with no closing quote, and a name without quotes.
    for (const char* name : {"Broken", "TooLong", "Unterminated", "no quotes"})
        EXPECT_FALSE(SYS_RegReadDword(SYS_RegCurrentUser, kKey, name, &v)) << name;
    // A string is not a DWORD; a DWORD reads as its four bytes.
    EXPECT_FALSE(SYS_RegReadDword(SYS_RegCurrentUser, kKey, "DeviceName", &v));
    uint32_t raw = 0;
    ASSERT_TRUE(SYS_RegReadValue(SYS_RegCurrentUser, kKey, "Width", &raw, sizeof raw));
    EXPECT_EQ(raw, 1280u);
}

// A key named again (in any letter case) continues the first one, and a
// value named again replaces the earlier one; a write keeps one of each.
TEST_F(RegistryStore, ARepeatedKeyContinuesItAndARepeatedValueReplacesIt) {
    WriteStore(
        "[A\\B]\n\"One\"=dword:00000001\n"
        "[Other]\n\"One\"=dword:00000009\n"
        "[a\\b]\n\"ONE\"=dword:00000002\n\"Two\"=dword:00000003\n");
    // The first row expects 2, not 1, because ONE in the repeated section replaces One. The second
    // uses a spelling of the key that the file never has.
    const struct {
        const char* key;
        const char* name;
        uint32_t value;
    } reads[] = {{"A\\B", "one", 2}, {"a\\B", "Two", 3}, {"Other", "One", 9}};
    for (const auto& r : reads) {
        uint32_t v = 0;
        ASSERT_TRUE(SYS_RegReadDword(SYS_RegCurrentUser, r.key, r.name, &v)) << r.key << " " << r.name;
        EXPECT_EQ(v, r.value) << r.key << " " << r.name;
    }
    ASSERT_TRUE(SYS_RegWriteDword(SYS_RegCurrentUser, "a\\B", "One", 4));
    // The merged key keeps its first spelling and place, ahead of [Other], and One stays ahead of
    // Two although it was written last.
    EXPECT_EQ(ReadStore(),
              "[A\\B]\n\"One\"=dword:00000004\n\"Two\"=dword:00000003\n\n"
              "[Other]\n\"One\"=dword:00000009\n\n");
}

TEST_F(RegistryStore, ValueTooLargeForTheBufferIsNotRead) {
    ASSERT_TRUE(SYS_RegCreateKey(SYS_RegCurrentUser, kKey));
    ASSERT_TRUE(SYS_RegWriteString(SYS_RegCurrentUser, kKey, "Name", "abcd"));
    // "abcd" needs five bytes with its terminator. Four are refused outright: nothing is cut
    // short, and the buffer keeps its old contents.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(SYS_RegReadValue(SYS_RegCurrentUser, kKey, "Name", small, sizeof small));
    EXPECT_EQ(small[0], 'x');
    char fits[5];
    EXPECT_TRUE(SYS_RegReadValue(SYS_RegCurrentUser, kKey, "Name", fits, sizeof fits));
    EXPECT_STREQ(fits, "abcd");
}

TEST_F(RegistryStore, WritesNeedAnExistingKeyAndReplaceValues) {
    EXPECT_FALSE(SYS_RegKeyExists(SYS_RegCurrentUser, kKey));
    // Writing a value does not create the key; SYS_RegCreateKey has to come first.
    EXPECT_FALSE(SYS_RegWriteDword(SYS_RegCurrentUser, kKey, "Version", 1));
    ASSERT_TRUE(SYS_RegCreateKey(SYS_RegCurrentUser, kKey));
    EXPECT_TRUE(SYS_RegKeyExists(SYS_RegCurrentUser, kKey));
    EXPECT_TRUE(SYS_RegWriteDword(SYS_RegCurrentUser, kKey, "Version", 1));
    EXPECT_TRUE(SYS_RegWriteDword(SYS_RegCurrentUser, kKey, "version", 7));
    EXPECT_TRUE(SYS_RegWriteString(SYS_RegCurrentUser, kKey, "Desc", "a \"b\" \\c"));
    // The second write replaces the first in place but brings its own spelling, so the name is now
    // in lower case. Quotes and backslashes in the string are escaped.
    EXPECT_EQ(ReadStore(),
              "[SOFTWARE\\Corvane\\Tolm\\GraphicsSettings]\n"
              "\"version\"=dword:00000007\n"
              "\"Desc\"=\"a \\\"b\\\" \\\\c\"\n\n");
    // Only the user's root is kept; line breaks cannot be stored.
    EXPECT_FALSE(SYS_RegCreateKey(static_cast<SYS_RegRoot>(2), kKey));
    // The format holds one value per line, so a raw line break would split this one into two
    // damaged lines.
    EXPECT_FALSE(SYS_RegWriteString(SYS_RegCurrentUser, kKey, "Desc", "two\nlines"));
    // Written as it is, this name would read back as two sections, [a] and [b].
    EXPECT_FALSE(SYS_RegCreateKey(SYS_RegCurrentUser, "a]\n[b"));
}

}  // namespace
