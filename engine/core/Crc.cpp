/*
 * Computes a 32-bit and a 64-bit CRC from tables built at compile time, and a separate
 * shift-and-add hash over words. The update functions take and return the running state, so data
 * may be fed in pieces between the begin and end steps; CRC_Crc32 and CRC_Crc64 do all three at
 * once.
 */
#include "core/Crc.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Lowest bit first, shifting right: entry 128 reaches 1 after seven shifts, and the eighth
        // leaves the polynomial itself.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr uint64_t kEcma182 = 0x42F0E1EBA9EA3693ull;

constexpr std::array<uint64_t, 256> MakeCrc64Table() {
    std::array<uint64_t, 256> t{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t c = i << 56;
        // Highest bit first, the opposite direction to the 32-bit table, so CRC_Crc64Byte indexes
        // with the state's top byte and shifts left.
        for (int k = 0; k < 8; ++k) c = (c & (1ull << 63)) ? (c << 1) ^ kEcma182 : c << 1;
        t[i] = c;
    }
    return t;
}

constexpr auto kCrc32Table = MakeCrc32Table();
constexpr auto kCrc64Table = MakeCrc64Table();

}  // namespace

uint32_t CRC_Crc32Update(uint32_t state, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) state = kCrc32Table[(state ^ p[i]) & 0xFF] ^ (state >> 8);
    return state;
}

uint64_t CRC_Crc64Byte(uint64_t state, uint8_t byte) {
    return kCrc64Table[((state >> 56) ^ byte) & 0xFF] ^ (state << 8);
}

uint64_t CRC_Crc64Update(uint64_t state, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) state = CRC_Crc64Byte(state, p[i]);
    return state;
}

uint32_t CRC_Crc32(const void* data, size_t size) {
    return CRC_Crc32End(CRC_Crc32Update(CRC_Crc32Begin(), data, size));
}

uint64_t CRC_Crc64(const void* data, size_t size) {
    return CRC_Crc64End(CRC_Crc64Update(CRC_Crc64Begin(), data, size));
}

uint32_t CRC_OneAtATimeWords(const uint32_t* words, size_t count) {
    uint32_t h = 0;
    for (size_t w = 0; w < count; ++w)
        for (uint32_t b = 0; b < 4; ++b) {
            // Takes bytes from low to high by shifting, so the hash is the same on any host:
            // 0x04030201 feeds 1, 2, 3, 4. The count is in words.
            h += (words[w] >> (8 * b)) & 0xFF;
            h += h << 10;
            h ^= h >> 6;
        }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}
