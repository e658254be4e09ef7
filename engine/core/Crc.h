#pragma once
// Content checksums: CRC-32 (IEEE 802.3, reflected) and CRC-64 (ECMA-182
// polynomial, most significant bit first), both started from all ones with
// the result inverted. Name hashes use the same functions.

#include <cstddef>
#include <cstdint>

// Whole buffer.
uint32_t CRC_Crc32(const void* data, size_t size);
uint64_t CRC_Crc64(const void* data, size_t size);

// Piecewise: state = CRC_Crc32Begin(); state = CRC_Crc32Update(state, ...);
// result = CRC_Crc32End(state).
constexpr uint32_t CRC_Crc32Begin() { return 0xFFFFFFFFu; }
uint32_t CRC_Crc32Update(uint32_t state, const void* data, size_t size);
constexpr uint32_t CRC_Crc32End(uint32_t state) { return ~state; }

constexpr uint64_t CRC_Crc64Begin() { return ~0ull; }
uint64_t CRC_Crc64Update(uint64_t state, const void* data, size_t size);
constexpr uint64_t CRC_Crc64End(uint64_t state) { return ~state; }

// One byte into a CRC-64 state (used by hashes that transform bytes first).
uint64_t CRC_Crc64Byte(uint64_t state, uint8_t byte);

// Jenkins' one-at-a-time hash of the words' bytes, lowest byte of each word
// first, from 0 (table keys; not a checksum).
uint32_t CRC_OneAtATimeWords(const uint32_t* words, size_t count);
