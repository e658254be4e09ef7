#pragma once

// One Qt application for a test program, on the offscreen platform, kept
// for the whole process like the launcher's own.

#include <QApplication>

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

} // namespace launcher::testing
