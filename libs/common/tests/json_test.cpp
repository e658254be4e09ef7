// JSON values: scalar texts, tree shapes, dotted-path lookups and failures.

#include "hv/common/JsonValue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comma_locale.h"

namespace hv::common {
namespace {

// Parses a text that has to be valid and hands back its tree. EXPECT does not end the test, so a
// failure is recorded with the text while the caller goes on with the value.
SharedPtr<JsonValue> ParseOk(const std::string& text)
{
    SharedPtr<JsonValue> value;
    EXPECT_TRUE(JsonValue::Parse(String(text), value)) << text;
    EXPECT_FALSE(value.IsEmpty());
    return value;
}

TEST(JsonValueTest, ScalarTexts)
{
    // Each scalar is placed under the key v and read back as text. Reals come out with six
    // decimals whether they were written with a fraction or an exponent, so 1e3 reads 1000.000000,
    // while whole numbers keep their digits. The escaped pair d83d de00 has to join into one
    // four-byte UTF-8 character.
    const std::pair<const char*, const char*> cases[] = {
        {"5", "5"},
        {"-17", "-17"},
        {"1.5", "1.500000"},
        {"-0.25", "-0.250000"},
        {"1e3", "1000.000000"},
        {"true", "true"},
        {"false", "false"},
        {"null", ""},
        {"\"text\"", "text"},
        {"\"caf\\u00e9 \xe2\x82\xac\"", "caf\xc3\xa9 \xe2\x82\xac"},
        {"\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80"},
        // Beyond 32 bits, signed and unsigned, in full.
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {"4294967296", "4294967296"},
    };
    for (const auto& [json, text] : cases) {
        const SharedPtr<JsonValue> value = ParseOk(std::string("{\"v\":") + json + "}");
        // Preset, so that a GetString which reports success without writing anything is caught.
        String out("unchanged");
        ASSERT_TRUE(value->GetString(String("v"), out)) << json;
        EXPECT_EQ(out, String(text)) << json;
        SharedPtr<JsonValue> member;
        ASSERT_TRUE(value->Find(String("v"), member));
        EXPECT_EQ(member->kind, JsonValue::kScalar);
    }
}

// A desktop locale with a decimal comma must not reach the texts.
TEST(JsonValueTest, RealsHaveADotWhateverTheLocale)
{
    // Made before the parse, so that reading the numbers and turning them into text both run under
    // it.
    testing::CommaLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    const SharedPtr<JsonValue> value = ParseOk("{\"a\":1.5,\"b\":-0.25,\"c\":1e3}");
    for (const auto& [key, text] : {std::pair{"a", "1.500000"}, {"b", "-0.250000"}, {"c", "1000.000000"}}) {
        String out;
        ASSERT_TRUE(value->GetString(String(key), out)) << key;
        EXPECT_EQ(out.ToStdString(), text) << key;
    }
}

TEST(JsonValueTest, ObjectsAndArrays)
{
    // The source has five entries but four members: the repeated key dup counts once and its later
    // value 2 wins. The comment after the closing brace must not make the parse fail.
    const SharedPtr<JsonValue> root
        = ParseOk("{\"empty\":{}, \"none\":[], \"list\":[1,\"two\",{\"k\":3},[4]], \"dup\":1, "
                  "\"dup\":2} // a comment\n");
    EXPECT_EQ(root->kind, JsonValue::kObject);
    EXPECT_EQ(root->members.Count(), 4u);

    SharedPtr<JsonValue> value;
    ASSERT_TRUE(root->Find(String("empty"), value));
    EXPECT_EQ(value->kind, JsonValue::kObject);
    EXPECT_EQ(value->members.Count(), 0u);
    ASSERT_TRUE(root->Find(String("none"), value));
    EXPECT_EQ(value->kind, JsonValue::kArray);
    EXPECT_EQ(value->elements.Count(), 0u);

    ASSERT_TRUE(root->Find(String("list"), value));
    ASSERT_EQ(value->elements.Count(), 4u);
    // Numbers and strings alike keep their value in text, so both compare as strings.
    EXPECT_EQ(value->elements.At(0)->text, String("1"));
    EXPECT_EQ(value->elements.At(1)->text, String("two"));
    String k;
    EXPECT_TRUE(value->elements.At(2)->GetString(String("k"), k));
    EXPECT_EQ(k, String("3"));
    EXPECT_EQ(value->elements.At(3)->kind, JsonValue::kArray);

    String dup;
    EXPECT_TRUE(root->GetString(String("dup"), dup));
    EXPECT_EQ(dup, String("2"));

    // Empty top-level containers.
    EXPECT_EQ(ParseOk("{}")->kind, JsonValue::kObject);
    EXPECT_EQ(ParseOk("[]")->kind, JsonValue::kArray);
}

// Gives each test a newly parsed tree with nested objects, an array and one key that itself
// contains a dot.
class JsonPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = ParseOk("{\"a\":{\"b\":5,\"o\":{\"s\":\"deep\"}},\"arr\":[{\"x\":1}],"
                        "\"d.e\":\"dotted key\",\"top\":\"t\"}");
    }
    SharedPtr<JsonValue> root_;
};

