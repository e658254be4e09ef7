// A binary savegame of 10 MB (5.5 MB of simulation maps, the rest values)
// saved and loaded through the documents, against its yardstick: zlib's
// compress at level 6 and uncompress of the same bytes with one write and
// one read of the file.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "modules/io/Archive.h"
#include "modules/io/BinaryArchive.h"
#include "modules/io/SavegameThread.h"
#include "SavegameBench.h"

namespace {

using namespace TolmIO;

constexpr uint32_t kValues = (10u * 1024 * 1024 - 5767168u) / 4;
const std::string kPath = "/tmp/engine_savegame_bench.sav";

// The memory section of a whole game: values, then 5 maps of 32-bit and 2
// of 8-bit elements.
void FillSection(ArchiveWriter& writer)
{
    for (uint32_t i = 0; i < kValues; ++i)
        writer.WriteInt("v", static_cast<int32_t>(i % 1000));
    for (int32_t key : {6, 7, 8, 10, 12})
        writer.WriteSimulationMap(key, 7, 0);
    for (int32_t key : {11, 21})
        writer.WriteSimulationMap(key, 1, 0);
}

void BM_BinarySaveAndLoad(benchmark::State& state)
{
    const savegamebench::InstalledTerrainMaps maps;
    for (auto _ : state) {
        // Without a savegame thread the writer's Save writes the container at
        // once, on this thread.
        BinaryArchiveWriter writer(nullptr, kPath, nullptr);
        FillSection(writer);
        if (writer.Save(1) != kOk)
            state.SkipWithError("the save failed");
        BinaryArchiveReader reader(nullptr, kPath);
        if (reader.Load(0) != kOk)
            state.SkipWithError("the load failed");
        benchmark::DoNotOptimize(reader.GetVersion());
    }
    std::remove(kPath.c_str());
}
BENCHMARK(BM_BinarySaveAndLoad)->Unit(benchmark::kMillisecond);

// The same without building the stream: what the file format itself costs
// (the container, the safe write with its fsync, the read and inflate) on
// the bytes the yardstick takes.
void BM_BinarySaveAndLoadOfABuiltStream(benchmark::State& state)
{
    const savegamebench::InstalledTerrainMaps maps;
    for (auto _ : state) {
        state.PauseTiming();
        BinaryArchiveWriter writer(nullptr, kPath, nullptr);
        FillSection(writer);
        state.ResumeTiming();
        if (writer.Save(1) != kOk)
            state.SkipWithError("the save failed");
        BinaryArchiveReader reader(nullptr, kPath);
        if (reader.Load(0) != kOk)
            state.SkipWithError("the load failed");
        benchmark::DoNotOptimize(reader.GetVersion());
    }
    std::remove(kPath.c_str());
}
BENCHMARK(BM_BinarySaveAndLoadOfABuiltStream)->Unit(benchmark::kMillisecond);

void BM_ZlibYardstick(benchmark::State& state)
{
    std::vector<uint8_t> content;
    {
        const savegamebench::InstalledTerrainMaps maps;
        BinaryArchiveWriter writer(nullptr, kPath, nullptr);
        FillSection(writer);
        content = writer.GetContent();
    }
    std::vector<uint8_t> packed(compressBound(content.size()));
    std::vector<uint8_t> back(content.size());
    for (auto _ : state) {
        uLongf size = packed.size();
        compress2(packed.data(), &size, content.data(), content.size(), 6);
        std::ofstream(kPath, std::ios::binary).write(reinterpret_cast<const char*>(packed.data()),
                                                     static_cast<std::streamsize>(size));
        std::ifstream in(kPath, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        uLongf inflated = back.size();
        uncompress(back.data(), &inflated, file.data(), file.size());
        benchmark::DoNotOptimize(back.data());
    }
    std::remove(kPath.c_str());
}
BENCHMARK(BM_ZlibYardstick)->Unit(benchmark::kMillisecond);

} // namespace
