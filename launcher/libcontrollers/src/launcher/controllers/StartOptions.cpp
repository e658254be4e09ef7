/*
 * Turns the launcher's command line into its configuration, language table and product record.
 * ApplyStartOptions sets the log level, completes the short options and checks the required ones
 * before it writes to the configuration, so a refused start leaves that untouched. It then picks
 * one environment, has SetEnvironmentAddresses derive the service addresses from it, and builds
 * the account pages with WithQueryValue and PercentEncoded. ApplyDemoAuthority reads the
 * environment stored by that call and so has to run after it.
 */
#include "launcher/controllers/StartOptions.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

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
// The service and account hosts carry no scheme, which is put in front where an address is built.
// The content addresses above end with "/" because paths are appended to them directly.
constexpr const char* kProductionServiceHost = "services.tarvo.example";
constexpr const char* kTestServiceHost = "uat-services.tarvo.example";
constexpr const char* kProductionAccountHost = "account.corvane.example";
constexpr const char* kTestAccountHost = "uat-account.corvane.example";
// Without a closing "/", unlike the support and shop addresses: the code that appends a path
// supplies it.
constexpr const char* kPublicSite = "https://www.tarvo.example";
constexpr const char* kSupportSite = "https://support.corvane.example/";
constexpr const char* kShopSite = "https://shop.corvane.example/";
constexpr const char* kGameToWebHost = "https://g2w.corvane.example";
constexpr const char* kSurveySite = "https://www.example.com/";
constexpr const char* kApplicationId = "7c1f3d52-0a9e-4b67-8d2c-51e0b9a4f3c8";
constexpr const char* kLauncherFolder = "tarvo_launcher_1_5/";

// Gives paths one separator, so that later tests for a closing "/" also hold for "C:\Games\",
// which becomes "C:/Games/".
String Slashed(String path)
{
    path.ReplaceAll(String("\\"), String("/"));
    return path;
}

String FolderOption(const CommandLine& commandLine, const char* name)
{
    String folder = Slashed(commandLine.GetString(String(name), String()));
    // An absent option stays empty. Adding the "/" to it as well would turn "not given" into the
    // root folder.
    if (!folder.IsEmpty() && !folder.EndsWith(String("/")))
        folder += "/";
    return folder;
}

// An absent or empty value is the empty text, not a failed decoding: the
// game's arguments are empty whenever it passes none. False, without
// logging the value, when it does not decode.
bool DecodeOption(const CommandLine& commandLine, const char* name, String& text)
{
    const String given = commandLine.GetString(String(name), String());
    const std::string_view value = given.Utf8View();
    text.Clear();
    if (value.empty())
        return true;
    std::vector<char> bytes(hv::common::Base64::DecodedSizeBound(value.size()));
    const size_t n = hv::common::Base64::DecodeBytes(value.data(), value.size(), bytes.data(), bytes.size());
    // The value is not empty at this point, so zero decoded bytes can only mean that decoding
    // failed.
    if (n == 0)
        return false;
    // The text ends at the first zero byte, if there is one. A value that decodes to a leading
    // zero byte therefore gives an empty text with true, and the caller's check for emptiness has
    // to catch it.
    text = String(bytes.data(), static_cast<int>(strnlen(bytes.data(), n)));
    return true;
}

} // namespace

String GetProgramFolder()
{
    char buffer[PATH_MAX];
    // readlink writes no closing zero, so the text is built from the returned length and not from
    // a terminator.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return String();
    String path(buffer, static_cast<int>(n));
    const int32_t slash = path.FindLast('/');
    // The slash itself is kept: "/opt/a/run" has its last one at 6, and the first 7 characters are
    // "/opt/a/".
    return slash < 0 ? String() : path.Substring(0, static_cast<uint32_t>(slash) + 1);
}

