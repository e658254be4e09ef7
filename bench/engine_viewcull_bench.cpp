// The per-view cull over a world of 10k and 50k visuals: a grid sector and
// a tree sector joined by an open portal, 20 walls as occluders, the camera
// walking a 1000-frame path. The yardstick tests a bounding sphere of every
// visual against the view's six frustum planes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/device/RenderContext.h"
#include "render/device/Renderer.h"
#include "render/materials/Visual.h"
#include "render/visibility/Occluder.h"
#include "render/visibility/ViewCull.h"
#include "render/visuals/RenderList.h"
#include "testing/RendererTestKit.h"

namespace {

using mth::Vector3;

// CullWorld builds one scene and a table of camera views, and both benchmarks step through that
// table, wrapping after kFrames. One side runs the cull through sectors, portal and occluders,
// while the other tests a flat list of spheres that encloses the same boxes. The yardstick ignores
// the walls, so the two "visible" counters need not agree.
constexpr uint32_t kFrames = 1000, kWalls = 20;
constexpr float kHalf = 1000.0f;  // the world is x, y in [-1000, 1000]

struct Sphere4 {
    float x, y, z, r;
};

// Installs its own renderer as the global one for its lifetime and puts the previous one back at
// the end, so two of these may only be nested, never overlapped in another order.
struct CullWorld {
    explicit CullWorld(uint32_t count) {
        previous = g_Z3DRenderer;
        g_Z3DRenderer = &r;
        r.CreateFrameResources();
        mth::Matrix4 fitted;
        Z3D_ComputeProjectionPair(1.2f, 16.0f / 9.0f, 0.5f, 600.0f, r.projection, fitted);
        // The yardstick passes the same 500 to Z3D_BuildFrustum; change both together or the two
        // sides cull to different depths.
        r.screenFit.viewport.camera.farDistance = 500.0f;
        Z3D_VisibilityLayer& l = *cull.Layer(0);
        l.Reset(3);
        // The west half a 40 x 40 grid, the east half a tree; an open portal
        // across the whole shared face.
        l.CreateGridSector(1, 50, 50, 0);
        l.CreateTreeSector(2, 16);
        const float a0[3] = {-kHalf, -kHalf, -50}, a1[3] = {0, kHalf, 150};
        const float b0[3] = {0, -kHalf, -50}, b1[3] = {kHalf, kHalf, 150};
        l.SetSectorAABox(1, a0, a1);
        l.SetSectorAABox(2, b0, b1);
        l.SetSectorOcclusion(1, 1);
        l.SetSectorOcclusion(2, 1);
        const float portal[] = {0, -kHalf, -50, 0, kHalf, -50, 0, kHalf, 150, 0, -kHalf, 150};
        l.CreatePortal({4, portal, 1, 2, 1});
        l.Rebuild();
        // The fixed seed gives both benchmarks the same walls and visuals for the same count.
        // Adding or reordering draws changes everything generated after them.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(-kHalf + 5, kHalf - 5), height(0, 30), size(0.5f, 4);
        for (uint32_t i = 0; i < kWalls; ++i) {
            // w is half the wall's length and lies between 25 and 60, so walls are 50 to 120 long,
            // all parallel to the x axis. The sector is chosen from the centre alone.
            const float x = pos(rng), y = pos(rng), w = 20 + size(rng) * 10;
            const float pts[] = {x - w, y, -10, x + w, y, -10, x + w, y, 40, x - w, y, 40};
            const uint16_t sector[] = {uint16_t(x < 0 ? 1 : 2)};
            // The slot must exist before its address is passed on. A deque keeps the addresses of
            // its elements when it grows at the end, which a vector would not.
            walls.push_back(nullptr);
            l.CreateOccluder({pts, 4, 1, sector}, &walls.back());
        }
        for (uint32_t i = 0; i < count; ++i) {
            const Vector3 c{pos(rng), pos(rng), height(rng)};
            const float h = size(rng);
            auto v = std::make_unique<Z3D_Visual>(0x20);
            v->worldMatrix = mth::Matrix4::Identity();
            mth::Box b;
            b.centre = c;
            b.minimum = c - Vector3{h, h, h};
            b.maximum = c + Vector3{h, h, h};
            BoundingVolume* bv = BV_NewAABox(b);
            v->SetBoundingVolume(bv);
            // Drops the local reference, and only after the visual has been given the box.
            BV_Release(bv);
            const uint16_t sector = c.x < 0 ? 1 : 2;
            l.AssignVisual(v.get(), &sector, 1);
            // The factor is the square root of 3, which turns half an edge into half the cube's
            // diagonal: h = 2 gives a radius of about 3.46. spheres[i] must stay paired with
            // visuals[i], because the yardstick tests one and outputs the other.
            spheres.push_back({c.x, c.y, c.z, h * 1.7320508f});
            visuals.push_back(std::move(v));
        }
        // A closed walk round the middle, turning a little faster than it goes.
        for (uint32_t f = 0; f < kFrames; ++f) {
            // Frame 250 is a quarter of the way round, with the eye at (0, 600, 8).
            const float t = 6.2831853f * float(f) / float(kFrames);
            const Vector3 eye{600.0f * std::cos(t), 600.0f * std::sin(t), 8.0f};
            views.push_back(qeltest::YawView(eye, 1.3f * t));
        }
    }
    // Occluders are destroyed and visuals filed under no sector while the layer still exists, so
    // it is not left pointing at freed visuals. The global renderer is restored last.
    ~CullWorld() {
        for (Z3D_Occluder* o : walls)
            if (o) cull.Layer(0)->DestroyOccluder(o);
        for (auto& v : visuals) cull.Layer(0)->AssignVisual(v.get(), nullptr, 0);
        visuals.clear();
        r.ReleaseBase();
        g_Z3DRenderer = previous;
    }
    Z3D_Renderer r;
    Z3D_Renderer* previous = nullptr;
    Z3D_ViewCull cull;
    std::deque<Z3D_Occluder*> walls;
    std::vector<std::unique_ptr<Z3D_Visual>> visuals;
    std::vector<Sphere4> spheres;
    std::vector<mth::Matrix4> views;
};

void BM_CullView(benchmark::State& state) {
    CullWorld w(uint32_t(state.range(0)));
    Z3D_VisualCollector set;
    // The tree sector settles its cells at its first cull after the filing.
    w.r.view = w.views[0];
    set.Begin(5, 0);
    w.cull.CullView(0, set);
    uint32_t frame = 0;
    size_t seen = 0;
    for (auto _ : state) {
        w.r.view = w.views[frame++ % kFrames];
        set.Begin(5, 0);
        w.cull.CullView(0, set);
        seen += set.Count(Z3D_VisualCollector::L1);
    }
    state.counters["visible"] = double(seen) / double(state.iterations());
}
BENCHMARK(BM_CullView)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_BruteForceSphereFrustum(benchmark::State& state) {
    CullWorld w(uint32_t(state.range(0)));
    std::vector<const Z3D_Visual*> out;
    // Room for every visual up front means push_back never allocates inside the timed loop.
    out.reserve(w.visuals.size());
    uint32_t frame = 0;
    size_t seen = 0;
    for (auto _ : state) {
        Z3D_Frustum f;
        Z3D_BuildFrustum(w.views[frame++ % kFrames], w.r.projection, 500.0f, f);
        out.clear();
        for (size_t i = 0; i < w.spheres.size(); ++i) {
            const Sphere4& s = w.spheres[i];
            bool inside = true;
            // Plane normals point outwards, so a sphere is rejected once its centre lies more than
            // its radius beyond a plane: with radius 3.46, a distance of 3 is kept and 4 is not.
            // There is no early exit, so every sphere costs the same number of plane tests.
            for (const Z3D_Plane& p : f.planes) inside &= p.x * s.x + p.y * s.y + p.z * s.z + p.d <= s.r;
            if (inside) out.push_back(w.visuals[i].get());
        }
        seen += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["visible"] = double(seen) / double(state.iterations());
}
BENCHMARK(BM_BruteForceSphereFrustum)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
