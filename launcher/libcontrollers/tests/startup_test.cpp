#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "controllers_test_kit.h"
#include "hv/common/Base64.h"
#include "hv/clientbox/SSLFilter.h"
#include "hv/common/CommandLine.h"
#include "hv/common/Localization.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/Migration.h"
#include "launcher/controllers/Resource.h"
#include "launcher/controllers/Session.h"
#include "launcher/controllers/StartOptions.h"
#include "testing/net/TestAuthority.h"

namespace launcher::controllers::testing {
namespace {

using hv::common::Base64;
using hv::common::CommandLine;

// Base64 of the text as UTF-16LE with its closing zero unit, as the game's
// client library passes the short options.
std::string Utf16Base64(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text + u'\0') {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return Base64::Encode(bytes.data(), static_cast<int>(bytes.size())).ToStdString();
}

std::string Decoded(const CommandLine& commandLine, const char* name)
{
    return Base64::Decode(commandLine.GetString(String(name), String())).ToStdString();
}

TEST(ShortOptions, AddTheirLongFormsUnlessGiven)
{
    CommandLine commandLine(String("launcher -prodid 17 -gameversion 3 -lng de-DE -kestocookie 99 -gameexe " +
                                   Utf16Base64(u"C:\\Spiele\\wings.exe") + " -gamewdir " +
                                   Utf16Base64(u"C:\\Spiele\\") + " -gameargs " +
                                   Utf16Base64(u"\"C:\\Spiele\\wings.exe\" -fast") +
                                   " -kesto_product_id 5"));
    TranslateShortArguments(commandLine);
    EXPECT_EQ(commandLine.GetString("kesto_product_id", String()), String("5"));  // the long one wins
    EXPECT_EQ(commandLine.GetString("kesto_game_version", String()), String("3"));
    EXPECT_EQ(commandLine.GetString("kesto_language_code", String()), String("de-DE"));
    EXPECT_EQ(commandLine.GetString("kesto_cookie", String()), String("99"));
    EXPECT_EQ(Decoded(commandLine, "kesto_exe_path"), "C:\\Spiele\\wings.exe");
    EXPECT_EQ(Decoded(commandLine, "kesto_working_directory"), "C:\\Spiele\\");
    EXPECT_EQ(Decoded(commandLine, "kesto_arguments"), " -fast");
    // The long option given is not repeated.
    int productIds = 0;
    for (uint32_t i = 0; i < commandLine.Count(); ++i)
        productIds += commandLine.At(i).name == String("kesto_product_id") ? 1 : 0;
    EXPECT_EQ(productIds, 1);
}

TEST(ShortOptions, OddAndShortValuesAreSafe)
{
    const struct {
        const char* name;
        std::string value;
        bool set;
        std::string text;
    } cases[] = {
        {"no quote after the first character", Utf16Base64(u"\"abc"), true, "\"abc"},
        {"one byte", "QQ==", true, ""},
        {"closing unit only", "AAA=", true, ""},
        {"odd byte count", "QQBCAAA=", true, "A"},
        {"not base64", "***", false, ""},
        {"long value", Utf16Base64(std::u16string(3000, u'x')), true, std::string(3000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandLine commandLine(String("launcher -gameargs " + c.value));
        TranslateShortArguments(commandLine);
        EXPECT_EQ(commandLine.HasArgument("kesto_arguments"), c.set);
        if (c.set) {
            EXPECT_EQ(Decoded(commandLine, "kesto_arguments"), c.text);
        }
    }
}

TEST(QueryValues, JoinWithTheRightSeparatorAndEscapeNestedAddresses)
{
    const struct {
        const char* address;
        const char* value;
        const char* result;
    } cases[] = {
        {"https://a.example/survey", "fr-FR", "https://a.example/survey?lang=fr-FR"},
        {"https://a.example/survey?id=3", "fr-FR", "https://a.example/survey?id=3&lang=fr-FR"},
        {"https://a.example/?", "de", "https://a.example/?&lang=de"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithQueryValue(String(c.address), "lang", String(c.value)), String(c.result)) << c.address;
    EXPECT_EQ(PercentEncoded(String("https://b.example/e.aspx?k=1&lang=fr-FR ~_.")),
              String("https%3A%2F%2Fb.example%2Fe.aspx%3Fk%3D1%26lang%3Dfr-FR%20~_."));
    EXPECT_EQ(PercentEncoded(String("\xC3\xA9")), String("%C3%A9"));
}

class StartUp : public ControllerTest {
protected:
    bool Apply(const std::string& options)
    {
        commandLine = CommandLine(String("launcher " + options));
        return ApplyStartOptions(commandLine, String(folder.Path()), *configuration, *overrides, *localization,
                                 missing);
    }

    static std::string Required(const std::string& arguments = "-w", uint32_t cookie = 1234)
    {
        return "-kesto_product_id 42 -kesto_game_version 7 -kesto_cookie " + std::to_string(cookie) +
               " -kesto_exe_path " + Base64::Encode("C:\\games\\wings.exe").ToStdString() +
               " -kesto_working_directory " + Base64::Encode("C:\\games").ToStdString() + " -kesto_arguments " +
               (arguments.empty() ? std::string("\"\"") : Base64::Encode(String(arguments)).ToStdString());
    }

    int ErrorLines() const { return ErrorLines(log); }
    static int ErrorLines(const hv::common::testing::LogCapture& capture)
    {
        int n = 0;
        for (const auto& line : capture.Lines())
            n += line.level == hv::common::kLogError ? 1 : 0;
        return n;
    }

    CommandLine commandLine;
    std::unique_ptr<hv::common::Localization> localization = std::make_unique<hv::common::Localization>();
    hv::common::HybridArray<String> missing;
};

TEST_F(StartUp, EachMissingRequiredOptionIsLoggedAndNothingIsFilled)
{
    const struct {
        std::string options;
        std::vector<std::string> missing;
    } cases[] = {
        {"", {"kesto_product_id", "kesto_game_version", "kesto_exe_path", "kesto_arguments",
              "kesto_working_directory", "kesto_cookie"}},
        {"-kesto_product_id 42 -kesto_cookie 1", {"kesto_game_version", "kesto_exe_path", "kesto_arguments",
                                                  "kesto_working_directory"}},
        {"-kesto_product_id 42 -kesto_game_version 7 -kesto_exe_path YQ== -kesto_working_directory YQ== "
         "-kesto_arguments YQ==",
         {"kesto_cookie"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const hv::common::testing::LogCapture caseLog;
        EXPECT_FALSE(Apply(c.options));
        ASSERT_EQ(missing.Count(), c.missing.size());
        for (size_t i = 0; i < c.missing.size(); ++i) {
            EXPECT_EQ(missing.At(static_cast<uint32_t>(i)).ToStdString(), c.missing[i]);
            EXPECT_TRUE(Logged(caseLog, hv::common::kLogError, c.missing[i] + " is missing from the command line."));
        }
        EXPECT_EQ(ErrorLines(caseLog), static_cast<int>(c.missing.size())) << caseLog.All();
        EXPECT_EQ(configuration->GetProduct().productId, 0u);
        EXPECT_TRUE(configuration->applicationId.IsEmpty());
    }
}

// A path, folder or argument text that does not decode would start the
// wrong program, or none, much later: the start is refused instead, and
// the garbled value is never logged (it may carry a secret).
TEST_F(StartUp, PathFolderOrArgumentsThatDoNotDecodeAreRefused)
{
    const std::string exe = Base64::Encode("C:\\games\\wings.exe").ToStdString();
    const std::string folderValue = Base64::Encode("C:\\games").ToStdString();
    const std::string fixed = "-kesto_product_id 42 -kesto_game_version 7 -kesto_cookie 1234 ";
    const struct {
        const char* name;
        std::string options;
        const char* refused;
        const char* line;
    } cases[] = {
        {"arguments", fixed + "-kesto_exe_path " + exe + " -kesto_working_directory " + folderValue +
                          " -kesto_arguments s3cr*t",
         "kesto_arguments", "kesto_arguments is not valid Base64."},
        {"path", fixed + "-kesto_exe_path s3cr*t -kesto_working_directory " + folderValue + " -kesto_arguments YQ==",
         "kesto_exe_path", "kesto_exe_path is not valid Base64."},
        {"folder", fixed + "-kesto_exe_path " + exe + " -kesto_working_directory /games/my-game.dir -kesto_arguments YQ==",
         "kesto_working_directory", "kesto_working_directory is not valid Base64."},
        {"empty path", fixed + "-kesto_exe_path \"\" -kesto_working_directory " + folderValue +
                           " -kesto_arguments YQ==",
         "kesto_exe_path", "kesto_exe_path is empty."},
        {"empty folder", fixed + "-kesto_exe_path " + exe + " -kesto_working_directory \"\" -kesto_arguments YQ==",
         "kesto_working_directory", "kesto_working_directory is empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Apply(c.options));
        ASSERT_EQ(missing.Count(), 1u);
        EXPECT_EQ(missing.At(0), String(c.refused));
        EXPECT_TRUE(Logged(log, hv::common::kLogError, c.line)) << log.All();
        EXPECT_EQ(configuration->GetProduct().productId, 0u);
        EXPECT_TRUE(configuration->dataFolder.IsEmpty());
    }
    EXPECT_EQ(log.All().find("s3cr"), std::string::npos);
}

TEST_F(StartUp, TheSixRequiredOptionsAloneGiveTheDefaults)
{
    ASSERT_TRUE(Apply(Required()));
    EXPECT_EQ(configuration->GetEnvironment(), Configuration::kProduction);
    EXPECT_EQ(hv::common::Logger::Get(0).GetLevel(), hv::common::kLogInfo);
    EXPECT_TRUE(Logged(log, hv::common::kLogInfo, "Log level is set to info."));
    EXPECT_EQ(configuration->languageCode, String("en-US"));
    EXPECT_EQ(configuration->languagePart, String("en"));
    EXPECT_EQ(configuration->countryPart, String("US"));
    EXPECT_TRUE(configuration->patchingEnabled);
    EXPECT_EQ(configuration->patchVersion, 0u);
    EXPECT_EQ(configuration->productPatchVersion, 0u);
    EXPECT_EQ(configuration->productConfigFileName, String("product_config.yml"));
    EXPECT_EQ(configuration->adConfigFileName, String("ad_config.yml"));
    EXPECT_EQ(configuration->sku, String());
    EXPECT_EQ(configuration->satelliteHost, String());
    EXPECT_EQ(configuration->satellitePort, 0);
    EXPECT_EQ(configuration->localProductConfigFolder, String());
    EXPECT_EQ(configuration->applicationId, String("7c1f3d52-0a9e-4b67-8d2c-51e0b9a4f3c8"));
    EXPECT_EQ(configuration->platformCode, String("PC"));
    EXPECT_EQ(configuration->kestoPipeName, String("kesto_ipc_pipe"));
    EXPECT_EQ(configuration->tarvoPipeName, String("tarvo_ipc_pipe"));
    EXPECT_TRUE(configuration->trackInstalledFiles);
    const String base(folder.Path());
    EXPECT_EQ(configuration->dataFolder, base + "data/");
    EXPECT_EQ(configuration->cacheFolder, base + "cache/");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "cache"));
    EXPECT_EQ(configuration->networkFaqUrl, String("file://") + base + "data/netfaq/netfaq.html");
    EXPECT_TRUE(configuration->networkFaqUrl.StartsWith("file:///"));
    EXPECT_EQ(configuration->productConfigFolder, base + "data/42/config/");
    EXPECT_EQ(configuration->productConfigSchemaPath, base + "data/resources/product_config_schema_1_5.yml");
    EXPECT_EQ(configuration->gameToWebSignOnUrl.Find(String("/services/SingleSignOn")) > 0, true);
    EXPECT_FALSE(configuration->testSurveyUrl1.IsEmpty());
    EXPECT_EQ(configuration->testSurveyUrl1, configuration->testSurveyUrl2);
    const Configuration::Product product = configuration->GetProduct();
    EXPECT_EQ(product.productId, 42u);
    EXPECT_EQ(product.gameVersion, 7u);
    EXPECT_EQ(product.cookie, 1234u);
    EXPECT_EQ(product.singlePlayerExe, String("C:/games/wings.exe"));
    EXPECT_EQ(product.workingDirectory, String("C:/games/"));
    EXPECT_TRUE(Logged(log, hv::common::kLogInfo, "Environment is PROD."));
    EXPECT_TRUE(Logged(log, hv::common::kLogInfo,
                       "Started with product id 42, game version 7, exe path C:/games/wings.exe, arguments -w "
                       "-kesto_cookie ***, working directory C:/games/."))
        << log.All();
    EXPECT_EQ(log.All().find("1234"), std::string::npos);
    EXPECT_EQ(ErrorLines(), 0) << log.All();
}

TEST_F(StartUp, TheGameGetsItsCookieAfterItsArguments)
{
    const struct {
        std::string arguments;
        uint32_t cookie;
        const char* result;
    } cases[] = {
        {"-fullscreen", 42, "-fullscreen -kesto_cookie 42"},
        {"-fullscreen", 0, "-fullscreen -kesto_cookie 0"},
        {"", 7, " -kesto_cookie 7"},
        {"a \"b c\"", 4294967295u, "a \"b c\" -kesto_cookie 4294967295"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        const int errors = ErrorLines();
        ASSERT_TRUE(Apply(Required(c.arguments, c.cookie)));
        EXPECT_EQ(configuration->GetProduct().arguments, String(c.result));
        // An empty argument text is no decoding failure.
        EXPECT_EQ(ErrorLines(), errors) << log.All();
    }
}

TEST_F(StartUp, LogLevelIsTakenOnlyInItsExactLowerCaseForms)
{
    const struct {
        const char* option;
        int32_t level;
        const char* line;
    } cases[] = {
        {" -kesto_log_level debug", hv::common::kLogDebug, "Log level is set to debug."},
        {" -kesto_log_level error", hv::common::kLogError, "Log level is set to error."},
        {" -kesto_log_level DEBUG", hv::common::kLogInfo, "Log level is set to info."},
        {" -kesto_log_level", hv::common::kLogInfo, "Log level is set to info."},
        {"", hv::common::kLogInfo, "Log level is set to info."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const hv::common::testing::LogCapture caseLog;
        ASSERT_TRUE(Apply(Required() + c.option));
        EXPECT_EQ(hv::common::Logger::Get(0).GetLevel(), c.level);
        hv::common::Logger::Get(0).SetLevel(hv::common::kLogDebug);
        // Logged after the threshold is set: at "error" the line is dropped.
        EXPECT_EQ(Logged(caseLog, hv::common::kLogInfo, c.line), c.level != hv::common::kLogError)
            << caseLog.All();
    }
}

TEST_F(StartUp, LanguageFilesWithTheEnglishFallbackAndTheCodesParts)
{
    std::filesystem::create_directories(folder / "data/loc");
    folder.Write("data/loc/fr-FR_loc.txt", "Only.French\tfrancais\n");
    folder.Write("data/loc/en-US_loc.txt", "Only.English\tenglish\n");
    const struct {
        const char* option;
        const char* code;
        const char* language;
        const char* region;
        bool primaryLoaded;
        bool fallbackLoaded;
    } cases[] = {
        {" -kesto_language_code fr-FR", "fr-FR", "fr", "FR", true, true},
        {" -kesto_language_code de", "de", "de", "de", false, true},
        {"", "en-US", "en", "US", true, false},
        {" -kesto_language_code en-us", "en-us", "en", "us", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        localization = std::make_unique<hv::common::Localization>();
        ASSERT_TRUE(Apply(Required() + c.option));
        EXPECT_EQ(configuration->languageCode, String(c.code));
        EXPECT_EQ(configuration->languagePart, String(c.language));
        EXPECT_EQ(configuration->countryPart, String(c.region));
        EXPECT_EQ(localization->LanguageFileFailed(), !c.primaryLoaded);
        EXPECT_EQ(localization->GetSecondTableCount() != 0, c.fallbackLoaded);
        EXPECT_NE(configuration->loginPageUrl.Find(String("&lang=") + c.code), -1);
    }
    EXPECT_EQ(LanguageFile(String(folder.Path()), String("fr-FR")), String(folder.Path()) + "data/loc/fr-FR_loc.txt");
}

TEST_F(StartUp, DebugLanguageOverridesTheOptionOnlyWhileTheOverridesAreOn)
{
    overrides->SetBool(2, true);
    overrides->SetString(0, "fr-FR");
    ASSERT_TRUE(Apply(Required() + " -kesto_language_code de-DE"));
    EXPECT_EQ(configuration->languageCode, String("de-DE"));
    overrides->SetEnabled(true);
    ASSERT_TRUE(Apply(Required() + " -kesto_language_code de-DE"));
    EXPECT_EQ(configuration->languageCode, String("fr-FR"));
    EXPECT_TRUE(Logged(log, hv::common::kLogInfo,
                       "Debug override for language is enabled, overriding language with fr-FR."));
}

TEST_F(StartUp, ShortProductIdFillsTheLongOneUnlessThatIsGiven)
{
    ASSERT_TRUE(Apply(Required().substr(std::string("-kesto_product_id 42 ").size()) + " -prodid 7"));
    EXPECT_EQ(configuration->GetProduct().productId, 7u);
    ASSERT_TRUE(Apply(Required() + " -prodid 7"));
    EXPECT_EQ(configuration->GetProduct().productId, 42u);
}

TEST_F(StartUp, SatelliteForms)
{
    const struct {
        const char* option;
        const char* host;
        uint16_t port;
    } cases[] = {
        {" -kesto_satellite", "", 13000},
        {" -kesto_satellite sat.example", "sat.example", 13000},
        {" -kesto_satellite sat.example:1234", "sat.example", 1234},
        {" -kesto_satellite sat.example:abc", "sat.example", 0},
        {" -kesto_satellite sat.example:70000", "sat.example", 0},
        {" -kesto_satellite a:b:c", "kept", 99},
        {" -kesto_satellite sat.example:", "kept", 99},
        {" -kesto_satellite :1234", "kept", 99},
        {"", "kept", 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        configuration->satelliteHost = "kept";
        configuration->satellitePort = 99;
        const hv::common::testing::LogCapture caseLog;
        ASSERT_TRUE(Apply(Required() + c.option));
        EXPECT_EQ(configuration->satelliteHost, String(c.host));
        EXPECT_EQ(configuration->satellitePort, c.port);
        const std::string line = "Satellite specified on command line: " + std::string(c.host) + ":" +
                                 std::to_string(c.port);
        EXPECT_EQ(Logged(caseLog, hv::common::kLogInfo, line), *c.option != '\0') << caseLog.All();
    }
}

TEST_F(StartUp, EnvironmentsAndTheirAddresses)
{
    const struct {
        const char* options;
        Configuration::Environment environment;
        const char* line;
        const char* satelliteList;
    } cases[] = {
        {"", Configuration::kProduction, "Environment is PROD.",
         "https://content.corvane.example/kesto/satellitelist/satellitelist.txt"},
        {"-kestouat -kestodev", Configuration::kTest, "Environment is UAT.",
         "https://uat-content.corvane.example/satellitelist/satellitelist.txt"},
        {"-kestodev", Configuration::kDevelopment, "Environment is DEV.",
         "https://dev-content.corvane.example/satellitelist/satellitelist.txt"},
        {"-kesto_demo_service 127.0.0.1:8443", Configuration::kDemo, "Environment is DEMO.",
         "https://127.0.0.1:8443/satellitelist/satellitelist.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_TRUE(Apply(Required() + " " + c.options));
        EXPECT_EQ(configuration->GetEnvironment(), c.environment);
        EXPECT_TRUE(Logged(log, hv::common::kLogInfo, c.line));
        EXPECT_EQ(configuration->satelliteListUrl, String(c.satelliteList));
        // Every web address is a secure one, production included.
        for (const String* url :
             {&configuration->avatarConfigUrl, &configuration->statisticsUrl, &configuration->loginPageUrl,
              &configuration->forgotPasswordPageUrl, &configuration->editAccountPageUrl, &configuration->shopUrl,
              &configuration->launcherPatchesUrl, &configuration->productPatchesUrl, &configuration->adBaseUrl,
              &configuration->internetTestUrl, &configuration->actionsRewardsUrl}) {
            EXPECT_TRUE(url->StartsWith("https://")) << url->ToStdString();
        }
        EXPECT_EQ(configuration->accountServiceScheme, String("https"));
        EXPECT_TRUE(configuration->launcherPatchesUrl.EndsWith("patches/PC/"));
    }
    EXPECT_EQ(configuration->tarvoServiceHost, String("127.0.0.1:8443"));
}

TEST_F(StartUp, AccountPagesCarryTheIdentifierLanguageAndAnEscapedNextAddress)
{
    ASSERT_TRUE(Apply(Required() + " -kesto_language_code fr-FR"));
    const String id("7c1f3d52-0a9e-4b67-8d2c-51e0b9a4f3c8");
    const String account("https://account.corvane.example");
    const String home("https%3A%2F%2Fwww.tarvo.example%2F");
    EXPECT_EQ(configuration->loginPageUrl,
              account + "/register/Login.aspx?KrinelId=" + id + "&NextUrl=" + home + "&lang=fr-FR");
    EXPECT_EQ(configuration->forgotPasswordPageUrl,
              account + "/register/ForgotPassword.aspx?KrinelId=" + id + "&NextUrl=" + home + "&lang=fr-FR");
    // The nested address's own query stays inside the NextURL value.
    EXPECT_EQ(configuration->editAccountPageUrl,
              account + "/register/VerifyPassword.aspx?krinelId=" + id + "&lang=fr-FR&NextURL=" +
                  "https%3A%2F%2Faccount.corvane.example%2Fregister%2FEditAccount.aspx%3FkrinelId%3D" + id +
                  "%26lang%3Dfr-FR");
    EXPECT_EQ(configuration->shopUrl, String("https://shop.corvane.example/?KrinelId=") + id + "&lang=fr-FR");
}

TEST_F(StartUp, DemoAuthorityIsTrustedOnlyInTheDemoEnvironmentAndOnlyWhenUsable)
{
    using hv::clientbox::SSLCredentials;
    qeltest::TestAuthority authority;
    const std::string notPem = folder.Path() + "not_pem.txt";
    std::ofstream(notPem) << "no certificate here\n";
    const std::string demo = " -kesto_demo_service 127.0.0.1:8443";
    const struct {
        std::string options;
        bool accepted;
        bool trustChanged;
    } cases[] = {
        {"", true, false},
        {" -kesto_demo_ca " + authority.CaFile(), false, false},
        {demo + " -kesto_demo_ca " + folder.Path() + "missing.pem", false, false},
        {demo + " -kesto_demo_ca " + notPem, false, false},
        {demo + " -kesto_demo_ca", false, false},
        {demo + " -kesto_demo_ca " + authority.CaFile(), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        SSLCredentials::SetDefaultClient(SharedPtr<SSLCredentials>());
        const SSLCredentials* before = SSLCredentials::GetDefaultClient().Get();
        ASSERT_TRUE(Apply(Required() + c.options));
        EXPECT_EQ(ApplyDemoAuthority(commandLine, *configuration), c.accepted);
        EXPECT_EQ(SSLCredentials::GetDefaultClient().Get() != before, c.trustChanged);
    }
    SSLCredentials::SetDefaultClient(SharedPtr<SSLCredentials>());
}

TEST(ProgramFolder, IsTheExecutablesFolder)
{
    const String folder = GetProgramFolder();
    ASSERT_TRUE(folder.EndsWith("/"));
    EXPECT_TRUE(std::filesystem::exists(folder.ToStdString() + "launcher_controllers_tests"));
}

// ---- country list ---------------------------------------------------------

TEST_F(ControllerTest, CountryListKeepsOrderAndStopsAtTheFirstFault)
{
    const struct {
        const char* name;
        std::string text;
        size_t count;
        const char* logged;
    } cases[] = {
        {"good", "- {name: Austria, code: AT}\n- {code: BE, name: Belgium, extra: 1}\n", 3, nullptr},
        {"item not a map", "- {name: Austria, code: AT}\n- Belgium\n", 2,
         "Country list element 1 wrong type, should be keyvalue type"},
        {"no name", "- {code: AT}\n", 1, "Country list element 0 has no key \"name\" or value is not scalar"},
        {"code a list", "- {name: A, code: [x]}\n", 1,
         "Country list element 0 has no key \"code\" or value is not scalar"},
        {"root a map", "a: b\n", 1, "Root element in country list should be a list"},
        {"malformed", "- [\n", 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write("countries.txt", c.text);
        configuration->countryListPath = String(folder / "countries.txt");
        hv::common::HybridArray<Country> countries;
        countries.Add(Country{"Before", "XX"});
        SharedPtr<Resource>(new Resource(configuration))->LoadCountryList(countries);
        ASSERT_EQ(countries.Count(), c.count);
        if (c.logged != nullptr) {
            EXPECT_TRUE(Logged(log, hv::common::kLogError, c.logged)) << log.All();
        }
        if (c.count == 3) {
            EXPECT_EQ(countries.At(1).code, String("AT"));
            EXPECT_EQ(countries.At(2).name, String("Belgium"));
        }
    }
    configuration->countryListPath = String(folder / "none.txt");
    hv::common::HybridArray<Country> none;
    SharedPtr<Resource>(new Resource(configuration))->LoadCountryList(none);
    EXPECT_TRUE(Logged(log, hv::common::kLogError, "Failed to open countrylist file " + folder / "none.txt"));

    configuration->countryListPath = String(ResourcesFolder()) + "country_list.txt";
    SharedPtr<Resource>(new Resource(configuration))->LoadCountryList(none);
    EXPECT_GT(none.Count(), 10u);
}

// ---- migration ------------------------------------------------------------

// "Pässwörd42" in UTF-16LE, encrypted by the openssl tool as the earlier
// program's file holds it: rc2-cbc, key the MD5 of the key material
// (a77a24b82bb52d6d72f9b9400c850d98), zero vector.
const std::string kOldPassword = "aPKP9O2H/a7Uevu39wZXBAIJDCzbLGqy";

OldKeyMaterial ShippedKeyMaterial()
{
    OldKeyMaterial key{};
    EXPECT_TRUE(ReadOldKeyMaterial(String(ResourcesFolder()) + "old_settings_key.txt", key));
    return key;
}

TEST(OldPassword, DecryptsTheEarlierProgramsTextOnly)
{
    const OldKeyMaterial key = ShippedKeyMaterial();
    EXPECT_EQ(DecryptOldPassword(String(kOldPassword), key), String("P\xC3\xA4ssw\xC3\xB6rd42"));
    OldKeyMaterial other = key;
    other[0] ^= 1;
    EXPECT_EQ(DecryptOldPassword(String(kOldPassword), other), String());
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"empty", ""},
        {"not base64", "@@@@"},
        {"bad padding", "AAAAAAAAAAA="},
        {"one block short", kOldPassword.substr(0, 20)},
        // 256 bytes and more did not fit the earlier program's buffer.
        {"too long", std::string(344, 'A')},
    };
    for (const auto& c : refused)
        EXPECT_EQ(DecryptOldPassword(String(c.text), key), String()) << c.name;
}

TEST(OldPassword, KeyMaterialFileIsSixtyFourHexDigits)
{
    hv::common::testing::TempFolder folder;
    const struct {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"digits and a line end", std::string(64, 'a') + "\n", true},
        {"upper case, blanks around", "  " + std::string(64, 'F') + " \r\n", true},
        {"one digit short", std::string(63, '0'), false},
        {"one digit more", std::string(65, '0'), false},
        {"not hex", std::string(63, '0') + "g", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        folder.Write("key.txt", c.text);
        OldKeyMaterial key{};
        EXPECT_EQ(ReadOldKeyMaterial(String(folder / "key.txt"), key), c.ok) << c.name;
    }
    OldKeyMaterial key{};
    EXPECT_FALSE(ReadOldKeyMaterial(String(folder / "absent.txt"), key));
}

class Migration : public ControllerTest {
protected:
    void Migrate(const std::string& ini)
    {
        folder.Write("Settings.ini", ini);
        MigrateOldSettings(String(folder / "Settings.ini"), configuration, session, SharedPtr<CredentialStore>(store));
    }

    SharedPtr<Session> session{new Session()};
    SharedPtr<FakeStore> store{new FakeStore()};
};

TEST_F(Migration, WithoutTheKeyFileTheLogInIsNotTakenOver)
{
    configuration->oldSettingsKeyPath = String(folder / "absent.txt");
    Migrate("[Settings]\nUsername=ann\nPassword=" + kOldPassword + "\n");
    EXPECT_TRUE(Logged(log, hv::common::kLogError, "Cannot read the old settings key from " + folder / "absent.txt" +
                                                         ", the remembered log-in is not taken over"));
    EXPECT_EQ(session->GetUserInfo().userName, String());
    EXPECT_TRUE(store->secrets.empty());
}

TEST_F(Migration, CredentialNeedsNameAndPassword)
{
    Migrate("[Settings]\nUsername=ann\n");
    EXPECT_TRUE(Logged(log, hv::common::kLogDebug, "Failed to read password, bailing"));
    Migrate("[Settings]\nPassword=" + kOldPassword + "\n");
    EXPECT_TRUE(Logged(log, hv::common::kLogDebug, "Failed to read username, bailing"));
    Migrate("[Settings]\nUsername=ann\nPassword=AAAA\n");
    EXPECT_EQ(session->GetUserInfo().userName, String());
    EXPECT_FALSE(session->GetUserInfo().rememberMe);
    EXPECT_TRUE(store->secrets.empty());
}

TEST_F(Migration, OldSettingsAreTakenOverOnce)
{
    configuration->SetProxy(Configuration::kProxyNone, "", 0);
    EXPECT_TRUE(Logged(log, hv::common::kLogInfo, "Proxy type is none."));
    Migrate("[Other]\nx=1\n");
    ExpectProxy(Configuration::kProxyNone, "", 0);
    EXPECT_TRUE(session->GetUserInfo().syncSavegames);
    EXPECT_FALSE(std::filesystem::exists(folder / "Settings.ini"));

    Migrate("[ProxySettings]\r\nOverrideProxySettings=1\r\nProxyHost=proxy.lan:8080\r\n"
            "[Settings]\r\nSaveOnline=false\r\nUsername=ann\r\nPassword=" + kOldPassword + "\r\n");
    ExpectProxy(Configuration::kProxyForced, "proxy.lan", 8080);
    EXPECT_TRUE(Logged(log, hv::common::kLogInfo, "Proxy type is forced. Proxy is proxy.lan:8080."));
    const Session::UserInfo user = session->GetUserInfo();
    EXPECT_FALSE(user.syncSavegames);
    EXPECT_EQ(user.userName, String("ann"));
    EXPECT_TRUE(user.rememberMe);
    // Held for this run's first sign-in only; the store never has it.
    EXPECT_EQ(user.password, String("P\xC3\xA4ssw\xC3\xB6rd42"));
    EXPECT_TRUE(store->secrets.empty());

    Migrate("[proxysettings]\nOverrideProxySettings=0\nProxyHost=p:81\n");
    ExpectProxy(Configuration::kProxyAutomatic, "p", 81);

    for (const char* bad : {"p", "a:b:c"}) {
        Migrate(std::string("[ProxySettings]\nProxyHost=") + bad + "\n");
        ExpectProxy(Configuration::kProxyAutomatic, "p", 81);
        EXPECT_TRUE(Logged(log, hv::common::kLogDebug, std::string("Bad proxy in old proxy setting: ") + bad));
    }
}

// With a sign-in at hand the password is used once and not kept anywhere;
// a failed sign-in leaves it in memory for the next try of this run.
TEST_F(Migration, PasswordSignsInOnceAndIsNotKept)
{
    std::vector<std::pair<std::string, std::string>> calls;
    bool succeed = true;
    const MigrationSignIn signIn = [&](const String& name, const String& password) {
        calls.emplace_back(name.ToStdString(), password.ToStdString());
        if (succeed) {
            Session::UserInfo signedIn = session->GetUserInfo();
            signedIn.userName = name;
            signedIn.rememberedToken = "token-1";
            signedIn.rememberMe = true;
            session->SetUserInfo(signedIn);
        }
        return succeed;
    };
    folder.Write("Settings.ini", "[Settings]\nUsername=ann\nPassword=" + kOldPassword + "\n");
    MigrateOldSettings(String(folder / "Settings.ini"), configuration, session, SharedPtr<CredentialStore>(store),
                       signIn);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "ann");
    EXPECT_EQ(calls[0].second, "P\xC3\xA4ssw\xC3\xB6rd42");
    EXPECT_EQ(session->GetUserInfo().password, String());
    EXPECT_EQ(session->GetUserInfo().rememberedToken, String("token-1"));
    EXPECT_TRUE(store->secrets.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "Settings.ini"));

    session->SetUserInfo(Session::UserInfo());
    succeed = false;
    folder.Write("Settings.ini", "[Settings]\nUsername=ann\nPassword=" + kOldPassword + "\n");
    MigrateOldSettings(String(folder / "Settings.ini"), configuration, session, SharedPtr<CredentialStore>(store),
                       signIn);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(session->GetUserInfo().password, String("P\xC3\xA4ssw\xC3\xB6rd42"));
    EXPECT_TRUE(session->GetUserInfo().rememberMe);
    EXPECT_TRUE(store->secrets.empty());
}

TEST_F(Migration, RememberedLogInIsNotReplaced)
{
    Session::UserInfo user;
    user.userName = "current";
    user.password = "pw";
    user.rememberMe = true;
    session->SetUserInfo(user);
    Migrate("[Settings]\nUsername=old\nPassword=" + kOldPassword + "\n");
    EXPECT_EQ(session->GetUserInfo().userName, String("current"));
    EXPECT_TRUE(store->secrets.empty());
    EXPECT_EQ(session->GetUserInfo().password, String("pw"));

    // The program reads the settings' token after its first window: one
    // still only in the store wins too.
    user.password = String();
    session->SetUserInfo(user);
    store->secrets["current"] = "token-current";
    Migrate("[Settings]\nUsername=old\nPassword=" + kOldPassword + "\n");
    EXPECT_EQ(session->GetUserInfo().userName, String("current"));
    EXPECT_EQ(session->GetUserInfo().password, String());
    EXPECT_EQ(session->GetUserInfo().rememberedToken, String("token-current"));
}

TEST_F(Migration, SavegamesMoveWholeOrNotAtAll)
{
    std::filesystem::create_directories(folder / "storage/YW5u/slot");
    folder.Write("storage/YW5u/one.save", "1");
    folder.Write("storage/YW5u/slot/two.save", "2");
    const String old(folder / "storage/YW5u/");
    const String backup(folder / "storage/Backup/YW5u/");
    EXPECT_TRUE(BackupSavegames(old, backup));
    EXPECT_EQ(folder.Read("storage/Backup/YW5u/slot/two.save"), "2");
    EXPECT_FALSE(BackupSavegames(old, backup));
    EXPECT_TRUE(Logged(log, hv::common::kLogDebug,
                       "Won't backup savegames for migration, backupPath already exist"));

    // A copy that fails leaves no new folder that would block the next try.
    const String target(folder / "store/ann/");
    if (::geteuid() != 0) {
        std::filesystem::permissions(folder / "storage/YW5u/slot", std::filesystem::perms::none);
        MigrateSavegames(old, target);
        std::filesystem::permissions(folder / "storage/YW5u/slot", std::filesystem::perms::owner_all);
        EXPECT_FALSE(std::filesystem::exists(folder / "store/ann"));
        EXPECT_FALSE(std::filesystem::exists(folder / "store/ann.partial"));
        EXPECT_TRUE(std::filesystem::exists(folder / "storage/YW5u/slot/two.save"));
    } else {
        // Permissions do not stop the superuser: a stale partial copy of an
        // interrupted run stands in for the failed one.
        std::filesystem::create_directories(folder / "store/ann.partial");
        folder.Write("store/ann.partial/stale.save", "x");
    }

    MigrateSavegames(old, target);
    EXPECT_EQ(folder.Read("store/ann/slot/two.save"), "2");
    EXPECT_FALSE(std::filesystem::exists(folder / "store/ann/stale.save"));
    EXPECT_FALSE(std::filesystem::exists(folder / "storage/YW5u"));
    MigrateSavegames(old, target);
    EXPECT_TRUE(Logged(log, hv::common::kLogDebug, "Won't migrate savegames, oldPath does not exist"));
}

} // namespace
} // namespace launcher::controllers::testing