// The platform code must be set in the configuration beforehand, as both patch addresses contain
// it. Each environment chooses its hosts in the switch, and the paths below it are common to all
// of them.
void SetEnvironmentAddresses(Configuration& c, Configuration::Environment environment, const String& demoService)
{
    String content;          // where the launcher's files lie
    String satelliteServer;  // where the satellite list lies
    switch (environment) {
    case Configuration::kProduction:
        content = String(kProductionContent) + "kesto/";
        satelliteServer = content;
        c.tarvoStaticContentUrl = String(kProductionContent) + "u/Tarvo";
        // Cuts off the closing "/", so the production root is the bare scheme and host.
        c.staticContentRootUrl = String(kProductionContent).Substring(0, String(kProductionContent).Length() - 1);
        c.tarvoServiceHost = kProductionServiceHost;
        c.accountServiceHost = kProductionAccountHost;
        break;
    // Development shares every address with the test environment except that of the satellite
    // list.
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
        // The "host:port" text serves both as part of the content address and, unchanged, as the
        // host of both services, so one local server answers for everything.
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
    // The avatar list and the avatar configuration are the same document.
    c.avatarListUrl = c.avatarConfigUrl;
    c.statisticsUrl = content + kLauncherFolder + "stats/";
    c.internetTestUrl = content + kLauncherFolder + "test_internet.txt";
    c.launcherPatchesUrl = content + kLauncherFolder + "patches/" + c.platformCode + "/";
    c.productPatchesUrl = content + kLauncherFolder + "product_patches/" + c.platformCode + "/";
    c.adBaseUrl = content + kLauncherFolder + "ad/";
    c.unknownGameIconUrl = content + "gamesites/tarvo/library/img/icons/unknown.jpg";
}

String PercentEncoded(const String& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    String result;
    for (const char c : text.Utf8View()) {
        // Plain char may be signed. A byte such as 0xC3 would then be negative, and its shifted
        // value would index before the start of kHex.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            const char plain[2] = {c, 0};
            result += plain;
        } else {
            // The high four bits come first: "/" is 0x2F and gives "%2F". A "%" is escaped as
            // well, so encoding a text twice changes it twice.
            const char escaped[4] = {'%', kHex[byte >> 4], kHex[byte & 15], 0};
            result += escaped;
        }
    }
    return result;
}

// The value is added as it is, so one that may hold "?", "&" or "=" must be percent-encoded by the
// caller. Calls can be nested: the first adds "?lang=en", the next "&key=value".
String WithQueryValue(const String& address, const char* key, const String& value)
{
    return address + (address.Find('?') >= 0 ? "&" : "?") + key + "=" + value;
}

