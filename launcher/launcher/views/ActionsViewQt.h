/*
 * Declares the actions panel in two parts: a form that only holds pointers to the widgets, and the
 * view that fills the form, listens to the session and reports clicks and tool tips through
 * signals. The view takes the configuration and session when constructed but makes no widget until
 * CreateWidget. After that, results are pushed in through SetActions, SetRewards or
 * ShowServiceUnavailable, and each of them updates what is shown.
 */
#pragma once

#include <QObject>
#include <QWidget>

#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/Session.h"
#include "launcher/models/OnlineModels.h"
#include "launcher/views/ViewQt.h"
#include "launcher/widgets/ActionWidget.h"

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QGridLayout;
class QLabel;
class QPropertyAnimation;
class QStackedWidget;
class QVBoxLayout;

namespace launcher {

namespace widgets {
class AlertCaption;
class AlertText;
class Caption;
class Label;
class LinkButton;
class LoadingLabel;
class PushButton;
} // namespace widgets

// The pointers are null until setupUi has run and own nothing: the widgets belong to the one
// passed to setupUi and go when it is deleted, which leaves the pointers stale.
class Ui_ActionsSubView {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QWidget* myActionsBackground = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QWidget* myActionUpperPane = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    widgets::Caption* myActionsCaption = nullptr;
    widgets::Label* myActionsCompletedLabel = nullptr;
    QStackedWidget* myMiddleWidgetStack = nullptr;
    QWidget* myActionsPage = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QWidget* myActionsMiddlePane = nullptr;
    QVBoxLayout* verticalLayout_6 = nullptr;
    QWidget* myActions = nullptr;
    QWidget* myActionsLowerPane = nullptr;
    QLabel* myRewardsNotificationLabel = nullptr;
    QWidget* widget_3 = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    widgets::PushButton* myGetRewardsButton = nullptr;
    widgets::Label* myBalanceLabel = nullptr;
    QWidget* myLoadingPage = nullptr;
    QGridLayout* gridLayout = nullptr;
    QWidget* widget = nullptr;
    QVBoxLayout* verticalLayout_5 = nullptr;
    widgets::LoadingLabel* myLoadingLabel = nullptr;
    widgets::Label* label_3 = nullptr;
    QWidget* myTarvoNotAvailablePage = nullptr;
    QVBoxLayout* verticalLayout_4 = nullptr;
    widgets::AlertCaption* label = nullptr;
    widgets::AlertText* label_2 = nullptr;
    QWidget* widget_2 = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    widgets::LinkButton* mySupportButton = nullptr;

    void setupUi(QWidget* ActionsSubView);
    void retranslateUi(QWidget* ActionsSubView);
};

// The game page's actions: up to four with how many are done, the balance,
// the get-rewards button with the badge of rewards within reach; a loading
// page and a service-not-available page in their place.
class ActionsViewQt : public QObject, public hv::common::IntrusivePtrBase<ActionsViewQt>, public ViewQt {
    Q_OBJECT
public:
    // The values are stack indexes and follow the order in which setupUi adds the pages.
    enum Page { kActionsPage = 0, kLoadingPage = 1, kUnavailablePage = 2 };
    static constexpr uint32_t kMaxActions = 4;

    ActionsViewQt(hv::common::SharedPtr<controllers::Configuration> configuration,
                  hv::common::SharedPtr<controllers::Session> session);
    ~ActionsViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void PrepareToShow() override;

    // ShowLoading and StopLoading touch widgets directly, so call them on the GUI thread.
    void ShowLoading();
    void StopLoading();
    // From any thread.
    void SetActions(hv::common::SharedPtr<models::ActionsModel> model);
    void ShowServiceUnavailable();
    void SetRewards(hv::common::SharedPtr<models::RewardsModel> model);
    void UpdateBalance();
    void UpdateCompletedCount();

    hv::common::Signal SignalGetRewardsClicked;
    hv::common::Signal1<widgets::ActionToolTip> SignalShowActionToolTip;
    hv::common::Signal SignalHideActionToolTip;

    const Ui_ActionsSubView& Form() const { return m_ui; }
    // The index must be below kMaxActions. The result is null for a place without an action, and
    // the widget lasts only until the next SetActions or ShowServiceUnavailable.
    widgets::ActionWidget* ActionWidgetAt(uint32_t index) const { return myActionWidgets[index]; }
    QPropertyAnimation* NotificationFade() const { return myNotificationFade; }
    QGraphicsOpacityEffect* NotificationOpacity() const { return myNotificationOpacity; }

public Q_SLOTS:
    void QtSlotGetRewardsClicked();
    void QtSlotShowActionToolTip(launcher::widgets::ActionToolTip aActionToolTip);
    void QtSlotHideActionToolTip();

private:
    void OnBalanceChanged(uint32_t);
    void StartGetRewardsGlow();
    void ReleaseActionWidgets();

    // Guards the two templates and the fraction, not the widget pointers.
    hv::common::Mutex m_lock;
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::Session> m_session;
    QWidget* m_page = nullptr;
    QVBoxLayout* myActionsLayout = nullptr;
    // True once the myActions widget owns myActionsLayout; it tells the destructor whether the
    // layout is still the view's to delete.
    bool m_layoutInstalled = false;
    widgets::ActionWidget* myActionWidgets[kMaxActions] = {};
    // Owned by the badge label once CreateWidget has set it there, and the fade is the effect's
    // child, so the view deletes neither.
    QGraphicsOpacityEffect* myNotificationOpacity = nullptr;
    QPropertyAnimation* myNotificationFade = nullptr;
    Ui_ActionsSubView m_ui;
    hv::common::String myBalanceTemplate;
    hv::common::String myCompletedTemplate;
    hv::common::String myCompletedFraction;
};

} // namespace launcher
