/*
 * Declares the action tooltip view and the struct-like form that holds its widgets. The view owns
 * the form object and shares the current action, whose image changes it follows; the form is
 * filled once, by CreateWidget, and outsiders read it through Form.
 */
#pragma once

#include <QObject>
#include <QPixmap>
#include <QWidget>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/models/OnlineModels.h"
#include "launcher/views/ViewQt.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace launcher {

namespace widgets {
class Label;
}

// Holds plain pointers: the widgets belong to the page through Qt's parent links, so the pointers
// are good only while the page lives.
class Ui_ActionToolTipView {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QWidget* myActionToolTipBackground = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QWidget* widget_2 = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    widgets::Label* myNameLabel = nullptr;
    QWidget* widget_3 = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QWidget* widget_4 = nullptr;
    QVBoxLayout* verticalLayout_4 = nullptr;
    QLabel* myImageLabel = nullptr;
    QWidget* widget = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    widgets::Label* myDescriptionLabel = nullptr;

    void setupUi(QWidget* ActionToolTipView);
    void retranslateUi(QWidget* ActionToolTipView);
};

// One action's name, picture and description beside the actions; a drawn
// loading picture until the action's picture is downloaded. Its holder
// places, shows and hides it.
class ActionToolTipViewQt : public QObject, public hv::common::IntrusivePtrBase<ActionToolTipViewQt>, public ViewQt {
public:
    ActionToolTipViewQt() = default;
    ~ActionToolTipViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void PrepareToShow() override {}

    // From any thread.
    void SetAction(hv::common::SharedPtr<models::ActionModel> action);
    // An empty path shows the loading picture.
    void SetImage(hv::common::String path);

    const Ui_ActionToolTipView& Form() const { return m_ui; }
    const QPixmap& LoadingImage() const { return myLoadingImage; }

private:
    // Subscribed to the current action's image by SetAction.
    void OnImageChanged(hv::common::String path);

    // Null until CreateWidget; a parent given there deletes it.
    QWidget* m_page = nullptr;
    Ui_ActionToolTipView m_ui;
    hv::common::SharedPtr<models::ActionModel> myCurrentAction;
    // Kept at full size; SetImage scales a copy each time it is shown.
    QPixmap myLoadingImage;
};

} // namespace launcher
