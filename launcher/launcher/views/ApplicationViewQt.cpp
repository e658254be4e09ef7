#include "launcher/views/ApplicationViewQt.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "hv/common/Assert.h"
#include "hv/common/Logger.h"
#include "hv/common/win/Process.h"
#include "hv/stats/Statistics.h"
#include "launcher/controllers/Constants.h"
#include "launcher/utils/LauncherStyle.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/win/PlatformUtils.h"
#include "launcher/widgets/FrameWidgets.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

using controllers::Session;
using hv::common::SharedPtr;
using hv::common::String;

namespace {
constexpr const char* kLogin = "Login";
constexpr const char* kCreateAccount = "CreateAccount";
constexpr const char* kGame = "Game";
constexpr const char* kWelcome = "WelcomeView";
constexpr const char* kSettings = "Settings";
constexpr const char* kNetworkIssue = "NetworkIssue";
constexpr const char* kSaveGameSync = "SaveGameSync";
constexpr const char* kRewards = "Rewards";
constexpr const char* kChangeAvatar = "ChangeAvatarView";
constexpr const char* kServiceUnavailable = "ServiceUnavailable";
constexpr const char* kBanned = "Banned";
constexpr const char* kAfterAction = "AfterAction";
constexpr const char* kGameRunning = "GameRunning";
constexpr const char* kTarvoUnavailable = "TarvoUnavailable";
constexpr const char* kSurvey = "Survey";
} // namespace

ApplicationViewQt::ApplicationViewQt(
    SharedPtr<controllers::Configuration> configuration, SharedPtr<Session> session,
    SharedPtr<controllers::IssueReporter> issueReporter, SharedPtr<controllers::Game> game,
    SharedPtr<controllers::Profile> profile, SharedPtr<controllers::Statistics> statistics,
    SharedPtr<controllers::Achievement> achievement, SharedPtr<controllers::Survey> survey,
    SharedPtr<LoginViewQt> login, SharedPtr<CreateAccountViewQt> createAccount, SharedPtr<SettingsViewQt> settings,
    SharedPtr<WelcomeViewQt> welcome, SharedPtr<GameViewQt> gameView, SharedPtr<SaveGameSyncViewQt> saveGameSync,
    SharedPtr<NetworkIssueViewQt> networkIssue, SharedPtr<AfterActionViewQt> afterAction,
    SharedPtr<RewardsViewQt> rewards, SharedPtr<ChangeAvatarViewQt> changeAvatar,
    SharedPtr<ServiceUnavailableViewQt> serviceUnavailable, SharedPtr<BannedViewQt> banned,
    SharedPtr<GameRunningViewQt> gameRunning, SharedPtr<TarvoUnavailableViewQt> tarvoUnavailable,
    SharedPtr<FrameViewQt> frame, SharedPtr<SurveyViewQt> surveyView)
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
      m_afterAction(std::move(afterAction)),
      m_rewards(std::move(rewards)),
      m_changeAvatar(std::move(changeAvatar)),
      m_serviceUnavailable(std::move(serviceUnavailable)),
      m_banned(std::move(banned)),
      m_gameRunning(std::move(gameRunning)),
      m_tarvoUnavailable(std::move(tarvoUnavailable)),
      m_frame(std::move(frame)),
      m_surveyView(std::move(surveyView)),
      m_onlineStart(new models::StartGameModel()),
      m_offlineStart(new models::StartGameModel()),
      m_newAccountLogIn(new models::LogInModel())
{
    HV_ASSERT(m_configuration && m_session && m_issueReporter && m_game && m_profile && m_statistics &&
              m_achievement && m_survey && m_login && m_createAccount && m_settings && m_welcome && m_gameView &&
              m_saveGameSync && m_networkIssue && m_afterAction && m_rewards && m_changeAvatar &&
              m_serviceUnavailable && m_banned && m_gameRunning && m_tarvoUnavailable && m_frame && m_surveyView);
}

ApplicationViewQt::~ApplicationViewQt()
{
    utils::DeleteInGuiThread(m_window);
}

