// The view-point demo in the game program: a view point behind the camera
// looks back at a box the camera cannot see, and the monitor before the
// camera wears the view point's target as its texture. The box's colour
// shows on the screen only on the monitor: the test waits for it there.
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

bool BoxColoured(uint32_t c) {
    const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return r > 0x40 && b > 0x40 && r > g + 0x30 && b > g + 0x30;
}

struct Rect {
    float x0, y0, x1, y1;
    bool Holds(uint32_t x, uint32_t y) const { return float(x) >= x0 && float(x) <= x1 && float(y) >= y0 && float(y) <= y1; }
};
// Where the camera puts a board of half sizes (across, up) about the centre.
Rect OnScreen(const qeltest::DemoCamera& camera, const float centre[3], float across, float up) {
    const float tl[3] = {centre[0] - across, centre[1], centre[2] + up};
    const float br[3] = {centre[0] + across, centre[1], centre[2] - up};
    const auto [x0, y0] = qeltest::OnCameraScreen(camera, tl);
    const auto [x1, y1] = qeltest::OnCameraScreen(camera, br);
    return {x0, y0, x1, y1};
}

bool MirrorBoxColoured(uint32_t c) {
    const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return g > 0x60 && g > r + 0x40 && g > b + 0x40;
}

struct Counts {
    uint32_t on = 0, off = 0;            // the box's colour on the monitor and off both boards
    uint32_t mirrored = 0, elsewhere = 0;  // the green box on the mirror's right at the eye's height, and anywhere else
};
Counts Count(const qeltest::ScreenDump& d, const qeltest::DemoViewPointScene& s) {
    const Rect monitor = OnScreen(s.camera, s.monitor, s.monitorHalf[0], s.monitorHalf[1]);
    const Rect mirror = OnScreen(s.camera, s.mirror, s.monitorHalf[0], s.monitorHalf[1]);
    // The eye's height: the middle third of the mirror's height.
    const float third = (mirror.y1 - mirror.y0) / 3.0f;
    const Rect right{(mirror.x0 + mirror.x1) * 0.5f, mirror.y0 + third, mirror.x1, mirror.y1 - third};
    Counts n;
    for (uint32_t y = 0; y < d.height; ++y)
        for (uint32_t x = 0; x < d.width; ++x) {
            const uint32_t c = d.At(x, y);
            if (BoxColoured(c)) {
                if (monitor.Holds(x, y)) ++n.on;
                else if (!mirror.Holds(x, y)) ++n.off;
            }
            if (MirrorBoxColoured(c)) ++(right.Holds(x, y) ? n.mirrored : n.elsewhere);
        }
    return n;
}

// The two views of a frame cull with their own cameras: were the cull to
// take the camera applied last (the other view's), the view point would
// see what the camera sees and the monitor stay dark. The mirror beside
// the monitor shows the camera's view turned back through its plane: the
// green box behind the camera on the right, small and far (the reflected
// eye stands as far behind the mirror as the camera before it).
TEST(ViewPointWindow, TheMonitorShowsWhatTheViewPointBehindItSeesAndTheMirrorWhatLiesBehindTheCamera) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    const qeltest::DemoViewPointScene scene = qeltest::DemoViewPoint();
    qeltest::DemoRun run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kViewPointList)) << run.StartError();
    // The box seen from about 2 away fills much of the view point's
    // picture, which the monitor spreads over its whole board.
    constexpr uint32_t kEnough = 2000;
    // The green box 26 away fills about 18 by 14 pixels of the mirror.
    constexpr uint32_t kMirrored = 60;
    std::optional<Counts> shown;
    Counts last;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (std::chrono::steady_clock::now() < end && run.Running()) {
        if (std::optional<qeltest::ScreenDump> shot = run.x.Capture()) {
            last = Count(*shot, scene);
            if (last.on >= kEnough && last.mirrored >= kMirrored) {
                shown = last;
                qeltest::KeepCapture(run.dir / "screen.xwd", "viewpoint_monitor.xwd");
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string text = qeltest::ReadText(run.log);
    run.Stop();
    ASSERT_TRUE(shown.has_value()) << "the box's colour on the monitor: " << last.on << " pixels, the green box on the mirror's right: "
                                   << last.mirrored << "\n" << text;
    EXPECT_EQ(shown->off, 0u) << "the box's colour off the monitor and the mirror";
    EXPECT_EQ(shown->elsewhere, 0u) << "the green box off the mirror's right at the eye's height";
}

}  // namespace
