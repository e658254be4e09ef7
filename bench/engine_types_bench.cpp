// Synchronous load of a generated world of 10,000 objects that each carry a
// text component and a skeleton component (over 100 shared text lists and
// 100 shared skeletons of three bones), against reading the same entries'
// bytes through the big-file service.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bigfile/BigFile.h"
#include "core/Stream.h"
#include "kernel/Startup.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"
#include "testing/TypeBuilder.h"
#include "testing/WorldBuilder.h"
#include "world/World.h"
#include "world/WorldLoad.h"

namespace {

constexpr uint32_t kObjects = 10000;
constexpr uint32_t kWorld = 0x01000001;
constexpr uint32_t kList = 0x03000001;
constexpr uint32_t kFirstObject = 0x02000001;
constexpr uint32_t kFirstBone = 0x02100001;
constexpr uint32_t kFirstText = 0x06000001;
constexpr uint32_t kFirstSkeleton = 0x06100001;
constexpr uint32_t kShared = 100;
constexpr uint32_t kFirstList = 0x0B000001;
constexpr uint32_t kFirstEntry = 0x0A000001;
constexpr uint32_t kFirstData = 0x0E000001;
constexpr uint32_t kBones = 3;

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
        for (uint32_t s = 0; s < kShared; ++s) {
            qeltest::TextEntryLayout entry;
            entry.pairs = {{u"speaker", u"line"}};
            entry.languages = {{u"Hello there", 0, 0, 0}, {u"Bonjour", 0, 0, 0}};
            add(kFirstEntry + s, "e" + std::to_string(s) + ".txe", qeltest::TextEntryFile(entry));
            add(kFirstList + s, "l" + std::to_string(s) + ".txl", qeltest::TextListFile({{kFirstEntry + s, 0}}));
            qeltest::SkeletonLayout skl;
            for (uint32_t b = 0; b < kBones; ++b) {
                qeltest::SkeletonBone bone;
                bone.objectKey = kFirstBone + s * kBones + b;
                bone.channel = uint16_t(b);
                bone.parent = b == 0 ? 0xFFFFFFFF : b - 1;
                bone.position[0] = 1.0f;
                bone.name = "bone";
                skl.bones.push_back(bone);
                add(bone.objectKey, "b" + std::to_string(bone.objectKey) + ".obj",
                    qeltest::ObjectFile(qeltest::ObjectFileLayout{}));
            }
            add(kFirstData + s, "d" + std::to_string(s) + ".skd", qeltest::SkeletonDataFile(skl));
        }
        for (uint32_t i = 0; i < kObjects; ++i) {
            const uint32_t key = kFirstObject + i;
            world.objects.push_back({key, 0});
            add(kFirstText + i, "t" + std::to_string(i) + ".txt",
                qeltest::TextComponentFile({kFirstList + i % kShared}, {}));
            add(kFirstSkeleton + i, "s" + std::to_string(i) + ".skl",
                qeltest::SkeletonComponentFile(kFirstData + i % kShared, 0));
            qeltest::ObjectFileLayout o;
            o.position[0] = float(i);
            o.sectors[0] = uint16_t(i % 200 + 1);
            o.components = {{kFirstText + i, 8}, {kFirstSkeleton + i, 6}};
            o.storedComponentCount = 2;
            add(key, "o" + std::to_string(i) + ".obj", qeltest::ObjectFile(o));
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

void BM_TypedReadSameBytes(benchmark::State& state) {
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
BENCHMARK(BM_TypedReadSameBytes)->Unit(benchmark::kMillisecond);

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
