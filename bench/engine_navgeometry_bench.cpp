// Navigation geometry against ready-made libraries: the kernel's world ray
// cast over 500 collision maps (2*10^5 triangles) against CGAL's AABB tree
// on the same world-space triangles; an outline of 10^4 points with holes
// through the triangulation adapter against CGAL's constrained Delaunay
// triangulation alone; a layer build on 10k- and 50k-triangle grounds,
// with its peak heap, against Recast's build of the same mesh.

#include <benchmark/benchmark.h>

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <malloc.h>
#include <Recast.h>
#include <RecastAlloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <list>
#include <map>
#include <random>
#include <vector>

#include "BenchWorld.h"
#include "core/Allocator.h"
#include "kernel/EngineKernel.h"
#include "kernel/Startup.h"
#include "navigation/CollisionMap.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/RayCast.h"
#include "navigation/Triangulate.h"
#include "navigation/tests/nav_test_meshes.h"
#include "triangle_standin/TriangleStandIn.h"
#include "world/Bounds.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"

// ---- heap watch ----

namespace {
// Recast's blocks, counted exactly through its allocation hooks.
std::atomic<int64_t> gLive{0}, gPeak{0};
// A request for 0 bytes still asks malloc for 1, so a null result here means failure alone. The
// live count grows by the block's usable size rather than by n, because RecastGive can get that
// same figure back from the pointer alone; both sides must use it or the count drifts.
void* RecastTake(size_t n, rcAllocHint) {
    void* p = std::malloc(n ? n : 1);
    if (!p) return nullptr;
    const int64_t now = gLive += int64_t(malloc_usable_size(p));
    int64_t peak = gPeak.load();
    // Raises the peak without a lock. A failed exchange reloads peak with the stored value, and
    // the loop ends once that value is no longer below now: with gPeak at 900 and now at 1000 it
    // stores 1000, with gPeak at 1200 it stores nothing.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void RecastGive(void* p) {
    if (!p) return;
    // The size must be read before the free, since the pointer may not be queried afterwards.
    gLive -= int64_t(malloc_usable_size(p));
    std::free(p);
}
// The engine's blocks: its allocator keeps a sampled peak that never
// falls, so a build's peak shows only above every earlier one (run the
// build benchmarks alone: --benchmark_filter=LayerBuild); below it the
// bytes the build keeps stand in.
struct EnginePeak {
    // The snapshot is taken on construction, so the object has to be created right before the work
    // it measures and asked before the results are released.
    mem::AllocatorStats before = mem::GetAllocator().GetStats();
    int64_t Peak() const {
        const mem::AllocatorStats after = mem::GetAllocator().GetStats();
        // A new peak is set against the bytes in use at the start, not against the old peak. With
        // 100 MB in use and a peak of 150 MB before, a later peak of 180 MB gives 80 MB; a peak
        // still at 150 MB gives Kept() instead.
        return after.peakBytesInUse > before.peakBytesInUse ? int64_t(after.peakBytesInUse - before.bytesInUse) : Kept();
    }
    // Each side is made signed before the subtraction, so work that frees more than it takes gives
    // a negative number rather than a huge one.
    int64_t Kept() const { return int64_t(mem::GetAllocator().GetStats().bytesInUse) - int64_t(before.bytesInUse); }
};
}  // namespace

