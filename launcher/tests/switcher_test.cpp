// The page switcher and its frame over the whole page tree (offscreen):
// the widget names that code and style sheets use, the window's title and
// size by page, the overlay history, the game states, the issues and the
// quit that ends through the statistics post.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <thread>
#include <vector>

#include "hv/common/ServiceLocator.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/Session.h"
#include "launcher/views/ApplicationViewQt.h"
#include "launcher/widgets/FrameWidgets.h"
#include "launcher/widgets/PageContainers.h"
#include "qt_test_app.h"

namespace {

using hv::common::ServiceLocator;
using hv::common::SharedPtr;
using hv::common::String;
using launcher::ApplicationViewQt;
using launcher::controllers::Configuration;
using launcher::controllers::Session;
using launcher::testing::SpinUntil;

// Configuration, session and switcher all come from the service locator, so a test drives the
// switcher from outside: it sets a product or a game state, or emits a page's signal, and then
// watches the current page names, the window and the buttons. Much of this arrives over the signal
// loop, which is why such checks wait in SpinUntil instead of comparing at once.
class Switcher : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Qt needs the application object before the first widget is constructed, so this comes
        // ahead of the factories and of SetUp, which builds the window.
        launcher::testing::EnsureTestApplication();
        launcher::RegisterViewFactories();
    }

    void SetUp() override
    {
        // Product and game state are set before the switcher is fetched and started, so it starts
        // from a known state whatever an earlier test left in the session.
        configuration = ServiceLocator::Get<Configuration>();
        session = ServiceLocator::Get<Session>();
        Configuration::Product product;
        product.productId = 7;
        configuration->SetProduct(product);
        session->SetGameState(Session::kNoGame);
        app = ServiceLocator::Get<ApplicationViewQt>();
        app->Start();
        // No service runs here: the profile strip's read would raise the
        // network notice at every showing of the game page.
        app->GameView().NetworkIssue.Unsubscribe(app);
        // Tests rely on this starting point: the login page as main page, no overlay, and the
        // window at 604 x 378.
        app->ShowLogin();
    }

    void TearDown() override
    {
        // Deliveries still queued on the signal loop run out here, while the switcher is still
        // held; after Reset they might find it gone.
        EXPECT_TRUE(launcher::testing::DrainSignalLoop());
        app.Reset();
    }

    // An empty string means that no overlay page is showing; the tests compare with "" for that.
    std::string Overlay() const { return app->OverlayStack()->CurrentName().ToStdString(); }
    std::string Main() const { return app->MainStack()->CurrentName().ToStdString(); }

    SharedPtr<Configuration> configuration;
    SharedPtr<Session> session;
    SharedPtr<ApplicationViewQt> app;
};

