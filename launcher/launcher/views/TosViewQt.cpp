/*
 * Shows the terms of service with up to two consent boxes and passes the user's decision to the
 * profile controller. The account model is the shared state: the boxes write their consents into
 * it, and its AreTermsAccepted decides both whether the accept button is enabled and whether
 * Accept goes through. CreateWidget and SetCreateAccountModel have to come before SetTermsText,
 * which fits the page to what the model requires. Accept and Decline call the controller first and
 * then raise their signal.
 */
#include "launcher/views/TosViewQt.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

using hv::common::String;
using utils::FixSize;
using utils::Named;
using utils::NamedLayout;

namespace {

constexpr const char* kContext = "TosView";

QString Tr(const char* key)
{
    return utils::Tr(kContext, key);
}

} // namespace

TosViewQt::TosViewQt(hv::common::SharedPtr<controllers::Profile> profile) : m_profile(std::move(profile)) {}

TosViewQt::~TosViewQt() = default;

// Builds the page on the first call and returns the same container afterwards, so the signals are
// connected once. The height of 360 is fixed: header and footer take their part, and the text in
// the middle gets what is left.
QWidget* TosViewQt::CreateWidget(QWidget* parent)
{
    if (m_container != nullptr)
        return m_container;
    m_container = new CenterWidget(parent);
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("TosView"));
    m_container->SetWidget(page);
    auto* pageColumn = NamedLayout<QVBoxLayout>(page, "verticalLayout", 0, QMargins());
    auto* background = Named<QWidget>(page, "myTosViewBackground");
    FixSize(background, 600, 360);
    pageColumn->addWidget(background);
    auto* parts = NamedLayout<QVBoxLayout>(background, "verticalLayout_4", 0, QMargins());

    auto* header = Named<QWidget>(background, "myHeader");
    FixSize(header, 600, 59);
    header->setStyleSheet(QStringLiteral("QWidget#myHeader\n{\t\n\tbackground-image: url(:/background/header);\n}"));
    auto* headerRow = NamedLayout<QHBoxLayout>(header, "horizontalLayout", 0, QMargins(110, 0, 0, 0));
    auto* caption = Named<widgets::Caption>(header, "myCaption");
    caption->setText(Tr("TosView.Caption"));
    headerRow->addWidget(caption);
    parts->addWidget(header);

    auto* middle = Named<QWidget>(background, "myTosViewMiddle");
    middle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    middle->setStyleSheet(QStringLiteral("QWidget#myTosViewMiddle\n{\n\tbackground: rgba(0, 0, 0, 196);\n}"));
    auto* middleColumn = NamedLayout<QVBoxLayout>(middle, "verticalLayout_5", 0, QMargins(15, 10, 15, 10));
    m_text = Named<widgets::Tos>(middle, "myTosText");
    m_text->setReadOnly(true);
    m_text->setContextMenuPolicy(Qt::NoContextMenu);
    m_text->setStyleSheet(QStringLiteral("QWidget#myTosText\n{\n\tbackground: rgba(0, 0, 0, 0);\n\tcolor: white;\n}"));
    m_text->setFrameShape(QFrame::NoFrame);
    middleColumn->addWidget(m_text);
    parts->addWidget(middle);

    m_footer = Named<QWidget>(background, "myFooter");
    FixSize(m_footer, 600, 151);
    m_footer->setStyleSheet(QStringLiteral("QWidget#myFooter\n{\n\tbackground-image: url(:/background/footer);\n}"));
    auto* footerRow = NamedLayout<QHBoxLayout>(m_footer, "horizontalLayout_3", 6, QMargins(15, 5, 15, 5));
    auto* boxes = Named<QWidget>(m_footer, "myAcceptCheckBoxes");
    boxes->setMinimumWidth(350);
    auto* form = new QFormLayout();
    form->setObjectName(QStringLiteral("formLayout"));
    NamedLayout<QVBoxLayout>(boxes, "verticalLayout_9", 0, QMargins())->addLayout(form);
    m_eu = Named<widgets::CheckBox>(boxes, "myEuAcceptCheckBox");
    // The consent text sits in a label of its own because a QCheckBox does not wrap its text. The
    // label's click is connected below to toggle the box, so the two act as one control.
    m_euLabel = Named<widgets::Label>(boxes, "myEuAcceptLabel");
    m_euLabel->setWordWrap(true);
    m_euLabel->setText(Tr("TosView.EuAcceptCheckBox"));
    form->addRow(m_eu, m_euLabel);
    m_additional = Named<widgets::CheckBox>(boxes, "myAdditionalAcceptCheckBox");
    m_additionalLabel = Named<widgets::Label>(boxes, "myAdditionalAcceptLabel");
    m_additionalLabel->setWordWrap(true);
    form->addRow(m_additional, m_additionalLabel);
    footerRow->addWidget(boxes);
    footerRow->addStretch();
    auto* decline = Named<widgets::PushButton>(m_footer, "myDeclineButton");
    decline->setText(Tr("TosView.DeclineButton"));
    FixSize(decline, 96, 45);
    decline->SetClickSound(utils::Sound::OverlayClose);
    auto* accept = Named<widgets::PushButton>(m_footer, "myAcceptButton");
    accept->setText(Tr("TosView.AcceptButton"));
    FixSize(accept, 96, 45);
    footerRow->addWidget(decline, 0, Qt::AlignBottom);
    footerRow->addWidget(accept, 0, Qt::AlignBottom);
    m_decline = decline;
    m_accept = accept;
    parts->addWidget(m_footer);

    connect(m_accept, &QPushButton::clicked, this, &TosViewQt::QtSlotTosAcceptClicked);
    connect(m_decline, &QPushButton::clicked, this, &TosViewQt::QtSlotTosDeclineClicked);
    connect(m_eu, &QCheckBox::stateChanged, this, &TosViewQt::QtSlotTosEuAcceptCheckBoxChangedValue);
    // Connected by name because m_euLabel is declared as a QLabel, which has no clicked signal;
    // the lookup at run time finds the one of the actual label class. A misspelt name here would
    // show up only as a warning at run time.
    connect(m_euLabel, SIGNAL(clicked()), this, SLOT(QtSlotTosEuAcceptLabelClicked()));
    connect(m_additional, &QCheckBox::stateChanged, this, &TosViewQt::QtSlotTosAdditionalAcceptCheckBoxChangedValue);
    connect(m_additionalLabel, SIGNAL(clicked()), this, SLOT(QtSlotTosAdditionalAcceptLabelClicked()));
    return m_container;
}

