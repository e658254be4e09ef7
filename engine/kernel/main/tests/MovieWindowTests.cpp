// The movie player's pictures in the game's window, each drawn through the
// movie-frame renderer as a whole frame in the world's place: the game
// core's start-up image for its seconds, and the movie file the sample
// game manager plays, picture by picture; then the world shows again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/movies/MovieFileWriter.h"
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
    qeltest::DemoRun run;
    auto& [dir, x, pid, output] = run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kStartList, {"-cfg-define", "DEMO_STILLS"}))
        << run.StartError();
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

// Red and blue in the planes of 4:2:0 (Y, Cb, Cr), as a movie's encoder
// stores them.
constexpr qeltest::MoviePlaneValues kRed = {81, 90, 240}, kBlue = {41, 240, 110};

TEST(MovieWindow, TheMovieFileTheGameManagerPlaysShowsItsPicturesInTurnThenTheWorld) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    qeltest::DemoRun run;
    auto& [dir, x, pid, output] = run;
    // Four seconds of red, then four of blue, in the game data's movie
    // folder: long enough for a screenshot of each on a busy machine.
    std::filesystem::create_directories(dir / "TOLM/Videos");
    std::vector<qeltest::MoviePlaneValues> pictures(40, kRed);
    pictures.resize(80, kBlue);
    ASSERT_TRUE(qeltest::WriteMovieFile(dir / "TOLM/Videos/intro_30.bik", 64, 40, 10, pictures));
    // The sample game manager beside the program plays it.
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kStartList, {}, {"TolmSample_f.so", "AIFunctionsMapping.txt"}))
        << run.StartError();
    // Every place of the screen one colour: the movie fills it (its sides
    // keep the display's ratio).
    auto all = [](const qeltest::ScreenDump& s, uint32_t rgb) {
        for (uint32_t px : {20u, 640u, 1260u})
            for (uint32_t py : {20u, 400u, 780u})
                if (!Near(s.At(px, py), rgb)) return false;
        return true;
    };
    bool red = false, blue = false, world = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < end && !qeltest::WaitProcess(pid, std::chrono::milliseconds(0))) {
        const std::optional<qeltest::ScreenDump> shot = x.Capture();
        if (shot && shot->width == 1280 && shot->height == 800) {
            if (all(*shot, 0xFF0000)) {
                red = true;
            } else if (all(*shot, 0x0000FF)) {
                blue = true;
            } else if (blue) {
                world = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    qeltest::StopProcess(pid);
    const std::string log = qeltest::ReadText(output);
    EXPECT_TRUE(red) << log;
    EXPECT_TRUE(blue) << log;
    EXPECT_TRUE(world) << log;
    EXPECT_NE(log.find("sample: plays the intro movie"), std::string::npos) << log;
    EXPECT_NE(log.find("/TOLM/Videos/intro_30.bik\" plays (64x40, 10 pictures a second)"), std::string::npos) << log;
}

}  // namespace
