// The ".tsr" reader over resources written field by field, little- and
// big-endian, through each kind's version gates, lying counts and cuts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/physics/Flexi.h"
#include "testing/PhysicsBuilders.h"

namespace {

using qeltest::Bytes;
namespace physb = qeltest::physb;

// The layout builder writes a complete resource, while FLX_ReadBody starts after both headers, so
// these 40 bytes are dropped before reading.
constexpr size_t kBody = 40;  // resource header and common header

// The cut is counted from the start of the body, not of the file. A cut at or past the end leaves
// the body whole, which is what the SIZE_MAX default relies on.
Bytes Body(const physb::TsrLayout& t, size_t cut = SIZE_MAX) {
    const Bytes whole = physb::TsrFile(t);
    Bytes b(whole.begin() + kBody, whole.end());
    if (cut < b.size()) b.resize(cut);
    return b;
}

// Reads a layout's body into f and returns what the reader returned. The layout also supplies the
// byte order and the version, so one call passes through the gates that row is about.
bool Read(const physb::TsrLayout& t, FlexiMdf& f, size_t cut = SIZE_MAX) {
    const Bytes body = Body(t, cut);
    MemoryStream s(body.data(), uint32_t(body.size()));
    StreamReader r(&s, t.bigEndian);
    // The flags belong to the headers that Body strips, so they are set by hand. They must be in
    // place before the read, because the snap kind's flags decide whether an offset follows in the
    // data.
    f.flags = t.flags;
    const bool ok = FLX_ReadBody(f, r, t.version, 0x0B000001);
    if (ok) {
        // A gate that skips a stored field can still leave believable values behind; leftover
        // bytes reveal it. A failed read may stop anywhere, so nothing is asked of it here.
        EXPECT_EQ(r.Remaining(), 0u) << "every stored byte is read";
    }
    return ok;
}

// One resource and its expected outcome. A row with ok false carries an empty check, and calling
// an empty std::function throws, so a test has to look at ok first.
struct Row {
    std::string name;
    physb::TsrLayout layout;
    bool ok;
    std::function<void(const FlexiMdf&)> check;
};

// Fields not set here keep the builder's defaults. The numbers expected in the rows are therefore
// those defaults, and changing one in TsrLayout means changing the rows that read it.
physb::TsrLayout Kind(uint32_t kind, uint16_t version, bool be) {
    physb::TsrLayout t;
    t.kind = kind;
    t.version = version;
    t.bigEndian = be;
    return t;
}

// Builds the table once per byte order with the same expectations, so a field read without
// swapping shows up as a wrong value in the BE half. The suffix keeps the two halves' test names
// apart, since parameter names within a suite must be unique.
std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (bool be : {false, true}) {
        const std::string e = be ? " BE" : " LE";
        rows.push_back({"rope v1: ten passes, no damping, free axis up" + e, Kind(1, 1, be), true, [](const FlexiMdf& f) {
                            EXPECT_EQ(f.rope.iterations, 10);
                            EXPECT_EQ(f.rope.damping, 0.0f);
                            EXPECT_EQ(f.rope.freeOrient.z, 1.0f);
                            EXPECT_EQ(f.rope.segmentLength, 0.5f);
                            EXPECT_EQ(f.rope.stiffnessTaper, 0.25f);
                            EXPECT_EQ(f.rope.stiffness, 0.125f);
                            // Planes then frictions in the file, each plane with its friction here.
                            EXPECT_EQ(f.rope.plane[1], -2.0f);
                            EXPECT_EQ(f.rope.friction[1], 0.25f);
                            EXPECT_EQ(f.rope.gravity.z, -9.81f);
                        }});
        // The expected values differ from those of version 1: 4 passes against 10, damping 0.9
        // against 0, and a free axis along y against z. A reader that kept its defaults would fail
        // here.
        rows.push_back({"rope v6: damping, passes and free axis read" + e, Kind(1, 6, be), true, [](const FlexiMdf& f) {
                            EXPECT_EQ(f.rope.iterations, 4);
                            EXPECT_FLOAT_EQ(f.rope.damping, 0.9f);
                            EXPECT_EQ(f.rope.freeOrient.y, 1.0f);
                            EXPECT_EQ(f.rope.velocity.size(), 2u) << "the per-link arrays follow the links";
                        }});
        // Roll rate 1 is the turn rate copied over. The version 8 row below expects 2 for the same
        // field, so the two rows together show from which source each version takes it.
        rows.push_back({"snake v2: roll rates are the turn rates, no bends" + e, Kind(0, 2, be), true,
                        [](const FlexiMdf& f) {
                            EXPECT_EQ(f.snake.rollRate, 1.0f);
                            EXPECT_EQ(f.snake.rollRateStep, 4.0f);
                            EXPECT_EQ(f.snake.lengthScale, 6.0f);
                            EXPECT_EQ(f.snake.bend1, 0.0f);
                            EXPECT_EQ(f.snake.rest.size(), 2u);
                        }});
        // The free axis depends on the axis mode as well as on the version. This row and the mode
        // 0 row share version 8 and differ in the mode alone.
        physb::TsrLayout free = Kind(0, 8, be);
        free.axisMode = 3;
        rows.push_back({"snake v8 in mode 3 stores its free axis" + e, free, true, [](const FlexiMdf& f) {
                            EXPECT_EQ(f.snake.rollRate, 2.0f);
                            EXPECT_EQ(f.snake.bendStep, 9.0f);
                            EXPECT_EQ(f.snake.freeOrient.y, 1.0f);
                        }});
        // Reading an axis that was not stored would consume the bytes of the fields after it, so a
        // success with no bytes left also confirms the gate.
        rows.push_back({"snake v8 in mode 0 has no free axis" + e, Kind(0, 8, be), true,
                        [](const FlexiMdf& f) { EXPECT_EQ(f.snake.freeOrient.y, 0.0f); }});
        rows.push_back({"snap without the offset flag stores no offset" + e, Kind(3, 8, be), true,
                        [](const FlexiMdf& f) { EXPECT_EQ(f.snapOffset.x, 0.0f); }});
        physb::TsrLayout offset = Kind(3, 8, be);
        // The bit is added to the layout's default flags rather than replacing them. Read copies
        // the result into the modifier, so the builder and the reader work from the same flags.
        offset.flags |= 0x80000;
        rows.push_back({"snap with the offset flag" + e, offset, true,
                        [](const FlexiMdf& f) { EXPECT_EQ(f.snapOffset.z, 3.0f); }});
        rows.push_back({"aim: method, axis and two bytes" + e, Kind(4, 8, be), true, [](const FlexiMdf& f) {
                            EXPECT_EQ(f.aim.method, 1);
                            EXPECT_EQ(f.aim.axis, 4);
                            EXPECT_EQ(f.aim.spare[1], 0xBB);
                        }});
        rows.push_back({"blend records, look-at link and mode" + e, Kind(2, 8, be), true, [](const FlexiMdf& f) {
                            // ASSERT leaves just this lambda, which is enough to keep the indexing
                            // below in range when the size is wrong.
                            ASSERT_EQ(f.blend.records.size(), 2u);
                            EXPECT_EQ(f.blend.records[1].flags, 1);
                            EXPECT_EQ(f.blend.records[1].scale, 6.0f) << "loaded records stay through the resize";
                            EXPECT_EQ(f.blend.lookAtLink, 1u);
                            EXPECT_EQ(f.blend.lookAtMode, 2);
                        }});
        physb::TsrLayout few = Kind(2, 8, be);
        // The default layout has two links and two records. With a third link the chain needs
        // three records, so record 0 keeps its stored rotation of 2 while record 2 appears with
        // flags 7 and rotation 1.
        few.links.push_back(0x02000003);
        rows.push_back({"blend with fewer records than links: new ones are defaults" + e, few, true,
                        [](const FlexiMdf& f) {
                            ASSERT_EQ(f.blend.records.size(), 3u);
                            EXPECT_EQ(f.blend.records[0].rotation, 2.0f);
                            EXPECT_EQ(f.blend.records[2].flags, 7);
                            EXPECT_EQ(f.blend.records[2].rotation, 1.0f);
                        }});
        rows.push_back({"spring v6: 16-byte records, flags 0, reference -1" + e, Kind(5, 6, be), true,
                        [](const FlexiMdf& f) {
                            ASSERT_EQ(f.spring.records.size(), 2u);
                            EXPECT_EQ(f.spring.records[0].flags, 0u);
                            EXPECT_EQ(f.spring.records[0].reference, -1);
                            EXPECT_EQ(f.spring.records[0].lengthRate, 0.5f);
                            EXPECT_FLOAT_EQ(f.spring.records[0].gain[2], 0.3f);
                        }});
        // Flags, reference and limits are stored from this version on. The expected 0x31 and 0
        // differ from the 0 and -1 that version 6 fills in, so defaults cannot pass for stored
        // values.
        rows.push_back({"spring v7: 48-byte records" + e, Kind(5, 7, be), true, [](const FlexiMdf& f) {
                            EXPECT_EQ(f.spring.records[0].flags, 0x31u);
                            EXPECT_EQ(f.spring.records[0].reference, 0);
                            EXPECT_EQ(f.spring.records[0].limit[5], 6.0f);
                        }});
        // An unknown kind is no error. Its link list is still read, which is why both keys are
        // expected although no kind data comes before them.
        rows.push_back({"a kind above 5 stores no data" + e, Kind(9, 8, be), true, [](const FlexiMdf& f) {
                            ASSERT_EQ(f.links.size(), 2u);
                            EXPECT_EQ(f.links[1].key, 0x02000002u);
                            EXPECT_EQ(f.links[1].object, nullptr) << "objects come once the world is loaded";
                        }});
        physb::TsrLayout links = Kind(1, 8, be);
        // The layout still carries two links; only the count lies. At four bytes a key, 0x7FFFFFFF
        // links would need about 8 GB, so the count has to be refused against the bytes that
        // remain.
        links.storedLinks = 0x7FFFFFFF;
        rows.push_back({"a link count the data cannot hold" + e, links, false, nullptr});
        physb::TsrLayout records = Kind(5, 8, be);
        // A thousand is a believable count in itself. It is wrong only when compared with the
        // data, which holds far fewer records.
        records.storedRecords = 1000;
        rows.push_back({"a spring record count the data cannot hold" + e, records, false, nullptr});
        physb::TsrLayout blend = Kind(2, 8, be);
        blend.storedRecords = 0x10000000;
        rows.push_back({"a blend record count past the bound" + e, blend, false, nullptr});
    }
    return rows;
}

