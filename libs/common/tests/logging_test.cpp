/*
 * Checks logging from the statement to the finished line: threshold, message building, the layouts
 * of the console, debugger and file backends, and the cutting of an old log file. Tests either
 * call a backend's Log directly and collect what it would write, or register a backend with
 * channel 0 and log through that. The channel outlives the single test, so the fixture sets its
 * level to debug and later restores it. Backends that live on a test's stack have to be removed
 * from it before they go out of scope.
 */
#include "hv/common/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hv/common/Assert.h"
#include "hv/common/ThreadId.h"
#include "hv/logger/ConsoleBackend.h"
#include "hv/logger/DevBackend.h"
#include "hv/logger/FileBackend.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace hv::common {
namespace {

using hv::common::testing::LogCapture;
using hv::common::testing::TempFolder;

// Keeps the lines a backend would write, after its own formatting.
template <typename Base>
class Written : public Base {
public:
    using Base::Base;
    // Takes the place of the real output and receives the line once Base has formatted it. It has
    // no lock of its own, so with several threads it relies on the calls arriving one at a time.
    void Write(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLevel_ = Logger::Get(0).GetLevel();
        Logger::Get(0).SetLevel(kLogDebug);
    }
    void TearDown() override { Logger::Get(0).SetLevel(savedLevel_); }

    // The thread id as the layouts show it.
    static std::string Tid(const char* format)
    {
        // The caller passes the format because the widths differ: the console pads the id to four
        // places, the file to five.
        char text[32];
        std::snprintf(text, sizeof(text), format, CurrentThreadId());
        return text;
    }

private:
    int32_t savedLevel_ = kLogInfo;
};

TEST_F(LoggingTest, ConsoleLineLayout)
{
    // No time, with location, and no limit on the line length.
    hv::logger::ConsoleBackend console(false, true, -1);
    Logger::Get(0).AddBackend(&console);
    ::testing::internal::CaptureStdout();
    // Only the last part of the path may appear in the line. The null path of the next call leaves
    // the name out but keeps the line number.
    Logger::Get(0).Log(kLogInfo, "src\\launcher\\main.cpp", 226, "%s", "started");
    Logger::Get(0).Log(kLogError, nullptr, 7, "%s", "no file");
    const std::string out = ::testing::internal::GetCapturedStdout();
    Logger::Get(0).RemoveBackend(&console);
    // No time: the line begins with a blank and the bracketed thread id.
    EXPECT_EQ(out, " [" + Tid("%4u") + "] [INFO  ] main.cpp (226) : started\n" +
                       " [" + Tid("%4u") + "] [ERROR ]  (7) : no file\n");
}

TEST_F(LoggingTest, ConsoleLineWithTimeAndWithoutLocation)
{
    Written<hv::logger::ConsoleBackend> console(true, false, -1);
    console.Log(kLogDebug, "a/b.cpp", 1, "text");
    ASSERT_EQ(console.lines.size(), 1u);
    // The alternatives for the id spell out a width of four: 7 is shown as three blanks and a 7,
    // while ids of more than four digits widen the field. With the location switched off, the
    // blanks around its place remain.
    EXPECT_TRUE(std::regex_match(console.lines[0],
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[( {3}\d| {2}\d{2}| \d{3}|\d{4,})\] \[DEBUG \]  : text)")))
        << console.lines[0];
}

TEST_F(LoggingTest, FileLineLayout)
{
    TempFolder folder;
    {
        // The inner scope ends the backend's life before the file is read back, so the check sees
        // what is left after closing.
        hv::logger::FileBackend file(String(folder / "launcher_log.txt"), false, true, 1048576);
        ASSERT_TRUE(file.IsOpen());
        Logger::Get(0).AddBackend(&file);
        Logger::Get(0).Log(kLogDebug, "..\\src\\main.cpp", 226, "%s", "short");
        Logger::Get(0).RemoveBackend(&file);
    }
    const std::string location = "main.cpp (226)";
    // With the time switched off the line starts with 24 blanks. The location is padded to 48
    // places and the message to 32, so "main.cpp (226)", 14 characters long, is followed by 34
    // blanks and "short" by 27.
    const std::string expected = std::string(24, ' ') + " [" + Tid("%5u") + "]" + std::string(6, ' ') +
                                 "DEBUG     " + " " + location + std::string(48 - location.size(), ' ') +
                                 " " + "short" + std::string(32 - 5, ' ') + "\n";
    EXPECT_EQ(folder.Read("launcher_log.txt"), expected);
}

TEST_F(LoggingTest, DebuggerLineKeepsWholePath)
{
    Written<hv::logger::DevBackend> dev;
    // Unlike the console and the file, this layout has neither level nor thread id, and no blank
    // stands between path and line number.
    dev.Log(kLogInfo, "..\\src\\launcher\\main.cpp", 226, "hello");
    ASSERT_EQ(dev.lines.size(), 1u);
    EXPECT_EQ(dev.lines[0], "..\\src\\launcher\\main.cpp(226) : hello\n");
}

TEST_F(LoggingTest, LongLinesAreCutWithEllipsis)
{
    struct Case {
        int32_t limit;
        std::string expected;
    };
    // The plain line is " [tid] [INFO  ]  : 0123456789abcdef".
    const std::string whole = " [" + Tid("%4u") + "] [INFO  ]  : 0123456789abcdef";
    // The limit includes the three dots: 10 keeps seven characters and adds "...". A limit equal
    // to the length changes nothing, and one less drops four characters for three dots. At 4 the
    // line is left whole, as it is for -1, which stands for no limit.
    const Case cases[] = {
        {10, whole.substr(0, 7) + "..."},
        {4, whole},
        {-1, whole},
        {static_cast<int32_t>(whole.size()), whole},
        {static_cast<int32_t>(whole.size()) - 1, whole.substr(0, whole.size() - 4) + "..."},
    };
    for (const Case& c : cases) {
        Written<hv::logger::ConsoleBackend> console(false, false, c.limit);
        console.Log(kLogInfo, "f.cpp", 1, "0123456789abcdef");
        ASSERT_EQ(console.lines.size(), 1u);
        EXPECT_EQ(console.lines[0], c.expected) << "limit " << c.limit;
    }
}

TEST_F(LoggingTest, OverLongMessageIsRefusedAtErrorLevel)
{
    LogCapture capture;
    // One place of the buffer is needed for the closing zero, so size - 1 characters just fit and
    // size characters do not.
    const std::string fits(Logger::kMessageBufferSize - 1, 'x');
    const std::string tooLong(Logger::kMessageBufferSize, 'y');
    HV_LOG_DEBUG << fits;
    HV_LOG_DEBUG << tooLong;
    // The limit applies to the formatted result, not to single arguments: fits alone would pass,
    // but the two added letters make it too long.
    Logger::Get(0).Log(kLogInfo, "f.cpp", 1, "%s%s", fits.c_str(), "zz");
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, kLogDebug);
    EXPECT_EQ(lines[0].text, fits);
    // The refusal takes the place of the message and is an error whatever the request was, here
    // once debug and once info.
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(lines[i].level, kLogError);
        EXPECT_EQ(lines[i].text, "Got logging request for something larger than buffer, refusing to log it");
    }
}

