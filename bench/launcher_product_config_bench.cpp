// The product configuration service's full read of a large version 1.5 file
// (find, load, validate against the shipped schema, select the sku, localise,
// fill the record) against reading the same file with yaml-cpp alone.

#include <benchmark/benchmark.h>

#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "hv/common/Logger.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/ProductConfiguration.h"
#include "launcher/controllers/ProductConfigurationReader_1_0.h"
#include "launcher/controllers/ProductConfigurationReader_1_5.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using namespace launcher::controllers;

// News sources, skus and localised texts, each `count` of them.
std::string MakeText(int count)
{
    // The text has three parts that refer to each other: root holds the values, skus change them,
    // and localizations give texts for keys such as NAME_KEY and FEED_0.
    std::string text = "version: '1.5'\nroot:\n";
    text += "  name: NAME_KEY\n  forum_url: https://forum.example\n  homepage_url: https://home.example\n"
            "  savegame_sync_enabled: 'yes'\n  buy_url: https://shop.example\n"
            "  tarvo: {help_url: https://help.example, game_code: WNG}\n"
            "  splash_background_image: splash.png\n  login_background_image: login.png\n"
            "  login_logo_image: logo.png\n  register_account_background_image: reg.png\n"
            "  main_background_image: main.png\n  main_logo_image: mlogo.png\n"
            "  main_game_to_web_url: https://g2w.example\n  main_game_to_web_image: g2w.png\n"
            "  main_ad_enabled: 'yes'\n  after_game_report_enabled: 'yes'\n  after_game_report_ad_enabled: 'no'\n"
            "  rewards_buy_this_game_button_enabled: 'no'\n  survey_url: https://survey.example\n  news:\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // Even entries get the source corvane and odd ones Twitter, so both kinds occur equally
        // often for an even count. The name is a key that the en-US table below must also contain.
        text += "    - {name: FEED_" + n + ", source: " + (i % 2 ? "Twitter" : "corvane") +
                ", url_root: https://feeds.example/" + n + ", title_max_length: 40, description_max_length: 200}\n";
    }
    text += "skus:\n";
    // There is one numbered sku for every ten news sources, rounded down: a count of 1000 gives
    // sku_0 to sku_99, and a count below 10 gives none.
    for (int i = 0; i < count / 10; ++i)
        text += "  sku_" + std::to_string(i) + ":\n    overrides: {main_ad_enabled: 'no'}\n    deletions: [survey_url]\n";
    // The sku the fixture selects. It is written for every count and comes after all the numbered
    // ones.
    text += "  steam:\n    overrides: {main_ad_enabled: 'no'}\n    deletions: [survey_url]\n";
    text += "localizations:\n  en-US:\n    NAME_KEY: Wings\n";
    for (int i = 0; i < count; ++i)
        text += "    FEED_" + std::to_string(i) + ": Feed number " + std::to_string(i) + "\n";
    text += "  default: {NAME_KEY: Wings}\n";
    return text;
}

// Puts the generated file in a folder of its own and sets up a service that reads it. The
// constructor body runs after the members below are initialized, so the service already exists
// when the configuration is filled in; all settings must be in place before the first Load.
struct Fixture {
    explicit Fixture(int count)
    {
        // The trailing slash matters, as file names are appended to the folder directly, here and
        // in the yaml-cpp benchmark.
        folder = (std::filesystem::temp_directory_path() / ("launcher_pc_bench_" + std::to_string(count))).string() + "/";
        std::filesystem::create_directories(folder);
        const std::string text = MakeText(count);
        bytes = text.size();
        std::ofstream(folder + "product_config.yml", std::ios::binary) << text;
        // Set before any load, to keep messages below error level out of the timed runs. The
        // logger is shared, so the level also holds for benchmarks that run later in the process.
        hv::common::Logger::Get(0).SetLevel(hv::common::kLogError);
        configuration->platformCode = "PC";
        // These values must match the generated text and file: steam is a key under skus, en-US
        // one under localizations, and the file name is the one written above.
        configuration->sku = "steam";
        configuration->languageCode = "en-US";
        configuration->productConfigFileName = "product_config.yml";
        configuration->productConfigFolder = String(folder);
        // The macro is joined to the file name as adjacent string literals, so it has to be a
        // literal that ends in a slash.
        configuration->productConfigSchemaPath = QEL_LAUNCHER_RESOURCES "product_config_schema_1_5.yml";
    }
    ~Fixture() { std::filesystem::remove_all(folder); }

    std::string folder;
    size_t bytes = 0;
    // Declared before the service, since members are initialized in declaration order and the
    // service and its readers take these pointers. The benchmark reads results through this same
    // configuration.
    SharedPtr<Configuration> configuration{new Configuration()};
    // A path that is not meant to exist, so that no local overrides file changes what is measured.
    SharedPtr<DebugOverrides> overrides{new DebugOverrides(String("/nonexistent/overrides.yml"))};
    ProductConfiguration service{configuration,
                                 SharedPtr<ProductConfigurationReader_1_0>(new ProductConfigurationReader_1_0(configuration)),
                                 SharedPtr<ProductConfigurationReader_1_5>(
                                     new ProductConfigurationReader_1_5(configuration, overrides)),
                                 overrides};
};

void BM_ProductConfigurationLoad(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Empties the record so that each load fills it from scratch and no news of the load
        // before remains. The reset is inside the timed loop.
        fixture.configuration->SetProduct(Configuration::Product());
        if (!fixture.service.Load())
            state.SkipWithError("load failed");
    }
    // Looks at the last load only. Thanks to the reset the number is that of a single load: 1000
    // sources in the file must give 1000 news entries, whatever the number of iterations.
    if (fixture.configuration->GetProduct().news.Count() != static_cast<uint32_t>(state.range(0)))
        state.SkipWithError("news missing");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.bytes));
}

void BM_YamlCppLoad(benchmark::State& state)
{
    // Uses the same fixture for the sake of an identical file; its service is built but never
    // asked to load.
    Fixture fixture(static_cast<int>(state.range(0)));
    const std::string path = fixture.folder + "product_config.yml";
    for (auto _ : state) {
        YAML::Node node = YAML::LoadFile(path);
        // Reaching the news list gives the loop a result to keep. No schema, sku or localisation
        // work happens here, so the difference to the benchmark above is the cost of the service's
        // own steps and tree.
        benchmark::DoNotOptimize(node["root"]["news"].size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.bytes));
}

// Both benchmarks take the same two counts, so their rows pair up and show how each grows with a
// tenfold file.
BENCHMARK(BM_ProductConfigurationLoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YamlCppLoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
