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
#include <QTest>

#include <atomic>
#include <chrono>
#include <string>

#include "fake_credential_store.h"
#include "hv/common/ServiceLocator.h"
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
#include "launcher/views/MainViewQt.h"
#include "launcher/widgets/FrameWidgets.h"
#include "launcher/widgets/PageContainers.h"
#include "launcher/views/NewsViewQt.h"
#include "launcher/widgets/Labels.h"
#include "qt_test_app.h"
#include "service_page_test.h"
#include "temp_folder.h"
#include "trusted_online_service.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using launcher::testing::SpinUntil;
namespace controllers = launcher::controllers;

// The fixture builds a login page on the session and configuration it inherits from
// ServicePageTest, so the tests can read what a click did from the same objects the page works on.
// Answers and signals arrive later than the click, so a test first spins until the outcome shows,
// then drains the signal loop before it compares exact counts.
class Pages : public launcher::testing::ServicePageTest {
protected:
    // The session and configuration are read at the moment of the call, so a test that wants
    // another port or product in place from the start sets it first. A test that needs to see
    // which secrets are kept passes its own store.
    SharedPtr<launcher::LoginViewQt> MakeLogin(
        SharedPtr<controllers::CredentialStore> store =
            SharedPtr<controllers::CredentialStore>(new controllers::NoCredentialStore()))
    {
        const SharedPtr<controllers::KestoFacade> kesto(
            new controllers::KestoFacade(session, configuration, SharedPtr<controllers::DebugOverrides>()));
        const SharedPtr<controllers::WebServices> web(new controllers::WebServices(session, configuration));
        // The profile shares the session, the configuration and the store with the page and the
        // test. That is why the tests can check the sign-in state on the session and the kept
        // token in the store.
        const SharedPtr<controllers::Profile> profile(
            new controllers::Profile(session, configuration, kesto, web, store));
        return SharedPtr<launcher::LoginViewQt>(new launcher::LoginViewQt(
            session, profile, configuration, SharedPtr<controllers::ConfigurationController>()));
    }
};

// Gives an empty string when no alert is shown, so the tables write "" for that case. A null
// QString compares equal to an empty one.
QString Alert(launcher::LoginViewQt& login)
{
    return login.IsAlertShown() ? login.Message()->text() : QString();
}

// The receiver of a common library signal. It is reference counted because Subscribe is given a
// SharedPtr, and the counter is atomic because the signal thread adds to it while the test reads
// it.
struct Count : hv::common::IntrusivePtrBase<Count> {
    std::atomic<int> n{0};
    void Add() { ++n; }
};

