#pragma once
// Whole-program window tests: a private X server (Xvfb) and session bus,
// child processes with their output in a file, and screen dumps read from
// xwd's window-dump format.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qeltest {

struct ScreenDump {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, rows top first
    uint32_t At(uint32_t x, uint32_t y) const { return rgb[size_t(y) * width + x]; }
};

// A dump of 24 or 32 bits a pixel; nullopt for anything else or a short file.
std::optional<ScreenDump> ReadXwd(const std::string& path);

// Runs args[0] (looked up on PATH) with the entries put before the
// environment's own, stdout and stderr appended to the file.
pid_t SpawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& output, int keepFd = -1);
// The exit code, -1 for a signal, -2 when already collected, nullopt while
// it still runs at the end of the limit.
std::optional<int> WaitProcess(pid_t pid, std::chrono::milliseconds limit);
// Killed when still running, then collected.
void StopProcess(pid_t pid);

bool HasXvfbAndXwd();

class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // A screen of the size, depth 24, on the display number given or the
    // first free one; false (the log says why) when it does not accept
    // clients within 20 seconds.
    bool Start(const std::string& folder, uint32_t width, uint32_t height, int number = -1);
    const std::string& Display() const { return display_; }
    // The root window as xwd dumps it.
    std::optional<ScreenDump> Capture() const;

private:
    std::string folder_, display_;
    pid_t pid_ = -1;
};

// A session bus of its own (dbus-daemon), as a desktop session has.
class SessionBus {
public:
    SessionBus() = default;
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // False (the log says why) when no bus answered within 20 seconds.
    bool Start(const std::string& folder);
    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& Address() const { return address_; }

private:
    std::string address_;
    pid_t pid_ = -1;
};

}  // namespace qeltest
