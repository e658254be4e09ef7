/*
 * Builds the patching page once as a tree of Qt widgets and afterwards changes only its sheets,
 * progress, ring and line of text. CreateWidget has to run first: it fills the member pointers
 * that the other methods test, and until then those methods change nothing on screen. The ring and
 * text methods go through CallInGuiThread before they touch a widget. The header and splash
 * methods set style sheets directly, so they belong on the GUI thread.
 */
#include "launcher/views/PatchViewQt.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Labels.h"

namespace launcher {

using utils::Named;
using utils::NamedLayout;
using utils::Tr;

PatchViewQt::PatchViewQt(hv::common::SharedPtr<controllers::Configuration> configuration)
    : m_configuration(std::move(configuration))
{
}

// Deletes no widget: the members are plain pointers, and the page's lifetime is left to Qt's
// parent-child tree.
PatchViewQt::~PatchViewQt() = default;

QWidget* PatchViewQt::CreateWidget(QWidget* parent)
{
    // A later call gets the first page back, and its parent argument is ignored.
    if (m_page != nullptr)
        return m_page;
    const char* context = "PatchView";
    m_page = Named<QWidget>(parent, "PatchView");
    m_page->resize(600, 360);
    m_page->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    m_page->setMinimumSize(200, 300);
    m_page->setMaximumSize(600, 360);
    m_page->setWindowTitle(Tr(context, "__DO_NOT_TRANSLATE__"));
    auto* outer = NamedLayout<QVBoxLayout>(m_page, "verticalLayout_2", -1, QMargins());

    auto* background = Named<QWidget>(m_page, "myPatchViewBackground");
    background->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    background->setMinimumSize(200, 300);
    background->setMaximumSize(600, 360);
    // The selector names the widget's own object name, so the black does not spread to the child
    // widgets. Renaming the widget without its sheet would lose the background; the other sheets
    // here depend on their names in the same way.
    background->setStyleSheet(QStringLiteral("QWidget#myPatchViewBackground\n{\n\tbackground: black;\n}"));
    outer->addWidget(background);
    auto* column = NamedLayout<QVBoxLayout>(background, "verticalLayout", 0, QMargins(1, 1, 1, 1));

    m_header = Named<QWidget>(background, "myHeader");
    m_header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_header->setMinimumSize(200, 59);
    m_header->setMaximumSize(600, 59);
    m_header->setStyleSheet(QStringLiteral("QWidget#myHeader\n{\n\tbackground-image: url(:/background/header);\n}"));
    NamedLayout<QVBoxLayout>(m_header, "verticalLayout_3", -1, QMargins());
    column->addWidget(m_header);

    auto* middle = Named<QWidget>(background, "myMiddle");
    column->addWidget(middle);
    auto* row = NamedLayout<QHBoxLayout>(middle, "horizontalLayout_5", 0, QMargins());
    // Equal expanding spacers on both sides keep the splash centred, whatever the page's width.
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* splash = Named<QWidget>(middle, "mySplashBackground");
    splash->setStyleSheet(QStringLiteral("QWidget#mySplashBackground\n{\n\tbackground-color: rgba(0, 0, 0, 128);\n}"));
    row->addWidget(splash);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* splashColumn = NamedLayout<QVBoxLayout>(splash, "verticalLayout_4", 0, QMargins());

    m_splashBody = Named<QWidget>(splash, "mySplashBody");
    m_splashBody->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // At the full page height of 360, the margins take 2 pixels and the header 59, which leaves
    // 299: 240 for this body and 59 for the spacer under it.
    m_splashBody->setFixedSize(200, 240);
    m_splashBody->setStyleSheet(
        QStringLiteral("QWidget#mySplashBody\n{\t\n\tbackground-image: url(:/background/default-splash);\n}\n"));
    splashColumn->addWidget(m_splashBody);
    splashColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* body = NamedLayout<QVBoxLayout>(m_splashBody, "verticalLayout_6", 0, QMargins());

    m_progress = Named<widgets::AnimatedWidget>(m_splashBody, "myProgressWidget");
    m_progress->setMinimumSize(200, 57);
    // The upper limit is never reached: the body is 240 high and the bottom strip takes 57 of it,
    // so at most 183 are left here.
    m_progress->setMaximumSize(200, 1000);
    NamedLayout<QHBoxLayout>(m_progress, "horizontalLayout_3", 0, QMargins());
    body->addWidget(m_progress);

    auto* bottom = Named<QWidget>(m_splashBody, "mySplashBottomWidget");
    bottom->setFixedSize(200, 57);
    bottom->setStyleSheet(QStringLiteral("#mySplashBottomWidget{\n\tbackground-color: rgba(0, 0, 0, 128);\n}"));
    body->addWidget(bottom);
    auto* bottomColumn = NamedLayout<QVBoxLayout>(bottom, "verticalLayout_5", 0, QMargins());
    auto* ringGrid = new QGridLayout();
    ringGrid->setObjectName(QStringLiteral("myProgressLayout"));
    bottomColumn->addLayout(ringGrid);
    m_ring = Named<widgets::LoadingLabel>(bottom, "myProgressCircle");
    m_ring->setFixedSize(32, 32);
    // Centred in the grid's only cell. The ring takes 32 of the strip's 57 pixels, leaving at most
    // 25 for the text below it.
    ringGrid->addWidget(m_ring, 0, 0, Qt::AlignCenter);

    m_info = Named<QLabel>(bottom, "myInfoLabel");
    m_info->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    QPalette palette = m_info->palette();
    // White is set for each of the three groups, so the text does not change colour when the
    // window loses focus or the label is disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setBrush(group, role, QBrush(QColor(255, 255, 255)));
    }
    m_info->setPalette(palette);
    QFont font(QStringLiteral("Arial"), 9);
    font.setBold(true);
    m_info->setFont(font);
    m_info->setStyleSheet(QStringLiteral("color:white;"));
    m_info->setAlignment(Qt::AlignCenter);
    // The first text of the page; ShowPatchingText replaces it, and no method here sets it back.
    m_info->setText(Tr(context, "PatchView.InfoLabel.CheckingForUpdate"));
    bottomColumn->addWidget(m_info);
    return m_page;
}

