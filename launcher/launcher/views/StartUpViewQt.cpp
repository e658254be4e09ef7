#include "launcher/views/StartUpViewQt.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>

#include "launcher/utils/LauncherStyle.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/widgets/FrameWidgets.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

StartUpViewQt::StartUpViewQt(hv::common::SharedPtr<controllers::Configuration> configuration,
                             hv::common::SharedPtr<controllers::Game> game,
                             hv::common::SharedPtr<controllers::InstalledFiles> installedFiles,
                             hv::common::SharedPtr<controllers::DebugOverrides> debugOverrides,
                             hv::common::SharedPtr<PatchViewQt> patch,
                             hv::common::SharedPtr<NetworkIssueViewQt> networkIssue,
                             hv::common::SharedPtr<ServiceUnavailableViewQt> serviceUnavailable,
                             hv::common::SharedPtr<SettingsViewQt> settings, hv::common::SharedPtr<FrameViewQt> frame)
    : m_configuration(std::move(configuration)),
      m_game(std::move(game)),
      m_installedFiles(std::move(installedFiles)),
      m_debugOverrides(std::move(debugOverrides)),
      m_patch(std::move(patch)),
      m_networkIssue(std::move(networkIssue)),
      m_serviceUnavailable(std::move(serviceUnavailable)),
      m_settings(std::move(settings)),
      m_frame(std::move(frame))
{
}

StartUpViewQt::~StartUpViewQt()
{
    delete m_window;
}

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
    m_frame->GetFrameLayout()->addWidget(center, 0, 0);
    return frame;
}

void StartUpViewQt::Start()
{
    if (!utils::CallInGuiThread(this, &StartUpViewQt::Start))
        return;
    if (m_window == nullptr) {
        m_window = new widgets::Window();
        m_window->setObjectName(QStringLiteral("StartUpWindow"));
        m_window->setContentsMargins(0, 0, 0, 0);
        m_window->setWindowTitle(QCoreApplication::translate("AllViews", "AllViews.WindowTitle"));
        m_window->setStyleSheet(LauncherStyle::StyleSheet());
        m_window->setCentralWidget(CreateWidget(m_window));
        m_window->setFixedSize(kWidth, kHeight);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        m_window->move(screen.center() - m_window->rect().center());
    }
    m_window->show();
    PrepareToShow();
}

void StartUpViewQt::HideWindow()
{
    if (!utils::CallInGuiThread(this, &StartUpViewQt::HideWindow))
        return;
    if (m_window != nullptr)
        m_window->hide();
}

void StartUpViewQt::PrepareToShow()
{
    if (m_started)
        return;
    m_started = true;
    // After the window has been shown, so that the page is seen meanwhile.
    QTimer::singleShot(0, this, &StartUpViewQt::RunStartUp);
}

void StartUpViewQt::RunStartUp()
{
    StartUpFinished.Emit();
}

} // namespace launcher
