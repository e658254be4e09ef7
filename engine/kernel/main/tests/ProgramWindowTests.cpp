// The game program in a window of a private X server: what it presents is
// read back from the screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "anim/animation/PoseJob.h"
#include "anim/edge/anim/EdgeAnimEval.h"
#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/DemoShaderData.h"
#include "testing/PollFor.h"
#include "testing/TempDir.h"
#include "testing/WindowLog.h"
#include "testing/XScreen.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Orange and blue squares of the cube's texture, lit or not.
bool Orange(uint32_t c) { return (c >> 16 & 0xFF) > 0x90 && (c >> 16 & 0xFF) > (c & 0xFF) + 0x40; }
bool Blue(uint32_t c) { return (c & 0xFF) > 0x90 && (c & 0xFF) > (c >> 16 & 0xFF) + 0x40; }

// The panel that wears the picture of the view point above the cube: its
// square on the screen (the board lies face up, seen straight from above).
struct PanelOnScreen {
    float x, y, half;
};
PanelOnScreen CubePanelOnScreen() {
    const qeltest::DemoCubePanel panel = qeltest::DemoCubePanelScene();
    const qeltest::DemoScreenPoint centre = qeltest::ProjectOnDemoScreen(panel.board);
    const float edge[3] = {panel.board[0] + panel.half, panel.board[1], panel.board[2]};
    return {centre.x, centre.y, std::fabs(qeltest::ProjectOnDemoScreen(edge).x - centre.x)};
}
bool InCubePanel(uint32_t px, uint32_t py) {
    const PanelOnScreen p = CubePanelOnScreen();
    return std::fabs(float(px) - p.x) <= p.half + 2.0f && std::fabs(float(py) - p.y) <= p.half + 2.0f;
}

// Whether the panel's picture holds the cube the view point above it sees:
// the top face's squares fill the middle of it. The board's own lighting
// darkens the picture: a square is told by the channel that leads, not by
// its brightness. What was sampled goes into seen.
bool PanelShowsTheCube(const qeltest::ScreenDump& s, std::string& seen) {
    auto warm = [](uint32_t c) {
        const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return r > 0x38 && r > 2 * b && r > g + 0x18;
    };
    auto blue = [](uint32_t c) {
        const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return b > 0x38 && b > 2 * r && b > g + 0x20;
    };
    const PanelOnScreen p = CubePanelOnScreen();
    uint32_t warmSquares = 0, blueSquares = 0, samples = 0;
    std::ostringstream out;
    out << "the panel at " << p.x << "," << p.y << ":" << std::hex;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx, ++samples) {
            const uint32_t c = s.At(uint32_t(p.x + 0.1f * float(dx) * p.half), uint32_t(p.y + 0.1f * float(dy) * p.half));
            warmSquares += warm(c);
            blueSquares += blue(c);
            out << " " << c;
        }
    seen = out.str();
    return (warmSquares + blueSquares) * 10 > samples * 7 && warmSquares * 7 > samples && blueSquares * 7 > samples;
}

// The program's loading colour (its frame-clear colour until the world
// viewer draws), 0xRRGGBB.
constexpr uint32_t kLoadingColour = 0x1F3A5F;

// The demo's sky behind everything: warm along the top of the view (the
// sun's horizon), blue along the bottom.
bool SkyWarm(uint32_t c) { return (c >> 16 & 0xFF) > 0xC0 && (c >> 16 & 0xFF) > (c & 0xFF) + 0x60; }
bool SkyBlue(uint32_t c) { return (c & 0xFF) > 0xB0 && (c & 0xFF) > (c >> 16 & 0xFF) + 0x60; }
// The output rectangle while the world loads, or once its sky is drawn.
bool Framed(uint32_t c, bool top) { return c == kLoadingColour || (top ? SkyWarm(c) : SkyBlue(c)); }

TEST(ProgramWindow, TheWindowShowsTheFrameInTheOutputRectangle) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    qeltest::TempDir dir;
    ASSERT_TRUE(dir.Valid());
    ASSERT_TRUE(qeltest::InstallDemoProgram(dir, QEL_STANDALONE_PATH));
    // The screen's one mode is the desktop mode: with no graphics settings
    // stored the program runs full screen at 1280 x 800, bigger than the
    // window it opens (1024 x 768), so the window must be moved and sized.
    qeltest::XServer x;
    ASSERT_TRUE(x.Start(dir.Path(), 1280, 800)) << ReadAll(dir / "xvfb.txt");
    const std::string log = dir / "program.txt";
    const pid_t pid = qeltest::SpawnDemoProgram(dir, x.Display(), qeltest::demo::kStartList);
    // The window covers the screen; the default ratio shows a 16:9 output
    // rectangle with bars above and below it.
    const uint32_t left = 0, top = 0;
    std::optional<qeltest::ScreenDump> shot;
    bool shown = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!shown && std::chrono::steady_clock::now() < end && !qeltest::WaitProcess(pid, std::chrono::milliseconds(0))) {
        shot = x.Capture();
        // The output rectangle's left corners.
        shown = shot && Framed(shot->At(left + 2, top + 42), true) && Framed(shot->At(left + 2, top + 757), false);
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(shown) << ReadAll(log);
    const qeltest::ScreenDump& s = *shot;
    // The corners of the output rectangle (1280 x 720 at y 40 on the screen).
    for (auto [wx, wy] : {std::pair{1277u, 42u}, std::pair{1277u, 757u}})
        EXPECT_TRUE(Framed(s.At(left + wx, top + wy), wy < 400)) << std::hex << s.At(left + wx, top + wy) << " at "
                                                                 << std::dec << wx << "," << wy;
    // The bars are black.
    EXPECT_EQ(s.At(left + 640, top + 20), 0u);
    EXPECT_EQ(s.At(left + 640, top + 780), 0u);
    EXPECT_EQ(s.At(left + 640, top + 38), 0u);
    EXPECT_EQ(s.At(left + 640, top + 762), 0u);

    // Resized from outside, the full-screen window stays at the monitor's
    // origin and keeps its mode; the frame is stretched over the new client
    // area (the output rectangle shows as 800 x 540 at y 30).
    if (::access("/usr/bin/xdotool", X_OK) == 0) {
        const pid_t resize = qeltest::SpawnProcess(
            {"xdotool", "search", "--name", "^Tolm$", "windowsize", "%@", "800", "600"}, {"DISPLAY=" + x.Display()},
            dir / "xdotool.txt");
        EXPECT_EQ(qeltest::WaitProcess(resize, std::chrono::seconds(10)), std::optional<int>(0))
            << ReadAll(dir / "xdotool.txt");
        qeltest::StopProcess(resize);
        const uint32_t left2 = 0, top2 = 0;
        auto followed = [&](const qeltest::ScreenDump& d) {
            return Framed(d.At(left2 + 2, top2 + 32), true) && Framed(d.At(left2 + 797, top2 + 567), false) &&
                   d.At(900, 300) == 0u;
        };
        shown = false;
        const auto end2 = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!shown && std::chrono::steady_clock::now() < end2) {
            shot = x.Capture();
            shown = shot && followed(*shot);
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(shown) << ReadAll(log);
        const qeltest::ScreenDump& r = *shot;
        EXPECT_TRUE(Framed(r.At(left2 + 797, top2 + 32), true)) << std::hex << r.At(left2 + 797, top2 + 32);
        EXPECT_TRUE(Framed(r.At(left2 + 2, top2 + 567), false)) << std::hex << r.At(left2 + 2, top2 + 567);
        EXPECT_NE(r.At(left2 + 100, top2 + 300), 0u);
        EXPECT_EQ(r.At(left2 + 400, top2 + 15), 0u);
        EXPECT_EQ(r.At(left2 + 400, top2 + 585), 0u);
        EXPECT_EQ(r.At(left2 + 400, top2 + 28), 0u);
        EXPECT_EQ(r.At(left2 + 400, top2 + 572), 0u);
    }
    // SDL turns the termination request into the window-close message.
    ::kill(pid, SIGTERM);
    EXPECT_EQ(qeltest::WaitProcess(pid, std::chrono::seconds(60)), std::optional<int>(0)) << ReadAll(log);
    qeltest::StopProcess(pid);
    EXPECT_NE(ReadAll(log).find("window closed"), std::string::npos) << ReadAll(log);
}

