/*
 * Runs the account creation form: it builds the widgets, checks the typed values locally, sends
 * them to the profile controller and shows the answer. CreateWidget has to come first, since it
 * builds the controls and subscribes to the models that carry answers back. A submit goes through
 * CheckForm into the shared account model, whose signals lead either to the terms overlay or to a
 * result. Handlers that touch widgets pass through CallInGuiThread, while m_lock guards the
 * country list and the detected country code. A stack of four pages above the fields shows the
 * hint, name suggestions or one of two alerts.
 */
#include "launcher/views/CreateAccountViewQt.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "hv/common/Functor.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::String;
using utils::FixSize;
using utils::Named;
using utils::NamedLayout;

namespace {

constexpr const char* kContext = "CreateAccountView";
// CreateWidget registers the terms page under this name and ShowTermsOfService asks for it by the
// same name, so both have to use the constant.
constexpr const char* kTermsPage = "ToS";

QString Tr(const char* key)
{
    return utils::Tr(kContext, key);
}

// The conditional picks which of the two flags to set, so each code point marks exactly one of
// them. "abc123" sets both and passes; "123456" sets only digit and fails. Only ASCII 0 to 9 count
// as digits, and an empty text fails.
bool HasDigitAndOther(const String& text)
{
    bool digit = false;
    bool other = false;
    for (uint32_t i = 0; i < text.Length(); ++i) {
        const uint32_t c = text.CodePoints()[i];
        (c >= '0' && c <= '9' ? digit : other) = true;
    }
    return digit && other;
}

bool Blank(const String& text)
{
    return text.IsWhiteSpace();
}

} // namespace

// Checks only blankness and a length of 3 to 15, ends included. The permitted characters are
// enforced by the validator that CreateWidget puts on the input field, not here.
bool CreateAccountViewQt::IsUsernameValid(const String& text)
{
    return !Blank(text) && text.Length() >= 3 && text.Length() <= 15;
}

// Needs 6 to 16 characters with at least one digit and one character that is not a digit. The
// comparison with the user name is left to CheckForm, which knows both values.
bool CreateAccountViewQt::IsPasswordValid(const String& text)
{
    return !Blank(text) && text.Length() >= 6 && text.Length() <= 16 && HasDigitAndOther(text);
}

bool CreateAccountViewQt::IsEmailValid(const String& text)
{
    if (Blank(text) || text.Length() < 6 || text.Length() > 63)
        return false;
    // This is a rough shape test, not a full address grammar. A missing '@' has to be ruled out
    // first because its position is used below as the start of the substring.
    const int32_t at = text.Find('@');
    if (at < 0 || text.Find('.') < 0)
        return false;
    const String domain = text.Substring(static_cast<uint32_t>(at));
    return domain.Length() > 3 && domain.Find('.') >= 0 && text.CodePoints()[text.Length() - 1] != '.';
}

// Returns the first failure only, as a translation key plus the field to focus, so the order of
// the tests decides which message the user sees. A result with a null key means that the form
// passed. Taking today as a parameter keeps the age test independent of the clock.
CreateAccountViewQt::CheckFailure CreateAccountViewQt::CheckForm(const FormValues& v, const QDate& today)
{
    if (Blank(v.username))
        return {"CreateAccountView.UsernameRequired", kUsernameField};
    if (!IsUsernameValid(v.username))
        return {"CreateAccountView.UsernameWrongFormat", kUsernameField};
    if (Blank(v.email))
        return {"CreateAccountView.EmailRequired", kEmailField};
    if (!IsEmailValid(v.email))
        return {"CreateAccountView.EmailWrongFormat", kEmailField};
    if (Blank(v.password))
        return {"CreateAccountView.PasswordRequired", kPasswordField};
    // Neither value may contain the other: user name "player" with password "player12" is refused
    // even though the password is well formed by itself. The user name is known to be non-blank by
    // now, so the search never runs with a blank one.
    if (!IsPasswordValid(v.password) || v.username.Find(v.password) >= 0 || v.password.Find(v.username) >= 0)
        return {"CreateAccountView.PasswordWrongFormat", kPasswordField};
    // A mismatch sends the focus to the password, not to the confirmation.
    if (!(v.confirmation == v.password))
        return {"CreateAccountView.PasswordMismatch", kPasswordField};
    // Zero is the data value of the placeholder row in the country and date boxes, so it means
    // that nothing was chosen.
    if (v.country <= 0)
        return {"CreateAccountView.CountryRequired", kCountryField};
    if (v.year <= 0)
        return {"CreateAccountView.DateOfBirthRequired", kYearField};
    if (v.month <= 0)
        return {"CreateAccountView.DateOfBirthRequired", kMonthField};
    if (v.day <= 0)
        return {"CreateAccountView.DateOfBirthRequired", kDayField};
    // The day box offers 1 to 31 for every month, so impossible dates such as 30 February get this
    // far and are caught by isValid. With today at 15 June 2024 the limit below is 15 June 2006: a
    // birth on that day passes, one on the 16th is under 18.
    const QDate birth(v.year, v.month, v.day);
    if (!birth.isValid())
        return {"CreateAccountView.DateOfBirthInvalid", kYearField};
    // On 29 February the eighteenth birthday of a non-leap year is the 28th.
    if (birth > today.addYears(-18))
        return {"CreateAccountView.DateOfBirthUnder18", kYearField};
    return {};
}

