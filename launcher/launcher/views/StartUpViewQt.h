#pragma once

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/views/FrameViewQt.h"
#include "launcher/views/ViewQt.h"

class QLabel;

namespace launcher {

// The first page: the launcher getting ready, in a frame of its own.
class StartUpViewQt : public QObject, public hv::common::IntrusivePtrBase<StartUpViewQt>, public ViewQt {
    Q_OBJECT
public:
    StartUpViewQt(hv::common::SharedPtr<controllers::Configuration> configuration,
                  hv::common::SharedPtr<controllers::InstalledFiles> installedFiles,
                  hv::common::SharedPtr<controllers::DebugOverrides> debugOverrides,
                  hv::common::SharedPtr<FrameViewQt> frame);
    ~StartUpViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void PrepareToShow() override;

    FrameViewQt& Frame() { return *m_frame; }

private:
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::InstalledFiles> m_installedFiles;
    hv::common::SharedPtr<controllers::DebugOverrides> m_debugOverrides;
    hv::common::SharedPtr<FrameViewQt> m_frame;
    QWidget* m_page = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace launcher
