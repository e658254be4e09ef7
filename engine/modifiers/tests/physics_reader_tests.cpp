// The ".dyn" and ".zde" readers over resources written field by field,
// little- and big-endian, through their version gates, and cut short.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/physics/Dynamics.h"
#include "modifiers/physics/EventZone.h"
#include "testing/PhysicsBuilders.h"

namespace {

using qeltest::Bytes;
namespace physb = qeltest::physb;

// The resource header (32 bytes) and the common header (8) come first.
constexpr size_t kBody = 40;

// Drops the two headers, so cut counts bytes of the body alone: cut 10 keeps the ten bytes after
// byte 40, and a cut at or past the end changes nothing. The resource must be at least kBody bytes
// long.
Bytes Body(const Bytes& resource, size_t cut = SIZE_MAX) {
    Bytes b(resource.begin() + kBody, resource.end());
    if (cut < b.size()) b.resize(cut);
    return b;
}

// One layout to write and the values the reader must give back for it. When ok is false the values
// after it are not compared.
struct DynRow {
    std::string name;
    physb::DynLayout layout;
    bool ok;
    uint8_t passes;
    float maxStep;
    size_t shapes;
    int32_t guard;
};

// The common starting point of the rows. The values are distinct and mostly unusual, so a field
// read from the wrong place shows up. It fills shapes[0], so a fresh DynLayout has to hold at
// least one shape.
physb::DynLayout Dyn(uint16_t version, uint32_t format, bool bigEndian) {
    physb::DynLayout d;
    d.version = version;
    d.format = format;
    d.bigEndian = bigEndian;
    d.passes = 7;
    d.wallCos = 0.25f;
    d.maxStep = 0.3f;
    d.wallClimbGuard = -5;
    d.shapes[0].radius = 0.75f;
    d.shapes[0].centre[2] = 1.5f;
    return d;
}

std::vector<DynRow> DynRows() {
    std::vector<DynRow> rows;
    // Every row is made twice, once per byte order. The suffix also keeps the test names apart.
    for (bool be : {false, true}) {
        const std::string e = be ? " BE" : " LE";
        auto name = [&](const char* n) { return n + e; };
        // The layout still carries step 0.3 and guard -5; the expected zeros show that this
        // version and format leave both out.
        rows.push_back({name("v0: no reserved word, no step, one shape"), Dyn(0, 0, be), true, 7, 0.0f, 1, 0});
        rows.push_back({name("v2: one shape, step read"), Dyn(2, 0, be), true, 7, 0.3f, 1, 0});
        physb::DynLayout none = Dyn(3, 4, be);
        none.shapes.clear();
        rows.push_back({name("v3 with no shape"), none, true, 7, 0.3f, 0, -5});
        physb::DynLayout three = Dyn(3, 4, be);
        // resize keeps the sphere set up by Dyn as shape 0 and appends two default shapes behind
        // it.
        three.shapes.resize(3);
        three.shapes[1].kind = 1;
        three.shapes[1].size[1][0] = 2;
        // The unknown kind still counts as a shape, which is why three are expected.
        three.shapes[2].kind = 5;  // a kind without data
        rows.push_back({name("v3 sphere, box and unknown kind"), three, true, 7, 0.3f, 3, -5});
        // Version 3 as in the rows above, with only the format lowered from 4 to 3: the guard
        // hangs on the format, not on the version.
        rows.push_back({name("format 3: no wall-climb guard"), Dyn(3, 3, be), true, 7, 0.3f, 1, 0});
        physb::DynLayout lying = Dyn(3, 4, be);
        // Only the stored count lies; the data behind it is still that of one shape. The reader
        // has to fail rather than believe 100000.
        lying.storedCount = 100000;
        rows.push_back({name("a count the data cannot hold"), lying, false, 7, 0, 0, 0});
    }
    return rows;
}

class DynReader : public ::testing::TestWithParam<DynRow> {};

// Writes the row's layout, strips the headers and reads the body back with the same version,
// format and byte order. Fields whose gate is closed must hold their defaults.
TEST_P(DynReader, VersionGates) {
    const DynRow& row = GetParam();
    const Bytes body = Body(physb::DynFile(row.layout));
    MemoryStream s(body.data(), uint32_t(body.size()));
    StreamReader r(&s, row.layout.bigEndian);
    DYN_Dynamics d;
    const bool ok = DYN_ReadBody(d, r, row.layout.version, row.layout.format, 0x21000001);
    ASSERT_EQ(ok, row.ok);
    // After a refused read the contents of d are not looked at.
    if (!ok) return;
    EXPECT_EQ(r.Remaining(), 0u) << "every stored byte is read";
    EXPECT_EQ(d.maxRec, row.passes);
    EXPECT_FLOAT_EQ(d.wallCosAngle, 0.25f);
    EXPECT_FLOAT_EQ(d.maxStep, row.maxStep);
    EXPECT_EQ(d.wallClimbGuard, row.guard);
    ASSERT_EQ(d.shapes.size(), row.shapes);
    // The row without shapes stops here, because the checks below index shapes[0].
    if (row.shapes == 0) return;
    EXPECT_EQ(d.shapes[0].kind, DYN_Sphere);
    EXPECT_FLOAT_EQ(d.shapes[0].size[0].x, 0.75f);
    EXPECT_FLOAT_EQ(d.shapes[0].centre.z, 1.5f);
    if (row.shapes == 3) {
        EXPECT_EQ(d.shapes[1].kind, DYN_Box);
        EXPECT_FLOAT_EQ(d.shapes[1].size[1].x, 2.0f);
        EXPECT_EQ(d.shapes[2].kind, 5);
        // Nothing is stored for kind 5, so its size stays zero; bytes taken for it by mistake
        // would also upset the remaining count above.
        EXPECT_FLOAT_EQ(d.shapes[2].size[0].x, 0.0f);
    }
}

// Shortens each valid body to every length from 0 to one byte less than whole. No field may be
// optional at the end: a missing last byte has to fail like an empty body.
TEST_P(DynReader, EveryCutFails) {
    const DynRow& row = GetParam();
    // The row with the false count fails even when whole, so cutting it would prove nothing.
    if (!row.ok) return;
    const Bytes whole = Body(physb::DynFile(row.layout));
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const Bytes body = Body(physb::DynFile(row.layout), cut);
        MemoryStream s(body.data(), uint32_t(body.size()));
        StreamReader r(&s, row.layout.bigEndian);
        // A new component for each cut, so nothing read by an earlier attempt carries over.
        DYN_Dynamics d;
        EXPECT_FALSE(DYN_ReadBody(d, r, row.layout.version, row.layout.format, 0x21000001)) << "cut at " << cut;
    }
}

