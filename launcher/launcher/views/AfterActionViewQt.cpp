/*
 * Drives the page shown after a game: it asks for data when the game starts and ends, collects the
 * answers, and shows actions and rewards, a loading pane or an unavailable pane. CreateWidget must
 * come first, then BeginGameSession and EndGameSession for each run. The answers store state
 * numbers under m_lock and call UpdateState, which waits, reports a failure or goes on to
 * ShowContent. Refresh marks the page as shown, and the highlights start only once both the
 * content and that mark are there. Banners take a path of their own through SetupBanners.
 */
#include "launcher/views/AfterActionViewQt.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QSequentialAnimationGroup>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

#include "hv/common/Logger.h"
#include "hv/stats/Statistics.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/views/RewardsViewQt.h"
#include "launcher/widgets/Banner.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Game2WebPane.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

using hv::common::SharedPtr;
using hv::common::String;
using hv::stats::Statistics;
using utils::kMaxWidgetSize;
using utils::Named;
using utils::NamedLayout;

namespace {

constexpr const char* kContext = "AfterActionView";
constexpr const char* kUnitsIcon = " <img src=\":/icons/tarvounits_15a\">";
constexpr const char* kDefaultBanner = ":/game2web/tarvo_banner_520x160";
constexpr const char* kServiceHome = "https://www.tarvo.example/";

QString UnitsText(uint32_t units)
{
    return QString::number(units) + QString::fromLatin1(kUnitsIcon);
}

// Runs f with updates of w held back, so that the switch paints once.
template <typename F>
void WithoutUpdates(QWidget* w, F f)
{
    // The flag is a plain switch, not a count: a second use on the same widget inside f would turn
    // painting on again before the outer f has ended.
    w->setUpdatesEnabled(false);
    f();
    w->setUpdatesEnabled(true);
}

QWidget* Box(QWidget* parent, const char* name, const char* style = nullptr)
{
    QWidget* w = Named<QWidget>(parent, name);
    if (style != nullptr)
        w->setStyleSheet(QString::fromLatin1(style));
    return w;
}

// A stretch of 1 against the default 0 of its neighbours gives the caption the spare width, which
// pushes the labels and the button beside it to the right end of the header row.
void Captionlike(QWidget* caption)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHorizontalStretch(1);
    caption->setSizePolicy(policy);
}

constexpr Qt::Alignment kLeftCentred = Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter;

const char* const kPageStyle =
    "QWidget {\n\tfont-family: Arial;\n}\n"
    "QScrollBar:vertical {\n\tbackground-image: url(:/scroll/background);\n\tbackground-color: rgb(0, 0, 0);\n"
    "\twidth: 16px;\n\tmargin: 17px 0px 17px 0px;\n}\n"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {\n\tbackground: none;\n}\n"
    "QScrollBar::handle:vertical {\n\tborder-image: url(:/scroll/slider) 3 3 3 3;\n\tborder-width: 3px;\n"
    "\tmin-height: 20px;\n}\n"
    "QScrollBar::add-line:vertical {\n\tbackground-image: url(:/scroll/down);\n\theight: 17px;\n"
    "\tsubcontrol-position: bottom;\n\tsubcontrol-origin: margin;\n}\n"
    "QScrollBar::sub-line:vertical {\n\tbackground-image: url(:/scroll/up);\n\theight: 17px;\n"
    "\tsubcontrol-position: top;\n\tsubcontrol-origin: margin;\n}";

// The container's look, each widget with a sheet of its own selector.
const char* const kFramed[] = {"myActionsHeader", "myActionsContainer", "myRewardsHeader", "myRewardsContainer",
                               "myRewardsScrollArea", "myHeader", "mySpacer", "myButtons",
                               "myTarvoUnavailableBackground", "myTarvoLoadingBackground", "myBannersSubView"};
const char* const kShaded[] = {"myTarvoUnavailableContainer", "myBanner", "myGame2WebWidget",
                               "myTarvoLoadingContainer"};

// Looks each name up among the container's children, so the names in the two lists must match the
// object names given in setupUi; a name that is not found is passed over silently. That happens
// with myGame2WebWidget, which does not exist yet when setupUi calls this. SetupBanners gives the
// web pane the same shading when it makes it.
void StyleContainer(QWidget* container)
{
    const auto apply = [container](const char* name, const char* look) {
        QWidget* w = container->findChild<QWidget*>(QString::fromLatin1(name));
        if (w != nullptr)
            w->setStyleSheet(QStringLiteral("QWidget#%1\n{\n%2}").arg(QString::fromLatin1(name), QString::fromLatin1(look)));
    };
    for (const char* name : kFramed)
        apply(name, "\tborder-image: url(:/background/settings) 1 1 1 1;\n\tborder-width: 1px;\n");
    for (const char* name : kShaded)
        apply(name, "\tbackground: rgba(0, 0, 0, 128);\n");
}

const char* const kItemLabelStyle =
    "#%1 {\n\tfont-size: 11px;\n\tfont-weight: bold;\n\tcolor: white;\n}\n\n#%1:disabled {\n\tcolor: #aaa;\n}";


} // namespace

