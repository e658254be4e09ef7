/*
 * Checks the chunk format on byte vectors in memory: headers with and without a child count,
 * nested chunks, both text forms, and the record that a content word selects. The reading tests
 * lay bytes out by hand, wrap them in a MemoryStream and a StreamReader, and look at the values
 * that come out. The writing tests fill an AINATIVE_ChunkWriter and compare its bytes, in places
 * at fixed offsets. Input that is cut off or claims more than it has must make the read functions
 * return false.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "script/vm/NativeChunk.h"

namespace {

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& Text(const char* t) {
        const std::string s = t;
        U32(uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
};

uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(NativeChunk, HeaderWithAndWithoutChildCount) {
    // The tag's high word: type code 32 in bits 0 to 9, version 1 in bits 10 to 19.
    const uint32_t high = 32u | (1u << 10);
    Bytes with;
    // The top bit of the third word announces a child count, so this header is 16 bytes long and
    // the next one, without the bit, 12. The bit is no part of the payload size, which is 0x10 in
    // both.
    with.U32(0x1234).U32(high).U32(0x80000010u).U32(3);
    Bytes without;
    without.U32(0x1234).U32(high).U32(0x10);
    for (auto* bytes : {&with, &without}) {
        MemoryStream s(bytes->b.data(), uint32_t(bytes->b.size()));
        StreamReader r(&s);
        AINATIVE_ChunkHeader h;
        ASSERT_TRUE(AINATIVE_ReadChunkHeader(r, h));
        EXPECT_EQ(h.ClassId(), 0x1234u);
        EXPECT_EQ(h.TypeCode(), 32u);
        EXPECT_EQ(h.Version(), 1u);
        EXPECT_EQ(h.PayloadSize(), 0x10u);
        EXPECT_EQ(h.childCount, bytes == &with ? 3u : 0u);
        EXPECT_EQ(r.GetPosition(), bytes == &with ? 16u : 12u);
    }
    Bytes cut;
    cut.U32(1).U32(2).U32(0x80000000u);  // the child count is missing
    MemoryStream s(cut.b.data(), uint32_t(cut.b.size()));
    StreamReader r(&s);
    AINATIVE_ChunkHeader h;
    EXPECT_FALSE(AINATIVE_ReadChunkHeader(r, h));
}

TEST(NativeChunk, AChunkWithTwoChildrenCoversThem) {
    AINATIVE_ChunkWriter w;
    w.BeginChunk(AINATIVE_MakeTag(7, 32, 1, false));
    w.BeginChunk(AINATIVE_MakeTag(8, 32, 1, false));
    w.WriteU32(0xAABBCCDD);
    ASSERT_TRUE(w.EndChunk());
    w.BeginChunk(AINATIVE_MakeTag(9, 32, 1, true));
    ASSERT_TRUE(w.EndChunk());
    ASSERT_TRUE(w.EndChunk());
    EXPECT_FALSE(w.EndChunk());
    const std::vector<uint8_t>& b = w.Bytes();
    // The outer header takes 16 bytes, the first child 16 plus its one word, the second 16 alone.
    // The outer payload size covers both children with their headers: 20 + 16 = 36.
    ASSERT_EQ(b.size(), 16u + 20u + 16u);
    EXPECT_EQ(LE32(b, 0), 7u);
    EXPECT_EQ(LE32(b, 4), 32u | (1u << 10));
    EXPECT_EQ(LE32(b, 8), 0x80000000u | 36u);
    EXPECT_EQ(LE32(b, 12), 2u);
    EXPECT_EQ(LE32(b, 16 + 8), 0x80000000u | 4u);
    EXPECT_EQ(LE32(b, 16 + 12), 0u);
    // The second child starts at 36, after 16 + 20. Its tag was made with true, which sets bit 20
    // above the version.
    EXPECT_EQ(LE32(b, 36 + 4), 32u | (1u << 10) | (1u << 20));
}

TEST(NativeChunk, TextsAndWideTexts) {
    AINATIVE_ChunkWriter w;
    w.WriteWideText(u"");
    w.WriteWideText(u"ab");
    w.WriteText("xyz");
    // The wide text's count is in units: 2 for the 4 bytes of "ab". Neither form stores a
    // terminator.
    const std::vector<uint8_t> want = {0, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 'b', 0, 3, 0, 0, 0, 'x', 'y', 'z'};
    EXPECT_EQ(w.Bytes(), want);
    MemoryStream s(want.data(), uint32_t(want.size()));
    StreamReader r(&s);
    std::u16string wide;
    std::string text;
    ASSERT_TRUE(AINATIVE_ReadWideText(r, wide));
    EXPECT_TRUE(wide.empty());
    ASSERT_TRUE(AINATIVE_ReadWideText(r, wide));
    EXPECT_EQ(wide, u"ab");
    ASSERT_TRUE(AINATIVE_ReadText(r, text));
    EXPECT_EQ(text, "xyz");
    // A length past the end is refused, not allocated.
    Bytes bad;
    bad.U32(0x7FFFFFFF);
    MemoryStream s2(bad.b.data(), uint32_t(bad.b.size()));
    StreamReader r2(&s2);
    EXPECT_FALSE(AINATIVE_ReadText(r2, text));
}

TEST(NativeChunk, BigEndianWordsAreSwapped) {
    AINATIVE_ChunkWriter w(true);
    w.WriteU32(0x01020304);
    w.WriteU16(0x0506);
    EXPECT_EQ(w.Bytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(NativeChunk, StoredFormByContentWord) {
    Bytes none;
    none.U32(0);
    Bytes nameOnly;
    nameOnly.U32(1).Text("ai::Brain");
    Bytes both;
    // The expected state is the 3 payload bytes alone; the 16 bytes of chunk header are not part
    // of it.
    both.U32(4).Text("ai::Brain").U32(5).U32(0x00000420).U32(0x80000003u).U32(0).b.insert(both.b.end(), {9, 8, 7});
    struct Case {
        Bytes* bytes;
        bool ok;
        const char* name;
        size_t state;
    } cases[] = {{&none, true, "", 0}, {&nameOnly, true, "ai::Brain", 0}, {&both, true, "ai::Brain", 3}};
    for (const Case& c : cases) {
        MemoryStream s(c.bytes->b.data(), uint32_t(c.bytes->b.size()));
        StreamReader r(&s);
        AINATIVE_Stored out;
        EXPECT_EQ(AINATIVE_ReadStored(r, out), c.ok);
        EXPECT_EQ(out.className, c.name);
        EXPECT_EQ(out.state.size(), c.state);
    }
    // A state chunk that claims more than is left is refused.
    Bytes lying;
    // The size word claims 0x1000, that is 4096, bytes and nothing follows the header.
    lying.U32(4).Text("x").U32(5).U32(0).U32(0x80001000u).U32(0);
    MemoryStream s(lying.b.data(), uint32_t(lying.b.size()));
    StreamReader r(&s);
    AINATIVE_Stored out;
    EXPECT_FALSE(AINATIVE_ReadStored(r, out));
}

}  // namespace
