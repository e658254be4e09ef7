// XML parser: tree shape, texts, path lookups, failure reports and the
// limits that protect it from hostile documents.

#include "log_capture.h"

#include "hv/common/XmlParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace hv::common {
namespace {

using testing::LogCapture;
using Element = XmlParser::Element;

// Feeds the whole document as one final piece and hands back whatever tree was built, also when
// the parse was meant to fail. A result other than expectOk is recorded together with the
// document, but the elements are still returned. The parser dies at the return, so callers hold
// the elements through their SharedPtr alone.
HybridArray<SharedPtr<Element>> ParseAll(const std::string& document, bool expectOk = true)
{
    XmlParser parser;
    EXPECT_EQ(parser.Parse(document.data(), document.size(), true), expectOk) << document;
    return parser.GetElements();
}

// Joins the element names with single spaces, so that one string comparison checks count, order
// and names together. An empty list gives an empty string.
std::string Names(const HybridArray<SharedPtr<Element>>& elements)
{
    std::string names;
    for (uint32_t i = 0; i < elements.Count(); ++i)
        names += std::string(i ? " " : "") + elements.At(i)->name.c_str();
    return names;
}

TEST(XmlParserTest, ElementsInStartTagOrderWithTheirChildren)
{
    // a1 is listed before b because its start tag comes first, although it lies one level deeper.
    const auto elements = ParseAll("<root><a><a1/></a><b><b1>x</b1></b></root>");
    EXPECT_EQ(Names(elements), "root a a1 b b1");
    const SharedPtr<Element>& root = elements.At(0);
    // Direct children alone are counted: a and b, not a1 and b1. The check is fatal because the
    // next lines index into the array.
    ASSERT_EQ(root->children.Count(), 2u);
    EXPECT_EQ(root->children.At(0)->name, String("a"));
    EXPECT_EQ(root->children.At(1)->children.At(0)->text, String("x"));
    EXPECT_EQ(root->children.At(0)->children.At(0)->children.Count(), 0u);
}

TEST(XmlParserTest, TextIsTheElementsOwnCharacterData)
{
    // The newline before c and the "end" after it are joined into one text for r. "inner" belongs
    // to c, the second element.
    const auto elements = ParseAll("<r>\n<c>inner</c>end</r>");
    EXPECT_EQ(elements.At(0)->text, String("\nend"));
    EXPECT_EQ(elements.At(1)->text, String("inner"));

    // References, CDATA and a declared encoding all arrive as UTF-8 text.
    const auto decoded = ParseAll("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                  "<r a=\"&lt;&#233;&quot;\">x &amp; \xe9<![CDATA[<raw>]]></r>");
    // Byte E9 is U+00E9 in ISO-8859-1 and becomes C3 A9 in UTF-8, the same two bytes that &#233;
    // gives in the attribute. The CDATA content joins the text without being read as a tag.
    EXPECT_EQ(decoded.At(0)->text, String("x & \xc3\xa9<raw>"));
    EXPECT_EQ(decoded.At(0)->attributes.At(0)->value, String("<\xc3\xa9\""));
}

TEST(XmlParserTest, AttributesAndPrefixedNamesAsWritten)
{
    // Prefixes are not resolved, so xmlns:ns counts as an ordinary attribute and the total is
    // three. An empty value in single quotes still yields an attribute.
    const auto elements = ParseAll("<ns:r xmlns:ns=\"urn:x\" id=\"7\" b=''><ns:c/></ns:r>");
    const SharedPtr<Element>& root = elements.At(0);
    EXPECT_EQ(root->name, String("ns:r"));
    ASSERT_EQ(root->attributes.Count(), 3u);
    EXPECT_EQ(root->attributes.At(0)->name, String("xmlns:ns"));
    EXPECT_EQ(root->attributes.At(1)->name, String("id"));
    EXPECT_EQ(root->attributes.At(1)->value, String("7"));
    EXPECT_EQ(root->attributes.At(2)->value, String(""));
    EXPECT_EQ(root->children.At(0)->name, String("ns:c"));
}

TEST(XmlParserTest, DocumentInPieces)
{
    // The literal is broken after \xa9 because a hex escape takes every hex digit that follows and
    // would swallow the c and d of "cd".
    const std::string document = "<r><Code>ab\xc3\xa9" "cd</Code><n v=\"1\"/></r>";
    XmlParser parser;
    // Every split point, including inside the two-byte character.
    for (size_t split = 1; split < document.size(); ++split) {
        XmlParser pieces;
        // Splits run from 1 to size - 1, so neither piece is empty. A split within "abcd" can
        // deliver the text in two parts, which have to be appended rather than replace each other.
        ASSERT_TRUE(pieces.Parse(document.data(), split, false)) << split;
        ASSERT_TRUE(pieces.Parse(document.data() + split, document.size() - split, true)) << split;
        const auto elements = pieces.GetElements();
        ASSERT_EQ(Names(elements), "r Code n");
        EXPECT_EQ(elements.At(1)->text, String("ab\xc3\xa9" "cd")) << split;
    }
}

// One tree for the path tests. Code and A both occur twice with different contents, so that a
// lookup that picks or tries the second one is noticed: B exists under the second A alone.
class XmlPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        elements_ = ParseAll("<root id=\"r1\">"
                             "<Code>C1</Code><Code>C2</Code>"
                             "<A id=\"a1\"><X>no B here</X></A>"
                             "<A id=\"a2\"><B>second</B></A>"
                             "<L><M><N k=\"deep\">leaf</N></M></L>"
                             "</root>");
        // A fatal failure in SetUp keeps the test body from running, so no test sees a null root_.
        ASSERT_GT(elements_.Count(), 0u);
        root_ = elements_.At(0);
    }

    HybridArray<SharedPtr<Element>> elements_;
    SharedPtr<Element> root_;
};