// GoogleTest takes only letters, digits and underscores in a parameter name, so "v3 with no shape
// LE" becomes "v3_with_no_shape_LE". Two row names must not differ in punctuation alone, or they
// would collide here.
std::string RowName(const ::testing::TestParamInfo<DynRow>& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}
INSTANTIATE_TEST_SUITE_P(Rows, DynReader, ::testing::ValuesIn(DynRows()), RowName);

// One fixture spelled out byte by byte: v3, little-endian, one sphere.
TEST(DynReaderBytes, ASphereSpelledOut) {
    // Does not go through the builder, so a mistake shared by builder and reader would still show.
    // The bytes start after the headers, and floats are stored low byte first: CD CC 4C 3E is
    // 0x3E4CCCCD, or 0.2.
    const std::vector<uint8_t> body = {
        0xEE, 0xEE, 0xEE, 0xEE,                          // reserved (v >= 1)
        0x03,                                            // passes per step
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // reserved 16
        0x00, 0x00, 0x00, 0x3F,                          // wall cosine 0.5
        0xCD, 0xCC, 0x4C, 0x3E,                          // maximum step 0.2
        0, 0, 0, 0, 0, 0, 0, 0,                          // reserved 8
        0x01, 0x00, 0x00, 0x00,                          // one shape
        0x00, 0x02,                                      // sphere, no contact
        0x00, 0x00, 0x80, 0x3E,                          // radius 0.25
        0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0,  // centre (1, 0, 0)
        0xEE, 0xEE, 0xEE, 0xEE,                          // skipped
        0x01, 0x00, 0x00, 0x00,                          // wall-climb guard
    };
    MemoryStream s(body.data(), uint32_t(body.size()));
    StreamReader r(&s, false);
    DYN_Dynamics d;
    // Format 4 is needed here for the last four bytes to be read as the guard.
    ASSERT_TRUE(DYN_ReadBody(d, r, 3, 4, 1));
    EXPECT_EQ(d.maxRec, 3);
    EXPECT_FLOAT_EQ(d.maxStep, 0.2f);
    ASSERT_EQ(d.shapes.size(), 1u);
    EXPECT_EQ(d.shapes[0].flags, DYN_ShapeNoContact);
    EXPECT_FLOAT_EQ(d.shapes[0].size[0].x, 0.25f);
    EXPECT_FLOAT_EQ(d.shapes[0].centre.x, 1.0f);
    EXPECT_EQ(d.wallClimbGuard, 1);
}

struct ZdeRow {
    std::string name;
    physb::ZdeLayout layout;
    uint8_t snp, kind, initFlags;
    uint32_t network;
};

// Fills the fields of every shape kind at once, radius as well as corners, so one layout serves
// all rows and kind decides which of them matter. Initial flags are always 0x4 here, whether or
// not the version reads them.
physb::ZdeLayout Zde(uint16_t version, uint8_t kind, uint32_t mask, bool be) {
    physb::ZdeLayout z;
    z.version = version;
    z.kind = kind;
    z.setMask = mask;
    z.bigEndian = be;
    z.flags = 0x5;
    z.initFlags = 0x4;
    z.customBits = 0xA5;
    z.radius = 2.5f;
    z.minimum[0] = -3;
    z.maximum[1] = 4;
    z.centre[2] = 7;
    z.networkId = 0x1234;
    return z;
}

