// The manager's IntHashMap (open addressing, Thomas Wang's hash) against a
// reserved std::unordered_map: 10^6 inserts, then 10^6 finds of keys that
// are there, in a scattered but repeatable order.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/IntHashMap.h"

namespace {

constexpr uint32_t kKeys = 1000000;

std::vector<uint32_t> Keys() {
    std::vector<uint32_t> keys(kKeys);
    uint32_t x = 12345;
    for (uint32_t& k : keys) {
        x = x * 1664525u + 1013904223u;
        k = x | 1u;  // never the empty marker 0
    }
    return keys;
}

std::vector<uint32_t> Order(const std::vector<uint32_t>& keys) {
    std::vector<uint32_t> order(keys.size());
    uint32_t x = 777;
    for (uint32_t& o : order) {
        x = x * 22695477u + 1u;
        o = keys[(x >> 4) % keys.size()];
    }
    return order;
}

void BM_IntHashMapInsert(benchmark::State& state) {
    const std::vector<uint32_t> keys = Keys();
    for (auto _ : state) {
        IntHashMap m;
        m.Init(3, 0);  // 8 entries at first, as the manager's key index
        for (uint32_t k : keys) m.InsertGrow(k, reinterpret_cast<void*>(uintptr_t(k)));
        benchmark::DoNotOptimize(m.Count());
        m.Free();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
}
BENCHMARK(BM_IntHashMapInsert)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapInsert(benchmark::State& state) {
    const std::vector<uint32_t> keys = Keys();
    for (auto _ : state) {
        std::unordered_map<uint32_t, void*> m;
        m.reserve(kKeys);
        for (uint32_t k : keys) m[k] = reinterpret_cast<void*>(uintptr_t(k));
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
}
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMillisecond);

void BM_IntHashMapFind(benchmark::State& state) {
    const std::vector<uint32_t> keys = Keys(), order = Order(keys);
    IntHashMap m;
    m.Init(3, 0);
    for (uint32_t k : keys) m.InsertGrow(k, reinterpret_cast<void*>(uintptr_t(k)));
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (uint32_t k : order) sum += reinterpret_cast<uintptr_t>(m.Get(k));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
    m.Free();
}
BENCHMARK(BM_IntHashMapFind)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapFind(benchmark::State& state) {
    const std::vector<uint32_t> keys = Keys(), order = Order(keys);
    std::unordered_map<uint32_t, void*> m;
    m.reserve(kKeys);
    for (uint32_t k : keys) m[k] = reinterpret_cast<void*>(uintptr_t(k));
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (uint32_t k : order) sum += reinterpret_cast<uintptr_t>(m.find(k)->second);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
}
BENCHMARK(BM_UnorderedMapFind)->Unit(benchmark::kMillisecond);

}  // namespace
