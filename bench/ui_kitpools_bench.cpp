// The movie kit's pools against glibc malloc/free: 10^7 alloc/free pairs
// of 1 to 80 bytes, a ring of 1024 blocks live at any time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ui/kit/Kit.h"
#include "ui/kit/Pools.h"

namespace {

constexpr int kPairs = 10000000;
constexpr int kRing = 1024;

void* General(size_t size, size_t, uintptr_t, void*, void*) { return std::malloc(size); }
void GeneralFree(void* b) { std::free(b); }
void* Chunk(uintptr_t) { return std::aligned_alloc(65536, 65536); }
void ChunkFree(void* c, uintptr_t) { std::free(c); }

std::vector<uint32_t> Sizes() {
    std::vector<uint32_t> s(4096);
    uint32_t x = 99;
    for (uint32_t& v : s) {
        x = x * 1664525u + 1013904223u;
        v = (x >> 16) % 80 + 1;
    }
    return s;
}

void BM_KitPools(benchmark::State& state) {
    vesk::SetAllocHooks(&General, &GeneralFree);
    vesk::SetPageHooks(65536, &Chunk, &ChunkFree);
    const std::vector<uint32_t> sizes = Sizes();
    for (auto _ : state) {
        vesk::PoolSet set(1);
        std::vector<void*> ring(kRing, nullptr);
        for (int i = 0; i < kPairs; ++i) {
            void*& slot = ring[size_t(i) & (kRing - 1)];
            VeskPlatform_Free(slot);
            slot = VeskPlatform_Alloc(&set, nullptr, sizes[size_t(i) & 4095], nullptr, nullptr);
        }
        for (void* b : ring) VeskPlatform_Free(b);
        benchmark::DoNotOptimize(ring.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
    vesk::SetPageHooks(65536, nullptr, nullptr);
    vesk::SetAllocHooks(nullptr, nullptr);
}
BENCHMARK(BM_KitPools)->Unit(benchmark::kMillisecond);

void BM_Malloc(benchmark::State& state) {
    const std::vector<uint32_t> sizes = Sizes();
    for (auto _ : state) {
        std::vector<void*> ring(kRing, nullptr);
        for (int i = 0; i < kPairs; ++i) {
            void*& slot = ring[size_t(i) & (kRing - 1)];
            std::free(slot);
            slot = std::malloc(sizes[size_t(i) & 4095]);
            benchmark::DoNotOptimize(slot);
        }
        for (void* b : ring) std::free(b);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}
BENCHMARK(BM_Malloc)->Unit(benchmark::kMillisecond);

}  // namespace
