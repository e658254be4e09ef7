// Segment queries on a 20,000-triangle mesh: through its search tree
// against the same query testing every triangle.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "core/math/Transform.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryTree.h"

namespace {

struct GeometryDeleter {
    void operator()(Z3D_geometric* g) const { delete g; }
};

// 101 x 101 points, two triangles a cell: 20,000 triangles over 100 x 100.
std::unique_ptr<Z3D_geometric, GeometryDeleter> Terrain() {
    std::unique_ptr<Z3D_geometric, GeometryDeleter> g(new Z3D_geometric);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> bump(-2, 2);
    constexpr int N = 101;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) g->points.push_back({float(x), float(y), bump(rng)});
    // The element has to exist before triangles can be appended to it by its index, 0.
    g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
    for (int y = 0; y + 1 < N; ++y)
        for (int x = 0; x + 1 < N; ++x) {
            // The last point is 10,200, so indices fit 16 bits. The cell at x = 2, y = 1 has a =
            // 103 and gives triangles 103, 104, 204 and 104, 205, 204.
            const uint16_t a = uint16_t(y * N + x);
            Z3D_Triangle t1, t2;
            t1.points[0] = a, t1.points[1] = uint16_t(a + 1), t1.points[2] = uint16_t(a + N);
            t2.points[0] = uint16_t(a + 1), t2.points[1] = uint16_t(a + N + 1), t2.points[2] = uint16_t(a + N);
            g->AppendTriangle(0, t1);
            g->AppendTriangle(0, t2);
        }
    g->FitBoundingVolume();
    // Built last, once every triangle is in place.
    g->BuildSearchTree();
    return g;
}

struct Ray {
    mth::Vector3 start, dir;
};

std::vector<Ray> Rays() {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(0, 100);
    std::vector<Ray> rays;
    for (int i = 0; i < 256; ++i) {
        // Segments start at height 10 and end at -3, beyond the bumps of -2 to 2 on either side.
        // The direction is the whole segment, not a unit vector.
        const mth::Vector3 s{u(rng), u(rng), 10}, e{u(rng), u(rng), -3};
        rays.push_back({s, e - s});
    }
    return rays;
}

void Run(benchmark::State& state, bool tree) {
    auto g = Terrain();
    Z3D_TriangleTree* kept = g->searchTree;
    // Without the tree pointer, the same query falls back to testing every triangle.
    if (!tree) g->searchTree = nullptr;
    const std::vector<Ray> rays = Rays();
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        // The mask works because there are 256 rays, a power of two; query 256 takes ray 0 again.
        const Ray& r = rays[i++ & 255];
        Z3D_SegmentHit hit;
        // Starts above the longest possible segment, about 142, so the initial distance rules out
        // no hit.
        hit.distance = 200;
        int32_t e = -1, tri = -1;
        hits += g->IntersectSegment(t, r.start, r.dir, hit, nullptr, nullptr, e, tri, nullptr, nullptr);
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit_ratio"] = double(hits) / double(state.iterations());
    // Puts the tree back before the geometry is destroyed, so that it is not lost.
    g->searchTree = kept;
}

void BM_SegmentTree20k(benchmark::State& state) { Run(state, true); }
void BM_SegmentBruteForce20k(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_SegmentTree20k);
BENCHMARK(BM_SegmentBruteForce20k);

}  // namespace

BENCHMARK_MAIN();
