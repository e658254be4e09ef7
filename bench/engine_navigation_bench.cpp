// Navigation: the routing job that fills one next-step table over 10^5
// triangles, end to end through the engine's job queue, against Boost.Graph's
// Dijkstra over the same records and step costs; the layer's A* over 5k
// nodes and 50k links against Boost.Graph's A* with the same heuristic;
// the segment test at 10k walls against testing every wall edge; 50
// moving dynamic walls, the worst update; the grid search against the same
// search on a binary heap; the grid, collision-map and network readers in
// MB/s against fread of the same bytes.

#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include "BenchWorld.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "kernel/EngineKernel.h"
#include "kernel/Startup.h"
#include "navigation/CollisionMap.h"
#include "navigation/DynamicWalls.h"
#include "navigation/Grid.h"
#include "navigation/GridPath.h"
#include "navigation/Network.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/Routing.h"
#include "navigation/tests/nav_test_meshes.h"
#include "testing/BigFileBuilder.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/ObjectTransform.h"

namespace {

// 224 x 224 cells of two triangles: 100,352 triangles.
const COB_Mesh& Mesh() {
    static const COB_Mesh mesh = navtest::Ground(112, {});
    return mesh;
}

void BM_RoutingJob(benchmark::State& state) {
    auto routing = NavRoutingData::Build(Mesh());
    const uint32_t n = routing->Count(), from = routing->IdOf(0);
    // Destinations follow a fixed sequence: with 100,352 triangles 1 leads to 7,932 and that to
    // 93,521. The largest product before the remainder is about 795 million, well within 32 bits.
    uint32_t destination = 1;
    int32_t edge;
    for (auto _ : state) {
        // A new destination each time: its slot is refilled by a job.
        destination = (destination * 7919u + 13u) % n;
        // The first call asks for a destination whose table is not there yet, Join waits for the
        // job, and the second call reads the finished table. All three are timed, so the result
        // includes the trip through the job queue.
        routing->NextStep(from, routing->IdOf(destination), &edge);
        routing->Join();
        benchmark::DoNotOptimize(routing->NextStep(from, routing->IdOf(destination), &edge));
    }
    state.counters["triangles"] = double(n);
}
BENCHMARK(BM_RoutingJob)->Unit(benchmark::kMillisecond);

void BM_BoostDijkstra(benchmark::State& state) {
    auto routing = NavRoutingData::Build(Mesh());
    using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                        boost::property<boost::edge_weight_t, uint64_t>>;
    Graph g(routing->Count());
    for (uint32_t u = 0; u < routing->Count(); ++u)
        for (uint32_t e = 0; e < 3; ++e) {
            // Each record has three sides; 0xFFFFFFFF marks a side without a neighbour, which gets
            // no edge. Costs are widened to 64 bits, the type in which the distances along a path
            // are summed.
            const uint32_t v = routing->RecordOf(u).neighbours[e];
            if (v != 0xFFFFFFFFu) boost::add_edge(u, v, uint64_t(routing->RecordOf(u).costs[e]), g);
        }
    std::vector<uint64_t> dist(routing->Count());
    std::vector<Graph::vertex_descriptor> parent(routing->Count());
    uint32_t destination = 1;
    for (auto _ : state) {
        // The same recurrence and start as in BM_RoutingJob, so equal counts give the same
        // sequence of destination numbers.
        destination = (destination * 7919u + 13u) % routing->Count();
        boost::dijkstra_shortest_paths(g, destination,
                                       boost::distance_map(dist.data()).predecessor_map(parent.data()));
        benchmark::DoNotOptimize(dist.data());
    }
    state.counters["triangles"] = double(routing->Count());
}
BENCHMARK(BM_BoostDijkstra)->Unit(benchmark::kMillisecond);

// 50 x 100 free-standing nodes, 20 m apart with some jitter, each linked
// to its forward neighbours within two steps: 5,000 nodes, about 50k links.
struct Graph {
    NavLayer layer;
    std::vector<std::pair<uint16_t, uint16_t>> requests;
    Graph() {
        std::mt19937 random(7);
        std::uniform_int_distribution<int32_t> jitter(-500, 500);
        constexpr int kW = 100, kH = 50;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                NavNode n;
                n.flags = NAV_NodeFree;
                // Positions are in centimetres: 2000 is the 20 m spacing and the jitter moves a
                // node up to 5 m along each axis. Distances are multiplied by 0.01 below to give
                // link lengths in metres.
                n.own = {x * 2000 + jitter(random), y * 2000 + jitter(random), 0.0f};
                layer.nodes.push_back(n);
            }
        layer.staticNodeCount = uint16_t(layer.nodes.size());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = 0; dx <= 2; ++dx) {
                        // Only forward offsets pass, so each pair is linked once: two straight
                        // ahead in y and five for each of dx = 1 and 2, twelve for an inner node.
                        // With the borders cut off that makes 57,768 links, which still fits the
                        // 16-bit staticLinkCount; a longer reach would not.
                        if ((dx == 0 && dy <= 0) || x + dx >= kW || y + dy < 0 || y + dy >= kH) continue;
                        const auto a = uint16_t(y * kW + x), b = uint16_t((y + dy) * kW + x + dx);
                        layer.AddLink(a, b, 0, float(NAV_PointDistance(layer.nodes[a].own, layer.nodes[b].own) * 0.01), true);
                    }
        layer.staticLinkCount = uint16_t(layer.links.size());
        std::uniform_int_distribution<uint32_t> node(0, uint32_t(layer.nodes.size() - 1));
        for (int i = 0; i < 1000; ++i) requests.push_back({uint16_t(node(random)), uint16_t(node(random))});
    }
};

