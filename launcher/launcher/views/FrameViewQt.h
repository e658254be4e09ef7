#pragma once

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "launcher/views/ViewQt.h"

class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace launcher {

namespace widgets {
class Widget;
class ApplicationMinimizeButton;
class ApplicationQuitButton;
} // namespace widgets

// The chrome of the launcher's frameless windows: a 2-pixel image border,
// a 14-pixel header that drags the window with the minimise and quit
// buttons at its right end, and below it an empty grid that the holder
// fills with its page stacks. The clicks are only reported.
class FrameViewQt : public QObject, public hv::common::IntrusivePtrBase<FrameViewQt>, public ViewQt {
    Q_OBJECT
public:
    FrameViewQt();
    ~FrameViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;

    QGridLayout* GetFrameLayout() const { return m_ui.myFrameLayout; }
    void HideHeader();
    void ShowHeader();
    void HideQuitButton();
    void ShowQuitButton();

    QWidget* GetWidget() const { return m_page; }

    hv::common::Signal MinimizeClicked;
    hv::common::Signal QuitClicked;

public Q_SLOTS:
    void QtSlotMinimizeButtonClicked();
    void QtSlotQuitButtonClicked();

private:
    void SetUpUi(QWidget* page);

    QWidget* m_page = nullptr;
    struct {
        QVBoxLayout* verticalLayout = nullptr;
        QWidget* myFrameViewBorder = nullptr;
        QVBoxLayout* verticalLayout_2 = nullptr;
        QWidget* myFrameHeader = nullptr;
        QHBoxLayout* horizontalLayout_2 = nullptr;
        widgets::Widget* myFrameHeaderDraggable = nullptr;
        widgets::ApplicationMinimizeButton* myMinimizeButton = nullptr;
        widgets::ApplicationQuitButton* myQuitButton = nullptr;
        QWidget* widget = nullptr;
        QHBoxLayout* horizontalLayout = nullptr;
        QGridLayout* myFrameLayout = nullptr;
    } m_ui;
};

} // namespace launcher
