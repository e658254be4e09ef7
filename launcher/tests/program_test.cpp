// The launcher program on a real X server: it starts, shows its window with
// the frame and the sign-in page, refuses a second instance, and shuts down
// in order on SIGTERM; a user signs in against the local online service and
// starts a stand-in game, which the launcher admits to its pipes; a save the
// game writes goes to the storage server and comes back to an empty store.

#include <gtest/gtest.h>

#include <cerrno>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QLibraryInfo>

#include "game_pipe_client.h"
#include "hv/common/Base64.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "kestodll.pb.h"
#include "temp_folder.h"
#include "testing/net/OnlineServiceProcess.h"
#include "testing/net/S3Server.h"
#include "testing/net/TestAuthority.h"
#include "trusted_online_service.h"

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

// The frame's colours as its images draw them. Without a window manager
// the window keeps the place the launcher gives it: centred on the
// 1280 x 800 screen at 604 x 378 for the sign-in, then 804 x 618 around the
// same centre, at (238, 91), for the signed-in page.
const Rgb kFrameBorder = Hex(0x8a6d2c);
const Rgb kQuitInk = Hex(0xc9b27a);
const Rgb kInput = Hex(0xf2f2f2);
const Rgb kButton = Hex(0x4f6a8a);

struct Place {
    uint32_t x, y, width, height;
};
constexpr Place kSignInWindow{338, 211, 604, 378};
constexpr Place kGameWindow{238, 91, 804, 618};

bool ShowsFrame(const Dump& s, const Place& w)
{
    if (s.width < 1280 || s.height < 800)
        return false;
    const uint32_t right = w.x + w.width - 1, bottom = w.y + w.height - 1;
    // The border on all four sides, nothing of it outside.
    if (!(s.At(w.x, w.y + 100) == kFrameBorder && s.At(right, w.y + 100) == kFrameBorder &&
          s.At(w.x + 200, w.y) == kFrameBorder && s.At(w.x + 200, bottom) == kFrameBorder &&
          !(s.At(w.x - 1, w.y + 100) == kFrameBorder) && !(s.At(right + 1, w.y + 100) == kFrameBorder)))
        return false;
    // The quit button's cross in the header's right end.
    bool cross = false;
    for (uint32_t y = w.y + 2; y < w.y + 16 && !cross; ++y)
        for (uint32_t x = right - 16; x < right && !cross; ++x)
            cross = s.At(x, y) == kQuitInk;
    return cross;
}

uint32_t CountIn(const Dump& s, Rgb colour, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    uint32_t n = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            n += s.At(x, y) == colour ? 1 : 0;
    return n;
}

// The login page: the user name and password fields one above the other
// in the form's column, the sign-in button below them, and the page's
// background beside the column.
bool ShowsSignIn(const Dump& s)
{
    return ShowsFrame(s, kSignInWindow) && s.At(790, 429) == kInput && s.At(790, 469) == kInput &&
           !(s.At(790, 449) == kInput) && s.At(670, 522) == kButton && !(s.At(500, 400) == kInput);
}

// The game page (800 by 600 from (240, 107)): no sign-in field where the
// login page had them, and the one large Play button under the news
// column in the page's bottom right corner.
constexpr uint32_t kPlayX = 906, kPlayY = 672;
bool ShowsSignedIn(const Dump& s)
{
    return ShowsFrame(s, kGameWindow) && !(s.At(790, 429) == kInput) && !(s.At(790, 469) == kInput) &&
           CountIn(s, kButton, 773, 639, 1040, 707) > 250 * 60;
}

// The survey page (618 by 598, centred on the game page): the light edges
// of its Skip and Later buttons at the right end of the bar under the web
// area.
constexpr uint32_t kSkipX = 806, kSkipY = 685;
bool ShowsSurveyButtons(const Dump& s)
{
    return CountIn(s, Hex(0xa3b2c4), 764, 673, 940, 697) > 200;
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

// The libraries a 64-bit ELF program names for the loader (DT_NEEDED),
// read through its section headers; empty when the file is not one.
std::vector<std::string> NeededLibraries(const std::string& path)
{
    const std::string file = ReadAll(path);
    std::vector<std::string> needed;
    Elf64_Ehdr header;
    if (file.size() < sizeof(header) || file.compare(0, SELFMAG, ELFMAG) != 0)
        return needed;
    std::memcpy(&header, file.data(), sizeof(header));
    const auto section = [&](uint64_t index, Elf64_Shdr& out) {
        const uint64_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (index >= header.e_shnum || at > file.size() || file.size() - at < sizeof(Elf64_Shdr))
            return false;
        std::memcpy(&out, file.data() + at, sizeof(out));
        return out.sh_offset <= file.size() && file.size() - out.sh_offset >= out.sh_size;
    };
    for (uint64_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr dynamic, strings;
        if (!section(i, dynamic) || dynamic.sh_type != SHT_DYNAMIC || !section(dynamic.sh_link, strings))
            continue;
        for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, file.data() + dynamic.sh_offset + at, sizeof(entry));
            if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < strings.sh_size)
                needed.emplace_back(file.c_str() + strings.sh_offset + entry.d_un.d_val);
        }
    }
    return needed;
}

