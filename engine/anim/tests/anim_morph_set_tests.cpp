// The morph set read from hand-made bytes, a row per version branch, and
// the mixer's expansion, merge and blend toward the previous list.

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "anim/actions/ActionsMdf.h"
#include "anim/actions/MorphSet.h"
#include "core/Stream.h"
#include "core/StreamReader.h"

namespace {

struct Bytes {
    bool big = false;
    std::vector<uint8_t> b;
    Bytes& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& U16(uint16_t v) { return big ? U8(uint8_t(v >> 8)).U8(uint8_t(v)) : U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Bytes& U32(uint32_t v) { return big ? U16(uint16_t(v >> 16)).U16(uint16_t(v)) : U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Bytes& F32(float f) { return U32(std::bit_cast<uint32_t>(f)); }
    Bytes& Skip(uint32_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // The identity curve over 0..1: two linear keys.
    Bytes& Curve() {
        F32(0).F32(1).F32(0).F32(1).U32(10);
        for (float f : {0.f, 0.f, 0.f, 0.f}) F32(f);
        U32(1 | (1u << 16));
        for (float f : {1.f, 1.f, 0.f, 0.f}) F32(f);
        U32(1);
        return U32(0);
    }
};

// A set of one bit set, two targets, one group, one binding and three
// expressions: 0 a compound (id 7) over the leaves 1 and 2.
Bytes Set(bool big, uint16_t version, uint32_t slot = 3, uint32_t child = 2, uint32_t thirdKind = 2) {
    Bytes s{big, {}};
    s.U16(version).U8(1).U8(uint8_t(slot)).U32(2).U32(0xF0).U32(0x0F).Skip(24);
    s.U32(2).U32(0).U32(0).Skip(64).U32(1).U32(5).Skip(64);
    s.U32(1);
    if (version > 2) s.U32(0xABCD1234);
    else s.U16(0x1234);
    s.U32(1).U16(40);
    s.U32(1).U32(0).U32(0).U32(11);
    s.U32(3).U32(0).U32(2).U32(thirdKind);
    // Compound.
    s.Skip(64);
    if (version != 0) s.Skip(4);
    if (version < 2) s.U8(0);
    s.U32(2);
    for (uint32_t c : {1u, child}) {
        s.U32(c);
        if (version >= 2) s.U8(0);
    }
    s.U32(7);
    // Two leaves, the first with a curve in the old versions.
    for (uint32_t leaf = 0; leaf < 2; ++leaf) {
        s.Skip(64);
        if (version != 0) s.Skip(4);
        s.U32(leaf).U32(0);
        if (version < 2) {
            s.U32(0);
            s.Curve();
        }
    }
    return s;
}

bool Read(const Bytes& b, ACT_MorphSet& set) {
    MemoryStream m(b.b.data(), uint32_t(b.b.size()));
    StreamReader r(&m, b.big);
    return ACT_ReadMorphSet(r, set, 0x30);
}

TEST(MorphSetReader, EveryVersionBranchInBothByteOrders) {
    for (bool big : {false, true})
        for (uint16_t version : {0, 1, 2, 3}) {
            ACT_MorphSet set;
            ASSERT_TRUE(Read(Set(big, version), set)) << big << " " << version;
            EXPECT_EQ(set.bitSets[3], (std::vector<uint32_t>{0xF0, 0x0F}));
            ASSERT_EQ(set.targets.size(), 2u);
            EXPECT_EQ(set.targets[1].kind, 1u);
            EXPECT_EQ(set.groups[0].nameKey, version > 2 ? 0xABCD1234u : 0x1234u);
            EXPECT_EQ(set.groups[0].entries, std::vector<uint16_t>{40});
            EXPECT_EQ(set.bindings[0].slotValue, 11u);
            ASSERT_EQ(set.expressions.size(), 3u);
            EXPECT_EQ(set.idTable[7], 0);
            EXPECT_EQ(set.expressions[1]->parent, 0);
            // The old versions' leaf curves end on the parent's links.
            EXPECT_EQ(set.expressions[0]->children[0].curve != nullptr, version < 2);
            EXPECT_EQ(set.expressions[1]->curve, nullptr);
        }
}

TEST(MorphSetReader, BrokenSetsAreRefusedAndAnUnknownKindStops) {
    ACT_MorphSet slot, child, kind;
    EXPECT_FALSE(Read(Set(false, 2, 64), slot));
    EXPECT_FALSE(Read(Set(false, 2, 3, 3), child)) << "child index past the expressions";
    EXPECT_TRUE(Read(Set(false, 2, 3, 1, 3), kind));
    EXPECT_EQ(kind.expressions.size(), 2u) << "reading ends at the unknown kind";
}

TEST(MorphMixing, ExpansionMergeFadeAndBlend) {
    ACT_MorphSet set;
    ASSERT_TRUE(Read(Set(false, 2), set));
    ACT_MorphMixer m;
    // Both leaves of expression 7 under one compound: targets 0 and 1.
    m.AddToLayer(1, 7, 0.5f);
    ACT_MorphMix(m, &set, 0.0f);
    ASSERT_EQ(m.current.count, 2u);
    EXPECT_EQ(m.current.targets[0], 0);
    EXPECT_EQ(m.current.weights[1], 0.5f);
    // Two entries of one target average: 0.2 and 0.6 give 0.4.
    m.current.count = 0;
    m.layers[1].count = 0;
    m.current.targets[0] = 5;
    m.current.weights[0] = 0.2f;
    m.current.targets[1] = 5;
    m.current.weights[1] = 0.6f;
    m.current.count = 2;
    ACT_MorphMix(m, &set, 0.0f);
    ASSERT_EQ(m.current.count, 1u);
    EXPECT_FLOAT_EQ(m.current.weights[0], 0.4f);
    // Blending toward the previous list.
    m.current.count = 1;
    m.current.weights[0] = 0.8f;
    m.previous.count = 2;
    m.previous.targets[0] = 5;
    m.previous.weights[0] = 0.4f;
    m.previous.targets[1] = 7;
    m.previous.weights[1] = 1.0f;
    ACT_MorphBlendPrevious(m, 0.25f);
    ASSERT_EQ(m.current.count, 2u);
    EXPECT_FLOAT_EQ(m.current.weights[0], 0.7f);
    EXPECT_EQ(m.current.targets[1], 7);
    EXPECT_FLOAT_EQ(m.current.weights[1], 0.25f);
    // A fade less than 0.001 of the way stops the whole mix.
    m.current.count = 0;
    m.AddToLayer(0, 7, 1.0f);
    m.layers[0].fadeDuration = 10.0f;
    ACT_MorphMix(m, &set, 0.005f);
    EXPECT_EQ(m.current.count, 2u) << "the layer was expanded, then the mix stopped before merging";
}

}  // namespace
