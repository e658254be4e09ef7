/*
 * Builds a tabbed window whose controls are mostly tied to numbered switches in the DebugOverrides
 * store. AddBox, AddRadio and AddTextSwitch each create a widget, record it in a table and connect
 * its signal to a setter of the store. LoadOverrides goes the other way and finds the widgets by
 * number in those tables. CreateWindow fills the tables and widget pointers, so it has to run
 * before LoadOverrides, and Show keeps that order. The version and command line are also kept as
 * plain strings, so they can be set before the window exists.
 */
#include "launcher/views/DebugViewQt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "hv/common/Assert.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"

namespace launcher {

using hv::common::SharedPtr;
using hv::common::String;
using utils::Named;
using utils::NamedLayout;

namespace {

// Switch numbers read elsewhere in the launcher.
enum : uint32_t {
    // Booleans, integers and strings are numbered separately, so equal numbers do not clash. For
    // example, kLanguageCode is string 0, kLanguageIndex is integer 0, and boolean 0 is the
    // "Simulate patching" box. Likewise 3 is the day as an integer, the geo IP text as a string
    // and "no internet access" as a boolean.
    kLanguageEnabled = 2,
    kLanguageCode = 0,
    kLanguageIndex = 0,
    kFakeActions = 8,
    kOverrideDate = 16,
    kDay = 3,
    kMonth = 4,
    kYear = 5,
    kOverrideGeoIp = 35,
};

// The style rule selects by object name, so the grey background stays on the page and does not
// spread to the widgets inside it: "myInfoTab" gives "QWidget#myInfoTab {...}". The layout
// installs itself on the page given as its parent, and Group depends on finding it there.
QWidget* Tab(QTabWidget* tabs, const char* name, const char* title)
{
    auto* page = Named<QWidget>(tabs, name);
    page->setStyleSheet(QStringLiteral("QWidget#%1 {background-color: rgb(240, 240, 240);}").arg(QLatin1String(name)));
    new QVBoxLayout(page);
    tabs->addTab(page, QString::fromLatin1(title));
    return page;
}

// The tab must already have a layout, because the group is appended to it. The group gets a layout
// of its own, which the Add functions reach through group->layout().
QGroupBox* Group(QWidget* tab, const char* title)
{
    auto* group = new QGroupBox(QString::fromLatin1(title), tab);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setWeight(QFont::Bold);
    group->setFont(font);
    new QVBoxLayout(group);
    tab->layout()->addWidget(group);
    return group;
}

} // namespace

// The position in this list is saved as integer kLanguageIndex, so reordering or inserting a code
// makes a saved index select another language; index 3 is "en-US" now. The bound has to match the
// number of codes, since a missing entry would be a null pointer.
const char* const DebugViewQt::kLanguages[19] = {"cs-CZ", "da-DK", "de-DE", "en-US", "es-ES", "fi-FI", "fr-FR",
                                                 "hu-HU", "it-IT", "ja-JP", "ko-KO", "nb-NO", "nl-NL", "pl-PL",
                                                 "pt-PT", "ru-RU", "sv-SE", "zh-CN", "zh-TW"};

DebugViewQt::DebugViewQt(SharedPtr<controllers::DebugOverrides> overrides) : m_overrides(std::move(overrides))
{
    // The signal handlers and LoadOverrides use the store without testing it, so a null pointer
    // has to be caught here.
    HV_ASSERT(m_overrides);
}

DebugViewQt::~DebugViewQt()
{
    // The window is created without a Qt parent, so nothing else deletes it. Widgets belong to the
    // GUI thread, while the last reference to this object may be dropped on another one. The child
    // widgets recorded in the tables go with the window.
    utils::DeleteInGuiThread(m_window);
}

QCheckBox* DebugViewQt::AddBox(QWidget* group, const char* name, const char* text, uint32_t number)
{
    auto* box = Named<QCheckBox>(group, name);
    box->setText(QString::fromLatin1(text));
    group->layout()->addWidget(box);
    // The list of dependent fields starts empty. CreateWindow adds to it through FindBox once
    // those fields exist.
    m_boxes.push_back({box, number, {}});
    // The signal is clicked and not toggled, because setChecked also emits toggled and loading the
    // stored values would then write to the store.
    connect(box, &QCheckBox::clicked, this, [this, box, number] {
        m_overrides->SetBool(number, box->isChecked());
        // The entry is looked up at each click and not captured, because m_boxes may move its
        // elements as it grows. The lookup also sees fields that were added to the entry after
        // this connection was made.
        for (QWidget* field : FindBox(number)->enables)
            field->setEnabled(box->isChecked());
    });
    return box;
}

// first and last are the inclusive range of booleans that form one choice, such as 12 to 14 for
// the ad. Buttons of a range share the same group box as parent, and Qt then keeps at most one of
// them checked.
QRadioButton* DebugViewQt::AddRadio(QWidget* group, const char* name, const char* text, uint32_t number,
                                    uint32_t first, uint32_t last)
{
    auto* button = Named<QRadioButton>(group, name);
    button->setText(QString::fromLatin1(text));
    group->layout()->addWidget(button);
    m_radios.push_back({button, number, first, last, nullptr});
    connect(button, &QRadioButton::clicked, this, [this, number, first, last] {
        m_overrides->SetRadioGroup(number, first, last);
        // The button that loses its check emits no clicked signal, so the dependent fields of all
        // radio buttons are refreshed here and not just the field of this one.
        UpdateRadioFields();
    });
    return button;
}

// Adds a labelled line edit for one integer or string switch. The store is written at every change
// of the text, so typing "12" into an integer field sets 1 and then 12. Unlike clicked,
// textChanged is also emitted when code changes the text, so a value filled in by LoadOverrides
// passes through this handler too.
QLineEdit* DebugViewQt::AddTextSwitch(QWidget* group, const char* name, const char* label, bool integer,
                                      uint32_t number)
{
    auto* row = new QWidget(group);
    auto* form = new QFormLayout(row);
    auto* edit = Named<QLineEdit>(row, name);
    form->addRow(QString::fromLatin1(label), edit);
    group->layout()->addWidget(row);
    m_fields.push_back({edit, integer, number});
    connect(edit, &QLineEdit::textChanged, this, [this, integer, number](const QString& text) {
        const String value = utils::QStringToString(text);
        if (integer)
            m_overrides->SetInteger(number, value.ToInt32());
        else
            m_overrides->SetString(number, value);
    });
    return edit;
}

// The pointer refers to an element of m_boxes and is valid only until the next AddBox, so use it
// at once and do not keep it. Callers dereference it without a test, which makes an unknown number
// a programming error.
DebugViewQt::Box* DebugViewQt::FindBox(uint32_t number)
{
    for (Box& box : m_boxes) {
        if (box.number == number)
            return &box;
    }
    HV_ASSERT(false);
    return nullptr;
}

QWidget* DebugViewQt::CreateWindow()
{
    // A second build would enter each switch in the tables again and replace the widget pointers,
    // so later calls return the existing window.
    if (m_window != nullptr)
        return m_window;
    m_window = new QWidget();
    m_window->setObjectName(QStringLiteral("DebugView"));
    m_window->resize(919, 638);
    m_window->setWindowTitle(QString::fromLatin1(kTitle));
    m_window->setStyleSheet(QStringLiteral("font-family: arial;"));
    auto* outer = NamedLayout<QHBoxLayout>(m_window, "horizontalLayout", 0, QMargins());
    auto* background = Named<QWidget>(m_window, "myDebugViewBackground");
    background->setStyleSheet(QStringLiteral(
        "QWidget#myDebugViewBackground {background-color: qlineargradient(spread:reflect, x1:0.519497, y1:0.5, "
        "x2:0.519, y2:0, stop:0 rgba(255, 255, 255, 255), stop:1 rgba(0, 0, 0, 255));}"));
    outer->addWidget(background);
    auto* column = new QVBoxLayout(background);

    auto* header = new QWidget(background);
    auto* headerRow = new QHBoxLayout(header);
    auto* logo = new QLabel(header);
    logo->setPixmap(QPixmap(QStringLiteral(":/logo/zan_small")));
    headerRow->addWidget(logo);
    auto* title = new QLabel(QString::fromLatin1(kTitle), header);
    title->setStyleSheet(QStringLiteral("color: white;\nfont-size: 20px;"));
    headerRow->addWidget(title);
    auto* internal = new QLabel(QStringLiteral("For internal testing only"), header);
    internal->setStyleSheet(QStringLiteral("color: red;"));
    headerRow->addWidget(internal);
    headerRow->addStretch();
    column->addWidget(header);

    auto* tabsBackground = Named<QWidget>(background, "myTabsBackground");
    auto* tabsColumn = new QVBoxLayout(tabsBackground);
    m_tabs = Named<QTabWidget>(tabsBackground, "myTabs");
    tabsColumn->addWidget(m_tabs);
    column->addWidget(tabsBackground);

    // Info
    QWidget* info = Tab(m_tabs, "myInfoTab", "Info");
    m_version = Named<QLabel>(Group(info, "Version"), "myInfoLauncherVersionLabel");
    // Shows whatever SetVersion stored before the window was built, or the placeholder if it was
    // not called. Plain text format keeps Qt from treating characters such as "<" as markup.
    m_version->setText(utils::StringToQString(m_versionText));
    m_version->setTextFormat(Qt::PlainText);
    // The group box was created inside the call above and not kept in a variable, so its layout is
    // reached through the label's parent.
    m_version->parentWidget()->layout()->addWidget(m_version);
    QGroupBox* commandGroup = Group(info, "Command line");
    m_commandLine = Named<QLineEdit>(commandGroup, "myCommandLineLineEdit");
    m_commandLine->setReadOnly(true);
    m_commandLine->setText(utils::StringToQString(m_commandLineText));
    commandGroup->layout()->addWidget(m_commandLine);
    QGroupBox* logGroup = Group(info, "Log");
    auto* log = Named<QTextEdit>(logGroup, "myInfoLogTextEdit");
    log->setReadOnly(true);
    log->setLineWrapMode(QTextEdit::NoWrap);
    logGroup->layout()->addWidget(log);

    // Startup
    QWidget* startup = Tab(m_tabs, "myStartupTab", "Startup");
    auto* restart = new QLabel(QStringLiteral("THE LAUNCHER MUST BE RESTARTED FOR THESE CHANGES TO TAKE EFFECT."), startup);
    restart->setStyleSheet(QStringLiteral("color: red;"));
    restart->setAlignment(Qt::AlignCenter);
    startup->layout()->addWidget(restart);
    QGroupBox* simulations = Group(startup, "Simulations");
    // The last argument is the number of the boolean. LoadOverrides lists these numbers by hand,
    // so a box added here must be added there as well, or it will not show its stored state.
    AddBox(simulations, "myStartupSimulatePatchingCheckBox", "Simulate patching", 0);
    AddBox(simulations, "myStartupSimulateGameVersionBannedCheckBox", "Game version banned", 33);
    AddBox(simulations, "myStartupProductConfigurationParseFailureCheckBox", "Failure to parse product configuration",
           1);
    QGroupBox* language = Group(startup, "Language");
    AddBox(language, "myStartupLanguageEnabledCheckBox", "Enable", kLanguageEnabled);
    m_language = Named<QComboBox>(language, "myStartupLanguageComboBox");
    for (const char* code : kLanguages)
        m_language->addItem(QString::fromLatin1(code));
    language->layout()->addWidget(m_language);
    FindBox(kLanguageEnabled)->enables.push_back(m_language);
    // activated is emitted for a choice made by the user and not for setCurrentIndex, so loading
    // does not write back. Choosing "de-DE" stores that text as string 0 and its position, 2, as
    // integer 0.
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        m_overrides->SetString(kLanguageCode, utils::QStringToString(m_language->itemText(index)));
        m_overrides->SetInteger(kLanguageIndex, m_language->currentIndex());
    });
    QGroupBox* raw = Group(startup, "Raw product configuration");
    auto* enableRaw = Named<QCheckBox>(raw, "checkBox_2");
    enableRaw->setText(QStringLiteral("Enable"));
    raw->layout()->addWidget(enableRaw);
    raw->layout()->addWidget(Named<QTextEdit>(raw, "myRawProductConfigurationTextEdit"));

    // General, in a scroll area
    QWidget* generalTab = Tab(m_tabs, "myGeneralTab", "General");
    auto* scroll = Named<QScrollArea>(generalTab, "scrollArea");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* general = Named<QWidget>(scroll, "scrollAreaWidgetContents");
    // The layout has to exist before setWidget is called, because Qt does not show contents whose
    // layout is added to the scroll area's widget afterwards.
    new QVBoxLayout(general);
    scroll->setWidget(general);
    generalTab->layout()->addWidget(scroll);
    QGroupBox* dateGroup = Group(general, "Computer date time");
    AddBox(dateGroup, "myGeneralOverrideComputerDateCheckBox",
           "Override computer date (this will only effect the launcher)", kOverrideDate);
    auto* dateRow = new QWidget(dateGroup);
    auto* dateForm = new QFormLayout(dateRow);
    m_date = Named<QDateEdit>(dateRow, "myGeneralComputerDate");
    m_date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // Set before dateChanged is connected, so building the window does not store this starting
    // date.
    m_date->setDate(QDate(2011, 12, 30));
    dateForm->addRow(QStringLiteral("Date"), m_date);
    dateGroup->layout()->addWidget(dateRow);
    FindBox(kOverrideDate)->enables.push_back(m_date);
    // The store has no date type, so the date is split into three integers: 30/12/2011 becomes 30,
    // 12 and 2011 under the numbers 3, 4 and 5.
    connect(m_date, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        m_overrides->SetInteger(kDay, date.day());
        m_overrides->SetInteger(kMonth, date.month());
        m_overrides->SetInteger(kYear, date.year());
    });
    QGroupBox* geoIp = Group(general, "Geo ip");
    AddBox(geoIp, "myGeneralOverrideGeoIpCheckBox", "Override Geo ip", kOverrideGeoIp);
    FindBox(kOverrideGeoIp)->enables.push_back(AddTextSwitch(geoIp, "myGeneralGeoIpLineEdit", "Geo ip", false, 3));
    AddBox(Group(general, "Simulate user ban"), "myGeneralConsoleCommandBanCheckBox", "Console command ban", 29);
    QGroupBox* network = Group(general, "Internet and connection failure simulations");
    AddBox(network, "myGeneralNoInternetAccessCheckBox", "Simulate no internet access", 3);
    AddBox(network, "myGeneralKestoServersConnectionFailureCheckBox", "Kesto servers connection failure", 26);
    AddBox(network, "myGeneralTarvoServersConnectionFailureCheckBox", "Tarvo servers connection failure", 7);
    AddBox(network, "myGeneralCorvaneCdnConnectionFailureCheckBox", "Corvane CDN connection failure", 6);
    AddBox(network, "myGeneralZanAccountServersConnectionFailureCheckBox", "ZanAccount servers connection failure",
           4);
    AddBox(network, "myGeneralZanAccountServersConnectionFailureWithUserInKestoCacheCheckBox",
           "ZanAccount servers connection failure but with user in Kesto cache", 5);
    QGroupBox* sync = Group(general, "Save game sync");
    AddBox(sync, "myGeneralSaveGameSyncFailureCheckBox", "Simulate save game sync failure", 30);
    AddBox(sync, "myGeneralDelaySaveGameSyncCheckBox", "Delay save game sync (synching will resume when enabled)", 31);
    AddBox(Group(general, "Local dev mode"), "myGeneralEnableAutomaticLoginWithoutInternetCheckBox",
           "Enable automatic login without internet", 32);
    QGroupBox* units = Group(general, "Tarvo actions and units");
    AddBox(units, "myGeneralDisableTarvoCacheCheckBox", "Disable caching of Tarvo data", 10);
    AddBox(units, "myGeneralFakeActionsCheckBox", "Fake actions", kFakeActions);
    // AddTextSwitch appends to m_fields and leaves m_boxes alone, so the pointer from FindBox
    // stays valid while the two fields are created. Calling AddBox inside this statement could
    // invalidate it.
    FindBox(kFakeActions)->enables = {
        AddTextSwitch(units, "myGeneralFakeActionsCountLineEdit", "Number of faked actions", true, 1),
        AddTextSwitch(units, "myGeneralFakeActionsTakenCountLineEdit", "Number of faked actions taken", true, 2)};
    AddBox(units, "myGeneralSimulate100TarvoUnitsCheckBox",
           "Simulate 1000 Tarvo units (you need to logout and login for this to take effect)", 9);

    Tab(m_tabs, "myLoginViewTab", "Login View");
    Tab(m_tabs, "myRegisterAccountViewTab", "Register Account View");

    QWidget* game = Tab(m_tabs, "myGameViewTab", "Main View");
    AddBox(Group(game, "News feed"), "myGameViewNewsFeedNotAvailableCheckBox", "Simulate news feed not available", 11);
    AddBox(Group(game, "Game session"), "mySimulateGameSessionCheckBox",
           "Simulate game session (uncheck to \"quite\" the game)", 15);
    QGroupBox* ad = Group(game, "Ad");
    auto* adText = new QLabel(QStringLiteral("The ad in the game view is fetched from servers using an ad code and a "
                                             "date. Here you can change the code and date the launcher sends to the "
                                             "servers."),
                              ad);
    adText->setWordWrap(true);
    adText->setStyleSheet(QStringLiteral("font: italic; font-family: Arial; font-weight: normal;"));
    ad->layout()->addWidget(adText);
    // This must remain the first AddRadio call, because LoadOverrides takes m_radios.front() as
    // the default of the ad group.
    AddRadio(ad, "myGameViewAdUseDefaultRadioButton", "Use default ad behaviour (use the product configuration)", 12,
             12, 14);
    AddRadio(ad, "myGameViewAdUseTestRadioButton", "Use test ad", 13, 12, 14);
    AddRadio(ad, "myGameViewAdUseSpecificCodeRadioButton", "Specify an ad code", 14, 12, 14);
    // back() is the radio button added just above, so no other AddRadio call may come between the
    // two statements. AddTextSwitch does not touch m_radios.
    m_radios.back().enables = AddTextSwitch(ad, "myGameViewAdCodeLineEdit", "Specific ad code", false, 1);

    QWidget* surveyTab = Tab(m_tabs, "mySurveyViewTab", "Survey View");
    QGroupBox* survey = Group(surveyTab, "Survey URL");
    AddRadio(survey, "mySurveyViewUseDefaultRadioButton",
             "Use default survey URL behaviour (use the product configuration)", 17, 17, 20);
    AddRadio(survey, "mySurveyViewUseUatTestRadioButton", "Use UAT test survey", 18, 17, 20);
    AddRadio(survey, "mySurveyViewUseProdTestRadioButton", "Use PROD test survey", 19, 17, 20);
    AddRadio(survey, "mySurveyViewUseSpecificUrlRadioButton", "Specify a survey URL", 20, 17, 20);
    m_radios.back().enables =
        AddTextSwitch(survey, "mySurveyViewSpecificUrlLineEdit", "Specific survey URL", false, 2);

    QWidget* web = Tab(m_tabs, "myGame2WebTab", "Game2Web");
    QGroupBox* force = Group(web, "Force Enable");
    AddBox(force, "myGame2WebUseTestPageInGameViewCheckBox", "Force enable GameView game2web (Hello World!)", 21);
    AddBox(force, "myGame2WebUseTestPageInAfterGameViewCheckBox", "Force enable AfterGameView game2web (Hello World!)",
           22);
    AddBox(Group(web, "Force Errors"), "myGame2WebConnectFailCheckBox", "Fail to connect", 23);
    QWidget* rewards = Tab(m_tabs, "myRewardsViewTab", "Rewards View");
    AddBox(Group(rewards, "Simulations"), "myRewardsViewSimulateBuyRewardsCheckBox",
           "Simulate redeem rewards (no units will be spent and no communication with Tarvo servers)", 24);
    // The stretch takes up the spare height and keeps the groups at the top. It comes after all
    // groups have been added, since a later one would land below it. The cast holds because Tab
    // gives every page a QVBoxLayout.
    for (QWidget* tab : {info, startup, game, surveyTab, web, rewards})
        static_cast<QVBoxLayout*>(tab->layout())->addStretch();
    m_tabs->setCurrentWidget(generalTab);

    auto* bottom = new QWidget(background);
    auto* bottomRow = new QHBoxLayout(bottom);
    auto* clear = Named<QPushButton>(bottom, "myClearSavedOverridesButton");
    clear->setText(QStringLiteral("CLEAR SAVED OVERRIDES"));
    bottomRow->addWidget(clear);
    bottomRow->addStretch();
    column->addWidget(bottom);
    connect(clear, &QPushButton::clicked, this, &DebugViewQt::QtSlotClearSavedOverridesButtonClicked);
    return m_window;
}

