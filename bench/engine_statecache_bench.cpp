// The state cache's get-or-create against std::unordered_map keyed by the
// same description words: 10^6 lookups over 500 descriptions.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "render/device/StateCache.h"

namespace {

// Gives both sides the same descriptions and the same lookup order, and starts each iteration with
// an empty container. The timing therefore covers the first creation of each state, the many
// repeat lookups and the final destruction. Both sides add up the returned addresses so that no
// lookup can be dropped.
constexpr int kDescriptions = 500;
constexpr int kLookups = 1000000;

std::vector<Z3D_SamplerDesc> Descriptions() {
    std::vector<Z3D_SamplerDesc> out(kDescriptions);
    for (int i = 0; i < kDescriptions; ++i) {
        out[size_t(i)].filter = uint8_t(i % 8);
        out[size_t(i)].addressU = uint8_t(i % 5);
        // Multiplying by an odd number modulo 2^32 never maps two values to one, so this field
        // makes all descriptions distinct. Filter and address mode alone would repeat every 40
        // entries.
        out[size_t(i)].borderColor = uint32_t(i * 2654435761u);
    }
    return out;
}

// Lookups in a scattered but repeatable order.
std::vector<int> Order() {
    std::vector<int> order(kLookups);
    uint32_t x = 12345;
    for (int& o : order) {
        x = x * 1664525u + 1013904223u;
        // The low bits of this kind of generator repeat in short cycles, so they are shifted out.
        // The shift also keeps the value below 2^24, so the int is never negative and the
        // remainder is a valid index from 0 to 499.
        o = int(x >> 8) % kDescriptions;
    }
    return order;
}

void BM_StateCacheGetOrCreate(benchmark::State& state) {
    const auto descs = Descriptions();
    const auto order = Order();
    for (auto _ : state) {
        Z3D_StateCache cache;
        uintptr_t sum = 0;
        for (int i : order) sum += reinterpret_cast<uintptr_t>(cache.GetSamplerState(descs[size_t(i)]));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_StateCacheGetOrCreate)->Unit(benchmark::kMillisecond);

// The standard library has no std::hash for std::array, so the map needs this functor.
struct KeyHash {
    size_t operator()(const std::array<uint32_t, 4>& k) const { return Z3D_HashFourWords(k.data()); }
};

void BM_UnorderedMapGetOrCreate(benchmark::State& state) {
    const auto descs = Descriptions();
    const auto order = Order();
    for (auto _ : state) {
        std::unordered_map<std::array<uint32_t, 4>, std::unique_ptr<Z3D_SamplerState>, KeyHash> map;
        uintptr_t sum = 0;
        for (int i : order) {
            std::array<uint32_t, 4> key;
            descs[size_t(i)].Words(key.data());
            // A missing key inserts a null pointer, so an empty slot means first use, and one
            // search serves both finding and creating.
            auto& slot = map[key];
            if (!slot) {
                slot = std::make_unique<Z3D_SamplerState>();
                slot->desc = descs[size_t(i)];
                Z3D_FilterModes(slot->desc.filter, &slot->magFilter, &slot->minFilter, &slot->mipFilter);
            }
            ++slot->refCount;
            sum += reinterpret_cast<uintptr_t>(slot.get());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_UnorderedMapGetOrCreate)->Unit(benchmark::kMillisecond);

}  // namespace
