// A whole game saved and loaded as an XML savegame folder: the main section
// and its 12 simulation maps as PNG images; against its yardstick, libpng's
// own write and read of the same images and TinyXML's save and parse of the
// same section.

#include <benchmark/benchmark.h>
#include <png.h>
#include <tinyxml.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/io/Archive.h"
#include "modules/io/Documents.h"
#include "modules/io/XmlArchive.h"
#include "SavegameBench.h"

namespace {

using namespace TolmIO;
namespace fs = std::filesystem;

const std::string kFolder = "/tmp/engine_xml_savegame_bench/";

void BM_XmlSaveAndLoad(benchmark::State& state)
{
    InstallXmlArchives();
    const savegamebench::InstalledTerrainMaps maps;
    fs::create_directories(kFolder);
    const std::string path = kFolder + "ours";
    for (auto _ : state) {
        SaveDocument save(0);
        if (save.OpenMain(path.c_str(), 0) != kOk || save.SaveGame() != kOk || save.SaveAll(0) != kOk)
            state.SkipWithError("the save failed");
        LoadDocument load(0);
        if (load.LoadGame(path.c_str(), 0, 0) != kOk)
            state.SkipWithError("the load failed");
    }
    fs::remove_all(kFolder);
}
BENCHMARK(BM_XmlSaveAndLoad)->Unit(benchmark::kMillisecond);

// The 12 images as the save makes them: 512 x 512, 8-bit grey, 16-bit grey
// or 8-bit RGBA, from the same pattern.
struct Image {
    uint32_t format;
    std::vector<uint8_t> pixels;
};

std::vector<Image> SameImages()
{
    // Key, element type as saved (reduced maps are 16-bit).
    const int32_t maps[12][2] = {{6, 4},  {7, 7},  {8, 4},  {10, 7}, {11, 1}, {12, 4},
                                 {13, 4}, {14, 4}, {15, 4}, {18, 4}, {19, 4}, {21, 1}};
    std::vector<Image> images;
    savegamebench::TerrainMaps terrain;
    for (const auto& m : maps) {
        Image image;
        image.format = m[1] == 1 ? PNG_FORMAT_GRAY : m[1] == 4 ? PNG_FORMAT_LINEAR_Y : PNG_FORMAT_RGBA;
        image.pixels.resize(size_t{ElementBytes(m[1])} * kSimulationMapElements);
        terrain.CopyMap(m[0], m[1], image.pixels.data());
        images.push_back(std::move(image));
    }
    return images;
}

void BM_XmlYardstick(benchmark::State& state)
{
    fs::create_directories(kFolder);
    const std::vector<Image> images = SameImages();
    // The same section: the main file the save writes.
    InstallXmlArchives();
    std::string section;
    {
        XmlArchiveWriter writer(nullptr, kFolder + "MainFile.xml");
        section = writer.Text();
    }
    std::vector<uint8_t> back(4 * kSimulationMapElements);
    for (auto _ : state) {
        for (size_t i = 0; i < images.size(); ++i) {
            const std::string file = kFolder + "map" + std::to_string(i) + ".png";
            png_image out{};
            out.version = PNG_IMAGE_VERSION;
            out.width = out.height = 512;
            out.format = images[i].format;
            png_image_write_to_file(&out, file.c_str(), 0, images[i].pixels.data(), 0, nullptr);
            png_image in{};
            in.version = PNG_IMAGE_VERSION;
            if (png_image_begin_read_from_file(&in, file.c_str()) != 0) {
                in.format = images[i].format;
                png_image_finish_read(&in, nullptr, back.data(), 0, nullptr);
            }
            png_image_free(&in);
        }
        TiXmlDocument xml;
        xml.Parse(section.c_str());
        xml.SaveFile((kFolder + "MainFile.xml").c_str());
        TiXmlDocument again;
        again.LoadFile((kFolder + "MainFile.xml").c_str());
        benchmark::DoNotOptimize(back.data());
    }
    fs::remove_all(kFolder);
}
BENCHMARK(BM_XmlYardstick)->Unit(benchmark::kMillisecond);

} // namespace
