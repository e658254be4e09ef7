// Launcher start to its first shown window: the whole program on an X
// server against the least Qt widgets program, and the in-process part
// (page tree, start options, window) on Qt's offscreen platform.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include "hv/common/CommandLine.h"
#include "hv/common/Localization.h"
#include "hv/common/Logger.h"
#include "hv/common/ServiceLocator.h"
#include "launcher/ViewFactories.h"
#include "launcher/views/MainViewQt.h"
#include "launcher/widgets/FrameWidgets.h"

// Last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace {

// The game's path, arguments and folder come in Base64: "/bin/true",
// "-windowed", "/tmp".
const char* const kOptions[] = {"-kesto_product_id", "7", "-kesto_game_version", "1", "-kesto_exe_path", "L2Jpbi90cnVl",
                                "-kesto_arguments", "LXdpbmRvd2Vk", "-kesto_working_directory", "L3RtcA==",
                                "-kesto_cookie", "12345"};

std::string MakeFolder(const char* name)
{
    std::string pattern = "/tmp/";
    pattern.append(name).append("-XXXXXX");
    char* made = ::mkdtemp(pattern.data());
    return made != nullptr ? std::string(made) : std::string();
}

// A server started beside the benchmark, which tells on a descriptor
// given on its command line where it can be reached; ended with the run.
class Server {
public:
    // `arguments` makes the command line from the descriptor's number.
    explicit Server(const std::function<std::vector<std::string>(const std::string&)>& arguments)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        std::vector<std::string> line = arguments(std::to_string(fds[1]));
        std::vector<char*> argv;
        for (std::string& argument : line)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        while (m_told.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
            char buffer[256];
            const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
            if (n <= 0)
                break;
            m_told.append(buffer, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        const size_t end = m_told.find('\n');
        m_told = end != std::string::npos ? m_told.substr(0, end) : std::string();
    }
    ~Server()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Its first line; empty when it did not start.
    const std::string& Told() const { return m_told; }

private:
    pid_t m_pid = -1;
    std::string m_told;
};

// Xvfb on a free display, for the whole program run: ":N", or empty.
std::string StartXServer()
{
    static Server server([](const std::string& fd) {
        return std::vector<std::string>{"Xvfb", "-displayfd", fd, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    });
    return server.Told().empty() ? std::string() : ":" + server.Told();
}

// A session bus of its own, as a desktop session has: without one, Qt's
// accessibility bridge would have libdbus try to launch a bus at the first
// label's text. Empty when dbus-daemon is missing.
std::string StartSessionBus()
{
    static Server bus([](const std::string& fd) {
        return std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=" + fd};
    });
    return bus.Told();
}

// Whether any top-level window on the server is mapped: the server is
// ours alone, so it is the started program's.
bool AnyWindowShown(Display* display)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return false;
    bool shown = false;
    for (unsigned int i = 0; i < count && !shown; ++i) {
        XWindowAttributes attributes;
        shown = XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable;
    }
    if (children != nullptr)
        XFree(children);
    return shown;
}

// Starts programs on the benchmark's own X server and session bus.
class Starter {
public:
    Starter()
    {
        static const std::string xDisplay = StartXServer();
        static const std::string bus = StartSessionBus();
        static Display* display = [] {
            // A window may go between the tree query and the attributes one.
            XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            return xDisplay.empty() ? nullptr : XOpenDisplay(xDisplay.c_str());
        }();
        m_display = display;
        const std::string runtime = MakeFolder("l2-bench-run");
        const std::string data = MakeFolder("l2-bench-data");
        ::chmod(runtime.c_str(), 0700);
        m_env = {"DISPLAY=" + xDisplay, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + runtime, "XDG_DATA_HOME=" + data,
                 "DBUS_SESSION_BUS_ADDRESS=" + bus};
        for (char** e = environ; *e != nullptr; ++e)
            m_env.emplace_back(*e);
    }

