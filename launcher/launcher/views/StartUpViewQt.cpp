#include "launcher/views/StartUpViewQt.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "launcher/widgets/PageContainers.h"

namespace launcher {

StartUpViewQt::StartUpViewQt(hv::common::SharedPtr<controllers::Configuration> configuration,
                             hv::common::SharedPtr<controllers::InstalledFiles> installedFiles,
                             hv::common::SharedPtr<controllers::DebugOverrides> debugOverrides,
                             hv::common::SharedPtr<FrameViewQt> frame)
    : m_configuration(std::move(configuration)),
      m_installedFiles(std::move(installedFiles)),
      m_debugOverrides(std::move(debugOverrides)),
      m_frame(std::move(frame))
{
}

StartUpViewQt::~StartUpViewQt() = default;

QWidget* StartUpViewQt::CreateWidget(QWidget* parent)
{
    if (m_page != nullptr)
        return m_frame->GetWidget();
    QWidget* frame = m_frame->CreateWidget(parent);
    auto* center = new CenterWidget(frame);
    center->setObjectName(QStringLiteral("StartUpPage"));
    center->setAttribute(Qt::WA_StyledBackground);
    m_page = new QWidget();
    m_page->setObjectName(QStringLiteral("StartUpPanel"));
    m_page->setAttribute(Qt::WA_StyledBackground);
    m_page->setFixedSize(420, 180);
    auto* column = new QVBoxLayout(m_page);
    column->setContentsMargins(24, 24, 24, 24);
    auto* caption = new QLabel(QCoreApplication::translate("StartUpView", "StartUpView.Caption"), m_page);
    caption->setObjectName(QStringLiteral("StartUpCaption"));
    caption->setAlignment(Qt::AlignCenter);
    m_status = new QLabel(QCoreApplication::translate("StartUpView", "StartUpView.Starting"), m_page);
    m_status->setObjectName(QStringLiteral("StartUpStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    column->addWidget(m_status);
    center->SetWidget(m_page);
    m_frame->SetContent(center);
    return frame;
}

void StartUpViewQt::PrepareToShow() {}

} // namespace launcher
