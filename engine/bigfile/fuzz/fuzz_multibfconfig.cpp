// Configuration text from outside: the reader must not fail on any bytes,
// and what it accepts must keep its promises (mount paths framed by "/",
// sources below the configuration's folder, patterns in lower case).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bigfile/MultiBFConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    big::MultiBFConfigParser parser("cfg/main.txt");
    const int errors = parser.ParseText(std::string(reinterpret_cast<const char*>(data), size));
    if (errors < 0) std::abort();
    for (const big::MountRecord& m : parser.Mounts()) {
        if (m.mountPath.empty() || m.mountPath.front() != '/' || m.mountPath.back() != '/') std::abort();
        if (m.sourcePath.compare(0, 4, "cfg/") != 0) std::abort();
        if (m.sourcePath.find("/../") != std::string::npos) std::abort();
        if (m.sourcePath.size() >= 3 && m.sourcePath.compare(m.sourcePath.size() - 3, 3, "/..") == 0) std::abort();
        if (m.sourcePath.find('\\') != std::string::npos) std::abort();
        for (const std::string& p : m.patterns)
            for (char c : p)
                if (std::isupper(static_cast<unsigned char>(c))) std::abort();
        for (const std::string& c : m.components)
            if (c.empty() || c.find('/') != std::string::npos) std::abort();
    }
    parser.DebugOut();
    return 0;
}
