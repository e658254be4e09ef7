/*
 * Decodes scalars, arrays and the stored transform by wrapping the stream's own reads in two
 * steps. Check or Fits compares the wanted size with what Remaining reports, then Took books the
 * outcome, either latching the failure in m_ok or moving the cached count forward. The cache is
 * tied to a stream position, so a read made directly on the stream in between is noticed and the
 * count is fetched anew.
 */
#include "world/DataReader.h"

#include <cstring>

#include "core/StreamReader.h"
#include "core/math/Transform.h"

namespace {

// Stored 32-bit words in the stream's byte order, decoded in one pass over
// bytes read at once (a stream read per field costs more than the field).
void DecodeWords(const uint8_t* bytes, uint32_t* words, uint32_t count, bool swap) {
    // Bytes 12 34 56 78 (hex) give 0x12345678 when swapped and 0x78563412 when not. Built from
    // shifts, the result does not depend on the host's byte order.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* b = bytes + size_t(i) * 4;
        words[i] = swap ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
                        : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
    }
}

}  // namespace

WOR_DataReader::WOR_DataReader(StreamReader& reader) : m_reader(reader) {}

uint64_t WOR_DataReader::Remaining() const {
    const uint32_t pos = m_reader.GetPosition();
    if (m_leftKnown && pos == m_at) return m_left;
    uint64_t left = m_reader.Remaining();
    // The nearer end wins: with m_end 100, position 90 and 50 bytes in the stream, 10 are left. A
    // position past m_end gives 0 instead of wrapping below zero.
    if (m_hasEnd) {
        const uint64_t toEnd = pos < m_end ? m_end - pos : 0;
        if (toEnd < left) left = toEnd;
    }
    m_left = left;
    m_at = pos;
    m_leftKnown = true;
    return left;
}

bool WOR_DataReader::Fits(uint64_t count, uint64_t recordSize) const {
    if (!m_ok) return false;
    if (recordSize == 0) return true;
    // Dividing cannot overflow as a product could: 10 bytes left hold two 4-byte records, so a
    // count of 3 is refused.
    return count <= Remaining() / recordSize;
}

// The byte decoding is the StreamReader's; this only checks the bytes are
// there first and keeps the failure.
bool WOR_DataReader::Check(uint64_t count) {
    if (!m_ok) return false;
    // The 32-bit limit matters to Skip, whose 64-bit count is narrowed for the stream.
    if (count > Remaining() || count > UINT32_MAX) m_ok = false;
    return m_ok;
}

bool WOR_DataReader::Took(bool ok, uint64_t count) {
    if (!ok) {
        m_ok = false;
        m_leftKnown = false;
        return false;
    }
    if (m_leftKnown) {
        m_left -= count;
        m_at += static_cast<uint32_t>(count);
    }
    return true;
}

bool WOR_DataReader::Bytes(void* destination, uint32_t count) {
    return Check(count) && Took(m_reader.ReadExact(destination, count), count);
}

bool WOR_DataReader::Skip(uint64_t count) {
    return Check(count) && Took(m_reader.Skip(static_cast<uint32_t>(count)), count);
}

bool WOR_DataReader::U8(uint8_t& v) {
    v = 0;
    return Check(1) && Took(m_reader.ReadU8(v), 1);
}

bool WOR_DataReader::U16(uint16_t& v) {
    v = 0;
    return Check(2) && Took(m_reader.ReadU16(v), 2);
}

bool WOR_DataReader::U32(uint32_t& v) {
    v = 0;
    return Check(4) && Took(m_reader.ReadU32(v), 4);
}

bool WOR_DataReader::F32(float& v) {
    v = 0.0f;
    return Check(4) && Took(m_reader.ReadF32(v), 4);
}

bool WOR_DataReader::F32Array(float* v, uint32_t count) {
    if (!Fits(count, 4)) {
        m_ok = false;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!Took(m_reader.ReadF32(v[i]), 4)) return false;
    return true;
}

bool WOR_DataReader::U16Array(uint16_t* v, uint32_t count) {
    if (!Fits(count, 2)) {
        m_ok = false;
        return false;
    }
    constexpr uint32_t kPiece = 64;
    uint8_t bytes[kPiece * 2];
    const bool swap = m_reader.Swap();
    // 150 values are read in pieces of 64, 64 and 22, so the stack buffer stays at 128 bytes.
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < kPiece ? count - done : kPiece;
        if (!Took(m_reader.ReadExact(bytes, n * 2), n * 2)) return false;
        for (uint32_t i = 0; i < n; ++i)
            v[done + i] = swap ? uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1])
                               : uint16_t(bytes[2 * i + 1] << 8 | bytes[2 * i]);
        done += n;
    }
    return true;
}

// The layout of LOA_ReadTransform: scaled rotation (16 floats), rotation
// (16 floats), position (3 floats), flags word.
bool WOR_DataReader::Transform(mth::Transform& t) {
    static_assert(kTransformSize == 36 * 4);
    uint8_t bytes[kTransformSize];
    if (!Check(kTransformSize) || !Took(m_reader.ReadExact(bytes, kTransformSize), kTransformSize)) return false;
    uint32_t w[36];
    DecodeWords(bytes, w, 36, m_reader.Swap());
    // Reached only with the whole record read, so a failure leaves t untouched. memcpy carries the
    // float bit patterns over unchanged.
    std::memcpy(&t.scaled.m[0][0], w, 64);
    std::memcpy(&t.rotation.m[0][0], w + 16, 64);
    float p[3];
    std::memcpy(p, w + 32, 12);
    t.position = {p[0], p[1], p[2]};
    t.flags = w[35];
    return true;
}
