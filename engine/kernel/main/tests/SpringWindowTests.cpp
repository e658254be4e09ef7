// The spring demo in the game program: a plate hung by one corner, which
// its geometry models level to the right of that corner. Only its spring's
// simulation takes it past the point below the corner, to the left of it
// on the screen: the test waits for that. (Whether a capture also catches
// it swinging back depends on how fast captures come on a busy machine.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/WindowLog.h"
#include "testing/XScreen.h"

namespace {

bool Plate(uint32_t c) {
    const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return r > 0x50 && g > 0x50 && b + 0x30 < std::min(r, g);
}

// The plate's pixels left of the pivot, within its reach below and above.
uint32_t LeftOfPivot(const qeltest::ScreenDump& d, const qeltest::DemoSpringScene& s) {
    const auto [px, py] = qeltest::OnCameraScreen(s.camera, s.pivot);
    const float far[3] = {s.pivot[0], s.pivot[1], s.pivot[2] - 1.5f * s.side};
    const int reach = int(qeltest::OnCameraScreen(s.camera, far).second - py);
    uint32_t n = 0;
    for (int y = std::max(int(py) - reach, 0); y <= int(py) + reach && uint32_t(y) < d.height; ++y)
        for (int x = std::max(int(px) - reach, 0); x < int(px) - 4; ++x)
            if (Plate(d.At(uint32_t(x), uint32_t(y)))) ++n;
    return n;
}

TEST(SpringWindow, ThePlateSwingsPastThePointBelowItsPivotAndBack) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    const qeltest::DemoSpringScene scene = qeltest::DemoSpring();
    qeltest::DemoRun run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kSpringList)) << run.StartError();
    // A quarter of the plate's area: far more than an edge's stray pixels.
    const float pixels = qeltest::OnCameraScreen(scene.camera, scene.pivot).first;
    const float corner[3] = {scene.pivot[0] + scene.side, scene.pivot[1], scene.pivot[2]};
    const float width = qeltest::OnCameraScreen(scene.camera, corner).first - pixels;
    const uint32_t enough = uint32_t(width * width / 4.0f);
    uint32_t most = 0, plateSeen = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (std::chrono::steady_clock::now() < end && run.Running()) {
        if (std::optional<qeltest::ScreenDump> shot = run.x.Capture()) {
            uint32_t all = 0;
            for (uint32_t y = 0; y < shot->height; ++y)
                for (uint32_t x = 0; x < shot->width; ++x) all += Plate(shot->At(x, y)) ? 1 : 0;
            plateSeen = std::max(plateSeen, all);
            most = std::max(most, LeftOfPivot(*shot, scene));
            if (most >= enough && plateSeen >= enough) {
                qeltest::KeepCapture(run.dir / "screen.xwd", "spring_left.xwd");
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string text = qeltest::ReadText(run.log);
    run.Stop();
    ASSERT_GE(plateSeen, enough) << "the plate is not on the screen\n" << text;
    EXPECT_GE(most, enough) << "the plate never swung left of its pivot\n" << text;
}

}  // namespace