// A display that refuses the program at first (an X server still starting,
// or resetting as its last client left) is tried again, and the log says so.
TEST(ProgramWindow, ADisplayThatComesUpLateIsOpenedOnARetry) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    qeltest::TempDir dir;
    ASSERT_TRUE(dir.Valid());
    ASSERT_TRUE(qeltest::InstallDemoProgram(dir, QEL_STANDALONE_PATH));
    // A display number no server holds yet (servers that choose their own
    // count up from 0).
    int number = 90;
    while (number < 200 && (fs::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
                            fs::exists("/tmp/.X11-unix/X" + std::to_string(number))))
        ++number;
    const std::string log = dir / "program.txt";
    const pid_t pid = qeltest::SpawnDemoProgram(dir, ":" + std::to_string(number), qeltest::demo::kStartList);
    bool refused = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!refused && std::chrono::steady_clock::now() < until && !qeltest::WaitProcess(pid, std::chrono::milliseconds(0))) {
        refused = ReadAll(log).find("the display cannot be opened; trying again") != std::string::npos;
        if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(refused) << ReadAll(log);
    qeltest::XServer x;
    ASSERT_TRUE(x.Start(dir.Path(), 1280, 800, number)) << ReadAll(dir / "xvfb.txt");
    bool shown = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!shown && std::chrono::steady_clock::now() < end && !qeltest::WaitProcess(pid, std::chrono::milliseconds(0))) {
        const std::optional<qeltest::ScreenDump> shot = x.Capture();
        shown = shot && Framed(shot->At(2, 42), true) && Framed(shot->At(2, 757), false);
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(shown) << ReadAll(log);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(qeltest::WaitProcess(pid, std::chrono::seconds(60)), std::optional<int>(0)) << ReadAll(log);
    qeltest::StopProcess(pid);
}

// One run of the program for a landscape test, with the stand-in
// simulation libraries beside it (or without them).
struct LandscapeRun : qeltest::DemoRun {
    bool Start(uint32_t list = qeltest::demo::kStartList, bool libraries = true,
               const std::vector<std::string>& options = {}) {
        std::vector<std::string> libs;
        if (libraries) libs = {"libMeridanKernel.so", "libMeridanTexture.so", "libMeridanSimulatorWater.so"};
        return DemoRun::Start(QEL_STANDALONE_PATH, list, options, libs);
    }
    void Stop() const { EXPECT_EQ(DemoRun::Stop(), std::optional<int>(0)) << ReadAll(log); }
};

// The cube before the camera stays in front of the ground drawn after it,
// and so it does in the panel's picture: the ground's off-screen passes
// read back the picture's own buffers.
TEST(ProgramWindow, WithTheSimulationLibrariesTheLandscapeIsDrawnBehindTheCube) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    LandscapeRun run;
    ASSERT_TRUE(run.Start()) << ReadAll(run.dir / "xvfb.txt");
    // Samples on a 32 x 18 lattice of the output rectangle (1280 x 720 at y 40).
    uint32_t drawn = 0, green = 0, samples = 0, orange = 0, blue = 0;
    auto count = [&](const qeltest::ScreenDump& d) {
        drawn = green = samples = orange = blue = 0;
        // The cube's top face (as without the libraries).
        for (uint32_t y = 215; y <= 320; y += 5)
            for (uint32_t px = 560; px <= 740; px += 5) {
                orange += Orange(d.At(px, y));
                blue += Blue(d.At(px, y));
            }
        for (uint32_t j = 0; j < 18; ++j)
            for (uint32_t i = 0; i < 32; ++i) {
                const uint32_t c = d.At(20 + 40 * i, 60 + 40 * j);
                const uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
                ++samples;
                if (c != kLoadingColour) ++drawn;
                if (g > r + 8 && g > b + 8) ++green;
            }
    };
    bool shown = false;
    std::string panel;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!shown && std::chrono::steady_clock::now() < end && run.Running()) {
        if (std::optional<qeltest::ScreenDump> shot = run.x.Capture()) {
            count(*shot);
            shown = drawn * 2 > samples && green * 10 > samples && orange > 20 && blue > 20 &&
                    PanelShowsTheCube(*shot, panel);
        }
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(shown) << drawn << " of " << samples << " drawn, " << green << " green, cube " << orange << " orange, "
                       << blue << " blue, " << panel << "\n"
                       << ReadAll(run.log);
    run.Stop();
}

// What one capture shows of the landscape, over the output rectangle
// (1280 x 720 at y 40) every fourth pixel.
struct LandscapeRegions {
    uint32_t grass = 0, water = 0, ring = 0, trees = 0, heather = 0, fire = 0, lava = 0, samples = 0;
    std::vector<uint32_t> waterAt, fireAt;  // the samples that showed water or fire, by index
    std::vector<uint32_t> colours;
};
// Where a view shows the simulation's burning patch (with the widest ring
// it spreads to) and its lava pool, in screen pixels.
struct Box {
    uint32_t x0, x1, y0, y1;
    bool In(uint32_t x, uint32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
struct LandscapeView {
    Box fire, lava;
};
// Straight down from the start world's camera: the fire left of the ring,
// the lava between the posts and the character.
constexpr LandscapeView kDownView{{0, 340, 320, 660}, {460, 640, 40, 190}};
// Across the island from its southern shore: the fire right of the ring
// beyond the island's middle, the lava nearer, left of it.
constexpr LandscapeView kAcrossView{{560, 900, 240, 450}, {340, 540, 480, 620}};
bool WaterColour(uint32_t c) { return (c & 0xFF) > (c >> 16) + 30 && (c & 0xFF) > 0x40; }

LandscapeRegions Regions(const qeltest::ScreenDump& d, const LandscapeView& view) {
    LandscapeRegions r;
    for (uint32_t y = 40; y < 760 && y < d.height; y += 4)
        for (uint32_t x = 0; x < 1280 && x < d.width; x += 4) {
            const uint32_t c = d.At(x, y);
            const uint32_t red = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (g > red + 8 && g > b + 8) ++r.grass;
            if (WaterColour(c)) {
                ++r.water;
                r.waterAt.push_back(r.samples);
            }
            // Flames added over the ground: orange to yellow, by hue (only
            // where several overlap are they bright); the caption's red text
            // beside them and the lava's own glow are redder.
            if (view.fire.In(x, y) && red > 0x90 && g * 2 > red && g + 0x18 < red && b < 0x60 && b * 3 < red) {
                ++r.fire;
                r.fireAt.push_back(r.samples);
            }
            if (view.lava.In(x, y) && red > 0xC0 && g < 0x60 && b < 0x40) ++r.lava;
            if (red > 0xC0 && g > 0xA0 && b < 0x80) ++r.ring;
            // The viewer's own plants: teal tree crowns, purple heather.
            if (g > b + 8 && b > red + 0x18) ++r.trees;
            if (red > g + 0x20 && b > g + 0x18) ++r.heather;
            r.colours.push_back(c);
            ++r.samples;
        }
    return r;
}
// Everything but the fire.
bool SceneryShown(const LandscapeRegions& r) {
    return r.grass * 5 > r.samples && r.water * 20 > r.samples && r.ring > 20 && r.trees > 600 && r.heather > 150 &&
           r.lava > 150;
}
bool LandscapeShown(const LandscapeRegions& r, uint32_t fire) { return SceneryShown(r) && r.fire > fire; }
std::string Describe(const LandscapeRegions& r) {
    std::ostringstream o;
    o << r.grass << " grass, " << r.water << " water, " << r.ring << " ring, " << r.trees << " trees, " << r.heather
      << " heather, " << r.fire << " fire, " << r.lava << " lava of " << r.samples;
    return o.str();
}

// Captures until the sea and the fire the first capture showed have moved
// (a tenth of their samples changed), or 30 seconds: a loaded machine can
// take seconds a frame in the sanitizer build. The ring stays.
void ExpectSeaAndFireMove(qeltest::XServer& x, const LandscapeView& view, const LandscapeRegions& first) {
    LandscapeRegions second;
    const auto movedOf = [&](const std::vector<uint32_t>& at) {
        uint32_t moved = 0;
        for (uint32_t i : at) moved += i < second.colours.size() && second.colours[i] != first.colours[i];
        return moved;
    };
    uint32_t water = 0, fire = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((water * 10 <= uint32_t(first.waterAt.size()) || fire * 10 <= uint32_t(first.fireAt.size())) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::optional<qeltest::ScreenDump> later = x.Capture();
        ASSERT_TRUE(later.has_value());
        second = Regions(*later, view);
        water = movedOf(first.waterAt);
        fire = movedOf(first.fireAt);
    }
    EXPECT_GT(water * 10, uint32_t(first.waterAt.size())) << water << " of " << first.waterAt.size();
    EXPECT_GT(fire * 10, uint32_t(first.fireAt.size())) << fire << " of " << first.fireAt.size();
    EXPECT_GT(second.ring, 20u);
}

// Captures until the landscape shows (or four minutes: at many times more
// work than cores a frame takes seconds). The burning ring
// grows from a small patch and starts again, so one capture may show few
// flames: the fire counts every sample that showed flames in any capture
// since the landscape appeared. The last capture is kept in `shot`.
bool WaitForLandscape(const LandscapeRun& run, const LandscapeView& view, uint32_t fire, LandscapeRegions& regions,
                      std::optional<qeltest::ScreenDump>& shot) {
    std::vector<bool> burning;
    bool shown = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!shown && std::chrono::steady_clock::now() < end && run.Running()) {
        shot = run.x.Capture();
        if (shot) {
            regions = Regions(*shot, view);
            // Only flames seen with the landscape count.
            if (!SceneryShown(regions)) burning.clear();
            burning.resize(regions.samples, false);
            for (uint32_t i : regions.fireAt) burning[i] = true;
            regions.fireAt.clear();
            for (uint32_t i = 0; i < burning.size(); ++i)
                if (burning[i]) regions.fireAt.push_back(i);
            regions.fire = uint32_t(regions.fireAt.size());
            shown = LandscapeShown(regions, fire);
        }
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return shown;
}

// The island in the game window: grass, the sea over the grid and beyond
// it, the script's ring decal, the simulation's trees and heather, its fire
// and lava; a later capture shows the sea's ripple and the fire moved.
TEST(ProgramWindow, TheLandscapeShowsGrassSeaRingFireAndLavaAndTheSeaAndFireMove) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    LandscapeRun run;
    ASSERT_TRUE(run.Start()) << ReadAll(run.dir / "xvfb.txt");
    LandscapeRegions first;
    std::optional<qeltest::ScreenDump> shot;
    EXPECT_TRUE(WaitForLandscape(run, kDownView, 20, first, shot)) << Describe(first) << "\n" << ReadAll(run.log);
    ExpectSeaAndFireMove(run.x, kDownView, first);
    run.Stop();
}

// The sky: the demo sky's blue seen above the horizon.
bool SkyAbove(uint32_t c) { return (c & 0xFF) > 0xB0 && (c & 0xFF) > (c >> 16 & 0xFF) + 0x60; }

// Where the sky ends at the column, from the top of the output rectangle.
uint32_t SkyEnds(const qeltest::ScreenDump& d, uint32_t x) {
    uint32_t y = 41;
    while (y < 760 && SkyAbove(d.At(x, y))) ++y;
    return y;
}

// The landscape world alone, seen across the island from above its
// southern shore: the sky above the horizon, the sea below it out to both
// sides of the picture (the plane beyond the grid carries it there and the
// ground plane stays under it), the island's grass, trees, heather, ring,
// fire and lava; a later capture shows the sea and the fire moved.
TEST(ProgramWindow, AcrossTheIslandTheSeaReachesTheHorizonUnderTheSky) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    LandscapeRun run;
    ASSERT_TRUE(run.Start(qeltest::demo::kLandscapeList)) << ReadAll(run.dir / "xvfb.txt");
    LandscapeRegions first;
    std::optional<qeltest::ScreenDump> shot;
    ASSERT_TRUE(WaitForLandscape(run, kAcrossView, 15, first, shot)) << Describe(first) << "\n" << ReadAll(run.log);
    const qeltest::ScreenDump& s = *shot;
    // The horizon: the sky ends a little below the eye's level (row 123),
    // lower at the sides, where the sea bends away over its larger reach.
    const uint32_t middle = SkyEnds(s, 640), left = SkyEnds(s, 4), right = SkyEnds(s, 1275);
    EXPECT_GT(middle, 130u);
    EXPECT_LT(middle, 260u);
    EXPECT_GE(left, middle);
    EXPECT_LE(left, middle + 60);
    EXPECT_NEAR(double(left), double(right), 4.0);
    // Above it the sky along whole rows; below it the sea out to the
    // picture's sides, with no band of anything else between them.
    for (uint32_t y = 50; y + 6 < middle; y += 8)
        for (uint32_t px : {20u, 330u, 640u, 950u, 1260u})
            EXPECT_TRUE(SkyAbove(s.At(px, y))) << std::hex << s.At(px, y) << " at " << std::dec << px << "," << y;
    for (uint32_t px : {4u, 1275u})
        for (uint32_t y = SkyEnds(s, px); y < SkyEnds(s, px) + 60; y += 3)
            EXPECT_TRUE(WaterColour(s.At(px, y))) << std::hex << s.At(px, y) << " at " << std::dec << px << "," << y;
    for (uint32_t px = 0; px < 1280; px += 40)
        EXPECT_TRUE(WaterColour(s.At(px, SkyEnds(s, px) + 2)))
            << std::hex << s.At(px, SkyEnds(s, px) + 2) << " at " << std::dec << px;
    ExpectSeaAndFireMove(run.x, kAcrossView, first);
    run.Stop();
    char started[64];
    std::snprintf(started, sizeof started, "start world list $k%08X: loaded, 1 world(s) started",
                  qeltest::demo::kLandscapeList);
    EXPECT_NE(ReadAll(run.log).find(started), std::string::npos) << ReadAll(run.log);
}

