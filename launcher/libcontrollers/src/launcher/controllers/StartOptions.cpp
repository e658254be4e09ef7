#include "launcher/controllers/StartOptions.h"

#include <unistd.h>

#include <climits>

#include "hv/clientbox/SSLFilter.h"
#include "hv/common/Base64.h"
#include "hv/common/Logger.h"
#include "hv/common/win/File.h"
#include "launcher/controllers/Constants.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/Resource.h"

namespace launcher::controllers {

using hv::common::CommandLine;
using hv::common::SharedPtr;
using hv::common::String;

namespace {

// Made-up hosts of a reserved top-level domain: the real servers are
// configured per installation.
constexpr const char* kProductionContent = "https://content.corvane.example/";
constexpr const char* kTestContent = "https://uat-content.corvane.example/";
constexpr const char* kDevelopmentContent = "https://dev-content.corvane.example/";
constexpr const char* kProductionServiceHost = "services.tarvo.example";
constexpr const char* kTestServiceHost = "uat-services.tarvo.example";
constexpr const char* kProductionAccountHost = "account.corvane.example";
constexpr const char* kTestAccountHost = "uat-account.corvane.example";
constexpr const char* kPublicSite = "https://www.tarvo.example";
constexpr const char* kSupportSite = "https://support.corvane.example/";
constexpr const char* kShopSite = "https://shop.corvane.example/";
constexpr const char* kGameToWebHost = "https://g2w.corvane.example";
constexpr const char* kSurveySite = "https://www.example.com/";
constexpr const char* kApplicationId = "5c0f8d2e-7a41-4b9e-9d3c-2f6a1e8b4c70";
constexpr const char* kLauncherFolder = "tarvo_launcher_1_5/";

String Slashed(String path)
{
    path.ReplaceAll(String("\\"), String("/"));
    return path;
}

String FolderOption(const CommandLine& commandLine, const char* name)
{
    String folder = Slashed(commandLine.GetString(String(name), String()));
    if (!folder.IsEmpty() && !folder.EndsWith(String("/")))
        folder += "/";
    return folder;
}

// An absent or empty value is the empty text, not a failed decoding: the
// game's arguments are empty whenever it passes none.
String DecodedOption(const CommandLine& commandLine, const char* name)
{
    const String value = commandLine.GetString(String(name), String());
    return value.IsEmpty() ? String() : hv::common::Base64::Decode(value);
}

} // namespace

String GetProgramFolder()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return String();
    String path(buffer, static_cast<int>(n));
    const int32_t slash = path.FindLast('/');
    return slash < 0 ? String() : path.Substring(0, static_cast<uint32_t>(slash) + 1);
}

void SetEnvironmentAddresses(Configuration& c, Configuration::Environment environment, const String& demoService)
{
    String content;          // where the launcher's files lie
    String satelliteServer;  // where the satellite list lies
    switch (environment) {
    case Configuration::kProduction:
        content = String(kProductionContent) + "kesto/";
        satelliteServer = content;
        c.tarvoStaticContentUrl = String(kProductionContent) + "u/Tarvo";
        c.staticContentRootUrl = String(kProductionContent).Substring(0, String(kProductionContent).Length() - 1);
        c.tarvoServiceHost = kProductionServiceHost;
        c.accountServiceHost = kProductionAccountHost;
        break;
    case Configuration::kTest:
    case Configuration::kDevelopment:
        content = kTestContent;
        satelliteServer = environment == Configuration::kTest ? String(kTestContent) : String(kDevelopmentContent);
        c.tarvoStaticContentUrl = String(kTestContent) + "private/UAT/u/Tarvo";
        c.staticContentRootUrl = String(kTestContent) + "private/UAT/";
        c.tarvoServiceHost = kTestServiceHost;
        c.accountServiceHost = kTestAccountHost;
        break;
    case Configuration::kDemo:
        content = String("https://") + demoService + "/";
        satelliteServer = content;
        c.tarvoStaticContentUrl = content + "u/Tarvo";
        c.staticContentRootUrl = content;
        c.tarvoServiceHost = demoService;
        c.accountServiceHost = demoService;
        break;
    }
    // Every web service is reached over HTTPS, production included.
    c.accountServiceScheme = "https";
    c.satelliteListUrl = satelliteServer + "satellitelist/satellitelist.txt";
    c.avatarConfigUrl = content + kLauncherFolder + "avatar/avatar_config.yml";
    c.avatarListUrl = c.avatarConfigUrl;
    c.statisticsUrl = content + kLauncherFolder + "stats/";
    c.internetTestUrl = content + kLauncherFolder + "test_internet.txt";
    c.launcherPatchesUrl = content + kLauncherFolder + "patches/" + c.platformCode + "/";
    c.productPatchesUrl = content + kLauncherFolder + "product_patches/" + c.platformCode + "/";
    c.adBaseUrl = content + kLauncherFolder + "ad/";
    c.unknownGameIconUrl = content + "gamesites/tarvo/library/img/icons/unknown.jpg";
}

