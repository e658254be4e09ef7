#pragma once
// Shared by the world-load benchmarks: a data folder with one container
// around a generated world, opened through the real services with a kernel;
// the synchronous load of its world list against reading the same entries'
// bytes through the big-file service and with one plain pread each.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "core/Stream.h"
#include "kernel/Startup.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"
#include "testing/WorldBuilder.h"
#include "world/World.h"
#include "world/WorldLoad.h"

namespace benchworld {

constexpr uint32_t kWorld = 0x01000001;
constexpr uint32_t kList = 0x03000001;

// "<prefix><n><extension>", built in place (GCC 12 misreads the temporaries
// of a chain of string additions as an overlapping copy).
inline std::string EntryName(const char* prefix, uint32_t n, const char* extension) {
    std::string name(prefix);
    name += std::to_string(n);
    name += extension;
    return name;
}

// Where an entry's bytes lie in its container file.
struct Range {
    uint64_t offset, size;
};

// One pread per range; answers the bytes read, or -1 on a short read.
inline int64_t PreadRanges(int fd, const std::vector<Range>& ranges, std::vector<uint8_t>& buffer) {
    int64_t bytes = 0;
    for (const Range& r : ranges) {
        buffer.resize(r.size);
        if (::pread(fd, buffer.data(), r.size, off_t(r.offset)) != ssize_t(r.size)) return -1;
        bytes += int64_t(r.size);
        benchmark::DoNotOptimize(buffer.data());
    }
    return bytes;
}

// The plain-read yardstick: the ranges read one pread each from the file.
inline void RunPreadRanges(benchmark::State& state, const std::string& file, const std::vector<Range>& ranges) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("container not readable");
        return;
    }
    std::vector<uint8_t> buffer;
    int64_t bytes = 0;
    for (auto _ : state) {
        if ((bytes = PreadRanges(fd, ranges, buffer)) < 0) {
            state.SkipWithError("short read");
            break;
        }
    }
    ::close(fd);
    state.SetBytesProcessed(bytes * state.iterations());
}

// Adds one entry to the container and to the keys the comparison reads.
using AddEntry = std::function<void(uint32_t key, const std::string& name, const qeltest::Bytes& bytes)>;

// The engine opened over a data folder, closed again in reverse order.
struct OpenEngine {
    bool Open(const std::string& dataFolder) {
        return ENG_CreateResourceServices() && ENG_OpenDataFolder(dataFolder) && ENG_SetupKernel();
    }
    ~OpenEngine() {
        WOR_UnloadAllWorlds();
        ENG_DestroyKernel();
        ENG_CloseDataFolder();
        ENG_DestroyResourceServices();
    }
};

struct Data {
    qeltest::TempDir dir;
    OpenEngine engine;
    std::vector<uint32_t> keys;  // every entry the load reads
    std::vector<Range> ranges;   // and where its bytes lie
    std::string container;
    uint32_t objects = 0;
    bool ok = false;

    // fill adds the world's entries and lists its objects in the world.
    explicit Data(const std::function<void(const AddEntry&, qeltest::WorldFileLayout&)>& fill) {
        qeltest::ContainerBuilder c;
        qeltest::WorldFileLayout world;
        std::vector<uint64_t> sizes;
        auto add = [&](uint32_t key, const std::string& name, const qeltest::Bytes& bytes) {
            c.Add(key, name, bytes);
            keys.push_back(key);
            sizes.push_back(bytes.size());
        };
        fill(add, world);
        objects = uint32_t(world.objects.size());
        add(kWorld, "big.wor", qeltest::WorldFile(world));
        add(kList, "big.wol", qeltest::WorldListFile({{kWorld, 0}}));
        qeltest::ContainerLayout layout;
        const qeltest::Bytes bytes = c.Build(&layout);
        for (size_t e = 0; e < sizes.size(); ++e) ranges.push_back({layout.entryData[e], sizes[e]});
        const std::string name = qeltest::ContainerFileName(qeltest::kKindGeneric, 0);
        container = (dir / "Data") + "/" + name;
        qeltest::DataFolderBuilder folder(dir / "Data");
        folder.DataInf("Bench").File(name, bytes);
        ok = folder.Ok() && engine.Open(dir / "Data");
    }
};

inline void RunWorldLoad(benchmark::State& state, Data& d) {
    if (!d.ok) {
        state.SkipWithError("data folder not ready");
        return;
    }
    uint32_t loadedKeys = 0;
    for (auto _ : state) {
        if (WOR_LoadList(kList, false) != 1 || WOR_GetCurrentWorld()->objects.size() != d.objects) {
            state.SkipWithError("world did not load");
            break;
        }
        state.PauseTiming();
        loadedKeys = LOA_LoadedCount();
        WOR_UnloadAllWorlds();
        state.ResumeTiming();
        // Every entry the comparisons read stays loaded while the world
        // lives: a load that skipped some is no match for them.
        if (loadedKeys != d.keys.size()) {
            state.SkipWithError("the load left entries out");
            break;
        }
    }
    state.counters["objects/s"] = benchmark::Counter(double(d.objects), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["loaded keys"] = double(loadedKeys);
}

// Reads each entry whole through the big-file service; answers the bytes read.
inline uint64_t ReadEntries(const std::vector<uint32_t>& keys, std::vector<uint8_t>& buffer) {
    big::Interface* big = big::GetInterface();
    uint64_t bytes = 0;
    for (uint32_t key : keys) {
        Stream* s = nullptr;
        if (!big->OpenEntry(key, &s, big::kEntryInMemory)) continue;
        buffer.resize(s->GetSize());
        s->Read(buffer.data(), s->GetSize());
        bytes += s->GetSize();
        benchmark::DoNotOptimize(buffer.data());
        big->ReleaseStream(s);
    }
    return bytes;
}

inline void RunReadSameBytes(benchmark::State& state, Data& d) {
    if (!d.ok) {
        state.SkipWithError("data folder not ready");
        return;
    }
    std::vector<uint8_t> buffer;
    uint64_t bytes = 0;
    for (auto _ : state)
        bytes = ReadEntries(d.keys, buffer);
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}

// Runs the registered benchmarks; the data folder and the engine go before
// static destruction begins.
inline int RunAll(int argc, char** argv, Data*& data) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    delete data;
    data = nullptr;
    benchmark::Shutdown();
    return 0;
}

using Fill = std::function<void(const AddEntry&, qeltest::WorldFileLayout&)>;

// A typed-world benchmark program: the load of the world that fill builds,
// against reading the same bytes.
inline int RunTypedWorld(int argc, char** argv, const Fill& fill) {
    static Data* data = nullptr;
    static const Fill* filler = &fill;
    static const auto shared = []() -> Data& {
        if (!data) data = new Data(*filler);
        return *data;
    };
    benchmark::RegisterBenchmark("BM_TypedWorldLoad", [](benchmark::State& s) { RunWorldLoad(s, shared()); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TypedReadSameBytes", [](benchmark::State& s) { RunReadSameBytes(s, shared()); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TypedPreadSameBytes", [](benchmark::State& s) {
        Data& d = shared();
        if (d.ok)
            RunPreadRanges(s, d.container, d.ranges);
        else
            s.SkipWithError("data folder not ready");
    })->Unit(benchmark::kMillisecond);
    return RunAll(argc, argv, data);
}

}  // namespace benchworld
