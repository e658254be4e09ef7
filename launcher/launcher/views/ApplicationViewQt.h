/*
 * Holds the launcher's controllers, models and page views together and turns their signals into
 * page changes. The constructor takes the controllers and pages as shared pointers; Start has to
 * follow, because it builds the window and makes the subscriptions. After that the Show calls
 * bring pages forward through two kinds of private helper, one that sizes the window and raises a
 * main page, and one that shows an overlay page by name. The private On handlers take the answers
 * of the game, login, save sync and survey steps and choose what comes next.
 */
#pragma once

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/PendingServices.h"
#include "launcher/controllers/Session.h"
#include "launcher/models/LogInModel.h"
#include "launcher/models/StatisticsModel.h"
#include "launcher/views/FrameViewQt.h"
#include "launcher/views/GameViewQt.h"
#include "launcher/views/LoginViewQt.h"
#include "launcher/views/NoticeViews.h"
#include "launcher/views/PendingViews.h"
#include "launcher/views/RewardsViewQt.h"
#include "launcher/views/SaveGameSyncViewQt.h"
#include "launcher/views/WelcomeViewQt.h"
#include "launcher/views/SettingsViewQt.h"

// Declared only, since the class keeps just a pointer to it; code that calls into the layout must
// include the Qt header itself.
class QGridLayout;

namespace launcher {

// Incomplete here too: a caller of MainStack or OverlayStack needs the widget's own header before
// it can use the result.
class StackWidget;
namespace widgets {
class Window;
}

// The page switcher: owns the launcher's one main window with its frame
// and two page stacks (the full-window pages, and the pages shown over
// them with a history), and decides which page is in front from what the
// pages, its models and the controllers signal. Every public operation may
// be called from any thread; those that touch widgets move to the GUI
// thread and wait there.
class ApplicationViewQt : public QObject, public hv::common::IntrusivePtrBase<ApplicationViewQt> {
    Q_OBJECT
public:
    static constexpr int kLoginWidth = 604;
    static constexpr int kLoginHeight = 378;
    // A page fixed at 800 by 600, as the avatar page is, leaves 4 pixels of width and 18 of height
    // within this size.
    static constexpr int kGameWidth = 804;
    static constexpr int kGameHeight = 618;
    // Products whose window stays up while their game runs.
    static constexpr uint32_t kKeepWindowProducts[] = {26, 35};

    // No shared pointer owns the object while its constructor runs, so a subscription that needs
    // GetSharedPtr has to wait for Start. The parameters come in the order of the members below;
    // keep the two in step when adding a page, because members are initialised in declaration
    // order whatever the initialiser list says.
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
                      hv::common::SharedPtr<AfterActionViewQt> afterAction,
                      hv::common::SharedPtr<RewardsViewQt> rewards,
                      hv::common::SharedPtr<ChangeAvatarViewQt> changeAvatar,
                      hv::common::SharedPtr<ServiceUnavailableViewQt> serviceUnavailable,
                      hv::common::SharedPtr<BannedViewQt> banned,
                      hv::common::SharedPtr<GameRunningViewQt> gameRunning,
                      hv::common::SharedPtr<TarvoUnavailableViewQt> tarvoUnavailable,
                      hv::common::SharedPtr<FrameViewQt> frame, hv::common::SharedPtr<SurveyViewQt> surveyView);
    // After the destructor's body the members go in reverse order of declaration: the models
    // first, then the pages, then the controllers. A page can therefore still reach its
    // controllers while it is being released.
    ~ApplicationViewQt() override;

    // Builds the window (hidden), subscribes to every source, points the
    // configuration at the country list and serves the game's pipes.
    void Start();

    // A caller on another thread waits until the GUI thread has done the work, so it must not hold
    // a lock that the GUI thread may need in the meantime.
    void ShowLogin();
    void ShowGame();
    void ShowWelcome();
    void ShowCreateAccount();
    void OnLoggedIn();
    void ShowLoginWithWrongCredentials();
    void ShowLoginWithNetworkIssue();
    void ShowLoginWithServiceUnavailable();
    void ShowSettings();
    void ShowChangeAvatar();
    void ShowSurvey();
    // The flag concerns the overlay history. ShowRewardsRemembered and ShowRewardsForgotten are
    // the forms without a parameter, which a signal that carries no argument can call.
    void ShowRewards(bool remember);
    // The reason is an enumeration nested in the page's class, and a nested type cannot be forward
    // declared, so this header has to include the page's full header. The same holds for the other
    // nested enumerations in these signatures.
    void ShowBanned(BannedViewQt::BannedReason reason);
    void ShowNetworkIssue();
    void ShowServiceUnavailable();
    void ShowTarvoUnavailable();
    void ShowGameRunning();
    void ShowAfterAction();
    void ShowSaveGameSync(SaveGameSyncViewQt::ContinueType type);
    void ShowFailedToStartGame();
    void CloseOverlayPage();
    void ReturnFromOverlay();
    void OnOverlayPageClosed();
    void HideOverlay();
    void DismissOverlay();
    void Minimize();
    void QuitApplication();
    void OnQuitRequested();
    void QuitWithStatistics();

    // The title for an environment: the bare title in production.
    static QString WindowTitle(controllers::Configuration::Environment environment);
    // Keeps the window's centre, clamped to x > 0 and y > 30.
    void SetWindowSize(int width, int height);

