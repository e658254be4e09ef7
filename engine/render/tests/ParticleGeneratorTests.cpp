// The particle generator record and its stored form, read from resources
// built byte by byte from the format's table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/math/Curve.h"
#include "render/effects/ParticleGenerator.h"
#include "render/effects/ParticleGeneratorLoad.h"
#include "render/effects/SampledCurve.h"
#include "render/device/RenderTargetPool.h"
#include "render/scene/TextureRegistry.h"
#include "testing/ParticleGeneratorBuilder.h"

namespace {

using qeltest::Bytes;
using qeltest::parb::GeneratorLayout;
using qeltest::parb::StageLayout;

// Takes ownership of the raw pointer the loader returns. A failed load comes back as null, which
// gives an empty pointer, so tests check success with ASSERT_TRUE and refusal with EXPECT_FALSE.
std::unique_ptr<ParticleGenerator> Read(const Bytes& bytes) {
    return std::unique_ptr<ParticleGenerator>(
        PAR_GeneratorFromBytes(bytes.data(), uint32_t(bytes.size()), 0x12345678, nullptr));
}

// Has the builder turn the description into a whole resource, header included, so a test can
// change one field of a layout and see what the loader makes of it.
std::unique_ptr<ParticleGenerator> Read(const GeneratorLayout& g) { return Read(qeltest::parb::Resource(g)); }

// Two fields are dirtied first so that Reset has to write them back, the rate to 100 and the
// particle limit to 0. The loader tests lean on these defaults: a row that a stored version lacks
// is expected to read as the value listed here.
TEST(ParticleGenerator, AResetRecordHoldsTheDefaults) {
    ParticleGenerator g;
    g.mu32_MaxPart = 7;
    g.mf32_NbPerSec = 3;
    g.Reset();
    EXPECT_EQ(g.mf32_NbPerSec, 100.0f);
    EXPECT_EQ(g.mf32_NbPerSecInit, 100.0f);
    EXPECT_EQ(g.mf32_SpeedMin, 1.0f);
    EXPECT_EQ(g.mf32_AxialSpeed, 1.0f);
    EXPECT_EQ(g.mu32_TrailNumOlds, 2u);
    EXPECT_FLOAT_EQ(g.mf32_TrailFixedFactor, 0.7f);
    EXPECT_FLOAT_EQ(g.mf32_TrailTileLength, 0.1f);
    EXPECT_FLOAT_EQ(g.mf32_TrailEndWidth, 0.5f);
    EXPECT_EQ(g.mf32_LodNear, 10.0f);
    EXPECT_EQ(g.mf32_LodFar, 30.0f);
    EXPECT_EQ(g.mu32_LodPercent, 50u);
    EXPECT_EQ(g.mu16_CellsX, 1);
    EXPECT_EQ(g.mu16_CellsY, 1);
    EXPECT_EQ(g.mf32_CellFPS, 30.0f);
    EXPECT_EQ(g.mu32_SpeedDirMode, 14u);
    EXPECT_EQ(g.mu32_ContactMode, 6u);
    EXPECT_EQ(g.mu32_MetaDef, 48u);
    EXPECT_EQ(g.mf32_MetaLevel, 100.0f);
    EXPECT_EQ(g.mu32_PacketParams, 0x14E4271u);
    EXPECT_EQ(g.mu32_MaxPart, 0u);
    EXPECT_EQ(g.stageCount, 0u);
    EXPECT_EQ(g.stages, nullptr);
    // Centre 0, radius 1, height 2; the inner shape radius 0.
    EXPECT_EQ(g.mt_Shape.Radius(), 1.0f);
    EXPECT_EQ(g.mt_Shape.Height(), 2.0f);
    EXPECT_EQ(g.mt_InnerShape.Radius(), 0.0f);
    EXPECT_EQ(g.mt_InnerShape.Height(), 2.0f);
    EXPECT_EQ(g.mt_BV.minimum.x, -1.0f);
    EXPECT_EQ(g.mt_BV.maximum.z, 1.0f);
}

// The generator's texture goes into the registry when it is prepared
// (which makes it resident with the world's textures) and out of it, its
// reference dropped, when the generator goes.
TEST(ParticleGenerator, ItsTextureIsRegisteredWhenPreparedAndReleasedWithIt) {
    // The generator reaches the registry through a global, so the test points that global at a
    // registry of its own and keeps the former pointer to put back at the end.
    Z3D_TextureRegistry registry;
    Z3D_TextureRegistry* published = g_Z3D_TextureRegistry;
    g_Z3D_TextureRegistry = &registry;
    auto* texture = new Z3D_Texture;
    texture->flags |= Z3D_Texture::NotLoaded;  // no loader holds it: the last reference
    {
        // The inner block ends the generator's life before the last check, so its destructor runs
        // while the local registry is still the published one.
        ParticleGenerator g;
        g.mpo_Texture = texture;
        g.Prepare();
        ASSERT_EQ(registry.slots.Count(), 1u);
        EXPECT_EQ(registry.slots[0], texture);
        g.Prepare();  // again: the same slot
        EXPECT_EQ(registry.slots.Count(), 1u);
    }
    // Accepts both ways of leaving the registry: the slot list may be empty, or the slot may
    // remain with a null in it. The texture's address must not be read through any more at this
    // point.
    EXPECT_EQ(registry.slots.Count() ? registry.slots[0] : nullptr, nullptr);
    // The local registry dies with this function, so a global left pointing at it would dangle for
    // the tests that run afterwards.
    g_Z3D_TextureRegistry = published;
}

TEST(ParticleGenerator, EmitterLifeTimeGivesTheEmittedCountTruncated) {
    struct Case {
        uint32_t maxPart;
        float life;
        uint32_t count;
    } cases[] = {{10, 0.5f, 5}, {10, 0.29f, 2}, {10, 0.01f, 1}, {10, 0.0f, 0}, {0, 3.0f, 1}, {0, 0.0f, 0}};
    for (const Case& c : cases) {
        ParticleGenerator g;
        g.mu32_MaxPart = c.maxPart;
        g.SetEmitterLifeTime(c.life);
        EXPECT_EQ(g.mu32_EmitterCount, c.count) << c.maxPart << " x " << c.life;
        EXPECT_EQ(g.mf32_EmitterLifeTime, c.life);
    }
}

// Slot 3 owns bit 27 of the flags. A type other than 0 sets the bit and type 0 clears it, so the
// flags and the slot's type have to be changed together through this setter.
TEST(ParticleGenerator, ConstraintTypesSetAndClearTheirSlotsFlag) {
    ParticleGenerator g;
    g.SetConstraintType(3, 2);
    EXPECT_EQ(g.mu32_PARFlags, 1u << 27);
    EXPECT_EQ(g.mat_Constraints[3].type, 2u);
    g.SetConstraintType(3, 0);
    EXPECT_EQ(g.mu32_PARFlags, 0u);
    g.SetConstraintType(8, 5);  // past the eight slots: nothing
    EXPECT_EQ(g.mu32_PARFlags, 0u);
    // The loop duration is the ratio divided by the particle limit, 4 / 8 = 0.5 below. A limit of
    // 0 has to give 0 instead of a division by zero.
    g.mu32_MaxPart = 0;
    g.SetLoopRatio(4);
    EXPECT_EQ(g.mf32_LoopDuration, 0.0f);
    g.mu32_MaxPart = 8;
    g.SetLoopRatio(4);
    EXPECT_EQ(g.mf32_LoopDuration, 0.5f);
    ASSERT_TRUE(g.AllocStages(3, true));
    EXPECT_EQ(g.stages[2].mau32_ColorKeysB[7], 0xFF808080u);
    // Asking for no stages succeeds and drops the three allocated above, leaving a null array and
    // a zero count that agree with each other.
    ASSERT_TRUE(g.AllocStages(0, true));
    EXPECT_EQ(g.stageCount, 0u);
    EXPECT_EQ(g.stages, nullptr);
}

TEST(ParticleGenerator, CodeTablesTranslateOldCodes) {
    struct Shape {
        uint32_t code, kind, variant;
    } shapes[] = {{0, 0, 0}, {1, 1, 1}, {3, 1, 3}, {4, 1, 0}, {5, 2, 1}, {7, 2, 3},
                  {8, 3, 0}, {9, 5, 0}, {10, 6, 0}, {11, 4, 0}, {12, 99, 98}, {255, 99, 98}};
    for (const Shape& s : shapes) {
        // Values that no table row yields. Codes 12 and 255 must leave both outputs untouched, so
        // the caller's own initial values survive an unknown shape code.
        uint32_t kind = 99, variant = 98;
        PAR_TranslateShapeCode(s.code, kind, variant);
        EXPECT_EQ(kind, s.kind) << s.code;
        EXPECT_EQ(variant, s.variant) << s.code;
    }
    struct Orientation {
        uint32_t code, orientation, mode;
    } orientations[] = {{0, 0, 0},  {3, 3, 0},   {4, 3, 2},   {5, 3, 3},   {6, 0, 1},   {9, 3, 1},  {10, 4, 0},
                        {12, 6, 0}, {13, 10, 0}, {16, 13, 0}, {17, 7, 0},  {19, 9, 0},  {20, 3, 2}, {21, 21, 77},
                        {255, 255, 77}};
    for (const Orientation& o : orientations) {
        // Unknown codes behave differently here than for shapes: 21 and 255 pass through as the
        // orientation itself, and the mode alone keeps what the caller put in, 77. A known code
        // writes the mode even when it is 0.
        uint32_t orientation = 0, mode = 77;
        PAR_TranslateOrientationCode(o.code, orientation, mode);
        EXPECT_EQ(orientation, o.orientation) << o.code;
        EXPECT_EQ(mode, o.mode) << o.code;
    }
}

// A payload of the newest version laid out at the byte offsets of the
// format's rows (a circle shape, one stage), each field a value of its own;
// the constants are the fields the builder writes as their defaults.
struct LaidOut {
    // Payload bytes without the resource header. Everything starts as zero, so a byte not set
    // below is also a claim that the writer leaves zero there.
    Bytes b = Bytes(1309, 0);
    void U8(size_t at, uint8_t v) { b[at] = v; }
    // Copied bytewise because many offsets are odd, such as 69 or 1077, and writing through a cast
    // pointer would be a misaligned access. The values land in the host's byte order.
    void U16(size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
    void U32(size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
    void F32(size_t at, float v) { std::memcpy(&b[at], &v, 4); }
    // Writes consecutive floats from the given offset, four bytes apart; the offset is a by-value
    // parameter, so advancing it does not affect the caller.
    void Floats(size_t at, std::initializer_list<float> vs) {
        for (float v : vs) F32(at, v), at += 4;
    }
};

// The offsets are plain numbers that owe nothing to the builder, so the builder's output can be
// held against them. A change of the stored form has to be made here, in NewestLayout and in the
// field checks of the test that uses both.
LaidOut NewestPayload() {
    LaidOut o;
    o.U32(0, 11);
    o.U32(4, 0x1000020);
    // Nine floats fill bytes 8 to 43: minimum, maximum, then centre. With the four skipped bytes
    // the next field starts at 48.
    o.Floats(8, {-1, -2, -3, 4, 5, 6, 0.5f, 0.25f, 0.125f});  // then 4 skipped
    o.U32(48, 40);
    o.Floats(52, {60, 0.5f});
    o.U32(60, 7);
    o.F32(64, 2.0f);
    // byte 68: the reserved byte
    o.Floats(69, {1.5f, 0.25f});
    o.U32(77, 1);
    // Thirteen floats end at 81 + 52 = 133, exactly where the next run starts, and its seventeen
    // end at 133 + 68 = 201. Adding or dropping one value would overlap or leave a gap at the
    // following offset.
    o.Floats(81, {12, 1.25f, 2.5f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.1f});
    o.Floats(133, {3, 0.3f, 4, 0.4f, 5, 0.5f, 0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 7, 0.7f, 9.5f, 0.95f, 0.45f});
    o.U32(201, 16);
    o.Floats(205, {0.5f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 1.5f, 1.75f});
    o.U8(241, 7);
    o.U8(242, 14);
    o.U8(243, 3);
    o.U8(244, 0);
    o.U32(245, 0x1234567);
    o.U8(249, 1);
    o.Floats(250, {0.02f, 0.1f, 0.2f, 0.3f, 0.8f, 5, 25});
    o.U32(278, 40);
    // This value and the 100 after it are the same numbers the reset record holds for mu32_MetaDef
    // and mf32_MetaLevel. NewestLayout does not set them, so they come from the builder.
    o.U32(282, 48);
    o.F32(286, 100);
    o.U32(298, 9);
    o.Floats(310, {0.7f, 1, 1, 0.3f});
    o.U32(326, 0xFF00FF00u);
    // The transfer tables have four slots each: modes from 394, modifier ids from 414, both of 4
    // bytes a slot, and sub-systems from 430 of one byte a slot, which ends at 434 where the shape
    // begins.
    o.U32(394, 9);       // transfer slot 0: on death
    o.U32(410, 1);       // adopted
    o.U32(414, 3);       // the target's modifier id
    o.U8(430, 2);        // and sub-system
    // A circle stores a radius and a centre, 16 bytes. Other shapes store a different number of
    // floats, so the offsets from here on hold for this shape code alone.
    o.Floats(434, {0.75f, 0.1f, 0.2f, 0.3f});  // then 4 skipped
    o.U32(454, 5);       // constraint slot 0
    o.F32(462, 0.5f);    // its second parameter
    // A constraint slot takes 68 bytes, a type and sixteen floats. Slot 7 therefore starts at 454
    // + 476 = 930 and its last parameter sits at 994, ending at 998 where the loop mode follows.
    o.U32(454 + 7 * 68, 8);  // slot 7
    o.F32(458 + 7 * 68 + 15 * 4, 2.5f);  // its last parameter
    o.U32(998, 1);
    o.F32(1006, 0.2f);
    o.U8(1014, 6);
    o.Floats(1031, {1, 1, 1, 1});
    o.U32(1055, 1);
    o.F32(1059, 0.5f);
    o.U32(1067, 1);
    o.U32(1071, 1);  // random start cell
    o.U8(1075, 3);   // sheet orientation
    o.U8(1076, 2);   // played once
    o.U16(1077, 8);
    o.U16(1079, 2);
    o.U32(1081, 1);
    o.U16(1085, 3);
    o.U16(1087, 0x1);
    o.Floats(1089, {0.8f, 1.2f});
    // The two colour key sets are interleaved as pairs of 8 bytes, not stored one set after the
    // other. The last B key is at 1101 + 56 = 1157 and ends at 1161, where the first stage curve
    // begins.
    for (uint32_t k = 0; k < 8; ++k) {
        o.U32(1097 + 8 * k, 0xFF000000u | k);
        o.U32(1101 + 8 * k, 0xEE000000u | k);
    }
    o.U32(374, 0x0B000008);   // the eighth generator curve: the spin over time
    o.U32(1161, 0x0B000103);  // stage slot 3, stored first
    // The stored order is minimum x and y, maximum x and y, then minimum z and maximum z, so the z
    // pair does not sit beside its x and y.
    o.Floats(1169, {0.1f, 0.2f, 0.3f, 0.4f, 0.05f, 0.06f});
    // The five reordered slots start at 1193, right after the sizes, so the fourth is at 1193 + 12
    // = 1205.
    o.U32(1205, 0x0B000105);  // slot 5, the fourth of 0, 2, 1, 5, 6
    o.U32(1213, 0x0B000107);  // slot 7
    // Slot 8 is at 1217, which puts slot 11 at 1217 + 12 = 1229 and slot 18 at 1217 + 40 = 1257.
    // Slot 21 ends at 1273, where the plain curves begin.
    o.U32(1229, 0x0B000111);  // slot 11: 8 to 21 follow in order
    o.U32(1257, 0x0B000118);  // slot 18
    o.U32(1285, 0x0B000203);  // the fourth plain curve
    const uint16_t uv[10] = {1, 8, 1, 2, 0, 7, 0, 4, 5, 6};
    // Ten 16-bit values from 1289 end at 1309, the size of the whole payload.
    for (size_t i = 0; i < 10; ++i) o.U16(1289 + 2 * i, uv[i]);
    return o;
}

// The same record as the demo's writer describes it.
GeneratorLayout NewestLayout() {
    // Members not set here keep the builder's defaults, the version among them, and those must
    // equal the constants and zeros of NewestPayload or the byte comparison fails.
    GeneratorLayout g;
    g.flags = 0x1000020;
    g.box = {-1, -2, -3, 4, 5, 6, 0.5f, 0.25f, 0.125f};
    g.maxPart = 40;
    g.rate = 60;
    g.simTime = 0.5f;
    g.genOnce = 7;
    g.lifeTime = 2.0f;
    g.loopDuration = 1.5f;
    g.startDelay = 0.25f;
    g.inheritUv = 1;
    g.cellFps = 12;
    g.speedMin = 1.25f;
    g.speedMax = 2.5f;
    g.speedAngle1 = 0.1f;
    g.speedAngle2 = 0.2f;
    g.angleMin = 0.3f;
    g.angleMax = 0.4f;
    // The order is minimum and maximum for y, then minimum and maximum for z, so 0.7 is the value
    // read back as mf32_AngleMinZ.
    g.angleYZ = {0.5f, 0.6f, 0.7f, 0.8f};
    g.angleInitMin = 0.9f;
    g.angleInitMax = 1.1f;
    g.swirlSpeeds = {3, 0.3f, 4, 0.4f, 5, 0.5f};
    g.swirlAcc = {0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f};
    g.radialAcc = 7;
    g.deltaRadialAcc = 0.7f;
    g.gravity = 9.5f;
    g.deltaGravity = 0.95f;
    g.trailEndWidth = 0.45f;
    g.posCache = 16;
    g.radiusMin = 0.5f;
    g.accMin = {0.1f, 0.2f, 0.3f};
    g.accMax = {0.4f, 0.5f, 0.6f};
    g.mulX = 1.5f;
    g.mulY = 1.75f;
    g.shapeCode = 7;
    g.dirMode = 14;
    g.orientation = 3;
    g.packetParams = 0x1234567;
    g.trailTiled = 1;
    g.rotateOffset = 0.02f;
    g.pivot = {0.1f, 0.2f, 0.3f};
    g.inheritSpeed = 0.8f;
    g.lodNear = 5;
    g.lodFar = 25;
    g.lodPercent = 40;
    g.trailNumOlds = 9;
    g.trailTileLength = 0.3f;
    g.trailColor = 0xFF00FF00u;
    g.transferMode[0] = 9;
    g.inTransfer = 1;
    g.transferModifier[0] = 3;
    g.transferElem[0] = 2;
    g.shape = {0.75f, 0.1f, 0.2f, 0.3f};
    g.constraintTypes[0] = 5;
    g.constraintParams[0][1] = 0.5f;
    g.constraintTypes[7] = 8;
    g.constraintParams[7][15] = 2.5f;
    g.loopMode = 1;
    g.loopPause = 0.2f;
    g.curves[7] = 0x0B000008;
    g.cellAnim = 1;
    g.cellRandomStart = 1;
    g.cellOrientation = 3;
    g.cellAnimMode = 2;
    g.cellsX = 8;
    g.cellsY = 2;
    StageLayout st;
    st.material = 3;
    st.flags = 0x1;
    st.lifeMin = 0.8f;
    st.lifeMax = 1.2f;
    for (uint32_t k = 0; k < 8; ++k) {
        st.keysA[k] = 0xFF000000u | k;
        st.keysB[k] = 0xEE000000u | k;
    }
    st.sizeMinX = 0.1f;
    st.sizeMinY = 0.2f;
    st.sizeMaxX = 0.3f;
    st.sizeMaxY = 0.4f;
    st.sizeMinZ = 0.05f;
    st.sizeMaxZ = 0.06f;
    st.uv = {1, 8, 1, 2, 0, 7, 0, 4, 5, 6};
    st.curves[3] = 0x0B000103;
    st.curves[5] = 0x0B000105;
    st.curves[7] = 0x0B000107;
    st.curves[11] = 0x0B000111;
    st.curves[18] = 0x0B000118;
    st.plainCurves[3] = 0x0B000203;
    g.stages = {st};
    return g;
}

// Works in two stages: the writer's bytes are first proved equal to the hand-laid ones, then the
// hand-laid ones are loaded. Once the first stage holds, the other tests can rely on the builder
// to produce the real stored form.
TEST(ParticleGeneratorFormat, EveryFieldIsReadFromItsByteAndTheWriterPutsItThere) {
    const Bytes laid = NewestPayload().b;
    const Bytes written = qeltest::parb::Payload(NewestLayout());
    // Has to stop the test on a difference, since the loop below indexes both arrays by one size.
    ASSERT_EQ(written.size(), laid.size());
    for (size_t i = 0; i < laid.size(); ++i) ASSERT_EQ(written[i], laid[i]) << "the writer's byte " << i;

    auto g = Read(qeltest::ResourceBuilder().Raw(laid).Build());
    ASSERT_TRUE(g);
    const ParticleGenerator& r = *g;
    EXPECT_EQ(r.mu32_PARFlags, 0x1000020u);
    EXPECT_EQ(r.mt_BV.maximum.y, 5.0f);
    EXPECT_EQ(r.mt_BV.centre.z, 0.125f);
    EXPECT_EQ(r.mu32_MaxPart, 40u);
    EXPECT_EQ(r.mf32_NbPerSec, 60.0f);
    EXPECT_EQ(r.mf32_SimTimeInit, 0.5f);
    EXPECT_EQ(r.mu32_GenOnceValue, 7u);
    EXPECT_EQ(r.mf32_EmitterLifeTime, 2.0f);
    // The payload holds no count of its own at this version: 40 particles x 2.0 life time = 80.
    EXPECT_EQ(r.mu32_EmitterCount, 80u) << "derived from the life time";
    EXPECT_EQ(r.mf32_LoopDuration, 1.5f);
    EXPECT_EQ(r.mf32_StartDelay, 0.25f);
    EXPECT_EQ(r.mu32_InheritUV, 1u);
    EXPECT_EQ(r.mf32_CellFPS, 12.0f);
    EXPECT_EQ(r.mf32_SpeedMax, 2.5f);
    EXPECT_EQ(r.mf32_SpeedAngle2, 0.2f);
    EXPECT_EQ(r.mf32_AngleMax, 0.4f);
    EXPECT_EQ(r.mf32_AngleMinZ, 0.7f);
    EXPECT_EQ(r.mf32_AngleInitMax, 1.1f);
    EXPECT_EQ(r.mf32_DeltaAxialSpeed, 0.3f);
    EXPECT_EQ(r.mf32_RadialSpeed, 4.0f);
    EXPECT_EQ(r.mf32_DeltaTangentSpeed, 0.5f);
    EXPECT_EQ(r.mt_AxialAcc.z, 0.03f);
    EXPECT_EQ(r.mt_DeltaAxialAcc.x, 0.04f);
    EXPECT_EQ(r.mf32_DeltaRadialAcc, 0.7f);
    EXPECT_EQ(r.mf32_Gravity, 9.5f);
    EXPECT_EQ(r.mf32_DeltaGravity, 0.95f);
    EXPECT_EQ(r.mf32_TrailEndWidth, 0.45f);
    EXPECT_EQ(r.mu32_PosCacheSize, 16u);
    EXPECT_EQ(r.mt_AccMin.y, 0.2f);
    EXPECT_EQ(r.mt_AccMax.z, 0.6f);
    EXPECT_EQ(r.mf32_MulSizeY, 1.75f);
    EXPECT_EQ(r.mu32_ShapeKind, 2u);
    // The stored shape code 7 is split on load into kind 2 and variant 3, as in the code table
    // test.
    EXPECT_EQ(r.mu32_ShapeSubKind, 3u);
    EXPECT_EQ(r.mu32_SpeedDirMode, 14u);
    EXPECT_EQ(r.mu32_Orientation, 3u);
    EXPECT_EQ(r.mu32_PacketParams, 0x1234567u);
    EXPECT_EQ(r.mb_TrailTiled, 1u);
    EXPECT_EQ(r.mf32_RotateOffset, 0.02f);
    EXPECT_EQ(r.mt_LocalPivot.z, 0.3f);
    EXPECT_EQ(r.mf32_InheritSpeed, 0.8f);
    EXPECT_EQ(r.mf32_LodFar, 25.0f);
    EXPECT_EQ(r.mu32_LodPercent, 40u);
    EXPECT_EQ(r.mu32_TrailNumOlds, 9u);
    EXPECT_EQ(r.mf32_TrailTileLength, 0.3f);
    EXPECT_EQ(r.mu32_TrailColor, 0xFF00FF00u);
    EXPECT_EQ(r.mau32_TransfertMode[0], 9u);
    EXPECT_EQ(r.mu32_InTransfert, 1u);
    EXPECT_EQ(r.mau32_TransfertMdfID[0], 3u);
    EXPECT_EQ(r.mau8_TransfertElem[0], 2);
    EXPECT_EQ(r.mt_Shape.Radius(), 0.75f);
    EXPECT_EQ(r.mt_Shape.Centre().z, 0.3f);
    // Comes from radiusMin, not from the stored shape, which holds the outer radius and the
    // centre.
    EXPECT_EQ(r.mt_InnerShape.Radius(), 0.5f);
    EXPECT_EQ(r.mat_Constraints[0].type, 5u);
    EXPECT_EQ(r.mat_Constraints[0].af32_Params[1], 0.5f);
    EXPECT_EQ(r.mat_Constraints[7].type, 8u);
    EXPECT_EQ(r.mat_Constraints[7].af32_Params[15], 2.5f);
    EXPECT_EQ(r.mu32_LoopMode, 1u);
    EXPECT_EQ(r.mf32_LoopPause, 0.2f);
    EXPECT_EQ(r.mu32_ContactMode, 6u);
    EXPECT_EQ(r.mf32_TexParam3, 0.5f);
    EXPECT_EQ(r.mu32_CellAnim, 1u);
    EXPECT_EQ(r.mu32_CellRandomStart, 1u);
    EXPECT_EQ(r.mu32_CellOrientation, 3u);
    EXPECT_EQ(r.mu32_CellAnimMode, 2u);
    EXPECT_EQ(r.mu16_CellsX, 8);
    EXPECT_EQ(r.mu16_CellsY, 2);
    ASSERT_EQ(r.stageCount, 1u);
    const ParticleStage& s = r.stages[0];
    EXPECT_EQ(s.mu16_MaterialIndex, 3);
    EXPECT_EQ(s.mu16_StageFlags, 0x1);
    EXPECT_EQ(s.mf32_LifeMin, 0.8f);
    EXPECT_EQ(s.mau32_ColorKeysA[6], 0xFF000006u);
    EXPECT_EQ(s.mau32_ColorKeysB[7], 0xEE000007u);
    EXPECT_EQ(s.mf32_SizeMinY, 0.2f);
    EXPECT_EQ(s.mf32_SizeMaxX, 0.3f);
    EXPECT_EQ(s.mf32_SizeMaxZ, 0.06f);
    EXPECT_EQ(s.mu16_UVCols, 8);
    EXPECT_EQ(s.mu16_UVLastCol, 7);
    EXPECT_EQ(s.mu16_FlipFlags, 4);
    EXPECT_EQ(s.mu16_AxisModeB, 6);
}

// Rows that a version adds, each read at its first version and left at its
// default one version before.
TEST(ParticleGeneratorFormat, EachVersionReadsTheRowsItStores) {
    // Every value that a version check looks at differs from its reset default, so a row that was
    // read can be told from one that was left alone.
    GeneratorLayout base;
    base.maxPart = 10;
    base.emitterCount = 4;
    base.loopDuration = 2.5f;
    base.startDelay = 0.75f;
    base.cellFps = 12;
    base.angleMin = 0.1f;
    base.angleMax = 0.2f;
    base.angleYZ = {0.3f, 0.4f, 0.5f, 0.6f};
    base.swirlSpeeds = {2, 0, 0, 0, 0, 0};
    base.gravity = 9.8f;
    base.orientation = 4;  // combined code up to version 4
    base.renderMode = 1;
    base.trailTiled = 1;
    base.pivot = {0.25f, 0.5f, 0.75f};
    base.lodNear = 5;
    base.trailTileLength = 0.4f;
    base.trailColor = 0xFF00FF00u;
    base.transferElem = {1, 2, 3, 4};
    base.loopMode = 2;
    base.cellsX = 4;
    base.cellsY = 2;
    base.stages = {StageLayout{}};
    base.stages[0].sizeMinZ = 0.7f;
    for (uint32_t v = 0; v <= 12; ++v) {
        SCOPED_TRACE(v);
        GeneratorLayout g = base;
        g.version = v;
        auto r = Read(g);
        ASSERT_TRUE(r);
        // Up to version 1 the count itself is stored and the loop duration is derived from it, 4 /
        // 10 particles = 0.4. From version 2 the stored duration 2.5 is taken and the stored count
        // is not.
        EXPECT_EQ(r->mu32_EmitterCount, v <= 1 ? 4u : 0u);
        EXPECT_FLOAT_EQ(r->mf32_LoopDuration, v <= 1 ? 0.4f : 2.5f);
        EXPECT_EQ(r->mf32_StartDelay, v >= 3 ? 0.75f : 0.0f);
        EXPECT_EQ(r->mf32_CellFPS, v >= 4 ? 12.0f : 30.0f);
        // Below version 4 there is one angle range for all axes, so y and z take over the x range
        // of 0.1 to 0.2.
        EXPECT_EQ(r->mf32_AngleMinY, v >= 4 ? 0.3f : 0.1f);
        EXPECT_EQ(r->mf32_AngleMaxZ, v >= 4 ? 0.6f : 0.2f);
        // Up to version 4 the stored 4 is a combined code that translates to orientation 3 and
        // render mode 2. From version 5 it is the orientation as it stands, and the render mode
        // has its own row holding 1.
        EXPECT_EQ(r->mu32_Orientation, v <= 4 ? 3u : 4u);
        EXPECT_EQ(r->mu32_RenderMode, v <= 4 ? 2u : 1u);
        EXPECT_EQ(r->mb_TrailTiled, v >= 2 ? 1u : 0u);
        // The pivot's z arrives with version 2 while its y is read at every version, so the older
        // form stores a shorter pivot and later rows shift accordingly.
        EXPECT_EQ(r->mt_LocalPivot.z, v >= 2 ? 0.75f : 0.0f);
        EXPECT_EQ(r->mt_LocalPivot.y, 0.5f);
        EXPECT_EQ(r->mf32_LodNear, v >= 6 ? 5.0f : 10.0f);
        EXPECT_FLOAT_EQ(r->mf32_TrailTileLength, v >= 2 ? 0.4f : 0.1f);
        EXPECT_EQ(r->mu32_TrailColor, v >= 2 ? 0xFF00FF00u : 0u);
        EXPECT_EQ(r->mau8_TransfertElem[3], v >= 1 ? 4 : 0);
        EXPECT_EQ(r->mf32_AxialSpeed, v >= 9 ? 2.0f : 1.0f);
        EXPECT_EQ(r->mf32_Gravity, v >= 9 ? 9.8f : 0.0f);
        EXPECT_EQ(r->mu32_LoopMode, v >= 10 ? 2u : 0u);
        EXPECT_EQ(r->mu16_CellsX, v >= 8 ? 4 : 1);
        ASSERT_EQ(r->stageCount, 1u);
        EXPECT_EQ(r->stages[0].mf32_SizeMinZ, v >= 4 ? 0.7f : 0.1f);  // render mode 2 copies x below 4
        EXPECT_EQ(r->stages[0].mf32_SizeMinX, 0.1f);
    }
}

TEST(ParticleGeneratorFormat, ShapesAndTheirInnerShapes) {
    GeneratorLayout g;
    g.radiusMin = 0.5f;
    g.shapeCode = 4;  // box
    g.shape = {-2, -4, -6, 2, 4, 6, 1, 1, 1};
    auto box = Read(g);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->mu32_ShapeKind, 1u);
    // A box's inner shape is the outer one scaled by radiusMin: -4 x 0.5 = -2 and 6 x 0.5 = 3. The
    // centre is copied unscaled; it is stored separately, which is why it can be 1 although the
    // box is symmetric about 0.
    EXPECT_EQ(box->mt_InnerShape.BoxMin().y, -2.0f);
    EXPECT_EQ(box->mt_InnerShape.BoxMax().z, 3.0f);
    EXPECT_EQ(box->mt_InnerShape.Centre().x, 1.0f);
    EXPECT_EQ(box->mf32_InnerSize, 0.5f);

    g.shapeCode = 8;  // sphere
    g.shape = {3, 1, 2, 5};
    auto sphere = Read(g);
    ASSERT_TRUE(sphere);
    EXPECT_EQ(sphere->mt_Shape.Radius(), 3.0f);
    EXPECT_EQ(sphere->mt_Shape.Centre().z, 5.0f);
    // For a round shape radiusMin is the inner radius itself, not a factor: 0.5, where scaling
    // would give 1.5.
    EXPECT_EQ(sphere->mt_InnerShape.Radius(), 0.5f);

    g.shapeCode = 9;  // cylinder
    // Radius, height, then the centre. The inner cylinder keeps the full height and differs in its
    // radius.
    g.shape = {3, 4, 0, 0, 7};
    auto cylinder = Read(g);
    ASSERT_TRUE(cylinder);
    EXPECT_EQ(cylinder->mt_Shape.Height(), 4.0f);
    EXPECT_EQ(cylinder->mt_InnerShape.Height(), 4.0f);
    EXPECT_EQ(cylinder->mt_Shape.Centre().z, 7.0f);

    // Emission geometry stores no shape: the constraints follow at once.
    g.shapeCode = 10;
    g.shape = {};
    // A marker for the read position: if the loader consumed any shape bytes for this code, the
    // constraint type would be picked up from the wrong offset and not read as 3.
    g.constraintTypes[0] = 3;
    auto vertices = Read(g);
    ASSERT_TRUE(vertices);
    EXPECT_EQ(vertices->mat_Constraints[0].type, 3u);
    EXPECT_EQ(vertices->mt_Shape.Radius(), 1.0f);
}

TEST(ParticleGeneratorFormat, TrailPointsClampAndSheetsOfNoCellsReadAsOne) {
    struct Case {
        // The stored number is held to the range 2 to 255, so 0 and 1 become 2 and 1000 becomes
        // 255.
        uint32_t stored, read;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {100, 100}, {255, 255}, {1000, 255}};
    for (const Case& c : cases) {
        GeneratorLayout g;
        g.trailNumOlds = c.stored;
        g.cellsX = 0;
        g.cellsY = 0;
        auto r = Read(g);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->mu32_TrailNumOlds, c.read) << c.stored;
        EXPECT_EQ(r->mu16_CellsX, 1);
        EXPECT_EQ(r->mu16_CellsY, 1);
    }
}

TEST(ParticleGeneratorFormat, StagesReadInOrderWithTheirKeys) {
    GeneratorLayout g;
    for (uint16_t i = 0; i < 3; ++i) {
        StageLayout s;
        s.material = uint16_t(i + 1);
        s.lifeMin = 0.5f * i;
        s.lifeMax = 1.0f + i;
        // Stage and key number are both packed into the colour, so stage 2, key 5 is 0xFF000205
        // and a mix-up of either index shows in the value.
        for (uint32_t k = 0; k < 8; ++k) s.keysA[k] = 0xFF000000u | (i << 8) | k;
        s.keysB[7] = 0x12345678u + i;
        s.uv = {2, 4, 4, 1, 1, 3, 3, 1, 5, 6};
        g.stages.push_back(s);
    }
    auto r = Read(g);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->stageCount, 3u);
    for (uint16_t i = 0; i < 3; ++i) {
        const ParticleStage& s = r->stages[i];
        EXPECT_EQ(s.mu16_MaterialIndex, i + 1);
        EXPECT_EQ(s.mf32_LifeMax, 1.0f + i);
        EXPECT_EQ(s.mau32_ColorKeysA[5], 0xFF000005u | (uint32_t(i) << 8));
        EXPECT_EQ(s.mau32_ColorKeysB[7], 0x12345678u + i);
        EXPECT_EQ(s.mu16_UVMode, 2);
        EXPECT_EQ(s.mu16_AxisModeB, 6);
    }
    // A stored count of zero is a valid generator without stages, not a failed load.
    g.stages.clear();
    auto none = Read(g);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->stageCount, 0u);
}

