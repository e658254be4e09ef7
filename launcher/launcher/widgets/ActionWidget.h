#pragma once

#include <QMetaType>
#include <QWidget>

#include "hv/common/SharedPtr.h"
#include "launcher/models/OnlineModels.h"

class QHBoxLayout;
class QLabel;

namespace launcher::widgets {

class Label;

// What a hovered action line hands to the page that shows its tooltip.
struct ActionToolTip {
    QWidget* widget = nullptr;
    hv::common::SharedPtr<models::ActionModel> action;
};

// One line of the game page's action list: the action's name, a check when
// it is completed, and the units it is worth.
class ActionWidget : public QWidget {
    Q_OBJECT
public:
    // The action must not be null; the page's layout adopts the widget.
    ActionWidget(hv::common::SharedPtr<models::ActionModel> action, bool withToolTip);

    QLabel* Title() const;
    QLabel* CheckIcon() const { return m_checkIcon; }
    QLabel* Value() const;
    QWidget* Background() const { return m_background; }

Q_SIGNALS:
    void QtSignalShowActionToolTip(launcher::widgets::ActionToolTip tip);
    void QtSignalHideActionToolTip();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUpLayout();

    QHBoxLayout* m_layout = nullptr;
    QWidget* m_background = nullptr;
    QHBoxLayout* m_backgroundLayout = nullptr;
    Label* m_title = nullptr;
    QLabel* m_checkIcon = nullptr;
    Label* m_value = nullptr;
    QWidget* m_hoverArea = nullptr;
    bool m_withToolTip;
    hv::common::SharedPtr<models::ActionModel> m_action;
};

} // namespace launcher::widgets

Q_DECLARE_METATYPE(launcher::widgets::ActionToolTip)
