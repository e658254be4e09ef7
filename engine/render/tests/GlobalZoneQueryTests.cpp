// The global zone table's queries: selection by group, masks and flag,
// selection into an object's space, zone forces, and a segment crossing a
// box zone.
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/Matrix4.h"
#include "render/device/GlobalZones.h"
#include "render/effects/GlobalZoneQueries.h"

namespace {

using mth::Vector3;

// The zone table is one global object shared by the tests, so it is emptied on both sides of each
// one. The step of 1.0 matters: a frame of time 0 would keep the old zones.
class GlobalZoneQueries : public ::testing::Test {
protected:
    void SetUp() override { Z3D_GetGlobalZones().NewFrame(1.0f); }
    void TearDown() override { Z3D_GetGlobalZones().NewFrame(1.0f); }
    // Returns the table's own entry, not a copy, so a test can go on filling it in. The entry is
    // set to defaults first, and nothing then depends on what the slot held before.
    Z3D_GlobalZone& Add(uint32_t group, uint32_t mask, uint32_t flags) {
        Z3D_GlobalZone* z = Z3D_GetGlobalZones().Add(group);
        EXPECT_NE(z, nullptr);
        *z = Z3D_GlobalZone{};
        z->mask = mask, z->strengthFlags = flags;
        return *z;
    }
};

// The axis is +z, which is the direction a push acts in; a pull ignores it and acts towards the
// centre.
Z3D_GlobalZone Sphere(float radius, float strength, uint32_t mode) {
    Z3D_GlobalZone z;
    z.kind = GZ_Sphere, z.value1 = radius, z.strength = strength, z.strengthParam = mode;
    z.direction = {0, 0, 1};
    return z;
}

// A box of half sides 1, 2 and 3 about c, its face centres as the table holds them.
Z3D_GlobalZone Box(const Vector3& c) {
    Z3D_GlobalZone b;
    b.kind = GZ_Box, b.position = c;
    // The points are positions, not offsets from the centre: about (5, 0, 0) they are (6, 0, 0),
    // (5, 2, 0) and (5, 0, 3).
    b.points[0] = c + Vector3{1, 0, 0}, b.points[1] = c + Vector3{0, 2, 0}, b.points[2] = c + Vector3{0, 0, 3};
    return b;
}

float Length(const Vector3& v) { return std::sqrt(mth::MTH_Dot(v, v)); }

TEST_F(GlobalZoneQueries, SelectionMatchesTheMasksAndTheFlagBitInTableOrder) {
    Add(4, 0x1, 0);   // 0
    Add(4, 0x3, 0);   // 1: also shares the exclude bit
    Add(4, 0x1, 1);   // 2: flag set
    Add(4, 0x4, 0);   // 3: no include bit
    Add(4, 0x11, 0);  // 4
    Add(5, 0x1, 0);   // another group
    const Z3D_GlobalZone* out[GZ_SlotEntries];
    const Z3D_GlobalZone* group4 = Z3D_GetGlobalZones().entries[4];
    // Include 0x1, exclude 0x2, flag 0: entry 1 fails by the exclude bit, entry 2 by its flag and
    // entry 3 for want of the include bit, which leaves 0 and 4.
    ASSERT_EQ(GZ_SelectZones(out, 4, 0x1, 0x2, 0), 2u);
    // The results point into the table itself, so they are good only until the table is emptied.
    EXPECT_EQ(out[0], &group4[0]);
    EXPECT_EQ(out[1], &group4[4]);
    ASSERT_EQ(GZ_SelectZones(out, 4, 0x1, 0x2, 7), 1u) << "any flag argument but 0 asks for bit 0 set";
    EXPECT_EQ(out[0], &group4[2]);
    // Without an exclude mask entry 1 passes too, giving 0, 1 and 4.
    EXPECT_EQ(GZ_SelectZones(out, 4, 0x1, 0x0, 0), 3u);
    EXPECT_EQ(GZ_SelectZones(out, 32, 0xFFFFFFFF, 0, 0), 0u) << "group 32 selects nothing";
    EXPECT_EQ(GZ_SelectZones(out, 6, 0xFFFFFFFF, 0, 0), 0u);
    // A new frame that took time empties the table; one of time 0 keeps it.
    Z3D_GetGlobalZones().NewFrame(0.0f);
    // Group 5 holds a single zone, so its count tells whether the table survived the frame change.
    EXPECT_EQ(GZ_SelectZones(out, 5, 0x1, 0, 0), 1u);
    Z3D_GetGlobalZones().NewFrame(0.02f);
    EXPECT_EQ(GZ_SelectZones(out, 5, 0x1, 0, 0), 0u);
}

TEST_F(GlobalZoneQueries, LocalCopiesTurnTheCentreAndAxisIntoTheObjectsSpace) {
    Z3D_GlobalZone& z = Add(2, 1, 0);
    z.position = {11, 2, 3}, z.direction = {1, 0, 0}, z.points[0] = {7, 7, 7};
    Add(2, 2, 0);  // not selected
    mth::Matrix4 object;
    mth::MTH_Matrix4FromAxisAngle(object, {0, 0, 1}, float(M_PI / 2));  // x onto y
    // The translation sits in row 3. Taking the origin (10, 0, 0) from the zone's (11, 2, 3)
    // leaves (1, 2, 3), which the inverse rotation then turns.
    object.m[3][0] = 10, object.m[3][1] = 0, object.m[3][2] = 0;
    Z3D_GlobalZone out[GZ_SlotEntries];
    // Mask 4 matches neither zone of the group, whose masks are 1 and 2.
    EXPECT_EQ(GZ_CollectLocalZones(out, 2, 4, 0, object, 0), 0u);
    ASSERT_EQ(GZ_CollectLocalZones(out, 2, 1, 0, object, 0), 1u);
    // World (1, 2, 3) from the object's origin is its (2, -1, 3); the world x axis its -y.
    EXPECT_NEAR(out[0].position.x, 2.0f, 1e-5f);
    EXPECT_NEAR(out[0].position.y, -1.0f, 1e-5f);
    EXPECT_NEAR(out[0].position.z, 3.0f, 1e-5f);
    // The axis is rotated without the translation, so it keeps its length of 1.
    EXPECT_NEAR(out[0].direction.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out[0].direction.y, -1.0f, 1e-5f);
    EXPECT_EQ(out[0].points[0].x, 7.0f) << "the other points stay in world space";
    EXPECT_EQ(z.position.x, 11.0f) << "the table's zone is not changed";
}

// The force is strength * (1 - d² / r²), where d is the distance from the centre or the capsule's
// segment. At distance 1 in a sphere of radius 2 that is 1 - 1/4 = 0.75, and with strength 4 it is
// 3.
TEST(GlobalZoneForces, SpheresAndCapsulesPullOrPushByHowDeepThePointLies) {
    Z3D_GlobalZone capsule = Sphere(0.5f, 2.0f, GZ_ForcePush);
    // value2 reaches from the centre to each end of the segment, here z = -1 to 1. The point at z
    // = 1.4 is 0.4 past the end: 1 - 0.16 / 0.25 = 0.36, times strength 2.
    capsule.kind = GZ_Capsule, capsule.value2 = 1.0f;
    Z3D_GlobalZone box = Box({0, 0, 0});
    // With a strength of 1, a zero force must come from the kind of zone and not from a missing
    // strength.
    box.strength = 1.0f;
    struct Row {
        const char* what;
        Z3D_GlobalZone zone;
        Vector3 at, want;
    } rows[] = {
        {"a sphere pulls at half its radius", Sphere(2, 1, GZ_ForcePull), {1, 0, 0}, {-0.75f, 0, 0}},
        {"not at its radius", Sphere(2, 1, GZ_ForcePull), {0, 2, 0}, {0, 0, 0}},
        {"pushes along the axis", Sphere(2, 4, GZ_ForcePush), {0, 1, 0}, {0, 0, 3}},
        {"right at the centre the offset itself", Sphere(2, 1, GZ_ForcePull), {0.0005f, 0, 0}, {-0.0005f, 0, 0}},
        {"other force modes none", Sphere(2, 1, 2), {1, 0, 0}, {0, 0, 0}},
        {"a capsule beside its segment", capsule, {0.25f, 0, 0.9f}, {0, 0, 0.75f * 2}},
        {"past its end the end point counts", capsule, {0, 0, 1.4f}, {0, 0, 0.36f * 2}},
        {"beyond its cap none", capsule, {0, 0, 1.6f}, {0, 0, 0}},
        {"boxes have no force", box, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Row& r : rows) {
        // Starts from values no row expects, so a zone without force has to write zeros rather
        // than leave the vector alone.
        Vector3 f{9, 9, 9};
        GZ_ZoneForce(f, r.zone, r.at);
        EXPECT_NEAR(f.x, r.want.x, 1e-5f) << r.what;
        EXPECT_NEAR(f.y, r.want.y, 1e-5f) << r.what;
        EXPECT_NEAR(f.z, r.want.z, 1e-5f) << r.what;
    }
    Vector3 f;
    GZ_ZoneForce(f, Sphere(2, 1, GZ_ForcePull), {1, 0, 0});
    // The pull acts along a unit vector, so the length is the depth factor itself.
    EXPECT_NEAR(Length(f), 0.75f, 1e-6f);
}

TEST(GlobalZoneBoxes, ASegmentCrossesABoxLeavingInBothModesAndEnteringOnlyInModeOne) {
    // The box spans x 4 to 6, y -2 to 2 and z -3 to 3.
    const Z3D_GlobalZone b = Box({5, 0, 0});
    struct Row {
        const char* what;
        // The second vector is the segment's extent and not its end: from (5, 0, 0) with (3, 0, 0)
        // it ends at (8, 0, 0).
        Vector3 from, delta;
        uint32_t mode, want;
        // The hit lies 0.001 beyond the face along the segment: 6.001 for the face at x = 6, and
        // -2.999 for a segment climbing through z = -3.
        Vector3 hit, normal;
    } rows[] = {
        {"leaving by +x, mode 1", {5, 0, 0}, {3, 0, 0}, 1, 1, {6.001f, 0, 0}, {1, 0, 0}},
        {"leaving by +x, mode 2", {5, 0, 0}, {3, 0, 0}, 2, 1, {6.001f, 0, 0}, {1, 0, 0}},
        // The -z face's triangles wind the other way: its normal points in.
        {"entering by -z, mode 1", {5, 0.5f, -5}, {0, 0, 4}, 1, 1, {5, 0.5f, -2.999f}, {0, 0, 1}},
        {"entering, mode 2", {5, 0.5f, -5}, {0, 0, 4}, 2, 0, {}, {}},
        {"staying inside", {5, 0, 0}, {0.5f, 1, 1}, 1, 0, {}, {}},
        {"passing outside", {0, 0, 0}, {0, 5, 0}, 1, 0, {}, {}},
        {"leaving by +y", {5.2f, 1, 1}, {0, 2, 0}, 1, 1, {5.2f, 2.001f, 1}, {0, 1, 0}},
    };
    for (const Row& r : rows) {
        Vector3 hit{9, 9, 9}, normal{9, 9, 9};
        ASSERT_EQ(MTH_SegmentBoxIntersect(b, r.from, r.delta, hit, normal, r.mode), r.want) << r.what;
        // On a miss nothing is asked of the hit and normal, so callers should not count on them.
        if (!r.want) continue;
        // The tolerance is a tenth of the 0.001 step past the face, so a hit exactly on the face
        // would fail.
        EXPECT_NEAR(hit.x, r.hit.x, 1e-4f) << r.what;
        EXPECT_NEAR(hit.y, r.hit.y, 1e-4f) << r.what;
        EXPECT_NEAR(hit.z, r.hit.z, 1e-4f) << r.what;
        EXPECT_NEAR(normal.x, r.normal.x, 1e-5f) << r.what;
        EXPECT_NEAR(normal.y, r.normal.y, 1e-5f) << r.what;
        EXPECT_NEAR(normal.z, r.normal.z, 1e-5f) << r.what;
    }
}

}  // namespace
