#pragma once
// What the whole-program window tests read back: the program's log as
// text, the places its scripts log as "<tag> (x, y, z)", and where a world
// point lands in the 1280 x 720 output rectangle (at y 40) of a demo camera;
// and how they keep a capture to look at.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/DemoData.h"

namespace qeltest {

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct LoggedPlace {
    float x, y, z;
};
// Every "<tag> (x, y, z)" of the log, in order.
inline std::vector<LoggedPlace> LoggedPlaces(const std::string& log, const std::string& tag) {
    const std::regex line(tag + R"( \(([-0-9.e+]+), ([-0-9.e+]+), ([-0-9.e+]+)\))");
    std::vector<LoggedPlace> out;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back({std::stof((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3])});
    return out;
}

inline std::pair<float, float> OnCameraScreen(const DemoCamera& camera, const float w[3]) {
    const float* r = camera.rows;
    const float scale = 640.0f / std::tan(camera.viewAngle * 0.5f);
    float v[3];
    for (int k = 0; k < 3; ++k)
        v[k] = (w[0] - r[12]) * r[4 * k] + (w[1] - r[13]) * r[4 * k + 1] + (w[2] - r[14]) * r[4 * k + 2];
    return {640.0f + v[0] / v[2] * scale, 400.0f + v[1] / v[2] * scale};
}

// The pixels of a screen dump within `reach` of where the world point
// lands that `accept` takes (given 0xRRGGBB).
template <typename Dump, typename Accept>
uint32_t CountNearOnScreen(const Dump& d, const DemoCamera& camera, const float w[3], int reach, Accept accept) {
    const auto [cx, cy] = OnCameraScreen(camera, w);
    uint32_t n = 0;
    for (int y = int(cy) - reach; y <= int(cy) + reach; ++y)
        for (int x = int(cx) - reach; x <= int(cx) + reach; ++x)
            if (x >= 0 && y >= 0 && uint32_t(x) < d.width && uint32_t(y) < d.height && accept(d.At(x, y))) ++n;
    return n;
}

// The screen dump copied under the name into the folder QEL_CAPTURE_DIR
// names, when it names one.
inline void KeepCapture(const std::string& screenDump, const char* name) {
    const char* to = std::getenv("QEL_CAPTURE_DIR");
    if (!to) return;
    std::error_code ec;
    std::filesystem::copy_file(screenDump, std::filesystem::path(to) / name,
                               std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace qeltest