// Stacks header, content, loading, unavailable, spacer, banners and buttons from top to bottom in
// a column 520 pixels wide. The content, loading and unavailable blocks are alternatives for one
// place: all are built here, and ShowPane makes one of them visible. The layouts are kept only as
// locals, since the widgets they are set on own them.
void Ui_AfterActionView::setupUi(QWidget* AfterActionView)
{
    if (AfterActionView->objectName().isEmpty())
        AfterActionView->setObjectName(QStringLiteral("AfterActionView"));
    AfterActionView->resize(637, 899);
    AfterActionView->setMaximumSize(1000, 1000);
    AfterActionView->setStyleSheet(QString::fromLatin1(kPageStyle));
    // The container takes the middle cell of a three by three grid. The spacers on its four sides
    // take up the spare room and keep it centred when the window is larger.
    QGridLayout* gridLayout_3 = NamedLayout<QGridLayout>(AfterActionView, "gridLayout_3", 0, QMargins(0, 0, 0, 0));
    myContainer = Box(AfterActionView, "myContainer");
    myContainer->setMinimumSize(520, 0);
    myContainer->setMaximumSize(520, 1000);
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (QPalette::ColorRole role : {QPalette::Button, QPalette::Base, QPalette::Window})
            palette.setBrush(group, role, QBrush(QColor(170, 170, 170), Qt::SolidPattern));
    myContainer->setPalette(palette);
    gridLayout_3->addWidget(myContainer, 1, 1);
    gridLayout_3->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    gridLayout_3->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    gridLayout_3->addItem(utils::VerticalSpacer(), 0, 1);
    gridLayout_3->addItem(utils::VerticalSpacer(), 2, 1);
    QVBoxLayout* verticalLayout_2 = NamedLayout<QVBoxLayout>(myContainer, "verticalLayout_2", 0, QMargins(0, 0, 0, 0));

    myHeader = Box(myContainer, "myHeader", "");
    QHBoxLayout* horizontalLayout_3 = NamedLayout<QHBoxLayout>(myHeader, "horizontalLayout_3", 6, QMargins(15, 10, 15, 10));
    myCaption = Named<widgets::Caption>(myHeader, "myCaption");
    Captionlike(myCaption);
    myTimePlayedLabel = Named<widgets::Label>(myHeader, "myTimePlayedLabel");
    myTimePlayedLabel->setStyleSheet(QStringLiteral("font-size: 11px;\ncolor: #333;"));
    myTimePlayedLabel->setAlignment(kLeftCentred);
    horizontalLayout_3->addWidget(myCaption);
    horizontalLayout_3->addWidget(myTimePlayedLabel);
    verticalLayout_2->addWidget(myHeader);

    myTarvoContentBackground = Box(myContainer, "myTarvoContentBackground");
    QVBoxLayout* verticalLayout_10 =
        NamedLayout<QVBoxLayout>(myTarvoContentBackground, "verticalLayout_10", 0, QMargins(0, 0, 0, 0));
    myActionsSubView = Box(myTarvoContentBackground, "myActionsSubView", "");
    QVBoxLayout* verticalLayout = NamedLayout<QVBoxLayout>(myActionsSubView, "verticalLayout", 0, QMargins(0, 0, 0, 0));
    myActionsHeader = Box(myActionsSubView, "myActionsHeader");
    QHBoxLayout* horizontalLayout_4 =
        NamedLayout<QHBoxLayout>(myActionsHeader, "horizontalLayout_4", 6, QMargins(15, 10, 15, 10));
    myActionsCaption = Named<widgets::Caption>(myActionsHeader, "myActionsCaption");
    Captionlike(myActionsCaption);
    myActionsCaption->setStyleSheet(QStringLiteral("font-size: 14px;"));
    myActionsCountLabel = Named<widgets::Label>(myActionsHeader, "myActionsCountLabel");
    myActionsCountLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    myActionsCountLabel->setStyleSheet(QStringLiteral("color: #333;\nfont-size: 11px;"));
    myActionsCountLabel->setAlignment(kLeftCentred);
    horizontalLayout_4->addWidget(myActionsCaption);
    horizontalLayout_4->addWidget(myActionsCountLabel);
    verticalLayout->addWidget(myActionsHeader);
    myActionsContainer = Box(myActionsSubView, "myActionsContainer");
    verticalLayout->addWidget(myActionsContainer);
    verticalLayout_10->addWidget(myActionsSubView);

    myRewardsSubView = Box(myTarvoContentBackground, "myRewardsSubView", "");
    QVBoxLayout* verticalLayout_3 =
        NamedLayout<QVBoxLayout>(myRewardsSubView, "verticalLayout_3", 0, QMargins(0, 0, 0, 0));
    myRewardsHeader = Box(myRewardsSubView, "myRewardsHeader");
    QHBoxLayout* horizontalLayout_5 =
        NamedLayout<QHBoxLayout>(myRewardsHeader, "horizontalLayout_5", 6, QMargins(15, 3, 15, 3));
    myRewardsCaption = Named<widgets::Caption>(myRewardsHeader, "myRewardsCaption");
    Captionlike(myRewardsCaption);
    myRewardsCaption->setStyleSheet(QStringLiteral("font-size: 14px;"));
    myBalanceLabel = Named<widgets::Label>(myRewardsHeader, "myBalanceLabel");
    myBalanceLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    myBalanceLabel->setMinimumSize(0, 31);
    myBalanceLabel->setMaximumSize(kMaxWidgetSize, 31);
    myBalanceLabel->setStyleSheet(QStringLiteral("font-size: 11px;\ncolor: #333;"));
    myBalanceLabel->setAlignment(kLeftCentred);
    myRedeemButton = Named<widgets::PushButton>(myRewardsHeader, "myRedeemButton");
    myRedeemButton->setMinimumSize(120, 24);
    myRedeemButton->setMaximumSize(1000, 24);
    myRedeemButton->setStyleSheet(QStringLiteral("padding-left: 5px;\npadding-right: 5px;"));
    horizontalLayout_5->addWidget(myRewardsCaption);
    horizontalLayout_5->addWidget(myBalanceLabel);
    horizontalLayout_5->addWidget(myRedeemButton);
    verticalLayout_3->addWidget(myRewardsHeader);
    myRewardsContainer = Box(myRewardsSubView, "myRewardsContainer");
    verticalLayout_3->addWidget(myRewardsContainer);
    myRewardsScrollArea = Named<QScrollArea>(myRewardsSubView, "myRewardsScrollArea");
    myRewardsScrollArea->setMinimumSize(0, 150);
    myRewardsScrollArea->setMaximumSize(kMaxWidgetSize, 150);
    myRewardsScrollArea->setStyleSheet(QStringLiteral(
        "QScrollArea {\n\tbackground: rgba(0, 0, 0, 0);\n}\nQWidget#scrollAreaWidgetContents {\n\tbackground: "
        "rgba(0, 0, 0, 0);\n}"));
    myRewardsScrollArea->setFrameShape(QFrame::NoFrame);
    myRewardsScrollArea->setWidgetResizable(true);
    // Made without a parent because setWidget hands it to the scroll area, which then owns it. Its
    // layout has to be in place before setWidget, or the contents would not become visible.
    scrollAreaWidgetContents = Named<QWidget>(nullptr, "scrollAreaWidgetContents");
    scrollAreaWidgetContents->setGeometry(0, 0, 518, 148);
    QVBoxLayout* verticalLayout_6 =
        NamedLayout<QVBoxLayout>(scrollAreaWidgetContents, "verticalLayout_6", 0, QMargins(0, 0, 0, 0));
    myScrollableRewardsContainer = Box(scrollAreaWidgetContents, "myScrollableRewardsContainer");
    verticalLayout_6->addWidget(myScrollableRewardsContainer);
    myRewardsScrollArea->setWidget(scrollAreaWidgetContents);
    verticalLayout_3->addWidget(myRewardsScrollArea);
    verticalLayout_10->addWidget(myRewardsSubView);
    verticalLayout_2->addWidget(myTarvoContentBackground);

    myTarvoLoadingBackground = Box(myContainer, "myTarvoLoadingBackground");
    QVBoxLayout* verticalLayout_9 =
        NamedLayout<QVBoxLayout>(myTarvoLoadingBackground, "verticalLayout_9", 0, QMargins(0, 0, 0, 0));
    myTarvoLoadingContainer = Box(myTarvoLoadingBackground, "myTarvoLoadingContainer");
    myTarvoLoadingContainer->setMinimumSize(0, 90);
    myTarvoLoadingContainer->setMaximumSize(kMaxWidgetSize, 90);
    QGridLayout* gridLayout_2 =
        NamedLayout<QGridLayout>(myTarvoLoadingContainer, "gridLayout_2", 5, QMargins(15, 10, 15, 10));
    myTarvoLoadingLabel = Named<widgets::Label>(myTarvoLoadingContainer, "myTarvoLoadingLabel");
    myTarvoLoadingLabel->setStyleSheet(QStringLiteral("color: white;"));
    myTarvoLoadingLabel->setAlignment(Qt::AlignCenter);
    gridLayout_2->addWidget(myTarvoLoadingLabel, 2, 0, 1, 3);
    gridLayout_2->addItem(utils::HorizontalSpacer(), 1, 0);
    gridLayout_2->addItem(utils::HorizontalSpacer(), 1, 2);
    QWidget* ring = Box(myTarvoLoadingContainer, "widget");
    QVBoxLayout* verticalLayout_7 = new QVBoxLayout(ring);
    verticalLayout_7->setObjectName(QStringLiteral("verticalLayout_7"));
    myTarvoLoadingIcon = Named<widgets::LoadingLabel>(ring, "myTarvoLoadingIcon");
    utils::FixSize(myTarvoLoadingIcon, 32, 32);
    myTarvoLoadingIcon->setText(QStringLiteral("__DO_NOT_TRANSLATE__"));
    verticalLayout_7->addWidget(myTarvoLoadingIcon);
    gridLayout_2->addWidget(ring, 0, 1, 2, 1);
    verticalLayout_9->addWidget(myTarvoLoadingContainer);
    verticalLayout_2->addWidget(myTarvoLoadingBackground);

    myTarvoUnavailableBackground = Box(myContainer, "myTarvoUnavailableBackground");
    QVBoxLayout* verticalLayout_8 =
        NamedLayout<QVBoxLayout>(myTarvoUnavailableBackground, "verticalLayout_8", 0, QMargins(0, 0, 0, 0));
    myTarvoUnavailableContainer = Box(myTarvoUnavailableBackground, "myTarvoUnavailableContainer");
    myTarvoUnavailableContainer->setMinimumSize(0, 90);
    myTarvoUnavailableContainer->setMaximumSize(kMaxWidgetSize, 90);
    QGridLayout* gridLayout =
        NamedLayout<QGridLayout>(myTarvoUnavailableContainer, "gridLayout", 5, QMargins(15, 10, 15, 10));
    myTarvoAlertCaption = Named<widgets::AlertCaption>(myTarvoUnavailableContainer, "myTarvoAlertCaption");
    myTarvoAlertCaption->setStyleSheet(QStringLiteral("color: white;"));
    myTarvoAlertCaption->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(myTarvoAlertCaption, 1, 0, 1, 3);
    gridLayout->addItem(utils::HorizontalSpacer(), 3, 0);
    myTarvoSupportButton = Named<widgets::LinkButton>(myTarvoUnavailableContainer, "myTarvoSupportButton");
    gridLayout->addWidget(myTarvoSupportButton, 3, 1);
    gridLayout->addItem(utils::HorizontalSpacer(), 3, 2);
    myTarvoAlertText = Named<widgets::AlertText>(myTarvoUnavailableContainer, "myTarvoAlertText");
    myTarvoAlertText->setStyleSheet(QStringLiteral("color: white;"));
    myTarvoAlertText->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(myTarvoAlertText, 2, 0, 1, 3);
    verticalLayout_8->addWidget(myTarvoUnavailableContainer);
    verticalLayout_2->addWidget(myTarvoUnavailableBackground);

    mySpacer = Box(myContainer, "mySpacer");
    mySpacer->setMinimumSize(0, 29);
    new QVBoxLayout(mySpacer);
    verticalLayout_2->addWidget(mySpacer);

    myBannersSubView = Box(myContainer, "myBannersSubView", "");
    myBannersSubView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    myBannersSubView->setMinimumSize(520, 0);
    myBannersSubView->setMaximumSize(520, 160);
    QVBoxLayout* verticalLayout_14 =
        NamedLayout<QVBoxLayout>(myBannersSubView, "verticalLayout_14", 0, QMargins(0, 0, 0, 0));
    myBanner = Named<widgets::Banner>(myBannersSubView, "myBanner");
    // The banner and the web pane share a parent that is at most 160 pixels high; SetupBanners
    // gives the one in use the full 160 and the other 0.
    myBanner->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    myBanner->setMinimumSize(520, 0);
    myBanner->setMaximumSize(520, 160);
    verticalLayout_14->addWidget(myBanner);
    // The web pane is made once a product has an after-game page: an
    // engine started for nothing costs memory and start-up time.
    verticalLayout_2->addWidget(myBannersSubView);

    myButtons = Box(myContainer, "myButtons", "");
    QHBoxLayout* horizontalLayout = NamedLayout<QHBoxLayout>(myButtons, "horizontalLayout", 6, QMargins(15, 10, 15, 10));
    mySurveyButton = Named<widgets::PushButton>(myButtons, "mySurveyButton");
    mySurveyButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    mySurveyButton->setMinimumSize(85, 24);
    mySurveyButton->setStyleSheet(QStringLiteral("padding-left: 5px;\npadding-right: 5px;"));
    myCloseButton = Named<widgets::PushButton>(myButtons, "myCloseButton");
    utils::FixSize(myCloseButton, 85, 24);
    myExitButton = Named<widgets::PushButton>(myButtons, "myExitButton");
    utils::FixSize(myExitButton, 85, 24);
    horizontalLayout->addWidget(mySurveyButton);
    horizontalLayout->addItem(utils::HorizontalSpacer());
    horizontalLayout->addWidget(myCloseButton);
    horizontalLayout->addWidget(myExitButton);
    verticalLayout_2->addWidget(myButtons);

    StyleContainer(myContainer);
    retranslateUi(AfterActionView);
    QMetaObject::connectSlotsByName(AfterActionView);
}

