#include "world/DataReader.h"

#include "bigfile/LoaRead.h"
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

// The byte decoding is the StreamReader's; this only checks the bytes are
// there first and keeps the failure.
bool WOR_DataReader::Check(uint64_t count) {
    if (!m_ok) return false;
    if (count > Remaining() || count > UINT32_MAX) m_ok = false;
    return m_ok;
}

bool WOR_DataReader::Keep(bool ok) {
    if (!ok) m_ok = false;
    return ok;
}

bool WOR_DataReader::Bytes(void* destination, uint32_t count) {
    return Check(count) && Keep(m_reader.ReadExact(destination, count));
}

bool WOR_DataReader::Skip(uint64_t count) {
    return Check(count) && Keep(m_reader.Skip(static_cast<uint32_t>(count)));
}

bool WOR_DataReader::U8(uint8_t& v) {
    v = 0;
    return Check(1) && Keep(m_reader.ReadU8(v));
}

bool WOR_DataReader::U16(uint16_t& v) {
    v = 0;
    return Check(2) && Keep(m_reader.ReadU16(v));
}

bool WOR_DataReader::U32(uint32_t& v) {
    v = 0;
    return Check(4) && Keep(m_reader.ReadU32(v));
}

bool WOR_DataReader::F32(float& v) {
    v = 0.0f;
    return Check(4) && Keep(m_reader.ReadF32(v));
}

bool WOR_DataReader::F32Array(float* v, uint32_t count) {
    if (!Fits(count, 4)) {
        m_ok = false;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!Keep(m_reader.ReadF32(v[i]))) return false;
    return true;
}

bool WOR_DataReader::U16Array(uint16_t* v, uint32_t count) {
    if (!Fits(count, 2)) {
        m_ok = false;
        return false;
    }
    return Keep(LOA_ReadU16Array(m_reader, v, count) == count * 2);
}

bool WOR_DataReader::Transform(mth::Transform& t) {
    return Check(kTransformSize) && Keep(LOA_ReadTransform(m_reader, t) == kTransformSize);
}
