#pragma once

// Stored curves byte by byte: the four range floats (input minimum and
// maximum, output minimum and maximum), the key word count, the key words
// (five a key: position, value, two shape parameters, then the shape in
// the low and the more-keys flag in the high 16 bits), the flags word and,
// when flag bit 1 is set, one colour word per key. Words follow the byte
// order asked for; a curve resource puts the little-endian resource header
// in front.

#include <cstdint>
#include <cstring>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace qeltest {

struct StoredCurveKey {
    float position = 0, value = 0, p = 0, q = 0;
    uint16_t shape = 1, more = 1;
};

struct StoredCurveLayout {
    float range[4] = {0, 1, 0, 1};
    std::vector<StoredCurveKey> keys;
    // Key words written in place of the keys' when not empty (counts that
    // are no whole keys).
    std::vector<uint32_t> rawWords;
    uint32_t flags = 0;
    std::vector<uint32_t> colours;  // written when flags bit 1 is set
    bool bigEndian = false;
};

inline uint32_t CurveFloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

inline void WriteStoredCurve(ResourceBuilder& b, const StoredCurveLayout& c) {
    for (float f : c.range) b.F32(f);
    if (!c.rawWords.empty()) {
        b.U32(uint32_t(c.rawWords.size()));
        for (uint32_t w : c.rawWords) b.U32(w);
    } else {
        b.U32(uint32_t(c.keys.size() * 5));
        for (const StoredCurveKey& k : c.keys)
            b.F32(k.position).F32(k.value).F32(k.p).F32(k.q).U32(uint32_t(k.shape) | uint32_t(k.more) << 16);
    }
    b.U32(c.flags);
    if (c.flags & 0x2)
        for (uint32_t colour : c.colours) b.U32(colour);
}

// The stored curve alone.
inline Bytes StoredCurveBytes(const StoredCurveLayout& c) {
    ResourceBuilder b(c.bigEndian);
    WriteStoredCurve(b, c);
    return b.Payload();
}

// A curve resource: resource header, then the stored curve as its payload.
inline Bytes CurveResource(const StoredCurveLayout& c) {
    ResourceBuilder b(c.bigEndian);
    WriteStoredCurve(b, c);
    return b.Build();
}

// A rising line: (0, from) to (1, to), linear.
inline StoredCurveLayout LinearStoredCurve(float xMin, float xMax, float yMin, float yMax, float from = 0,
                                           float to = 1) {
    StoredCurveLayout c;
    c.range[0] = xMin;
    c.range[1] = xMax;
    c.range[2] = yMin;
    c.range[3] = yMax;
    c.keys = {{0, from, 0, 0, 1, 1}, {1, to, 0, 0, 1, 0}};
    return c;
}

}  // namespace qeltest