// Creates the three models that carry requests and answers. The terms view may be null, and each
// use of it is guarded; the configuration, profile and resource objects are used without a check
// and have to be present.
CreateAccountViewQt::CreateAccountViewQt(SharedPtr<controllers::Configuration> configuration,
                                         SharedPtr<controllers::Profile> profile,
                                         SharedPtr<controllers::Resource> resource, SharedPtr<TosViewQt> tos)
    : m_configuration(std::move(configuration)), m_profile(std::move(profile)), m_resource(std::move(resource)),
      m_tos(std::move(tos)), m_account(new models::CreateAccountModel()), m_geoIp(new models::GeoIpModel()),
      m_validation(new models::ValidateUsernameModel())
{
    // The terms view gets the same model object, so both views work on one registration request.
    if (m_tos)
        m_tos->SetCreateAccountModel(m_account);
}

CreateAccountViewQt::~CreateAccountViewQt() = default;

// Subscriptions need the page's own shared pointer, which exists only once
// the factory has handed it out; they are made with the widget, once.
QWidget* CreateAccountViewQt::CreateWidget(QWidget* parent)
{
    // A repeated call returns the existing page and ignores the new parent. It also keeps the
    // subscriptions below from being made twice, which would run each handler twice per signal.
    if (m_page != nullptr)
        return m_page;
    const SharedPtr<CreateAccountViewQt> self = GetSharedPtr();
    m_account->termsText.Subscribe(self, &CreateAccountViewQt::ShowTermsOfService);
    m_account->result.Subscribe(self, &CreateAccountViewQt::OnCreateAccountResult);
    if (m_tos)
        m_tos->Declined.Subscribe(self, &CreateAccountViewQt::OnTermsDeclined);
    m_validation->ResultSignal.Subscribe(self, &CreateAccountViewQt::OnValidateUsernameResult);
    m_geoIp->CountryCode.Subscribe(self, &CreateAccountViewQt::OnGeoIpCountry);

    m_page = new QWidget(parent);
    m_page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Has to run before the settings and connections below, because it assigns the member pointers
    // they use.
    BuildForm();
    m_username->setMaxLength(kMaxUsername);
    // The pattern ends in '*', so an empty field stays acceptable and the user can delete
    // everything. The validator is owned by the line edit through its parent argument.
    m_username->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9_\\-.]*")), m_username));
    m_email->setMaxLength(kMaxEmail);
    m_email->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9!#$%&'*+/=?^_`{|}~\\-@.]*")), m_email));
    // The password fields get a length limit but no character filter; content rules are applied on
    // submit by IsPasswordValid.
    m_password->setMaxLength(kMaxPassword);
    m_confirmation->setMaxLength(kMaxPassword);

    // The overlay is built inside m_page, so disabling the whole page disables it as well. That is
    // why showing the terms switches off the inputs one by one instead.
    m_terms = new StackWidget(m_page, true);
    m_terms->setObjectName(QStringLiteral("myTermsOverlay"));
    if (m_tos)
        m_terms->AddWidget(String(kTermsPage), m_tos->CreateWidget(m_terms));

    connect(m_cancel, &QPushButton::clicked, this, &CreateAccountViewQt::QtSlotCancelClicked);
    connect(m_submit, &QPushButton::clicked, this, &CreateAccountViewQt::QtSlotSubmitClicked);
    connect(m_validate, &QPushButton::clicked, this, &CreateAccountViewQt::QtSlotValidateClicked);
    connect(m_username, &QLineEdit::textChanged, this, &CreateAccountViewQt::QtSlotUsernameLineEditTextChanged);
    connect(m_country, &QComboBox::currentIndexChanged, this, &CreateAccountViewQt::QtSlotCountryCurrentIndexChanged);
    m_cancel->SetClickSound(utils::Sound::OverlayClose);
    // From here on LoadCountries may fill the country box; before this point it returns without
    // doing anything.
    m_built = true;
    FillDateBoxes();
    // The suggestion buttons are created in BuildForm, so they can only be subscribed to now,
    // unlike the models above.
    for (widgets::NameSuggestionButton* button : m_suggestions)
        button->suggestionClicked.Subscribe(self, &CreateAccountViewQt::OnNameSuggestionChosen);
    return m_page;
}

