// The sign-in and signed-in pages (offscreen) against the local online
// service, started by the test with a certificate of a test authority.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <string>

#include "fake_credential_store.h"
#include "hv/common/ServiceLocator.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/LocalSavegameStore.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "launcher/views/GameViewQt.h"
#include "launcher/views/LoginViewQt.h"
#include "launcher/views/MainViewQt.h"
#include "launcher/widgets/FrameWidgets.h"
#include "launcher/widgets/PageContainers.h"
#include "qt_test_app.h"
#include "temp_folder.h"
#include "trusted_online_service.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using launcher::testing::SpinUntil;
namespace controllers = launcher::controllers;

class Pages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        launcher::testing::EnsureTestApplication();
        // The pages' buttons play their sounds through the shared service.
        launcher::RegisterViewFactories();
        s_service = new launcher::controllers::testing::TrustedOnlineService();
    }
    static void TearDownTestSuite() { delete s_service; }

    void SetUp() override
    {
        ASSERT_TRUE(s_service->Valid());
        s_service->Configure(*configuration);
    }

    SharedPtr<launcher::LoginViewQt> MakeLogin(
        SharedPtr<controllers::CredentialStore> store =
            SharedPtr<controllers::CredentialStore>(new controllers::NoCredentialStore()))
    {
        const SharedPtr<controllers::KestoFacade> kesto(
            new controllers::KestoFacade(session, configuration, SharedPtr<controllers::DebugOverrides>()));
        const SharedPtr<controllers::WebServices> web(new controllers::WebServices(session, configuration));
        const SharedPtr<controllers::Profile> profile(
            new controllers::Profile(session, configuration, kesto, web, store));
        return SharedPtr<launcher::LoginViewQt>(new launcher::LoginViewQt(
            session, profile, configuration, SharedPtr<controllers::ConfigurationController>()));
    }

    static launcher::controllers::testing::TrustedOnlineService* s_service;

    SharedPtr<controllers::Configuration> configuration{new controllers::Configuration()};
    SharedPtr<controllers::Session> session{new controllers::Session()};
};

launcher::controllers::testing::TrustedOnlineService* Pages::s_service = nullptr;