TEST_F(LoggingTest, WholeOverLongLineReachesTheConsole)
{
    // The line buffer holds the longest accepted text with every field.
    Written<hv::logger::ConsoleBackend> console(true, true, -1);
    const std::string fits(Logger::kMessageBufferSize - 1, 'x');
    // Has no separator, so the base name is all 300 characters and takes its full room in the line
    // beside the longest message.
    const std::string path(300, 'p');
    console.Log(kLogInfo, path.c_str(), 123456, fits.c_str());
    ASSERT_EQ(console.lines.size(), 1u);
    // Searches instead of comparing the whole line, because the time in it changes from run to
    // run.
    EXPECT_NE(console.lines[0].find(fits), std::string::npos);
}

TEST_F(LoggingTest, LevelThresholdAndStatementText)
{
    LogCapture capture;
    // Raised above the fixture's debug level, so the first statement has to vanish and two lines
    // remain.
    Logger::Get(0).SetLevel(kLogInfo);
    HV_LOG_DEBUG << "hidden";
    // Truth values print as digits, so true and false together give "10". The UTF-16 character E9
    // arrives as the UTF-8 bytes C3 A9.
    HV_LOG_INFO << "n=" << 42u << " d=" << -7 << " big=" << 4294967296ull << " ok=" << true << false
                << ' ' << std::string("std") << String(" S") << u" \xE9" << " 100%s";
    HV_LOG_ERROR << "error";
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, kLogInfo);
    // Text with "%" is logged as it stands, never used as a format.
    EXPECT_EQ(lines[0].text, "n=42 d=-7 big=4294967296 ok=10 std S \xC3\xA9 100%s");
    EXPECT_EQ(lines[1].text, "error");
}

