/*
 * Feeds short YAML texts to YamlConfiguration and checks the tree of Element nodes that comes out,
 * or the message logged when a text is refused. Walk and ScalarAt follow a path of keys and list
 * indexes from the root to the node under test. LogCapture has to be built before the load whose
 * messages it should hold, and limits are set before the load they govern. Several tests fill the
 * root before a failing load, so that a load which touched the tree would show.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "log_capture.h"
#include "temp_folder.h"
#include "yaml_test_util.h"

#include "hv/configuration/YamlConfiguration.h"

namespace hv::configuration {
namespace {

using hv::common::String;
using hv::common::testing::LogCapture;
using testing::ScalarAt;
using testing::Walk;

TEST(YamlLoadTest, NoDocumentIsFalseAndSilent)
{
    // Three ways to hold no document. The result is false as for an error, so the return value
    // alone does not tell the two apart.
    for (const char* text : {"", "# only a comment\n", "\n\n   \n"}) {
        SCOPED_TRACE(text);
        LogCapture log;
        YamlConfiguration config;
        config.GetRoot().SetValue(String("before"));
        EXPECT_FALSE(config.LoadText(text));
        EXPECT_EQ(log.All(), "");
        EXPECT_EQ(config.GetRoot().GetScalar(), String("before"));
    }
}

TEST(YamlLoadTest, BuildsMapsListsAndScalarsWithTheirLines)
{
    YamlConfiguration config;
    // The adjacent literals join into one text. The numbers at the right are the zero-based lines
    // that GetLine returns, while logged messages count lines and columns from one.
    ASSERT_TRUE(config.LoadText("version: \"1.5\"\n"          // 0
                                "root:\n"                     // 1
                                "  name: Caf\xc3\xa9\n"       // 2
                                "  flags: [yes, 'no', 012]\n" // 3
                                "  empty:\n"                  // 4
                                "  items:\n"                  // 5
                                "    - a\n"                   // 6
                                "    - k: v\n"));             // 7
    const Element& root = config.GetRoot();
    EXPECT_EQ(root.GetType(), Element::kMap);
    EXPECT_EQ(root.GetLine(), 0);
    EXPECT_EQ(ScalarAt(root, {"version"}), "1.5");
    EXPECT_EQ(Walk(root, {"root", "name"})->GetLine(), 2);
    // The accented letter takes two bytes, so the name is five bytes long in the text, yet Length
    // gives 4: it does not count UTF-8 bytes.
    EXPECT_EQ(Walk(root, {"root", "name"})->GetScalar().Length(), 4u);
    // Scalars stay text: no booleans, no numbers.
    EXPECT_EQ(ScalarAt(root, {"root", "flags", "0"}), "yes");
    EXPECT_EQ(ScalarAt(root, {"root", "flags", "1"}), "no");
    EXPECT_EQ(ScalarAt(root, {"root", "flags", "2"}), "012");
    EXPECT_EQ(Walk(root, {"root", "flags"})->GetLine(), 3);
    // A key without a value is there, undefined.
    Element::Ptr empty = Walk(root, {"root", "empty"});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetType(), Element::kUndefined);
    String out;
    EXPECT_FALSE(empty->GetValue(out));
    EXPECT_EQ(Walk(root, {"root", "items"})->GetListCount(), 2u);
    EXPECT_EQ(Walk(root, {"root", "items", "0"})->GetLine(), 6);
    EXPECT_EQ(ScalarAt(root, {"root", "items", "1", "k"}), "v");
    EXPECT_EQ(Walk(root, {"root", "items", "1", "k"})->GetLine(), 7);
}

// A node takes its kind from its first content: an empty list or map, and
// a null, have none.
TEST(YamlLoadTest, EmptyCollectionsAndNullsAreUndefined)
{
    YamlConfiguration config;
    ASSERT_TRUE(config.LoadText("list: []\nmap: {}\nnothing: ~\nword: null\nquoted: \"null\"\n"));
    for (const char* key : {"list", "map", "nothing", "word"}) {
        SCOPED_TRACE(key);
        Element::Ptr node = Walk(config.GetRoot(), {key});
        ASSERT_TRUE(node);
        EXPECT_EQ(node->GetType(), Element::kUndefined);
    }
    EXPECT_EQ(ScalarAt(config.GetRoot(), {"quoted"}), "null");
}

TEST(YamlLoadTest, OnlyTheFirstDocumentIsRead)
{
    YamlConfiguration config;
    ASSERT_TRUE(config.LoadText("--- first\n--- second\n"));
    EXPECT_EQ(config.GetRoot().GetScalar(), String("first"));
}

// A key given twice: values of the same kind go into one child, and the
// line is the second one's.
TEST(YamlLoadTest, RepeatedKeysMerge)
{
    YamlConfiguration config;
    ASSERT_TRUE(config.LoadText("s: one\n"
                                "l: [a]\n"
                                "m: {x: 1}\n"
                                "s: two\n"
                                "l: [b, c]\n"
                                "m: {y: 2}\n"));
    const Element& root = config.GetRoot();
    EXPECT_EQ(ScalarAt(root, {"s"}), "two");
    EXPECT_EQ(Walk(root, {"s"})->GetLine(), 3);
    EXPECT_EQ(Walk(root, {"l"})->GetListCount(), 3u);
    EXPECT_EQ(ScalarAt(root, {"l", "2"}), "c");
    EXPECT_EQ(ScalarAt(root, {"m", "x"}), "1");
    EXPECT_EQ(ScalarAt(root, {"m", "y"}), "2");
    EXPECT_EQ(Walk(root, {"m"})->GetLine(), 5);
}

TEST(YamlLoadTest, AliasesAreCopiesOfTheirAnchors)
{
    YamlConfiguration config;
    // &k anchors the key's own text, so *k stands for "key". As a value it gives named the text
    // key; as a key it repeats the third line, where again replaces value. The space before the
    // last colon keeps the colon out of the alias name.
    ASSERT_TRUE(config.LoadText("base: &b {host: a, ports: [1, 2]}\n"
                                "copy: *b\n"
                                "&k key: value\n"
                                "named: *k\n"
                                "*k : again\n"));
    const Element& root = config.GetRoot();
    EXPECT_EQ(ScalarAt(root, {"copy", "host"}), "a");
    EXPECT_EQ(ScalarAt(root, {"copy", "ports", "1"}), "2");
    EXPECT_EQ(ScalarAt(root, {"named"}), "key");
    EXPECT_EQ(ScalarAt(root, {"key"}), "again");
    // A copy, not a shared node: changing one leaves the other.
    Walk(root, {"copy", "host"})->SetValue(String("changed"));
    EXPECT_EQ(ScalarAt(root, {"base", "host"}), "a");
}

TEST(YamlLoadTest, AliasInsideItsOwnAnchorEnds)
{
    YamlConfiguration config;
    // The alias refers to a list that is still being read, and expanding it in full would have no
    // end. The count of two shows that the list got the 1 and a single item for the alias.
    ASSERT_TRUE(config.LoadText("a: &x [1, *x]\n"));
    EXPECT_EQ(Walk(config.GetRoot(), {"a"})->GetListCount(), 2u);
}

struct RefusedCase {
    const char* name;
    // A std::string and not a char pointer, since the UTF-16 and UTF-32 cases hold zero bytes.
    // Those are built with an explicit length, as a plain literal would end at the first zero.
    std::string text;
    std::string log;  // the whole logged line
};

// Each fault is logged once and leaves the root as it was.
TEST(YamlLoadTest, MalformedTextIsRefused)
{
    const RefusedCase cases[] = {
        {"open flow", "a: [1, 2\n", "Yaml error: yaml-cpp: error at line 2, column 1: end of sequence flow not found."},
        {"unknown alias", "a: *nothing\n", "Yaml error: yaml-cpp: error at line 1, column 4: the referenced anchor is not defined."},
        {"complex key", "? [a, b]\n: value\n", "Yaml error: error at line 1, column 3: map key is not a scalar."},
        {"map as key", "{a: 1}: value\n", "Yaml error: error at line 1, column 1: map key is not a scalar."},
        {"alias of a map as key", "m: &m {a: 1}\n*m : v\n", "Yaml error: error at line 2, column 1: map key is not a scalar."},
        {"kinds differ", "k: text\nk: [1]\n", "Yaml error: error at line 2, column 4: key given twice with values of different kinds."},
        {"kinds differ, scalar second", "k: {a: 1}\nk: text\n", "Yaml error: error at line 2, column 4: key given twice with values of different kinds."},
        {"bad UTF-8", "k: \xc3\x28\n", "Yaml error: error at line 1, column 4: text is not valid UTF-8."},
        {"bad UTF-8 key", "\xff: v\n", "Yaml error: error at line 1, column 1: text is not valid UTF-8."},
        {"encoded surrogate", "k: \xed\xa5\xae\n", "Yaml error: error at line 1, column 4: text is not valid UTF-8."},
        // The parser's UTF-32 reader hands on a lone surrogate.
        {"surrogate in UTF-32", std::string("\0\0\0\x10\0\0\xdc\0", 8),
         "Yaml error: error at line 1, column 1: text is not valid UTF-8."},
        // Its writer could not give them back.
        {"noncharacter", "k: \"\\uFFFF\"\n", "Yaml error: error at line 1, column 4: text holds a noncharacter."},
        {"noncharacter in UTF-16", std::string("\xff\xfek\0:\0 \0\xd0\xfd", 10),
         "Yaml error: error at line 1, column 4: text holds a noncharacter."},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        YamlConfiguration config;
        config.GetRoot().SetValue(String("before"));
        EXPECT_FALSE(config.LoadText(c.text));
        EXPECT_EQ(log.All(), c.log + "\n");
        EXPECT_EQ(config.GetRoot().GetScalar(), String("before"));
    }
}

std::string Nested(int depth)
{
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

std::string DeepBlockMaps(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += std::string(static_cast<size_t>(2 * i), ' ') + "k:\n";
    return text + std::string(static_cast<size_t>(2 * depth), ' ') + "leaf\n";
}

// Hostile files: whatever the text, the load ends soon, with bounded memory
// and a message.
TEST(YamlLoadTest, LimitsRefuseHostileText)
{
    std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char level = 'b'; level <= 'j'; ++level) {
        laughs += std::string(1, level) + ": &" + level + " [";
        for (int i = 0; i < 10; ++i)
            laughs += std::string(i ? ", *" : "*") + static_cast<char>(level - 1);
        laughs += "]\n";
    }
    YamlConfiguration::Limits small;
    small.maxInputBytes = 1000;
    small.maxScalarBytes = 50;
    const struct {
        const char* name;
        // In the last case the first 1000 bytes hold an open list and no closing bracket. The
        // input limit must still be the fault reported, not a sequence without an end.
        std::string text;
        YamlConfiguration::Limits limits;
        // Left empty when the load should succeed; the loop takes both the expected result and the
        // expected log from it.
        std::string log;
    } cases[] = {
        {"deepest allowed", Nested(100), {}, ""},
        {"one level deeper", Nested(101), {}, "Yaml error: error at line 1, column 101: maps and lists nested deeper than 100 levels."},
        {"deep block maps", DeepBlockMaps(101), {}, "Yaml error: error at line 101, column 201: maps and lists nested deeper than 100 levels."},
        {"billion laughs", laughs, {}, "Yaml error: error at line 5, column 24: aliases expand to more than 65536 nodes."},
        {"long scalar", "k: " + std::string(51, 'x') + "\n", small, "Yaml error: error at line 1, column 4: text longer than 50 bytes."},
        {"long key", std::string(51, 'x') + ": v\n", small, "Yaml error: error at line 1, column 1: text longer than 50 bytes."},
        {"long text", "k: v\n" + std::string(1200, '#') + "\n", small, "Yaml error: text longer than 1000 bytes."},
        {"long text that breaks", "k: [" + std::string(1200, ' ') + "]\n", small, "Yaml error: text longer than 1000 bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        YamlConfiguration config;
        config.SetLimits(c.limits);
        EXPECT_EQ(config.LoadText(c.text), c.log.empty());
        EXPECT_EQ(log.All(), c.log.empty() ? "" : c.log + "\n");
    }
}

// Brackets that never close: the parser's and the tree's own guards both
// stand before the native stack runs out; either may speak first.
TEST(YamlLoadTest, UnclosedNestingFails)
{
    for (const std::string& text : {std::string(100000, '['), std::string(50000, '{'), "k: " + std::string(100000, '[')}) {
        LogCapture log;
        YamlConfiguration config;
        EXPECT_FALSE(config.LoadText(text));
        ASSERT_EQ(log.Lines().size(), 1u);
        // rfind with position 0 can match at the start alone, which makes this a prefix test. The
        // rest of the message is left open because it depends on which guard stops the load.
        EXPECT_EQ(log.Lines()[0].text.rfind("Yaml error: ", 0), 0u);
    }
}

TEST(YamlLoadTest, NodeCountIsBounded)
{
    YamlConfiguration::Limits limits;
    limits.maxNodes = 5;
    std::string fits = "[1, 2, 3, 4]";    // the list and 4 items
    // The list and its five items make six nodes; the 5 that goes over the limit stands at column
    // 14.
    std::string over = "[1, 2, 3, 4, 5]";
    LogCapture log;
    YamlConfiguration config;
    config.SetLimits(limits);
    // Both loads run on one configuration, so the count has to start afresh. Were the five nodes
    // of the first load still counted, the second would fail at its opening bracket, column 1.
    EXPECT_TRUE(config.LoadText(fits));
    EXPECT_FALSE(config.LoadText(over));
    EXPECT_EQ(log.All(), "Yaml error: error at line 1, column 14: more than 5 nodes.\n");
    EXPECT_EQ(config.GetRoot().GetListCount(), 4u);
}

TEST(YamlLoadTest, FilesLoadAndMissingFilesAreReported)
{
    hv::common::testing::TempFolder folder;
    const std::string path = folder.Path() + "config.yml";
    {
        std::ofstream out(path, std::ios::binary);
        // A mark taken as text would become part of the first key, and the lookup of "key" below
        // would find nothing.
        out << "\xef\xbb\xbfkey: value\n";  // with a byte-order mark
    }
    YamlConfiguration config;
    ASSERT_TRUE(config.LoadFile(String(path)));
    EXPECT_EQ(ScalarAt(config.GetRoot(), {"key"}), "value");

    LogCapture log;
    EXPECT_FALSE(config.LoadFile(String(folder.Path() + "missing.yml")));
    EXPECT_EQ(log.All(), "Failed to open file " + folder.Path() + "missing.yml.\n");
}

} // namespace
} // namespace hv::configuration
