// Launcher start to its first shown window: the whole program on an X
// server, and the in-process part (page tree, start options, window) on
// Qt's offscreen platform.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include <QApplication>
#include <QWindow>

#include "hv/common/CommandLine.h"
#include "hv/common/Localization.h"
#include "hv/common/Logger.h"
#include "hv/common/ServiceLocator.h"
#include "launcher/ViewFactories.h"
#include "launcher/views/MainViewQt.h"
#include "launcher/widgets/FrameWidgets.h"

namespace {

const char* const kOptions[] = {"-kesto_product_id", "7", "-kesto_game_version", "1", "-kesto_exe_path", "/bin/true",
                                "-kesto_arguments", "-windowed", "-kesto_working_directory", "/tmp",
                                "-kesto_cookie", "12345"};

std::string MakeFolder(const char* name)
{
    std::string pattern = "/tmp/";
    pattern.append(name).append("-XXXXXX");
    char* made = ::mkdtemp(pattern.data());
    return made != nullptr ? std::string(made) : std::string();
}

// Xvfb on a free display, for the whole program run.
struct XServer {
    pid_t pid = -1;
    std::string display;

    XServer()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            const std::string fd = std::to_string(fds[1]);
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
            if (n <= 0)
                break;
            number.append(buffer, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        if (number.find('\n') != std::string::npos) {
            char text[32];
            std::snprintf(text, sizeof(text), ":%d", std::atoi(number.c_str()));
            display = text;
        }
    }
    ~XServer()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// From the program's start until it logs its shown window; then SIGTERM
// and the ordered shut-down, outside the timing.
void BM_ProgramStartToShownWindow(benchmark::State& state)
{
    static XServer server;
    if (server.display.empty()) {
        state.SkipWithError("no X server");
        return;
    }
    const std::string runtime = MakeFolder("l2-bench-run");
    const std::string data = MakeFolder("l2-bench-data");
    ::chmod(runtime.c_str(), 0700);
    std::vector<std::string> env = {"DISPLAY=" + server.display, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + runtime,
                                    "XDG_DATA_HOME=" + data, "DBUS_SESSION_BUS_ADDRESS="};
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(QEL_LAUNCHER_PROGRAM)};
    for (const char* option : kOptions)
        argv.push_back(const_cast<char*>(option));
    argv.push_back(nullptr);

    // The program's log file is written line by line; its console output
    // is buffered.
    const std::string program = QEL_LAUNCHER_PROGRAM;
    const std::string log = program.substr(0, program.rfind('/') + 1) + "logs/launcher_log.txt";
    for (auto _ : state) {
        std::streamoff from = 0;
        {
            std::ifstream file(log, std::ios::binary | std::ios::ate);
            if (file)
                from = file.tellg();
        }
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
            std::ifstream file(log, std::ios::binary);
            file.seekg(from);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            shown = text.find("Main window shown") != std::string::npos;
            if (!shown)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const auto end = std::chrono::steady_clock::now();
        state.PauseTiming();
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        state.ResumeTiming();
        if (!shown) {
            state.SkipWithError("the window was not shown");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_ProgramStartToShownWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The page tree built, the start options applied and the window exposed.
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
        QWindow* window = main->Application().GetWindow()->windowHandle();
        while (window == nullptr || !window->isExposed())
            QCoreApplication::processEvents();
        state.PauseTiming();
        main = hv::common::SharedPtr<launcher::MainViewQt>();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MainViewStartToExposedWindow)->Unit(benchmark::kMillisecond);

} // namespace