class TsrReader : public ::testing::TestWithParam<Row> {};

// Runs each row at full length. The kind and the number of links are compared for accepted rows
// here, so the row checks need to cover just what is special to them.
TEST_P(TsrReader, VersionGates) {
    const Row& row = GetParam();
    FlexiMdf f;
    ASSERT_EQ(Read(row.layout, f), row.ok);
    // Refused rows end here, as their check is empty and a half-read modifier has no promised
    // contents.
    if (!row.ok) return;
    EXPECT_EQ(f.kind, row.layout.kind);
    EXPECT_EQ(f.links.size(), row.layout.links.size());
    row.check(f);
}

// Tries each length from 0 to one byte short of the whole body, so the end of data falls once
// inside or before each field. The full length is left out because VersionGates expects it to
// succeed.
TEST_P(TsrReader, EveryCutFails) {
    const Row& row = GetParam();
    // A row with a lying count fails even when uncut, so cutting it would show nothing.
    if (!row.ok) return;
    const size_t size = Body(row.layout).size();
    for (size_t cut = 0; cut < size; ++cut) {
        // A fresh modifier for each cut keeps values from a longer or shorter read out of this
        // one.
        FlexiMdf f;
        EXPECT_FALSE(Read(row.layout, f, cut)) << "cut at " << cut;
    }
}

