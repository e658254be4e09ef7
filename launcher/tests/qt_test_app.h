#pragma once

// One Qt application for a test program, on the offscreen platform (or
// the one given, under QEL_TEST_ON_X), kept for the whole process like the
// launcher's own.

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "hv/common/Functor.h"
#include "hv/common/SignalLoop.h"

namespace launcher::testing {

// The widget alone at the given size, over black: no children, no window
// background, so that a widget painting itself and one a sheet paints
// compare pixel for pixel.
inline QImage RenderedAlone(QWidget& widget, QSize size)
{
    widget.resize(size);
    widget.ensurePolished();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

inline void EnsureTestApplication()
{
    if (QApplication::instance() != nullptr)
        return;
    // A test run under an X server on purpose keeps the platform it was
    // given.
    if (qEnvironmentVariableIsEmpty("QEL_TEST_ON_X"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The game's pipes of this process only: test programs run side by
    // side, and each serves the pipes under their fixed names.
    static char runtime[] = "/tmp/qel-launcher-runtime-XXXXXX";
    if (::mkdtemp(runtime) != nullptr)
        qputenv("XDG_RUNTIME_DIR", runtime);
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

// A quit the launcher asked for (QCoreApplication::exit) leaves Qt's quit
// flag set, and every later event loop of the process, a message box's
// too, then returns at once; the application's own loop, run once, takes
// the quit and clears the flag.
inline bool QuitRequested()
{
    QEventLoop probe;
    QMetaObject::invokeMethod(&probe, [&probe] { probe.exit(1); }, Qt::QueuedConnection);
    return probe.exec() == -1;
}
inline void TakeRequestedQuit()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    QCoreApplication::exec();
}

// Lets every delivery queued on the signal loop so far run, and the GUI
// work they post: a view whose last holder lets go while a delivery to it
// is under way is destroyed on the loop's thread, which a test's end then
// races with the application's.
inline bool DrainSignalLoop(int limitMs = 5000)
{
    const auto done = std::make_shared<std::atomic<bool>>(false);
    hv::common::SignalLoop::GetInstance().Post(hv::common::MakeFunctor([done] { done->store(true); }));
    const bool drained = SpinUntil([&] { return done->load(); }, limitMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return drained;
}

// Declared after the views a test holds, so that it goes first: the
// deliveries to them run before they do.
class DrainSignalLoopAtEnd {
public:
    DrainSignalLoopAtEnd() = default;
    ~DrainSignalLoopAtEnd() { DrainSignalLoop(); }
    DrainSignalLoopAtEnd(const DrainSignalLoopAtEnd&) = delete;
    DrainSignalLoopAtEnd& operator=(const DrainSignalLoopAtEnd&) = delete;
};

} // namespace launcher::testing
