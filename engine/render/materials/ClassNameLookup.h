#pragma once

// How the renderer's class managers find a class by a lookup name: letter
// case ignored; a name without the class prefix is tried with it first
// (against every class), then as given. A lookup name longer than
// maxLength characters, the prefix included, finds nothing.

#include <strings.h>

#include <cstdint>
#include <cstring>

// nameOf(i): the full class name of class i. Answers the index, or -1.
template <typename NameOf>
int32_t Z3D_FindClassName(const char* name, const char* prefix, size_t maxLength, uint32_t count, NameOf nameOf) {
    if (name == nullptr) return -1;
    const size_t prefixLength = strlen(prefix);
    const size_t length = strnlen(name, maxLength + 1);
    if (length > maxLength) return -1;
    if (strncasecmp(name, prefix, prefixLength) != 0 && length + prefixLength <= maxLength) {
        // Compared piecewise rather than through a prefixed copy, so that
        // no name length can overrun a buffer.
        for (uint32_t i = 0; i < count; ++i) {
            const char* c = nameOf(i);
            if (strncasecmp(c, prefix, prefixLength) == 0 && strcasecmp(c + prefixLength, name) == 0)
                return int32_t(i);
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        if (strcasecmp(nameOf(i), name) == 0) return int32_t(i);
    return -1;
}