// The launcher reads and sets the threshold as a plain member.
TEST_F(LoggingTest, ThresholdIsAPublicMember)
{
    LogCapture capture;
    Logger& logger = Logger::Get(0);
    logger.level = kLogError;
    EXPECT_EQ(logger.GetLevel(), kLogError);
    HV_LOG_INFO << "dropped";
    logger.level = kLogDebug;
    // Read through an int32_t, so the member has to convert to a number as well as take one.
    const int32_t now = logger.level;
    EXPECT_EQ(now, kLogDebug);
    HV_LOG_DEBUG << "kept";
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "kept");
}

TEST_F(LoggingTest, WideTextThroughFormat)
{
    LogCapture capture;
    // The argument is UTF-16 even where wchar_t is wider, so there %ls cannot be left to the C
    // library. D83D DE00 is one character in two units and must give four bytes of UTF-8.
    Logger::Get(0).Log(kLogInfo, "f.cpp", 1, "path %ls", u"C:/Spi\xEB l/\xD83D\xDE00");
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].text, "path C:/Spi\xC3\xAB l/\xF0\x9F\x98\x80");
}

TEST_F(LoggingTest, BackendsAreKeptOnceAndFlushed)
{
    // Counts calls instead of keeping text, since this test is about which backends are reached
    // and how often.
    struct Counting : LoggerBackend {
        Counting() : LoggerBackend(false, false, -1) {}
        void Log(int32_t, const char*, int32_t, const char*) override { ++lines; }
        void Flush() override { ++flushes; }
        void Write(const char*) override {}
        int lines = 0;
        int flushes = 0;
    };
    Counting backend;
    Logger& logger = Logger::Get(0);
    // Other backends may already be registered, so the counts are compared with this value and not
    // with fixed numbers.
    const uint32_t before = logger.BackendCount();
    logger.AddBackend(&backend);
    // Adding the same pointer again must have no effect; otherwise each line would be counted
    // twice and the single removal below would leave one entry behind.
    logger.AddBackend(&backend);
    EXPECT_EQ(logger.BackendCount(), before + 1);
    HV_LOG_INFO << "once";
    // Flush is called on the message before its text is added. The line still has to arrive, which
    // makes two lines, with at least one flush.
    HV_LOG_INFO.Flush(0) << "flushed";
    logger.RemoveBackend(&backend);
    HV_LOG_INFO << "not seen";
    EXPECT_EQ(logger.BackendCount(), before);
    EXPECT_EQ(backend.lines, 2);
    EXPECT_GE(backend.flushes, 1);
}

