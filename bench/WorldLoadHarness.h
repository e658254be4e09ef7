#pragma once
// The harness of the world-load benchmarks: a data folder written from one
// container with the resource services and the kernel on it, the timed
// synchronous load of its start list, and the read of the same entries'
// bytes through the big-file service that the load is measured against.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bigfile/BigFile.h"
#include "core/Stream.h"
#include "kernel/Startup.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"
#include "world/World.h"
#include "world/WorldLoad.h"

namespace qelbench {

struct WorldData {
    qeltest::TempDir dir;
    std::vector<uint32_t> keys;  // every entry the load reads
    bool ok = false;

    void Open(const qeltest::ContainerBuilder& c) {
        qeltest::DataFolderBuilder folder(dir / "Data");
        folder.DataInf("Bench").Container(qeltest::kKindGeneric, 0, c);
        ok = folder.Ok() && ENG_CreateResourceServices() && ENG_OpenDataFolder(dir / "Data") && ENG_SetupKernel();
    }
    ~WorldData() {
        WOR_UnloadAllWorlds();
        ENG_DestroyKernel();
        ENG_CloseDataFolder();
        ENG_DestroyResourceServices();
    }
};

// Loads `list` once per iteration (the unload is not timed); the world must
// hold `objects` objects.
inline void LoadList(benchmark::State& state, const WorldData& d, uint32_t list, size_t objects) {
    if (!d.ok) {
        state.SkipWithError("data folder not ready");
        return;
    }
    for (auto _ : state) {
        if (WOR_LoadList(list, false) != 1 || WOR_GetCurrentWorld()->objects.size() != objects) {
            state.SkipWithError("world did not load");
            break;
        }
        state.PauseTiming();
        WOR_UnloadAllWorlds();
        state.ResumeTiming();
    }
    state.counters["objects/s"] = benchmark::Counter(double(objects), benchmark::Counter::kIsIterationInvariantRate);
}

inline void ReadSameBytes(benchmark::State& state, const WorldData& d) {
    if (!d.ok) {
        state.SkipWithError("data folder not ready");
        return;
    }
    big::Interface* big = big::GetInterface();
    std::vector<uint8_t> buffer;
    uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (uint32_t key : d.keys) {
            Stream* s = nullptr;
            if (!big->OpenEntry(key, &s, big::kEntryInMemory)) continue;
            buffer.resize(s->GetSize());
            s->Read(buffer.data(), s->GetSize());
            bytes += s->GetSize();
            benchmark::DoNotOptimize(buffer.data());
            big->ReleaseStream(s);
        }
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}

// Runs the benchmarks; `done` frees the data folder and the engine before
// static destruction begins.
inline int RunBenchmarks(int argc, char** argv, void (*done)()) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    done();
    benchmark::Shutdown();
    return 0;
}

}  // namespace qelbench