// Damaged files fail their load instead of reading past the payload or
// allocating what a count asks.
TEST(ParticleGeneratorFormat, DamagedResourcesFailTheirLoad) {
    GeneratorLayout g;
    g.stages = {StageLayout{}, StageLayout{}};
    const Bytes whole = qeltest::parb::Resource(g);
    // The undamaged resource has to load first; otherwise the refusals below would prove nothing
    // about the damage.
    ASSERT_TRUE(Read(whole));
    // Cut anywhere in the payload (the header's size then overstates it).
    for (size_t cut : {size_t(33), size_t(100), whole.size() / 2, whole.size() - 213, whole.size() - 1}) {
        // The header takes 32 bytes, so a cut at 33 leaves a single payload byte. The loader has
        // to compare the header's size with the byte count it was given.
        Bytes b(whole.begin(), whole.begin() + long(cut));
        EXPECT_FALSE(Read(b)) << cut;
    }
    // A header whose payload size stops short: in the fields, before the
    // stage count, inside the stages.
    const auto payload = uint32_t(whole.size() - 32);
    for (uint32_t shorter : {4u, 50u, payload - 2 * 212 - 4, payload - 2 * 212 - 1, payload - 100, payload - 1}) {
        Bytes b = whole;
        // The payload size is at byte 4 of the header. All the bytes are still present here, yet
        // the loader must stop at the declared size.
        std::memcpy(&b[4], &shorter, 4);
        EXPECT_FALSE(Read(b)) << shorter;
    }

    struct Case {
        const char* what;
        int64_t stages;
        uint32_t maxPart, posCache;
    } cases[] = {{"a stage count past the payload", 3, 10, 0},
                 {"a huge stage count", 0x7FFFFFFF, 10, 0},
                 {"stages past the engine's limit", ParticleGenerator::MaxStages + 1, 10, 0},
                 {"particles past the engine's limit", 2, ParticleGenerator::MaxParticles + 1, 0},
                 {"a position cache past the engine's limit", 2, 10, 0xFFFFFFF0u}};
    for (const Case& c : cases) {
        // Two stages are really stored, so a count of 3 asks for one more than there is. The rows
        // that test the particle and cache limits state the true count of 2, which leaves their
        // own limit as the reason for the refusal.
        GeneratorLayout bad = g;
        bad.storedStageCount = c.stages;
        bad.maxPart = c.maxPart;
        bad.posCache = c.posCache;
        if (c.stages > 2 && c.stages < 100)
            bad.stages.resize(size_t(std::min<int64_t>(c.stages, 2)));
        EXPECT_FALSE(Read(bad)) << c.what;
    }
    // An empty payload is no generator.
    const Bytes empty = qeltest::ResourceBuilder().Build();
    EXPECT_FALSE(Read(empty));
}