TEST_F(XmlPathTest, PathLookups)
{
    enum Lookup { kValue, kAttribute };
    struct Case {
        Lookup lookup;
        const char* path;
        bool found;
        const char* value;
    };
    // In a value path each name is a child to step into. In an attribute path the last name is the
    // attribute: "L.M.N.k" walks L, M and N, then reads k. An empty name, as in "L..N", matches
    // nothing.
    const Case cases[] = {
        {kValue, "Code", true, "C1"},         // the first child of that name
        {kValue, "L.M.N", true, "leaf"},
        {kValue, "A.X", true, "no B here"},
        {kValue, "A.B", false, ""},           // only the first A is followed
        {kValue, "Missing", false, ""},
        {kValue, "L..N", false, ""},
        {kValue, "", false, ""},
        {kAttribute, "id", true, "r1"},       // one name: an attribute of this element
        {kAttribute, "A.id", true, "a1"},
        {kAttribute, "L.M.N.k", true, "deep"},
        {kAttribute, "A.nothing", false, ""},
        {kAttribute, "Z.id", false, ""},
        {kAttribute, "", false, ""},
    };
    for (const Case& c : cases) {
        // The marker shows whether a failed lookup touched its output: after "A.B" it must still
        // read "unchanged", not be empty.
        String out("unchanged");
        const bool found = c.lookup == kValue ? root_->GetValueByPath(String(c.path), out)
                                              : root_->GetAttributeByPath(String(c.path), out);
        EXPECT_EQ(found, c.found) << c.lookup << " " << c.path;
        EXPECT_EQ(out, String(c.found ? c.value : "unchanged")) << c.lookup << " " << c.path;
    }
}

TEST_F(XmlPathTest, FindChildAndElementsOutliveTheParser)
{
    SharedPtr<Element> child;
    ASSERT_TRUE(root_->FindChild(String("A"), child));
    String id;
    // A path of one name reads the attribute of the element itself, and a1 proves that the first A
    // was found.
    ASSERT_TRUE(child->GetAttributeByPath(String("id"), id));
    EXPECT_EQ(id, String("a1"));
    // B is a grandchild of root, so FindChild must not descend to it. The pointer passed in has to
    // survive the failed search, hence the comparison of addresses.
    SharedPtr<Element> untouched = child;
    EXPECT_FALSE(root_->FindChild(String("B"), untouched));
    EXPECT_EQ(untouched.Get(), child.Get());
}

TEST(XmlParserTest, ElementsReleasedOnOtherThreads)
{
    // Parsers on several threads at once; the trees die on yet other
    // threads, so pooled blocks move between them.
    std::vector<HybridArray<SharedPtr<Element>>> trees(4);
    // Each thread assigns its own slot of a vector that no longer grows, so no lock is needed. The
    // joins below finish these writes before the main thread reads the trees.
    std::vector<std::thread> parsers;
    for (auto& tree : trees)
        parsers.emplace_back([&tree] { tree = ParseAll("<r a=\"1\"><c>x</c><c>y</c></r>"); });
    for (std::thread& t : parsers)
        t.join();
    std::vector<std::thread> releasers;
    for (auto& tree : trees) {
        // The tree has to be read before its releaser starts, since that thread clears the same
        // array.
        EXPECT_EQ(Names(tree), "r c c");
        releasers.emplace_back([&tree] { tree.Clear(); });
    }
    for (std::thread& t : releasers)
        t.join();
}

TEST(XmlParserTest, CutDocumentLogsOneErrorWithPosition)
{
    LogCapture log;
    XmlParser parser;
    const std::string document = "<r>\n  <a>text</a>\n  <b";
    EXPECT_FALSE(parser.Parse(document.data(), document.size(), true));
    EXPECT_EQ(Names(parser.GetElements()), "r a");  // the partial tree
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, kLogError);
    // rfind with position 0 tests for a prefix. The parser's own error text after it is not
    // pinned.
    EXPECT_EQ(lines[0].text.rfind("Failed to parse XML. Error string=\"", 0), 0u) << lines[0].text;
    EXPECT_NE(lines[0].text.find(" Line 3."), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[0].text.find(" Column "), std::string::npos);
    EXPECT_NE(lines[0].text.find(" Byte index "), std::string::npos);
}

