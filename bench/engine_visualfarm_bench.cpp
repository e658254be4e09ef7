// A visual farm in mesh-list mode with 10k instances taking 1k additions,
// 1k deletions and 1k moves a frame, against a 48-byte copy per changed
// instance into a slot array of the same size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "modifiers/visual/VisualFarm.h"
#include "render/visuals/GeometricObject.h"

namespace {

constexpr uint32_t kInstances = 10000, kChanges = 1000;

mth::Transform At(float x) {
    // Every field set, as the script functions place one: zero-filling it
    // first would be the benchmark's own cost, ahead of each addition.
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    t.position = {x, 0, 0};
    return t;
}

// The frame's changes, drawn once: records to delete, records to move.
struct Changes {
    std::vector<uint32_t> deleted, moved;
};
Changes Draw(uint32_t seed) {
    std::mt19937 random(seed);
    Changes c;
    for (uint32_t i = 0; i < kChanges; ++i) {
        c.deleted.push_back(uint32_t(random() % kInstances));
        c.moved.push_back(uint32_t(random() % kInstances));
    }
    return c;
}

void BM_FarmMeshListFrame(benchmark::State& state) {
    VIF_Farm farm;
    farm.flags |= VIF_Farm::FlagMeshList;
    farm.visuals.resize(1);
    farm.visuals[0].templ = std::make_unique<Z3D_GeometricObject>();
    for (uint32_t i = 0; i < kInstances; ++i) farm.AddInstance(0, -1, At(float(i)), false);
    const Changes c = Draw(7);
    float x = 0;
    for (auto _ : state) {
        // As many added as deleted: the farm keeps its size from frame to frame.
        const uint32_t before = farm.visuals[0].used;
        for (uint32_t i : c.deleted) farm.DeleteInstance(0, i);
        for (uint32_t i = farm.visuals[0].used; i < before; ++i) farm.AddInstance(0, -1, At(x += 1.0f), true);
        for (uint32_t i : c.moved) {
            farm.visuals[0].matrices[i].position.y = x;
            farm.InstanceMoved(0, i);
        }
        benchmark::DoNotOptimize(farm.visuals[0].used);
    }
    state.counters["used"] = double(farm.visuals[0].used);
}
BENCHMARK(BM_FarmMeshListFrame)->Unit(benchmark::kMicrosecond);

void BM_SlotCopyFrame(benchmark::State& state) {
    struct Slot {
        float rows[12];
    };
    static_assert(sizeof(Slot) == 48);
    std::vector<Slot> slots(kInstances + kChanges);
    const Changes c = Draw(7);
    Slot changed{};
    for (auto _ : state) {
        for (uint32_t i : c.deleted) std::memcpy(&slots[i], &slots[kInstances - 1 - i % 64], sizeof(Slot));
        for (uint32_t i = 0; i < kChanges; ++i) {
            changed.rows[3] = float(i);
            std::memcpy(&slots[kInstances - kChanges + i], &changed, sizeof(Slot));
        }
        for (uint32_t i : c.moved) {
            changed.rows[7] = float(i);
            std::memcpy(&slots[i], &changed, sizeof(Slot));
        }
        benchmark::DoNotOptimize(slots.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SlotCopyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