bool ApplyStartOptions(CommandLine& commandLine, const String& baseFolder, Configuration& c,
                       DebugOverrides& overrides, hv::common::Localization& localization,
                       hv::common::HybridArray<String>& refused)
{
    // Comes first so that the refusals below are logged under the chosen threshold. Any value
    // other than the two names, or none at all, gives the info level.
    const String logLevel = commandLine.GetString(String(options::kLogLevel), String());
    hv::common::Logger& logger = hv::common::Logger::Get(0);
    if (logLevel == String("debug")) {
        logger.SetLevel(hv::common::kLogDebug);
        HV_LOG_INFO << "Log level is set to debug.";
    } else if (logLevel == String("error")) {
        logger.SetLevel(hv::common::kLogError);
        HV_LOG_INFO << "Log level is set to error.";
    } else {
        logger.SetLevel(hv::common::kLogInfo);
        HV_LOG_INFO << "Log level is set to info.";
    }

    // Has to come before the check of the required options, so that one given only in its short
    // form counts as present.
    TranslateShortArguments(commandLine);

    // Missing options are collected before returning, so the caller can name them all at once.
    // Decoding waits until none is missing, because DecodeOption treats an absent option as a
    // valid empty text.
    refused.Clear();
    for (const char* name : options::kRequired) {
        if (!commandLine.HasArgument(String(name))) {
            HV_LOG_ERROR << name << " is missing from the command line.";
            refused.Add(String(name));
        }
    }
    if (refused.Count() != 0)
        return false;
    // Checked before anything is written: a game started with an empty or
    // garbled path or folder would fail later in ways nobody can trace.
    String exePath, arguments, workingDirectory;
    // Pairs each encoded option with the variable that receives its text. Only the game's
    // arguments may be empty, since a game can be started without any.
    const struct {
        const char* name;
        String* text;
        bool mayBeEmpty;
    } encoded[] = {{options::kExePath, &exePath, false},
                   {options::kArguments, &arguments, true},
                   {options::kWorkingDirectory, &workingDirectory, false}};
    for (const auto& option : encoded) {
        if (!DecodeOption(commandLine, option.name, *option.text)) {
            HV_LOG_ERROR << option.name << " is not valid Base64.";
            refused.Add(String(option.name));
        } else if (!option.mayBeEmpty && option.text->IsEmpty()) {
            HV_LOG_ERROR << option.name << " is empty.";
            refused.Add(String(option.name));
        }
    }
    if (refused.Count() != 0)
        return false;

    // From here on nothing is refused, so the configuration is either left alone or filled to the
    // end.
    c.applicationId = kApplicationId;
    // Needed by SetEnvironmentAddresses further down, which puts it into the patch addresses.
    c.platformCode = "PC";
    c.trackInstalledFiles = true;
    c.SetCacheFolder(baseFolder + "cache/");
    c.dataFolder = baseFolder + "data/";
    c.patchVersion = commandLine.GetInt(String(options::kPatchVersion), 0);
    c.productPatchVersion = commandLine.GetInt(String(options::kProductPatchVersion), 0);

    Configuration::Environment environment = Configuration::kProduction;
    String demoService;
    const char* environmentLine = "Environment is PROD.";
    // The first match wins: demo before test before development. A demo option without a value is
    // passed over, as there would be no host to build addresses from, and the other two are still
    // considered.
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
    c.SetEnvironment(environment);

    c.oldSavegameFolder = baseFolder + "storage/";
    c.productConfigFileName =
        commandLine.GetString(String(options::kProductConfigFile), String(kDefaultProductConfigFile));
    c.adConfigFileName = commandLine.GetString(String(options::kAdConfigFile), String(kDefaultAdConfigFile));
    c.patchingEnabled = !commandLine.HasArgument(String(options::kNoPatching));
    c.kestoPipeName = "kesto_ipc_pipe";
    c.tarvoPipeName = "tarvo_ipc_pipe";
    c.localProductConfigFolder = FolderOption(commandLine, options::kLocalProductConfigPath);
    c.offlineProductConfigFolder = FolderOption(commandLine, options::kOfflineLocalProductConfigPath);

    String language = commandLine.GetString(String(options::kLanguageCode), String(kDefaultLanguageCode));
    // The override replaces the command line's language before anything is derived from it, so the
    // table, the language code and the page addresses agree.
    if (overrides.GetBool(2)) {
        language = overrides.GetString(0);
        HV_LOG_INFO << "Debug override for language is enabled, overriding language with " << language << ".";
    }
    const String defaultLanguage(kDefaultLanguageCode);
    // The second file is the default language's. It is left empty when that language is already
    // the first, so the same file is not named twice.
    localization.Load(LanguageFile(baseFolder, language),
                      language == defaultLanguage ? String() : LanguageFile(baseFolder, defaultLanguage));
    c.languageCode = language;
    const int32_t dash = language.Find('-');
    // "en-US" has its dash at 2 and gives the country "US" and the language "en". A code without a
    // dash, such as "en", serves as both parts.
    c.countryPart = dash < 0 ? language : language.Substring(static_cast<uint32_t>(dash) + 1);
    c.languagePart = dash < 0 ? language : language.Substring(0, static_cast<uint32_t>(dash));

    // The base folder begins with "/", which gives the empty host.
    c.networkFaqUrl = String("file://") + baseFolder + "data/netfaq/netfaq.html";

    // Works on a copy and stores it back in one piece below, so product fields that the command
    // line does not set keep their values.
    Configuration::Product product = c.GetProduct();
    product.productId = commandLine.GetInt(String(options::kProductId), 0);
    product.gameVersion = commandLine.GetInt(String(options::kGameVersion), 0);
    product.singlePlayerExe = Slashed(exePath);
    product.workingDirectory = Slashed(workingDirectory);
    // Cannot be empty here, since an empty working folder was refused above, so this never
    // produces a bare "/".
    if (!product.workingDirectory.EndsWith(String("/")))
        product.workingDirectory += "/";
    product.cookie = commandLine.GetInt(String(options::kCookie), 0);
    // The cookie follows the caller's own arguments as an option of its own. With empty arguments
    // the text simply begins with the space.
    product.arguments = arguments + " -" + options::kCookie + " " + static_cast<unsigned int>(product.cookie);
    // The cookie admits a game to the pipes: it never reaches the log.
    HV_LOG_INFO << "Started with product id " << static_cast<unsigned int>(product.productId) << ", game version "
                << static_cast<unsigned int>(product.gameVersion) << ", exe path " << product.singlePlayerExe
                << ", arguments " << CommandLine::MaskSecrets(product.arguments) << ", working directory "
                << product.workingDirectory << ".";
    c.SetProduct(product);
    // Contains the product id, so each product has its own folder: id 42 gives "data/42/config/"
    // under the base folder.
    c.productConfigFolder = c.dataFolder + static_cast<unsigned int>(product.productId) + "/config/";

    String satellite;
    if (commandLine.Find(String(options::kSatellite), satellite)) {
        hv::common::HybridArray<String> parts;
        // A value without ":" is a host alone and gets the default port.
        if (satellite.Find(':') < 0) {
            c.satelliteHost = satellite;
            c.satellitePort = kDefaultSatellitePort;
        } else {
            // Exactly one ":" with text on both sides; anything else keeps
            // the satellite list.
            satellite.Split(':', parts);
            // "host:4000" passes with two parts, while "a:b:c" has three and "host:" has no port
            // text.
            if (parts.Count() == 2 && !parts.At(0).IsEmpty() && !parts.At(1).IsEmpty()) {
                c.satelliteHost = parts.At(0);
                c.satellitePort = parts.At(1).ToUInt16();
            }
        }
        HV_LOG_INFO << "Satellite specified on command line: " << c.satelliteHost << ":"
                    << static_cast<unsigned int>(c.satellitePort);
    }
    c.sku = commandLine.GetString(String(options::kSku), String());

    // Addresses given as the value of a query key are percent-encoded, so
    // that their own "?" and "&" stay theirs.
    const String account = c.accountServiceScheme + "://" + c.accountServiceHost;
    // Already encoded here, because WithQueryValue would pass its ":" and "/" through unchanged.
    const String home = PercentEncoded(String(kPublicSite) + "/");
    // The sign-in and password pages differ only in their path. Both carry the application id, the
    // page to go to afterwards and the language.
    const auto accountPage = [&](const char* path) {
        return WithQueryValue(
            WithQueryValue(WithQueryValue(account + path, "KrinelId", c.applicationId), "NextUrl", home), "lang",
            c.languageCode);
    };
    c.forgotPasswordPageUrl = accountPage("/register/ForgotPassword.aspx");
    c.loginPageUrl = accountPage("/register/Login.aspx");
    const String editAccount = WithQueryValue(
        WithQueryValue(account + "/register/EditAccount.aspx", "krinelId", c.applicationId), "lang", c.languageCode);
    // The edit page is reached through the password check, so its whole address travels as one
    // value. Its own "?" becomes "%3F" and its "&" becomes "%26"; otherwise its language would be
    // read as a second one of the outer page.
    c.editAccountPageUrl = WithQueryValue(
        WithQueryValue(WithQueryValue(account + "/register/VerifyPassword.aspx", "krinelId", c.applicationId), "lang",
                       c.languageCode),
        "NextURL", PercentEncoded(editAccount));
    c.shopUrl = WithQueryValue(WithQueryValue(String(kShopSite), "KrinelId", c.applicationId), "lang", c.languageCode);
    c.actionsRewardsUrl = String(kPublicSite) + "/win/actions-rewards";
    c.supportUrl = kSupportSite;

    c.productConfigSchemaPath = baseFolder + "data/resources/product_config_schema_1_5.yml";
    c.oldSettingsKeyPath = baseFolder + "data/resources/old_settings_key.txt";
    c.testSurveyUrl1 = kSurveySite;
    c.testSurveyUrl2 = kSurveySite;
    c.gameToWebSignOnUrl = String(kGameToWebHost) + "/services/SingleSignOn";
    return true;
}

String LanguageFile(const String& baseFolder, const String& language)
{
    return baseFolder + "data/loc/" + language + "_loc.txt";
}

// True also when the option is absent, so false always means that a given option was turned down.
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
    // An empty file name is refused whatever credentials were created for it.
    if (!credentials || file.IsEmpty()) {
        HV_LOG_ERROR << "No usable authority in " << file;
        return false;
    }
    // Reached only after every check has passed, so a refusal leaves the default credentials as
    // they were.
    hv::clientbox::SSLCredentials::SetDefaultClient(credentials);
    HV_LOG_INFO << "Trusting the demo authority of " << file;
    return true;
}

} // namespace launcher::controllers
