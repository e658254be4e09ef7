// Synchronous load of a generated world of 10,000 objects, against reading
// the same entries' bytes through the big-file service.

#include <string>

#include "WorldLoadHarness.h"
#include "testing/WorldBuilder.h"

namespace {

constexpr uint32_t kObjects = 10000;
constexpr uint32_t kWorld = 0x01000001;
constexpr uint32_t kList = 0x03000001;
constexpr uint32_t kFirstObject = 0x02000001;

struct Data : qelbench::WorldData {
    Data() {
        qeltest::ContainerBuilder c;
        qeltest::WorldFileLayout world;
        for (uint32_t i = 0; i < kObjects; ++i) {
            const uint32_t key = kFirstObject + i;
            world.objects.push_back({key, 0});
            qeltest::ObjectFileLayout o;
            o.position[0] = float(i);
            o.sectors[0] = uint16_t(i % 200 + 1);
            c.Add(key, "o" + std::to_string(i) + ".obj", qeltest::ObjectFile(o));
            keys.push_back(key);
        }
        c.Add(kWorld, "big.wor", qeltest::WorldFile(world));
        c.Add(kList, "big.wol", qeltest::WorldListFile({{kWorld, 0}}));
        keys.push_back(kWorld);
        keys.push_back(kList);
        Open(c);
    }
};

Data* g_data = nullptr;

Data& Shared() {
    if (!g_data) g_data = new Data;
    return *g_data;
}

void BM_WorldLoadSynchronous(benchmark::State& state) { qelbench::LoadList(state, Shared(), kList, kObjects); }
BENCHMARK(BM_WorldLoadSynchronous)->Unit(benchmark::kMillisecond);

void BM_ReadSameBytes(benchmark::State& state) { qelbench::ReadSameBytes(state, Shared()); }
BENCHMARK(BM_ReadSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return qelbench::RunBenchmarks(argc, argv, [] { delete g_data; });
}