// Runs xdotool on the test's display, bounded.
bool Xdotool(const std::string& display, const std::vector<std::string>& commands, const std::string& output)
{
    std::vector<std::string> args = {"xdotool"};
    args.insert(args.end(), commands.begin(), commands.end());
    const pid_t pid = Spawn(args, {"DISPLAY=" + display}, output);
    return WaitExit(pid, std::chrono::seconds(20)) == std::optional<int>(0);
}

bool WaitForFile(const std::string& path, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool WaitForLog(const std::string& path, const std::string& line, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (ReadAll(path).find(line) == std::string::npos) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The rewards shop over the game page: its rows of 66 pixels from the
// first at y 405, the redeem buttons around x 832, the close button.
constexpr uint32_t kShopRowY = 405, kShopRowStep = 66, kRedeemX = 832;
constexpr uint32_t kGetRewardsX = 309, kGetRewardsY = 384;

// Which rows offer their reward: a redeem button rather than a label.
bool Offers(const Dump& s, uint32_t row)
{
    const uint32_t y = kShopRowY + row * kShopRowStep;
    return CountIn(s, kButton, kRedeemX - 56, y - 6, kRedeemX + 56, y + 6) > 400;
}
std::function<bool(const Dump&)> ShopOffers(std::vector<bool> rows)
{
    return [rows](const Dump& s) {
        if (!ShowsFrame(s, kGameWindow))
            return false;
        for (uint32_t i = 0; i < rows.size(); ++i) {
            if (Offers(s, i) != rows[i])
                return false;
        }
        return true;
    };
}

// The same account on another device: it signs in to the same service and
// buys behind the launcher's back.
class Elsewhere {
public:
    explicit Elsewhere(const launcher::controllers::testing::TrustedOnlineService& service)
    {
        service.Configure(*configuration);
    }
    bool SignIn()
    {
        namespace controllers = launcher::controllers;
        const hv::common::SharedPtr<controllers::KestoFacade> kesto(new controllers::KestoFacade(
            session, configuration, hv::common::SharedPtr<controllers::DebugOverrides>()));
        profile = hv::common::SharedPtr<controllers::Profile>(new controllers::Profile(
            session, configuration, kesto, web,
            hv::common::SharedPtr<controllers::CredentialStore>(new controllers::NoCredentialStore())));
        return profile->SignIn("player1", "secret1", false) == controllers::KestoFacade::kLoggedIn;
    }
    // The purchase's answer, -1 without one.
    int Buy(const char* game, const char* code, uint32_t value)
    {
        namespace models = launcher::models;
        struct Answer : hv::common::IntrusivePtrBase<Answer> {
            std::atomic<int> result{-1};
            void On(models::BuyRewardModel::Result r, hv::common::SharedPtr<models::BuyRewardModel>) { result = r; }
        };
        const hv::common::SharedPtr<Answer> answer(new Answer());
        const hv::common::SharedPtr<models::BuyRewardModel> purchase(new models::BuyRewardModel());
        purchase->reward = hv::common::SharedPtr<models::RewardModel>(new models::RewardModel());
        purchase->reward->code = code;
        purchase->reward->gameCode = game;
        purchase->reward->platformCode = "PC";
        purchase->reward->value = value;
        purchase->ResultSignal.Subscribe(answer, &Answer::On);
        achievement->BuyReward(purchase);
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (answer->result.load() < 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return answer->result.load();
    }

private:
    hv::common::SharedPtr<launcher::controllers::Configuration> configuration{
        new launcher::controllers::Configuration()};
    hv::common::SharedPtr<launcher::controllers::Session> session{new launcher::controllers::Session()};
    hv::common::SharedPtr<launcher::controllers::WebServices> web{
        new launcher::controllers::WebServices(session, configuration)};
    hv::common::SharedPtr<launcher::controllers::Achievement> achievement{
        new launcher::controllers::Achievement(session, configuration, web)};
    hv::common::SharedPtr<launcher::controllers::Profile> profile;
};

class LauncherProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xwd", X_OK) != 0)
            GTEST_SKIP() << "Xvfb and xwd are needed";
        ASSERT_FALSE(temp_.Path().empty());
        runtime_ = temp_.Path() + "runtime";
        ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
        // A server that reports a display nobody can reach (one that just
        // ended on the same number may take its socket away) is replaced.
        for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
            ASSERT_NO_FATAL_FAILURE(StartXvfb());
            const pid_t probe = Spawn({"xwd", "-root", "-silent", "-display", display_, "-out", "/dev/null"}, {},
                                      temp_.Path() + "probe.txt");
            if (WaitExit(probe, std::chrono::seconds(10)) != 0) {
                StopXvfb();
                display_.clear();
            }
        }
        ASSERT_FALSE(display_.empty()) << ReadAll(temp_.Path() + "probe.txt");
    }

    void StartXvfb()
    {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // -noreset: a server that resets when its last client leaves refuses
        // the connections made meanwhile.
        xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-screen", "0", "1280x800x24",
                       "-nolisten", "tcp"},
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

    void StopXvfb()
    {
        if (xvfb_ > 0) {
            ::kill(xvfb_, SIGTERM);
            if (!WaitExit(xvfb_, std::chrono::seconds(10)))
                Stop(xvfb_);
        }
        xvfb_ = -1;
    }

    void TearDown() override
    {
        for (pid_t pid : launchers_)
            Stop(pid);
        StopXvfb();
    }

    std::vector<std::string> Environment() const
    {
        std::vector<std::string> environment{"DISPLAY=" + display_,
                "QT_QPA_PLATFORM=xcb",
                "XDG_RUNTIME_DIR=" + runtime_,
                "XDG_DATA_HOME=" + temp_.Path() + "data",
                "XDG_CONFIG_HOME=" + temp_.Path() + "config",
                "DBUS_SESSION_BUS_ADDRESS=",
                // Qt's own allocations at exit are not the launcher's, and
                // Qt WebEngine frees one of its objects through a base
                // without a virtual destructor.
                "ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0"};
        // The web engine's helper will not start its sandbox as root (as in
        // a container); the pages shown are the local service's.
        if (::geteuid() == 0)
            environment.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
        return environment;
    }

    pid_t StartLauncher(const std::vector<std::string>& extra, const std::string& output,
                        const std::string& program = QEL_LAUNCHER_PROGRAM, std::string workingDirectory = "")
    {
        if (workingDirectory.empty())
            workingDirectory = temp_.Path();
        const auto b64 = [](const std::string& text) {
            return hv::common::Base64::Encode(hv::common::String(text)).ToStdString();
        };
        std::vector<std::string> args = {program,
                                         "-kesto_product_id", "7",
                                         "-kesto_game_version", "1",
                                         "-kesto_exe_path", b64("/bin/true"),
                                         "-kesto_arguments", b64("-windowed"),
                                         "-kesto_working_directory", b64(workingDirectory),
                                         "-kesto_cookie", "12345"};
        args.insert(args.end(), extra.begin(), extra.end());
        const pid_t pid = Spawn(args, Environment(), temp_.Path() + output);
        launchers_.push_back(pid);
        return pid;
    }

    // Polls the screen until it shows what the check looks for; fails when
    // the program ends first.
    bool WaitUntilShown(pid_t pid, const std::string& output,
                        const std::function<bool(const Dump&)>& shows = &ShowsSignIn)
    {
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end) {
            if (WaitExit(pid, std::chrono::milliseconds(0))) {
                ADD_FAILURE() << ReadAll(temp_.Path() + output);
                return false;
            }
            const std::optional<Dump> shot = Screenshot();
            if (shot && shows(*shot))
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
        // Where a person wants to look at what the test saw: the last dump
        // of each step is kept there.
        if (const char* keep = std::getenv("QEL_LAUNCHER_SCREENSHOTS"))
            std::filesystem::copy_file(path, std::string(keep) + "/" + step_ + ".xwd",
                                       std::filesystem::copy_options::overwrite_existing);
        return ReadDump(path);
    }

    // The launcher runs the game from its own folder: a copy of the program
    // with its data beside the stand-in game.
    std::string InstallProgram()
    {
        namespace fs = std::filesystem;
        const std::string program = temp_.Path() + "program/";
        fs::create_directories(program);
        // The web pages' and the sounds' modules come with it: the program
        // loads them from its folder.
        const fs::path built = fs::path(QEL_LAUNCHER_PROGRAM).parent_path();
        for (const char* file : {"CorvaneGameLauncher", "CorvaneGameLauncherWeb.so", "CorvaneGameLauncherSound.so"}) {
            std::error_code error;
            fs::create_hard_link(built / file, program + file, error);
            if (error)
                fs::copy_file(built / file, program + file);
        }
        fs::copy(built / "data", program + "data",
                 fs::copy_options::recursive);
        std::ofstream(program + "QelStandalone") << launcher::controllers::testing::pipe_client::kFakeGame;
        fs::permissions(program + "QelStandalone", fs::perms::owner_all);
        return program;
    }
    // Where the stand-in game runs, without what an earlier run left.
    std::string GameFolder()
    {
        const std::string game = temp_.Path() + "game/";
        std::filesystem::remove_all(game);
        std::filesystem::create_directories(game);
        return game;
    }

    // Typed into the real window: user name, password, Return; then Play,
    // until the stand-in game has written the cookie it was handed.
    void SignIn(pid_t launcher, const std::string& log)
    {
        ASSERT_TRUE(Xdotool(display_, {"mousemove", "790", "429", "click", "1", "type", "--delay", "10", "player1"},
                            temp_.Path() + "xdotool.txt"));
        ASSERT_TRUE(Xdotool(display_, {"mousemove", "790", "469", "click", "1", "type", "--delay", "10", "secret1"},
                            temp_.Path() + "xdotool.txt"));
        ASSERT_TRUE(Xdotool(display_, {"key", "Return"}, temp_.Path() + "xdotool.txt"));
        step_ = "signed_in";
        ASSERT_TRUE(WaitUntilShown(launcher, "demo.txt", &ShowsSignedIn)) << ReadAll(log);
        EXPECT_NE(ReadAll(log).find("Logged in as player1"), std::string::npos);
    }
    void SignInAndPlay(pid_t launcher, const std::string& log, const std::string& game, std::string& cookie)
    {
        ASSERT_NO_FATAL_FAILURE(SignIn(launcher, log));
        ASSERT_TRUE(Xdotool(display_, {"mousemove", std::to_string(kPlayX), std::to_string(kPlayY), "click", "1"},
                            temp_.Path() + "xdotool.txt"));
        ASSERT_TRUE(WaitForFile(game + "cookie.txt", std::chrono::seconds(60))) << ReadAll(log);
        step_ = "game_running";
        Screenshot();
        cookie = launcher::controllers::testing::pipe_client::FromHex(
            launcher::controllers::testing::pipe_client::ReadText(game + "cookie.txt"));
        ASSERT_EQ(cookie.size(), 16u);
    }

    // The demo's survey is a page over plain http, which gets no bridge to
    // the launcher (it cannot close itself): the user skips it.
    void SkipTheSurvey(pid_t launcher, const std::string& log)
    {
        ASSERT_TRUE(WaitForLog(log, "Showing the survey", std::chrono::seconds(60)))
            << ReadAll(log) << ReadAll(temp_.Path() + "demo.txt");
        step_ = "survey";
        ASSERT_TRUE(WaitUntilShown(launcher, "demo.txt", &ShowsSurveyButtons)) << ReadAll(log);
        ASSERT_TRUE(Xdotool(display_, {"mousemove", std::to_string(kSkipX), std::to_string(kSkipY), "click", "1"},
                            temp_.Path() + "xdotool.txt"));
        ASSERT_TRUE(WaitForLog(log, "The survey closed with status 3", std::chrono::seconds(60)))
            << ReadAll(log) << ReadAll(temp_.Path() + "demo.txt");
        EXPECT_EQ(ReadAll(log).find("The survey closed with status 2"), std::string::npos);
    }

    // The game's start request with the cookie it was handed.
    static hv::protocol::kestodll::Request Hello(const std::string& cookie)
    {
        hv::protocol::kestodll::Request hello;
        hello.set_request_id(1);
        hello.mutable_start_game()->set_cookie(cookie);
        hello.mutable_start_game()->set_product_id(7);
        return hello;
    }
    // The game's side of the service pipe, through the handshake; -1 when
    // it could not connect or got no answer.
    int JoinAsTheGame(const std::string& cookie, hv::protocol::kestodll::Response& welcome)
    {
        using namespace launcher::controllers::testing::pipe_client;
        const int fd = ConnectTo(runtime_ + "/kesto_ipc_pipe");
        if (fd >= 0 && SendFrame(fd, Hello(cookie)) && ReadFrame(fd, welcome))
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    hv::common::testing::TempFolder temp_;
    std::string runtime_;
    std::string display_;
    pid_t xvfb_ = -1;
    std::vector<pid_t> launchers_;
    std::string step_ = "screen";
};

TEST_F(LauncherProgram, ShowsItsFrameAndFirstPageRefusesASecondInstanceAndShutsDownInOrder)
{
    // No online service here: the product configuration comes from the
    // offline folder, which lets the start-up go on without the service.
    const std::string offline = temp_.Path() + "offline/";
    std::filesystem::create_directories(offline);
    std::ofstream(offline + "product_config.yml")
        << "name: Offline\nbuy-url: https://127.0.0.1/shop\nhomepage: {url: https://127.0.0.1/home}\n"
           "facebook: {url: https://127.0.0.1/social}\nforum: {url: https://127.0.0.1/forum}\n"
           "uhelp: {url: https://127.0.0.1/help}\ng2wlink: {url: https://127.0.0.1/g2w, image: g2w.png}\n"
           "ui: {logo-image: l.png, splash-image: s.png, background-image: b.png,"
           " background-image-registration: r.png, background-image-login: i.png}\n"
           "exes: {single-player: sp}\n";
    const pid_t first = StartLauncher({"-kesto_no_patching", "-kesto_offline_local_product_config_path", offline},
                                      "first.txt");

    ASSERT_TRUE(WaitUntilShown(first, "first.txt")) << ReadAll(temp_.Path() + "first.txt");
    // The program starts without the web engine, the audio libraries and
    // libsecret; their modules come once its window is up, the secret
    // store's when a credential is first asked for.
    const std::vector<std::string> needed = NeededLibraries(QEL_LAUNCHER_PROGRAM);
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libQt6Widgets.so.6"), needed.end());
    for (const std::string& library : needed) {
        EXPECT_EQ(library.find("Multimedia"), std::string::npos) << library;
        EXPECT_EQ(library.find("WebEngine"), std::string::npos) << library;
        EXPECT_EQ(library.find("libsecret"), std::string::npos) << library;
    }
    const auto mapped = [&](const char* name) {
        return ReadAll("/proc/" + std::to_string(first) + "/maps").find(name) != std::string::npos;
    };
    for (const char* module : {"CorvaneGameLauncherSound.so", "libQt6Multimedia.so", "CorvaneGameLauncherWeb.so"}) {
        bool loaded = false;
        for (int i = 0; i < 200 && !loaded; ++i) {
            loaded = mapped(module);
            if (!loaded)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(loaded) << module;
    }
    // The image plugins, kept out of reach until the start-up window was
    // painted, are found again for the pages built after it.
    const std::string imagePlugins = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/imageformats/";
    if (std::filesystem::is_directory(imagePlugins) && !std::filesystem::is_empty(imagePlugins)) {
        bool loaded = false;
        for (int i = 0; i < 200 && !loaded; ++i) {
            loaded = mapped(imagePlugins.c_str());
            if (!loaded)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(loaded) << imagePlugins;
    }
    // Nothing asked for a credential yet.
    EXPECT_FALSE(mapped("CorvaneGameLauncherSecret.so"));
    EXPECT_FALSE(mapped("libsecret"));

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
    const pid_t third = StartLauncher({"-kesto_instance_wait_ms", "300", "-kesto_no_patching",
                                       "-kesto_offline_local_product_config_path", offline},
                                      "third.txt");
    EXPECT_TRUE(WaitUntilShown(third, "third.txt"));
    ::kill(third, SIGTERM);
    EXPECT_EQ(WaitExit(third, std::chrono::seconds(30)), std::optional<int>(0));
}

TEST_F(LauncherProgram, SignsInAgainstTheLocalServiceAndAdmitsTheGameItStartsToItsPipes)
{
    if (::access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool is needed";
    namespace fs = std::filesystem;
    namespace kesto = hv::protocol::kestodll;
    using namespace launcher::controllers::testing::pipe_client;

    qeltest::TestAuthority authority;
    const qeltest::TestCertificate certificate = authority.Issue("service", {"127.0.0.1"});
    qeltest::OnlineServiceOptions options;
    options.certFile = certificate.certFile;
    options.keyFile = certificate.keyFile;
    qeltest::OnlineServiceProcess service(options);
    ASSERT_TRUE(service.Valid());

    const std::string program = InstallProgram();
    const std::string game = GameFolder();

    // A savegame of player1 ("cGxheWVyMQ==" in Base64) for product 7, in the
    // launcher's store, which the game's list request must find: header
    // length 516, reserved 0, the name in UTF-16LE zero-filled to offset 520,
    // then the data.
    const std::string saves = temp_.Path() + "data/Corvane Game Launcher/savegame_storage/cGxheWVyMQ==/7/";
    fs::create_directories(saves);
    std::string save("\x04\x02\0\0\0\0\0\0", 8);
    for (const char c : std::string("Seeded"))
        save += std::string{c, '\0'};
    save.resize(520, '\0');
    std::ofstream(saves + "2.save", std::ios::binary) << save << "abc";

    const std::string https = "127.0.0.1:" + std::to_string(service.Port("https"));
    const std::string satellite = "127.0.0.1:" + std::to_string(service.Port("satellite-tls"));
    const pid_t launcher = StartLauncher({"-kesto_demo_service", https, "-kesto_satellite", satellite,
                                          "-kesto_demo_ca", authority.CaFile()},
                                         "demo.txt", program + "CorvaneGameLauncher", game);
    // The log file is written line by line, unlike the buffered output.
    const std::string log = program + "logs/launcher_log.txt";
    step_ = "sign_in";
    ASSERT_TRUE(WaitUntilShown(launcher, "demo.txt")) << ReadAll(log);
    EXPECT_NE(ReadAll(log).find("Environment is DEMO."), std::string::npos);
    EXPECT_NE(ReadAll(log).find("Serving the game's pipes"), std::string::npos) << ReadAll(log);
    // The start-up patched the product from the service before it read the
    // product configuration that the patch brought.
    EXPECT_NE(ReadAll(program + "data/7/config/product_config.yml").find("name: Qel Demo"), std::string::npos)
        << ReadAll(log);
    EXPECT_NE(ReadAll(log).find("Product configuration version is 1.0"), std::string::npos) << ReadAll(log);

    std::string cookie;
    ASSERT_NO_FATAL_FAILURE(SignInAndPlay(launcher, log, game, cookie));

    // The game's side of the service pipe: the handshake with the cookie it
    // was handed, then its savegame list.
    kesto::Response welcome;
    const int fd = JoinAsTheGame(cookie, welcome);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(welcome.status(), kesto::STATUS_OK);
    EXPECT_EQ(welcome.start_game().user_name(), "player1");
    EXPECT_EQ(welcome.start_game().user_id(), 1001u);
    kesto::Request list;
    list.set_request_id(2);
    list.mutable_savegame_list()->set_product_id(7);
    ASSERT_TRUE(SendFrame(fd, list));
    kesto::Response listed;
    ASSERT_TRUE(ReadFrame(fd, listed));
    EXPECT_EQ(listed.status(), kesto::STATUS_OK);
    ASSERT_EQ(listed.savegame_list().savegames_size(), 1);
    EXPECT_EQ(listed.savegame_list().savegames(0).savegame_id(), 2u);
    EXPECT_EQ(listed.savegame_list().savegames(0).size(), 3u);
    EXPECT_EQ(listed.savegame_list().savegames(0).name(), "Seeded");
    ::close(fd);

    // Once the game has ended, its cookie admits nobody; the demo product
    // takes part in the actions programme, so the launcher synchronises and
    // stays for its after-game page until it is told to end.
    std::ofstream(game + "release").put('x');
    ASSERT_TRUE(WaitForLog(log, "The game ended", std::chrono::seconds(30))) << ReadAll(log);
    kesto::Response refused;
    const int late = JoinAsTheGame(cookie, refused);
    if (late >= 0) {
        EXPECT_EQ(refused.status(), kesto::STATUS_REFUSED);
        ::close(late);
    }
    // The product's survey comes first.
    ASSERT_NO_FATAL_FAILURE(SkipTheSurvey(launcher, log));
    ASSERT_TRUE(WaitForLog(log, "Showing the after-game report", std::chrono::seconds(30)))
        << ReadAll(log) << ReadAll(temp_.Path() + "demo.txt");
    ASSERT_EQ(::kill(launcher, SIGTERM), 0);
    EXPECT_EQ(WaitExit(launcher, std::chrono::seconds(30)), std::optional<int>(0)) << ReadAll(log) << ReadAll(temp_.Path() + "demo.txt");
    // Neither the password nor the cookie reaches the log.
    EXPECT_EQ(ReadAll(log).find("secret1"), std::string::npos);
    EXPECT_EQ(ReadAll(log).find("Untranslated string"), std::string::npos) << ReadAll(log);
}

// A save the game writes through the pipe goes up to the S3-style storage
// when the game ends; after the local store is lost, the next run's
// synchronisation before the game brings it back, and the game lists it.
TEST_F(LauncherProgram, ASaveWrittenInOneRunComesBackFromTheStorageToAnEmptyStore)
{
    if (::access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool is needed";
    namespace fs = std::filesystem;
    namespace kesto = hv::protocol::kestodll;
    using namespace launcher::controllers::testing::pipe_client;

    qeltest::TestAuthority authority;
    const qeltest::TestCertificate certificate = authority.Issue("service", {"127.0.0.1"});
    qeltest::S3Server storage("saves", certificate.certFile, certificate.keyFile);
    ASSERT_TRUE(storage.Valid()) << storage.Error();
    qeltest::OnlineServiceOptions options;
    options.certFile = certificate.certFile;
    options.keyFile = certificate.keyFile;
    // A game session outlasts the service's patience with an idle satellite
    // connection: the sign-in's connection is gone when the game ends.
    options.extraArguments = {"--storage-s3", "127.0.0.1:" + std::to_string(storage.Port()) + "/saves",
                              "--satellite-idle-seconds", "2"};
    qeltest::OnlineServiceProcess service(options);
    ASSERT_TRUE(service.Valid());
    const std::string program = InstallProgram();
    const std::string log = program + "logs/launcher_log.txt";
    const std::string https = "127.0.0.1:" + std::to_string(service.Port("https"));
    const std::string satellite = "127.0.0.1:" + std::to_string(service.Port("satellite-tls"));
    const std::string store = temp_.Path() + "data/Corvane Game Launcher/savegame_storage/";
    const std::string data = "a journey's worth of state";

    // One run: sign in, play, do the game's part on the pipe, let it end.
    const auto run = [&](const std::string& name, const std::function<void(int)>& game) {
        const std::string folder = GameFolder();
        // Each run's waits read its own log.
        fs::remove(log);
        const pid_t launcher = StartLauncher({"-kesto_demo_service", https, "-kesto_satellite", satellite,
                                              "-kesto_demo_ca", authority.CaFile()},
                                             "demo.txt", program + "CorvaneGameLauncher", folder);
        step_ = name + "_sign_in";
        ASSERT_TRUE(WaitUntilShown(launcher, "demo.txt")) << ReadAll(log);
        std::string cookie;
        ASSERT_NO_FATAL_FAILURE(SignInAndPlay(launcher, log, folder, cookie));
        kesto::Response welcome;
        const int fd = JoinAsTheGame(cookie, welcome);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(welcome.status(), kesto::STATUS_OK);
        const int closes = service.IdleCloses();
        game(fd);
        for (const auto end = Clock::now() + std::chrono::seconds(30); service.IdleCloses() == closes && Clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_GT(service.IdleCloses(), closes);
        ::close(fd);
        std::ofstream(folder + "release").put('x');
        ASSERT_TRUE(WaitForLog(log, "The game ended", std::chrono::seconds(60))) << ReadAll(log);
        // The survey once skipped is not offered again.
        if (name == "first") {
            ASSERT_NO_FATAL_FAILURE(SkipTheSurvey(launcher, log));
        }
        // The demo product's after-game page waits for the user; the
        // synchronisation after the game has to end before the launcher.
        ASSERT_TRUE(WaitForLog(log, "Showing the after-game report", std::chrono::seconds(60))) << ReadAll(log);
        const auto synced = [&] {
            const std::string text = ReadAll(log);
            const size_t ended = text.find("The game ended");
            return ended != std::string::npos && text.find("Savegames synchronised", ended) != std::string::npos;
        };
        for (const auto end = Clock::now() + std::chrono::seconds(60); !synced() && Clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(synced()) << ReadAll(log);
        ASSERT_EQ(::kill(launcher, SIGTERM), 0);
        EXPECT_EQ(WaitExit(launcher, std::chrono::seconds(60)), std::optional<int>(0)) << ReadAll(log);
    };
    const auto exchange = [](int fd, uint32_t id, kesto::Request& request) {
        request.set_request_id(id);
        kesto::Response response;
        EXPECT_TRUE(SendFrame(fd, request) && ReadFrame(fd, response));
        EXPECT_EQ(response.status(), kesto::STATUS_OK) << id;
        return response;
    };

    ASSERT_NO_FATAL_FAILURE(run("first", [&](int fd) {
        kesto::Request start;
        start.mutable_start_write()->set_product_id(7);
        start.mutable_start_write()->set_savegame_id(3);
        exchange(fd, 2, start);
        kesto::Request write;
        write.mutable_write()->mutable_slot()->set_product_id(7);
        write.mutable_write()->mutable_slot()->set_savegame_id(3);
        write.mutable_write()->set_data(data);
        exchange(fd, 3, write);
        kesto::Request stop;
        stop.mutable_stop_write()->mutable_slot()->set_product_id(7);
        stop.mutable_stop_write()->mutable_slot()->set_savegame_id(3);
        stop.mutable_stop_write()->set_name("Journey");
        stop.mutable_stop_write()->set_persist(true);
        exchange(fd, 4, stop);
    }));
    ASSERT_TRUE(fs::exists(store)) << ReadAll(log);
    fs::remove_all(store);

    ASSERT_NO_FATAL_FAILURE(run("second", [&](int fd) {
        kesto::Request list;
        list.mutable_savegame_list()->set_product_id(7);
        const kesto::Response listed = exchange(fd, 2, list);
        ASSERT_EQ(listed.savegame_list().savegames_size(), 1) << ReadAll(log);
        EXPECT_EQ(listed.savegame_list().savegames(0).savegame_id(), 3u);
        EXPECT_EQ(listed.savegame_list().savegames(0).name(), "Journey");
        EXPECT_EQ(listed.savegame_list().savegames(0).size(), data.size());
        kesto::Request read;
        read.mutable_start_read()->set_product_id(7);
        read.mutable_start_read()->set_savegame_id(3);
        exchange(fd, 3, read);
        kesto::Request chunk;
        chunk.mutable_read()->mutable_slot()->set_product_id(7);
        chunk.mutable_read()->mutable_slot()->set_savegame_id(3);
        chunk.mutable_read()->set_offset(0);
        chunk.mutable_read()->set_size(static_cast<uint32_t>(data.size()));
        EXPECT_EQ(exchange(fd, 4, chunk).read().data(), data);
    }));
}

// The service publishes a new launcher: the start-up patch puts it live in
// the program's folder, and the launcher ends into the new program, handing
// it its own command line.
TEST_F(LauncherProgram, ALauncherPatchInstallsTheNewVersionAndRelaunchesIntoIt)
{
    namespace fs = std::filesystem;
    qeltest::TestAuthority authority;
    const qeltest::TestCertificate certificate = authority.Issue("service", {"127.0.0.1"});
    hv::common::testing::TempFolder published;
    const std::string channel = published.Path() + "patches/patches/PC/";
    fs::create_directories(channel + "0002");
    std::ofstream(channel + "latest.txt") << "2\n";
    // The new version: a program that says how it was started.
    std::ofstream(channel + "0002/CorvaneGameLauncher")
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > relaunched.tmp && mv relaunched.tmp relaunched.txt\n";
    std::ofstream(channel + "0002/version.txt") << "2\n";
    qeltest::OnlineServiceOptions options;
    options.certFile = certificate.certFile;
    options.keyFile = certificate.keyFile;
    options.dataFolders = {published.Path()};
    qeltest::OnlineServiceProcess service(options);
    ASSERT_TRUE(service.Valid());

    const std::string program = InstallProgram();
    const std::string log = program + "logs/launcher_log.txt";
    const std::string https = "127.0.0.1:" + std::to_string(service.Port("https"));
    const std::string satellite = "127.0.0.1:" + std::to_string(service.Port("satellite-tls"));
    const pid_t launcher = StartLauncher({"-kesto_demo_service", https, "-kesto_satellite", satellite,
                                          "-kesto_demo_ca", authority.CaFile()},
                                         "demo.txt", program + "CorvaneGameLauncher", GameFolder());
    ASSERT_TRUE(WaitForFile(program + "relaunched.txt", std::chrono::seconds(60))) << ReadAll(log);
    EXPECT_EQ(WaitExit(launcher, std::chrono::seconds(30)), std::optional<int>(0)) << ReadAll(log);
    EXPECT_EQ(ReadAll(program + "version.txt"), "2\n");
    EXPECT_FALSE(fs::exists(program + "patchtemp/CorvaneGameLauncher"));
    // The new program got the same command line.
    const std::string arguments = ReadAll(program + "relaunched.txt");
    EXPECT_NE(arguments.find("-kesto_demo_service\n" + https + "\n"), std::string::npos) << arguments;
    EXPECT_NE(arguments.find("-kesto_product_id\n7\n"), std::string::npos) << arguments;
}

// The shop in the real window: a purchase takes the units and the row, and
// what the account spent on another device meanwhile is followed when the
// service refuses a purchase for it, with either of its two faults.
// The shop's list in a window of this fixture's X server: the test
// program runs its own test of it there.
TEST_F(LauncherProgram, TheShopsListShowsTheFocusItsWindowTakes)
{
    std::vector<std::string> environment = Environment();
    environment.push_back("QEL_TEST_ON_X=1");
    const std::string output = temp_.Path() + "shop_on_x.txt";
    const pid_t child = Spawn({std::filesystem::read_symlink("/proc/self/exe").string(),
                               "--gtest_filter=RewardListScrolling."
                               "OnAnXServerTheWindowsFocusShowsOnTheFirstRowsFirstControl"},
                              environment, output);
    launchers_.push_back(child);
    EXPECT_EQ(WaitExit(child, std::chrono::seconds(300)), std::optional<int>(0)) << ReadAll(output);
    EXPECT_NE(ReadAll(output).find("[  PASSED  ] 1 test."), std::string::npos) << ReadAll(output);
}

TEST_F(LauncherProgram, TheShopBuysAndFollowsTheBalanceThatTheServiceKeeps)
{
    if (::access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool is needed";
    // Prices chosen so that each refusal changes what the rows offer: 300
    // units for A 40, B 50, C 60 and E 230, and another game's R 180.
    hv::common::testing::TempFolder shopData;
    std::filesystem::create_directories(shopData.Path() + "webservice");
    std::ofstream(shopData.Path() + "webservice/shop.txt")
        << "game | QELD | PC | yes | Qel Demo | shop/packshot_qeld.png\n"
           "game | TOLM | PC | yes | Tolm | shop/packshot_tolm.png\n"
           "reward | QELD | PC | A | 40 | - | shop/reward_frame.png | Frame | A frame.\n"
           "reward | QELD | PC | B | 50 | - | shop/reward_badge.png | Badge | A badge.\n"
           "reward | QELD | PC | C | 60 | - | shop/reward_cape.png | Cape | A cape.\n"
           "reward | QELD | PC | E | 230 | - | shop/reward_wallpaper.png | Wallpaper | A wallpaper.\n"
           "reward | TOLM | PC | R | 180 | - | shop/reward_frame.png | Frame | A frame.\n"
           "default-balance | 300\n";
    const launcher::controllers::testing::TrustedOnlineService service({shopData.Path()});
    ASSERT_TRUE(service.Valid());
    Elsewhere other(service);
    ASSERT_TRUE(other.SignIn());

    const std::string program = InstallProgram();
    const std::string log = program + "logs/launcher_log.txt";
    const pid_t launcher = StartLauncher(
        {"-kesto_demo_service", "127.0.0.1:" + std::to_string(service.Port("https")), "-kesto_satellite",
         "127.0.0.1:" + std::to_string(service.Port("satellite-tls")), "-kesto_demo_ca", service.CaFile()},
        "demo.txt", program + "CorvaneGameLauncher", GameFolder());
    step_ = "sign_in";
    ASSERT_TRUE(WaitUntilShown(launcher, "demo.txt")) << ReadAll(log);
    ASSERT_NO_FATAL_FAILURE(SignIn(launcher, log));

    const auto click = [&](uint32_t x, uint32_t y) {
        return Xdotool(display_, {"mousemove", std::to_string(x), std::to_string(y), "click", "1"},
                       temp_.Path() + "xdotool.txt");
    };
    const auto redeem = [&](uint32_t row) { return click(kRedeemX, kShopRowY + row * kShopRowStep); };
    ASSERT_TRUE(click(kGetRewardsX, kGetRewardsY));
    ASSERT_TRUE(WaitForLog(log, "The rewards shop shows 4 rewards of QELD", std::chrono::seconds(60))) << ReadAll(log);
    step_ = "shop";
    ASSERT_TRUE(WaitUntilShown(launcher, "demo.txt", ShopOffers({true, true, true, true}))) << ReadAll(log);

    // Bought here (260 left): the row is owned, the others still fit.
    ASSERT_TRUE(redeem(0));
    ASSERT_TRUE(WaitForLog(log, "Bought reward A of QELD", std::chrono::seconds(60))) << ReadAll(log);
    step_ = "shop_bought";
    EXPECT_TRUE(WaitUntilShown(launcher, "demo.txt", ShopOffers({false, true, true, true}))) << ReadAll(log);

    // B bought elsewhere (210 left): pressing it here meets the fault that
    // it is bought; the balance is the service's again, so E no longer fits.
    ASSERT_EQ(other.Buy("QELD", "B", 50), launcher::models::BuyRewardModel::kBought);
    ASSERT_TRUE(redeem(1));
    ASSERT_TRUE(WaitForLog(log, "Reward B of QELD was bought already", std::chrono::seconds(60))) << ReadAll(log);
    step_ = "shop_bought_elsewhere";
    EXPECT_TRUE(WaitUntilShown(launcher, "demo.txt", ShopOffers({false, false, true, false}))) << ReadAll(log);

    // Another game's reward bought elsewhere (30 left): C is refused for
    // too few units, and nothing is offered any more.
    ASSERT_EQ(other.Buy("TOLM", "R", 180), launcher::models::BuyRewardModel::kBought);
    ASSERT_TRUE(redeem(2));
    ASSERT_TRUE(WaitForLog(log, "Too few units for reward C of QELD", std::chrono::seconds(60))) << ReadAll(log);
    step_ = "shop_spent_elsewhere";
    EXPECT_TRUE(WaitUntilShown(launcher, "demo.txt", ShopOffers({false, false, false, false}))) << ReadAll(log);

    ::kill(launcher, SIGTERM);
    EXPECT_EQ(WaitExit(launcher, std::chrono::seconds(30)), std::optional<int>(0)) << ReadAll(log);
    // A reward without a download opens nothing, bought here or elsewhere.
    EXPECT_EQ(ReadAll(log).find("Not opening the download"), std::string::npos) << ReadAll(log);
}

} // namespace