// An old log's bytes, in a pattern that shows where a cut begins.
std::string OldLog(size_t size)
{
    // The letters repeat every 23 bytes, so a cut that is wrong by 1 to 22 bytes shifts the
    // pattern and fails the comparison.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

TEST_F(LoggingTest, FileIsCutToItsLastBytes)
{
    TempFolder folder;
    // Well above the limit of 1048576, so the first 1951424 bytes have to go. The small file lies
    // below the limit and must stay as it is.
    const std::string big = OldLog(3000000);
    folder.Write("big.txt", big);
    folder.Write("small.txt", "small old log\n");
    {
        hv::logger::FileBackend cut(String(folder / "big.txt"), false, false, 1048576);
        hv::logger::FileBackend kept(String(folder / "small.txt"), false, false, 1048576);
        // Nothing written yet: the trimmed content alone, once the cut is done.
        cut.Flush();
        EXPECT_EQ(folder.Read("big.txt"), big.substr(big.size() - 1048576));
        EXPECT_EQ(folder.Read("small.txt"), "small old log\n");
        cut.Log(kLogInfo, "f.cpp", 1, "new");
    }
    // The cut is written aside and moved into place: nothing else remains.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.txt", "small.txt"}));
    // Read after both backends are gone, so the line logged last is in the file. It must follow
    // the kept bytes without replacing any of them.
    const std::string after = folder.Read("big.txt");
    ASSERT_GT(after.size(), 1048576u);
    EXPECT_EQ(after.substr(0, 1048576), big.substr(big.size() - 1048576));
    EXPECT_NE(after.find("new"), std::string::npos);
}

// The cut runs beside the start: what is logged meanwhile follows the kept
// bytes, every line once and in order.
TEST_F(LoggingTest, LinesLoggedWhileTheFileIsCutFollowItsKeptBytes)
{
    TempFolder folder;
    const std::string big = OldLog(3000000);
    folder.Write("big.txt", big);
    std::string expected;
    {
        hv::logger::FileBackend cut(String(folder / "big.txt"), false, false, 1048576);
        // There is no Flush before the loop, unlike in the test above: waiting for the cut would
        // remove the overlap that is tested here.
        for (int i = 0; i < 300; ++i) {
            const std::string text = "line " + std::to_string(i);
            cut.Log(kLogInfo, "f.cpp", i, text.c_str());
            expected += text;
        }
    }
    const std::string after = folder.Read("big.txt");
    ASSERT_GT(after.size(), 1048576u);
    EXPECT_EQ(after.substr(0, 1048576), big.substr(big.size() - 1048576));
    std::string texts;
    std::istringstream lines(after.substr(1048576));
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("line ");
        ASSERT_NE(at, std::string::npos) << line;
        // Strips the layout around the message: from "line " up to the last character that is not
        // a blank, because the file pads short messages on the right.
        texts += line.substr(at, line.find_last_not_of(' ') + 1 - at);
    }
    // Comparing the joined texts finds lost, doubled and swapped lines in one step.
    EXPECT_EQ(texts, expected);
}

TEST_F(LoggingTest, UnopenableFileStaysSilent)
{
    TempFolder folder;
    // The folders missing/dir do not exist, so opening fails. Logging and flushing afterwards must
    // simply return.
    hv::logger::FileBackend file(String(folder / "missing/dir/log.txt"), true, true, 100);
    EXPECT_FALSE(file.IsOpen());
    file.Log(kLogError, "f.cpp", 1, "nowhere");
    file.Flush();
}

TEST_F(LoggingTest, LinesOfThreadsNeverInterleave)
{
    Written<hv::logger::ConsoleBackend> console(false, false, -1);
    Logger::Get(0).AddBackend(&console);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            // Each line carries its thread's number and a hundred copies of that thread's letter,
            // so thread 2 writes only c.
            for (int i = 0; i < 200; ++i)
                HV_LOG_INFO << "thread " << t << " line " << i << " " << std::string(100, 'a' + t);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    Logger::Get(0).RemoveBackend(&console);
    ASSERT_EQ(console.lines.size(), 800u);
    // The back reference demands a hundred equal letters, so a line mixed from two threads cannot
    // match. The check in the loop then ties the letter to the number: 0 to a, 3 to d.
    const std::regex line(R"( \[ *\d+\] \[INFO  \]  : thread (\d) line \d+ ([a-d])\2{99})");
    std::smatch match;
    for (const std::string& text : console.lines) {
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        EXPECT_EQ(match[2].str()[0], 'a' + (match[1].str()[0] - '0'));
    }
}

TEST(LoggingDeathTest, FlushWithNonZeroStops)
{
    // The exit code tells a stop by the assertion apart from a crash. Zero is the argument used
    // for an ordinary flush.
    EXPECT_EXIT(LogMessage(0, kLogInfo, "f.cpp", 1).Flush(1), ::testing::ExitedWithCode(kAssertionExitCode), "");
}

TEST(LoggingDeathTest, OnlyChannelZeroExists)
{
    EXPECT_EXIT(Logger::Get(1), ::testing::ExitedWithCode(kAssertionExitCode), "");
}

TEST(LoggingNames, BaseName)
{
    // Both kinds of slash separate, even within one path, and the last one counts. Null is allowed
    // and gives a text, not null.
    EXPECT_STREQ(LoggerBackend::GetBaseName("a\\b/c.cpp"), "c.cpp");
    EXPECT_STREQ(LoggerBackend::GetBaseName("c.cpp"), "c.cpp");
    EXPECT_STREQ(LoggerBackend::GetBaseName("dir/"), "");
    EXPECT_STREQ(LoggerBackend::GetBaseName(nullptr), "");
}

} // namespace
} // namespace hv::common
