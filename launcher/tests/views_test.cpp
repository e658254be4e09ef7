// The sign-in and signed-in pages (offscreen) against the local online
// service, started by the test with a certificate of a test authority.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QPushButton>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <string>

#include "fake_credential_store.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/LocalSavegameStore.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "launcher/views/GameViewQt.h"
#include "launcher/views/LoginViewQt.h"
#include "launcher/views/NewsViewQt.h"
#include "launcher/widgets/Labels.h"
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

TEST_F(Pages, RememberedSessionSignsInOnItsOwnOnceAndAStaleOneAsksForThePassword)
{
    const SharedPtr<launcher::controllers::testing::FakeStore> store(new launcher::controllers::testing::FakeStore());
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
    // The next run: the settings name the user and remember-me, the store
    // holds the token; the page signs in without anybody typing.
    const struct {
        bool staleToken;
        int signedIn;
        const char* message;
    } cases[] = {{false, 1, ""}, {true, 0, "LoginView.WrongCredentials"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.staleToken);
        if (c.staleToken)
            store->secrets["player1"] = "token-that-ended";
        session = SharedPtr<controllers::Session>(new controllers::Session());
        controllers::Session::UserInfo user;
        user.userName = "player1";
        user.rememberMe = true;
        session->SetUserInfo(user);
        const SharedPtr<launcher::LoginViewQt> login = MakeLogin(store);
        QWidget parent;
        login->CreateWidget(&parent);
        QSignalSpy signedIn(login.Get(), &launcher::LoginViewQt::QtSignalLoggedIn);
        login->PrepareToShow();
        EXPECT_FALSE(login->LogInButton()->isEnabled());
        ASSERT_TRUE(SpinUntil([&] { return login->LogInButton()->isEnabled(); }, 60000));
        EXPECT_EQ(signedIn.count(), c.signedIn);
        EXPECT_EQ(login->Message()->text(), QString::fromLatin1(c.message));
        // Only once a run: showing the page again waits for the user.
        login->PrepareToShow();
        EXPECT_TRUE(login->LogInButton()->isEnabled());
    }
    // The stale token is not kept.
    EXPECT_EQ(store->secrets.count("player1"), 0u);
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

// The game page asks the game controller, which fetches the local
// service's feed over https, and hands the news to its column.
TEST_F(Pages, TheGamePageShowsTheServicesNews)
{
    controllers::Configuration::Product product = configuration->GetProduct();
    const controllers::Configuration::Product saved = product;
    controllers::Configuration::Product::News feed;
    feed.source = 0;
    feed.urlRoot = String("https://127.0.0.1:" + std::to_string(s_service->Port("https")) + "/rss/news.xml");
    product.news.Add(feed);
    configuration->SetProduct(product);
    const SharedPtr<controllers::DebugOverrides> overrides;
    const SharedPtr<controllers::RssFacade> rss(new controllers::RssFacade(configuration, overrides));
    const SharedPtr<controllers::Game> game(new controllers::Game(
        session, configuration, SharedPtr<controllers::KestoFacade>(), SharedPtr<controllers::KestoGameFacade>(),
        SharedPtr<controllers::TarvoGameFacade>(), rss, String("/nonexistent/")));
    const SharedPtr<launcher::NewsViewQt> news(new launcher::NewsViewQt(overrides, configuration, game));
    const SharedPtr<launcher::GameViewQt> page(new launcher::GameViewQt(
        configuration, SharedPtr<controllers::Ad>(), game, SharedPtr<controllers::Profile>(),
        SharedPtr<controllers::Achievement>(), SharedPtr<controllers::IssueReporter>(), session,
        SharedPtr<launcher::ActionsViewQt>(), SharedPtr<launcher::ActionToolTipViewQt>(), news,
        SharedPtr<launcher::ProfileViewQt>(), SharedPtr<launcher::LinksViewQt>()));
    launcher::testing::DrainSignalLoopAtEnd drain;
    QWidget parent;
    page->CreateWidget(&parent);
    QListWidget* list = news->Form().myNewsListWidget;
    page->PrepareToShow();
    EXPECT_EQ(news->Form().myNewsStack->currentIndex(), launcher::NewsViewQt::kLoadingPage);
    // Shown again before the answer: the request under way serves both.
    page->PrepareToShow();
    ASSERT_TRUE(SpinUntil([&] { return list->count() >= 2; }, 60000));
    SpinUntil([] { return false; }, 300);
    launcher::testing::DrainSignalLoop();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(news->Form().myNewsStack->currentIndex(), launcher::NewsViewQt::kListPage);
    auto* first = qobject_cast<launcher::NewsItemWidget*>(list->itemWidget(list->item(0)));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Form().myTitleLabel->text(), QStringLiteral("Server maintenance"));

    // A feed that cannot be had: the notice.
    product.news.Clear();
    feed.urlRoot = String("https://127.0.0.1:" + std::to_string(s_service->Port("https")) + "/rss/missing.xml");
    product.news.Add(feed);
    configuration->SetProduct(product);
    page->PrepareToShow();
    EXPECT_TRUE(SpinUntil(
        [&] { return news->Form().myNewsStack->currentIndex() == launcher::NewsViewQt::kNoticePage; }, 60000));
    configuration->SetProduct(saved);
}

} // namespace
