#include "launcher/utils/QTSafeGuard.h"

#include "hv/common/Assert.h"

namespace launcher::utils {

QTSafeGuard::QTSafeGuard(QObject* watched, hv::common::Functor* call) : QObject(nullptr), m_call(call)
{
    // Direct: the watched object dies on the GUI thread, where the call runs.
    connect(watched, &QObject::destroyed, this, &QTSafeGuard::SlotObjectDestroyed, Qt::DirectConnection);
}

QTSafeGuard::~QTSafeGuard() = default;

void QTSafeGuard::CallAndWait()
{
    // The queued call goes to the application object, not to the guard: the
    // guard lives on the caller's stack and is gone as soon as the event is
    // set, so nothing may touch it after that.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { SlotCallFunction(); }, Qt::QueuedConnection);
    m_done.Wait();
}

void QTSafeGuard::SlotCallFunction()
{
    {
        hv::common::ScopedLock lock(m_lock);
        if (!m_destroyed)
            m_call->Call();
    }
    m_done.Set();
}

void QTSafeGuard::SlotObjectDestroyed(QObject*)
{
    hv::common::ScopedLock lock(m_lock);
    m_destroyed = true;
}

} // namespace launcher::utils
