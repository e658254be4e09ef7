/*
 * Builds a fixed 320 by 180 panel and keeps it in step with the session's balance and the action
 * and reward lists handed in. setupUi makes the widget tree; CreateWidget wires it up and leaves
 * it on the loading page, and SetActions or ShowServiceUnavailable then turns the stack to another
 * page. CreateWidget has to run before the methods that touch widgets, as the pointers in m_ui are
 * null until then. Methods that begin with CallInGuiThread go on only when it returns true, and
 * the texts they share are used under m_lock.
 */
#include "launcher/views/ActionsViewQt.h"

#include <QCoreApplication>
#include <QGraphicsColorizeEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "hv/common/Logger.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"

namespace launcher {

using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::String;
using utils::HorizontalSpacer;
using utils::kMaxWidgetSize;
using utils::Named;
using utils::NamedLayout;
using utils::VerticalSpacer;

namespace {

// The keys are identifiers, not English text. QCoreApplication::translate gives back the key
// itself when it finds no translation, and the placeholders that UpdateBalance and
// UpdateCompletedCount look for are then absent.
QString ActionsText(const char* key)
{
    return QCoreApplication::translate("ActionsSubView", key);
}

uint32_t CurrentBalance(const controllers::Session& session)
{
    return session.GetUserInfo().balance->balance.Get();
}

} // namespace

// Parents are made before their children, and each finished part goes into a layout or under a
// parent, so Qt's parent chain owns the whole tree and the pointers kept in the form own nothing.
void Ui_ActionsSubView::setupUi(QWidget* ActionsSubView)
{
    ActionsSubView->setObjectName(QStringLiteral("ActionsSubView"));
    ActionsSubView->resize(320, 180);
    ActionsSubView->setMinimumSize(320, 180);
    ActionsSubView->setMaximumSize(320, 180);
    ActionsSubView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    verticalLayout = NamedLayout<QVBoxLayout>(ActionsSubView, "verticalLayout", 0, QMargins());
    myActionsBackground = Named<QWidget>(ActionsSubView, "myActionsBackground");
    myActionsBackground->setStyleSheet(
        QStringLiteral("QWidget#myActionsBackground\n{\n\t\n\tbackground-color: rgba(0, 0, 0, 128);\n}"));
    verticalLayout_2 = NamedLayout<QVBoxLayout>(myActionsBackground, "verticalLayout_2", 0, QMargins());

    myActionUpperPane = Named<QWidget>(myActionsBackground, "myActionUpperPane");
    myActionUpperPane->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    myActionUpperPane->setMinimumSize(0, 43);
    myActionUpperPane->setMaximumSize(kMaxWidgetSize, 43);
    horizontalLayout = NamedLayout<QHBoxLayout>(myActionUpperPane, "horizontalLayout", 0, QMargins(15, 0, 15, 0));
    myActionsCaption = Named<widgets::Caption>(myActionUpperPane, "myActionsCaption");
    myActionsCaption->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    horizontalLayout->addWidget(myActionsCaption);
    horizontalLayout->addItem(HorizontalSpacer());
    myActionsCompletedLabel = Named<widgets::Label>(myActionUpperPane, "myActionsCompletedLabel");
    myActionsCompletedLabel->setStyleSheet(QStringLiteral("font-size: 11px;\ncolor: white;"));
    myActionsCompletedLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    horizontalLayout->addWidget(myActionsCompletedLabel);
    verticalLayout_2->addWidget(myActionUpperPane);

    // The stack numbers its pages in the order of the addWidget calls: actions 0, loading 1, not
    // available 2. ActionsViewQt::Page has the same values, so moving one of the three blocks
    // below means changing the enum as well.
    myMiddleWidgetStack = Named<QStackedWidget>(myActionsBackground, "myMiddleWidgetStack");

    myActionsPage = Named<QWidget>(nullptr, "myActionsPage");
    verticalLayout_3 = NamedLayout<QVBoxLayout>(myActionsPage, "verticalLayout_3", 0, QMargins());
    myActionsMiddlePane = Named<QWidget>(myActionsPage, "myActionsMiddlePane");
    verticalLayout_6 = NamedLayout<QVBoxLayout>(myActionsMiddlePane, "verticalLayout_6", 0, QMargins(0, 1, 0, 1));
    myActions = Named<QWidget>(myActionsMiddlePane, "myActions");
    verticalLayout_6->addWidget(myActions);
    verticalLayout_6->addItem(VerticalSpacer());
    verticalLayout_3->addWidget(myActionsMiddlePane);
    myActionsLowerPane = Named<QWidget>(myActionsPage, "myActionsLowerPane");
    myActionsLowerPane->setMinimumSize(0, 32);
    myActionsLowerPane->setMaximumSize(kMaxWidgetSize, 32);
    myActionsLowerPane->setStyleSheet(QStringLiteral(
        "QWidget#myActionsLowerPane\n{\n\t\n\tbackground-image: url(:/background/actions_lower_pane);\n}"));
    myRewardsNotificationLabel = Named<QLabel>(myActionsLowerPane, "myRewardsNotificationLabel");
    myRewardsNotificationLabel->setGeometry(QRect(0, 0, 24, 24));
    myRewardsNotificationLabel->setMinimumSize(24, 24);
    myRewardsNotificationLabel->setMaximumSize(24, 24);
    myRewardsNotificationLabel->setStyleSheet(
        QStringLiteral("#myRewardsNotificationLabel {\n\tbackground-image: "
                       "url(:/icons/images/corvane/tarvo_star_rewards.png) 1 1 1 1;\n\tcolor: white;\n"
                       "\tfont-weight: bold;\n}"));
    myRewardsNotificationLabel->setAlignment(Qt::AlignCenter);
    myRewardsNotificationLabel->setMargin(0);
    widget_3 = Named<QWidget>(myActionsLowerPane, "widget_3");
    widget_3->setGeometry(QRect(0, 1, 321, 31));
    horizontalLayout_2 = NamedLayout<QHBoxLayout>(widget_3, "horizontalLayout_2", 5, QMargins(0, 0, 16, 0));
    myGetRewardsButton = Named<widgets::PushButton>(widget_3, "myGetRewardsButton");
    myGetRewardsButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    myGetRewardsButton->setMinimumSize(143, 24);
    myGetRewardsButton->setMaximumSize(1000, 24);
    myGetRewardsButton->setStyleSheet(QStringLiteral("padding-left: 5px;\npadding-right: 10px;"));
    horizontalLayout_2->addWidget(myGetRewardsButton);
    horizontalLayout_2->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    myBalanceLabel = Named<widgets::Label>(widget_3, "myBalanceLabel");
    myBalanceLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    myBalanceLabel->setStyleSheet(QStringLiteral("font-size: 11px;\ncolor: white;"));
    myBalanceLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    horizontalLayout_2->addWidget(myBalanceLabel);
    // The badge and the button row overlap in the lower pane, which has no layout, so the stacking
    // order decides what is seen: the badge is raised last and lies on top.
    widget_3->raise();
    myRewardsNotificationLabel->raise();
    verticalLayout_3->addWidget(myActionsLowerPane);
    myMiddleWidgetStack->addWidget(myActionsPage);

    myLoadingPage = Named<QWidget>(nullptr, "myLoadingPage");
    gridLayout = NamedLayout<QGridLayout>(myLoadingPage, "gridLayout", 5, QMargins(5, 5, 5, 5));
    gridLayout->addItem(VerticalSpacer(), 0, 1);
    gridLayout->addItem(HorizontalSpacer(), 1, 0);
    widget = Named<QWidget>(myLoadingPage, "widget");
    verticalLayout_5 = new QVBoxLayout(widget);
    verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));
    myLoadingLabel = Named<widgets::LoadingLabel>(widget, "myLoadingLabel");
    myLoadingLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    myLoadingLabel->setMinimumSize(32, 32);
    myLoadingLabel->setMaximumSize(32, 32);
    verticalLayout_5->addWidget(myLoadingLabel);
    gridLayout->addWidget(widget, 1, 1);
    gridLayout->addItem(HorizontalSpacer(), 1, 2);
    label_3 = Named<widgets::Label>(myLoadingPage, "label_3");
    label_3->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label_3->setStyleSheet(QStringLiteral("font-size: 10px;\ncolor: white;"));
    label_3->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(label_3, 2, 0, 1, 3);
    gridLayout->addItem(VerticalSpacer(), 3, 1);
    myMiddleWidgetStack->addWidget(myLoadingPage);

    myTarvoNotAvailablePage = Named<QWidget>(nullptr, "myTarvoNotAvailablePage");
    myTarvoNotAvailablePage->setStyleSheet(
        QStringLiteral("QWidget#myTarvoNotAvailablePage\n{\n\tbackground-color: rgba(0, 0, 0, 128);\n}"));
    verticalLayout_4 = NamedLayout<QVBoxLayout>(myTarvoNotAvailablePage, "verticalLayout_4", 5, QMargins(10, 0, 10, 0));
    verticalLayout_4->addItem(VerticalSpacer());
    label = Named<widgets::AlertCaption>(myTarvoNotAvailablePage, "label");
    label->setStyleSheet(QStringLiteral("color: white;"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(false);
    verticalLayout_4->addWidget(label);
    label_2 = Named<widgets::AlertText>(myTarvoNotAvailablePage, "label_2");
    label_2->setStyleSheet(QStringLiteral("color: white;\n"));
    label_2->setAlignment(Qt::AlignCenter);
    label_2->setWordWrap(true);
    verticalLayout_4->addWidget(label_2);
    widget_2 = Named<QWidget>(myTarvoNotAvailablePage, "widget_2");
    horizontalLayout_3 = NamedLayout<QHBoxLayout>(widget_2, "horizontalLayout_3", 0, QMargins());
    horizontalLayout_3->addItem(HorizontalSpacer());
    mySupportButton = Named<widgets::LinkButton>(widget_2, "mySupportButton");
    mySupportButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    horizontalLayout_3->addWidget(mySupportButton);
    horizontalLayout_3->addItem(HorizontalSpacer());
    verticalLayout_4->addWidget(widget_2);
    verticalLayout_4->addItem(VerticalSpacer());
    myMiddleWidgetStack->addWidget(myTarvoNotAvailablePage);

    verticalLayout_2->addWidget(myMiddleWidgetStack);
    verticalLayout->addWidget(myActionsBackground);

    retranslateUi(ActionsSubView);
    myRewardsNotificationLabel->setText(QStringLiteral("0"));
    myMiddleWidgetStack->setCurrentIndex(0);
    QMetaObject::connectSlotsByName(ActionsSubView);
}

// The balance and completed texts set here serve as templates. The first UpdateBalance and
// UpdateCompletedCount read them back from the labels, so the labels have to be filled before
// either runs.
void Ui_ActionsSubView::retranslateUi(QWidget* ActionsSubView)
{
    ActionsSubView->setWindowTitle(QString());
    myActionsCaption->setText(ActionsText("ActionsView.Caption"));
    myActionsCompletedLabel->setText(ActionsText("ActionsView.NumCompleted"));
    myGetRewardsButton->setText(ActionsText("ActionsView.GetRewards"));
    myBalanceLabel->setText(ActionsText("ActionsView.Balance"));
    myLoadingLabel->setText(ActionsText(utils::QTLocalization::kPlaceholderKey));
    label_3->setText(ActionsText("ActionsView.LoadingActions"));
    label->SetText(ActionsText("ActionsView.AlertCaption"));
    label_2->setText(ActionsText("ActionsView.AlertText"));
    mySupportButton->SetText(ActionsText("ActionsView.SupportButton"));
}

ActionsViewQt::ActionsViewQt(SharedPtr<controllers::Configuration> configuration,
                             SharedPtr<controllers::Session> session)
    : m_configuration(std::move(configuration)), m_session(std::move(session))
{
}

// Covers a view dropped before its first SetActions. Once setLayout has run, the myActions widget
// owns the layout and deletes it with the page, so it must not be deleted here as well. If
// CreateWidget never ran, the pointer is null and delete does nothing.
ActionsViewQt::~ActionsViewQt()
{
    // Until the first actions are shown the layout belongs to nobody.
    if (!m_layoutInstalled)
        delete myActionsLayout;
}

QWidget* ActionsViewQt::CreateWidget(QWidget* parent)
{
    if (m_page != nullptr)
        return m_page;
    m_page = new QWidget(parent);
    myActionsLayout = new QVBoxLayout();
    myNotificationOpacity = new QGraphicsOpacityEffect();
    myNotificationFade = new QPropertyAnimation(myNotificationOpacity, "opacity", myNotificationOpacity);
    m_ui.setupUi(m_page);
    // Subscribed only after setupUi, because a change leads through OnBalanceChanged to
    // UpdateBalance, which needs myBalanceLabel to exist.
    m_session->GetUserInfo().balance->balance.Changed.Subscribe(GetSharedPtr(), &ActionsViewQt::OnBalanceChanged);
    m_ui.mySupportButton->SetLink(utils::StringToQString(m_configuration->supportUrl));
    connect(m_ui.myGetRewardsButton, &QPushButton::clicked, this, &ActionsViewQt::QtSlotGetRewardsClicked);
    myNotificationFade->setEasingCurve(QEasingCurve::OutQuad);
    myNotificationFade->setDuration(1000);
    myNotificationFade->setStartValue(0.0);
    myNotificationFade->setEndValue(1.0);
    myNotificationOpacity->setOpacity(0.0);
    // The label takes over the effect, and the effect the animation.
    m_ui.myRewardsNotificationLabel->setGraphicsEffect(myNotificationOpacity);
    // A child is clipped to its parent, and SetRewards can place the badge a little above the 32
    // pixel lower pane, so it hangs from the larger background instead. setParent also hides the
    // widget, which stays hidden until SetRewards shows it.
    m_ui.myRewardsNotificationLabel->setParent(m_ui.myActionsBackground);
    ShowLoading();
    return m_page;
}

void ActionsViewQt::PrepareToShow()
{
    UpdateBalance();
    UpdateCompletedCount();
}

// Has no CallInGuiThread guard, so it must be called on the GUI thread. The badge has to be hidden
// by hand because its parent is the background, not the actions page: a change of stack page alone
// would leave it visible. ShowServiceUnavailable hides it for the same reason.
void ActionsViewQt::ShowLoading()
{
    m_ui.myMiddleWidgetStack->setCurrentIndex(kLoadingPage);
    m_ui.myLoadingLabel->Start();
    m_ui.myRewardsNotificationLabel->hide();
    myNotificationOpacity->setOpacity(0.0);
}

void ActionsViewQt::StopLoading()
{
    m_ui.myLoadingLabel->Stop();
}

// deleteLater leaves the deletion to the event loop, so a widget whose own signal is still being
// handled is not destroyed under it. Each slot becomes null, which makes a second call harmless
// and lets ActionWidgetAt return null for a place not in use.
void ActionsViewQt::ReleaseActionWidgets()
{
    for (widgets::ActionWidget*& widget : myActionWidgets) {
        if (widget != nullptr)
            widget->deleteLater();
        widget = nullptr;
    }
}

// Replaces the old action widgets with new ones, stores the fraction, rewrites the count and only
// then turns to the actions page. Completed actions are counted among the shown ones only: with
// six actions, two of the first four done, n is cut to 4 and the fraction reads 2/4.
void ActionsViewQt::SetActions(SharedPtr<models::ActionsModel> model)
{
    if (!utils::CallInGuiThread(this, &ActionsViewQt::SetActions, model))
        return;
    uint32_t n = model->actions.Count();
    if (n > kMaxActions) {
        HV_LOG_ERROR << "Got to many oskel actions. Expected <=4 but got " << n;
        n = kMaxActions;
    }
    myActionsLayout->setContentsMargins(0, 0, 0, 0);
    myActionsLayout->setSpacing(1);
    ReleaseActionWidgets();
    uint32_t completed = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const SharedPtr<models::ActionModel> action = model->actions.At(i);
        if (action->completed)
            ++completed;
        auto* widget = new widgets::ActionWidget(action, true);
        myActionWidgets[i] = widget;
        connect(widget, &widgets::ActionWidget::QtSignalShowActionToolTip, this,
                &ActionsViewQt::QtSlotShowActionToolTip);
        connect(widget, &widgets::ActionWidget::QtSignalHideActionToolTip, this,
                &ActionsViewQt::QtSlotHideActionToolTip);
        myActionsLayout->addWidget(widget);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    {
        ScopedLock lock(m_lock);
        myCompletedFraction = String();
        myCompletedFraction += completed;
        myCompletedFraction += "/";
        myCompletedFraction += n;
    }
    UpdateCompletedCount();
    // A service failure hid the count; a good answer brings it back.
    m_ui.myActionsCompletedLabel->show();
    // A widget takes a layout only once, so later calls just add to the one already installed. On
    // the first call the new action widgets have no parent until setLayout puts them under
    // myActions.
    if (!m_layoutInstalled) {
        m_ui.myActions->setLayout(myActionsLayout);
        m_layoutInstalled = true;
    }
    m_ui.myActions->updateGeometry();
    m_ui.myMiddleWidgetStack->setCurrentIndex(kActionsPage);
    m_ui.myLoadingLabel->Stop();
    StartGetRewardsGlow();
}

void ActionsViewQt::ShowServiceUnavailable()
{
    if (!utils::CallInGuiThread(this, &ActionsViewQt::ShowServiceUnavailable))
        return;
    m_ui.myRewardsNotificationLabel->hide();
    m_ui.myActionsCompletedLabel->hide();
    // What an earlier answer showed as done is not known any more.
    ReleaseActionWidgets();
    {
        ScopedLock lock(m_lock);
        myCompletedFraction = String();
    }
    UpdateCompletedCount();
    m_ui.myMiddleWidgetStack->setCurrentIndex(kUnavailablePage);
    m_ui.myLoadingLabel->Stop();
}

// Counts the rewards within reach now: value no higher than the balance and not yet purchased.
// With a balance of 50, an open reward of 30, a purchased one of 50 and an open one of 80 give 1.
// At 0 the badge is hidden instead of showing a zero.
void ActionsViewQt::SetRewards(SharedPtr<models::RewardsModel> model)
{
    if (!utils::CallInGuiThread(this, &ActionsViewQt::SetRewards, model))
        return;
    uint32_t count = 0;
    for (uint32_t i = 0; i < model->rewards.Count(); ++i) {
        const SharedPtr<models::RewardModel> reward = model->rewards.At(i);
        if (reward->value > CurrentBalance(*m_session))
            continue;
        if (!reward->purchased.Get())
            ++count;
    }
    QPushButton* button = m_ui.myGetRewardsButton;
    // The corner is in the button's own coordinates. For a button at x 0 that is 143 wide and 24
    // high it is (133, -7): ten pixels in from the right edge and seven above the top. mapTo turns
    // it into coordinates of the background, which move needs because that is the badge's parent.
    const QPoint corner(button->pos().x() + button->width() - 10, 17 - button->height());
    m_ui.myRewardsNotificationLabel->move(button->mapTo(m_ui.myActionsBackground, corner));
    m_ui.myRewardsNotificationLabel->setText(QString::number(count));
    m_ui.myRewardsNotificationLabel->setVisible(count > 0);
    // The same animation object serves the next call, so it has to be kept when it stops;
    // otherwise myNotificationFade would dangle after the first fade.
    if (count > 0)
        myNotificationFade->start(QAbstractAnimation::KeepWhenStopped);
    else
        myNotificationOpacity->setOpacity(0.0);
}

// The first run keeps the label's translated text as the template, because the label loses its
// placeholders as soon as the filled-in text is written to it. Later runs start from the template,
// so when the balance goes from 120 to 90 there is still a placeholder to replace.
void ActionsViewQt::UpdateBalance()
{
    if (!utils::CallInGuiThread(this, &ActionsViewQt::UpdateBalance))
        return;
    ScopedLock lock(m_lock);
    if (myBalanceTemplate.IsEmpty())
        myBalanceTemplate = utils::QStringToString(m_ui.myBalanceLabel->text());
    String text = myBalanceTemplate;
    String balance;
    balance += CurrentBalance(*m_session);
    text.Replace(String("__REPLACE_TARVO_BALANCE__"), balance);
    text.Replace(String("__REPLACE_TARVOUNITS_ICON__"), String("<img src=\":/icons/tarvounits_15a\">"));
    m_ui.myBalanceLabel->setText(utils::StringToQString(text));
}

// Works like UpdateBalance, with a template of its own. Before the first SetActions and after
// ShowServiceUnavailable no fraction is stored, and the placeholder is replaced by nothing.
void ActionsViewQt::UpdateCompletedCount()
{
    if (!utils::CallInGuiThread(this, &ActionsViewQt::UpdateCompletedCount))
        return;
    ScopedLock lock(m_lock);
    if (myCompletedTemplate.IsEmpty())
        myCompletedTemplate = utils::QStringToString(m_ui.myActionsCompletedLabel->text());
    String text = myCompletedTemplate;
    text.Replace(String("__REPLACE_COMPLETED_FRACTION__"), myCompletedFraction);
    m_ui.myActionsCompletedLabel->setText(utils::StringToQString(text));
}

// The value passed in is not used: UpdateBalance reads the balance itself and goes through
// CallInGuiThread first, so this handler touches no widget on the signalling thread.
void ActionsViewQt::OnBalanceChanged(uint32_t)
{
    UpdateBalance();
}

// The strength goes from 0 to 0.8 and back in each loop of 3 seconds, and 20 loops make one
// minute. The pulse is a child of the effect, and a button deletes its old effect when given a new
// one, so another SetActions ends the earlier glow together with its animation.
void ActionsViewQt::StartGetRewardsGlow()
{
    if (!m_session->IsAccountCreated())
        return;
    auto* glow = new QGraphicsColorizeEffect();
    glow->setColor(QColor(30, 194, 208, 255));
    glow->setStrength(0.0);
    auto* pulse = new QPropertyAnimation(glow, "strength", glow);
    pulse->setEasingCurve(QEasingCurve::InOutQuad);
    pulse->setDuration(3000);
    pulse->setStartValue(0.0);
    pulse->setEndValue(0.0);
    pulse->setKeyValueAt(0.0, 0.0);
    pulse->setKeyValueAt(0.5, 0.8);
    pulse->setKeyValueAt(1.0, 0.0);
    pulse->setLoopCount(20);
    pulse->start(QAbstractAnimation::DeleteWhenStopped);
    m_ui.myGetRewardsButton->setGraphicsEffect(glow);
}

// Setting a null effect makes the button delete the glow, and the pulse with it. The glow
// therefore ends at the first click and comes back only with the next SetActions.
void ActionsViewQt::QtSlotGetRewardsClicked()
{
    m_ui.myGetRewardsButton->setGraphicsEffect(nullptr);
    SignalGetRewardsClicked.Emit();
}

void ActionsViewQt::QtSlotShowActionToolTip(widgets::ActionToolTip aActionToolTip)
{
    SignalShowActionToolTip.Emit(aActionToolTip);
}

void ActionsViewQt::QtSlotHideActionToolTip()
{
    SignalHideActionToolTip.Emit();
}

} // namespace launcher
