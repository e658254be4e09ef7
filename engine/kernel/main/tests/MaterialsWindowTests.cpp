// The materials demo in the game program: its script animates list A for
// every user (boxes 0 and 1 turn green), gives box 2 its own copy of the
// list B entry (red) while box 3 on list B stays white, then gives box 4
// (blue, list C) box 0's list, after which it shows green too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/WindowLog.h"
#include "testing/XScreen.h"

namespace {

enum class Shade { Green, Red, White, Blue };

bool Is(Shade s, uint32_t c) {
    const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    switch (s) {
        case Shade::Green: return g > 0x40 && g > r + 0x30 && g > b + 0x30;
        case Shade::Red: return r > 0x40 && r > g + 0x30 && r > b + 0x30;
        case Shade::Blue: return b > 0x40 && b > r + 0x30 && b > g + 0x20;
        case Shade::White: return std::min({r, g, b}) > 0x80 && std::max({r, g, b}) - std::min({r, g, b}) < 0x30;
    }
    return false;
}

// Pixels of the shade within 30 pixels of where the box's centre lands.
uint32_t Count(const qeltest::ScreenDump& d, const qeltest::DemoMaterialsScene& s, int box, Shade shade) {
    return qeltest::CountNearOnScreen(d, s.camera, s.boxes[box], 30, [shade](uint32_t c) { return Is(shade, c); });
}

constexpr uint32_t kEnough = 200;

TEST(MaterialsWindow, AGlobalAnimationRecoloursEveryUserAndAnInstanceCopyOnlyItsVisual) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    const qeltest::DemoMaterialsScene scene = qeltest::DemoMaterials();
    qeltest::DemoRun run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kMaterialsList)) << run.StartError();
    const Shade before[5] = {Shade::Green, Shade::Green, Shade::Red, Shade::White, Shade::Blue};
    std::optional<uint32_t> beforeCounts[5], afterSwap;
    std::string lastSeen;  // the counts of the last capture before the swap
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    qeltest::KeyAgain space(run);
    while (std::chrono::steady_clock::now() < end && run.Running()) {
        const std::string text = qeltest::ReadText(run.log);
        const bool swapping = text.find("mat before swap") != std::string::npos;
        if (!beforeCounts[0] && !swapping && text.find("mat same copy") != std::string::npos) {
            // Counts only when the swap was not logged after the capture and
            // every box already shows its colour.
            if (std::optional<qeltest::ScreenDump> shot = run.x.Capture()) {
                uint32_t n[5];
                bool all = true;
                lastSeen.clear();
                for (int i = 0; i < 5; ++i) {
                    all = (n[i] = Count(*shot, scene, i, before[i])) > kEnough && all;
                    lastSeen += " " + std::to_string(n[i]);
                }
                if (all && qeltest::ReadText(run.log).find("mat before swap") == std::string::npos) {
                    for (int i = 0; i < 5; ++i) beforeCounts[i] = n[i];
                    qeltest::KeepCapture(run.dir / "screen.xwd", "materials_before.xwd");
                }
            }
        }
        // The capture taken, the key lets the script swap box 4's list
        // (pressed again while no swap shows).
        if (beforeCounts[0] && !swapping) space.Press();
        if (text.find("mat swapped") != std::string::npos) {
            if (std::optional<qeltest::ScreenDump> shot = run.x.Capture()) {
                const uint32_t n = Count(*shot, scene, 4, Shade::Green);
                if (n > kEnough) {
                    afterSwap = n;
                    EXPECT_LE(Count(*shot, scene, 4, Shade::Blue), kEnough / 4) << "box 4 lost list C";
                    EXPECT_GT(Count(*shot, scene, 3, Shade::White), kEnough) << "box 3 kept list B's white";
                    qeltest::KeepCapture(run.dir / "screen.xwd", "materials_after.xwd");
                }
            }
            if (afterSwap && text.find("mat paint") != std::string::npos) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string text = qeltest::ReadText(run.log);
    run.Stop();

    ASSERT_TRUE(beforeCounts[0].has_value())
        << "no capture with boxes 0 and 1 green, 2 red, 3 white and 4 blue before the swap; the last:" << lastSeen
        << "\n" << text;
    ASSERT_TRUE(afterSwap.has_value()) << "box 4 never showed list A's green after the swap\n" << text;
    EXPECT_NE(text.find("mat layers 1"), std::string::npos) << text;
    EXPECT_NE(text.find("mat same copy 1"), std::string::npos) << "asked again, the bound copy\n" << text;
    EXPECT_NE(text.find("mat holes 1"), std::string::npos) << "the hole reached the holed layer\n" << text;
    EXPECT_NE(text.find("mat paint"), std::string::npos);
    EXPECT_EQ(text.find("mat past paint"), std::string::npos) << "PAINT_AddItem ends the run";
}

}  // namespace