// Lays out the page as three fixed bands of 59, 150 and 151 pixels, which add up to the page
// height of 360. Changing one band means adjusting another. Apart from connecting buttons and
// labels it only creates controls; the date and country boxes stay empty here.
void CreateAccountViewQt::BuildForm()
{
    m_page->setObjectName(QStringLiteral("CreateAccountView"));
    FixSize(m_page, 600, 360);
    auto* pageRow = NamedLayout<QHBoxLayout>(m_page, "horizontalLayout_10", 0, QMargins());
    auto* background = Named<QWidget>(m_page, "myCreateAccountBackground");
    FixSize(background, 600, 360);
    pageRow->addWidget(background);
    auto* parts = NamedLayout<QVBoxLayout>(background, "verticalLayout", 0, QMargins());

    auto* header = Named<QWidget>(background, "myHeader");
    FixSize(header, 600, 59);
    header->setStyleSheet(QStringLiteral("QWidget#myHeader\n{\n\tbackground-image: url(:/background/header);\n}"));
    auto* headerRow = NamedLayout<QHBoxLayout>(header, "horizontalLayout", 0, QMargins(110, 0, 0, 0));
    auto* caption = Named<widgets::Caption>(header, "myCaption");
    caption->setText(Tr("CreateAccountView.Caption"));
    headerRow->addWidget(caption);
    parts->addWidget(header);

    m_middle = Named<QWidget>(background, "myCreateAccountViewMiddle");
    FixSize(m_middle, 600, 150);
    auto* middleColumn = NamedLayout<QVBoxLayout>(m_middle, "verticalLayout_2", 0, QMargins());
    middleColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_infoStack = Named<QStackedWidget>(m_middle, "myInfoAlertStack");
    middleColumn->addWidget(m_infoStack);
    parts->addWidget(m_middle);

    // Adds one page to the info stack and returns its styled box together with the margins, which
    // pass through unchanged for the caller's own layout. The expanding spacer above the box
    // pushes it to the bottom of the band, and a height of 0 leaves the box free to size itself.
    // The page starts without a parent; addWidget gives it to the stack.
    const auto stackPage = [this](const char* name, const char* backgroundName, const char* style, int height,
                                  QMargins margins) {
        auto* page = new QWidget();
        page->setObjectName(QString::fromLatin1(name));
        auto* column = NamedLayout<QVBoxLayout>(page, "verticalLayout_3", 0, QMargins());
        column->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
        auto* box = Named<QWidget>(page, backgroundName);
        box->setStyleSheet(QString::fromLatin1(style));
        if (height > 0)
            box->setFixedHeight(height);
        column->addWidget(box);
        m_infoStack->addWidget(page);
        return std::pair{box, margins};
    };

    // The order of the stackPage calls fixes the page indexes: info 0, suggestions 1, alert 2,
    // user name alert 3. The constants passed to setCurrentIndex, such as kInfo and kAlert, have
    // to agree with it, so a new page in between shifts those after it.
    auto [info, infoMargins] = stackPage("myCreateAccountInfo", "myCreateAccountInfoBackground",
                                         "QWidget#myCreateAccountInfoBackground\n{\n\tbackground: rgba(0,0,0,196);\n}",
                                         0, QMargins(15, 10, 15, 10));
    auto* infoColumn = NamedLayout<QVBoxLayout>(info, "verticalLayout_4", 0, infoMargins);
    auto* infoText = Named<widgets::Text>(info, "myInfoTextLabel");
    infoText->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    infoText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    infoText->setWordWrap(true);
    infoText->setText(Tr("CreateAccountView.InfoTextLabel"));
    infoColumn->addWidget(infoText);

    auto [names, namesMargins] = stackPage(
        "myCreateAccountNameSuggestions", "myCreateAccountNameSuggestionsBackground",
        "QWidget#myCreateAccountNameSuggestionsBackground\n{\n\tbackground-color: rgba(0, 0, 0, 196);\n}", 75,
        QMargins(15, 10, 15, 10));
    auto* namesRow = NamedLayout<QHBoxLayout>(names, "horizontalLayout_2", 6, namesMargins);
    auto* namesCaption = Named<widgets::AlertCaption>(names, "myNameSuggestionsCaption");
    namesCaption->SetText(Tr("CreateAccountView.NameSuggestionsCaption"));
    namesRow->addWidget(namesCaption, 0, Qt::AlignTop);
    // Created without a parent widget, since a widget can hold only one top-level layout and the
    // row already has that place. addLayout below takes ownership of it.
    auto* namesColumn = NamedLayout<QVBoxLayout>(static_cast<QWidget*>(nullptr), "verticalLayout_5", 0, QMargins());
    // Top to bottom the second suggestion comes first.
    const struct {
        int index;
        const char* name;
        const char* text;
    } buttons[] = {{1, "myNameSuggestion2Button", "Name 1"},
                   {0, "myNameSuggestion1Button", "Name 2"},
                   {2, "myNameSuggestion3Button", "Name 3"}};
    for (const auto& button : buttons) {
        m_suggestions[button.index] = Named<widgets::NameSuggestionButton>(names, button.name);
        // These texts are only initial values: before the suggestions page is shown,
        // OnValidateUsernameResult gives each button a real name or hides it.
        m_suggestions[button.index]->SetText(QString::fromLatin1(button.text));
        namesColumn->addWidget(m_suggestions[button.index]);
    }
    namesRow->addLayout(namesColumn);
    auto* namesClose = Named<widgets::AlertCloseButton>(names, "myNameSuggestionsCloseButton");
    namesClose->SetText(Tr("CreateAccountView.NameSuggestionsCloseButton"));
    namesClose->setAlignment(Qt::AlignRight | Qt::AlignTop);
    namesRow->addWidget(namesClose, 0, Qt::AlignTop);
    connect(namesClose, &widgets::AlertCloseButton::clicked, this,
            &CreateAccountViewQt::QtSlotNameSuggestionCloseButtonClicked);

    auto [alert, alertMargins] = stackPage(
        "myAlert", "myAlertBackground",
        "QWidget#myAlertBackground\n{\n\tborder-image: url(:/background/alert) 1 1 1 1;\n\tborder-width: 1px;\n}", 75,
        QMargins(15, 5, 15, 5));
    auto* alertColumn = NamedLayout<QVBoxLayout>(alert, "verticalLayout_6", 0, alertMargins);
    auto* alertHead = new QHBoxLayout();
    auto* alertCaption = Named<widgets::AlertCaption>(alert, "myAlertCaption");
    alertCaption->SetText(Tr("CreateAccountView.AlertCaption"));
    alertHead->addWidget(alertCaption);
    alertHead->addStretch();
    auto* alertClose = Named<widgets::AlertCloseButton>(alert, "myAlertCloseButton");
    alertClose->SetText(Tr("CreateAccountView.AlertCloseButton"));
    alertHead->addWidget(alertClose);
    connect(alertClose, &widgets::AlertCloseButton::clicked, this, &CreateAccountViewQt::QtSlotAlertCloseButtonClicked);
    alertColumn->addLayout(alertHead);
    m_alertText = Named<widgets::AlertText>(alert, "myAlertText");
    m_alertText->setMinimumWidth(450);
    // Plain text keeps Qt from reading a message that contains angle brackets as rich text.
    m_alertText->setTextFormat(Qt::PlainText);
    alertColumn->addWidget(m_alertText);

    auto [nameAlert, nameAlertMargins] = stackPage(
        "myValidateUsernameAlert", "myValidateUsernameAlertBackground",
        "QWidget#myValidateUsernameAlertBackground\n{\n\tbackground-color: rgba(0, 0, 0, 196);\n}", 75,
        QMargins(15, 5, 15, 5));
    auto* nameAlertRow = NamedLayout<QHBoxLayout>(nameAlert, "horizontalLayout_3", 0, nameAlertMargins);
    auto* nameAlertColumn = new QVBoxLayout();
    auto* nameAlertCaption = Named<widgets::AlertCaption>(nameAlert, "myValidateUsernameAlertCaption");
    nameAlertCaption->SetText(Tr("CreateAccountView.ValidateUsernameAlertCaption"));
    nameAlertCaption->setFixedWidth(400);
    nameAlertColumn->addWidget(nameAlertCaption);
    m_usernameAlertText = Named<widgets::AlertText>(nameAlert, "myValidateUsernameAlertText");
    m_usernameAlertText->setFixedWidth(400);
    m_usernameAlertText->setTextFormat(Qt::PlainText);
    nameAlertColumn->addWidget(m_usernameAlertText);
    nameAlertRow->addLayout(nameAlertColumn);
    nameAlertRow->addSpacing(20);
    auto* nameAlertClose = Named<widgets::AlertCloseButton>(nameAlert, "myValidateUsernameAlertCloseButton");
    nameAlertClose->SetText(Tr("CreateAccountView.ValidateUsernameAlertCloseButton"));
    nameAlertRow->addWidget(nameAlertClose, 0, Qt::AlignCenter);
    connect(nameAlertClose, &widgets::AlertCloseButton::clicked, this,
            &CreateAccountViewQt::QtSlotValidateUsernameAlertCloseButtonClicked);

    auto* footer = Named<QWidget>(background, "myFooter");
    FixSize(footer, 600, 151);
    footer->setStyleSheet(QStringLiteral("QWidget#myFooter\n{\n\tbackground-image: url(:/background/footer);\n}"));
    auto* footerColumn = NamedLayout<QVBoxLayout>(footer, "verticalLayout_7", 0, QMargins(15, 5, 15, 5));
    // Three columns of two fields each: rows 0 and 2 hold the labels, rows 1 and 3 the controls
    // below them.
    auto* grid = NamedLayout<QGridLayout>(static_cast<QWidget*>(nullptr), "gridLayout", -1, QMargins());
    grid->setHorizontalSpacing(15);
    grid->setVerticalSpacing(0);
    footerColumn->addLayout(grid);
    parts->addWidget(footer);

    const auto label = [footer](const char* name, const char* key) {
        auto* widget = Named<widgets::Label>(footer, name);
        widget->setText(Tr(key));
        return widget;
    };
    const auto lineEdit = [footer](const char* name, bool password) {
        auto* edit = Named<widgets::LineEdit>(footer, name);
        edit->setFixedHeight(21);
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        if (password)
            edit->setEchoMode(QLineEdit::Password);
        return edit;
    };
    const auto comboBox = [](QWidget* parent, const char* name) {
        auto* box = Named<widgets::ComboBox>(parent, name);
        box->setContextMenuPolicy(Qt::NoContextMenu);
        return box;
    };

    auto* nameRow = new QHBoxLayout();
    nameRow->addWidget(label("myUsernameLabel", "CreateAccountView.UsernameLabel"));
    m_validate = Named<widgets::LinkButton>(footer, "myValidateUsernameButton");
    m_validate->SetText(Tr("CreateAccountView.ValidateUsernameButton"));
    // A command on the form's dark ground: the plain links' dark blue would not show.
    m_validate->SetCommandStyle();
    nameRow->addWidget(m_validate);
    m_okIcon = Named<QWidget>(footer, "myValidateUsernameOkIcon");
    FixSize(m_okIcon, 11, 11);
    m_okIcon->setStyleSheet(QStringLiteral(
        "QWidget#myValidateUsernameOkIcon\n{\n\tbackground-image: url(:/icons/dark-green-check);\n}\n"));
    nameRow->addSpacing(11);
    nameRow->addWidget(m_okIcon);
    nameRow->addStretch();
    grid->addLayout(nameRow, 0, 0);
    m_username = lineEdit("myUsernameLineEdit", false);
    grid->addWidget(m_username, 1, 0);
    grid->addWidget(label("myEmailLabel", "CreateAccountView.EmailLabel"), 2, 0);
    m_email = lineEdit("myEmailLineEdit", false);
    grid->addWidget(m_email, 3, 0);
    grid->addWidget(label("myPasswordLabel", "CreateAccountView.PasswordLabel"), 0, 1);
    m_password = lineEdit("myPasswordLineEdit", true);
    grid->addWidget(m_password, 1, 1);
    grid->addWidget(label("myConfPasswordLabel", "CreateAccountView.ConfPasswordLabel"), 2, 1);
    m_confirmation = lineEdit("myPasswordConfirmLineEdit", true);
    grid->addWidget(m_confirmation, 3, 1);
    grid->addWidget(label("myCountryLabel", "CreateAccountView.CountryLabel"), 0, 2);
    m_country = comboBox(footer, "myCountryComboBox");
    grid->addWidget(m_country, 1, 2);
    grid->addWidget(label("myDateLabel", "CreateAccountView.DateLabel"), 2, 2);
    // The date boxes have a container and a row of their own, so QtSlotCountryCurrentIndexChanged
    // can reorder them without touching the grid.
    auto* dates = Named<QWidget>(footer, "myYearComboBoxContainer");
    m_dateRow = NamedLayout<QHBoxLayout>(dates, "horizontalLayout_4", 6, QMargins());
    m_year = comboBox(dates, "myYearComboBox");
    m_month = comboBox(dates, "myMonthComboBox");
    m_day = comboBox(dates, "myDayComboBox");
    for (QComboBox* box : {m_year, m_month, m_day})
        m_dateRow->addWidget(box);
    grid->addWidget(dates, 3, 2);

    auto* bottom = new QHBoxLayout();
    auto* boxes = new QVBoxLayout();
    m_titles = Named<widgets::CheckBox>(footer, "myUpdateMeAboutTitlesCheckbox");
    m_partners = Named<widgets::CheckBox>(footer, "myUpdateMeAboutZanPartnersCheckbox");
    // The boxes are only wide enough for the tick mark. Their captions are separate labels, which
    // can wrap, and clicking a label toggles its box through a slot.
    m_titles->setFixedWidth(20);
    m_partners->setFixedWidth(20);
    boxes->addWidget(m_titles);
    boxes->addWidget(m_partners);
    bottom->addLayout(boxes);
    auto* texts = new QVBoxLayout();
    auto* titlesLabel = label("myUpdateMeAboutTitlesLabel", "CreateAccountView.UpdateMeAboutTitlesCB");
    auto* partnersLabel = label("myUpdateMeAboutPartnersLabel", "CreateAccountView.UpdateMeAboutPartnersCB");
    titlesLabel->setWordWrap(true);
    partnersLabel->setWordWrap(true);
    connect(titlesLabel, &widgets::Label::clicked, this, &CreateAccountViewQt::QtSlotUpdateMeAboutTitlesLabelClicked);
    connect(partnersLabel, &widgets::Label::clicked, this,
            &CreateAccountViewQt::QtSlotUpdateMeAboutPartnersLabelClicked);
    texts->addWidget(titlesLabel);
    texts->addWidget(partnersLabel);
    bottom->addLayout(texts, 1);
    m_cancel = Named<widgets::PushButton>(footer, "myCancelButton");
    m_cancel->setText(Tr("CreateAccountView.CancelButton"));
    FixSize(m_cancel, 96, 45);
    m_submit = Named<widgets::PushButton>(footer, "mySubmitButton");
    m_submit->setText(Tr("CreateAccountView.SubmitButton"));
    FixSize(m_submit, 96, 45);
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_submit);
    footerColumn->addLayout(bottom);

    // Each neighbouring pair is linked in turn, which makes one chain from the user name to the
    // submit button. A new control has to be put into this array to take its place in the chain.
    QWidget* order[] = {m_username, m_email, m_password, m_confirmation, m_country, m_year,
                        m_month,    m_day,   m_titles,   m_partners,     m_cancel,  m_submit};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    m_okIcon->hide();
}

