// The movie kit's ordered map (nodes from a player's pools) against
// std::map: inserts, finds and erases of 16-bit ids in a scattered order,
// at the size of a player's stream table (64) and far above it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "ui/kit/Kit.h"
#include "ui/kit/Pools.h"
#include "ui/kit/Tree.h"

namespace {

void* General(size_t size, size_t, uintptr_t, void*, void*) { return std::malloc(size); }
void GeneralFree(void* b) { std::free(b); }
void* Chunk(uintptr_t) { return std::aligned_alloc(65536, 65536); }
void ChunkFree(void* c, uintptr_t) { std::free(c); }

std::vector<uint16_t> Ids(size_t n) {
    // A multiplier coprime to 2^16 walks every id once.
    std::vector<uint16_t> ids(n);
    for (size_t i = 0; i < n; ++i) ids[i] = uint16_t(i * 40503u + 17u);
    return ids;
}

// Insert all, find all, erase all: one round per iteration.
template <typename Map, typename Make>
void Round(benchmark::State& state, Make&& make) {
    const std::vector<uint16_t> ids = Ids(size_t(state.range(0)));
    for (auto _ : state) {
        auto m = make();
        for (uint16_t id : ids) Map::Insert(*m, id);
        uintptr_t sum = 0;
        for (uint16_t id : ids) sum += Map::Find(*m, id);
        for (uint16_t id : ids) Map::Erase(*m, id);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 3);
}

struct KitOps {
    using T = vesk::Tree<uint16_t, void*>;
    static void Insert(T& t, uint16_t id) { t.Insert(id, nullptr); }
    static uintptr_t Find(T& t, uint16_t id) { return t.Find(id)->key; }
    static void Erase(T& t, uint16_t id) { t.Erase(id); }
};
struct StdOps {
    using T = std::map<uint16_t, void*>;
    static void Insert(T& t, uint16_t id) { t.emplace(id, nullptr); }
    static uintptr_t Find(T& t, uint16_t id) { return t.find(id)->first; }
    static void Erase(T& t, uint16_t id) { t.erase(id); }
};

void BM_KitTree(benchmark::State& state) {
    vesk::SetAllocHooks(&General, &GeneralFree);
    vesk::SetPageHooks(65536, &Chunk, &ChunkFree);
    {
        vesk::PoolSet set(1);
        // A live player's set holds other blocks: its chunk does not come
        // and go with each round.
        KitOps::T resident(&set);
        resident.Insert(0, nullptr);
        Round<KitOps>(state, [&set] { return std::make_unique<KitOps::T>(&set); });
    }
    vesk::SetPageHooks(65536, nullptr, nullptr);
    vesk::SetAllocHooks(nullptr, nullptr);
}
BENCHMARK(BM_KitTree)->Arg(64)->Arg(65536);

void BM_StdMap(benchmark::State& state) {
    Round<StdOps>(state, [] { return std::make_unique<StdOps::T>(); });
}
BENCHMARK(BM_StdMap)->Arg(64)->Arg(65536);

}  // namespace
