/*
 * Decodes integers and floats from a stream, treating stored bytes as little-endian and reversing
 * them when swap_ is set. Read and ReadSection pass the delivered bytes to the listener as stored,
 * before any swap.
 */
#include "core/StreamReader.h"

#include <cstring>

#include "core/ByteOrder.h"

StreamReaderListener::~StreamReaderListener() = default;

uint32_t StreamReader::Read(void* destination, uint32_t count) {
    if (!stream_) return 0;
    const uint32_t n = stream_->Read(destination, count);
    // Skips and empty reads are not reported; a short read reports just the n bytes that arrived.
    if (destination && n && listener_) listener_->OnRead(destination, n);
    return n;
}

uint32_t StreamReader::ReadSection(void* destination, uint32_t count, uint32_t kind) {
    if (!stream_) return 0;
    const uint32_t n = stream_->ReadSection(destination, count, kind);
    if (destination && n && listener_ && kind != Stream::kReadDebugOnly) listener_->OnRead(destination, n);
    return n;
}

bool StreamReader::ReadU8(uint8_t& value) {
    value = 0;
    return ReadExact(&value, 1);
}

bool StreamReader::ReadU16(uint16_t& value) {
    uint8_t b[2];
    if (!ReadExact(b, 2)) {
        value = 0;
        return false;
    }
    value = LE_ReadU16(b);
    if (swap_) value = BSWAP_U16(value);
    return true;
}

bool StreamReader::ReadU32(uint32_t& value) {
    // On failure value is already 0. With swap_ set, bytes 12 34 56 78 load as 0x78563412 and
    // become 0x12345678.
    if (!ReadU32LE(value)) return false;
    if (swap_) value = BSWAP_U32(value);
    return true;
}

bool StreamReader::ReadU32LE(uint32_t& value) {
    uint8_t b[4];
    if (!ReadExact(b, 4)) {
        value = 0;
        return false;
    }
    value = LE_ReadU32(b);
    return true;
}

bool StreamReader::ReadS32(int32_t& value) {
    uint32_t u;
    const bool ok = ReadU32(u);
    value = int32_t(u);
    return ok;
}

bool StreamReader::ReadF32(float& value) {
    uint32_t u;
    const bool ok = ReadU32(u);
    // Any swap was done on the integer, so only finished bits become a float.
    std::memcpy(&value, &u, 4);
    return ok;
}

bool StreamReader::ReadU32Array(uint32_t* values, uint32_t count) {
    // The largest count that still fits: 0x3FFFFFFF * 4 is 0xFFFFFFFC, and one more would wrap to
    // 0.
    if (count > 0x3FFFFFFFu) return false;
    if (!values) return Skip(count * 4);
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadU32(values[i])) return false;
    return true;
}
