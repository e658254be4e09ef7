#pragma once
// Typed fields of a component's stored record, read in the data's byte
// order: the first short read fails the record, and every read after it
// gives 0.

#include <cstdint>

#include "core/StreamReader.h"
#include "core/math/Vector3.h"

struct MDF_Fields {
    StreamReader& r;
    bool ok = true;
    uint32_t U32() {
        uint32_t v = 0;
        ok = ok && r.ReadU32(v);
        return v;
    }
    uint16_t U16() {
        uint16_t v = 0;
        ok = ok && r.ReadU16(v);
        return v;
    }
    uint8_t U8() {
        uint8_t v = 0;
        ok = ok && r.ReadU8(v);
        return v;
    }
    float F32() {
        float v = 0;
        ok = ok && r.ReadF32(v);
        return v;
    }
    mth::Vector3 Vec() {
        const float x = F32(), y = F32(), z = F32();
        return {x, y, z};
    }
    void Skip(uint32_t n) { ok = ok && r.Skip(n); }
    // Whether that many bytes are still there (a stored count is outside
    // input and may claim more).
    bool Fits(uint64_t bytes) const { return ok && bytes <= r.Remaining(); }
};