void Ui_AfterActionView::retranslateUi(QWidget*)
{
    const auto tr = [](const char* key) { return utils::Tr(kContext, key); };
    myCaption->setText(tr("AfterGameView.Caption"));
    myTimePlayedLabel->setText(tr("AfterGameView.TimePlayed"));
    myActionsCaption->setText(tr("AfterGameView.Actions.Caption"));
    myActionsCountLabel->setText(tr("AfterGameView.Actions.Count"));
    myRewardsCaption->setText(tr("AfterGameView.Rewards.Caption"));
    // This is only a first text: CreateWidget puts AfterGameView.Rewards.Balance in its place and
    // hides the label until ShowRewards has a real balance.
    myBalanceLabel->setText(tr("ActionsView.Balance"));
    myRedeemButton->setText(tr("AfterGameView.Rewards.Redeem"));
    myTarvoLoadingLabel->setText(tr("AfterGameView.Tarvo.LoadingLabel"));
    myTarvoAlertCaption->SetText(tr("AfterGameView.Tarvo.AlertCaption"));
    myTarvoSupportButton->SetText(tr("AfterGameView.Tarvo.SupportButton"));
    myTarvoAlertText->setText(tr("AfterGameView.Tarvo.AlertText"));
    mySurveyButton->setText(tr("AfterGameView.Survey"));
    myCloseButton->setText(tr("AfterGameView.Close"));
    myExitButton->setText(tr("AfterGameView.Exit"));
}

