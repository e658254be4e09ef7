#include "testing/DemoProgram.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "testing/DemoData.h"
#include "testing/DemoShaderData.h"

namespace qeltest {

pid_t StartDemoProgram(const TempDir& dir, XServer& x, const std::string& programPath, uint32_t list,
                       const std::vector<std::string>& options, const std::vector<std::string>& libraries) {
    namespace fs = std::filesystem;
    const std::string program = dir / "QelStandalone";
    std::error_code ec;
    fs::copy_file(programPath, program, ec);
    if (ec) return -1;
    const fs::path from = fs::path(programPath).parent_path();
    for (const std::string& lib : libraries) {
        fs::copy_file(from / lib, fs::path(dir.Path()) / lib, ec);
        if (ec) return -1;
    }
    if (!WriteDemoShaderData(dir.Path()) || !WriteDemoData(dir / "Data")) return -1;
    if (!x.Start(dir.Path(), 1280, 800)) return -1;
    std::ofstream(dir / "lsan.txt") << "leak:libSDL2\n";
    char wol[16];
    std::snprintf(wol, sizeof wol, "0x%08X", list);
    std::vector<std::string> arguments = {program, "Data", "-wol", wol};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return SpawnProcess(arguments,
                        {"DISPLAY=" + x.Display(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                         "XDG_DATA_HOME=" + dir / "data", "XDG_CONFIG_HOME=" + dir / "config",
                         "XDG_CACHE_HOME=" + dir / "cache", "LSAN_OPTIONS=suppressions=" + dir / "lsan.txt"},
                        dir / "program.txt");
}

}  // namespace qeltest
