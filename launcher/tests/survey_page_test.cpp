// The survey page (offscreen) with a web pane that the test drives: what
// each way out keeps for the survey, the loading pane's delayed ring and
// Cancel, the page without a web pane, and the page switcher's road from a
// game's end through the survey to the after-game page.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QStackedWidget>

#include <atomic>
#include <string>

#include "hv/common/ServiceLocator.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/Session.h"
#include "launcher/controllers/Survey.h"
#include "launcher/utils/Sound.h"
#include "launcher/views/ApplicationViewQt.h"
#include "launcher/views/SurveyViewQt.h"
#include "launcher/widgets/PageContainers.h"
#include "launcher/widgets/SurveyWebPane.h"
#include "qt_test_app.h"
#include "temp_folder.h"

namespace {

using hv::common::ServiceLocator;
using hv::common::SharedPtr;
using hv::common::String;
using launcher::SurveyViewQt;
using launcher::controllers::Configuration;
using launcher::controllers::Survey;
using launcher::testing::SpinUntil;

// Stands in for the web library's pane: remembers the address, and the
// test says when the page came and when it closed itself.
class ScriptedPane : public launcher::widgets::SurveyWebPane {
public:
    using SurveyWebPane::SurveyWebPane;
    void Load(const String& url) override
    {
        s_loaded = url;
        ++s_loads;
    }
    static inline String s_loaded;
    static inline int s_loads = 0;
};

struct Counter : hv::common::IntrusivePtrBase<Counter> {
    std::atomic<int> n{0};
    void Count() { ++n; }
};

const char* const kAddress = "https://survey.example/q?lang=en-US";

class SurveyPage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        launcher::testing::EnsureTestApplication();
        launcher::RegisterViewFactories();
    }

    void SetUp() override
    {
        configuration->languageCode = String("en-US");
        configuration->soundEnabled = true;
        Configuration::Product product = configuration->GetProduct();
        product.surveyUrl = String("https://survey.example/q");
        configuration->SetProduct(product);
        survey->OnSurveysFolderChanged(String(folder.Path() + "surveys"));
    }

    // A page with the scripted pane, or without a pane as the shell's
    // own programs have.
    void Build(bool withPane)
    {
        const launcher::widgets::SurveyWebPaneMaker scripted =
            [](QWidget* parent) -> launcher::widgets::SurveyWebPane* { return new ScriptedPane(parent); };
        launcher::widgets::SetSurveyWebPaneMaker(withPane ? scripted : nullptr);
        page = SharedPtr<SurveyViewQt>(new SurveyViewQt(survey));
        root = page->CreateWidget(&parent);
        page->SurveyClosed.Subscribe(closed, &Counter::Count);
    }
    void TearDown() override { launcher::widgets::SetSurveyWebPaneMaker(nullptr); }

    template <typename T = QWidget>
    T* Child(const char* name) const
    {
        T* child = root->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    std::string Pane() const { return Child<QStackedWidget>("myMiddleStack")->currentWidget()->objectName().toStdString(); }
    bool Shown(const char* name) const { return Child(name)->isVisibleTo(root); }
    bool ClosedOnce() const
    {
        return SpinUntil([&] { return closed->n.load() >= 1; }) && launcher::testing::DrainSignalLoop() &&
               closed->n.load() == 1;
    }
    static uint32_t Played() { return ServiceLocator::Get<launcher::utils::Sound>()->PlayedCount(); }

    hv::common::testing::TempFolder folder;
    SharedPtr<Configuration> configuration = ServiceLocator::Get<Configuration>();
    SharedPtr<Survey> survey{new Survey(SharedPtr<launcher::controllers::Session>(), configuration,
                                        SharedPtr<launcher::controllers::DebugOverrides>())};
    QWidget parent;
    SharedPtr<SurveyViewQt> page;
    QWidget* root = nullptr;
    SharedPtr<Counter> closed{new Counter()};
    launcher::testing::DrainSignalLoopAtEnd drain;
};