QString ApplicationViewQt::WindowTitle(controllers::Configuration::Environment environment)
{
    const QString title = QCoreApplication::translate("AllViews", "AllViews.WindowTitle");
    switch (environment) {
    case controllers::Configuration::kProduction:
        return title;
    case controllers::Configuration::kDevelopment:
        return QStringLiteral("DEV - ") + title;
    case controllers::Configuration::kTest:
        return QStringLiteral("UAT - ") + title;
    default:
        return QStringLiteral("NOT PROD - ") + title;
    }
}

void ApplicationViewQt::Start()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::Start))
        return;
    HV_ASSERT(m_window == nullptr);
    BuildWindow();
    Subscribe();
    m_configuration->countryListPath = utils::GetBaseDirectory() + "data/resources/" + "country_list.txt";
    m_createAccount->LoadCountries();
    // Without its pipes a started game can neither show who plays nor
    // reach its savegames; the launcher still lets the user sign in.
    if (m_game->Start())
        HV_LOG_INFO << "Serving the game's pipes";
    else
        HV_LOG_ERROR << "Could not open the game's pipes";
}

void ApplicationViewQt::BuildWindow()
{
    m_window = new widgets::Window();
    m_window->setObjectName(QStringLiteral("MainWindow"));
    m_window->setContentsMargins(0, 0, 0, 0);
    m_window->setWindowTitle(WindowTitle(m_configuration->GetEnvironment()));
    QRect frame = m_window->frameGeometry();
    frame.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    m_window->move(frame.topLeft());
    LauncherStyle::ApplyStyleSheet(m_window);

    m_centralWidget = new QWidget(m_window);
    m_centralWidget->setObjectName(QStringLiteral("centralWidget"));
    m_centralWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_window->setCentralWidget(m_centralWidget);
    m_gridLayout = new QGridLayout(m_centralWidget);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);

    QWidget* framePage = m_frame->CreateWidget(m_centralWidget);
    m_gridLayout->addWidget(framePage, 0, 0);
    m_mainStack = new StackWidget(framePage, false);
    m_mainStack->setObjectName(QStringLiteral("MainStack"));
    m_overlayStack = new StackWidget(framePage, true);
    m_overlayStack->setObjectName(QStringLiteral("OverlayStack"));
    m_frame->GetFrameLayout()->addWidget(m_mainStack, 0, 0);
    m_frame->GetFrameLayout()->addWidget(m_overlayStack, 0, 0);

    const struct {
        StackWidget* stack;
        const char* name;
        ViewQt* view;
    } viewPages[] = {
        {m_mainStack, kLogin, m_login.Get()},
        {m_mainStack, kCreateAccount, m_createAccount.Get()},
        {m_mainStack, kGame, m_gameView.Get()},
        {m_mainStack, kWelcome, m_welcome.Get()},
        {m_overlayStack, kSettings, m_settings.Get()},
        {m_overlayStack, kNetworkIssue, m_networkIssue.Get()},
        {m_overlayStack, kSaveGameSync, m_saveGameSync.Get()},
        {m_overlayStack, kRewards, m_rewards.Get()},
        {m_overlayStack, kChangeAvatar, m_changeAvatar.Get()},
        {m_overlayStack, kServiceUnavailable, m_serviceUnavailable.Get()},
        {m_overlayStack, kBanned, m_banned.Get()},
        {m_overlayStack, kAfterAction, m_afterAction.Get()},
        {m_overlayStack, kGameRunning, m_gameRunning.Get()},
        {m_overlayStack, kTarvoUnavailable, m_tarvoUnavailable.Get()},
        {m_overlayStack, kSurvey, m_surveyView.Get()},
    };
    for (const auto& page : viewPages) {
        QWidget* widget = page.view->CreateWidget(page.stack);
        widget->setObjectName(widget->objectName().isEmpty() ? QString::fromLatin1(page.name) : widget->objectName());
        page.stack->AddWidget(String(page.name), widget);
    }
}

