// The debug-overrides panel: each control writes its switch to the store at
// once (and so to the file), the panel shows what the store holds, and the
// clear button forgets everything.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <QPointer>

#include <string>
#include <thread>

#include "hv/common/SharedPtr.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/views/DebugViewQt.h"
#include "launcher/widgets/Labels.h"
#include "qt_test_app.h"
#include "temp_folder.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using launcher::controllers::DebugOverrides;

// Drives the debug panel through its real widgets and checks what lands in the overrides file.
// Each test gets a temporary folder, a store on a file in it and a panel on that store; widgets
// are looked up by object name in the panel's window. Reread() builds a second store on the same
// path, so an expectation on it proves that a value reached the file and not just memory. The
// members depend on their order: the path comes from the folder, the store from the path, the
// panel from the store. Booleans, integers and texts are numbered apart, so number 2 means a
// different switch in each.
class DebugPanel : public ::testing::Test {
protected:
    // Runs before the first fixture object is built. That matters because the member initialisers
    // already create the panel, and Qt widgets need an application object; a per-test SetUp()
    // would come after them.
    static void SetUpTestSuite() { launcher::testing::EnsureTestApplication(); }

    // The default type lets a test ask about isEnabled() without naming the field's class. A
    // missing widget is reported by name but the test goes on, so a caller that uses the result
    // directly would then dereference null.
    template <typename T = QWidget>
    T* Find(const char* name)
    {
        // The search goes through all levels below the window, and by type as well as name. The
        // window is asked for on each call, so lookups follow when a test puts another panel into
        // `panel`.
        T* widget = panel->Window()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // What a new store reads from the file.
    SharedPtr<DebugOverrides> Reread() { return SharedPtr<DebugOverrides>(new DebugOverrides(Path())); }
    String Path() const { return String(folder.Path()) + DebugOverrides::kFileName; }

    hv::common::testing::TempFolder folder;
    SharedPtr<DebugOverrides> store{new DebugOverrides(Path())};
    SharedPtr<launcher::DebugViewQt> panel{new launcher::DebugViewQt(store)};
};

// A view's last holder may be a controller's thread: its window, with a
// ring turning on it, is deleted on the GUI thread, where the ring's
// animation is registered; deleted on the worker, the animation would stay
// with the GUI thread's timer and tick on freed memory.
TEST_F(DebugPanel, LetGoOnAnotherThreadItsWindowDiesOnTheGuiThreadWithItsAnimation)
{
    QWidget* window = panel->CreateWindow();
    auto* ring = new launcher::widgets::LoadingLabel(window);
    ring->resize(32, 32);
    ring->Start();
    window->show();
    // A QPointer turns null when its object is destroyed, so the deletion can be watched without
    // touching freed memory.
    const QPointer<QWidget> watched(window);
    // The condition never holds, so this just turns the loop for the whole time given, enough for
    // the ring's animation to be under way.
    launcher::testing::SpinUntil([] { return false; }, 60);
    ASSERT_EQ(ring->Animation()->state(), QAbstractAnimation::Running);
    // The reference moves into the lambda and is let go in the thread's body, so the release
    // happens on the worker. The lambda is mutable because a captured value is otherwise const.
    // After join() the release is over, but this thread has not turned its loop yet.
    std::thread([released = std::move(panel)]() mutable { released = SharedPtr<launcher::DebugViewQt>(); }).join();
    // Still alive here: the worker may only have asked for the deletion. The window goes when the
    // GUI thread turns its loop in the next step.
    EXPECT_FALSE(watched.isNull());
    EXPECT_TRUE(launcher::testing::SpinUntil([&] { return watched.isNull(); }));
    // Further turns of the loop meet no animation of the window.
    launcher::testing::SpinUntil([] { return false; }, 120);
}

TEST_F(DebugPanel, EveryBoxWritesItsSwitchAtOnce)
{
    // This table pins the number each box is saved under. The numbers are what the file is read
    // back by, so changing one would give an existing file another meaning.
    const struct {
        const char* name;
        uint32_t number;
    } boxes[] = {
        {"myStartupSimulatePatchingCheckBox", 0}, {"myStartupSimulateGameVersionBannedCheckBox", 33},
        {"myStartupProductConfigurationParseFailureCheckBox", 1}, {"myStartupLanguageEnabledCheckBox", 2},
        {"myGeneralOverrideComputerDateCheckBox", 16}, {"myGeneralOverrideGeoIpCheckBox", 35},
        {"myGeneralConsoleCommandBanCheckBox", 29}, {"myGeneralNoInternetAccessCheckBox", 3},
        {"myGeneralKestoServersConnectionFailureCheckBox", 26}, {"myGeneralTarvoServersConnectionFailureCheckBox", 7},
        {"myGeneralCorvaneCdnConnectionFailureCheckBox", 6},
        {"myGeneralZanAccountServersConnectionFailureCheckBox", 4},
        {"myGeneralZanAccountServersConnectionFailureWithUserInKestoCacheCheckBox", 5},
        {"myGeneralSaveGameSyncFailureCheckBox", 30}, {"myGeneralDelaySaveGameSyncCheckBox", 31},
        {"myGeneralEnableAutomaticLoginWithoutInternetCheckBox", 32}, {"myGeneralDisableTarvoCacheCheckBox", 10},
        {"myGeneralFakeActionsCheckBox", 8}, {"myGeneralSimulate100TarvoUnitsCheckBox", 9},
        {"myGameViewNewsFeedNotAvailableCheckBox", 11}, {"mySimulateGameSessionCheckBox", 15},
        {"myGame2WebUseTestPageInGameViewCheckBox", 21}, {"myGame2WebUseTestPageInAfterGameViewCheckBox", 22},
        {"myGame2WebConnectFailCheckBox", 23}, {"myRewardsViewSimulateBuyRewardsCheckBox", 24},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.name);
        QCheckBox* box = Find<QCheckBox>(b.name);
        ASSERT_NE(box, nullptr);
        // The store starts empty, so the first click turns the box on and the second turns it off.
        // click() needs an enabled button, not a visible one, so neither the window nor the box's
        // tab has to be opened.
        box->click();
        EXPECT_TRUE(store->GetStoredBool(b.number));
        EXPECT_TRUE(Reread()->GetStoredBool(b.number));
        box->click();
        EXPECT_FALSE(Reread()->GetStoredBool(b.number));
    }
    // Boxes that free their fields.
    const struct {
        const char* box;
        const char* field;
    } enabling[] = {
        {"myStartupLanguageEnabledCheckBox", "myStartupLanguageComboBox"},
        {"myGeneralOverrideComputerDateCheckBox", "myGeneralComputerDate"},
        {"myGeneralOverrideGeoIpCheckBox", "myGeneralGeoIpLineEdit"},
        {"myGeneralFakeActionsCheckBox", "myGeneralFakeActionsCountLineEdit"},
        {"myGeneralFakeActionsCheckBox", "myGeneralFakeActionsTakenCountLineEdit"},
    };
    // The loop above has left the boxes off, and each round here clicks twice, so the next one
    // starts from off again. That is why the fake-actions box can stand in two rows, once for each
    // field it frees.
    for (const auto& e : enabling) {
        SCOPED_TRACE(e.field);
        Find<QCheckBox>(e.box)->click();
        EXPECT_TRUE(Find(e.field)->isEnabled());
        Find<QCheckBox>(e.box)->click();
        EXPECT_FALSE(Find(e.field)->isEnabled());
    }
    EXPECT_EQ(Find<QTabWidget>("myTabs")->currentWidget()->objectName(), QStringLiteral("myGeneralTab"));
    EXPECT_EQ(Find<QTabWidget>("myTabs")->count(), 9);
}