TEST_F(JsonPathTest, Lookups)
{
    // found and scalar are separate because a path can end at a container: Find returns it,
    // GetString refuses it.
    struct Case {
        const char* path;
        bool found;
        const char* text;  // for GetString
        bool scalar;
    };
    const Case cases[] = {
        {"a.b", true, "5", true},
        {"top", true, "t", true},           // one key without a dot
        {"a.o.s", true, "deep", true},
        {"a..b", true, "5", true},          // empty pieces are dropped
        {".a.b.", true, "5", true},
        {"a.o", true, "", false},           // found, but not a scalar
        {"a.c", false, "", false},
        {"a.b.c", false, "", false},        // 5 is not an object
        {"arr.0", false, "", false},        // arrays cannot be entered
        {"arr.x", false, "", false},
        {"d.e", false, "", false},          // the dot always separates
        {"missing", false, "", false},
    };
    for (const Case& c : cases) {
        // Starts as the root so that a failed Find can be seen to leave its result alone; the
        // check below compares the pointers.
        SharedPtr<JsonValue> found = root_;
        EXPECT_EQ(root_->Find(String(c.path), found), c.found) << c.path;
        if (!c.found) {
            EXPECT_EQ(found.Get(), root_.Get()) << "result changed for " << c.path;
        }
        String text("unchanged");
        EXPECT_EQ(root_->GetString(String(c.path), text), c.found && c.scalar) << c.path;
        // A refused GetString must not touch its output either. For a.o, found is true but scalar
        // is false, so the text has to remain "unchanged".
        EXPECT_EQ(text, String(c.found && c.scalar ? c.text : "unchanged")) << c.path;
    }
}

TEST_F(JsonPathTest, SubtreesOutliveTheirRoot)
{
    SharedPtr<JsonValue> inner;
    ASSERT_TRUE(root_->Find(String("a.o"), inner));
    // Gives up the fixture's hold on the root. From here on inner has to keep its own part of the
    // tree alive.
    root_.Reset();
    String text;
    EXPECT_TRUE(inner->GetString(String("s"), text));
    EXPECT_EQ(text, String("deep"));
}

TEST_F(JsonPathTest, FinishedTreeIsReadFromSeveralThreads)
{
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    // The threads share one tree but use their own text and inner, so what they share is the nodes
    // and whatever Find and GetString do to them.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                String text;
                SharedPtr<JsonValue> inner;
                if (root_->GetString(String("a.o.s"), text) && text == String("deep")
                    && root_->Find(String("a"), inner) && inner->kind == JsonValue::kObject)
                    ++found;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Four threads with 200 rounds each; a single wrong read makes the sum fall short of 800.
    EXPECT_EQ(found.load(), 800);
}

// After a failed parse the output is neither null nor the earlier tree but a scalar without text,
// so a caller can look at it without a null check.
TEST(JsonValueTest, MalformedTextGivesAnEmptyScalar)
{
    const char* cases[] = {"", "{", "{\"a\":}", "[1,,2]", "{'a':1}", "nul", "{\"a\" 1}",
                           "\"unterminated"};
    for (const char* text : cases) {
        // Begins with a good object, so a parse that merely left its output as it was would fail
        // the kind check below.
        SharedPtr<JsonValue> value = ParseOk("{\"old\":1}");
        EXPECT_FALSE(JsonValue::Parse(String(text), value)) << text;
        ASSERT_FALSE(value.IsEmpty()) << text;
        EXPECT_EQ(value->kind, JsonValue::kScalar) << text;
        EXPECT_EQ(value->text, String()) << text;
    }
}

TEST(JsonValueTest, DeepNestingIsRefused)
{
    // Builds balanced brackets: a depth of 2 gives "[[]]", so depth is the only thing that can be
    // wrong with the text.
    auto nested = [](int depth) {
        return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
    };
    SharedPtr<JsonValue> value;
    // One level below kMaxDepth still has to parse. The 100000 levels further down are valid JSON
    // too, yet must come back as false rather than exhaust the stack.
    EXPECT_TRUE(JsonValue::Parse(String(nested(JsonValue::kMaxDepth - 1)), value));
    EXPECT_FALSE(JsonValue::Parse(String(nested(100000)), value));
    EXPECT_EQ(value->kind, JsonValue::kScalar);
}

TEST(JsonValueDeathTest, EmptyPathStops)
{
    // In this style the child process runs the test binary afresh up to the death statement
    // instead of going on from a fork, which matters when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SharedPtr<JsonValue> root = ParseOk("{\"a\":1}");
    SharedPtr<JsonValue> out;
    // Empty pieces inside a path are dropped, as in ".a.b.", but a path without any characters
    // breaks a precondition and ends the process.
    EXPECT_DEATH(root->Find(String(), out), "");
}

} // namespace
} // namespace hv::common