void ApplicationViewQt::Subscribe()
{
    const SharedPtr<ApplicationViewQt> self = GetSharedPtr();
    using A = ApplicationViewQt;
    m_login->CreateAccount.Subscribe(self, &A::ShowCreateAccount);
    m_login->Settings.Subscribe(self, &A::ShowSettings);
    m_login->NetworkIssue.Subscribe(self, &A::ShowNetworkIssue);
    m_login->ServiceUnavailable.Subscribe(self, &A::ShowServiceUnavailable);
    m_login->LoggedIn.Subscribe(self, &A::OnLoggedIn);
    m_login->PlayOffline.Subscribe(self, &A::PlayOffline);
    m_createAccount->Cancelled.Subscribe(self, &A::ShowLogin);
    m_createAccount->AccountCreated.Subscribe(self, &A::ShowWelcome);
    m_createAccount->NetworkIssue.Subscribe(self, &A::ShowNetworkIssue);
    m_createAccount->ServiceUnavailable.Subscribe(self, &A::ShowServiceUnavailable);
    m_settings->Closed.Subscribe(self, &A::OnOverlayPageClosed);
    m_settings->SaveGameSyncEnabled.Subscribe(self, &A::StartSync);
    m_welcome->Continue.Subscribe(self, &A::LogInNewAccount);
    m_gameView->Settings.Subscribe(self, &A::ShowSettings);
    m_gameView->SinglePlayer.Subscribe(self, &A::PlaySinglePlayer);
    m_gameView->MultiPlayer.Subscribe(self, &A::PlayMultiPlayer);
    m_gameView->Rewards.Subscribe(self, &A::ShowRewardsRemembered);
    m_gameView->NetworkIssue.Subscribe(self, &A::ShowNetworkIssue);
    m_gameView->ServiceUnavailable.Subscribe(self, &A::ShowServiceUnavailable);
    m_gameView->ChangeAvatar.Subscribe(self, &A::ShowChangeAvatar);
    m_gameView->LogOut.Subscribe(self, &A::OnLogOut);
    m_saveGameSync->PlayNowRequested.Subscribe(self, &A::OnSaveGameSyncContinue);
    m_saveGameSync->QuitRequested.Subscribe(self, &A::OnSaveGameSyncQuit);
    m_networkIssue->OkClicked.Subscribe(self, &A::HideOverlay);
    m_networkIssue->SettingsClicked.Subscribe(self, &A::ShowSettings);
    m_serviceUnavailable->OkClicked.Subscribe(self, &A::HideOverlay);
    m_tarvoUnavailable->OkClicked.Subscribe(self, &A::DismissOverlay);
    m_afterAction->Close.Subscribe(self, &A::OnOverlayPageClosed);
    m_afterAction->Exit.Subscribe(self, &A::OnQuitRequested);
    m_afterAction->GetRewards.Subscribe(self, &A::ShowRewardsForgotten);
    m_afterAction->Survey.Subscribe(self, &A::ShowSurveyFromAfterAction);
    m_rewards->SignalNetworkIssue.Subscribe(self, &A::ShowNetworkIssue);
    m_rewards->SignalServiceUnavailable.Subscribe(self, &A::ShowTarvoUnavailable);
    m_rewards->SignalCloseClicked.Subscribe(self, &A::ReturnFromOverlay);
    m_changeAvatar->CloseSignal.Subscribe(self, &A::ReturnFromOverlay);
    m_changeAvatar->NetworkIssueSignal.Subscribe(self, &A::ShowNetworkIssue);
    m_changeAvatar->TarvoUnavailableSignal.Subscribe(self, &A::ShowTarvoUnavailable);
    m_banned->OkClicked.Subscribe(self, &A::OnBannedOk);
    m_frame->MinimizeClicked.Subscribe(self, &A::Minimize);
    m_frame->QuitClicked.Subscribe(self, &A::OnQuitRequested);
    m_onlineStart->Failed.Subscribe(self, &A::OnGameStartFailed);
    m_offlineStart->Started.Subscribe(self, &A::QuitApplication);
    m_offlineStart->Failed.Subscribe(self, &A::ShowFailedToStartGame);
    m_newAccountLogIn->success.Subscribe(self, &A::OnLoggedIn);
    m_newAccountLogIn->failure.Subscribe(self, &A::OnLogInFailed);
    m_session->OnGameStateChanged.Subscribe(self, &A::OnGameStateChanged);
    m_issueReporter->issueSignal.Subscribe(self, &A::OnIssue);
}

