// Loading a large YAML file into the configuration tree, against the YAML
// library's own node tree of the same file.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include "hv/configuration/YamlConfiguration.h"

namespace {

// A product-configuration-like file: many entries, each a map with scalars,
// a nested map and a list.
std::string MakeText(int entries)
{
    // Each entry makes 11 nodes: its own map, three scalars, the limits map with two scalars, and
    // the tags list with three. The indentation is part of the syntax, so lines added here must
    // keep to it.
    std::string text = "version: \"1.5\"\nentries:\n";
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        text += "  entry_" + n + ":\n";
        text += "    name: Entry number " + n + "\n";
        text += "    url: http://example.invalid/entries/" + n + "/index.html\n";
        text += "    enabled: \"yes\"\n";
        text += "    limits: {title_max_length: 40, description_max_length: 200}\n";
        text += "    tags:\n      - alpha\n      - beta\n      - \"gamma " + n + "\"\n";
    }
    return text;
}

// Owns a generated file on disk for the length of one benchmark. The path depends only on the
// entry count, so two objects of the same count must not be alive together: the first destroyed
// would remove the other's file.
struct File {
    explicit File(int entries)
    {
        path = (std::filesystem::temp_directory_path() / ("hv_yaml_bench_" + std::to_string(entries) + ".yml")).string();
        const std::string text = MakeText(entries);
        bytes = text.size();
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before a benchmark opens it. Binary mode keeps line ends as they are, and bytes
        // equal to the size on disk.
        std::ofstream(path, std::ios::binary) << text;
    }
    ~File() { std::remove(path.c_str()); }
    std::string path;
    size_t bytes = 0;
};

void BM_ConfigurationTreeLoad(benchmark::State& state)
{
    File file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Declared inside the loop, so each load starts from a new tree and the time includes
        // tearing that tree down.
        hv::configuration::YamlConfiguration config;
        if (!config.LoadFile(hv::common::String(file.path)))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(config.GetRoot().GetType());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
}

void BM_YamlCppLoad(benchmark::State& state)
{
    File file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Opened anew each time because the load reads the stream to its end; opening the file is
        // thus part of the time.
        std::ifstream in(file.path, std::ios::binary);
        YAML::Node root = YAML::Load(in);
        benchmark::DoNotOptimize(root.Type());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
}

// The parser alone, its events dropped: what both loads above share.
class NoEvents : public YAML::EventHandler {
public:
    // The handlers are pure virtual in the base class, so each needs a body even to do nothing.
    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}
};

void BM_YamlCppParseOnly(benchmark::State& state)
{
    File file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::ifstream in(file.path, std::ios::binary);
        YAML::Parser parser(in);
        NoEvents events;
        // One call handles one document, and the generated file holds just one, so this parses all
        // of it. The parser is bound to its stream, hence a new pair per iteration.
        benchmark::DoNotOptimize(parser.HandleNextDocument(events));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
}

void BM_ConfigurationTreeSave(benchmark::State& state)
{
    hv::configuration::YamlConfiguration config;
    // Loaded once, before the loop: only turning the finished tree back into text is timed.
    config.LoadText(MakeText(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(config.SaveText().size());
}

} // namespace

// 20000 entries: about 4.6 MB, 220000 nodes.
BENCHMARK(BM_ConfigurationTreeLoad)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YamlCppLoad)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
// Only the large size, to be set against the 20000 rows of the two loads.
BENCHMARK(BM_YamlCppParseOnly)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigurationTreeSave)->Arg(20000)->Unit(benchmark::kMillisecond);