// Widgets are looked up by object name because the style sheets select by the same names. Renaming
// one in the code alone would leave the widget working but without its style, and nothing but a
// lookup like this would tell.
TEST_F(Switcher, BuildsTheFrameAndStacksUnderTheNamesCodeAndStyleUse)
{
    launcher::widgets::Window* window = app->GetWindow();
    ASSERT_NE(window, nullptr);
    // Qt style sheets write the :: of a C++ namespace as --, so this selector matches the class
    // launcher::widgets::ApplicationQuitButton. Moving or renaming the class means changing the
    // sheet too.
    EXPECT_TRUE(window->styleSheet().contains(QStringLiteral("launcher--widgets--ApplicationQuitButton")));
    EXPECT_TRUE(window->styleSheet().contains(QStringLiteral(":/button/quit_hover")));
    QWidget* frame = window->findChild<QWidget*>(QStringLiteral("FrameView"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame, app->Frame().GetWidget());
    // Only the beginning of each sheet is compared: the selector, which must repeat the object
    // name, and the image with its border widths. Rules that follow may change freely.
    const struct {
        const char* name;
        const char* style;
    } styled[] = {{"myFrameViewBorder", "QWidget#myFrameViewBorder\n{\n\tborder-image: url(:/frame/border) 2 2 2 2;"},
                  {"myFrameHeader", "QWidget#myFrameHeader\n{\n\tborder-image: url(:/frame/header) 0 0 0 0;"}};
    for (const auto& s : styled) {
        QWidget* widget = frame->findChild<QWidget*>(QString::fromLatin1(s.name));
        ASSERT_NE(widget, nullptr) << s.name;
        EXPECT_TRUE(widget->styleSheet().startsWith(QString::fromLatin1(s.style))) << s.name;
    }
    auto* header = frame->findChild<QWidget*>(QStringLiteral("myFrameHeader"));
    EXPECT_EQ(header->height(), 14);
    // findChild matches type and name together, so a plain button with the right name would give
    // null here as well.
    auto* minimize = frame->findChild<launcher::widgets::ApplicationMinimizeButton*>(QStringLiteral("myMinimizeButton"));
    auto* quit = frame->findChild<launcher::widgets::ApplicationQuitButton*>(QStringLiteral("myQuitButton"));
    ASSERT_TRUE(minimize != nullptr && quit != nullptr);
    EXPECT_EQ(minimize->size(), QSize(14, 14));
    EXPECT_EQ(quit->size(), QSize(14, 14));
    // Without focus, a click on the button does not take the keyboard away from a field on the
    // current page.
    EXPECT_EQ(quit->focusPolicy(), Qt::NoFocus);
    EXPECT_NE(frame->findChild<launcher::widgets::Widget*>(QStringLiteral("myFrameHeaderDraggable")), nullptr);
    for (const char* name : {"verticalLayout", "verticalLayout_2", "horizontalLayout_2", "horizontalLayout"})
        EXPECT_NE(frame->findChild<QLayout*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_NE(frame->findChild<QWidget*>(QStringLiteral("widget")), nullptr);

    // Both stacks lie in the frame's one grid cell, the overlay above.
    QGridLayout* grid = app->Frame().GetFrameLayout();
    // The count is asserted before the items are used, as itemAt returns null beyond the last one.
    // Its index follows the order of adding: main stack 0, overlay stack 1.
    ASSERT_EQ(grid->objectName(), QStringLiteral("myFrameLayout"));
    ASSERT_EQ(grid->count(), 2);
    EXPECT_EQ(grid->itemAtPosition(0, 0) != nullptr, true);
    EXPECT_EQ(grid->itemAt(0)->widget(), app->MainStack());
    EXPECT_EQ(grid->itemAt(1)->widget(), app->OverlayStack());
    // The pages must exist already, though only the login page has been shown so far.
    for (const char* name : {"Login", "CreateAccount", "Game", "WelcomeView"})
        EXPECT_NE(app->MainStack()->Page(String(name)), nullptr) << name;
    for (const char* name : {"Settings", "NetworkIssue", "SaveGameSync", "Rewards", "ChangeAvatarView",
                             "ServiceUnavailable", "Banned", "AfterAction", "GameRunning", "TarvoUnavailable",
                             "Survey"})
        EXPECT_NE(app->OverlayStack()->Page(String(name)), nullptr) << name;
    // The two stacks keep separate names: a main page is unknown to the overlay stack, which
    // answers null.
    EXPECT_EQ(app->OverlayStack()->Page(String("Login")), nullptr);

    // The header goes with its buttons.
    app->Frame().HideHeader();
    // isVisibleTo asks whether the button would show if the frame did, so the answer does not
    // depend on the window being on screen.
    EXPECT_FALSE(quit->isVisibleTo(frame));
    EXPECT_FALSE(minimize->isVisibleTo(frame));
    app->Frame().ShowHeader();
    EXPECT_TRUE(quit->isVisibleTo(frame));
}

// The title comes from a static function of the environment alone, so no window is read. The
// expected strings contain the text key itself, not a translated title; what is tested is the
// prefix, which production alone lacks.
TEST_F(Switcher, TitleTellsEveryEnvironmentButProduction)
{
    const struct {
        Configuration::Environment environment;
        const char* title;
    } cases[] = {
        {Configuration::kProduction, "AllViews.WindowTitle"},
        {Configuration::kDevelopment, "DEV - AllViews.WindowTitle"},
        {Configuration::kTest, "UAT - AllViews.WindowTitle"},
        {Configuration::kDemo, "NOT PROD - AllViews.WindowTitle"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationViewQt::WindowTitle(c.environment), QString::fromLatin1(c.title)) << c.environment;
}

// A new size moves the top left corner by half the difference. From 604 x 378 to 804 x 618 that is
// 100 left and 120 up, so (338, 211) becomes (238, 91), and the third row goes back the same way.
// From (100, 100) the result would be (0, -20), and the top is held at 30. The last row changes no
// size, so the window stays at (5, 7) although 7 is less than 30.
TEST_F(Switcher, WindowKeepsItsCentreWithinTheScreensTopLeftMargins)
{
    launcher::widgets::Window* window = app->GetWindow();
    const struct {
        QRect before;
        QSize size;
        QPoint after;
        bool framed;
    } cases[] = {
        {QRect(100, 100, 604, 378), QSize(804, 618), QPoint(0, 30), true},
        {QRect(338, 211, 604, 378), QSize(804, 618), QPoint(238, 91), true},
        {QRect(238, 91, 804, 618), QSize(604, 378), QPoint(338, 211), false},
        {QRect(5, 7, 804, 618), QSize(804, 618), QPoint(5, 7), true},
    };
    for (const auto& c : cases) {
        window->setFixedSize(c.before.size());
        window->move(c.before.topLeft());
        // Set before the resize and read after it: resizing must leave the overlay's frame setting
        // alone.
        app->OverlayStack()->SetOverlayFramed(c.framed);
        app->SetWindowSize(c.size.width(), c.size.height());
        EXPECT_EQ(window->pos(), c.after);
        EXPECT_EQ(window->size(), c.size);
        EXPECT_EQ(app->OverlayStack()->Overlay()->IsFramed(), c.framed);
    }
}

// The main page decides the window size; an overlay opens over it at the size it finds and blocks
// the main pages until it closes.
TEST_F(Switcher, MainPagesSetTheirSizeAndOverlaysKeepIt)
{
    EXPECT_EQ(Main(), "Login");
    EXPECT_EQ(app->GetWindow()->size(), QSize(604, 378));
    EXPECT_TRUE(app->GetWindow()->isVisible());
    app->ShowGame();
    EXPECT_EQ(Main(), "Game");
    EXPECT_EQ(app->GetWindow()->size(), QSize(804, 618));
    app->ShowSettings();
    EXPECT_EQ(Overlay(), "Settings");
    EXPECT_FALSE(app->AreMainPagesEnabled());
    EXPECT_EQ(app->GetWindow()->size(), QSize(804, 618));
    // Settings was the sole page opened over the game, so closing it leaves no overlay and the
    // main pages can be used again.
    app->OnOverlayPageClosed();
    EXPECT_EQ(Overlay(), "");
    EXPECT_TRUE(app->AreMainPagesEnabled());
    // From a worker as from the GUI thread.
    std::thread worker([&] { app->ShowLogin(); });
    // The GUI thread has to keep handling events here, because the page change is made there and
    // not on the worker. Joining first could leave the two threads waiting for each other.
    ASSERT_TRUE(SpinUntil([&] { return Main() == "Login"; }));
    worker.join();
    EXPECT_EQ(app->GetWindow()->size(), QSize(604, 378));
}

// Follows one history through several notices, so the steps depend on their order: the counts in
// the later blocks build on what the earlier ones left behind.
TEST_F(Switcher, NoticesOverTheOverlayAndWhatClosingThemLeaves)
{
    launcher::StackWidget* overlay = app->OverlayStack();
    app->ShowSettings();
    // This one entry is the base for the counts below. The network notice leaves it at 1, and the
    // service notice raises it to 2 although it is shown twice.
    EXPECT_EQ(overlay->HistorySize(), 1);
    // The network notice remembers nothing and comes once.
    app->ShowNetworkIssue();
    app->ShowNetworkIssue();
    EXPECT_EQ(Overlay(), "NetworkIssue");
    EXPECT_EQ(overlay->HistorySize(), 1);
    // The click is emitted as a signal and handled on the signal loop, so the overlay is still
    // there when Emit returns; the wait below lets the handler reach the GUI thread.
    app->NetworkIssue().OkClicked.Emit();
    ASSERT_TRUE(SpinUntil([&] { return Overlay().empty(); }));
    EXPECT_TRUE(app->AreMainPagesEnabled());

    // The service notice remembers what lay under it, once; closing it
    // hides the whole overlay and keeps that name.
    app->ShowServiceUnavailable();
    app->ShowServiceUnavailable();
    EXPECT_EQ(overlay->HistorySize(), 2);
    app->ServiceUnavailable().OkClicked.Emit();
    ASSERT_TRUE(SpinUntil([&] { return Overlay().empty(); }));
    EXPECT_EQ(overlay->HistorySize(), 2);

    // Closing the online-service notice clears the history.
    app->ShowTarvoUnavailable();
    app->TarvoUnavailable().OkClicked.Emit();
    ASSERT_TRUE(SpinUntil([&] { return overlay->HistorySize() == 0; }));
    EXPECT_EQ(Overlay(), "");

    // Rewards from the after-game page, not remembered: closing them goes
    // back to before the after-game page.
    app->ShowSettings();
    // The history was emptied above, so Settings and the after-game page make 2, and the second
    // call adds nothing. Rewards adds nothing either, which is why closing it lands on Settings
    // and not on the after-game page.
    app->ShowAfterAction();
    app->ShowAfterAction();
    EXPECT_EQ(overlay->HistorySize(), 2);
    app->AfterAction().GetRewards.Emit();
    ASSERT_TRUE(SpinUntil([&] { return Overlay() == "Rewards"; }));
    app->Rewards().SignalCloseClicked.Emit();
    ASSERT_TRUE(SpinUntil([&] { return Overlay() == "Settings"; }));
}

TEST_F(Switcher, IssuesThatChangeThePage)
{
    using Issue = launcher::controllers::IssueReporter::IssueType;
    const SharedPtr<launcher::controllers::IssueReporter> reporter =
        ServiceLocator::Get<launcher::controllers::IssueReporter>();
    // The issues are given as plain numbers and cast, so that values the switcher does nothing
    // about can be sent too. 3 and 8 bring the network notice and keep the session; 6 shows the
    // ban over the login page; 0 and 7 sign out without an overlay; 1, 2 and 9 change nothing.
    const struct {
        int32_t issue;
        const char* overlay;
        bool loggedOut;
    } cases[] = {
        {1, "", false}, {2, "", false}, {3, "NetworkIssue", false}, {8, "NetworkIssue", false},
        {6, "Banned", true}, {0, "", true}, {9, "", false},
        // The test session has no remembered token: renewing signs out.
        {7, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.issue);
        // Puts back what the row before may have changed: its overlay, the main page (a sign-out
        // ends on Login) and the login itself. Without this, a row that expects no sign-out would
        // fail after one that does.
        app->DismissOverlay();
        app->ShowGame();
        session->LogIn(String("token"), 1001);
        reporter->issueSignal.Emit(static_cast<Issue>(c.issue));
        // The delivery runs on the signal loop and waits for the GUI thread;
        // values the switcher ignores hold at once.
        const auto settled = [&] {
            return Overlay() == c.overlay &&
                   (session->GetAuthenticationState() == Session::kLoggedOut) == c.loggedOut &&
                   Main() == (c.loggedOut ? "Login" : "Game");
        };
        SpinUntil(settled, 20000);
        // The result of the wait is not checked. The three parts are compared again one by one, so
        // that after a timeout the failure names the part that is wrong.
        EXPECT_EQ(Overlay(), c.overlay);
        EXPECT_EQ(session->GetAuthenticationState() == Session::kLoggedOut, c.loggedOut);
        EXPECT_EQ(Main(), c.loggedOut ? "Login" : "Game");
    }
    session->LogOut();
}

// Three things decide the outcome. The state sets the quit flag, which is off while a game runs;
// the product decides about the window, which 7 minimises at the start while 26 and 35 leave it;
// and a game that ends with a game code set brings the after-game page.
TEST_F(Switcher, GameStatesMoveQuitFlagOverlayAndWindow)
{
    const struct {
        uint32_t product;
        const char* gameCode;
        Session::GameState state;
        bool quit;
        const char* overlay;
        bool minimised;
    } steps[] = {
        {7, "", Session::kGameStarted, false, "GameRunning", true},
        {7, "W", Session::kGameEnded, true, "AfterAction", false},
        {26, "", Session::kGameStarted, false, "GameRunning", false},
        {26, "W", Session::kGameEnded, true, "AfterAction", false},
        {35, "", Session::kGameStarted, false, "GameRunning", false},
        {35, "", Session::kNoGame, true, "", false},
    };
    app->ShowGame();
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.product) + " " + std::to_string(step.state));
        app->DismissOverlay();
        Configuration::Product product;
        product.productId = step.product;
        product.gameCode = step.gameCode;
        // The product must be in place before the state changes, since the reaction to the state
        // depends on it.
        configuration->SetProduct(product);
        // The dismissal above also removed the page that the start had opened. It is put back here
        // so that the end of the game has a running page to replace.
        if (step.state == Session::kGameEnded)
            app->ShowGameRunning();
        session->SetGameState(step.state);
        ASSERT_TRUE(SpinUntil([&] {
            return Overlay() == step.overlay && app->GetWindow()->IsQuitEnabled() == step.quit;
        })) << Overlay();
        EXPECT_EQ(app->GetWindow()->IsQuitEnabled(), step.quit);
        // The quit button follows the window's quit flag: it is hidden in the frame while quitting
        // is off.
        EXPECT_EQ(app->Frame().GetWidget()->findChild<QWidget*>(QStringLiteral("myQuitButton"))->isVisibleTo(
                      app->Frame().GetWidget()),
                  step.quit);
        EXPECT_EQ(app->GetWindow()->isMinimized(), step.minimised);
        // The game page hears the state first: on the end it disables Play,
        // and the switcher, after it, offers Play again.
        EXPECT_EQ(app->GameView().PlayButton()->isEnabled(), step.state != Session::kGameStarted);
        if (step.state == Session::kGameEnded) {
            // With no continue type set, the synchronisation after a game neither starts another
            // game nor quits the launcher when it finishes.
            EXPECT_EQ(app->SaveGameSync().GetContinueType(), launcher::SaveGameSyncViewQt::kNoContinue);
        }
    }
}

