#pragma once

#include <QPointer>
#include <QObject>
#include <QPixmap>

#include <atomic>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/PendingServices.h"
#include "launcher/controllers/Session.h"
#include "launcher/models/OnlineModels.h"
#include "launcher/views/ActionToolTipViewQt.h"
#include "launcher/views/ActionsViewQt.h"
#include "launcher/views/LinksViewQt.h"
#include "launcher/views/NewsViewQt.h"
#include "launcher/views/PendingViews.h"
#include "launcher/views/ViewQt.h"
#include "launcher/widgets/ActionWidget.h"

class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

namespace launcher {

namespace widgets {
class Banner;
class Image;
class LinkButton;
class PushButton;
} // namespace widgets

// The game page's widget tree: a header with the settings and log-out
// links over the product's background, the left column of panel
// placeholders, the news column, the banner and the play buttons.
class Ui_GameView {
public:
    QGridLayout* gridLayout = nullptr;
    QWidget* myGameView = nullptr;
    QVBoxLayout* verticalLayout_4 = nullptr;
    QWidget* myHeader = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QWidget* widget = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    widgets::LinkButton* mySettingsLink = nullptr;
    widgets::LinkButton* myLogoutLink = nullptr;
    QWidget* myGameViewBackground = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QWidget* myPlayButtons = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QSpacerItem* horizontalSpacer_2 = nullptr;
    QWidget* widget_10 = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    widgets::PushButton* mySinglePlayerButton = nullptr;
    widgets::PushButton* myMultiPlayerButton = nullptr;
    QWidget* widget_9 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QWidget* widget_7 = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QSpacerItem* horizontalSpacer_3 = nullptr;
    QWidget* myNewsView = nullptr;
    widgets::Banner* myBanner = nullptr;
    QHBoxLayout* horizontalLayout_5 = nullptr;
    QWidget* myLeftPane = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QWidget* myProfileView = nullptr;
    QWidget* myUpperContentWidget = nullptr;
    QHBoxLayout* horizontalLayout_6 = nullptr;
    QWidget* myActionsView = nullptr;
    QWidget* myLeftSpacer1 = nullptr;
    QWidget* myLowerContentWidget = nullptr;
    QVBoxLayout* verticalLayout_5 = nullptr;
    QWidget* myWebLinksView = nullptr;
    QSpacerItem* verticalSpacer = nullptr;

    void setupUi(QWidget* GameView);
    void retranslateUi(QWidget* GameView);
};

// The signed-in page: it builds its panels into its form, asks the
// services for what they show each time it is shown, and tells its holder
// what the user chose; its holder switches pages and starts the game.
class GameViewQt : public QObject, public hv::common::IntrusivePtrBase<GameViewQt>, public ViewQt {
    Q_OBJECT
public:
    static constexpr int kTooltipTop = 157;

    GameViewQt(hv::common::SharedPtr<controllers::Configuration> configuration,
               hv::common::SharedPtr<controllers::Ad> ad, hv::common::SharedPtr<controllers::Game> game,
               hv::common::SharedPtr<controllers::Profile> profile,
               hv::common::SharedPtr<controllers::Achievement> achievement,
               hv::common::SharedPtr<controllers::IssueReporter> issueReporter,
               hv::common::SharedPtr<controllers::Session> session, hv::common::SharedPtr<ActionsViewQt> actions,
               hv::common::SharedPtr<ActionToolTipViewQt> actionToolTip, hv::common::SharedPtr<NewsViewQt> news,
               hv::common::SharedPtr<ProfileViewQt> profileView, hv::common::SharedPtr<LinksViewQt> links);
    ~GameViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    // From any thread.
    void PrepareToShow() override;

    // Keyboard focus of the page and everything on it, panels included.
    void SetEnabled(bool enabled);
    // Both play buttons, from any thread: a second start is never offered
    // while one is under way.
    void SetPlayButtonsEnabled(bool enabled);