    // Seconds from the program's start until the server has its first
    // window mapped; then SIGTERM and the ordered shut-down, outside the
    // time. Negative, with `error` set, when it could not be measured.
    double StartToShownWindow(std::vector<std::string> arguments, const char*& error)
    {
        if (m_display == nullptr) {
            error = "no X server";
            return -1;
        }
        if (AnyWindowShown(m_display)) {
            error = "a window of the last run is still shown";
            return -1;
        }
        std::vector<char*> envp;
        for (std::string& e : m_env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        bool shown = false;
        const auto limit = start + std::chrono::seconds(30);
        while (!shown && std::chrono::steady_clock::now() < limit) {
            shown = AnyWindowShown(m_display);
            if (!shown)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const auto end = std::chrono::steady_clock::now();
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        // The server unmaps the windows of a closed connection on its own time.
        for (int i = 0; i < 2000 && AnyWindowShown(m_display); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!shown) {
            error = "no window was shown";
            return -1;
        }
        return std::chrono::duration<double>(end - start).count();
    }

private:
    Display* m_display = nullptr;
    std::vector<std::string> m_env;
};

std::vector<std::string> LauncherCommand()
{
    std::vector<std::string> arguments = {QEL_LAUNCHER_PROGRAM};
    for (const char* option : kOptions)
        arguments.emplace_back(option);
    return arguments;
}

void MeasureStartToShownWindow(benchmark::State& state, const std::vector<std::string>& arguments)
{
    Starter starter;
    for (auto _ : state) {
        state.PauseTiming();
        const char* error = nullptr;
        const double seconds = starter.StartToShownWindow(arguments, error);
        state.ResumeTiming();
        if (seconds < 0) {
            state.SkipWithError(error);
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// The start-up window, which shows while the product configuration is read.
void BM_ProgramStartToShownWindow(benchmark::State& state)
{
    MeasureStartToShownWindow(state, LauncherCommand());
}
BENCHMARK(BM_ProgramStartToShownWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The least widgets program showing its main window, started the same way.
void BM_MinimalQtProgramStartToShownWindow(benchmark::State& state)
{
    MeasureStartToShownWindow(state, {QEL_MINIMAL_QT_PROGRAM});
}
BENCHMARK(BM_MinimalQtProgramStartToShownWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Both programs started in turns, the first of each pair alternating, so
// that a slower stretch of the machine weighs on both alike: the time is
// the launcher's, and the counters give both medians and their ratio.
void BM_ProgramAgainstMinimalQtProgram(benchmark::State& state)
{
    Starter starter;
    const std::vector<std::string> launcher = LauncherCommand();
    const std::vector<std::string> minimal = {QEL_MINIMAL_QT_PROGRAM};
    std::vector<double> launcherTimes;
    std::vector<double> minimalTimes;
    for (auto _ : state) {
        state.PauseTiming();
        const char* error = nullptr;
        const bool launcherFirst = launcherTimes.size() % 2 == 0;
        double first = starter.StartToShownWindow(launcherFirst ? launcher : minimal, error);
        double second = first < 0 ? -1 : starter.StartToShownWindow(launcherFirst ? minimal : launcher, error);
        state.ResumeTiming();
        if (first < 0 || second < 0) {
            state.SkipWithError(error);
            return;
        }
        if (!launcherFirst)
            std::swap(first, second);
        launcherTimes.push_back(first);
        minimalTimes.push_back(second);
        state.SetIterationTime(first);
    }
    if (launcherTimes.empty())
        return;
    const double launcherMedian = Median(launcherTimes);
    const double minimalMedian = Median(minimalTimes);
    state.counters["launcher_ms"] = launcherMedian * 1000;
    state.counters["minimal_ms"] = minimalMedian * 1000;
    state.counters["ratio"] = launcherMedian / minimalMedian;
}
BENCHMARK(BM_ProgramAgainstMinimalQtProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The page tree built, the start options applied and the first window exposed.
void BM_MainViewStartToExposedWindow(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "launcher_window_bench";
    static char* args[] = {name, nullptr};
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* made = new QApplication(argc, args);
        launcher::RegisterViewFactories();
        hv::common::Logger::Get(0).SetLevel(hv::common::kLogError);
        return made;
    }();
    static_cast<void>(application);
    for (auto _ : state) {
        hv::common::CommandLine commandLine;
        for (size_t i = 0; i + 1 < std::size(kOptions); i += 2)
            commandLine.SetArgument(hv::common::String(kOptions[i] + 1), hv::common::String(kOptions[i + 1]));
        hv::common::SharedPtr<launcher::MainViewQt> main = hv::common::ServiceLocator::Get<launcher::MainViewQt>();
        main->Start(commandLine, hv::common::String("1"),
                    hv::common::ServiceLocator::Get<hv::common::Localization>());
        // The start-up window comes first; the main window waits for the
        // service, which is missing here: the start-up page's modal box
        // about it would hold the loop, so it is closed when it comes.
        bool exposed = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                exposed = exposed || (widget->objectName() == QLatin1String("StartUpWindow") &&
                                      widget->windowHandle() != nullptr && widget->windowHandle()->isExposed());
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        watch.start(0);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!exposed && std::chrono::steady_clock::now() < limit)
            QCoreApplication::processEvents();
        if (!exposed) {
            state.SkipWithError("no window was exposed");
            return;
        }
        state.PauseTiming();
        main = hv::common::SharedPtr<launcher::MainViewQt>();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MainViewStartToExposedWindow)->Unit(benchmark::kMillisecond);

} // namespace
