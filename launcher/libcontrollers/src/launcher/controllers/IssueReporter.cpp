#include "launcher/controllers/IssueReporter.h"

#include <utility>

#include "hv/common/Assert.h"
#include "hv/common/Logger.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/NetworkTester.h"

namespace launcher::controllers {

using hv::common::ScopedLock;
using hv::common::SharedPtr;

IssueReporter::SavegameSyncIssue::SavegameSyncIssue(SharedPtr<IssueReporter> reporter,
                                                    SharedPtr<models::SaveGameSyncModel> model)
    : m_reporter(std::move(reporter)), m_model(std::move(model))
{
    HV_ASSERT(m_reporter && m_model);
}

void IssueReporter::SavegameSyncIssue::Retry() const
{
    HV_ASSERT(m_reporter && m_model);
    m_reporter->RetryAll();
}

IssueReporter::IssueReporter(SharedPtr<DebugOverrides> debugOverrides, SharedPtr<NetworkTester> networkTester)
    : m_debugOverrides(std::move(debugOverrides)), m_networkTester(std::move(networkTester))
{
}

// The worker pool, the last field but the flags, stops first.
IssueReporter::~IssueReporter() = default;

bool IssueReporter::ReportIssue(IssueType type, const RetryAction& retryAction)
{
    // The network test below may block for long; it must not hold up the
    // other reporters behind the lock.
    HV_ASSERT(!m_lock.IsLockedByCurrentThread());
    if (type != kNoInternetAccess && m_networkTester && !m_networkTester->HasInternetAccess()) {
        ReportIssue(kNoInternetAccess, retryAction);
        return false;
    }
    ScopedLock lock(m_lock);
    if (type == kTarvoDown) {
        if (!m_tarvoDownSignalled) {
            HV_LOG_INFO << "Failed to talk to Tarvo, signaling Tarvo down";
            m_tarvoDownSignalled = true;
            tarvoDownSignal.Emit();
        }
        return true;
    }
    if (!m_pendingRetries.Contains(type))
        m_pendingRetries.Insert(type, {});
    if (retryAction)
        m_pendingRetries.At(type).Add(retryAction);
    if (!m_issueSignalled) {
        m_issueSignalled = true;
        issueSignal.Emit(type);
    }
    return true;
}

void IssueReporter::RetryAll()
{
    ScopedLock lock(m_lock);
    m_issueSignalled = false;
    hv::common::HashTable<int32_t, hv::common::HybridArray<RetryAction>>::Iterator it(m_pendingRetries);
    while (it.Next()) {
        hv::common::HybridArray<RetryAction>& actions = it.Value();
        for (uint32_t i = 0; i < actions.Count(); ++i)
            m_worker.AddJob(actions[i]);
        actions.Clear();
    }
}

void IssueReporter::DismissIssue(IssueType type)
{
    ScopedLock lock(m_lock);
    if (!m_pendingRetries.Contains(type))
        return;
    m_pendingRetries.At(type).Clear();
    RetryAll();
}

SharedPtr<models::BanModel> IssueReporter::CreateBanModel()
{
    SharedPtr<models::BanModel> model(new models::BanModel);
    model->bannedSignal.Subscribe(hv::common::WeakPtr<IssueReporter>(GetSharedPtr()), &IssueReporter::OnBanned);
    return model;
}

void IssueReporter::OnBanned(models::BanModel::BanReason reason)
{
    HV_ASSERT(reason == models::BanModel::kTemporarilyBanned);
    issueSignal.Emit(kTemporarilyBanned);
}

} // namespace launcher::controllers
