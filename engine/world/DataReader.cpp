#include "world/DataReader.h"

#include <cstring>

#include "core/ByteOrder.h"
#include "core/StreamReader.h"

WOR_DataReader::WOR_DataReader(StreamReader& reader) : m_reader(reader) {}

uint64_t WOR_DataReader::Remaining() const {
    uint64_t left = m_reader.Remaining();
    if (m_hasEnd) {
        const uint32_t pos = m_reader.GetPosition();
        const uint64_t toEnd = pos < m_end ? m_end - pos : 0;
        if (toEnd < left) left = toEnd;
    }
    return left;
}

bool WOR_DataReader::Fits(uint64_t count, uint64_t recordSize) const {
    if (!m_ok) return false;
    if (recordSize == 0) return true;
    return count <= Remaining() / recordSize;
}

bool WOR_DataReader::Swapped() const { return m_reader.Swap(); }

bool WOR_DataReader::Take(void* destination, uint64_t count) {
    if (!m_ok) return false;
    if (count > Remaining() || count > 0xFFFFFFFFu) {
        m_ok = false;
        return false;
    }
    if (m_reader.Read(destination, static_cast<uint32_t>(count)) != count) {
        m_ok = false;
        return false;
    }
    return true;
}

bool WOR_DataReader::Bytes(void* destination, uint32_t count) { return Take(destination, count); }

bool WOR_DataReader::Skip(uint64_t count) { return Take(nullptr, count); }

bool WOR_DataReader::U8(uint8_t& v) {
    v = 0;
    return Take(&v, 1);
}

bool WOR_DataReader::U16(uint16_t& v) {
    uint8_t b[2];
    v = 0;
    if (!Take(b, 2)) return false;
    v = LE_ReadU16(b);
    if (m_reader.Swap()) v = BSWAP_U16(v);
    return true;
}

bool WOR_DataReader::U32(uint32_t& v) {
    uint8_t b[4];
    v = 0;
    if (!Take(b, 4)) return false;
    v = LE_ReadU32(b);
    if (m_reader.Swap()) v = BSWAP_U32(v);
    return true;
}

bool WOR_DataReader::F32(float& v) {
    uint32_t bits = 0;
    const bool ok = U32(bits);
    std::memcpy(&v, &bits, 4);
    return ok;
}

bool WOR_DataReader::F32Array(float* v, uint32_t count) {
    if (!Fits(count, 4)) {
        m_ok = false;
        return false;
    }
    // One read for the block, then each word in host order.
    if (!Take(v, uint64_t(count) * 4)) return false;
    const bool swap = m_reader.Swap();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t w = LE_ReadU32(&v[i]);
        if (swap) w = BSWAP_U32(w);
        std::memcpy(&v[i], &w, 4);
    }
    return true;
}

bool WOR_DataReader::U16Array(uint16_t* v, uint32_t count) {
    if (!Fits(count, 2)) {
        m_ok = false;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!U16(v[i])) return false;
    return true;
}
