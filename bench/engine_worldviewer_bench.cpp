// One buffer set of the demo grid (256 x 256 cells) lent to the simulation
// and taken back through the world viewer (locks of the device's CPU-side
// storage, unlocks that upload it) against memcpy of the same bytes: the
// ratio is what the hand-over costs beyond the copy the simulation's writes
// amount to. Offscreen on the software GL device.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "BenchDisplay.h"
#include "core/Allocator.h"
#include "testing/QuietWorld.h"
#include "render/device/Device.h"
#include "worldviewer/WorldViewer.h"

namespace {

double g_time = 0.0;
double Clock() { return g_time; }

constexpr size_t kCells = 256 * 256;
// Colour (twice the grid's height), height, parameters, vertices, particles.
constexpr size_t kSetBytes = kCells * 8 + kCells * 4 + kCells * 2 + kCells * 64 + 3 * 4096 * 64;

struct Fixture {
    mem::KeepScope driverCaches;
    QuietWorld world;
    MeridanInterface face;
    WorldViewer* viewer = nullptr;
    Fixture() {
        if (!OpenBenchDisplay(64)) return;
        world.shiftA = world.shiftB = 8;
        face.loaded = true;
        face.SetWorld(&world);
        g_meridanInterface = &face;
        viewer = new WorldViewer;
        viewer->clock = &Clock;
        viewer->SyncGrid();
    }
    ~Fixture() {
        delete viewer;
        g_meridanInterface = nullptr;
        Z3D_DestroyDisplay();
    }
};

Fixture& Get() {
    static Fixture f;
    return f;
}

void BM_LendAndTakeBackOneBufferSet(benchmark::State& state) {
    Fixture& f = Get();
    if (!f.viewer) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        g_time += 1.0;  // past the rate limit
        if (!f.viewer->LockSimulationBuffers(f.viewer->BufferIndex())) {
            state.SkipWithError("the set was not lent");
            return;
        }
        f.viewer->SwapSimulationBuffers();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSetBytes));
}
BENCHMARK(BM_LendAndTakeBackOneBufferSet)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
    std::vector<uint8_t> from(kSetBytes, 1), to(kSetBytes, 0);
    for (auto _ : state) {
        from[0] = uint8_t(from[0] + 1);
        std::memcpy(to.data(), from.data(), kSetBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSetBytes));
}
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
