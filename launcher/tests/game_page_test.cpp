// The game page with its panels (offscreen) against the local online
// service: the form's columns and play buttons, the requests it makes for
// a product of the actions programme, the ads, the tooltip, the links panel
// and the game-running notice.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QTest>
#include <QGridLayout>
#include <QLabel>
#include <QStackedWidget>

#include <atomic>
#include <functional>
#include <vector>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "hv/clientbox/SocketFactory.h"
#include "launcher/controllers/Ads.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/Game2Web.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/views/GameRunningViewQt.h"
#include "launcher/views/GameViewQt.h"
#include "launcher/views/LinksViewQt.h"
#include "launcher/views/ProfileViewQt.h"
#include "launcher/widgets/Banner.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Game2WebPane.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"
#include "qt_test_app.h"
#include "service_page_test.h"
#include "testing/TempDir.h"
#include "url_recorder.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using launcher::testing::SpinUntil;
namespace controllers = launcher::controllers;

// Runs the game page and its panels as real widgets against the local service. SetUp() configures
// a product with every section on; a test copies that product, changes it, sets it back and calls
// PrepareToShow() again, which is when the page takes the change up. The controllers given to
// MakePage() decide which requests are made, and tests that need a user call SignIn() first.
// Answers and signals arrive later through loops, so results are awaited with SpinUntil(), and a
// test that expects nothing to happen drains the signal loop before it looks.
class GamePage : public launcher::testing::ServicePageTest {
protected:
    void SetUp() override
    {
        ServicePageTest::SetUp();
        controllers::Configuration::Product product;
        product.productId = 17;
        // The game code and the section flag together put the product in the actions programme;
        // the tests take them away one at a time. A blank code counts as none.
        product.gameCode = "TOLM";
        product.platformCode = "PC";
        product.hasTarvoSection = true;
        product.mainAdEnabled = true;
        configuration->SetProduct(product);
    }

    // Signs in through the real controllers, with no debug overrides and a store that keeps no
    // credentials. The result is shared through `session`, so a caller may drop the returned
    // profile. A failed sign-in is reported but does not stop the test.
    SharedPtr<controllers::Profile> SignIn()
    {
        const SharedPtr<controllers::KestoFacade> kesto(
            new controllers::KestoFacade(session, configuration, SharedPtr<controllers::DebugOverrides>()));
        const SharedPtr<controllers::CredentialStore> store(new controllers::NoCredentialStore());
        const SharedPtr<controllers::Profile> profile(
            new controllers::Profile(session, configuration, kesto, web, store));
        EXPECT_EQ(profile->SignIn("player1", "secret1", false), controllers::KestoFacade::kLoggedIn);
        return profile;
    }

    // The ads of the signed-in user.
    SharedPtr<controllers::Ad> AdController()
    {
        const SharedPtr<controllers::AdFacade> facade(
            new controllers::AdFacade(configuration, SharedPtr<controllers::DebugOverrides>(), session));
        return SharedPtr<controllers::Ad>(new controllers::Ad(facade, configuration));
    }
    // The page with real panels; a null controller leaves its requests out.
    void MakePage(SharedPtr<controllers::Ad> ad, SharedPtr<controllers::Achievement> achievement,
                  SharedPtr<launcher::ProfileViewQt> profileView = SharedPtr<launcher::ProfileViewQt>())
    {
        // The panels are kept in the fixture as well as given to the page, so a test can look at
        // their widgets or send their signals itself.
        actions = SharedPtr<launcher::ActionsViewQt>(new launcher::ActionsViewQt(configuration, session));
        toolTip = SharedPtr<launcher::ActionToolTipViewQt>(new launcher::ActionToolTipViewQt());
        links = SharedPtr<launcher::LinksViewQt>(new launcher::LinksViewQt(configuration, game2Web));
        // The game, profile, issue reporter and news panel are null in every test here, so the
        // page has to be built and prepared without them.
        page = SharedPtr<launcher::GameViewQt>(new launcher::GameViewQt(
            configuration, ad, SharedPtr<controllers::Game>(), SharedPtr<controllers::Profile>(), achievement,
            SharedPtr<controllers::IssueReporter>(), session, actions, toolTip, SharedPtr<launcher::NewsViewQt>(),
            profileView, links));
        widget = page->CreateWidget(&parent);
    }

