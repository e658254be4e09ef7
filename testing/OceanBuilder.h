#pragma once
// A stored Ocean visual written field by field: the visual preamble (kind
// 14, visual flags, box), then the sea's block: version 1, flags (1 GPU,
// 2 blur, 4 waves), grid size N, the two FFT sizes (log2), the parameter
// floats (second layer's scale and amplitude, slope factor and direction,
// vertical and horizontal scale, tiling, time scale, patch length), the sea
// level, the wind (x, y, speed), the texture-coordinate scale, the three
// pass floats and the colours above and below.

#include <cstdint>

#include "testing/BigFileBuilder.h"

namespace qeltest {

struct OceanLayout {
    uint8_t version = 1;
    uint32_t flags = 4;
    uint16_t grid = 64;
    uint8_t heightLog2 = 6, choppyLog2 = 6;
    float secondScale = 1.0f, secondAmplitude = 0.5f, slopeFactor = 1.0f;
    float slopeDirection[3] = {1, 0, 0};
    float verticalScale = 0.01f, horizontalScale = 0.01f, tiling = 1.0f / 32.0f, timeScale = 1.0f;
    float patchLength = 1.0f;
    float seaLevel = 0.0f;
    float wind[3] = {0, 1, 9};
    float uvScale = 0.1f;
    float passFloats[3] = {0, 0, 0};
    uint32_t colourAbove = 0xFF80A0C0u, colourBelow = 0xFF203040u;
    float boxMin[3] = {-10000, -10000, -100}, boxMax[3] = {10000, 10000, 100};
};

// The block after the preamble (for a reader fed directly).
inline Bytes OceanBlock(const OceanLayout& o) {
    ResourceBuilder r;
    r.U8(o.version).U32(o.flags).U16(o.grid).U8(o.heightLog2).U8(o.choppyLog2);
    r.F32(o.secondScale).F32(o.secondAmplitude).F32(o.slopeFactor);
    for (float f : o.slopeDirection) r.F32(f);
    r.F32(o.verticalScale).F32(o.horizontalScale).F32(o.tiling).F32(o.timeScale).F32(o.patchLength);
    r.F32(o.seaLevel);
    for (float f : o.wind) r.F32(f);
    r.F32(o.uvScale);
    for (float f : o.passFloats) r.F32(f);
    r.U32(o.colourAbove).U32(o.colourBelow);
    return r.Payload();
}

inline Bytes OceanVisualFile(const OceanLayout& o) {
    ResourceBuilder r;
    r.U32(14).U16(0);
    for (float f : o.boxMin) r.F32(f);
    for (float f : o.boxMax) r.F32(f);
    for (int k = 0; k < 3; ++k) r.F32(0.5f * (o.boxMin[k] + o.boxMax[k]));
    r.U32(0);
    r.Raw(OceanBlock(o));
    return r.Build();
}

}  // namespace qeltest
