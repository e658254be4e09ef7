// The visual-swap demo in the game program: the script on the first box
// logs the box's rectangle in viewport 0, which the test finds where the
// box shows on the screen and where the camera puts its corners; its
// element mask by name; and, after its waiting rounds, the second box's top
// rises through its morph target and the third's through its lattice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/WindowLog.h"
#include "testing/XScreen.h"

namespace {

using Scene = qeltest::DemoVisualSwapScene;

struct Rect {
    int inside;
    float lo[3], hi[3];
};
// The last "vis rect" line of the text.
std::optional<Rect> LastRect(const std::string& text) {
    const std::string f = R"((-?[0-9.e+-]+))";
    const std::regex line("vis rect (-?[0-9]+) \\(" + f + ", " + f + ", " + f + "\\) \\(" + f + ", " + f + ", " + f +
                          "\\)");
    std::optional<Rect> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
        Rect r{std::stoi((*it)[1]), {}, {}};
        for (int k = 0; k < 3; ++k) {
            r.lo[k] = std::stof((*it)[2 + k]);
            r.hi[k] = std::stof((*it)[5 + k]);
        }
        out = r;
    }
    return out;
}

bool Rectangular(uint32_t c) {
    const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return r > 0x40 && r > g + 0x20 && r > b + 0x40;
}
bool Morphed(uint32_t c) {
    const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return g > 0x40 && g > r + 0x30 && g > b + 0x20;
}
bool Latticed(uint32_t c) {
    const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return b > 0x40 && b > r + 0x50 && b > g + 0x20;
}

// The band a box's top rises into: above its front face's top edge, below
// where the raised edge goes, inside its sides.
struct Band {
    int x0, x1, y0, y1;
    uint32_t Size() const { return uint32_t((x1 - x0 + 1) * (y1 - y0 + 1)); }
    uint32_t Count(const qeltest::ScreenDump& d, bool (*coloured)(uint32_t)) const {
        uint32_t n = 0;
        for (int y = std::max(y0, 0); y <= y1 && uint32_t(y) < d.height; ++y)
            for (int x = std::max(x0, 0); x <= x1 && uint32_t(x) < d.width; ++x)
                if (coloured(d.At(uint32_t(x), uint32_t(y)))) ++n;
        return n;
    }
};
Band TopBand(const Scene& s, const float centre[3]) {
    const float h = s.boxHalf;
    const float left[3] = {centre[0] - 0.6f * h, centre[1] - h, centre[2] + h};
    const float right[3] = {centre[0] + 0.6f * h, centre[1] - h, centre[2] + h};
    const float raised[3] = {centre[0], centre[1] - h, centre[2] + h + s.raise};
    const auto [x0, top] = qeltest::OnCameraScreen(s.camera, left);
    return {int(x0), int(qeltest::OnCameraScreen(s.camera, right).first),
            int(qeltest::OnCameraScreen(s.camera, raised).second) + 4, int(top) - 4};
}

