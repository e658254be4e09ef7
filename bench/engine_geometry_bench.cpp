// Geometry and visuals: routing and sorting of prepared visuals against a
// plain sort of as many keys, smoothing, regrouping and the search tree on
// large meshes, the transparent triangle sort, the CPU modifiers and a
// frame of objects drawing with the packets of the frame before.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/device/Device.h"
#include "render/device/Renderer.h"
#include "render/device/RendererStartup.h"
#include "render/device/ShaderData.h"
#include "testing/DemoShaderData.h"
#include "testing/SquareGeometry.h"
#include "testing/TempDir.h"

#include "core/FrameTimer.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/visuals/FfdModifier.h"
#include "render/visuals/MorphModifier.h"
#include "render/visuals/SmallModifiers.h"
#include "render/visuals/SpringModifier.h"
#include "testing/GeometryFileBuilder.h"
#include "testing/RendererTestKit.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryTree.h"
#include "render/visuals/RenderList.h"
#include "render/visuals/SinusModifier.h"
#include "render/materials/MultiMaterial.h"

namespace {

// Builds n objects at random positions from a fixed seed, so that runs can be compared. The first
// `planes` of them also get a Plane() priority; the rest never touch Plane() here.
std::vector<std::unique_ptr<Z3D_GeometricObject>> Visuals(uint32_t n, uint32_t planes, uint32_t seed = 3) {
    std::mt19937 rng(seed);
    std::vector<std::unique_ptr<Z3D_GeometricObject>> v;
    for (uint32_t i = 0; i < n; ++i) {
        auto o = std::make_unique<Z3D_GeometricObject>();
        mth::Matrix4 m = mth::Matrix4::Identity();
        // Braces evaluate the three rng() calls left to right, which keeps the positions the same
        // for a given seed. z has 5,000 possible values, from 1 to about 500.9, so 10,000 objects
        // are certain to share some depths.
        m.SetTranslation({float(rng() % 1000), float(rng() % 1000), float(rng() % 5000) * 0.1f + 1});
        o->SetMatrix(m);
        o->flags = 0x8;
        // Priorities run from 0 to planes - 1. The cast would wrap past 255; the largest count
        // registered below is 20.
        if (i < planes) o->Plane().priority = uint8_t(i);
        v.push_back(std::move(o));
    }
    return v;
}

void BM_RouteAndSort(benchmark::State& state) {
    // Made once, outside the timing. The collector is handed bare pointers, so the objects are
    // declared before it and outlive it.
    const auto visuals = Visuals(uint32_t(state.range(0)), uint32_t(state.range(1)));
    Z3D_VisualCollector collector;
    for (auto _ : state) {
        // Emptied on each run, so that a run sorts one frame's visuals instead of the sum of the
        // runs so far. The clearing is part of the measured time.
        collector.Clear();
        for (const auto& v : visuals) collector.AddVisual(v.get());
        collector.List(8).Sort();
        benchmark::DoNotOptimize(collector.List(8).items.data());
    }
}
// The first argument is the number of visuals, the second how many of them have a plane priority.
BENCHMARK(BM_RouteAndSort)->Args({1000, 0})->Args({1000, 20})->Args({10000, 0})->Args({10000, 20});

// The same with every frame unlike the one before: two scenes in turn, so
// the order of the last sort never holds.
void BM_RouteAndSortChanging(benchmark::State& state) {
    const auto a = Visuals(uint32_t(state.range(0)), uint32_t(state.range(1)));
    // Same counts as the first scene, but seed 4 instead of the default 3, so the positions differ
    // while the amount of work stays alike.
    const auto b = Visuals(uint32_t(state.range(0)), uint32_t(state.range(1)), 4);
    Z3D_VisualCollector collector;
    bool odd = false;
    for (auto _ : state) {
        collector.Clear();
        for (const auto& v : (odd ? b : a)) collector.AddVisual(v.get());
        odd = !odd;
        collector.List(8).Sort();
        benchmark::DoNotOptimize(collector.List(8).items.data());
    }
}
BENCHMARK(BM_RouteAndSortChanging)->Args({10000, 0})->Args({10000, 20});

// Yardstick for the visual sorts: std::sort over as many random 32-bit keys, without any routing.
void BM_StdSortKeys(benchmark::State& state) {
    std::mt19937 rng(3);
    std::vector<uint32_t> keys(size_t(state.range(0)));
    for (uint32_t& k : keys) k = rng();
    std::vector<uint32_t> work;
    for (auto _ : state) {
        // Restores the unsorted order, or later runs would sort sorted data. The copy is timed,
        // but `work` lives outside the loop and keeps its storage after the first run.
        work = keys;
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_StdSortKeys)->Arg(1000)->Arg(10000)->Arg(150000);

void BM_StdSortFloats(benchmark::State& state) {
    std::mt19937 rng(3);
    std::vector<float> keys(size_t(state.range(0)));
    // Values from 0 to 999.99 in steps of 0.01, so that equal keys can occur as well.
    for (float& k : keys) k = float(rng() % 100000) * 0.01f;
    std::vector<float> work;
    for (auto _ : state) {
        work = keys;
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_StdSortFloats)->Arg(10000);

// A grid mesh of about n triangles with smoothing groups and texture seams.
std::unique_ptr<Z3D_geometric> Grid(uint32_t triangles) {
    auto g = std::make_unique<Z3D_geometric>();
    // Two triangles a quad, rounded up: 50000 gives sqrt(25000) = 158.1, so side 159, 50,562
    // triangles and 160 x 160 = 25,600 points. Point indices are 16-bit, so side must stay at or
    // below 255, which means a request below 130,050 triangles.
    const uint32_t side = uint32_t(std::sqrt(double(triangles) / 2)) + 1;
    for (uint32_t y = 0; y <= side; ++y)
        for (uint32_t x = 0; x <= side; ++x) {
            // Heights vary between 0 and 0.8, so neighbouring triangles face different ways and
            // the normals have something to average.
            g->points.push_back({float(x), float(y), float((x * 7 + y * 3) % 5) * 0.2f});
            // u climbs from 0 to 0.875 and starts again at 0 when x reaches 8; v does the same
            // along y. Two floats are pushed per point, so pair i belongs to point i.
            g->uvs.push_back(float(x % 8) / 8);
            g->uvs.push_back(float(y % 8) / 8);
        }
    // One normal per point, because the triangles below use the point's number as their normal
    // index too.
    g->normals.resize(g->points.size());
    g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // a and b are neighbours in one row, c and d the points above them. With side 159 the
            // first quad has a = 0, b = 1, c = 160, d = 161.
            const uint16_t a = uint16_t(y * (side + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + side + 1),
                           d = uint16_t(c + 1);
            Z3D_Triangle t;
            // A checkerboard of 16 x 16 quads: the tile at (0, 0) gets group 2, the one at x = 16
            // gets 1, the one at (16, 16) gets 2 again. Adjoining tiles thus never share a group.
            t.smoothingGroups = (x / 16 + y / 16) % 2 ? 1 : 2;
            // Both halves wind the same way round, so their face normals point to the same side.
            const uint16_t corners[2][3] = {{a, b, c}, {b, d, c}};
            for (const auto& tri : corners) {
                for (int k = 0; k < 3; ++k) t.points[k] = t.uvs[k] = t.normals[k] = t.vertices[k] = tri[k];
                g->AppendTriangle(0, t);
            }
        }
    return g;
}

// A fresh copy of the mesh for each run (not timed).
template <typename Step>
void OnCopies(benchmark::State& state, uint32_t flags, Step step) {
    // The steps change the mesh they are given, so the source is kept apart and only its copies
    // are handed out.
    const auto source = Grid(uint32_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // The copy belongs to the loop body and is freed at its end, after the clock has resumed,
        // so freeing it counts in the figure.
        auto g = std::make_unique<Z3D_geometric>();
        g->points = source->points;
        g->uvs = source->uvs;
        g->normals = source->normals;
        g->elements = source->elements;
        g->mu32_Flags = flags;
        state.ResumeTiming();
        benchmark::DoNotOptimize(step(*g));
    }
}

void BM_SmoothFrames(benchmark::State& state) {
    OnCopies(state, 0, [](Z3D_geometric& g) { return g.ComputeSmoothFrames(); });
}
BENCHMARK(BM_SmoothFrames)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_RebuildVertices(benchmark::State& state) {
    // Normals kept: the regrouping alone.
    OnCopies(state, Z3D_geometric::KeepNormals, [](Z3D_geometric& g) { return g.RebuildVertices(); });
}
BENCHMARK(BM_RebuildVertices)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_SearchTree(benchmark::State& state) {
    const auto g = Grid(uint32_t(state.range(0)));
    for (auto _ : state) {
        // A new tree for each run, so that Build starts from nothing; its destruction is timed
        // too.
        Z3D_TriangleTree tree;
        tree.Build(g->NumPoints(), g->points.data(), g->elements);
        benchmark::DoNotOptimize(tree.NodeCount());
    }
}
BENCHMARK(BM_SearchTree)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_TransparentSort(benchmark::State& state) {
    const auto g = Grid(uint32_t(state.range(0)));
    // Flattens the triangles to three point indices each: 10000 asked for gives 10,082 triangles
    // and 30,246 indices.
    for (const Z3D_Triangle& t : g->elements[0].triangles) g->cpuIndices.insert(g->cpuIndices.end(), t.points, t.points + 3);
    // A single entry that spans the whole index list, so the sort works on all triangles together.
    g->drawEntries = {{0, 0, 0, uint32_t(g->cpuIndices.size())}};
    Z3D_MaterialList list;
    list.SetCount(1);
    list.Slot(0)->flagMask = 0x8;
    // The sort receives a bare pointer without a length, so the output is sized for every index
    // beforehand.
    std::vector<uint16_t> out(g->cpuIndices.size());
    const mth::Matrix4 m = mth::Matrix4::Identity();
    for (auto _ : state) {
        g->SortTransparentEntries(&list, m, {-10, -20, 30}, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_TransparentSort)->Arg(10000);

// Random points in a cube from 0 to 4.995 on each axis, with no triangles. The seed is fixed, so
// every modifier benchmark of one size sees the same points.
std::unique_ptr<Z3D_geometric> Cloud(uint32_t n) {
    auto g = std::make_unique<Z3D_geometric>();
    std::mt19937 rng(5);
    for (uint32_t i = 0; i < n; ++i) g->points.push_back({float(rng() % 1000) * 0.005f, float(rng() % 1000) * 0.005f, float(rng() % 1000) * 0.005f});
    return g;
}

// Yardstick for the modifiers: copy the points and add a constant vector to each, about the least
// a pass over them can cost.
void BM_AddVectorPass(benchmark::State& state) {
    const auto g = Cloud(uint32_t(state.range(0)));
    std::vector<Z3D_Vec3f> out;
    for (auto _ : state) {
        out = g->points;
        for (Z3D_Vec3f& p : out) p.x += 1, p.y += 2, p.z += 3;
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_AddVectorPass)->Arg(10000);

template <typename M>
void RunModifier(benchmark::State& state, M* modifier) {
    const auto g = Cloud(uint32_t(state.range(0)));
    g->AppendModifier(modifier);
    Z3D_GeometricObject object;
    for (auto _ : state) {
        Z3D_GetModifierInput().Begin(*g);
        g->ApplyModifiers(&object, &object.worldMatrix);
        benchmark::DoNotOptimize(Z3D_GetModifierInput().points);
    }
}

void BM_Ffd333(benchmark::State& state) { RunModifier(state, new Z3D_FFDModifier); }
BENCHMARK(BM_Ffd333)->Arg(10000);

void BM_Sinus(benchmark::State& state) {
    auto* s = new Z3D_SinusModifier;
    s->flags = Z3D_SinusModifier::MoveX | Z3D_SinusModifier::MoveY | Z3D_SinusModifier::MoveZ;
    RunModifier(state, s);
}
BENCHMARK(BM_Sinus)->Arg(10000);


// Eight shape targets over every point, all weighted.
void BM_Morph8Targets(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    Z3D_geometric g;
    g.points = Cloud(n)->points;
    auto* morph = new Z3D_MorphModifier;
    morph->pointCount = n;
    std::mt19937 rng(9);
    // indices and deltas run in parallel, one pair per point. Eight targets over 10,000 points
    // make 80,000 weighted deltas a run.
    for (int t = 0; t < 8; ++t) {
        Z3D_MorphTarget target;
        for (uint32_t i = 0; i < n; ++i) {
            target.indices.push_back(i);
            target.deltas.push_back({float(rng() % 100) * 0.01f, float(rng() % 100) * 0.01f, float(rng() % 100) * 0.01f});
        }
        morph->targets.push_back(std::move(target));
    }
    g.AppendModifier(morph);
    Z3D_GeometricObject object;
    object.SetGeometry(&g);
    // The channels belong to the pair of object and modifier, so they are fetched after the
    // modifier is on the geometry and the geometry on the object.
    Z3D_MorphChannels* channels = Z3D_GetMorphChannels(&object, morph);
    const int32_t targets[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const float weights[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    if (channels) Z3D_MorphModifier::SetChannels(*channels, targets, weights, 8);
    for (auto _ : state) {
        Z3D_GetModifierInput().Begin(g);
        g.ApplyModifiers(&object, &object.worldMatrix);
        benchmark::DoNotOptimize(Z3D_GetModifierInput().points);
    }
    // g is a local here, not a released resource as in the springs benchmark, so the object lets
    // go of it before either is destroyed.
    object.SetGeometry(nullptr);
}
BENCHMARK(BM_Morph8Targets)->Arg(10000);

// Position-based springs between neighbouring points under gravity, one
// frame a run.
void BM_Springs(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    qeltest::PublishedRenderer published;
    // The frame timer is global to the process. It is reset here and again at the end, so the
    // made-up frame times don't carry over to or from other benchmarks.
    SYS_ResetFrameTimer();
    auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
    g->points = Cloud(n)->points;
    auto* spring = new Z3D_SpringModifier;
    spring->flags = Z3D_SpringModifier::Gravity | Z3D_SpringModifier::PositionBased;
    spring->masses.assign(n, 1.0f);
    // A chain of n - 1 springs. The test is written i + 1 < n because n - 1 would wrap round for
    // an unsigned n of 0.
    for (uint32_t i = 0; i + 1 < n; ++i) spring->springs.push_back({i, i + 1, 0.01f});
    g->AppendModifier(spring);
    Z3D_GeometricObject object;
    object.SetGeometry(g);
    object.drawn = g;
    object.worldMatrix = mth::Matrix4::Identity();
    spring->AddObject(&object);
    uint32_t frame = 10;
    for (auto _ : state) {
        SYS_BeginFrameTime(1.0f / 60);
        // Time and frame number advance together, so each run is a new frame of a sixtieth of a
        // second.
        published.renderer.frameCounter = frame++;
        Z3D_GetModifierInput().Begin(*g);
        g->ApplyModifiers(&object, &object.worldMatrix);
        benchmark::DoNotOptimize(Z3D_GetModifierInput().points);
    }
    // The object drops both its references before the geometry is released.
    object.SetGeometry(nullptr);
    object.drawn = nullptr;
    g->Release();
    SYS_ResetFrameTimer();
}
BENCHMARK(BM_Springs)->Arg(10000);

// Normals of a grid of about 10k points from its triangles.
void BM_RecomputeNormals(benchmark::State& state) {
    const auto g = Grid(uint32_t(state.range(0)));
    // Create is called on a temporary that serves only as a factory; the modifier it returns is
    // what the geometry gets.
    g->AppendModifier(Z3D_RecomputeNormalsModifier().Create(g.get()));
    Z3D_GeometricObject object;
    // The argument counts triangles, so the point count is reported separately: 20000 gives side
    // 101 and 102 x 102 = 10,404 points.
    state.counters["points"] = double(g->NumPoints());
    for (auto _ : state) {
        Z3D_GetModifierInput().Begin(*g);
        g->ApplyModifiers(&object, &object.worldMatrix);
        benchmark::DoNotOptimize(Z3D_GetModifierInput().normals);
    }
}
BENCHMARK(BM_RecomputeNormals)->Arg(20000);

// The stored form of a grid mesh of about n triangles, read whole.
void BM_ParseGeometry(benchmark::State& state) {
    const auto grid = Grid(uint32_t(state.range(0)));
    geob::GeometryLayout layout;
    layout.version = 43;
    for (const Z3D_Vec3f& p : grid->points) layout.points.insert(layout.points.end(), {p.x, p.y, p.z});
    // The normals reuse the points' floats, which gives one normal per point and keeps the shared
    // corner indices in range.
    layout.normals = layout.points;
    layout.uvs = uint32_t(grid->NumPoints());
    geob::ElementLayout e;
    for (const Z3D_Triangle& t : grid->elements[0].triangles) {
        geob::TriangleLayout r;
        // Grid gives a corner the same number in all four index lists, so the point index can fill
        // each of them.
        for (int k = 0; k < 3; ++k) r.points[k] = r.uvs[k] = r.normals[k] = r.vertices[k] = t.points[k];
        e.triangles.push_back(r);
    }
    layout.elements = {e};
    for (uint32_t i = 0; i < grid->NumPoints(); ++i) layout.vertices.push_back({uint16_t(i), uint16_t(i)});
    const geob::Bytes bytes = geob::Build(layout);
    state.counters["triangles"] = double(e.triangles.size());
    for (auto _ : state) {
        // Reading moves the stream on, so each run opens a new one over the same bytes. The bytes
        // are built once, outside the timing.
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, false);
        auto* g = new Z3D_geometric;
        uint32_t result = 0;
        if (!g->LoadStored(reader, nullptr, 0x5EC0A11Bu, result)) state.SkipWithError("not read");
        // Reached after a failed read as well, so the geometry is let go either way. Creating and
        // releasing it are part of the measured time.
        g->Release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ParseGeometry)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

// A renderer on an off-screen device with the demo shader data, its
// settings kept in a folder of its own.
class PacketDevice {
public:
    // Each step needs the one before it, and a failure leaves ready_ false. The environment is set
    // before the display is created, as SDL picks its video driver when video starts; the
    // variables stay set for the rest of the process.
    PacketDevice() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
        Z3D_DisplaySettings s;
        s.width = 64;
        s.height = 32;
        s.flags = Z3D_DisplaySettings::Windowed | Z3D_DisplaySettings::AutoDepthStencil;
        device_ = Z3D_CreateDisplay(s);
        if (!device_ || !device_->Created() || !qeltest::WriteDemoShaderData(dir_.Path())) return;
        // Named strings, because the settings hold only their c_str() pointers, which must stay
        // valid through the call below.
        const std::string shaders = dir_.Path() + "/Shaders", cache = dir_.Path() + "/Cache";
        Z3D_ShaderSystemSettings settings;
        settings.shaderFolder = shaders.c_str();
        settings.cacheFolder = cache.c_str();
        Z3D_InitShaderDataWith(settings);
        renderer_ = Z3D_CreateRenderer();
        ready_ = renderer_ && renderer_->InitDevice(device_->D3D());
    }
    // Undoes the constructor in reverse: the renderer gives up its device before the display goes.
    // The null checks let it clean up after a constructor that stopped early. dir_ is destroyed
    // after this body, so the folder outlasts both.
    ~PacketDevice() {
        if (renderer_) {
            renderer_->ReleaseDevice();
            Z3D_ShutdownRenderer();
        }
        if (device_) Z3D_DestroyDisplay();
    }
    bool Ready() const { return ready_; }

private:
    qeltest::TempDir dir_;
    Z3D_Device* device_ = nullptr;
    Z3D_Renderer* renderer_ = nullptr;
    bool ready_ = false;
};


// n moving objects prepared each frame with the packets they built on
// their first one; with a second argument of 1 they all draw one geometry.
void BM_ReusedPackets(benchmark::State& state) {
    // Declared first and so destroyed last, after the objects and geometries that draw with it.
    PacketDevice device;
    if (!device.Ready()) {
        state.SkipWithError("no device");
        return;
    }
    const auto n = uint32_t(state.range(0));
    std::vector<std::unique_ptr<Z3D_GeometricObject>> objects;
    std::vector<Z3D_geometric*> geometries;
    const bool shared = state.range(1) != 0;
    for (uint32_t i = 0; i < n; ++i) {
        // When sharing, only the first pass makes a geometry and back() keeps returning it: 500
        // objects then use one geometry instead of 500.
        if (!shared || geometries.empty()) geometries.push_back(qeltest::SquareGeometry());
        objects.push_back(std::make_unique<Z3D_GeometricObject>());
        objects.back()->SetGeometry(geometries.back());
        // Frame 1, outside the timing, builds the packets; the timed frames start at 2 and so
        // measure reuse alone.
        objects.back()->PrepareForDrawing(1, 0);
    }
    uint32_t frame = 2;
    for (auto _ : state) {
        for (uint32_t i = 0; i < n; ++i) {
            mth::Matrix4 m = mth::Matrix4::Identity();
            // The y position cycles through 0 to 15 with the frame number, so each object's matrix
            // differs from the frame before.
            m.SetTranslation({float(i), float(frame & 15), 0});
            objects[i]->worldMatrix = m;
            objects[i]->PrepareForDrawing(frame, 0);
        }
        ++frame;
    }
    // All objects let go first, since with sharing many of them hold the same geometry.
    for (auto& o : objects) o->SetGeometry(nullptr);
    for (Z3D_geometric* g : geometries) g->Release();
}
BENCHMARK(BM_ReusedPackets)->Args({500, 0})->Args({500, 1});

// Supplies main for the whole program and runs the benchmarks registered in every file linked with
// it; a second one would clash at link time.
BENCHMARK_MAIN();
