// EDGE animation blocks built byte by byte: the checks that refuse damaged
// blocks, packed rotations, key pairs of the key masks and the decoding of
// constant and animated channels into a pose.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "anim/edge/anim/EdgeAnim.h"
#include "anim/tests/edge_test_support.h"
#include "testing/EdgeAnimBuilder.h"

namespace {

// ---- packed rotations ----

TEST(EdgePackedRotation, ThreeComponentsAndTheRebuiltOne) {
    // The three stored values fill the components other than leftOut in x, y, z, w order, and
    // q[leftOut] is rebuilt as the root of what is left of unit length. With leftOut 2, the values
    // 16384, 0, 16384 go to x, y and w as about 0, -0.7071 and 0, so z comes out as 0.7071.
    struct Row {
        uint16_t c0, c1, c2;
        uint8_t leftOut;
        bool topBit;
        float q[4];
    };
    // A raw value maps to raw * 4.315969e-5 - 0.70710677, so 0 gives -0.7071 and 32767 gives
    // +0.7071. No raw value gives exactly 0: 16383 lands at about -2.2e-5 and 16384 at about
    // +2.2e-5, well inside the 1e-4 tolerance.
    const float z = 16383 * 4.315969e-5f - 0.70710677f;  // the raw value nearest 0
    // The first two rows differ in the top bit alone and expect the same rotation, so that bit
    // must not leak into a component.
    for (const Row& r : {Row{16383, 16383, 16383, 3, false, {z, z, z, 1}}, Row{16383, 16383, 16383, 3, true, {z, z, z, 1}},
                         Row{32767, 16384, 16384, 0, false, {kH, kH, 0, 0}},
                         Row{16384, 0, 16384, 2, false, {0, -kH, kH, 0}}}) {
        const Bytes p = PackedRotation(r.c0, r.c1, r.c2, r.leftOut, r.topBit);
        float q[4];
        EdgeAnim_UnpackRotation(p.data(), q);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], r.q[i], 1e-4f) << int(r.leftOut) << " component " << i;
    }
}

// The decoder's own unpacking (by processor, masks or a permute) places
// every component where the plain unpacking does, bit for bit.
TEST(EdgePackedRotation, DecodedConstantRotationsEqualTheUnpackedKeysBitForBit) {
    struct Row {
        uint16_t c0, c1, c2;
        bool topBit;
    };
    // The last row is an edge case: three components of -0.7071 have squares adding up to 1.5, so
    // what is left for the fourth is below zero. Both ways of unpacking have to agree there too.
    const Row rows[] = {{16383, 16383, 16383, false}, {32767, 16384, 0, true}, {1, 30000, 12345, false},
                        {20000, 9000, 31000, true},   {0, 0, 0, false}};
    edgeb::Animation a;
    for (uint8_t leftOut = 0; leftOut < 4; ++leftOut)
        for (const Row& r : rows) {
            // Each packed key gets a joint of its own, 4 * 5 = 20 in all, in the order the keys
            // are appended. Joint j therefore belongs to the key at byte 6 * j, which the
            // comparison below relies on.
            a.lists[0].push_back(a.jointCount++);
            edgeb::Append(a.constants[0], PackedRotation(r.c0, r.c1, r.c2, leftOut, r.topBit));
        }
    Aligned block(edgeb::Build(a));
    EdgeAnimView v;
    ASSERT_EQ(EdgeAnim_Check(block.data, block.size, &v), nullptr);
    std::vector<EdgeAnimJoint> joints(a.jointCount);
    ASSERT_TRUE(EdgeAnim_DecodeFrame(v, 0, 0, 0.0f, nullptr, joints.data(), a.jointCount, nullptr, 0));
    for (uint16_t j = 0; j < a.jointCount; ++j) {
        float q[4];
        EdgeAnim_UnpackRotation(a.constants[0].data() + 6 * j, q);
        // Comparing bytes is stricter than comparing floats: 0 and -0 count as different, and a
        // rounding difference in the last bit fails.
        EXPECT_EQ(std::memcmp(q, joints[j].rotation, sizeof q), 0)
            << "joint " << j << ": " << joints[j].rotation[0] << " " << joints[j].rotation[1] << " "
            << joints[j].rotation[2] << " " << joints[j].rotation[3] << " for " << q[0] << " " << q[1] << " " << q[2]
            << " " << q[3];
    }
}

// ---- key pairs ----