// Fills each box with a placeholder carrying 0, followed by the real numbers as item data;
// CheckForm relies on that 0 to spot a missing choice.
void CreateAccountViewQt::FillDateBoxes()
{
    const auto fill = [](QComboBox* box, const char* placeholder, int from, int to) {
        box->clear();
        box->addItem(Tr(placeholder), 0);
        // Counts down when from is above to and up otherwise, with both ends included. Years
        // therefore run from the current year back to kFirstYear, and months from 1 to 12.
        for (int value = from; from > to ? value >= to : value <= to; value += from > to ? -1 : 1)
            box->addItem(QString::number(value), value);
    };
    fill(m_year, "CreateAccountView.yyyy", QDate::currentDate().year(), kFirstYear);
    fill(m_month, "CreateAccountView.mm", 1, 12);
    fill(m_day, "CreateAccountView.dd", 1, 31);
}

// Rebuilds the country box from the resource and then asks for the visitor's country. The answer
// arrives in OnGeoIpCountry and is applied by the next PrepareToShow, not here.
void CreateAccountViewQt::LoadCountries()
{
    if (!utils::CallInGuiThread(this, &CreateAccountViewQt::LoadCountries))
        return;
    ScopedLock lock(m_lock);
    if (!m_built)
        return;
    m_countries.Clear();
    m_resource->LoadCountryList(m_countries);
    // Clearing and refilling moves the current index, and the blocker keeps the country slot from
    // running while the box is half filled.
    const QSignalBlocker quiet(m_country);
    m_country->clear();
    m_country->addItem(QStringLiteral("--"), 0);
    // The item data is the list position plus one, because 0 belongs to the placeholder: the entry
    // at position 2 carries 3. Submitting and the country slot both subtract the one again.
    for (uint32_t i = 0; i < m_countries.Count(); ++i)
        m_country->addItem(utils::StringToQString(m_countries.At(i).name), static_cast<int>(i + 1));
    m_profile->GetGeoIp(m_geoIp);
}

