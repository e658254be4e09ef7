// Lights: the parameter ids with their clamps and checks, the saved copy,
// copies, bounds and render masks, and the stored light block read from
// bytes laid out field by field.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "render/scene/Light.h"
#include "render/scene/LightLoad.h"

namespace {

// Checks Z3D_Light through two entrances: parameter records that Make builds and Set, Get or
// ExecuteCommand deliver, and stored bytes that Lig assembles and Load hands to Z3D_LoadLight.
// Parameter tests begin with MakeKind where a kind's block is needed, because block ids take
// effect only on a block of the right kind. Results are then read from the record, through Get, or
// through the typed Params view, where true selects the saved copy. Lig's calls append in stream
// order, so Head, Shadow and the kind's fields must follow one another and be given the same
// version and flags.
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

// A parameter record with room for a vector or a pointer.
struct Command {
    // The light is handed only this header, and Get finds the answer in the payload, so values
    // travel in the bytes directly behind the header.
    ParamCommand header;
    // Zeroed so that a short value leaves known bytes behind it. The largest values sent here are
    // a Vec3 of 12 bytes and a pointer; a value must not exceed these 16.
    uint8_t payload[16] = {};
};

// The operation goes in unchecked, so a test can also send one the light does not know. The size
// covers the whole record, whatever the length of the value.
Command Make(Z3D_Light& l, uint32_t id, uint16_t op, const void* value, size_t bytes) {
    Command c;
    c.header.target = &l;
    c.header.parameter = id;
    c.header.operation = op;
    c.header.size = sizeof c;
    // A null value leaves the payload zero, as for a get, where the light fills it in.
    if (value) std::memcpy(c.payload, value, bytes);
    return c;
}
// The value's bytes are copied raw, so the argument's type must be the one the id stores: 5u and
// 5.0f put different bits in the record. The result is 1 when the id is known, even if the value
// was clamped or dropped, and 0 when it is refused.
template <class T>
int Set(Z3D_Light& l, uint32_t id, T value) {
    Command c = Make(l, id, ParamCommand::OpSet, &value, sizeof value);
    return l.HandleParam(c.header);
}
// The caller names T, which must match the stored type. A refused get only records a test failure;
// the value returned is then whatever the payload holds.
template <class T>
T Get(Z3D_Light& l, uint32_t id) {
    Command c = Make(l, id, ParamCommand::OpGet, nullptr, 0);
    EXPECT_EQ(l.HandleParam(c.header), 1) << id;
    // Copied out rather than read through a cast pointer, since a byte array promises no alignment
    // for T.
    T v;
    std::memcpy(&v, c.payload, sizeof v);
    return v;
}

// Sets the kind directly instead of through id 132, then gives the main record the matching block;
// false means the main record, true the saved copy.
void MakeKind(Z3D_Light& l, uint8_t kind) {
    l.lightKind = kind;
    l.AllocParams(false);
}

// Three packed floats, the payload of the ids that take a vector.
struct Vec3 {
    float v[3];
};

// Each row stores the partner value first, then the value under test, because the limit depends on
// what is already there. With a spot's far radius at 5, a near radius of 7 comes back as 4.99.
TEST(LightParams, ClampsCompareWithTheValuesAlreadyInTheRecord) {
    struct Row {
        const char* name;
        uint8_t kind;
        uint32_t firstId;
        float first;
        uint32_t secondId;  // 0: none
        float second;
        uint32_t id;
        float value;
        float want;
    };
    // Rows with a fixed limit have no partner and simply write their own id twice. The NAN rows
    // are there because NaN compares false with everything, so ordinary range comparisons do not
    // settle what happens to it: the earlier 6 or 0.7 must survive.
    const Row rows[] = {
        {"near above far is far", Z3D_LightOmni, 179, 5, 0, 0, 178, 9, 5},
        {"far below near is near", Z3D_LightOmni, 179, 10, 178, 3, 179, 1, 3},
        {"direct near above far", Z3D_LightDirect, 181, 2, 0, 0, 180, 4, 2},
        {"spot big alpha 2 is pi/2 - 0.01", Z3D_LightSpot, 184, 0.1f, 0, 0, 185, 2, kHalfPi - 0.01f},
        {"spot little alpha 0 is 0.01", Z3D_LightSpot, 185, 1, 0, 0, 184, 0, 0.01f},
        {"spot little alpha past big is big", Z3D_LightSpot, 185, 0.5f, 0, 0, 184, 0.9f, 0.5f},
        {"spot near at least 0.01", Z3D_LightSpot, 183, 5, 0, 0, 182, -1, 0.01f},
        {"spot near below far by 0.01", Z3D_LightSpot, 183, 5, 0, 0, 182, 7, 4.99f},
        {"spot far above near by 0.01", Z3D_LightSpot, 183, 10, 182, 2, 183, 1, 2.01f},
        {"sun max shadow distance", Z3D_LightSun, 210, 0, 0, 0, 210, 5000, 1000},
        {"sun cascade factor", Z3D_LightSun, 211, 0, 0, 0, 211, 1, 2},
        {"env value 0 at most 0.95", Z3D_LightBoxEnv, 194, 0, 0, 0, 194, 2, 0.95f},
        {"env value 3 at least 0.05", Z3D_LightSphericEnv, 197, 0, 0, 0, 197, 0, 0.05f},
        {"env value 2 at least -1", Z3D_LightInfiniEnv, 196, 0, 0, 0, 196, -5, -1},
        {"capture far at least 1", Z3D_LightBoxEnv, 199, 0, 0, 0, 199, 0.5f, 1},
        {"spherical inner below outer", Z3D_LightSphericEnv, 205, 3, 0, 0, 204, 4, 3},
        {"bleeding scale at most 1", Z3D_LightOmni, 175, 0, 0, 0, 175, 3, 1},
        {"not a number leaves the far radius", Z3D_LightOmni, 179, 6, 0, 0, 179, NAN, 6},
        {"not a number leaves the cone", Z3D_LightSpot, 185, 0.7f, 0, 0, 185, NAN, 0.7f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Z3D_Light l;
        MakeKind(l, r.kind);
        ASSERT_EQ(Set(l, r.firstId, r.first), 1);
        if (r.secondId) {
            ASSERT_EQ(Set(l, r.secondId, r.second), 1);
        }
        // A clamped or ignored value still counts as handled, so the return value says nothing
        // about what was stored.
        ASSERT_EQ(Set(l, r.id, r.value), 1);
        // The tolerance covers float rounding in limits such as pi/2 - 0.01 and 5 - 0.01.
        EXPECT_NEAR(Get<float>(l, r.id), r.want, 1e-6f);
    }
}

TEST(LightParams, SunCascadesAndVolumeKeepTheirBounds) {
    Z3D_Light l;
    MakeKind(l, Z3D_LightSun);
    // Points into the live block, so it shows the effect of each later Set without being fetched
    // again.
    const auto* p = l.Params<Z3D_LightSunParams>();
    const struct {
        // The count is held to 2..4 and the start to 1..count. In the third row a start of 4
        // becomes 3 because the count is 3.
        uint32_t count, wantCount, start, wantStart;
    } rows[] = {{1, 2, 0, 1}, {9, 4, 7, 4}, {3, 3, 4, 3}, {0, 2, 2, 2}};
    for (const auto& r : rows) {
        // The count goes first, since it is the upper limit for the start set next.
        Set(l, 214, r.count);
        Set(l, 215, r.start);
        EXPECT_EQ(p->cascadeCount, r.wantCount) << r.count;
        EXPECT_EQ(p->cascadeStart, r.wantStart) << r.start;
    }
    // Each component of the minimum is held to -10 or lower: -5 and 0 become -10 while -20 stays.
    // The maximum mirrors this at +10, so the volume cannot shrink below that box.
    Set(l, 208, Vec3{{-5, -20, 0}});
    EXPECT_EQ(p->volumeMin[0], -10);
    EXPECT_EQ(p->volumeMin[1], -20);
    EXPECT_EQ(p->volumeMin[2], -10);
    Set(l, 209, Vec3{{5, 20, 0}});
    EXPECT_EQ(p->volumeMax[0], 10);
    EXPECT_EQ(p->volumeMax[1], 20);
    // Components are judged one by one: the NaN in x leaves the earlier 10, while y still moves
    // from 20 to 30.
    Set(l, 209, Vec3{{NAN, 30, 10}});
    EXPECT_EQ(p->volumeMax[0], 10) << "not a number: left";
    EXPECT_EQ(p->volumeMax[1], 30);
    // Array elements by the index in bits 16-23; index 6 and up is refused.
    Set(l, 217u | (3u << 16), 0.5f);
    // The id sent was 217 with 3 in bits 16-23, that is 0x300D9, which selects element 3 of this
    // array.
    EXPECT_EQ(p->shwBiasSlopeVP[3], 0.5f);
    // A copy by value, so the comparison below covers the whole block and would also catch a
    // refused index landing in a neighbouring array. Index 6 is the first one past the six
    // elements.
    const Z3D_LightSunParams before = *p;
    EXPECT_EQ(Set(l, 220u | (6u << 16), 9.0f), 1);
    EXPECT_EQ(Set(l, 216u | (200u << 16), 9.0f), 1);
    EXPECT_EQ(std::memcmp(&before, p, sizeof before), 0);
}

TEST(LightParams, FlagBitsRecordIdsAndIdsOutsideTheRange) {
    Z3D_Light l;
    // Ids from 138 up address single flag bits, so 138 + 22 is bit 22, or 0x400000. A non-zero
    // value such as 5 only switches the bit on, and reading it back gives 1. The other bit
    // expected here, 0x1, is set in a new light.
    EXPECT_EQ(Set(l, 138 + 22, 5u), 1);
    EXPECT_EQ(l.record.flags, 0x1u | 0x400000u);
    EXPECT_EQ(Get<uint32_t>(l, 138 + 22), 1u);
    EXPECT_EQ(Get<uint32_t>(l, 138 + 23), 0u);
    // Zero clears just the addressed bit; bit 22 set above must remain.
    Set(l, 138, 0u);
    EXPECT_EQ(l.record.flags, 0x400000u);
    Set(l, 136, 0x00123456u);
    Set(l, 134, 2.5f);
    Set(l, 135, 0x81u);
    Set(l, 137, 0x8000u);
    EXPECT_EQ(l.record.color, 0x00123456u);
    EXPECT_EQ(l.record.intensity, 2.5f);
    EXPECT_EQ(l.record.lightMask, 0x81);
    EXPECT_EQ(l.editableRenderMask, 0x8000u);
    // 131 and 228 lie directly outside the accepted ids, which run from 132 to 227.
    for (uint32_t id : {131u, 228u, 0xFFFFu}) EXPECT_EQ(Set(l, id, 1u), 0) << id;
    // The id is a valid one, so the refusal comes from the operation alone.
    Command c = Make(l, 136, 3, nullptr, 0);
    EXPECT_EQ(l.HandleParam(c.header), 0) << "operation 3";
}

// Block ids reach only the kind whose block has them: an omni block is
// shorter than the sun's, and an id of another kind would write past it.
TEST(LightParams, IdsOfAnotherKindChangeNoBlock) {
    struct Row {
        uint8_t kind;
        uint32_t id;
    };
    const Row rows[] = {{Z3D_LightOmni, 210},      {Z3D_LightOmni, 227},         {Z3D_LightOmni, 207},
                        {Z3D_LightSpot, 178},      {Z3D_LightBoxDir, 182},       {Z3D_LightSun, 189},
                        {Z3D_LightCube, 194},      {Z3D_LightUndefined, 179},    {Z3D_LightSphericEnv, 206},
                        {Z3D_LightBoxEnv, 204},    {Z3D_LightInfiniEnv, 214}};
    for (const Row& r : rows) {
        Z3D_Light l;
        MakeKind(l, r.kind);
        // Holds the block's bytes before the write. It stays empty for a kind without a block,
        // where there is nothing to compare.
        std::vector<uint8_t> before;
        if (l.record.params) {
            const auto* b = static_cast<const uint8_t*>(l.record.params);
            before.assign(b, b + l.record.paramsSize);
        }
        // Twelve bytes are sent so that an id taking a vector also finds a full value. The call
        // still reports 1: the id is known, it just has no place in this kind's block.
        EXPECT_EQ(Set(l, r.id, Vec3{{7, 7, 7}}), 1) << int(r.kind) << " " << r.id;
        if (l.record.params) {
            const auto* b = static_cast<const uint8_t*>(l.record.params);
            // Comparing vectors also fails if the block's size changed, not only its contents.
            EXPECT_EQ(std::vector<uint8_t>(b, b + l.record.paramsSize), before) << int(r.kind) << " " << r.id;
        }
    }
}

TEST(LightParams, AKindChangeGivesTheBlockOfTheNewKind) {
    Z3D_Light l;
    MakeKind(l, Z3D_LightOmni);
    // The flag only asks for a saved copy; UpdateSavedCopy is what creates it, and drops it again
    // once the flag is cleared.
    l.record.flags |= Z3D_Light::FlagSavedCopy;
    l.UpdateSavedCopy();
    // Changing the kind through its id must replace both blocks, the main one and the saved one.
    // If the saved block kept the omni's size, sun ids addressed to the copy would run past its
    // end.
    Set(l, 132, uint32_t(Z3D_LightSun));
    EXPECT_EQ(l.lightKind, Z3D_LightSun);
    EXPECT_EQ(l.record.paramsSize, sizeof(Z3D_LightSunParams));
    EXPECT_EQ(l.saved->paramsSize, sizeof(Z3D_LightSunParams));
    EXPECT_EQ(Set(l, 210, 50.0f), 1);
    EXPECT_EQ(l.Params<Z3D_LightSunParams>()->maxShadowDist, 50.0f);
    // The undefined kind has no block, so the pointer must become null rather than keep the sun's.
    Set(l, 132, uint32_t(Z3D_LightUndefined));
    EXPECT_EQ(l.record.params, nullptr);
}

TEST(LightParams, TheSavedCopyIsAddressedByBit28AndIgnoredWithoutOne) {
    Z3D_Light l;
    MakeKind(l, Z3D_LightOmni);
    Set(l, 179, 8.0f);
    // The write is reported as handled although no copy exists to take it, and it must not fall
    // through to the main record, whose colour keeps its initial value.
    EXPECT_EQ(Set(l, 136 | Z3D_Light::SavedCopyBit, 0x00FF0000u), 1);
    EXPECT_EQ(l.record.color, 0xFFFFFFu) << "no saved copy: nothing changes";
    l.record.flags |= Z3D_Light::FlagSavedCopy;
    l.UpdateSavedCopy();
    ASSERT_NE(l.saved, nullptr);
    // The new copy starts with the main block's values, here the far radius 8 set before it was
    // made.
    EXPECT_EQ(l.Params<Z3D_LightOmniParams>(true)->farSphere.radius, 8.0f);
    Set(l, 136 | Z3D_Light::SavedCopyBit, 0x00FF0000u);
    Set(l, 179 | Z3D_Light::SavedCopyBit, 3.0f);
    EXPECT_EQ(l.saved->color, 0x00FF0000u);
    EXPECT_EQ(l.record.color, 0xFFFFFFu);
    // The saved radius was set to 3, and the main one must still be 8, so the two records do not
    // share a block.
    EXPECT_EQ(l.Params<Z3D_LightOmniParams>()->farSphere.radius, 8.0f);
    // Main-only ids ignore the bit.
    Set(l, 137 | Z3D_Light::SavedCopyBit, 0x20u);
    EXPECT_EQ(l.editableRenderMask, 0x20u);
}

TEST(LightParams, PointerIdsComeOnlyFromTheRenderSide) {
    Z3D_Light l;
    MakeKind(l, Z3D_LightBoxEnv);
    // Only its address matters: the tests compare the pointer and never read through it.
    int object = 0;
    void* handle = &object;
    for (uint32_t id : {176u, 177u, 202u}) {
        // The payload carries the pointer value itself, hence the address of handle and not of
        // object.
        Command c = Make(l, id, ParamCommand::OpSet, &handle, sizeof handle);
        // ExecuteCommand, the way in from the queue, refuses these ids with 0, while HandleParam
        // accepts the same ids below.
        EXPECT_EQ(l.ExecuteCommand(&c), 0u) << id;
    }
    EXPECT_EQ(l.texture, nullptr);
    EXPECT_EQ(l.texture2, nullptr);
    EXPECT_EQ(l.Params<Z3D_LightBoxEnvParams>()->env.cachedCube, nullptr);
    for (uint32_t id : {176u, 177u, 202u}) EXPECT_EQ(Set(l, id, handle), 1) << id;
    EXPECT_EQ(l.texture, handle);
    EXPECT_EQ(l.texture2, handle);
    EXPECT_EQ(l.Params<Z3D_LightBoxEnvParams>()->env.cachedCube, handle);
    // Other ids still come through the queue.
    Command c = Make(l, 199, ParamCommand::OpSet, nullptr, 0);
    // Make was given no value, so the float is placed in the payload here.
    const float far = 5.0f;
    std::memcpy(c.payload, &far, 4);
    EXPECT_EQ(l.ExecuteCommand(&c), 1u);
    EXPECT_EQ(l.Params<Z3D_LightBoxEnvParams>()->env.captureFar, 5.0f);
}

TEST(Light, RestoringTheSavedCopyBringsBackAllButTheBiasScale) {
    Z3D_Light l;
    MakeKind(l, Z3D_LightSpot);
    // Asking for the saved copy's block before there is a copy allocates nothing and returns 0.
    EXPECT_EQ(l.AllocParams(true), 0u) << "no saved copy";
    // The far radius, colour and bias scale are set before UpdateSavedCopy, so the copy holds 6,
    // 0x00112233 and 10. The changes after it are what the restore has to undo.
    Set(l, 183, 6.0f);
    l.record.color = 0x00112233;
    l.record.shadowBiasScale = 10;
    l.record.flags |= Z3D_Light::FlagSavedCopy;
    l.UpdateSavedCopy();
    l.record.color = 0x00445566;
    l.record.intensity = 9;
    l.record.lightMask = 0x40;
    l.record.shadowBiasScale = 20;
    Set(l, 183, 2.0f);
    int map = 0;
    // Filled so that the restore can be seen to empty both slots.
    l.shadowMap = l.staticShadowMap = &map;
    l.RestoreFromCopy();
    EXPECT_EQ(l.record.color, 0x00112233u);
    // Intensity and light mask were not set before the copy was made, so a new light's values, 1.0
    // and 1, come back.
    EXPECT_EQ(l.record.intensity, 1.0f);
    EXPECT_EQ(l.record.lightMask, 1);
    // Stays at the later 20, although the copy was taken when it was 10.
    EXPECT_EQ(l.record.shadowBiasScale, 20);
    EXPECT_EQ(l.Params<Z3D_LightSpotParams>()->farSphere.radius, 6.0f);
    EXPECT_EQ(l.shadowMap, nullptr);
    EXPECT_EQ(l.staticShadowMap, nullptr);
    l.record.flags &= ~Z3D_Light::FlagSavedCopy;
    l.UpdateSavedCopy();
    EXPECT_EQ(l.saved, nullptr);
}

TEST(Light, ACopyHasItsOwnBlockAndEmptyShadowMapSlots) {
    Z3D_Light a;
    MakeKind(a, Z3D_LightBoxEnv);
    int map = 0, cube = 0;
    a.shadowMap = a.staticShadowMap = &map;
    a.Params<Z3D_LightBoxEnvParams>()->outerHalf[1] = 4;
    a.Params<Z3D_LightBoxEnvParams>()->env.cachedCube = &cube;
    // Not carried over by CopyFrom: the copy is expected to have the initial 1e-5 instead.
    a.vsmEpsilon = 0.5f;
    // The source itself never gets a saved copy here; the flag alone makes CopyFrom build one for
    // the destination.
    a.record.flags |= Z3D_Light::FlagSavedCopy;
    Z3D_Light b;
    b.CopyFrom(a);
    EXPECT_EQ(b.lightKind, Z3D_LightBoxEnv);
    // With a shared block, a write through one light would show in the other.
    ASSERT_NE(b.record.params, a.record.params);
    EXPECT_EQ(b.Params<Z3D_LightBoxEnvParams>()->outerHalf[1], 4);
    // The block's contents are copied, as outerHalf shows, but the cached cube pointer inside it
    // is cleared.
    EXPECT_EQ(b.Params<Z3D_LightBoxEnvParams>()->env.cachedCube, nullptr);
    EXPECT_EQ(b.shadowMap, nullptr);
    EXPECT_EQ(b.staticShadowMap, nullptr);
    EXPECT_EQ(b.vsmEpsilon, 1e-5f);
    ASSERT_NE(b.saved, nullptr);
    EXPECT_EQ(b.Params<Z3D_LightBoxEnvParams>(true)->outerHalf[1], 4);
}

TEST(Light, ShadowSizeClassAndRenderMask) {
    Z3D_Light l;
    l.shadowSizeClass = 2;
    // The points tested below share this x and z, so their y is exactly the distance to the light.
    l.worldMatrix.SetTranslation({10, 0, 0});
    const struct {
        float distance;
        uint8_t want;
    } rows[] = {{80, 0}, {50, 1}, {20, 2}, {75, 1}};
    for (const auto& r : rows) {
        l.UpdateShadowSizeClass({10, r.distance, 0});
        EXPECT_EQ(l.currentShadowSizeClass, r.want) << r.distance;
    }
    l.editableRenderMask = 0x8000;
    l.UpdateFlags();
    // The editable mask 0x8000 joined with 0x4000. A cube light below gets 0x40000000 alone,
    // without the editable mask.
    EXPECT_EQ(l.flags, 0xC000u);
    l.lightKind = Z3D_LightCube;
    l.UpdateFlags();
    EXPECT_EQ(l.flags, 0x40000000u);
}

TEST(Light, BoundsFollowTheKind) {
    Z3D_Light l;
    l.UpdateBounds();
    ASSERT_NE(l.boundingVolume, nullptr);
    // A light that was given no kind has no limits to its reach.
    EXPECT_EQ(l.boundingVolume->Type(), uint32_t(BV_TypeInfinite));
    MakeKind(l, Z3D_LightOmni);
    Set(l, 179, 7.0f);
    l.UpdateBounds();
    // The type is asserted before the cast, because reading a volume as the wrong class would be
    // undefined. The pointer is fetched again after each update, as the kind decides which class
    // it points to.
    ASSERT_EQ(l.boundingVolume->Type(), uint32_t(BV_TypeSphere));
    EXPECT_EQ(static_cast<Sphere*>(l.boundingVolume)->radius, 7.0f);
    MakeKind(l, Z3D_LightSpot);
    Set(l, 183, 9.0f);
    Set(l, 185, 0.5f);
    l.UpdateBounds();
    ASSERT_EQ(l.boundingVolume->Type(), uint32_t(BV_TypeCone));
    EXPECT_EQ(static_cast<Cone*>(l.boundingVolume)->length, 9.0f);
    EXPECT_EQ(static_cast<Cone*>(l.boundingVolume)->halfAngle, 0.5f);
    MakeKind(l, Z3D_LightBoxDir);
    // Half sizes 1, 2 and 3. The box starts at the light and runs along y for twice the half size,
    // 0 to 4, but lies centred in z, starting at -3.
    Set(l, 190, Vec3{{1, 2, 3}});
    l.UpdateBounds();
    ASSERT_EQ(l.boundingVolume->Type(), uint32_t(BV_TypeOOBox));
    const auto* box = static_cast<OOBox*>(l.boundingVolume);
    EXPECT_EQ(box->minimum.y, 0.0f);
    EXPECT_EQ(box->maximum.y, 4.0f);
    EXPECT_EQ(box->minimum.z, -3.0f);
    mth::Matrix4 m;
    l.worldMatrix.SetTranslation({0, 0, 5});
    l.GetBoxDirVolumeMatrix(&m);
    EXPECT_FLOAT_EQ(m.m[1][1], 2.1f);
    // The middle of the 0..4 extent in y; the z entry below is the light's own position. The scale
    // 2.1 is slightly more than the half size 2.
    EXPECT_FLOAT_EQ(m.m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], 5.0f);
}

// ------------------------------------------------------------ stored block

// The stored light block, field by field, in either byte order.
struct Lig {
    // Byte order matters only in U16 and U32; F32 goes through U32 and so follows it too.
    explicit Lig(bool bigEndian = false) : big(bigEndian) {}
    Lig& U8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Lig& U16(uint16_t v) {
        // 0x1234 becomes 12 34 in big-endian order, with shifts 8 then 0, and 34 12 in
        // little-endian order. U32 does the same over four bytes.
        for (int i = 0; i < 2; ++i) bytes.push_back(uint8_t(v >> (big ? 8 - 8 * i : 8 * i)));
        return *this;
    }
    Lig& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (big ? 24 - 8 * i : 8 * i)));
        return *this;
    }
    Lig& F32(float f) {
        // The float's bits are moved into an integer so that the same shifts put them in the
        // chosen order.
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Lig& Floats(std::initializer_list<float> fs) {
        for (float f : fs) F32(f);
        return *this;
    }
    // Header word (and kind byte from version 1), excluded byte, light mask,
    // two skipped bytes below 18, flags, colour, intensity.
    Lig& Head(uint32_t version, uint8_t kind, uint32_t flags, bool marked = true) {
        // The version sits in the low bits below the mark, so version 20 is stored as 0x56000014.
        // Without the mark the first word is the kind itself and no kind byte follows.
        if (marked) {
            U32(0x56000000u | version);
            U8(kind);
        } else {
            U32(kind);
        }
        U8(1);     // excluded
        U8(0x0C);  // light mask
        // Filler with a visible pattern: a loader that did not skip it would find it in the flags.
        if (version < 18) U16(0xEEEE);
        return U32(flags).U32(0x00AABBCC).F32(1.5f);
    }
    // Fields 7 to 11 of versions 3 and later.
    Lig& Shadow(uint32_t version, uint32_t flags, uint16_t oldShadowFlags = 0, uint32_t renderMask = 0x77) {
        // This word exists only in versions 3 to 7.
        if (version >= 3 && version <= 7) U16(oldShadowFlags);
        // Both forms carry the bias scale 33. Older versions have ignored bytes around it, while
        // from version 16 the size class 1 and the mode 0 follow it.
        if (version < 16)
            U16(0xEEEE).U8(33).U8(0xEE);
        else
            U8(33).U8(1).U8(0);
        if (version >= 11) U32(renderMask);
        // These two floats are present only when the stored flag is set, so flags must be the
        // value given to Head; otherwise every later field would be read from the wrong place.
        if (flags & 0x400000) Floats({0.25f, 0.75f});
        if (version >= 9) U32(0x1234).U32(0);
        return *this;
    }
    // The sun's block for the version.
    Lig& Sun(uint32_t version, uint8_t cascadeCount = 3, float threshold = 3.0f) {
        Floats({200, 3});
        // Each later version adds fields without removing earlier ones, so the block only grows
        // and every condition is a plain lower bound.
        if (version >= 4) U8(0x80).U8(cascadeCount);
        if (version >= 19) U8(2);
        if (version >= 5) Floats({-20, -30, -40, 20, 30, 40});
        if (version >= 12) F32(threshold);
        // Five arrays of six floats, with values that name their position: array a, element i
        // holds a * 10 + i, so element 5 of the fourth array is 35.
        if (version >= 15)
            for (int a = 0; a < 5; ++a)
                for (int i = 0; i < 6; ++i) F32(float(a * 10 + i));
        return *this;
    }
    std::vector<uint8_t> bytes;
    bool big;
};

