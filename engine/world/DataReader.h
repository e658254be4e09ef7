#pragma once

// Field reader of the world model's stored formats over a StreamReader.
// Every read checks the bytes left in the stream first, so that no count or
// offset from the data makes the reader run past its end; a failed read
// leaves the reader failed and every later read fails too.

#include <cstdint>

class StreamReader;
namespace mth {
struct Transform;
}

class WOR_DataReader {
public:
    explicit WOR_DataReader(StreamReader& reader);

    bool U8(uint8_t& v);
    bool U16(uint16_t& v);
    bool U32(uint32_t& v);
    bool F32(float& v);
    bool F32Array(float* v, uint32_t count);
    bool U16Array(uint16_t* v, uint32_t count);
    bool Bytes(void* destination, uint32_t count);  // copied as stored
    bool Skip(uint64_t count);
    // The stored transform (LOA_ReadTransform's 144 bytes).
    bool Transform(mth::Transform& t);
    // Whether count records of recordSize bytes are left (no overflow).
    bool Fits(uint64_t count, uint64_t recordSize) const;
    bool Ok() const { return m_ok; }
    // The bytes a read may still take (0 once failed).
    uint64_t Left() const { return m_ok ? Remaining() : 0; }
    StreamReader& Reader() { return m_reader; }
    // Reads end at this stream position (the end of a payload), whatever
    // the stream holds behind it.
    void SetEnd(uint32_t endPosition) {
        m_end = endPosition;
        m_hasEnd = true;
        m_leftKnown = false;
    }

private:
    static constexpr uint32_t kTransformSize = 144;
    uint64_t Remaining() const;
    bool Check(uint64_t count);
    // Keeps the outcome of a read of count bytes (checked before).
    bool Took(bool ok, uint64_t count);
    StreamReader& m_reader;
    bool m_ok = true;
    bool m_hasEnd = false;
    uint32_t m_end = 0;
    // The bytes left at stream position m_at, counted down by the reads
    // here; a read elsewhere moves the stream away from m_at and they are
    // asked of the stream again.
    mutable bool m_leftKnown = false;
    mutable uint64_t m_left = 0;
    mutable uint32_t m_at = 0;
};
