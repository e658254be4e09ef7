#pragma once

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/Session.h"
#include "launcher/views/FrameViewQt.h"

namespace launcher {

class StackWidget;
namespace widgets {
class Window;
}

// Owns the main window and the stack its pages are shown in.
class ApplicationViewQt : public QObject, public hv::common::IntrusivePtrBase<ApplicationViewQt> {
    Q_OBJECT
public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 600;

    ApplicationViewQt(hv::common::SharedPtr<controllers::Configuration> configuration,
                      hv::common::SharedPtr<controllers::Session> session, hv::common::SharedPtr<FrameViewQt> frame);
    ~ApplicationViewQt() override;

    // Makes the window and its stack; sets where the country list lies.
    void Start();
    void AddPage(const hv::common::String& name, QWidget* page);
    void ShowPage(const hv::common::String& name);
    void ShowWindow();

    widgets::Window* GetWindow() const { return m_window; }
    FrameViewQt& Frame() { return *m_frame; }
    StackWidget* Pages() const { return m_pages; }

private:
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::Session> m_session;
    hv::common::SharedPtr<FrameViewQt> m_frame;
    widgets::Window* m_window = nullptr;
    StackWidget* m_pages = nullptr;
};

} // namespace launcher