    // Built with the fixture object, before SetUp() runs. The base class's session and
    // configuration exist by then because bases are constructed first.
    SharedPtr<controllers::WebServices> web{new controllers::WebServices(session, configuration)};
    SharedPtr<controllers::Game2Web> game2Web{
        new controllers::Game2Web(configuration, session, SharedPtr<controllers::DebugOverrides>())};
    SharedPtr<launcher::ActionsViewQt> actions;
    SharedPtr<launcher::ActionToolTipViewQt> toolTip;
    SharedPtr<launcher::LinksViewQt> links;
    SharedPtr<launcher::GameViewQt> page;
    // Declared after the page and the panels, so it is destroyed before them and takes the page's
    // widget with it. The views must therefore outlive their widgets without touching them.
    QWidget parent;
    // Owned by `parent`, not by this pointer. A test that deletes the widget itself must set this
    // to null.
    QWidget* widget = nullptr;
};

// What would have gone to the desktop's browser while it lives.
class BrowserRecorder {
public:
    BrowserRecorder()
    {
        // Qt keeps one handler per scheme and calls the named slot instead of opening a browser. A
        // link with any other scheme would not be caught here.
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_recorder, "Open");
    }
    // The handlers are registered for the whole process, so they are taken back while the recorder
    // still exists: members are destroyed only after this body has run.
    ~BrowserRecorder()
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    const std::vector<QUrl>& Urls() const { return m_recorder.opened; }

private:
    launcher::testing::UrlRecorder m_recorder;
};

// Where a widget of the page sits, in page coordinates.
QRect OnPage(QWidget* child, QWidget* page)
{
    // mapTo() needs `page` to be an ancestor of `child`. QRect counts its last pixel as inside, so
    // on a page 800 wide something at the right edge has right() 799, and a neighbour below starts
    // at bottom() + 1.
    return QRect(child->mapTo(page, QPoint(0, 0)), child->size());
}

