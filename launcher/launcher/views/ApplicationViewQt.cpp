#include "launcher/views/ApplicationViewQt.h"

#include "launcher/utils/win/PlatformUtils.h"
#include "launcher/widgets/FrameWidgets.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

ApplicationViewQt::ApplicationViewQt(hv::common::SharedPtr<controllers::Configuration> configuration,
                                     hv::common::SharedPtr<controllers::Session> session,
                                     hv::common::SharedPtr<FrameViewQt> frame)
    : m_configuration(std::move(configuration)), m_session(std::move(session)), m_frame(std::move(frame))
{
}

ApplicationViewQt::~ApplicationViewQt()
{
    delete m_window;
}

void ApplicationViewQt::Start()
{
    m_configuration->countryListPath = utils::GetBaseDirectory() + "data/resources/" + "country_list.txt";
    if (m_window != nullptr)
        return;
    m_window = new widgets::Window();
    m_window->setObjectName(QStringLiteral("MainWindow"));
    m_window->setWindowTitle(QStringLiteral("Corvane Game Launcher"));
    m_window->setFixedSize(kWidth, kHeight);
    auto* central = new QWidget(m_window);
    central->setObjectName(QStringLiteral("Central"));
    central->resize(kWidth, kHeight);
    m_window->setCentralWidget(central);
    m_pages = new StackWidget(central, false);
}

void ApplicationViewQt::AddPage(const hv::common::String& name, QWidget* page)
{
    m_pages->AddWidget(name, page);
}

void ApplicationViewQt::ShowPage(const hv::common::String& name)
{
    m_pages->ShowWidget(name);
}

void ApplicationViewQt::ShowWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace launcher