TEST(XmlParserTest, ParsingAfterTheFinalPieceFails)
{
    LogCapture log;
    XmlParser parser;
    // The final flag ends the document, so even a well-formed second one is refused, and s is not
    // added to the tree.
    ASSERT_TRUE(parser.Parse("<r/>", 4, true));
    EXPECT_FALSE(parser.Parse("<s/>", 4, true));
    EXPECT_EQ(Names(parser.GetElements()), "r");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].text.find("Failed to parse XML."), std::string::npos);
}

TEST(XmlParserTest, MalformedDocumentsFail)
{
    // One capture spans all the cases. The total at the end equals their number if each failure
    // logs a single line.
    LogCapture log;
    const char* cases[] = {
        "", "<r>", "<r></s>", "<r a=\"1\" a=\"2\"/>", "<r/><r/>", "text", "<r>&unknown;</r>",
        "<r>\xff</r>",
    };
    for (const char* document : cases)
        ParseAll(document, false);
    EXPECT_EQ(log.Lines().size(), std::size(cases));
}

TEST(XmlParserTest, DocumentTypeDeclarationsAreRefused)
{
    // Entity expansion and external entities both need a DOCTYPE.
    const char* cases[] = {
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<r>&b;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><r>&x;</r>",
        "<!DOCTYPE r SYSTEM \"http://127.0.0.1:1/r.dtd\"><r/>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r><r/>",
    };
    for (const char* document : cases) {
        // A new capture and parser for each document tie the one expected line to that document.
        LogCapture log;
        XmlParser parser;
        EXPECT_FALSE(parser.Parse(document, std::strlen(document), true)) << document;
        // The refusal comes before the root element is recorded, even in the last case, whose
        // declaration has no subset and no external identifier.
        EXPECT_EQ(parser.GetElements().Count(), 0u) << document;
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].text.find("document type declarations are not accepted"),
                  std::string::npos)
            << log.Lines()[0].text;
    }
}

TEST(XmlParserTest, NestingDepthIsCapped)
{
    // Builds a single chain of elements: nested(3) is <e><e><e></e></e></e>. The element count
    // therefore equals the depth.
    auto nested = [](uint32_t depth) {
        std::string document;
        for (uint32_t i = 0; i < depth; ++i)
            document += "<e>";
        for (uint32_t i = 0; i < depth; ++i)
            document += "</e>";
        return document;
    };
    EXPECT_EQ(ParseAll(nested(XmlParser::kMaxDepth)).Count(), XmlParser::kMaxDepth);

    LogCapture log;
    XmlParser parser;
    const std::string deep = nested(XmlParser::kMaxDepth + 1);
    EXPECT_FALSE(parser.Parse(deep.data(), deep.size(), true));
    // The elements down to the limit stay in the tree, and the one that exceeded it is not added.
    EXPECT_EQ(parser.GetElements().Count(), XmlParser::kMaxDepth);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].text.find("nested too deeply"), std::string::npos);
    // The refusal sticks.
    EXPECT_FALSE(parser.Parse("</e>", 4, true));
}

TEST(XmlParserTest, DocumentSizeIsCapped)
{
    LogCapture log;
    XmlParser parser;
    ASSERT_TRUE(parser.Parse("<r>", 3, false));
    // The piece that would pass the limit is refused before expat reads it.
    const std::string rest(XmlParser::kMaxDocumentBytes - 2, ' ');
    // The 3 bytes already taken plus kMaxDocumentBytes - 2 make one byte more than the limit, so
    // the count must run across pieces.
    EXPECT_FALSE(parser.Parse(rest.data(), rest.size(), false));
    EXPECT_FALSE(parser.Parse("</r>", 4, true));
    const auto lines = log.Lines();
    // Each of the two refused calls logs a line. The second piece has just 4 bytes and fails all
    // the same, because the parser does not recover from the first refusal.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].text.find("document too large"), std::string::npos);

    // Exactly at a limit is fine; one byte more is not.
    const std::string document = "<r>" + std::string(57, 'x') + "</r>";
    // 3 + 57 + 4 = 64. The check keeps the two limits below honest if the document is edited.
    ASSERT_EQ(document.size(), 64u);
    XmlParser atLimit(64);
    EXPECT_TRUE(atLimit.Parse(document.data(), document.size(), true));
    // With a limit of 63 the whole piece is turned away, so not even r is recorded.
    XmlParser overLimit(63);
    EXPECT_FALSE(overLimit.Parse(document.data(), document.size(), true));
    EXPECT_EQ(overLimit.GetElements().Count(), 0u);
}

} // namespace
} // namespace hv::common