TEST_F(Pages, SignInTellsEachRefusalAndMovesOnOnlyWhenSignedIn)
{
    // Without a translator the texts are their keys.
    const struct {
        const char* user;
        const char* password;
        // Points the sign-in at port 1 instead of the port of the running service.
        bool unreachable;
        // The key of the expected alert. An empty one means no alert, which holds both for success
        // and for the service notice.
        const char* message;
        // The page is expected to raise ServiceUnavailable once and to show no alert of its own.
        bool serviceNotice;
        // Whether the click gets past the page's own checks. If it does, the login button is
        // disabled as soon as click() returns.
        bool asked;
    } cases[] = {
        {"pl", "secret1", false, "LoginView.AlertWrongUsernamePassword", false, false},
        {"1player", "secret1", false, "LoginView.AlertWrongUsernamePassword", false, false},
        {"player1", "", false, "LoginView.AlertWrongUsernamePassword", false, false},
        {"player1", "short", false, "LoginView.AlertWrongUsernamePassword", false, false},
        {"player1", "wrong-password", false, "LoginView.AlertWrongUsernamePassword", false, true},
        {"banned1", "secret3", false, "LoginView.AlertRefused", false, true},
        {"player1", "secret1", true, "", true, true},
        {"player1", "secret1", false, "", false, true},
    };
    // All rows share one session, and the one successful row stands last, so the refused rows are
    // checked on a session that no earlier row has signed in.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        // Written anew in each round, so the port 1 of the unreachable row does not carry over to
        // the successful row after it.
        configuration->satellitePort = c.unreachable ? 1 : s_service->Port("satellite-tls");
        const SharedPtr<launcher::LoginViewQt> login = MakeLogin();
        QWidget parent;
        login->CreateWidget(&parent);
        // Until the first refresh the form has its alert in front, which would make Alert() report
        // a text that no sign-in caused.
        login->Refresh();
        const SharedPtr<Count> unavailable(new Count());
        // Both listeners are attached before the click so that no signal is missed. This one is
        // called from the signal thread, while the spy below records a Qt signal.
        login->ServiceUnavailable.Subscribe(unavailable, &Count::Add);
        QSignalSpy signedIn(login.Get(), &launcher::LoginViewQt::QtSignalLoggedIn);
        login->UserNameInput()->setText(QString::fromLatin1(c.user));
        login->PasswordInput()->setText(QString::fromLatin1(c.password));
        login->LogInButton()->click();
        // Checked by the page: no request, the inputs stay as they were.
        EXPECT_EQ(login->LogInButton()->isEnabled(), !c.asked);
        // An empty message alone does not mean success: the unreachable row has one too, but its
        // serviceNotice is true, so this gives false there and true for the last row.
        const bool success = *c.message == '\0' && !c.serviceNotice;
        // A refusal is seen by the button coming back, a success by the signal, since the button
        // then stays disabled. Rows that never asked pass at once because their button was not
        // disabled.
        ASSERT_TRUE(SpinUntil([&] { return login->LogInButton()->isEnabled() || signedIn.count() > 0; }, 60000));
        // The button can be enabled again before the signal thread has delivered
        // ServiceUnavailable, so the counts are read after the loop has run dry.
        ASSERT_TRUE(launcher::testing::DrainSignalLoop());
        EXPECT_EQ(Alert(*login), QString::fromLatin1(c.message));
        EXPECT_EQ(unavailable->n.load(), c.serviceNotice ? 1 : 0);
        EXPECT_EQ(signedIn.count(), success ? 1 : 0);
        EXPECT_EQ(session->GetAuthenticationState() == controllers::Session::kLoggedIn, success);
        // Signed in, the inputs wait for the next showing of the page.
        EXPECT_EQ(login->LogInButton()->isEnabled(), !success);
        // Whatever the checks said, the record holds what was typed.
        EXPECT_EQ(session->GetUserInfo().userName, String(c.user));
    }
}

TEST_F(Pages, LoginFieldsTakeOnlyWhatAUserNameMayHoldAndTheProductDecidesLinksBannersAndOffline)
{
    const SharedPtr<launcher::LoginViewQt> login = MakeLogin();
    QWidget parent;
    QWidget* page = login->CreateWidget(&parent);
    EXPECT_EQ(page->size(), QSize(600, 360));
    // Before the first showing the form leaves its alert in front.
    EXPECT_TRUE(login->IsAlertShown());
    QLineEdit* user = login->UserNameInput();
    user->clear();
    // Typed key by key, so a refused character drops out alone: the space and the exclamation mark
    // vanish while underscore, hyphen and dot stay. setText would go past a validator and prove
    // nothing.
    QTest::keyClicks(user, QStringLiteral("ab c!d_e-f.g"));
    EXPECT_EQ(user->text(), QStringLiteral("abcd_e-f.g"));
    EXPECT_EQ(user->maxLength(), launcher::LoginViewQt::kMaxFieldLength);
    EXPECT_EQ(login->PasswordInput()->maxLength(), launcher::LoginViewQt::kMaxFieldLength);

    const struct {
        const char* name;
        // Blank counts as not set, here and in the two fields below: the rows use "", one space
        // and two spaces, and the matching widget stays hidden for all of them.
        const char* offline;
        const char* facebook;
        const char* banner2;
        const char* button;
        bool offlineShown;
        bool facebookShown;
        bool banner2Shown;
    } cases[] = {
        {"plain", "", "", "", "LoginView.LoginButton", false, false, false},
        {"offline game", "game.exe", " ", " ", "LoginView.OfflineEnabledGameLoginButton", true, false, false},
        {"social and a banner", "  ", "https://social.example/", ":/background/alert", "LoginView.LoginButton", false,
         true, true},
    };
    // One page goes through the three products in turn, so a row also proves that the refresh
    // undoes the one before: the offline button shown for the second product must be gone for the
    // third.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controllers::Configuration::Product product;
        product.offlineExe = c.offline;
        product.facebookUrl = c.facebook;
        product.loginBanner2Image = c.banner2;
        // The address is set in all rows, so it is the image that decides whether the second
        // banner shows.
        product.loginBanner2Url = "https://banner.example/";
        // The first banner gets an address but no image, which is why it is expected to stay
        // hidden throughout.
        product.loginBanner1Url = "https://only-an-address.example/";
        configuration->SetProduct(product);
        login->Refresh();
        EXPECT_FALSE(login->IsAlertShown());
        EXPECT_EQ(login->LogInButton()->text(), QString::fromLatin1(c.button));
        // isHidden rather than isVisible: the parent is never shown, so isVisible would be false
        // for every child, while isHidden tells whether the page itself hid the widget.
        EXPECT_EQ(!page->findChild<QWidget*>(QStringLiteral("myOfflineModeButton"))->isHidden(), c.offlineShown);
        EXPECT_EQ(!page->findChild<QWidget*>(QStringLiteral("myFacebookLink"))->isHidden(), c.facebookShown);
        EXPECT_EQ(!page->findChild<QWidget*>(QStringLiteral("myBanner2"))->isHidden(), c.banner2Shown);
        EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("myBanner1"))->isHidden());
        EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("myHomePageLink"))->isHidden());
    }
}

