/*
 * Checks how the bytes of a language file become a table of keys and texts, and how a second file
 * fills the gaps. The fixture writes the bytes to a temporary folder, loads them into its own
 * Localization and looks keys up through a short helper. Tests that need another load result build
 * a further Localization beside it. Lookups also leave a trace, because the report of unused keys
 * depends on which were asked for earlier.
 */
#include "hv/common/Localization.h"

#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "temp_folder.h"

namespace hv::common {
namespace {

using hv::common::testing::LogCapture;
using hv::common::testing::TempFolder;

class LocalizationFile : public ::testing::Test {
protected:
    // Loads a language file of exactly these bytes.
    void Load(const std::string& bytes, const std::string& second = "   ")
    {
        folder_.Write("lang.txt", bytes);
        loc_.Load(String(folder_ / "lang.txt"), String(second));
    }
    String T(const char* key) { return loc_.Translate(String(key)); }

    TempFolder folder_;
    Localization loc_;
};

TEST_F(LocalizationFile, LinesOfKeyTabText)
{
    // Four entries remain: Key, Alone, Twice and Last. A line without a key, without a tab or with
    // a second tab is dropped, a key without text stands for itself, and of two equal keys the
    // later line wins.
    Load(" Key \t Text \r\n"
         "Alone\t\r\n"
         "\tNoKey\r\n"
         "NoTab\r\n"
         "K\tA\tB\r\n"
         "\r\n"
         "Twice\tfirst\r\n"
         "Twice\tsecond\r\n"
         "Last\tno line end");
    EXPECT_FALSE(loc_.LanguageFileFailed());
    EXPECT_EQ(T("Key"), String("Text"));
    EXPECT_EQ(T("Alone"), String("Alone"));
    EXPECT_EQ(T("Twice"), String("second"));
    EXPECT_EQ(T("Last"), String("no line end"));
    EXPECT_EQ(T("K"), String(""));
    EXPECT_EQ(T("NoTab"), String(""));
    EXPECT_EQ(loc_.GetLanguageTableCount(), 4u);
    // The second file name is blank: not read.
    EXPECT_TRUE(loc_.SecondFileFailed());
}

// Trimming takes any Unicode white space and zeros at the ends; zeros
// inside a key or text are dropped.
TEST_F(LocalizationFile, UnicodeSpacesAndZerosAroundAndInsideFields)
{
    // The length has to be given because the literal contains zeros, at which the constructor
    // would otherwise stop.
    Load(std::string("\xC2\xA0Wide\xE3\x80\x80\t\xE2\x80\x83text\xE2\x80\xA8\r\n"
                     "Ze\0ro\tte\0xt\0\r\n"
                     "\0\t\0\r\n"
                     "Gap\t\xC2\xA0\0\r\n",
                     50));
    EXPECT_EQ(T("Wide"), String("text"));
    EXPECT_EQ(T("Zero"), String("text"));
    EXPECT_EQ(T("Gap"), String("Gap"));
    // Wide, Zero and Gap; the line made of zeros around a tab has no key left.
    EXPECT_EQ(loc_.GetLanguageTableCount(), 3u);
}

TEST_F(LocalizationFile, LineFeedsAloneDoNotEndLines)
{
    // Only \r\n ends a line, so this is a single line with two tabs and is dropped. The file below
    // has one tab and keeps its line feed inside the text.
    Load("A\tone\nB\ttwo\n");
    EXPECT_EQ(loc_.GetLanguageTableCount(), 0u);
    Localization single;
    folder_.Write("one.txt", "A\tone\nmore");
    single.Load(String(folder_ / "one.txt"), String(""));
    EXPECT_EQ(single.Translate(String("A")), String("one\nmore"));
}

TEST_F(LocalizationFile, ByteOrderMarkAndInvalidUtf8)
{
    // The mark is not skipped but becomes part of the first key.
    Load("\xEF\xBB\xBFKey\tText\r\n");
    EXPECT_EQ(T("Key"), String(""));
    EXPECT_EQ(T("\xEF\xBB\xBFKey"), String("Text"));

    Localization broken;
    // C3 opens a two-byte character that 41 cannot continue. This one bad line costs the whole
    // table, the good line included.
    folder_.Write("bad.txt", "Good\tText\r\nBad\t\xC3\x41\r\n");
    broken.Load(String(folder_ / "bad.txt"), String(""));
    EXPECT_FALSE(broken.LanguageFileFailed());  // opened, but gives nothing
    EXPECT_EQ(broken.GetLanguageTableCount(), 0u);
}

TEST_F(LocalizationFile, MissingFilesAndSecondTable)
{
    folder_.Write("en.txt", "OnlyEnglish\tEnglish text\r\nBoth\tEnglish\r\n");
    Load("Both\tDeutsch\r\n", folder_ / "en.txt");
    EXPECT_FALSE(loc_.SecondFileFailed());
    EXPECT_EQ(T("Both"), String("Deutsch"));
    // The English table stands in where the language lacks a text.
    EXPECT_EQ(T("OnlyEnglish"), String("English text"));

    Localization none;
    none.Load(String(folder_ / "missing.txt"), String(folder_ / "missing2.txt"));
    EXPECT_TRUE(none.LanguageFileFailed());
    EXPECT_TRUE(none.SecondFileFailed());
    EXPECT_EQ(none.Translate(String("x")), String(""));
}

TEST_F(LocalizationFile, ReportsKeysNeverAskedFor)
{
    Load("One\t1\r\nTwo\t2\r\nThree\t3\r\n");
    EXPECT_EQ(T("Two"), String("2"));
    EXPECT_EQ(T("Two"), String("2"));
    EXPECT_EQ(T("Missing"), String(""));
    const int32_t saved = Logger::Get(0).GetLevel();
    Logger::Get(0).SetLevel(kLogDebug);
    // Created after the lookups, so that only lines from the report are captured.
    LogCapture log;
    loc_.ReportUnusedKeys();
    // Put back before the first ASSERT, which could leave the test early.
    Logger::Get(0).SetLevel(saved);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    std::vector<std::string> texts{lines[0].text, lines[1].text};
    // Sorted because the order of the report is not part of the check.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"One is unused", "Three is unused"}));
    EXPECT_EQ(lines[0].level, kLogDebug);
}

} // namespace
} // namespace hv::common