void Ui_CompactActionItemView::setupUi(QWidget* CompactActionItemView)
{
    if (CompactActionItemView->objectName().isEmpty())
        CompactActionItemView->setObjectName(QStringLiteral("CompactActionItemView"));
    CompactActionItemView->resize(250, 23);
    CompactActionItemView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    CompactActionItemView->setMinimumSize(250, 23);
    CompactActionItemView->setMaximumSize(kMaxWidgetSize, 38);
    CompactActionItemView->setAutoFillBackground(false);
    QHBoxLayout* horizontalLayout =
        NamedLayout<QHBoxLayout>(CompactActionItemView, "horizontalLayout", 0, QMargins(0, 0, 0, 0));
    myActionItemBackground = Box(CompactActionItemView, "myActionItemBackground",
                                 "QWidget#myActionItemBackground\n{\n\tbackground-color: rgba(0, 0, 0, 128);\n}");
    myActionItemBackground->setMinimumSize(250, 0);
    horizontalLayout->addWidget(myActionItemBackground);
    widget = Box(myActionItemBackground, "widget");
    widget->setGeometry(0, 0, 263, 23);
    widget->setMinimumSize(250, 0);
    myTitleLabel = Named<widgets::Label>(widget, "myTitleLabel");
    myTitleLabel->setGeometry(5, 0, 520, 23);
    myTitleLabel->setStyleSheet(QString::fromLatin1(kItemLabelStyle).arg(QStringLiteral("myTitleLabel")));
    myTitleLabel->setText(QStringLiteral("Action title"));
    myValueLabel = Named<widgets::Label>(widget, "myValueLabel");
    myValueLabel->setGeometry(193, 0, 50, 23);
    myValueLabel->setStyleSheet(QString::fromLatin1(kItemLabelStyle).arg(QStringLiteral("myValueLabel")));
    myValueLabel->setText(QStringLiteral("10"));
    myValueLabel->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    myCheckIconLabel = Named<QLabel>(widget, "myCheckIconLabel");
    myCheckIconLabel->setGeometry(229, 2, 19, 19);
    myCheckIconLabel->setFixedSize(19, 19);
    myCheckIconLabel->setText(QStringLiteral("Check"));
    myCheckIconLabel->setAlignment(Qt::AlignCenter);
    myHighlightBackground = Box(myActionItemBackground, "myHighlightBackground",
                                "QWidget#myHighlightBackground {\n\tbackground-color: rgba(69, 136, 1, 128);\n}");
    myHighlightBackground->setGeometry(0, 0, 300, 40);
    // From back to front the order is background, green highlight, then the widget with the texts,
    // so the highlight can flash without covering the title and the value.
    myHighlightBackground->raise();
    widget->raise();
    QMetaObject::connectSlotsByName(CompactActionItemView);
}

// Prepares a row to change from its value to a check mark and returns the animation without
// starting it. The returned group has no parent, so it is the caller's until it is added to
// another group. The opacity effects belong to the widgets they are set on and go with the row.
QParallelAnimationGroup* Ui_CompactActionItemView::CreateHighlightAnimation(const Ui_CompactActionItemView& form)
{
    QParallelAnimationGroup* group = new QParallelAnimationGroup();
    QGraphicsOpacityEffect* highlight = new QGraphicsOpacityEffect();
    QGraphicsOpacityEffect* check = new QGraphicsOpacityEffect();
    QGraphicsOpacityEffect* value = new QGraphicsOpacityEffect();
    // This is how the row looks until the animation starts: the value in full, the check and the
    // highlight invisible. A row that waits for Refresh therefore still looks like an action not
    // yet completed.
    highlight->setOpacity(0);
    check->setOpacity(0);
    value->setOpacity(1);
    form.myHighlightBackground->setGraphicsEffect(highlight);
    form.myCheckIconLabel->setGraphicsEffect(check);
    form.myValueLabel->setGraphicsEffect(value);
    // ShowActions has hidden the highlight and the check, so they must be shown again; from here
    // on opacity alone decides what is seen.
    form.myHighlightBackground->show();
    form.myCheckIconLabel->show();
    form.myValueLabel->show();

    const auto fade = [](QObject* effect, qreal from, qreal to, int ms) {
        QPropertyAnimation* animation = new QPropertyAnimation(effect, "opacity");
        animation->setStartValue(from);
        animation->setEndValue(to);
        animation->setDuration(ms);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        return animation;
    };
    // The easing bends the time before the key value below is looked up. With InOutQuad a progress
    // of 0.3 is reached at about 0.39 of the run, so the flash peaks at 0.8 roughly 1.16 seconds
    // into its 3 seconds and fades out over the rest.
    QPropertyAnimation* flash = fade(highlight, 0, 0, 3000);
    flash->setKeyValueAt(0.3, 0.8);
    group->addAnimation(flash);
    // The value fades out in the first 900 ms and the check fades in during the next 900, one
    // after the other because they overlap on screen. The swap is over after 1.8 seconds, while
    // the flash keeps the whole group running for 3.
    QSequentialAnimationGroup* swap = new QSequentialAnimationGroup();
    swap->addAnimation(fade(value, 1, 0, 900));
    swap->addAnimation(fade(check, 0, 1, 900));
    group->addAnimation(swap);
    return group;
}

AfterActionViewQt::AfterActionViewQt(SharedPtr<controllers::Configuration> configuration,
                                     SharedPtr<controllers::Achievement> achievement,
                                     SharedPtr<controllers::Ad> ad, SharedPtr<controllers::Session> session,
                                     SharedPtr<controllers::Game2Web> game2Web)
    : m_configuration(std::move(configuration)),
      m_achievement(std::move(achievement)),
      m_ad(std::move(ad)),
      m_session(std::move(session)),
      m_game2Web(std::move(game2Web))
{
}

