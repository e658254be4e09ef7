/*
 * Builds the page shown while a game runs: a white caption and a white line of text, both centred,
 * with a spacer above and one below that hold them at mid-height. CreateWidget wraps a plain page
 * in a CenterWidget and has Ui_GameRunningView fill that page. Nothing is asked of any service, so
 * the page is complete once it is built.
 */
#include "launcher/views/GameRunningViewQt.h"

#include <QMetaObject>
#include <QVBoxLayout>

#include "hv/common/Assert.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

using utils::Named;
using utils::NamedLayout;

void Ui_GameRunningView::setupUi(QWidget* GameRunningView)
{
    if (GameRunningView->objectName().isEmpty())
        GameRunningView->setObjectName(QStringLiteral("GameRunningView"));
    GameRunningView->resize(400, 300);
    verticalLayout = NamedLayout<QVBoxLayout>(GameRunningView, "verticalLayout", 0, QMargins(0, 0, 0, 0));
    widget = Named<QWidget>(GameRunningView, "widget");
    verticalLayout_2 = NamedLayout<QVBoxLayout>(widget, "verticalLayout_2", 0, QMargins(0, 0, 0, 0));
    verticalLayout_2->addItem(utils::VerticalSpacer());
    label = Named<widgets::Caption>(widget, "label");
    label->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    label->setAlignment(Qt::AlignCenter);
    verticalLayout_2->addWidget(label);
    label_2 = Named<widgets::Text>(widget, "label_2");
    label_2->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    label_2->setAlignment(Qt::AlignCenter);
    verticalLayout_2->addWidget(label_2);
    verticalLayout_2->addItem(utils::VerticalSpacer());
    verticalLayout->addWidget(widget);
    // Last, because it writes into both labels.
    retranslateUi(GameRunningView);
    QMetaObject::connectSlotsByName(GameRunningView);
}

void Ui_GameRunningView::retranslateUi(QWidget* GameRunningView)
{
    GameRunningView->setWindowTitle(utils::Tr("GameRunningView", "__DO_NOT_TRANSLATE__"));
    label->setText(utils::Tr("GameRunningView", "GameRunningView.Caption"));
    label_2->setText(utils::Tr("GameRunningView", "GameRunningView.DoNotExitTheLauncherText"));
}

GameRunningViewQt::~GameRunningViewQt() = default;

QWidget* GameRunningViewQt::CreateWidget(QWidget* parent)
{
    // Built once: a second call returns the first widget and ignores the parent it is given.
    if (m_center != nullptr)
        return m_center;
    // The caller gets this outer widget; Page() gives the inner one that the form fills.
    m_center = new CenterWidget(parent);
    m_page = new QWidget(m_center);
    m_center->SetWidget(m_page);
    m_ui.setupUi(m_page);
    return m_center;
}

void GameRunningViewQt::PrepareToShow()
{
    // The assertion marks any call as the caller's mistake.
    HV_ASSERT(false);
}

} // namespace launcher