Graph& TheGraph() {
    static Graph g;
    return g;
}

void BM_LayerAStar(benchmark::State& state) {
    Graph& g = TheGraph();
    NAV_ResetParams();
    NavPath path;
    // The highest 16-bit value, far above the 5,000 nodes of the graph.
    path.depthLimit = 0xFFFF;
    size_t i = 0;
    for (auto _ : state) {
        const auto [from, to] = g.requests[i++ % g.requests.size()];
        NAV_SearchLayer(g.layer, path, from, to);
        benchmark::DoNotOptimize(path.length);
    }
    state.counters["links"] = double(g.layer.links.size());
}
BENCHMARK(BM_LayerAStar)->Unit(benchmark::kMicrosecond);

void BM_BoostAStar(benchmark::State& state) {
    Graph& g = TheGraph();
    using BGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, float>>;
    // Vertex numbers equal node indices, which lets the heuristic look up positions directly. The
    // graph is undirected, so one edge per link serves both ways.
    BGraph bg(g.layer.nodes.size());
    for (const NavLink& l : g.layer.links) boost::add_edge(l.a, l.b, l.length, bg);
    std::vector<float> dist(g.layer.nodes.size()), rank(g.layer.nodes.size());
    std::vector<BGraph::vertex_descriptor> parent(g.layer.nodes.size());
    struct Found {};
    struct Heuristic : boost::astar_heuristic<BGraph, float> {
        const NavLayer* layer;
        uint16_t goal;
        Heuristic(const NavLayer* l, uint16_t t) : layer(l), goal(t) {}
        float operator()(BGraph::vertex_descriptor v) const {
            // Measured by the same function and scale as the link lengths, so estimate and path
            // cost are both in metres and can be added.
            return float(NAV_PointDistance(layer->nodes[v].own, layer->nodes[goal].own) * 0.01);
        }
    };
    struct Visitor : boost::default_astar_visitor {
        uint16_t goal;
        explicit Visitor(uint16_t t) : goal(t) {}
        void examine_vertex(BGraph::vertex_descriptor v, const BGraph&) const {
            // A Boost visitor cannot ask the search to stop, so an exception leaves it. This hook
            // runs when a vertex is taken from the queue, by which time the goal's distance and
            // parent have been written.
            if (v == goal) throw Found{};
        }
    };
    size_t i = 0;
    for (auto _ : state) {
        const auto [from, to] = g.requests[i++ % g.requests.size()];
        try {
            // This form of the call resets the distance and rank of every vertex first. The
            // vectors can therefore be reused between searches, but the setup over 5,000 nodes is
            // part of each measured time.
            boost::astar_search(bg, from, Heuristic(&g.layer, to),
                                boost::predecessor_map(parent.data()).distance_map(dist.data()).rank_map(rank.data()).visitor(Visitor(to)));
        } catch (const Found&) {
        }
        benchmark::DoNotOptimize(dist[to]);
    }
}
BENCHMARK(BM_BoostAStar)->Unit(benchmark::kMicrosecond);

