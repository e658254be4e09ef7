#pragma once
// What the navigation readers' fuzz targets share: the first byte picks
// the byte order (bit 0) and, for the collision map, bits 1-5 its data
// version; the rest is the body.

#include <cstddef>
#include <cstdint>

#include "core/Stream.h"
#include "core/StreamReader.h"

template <typename F>
int NavFuzz(const uint8_t* data, size_t size, F read) {
    if (size < 1 || size > (1u << 20)) return 0;
    MemoryStream stream(data + 1, uint32_t(size - 1));
    StreamReader reader(&stream, (data[0] & 1) != 0);
    read(reader, uint16_t((data[0] >> 1) & 0x1F));
    return 0;
}