void ApplicationViewQt::SetWindowSize(int width, int height)
{
    if (m_window->width() == width && m_window->height() == height)
        return;
    m_overlayStack->SetOverlayFramed(width != kLoginWidth);
    int x = m_window->x() + m_window->width() / 2 - width / 2;
    int y = m_window->y() + m_window->height() / 2 - height / 2;
    if (x <= 0)
        x = 0;
    if (y <= 30)
        y = 30;
    m_window->setFixedSize(width, height);
    m_window->move(x, y);
}

void ApplicationViewQt::SizeWindowForMainPage(int width, int height)
{
    if (m_window->width() != width)
        m_window->hide();
    SetWindowSize(width, height);
}

void ApplicationViewQt::RaiseMainPage(const char* name)
{
    m_mainStack->ShowWidget(String(name));
    m_window->show();
}

void ApplicationViewQt::ShowLogin()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowLogin))
        return;
    SizeWindowForMainPage(kLoginWidth, kLoginHeight);
    m_login->Refresh();
    RaiseMainPage(kLogin);
}

void ApplicationViewQt::ShowGame()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowGame))
        return;
    SizeWindowForMainPage(kGameWidth, kGameHeight);
    m_gameView->PrepareToShow();
    RaiseMainPage(kGame);
}

void ApplicationViewQt::ShowWelcome()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowWelcome))
        return;
    SizeWindowForMainPage(kLoginWidth, kLoginHeight);
    m_welcome->Refresh();
    RaiseMainPage(kWelcome);
}

void ApplicationViewQt::ShowCreateAccount()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowCreateAccount))
        return;
    m_createAccount->PrepareToShow();
    m_mainStack->ShowWidget(String(kCreateAccount));
}

void ApplicationViewQt::OnLoggedIn()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::OnLoggedIn))
        return;
    m_saveGameSync->StartSync();
    ShowGame();
}

void ApplicationViewQt::ShowLoginWithWrongCredentials()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowLoginWithWrongCredentials))
        return;
    ShowLogin();
    m_login->ShowWrongCredentialsAlert();
}

void ApplicationViewQt::ShowLoginWithNetworkIssue()
{
    ShowLogin();
    ShowNetworkIssue();
}

void ApplicationViewQt::ShowLoginWithServiceUnavailable()
{
    ShowLogin();
    ShowServiceUnavailable();
}

void ApplicationViewQt::SetPagesEnabled(bool enabled)
{
    m_pagesEnabled = enabled;
    m_login->SetEnabled(enabled);
    m_createAccount->SetInputsEnabled(enabled);
    m_welcome->SetEnabled(enabled);
    m_gameView->SetEnabled(enabled);
}

void ApplicationViewQt::ShowOverlayPage(const char* name, bool remember)
{
    SetPagesEnabled(false);
    if (remember)
        m_overlayStack->PushCurrent();
    m_overlayStack->ShowWidget(String(name));
}

void ApplicationViewQt::ShowSettings()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowSettings))
        return;
    m_settings->Refresh();
    ShowOverlayPage(kSettings, true);
}

void ApplicationViewQt::ShowChangeAvatar()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowChangeAvatar))
        return;
    m_changeAvatar->Refresh();
    ShowOverlayPage(kChangeAvatar, true);
}

void ApplicationViewQt::ShowSurvey()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowSurvey))
        return;
    m_surveyView->LoadSurvey();
    ShowOverlayPage(kSurvey, true);
}

void ApplicationViewQt::ShowRewards(bool remember)
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowRewards, remember))
        return;
    m_rewards->ResetPage();
    ShowOverlayPage(kRewards, remember);
}

void ApplicationViewQt::ShowRewardsRemembered()
{
    ShowRewards(true);
}

void ApplicationViewQt::ShowRewardsForgotten()
{
    ShowRewards(false);
}

void ApplicationViewQt::ShowSaveGameSync(SaveGameSyncViewQt::ContinueType type)
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowSaveGameSync, type))
        return;
    m_saveGameSync->SetContinueType(type);
    ShowOverlayPage(kSaveGameSync, true);
}

void ApplicationViewQt::ShowGameRunning()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowGameRunning))
        return;
    ShowOverlayPage(kGameRunning, true);
}

// A notice already in front is neither activated nor remembered again.
template <typename Notice>
void ApplicationViewQt::ShowNotice(Notice& notice, const char* name, bool remember, bool showWindow)
{
    if (m_overlayStack->CurrentName() == String(name))
        return;
    notice.Activate();
    ShowOverlayPage(name, remember);
    if (showWindow)
        m_window->show();
}

