/*
 * Greets a new user by name and raises Continue when the button is pressed. CreateWidget builds
 * the page once with neutral content; PrepareToShow then fills in the name from the session and
 * the picture from the configuration, and needs the page to exist. Refresh does the same from any
 * thread. The button is disabled by a press and comes back through PrepareToShow or SetEnabled.
 */
#include "launcher/views/WelcomeViewQt.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/Sound.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"

namespace launcher {

using hv::common::SharedPtr;
using utils::FixSize;
using utils::Named;
using utils::NamedLayout;
using utils::Tr;

namespace {
constexpr const char* kContext = "WelcomeView";
constexpr int kUnbounded = 16777215;

// Makes one horizontal band of the page with a background picture. The height also selects the
// width rule: 59, used by the header, leaves the width free, while any other height fixes it at
// 600. A new band of height 59 would therefore get the header's rule too.
QWidget* Strip(QWidget* parent, const char* name, int height, const char* image)
{
    auto* strip = Named<QWidget>(parent, name);
    strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    strip->setMinimumSize(height == 59 ? 0 : 600, height);
    strip->setMaximumSize(height == 59 ? kUnbounded : 600, height);
    strip->setStyleSheet(
        QStringLiteral("QWidget#%1\n{\n\tbackground-image: url(%2);\n}").arg(QLatin1String(name), QLatin1String(image)));
    return strip;
}
} // namespace

WelcomeViewQt::WelcomeViewQt(SharedPtr<controllers::Session> session,
                             SharedPtr<controllers::Configuration> configuration)
    : m_session(std::move(session)), m_configuration(std::move(configuration))
{
}

WelcomeViewQt::~WelcomeViewQt() = default;

// Later calls return the page already built and ignore their parent argument.
QWidget* WelcomeViewQt::CreateWidget(QWidget* parent)
{
    if (m_page != nullptr)
        return m_page;
    m_page = new QWidget(parent);
    m_page->setObjectName(QStringLiteral("WelcomeView"));
    FixSize(m_page, 600, 360);
    m_page->setAutoFillBackground(true);
    m_page->setWindowTitle(Tr(kContext, "__DO_NOT_TRANSLATE__"));
    auto* pageColumn = NamedLayout<QVBoxLayout>(m_page, "verticalLayout_11", 0, QMargins());
    auto* background = Named<QWidget>(m_page, "myWelcomeViewBackground");
    FixSize(background, 600, 360);
    pageColumn->addWidget(background);
    auto* strips = NamedLayout<QVBoxLayout>(background, "verticalLayout_4", 0, QMargins());
    strips->setSizeConstraint(QLayout::SetFixedSize);

    QWidget* header = Strip(background, "myHeader", 59, ":/background/header");
    auto* headerRow = NamedLayout<QHBoxLayout>(header, "horizontalLayout_7", 0, QMargins(110, 0, 0, 0));
    auto* caption = Named<widgets::Caption>(header, "myWelcomeCaption");
    caption->setMinimumSize(600, 0);
    caption->setMaximumSize(600, kUnbounded);
    caption->setText(Tr(kContext, "WelcomeView.Caption"));
    headerRow->addWidget(caption);
    strips->addWidget(header);

    // Kept as a member because PrepareToShow may swap its picture for the product's.
    m_middle = Strip(background, "myWelcomeViewMiddle", 150, ":/background/normal");
    auto* middleColumn = NamedLayout<QVBoxLayout>(m_middle, "verticalLayout_5", 0, QMargins());
    middleColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    strips->addWidget(m_middle);

    QWidget* footer = Strip(background, "myFooter", 150, ":/background/footer");
    auto* footerColumn = NamedLayout<QVBoxLayout>(footer, "verticalLayout_16", 5, QMargins(15, 5, 15, 5));
    auto* greeting = Named<QWidget>(footer, "myRightForm");
    auto* greetingColumn = NamedLayout<QVBoxLayout>(greeting, "verticalLayout_2", 0, QMargins(0, 10, 15, 0));
    m_header = Named<QLabel>(greeting, "myHeaderLabel");
    m_header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont font(QStringLiteral("Arial"), 10);
    font.setBold(true);
    m_header->setFont(font);
    m_header->setWordWrap(true);
    // This is the raw template, with any placeholder still in it; PrepareToShow has to run before
    // the page is seen.
    m_header->setText(Tr(kContext, "WelcomeView.HeaderLabel"));
    greetingColumn->addWidget(m_header);
    footerColumn->addWidget(greeting);

    auto* row = Named<QWidget>(footer, "myLeftForm");
    auto* rowLayout = NamedLayout<QHBoxLayout>(row, "horizontalLayout_5", 0, QMargins());
    auto* info = Named<widgets::Label>(row, "myInfoLabel");
    info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    info->setWordWrap(true);
    info->setText(Tr(kContext, "WelcomeView.InfoLabel"));
    rowLayout->addWidget(info);
    rowLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* buttonColumnWidget = Named<QWidget>(row, "myRightButton");
    buttonColumnWidget->setMinimumSize(0, 45);
    auto* buttonColumn = NamedLayout<QVBoxLayout>(buttonColumnWidget, "verticalLayout", 0, QMargins());
    buttonColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_letsGo = Named<widgets::PushButton>(buttonColumnWidget, "myLetsGoButton");
    m_letsGo->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Only a minimum width is set, so the button can grow with a longer translation.
    m_letsGo->setMinimumSize(96, 45);
    m_letsGo->setStyleSheet(QStringLiteral("padding-left: 5px;\npadding-right: 5px;"));
    m_letsGo->setText(Tr(kContext, "WelcomeView.LetsGoButton"));
    buttonColumn->addWidget(m_letsGo);
    rowLayout->addWidget(buttonColumnWidget);
    footerColumn->addWidget(row);
    strips->addWidget(footer);

    connect(m_letsGo, &QPushButton::clicked, this, &WelcomeViewQt::QtSlotLetsGoPressed);
    return m_page;
}

// Works on a copy, because replace changes the string it is called on. "Hi __REPLACE_USERNAME__!"
// with the name "Ann" gives "Hi Ann!"; a template without the placeholder comes back unchanged,
// and an empty name just removes it.
QString WelcomeViewQt::Greeting(const QString& templateText, const QString& userName)
{
    // QString::replace inserts the name once and searches on after it.
    QString text = templateText;
    return text.replace(QLatin1String(kUserNamePlaceholder), userName, Qt::CaseSensitive);
}

// Has to run before each showing, since the last press left the button disabled and the name or
// product may have changed.
void WelcomeViewQt::PrepareToShow()
{
    m_letsGo->setEnabled(true);
    const QString name = utils::StringToQString(m_session->GetUserInfo().userName);
    // Starts from the translated template each time and not from the label's text, where the
    // placeholder is gone after the first replacement.
    m_header->setText(Greeting(Tr(kContext, "WelcomeView.HeaderLabel"), name));
    const controllers::Configuration::Product product = m_configuration->GetProduct();
    const QString image = utils::StyleSheetImageUrl(utils::StringToQString(product.registerAccountBackgroundImage));
    // With no usable picture the band keeps the one it has. A new sheet replaces the old one
    // completely, so it has to repeat the selector. The value goes in without url() around it,
    // unlike in Strip, so StyleSheetImageUrl has to supply the complete value.
    if (!image.isEmpty())
        m_middle->setStyleSheet(QStringLiteral("QWidget#myWelcomeViewMiddle{background-image: %1}").arg(image));
    utils::Sound::Play(utils::Sound::RegistrationComplete);
}

// Repeats the whole preparation, so the sound plays again and the button is enabled again.
void WelcomeViewQt::Refresh()
{
    if (!utils::CallInGuiThread(this, &WelcomeViewQt::Refresh))
        return;
    PrepareToShow();
}

// Does nothing before the page is built. Unlike Refresh it does not switch threads, so it has to
// be called on the GUI thread.
void WelcomeViewQt::SetEnabled(bool enabled)
{
    if (m_letsGo != nullptr)
        m_letsGo->setEnabled(enabled);
}

void WelcomeViewQt::QtSlotLetsGoPressed()
{
    // Disabled before the signal, so one press gives one Continue. In the other order, a handler
    // that calls SetEnabled(true) straight away would have its change overwritten here.
    m_letsGo->setEnabled(false);
    Continue.Emit();
}

} // namespace launcher
