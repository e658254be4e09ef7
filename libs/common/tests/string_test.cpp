#include "hv/common/String.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// From the sanitizer runtime, which replaces malloc there.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "comma_locale.h"
#include "hv/common/Assert.h"
#include "hv/common/HybridArray.h"

namespace hv::common {
namespace {

std::vector<uint32_t> CodePointsOf(const String& s)
{
    return std::vector<uint32_t>(s.CodePoints(), s.CodePoints() + s.Length());
}

String FromCodePoints(std::initializer_list<uint32_t> cps)
{
    String s;
    s.SetCodePoints(cps.begin(), static_cast<int>(cps.size()));
    return s;
}

// Reference UTF-16 of code points: values without a UTF-16 form become U+FFFD.
std::u16string Utf16Of(const std::vector<uint32_t>& cps)
{
    std::u16string out;
    for (uint32_t cp : cps) {
        if (cp < 0xD800 || (cp >= 0xE000 && cp <= 0xFFFF)) {
            out.push_back(static_cast<char16_t>(cp));
        } else if (cp >= 0x10000 && cp <= 0x10FFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(u'\xFFFD');
        }
    }
    return out;
}

std::vector<std::string> Pieces(const IArray<String>& array)
{
    std::vector<std::string> out;
    for (const String& s : array)
        out.push_back(s.ToStdString());
    return out;
}

// ---- UTF-8 decoding -------------------------------------------------------

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::vector<uint32_t> codePoints;
};

void PrintTo(const Utf8Case& c, std::ostream* os)
{
    *os << c.name;
}

class Utf8Decode : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decode, AcceptsWholeCharactersOnly)
{
    const Utf8Case& c = GetParam();
    String s("previous content");
    EXPECT_EQ(s.FromUtf8(c.bytes.data(), static_cast<int>(c.bytes.size())), c.valid);
    EXPECT_EQ(CodePointsOf(s), c.codePoints);
    if (c.valid) {
        // Re-encodes to the same bytes plus one zero byte.
        HybridArray<char> utf8;
        s.ToUtf8(utf8);
        ASSERT_EQ(utf8.Count(), c.bytes.size() + 1);
        EXPECT_EQ(std::string(utf8.Data(), c.bytes.size()), c.bytes);
        EXPECT_EQ(utf8.At(utf8.Count() - 1), 0);
    } else {
        // Never half a conversion: empty content, empty narrow text.
        EXPECT_EQ(s.Length(), 0u);
        EXPECT_STREQ(s.c_str(), "");
        EXPECT_EQ(s.Utf8Size(), 1u);
    }
}

