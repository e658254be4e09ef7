// Batching a visible list of 5,000 geometric objects over 50 geometries
// into instanced objects, against grouping the same list with std::sort.
// The instance streams go to plain memory: the device's share is not the
// batcher's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "render/device/Packets.h"
#include "render/visuals/GeometricObject.h"
#include "render/scene/InstanceBatcher.h"
#include "render/visuals/VisualResource.h"

namespace {

// With 5,000 objects over 50 geometries, a geometry has about 100 objects on average. kObjects
// also sizes g_stream, which gives one instance record per object in the list.
constexpr uint32_t kObjects = 5000, kGeometries = 50;

// Partners when their flags and material override agree, as geometries ask.
class BenchGeometry final : public Z3D_VisualResource {
public:
    BenchGeometry() { kind = Z3D_InstanceBatcher::InstancedGeometry; }
    const Z3D_VisualClass* GetClass() const override { return nullptr; }
    void UpdateVertexFormat() override {}
    uint32_t GetRequirements(const Z3D_MaterialList*) const override { return 0; }
    // Both casts are unchecked, so this may only be asked about visuals that really are
    // Z3D_GeometricObject, as all those in Scene are.
    bool CanShareBatch(const Z3D_Visual* va, const Z3D_Visual* vb) const override {
        const auto* a = static_cast<const Z3D_GeometricObject*>(va);
        const auto* b = static_cast<const Z3D_GeometricObject*>(vb);
        return a->flags == b->flags && a->materialOverride == b->materialOverride && a->modes[0] == b->modes[0];
    }
    bool IsPlainDrawable() const override { return true; }
};

// Objects hold raw pointers to geometries, so the order of the two vectors matters: members are
// destroyed in reverse, and the objects go before the geometries they point to.
struct Scene {
    std::vector<std::unique_ptr<BenchGeometry>> geometries;
    std::vector<std::unique_ptr<Z3D_GeometricObject>> objects;
    Scene() {
        for (uint32_t g = 0; g < kGeometries; ++g) geometries.push_back(std::make_unique<BenchGeometry>());
        // A fixed seed deals the geometries out identically for both benchmarks, so they group the
        // same list.
        uint32_t seed = 12345;
        for (uint32_t i = 0; i < kObjects; ++i) {
            // The product wraps at 32 bits by design, and the geometry is picked from the upper
            // half because the low bits of such a generator repeat quickly. The first step gives
            // 2,644,521,496, whose upper half is 40,352, so object 0 gets geometry 2.
            seed = seed * 214013u + 2531011u;
            auto o = std::make_unique<Z3D_GeometricObject>();
            o->SetGeometry(geometries[(seed >> 16) % kGeometries].get());
            o->worldMatrix = mth::Matrix4::Identity();
            o->worldMatrix.m[3][0] = float(i);
            Z3D_MeshPacket* p = Z3D_MeshPacket::Create(1, 1, 2, 2, 2, 2, false);
            p->AddDrawEntry(1, 1, 1.0f);
            o->SetPacket(p, 0);
            objects.push_back(std::move(o));
        }
    }
};

std::vector<Z3D_InstanceRecord> g_stream(kObjects);
uint32_t g_streamUsed = 0;

// Hands out consecutive slices of g_stream and gives null, with the count unchanged, when a
// request does not fit. With 4,990 records used, a request for 10 succeeds and one for 11 gets
// null.
Z3D_InstanceRecord* PlainStream(void*, Z3D_MeshPacket&, uint32_t count) {
    if (g_streamUsed + count > g_stream.size()) return nullptr;
    Z3D_InstanceRecord* r = g_stream.data() + g_streamUsed;
    g_streamUsed += count;
    return r;
}

void BM_InstanceBatcher(benchmark::State& state) {
    Scene scene;
    Z3D_InstanceBatcher batcher;
    batcher.streamSource = &PlainStream;
    DynArray<Z3D_GeometricObject*> list;
    uint32_t drawn = 0;
    for (auto _ : state) {
        // The list is refilled on every pass because its count is read after Batch as the result.
        // The sort benchmark refills inside its timed loop too, so both carry this cost.
        list.Clear();
        for (const auto& o : scene.objects) list.Push(o.get());
        // Rewinds the stream, or the records of earlier passes would still count against its
        // 5,000.
        g_streamUsed = 0;
        batcher.RecycleAll();
        batcher.Batch(list, 2);
        drawn = list.Count();
        benchmark::DoNotOptimize(list.Data());
    }
    state.counters["lists"] = drawn;
}
BENCHMARK(BM_InstanceBatcher)->Unit(benchmark::kMicrosecond);

// The yardstick: the list sorted by geometry and partner words, then each
// run of one geometry and partners counted as one draw and its transforms
// copied out as instances.
void BM_SortGrouping(benchmark::State& state) {
    Scene scene;
    std::vector<Z3D_GeometricObject*> list;
    uint32_t drawn = 0;
    for (auto _ : state) {
        list.clear();
        for (const auto& o : scene.objects) list.push_back(o.get());
        std::sort(list.begin(), list.end(), [](const Z3D_GeometricObject* a, const Z3D_GeometricObject* b) {
            if (a->resource != b->resource) return a->resource < b->resource;
            if (a->flags != b->flags) return a->flags < b->flags;
            return a->materialOverride < b->materialOverride;
        });
        drawn = 0;
        // The header counts one draw per run while the body moves i to the run's end. The inner
        // loop always accepts list[i] itself, so each turn advances as long as the limit is above
        // zero.
        for (size_t i = 0; i < list.size(); ++drawn) {
            size_t end = i;
            while (end < list.size() && end - i < Z3D_InstanceBatcher::DefaultLimit &&
                   list[end]->resource == list[i]->resource && list[end]->flags == list[i]->flags &&
                   list[end]->materialOverride == list[i]->materialOverride) {
                const mth::Matrix4& w = list[end]->worldMatrix;
                const float position[3] = {w.m[3][0], w.m[3][1], w.m[3][2]};
                // The record goes to the object's own place in the sorted list, so the instances
                // of one run lie side by side.
                Z3D_StoreInstanceTransform(g_stream[end], w, 0, position);
                ++end;
            }
            i = end;
        }
        benchmark::DoNotOptimize(g_stream.data());
    }
    state.counters["lists"] = drawn;
}
BENCHMARK(BM_SortGrouping)->Unit(benchmark::kMicrosecond);

}  // namespace