// The project number changes how suns load: 1 is the game's own, and the default 5 stands for any
// other.
bool Load(Z3D_Light& l, const Lig& lig, int32_t project = 5) {
    MemoryStream stream(lig.bytes.data(), uint32_t(lig.bytes.size()));
    StreamReader reader(&stream, lig.big);
    const bool ok = Z3D_LoadLight(l, reader, nullptr, project);
    // Checks the end position as well as the result, since a field skipped or read twice could
    // still leave plausible values.
    EXPECT_EQ(stream.GetPosition(), lig.bytes.size()) << "the whole block and nothing more";
    return ok;
}

TEST(LightLoad, CommonFieldsInBothByteOrdersAndOldVersionsRadiusBlocks) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        struct Row {
            const char* name;
            uint32_t version;
            bool marked;
            uint8_t kind, wantKind;
            // The number of floats depends on version and kind; a version 0 spot has none, and its
            // block is expected to stay zero.
            std::vector<float> radii;
            std::vector<float> want;  // near, far (, little, big)
        };
        const Row rows[] = {
            {"version 0, no mark: kind in the low byte", 0, false, Z3D_LightOmni, Z3D_LightOmni, {1, 4}, {1, 4}},
            {"version 0 direct", 0, false, Z3D_LightDirect, Z3D_LightDirect, {2, 3}, {2, 3}},
            {"version 0 spot reads nothing", 0, false, Z3D_LightSpot, Z3D_LightSpot, {}, {0, 0, 0, 0}},
            {"version 1 spot", 1, true, Z3D_LightSpot, Z3D_LightSpot, {1, 5, 0.2f, 0.4f}, {1, 5, 0.2f, 0.4f}},
            {"old omni is omni", 1, true, Z3D_LightOmniOld, Z3D_LightOmni, {1, 2}, {1, 2}},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            Lig lig(big);
            lig.Head(r.version, r.kind, 0x10, r.marked);
            for (float f : r.radii) lig.F32(f);
            Z3D_Light l;
            ASSERT_TRUE(Load(l, lig));
            EXPECT_EQ(l.lightKind, r.wantKind);
            EXPECT_EQ(l.excluded, 1);
            EXPECT_EQ(l.record.lightMask, 0x0C);
            EXPECT_EQ(l.record.flags, 0x10u);
            EXPECT_EQ(l.record.color, 0x00AABBCCu);
            EXPECT_EQ(l.record.intensity, 1.5f);
            // These versions do not store the bias scale, size class or mode, so the loader's
            // defaults 64, 2 and 2 must appear.
            EXPECT_EQ(l.record.shadowBiasScale, 64);
            EXPECT_EQ(l.shadowSizeClass, 2);
            EXPECT_EQ(l.shadowMode, 2);
            // Omni, direct and spot blocks all start with the near and the far sphere, four floats
            // each with the radius last. That puts the radii at indices 3 and 7 and lets one check
            // serve all three kinds.
            const float* block = static_cast<const float*>(l.record.params);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block[3], r.want[0]);
            EXPECT_EQ(block[7], r.want[1]);
            // Only the spot rows list the two cone angles.
            if (r.want.size() > 2) {
                EXPECT_EQ(l.Params<Z3D_LightSpotParams>()->littleAlpha, r.want[2]);
                EXPECT_EQ(l.Params<Z3D_LightSpotParams>()->bigAlpha, r.want[3]);
            }
        }
    }
    // Version 2 skips four bytes before the radii.
    Lig lig;
    // If the filler were not skipped, the far radius would come out as 2 instead of 6.
    lig.Head(2, Z3D_LightOmni, 0).U32(0xDDDDDDDD).Floats({2, 6});
    Z3D_Light l;
    ASSERT_TRUE(Load(l, lig));
    EXPECT_EQ(l.Params<Z3D_LightOmniParams>()->farSphere.radius, 6.0f);
}