namespace {

// ---- world casts ----

// 25 x 20 maps 8 m apart, each an 8 m patch of 10 x 20 cells of two
// triangles over a gentle swell: 400 triangles a map.
constexpr int kMapsX = 25, kMapsY = 20, kCellsX = 10, kCellsY = 20;
constexpr float kPatch = 8.0f;

// Takes world coordinates, so neighbouring patches agree along their shared edge: x = 8 in the
// first map and x = 0 in the second both ask for Swell(8, y). The height stays within 0.6 of zero.
float Swell(float x, float y) { return 0.6f * std::sin(x * 0.7f) * std::cos(y * 0.45f); }

// The vertices' x and y stay local to the patch; ox and oy only choose where the swell is sampled.
// BM_WorldCast moves the patch into place through its object's position, BM_CgalAabbCast by adding
// the offset to each corner.
COB_Mesh Patch(float ox, float oy) {
    COB_Mesh m;
    for (int j = 0; j <= kCellsY; ++j)
        for (int i = 0; i <= kCellsX; ++i) {
            const float x = kPatch * float(i) / kCellsX, y = kPatch * float(j) / kCellsY;
            m.vertices.push_back({x, y, Swell(ox + x, oy + y)});
        }
    COB_Element e;
    // Vertices lie row by row, 11 to a row, so at(3, 2) is 2 * 11 + 3 = 25. A patch has 11 * 21 =
    // 231 of them; a finer one must keep its indices within 16 bits.
    auto at = [](int i, int j) { return uint16_t(j * (kCellsX + 1) + i); };
    for (int j = 0; j < kCellsY; ++j)
        for (int i = 0; i < kCellsX; ++i) {
            COB_Triangle a, b;
            // The two triangles of a cell share the diagonal from (i, j) to (i + 1, j + 1), and
            // both run counter-clockwise seen from above.
            a.v[0] = at(i, j), a.v[1] = at(i + 1, j), a.v[2] = at(i + 1, j + 1);
            b.v[0] = at(i, j), b.v[1] = at(i + 1, j + 1), b.v[2] = at(i, j + 1);
            e.triangles.push_back(a);
            e.triangles.push_back(b);
        }
    // The element is copied into the mesh, so it must be complete here and must go in before
    // adjacency and normals are computed.
    m.elements.push_back(e);
    m.BuildAdjacency();
    m.ComputeNormals();
    return m;
}

struct Ray {
    mth::Vector3 start, dir;
};
// Long enough to cross the ground from any start: the widest slant covers 0.2 * 256 = 51.2 m
// sideways, which from 6 m up is about 51.6 m to height 0 and 56.7 m to the deepest trough at
// -0.6.
constexpr float kRayLength = 60.0f;

// 10^4 rays from 6-12 m up, slanting down across the maps.
const std::vector<Ray>& Rays() {
    static const std::vector<Ray> rays = [] {
        std::mt19937 random(29);
        std::uniform_real_distribution<float> u(0, 1);
        std::vector<Ray> out;
        const float w = kMapsX * kPatch, h = kMapsY * kPatch;
        for (int i = 0; i < 10000; ++i) {
            const mth::Vector3 s{u(random) * w, u(random) * h, 6 + 6 * u(random)};
            const mth::Vector3 t{u(random) * w, u(random) * h, 0};
            // Only a fifth of the sideways distance is kept, which makes the rays steeper: a
            // target 100 m away seen from 9 m up becomes 20 m across and 9 m down.
            out.push_back({s, mth::MTH_Normalized(mth::Vector3{(t.x - s.x) * 0.2f, (t.y - s.y) * 0.2f, t.z - s.z})});
        }
        return out;
    }();
    return rays;
}

void BM_WorldCast(benchmark::State& state) {
    BenchWorld world;
    if (!world.up) {
        state.SkipWithError("no kernel");
        return;
    }
    std::vector<OBJ*>& objects = world.objects;
    for (int y = 0; y < kMapsY; ++y)
        for (int x = 0; x < kMapsX; ++x) {
            OBJ* o = OBJ_Create();
            OBJ_InitEmpty(o, 0);
            o->Current().position = {float(x) * kPatch, float(y) * kPatch, 0};
            o->control |= OBJ_C_ApplyActive;
            auto* map = new COB;
            map->mesh = std::make_unique<COB_Mesh>(Patch(float(x) * kPatch, float(y) * kPatch));
            OBJ_AddComponent(o, map);
            WOR_RegisterObject(o);
            objects.push_back(o);
        }
    // Rebuilt once after all 500 objects are registered and before the timed loop, so the casts
    // search a finished tree.
    ENG_SpatialTreeRebuild();
    const std::vector<Ray>& rays = Rays();
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        const Ray& r = rays[i++ % rays.size()];
        RAY_Hit hit;
        const mth::Vector3 cast = r.dir * kRayLength;
        RAY_HitInit(&hit, 2, &cast, true);  // both sides, as the tree's triangles
        hits += ENG_RayCastObjects(r.start, r.dir, &hit, nullptr) ? 1 : 0;
        benchmark::DoNotOptimize(hit.length);
    }
    state.counters["hit share"] = double(hits) / double(state.iterations());
}
// 10,000 iterations cast each of the 10,000 rays once. The CGAL benchmark uses the same count and
// order, which makes the two hit shares comparable.
BENCHMARK(BM_WorldCast)->Unit(benchmark::kMicrosecond)->Iterations(10000);

