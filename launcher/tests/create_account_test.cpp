// The account creation page: its rules and the order of its checks, and the
// page itself (offscreen) against the local online service: countries and
// geo-IP, the name check with suggestions, the terms step and the creation.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFont>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include <atomic>
#include <fstream>
#include <functional>

#include "fake_credential_store.h"
#include "hv/common/ServiceLocator.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Resource.h"
#include "launcher/controllers/Session.h"
#include "launcher/views/CreateAccountViewQt.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"
#include "launcher/widgets/PageContainers.h"
#include "qt_test_app.h"
#include "temp_folder.h"
#include "trusted_online_service.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using launcher::CreateAccountViewQt;
using launcher::testing::DrainSignalLoop;
using launcher::testing::SpinUntil;
namespace controllers = launcher::controllers;

// Names take 3 to 15 code points that are not all blank; passwords need both letters and digits
// and at most 16; e-mails need at least 7, with a point after the '@' that is not the last
// character.
TEST(AccountFormRules, LengthsAndCharacterMixes)
{
    const struct {
        const char* text;
        bool username, password, email;
    } cases[] = {
        {"", false, false, false},
        {"ab", false, false, false},
        {"abc", true, false, false},
        {"   ", false, false, false},
        {"abcdefghijklmno", true, false, false},      // 15
        {"abcdefghijklmnop", false, false, false},    // 16 letters
        {"123456", true, false, false},               // digits only
        {"abcdef", true, false, false},               // letters only
        {"abc12d", true, true, false},
        {"abcdefghij12345x", false, true, false},     // 16 mixed
        {"abcdefghij123456x", false, false, false},   // 17
        {"ab@c.de", true, false, true},               // 7 code points
        {"a@b.c", true, false, false},                // 5 whatever they are
        {"abc@de.", true, false, false},              // ends in a point
        {"ab.c@de", true, false, false},              // only point before '@'
        {"abcd@.e", true, false, false},              // "@.e" is 3 code points
        {"abcd@x.e", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CreateAccountViewQt::IsUsernameValid(String(c.text)), c.username);
        EXPECT_EQ(CreateAccountViewQt::IsPasswordValid(String(c.text)), c.password);
        EXPECT_EQ(CreateAccountViewQt::IsEmailValid(String(c.text)), c.email);
    }
}

