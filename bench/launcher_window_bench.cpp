// Launcher start to its first shown window: the whole program on an X
// server against the least Qt widgets program, and the in-process part
// (page tree, start options, window) on Qt's offscreen platform.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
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
#include "testing/TempDir.h"
#include "testing/XScreen.h"

#include "InTurns.h"

// Last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace {

// The game's path, arguments and folder come in Base64: "/bin/true",
// "-windowed", "/tmp".
const char* const kOptions[] = {"-kesto_product_id", "7", "-kesto_game_version", "1", "-kesto_exe_path", "L2Jpbi90cnVl",
                                "-kesto_arguments", "LXdpbmRvd2Vk", "-kesto_working_directory", "L3RtcA==",
                                "-kesto_cookie", "12345"};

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

// Starts programs on the benchmark's own X server and session bus, for
// the whole run.
class Starter {
public:
    Starter()
    {
        struct Desktop {
            qeltest::TempDir folder;
            qeltest::XServer x;
            qeltest::SessionBus bus;
            Display* display = nullptr;
            Desktop()
            {
                if (!x.Start(folder.Path(), 1280, 800))
                    return;
                // Without a bus the benchmark still runs, as without a desktop session.
                bus.Start(folder.Path());
                // A window may go between the tree query and the attributes one.
                XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
                display = XOpenDisplay(x.Display().c_str());
            }
        };
        static Desktop desktop;
        m_display = desktop.display;
        // The runtime folder is the user's alone, as XDG asks.
        ::chmod(m_runtime.Path().c_str(), 0700);
        m_env = {"DISPLAY=" + desktop.x.Display(), "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + m_runtime.Path(),
                 "XDG_DATA_HOME=" + m_data.Path(), "DBUS_SESSION_BUS_ADDRESS=" + desktop.bus.Address()};
    }

    // Seconds from the program's start until the server has its first
    // window mapped; then SIGTERM and the ordered shut-down, outside the
    // time. Negative once the benchmark is skipped with the reason.
    double StartToShownWindow(benchmark::State& state, const std::vector<std::string>& arguments)
    {
        if (m_display == nullptr) {
            state.SkipWithError("no X server");
            return -1;
        }
        if (AnyWindowShown(m_display)) {
            state.SkipWithError("a window of the last run is still shown");
            return -1;
        }
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = qeltest::SpawnProcess(arguments, m_env, "/dev/null");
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
            state.SkipWithError("no window was shown");
            return -1;
        }
        return std::chrono::duration<double>(end - start).count();
    }

private:
    qeltest::TempDir m_runtime;
    qeltest::TempDir m_data;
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
        const double seconds = starter.StartToShownWindow(state, arguments);
        if (seconds < 0)
            return;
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

// Both programs started in turns: the time is the launcher's, and the
// counters give both medians and their ratio.
void BM_ProgramAgainstMinimalQtProgram(benchmark::State& state)
{
    Starter starter;
    const std::vector<std::string> launcher = LauncherCommand();
    const std::vector<std::string> minimal = {QEL_MINIMAL_QT_PROGRAM};
    qelbench::MeasureInTurns(
        state, [&] { return starter.StartToShownWindow(state, launcher); },
        [&] { return starter.StartToShownWindow(state, minimal); }, "launcher_ms", "minimal_ms", 1000);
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
