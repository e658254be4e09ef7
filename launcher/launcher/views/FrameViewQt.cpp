#include "launcher/views/FrameViewQt.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "launcher/widgets/FrameWidgets.h"

namespace launcher {

FrameViewQt::FrameViewQt() = default;
FrameViewQt::~FrameViewQt() = default;

QWidget* FrameViewQt::CreateWidget(QWidget* parent)
{
    if (m_frame != nullptr)
        return m_frame;
    m_frame = new QWidget(parent);
    m_frame->setObjectName(QStringLiteral("Frame"));
    m_frame->setAttribute(Qt::WA_StyledBackground);
    m_layout = new QVBoxLayout(m_frame);
    m_layout->setContentsMargins(1, 1, 1, 1);
    m_layout->setSpacing(0);

    m_header = new widgets::Widget(m_frame);
    m_header->setObjectName(QStringLiteral("FrameHeader"));
    m_header->setAttribute(Qt::WA_StyledBackground);
    m_header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(10, 0, 9, 0);
    row->setSpacing(6);
    auto* title = new QLabel(QCoreApplication::translate("FrameView", "FrameView.Title"), m_header);
    title->setObjectName(QStringLiteral("FrameTitle"));
    row->addWidget(title);
    row->addStretch(1);
    m_minimize = new widgets::ApplicationMinimizeButton(m_header);
    m_minimize->setObjectName(QStringLiteral("MinimizeButton"));
    m_minimize->setFixedSize(kButtonSize, kButtonSize);
    m_quit = new widgets::ApplicationQuitButton(m_header);
    m_quit->setObjectName(QStringLiteral("QuitButton"));
    m_quit->setFixedSize(kButtonSize, kButtonSize);
    row->addWidget(m_minimize);
    row->addWidget(m_quit);
    m_layout->addWidget(m_header);

    QObject::connect(m_minimize, &QPushButton::clicked, m_frame, [this] { m_frame->window()->showMinimized(); });
    QObject::connect(m_quit, &QPushButton::clicked, m_frame, [this] { m_frame->window()->close(); });
    return m_frame;
}

void FrameViewQt::PrepareToShow() {}

void FrameViewQt::SetContent(QWidget* page)
{
    CreateWidget(nullptr);
    if (m_content == page)
        return;
    if (m_content != nullptr) {
        m_layout->removeWidget(m_content);
        m_content->hide();
    }
    m_content = page;
    if (page != nullptr) {
        m_layout->addWidget(page, 1);
        page->show();
    }
}

} // namespace launcher
