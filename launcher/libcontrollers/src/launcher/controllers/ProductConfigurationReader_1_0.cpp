/*
 * Checks the shape of a version 1.0 file in full and then copies its values into the product
 * record. Test walks a table of elements and goes on to separate checks for exes, news and
 * banners; Read and ReadSplashImage both call it before they write anything. Because of that order
 * the copying code can read required keys without testing their type again, and a refused file
 * leaves the record untouched. A check loosened in Test therefore needs a matching guard in Read.
 */
#include "launcher/controllers/ProductConfigurationReader_1_0.h"

#include <cstdint>

#include "hv/common/Logger.h"
#include "launcher/controllers/ConfigNodes.h"

namespace launcher::controllers {

using hv::common::String;
using hv::configuration::Element;

namespace {

enum class Want { Map, Scalar };

// One row of the table that Test walks: where the element is, the shape it must have, and what a
// miss leads to.
struct ShapeTest {
    const char* section;  // null: a key of the root
    const char* key;
    Want want;
    int32_t level;
    // When false, a miss is logged but the file still passes, which is how the tarvo rows stay
    // optional.
    bool rejects;
    const char* message;
};

constexpr int32_t E = hv::common::kLogError;
constexpr int32_t I = hv::common::kLogInfo;
constexpr int32_t D = hv::common::kLogDebug;

// Tests 2 to 23, in their order.
constexpr ShapeTest kShapeTests[] = {
    {nullptr, "ui", Want::Map, I, true, "ui element of product conf file not a key value"},
    {"ui", "logo-image", Want::Scalar, I, true, "ui/login-image element of product conf file not a scalar value"},
    {"ui", "splash-image", Want::Scalar, I, true, "ui/splash-image element of product conf file not a scalar value"},
    {"ui", "background-image", Want::Scalar, I, true,
     "ui/background-image element of product conf file not a scalar value"},
    {"ui", "background-image-registration", Want::Scalar, I, true,
     "ui/background-image-registration element of product conf file not a scalar value"},
    {"ui", "background-image-login", Want::Scalar, I, true,
     "ui/background-image-login element of product conf file not a scalar value"},
    {nullptr, "tarvo", Want::Map, D, false,
     "tarvo element of product conf file not a key value, might be missing (not an error)"},
    {"tarvo", "game-code", Want::Scalar, D, false,
     "tarvo.game-code element of product conf file not a scalar value, might be missing (not an error)"},
    {"tarvo", "platform-code", Want::Scalar, D, false,
     "tarvo.platform-code element of product conf file not a scalar value, might be missing (not an error)"},
    {nullptr, "buy-url", Want::Scalar, E, true, "buy-url element of product conf file not a scalar value"},
    {nullptr, "homepage", Want::Map, E, true, "homepage element of product conf file not a key value"},
    {"homepage", "url", Want::Scalar, E, true, "homepage/url element of product conf file not a scalar value"},
    {nullptr, "facebook", Want::Map, E, true, "facebook elemnt of product conf file not a key value"},
    {"facebook", "url", Want::Scalar, E, true, "facebook/url elemnt of product conf file not a scalar value"},
    {nullptr, "forum", Want::Map, E, true, "forum element of product conf file not a key value"},
    {"forum", "url", Want::Scalar, E, true, "forum/url element of product conf file not a scalar value"},
    {nullptr, "uhelp", Want::Map, E, true, "uhelp element of product conf file not a key value"},
    {"uhelp", "url", Want::Scalar, E, true, "uhelp/url element of product conf file not a scalar value"},
    {nullptr, "g2wlink", Want::Map, E, true, "g2wlink element of product conf file is not a key value"},
    {"g2wlink", "url", Want::Scalar, E, true, "g2wlink/url element of product conf file is not a scalar"},
    {"g2wlink", "image", Want::Scalar, E, true, "g2wlink/image element of product conf file is not a scalar"},
    {nullptr, "name", Want::Scalar, E, true, "name element of product conf file not a scalar value"},
};

// Returns false in all cases, so a caller can log a problem and clear its result in one statement.
bool Fail(int32_t level, const char* message)
{
    HV_LOG(level) << message;
    return false;
}

// Counts and lengths of the file stay within what the record holds.
int32_t ClampedNumber(const String& text)
{
    const uint32_t value = text.ToUInt32();
    // The record's fields are signed, so a value above INT32_MAX would turn negative in the cast;
    // 3000000000 is stored as 2147483647 instead.
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Test 31: an unsigned number other than 0.
bool IsItemCount(const ElementPtr& node)
{
    return IsScalar(node) && node->GetScalar().ToUInt32() != 0;
}

} // namespace

ProductConfigurationReader_1_0::ProductConfigurationReader_1_0(hv::common::SharedPtr<Configuration> configuration)
    : m_configuration(std::move(configuration))
{
}

bool ProductConfigurationReader_1_0::Test(const Element& rootElement) const
{
    // From here on the result can only go from true to false, and no check returns early, so a
    // single run logs all the shape problems of a file.
    bool ok = true;
    if (rootElement.GetType() != Element::kMap)
        ok = Fail(E, "Root element of product conf file not a key value");
    // The copy on the heap gives the root the same pointer type as its descendants, so that
    // lookups can be nested.
    const ElementPtr root(new Element(rootElement));

    for (const ShapeTest& test : kShapeTests) {
        // The section may itself be absent, so the nested lookup relies on Child accepting a null
        // node. A file without homepage then logs two misses, one for the section and one for its
        // url.
        const ElementPtr node = test.section == nullptr ? Child(root, test.key) : Child(Child(root, test.section), test.key);
        const bool good = test.want == Want::Map ? IsMap(node) : IsScalar(node);
        if (!good) {
            HV_LOG(test.level) << test.message;
            // A file without tarvo misses three rows, none of which rejects, and the result stays
            // as it was; a missing buy-url clears it.
            ok = ok && !test.rejects;
        }
    }
    // The section is optional and its entries are not tested here; Read picks up just those that
    // are scalars.
    if (IsScalar(Child(root, "exes")))
        ok = Fail(E, "exes element of product conf file is not allowed to be a scalar value");

    const ElementPtr news = Child(root, "news");
    // News that is absent or not a list is no error; Read applies the same condition and then adds
    // no entries.
    if (IsList(news)) {
        for (unsigned i = 0; i < news->GetListCount(); ++i) {
            ElementPtr item;
            news->GetListItem(i, item);
            if (!IsMap(item))
                ok = Fail(E, "news element of product conf file is not a key value");
            const ElementPtr source = Child(item, "source");
            if (!IsScalar(source))
                ok = Fail(E, "news.source of product conf file is not a scalar value");
            // A negative code marks a source name that is not known. Refusing it here means Read
            // can store the code without a test of its own.
            if (NewsSourceCode(Text(source)) < 0)
                ok = Fail(E, "news.source of product conf file is not a valid source. Valid sources are Corvane and "
                             "Twitter.");
            if (!IsScalar(Child(item, "url-root")))
                ok = Fail(E, "news.url-root of product conf file is not a scalar value");
            if (!IsScalar(Child(item, "title-max-length")))
                ok = Fail(E, "news.title-max-length of product conf file is not a scalar value");
            if (!IsScalar(Child(item, "description-max-length")))
                ok = Fail(E, "news.description-max-length of product conf file is not a scalar value");
            const ElementPtr count = Child(item, "item-max-count");
            // The count may be left out, in which case Read stores -1, but a count that is given
            // must be a number other than 0. The title has no check at all and reads as empty when
            // missing.
            if (count && !IsItemCount(count))
                ok = Fail(E, "news.item-max-count of product conf file is not an integer > 0");
        }
    }

    // The columns are the banner's key, the message for a bad image and the message for a bad url.
    static const char* const kBanners[3][3] = {
        {"login-banner1", "login-banner1.image of product conf file is not a scalar value",
         "login-banner1.url of product conf file is not a scalar value"},
        {"login-banner2", "login-banner2.image of product conf file is not a scalar value",
         "login-banner2.url of product conf file is not a scalar value"},
        {"login-banner3", "login-banner3.image of product conf file is not a scalar value",
         "login-banner3.url of product conf file is not a scalar value"},
    };
    for (const auto& banner : kBanners) {
        const ElementPtr node = Child(root, banner[0]);
        // A banner is optional as a whole, but once it is a map both its image and its url are
        // required. Read tests for a map too, so it does not meet half a banner.
        if (!IsMap(node))
            continue;
        if (!IsScalar(Child(node, "image")))
            ok = Fail(E, banner[1]);
        if (!IsScalar(Child(node, "url")))
            ok = Fail(E, banner[2]);
    }
    return ok;
}

bool ProductConfigurationReader_1_0::Read(const String& folder, const Element& rootElement,
                                          Configuration::Product& p) const
{
    // Nothing in the record may be written before this test has passed, since a caller counts on
    // an unchanged record after false.
    if (!Test(rootElement))
        return false;
    const ElementPtr root(new Element(rootElement));
    // Reads a key inside a section, with an empty text for what is missing; keys of the root go
    // through Child directly.
    auto text = [&](const char* section, const char* key) { return Text(Child(Child(root, section), key)); };
    auto image = [&](const char* section, const char* key) { return folder + text(section, key); };

    p.name = Text(Child(root, "name"));
    const ElementPtr sync = Child(root, "savegame-sync");
    // Syncing is on by default: just the exact text false turns it off, so a missing key, no or
    // False leaves it on.
    p.savegameSyncEnabled = !(IsScalar(sync) && sync->GetScalar() == String("false"));
    p.buyUrl = Text(Child(root, "buy-url"));
    // Not covered by Test, so the value already in the record is kept when the key is absent.
    if (IsScalar(Child(root, "survey-url")))
        p.surveyUrl = Text(Child(root, "survey-url"));
    p.homepageUrl = text("homepage", "url");
    p.facebookUrl = text("facebook", "url");
    p.forumUrl = text("forum", "url");
    const String help = text("uhelp", "url");
    // Text that does not pass as a web address is replaced by an empty one rather than refusing
    // the file.
    p.helpUrl = IsWebAddress(help) ? help : String();
    p.gameToWebUrl = text("g2wlink", "url");
    p.gameToWebImage = image("g2wlink", "image");

    p.gameCode = text("tarvo", "game-code");
    // The section counts as present by its game code, not by its key. A file with just a
    // platform-code in it sets platformCode but leaves this flag false.
    p.hasTarvoSection = !p.gameCode.IsEmpty();
    p.platformCode = text("tarvo", "platform-code");
    if (p.platformCode.IsEmpty()) {
        HV_LOG_DEBUG << "Using the genuine platform code as product platform code: " << m_configuration->platformCode;
        p.platformCode = m_configuration->platformCode;
    }

    p.loginLogoImage = image("ui", "logo-image");
    // This version has a single logo key, which serves both the login and the main image.
    p.mainLogoImage = p.loginLogoImage;
    p.splashImage = image("ui", "splash-image");
    p.mainBackgroundImage = image("ui", "background-image");
    p.registerAccountBackgroundImage = image("ui", "background-image-registration");
    p.loginBackgroundImage = image("ui", "background-image-login");

    struct Banner {
        const char* key;
        String* image;
        String* url;
    };
    // The rows point at fields of the record being filled, so one loop can serve the three
    // banners. A banner missing from the file keeps the values its fields had.
    const Banner banners[] = {
        {"login-banner1", &p.loginBanner1Image, &p.loginBanner1Url},
        {"login-banner2", &p.loginBanner2Image, &p.loginBanner2Url},
        {"login-banner3", &p.loginBanner3Image, &p.loginBanner3Url},
    };
    for (const Banner& banner : banners) {
        if (IsMap(Child(root, banner.key))) {
            *banner.image = image(banner.key, "image");
            *banner.url = text(banner.key, "url");
        }
    }

    const ElementPtr exes = Child(root, "exes");
    struct Exe {
        const char* key;
        String* field;
        // True for program paths, which are relative to the working directory; argument texts are
        // taken as they are. With the working directory C:/g/ the entry game.exe becomes
        // C:/g/game.exe.
        bool inWorkingDirectory;
    };
    const Exe executables[] = {
        {"single-player", &p.singlePlayerExe, true},
        {"single-player-additional-arguments", &p.singlePlayerArguments, false},
        {"multi-player", &p.multiPlayerExe, true},
        {"multi-player-additional-arguments", &p.multiPlayerArguments, false},
        {"offline", &p.offlineExe, true},
        {"offline-additional-arguments", &p.offlineArguments, false},
        {"settings", &p.settingsExe, true},
    };
    for (const Exe& exe : executables) {
        // The exes section may be absent; its lookups then find nothing and the fields keep their
        // values.
        const ElementPtr node = Child(exes, exe.key);
        if (IsScalar(node))
            *exe.field = exe.inWorkingDirectory ? p.workingDirectory + node->GetScalar() : node->GetScalar();
    }

    // These four fields are not read from a 1.0 file and get fixed values. This has to come before
    // the steam block below, which switches the report's ad off again.
    p.gameToWebWebviewUrl.Clear();
    p.afterGameReportGameToWebWebviewUrl.Clear();
    p.afterGameReportEnabled = true;
    p.afterGameReportAdEnabled = true;

    const ElementPtr news = Child(root, "news");
    if (IsList(news)) {
        for (unsigned i = 0; i < news->GetListCount(); ++i) {
            ElementPtr item;
            news->GetListItem(i, item);
            Configuration::Product::News entry;
            entry.source = NewsSourceCode(Text(Child(item, "source")));
            entry.name = Text(Child(item, "title"));
            entry.urlRoot = Text(Child(item, "url-root"));
            entry.titleMaxLength = ClampedNumber(Text(Child(item, "title-max-length")));
            entry.descriptionMaxLength = ClampedNumber(Text(Child(item, "description-max-length")));
            const ElementPtr count = Child(item, "item-max-count");
            // -1 stands for no count given, which keeps it apart from the counts Test lets
            // through.
            entry.itemMaxCount = IsScalar(count) ? ClampedNumber(count->GetScalar()) : -1;
            p.news.Add(entry);
        }
    }

    // For this sku the banners and ads are dropped whatever the file says, so the block must stay
    // behind the banner loop and the defaults above. For other skus mainAdEnabled and the rewards
    // button keep the values already in the record.
    if (m_configuration->sku == String("steam")) {
        p.loginBanner1Image.Clear();
        p.loginBanner1Url.Clear();
        p.loginBanner2Image.Clear();
        p.loginBanner2Url.Clear();
        p.loginBanner3Image.Clear();
        p.loginBanner3Url.Clear();
        p.mainAdEnabled = false;
        p.afterGameReportAdEnabled = false;
        p.rewardsBuyThisGameButtonEnabled = false;
    }
    return true;
}

void ProductConfigurationReader_1_0::ReadSplashImage(const String& folder, const Element& rootElement,
                                                     Configuration::Product& p) const
{
    // The whole file is tested, not just the splash image: a fault elsewhere, such as a missing
    // forum url, also leaves the image as it was.
    if (!Test(rootElement))
        return;
    const ElementPtr root(new Element(rootElement));
    p.splashImage = folder + Text(Child(Child(root, "ui"), "splash-image"));
}

} // namespace launcher::controllers
