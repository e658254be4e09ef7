// Navigation: the routing job that fills one next-step table over 10^5
// triangles, end to end through the engine's job queue, against Boost.Graph's
// Dijkstra over the same records and step costs; the layer's A* over 5k
// nodes and 50k links against Boost.Graph's A* with the same heuristic;
// the grid reader in MB/s against fread of the same bytes.

#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "navigation/Grid.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/Routing.h"
#include "navigation/tests/nav_test_meshes.h"
#include "testing/BigFileBuilder.h"

namespace {

// 224 x 224 cells of two triangles: 100,352 triangles.
const COB_Mesh& Mesh() {
    static const COB_Mesh mesh = navtest::Ground(112, {});
    return mesh;
}

void BM_RoutingJob(benchmark::State& state) {
    auto routing = NavRoutingData::Build(Mesh());
    const uint32_t n = routing->Count(), from = routing->IdOf(0);
    uint32_t destination = 1;
    int32_t edge;
    for (auto _ : state) {
        // A new destination each time: its slot is refilled by a job.
        destination = (destination * 7919u + 13u) % n;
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
            const uint32_t v = routing->RecordOf(u).neighbours[e];
            if (v != 0xFFFFFFFFu) boost::add_edge(u, v, uint64_t(routing->RecordOf(u).costs[e]), g);
        }
    std::vector<uint64_t> dist(routing->Count());
    std::vector<Graph::vertex_descriptor> parent(routing->Count());
    uint32_t destination = 1;
    for (auto _ : state) {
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
                n.own = {x * 2000 + jitter(random), y * 2000 + jitter(random), 0.0f};
                layer.nodes.push_back(n);
            }
        layer.staticNodeCount = uint16_t(layer.nodes.size());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = 0; dx <= 2; ++dx) {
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
            return float(NAV_PointDistance(layer->nodes[v].own, layer->nodes[goal].own) * 0.01);
        }
    };
    struct Visitor : boost::default_astar_visitor {
        uint16_t goal;
        explicit Visitor(uint16_t t) : goal(t) {}
        void examine_vertex(BGraph::vertex_descriptor v, const BGraph&) const {
            if (v == goal) throw Found{};
        }
    };
    size_t i = 0;
    for (auto _ : state) {
        const auto [from, to] = g.requests[i++ % g.requests.size()];
        try {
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
        for (uint32_t i = 0; i < kBlocks; ++i) b.U32(i * 6);
        b.U32(kBlocks * 6);
        for (uint32_t i = 0; i < kBlocks; ++i)
            for (uint8_t v : {6, 0, 0, 0, 0xD0, int(1 + i % 5)}) b.U8(uint8_t(v));
        return b.Payload();
    }();
    return bytes;
}

void BM_GridReader(benchmark::State& state) {
    const qeltest::Bytes& bytes = BigGrid();
    for (auto _ : state) {
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, false);
        GRI grid;
        if (!GRI_ReadBody(&grid, reader, 0)) state.SkipWithError("the grid did not load");
        benchmark::DoNotOptimize(grid.packed.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_GridReader)->Unit(benchmark::kMicrosecond);

void BM_FreadGrid(benchmark::State& state) {
    const qeltest::Bytes& bytes = BigGrid();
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
BENCHMARK(BM_FreadGrid)->Unit(benchmark::kMicrosecond);

}  // namespace
