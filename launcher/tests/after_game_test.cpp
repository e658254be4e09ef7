// The after-game report (offscreen) against the local online service: the
// time played, the actions won during the game with their highlight, the
// balance and the rewards within reach, and the failure pane.

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QScrollArea>
#include <QTranslator>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/views/AfterActionViewQt.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "qt_test_app.h"
#include "service_page_test.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using launcher::testing::SpinUntil;
namespace controllers = launcher::controllers;

// Hours are not wrapped at a day and grow past two digits, while negative times count as zero.
// 3725 s is 1 h (3600) + 2 min (120) + 5 s, so "01:02:05"; 360000 s is exactly 100 h.
TEST(AfterGameTime, HoursMinutesAndSecondsOfAtLeastTwoDigits)
{
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {{0, "00:00:00"}, {3725, "01:02:05"}, {360000, "100:00:00"}, {59, "00:00:59"}, {-5, "00:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(launcher::AfterActionViewQt::TimePlayedText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(AfterGameHighlight, ValueFadesOutThenTheCheckFadesInWhileTheStripFlashes)
{
    // A QWidget may only be built once an application object exists.
    launcher::testing::EnsureTestApplication();
    QWidget item;
    launcher::Ui_CompactActionItemView form;
    form.setupUi(&item);
    QParallelAnimationGroup* group = launcher::Ui_CompactActionItemView::CreateHighlightAnimation(form);
    // Property animations write only while they run.
    group->start();
    // Paused rather than stopped: the clock no longer moves by itself, yet setCurrentTime still
    // writes the opacities.
    group->pause();
    const auto opacity = [](QWidget* w) {
        // The cast holds because each of the three widgets asked about carries an opacity effect;
        // a widget without one would give a null pointer here.
        return static_cast<QGraphicsOpacityEffect*>(w->graphicsEffect())->opacity();
    };
    // Before it runs the item looks like an action still to do.
    EXPECT_DOUBLE_EQ(opacity(form.myHighlightBackground), 0.0);
    EXPECT_DOUBLE_EQ(opacity(form.myCheckIconLabel), 0.0);
    EXPECT_DOUBLE_EQ(opacity(form.myValueLabel), 1.0);
    EXPECT_EQ(group->duration(), 3000);
    const struct {
        int ms;
        // A highlight of -1 means not checked: the strip is still flashing at 900 and 1800 ms, and
        // only its end at 0 is fixed. At 900 ms the value is gone and the check has not begun, so
        // the two never overlap; at 1800 ms the check is fully there.
        double highlight, check, value;
    } steps[] = {{900, -1, 0.0, 0.0}, {1800, -1, 1.0, 0.0}, {3000, 0.0, 1.0, 0.0}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.ms);
        // Setting the group's time moves all its animations to the same moment, so no step depends
        // on real time.
        group->setCurrentTime(s.ms);
        if (s.highlight >= 0) {
            EXPECT_NEAR(opacity(form.myHighlightBackground), s.highlight, 1e-6);
        }
        EXPECT_NEAR(opacity(form.myCheckIconLabel), s.check, 1e-6);
        EXPECT_NEAR(opacity(form.myValueLabel), s.value, 1e-6);
    }
    // Deleted while the item still lives, since the animations write to effects owned by the
    // item's widgets.
    delete group;
}

// Templates holding each placeholder twice: only the first is filled.
class Templates : public QTranslator {
public:
    QString translate(const char* context, const char* key, const char*, int) const override
    {
        // A null string tells Qt that this translator has no answer, so the lookup goes on as if
        // it were not installed.
        if (QLatin1String(context) != QLatin1String("AfterActionView"))
            return QString();
        const QLatin1String k(key);
        if (k == QLatin1String("AfterGameView.TimePlayed"))
            return QStringLiteral("played __REPLACEME__ __REPLACEME__");
        // With 1 of 2 actions done this becomes "1/2 __REPLACEME_COUNT__ __REPLACEME_TOTAL__": the
        // first of each pair is filled, the second stays as it is.
        if (k == QLatin1String("AfterGameView.Actions.Count"))
            return QStringLiteral("__REPLACEME_COUNT__/__REPLACEME_TOTAL__ __REPLACEME_COUNT__ __REPLACEME_TOTAL__");
        if (k == QLatin1String("AfterGameView.Rewards.Balance"))
            return QStringLiteral("balance __REPLACEME__ __REPLACEME__");
        return QString();
    }
    // A QTranslator without a loaded file calls itself empty, and Qt then announces no language
    // change when it is installed.
    bool isEmpty() const override { return false; }
};

class AfterGame : public launcher::testing::ServicePageTest {
protected:
    // The translator is a member of the fixture, so it is taken out before it is destroyed and the
    // next test starts without it.
    void TearDown() override { QCoreApplication::removeTranslator(&templates); }
    void SetUp() override
    {
        // Must come first: the lines below use the session and configuration of the base fixture.
        ServicePageTest::SetUp();
        QCoreApplication::installTranslator(&templates);
        controllers::Configuration::Product product;
        product.productId = 17;
        product.gameCode = "TOLM";
        product.platformCode = "PC";
        product.hasTarvoSection = true;
        product.afterGameReportAdEnabled = false;
        configuration->SetProduct(product);
        const SharedPtr<controllers::KestoFacade> kesto(
            new controllers::KestoFacade(session, configuration, SharedPtr<controllers::DebugOverrides>()));
        const SharedPtr<controllers::Profile> profile(new controllers::Profile(
            session, configuration, kesto, web, SharedPtr<controllers::CredentialStore>(new controllers::NoCredentialStore())));
        // The page's requests need a signed-in user. A failure here ends SetUp and the test body
        // is not run, so no test meets a null page.
        ASSERT_EQ(profile->SignIn("player1", "secret1", false), controllers::KestoFacade::kLoggedIn);
        page = SharedPtr<launcher::AfterActionViewQt>(new launcher::AfterActionViewQt(
            configuration, achievement, SharedPtr<controllers::Ad>(), session, SharedPtr<controllers::Game2Web>()));
        // The widget belongs to parent; this pointer is only kept so that a test can delete it
        // early.
        widget = page->CreateWidget(&parent);
    }

    // The parent is never shown, so isVisible() would be false for everything. This asks whether
    // the widget would be seen if its container were.
    bool Seen(QWidget* w) const { return w->isVisibleTo(page->Form().myContainer); }
    bool ContentShown() const { return Seen(page->Form().myTarvoContentBackground); }

    // A run whose "First steps" was still to do when the game started.
    void PlayAndWinFirstSteps()
    {
        page->BeginGameSession();
        // The list from before the game has to be complete before it is changed below, or a late
        // answer could replace it.
        ASSERT_TRUE(SpinUntil([&] { return page->ActionsBefore()->actions.Count() == 2u; }, 60000));
        ASSERT_TRUE(launcher::testing::DrainSignalLoop(60000));
        // Only the "before" list is changed. The answer at the game's end has this action done,
        // and that difference makes it count as won.
        page->ActionsBefore()->actions.At(0)->completed = false;
        // Puts the start 1 h 2 min 5 s back, before EndGameSession works out the time played.
        page->SetGameStartTime(QDateTime::currentDateTime().addSecs(-3725));
        page->EndGameSession();
    }

    // Built before SetUp runs, from the base fixture's session and configuration; achievement
    // needs web and so follows it.
    SharedPtr<controllers::WebServices> web{new controllers::WebServices(session, configuration)};
    SharedPtr<controllers::Achievement> achievement{new controllers::Achievement(session, configuration, web)};
    Templates templates;
    SharedPtr<launcher::AfterActionViewQt> page;
    QWidget parent;
    QWidget* widget = nullptr;
    // Declared last and so destroyed first, while the page, the parent and the controllers still
    // exist.
    launcher::testing::DrainSignalLoopAtEnd drain;
};

TEST_F(AfterGame, BuiltWithEveryPaneHiddenAndNothingToRedeem)
{
    const launcher::Ui_AfterActionView& ui = page->Form();
    // The casts give all entries one type, which a braced list in a range-for needs.
    for (QWidget* w : {static_cast<QWidget*>(ui.mySurveyButton), static_cast<QWidget*>(ui.myRewardsScrollArea),
                       ui.myRewardsContainer,
                       ui.myTarvoContentBackground, ui.myTarvoLoadingBackground, ui.myTarvoUnavailableBackground,
                       ui.myBannersSubView, static_cast<QWidget*>(ui.myBalanceLabel)})
        EXPECT_FALSE(Seen(w)) << w->objectName().toStdString();
    EXPECT_FALSE(ui.myRedeemButton->isEnabled());
    page->SetSurveyOffered(true);
    EXPECT_TRUE(Seen(ui.mySurveyButton));
}

// The page is shown while it still loads: the highlight starts when the
// results come, for the action won during the game only.
TEST_F(AfterGame, ActionsWonDuringTheGameAreHighlightedOnceShownAndReady)
{
    PlayAndWinFirstSteps();
    page->Refresh();
    EXPECT_TRUE(Seen(page->Form().myTarvoLoadingBackground));
    // The GUI thread asks for the lock while results come in: no deadlock.
    ASSERT_TRUE(SpinUntil([&] {
        // Refresh is called again and again while answers arrive; the single highlight checked
        // below shows that repeats do not add more.
        page->Refresh();
        return ContentShown();
    }, 60000));
    ASSERT_TRUE(launcher::testing::DrainSignalLoop(60000));
    const launcher::Ui_AfterActionView& ui = page->Form();
    // 3725 s, or a second more on a slow run.
    EXPECT_TRUE(ui.myTimePlayedLabel->text().startsWith(QStringLiteral("played 01:02:0")))
        << ui.myTimePlayedLabel->text().toStdString();
    EXPECT_TRUE(ui.myTimePlayedLabel->text().endsWith(QStringLiteral(" __REPLACEME__")));
    EXPECT_EQ(ui.myActionsCountLabel->text(), QStringLiteral("1/2 __REPLACEME_COUNT__ __REPLACEME_TOTAL__"));
    ASSERT_EQ(page->ActionItems().size(), 2);
    // Two actions are listed, but only "First steps" differs between the two lists.
    EXPECT_EQ(page->HighlightCount(), 1);
    EXPECT_EQ(page->HighlightGroup()->state(), QAbstractAnimation::Running);
    QLabel* title = page->ActionItems()[0]->findChild<QLabel*>(QStringLiteral("myTitleLabel"));
    EXPECT_EQ(title->text(), QStringLiteral("First steps"));
    // Titles come from the service, so markup in them must show as plain characters.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    // Still to do: the value, no check.
    QWidget* second = page->ActionItems()[1];
    EXPECT_FALSE(second->findChild<QLabel*>(QStringLiteral("myValueLabel"))->isHidden());
    EXPECT_TRUE(second->findChild<QLabel*>(QStringLiteral("myCheckIconLabel"))->isHidden());

    // The balance of 250 reaches the reward of 100; one reward and the filler.
    EXPECT_EQ(ui.myBalanceLabel->text(),
              QStringLiteral("balance 250 <img src=\":/icons/tarvounits_15a\"> __REPLACEME__"));
    EXPECT_TRUE(ui.myRedeemButton->isEnabled());
    ASSERT_EQ(page->RewardItems().size(), 2);
    EXPECT_TRUE(page->RewardItems()[0]->isEnabled());
    // Two items fit the fixed container, so the scroll area stays hidden.
    EXPECT_TRUE(Seen(ui.myRewardsContainer));
    EXPECT_FALSE(Seen(ui.myRewardsScrollArea));
}

// Ready before it is shown: the highlight waits for the page.
TEST_F(AfterGame, ContentReadyBeforeTheShowingWaitsForIt)
{
    PlayAndWinFirstSteps();
    // Refresh is deliberately not called here: the content gets ready without the page having been
    // shown.
    ASSERT_TRUE(SpinUntil([&] { return ContentShown(); }, 60000));
    ASSERT_TRUE(launcher::testing::DrainSignalLoop(60000));
    EXPECT_EQ(page->HighlightCount(), 1);
    EXPECT_NE(page->HighlightGroup()->state(), QAbstractAnimation::Running);
    page->Refresh();
    EXPECT_EQ(page->HighlightGroup()->state(), QAbstractAnimation::Running);
    // A new run starts the report over.
    page->BeginGameSession();
    EXPECT_FALSE(ContentShown());
    EXPECT_TRUE(Seen(page->Form().myTarvoLoadingBackground));
}

TEST_F(AfterGame, ARefusedRequestShowsTheUnavailablePane)
{
    page->BeginGameSession();
    // The user stays the same but the sign-in is replaced by one the service refuses, so the
    // requests made at the game's end fail.
    session->LogIn(String("expired"), session->GetUserId());
    page->EndGameSession();
    ASSERT_TRUE(SpinUntil([&] { return Seen(page->Form().myTarvoUnavailableBackground); }, 60000));
    EXPECT_FALSE(ContentShown());
    EXPECT_TRUE(page->ActionItems().isEmpty());
}

// The window may close while the game end's requests still run: their
// answers find no widgets and must leave them alone.
TEST_F(AfterGame, AnswersAfterThePageWidgetsAreGoneTouchNothing)
{
    page->BeginGameSession();
    page->EndGameSession();
    // A deleted child leaves its parent's list by itself, so parent does not delete it a second
    // time.
    delete widget;
    widget = nullptr;
    // The condition is never true, so this simply lets events run for the whole 3000 ms; the
    // result says nothing and is ignored.
    SpinUntil([] { return false; }, 3000);
    EXPECT_TRUE(launcher::testing::DrainSignalLoop(60000));
}

} // namespace