bool ApplyStartOptions(CommandLine& commandLine, const String& baseFolder, Configuration& c,
                       DebugOverrides& overrides, hv::common::HybridArray<String>& missing)
{
    const String logLevel = commandLine.GetString(String(options::kLogLevel), String());
    if (logLevel == String("debug"))
        hv::common::Logger::Get(0).SetLevel(hv::common::kLogDebug);
    else if (logLevel == String("error"))
        hv::common::Logger::Get(0).SetLevel(hv::common::kLogError);
    else
        hv::common::Logger::Get(0).SetLevel(hv::common::kLogInfo);

    ConvertShortOptions(commandLine);

    missing.Clear();
    for (const char* name : options::kRequired) {
        if (!commandLine.HasArgument(String(name)))
            missing.Add(String(name));
    }
    if (missing.Count() != 0)
        return false;

    if (commandLine.HasArgument(String(options::kDebugView)))
        overrides.SetEnabled(true);

    c.platformCode = "PC";
    c.applicationId = kApplicationId;
    c.kestoPipeName = "kesto_ipc_pipe";
    c.tarvoPipeName = "tarvo_ipc_pipe";
    c.trackInstalledFiles = true;
    c.dataFolder = baseFolder + "data/";
    c.networkFaqUrl = String("file://") + baseFolder + "data/netfaq/netfaq.html";
    c.productConfigSchemaPath = baseFolder + "data/resources/product_config_schema_1_5.yml";
    c.oldSettingsKeyPath = baseFolder + "data/resources/old_settings_key.txt";
    c.oldSavegameFolder = baseFolder + "storage/";
    c.SetCacheFolder(baseFolder + "cache/");

    c.languageCode = commandLine.GetString(String(options::kLanguageCode), String(kDefaultLanguageCode));
    if (overrides.GetBool(2))
        c.languageCode = overrides.GetString(0);
    const int32_t dash = c.languageCode.Find('-');
    c.languagePart = dash < 0 ? c.languageCode : c.languageCode.Substring(0, static_cast<uint32_t>(dash));
    c.countryPart = dash < 0 ? c.languageCode : c.languageCode.Substring(static_cast<uint32_t>(dash) + 1);

    c.productConfigFileName =
        commandLine.GetString(String(options::kProductConfigFile), String(kDefaultProductConfigFile));
    c.adConfigFileName = commandLine.GetString(String(options::kAdConfigFile), String(kDefaultAdConfigFile));
    c.localProductConfigFolder = FolderOption(commandLine, options::kLocalProductConfigPath);
    c.offlineProductConfigFolder = FolderOption(commandLine, options::kOfflineLocalProductConfigPath);
    c.sku = commandLine.GetString(String(options::kSku), String());
    c.patchingEnabled = !commandLine.HasArgument(String(options::kNoPatching));
    c.patchVersion = commandLine.GetInt(String(options::kPatchVersion), 0);
    c.productPatchVersion = commandLine.GetInt(String(options::kProductPatchVersion), 0);

    String satellite;
    if (commandLine.Find(String(options::kSatellite), satellite)) {
        hv::common::HybridArray<String> parts;
        if (!satellite.Split(':', parts)) {
            c.satelliteHost = satellite;
            c.satellitePort = kDefaultSatellitePort;
        } else if (parts.Count() == 2) {
            c.satelliteHost = parts.At(0);
            c.satellitePort = parts.At(1).ToUInt16();
        }
        HV_LOG_INFO << "Satellite specified on command line: " << c.satelliteHost << ":"
                    << static_cast<unsigned int>(c.satellitePort);
    }

    Configuration::Product product = c.GetProduct();
    product.productId = commandLine.GetInt(String(options::kProductId), 0);
    product.gameVersion = commandLine.GetInt(String(options::kGameVersion), 0);
    product.cookie = commandLine.GetInt(String(options::kCookie), 0);
    product.singlePlayerExe = Slashed(DecodedOption(commandLine, options::kExePath));
    product.workingDirectory = Slashed(DecodedOption(commandLine, options::kWorkingDirectory));
    // A folder that did not decode stays unknown rather than becoming "/".
    if (!product.workingDirectory.IsEmpty() && !product.workingDirectory.EndsWith(String("/")))
        product.workingDirectory += "/";
    product.arguments = DecodedOption(commandLine, options::kArguments) + " -" + options::kCookie + " " +
                        static_cast<unsigned int>(product.cookie);
    c.SetProduct(product);
    c.productConfigFolder = c.dataFolder + static_cast<unsigned int>(product.productId) + "/config/";

    Configuration::Environment environment = Configuration::kProduction;
    String demoService;
    const char* environmentLine = "Environment is PROD.";
    if (commandLine.Find(String(options::kDemo), demoService) && !demoService.IsEmpty()) {
        environment = Configuration::kDemo;
        environmentLine = "Environment is DEMO.";
    } else if (commandLine.HasArgument(String(options::kUat))) {
        environment = Configuration::kTest;
        environmentLine = "Environment is UAT.";
    } else if (commandLine.HasArgument(String(options::kDev))) {
        environment = Configuration::kDevelopment;
        environmentLine = "Environment is DEV.";
    }
    HV_LOG_INFO << environmentLine;
    SetEnvironmentAddresses(c, environment, demoService);

    const String account = c.accountServiceScheme + "://" + c.accountServiceHost;
    const String home = String(kPublicSite) + "/";
    const String query = String("?KrinelId=") + c.applicationId + "&NextUrl=" + home + "&lang=" + c.languageCode;
    c.loginPageUrl = account + "/login" + query;
    c.forgotPasswordPageUrl = account + "/forgotpassword" + query;
    c.editAccountPageUrl = account + "/checkpassword?krinelId=" + c.applicationId + "&lang=" + c.languageCode +
                           "&NextURL=" + account + "/editaccount?krinelId=" + c.applicationId + "&lang=" +
                           c.languageCode;
    c.shopUrl = String(kShopSite) + "?KrinelId=" + c.applicationId + "&lang=" + c.languageCode;
    c.actionsRewardsUrl = String(kPublicSite) + "/win/actions-rewards";
    c.supportUrl = kSupportSite;
    c.testSurveyUrl1 = kSurveySite;
    c.testSurveyUrl2 = kSurveySite;
    c.gameToWebSignOnUrl = String(kGameToWebHost) + "/services/SingleSignOn";
    c.SetEnvironment(environment);
    return true;
}

bool ApplyDemoAuthority(CommandLine& commandLine, const Configuration& configuration)
{
    String file;
    if (!commandLine.Find(String(options::kDemoAuthority), file))
        return true;
    if (configuration.GetEnvironment() != Configuration::kDemo) {
        HV_LOG_ERROR << "-" << options::kDemoAuthority << " is only taken with -" << options::kDemo;
        return false;
    }
    const SharedPtr<hv::clientbox::SSLCredentials> credentials = hv::clientbox::SSLCredentials::CreateClient(file);
    if (!credentials || file.IsEmpty()) {
        HV_LOG_ERROR << "No usable authority in " << file;
        return false;
    }
    hv::clientbox::SSLCredentials::SetDefaultClient(credentials);
    HV_LOG_INFO << "Trusting the demo authority of " << file;
    return true;
}

} // namespace launcher::controllers
