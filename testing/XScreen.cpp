/*
 * Runs helper programs as child processes and turns a dump of the root window into plain RGB
 * pixels. XServer and SessionBus share one start path: the server inherits a pipe's write end and
 * announces its display number or bus address there, and the first line received becomes what
 * clients connect to. Capture relies on the display and folder that a successful Start stored; it
 * runs xwd, waits for exit code 0 and decodes the file. The destructors end the servers, so both
 * objects must outlive their clients.
 */
#include "testing/XScreen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace qeltest {

namespace {

// Does no bounds check: the caller must have offset + 4 bytes. The uint8_t casts keep bytes from
// 0x80 up from being sign-extended into the higher ones.
uint32_t Be32(const std::string& d, size_t offset) {
    return uint32_t(uint8_t(d[offset])) << 24 | uint32_t(uint8_t(d[offset + 1])) << 16 |
           uint32_t(uint8_t(d[offset + 2])) << 8 | uint32_t(uint8_t(d[offset + 3]));
}

}  // namespace

std::optional<ScreenDump> ReadXwd(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string d((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (d.size() < 100) return std::nullopt;
    const uint32_t headerSize = Be32(d, 0), width = Be32(d, 16), height = Be32(d, 20);
    const uint32_t byteOrder = Be32(d, 28), bitsPerPixel = Be32(d, 44), bytesPerLine = Be32(d, 48);
    const uint32_t colours = Be32(d, 76);
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return std::nullopt;
    // The colour map, 12 bytes an entry, lies between header and pixels: a 104-byte header with
    // 256 colours puts the pixels at 104 + 3072 = 3176.
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (d.size() < start + size_t(bytesPerLine) * height || bytesPerLine < width * (bitsPerPixel / 8))
        return std::nullopt;
    const uint32_t step = bitsPerPixel / 8;
    ScreenDump dump{width, height, {}};
    dump.rgb.reserve(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are bytesPerLine apart, not width * step, since they may be padded: three
            // 24-bit pixels take 9 bytes but can be stored in 12.
            const auto* p = reinterpret_cast<const uint8_t*>(d.data() + start + size_t(y) * bytesPerLine + x * step);
            // Least significant byte first: blue, green, red.
            const uint32_t r = byteOrder == 0 ? p[2] : (step == 4 ? p[1] : p[0]);
            // With the most significant byte first, a 4-byte pixel starts with its unused byte, so
            // the colours sit at 1 to 3 instead of 0 to 2.
            const uint32_t g = byteOrder == 0 ? p[1] : (step == 4 ? p[2] : p[1]);
            const uint32_t b = byteOrder == 0 ? p[0] : (step == 4 ? p[3] : p[2]);
            dump.rgb.push_back(r << 16 | g << 8 | b);
        }
    return dump;
}

pid_t SpawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& output, int keepFd) {
    // Everything the child needs is made before the fork: it only
    // redirects and runs the program.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> merged = env;
    for (char** e = environ; *e != nullptr; ++e) merged.emplace_back(*e);
    std::vector<char*> envp;
    // Pointers are taken only once merged is complete, because growing it would move the strings
    // they point into.
    for (const std::string& e : merged) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // Clears close-on-exec in the child alone, so the descriptor survives the exec while the
    // parent's copy keeps its flag.
    if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

std::optional<int> WaitProcess(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (got < 0 && errno == ECHILD) return -2;
        // Checked after waitpid, so a limit of 0 still polls once.
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void StopProcess(pid_t pid) {
    // Only nullopt means still running; -1 and -2 count as values and skip the kill. The pid > 0
    // test matters because kill(-1) would signal every process it may.
    if (pid > 0 && !WaitProcess(pid, std::chrono::milliseconds(0))) {
        ::kill(pid, SIGKILL);
        WaitProcess(pid, std::chrono::seconds(10));
    }
}

bool HasXvfbAndXwd() { return ::access("/usr/bin/Xvfb", X_OK) == 0 && ::access("/usr/bin/xwd", X_OK) == 0; }

namespace {

// Starts a server that writes the first line of where to reach it on the
// descriptor its arguments name as "{fd}", and answers that line; empty
// when none came within 20 seconds.
std::string StartAnnouncing(std::vector<std::string> args, const std::string& output, pid_t& pid) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::string();
    for (std::string& a : args)
        if (const size_t at = a.find("{fd}"); at != std::string::npos) a.replace(at, 4, std::to_string(fds[1]));
    // The parent closes its write end straight after, so a server that exits early gives
    // end-of-file at once rather than using up the 20 seconds.
    pid = SpawnProcess(args, {}, output, fds[1]);
    ::close(fds[1]);
    std::string told;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && told.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buffer[256];
            const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
            if (n <= 0) break;
            told.append(buffer, size_t(n));
        }
    }
    ::close(fds[0]);
    const size_t newline = told.find('\n');
    // A partial line counts as no answer; pid stays set, so the owner's destructor still ends the
    // process.
    return newline == std::string::npos ? std::string() : told.substr(0, newline);
}

void EndServer(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!WaitProcess(pid, std::chrono::seconds(10))) StopProcess(pid);
}

}  // namespace

XServer::~XServer() { EndServer(pid_); }

bool XServer::Start(const std::string& folder, uint32_t width, uint32_t height, int number) {
    folder_ = folder;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Xvfb writes its display number once it accepts clients. Without
    // -noreset it resets whenever its last client leaves (a capture between
    // two program starts) and refuses the connections made meanwhile.
    std::vector<std::string> args{"Xvfb", "-displayfd", "{fd}", "-noreset", "-screen", "0", screen, "-nolisten", "tcp"};
    if (number >= 0) args.insert(args.begin() + 1, ":" + std::to_string(number));
    const std::string told = StartAnnouncing(args, folder_ + "/xvfb.txt", pid_);
    if (told.empty()) return false;
    display_ = ":" + told;
    return true;
}

SessionBus::~SessionBus() { EndServer(pid_); }

bool SessionBus::Start(const std::string& folder) {
    // The daemon writes its address once it accepts connections.
    address_ = StartAnnouncing({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"},
                               folder + "/dbus.txt", pid_);
    return !address_.empty();
}

std::optional<ScreenDump> XServer::Capture() const {
    const std::string path = folder_ + "/screen.xwd";
    // Removes the previous dump, so that an old picture can't pass for a new one.
    std::filesystem::remove(path);
    const pid_t pid = SpawnProcess({"xwd", "-root", "-silent", "-display", display_, "-out", path}, {},
                                   folder_ + "/xwd.txt");
    if (WaitProcess(pid, std::chrono::seconds(10)) != 0) return std::nullopt;
    return ReadXwd(path);
}

}  // namespace qeltest
