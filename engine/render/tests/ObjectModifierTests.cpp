/*
 * Checks the three kinds of object modifier: how they load from stored records in both byte
 * orders, how they animate an object's vector from the frame time, and what a clone keeps. Phases
 * advance with the global frame timer, so the tests set the frame time by hand before each Update.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/FrameTimer.h"
#include "core/Random.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/ObjectModifier.h"
#include "testing/BigFileBuilder.h"
#include "testing/RendererTestKit.h"

namespace {

uint32_t F(float f) {
    // The float's bits travel as a word, so one list can mix integers and floats and the byte
    // order is applied to both alike.
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A stored record after its kind: the common head, the unkept word, then
// the kind's own words.
qeltest::Bytes Record(std::initializer_list<uint32_t> own, bool big) {
    qeltest::Bytes b;
    // Three head words make 12 bytes, so a wave record is 32 bytes long and the other two kinds
    // 20.
    for (uint32_t w : {0x11111111u, 0x22222222u, 0x33333333u}) qeltest::AppendU32(b, w, big);
    for (uint32_t w : own) qeltest::AppendU32(b, w, big);
    return b;
}

class ObjectModifierFixture : public ::testing::Test {
protected:
    // The timer is global, so it is reset on both sides and no frame time leaks between tests.
    void SetUp() override { SYS_ResetFrameTimer(); }
    void TearDown() override { SYS_ResetFrameTimer(); }
    qeltest::PublishedRenderer published;
};

TEST_F(ObjectModifierFixture, StoredRecordsOfTheThreeKinds) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        struct Row {
            uint32_t kind;
            qeltest::Bytes bytes;
        } rows[] = {
            {0, Record({2, F(3.0f), F(-1.0f), F(5.0f), F(0.25f)}, big)},
            {1, Record({F(2.0f), F(0.5f)}, big)},
            {2, Record({1, 0xFFFFFFFFu}, big)},
        };
        for (Row& row : rows) {
            SCOPED_TRACE(row.kind);
            std::unique_ptr<Z3D_ObjectModifier> m(Z3D_CreateObjectModifier(row.kind));
            ASSERT_NE(m, nullptr);
            MemoryStream stream(row.bytes.data(), uint32_t(row.bytes.size()));
            StreamReader reader(&stream, big);
            ASSERT_TRUE(m->Load(reader, nullptr));
            // A load that succeeds must also use up the whole record, or whatever follows it in a
            // stream would be read from the wrong place.
            EXPECT_EQ(reader.GetPosition(), row.bytes.size());
            if (row.kind == 0) {
                auto* w = static_cast<Z3D_ParamWaveModifier*>(m.get());
                EXPECT_EQ(w->axis, 2u);
                EXPECT_EQ(w->minimum, -1.0f);
                EXPECT_EQ(w->phaseOffset, 0.25f);
            } else if (row.kind == 1) {
                EXPECT_EQ(static_cast<Z3D_ParamAlternateModifier*>(m.get())->phaseOffset, 0.5f);
            } else {
                // The stored 0xFFFFFFFF has to come back as a signed -1.
                EXPECT_EQ(static_cast<Z3D_ColorLayerSelect*>(m.get())->layers[1], -1);
            }
            // One byte short is refused.
            MemoryStream cut(row.bytes.data(), uint32_t(row.bytes.size() - 1));
            StreamReader cutReader(&cut, big);
            // A fresh modifier is used, so values from the complete load cannot hide the failure.
            std::unique_ptr<Z3D_ObjectModifier> again(Z3D_CreateObjectModifier(row.kind));
            EXPECT_FALSE(again->Load(cutReader, nullptr));
        }
    }
    EXPECT_EQ(Z3D_CreateObjectModifier(3), nullptr);
    EXPECT_EQ(Z3D_CreateObjectModifier(5), nullptr);
}

TEST_F(ObjectModifierFixture, TheWaveWritesItsAxisBetweenMinimumAndMaximum) {
    struct Row {
        float phase, expected;
    } rows[] = {{0.0f, 3.0f}, {0.25f, 2.0f}, {0.75f, 4.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.phase);
        Z3D_GeometricObject o;
        auto* w = static_cast<Z3D_ParamWaveModifier*>(Z3D_CreateObjectModifier(0));
        w->axis = 1;
        w->minimum = 2;
        w->maximum = 4;
        // With no speed the phase stays as set while PrepareForDrawing runs the modifier.
        w->speed = 0;
        w->phase = row.phase;
        o.AttachModifier(w);
        o.PrepareForDrawing(1, 0);
        EXPECT_NEAR(o.vector82[1], row.expected, 1e-5f);
        EXPECT_EQ(o.vector82[0], 0.0f);
    }
    // The phase moves by speed x frame time and wraps.
    Z3D_ParamWaveModifier w;
    w.speed = 2;
    w.phase = 0.5f;
    SYS_BeginFrameTime(0.375f);
    // 0.5 + 2 * 0.375 = 1.25, which wraps to 0.25. No object is needed for the phase to move.
    w.Update(nullptr);
    EXPECT_FLOAT_EQ(w.phase, 0.25f);
}

TEST_F(ObjectModifierFixture, TheAlternationMovesYThenZ) {
    Z3D_GeometricObject o;
    auto* a = static_cast<Z3D_ParamAlternateModifier*>(Z3D_CreateObjectModifier(1));
    o.AttachModifier(a);
    a->speed = 1;
    a->phase = 0.0f;
    // In this half y is written and z stays 0. The phase reaches 0 + 1 * 0.5 = 0.5, and sin(pi *
    // 0.5) = 1.
    a->halfCycle = 1;
    SYS_BeginFrameTime(0.5f);
    a->Update(&o);
    EXPECT_FLOAT_EQ(o.vector82[1], 1.0f);
    EXPECT_EQ(o.vector82[2], 0.0f);
    SYS_BeginFrameTime(0.75f);
    // 0.5 + 0.75 = 1.25 wraps to 0.25 and flips the half, so y returns to 0 and z takes sin(pi *
    // 0.25).
    a->Update(&o);  // past 1: the other half
    EXPECT_EQ(o.vector82[1], 0.0f);
    EXPECT_NEAR(o.vector82[2], std::sin(3.14159265f * 0.25f), 1e-5f);
    // Command 93 draws new random values for speed and offset.
    const uint32_t index = MTH_RandTableIndex;
    Z3D_CommandRecord set{&o, 93, Z3D_CommandRecord::OpSet, 24};
    // The command is followed by its value at byte 16, 24 bytes in all. The buffer is aligned
    // because it is read through a command reference.
    alignas(8) uint8_t record[24] = {};
    std::memcpy(record, &set, sizeof set);
    const float offset = 0.9f;
    std::memcpy(record + 16, &offset, 4);
    ASSERT_EQ(o.HandleParam(*reinterpret_cast<ParamCommand*>(record)), 1);
    // Two draws, the first for the offset and the second for the speed. The 0.9 in the record is
    // not what ends up in phaseOffset.
    EXPECT_EQ(MTH_RandTableIndex, index + 2);
    // The index only grows and is masked on use, which needs a table size that is a power of two.
    EXPECT_EQ(a->phaseOffset, MTH_RandTable[index & (MTH_RandTableSize - 1)]);
    EXPECT_GE(a->speed, 0.75f);
    EXPECT_LE(a->speed, 1.25f);
}

TEST_F(ObjectModifierFixture, ClonesCopyTheirSettingsAndStartAtPhaseZero) {
    Z3D_ParamWaveModifier w;
    w.axis = 2;
    w.maximum = 7;
    w.phase = 0.5f;
    std::unique_ptr<Z3D_ObjectModifier> c(w.Clone());
    auto* copy = static_cast<Z3D_ParamWaveModifier*>(c.get());
    EXPECT_EQ(copy->axis, 2u);
    EXPECT_EQ(copy->maximum, 7.0f);
    EXPECT_EQ(copy->phaseOffset, w.phaseOffset);
    // The running phase is not copied, while phaseOffset is, so a clone starts its own cycle with
    // the same settings.
    EXPECT_EQ(copy->phase, 0.0f);
    Z3D_ParamAlternateModifier a;
    a.phase = 0.3f;
    a.halfCycle = 1;
    std::unique_ptr<Z3D_ObjectModifier> ca(a.Clone());
    // The half in progress is running state as well and starts again at 0.
    EXPECT_EQ(static_cast<Z3D_ParamAlternateModifier*>(ca.get())->halfCycle, 0u);
}

}  // namespace