// With -simprofiler the stand-in simulation's profiler draws its picture
// into the textures the world viewer lends it, and the viewer lays it over
// the end of the frame: the picture's white frame (4 texels wide) at its
// own size of 1024 x 512, centred in the 1280 x 720 output rectangle, the
// landscape around and inside it.
TEST(ProgramWindow, TheSimulationProfilersPictureLiesCentredOverTheLandscape) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    LandscapeRun run;
    ASSERT_TRUE(run.Start(qeltest::demo::kLandscapeList, true, {"-simprofiler"})) << ReadAll(run.dir / "xvfb.txt");
    const auto white = [](uint32_t c) { return (c >> 16 & 0xFF) > 0xF0 && (c >> 8 & 0xFF) > 0xF0 && (c & 0xFF) > 0xF0; };
    // The share of white samples along a row (from x0 to x1) or a column.
    const auto rowWhite = [&](const qeltest::ScreenDump& d, uint32_t y, uint32_t x0, uint32_t x1) {
        uint32_t n = 0, all = 0;
        for (uint32_t x = x0; x <= x1; x += 16, ++all) n += white(d.At(x, y));
        return double(n) / all;
    };
    const auto columnWhite = [&](const qeltest::ScreenDump& d, uint32_t x, uint32_t y0, uint32_t y1) {
        uint32_t n = 0, all = 0;
        for (uint32_t y = y0; y <= y1; y += 16, ++all) n += white(d.At(x, y));
        return double(n) / all;
    };
    constexpr uint32_t kLeft = 128, kRight = 1151, kTop = 40 + 104, kBottom = 40 + 615;
    std::optional<qeltest::ScreenDump> shot;
    const auto framed = [&](const qeltest::ScreenDump& d) {
        for (uint32_t i = 0; i < 4; ++i)
            if (rowWhite(d, kTop + i, kLeft + 8, kRight - 8) < 0.9 || rowWhite(d, kBottom - i, kLeft + 8, kRight - 8) < 0.9 ||
                columnWhite(d, kLeft + i, kTop + 8, kBottom - 8) < 0.9 || columnWhite(d, kRight - i, kTop + 8, kBottom - 8) < 0.9)
                return false;
        return true;
    };
    // The picture comes with the first simulated frames, while the island
    // may still be streaming in (only the sea around it drawn): wait for both.
    const auto landscape = [](const LandscapeRegions& r) {
        return r.grass * 10 > r.samples && r.water * 20 > r.samples;
    };
    LandscapeRegions regions;
    bool shown = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!shown && std::chrono::steady_clock::now() < end && run.Running()) {
        shot = run.x.Capture();
        if (shot) regions = Regions(*shot, kAcrossView);
        shown = shot && framed(*shot) && landscape(regions);
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(shown) << (shot && framed(*shot) ? "framed, " : "no frame, ") << Describe(regions) << "\n"
                       << ReadAll(run.log);
    const qeltest::ScreenDump& s = *shot;
    // Just outside and just inside the frame the landscape shows, not the picture.
    EXPECT_LT(rowWhite(s, kTop - 2, kLeft + 8, kRight - 8), 0.1);
    EXPECT_LT(rowWhite(s, kBottom + 2, kLeft + 8, kRight - 8), 0.1);
    EXPECT_LT(columnWhite(s, kLeft - 2, kTop + 8, kBottom - 8), 0.1);
    EXPECT_LT(columnWhite(s, kRight + 2, kTop + 8, kBottom - 8), 0.1);
    EXPECT_LT(rowWhite(s, kTop + 40, kLeft + 8, kRight - 8), 0.1);
    EXPECT_LT(columnWhite(s, kLeft + 40, kTop + 8, kBottom - 8), 0.1);
    run.Stop();
}

// Without the simulation libraries the landscape world shows its sky
// alone, and the program says once that the simulation is not loaded.
TEST(ProgramWindow, WithoutTheSimulationLibrariesTheLandscapeWorldShowsItsSkyAlone) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    LandscapeRun run;
    ASSERT_TRUE(run.Start(qeltest::demo::kLandscapeList, false)) << ReadAll(run.dir / "xvfb.txt");
    std::optional<qeltest::ScreenDump> shot;
    uint32_t sky = 0, samples = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end && run.Running()) {
        shot = run.x.Capture();
        sky = samples = 0;
        if (shot)
            for (uint32_t y = 44; y < 760; y += 16)
                for (uint32_t px = 4; px < 1280; px += 16, ++samples) sky += SkyAbove(shot->At(px, y));
        if (samples > 0 && sky == samples) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(sky, samples) << ReadAll(run.log);
    // A few frames on, it still runs.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(run.Running()) << ReadAll(run.log);
    run.Stop();
    const std::string out = ReadAll(run.log);
    const std::string line = "[Simulation] the world-simulation libraries are not loaded";
    const size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << out;
    if (at != std::string::npos) {
        EXPECT_EQ(out.find(line, at + 1), std::string::npos) << out;
    }
}

}  // namespace