TEST_F(SurveyPage, EachWayOutKeepsItsStatusForTheLoadedAddressAndClosesOnce)
{
    const struct {
        const char* name;
        bool loaded;        // the page came: the survey pane, else the alert
        const char* button; // null: the survey's own page closes it
        int32_t status;
    } cases[] = {
        {"finished", true, nullptr, Survey::kCompleted},
        {"skip", true, "mySkipButton", Survey::kSkipped},
        {"later", true, "myDelayButton", Survey::kPostponed},
        {"cancel while loading", false, "myCancelButton", Survey::kPostponed},
        {"close after a failed load", false, "myCloseButton", Survey::kPostponed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build(true);
        const int loads = ScriptedPane::s_loads;
        page->LoadSurvey();
        EXPECT_EQ(ScriptedPane::s_loads, loads + 1);
        EXPECT_EQ(ScriptedPane::s_loaded.ToStdString(), kAddress);
        EXPECT_EQ(page->CurrentUrl().ToStdString(), kAddress);
        EXPECT_EQ(Pane(), "mySurveyViewLoading");
        EXPECT_EQ(survey->GetSurveyStatus(String(kAddress)), Survey::kNew);
        if (std::string(c.name) != "cancel while loading")
            Q_EMIT page->WebPane()->QtSignalLoadFinished(c.loaded);
        const uint32_t played = Played();
        if (c.button == nullptr)
            Q_EMIT page->WebPane()->QtSignalCloseSurvey();
        else
            Child<QPushButton>(c.button)->click();
        EXPECT_TRUE(ClosedOnce());
        EXPECT_EQ(survey->GetSurveyStatus(String(kAddress)), c.status);
        // The page's own close clicks; the buttons close an overlay.
        EXPECT_EQ(Played(), played + 1);
        closed->n = 0;
        survey->SetSurveyStatus(String(kAddress), Survey::kNew);
    }
}

TEST_F(SurveyPage, TheRingComesAfterTwoSecondsCancelAfterFiveAndAnEarlierLoadStopsThem)
{
    Build(true);
    page->LoadSurvey();
    EXPECT_FALSE(Shown("myLoadingAnimation"));
    EXPECT_FALSE(Shown("myButtonsContainerLoading"));
    // A page that fails after about three seconds: the ring first, then
    // the alert; Cancel never.
    ASSERT_TRUE(SpinUntil([&] { return Shown("myLoadingAnimation"); }, 4000));
    SpinUntil([] { return false; }, 800);
    EXPECT_FALSE(Shown("myButtonsContainerLoading"));
    Q_EMIT page->WebPane()->QtSignalLoadFinished(false);
    EXPECT_EQ(Pane(), "mySurveyViewAlert");
    SpinUntil([] { return false; }, 3500);
    EXPECT_FALSE(Child("myButtonsContainerLoading")->isVisibleTo(Child("mySurveyViewLoading")));

    // Shown again: the loading pane anew; a page that comes at once never
    // shows the ring.
    page->LoadSurvey();
    EXPECT_EQ(Pane(), "mySurveyViewLoading");
    EXPECT_FALSE(Child("myLoadingAnimation")->isVisibleTo(Child("mySurveyViewLoading")));
    Q_EMIT page->WebPane()->QtSignalLoadFinished(true);
    EXPECT_EQ(Pane(), "mySurveyViewSurvey");
    SpinUntil([] { return false; }, 2500);
    EXPECT_FALSE(Child("myLoadingAnimation")->isVisibleTo(Child("mySurveyViewLoading")));
}

// The shell's own programs have no web view: the page says the survey did
// not come, and closing it puts the survey off.
TEST_F(SurveyPage, WithoutAWebPaneTheAlertShowsAndClosingPutsTheSurveyOff)
{
    Build(false);
    page->LoadSurvey();
    EXPECT_EQ(Pane(), "mySurveyViewAlert");
    EXPECT_EQ(root->findChild<QWidget*>(QStringLiteral("mySurveyWebView")), nullptr);
    Child<QPushButton>("myCloseButton")->click();
    EXPECT_TRUE(ClosedOnce());
    EXPECT_EQ(survey->GetSurveyStatus(String(kAddress)), Survey::kPostponed);
}

// The web view is made for the first survey shown, so that the web engine
// does not start with the launcher.
TEST_F(SurveyPage, TheFormsNamesAndSizesAndTheWebViewComesWithTheFirstSurvey)
{
    Build(true);
    EXPECT_EQ(root->findChild<QWidget*>(QStringLiteral("mySurveyWebView")), nullptr);
    page->LoadSurvey();
    EXPECT_EQ(Child("mySurveyWebView")->parentWidget(), Child("mySurveyWebViewBackground"));
    EXPECT_EQ(Child("SurveyView")->size(), QSize(618, 598));
    for (const char* name : {"mySurveyHeader", "mySurveyViewSurvey", "mySurveyWebViewBackground",
                             "myButtonsContainer", "mySurveyViewLoading", "myLoadingAnimation", "label_2",
                             "label_5", "widget_4", "myButtonsContainerLoading", "mySurveyViewAlert", "label_4",
                             "label_3", "myButtonsContainerAlert"})
        Child(name);
    for (const char* name : {"mySkipButton", "myDelayButton", "myCancelButton", "myCloseButton"})
        EXPECT_EQ(Child(name)->size(), QSize(85, 24)) << name;
    EXPECT_EQ(Child<QStackedWidget>("myMiddleStack")->count(), 3);
}

// After a game the switcher offers a survey that is new or put off; once
// skipped, the after-game page follows at once (and offers it itself).
TEST_F(SurveyPage, AGamesEndOffersTheSurveyUntilItIsAnswered)
{
    using launcher::controllers::Session;
    const SharedPtr<Session> session = ServiceLocator::Get<Session>();
    const SharedPtr<Survey> shared = ServiceLocator::Get<Survey>();
    shared->OnSurveysFolderChanged(String(folder.Path() + "shared"));
    Configuration::Product product = configuration->GetProduct();
    product.productId = 7;
    product.gameCode = "W";
    configuration->SetProduct(product);
    session->SetGameState(Session::kNoGame);
    SharedPtr<launcher::ApplicationViewQt> app = ServiceLocator::Get<launcher::ApplicationViewQt>();
    app->Start();
    // No service runs here: the profile strip's failed read would put the
    // network notice over the survey at a moment of its own.
    app->GameView().NetworkIssue.Unsubscribe(app);
    app->ShowLogin();
    app->ShowGame();
    const auto overlay = [&] { return app->OverlayStack()->CurrentName().ToStdString(); };
    const auto click = [&](const char* name) {
        app->SurveyView().Page()->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    };
    const auto endGame = [&] {
        app->DismissOverlay();
        app->ShowGameRunning();
        session->SetGameState(Session::kGameEnded);
    };
    const struct {
        const char* button;     // on the survey page; null: not offered
        const char* afterwards; // the overlay page then
        int32_t status;
    } games[] = {
        {"myDelayButton", "AfterAction", Survey::kPostponed},
        {"mySkipButton", "AfterAction", Survey::kSkipped},
        {nullptr, "AfterAction", Survey::kSkipped},
    };
    for (const auto& game : games) {
        SCOPED_TRACE(game.button != nullptr ? game.button : "not offered");
        endGame();
        if (game.button != nullptr) {
            ASSERT_TRUE(SpinUntil([&] { return overlay() == "Survey"; })) << overlay();
            click(game.button);
        }
        ASSERT_TRUE(SpinUntil([&] { return overlay() == game.afterwards; })) << overlay();
        EXPECT_EQ(shared->GetSurveyStatus(String(kAddress)), game.status);
    }
    // Asked for from the after-game page: shown again, and finished there.
    app->AfterAction().Survey.Emit();
    ASSERT_TRUE(SpinUntil([&] { return overlay() == "Survey"; })) << overlay();
    click("myDelayButton");
    ASSERT_TRUE(SpinUntil([&] { return overlay() == "AfterAction"; })) << overlay();
    EXPECT_EQ(shared->GetSurveyStatus(String(kAddress)), Survey::kPostponed);
    EXPECT_TRUE(launcher::testing::DrainSignalLoop());
    app.Reset();
}

} // namespace
