/*
 * Checks the CRC functions, the memory streams and StreamReader from the bottom up, each on small
 * blocks whose bytes are known. The checksum table comes first, and its values serve again for the
 * streams' own Crc32 and Crc64. The stream tests follow one position through reads, skips, seeks
 * and writes, so each expectation depends on the calls before it. The reader tests add byte
 * swapping and a listener on top of a MemoryStream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Crc.h"
#include "core/Stream.h"
#include "core/StreamReader.h"

namespace {

struct CrcCase {
    const char* text;
    uint32_t crc32;
    // 0 means no value to compare, except for the empty text, whose CRC really is 0.
    uint64_t crc64;
};

// Published check values: CRC-32 (IEEE, reflected) and CRC-64 with the
// ECMA-182 polynomial, MSB first, initial and final value all ones.
const CrcCase kCrcCases[] = {
    {"", 0x00000000u, 0x0000000000000000ull},
    {"123456789", 0xCBF43926u, 0x62EC59E3F1A4F00Aull},
    {"The quick brown fox jumps over the lazy dog", 0x414FA339u, 0},
    {"a", 0xE8B7BE43u, 0},
};

TEST(Crc, MatchesPublishedCheckValues) {
    for (const CrcCase& c : kCrcCases) {
        EXPECT_EQ(CRC_Crc32(c.text, std::strlen(c.text)), c.crc32) << c.text;
        // The second condition keeps the empty text in the check, since its expected 0 would
        // otherwise count as no value.
        if (c.crc64 || !*c.text) {
            EXPECT_EQ(CRC_Crc64(c.text, std::strlen(c.text)), c.crc64) << c.text;
        }
    }
}

TEST(Crc, PiecewiseEqualsWhole) {
    const std::string text = "The quick brown fox jumps over the lazy dog";
    // Cuts at 0, 5, and so on to 40 of the 43 characters. The cut at 0 also shows that an empty
    // piece leaves the state unchanged.
    for (size_t cut = 0; cut <= text.size(); cut += 5) {
        // Begin and End each belong once around the whole run. Between pieces the raw state is
        // passed on, not a finished CRC.
        uint32_t s32 = CRC_Crc32Update(CRC_Crc32Begin(), text.data(), cut);
        s32 = CRC_Crc32Update(s32, text.data() + cut, text.size() - cut);
        EXPECT_EQ(CRC_Crc32End(s32), CRC_Crc32(text.data(), text.size()));
        uint64_t s64 = CRC_Crc64Update(CRC_Crc64Begin(), text.data(), cut);
        s64 = CRC_Crc64Update(s64, text.data() + cut, text.size() - cut);
        EXPECT_EQ(CRC_Crc64End(s64), CRC_Crc64(text.data(), text.size()));
    }
}

TEST(MemoryStream, ReadsSkipsAndSeeksStayInsideTheBlock) {
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemoryStream s(data, sizeof data);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.GetCapabilities() & Stream::kCapDestroyOnRelease, 0u);  // the caller owns it
    uint8_t out[16] = {};
    EXPECT_EQ(s.Read(out, 4), 4u);
    EXPECT_EQ(out[3], 3);
    EXPECT_EQ(s.Read(nullptr, 2), 2u);  // skip
    EXPECT_EQ(s.GetPosition(), 6u);
    // From position 6 only 4 of the 16 bytes asked for are left. A short read returns what it got
    // instead of failing.
    EXPECT_EQ(s.Read(out, 16), 4u);  // clipped at the end
    EXPECT_EQ(out[0], 6);
    EXPECT_TRUE(s.IsAtEnd());
    EXPECT_EQ(s.Read(nullptr, 5), 0u);  // nothing left to skip

    EXPECT_FALSE(s.SeekRelative(1));
    // Going back 10 works only from position 10, so this also shows that the refused seek before
    // it did not move the stream.
    EXPECT_TRUE(s.SeekRelative(-10));
    EXPECT_FALSE(s.SeekRelative(-1));
    EXPECT_EQ(s.GetPosition(), 0u);
    // The end itself is a valid position; one byte further is refused and the position stays.
    EXPECT_TRUE(s.SeekAbsolute(10));
    EXPECT_FALSE(s.SeekAbsolute(11));
    EXPECT_EQ(s.GetPosition(), 10u);

    // A read-only stream refuses writes.
    EXPECT_TRUE(s.SeekAbsolute(0));
    EXPECT_EQ(s.Write(out, 2), 0u);

    MemoryStream closed;
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_EQ(closed.GetCapabilities(), Stream::kCapNotOpen);
    EXPECT_EQ(closed.Read(out, 1), 0u);
}

TEST(MemoryStream, ChecksumsCoverThePositionToTheEnd) {
    const char text[] = "xx123456789";
    // A length of 11 leaves out the terminating zero, which would change the checksums.
    MemoryStream s(text, 11);
    EXPECT_EQ(s.Crc32(), CRC_Crc32(text, 11));
    ASSERT_TRUE(s.SeekAbsolute(2));
    // Past the two x's the rest is "123456789", so the values from the table apply. Crc64 can
    // follow at once because Crc32 puts the position back.
    EXPECT_EQ(s.Crc32(), 0xCBF43926u);
    EXPECT_EQ(s.Crc64(), 0x62EC59E3F1A4F00Aull);
    EXPECT_EQ(s.GetPosition(), 2u);
}

TEST(MemoryStream, DebugOnlySectionsAreSkipped) {
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryStream s(data, 8);
    uint8_t out[4] = {};
    // A debug-only section returns its full size and moves the position, so the next section
    // starts at the right byte, here the 4.
    EXPECT_EQ(s.ReadSection(out, 3, Stream::kReadDebugOnly), 3u);
    EXPECT_EQ(out[0], 0);  // not copied
    EXPECT_EQ(s.ReadSection(out, 2, Stream::kReadPlain), 2u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(s.ReadSection(nullptr, 2, Stream::kReadPlain), 2u);
    // 3 + 2 + 2 bytes: copied, debug-only and null-destination sections all advance the position.
    EXPECT_EQ(s.GetPosition(), 7u);
}

TEST(MemoryStream, WritableBlockAndGrowableStream) {
    uint8_t block[4] = {};
    MemoryStream w(block, 4, true);
    // A fixed block cannot grow, so the write is clipped to 4 bytes and says so in its result.
    EXPECT_EQ(w.Write("abcdef", 6), 4u);
    EXPECT_EQ(std::memcmp(block, "abcd", 4), 0);

    GrowableMemoryStream g(4);
    std::string big(10000, 'q');
    EXPECT_EQ(g.Write("head", 4), 4u);
    // One write far larger than what the stream holds so far must go in whole: 4 + 10000 bytes.
    EXPECT_EQ(g.Write(big.data(), uint32_t(big.size())), big.size());
    EXPECT_EQ(g.GetSize(), 10004u);
    ASSERT_TRUE(g.SeekAbsolute(2));
    EXPECT_EQ(g.Write("AD", 2), 2u);  // overwrite keeps the size
    EXPECT_EQ(g.GetSize(), 10004u);
    ASSERT_TRUE(g.SeekAbsolute(0));
    char head[4];
    EXPECT_EQ(g.Read(head, 4), 4u);
    // Bytes 2 and 3 of "head" were overwritten, and the earlier bytes survived the growth.
    EXPECT_EQ(std::memcmp(head, "heAD", 4), 0);
}

// ---- StreamReader -------------------------------------------------------------------

struct Recorder : StreamReaderListener {
    std::vector<uint8_t> seen;
    // Copies the bytes, so the record does not depend on the reader's buffer after the call.
    void OnRead(const void* data, uint32_t count) override {
        auto* b = static_cast<const uint8_t*>(data);
        seen.insert(seen.end(), b, b + count);
    }
};

TEST(StreamReader, SwapFlagTurnsBigEndianFields) {
    // A 2-byte, a 4-byte and a float field, all big-endian. The last four bytes are 0x3F800000,
    // which is 1.0f.
    const uint8_t data[] = {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x3F, 0x80, 0x00, 0x00};
    for (bool swap : {false, true}) {
        MemoryStream s(data, sizeof data);
        StreamReader r(&s, swap);
        uint16_t a;
        uint32_t b;
        float f;
        ASSERT_TRUE(r.ReadU16(a));
        ASSERT_TRUE(r.ReadU32(b));
        ASSERT_TRUE(r.ReadF32(f));
        EXPECT_EQ(a, swap ? 0x1234 : 0x3412);
        EXPECT_EQ(b, swap ? 0x12345678u : 0x78563412u);
        if (swap) {
            EXPECT_EQ(f, 1.0f);
        }
        // All 10 bytes are used up. A failed read also sets the output to 0, so b does not keep
        // the value from before.
        EXPECT_FALSE(r.ReadU32(b));  // past the end
        EXPECT_EQ(b, 0u);
    }
}

TEST(StreamReader, NullDestinationSkipsAndTheListenerSeesOnlyReads) {
    const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    MemoryStream s(data, sizeof data);
    Recorder rec;
    StreamReader r(&s, false, &rec);
    uint8_t out[2];
    EXPECT_EQ(r.Read(out, 2), 2u);
    EXPECT_EQ(r.Read(nullptr, 2), 2u);
    uint32_t words[1];
    // Takes bytes 5 to 8 without storing them, so the next array read starts at 9.
    EXPECT_TRUE(r.ReadU32Array(nullptr, 1));  // consumed, not stored
    EXPECT_TRUE(r.ReadU32Array(words, 1));
    EXPECT_EQ(words[0], 0x0C0B0A09u);
    // Bytes 3 to 8 are missing: the listener hears of neither kind of skip, so a checksum built on
    // it would leave skipped data out.
    EXPECT_EQ(rec.seen, (std::vector<uint8_t>{1, 2, 9, 10, 11, 12}));
    EXPECT_EQ(r.Remaining(), 0u);
}

}  // namespace
