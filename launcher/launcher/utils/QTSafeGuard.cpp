#include "launcher/utils/QTSafeGuard.h"

#include <memory>

#include "hv/common/Assert.h"

namespace launcher::utils {

QTSafeGuard::QTSafeGuard(QObject* watched, hv::common::Functor* call) : QObject(nullptr), m_call(call)
{
    // Direct: the watched object dies on the GUI thread, where the call runs.
    connect(watched, &QObject::destroyed, this, &QTSafeGuard::SlotObjectDestroyed, Qt::DirectConnection);
}

QTSafeGuard::~QTSafeGuard() = default;

namespace {

// Wakes the caller when the queued call is gone: run, or dropped with the
// application object's pending events at exit, or never queued. Only this
// wakes it, so nothing touches the guard after the caller may have left.
class WakeCaller {
public:
    explicit WakeCaller(hv::common::Event* done) : m_done(done) {}
    WakeCaller(const WakeCaller&) = delete;
    WakeCaller& operator=(const WakeCaller&) = delete;
    ~WakeCaller() { m_done->Set(); }

private:
    hv::common::Event* m_done;
};

} // namespace

void QTSafeGuard::CallAndWait()
{
    // The queued call goes to the application object, not to the guard: the
    // guard lives on the caller's stack and is gone as soon as the event is
    // set, so nothing may touch it after that.
    auto wake = std::make_shared<WakeCaller>(&m_done);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this, wake = std::move(wake)] { SlotCallFunction(); }, Qt::QueuedConnection);
    m_done.Wait();
}

void QTSafeGuard::SlotCallFunction()
{
    hv::common::ScopedLock lock(m_lock);
    if (!m_destroyed)
        m_call->Call();
}

void QTSafeGuard::SlotObjectDestroyed(QObject*)
{
    hv::common::ScopedLock lock(m_lock);
    m_destroyed = true;
}

} // namespace launcher::utils
