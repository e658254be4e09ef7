// Navigation: the routing job that fills one next-step table over 10^5
// triangles, end to end through the engine's job queue, against Boost.Graph's
// Dijkstra over the same records and step costs.

#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <memory>
#include <vector>

#include "navigation/Routing.h"
#include "navigation/tests/nav_test_meshes.h"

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

}  // namespace
