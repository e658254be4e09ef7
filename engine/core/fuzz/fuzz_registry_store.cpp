// The settings store is a text file the user may edit: any bytes must read
// without a crash, and a value written into it must read back as written,
// whatever else the file held.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Registry.h"

namespace {

const std::string& StorePath() {
    static const std::string path = [] {
        char folder[] = "/tmp/qel-registry-fuzz-XXXXXX";
        if (::mkdtemp(folder) == nullptr) std::abort();
        ::setenv("XDG_CONFIG_HOME", folder, 1);
        return SYS_RegStorePath();
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = StorePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    const char* key = "SOFTWARE\\Corvane\\Tolm\\GraphicsSettings";
    char text[64];
    uint32_t word = 0;
    SYS_RegKeyExists(SYS_RegCurrentUser, key);
    SYS_RegReadDword(SYS_RegCurrentUser, key, "Width", &word);
    SYS_RegReadValue(SYS_RegCurrentUser, key, "DeviceName", text, sizeof text);
    if (!SYS_RegCreateKey(SYS_RegCurrentUser, key)) std::abort();
    if (!SYS_RegWriteDword(SYS_RegCurrentUser, key, "Width", 1280)) std::abort();
    if (!SYS_RegWriteString(SYS_RegCurrentUser, key, "DeviceName", "a \"quoted\" \\ name")) std::abort();
    if (!SYS_RegReadDword(SYS_RegCurrentUser, key, "Width", &word) || word != 1280) std::abort();
    if (!SYS_RegReadValue(SYS_RegCurrentUser, key, "DeviceName", text, sizeof text) ||
        std::strcmp(text, "a \"quoted\" \\ name") != 0)
        std::abort();
    return 0;
}