TEST(VisualSwapWindow, TheRectangleIsWhereTheBoxShowsAndTheTopsRiseThroughMorphAndLattice) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    const Scene scene = qeltest::DemoVisualSwap();
    qeltest::DemoRun run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kVisualSwapList)) << run.StartError();
    std::optional<qeltest::ScreenDump> before, after;
    std::optional<Rect> rect;
    uint32_t morphAfter = 0, latticeAfter = 0;
    const Band morphBand = TopBand(scene, scene.morphBox), latticeBand = TopBand(scene, scene.latticeBox);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    qeltest::KeyAgain space(run);
    while (std::chrono::steady_clock::now() < end && run.Running()) {
        const std::string text = qeltest::ReadText(run.log);
        const bool raised = text.find("vis raised") != std::string::npos;
        // Before the change: the capture counts only when the change was not logged after it.
        if (!before && !raised && LastRect(text)) {
            if (std::optional<qeltest::ScreenDump> shot = run.x.Capture()) {
                const std::string now = qeltest::ReadText(run.log);
                if (now.find("vis raised") == std::string::npos) {
                    before = shot;
                    rect = LastRect(now);
                    qeltest::KeepCapture(run.dir / "screen.xwd", "visswap_before.xwd");
                }
            }
        }
        // The capture taken, the key lets the script change the boxes
        // (pressed again while no change shows).
        if (before && !raised) space.Press();
        // After it: until both tops show risen (the frame with the change may not be on the screen yet).
        if (raised) {
            if (std::optional<qeltest::ScreenDump> shot = run.x.Capture()) {
                morphAfter = morphBand.Count(*shot, &Morphed);
                latticeAfter = latticeBand.Count(*shot, &Latticed);
                if (morphAfter > morphBand.Size() / 2 && latticeAfter > latticeBand.Size() / 2) {
                    after = shot;
                    qeltest::KeepCapture(run.dir / "screen.xwd", "visswap_after.xwd");
                    break;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string text = qeltest::ReadText(run.log);
    run.Stop();

    ASSERT_TRUE(before.has_value()) << "no capture before the tops rose\n" << text;
    ASSERT_TRUE(rect.has_value()) << text;
    // The rectangle: where the camera puts the box's corners (x and y from
    // 0 to 1 across the 1280 columns, y from the middle row), depths along
    // the sight.
    EXPECT_EQ(rect->inside, 1);
    const float h = scene.boxHalf;
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {scene.rectBox[0] + ((corner & 1) ? h : -h), scene.rectBox[1] + ((corner & 2) ? h : -h),
                            scene.rectBox[2] + ((corner & 4) ? h : -h)};
        const auto [px, py] = qeltest::OnCameraScreen(scene.camera, p);
        const float q[3] = {0.5f + (px - 640.0f) / 1280.0f, 0.5f + (py - 400.0f) / 1280.0f,
                            p[1] - scene.camera.rows[13]};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], q[k]);
            hi[k] = std::max(hi[k], q[k]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(rect->lo[k], lo[k], 1e-3f * std::max(1.0f, lo[k])) << "axis " << k;
        EXPECT_NEAR(rect->hi[k], hi[k], 1e-3f * std::max(1.0f, hi[k])) << "axis " << k;
    }
    // And on the screen the box fills it: its pixels' extent is the
    // rectangle's, a few pixels either way.
    int x0 = 1 << 20, x1 = -1, y0 = 1 << 20, y1 = -1;
    for (uint32_t y = 0; y < before->height; ++y)
        for (uint32_t x = 0; x < before->width; ++x)
            if (Rectangular(before->At(x, y))) {
                x0 = std::min(x0, int(x)), x1 = std::max(x1, int(x));
                y0 = std::min(y0, int(y)), y1 = std::max(y1, int(y));
            }
    ASSERT_GE(x1, 0) << "the first box is not on the screen";
    EXPECT_NEAR(float(x0), 640.0f + (rect->lo[0] - 0.5f) * 1280.0f, 3.0f);
    EXPECT_NEAR(float(x1), 640.0f + (rect->hi[0] - 0.5f) * 1280.0f, 3.0f);
    EXPECT_NEAR(float(y0), 400.0f + (rect->lo[1] - 0.5f) * 1280.0f, 3.0f);
    EXPECT_NEAR(float(y1), 400.0f + (rect->hi[1] - 0.5f) * 1280.0f, 3.0f);

    EXPECT_NE(text.find("vis mask 1 0"), std::string::npos) << "the element's one draw entry; none for a name it lacks";
    EXPECT_NE(text.find("vis morph 1 1"), std::string::npos) << "one target, factor 1";
    EXPECT_NE(text.find("vis lattice 2 2 2 (0.81, 0.81, 1.61)"), std::string::npos) << "point (1, 1, 1) raised";
    // The script's ray down onto the first box meets its visual's top face.
    char ray[96];
    std::snprintf(ray, sizeof ray, "vis ray 0 (%g, %g, %g)", scene.rectBox[0] + 0.1f, scene.rectBox[1] + 0.1f,
                  scene.rectBox[2] + scene.boxHalf);
    EXPECT_NE(text.find(ray), std::string::npos) << ray;
    ASSERT_GT(morphBand.Size(), 100u);
    EXPECT_EQ(morphBand.Count(*before, &Morphed), 0u) << "nothing above the top before";
    EXPECT_EQ(latticeBand.Count(*before, &Latticed), 0u);
    ASSERT_TRUE(after.has_value()) << "the tops did not rise: " << morphAfter << " of " << morphBand.Size() << " and "
                                   << latticeAfter << " of " << latticeBand.Size() << " pixels\n" << text;
}

}  // namespace