TEST(LightLoad, ShadowFieldsRenderMaskAndTexturesByVersion) {
    struct Row {
        uint32_t version;
        uint32_t flags;
        uint16_t oldShadowFlags;
        uint32_t wantFlags, wantMask;
        uint8_t wantSize;
    };
    // The versions sit on both sides of each format change: 7 and 8 for the old shadow word, 10
    // and 11 for the stored mask, 15 and 16 for the size class and mode bytes.
    const Row rows[] = {
        {3, 0, 1, 0x40, 0, 2},                  // old shadow bit 0: casts shadows
        {7, 0x80, 0, 0, 0x8000, 2},             // flag 0x80 becomes the mask
        {8, 0, 0, 0, 0, 2},                     // no old shadow word
        {10, 0x80, 0, 0, 0x8000, 2},
        {11, 0x80, 0, 0x80, 0x77, 2},           // the mask is read, 0x80 kept
        {15, 0, 0, 0, 0x77, 2},
        {16, 0, 0, 0, 0x77, 1},                 // bias, size class and mode bytes
        {18, 0x400000, 0, 0x400000, 0x77, 1},   // no skipped bytes; VSM values read
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.version);
        Lig lig;
        lig.Head(r.version, Z3D_LightOmni, r.flags).Shadow(r.version, r.flags, r.oldShadowFlags).Floats({1, 3});
        Z3D_Light l;
        ASSERT_TRUE(Load(l, lig));
        EXPECT_EQ(l.record.flags, r.wantFlags);
        EXPECT_EQ(l.editableRenderMask, r.wantMask);
        EXPECT_EQ(l.record.shadowBiasScale, 33);
        EXPECT_EQ(l.shadowSizeClass, r.wantSize);
        EXPECT_EQ(l.shadowMode, r.version >= 16 ? 0 : 2);
        EXPECT_EQ(l.textureKey, r.version >= 9 ? 0x1234u : 0u);
        EXPECT_EQ(l.vsmEpsilon, (r.flags & 0x400000) ? 0.25f : 1e-5f);
        // The radius is the last value in the stream, so it is right only if every earlier field
        // was read at its proper width.
        EXPECT_EQ(l.Params<Z3D_LightOmniParams>()->farSphere.radius, 3.0f);
    }
}