// Resets the page for a new round of consent. Before the page is built or a model is set the text
// is dropped, not kept for later, so the caller has to send it again.
void TosViewQt::SetTermsText(String text)
{
    if (!utils::CallInGuiThread(this, &TosViewQt::SetTermsText, text))
        return;
    if (m_container == nullptr || !m_model)
        return;
    // Undoes the disabling done by Accept, so the page can be used again after an earlier attempt.
    m_container->setEnabled(true);
    m_text->setText(utils::StringToQString(text));
    const models::CreateAccountModel& model = *m_model;
    m_eu->setEnabled(model.termsRequired);
    // Clearing a checked box runs its slot, which also clears the consent in the model. A box that
    // was already clear sends no signal, and the model's flag stays as it came.
    m_eu->setChecked(false);
    m_additional->setEnabled(model.additionalAcceptanceRequired);
    m_additional->setChecked(false);
    m_decline->setEnabled(true);
    m_accept->setEnabled(false);
    // The footer height follows the longest consent text, and the additional one overrides the
    // first: no consent gives 56, terms alone 65, kind 2 gives 150, any other kind 85. With the
    // header at 59, kind 2 leaves 360 - 59 - 150 = 151 for the terms, and no consent leaves 245.
    int height = 56;
    if (model.termsRequired)
        height = 65;
    if (model.additionalAcceptanceRequired) {
        const bool france = model.additionalAcceptanceKind == 2;
        height = france ? 150 : 85;
        m_additionalLabel->setText(Tr(france ? "TosView.AdditionalAcceptCheckBox.France"
                                             : "TosView.AdditionalAcceptCheckBox.Germany"));
    }
    // Box and label are hidden together; a label left visible would still toggle its box when
    // clicked.
    m_eu->setVisible(model.termsRequired);
    m_euLabel->setVisible(model.termsRequired);
    m_additional->setVisible(model.additionalAcceptanceRequired);
    m_additionalLabel->setVisible(model.additionalAcceptanceRequired);
    // Minimum and maximum are set to the same value, which replaces the fixed height of 151 given
    // when the page was built.
    m_footer->setMinimumHeight(height);
    m_footer->setMaximumHeight(height);
    // Has the last word over the disabled state set above: the button follows the model.
    UpdateAcceptButton();
}

QWidget* TosViewQt::Page() const
{
    return m_container;
}

// Gives the text as displayed, without formatting, or an empty string before the page is built.
String TosViewQt::TermsText() const
{
    return m_text == nullptr ? String() : utils::QStringToString(m_text->toPlainText());
}

// Called after each change of a box, and open to callers that change the model themselves. Without
// a model the button stays disabled. The page must have been built.
void TosViewQt::UpdateAcceptButton()
{
    if (!utils::CallInGuiThread(this, &TosViewQt::UpdateAcceptButton))
        return;
    m_accept->setEnabled(m_model && m_model->AreTermsAccepted());
}

bool TosViewQt::Accept()
{
    // Asks the model again instead of relying on the disabled button, since callers may get here
    // without a click.
    if (!m_model || !m_model->AreTermsAccepted())
        return false;
    if (m_container != nullptr)
        m_container->setEnabled(false);
    m_profile->CreateAccount(m_model);
    Accepted.Emit();
    // True means that the request was passed on, not that the account exists.
    return true;
}

// Without a model there is nothing to tell the controller, but Declined is still raised so the
// holder can leave the page.
void TosViewQt::Decline()
{
    if (m_model)
        m_profile->DeclineTos(m_model);
    Declined.Emit();
}

void TosViewQt::QtSlotTosAcceptClicked()
{
    Accept();
}

void TosViewQt::QtSlotTosDeclineClicked()
{
    Decline();
}

void TosViewQt::QtSlotTosEuAcceptCheckBoxChangedValue(int value)
{
    // The signal carries a Qt::CheckState, where checked is 2; comparing with it keeps a partial
    // state, 1, from counting as consent.
    if (m_model)
        m_model->termsAccepted = value == Qt::Checked;
    UpdateAcceptButton();
}

void TosViewQt::QtSlotTosAdditionalAcceptCheckBoxChangedValue(int value)
{
    if (m_model)
        m_model->additionalAcceptanceAccepted = value == Qt::Checked;
    UpdateAcceptButton();
}

void TosViewQt::QtSlotTosEuAcceptLabelClicked()
{
    m_eu->toggle();
}

void TosViewQt::QtSlotTosAdditionalAcceptLabelClicked()
{
    m_additional->toggle();
}

} // namespace launcher
