// The particle cloud in the game's window: its component's generator is
// carried inline by its resource (data version 49); the script on its
// object sets the sub-system's particle maximum to 0 through the handle
// the component hands out, and the cloud, seen before, leaves the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "testing/DemoData.h"
#include "testing/DemoProgram.h"
#include "testing/TempDir.h"
#include "testing/WindowLog.h"
#include "testing/XScreen.h"

namespace {

constexpr uint32_t kScreenW = 1280, kScreenH = 800;

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

// The cloud's violet near where its object stands on the screen.
size_t CloudPixels(const qeltest::ScreenDump& s) {
    const qeltest::DemoParticleCloud k = qeltest::DemoParticleCloudSetup();
    const qeltest::DemoScreenPoint c = qeltest::ProjectOnDemoScreen(k.position);
    constexpr int kReach = 90;
    size_t n = 0;
    for (int y = std::max(0, int(c.y) - kReach); y < std::min(int(kScreenH), int(c.y) + kReach); ++y)
        for (int x = std::max(0, int(c.x) - kReach); x < std::min(int(kScreenW), int(c.x) + kReach); ++x) {
            const uint32_t p = s.At(uint32_t(x), uint32_t(y));
            if (Channel(p, 8) < 70 && Channel(p, 0) > 120 && Channel(p, 16) < 160) ++n;
        }
    return n;
}

TEST(ParticleWindow, TheCloudsScriptEmptiesItsInlineGeneratorAndTheCloudLeavesTheScreen) {
    if (!qeltest::HasXvfbAndXwd()) GTEST_SKIP() << "Xvfb and xwd are needed";
    qeltest::DemoRun run;
    ASSERT_TRUE(run.Start(QEL_STANDALONE_PATH, qeltest::demo::kStartList)) << run.StartError();
    std::optional<size_t> before, after;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (std::chrono::steady_clock::now() < end && !qeltest::WaitProcess(run.pid, std::chrono::milliseconds(0))) {
        // Whether the script had set the maximum when the capture began.
        const bool changed = qeltest::ReadText(run.log).find("par max after 0\n") != std::string::npos;
        std::optional<qeltest::ScreenDump> shot = run.x.Capture();
        if (shot && shot->width == kScreenW) {
            const size_t seen = CloudPixels(*shot);
            if (!changed && !before && seen >= 60) {
                before = seen;
                qeltest::KeepCapture(run.dir / "screen.xwd", "cloud_before.xwd");
            } else if (changed && before) {
                after = seen;
                qeltest::KeepCapture(run.dir / "screen.xwd", "cloud_after.xwd");
                if (seen == 0) break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    qeltest::StopProcess(run.pid);
    const std::string log = qeltest::ReadText(run.log);
    ASSERT_TRUE(before) << "the cloud was not seen before the script emptied it\n" << log;
    ASSERT_TRUE(after) << "the script did not empty the cloud\n" << log;
    EXPECT_EQ(*after, 0u) << "the cloud still shows " << *after << " pixels after its maximum became 0";
    EXPECT_NE(log.find("par max before 300\n"), std::string::npos) << log;
    EXPECT_NE(log.find("par max after 0\n"), std::string::npos) << log;
}

}  // namespace
