#include "hv/common/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv/common/Logger.h"
#include "log_capture.h"

namespace hv::common {
namespace {

using hv::common::testing::LogCapture;

using Options = std::vector<std::pair<std::string, std::string>>;

Options OptionsOf(const CommandLine& line)
{
    Options out;
    for (const CommandLine::Argument& a : line)
        out.emplace_back(a.name.ToStdString(), a.value.ToStdString());
    return out;
}

std::vector<std::string> Tokens(const char* text)
{
    HybridArray<String> tokens;
    CommandLine::Tokenize(String(text), tokens);
    std::vector<std::string> out;
    for (const String& t : tokens)
        out.push_back(t.ToStdString());
    return out;
}

TEST(CommandLineParse, ProcessArguments)
{
    struct Case {
        std::vector<std::string> argv;
        Options options;
    };
    const Case cases[] = {
        {{"prog", "-a", "1", "-b", "-c", "x", "y"}, {{"a", "1"}, {"b", ""}, {"c", "x"}}},
        {{"prog", "-n", "-5"}, {{"n", ""}, {"5", ""}}},
        {{"prog", "-a", "1", "-a", "2"}, {{"a", "1"}, {"a", "2"}}},
        {{"prog", "--long", "v"}, {{"-long", "v"}}},
        {{"-skipped", "v"}, {}},  // the first element is the program
        {{"prog", "-bad", "\xC3\x41"}, {{"bad", ""}}},  // not UTF-8: empty
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage = c.argv;
        std::vector<char*> argv;
        for (std::string& s : storage)
            argv.push_back(s.data());
        EXPECT_EQ(OptionsOf(CommandLine(static_cast<int>(argv.size()), argv.data())), c.options);
    }
}

TEST(CommandLineParse, LookUpsSeeTheLastOccurrence)
{
    CommandLine line(String("prog -a 1 -a 2 -num abc -size 12"));
    EXPECT_EQ(line.GetString(String("a"), String("d")), String("2"));
    EXPECT_EQ(line.GetString(String("A"), String("d")), String("d"));  // case-sensitive
    EXPECT_EQ(line.GetInt(String("num"), 7), 0u);
    EXPECT_EQ(line.GetInt(String("size"), 7), 12u);
    EXPECT_EQ(line.GetInt(String("missing"), 7), 7u);
    EXPECT_TRUE(line.HasArgument(String("num")));
    EXPECT_FALSE(line.HasArgument(String("prog")));

    EXPECT_FALSE(line.AddArgument(String("a"), String("3")));
    EXPECT_EQ(line.Count(), 4u);
    EXPECT_TRUE(line.AddArgument(String("new"), String("v")));
    line.SetArgument(String("a"), String("9"));
    EXPECT_EQ(line.GetString(String("a"), String("")), String("9"));
    EXPECT_EQ(line.Count(), 5u);
}

TEST(CommandLineParse, ToStringQuotesEveryPiece)
{
    CommandLine line;
    EXPECT_EQ(line.ToString(), String(""));
    EXPECT_TRUE(line.AddArguments(String("-a 1 -b")));
    EXPECT_EQ(line.ToString(), String("\"-a\" \"1\" \"-b\" \"\" "));
}

TEST(CommandLineTokenize, QuotesAndBackslashes)
{
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"-path \"E:/Program Files/x\" -q", {"-path", "E:/Program Files/x", "-q"}},
        {"-a \"b", {}},                              // open quote: nothing
        {"a\\\\b", {"a\\b"}},                        // two backslashes give one
        {"a\\\"b", {"a\\\"b"}},                      // escaped quote stays, no quoting
        {"a\\ b", {"a", "b"}},                       // backslash before a blank
        {"\"a\\ b\"", {"a\\ b"}},                    // ... inside quotes it stays
        {"  x   y  ", {"x", "y"}},                   // no empty words
        {"\"\" z", {"z"}},
        {"end\\", {"end"}},                          // trailing backslash dropped
        {"a\\b", {"a\\b"}},
        {"\"one\"\"two\" three", {"onetwo", "three"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;

    CommandLine line;
    line.AddArguments(String("-a \"b"));
    EXPECT_EQ(line.Count(), 0u);
}

TEST(CommandLineSecrets, LoggedFormHidesSecretValues)
{
    CommandLine line(String("prog -kesto_cookie 12345 -kesto_product_id 7 -Password hunter2 "
                            "-auth_token abc -kesto_exe_path /g/game -flag"));
    const std::string logged = line.ToLogString().ToStdString();
    EXPECT_EQ(logged.find("12345"), std::string::npos);
    EXPECT_EQ(logged.find("hunter2"), std::string::npos);
    EXPECT_EQ(logged.find("abc"), std::string::npos);
    EXPECT_NE(logged.find("\"-kesto_cookie\" \"***\" "), std::string::npos);
    EXPECT_NE(logged.find("\"-kesto_product_id\" \"7\" "), std::string::npos);
    EXPECT_NE(logged.find("\"-kesto_exe_path\" \"/g/game\" "), std::string::npos);
    // The plain form keeps everything: it is used to start the launcher again.
    EXPECT_NE(line.ToString().ToStdString().find("12345"), std::string::npos);

    LogCapture log;
    HV_LOG_ERROR << "Arguments: " << line;
    HV_LOG_ERROR << line;
    EXPECT_EQ(log.All().find("12345"), std::string::npos);
    EXPECT_NE(log.All().find("Arguments: \"-kesto_cookie\" \"***\""), std::string::npos);

    EXPECT_EQ(CommandLine::MaskSecrets(String("-x 1 -kesto_cookie 42 -y")), String("-x 1 -kesto_cookie *** -y"));
    EXPECT_EQ(CommandLine::MaskSecrets(String("-password \"a b")), String("***"));
}

// A secret may begin with "-": parsing takes it for the next option, and
// the log must hide it all the same.
TEST(CommandLineSecrets, SecretThatLooksLikeAnOptionIsMaskedToo)
{
    struct Case {
        const char* text;
        const char* logged;
    };
    const Case cases[] = {
        {"prog -password -s3cr3t -x 1", "\"-password\" \"***\" \"-x\" \"1\" "},
        {"prog -kesto_cookie --s3cr3t", "\"-kesto_cookie\" \"***\" "},
        {"prog -x 1 -auth_token -s3cr3t tail", "\"-x\" \"1\" \"-auth_token\" \"***\" "},
        {"prog -password", "\"-password\" \"\" "},  // nothing to hide
    };
    for (const Case& c : cases) {
        const CommandLine line{String(c.text)};
        EXPECT_EQ(line.ToLogString().ToStdString(), c.logged) << c.text;
        EXPECT_EQ(CommandLine::MaskSecrets(String(c.text)).ToStdString().find("s3cr3t"), std::string::npos)
            << c.text;
    }
    EXPECT_EQ(CommandLine::MaskSecrets(String("-x 1 -password -s3cr3t -y")), String("-x 1 -password *** -y"));
}

} // namespace
} // namespace hv::common
