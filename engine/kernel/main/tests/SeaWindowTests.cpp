// The sea world in the game's window, on the CPU and on the GPU path: the
// Ocean visual covers the lower part of the view with its water (the sky's
// blues it reflects over the deep colour), and its waves move between two
// captures a second apart.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/TempDir.h"
#include "testing/WindowLog.h"
#include "testing/XScreen.h"

namespace {

// The band below the horizon that the sea covers, inside the output
// rectangle (y 40 to 760).
constexpr uint32_t kTop = 460, kBottom = 756;

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

// Blue well above red and green above red: the water's colours, which the
// clear colour and the program's own text do not have.
bool SeaColour(uint32_t c) {
    const int r = int(Channel(c, 16)), g = int(Channel(c, 8)), b = int(Channel(c, 0));
    return b > r + 40 && g > r + 10;
}

// The water's pixels and how many colours they show: a lit sea has many,
// the loading screen's plain blue one.
struct SeaSeen {
    uint32_t sea = 0, total = 0;
    size_t colours = 0;
};
SeaSeen CountSea(const qeltest::ScreenDump& d) {
    SeaSeen s;
    std::set<uint32_t> colours;
    for (uint32_t y = kTop; y < kBottom && y < d.height; y += 2)
        for (uint32_t x = 0; x < d.width; x += 2) {
            ++s.total;
            if (!SeaColour(d.At(x, y))) continue;
            ++s.sea;
            colours.insert(d.At(x, y));
        }
    s.colours = colours.size();
    return s;
}

// Sea pixels whose colour moved by more than a little between the two.
uint32_t ChangedSea(const qeltest::ScreenDump& a, const qeltest::ScreenDump& b) {
    uint32_t changed = 0;
    for (uint32_t y = kTop; y < kBottom && y < a.height; y += 2)
        for (uint32_t x = 0; x < a.width; x += 2) {
            const uint32_t p = a.At(x, y), q = b.At(x, y);
            if (!SeaColour(p) && !SeaColour(q)) continue;
            int diff = 0;
            for (int shift : {0, 8, 16}) diff += std::abs(int(Channel(p, shift)) - int(Channel(q, shift)));
            if (diff > 12) ++changed;
        }
    return changed;
}

class SeaWindow : public testing::TestWithParam<uint32_t> {};

TEST_P(SeaWindow, TheOceanCoversTheViewBelowTheHorizonAndItsWavesMove) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    const bool gpu = GetParam() == qeltest::demo::kSeaGpuList;
    qeltest::DemoRun run;
    auto& [dir, x, pid, logPath] = run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, GetParam())) << run.StartError();
    std::optional<qeltest::ScreenDump> first, second;
    std::chrono::steady_clock::time_point firstAt;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < end && !qeltest::WaitProcess(pid, std::chrono::milliseconds(0))) {
        std::optional<qeltest::ScreenDump> shot = x.Capture();
        if (shot && shot->width == 1280 && shot->height >= kBottom) {
            const SeaSeen seen = CountSea(*shot);
            if (!first && seen.sea * 10 >= seen.total * 8 && seen.colours >= 100) {
                first = std::move(shot);
                firstAt = std::chrono::steady_clock::now();
                qeltest::KeepCapture(dir / "screen.xwd", gpu ? "sea_gpu_first.xwd" : "sea_first.xwd");
            } else if (first && std::chrono::steady_clock::now() - firstAt >= std::chrono::seconds(1) &&
                       shot->rgb != first->rgb) {
                second = std::move(shot);
                qeltest::KeepCapture(dir / "screen.xwd", gpu ? "sea_gpu_second.xwd" : "sea_second.xwd");
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    qeltest::StopProcess(pid);
    const std::string log = qeltest::ReadText(logPath);
    ASSERT_TRUE(first) << "no sea seen\n" << log;
    ASSERT_TRUE(second) << log;
    EXPECT_EQ(log.find("[Render] ocean"), std::string::npos) << log;
    const SeaSeen seen = CountSea(*second);
    EXPECT_GE(seen.sea * 10, seen.total * 8);
    EXPECT_GE(seen.colours, 100u);
    // The waves moved: a good share of the water's pixels changed colour.
    const uint32_t changed = ChangedSea(*first, *second);
    EXPECT_GT(changed * 10, seen.sea) << changed << " of " << seen.sea;
}

INSTANTIATE_TEST_SUITE_P(BothPaths, SeaWindow, testing::Values(qeltest::demo::kSeaList, qeltest::demo::kSeaGpuList),
                         [](const testing::TestParamInfo<uint32_t>& i) {
                             return i.param == qeltest::demo::kSeaGpuList ? "Gpu" : "Cpu";
                         });

}  // namespace