// In a child process: ending the event loop there leaves this one alone.
void QuitWhileAndAfterAGame(ApplicationViewQt& app, Session& session, bool byGameEnd)
{
    // Never returns, so the timers below may capture its arguments by reference. The exit code
    // tells the parent what happened: 3 the quit flag never went off, 4 the time ran out, 5 the
    // event loop ended with 0, 6 it ended with another code.
    session.SetGameState(Session::kGameStarted);
    if (!SpinUntil([&] { return !app.GetWindow()->IsQuitEnabled(); }))
        std::exit(3);
    app.Frame().QuitClicked.Emit();
    QTimer::singleShot(1000, [&] {
        // Still running: the quit while the game ran did nothing. Without
        // an after-game page the end of a game synchronises and quits.
        session.SetGameState(byGameEnd ? Session::kGameEnded : Session::kNoGame);
        // The state change reaches the window through the signal loop. A click emitted before the
        // flag is back on would be ignored like the first one.
        SpinUntil([&] { return app.GetWindow()->IsQuitEnabled(); });
        if (!byGameEnd)
            app.Frame().QuitClicked.Emit();
    });
    // The limit that keeps the child from hanging when nothing ends its event loop.
    QTimer::singleShot(10000, [] { std::exit(4); });
    std::exit(QCoreApplication::exec() == 0 ? 5 : 6);
}