std::vector<ZdeRow> ZdeRows() {
    std::vector<ZdeRow> rows;
    for (bool be : {false, true}) {
        const std::string e = be ? " BE" : " LE";
        auto name = [&](const char* n) { return n + e; };
        // The mask passed is 0, yet set 1 is expected: at this version the zone keeps its default
        // set.
        rows.push_back({name("v0 keeps set 1"), Zde(0, 0, 0, be), 1, 0, 0, 0x1234});
        // The set index is the position of the mask's bit: 4 is 1 << 2, so set 2, and the mask 2
        // used in later rows gives set 1.
        rows.push_back({name("mask 4 gives set 2"), Zde(4, 1, 4, be), 2, 1, 4, 0x1234});
        // 16 is 1 << 4, and there is no set 4 to join, so the zone stays in set 1.
        rows.push_back({name("mask 16 is out of range"), Zde(4, 1, 16, be), 1, 1, 4, 0x1234});
        // Unlike 16, this mask is a valid choice and gives index 0, meaning no set.
        rows.push_back({name("mask 256 joins no set"), Zde(4, 1, 256, be), 0, 1, 4, 0x1234});
        // In version 1 both kind 2 and kind 3 come out as kind 1; from the version 2 row on, kind
        // 2 is kept as stored.
        rows.push_back({name("v1 kind 2 turns"), Zde(1, 2, 2, be), 1, 1, 0, 0x1234});
        rows.push_back({name("v1 kind 3 turns"), Zde(1, 3, 2, be), 1, 1, 0, 0x1234});
        rows.push_back({name("v2 kind 2 stays an axis box"), Zde(2, 2, 2, be), 1, 2, 0, 0x1234});
        // The layout holds 0x4, but the expected 0 shows that initial flags are read from version
        // 4 on.
        rows.push_back({name("v3 has no initial flags"), Zde(3, 0, 2, be), 1, 0, 0, 0x1234});
        // An unknown kind is kept and the read still succeeds, with no shape data taken.
        rows.push_back({name("kind 5 has no shape"), Zde(4, 5, 2, be), 1, 5, 4, 0x1234});
    }
    return rows;
}

class ZdeReader : public ::testing::TestWithParam<ZdeRow> {};

// Checks the whole body first, then each shorter length. Every row here is readable, so no row has
// to be skipped before the cuts.
TEST_P(ZdeReader, VersionGates) {
    const ZdeRow& row = GetParam();
    const Bytes body = Body(physb::ZdeFile(row.layout));
    MemoryStream s(body.data(), uint32_t(body.size()));
    StreamReader r(&s, row.layout.bigEndian);
    ZDE z;
    ASSERT_TRUE(ZDE_ReadBody(z, r, row.layout.version, 0x13000001));
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_EQ(z.snpIndex, row.snp);
    EXPECT_EQ(z.kind, row.kind);
    EXPECT_EQ(z.zoneFlags, 0x5);
    EXPECT_EQ(z.initFlags, row.initFlags);
    EXPECT_EQ(z.customBits, 0xA5u);
    // One stored value fills both the current and the initial custom bits.
    EXPECT_EQ(z.initCustomBits, 0xA5u);
    EXPECT_EQ(z.networkId, row.network);
    // Spheres are checked by radius and centre, the box kinds by one coordinate of each corner and
    // the centre. Kind 5 falls through both branches, having no shape to compare.
    if (z.kind == ZDE_KIND_SPHERE) {
        EXPECT_FLOAT_EQ(z.SphereRadius(), 2.5f);
        EXPECT_FLOAT_EQ(z.shape.centre.z, 7.0f);
    } else if (z.kind <= ZDE_KIND_AXISBOX) {
        EXPECT_FLOAT_EQ(z.shape.minimum.x, -3.0f);
        EXPECT_FLOAT_EQ(z.shape.maximum.y, 4.0f);
        EXPECT_FLOAT_EQ(z.shape.centre.z, 7.0f);
    }
    for (size_t cut = 0; cut < body.size(); ++cut) {
        // The buffer stays whole and only the length given to the stream shrinks, so the reader
        // has to go by the stream's size.
        MemoryStream cs(body.data(), uint32_t(cut));
        StreamReader cr(&cs, row.layout.bigEndian);
        ZDE c;
        EXPECT_FALSE(ZDE_ReadBody(c, cr, row.layout.version, 1)) << "cut at " << cut;
    }
}

// The same replacement as in RowName, needed again because the parameter type differs.
std::string ZdeName(const ::testing::TestParamInfo<ZdeRow>& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}
INSTANTIATE_TEST_SUITE_P(Rows, ZdeReader, ::testing::ValuesIn(ZdeRows()), ZdeName);

}  // namespace