namespace {

// The ramp's green and magenta columns, lit.
bool Green(uint32_t c) {
    const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    return g > 0x60 && g > r + 0x40 && g > b + 0x40;
}
bool Magenta(uint32_t c) {
    const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    return r > 0x60 && b > 0x60 && g + 0x40 < r && g + 0x40 < b;
}
bool Dark(uint32_t c) { return (c >> 16 & 0xFF) < 0x30 && (c >> 8 & 0xFF) < 0x30 && (c & 0xFF) < 0x30; }
// Lit by the ambient colour alone (the mixer's default set, 0xC0 grey):
// the texture shows, and no channel comes near what the sun adds.
bool AmbientOnly(uint32_t c) {
    return !Dark(c) && (c >> 16 & 0xFF) <= 0xC0 && (c >> 8 & 0xFF) <= 0xC0 && (c & 0xFF) <= 0xC0;
}
// Two colours a rasteriser's rounding apart, channel by channel.
bool Alike(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 2) return false;
    return true;
}

// One run of the program over the demo data with the options: the cube
// with its scrolling detail, its shadow on the textured ramp and the sky
// behind them.
// The character right of the cube: its body and the arm it waves above it.
bool InCharacter(uint32_t px, uint32_t py) { return px >= 720 && px <= 1240 && py >= 40 && py <= 500; }

// Where the demo's particle fountain, lightning arc and trail move: boxes
// around their places on the screen (the demo camera's view, 1280 wide
// from y 40).
bool InEffects(uint32_t px, uint32_t py) {
    auto project = [](const float p[3], float& x, float& y) {
        const qeltest::DemoScreenPoint s = qeltest::ProjectOnDemoScreen(p);
        x = s.x;
        y = s.y;
    };
    float x = 0, y = 0, x2 = 0, y2 = 0;
    project(qeltest::DemoFountainSetup().position, x, y);
    if (std::fabs(float(px) - x) < 200.0f && std::fabs(float(py) - y) < 200.0f) return true;
    project(qeltest::DemoTrailSetup().centre, x, y);
    if (std::fabs(float(px) - x) < 90.0f && std::fabs(float(py) - y) < 90.0f) return true;
    project(qeltest::DemoSparksSetup().position, x, y);
    if (std::fabs(float(px) - x) < 150.0f && std::fabs(float(py) - y) < 150.0f) return true;
    // The mesh particles' boxes and the stage sprites, rising and spreading
    // (on a busy machine the boxes were seen at the screen's left edge).
    project(qeltest::DemoMeshBitsSetup().position, x, y);
    if (std::fabs(float(px) - x) < 200.0f && std::fabs(float(py) - y) < 130.0f) return true;
    project(qeltest::DemoStageSpritesSetup().position, x, y);
    if (std::fabs(float(px) - x) < 100.0f && std::fabs(float(py) - y) < 100.0f) return true;
    // The transfer's burst and the particles taken over from it.
    project(qeltest::DemoTransferSetup().position, x, y);
    if (std::fabs(float(px) - x) < 80.0f && std::fabs(float(py) - y) < 80.0f) return true;
    // The cell-blended sprites rising below the caption.
    project(qeltest::DemoCellBlendSetup().position, x, y);
    if (std::fabs(float(px) - x) < 100.0f && std::fabs(float(py) - y) < 100.0f) return true;
    // The sheet sprites rising and bending right below the cloud.
    project(qeltest::DemoSheetSpritesSetup().position, x, y);
    if (std::fabs(float(px) - x) < 100.0f && py < y + 40.0f && py + 160.0f > y) return true;
    // The particle cloud, which its script empties a few seconds in.
    project(qeltest::DemoParticleCloudSetup().position, x, y);
    if (std::fabs(float(px) - x) < 120.0f && std::fabs(float(py) - y) < 120.0f) return true;
    const qeltest::DemoLightning l = qeltest::DemoLightningSetup();
    project(l.from, x, y);
    project(l.to, x2, y2);
    return float(px) > std::min(x, x2) - 40.0f && float(px) < std::max(x, x2) + 40.0f &&
           float(py) > std::min(y, y2) - 80.0f && float(py) < std::max(y, y2) + 80.0f;
}

// The arm's turn about the character's z at each of the wave's frames (30 a
// second over its two seconds), decoded from the demo's animation data as
// the pose job evaluates it.
std::vector<float> WaveArmAngles(const qeltest::DemoCharacter& character) {
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    const size_t blockSize = (character.wave.size() + 15) & ~size_t(15);
    std::unique_ptr<uint8_t, Free> block(static_cast<uint8_t*>(std::aligned_alloc(16, blockSize)));
    std::unique_ptr<uint8_t, Free> scratch(static_cast<uint8_t*>(std::aligned_alloc(16, ANI_PoseJobScratch)));
    if (!block || !scratch) return {};
    std::memcpy(block.get(), character.wave.data(), character.wave.size());
    const std::vector<EdgeAnimJoint> bind(3, EdgeAnimJoint{{0, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}});
    EdgeAnimSkeleton skeleton;
    skeleton.jointCount = 3;
    skeleton.bindPose = bind.data();
    std::vector<float> angles;
    for (int frame = 0; frame < 60; ++frame) {
        EdgeAnimContext c;
        if (!EdgeAnim_InitContext(&c, nullptr, 0, scratch.get(), ANI_PoseJobScratch, 3, 0, 8192)) return {};
        EdgeAnimBlendLeaf leaf{};
        leaf.animation = block.get();
        leaf.blockSize = uint32_t(character.wave.size());
        leaf.time = float(frame) / 30.0f;
        EdgePoseView pose;
        if (!EdgeAnim_ProcessBlendTree(&c, EDGE_ChildLeaf, nullptr, 0, &leaf, 1, skeleton) ||
            !EdgeAnim_GetPose(&c, 0, pose))
            return {};
        const float* q = pose.joints[character.armJoint].rotation;
        angles.push_back(2.0f * std::atan2(q[2], q[3]));
    }
    return angles;
}

// Screen points along the arm's middle line (from the share `from` of its
// length off the shoulder to near the tip) turned by the angle, in the
// character's leant frame, seen by the demo camera in the 1280 x 720 output
// rectangle at y 40.
std::vector<std::pair<uint32_t, uint32_t>> ArmOnScreen(const qeltest::DemoCharacter& ch,
                                                       const qeltest::DemoCamera& camera, float angle, float from) {
    const float* row = camera.rows;
    const float scale = 640.0f / std::tan(camera.viewAngle * 0.5f);
    const float c = std::cos(ch.lean), s = std::sin(ch.lean);
    std::vector<std::pair<uint32_t, uint32_t>> points;
    for (float along = from; along <= 0.951f; along += 0.05f) {
        // Turned about the shoulder, the arm hanging along -y at rest.
        const float d = -along * ch.armLength;
        const float x = -d * std::sin(angle), y = ch.shoulder + d * std::cos(angle);
        const float world[3] = {ch.position[0] + x, ch.position[1] + y * c, ch.position[2] + y * s};
        float v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = (world[0] - row[12]) * row[4 * k] + (world[1] - row[13]) * row[4 * k + 1] +
                   (world[2] - row[14]) * row[4 * k + 2];
        if (v[2] <= 0.0f) continue;
        points.push_back({uint32_t(std::lround(640.0f + v[0] / v[2] * scale)),
                          uint32_t(std::lround(400.0f + v[1] / v[2] * scale))});
    }
    return points;
}

// The sky changes little along a row: a colour within a few steps of the
// row's sky at the right edge.
bool SkyLike(uint32_t c, uint32_t sky) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(c >> shift & 0xFF) - int(sky >> shift & 0xFF)) > 0x14) return false;
    return true;
}

// Of the wave's frames, the one whose arm the capture shows best (the
// share of its middle line off the sky), and how much of the outer half of
// the arm's line of the frames far from it does show (there the lines lie
// further apart than the arm is wide).
struct ArmFit {
    int frame = -1;
    float shown = 0.0f, elsewhere = 1.0f;
};
ArmFit FitArm(const qeltest::ScreenDump& d, const std::vector<float>& angles) {
    const qeltest::DemoCharacter ch = qeltest::DemoWavingCharacter();
    const qeltest::DemoCamera camera = qeltest::DemoViewCamera();
    auto share = [&](float angle, float from) {
        uint32_t on = 0, n = 0;
        for (auto [px, py] : ArmOnScreen(ch, camera, angle, from)) {
            ++n;
            on += !SkyLike(d.At(px, py), d.At(1250, py));
        }
        return n ? float(on) / float(n) : 0.0f;
    };
    ArmFit fit;
    for (size_t f = 0; f < angles.size(); ++f)
        if (const float v = share(angles[f], 0.3f); fit.frame < 0 || v > fit.shown) {
            fit.frame = int(f);
            fit.shown = v;
        }
    if (fit.frame < 0) return fit;
    fit.elsewhere = 0.0f;
    for (float a : angles)
        if (std::fabs(a - angles[size_t(fit.frame)]) > 0.5f) fit.elsewhere = std::max(fit.elsewhere, share(a, 0.6f));
    return fit;
}

