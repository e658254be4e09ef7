/*
 * Reads version 1.5 files in two layers. ProductConfigurationReader validates the file against a
 * schema, picks the nodes for one sku and one language, and answers lookups by key;
 * ProductConfigurationReader_1_5 builds such a model on each call and maps its keys onto the
 * product record. The model's Read has to succeed before its lookups are used, because they work
 * on the nodes it stores. Values pass from override or base node through localisation to the
 * record.
 */
#include "launcher/controllers/ProductConfigurationReader_1_5.h"

#include "hv/common/Logger.h"
#include "hv/configuration/YamlConfiguration.h"
#include "hv/configuration/YamlSchemaValidator.h"
#include "launcher/controllers/ConfigNodes.h"
#include "launcher/controllers/DebugOverrides.h"

namespace launcher::controllers {

using hv::common::String;
using hv::configuration::Element;

bool ProductConfigurationReader::Read(const String& sku, const String& language, const String& schemaPath,
                                      const Element& root)
{
    hv::configuration::YamlConfiguration schema;
    // The schema is required: if it cannot be loaded, the file is refused without being checked.
    if (!LoadYamlFile(schemaPath, schema))
        return false;
    hv::configuration::YamlSchemaValidator validator(root, schema.GetRoot());
    if (!validator.Validate()) {
        HV_LOG_ERROR << "Product config is not valid!";
        const auto& errors = validator.GetErrors();
        for (uint32_t i = 0; i < errors.Count(); ++i)
            HV_LOG_ERROR << errors.At(i).GetMessage() << ": at line " << errors.At(i).GetLine() << ".";
        return false;
    }

    // The members are set before the deletions are checked, so after a false result the object may
    // be partly filled and should be discarded.
    m_sku = sku;
    m_language = language;
    m_base = Child(root, "root");
    if (!m_base)
        return false;

    // Cleared first so that a second Read for a sku without its own entry does not keep the nodes
    // of the previous one. Such a sku is no error and gets the plain base configuration.
    m_overrides = Element::Ptr();
    m_deletions = Element::Ptr();
    const ElementPtr chosenSku = Child(Child(root, "skus"), sku.c_str());
    if (chosenSku) {
        m_overrides = Child(chosenSku, "overrides");
        m_deletions = Child(chosenSku, "deletions");
    }

    m_substitutions.Clear();
    const ElementPtr localizations = Child(root, "localizations");
    if (localizations) {
        ElementPtr chosen = Child(localizations, language.c_str());
        // The fallback is for the whole table, not for single keys: if the language has a table
        // that lacks a key, the default table is not asked for it.
        if (!chosen)
            chosen = Child(localizations, "default");
        if (IsMap(chosen)) {
            for (const String& key : chosen->GetKeys()) {
                ElementPtr value;
                chosen->GetChild(key, value);
                m_substitutions.Insert(key, Text(value));
            }
        }
    }

    // Bad deletions are collected rather than ending the loop, so that one run logs them all
    // before the file is refused.
    bool ok = true;
    if (IsList(m_deletions)) {
        for (unsigned i = 0; i < m_deletions->GetListCount(); ++i) {
            ElementPtr item;
            m_deletions->GetListItem(i, item);
            if (!IsScalar(item)) {
                HV_LOG_ERROR << "deleted key " << i << " in sku " << m_sku << " is not a key name";
                ok = false;
                continue;
            }
            // The base alone is searched, so deleting a key that exists just in the overrides is
            // an error too.
            if (!Child(m_base, item->GetScalar().c_str())) {
                HV_LOG_ERROR << "deleted key " << item->GetScalar() << " in sku " << m_sku
                             << " could not be found in root configuration";
                ok = false;
            }
        }
    }
    return ok;
}

bool ProductConfigurationReader::Has(const String& key) const
{
    // Deletions count here and nowhere else: Lookup and the getters still return the value of a
    // deleted key. Code that must respect a deletion has to ask Has before it reads. A deletion
    // also wins over an override of the same key.
    if (IsList(m_deletions)) {
        for (unsigned i = 0; i < m_deletions->GetListCount(); ++i) {
            ElementPtr item;
            m_deletions->GetListItem(i, item);
            if (IsScalar(item) && item->GetScalar() == key)
                return false;
        }
    }
    return Lookup(key) != nullptr;
}

Element::Ptr ProductConfigurationReader::Lookup(const String& key) const
{
    // An override replaces the whole node and is not merged with the base. If a sku overrides
    // tarvo with just a game_code, the help_url and platform_code of the base are no longer found
    // through it.
    ElementPtr node = Child(m_overrides, key.c_str());
    if (!node)
        node = Child(m_base, key.c_str());
    return node;
}

String ProductConfigurationReader::Localize(const String& text) const
{
    String replaced;
    // The whole text must equal a table key, and the result is not looked up again. With TITLE
    // mapped to Spiel, the text TITLE becomes Spiel while TITLE 2 stays as it is.
    return m_substitutions.Get(text, replaced) ? replaced : text;
}

String ProductConfigurationReader::GetString(const String& key) const
{
    // Localisation applies to any text read this way, including addresses, file names and yes
    // flags.
    return Localize(Text(Lookup(key)));
}

String ProductConfigurationReader::GetChildString(const String& mapKey, const String& key) const
{
    return Localize(Text(Child(Lookup(mapKey), key.c_str())));
}

bool ProductConfigurationReader::HasChild(const String& mapKey, const String& key) const
{
    return Child(Lookup(mapKey), key.c_str()) != nullptr;
}

unsigned ProductConfigurationReader::GetListCount(const String& key) const
{
    const ElementPtr node = Lookup(key);
    // Zero for a missing key or another type lets callers loop without a check of their own.
    return IsList(node) ? node->GetListCount() : 0;
}

String ProductConfigurationReader::GetListItemString(const String& listKey, unsigned index, const String& key) const
{
    const ElementPtr list = Lookup(listKey);
    ElementPtr item;
    // The type is tested first, so a null list is not dereferenced; an index that GetListItem
    // refuses reads as empty.
    if (!IsList(list) || !list->GetListItem(index, item))
        return String();
    return Localize(Text(Child(item, key.c_str())));
}

ProductConfigurationReader_1_5::ProductConfigurationReader_1_5(hv::common::SharedPtr<Configuration> configuration,
                                                               hv::common::SharedPtr<DebugOverrides> overrides)
    : m_configuration(std::move(configuration)), m_overrides(std::move(overrides))
{
}

bool ProductConfigurationReader_1_5::Read(const String& folder, const Element& root, Configuration::Product& out) const
{
    ProductConfigurationReader file;
    const Configuration& c = *m_configuration;
    if (!file.Read(c.sku, c.languageCode, c.productConfigSchemaPath, root))
        return false;

    // All changes go to a copy, because an unknown news source can still end the read near its end
    // and the caller's record must then be unchanged.
    Configuration::Product p = out;
    auto text = [&](const char* key) { return file.GetString(String(key)); };
    auto has = [&](const char* key) { return file.Has(String(key)); };
    auto image = [&](const char* key) { return folder + text(key); };
    // Just the exact text yes switches a flag on; a missing key, true or Yes reads as off.
    auto yes = [&](const char* key) { return text(key) == String("yes"); };

    p.name = text("name");
    p.forumUrl = text("forum_url");
    p.homepageUrl = text("homepage_url");
    p.savegameSyncEnabled = yes("savegame_sync_enabled");
    p.buyUrl = text("buy_url");
    // Here the key alone decides, even if its game code is empty, unlike in the reader for 1.0.
    p.hasTarvoSection = has("tarvo");
    if (p.hasTarvoSection) {
        p.helpUrl = file.GetChildString(String("tarvo"), String("help_url"));
        p.gameCode = file.GetChildString(String("tarvo"), String("game_code"));
        if (file.HasChild(String("tarvo"), String("platform_code")))
            p.platformCode = file.GetChildString(String("tarvo"), String("platform_code"));
    }
    // The platform code comes from the file, else from the record as it was, and from the general
    // configuration when both leave it empty.
    if (p.platformCode.IsEmpty())
        p.platformCode = c.platformCode;
    if (has("facebook_url"))
        p.facebookUrl = text("facebook_url");

    if (has("offline_exe")) {
        // The key is a map holding the program and its optional arguments, and the program is
        // relative to the working directory.
        p.offlineExe = p.workingDirectory + file.GetChildString(String("offline_exe"), String("exe"));
        if (file.HasChild(String("offline_exe"), String("additional_arguments")))
            p.offlineArguments = file.GetChildString(String("offline_exe"), String("additional_arguments"));
    }
    if (has("settings_exe"))
        p.settingsExe = text("settings_exe");
    p.splashImage = image("splash_background_image");
    p.loginBackgroundImage = image("login_background_image");
    p.loginLogoImage = image("login_logo_image");
    struct Banner {
        const char* key;
        String* image;
        String* url;
    };
    const Banner banners[] = {
        {"login_banner_1", &p.loginBanner1Image, &p.loginBanner1Url},
        {"login_banner_2", &p.loginBanner2Image, &p.loginBanner2Url},
        {"login_banner_3", &p.loginBanner3Image, &p.loginBanner3Url},
    };
    for (const Banner& banner : banners) {
        // A banner that is absent or deleted for the sku keeps the values already in the record.
        if (has(banner.key)) {
            *banner.url = file.GetChildString(String(banner.key), String("url"));
            *banner.image = folder + file.GetChildString(String(banner.key), String("image"));
        }
    }
    p.registerAccountBackgroundImage = image("register_account_background_image");
    p.mainBackgroundImage = image("main_background_image");
    p.mainLogoImage = image("main_logo_image");
    p.gameToWebUrl = text("main_game_to_web_url");
    p.gameToWebImage = image("main_game_to_web_image");
    p.mainAdEnabled = yes("main_ad_enabled");
    if (has("main_game_to_web_webview_url"))
        p.gameToWebWebviewUrl = text("main_game_to_web_webview_url");
    p.afterGameReportEnabled = yes("after_game_report_enabled");
    p.afterGameReportAdEnabled = yes("after_game_report_ad_enabled");
    if (has("after_game_report_game_to_web_webview_url"))
        p.afterGameReportGameToWebWebviewUrl = text("after_game_report_game_to_web_webview_url");
    if (has("survey_url"))
        p.surveyUrl = text("survey_url");
    p.rewardsBuyThisGameButtonEnabled = yes("rewards_buy_this_game_button_enabled");

    if (has("news")) {
        const String news("news");
        const unsigned count = file.GetListCount(news);
        for (unsigned i = 0; i < count; ++i) {
            Configuration::Product::News entry;
            entry.name = file.GetListItemString(news, i, String("name"));
            const String source = file.GetListItemString(news, i, String("source"));
            entry.source = NewsSourceCode(source);
            // The schema check does not replace this one: a single unknown source refuses the
            // whole file, and the entries added so far vanish with the copy.
            if (entry.source < 0) {
                HV_LOG_ERROR << "Unknown news source " << source << ".";
                return false;
            }
            entry.urlRoot = file.GetListItemString(news, i, String("url_root"));
            entry.titleMaxLength = file.GetListItemString(news, i, String("title_max_length")).ToInt32();
            entry.descriptionMaxLength = file.GetListItemString(news, i, String("description_max_length")).ToInt32();
            // This version reads no count per item and stores the value that the 1.0 reader uses
            // for a count left out.
            entry.itemMaxCount = -1;
            p.news.Add(entry);
        }
    }
    out = p;
    return true;
}

void ProductConfigurationReader_1_5::ReadSplashImage(const String& folder, const Element& root,
                                                     Configuration::Product& product) const
{
    ProductConfigurationReader file;
    const Configuration& c = *m_configuration;
    // The file must pass the schema and deletion checks, but news sources are not looked at, so a
    // file that the full read refuses for its news can still supply a splash image.
    if (file.Read(c.sku, c.languageCode, c.productConfigSchemaPath, root))
        product.splashImage = folder + file.GetString(String("splash_background_image"));
}

} // namespace launcher::controllers
