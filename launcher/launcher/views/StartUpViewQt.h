#pragma once

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/views/FrameViewQt.h"
#include "launcher/views/NoticeViews.h"
#include "launcher/views/PendingViews.h"
#include "launcher/views/SettingsViewQt.h"
#include "launcher/views/ViewQt.h"

class QLabel;

namespace launcher {

namespace widgets {
class Window;
}

// The first page, in a window and frame of its own: the launcher getting
// ready. Until the version check, patching and product configuration are
// built it only shows itself and reports that it finished.
class StartUpViewQt : public QObject, public hv::common::IntrusivePtrBase<StartUpViewQt>, public ViewQt {
    Q_OBJECT
public:
    static constexpr int kWidth = 604;
    static constexpr int kHeight = 378;

    StartUpViewQt(hv::common::SharedPtr<controllers::Configuration> configuration,
                  hv::common::SharedPtr<controllers::Game> game,
                  hv::common::SharedPtr<controllers::InstalledFiles> installedFiles,
                  hv::common::SharedPtr<controllers::DebugOverrides> debugOverrides,
                  hv::common::SharedPtr<PatchViewQt> patch, hv::common::SharedPtr<NetworkIssueViewQt> networkIssue,
                  hv::common::SharedPtr<ServiceUnavailableViewQt> serviceUnavailable,
                  hv::common::SharedPtr<SettingsViewQt> settings, hv::common::SharedPtr<FrameViewQt> frame);
    ~StartUpViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void PrepareToShow() override;

    // Builds and shows the start-up window, then runs the sequence.
    void Start();
    void HideWindow();

    FrameViewQt& Frame() { return *m_frame; }
    SettingsViewQt& Settings() { return *m_settings; }
    widgets::Window* GetWindow() const { return m_window; }

    hv::common::Signal StartUpFinished;
    hv::common::Signal RelaunchRequired;

private:
    void RunStartUp();

    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::Game> m_game;
    hv::common::SharedPtr<controllers::InstalledFiles> m_installedFiles;
    hv::common::SharedPtr<controllers::DebugOverrides> m_debugOverrides;
    hv::common::SharedPtr<PatchViewQt> m_patch;
    hv::common::SharedPtr<NetworkIssueViewQt> m_networkIssue;
    hv::common::SharedPtr<ServiceUnavailableViewQt> m_serviceUnavailable;
    hv::common::SharedPtr<SettingsViewQt> m_settings;
    hv::common::SharedPtr<FrameViewQt> m_frame;
    bool m_started = false;
    widgets::Window* m_window = nullptr;
    QWidget* m_page = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace launcher