// Each channel within 0x18 of the colour (0xRRGGBB).
bool Near(uint32_t c, uint32_t rgb) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(c >> shift & 0xFF) - int(rgb >> shift & 0xFF)) > 0x18) return false;
    return true;
}

// What a capture shows of the demo's caption, from the corner of its box
// in the output rectangle (1280 x 720 at y 40): the demo font's cells are 6
// texels wide and 7.5 high, at twice their size for the view's width and
// twice again for the caption's scale. Its first word in the first colour
// on the first line, the second colour on the second, the box colour
// between the letters and in the margin round them, the sky outside.
struct CaptionSeen {
    uint32_t first = 0, firstElsewhere = 0, second = 0, secondElsewhere = 0, box = 0, samples = 0;
    uint32_t marginOff = 0, outsideBox = 0;
    int left = -1;  // where the text starts
};
CaptionSeen SeeCaption(const qeltest::ScreenDump& d) {
    const qeltest::DemoCaption c = qeltest::DemoCaptionText();
    const float unit = 2.0f * c.scale, glyphW = 6.0f * unit, lineH = 7.5f * unit;
    // The box's top left corner, looked for in the lower left quarter left
    // of the cube (whose dark blue squares the ambient colour shows): the
    // text starts a margin in from it.
    int x0 = -1, y0 = -1;
    for (int y = 400; y < 700 && x0 < 0; ++y)
        for (int x = 0; x < 400 && x0 < 0; ++x)
            if (Near(d.At(uint32_t(x), uint32_t(y)), c.boxColour & 0xFFFFFF) &&
                Near(d.At(uint32_t(x + 4), uint32_t(y + 4)), c.boxColour & 0xFFFFFF)) {
                x0 = x + c.margin;
                y0 = y + c.margin;
            }
    CaptionSeen s;
    if (x0 < 0) return s;
    s.left = x0;
    const int right = x0 + int(c.wrap * 1280.0f);
    for (int line = 0; line < 2; ++line)
        for (int y = y0 + int(line * lineH) + 2; y < y0 + int((line + 1) * lineH) - 2; y += 2)
            for (int x = x0 + 2; x < x0 + int(5 * glyphW) - 2; x += 2) {
                const uint32_t px = d.At(uint32_t(x), uint32_t(y));
                ++s.samples;
                s.box += Near(px, c.boxColour & 0xFFFFFF);
                const uint32_t mine = line == 0 ? c.firstColour : c.secondColour;
                const uint32_t other = line == 0 ? c.secondColour : c.firstColour;
                (line == 0 ? s.first : s.second) += Near(px, mine);
                (line == 0 ? s.firstElsewhere : s.secondElsewhere) += Near(px, other);
            }
    // The margin above the text and left of it, a pixel in from both edges.
    for (int x = x0 - c.margin + 2; x < right + c.margin - 2; x += 3) {
        s.marginOff += !Near(d.At(uint32_t(x), uint32_t(y0 - c.margin + 2)), c.boxColour & 0xFFFFFF);
        s.marginOff += !Near(d.At(uint32_t(x), uint32_t(y0 - 2)), c.boxColour & 0xFFFFFF);
    }
    for (int y = y0 - c.margin + 2; y < y0 + int(2 * lineH); y += 3)
        s.marginOff += !Near(d.At(uint32_t(x0 - c.margin + 2), uint32_t(y)), c.boxColour & 0xFFFFFF);
    for (int y = y0; y < y0 + int(2 * lineH); y += 3) {
        s.outsideBox += Near(d.At(uint32_t(x0 - c.margin - 3), uint32_t(y)), c.boxColour & 0xFFFFFF);
        s.outsideBox += Near(d.At(uint32_t(right + c.margin + 3), uint32_t(y)), c.boxColour & 0xFFFFFF);
    }
    return s;
}
bool CaptionShown(const CaptionSeen& s) { return s.first > 20 && s.second > 20 && s.box > s.samples / 4; }

