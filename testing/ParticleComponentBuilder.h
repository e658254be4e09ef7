/*
 * Slots calls Block for each slot that is not null, Version50 writes its few fields directly, and
 * Inline calls Stage for each stage. None of the three writes the component version: it only
 * decides which rows appear, so a reader has to be given the same version separately. Each block
 * does store a version of its own, which is independent of the component's. Layout fields that a
 * version lacks are ignored.
 */
#pragma once
// Particle component bodies (what follows the common header) written byte
// by byte from the format's tables: the sub-system slots of versions 51 and
// later, the one keyed sub-system of version 50 and the inline generator of
// versions 42 to 49, with the rows a version lacks left out.

#include <array>
#include <cstdint>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace qeltest::parc {

struct BlockLayout {
    uint32_t version = 6;
    uint32_t flags = 0x107;
    uint8_t id = 1;
    float x = 0;  // the local translation's x
    std::array<uint32_t, 7> settings{};  // 0 to 6
    uint8_t mode = 3, second = 1;
    uint32_t mask = 0;  // block versions 0 to 2
    uint32_t rayCast = 0, generator = 0;
};

// The version tests follow the block's own version. A block of version 6 takes 189 bytes: 9 up to
// the id, 128 of matrices, 16 of translation, 28 of settings and 8 for the two closing keys.
inline void Block(ResourceBuilder& b, const BlockLayout& k) {
    b.U32(k.version).U32(k.flags);
    if (k.version >= 2) b.U8(k.id);
    if (k.version >= 1) {
        for (int m = 0; m < 2; ++m)
            for (int i = 0; i < 16; ++i) b.F32(i % 5 == 0 ? 1.0f : 0.0f);
        b.F32(k.x).F32(0).F32(0).U32(0);
    }
    // Setting 1 came first, alone, in versions 4 and 5; version 6 puts the other six behind it, so
    // the stored order is 1, 0, 2, 3, 4, 5, 6.
    if (k.version >= 4) b.U32(k.settings[1]);
    if (k.version >= 6)
        for (int i : {0, 2, 3, 4, 5, 6}) b.U32(k.settings[size_t(i)]);
    if (k.version <= 2) b.U8(k.mode).U8(k.second).U32(k.mask);
    b.U32(k.rayCast).U32(k.generator);
}

// Versions 51 and later: slots (null: an empty one), then the draw mode
// and mask (52) and the colour and size (53).
struct SlotsLayout {
    uint32_t version = 53;
    // The blocks are not owned: they have to live until Slots returns, and one block may fill
    // several slots.
    std::vector<const BlockLayout*> slots;
    int64_t storedCount = -1;  // -1: the slots' number
    uint8_t mode = 2;
    uint32_t mask = 0x55;
    uint32_t colour = 0xFF102030u;
    float size = 2.5f;
};

inline Bytes Slots(const SlotsLayout& s, bool bigEndian = false) {
    ResourceBuilder b(bigEndian);
    // Any count from 0 up is written as given while the slots stay as they are, so a count of 5
    // over two slots promises three that do not follow.
    b.U32(s.storedCount < 0 ? uint32_t(s.slots.size()) : uint32_t(s.storedCount));
    for (const BlockLayout* k : s.slots) {
        // An empty slot is just this zero word, with no block behind it.
        b.U32(k ? 1 : 0);
        if (k) Block(b, *k);
    }
    if (s.version >= 52) b.U8(s.mode).U32(s.mask);
    if (s.version >= 53) b.U32(s.colour).F32(s.size);
    return b.Payload();
}

// These 14 bytes are the same five fields, in the same order, that close a block of versions 0 to
// 2, with no slot count or presence word before them.
inline Bytes Version50(uint8_t mode, uint8_t second, uint32_t mask, uint32_t rayCast, uint32_t generator,
                       bool bigEndian = false) {
    ResourceBuilder b(bigEndian);
    b.U8(mode).U8(second).U32(mask).U32(rayCast).U32(generator);
    return b.Payload();
}

struct InlineStage {
    bool marker = false;
    uint32_t headerVersion = 0;
    uint16_t a = 7, b = 9;
    float c = 0.5f, d = 0.75f;
    // Bases of eight stored pairs: Stage adds 0 to 7 to the whole word, so carries cross bytes and
    // 0xFF0000FF is followed by 0xFF000100.
    uint32_t keyA = 0xFF0000FFu, keyB = 0xFF00FF00u;
    float e = 0.1f, f = 0.2f, g = 0.3f, h = 0.4f;
    std::array<uint16_t, 8> eight{3, 4, 4, 0, 0, 1, 1, 0};  // version 43 on
    uint16_t axisA = 5, axisB = 6;
    std::array<uint32_t, 25> curves{};  // keys 1 to 25 in stored order
};

