// The savegame synchronisation page (offscreen) over the real game
// controller, whose runs are held in the online storage until the test
// ends: each case answers the page's current model itself.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QFontMetrics>
#include <QLayout>
#include <QPropertyAnimation>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "hv/common/Event.h"
#include "hv/common/Localization.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/KestoSavegameSynchronizer.h"
#include "launcher/controllers/Session.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/views/SaveGameSyncViewQt.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "qt_test_app.h"
#include "temp_folder.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using launcher::SaveGameSyncViewQt;
using launcher::controllers::Configuration;
using launcher::controllers::Session;
using launcher::models::SaveGameSyncModel;

// Holds every listing request until released, then refuses it.
class HeldStorage final : public launcher::controllers::StorageAccessSource {
public:
    // Counts a request on entry and again on leaving, so entered minus left is the number of runs
    // held at the moment. The refusal comes whether the wait ended by the release or by its time
    // limit, so a forgotten release delays a run but does not block it for good.
    int32_t GetStorageAccess(uint32_t, uint32_t, uint32_t, const String&, launcher::controllers::StorageOperation,
                             launcher::controllers::StorageAccess&) override
    {
        entered.fetch_add(1);
        bool signalled = false;
        release.Wait(20000, signalled);
        left.fetch_add(1);
        return launcher::controllers::KestoFacade::kStorageRefused;
    }
    hv::common::Event release;
    std::atomic<int> entered{0};
    std::atomic<int> left{0};
};

// Stands in for the part of the launcher that starts the game or quits, and counts the requests.
// The counters are atomic because signal deliveries run on the signal loop while the test reads
// the values.
class Continues : public hv::common::IntrusivePtrBase<Continues> {
public:
    void Play() { plays.fetch_add(1); }
    void Quit() { quits.fetch_add(1); }
    std::atomic<int> plays{0};
    std::atomic<int> quits{0};
};