// The group is made without a parent, so no widget deletes it and it is left to the destructor. It
// lives in the GUI thread, while the last reference to the view may be given up on another one.
AfterActionViewQt::~AfterActionViewQt()
{
    utils::DeleteInGuiThread(m_highlightGroup);
}

QWidget* AfterActionViewQt::CreateWidget(QWidget* parent)
{
    if (m_center != nullptr)
        return m_center;
    m_center = new CenterWidget(parent);
    m_root = m_center;
    m_page = new QWidget(m_center);
    m_center->SetWidget(m_page);
    m_ui.setupUi(m_page);

    m_actionsGrid = NamedLayout<QGridLayout>(m_ui.myActionsContainer, "myActionsGrid", 1, QMargins(0, 0, 0, 0));
    m_rewardsGrid = NamedLayout<QGridLayout>(m_ui.myRewardsContainer, "myRewardsGrid", 1, QMargins(0, 0, 0, 0));
    m_scrolledRewardsGrid =
        NamedLayout<QGridLayout>(m_ui.myScrollableRewardsContainer, "myScrolledRewardsGrid", 1, QMargins(0, 0, 0, 0));
    m_ui.myBalanceLabel->setText(utils::ReplaceFirst(utils::Tr(kContext, "AfterGameView.Rewards.Balance"), "__REPLACEME__",
                                          QStringLiteral("?? <img src=\":/icons/tarvounits_15a\" />")));
    m_ui.myRedeemButton->setEnabled(false);
    m_ui.myBalanceLabel->hide();

    connect(m_ui.myRedeemButton, &QPushButton::clicked, this, &AfterActionViewQt::QtSlotGetRewardsButtonClicked);
    connect(m_ui.myCloseButton, &QPushButton::clicked, this, &AfterActionViewQt::QtSlotCloseButtonClicked);
    connect(m_ui.myExitButton, &QPushButton::clicked, this, &AfterActionViewQt::QtSlotExitButtonClicked);
    connect(m_ui.mySurveyButton, &QPushButton::clicked, this, &AfterActionViewQt::QtSlotSurveyButtonClicked);
    connect(m_ui.myBanner, &widgets::Banner::clicked, this, &AfterActionViewQt::QtSlotBannerClicked);
    m_ui.myTarvoSupportButton->SetLink(utils::StringToQString(m_configuration->supportUrl));
    m_ui.myCloseButton->SetClickSound(utils::Sound::OverlayClose);
    m_ui.myExitButton->SetClickSound(utils::Sound::OverlayClose);
    // ResetPage does not touch m_highlightGroup, so it can run before the group is made.
    // ShowActions and StartHighlights do need the group.
    ResetPage();
    m_highlightGroup = new QParallelAnimationGroup();
    return m_center;
}

// Hides what an earlier run may have left on screen and drops its rows, so that the next run
// starts from an empty page. The header and the close and exit buttons stay as they are.
void AfterActionViewQt::ResetPage()
{
    if (!utils::CallInGuiThread(this, &AfterActionViewQt::ResetPage))
        return;
    // The web pane may be null, as it is made only when first needed, hence the test in the loop.
    // The casts are there because the items of a braced list must all have one type.
    for (QWidget* w : {static_cast<QWidget*>(m_ui.mySurveyButton), static_cast<QWidget*>(m_ui.myRewardsScrollArea),
                       m_ui.myRewardsContainer,
                       m_ui.myTarvoContentBackground, m_ui.myTarvoLoadingBackground,
                       m_ui.myTarvoUnavailableBackground, static_cast<QWidget*>(m_ui.myGame2WebWidget),
                       static_cast<QWidget*>(m_ui.myBanner), m_ui.myBannersSubView})
        if (w != nullptr)
            w->hide();
    m_ui.myBanner->Clear();
    m_page->updateGeometry();
    ClearItems();
}

// deleteLater lets events already under way for a row finish first, and a grid drops a widget by
// itself when that is deleted. The lists are emptied at once, so no later call deletes the same
// row again.
void AfterActionViewQt::ClearItems()
{
    for (QWidget* w : m_actionItems)
        w->deleteLater();
    for (QWidget* w : m_rewardItems)
        w->deleteLater();
    m_actionItems.clear();
    m_rewardItems.clear();
}

// Shows one of the three blocks and hides the other two in a single repaint. It starts the loading
// icon but does not stop it; UpdateState calls StopLoading before it switches to another pane.
void AfterActionViewQt::ShowPane(Pane pane)
{
    if (!utils::CallInGuiThread(this, &AfterActionViewQt::ShowPane, pane))
        return;
    WithoutUpdates(m_ui.myContainer, [&] {
        m_ui.myTarvoContentBackground->setVisible(pane == Pane::kContent);
        m_ui.myTarvoLoadingBackground->setVisible(pane == Pane::kLoading);
        m_ui.myTarvoUnavailableBackground->setVisible(pane == Pane::kUnavailable);
        if (pane == Pane::kLoading)
            m_ui.myTarvoLoadingIcon->Start();
    });
}

void AfterActionViewQt::StopLoading()
{
    if (!utils::CallInGuiThread(this, &AfterActionViewQt::StopLoading))
        return;
    m_ui.myTarvoLoadingIcon->Stop();
}

void AfterActionViewQt::SetSurveyOffered(bool offered)
{
    if (!utils::CallInGuiThread(this, &AfterActionViewQt::SetSurveyOffered, offered))
        return;
    m_ui.mySurveyButton->setVisible(offered);
}

// Clears the page, shows the loading pane and asks for the actions as they stand before play and
// for the rewards. Signals are subscribed and models and states stored before either request goes
// out, so an answer that comes at once finds everything in place.
void AfterActionViewQt::BeginGameSession()
{
    {
        hv::common::ScopedLock lock(m_lock);
        // The page does not count as shown for this run until Refresh says so; as long as this is
        // false, ShowContent leaves the highlights waiting.
        m_pageShown = false;
    }
    ResetPage();
    ShowPane(Pane::kLoading);
    SetupBanners();
    m_gameStartTime = QDateTime::currentDateTime();
    const controllers::Configuration::Product product = m_configuration->GetProduct();
    const SharedPtr<AfterActionViewQt> self = GetSharedPtr();
    const SharedPtr<models::ActionsModel> before(new models::ActionsModel());
    before->productId = product.productId;
    before->ResultSignal.Subscribe(self, &AfterActionViewQt::OnActionsBeforeResult);
    // Empty codes: the service takes the product being served.
    const SharedPtr<models::RewardsModel> rewards(new models::RewardsModel());
    rewards->first = false;
    rewards->ResultSignal.Subscribe(self, &AfterActionViewQt::OnRewardsResult);
    {
        hv::common::ScopedLock lock(m_lock);
        // 0 means no answer yet; UpdateState takes 1 as a good answer and 2 or more as a failure.
        m_actionsAfterState = 0;
        m_actionsBeforeState = 0;
        m_balanceState = 0;
        m_rewardsState = 0;
        m_actionsBefore = before;
        m_rewards = rewards;
    }
    m_achievement->GetActions(before);
    m_achievement->GetRewards(rewards);
}

