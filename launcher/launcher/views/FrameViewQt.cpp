/*
 * Builds a window frame: a thin header with a drag area and two buttons, above an empty grid for
 * the content. CreateWidget has to run before the show and hide methods, because they use the
 * widget pointers that SetUpUi stores in m_ui. Button clicks are passed on as MinimizeClicked and
 * QuitClicked, so minimizing and quitting are left to whoever listens.
 */
#include "launcher/views/FrameViewQt.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "launcher/utils/FormBuilding.h"
#include "launcher/widgets/FrameWidgets.h"

namespace launcher {

using utils::Named;
using utils::NamedLayout;
using utils::Tr;

FrameViewQt::FrameViewQt() = default;
FrameViewQt::~FrameViewQt() = default;

QWidget* FrameViewQt::CreateWidget(QWidget* parent)
{
    // A second call would overwrite the pointers in m_ui while the first page still exists, so the
    // page may be built once per object.
    HV_ASSERT(m_page == nullptr);
    m_page = new QWidget(parent);
    SetUpUi(m_page);
    connect(m_ui.myMinimizeButton, &QPushButton::clicked, this, &FrameViewQt::QtSlotMinimizeButtonClicked);
    connect(m_ui.myQuitButton, &QPushButton::clicked, this, &FrameViewQt::QtSlotQuitButtonClicked);
    return m_page;
}

void FrameViewQt::SetUpUi(QWidget* page)
{
    page->setObjectName(QStringLiteral("FrameView"));
    page->resize(720, 508);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHorizontalStretch(60);
    page->setSizePolicy(policy);
    page->setMinimumSize(0, 0);
    // 16777215 is Qt's largest widget size and means that there is no upper limit.
    page->setMaximumSize(16777215, 16777215);
    page->setFocusPolicy(Qt::ClickFocus);
    page->setWindowTitle(Tr("FrameView", "__DO_NOT_TRANSLATE__"));

    m_ui.verticalLayout = NamedLayout<QVBoxLayout>(page, "verticalLayout", 0, QMargins());

    m_ui.myFrameViewBorder = Named<QWidget>(page, "myFrameViewBorder");
    m_ui.myFrameViewBorder->setStyleSheet(
        QStringLiteral("QWidget#myFrameViewBorder\n{\n\tborder-image: url(:/frame/border) 2 2 2 2;\n"
                       "    border-width: 2;\n}"));
    // The margins equal the 2 pixel border drawn by the style sheet above, so the contents do not
    // cover it. Change both together.
    m_ui.verticalLayout_2 = NamedLayout<QVBoxLayout>(m_ui.myFrameViewBorder, "verticalLayout_2", 0, QMargins(2, 2, 2, 2));

    m_ui.myFrameHeader = Named<QWidget>(m_ui.myFrameViewBorder, "myFrameHeader");
    m_ui.myFrameHeader->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Equal minimum and maximum heights fix the header at 14 pixels, the size of its square
    // buttons, while its width stays free.
    m_ui.myFrameHeader->setMinimumSize(0, 14);
    m_ui.myFrameHeader->setMaximumSize(16777215, 14);
    m_ui.myFrameHeader->setStyleSheet(
        QStringLiteral("QWidget#myFrameHeader\n{\n\tborder-image: url(:/frame/header) 0 0 0 0;\t\n\tborder-width: 0;\n}"));
    m_ui.horizontalLayout_2 = NamedLayout<QHBoxLayout>(m_ui.myFrameHeader, "horizontalLayout_2", 1, QMargins());

    m_ui.myFrameHeaderDraggable = Named<widgets::Widget>(m_ui.myFrameHeader, "myFrameHeaderDraggable");
    // Expanding takes all the width the fixed buttons leave, which keeps them at the right edge.
    m_ui.myFrameHeaderDraggable->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_ui.horizontalLayout_2->addWidget(m_ui.myFrameHeaderDraggable);

    m_ui.myMinimizeButton = Named<widgets::ApplicationMinimizeButton>(m_ui.myFrameHeader, "myMinimizeButton");
    m_ui.myMinimizeButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_ui.myMinimizeButton->setFixedSize(14, 14);
    m_ui.horizontalLayout_2->addWidget(m_ui.myMinimizeButton);

    m_ui.myQuitButton = Named<widgets::ApplicationQuitButton>(m_ui.myFrameHeader, "myQuitButton");
    m_ui.myQuitButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_ui.myQuitButton->setFixedSize(14, 14);
    m_ui.horizontalLayout_2->addWidget(m_ui.myQuitButton);
    m_ui.verticalLayout_2->addWidget(m_ui.myFrameHeader);

    m_ui.widget = Named<QWidget>(m_ui.myFrameViewBorder, "widget");
    m_ui.widget->setStyleSheet(QString());
    m_ui.horizontalLayout = NamedLayout<QHBoxLayout>(m_ui.widget, "horizontalLayout", 0, QMargins());
    // Created without a parent; addLayout below hands it over to horizontalLayout.
    m_ui.myFrameLayout = new QGridLayout();
    m_ui.myFrameLayout->setObjectName(QStringLiteral("myFrameLayout"));
    m_ui.horizontalLayout->addLayout(m_ui.myFrameLayout);
    m_ui.verticalLayout_2->addWidget(m_ui.widget);

    m_ui.verticalLayout->addWidget(m_ui.myFrameViewBorder);
}

// The buttons are children of the header and disappear with it, and the layout gives the freed
// height to the content.
void FrameViewQt::HideHeader()
{
    m_ui.myFrameHeader->hide();
}

void FrameViewQt::ShowHeader()
{
    m_ui.myFrameHeader->show();
}

void FrameViewQt::HideQuitButton()
{
    // A child hidden explicitly stays hidden when its parent is shown again, so ShowHeader does
    // not bring this button back; ShowQuitButton does.
    m_ui.myQuitButton->setVisible(false);
}

void FrameViewQt::ShowQuitButton()
{
    m_ui.myQuitButton->setVisible(true);
}

void FrameViewQt::QtSlotMinimizeButtonClicked()
{
    MinimizeClicked.Emit();
}

void FrameViewQt::QtSlotQuitButtonClicked()
{
    QuitClicked.Emit();
}

} // namespace launcher
