// Synchronous world loads and unloads of generated worlds (1,000, 10,000 and
// 100,000 objects, keys ascending or in random order), against reading the
// same entries' bytes through the big-file service and with plain preads.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "WorldLoadHarness.h"

namespace {

// One world per set, each with its own key range and list.
struct Set {
    uint32_t objects;
    bool randomKeys;
};
constexpr Set kSets[] = {{1000, false}, {10000, false}, {100000, false}, {100000, true}};
constexpr int kSetCount = 4;

uint32_t WorldKey(int set) { return 0x01000001u + uint32_t(set); }
uint32_t ListKey(int set) { return 0x03000001u + uint32_t(set); }
uint32_t FirstObjectKey(int set) { return 0x02000001u + uint32_t(set) * 0x00200000u; }

using benchworld::Range;

struct Data {
    qeltest::TempDir dir;
    benchworld::OpenEngine engine;
    std::string container;
    std::vector<uint32_t> keys[kSetCount];  // every entry a load of the set reads
    std::vector<Range> ranges[kSetCount];   // and where its bytes lie
    bool ok = false;

    Data() {
        qeltest::ContainerBuilder c;
        std::vector<uint64_t> sizes;
        std::vector<std::pair<int, uint32_t>> added;  // {set, key} per entry, container order
        auto add = [&](int set, uint32_t key, std::string name, qeltest::Bytes bytes) {
            sizes.push_back(bytes.size());
            added.push_back({set, key});
            c.Add(key, std::move(name), std::move(bytes));
        };
        for (int s = 0; s < kSetCount; ++s) {
            const uint32_t n = kSets[s].objects;
            const std::string objectPrefix = benchworld::EntryName("s", uint32_t(s), "o");
            std::vector<uint32_t> offsets(n);
            std::iota(offsets.begin(), offsets.end(), 0u);
            if (kSets[s].randomKeys) std::shuffle(offsets.begin(), offsets.end(), std::mt19937(7));
            qeltest::WorldFileLayout world;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t key = FirstObjectKey(s) + offsets[i];
                world.objects.push_back({key, 0});
                qeltest::ObjectFileLayout o;
                o.position[0] = float(i);
                o.sectors[0] = uint16_t(i % 200 + 1);
                add(s, key, benchworld::EntryName(objectPrefix.c_str(), i, ".obj"), qeltest::ObjectFile(o));
            }
            add(s, WorldKey(s), benchworld::EntryName("w", uint32_t(s), ".wor"), qeltest::WorldFile(world));
            add(s, ListKey(s), benchworld::EntryName("w", uint32_t(s), ".wol"), qeltest::WorldListFile({{WorldKey(s), 0}}));
        }
        qeltest::ContainerLayout layout;
        const qeltest::Bytes bytes = c.Build(&layout);
        for (size_t e = 0; e < added.size(); ++e) {
            keys[added[e].first].push_back(added[e].second);
            ranges[added[e].first].push_back({layout.entryData[e], sizes[e]});
        }
        const std::string name = qeltest::ContainerFileName(qeltest::kKindGeneric, 0);
        container = (dir / "Data") + "/" + name;
        qeltest::DataFolderBuilder folder(dir / "Data");
        folder.DataInf("Bench").File(name, bytes);
        ok = folder.Ok() && engine.Open(dir / "Data");
    }
};

Data* g_data = nullptr;

Data& Shared() {
    if (!g_data) g_data = new Data;
    return *g_data;
}

bool Load(int set) {
    return WOR_LoadList(ListKey(set), false) == 1 && WOR_GetCurrentWorld() &&
           WOR_GetCurrentWorld()->objects.size() == kSets[set].objects;
}

// The shared data, or none (the benchmark is then skipped).
Data* Ready(benchmark::State& state) {
    Data& d = Shared();
    if (d.ok) return &d;
    state.SkipWithError("data folder not ready");
    return nullptr;
}

void Label(benchmark::State& state, int set) {
    state.SetLabel(std::to_string(kSets[set].objects) + (kSets[set].randomKeys ? " random keys" : " keys in order"));
}

// Argument: the set.
void BM_WorldLoadSynchronous(benchmark::State& state) {
    Data* d = Ready(state);
    const int set = int(state.range(0));
    if (!d) return;
    for (auto _ : state) {
        if (!Load(set)) {
            state.SkipWithError("world did not load");
            break;
        }
        state.PauseTiming();
        WOR_UnloadAllWorlds();
        state.ResumeTiming();
    }
    Label(state, set);
    state.counters["objects/s"] =
        benchmark::Counter(double(kSets[set].objects), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WorldLoadSynchronous)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Argument: the set.
void BM_WorldUnload(benchmark::State& state) {
    Data* d = Ready(state);
    const int set = int(state.range(0));
    if (!d) return;
    for (auto _ : state) {
        state.PauseTiming();
        const bool loaded = Load(set);
        state.ResumeTiming();
        if (!loaded) {
            state.SkipWithError("world did not load");
            break;
        }
        WOR_UnloadAllWorlds();
    }
    Label(state, set);
}
BENCHMARK(BM_WorldUnload)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The same entries through the big-file service. Argument: the set.
void BM_ReadSameBytes(benchmark::State& state) {
    Data* d = Ready(state);
    const int set = int(state.range(0));
    if (!d) return;
    std::vector<uint8_t> buffer;
    uint64_t bytes = 0;
    for (auto _ : state)
        bytes = benchworld::ReadEntries(d->keys[set], buffer);
    Label(state, set);
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_ReadSameBytes)->Arg(2)->Unit(benchmark::kMillisecond);

// The same bytes, one pread per entry from the container file. Argument: the set.
void BM_PreadSameBytes(benchmark::State& state) {
    Data* d = Ready(state);
    const int set = int(state.range(0));
    if (!d) return;
    benchworld::RunPreadRanges(state, d->container, d->ranges[set]);
    Label(state, set);
}
BENCHMARK(BM_PreadSameBytes)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

// The data folder and the engine go before static destruction begins.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    delete g_data;
    benchmark::Shutdown();
    return 0;
}
