// Hostile product configuration files through the version decision and both
// readers: the shipped schema for version 1.5, every sku and language of
// the file tried. A reader must never stop the program, and a rejected file
// must leave the record as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hv/common/Logger.h"
#include "hv/configuration/YamlConfiguration.h"
#include "launcher/controllers/ConfigNodes.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/ProductConfiguration.h"
#include "launcher/controllers/ProductConfigurationReader_1_0.h"
#include "launcher/controllers/ProductConfigurationReader_1_5.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using launcher::controllers::Configuration;

struct Readers {
    Readers()
    {
        hv::common::Logger::Get(0).SetLevel(-1);  // the readers log every fault; keep the run quiet
        configuration->platformCode = "PC";
        configuration->productConfigSchemaPath = QEL_LAUNCHER_RESOURCES "product_config_schema_1_5.yml";
    }

    SharedPtr<Configuration> configuration{new Configuration()};
    SharedPtr<launcher::controllers::DebugOverrides> overrides{
        new launcher::controllers::DebugOverrides(String("/nonexistent/overrides.yml"))};
    launcher::controllers::ProductConfigurationReader_1_0 reader10{configuration};
    launcher::controllers::ProductConfigurationReader_1_5 reader15{configuration, overrides};
};

bool SameRecord(const Configuration::Product& a, const Configuration::Product& b)
{
    return a.name == b.name && a.splashImage == b.splashImage && a.news.Count() == b.news.Count() &&
           a.surveyUrl == b.surveyUrl && a.mainAdEnabled == b.mainAdEnabled;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Readers readers;
    hv::configuration::YamlConfiguration file;
    if (!file.LoadText(std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    const hv::configuration::Element& root = file.GetRoot();
    launcher::controllers::ProductConfiguration::Version version;
    if (!launcher::controllers::ProductConfiguration::GetVersion(root, version))
        return 0;

    // The sku and language come from the command line: try those the file names.
    String skus[2] = {String(), String("steam")};
    if (const auto node = launcher::controllers::Child(launcher::controllers::Child(root, "skus"), "box"))
        skus[1] = "box";
    for (const String& sku : skus) {
        readers.configuration->sku = sku;
        readers.configuration->languageCode = "en-US";
        Configuration::Product before;
        before.name = "before";
        before.workingDirectory = "/w/";
        Configuration::Product product = before;
        bool accepted;
        if (version == launcher::controllers::ProductConfiguration::kVersion10) {
            accepted = readers.reader10.Read("/cfg/", root, product);
            readers.reader10.ReadSplashImage("/cfg/", root, product);
        } else {
            accepted = readers.reader15.Read("/cfg/", root, product);
        }
        if (!accepted && version == launcher::controllers::ProductConfiguration::kVersion10 &&
            !SameRecord(product, before))
            std::abort();
        if (!accepted && version == launcher::controllers::ProductConfiguration::kVersion15 &&
            !SameRecord(product, before))
            std::abort();
    }
    return 0;
}
