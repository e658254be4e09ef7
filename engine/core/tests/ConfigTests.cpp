/*
 * Checks the configuration store and the parser that fills it from text. The store is shared by
 * the whole process, so tests that depend on its content clear it before and after. CFG_ParseText
 * is tested on its own through the result it returns, with a table of texts, options, expected
 * values and expected errors. CFG_ReadText is then tested for how it merges such text into the
 * store.
 */
#include <gtest/gtest.h>

#include "core/Config.h"

namespace {

// A key needs the prefix 0x or 0X, then hex digits that fit 32 bits, with no blank on either side.
// Text that breaks this reads as 0: nine digits in "0x123456789" are too many, and "1234" has no
// prefix.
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
        // Starts at -1, a value the call does not report, so the check fails if found is left
        // unwritten.
        int found = -1;
        EXPECT_EQ(CFG_GetHex("BIG_SwapKey", &found), c.key) << c.text;
        // found tells whether the name is set, not whether its text is a valid key: "0xZZ" gives
        // key 0 with found 1. A caller cannot tell it from a real "0X00000000".
        EXPECT_EQ(found, 1) << c.text;
    }
    CFG_RemoveValue("BIG_SwapKey");
    int found = -1;
    EXPECT_EQ(CFG_GetHex("BIG_SwapKey", &found), 0u);
    EXPECT_EQ(found, 0);
    // The found pointer may be left out.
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
    // A missing name reads as 0 and resets found, which still holds 1 from the call before.
    EXPECT_EQ(CFG_GetInt("SNP_SizeMisc", &found), 0);
    EXPECT_EQ(found, 0);
    CFG_ClearValues();
    EXPECT_FALSE(CFG_IsDefined("Name"));
}

// Indices 0 to 3 have names; both the first index past the table and a negative one give "Unknown"
// instead of reading outside it.
TEST(Config, PlatformNamesAndUnknownOutsideTheTable) {
    const struct {
        int index;
        const char* name;
    } cases[] = {{0, "PC"}, {1, "X360"}, {2, "PS3"}, {3, "EDITOR"}, {4, "Unknown"}, {-1, "Unknown"}};
    for (const auto& c : cases) EXPECT_STREQ(CFG_GetPlatformName(c.index), c.name) << c.index;
}

}  // namespace