TEST(LightLoad, KindBlocksAndTheirVersionDefaults) {
    {  // spot shafts from version 9, 1.0 before
        for (uint32_t v : {8u, 9u}) {
            Lig lig;
            lig.Head(v, Z3D_LightSpot, 0).Shadow(v, 0).Floats({1, 5, 0.1f, 0.3f});
            if (v >= 9) lig.Floats({2, 3, 4});
            Z3D_Light l;
            ASSERT_TRUE(Load(l, lig)) << v;
            // The speed is the second of the three shaft values 2, 3 and 4.
            EXPECT_EQ(l.Params<Z3D_LightSpotParams>()->shaftSpeed, v >= 9 ? 3.0f : 1.0f) << v;
            EXPECT_EQ(l.Params<Z3D_LightSpotParams>()->bigAlpha, 0.3f);
        }
    }
    {  // box shafts from version 10
        for (uint32_t v : {9u, 10u}) {
            Lig lig;
            lig.Head(v, Z3D_LightBoxDir, 0).Shadow(v, 0).Floats({1, 1, 1, 2, 3, 4});
            if (v >= 10) lig.Floats({5, 6, 7});
            Z3D_Light l;
            ASSERT_TRUE(Load(l, lig)) << v;
            EXPECT_EQ(l.Params<Z3D_LightBoxDirParams>()->farHalf[2], 4.0f);
            // The intensity is the third of the shaft values 5, 6 and 7.
            EXPECT_EQ(l.Params<Z3D_LightBoxDirParams>()->shaftIntensity, v >= 10 ? 7.0f : 1.0f) << v;
        }
    }
    {  // environment values 1-4 from version 6; kind 8 is an environment light from 17
        struct Row {
            uint32_t version;
            uint8_t kind, wantKind;
        } rows[] = {{5, Z3D_LightBoxEnv, Z3D_LightBoxEnv},       {6, Z3D_LightSphericEnv, Z3D_LightSphericEnv},
                    {16, Z3D_LightInfiniEnv, Z3D_LightOmni},     {17, Z3D_LightInfiniEnv, Z3D_LightInfiniEnv}};
        for (const Row& r : rows) {
            SCOPED_TRACE(r.version);
            Lig lig;
            lig.Head(r.version, r.kind, 0).Shadow(r.version, 0);
            // Kind 8 in version 16 loads as an omni, so its data must be two radii rather than
            // environment fields.
            if (r.wantKind == Z3D_LightOmni) {
                lig.Floats({1, 8});
            } else {
                // Box and spherical lights put their inner and outer shape before the shared
                // environment fields; the infinite one has no shape.
                if (r.kind == Z3D_LightBoxEnv) lig.Floats({1, 2, 3, 4, 5, 6});
                if (r.kind == Z3D_LightSphericEnv) lig.Floats({2, 9});
                lig.Floats({0.5f, 1, 2, 3, 40}).U32(0xFF00FF00);
                if (r.version >= 6) lig.Floats({1.5f, 2.5f, 0.5f, -0.5f});
            }
            Z3D_Light l;
            ASSERT_TRUE(Load(l, lig));
            ASSERT_EQ(l.lightKind, r.wantKind);
            if (r.wantKind == Z3D_LightOmni) {
                EXPECT_EQ(l.Params<Z3D_LightOmniParams>()->farSphere.radius, 8.0f);
                // An omni has no environment block to check.
                continue;
            }
            const Z3D_LightEnvParams* e = l.EnvParams();
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->envValue[0], 0.5f);
            EXPECT_EQ(e->offsetRendering[2], 3.0f);
            EXPECT_EQ(e->captureFar, 40.0f);
            EXPECT_EQ(e->captureDetail, 0xFF00FF00u);
            // The last of the four added values; version 5 does not store them, so it stays 0.
            EXPECT_EQ(e->envValue[4], r.version >= 6 ? -0.5f : 0.0f);
            if (r.kind == Z3D_LightBoxEnv) {
                EXPECT_EQ(l.Params<Z3D_LightBoxEnvParams>()->outerHalf[0], 4.0f);
            }
            if (r.kind == Z3D_LightSphericEnv) {
                EXPECT_EQ(l.Params<Z3D_LightSphericEnvParams>()->outer.radius, 9.0f);
            }
        }
    }
    {  // cube: six colours, then the half-size
        Lig lig;
        lig.Head(20, Z3D_LightCube, 0).Shadow(20, 0).U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).F32(12);
        Z3D_Light l;
        ASSERT_TRUE(Load(l, lig));
        EXPECT_EQ(l.Params<Z3D_LightCubeParams>()->cubeColors[5], 6u);
        EXPECT_EQ(l.Params<Z3D_LightCubeParams>()->halfSize, 12.0f);
    }
    {  // a kind above 10 reads no block
        Lig lig;
        lig.Head(20, 11, 0).Shadow(20, 0);
        Z3D_Light l;
        ASSERT_TRUE(Load(l, lig));
        EXPECT_EQ(l.record.params, nullptr);
    }
}