void BM_CgalAabbCast(benchmark::State& state) {
    using K = CGAL::Simple_cartesian<double>;
    using Tri = K::Triangle_3;
    using Primitive = CGAL::AABB_triangle_primitive<K, std::vector<Tri>::iterator>;
    using Tree = CGAL::AABB_tree<CGAL::AABB_traits<K, Primitive>>;
    // The tree's primitives keep iterators into this vector, so it must neither grow nor go away
    // once the tree is made.
    std::vector<Tri> triangles;
    for (int y = 0; y < kMapsY; ++y)
        for (int x = 0; x < kMapsX; ++x) {
            const float ox = float(x) * kPatch, oy = float(y) * kPatch;
            const COB_Mesh m = Patch(ox, oy);
            for (const COB_Triangle& t : m.elements[0].triangles) {
                K::Point_3 p[3];
                for (int k = 0; k < 3; ++k) {
                    const mth::Vector3& v = m.vertices[t.v[k]];
                    // Only x and y are shifted into the world; z already holds the world height,
                    // as the objects of BM_WorldCast stand at height 0.
                    p[k] = {v.x + ox, v.y + oy, v.z};
                }
                triangles.emplace_back(p[0], p[1], p[2]);
            }
        }
    Tree tree(triangles.begin(), triangles.end());
    tree.accelerate_distance_queries();
    // CGAL would otherwise put the build off until the first query and so charge it to the timed
    // loop.
    tree.build();
    const std::vector<Ray>& rays = Rays();
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        const Ray& r = rays[i++ % rays.size()];
        const K::Point_3 s(r.start.x, r.start.y, r.start.z);
        const K::Point_3 e(r.start.x + r.dir.x * kRayLength, r.start.y + r.dir.y * kRayLength,
                           r.start.z + r.dir.z * kRayLength);
        const auto hit = tree.first_intersection(K::Ray_3(s, e));
        if (hit) {
            const K::Point_3* p = boost::get<K::Point_3>(&hit->first);
            // A CGAL ray has no end, so hits past 60 m are dropped here by squared distance,
            // 3,600. A triangle lying in the ray's own plane is met in a segment, not a point; the
            // pointer is then null and nothing is counted.
            if (p && CGAL::squared_distance(s, *p) <= double(kRayLength) * kRayLength) ++hits;
        }
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit share"] = double(hits) / double(state.iterations());
    state.counters["triangles"] = double(triangles.size());
}
BENCHMARK(BM_CgalAabbCast)->Unit(benchmark::kMicrosecond)->Iterations(10000);

// ---- triangulation ----

