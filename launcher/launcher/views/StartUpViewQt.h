#pragma once

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/views/FrameViewQt.h"
#include "launcher/views/PendingViews.h"
#include "launcher/views/ViewQt.h"

class QLabel;

namespace launcher {

// The first page: the launcher getting ready, in a frame of its own. Once
// the game's pipes are served it hands over to the application's pages.
class StartUpViewQt : public QObject, public hv::common::IntrusivePtrBase<StartUpViewQt>, public ViewQt {
    Q_OBJECT
public:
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

    FrameViewQt& Frame() { return *m_frame; }
    SettingsViewQt& Settings() { return *m_settings; }

Q_SIGNALS:
    void QtSignalFinished();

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
    QWidget* m_page = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace launcher
