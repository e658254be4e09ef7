// Configuration texts come from the data folder: any bytes must parse
// without a crash, and what the parser answers must stay within its limits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFG_TextOptions options;
    options.defines = {"FAST"};
    options.undefines = {"X360"};
    options.projectPath = "/proj";
    options.currPath = "/data/";
    options.exePath = "/exe";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int withTarget = 0; withTarget < 2; ++withTarget) {
        options.target = withTarget ? "Retail" : "";
        const CFG_TextResult r = CFG_ParseText(text, options);
        if (r.errors.size() > CFG_TextResult::kMaxKeptErrors || r.errors.size() > r.errorCount) std::abort();
        if (withTarget && r.target != "Retail") std::abort();
        for (const auto& [name, value] : r.values) {
            if (name.empty() || name.size() > CFG_MaxLineLength) std::abort();
            if (name.find_first_of(" \t\n\"") != std::string::npos) std::abort();
            (void)value;
        }
    }
    return 0;
}
