/*
 * Formats printf-style text to stderr, cut after 511 characters, no newline added.
 */
#include "world/WorldLog.h"

#include <cstdarg>
#include <cstdio>

void WOR_Log(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    fputs(buffer, stderr);
}