// Text is checked and converted sixteen bytes at a time where it is ASCII:
// a sequence must give the same result wherever it falls in such a group,
// and UTF-16 made from the UTF-8 form must match the code points.
TEST_P(Utf8Decode, SameResultAtEveryOffsetInAsciiText)
{
    const Utf8Case& c = GetParam();
    for (size_t before = 0; before <= 33; ++before) {
        for (size_t after : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}}) {
            SCOPED_TRACE(::testing::Message() << before << " bytes before, " << after << " after");
            const std::string text = std::string(before, 'x') + c.bytes + std::string(after, 'y');
            String s("previous content");
            ASSERT_EQ(s.FromUtf8(text.data(), static_cast<int>(text.size())), c.valid);
            if (!c.valid) {
                EXPECT_EQ(s.Length(), 0u);
                continue;
            }
            std::vector<uint32_t> expected(before, 'x');
            expected.insert(expected.end(), c.codePoints.begin(), c.codePoints.end());
            expected.insert(expected.end(), after, 'y');
            // UTF-16 first, while the code points are still to be made.
            const std::u16string units = String(text).ToUtf16();
            EXPECT_EQ(units, Utf16Of(expected));
            HybridArray<char16_t> wide;
            String(text).ToUtf16(wide);
            ASSERT_EQ(wide.Count(), units.size() + 1);
            EXPECT_EQ(std::u16string(wide.Data(), units.size()), units);
            EXPECT_EQ(wide.At(wide.Count() - 1), 0);
            EXPECT_EQ(CodePointsOf(s), expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decode,
    ::testing::Values(
        Utf8Case{"TwoByte", "h\xC3\xA9", true, {0x68, 0xE9}},
        Utf8Case{"ThreeByte", "\xE2\x82\xAC", true, {0x20AC}},
        Utf8Case{"FourByte", "\xF0\x9F\x98\x80", true, {0x1F600}},
        Utf8Case{"HighestAccepted", "\xF4\x8F\xBF\xBD", true, {0x10FFFD}},
        Utf8Case{"LastBeforeSurrogates", "\xED\x9F\xBF", true, {0xD7FF}},
        Utf8Case{"FirstAfterSurrogates", "\xEE\x80\x80", true, {0xE000}},
        // Surrogates are no code points: encoded alone or as an encoded
        // pair, they have no UTF-16 form and would not survive a round trip.
        Utf8Case{"HighSurrogate", "\xED\xA0\x80", false, {}},
        Utf8Case{"LowSurrogate", "a\xED\xBF\xBF", false, {}},
        Utf8Case{"EncodedSurrogatePair", "\xED\xA0\xBD\xED\xB8\x80", false, {}},
        Utf8Case{"InnerZero", std::string("a\0b", 3), true, {'a', 0, 'b'}},
        Utf8Case{"ContinuationWithoutTopBit", "\xC3\x41", false, {}},
        Utf8Case{"OverlongC0", "\xC0\x80", false, {}},
        Utf8Case{"OverlongThreeByte", "\xE0\x80\x80", false, {}},
        Utf8Case{"AboveLastCodePoint", "\xF4\x90\x80\x80", false, {}},
        Utf8Case{"U10FFFE", "\xF4\x8F\xBF\xBE", false, {}},
        Utf8Case{"U10FFFF", "\xF4\x8F\xBF\xBF", false, {}},
        Utf8Case{"U10FFFFAfterHighest", "\xF4\x8F\xBF\xBD\xF4\x8F\xBF\xBF", false, {}},
        Utf8Case{"U10FFFDBeforeLetter", "\xF4\x8F\xBF\xBD" "a", true, {0x10FFFD, 'a'}},
        Utf8Case{"U10000", "\xF0\x90\x80\x80", true, {0x10000}},
        Utf8Case{"OverlongFourByte", "\xF0\x8F\xBF\xBF", false, {}},
        Utf8Case{"U0800", "\xE0\xA0\x80", true, {0x800}},
        Utf8Case{"OverlongThreeByteHighest", "\xE0\x9F\xBF", false, {}},
        Utf8Case{"C1Lead", "\xC1\xBF", false, {}},
        Utf8Case{"LowestTwoByte", "\xC2\x80", true, {0x80}},
        Utf8Case{"ContinuationAboveBF", "\xE2\xC2\xAC", false, {}},
        Utf8Case{"TruncatedFourByte", "\xF0\x9F\x98", false, {}},
        Utf8Case{"TruncatedThenAscii", "\xF0\x9F\x98" "a", false, {}},
        // The rest of a character after a run of ASCII long enough to be
        // skipped as a whole.
        Utf8Case{"CharacterSplitByAscii", "\xE2\x82" + std::string(16, 'a') + "\xAC", false, {}},
        Utf8Case{"CharacterSplitByLongAscii", "\xF0" + std::string(32, 'a') + "\x9F\x98\x80", false, {}},
        Utf8Case{"LeadFF", "\xFF", false, {}},
        Utf8Case{"LeadFE", "\xFE\x80", false, {}},
        Utf8Case{"Mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", true, {'a', 0xE9, 0x20AC, 0x1F600, 'z'}},
        Utf8Case{"MixedWithBadTail", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC3", false, {}},
        Utf8Case{"FiveByteLead", "\xF8\x80\x80\x80\x80", false, {}},
        Utf8Case{"LoneContinuation", "\x80", false, {}},
        Utf8Case{"TruncatedAtEnd", "ab\xE2\x82", false, {}},
        // Bytes after the first must be 80 to BF, not just have the top bit.
        Utf8Case{"LeadByteAsContinuation", "\xC3\xC3", false, {}},
        Utf8Case{"LeadF5", "\xF5\x80\x80\x80", false, {}}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(StringUtf8, NullOrZeroCountGivesEmptyAndTrue)
{
    String s("x");
    EXPECT_TRUE(s.FromUtf8(nullptr, 5));
    EXPECT_EQ(s.Length(), 0u);
    s = String("x");
    EXPECT_TRUE(s.FromUtf8("abc", 0));
    EXPECT_EQ(s.Length(), 0u);
    // -1 reads up to the first zero byte.
    EXPECT_TRUE(s.FromUtf8("ab\0cd", -1));
    EXPECT_EQ(s, String("ab"));
    // No bytes before the zero: empty, and so is a copy.
    EXPECT_TRUE(s.FromUtf8("", -1));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(String(s).IsEmpty());
    EXPECT_TRUE(String(std::string()).IsEmpty());
    EXPECT_EQ(s.Length(), 0u);
}

TEST(StringUtf8, InvalidConstructorInputIsEmpty)
{
    EXPECT_EQ(String("\xC3\x41").Length(), 0u);
    EXPECT_EQ(String(std::string("ok\xFF")).Length(), 0u);
}

// ---- UTF-16 -----------------------------------------------------------------

struct Utf16Case {
    const char* name;
    std::u16string units;
    bool valid;
    std::vector<uint32_t> codePoints;
};

void PrintTo(const Utf16Case& c, std::ostream* os)
{
    *os << c.name;
}

class Utf16Decode : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Decode, PairsSurrogatesAndRejectsTheRest)
{
    const Utf16Case& c = GetParam();
    String s("previous content");
    EXPECT_EQ(s.FromUtf16(c.units.data(), static_cast<int>(c.units.size())), c.valid);
    EXPECT_EQ(CodePointsOf(s), c.codePoints);
    if (c.valid)
        EXPECT_EQ(s.ToUtf16(), c.units);
    else
        EXPECT_STREQ(s.c_str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16Decode,
    ::testing::Values(Utf16Case{"Pair", u"\xD83D\xDE00", true, {0x1F600}},
                      Utf16Case{"Bmp", u"a\xE9\xFFFF", true, {'a', 0xE9, 0xFFFF}},
                      Utf16Case{"HighestPair", u"\xDBFF\xDFFD", true, {0x10FFFD}},
                      Utf16Case{"FirstPair", u"\xD800\xDC00", true, {0x10000}},
                      Utf16Case{"HighThenLetter", u"\xD83D" u"A", false, {}},
                      Utf16Case{"LoneLow", u"\xDC00", false, {}},
                      Utf16Case{"U10FFFF", u"\xDBFF\xDFFF", false, {}},
                      Utf16Case{"HighAtEnd", u"ab\xD83D", false, {}}),
    [](const ::testing::TestParamInfo<Utf16Case>& info) { return std::string(info.param.name); });

TEST(StringUtf16, EncodesWithClosingZero)
{
    String s = FromCodePoints({0xFFFF, 0x10000, 'z'});
    HybridArray<char16_t> units;
    s.ToUtf16(units);
    ASSERT_EQ(units.Count(), 5u);
    EXPECT_EQ(units.At(0), 0xFFFF);
    EXPECT_EQ(units.At(1), 0xD800);
    EXPECT_EQ(units.At(2), 0xDC00);
    EXPECT_EQ(units.At(3), u'z');
    EXPECT_EQ(units.At(4), 0);
    HybridArray<unsigned short> shorts;
    s.ToUtf16(shorts);
    EXPECT_EQ(shorts.Count(), 5u);
    EXPECT_EQ(shorts.At(1), 0xD800);
    EXPECT_EQ(std::u16string(s.c_wstr()), std::u16string(u"\xFFFF\xD800\xDC00z"));
}

TEST(StringUtf16, CodePointsWithoutUtf16FormBecomeReplacementCharacter)
{
    // Only SetCodePoints, Append and FromUtf8 can put these in; the wide
    // form must still be well-formed so it converts back.
    String s = FromCodePoints({'a', 0xD800, 0x110000});
    EXPECT_EQ(s.ToUtf16(), std::u16string(u"a\xFFFD\xFFFD"));
    String back;
    EXPECT_TRUE(back.FromUtf16(s.c_wstr()));
    // The UTF-8 form skips the value above U+10FFFF.
    EXPECT_EQ(std::string(s.c_str()), "a\xED\xA0\x80");
}

// The UTF-8 form holds surrogate values like any other code point; UTF-16
// made from it must not turn them into half pairs.
TEST(StringUtf16, SurrogateValuesBecomeReplacementCharacterFromUtf8Form)
{
    const String s = FromCodePoints({'a', 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD7FF, 0xE000, 'b'});
    EXPECT_EQ(s.ToUtf16(), std::u16string(u"a\xFFFD\xFFFD\xFFFD\xFFFD\xD7FF\xE000" u"b"));
    HybridArray<unsigned short> shorts;
    s.ToUtf16(shorts);
    ASSERT_EQ(shorts.Count(), 9u);
    EXPECT_EQ(shorts.At(1), 0xFFFD);
    EXPECT_EQ(shorts.At(8), 0);
}

// A long text crosses the chunks that the conversion writes in.
TEST(StringUtf16, LongMixedTextMatchesItsCodePoints)
{
    std::string text;
    std::vector<uint32_t> cps;
    for (uint32_t i = 0; i < 5000; ++i) {
        const uint32_t kind = (i * 7) % 11;
        if (kind < 6) {
            text += static_cast<char>('a' + kind);
            cps.push_back('a' + kind);
        } else if (kind < 8) {
            text += "\xC3\xA9";
            cps.push_back(0xE9);
        } else if (kind < 10) {
            text += "\xE4\xB8\xAD";
            cps.push_back(0x4E2D);
        } else {
            text += "\xF0\x9F\x98\x80";
            cps.push_back(0x1F600);
        }
    }
    const String s(text);
    EXPECT_EQ(s.ToUtf16(), Utf16Of(cps));
    EXPECT_EQ(std::u16string(String(text).c_wstr()), Utf16Of(cps));
    EXPECT_EQ(CodePointsOf(s), cps);
    EXPECT_EQ(s.ToUtf16(), Utf16Of(cps));
}

TEST(StringUtf16, RoundTripOfMixedText)
{
    const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xE4\xB8\xAD";
    String s(text);
    String back(s.ToUtf16());
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.ToStdString(), text);
    EXPECT_EQ(s.Length(), 6u);
}

// ---- comparison and tests -----------------------------------------------

TEST(StringCompare, OrderByCodePoints)
{
    struct Case {
        const char* left;
        const char* right;
        bool less;
    };
    const Case cases[] = {
        {"", "a", true},   {"a", "", false}, {"ab", "b", true}, {"a", "ab", true},
        {"ab", "a", false}, {"", "", false},  {"a", "a", false},
        // Code points compare as numbers, not bytes: U+00E9 < U+20AC.
        {"\xC3\xA9", "\xE2\x82\xAC", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String(c.left) < String(c.right), c.less) << c.left << " < " << c.right;
    EXPECT_TRUE(String("a b") != String("a  b"));
    EXPECT_TRUE(String("Ab") != String("ab"));
}

// Code points above U+10FFFF have no UTF-8 form: Strings that differ only
// in them share one, and must still be unequal.
TEST(StringCompare, EqualityIsByCodePointsEvenWithoutUtf8Form)
{
    const String a = FromCodePoints({'a', 0x110000});
    const String b = FromCodePoints({0x110000, 'a'});
    String c("a");
    c += '\xFF';  // a byte from 0x80 becomes a value above U+10FFFF
    ASSERT_STREQ(a.Utf8Data(), "a");
    ASSERT_STREQ(b.Utf8Data(), "a");
    ASSERT_STREQ(c.Utf8Data(), "a");
    EXPECT_NE(a, b);
    EXPECT_NE(a, String("a"));
    EXPECT_NE(String("a"), c);
    EXPECT_NE(a, c);
    EXPECT_EQ(a, String(a));
    String d(a);
    d.Append(String("x"));
    EXPECT_NE(d, String("ax"));
    EXPECT_EQ(d, FromCodePoints({'a', 0x110000, 'x'}));
    // Once the value is gone again, plain text compares by its bytes.
    d.SetCodePoints(nullptr);
    d.Append(String("ax"));
    EXPECT_EQ(d, String("ax"));
}

TEST(StringCompare, StartsEndsDigitsAndBlanks)
{
    const String s("hello.txt");
    EXPECT_TRUE(s.StartsWith(String("")));
    EXPECT_TRUE(s.StartsWith(String("hell")));
    EXPECT_FALSE(s.StartsWith(String("hello.txt!")));
    EXPECT_TRUE(s.EndsWith(String(".txt")));
    EXPECT_FALSE(String("a").EndsWith(String("ba")));
    EXPECT_TRUE(String("").IsDigits());
    EXPECT_TRUE(String("0123").IsDigits());
    EXPECT_FALSE(String("12a").IsDigits());
    EXPECT_TRUE(String("").IsWhiteSpace());
    EXPECT_TRUE(String(" \t\r\n\xC2\xA0\xE3\x80\x80").IsWhiteSpace());
    // U+0085 and U+1680 are not white space here.
    EXPECT_FALSE(String("\xC2\x85").IsWhiteSpace());
    EXPECT_FALSE(String("\xE1\x9A\x80").IsWhiteSpace());
}

// ---- search ---------------------------------------------------------------

TEST(StringSearch, FindsByCodePointIndex)
{
    const String s("\xC3\xA9" "abcabc");  // é then abcabc
    EXPECT_EQ(s.Find('a'), 1);
    EXPECT_EQ(s.Find('a', 2), 4);
    EXPECT_EQ(s.Find('a', s.Length()), -1);
    EXPECT_EQ(s.Find(String("bc")), 2);
    EXPECT_EQ(s.Find(String("bc"), 3), 5);
    EXPECT_EQ(s.Find(String("")), -1);
    EXPECT_EQ(s.Find(String("abcabcabc")), -1);
    EXPECT_EQ(s.Find(String("c"), 100), -1);
    EXPECT_EQ(String("aab").Find(String("ab")), 1);  // resumes after a partial match
    EXPECT_EQ(String("/abc").FindLast('/'), 0);
    EXPECT_EQ(String("a/b/c").FindLast('/'), 3);
    EXPECT_EQ(String("").FindLast('/'), -1);
    // A byte from 0x80 matches no code point, not even U+00E9.
    EXPECT_EQ(s.Find(static_cast<char>(0xE9)), -1);
}

// ---- editing ----------------------------------------------------------------

TEST(StringEdit, AppendKeepsUtf8FormCurrent)
{
    String s;
    s.Append(0x20AC);
    s.Append(0u);  // ignored
    s += 'x';
    s += '\0';     // ignored
    s += String("\xC3\xA9");
    EXPECT_EQ(s.Length(), 3u);
    EXPECT_STREQ(s.c_str(), "\xE2\x82\xAC" "x\xC3\xA9");
    s += s;  // appending itself
    EXPECT_STREQ(s.c_str(), "\xE2\x82\xAC" "x\xC3\xA9\xE2\x82\xAC" "x\xC3\xA9");
}

TEST(StringEdit, AppendsNumbersInDecimal)
{
    String s;
    s += -12;
    s += ' ';
    s += 4294967295u;
    s += ' ';
    s += static_cast<unsigned long long>(4294967296ull);
    s += ' ';
    s += 18446744073709551615ull;
    s += ' ';
    s += 1.5;
    EXPECT_EQ(s.ToStdString(), "-12 4294967295 4294967296 18446744073709551615 1.500000");
    // The longest "%f" text fits.
    String big;
    big += 1.7976931348623157e308;
    EXPECT_EQ(big.Length(), 309u + 7u);
    EXPECT_EQ((String("n=") + 7u).ToStdString(), "n=7");
}

TEST(StringEdit, ReplaceFirstAndAll)
{
    String s("a\\b\\c");
    EXPECT_TRUE(s.ReplaceAll(String("\\"), String("/")));
    EXPECT_EQ(s, String("a/b/c"));
    EXPECT_FALSE(s.ReplaceAll(String("\\"), String("/")));

    String first("x-y-z");
    EXPECT_TRUE(first.Replace(String("-"), String("+")));
    EXPECT_EQ(first, String("x+y-z"));
    EXPECT_FALSE(first.Replace(String("?"), String("!")));
    String empty("abc");
    EXPECT_TRUE(empty.Replace(String(""), String(">")));  // found at 0
    EXPECT_EQ(empty, String(">abc"));

    // Matches formed where a replacement meets its neighbours are replaced
    // too, as repeated first-occurrence replacing does.
    String joined("aab");
    EXPECT_TRUE(joined.ReplaceAll(String("ab"), String("b")));
    EXPECT_EQ(joined, String("b"));

    String dashes("a-b-c");
    EXPECT_TRUE(dashes.ReplaceAll(String("-"), String("")));
    EXPECT_EQ(dashes, String("abc"));
}

TEST(StringEdit, ReplaceAllRefusesEndlessPatterns)
{
    // Either would replace for ever; nothing is changed.
    String s("aaa");
    EXPECT_FALSE(s.ReplaceAll(String("a"), String("aa")));
    EXPECT_EQ(s, String("aaa"));
    EXPECT_FALSE(s.ReplaceAll(String(""), String("x")));
    EXPECT_EQ(s, String("aaa"));
}

// ---- pieces -----------------------------------------------------------------

TEST(StringPieces, SubstringClampsAndSkipsZeros)
{
    const String abc("abc");
    EXPECT_EQ(abc.Substring(2, 1), String(""));
    EXPECT_EQ(abc.Substring(1, 1000), String("bc"));
    EXPECT_EQ(abc.Substring(3), String(""));
    EXPECT_EQ(abc.Substring(0), abc);
    EXPECT_EQ(FromCodePoints({'a', 0, 'b'}).Substring(0, 3), String("ab"));
}

TEST(StringPieces, CaseTrimAndSplit)
{
    EXPECT_EQ(String("Ab\xC3\x89z").ToLower(), String("ab\xC3\x89z"));  // É unchanged
    EXPECT_EQ(String("Ab\xC3\xA9z").ToUpper(), String("AB\xC3\xA9Z"));
    EXPECT_EQ(String("\t\xC2\xA0 a  b\xE3\x80\x80").Trim(), String("a  b"));
    EXPECT_EQ(String(" \t ").Trim(), String(""));

    HybridArray<String> parts;
    EXPECT_TRUE(String("a,,b,").Split(',', parts));
    EXPECT_EQ(Pieces(parts), (std::vector<std::string>{"a", "", "b", ""}));
    HybridArray<String> none;
    EXPECT_FALSE(String("abc").Split(',', none));
    EXPECT_FALSE(String("").Split(',', none));
    EXPECT_EQ(none.Count(), 0u);

    HybridArray<String> words;
    EXPECT_TRUE(String(", a, , b").Split(String(", "), words));
    EXPECT_EQ(Pieces(words), (std::vector<std::string>{"a", "b"}));
    HybridArray<String> chars;
    EXPECT_TRUE(String("xy").Split(String(""), chars));
    EXPECT_EQ(Pieces(chars), (std::vector<std::string>{"x", "y"}));
    // Elements already present count for the result.
    HybridArray<String> kept;
    kept.Add(String("old"));
    EXPECT_TRUE(String(", ").Split(String(", "), kept));
    EXPECT_EQ(kept.Count(), 1u);
    // A string split into the array that holds it: the array grows under it.
    HybridArray<String> self;
    self.Add(String("p;q;r;s;t;u;v;w;x;y;z"));
    self.Add(String(";"));
    EXPECT_TRUE(self[0].Split(self[1], self));
    EXPECT_EQ(self.Count(), 13u);
    EXPECT_EQ(Pieces(self).back(), "z");
}

// ---- numbers ----------------------------------------------------------------

TEST(StringNumbers, ReadTrimmedText)
{
    struct Case {
        const char* text;
        int32_t int32;
        uint32_t uint32;
        uint16_t uint16;
    };
    const Case cases[] = {
        {" -12 ", -12, 0, 0},
        {"+5", 0, 0, 0},
        {"2147483648", 0, 2147483648u, 0},
        {"2147483647", 2147483647, 2147483647u, 0},
        {"-2147483648", 0, 0, 0},
        {"65535", 65535, 65535, 65535},
        {"65536", 65536, 65536, 0},
        {"4294967295", 0, 4294967295u, 0},
        {"4294967296", 0, 0, 0},
        // Past 64 bits: no wrapping round to a small value.
        {"18446744073709551621", 0, 0, 0},
        {"", 0, 0, 0},
        {"1 2", 0, 0, 0},
        {"\xC2\xA0" "42\t", 42, 42, 42},
    };
    for (const Case& c : cases) {
        const String s(c.text);
        EXPECT_EQ(s.ToInt32(), c.int32) << c.text;
        EXPECT_EQ(s.ToUInt32(), c.uint32) << c.text;
        EXPECT_EQ(s.ToUInt16(), c.uint16) << c.text;
    }
    EXPECT_EQ(String("18446744073709551615").ToUInt64(), 18446744073709551615ull);
    EXPECT_EQ(String("18446744073709551616").ToUInt64(), 0u);
    EXPECT_EQ(String("36893488147419103237").ToUInt64(), 0u);
    EXPECT_EQ(String("1fF").HexToUInt32(), 511u);
    EXPECT_EQ(String("0x10").HexToUInt32(), 0u);
    EXPECT_EQ(String("DEADbeef").ToUInt32Hex(), 0xDEADBEEFu);
    EXPECT_EQ(String("123456789").HexToUInt32(), 0x23456789u);  // shifts out
}

// ---- copies -----------------------------------------------------------------

TEST(StringValue, CopiesAndMovesAreIndependent)
{
    String a("abc");
    String b(a);
    b += 'd';
    EXPECT_EQ(a, String("abc"));
    String c(std::move(b));
    EXPECT_EQ(c, String("abcd"));
    EXPECT_STREQ(b.c_str(), "");  // a moved-from String is empty and usable
    b += 'x';
    EXPECT_EQ(b, String("x"));
    a = c;
    EXPECT_STREQ(a.c_str(), "abcd");
    EXPECT_EQ(a.At(3), static_cast<uint32_t>('d'));
    EXPECT_EQ(String().At(5), 0u);
}

// Text read from UTF-8 makes its code points only when asked: every
// operation must see the same content whichever form it starts from.
TEST(StringValue, TextFromUtf8BehavesLikeTextFromCodePoints)
{
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e AZ \xE2\x82\xAC";
    const String built = FromCodePoints({'G', 'r', 0xFC, 0xDF, 'e', ' ', 'A', 'Z', ' ', 0x20AC});
    const String read(text);
    const String copy(read);  // copied before anything made its code points
    String assigned("x");
    assigned = read;
    for (const String* s : std::initializer_list<const String*>{&read, &copy, &assigned}) {
        EXPECT_FALSE(s->IsEmpty());
        EXPECT_EQ(*s, built);
        EXPECT_FALSE(*s < built);
        EXPECT_FALSE(built < *s);
        EXPECT_EQ(s->ToLower(), built.ToLower());
        EXPECT_EQ(s->ToUpper(), built.ToUpper());
        EXPECT_EQ(s->ToLower().ToStdString(), "gr\xC3\xBC\xC3\x9F" "e az \xE2\x82\xAC");
        EXPECT_EQ(s->ToUpper().ToStdString(), "GR\xC3\xBC\xC3\x9F" "E AZ \xE2\x82\xAC");
        EXPECT_EQ(s->ToLower().Length(), 10u);
        EXPECT_EQ(s->Length(), 10u);
        EXPECT_EQ(s->At(2), 0xFCu);
        EXPECT_EQ(CodePointsOf(*s), CodePointsOf(built));
    }
    // A moved String keeps what it had; the source is empty.
    String from(text);
    String to(std::move(from));
    EXPECT_TRUE(from.IsEmpty());
    EXPECT_EQ(from.Length(), 0u);
    EXPECT_EQ(to, built);
    EXPECT_EQ(to.Length(), 10u);
    String again(text);
    to = std::move(again);
    EXPECT_EQ(again.Length(), 0u);
    EXPECT_EQ(to.Length(), 10u);
    // Appending to text that has no code points yet keeps all of it.
    String grown(text);
    grown += '!';
    EXPECT_EQ(grown.Length(), 11u);
    EXPECT_EQ(grown.ToStdString(), text + "!");
    String replaced(text);
    EXPECT_TRUE(replaced.Replace(String("AZ"), String("\xC3\xA9")));
    EXPECT_EQ(replaced.ToStdString(), "Gr\xC3\xBC\xC3\x9F" "e \xC3\xA9 \xE2\x82\xAC");
    String cleared(text);
    cleared.Clear();
    EXPECT_TRUE(cleared.IsEmpty());
    EXPECT_EQ(cleared.Length(), 0u);
}

// Reading one String from several threads at once is allowed; the first
// reader that needs the code points makes them for all.
TEST(StringValue, ConcurrentReadersOfTextFromUtf8)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "ab\xC3\xA9\xE2\x82\xAC";
    for (int round = 0; round < 20; ++round) {
        const String s(text);
        std::vector<std::thread> readers;
        std::vector<uint32_t> lengths(4);
        std::vector<uint32_t> last(4);
        for (size_t t = 0; t < 4; ++t) {
            readers.emplace_back([&s, &lengths, &last, t] {
                lengths[t] = s.Length();
                last[t] = s.At(s.Length() - 1);
            });
        }
        for (std::thread& reader : readers)
            reader.join();
        for (size_t t = 0; t < 4; ++t) {
            EXPECT_EQ(lengths[t], 8000u);
            EXPECT_EQ(last[t], 0x20ACu);
        }
    }
}

// What the c_str pointer shows stays put through any change of the String:
// only the next c_str call may replace it.
TEST(StringValue, CStrStaysValidUntilTheNextCall)
{
    String s("first");
    const char* first = s.c_str();
    s += " and a much longer tail, so that every block of the String moves";
    s = String("other");
    EXPECT_FALSE(s.FromUtf8("\xC3\x41"));
    s.Clear();
    s.SetCodePoints(nullptr);
    EXPECT_STREQ(first, "first");
    EXPECT_STREQ(s.c_str(), "");
    s += "x";
    EXPECT_STREQ(s.c_str(), "x");
    const char* again = s.c_str();
    EXPECT_EQ(s.c_str(), again);  // unchanged text: the same copy
    String moved(std::move(s));
    EXPECT_STREQ(again, "x");     // the source keeps its copy until it dies
    EXPECT_STREQ(moved.c_str(), "x");
}

size_t AllocatedBytes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Tables and arrays move their Strings around all the time.
TEST(StringValue, EmptyAndMovedStringsHoldNoMemory)
{
    std::vector<String> from(100, String("some text"));
    std::vector<String> to;
    to.reserve(from.size());
    std::vector<String> empty;
    empty.reserve(100);
    String target("old");
    const size_t before = AllocatedBytes();
    for (String& s : from)
        to.push_back(std::move(s));
    for (int i = 0; i < 100; ++i)
        empty.emplace_back();
    String spare(std::move(to.back()));
    to.back() = std::move(spare);
    EXPECT_LE(AllocatedBytes(), before);
    EXPECT_EQ(to.front(), String("some text"));
    EXPECT_EQ(from.front(), String());
    EXPECT_STREQ(from.front().Utf8Data(), "");
    EXPECT_EQ(from.front().Utf8Size(), 1u);
    EXPECT_EQ(from.front().ToStdString(), "");
    HybridArray<char> bytes;
    from.front().ToUtf8(bytes);
    EXPECT_EQ(bytes.Count(), 1u);
    EXPECT_EQ(bytes.At(0), 0);
    EXPECT_EQ(empty.front().ToUtf8().Count(), 1u);
}

TEST(StringValueDeathTest, AtPastTheEndStops)
{
    const String s("ab");
    EXPECT_EXIT((void)s.At(2), ::testing::ExitedWithCode(kAssertionExitCode), "");
}

// ---- formatting -------------------------------------------------------------

TEST(StringFormat, WideArgumentsAreChar16)
{
    const char16_t* wide = u"Gr\xFC\xDF" u"e \xD83D\xDE00";
    EXPECT_EQ(String::Format("%s|%ls|%d|%5.2f|%%|%lc", "a", wide, -3, 2.5, u'\xE9').ToStdString(),
              "a|Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80|-3| 2.50|%|\xC3\xA9");
    // Text that does not convert gives nothing, never part of it.
    const char16_t broken[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(String::Format("[%ls]", broken).ToStdString(), "[]");
    EXPECT_EQ(String::Format("%-4s|%04x|%llu|%zu|%*d", "ab", 255u, 1ull << 40, sizeof(int), 3, 7)
                  .ToStdString(),
              "ab  |00ff|1099511627776|4|  7");
    EXPECT_EQ(String::Format("%hd|%hhu|%ld|%Lg|%c|%y", 65537, 257, -5L, 1.5L, 'z').ToStdString(),
              "1|1|-5|1.5|z|%y");
}

// The program's locale may use a decimal comma (the toolkit sets the
// user's); text made here is read by machines and always has a dot.
TEST(StringFormat, NumbersIgnoreTheProgramsLocale)
{
    testing::CommaLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    String s("v=");
    s += 1.5;
    EXPECT_EQ(s.ToStdString(), "v=1.500000");
    EXPECT_EQ(String::Format("%f|%.2f|%g|%e", 0.25, -3.14159, 2.5, 1.0).ToStdString(),
              "0.250000|-3.14|2.5|1.000000e+00");
    char buffer[32];
    FormatText(buffer, sizeof(buffer), "%.1f", 2.5);
    EXPECT_STREQ(buffer, "2.5");
    // The program's own formatting keeps its locale.
    std::snprintf(buffer, sizeof(buffer), "%.1f", 2.5);
    EXPECT_STREQ(buffer, "2,5");
}

TEST(StringFormat, TruncatesLikeSnprintfAndIgnoresPercentN)
{
    char buffer[6];
    EXPECT_EQ(FormatText(buffer, sizeof(buffer), "%s-%ls", "abc", u"def"), 7);
    EXPECT_STREQ(buffer, "abc-d");
    int written = 12345;
    EXPECT_EQ(FormatText(buffer, sizeof(buffer), "a%nb", &written), 2);
    EXPECT_EQ(written, 12345);
    const std::string long_(2000, 'x');
    EXPECT_EQ(String::Format("%s!", long_.c_str()).Length(), 2001u);
}

} // namespace
} // namespace hv::common
