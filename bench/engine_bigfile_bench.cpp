// The resource file system's hot paths against the plain alternatives:
// the key hash table against std::unordered_map over the same keys, and
// whole-entry reads through the big-file service against a plain pread loop
// over the same bytes of a generated 256 MiB data folder; and the loader's
// tables, registering a world's worth of keys in load order and shuffled.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bigfile/BigFile.h"
#include "bigfile/Container.h"
#include "bigfile/KeyHashTable.h"
#include "bigfile/Loader.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

// Measures three parts of the resource system on generated, repeatable data: the key hash table,
// whole-entry reads and the loader's tables. Keys feeds the same keys to the hash table and to
// std::unordered_map, and the single DataFolder is read both through the file service and by
// pread. The loader benchmarks use their own key ranges and bring the loader up and down once per
// iteration, so each iteration starts with nothing registered.
constexpr size_t kKeyCount = 100000;

// Built on the first call and shared afterwards. The benchmarks call it ahead of their timed
// loops, so generating the keys is not measured.
const std::vector<uint32_t>& Keys() {
    static const std::vector<uint32_t> keys = [] {
        std::mt19937 rng(42);
        std::unordered_map<uint32_t, bool> seen;
        std::vector<uint32_t> k;
        while (k.size() < kKeyCount) {
            const uint32_t key = rng();
            // Skips zero and repeats, so the result is exactly kKeyCount distinct non-zero keys
            // and each insert adds a new entry.
            if (key != 0 && seen.emplace(key, true).second) k.push_back(key);
        }
        return k;
    }();
    return keys;
}

// Derives a value from the key alone, so both containers store the same data at little cost:
// 0x12345678 gives {0x5678, 0x12345678, 0x123456}.
big::EntryLocation Location(uint32_t key) { return {key & 0xFFFF, key, key >> 8}; }

void BM_KeyHashTable_Insert(benchmark::State& state) {
    const auto& keys = Keys();
    for (auto _ : state) {
        big::ContainerTable table;
        // The table starts small and the map in the next benchmark gets no reserve, so both pay
        // for their growth inside the timing. Both are also destroyed within the iteration.
        table.Reset(4);
        for (uint32_t k : keys) table.InsertGrowing(k, Location(k));
        benchmark::DoNotOptimize(table.UsedCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * keys.size()));
}

void BM_UnorderedMap_Insert(benchmark::State& state) {
    const auto& keys = Keys();
    for (auto _ : state) {
        std::unordered_map<uint32_t, big::EntryLocation> map;
        for (uint32_t k : keys) map[k] = Location(k);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * keys.size()));
}

void BM_KeyHashTable_Find(benchmark::State& state) {
    const auto& keys = Keys();
    big::ContainerTable table;
    table.Reset(4);
    for (uint32_t k : keys) table.InsertGrowing(k, Location(k));
    for (auto _ : state) {
        uint64_t sum = 0;
        // Every key was inserted above, so the result of Find is used without a check; summing the
        // sizes forces each found value to be read.
        for (uint32_t k : keys) sum += table.Find(k)->value.size;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * keys.size()));
}

void BM_UnorderedMap_Find(benchmark::State& state) {
    const auto& keys = Keys();
    std::unordered_map<uint32_t, big::EntryLocation> map;
    for (uint32_t k : keys) map[k] = Location(k);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t k : keys) sum += map.find(k)->second.size;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * keys.size()));
}

BENCHMARK(BM_KeyHashTable_Insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap_Insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyHashTable_Find)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap_Find)->Unit(benchmark::kMillisecond);

// A 256 MiB data folder: 4,096 entries of 4 KiB to 124 KiB (64 KiB on average).
struct DataFolder {
    // Has to be declared before folder, whose initialiser calls dir.Path().
    qeltest::TempDir dir;
    std::string folder = dir.Path();
    std::vector<uint32_t> keys;
    std::vector<std::pair<uint64_t, uint32_t>> spans;  // offset, size of each entry in the container
    uint64_t bytes = 0;

    DataFolder() {
        std::mt19937 rng(7);
        qeltest::ContainerBuilder common;
        std::vector<uint32_t> sizes;
        for (uint32_t i = 0; i < 4096; ++i) {
            // Sizes run from 4096 to 4096 + 120 * 1024 = 126976 bytes. The readers below use 128
            // KiB buffers, so raising the limit means enlarging those too.
            sizes.push_back(4096 + (rng() % 121) * 1024);
            keys.push_back(0x10000 + i);
            common.Add(keys.back(), "entry" + std::to_string(i) + ".bin", qeltest::Bytes(sizes.back(), uint8_t(i)));
            bytes += sizes.back();
        }
        qeltest::ContainerLayout layout;
        qeltest::DataFolderBuilder(folder).DataInf("Bench").File("Gen_Common.kyv.bf", common.Build(&layout));
        // The offsets are known only once Build has filled the layout. Entries are matched by
        // index, in the order they were added.
        for (size_t i = 0; i < keys.size(); ++i) spans.emplace_back(layout.entryData[i], sizes[i]);
    }
};