TEST_F(GamePage, TheColumnsAndPlayButtonsFollowTheProductsExecutables)
{
    // The news height is what the header and the buttons leave of 600 pixels: 600 - 60 - 68 = 472
    // with one button, 600 - 60 - 2 * 68 = 404 with two. With one button it says play; with two it
    // names single player.
    const struct {
        const char* multiPlayer;
        int newsHeight;
        int buttonHeight;
        bool multiShown;
        const char* singleText;
    } cases[] = {
        {"", 472, 68, false, "GameView.PlayButton"},
        {"mp.sh", 404, 68, true, "GameView.SinglePlayerButton"},
    };
    MakePage(SharedPtr<controllers::Ad>(), SharedPtr<controllers::Achievement>());
    parent.resize(800, 600);
    parent.show();
    const launcher::Ui_GameView& ui = page->Form();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.multiPlayer);
        // A copy, so the edit counts only once SetProduct() has put it back. The same page serves
        // both cases, so the second one also checks that an existing layout is rearranged.
        controllers::Configuration::Product product = configuration->GetProduct();
        product.multiPlayerExe = c.multiPlayer;
        configuration->SetProduct(product);
        page->PrepareToShow();
        // Gives the layouts a turn of the loop to settle; sizes read straight after
        // PrepareToShow() could still be the old ones.
        SpinUntil([] { return false; }, 50);
        // The widget was created before its parent was resized, so this shows that the page
        // follows its holder's size.
        EXPECT_EQ(widget->size(), QSize(800, 600));
        EXPECT_EQ(ui.myNewsView->height(), c.newsHeight);
        EXPECT_EQ(ui.mySinglePlayerButton->size(), QSize(267, c.buttonHeight));
        // isVisibleTo() asks whether the button would show if the page did, so it also works in
        // the tests that never show the parent.
        EXPECT_EQ(ui.myMultiPlayerButton->isVisibleTo(widget), c.multiShown);
        EXPECT_EQ(ui.mySinglePlayerButton->text(), QString::fromLatin1(c.singleText));
        if (c.multiShown) {
            EXPECT_EQ(ui.myMultiPlayerButton->size(), QSize(267, 68));
            EXPECT_EQ(ui.myMultiPlayerButton->text(), QStringLiteral("GameView.MultiPlayerButton"));
            // Single player on top, both under the news column.
            EXPECT_EQ(OnPage(ui.myMultiPlayerButton, widget).top(), OnPage(ui.mySinglePlayerButton, widget).bottom() + 1);
        }
        // The news column and the buttons at the right edge, the buttons at
        // the bottom.
        EXPECT_EQ(OnPage(ui.myNewsView, widget).right(), 799);
        EXPECT_EQ(OnPage(ui.mySinglePlayerButton, widget).right(), 799);
        EXPECT_EQ(OnPage(c.multiShown ? ui.myMultiPlayerButton : ui.mySinglePlayerButton, widget).bottom(), 599);
        // The left column under the 60-pixel header, the panels one after
        // the other: 53 + 180 + 20 + 177, cut at the buttons' row.
        EXPECT_EQ(ui.myLeftPane->height(), c.newsHeight);
        EXPECT_EQ(OnPage(ui.myProfileView, widget), QRect(0, 60, 320, 53));
        EXPECT_EQ(OnPage(ui.myActionsView, widget), QRect(0, 113, 320, 180));
        // The links panel starts at 60 + 53 + 180 + 20 = 313 and needs 177 pixels, down to 490.
        // One button leaves the column room down to 532, but two leave it only to 464, so the
        // exact place is not checked there, only that it starts below the actions, which end at
        // 293.
        if (!c.multiShown)
            EXPECT_EQ(OnPage(ui.myWebLinksView, widget), QRect(0, 313, 320, 177));
        else
            EXPECT_GE(OnPage(ui.myWebLinksView, widget).top(), 293);
        // A 310-pixel logo centred over the top of the page.
        EXPECT_EQ(page->Logo()->geometry(), QRect(245, 0, 310, 110));
    }
}

// Both buttons follow the play state: no second start while one is under
// way, whichever button started it.
TEST_F(GamePage, BothPlayButtonsFollowThePlayState)
{
    controllers::Configuration::Product product = configuration->GetProduct();
    product.multiPlayerExe = "mp.sh";
    configuration->SetProduct(product);
    MakePage(SharedPtr<controllers::Ad>(), SharedPtr<controllers::Achievement>());
    // A local goes at the end of the test body, while the page and panels in the fixture still
    // exist, so signals still under way are dealt with before those are gone.
    launcher::testing::DrainSignalLoopAtEnd drain;
    page->PrepareToShow();
    const launcher::Ui_GameView& ui = page->Form();
    // The counts are atomic and awaited because a handler need not run on this thread, nor before
    // click() returns.
    struct Counter : hv::common::IntrusivePtrBase<Counter> {
        std::atomic<int> single{0}, multi{0};
        void Single() { ++single; }
        void Multi() { ++multi; }
    };
    const SharedPtr<Counter> counter(new Counter());
    page->SinglePlayer.Subscribe(counter, &Counter::Single);
    page->MultiPlayer.Subscribe(counter, &Counter::Multi);

    // These two are not each other's opposite: if the buttons ever disagree, both are false, so a
    // page that switches only one of them fails either check.
    const auto enabled = [&] { return ui.mySinglePlayerButton->isEnabled() && ui.myMultiPlayerButton->isEnabled(); };
    const auto disabled = [&] {
        return !ui.mySinglePlayerButton->isEnabled() && !ui.myMultiPlayerButton->isEnabled();
    };
    ui.myMultiPlayerButton->click();
    // Checked before the signal is awaited: the click itself has to turn both buttons off, or a
    // second click could slip in before the holder hears of the first.
    EXPECT_TRUE(disabled());
    ASSERT_TRUE(SpinUntil([&] { return counter->multi.load() == 1; }));
    // One call gives both buttons back, whichever of them was clicked.
    page->SetPlayButtonsEnabled(true);
    EXPECT_TRUE(enabled());
    ui.mySinglePlayerButton->click();
    EXPECT_TRUE(disabled());
    ASSERT_TRUE(SpinUntil([&] { return counter->single.load() == 1; }));

    // An ended game still keeps the buttons off; only the state of no game frees them. From the
    // second row on the expected value differs from the one before, so the wait cannot be met by
    // what the last row left behind.
    const struct {
        controllers::Session::GameState state;
        bool enabled;
    } states[] = {
        {controllers::Session::kGameStarted, false},
        {controllers::Session::kNoGame, true},
        {controllers::Session::kGameEnded, false},
        {controllers::Session::kNoGame, true},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(static_cast<int>(s.state));
        session->OnGameStateChanged.Emit(s.state);
        // The two lambdas have different types, and the conditional operator needs one common
        // type, hence the std::function on both sides.
        ASSERT_TRUE(SpinUntil(s.enabled ? std::function<bool()>(enabled) : std::function<bool()>(disabled)));
    }
}

