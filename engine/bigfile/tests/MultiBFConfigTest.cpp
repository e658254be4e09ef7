/*
 * Feeds mount configuration text to big::MultiBFConfigParser and compares the error count, the
 * mount records and the messages it leaves behind. Two case tables cover single lines, one for
 * accepted mounts and one for refused or dropped ones; the remaining tests cover variable
 * expansion, line splitting and reading from disk. ParseText takes the text directly, while Parse
 * first reads the named file below the base path given to SYS_SetBasePath. Both return the number
 * of errors, and a bad line costs only itself: parsing goes on with the next one.
 */
#include "bigfile/MultiBFConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Sys.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

using big::MountRecord;
using big::MultiBFConfigParser;

struct Good {
    const char* name;
    std::string text;
    std::string mountPath;
    // The mount path split at its slashes, so the root "/" has no components.
    std::vector<std::string> components;
    std::string source;  // below the configuration folder "cfg"
    // Expected in lower case, whereas the source path keeps its case; "*.*" is stored as "*", and
    // an empty group <> gives no patterns.
    std::vector<std::string> patterns;
    // Follows the ending of the source text: ".bf" in either case means a big file, anything else
    // here a folder. The test creates none of these sources.
    uint32_t kind;
    bool subDirs;
};

TEST(MultiBFConfig, MountLines) {
    // A variable name is replaced only where no letter touches it. With DATA = content, DATA2
    // becomes content2, but DATAX and xDATA stay as they are. A value put in is not searched for
    // its own name again, so D = D_D turns /D/ into /D_D/ and stops there.
    const Good cases[] = {
        {"root with sub-directories", "//... //game.bf <*>\n", "/", {}, "cfg/game.bf", {"*"}, big::kMountBigFile, true},
        {"one directory", "//sound/ //loose <*.WAV *.ogg>\n", "/sound/", {"sound"}, "cfg/loose", {"*.wav", "*.ogg"},
         big::kMountFolder, false},
        {"deeper, with sub-directories", "//a/b/... //x/Y.BF <*.*>\n", "/a/b/", {"a", "b"}, "cfg/x/Y.BF", {"*"},
         big::kMountBigFile, true},
        {"empty pattern group", "// //d <>\n", "/", {}, "cfg/d", {}, big::kMountFolder, false},
        {"tabs, CR LF, patterns split at < and >", "//\t//d\t<a.txt><b?.bin>\r\n", "/", {}, "cfg/d",
         {"a.txt", "b?.bin"}, big::kMountFolder, false},
        {"quoted source with blanks", "//x/ \"//my data/c.bf\" <*>\n", "/x/", {"x"}, "cfg/my data/c.bf", {"*"},
         big::kMountBigFile, false},
        {"backslashes in the mount path", "//a\\b/ //d <*>\n", "/a/b/", {"a", "b"}, "cfg/d", {"*"},
         big::kMountFolder, false},
        {"variable as a path component", "set DATA = content\n//... //DATA/main.bf <*>\n", "/", {},
         "cfg/content/main.bf", {"*"}, big::kMountBigFile, true},
        {"longer names and letters next to the name are kept",
         "set DATA = content\n//... //DATAX/DATA2/xDATA/main.bf <*>\n", "/", {}, "cfg/DATAX/content2/xDATA/main.bf",
         {"*"}, big::kMountBigFile, true},
        {"a value holding its own name is put in once", "set D = D_D\n//D/ //D/f <*>\n", "/D_D/", {"D_D"},
         "cfg/D_D/f", {"*"}, big::kMountFolder, false},
        {"a later set replaces the value", "set V = a\nset V = b\n//V/ //V <*>\n", "/b/", {"b"}, "cfg/b", {"*"},
         big::kMountFolder, false},
    };
    for (const Good& c : cases) {
        MultiBFConfigParser parser("cfg/main.txt");
        EXPECT_EQ(parser.ParseText(c.text), 0) << c.name;
        // Must be an ASSERT, since Mounts()[0] is read right after it; a failure also ends the
        // remaining cases.
        ASSERT_EQ(parser.Mounts().size(), 1u) << c.name;
        const MountRecord& m = parser.Mounts()[0];
        EXPECT_EQ(m.mountPath, c.mountPath) << c.name;
        EXPECT_EQ(m.components, c.components) << c.name;
        EXPECT_EQ(m.sourcePath, c.source) << c.name;
        EXPECT_EQ(m.patterns, c.patterns) << c.name;
        EXPECT_EQ(m.kind, c.kind) << c.name;
        EXPECT_EQ(m.subDirs, c.subDirs) << c.name;
    }
}