struct InlineLayout {
    uint32_t version = 49;
    uint32_t material = 0;
    uint32_t flags = 0x40, maxPart = 200;
    float rate = 30;
    float speedMin = 1, speedMax = 2, angle1 = 0.1f, angle2 = 0.2f, angleMin = 0.3f, angleMax = 0.4f;
    float initMin = 0.5f, initMax = 0.6f;
    float radiusMin = 0.25f;
    std::array<float, 3> accMin{0, 0, -1}, accMax{0, 0, -2};
    uint8_t emission = 5, secondKind = 14, visualMode = 4, drawKind = 6;
    float simTime = 0.05f;
    uint32_t genOnce = 0, mesh = 0;
    uint32_t trailNumOlds = 3, trailMode = 2;
    float trailTimer = 0.1f;
    uint16_t trailWord = 1, trailColourMode = 2;
    float mulX = 1.5f, mulY = 2.5f;
    uint32_t secondMesh = 0, geomType = 0;
    float lifeTime = 2;
    uint32_t emitterCount = 50;
    uint8_t secondByte = 9;
    uint32_t mask = 0x77;  // version 45 on
    float rotate = 0.125f;
    float pivotX = 1, pivotY = 2;  // version 44 on
    std::array<uint32_t, 12> curves{};
    std::array<uint32_t, 4> links{3, 4, 5, 6};
    // Shape data by the emission byte's kind: point 3, box 10 (min, max,
    // centre, 4 bytes), sphere 5 (radius, centre, 4), cylinder 6.
    std::vector<float> shape{1.5f, 0, 0, 1, 0};
    std::array<uint32_t, 8> recordTypes{1, 0, 0, 0, 0, 0, 0, 0};
    std::vector<InlineStage> stages{InlineStage{}};
    int64_t storedStages = -1;
    std::array<float, 9> box{-1, -2, -3, 1, 2, 3, 0, 0, 0};  // min, max, centre
    uint32_t rayCast = 0x02000099;
};

inline void Stage(ResourceBuilder& b, const InlineStage& s, uint32_t version) {
    b.U32(0);
    for (int i = 0; i < 64; ++i) b.U8(0);
    b.U32(0).U32(0);
    // The marker form puts three words before its filler, giving 128 bytes for header version 0
    // and 148 above it, against 116 zero bytes without a marker.
    if (s.marker) {
        b.U32(0xC0DEC0DEu).U32(s.headerVersion).U32(0);
        for (int i = 0; i < (s.headerVersion > 0 ? 136 : 116); ++i) b.U8(0xEE);
    } else {
        for (int i = 0; i < 116; ++i) b.U8(0);
    }
    b.U16(s.a).U16(s.b).F32(s.c).F32(s.d);
    for (int k = 0; k < 8; ++k) b.U32(s.keyA + uint32_t(k)).U32(s.keyB + uint32_t(k));
    b.U32(s.curves[0]).U32(s.curves[1]);
    b.F32(s.e).F32(s.f).F32(s.g).F32(s.h);
    // Keys 0 and 1 are already written, ahead of the four floats.
    for (size_t k = 2; k < s.curves.size(); ++k) b.U32(s.curves[k]);
    if (version >= 43)
        for (uint16_t w : s.eight) b.U16(w);
    b.U16(s.axisA).U16(s.axisB);
}

inline Bytes Inline(const InlineLayout& g, bool bigEndian = false) {
    ResourceBuilder b(bigEndian);
    b.U32(0xAAAAAAAAu).U32(g.material).U32(g.flags).U32(g.maxPart).F32(g.rate);
    for (float f : {g.speedMin, g.speedMax, g.angle1, g.angle2, g.angleMin, g.angleMax, g.initMin, g.initMax})
        b.F32(f);
    b.F32(g.radiusMin);
    for (float f : g.accMin) b.F32(f);
    for (float f : g.accMax) b.F32(f);
    b.U8(g.emission).U8(g.secondKind).U8(g.visualMode).U8(g.drawKind);
    b.F32(g.simTime).U32(g.genOnce).U32(g.mesh);
    b.U32(48).F32(100).F32(0);
    b.U32(g.trailNumOlds).F32(g.trailTimer).U16(g.trailWord).U16(g.trailColourMode);
    if (g.version >= 46) b.U32(g.trailMode);
    b.F32(g.mulX).F32(g.mulY).U32(g.secondMesh).U32(g.geomType).F32(g.lifeTime).U32(g.emitterCount);
    b.F32(0.7f).F32(1).F32(1);
    b.U8(g.secondByte);
    if (g.version >= 45) b.U32(g.mask);
    b.F32(g.rotate);
    if (g.version >= 44) b.F32(g.pivotX).F32(g.pivotY);
    for (uint32_t k : g.curves) b.U32(k);
    // The fixed words here and around the links differ from one another, so a reader that is off
    // by a word returns a recognisably wrong key.
    for (int i = 0; i < 4; ++i) b.U32(0x100u + uint32_t(i));
    b.U32(0x200);
    for (uint32_t l : g.links) b.U32(l);
    b.U32(0x300);
    // Nothing checks the length against the emission byte; a caller that changes one has to change
    // the other, or all later rows shift.
    for (float f : g.shape) b.F32(f);
    // All eight records are written in full, 68 bytes each, even for type 0. The values tell the
    // records' types apart: type 1 holds 100 to 115, type 0 holds 0 to 15.
    for (uint32_t t : g.recordTypes) {
        b.U32(t);
        for (int i = 0; i < 16; ++i) b.F32(float(t) * 100 + float(i));
    }
    b.U32(g.storedStages < 0 ? uint32_t(g.stages.size()) : uint32_t(g.storedStages));
    for (const InlineStage& s : g.stages) Stage(b, s, g.version);
    for (float f : g.box) b.F32(f);
    b.U32(0);
    b.U32(g.rayCast);
    return b.Payload();
}

}  // namespace qeltest::parc
