#pragma once
// The game program over the demo data in a screen of its own, as the
// whole-program window tests start it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/TempDir.h"
#include "testing/XScreen.h"

namespace qeltest {

// Copies the program (and the named libraries from its folder) into the
// folder and writes the demo data and shader data beside it.
bool InstallDemoProgram(const TempDir& dir, const std::string& programPath,
                        const std::vector<std::string>& libraries = {});
// Starts the installed program on the display and world list with the
// options; its output goes to program.txt of the folder.
pid_t SpawnDemoProgram(const TempDir& dir, const std::string& display, uint32_t list,
                       const std::vector<std::string>& options = {});
// Both, with a screen of 1280 x 800 started between them. -1 when a step
// fails (xvfb.txt of the folder says why the screen did not start).
pid_t StartDemoProgram(const TempDir& dir, XServer& x, const std::string& programPath, uint32_t list,
                       const std::vector<std::string>& options = {}, const std::vector<std::string>& libraries = {});

// One whole-program run: its folder, its screen, the process and its log.
struct DemoRun {
    TempDir dir;
    XServer x;
    pid_t pid = -1;
    std::string log = dir / "program.txt";

    bool Start(const std::string& programPath, uint32_t list, const std::vector<std::string>& options = {},
               const std::vector<std::string>& libraries = {});
    bool Running() const;
    // Asks the program to end as closing its window does and waits for it
    // (bounded); its exit status, none when it had to be killed.
    std::optional<int> Stop() const;
    // Runs xdotool on the run's screen (bounded); its output goes to
    // xdotool.txt of the folder.
    bool Xdotool(const std::vector<std::string>& args) const;
    // Why the start failed: the screen's own output.
    std::string StartError() const;
};

// A key for the program's window, pressed again while what it starts has
// not shown: a press sent before the window had the focus is lost.
class KeyAgain {
public:
    explicit KeyAgain(const DemoRun& run, std::string key = "space") : run_(run), key_(std::move(key)) {}
    // Focuses the window and presses, unless the last press is under three
    // seconds old.
    void Press();

private:
    const DemoRun& run_;
    std::string key_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace qeltest