TEST(EdgeKeyPair, PreviousAndNextKeysAroundTheFrame) {
    struct Row {
        const char* name;
        std::vector<bool> bits;  // the channel's n bits
        uint32_t skip;           // bits of other channels before it
        uint32_t t;
        float u;
        int prev, next;  // -1 initial, -2 final, else inner key
        // The number of set bits in the channel, not the index of a key; a caller can step over
        // the channel's inner keys with it.
        uint32_t inner;
        float factor;
    };
    const std::vector<bool> many(128, true);
    // Keys at frames 11 and 51 of a set of n frames.
    auto twoKeys = [](size_t n) {
        // Bit i stands for frame i + 1, because frame 0 is the initial key and has no bit. The
        // final key likewise sits at frame n + 1 without a bit.
        std::vector<bool> b(n, false);
        b[10] = b[50] = true;
        return b;
    };
    // The factor is (t + u - previous frame) / (next frame - previous frame). For aKeyAtFrame2, n
    // is 3, so the keys lie at frames 0, 2 and 4; frame 2.5 falls between 2 and 4, giving 0.5 / 2
    // = 0.25. For acrossBytes, the keys around frame 3 are at 1 and 4, giving 2 / 3.
    for (const Row& r : {Row{"noKeysBetween", {0, 0, 0, 0}, 0, 2, 0.5f, -1, -2, 0, 2.5f / 5},
                         Row{"aKeyAtFrame2", {0, 1, 0}, 0, 2, 0.5f, 0, -2, 1, 0.25f},
                         Row{"beforeTheFirstInnerKey", {0, 1, 0}, 0, 0, 0.5f, -1, 0, 1, 0.25f},
                         Row{"pastTheSet", {1, 0, 1}, 0, 3, 1.0f, 1, -2, 2, 1.0f},
                         Row{"acrossBytes", {1, 0, 0, 1, 1}, 5, 3, 0.0f, 0, 1, 3, 2.0f / 3},
                         Row{"noInnerFrames", {}, 3, 0, 0.5f, -1, -2, 0, 0.5f},
                         Row{"fiftySixFrames", twoKeys(56), 5, 30, 0.5f, 0, 1, 2, 19.5f / 40},
                         Row{"fiftySevenFrames", twoKeys(57), 5, 30, 0.5f, 0, 1, 2, 19.5f / 40},
                         Row{"allOf128", many, 7, 127, 0.25f, 126, 127, 128, 0.25f}}) {
        // Later channels' bits after this one's, few or many: the channel's
        // bits are read a word at a time or bit-exactly near the area's end.
        for (size_t pad : {size_t(0), size_t(16)}) {
            // The neighbouring bits before and after the channel are set, so reading even one bit
            // too many would change the key count or the chosen pair.
            std::vector<bool> stream(r.skip, true);
            stream.insert(stream.end(), r.bits.begin(), r.bits.end());
            stream.insert(stream.end(), 9 + 8 * pad, true);  // the next channels' bits
            const size_t maskBytes = (stream.size() + 7) / 8;
            Bytes masks(maskBytes, 0);
            // Bits run from the highest of each byte down: bit 0 is 0x80 of byte 0, and bit 9 is
            // 0x40 of byte 1.
            for (size_t i = 0; i < stream.size(); ++i)
                if (stream[i]) masks[i / 8] |= uint8_t(0x80 >> (i % 8));
            // The key bytes stay zero because the test looks at addresses alone. Keys are 2 bytes
            // apart, so 128 inner keys occupy bytes 4 to 259 and cannot be mistaken for the final
            // key at 400.
            const uint8_t keys[512] = {};
            const uint8_t *initial = keys, *innerKeys = keys + 4, *finalKey = keys + 400;
            const uint8_t *prev = nullptr, *next = nullptr;
            uint32_t inner = 0;
            const float f = EdgeAnim_KeyPair(masks.data(), uint32_t(maskBytes), r.skip, uint32_t(r.bits.size()), r.t,
                                             r.u, 2, initial, innerKeys, finalKey, prev, next, inner);
            auto key = [&](int k) { return k == -1 ? initial : k == -2 ? finalKey : innerKeys + 2 * k; };
            EXPECT_EQ(prev, key(r.prev)) << r.name << " pad " << pad;
            EXPECT_EQ(next, key(r.next)) << r.name << " pad " << pad;
            EXPECT_EQ(inner, r.inner) << r.name << " pad " << pad;
            EXPECT_NEAR(f, r.factor, 1e-5f) << r.name << " pad " << pad;
        }
    }
}

// ---- checks ----