void PatchViewQt::PrepareToShow()
{
    const controllers::Configuration::Product product = m_configuration->GetProduct();
    const QString image = utils::StringToQString(product.splashImage);
    // Returning early leaves the present sheet in place: the default splash, or the picture of an
    // earlier call. An image name of nothing but spaces counts as empty.
    if (m_splashBody == nullptr || image.trimmed().isEmpty())
        return;
    // Outside data: quoted, and refused when it could break out of the quotes.
    const QString url = utils::StyleSheetImageUrl(image);
    if (url.isEmpty())
        return;
    // The helper's result has to be the complete image expression, since the sheet adds nothing
    // around it. The new sheet replaces the whole old one, so it must name the same widget again.
    m_splashBody->setStyleSheet(QStringLiteral("QWidget#mySplashBody{background-image: %1}").arg(url));
}

void PatchViewQt::UseMiniHeader()
{
    // Replaces only the picture: the header keeps the fixed height of 59 that CreateWidget gave
    // it.
    if (m_header != nullptr)
        m_header->setStyleSheet(QStringLiteral("QWidget#myHeader{ background-image: url(:/background/miniheader); }"));
}

void PatchViewQt::UseFullHeader()
{
    if (m_header != nullptr)
        m_header->setStyleSheet(QStringLiteral("QWidget#myHeader{ background-image: url(:/background/header); }"));
}

void PatchViewQt::SetProgress(float fraction)
{
    if (m_progress != nullptr)
        m_progress->SetProgress(fraction);
}

void PatchViewQt::StartProgressAnimation()
{
    // A false result ends this call before the ring is touched; only a call for which the helper
    // returns true goes on. The stop and text methods follow the same pattern.
    if (!utils::CallInGuiThread(this, &PatchViewQt::StartProgressAnimation))
        return;
    if (m_ring != nullptr)
        m_ring->Start();
}

void PatchViewQt::StopProgressAnimation()
{
    if (!utils::CallInGuiThread(this, &PatchViewQt::StopProgressAnimation))
        return;
    if (m_ring != nullptr)
        m_ring->Stop();
}

void PatchViewQt::ShowPatchingText()
{
    if (!utils::CallInGuiThread(this, &PatchViewQt::ShowPatchingText))
        return;
    // The context is written out again here and has to stay equal to the one in CreateWidget for
    // both texts to be looked up in the same place.
    if (m_info != nullptr)
        m_info->setText(Tr("PatchView", "PatchView.InfoLabel.Patch"));
}

} // namespace launcher