// Only stores the code, in lower case, so it matches the list only if the codes there are lower
// case too. No widget is touched, which is why this handler has no GUI thread check.
void CreateAccountViewQt::OnGeoIpCountry(String code)
{
    ScopedLock lock(m_lock);
    m_geoIpCountry = code.ToLower();
}

// Brings the form back to its starting state before each display. The page is enabled before the
// focus is set because Qt ignores setFocus on a disabled widget. Needs CreateWidget to have run.
void CreateAccountViewQt::PrepareToShow()
{
    CloseTermsOfService();
    ResetForm();
    SetPageEnabled(true);
    m_username->setFocus();
    ScopedLock lock(m_lock);
    for (uint32_t i = 0; i < m_countries.Count(); ++i) {
        if (!m_geoIpCountry.IsEmpty() && m_countries.At(i).code == m_geoIpCountry) {
            // Row i + 1 fits because LoadCountries adds the countries in list order after the
            // placeholder. The change runs QtSlotCountryCurrentIndexChanged at once, on this
            // thread and with m_lock held, so this needs a lock that the same thread can take
            // twice.
            m_country->setCurrentIndex(static_cast<int>(i + 1));
            break;
        }
    }
    const QString image = utils::StyleSheetImageUrl(
        utils::StringToQString(m_configuration->GetProduct().registerAccountBackgroundImage));
    // An empty value leaves the current style sheet in place.
    if (!image.isEmpty())
        m_middle->setStyleSheet(QStringLiteral("QWidget#myCreateAccountViewMiddle{background-image: ") + image +
                                QStringLiteral("}"));
}

