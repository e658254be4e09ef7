// The navigation demo in the game program: the cube's script builds a
// layer over the ground's collision map, drops the cube with a world ray
// cast and walks it round the wall along its path; the screen shows it at
// each node the log names. From the goal it walks back over the ground's
// triangles by the map's next-step tables.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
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

std::string ReadAll(const std::string& path) { return qeltest::ReadText(path); }

using LoggedNode = qeltest::LoggedPlace;

// The "nav node <i> (x, y, z)" lines of the log, in order (the tag is read
// as a pattern).
std::vector<LoggedNode> Nodes(const std::string& log) { return qeltest::LoggedPlaces(log, R"(nav node -?\d+)"); }

// The "nav tri <id> (x, y, z)" lines: the walk back over the triangles.
std::vector<LoggedNode> Triangles(const std::string& log) { return qeltest::LoggedPlaces(log, R"(nav tri -?\d+)"); }

std::pair<float, float> OnScreen(const qeltest::DemoNavigationScene& s, const float w[3]) {
    return qeltest::OnCameraScreen(s.camera, w);
}

// The cube's colour, lit or in shade: its red well above its blue.
bool CubeColoured(uint32_t c) {
    const uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return r > 0x50 && r > b + 0x30 && r > g + 0x10;
}

struct Seen {
    uint32_t count = 0;
    float x = 0, y = 0;  // centre of the cube's pixels
};
Seen FindCube(const qeltest::ScreenDump& d) {
    Seen s;
    double sx = 0, sy = 0;
    for (uint32_t y = 40; y < 760 && y < d.height; y += 2)
        for (uint32_t x = 0; x < 1280 && x < d.width; x += 2)
            if (CubeColoured(d.At(x, y))) ++s.count, sx += x, sy += y;
    if (s.count) s.x = float(sx / s.count), s.y = float(sy / s.count);
    return s;
}

// Distance of a point from the wall's footprint (metres).
float ToWall(const qeltest::DemoNavigationScene& s, float x, float y) {
    const float dx = std::max({s.wallMin[0] - x, 0.0f, x - s.wallMax[0]});
    const float dy = std::max({s.wallMin[1] - y, 0.0f, y - s.wallMax[1]});
    return std::sqrt(dx * dx + dy * dy);
}

TEST(NavigationWindow, TheCubeWalksRoundTheWallAlongItsPath) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    const qeltest::DemoNavigationScene scene = qeltest::DemoNavigation();
    qeltest::DemoRun run;
    auto& [dir, x, pid, log] = run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kNavigationList)) << run.StartError();
    auto running = [&run] { return run.Running(); };

    // The path's length comes first; then each node as the cube reaches it.
    // A frame drawn before a move may stay on the screen for seconds on a
    // busy machine, so a node's capture is the one that shows the cube where
    // the node lies, taken while the log still names that node last (the
    // script holds each for ten seconds); else the last such capture, for
    // the failure's message. The walk back's the same, after "nav routed".
    int pathNodes = -1;
    const std::regex count(R"(nav path nodes (\d+))");
    auto expected = [&scene](const LoggedNode& at) {
        const float top[3] = {at.x, at.y, at.z + scene.cubeHalf};
        return OnScreen(scene, top);
    };
    auto matches = [](const Seen& s, std::pair<float, float> e) {
        return std::fabs(s.x - e.first) <= 20.0f && std::fabs(s.y - e.second) <= 20.0f;
    };
    std::vector<std::optional<Seen>> shown;
    std::vector<bool> matched;
    std::vector<LoggedNode> nodes;
    std::optional<Seen> back;
    bool backMatched = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(400);
    while (std::chrono::steady_clock::now() < end && running() && !backMatched) {
        const std::string text = ReadAll(log);
        std::smatch m;
        if (pathNodes < 0 && std::regex_search(text, m, count)) pathNodes = std::stoi(m[1]);
        nodes = Nodes(text);
        shown.resize(nodes.size());
        matched.resize(nodes.size(), false);
        const std::vector<LoggedNode> tris = Triangles(text);
        const bool routed = text.find("nav routed") != std::string::npos;
        const bool onNode = !nodes.empty() && !matched.back() && tris.empty();
        if (onNode || routed) {
            if (std::optional<qeltest::ScreenDump> shot = x.Capture()) {
                const Seen s = FindCube(*shot);
                const std::string after = ReadAll(log);
                if (s.count > 20 && onNode && Nodes(after).size() == nodes.size() && Triangles(after).empty()) {
                    shown.back() = s;
                    matched.back() = matches(s, expected(nodes.back()));
                } else if (s.count > 20 && routed && !tris.empty()) {
                    back = s;
                    backMatched = matches(s, expected(tris.back()));
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    const std::string text = ReadAll(log);
    run.Stop();

    EXPECT_NE(text.find("nav layer built"), std::string::npos) << text;
    EXPECT_NE(text.find("nav drop "), std::string::npos) << text;
    ASSERT_GE(pathNodes, 3) << "the wall stands between start and goal\n" << text;
    ASSERT_EQ(int(nodes.size()), pathNodes) << text;
    // The walk starts where it was sent from and ends at the goal.
    EXPECT_NEAR(nodes.front().x, scene.start[0], 0.05f);
    EXPECT_NEAR(nodes.front().y, scene.start[1], 0.05f);
    EXPECT_NEAR(nodes.back().x, scene.goal[0], 0.05f);
    EXPECT_NEAR(nodes.back().y, scene.goal[1], 0.05f);
    // No leg of the path enters the wall grown by the agent radius (the
    // octagon's flat sides lie a little inside the circle).
    for (size_t i = 0; i + 1 < nodes.size(); ++i)
        for (int k = 0; k <= 100; ++k) {
            const float t = float(k) / 100.0f;
            const float px = nodes[i].x + (nodes[i + 1].x - nodes[i].x) * t;
            const float py = nodes[i].y + (nodes[i + 1].y - nodes[i].y) * t;
            EXPECT_GE(ToWall(scene, px, py), scene.radius * 0.9f) << "leg " << i << " at " << t << "\n" << text;
        }
    // Half-way the cube stands at a corner of the wall; last, past it. Each
    // capture shows it where its logged node lies.
    const size_t half = nodes.size() / 2;
    EXPECT_LT(ToWall(scene, nodes[half].x, nodes[half].y), scene.radius * 1.5f) << "a corner node";
    EXPECT_GT(nodes.back().x, scene.wallMax[0] + scene.radius) << "past the wall";
    for (size_t i : {half, nodes.size() - 1}) {
        ASSERT_TRUE(shown[i].has_value()) << "node " << i << " never captured\n" << text;
        const auto [ex, ey] = expected(nodes[i]);
        EXPECT_NEAR(shown[i]->x, ex, 20.0f) << "node " << i;
        EXPECT_NEAR(shown[i]->y, ey, 20.0f) << "node " << i;
    }

    // The walk back over the triangles: steps of at most a cell's
    // diagonal, never inside the wall's footprint, round the wall (longer
    // than the straight way), ending on the start's triangle.
    ASSERT_NE(text.find("nav routed"), std::string::npos) << text;
    const std::vector<LoggedNode> tris = Triangles(text);
    ASSERT_GE(tris.size(), 3u) << text;
    float walked = std::hypot(tris.front().x - nodes.back().x, tris.front().y - nodes.back().y);
    for (size_t i = 0; i < tris.size(); ++i) {
        const LoggedNode& t = tris[i];
        const bool inside =
            t.x > scene.wallMin[0] && t.x < scene.wallMax[0] && t.y > scene.wallMin[1] && t.y < scene.wallMax[1];
        EXPECT_FALSE(inside) << "triangle step " << i << "\n" << text;
        if (i > 0) {
            const float leg = std::hypot(t.x - tris[i - 1].x, t.y - tris[i - 1].y);
            EXPECT_LE(leg, 1.5f) << "triangle step " << i;
            walked += leg;
        }
    }
    EXPECT_LT(std::hypot(tris.back().x - scene.start[0], tris.back().y - scene.start[1]), 1.5f);
    EXPECT_GT(walked, std::hypot(scene.goal[0] - scene.start[0], scene.goal[1] - scene.start[1]));
    ASSERT_TRUE(back.has_value()) << "the walk back never captured\n" << text;
    const auto [bx, by] = expected(tris.back());
    EXPECT_NEAR(back->x, bx, 20.0f);
    EXPECT_NEAR(back->y, by, 20.0f);
}

}  // namespace