struct Bad {
    const char* text;
    const char* message;  // the part after "error : "; null: dropped without an error
};

TEST(MultiBFConfig, DamagedLines) {
    // The refused sources are quoted without their leading "//" and with backslashes turned into
    // slashes, so ///etc is reported as /etc. A drive letter followed by a slash is an error,
    // while D:x, with no slash after the colon, is dropped silently. The path a/../../b is refused
    // because it goes down one level and up two.
    const Bad cases[] = {
        {"/x //y <*>", "Syntax error : Word[0] should start with //"},
        {"//x/ /y <*>", "Syntax error : Word[1] should start with //"},
        {"//x/", "Syntax error : Word[1] should start with //"},
        {"//x //y <*>", "Syntax error : Word[0] should end with \"/\" or \"/...\". Found //x"},
        {"//x/ //y", "Syntax error : found \"\", expected \"<\""},
        {"//x/ //y *>", "Syntax error : found \"*\", expected \"<\""},
        {"//x/ //y <*", "Syntax error : found \"*\", expected \">\""},
        {"set A B C", "Syntax error : found \"B\", expected \"=\" "},
        {"set A =", "Syntax error : set needs a name, \"=\" and a value"},
        {"//x/ //1:x <*>", nullptr},
        {"//x/ //D:x <*>", nullptr},
        // Sources outside the configuration's folder.
        {"//x/ //D:\\games\\a.bf <*>", "source D:/games/a.bf refused: an absolute path (sources lie below the "
                                       "configuration's folder)"},
        {"//x/ ///etc <*>", "source /etc refused: an absolute path (sources lie below the configuration's folder)"},
        {"//x/ //\\\\server\\share <*>",
         "source //server/share refused: a network path (sources lie below the configuration's folder)"},
        {"//x/ //a/../../b <*>",
         "source a/../../b refused: a path that leaves the configuration's folder (sources lie below the "
         "configuration's folder)"},
    };
    for (const Bad& c : cases) {
        MultiBFConfigParser parser("cfg/main.txt");
        const int errors = parser.ParseText(std::string("; first\n") + c.text + "\n//ok/ //fine <*>\n");
        EXPECT_EQ(parser.Mounts().size(), 1u) << c.text;  // the good line after it still counts
        if (!c.message) {
            EXPECT_EQ(errors, 0) << c.text;
            continue;
        }
        EXPECT_EQ(errors, 1) << c.text;
        ASSERT_EQ(parser.Messages().size(), 1u) << c.text;
        EXPECT_EQ(parser.Messages()[0], std::string("cfg/main.txt(2) : error : ") + c.message);
    }
}

TEST(MultiBFConfig, AVariableCannotUnframeTheMountPath) {
    MultiBFConfigParser parser("main.txt");
    // The line passes the check for its leading "//" and closing "/" as written. Only then does
    // the variable named "/" turn /1/ into x1x, so the framing has to be checked again after
    // expansion.
    EXPECT_EQ(parser.ParseText("set / = x\n//1/ //y <*>\n"), 1);
    EXPECT_TRUE(parser.Mounts().empty());
    ASSERT_EQ(parser.Messages().size(), 1u);
    EXPECT_EQ(parser.Messages()[0],
              "main.txt(2) : error : mount path x1x does not begin and end with \"/\" after the variables are put in");
}

TEST(MultiBFConfig, VariablesThatExpandEachOtherCannotGrowWithoutBound) {
    std::string text;
    std::string many;
    // The dashes keep each B free of neighbouring letters, so each one is replaceable. Full
    // expansion of A would give 200 * 400 + 200 = 80,200 characters from two short set lines; the
    // parser reports one error and adds no mount instead.
    for (int i = 0; i < 200; ++i) many += "B-";
    text += "set A = " + many + "\nset B = " + std::string(400, 'C') + "\n//x/ //A <*>\n";
    MultiBFConfigParser parser("main.txt");
    EXPECT_EQ(parser.ParseText(text), 1);
    EXPECT_TRUE(parser.Mounts().empty());
}