// An outer circle of 2,000 points and 80 round holes of 100 points each.
struct Outline {
    std::vector<mth::Vector3> points;
    std::vector<int32_t> segments;
    std::vector<mth::Vector3> holes;
    Outline() {
        auto ring = [&](float cx, float cy, float r, int n) {
            const auto first = int32_t(points.size());
            for (int i = 0; i < n; ++i) {
                const float a = 6.2831853f * float(i) / float(n);
                points.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
                segments.push_back(first + i);
                // The remainder closes the ring: for n = 100 the last point, i = 99, is joined to
                // first + 0.
                segments.push_back(first + (i + 1) % n);
            }
        };
        ring(0, 0, 500, 2000);
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 10; ++i) {
                // Centres run from -270 to 270 and -210 to 210. Circles of radius 15 set 60 apart
                // leave gaps of 30, and the farthest reaches about 357 from the middle, inside the
                // outer 500. So no segments cross, which the CGAL triangulation's
                // No_constraint_intersection_tag relies on.
                const float cx = -270 + 60 * float(i), cy = -210 + 60 * float(j);
                ring(cx, cy, 15, 100);
                holes.push_back({cx, cy, 0});
            }
    }
};
const Outline& TheOutline() {
    static const Outline o;
    return o;
}

void BM_TriangulateAdapter(benchmark::State& state) {
    const Outline& o = TheOutline();
    TRI_StandInInput in;
    for (size_t i = 0; i < o.points.size(); ++i) {
        in.points.push_back(o.points[i].x);
        in.points.push_back(o.points[i].y);
        in.pointAttributes.push_back(double(i));
    }
    in.segments = o.segments;
    for (const mth::Vector3& h : o.holes) in.holes.insert(in.holes.end(), {double(h.x), double(h.y)});
    size_t triangles = 0;
    for (auto _ : state) {
        TRI_StandInOutput out;
        TRI_TriangulateStandIn("pzQAn", in, out);
        triangles = out.triangles.size() / 3;
        benchmark::DoNotOptimize(out.triangles.data());
    }
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_TriangulateAdapter)->Unit(benchmark::kMillisecond);

// The map's whole call: the adapter, then the mesh finished (adjacency, normals).
void BM_TriangulateOutline(benchmark::State& state) {
    const Outline& o = TheOutline();
    COB map;
    for (auto _ : state) {
        COB_TriangulateOutline(map, o.points, o.segments, o.holes);
        benchmark::DoNotOptimize(map.mesh.get());
    }
    state.counters["triangles"] = double(map.mesh ? map.mesh->TriangleCount() : 0);
}
BENCHMARK(BM_TriangulateOutline)->Unit(benchmark::kMillisecond);

// CGAL alone: the same points with their index, the segments as
// constraints, faces reached from outside or from a hole's point without
// crossing a constraint dropped; the kept faces' corners read out.
void BM_CgalTriangulation(benchmark::State& state) {
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Vb = CGAL::Triangulation_vertex_base_with_info_2<int32_t, K>;
    using Fbi = CGAL::Triangulation_face_base_with_info_2<int, K>;
    using Fb = CGAL::Constrained_triangulation_face_base_2<K, Fbi>;
    using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
    using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::No_constraint_intersection_tag>;
    const Outline& o = TheOutline();
    std::vector<std::pair<K::Point_2, int32_t>> points;
    for (size_t i = 0; i < o.points.size(); ++i) points.push_back({{o.points[i].x, o.points[i].y}, int32_t(i)});
    size_t triangles = 0;
    for (auto _ : state) {
        Cdt cdt;
        cdt.insert(points.begin(), points.end());
        std::vector<Cdt::Vertex_handle> handle(points.size());
        // Inserting a range lets CGAL reorder the points, so vertices are found again through the
        // index stored with each one; the segments name points by that index.
        for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v) handle[size_t(v->info())] = v;
        for (size_t s = 0; s + 1 < o.segments.size(); s += 2)
            cdt.insert_constraint(handle[size_t(o.segments[s])], handle[size_t(o.segments[s + 1])]);
        // Clears the mark on infinite faces too, because the first flood starts on one of them.
        // Afterwards 0 means kept and 1 means dropped.
        for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info() = 0;
        auto flood = [&](Cdt::Face_handle start) {
            std::vector<Cdt::Face_handle> stack{start};
            while (!stack.empty()) {
                Cdt::Face_handle f = stack.back();
                stack.pop_back();
                // A face can be pushed by two neighbours before it is marked, so the mark is
                // tested again when it is popped.
                if (f->info()) continue;
                f->info() = 1;
                for (int k = 0; k < 3; ++k)
                    if (!cdt.is_constrained({f, k}) && !f->neighbor(k)->info()) stack.push_back(f->neighbor(k));
            }
        };
        flood(cdt.infinite_face());
        for (const mth::Vector3& h : o.holes) flood(cdt.locate({h.x, h.y}));
        std::vector<int32_t> corners;
        for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
            if (!f->info())
                for (int k = 0; k < 3; ++k) corners.push_back(f->vertex(k)->info());
        triangles = corners.size() / 3;
        benchmark::DoNotOptimize(corners.data());
    }
    // Every point lies on a boundary, so 10,000 points and 80 holes should leave 10,000 + 2 * 80 -
    // 2 = 10,158 triangles.
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_CgalTriangulation)->Unit(benchmark::kMillisecond);

