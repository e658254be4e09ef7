/*
 * Each function fills its own ResourceBuilder with fixed values and returns the payload, sharing
 * no state with the others. Lengths and indices are literals next to the data they describe, so a
 * change to one has to be matched by hand in the other, and an added or dropped field shifts
 * everything behind it.
 */
#pragma once
// Well-formed bodies of the four navigation readers (collision map,
// grid, waypoint network, material table), built field by field; the
// readers' damaged-input test and the fuzz seed corpora start from them.

#include "testing/BigFileBuilder.h"

namespace qeltest {

inline Bytes CoiSeed() {
    ResourceBuilder b;
    b.U32(0).U32(1).U32(2).U32(3).U16(2).U16(0).U32(0xFFFFFFFF).U16(1);
    b.U32(1).U16(1);
    for (int i = 0; i < 6; ++i) b.F32(float(i));
    b.U16(0).U16(0).U32(0).U32(0);
    b.U16(0);
    for (int i = 0; i < 16; ++i) b.U32(0);
    b.F32(0.5f).F32(0.5f).U32(1).U32(1).U8(1).U16(1).U16(0).U16(0).U16(0).U16(0);
    b.U16(1).U32(0).U16(0xFFFF).U16(3).U16(0).U16(1).U16(2).F32(1).F32(1).F32(1);
    for (int p = 0; p < 3; ++p) b.U32(uint32_t(p)).U32(uint32_t(p)).F32(0);
    b.U16(2);
    for (uint16_t n = 0; n < 2; ++n) b.U16(0).U16(n).U32(0).U16(1).U16(0).U16(0).F32(0).U16(0);
    b.U16(1).U16(0).U16(1).F32(1).U32(0).U16(1).U32(0).U16(0);
    b.U32(0).U16(1).U16(0).U16(0);
    for (int i = 0; i < 6; ++i) b.F32(0);
    return b.Payload();
}

inline Bytes GridSeed() {
    ResourceBuilder b;
    b.F32(0).F32(0).F32(0).F32(0).F32(0).F32(1);
    b.U16(2).U16(2).U16(1).U16(1).U16(0).U16(0).U8(4).U8(4);
    b.U32(0).U32(6).U32(0xFFFFFFFF).U32(0);
    // This length has to equal the number of bytes in the list below, here 12.
    b.U32(12);
    for (uint8_t v : {6, 0, 0, 0, 0xD0, 3, 6, 0, 0, 0, 0x50, 0x10}) b.U8(v);
    return b.Payload();
}

inline Bytes NetSeed() {
    ResourceBuilder b;
    b.U32(3).U32(1).U32(2).U32(1).U32(1).U32(2).U32(0).U32(2).U32(1).U32(0).U32(0).U32(0);
    b.U32(0).U32(0).U32(0).U32(0);
    return b.Payload();
}

inline Bytes TableSeed() {
    ResourceBuilder b;
    b.U32(2).U32(1);
    for (uint32_t id : {1u, 5u}) {
        b.U32(id);
        // The words hold their own index, 0 to 37, so a record takes 4 + 152 = 156 bytes.
        for (int i = 0; i < 38; ++i) b.U32(uint32_t(i));
    }
    return b.Payload();
}

}  // namespace qeltest