// The text is kept even when there is no window yet, and CreateWindow copies it into the field
// later. Once the window exists, both are updated. SetVersion works the same way.
void DebugViewQt::SetCommandLine(const String& text)
{
    m_commandLineText = text;
    if (m_commandLine != nullptr)
        m_commandLine->setText(utils::StringToQString(text));
}

void DebugViewQt::SetVersion(const String& version)
{
    m_versionText = version;
    if (m_version != nullptr)
        m_version->setText(utils::StringToQString(version));
}

String DebugViewQt::CommandLineText() const
{
    return m_commandLineText;
}

String DebugViewQt::Version() const
{
    return m_versionText;
}

bool DebugViewQt::IsShown() const
{
    // Tests the pointer directly and does not go through Window(), which would build the whole
    // window just to answer the question.
    return m_window != nullptr && m_window->isVisible();
}

void DebugViewQt::Show()
{
    // The window has to be built first, because LoadOverrides uses its widgets without null tests.
    // The store is read again at each call, so a reopened window shows the current values.
    CreateWindow()->show();
    LoadOverrides();
}

// setChecked does not run the clicked handler of AddBox, so the dependent fields have to be
// enabled or disabled here as well.
void DebugViewQt::SetBox(uint32_t number)
{
    Box* box = FindBox(number);
    const bool on = m_overrides->GetStoredBool(number);
    box->box->setChecked(on);
    for (QWidget* field : box->enables)
        field->setEnabled(on);
}