// Asks for the actions a second time and for the balance, now that the game is over. The rewards
// state is not reset: the request made in BeginGameSession still counts, whether its answer is
// already in or not.
void AfterActionViewQt::EndGameSession()
{
    m_gameEndTime = QDateTime::currentDateTime();
    ShowPane(Pane::kLoading);
    ShowTimePlayed(m_gameStartTime.isValid() ? m_gameStartTime.secsTo(m_gameEndTime) : 0);
    const SharedPtr<AfterActionViewQt> self = GetSharedPtr();
    const SharedPtr<models::BalanceModel> balance = m_session->GetUserInfo().balance;
    const SharedPtr<models::ActionsModel> after(new models::ActionsModel());
    after->productId = m_configuration->GetProduct().productId;
    after->ResultSignal.Subscribe(self, &AfterActionViewQt::OnActionsAfterResult);
    {
        hv::common::ScopedLock lock(m_lock);
        // Without a balance model there is nothing to ask, so the state is a failure from the
        // start. The page turns to the unavailable pane when the next answer calls UpdateState.
        m_balanceState = balance ? 0 : 3;
        m_actionsAfterState = 0;
        m_balance = balance;
        m_actionsAfter = after;
    }
    if (balance) {
        balance->ResultSignal.Subscribe(self, &AfterActionViewQt::OnBalanceResult);
        m_achievement->GetBalance(balance);
    }
    m_achievement->GetActions(after);
}