TEST_F(DebugPanel, FieldsStoreNumbersAndTextsUnderTheirOwnSwitches)
{
    // Blanks around a number are dropped and a sign is kept, but text that is not wholly a number
    // counts as 0: "7x" gives 0, not 7. The last row follows -3, so it also shows that bad text
    // replaces the old number instead of leaving it.
    const struct {
        const char* text;
        int32_t stored;
    } counts[] = {{"abc", 0}, {" 12 ", 12}, {"-3", -3}, {"7x", 0}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.text);
        // setText() emits textChanged but not textEdited, so the store has to follow textChanged
        // for this to be seen. The box that frees the field is not needed for storing.
        Find<QLineEdit>("myGeneralFakeActionsCountLineEdit")->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(Reread()->GetStoredInteger(1), c.stored);
        Find<QLineEdit>("myGeneralFakeActionsTakenCountLineEdit")->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(Reread()->GetStoredInteger(2), c.stored);
    }
    Find<QLineEdit>("myGeneralGeoIpLineEdit")->setText(QStringLiteral("fr"));
    Find<QLineEdit>("mySurveyViewSpecificUrlLineEdit")->setText(QStringLiteral("https://survey.example/x"));
    Find<QLineEdit>("myGameViewAdCodeLineEdit")->setText(QStringLiteral("AD7"));
    EXPECT_EQ(Reread()->GetStoredString(3), String("fr"));
    EXPECT_EQ(Reread()->GetStoredString(2), String("https://survey.example/x"));
    EXPECT_EQ(Reread()->GetStoredString(1), String("AD7"));

    // A date is kept as three integers: day under 3, month under 4, year under 5. 29 February 2020
    // is a real leap day, so it must come back unchanged.
    Find<QDateEdit>("myGeneralComputerDate")->setDate(QDate(2020, 2, 29));
    EXPECT_EQ(Reread()->GetStoredInteger(3), 29);
    EXPECT_EQ(Reread()->GetStoredInteger(4), 2);
    EXPECT_EQ(Reread()->GetStoredInteger(5), 2020);

    // The language: the code and its place in the list.
    Find<QCheckBox>("myStartupLanguageEnabledCheckBox")->click();
    QComboBox* language = Find<QComboBox>("myStartupLanguageComboBox");
    // The place in the list is saved as well as the code, so the length and order matter: a
    // language put in the middle would shift the saved places after it.
    ASSERT_EQ(language->count(), 19);
    EXPECT_EQ(language->itemText(10), QStringLiteral("ko-KO"));
    // Ticking the box alone stores no language; one is written only when an entry is picked.
    EXPECT_TRUE(Reread()->GetStoredString(0).IsEmpty());
    language->setCurrentIndex(6);
    // setCurrentIndex() does not emit activated, which Qt keeps for a user's choice, so the test
    // sends it by hand. The index is set first, so a handler reading the current entry finds
    // number 6.
    Q_EMIT language->activated(6);
    EXPECT_EQ(Reread()->GetStoredString(0), String("fr-FR"));
    EXPECT_EQ(Reread()->GetStoredInteger(0), 6);
}

