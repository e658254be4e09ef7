// The physics demo in the game program: a cube held in the air is let go
// above a ramp (the space bar, pressed once the held capture is taken),
// falls, slides down it and along the ground, stops at the wall and, in
// the event zone at the wall's foot, makes a hidden marker appear; a rope
// laid out sideways from a post swings down and hangs. The log gives their
// places; the screen shows the cube in the air first and at rest by the
// wall with the marker and the hanging rope last.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/TempDir.h"
#include "testing/WindowLog.h"
#include "testing/XScreen.h"

namespace {

using qeltest::LoggedPlace;
using Place = LoggedPlace;
std::string ReadAll(const std::string& path) { return qeltest::ReadText(path); }
std::vector<Place> Lines(const std::string& log, const std::string& tag) { return qeltest::LoggedPlaces(log, tag); }
std::pair<float, float> OnScreen(const qeltest::DemoPhysicsScene& s, const float w[3]) {
    return qeltest::OnCameraScreen(s.camera, w);
}

// The cube's orange and the marker's cyan, lit or in shade (the brown
// behind them is darker than either).
bool CubeColoured(uint32_t c) {
    const uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return r > 0xA0 && r > g + 0x30 && g > b + 0x20;
}
bool MarkerColoured(uint32_t c) {
    const uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return b > 0x60 && g > 0x50 && b > r + 0x40 && g > r + 0x30;
}

bool RopeColoured(uint32_t c) {
    const uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return r > 0x80 && b > 0x80 && r > g + 0x50 && b > g + 0x50;
}

struct Seen {
    uint32_t count = 0;
    float x = 0, y = 0;
};
template <typename Match>
Seen Find(const qeltest::ScreenDump& d, Match match) {
    Seen s;
    double sx = 0, sy = 0;
    for (uint32_t y = 40; y < 760 && y < d.height; y += 2)
        for (uint32_t x = 0; x < 1280 && x < d.width; x += 2)
            if (match(d.At(x, y))) ++s.count, sx += x, sy += y;
    if (s.count) s.x = float(sx / s.count), s.y = float(sy / s.count);
    return s;
}

TEST(PhysicsWindow, TheCubeFallsSlidesAndRestsByTheWallInsideTheZone) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    const qeltest::DemoPhysicsScene scene = qeltest::DemoPhysics();
    qeltest::DemoRun run;
    auto& [dir, x, pid, log] = run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kPhysicsList)) << run.StartError();
    auto running = [&run] { return run.Running(); };

    // Without xdotool the script lets the cube go on its own after its longest hold.
    const bool canPress = ::access("/usr/bin/xdotool", X_OK) == 0;
    std::optional<Seen> held, heldMarker, rest, restMarker, restRope;
    std::vector<Place> cube;
    qeltest::KeyAgain space(run);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (std::chrono::steady_clock::now() < end && running()) {
        const std::string text = ReadAll(log);
        const bool started = !Lines(text, "phys start").empty(), released = !Lines(text, "phys release").empty();
        cube = Lines(text, "phys cube");
        // While held: the capture counts only when no release was logged after it.
        if (started && !released && !held) {
            if (std::optional<qeltest::ScreenDump> shot = x.Capture())
                if (Lines(ReadAll(log), "phys release").empty()) {
                    const Seen s = Find(*shot, CubeColoured);
                    if (s.count > 20) {
                        held = s;
                        heldMarker = Find(*shot, MarkerColoured);
                        qeltest::KeepCapture(dir / "screen.xwd", "physics_held.xwd");
                    }
                }
        }
        // The capture taken, the key lets the cube go (pressed again while no release shows).
        if (held && !released && canPress) space.Press();
        // At rest: two half-second places of the cube a row alike.
        if (cube.size() >= 3) {
            const Place& a = cube[cube.size() - 1];
            const Place& b = cube[cube.size() - 2];
            // The rope too, over three readings (a second) and hanging under its post:
            // two readings alike can be the two sides of a swing's turning point.
            const std::vector<Place> rope = Lines(text, "phys rope");
            bool ropeStill = rope.size() >= 3;
            for (size_t k = rope.size() - std::min<size_t>(rope.size(), 3); ropeStill && k + 1 < rope.size(); ++k)
                ropeStill = std::fabs(rope[k].x - rope.back().x) < 2e-3f && std::fabs(rope[k].z - rope.back().z) < 2e-3f;
            ropeStill = ropeStill && std::fabs(rope.back().x - scene.ropePost[0]) < 0.05f &&
                        std::fabs(rope.back().z - (scene.ropePost[2] - scene.ropeSegment * float(scene.ropeLinks))) < 0.05f;
            if (std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f && ropeStill) {
                if (std::optional<qeltest::ScreenDump> shot = x.Capture()) {
                    rest = Find(*shot, CubeColoured);
                    restMarker = Find(*shot, MarkerColoured);
                    restRope = Find(*shot, RopeColoured);
                    qeltest::KeepCapture(dir / "screen.xwd", "physics_rest.xwd");
                    break;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    const std::string text = ReadAll(log);
    run.Stop();

    const std::vector<Place> start = Lines(text, "phys start"), entered = Lines(text, "phys zone entered");
    ASSERT_FALSE(start.empty()) << text;
    ASSERT_FALSE(entered.empty()) << "the cube never entered the zone\n" << text;
    ASSERT_GE(cube.size(), 3u) << text;
    // Held where the world file put it, or a little lower: the steps before
    // the script's first frame let it fall (on a busy machine a few of them).
    EXPECT_NEAR(start[0].x, scene.cubeStart[0], 0.01f);
    EXPECT_LE(start[0].z, scene.cubeStart[2] + 1e-3f);
    EXPECT_GT(start[0].z, scene.cubeStart[2] - 2.5f) << "held in the air, above the ramp";
    ASSERT_FALSE(Lines(text, "phys release").empty());
    EXPECT_EQ(Lines(text, "phys release")[0].z, start[0].z) << "the hold keeps the cube in place";
    // Entered within the zone's box.
    for (int k = 0; k < 3; ++k) {
        const float p[3] = {entered[0].x, entered[0].y, entered[0].z};
        EXPECT_LE(std::fabs(p[k] - scene.zoneCentre[k]), scene.zoneHalf[k] + 1e-4f) << "axis " << k;
    }
    // At rest: its sphere against the wall's face and on the ground, one
    // contact margin (0.001) off each.
    const Place& last = cube.back();
    EXPECT_NEAR(last.x, scene.wallMin[0] - scene.cubeHalf, 0.01f) << text;
    EXPECT_NEAR(last.y, 0.0f, 0.01f);
    EXPECT_NEAR(last.z, scene.groundMax[2] + scene.cubeHalf, 0.01f) << text;

    ASSERT_TRUE(held.has_value()) << "no capture while the cube was held";
    ASSERT_TRUE(rest.has_value()) << "no capture at rest";
    const float heldPlace[3] = {start[0].x, start[0].y, start[0].z};
    const auto [hx, hy] = OnScreen(scene, heldPlace);
    EXPECT_NEAR(held->x, hx, 25.0f);
    EXPECT_NEAR(held->y, hy, 25.0f);
    EXPECT_LT(heldMarker->count, 5u) << "the marker shows before the cube entered the zone";
    const float restPlace[3] = {last.x, last.y, last.z};
    const auto [rx, ry] = OnScreen(scene, restPlace);
    EXPECT_NEAR(rest->x, rx, 25.0f);
    EXPECT_NEAR(rest->y, ry, 25.0f);
    EXPECT_GT(restMarker->count, 20u) << "the marker stays hidden";
    const auto [mx, my] = OnScreen(scene, scene.markerPlace);
    EXPECT_NEAR(restMarker->x, mx, 25.0f);
    EXPECT_NEAR(restMarker->y, my, 25.0f);

    // The rope's chain, the joint beside it and the global zone were loaded with the world.
    const size_t components = text.find("[Kernel] components: ");
    ASSERT_NE(components, std::string::npos) << text;
    const std::string line = text.substr(components, text.find('\n', components) - components);
    EXPECT_NE(line.find("Flexi 1"), std::string::npos) << line;
    EXPECT_NE(line.find("CON 1"), std::string::npos) << line;
    EXPECT_NE(line.find("GZ 1"), std::string::npos) << line;
    // The rope hangs straight down from the post at its segment lengths.
    const std::vector<Place> rope = Lines(text, "phys rope");
    ASSERT_FALSE(rope.empty()) << text;
    const float drop = scene.ropeSegment * float(scene.ropeLinks);
    EXPECT_NEAR(rope.back().x, scene.ropePost[0], 0.05f) << text;
    EXPECT_NEAR(rope.back().y, scene.ropePost[1], 0.05f);
    EXPECT_NEAR(rope.back().z, scene.ropePost[2] - drop, 0.05f) << text;
    // On screen: its links' middle lies half the drop below the post.
    const float middle[3] = {scene.ropePost[0], scene.ropePost[1],
                             scene.ropePost[2] - scene.ropeSegment * float(scene.ropeLinks + 1) * 0.5f};
    const auto [ox, oy] = OnScreen(scene, middle);
    EXPECT_GT(restRope->count, 20u) << "the rope is not seen";
    EXPECT_NEAR(restRope->x, ox, 25.0f);
    EXPECT_NEAR(restRope->y, oy, 25.0f);
}

}  // namespace
