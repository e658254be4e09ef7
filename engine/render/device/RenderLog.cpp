#include "render/device/RenderLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<Z3D_LogSink> g_sink{nullptr};
}

void Z3D_Log(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (Z3D_LogSink sink = g_sink.load()) {
        sink(buffer);
        return;
    }
    // Most lines carry their own line end; one is added only where missing.
    const size_t length = std::strlen(buffer);
    std::fprintf(stderr, length > 0 && buffer[length - 1] == '\n' ? "%s" : "%s\n", buffer);
}

Z3D_LogSink Z3D_SetLogSink(Z3D_LogSink sink) { return g_sink.exchange(sink); }