void CreateAccountViewQt::QtSlotCountryCurrentIndexChanged(int index)
{
    // Index 0 is the placeholder and -1 an empty box. In both cases the date boxes keep the order
    // of the last chosen country.
    if (index < 1)
        return;
    String code;
    {
        // The lock covers only the lookup; the code is copied out so that the layout work below
        // runs without it.
        ScopedLock lock(m_lock);
        const int entry = m_country->itemData(index).toInt() - 1;
        if (entry < 0 || static_cast<uint32_t>(entry) >= m_countries.Count())
            return;
        code = m_countries.At(static_cast<uint32_t>(entry)).code.ToUpper();
    }
    // The year stays first either way: these three countries give year, day, month, the others
    // year, month, day. Removing a box from the layout doesn't delete it, so all three can simply
    // be added again in the new order.
    const bool dayFirst = code == String("US") || code == String("CA") || code == String("MX");
    for (QComboBox* box : {m_year, m_month, m_day})
        m_dateRow->removeWidget(box);
    m_dateRow->addWidget(m_year);
    m_dateRow->addWidget(dayFirst ? m_day : m_month);
    m_dateRow->addWidget(dayFirst ? m_month : m_day);
    m_dateRow->invalidate();
}

// The key travels as a bare pointer, perhaps to a later call on the GUI thread, so it has to
// outlive this call. The callers pass string literals, directly or through CheckForm, which meets
// that.
void CreateAccountViewQt::ShowAlert(const char* key)
{
    if (!utils::CallInGuiThread(this, &CreateAccountViewQt::ShowAlert, key))
        return;
    m_alertText->setText(Tr(key));
    m_infoStack->setCurrentIndex(kAlert);
}

void CreateAccountViewQt::ShowValidateUsernameAlert(const char* key)
{
    if (!utils::CallInGuiThread(this, &CreateAccountViewQt::ShowValidateUsernameAlert, key))
        return;
    m_usernameAlertText->setText(Tr(key));
    m_infoStack->setCurrentIndex(kUsernameAlert);
}

void CreateAccountViewQt::ShowInfo()
{
    if (!utils::CallInGuiThread(this, &CreateAccountViewQt::ShowInfo))
        return;
    m_infoStack->setCurrentIndex(kInfo);
}

int CreateAccountViewQt::InfoPageShown() const
{
    return m_infoStack->currentIndex();
}

// Switches the whole page, terms overlay included, and is used to block input while a request is
// running. SetInputsEnabled is the finer switch that leaves the overlay usable.
void CreateAccountViewQt::SetPageEnabled(bool enabled)
{
    if (!utils::CallInGuiThread(this, &CreateAccountViewQt::SetPageEnabled, enabled))
        return;
    m_page->setEnabled(enabled);
}

// A widget that is enabled here still stays inactive while the page itself is disabled, so both
// switches have to be on before the user can type.
void CreateAccountViewQt::SetInputsEnabled(bool enabled)
{
    if (!utils::CallInGuiThread(this, &CreateAccountViewQt::SetInputsEnabled, enabled))
        return;
    if (m_page == nullptr)
        return;
    for (QWidget* widget : std::initializer_list<QWidget*>{m_username, m_email, m_password, m_confirmation, m_country,
                                                           m_year, m_month, m_day, m_submit, m_titles, m_partners,
                                                           m_cancel, m_validate})
        widget->setEnabled(enabled);
}

void CreateAccountViewQt::CloseTermsOfService()
{
    if (!utils::CallInGuiThread(this, &CreateAccountViewQt::CloseTermsOfService))
        return;
    SetInputsEnabled(true);
    m_terms->ShowWidget(String());
}

