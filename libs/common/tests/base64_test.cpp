// Base64 codec: RFC 4648 vectors, the decoder's acceptance rules and the
// text forms with their failure reports.

#include "log_capture.h"

#include "hv/common/Base64.h"
#include "hv/common/Hex.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace hv::common {
namespace {

using testing::LogCapture;

std::string EncodeToStd(const std::string& bytes)
{
    std::vector<char> out(Base64::EncodedSize(bytes.size()) + 1);
    const size_t n = Base64::EncodeBytes(bytes.data(), bytes.size(), out.data(), out.size());
    return std::string(out.data(), n);
}

// Decoded bytes, or "<fail>" for a result of 0.
std::string DecodeToStd(const std::string& text, size_t room = 64)
{
    std::vector<char> out(room);
    const size_t n = Base64::DecodeBytes(text.data(), text.size(), out.data(), out.size());
    return n == 0 ? std::string("<fail>") : std::string(out.data(), n);
}

TEST(Base64Test, Rfc4648Vectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"f", "Zg=="},     {"fo", "Zm8="},       {"foo", "Zm9v"},     {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"}, {"ab", "YWI="},
        {"a", "YQ=="},     {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(EncodeToStd(bytes), text);
        EXPECT_EQ(DecodeToStd(text), bytes) << text;
    }
    EXPECT_EQ(EncodeToStd(""), "");
}

TEST(Base64Test, DecoderAcceptanceRules)
{
    const std::pair<std::string, std::string> cases[] = {
        {"YQ", "a"},            // missing padding is accepted
        {"YWI", "ab"},
        {"YQ=", "a"},           // the number of "=" is not checked
        {"YQ=====", "a"},
        {"YWJjYQ", "abca"},
        {"YWJjY", "abc"},       // a single character left over gives nothing
        {"Y", "<fail>"},
        {"", "<fail>"},
        {"=", "<fail>"},
        {"YQ=x", "<fail>"},     // only "=" may follow a "="
        {"YQ==YQ==", "<fail>"},
        {"YW Jj", "<fail>"},    // blanks and line breaks are outside the alphabet
        {"YWJj\n", "<fail>"},
        {"YW-j", "<fail>"},
        {"YW_j", "<fail>"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(DecodeToStd(text), expected) << "'" << text << "'";
}

TEST(Base64Test, OutputRoomIsChecked)
{
    char out[8];
    // Encoding needs room for every character, padding included.
    EXPECT_EQ(Base64::EncodeBytes("abc", 3, out, 3), 0u);
    EXPECT_EQ(Base64::EncodeBytes("abcd", 4, out, 7), 0u);
    EXPECT_EQ(Base64::EncodeBytes("abcd", 4, out, 8), 8u);
    EXPECT_EQ(Base64::EncodeBytes("a", 1, out, 3), 0u);
    // Decoding: a full group needs three bytes, the tail one per byte.
    EXPECT_EQ(DecodeToStd("YWJj", 2), "<fail>");
    EXPECT_EQ(DecodeToStd("YWJj", 3), "abc");
    EXPECT_EQ(DecodeToStd("YWJjYWI=", 4), "<fail>");
    EXPECT_EQ(DecodeToStd("YWJjYWI=", 5), "abcab");
}

TEST(Base64Test, CharValues)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i)
        EXPECT_EQ(Base64::CharValue(alphabet[i]), int32_t(i)) << alphabet[i];
    for (char c : {'=', ' ', '\n', '-', '_', '\0', '\x80'})
        EXPECT_EQ(Base64::CharValue(c), -1) << int(c);
}

TEST(Base64Test, AllByteValuesRoundTrip)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    for (size_t length : {size_t(1), size_t(2), size_t(3), size_t(255), size_t(256)}) {
        const std::string part = bytes.substr(256 - length);
        const std::string text = EncodeToStd(part);
        EXPECT_EQ(text.size(), Base64::EncodedSize(length));
        EXPECT_EQ(DecodeToStd(text, 300), part);
    }
}