// 256 x 256 blocks of 4 x 4 cells, each packed on its own as one run:
// 655 KB of block table and packed data.
const qeltest::Bytes& BigGrid() {
    static const qeltest::Bytes bytes = [] {
        qeltest::ResourceBuilder b;
        b.F32(0).F32(0).F32(0).F32(0).F32(0).F32(1);
        constexpr uint32_t kSide = 256, kBlocks = kSide * kSide;
        b.U16(kSide).U16(kSide).U16(1).U16(1).U16(0).U16(0).U8(4).U8(4);
        // Each block takes six bytes, so block i starts at i * 6: block 3 covers bytes 18 to 23.
        // The extra entry after the loop marks the end of the last block and must equal the total
        // length.
        for (uint32_t i = 0; i < kBlocks; ++i) b.U32(i * 6);
        b.U32(kBlocks * 6);
        // The cast to int keeps the braced list to one type, without which the loop would not
        // compile. The last byte cycles through 1 to 5 from block to block.
        for (uint32_t i = 0; i < kBlocks; ++i)
            for (uint8_t v : {6, 0, 0, 0, 0xD0, int(1 + i % 5)}) b.U8(uint8_t(v));
        return b.Payload();
    }();
    return bytes;
}

void BM_GridReader(benchmark::State& state) {
    const qeltest::Bytes& bytes = BigGrid();
    for (auto _ : state) {
        // Stream, reader and grid are new in each iteration, so reading starts at the first byte
        // and the time includes filling and releasing the grid's own storage.
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, false);
        GRI grid;
        if (!GRI_ReadBody(&grid, reader, 0)) state.SkipWithError("the grid did not load");
        benchmark::DoNotOptimize(grid.packed.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_GridReader)->Unit(benchmark::kMicrosecond);

// fread of the same bytes from a file the system has cached.
void FreadBytes(benchmark::State& state, const qeltest::Bytes& bytes) {
    // The file is written once outside the loop. The rewind before the first read also flushes the
    // written bytes and lets the stream change from writing to reading, which C requires between
    // the two.
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::vector<uint8_t> into(bytes.size());
    for (auto _ : state) {
        std::rewind(f);
        benchmark::DoNotOptimize(std::fread(into.data(), 1, into.size(), f));
    }
    std::fclose(f);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_FreadGrid(benchmark::State& state) { FreadBytes(state, BigGrid()); }
BENCHMARK(BM_FreadGrid)->Unit(benchmark::kMicrosecond);


// ---- the collision-map and network readers ----

// A version-20 navigation map: the two-box tree, one layer over 20,000
// triangles (each with a border edge and a link), 5,000 octagonal walls,
// 10,000 corner nodes with two visibility entries a side, 20,000 links
// over two triangles with one crossed wall: 2.7 MB.
const qeltest::Bytes& BigMap() {
    static const qeltest::Bytes bytes = [] {
        // Walls, nodes and links are counted and named in 16 bits, so these numbers must stay
        // below 65,536. The remainders further down keep each reference within its table when a
        // count is changed.
        constexpr uint32_t kTriangles = 20000, kWalls = 5000, kNodes = 10000, kLinks = 20000;
        qeltest::ResourceBuilder b;
        b.U32(0).U32(0x0F000001).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U16(2).U16(0).U32(0xFFFFFFFF);
        b.U16(1);
        b.U32(2);
        for (int box = 0; box < 2; ++box) {
            b.U16(box == 1 ? 1 : 0);
            b.F32(10).F32(10).F32(1).F32(float(-10 + box)).F32(-10).F32(-1);
            if (box == 1) b.U16(0).U16(1);
        }
        b.U32(0).U32(1).U32(1).U32(0).U32(0);
        b.U16(0);
        for (int i = 0; i < 16; ++i) b.U32(i == 0 ? 1 : 2);
        b.F32(0.001f).F32(0.5f);
        b.U32(1).U32(kTriangles);
        for (uint32_t t = 0; t < kTriangles; ++t)
            b.U8(1).U16(1).U16(uint16_t(t % kWalls)).U16(uint16_t(t % 8)).U16(0).U16(1).U16(uint16_t(t % kLinks));
        b.U16(uint16_t(kWalls));
        for (uint32_t w = 0; w < kWalls; ++w) {
            b.U32(0).U16(0xFFFF).U16(8);
            for (uint16_t p = 0; p < 8; ++p) b.U16(p);
            for (int p = 0; p < 8; ++p) b.F32(0.5f);
            for (int p = 0; p < 8; ++p) b.U32(w * 1000 + uint32_t(p) * 50).U32(uint32_t(p % 3) * 50).F32(0);
            b.U16(0);
        }
        b.U16(uint16_t(kNodes));
        for (uint32_t n = 0; n < kNodes; ++n) {
            // Nodes go in pairs to a wall: 8 and 9 belong to wall 4, at corners 0 and 1, and the
            // last, 9,999, to wall 4,999. Halving therefore needs at least half as many walls as
            // nodes. The triangle index sits above a low byte of zero.
            b.U16(uint16_t(n / 2)).U16(uint16_t(n % 8)).U32((n % kTriangles) << 8);
            for (int side = 0; side < 2; ++side) {
                b.U16(2);
                for (int e = 0; e < 2; ++e) b.U16(uint16_t((n + uint32_t(e)) % kWalls)).U16(uint16_t(e)).F32(0.5f);
            }
        }
        b.U16(uint16_t(kLinks));
        for (uint32_t l = 0; l < kLinks; ++l) {
            // The two ends never coincide: they differ by 6 * l + 1, which is odd, while the node
            // count of 10,000 is even.
            b.U16(uint16_t(l % kNodes)).U16(uint16_t((l * 7 + 1) % kNodes)).F32(2.5f).U32(1);
            // Triangle indices are shifted up by eight bits, so triangle 3 is written as 768. The
            // second remainder lets the last link, 19,999, run from the last triangle back to
            // triangle 0.
            b.U16(2).U32((l % kTriangles) << 8).U32(((l + 1) % kTriangles) << 8).F32(1).F32(2).F32(3);
            b.U16(1).U16(uint16_t(l % kWalls));
        }
        b.U32(0);
        b.U16(0);  // no zones
        return b.Payload();
    }();
    return bytes;
}

void BM_CollisionMapReader(benchmark::State& state) {
    const qeltest::Bytes& bytes = BigMap();
    for (auto _ : state) {
        auto map = std::make_unique<COB>();
        // Set by hand because the bytes hold only the body, and it has to be there before the body
        // is read.
        map->version = 20;
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, false);
        // Bytes left over count as a failure as well. A field added to or dropped from BigMap then
        // shows up here instead of being timed as a shorter read.
        if (!COB_ReadBody(map.get(), reader, 0) || reader.Remaining() != 0) {
            state.SkipWithError("the map did not load");
            break;
        }
        benchmark::DoNotOptimize(map->layers.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_CollisionMapReader)->Unit(benchmark::kMicrosecond);

void BM_FreadCollisionMap(benchmark::State& state) { FreadBytes(state, BigMap()); }
BENCHMARK(BM_FreadCollisionMap)->Unit(benchmark::kMicrosecond);

// A version-2 network of 40,000 nodes, each linked to four others: 2 MB.
const qeltest::Bytes& BigNetwork() {
    static const qeltest::Bytes bytes = [] {
        constexpr uint32_t kNodes = 40000;
        qeltest::ResourceBuilder b;
        b.U32(kNodes);
        for (uint32_t n = 0; n < kNodes; ++n) {
            b.U32(0x02000000u + n).U32(4);
            // The remainder wraps the last nodes round to the first, so node 39,999 links to 0, 1,
            // 199 and 200 and no target leaves the table.
            for (uint32_t k : {1u, 2u, 200u, 201u}) b.U32((n + k) % kNodes).U32(0x10);
        }
        b.U32(7).U32(0xAAAA).U32(0xC0).U32(0xBBBB);
        return b.Payload();
    }();
    return bytes;
}

void BM_NetworkReader(benchmark::State& state) {
    const qeltest::Bytes& bytes = BigNetwork();
    for (auto _ : state) {
        auto net = std::make_unique<NET>();
        net->version = 2;
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, false);
        // As with the map, the reader has to use up the bytes exactly, so the rate is worked out
        // over data that was really read.
        if (!NET_ReadBody(net.get(), reader, 0) || reader.Remaining() != 0) {
            state.SkipWithError("the network did not load");
            break;
        }
        benchmark::DoNotOptimize(net->nodes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_NetworkReader)->Unit(benchmark::kMicrosecond);

void BM_FreadNetwork(benchmark::State& state) { FreadBytes(state, BigNetwork()); }
BENCHMARK(BM_FreadNetwork)->Unit(benchmark::kMicrosecond);

// ---- the segment test ----

// 100 x 100 square walls of 0.4 m, 2 m apart, clockwise (blocked inside),
// standing on a 200 m ground of 80,000 triangles and filed over it:
// 10,000 walls, 40,000 edges; segments of up to 8 m between them.
struct WallField {
    COB_Mesh mesh = navtest::GroundWithHoles(100, {});
    NavLayer layer;
    std::vector<NavSegmentRequest> requests;
    bool filed = false;
    WallField() {
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                NavWall w;
                // In centimetres: corners run from -9900 to 9900 and the far sides reach 9940, so
                // even the outermost wall stands within the ground, which ends at 10,000.
                const int32_t x0 = -9900 + x * 200, y0 = -9900 + y * 200;
                w.points = {{x0, y0, 0}, {x0, y0 + 40, 0}, {x0 + 40, y0 + 40, 0}, {x0 + 40, y0, 0}};
                w.source.assign(4, 0);
                w.edgeLengths.assign(4, 0.4f);
                layer.walls.push_back(std::move(w));
            }
        layer.staticWallCount = uint16_t(layer.walls.size());
        layer.triangles.resize(1);
        // One row for the mesh's single element, with one entry per triangle, has to exist before
        // the wall edges are filed over them.
        layer.triangles[0].resize(mesh.elements[0].triangles.size());
        filed = NAV_FileWallEdges(mesh, layer);
        std::mt19937 random(11);
        std::uniform_int_distribution<int32_t> at(-9800, 9800), step(-800, 800);
        for (int i = 0; i < 1000; ++i) {
            NavSegmentRequest q;
            q.start = {at(random), at(random), 0};
            // The clamp keeps the end point over the ground: a start at 9700 with a step of 500
            // would reach 10,200 and is cut to 9900. The braces evaluate left to right, so x draws
            // its random number before y.
            q.end = {std::clamp(q.start.x + step(random), -9900, 9900), std::clamp(q.start.y + step(random), -9900, 9900), 0};
            requests.push_back(q);
        }
    }
};
WallField& TheWalls() {
    static WallField f;
    return f;
}

void BM_SegmentTest(benchmark::State& state) {
    WallField& f = TheWalls();
    if (!f.filed) state.SkipWithError("the walls were not filed");
    NAV_ResetParams();
    size_t i = 0, blocked = 0;
    for (auto _ : state) {
        blocked += size_t(NAV_SegmentTest(f.layer, f.requests[i++ % f.requests.size()], nullptr));
    }
    state.counters["blocked share"] = double(blocked) / double(state.iterations());
}
BENCHMARK(BM_SegmentTest)->Unit(benchmark::kMicrosecond);

// Every edge of every wall through the exact crossing test.
void BM_SegmentBruteForce(benchmark::State& state) {
    WallField& f = TheWalls();
    size_t i = 0, blocked = 0;
    for (auto _ : state) {
        const NavSegmentRequest& q = f.requests[i++ % f.requests.size()];
        int32_t hit = 0;
        // Stops at the first edge that blocks, so only a free segment pays for all 40,000 tests.
        // The requests come in the same order as in BM_SegmentTest.
        for (const NavWall& w : f.layer.walls) {
            for (uint32_t k = 0; k < w.points.size() && !hit; ++k) hit = NAV_EdgeCrossing(q.start, q.end, w, k, q.options);
            if (hit) break;
        }
        blocked += size_t(hit);
    }
    state.counters["blocked share"] = double(blocked) / double(state.iterations());
}
BENCHMARK(BM_SegmentBruteForce)->Unit(benchmark::kMicrosecond);

// ---- dynamic walls ----

// 50 boxes of 1 m on a 60 m ground, each moving for 3 updates and standing
// for 3, a phase apart: every update some leave the graph, some come back.
void BM_MovingWalls(benchmark::State& state) {
    BenchWorld world;
    if (!world.up) {
        state.SkipWithError("no kernel");
        return;
    }
    auto map = navtest::NavigationMap(navtest::Ground(30, {}));
    NAV_ResetParams();
    for (float& c : NAV_Params().materialCosts) c = 1.0f;
    NAV_Params().slope = 0.5f;
    // Anything but index 0 is refused, as the code below takes the new layer from map->layers[0].
    if (NAV_BuildLayer(*map, 0.5f) != 0) {
        state.SkipWithError("no layer");
        return;
    }
    NavLayer& layer = *map->layers[0];
    std::vector<OBJ*>& objects = world.objects;
    for (int i = 0; i < 50; ++i) {
        OBJ* o = OBJ_Create();
        OBJ_InitEmpty(o, 0);
        OBJ_SetPosition(o, {float(i % 10) * 5 - 22, float(i / 10) * 8 - 18, 0}, true, false);
        objects.push_back(o);
        NAV_DynWallAdd(*map, layer, o, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1}, 2.0f, 0, 0, 0);
    }
    // One step and update before the loop bring in the 50 added walls, so their first placement is
    // not mistaken for the worst update.
    NAV_Step();
    NAV_UpdateDynWalls(*map);
    double worst = 0, total = 0;
    int64_t update = 0;
    for (auto _ : state) {
        ++update;
        for (size_t i = 0; i < objects.size(); ++i)
            if ((update + int64_t(i)) % 6 < 3) {
                OBJ* o = objects[i];
                const mth::Vector3 p = o->Current().position;
                // The direction turns every six updates: object 0 moves by +0.3 in updates 6, 7
                // and 8 and by -0.3 in 12, 13 and 14. Each box thus swings over 0.9 m and stays
                // near its start however long the run is.
                OBJ_SetPosition(o, {p.x + ((update / 6) % 2 ? 0.3f : -0.3f), p.y, p.z}, true, false);
            }
        // The two counters cover only the step and the wall update. The time reported by the
        // benchmark itself also includes moving the objects above.
        const auto t0 = std::chrono::steady_clock::now();
        NAV_Step();
        NAV_UpdateDynWalls(*map);
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, us);
        total += us;
    }
    state.counters["worst us"] = worst;
    state.counters["mean us"] = total / double(update);
    // Drops the dynamic walls while the objects they were added for still exist.
    NAV_ResetDynamicData(*map);
    map.reset();
}
// 600 updates are 100 full rounds of the six-update pattern, so each phase is seen equally often.
BENCHMARK(BM_MovingWalls)->Unit(benchmark::kMicrosecond)->Iterations(600);

// ---- grid search ----

// A 200 x 200 window with a fifth of its cells walled, and 200 requests
// 20-60 cells apart between free cells.
struct GridField {
    std::unique_ptr<GRI> grid = std::make_unique<GRI>();
    std::vector<std::pair<mth::Vector3, mth::Vector3>> requests;
    GridField() {
        // Sets the shared cell filter to its defaults before the grid is filled; both searches ask
        // that filter which cells block.
        GRI_FilterReset();
        grid->blockW = grid->blockH = 200;
        grid->InitEmpty();
        std::mt19937 random(3);
        std::uniform_int_distribution<int32_t> cell(0, 199), far(20, 60);
        std::bernoulli_distribution wall(0.2);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if (wall(random)) grid->CellAt(x, y) = 0xA0;
        while (requests.size() < 200) {
            const int32_t sx = cell(random), sy = cell(random);
            // The distance is drawn for each axis on its own, and the clamp can shorten it: from
            // cell 190, 40 cells to the right ends at 199. Cell numbers 0 to 199 are half even and
            // half odd, which makes the sign a fair coin.
            const int32_t tx = std::clamp(sx + far(random) * (cell(random) % 2 ? 1 : -1), 0, 199);
            const int32_t ty = std::clamp(sy + far(random) * (cell(random) % 2 ? 1 : -1), 0, 199);
            // Free cells are zero, so a pair with either end on a wall is drawn again until 200
            // are accepted. The requests are not checked for a way through, which is why a found
            // share is reported.
            if (grid->CellAt(sx, sy) || grid->CellAt(tx, ty)) continue;
            requests.push_back({GRI_WindowCellCentre(*grid, sx, sy), GRI_WindowCellCentre(*grid, tx, ty)});
        }
    }
};
GridField& TheGrid() {
    static GridField f;
    return f;
}

void BM_GridSearch(benchmark::State& state) {
    GridField& f = TheGrid();
    std::vector<mth::Vector3> path(4000);
    size_t i = 0, found = 0;
    for (auto _ : state) {
        GRI_PathRequest q;
        q.start = f.requests[i % f.requests.size()].first;
        // The index moves on only here, after the start was read, so both ends come from one
        // request.
        q.destination = f.requests[i++ % f.requests.size()].second;
        q.plain = true;
        q.pointLimit = int32_t(path.size());
        found += GRI_FindPath(f.grid.get(), f.grid.get(), q, path.data()) > 0 ? 1 : 0;
    }
    state.counters["found share"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_GridSearch)->Unit(benchmark::kMicrosecond);

// The same search, costs and limits with its open list on a binary heap
// (stale entries skipped when popped).
void BM_GridSearchBinaryHeap(benchmark::State& state) {
    GridField& f = TheGrid();
    GRI& g = *f.grid;
    const int32_t w = int32_t(g.WindowWidth()), h = int32_t(g.WindowHeight());
    // Cost and parent are not cleared between searches. Only mark is, and the other two are read
    // for a cell only after this search has marked it.
    std::vector<float> cost(size_t(w * h));
    std::vector<uint8_t> mark(size_t(w * h));  // 0 new, 1 closed, 2 open
    std::vector<int32_t> parent(size_t(w * h));
    auto blocked = [&](int32_t x, int32_t y) {
        const uint8_t v = g.CellAt(x, y);
        return v != 0 && GRI_FilterBlocks(v);
    };
    static constexpr int32_t kStep[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    using Open = std::pair<float, int32_t>;
    size_t i = 0, found = 0;
    for (auto _ : state) {
        int32_t sx, sy, tx, ty, gx, gy;
        const auto& rq = f.requests[i++ % f.requests.size()];
        g.PosToCell(rq.first, gx, gy), g.CellToWindow(gx, gy, sx, sy);
        g.PosToCell(rq.second, gx, gy), g.CellToWindow(gx, gy, tx, ty);
        std::fill(mark.begin(), mark.end(), 0);
        std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
        cost[size_t(sx + w * sy)] = 0, mark[size_t(sx + w * sy)] = 2, parent[size_t(sx + w * sy)] = -1;
        open.push({0.0f, sx + w * sy});
        // Counts cells that are open, not entries in the heap, because a cell whose cost drops is
        // pushed again while its old entry stays behind.
        size_t opened = 1, closed = 0;
        bool taken = false;
        while (!open.empty() && !taken) {
            const auto [c, at] = open.top();
            open.pop();
            // A cell pushed at 12 and again at 9 is closed when the 9 comes up; the 12 then finds
            // it no longer open. The cost comparison catches an old entry of a cell that is still
            // open.
            if (mark[size_t(at)] != 2 || c != cost[size_t(at)]) continue;
            if (closed >= GRI_ClosedLimit) break;
            mark[size_t(at)] = 1, ++closed, --opened;
            const int32_t x = at % w, y = at / w;
            // The target counts as found when it is taken from the heap, not when a neighbour
            // first reaches it. Its own neighbours are still looked at before the outer loop ends.
            if (x == tx && y == ty) taken = true;
            for (const auto& s : kStep) {
                const int32_t nx = x + s[0], ny = y + s[1];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                // A diagonal step needs both cells beside it to be free, so a path cannot cut a
                // wall's corner. Both lie inside the window because the bounds of nx and ny were
                // tested just before.
                if (s[0] && s[1] && (blocked(x + s[0], y) || blocked(x, y + s[1]))) continue;
                if (GRI_FilterBlocks(g.CellAt(nx, ny)) || !GRI_IsClear(g, 0.0f, nx, ny)) continue;
                const size_t n = size_t(nx + w * ny);
                if (mark[n] == 1) continue;
                // One number serves as both cost and priority. Each step adds the remaining
                // distance in cells, counted along the axes, to the cost so far: a neighbour 3
                // cells across and 2 up from the target adds 5 plus its step cost.
                const float nc = c + float(std::abs(tx - nx) + std::abs(ty - ny)) + float(GRI_StepCost(&g, nx, ny, &g, x, y));
                if (mark[n] == 2 && cost[n] <= nc) continue;
                // A full open list ends only this round of neighbours; the search goes on with the
                // cells already open. Cheaper costs for open cells never count against the limit.
                if (mark[n] != 2 && opened >= GRI_OpenLimit) break;
                if (mark[n] != 2) ++opened;
                cost[n] = nc, mark[n] = 2, parent[n] = at;
                open.push({nc, int32_t(n)});
            }
        }
        found += taken ? 1 : 0;
        benchmark::DoNotOptimize(parent.data());
    }
    state.counters["found share"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_GridSearchBinaryHeap)->Unit(benchmark::kMicrosecond);

}  // namespace
