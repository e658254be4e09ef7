/*
 * Coordinates the launcher from its command line to the first usable page. Start turns the options
 * into configuration, subscribes to the start-up view and starts it, and ends the process if the
 * options are refused. The start-up's signals then drive the rest: its first paint builds the
 * pages, its end chooses between a login page and an automatic sign-in, and a relaunch request
 * starts a new launcher and quits this one. The sign-in's result comes back through the model's
 * own signals, which close the start-up window and hand over to the application view.
 */
#include "launcher/views/MainViewQt.h"

#include <cstdlib>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include "hv/common/Assert.h"
#include "hv/common/Logger.h"
#include "hv/stats/Statistics.h"
#include "launcher/controllers/Constants.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/Migration.h"
#include "launcher/controllers/StartOptions.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/utils/win/PlatformUtils.h"

namespace launcher {

using hv::common::SharedPtr;
using hv::common::String;

MainViewQt::MainViewQt(SharedPtr<controllers::Session> session, SharedPtr<controllers::Configuration> configuration,
                       SharedPtr<controllers::Profile> profile, SharedPtr<controllers::Game> game,
                       SharedPtr<controllers::DebugOverrides> debugOverrides, SharedPtr<StartUpViewQt> startUp,
                       SharedPtr<ApplicationViewQt> application, SharedPtr<DebugViewQt> debug)
    : m_session(std::move(session)),
      m_configuration(std::move(configuration)),
      m_profile(std::move(profile)),
      m_game(std::move(game)),
      m_startUp(std::move(startUp)),
      m_application(std::move(application)),
      m_debug(std::move(debug)),
      m_debugOverrides(std::move(debugOverrides))
{
    // The arguments were moved from above, so the members are tested. The methods below use them
    // without a further null check.
    HV_ASSERT(m_session && m_configuration && m_profile && m_game && m_startUp && m_application && m_debug &&
              m_debugOverrides);
}

MainViewQt::~MainViewQt()
{
    // The start-up's answers may still be on their way to the GUI thread.
    if (m_startUp)
        m_startUp->Stop();
}

void MainViewQt::Start(hv::common::CommandLine& commandLine, const String& version,
                       SharedPtr<hv::common::Localization> localization)
{
    // Comes before the start options are applied, so the overrides are already switched on when
    // ApplyStartOptions receives them.
    if (commandLine.HasArgument(String(controllers::options::kDebugView))) {
        m_debugOverrides->SetEnabled(true);
        // The panel is on screen: the cookie is masked there as in the log.
        m_debug->SetCommandLine(commandLine.ToLogString());
        m_debug->Show();
    }
    m_debug->SetVersion(version);
    // As given, before the short forms are translated: a relaunch repeats it.
    m_commandLineText = commandLine.ToString();

    // The file name is appended to this below without a separator, so the folder has to end in
    // one.
    const String base = utils::GetBaseDirectory();
    hv::common::HybridArray<String> refused;
    if (!controllers::ApplyStartOptions(commandLine, base, *m_configuration, *m_debugOverrides, *localization,
                                        refused)) {
        // Refuse does not return, so everything below runs only with accepted options.
        HV_LOG_ERROR << "Cannot start the launcher, exiting.";
        Refuse();
    }
    if (!controllers::ApplyDemoAuthority(commandLine, *m_configuration))
        Refuse();

    // Runs before the start-up view starts, so OnStartUpFinished reads the user after the old
    // settings have been taken over.
    controllers::MigrateOldSettings(base + "Settings.ini", m_configuration, m_session,
                                    SharedPtr<controllers::CredentialStore>(new controllers::SecretServiceStore()));

    // Every session records its statistics.
    const SharedPtr<hv::stats::Statistics> statistics = hv::stats::Statistics::GetInstance();
    statistics->SetCategoryEnabled(hv::stats::Statistics::BUSINESS, true);
    statistics->SetCategoryEnabled(hv::stats::Statistics::DEBUG, true);
    statistics->SetCategoryEnabled(hv::stats::Statistics::DEVEL, true);
    statistics->SetPercentage(100);

    // Subscribed before Start, so that a signal raised while the start-up view is starting still
    // finds its handler.
    m_startUp->StartUpFinished.Subscribe(GetSharedPtr(), &MainViewQt::OnStartUpFinished);
    m_startUp->RelaunchRequired.Subscribe(GetSharedPtr(), &MainViewQt::OnRelaunchRequired);
    m_startUp->WindowPainted.Subscribe(GetSharedPtr(), &MainViewQt::StartApplication);
    m_startUp->Start();
}

// Reached from the first paint and from the start-up's end, in either order; whichever comes first
// builds the pages and the other returns at the guard.
void MainViewQt::StartApplication()
{
    // The start-up's end may come on a worker: it waits for the pages.
    if (!utils::CallInGuiThread(this, &MainViewQt::StartApplication))
        return;
    // Once; its owner may have started the page switcher already.
    if (m_applicationStarted || m_application->GetWindow() != nullptr)
        return;
    // Set before the hooks and the building, so a call that arrives while they run does not build
    // the pages twice.
    m_applicationStarted = true;
    // Both hooks are optional: calling an empty std::function would throw.
    if (m_beforePages)
        m_beforePages();
    m_startUp->BuildNoticePages();
    m_application->Start();
    if (m_afterPages)
        m_afterPages();
}

// A stored password decides alone when there is one: it must be valid, and a token beside it is
// not looked at. With an empty password the token has to be there. A valid name with neither gives
// false.
bool MainViewQt::HasUsableCredentials(const controllers::Session::UserInfo& user)
{
    // A throwaway model, filled only to borrow its validity rules.
    const SharedPtr<models::LogInModel> model(new models::LogInModel());
    model->userName = user.userName;
    model->password = user.password;
    if (!model->IsUserNameValid())
        return false;
    return user.password.IsEmpty() ? !user.rememberedToken.IsEmpty() : model->IsPasswordValid();
}

void MainViewQt::OnStartUpFinished()
{
    // The pages have to exist before one of them is shown; if they were built at the first paint
    // this returns at once.
    StartApplication();
    const controllers::Session::UserInfo user = m_session->GetUserInfo();
    if (!user.rememberMe) {
        m_startUp->HideWindow();
        m_application->ShowLogin();
        return;
    }
    // Remembered data that cannot work goes straight to the login page, without a sign-in attempt.
    if (!HasUsableCredentials(user)) {
        m_startUp->HideWindow();
        m_application->ShowLoginWithWrongCredentials();
        return;
    }
    // The token is not copied into the model: for a user remembered by token the password here is
    // empty.
    const SharedPtr<models::LogInModel> model(new models::LogInModel());
    model->userName = user.userName;
    model->password = user.password;
    model->rememberMe = true;
    model->automaticLogIn = true;
    // Both results are subscribed before LogIn is called, so an answer given during the call is
    // not lost.
    model->failure.Subscribe(GetSharedPtr(), &MainViewQt::OnAutomaticLogInFailed);
    model->success.Subscribe(GetSharedPtr(), &MainViewQt::OnAutomaticLogInSucceeded);
    // The start-up window stays while the sign-in runs.
    m_profile->LogIn(model);
}

void MainViewQt::OnAutomaticLogInSucceeded()
{
    m_startUp->HideWindow();
    m_application->OnLoggedIn();
}

void MainViewQt::OnAutomaticLogInFailed(models::LogInModel::FailReason reason)
{
    // Hidden first, because each outcome below ends on a login page.
    m_startUp->HideWindow();
    switch (reason) {
    case models::LogInModel::kWrongCredentials:
        m_application->ShowLoginWithWrongCredentials();
        return;
    case models::LogInModel::kNoInternet:
        m_application->ShowLoginWithNetworkIssue();
        return;
    case models::LogInModel::kServiceFailed:
        m_application->ShowLoginWithServiceUnavailable();
        return;
    case models::LogInModel::kRefused:
    case models::LogInModel::kOfflineAvailable:
        // A refusal too: with the start-up window gone and nothing shown,
        // an invisible launcher would hold the game's pipes.
        m_application->ShowLogin();
        return;
    }
    // Reached only by a value outside the cases above; it still leaves the user with a page.
    m_application->ShowLogin();
}

// Ends this launcher whether or not the new one could be started; a failure is logged and shown
// first, and exec() holds the quit back until the box is closed.
void MainViewQt::OnRelaunchRequired()
{
    if (!utils::CallInGuiThread(this, &MainViewQt::OnRelaunchRequired))
        return;
    if (!utils::RelaunchLauncher(m_commandLineText, m_relaunchFolder)) {
        HV_LOG_ERROR << "Could not start the patched launcher";
        QMessageBox box(QMessageBox::Critical, QCoreApplication::translate("MainView", "MainView.RelaunchFailedTitle"),
                        QCoreApplication::translate("MainView", "MainView.RelaunchFailedText"),
                        QMessageBox::NoButton);
        box.addButton(QCoreApplication::translate("MainView", "MainView.OkButton"), QMessageBox::AcceptRole);
        box.exec();
    }
    QCoreApplication::quit();
}

void MainViewQt::Refuse()
{
    // Flushed before the box opens, so the reason is in the log even if the process is killed
    // while the box waits.
    hv::common::Logger::Get(0).Flush();
    // Fixed texts instead of translation keys, so the box does not depend on a loaded language.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("The Launcher cannot be started directly"),
                    QStringLiteral("Please start the game you want to play instead."), QMessageBox::NoButton);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    // std::exit does not unwind the stack: the destructors of the callers' local objects do not
    // run.
    std::exit(1);
}

} // namespace launcher