TEST(LightLoad, SunFieldsAtEachVersionBoundary) {
    struct Row {
        uint32_t version;
        uint8_t wantLevel, wantCount, wantStart;
        float wantMin, wantThreshold, wantArray05;  // element 5 of the fourth array
        bool fadeBitsForced;
    };
    // Version 3 stores only the distance and the cascade factor, so its row shows the defaults:
    // level 0xFF, count and start 4, volume from -10 to 10, threshold 7. Each following row moves
    // one field from its default to the stored value.
    const Row rows[] = {
        {3, 0xFF, 4, 4, -10, 7, 0, true},
        {4, 0x80, 3, 4, -10, 7, 0, true},
        {5, 0x80, 3, 4, -20, 7, 0, true},
        {12, 0x80, 3, 4, -20, 7, 0, true},  // read, then 7
        {13, 0x80, 3, 4, -20, 3, 0, true},
        {14, 0x80, 3, 4, -20, 3, 0, true},
        {15, 0x80, 3, 4, -20, 3, 35, true},
        {19, 0x80, 3, 2, -20, 3, 35, true},
        {20, 0x80, 3, 2, -20, 3, 35, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.version);
        Lig lig;
        lig.Head(r.version, Z3D_LightSun, 0x100000).Shadow(r.version, 0x100000).Sun(r.version);
        Z3D_Light l;
        ASSERT_TRUE(Load(l, lig));
        const auto* p = l.Params<Z3D_LightSunParams>();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->maxShadowDist, 200.0f);
        EXPECT_EQ(p->sunLevel, r.wantLevel);
        EXPECT_EQ(p->cascadeCount, r.wantCount);
        EXPECT_EQ(p->cascadeStart, r.wantStart);
        EXPECT_EQ(p->volumeMin[0], r.wantMin);
        // The upper corner is stored together with the lower one, so both are defaults or both are
        // read.
        EXPECT_EQ(p->volumeMax[2], r.wantMin == -10 ? 10.0f : 40.0f);
        EXPECT_EQ(p->thresholdFarCulling, r.wantThreshold);
        if (r.version < 15) {
            // Without stored arrays, the first four sizes are 1 and the last two 0.
            for (int i = 0; i < 6; ++i) EXPECT_EQ(p->sizeVP[i], i < 4 ? 1.0f : 0.0f) << i;
        }
        EXPECT_EQ(p->cascadeVP[5], r.version >= 15 ? 35.0f : 0.0f);
        // Bit 0x100000 is stored, and below version 20 the loader swaps it for 0x200000.
        EXPECT_EQ((l.record.flags & 0x300000) == 0x200000, r.fadeBitsForced);
        EXPECT_EQ(l.record.flags & 0x400000, 0u) << "not the game's project";
    }
}

