// DBG_ traces: each value is appended to one line that DBG_TraceEOL
// writes to the log. The first argument of every trace (a channel of the
// development build) is not read.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Ptr32.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"
#include "script/lib/CoreParts.h"
#include "script/lib/LibValues.h"
#include "world/WorldLog.h"

using scr::Next;
using scr::Under;

namespace {

std::string g_line;
// A script that never ends its line must not grow it without bound.
constexpr size_t kLineLimit = 4096;

void Append(const char* text, size_t n) {
    if (g_line.size() >= kLineLimit) return;
    g_line.append(text, std::min(n, kLineLimit - g_line.size()));
}

// Target step, the value (last argument), then the channel below it.
template <typename T, typename Format>
uintptr_t Trace(uint32_t* ip, Format format) {
    (void)SCR_TakeTargetComponent();
    T v{};
    uint32_t channel;
    if (!scr::Pop(v) || !SCR_PopWord(channel)) return Under(ip);
    char text[128];
    const int n = format(text, sizeof text, v);
    if (n > 0) Append(text, std::min(size_t(n), sizeof text - 1));
    return Next(ip, 1);
}

}  // namespace

const char* DBG_TraceLine() { return g_line.c_str(); }

uintptr_t DBG_eval_TraceEOL(uint32_t* ip) {
    (void)SCR_TakeTargetComponent();
    uint32_t channel;
    if (!SCR_PopWord(channel)) return Under(ip);
    WOR_Log("[Script] %s\n", g_line.c_str());
    g_line.clear();
    return Next(ip, 1);
}
uintptr_t DBG_eval_TraceInt(uint32_t* ip) {
    return Trace<int32_t>(ip, [](char* b, size_t n, int32_t v) { return std::snprintf(b, n, "%d", v); });
}
uintptr_t DBG_eval_TraceKey(uint32_t* ip) {
    return Trace<uint32_t>(ip, [](char* b, size_t n, uint32_t v) { return std::snprintf(b, n, "$k%08X", v); });
}
uintptr_t DBG_eval_TraceHexa(uint32_t* ip) {
    return Trace<uint32_t>(ip, [](char* b, size_t n, uint32_t v) { return std::snprintf(b, n, "0x%X", v); });
}
uintptr_t DBG_eval_TraceFloat(uint32_t* ip) {
    return Trace<float>(ip, [](char* b, size_t n, float v) { return std::snprintf(b, n, "%g", double(v)); });
}
uintptr_t DBG_eval_TraceVector(uint32_t* ip) {
    return Trace<mth::Vector3>(ip, [](char* b, size_t n, const mth::Vector3& v) {
        return std::snprintf(b, n, "(%g, %g, %g)", double(v.x), double(v.y), double(v.z));
    });
}
uintptr_t DBG_eval_TraceString(uint32_t* ip) {
    (void)SCR_TakeTargetComponent();
    uint32_t word, channel;
    if (!SCR_PopWord(word) || !SCR_PopWord(channel)) return Under(ip);
    if (const char* text = PTR32_Decode<const char>(word)) Append(text, strnlen(text, kLineLimit));
    return Next(ip, 1);
}
uintptr_t DBG_eval_TraceMdf(uint32_t* ip) {
    (void)SCR_TakeTargetComponent();
    (void)SCR_PopObjectRef();
    uint32_t channel;
    if (!SCR_PopWord(channel)) return Under(ip);
    return Next(ip, 1);
}