void ApplicationViewQt::ShowNetworkIssue()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowNetworkIssue))
        return;
    ShowNotice(*m_networkIssue, kNetworkIssue, false, true);
}

void ApplicationViewQt::ShowServiceUnavailable()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowServiceUnavailable))
        return;
    ShowNotice(*m_serviceUnavailable, kServiceUnavailable, true, true);
}

void ApplicationViewQt::ShowTarvoUnavailable()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowTarvoUnavailable))
        return;
    ShowNotice(*m_tarvoUnavailable, kTarvoUnavailable, true, false);
}

void ApplicationViewQt::ShowAfterAction()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowAfterAction))
        return;
    SetPagesEnabled(false);
    m_afterAction->Refresh();
    HV_LOG_INFO << "Showing the after-game report";
    if (m_overlayStack->CurrentName() != String(kAfterAction)) {
        m_overlayStack->PushCurrent();
        m_overlayStack->ShowWidget(String(kAfterAction));
    }
}

void ApplicationViewQt::ShowBanned(BannedViewQt::BannedReason reason)
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowBanned, reason))
        return;
    ShowLogin();
    SetPagesEnabled(false);
    m_session->LogOut();
    m_banned->SetBannedReason(reason);
    m_banned->Activate();
    m_overlayStack->PushCurrent();
    m_overlayStack->ShowWidget(String(kBanned));
    m_window->show();
}

void ApplicationViewQt::ShowTemporarilyBanned()
{
    ShowBanned(BannedViewQt::kTemporaryBanned);
}

void ApplicationViewQt::ShowFailedToStartGame()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ShowFailedToStartGame))
        return;
    QMessageBox box(QMessageBox::Critical,
                    QCoreApplication::translate("ApplicationView", "ApplicationView.FailedToStartGameTitle"),
                    QCoreApplication::translate("ApplicationView", "ApplicationView.FailedToStartGameText"),
                    QMessageBox::NoButton, m_window);
    box.addButton(QCoreApplication::translate("ApplicationView", "ApplicationView.OkButton"),
                  QMessageBox::AcceptRole);
    box.exec();
}

void ApplicationViewQt::GoBackOnOverlay()
{
    m_overlayStack->ShowPrevious();
}

void ApplicationViewQt::CloseOverlayPage()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::CloseOverlayPage))
        return;
    GoBackOnOverlay();
}

void ApplicationViewQt::ReturnFromOverlay()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::ReturnFromOverlay))
        return;
    SetPagesEnabled(true);
    GoBackOnOverlay();
}

void ApplicationViewQt::OnOverlayPageClosed()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::OnOverlayPageClosed))
        return;
    GoBackOnOverlay();
    if (m_overlayStack->CurrentName().IsEmpty())
        SetPagesEnabled(true);
}

void ApplicationViewQt::HideOverlay()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::HideOverlay))
        return;
    SetPagesEnabled(true);
    m_overlayStack->ShowWidget(String());
}

void ApplicationViewQt::DismissOverlay()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::DismissOverlay))
        return;
    SetPagesEnabled(true);
    m_overlayStack->HideAll();
}

void ApplicationViewQt::OnBannedOk()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::OnBannedOk))
        return;
    GoBackOnOverlay();
    SetPagesEnabled(true);
}

void ApplicationViewQt::Minimize()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::Minimize))
        return;
    m_window->showMinimized();
}

