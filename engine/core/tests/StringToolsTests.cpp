/*
 * Checks the string helpers against tables of inputs and expected results: names that carry a hex
 * key, prefix and suffix checks, the name hash, word replacement, splitting, pattern lower-casing
 * and name validation. The tests share no state. Helpers that edit their argument get a fresh copy
 * inside the loop, because the literals in the tables must not be written to. Many checks stream
 * the input, so a failure shows which row broke.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Crc.h"
#include "core/StringTools.h"

namespace {

using namespace StringTools;

// The key goes in as "^" plus eight upper-case hex digits before the first dot, so "a.b.c" becomes
// "a^DEADBEEF.b.c". A name without a dot gets it at the end, padded with zeros.
TEST(StringTools, ComposeKeyedName) {
    struct Case {
        const char* name;
        uint32_t key;
        const char* expected;
    } cases[] = {
        {"texture.tga", 0x1A2B, "texture^00001A2B.tga"},
        {"a.b.c", 0xDEADBEEF, "a^DEADBEEF.b.c"},
        {"noext", 0, "noext^00000000"},
        {".hidden", 1, "^00000001.hidden"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        EXPECT_TRUE(ComposeKeyedName(buffer, sizeof buffer, c.name, c.key));
        EXPECT_STREQ(buffer, c.expected);
    }
    // Eight bytes hold seven characters and the terminator, so the result is cut but still
    // terminated, and false reports the cut.
    char small[8];
    EXPECT_FALSE(ComposeKeyedName(small, sizeof small, "texture.tga", 1));
    EXPECT_EQ(std::strlen(small), 7u);
}

// Reverses ComposeKeyedName in place and accepts hex digits in both cases. Four digits instead of
// eight, a "G" among them or a missing "^" leave the name untouched and give key 0.
TEST(StringTools, SplitKeyedName) {
    struct Case {
        const char* name;
        uint32_t key;
        const char* left;
    } cases[] = {
        {"texture^00001A2B.tga", 0x1A2B, "texture.tga"},
        {"a^deadBEEF.b.c", 0xDEADBEEF, "a.b.c"},
        {"noext^00000010", 0x10, "noext"},
        {"short^1234.tga", 0, "short^1234.tga"},
        {"bad^0000G000.tga", 0, "bad^0000G000.tga"},
        {"x00001A2B.tga", 0, "x00001A2B.tga"},
        {"name.ext^00001A2B", 0, "name.ext^00001A2B"},  // the marker must precede the first "."
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        char name[64];
        std::strcpy(name, c.name);
        // Starts nonzero, so the rows that expect 0 prove the key is written even when no marker
        // is found.
        uint32_t out = 0xFFFF;
        EXPECT_EQ(SplitKeyedName(&out, name), c.key) << c.name;
        EXPECT_EQ(out, c.key) << c.name;
        EXPECT_STREQ(name, c.left);
    }
}

TEST(StringTools, PrefixAndSuffixTests) {
    struct Case {
        const char* text;
        const char* part;
        bool starts, ends, endsNoCase;
    } cases[] = {
        {"world.wor", "world", true, false, false},
        {"world.wor", ".wor", false, true, true},
        {"world.WOR", ".wor", false, false, true},
        {"abcabc", "abc", true, true, true},
        {"abc", "abcd", false, false, false},
        {"abc", "", true, true, true},
        {"", "x", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StartsWith(c.text, c.part), c.starts) << c.text << " " << c.part;
        EXPECT_EQ(EndsWith(c.text, c.part), c.ends) << c.text << " " << c.part;
        EXPECT_EQ(EndsWithNoCase(c.text, c.part), c.endsNoCase) << c.text << " " << c.part;
    }
    EXPECT_FALSE(EndsWith(nullptr, "a"));
}

TEST(StringTools, NameHashIsTheLowerCaseCrc64) {
    // Digits have no case, so this value pins the CRC variant itself; the lines below pin the
    // lower-casing.
    EXPECT_EQ(NameHash("123456789"), 0x62EC59E3F1A4F00Aull);
    EXPECT_EQ(NameHash("Textures"), NameHash("textures"));
    EXPECT_EQ(NameHash("TEXTURES"), CRC_Crc64("textures", 8));
    EXPECT_NE(NameHash("textures"), NameHash("texture"));
}

// A neighbouring letter blocks a match, but an underscore or a digit does not: "PC_PC PC1" becomes
// "Z_Z Z1", while "PCX" and "xPC" stay.
TEST(StringTools, ReplaceWordReplacesWholeWordsOnly) {
    struct Case {
        const char* text;
        const char* word;
        const char* value;
        const char* expected;
    } cases[] = {
        {"<$exepath$>/data", "<$exepath$>", "/opt/game", "/opt/game/data"},
        {"PC and PCX and xPC", "PC", "X360", "X360 and PCX and xPC"},
        {"PC_PC PC1", "PC", "Z", "Z_Z Z1"},
        {"aa", "a", "ba", "aa"},
        {"a a", "a", "a a", "a a a a"},  // the inserted value is not expanded again
        {"", "a", "b", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        ReplaceWord(text, c.word, c.value);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

// Runs of separators count as one. A quote groups text only at the start of a word and when it is
// closed; otherwise it is an ordinary character, so "unclosed here" with a lone leading quote
// still splits in two.
TEST(StringTools, SplitWordsAndQuotedWords) {
    struct Case {
        const char* text;
        const char* separators;
        std::vector<std::string> words;
    } cases[] = {
        {"  mount  /data  *.bf ", " ", {"mount", "/data", "*.bf"}},
        {"set a=\"x y\" b", " =", {"set", "a", "x y", "b"}},
        {"\"\" x", " ", {"", "x"}},
        {"open\"quote rest", " ", {"open\"quote", "rest"}},
        {"\"unclosed here", " ", {"\"unclosed", "here"}},
        {"a,b;;c", ",;", {"a", "b", "c"}},
        {"", " ", {}},
    };
    for (const Case& c : cases) {
        // The stale entry must vanish, even for empty text.
        std::vector<std::string> words = {"stale"};
        Split(c.text, words, c.separators);
        EXPECT_EQ(words, c.words) << c.text;
    }
}

TEST(StringTools, ToLowerPattern) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"*.*", "*"}, {"*.KYV.BF", "*.kyv.bf"}, {"*.*X", "*.*x"}, {"*.*", "*"}, {"", ""}};
    // Only the whole pattern "*.*" shrinks to "*"; "*.*X" is merely lower-cased. Both overloads
    // must agree.
    for (const Case& c : cases) {
        std::string s = c.in;
        ToLowerPattern(s);
        EXPECT_EQ(s, c.out);
        char buffer[16];
        std::strcpy(buffer, c.in);
        ToLowerPattern(buffer);
        EXPECT_STREQ(buffer, c.out);
    }
}

TEST(StringTools, ValidateNameInItsOrderOfTests) {
    // The limit lies between these two: 255 characters pass, 256 are too long.
    const std::string longName(256, 'a');
    const std::string longestName(255, 'a');
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {nullptr, NameMissing},     {"", NameEmpty},          {longName.c_str(), NameTooLong},
        {"a/b", NameBadCharacter},  {"a\\b", NameBadCharacter}, {"a:b", NameBadCharacter},
        {"a*", NameBadCharacter},   {"a?", NameBadCharacter},  {"a\"", NameBadCharacter},
        {"<a", NameBadCharacter},   {"a>", NameBadCharacter},  {"a|b", NameBadCharacter},
        {" a", NameSpaceAtEdge},    {"a\t", NameSpaceAtEdge},   {"a.", NameEndsWithDot},
        {" a.", NameSpaceAtEdge},   {"a|.", NameBadCharacter}, {"name.ext", NameValid},
        {longestName.c_str(), NameValid},
    };
    // Where two rules are broken, the earlier test decides: " a." reports the space and "a|." the
    // bad character, not the final dot.
    for (const Case& c : cases) EXPECT_EQ(ValidateName(c.name), c.code) << (c.name ? c.name : "(null)");
}

}  // namespace