// The profile strip lives in its placeholder, is prepared with the page,
// and its avatar click and network issue reach the page's holder; its
// service failure is the panel's own.
TEST_F(GamePage, TheProfilePanelIsBuiltPreparedAndRelayed)
{
    const SharedPtr<controllers::Profile> profile = SignIn();
    const SharedPtr<launcher::ProfileViewQt> profileView(new launcher::ProfileViewQt(profile, session));
    MakePage(SharedPtr<controllers::Ad>(), SharedPtr<controllers::Achievement>(), profileView);
    launcher::testing::DrainSignalLoopAtEnd drain;
    ASSERT_NE(profileView->Page(), nullptr);
    // The panel's page may sit at any depth inside the placeholder; what counts is that it was
    // built there and not beside it.
    EXPECT_TRUE(page->Form().myProfileView->isAncestorOf(profileView->Page()));
    page->PrepareToShow();
    EXPECT_EQ(profileView->UsernameLabel()->text(), QStringLiteral("player1"));

    struct Counter : hv::common::IntrusivePtrBase<Counter> {
        std::atomic<int> n{0};
        void Count() { ++n; }
    };
    // One counter for each signal, so a failure sent out under the wrong one shows up.
    const SharedPtr<Counter> avatar(new Counter()), network(new Counter()), unavailable(new Counter());
    page->ChangeAvatar.Subscribe(avatar, &Counter::Count);
    page->NetworkIssue.Subscribe(network, &Counter::Count);
    page->ServiceUnavailable.Subscribe(unavailable, &Counter::Count);
    Q_EMIT profileView->AvatarImage()->clicked();
    ASSERT_TRUE(SpinUntil([&] { return avatar->n.load() == 1; }));
    // The two failures part ways here: no internet concerns the whole page and is passed on as its
    // network issue, while a failed service is not sent on as ServiceUnavailable.
    profileView->OnQuoteFailed(launcher::models::QuoteModel::kNoInternet);
    ASSERT_TRUE(SpinUntil([&] { return network->n.load() == 1; }));
    profileView->OnQuoteFailed(launcher::models::QuoteModel::kServiceFailed);
    // A count of 0 means something only once everything queued has been delivered; without the
    // drain it could simply be too early.
    ASSERT_TRUE(launcher::testing::DrainSignalLoop());
    EXPECT_EQ(avatar->n.load(), 1);
    EXPECT_EQ(network->n.load(), 1);
    EXPECT_EQ(unavailable->n.load(), 0);
}

