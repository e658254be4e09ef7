#pragma once

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "launcher/views/ViewQt.h"

class QLabel;
class QVBoxLayout;

namespace launcher {

namespace widgets {
class Widget;
class ApplicationMinimizeButton;
class ApplicationQuitButton;
} // namespace widgets

// The launcher's own window frame: a header that drags the window, with
// the minimize and quit buttons, above the page area.
class FrameViewQt : public QObject, public hv::common::IntrusivePtrBase<FrameViewQt>, public ViewQt {
    Q_OBJECT
public:
    static constexpr int kButtonSize = 14;
    static constexpr int kHeaderHeight = 32;

    FrameViewQt();
    ~FrameViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void PrepareToShow() override;

    // The page goes below the header, replacing the one there.
    void SetContent(QWidget* page);
    QWidget* GetWidget() const { return m_frame; }
    widgets::ApplicationQuitButton* QuitButton() const { return m_quit; }
    widgets::ApplicationMinimizeButton* MinimizeButton() const { return m_minimize; }

private:
    QWidget* m_frame = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    widgets::Widget* m_header = nullptr;
    widgets::ApplicationMinimizeButton* m_minimize = nullptr;
    widgets::ApplicationQuitButton* m_quit = nullptr;
};

} // namespace launcher
