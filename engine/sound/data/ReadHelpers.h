#pragma once

// Small steps the sound-data readers share.

#include <bit>
#include <cstdint>
#include <cstdio>

#include "core/StreamReader.h"

namespace snd {

// The bits of a stored flag word the data takes.
constexpr uint16_t kStoredFlagsMask = 0x1F9C;

inline bool SND_ReadF32Bits(StreamReader& r, float& out) {
    uint32_t bits;
    if (!r.ReadU32(bits)) return false;
    out = std::bit_cast<float>(bits);
    return true;
}

// A refusal, logged with the key; answers false.
inline bool SND_RefuseData(uint32_t key, const char* what) {
    std::fprintf(stderr, "[Sound] %08X: %s\n", key, what);
    return false;
}

// A stored 16-bit flag word merged into the data's flags.
inline bool SND_ReadStoredFlags(StreamReader& r, uint16_t& flags) {
    uint16_t f;
    if (!r.ReadU16(f)) return false;
    flags = uint16_t((flags & ~kStoredFlagsMask) | (f & kStoredFlagsMask));
    return true;
}

// A skipped table: a count and, with sized, a record size (else 4 bytes).
inline bool SND_SkipTable(StreamReader& r, bool sized) {
    uint32_t n, size = 4;
    if (!r.ReadU32(n) || (sized && !r.ReadU32(size))) return false;
    const uint64_t bytes = uint64_t(n) * size;
    return bytes <= 0xFFFFFFFFull && r.Skip(uint32_t(bytes));
}

}  // namespace snd
