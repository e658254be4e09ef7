// The launcher program on a real X server: it starts, shows its window with
// the frame and the first page, refuses a second instance, and shuts down
// in order on SIGTERM.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb Hex(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// A screen dump in X's window-dump format, 24 or 32 bits per pixel.
struct Dump {
    uint32_t width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb At(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};

uint32_t Be32(const std::string& d, size_t offset)
{
    return (uint32_t(uint8_t(d[offset])) << 24) | (uint32_t(uint8_t(d[offset + 1])) << 16) |
           (uint32_t(uint8_t(d[offset + 2])) << 8) | uint32_t(uint8_t(d[offset + 3]));
}

std::optional<Dump> ReadDump(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string d((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (d.size() < 100)
        return std::nullopt;
    const uint32_t headerSize = Be32(d, 0), width = Be32(d, 16), height = Be32(d, 20);
    const uint32_t byteOrder = Be32(d, 28), bitsPerPixel = Be32(d, 44), bytesPerLine = Be32(d, 48);
    const uint32_t colours = Be32(d, 76);
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return std::nullopt;
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (d.size() < start + size_t(bytesPerLine) * height)
        return std::nullopt;
    const uint32_t step = bitsPerPixel / 8;
    Dump dump{width, height, {}};
    dump.pixels.reserve(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(d.data() + start + size_t(y) * bytesPerLine + x * step);
            // Least significant byte first: blue, green, red.
            dump.pixels.push_back(byteOrder == 0 ? Rgb{p[2], p[1], p[0]}
                                                 : (step == 4 ? Rgb{p[1], p[2], p[3]} : Rgb{p[0], p[1], p[2]}));
        }
    }
    return dump;
}

// The frame's colours as the style draws them; the window lies at the
// screen's origin (no window manager), 960 by 600.
const Rgb kFrameBorder = Hex(0x8a6d2c);
const Rgb kQuitInk = Hex(0xc9b27a);
const Rgb kStartUpPanel = Hex(0x2e3744);

bool ShowsFrameAndPage(const Dump& s)
{
    if (s.width < 960 || s.height < 600)
        return false;
    // The border on all four sides.
    if (!(s.At(0, 300) == kFrameBorder && s.At(959, 300) == kFrameBorder && s.At(480, 0) == kFrameBorder &&
          s.At(480, 599) == kFrameBorder))
        return false;
    // The quit button's cross in the header's right end.
    bool cross = false;
    for (uint32_t y = 0; y < 32 && !cross; ++y)
        for (uint32_t x = 920; x < 959 && !cross; ++x)
            cross = s.At(x, y) == kQuitInk;
    // The start-up panel, centred below the header, and the page's
    // background around it.
    return cross && s.At(290, 240) == kStartUpPanel && s.At(690 - 20, 406 - 10) == kStartUpPanel &&
           !(s.At(100, 300) == kStartUpPanel) && !(s.At(480, 100) == kStartUpPanel);
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output,
            int keepFd = -1)
{
    // Everything the child needs is made before the fork: it only
    // redirects and runs the program.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The given entries first: a look-up takes the first of a name.
    std::vector<std::string> merged = env;
    for (char** e = environ; *e != nullptr; ++e)
        merged.emplace_back(*e);
    std::vector<char*> envp;
    for (const std::string& e : merged)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (keepFd >= 0)
        ::fcntl(keepFd, F_SETFD, 0);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// The exit code, -1 for a signal, -2 when already collected, nullopt when
// still running at the end.
std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (got < 0 && errno == ECHILD)
            return -2;
        if (Clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Stop(pid_t pid)
{
    if (pid > 0 && !WaitExit(pid, std::chrono::milliseconds(0))) {
        ::kill(pid, SIGKILL);
        WaitExit(pid, std::chrono::seconds(10));
    }
}

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class LauncherProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xwd", X_OK) != 0)
            GTEST_SKIP() << "Xvfb and xwd are needed";
        ASSERT_FALSE(temp_.Path().empty());
        runtime_ = temp_.Path() + "runtime";
        ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten",
                       "tcp"},
                      {}, temp_.Path() + "xvfb.txt", fds[1]);
        ::close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[16];
                const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
                if (n <= 0)
                    break;
                number.append(buffer, static_cast<size_t>(n));
            }
        }
        ::close(fds[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << ReadAll(temp_.Path() + "xvfb.txt");
        display_ = ":" + number.substr(0, number.find('\n'));
    }

    void TearDown() override
    {
        for (pid_t pid : launchers_)
            Stop(pid);
        if (xvfb_ > 0) {
            ::kill(xvfb_, SIGTERM);
            if (!WaitExit(xvfb_, std::chrono::seconds(10)))
                Stop(xvfb_);
        }
    }

    std::vector<std::string> Environment() const
    {
        return {"DISPLAY=" + display_,
                "QT_QPA_PLATFORM=xcb",
                "XDG_RUNTIME_DIR=" + runtime_,
                "XDG_DATA_HOME=" + temp_.Path() + "data",
                "XDG_CONFIG_HOME=" + temp_.Path() + "config",
                "DBUS_SESSION_BUS_ADDRESS=",
                // Qt's own allocations at exit are not the launcher's.
                "ASAN_OPTIONS=detect_leaks=0"};
    }

    pid_t StartLauncher(const std::vector<std::string>& extra, const std::string& output)
    {
        std::vector<std::string> args = {QEL_LAUNCHER_PROGRAM,
                                         "-kesto_product_id", "7",
                                         "-kesto_game_version", "1",
                                         "-kesto_exe_path", "/bin/true",
                                         "-kesto_arguments", "-windowed",
                                         "-kesto_working_directory", temp_.Path(),
                                         "-kesto_cookie", "12345"};
        args.insert(args.end(), extra.begin(), extra.end());
        const pid_t pid = Spawn(args, Environment(), temp_.Path() + output);
        launchers_.push_back(pid);
        return pid;
    }

    // Polls the screen until the launcher shows its window; fails when the
    // program ends first.
    bool WaitUntilShown(pid_t pid, const std::string& output)
    {
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end) {
            if (WaitExit(pid, std::chrono::milliseconds(0))) {
                ADD_FAILURE() << ReadAll(temp_.Path() + output);
                return false;
            }
            const std::optional<Dump> shot = Screenshot();
            if (shot && ShowsFrameAndPage(*shot))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::optional<Dump> Screenshot()
    {
        const std::string path = temp_.Path() + "screen.xwd";
        std::filesystem::remove(path);
        const pid_t pid = Spawn({"xwd", "-root", "-silent", "-display", display_, "-out", path}, {},
                                temp_.Path() + "xwd.txt");
        if (WaitExit(pid, std::chrono::seconds(10)) != 0)
            return std::nullopt;
        return ReadDump(path);
    }

    hv::common::testing::TempFolder temp_;
    std::string runtime_;
    std::string display_;
    pid_t xvfb_ = -1;
    std::vector<pid_t> launchers_;
};

TEST_F(LauncherProgram, ShowsItsFrameAndFirstPageRefusesASecondInstanceAndShutsDownInOrder)
{
    const pid_t first = StartLauncher({}, "first.txt");

    ASSERT_TRUE(WaitUntilShown(first, "first.txt")) << ReadAll(temp_.Path() + "first.txt");

    // A second start waits for the first (shortened here) and gives up.
    const pid_t second = StartLauncher({"-kesto_instance_wait_ms", "300"}, "second.txt");
    EXPECT_EQ(WaitExit(second, std::chrono::seconds(30)), std::optional<int>(1)) << ReadAll(temp_.Path() + "second.txt");
    EXPECT_TRUE(WaitExit(first, std::chrono::milliseconds(0)) == std::nullopt);

    // The shut-down runs: exit code 0 and the settings written.
    ASSERT_EQ(::kill(first, SIGTERM), 0);
    EXPECT_EQ(WaitExit(first, std::chrono::seconds(30)), std::optional<int>(0)) << ReadAll(temp_.Path() + "first.txt");
    EXPECT_TRUE(std::filesystem::exists(temp_.Path() + "data/Corvane Game Launcher/settings.yml"));
    const std::string log = ReadAll(temp_.Path() + "first.txt");
    EXPECT_NE(log.find("-- Starting Corvane Game Launcher --"), std::string::npos);
    // The cookie never reaches the log.
    EXPECT_EQ(log.find("12345"), std::string::npos);
    EXPECT_EQ(log.find("Untranslated string"), std::string::npos) << log;

    // Once the first has ended, the next start is the single instance.
    const pid_t third = StartLauncher({"-kesto_instance_wait_ms", "300"}, "third.txt");
    EXPECT_TRUE(WaitUntilShown(third, "third.txt"));
    ::kill(third, SIGTERM);
    EXPECT_EQ(WaitExit(third, std::chrono::seconds(30)), std::optional<int>(0));
}

} // namespace