// Writes hours, minutes and seconds with at least two digits each. For 3725 seconds, 3725 / 3600
// is 1, 3725 % 3600 / 60 is 2 and 3725 % 60 is 5, which gives 01:02:05. Hours do not wrap into
// days: 360000 seconds read 100:00:00. A negative span, as when the clock is set back during a
// game, counts as zero.
QString AfterActionViewQt::TimePlayedText(int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    const auto two = [](int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(seconds / 3600) + QLatin1Char(':') + two(seconds % 3600 / 60) + QLatin1Char(':') + two(seconds % 60);
}

// Takes the translated text anew each time instead of reading the label, so the placeholder is
// there to be replaced however often this runs.
void AfterActionViewQt::ShowTimePlayed(int64_t seconds)
{
    if (!utils::CallInGuiThread(this, &AfterActionViewQt::ShowTimePlayed, seconds))
        return;
    m_ui.myTimePlayedLabel->setText(
        utils::ReplaceFirst(utils::Tr(kContext, "AfterGameView.TimePlayed"), "__REPLACEME__", TimePlayedText(seconds)));
}

// Records the state and lets UpdateState decide what to show. The lock ends with the inner braces
// because UpdateState takes m_lock itself; the three handlers below keep to the same pattern.
void AfterActionViewQt::OnActionsBeforeResult(models::ActionsModel::Result result)
{
    {
        hv::common::ScopedLock lock(m_lock);
        m_actionsBeforeState = StateOf(result);
    }
    UpdateState();
}

void AfterActionViewQt::OnActionsAfterResult(models::ActionsModel::Result result)
{
    {
        hv::common::ScopedLock lock(m_lock);
        m_actionsAfterState = StateOf(result);
    }
    UpdateState();
}

void AfterActionViewQt::OnRewardsResult(models::RewardsModel::Result result, SharedPtr<models::RewardsModel> model)
{
    {
        hv::common::ScopedLock lock(m_lock);
        // An answer for the model of an earlier run is no answer for this one.
        if (model != m_rewards)
            return;
        m_rewardsState = StateOf(result);
    }
    UpdateState();
}

void AfterActionViewQt::OnBalanceResult(models::BalanceModel::Result result)
{
    // The balance model is the user's, shared with other pages: heard once
    // per game end.
    SharedPtr<models::BalanceModel> balance;
    {
        hv::common::ScopedLock lock(m_lock);
        balance = m_balance;
        m_balanceState = StateOf(result);
    }
    if (balance)
        balance->ResultSignal.Unsubscribe(GetSharedPtr());
    UpdateState();
}

void AfterActionViewQt::UpdateState()
{
    // The answers come one by one; those after the page's widgets have
    // gone (the window closed while requests ran) have nothing to show on.
    if (!utils::CallInGuiThread(this, &AfterActionViewQt::UpdateState))
        return;
    if (m_root.isNull())
        return;
    std::optional<Pane> pane;
    {
        hv::common::ScopedLock lock(m_lock);
        // The actions asked for before the game are left out, so a late or failed answer to that
        // request does not hold up the page. One failure settles the matter without waiting for
        // the rest: states 1, 2, 0 give unavailable, 1, 1, 0 give nothing yet, and 1, 1, 1 give
        // content. While the game runs the first and the third are still 0, so the content cannot
        // appear before EndGameSession has had its answers.
        const int states[] = {m_actionsAfterState, m_rewardsState, m_balanceState};
        bool failed = false, done = true;
        for (int s : states) {
            failed = failed || s >= 2;
            done = done && s == 1;
        }
        if (failed)
            pane = Pane::kUnavailable;
        else if (done)
            pane = Pane::kContent;
    }
    if (!pane)
        return;
    StopLoading();
    if (*pane == Pane::kUnavailable)
        ShowPane(Pane::kUnavailable);
    else
        ShowContent();
}

// Takes its own references under the lock and fills the page without holding it. UpdateState calls
// this only when all three states are 1, and a null balance never gets that far, since
// EndGameSession marks it with state 3.
void AfterActionViewQt::ShowContent()
{
    if (!utils::CallInGuiThread(this, &AfterActionViewQt::ShowContent))
        return;
    SharedPtr<models::ActionsModel> before, after;
    SharedPtr<models::RewardsModel> rewards;
    SharedPtr<models::BalanceModel> balance;
    bool shown = false;
    {
        hv::common::ScopedLock lock(m_lock);
        before = m_actionsBefore;
        after = m_actionsAfter;
        rewards = m_rewards;
        balance = m_balance;
        shown = m_pageShown;
    }
    WithoutUpdates(m_ui.myContainer, [&] {
        ShowActions(before, *after);
        ShowRewards(*rewards, balance->balance.Get());
    });
    ShowPane(Pane::kContent);
    // While the page is not on screen yet, the highlights are left for Refresh to start; otherwise
    // they would play unseen.
    if (shown)
        StartHighlights();
}

// Fills the count and a grid of at most four rows from the list fetched after the game, and
// compares it by name with the list fetched before. A row ends up in one of three looks: the value
// alone if the action is not completed, the check alone if it was completed earlier, or a value
// that changes into a starred check if the two lists differ.
void AfterActionViewQt::ShowActions(const SharedPtr<models::ActionsModel>& beforeModel,
                                    const models::ActionsModel& afterModel)
{
    const auto& after = afterModel.actions;
    uint32_t n = after.Count();
    if (n > kMaxActions) {
        HV_LOG_ERROR << "Got to many oskel actions. Expected <=4 but got " << n;
        n = kMaxActions;
    }
    uint32_t completed = 0;
    for (uint32_t i = 0; i < n; ++i)
        completed += after.At(i)->completed ? 1 : 0;
    QString count = utils::Tr(kContext, "AfterGameView.Actions.Count");
    count = utils::ReplaceFirst(count, "__REPLACEME_COUNT__", QString::number(completed));
    count = utils::ReplaceFirst(count, "__REPLACEME_TOTAL__", QString::number(after.Count()));
    m_ui.myActionsCountLabel->setText(count);
    m_ui.myActionsCountLabel->show();

    for (QWidget* w : m_actionItems)
        if (w != nullptr)
            w->deleteLater();
    m_actionItems.clear();
    // The group is stopped before its parts are taken out. removeAnimation gives ownership back to
    // the caller, so each part has to be deleted here; left in place, old animations would run
    // along with the new ones.
    m_highlightGroup->stop();
    for (QAbstractAnimation* a : m_highlightAnimations) {
        m_highlightGroup->removeAnimation(a);
        a->deleteLater();
    }
    m_highlightAnimations.clear();

    const QPixmap check(QStringLiteral(":/icons/light-green-check"));
    const QPixmap star(QStringLiteral(":/icons/light-green-check-star"));
    for (uint32_t i = 0; i < n; ++i) {
        const models::ActionModel& action = *after.At(i);
        QWidget* item = new QWidget();
        // The form holds only pointers, so it can go out of scope with each turn of the loop; the
        // widgets belong to the item.
        Ui_CompactActionItemView form;
        form.setupUi(item);
        // The service's name is text, never markup.
        form.myTitleLabel->setTextFormat(Qt::PlainText);
        form.myTitleLabel->setText(utils::StringToQString(action.name));
        form.myValueLabel->setText(UnitsText(action.value));
        form.myCheckIconLabel->setPixmap(check);
        form.myCheckIconLabel->hide();
        form.myHighlightBackground->hide();
        bool highlighted = false;
        // An action that was not completed before the game and is completed now gets the star and
        // an animation. The search ends at the first such match, so a row never gets two
        // animations. Without an earlier list, or without that name in it, the completed flag
        // alone decides the look.
        if (beforeModel) {
            const auto& before = beforeModel->actions;
            for (uint32_t j = 0; j < before.Count() && !highlighted; ++j) {
                if (before.At(j)->name == action.name && before.At(j)->completed != action.completed) {
                    form.myCheckIconLabel->setPixmap(star);
                    QParallelAnimationGroup* animation = Ui_CompactActionItemView::CreateHighlightAnimation(form);
                    m_highlightAnimations.append(animation);
                    m_highlightGroup->addAnimation(animation);
                    highlighted = true;
                }
            }
        }
        if (!highlighted && action.completed) {
            form.myCheckIconLabel->show();
            form.myValueLabel->hide();
        }
        // Two items share a row: 0 and 1 go to row 0, 2 and 3 to row 1.
        m_actionsGrid->addWidget(item, static_cast<int>(i / 2), static_cast<int>(i % 2), 1, 1);
        m_actionItems.append(item);
    }
    m_ui.myActionsContainer->adjustSize();
}

// Lays the rewards out two to a row, either directly on the page or, above kMaxUnscrolledRewards,
// in the scroll area with its fixed height of 150 pixels, so that a long list cannot stretch the
// page. It also enables the redeem button and shows the balance, both held back by CreateWidget.
void AfterActionViewQt::ShowRewards(const models::RewardsModel& rewardsModel, uint32_t balance)
{
    m_ui.myRedeemButton->setEnabled(true);
    m_ui.myBalanceLabel->show();
    m_ui.myBalanceLabel->setText(
        utils::ReplaceFirst(utils::Tr(kContext, "AfterGameView.Rewards.Balance"), "__REPLACEME__", UnitsText(balance)));
    for (QWidget* w : m_rewardItems)
        w->deleteLater();
    m_rewardItems.clear();
    const auto& rewards = rewardsModel.rewards;
    const int n = static_cast<int>(rewards.Count());
    const bool fits = n <= kMaxUnscrolledRewards;
    m_ui.myRewardsContainer->setVisible(fits);
    m_ui.myRewardsScrollArea->setVisible(!fits);
    QGridLayout* grid = fits ? m_rewardsGrid : m_scrolledRewardsGrid;
    for (int i = 0; i < n; ++i) {
        // Greys itself when the balance does not reach it.
        QWidget* item = new CompactRewardItemWidget(rewards.At(static_cast<uint32_t>(i)), balance);
        grid->addWidget(item, i / 2, i % 2);
        m_rewardItems.append(item);
    }
    // With an odd number the right cell of the last row is empty, and a shaded filler covers it.
    // Three rewards take (0, 0), (0, 1) and (1, 0), and the filler goes to row 3 / 2 = 1, column
    // 1. It joins m_rewardItems so that it is deleted with the others.
    if (n % 2 == 1) {
        QWidget* filler = new QWidget();
        filler->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 128);"));
        grid->addWidget(filler, n / 2, 1);
        m_rewardItems.append(filler);
    }
    m_ui.myRewardsContainer->adjustSize();
}

