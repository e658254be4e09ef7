// Synchronous load of a generated world of 10,000 objects, each carrying an
// object table, events and a group of one member, against reading the same
// entries' bytes through the big-file service.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bigfile/BigFile.h"
#include "core/Stream.h"
#include "kernel/Startup.h"
#include "testing/BigFileBuilder.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/TempDir.h"
#include "testing/WorldBuilder.h"
#include "world/World.h"
#include "world/WorldLoad.h"

namespace {

constexpr uint32_t kObjects = 10000;
constexpr uint32_t kWorld = 0x01000001;
constexpr uint32_t kList = 0x03000001;
constexpr uint32_t kFirstObject = 0x02000001;
constexpr uint32_t kFirstMember = 0x02100001;
constexpr uint32_t kFirstComponent = 0x06000001;
constexpr uint32_t kTemplates = 0x03000010;
constexpr uint32_t kShapes = 0x07000001;

struct Data {
    qeltest::TempDir dir;
    std::vector<uint32_t> keys;  // every entry the load reads
    bool ok = false;

    Data() {
        qeltest::ContainerBuilder c;
        qeltest::WorldFileLayout world;
        auto add = [&](uint32_t key, const std::string& name, const qeltest::Bytes& bytes) {
            c.Add(key, name, bytes);
            keys.push_back(key);
        };
        // Shared by every table: one template and a shape of two links.
        add(kFirstMember + kObjects, "template.obj", qeltest::ObjectFile({}));
        add(kTemplates, "templates.wol", typesb::ObjectListFile({{kFirstMember + kObjects, 1}}));
        typesb::LinkDescription link;
        link.bone = 1, link.templateNumber = 1;
        add(kShapes, "shapes.tbs", typesb::ShapeTableFile({{link, link}}));
        for (uint32_t i = 0; i < kObjects; ++i) {
            const uint32_t key = kFirstObject + i;
            const uint32_t component = kFirstComponent + 3 * i;
            world.objects.push_back({key, 0});
            qeltest::ObjectFileLayout o;
            o.position[0] = float(i);
            o.sectors[0] = uint16_t(i % 200 + 1);
            o.components = {{component, 7}, {component + 1, 13}, {component + 2, 4}};
            add(key, "o" + std::to_string(i) + ".obj", qeltest::ObjectFile(o));
            qeltest::ObjectFileLayout member;
            member.position[1] = float(i);
            add(kFirstMember + i, "m" + std::to_string(i) + ".obj", qeltest::ObjectFile(member));
            add(component, "t" + std::to_string(i) + ".tbl", typesb::TableComponentFile(kTemplates, kShapes, 1, 0));
            typesb::EventsLayout e;
            e.targets = {key, kFirstMember + i};
            e.labels = {{1, 2}, {3, 4}};
            add(component + 1, "e" + std::to_string(i) + ".eve", typesb::EventsFile(e));
            typesb::GroupLayout g;
            g.members = {kFirstMember + i};
            add(component + 2, "g" + std::to_string(i) + ".igr", typesb::GroupFile(g));
        }
        c.Add(kWorld, "big.wor", qeltest::WorldFile(world));
        c.Add(kList, "big.wol", qeltest::WorldListFile({{kWorld, 0}}));
        keys.push_back(kWorld);
        keys.push_back(kList);
        qeltest::DataFolderBuilder folder(dir / "Data");
        folder.DataInf("Bench").Container(qeltest::kKindGeneric, 0, c);
        ok = folder.Ok() && ENG_CreateResourceServices() && ENG_OpenDataFolder(dir / "Data") && ENG_SetupKernel();
    }
    ~Data() {
        WOR_UnloadAllWorlds();
        ENG_DestroyKernel();
        ENG_CloseDataFolder();
        ENG_DestroyResourceServices();
    }
};

Data* g_data = nullptr;

Data& Shared() {
    if (!g_data) g_data = new Data;
    return *g_data;
}

void BM_TypedWorldLoad(benchmark::State& state) {
    Data& d = Shared();
    if (!d.ok) {
        state.SkipWithError("data folder not ready");
        return;
    }
    for (auto _ : state) {
        if (WOR_LoadList(kList, false) != 1 || WOR_GetCurrentWorld()->objects.size() != kObjects) {
            state.SkipWithError("world did not load");
            break;
        }
        state.PauseTiming();
        WOR_UnloadAllWorlds();
        state.ResumeTiming();
    }
    state.counters["objects/s"] = benchmark::Counter(double(kObjects), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TypedWorldLoad)->Unit(benchmark::kMillisecond);

void BM_TypedWorldReadSameBytes(benchmark::State& state) {
    Data& d = Shared();
    if (!d.ok) {
        state.SkipWithError("data folder not ready");
        return;
    }
    big::Interface* big = big::GetInterface();
    std::vector<uint8_t> buffer;
    uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (uint32_t key : d.keys) {
            Stream* s = nullptr;
            if (!big->OpenEntry(key, &s, big::kEntryInMemory)) continue;
            buffer.resize(s->GetSize());
            s->Read(buffer.data(), s->GetSize());
            bytes += s->GetSize();
            benchmark::DoNotOptimize(buffer.data());
            big->ReleaseStream(s);
        }
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_TypedWorldReadSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

// The data folder and the engine go before static destruction begins.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    delete g_data;
    benchmark::Shutdown();
    return 0;
}