    // Null until the window is built. The caller gets a plain pointer and no share in the window's
    // lifetime.
    widgets::Window* GetWindow() const { return m_window; }
    // This and the other accessors that return a reference dereference the shared pointer
    // unchecked, so the member must be set. The reference is good only as long as something still
    // owns the view.
    FrameViewQt& Frame() { return *m_frame; }
    StackWidget* MainStack() const { return m_mainStack; }
    StackWidget* OverlayStack() const { return m_overlayStack; }
    LoginViewQt& Login() { return *m_login; }
    GameViewQt& GameView() { return *m_gameView; }
    SettingsViewQt& Settings() { return *m_settings; }
    SaveGameSyncViewQt& SaveGameSync() { return *m_saveGameSync; }
    SurveyViewQt& SurveyView() { return *m_surveyView; }
    AfterActionViewQt& AfterAction() { return *m_afterAction; }
    BannedViewQt& Banned() { return *m_banned; }
    RewardsViewQt& Rewards() { return *m_rewards; }
    NetworkIssueViewQt& NetworkIssue() { return *m_networkIssue; }
    ServiceUnavailableViewQt& ServiceUnavailable() { return *m_serviceUnavailable; }
    TarvoUnavailableViewQt& TarvoUnavailable() { return *m_tarvoUnavailable; }
    models::StartGameModel& OnlineStartModel() { return *m_onlineStart; }
    bool AreMainPagesEnabled() const { return m_pagesEnabled; }

private:
    void BuildWindow();
    void Subscribe();
    // A main page: the window sized for it, the page prepared, then raised.
    void SizeWindowForMainPage(int width, int height);
    // Comes last of the three steps, so that the window already has its new size when the page
    // reaches the front.
    void RaiseMainPage(const char* name);
    void ShowOverlayPage(const char* name, bool remember);
    // A template, so the notice pages need no common base class, only the members that the body
    // uses. The body is not in the header, so calls can be instantiated only where it is visible.
    template <typename Notice>
    void ShowNotice(Notice& notice, const char* name, bool remember, bool showWindow);
    void SetPagesEnabled(bool enabled);
    void SetQuitEnabled(bool enabled);
    void RestoreWindow();
    // The product list above holds 26 and 35: a game of product 26 leaves the window up, while 27
    // is not in the list.
    bool KeepsWindowWhilePlaying() const;
    bool AfterGameReportEnabled() const;
    void GoBackOnOverlay();

    // The handlers take their enumerations by value, so an argument stays valid when the call is
    // carried over to another thread.
    void OnGameStateChanged(controllers::Session::GameState state);
    void OnIssue(controllers::IssueReporter::IssueType type);
    void OnLogInFailed(models::LogInModel::FailReason reason);
    void OnGameStartFailed();
    void OnSaveGameSyncContinue();
    void OnSaveGameSyncQuit();
    void OnBannedOk();
    void OnLogOut();
    void PlaySinglePlayer();
    void PlayMultiPlayer();
    void PlayOffline();
    void ShowSaveGameSyncToPlay();
    void LogInNewAccount();
    void StartSync();
    void ShowRewardsRemembered();
    void ShowRewardsForgotten();
    void ShowSurveyFromAfterAction();
    void OnSurveyClosedWithReport();
    void OnSurveyClosedWithSync();
    void OnSurveyClosedFromAfterAction();
    void OnStatisticsSent(models::StatisticsModel::Result result);
    void ShowTemporarilyBanned();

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
    hv::common::SharedPtr<AfterActionViewQt> m_afterAction;
    hv::common::SharedPtr<RewardsViewQt> m_rewards;
    hv::common::SharedPtr<ChangeAvatarViewQt> m_changeAvatar;
    hv::common::SharedPtr<ServiceUnavailableViewQt> m_serviceUnavailable;
    hv::common::SharedPtr<BannedViewQt> m_banned;
    hv::common::SharedPtr<GameRunningViewQt> m_gameRunning;
    hv::common::SharedPtr<TarvoUnavailableViewQt> m_tarvoUnavailable;
    hv::common::SharedPtr<FrameViewQt> m_frame;
    hv::common::SharedPtr<SurveyViewQt> m_surveyView;
    // These four models are not constructor arguments, so this class has to set them itself.
    // OnlineStartModel dereferences the first one without a check and must not be called before
    // that.
    hv::common::SharedPtr<models::StartGameModel> m_onlineStart;
    hv::common::SharedPtr<models::StartGameModel> m_offlineStart;
    hv::common::SharedPtr<models::LogInModel> m_newAccountLogIn;
    hv::common::SharedPtr<models::StatisticsModel> m_statisticsModel;
    // Plain pointers, which do not keep the widgets alive; in Qt a widget with a parent is deleted
    // along with that parent.
    StackWidget* m_mainStack = nullptr;
    StackWidget* m_overlayStack = nullptr;
    QGridLayout* m_gridLayout = nullptr;
    QWidget* m_centralWidget = nullptr;
    widgets::Window* m_window = nullptr;
    hv::common::String m_surveyAddress;
    // Starts true, so AreMainPagesEnabled reports enabled pages before the first change.
    bool m_pagesEnabled = true;
};

} // namespace launcher
