// The path demo in the game program: a colour track without a target
// object writes the clear colour through the world's ambience channel, so
// the background runs between the track's two colours behind the cube; the
// zone object's script asks the world-level network which node's box holds
// a point inside the zone, which only the zone's own world box answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/WindowLog.h"
#include "testing/XScreen.h"

namespace {

bool Orange(uint32_t c) {
    const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return r > 0x60 && r > g + 0x20 && g > b + 0x10;
}

uint32_t CubePixels(const qeltest::ScreenDump& d, const qeltest::DemoPathScene& s) {
    return qeltest::CountNearOnScreen(d, s.camera, s.cubePlace, 40, Orange);
}

// Where the colour lies along the blend from a to b (0 at a, 1 at b), and
// how far from that line it lies, in channel steps.
struct OnBlend {
    float along, off;
};
OnBlend Along(uint32_t c, uint32_t a, uint32_t b) {
    float p[3], d[3];
    for (int k = 0; k < 3; ++k) {
        const int s = 16 - 8 * k;
        p[k] = float(int((c >> s) & 0xFF) - int((a >> s) & 0xFF));
        d[k] = float(int((b >> s) & 0xFF) - int((a >> s) & 0xFF));
    }
    const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const float t = (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / dd;
    float off = 0;
    for (int k = 0; k < 3; ++k) off += (p[k] - t * d[k]) * (p[k] - t * d[k]);
    return {t, std::sqrt(off)};
}

// The device clears with a packed colour's low byte as red.
uint32_t OnScreen(uint32_t packed) {
    return (packed & 0x00FF00u) | (packed & 0xFFu) << 16 | (packed >> 16 & 0xFFu);
}

std::vector<int> NodeLines(const std::string& log) {
    const std::regex line(R"(path node (-?[0-9]+))");
    std::vector<int> out;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1]));
    return out;
}

TEST(PathWindow, TheClearColourFollowsTheColourTrackAndTheZoneIsItsNetworksNode) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    const qeltest::DemoPathScene scene = qeltest::DemoPath();
    qeltest::DemoRun run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kPathList)) << run.StartError();
    // The background near the view's upper left corner, in the captures where the cube shows.
    std::vector<uint32_t> samples;
    std::vector<OnBlend> along;
    const auto spread = [&] {
        if (along.empty()) return 0.0f;
        const auto [lo, hi] = std::minmax_element(along.begin(), along.end(),
                                                  [](const OnBlend& x, const OnBlend& y) { return x.along < y.along; });
        return hi->along - lo->along;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (std::chrono::steady_clock::now() < end && run.Running() && (samples.size() < 6 || spread() < 0.4f)) {
        if (std::optional<qeltest::ScreenDump> shot = run.x.Capture())
            if (CubePixels(*shot, scene) > 1000) {
                samples.push_back(shot->At(60, 80));
                along.push_back(Along(samples.back(), OnScreen(scene.clearColours[0]), OnScreen(scene.clearColours[1])));
                if (samples.size() == 1) qeltest::KeepCapture(run.dir / "screen.xwd", "path.xwd");
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    const std::string text = qeltest::ReadText(run.log);
    run.Stop();

    ASSERT_GE(samples.size(), 6u) << "the cube did not show in enough captures\n" << text;
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_LE(along[i].off, 12.0f) << std::hex << "sample " << samples[i] << " lies off the blend";
        EXPECT_GE(along[i].along, -0.05f) << std::hex << samples[i];
        EXPECT_LE(along[i].along, 1.05f) << std::hex << samples[i];
    }
    EXPECT_GE(spread(), 0.4f) << "the clear colour did not move along its track";
    // The probe lies inside the zone's box and outside the small box an
    // object without component boxes would get.
    const std::vector<int> nodes = NodeLines(text);
    ASSERT_GE(nodes.size(), 3u) << text;
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i], 0) << "line " << i;
}

}  // namespace