void CheckDemoCube(const std::vector<std::string>& options) {
    qeltest::DemoRun run;
    auto& [dir, x, pid, log] = run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kStartList, options)) << run.StartError();
    // The top face's squares inside the rectangle x 560-740, y 215-320 of
    // the screen (the output rectangle starts at y 40).
    auto squares = [](const qeltest::ScreenDump& s, uint32_t& orange, uint32_t& blue) {
        orange = blue = 0;
        for (uint32_t y = 215; y <= 320; y += 5)
            for (uint32_t px = 560; px <= 740; px += 5) {
                orange += Orange(s.At(px, y));
                blue += Blue(s.At(px, y));
            }
    };
    // The ambient colour fades in from the preset default's near black as
    // the world starts: the shadow is settled once frames went on (the top
    // face's detail layer scrolls) and it kept its colour.
    auto settled = [](const qeltest::ScreenDump& before, const qeltest::ScreenDump& now) {
        uint32_t scrolled = 0;
        for (uint32_t y = 215; y <= 320; y += 5)
            for (uint32_t px = 560; px <= 740; px += 5) scrolled += before.At(px, y) != now.At(px, y);
        const uint32_t shadow = now.At(640, 720);
        return scrolled > 0 && AmbientOnly(shadow) && shadow == before.At(640, 720);
    };
    std::optional<qeltest::ScreenDump> shot, previous;
    uint32_t orange = 0, blue = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end && !qeltest::WaitProcess(pid, std::chrono::milliseconds(0))) {
        shot = x.Capture();
        if (shot) squares(*shot, orange, blue);
        // The shadow may come a frame after the cube.
        if (orange > 20 && blue > 20 && previous && settled(*previous, *shot) && CaptionShown(SeeCaption(*shot)))
            break;
        previous = shot;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(shot.has_value()) << ReadAll(log);
    {
        std::string name = "democube";
        for (const std::string& option : options) name += option;
        qeltest::KeepCapture(dir / "screen.xwd", (name + ".xwd").c_str());
    }
    EXPECT_GT(orange, 20u) << ReadAll(log);
    EXPECT_GT(blue, 20u) << ReadAll(log);
    const qeltest::ScreenDump& s = *shot;
    // The cube's material reads its instance colour, which the start script
    // sets in the first frames to green halved: the top face's orange
    // squares (green a little above half their red in the texture) show
    // green at about a quarter of red. The G-buffer pass of the material
    // takes no instance colour: the deferred modes keep the texture's.
    {
        std::vector<float> ratios;
        for (uint32_t y = 215; y <= 320; y += 5)
            for (uint32_t px = 560; px <= 740; px += 5)
                if (const uint32_t c = s.At(px, y); Orange(c)) ratios.push_back(float(c >> 8 & 0xFF) / float(c >> 16 & 0xFF));
        ASSERT_FALSE(ratios.empty());
        std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2), ratios.end());
        const float median = ratios[ratios.size() / 2];
        const bool forward = std::find(options.begin(), options.end(), "-projectid") == options.end();
        if (forward)
            EXPECT_LT(median, 0.40f) << "the instance colour reaches the forward draw";
        else
            EXPECT_GT(median, 0.45f) << "the G-buffer draw keeps the texture's colour";
    }
    // Lower left, clear of the posts, the sky samples and the ramp: the
    // script's caption in the demo font, its words in their colours,
    // wrapped inside its box.
    const CaptionSeen caption = SeeCaption(s);
    EXPECT_NEAR(caption.left, qeltest::DemoCaptionText().x * 1280.0f, 2.0f);
    EXPECT_GT(caption.first, 20u);
    EXPECT_GT(caption.second, 20u);
    EXPECT_EQ(caption.firstElsewhere, 0u);
    EXPECT_EQ(caption.secondElsewhere, 0u);
    EXPECT_GT(caption.box, caption.samples / 4) << caption.box << " of " << caption.samples;
    EXPECT_LT(caption.first + caption.second + caption.box, caption.samples) << "no glyph shapes, only cells";
    EXPECT_EQ(caption.marginOff, 0u);
    EXPECT_EQ(caption.outsideBox, 0u);
    // The two side faces the sun does not reach are lit by the ambient colour.
    for (auto [px, py] : {std::pair{520u, 450u}, std::pair{760u, 420u}})
        EXPECT_TRUE(AmbientOnly(s.At(px, py))) << std::hex << s.At(px, py) << " at " << std::dec << px << "," << py;
    // The sky: warm at the top, blue at the bottom beside the ramp, the
    // same across each row.
    for (auto [px, py] : {std::pair{100u, 100u}, std::pair{1180u, 100u}})
        EXPECT_TRUE(SkyWarm(s.At(px, py))) << std::hex << s.At(px, py) << " at " << std::dec << px << "," << py;
    for (auto [px, py] : {std::pair{30u, 740u}, std::pair{1250u, 740u}})
        EXPECT_TRUE(SkyBlue(s.At(px, py))) << std::hex << s.At(px, py) << " at " << std::dec << px << "," << py;
    // Mid-height the effects' particles drift across the sky's edges (the
    // slower the frames, the longer they stay): the colour most of each
    // edge's stretch of a row shows, on some row of the band that no
    // particle covers at either edge.
    auto mostOf = [&s](uint32_t from, uint32_t to, uint32_t py) {
        std::map<uint32_t, uint32_t> seen;
        for (uint32_t px = from; px <= to; px += 2) ++seen[s.At(px, py)];
        return std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    };
    {
        std::ostringstream rows;
        bool same = false;
        for (uint32_t py = 360; py <= 440 && !same; py += 8) {
            const uint32_t skyLeft = mostOf(20, 110, py), skyRight = mostOf(1170, 1260, py);
            same = Alike(skyLeft, skyRight);
            rows << std::dec << py << ": " << std::hex << skyLeft << " " << skyRight << "; ";
        }
        EXPECT_TRUE(same) << rows.str();
    }
    // Below it the ramp with its own texture: sunlit green and magenta
    // columns at both sides, the cube's shadow between them.
    for (auto [px, py] : {std::pair{200u, 720u}, std::pair{300u, 700u}, std::pair{1000u, 740u}, std::pair{1100u, 720u}})
        EXPECT_TRUE(Green(s.At(px, py)) || Magenta(s.At(px, py)))
            << std::hex << s.At(px, py) << " at " << std::dec << px << "," << py;
    uint32_t green = 0, magenta = 0;
    for (uint32_t px = 120; px <= 1150; px += 10) {
        if (px > 480 && px < 820) continue;  // the shadow
        green += Green(s.At(px, 725));
        magenta += Magenta(s.At(px, 725));
    }
    EXPECT_GT(green, 10u);
    EXPECT_GT(magenta, 10u);
    for (auto [px, py] : {std::pair{640u, 720u}, std::pair{600u, 740u}, std::pair{660u, 745u}})
        EXPECT_TRUE(AmbientOnly(s.At(px, py))) << std::hex << s.At(px, py) << " at " << std::dec << px << "," << py;
    // The character leans its front, the face the camera sees, to the sun:
    // its body shows the lit texture (skinned normals follow their bone).
    uint32_t bodyLit = 0, bodySamples = 0;
    for (uint32_t y = 310; y <= 385; y += 5)
        for (uint32_t px = 950; px <= 1060; px += 10, ++bodySamples) bodyLit += !Dark(s.At(px, y));
    EXPECT_GT(bodyLit * 10, bodySamples * 9) << bodyLit << " of " << bodySamples;
    // The panel shows the cube as the view point above it sees it, in
    // every mode (an off-screen view reads back only what it drew itself).
    {
        std::string seen;
        EXPECT_TRUE(PanelShowsTheCube(s, seen)) << seen;
    }
    // Left of the cube, high in the view, three posts of one geometry,
    // drawn as one instanced batch: each lit at its own place.
    for (uint32_t px : {163u, 268u, 373u})
        for (uint32_t y = 110; y <= 160; y += 10)
            EXPECT_TRUE(!Dark(s.At(px, y)) && s.At(px, y) != s.At(1180, y))
                << std::hex << s.At(px, y) << " at " << std::dec << px << "," << y;
    // The top face's detail layer scrolls: a capture later differs there,
    // and only there. The character's lit arm swings over the background:
    // where it was or is now the pixels changed. A loaded machine can take
    // seconds a frame in this build, so the later capture waits for both.
    std::optional<qeltest::ScreenDump> later;
    uint32_t moved = 0, elsewhere = 0, waved = 0;
    std::ostringstream changedAt;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        later = x.Capture();
        ASSERT_TRUE(later.has_value());
        moved = waved = 0;
        for (uint32_t y = 215; y <= 320; y += 5)
            for (uint32_t px = 560; px <= 740; px += 5) moved += s.At(px, y) != later->At(px, y);
        for (uint32_t y = 50; y <= 330; y += 5)
            for (uint32_t px = 870; px <= 1240; px += 5) waved += s.At(px, y) != later->At(px, y);  // right of the cube
    } while ((moved <= 20 || waved <= 20) && std::chrono::steady_clock::now() < until);
    for (uint32_t y = 60; y <= 740; y += 20)
        for (uint32_t px = 20; px <= 1260; px += 20) {
            if (px >= 400 && px <= 860 && y <= 660) continue;  // the cube
            if (InCharacter(px, y)) continue;
            if (InEffects(px, y)) continue;
            if (InCubePanel(px, y)) continue;  // what it shows moves
            if (s.At(px, y) == later->At(px, y)) continue;
            if (++elsewhere <= 8) changedAt << " " << px << "," << y << std::hex << " " << s.At(px, y) << "->"
                                            << later->At(px, y) << std::dec;
        }
    EXPECT_GT(moved, 20u);
    EXPECT_EQ(elsewhere, 0u) << changedAt.str();
    EXPECT_GT(waved, 20u) << "the arm stood still";
    // Each capture shows the arm where the wave's own data puts it at one of
    // its frames, and not where the frames far from that one would.
    const std::vector<float> angles = WaveArmAngles(qeltest::DemoWavingCharacter());
    ASSERT_EQ(angles.size(), 60u);
    EXPECT_NEAR(*std::min_element(angles.begin(), angles.end()), -0.6f, 0.05f);
    EXPECT_NEAR(*std::max_element(angles.begin(), angles.end()), 0.6f, 0.05f);
    for (const qeltest::ScreenDump* capture : {&s, static_cast<const qeltest::ScreenDump*>(&*later)}) {
        const ArmFit fit = FitArm(*capture, angles);
        ASSERT_GE(fit.frame, 0);
        EXPECT_GT(fit.shown, 0.9f) << "frame " << fit.frame << " (" << angles[size_t(fit.frame)] << ")";
        EXPECT_LT(fit.elsewhere, 0.4f) << "frame " << fit.frame << " (" << angles[size_t(fit.frame)] << ")";
    }
    EXPECT_EQ(run.Stop(), std::optional<int>(0)) << ReadAll(log);
    EXPECT_NE(ReadAll(log).find("[Render] first instanced batch: 3 objects in one draw"), std::string::npos)
        << ReadAll(log);
}

// The demo world's cube stands 8 units before the camera, its top face
// towards the sun: that face shows the squares of its compressed texture
// under a scrolling detail layer, the two side faces turned away from the
// sun show it by the ambient colour alone, and its shadow, lit by the same
// ambient colour, falls on the ramp behind it, which shows a
// texture of its own; right of it the skinned character, its front leant
// to the sun, waves its lit arm; left of it three posts share one draw; the
// sky is behind them; lower left, the script's caption in its box. The
// same in the deferred mode of another project, lit over the G-buffer, and
// in both modes drawn multisampled.
TEST(ProgramWindow, TheDemoCubeIsDrawnWithItsTextureLitByTheSunAndCastsItsShadow) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    struct Mode {
        const char* name;
        std::vector<std::string> options;
    };
    const Mode modes[] = {{"forward", {}},
                          {"deferred", {"-projectid", "5"}},
                          {"forward multisampled", {"-msaa", "2"}},
                          {"deferred multisampled", {"-projectid", "5", "-msaa", "2"}}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        CheckDemoCube(mode.options);
    }
}

