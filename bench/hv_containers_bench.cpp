// hv::common::HashTable against std::unordered_map on 100k text keys.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "hv/common/HashTable.h"
#include "hv/common/String.h"

namespace hc = hv::common;

namespace {

constexpr int kKeys = 100000;

// Built once, on the first call, and handed out by reference, so making the text is not part of
// any measurement.
const std::vector<std::string>& StdKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        k.reserve(kKeys);
        // The product is unsigned and wraps at 2^32: 1 gives 2654435761 and 2 gives 1013904226. As
        // the multiplier is odd, different values of i never give the same number, so all 100,000
        // keys are distinct. They share a 21-character prefix, which a comparison has to pass
        // before it finds a difference.
        for (int i = 0; i < kKeys; ++i)
            k.push_back("SavegameSyncView.Item" + std::to_string(i * 2654435761u));
        return k;
    }();
    return keys;
}

// Converted from StdKeys in the same order, so both key types carry the same text and the
// conversion stays outside the timed loops.
const std::vector<hc::String>& StringKeys()
{
    static const std::vector<hc::String> keys = [] {
        std::vector<hc::String> k;
        k.reserve(kKeys);
        for (const std::string& s : StdKeys())
            k.emplace_back(s);
        return k;
    }();
    return keys;
}

template <typename Table, typename Keys>
void Insert(benchmark::State& state, const Keys& keys)
{
    for (auto _ : state) {
        // A new table for each iteration, with no size reserved: the time includes its growth and
        // its destruction. InsertStd does the same for a fair comparison.
        Table table;
        for (uint32_t i = 0; i < keys.size(); ++i)
            table.Insert(keys[i], i);
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}

template <typename Keys>
void InsertStd(benchmark::State& state, const Keys& keys)
{
    for (auto _ : state) {
        std::unordered_map<std::string, uint32_t> table;
        for (uint32_t i = 0; i < keys.size(); ++i)
            table[keys[i]] = i;
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}

template <typename Table, typename Keys>
void Find(benchmark::State& state, const Keys& keys)
{
    Table table;
    // Filled before timing starts, so the loop measures lookups only, and each one is a hit.
    for (uint32_t i = 0; i < keys.size(); ++i)
        table.Insert(keys[i], i);
    for (auto _ : state) {
        // The values 0 to 99,999 add up to 4,999,950,000, which is more than 32 bits can hold.
        uint64_t sum = 0;
        for (const auto& key : keys) {
            // Set back to 0 for each key, so a value from the previous lookup cannot be counted
            // twice.
            uint32_t value = 0;
            table.Get(key, value);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}

void FindStd(benchmark::State& state)
{
    const auto& keys = StdKeys();
    std::unordered_map<std::string, uint32_t> table;
    for (uint32_t i = 0; i < keys.size(); ++i)
        table[keys[i]] = i;
    for (auto _ : state) {
        uint64_t sum = 0;
        // The iterator is used without a test against end(), which holds only because every key
        // was inserted above.
        for (const auto& key : keys)
            sum += table.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}

void BM_HashTableString_Insert(benchmark::State& s) { Insert<hc::HashTable<hc::String, uint32_t>>(s, StringKeys()); }
// The same table with std::string keys, the type that std::unordered_map gets. This separates the
// cost of the table from the cost of hc::String.
void BM_HashTableStdString_Insert(benchmark::State& s) { Insert<hc::HashTable<std::string, uint32_t>>(s, StdKeys()); }
void BM_UnorderedMap_Insert(benchmark::State& s) { InsertStd(s, StdKeys()); }
void BM_HashTableString_Find(benchmark::State& s) { Find<hc::HashTable<hc::String, uint32_t>>(s, StringKeys()); }
void BM_HashTableStdString_Find(benchmark::State& s) { Find<hc::HashTable<std::string, uint32_t>>(s, StdKeys()); }
void BM_UnorderedMap_Find(benchmark::State& s) { FindStd(s); }

} // namespace

BENCHMARK(BM_HashTableString_Insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashTableStdString_Insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap_Insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashTableString_Find)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashTableStdString_Find)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap_Find)->Unit(benchmark::kMillisecond);
