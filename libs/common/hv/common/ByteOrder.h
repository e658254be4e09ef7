#pragma once

// Conversions between the host order (little-endian) and the big-endian
// order of the wire formats. One function per width serves both directions.

#include <cstdint>

namespace hv::common {

constexpr uint8_t ByteSwap8(uint8_t value) { return value; }
constexpr int8_t ByteSwap8(int8_t value) { return value; }

constexpr uint16_t ByteSwap16(uint16_t value) { return __builtin_bswap16(value); }
constexpr int16_t ByteSwap16(int16_t value)
{
    return static_cast<int16_t>(ByteSwap16(static_cast<uint16_t>(value)));
}

constexpr uint32_t ByteSwap32(uint32_t value) { return __builtin_bswap32(value); }
constexpr int32_t ByteSwap32(int32_t value)
{
    return static_cast<int32_t>(ByteSwap32(static_cast<uint32_t>(value)));
}

constexpr uint64_t ByteSwap64(uint64_t value) { return __builtin_bswap64(value); }
constexpr int64_t ByteSwap64(int64_t value)
{
    return static_cast<int64_t>(ByteSwap64(static_cast<uint64_t>(value)));
}

} // namespace hv::common
