/*
 * Checks the LOA_ read functions, which take words, arrays, strings, references, transforms and
 * boxes from a StreamReader and return the number of bytes they consumed. Each test builds a
 * payload with Data, opens it with Reader and compares both the returned count and the decoded
 * values. The fixture's parameter sets the byte order of the builder and the swap flag of the
 * reader together, so the same expectations hold for both orders.
 */
#include "bigfile/LoaRead.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/Stream.h"
#include "testing/BigFileBuilder.h"

namespace {

using qeltest::Bytes;
using qeltest::ResourceBuilder;

// A payload in either byte order, read back through a reader with the
// matching swap flag.
class LoaReadTest : public ::testing::TestWithParam<bool> {
protected:
    ResourceBuilder Data() const { return ResourceBuilder(GetParam()); }
    StreamReader& Reader(const ResourceBuilder& b) {
        // The stream is attached to this memory by pointer, so the payload is kept in a member; a
        // local would be gone once the reader is returned.
        bytes_ = b.Payload();
        stream_.Attach(bytes_.data(), uint32_t(bytes_.size()));
        reader_.Init(&stream_, GetParam());
        return reader_;
    }
    // Declared before the stream and the reader, so it is destroyed after them.
    Bytes bytes_;
    MemoryStream stream_;
    StreamReader reader_;
};

TEST_P(LoaReadTest, WordsAndArrays) {
    StreamReader& r = Reader(Data().U32(0xA1B2C3D4).U16(0x1234).U32(1).U32(2).U32(3).U32(4).U32(5));
    uint32_t v = 0;
    uint16_t h = 0;
    EXPECT_EQ(LOA_ReadU32(r, v, "v"), 4u);
    EXPECT_EQ(v, 0xA1B2C3D4u);
    EXPECT_EQ(LOA_ReadU16(r, h, "h"), 2u);
    EXPECT_EQ(h, 0x1234);
    // A null destination skips the elements but still counts their bytes: 2 * 4 = 8.
    EXPECT_EQ(LOA_ReadU32Array(r, nullptr, 2, "skipped"), 8u);
    uint32_t rest[4] = {};
    EXPECT_EQ(LOA_ReadU32Array(r, rest, 4, "rest"), 12u);  // only three left
    EXPECT_EQ(rest[0], 3u);
    EXPECT_EQ(rest[2], 5u);
    // With nothing left the read reports 0 bytes.
    EXPECT_EQ(LOA_ReadU32(r, v, "past the end"), 0u);
}

TEST_P(LoaReadTest, HalfWordArrays) {
    StreamReader& r = Reader(Data().U16(0xBEEF).U16(0x0102).U16(0x0304).U16(0x0506));
    EXPECT_EQ(LOA_ReadU16Array(r, nullptr, 1, "skipped"), 2u);
    uint16_t rest[4] = {};
    EXPECT_EQ(LOA_ReadU16Array(r, rest, 4, "rest"), 6u);  // only three left
    EXPECT_EQ(rest[0], 0x0102);
    EXPECT_EQ(rest[2], 0x0506);
    // Only three half-words were left, so the fourth element keeps its initial zero.
    EXPECT_EQ(rest[3], 0);
}

TEST_P(LoaReadTest, SkippedArrayTooLargeForTheDataIsShort) {
    StreamReader& r = Reader(Data().U32(1).U32(2).U32(3));
    // 0x40000001 words are 4 bytes once wrapped to 32 bits.
    EXPECT_EQ(LOA_ReadU32Array(r, nullptr, 0x40000001u, "skipped"), 12u);
    // A byte count wrapped to 4 would have left 8 of the 12 bytes unread here.
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST_P(LoaReadTest, StringsAreCutToTheBuffer) {
    StreamReader& r = Reader(Data().String("hello").String("").String("ok").U32(77));
    char small[4];
    // The count is what was consumed, not what fitted: a 4-byte length plus 5 characters is 9,
    // while the buffer holds 3 characters and the terminator.
    EXPECT_EQ(LOA_ReadString(r, small, sizeof small, "name"), 9u);
    EXPECT_STREQ(small, "hel");
    char buf[16];
    EXPECT_EQ(LOA_ReadString(r, buf, sizeof buf, "empty"), 4u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(LOA_ReadString(r, buf, sizeof buf, "ok"), 6u);
    EXPECT_STREQ(buf, "ok");
    uint32_t after = 0;
    LOA_ReadU32(r, after);
    EXPECT_EQ(after, 77u);  // the cut text's rest was skipped
}

TEST_P(LoaReadTest, StringLongerThanTheDataEndsTerminated) {
    StreamReader& r = Reader(Data().U32(1000).U8('a').U8('b'));
    // Filled with x so that a missing terminator after "ab" would show. The length claims 1000
    // characters but two follow, hence 4 + 2 = 6 bytes.
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(LOA_ReadString(r, buf, sizeof buf), 6u);
    EXPECT_STREQ(buf, "ab");
}

TEST_P(LoaReadTest, ResourceReferences) {
    StreamReader& r = Reader(Data().U32(0xCAFE).U32(0));
    LOA_KeyRecord record;
    LOA_ResourceRef ref;
    ref.keyRecord = &record;
    EXPECT_EQ(record.state, 0x10000001u);
    EXPECT_EQ(LOA_ReadResourceRef(ref, r), 4u);
    EXPECT_EQ(record.key, 0xCAFEu);
    EXPECT_EQ(record.state, LOA_RefRead);
    EXPECT_EQ(record.extra, 0u);
    // Starts with non-zero fields, so the zeros below must come from the read. A zero key takes
    // its 4 bytes like any other.
    LOA_KeyRecord second{5, 0x10000001u, 9};
    EXPECT_EQ(LOA_ReadResourceRef(second, r), 4u);
    EXPECT_EQ(second.key, 0u);
    EXPECT_EQ(second.extra, 0u);
}

TEST_P(LoaReadTest, TransformIs144Bytes) {
    ResourceBuilder b = Data();
    for (int i = 0; i < 16; ++i) b.F32(float(i));
    for (int i = 0; i < 16; ++i) b.F32(float(100 + i));
    // Two matrices of 64 bytes, a 12-byte position and 4 bytes of flags make 144. The last word
    // lies behind the transform and shows that the read stopped in the right place.
    b.F32(7.5f).F32(-1.0f).F32(2.0f).U32(mth::Transform::SCALED).U32(0xEEEE);
    StreamReader& r = Reader(b);
    mth::Transform t{};
    EXPECT_EQ(LOA_ReadTransform(r, t, "pt_Transform"), 144u);
    EXPECT_EQ(t.scaled.m[0][0], 0.0f);
    // Matrices are stored row by row: element [3][2] is value 3 * 4 + 2 = 14, and [1][1] of the
    // second is 100 + 5.
    EXPECT_EQ(t.scaled.m[3][2], 14.0f);
    EXPECT_EQ(t.rotation.m[1][1], 105.0f);
    EXPECT_EQ(t.position.x, 7.5f);
    EXPECT_EQ(t.position.z, 2.0f);
    EXPECT_EQ(t.flags, mth::Transform::SCALED);
    uint32_t next = 0;
    LOA_ReadU32(r, next);
    EXPECT_EQ(next, 0xEEEEu);
}

TEST_P(LoaReadTest, BoundingBoxReadsMinimumMaximumCentre) {
    ResourceBuilder b = Data();
    // Nine floats and one more word make the 40 bytes. 0xDEAD stands in that last word, which must
    // be consumed so that 42 comes next.
    b.F32(-1).F32(-2).F32(-3).F32(1).F32(2).F32(3).F32(0.5f).F32(0.25f).F32(0.125f).U32(0xDEAD).U32(42);
    StreamReader& r = Reader(b);
    mth::Box box{};
    EXPECT_EQ(LOA_ReadBoundingBox(r, box, "t_Box"), 40u);
    EXPECT_EQ(box.minimum.y, -2.0f);
    EXPECT_EQ(box.maximum.z, 3.0f);
    EXPECT_EQ(box.centre.x, 0.5f);
    EXPECT_EQ(box.centre.z, 0.125f);
    uint32_t next = 0;
    LOA_ReadU32(r, next);
    EXPECT_EQ(next, 42u);
}

// Runs each test above once per byte order; the lambda turns the flag into a readable suffix for
// the test name.
INSTANTIATE_TEST_SUITE_P(ByteOrder, LoaReadTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

}  // namespace
