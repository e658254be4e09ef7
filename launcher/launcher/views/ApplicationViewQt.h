#pragma once

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/PendingServices.h"
#include "launcher/controllers/Session.h"
#include "launcher/views/FrameViewQt.h"
#include "launcher/views/GameViewQt.h"
#include "launcher/views/LoginViewQt.h"
#include "launcher/views/PendingViews.h"

namespace launcher {

class StackWidget;
namespace widgets {
class Window;
}

// Owns the main window and the stack its pages are shown in; within its
// own frame, the pages of the signed-out and signed-in launcher.
class ApplicationViewQt : public QObject, public hv::common::IntrusivePtrBase<ApplicationViewQt> {
    Q_OBJECT
public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 600;
    // Names in the window's stack and in the frame's own.
    static constexpr const char* kApplicationPage = "Application";
    static constexpr const char* kLoginPage = "Login";
    static constexpr const char* kGamePage = "Game";

    ApplicationViewQt(hv::common::SharedPtr<controllers::Configuration> configuration,
                      hv::common::SharedPtr<controllers::Session> session,
                      hv::common::SharedPtr<controllers::IssueReporter> issueReporter,
                      hv::common::SharedPtr<controllers::Game> game,
                      hv::common::SharedPtr<controllers::Profile> profile,
                      hv::common::SharedPtr<controllers::Statistics> statistics,
                      hv::common::SharedPtr<controllers::Achievement> achievement,
                      hv::common::SharedPtr<controllers::Survey> survey, hv::common::SharedPtr<LoginViewQt> login,
                      hv::common::SharedPtr<CreateAccountViewQt> createAccount,
                      hv::common::SharedPtr<SettingsViewQt> settings, hv::common::SharedPtr<WelcomeViewQt> welcome,
                      hv::common::SharedPtr<GameViewQt> gameView,
                      hv::common::SharedPtr<SaveGameSyncViewQt> saveGameSync,
                      hv::common::SharedPtr<NetworkIssueViewQt> networkIssue,
                      hv::common::SharedPtr<SavegameSyncIssueViewQt> savegameSyncIssue,
                      hv::common::SharedPtr<AfterActionViewQt> afterAction,
                      hv::common::SharedPtr<RewardsViewQt> rewards,
                      hv::common::SharedPtr<ChangeAvatarViewQt> changeAvatar,
                      hv::common::SharedPtr<ServiceUnavailableViewQt> serviceUnavailable,
                      hv::common::SharedPtr<BannedViewQt> banned,
                      hv::common::SharedPtr<GameRunningViewQt> gameRunning,
                      hv::common::SharedPtr<TarvoUnavailableViewQt> tarvoUnavailable,
                      hv::common::SharedPtr<FrameViewQt> frame, hv::common::SharedPtr<SurveyViewQt> surveyView);
    ~ApplicationViewQt() override;

    // Makes the window and its stack; sets where the country list lies.
    void Start();
    void AddPage(const hv::common::String& name, QWidget* page);
    void ShowPage(const hv::common::String& name);
    void ShowWindow();
    // The launcher after its start-up: signed in already or the sign-in.
    void ShowLogIn();
    void ShowGame();

    widgets::Window* GetWindow() const { return m_window; }
    FrameViewQt& Frame() { return *m_frame; }
    StackWidget* Pages() const { return m_pages; }
    StackWidget* ApplicationPages() const { return m_inner; }
    LoginViewQt& Login() { return *m_login; }
    GameViewQt& GameView() { return *m_gameView; }
    SettingsViewQt& Settings() { return *m_settings; }

private:
    void BuildApplicationPage();
    // While a game runs, quitting asks first: the game would lose its pipes.
    void OnGameState(controllers::Session::GameState state);

    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::Session> m_session;
    hv::common::SharedPtr<controllers::IssueReporter> m_issueReporter;
    hv::common::SharedPtr<controllers::Game> m_game;
    hv::common::SharedPtr<controllers::Profile> m_profile;
    hv::common::SharedPtr<controllers::Statistics> m_statistics;
    hv::common::SharedPtr<controllers::Achievement> m_achievement;
    hv::common::SharedPtr<controllers::Survey> m_survey;
    hv::common::SharedPtr<LoginViewQt> m_login;
    hv::common::SharedPtr<CreateAccountViewQt> m_createAccount;
    hv::common::SharedPtr<SettingsViewQt> m_settings;
    hv::common::SharedPtr<WelcomeViewQt> m_welcome;
    hv::common::SharedPtr<GameViewQt> m_gameView;
    hv::common::SharedPtr<SaveGameSyncViewQt> m_saveGameSync;
    hv::common::SharedPtr<NetworkIssueViewQt> m_networkIssue;
    hv::common::SharedPtr<SavegameSyncIssueViewQt> m_savegameSyncIssue;
    hv::common::SharedPtr<AfterActionViewQt> m_afterAction;
    hv::common::SharedPtr<RewardsViewQt> m_rewards;
    hv::common::SharedPtr<ChangeAvatarViewQt> m_changeAvatar;
    hv::common::SharedPtr<ServiceUnavailableViewQt> m_serviceUnavailable;
    hv::common::SharedPtr<BannedViewQt> m_banned;
    hv::common::SharedPtr<GameRunningViewQt> m_gameRunning;
    hv::common::SharedPtr<TarvoUnavailableViewQt> m_tarvoUnavailable;
    hv::common::SharedPtr<FrameViewQt> m_frame;
    hv::common::SharedPtr<SurveyViewQt> m_surveyView;
    widgets::Window* m_window = nullptr;
    StackWidget* m_pages = nullptr;
    StackWidget* m_inner = nullptr;
};

} // namespace launcher