// Chooses what fills the banner area for this run. The web pane comes first, if m_game2Web gives
// an address and the pane can be made; failing that, an ad is requested if the product allows it;
// otherwise the area is hidden.
void AfterActionViewQt::SetupBanners()
{
    if (!utils::CallInGuiThread(this, &AfterActionViewQt::SetupBanners))
        return;
    WithoutUpdates(m_ui.myContainer, [&] {
        String address;
        const bool web = m_game2Web && m_game2Web->GetAfterGameUrl(address);
        // The pane is made on first need and then kept for later runs. If MakeGame2WebPane returns
        // null, the test further down falls through to the ad or to nothing.
        if (web && m_ui.myGame2WebWidget == nullptr) {
            m_ui.myGame2WebWidget = widgets::MakeGame2WebPane(m_ui.myBannersSubView);
            if (m_ui.myGame2WebWidget != nullptr) {
                m_ui.myGame2WebWidget->setObjectName(QStringLiteral("myGame2WebWidget"));
                m_ui.myGame2WebWidget->setStyleSheet(
                    QStringLiteral("QWidget#myGame2WebWidget\n{\n\tbackground: rgba(0, 0, 0, 128);\n}"));
                m_ui.myGame2WebWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
                m_ui.myGame2WebWidget->setMinimumSize(520, 0);
                m_ui.myGame2WebWidget->setMaximumSize(520, 160);
                m_ui.myBannersSubView->layout()->addWidget(m_ui.myGame2WebWidget);
            }
        }
        if (web && m_ui.myGame2WebWidget != nullptr) {
            m_ui.myGame2WebWidget->Load(address, String(kDefaultBanner), String(kServiceHome));
            m_ui.myGame2WebWidget->show();
            // The pane in use gets the full 160 pixels and the other 0, as both sit in one layout.
            // Each branch sets the heights anew, because an earlier run may have left the other
            // pane open.
            m_ui.myGame2WebWidget->setFixedHeight(160);
            m_ui.myBanner->setFixedHeight(0);
            m_ui.myBannersSubView->show();
        } else if (m_ad && m_configuration->GetProduct().afterGameReportAdEnabled) {
            // Each run gets a fresh model, subscribed before the request goes out. The banner area
            // stays hidden, as ResetPage left it, until OnAdStatus leads to ShowAd or
            // ShowDefaultBanner.
            m_adModel = SharedPtr<models::AdModel>(new models::AdModel());
            m_adModel->StatusSignal.Subscribe(GetSharedPtr(), &AfterActionViewQt::OnAdStatus);
            m_ad->GetAd(m_adModel);
            m_ui.myBanner->setFixedHeight(160);
            if (m_ui.myGame2WebWidget != nullptr)
                m_ui.myGame2WebWidget->setFixedHeight(0);
        } else {
            m_ui.myBanner->setFixedHeight(0);
            if (m_ui.myGame2WebWidget != nullptr)
                m_ui.myGame2WebWidget->setFixedHeight(0);
            m_ui.myBannersSubView->hide();
        }
    });
}

// Every status but kSuccess ends in the default banner, so a failed request still fills the space
// set aside for the ad.
void AfterActionViewQt::OnAdStatus(models::AdModel::Status status)
{
    if (status == models::AdModel::kSuccess)
        ShowAd();
    else
        ShowDefaultBanner();
}

// Only offers with a bannerSize of 1 are taken: sizes 1, 2 and 1 give two images. If no offer
// qualifies, neither the banner nor its area is shown here, and both stay hidden as ResetPage left
// them.
void AfterActionViewQt::ShowAd()
{
    if (!utils::CallInGuiThread(this, &AfterActionViewQt::ShowAd))
        return;
    WithoutUpdates(m_ui.myContainer, [&] {
        if (m_ui.myGame2WebWidget != nullptr)
            m_ui.myGame2WebWidget->hide();
        m_ui.myBanner->Clear();
        m_ui.myBanner->SetSpacing(0);
        m_ui.myBanner->SetVisibleCount(2);
        int added = 0;
        for (uint32_t i = 0; i < m_adModel->offers.Count(); ++i) {
            const models::AdModel::Offer& offer = m_adModel->offers.At(i);
            if (offer.bannerSize != 1)
                continue;
            m_ui.myBanner->AddImage(utils::StringToQString(offer.image), utils::StringToQString(offer.link));
            ++added;
        }
        if (added > 0) {
            m_ui.myBanner->show();
            m_ui.myBannersSubView->show();
        }
    });
}

void AfterActionViewQt::ShowDefaultBanner()
{
    if (!utils::CallInGuiThread(this, &AfterActionViewQt::ShowDefaultBanner))
        return;
    WithoutUpdates(m_ui.myContainer, [&] {
        m_ui.myBanner->Clear();
        m_ui.myBanner->SetVisibleCount(1);
        m_ui.myBanner->AddImage(QString::fromLatin1(kDefaultBanner), QString::fromLatin1(kServiceHome));
        m_ui.myBanner->show();
        m_ui.myBannersSubView->show();
    });
}

// Tells the view that its page is on screen. The content and the showing can come in either order:
// if the content is there first, the highlights start here; if the page is shown first,
// ShowContent starts them when the answers are in.
void AfterActionViewQt::Refresh()
{
    if (!utils::CallInGuiThread(this, &AfterActionViewQt::Refresh))
        return;
    bool content = false;
    {
        hv::common::ScopedLock lock(m_lock);
        m_pageShown = true;
        // isVisibleTo asks whether the block would be visible if m_page were, so the answer holds
        // even while the window itself is still hidden.
        content = m_ui.myTarvoContentBackground->isVisibleTo(m_page);
    }
    if (content)
        StartHighlights();
}

// Refresh and ShowContent may both call this for the same content, and a group already running is
// left alone. The group has to be kept when it stops, because ShowActions fills it again for the
// next run.
void AfterActionViewQt::StartHighlights()
{
    if (m_highlightGroup->state() != QAbstractAnimation::Running)
        m_highlightGroup->start(QAbstractAnimation::KeepWhenStopped);
}

// Records the click and then emits Close; the view does not close itself. The other button
// handlers follow the same order of statistics first, signal second.
void AfterActionViewQt::QtSlotCloseButtonClicked()
{
    Statistics::GetInstance()->Add(Statistics::COUNTED, Statistics::DEVEL, String("AfterGameView.CloseButton.Clicked"));
    Statistics::GetInstance()->Add(Statistics::TIMED, Statistics::BUSINESS, String("AfterGameView.CloseButton.Clicked"));
    Close.Emit();
}

void AfterActionViewQt::QtSlotExitButtonClicked()
{
    Statistics::GetInstance()->Add(Statistics::COUNTED, Statistics::DEVEL, String("AfterGameView.ExitButton.Clicked"));
    Exit.Emit();
}

void AfterActionViewQt::QtSlotGetRewardsButtonClicked()
{
    Statistics::GetInstance()->Add(Statistics::COUNTED, Statistics::BUSINESS,
                                   String("AfterGameView.GetRewardsButton.Clicked"));
    GetRewards.Emit();
}

void AfterActionViewQt::QtSlotSurveyButtonClicked()
{
    Statistics::GetInstance()->Add(Statistics::COUNTED, Statistics::BUSINESS,
                                   String("AfterGameView.SurveyButton.Clicked"));
    Survey.Emit();
}

// Unlike the buttons, a banner click is dealt with on the spot: the link goes to OpenWebLink and
// no signal is emitted.
void AfterActionViewQt::QtSlotBannerClicked(QString aUrl)
{
    Statistics::GetInstance()->Add(Statistics::COUNTED, Statistics::BUSINESS, String("AfterGameView.Banner.Clicked"));
    utils::OpenWebLink(QUrl(aUrl));
}

} // namespace launcher