// Also clears the shared account model, so nothing from an earlier attempt is carried into the
// next one. Clearing the user name may already hide the check mark through the text slot, but not
// if the field was empty, so it is hidden explicitly as well.
void CreateAccountViewQt::ResetForm()
{
    if (!utils::CallInGuiThread(this, &CreateAccountViewQt::ResetForm))
        return;
    for (QComboBox* box : {m_year, m_month, m_day, m_country})
        box->setCurrentIndex(0);
    for (QLineEdit* edit : {m_username, m_email, m_password, m_confirmation})
        edit->clear();
    m_titles->setChecked(false);
    m_partners->setChecked(false);
    m_submit->setEnabled(true);
    m_infoStack->setCurrentIndex(kInfo);
    m_okIcon->hide();
    m_account->Reset();
}

QWidget* CreateAccountViewQt::FieldWidget(Field field) const
{
    switch (field) {
    case kUsernameField: return m_username;
    case kEmailField: return m_email;
    case kPasswordField: return m_password;
    case kCountryField: return m_country;
    case kYearField: return m_year;
    case kMonthField: return m_month;
    case kDayField: return m_day;
    case kNoField: break;
    }
    return nullptr;
}

void CreateAccountViewQt::QtSlotCancelClicked()
{
    Cancelled.Emit();
}

// Checks the form, copies it into the shared model and starts the request. A failed check returns
// before the model is touched.
void CreateAccountViewQt::QtSlotSubmitClicked()
{
    FormValues values;
    values.username = utils::QStringToString(m_username->text());
    values.email = utils::QStringToString(m_email->text());
    values.password = utils::QStringToString(m_password->text());
    values.confirmation = utils::QStringToString(m_confirmation->text());
    // An empty box yields an invalid variant, which converts to 0, so submitting before the
    // countries are loaded is reported as a missing country.
    values.country = m_country->currentData().toInt();
    values.year = m_year->currentData().toInt();
    values.month = m_month->currentData().toInt();
    values.day = m_day->currentData().toInt();
    const CheckFailure failure = CheckForm(values, QDate::currentDate());
    if (failure.key != nullptr) {
        ShowAlert(failure.key);
        if (QWidget* field = FieldWidget(failure.focus))
            field->setFocus();
        // The key is a char pointer; string_view compares the characters, whereas comparing
        // pointers to equal literals is not dependable.
        if (std::string_view(failure.key) == "CreateAccountView.DateOfBirthUnder18")
            utils::OpenWebLink(QUrl(utils::StringToQString(m_configuration->loginPageUrl), QUrl::TolerantMode));
        return;
    }
    ShowInfo();
    models::CreateAccountModel& model = *m_account;
    model.userName = values.username;
    model.password = values.password;
    model.passwordConfirmation = values.confirmation;
    {
        ScopedLock lock(m_lock);
        // CheckForm has ensured a value of at least 1, so the subtraction can't wrap: value 3
        // becomes position 2. The bound check covers a list that no longer has that position and
        // sends an empty country then.
        const uint32_t entry = static_cast<uint32_t>(values.country - 1);
        model.country = entry < m_countries.Count() ? m_countries.At(entry).code : String();
    }
    model.language = m_configuration->languagePart;
    model.email = values.email;
    // The casts lose nothing: QDate has accepted the date, and the year comes from a box that ends
    // at the current year.
    model.birthDay = static_cast<uint8_t>(values.day);
    model.birthMonth = static_cast<uint8_t>(values.month);
    model.birthYear = static_cast<uint16_t>(values.year);
    model.updatesAboutTitles = m_titles->checkState() == Qt::Checked;
    model.updatesAboutPartners = m_partners->checkState() == Qt::Checked;
    // Disabled before the request goes out, so that an answer arriving early can switch the page
    // back on without being overridden here. ShowTermsOfService and OnCreateAccountResult do that.
    SetPageEnabled(false);
    m_profile->CreateAccount(m_account);
}

// Blank and malformed names are answered locally, in the user name alert; only a well-formed name
// reaches the service.
void CreateAccountViewQt::QtSlotValidateClicked()
{
    const String name = utils::QStringToString(m_username->text());
    if (Blank(name)) {
        ShowValidateUsernameAlert("CreateAccountView.UsernameRequired");
        return;
    }
    if (!IsUsernameValid(name)) {
        ShowValidateUsernameAlert("CreateAccountView.UsernameWrongFormat");
        return;
    }
    m_validation->userName = name;
    // The result handler counts this list, so suggestions left from an earlier check would
    // otherwise be offered for the new name.
    m_validation->suggestions.Clear();
    SetPageEnabled(false);
    ShowInfo();
    m_profile->ValidateUsername(m_validation);
}

void CreateAccountViewQt::OnValidateUsernameResult(models::ValidateUsernameModel::Result result)
{
    if (!utils::CallInGuiThread(this, &CreateAccountViewQt::OnValidateUsernameResult, result))
        return;
    // Comes before the switch because the setFocus calls below have no effect while the page is
    // disabled.
    SetPageEnabled(true);
    switch (result) {
    case models::ValidateUsernameModel::kAvailable:
        m_okIcon->show();
        m_email->setFocus();
        break;
    case models::ValidateUsernameModel::kTaken: {
        const uint32_t count = m_validation->suggestions.Count();
        // Fills at most three buttons, ignores further suggestions and hides buttons without one.
        // With two suggestions, k = 0 and 1 are shown and k = 2 is hidden.
        for (uint32_t k = 0; k < 3; ++k) {
            widgets::NameSuggestionButton* button = m_suggestions[k];
            if (k >= count) {
                button->hide();
                continue;
            }
            const String& suggestion = m_validation->suggestions.At(k);
            QString text = Tr("CreateAccountView.NameSuggestionButton");
            // The translated text carries the marker where the name belongs. The bare name goes to
            // SetSuggestion separately, since the visible text may have words around it.
            text.replace(QStringLiteral("__REPLACEME__"), utils::StringToQString(suggestion));
            button->SetText(text);
            button->SetSuggestion(suggestion);
            button->show();
        }
        // A taken name without a suggestion says so instead of an empty list.
        if (count == 0)
            ShowValidateUsernameAlert("CreateAccountView.UsernameNotAvailable");
        else
            m_infoStack->setCurrentIndex(kSuggestions);
        m_username->setFocus();
        break;
    }
    case models::ValidateUsernameModel::kWrongFormat:
        ShowValidateUsernameAlert("CreateAccountView.UsernameWrongFormat");
        m_username->setFocus();
        break;
    case models::ValidateUsernameModel::kRestrictedWord:
        ShowValidateUsernameAlert("CreateAccountView.UsernameUseOfRestrictedWord");
        m_username->setFocus();
        break;
    case models::ValidateUsernameModel::kNoConnection:
        NetworkIssue.Emit();
        break;
    case models::ValidateUsernameModel::kServiceFailed:
    default:
        ServiceUnavailable.Emit();
        break;
    }
}

