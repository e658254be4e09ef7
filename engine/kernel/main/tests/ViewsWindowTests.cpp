// The views demo in the game program: an invisible upright wall (an
// occluder in a sector whose occlusion is on) hides the target behind it
// while the same target beside it shows; the hidden one's script then
// moves it out beside the wall and it shows too. The targets' bounding
// volumes answer the script whether they are seen and how large the shown
// one is, which the log carries; a visual farm shows its three copies,
// and a farm drawn through mesh lists its four.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/WindowLog.h"
#include "testing/XScreen.h"

namespace {

struct Seen {
    int a, b, ratio;
};
std::vector<Seen> Lines(const std::string& log, const std::string& tag) {
    const std::regex line(tag + R"( (-?[0-9]+) (-?[0-9]+) (-?[0-9]+))");
    std::vector<Seen> out;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])});
    return out;
}

// The targets' magenta, lit or in shade.
bool TargetColoured(uint32_t c) {
    const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return r > 0x50 && b > 0x40 && r > g + 0x30 && b > g + 0x20;
}

// Target pixels within 40 pixels of where the world point lands.
uint32_t CountNear(const qeltest::ScreenDump& d, const qeltest::DemoViewsScene& s, const float w[3]) {
    return qeltest::CountNearOnScreen(d, s.camera, w, 40, TargetColoured);
}

// The mesh-list farm's cyan, lit or in shade.
bool BatchColoured(uint32_t c) {
    const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return g > 0x50 && b > 0x60 && g > r + 0x30 && b > r + 0x40;
}

TEST(ViewsWindow, TheOccluderHidesTheTargetBehindItUntilItMovesOut) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    const qeltest::DemoViewsScene scene = qeltest::DemoViews();
    qeltest::DemoRun run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kViewsList)) << run.StartError();
    std::optional<uint32_t> hiddenA, hiddenB, shownA, shownB;
    std::vector<uint32_t> farm, batchFarm, batchBetween;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    qeltest::KeyAgain space(run);
    while (std::chrono::steady_clock::now() < end && run.Running()) {
        const std::string text = qeltest::ReadText(run.log);
        const bool moved = text.find("views moved") != std::string::npos;
        const std::vector<Seen> hidden = Lines(text, "views hidden"), shown = Lines(text, "views shown");
        // Behind the wall: the capture counts only when the move was not logged after it.
        if (!hiddenA && !moved && hidden.size() >= 3 && hidden.back().b == 1) {
            if (std::optional<qeltest::ScreenDump> shot = run.x.Capture())
                if (qeltest::ReadText(run.log).find("views moved") == std::string::npos) {
                    hiddenA = CountNear(*shot, scene, scene.targetA);
                    hiddenB = CountNear(*shot, scene, scene.targetB);
                    qeltest::KeepCapture(run.dir / "screen.xwd", "views_hidden.xwd");
                }
        }
        // The capture taken, the key lets the script move the target out
        // (pressed again while no move shows).
        if (hiddenA && !moved) space.Press();
        if (moved && shown.size() >= 3) {
            if (std::optional<qeltest::ScreenDump> shot = run.x.Capture()) {
                shownA = CountNear(*shot, scene, scene.movedTo);
                shownB = CountNear(*shot, scene, scene.targetB);
                for (float x : scene.farmX) {
                    const float at[3] = {scene.farmPlace[0] + x, scene.farmPlace[1], scene.farmPlace[2]};
                    farm.push_back(CountNear(*shot, scene, at));
                }
                for (float x : scene.batchFarmX) {
                    const float* p = scene.batchFarmPlace;
                    const float at[3] = {p[0] + x, p[1], p[2]}, between[3] = {p[0] + x + 1.5f, p[1], p[2]};
                    batchFarm.push_back(qeltest::CountNearOnScreen(*shot, scene.camera, at, 25, BatchColoured));
                    batchBetween.push_back(qeltest::CountNearOnScreen(*shot, scene.camera, between, 10, BatchColoured));
                }
                qeltest::KeepCapture(run.dir / "screen.xwd", "views_shown.xwd");
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string text = qeltest::ReadText(run.log);
    run.Stop();

    // The wall, the volumes, the camera and the view point were loaded with the world.
    const size_t components = text.find("[Kernel] components: ");
    ASSERT_NE(components, std::string::npos) << text;
    const std::string line = text.substr(components, text.find('\n', components) - components);
    EXPECT_NE(line.find("OCC 1"), std::string::npos) << line;
    EXPECT_NE(line.find("GBV 2"), std::string::npos) << line;
    EXPECT_NE(line.find("CAM 1"), std::string::npos) << line;
    EXPECT_NE(line.find("VP 1"), std::string::npos) << line;
    EXPECT_NE(line.find("VIF 2"), std::string::npos) << line;
    ASSERT_TRUE(hiddenA.has_value()) << "no capture while the target stood behind the wall\n" << text;
    ASSERT_TRUE(shownA.has_value()) << "no capture after the move\n" << text;
    EXPECT_GT(*hiddenB, 200u) << "the target beside the wall is drawn";
    EXPECT_LT(*hiddenA, 10u) << "the target behind the invisible wall is culled";
    EXPECT_GT(*shownA, 200u) << "moved out, the target is drawn";
    EXPECT_GT(*shownB, 200u);
    // The farm's copies, each where its instance puts it.
    ASSERT_EQ(farm.size(), std::size(scene.farmX));
    for (size_t i = 0; i < farm.size(); ++i) EXPECT_GT(farm[i], 150u) << "farm instance " << i;
    // The mesh-list farm's, each where its slot puts it and none between.
    ASSERT_EQ(batchFarm.size(), std::size(scene.batchFarmX));
    for (size_t i = 0; i < batchFarm.size(); ++i) {
        EXPECT_GT(batchFarm[i], 1000u) << "mesh-list farm instance " << i;
        EXPECT_EQ(batchBetween[i], 0u) << "beside mesh-list farm instance " << i;
    }
    // The volumes: the hidden one is not seen once its threshold has passed,
    // the other is, and its screen-size ratio follows its distance.
    const std::vector<Seen> hidden = Lines(text, "views hidden"), shown = Lines(text, "views shown");
    ASSERT_GE(hidden.size(), 3u) << text;
    ASSERT_GE(shown.size(), 3u) << text;
    for (size_t i = 2; i < hidden.size(); ++i) {
        EXPECT_EQ(hidden[i].a, 0) << "line " << i;
        EXPECT_EQ(hidden[i].b, 1) << "line " << i;
    }
    EXPECT_EQ(shown.back().a, 1);
    EXPECT_EQ(shown.back().b, 1);
    // Diagonal sqrt(3) over the distance from the camera, times 255 / tan(fov / 2).
    const float dx = scene.targetB[0] - scene.camera.rows[12], dy = scene.targetB[1] - scene.camera.rows[13],
                dz = scene.targetB[2] - scene.camera.rows[14];
    const float away = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float ratio = 2.0f * scene.targetHalf * std::sqrt(3.0f) / away * 255.0f / std::tan(scene.camera.viewAngle * 0.5f);
    EXPECT_NEAR(shown.back().ratio, std::min(255.0f, std::round(ratio)), 1.0f);
}

}  // namespace