TEST(Base64Test, TextForms)
{
    EXPECT_EQ(Base64::Encode(String("abc")), String("YWJj"));
    EXPECT_EQ(Base64::Encode(String("\xc3\xa9")), String("w6k="));  // UTF-8 bytes of U+00E9
    EXPECT_EQ(Base64::Encode(String()), String());
    EXPECT_EQ(Base64::Encode("a", 1), String("YQ=="));
    EXPECT_EQ(Base64::Encode("\0b", 2), String("AGI="));

    LogCapture log;
    EXPECT_EQ(Base64::Decode(String("w6k=")), String("\xc3\xa9"));
    // Decoded text ends at the first zero byte (61 00 62).
    EXPECT_EQ(Base64::Decode(String("YQBi")), String("a"));
    // Bytes that are not UTF-8 give the empty text, without a failure line.
    EXPECT_EQ(Base64::Decode(String("/w==")), String());
    EXPECT_EQ(log.Lines().size(), 0u);
}

TEST(Base64Test, FailedDecodeLogsTheLengthNotTheText)
{
    LogCapture log;
    EXPECT_EQ(Base64::Decode(String("c2VjcmV0!")), String());
    EXPECT_EQ(Base64::Decode(String()), String());
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, kLogError);
    EXPECT_EQ(lines[0].text, "Failed to decode base64 string of 9 characters.");
    EXPECT_EQ(lines[1].text, "Failed to decode base64 string of 0 characters.");
    EXPECT_EQ(log.All().find("c2VjcmV0"), std::string::npos);
}

TEST(Base64Test, CheckedDecode)
{
    LogCapture log;
    EXPECT_EQ(Base64::DecodeChecked(String()), String());
    EXPECT_EQ(Base64::DecodeStrict(String("YWJj")), String("abc"));
    EXPECT_EQ(log.Lines().size(), 0u);
}

// Hexadecimal text, the other text form of bytes: two lower-case digits a
// byte, in the bytes' order, every byte value reachable.
TEST(HexTest, TwoLowerCaseDigitsAByteInOrder)
{
    const struct {
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{0x00}, "00"},
        {{0x0f, 0xf0}, "0ff0"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}, "0123456789abcdef"},
        {{0xff, 0xa5, 0x5a}, "ffa55a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToHex(c.bytes.data(), c.bytes.size()), c.text);
        std::vector<uint8_t> back(c.bytes.size(), 0x77);
        EXPECT_TRUE(FromHex(c.text, back.data(), back.size()));
        EXPECT_EQ(back, c.bytes);
    }
}

// Reading takes either letter case and exactly two digits a byte.
TEST(HexTest, ReadingTakesExactlyTwoDigitsOfEitherCaseAByte)
{
    // The neighbours of each digit range are not digits.
    const std::pair<uint32_t, int> values[] = {
        {'0', 0},   {'9', 9},   {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'/', -1},
        {':', -1},  {'`', -1},  {'g', -1}, {'@', -1}, {'G', -1}, {' ', -1}, {0xE1, -1},
        {0x10030, -1},  // a code point whose low byte is a digit
    };
    for (const auto& [c, value] : values)
        EXPECT_EQ(HexDigitValue(c), value) << c;
    int digits = 0;
    for (uint32_t c = 0; c < 0x100; ++c)
        digits += HexDigitValue(c) >= 0 ? 1 : 0;
    EXPECT_EQ(digits, 22);
    const struct {
        const char* text;
        size_t count;
        bool ok;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"A5fF", 2, true, {0xa5, 0xff}},
        {"a5f", 2, false, {}},
        {"a5ff00", 2, false, {}},
        {"a5g0", 2, false, {}},
        {" a5f", 2, false, {}},
        {"", 0, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> out(c.count);
        EXPECT_EQ(FromHex(c.text, out.data(), out.size()), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.bytes);
        }
    }
}

TEST(Base64DeathTest, CheckedDecodeStopsOnBadText)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Base64::DecodeChecked(String("YQ=x")), "");
    EXPECT_DEATH(Base64::DecodeStrict(String("Y")), "");
}

} // namespace
} // namespace hv::common
