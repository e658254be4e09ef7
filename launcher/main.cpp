// The launcher program: start in a fixed order, the event loop, and the
// shut-down that saves the user's settings.

#include <dlfcn.h>

#include <fstream>
#include <optional>

#include <QApplication>
#include <QDBusConnection>
#include <QOpenGLContext>
#include <QWidget>

#include "hv/clientbox/NetworkInformation.h"
#include "hv/common/CommandLine.h"
#include "hv/common/Localization.h"
#include "hv/common/Logger.h"
#include "hv/common/ServiceLocator.h"
#include "hv/common/win/File.h"
#include "hv/logger/Backends.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/ConfigurationController.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/utils/LauncherStyle.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/utils/win/PlatformUtils.h"
#include "launcher/views/MainViewQt.h"

using hv::common::File;
using hv::common::ServiceLocator;
using hv::common::SharedPtr;
using hv::common::String;

// Qt's own setter, without a public header: the web engine sets the same
// context up when it is loaded before the application object.
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

constexpr const char* kWebModule = "CorvaneGameLauncherWeb.so";
constexpr const char* kSoundModule = "CorvaneGameLauncherSound.so";
constexpr const char* kSecretModule = "CorvaneGameLauncherSecret.so";
QOpenGLContext* s_shareContext = nullptr;

void DeleteShareContext()
{
    if (QOpenGLContext::globalShareContext() == s_shareContext)
        qt_gl_set_global_share_context(nullptr);
    delete s_shareContext;
    s_shareContext = nullptr;
}

// A module beside the program, never closed (neither the web engine nor
// the audio libraries can be unloaded), and its entry called.
void LoadModule(const char* name, const char* entry)
{
    const QByteArray path =
        (QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name)).toLocal8Bit();
    void* module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        HV_LOG_ERROR << "Cannot load " << name << ": " << ::dlerror();
        return;
    }
    auto* start = reinterpret_cast<void (*)()>(::dlsym(module, entry));
    if (start == nullptr) {
        HV_LOG_ERROR << name << " has no entry " << entry;
        return;
    }
    start();
}

// The web engine is the heaviest of the launcher's libraries and sets up
// OpenGL as it loads; Qt Multimedia brings the audio libraries. Neither is
// needed for the start-up window: they come after it, before the pages
// that show web content or play sounds. Without them those pages show
// their fallbacks and stay silent.
void LoadPageModules()
{
    LoadModule(kSoundModule, "QelRegisterSounds");
    if (QOpenGLContext::globalShareContext() == nullptr) {
        s_shareContext = new QOpenGLContext();
        s_shareContext->create();
        qt_gl_set_global_share_context(s_shareContext);
        qAddPostRoutine(DeleteShareContext);
    }
    // The views check it as they are made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    LoadModule(kWebModule, "QelRegisterWebPanes");
}

// libsecret brings GIO and the crypto library: loaded when the automatic
// sign-in or remember-me first asks for a credential.
void LoadSecretStore()
{
    LoadModule(kSecretModule, "QelRegisterSecretStore");
}

constexpr int32_t kLogFileSize = 1048576;
// How long a second start waits for the running one to end, in
// milliseconds; the default is the launcher's usual 15 seconds.
constexpr const char* kInstanceWaitOption = "kesto_instance_wait_ms";

// The first word of the base folder's "version.txt"; "0000" without one.
String ReadVersionFile(const String& baseFolder)
{
    std::ifstream file;
    File::OpenForReading(baseFolder + "version.txt", file);
    if (!file.is_open())
        return String("0000");
    std::string word;
    file >> word;
    return String(word);
}

} // namespace

