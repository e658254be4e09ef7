// The renderer's command queue as components fill it: 100k two-word
// records a frame through Z3D_Renderer::QueueCommand (lock, copy into the
// frame's list) against a std::vector push of the same record under an
// uncontended std::mutex. Both keep their storage from frame to frame;
// emptying it between frames is not timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "render/device/Renderer.h"

namespace {

constexpr uint32_t kRecords = 100000;

struct TwoWordRecord {
    Z3D_CommandRecord header;
    uint32_t a = 0, b = 0;
};

struct Target : EngineObject {
    uint32_t ExecuteCommand(const void*) override { return 0; }
};

TwoWordRecord Record(EngineObject* target) {
    TwoWordRecord r;
    r.header.target = target;
    r.header.parameter = 101;
    r.header.size = sizeof(TwoWordRecord);
    return r;
}

void QueueCommand(benchmark::State& state) {
    Z3D_Renderer renderer;
    renderer.threaded = false;
    renderer.CreateCommandLists();
    Target target;
    TwoWordRecord r = Record(&target);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRecords; ++i) {
            r.a = i;
            if (!renderer.QueueCommand(&r.header)) state.SkipWithError("a record was refused");
        }
        state.PauseTiming();
        renderer.ExecuteCommandList(Z3D_Renderer::DefaultCommandList);
        state.ResumeTiming();
    }
    renderer.DestroyCommandLists();
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}

void VectorUnderMutex(benchmark::State& state) {
    std::mutex lock;
    std::vector<TwoWordRecord> list;
    Target target;
    TwoWordRecord r = Record(&target);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRecords; ++i) {
            r.a = i;
            std::lock_guard guard(lock);
            list.push_back(r);
        }
        benchmark::DoNotOptimize(list.data());
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}

}  // namespace

BENCHMARK(QueueCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(VectorUnderMutex)->Unit(benchmark::kMicrosecond);