uint32_t Field32(const Bytes& b, size_t at) {
    // Copying the bytes avoids a misaligned read, since the byte buffer promises no alignment for
    // a 32-bit value.
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(EdgeCheck, RefusesDamagedBlocksWithTheirReason) {
    edgeb::Layout layout;
    const Bytes good = edgeb::Build(Character(), &layout);
    // Offsets in the header count from the position of the field that holds them, hence the 52
    // added to the value read at 52. The rows below use the same rule for the fields at 56 and 60.
    const uint32_t locations = 52 + Field32(good, 52);
    const uint32_t set = layout.frameSetPositions[0];
    struct Row {
        const char* name;
        // A plain function pointer accepts only lambdas without captures, so the positions a row
        // may need are passed as arguments.
        void (*damage)(Bytes& b, uint32_t locations, uint32_t set, uint32_t headerSize);
        const char* why;  // null: accepted
    };
    // Most rows change one field of a good block. In constantsPastTheHeader the offset hs - 60 -
    // 2, counted from byte 60, starts the values at hs - 2: the start is still inside the header,
    // but the values run over its end.
    const Row rows[] = {
        {"asBuilt", [](Bytes&, uint32_t, uint32_t, uint32_t) {}, nullptr},
        {"format5WithoutNameHashes", [](Bytes& b, uint32_t, uint32_t, uint32_t) { edgeb::Put32(b, 0, 0x45413035); },
         "has joint name hashes past its header"},
        {"otherTag", [](Bytes& b, uint32_t, uint32_t, uint32_t) { edgeb::Put32(b, 0, 0x45413036); },
         "has an unexpected animation tag"},
        {"headerPastTheBlock", [](Bytes& b, uint32_t, uint32_t, uint32_t) { edgeb::Put16(b, 12, uint16_t(b.size() + 16)); },
         "has a header size outside the block"},
        {"weightsByAddress", [](Bytes& b, uint32_t, uint32_t, uint32_t) { edgeb::Put32(b, 44, 0x10000); },
         "gives its joint weights by address"},
        {"weightsPastTheBlock", [](Bytes& b, uint32_t, uint32_t, uint32_t) { edgeb::Put32(b, 48, uint32_t(b.size())); },
         "has joint weights outside the block"},
        {"constantsPastTheHeader", [](Bytes& b, uint32_t, uint32_t, uint32_t hs) { edgeb::Put32(b, 60, hs - 60 - 2); },
         "has constant values past its header"},
        {"aNegativeOffset", [](Bytes& b, uint32_t, uint32_t, uint32_t) { edgeb::Put32(b, 64, uint32_t(-100)); },
         "has constant values past its header"},
        {"packingData", [](Bytes& b, uint32_t, uint32_t, uint32_t) { edgeb::Put32(b, 76, 4); },
         "names per-track packing data"},
        {"frameSetPastTheBlock", [](Bytes& b, uint32_t loc, uint32_t, uint32_t) { edgeb::Put32(b, loc + 4, uint32_t(b.size())); },
         "has a frame set outside the block"},
        {"moreThan128InnerFrames", [](Bytes& b, uint32_t, uint32_t, uint32_t) { edgeb::Put16(b, 56 + Field32(b, 56) + 2, 129); },
         "has a frame set of more than 128 inner frames"},
        // Every mask bit set: behind the 16-byte header and 34 bytes of
        // initial keys.
        {"fewerInnerKeysThanBits", [](Bytes& b, uint32_t, uint32_t set, uint32_t) { b[set + 50] = b[set + 51] = 0xFF; },
         "has fewer inner keys than its masks name"},
        {"cutShort", [](Bytes& b, uint32_t, uint32_t, uint32_t) { b.resize(b.size() - 16); },
         "has a frame set outside the block"},
    };
    for (const Row& r : rows) {
        // Every row damages a fresh copy, so one row's damage cannot cause the next row's refusal.
        Bytes b = good;
        r.damage(b, locations, set, layout.headerSize);
        Aligned copy(b);
        EdgeAnimView view;
        const char* why = EdgeAnim_Check(copy.data, copy.size, &view);
        if (r.why) {
            // This has to stop the test on null, because building a std::string from a null
            // pointer is undefined.
            ASSERT_NE(why, nullptr) << r.name;
            EXPECT_EQ(std::string(why), r.why) << r.name;
        } else {
            EXPECT_EQ(why, nullptr) << r.name << ": " << why;
        }
    }
    // The bytes are the undamaged ones, so the refusal can come from their position alone. The
    // null view shows that a caller may ask for the verdict without the result.
    Aligned shifted(good, 4);
    EXPECT_NE(EdgeAnim_Check(shifted.data, shifted.size, nullptr), nullptr) << "not 16-byte aligned";
}

// ---- decoding ----

class EdgeDecode : public ::testing::Test {
protected:
    void SetUp() override {
        // 9 marks what the decoder left alone: the tests expect no decoded value of 9, so finding
        // it afterwards means nothing was written there.
        for (EdgeAnimJoint& j : joints) j = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
        user[0] = user[1] = 9;
    }
    EdgeAnimJoint joints[3];
    float user[2];
};

TEST_F(EdgeDecode, ConstantAndAnimatedChannelsAtAFrameOfTheSet) {
    const Bytes b = edgeb::Build(Character());
    Aligned copy(b);
    EdgeAnimView v;
    ASSERT_EQ(EdgeAnim_Check(copy.data, copy.size, &v), nullptr);
    // Frame set 0 at t = 2 and u = 0.5, which is frame 2.5. Joint 1's track has 10 at frame 1 and
    // 30 at frame 3, so its x is 10 + 20 * 0.75 = 25.
    ASSERT_TRUE(EdgeAnim_DecodeFrame(v, 0, 2, 0.5f, nullptr, joints, 3, user, 2));
    // Rotation: from 90 degrees at frame 2 to 180 at frame 4, a quarter on.
    const float half = 112.5f / 2 * 3.14159265f / 180;
    EXPECT_NEAR(joints[0].rotation[2], std::sin(half), 1e-3f);
    EXPECT_NEAR(joints[0].rotation[3], std::cos(half), 1e-3f);
    EXPECT_NEAR(joints[0].translation[0], 2.5f, 1e-4f) << "initial to final key";
    EXPECT_NEAR(joints[1].translation[0], 25.0f, 1e-4f) << "between the keys of frames 1 and 3";
    EXPECT_EQ(joints[1].translation[3], 9) << "the fourth component is left";
    EXPECT_NEAR(user[1], 1.5f, 1e-4f);
    EXPECT_NEAR(joints[2].rotation[2], kH, 1e-4f);
    EXPECT_EQ(joints[2].translation[1], 6);
    EXPECT_EQ(joints[1].scale[0], 2);
    // The marker 9 is gone here, so the fourth component of a scale is written, unlike that of a
    // translation.
    EXPECT_EQ(joints[1].scale[3], 1);
    EXPECT_EQ(user[0], 7);
    EXPECT_EQ(joints[0].scale[0], 9) << "a channel no list names keeps its value";

    // t = 3 with u = 1 is frame 4, where the final keys lie, so the factor reaches 1 and the final
    // keys come out unblended.
    ASSERT_TRUE(EdgeAnim_DecodeFrame(v, 0, 3, 1.0f, nullptr, joints, 3, user, 2));
    EXPECT_NEAR(joints[1].translation[0], 40.0f, 1e-4f) << "past the set: the final keys";
    // A rotation and its negation are the same turn, so the sign of z at 180 degrees is left open.
    EXPECT_NEAR(std::fabs(joints[0].rotation[2]), 1.0f, 1e-4f);
}

// A record lowers how many channels are evaluated, but the masks and keys in the block keep their
// full layout. Skipped channels must still be stepped over, or the ones behind them would read the
// wrong bits.
TEST_F(EdgeDecode, ALevelOfDetailRecordEvaluatesFewerChannelsWhichKeepTheirOwnBits) {
    const Bytes b = edgeb::Build(Character());
    Aligned copy(b);
    EdgeAnimView v;
    ASSERT_EQ(EdgeAnim_Check(copy.data, copy.size, &v), nullptr);
    ASSERT_NE(v.lodSettings, nullptr);
    uint16_t lod[8];
    std::memcpy(lod, v.lodSettings, sizeof lod);
    ASSERT_TRUE(EdgeAnim_DecodeFrame(v, 0, 2, 0.5f, lod, joints, 3, user, 2));
    EXPECT_EQ(joints[0].rotation[3], 9) << "no animated rotation evaluated";
    EXPECT_NEAR(joints[0].translation[0], 2.5f, 1e-4f) << "its bits after the header's rotation channels";
    EXPECT_EQ(joints[1].translation[0], 9) << "the second translation channel is not evaluated";
    // This channel lies behind the skipped translation channel and still gives the same value as
    // the full decode.
    EXPECT_NEAR(user[1], 1.5f, 1e-4f);
}

TEST_F(EdgeDecode, WithoutFrameSetsOnlyTheConstantsDecodeAndTargetsPastThePoseAreSkipped) {
    edgeb::Animation a = Character();
    a.frameSets.clear();
    // The pose has three joints, so writing to joint 7 would run past the array. The constant
    // meant for joint 2 is dropped, which is why that joint's translation stays 9 below.
    a.lists[1] = {7};  // past the pose
    const Bytes b = edgeb::Build(a);
    Aligned copy(b);
    EdgeAnimView v;
    ASSERT_EQ(EdgeAnim_Check(copy.data, copy.size, &v), nullptr);
    // An animation without frame sets is no failure: the call returns true and the animated
    // targets keep their values.
    ASSERT_TRUE(EdgeAnim_DecodeFrame(v, 0, 0, 0.0f, nullptr, joints, 3, user, 2));
    EXPECT_EQ(joints[0].rotation[3], 9);
    EXPECT_EQ(joints[0].translation[0], 9);
    EXPECT_EQ(user[1], 9);
    EXPECT_NEAR(joints[2].rotation[3], kH, 1e-4f);
    EXPECT_EQ(joints[2].translation[0], 9);
    EXPECT_EQ(user[0], 7);
}

// The two keys have a dot product of -1, so one must be turned round before blending. Without
// that, a linear mix at 0.3 would shrink the result to 0.4 of its length, with z near 0.28 instead
// of 0.7071.
TEST(EdgeBlendRotation, OppositeSignsAreOneRotationAndNearKeysBlendLinearly) {
    const float q[4] = {0, 0, kH, kH}, minus[4] = {0, 0, -kH, -kH};
    for (float f : {0.0f, 0.3f, 1.0f}) {
        float out[4];
        EdgeAnim_BlendRotation(q, minus, f, out);
        EXPECT_NEAR(std::fabs(out[2]), kH, 1e-5f) << f;
        EXPECT_NEAR(std::fabs(out[3]), kH, 1e-5f) << f;
    }
    const float a[4] = {0, 0, 0, 1}, b[4] = {0, 0, 1, 0};
    float out[4];
    EdgeAnim_BlendRotation(a, b, 0.5f, out);
    // A plain linear mix would leave 0.5 in z and w; reaching 0.7071 shows that the result has
    // unit length.
    EXPECT_NEAR(out[2], kH, 1e-4f) << "spherical halfway: 90 degrees";
}

}  // namespace