int main(int argc, char** argv)
{
    // Beside the logs, the single-instance wait and the application object.
    launcher::utils::FontConfigurationReader fonts;
    const String base = launcher::utils::GetBaseDirectory();
    const String logsFolder = base + "logs/";
    const String logFile = logsFolder + "launcher_log.txt";
    const String networkFile = logsFolder + "network_info.txt";
    File::CreateDirectory(logsFolder, false);

    hv::common::Logger& log = hv::common::Logger::Get(0);
    log.SetLevel(hv::common::kLogInfo);
    log.AddBackend(new hv::logger::DevBackend());
    log.AddBackend(new hv::logger::ConsoleBackend(true, true, -1));
    log.AddBackend(new hv::logger::FileBackend(logFile, true, true, kLogFileSize));

    // The interfaces, routes and name servers are read beside the start too;
    // the report is on disk before the launcher is configured.
    launcher::utils::StartUpThread networkReport([networkFile] {
        const String network = hv::clientbox::GetNetworkInformation();
        std::ofstream file;
        File::OpenForWriting(networkFile, file, File::kBinary);
        if (file.is_open())
            file.write(network.Utf8Data(), static_cast<std::streamsize>(network.Utf8Size() - 1));
    });

    // Start options come from the command line only.
    hv::common::CommandLine commandLine(argc, argv);
    launcher::utils::EnsureSingleInstance(
        commandLine.GetInt(String(kInstanceWaitOption), launcher::utils::kInstanceWaitMs));

    HV_LOG_INFO << " ";
    HV_LOG_INFO << "-- Starting Corvane Game Launcher --";
    HV_LOG_INFO << "Platform: PC" << ".";
    const String version = ReadVersionFile(base);
    HV_LOG_INFO << "Version: " << version << ".";
    HV_LOG_INFO << "Built: " << __DATE__ << ".";
    HV_LOG_INFO << "Arguments: " << commandLine.ToLogString();

    int result = 0;
    {
        // The controllers and the user's settings need no application
        // object: they are made while Qt makes it. Nothing else touches the
        // service locator until the thread is joined.
        SharedPtr<launcher::controllers::InstalledFiles> installed;
        launcher::utils::StartUpThread controllers([&] {
            launcher::RegisterControllerFactories();
            ServiceLocator::Get<launcher::controllers::Configuration>()->trackInstalledFiles = true;
            installed = ServiceLocator::Get<launcher::controllers::InstalledFiles>();
            installed->Open(base + "Installed_files.txt");
            installed->AddFile(logFile);
            installed->AddFile(networkFile);
            // The remembered token is read with the pages, after the first paint.
            ServiceLocator::Get<launcher::controllers::ConfigurationController>()->LoadWithoutCredential();
        });
        QApplication application(argc, argv);
        // Qt's accessibility bridge connects to the session bus at the first
        // label's text and waits for it: the connection is opened beside the
        // window instead. Only with a bus address: without one libdbus would
        // start a bus by forking beside the busy GUI thread.
        std::optional<launcher::utils::StartUpThread> busConnection;
        if (launcher::controllers::SecretServiceStore::IsAvailable())
            busConnection.emplace([] { QDBusConnection::sessionBus(); });
        launcher::utils::QuitOnTerminationSignals();
        QApplication::setStyle(new launcher::LauncherStyle());
        application.setStyleSheet(launcher::LauncherStyle::StyleSheet());

        launcher::controllers::SecretServiceStore::SetBackendLoader(&LoadSecretStore);
        controllers.Join();
        launcher::RegisterPageFactories();

        // Qt keeps the translator for the rest of the run.
        QCoreApplication::installTranslator(
            new launcher::utils::QTLocalization(ServiceLocator::Get<hv::common::Localization>()));

        // The platform and input plugins are in; the rest wait for the paint.
        launcher::utils::HoldPlugins();
        fonts.Join();
        networkReport.Join();
        SharedPtr<launcher::MainViewQt> mainView = ServiceLocator::Get<launcher::MainViewQt>();
        mainView->SetPageHooks([] {
            launcher::utils::ReleasePlugins();
            ServiceLocator::Get<launcher::controllers::ConfigurationController>()->ReadRememberedCredential();
            LoadPageModules();
        }, [] {
            for (QWidget* widget : QApplication::allWidgets())
                widget->setContextMenuPolicy(Qt::NoContextMenu);
        });
        mainView->Start(commandLine, version, ServiceLocator::Get<hv::common::Localization>());

        result = application.exec();

        ServiceLocator::Get<hv::common::Localization>()->ReportUnusedKeys();
        ServiceLocator::Get<launcher::controllers::ConfigurationController>()->Save();
        mainView = SharedPtr<launcher::MainViewQt>();
    }
    log.Flush();
    return result;
}