// The folder is generated on first use and kept until the program exits, so both read benchmarks
// work on the same file.
DataFolder& Folder() {
    static DataFolder folder;
    return folder;
}

void BM_OpenEntry_ReadAll(benchmark::State& state) {
    DataFolder& data = Folder();
    big::ImplementationKyvFS fs;
    if (!fs.Open(data.folder.c_str())) {
        state.SkipWithError("cannot open the data folder");
        return;
    }
    // With 0 an iteration opens and releases each entry without calling Read; with 1 it also reads
    // the whole entry into the buffer.
    const uint32_t flags = uint32_t(state.range(0));
    std::vector<uint8_t> buffer(128 * 1024);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t key : data.keys) {
            Stream* s = nullptr;
            if (!fs.OpenEntry(key, &s, flags)) {
                state.SkipWithError("OpenEntry failed");
                return;
            }
            if (flags != 0) s->Read(buffer.data(), s->GetSize());  // region: the bytes come now
            sum += s->GetSize();
            // Each stream goes back before the next entry is opened, so one is open at a time.
            fs.ReleaseStream(s);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.bytes));
}

void BM_Pread_ReadAll(benchmark::State& state) {
    DataFolder& data = Folder();
    const int fd = ::open((data.folder + "/Gen_Common.kyv.bf").c_str(), O_RDONLY);
    std::vector<uint8_t> buffer(128 * 1024);
    for (auto _ : state) {
        uint64_t sum = 0;
        // Walks the entries in the order they were added, as the loop over data.keys does, so both
        // sides visit the file in the same sequence.
        for (const auto& [offset, size] : data.spans) sum += uint64_t(::pread(fd, buffer.data(), size, off_t(offset)));
        benchmark::DoNotOptimize(sum);
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations() * data.bytes));
}

// Time spent waiting for storage is not CPU time, so these two report wall time.
BENCHMARK(BM_OpenEntry_ReadAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pread_ReadAll)->Unit(benchmark::kMillisecond)->UseRealTime();


// ---- the loader's tables ------------------------------------------------------

// Keys 1..n in load order (ascending, as a world's objects are numbered) or
// shuffled; every object distinct.
std::vector<uint32_t> RegisterKeys(size_t n, bool shuffled) {
    std::vector<uint32_t> keys(n);
    // Keys count up from 0x02000000; for n = 25000 the last one is 0x020061A7.
    for (size_t i = 0; i < n; ++i) keys[i] = uint32_t(0x02000000 + i);
    if (shuffled) std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
    return keys;
}

void RegisterAll(benchmark::State& state, bool shuffled) {
    const auto keys = RegisterKeys(size_t(state.range(0)), shuffled);
    // Gives every key an address of its own to register; the contents are never used.
    std::vector<uint64_t> objects(keys.size());
    loa::Implementation loader;
    for (auto _ : state) {
        LOA_Init();
        for (size_t i = 0; i < keys.size(); ++i) loader.Register(keys[i], &objects[i]);
        benchmark::DoNotOptimize(LOA_LoadedCount());
        // Shutting down empties the loader for the next iteration, where the same keys must be new
        // again. It is kept out of the timing, while LOA_Init is counted.
        state.PauseTiming();
        LOA_Shutdown();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * keys.size()));
}

void BM_Register_LoadOrder(benchmark::State& state) { RegisterAll(state, false); }
void BM_Register_RandomOrder(benchmark::State& state) { RegisterAll(state, true); }

// A world's worth of requests through QueueLoad and ProcessRequests: every
// key is new, so each runs its callback and is registered.
uint64_t* g_objects = nullptr;
// Turns the request's userData, an index, into the address of that object, so g_objects must be
// set before ProcessRequests runs.
void* MakeObject(loa::LoadRequest* request) { return &g_objects[request->userData]; }

void BM_ProcessRequests_NewKeys(benchmark::State& state) {
    const auto keys = RegisterKeys(size_t(state.range(0)), true);
    std::vector<uint64_t> objects(keys.size());
    g_objects = objects.data();
    std::vector<void*> out(keys.size());
    loa::Implementation loader;
    for (auto _ : state) {
        LOA_Init();
        // Request i carries i as its userData and has out[i] as its destination, so out must keep
        // its size until ProcessRequests has returned.
        for (size_t i = 0; i < keys.size(); ++i)
            loader.QueueLoad(keys[i], &out[i], &MakeObject, nullptr, uint32_t(i), 0);
        loader.ProcessRequests();
        benchmark::DoNotOptimize(out.back());
        state.PauseTiming();
        LOA_Shutdown();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * keys.size()));
}

// The second size is four times the first, so a time that grows by clearly more than four shows a
// cost per key that rises with the table.
BENCHMARK(BM_Register_LoadOrder)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Register_RandomOrder)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessRequests_NewKeys)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
