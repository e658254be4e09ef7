#include "launcher/views/ApplicationViewQt.h"

#include "hv/common/Logger.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/win/PlatformUtils.h"
#include "launcher/widgets/FrameWidgets.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

using hv::common::SharedPtr;
using hv::common::String;

ApplicationViewQt::ApplicationViewQt(
    SharedPtr<controllers::Configuration> configuration, SharedPtr<controllers::Session> session,
    SharedPtr<controllers::IssueReporter> issueReporter, SharedPtr<controllers::Game> game,
    SharedPtr<controllers::Profile> profile, SharedPtr<controllers::Statistics> statistics,
    SharedPtr<controllers::Achievement> achievement, SharedPtr<controllers::Survey> survey,
    SharedPtr<LoginViewQt> login, SharedPtr<CreateAccountViewQt> createAccount, SharedPtr<SettingsViewQt> settings,
    SharedPtr<WelcomeViewQt> welcome, SharedPtr<GameViewQt> gameView, SharedPtr<SaveGameSyncViewQt> saveGameSync,
    SharedPtr<NetworkIssueViewQt> networkIssue, SharedPtr<SavegameSyncIssueViewQt> savegameSyncIssue,
    SharedPtr<AfterActionViewQt> afterAction, SharedPtr<RewardsViewQt> rewards,
    SharedPtr<ChangeAvatarViewQt> changeAvatar, SharedPtr<ServiceUnavailableViewQt> serviceUnavailable,
    SharedPtr<BannedViewQt> banned, SharedPtr<GameRunningViewQt> gameRunning,
    SharedPtr<TarvoUnavailableViewQt> tarvoUnavailable, SharedPtr<FrameViewQt> frame,
    SharedPtr<SurveyViewQt> surveyView)
    : m_configuration(std::move(configuration)),
      m_session(std::move(session)),
      m_issueReporter(std::move(issueReporter)),
      m_game(std::move(game)),
      m_profile(std::move(profile)),
      m_statistics(std::move(statistics)),
      m_achievement(std::move(achievement)),
      m_survey(std::move(survey)),
      m_login(std::move(login)),
      m_createAccount(std::move(createAccount)),
      m_settings(std::move(settings)),
      m_welcome(std::move(welcome)),
      m_gameView(std::move(gameView)),
      m_saveGameSync(std::move(saveGameSync)),
      m_networkIssue(std::move(networkIssue)),
      m_savegameSyncIssue(std::move(savegameSyncIssue)),
      m_afterAction(std::move(afterAction)),
      m_rewards(std::move(rewards)),
      m_changeAvatar(std::move(changeAvatar)),
      m_serviceUnavailable(std::move(serviceUnavailable)),
      m_banned(std::move(banned)),
      m_gameRunning(std::move(gameRunning)),
      m_tarvoUnavailable(std::move(tarvoUnavailable)),
      m_frame(std::move(frame)),
      m_surveyView(std::move(surveyView))
{
}

ApplicationViewQt::~ApplicationViewQt()
{
    delete m_window;
}

void ApplicationViewQt::Start()
{
    m_configuration->countryListPath = utils::GetBaseDirectory() + "data/resources/" + "country_list.txt";
    if (m_window != nullptr)
        return;
    m_window = new widgets::Window();
    m_window->setObjectName(QStringLiteral("MainWindow"));
    m_window->setWindowTitle(QStringLiteral("Corvane Game Launcher"));
    m_window->setFixedSize(kWidth, kHeight);
    auto* central = new QWidget(m_window);
    central->setObjectName(QStringLiteral("Central"));
    central->resize(kWidth, kHeight);
    m_window->setCentralWidget(central);
    m_pages = new StackWidget(central, false);
    BuildApplicationPage();
    m_session->OnGameStateChanged.Subscribe(GetSharedPtr(), &ApplicationViewQt::OnGameState);
    // Without its pipes a started game can neither show who plays nor
    // reach its savegames; the launcher still lets the user sign in.
    if (m_game->Start())
        HV_LOG_INFO << "Serving the game's pipes";
    else
        HV_LOG_ERROR << "Could not open the game's pipes";
}

void ApplicationViewQt::OnGameState(controllers::Session::GameState state)
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::OnGameState, state))
        return;
    if (m_window != nullptr)
        m_window->SetQuitWithoutWarning(state != controllers::Session::kGameStarted);
}

void ApplicationViewQt::BuildApplicationPage()
{
    QWidget* frame = m_frame->CreateWidget(nullptr);
    m_inner = new StackWidget(frame, false);
    m_inner->AddWidget(String(kLoginPage), m_login->CreateWidget(m_inner));
    m_inner->AddWidget(String(kGamePage), m_gameView->CreateWidget(m_inner));
    m_frame->SetContent(m_inner);
    AddPage(String(kApplicationPage), frame);
    QObject::connect(m_login.Get(), &LoginViewQt::QtSignalLoggedIn, this, &ApplicationViewQt::ShowGame);
}

void ApplicationViewQt::AddPage(const String& name, QWidget* page)
{
    m_pages->AddWidget(name, page);
}

void ApplicationViewQt::ShowPage(const String& name)
{
    m_pages->ShowWidget(name);
}

void ApplicationViewQt::ShowWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ApplicationViewQt::ShowLogIn()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowLogIn))
        return;
    ShowWindow();
    if (m_session->GetAuthenticationState() == controllers::Session::kLoggedIn) {
        ShowGame();
        return;
    }
    m_login->PrepareToShow();
    m_inner->ShowWidget(String(kLoginPage));
    ShowPage(String(kApplicationPage));
}

void ApplicationViewQt::ShowGame()
{
    m_gameView->PrepareToShow();
    m_inner->ShowWidget(String(kGamePage));
    ShowPage(String(kApplicationPage));
}

} // namespace launcher
