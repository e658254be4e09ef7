#pragma once

// Stored forms written byte by byte for the sound-data readers' tests, and
// a read of them through a StreamReader.

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"

namespace sndtest {

// Little-endian bytes.
struct Le {
    std::vector<uint8_t> b;
    Le& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Le& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Le& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Le& I32(int32_t v) { return U32(uint32_t(v)); }
    Le& F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Le& Zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

template <typename Fn>
bool ReadWith(const Le& bytes, Fn read) {
    MemoryStream s(bytes.b.data(), uint32_t(bytes.b.size()));
    StreamReader r(&s);
    return read(r);
}

}  // namespace sndtest