TEST_F(DebugPanel, RadioGroupsKeepOneSwitchOnAndFreeTheirFieldOnlyForTheirOwnButton)
{
    Find<QLineEdit>("mySurveyViewSpecificUrlLineEdit")->setText(QStringLiteral("https://survey.example/x"));
    Find<QRadioButton>("mySurveyViewUseSpecificUrlRadioButton")->click();
    EXPECT_TRUE(Find("mySurveyViewSpecificUrlLineEdit")->isEnabled());
    Find<QRadioButton>("mySurveyViewUseUatTestRadioButton")->click();
    // One reading of the file serves the whole group, so the four survey switches are judged at
    // the same moment: choosing the second button must have turned the first one's switch off
    // again.
    const SharedPtr<DebugOverrides> stored = Reread();
    EXPECT_FALSE(stored->GetStoredBool(17));
    EXPECT_TRUE(stored->GetStoredBool(18));
    EXPECT_FALSE(stored->GetStoredBool(19));
    EXPECT_FALSE(stored->GetStoredBool(20));
    EXPECT_FALSE(Find("mySurveyViewSpecificUrlLineEdit")->isEnabled());
    // Disabling the field does not lose its text: the address stays stored for when its button is
    // chosen again.
    EXPECT_EQ(stored->GetStoredString(2), String("https://survey.example/x"));

    Find<QRadioButton>("myGameViewAdUseSpecificCodeRadioButton")->click();
    EXPECT_TRUE(Reread()->GetStoredBool(14));
    EXPECT_FALSE(Reread()->GetStoredBool(12));
    EXPECT_TRUE(Find("myGameViewAdCodeLineEdit")->isEnabled());
    // The groups are apart: the survey choice stands.
    EXPECT_TRUE(Find<QRadioButton>("mySurveyViewUseUatTestRadioButton")->isChecked());
    Find<QRadioButton>("myGameViewAdUseTestRadioButton")->click();
    EXPECT_FALSE(Find("myGameViewAdCodeLineEdit")->isEnabled());
    EXPECT_TRUE(Reread()->GetStoredBool(18));
}