namespace {

// The keys the masks name are counted over runs of bits that start inside
// a byte and cross 64-bit words: exactly as many keys pass, one fewer is
// refused.
TEST(EdgeAnimCheck, InnerKeysAreCountedOverLongMaskRuns) {
    // The first pass supplies as many keys as the masks name, the second one key fewer.
    for (uint32_t drop : {0u, 1u}) {
        edgeb::Animation a;
        a.jointCount = 41;
        a.lists[4] = {0};
        for (uint16_t j = 1; j <= 40; ++j) a.lists[5].push_back(j);
        edgeb::FrameSet f;
        f.intraFrames = 5;
        f.initial[0] = f.finals[0] = Rotation(0, 0, 0, 1);
        uint32_t keys = 0;
        for (int c = 0; c <= 40; ++c)
            for (int i = 0; i < 5; ++i) {
                // Of each three neighbouring frames one is off, and the pattern shifts by one per
                // channel. The 41 channels of 5 bits make 205 bits; the translation bits start at
                // bit 5, inside the first byte, and run to bit 204, across three 64-bit
                // boundaries.
                const bool on = (c + i) % 3 != 0;
                f.maskBits.push_back(on);
                if (on && c == 0) edgeb::Append(f.inner[0], Rotation(0, 0, 0, 1));
                // Translation keys are counted here and appended later, so that one can be held
                // back. The pattern names 134 of them; the 3 rotation keys of channel 0 are stored
                // in full on both passes.
                keys += on && c > 0 ? 1 : 0;
            }
        // Initial and final keys have no mask bits, so every translation channel needs one of each
        // whatever its masks say.
        for (int c = 1; c <= 40; ++c) {
            edgeb::Append(f.initial[1], F32s({0, 0, 0}));
            edgeb::Append(f.finals[1], F32s({0, 0, 0}));
        }
        // Adding drop on the left keeps the unsigned comparison from wrapping, as keys - drop
        // would if keys were 0. It appends 134 keys on the first pass and 133 on the second.
        for (uint32_t k = 0; k + drop < keys; ++k) edgeb::Append(f.inner[1], F32s({1, 2, 3}));
        a.frameSets.push_back(f);
        Aligned copy(edgeb::Build(a));
        const char* why = EdgeAnim_Check(copy.data, copy.size, nullptr);
        if (drop)
            EXPECT_STREQ(why, "has fewer inner keys than its masks name");
        else
            EXPECT_EQ(why, nullptr) << why;
    }
}

}  // namespace