void CreateAccountViewQt::OnNameSuggestionChosen(String suggestion)
{
    if (!utils::CallInGuiThread(this, &CreateAccountViewQt::OnNameSuggestionChosen, suggestion))
        return;
    m_username->setText(utils::StringToQString(suggestion));
    // Has to follow setText, whose change signal runs QtSlotUsernameLineEditTextChanged at once
    // and hides the mark. The name is shown as available without asking the service again.
    m_okIcon->show();
    m_infoStack->setCurrentIndex(kInfo);
    m_email->setFocus();
}

void CreateAccountViewQt::ShowTermsOfService(String text)
{
    if (!utils::CallInGuiThread(this, &CreateAccountViewQt::ShowTermsOfService, text))
        return;
    // The page goes on and the single inputs go off, in contrast to the waiting state: the overlay
    // is part of the page and has to react, while the form behind it must not change.
    SetPageEnabled(true);
    SetInputsEnabled(false);
    if (m_tos)
        m_tos->SetTermsText(text);
    m_terms->ShowWidget(String(kTermsPage));
}

void CreateAccountViewQt::OnTermsDeclined()
{
    if (!utils::CallInGuiThread(this, &CreateAccountViewQt::OnTermsDeclined))
        return;
    // CloseTermsOfService restores only the single inputs, so the page needs its own switch. The
    // typed values stay in the form.
    SetPageEnabled(true);
    CloseTermsOfService();
}

void CreateAccountViewQt::OnCreateAccountResult(models::CreateAccountModel::CreateAccountResult result)
{
    if (!utils::CallInGuiThread(this, &CreateAccountViewQt::OnCreateAccountResult, result))
        return;
    SetPageEnabled(true);
    using Model = models::CreateAccountModel;
    switch (result) {
    case Model::kCreated:
        AccountCreated.Emit();
        // Leaves without closing the terms, so a finished form doesn't become editable again;
        // PrepareToShow resets it before the next display.
        return;
    case Model::kNoConnection:
        NetworkIssue.Emit();
        break;
    case Model::kServiceFailed:
        ServiceUnavailable.Emit();
        break;
    // Shows the same message as the local age check, but doesn't open the web page as that one
    // does.
    case Model::kUnderAge: ShowAlert("CreateAccountView.DateOfBirthUnder18"); break;
    case Model::kRestrictedWord: ShowAlert("CreateAccountView.UsernameUseOfRestrictedWord"); break;
    case Model::kNameTaken: ShowAlert("CreateAccountView.UsernameNotAvailable"); break;
    case Model::kEmailTaken: ShowAlert("CreateAccountView.EmailNotAvailable"); break;
    case Model::kEmailFormat: ShowAlert("CreateAccountView.EmailWrongFormat"); break;
    case Model::kNameFormat: ShowAlert("CreateAccountView.UsernameWrongFormat"); break;
    case Model::kPasswordFormat: ShowAlert("CreateAccountView.PasswordWrongFormat"); break;
    default:
        // The service's other objections have no field of their own.
        ShowAlert("CreateAccountView.AccountNotCreated");
        break;
    }
    // Every outcome other than success ends here, which uncovers the form and makes it editable
    // again. The info stack isn't touched, so an alert chosen above stays visible.
    CloseTermsOfService();
}

void CreateAccountViewQt::QtSlotUpdateMeAboutPartnersLabelClicked()
{
    m_partners->toggle();
}

void CreateAccountViewQt::QtSlotUpdateMeAboutTitlesLabelClicked()
{
    m_titles->toggle();
}

void CreateAccountViewQt::QtSlotAlertCloseButtonClicked()
{
    ShowInfo();
}

void CreateAccountViewQt::QtSlotNameSuggestionCloseButtonClicked()
{
    ShowInfo();
    m_username->setFocus();
}

// A check result holds only for the name it was made for, so any edit removes the mark. The user
// name alert goes too, while suggestions and the general alert stay open until something else
// replaces them.
void CreateAccountViewQt::QtSlotUsernameLineEditTextChanged(QString)
{
    m_okIcon->hide();
    if (m_infoStack->currentIndex() == kUsernameAlert)
        m_infoStack->setCurrentIndex(kInfo);
}

void CreateAccountViewQt::QtSlotValidateUsernameAlertCloseButtonClicked()
{
    m_infoStack->setCurrentIndex(kInfo);
}

} // namespace launcher