// ---- layer build ----

// A ground of 2·half² cells' triangles with a lattice of 3 x 3 m holes.
COB_Mesh BuildGround(int half) {
    std::vector<navtest::Hole> holes;
    // Holes start 4 m in from the edge and repeat every 10 m while they end more than 3 m before
    // the far edge. For half = 36 they start at -32, -22 and so on to 28: 7 a side, 49 in all; for
    // half = 80 there are 225.
    for (int y = -half + 4; y + 3 < half - 3; y += 10)
        for (int x = -half + 4; x + 3 < half - 3; x += 10) holes.push_back({x, y, x + 3, y + 3});
    return navtest::GroundWithHoles(half, holes);
}
const COB_Mesh& Ground(int half) {
    // A std::map keeps its elements in place when others are added, so a reference handed out for
    // one size stays valid after the next size is built.
    static std::map<int, COB_Mesh> grounds;
    auto it = grounds.find(half);
    if (it == grounds.end()) it = grounds.emplace(half, BuildGround(half)).first;
    return it->second;
}
constexpr float kAgentRadius = 0.4f;

void BM_LayerBuild(benchmark::State& state) {
    const COB_Mesh& mesh = Ground(int(state.range(0)));
    int64_t peak = 0, kept = 0;
    size_t walls = 0, nodes = 0, links = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto map = navtest::NavigationMap(mesh);
        NAV_ResetParams();
        for (float& c : NAV_Params().materialCosts) c = 1.0f;
        state.ResumeTiming();
        // Created after the map, so the map's own blocks belong to the baseline and only the build
        // is measured.
        EnginePeak watch;
        const int32_t layer = NAV_BuildLayer(*map, kAgentRadius);
        // The largest value over the iterations is kept because the allocator's peak does not
        // fall: after the first build, later ones may report only the bytes they keep.
        peak = std::max(peak, watch.Peak());
        kept = watch.Kept();
        // The result is an index into map->layers, so a negative one has to leave the loop before
        // it is used below.
        if (layer < 0) {
            state.SkipWithError("nothing walkable");
            break;
        }
        walls = map->layers[size_t(layer)]->walls.size();
        nodes = map->layers[size_t(layer)]->nodes.size();
        links = map->layers[size_t(layer)]->links.size();
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(mesh.TriangleCount());
    state.counters["peak MB"] = double(peak) / 1e6;
    state.counters["kept MB"] = double(kept) / 1e6;
    state.counters["walls"] = double(walls);
    state.counters["nodes"] = double(nodes);
    state.counters["links"] = double(links);
}
BENCHMARK(BM_LayerBuild)->Arg(36)->Arg(80)->Unit(benchmark::kMillisecond);