// The checks run in the order name, e-mail, password, country, date of birth, and the first
// failure wins. Several cases break a later field too, to prove that order: "no name" also empties
// the e-mail, and only the name is reported.
TEST(AccountFormRules, SubmitReportsTheFirstFailingCheckAndItsField)
{
    using V = CreateAccountViewQt::FormValues;
    using F = CreateAccountViewQt;
    // A fixed day keeps the age cases exact: born on 28 December 2008 is eighteen on this day,
    // born on the 29th is one day short.
    const QDate today(2026, 12, 28);
    // The last four numbers are the country's row, then year, month and day; 0 in any of them
    // means nothing chosen.
    const V good{"anna_b", "anna@example.org", "abc123", "abc123", 3, 1990, 6, 15};
    const struct {
        const char* what;
        // Each case changes a fresh copy of the good form, so no case sees what another one did.
        // Name and password may not contain each other: "xabc123x" holds "abc123", and "1abc23"
        // holds "abc".
        std::function<void(V&)> change;
        const char* key;
        CreateAccountViewQt::Field focus;
    } cases[] = {
        {"all good", [](V&) {}, nullptr, F::kNoField},
        {"no name", [](V& v) { v.username = ""; v.email = ""; }, "CreateAccountView.UsernameRequired", F::kUsernameField},
        {"blank name", [](V& v) { v.username = "  "; }, "CreateAccountView.UsernameRequired", F::kUsernameField},
        {"short name", [](V& v) { v.username = "an"; }, "CreateAccountView.UsernameWrongFormat", F::kUsernameField},
        {"no e-mail", [](V& v) { v.email = ""; v.password = ""; }, "CreateAccountView.EmailRequired", F::kEmailField},
        {"bad e-mail", [](V& v) { v.email = "anna@org."; }, "CreateAccountView.EmailWrongFormat", F::kEmailField},
        {"no password", [](V& v) { v.password = "  "; }, "CreateAccountView.PasswordRequired", F::kPasswordField},
        {"digits only", [](V& v) { v.password = "123456"; }, "CreateAccountView.PasswordWrongFormat", F::kPasswordField},
        {"password in name", [](V& v) { v.username = "xabc123x"; },
         "CreateAccountView.PasswordWrongFormat", F::kPasswordField},
        {"name in password", [](V& v) { v.username = "abc"; v.password = v.confirmation = "1abc23"; },
         "CreateAccountView.PasswordWrongFormat", F::kPasswordField},
        {"mismatch", [](V& v) { v.confirmation = "abc124"; v.country = 0; },
         "CreateAccountView.PasswordMismatch", F::kPasswordField},
        {"no country", [](V& v) { v.country = 0; v.year = 0; }, "CreateAccountView.CountryRequired", F::kCountryField},
        {"no date", [](V& v) { v.year = v.month = v.day = 0; }, "CreateAccountView.DateOfBirthRequired", F::kYearField},
        {"no month", [](V& v) { v.month = v.day = 0; }, "CreateAccountView.DateOfBirthRequired", F::kMonthField},
        {"no day", [](V& v) { v.day = 0; }, "CreateAccountView.DateOfBirthRequired", F::kDayField},
        {"31 June", [](V& v) { v.month = 6; v.day = 31; }, "CreateAccountView.DateOfBirthInvalid", F::kYearField},
        {"29 Feb 1990", [](V& v) { v.month = 2; v.day = 29; }, "CreateAccountView.DateOfBirthInvalid", F::kYearField},
        {"29 Feb 1988", [](V& v) { v.year = 1988; v.month = 2; v.day = 29; }, nullptr, F::kNoField},
        {"18 today", [](V& v) { v.year = 2008; v.month = 12; v.day = 28; }, nullptr, F::kNoField},
        {"18 tomorrow", [](V& v) { v.year = 2008; v.month = 12; v.day = 29; },
         "CreateAccountView.DateOfBirthUnder18", F::kYearField},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        V values = good;
        c.change(values);
        const auto failure = CreateAccountViewQt::CheckForm(values, today);
        // A null key means that the form passed. EXPECT_STREQ accepts null on either side and
        // treats it as equal only to another null.
        EXPECT_STREQ(failure.key, c.key);
        EXPECT_EQ(failure.focus, c.focus);
    }
    // Born on 29 February: eighteen on the 28th in a year without it.
    const V leapling{"anna_b", "anna@example.org", "abc123", "abc123", 3, 2008, 2, 29};
    // The string_view makes this compare the text of the key and not its address.
    EXPECT_EQ(CreateAccountViewQt::CheckForm(leapling, QDate(2026, 2, 27)).key,
              std::string_view("CreateAccountView.DateOfBirthUnder18"));
    EXPECT_EQ(CreateAccountViewQt::CheckForm(leapling, QDate(2026, 3, 1)).key, nullptr);
}

// Counts how often a signal fired. Subscribing takes a SharedPtr, hence the intrusive base, and
// the atomic count lets the signal fire on another thread than the one that reads it.
struct Counter : hv::common::IntrusivePtrBase<Counter> {
    std::atomic<int> n{0};
    void Count() { ++n; }
};

// One local service serves the whole suite, while each test gets its own session, configuration,
// controllers and page. Tests drive the page through its child widgets by object name, and watch
// its signals through four counters.
class AccountPage : public ::testing::Test {
protected:
    // Runs once before the first test. The application has to exist before any widget, and the
    // view factories are registered before any page is built.
    static void SetUpTestSuite()
    {
        launcher::testing::EnsureTestApplication();
        launcher::RegisterViewFactories();
        s_service = new controllers::testing::TrustedOnlineService();
    }
    static void TearDownTestSuite() { delete s_service; }