TEST(SampledCurve, EightSamplesInterpolatedAndHeldAtBothEnds) {
    // A straight key line from 0 to 1 over the input 2..4, output 10..24.
    const uint32_t linear = 1;
    // The key's shape code is an integer kept in a float slot, so its bits are copied; assigning 1
    // would store 1.0f, a different bit pattern.
    float shape;
    std::memcpy(&shape, &linear, 4);
    // Two keys of five floats each, from (0, 0) to (1, 1) in normalized input and output.
    // MTH_CurveCreate maps them to the real ranges, so input 3, halfway, gives 10 + 14 / 2 = 17.
    const float keys[] = {0, 0, 0, 0, shape, 1, 1, 0, 0, shape};
    mth::Curve* c = mth::MTH_CurveCreate(2, 4, 10, 24, keys, 10);
    ASSERT_NE(c, nullptr);
    SampledCurve s;
    s.Build(*c);
    // The ninth entry repeats the eighth, so interpolating towards the next sample at the very end
    // of the input still yields the last value.
    EXPECT_EQ(s.samples[8], s.samples[7]);
    struct Case {
        float x, value;
    } cases[] = {{2, 10}, {3, 17}, {4, 24}, {5, 24}, {1.9f, 10}, {-100, 10}};
    for (const Case& k : cases) EXPECT_NEAR(s.Evaluate(k.x), k.value, 1e-3f) << k.x;
    c->flags |= mth::MTH_CurveLoop;
    // The samples are taken when Build runs, so a changed flag on the curve has no effect until it
    // is built again.
    s.Build(*c);
    EXPECT_NEAR(s.Evaluate(4), 10, 1e-3f);  // a looping curve wraps at its end
    mth::MTH_CurveRelease(c);
}

}  // namespace