    // What the page's holder acts on, in this order; Play raises
    // SinglePlayer.
    hv::common::Signal Settings;
    hv::common::Signal SinglePlayer;
    hv::common::Signal MultiPlayer;
    hv::common::Signal Rewards;
    hv::common::Signal NetworkIssue;
    hv::common::Signal ServiceUnavailable;
    hv::common::Signal ChangeAvatar;
    hv::common::Signal LogOut;

    QPushButton* PlayButton() const;
    const Ui_GameView& Form() const { return m_ui; }
    QWidget* ToolTipPage() const { return m_toolTipPage; }
    widgets::Image* Logo() const { return m_logo; }
    const hv::common::SharedPtr<models::RewardsModel>& RewardsModel() const { return m_rewardsModel; }
    bool AdPending() const { return m_adPending; }

public Q_SLOTS:
    void QtSlotSinglePlayerButtonClicked();
    void QtSlotMultiPlayerButtonClicked();
    void QtSlotLogOutClicked();
    void QtSlotSettingsClicked();
    void QtSlotBannerClicked(QString aUrl);

private:
    // CallInGuiThread, and on the GUI thread true only while the page's
    // widget lives: its holder's parent may delete it before an answer
    // that is on its way.
    template <typename... Params, typename... Args>
    bool InGuiWithPage(void (GameViewQt::*member)(Params...), Args&&... args)
    {
        return utils::CallInGuiThread(this, member, std::forward<Args>(args)...) && !m_pageAlive.isNull();
    }
    void Subscribe();
    void PreparePlayButtons(const controllers::Configuration::Product& product);
    void OnBalanceResult(models::BalanceModel::Result result);
    void OnBalanceChanged(uint32_t balance);
    void OnActionsResult(models::ActionsModel::Result result);
    void OnNewsUpdated();
    void OnAdStatus(models::AdModel::Status status);
    void OnRewardsResult(models::RewardsModel::Result result, hv::common::SharedPtr<models::RewardsModel> model);
    void OnGameState(controllers::Session::GameState state);
    void OnGetRewardsClicked();
    void OnProfileNetworkIssue();
    void OnEditAvatarClicked();
    void OnShowActionToolTip(widgets::ActionToolTip toolTip);
    void OnHideActionToolTip();

    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::Ad> m_ad;
    hv::common::SharedPtr<controllers::Game> m_game;
    hv::common::SharedPtr<controllers::Profile> m_profile;
    hv::common::SharedPtr<controllers::Achievement> m_achievement;
    hv::common::SharedPtr<controllers::IssueReporter> m_issueReporter;
    hv::common::SharedPtr<controllers::Session> m_session;
    hv::common::SharedPtr<ActionsViewQt> m_actions;
    hv::common::SharedPtr<ActionToolTipViewQt> m_actionToolTip;
    hv::common::SharedPtr<NewsViewQt> m_news;
    hv::common::SharedPtr<ProfileViewQt> m_profileView;
    hv::common::SharedPtr<LinksViewQt> m_links;
    // The run's one balance, shared with the actions panel and other pages.
    hv::common::SharedPtr<models::BalanceModel> m_balanceModel;
    hv::common::SharedPtr<models::ActionsModel> m_actionsModel{new models::ActionsModel()};
    hv::common::SharedPtr<models::NewsModel> m_newsModel{new models::NewsModel()};
    hv::common::SharedPtr<models::AdModel> m_adModel{new models::AdModel()};
    hv::common::SharedPtr<models::RewardsModel> m_rewardsModel{new models::RewardsModel()};
    // One request a model at a time: the controller fills the model that a
    // second request would clear.
    std::atomic<bool> m_newsPending{false};
    std::atomic<bool> m_actionsPending{false};
    std::atomic<bool> m_adPending{false};
    std::atomic<bool> m_rewardsPending{false};
    // A balance change while the rewards are asked for asks again after.
    std::atomic<bool> m_rewardsAgain{false};
    bool m_subscribed = false;
    QWidget* m_page = nullptr;
    QPointer<QWidget> m_pageAlive;
    Ui_GameView m_ui;
    QGridLayout* m_newsLayout = nullptr;
    widgets::Image* m_logo = nullptr;
    QPixmap m_logoPixmap;
    QWidget* m_toolTipPage = nullptr;
};

} // namespace launcher
