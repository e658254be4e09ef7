// The renderer's command queue as components fill it: 100k one- or
// two-word records a frame through Z3D_Renderer::QueueCommand (lock, copy
// into the frame's list) against a std::vector push of the same record
// under an uncontended std::mutex. Both keep their storage from frame to
// frame; emptying it between frames is not timed. A component builds its
// record in memory and hands it over: on both sides the record is read
// back from memory, or the push would store constants and copy nothing.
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
    static constexpr uint16_t Size = 24;
};
// Most parameter changes carry one value: a size that is not a multiple
// of 8, stored padded.
struct OneWordRecord {
    Z3D_CommandRecord header;
    uint32_t a = 0;
    static constexpr uint16_t Size = 20;
};

struct Target : EngineObject {
    uint32_t ExecuteCommand(const void*) override { return 0; }
};

template <typename R>
R Record(EngineObject* target) {
    R r;
    r.header.target = target;
    r.header.parameter = 101;
    r.header.size = R::Size;
    return r;
}

template <typename R>
void QueueCommand(benchmark::State& state) {
    Z3D_Renderer renderer;
    renderer.threaded = false;
    renderer.CreateCommandLists();
    Target target;
    R r = Record<R>(&target);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRecords; ++i) {
            r.a = i;
            benchmark::DoNotOptimize(r);
            if (!renderer.QueueCommand(&r.header)) state.SkipWithError("a record was refused");
        }
        state.PauseTiming();
        renderer.ExecuteCommandList(Z3D_Renderer::DefaultCommandList);
        state.ResumeTiming();
    }
    renderer.DestroyCommandLists();
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}

template <typename R>
void VectorUnderMutex(benchmark::State& state) {
    std::mutex lock;
    std::vector<R> list;
    Target target;
    R r = Record<R>(&target);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRecords; ++i) {
            r.a = i;
            benchmark::DoNotOptimize(r);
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

BENCHMARK_TEMPLATE(QueueCommand, TwoWordRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(VectorUnderMutex, TwoWordRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(QueueCommand, OneWordRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(VectorUnderMutex, OneWordRecord)->Unit(benchmark::kMicrosecond);