TEST_F(Pages, SignInTellsEachRefusalAndMovesOnOnlyWhenSignedIn)
{
    // Without a translator the texts are their keys.
    const struct {
        const char* user;
        const char* password;
        bool unreachable;
        const char* message;
    } cases[] = {
        {"pl", "secret1", false, "LoginView.Incomplete"},
        {"player1", "", false, "LoginView.Incomplete"},
        {"player1", "wrong-password", false, "LoginView.WrongCredentials"},
        {"banned1", "secret3", false, "LoginView.Refused"},
        {"player1", "secret1", true, "LoginView.ServiceFailed"},
        {"player1", "secret1", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        configuration->satellitePort = c.unreachable ? 1 : s_service->Port("satellite-tls");
        const SharedPtr<launcher::LoginViewQt> login = MakeLogin();
        QWidget parent;
        login->CreateWidget(&parent);
        login->PrepareToShow();
        QSignalSpy signedIn(login.Get(), &launcher::LoginViewQt::QtSignalLoggedIn);
        login->UserNameInput()->setText(QString::fromLatin1(c.user));
        login->PasswordInput()->setText(QString::fromLatin1(c.password));
        login->LogInButton()->click();
        ASSERT_TRUE(SpinUntil([&] { return login->LogInButton()->isEnabled(); }, 60000));
        EXPECT_EQ(login->Message()->text(), QString::fromLatin1(c.message));
        const bool success = *c.message == '\0';
        EXPECT_EQ(signedIn.count(), success ? 1 : 0);
        EXPECT_EQ(session->GetAuthenticationState() == controllers::Session::kLoggedIn, success);
        // A refusal leaves the typing to be corrected; a sign-in forgets it.
        EXPECT_EQ(login->PasswordInput()->text(), success ? QString() : QString::fromLatin1(c.password));
    }
    EXPECT_EQ(session->GetUserInfo().userName, String("player1"));
}

// The start-up hands over: a remembered user signs in without anybody
// typing, through the same profile service, and lands on the game page; a
// stale token or stored name that cannot be one asks for the password.
TEST_F(Pages, StartUpSignsARememberedUserInAndEveryOtherOneMeetsTheLoginPage)
{
    const SharedPtr<launcher::controllers::testing::FakeStore> store(new launcher::controllers::testing::FakeStore());
    const launcher::testing::DrainSignalLoopAtEnd drainFirst;
    {
        const SharedPtr<launcher::LoginViewQt> first = MakeLogin(store);
        QWidget parent;
        first->CreateWidget(&parent);
        first->PrepareToShow();
        first->UserNameInput()->setText(QStringLiteral("player1"));
        first->PasswordInput()->setText(QStringLiteral("secret1"));
        parent.findChild<QCheckBox*>(QStringLiteral("LoginRememberMe"))->setChecked(true);
        first->LogInButton()->click();
        ASSERT_TRUE(SpinUntil([&] { return first->LogInButton()->isEnabled(); }, 60000));
        ASSERT_EQ(store->secrets.count("player1"), 1u);
    }
    const SharedPtr<launcher::ApplicationViewQt> app = hv::common::ServiceLocator::Get<launcher::ApplicationViewQt>();
    app->Start();
    const launcher::testing::DrainSignalLoopAtEnd drain;
    const std::string validToken = store->secrets["player1"];
    // The next runs: the settings name the user and remember-me, the store
    // holds the token.
    const struct {
        const char* name;
        const char* user;
        bool remember;
        const char* token;
        const char* page;
        const char* message;
        bool signedIn;
    } cases[] = {
        {"remembered", "player1", true, nullptr, "Game", "", true},
        {"not remembered", "player1", false, nullptr, "Login", "", false},
        {"name too short", "pl", true, nullptr, "Login", "LoginView.WrongCredentials", false},
        {"no token kept", "player1", true, "", "Login", "LoginView.WrongCredentials", false},
        {"stale token", "player1", true, "token-that-ended", "Login", "LoginView.WrongCredentials", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->secrets["player1"] = c.token == nullptr ? validToken : std::string(c.token);
        session = SharedPtr<controllers::Session>(new controllers::Session());
        controllers::Session::UserInfo user;
        user.userName = c.user;
        user.rememberMe = c.remember;
        user.rememberedToken = String(store->secrets["player1"]);
        session->SetUserInfo(user);
        const SharedPtr<controllers::KestoFacade> kesto(
            new controllers::KestoFacade(session, configuration, SharedPtr<controllers::DebugOverrides>()));
        const SharedPtr<controllers::Profile> profile(new controllers::Profile(
            session, configuration, kesto, SharedPtr<controllers::WebServices>(
                new controllers::WebServices(session, configuration)), store));
        using hv::common::ServiceLocator;
        const SharedPtr<launcher::MainViewQt> main(new launcher::MainViewQt(
            session, configuration, profile, ServiceLocator::Get<controllers::Game>(),
            ServiceLocator::Get<controllers::DebugOverrides>(), ServiceLocator::Get<launcher::StartUpViewQt>(), app,
            ServiceLocator::Get<launcher::DebugViewQt>()));
        app->MainStack()->ShowWidget(String());
        app->Login().Message()->clear();
        main->OnStartUpFinished();
        ASSERT_TRUE(SpinUntil([&] { return !app->MainStack()->CurrentName().IsEmpty(); }, 60000));
        EXPECT_EQ(app->MainStack()->CurrentName(), String(c.page));
        EXPECT_EQ(app->Login().Message()->text(), QString::fromLatin1(c.message));
        EXPECT_EQ(session->GetAuthenticationState() == controllers::Session::kLoggedIn, c.signedIn);
        // The login page itself never signs anybody in.
        EXPECT_TRUE(app->Login().LogInButton()->isEnabled());
        if (c.signedIn) {
            EXPECT_TRUE(app->SaveGameSync().HasStarted());
        }
        EXPECT_TRUE(launcher::testing::DrainSignalLoop());
    }
    // The stale token is not kept.
    EXPECT_EQ(store->secrets.count("player1"), 0u);
}

// What a failed automatic sign-in leaves on screen: always the login
// page, never an invisible launcher.
TEST_F(Pages, FailedAutomaticSignInShowsTheLoginPageWithWhatWentWrong)
{
    using hv::common::ServiceLocator;
    using launcher::models::LogInModel;
    const SharedPtr<launcher::ApplicationViewQt> app = ServiceLocator::Get<launcher::ApplicationViewQt>();
    app->Start();
    const SharedPtr<launcher::MainViewQt> main(new launcher::MainViewQt(
        session, configuration, ServiceLocator::Get<controllers::Profile>(), ServiceLocator::Get<controllers::Game>(),
        ServiceLocator::Get<controllers::DebugOverrides>(), ServiceLocator::Get<launcher::StartUpViewQt>(), app,
        ServiceLocator::Get<launcher::DebugViewQt>()));
    const launcher::testing::DrainSignalLoopAtEnd drain;
    const struct {
        LogInModel::FailReason reason;
        const char* overlay;
        const char* message;
    } cases[] = {
        {LogInModel::kWrongCredentials, "", "LoginView.WrongCredentials"},
        {LogInModel::kNoInternet, "NetworkIssue", ""},
        {LogInModel::kServiceFailed, "ServiceUnavailable", ""},
        {LogInModel::kRefused, "", ""},
        {LogInModel::kOfflineAvailable, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        app->DismissOverlay();
        app->MainStack()->ShowWidget(String());
        app->GetWindow()->hide();
        main->OnAutomaticLogInFailed(c.reason);
        EXPECT_EQ(app->MainStack()->CurrentName(), String("Login"));
        EXPECT_EQ(app->OverlayStack()->CurrentName(), String(c.overlay));
        EXPECT_EQ(app->Login().Message()->text(), QString::fromLatin1(c.message));
        EXPECT_TRUE(app->GetWindow()->isVisible());
    }
}

// The page only asks for a game: its holder starts it, and offers Play
// again when it may.
TEST_F(Pages, PlayAsksItsHolderForAGameAndWaitsUntilOfferedAgain)
{
    const SharedPtr<launcher::GameViewQt> page(new launcher::GameViewQt(
        configuration, SharedPtr<controllers::Ad>(), SharedPtr<controllers::Game>(), SharedPtr<controllers::Profile>(),
        SharedPtr<controllers::Achievement>(), SharedPtr<controllers::IssueReporter>(), session,
        SharedPtr<launcher::ActionsViewQt>(), SharedPtr<launcher::ActionToolTipViewQt>(),
        SharedPtr<launcher::NewsViewQt>(), SharedPtr<launcher::ProfileViewQt>(), SharedPtr<launcher::LinksViewQt>()));
    QWidget parent;
    page->CreateWidget(&parent);
    ASSERT_TRUE(page->PlayButton()->isEnabled());
    struct Counter : hv::common::IntrusivePtrBase<Counter> {
        std::atomic<int> n{0};
        void Count() { ++n; }
    };
    const SharedPtr<Counter> singlePlayer(new Counter());
    page->SinglePlayer.Subscribe(singlePlayer, &Counter::Count);
    page->PlayButton()->click();
    EXPECT_FALSE(page->PlayButton()->isEnabled());
    ASSERT_TRUE(SpinUntil([&] { return singlePlayer->n.load() == 1; }));
    page->SetPlayButtonsEnabled(true);
    EXPECT_TRUE(page->PlayButton()->isEnabled());
}

} // namespace
