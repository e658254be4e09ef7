#pragma once

// One Qt application for a test program, on the offscreen platform, kept
// for the whole process like the launcher's own.

#include <QApplication>

#include <chrono>

namespace launcher::testing {

inline void EnsureTestApplication()
{
    if (QApplication::instance() != nullptr)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "launcher_shell_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    static_cast<void>(application);
}

// Runs the event loop until done() or the limit.
template <typename F>
bool SpinUntil(F done, int limitMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace launcher::testing