    void SetUp() override
    {
        // Stops here if the service did not start, before its addresses are put into the
        // configuration.
        ASSERT_TRUE(s_service->Valid());
        s_service->Configure(*configuration);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anything reads it. Three countries give a box of four rows, as "--"
        // comes first.
        std::ofstream(folder / "countries.txt") << "- {name: Germany, code: de}\n- {name: France, code: fr}\n"
                                                   "- {name: United States, code: us}\n";
        configuration->countryListPath = folder / "countries.txt";
        // Reaches the service as the new account's language; the submit test checks it in the
        // account model.
        configuration->languagePart = "en";
        const SharedPtr<controllers::KestoFacade> kesto(
            new controllers::KestoFacade(session, configuration, SharedPtr<controllers::DebugOverrides>()));
        const SharedPtr<controllers::WebServices> web(new controllers::WebServices(session, configuration));
        profile = SharedPtr<controllers::Profile>(new controllers::Profile(
            session, configuration, kesto, web,
            SharedPtr<controllers::CredentialStore>(new controllers::NoCredentialStore())));
        // The page and the tests share this terms view, so a test can accept or decline directly
        // while the page reacts.
        tos = SharedPtr<launcher::TosViewQt>(new launcher::TosViewQt(profile));
        page = SharedPtr<CreateAccountViewQt>(new CreateAccountViewQt(
            configuration, profile, SharedPtr<controllers::Resource>(new controllers::Resource(configuration)), tos));
        // Pairs each of the page's signals with its own counter, so a test can also show that a
        // signal did not fire.
        for (auto& [signal, counter] : {std::pair{&page->Cancelled, cancelled}, std::pair{&page->AccountCreated, created},
                                        std::pair{&page->NetworkIssue, network},
                                        std::pair{&page->ServiceUnavailable, unavailable}})
            signal->Subscribe(counter, &Counter::Count);
    }
    // Delivers signals still waiting while the page and the counters exist.
    void TearDown() override { DrainSignalLoop(); }

