#pragma once
// The bit-packed MATRIX and CXFORM records, read by any bit reader with
// U(n), S(n) and Align(): the reader of definitions and the timeline's tag
// cursor share them. Both start on a byte and end aligned.

#include <cstdint>

#include "Core.h"

namespace swfcore {

template <class BitReader>
Matrix ReadMatrixFields(BitReader& b) {
    Matrix m;
    if (b.U(1)) {
        const uint32_t n = b.U(5);
        m.a = b.S(n) / 65536.0;
        m.d = b.S(n) / 65536.0;
    }
    if (b.U(1)) {
        const uint32_t n = b.U(5);
        m.b = b.S(n) / 65536.0;
        m.c = b.S(n) / 65536.0;
    }
    const uint32_t n = b.U(5);
    m.tx = b.S(n);
    m.ty = b.S(n);
    b.Align();
    return m;
}

// `channels` is 3 without alpha, 4 with.
template <class BitReader>
ColorTransform ReadColorTransformFields(BitReader& b, int channels) {
    ColorTransform cx;
    const bool add = b.U(1), mul = b.U(1);
    const uint32_t n = b.U(4);
    if (mul)
        for (int i = 0; i < channels; ++i) cx.mul[i] = int16_t(b.S(n));
    if (add)
        for (int i = 0; i < channels; ++i) cx.add[i] = int16_t(b.S(n));
    b.Align();
    return cx;
}

}  // namespace swfcore
