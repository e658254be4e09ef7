// Welding the corners of a 60k-corner mesh (a grid of quads, every corner
// shared by up to six triangles) with the GPU build's welder against a
// plain spatial hash keyed on the exact vertex bytes.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "render/scene/GeometryGpuBuild.h"

namespace {

// Neighbouring quads compute a shared corner from the same x and y, so its copies match bit for
// bit and exact keys can merge them: 60,000 corners reduce to 101 x 101 = 10,201 distinct ones.
std::vector<Z3D_WeldedVertex> Corners() {
    constexpr int kSide = 101;  // 100 x 100 quads, 60,000 corners
    std::vector<Z3D_WeldedVertex> out;
    auto corner = [&](int x, int y) {
        Z3D_WeldedVertex v;
        v.position[0] = float(x) * 0.5f;
        v.position[1] = float(y) * 0.5f;
        v.normal[2] = 1;
        v.uv0[0] = float(x) / kSide;
        v.uv0[1] = float(y) / kSide;
        out.push_back(v);
    };
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x) {
            corner(x, y), corner(x + 1, y), corner(x + 1, y + 1);
            corner(x, y), corner(x + 1, y + 1), corner(x, y + 1);
        }
    return out;
}

void BM_WeldWithTolerances(benchmark::State& state) {
    const std::vector<Z3D_WeldedVertex> corners = Corners();
    for (auto _ : state) {
        // Built inside the timed loop so that each iteration welds into an empty table;
        // construction and Reserve are therefore part of the measured time.
        Z3D_VertexWelder welder(0x12);
        welder.Reserve(corners.size());
        uint32_t full = 0, position = 0;
        for (const Z3D_WeldedVertex& v : corners) welder.AddVertex(v, full, position);
        benchmark::DoNotOptimize(welder.vertices.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(corners.size()));
}
BENCHMARK(BM_WeldWithTolerances)->Unit(benchmark::kMillisecond);

void BM_WeldExactKeys(benchmark::State& state) {
    const std::vector<Z3D_WeldedVertex> corners = Corners();
    for (auto _ : state) {
        std::unordered_map<std::string_view, uint32_t> seen;
        seen.reserve(corners.size());
        std::vector<Z3D_WeldedVertex> unique;
        std::vector<uint16_t> indices;
        // The keys in seen point into this vector's storage, so it must never reallocate; room for
        // every corner guarantees that.
        unique.reserve(corners.size());
        for (const Z3D_WeldedVertex& v : corners) {
            unique.push_back(v);
            // The vertex is pushed first so the key views its lasting slot, not the input. Bytes
            // from uv1 onward are not compared.
            const std::string_view key(reinterpret_cast<const char*>(&unique.back()), offsetof(Z3D_WeldedVertex, uv1));
            auto [it, fresh] = seen.try_emplace(key, uint32_t(unique.size() - 1));
            // A duplicate's key was not stored, so its slot can be reused. The first quad yields
            // indices 0, 1, 2, 0, 2, 3.
            if (!fresh) unique.pop_back();
            // Sixteen bits hold the 10,201 distinct indices; kSide above 256 would wrap them.
            indices.push_back(uint16_t(it->second));
        }
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(corners.size()));
}
BENCHMARK(BM_WeldExactKeys)->Unit(benchmark::kMillisecond);

}  // namespace