TEST_F(Switcher, QuitWaitsForTheGameThenEndsThroughTheStatisticsPost)
{
    // In this style the child starts the test program afresh and runs this test from its
    // beginning, SetUp included. A plain fork would copy the calling thread alone and leave the
    // child without a signal loop.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Two ways to the same end: first the game goes away and a second click quits, then the end of
    // the game quits with no further click.
    EXPECT_EXIT(QuitWhileAndAfterAGame(*app, *session, false), ::testing::ExitedWithCode(5), "");
    EXPECT_EXIT(QuitWhileAndAfterAGame(*app, *session, true), ::testing::ExitedWithCode(5), "");
}

TEST_F(Switcher, PlayGoesThroughTheSynchronisationAndAFailedStartSaysSoAndOffersPlayAgain)
{
    session->LogOut();
    app->ShowGame();
    QString title;
    // A modal message box runs an event loop of its own and holds up the code that opened it. The
    // timer keeps firing inside that loop, so it can read the title and close the box while the
    // test waits.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Read before the click, which closes the box and may destroy it.
            title = box->windowTitle();
            box->buttons().at(0)->click();
        }
    });
    timer.start(10);
    app->GameView().PlayButton()->click();
    // Play goes off within the click itself, so a second click cannot start a second run; it comes
    // back after the failure is reported.
    EXPECT_FALSE(app->GameView().PlayButton()->isEnabled());
    ASSERT_TRUE(SpinUntil([&] { return !title.isEmpty(); }, 20000));
    EXPECT_EQ(title, QStringLiteral("ApplicationView.FailedToStartGameTitle"));
    EXPECT_EQ(session->GetPlayMode(), 1);
    ASSERT_TRUE(SpinUntil([&] { return app->GameView().PlayButton()->isEnabled(); }));
    EXPECT_EQ(Overlay(), "");
}

} // namespace