// The start-up hands over: a remembered user signs in without anybody
// typing, through the same profile service, and lands on the game page; a
// stale token or stored name that cannot be one asks for the password.
TEST_F(Pages, StartUpSignsARememberedUserInAndEveryOtherOneMeetsTheLoginPage)
{
    // The store outlives the page that fills it and is handed to the later profiles, as a stored
    // secret outlives one run of the program.
    const SharedPtr<launcher::controllers::testing::FakeStore> store(new launcher::controllers::testing::FakeStore());
    // Declared outside the block, so it also covers an ASSERT that leaves the test from inside it.
    const launcher::testing::DrainSignalLoopAtEnd drainFirst;
    {
        const SharedPtr<launcher::LoginViewQt> first = MakeLogin(store);
        QWidget parent;
        first->CreateWidget(&parent);
        first->Refresh();
        first->UserNameInput()->setText(QStringLiteral("player1"));
        first->PasswordInput()->setText(QStringLiteral("secret1"));
        parent.findChild<QCheckBox*>(QStringLiteral("myRememberMeCheckBox"))->setChecked(true);
        first->LogInButton()->click();
        // Waits for the stored token, not for the signed-in signal, because the token is what the
        // rest of the test builds on.
        ASSERT_TRUE(SpinUntil([&] { return store->secrets.count("player1") == 1; }, 60000));
        ASSERT_EQ(store->secrets.count("player1"), 1u);
    }
    const SharedPtr<launcher::ApplicationViewQt> app = hv::common::ServiceLocator::Get<launcher::ApplicationViewQt>();
    app->Start();
    // The profile strip's read reaches no service here: its network notice
    // would lie over the login page of the next case.
    app->GameView().NetworkIssue.Unsubscribe(app);
    const launcher::testing::DrainSignalLoopAtEnd drain;
    // Copied before the rows below overwrite the entry; a row with a null token puts this copy
    // back.
    const std::string validToken = store->secrets["player1"];
    // The next runs: the settings name the user and remember-me, the store
    // holds the token.
    const struct {
        const char* name;
        const char* user;
        bool remember;
        // Null stands for the valid token of the first sign-in, an empty string for an empty
        // secret; other text replaces the secret as it is.
        const char* token;
        const char* page;
        const char* message;
        bool signedIn;
    } cases[] = {
        {"remembered", "player1", true, nullptr, "Game", "", true},
        {"not remembered", "player1", false, nullptr, "Login", "", false},
        {"name too short", "pl", true, nullptr, "Login", "LoginView.AlertWrongUsernamePassword", false},
        {"no token kept", "player1", true, "", "Login", "LoginView.AlertWrongUsernamePassword", false},
        {"stale token", "player1", true, "token-that-ended", "Login", "LoginView.AlertWrongUsernamePassword", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->secrets["player1"] = c.token == nullptr ? validToken : std::string(c.token);
        // A new session in each round, because the first row ends signed in. The facade, the web
        // services, the profile and the main view take the session in their constructors, so they
        // are built anew with it.
        session = SharedPtr<controllers::Session>(new controllers::Session());
        controllers::Session::UserInfo user;
        user.userName = c.user;
        user.rememberMe = c.remember;
        // The token reaches the profile by two ways, in the user info and in the store, and both
        // are given the same value.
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
        // Takes the page of the previous round away. Otherwise the wait below, which ends at any
        // non-empty name, would be over at once with the old answer.
        app->MainStack()->ShowWidget(String());
        main->OnStartUpFinished();
        ASSERT_TRUE(SpinUntil([&] { return !app->MainStack()->CurrentName().IsEmpty(); }, 60000));
        EXPECT_EQ(app->MainStack()->CurrentName(), String(c.page));
        // The alert belongs to the login page, so it is left alone when the game page is the one
        // in front.
        if (!c.signedIn) {
            EXPECT_EQ(Alert(app->Login()), QString::fromLatin1(c.message));
        }
        EXPECT_EQ(session->GetAuthenticationState() == controllers::Session::kLoggedIn, c.signedIn);
        // The login page itself never signs anybody in.
        EXPECT_TRUE(app->Login().LogInButton()->isEnabled());
        if (c.signedIn) {
            EXPECT_TRUE(app->SaveGameSync().HasStarted());
        }
        // Delivers what this round still has pending before the next one replaces the session and
        // the main view.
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
    // The test calls the failure handler of this view directly with each reason, so no request has
    // to fail for real.
    const SharedPtr<launcher::MainViewQt> main(new launcher::MainViewQt(
        session, configuration, ServiceLocator::Get<controllers::Profile>(), ServiceLocator::Get<controllers::Game>(),
        ServiceLocator::Get<controllers::DebugOverrides>(), ServiceLocator::Get<launcher::StartUpViewQt>(), app,
        ServiceLocator::Get<launcher::DebugViewQt>()));
    const launcher::testing::DrainSignalLoopAtEnd drain;
    const struct {
        LogInModel::FailReason reason;
        // The name of the overlay expected on top of the login page; empty means that none is
        // shown.
        const char* overlay;
        const char* message;
    } cases[] = {
        {LogInModel::kWrongCredentials, "", "LoginView.AlertWrongUsernamePassword"},
        {LogInModel::kNoInternet, "NetworkIssue", ""},
        {LogInModel::kServiceFailed, "ServiceUnavailable", ""},
        {LogInModel::kRefused, "", ""},
        {LogInModel::kOfflineAvailable, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        // Overlay, page and window are all put away first, so whatever is seen afterwards was
        // brought up by this call and not left over from the previous reason.
        app->DismissOverlay();
        app->MainStack()->ShowWidget(String());
        app->GetWindow()->hide();
        main->OnAutomaticLogInFailed(c.reason);
        EXPECT_EQ(app->MainStack()->CurrentName(), String("Login"));
        EXPECT_EQ(app->OverlayStack()->CurrentName(), String(c.overlay));
        EXPECT_EQ(Alert(app->Login()), QString::fromLatin1(c.message));
        EXPECT_TRUE(app->GetWindow()->isVisible());
    }
}

// The page only asks for a game: its holder starts it, and offers Play
// again when it may.
TEST_F(Pages, PlayAsksItsHolderForAGameAndWaitsUntilOfferedAgain)
{
    // The page is built with null for almost all its partners: the configuration and the session
    // are enough to draw it and to pass on a click on Play.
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
    // Checked directly after click(), without waiting: the button is off before a second click
    // could ask for another game.
    EXPECT_FALSE(page->PlayButton()->isEnabled());
    ASSERT_TRUE(SpinUntil([&] { return singlePlayer->n.load() == 1; }));
    // Stands for the holder's answer; the page does not enable the button on its own.
    page->SetPlayButtonsEnabled(true);
    EXPECT_TRUE(page->PlayButton()->isEnabled());
}

// The game page asks the game controller, which fetches the local
// service's feed over https, and hands the news to its column.
TEST_F(Pages, TheGamePageShowsTheServicesNews)
{
    controllers::Configuration::Product product = configuration->GetProduct();
    // A copy of the product without the added feed, put back as the last step.
    const controllers::Configuration::Product saved = product;
    controllers::Configuration::Product::News feed;
    feed.source = 0;
    // The port is asked from the running service, because the address has to lead to it and not to
    // a fixed number.
    feed.urlRoot = String("https://127.0.0.1:" + std::to_string(s_service->Port("https")) + "/rss/news.xml");
    product.news.Add(feed);
    configuration->SetProduct(product);
    // A null pointer, passed to the feed reader and to the news column alike.
    const SharedPtr<controllers::DebugOverrides> overrides;
    const SharedPtr<controllers::RssFacade> rss(new controllers::RssFacade(configuration, overrides));
    const SharedPtr<controllers::Game> game(new controllers::Game(
        session, configuration, SharedPtr<controllers::KestoFacade>(), SharedPtr<controllers::KestoGameFacade>(),
        SharedPtr<controllers::TarvoGameFacade>(), rss, {}, {}, String("/nonexistent/")));
    const SharedPtr<launcher::NewsViewQt> news(new launcher::NewsViewQt(overrides, configuration, game));
    const SharedPtr<launcher::GameViewQt> page(new launcher::GameViewQt(
        configuration, SharedPtr<controllers::Ad>(), game, SharedPtr<controllers::Profile>(),
        SharedPtr<controllers::Achievement>(), SharedPtr<controllers::IssueReporter>(), session,
        SharedPtr<launcher::ActionsViewQt>(), SharedPtr<launcher::ActionToolTipViewQt>(), news,
        SharedPtr<launcher::ProfileViewQt>(), SharedPtr<launcher::LinksViewQt>()));
    // Declared after the game, the news column and the page, so it is destroyed before them and
    // the pending signals are delivered while these objects still exist.
    launcher::testing::DrainSignalLoopAtEnd drain;
    QWidget parent;
    page->CreateWidget(&parent);
    QListWidget* list = news->Form().myNewsListWidget;
    page->PrepareToShow();
    EXPECT_EQ(news->Form().myNewsStack->currentIndex(), launcher::NewsViewQt::kLoadingPage);
    // Shown again before the answer: the request under way serves both.
    page->PrepareToShow();
    ASSERT_TRUE(SpinUntil([&] { return list->count() >= 2; }, 60000));
    // The condition is never true, so this simply lets time pass. A second request would bring its
    // rows in the meantime, and the exact count below would then exceed two.
    SpinUntil([] { return false; }, 300);
    launcher::testing::DrainSignalLoop();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(news->Form().myNewsStack->currentIndex(), launcher::NewsViewQt::kListPage);
    // The rows are custom widgets set on the list items, so the title is read from the item widget
    // and not from the item's own text.
    auto* first = qobject_cast<launcher::NewsItemWidget*>(list->itemWidget(list->item(0)));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Form().myTitleLabel->text(), QStringLiteral("Server maintenance"));

    // A feed that cannot be had: the notice.
    product.news.Clear();
    // The same service with a path it has no feed for, so the failure lies in the answer and not
    // in the connection. The list was cleared first because product still held the working feed.
    feed.urlRoot = String("https://127.0.0.1:" + std::to_string(s_service->Port("https")) + "/rss/missing.xml");
    product.news.Add(feed);
    configuration->SetProduct(product);
    page->PrepareToShow();
    EXPECT_TRUE(SpinUntil(
        [&] { return news->Form().myNewsStack->currentIndex() == launcher::NewsViewQt::kNoticePage; }, 60000));
    configuration->SetProduct(saved);
}

} // namespace