    // Finds a widget of the page by object name and, if asked, by type. The check is an EXPECT
    // because an ASSERT cannot stand in a function that returns a value; the name is printed when
    // nothing is found.
    template <typename T = QWidget>
    T* Child(const char* name)
    {
        T* child = page->Page()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QLineEdit* Edit(const char* name) { return Child<QLineEdit>(name); }
    QComboBox* Box(const char* name) { return Child<QComboBox>(name); }
    // Chooses by the value stored with a row and not by its position, so 1980 means the year. An
    // unknown value gives row -1, which clears the choice.
    void Choose(const char* box, int value)
    {
        QComboBox* combo = Box(box);
        combo->setCurrentIndex(combo->findData(value));
    }
    QStringList DateOrder()
    {
        QStringList names;
        // The order of the layout is the order on screen. Every item in this row must be a widget,
        // as a spacer would have no object name to give.
        auto* row = Child<QWidget>("myYearComboBoxContainer")->layout();
        for (int i = 0; i < row->count(); ++i)
            names << row->itemAt(i)->widget()->objectName();
        return names;
    }
    // The page is disabled while a request runs, so the tests wait for this to become true again
    // to know that the answer has been handled.
    bool PageEnabled() { return page->Page()->isEnabled(); }

    static controllers::testing::TrustedOnlineService* s_service;
    hv::common::testing::TempFolder folder;
    SharedPtr<controllers::Configuration> configuration{new controllers::Configuration()};
    SharedPtr<controllers::Session> session{new controllers::Session()};
    SharedPtr<controllers::Profile> profile;
    SharedPtr<launcher::TosViewQt> tos;
    SharedPtr<CreateAccountViewQt> page;
    SharedPtr<Counter> cancelled{new Counter()}, created{new Counter()}, network{new Counter()},
        unavailable{new Counter()};
    // Declared last and so destroyed first: the page's widgets go with it while the page object is
    // still there.
    QWidget parent;
};

controllers::testing::TrustedOnlineService* AccountPage::s_service = nullptr;

TEST_F(AccountPage, CountriesComeBeforeTheFirstShowingAndGeoIpPreselectsOne)
{
    page->LoadCountries();  // before the widget: nothing, no request
    page->CreateWidget(&parent);
    // Creating the widget alone fills nothing; the call before it left nothing behind for later
    // either.
    EXPECT_EQ(Box("myCountryComboBox")->count(), 0);
    page->LoadCountries();
    ASSERT_EQ(Box("myCountryComboBox")->count(), 4);
    EXPECT_EQ(Box("myCountryComboBox")->itemText(0), QStringLiteral("--"));
    // The service answers "de", the list's code is "de".
    ASSERT_TRUE(SpinUntil([&] {
        // The geo-IP answer comes later, so the page is prepared again until it has arrived. Row 1
        // is Germany, the first after "--".
        page->PrepareToShow();
        return Box("myCountryComboBox")->currentIndex() == 1;
    }));
    // The years run from 1910 to this year, both included, plus the "--" row: for 2026 that is 116
    // + 1 + 1 = 118.
    EXPECT_EQ(Box("myYearComboBox")->count(), QDate::currentDate().year() - 1910 + 2);
    // The newest year comes first, right below "--".
    EXPECT_EQ(Box("myYearComboBox")->itemData(1).toInt(), QDate::currentDate().year());
    // 31 days and the "--" row; the box is not shortened to the month, so a date such as 31 June
    // is left to the form check.
    EXPECT_EQ(Box("myDayComboBox")->count(), 32);

    const QStringList usual{"myYearComboBox", "myMonthComboBox", "myDayComboBox"};
    EXPECT_EQ(DateOrder(), usual);
    Box("myCountryComboBox")->setCurrentIndex(3);  // "us"
    EXPECT_EQ(DateOrder(), (QStringList{"myYearComboBox", "myDayComboBox", "myMonthComboBox"}));
    // Going back to "--" keeps the order the last country gave; only another country changes it.
    Box("myCountryComboBox")->setCurrentIndex(0);
    EXPECT_EQ(DateOrder(), (QStringList{"myYearComboBox", "myDayComboBox", "myMonthComboBox"}));
    Box("myCountryComboBox")->setCurrentIndex(2);
    EXPECT_EQ(DateOrder(), usual);

    // The boxes refuse what the rules never take.
    QLineEdit* name = Edit("myUsernameLineEdit");
    name->setFocus();
    // The space and the '!' make the box refuse the whole insertion, not just these two
    // characters.
    name->insert(QStringLiteral("ab c!d"));
    EXPECT_TRUE(name->text().isEmpty());
    name->insert(QStringLiteral("A-b_c.9defghijklmnopq"));
    // Allowed characters are cut at 15: the seven of "A-b_c.9" and eight more, up to 'k'.
    EXPECT_EQ(name->text(), QStringLiteral("A-b_c.9defghijk"));
    Child<QPushButton>("myCancelButton")->click();
    // The click only queues the signal, so the loop is drained before the counter is read.
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(cancelled->n.load(), 1);
    // Each showing starts with an empty form, whatever was typed before.
    page->PrepareToShow();
    EXPECT_TRUE(Edit("myUsernameLineEdit")->text().isEmpty());
}

TEST_F(AccountPage, ATakenNameOffersSuggestionsAndOneChosenNeedsNoNewCheck)
{
    page->CreateWidget(&parent);
    page->LoadCountries();
    page->PrepareToShow();
    Edit("myUsernameLineEdit")->setText(QStringLiteral("player1"));
    Child<QPushButton>("myValidateUsernameButton")->click();
    // Both conditions are needed: the page is also enabled before the request has begun, and the
    // suggestions appear only with the answer.
    ASSERT_TRUE(SpinUntil([&] { return PageEnabled() && page->InfoPageShown() == CreateAccountViewQt::kSuggestions; }));
    for (const char* name : {"myNameSuggestion1Button", "myNameSuggestion2Button", "myNameSuggestion3Button"})
        EXPECT_FALSE(Child(name)->isHidden()) << name;
    // Fewer suggestions hide the buttons left over; none is an alert.
    for (const int count : {1, 2, 0}) {
        // From here the model is filled by hand and the result handler called directly, so no
        // request is made. The order 1, 2, 0 also shows that a button hidden earlier comes back.
        page->ValidationModel()->suggestions.Clear();
        for (int k = 0; k < count; ++k)
            page->ValidationModel()->suggestions.Add(String("name_") + String::Format("%d", k));
        page->OnValidateUsernameResult(launcher::models::ValidateUsernameModel::kTaken);
        EXPECT_EQ(Child("myNameSuggestion1Button")->isHidden(), count < 1) << count;
        EXPECT_EQ(Child("myNameSuggestion2Button")->isHidden(), count < 2) << count;
        EXPECT_TRUE(Child("myNameSuggestion3Button")->isHidden()) << count;
        EXPECT_EQ(page->InfoPageShown(),
                  count == 0 ? CreateAccountViewQt::kUsernameAlert : CreateAccountViewQt::kSuggestions);
    }
    // A suggestion is known to be free, so choosing it sets the name and the OK icon at once,
    // without asking the service.
    page->OnNameSuggestionChosen(String("player1_"));
    EXPECT_EQ(Edit("myUsernameLineEdit")->text(), QStringLiteral("player1_"));
    EXPECT_FALSE(Child("myValidateUsernameOkIcon")->isHidden());
    EXPECT_EQ(page->InfoPageShown(), CreateAccountViewQt::kInfo);
    // One more character makes it another name, so the OK no longer holds.
    Edit("myUsernameLineEdit")->insert(QStringLiteral("x"));
    EXPECT_TRUE(Child("myValidateUsernameOkIcon")->isHidden());

    // A free name: the OK icon; a bad one: the name alert, gone on typing.
    Edit("myUsernameLineEdit")->setText(QStringLiteral("nobody_here"));
    Child<QPushButton>("myValidateUsernameButton")->click();
    ASSERT_TRUE(SpinUntil([&] { return PageEnabled() && !Child("myValidateUsernameOkIcon")->isHidden(); }));
    Edit("myUsernameLineEdit")->setText(QStringLiteral("ab"));
    Child<QPushButton>("myValidateUsernameButton")->click();
    // No waiting here: "ab" is too short, which the page finds out itself without a request.
    EXPECT_EQ(page->InfoPageShown(), CreateAccountViewQt::kUsernameAlert);
    // The text is "abc" now, but the alert goes because of the edit, not because the name became
    // valid.
    Edit("myUsernameLineEdit")->insert(QStringLiteral("c"));
    EXPECT_EQ(page->InfoPageShown(), CreateAccountViewQt::kInfo);
}

TEST_F(AccountPage, SubmitShowsTheTermsDeclineReturnsAndAcceptCreatesTheAccount)
{
    page->CreateWidget(&parent);
    page->LoadCountries();
    page->PrepareToShow();
    // Fills in a form that passes every local check, so each step below fails only for what it
    // changes afterwards. Row 2 is France.
    const auto fill = [&](const char* name) {
        Edit("myUsernameLineEdit")->setText(QString::fromLatin1(name));
        Edit("myEmailLineEdit")->setText(QString::fromLatin1(name) + QStringLiteral("@example.org"));
        Edit("myPasswordLineEdit")->setText(QStringLiteral("pw1234"));
        Edit("myPasswordConfirmLineEdit")->setText(QStringLiteral("pw1234"));
        Box("myCountryComboBox")->setCurrentIndex(2);
        Choose("myYearComboBox", 1980);
        Choose("myMonthComboBox", 5);
        Choose("myDayComboBox", 17);
    };
    // A local failure: the alert, no request.
    fill("page_user");
    Edit("myPasswordConfirmLineEdit")->setText(QStringLiteral("other1"));
    Child<QPushButton>("mySubmitButton")->click();
    EXPECT_EQ(page->InfoPageShown(), CreateAccountViewQt::kAlert);
    EXPECT_TRUE(PageEnabled());

    // A taken name is refused before the terms.
    fill("player2");
    Child<QPushButton>("mySubmitButton")->click();
    // Checked right after the click: the page is locked from the submit until the answer, so a
    // second submit cannot overlap.
    EXPECT_FALSE(PageEnabled());
    ASSERT_TRUE(SpinUntil([&] { return PageEnabled(); }));
    EXPECT_EQ(page->InfoPageShown(), CreateAccountViewQt::kAlert);
    // An empty name means that no overlay is shown: the terms never came up.
    EXPECT_TRUE(page->TermsOverlay()->CurrentName().IsEmpty());

    fill("page_user");
    Child<QPushButton>("mySubmitButton")->click();
    ASSERT_TRUE(SpinUntil([&] { return page->TermsOverlay()->CurrentName() == String("ToS"); }));
    EXPECT_TRUE(PageEnabled());
    // The form below the overlay is disabled while the page as a whole stays enabled, as the
    // overlay is part of the page and must take clicks.
    EXPECT_FALSE(Edit("myUsernameLineEdit")->isEnabled());
    EXPECT_EQ(tos->TermsText(), String("Play fair."));
    // The model takes the country's code and not its row: row 2 becomes "fr".
    EXPECT_EQ(page->AccountModel()->country, String("fr"));
    EXPECT_EQ(page->AccountModel()->additionalAcceptanceKind, 2);
    EXPECT_EQ(page->AccountModel()->birthYear, 1980);
    EXPECT_EQ(page->AccountModel()->language, String("en"));

    tos->Decline();
    ASSERT_TRUE(SpinUntil([&] { return page->TermsOverlay()->CurrentName().IsEmpty(); }));
    EXPECT_TRUE(Edit("myUsernameLineEdit")->isEnabled());
    // Back in the editing state the same form can be sent again, which the next submit does
    // without filling it in.
    EXPECT_EQ(page->AccountModel()->GetState(), launcher::models::CreateAccountModel::kEditing);

    Child<QPushButton>("mySubmitButton")->click();
    ASSERT_TRUE(SpinUntil([&] { return page->TermsOverlay()->CurrentName() == String("ToS"); }));
    EXPECT_FALSE(tos->Accept());  // the acceptances are missing
    // The consents are set in the model directly; how the check boxes set them is tested
    // separately below.
    page->AccountModel()->termsAccepted = true;
    page->AccountModel()->additionalAcceptanceAccepted = true;
    EXPECT_TRUE(tos->Accept());
    ASSERT_TRUE(SpinUntil([&] { return created->n.load() == 1; }));
    // Creating the account also signs the new user in.
    EXPECT_EQ(session->GetUserInfo().userName, String("page_user"));
    EXPECT_EQ(network->n.load() + unavailable->n.load(), 0);
}

TEST_F(AccountPage, TermsAcceptOnlyWithTheConsentsTheCountryNeeds)
{
    using Model = launcher::models::CreateAccountModel;
    // The terms view is tested alone, with a model of its own in place of the page's.
    const SharedPtr<Model> model(new Model());
    tos->SetCreateAccountModel(model);
    QWidget* root = tos->CreateWidget(&parent);
    const auto child = [root](const char* name) {
        QWidget* widget = root->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    };
    auto* eu = static_cast<QCheckBox*>(child("myEuAcceptCheckBox"));
    auto* additional = static_cast<QCheckBox*>(child("myAdditionalAcceptCheckBox"));
    QWidget* accept = child("myAcceptButton");
    const struct {
        bool eu, additional;
        // The kind of additional consent decides the footer's height, since the longer texts need
        // more room: 65 with the first consent only, 85 for kind 1 and 150 for kind 2.
        int kind, footer;
    } cases[] = {{false, false, 0, 56}, {true, false, 0, 65}, {true, true, 1, 85}, {true, true, 2, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.footer);
        model->termsRequired = c.eu;
        model->additionalAcceptanceRequired = c.additional;
        model->additionalAcceptanceKind = c.kind;
        // A second showing unticks what an earlier one had ticked.
        model->termsAccepted = model->additionalAcceptanceAccepted = true;
        eu->setChecked(true);
        additional->setChecked(true);
        tos->SetTermsText(String("Rules"));
        EXPECT_EQ(tos->TermsText(), String("Rules"));
        EXPECT_FALSE(eu->isChecked() || additional->isChecked());
        EXPECT_EQ(child("myFooter")->maximumHeight(), c.footer);
        EXPECT_EQ(eu->isHidden(), !c.eu);
        EXPECT_EQ(additional->isHidden(), !c.additional);
        // Right after the text is set no box is ticked, so the button is free only when no consent
        // is needed. No case asks for the additional consent alone, so the first flag decides.
        EXPECT_EQ(accept->isEnabled(), !c.eu);
        if (c.eu) {
            // Emits the label's signal directly, as a click on the text would: the text ticks its
            // box too.
            static_cast<launcher::widgets::Label*>(child("myEuAcceptLabel"))->clicked();
            EXPECT_TRUE(eu->isChecked());
        }
        // With the first consent given, or not needed, only the additional one can still hold the
        // button back.
        EXPECT_EQ(accept->isEnabled(), !c.additional);
        if (c.additional) {
            additional->setChecked(true);
            EXPECT_TRUE(accept->isEnabled());
            // Taking the consent back locks the button again, so it follows the box both ways.
            additional->setChecked(false);
            EXPECT_FALSE(accept->isEnabled());
        }
    }
    model->termsRequired = model->additionalAcceptanceRequired = false;
    tos->SetTermsText(String("ok"));
    static_cast<QPushButton*>(accept)->click();
    // Accepting locks the whole view, so the button cannot be pressed twice; setting the terms
    // anew unlocks it for the next showing.
    EXPECT_FALSE(root->isEnabled());
    tos->SetTermsText(String("ok"));
    EXPECT_TRUE(root->isEnabled());
    ASSERT_TRUE(DrainSignalLoop());
}

TEST_F(AccountPage, TermsInMarkupAreShownAsRichTextWithoutReadingLocalFiles)
{
    const SharedPtr<launcher::models::CreateAccountModel> model(new launcher::models::CreateAccountModel());
    tos->SetCreateAccountModel(model);
    QWidget* root = tos->CreateWidget(&parent);
    auto* view = root->findChild<QTextEdit*>(QStringLiteral("myTosText"));
    ASSERT_NE(view, nullptr);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("local.png"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The picture really exists and can be read. With a missing file the last check would pass
    // even if the view did try to load it.
    ASSERT_TRUE(image.save(picture));
    const QUrl local = QUrl::fromLocalFile(picture);

    const struct {
        const char* markup;
        const char* plain;
        // Tells whether the markup was understood: "1 < 2 and 3 > 2" has angle brackets but no
        // tags, so it must stay as written, with nothing bold.
        bool bold;
    } cases[] = {
        {"<p>Play <b>fair</b>.</p>", "Play fair.", true},
        {"Play <b>fair</b>.", "Play fair.", true},  // looks like markup without a root element
        {"1 < 2 and 3 > 2", "1 < 2 and 3 > 2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        tos->SetTermsText(String(c.markup));
        EXPECT_EQ(tos->TermsText(), String(c.plain));
        bool bold = false;
        // Formatting is kept per fragment within each block, so both levels are walked to find any
        // bold piece.
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                bold = bold || it.fragment().charFormat().fontWeight() >= QFont::Bold;
        EXPECT_EQ(bold, c.bold);
    }

    // The service's markup names a file of this machine: nothing is read.
    const std::string markup = "<p>Terms</p><img src=\"" + local.toString().toStdString() + "\">";
    tos->SetTermsText(String(markup.c_str()));
    // Asks the document for the picture in the way its layout would, which brings in the view's
    // own loading of resources.
    const QVariant answer = view->document()->resource(QTextDocument::ImageResource, local);
    // A resource may come back as a finished image or as raw file bytes. Both are turned into a
    // QImage, so a picture in either form would be noticed.
    const QImage shown = answer.metaType() == QMetaType::fromType<QImage>() ? answer.value<QImage>()
                                                                            : QImage::fromData(answer.toByteArray());
    EXPECT_TRUE(shown.isNull());
    ASSERT_TRUE(DrainSignalLoop());
}

TEST_F(AccountPage, EveryServiceAnswerHasAReaction)
{
    using Model = launcher::models::CreateAccountModel;
    page->CreateWidget(&parent);
    // The handler is called directly with each code from 0 to 12, without a request; each must
    // give an alert with some text in it.
    for (int code = 0; code <= 12; ++code) {
        page->OnCreateAccountResult(static_cast<Model::CreateAccountResult>(code));
        EXPECT_EQ(page->InfoPageShown(), CreateAccountViewQt::kAlert) << code;
        EXPECT_FALSE(Child<QLabel>("myAlertText")->text().isEmpty()) << code;
        // Puts the information pane back, so the next code cannot pass on the alert of the one
        // before.
        page->ShowInfo();
    }
    // These answers leave the page through its signals. A lost connection counts as a network
    // issue from both the creation and the name check, so 2, and the failed service counts once.
    page->OnCreateAccountResult(Model::kNoConnection);
    page->OnCreateAccountResult(Model::kServiceFailed);
    page->OnValidateUsernameResult(launcher::models::ValidateUsernameModel::kNoConnection);
    // The signals arrive through the signal loop, so the counters are only right once it is
    // drained.
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(network->n.load(), 2);
    EXPECT_EQ(unavailable->n.load(), 1);
    EXPECT_EQ(created->n.load(), 0);
}

} // namespace

// The product's registration picture takes the middle strip's place of the
// form's own, and the strip paints it.
TEST_F(AccountPage, TheProductsRegistrationPictureIsTheMiddleStripsBackground)
{
    const std::string path = folder / "register.png";
    QImage picture(600, 150, QImage::Format_RGB32);
    // One plain colour over the whole picture, so a single pixel is enough to recognise it however
    // it is placed.
    picture.fill(QColor(18, 171, 52));
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    controllers::Configuration::Product product;
    product.registerAccountBackgroundImage = path.c_str();
    // The product is set before the widget is created and prepared, so the page finds the picture
    // when it styles the strip.
    configuration->SetProduct(product);
    page->CreateWidget(&parent);
    page->PrepareToShow();
    QWidget* middle = Child("myCreateAccountViewMiddle");
    ASSERT_NE(middle, nullptr);
    // The selector names this one widget, so the picture is not repeated on the widgets inside the
    // strip.
    EXPECT_EQ(middle->styleSheet(), QStringLiteral("QWidget#myCreateAccountViewMiddle{background-image: url(\"%1\")}")
                                        .arg(QString::fromStdString(path)));
    QImage shown(middle->size(), QImage::Format_RGB32);
    // Black first: if the strip painted nothing, the pixel would stay black and the check would
    // fail.
    shown.fill(Qt::black);
    // Only the background is drawn and no children, so nothing in the strip can cover the pixel.
    middle->render(&shown, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    EXPECT_EQ(shown.pixelColor(3, 3), QColor(18, 171, 52));
}
