#include <cstdarg>
#include <cstdio>

#include "script/lib/NativeAdapter.h"
#include "world/WorldLog.h"

namespace scr {

// Each kind of refusal (its format) is logged 16 times at the most, so
// that a script repeating one every frame does not flood the log.
void LibRefuse(const char* format, ...) {
    struct Count {
        const char* format;
        uint32_t lines;
    };
    static Count counts[64];
    static uint32_t kinds = 0;
    Count* c = nullptr;
    for (uint32_t i = 0; i < kinds && c == nullptr; ++i)
        if (counts[i].format == format) c = &counts[i];
    if (c == nullptr && kinds < 64) c = &(counts[kinds++] = {format, 0});
    if (c == nullptr || c->lines >= 16) return;
    ++c->lines;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    WOR_Log("[Script] %s%s\n", line, c->lines == 16 ? " (further ones not logged)" : "");
}

}  // namespace scr
