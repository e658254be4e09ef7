#include "launcher/views/NoticeViews.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

using utils::Named;
using utils::NamedLayout;
using utils::Tr;

namespace {

// The bar itself: the page at its fixed size holding the framed background.
QWidget* MakeBar(CenterWidget* center, const char* pageName, const char* backgroundName, const char* image,
                 const char* borderWidth, bool fixedPolicy, QWidget** background)
{
    auto* page = new QWidget();
    page->setObjectName(QString::fromLatin1(pageName));
    page->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    page->setFixedSize(600, 70);
    page->setWindowTitle(Tr(pageName, "__DO_NOT_TRANSLATE__"));
    center->SetWidget(page);
    auto* column = NamedLayout<QVBoxLayout>(page, "verticalLayout", 0, QMargins());
    *background = Named<QWidget>(page, backgroundName);
    if (fixedPolicy)
        (*background)->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    (*background)->setFixedSize(600, 70);
    (*background)->setStyleSheet(QStringLiteral("QWidget#%1\n{\n\tborder-image: url(%2) 1 1 1 1;\n\tborder-width: %3;\n}%4")
                                     .arg(QString::fromLatin1(backgroundName), QString::fromLatin1(image),
                                          QString::fromLatin1(borderWidth),
                                          fixedPolicy ? QStringLiteral("\n") : QString()));
    column->addWidget(*background);
    return page;
}

} // namespace

NetworkIssueViewQt::NetworkIssueViewQt(hv::common::SharedPtr<controllers::Configuration> configuration)
    : m_configuration(std::move(configuration))
{
}

NetworkIssueViewQt::~NetworkIssueViewQt() = default;

QWidget* NetworkIssueViewQt::CreateWidget(QWidget* parent)
{
    HV_ASSERT(m_center == nullptr);
    const char* context = "NetworkIssueView";
    m_center = new CenterWidget(parent);
    QWidget* background = nullptr;
    m_page = MakeBar(m_center, context, "myNetworkIssueBackground", ":/background/major-issue", "1px", true,
                     &background);
    auto* backgroundColumn = NamedLayout<QVBoxLayout>(background, "verticalLayout_3", 0, QMargins(5, 5, 5, 5));
    auto* widget = Named<QWidget>(background, "widget");
    widget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    backgroundColumn->addWidget(widget);
    auto* row = NamedLayout<QHBoxLayout>(widget, "horizontalLayout", 2, QMargins());

    auto* texts = Named<QWidget>(widget, "widget_5");
    texts->setMinimumSize(250, 0);
    texts->setMaximumSize(10000, 16777215);
    auto* textColumn = NamedLayout<QVBoxLayout>(texts, "verticalLayout_2", 0, QMargins());
    auto* caption = Named<widgets::AlertCaption>(texts, "label");
    caption->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    caption->SetText(Tr(context, "NetworkIssueView.Caption"));
    auto* text = Named<widgets::AlertText>(texts, "label_2");
    text->setWordWrap(true);
    text->setText(Tr(context, "NetworkIssueView.Text"));
    textColumn->addWidget(caption);
    textColumn->addWidget(text);
    textColumn->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* linkRow = Named<QWidget>(texts, "widget_3");
    textColumn->addWidget(linkRow);
    auto* linkLayout = NamedLayout<QHBoxLayout>(linkRow, "horizontalLayout_2", 0, QMargins());
    m_faqButton = Named<widgets::LinkButton>(linkRow, "myFaqButton");
    m_faqButton->SetText(Tr(context, "NetworkIssueView.FaqButton"));
    linkLayout->addWidget(m_faqButton);
    linkLayout->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(texts);

    m_settingsButton = Named<widgets::PushButton>(widget, "mySettingsButton");
    m_settingsButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_settingsButton->setFixedSize(96, 45);
    m_settingsButton->setText(Tr(context, "NetworkIssueView.SettingsButton"));
    row->addWidget(m_settingsButton);
    m_okButton = Named<widgets::PushButton>(widget, "myOkButton");
    m_okButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_okButton->setFixedSize(76, 45);
    m_okButton->setText(Tr(context, "NetworkIssueView.OkButton"));
    row->addWidget(m_okButton);

    // The help page is the launcher's own file, the one local page a link
    // may open.
    m_faqButton->SetLocalLink(utils::StringToQString(m_configuration->networkFaqUrl));
    if (m_configuration->platformCode == "MAC")
        m_faqButton->setVisible(false);
    connect(m_okButton, &QPushButton::clicked, this, &NetworkIssueViewQt::QtSlotOkButtonClicked);
    connect(m_settingsButton, &QPushButton::clicked, this, &NetworkIssueViewQt::QtSlotSettingsButtonClicked);
    return m_center;
}