// A stored false leaves the button as it is. A button is unchecked by checking another one of its
// group, which Qt's exclusive radio buttons turn into a single selection.
void DebugViewQt::SetRadio(uint32_t number)
{
    for (const Radio& radio : m_radios) {
        if (radio.number == number && m_overrides->GetStoredBool(number))
            radio.button->setChecked(true);
    }
}

void DebugViewQt::UpdateRadioFields()
{
    for (const Radio& radio : m_radios) {
        if (radio.enables != nullptr)
            radio.enables->setEnabled(radio.button->isChecked());
    }
}

void DebugViewQt::LoadOverrides()
{
    // Number and kind must both match, because the two kinds share numbers: fill(1, true) sets the
    // count of faked actions, while fill(1, false) sets the ad code.
    const auto fill = [this](uint32_t number, bool integer) {
        for (const Field& field : m_fields) {
            if (field.number == number && field.integer == integer)
                field.edit->setText(integer ? QString::number(m_overrides->GetStoredInteger(number))
                                            : utils::StringToQString(m_overrides->GetStoredString(number)));
        }
    };
    for (const uint32_t number : {0u, 33u, 1u, 2u})
        SetBox(number);
    m_language->setCurrentIndex(m_overrides->GetStoredInteger(kLanguageIndex));
    SetBox(kOverrideGeoIp);
    fill(3, false);
    for (const uint32_t number : {3u, 26u, 7u, 6u, 4u, 5u, 30u, 31u, 32u, 29u, 8u})
        SetBox(number);
    fill(1, true);
    fill(2, true);
    for (const uint32_t number : {9u, 10u, 11u})
        SetBox(number);
    // The default ad button, number 12, is checked first, and 13 or 14 then replaces it if its
    // boolean is stored as true. Should both be true, 14 wins because it is tried last.
    m_radios.front().button->setChecked(true);
    SetRadio(13);
    SetRadio(14);
    fill(1, false);
    SetBox(15);
    SetBox(kOverrideDate);
    // All three parts are read before setDate is called, because a changed date runs the
    // dateChanged handler, which writes the same three integers.
    const QDate date(m_overrides->GetStoredInteger(kYear), m_overrides->GetStoredInteger(kMonth),
                     m_overrides->GetStoredInteger(kDay));
    // Parts that form no real date, such as 0/0/0 or 31 February, leave the date box as it was.
    if (date.isValid())
        m_date->setDate(date);
    for (const uint32_t number : {17u, 18u, 19u, 20u})
        SetRadio(number);
    fill(2, false);
    // Has to follow the radio buttons of both groups, since each field is enabled according to
    // whether its button is checked at this moment.
    UpdateRadioFields();
    for (const uint32_t number : {23u, 21u, 22u, 24u})
        SetBox(number);
}

void DebugViewQt::QtSlotClearSavedOverridesButtonClicked()
{
    m_overrides->ClearAll();
    // Clearing the store does not touch the widgets, so they are read from it again. The window
    // exists at this point, because the button that calls this slot is part of it.
    LoadOverrides();
}

} // namespace launcher