TEST_F(DebugPanel, ShowingFillsTheWidgetsFromTheStoreAndClearingForgetsIt)
{
    // The values travel from this store to the file, from there to a new store, and from that one
    // into the widgets of a new panel.
    store->SetBool(33, true);
    store->SetBool(8, true);
    store->SetInteger(2, 4);
    store->SetBool(14, true);
    store->SetString(1, String("AD9"));
    store->SetBool(19, true);
    store->SetBool(16, true);
    store->SetInteger(3, 31);
    store->SetInteger(4, 6);  // 31 June: no date
    store->SetInteger(5, 2020);
    // Only the place is stored, neither the code nor the enabling switch. The list must still show
    // entry 3, "en-US", while staying disabled.
    store->SetInteger(0, 3);
    const SharedPtr<launcher::DebugViewQt> shown(new launcher::DebugViewQt(Reread()));
    panel = shown;
    // `store` is null from here on, so the rest of the test reads through the panel or Reread().
    store = SharedPtr<DebugOverrides>();
    panel->Show();
    EXPECT_TRUE(panel->IsShown());
    EXPECT_TRUE(Find<QCheckBox>("myStartupSimulateGameVersionBannedCheckBox")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("myStartupSimulatePatchingCheckBox")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("myGeneralFakeActionsCheckBox")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("myGeneralFakeActionsTakenCountLineEdit")->text(), QStringLiteral("4"));
    EXPECT_TRUE(Find("myGeneralFakeActionsTakenCountLineEdit")->isEnabled());
    // An absent count shows as 0, and showing it stores it.
    EXPECT_EQ(Find<QLineEdit>("myGeneralFakeActionsCountLineEdit")->text(), QStringLiteral("0"));
    EXPECT_TRUE(Find<QRadioButton>("myGameViewAdUseSpecificCodeRadioButton")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>("myGameViewAdUseDefaultRadioButton")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("myGameViewAdCodeLineEdit")->text(), QStringLiteral("AD9"));
    EXPECT_TRUE(Find<QRadioButton>("mySurveyViewUseProdTestRadioButton")->isChecked());
    EXPECT_FALSE(Find("mySurveyViewSpecificUrlLineEdit")->isEnabled());
    // Day 31 of month 6 makes no valid date, so the field shows the panel's fixed date, 30
    // December 2011, instead.
    EXPECT_EQ(Find<QDateEdit>("myGeneralComputerDate")->date(), QDate(2011, 12, 30));
    EXPECT_TRUE(Find("myGeneralComputerDate")->isEnabled());
    EXPECT_EQ(Find<QComboBox>("myStartupLanguageComboBox")->currentText(), QStringLiteral("en-US"));
    EXPECT_FALSE(Find("myStartupLanguageComboBox")->isEnabled());

    // Clearing must reach both sides: the widgets go back to their empty state at once, and a
    // store read anew finds nothing either.
    Find<QPushButton>("myClearSavedOverridesButton")->click();
    EXPECT_FALSE(Find<QCheckBox>("myStartupSimulateGameVersionBannedCheckBox")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("myGeneralFakeActionsCheckBox")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("myGeneralFakeActionsTakenCountLineEdit")->text(), QStringLiteral("0"));
    // A radio group still needs a button down when nothing is stored, and that is the default one.
    EXPECT_TRUE(Find<QRadioButton>("myGameViewAdUseDefaultRadioButton")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("myGameViewAdCodeLineEdit")->text(), QString());
    EXPECT_EQ(Find<QComboBox>("myStartupLanguageComboBox")->currentIndex(), 0);
    const SharedPtr<DebugOverrides> after = Reread();
    EXPECT_FALSE(after->GetStoredBool(33));
    EXPECT_FALSE(after->GetStoredBool(14));
    EXPECT_EQ(after->GetStoredInteger(2), 0);
}

TEST_F(DebugPanel, InfoShowsVersionAndCommandLineAsPlainText)
{
    EXPECT_EQ(Find<QLabel>("myInfoLauncherVersionLabel")->text(), QStringLiteral("__REPLACE_ME_WITH_VERSION__"));
    panel->SetVersion(String("<b>1.2</b>"));
    panel->SetCommandLine(String("launcher -kesto_debug_view"));
    // With plain text the tags in the version show as typed; with Qt's automatic format
    // "<b>1.2</b>" could be drawn as a bold 1.2.
    EXPECT_EQ(Find<QLabel>("myInfoLauncherVersionLabel")->textFormat(), Qt::PlainText);
    EXPECT_EQ(panel->Version(), String("<b>1.2</b>"));
    EXPECT_TRUE(Find<QLineEdit>("myCommandLineLineEdit")->isReadOnly());
    EXPECT_EQ(panel->CommandLineText(), String("launcher -kesto_debug_view"));
    // The setters and getters above work on a window that has not been shown.
    EXPECT_FALSE(panel->IsShown());
    EXPECT_EQ(panel->Window()->windowTitle(), QStringLiteral("Corvane Game Launcher Debug View"));
}

} // namespace
