/*
 * Feeds argument lists to the command line parser and checks the fields of the result. Each test
 * goes through Parse, which puts a program name in front as a real argv has. An argument the
 * parser cannot use does not stop it: it lands in the ignored list, and its option keeps the
 * default.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/CommandLine.h"

namespace {

// args is a local copy, so the c_str pointers in argv stay valid for the whole parse.
ENG_CommandLine Parse(std::vector<std::string> args) {
    std::vector<const char*> argv = {"QelStandalone"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return ENG_ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, DataFolderAndTheMainOptions) {
    // A value may be the next argument or follow an equals sign. World keys are hexadecimal with
    // or without 0x, so 1C is 0x1C.
    ENG_CommandLine cl = Parse({"DemoData", "-LimitFrame", "90", "-wol", "0x0001A2B3", "-wog=1C", "-nosound"});
    EXPECT_EQ(cl.dataFolder, "DemoData");
    EXPECT_EQ(cl.limitFrame, 90);
    EXPECT_EQ(cl.worldList, 0x0001A2B3u);
    EXPECT_EQ(cl.worldGroup, 0x1Cu);
    EXPECT_TRUE(cl.noSound);
    EXPECT_TRUE(cl.ignored.empty());
}

TEST(CommandLine, SkipMipsTakesTwoOrTheValueAfterItsColon) {
    // The bare option means 2, and only a colon brings another value. 0 is a real value, apart
    // from the default -1, so a written -1 is refused.
    const struct {
        std::vector<std::string> args;
        int32_t skip;
        size_t ignored;
    } cases[] = {{{}, -1, 0}, {{"-skipmips"}, 2, 0}, {{"-SkipMips:5"}, 5, 0}, {{"-skipmips:0"}, 0, 0},
                 {{"-skipmips:x"}, -1, 1}, {{"-skipmips:-1"}, -1, 1}, {{"-skipmips=3"}, -1, 1}};
    for (const auto& c : cases) {
        ENG_CommandLine cl = Parse(c.args);
        EXPECT_EQ(cl.skipMips, c.skip) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(cl.ignored.size(), c.ignored);
    }
}

TEST(CommandLine, DefaultsRunUntilTheWindowCloses) {
    ENG_CommandLine cl = Parse({});
    EXPECT_TRUE(cl.dataFolder.empty());
    EXPECT_EQ(cl.limitFrame, -1);
    EXPECT_EQ(cl.worldList, 0u);
    EXPECT_EQ(cl.worldGroup, 0u);
}

TEST(CommandLine, OptionNamesIgnoreCaseAndValuesMayBeNegative) {
    // The -1 is taken as the option's value although it starts with a dash, while /Data is a
    // folder, not an option.
    ENG_CommandLine cl = Parse({"-limitframe", "-1", "-NOSECTOAPPLY", "-res", "1280", "720", "60", "/Data"});
    EXPECT_EQ(cl.limitFrame, -1);
    EXPECT_TRUE(cl.noSectorApply);
    EXPECT_EQ(cl.resWidth, 1280);
    EXPECT_EQ(cl.resHeight, 720);
    EXPECT_EQ(cl.resRate, 60);
    EXPECT_EQ(cl.dataFolder, "/Data");

    // Read as octal, 060 would be 48 and 010 would be 8.
    cl = Parse({"-LimitFrame", "060", "-projectid", "010"});
    EXPECT_EQ(cl.limitFrame, 60) << "numbers are decimal, leading zeros included";
    EXPECT_EQ(cl.projectId, 10);
}

TEST(CommandLine, RepeatableConfigurationDefines) {
    ENG_CommandLine cl = Parse({"-cfg-define", "A", "-cfg-define=B", "-cfg-undef", "C", "-cfg-target", "PC"});
    EXPECT_EQ(cl.cfgDefines, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(cl.cfgUndefines, (std::vector<std::string>{"C"}));
    EXPECT_EQ(cl.cfgTarget, "PC");
}

TEST(CommandLine, TheGamesOwnOptions) {
    ENG_CommandLine cl = Parse({"-tolmsave", "demo1", "-tolmrunandsave", "run a", "save b", "12", "-CheckFpsMem",
                                "-mrdprt"});
    EXPECT_EQ(cl.tolmSave, "demo1");
    EXPECT_EQ(cl.tolmRunAndSave[0], "run a");
    EXPECT_EQ(cl.tolmRunAndSave[1], "save b");
    EXPECT_EQ(cl.tolmRunAndSaveNumber, 12);
    EXPECT_TRUE(cl.checkFpsMem);
    EXPECT_FALSE(cl.fpsMem);
    EXPECT_TRUE(cl.mrdprt);
    EXPECT_FALSE(cl.mrdras);
    // The option takes three values together. When the number is bad, none of them is kept and all
    // four arguments become one ignored entry, joined by spaces.
    cl = Parse({"-tolmrunandsave", "a", "b", "many"});
    EXPECT_TRUE(cl.tolmRunAndSave[0].empty()) << "a bad number leaves the option unset";
    EXPECT_EQ(cl.ignored, (std::vector<std::string>{"-tolmrunandsave a b many"}));
}

struct IgnoredCase {
    std::vector<std::string> args;
    std::vector<std::string> ignored;
};

TEST(CommandLine, UnknownOrMalformedOptionsAreIgnoredAndTheRestStillApplies) {
    // An option with a bad value is listed together with that value, but one short of values by
    // its name alone, as with -res and two of its three numbers. 99999999999 does not fit 32 bits,
    // and the second bare argument is ignored because the first is already the folder.
    const IgnoredCase cases[] = {
        {{"-frobnicate", "-LimitFrame", "3"}, {"-frobnicate"}},
        {{"-LimitFrame", "many"}, {"-LimitFrame many"}},
        {{"-LimitFrame", "99999999999"}, {"-LimitFrame 99999999999"}},
        {{"-LimitFrame", "0x10"}, {"-LimitFrame 0x10"}},
        {{"-wol", "0xNOTHEX"}, {"-wol 0xNOTHEX"}},
        {{"-wol", "123456789"}, {"-wol 123456789"}},  // more than eight hex digits
        {{"-wol"}, {"-wol"}},
        {{"-res", "640", "480"}, {"-res"}},
        {{"-nosound=1"}, {"-nosound=1"}},
        {{"A", "B"}, {"B"}},
        {{"-"}, {"-"}},
    };
    for (const IgnoredCase& c : cases) {
        ENG_CommandLine cl = Parse(c.args);
        EXPECT_EQ(cl.ignored, c.ignored) << c.args[0];
    }
    ENG_CommandLine cl = Parse({"-frobnicate", "-LimitFrame", "3"});
    EXPECT_EQ(cl.limitFrame, 3);
    cl = Parse({"-LimitFrame", "many"});
    EXPECT_EQ(cl.limitFrame, -1) << "a bad value leaves the default";
}

}  // namespace