TEST(MultiBFConfig, CommentsBlankLinesAndLongLines) {
    MultiBFConfigParser empty("main.txt");
    EXPECT_EQ(empty.ParseText("; a comment\n\n   \n;; more\n"), 0);
    EXPECT_TRUE(empty.Mounts().empty());
    // Comments and blank lines count too, which keeps the line numbers in messages true to the
    // text.
    EXPECT_EQ(empty.Lines(), 4);

    // 1,023 characters fit the read buffer; the rest of the line is read as the next line.
    MultiBFConfigParser longLine("main.txt");
    // The first mount takes 12 characters, so the first read ends 1,011 blanks later. The second
    // begins with the remaining 89 blanks, which must not stop //z/ from being parsed.
    std::string line = "//x/ //y <*>" + std::string(1100, ' ') + "//z/ //w <*>\n";
    EXPECT_EQ(longLine.ParseText(line), 0);
    EXPECT_EQ(longLine.Lines(), 2);
    EXPECT_EQ(longLine.Mounts().size(), 2u);

    MultiBFConfigParser noFolder("main.txt");
    noFolder.ParseText("//x/ //y.bf <*>\n");
    ASSERT_EQ(noFolder.Mounts().size(), 1u);
    EXPECT_EQ(noFolder.Mounts()[0].sourcePath, "y.bf");
}

TEST(MultiBFConfig, ParseReadsTheFileBelowTheBasePathAndDebugOut) {
    qeltest::TempDir dir;
    ASSERT_TRUE(qeltest::WriteTextFile(dir / "main.cfg", "set DriveName = Disc1\r\n//... //game.bf <*>\r\n//snd/ //s <*.WAV>\r\n"));
    SYS_SetBasePath((dir.Path() + "/").c_str());
    MultiBFConfigParser parser("main.cfg");
    EXPECT_EQ(parser.Parse(), 0);
    // The base path outlives the parser, so it is changed back before the first ASSERT that could
    // leave the test early.
    SYS_SetBasePath("");
    EXPECT_EQ(parser.GetValue("DriveName"), "Disc1");
    EXPECT_EQ(parser.GetValue("Missing"), "");
    ASSERT_EQ(parser.Mounts().size(), 2u);
    EXPECT_EQ(parser.Mounts()[0].sourcePath, dir.Path() + "/game.bf");
    EXPECT_EQ(parser.DebugOut(), ">> MultiBFConfigParser::debugOut()\n/ <-> " + dir.Path() +
                                     "/game.bf [subDirs : yes] [FileSys : BigFile]\n\t*\n/snd/ <-> " + dir.Path() +
                                     "/s [subDirs : no] [FileSys : Win32]\n\t*.wav\n<< MultiBFConfigParser::debugOut()\n");

    // A file that cannot be read counts as one error.
    MultiBFConfigParser missing("absent.cfg");
    EXPECT_EQ(missing.Parse(), 1);
}

TEST(MultiBFConfig, ParseReadsATextOfMoreThan16MiBWhole) {
    qeltest::TempDir dir;
    std::string text = "//first/ //a <*>\n";
    const std::string comment = "; " + std::string(60, 'x') + "\n";
    while (text.size() <= (size_t(16) << 20)) text += comment;
    // The loop ends at 17 + 266,305 * 63 = 16,777,232 bytes, 16 past 16 MiB, so this mount lies
    // wholly beyond that mark. A reader that cut the text there would still report no error; only
    // the missing second mount would show it.
    text += "//last/ //b.bf <*>\n";
    ASSERT_TRUE(qeltest::WriteTextFile(dir / "big.cfg", text));
    SYS_SetBasePath((dir.Path() + "/").c_str());
    MultiBFConfigParser parser("big.cfg");
    // Kept in a variable so that the base path is changed back before anything is checked.
    const int errors = parser.Parse();
    SYS_SetBasePath("");
    EXPECT_EQ(errors, 0);
    ASSERT_EQ(parser.Mounts().size(), 2u);
    EXPECT_EQ(parser.Mounts()[0].mountPath, "/first/");
    EXPECT_EQ(parser.Mounts()[1].mountPath, "/last/");
}

}  // namespace
