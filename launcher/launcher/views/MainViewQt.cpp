#include "launcher/views/MainViewQt.h"

#include <cstdlib>

#include <QMessageBox>

#include "hv/common/Logger.h"
#include "launcher/controllers/Constants.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/Migration.h"
#include "launcher/controllers/StartOptions.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/utils/win/PlatformUtils.h"

namespace launcher {

using hv::common::SharedPtr;
using hv::common::String;

MainViewQt::MainViewQt(SharedPtr<controllers::Session> session, SharedPtr<controllers::Configuration> configuration,
                       SharedPtr<controllers::Profile> profile, SharedPtr<controllers::Game> game,
                       SharedPtr<controllers::DebugOverrides> debugOverrides, SharedPtr<StartUpViewQt> startUp,
                       SharedPtr<ApplicationViewQt> application, SharedPtr<DebugViewQt> debug)
    : m_session(std::move(session)),
      m_configuration(std::move(configuration)),
      m_profile(std::move(profile)),
      m_game(std::move(game)),
      m_debugOverrides(std::move(debugOverrides)),
      m_startUp(std::move(startUp)),
      m_application(std::move(application)),
      m_debug(std::move(debug))
{
}

MainViewQt::~MainViewQt() = default;

String MainViewQt::LanguageFile(const String& dataFolder, const String& code)
{
    return dataFolder + "localization/" + code + ".txt";
}

void MainViewQt::Start(hv::common::CommandLine& commandLine, const String& version,
                       SharedPtr<hv::common::Localization> localization)
{
    m_version = version;
    const String base = utils::GetBaseDirectory();
    hv::common::HybridArray<String> missing;
    if (!controllers::ApplyStartOptions(commandLine, base, *m_configuration, *m_debugOverrides, missing)) {
        String names;
        for (uint32_t i = 0; i < missing.Count(); ++i)
            names += String(i == 0 ? "" : ", ") + missing.At(i);
        HV_LOG_ERROR << "Missing required arguments: " << names;
        hv::common::Logger::Get(0).Flush();
        QMessageBox::critical(nullptr, QStringLiteral("Corvane Game Launcher"),
                              QStringLiteral("Missing required arguments: ") + utils::StringToQString(names));
        std::exit(1);
    }
    if (!controllers::ApplyDemoAuthority(commandLine, *m_configuration)) {
        hv::common::Logger::Get(0).Flush();
        QMessageBox::critical(nullptr, QStringLiteral("Corvane Game Launcher"),
                              QStringLiteral("The demo authority given cannot be used."));
        std::exit(1);
    }

    controllers::MigrateOldSettings(base + "Settings.ini", m_configuration, m_session,
                                    SharedPtr<controllers::CredentialStore>(new controllers::SecretServiceStore()));

    const String dataFolder = m_configuration->dataFolder;
    localization->Load(LanguageFile(dataFolder, m_configuration->languageCode),
                       LanguageFile(dataFolder, String(controllers::kDefaultLanguageCode)));
    if (localization->LanguageFileFailed())
        HV_LOG_ERROR << "Could not read the language file for " << m_configuration->languageCode;

    m_application->Start();
    QObject::connect(m_startUp.Get(), &StartUpViewQt::QtSignalFinished, m_application.Get(),
                     &ApplicationViewQt::ShowLogIn);
    QWidget* page = m_startUp->CreateWidget(nullptr);
    m_application->AddPage(String(kStartUpPage), page);
    m_startUp->PrepareToShow();
    m_application->ShowPage(String(kStartUpPage));
    m_application->ShowWindow();
}

} // namespace launcher