// Test names may hold only letters, digits and underscores, so "rope v1: ten" becomes
// "rope_v1__ten". Two rows that differ in punctuation alone would end up with the same name.
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string n = info.param.name;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}
INSTANTIATE_TEST_SUITE_P(Rows, TsrReader, ::testing::ValuesIn(Rows()), RowName);

// One fixture spelled out byte by byte: a version 1 rope, little-endian.
TEST(TsrReaderBytes, ARopeSpelledOut) {
    // This body does not come from the layout builder. If the builder and the reader shared a
    // mistake about field order or size, the rows above would agree with each other, but this one
    // would not.
    const std::vector<uint8_t> body = {
        0x01, 0, 0, 0,                                         // kind 1, rope
        0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x20, 0xC1,        // gravity (0, 0, -10)
        0x00, 0x00, 0x00, 0x3F,                                // segment 0.5
        0, 0, 0, 0, 0, 0, 0, 0,                                // taper, stiffness
        0, 0, 0x80, 0xBF, 0, 0, 0, 0xC0, 0, 0, 0x40, 0xC0,     // planes -1, -2, -3
        0, 0, 0x80, 0x3E, 0, 0, 0, 0x3F, 0, 0, 0x40, 0x3F,     // frictions 0.25, 0.5, 0.75
        0x02,                                                  // axis mode Z
        0x01, 0, 0, 0,                                         // one link
        0x05, 0x16, 0x00, 0x02,                                // its key
    };
    MemoryStream s(body.data(), uint32_t(body.size()));
    StreamReader r(&s, false);
    FlexiMdf f;
    ASSERT_TRUE(FLX_ReadBody(f, r, 1, 0x0B000001));
    EXPECT_EQ(f.rope.gravity.z, -10.0f);
    EXPECT_EQ(f.rope.plane[2], -3.0f);
    EXPECT_EQ(f.rope.friction[0], 0.25f);
    EXPECT_EQ(f.rope.axisMode, 2);
    // No byte above holds a pass count; version 1 leaves the default of 10.
    EXPECT_EQ(f.rope.iterations, 10);
    ASSERT_EQ(f.links.size(), 1u);
    EXPECT_EQ(f.links[0].key, 0x02001605u);
}

}  // namespace
