// The game core's start-up image in the game's window: the movie player's
// still is drawn through the movie-frame renderer as a whole frame, in the
// world's place, for its seconds; then the world shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/TempDir.h"
#include "testing/WindowLog.h"
#include "testing/XScreen.h"

namespace {

bool Near(uint32_t pixel, uint32_t rgb) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 12) return false;
    return true;
}

// The still's four columns (64 texels stretched over 1280 pixels: 320 each)
// at their middles, top to bottom.
bool ShowsTheStill(const qeltest::ScreenDump& s) {
    const uint32_t* colours = qeltest::demo::kStillColumns;
    for (uint32_t column = 0; column < 4; ++column)
        for (uint32_t y : {20u, 400u, 780u})
            if (!Near(s.At(160 + 320 * column, y), colours[column % 2])) return false;
    return true;
}

TEST(MovieStillWindow, TheStartUpImageFillsTheWindowForItsSecondsThenTheWorldShows) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    qeltest::TempDir dir;
    ASSERT_TRUE(dir.Valid());
    qeltest::XServer x;
    const pid_t pid = qeltest::StartDemoProgram(dir, x, QEL_STANDALONE_PATH, qeltest::demo::kStartList,
                                                {"-cfg-define", "DEMO_STILLS"});
    ASSERT_GE(pid, 0) << qeltest::ReadText(dir / "xvfb.txt");
    const std::string output = dir / "program.txt";
    bool still = false, world = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end && !qeltest::WaitProcess(pid, std::chrono::milliseconds(0))) {
        const std::optional<qeltest::ScreenDump> shot = x.Capture();
        if (shot && shot->width == 1280 && shot->height == 800) {
            if (ShowsTheStill(*shot)) {
                still = true;
            } else if (still && qeltest::ReadText(output).find("has no decoder here") != std::string::npos) {
                // The logo movie came after the still: the frame is the world's again.
                world = !Near(shot->At(160, 400), qeltest::demo::kStillColumns[0]) ||
                        !Near(shot->At(480, 400), qeltest::demo::kStillColumns[1]);
                if (world) break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    qeltest::StopProcess(pid);
    const std::string log = qeltest::ReadText(output);
    EXPECT_TRUE(still) << log;
    EXPECT_TRUE(world) << log;
    const std::string line = "[Kernel] still 0x1DC02994 shown (64x64)";
    const size_t shown = log.find(line);
    ASSERT_NE(shown, std::string::npos) << log;
    EXPECT_EQ(log.find(line, shown + line.size()), std::string::npos) << "read once, drawn each frame";
    EXPECT_LT(shown, log.find("movie 0x1DC029A0 has no decoder here")) << "the logo follows the still";
}

}  // namespace