// A product of the actions programme: the balance and the actions are asked
// for, the panel shows the answer, and the balance's change brings the
// rewards. A product outside it asks for none of them.
TEST_F(GamePage, ActionsBalanceAndRewardsOfAProductOfTheProgramme)
{
    SignIn();
    // It shares the session and configuration with the page, so the balance it fetches is the one
    // the page watches.
    const SharedPtr<controllers::Achievement> achievement(new controllers::Achievement(session, configuration, web));
    MakePage(SharedPtr<controllers::Ad>(), achievement);
    launcher::testing::DrainSignalLoopAtEnd drain;
    page->PrepareToShow();
    EXPECT_TRUE(page->Form().myActionsView->isVisibleTo(widget));
    // The widget at place 1 exists only when at least two actions are shown, so the first can be
    // read right after. The limit is long because a real request is behind it.
    ASSERT_TRUE(SpinUntil([&] { return actions->ActionWidgetAt(1) != nullptr; }, 60000));
    EXPECT_EQ(actions->ActionWidgetAt(0)->Title()->text(), QStringLiteral("First steps"));
    // The service's balance of 250 is a change from 0: the rewards follow.
    ASSERT_TRUE(SpinUntil([&] { return session->GetUserInfo().balance->balance.Get() == 250u; }, 60000));
    // Nothing here asks for the rewards: they come as a consequence of the balance changing, so
    // they are awaited after it.
    ASSERT_TRUE(SpinUntil([&] { return page->RewardsModel()->rewards.Count() == 1u; }, 60000));
    EXPECT_EQ(page->RewardsModel()->rewards.At(0)->code, String("R1"));
    EXPECT_EQ(page->RewardsModel()->productCode, String("TOLM"));

    // The section flag is still on in these two rounds, so the empty or blank code alone has to
    // hide the actions.
    for (const char* gameCode : {"", "   "}) {
        SCOPED_TRACE(gameCode);
        controllers::Configuration::Product product = configuration->GetProduct();
        product.gameCode = gameCode;
        configuration->SetProduct(product);
        page->PrepareToShow();
        EXPECT_FALSE(page->Form().myActionsView->isVisibleTo(widget));
    }
    controllers::Configuration::Product product = configuration->GetProduct();
    product.gameCode = "TOLM";
    // Now the other way round: the code is valid again and the missing section alone hides the
    // actions.
    product.hasTarvoSection = false;
    configuration->SetProduct(product);
    page->PrepareToShow();
    EXPECT_FALSE(page->Form().myActionsView->isVisibleTo(widget));

    // Outside the programme a change of the run's balance (made by another
    // page) asks for no rewards either.
    ASSERT_TRUE(launcher::testing::DrainSignalLoop(60000));
    page->RewardsModel()->rewards.Clear();
    // From 250 to 300 is a real change, the very thing that fetched the rewards above, so only the
    // product's being outside the programme can hold them back.
    session->GetUserInfo().balance->balance.Set(300);
    // Leaves time for a wrong request to start and be answered; the drain after it then delivers
    // whatever came.
    SpinUntil([] { return false; }, 1000);
    ASSERT_TRUE(launcher::testing::DrainSignalLoop(60000));
    EXPECT_EQ(page->RewardsModel()->rewards.Count(), 0u);
}

// Downloaded pictures go to a folder of the test's own while it lives.
class PictureCache {
public:
    // The slash is added because the folder's own path is given without one here. The members are
    // initialised before this body runs, so the former folder is already remembered.
    PictureCache() { hv::clientbox::SocketFactory::GetInstance().SetCacheFolder(String((m_folder.Path() + "/").c_str())); }
    // Puts the former folder back before the temporary one is destroyed with the members, so the
    // factory is not left pointing at a folder that is gone.
    ~PictureCache() { hv::clientbox::SocketFactory::GetInstance().SetCacheFolder(m_saved); }
    // A second holder would put the former folder back while the first still needs its own.
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;

private:
    const String m_saved = hv::clientbox::SocketFactory::GetInstance().GetCacheFolder();
    qeltest::TempDir m_folder;
};

// The page's widget belongs to its holder's parent, which may go first: the
// ads' answer that was on its way then touches none of its widgets.
TEST_F(GamePage, AnAnswerAfterThePagesWidgetIsGoneTouchesNothing)
{
    const PictureCache cache;
    SignIn();
    MakePage(AdController(), SharedPtr<controllers::Achievement>());
    page->PrepareToShow();
    // The test is worth something only if the answer is still on its way when the widget goes, so
    // it stops here if it is not.
    ASSERT_TRUE(page->AdPending());
    // Stands for the holder's parent going first. A deleted child takes itself off its parent's
    // list, so `parent` will not delete it again.
    delete widget;
    widget = nullptr;
    // The request must still be marked as finished when there is no widget left to show its
    // answer; the drain then lets any remaining signal run into the missing widgets.
    EXPECT_TRUE(SpinUntil([&] { return !page->AdPending(); }, 60000));
    EXPECT_TRUE(launcher::testing::DrainSignalLoop(60000));
}

