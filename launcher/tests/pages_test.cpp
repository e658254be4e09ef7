// The notice bars and the settings page (offscreen): what their buttons
// report, what Apply writes, and the names their code and sheets rely on.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "fake_credential_store.h"
#include "hv/common/ServiceLocator.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "launcher/utils/LauncherStyle.h"
#include "launcher/utils/Sound.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/views/ApplicationViewQt.h"
#include "launcher/views/MainViewQt.h"
#include "launcher/views/NoticeViews.h"
#include "launcher/views/SettingsViewQt.h"
#include "launcher/views/StartUpViewQt.h"
#include "launcher/views/WelcomeViewQt.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/FrameWidgets.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"
#include "qt_test_app.h"
#include "temp_folder.h"
#include "url_recorder.h"

namespace {

using hv::common::ServiceLocator;
using hv::common::SharedPtr;
using hv::common::String;
using launcher::controllers::Configuration;
using launcher::testing::DrainSignalLoop;
using launcher::testing::SpinUntil;
using launcher::testing::UrlRecorder;

// Receiver for the views' signals: a test subscribes Count and reads n once DrainSignalLoop has
// returned. The intrusive base lets a SharedPtr hold it, and the atomic count keeps an increment
// on one thread and a read on another from being a data race.
struct Counter : hv::common::IntrusivePtrBase<Counter> {
    std::atomic<int> n{0};
    void Count() { ++n; }
};

// A settings page built in a parent of its own, its signals counted.
struct SettingsPage {
    // The initialisers rely on the member order below: parent must exist before CreateWidget
    // receives its address, and page before root is asked of it. The counters have default
    // initialisers, which run before this body, so Subscribe gets live objects.
    SettingsPage(SharedPtr<Configuration> configuration, SharedPtr<launcher::controllers::Profile> profile)
        : page(new launcher::SettingsViewQt(std::move(configuration), std::move(profile))),
          root(page->CreateWidget(&parent))
    {
        page->Closed.Subscribe(closed, &Counter::Count);
        page->SaveGameSyncEnabled.Subscribe(syncEnabled, &Counter::Count);
    }
    // Declared first, so it is built before the page's widgets and destroyed after the page
    // reference has been released. Moving it below page or root would hand CreateWidget a widget
    // not yet constructed.
    QWidget parent;
    SharedPtr<launcher::SettingsViewQt> page;
    // The widget that CreateWidget returned, kept only as the starting point for Child look-ups;
    // nothing here deletes it.
    QWidget* root;
    SharedPtr<Counter> closed{new Counter()}, syncEnabled{new Counter()};
};

// Finds a descendant by object name at any depth. A widget of that name but of another type than T
// also gives null, because findChild filters by type. The name goes into the failure message,
// since the callers use the result without testing it.
template <typename T = QWidget>
T* Child(QWidget* root, const char* name)
{
    T* child = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Each test gets a new fixture, hence a new session and profile, but the configuration comes from
// the ServiceLocator and is shared. Changes a test makes to it remain visible to the tests that
// follow unless they are set back.
class ShellPages : public ::testing::Test {
protected:
    // Runs once, before the first test. Qt requires an application object before any QWidget is
    // constructed, and the fixture's tests all build widgets.
    static void SetUpTestSuite()
    {
        launcher::testing::EnsureTestApplication();
        launcher::RegisterViewFactories();
    }

    // Puts back the two shared settings that the sound counts and proxy checks start from. The
    // product, the link addresses and the platform code are not reset here, so a test that depends
    // on those sets them itself.
    void SetUp() override
    {
        configuration->soundEnabled = true;
        configuration->SetProxy(Configuration::kProxyNone, String(), 0);
    }

    // A running total that is not set back between tests. Tests therefore take it before a click
    // and compare the difference afterwards, never the bare number.
    static uint32_t Played() { return ServiceLocator::Get<launcher::utils::Sound>()->PlayedCount(); }

    // The sounds' switch is the shared configuration's.
    SharedPtr<Configuration> configuration = ServiceLocator::Get<Configuration>();
    // Must stay above profile, whose initialiser passes this session on. Tests change the
    // synchronisation flag through the session and read it back through the profile.
    SharedPtr<launcher::controllers::Session> session{new launcher::controllers::Session()};
    // The facade and the web services are null pointers here, so these tests can only use what the
    // profile does with its session and configuration.
    SharedPtr<launcher::controllers::Profile> profile{new launcher::controllers::Profile(
        session, configuration, SharedPtr<launcher::controllers::KestoFacade>(),
        SharedPtr<launcher::controllers::WebServices>(),
        SharedPtr<launcher::controllers::CredentialStore>(new launcher::controllers::NoCredentialStore()))};
};

// OK is a one-shot button: a click disables both buttons until the next Activate. Settings may be
// pressed repeatedly and leaves both enabled. The counters are cumulative, so the second showing
// is expected to bring the OK count from 1 to 2.
TEST_F(ShellPages, NoticeReportsOkOncePerShowingAndSettingsEveryTime)
{
    QWidget parent;
    const SharedPtr<launcher::NetworkIssueViewQt> network(new launcher::NetworkIssueViewQt(configuration));
    QWidget* root = network->CreateWidget(&parent);
    const SharedPtr<Counter> ok(new Counter()), settings(new Counter());
    network->OkClicked.Subscribe(ok, &Counter::Count);
    network->SettingsClicked.Subscribe(settings, &Counter::Count);
    auto* okButton = Child<QPushButton>(root, "myOkButton");
    auto* settingsButton = Child<QPushButton>(root, "mySettingsButton");

    network->Activate();
    settingsButton->click();
    settingsButton->click();
    EXPECT_TRUE(okButton->isEnabled() && settingsButton->isEnabled());
    okButton->click();
    okButton->click();  // the double click: the second meets a disabled button
    EXPECT_FALSE(okButton->isEnabled() || settingsButton->isEnabled());
    // The clicks' signals reach the counters through the signal loop, so the counts mean nothing
    // before it has drained. ASSERT ends the test here if it did not, instead of adding misleading
    // count failures.
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(ok->n.load(), 1);
    EXPECT_EQ(settings->n.load(), 2);
    network->Activate();
    EXPECT_TRUE(okButton->isEnabled() && settingsButton->isEnabled());
    okButton->click();
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(ok->n.load(), 2);

    // The other two bars, OK alone.
    const SharedPtr<launcher::ServiceUnavailableViewQt> service(new launcher::ServiceUnavailableViewQt(configuration));
    const SharedPtr<launcher::TarvoUnavailableViewQt> tarvo(new launcher::TarvoUnavailableViewQt(configuration));
    for (launcher::UnavailableNoticeViewQt* notice :
         {static_cast<launcher::UnavailableNoticeViewQt*>(service.Get()),
          static_cast<launcher::UnavailableNoticeViewQt*>(tarvo.Get())}) {
        // A new counter for each bar, so that one bar's click cannot make up for a missing one of
        // the other. Activate is not called before the clicks: the OK button has to work from
        // CreateWidget on.
        const SharedPtr<Counter> pressed(new Counter());
        notice->OkClicked.Subscribe(pressed, &Counter::Count);
        auto* button = Child<QPushButton>(notice->CreateWidget(&parent), "myOkButton");
        button->click();
        button->click();
        ASSERT_TRUE(DrainSignalLoop());
        EXPECT_EQ(pressed->n.load(), 1);
    }
    tarvo->Activate();
    service->Activate();
    // The search starts at the shared parent because the roots were not kept; this name belongs to
    // only one of the bars, so the match is unambiguous.
    EXPECT_EQ(Child<QWidget>(&parent, "myTarvoUnavailableBackground")->minimumWidth(), 600);
}

// The reason and the text are separate steps: SetBannedReason only stores the choice, and the
// label keeps its placeholder until Activate fills it in. Unlike the other notices, OK here stays
// enabled, so two clicks give two reports.
TEST_F(ShellPages, BanNoticeShowsTheTextOfItsReasonAndReportsEveryClick)
{
    QWidget parent;
    const SharedPtr<launcher::BannedViewQt> banned(new launcher::BannedViewQt());
    QWidget* root = banned->CreateWidget(&parent);
    auto* text = Child<QLabel>(root, "myBannedText");
    EXPECT_EQ(text->text(), QStringLiteral("__DO_NOT_TRANSLATE__"));
    const SharedPtr<Counter> ok(new Counter());
    banned->OkClicked.Subscribe(ok, &Counter::Count);
    banned->SetBannedReason(launcher::BannedViewQt::kTemporaryBanned);
    EXPECT_EQ(text->text(), QStringLiteral("__DO_NOT_TRANSLATE__"));
    // The parent is shown before Activate so that the focus request has a window to act in.
    parent.show();
    banned->Activate();
    EXPECT_EQ(text->text(), QStringLiteral("BannedView.TemporaryBanned"));
    auto* okButton = Child<QPushButton>(root, "myOkButton");
    // Whether a widget really holds the keyboard focus depends on its window being active, which
    // an offscreen platform need not grant. The last alternative asks only which child the window
    // would give focus to, and that holds for an inactive window too.
    EXPECT_TRUE(okButton->hasFocus() || QApplication::focusWidget() == okButton || parent.focusWidget() == okButton);
    okButton->click();
    okButton->click();
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(ok->n.load(), 2);
    EXPECT_TRUE(okButton->isEnabled());

    // In this style the death test starts the test program anew for its child process instead of
    // only forking, which matters because a fork carries over just the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SharedPtr<launcher::BannedViewQt> reasonless(new launcher::BannedViewQt());
    reasonless->CreateWidget(&parent);
    // Activating without a reason set is a broken precondition that ends the process, so every
    // caller has to call SetBannedReason first.
    EXPECT_DEATH(reasonless->Activate(), "");
}

TEST_F(ShellPages, WelcomeNamesTheNewUserOnceAndGoesOnOncePerShowing)
{
    using launcher::WelcomeViewQt;
    // The replacement covers each occurrence and is case-sensitive. It makes a single pass: with
    // the name x__REPLACE_USERNAME__ the result holds that name once, and the placeholder inside
    // it is not expanded again.
    const struct {
        const char* text;
        const char* name;
        const char* shown;
    } greetings[] = {
        {"Hello!", "anna", "Hello!"},
        {"__REPLACE_USERNAME__, __REPLACE_USERNAME__!", "anna", "anna, anna!"},
        {"Hi __replace_username__", "anna", "Hi __replace_username__"},
        {"Hi __REPLACE_USERNAME__.", "x__REPLACE_USERNAME__", "Hi x__REPLACE_USERNAME__."},
    };
    for (const auto& g : greetings) {
        EXPECT_EQ(WelcomeViewQt::Greeting(QString::fromLatin1(g.text), QString::fromLatin1(g.name)),
                  QString::fromLatin1(g.shown));
    }

    QWidget parent;
    const SharedPtr<WelcomeViewQt> welcome(new WelcomeViewQt(session, configuration));
    welcome->CreateWidget(&parent);
    // Kept as the baseline: PrepareToShow must leave this sheet alone as long as the product
    // brings no background image of its own.
    const QString formSheet = welcome->Middle()->styleSheet();
    EXPECT_TRUE(formSheet.contains(QStringLiteral(":/background/normal")));
    launcher::controllers::Session::UserInfo user;
    user.userName = "anna";
    session->SetUserInfo(user);
    welcome->PrepareToShow();
    EXPECT_EQ(welcome->Middle()->styleSheet(), formSheet);
    // Without a translator the template is its key.
    EXPECT_EQ(welcome->HeaderLabel()->text(), QStringLiteral("WelcomeView.HeaderLabel"));
    // A default product with only the image set, so SetProduct replaces all other product values
    // in the shared configuration as well.
    launcher::controllers::Configuration::Product product;
    product.registerAccountBackgroundImage = "img.png";
    configuration->SetProduct(product);
    welcome->PrepareToShow();
    // The product's image replaces the whole sheet rather than adding to it. The selector carries
    // the widget's name, which keeps the rule from spreading to the child widgets.
    EXPECT_EQ(welcome->Middle()->styleSheet(),
              QStringLiteral("QWidget#myWelcomeViewMiddle{background-image: url(\"img.png\")}"));

    const SharedPtr<Counter> pressed(new Counter());
    welcome->Continue.Subscribe(pressed, &Counter::Count);
    welcome->LetsGoButton()->click();
    // The second click is not reported, since the page accepts one press per showing.
    // PrepareToShow below makes the button ready again, and the cumulative count then goes to 2.
    welcome->LetsGoButton()->click();
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(pressed->n.load(), 1);
    welcome->PrepareToShow();
    welcome->LetsGoButton()->click();
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(pressed->n.load(), 2);
}

TEST_F(ShellPages, NoticeButtonsDisabledFromAWorkerAreDisabledWhenItReturns)
{
    QWidget parent;
    const SharedPtr<launcher::ServiceUnavailableViewQt> service(new launcher::ServiceUnavailableViewQt(configuration));
    const SharedPtr<launcher::NetworkIssueViewQt> network(new launcher::NetworkIssueViewQt(configuration));
    auto* ok = Child<QPushButton>(service->CreateWidget(&parent), "myOkButton");
    QWidget* networkRoot = network->CreateWidget(&parent);
    std::atomic<bool> returned{false};
    std::atomic<bool> disabledOnReturn{false};
    // The lambda refers to locals of this test, so the thread must be joined before they go out of
    // scope. The result is stored before returned is set, so a GUI thread that sees returned as
    // true also sees the result.
    std::thread worker([&] {
        service->SetOkEnabled(false);
        network->SetButtonsEnabled(false);
        // Read on the worker: the GUI thread is waiting in SpinUntil, not writing.
        disabledOnReturn = !ok->isEnabled() && !Child<QPushButton>(networkRoot, "mySettingsButton")->isEnabled();
        returned = true;
    });
    // The wait comes before join because join would block the GUI thread while the worker is still
    // changing widgets that belong to it. EXPECT rather than ASSERT lets a timeout still reach the
    // join; destroying a joinable thread would terminate the program.
    EXPECT_TRUE(SpinUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(disabledOnReturn.load());
}

TEST_F(ShellPages, NoticeLinksOpenTheirTargetsAndTheHelpLinkHidesOnMac)
{
    hv::common::testing::TempFolder temp;
    // The help file has to exist, because the case with missing.html expects a click on a missing
    // file to open nothing.
    std::ofstream(temp.Path() + "netfaq.html") << "<html></html>";
    UrlRecorder recorder;
    // With these handlers QDesktopServices calls the recorder's Open instead of the desktop. The
    // file and javascript schemes are included so that an address which should have been refused
    // would show up in the count.
    for (const char* scheme : {"http", "https", "file", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "Open");
    // These three belong to the shared configuration and are put back at the end, or later tests
    // would see the last case's addresses and platform.
    const String savedFaq = configuration->networkFaqUrl, savedSupport = configuration->supportUrl,
                 savedPlatform = configuration->platformCode;

    const struct {
        const char* platform;
        std::string faq;
        const char* support;
        bool faqVisible;
        int opened;  // by a click on each link
    } cases[] = {
        {"PC", "file://" + temp.Path() + "netfaq.html", "https://support.example.org/", true, 2},
        {"MAC", "file://" + temp.Path() + "netfaq.html", "https://support.example.org/", false, 2},
        // Empty targets: the links stay, a click opens nothing.
        {"PC", "", "", true, 0},
        // Only the launcher's own help file opens from the help link; the
        // support address is a web address or nothing.
        {"PC", "file://" + temp.Path() + "missing.html", "javascript:alert(1)", true, 0},
        {"PC", "file://" + temp.Path() + "netfaq.html", "file:///etc/passwd", true, 1},
    };
    // In the last case the help file passes and the support address does not, since a file address
    // is no web address: one opened in all. In the MAC case the help link is hidden, yet click()
    // still works on a hidden button, so the count stays 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform + (" " + c.faq) + " " + c.support);
        configuration->platformCode = c.platform;
        configuration->networkFaqUrl = String(c.faq.c_str());
        configuration->supportUrl = String(c.support);
        // Parent and notices are new for each case, created only after the configuration has been
        // changed, so that visibility chosen while the widgets are built follows this case's
        // platform.
        QWidget parent;
        const SharedPtr<launcher::NetworkIssueViewQt> network(new launcher::NetworkIssueViewQt(configuration));
        const SharedPtr<launcher::TarvoUnavailableViewQt> tarvo(new launcher::TarvoUnavailableViewQt(configuration));
        auto* faq = Child<QPushButton>(network->CreateWidget(&parent), "myFaqButton");
        auto* support = Child<QPushButton>(tarvo->CreateWidget(&parent), "mySupportLinkLabel");
        // The parent is never shown, so isVisible would be false for every link. isHidden tells
        // whether the link itself was hidden.
        EXPECT_EQ(!faq->isHidden(), c.faqVisible);
        recorder.opened.clear();
        faq->click();
        support->click();
        EXPECT_EQ(static_cast<int>(recorder.opened.size()), c.opened);
    }
    configuration->networkFaqUrl = savedFaq;
    configuration->supportUrl = savedSupport;
    configuration->platformCode = savedPlatform;
    // The handlers point to the local recorder and must be removed before it is destroyed, or a
    // later openUrl would call into a dead object.
    for (const char* scheme : {"http", "https", "file", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

TEST_F(ShellPages, SettingsApplyWritesWhatTheFormHolds)
{
    Configuration::Product product = configuration->GetProduct();
    // Makes the savegame panel available. With the panel hidden, Apply ignores its check box, and
    // the synchronisation cases below would test nothing.
    product.savegameSyncEnabled = true;
    configuration->SetProduct(product);
    using C = Configuration;
    // The first group of values is typed into the form, the second is what the configuration and
    // signals must show afterwards. Port 0 stands for no port: both an empty field and a text that
    // is no number end up there, while a number outside the range refuses the whole form.
    const struct {
        const char* name;
        int index;
        const char* host;
        const char* port;
        bool syncBefore, syncTicked, soundTicked;
        // Expected: applied at all, then what was written and told.
        bool applied;
        C::ProxyType type;
        const char* writtenHost;
        uint16_t writtenPort;
        int syncEnabledSignals;
        uint32_t sounds;
    } cases[] = {
        {"forced without a port", 2, "proxy.lan", "", false, false, true, true, C::kProxyForced, "proxy.lan", 0, 0, 1},
        {"forced with a port", 2, "proxy.lan", "3128", false, false, true, true, C::kProxyForced, "proxy.lan", 3128, 0,
         1},
        {"highest port", 2, "p", "65535", false, false, true, true, C::kProxyForced, "p", 65535, 0, 1},
        {"none keeps the typed texts", 1, "proxy.lan", "8080", false, false, true, true, C::kProxyNone, "proxy.lan",
         8080, 0, 1},
        {"automatic", 0, "", "", false, false, true, true, C::kProxyAutomatic, "", 0, 0, 1},
        {"no number is port 0", 2, "p", "x1", false, false, true, true, C::kProxyForced, "p", 0, 0, 1},
        // A port that does not exist is refused, not wrapped to 1 or 4464.
        {"port past the range", 2, "p", "65537", false, true, true, false, C::kProxyNone, "", 0, 0, 0},
        {"port far past the range", 2, "p", "70000", false, true, true, false, C::kProxyNone, "", 0, 0, 0},
        {"negative port", 2, "p", "-1", false, true, true, false, C::kProxyNone, "", 0, 0, 0},
        {"synchronisation switched on", 1, "", "", false, true, true, true, C::kProxyNone, "", 0, 1, 1},
        {"synchronisation stays on", 1, "", "", true, true, true, true, C::kProxyNone, "", 0, 0, 1},
        {"synchronisation switched off", 1, "", "", true, false, true, true, C::kProxyNone, "", 0, 0, 1},
        {"sounds switched off", 1, "", "", false, false, false, true, C::kProxyNone, "", 0, 0, 0},
    };
    // The baseline is set again for each case because the configuration and the session outlive
    // the page. Since it is no proxy with port 0, a refused case can show that nothing at all was
    // written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configuration->SetProxy(C::kProxyNone, String(), 0);
        configuration->soundEnabled = true;
        session->SetSyncSavegames(c.syncBefore);
        SettingsPage settings(configuration, profile);
        QWidget* root = settings.root;
        const SharedPtr<Counter>& closed = settings.closed, &syncEnabled = settings.syncEnabled;
        const SharedPtr<launcher::SettingsViewQt>& page = settings.page;
        // Refresh loads the stored values into the form, so it has to come before the edits below;
        // called after them it would overwrite them.
        page->Refresh();
        // The index maps to the proxy type as the cases show: 0 is automatic, 1 is none, 2 is
        // forced.
        Child<QComboBox>(root, "myProxyCombobox")->setCurrentIndex(c.index);
        Child<QLineEdit>(root, "myProxyHostLineEdit")->setText(QString::fromLatin1(c.host));
        Child<QLineEdit>(root, "myProxyPortLineEdit")->setText(QString::fromLatin1(c.port));
        Child<QCheckBox>(root, "myEnableSavegameSynchingCheckBox")->setChecked(c.syncTicked);
        Child<QCheckBox>(root, "myEnableSoundCheckBox")->setChecked(c.soundTicked);
        const uint32_t before = Played();
        Child<QPushButton>(root, "myApplyButton")->click();
        // Checked before the signal loop drains, so the sound has to be played during the click
        // itself. The expected numbers also fix an order: switching sounds off gives 0, so the new
        // switch is already in force when the sound would play. A refusal is silent too.
        EXPECT_EQ(Played() - before, c.sounds);
        ASSERT_TRUE(DrainSignalLoop());

        C::ProxyType type = C::kProxyNone;
        String host;
        // Starts at 1, a port that no case expects, so a GetProxy that left it untouched would
        // fail the comparison.
        uint16_t port = 1;
        configuration->GetProxy(type, host, port);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(host, String(c.writtenHost));
        EXPECT_EQ(port, c.writtenPort);
        EXPECT_EQ(closed->n.load(), c.applied ? 1 : 0);
        // The signal marks only the change from off to on: a box that was ticked before and stays
        // ticked gives 0, and so does switching off.
        EXPECT_EQ(syncEnabled->n.load(), c.syncEnabledSignals);
        // The refused cases tick the box while the stored flag is off. The flag staying off shows
        // that a bad port holds back the other fields too, not only the proxy.
        EXPECT_EQ(profile->GetSyncSaveGames(), c.applied ? c.syncTicked : c.syncBefore);
        EXPECT_EQ(configuration->soundEnabled, c.applied ? c.soundTicked : true);
        // A refusal is told on the page, next to the field, until the next
        // showing.
        EXPECT_EQ(!Child<QLabel>(root, "myProxyPortErrorLabel")->isHidden(), !c.applied);
        // A refused form stays open, so Refresh acts as the next showing here: it must take the
        // error away. Nothing was written, so the read-back checks below do not apply.
        if (!c.applied) {
            EXPECT_EQ(Child<QLabel>(root, "myProxyPortErrorLabel")->text(),
                      QStringLiteral("SettingsView.ProxyPortInvalid"));
            page->Refresh();
            EXPECT_TRUE(Child<QLabel>(root, "myProxyPortErrorLabel")->isHidden());
            continue;
        }
        // The next showing reads back what was written.
        page->Refresh();
        // Expected for the none type as well: the typed host and port are stored with it and come
        // back, so a user can switch the proxy off without losing the texts.
        EXPECT_EQ(Child<QLineEdit>(root, "myProxyHostLineEdit")->text(), QString::fromLatin1(c.writtenHost));
        // A stored port 0 comes back as an empty field, not as the digit 0; a port such as 3128
        // comes back as typed.
        EXPECT_EQ(Child<QLineEdit>(root, "myProxyPortLineEdit")->text(),
                  c.writtenPort == 0 ? QString() : QString::number(c.writtenPort));
        EXPECT_EQ(Child<QLineEdit>(root, "myProxyPortLineEdit")->isEnabled(), c.type == C::kProxyForced);
    }
}

TEST_F(ShellPages, SettingsCancelWritesNothingAndHiddenPanelsKeepTheFlag)
{
    // Values that differ from everything typed later, so that a write by Cancel would be noticed
    // in the type as well as in the host.
    configuration->SetProxy(Configuration::kProxyForced, String("old.lan"), 81);
    session->SetSyncSavegames(false);
    Configuration::Product product = configuration->GetProduct();
    product.savegameSyncEnabled = false;
    product.settingsExe = String();
    configuration->SetProduct(product);
    SettingsPage settings(configuration, profile);
    QWidget* root = settings.root;
    const SharedPtr<launcher::SettingsViewQt>& page = settings.page;
    const SharedPtr<Counter>& closed = settings.closed, &syncEnabled = settings.syncEnabled;
    page->Refresh();
    EXPECT_TRUE(Child(root, "mySettingsViewGameSettingsBackground")->isHidden());
    EXPECT_TRUE(Child(root, "mySettingsViewSaveGameBackground")->isHidden());

    Child<QLineEdit>(root, "myProxyHostLineEdit")->setText(QStringLiteral("new.lan"));
    // Leaving the forced type disables the host field at once, before anything is applied. The
    // text typed just before stays in the form only.
    Child<QComboBox>(root, "myProxyCombobox")->setCurrentIndex(0);
    EXPECT_FALSE(Child<QLineEdit>(root, "myProxyHostLineEdit")->isEnabled());
    uint32_t before = Played();
    // Cancel plays its sound as well, under the stored switch, which SetUp has turned on.
    Child<QPushButton>(root, "myCancelButton")->click();
    EXPECT_EQ(Played() - before, 1u);
    Configuration::ProxyType type;
    String host;
    uint16_t port = 0;
    configuration->GetProxy(type, host, port);
    EXPECT_EQ(type, Configuration::kProxyForced);
    EXPECT_EQ(host, String("old.lan"));
    EXPECT_EQ(port, 81);

    // Reopened: the old values; Apply with the savegame panel hidden keeps
    // the user's flag and tells of no synchronisation.
    page->Refresh();
    EXPECT_EQ(Child<QLineEdit>(root, "myProxyHostLineEdit")->text(), QStringLiteral("old.lan"));
    // Changed after Refresh, so the form still shows sounds as on. The box is unticked by hand
    // because Apply writes the box's state; left ticked, it would switch sounds on again and the
    // silence check below would fail.
    configuration->soundEnabled = false;
    Child<QCheckBox>(root, "myEnableSoundCheckBox")->setChecked(false);
    before = Played();
    Child<QPushButton>(root, "myCancelButton")->click();
    Child<QPushButton>(root, "myApplyButton")->click();
    EXPECT_EQ(Played(), before);
    ASSERT_TRUE(DrainSignalLoop());
    // Three closings: the first Cancel, the second Cancel and the Apply. None of the three may
    // have reported a synchronisation.
    EXPECT_EQ(closed->n.load(), 3);
    EXPECT_EQ(syncEnabled->n.load(), 0);
    EXPECT_FALSE(profile->GetSyncSaveGames());
}

// Feeds SettingsProgramPath with programs in and around a game folder. An empty result means
// refused. The function has to look at the resolved path and the file's kind, since several of the
// refused names look as if they lay inside the folder.
TEST_F(ShellPages, SettingsProgramRunsOnlyFromInsideTheGameFolder)
{
    namespace fs = std::filesystem;
    hv::common::testing::TempFolder temp;
    const std::string game = temp.Path() + "game/";
    fs::create_directories(game + "sub");
    // Its name begins with the game folder's name. With the folder given without its final slash,
    // a plain prefix comparison would take game2/tool for something inside game.
    fs::create_directories(temp.Path() + "game2");
    fs::create_directories(temp.Path() + "outside");
    for (const std::string& file : {game + "tool", game + "sub/tool", temp.Path() + "outside/tool",
                                    temp.Path() + "game2/tool"})
        std::ofstream(file) << "x";
    // Both links lie inside the game folder while their targets do not, one as the file itself and
    // one as a folder on the way. They are told apart only if links are resolved before the
    // comparison.
    fs::create_symlink(temp.Path() + "outside/tool", game + "link");
    fs::create_directory_symlink(temp.Path() + "outside", game + "linked-folder");

    const QString folder = QString::fromStdString(game);
    // Relative programs are taken from the folder, and an absolute path is accepted when it leads
    // inside. The folder may come with or without its final slash. A directory such as sub is
    // refused, and so is a file that does not exist.
    const struct {
        std::string program;
        QString folder;
        bool runs;
    } cases[] = {
        {"tool", folder, true},
        {"sub/tool", folder, true},
        {game + "tool", folder, true},
        {"tool", folder.chopped(1), true},
        {"../outside/tool", folder, false},
        {temp.Path() + "outside/tool", folder, false},
        {"../game2/tool", folder.chopped(1), false},
        {"link", folder, false},
        {"linked-folder/tool", folder, false},
        {"missing", folder, false},
        {"sub", folder, false},
        {"", folder, false},
        {"tool", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " in " + c.folder.toStdString());
        const QString path = launcher::SettingsViewQt::SettingsProgramPath(QString::fromStdString(c.program), c.folder);
        EXPECT_EQ(!path.isEmpty(), c.runs) << path.toStdString();
    }
}

TEST_F(ShellPages, SettingsProgramStartsInTheGameFolderWithoutAShell)
{
    hv::common::testing::TempFolder temp;
    // A name a shell would split and run twice.
    const std::string program = temp.Path() + "set up; touch shell-ran";
    // The script writes its working directory to a relative path, so the file appears in this
    // folder only if the program was started here. Both the place of the file and its content are
    // then checked.
    std::ofstream(program) << "#!/bin/sh\npwd > started-in\n";
    // A file written through ofstream is not executable, and the system would refuse to start it
    // without this.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    Configuration::Product product = configuration->GetProduct();
    product.settingsExe = String("set up; touch shell-ran");
    product.workingDirectory = String(temp.Path().c_str());
    configuration->SetProduct(product);

    SettingsPage settings(configuration, profile);
    QWidget* root = settings.root;
    const SharedPtr<launcher::SettingsViewQt>& page = settings.page;
    const SharedPtr<Counter>& closed = settings.closed;
    page->Refresh();
    EXPECT_FALSE(Child(root, "mySettingsViewGameSettingsBackground")->isHidden());
    Child<QPushButton>(root, "mySettingsDoneButton")->click();
    // The program runs as a process of its own, so its effect has to be waited for. ASSERT,
    // because everything below reads this file.
    ASSERT_TRUE(SpinUntil([&] { return std::filesystem::exists(temp.Path() + "started-in"); }));
    EXPECT_TRUE(SpinUntil([&] { return closed->n.load() == 1; }));
    std::string startedIn;
    // The redirection creates the file before pwd has written into it, so existing is not enough;
    // the file is opened anew on each turn until it yields a word.
    EXPECT_TRUE(SpinUntil([&] {
        std::ifstream(temp.Path() + "started-in") >> startedIn;
        return !startedIn.empty();
    }));
    // Both sides are made canonical because the temporary folder may be reached through a link and
    // its path may end in a slash, either of which would make equal places compare as different
    // texts.
    EXPECT_EQ(std::filesystem::canonical(startedIn), std::filesystem::canonical(temp.Path()));
    // A shell given the name as a command line would have run its second half and created this
    // file. Its absence shows that the name was used whole, as one program.
    EXPECT_FALSE(std::filesystem::exists(temp.Path() + "shell-ran"));
    // Clears the shared product's program again, since it names a file in a temporary folder that
    // does not outlast this test.
    product.settingsExe = String();
    configuration->SetProduct(product);
}

TEST_F(ShellPages, TheAccountLinkOpensOnlyWebAddresses)
{
    UrlRecorder recorder;
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "Open");
    const String saved = configuration->editAccountPageUrl;
    SettingsPage settings(configuration, profile);
    QWidget* root = settings.root;
    const SharedPtr<Counter>& closed = settings.closed;
    // The page already exists when the address changes, so the link must read the configuration at
    // the click. Of the two addresses only the second may arrive, which is why exactly one
    // recorded URL is expected below.
    for (const char* address : {"file:///etc/passwd", "https://account.example.org/edit?lang=en-US"}) {
        configuration->editAccountPageUrl = String(address);
        Child<QPushButton>(root, "myEditAccountLink")->click();
    }
    // ASSERT guards the index on the next line: with nothing recorded, opened[0] would read past
    // the end.
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0].host(), QStringLiteral("account.example.org"));
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(closed->n.load(), 0);  // the page stays open
    configuration->editAccountPageUrl = saved;
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// Every style sheet of the pages names the widget that carries it and
// images that the bundle has; the widgets the code reaches by name exist
// with their kinds.
TEST_F(ShellPages, StyleSheetsAndCodeFindTheirWidgetsByName)
{
    const SharedPtr<launcher::MainViewQt> main = ServiceLocator::Get<launcher::MainViewQt>();
    // Declared after main, so it is destroyed first, while the views are still held. It also
    // covers the early return of a failed ASSERT.
    const launcher::testing::DrainSignalLoopAtEnd drain;
    main->Application().Start();
    QWidget* window = main->Application().GetWindow();
    // A second, separate parent for the start-up window's settings page, so that its widgets are
    // not among the main window's children and the name searches below stay unambiguous.
    QWidget startUp;
    const SharedPtr<launcher::SettingsViewQt> startUpSettings = ServiceLocator::Get<launcher::SettingsViewQt>();
    startUpSettings->CreateWidget(&startUp);
    const QRegularExpression selector(QStringLiteral("QWidget#(\\w+)"));
    // Matches only addresses that begin with a colon and a slash, which are Qt resource paths;
    // QFile::exists can look those up in the bundle. Images from the file system are passed over.
    const QRegularExpression image(QStringLiteral("url\\((:/[^)]+)\\)"));
    int styled = 0;
    for (QWidget* root : {window, &startUp}) {
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            const QString sheet = widget->styleSheet();
            // A selector that names another widget would silently style nothing on this one, so
            // each name in a sheet is compared with its carrier's object name.
            for (auto it = selector.globalMatch(sheet); it.hasNext();) {
                EXPECT_EQ(it.next().captured(1), widget->objectName());
                ++styled;
            }
            for (auto it = image.globalMatch(sheet); it.hasNext();) {
                const QString path = it.next().captured(1);
                EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
            }
        }
    }
    // Without a lower bound the loops above would pass even if no sheet had been found at all.
    EXPECT_GE(styled, 9);  // the three bars and the six settings panels at least

    // The kind is the exact class name from the meta-object, so a plain QPushButton in place of
    // the launcher's own one fails, although findChild with the base type would accept it.
    const struct {
        const char* page;
        const char* name;
        const char* kind;
    } named[] = {
        {"NetworkIssueView", "myNetworkIssueBackground", "QWidget"},
        {"NetworkIssueView", "myFaqButton", "launcher::widgets::LinkButton"},
        {"NetworkIssueView", "mySettingsButton", "launcher::widgets::PushButton"},
        {"NetworkIssueView", "myOkButton", "launcher::widgets::PushButton"},
        {"ServiceUnavailableView", "myServiceUnavailableBackground", "QWidget"},
        {"ServiceUnavailableView", "mySupportLinkLabel", "launcher::widgets::LinkButton"},
        {"ServiceUnavailableView", "myOkButton", "launcher::widgets::PushButton"},
        {"TarvoUnavailableView", "myTarvoUnavailableBackground", "QWidget"},
        {"TarvoUnavailableView", "mySupportLinkLabel", "launcher::widgets::LinkButton"},
        {"TarvoUnavailableView", "myOkButton", "launcher::widgets::PushButton"},
        {"BannedView", "myBannedBackground", "QWidget"},
        {"BannedView", "myBannedCaption", "launcher::widgets::AlertCaption"},
        {"BannedView", "myBannedText", "launcher::widgets::AlertText"},
        {"BannedView", "myOkButton", "launcher::widgets::PushButton"},
        {"SavegameSyncView", "myProgressCircle", "launcher::widgets::LoadingLabel"},
        {"SavegameSyncView", "myStatusLabel", "launcher::widgets::Label"},
        {"SavegameSyncView", "myAbortButton", "launcher::widgets::PushButton"},
        {"SavegameSyncView", "myRetryButton", "launcher::widgets::PushButton"},
        {"WelcomeView", "myWelcomeCaption", "launcher::widgets::Caption"},
        {"WelcomeView", "myWelcomeViewMiddle", "QWidget"},
        {"WelcomeView", "myLetsGoButton", "launcher::widgets::PushButton"},
        {"ChangeAvatarView", "myChangeAvatarTitle", "launcher::widgets::Caption"},
        {"ChangeAvatarView", "myAvatarsLoading", "QWidget"},
        {"ChangeAvatarView", "myLoadingLabel", "launcher::widgets::LoadingLabel"},
        {"ChangeAvatarView", "myAvatarsPane", "QWidget"},
        {"ChangeAvatarView", "myCloseButton", "launcher::widgets::PushButton"},
        {"LoginView", "myLoginViewMiddle", "QWidget"},
        {"LoginView", "myLoginViewInfoStack", "QStackedWidget"},
        {"LoginView", "myUsernameLineEdit", "launcher::widgets::LineEdit"},
        {"LoginView", "myPasswordLineEdit", "launcher::widgets::LineEdit"},
        {"LoginView", "myRememberMeCheckBox", "launcher::widgets::CheckBox"},
        {"LoginView", "myLoginButton", "launcher::widgets::PushButton"},
        {"LoginView", "myBanner1", "launcher::widgets::Banner"},
        {"LoginView", "myAlertCloseButton", "launcher::widgets::AlertCloseButton"},
        {"LoginView", "myOfflineModeButton", "launcher::widgets::LinkButton"},
        {"SettingsView", "mySettingsViewGameSettingsBackground", "QWidget"},
        {"SettingsView", "mySettingsDoneButton", "launcher::widgets::PushButton"},
        {"SettingsView", "myEditAccountLink", "launcher::widgets::PushButton"},
        {"SettingsView", "myProxyCombobox", "launcher::widgets::ComboBox"},
        {"SettingsView", "myProxyHostLineEdit", "launcher::widgets::LineEdit"},
        {"SettingsView", "myProxyPortLineEdit", "launcher::widgets::LineEdit"},
        {"SettingsView", "mySettingsViewSaveGameBackground", "QWidget"},
        {"SettingsView", "myEnableSavegameSynchingCheckBox", "launcher::widgets::CheckBox"},
        {"SettingsView", "myEnableSoundCheckBox", "launcher::widgets::CheckBox"},
        {"SettingsView", "myCancelButton", "launcher::widgets::PushButton"},
        {"SettingsView", "myApplyButton", "launcher::widgets::PushButton"},
    };
    for (const auto& n : named) {
        SCOPED_TRACE(std::string(n.page) + " " + n.name);
        QWidget* page = window->findChild<QWidget*>(QString::fromLatin1(n.page));
        ASSERT_NE(page, nullptr);
        // Searched inside the page, not the window, because names such as myOkButton occur on
        // several pages. Exactly one match is required, since findChild would quietly return just
        // one of several.
        const QList<QWidget*> found = page->findChildren<QWidget*>(QString::fromLatin1(n.name));
        ASSERT_EQ(found.size(), 1);
        EXPECT_STREQ(found[0]->metaObject()->className(), n.kind);
    }
    // The start-up window's settings page is a page of its own.
    EXPECT_NE(startUp.findChild<QWidget*>(QStringLiteral("SettingsView")), nullptr);
    EXPECT_NE(startUp.findChild<QWidget*>(QStringLiteral("SettingsView")),
              window->findChild<QWidget*>(QStringLiteral("SettingsView")));
    ASSERT_TRUE(DrainSignalLoop());
}

// Image paths that configuration names: an odd name still shows its
// image, a name that could close the address adds no rule of its own.
// Relative luminance of a colour, as contrast between text and ground is
// reckoned.
double Luminance(const QColor& colour)
{
    // Undoes the sRGB encoding of a channel in the range 0 to 1, with a straight part near black.
    // The weights on the next line add up to 1, so black gives 0 and white gives 1, and their
    // contrast is 1.05 / 0.05 = 21.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The texts of the account, terms and welcome pages stand on the pages'
// own dark artwork: each label's, check box's and link's ink contrasts with the
// ground behind it (the median of what the page draws under it) at least
// 4.5 to 1.
TEST_F(ShellPages, TheAccountTermsAndWelcomeTextsStandOutFromTheirArtwork)
{
    const SharedPtr<launcher::MainViewQt> main = ServiceLocator::Get<launcher::MainViewQt>();
    const launcher::testing::DrainSignalLoopAtEnd drain;
    main->Application().Start();
    QWidget* window = main->Application().GetWindow();
    for (const char* name : {"CreateAccountView", "TosView", "WelcomeView"}) {
        SCOPED_TRACE(name);
        QWidget* page = window->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(page, nullptr);
        // The page may never have been shown, so its styles are applied explicitly before it is
        // measured and drawn. The size is raised to at least 600 by 370, so that a small size hint
        // does not crop the artwork.
        page->ensurePolished();
        page->resize(page->sizeHint().expandedTo(QSize(600, 370)));
        const QImage shot = page->grab().toImage();
        int checked = 0;
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            const auto* label = qobject_cast<QLabel*>(widget);
            const auto* box = qobject_cast<launcher::widgets::CheckBox*>(widget);
            const auto* link = qobject_cast<launcher::widgets::LinkButton*>(widget);
            // Selects the widgets to judge: links that would be visible if the page were,
            // non-empty labels of the launcher's own class or named myHeaderLabel, and check boxes
            // with a text. Other plain labels are left out.
            const bool text = (link != nullptr && link->isVisibleTo(page)) || (label != nullptr && (qobject_cast<launcher::widgets::Label*>(widget) != nullptr ||
                                                    widget->objectName() == QLatin1String("myHeaderLabel")) &&
                               !label->text().isEmpty()) ||
                              (box != nullptr && !box->text().isEmpty());
            if (!text)
                continue;
            // Brings the widget's rectangle into page coordinates and clips it to the picture;
            // widgets that lie wholly outside have no ground to measure and are skipped.
            const QRect place = QRect(widget->mapTo(page, QPoint(0, 0)), widget->size()) & shot.rect();
            if (place.isEmpty())
                continue;
            std::vector<double> ground;
            for (int y = place.top(); y <= place.bottom(); ++y)
                for (int x = place.left(); x <= place.right(); ++x)
                    ground.push_back(Luminance(shot.pixelColor(x, y)));
            // The picture contains the text itself, so an average would be pulled towards the ink.
            // The median ignores the strokes as long as they cover less than half of the area. The
            // place is not empty, so the middle element exists.
            std::nth_element(ground.begin(), ground.begin() + ground.size() / 2, ground.end());
            const double back = ground[ground.size() / 2];
            // Links report their own current colour; the other widgets take it from the palette,
            // through the role they draw their text with.
            const double ink = Luminance(link != nullptr ? link->CurrentColour()
                                                         : widget->palette().color(widget->foregroundRole()));
            // Lighter over darker, so the result is at least 1 whichever of the two is the text.
            // With ink 0.5 on a ground of 0.02 it is 0.55 / 0.07, about 7.9, which passes.
            const double contrast = (std::max(ink, back) + 0.05) / (std::min(ink, back) + 0.05);
            EXPECT_GE(contrast, 4.5) << widget->objectName().toStdString();
            ++checked;
        }
        // Guards against a page that passes only because no text widget was recognised on it.
        EXPECT_GT(checked, 0);
    }
}

// The profile's dark name and quote stand on its parchment band, which
// repeats downwards only: the band must span the whole strip, or the texts
// stand on the dark page beside it.
TEST_F(ShellPages, TheProfileBandSpansTheStripUnderItsTexts)
{
    const SharedPtr<launcher::MainViewQt> main = ServiceLocator::Get<launcher::MainViewQt>();
    const launcher::testing::DrainSignalLoopAtEnd drain;
    main->Application().Start();
    QWidget* page = main->Application().GetWindow()->findChild<QWidget*>(QStringLiteral("ProfileView"));
    ASSERT_NE(page, nullptr);
    QWidget* strip = page->findChild<QWidget*>(QStringLiteral("myProfileBackground"));
    ASSERT_NE(strip, nullptr);
    // The width check below has a meaning only while this image is the strip's background and
    // repeats downwards alone; a change of the sheet must fail here first.
    ASSERT_TRUE(strip->styleSheet().contains(QLatin1String("url(:/background/profile)")));
    ASSERT_TRUE(strip->styleSheet().contains(QLatin1String("repeat-y")));
    const QImage band(QStringLiteral(":/background/profile"));
    ASSERT_FALSE(band.isNull());
    // Without sideways repetition the image reaches only as far as its own width, so it is
    // compared with the widest the strip may become, not with its present width.
    EXPECT_GE(band.width(), strip->maximumWidth());
    // Light under the texts: the dark ink reads at 4.5 to 1 or better.
    for (const char* name : {"myUsernameLabel", "myQuoteLabel"}) {
        SCOPED_TRACE(name);
        auto* label = page->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr);
        label->ensurePolished();
        const double ink = Luminance(label->palette().color(label->foregroundRole()));
        // Samples the image at the top, in the middle and near the bottom, 8 pixels in from the
        // right edge, so that a band which is light only in places is noticed.
        for (int y : {0, band.height() / 2, band.height() - 4}) {
            const double back = Luminance(band.pixelColor(band.width() - 8, y));
            EXPECT_GE((std::max(ink, back) + 0.05) / (std::min(ink, back) + 0.05), 4.5) << y;
        }
    }
}

TEST_F(ShellPages, ImagePathsFromConfigurationStayInsideTheirAddress)
{
    hv::common::testing::TempFolder temp;
    // Blanks, brackets, braces and semicolons are ordinary characters once the address is quoted.
    // A quote, a backslash or a line break is refused, because it could end or alter the quoted
    // text.
    const struct {
        const char* file;
        bool shown;
    } cases[] = {
        {"plain.png", true},
        {"with blank (1) {x}; y.png", true},
        {"closing).png", true},
        {"quote\"); } QWidget#probe { background-color: #0000ff; } x(\".png", false},
        {"back\\slash.png", false},
        {"line\nbreak.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QString::fromStdString(temp.Path()) + QString::fromUtf8(c.file);
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(QColor(255, 0, 0));
        // Names a file system refuses are left unwritten: the address is refused first anyway.
        red.save(path, "PNG");
        // An empty result means the name was refused, and the probe is then styled without an
        // image.
        const QString url = launcher::utils::StyleSheetImageUrl(path);
        EXPECT_EQ(!url.isEmpty(), c.shown);
        QWidget probe;
        probe.setObjectName(QStringLiteral("probe"));
        probe.setAttribute(Qt::WA_StyledBackground);
        probe.resize(8, 8);
        // Green is the ground and the picture is red, so the colour tells the outcome: red means
        // the image was found and drawn, green that none was. Blue would mean that the name with
        // the quote had brought in its own rule, which addresses this very widget.
        probe.setStyleSheet(QStringLiteral("QWidget#probe { background-color: #00ff00; background-image: %1; }")
                                .arg(url.isEmpty() ? QStringLiteral("none") : url));
        const QImage shown = probe.grab().toImage();
        // The probe is as large as the 8 by 8 picture, so its middle pixel lies well inside the
        // image when there is one.
        EXPECT_EQ(shown.pixelColor(4, 4), c.shown ? QColor(255, 0, 0) : QColor(0, 255, 0));
    }
}

} // namespace
