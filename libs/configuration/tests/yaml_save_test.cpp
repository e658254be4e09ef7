/*
 * Saves trees that were built by hand or loaded from text and checks what SaveText and SaveFile
 * write. Where map order cannot matter, the text is compared as it stands; elsewhere it is read
 * back, by yaml-cpp, by a second YamlConfiguration or by both. A second load is asserted before
 * its tree is searched, since lookups in a tree that did not load would prove nothing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include <yaml-cpp/yaml.h>

#include "log_capture.h"
#include "temp_folder.h"
#include "yaml_test_util.h"

#include "hv/configuration/YamlConfiguration.h"

namespace hv::configuration {
namespace {

using hv::common::String;
using hv::common::testing::LogCapture;
using testing::ScalarAt;

// Compares two documents as the YAML library reads them; map order does
// not count, kinds and texts do.
bool SameDocument(const YAML::Node& a, const YAML::Node& b, std::string& why)
{
    // Kinds are compared first, so the steps below can treat b as the same kind as a. A null and
    // the text "~" already differ here.
    if (a.Type() != b.Type()) {
        why = "kinds differ at line " + std::to_string(a.Mark().line);
        return false;
    }
    if (a.IsScalar()) {
        // Quoting is not compared: 8080 and '8080' have the same text and pass.
        if (a.Scalar() != b.Scalar()) {
            why = "'" + a.Scalar() + "' vs '" + b.Scalar() + "'";
            return false;
        }
        return true;
    }
    // With equal sizes it is enough to look up a's keys in b; a key that b has in excess would
    // show in the count.
    if (a.size() != b.size()) {
        why = "sizes differ at line " + std::to_string(a.Mark().line);
        return false;
    }
    if (a.IsSequence()) {
        for (size_t i = 0; i < a.size(); ++i) {
            if (!SameDocument(a[i], b[i], why))
                return false;
        }
    }
    if (a.IsMap()) {
        for (const auto& pair : a) {
            // b is const, so looking up a missing key gives an undefined node and does not add the
            // key.
            const YAML::Node other = b[pair.first.Scalar()];
            if (!other.IsDefined()) {
                why = "key " + pair.first.Scalar() + " missing";
                return false;
            }
            if (!SameDocument(pair.second, other, why))
                return false;
        }
    }
    return true;
}

void ExpectSameDocument(const std::string& written, const std::string& expected)
{
    std::string why;
    // The condition runs before the message is put together, so why is filled in time. YAML::Load
    // throws on text it cannot parse, which fails the test as well.
    EXPECT_TRUE(SameDocument(YAML::Load(written), YAML::Load(expected), why)) << why << "\nwritten:\n" << written;
}

// Trees whose text does not depend on map order.
TEST(YamlSaveTest, WritesTheExpectedText)
{
    YamlConfiguration scalar;
    scalar.GetRoot().SetValue(String("text"));

    YamlConfiguration list;
    list.GetRoot().AppendListItem()->SetValue(String("a"));
    list.GetRoot().AppendListItem();
    list.GetRoot().AppendListItem()->GetOrAddChild(String("k"))->SetValue(String("v"));

    YamlConfiguration nested;
    nested.GetRoot().GetOrAddChild(String("a"))->GetOrAddChild(String("b"))->AppendListItem()->SetValue(
        String("c"));

    YamlConfiguration texts;
    // Texts that would read as something else, such as null or a: b, are expected in quotes. yes
    // and 0012 are expected plain, because loading keeps scalars as text.
    for (const char* t : {"null", "~", "---", "... end", "a: b", "multi\nline", "", "yes", "0012", "Caf\xc3\xa9"})
        texts.GetRoot().AppendListItem()->SetValue(String(t));

    // A root with no value saves as empty text, unlike the unset list item above, which becomes ~
    // and so keeps its place.
    YamlConfiguration empty;

    const struct {
        const char* name;
        const YamlConfiguration& config;
        const char* text;
    } cases[] = {
        {"scalar", scalar, "text"},
        {"list", list, "- a\n- ~\n- k: v"},
        {"nested", nested, "a:\n  b:\n    - c"},
        {"texts", texts,
         "- \"null\"\n- \"~\"\n- \"---\"\n- \"... end\"\n- \"a: b\"\n- \"multi\\nline\"\n- \"\"\n- yes\n- 0012\n"
         "- Caf\xc3\xa9"},
        {"empty", empty, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.config.SaveText(), c.text);
    }
}

// Every text written comes back as the same text, read by the YAML library
// and by the tree alike.
TEST(YamlSaveTest, TextsSurviveTheRoundTrip)
{
    // Each entry serves both as key and as value. Literals such as "a\x01" "b" are split because a
    // hex escape takes in every hex digit that follows, and b is one.
    const char* texts[] = {"null", "Null", "NULL", "~", "---", "...", "--- x", "true", "- item", "? key",
                           "#hash", "a #b", " lead", "trail ", "\t", "quote\"s", "'single'", "back\\slash",
                           "{x}", "[y]", "*alias", "&anchor", "!tag", "%percent", "@at", "`tick", "|", ">",
                           "\xe2\x82\xac", "a\x01" "b", "",
                           // Line breaks to a reader and a byte-order mark, plain
                           // and in texts that must be quoted.
                           "next\xc2\x85line", "line\xe2\x80\xa8sep", "para\xe2\x80\xa9sep", "\xef\xbb\xbf" "bom",
                           "\x01next\xc2\x85line", "\x01line\xe2\x80\xa8sep", "\x01para\xe2\x80\xa9sep",
                           "\x01\xef\xbb\xbf" "bom",
                           // A lone carriage return is text to the reader.
                           "\r", "trail\r", "key:\r", "mid\rdle"};
    YamlConfiguration config;
    for (const char* t : texts)
        config.GetRoot().GetOrAddChild(String(t))->SetValue(String(t));
    const std::string written = config.SaveText();

    const YAML::Node read = YAML::Load(written);
    YamlConfiguration again;
    ASSERT_TRUE(again.LoadText(written)) << written;
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(read[t].IsScalar());
        EXPECT_EQ(read[t].Scalar(), t);
        EXPECT_EQ(ScalarAt(again.GetRoot(), {t}), t);
    }
}

// Escaped, a long key can pass the 1,024 characters a reader takes as a
// plain key; it must still read back.
TEST(YamlSaveTest, LongKeysSurviveTheRoundTrip)
{
    // The shortest YAML escape for \x04 takes four characters, so 300 of them need 1200 and pass
    // the 1,024. The 2000 k's pass it without escapes.
    const std::string keys[] = {std::string(300, '\x04') + "a", std::string(2000, 'k'), std::string(129, '\x01')};
    YamlConfiguration config;
    for (const std::string& k : keys)
        config.GetRoot().GetOrAddChild(String(k.c_str()))->SetValue(String("v"));
    config.GetRoot().GetOrAddChild(String("short"))->SetValue(String("s"));
    const std::string written = config.SaveText();
    YamlConfiguration again;
    ASSERT_TRUE(again.LoadText(written)) << written;
    for (const std::string& k : keys)
        EXPECT_EQ(ScalarAt(again.GetRoot(), {k.c_str()}), "v") << k.size();
    EXPECT_EQ(ScalarAt(again.GetRoot(), {"short"}), "s");
}

// Hand-written files loaded and saved again hold the same document.
TEST(YamlSaveTest, LoadedFilesSaveTheSameDocument)
{
    // An empty list or map would not fit here: loading makes it undefined, so it would be saved as
    // ~ and differ in kind. A key without a value must still be written, or the sizes would
    // differ.
    const char* files[] = {
        "version: \"1.5\"\nroot:\n  name: Game\n  url: http://example.invalid/x\n  ids: [1, 2, 3]\n",
        "settings:\n  sound: \"true\"\n  proxy:\n    host: h\n    port: '8080'\n  empty:\n",
        "- a\n- [b, c]\n- {d: e, f: [g]}\n- ~\n",
        "news:\n  - name: one\n    source: corvane\n  - name: two\n    source: twitter\n",
        "base: &b {k: v}\ncopy: *b\n",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        YamlConfiguration config;
        ASSERT_TRUE(config.LoadText(text));
        ExpectSameDocument(config.SaveText(), text);
    }
}

// A CR not followed by LF is part of a plain text as read, but written plain
// it would meet the writer's next line feed and become a line break. Lists
// keep the text away from the end of the document.
TEST(YamlSaveTest, LoneCarriageReturnsSaveAsRead)
{
    const struct {
        const char* text;
        std::initializer_list<const char*> path;
        const char* scalar;
    } cases[] = {
        {"[name:\r, x]", {"0"}, "name:\r"},
        {"- [trail\r, x]\n- y\n", {"0", "0"}, "trail\r"},
        {"news:\n  - {name: one\r}\n  - {name: two}\n", {"news", "0", "name"}, "one\r"},
        {"[\"q\\r\", x]", {"0"}, "q\r"},
        {"[a\rb, c]", {"0"}, "a\rb"},
        // CR LF is a line break, not text.
        {"- one\r\n- two\r\n", {"0"}, "one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        YamlConfiguration config;
        ASSERT_TRUE(config.LoadText(c.text));
        // The first load must already give the CR, or the round trip below would prove nothing
        // about it.
        ASSERT_EQ(ScalarAt(config.GetRoot(), c.path), c.scalar);
        const std::string written = config.SaveText();
        YamlConfiguration again;
        ASSERT_TRUE(again.LoadText(written)) << written;
        EXPECT_EQ(ScalarAt(again.GetRoot(), c.path), c.scalar) << written;
        // A CR turned into a line break could split or join items while the path still finds its
        // text, so the count is compared too.
        EXPECT_EQ(again.GetRoot().GetListCount(), config.GetRoot().GetListCount()) << written;
    }
}

TEST(YamlSaveTest, BuiltTreesLoadWithTheSameKeysAndTexts)
{
    YamlConfiguration built;
    Element& root = built.GetRoot();
    root.GetOrAddChild(String("language"))->SetValue(String("en-US"));
    root.GetOrAddChild(String("proxy"))->GetOrAddChild(String("port"))->SetValue(String("3128"));
    // The second call for proxy returns the child made above, so port and host share one map. The
    // expected text lists them the other way round, which SameDocument ignores.
    root.GetOrAddChild(String("proxy"))->GetOrAddChild(String("host"))->SetValue(String("cache"));
    root.GetOrAddChild(String("unset"));
    ExpectSameDocument(built.SaveText(),
                       "language: en-US\nproxy:\n  host: cache\n  port: \"3128\"\nunset: ~\n");

    YamlConfiguration loaded;
    ASSERT_TRUE(loaded.LoadText(built.SaveText()));
    EXPECT_EQ(ScalarAt(loaded.GetRoot(), {"proxy", "port"}), "3128");
    EXPECT_EQ(ScalarAt(loaded.GetRoot(), {"proxy", "host"}), "cache");
    // Inside hv::configuration the name testing means this library's test namespace, not
    // GoogleTest's. A null pointer here would mean the key was lost; an undefined node means it
    // was kept without a value.
    Element::Ptr unset = testing::Walk(loaded.GetRoot(), {"unset"});
    ASSERT_TRUE(unset);
    EXPECT_EQ(unset->GetType(), Element::kUndefined);
}

// Reads in binary mode, so line ends are compared as written. A file that cannot be opened gives
// an empty string, the same as an empty file.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(YamlSaveTest, SaveFileReplacesTheFileWhole)
{
    hv::common::testing::TempFolder folder;
    const std::string path = folder.Path() + "settings.yml";
    {
        // The old text is longer than "k: v", so a save that wrote over it without cutting the
        // file would leave a tail. The unnamed stream closes at the end of the statement, before
        // SaveFile runs.
        std::ofstream(path, std::ios::binary) << "old: text\nlonger: than the new one\n";
    }
    YamlConfiguration config;
    config.GetRoot().GetOrAddChild(String("k"))->SetValue(String("v"));
    ASSERT_TRUE(config.SaveFile(String(path)));
    EXPECT_EQ(ReadAll(path), "k: v");
    EXPECT_FALSE(std::ifstream(path + ".tmp").is_open());

    LogCapture log;
    // The folder "missing" was not created, so SaveFile fails on opening its temporary file. That
    // is why the message names the path with .tmp added.
    const std::string nowhere = folder.Path() + "missing/settings.yml";
    EXPECT_FALSE(config.SaveFile(String(nowhere)));
    EXPECT_EQ(log.All(), "Failed to open file " + nowhere + ".tmp.\n");
}

} // namespace
} // namespace hv::configuration