// The service's three offers of sizes 0, 1 and 0: two pictures in the
// banner, in order; without the product's ad flag the banner stays hidden.
TEST_F(GamePage, TheBannerShowsTheOffersOfTheSmallSize)
{
    // Declared first and so destroyed last in the body: the pictures' folder stays in place until
    // the drain below has run.
    const PictureCache cache;
    SignIn();
    MakePage(AdController(), SharedPtr<controllers::Achievement>());
    {
        launcher::testing::DrainSignalLoopAtEnd drain;
        page->PrepareToShow();
        launcher::widgets::Banner* banner = page->Form().myBanner;
        // Looked at before any picture is awaited: the product's flag shows the banner, not the
        // arrival of an offer.
        EXPECT_TRUE(banner->isVisibleTo(widget));
        ASSERT_TRUE(SpinUntil([&] { return banner->Layout().size() >= 1; }, 60000));
        // The wait above ends with the first picture; this leaves time for the rest, so the click
        // meets a settled banner.
        SpinUntil([] { return false; }, 200);
        BrowserRecorder recorder;
        // The first picture is shown; a click opens its link.
        banner->resize(533, 68);
        QTest::mouseClick(banner, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // Comparing the whole list also shows that one click opens one link and no more.
        EXPECT_EQ(recorder.Urls(), std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/season-pass"))});

        controllers::Configuration::Product product = configuration->GetProduct();
        product.mainAdEnabled = false;
        configuration->SetProduct(product);
        page->PrepareToShow();
        EXPECT_FALSE(banner->isVisibleTo(widget));
        ASSERT_TRUE(launcher::testing::DrainSignalLoop(60000));
    }
}

// The tooltip's left edge at the actions panel's right edge, 157 pixels
// from the top; the same page moves for the next action.
TEST_F(GamePage, TheToolTipStandsBesideTheActions)
{
    MakePage(SharedPtr<controllers::Ad>(), SharedPtr<controllers::Achievement>());
    launcher::testing::DrainSignalLoopAtEnd drain;
    EXPECT_FALSE(page->ToolTipPage()->isVisibleTo(widget));
    launcher::widgets::ActionToolTip record;
    // The record only points to its action, so the model has to be there before the name is set
    // and the signal sent.
    record.action = SharedPtr<launcher::models::ActionModel>(new launcher::models::ActionModel());
    record.action->name = "Explorer";
    // Sent as the actions panel would send it; the page has to be listening to the panel it was
    // given for the tooltip to appear.
    actions->SignalShowActionToolTip.Emit(record);
    ASSERT_TRUE(SpinUntil([&] { return page->ToolTipPage()->isVisibleTo(widget); }));
    // Read from the form instead of being written down, because the parent has not been sized
    // here. 320 is the width of the actions panel, so its left edge plus 320 is its right edge.
    const QPoint actionsAt = page->Form().myActionsView->mapTo(widget, QPoint(0, 0));
    EXPECT_EQ(page->ToolTipPage()->pos(), QPoint(actionsAt.x() + 320, 157));
    actions->SignalHideActionToolTip.Emit();
    ASSERT_TRUE(SpinUntil([&] { return !page->ToolTipPage()->isVisibleTo(widget); }));
}

TEST_F(GamePage, TheLinksPanelPlacesItsLinksByWhatTheProductHas)
{
    // Help stands below Facebook in the second column and moves up to row 0 when there is no
    // Facebook link. An address of blanks counts as none. A row of -1 marks a hidden link, whose
    // place is not checked.
    const struct {
        const char* facebook;
        const char* help;
        bool facebookShown;
        bool helpShown;
        int helpRow;
    } cases[] = {
        {"https://fb.example.org/", "https://help.example.org/", true, true, 1},
        {"", "https://help.example.org/", false, true, 0},
        {"   ", "", false, false, -1},
        {"https://fb.example.org/", " ", true, false, -1},
    };
    // A panel of its own, without the page around it. The cases share it, so links shown by one
    // must be hidden or moved by the next: help goes from row 1 to row 0 between the first two.
    const SharedPtr<launcher::LinksViewQt> panel(new launcher::LinksViewQt(configuration, game2Web));
    QWidget holder;
    QWidget* linksPage = panel->CreateWidget(&holder);
    EXPECT_EQ(linksPage->size(), QSize(320, 177));
    const launcher::Ui_LinksView& ui = panel->Form();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.facebook) + "|" + c.help);
        controllers::Configuration::Product product = configuration->GetProduct();
        product.homepageUrl = "https://home.example.org/";
        product.forumUrl = "https://forum.example.org/";
        product.facebookUrl = c.facebook;
        product.helpUrl = c.help;
        configuration->SetProduct(product);
        panel->PrepareToShow();
        EXPECT_TRUE(ui.myHomePageLink->isVisibleTo(linksPage));
        EXPECT_TRUE(ui.myForumLink->isVisibleTo(linksPage));
        EXPECT_EQ(ui.myFBLink->isVisibleTo(linksPage), c.facebookShown);
        EXPECT_EQ(ui.myTarvoHelpLink->isVisibleTo(linksPage), c.helpShown);
        if (c.facebookShown) {
            // getItemPosition() leaves these untouched when the link is not in the grid, so the
            // starting value of -1 then fails the checks instead of passing by chance.
            int row = -1, column = -1, rows = 0, columns = 0;
            ui.gridLayout->getItemPosition(ui.gridLayout->indexOf(ui.myFBLink), &row, &column, &rows, &columns);
            EXPECT_EQ(row, 0);
            EXPECT_EQ(column, 1);
        }
        if (c.helpShown) {
            int row = -1, column = -1, rows = 0, columns = 0;
            ui.gridLayout->getItemPosition(ui.gridLayout->indexOf(ui.myTarvoHelpLink), &row, &column, &rows,
                                           &columns);
            EXPECT_EQ(row, c.helpRow);
            EXPECT_EQ(column, 1);
        }
    }
}

