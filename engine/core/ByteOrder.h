/*
 * Swaps the bytes of whole integers, and reads or writes integers one byte at a time in a fixed
 * order. The byte-wise functions use shifts, so their result does not depend on the host's byte
 * order and the pointer needs no alignment.
 */
#pragma once
// Byte order helpers for stored data (always field by field, never by
// casting a struct over the bytes).

#include <cstdint>
#include <cstring>

// The cast cuts what the left shift pushes above bit 15: 0x1234 gives 0x12 | 0x123400, kept as
// 0x3412.
inline uint16_t BSWAP_U16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline uint32_t BSWAP_U32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t BSWAP_U64(uint64_t v) { return __builtin_bswap64(v); }

inline uint32_t LE_ReadU32(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline uint16_t LE_ReadU16(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t BE_ReadU32(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
inline void LE_WriteU32(void* p, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}