namespace {

// The paths differ on purpose in their last character: macros are replaced as they stand, with no
// slash added or removed. "<$projectpath$>/x" becomes "/proj/x", and "<$CURRPATH$>Sound" becomes
// "/data/Sound".
CFG_TextOptions Options(std::string target = "", std::vector<std::string> defines = {},
                        std::vector<std::string> undefines = {}) {
    CFG_TextOptions o;
    o.target = std::move(target);
    o.defines = std::move(defines);
    o.undefines = std::move(undefines);
    o.projectPath = "/proj";
    o.currPath = "/data/";
    o.exePath = "/exe";
    return o;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// 34 open blocks: the two beyond the limit are skipped, none is closed.
std::vector<std::string> DeepBlocksLeftOpen() {
    std::vector<std::string> e = {"line 33: blocks nested deeper than 32"};
    for (int line = 1; line <= 32; ++line) e.push_back("line " + std::to_string(line) + ": \"ifdef PC\" is not closed");
    e.push_back("2 blocks nested too deep are not closed");
    return e;
}

// Command-line defines are applied first, then its undefines, then the text runs. So X both
// defined and undefined there is undefined, while a "define PC" in the text brings back a PC
// undefined on the command line. A target from the options beats CFG_Target in the text and is
// also what the result reports: "Debug" over a text saying "Retail" gives CFG_Target = Debug.
TEST(ConfigText, DirectivesValuesAndBadLines) {
    using Values = std::map<std::string, std::string>;
    const struct Case {
        const char* what;
        // A std::string rather than a C string, because one case holds a zero byte and passes its
        // length, 10, so that the text does not end there.
        std::string text;
        // The length cases sit on both sides of the limit: "A=" plus CFG_MaxLineLength - 2
        // characters just fits, and one character more drops the whole line B.
        CFG_TextOptions options;
        // In the case of 40 nested blocks, the eight beyond the limit of 32 are skipped, A with
        // them. Their "else" and "endif" lines still pair with the skipped blocks, so C is read at
        // depth 32 and the last 32 "endif" lines close the rest.
        Values values;
        std::vector<std::string> errors;  // each a part of the error at its place
    } cases[] = {
        {"assignments, blanks and comments",
         "  A = 1 \n// c\n; c\n# c\nB=two words\nC = \"  q  \"\nD = x // trailing\nE = http://host\nF =\n",
         Options(), {{"A", "1"}, {"B", "two words"}, {"C", "  q  "}, {"D", "x"}, {"E", "http://host"}, {"F", ""}}, {}},
        {"the last assignment wins, names without regard to case", "Key = 1\nKEY = 2\n", Options(), {{"Key", "2"}}, {}},
        {"CRLF line ends and a byte-order mark", "\xEF\xBB\xBF" "A = 1\r\nB = 2\r\n", Options(), {{"A", "1"}, {"B", "2"}}, {}},
        {"ifdef and else follow define",
         "define FOO\nifdef FOO\nA=1\nelse\nA=2\nendif\nifdef BAR\nB=1\nelse\nB=2\nendif\n", Options(),
         {{"A", "1"}, {"B", "2"}}, {}},
        {"undef", "define FOO\nundef FOO\nifdef FOO\nA=1\nendif\n", Options(), {}, {}},
        {"we are PC", "ifdef PC\nP=pc\nendif\nifdef X360\nX=1\nendif\nifdef PS3\nS=1\nendif\nifdef EDITOR\nE=1\nendif\n",
         Options(), {{"P", "pc"}}, {}},
        {"an inner else stays off in an inactive block", "ifdef NO\nifdef PC\nA=1\nelse\nA=2\nendif\nendif\n", Options(),
         {}, {}},
        {"directives without regard to case and with a leading #", "IfDef pc\nA=1\nENDIF\n#ifdef PC\nB=1\n#endif\n",
         Options(), {{"A", "1"}, {"B", "1"}}, {}},
        {"a symbol defined on the command line", "ifdef FAST\nA=1\nendif\n", Options("", {"FAST"}), {{"A", "1"}}, {}},
        {"the platform undefined on the command line", "ifdef PC\nA=1\nelse\nA=0\nendif\n", Options("", {}, {"PC"}),
         {{"A", "0"}}, {}},
        {"the text defines after the command line", "define PC\nifdef PC\nA=1\nendif\n", Options("", {}, {"PC"}),
         {{"A", "1"}}, {}},
        {"undef on the command line beats its define", "ifdef X\nA=1\nendif\n", Options("", {"X"}, {"X"}), {}, {}},
        {"the text's target",
         "CFG_Target = Retail\nbegintarget Debug\nA=debug\nendtarget\nbegintarget retail\nA=retail\nendtarget\n",
         Options(), {{"A", "retail"}, {"CFG_Target", "Retail"}}, {}},
        {"the command line's target wins",
         "CFG_Target = Retail\nbegintarget Debug\nA=debug\nendtarget\nbegintarget Retail\nA=retail\nendtarget\n",
         Options("Debug"), {{"A", "debug"}, {"CFG_Target", "Debug"}}, {}},
        {"no target keeps no target block", "begintarget Retail\nA=1\nendtarget\nB=2\n", Options(), {{"B", "2"}}, {}},
        {"ifdef inside a target block", "begintarget T\nifdef PC\nA=1\nendif\nendtarget\n", Options("T"),
         {{"A", "1"}, {"CFG_Target", "T"}}, {}},
        {"path macros",
         "P = <$projectpath$>/x\nC = <$CURRPATH$>Sound\nE = <$exepath$>/Shaders\nU = <$other$>/y\nO = <$open\n", Options(),
         {{"P", "/proj/x"}, {"C", "/data/Sound"}, {"E", "/exe/Shaders"}, {"U", "<$other$>/y"}, {"O", "<$open"}},
         {"line 4: unknown macro \"<$other$>\"", "line 5: unknown macro \"<$open\""}},
        {"closing directives without their block", "endif\nelse\nendtarget\nA=1\n", Options(), {{"A", "1"}},
         {"line 1: \"endif\" without its \"ifdef\"", "line 2: \"else\" without", "line 3: \"endtarget\" without"}},
        {"a second else", "ifdef PC\nA=1\nelse\nA=2\nelse\nA=3\nendif\n", Options(), {{"A", "1"}}, {"line 5: \"else\""}},
        {"blocks left open", "ifdef PC\nA=1\nbegintarget T\n", Options(), {{"A", "1"}},
         {"line 1: \"ifdef PC\" is not closed by \"endif\"", "line 3: \"begintarget T\" is not closed by \"endtarget\""}},
        {"crossed blocks", "begintarget X\nifdef PC\nendtarget\nendif\nendtarget\nA=1\n", Options(), {{"A", "1"}},
         {"line 3: \"endtarget\" without its \"begintarget\""}},
        {"unknown directive", "include other.txt\nA=1\n", Options(), {{"A", "1"}},
         {"line 1: unknown directive \"include\""}},
        {"ifdef without a name keeps no line of its block", "ifdef\nA=1\nelse\nA=2\nendif\nB=3\n", Options(),
         {{"B", "3"}}, {"line 1: \"ifdef\" takes one name"}},
        {"define with two names", "define A B\nifdef A\nX=1\nendif\n", Options(), {}, {"line 1: \"define\" takes one name"}},
        {"endif with text", "ifdef PC\nendif PC\nA=1\n", Options(), {{"A", "1"}}, {"line 2: \"endif\" takes nothing"}},
        {"names missing or with blanks", "= 5\nA B = 1\n\"Q\" = 2\n", Options(), {},
         {"line 1: expected \"name = value\"", "line 2: expected", "line 3: expected"}},
        {"lines up to the limit",
         "A=" + std::string(CFG_MaxLineLength - 2, 'y') + "\nB=" + std::string(CFG_MaxLineLength - 1, 'z') + "\nC=1\n",
         Options(), {{"A", std::string(CFG_MaxLineLength - 2, 'y')}, {"C", "1"}}, {"line 2: longer than 1023"}},
        {"a zero byte", std::string("A=1\0x\nB=2\n", 10), Options(), {{"B", "2"}}, {"line 1: holds a zero byte"}},
        {"nesting up to the limit", Repeat("ifdef PC\n", int(CFG_MaxNesting)) + "A=1\n" +
                                        Repeat("endif\n", int(CFG_MaxNesting)) + "B=2\n",
         Options(), {{"A", "1"}, {"B", "2"}}, {}},
        {"nesting beyond the limit skips the deeper blocks",
         Repeat("ifdef PC\n", 40) + "A=1\n" + Repeat("else\nendif\n", 8) + "C=1\n" + Repeat("endif\n", 32) + "B=2\n",
         Options(), {{"B", "2"}, {"C", "1"}}, {"line 33: blocks nested deeper than 32"}},
        {"deep blocks left open", Repeat("ifdef PC\n", 34), Options(), {}, DeepBlocksLeftOpen()},
    };
    for (const Case& c : cases) {
        // Adds the case's description to a failure, since the checks below are shared by the whole
        // table.
        SCOPED_TRACE(c.what);
        const CFG_TextResult r = CFG_ParseText(c.text, c.options);
        // Catches values that should not be there; the loop below looks up expected names and
        // would miss extra ones.
        EXPECT_EQ(r.values.size(), c.values.size());
        for (const auto& [name, value] : c.values) {
            const auto it = r.values.find(name);
            if (it == r.values.end())
                ADD_FAILURE() << name << " is not set";
            else
                EXPECT_EQ(it->second, value) << name;
        }
        // The count and the kept list agree here because no case has more errors than the list
        // keeps.
        EXPECT_EQ(r.errorCount, c.errors.size());
        // Must stop the test on a mismatch: the loop below indexes r.errors by the expected count.
        ASSERT_EQ(r.errors.size(), c.errors.size()) << ::testing::PrintToString(r.errors);
        for (size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_NE(r.errors[i].find(c.errors[i]), std::string::npos) << r.errors[i];
    }
}

TEST(ConfigText, ErrorsAreCountedBeyondTheOnesKept) {
    const CFG_TextResult r = CFG_ParseText(Repeat("bogus\n", 100), Options());
    EXPECT_EQ(r.errorCount, 100u);
    EXPECT_EQ(r.errors.size(), CFG_TextResult::kMaxKeptErrors);
    EXPECT_NE(r.errors.back().find("line 64:"), std::string::npos) << r.errors.back();
}

TEST(ConfigText, ReadingSetsTheValuesAndKeepsTheOthers) {
    CFG_ClearValues();
    CFG_SetValue("Earlier", "kept");
    CFG_SetValue("SNP_SizeMisc", "1");
    // Replaces SNP_SizeMisc, adds new names and leaves "Earlier" alone, as the text does not
    // mention it.
    CFG_ReadText("big_swapkey = 0x00010003\nSNP_SizeMisc = 256\nifdef PC\nProjectID = TOLM\nendif\n", Options());
    int found = 0;
    EXPECT_EQ(CFG_GetHex("BIG_SwapKey", &found), 0x00010003u) << "names match without regard to case";
    EXPECT_EQ(found, 1);
    EXPECT_EQ(CFG_GetInt("SNP_SizeMisc"), 256);
    std::string v;
    EXPECT_TRUE(CFG_GetValue("ProjectID", v));
    EXPECT_EQ(v, "TOLM");
    EXPECT_TRUE(CFG_GetValue("Earlier", v));
    EXPECT_EQ(v, "kept");
    EXPECT_FALSE(CFG_IsDefined("CFG_Target")) << "no target, no value";
    // A target named in the text itself does reach the store.
    CFG_ReadText("CFG_Target = Demo\n", Options());
    EXPECT_TRUE(CFG_GetValue("CFG_Target", v));
    EXPECT_EQ(v, "Demo");
    // Leaves nothing behind for tests that run later in the process.
    CFG_ClearValues();
}

}  // namespace
