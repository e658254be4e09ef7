#pragma once

#include <QObject>

#include <atomic>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/PendingServices.h"
#include "launcher/controllers/Session.h"
#include "launcher/models/OnlineModels.h"
#include "launcher/views/ActionToolTipViewQt.h"
#include "launcher/views/ActionsViewQt.h"
#include "launcher/views/NewsViewQt.h"
#include "launcher/views/PendingViews.h"
#include "launcher/views/ViewQt.h"

class QLabel;
class QPushButton;

namespace launcher {

class CenterWidget;

// The signed-in page: who is signed in, and the Play button; its holder
// starts the game.
class GameViewQt : public QObject, public hv::common::IntrusivePtrBase<GameViewQt>, public ViewQt {
    Q_OBJECT
public:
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
    void PrepareToShow() override;

    void SetEnabled(bool enabled);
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

    QPushButton* PlayButton() const { return m_play; }
    QLabel* Status() const { return m_status; }
    QLabel* UserName() const { return m_user; }

private:
    void QtSlotPlay();
    void PlacePanels(CenterWidget* page, QWidget* panel);
    void OnGameState(controllers::Session::GameState state);
    void OnNewsUpdated();
    void OnActionsResult(models::ActionsModel::Result result);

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
    hv::common::SharedPtr<models::NewsModel> m_newsModel{new models::NewsModel()};
    hv::common::SharedPtr<models::ActionsModel> m_actionsModel{new models::ActionsModel()};
    // One request a model at a time: the controller fills the model that a
    // second request would clear.
    std::atomic<bool> m_newsPending{false};
    std::atomic<bool> m_actionsPending{false};
    bool m_subscribed = false;
    QWidget* m_page = nullptr;
    QWidget* m_actionsWidget = nullptr;
    QLabel* m_user = nullptr;
    QPushButton* m_play = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace launcher
