#pragma once

#include <functional>

#include <QObject>

#include "hv/common/CommandLine.h"
#include "hv/common/Localization.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "launcher/models/LogInModel.h"
#include "launcher/views/ApplicationViewQt.h"
#include "launcher/views/PendingViews.h"
#include "launcher/views/StartUpViewQt.h"

namespace launcher {

// The start-up coordinator: owns no widget. Turns the start options into
// the configuration, sets the log level, language and statistics, then
// starts the page switcher and the start-up page.
class MainViewQt : public QObject, public hv::common::IntrusivePtrBase<MainViewQt> {
    Q_OBJECT
public:
    MainViewQt(hv::common::SharedPtr<controllers::Session> session,
               hv::common::SharedPtr<controllers::Configuration> configuration,
               hv::common::SharedPtr<controllers::Profile> profile, hv::common::SharedPtr<controllers::Game> game,
               hv::common::SharedPtr<controllers::DebugOverrides> debugOverrides,
               hv::common::SharedPtr<StartUpViewQt> startUp, hv::common::SharedPtr<ApplicationViewQt> application,
               hv::common::SharedPtr<DebugViewQt> debug);
    ~MainViewQt() override;

    // Shows the refusal box and ends the process with exit code 1 when a
    // required option is missing, a path, folder or the arguments do not
    // decode, or the demo authority cannot be used.
    void Start(hv::common::CommandLine& commandLine, const hv::common::String& version,
               hv::common::SharedPtr<hv::common::Localization> localization);

    ApplicationViewQt& Application() { return *m_application; }
    StartUpViewQt& StartUp() { return *m_startUp; }
    DebugViewQt& Debug() { return *m_debug; }
    // The command line as given, for starting the launcher again.
    const hv::common::String& CommandLineText() const { return m_commandLineText; }

    // A remembered user signs in on their own; anybody else gets the login
    // page.
    void OnStartUpFinished();
    // The launcher patched itself: the new one starts, this one ends.
    void OnRelaunchRequired();
    // Where the new launcher is; the base folder unless set.
    void SetRelaunchFolder(const hv::common::String& folder) { m_relaunchFolder = folder; }
    void OnAutomaticLogInSucceeded();
    // The main window and its pages, built once the start-up window has
    // been painted, or earlier when a page is wanted first.
    void StartApplication();
    // Around the pages' building, on the GUI thread: what only the pages
    // need is loaded before, the program's policy for their widgets after.
    void SetPageHooks(std::function<void()> before, std::function<void()> after)
    {
        m_beforePages = std::move(before);
        m_afterPages = std::move(after);
    }
    void OnAutomaticLogInFailed(models::LogInModel::FailReason reason);

    // Remember-me keeps a session token, never a password: a remembered
    // user needs a valid name and the token, or the password an older
    // launcher's settings held for one sign-in.
    static bool HasUsableCredentials(const controllers::Session::UserInfo& user);

private:
    [[noreturn]] static void Refuse();

    hv::common::SharedPtr<controllers::Session> m_session;
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::Profile> m_profile;
    hv::common::SharedPtr<controllers::Game> m_game;
    hv::common::SharedPtr<StartUpViewQt> m_startUp;
    hv::common::SharedPtr<ApplicationViewQt> m_application;
    hv::common::SharedPtr<DebugViewQt> m_debug;
    hv::common::SharedPtr<controllers::DebugOverrides> m_debugOverrides;
    hv::common::String m_commandLineText;
    hv::common::String m_relaunchFolder;
    std::function<void()> m_beforePages;
    std::function<void()> m_afterPages;
    bool m_applicationStarted = false;
};

} // namespace launcher
