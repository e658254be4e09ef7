/*
 * Checks how product configuration texts in formats 1.0 and 1.5 become a Product record, and how
 * the service chooses the file and the reader. The parameterised tests parse a YAML text, hand its
 * root to a reader, and then compare the result, the log and the filled record. Most cases start
 * from a complete good text and alter it, so a change to those base texts reaches many
 * expectations at once. The service tests write real files below the fixture's folder and go
 * through Load or LoadSplashImage. There the record lives in the shared configuration object, so
 * what one load leaves behind can be seen by the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "controllers_test_kit.h"
#include "hv/configuration/YamlConfiguration.h"
#include "launcher/controllers/ProductConfiguration.h"
#include "launcher/controllers/ProductConfigurationReader_1_0.h"
#include "launcher/controllers/ProductConfigurationReader_1_5.h"

namespace launcher::controllers::testing {
namespace {

using hv::configuration::YamlConfiguration;
using Product = Configuration::Product;

constexpr int32_t kError = hv::common::kLogError;
constexpr int32_t kInfo = hv::common::kLogInfo;
constexpr int32_t kDebug = hv::common::kLogDebug;

// Accepted as it stands, and the base for the cases below. Entries other than ui and news fit on
// one line, so Edit can swap a whole entry. The second news entry has no item-max-count and there
// is no savegame-sync key, which lets the Good case check what the reader fills in for absent
// values. A new line must not contain a search text used by the existing Edit calls, or those
// cases would change too.
const std::string kGood10 =
    "name: Wings\n"
    "buy-url: https://shop.example/wings\n"
    "homepage: {url: https://wings.example}\n"
    "facebook: {url: https://social.example/wings}\n"
    "forum: {url: https://forum.example}\n"
    "uhelp: {url: https://help.example/wings}\n"
    "g2wlink: {url: https://g2w.example, image: g2w.png}\n"
    "tarvo: {game-code: WNG, platform-code: LNX}\n"
    "ui:\n"
    "  logo-image: logo.png\n"
    "  splash-image: splash.png\n"
    "  background-image: main.png\n"
    "  background-image-registration: register.png\n"
    "  background-image-login: login.png\n"
    "login-banner1: {image: b1.png, url: https://b1.example}\n"
    "exes: {single-player: sp.exe, multi-player: mp.exe, offline: off.exe, offline-additional-arguments: -o,"
    " settings: set.exe}\n"
    "news:\n"
    "  - {source: Twitter, title: Tweets, url-root: https://t.example, title-max-length: 40,"
    " description-max-length: 200, item-max-count: 5}\n"
    "  - {source: corvane, title: News, url-root: https://n.example, title-max-length: 50,"
    " description-max-length: 300}\n";

// The text with every line holding `from` replaced by `to` ("" drops it).
std::string Edit(const std::string& from, const std::string& to, const std::string& text = kGood10)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        // Steps over the newline. The text has to end with one, as kGood10 and kRoot15 do:
        // otherwise end is npos for the last line, end + 1 wraps to 0 and the scan starts over
        // without ever ending.
        start = end + 1;
        // A match anywhere in the line counts, not only at a key. With two spaces as the search
        // text, kGood10 loses the indented lines under ui and news, while the keys ui and news
        // stay behind without a value.
        if (line.find(from) != std::string::npos) {
            if (!to.empty())
                out += to + "\n";
        } else {
            out += line + "\n";
        }
    }
    // The result ends with a newline again unless it is empty, so calls can be nested, the inner
    // edit being applied first.
    return out;
}

using hv::configuration::Element;

// Parses a text for the reader tests. The local YamlConfiguration is gone when the caller uses the
// tree, so the returned Element has to keep its nodes alive by itself.
Element LoadTree(const std::string& text)
{
    YamlConfiguration file;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. A text
    // that fails to parse is printed and the test carries on with whatever root there is.
    EXPECT_TRUE(file.LoadText(text)) << text;
    return file.GetRoot();
}

// One row of the format 1.0 table: an input text and what reading it must give.
struct Case10 {
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // only characters that GoogleTest allows there.
    const char* name;
    std::string text;
    // Expected return value of Read. When false, the test also requires that the name in the
    // record was left alone.
    bool accepted;
    // Lines that must be logged, with their levels.
    std::vector<std::pair<int32_t, std::string>> logged;
    // Further checks on the record; nullptr gives an empty function, which the test skips.
    std::function<void(const Product&)> check;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of Case10. Without it, a failure would show the raw bytes of the struct.
void PrintTo(const Case10& c, std::ostream* os)
{
    *os << c.name;
}

// Joins the shared fixture, which supplies configuration and log, with the table rows. Each row
// gets a fresh fixture object.
class Format10 : public ControllerTest, public ::testing::WithParamInterface<Case10> {};

// Runs one row through the 1.0 reader. The record is filled beforehand with recognisable values,
// so the test can tell a field the reader set from one it left untouched.
TEST_P(Format10, TestsAndFillsTheRecord)
{
    const Case10& c = GetParam();
    ProductConfigurationReader_1_0 reader(configuration);
    Product product;
    // Expected in front of the executable names: sp.exe from the exes entry must come out as
    // /games/wings/sp.exe.
    product.workingDirectory = "/games/wings/";
    product.name = "before";
    const Element root = LoadTree(c.text);
    EXPECT_EQ(reader.Read("/cfg/", root, product), c.accepted);
    for (const auto& [level, text] : c.logged)
        EXPECT_TRUE(Logged(log, level, text)) << text << "\n--- log:\n" << log.All();
    // Validation has to finish before the record is written; a reader that filled fields as it
    // went would have replaced this name in the rows where only a later entry is bad.
    if (!c.accepted) {
        EXPECT_EQ(product.name, String("before"));
    }
    if (c.check)
        c.check(product);
}

// UiWithoutChildren removes the five children of ui and both news entries. UiAsScalar needs two
// edits: the inner one drops the five lines containing -image, since indented keys below a scalar
// would not parse, and the outer one gives ui its plain value. In the savegame-sync rows, no is
// expected to leave syncing on and only the text false turns it off. ExesListSetsNothing shows
// that a list passes validation yet yields no executable.
INSTANTIATE_TEST_SUITE_P(
    Cases, Format10,
    ::testing::Values(
        Case10{"Good", kGood10, true, {},
               [](const Product& p) {
                   EXPECT_EQ(p.name, String("Wings"));
                   EXPECT_EQ(p.helpUrl, String("https://help.example/wings"));
                   // Image names are joined to the folder given as the first argument of Read,
                   // here /cfg/.
                   EXPECT_EQ(p.gameToWebImage, String("/cfg/g2w.png"));
                   // The format has a single logo-image, which fills both the login and the main
                   // logo.
                   EXPECT_EQ(p.loginLogoImage, String("/cfg/logo.png"));
                   EXPECT_EQ(p.mainLogoImage, String("/cfg/logo.png"));
                   EXPECT_EQ(p.splashImage, String("/cfg/splash.png"));
                   EXPECT_EQ(p.loginBanner1Image, String("/cfg/b1.png"));
                   EXPECT_EQ(p.loginBanner1Url, String("https://b1.example"));
                   EXPECT_EQ(p.singlePlayerExe, String("/games/wings/sp.exe"));
                   EXPECT_EQ(p.settingsExe, String("/games/wings/set.exe"));
                   // Arguments are taken as written; only the executable names get the working
                   // directory in front.
                   EXPECT_EQ(p.offlineArguments, String("-o"));
                   EXPECT_TRUE(p.hasTarvoSection);
                   EXPECT_EQ(p.platformCode, String("LNX"));
                   // kGood10 has no savegame-sync key, so this is the value for an absent key.
                   EXPECT_TRUE(p.savegameSyncEnabled);
                   // Fatal, so that a wrong count leaves this function before At is called with an
                   // index that may not exist.
                   ASSERT_EQ(p.news.Count(), 2u);
                   // Sources are stored as numbers: Twitter is 1 and corvane, in the second entry,
                   // is 0.
                   EXPECT_EQ(p.news.At(0).source, 1);
                   EXPECT_EQ(p.news.At(0).itemMaxCount, 5);
                   EXPECT_EQ(p.news.At(1).source, 0);
                   // Stands for an absent item-max-count. A count that is given must be above 0,
                   // so -1 cannot be mistaken for a configured one.
                   EXPECT_EQ(p.news.At(1).itemMaxCount, -1);
                   EXPECT_EQ(p.news.At(1).descriptionMaxLength, 300);
               }},
        Case10{"NoTarvoSection", Edit("tarvo:", ""), true,
               {{kDebug, "tarvo element of product conf file not a key value, might be missing (not an error)"},
                {kDebug, "tarvo.game-code element of product conf file not a scalar value, might be missing (not an "
                         "error)"},
                {kDebug, "Using the genuine platform code as product platform code: PC"}},
               [](const Product& p) {
                   EXPECT_FALSE(p.hasTarvoSection);
                   // Without the tarvo section the platform code falls back to PC, where the full
                   // text gives LNX.
                   EXPECT_EQ(p.platformCode, String("PC"));
               }},
        Case10{"TarvoAsScalarDoesNotReject", Edit("tarvo:", "tarvo: WNG"), true, {},
               [](const Product& p) { EXPECT_EQ(p.gameCode, String()); }},
        Case10{"UiWithoutChildren", Edit("  ", ""), false,
               {{kInfo, "ui/login-image element of product conf file not a scalar value"},
                {kInfo, "ui/background-image-login element of product conf file not a scalar value"}},
               nullptr},
        Case10{"UiAsScalar", Edit("ui:", "ui: plain", Edit("-image", "")), false,
               {{kInfo, "ui element of product conf file not a key value"}}, nullptr},
        Case10{"RootList", "- a\n- b\n", false, {{kError, "Root element of product conf file not a key value"}},
               nullptr},
        Case10{"ExesScalar", Edit("exes:", "exes: sp.exe"), false,
               {{kError, "exes element of product conf file is not allowed to be a scalar value"}}, nullptr},
        Case10{"ExesListSetsNothing", Edit("exes:", "exes: [a, b]"), true, {},
               [](const Product& p) { EXPECT_EQ(p.singlePlayerExe, String()); }},
        Case10{"UnknownNewsSource", Edit("source: corvane", "  - {source: rss, url-root: u, title-max-length: 1,"
                                                             " description-max-length: 1}"),
               false,
               {{kError, "news.source of product conf file is not a valid source. Valid sources are Corvane and "
                         "Twitter."}},
               nullptr},
        Case10{"ItemCountZero", Edit("item-max-count: 5", "  - {source: sticky, url-root: u, title-max-length: 1,"
                                                          " description-max-length: 1, item-max-count: 0}"),
               false, {{kError, "news.item-max-count of product conf file is not an integer > 0"}}, nullptr},
        Case10{"ItemCountNotANumber", Edit("item-max-count: 5", "  - {source: sticky, url-root: u, title-max-length: 1,"
                                                                " description-max-length: 1, item-max-count: many}"),
               false, {{kError, "news.item-max-count of product conf file is not an integer > 0"}}, nullptr},
        Case10{"HugeLengthStaysPositive", Edit("item-max-count: 5", "  - {source: sticky, url-root: u,"
                                                                    " title-max-length: 4294967295,"
                                                                    " description-max-length: 1, item-max-count: 3000000000}"),
               true, {},
               [](const Product& p) {
                   // Both numbers in the text, 4294967295 and 3000000000, are above 2147483647 and
                   // must be held at that limit. Plain narrowing to 32 bits would give -1 for the
                   // first and -1294967296 for the second, and -1 already means an absent count.
                   EXPECT_EQ(p.news.At(0).titleMaxLength, INT32_MAX);
                   EXPECT_EQ(p.news.At(0).itemMaxCount, INT32_MAX);
               }},
        Case10{"SyncNoStaysOn", kGood10 + "savegame-sync: no\n", true, {},
               [](const Product& p) { EXPECT_TRUE(p.savegameSyncEnabled); }},
        Case10{"SyncFalseTurnsOff", kGood10 + "savegame-sync: \"false\"\n", true, {},
               [](const Product& p) { EXPECT_FALSE(p.savegameSyncEnabled); }},
        Case10{"HelpUrlNotAnAddress", Edit("uhelp:", "uhelp: {url: \"javascript:alert(1)\"}"), true, {},
               [](const Product& p) { EXPECT_EQ(p.helpUrl, String()); }},
        Case10{"BannerWithoutUrl", Edit("login-banner1", "login-banner1: {image: b1.png}"), false,
               {{kError, "login-banner1.url of product conf file is not a scalar value"}}, nullptr},
        Case10{"FacebookAsList", Edit("facebook:", "facebook: [x]"), false,
               {{kError, "facebook elemnt of product conf file not a key value"},
                {kError, "facebook/url elemnt of product conf file not a scalar value"}},
               nullptr}),
    [](const ::testing::TestParamInfo<Case10>& info) { return std::string(info.param.name); });

// Covers what the table cannot: how often a message is logged, the effect of the sku, and reading
// repeatedly into the same record.
TEST_F(ControllerTest, Format10TestsRunToTheEndAndSkuSteamClearsBanners)
{
    ProductConfigurationReader_1_0 reader(configuration);
    Product product;
    // "ui" missing: test 2 once, then tests 3 to 7 once each.
    EXPECT_FALSE(reader.Read("/", LoadTree(Edit("  ", "")), product));
    // Exact counts show two things: a failed check does not stop the later ones, and no check runs
    // twice. A maintainer therefore gets the full list of problems from one read.
    EXPECT_EQ(CountLogged(log, "ui element of product conf file not a key value"), 1);
    EXPECT_EQ(CountLogged(log, "ui/splash-image element of product conf file not a scalar value"), 1);
    EXPECT_EQ(CountLogged(log, "ui/background-image-registration element of product conf file not a scalar value"),
              1);

    // Set after the reader was built, so the reader has to look at the shared configuration during
    // Read and must not keep the sku from its construction.
    configuration->sku = "steam";
    ASSERT_TRUE(reader.Read("/", LoadTree(kGood10), product));
    // kGood10 does contain login-banner1, so empty strings here come from the steam sku and not
    // from a missing entry.
    EXPECT_EQ(product.loginBanner1Image, String());
    EXPECT_EQ(product.loginBanner1Url, String());
    EXPECT_FALSE(product.mainAdEnabled);
    EXPECT_FALSE(product.afterGameReportAdEnabled);
    EXPECT_FALSE(product.rewardsBuyThisGameButtonEnabled);
    // A second read of the same file appends its news again.
    ASSERT_TRUE(reader.Read("/", LoadTree(kGood10), product));
    // Two entries from each of the two accepted reads. The rejected text had lost its news
    // entries, so it adds nothing to the count.
    EXPECT_EQ(product.news.Count(), 4u);
}

// ---- format 1.5 -----------------------------------------------------------

const std::string kRoot15 =
    "  name: NAME_KEY\n"
    "  forum_url: https://forum.example\n"
    "  homepage_url: https://home.example\n"
    "  savegame_sync_enabled: 'yes'\n"
    "  buy_url: https://shop.example\n"
    "  tarvo: {help_url: https://help.example, game_code: WNG}\n"
    "  offline_exe: {exe: off.exe, additional_arguments: -x}\n"
    "  settings_exe: set.exe\n"
    "  splash_background_image: splash.png\n"
    "  login_background_image: login.png\n"
    "  login_logo_image: logo.png\n"
    "  register_account_background_image: reg.png\n"
    "  main_background_image: main.png\n"
    "  main_logo_image: mlogo.png\n"
    "  main_game_to_web_url: https://g2w.example\n"
    "  main_game_to_web_image: g2w.png\n"
    "  main_ad_enabled: 'yes'\n"
    "  after_game_report_enabled: 'yes'\n"
    "  after_game_report_ad_enabled: 'no'\n"
    "  survey_url: https://survey.example\n"
    "  rewards_buy_this_game_button_enabled: 'no'\n"
    "  news:\n"
    "    - {name: Feed, source: Twitter, url_root: https://t.example, title_max_length: 30,"
    " description_max_length: 90}\n";

// Builds a whole 1.5 document. The root argument is indented below the root key, while extra
// follows at the top level, where skus and localizations belong. Since kRoot15 ends inside its
// news list, a further news entry is added by appending it to root, not through extra.
std::string File15(const std::string& extra, const std::string& root = kRoot15)
{
    return "version: '1.5'\nroot:\n" + root + extra;
}

// One row of the format 1.5 table; sku and language are inputs too, because they select overrides,
// deletions and localizations.
struct Case15 {
    const char* name;
    std::string text;
    const char* sku;
    const char* language;
    bool accepted;
    // Texts that must be logged, all looked up at error level, unlike the 1.0 rows, which carry a
    // level of their own.
    std::vector<std::string> logged;
    std::function<void(const Product&)> check;
};

void PrintTo(const Case15& c, std::ostream* os)
{
    *os << c.name;
}

class Format15 : public ControllerTest, public ::testing::WithParamInterface<Case15> {};

// Runs one row through the 1.5 reader, with sku and language put into the configuration first.
TEST_P(Format15, ValidatesSelectsAndFills)
{
    const Case15& c = GetParam();
    configuration->sku = c.sku;
    configuration->languageCode = c.language;
    ProductConfigurationReader_1_5 reader(configuration, overrides);
    Product product;
    product.workingDirectory = "/games/w/";
    // Kept only if the reader skips survey_url, which the row that deletes this key relies on; the
    // base text would replace it with another address.
    product.surveyUrl = "https://kept.example";
    // The 1.5 text has no entry for this executable, so the value must come through the read
    // unchanged.
    product.singlePlayerExe = "/games/w/from-command-line";
    const Element root = LoadTree(c.text);
    EXPECT_EQ(reader.Read("/cfg/", root, product), c.accepted) << log.All();
    for (const std::string& text : c.logged)
        EXPECT_TRUE(Logged(log, kError, text)) << text << "\n--- log:\n" << log.All();
    // The record starts with an empty name, so a rejected text must not have written one.
    if (!c.accepted) {
        EXPECT_EQ(product.name, String());
    }
    if (c.check)
        c.check(product);
}

// A localization replaces a value only when the whole value equals its key: NAME does not touch
// NAME_KEY. The configured language is used if present, otherwise default. Deleting an optional
// key keeps what the record held, deleting name has no effect, and deleting a key absent from root
// rejects the text. The line numbers in SchemaViolations count from 0: version is 0, root is 1,
// name is 2, so forum_url is reported at 3 and savegame_sync_enabled at 5. Both edits replace
// lines one for one, which keeps these numbers valid.
INSTANTIATE_TEST_SUITE_P(
    Cases, Format15,
    ::testing::Values(
        Case15{"Good", File15(""), "", "en-US", true, {},
               [](const Product& p) {
                   // There are no localizations in this text, so the key itself ends up as the
                   // name.
                   EXPECT_EQ(p.name, String("NAME_KEY"));
                   EXPECT_TRUE(p.savegameSyncEnabled);
                   EXPECT_TRUE(p.hasTarvoSection);
                   // The tarvo entry here names no platform code, so the value is the fallback.
                   EXPECT_EQ(p.platformCode, String("PC"));
                   EXPECT_EQ(p.helpUrl, String("https://help.example"));
                   EXPECT_EQ(p.offlineExe, String("/games/w/off.exe"));
                   EXPECT_EQ(p.settingsExe, String("set.exe"));  // not joined
                   EXPECT_EQ(p.splashImage, String("/cfg/splash.png"));
                   EXPECT_TRUE(p.mainAdEnabled);
                   EXPECT_FALSE(p.afterGameReportAdEnabled);
                   EXPECT_FALSE(p.rewardsBuyThisGameButtonEnabled);
                   EXPECT_EQ(p.singlePlayerExe, String("/games/w/from-command-line"));
                   ASSERT_EQ(p.news.Count(), 1u);
                   EXPECT_EQ(p.news.At(0).source, 1);
                   EXPECT_EQ(p.news.At(0).titleMaxLength, 30);
                   // As in format 1.0, an absent item count is stored as -1.
                   EXPECT_EQ(p.news.At(0).itemMaxCount, -1);
               }},
        Case15{"SkuOverrideReplacesValue",
               File15("skus:\n  steam:\n    overrides: {main_ad_enabled: 'no'}\n"), "steam", "en-US", true, {},
               [](const Product& p) { EXPECT_FALSE(p.mainAdEnabled); }},
        Case15{"OtherSkuKeepsBase", File15("skus:\n  steam:\n    overrides: {main_ad_enabled: 'no'}\n"), "box",
               "en-US", true, {}, [](const Product& p) { EXPECT_TRUE(p.mainAdEnabled); }},
        Case15{"DeletionKeepsRecordValue", File15("skus:\n  box:\n    deletions: [survey_url]\n"), "box", "en-US",
               true, {}, [](const Product& p) { EXPECT_EQ(p.surveyUrl, String("https://kept.example")); }},
        Case15{"DeletionOfAlwaysReadKeyIsIgnored", File15("skus:\n  box:\n    deletions: [name]\n"), "box",
               "en-US", true, {}, [](const Product& p) { EXPECT_EQ(p.name, String("NAME_KEY")); }},
        Case15{"DeletionOfUnknownKey", File15("skus:\n  box:\n    deletions: [facebook_url]\n"), "box", "en-US",
               false, {"deleted key facebook_url in sku box could not be found in root configuration"}, nullptr},
        Case15{"LocalizationOfLanguage",
               File15("localizations:\n  fr-FR: {NAME_KEY: Ailes}\n  default: {NAME_KEY: Wings}\n"), "", "fr-FR",
               true, {}, [](const Product& p) { EXPECT_EQ(p.name, String("Ailes")); }},
        Case15{"LocalizationDefault", File15("localizations:\n  default: {NAME_KEY: Wings}\n"), "", "fr-FR", true,
               {}, [](const Product& p) { EXPECT_EQ(p.name, String("Wings")); }},
        Case15{"LocalizationWholeTextOnly", File15("localizations:\n  default: {NAME: Wings}\n"), "", "fr-FR", true,
               {}, [](const Product& p) { EXPECT_EQ(p.name, String("NAME_KEY")); }},
        Case15{"UnknownNewsSource",
               File15("", kRoot15 + "    - {name: X, source: rss, url_root: https://x.example, title_max_length: 1,"
                                    " description_max_length: 1}\n"),
               "", "en-US", false, {"Unknown news source rss."}, nullptr},
        Case15{"SchemaViolations",
               File15("", Edit("savegame_sync_enabled", "  savegame_sync_enabled: maybe",
                               Edit("forum_url", "  forum_url: ftp://forum.example", kRoot15))),
               "", "en-US", false,
               {"Product config is not valid!",
                "Expected type http (string which must start with http:// or https://), found scalar: at line 3.",
                "Expected type yesno (that is a string that is either yes or no), found scalar: at line 5."},
               nullptr},
        Case15{"HttpsAccepted", File15(""), "", "en-US", true, {},
               [](const Product& p) { EXPECT_EQ(p.buyUrl, String("https://shop.example")); }},
        Case15{"NoRoot", "version: '1.5'\n", "", "en-US", false, {"Product config is not valid!"}, nullptr}),
    [](const ::testing::TestParamInfo<Case15>& info) { return std::string(info.param.name); });

// ---- the service ----------------------------------------------------------

class ProductConfigurationService : public ControllerTest {
protected:
    // Puts a configuration file into a subfolder of the test folder. The subfolder may already
    // exist, since create_directories accepts that, and tests call this again to swap the text
    // between loads.
    void Write(const std::string& sub, const std::string& text)
    {
        std::filesystem::create_directories(folder / sub);
        folder.Write(sub + "/product_config.yml", text);
    }

    // Builds a new service with its own readers on each call. Configuration and overrides are
    // shared with the fixture, so settings changed by a test take effect and the loaded record
    // outlives the service.
    ProductConfiguration Service()
    {
        return ProductConfiguration(configuration,
                                    SharedPtr<ProductConfigurationReader_1_0>(new ProductConfigurationReader_1_0(configuration)),
                                    SharedPtr<ProductConfigurationReader_1_5>(
                                        new ProductConfigurationReader_1_5(configuration, overrides)),
                                    overrides);
    }
};

// A text without a version key counts as 1.0, while writing version 1.0 explicitly is rejected as
// unknown.
TEST_F(ProductConfigurationService, VersionDecidesTheReader)
{
    // A null logged marks the row whose text is not valid YAML; the test then looks for the load
    // failure message instead.
    const struct {
        std::string text;
        bool accepted;
        const char* logged;
    } cases[] = {
        {kGood10, true, "Product configuration version is 1.0"},
        {File15(""), true, "Product configuration version is 1.5"},
        {"version: '1.0'\n" + kGood10, false, "Unknown version 1.0 of product configuration."},
        {"- a\n", false, "Root element of product configuration file not a key value"},
        {"a: [\n", false, nullptr},
    };
    for (const auto& c : cases) {
        Write("default", c.text);
        // A capture for this row alone, so a message from an earlier row cannot satisfy the check.
        hv::common::testing::LogCapture caseLog;
        EXPECT_EQ(Service().Load(), c.accepted) << c.text;
        if (c.logged != nullptr) {
            EXPECT_TRUE(Logged(caseLog, c.accepted ? kInfo : kError, c.logged)) << caseLog.All();
        } else {
            EXPECT_NE(caseLog.All().find("Failed load  file "), std::string::npos) << caseLog.All();
        }
    }
}

// The default folder is tried before the offline one, and a missing file in the first must not end
// the search.
TEST_F(ProductConfigurationService, FoldersAreTriedInTheirOrder)
{
    const String defaultPath = configuration->productConfigFolder + "product_config.yml";
    configuration->offlineProductConfigFolder = String(folder.Path()) + "offline/";
    Write("offline", kGood10);
    EXPECT_TRUE(Service().Load());
    EXPECT_TRUE(Logged(log, kInfo, "Reading file " + defaultPath.ToStdString() + "."));
    EXPECT_TRUE(Logged(log, kError, "Failed to open file " + defaultPath.ToStdString() + "."));
    // Image paths follow the folder whose file was read, not the default folder.
    EXPECT_EQ(configuration->GetProduct().splashImage, String(folder.Path()) + "offline/splash.png");

    // The local folder is the only one tried.
    configuration->localProductConfigFolder = String(folder.Path()) + "local/";
    // Now both the default and the offline folder hold a good file, while nothing was written to
    // the local one. Load must still fail, which shows that there is no fallback once a local
    // folder is set.
    Write("default", kGood10);
    EXPECT_FALSE(Service().Load());
}

// Uses one service throughout and follows a record through a splash-only load, a rejected file and
// a forced failure.
TEST_F(ProductConfigurationService, RejectedReadAndDebugOverrideLeaveTheRecord)
{
    Write("default", kGood10);
    ProductConfiguration service = Service();
    service.LoadSplashImage();
    const String splash = configuration->GetProduct().splashImage;
    EXPECT_EQ(splash, String(folder.Path()) + "default/splash.png");
    // LoadSplashImage stores the splash path but must not publish the rest of the file, so the
    // name is still empty.
    EXPECT_EQ(configuration->GetProduct().name, String());

    // A list in place of the name makes validation fail, although the splash entry in the same
    // file is still good.
    Write("default", Edit("name:", "name: [a]"));
    EXPECT_FALSE(service.Load());
    EXPECT_EQ(configuration->GetProduct().splashImage, splash);

    overrides->SetBool(1, true);
    overrides->SetEnabled(true);
    // A good file is put back, so the failure that follows can only come from the override.
    Write("default", kGood10);
    EXPECT_FALSE(service.Load());
    EXPECT_TRUE(Logged(log, kDebug, "Debug override product configuration fail to parse is enabled. Failing."));
    // The file would have given Wings; an empty name shows that the forced failure stored nothing.
    EXPECT_EQ(configuration->GetProduct().name, String());
    service.LoadSplashImage();
    EXPECT_EQ(configuration->GetProduct().splashImage, splash);
}

// GetProduct has to hand out a copy that later SetProduct calls do not reach: after the record
// changes to two, the copy taken earlier still says one.
TEST_F(ProductConfigurationService, CopiesAreIndependent)
{
    Product product;
    product.name = "one";
    configuration->SetProduct(product);
    Product copy = configuration->GetProduct();
    product.name = "two";
    configuration->SetProduct(product);
    EXPECT_EQ(copy.name, String("one"));
}

} // namespace
} // namespace launcher::controllers::testing