// Runs go from the page through the game controller and the synchronizer into HeldStorage, where
// they stop. Their real results therefore stay away during a test, and Answer can hand the page
// whichever result a case needs.
class SyncPage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        launcher::testing::EnsureTestApplication();
        // The buttons' click sound comes from the locator.
        launcher::RegisterViewFactories();
    }

    void SetUp() override
    {
        session->SetSavegameStorageFolder(String(folder.Path()));
        // A signed-in user with synchronisation switched on and a product set: in this state the
        // runs get as far as the storage, which the last test counts on. The product id 9 returns
        // there in the model.
        session->LogIn("token", 5);
        Session::UserInfo user;
        user.userName = "player";
        user.syncSavegames = true;
        session->SetUserInfo(user);
        Configuration::Product product;
        product.productId = 9;
        configuration->SetProduct(product);
        // The synchronizer takes over the storage, and the fixture keeps just a plain pointer to
        // it. That pointer is good while the game controller holds the synchronizer, so it must
        // not be used after the controller is released.
        const SharedPtr<launcher::controllers::KestoSaveGameSynchronizer> synchronizer(
            new launcher::controllers::KestoSaveGameSynchronizer(
                SharedPtr<launcher::controllers::StorageAccessSource>(storage), session,
                SharedPtr<launcher::controllers::InstalledFiles>(
                    new launcher::controllers::InstalledFiles(configuration)),
                SharedPtr<launcher::controllers::DebugOverrides>()));
        game = SharedPtr<launcher::controllers::Game>(new launcher::controllers::Game(
            session, configuration, {}, {}, {}, {}, synchronizer, {}, String("/nonexistent/")));
        page = SharedPtr<SaveGameSyncViewQt>(new SaveGameSyncViewQt(game, configuration));
        page->CreateWidget(nullptr);
        // Subscribed before any run starts, so no request to play or quit can be missed.
        page->PlayNowRequested.Subscribe(continues, &Continues::Play);
        page->QuitRequested.Subscribe(continues, &Continues::Quit);
    }

    void TearDown() override
    {
        // The held runs end; the game controller must outlive its jobs.
        storage->release.Set();
        // One look is not enough, because runs queue up behind each other. With two runs, entered
        // and left can both be 1 for a moment before the second run gets in; the pause and the
        // second round catch that one.
        for (int settled = 0; settled < 2; ++settled) {
            EXPECT_TRUE(launcher::testing::SpinUntil([&] { return storage->left.load() == storage->entered.load(); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The released runs may still have results on their way to the page, so these are
        // delivered before the page is taken down.
        EXPECT_TRUE(launcher::testing::DrainSignalLoop());
        // The page was created without a parent, so nothing else deletes its widgets. Deleting the
        // outer widget takes the page and its children along, and must come before the view is
        // released, as Page() is asked here.
        delete page->Page()->parentWidget();
        page.Reset();
        game.Reset();
    }

    // Answers in the name of the newest run; OnSyncResult ignores results that come with an older
    // model.
    void Answer(SaveGameSyncModel::Result result) { page->OnSyncResult(result, page->CurrentModel()); }

    bool Shown(const char* name) const
    {
        auto* widget = page->Page()->findChild<QWidget*>(QString::fromLatin1(name));
        // isHidden looks at the widget's own flag. isVisible would be false for everything here,
        // since most tests never show the page on screen.
        return widget != nullptr && !widget->isHidden();
    }
    // Serves labels and buttons alike: a label of that name wins, otherwise the name must belong
    // to a push button on the page.
    QString Text(const char* name) const
    {
        if (auto* label = page->Page()->findChild<QLabel*>(QString::fromLatin1(name)))
            return label->text();
        return page->Page()->findChild<QPushButton*>(QString::fromLatin1(name))->text();
    }
    bool RingTurns() const
    {
        const auto* ring = page->Page()->findChild<launcher::widgets::LoadingLabel*>(QStringLiteral("myProgressCircle"));
        // The ring may have no animation at all, which counts as not turning.
        return ring->Animation() != nullptr && ring->Animation()->state() == QAbstractAnimation::Running;
    }
    // Deliveries of the continue signals have run.
    void Settle() { ASSERT_TRUE(launcher::testing::DrainSignalLoop()); }

    // Declared first and so destroyed last: the folder outlasts the session that points to it.
    hv::common::testing::TempFolder folder;
    SharedPtr<Configuration> configuration{new Configuration()};
    SharedPtr<Session> session{new Session()};
    HeldStorage* storage = new HeldStorage();
    SharedPtr<launcher::controllers::Game> game;
    SharedPtr<SaveGameSyncViewQt> page;
    SharedPtr<Continues> continues{new Continues()};
};

TEST_F(SyncPage, ContinueTypeAndOutcomeDecideWhereTheLauncherGoes)
{
    using S = SaveGameSyncViewQt;
    // A play type goes on by itself once the run has succeeded or been skipped, while the quit
    // rows ask through RequestContinue. After an error neither goes on: the page waits with both
    // buttons, and the abort button carries the text of what it would do.
    const struct {
        const char* name;
        S::ContinueType type;
        bool requestFirst;
        SaveGameSyncModel::Result result;
        S::State state;
        int plays;
        int quits;
        const char* status;
        const char* abortText;
    } cases[] = {
        {"no continue", S::kNoContinue, false, SaveGameSyncModel::kSyncSucceeded, S::kSynchronized, 0, 0, "",
         "SavegameSyncView.PlayNow"},
        {"skipped plays unasked", S::kPlayNow, false, SaveGameSyncModel::kSyncSkipped, S::kSynchronized, 1, 0, "",
         "SavegameSyncView.PlayNow"},
        {"quit asked", S::kQuit, true, SaveGameSyncModel::kSyncSucceeded, S::kSynchronized, 0, 1, "",
         "SavegameSyncView.Quit"},
        {"failed quit waits", S::kQuit, true, SaveGameSyncModel::kSyncError, S::kSyncFailed, 0, 0,
         "SavegameSyncView.SyncFailed", "SavegameSyncView.Quit"},
        {"failed play waits", S::kPlayNow, false, SaveGameSyncModel::kSyncError, S::kSyncFailed, 0, 0,
         "SavegameSyncView.SyncFailed", "SavegameSyncView.PlayNow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows use the same page and the same counters, so the counts start again from zero
        // and StartSync has to clear away the previous outcome.
        continues->plays = 0;
        continues->quits = 0;
        page->SetContinueType(c.type);
        page->StartSync();
        EXPECT_EQ(page->GetState(), S::kSynchronizing);
        EXPECT_EQ(Text("myStatusLabel"), QStringLiteral("SavegameSyncView.Synchronizing"));
        EXPECT_FALSE(Shown("myRetryButton"));
        EXPECT_FALSE(Shown("myAbortButton"));
        EXPECT_TRUE(RingTurns());
        if (c.requestFirst) {
            // Asked twice while the run is still going, the page keeps one request: the quit row
            // expects 1 quit, not 2.
            page->RequestContinue();
            page->RequestContinue();
            EXPECT_EQ(page->GetState(), S::kSynchronizingToContinue);
        }
        Answer(c.result);
        Settle();
        EXPECT_EQ(page->GetState(), c.state);
        EXPECT_EQ(continues->plays.load(), c.plays);
        EXPECT_EQ(continues->quits.load(), c.quits);
        EXPECT_EQ(Text("myStatusLabel"), QString::fromLatin1(c.status));
        EXPECT_EQ(Shown("myRetryButton"), c.state == S::kSyncFailed);
        EXPECT_EQ(Shown("myAbortButton"), c.state == S::kSyncFailed);
        EXPECT_EQ(Text("myAbortButton"), QString::fromLatin1(c.abortText));
        EXPECT_FALSE(RingTurns());
        // Asking again after the end: at once when it succeeded, never
        // after a failure, where the user chooses.
        page->RequestContinue();
        Settle();
        const bool once = c.state == S::kSynchronized && c.type != S::kNoContinue;
        // The request after the end repeats what happened before if the run succeeded. For the
        // quit row that is (0 + 1) * 2 = 2, for a failed row (0 + 0) * 1 = 0. Without a continue
        // type the count stays 0 too.
        EXPECT_EQ(continues->plays.load() + continues->quits.load(), (c.plays + c.quits) * (once ? 2 : 1));
        EXPECT_EQ(page->IsSynchronized(), c.state == S::kSynchronized);
    }
}

// In English and with the fonts the machine has, each status the page shows
// lies whole inside its label, and the label inside the 300 x 200 page.
TEST_F(SyncPage, EveryStatusTextFitsThePage)
{
    const SharedPtr<hv::common::Localization> table(new hv::common::Localization());
    table->Load(String(QEL_LAUNCHER_TEXTS), String());
    // Lives on the stack, so it is taken out of the application again before the test ends.
    launcher::utils::QTLocalization translator(table);
    QCoreApplication::installTranslator(&translator);
    QWidget* shown = page->Page()->parentWidget();
    shown->resize(800, 600);
    shown->show();
    const auto label = [&] { return page->Page()->findChild<QLabel*>(QStringLiteral("myStatusLabel")); };
    const auto check = [&](const char* key) {
        SCOPED_TRACE(key);
        // The label gets its final size from the layout, so pending events and the layout must be
        // done before anything is measured.
        QCoreApplication::processEvents();
        page->Page()->layout()->activate();
        ASSERT_EQ(label()->text(), translator.translate("SavegameSyncView", key));
        // Both sides of the comparison above come from the same translator, so a text with the
        // translator's marker in front would pass it. This line rejects such a text.
        ASSERT_FALSE(label()->text().startsWith(QLatin1String(launcher::utils::QTLocalization::kMarkerBefore)));
        const QRect box = label()->contentsRect();
        // Measures with the alignment and wrapping the label itself draws with. The rectangle Qt
        // returns can be larger than the box passed in, and text that is too long shows up that
        // way.
        const int flags = static_cast<int>(label()->alignment()) | (label()->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = label()->fontMetrics().boundingRect(box, flags, label()->text());
        EXPECT_TRUE(box.contains(needed)) << needed.x() << "," << needed.y() << " " << needed.width() << "x"
                                          << needed.height() << " in " << box.width() << "x" << box.height();
        // The label's position is converted to the page's coordinates, as it may lie inside
        // another widget.
        const QRect onPage(label()->mapTo(page->Page(), QPoint(0, 0)), label()->size());
        EXPECT_TRUE(page->Page()->rect().contains(onPage));
    };
    page->StartSync();
    check("SavegameSyncView.Synchronizing");
    Answer(SaveGameSyncModel::kSyncError);
    Settle();
    check("SavegameSyncView.SyncFailed");
    QCoreApplication::removeTranslator(&translator);
    shown->hide();
}

// The run starts with no continue type set, so its success alone does nothing. Setting the type
// afterwards and asking once is enough; the finished run is used and no new one is started.
TEST_F(SyncPage, LaterQuitOnASucceededRunQuitsAtOnce)
{
    page->StartSync();
    Answer(SaveGameSyncModel::kSyncSucceeded);
    Settle();
    EXPECT_EQ(continues->quits.load(), 0);
    page->SetContinueType(SaveGameSyncViewQt::kQuit);
    page->RequestContinue();
    Settle();
    EXPECT_EQ(continues->quits.load(), 1);
    EXPECT_EQ(continues->plays.load(), 0);
}

TEST_F(SyncPage, AfterAFailureTheButtonsRetryOrGoOnWithoutSynchronisedSavegames)
{
    page->SetContinueType(SaveGameSyncViewQt::kQuit);
    page->StartSync();
    Answer(SaveGameSyncModel::kSyncError);
    page->Page()->findChild<QPushButton*>(QStringLiteral("myAbortButton"))->click();
    Settle();
    EXPECT_EQ(continues->quits.load(), 1);
    // Going on without synchronised savegames does not count as a success: the state stays failed,
    // so a retry is still possible.
    EXPECT_EQ(page->GetState(), SaveGameSyncViewQt::kSyncFailed);

    // Holding the failed model keeps its memory in use, so the new model cannot get the same
    // address and the comparison below is reliable.
    const SharedPtr<SaveGameSyncModel> failed = page->CurrentModel();
    page->Page()->findChild<QPushButton*>(QStringLiteral("myRetryButton"))->click();
    EXPECT_NE(page->CurrentModel().Get(), failed.Get());
    // A retry already includes the wish to continue. Its success therefore quits without another
    // request, which makes 2 quits: one from the abort button, one from here.
    EXPECT_EQ(page->GetState(), SaveGameSyncViewQt::kSynchronizingToContinue);
    EXPECT_FALSE(page->IsSynchronized());
    EXPECT_EQ(Text("myStatusLabel"), QStringLiteral("SavegameSyncView.Synchronizing"));
    EXPECT_FALSE(Shown("myRetryButton"));
    EXPECT_FALSE(Shown("myAbortButton"));
    EXPECT_TRUE(RingTurns());
    Answer(SaveGameSyncModel::kSyncSucceeded);
    Settle();
    EXPECT_EQ(continues->quits.load(), 2);
}

TEST_F(SyncPage, OnlyTheNewestRunsAnswerCountsAndEachRunReachesTheStorage)
{
    EXPECT_FALSE(page->HasStarted());
    page->SetContinueType(SaveGameSyncViewQt::kPlayNow);
    page->StartSync();
    EXPECT_TRUE(page->HasStarted());
    // Kept so that answers can be given for a run that is no longer the newest.
    const SharedPtr<SaveGameSyncModel> first = page->CurrentModel();
    EXPECT_EQ(first->ProductId, 9u);
    page->StartSync();
    // Neither the error nor the success of the older run may touch the page. Otherwise the game
    // could start while the newer run is still working on the savegames.
    page->OnSyncResult(SaveGameSyncModel::kSyncError, first);
    page->OnSyncResult(SaveGameSyncModel::kSyncSucceeded, first);
    Settle();
    EXPECT_EQ(page->GetState(), SaveGameSyncViewQt::kSynchronizing);
    EXPECT_EQ(continues->plays.load(), 0);
    Answer(SaveGameSyncModel::kSyncSucceeded);
    Settle();
    EXPECT_EQ(continues->plays.load(), 1);
    // The runs themselves went to the game controller; the second waits
    // for the first, so only one is in the storage at a time.
    EXPECT_TRUE(launcher::testing::SpinUntil([&] { return storage->entered.load() == 1; }));
    // Reaching 1 is not proof by itself, as a second request might come just after it. The pause
    // gives it time to show up before the count is read again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(storage->entered.load(), 1);
}

} // namespace