TEST(LightLoad, TheGamesSunsCastVarianceShadowsAndCascadeCountsAreOnlyCappedAtFour) {
    for (uint32_t storedFlags : {0u, 0x400000u}) {
        Lig lig;
        lig.Head(20, Z3D_LightSun, storedFlags).Shadow(20, storedFlags).Sun(20, 7);
        Z3D_Light l;
        ASSERT_TRUE(Load(l, lig, 1));
        // The bits are expected even where the stored flags are 0.
        EXPECT_EQ(l.record.flags & 0xC00040u, 0xC00040u);
        // The stored flag, not the forced one, decides whether the two variance values are in the
        // stream. With stored flags of 0 they are absent, and epsilon keeps its default although
        // the flag ends up set.
        EXPECT_EQ(l.vsmEpsilon, storedFlags ? 0.25f : 1e-5f);
        EXPECT_EQ(l.Params<Z3D_LightSunParams>()->cascadeCount, 4);
    }
    Lig lig;
    lig.Head(20, Z3D_LightSun, 0).Shadow(20, 0).Sun(20, 1);
    Z3D_Light l;
    ASSERT_TRUE(Load(l, lig, 1));
    // A stored count of 1 is kept, whereas setting 1 through id 214 raises it to 2.
    EXPECT_EQ(l.Params<Z3D_LightSunParams>()->cascadeCount, 1);
    // Only suns: an omni of the game's project keeps its flags.
    Lig omni;
    omni.Head(20, Z3D_LightOmni, 0).Shadow(20, 0).Floats({1, 2});
    Z3D_Light o;
    ASSERT_TRUE(Load(o, omni, 1));
    EXPECT_EQ(o.record.flags, 0u);
}