void ApplicationViewQt::QuitApplication()
{
    // Queued: the call may come from the signal loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void ApplicationViewQt::SetQuitEnabled(bool enabled)
{
    m_window->SetQuitEnabled(enabled);
    if (enabled)
        m_frame->ShowQuitButton();
    else
        m_frame->HideQuitButton();
}

bool ApplicationViewQt::KeepsWindowWhilePlaying() const
{
    const uint32_t product = m_configuration->GetProduct().productId;
    for (const uint32_t kept : kKeepWindowProducts) {
        if (product == kept)
            return true;
    }
    return false;
}

bool ApplicationViewQt::AfterGameReportEnabled() const
{
    const controllers::Configuration::Product product = m_configuration->GetProduct();
    return product.afterGameReportEnabled && !product.gameCode.IsWhiteSpace();
}

void ApplicationViewQt::RestoreWindow()
{
    SetPagesEnabled(true);
    GoBackOnOverlay();
    if (hv::common::Process::IsRunning(String(controllers::kBrowserProgram)) || KeepsWindowWhilePlaying())
        return;
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

void ApplicationViewQt::OnGameStateChanged(Session::GameState state)
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::OnGameStateChanged, state))
        return;
    switch (state) {
    case Session::kNoGame:
        SetQuitEnabled(true);
        return;
    case Session::kGameStarted:
        SetQuitEnabled(false);
        ShowGameRunning();
        if (!KeepsWindowWhilePlaying())
            m_window->showMinimized();
        return;
    case Session::kGameEnded: {
        RestoreWindow();
        SetQuitEnabled(true);
        m_gameView->SetPlayButtonsEnabled(true);
        const bool report = AfterGameReportEnabled();
        if (report)
            m_afterAction->EndGameSession();
        m_saveGameSync->SetContinueType(SaveGameSyncViewQt::kNoContinue);
        const int32_t status = m_survey->GetCurrentSurvey(m_surveyAddress);
        if (status == controllers::Survey::kNew || status == controllers::Survey::kPostponed) {
            m_surveyView->SurveyClosed.Subscribe(GetSharedPtr(), report ? &ApplicationViewQt::OnSurveyClosedWithReport
                                                                        : &ApplicationViewQt::OnSurveyClosedWithSync);
            ShowSurvey();
        } else if (report) {
            m_afterAction->SetSurveyOffered(status == controllers::Survey::kSkipped);
            ShowAfterAction();
        } else {
            ShowSaveGameSync(SaveGameSyncViewQt::kQuit);
        }
        m_saveGameSync->StartSync();
        return;
    }
    }
    HV_ASSERT(false);
}

void ApplicationViewQt::OnSurveyClosedWithReport()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::OnSurveyClosedWithReport))
        return;
    m_surveyView->SurveyClosed.Unsubscribe(GetSharedPtr());
    const int32_t status = m_survey->GetSurveyStatus(m_surveyAddress);
    m_afterAction->SetSurveyOffered(status == controllers::Survey::kSkipped ||
                                    status == controllers::Survey::kPostponed);
    OnOverlayPageClosed();
    ShowAfterAction();
}

void ApplicationViewQt::OnSurveyClosedWithSync()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::OnSurveyClosedWithSync))
        return;
    m_surveyView->SurveyClosed.Unsubscribe(GetSharedPtr());
    OnOverlayPageClosed();
    ShowSaveGameSync(SaveGameSyncViewQt::kQuit);
    m_saveGameSync->RequestContinue();
}

void ApplicationViewQt::ShowSurveyFromAfterAction()
{
    m_surveyView->SurveyClosed.Subscribe(GetSharedPtr(), &ApplicationViewQt::OnSurveyClosedFromAfterAction);
    ShowSurvey();
}

void ApplicationViewQt::OnSurveyClosedFromAfterAction()
{
    m_surveyView->SurveyClosed.Unsubscribe(GetSharedPtr());
    const int32_t status = m_survey->GetSurveyStatus(m_surveyAddress);
    m_afterAction->SetSurveyOffered(status == controllers::Survey::kSkipped ||
                                    status == controllers::Survey::kPostponed);
    OnOverlayPageClosed();
}

void ApplicationViewQt::PlaySinglePlayer()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::PlaySinglePlayer))
        return;
    m_session->SetPlayMode(1);
    if (AfterGameReportEnabled())
        m_afterAction->BeginGameSession();
    ShowSaveGameSyncToPlay();
}

void ApplicationViewQt::PlayMultiPlayer()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::PlayMultiPlayer))
        return;
    m_session->SetPlayMode(2);
    ShowSaveGameSyncToPlay();
}

void ApplicationViewQt::ShowSaveGameSyncToPlay()
{
    ShowSaveGameSync(SaveGameSyncViewQt::kPlayNow);
    // Signed in without the synchronisation that follows a log-in: the
    // game still starts on synchronised savegames.
    if (!m_saveGameSync->HasStarted())
        m_saveGameSync->StartSync();
    m_saveGameSync->RequestContinue();
}

