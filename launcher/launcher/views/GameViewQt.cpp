/*
 * Builds the signed-in page and keeps its panels filled. CreateWidget subscribes to the models and
 * panels, builds the form and embeds the panels once; PrepareToShow then runs for each showing,
 * clears the models and asks the controllers to fill them. Answers come back as signals to the
 * On... handlers, which pass the model to its panel and lower the pending flag that kept a second
 * request off the same model. Handlers that touch the page's own form first move to the GUI thread
 * and check that the page still lives. What the user chooses mostly leaves as a signal for the
 * holder.
 */
#include "launcher/views/GameViewQt.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

#include <deque>

#include "hv/stats/Statistics.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Banner.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"

namespace launcher {

using controllers::Session;
using hv::common::SharedPtr;
using hv::stats::Statistics;
using utils::kMaxWidgetSize;
using utils::Named;
using utils::NamedLayout;

void Ui_GameView::setupUi(QWidget* GameView)
{
    if (GameView->objectName().isEmpty())
        GameView->setObjectName(QStringLiteral("GameView"));
    GameView->resize(800, 600);
    // The page has one size, and the fixed heights below count on it: 600 less the 60-pixel header
    // leaves 540, which the news column and the play buttons share as 472 + 68 or, with two
    // buttons, as 404 + 136.
    GameView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    GameView->setMinimumSize(800, 600);
    GameView->setMaximumSize(800, 600);
    GameView->setFocusPolicy(Qt::ClickFocus);
    gridLayout = NamedLayout<QGridLayout>(GameView, "gridLayout", 0, QMargins(0, 0, 0, 0));
    myGameView = Named<QWidget>(GameView, "myGameView");
    myGameView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout_4 = NamedLayout<QVBoxLayout>(myGameView, "verticalLayout_4", 0, QMargins(0, 0, 0, 0));

    myHeader = Named<QWidget>(myGameView, "myHeader");
    myHeader->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    myHeader->setMinimumSize(0, 60);
    myHeader->setMaximumSize(kMaxWidgetSize, 60);
    myHeader->setStyleSheet(
        QStringLiteral("QWidget#myHeader\n{\n\tbackground-image: url(:/background/game_header_background);\n}"));
    horizontalLayout_2 = NamedLayout<QHBoxLayout>(myHeader, "horizontalLayout_2", 0, QMargins(0, 0, 15, 0));
    horizontalSpacer = utils::HorizontalSpacer();
    horizontalLayout_2->addItem(horizontalSpacer);
    widget = Named<QWidget>(myHeader, "widget");
    horizontalLayout_4 = NamedLayout<QHBoxLayout>(widget, "horizontalLayout_4", 5, QMargins(0, 10, 0, 0));
    mySettingsLink = Named<widgets::LinkButton>(widget, "mySettingsLink");
    horizontalLayout_4->addWidget(mySettingsLink);
    myLogoutLink = Named<widgets::LinkButton>(widget, "myLogoutLink");
    horizontalLayout_4->addWidget(myLogoutLink);
    horizontalLayout_2->addWidget(widget);
    verticalLayout_4->addWidget(myHeader);

    myGameViewBackground = Named<QWidget>(myGameView, "myGameViewBackground");
    gridLayout_2 = NamedLayout<QGridLayout>(myGameViewBackground, "gridLayout_2", 0, QMargins(0, 0, 0, 0));

    myPlayButtons = Named<QWidget>(myGameViewBackground, "myPlayButtons");
    myPlayButtons->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    myPlayButtons->setMinimumSize(0, 68);
    myPlayButtons->setMaximumSize(kMaxWidgetSize, 68);
    horizontalLayout = NamedLayout<QHBoxLayout>(myPlayButtons, "horizontalLayout", 0, QMargins(0, 0, 0, 0));
    horizontalSpacer_2 = utils::HorizontalSpacer();
    horizontalLayout->addItem(horizontalSpacer_2);
    widget_10 = Named<QWidget>(myPlayButtons, "widget_10");
    verticalLayout_2 = NamedLayout<QVBoxLayout>(widget_10, "verticalLayout_2", 0, QMargins(0, 0, 0, 0));
    mySinglePlayerButton = Named<widgets::PushButton>(widget_10, "mySinglePlayerButton");
    mySinglePlayerButton->setMinimumSize(0, 58);
    verticalLayout_2->addWidget(mySinglePlayerButton);
    myMultiPlayerButton = Named<widgets::PushButton>(widget_10, "myMultiPlayerButton");
    myMultiPlayerButton->setMinimumSize(0, 58);
    verticalLayout_2->addWidget(myMultiPlayerButton);
    horizontalLayout->addWidget(widget_10);
    widget_9 = Named<QWidget>(myPlayButtons, "widget_9");
    verticalLayout = NamedLayout<QVBoxLayout>(widget_9, "verticalLayout", 0, QMargins(0, 0, 0, 0));
    horizontalLayout->addWidget(widget_9);
    // The grid has two columns: the left pane and the news column span rows 1 to 7, with the
    // banner and the play buttons under them in row 8. A panel that grows in rows 1 to 7 therefore
    // presses on the buttons' row.
    gridLayout_2->addWidget(myPlayButtons, 8, 1, 1, 1);

    widget_7 = Named<QWidget>(myGameViewBackground, "widget_7");
    widget_7->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    widget_7->setMinimumSize(0, 0);
    horizontalLayout_3 = NamedLayout<QHBoxLayout>(widget_7, "horizontalLayout_3", 0, QMargins(0, 0, 0, 0));
    // Takes the spare width, so that the news column stays at the right edge above the play
    // buttons.
    horizontalSpacer_3 = new QSpacerItem(40, 20, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    horizontalLayout_3->addItem(horizontalSpacer_3);
    myNewsView = Named<QWidget>(widget_7, "myNewsView");
    utils::FixSize(myNewsView, 267, 472);
    horizontalLayout_3->addWidget(myNewsView);
    gridLayout_2->addWidget(widget_7, 1, 1, 7, 1);

    myBanner = Named<widgets::Banner>(myGameViewBackground, "myBanner");
    horizontalLayout_5 = NamedLayout<QHBoxLayout>(myBanner, "horizontalLayout_5", 0, QMargins(0, 0, 0, 0));
    gridLayout_2->addWidget(myBanner, 8, 0, 1, 1);

    myLeftPane = Named<QWidget>(myGameViewBackground, "myLeftPane");
    verticalLayout_3 = NamedLayout<QVBoxLayout>(myLeftPane, "verticalLayout_3", 0, QMargins(0, 0, 0, 0));
    myProfileView = Named<QWidget>(myLeftPane, "myProfileView");
    utils::FixSize(myProfileView, 320, 53);
    verticalLayout_3->addWidget(myProfileView);
    myUpperContentWidget = Named<QWidget>(myLeftPane, "myUpperContentWidget");
    // The height is fixed on this container as well as on the actions panel inside it: when
    // PrepareToShow hides the panel, its 180 pixels stay reserved and the links below do not jump
    // up.
    myUpperContentWidget->setMinimumSize(0, 180);
    myUpperContentWidget->setMaximumSize(kMaxWidgetSize, 180);
    horizontalLayout_6 =
        NamedLayout<QHBoxLayout>(myUpperContentWidget, "horizontalLayout_6", 0, QMargins(0, 0, 0, 0));
    myActionsView = Named<QWidget>(myUpperContentWidget, "myActionsView");
    myActionsView->setMinimumSize(320, 180);
    myActionsView->setMaximumSize(320, 180);
    horizontalLayout_6->addWidget(myActionsView);
    verticalLayout_3->addWidget(myUpperContentWidget);
    myLeftSpacer1 = Named<QWidget>(myLeftPane, "myLeftSpacer1");
    utils::FixSize(myLeftSpacer1, 320, 20);
    verticalLayout_3->addWidget(myLeftSpacer1);
    myLowerContentWidget = Named<QWidget>(myLeftPane, "myLowerContentWidget");
    myLowerContentWidget->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    myLowerContentWidget->setMinimumSize(0, 0);
    verticalLayout_5 =
        NamedLayout<QVBoxLayout>(myLowerContentWidget, "verticalLayout_5", 0, QMargins(0, 0, 0, 0));
    myWebLinksView = Named<QWidget>(myLowerContentWidget, "myWebLinksView");
    utils::FixSize(myWebLinksView, 320, 177);
    verticalLayout_5->addWidget(myWebLinksView);
    verticalLayout_3->addWidget(myLowerContentWidget);
    // Takes up what the panels leave over. Beside a 472-pixel news column they need 53 + 180 + 20
    // + 177 = 430, so 42 pixels end up here.
    verticalSpacer = new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout_3->addItem(verticalSpacer);
    gridLayout_2->addWidget(myLeftPane, 1, 0, 7, 1);

    verticalLayout_4->addWidget(myGameViewBackground);
    gridLayout->addWidget(myGameView, 0, 0, 1, 1);

    // Each call places its second widget right after its first, so the three calls have to stay in
    // this order to chain the play buttons, then settings, then log-out.
    QWidget::setTabOrder(mySinglePlayerButton, myMultiPlayerButton);
    QWidget::setTabOrder(myMultiPlayerButton, mySettingsLink);
    QWidget::setTabOrder(mySettingsLink, myLogoutLink);
    retranslateUi(GameView);
    QMetaObject::connectSlotsByName(GameView);
}

void Ui_GameView::retranslateUi(QWidget* GameView)
{
    GameView->setWindowTitle(utils::Tr("GameView", "__DO_NOT_TRANSLATE__"));
    mySettingsLink->SetText(utils::Tr("GameView", "GameView.SettingsButton"));
    myLogoutLink->SetText(utils::Tr("GameView", "GameView.LogoutButton"));
    // Only placeholders: the play buttons' captions depend on the product, so PreparePlayButtons
    // sets them at each showing.
    mySinglePlayerButton->setText(utils::Tr("GameView", "__DO_NOT_TRANSLATE__"));
    myMultiPlayerButton->setText(utils::Tr("GameView", "__DO_NOT_TRANSLATE__"));
}

// The session must not be null, since its user info is read here. The balance model is taken
// through m_session because the parameter has already been moved from, and that works only while
// m_session is declared before m_balanceModel in the class. Configuration is needed too, as
// PrepareToShow uses it unchecked; the ad, game and achievement controllers and the panels may be
// null and are tested before use.
GameViewQt::GameViewQt(SharedPtr<controllers::Configuration> configuration, SharedPtr<controllers::Ad> ad,
                       SharedPtr<controllers::Game> game, SharedPtr<controllers::Profile> profile,
                       SharedPtr<controllers::Achievement> achievement,
                       SharedPtr<controllers::IssueReporter> issueReporter, SharedPtr<Session> session,
                       SharedPtr<ActionsViewQt> actions, SharedPtr<ActionToolTipViewQt> actionToolTip,
                       SharedPtr<NewsViewQt> news, SharedPtr<ProfileViewQt> profileView,
                       SharedPtr<LinksViewQt> links)
    : m_configuration(std::move(configuration)),
      m_ad(std::move(ad)),
      m_game(std::move(game)),
      m_profile(std::move(profile)),
      m_achievement(std::move(achievement)),
      m_issueReporter(std::move(issueReporter)),
      m_session(std::move(session)),
      m_actions(std::move(actions)),
      m_actionToolTip(std::move(actionToolTip)),
      m_news(std::move(news)),
      m_profileView(std::move(profileView)),
      m_links(std::move(links)),
      m_balanceModel(m_session->GetUserInfo().balance)
{
}

GameViewQt::~GameViewQt() = default;

// For a product with one executable the single-player button carries the Play caption, so it
// stands for Play here. Null until CreateWidget has built the form.
QPushButton* GameViewQt::PlayButton() const
{
    return m_ui.mySinglePlayerButton;
}

// Made once the page is held by a shared pointer, and before the page
// switcher subscribes: on a finished game the page disables Play first and
// the switcher offers it again.
void GameViewQt::Subscribe()
{
    if (m_subscribed)
        return;
    m_subscribed = true;
    const SharedPtr<GameViewQt> self = GetSharedPtr();
    // Without a balance model the rewards are never asked for, because the request is made only in
    // OnBalanceChanged.
    if (m_balanceModel) {
        m_balanceModel->ResultSignal.Subscribe(self, &GameViewQt::OnBalanceResult);
        m_balanceModel->balance.Changed.Subscribe(self, &GameViewQt::OnBalanceChanged);
    }
    m_actionsModel->ResultSignal.Subscribe(self, &GameViewQt::OnActionsResult);
    m_newsModel->Filled.Subscribe(self, &GameViewQt::OnNewsUpdated);
    m_adModel->StatusSignal.Subscribe(self, &GameViewQt::OnAdStatus);
    m_rewardsModel->ResultSignal.Subscribe(self, &GameViewQt::OnRewardsResult);
    m_session->OnGameStateChanged.Subscribe(self, &GameViewQt::OnGameState);
    if (m_actions)
        m_actions->SignalGetRewardsClicked.Subscribe(self, &GameViewQt::OnGetRewardsClicked);
    if (m_profileView) {
        m_profileView->SignalNetworkIssue.Subscribe(self, &GameViewQt::OnProfileNetworkIssue);
        m_profileView->SignalEditAvatarClicked.Subscribe(self, &GameViewQt::OnEditAvatarClicked);
    }
    if (m_actions) {
        m_actions->SignalShowActionToolTip.Subscribe(self, &GameViewQt::OnShowActionToolTip);
        m_actions->SignalHideActionToolTip.Subscribe(self, &GameViewQt::OnHideActionToolTip);
    }
}

QWidget* GameViewQt::CreateWidget(QWidget* parent)
{
    if (m_page != nullptr)
        return m_page;
    // Before the widget exists, which is harmless to the handlers that touch the form: until
    // m_pageAlive is set they return early.
    Subscribe();
    m_page = new QWidget(parent);
    // This pointer turns null when the parent deletes the widget, while m_page keeps its old
    // value. Code that can run late therefore has to test m_pageAlive, not m_page.
    m_pageAlive = m_page;
    m_ui.setupUi(m_page);
    // The form gives myNewsView no layout of its own; this one, without margins or spacing, lets
    // the news widget fill the column.
    m_newsLayout = new QGridLayout();
    m_newsLayout->setContentsMargins(0, 0, 0, 0);
    m_newsLayout->setSpacing(0);
    m_ui.myNewsView->setLayout(m_newsLayout);
    m_ui.myNewsView->setContentsMargins(0, 0, 0, 0);
    if (m_news)
        m_newsLayout->addWidget(m_news->CreateWidget(m_ui.myNewsView), 0, 0);
    if (m_actions)
        m_actions->CreateWidget(m_ui.myActionsView);
    if (m_profileView)
        m_profileView->CreateWidget(m_ui.myProfileView);
    if (m_links)
        m_links->CreateWidget(m_ui.myWebLinksView);
    connect(m_ui.mySinglePlayerButton, &QPushButton::clicked, this, &GameViewQt::QtSlotSinglePlayerButtonClicked);
    connect(m_ui.myMultiPlayerButton, &QPushButton::clicked, this, &GameViewQt::QtSlotMultiPlayerButtonClicked);
    connect(m_ui.myLogoutLink, &QPushButton::clicked, this, &GameViewQt::QtSlotLogOutClicked);
    connect(m_ui.mySettingsLink, &QPushButton::clicked, this, &GameViewQt::QtSlotSettingsClicked);
    connect(m_ui.myBanner, &widgets::Banner::clicked, this, &GameViewQt::QtSlotBannerClicked);
    // Two play buttons leave the left column 404 pixels, less than its
    // panels need: the column gives way at the links panel's foot rather
    // than push the buttons off the page.
    m_ui.myLeftPane->setMinimumHeight(1);
    // The logo is a direct child of the page and in no layout. Being created after the form, it
    // lies above it, and it has to be placed by hand; PrepareToShow replaces this first position
    // with the centred one.
    m_logo = new widgets::Image(m_page);
    m_logo->move(200, 100);
    m_ui.mySettingsLink->SetCommandStyle();
    m_ui.myLogoutLink->SetCommandStyle();
    // Like the logo, the tooltip floats over the page outside the layouts. It stays hidden until
    // OnShowActionToolTip places it, and m_toolTipPage stays null if no tooltip view was given.
    if (m_actionToolTip) {
        m_toolTipPage = m_actionToolTip->CreateWidget(m_page);
        m_toolTipPage->hide();
    }
    m_ui.myLogoutLink->SetClickSound(utils::Sound::OverlayClose);
    return m_page;
}

// Runs before each showing, so everything it sets must also undo what the last product left
// behind. The panels prepare themselves first; the loading state and the requests come after, so
// that a panel's own preparation cannot wipe them.
void GameViewQt::PrepareToShow()
{
    if (!InGuiWithPage(&GameViewQt::PrepareToShow))
        return;
    if (m_actions)
        m_actions->PrepareToShow();
    if (m_profileView)
        m_profileView->PrepareToShow();
    if (m_links)
        m_links->PrepareToShow();
    if (m_news)
        m_news->PrepareToShow();
    // OnAdStatus only adds images, so without this a second showing would carry the first one's
    // banners as well.
    m_ui.myBanner->Clear();
    const controllers::Configuration::Product product = m_configuration->GetProduct();

    // Hidden unless the product passes the test below, since the previous product may have left
    // the panel visible.
    m_ui.myActionsView->hide();
    if (m_actions && m_achievement && product.hasTarvoSection && !product.gameCode.IsWhiteSpace()) {
        m_actions->ShowLoading();
        // This also sets off the rewards: a change of the balance reaches OnBalanceChanged, which
        // asks for them.
        if (m_balanceModel) {
            m_balanceModel->first = true;
            m_achievement->GetBalance(m_balanceModel);
        }
        // exchange returns the old value. The first showing reads false, raises the flag and asks;
        // a second showing before the answer reads true, leaves the model alone and just shows the
        // loading state until that first answer arrives.
        if (!m_actionsPending.exchange(true)) {
            m_actionsModel->actions.Clear();
            m_actionsModel->productId = product.productId;
            m_actionsModel->flag = false;
            m_achievement->GetActions(m_actionsModel);
        }
        m_ui.myActionsView->show();
    }

    if (m_news) {
        // The notice gets a fresh empty model rather than m_newsModel, which an earlier request
        // may still be filling.
        if (product.news.Count() == 0) {
            // No feed to ask: the notice at once.
            m_news->NewsModelUpdated(SharedPtr<models::NewsModel>(new models::NewsModel()));
        } else if (m_game && !m_newsPending.exchange(true)) {
            m_newsModel->items.Clear();
            m_game->GetNews(m_newsModel);
        }
    }

    // The offers are cleared only once the flag shows that no earlier request is still writing to
    // them.
    if (m_ad && !m_adPending.exchange(true)) {
        m_adModel->offers.Clear();
        m_ad->GetAd(m_adModel);
    }

    m_logoPixmap.load(utils::StringToQString(product.mainLogoImage));
    m_logo->SetPixmap(m_logoPixmap);
    m_logo->resize(310, 110);
    // Centres the logo at the top and relies on the resize just before it: on the 800-pixel page x
    // is 400 - 155 = 245.
    m_logo->move(m_page->width() / 2 - m_logo->width() / 2, 0);
    // The selector names this one widget; a bare background-image rule would be inherited by the
    // panels inside it.
    m_ui.myGameViewBackground->setStyleSheet(QStringLiteral("QWidget#myGameViewBackground{background-image: url(\"") +
                                             utils::StringToQString(product.mainBackgroundImage) +
                                             QStringLiteral("\")}"));
    PreparePlayButtons(product);
    // Read afresh at each showing, so a page shown during a game comes up with its play buttons
    // disabled. Without a game controller they are enabled.
    SetPlayButtonsEnabled(m_game == nullptr || !m_game->IsGameRunning());
    m_ui.myBanner->setVisible(product.mainAdEnabled);
}

// Switches the right column between one button and two. Its total height stays at 540 pixels, 472
// + 68 or 404 + 136, so what the buttons gain the news gives up. Each branch sets heights, font
// and captions in full, because the page is reused and may come from the other one.
void GameViewQt::PreparePlayButtons(const controllers::Configuration::Product& product)
{
    widgets::PushButton* single = m_ui.mySinglePlayerButton;
    widgets::PushButton* multi = m_ui.myMultiPlayerButton;
    if (product.multiPlayerExe.IsEmpty()) {
        m_ui.myPlayButtons->setFixedHeight(68);
        m_ui.myNewsView->setFixedHeight(472);
        single->setStyleSheet(QStringLiteral("font-size: 25px;"));
        single->setText(utils::Tr("GameView", "GameView.PlayButton"));
        // The button is as wide as the news column above it, 267 pixels.
        single->setFixedWidth(m_ui.myNewsView->width());
        single->setFixedHeight(m_ui.myPlayButtons->height());
        // A product with two executables shows it again at the end of the other branch.
        multi->hide();
        return;
    }
    m_ui.myPlayButtons->setFixedHeight(136);
    m_ui.myNewsView->setFixedHeight(404);
    // setFixedHeight has already resized the widget, so height() reads 136 here and each button
    // gets 68.
    const int height = m_ui.myPlayButtons->height() / 2;
    for (widgets::PushButton* button : {single, multi}) {
        button->setStyleSheet(QStringLiteral("font-size: 15px;"));
        button->setFixedWidth(m_ui.myNewsView->width());
        button->setFixedHeight(height);
    }
    single->setText(utils::Tr("GameView", "GameView.SinglePlayerButton"));
    multi->setText(utils::Tr("GameView", "GameView.MultiPlayerButton"));
    multi->show();
}

void GameViewQt::SetPlayButtonsEnabled(bool enabled)
{
    if (!InGuiWithPage(&GameViewQt::SetPlayButtonsEnabled, enabled))
        return;
    if (m_page == nullptr)
        return;
    m_ui.mySinglePlayerButton->setEnabled(enabled);
    m_ui.myMultiPlayerButton->setEnabled(enabled);
}

// Changes only how widgets take keyboard focus, not whether they are enabled. It makes no thread
// switch of its own, so it belongs on the GUI thread. Enabling gives every widget StrongFocus; the
// policies the form or the panels had chosen are not restored.
void GameViewQt::SetEnabled(bool enabled)
{
    if (m_page == nullptr)
        return;
    const Qt::FocusPolicy policy = enabled ? Qt::StrongFocus : Qt::NoFocus;
    std::deque<QWidget*> queue{m_page};
    while (!queue.empty()) {
        QWidget* widget = queue.front();
        queue.pop_front();
        widget->setFocusPolicy(policy);
        // children() also lists layouts and other objects that are not widgets, which the cast
        // filters out. Walking the tree through a queue reaches the panels' inner widgets too.
        for (QObject* child : widget->children()) {
            if (auto* childWidget = qobject_cast<QWidget*>(child))
                queue.push_back(childWidget);
        }
    }
}

void GameViewQt::QtSlotSinglePlayerButtonClicked()
{
    Statistics::GetInstance()->Add(Statistics::TIMED, Statistics::BUSINESS,
                                   hv::common::String("GameView.SinglePlayerButton.Clicked"));
    // Disabled before the signal goes out, so a second click cannot ask for another start while
    // the holder handles this one. The buttons come back when OnGameState hears kNoGame, at the
    // next PrepareToShow with no game running, or when the holder calls SetPlayButtonsEnabled.
    SetPlayButtonsEnabled(false);
    SinglePlayer.Emit();
}

void GameViewQt::QtSlotMultiPlayerButtonClicked()
{
    Statistics::GetInstance()->Add(Statistics::TIMED, Statistics::BUSINESS,
                                   hv::common::String("GameView.MultiPlayerButton.Clicked"));
    // Disables both buttons, as in the single-player slot: the two starts exclude each other.
    SetPlayButtonsEnabled(false);
    MultiPlayer.Emit();
}

void GameViewQt::QtSlotLogOutClicked()
{
    LogOut.Emit();
}

void GameViewQt::QtSlotSettingsClicked()
{
    Settings.Emit();
}

void GameViewQt::QtSlotBannerClicked(QString aUrl)
{
    Statistics::GetInstance()->Add(Statistics::COUNTED, Statistics::BUSINESS,
                                   hv::common::String("GameView.Banner.Clicked"));
    // Unlike the other clicks this one is not passed to the holder; the link opens straight from
    // here.
    utils::OpenWebLink(QUrl(aUrl));
}

void GameViewQt::OnBalanceResult(models::BalanceModel::Result result)
{
    // Other results are dropped without a notice. No widget is touched, so there is no switch to
    // the GUI thread.
    if (result == models::BalanceModel::kNetworkIssue)
        NetworkIssue.Emit();
}

// Asks for the rewards again whenever the balance moves. The new value itself is not used, which
// is why OnRewardsResult can call this with 0.
void GameViewQt::OnBalanceChanged(uint32_t)
{
    // The run's balance also changes for other pages: a product outside the
    // programme has no rewards to ask for.
    const controllers::Configuration::Product product = m_configuration->GetProduct();
    if (!m_achievement || !product.hasTarvoSection || product.gameCode.IsWhiteSpace())
        return;
    // Changes that arrive during a request are folded into one. If the balance moves three times,
    // the first change sends the request, the second and third only raise m_rewardsAgain, and
    // OnRewardsResult then asks once more.
    if (m_rewardsPending.exchange(true)) {
        m_rewardsAgain = true;
        return;
    }
    m_rewardsModel->rewards.Clear();
    m_rewardsModel->first = false;
    m_rewardsModel->owned = true;
    m_achievement->GetRewards(m_rewardsModel);
}

void GameViewQt::OnRewardsResult(models::RewardsModel::Result result, SharedPtr<models::RewardsModel> model)
{
    // A failed request leaves the panel with the rewards it had.
    if (result == models::RewardsModel::kSuccess && m_actions)
        m_actions->SetRewards(model);
    // Lowered on failure as well, and before the repeat below: with the flag still up,
    // OnBalanceChanged would only raise m_rewardsAgain again and send nothing.
    m_rewardsPending = false;
    if (m_rewardsAgain.exchange(false))
        OnBalanceChanged(0);
}

void GameViewQt::OnActionsResult(models::ActionsModel::Result result)
{
    // The plain thread switch is used instead of InGuiWithPage so that the pending flag is lowered
    // even when the page is gone; otherwise no later showing could ask again.
    if (!utils::CallInGuiThread(this, &GameViewQt::OnActionsResult, result))
        return;
    m_actionsPending = false;
    if (!m_actions || m_pageAlive.isNull())
        return;
    m_actions->StopLoading();
    if (result == models::ActionsModel::kSuccess) {
        m_actions->SetActions(m_actionsModel);
        return;
    }
    // Every failure puts the notice in the panel; only a network failure is also reported to the
    // holder.
    m_actions->ShowServiceUnavailable();
    if (result == models::ActionsModel::kNetworkIssue)
        NetworkIssue.Emit();
}

void GameViewQt::OnNewsUpdated()
{
    // The panel has read the model before the next showing may refill it.
    if (m_news)
        m_news->NewsModelUpdated(m_newsModel);
    // The one place that lowers this flag, so each GetNews has to end in Filled before another
    // showing can ask for news.
    m_newsPending = false;
}

void GameViewQt::OnAdStatus(models::AdModel::Status status)
{
    // As in OnActionsResult, the flag is lowered before the page is checked.
    if (!utils::CallInGuiThread(this, &GameViewQt::OnAdStatus, status))
        return;
    m_adPending = false;
    if (m_pageAlive.isNull() || status != models::AdModel::kSuccess)
        return;
    for (uint32_t i = 0; i < m_adModel->offers.Count(); ++i) {
        const models::AdModel::Offer& offer = m_adModel->offers.At(i);
        // Only offers with bannerSize 0 go into the banner: of three offers with sizes 0, 1 and 0,
        // the first and the third are added.
        if (offer.bannerSize == 0)
            m_ui.myBanner->AddImage(utils::StringToQString(offer.image), utils::StringToQString(offer.link));
    }
}

void GameViewQt::OnGameState(Session::GameState state)
{
    if (!InGuiWithPage(&GameViewQt::OnGameState, state))
        return;
    // Any state other than kNoGame disables the buttons, a game that has just finished included;
    // the page switcher subscribes later and so enables them after this.
    SetPlayButtonsEnabled(state == Session::kNoGame);
}

void GameViewQt::OnGetRewardsClicked()
{
    Statistics::GetInstance()->Add(Statistics::COUNTED, Statistics::BUSINESS,
                                   hv::common::String("GameView.GetRewards.Clicked"));
    Rewards.Emit();
}

void GameViewQt::OnProfileNetworkIssue()
{
    NetworkIssue.Emit();
}

void GameViewQt::OnEditAvatarClicked()
{
    ChangeAvatar.Emit();
}

void GameViewQt::OnShowActionToolTip(widgets::ActionToolTip toolTip)
{
    if (!InGuiWithPage(&GameViewQt::OnShowActionToolTip, toolTip))
        return;
    if (m_toolTipPage == nullptr)
        return;
    // The tooltip is a child of the page, so the panel's corner has to be expressed in page
    // coordinates.
    const QPoint p = m_ui.myActionsView->mapTo(m_page, QPoint(0, 0));
    m_actionToolTip->SetAction(toolTip.action);
    // Only x follows the panel: with the panel at x = 0 and 320 wide, the tooltip starts at 320,
    // flush with its right edge. The height on the page is always kTooltipTop.
    m_toolTipPage->move(p.x() + m_ui.myActionsView->width(), kTooltipTop);
    m_toolTipPage->show();
    // Keeps the tooltip above its siblings on the page, the form and the logo.
    m_toolTipPage->raise();
}

void GameViewQt::OnHideActionToolTip()
{
    // A late hide can arrive after the page is deleted; the tooltip went with it as its child, so
    // the pointer must not be used then.
    if (!InGuiWithPage(&GameViewQt::OnHideActionToolTip))
        return;
    if (m_toolTipPage != nullptr)
        m_toolTipPage->hide();
}

} // namespace launcher