TEST(LightLoad, TheSavedCopyFollowsTheStoredFlagAndShortDataFails) {
    Lig lig;
    lig.Head(20, Z3D_LightOmni, 0x10000).Shadow(20, 0x10000).Floats({1, 2});
    Z3D_Light l;
    ASSERT_TRUE(Load(l, lig));
    ASSERT_NE(l.saved, nullptr);
    EXPECT_EQ(l.saved->color, 0x00AABBCCu);
    // The copy holds the radius from the end of the data, so it is made after the block has been
    // read.
    EXPECT_EQ(l.Params<Z3D_LightOmniParams>(true)->farSphere.radius, 2.0f);
    // Tries every shorter length, from empty to one byte missing, so the data ends once at each
    // byte of every field.
    for (size_t cut = 0; cut < lig.bytes.size(); ++cut) {
        Lig shortLig;
        shortLig.bytes.assign(lig.bytes.begin(), lig.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        MemoryStream stream(shortLig.bytes.data(), uint32_t(cut));
        // Uses the loader directly, because Load expects the whole block to be consumed. A default
        // Lig is little-endian, hence false.
        StreamReader reader(&stream, false);
        Z3D_Light s;
        EXPECT_FALSE(Z3D_LoadLight(s, reader, nullptr, 5)) << cut;
        // Even when the cut comes after the stored flag has been read, a failed load must leave no
        // saved copy.
        EXPECT_EQ(s.saved, nullptr) << cut;
    }
}

}  // namespace