// A pane that records what it was asked to load.
class RecordingPane : public launcher::widgets::Game2WebPane {
public:
    using Game2WebPane::Game2WebPane;
    // Loads nothing; it only keeps the three values for the test to read.
    void Load(const String& url, const String& image, const String& link) override
    {
        s_url = url;
        s_image = image;
        s_link = link;
    }
    // Static because the panel creates the pane itself through the maker and the test holds no
    // pointer of this type. All panes share these, so they hold the latest load.
    static inline String s_url, s_image, s_link;
};

// Without a web-view address, or where the launcher has no web pane, the
// picture shows and opens its link; with both the pane gets the signed
// address, whose query (with the token) never reaches the log line.
TEST_F(GamePage, TheLinksPanelShowsThePictureOrTheSignedPage)
{
    // The signed address carries the user's name and a token, so somebody has to be signed in.
    SignIn();
    const SharedPtr<launcher::LinksViewQt> panel(new launcher::LinksViewQt(configuration, game2Web));
    QWidget holder;
    QWidget* linksPage = panel->CreateWidget(&holder);
    const launcher::Ui_LinksView& ui = panel->Form();
    controllers::Configuration::Product product = configuration->GetProduct();
    // No such picture exists, yet its widget must still show and take clicks, so the link works
    // without the image.
    product.gameToWebImage = "/nonexistent/g2w.png";
    product.gameToWebUrl = "https://g2w.example.org/";
    configuration->SetProduct(product);
    panel->PrepareToShow();
    EXPECT_TRUE(ui.myG2WImage->isVisibleTo(linksPage));
    // The pane is made only when it is needed, so the form has none so far.
    EXPECT_EQ(ui.myWebContent, nullptr);
    {
        BrowserRecorder recorder;
        ui.myG2WImage->resize(320, 90);
        QTest::mouseClick(ui.myG2WImage, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(recorder.Urls(), std::vector<QUrl>{QUrl(QStringLiteral("https://g2w.example.org/"))});
    }

    product.gameToWebWebviewUrl = "https://web.example.org/game?x=1";
    configuration->SetProduct(product);
    // No web pane in this program: still the picture.
    panel->PrepareToShow();
    EXPECT_TRUE(ui.myG2WImage->isVisibleTo(linksPage));

    // The maker is set for the whole program. It is taken back right after the one call that needs
    // it, so panels prepared later are again without a pane; the one already made stays.
    launcher::widgets::SetGame2WebPaneMaker(
        [](QWidget* parent) -> launcher::widgets::Game2WebPane* { return new RecordingPane(parent); });
    panel->PrepareToShow();
    launcher::widgets::SetGame2WebPaneMaker(nullptr);
    // `ui` is a reference to the panel's form, so it sees the pane that PrepareToShow() has just
    // put there.
    ASSERT_NE(ui.myWebContent, nullptr);
    EXPECT_FALSE(ui.myG2WImage->isVisibleTo(linksPage));
    EXPECT_TRUE(ui.myWebContent->isVisibleTo(linksPage));
    const std::string url = RecordingPane::s_url.ToStdString();
    // rfind() with position 0 can match only at the start, so this asks whether the address begins
    // with the sign-on address and the token.
    EXPECT_EQ(url.rfind(configuration->gameToWebSignOnUrl.ToStdString() + "?token=", 0), 0u) << url;
    EXPECT_NE(url.find("&username=player1&"), std::string::npos) << url;
    // The web-view address travels as one value inside the query, so its own marks are escaped:
    // ":" becomes %3A, "/" %2F, "?" %3F and "=" %3D. Left as they are, its "?x=1" would mix with
    // the outer query.
    EXPECT_NE(url.find("&next=https%3A%2F%2Fweb.example.org%2Fgame%3Fx%3D1&hash="), std::string::npos) << url;
    EXPECT_EQ(RecordingPane::s_image, String("/nonexistent/g2w.png"));
    EXPECT_EQ(RecordingPane::s_link, String("https://g2w.example.org/"));
    // What is left after cutting the query is the bare sign-on address, with neither token nor
    // user name in it.
    EXPECT_EQ(controllers::Game2Web::WithoutQuery(RecordingPane::s_url), configuration->gameToWebSignOnUrl);

    // Back to no web-view address: the picture again.
    product.gameToWebWebviewUrl = " ";
    configuration->SetProduct(product);
    panel->PrepareToShow();
    EXPECT_TRUE(ui.myG2WImage->isVisibleTo(linksPage));
    // The pane is hidden, not deleted: the form still points to it after the panel has gone back
    // to the picture.
    EXPECT_FALSE(ui.myWebContent->isVisibleTo(linksPage));
}

TEST_F(GamePage, TheGameRunningNoticeStaysCentred)
{
    const SharedPtr<launcher::GameRunningViewQt> notice(new launcher::GameRunningViewQt());
    QWidget window;
    QWidget* container = notice->CreateWidget(&window);
    window.show();
    const launcher::Ui_GameRunningView& ui = notice->Form();
    EXPECT_EQ(ui.label->text(), QStringLiteral("GameRunningView.Caption"));
    EXPECT_EQ(ui.label_2->text(), QStringLiteral("GameRunningView.DoNotExitTheLauncherText"));
    EXPECT_EQ(ui.label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(ui.label_2->alignment(), Qt::AlignCenter);
    // Two sizes, because a notice placed once at the start would pass the first and fail the
    // second.
    for (const QSize size : {QSize(800, 600), QSize(1000, 700)}) {
        window.resize(size);
        // The container is resized by hand alongside the window, since the test puts no layout
        // between them.
        container->resize(size);
        SpinUntil([] { return false; }, 50);
        const QRect at = notice->Page()->geometry();
        EXPECT_EQ(at.size(), QSize(400, 300));
        // In 800 by 600 the notice of 400 by 300 lies at (200, 150). It spans 200 to 599 across,
        // the middle of which is 399 in whole pixels, the same as for the container's 0 to 799.
        EXPECT_EQ(at.center(), container->rect().center());
    }
}

} // namespace
