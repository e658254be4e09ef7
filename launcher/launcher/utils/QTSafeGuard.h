#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <tuple>
#include <utility>

#include "hv/common/Event.h"
#include "hv/common/Functor.h"
#include "hv/common/Mutex.h"

namespace launcher::utils {

// Carries one call from another thread to the GUI thread and wakes the
// waiting caller when it ran. The call is skipped when the watched object is destroyed first.
class QTSafeGuard : public QObject {
    Q_OBJECT
public:
    QTSafeGuard(QObject* watched, hv::common::Functor* call);
    ~QTSafeGuard() override;

    // Hands the call over and waits until the GUI thread has run or
    // skipped it, or the call went with the application's pending events.
    void CallAndWait();

public Q_SLOTS:
    void SlotCallFunction();
    void SlotObjectDestroyed(QObject* object);

private:
    hv::common::Functor* m_call;
    hv::common::Event m_done;
    hv::common::Mutex m_lock;
    bool m_destroyed = false;
};

inline bool IsGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// A view's window or animations go when the view does, and the view's last
// holder may be a controller's thread: they are deleted on the GUI thread,
// where their timers and running animations are registered.
inline void DeleteInGuiThread(QObject* object)
{
    if (object == nullptr)
        return;
    if (IsGuiThread()) {
        delete object;
        return;
    }
    // A queued call rather than deleteLater: it runs on the next turn of
    // any loop, nested or not.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [watched = QPointer<QObject>(object)] { delete watched.data(); },
        Qt::QueuedConnection);
}

// Watches an object's events from a child of it. A view that watches its
// own window may be released last on a controller's thread while the GUI
// thread still delivers the window's events; the watcher goes with the
// window instead, on the GUI thread, and must reach its view through a weak
// pointer.
class EventWatcher final : public QObject {
public:
    EventWatcher(QObject* watched, std::function<void(QEvent*)> onEvent)
        : QObject(watched), m_onEvent(std::move(onEvent))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent())
            m_onEvent(event);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QEvent*)> m_onEvent;
};

// The guard of every operation that controllers may call from their own
// threads: on the GUI thread it answers true and the caller does the work;
// elsewhere it runs the member on the GUI thread, waits, and answers false
// so that the caller returns at once.
template <typename Owner, typename... Params, typename... Args>
bool CallInGuiThread(Owner* owner, void (Owner::*member)(Params...), Args&&... args)
{
    if (IsGuiThread())
        return true;
    auto call = [owner, member, copies = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)]() {
        std::apply([owner, member](const auto&... values) { (owner->*member)(values...); }, copies);
    };
    hv::common::FunctorCallable<decltype(call)> functor(std::move(call));
    QTSafeGuard guard(owner, &functor);
    guard.CallAndWait();
    return false;
}

} // namespace launcher::utils
