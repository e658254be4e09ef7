#pragma once

#include <atomic>

#include <functional>

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/WorkerPool.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/models/PatchModel.h"
#include "launcher/views/FrameViewQt.h"
#include "launcher/views/NoticeViews.h"
#include "launcher/views/PatchViewQt.h"
#include "launcher/views/SettingsViewQt.h"

class QGridLayout;
class QWidget;

namespace launcher {

class StackWidget;

// The first window: splash, version-ban check, the launcher's and the
// product's patch runs side by side, the full product configuration read;
// then start-up is finished, or the launcher patched itself and must start
// again. Network and service notices and the settings page show inside it.
class StartUpViewQt : public QObject, public hv::common::IntrusivePtrBase<StartUpViewQt> {
    Q_OBJECT
public:
    static constexpr int kSmallWidth = 200;
    static constexpr int kSmallHeight = 300;
    static constexpr int kNoticeWidth = 604;
    static constexpr int kNoticeHeight = 364;
    static constexpr int kPollMs = 50;

    StartUpViewQt(hv::common::SharedPtr<controllers::Configuration> configuration,
                  hv::common::SharedPtr<controllers::Game> game,
                  hv::common::SharedPtr<controllers::InstalledFiles> installedFiles,
                  hv::common::SharedPtr<controllers::DebugOverrides> debugOverrides,
                  hv::common::SharedPtr<PatchViewQt> patch, hv::common::SharedPtr<NetworkIssueViewQt> networkIssue,
                  hv::common::SharedPtr<ServiceUnavailableViewQt> serviceUnavailable,
                  hv::common::SharedPtr<SettingsViewQt> settings, hv::common::SharedPtr<FrameViewQt> frame);
    ~StartUpViewQt() override;

    // GUI thread, once: builds the window and begins the sequence.
    void Start();
    void HideWindow();
    // The network, service and settings pages of the window, built when
    // first needed or once the window has been painted; GUI thread.
    void BuildNoticePages();
    // Its holder lets it go: answers still on their way do nothing more.
    void Stop() { m_stopped = true; }

    QWidget* GetWindow() const { return m_window; }
    StackWidget* GetPageStack() const { return m_stack; }
    FrameViewQt& Frame() { return *m_frame; }
    SettingsViewQt& Settings() { return *m_settings; }
    PatchViewQt& Patch() { return *m_patch; }

    // Waits for both runs, polling, and shows their combined progress while
    // either downloads. True when the launcher's run replaced files.
    static bool WaitForPatchRuns(models::PatchModel& launcher, models::PatchModel& product,
                                 const std::function<void(float)>& showProgress, uint32_t pollMs = kPollMs);

    hv::common::Signal RelaunchRequired;
    hv::common::Signal StartUpFinished;
    // Once, on the GUI thread, after the window's first paint: whatever the
    // window does not need waits for it, so that it comes up first.
    hv::common::Signal WindowPainted;


private:
    // CallInGuiThread, and on the GUI thread true only while not stopped.
    template <typename... Params, typename... Args>
    bool InGuiWhileRunning(void (StartUpViewQt::*member)(Params...), Args&&... args)
    {
        return utils::CallInGuiThread(this, member, std::forward<Args>(args)...) && !m_stopped;
    }
    void CreateWindow();
    void OnSplashImageRead();
    void OnSplashImageReadFailed(models::ProductConfigurationModel::FailReason reason);
    void OnProductConfigurationRead();
    void OnProductConfigurationFailed(models::ProductConfigurationModel::FailReason reason);
    void OnVersionBanResult(bool banned);
    void OnVersionBanFailed(models::IsGameVersionBannedModel::FailReason reason);
    void OnNetworkIssueOk();
    void OnNetworkIssueSettings();
    void OnServiceUnavailableOk();
    void OnSettingsClosed();
    void OnFrameMinimize();
    void OnFrameQuit();
    void StartPatching();
    void PatchJob();
    void OnPatchingDone(bool relaunch);
    void Finish();
    void ActivatePatchView();
    void ShowProgress(float progress);
    void ShowPatchingFailed();
    void ShowFatalBox(bool banned);
    void ShowNetworkIssue();
    void ShowServiceUnavailable();
    void ShowSettings();
    void HidePage();
    void ShowPage(const hv::common::String& name);
    void UseSplashLayout();
    void UseNoticeLayout();
    void Centre();

    std::atomic<bool> m_stopped{false};
    hv::common::WorkerPool m_pool{1};
    QWidget* m_window = nullptr;
    QGridLayout* m_grid = nullptr;
    StackWidget* m_stack = nullptr;
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::Game> m_game;
    hv::common::SharedPtr<controllers::InstalledFiles> m_installedFiles;
    hv::common::SharedPtr<controllers::DebugOverrides> m_debugOverrides;
    hv::common::SharedPtr<PatchViewQt> m_patch;
    hv::common::SharedPtr<NetworkIssueViewQt> m_networkIssue;
    hv::common::SharedPtr<ServiceUnavailableViewQt> m_serviceUnavailable;
    hv::common::SharedPtr<SettingsViewQt> m_settings;
    hv::common::SharedPtr<FrameViewQt> m_frame;
    hv::common::SharedPtr<models::ProductConfigurationModel> m_fullRead;
    hv::common::SharedPtr<models::ProductConfigurationModel> m_splashRead;
    hv::common::SharedPtr<models::IsGameVersionBannedModel> m_ban;
    bool m_subscribed = false;
    bool m_noticePagesBuilt = false;
};

} // namespace launcher
