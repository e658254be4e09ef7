#pragma once

#include <cstdint>

#include "hv/common/Functor.h"
#include "hv/common/HashTable.h"
#include "hv/common/HybridArray.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/WorkerPool.h"
#include "launcher/models/BanModel.h"
#include "launcher/models/SaveGameSyncModel.h"

namespace launcher::controllers {

class DebugOverrides;
class NetworkTester;

// The one place where controllers report a problem that blocks the user.
// One notice goes out until the problem is resolved or dismissed; the failed
// actions wait here and run again on the reporter's own thread.
class IssueReporter final : public hv::common::IntrusivePtrBase<IssueReporter> {
public:
    enum IssueType : int32_t {
        // Raised by no reporter; the page switcher still logs out on it.
        kSessionInvalid = 0,
        kTarvoDown = 2,
        kServiceRequestFailed = 3,
        kTemporarilyBanned = 6,
        kTokenExpired = 7,
        kNoInternetAccess = 8,
    };

    class SavegameSyncIssue {
    public:
        SavegameSyncIssue() = default;
        SavegameSyncIssue(hv::common::SharedPtr<IssueReporter> reporter,
                          hv::common::SharedPtr<models::SaveGameSyncModel> model);
        void Retry() const;
        const hv::common::SharedPtr<models::SaveGameSyncModel>& GetModel() const { return m_model; }

    private:
        hv::common::SharedPtr<IssueReporter> m_reporter;
        hv::common::SharedPtr<models::SaveGameSyncModel> m_model;
    };

    using RetryAction = hv::common::SharedPtr<hv::common::Functor>;

    IssueReporter(hv::common::SharedPtr<DebugOverrides> debugOverrides,
                  hv::common::SharedPtr<NetworkTester> networkTester);
    ~IssueReporter();
    IssueReporter(const IssueReporter&) = delete;
    IssueReporter& operator=(const IssueReporter&) = delete;

    // True when handled under its own type, false when it became a
    // no-internet report. The caller must not hold the reporter's lock.
    bool ReportIssue(IssueType type, const RetryAction& retryAction);

    template <typename T, typename Owner>
    bool ReportIssue(IssueType type, const hv::common::SharedPtr<T>& owner, void (Owner::*method)())
    {
        return ReportIssue(type, RetryAction(new hv::common::FunctorMethod0WeakPtr<Owner>(
                                     hv::common::WeakPtr<Owner>(hv::common::SharedPtr<Owner>(owner)), method)));
    }
    template <typename T, typename Owner, typename P, typename A>
    bool ReportIssue(IssueType type, const hv::common::SharedPtr<T>& owner, void (Owner::*method)(P), A a)
    {
        using Stored = std::decay_t<P>;
        return ReportIssue(type, RetryAction(new hv::common::FunctorMethod1WeakPtr<Owner, Stored, P>(
                                     hv::common::WeakPtr<Owner>(hv::common::SharedPtr<Owner>(owner)), method,
                                     Stored(std::move(a)))));
    }
    template <typename T, typename Owner, typename PA, typename PB, typename A, typename B>
    bool ReportIssue(IssueType type, const hv::common::SharedPtr<T>& owner, void (Owner::*method)(PA, PB), A a, B b)
    {
        using SA = std::decay_t<PA>;
        using SB = std::decay_t<PB>;
        return ReportIssue(type, RetryAction(new hv::common::FunctorMethod2WeakPtr<Owner, SA, SB, PA, PB>(
                                     hv::common::WeakPtr<Owner>(hv::common::SharedPtr<Owner>(owner)), method,
                                     SA(std::move(a)), SB(std::move(b)))));
    }

    // The problem is resolved: every stored action runs once more.
    void RetryAll();
    // This type's problem will not be resolved: its actions are dropped and
    // the others run.
    void DismissIssue(IssueType type);
    hv::common::SharedPtr<models::BanModel> CreateBanModel();

    hv::common::Signal1<IssueType> issueSignal;
    hv::common::Signal tarvoDownSignal;
    hv::common::Signal1<SavegameSyncIssue> savegameSyncIssueSignal;

private:
    void OnBanned(models::BanModel::BanReason reason);

    hv::common::Mutex m_lock;
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
    hv::common::SharedPtr<NetworkTester> m_networkTester;
    hv::common::HashTable<int32_t, hv::common::HybridArray<RetryAction>> m_pendingRetries;
    hv::common::WorkerPool m_worker{1};
    bool m_issueSignalled = false;
    bool m_tarvoDownSignalled = false;
};

} // namespace launcher::controllers