void ApplicationViewQt::OnSaveGameSyncContinue()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::OnSaveGameSyncContinue))
        return;
    CloseOverlayPage();
    m_game->StartGame(m_onlineStart);
}

void ApplicationViewQt::OnSaveGameSyncQuit()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::OnSaveGameSyncQuit))
        return;
    CloseOverlayPage();
    QuitWithStatistics();
}

void ApplicationViewQt::PlayOffline()
{
    m_session->SetPlayMode(3);
    m_game->StartGameOffline(m_offlineStart);
}

void ApplicationViewQt::OnGameStartFailed()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::OnGameStartFailed))
        return;
    RestoreWindow();
    // Play is offered again once the user has read why it failed.
    ShowFailedToStartGame();
    m_gameView->SetPlayButtonsEnabled(true);
}

void ApplicationViewQt::LogInNewAccount()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::LogInNewAccount))
        return;
    const Session::UserInfo user = m_session->GetUserInfo();
    m_newAccountLogIn->userName = user.userName;
    m_newAccountLogIn->password = user.password;
    m_profile->LogIn(m_newAccountLogIn);
}

void ApplicationViewQt::OnLogInFailed(models::LogInModel::FailReason reason)
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::OnLogInFailed, reason))
        return;
    switch (reason) {
    case models::LogInModel::kWrongCredentials:
        ShowLoginWithWrongCredentials();
        break;
    case models::LogInModel::kNoInternet:
        ShowLoginWithNetworkIssue();
        break;
    case models::LogInModel::kServiceFailed:
        ShowLoginWithServiceUnavailable();
        break;
    case models::LogInModel::kRefused:
    case models::LogInModel::kOfflineAvailable:
        // A refused new account can only sign in again by hand.
        ShowLogin();
        break;
    }
}

void ApplicationViewQt::OnLogOut()
{
    m_profile->LogOut();
    ShowLogin();
}

void ApplicationViewQt::StartSync()
{
    m_saveGameSync->StartSync();
}

void ApplicationViewQt::OnIssue(controllers::IssueReporter::IssueType type)
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::OnIssue, type))
        return;
    switch (type) {
    case controllers::IssueReporter::kSessionInvalid:
        m_session->LogOut();
        ShowLogin();
        break;
    case controllers::IssueReporter::kServiceRequestFailed:
    case controllers::IssueReporter::kNoInternetAccess:
        ShowNetworkIssue();
        break;
    case controllers::IssueReporter::kTemporarilyBanned:
        ShowTemporarilyBanned();
        break;
    case controllers::IssueReporter::kTokenExpired:
        if (m_session->GetAuthenticationState() == controllers::Session::kLoggedIn)
            m_profile->RenewLogIn();
        else
            m_issueReporter->DismissIssue(type);
        break;
    default:
        break;
    }
}

void ApplicationViewQt::OnQuitRequested()
{
    if (!utils::CallInGuiThread(this, &ApplicationViewQt::OnQuitRequested))
        return;
    if (!m_window->IsQuitEnabled())
        return;
    if (m_saveGameSync->HasStarted() && !m_saveGameSync->IsSynchronized()) {
        ShowSaveGameSync(SaveGameSyncViewQt::kQuit);
        m_saveGameSync->RequestContinue();
        return;
    }
    QuitWithStatistics();
}

void ApplicationViewQt::QuitWithStatistics()
{
    m_statisticsModel = SharedPtr<models::StatisticsModel>(new models::StatisticsModel());
    m_statisticsModel->result.Subscribe(GetSharedPtr(), &ApplicationViewQt::OnStatisticsSent);
    hv::stats::Statistics::GetInstance()->Flush(m_statisticsModel->record);
    m_statistics->Send(m_statisticsModel);
}

void ApplicationViewQt::OnStatisticsSent(models::StatisticsModel::Result result)
{
    if (result == models::StatisticsModel::kConnectionFailed)
        HV_LOG_ERROR << "Connection failed when sending statistics";
    else if (result == models::StatisticsModel::kServiceUnavailable)
        HV_LOG_ERROR << "Service unavailable when sending statistics";
    QuitApplication();
}

} // namespace launcher
