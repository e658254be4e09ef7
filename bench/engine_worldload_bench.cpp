// Synchronous load of a generated world of 10,000 objects, against reading
// the same entries' bytes through the big-file service.

#include "WorldLoadHarness.h"

namespace {

constexpr uint32_t kObjects = 10000;
constexpr uint32_t kFirstObject = 0x02000001;

void Fill(const benchworld::AddEntry& add, qeltest::WorldFileLayout& world) {
    for (uint32_t i = 0; i < kObjects; ++i) {
        const uint32_t key = kFirstObject + i;
        world.objects.push_back({key, 0});
        qeltest::ObjectFileLayout o;
        o.position[0] = float(i);
        o.sectors[0] = uint16_t(i % 200 + 1);
        add(key, benchworld::EntryName("o", i, ".obj"), qeltest::ObjectFile(o));
    }
}

benchworld::Data* g_data = nullptr;

benchworld::Data& Shared() {
    if (!g_data) g_data = new benchworld::Data(Fill);
    return *g_data;
}

void BM_WorldLoadSynchronous(benchmark::State& state) { benchworld::RunWorldLoad(state, Shared()); }
BENCHMARK(BM_WorldLoadSynchronous)->Unit(benchmark::kMillisecond);

void BM_ReadSameBytes(benchmark::State& state) { benchworld::RunReadSameBytes(state, Shared()); }
BENCHMARK(BM_ReadSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchworld::RunAll(argc, argv, g_data); }
