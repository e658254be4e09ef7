// The demo's spot light shows its shaft in the game's window: in the
// deferred mode the volume is drawn behind the scene's depth, blurred and
// laid over the sky where the light's pyramid opens; the forward mode has
// no deferred light pass and shows none.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/TempDir.h"
#include "testing/WindowLog.h"
#include "testing/XScreen.h"

namespace {

constexpr uint32_t kScreenW = 1280, kScreenH = 800;

using ScreenPoint = qeltest::DemoScreenPoint;
ScreenPoint Project(const float p[3]) { return qeltest::ProjectOnDemoScreen(p); }

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }
uint32_t Sum(uint32_t c) { return Channel(c, 16) + Channel(c, 8) + Channel(c, 0); }

// Pixels of the pyramid's inner third (around its axis, past its apex)
// lit above the sky at the same row by the screen's right edge, and
// pixels of the sky above it (rows clear of the shaft) that are.
struct ShaftSeen {
    uint32_t inside = 0, insideSamples = 0, above = 0, aboveSamples = 0;
};
ShaftSeen SeeShaft(const qeltest::ScreenDump& s) {
    const float* p = qeltest::demo::kShaftPosition;
    const float openAt[3] = {p[0] + 1.0f, p[1], p[2]};
    const ScreenPoint apex = Project(p), open = Project(openAt);
    const float length = std::fabs(open.x - apex.x), dir = open.x < apex.x ? -1.0f : 1.0f;
    ShaftSeen seen;
    // Light added over the sky: no channel darker than the sky's (sprites
    // in front of the opening are bright too, but of another colour).
    auto brighter = [&](float x, float y) {
        const uint32_t px = uint32_t(std::clamp(x, 0.0f, float(kScreenW - 1))), py = uint32_t(y);
        const uint32_t at = s.At(px, py), sky = s.At(kScreenW - 8, py);
        for (int shift : {0, 8, 16})
            if (Channel(at, shift) < Channel(sky, shift)) return false;
        return Sum(at) > Sum(sky) + 36;
    };
    for (float t = 0.45f; t <= 0.9f; t += 0.05f)
        for (float dy = -0.3f * t * length; dy <= 0.3f * t * length; dy += 3.0f, ++seen.insideSamples)
            seen.inside += brighter(apex.x + dir * t * length, apex.y + dy);
    for (float t = 0.45f; t <= 0.9f; t += 0.05f)
        for (float dy = 1.05f * length; dy <= 1.25f * length; dy += 3.0f, ++seen.aboveSamples)
            seen.above += brighter(apex.x + dir * t * length, apex.y - dy);
    return seen;
}

ShaftSeen RunDemo(const std::vector<std::string>& options, bool wantShaft, std::string& log) {
    qeltest::TempDir dir;
    EXPECT_TRUE(dir.Valid());
    qeltest::XServer x;
    const pid_t pid = qeltest::StartDemoProgram(dir, x, QEL_STANDALONE_PATH, qeltest::demo::kStartList, options);
    if (pid < 0) {
        ADD_FAILURE() << qeltest::ReadText(dir / "xvfb.txt");
        return {};
    }
    const std::string output = dir / "program.txt";
    // The scene is there once the sky's warm top shows; the shaft comes
    // with the first frame that draws the light, so a run without one
    // waits a few frames past the scene.
    ShaftSeen seen;
    std::optional<qeltest::ScreenDump> shot;
    uint32_t framesWithScene = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end && !qeltest::WaitProcess(pid, std::chrono::milliseconds(0))) {
        shot = x.Capture();
        if (shot && shot->width == kScreenW) {
            const uint32_t top = shot->At(100, 100);
            const bool scene = Channel(top, 16) > 0xC0 && Channel(top, 16) > Channel(top, 0) + 0x60;
            if (scene) {
                seen = SeeShaft(*shot);
                ++framesWithScene;
                if (wantShaft ? seen.inside * 2 > seen.insideSamples : framesWithScene >= 5) break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    qeltest::StopProcess(pid);
    log = qeltest::ReadText(output);
    EXPECT_GT(framesWithScene, 0u) << log;
    return seen;
}

TEST(ShaftWindow, TheDemosSpotLightShowsItsShaftOverTheSkyInTheDeferredModeOnly) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    std::string log;
    const ShaftSeen deferred = RunDemo({"-projectid", "5"}, true, log);
    EXPECT_GT(deferred.inside * 2, deferred.insideSamples)
        << deferred.inside << " of " << deferred.insideSamples << "\n" << log;
    EXPECT_LT(deferred.above * 10, deferred.aboveSamples) << deferred.above << " of " << deferred.aboveSamples;
    const ShaftSeen forward = RunDemo({}, false, log);
    EXPECT_LT(forward.inside * 10, forward.insideSamples) << forward.inside << " of " << forward.insideSamples;
}

}  // namespace
