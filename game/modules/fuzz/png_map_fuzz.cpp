// Any bytes as a map image beside an XML savegame: libpng's errors come back
// as failures, and the maps take only images of their size.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "modules/io/PngMaps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = "/tmp/png_map_fuzz_" + std::to_string(getpid()) + "_";
    const std::string path = folder + "Ganja.png";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    TolmIO::ReadPngSimulationMap(folder, 11, 1);
    TolmIO::ReadPngSimulationMap(folder, 11, 4);
    TolmIO::ReadPngMap(folder, "Ganja", 3, 4, 4, 0);
    std::remove(path.c_str());
    return 0;
}
