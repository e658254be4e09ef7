#pragma once
// Simulation maps as PNG images beside an XML section: 8- or 16-bit
// greyscale or 8-bit RGBA, rows bottom-up.

#include <cstdint>
#include <string>
#include <vector>

namespace TolmIO {

class ReplacingFiles;

// The image name of a map key, or null for a key without one.
const char* SimulationMapName(int32_t mapKey);

struct PngPixels {
    std::vector<uint8_t> bytes;
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
};

class PngImage {
public:
    // Rows of the block bottom-up; false when the file cannot be written
    // whole (the old file then stays). With `together`, the file replaces
    // its old one when that set is committed.
    static bool Write(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height, int bitDepth,
                      int colourType, ReplacingFiles* together = nullptr);
    // False for a missing, corrupt or oversized image; 16-bit samples come
    // big-endian as stored.
    static bool Read(const std::string& path, PngPixels& out);
};

int32_t WritePngSimulationMap(const std::string& folder, int32_t mapKey, int32_t elementType, int32_t reduced,
                              ReplacingFiles* together = nullptr);
int32_t ReadPngSimulationMap(const std::string& folder, int32_t mapKey, int32_t elementType);
int32_t WritePngMap(const std::string& folder, const char* name, int32_t mapKey, int32_t elementType,
                    int32_t simulationKey, int32_t widthExp, int32_t heightExp, ReplacingFiles* together = nullptr);
int32_t ReadPngMap(const std::string& folder, const char* name, int32_t simulationKey, int32_t widthExp,
                   int32_t heightExp, int32_t skip);

} // namespace TolmIO