void NetworkIssueViewQt::Activate()
{
    m_okButton->setEnabled(true);
    m_settingsButton->setEnabled(true);
    m_okButton->setFocus();
}

void NetworkIssueViewQt::SetButtonsEnabled(bool enabled)
{
    if (!utils::CallInGuiThread(this, &NetworkIssueViewQt::SetButtonsEnabled, enabled))
        return;
    m_okButton->setEnabled(enabled);
    m_settingsButton->setEnabled(enabled);
}

void NetworkIssueViewQt::QtSlotSettingsButtonClicked()
{
    SettingsClicked.Emit();
}

void NetworkIssueViewQt::QtSlotOkButtonClicked()
{
    // One report per showing: the next Activate enables them again.
    m_okButton->setEnabled(false);
    m_settingsButton->setEnabled(false);
    OkClicked.Emit();
}

UnavailableNoticeViewQt::UnavailableNoticeViewQt(Kind kind,
                                                 hv::common::SharedPtr<controllers::Configuration> configuration)
    : m_kind(kind), m_configuration(std::move(configuration))
{
}

UnavailableNoticeViewQt::~UnavailableNoticeViewQt() = default;

QWidget* UnavailableNoticeViewQt::CreateWidget(QWidget* parent)
{
    HV_ASSERT(m_center == nullptr);
    const bool servers = m_kind == kServers;
    const char* context = servers ? "ServiceUnavailableView" : "TarvoUnavailableView";
    m_center = new CenterWidget(parent);
    m_page = servers ? MakeBar(m_center, context, "myServiceUnavailableBackground", ":/background/major-issue",
                               "1px", true, &m_background)
                     : MakeBar(m_center, context, "myTarvoUnavailableBackground", ":/background/minor-issue", "1",
                               false, &m_background);
    auto* row = NamedLayout<QHBoxLayout>(m_background, "horizontalLayout_2", 0, QMargins(15, 5, 15, 5));

    auto* texts = Named<QWidget>(m_background, servers ? "widget_5" : "widget_2");
    texts->setMinimumSize(400, 0);
    texts->setMaximumSize(400, 16777215);
    auto* textColumn = NamedLayout<QVBoxLayout>(texts, "verticalLayout_2", 0, QMargins());
    auto* caption = Named<widgets::AlertCaption>(texts, "label");
    caption->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    caption->SetText(Tr(context, servers ? "ServiceUnavailableView.Caption" : "TarvoUnavailableView.Caption"));
    auto* text = Named<widgets::AlertText>(texts, "label_2");
    text->setWordWrap(true);
    if (!servers)
        text->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    text->setText(Tr(context, servers ? "ServiceUnavailableView.Text" : "TarvoUnavailableView.Text"));
    textColumn->addWidget(caption);
    textColumn->addWidget(text);
    auto* linkRow = Named<QWidget>(texts, servers ? "widget_2" : "widget_3");
    auto* linkLayout = NamedLayout<QHBoxLayout>(linkRow, "horizontalLayout_3", 0, QMargins());
    m_supportLink = Named<widgets::LinkButton>(linkRow, "mySupportLinkLabel");
    m_supportLink->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Both notices send the user to the same support link.
    m_supportLink->SetText(Tr(context, "ServiceUnavailableView.SupportLink"));
    linkLayout->addWidget(m_supportLink);
    linkLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (servers) {
        textColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
        textColumn->addWidget(linkRow);
    } else {
        textColumn->addWidget(linkRow);
        textColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
    row->addWidget(texts);

    auto* buttons = Named<QWidget>(m_background, "widget");
    auto* buttonRow = NamedLayout<QHBoxLayout>(buttons, "horizontalLayout", 0, QMargins());
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(buttons);
    m_okButton = Named<widgets::PushButton>(servers ? buttons : m_background, "myOkButton");
    m_okButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_okButton->setFixedSize(79, 45);
    m_okButton->setText(Tr(context, servers ? "ServiceUnavailableView.OkButton" : "TarvoUnavailableView.OkButton"));
    if (servers) {
        buttonRow->addWidget(m_okButton);
    } else {
        buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        row->addWidget(m_okButton);
    }

    connect(m_okButton, &QPushButton::clicked, this, &UnavailableNoticeViewQt::QtSlotOkButtonClicked);
    m_supportLink->SetLink(utils::StringToQString(m_configuration->supportUrl));
    return m_center;
}

void UnavailableNoticeViewQt::SetOkEnabled(bool enabled)
{
    if (!utils::CallInGuiThread(this, &UnavailableNoticeViewQt::SetOkEnabled, enabled))
        return;
    m_okButton->setEnabled(enabled);
}

void UnavailableNoticeViewQt::QtSlotOkButtonClicked()
{
    m_okButton->setEnabled(false);
    OkClicked.Emit();
}

void UnavailableNoticeViewQt::EnableOk()
{
    m_okButton->setEnabled(true);
}

void UnavailableNoticeViewQt::FocusOk()
{
    m_okButton->setFocus();
}

void UnavailableNoticeViewQt::WidenBackground()
{
    m_background->setMinimumWidth(m_page->width());
}

void ServiceUnavailableViewQt::Activate()
{
    EnableOk();
    FocusOk();
}

void TarvoUnavailableViewQt::Activate()
{
    if (!utils::CallInGuiThread(this, &TarvoUnavailableViewQt::Activate))
        return;
    EnableOk();
    WidenBackground();
}

BannedViewQt::BannedViewQt() = default;

BannedViewQt::~BannedViewQt() = default;

QWidget* BannedViewQt::CreateWidget(QWidget* parent)
{
    HV_ASSERT(m_center == nullptr);
    const char* context = "BannedView";
    m_center = new CenterWidget(parent);
    QWidget* background = nullptr;
    m_page = MakeBar(m_center, context, "myBannedBackground", ":/background/major-issue", "1px", true, &background);
    auto* row = NamedLayout<QHBoxLayout>(background, "horizontalLayout_2", 0, QMargins(15, 5, 15, 5));

    auto* texts = Named<QWidget>(background, "widget_2");
    texts->setMinimumSize(400, 0);
    texts->setMaximumSize(400, 16777215);
    auto* textColumn = NamedLayout<QVBoxLayout>(texts, "verticalLayout_2", 0, QMargins());
    auto* caption = Named<widgets::AlertCaption>(texts, "myBannedCaption");
    caption->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    caption->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    caption->SetText(Tr(context, "BannedView.Caption"));
    m_text = Named<widgets::AlertText>(texts, "myBannedText");
    m_text->setWordWrap(true);
    m_text->setAccessibleDescription(QString());
    m_text->setText(Tr(context, "__DO_NOT_TRANSLATE__"));
    textColumn->addWidget(caption);
    textColumn->addWidget(m_text);
    textColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    row->addWidget(texts);

    auto* buttons = Named<QWidget>(background, "widget");
    auto* buttonRow = NamedLayout<QHBoxLayout>(buttons, "horizontalLayout", 0, QMargins());
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_okButton = Named<widgets::PushButton>(buttons, "myOkButton");
    m_okButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_okButton->setFixedSize(79, 45);
    m_okButton->setText(Tr(context, "BannedView.OkButton"));
    buttonRow->addWidget(m_okButton);
    row->addWidget(buttons);

    connect(m_okButton, &QPushButton::clicked, this, &BannedViewQt::QtSlotOkButtonClicked);
    return m_center;
}

void BannedViewQt::PrepareToShow()
{
    switch (m_reason) {
    case kTemporaryBanned:
        SetBannedText("BannedView.TemporaryBanned");
        return;
    case kNone:
        break;
    }
    HV_ASSERT(false);
}

void BannedViewQt::SetBannedText(const char* key)
{
    m_text->setText(Tr("", key));
}

void BannedViewQt::Activate()
{
    PrepareToShow();
    m_okButton->setFocus();
}

void BannedViewQt::QtSlotOkButtonClicked()
{
    OkClicked.Emit();
}

} // namespace launcher