// Recast's solo build of the same triangles: voxels of 0.1 m (a quarter of
// the agent radius), polygons and their detail mesh.

void BM_RecastBuild(benchmark::State& state) {
    // Must come before the first Recast allocation, so that each block is taken and given back by
    // the same pair of functions.
    rcAllocSetCustom(RecastTake, RecastGive);
    const COB_Mesh& mesh = Ground(int(state.range(0)));
    std::vector<float> verts;
    for (const mth::Vector3& v : mesh.vertices) verts.insert(verts.end(), {v.x, v.z, v.y});  // y up
    std::vector<int> tris;
    // Seen from above counter-clockwise; Recast wants clockwise with y up.
    for (const COB_Triangle& t : mesh.elements[0].triangles) tris.insert(tris.end(), {t.v[0], t.v[2], t.v[1]});
    const int nv = int(mesh.vertices.size()), nt = int(tris.size() / 3);
    rcConfig cfg{};
    cfg.cs = 0.1f;
    cfg.ch = 0.1f;
    cfg.walkableSlopeAngle = 45.0f;
    // Heights and climbs are counted in voxels: 20 is 2 m and 4 is 0.4 m. The radius comes to 0.4
    // / 0.1 = 4 cells, the longest edge to 12 m, and the region areas of 64 and 400 cells to 0.64
    // and 4 square metres.
    cfg.walkableHeight = 20;
    cfg.walkableClimb = 4;
    cfg.walkableRadius = int(std::ceil(kAgentRadius / cfg.cs));
    cfg.maxEdgeLen = 120;
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = 6 * cfg.cs;
    cfg.detailSampleMaxError = cfg.ch;
    rcCalcBounds(verts.data(), nv, cfg.bmin, cfg.bmax);
    // Has to follow rcCalcBounds, which writes bmax. The grid size below depends on x and z alone,
    // so this extra metre changes only the height range.
    cfg.bmax[1] += 1.0f;
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    rcContext ctx(false);
    int64_t peak = 0;
    int polygons = 0;
    for (auto _ : state) {
        // Each iteration restarts the peak at the bytes now live; otherwise an earlier build's
        // peak would show through.
        gPeak = gLive.load();
        const int64_t base = gLive.load();
        rcHeightfield* hf = rcAllocHeightfield();
        rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
        std::vector<unsigned char> areas(size_t(nt), 0);
        rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nv, tris.data(), nt, areas.data());
        rcRasterizeTriangles(&ctx, verts.data(), nv, tris.data(), areas.data(), nt, *hf, cfg.walkableClimb);
        rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
        rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
        rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);
        rcCompactHeightfield* chf = rcAllocCompactHeightfield();
        rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf);
        // The compact field replaces the heightfield, which is released at once so that the two do
        // not both count towards the later stages' peak. The compact field itself must last until
        // the detail mesh has sampled its heights.
        rcFreeHeightField(hf);
        // The order is fixed: erosion changes which cells are walkable, the distance field is
        // computed from what remains, and the regions are grown from that distance field.
        rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf);
        rcBuildDistanceField(&ctx, *chf);
        rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea);
        rcContourSet* cset = rcAllocContourSet();
        rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset);
        rcPolyMesh* pmesh = rcAllocPolyMesh();
        rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh);
        rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
        rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh);
        polygons = pmesh->npolys;
        rcFreeCompactHeightfield(chf);
        rcFreeContourSet(cset);
        rcFreePolyMesh(pmesh);
        rcFreePolyMeshDetail(dmesh);
        peak = std::max(peak, gPeak.load() - base);
    }
    state.counters["triangles"] = double(nt);
    state.counters["peak MB"] = double(peak) / 1e6;
    state.counters["polygons"] = double(polygons);
}
BENCHMARK(BM_RecastBuild)->Arg(36)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace
