// The path demo in the game program: a colour track without a target
// object writes the clear colour through the world's ambience channel, so
// the background runs between the track's two colours behind the cube,
// which its position track carries along a control-point path and straight
// back; the zone object's script asks the world-level network which node's
// box holds a point inside the zone, which only the zone's own world box
// answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <utility>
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

// The cube on the screen: how many orange pixels, and their middle.
struct Seen {
    uint32_t pixels = 0;
    float x = 0, y = 0;
};
Seen CubeOnScreen(const qeltest::ScreenDump& d) {
    Seen s;
    double sx = 0, sy = 0;
    for (uint32_t y = 0; y < d.height; ++y)
        for (uint32_t x = 0; x < d.width; ++x)
            if (Orange(d.At(x, y))) ++s.pixels, sx += x, sy += y;
    if (s.pixels) s.x = float(sx / s.pixels), s.y = float(sy / s.pixels);
    return s;
}

using Point = std::pair<float, float>;
// Where the cube's front face shows with its centre at w (the face nearest
// the camera covers most of what shows).
Point FaceOnScreen(const qeltest::DemoPathScene& s, const float w[3]) {
    const float face[3] = {w[0], w[1] - s.cubeHalf, w[2]};
    return qeltest::OnCameraScreen(s.camera, face);
}
// The path by the cubic Bezier closed form of each segment, from the
// cube's place to the path's end, on the screen.
std::vector<Point> PathOnScreen(const qeltest::DemoPathScene& s) {
    const float(&q)[5][3] = s.pathPoints;
    const float* segments[2][4] = {{s.cubePlace, q[0], q[1], q[2]}, {q[2], q[3], q[4], s.pathEnd}};
    std::vector<Point> out;
    for (const auto& b : segments)
        for (int i = 0; i <= 50; ++i) {
            const float u = float(i) / 50, v = 1 - u;
            float w[3];
            for (int k = 0; k < 3; ++k)
                w[k] = v * v * v * b[0][k] + 3 * v * v * u * b[1][k] + 3 * v * u * u * b[2][k] + u * u * u * b[3][k];
            out.push_back(FaceOnScreen(s, w));
        }
    return out;
}
float ToSegment(Point p, Point a, Point b) {
    const float dx = b.first - a.first, dy = b.second - a.second;
    const float dd = dx * dx + dy * dy;
    float t = dd > 0 ? ((p.first - a.first) * dx + (p.second - a.second) * dy) / dd : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(p.first - (a.first + t * dx), p.second - (a.second + t * dy));
}
float ToPolyline(Point p, const std::vector<Point>& line) {
    float best = 1e9f;
    for (size_t i = 1; i < line.size(); ++i) best = std::min(best, ToSegment(p, line[i - 1], line[i]));
    return best;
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
    // The cube's places: on the arch, or on the straight way back.
    const std::vector<Point> arch = PathOnScreen(scene);
    const std::vector<Point> back = {FaceOnScreen(scene, scene.pathEnd), FaceOnScreen(scene, scene.cubePlace)};
    std::vector<Seen> seen;
    const auto onArch = [&] {
        return std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return ToPolyline({s.x, s.y}, back) > 40; });
    };
    const auto spread = [&] {
        if (along.empty()) return 0.0f;
        const auto [lo, hi] = std::minmax_element(along.begin(), along.end(),
                                                  [](const OnBlend& x, const OnBlend& y) { return x.along < y.along; });
        return hi->along - lo->along;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (std::chrono::steady_clock::now() < end && run.Running() &&
           (samples.size() < 6 || spread() < 0.4f || onArch() < 2)) {
        if (std::optional<qeltest::ScreenDump> shot = run.x.Capture())
            if (const Seen cube = CubeOnScreen(*shot); cube.pixels > 1000) {
                seen.push_back(cube);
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
    // Every place lies on the arch or the way back, and the cube was seen
    // away from the straight line, on the path's curve.
    for (const Seen& s : seen)
        EXPECT_LE(std::min(ToPolyline({s.x, s.y}, arch), ToPolyline({s.x, s.y}, back)), 12.0f)
            << "the cube at (" << s.x << ", " << s.y << ") is off its way";
    EXPECT_GE(onArch(), 2) << "the cube did not leave the straight line";
    // The probe lies inside the zone's box and outside the small box an
    // object without component boxes would get.
    const std::vector<int> nodes = NodeLines(text);
    ASSERT_GE(nodes.size(), 3u) << text;
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i], 0) << "line " << i;
}

}  // namespace