// Where the cube's shadow falls on a row of the screen: its outline
// thrown along the sun (the world's +y) onto the ramp's plane and seen by
// the demo camera (the 1280 x 720 output rectangle at y 40); the left and
// right ends of the shadowed stretch of the row.
std::pair<float, float> ExpectedShadowEnds(uint32_t row) {
    const qeltest::DemoShadowScene scene = qeltest::DemoCubeShadowScene();
    const qeltest::DemoCamera camera = qeltest::DemoViewCamera();
    const float* r = camera.rows;
    const float scale = 640.0f / std::tan(camera.viewAngle * 0.5f);
    const float* n = scene.rampNormal;
    std::vector<std::pair<float, float>> onScreen;
    for (const auto& c : scene.corners) {
        // Along +y until the ramp's plane.
        const float t = ((scene.rampPoint[0] - c[0]) * n[0] + (scene.rampPoint[1] - c[1]) * n[1] +
                         (scene.rampPoint[2] - c[2]) * n[2]) / n[1];
        const float w[3] = {c[0], c[1] + t, c[2]};
        float v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = (w[0] - r[12]) * r[4 * k] + (w[1] - r[13]) * r[4 * k + 1] + (w[2] - r[14]) * r[4 * k + 2];
        onScreen.push_back({640.0f + v[0] / v[2] * scale, 400.0f + v[1] / v[2] * scale});
    }
    // The outline is the points' hull: where the row crosses it, it crosses
    // the segments between them.
    float left = INFINITY, right = -INFINITY;
    const float y = float(row);
    for (size_t i = 0; i < onScreen.size(); ++i)
        for (size_t j = i + 1; j < onScreen.size(); ++j) {
            const auto [x0, y0] = onScreen[i];
            const auto [x1, y1] = onScreen[j];
            if ((y0 - y) * (y1 - y) > 0.0f || y0 == y1) continue;
            const float x = x0 + (x1 - x0) * (y - y0) / (y1 - y0);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    return {left, right};
}

// At most half the sun on the ramp: the whole sun takes one channel of
// each of its colours to the top, the ambient colour alone leaves them at
// 0xC0 or below, a filtered edge's quarter and half of the sun between.
bool MostlyShadowed(uint32_t c) {
    return !Dark(c) && (c >> 16 & 0xFF) <= 0xD8 && (c >> 8 & 0xFF) <= 0xD8 && (c & 0xFF) <= 0xD8;
}
// The stretch of the row the ramp shows mostly shadowed around the
// column, -1s where the column itself is lit.
std::pair<int, int> ShadowEnds(const qeltest::ScreenDump& d, uint32_t row, int column) {
    if (!MostlyShadowed(d.At(uint32_t(column), row))) return {-1, -1};
    int left = column, right = column;
    while (left > 0 && MostlyShadowed(d.At(uint32_t(left - 1), row))) --left;
    while (right + 1 < int(d.width) && MostlyShadowed(d.At(uint32_t(right + 1), row))) ++right;
    return {left, right};
}

// The same sun throws the same shadow in both lighting modes, the forward
// mode's from its sun's variance map and the deferred mode's from a plain
// depth map: on rows across the ramp the shadow covers the cube's outline
// thrown onto it, up to the texels of the maps.
TEST(ProgramWindow, BothLightingModesThrowTheCubesOutlineAsItsShadowOnTheRamp) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    const uint32_t rows[] = {665, 700, 740};
    struct Mode {
        const char* name;
        std::vector<std::string> options;
    };
    const Mode modes[] = {{"forward", {}}, {"deferred", {"-projectid", "5"}}};
    std::vector<std::vector<std::pair<int, int>>> seen, regions;
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        qeltest::DemoRun run;
        auto& [dir, x, pid, log] = run;
        ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kStartList, mode.options)) << run.StartError();
        // Settled once two captures in a row show the same shadow on every
        // row, lit by the faded-in ambient colour.
        std::vector<std::pair<int, int>> ends, before;
        std::optional<qeltest::ScreenDump> shot;
        const bool settled = qeltest::PollFor(
            [&] {
                shot = x.Capture();
                if (!shot) return false;
                before = ends;
                ends.clear();
                for (uint32_t row : rows) {
                    const auto [l, r] = ExpectedShadowEnds(row);
                    ends.push_back(ShadowEnds(*shot, row, int(std::lround((l + r) * 0.5f))));
                }
                // Lit ramp on both sides of each.
                for (size_t i = 0; i < ends.size(); ++i) {
                    const auto [l, r] = ends[i];
                    if (l < 8 || r + 8 >= int(shot->width)) return false;
                    for (int px : {l - 4, r + 4})
                        if (!Green(shot->At(uint32_t(px), rows[i])) && !Magenta(shot->At(uint32_t(px), rows[i])))
                            return false;
                }
                return ends == before;
            },
            std::chrono::seconds(90));
        EXPECT_TRUE(settled) << ReadAll(dir / "program.txt");
        ASSERT_EQ(ends.size(), std::size(rows));
        // QEL_KEEP_SHADOW_CAPTURE=prefix keeps each mode's capture for a look.
        if (const char* keep = std::getenv("QEL_KEEP_SHADOW_CAPTURE"))
            std::filesystem::copy_file(dir / "screen.xwd", std::string(keep) + "-" + mode.name + ".xwd",
                                       std::filesystem::copy_options::overwrite_existing);
        for (size_t i = 0; i < std::size(rows); ++i) {
            const auto [l, r] = ExpectedShadowEnds(rows[i]);
            EXPECT_NEAR(ends[i].first, l, 12.0f) << "row " << rows[i] << ": " << ends[i].first << "-" << ends[i].second;
            EXPECT_NEAR(ends[i].second, r, 12.0f) << "row " << rows[i] << ": " << ends[i].first << "-" << ends[i].second;
        }
        seen.push_back(ends);
        // Every row between the first and the last: the stretch around
        // the outline's middle.
        regions.emplace_back();
        for (uint32_t row = rows[0]; shot && row <= rows[std::size(rows) - 1]; ++row) {
            const auto [l, r] = ExpectedShadowEnds(row);
            regions.back().push_back(ShadowEnds(*shot, row, int(std::lround((l + r) * 0.5f))));
        }
        EXPECT_EQ(run.Stop(), std::optional<int>(0));
        // Every draw of the demo has its shaders.
        EXPECT_EQ(ReadAll(dir / "program.txt").find("draw without a vertex shader"), std::string::npos);
    }
    ASSERT_EQ(seen.size(), 2u);
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_NEAR(seen[0][i].first, seen[1][i].first, 12) << "row " << rows[i];
        EXPECT_NEAR(seen[0][i].second, seen[1][i].second, 12) << "row " << rows[i];
    }
    // The region: the pixels shadowed in one mode and not the other stay
    // within the maps' texel steps along its two edges.
    ASSERT_EQ(regions.size(), 2u);
    ASSERT_EQ(regions[0].size(), regions[1].size());
    uint64_t both = 0, either = 0;
    for (size_t i = 0; i < regions[0].size(); ++i) {
        const auto [l0, r0] = regions[0][i];
        const auto [l1, r1] = regions[1][i];
        ASSERT_GE(l0, 0) << "forward, row " << rows[0] + i << " is lit";
        ASSERT_GE(l1, 0) << "deferred, row " << rows[0] + i << " is lit";
        both += uint64_t(std::max(0, std::min(r0, r1) - std::max(l0, l1) + 1));
        either += uint64_t(std::max(r0, r1) - std::min(l0, l1) + 1);
    }
    EXPECT_GT(double(both), 0.9 * double(either)) << both << " of " << either << " pixels in both";
}


// ---- the acting character ----

// The share of the arm's middle line (off its shoulder) off the sky when
// turned by the angle.
float ArmShown(const qeltest::ScreenDump& d, float angle) {
    const qeltest::DemoCharacter ch = qeltest::DemoWavingCharacter();
    uint32_t on = 0, n = 0;
    for (auto [px, py] : ArmOnScreen(ch, qeltest::DemoViewCamera(), angle, 0.3f)) {
        ++n;
        on += !SkyLike(d.At(px, py), d.At(1250, py));
    }
    return n ? float(on) / float(n) : 0.0f;
}

// What the actor's script logged at a step: "actor <tag> t=.. cur=.. blended=..".
struct ActorLine {
    bool seen = false;
    float time = -1.0f;
    int cur = -2, blended = -2;
};
// The log's text after the first "<head>", or null without one.
const char* TextAfter(const std::string& log, const std::string& head) {
    const size_t at = log.find(head);
    return at == std::string::npos ? nullptr : log.c_str() + at + head.size();
}
ActorLine FindActorLine(const std::string& log, const std::string& tag) {
    ActorLine l;
    if (const char* t = TextAfter(log, "actor " + tag + " t="))
        l.seen = std::sscanf(t, "%f cur=%d blended=%d", &l.time, &l.cur, &l.blended) == 3;
    return l;
}

