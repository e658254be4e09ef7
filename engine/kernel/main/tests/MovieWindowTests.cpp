// The movie player's pictures in the game's window, each drawn through the
// movie-frame renderer as a whole frame in the world's place: the game
// core's start-up image for its seconds, and the movie file the sample
// game manager plays, picture by picture; then the world shows again.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/PollFor.h"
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
            } else if (still && qeltest::ReadText(output).find("has no data here") != std::string::npos) {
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
    EXPECT_LT(shown, log.find("movie 0x1DC029A0 has no data here")) << "the logo follows the still";
}

// Red and blue in the planes of 4:2:0 (Y, Cb, Cr), as a movie's encoder
// stores them.
constexpr qeltest::MoviePlaneValues kRed = {81, 90, 240}, kBlue = {41, 240, 110};

TEST(MovieWindow, TheMovieFileTheGameManagerPlaysShowsItsPicturesInTurnThenTheWorld) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    qeltest::DemoRun run;
    auto& [dir, x, pid, output] = run;
    // Eight seconds of red, then eight of blue, in the game data's movie
    // folder: the player keeps the movie's time, so on a machine busy on
    // every core its first frames may come seconds in; each colour must
    // outlast that and still leave room for a screenshot.
    std::filesystem::create_directories(dir / "TOLM/Videos");
    std::vector<qeltest::MoviePlaneValues> pictures(80, kRed);
    pictures.resize(160, kBlue);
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
    // The game core's debug-shapes switch, through the program's call.
    EXPECT_NE(log.find("sample: shows the world viewer's debug shapes"), std::string::npos);
    EXPECT_NE(log.find("/TOLM/Videos/intro_30.bik\" plays (64x40, 10 pictures a second, no sound)"), std::string::npos) << log;
}

// The stereo float samples SDL's disk driver wrote.
std::vector<float> Recording(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// How loud a sine of the frequency is in channel c of each 0.1 s (4,800
// frames at 48 kHz: whole periods of 500 Hz), by the DFT bin of it.
std::vector<double> LevelsAt(const std::vector<float>& s, uint32_t c, double frequency) {
    constexpr size_t kWindow = 4800;
    std::vector<double> levels;
    for (size_t at = 0; at + kWindow <= s.size() / 2; at += kWindow) {
        double re = 0, im = 0;
        for (size_t i = 0; i < kWindow; ++i) {
            const double phase = 2.0 * M_PI * frequency * double(i) / 48000.0;
            re += s[(at + i) * 2 + c] * std::cos(phase);
            im += s[(at + i) * 2 + c] * std::sin(phase);
        }
        levels.push_back(2.0 * std::hypot(re, im) / double(kWindow));
    }
    return levels;
}

// The demo's movie by key in the logo's place: its picture with its alpha
// plane on the screen (the right half at its alpha over black) and its
// sound track through the game's sound output, heard where SDL's disk
// driver writes it; then the world shows again.
TEST(MovieKeyWindow, TheLogoMovieByKeyShowsItsAlphaPlaneAndSoundsItsTrack) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    qeltest::TempDir dir;
    ASSERT_TRUE(dir.Valid());
    qeltest::XServer x;
    ASSERT_TRUE(qeltest::InstallDemoProgram(dir, QEL_STANDALONE_PATH));
    ASSERT_TRUE(x.Start(dir.Path(), 1280, 800)) << qeltest::ReadText(dir / "xvfb.txt");
    std::ofstream(dir / "lsan.txt") << "leak:libSDL2\n";
    char wol[16];
    std::snprintf(wol, sizeof wol, "0x%08X", qeltest::demo::kStartList);
    const std::string audio = dir / "audio.raw", output = dir / "program.txt";
    const pid_t pid = qeltest::SpawnProcess(
        {dir / "QelStandalone", "Data", "-wol", wol, "-cfg-define", "DEMO_MOVIES"},
        {"DISPLAY=" + x.Display(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio,
         "XDG_DATA_HOME=" + dir / "data", "XDG_CONFIG_HOME=" + dir / "config", "XDG_CACHE_HOME=" + dir / "cache",
         "LSAN_OPTIONS=suppressions=" + dir / "lsan.txt"},
        output);
    ASSERT_GT(pid, 0);
    const uint32_t red = 0xFF0000, halfRed = uint32_t(qeltest::demo::kKeyedMovieRightAlpha) << 16;
    auto movie = [&](const qeltest::ScreenDump& s) {
        for (uint32_t py : {20u, 400u, 780u})
            if (!Near(s.At(320, py), red) || !Near(s.At(960, py), halfRed)) return false;
        return true;
    };
    bool shown = false, world = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < end && !qeltest::WaitProcess(pid, std::chrono::milliseconds(0))) {
        const std::optional<qeltest::ScreenDump> shot = x.Capture();
        if (shot && shot->width == 1280 && shot->height == 800) {
            if (movie(*shot)) {
                shown = true;
            } else if (shown && !Near(shot->At(320, 400), red)) {
                world = !ShowsTheStill(*shot);
                if (world) break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The recording runs on a second past the movie's end.
    std::error_code ec;
    const uintmax_t recorded = std::filesystem::file_size(audio, ec);
    const auto more = uintmax_t(48000 * 2 * sizeof(float));
    qeltest::PollFor([&] { return std::filesystem::file_size(audio, ec) >= recorded + more; }, std::chrono::seconds(60));
    kill(pid, SIGTERM);
    if (!qeltest::WaitProcess(pid, std::chrono::seconds(60))) qeltest::StopProcess(pid);
    const std::string log = qeltest::ReadText(output);
    EXPECT_TRUE(shown) << log;
    EXPECT_TRUE(world) << log;
    EXPECT_NE(log.find("[Kernel] movie 0x1DC029A0 plays (64x40 with alpha, 10 pictures a second, with sound)"),
              std::string::npos)
        << log;

    // The movie's tone in both channels for about its length (the windows
    // above half the loudest are those it sounds in), at the track's half
    // of full scale: its voice goes to the mastering voice whole.
    const std::vector<float> s = Recording(audio);
    for (uint32_t c = 0; c < 2; ++c) {
        const std::vector<double> levels = LevelsAt(s, c, qeltest::demo::kKeyedMovieTone);
        double loudest = 0;
        for (double l : levels) loudest = std::max(loudest, l);
        std::vector<double> sounding;
        for (double l : levels)
            if (l > 0.5 * loudest) sounding.push_back(l);
        EXPECT_GE(sounding.size(), 30u) << "channel " << c << "\n" << log;
        EXPECT_LE(sounding.size(), 45u) << "channel " << c;
        if (sounding.empty()) continue;
        std::nth_element(sounding.begin(), sounding.begin() + sounding.size() / 2, sounding.end());
        EXPECT_NEAR(sounding[sounding.size() / 2], 0.5, 0.02) << "channel " << c;
    }
}

}  // namespace
