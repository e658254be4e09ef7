/*
 * Copies the game program, its libraries and its demo data into a temporary folder, runs it on an
 * X server of its own and drives it with xdotool. DemoRun::Start installs, starts the server and
 * spawns the program in that order, stopping at the first failure. The process id it leaves in pid
 * is what Running and Stop work on, so both need a successful Start.
 */
#include "testing/DemoProgram.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/DemoData.h"
#include "testing/DemoShaderData.h"

namespace qeltest {

// The copies do not overwrite: a folder that already holds the program or one of the libraries
// makes this return false. Libraries are looked up beside the program, and a failure leaves
// earlier copies in place.
bool InstallDemoProgram(const TempDir& dir, const std::string& programPath, const std::vector<std::string>& libraries) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::copy_file(programPath, dir / "QelStandalone", ec);
    if (ec) return false;
    const fs::path from = fs::path(programPath).parent_path();
    for (const std::string& lib : libraries) {
        fs::copy_file(from / lib, fs::path(dir.Path()) / lib, ec);
        if (ec) return false;
    }
    return WriteDemoShaderData(dir.Path()) && WriteDemoData(dir / "Data");
}

pid_t SpawnDemoProgram(const TempDir& dir, const std::string& display, uint32_t list,
                       const std::vector<std::string>& options) {
    // The X video driver keeps a block of its own until exit.
    std::ofstream(dir / "lsan.txt") << "leak:libSDL2\n";
    char wol[16];
    // Ten characters and the terminator, so 16 bytes suffice: kStartList becomes "0x00200001".
    std::snprintf(wol, sizeof wol, "0x%08X", list);
    std::vector<std::string> arguments = {dir / "QelStandalone", "Data", "-wol", wol};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return SpawnProcess(arguments,
                        {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                         "XDG_DATA_HOME=" + dir / "data", "XDG_CONFIG_HOME=" + dir / "config",
                         "XDG_CACHE_HOME=" + dir / "cache", "LSAN_OPTIONS=suppressions=" + dir / "lsan.txt"},
                        dir / "program.txt");
}

pid_t StartDemoProgram(const TempDir& dir, XServer& x, const std::string& programPath, uint32_t list,
                       const std::vector<std::string>& options, const std::vector<std::string>& libraries) {
    if (!InstallDemoProgram(dir, programPath, libraries) || !x.Start(dir.Path(), 1280, 800)) return -1;
    return SpawnDemoProgram(dir, x.Display(), list, options);
}

bool DemoRun::Start(const std::string& programPath, uint32_t list, const std::vector<std::string>& options,
                    const std::vector<std::string>& libraries) {
    pid = dir.Valid() ? StartDemoProgram(dir, x, programPath, list, options, libraries) : -1;
    return pid > 0;
}

// A zero timeout makes this a poll: no exit status yet counts as running.
bool DemoRun::Running() const { return !WaitProcess(pid, std::chrono::milliseconds(0)).has_value(); }

std::optional<int> DemoRun::Stop() const {
    // SDL turns the termination request into the window-close message.
    ::kill(pid, SIGTERM);
    const std::optional<int> status = WaitProcess(pid, std::chrono::seconds(60));
    StopProcess(pid);
    return status;
}

bool DemoRun::Xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t p = SpawnProcess(all, {"DISPLAY=" + x.Display()}, dir / "xdotool.txt");
    // A timeout (no status) and a non-zero exit both compare unequal to 0, so either returns
    // false.
    const bool ok = WaitProcess(p, std::chrono::seconds(20)) == std::optional<int>(0);
    StopProcess(p);
    return ok;
}

void KeyAgain::Press() {
    const auto now = std::chrono::steady_clock::now();
    // Callers may repeat this freely: a call within three seconds of the last press, counted from
    // before xdotool ran, does nothing.
    if (now - last_ < std::chrono::seconds(3)) return;
    run_.Xdotool({"search", "--name", "^Tolm$", "windowfocus", "--sync"});
    run_.Xdotool({"key", key_});
    last_ = now;
}

std::string DemoRun::StartError() const {
    std::ifstream in(dir / "xvfb.txt");
    std::ostringstream text;
    // An empty or unopened log only sets the stream's fail bit; the text before it is still
    // returned.
    text << (dir.Valid() ? "" : "no folder\n") << in.rdbuf();
    return text.str();
}

}  // namespace qeltest
