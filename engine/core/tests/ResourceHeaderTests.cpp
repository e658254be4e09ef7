/*
 * Builds small resource images in memory and checks how ResourceHeader reads them through a
 * StreamReader over a MemoryStream. The layout is header, payload, entry table, so a read has to
 * pass over the payload to the table and then return to the payload's start. Read gives the bytes
 * of header and table it consumed, or 0 on failure. With a deferred header the table waits for
 * ReadEntryTable. The bad cases pin down which error each broken size gives.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ResourceHeader.h"

namespace {

// Resource files built byte by byte: 32-byte little-endian header, payload,
// table of 12-byte entries.
class ResourceBytes {
public:
    // Shifting puts the low byte first on any host. Returning the object lets a whole file be
    // chained in stream order.
    ResourceBytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    ResourceBytes& U32BE(uint32_t v) {
        for (int i = 3; i >= 0; --i) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // Eight words make the 32 bytes: word 1 is the payload size, word 2 the table size in bytes
    // and word 6 the format. The sizes are written as given, whether or not such data follows,
    // which is what the bad cases need.
    ResourceBytes& Header(uint32_t payload, uint32_t table, uint32_t format = 1) {
        return U32(0xAAAAAAAAu).U32(payload).U32(table).U32(0).U32(0).U32(0).U32(format).U32(0);
    }
    ResourceBytes& Entry(uint32_t key, uint32_t flags, uint32_t info) { return U32(key).U32(flags).U32(info); }
    std::vector<uint8_t> bytes;
};

TEST(ResourceHeader, ReadsHeaderAndEntryTableAndStopsAtThePayload) {
    ResourceBytes f;
    // The payload is two words, 8 bytes, and the table two entries of 12, 24 bytes.
    f.Header(8, 24, 7).U32(0xC0DEC0DEu).U32(3);
    f.Entry(0x01000010, 0, 0xFFFFFFFFu).Entry(0x02000020, ResourceEntry::kPassOver, 0x0005);
    MemoryStream s(f.bytes.data(), uint32_t(f.bytes.size()));
    StreamReader r(&s);
    ResourceHeader h;
    // Header and table count towards the result; the 8 payload bytes do not.
    EXPECT_EQ(h.Read(r), 32u + 24u);
    ASSERT_TRUE(h.IsValid());
    EXPECT_TRUE(h.HasPayload());
    EXPECT_EQ(h.GetPayloadSize(), 8u);
    EXPECT_EQ(h.GetFormat(), 7u);
    EXPECT_EQ(h.GetWord(0), 0xAAAAAAAAu);
    ASSERT_EQ(h.GetEntryCount(), 2u);
    EXPECT_EQ(h.GetEntry(0)->key, 0x01000010u);
    EXPECT_EQ(h.GetEntry(0)->info, ResourceEntry::kNotLoaded);
    EXPECT_EQ(h.GetEntry(1)->flags, ResourceEntry::kPassOver);
    EXPECT_EQ(h.GetEntry(1)->info, 5u);
    // An index past the last entry gives null, so callers can test for it.
    EXPECT_EQ(h.GetEntry(2), nullptr);
    uint32_t marker;
    ASSERT_TRUE(r.ReadU32(marker));  // the reader is back at the payload
    EXPECT_EQ(marker, 0xC0DEC0DEu);
}

TEST(ResourceHeader, HeaderStaysLittleEndianInBigEndianData) {
    ResourceBytes f;
    // Only the payload word is big-endian; header and entry stay little-endian. If the reader's
    // swap flag reached the header, the size 4 would read as 0x04000000.
    f.Header(4, 12).U32BE(0x11223344u).Entry(0x00ABCDEFu, 0, 2);
    MemoryStream s(f.bytes.data(), uint32_t(f.bytes.size()));
    StreamReader r(&s, true);
    ResourceHeader h;
    ASSERT_EQ(h.Read(r), 44u);
    EXPECT_EQ(h.GetPayloadSize(), 4u);
    EXPECT_EQ(h.GetEntry(0)->key, 0x00ABCDEFu);
    uint32_t v;
    ASSERT_TRUE(r.ReadU32(v));  // the payload is swapped as the flag says
    EXPECT_EQ(v, 0x11223344u);
}

TEST(ResourceHeader, EmptyResourceHasNoPayload) {
    ResourceBytes f;
    f.Header(0, 0);
    MemoryStream s(f.bytes.data(), uint32_t(f.bytes.size()));
    StreamReader r(&s);
    ResourceHeader h;
    // An empty resource still returns its 32 header bytes, which keeps it apart from the 0 of a
    // failed read.
    EXPECT_EQ(h.Read(r), 32u);
    EXPECT_TRUE(h.IsValid());
    EXPECT_FALSE(h.HasPayload());
    EXPECT_EQ(h.GetEntryCount(), 0u);
}

// One damaged image: the sizes its header claims, the bytes really there, and the error expected.
struct BadCase {
    const char* what;
    uint32_t payload;
    uint32_t table;
    uint32_t extraBytes;  // bytes actually present after the header
    // Below 32 the header itself is cut short.
    uint32_t keepHeaderBytes;
    ResourceHeader::Error error;
};

// Several rows miss by a single byte. The huge ones catch sums that wrap in 32 bits: 0xFFFFFFF0 +
// 32 comes to 16, which would seem to fit. Likewise 0x80000000 + 0x80000004 comes to 4, within the
// 16 bytes present. Both huge table sizes are multiples of 12, so they get past the BadTableSize
// check and reach the range checks.
const BadCase kBadCases[] = {
    {"short header", 0, 0, 0, 31, ResourceHeader::Error::TruncatedHeader},
    {"no header", 0, 0, 0, 0, ResourceHeader::Error::TruncatedHeader},
    {"table size not a multiple of 12", 0, 13, 13, 32, ResourceHeader::Error::BadTableSize},
    {"payload past the end", 100, 0, 99, 32, ResourceHeader::Error::PayloadPastEnd},
    {"huge payload", 0xFFFFFFF0u, 0, 8, 32, ResourceHeader::Error::PayloadPastEnd},
    {"table past the end", 4, 24, 4 + 23, 32, ResourceHeader::Error::TablePastEnd},
    {"huge table", 0, 0xFFFFFFFCu, 24, 32, ResourceHeader::Error::TablePastEnd},
    {"payload and table overflow together", 0x80000000u, 0x80000004u, 16, 32, ResourceHeader::Error::PayloadPastEnd},
};

TEST(ResourceHeader, RefusesInconsistentHeadersWithoutReadingPastTheData) {
    for (const BadCase& c : kBadCases) {
        ResourceBytes f;
        f.Header(c.payload, c.table);
        // Cuts the header first, then adds filler, so extraBytes counts from the end of what was
        // kept.
        f.bytes.resize(c.keepHeaderBytes);
        f.bytes.resize(f.bytes.size() + c.extraBytes, 0x5A);
        // The stream ends exactly at the data: any read beyond it would be
        // caught by the sanitizer on this heap block.
        std::vector<uint8_t> exact(f.bytes);
        MemoryStream s(exact.empty() ? nullptr : exact.data(), uint32_t(exact.size()));
        if (exact.empty()) {
            uint8_t none = 0;
            s.Attach(&none, 0);
        }
        StreamReader r(&s);
        // Deferring puts off loading the entries, not the checks: a bad table size must fail in
        // Read in both modes.
        for (bool defer : {false, true}) {
            ASSERT_TRUE(s.SeekAbsolute(0));
            ResourceHeader h(defer);
            EXPECT_EQ(h.Read(r), 0u) << c.what;
            EXPECT_FALSE(h.IsValid()) << c.what;
            EXPECT_EQ(h.GetError(), c.error) << c.what << ": " << ResourceHeader::ErrorText(h.GetError());
            EXPECT_EQ(h.GetEntryCount(), 0u) << c.what;
            // After a failed Read, the table must not be loadable by the deferred route either.
            EXPECT_FALSE(h.ReadEntryTable(r)) << c.what;
        }
    }
}

TEST(ResourceHeader, DeferredTableIsReadLaterAndThePositionKept) {
    ResourceBytes f;
    f.Header(12, 12).U32(1).U32(2).U32(3).Entry(0x42, 0, 0);
    MemoryStream s(f.bytes.data(), uint32_t(f.bytes.size()));
    StreamReader r(&s);
    ResourceHeader h(true);
    // Only the header counts here; with the table read at once this would be 44.
    EXPECT_EQ(h.Read(r), 32u);
    EXPECT_EQ(h.GetEntryCount(), 0u);
    uint32_t v;
    ASSERT_TRUE(r.ReadU32(v));
    EXPECT_EQ(v, 1u);
    // Called with one payload word already consumed. It must go to the table at offset 44 and come
    // back to offset 36, not to the payload's start.
    ASSERT_TRUE(h.ReadEntryTable(r));
    ASSERT_EQ(h.GetEntryCount(), 1u);
    EXPECT_EQ(h.GetEntry(0)->key, 0x42u);
    ASSERT_TRUE(r.ReadU32(v));  // the payload read goes on where it was
    EXPECT_EQ(v, 2u);
}

TEST(ResourceHeader, HeaderInsideALargerStreamIsMeasuredFromItsOwnStart) {
    ResourceBytes f;
    f.U32(0xDEADBEEFu).U32(0xDEADBEEFu);  // bytes of something else before it
    f.Header(4, 12).U32(9).Entry(0x77, 0, 0);
    MemoryStream s(f.bytes.data(), uint32_t(f.bytes.size()));
    StreamReader r(&s);
    ASSERT_TRUE(s.SeekAbsolute(8));
    ResourceHeader h;
    ASSERT_EQ(h.Read(r), 44u);
    // 8 bytes before the header plus its 32 give 40, a position in the whole stream. The table
    // follows at 44, after the 4-byte payload.
    EXPECT_EQ(h.GetPayloadStart(), 40u);
    EXPECT_EQ(h.GetEntry(0)->key, 0x77u);
    EXPECT_EQ(s.GetPosition(), 40u);

    // The same header with one entry byte missing from the stream fails.
    MemoryStream cut(f.bytes.data(), uint32_t(f.bytes.size() - 1));
    StreamReader rc(&cut);
    ASSERT_TRUE(cut.SeekAbsolute(8));
    ResourceHeader hc;
    // 55 of the 56 bytes are there. The header needs 48 from its own start, so a check that forgot
    // the 8 bytes in front would compare 48 with 55 and pass.
    EXPECT_EQ(hc.Read(rc), 0u);
    EXPECT_EQ(hc.GetError(), ResourceHeader::Error::TablePastEnd);
}

TEST(ResourceHeader, RereadingReplacesTheEntries) {
    ResourceBytes one, none;
    one.Header(0, 12).Entry(5, 0, 0);
    none.Header(0, 0);
    MemoryStream s1(one.bytes.data(), uint32_t(one.bytes.size()));
    MemoryStream s2(none.bytes.data(), uint32_t(none.bytes.size()));
    StreamReader r1(&s1), r2(&s2);
    ResourceHeader h;
    ASSERT_EQ(h.Read(r1), 44u);
    EXPECT_EQ(h.GetEntryCount(), 1u);
    // The second header has no table to load, so the old entry goes only if Read clears the list
    // itself.
    ASSERT_EQ(h.Read(r2), 32u);
    EXPECT_EQ(h.GetEntryCount(), 0u);
}

}  // namespace