// The actor plays the first action of its kit from the start; at the
// switch time its script sets a default transition and starts the second
// action, which blends in over the transition's frames. Captures before
// the switch show the arm where the first action's list turns it, after
// the blend where the second's does; the script's log follows. Beside it
// a character's animation component swings its arm, and between them a
// State component plays the tree its script built.
TEST(ProgramWindow, TheActorSwitchesActionsUnderScriptControl) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    qeltest::DemoRun run;
    auto& [dir, x, pid, log] = run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kActorList)) << run.StartError();
    const qeltest::DemoActor actor = qeltest::DemoActingCharacter();
    float bestBefore = 0.0f, otherBefore = 1.0f, after = 0.0f, otherAfter = 1.0f;
    // The script switches once the space bar goes down, pressed once the
    // capture before is taken.
    qeltest::KeyAgain space(run);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < end && !qeltest::WaitProcess(pid, std::chrono::milliseconds(0))) {
        const std::optional<qeltest::ScreenDump> shot = x.Capture();
        // The log is read after the capture: a capture taken while it shows
        // no switch was taken before it.
        const std::string text = ReadAll(log);
        if (shot && FindActorLine(text, "before").seen && !FindActorLine(text, "switched").seen) {
            const float a = ArmShown(*shot, actor.armAngles[0]);
            if (a > bestBefore) {
                bestBefore = a;
                otherBefore = ArmShown(*shot, actor.armAngles[1]);
            }
        }
        if (bestBefore > 0.8f && !FindActorLine(text, "switched").seen) space.Press();
        // A capture may still show a frame drawn before the line was logged:
        // after it, the captures go on until one shows the second arm.
        if (shot && FindActorLine(text, "after").seen) {
            after = ArmShown(*shot, actor.armAngles[1]);
            otherAfter = ArmShown(*shot, actor.armAngles[0]);
            if (after > 0.8f) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string text = ReadAll(log);
    const ActorLine before = FindActorLine(text, "before"), switched = FindActorLine(text, "switched"),
                    during = FindActorLine(text, "during"), done = FindActorLine(text, "after");
    ASSERT_TRUE(before.seen && switched.seen && during.seen && done.seen) << text;
    EXPECT_EQ(before.cur, 0) << text;
    EXPECT_EQ(switched.cur, 1);
    EXPECT_EQ(during.cur, 1);
    EXPECT_EQ(done.cur, 1);
    EXPECT_GE(switched.time, actor.switchTime);
    EXPECT_GT(during.time, switched.time);
    EXPECT_GT(done.time, during.time);
    // The blend runs in the action tree: the action channel keeps no blend.
    EXPECT_EQ(during.blended, 0);
    EXPECT_GT(bestBefore, 0.8f) << "the first action's arm";
    EXPECT_LT(otherBefore, 0.5f);
    EXPECT_GT(after, 0.8f) << "the second action's arm";
    EXPECT_LT(otherAfter, 0.5f);
    // Beside it the swinger's animation component turns its arm through
    // its cycle: two captures a while apart show it at two angles of the
    // cycle's range, each well.
    const qeltest::DemoSwinger swinger = qeltest::DemoSwingingCharacter();
    qeltest::DemoCharacter swingerBody = qeltest::DemoWavingCharacter();
    std::copy(std::begin(swinger.position), std::end(swinger.position), swingerBody.position);
    auto fitBody = [&](const qeltest::DemoCharacter& body, const qeltest::ScreenDump& d, float& best) {
        float shown = 0.0f;
        for (float a = -0.6f; a <= 0.601f; a += 0.05f) {
            uint32_t on = 0, n = 0;
            for (auto [px, py] : ArmOnScreen(body, qeltest::DemoViewCamera(), a, 0.3f)) {
                ++n;
                on += !SkyLike(d.At(px, py), d.At(20, py));
            }
            const float v = n ? float(on) / float(n) : 0.0f;
            if (v > shown) {
                shown = v;
                best = a;
            }
        }
        return shown;
    };
    auto fit = [&](const qeltest::ScreenDump& d, float& best) { return fitBody(swingerBody, d, best); };
    float firstAngle = 0.0f, secondAngle = 0.0f, firstShown = 0.0f, secondShown = 0.0f;
    if (std::optional<qeltest::ScreenDump> first = x.Capture()) firstShown = fit(*first, firstAngle);
    const bool moved = qeltest::PollFor(
        [&] {
            std::optional<qeltest::ScreenDump> second = x.Capture();
            if (!second) return false;
            secondShown = fit(*second, secondAngle);
            return secondShown > 0.8f && std::fabs(secondAngle - firstAngle) > 0.3f;
        },
        std::chrono::seconds(60));
    EXPECT_GT(firstShown, 0.8f) << firstAngle;
    EXPECT_TRUE(moved) << firstAngle << " then " << secondAngle << " (" << secondShown << ")";
    // Between them the state character's script has built its tree: the
    // log names the root the State component's node function made, and the
    // arm shows the angle of the list the anim node plays.
    const qeltest::DemoStater stater = qeltest::DemoStateCharacter();
    qeltest::DemoCharacter staterBody = qeltest::DemoWavingCharacter();
    std::copy(std::begin(stater.position), std::end(stater.position), staterBody.position);
    // The arm is wide: every angle within a few hundredths of a radian of
    // its own covers the whole centre line, so the middle of the angles
    // that show best is taken; the rest pose (angle 0) must not show.
    float staterAngle = 0.0f, staterShown = 0.0f, restShown = 1.0f;
    const bool posed = qeltest::PollFor(
        [&] {
            std::optional<qeltest::ScreenDump> shot = x.Capture();
            if (!shot) return false;
            std::vector<std::pair<float, float>> shares;
            for (float a = -0.6f; a <= 0.601f; a += 0.05f) {
                uint32_t on = 0, n = 0;
                for (auto [px, py] : ArmOnScreen(staterBody, qeltest::DemoViewCamera(), a, 0.3f)) {
                    ++n;
                    on += !SkyLike(shot->At(px, py), shot->At(20, py));
                }
                shares.emplace_back(a, n ? float(on) / float(n) : 0.0f);
                if (std::fabs(a) < 0.01f) restShown = shares.back().second;
            }
            staterShown = 0.0f;
            for (const auto& [a, v] : shares) staterShown = std::max(staterShown, v);
            float sum = 0.0f;
            int count = 0;
            for (const auto& [a, v] : shares)
                if (v >= staterShown - 0.02f) sum += a, ++count;
            staterAngle = count ? sum / float(count) : 0.0f;
            return staterShown > 0.8f && restShown < 0.5f && std::fabs(staterAngle - stater.armAngle) < 0.1f;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(posed) << staterAngle << " (" << staterShown << ", at rest " << restShown << ")";
    EXPECT_NE(ReadAll(log).find("stater node=1"), std::string::npos) << ReadAll(log);
    EXPECT_EQ(run.Stop(), std::optional<int>(0)) << ReadAll(log);
}

}  // namespace

namespace {

// ---- the morphing head ----

// The share of the screen points off the sky along the head's centre line
// between two heights (along its -y, which the camera shows as up, from
// its centre).
float HeadShown(const qeltest::ScreenDump& d, const qeltest::DemoMorpher& m, float from, float to) {
    uint32_t on = 0, n = 0;
    for (float k = 0.0f; k <= 1.001f; k += 0.1f) {
        const float world[3] = {m.position[0], m.position[1] - (from + (to - from) * k), m.position[2]};
        const auto [x, y] = qeltest::OnCameraScreen(qeltest::DemoViewCamera(), world);
        const uint32_t px = uint32_t(std::lround(x)), py = uint32_t(std::lround(y));
        ++n;
        on += !SkyLike(d.At(px, py), d.At(1250, py));
    }
    return n ? float(on) / float(n) : 0.0f;
}

// What the morpher's script logged: "morpher <tag> t=.. factor=..".
struct MorpherLine {
    bool seen = false;
    float time = -1.0f, factor = -1.0f;
};
MorpherLine FindMorpherLine(const std::string& log, const std::string& tag) {
    MorpherLine l;
    if (const char* t = TextAfter(log, "morpher " + tag + " t="))
        l.seen = std::sscanf(t, "%f factor=%f", &l.time, &l.factor) == 2;
    return l;
}

// The head's geometry carries a morph target that raises its top face.
// The morpher's script links the head to its object table, and at the
// morph time starts its events, whose action track plays a morph action
// on its Actions component: the action's expression reaches the head's
// visual through the morph set, and the box grows upward. Captures taken
// before the script logs the start show the box as built, captures after
// the morph's second show the raised part drawn. The script holds the
// start until the space bar goes down, which the test presses once it has
// the capture before.
TEST(ProgramWindow, AMorphActionRaisesTheHeadsTopFace) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    qeltest::DemoRun run;
    auto& [dir, x, pid, log] = run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kActorList)) << run.StartError();
    const qeltest::DemoMorpher m = qeltest::DemoMorphingHead();
    const float top = m.halfSize, raisedFrom = m.halfSize + 0.2f * m.grow, raisedTo = m.halfSize + 0.8f * m.grow;
    float bodyBefore = 0.0f, raisedBefore = 1.0f, bodyAfter = 0.0f, raisedAfter = 0.0f;
    qeltest::KeyAgain space(run);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < end && !qeltest::WaitProcess(pid, std::chrono::milliseconds(0))) {
        const std::optional<qeltest::ScreenDump> shot = x.Capture();
        // Read after the capture: a log without the start line means the
        // capture was taken before it.
        const std::string text = ReadAll(log);
        if (shot && FindMorpherLine(text, "before").seen && !FindMorpherLine(text, "played").seen) {
            const float body = HeadShown(*shot, m, -0.8f * top, 0.8f * top);
            if (body > bodyBefore) {
                bodyBefore = body;
                raisedBefore = HeadShown(*shot, m, raisedFrom, raisedTo);
            }
        }
        if (bodyBefore > 0.8f && !FindMorpherLine(text, "played").seen) space.Press();
        if (shot && FindMorpherLine(text, "after").seen) {
            bodyAfter = HeadShown(*shot, m, -0.8f * top, 0.8f * top);
            raisedAfter = HeadShown(*shot, m, raisedFrom, raisedTo);
            if (raisedAfter > 0.8f) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string text = ReadAll(log);
    const MorpherLine before = FindMorpherLine(text, "before"), played = FindMorpherLine(text, "played"),
                      after = FindMorpherLine(text, "after");
    ASSERT_TRUE(before.seen && played.seen && after.seen) << text;
    EXPECT_NE(text.find("morpher link=0"), std::string::npos) << "the table's first link";
    EXPECT_GE(played.time, m.morphTime);
    // The expression event filled the animations' layer at full weight.
    EXPECT_EQ(before.factor, 0.0f);
    EXPECT_EQ(after.factor, 1.0f);
    EXPECT_GT(bodyBefore, 0.8f) << "the head as built";
    EXPECT_LT(raisedBefore, 0.2f);
    EXPECT_GT(bodyAfter, 0.8f);
    EXPECT_GT(raisedAfter, 0.8f) << "the raised top";
    EXPECT_EQ(run.Stop(), std::optional<int>(0)) << ReadAll(log);
}

}  // namespace
