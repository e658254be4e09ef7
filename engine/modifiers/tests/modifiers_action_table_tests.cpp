// The animation-table and playlist readers on hand-made bytes: a row per
// version branch, in both byte orders, and the data that must be refused.

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <vector>

#include "anim/actions/DataTree.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/physics/ActionTables.h"

namespace {

// Builds animation tables and playlists byte by byte, reads them back and compares the fields.
// Bytes appends values in the chosen byte order and returns itself, so calls chain in file order.
// Table lays out the same two entries for each version, and Read hands them to the reader with the
// matching byte order. What the reader allocates for an item is left to the test, which frees it
// after good and refused reads alike.
struct Bytes {
    bool big = false;
    std::vector<uint8_t> b;
    Bytes& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // 0x1234 is stored as 12 34 in big order and as 34 12 in little order.
    Bytes& U16(uint16_t v) { return big ? U8(uint8_t(v >> 8)).U8(uint8_t(v)) : U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    // Orders the two halves here and leaves the bytes within each half to U16, so the version 55
    // is 00 00 00 37 in big order and 37 00 00 00 in little.
    Bytes& U32(uint32_t v) { return big ? U16(uint16_t(v >> 16)).U16(uint16_t(v)) : U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Bytes& F32(float f) { return U32(std::bit_cast<uint32_t>(f)); }
};

// One table of two entries, the second with a sub-entry, as each version stores it.
Bytes Table(bool big, int version) {
    Bytes t{big, {}};
    // A negative version leaves the marker and the version word out, so the data starts straight
    // at the kind byte.
    if (version >= 0) t.U8(0xC0).U8(0xDE).U32(uint32_t(version));
    t.U8(7).U8(2);  // kind byte, count
    // Without a marker the layout is that of version 0, and the reader must report version 0 for
    // both.
    const int v = version < 0 ? 0 : version;
    if (v == 0) t.U16(0);
    if (v >= 2) t.U8(0x05);
    if (v >= 3) t.U32(0);
    for (int e = 0; e < 2; ++e) {
        t.U32(0);  // no track list
        t.U16(uint16_t(e));
        // Runs e times: entry 0 gets no sub-entry and entry 1 gets one, which is why the test
        // expects transitionCount to equal the entry's index.
        for (int s = 0; s < e; ++s) {
            // 0xFFFE is -2 as a signed 16-bit destination; then come the first action, the blend
            // frames and the flags.
            t.U16(0xFFFE).U16(3).U8(12).U8(0x11);
            if (v == 0) t.U16(0);
        }
        t.U16(0x1234);
        if (v >= 4) t.U8(9);
        t.U8(3).U8(6);  // repeat count, blend frames
        // From version 1 the frequency is a float. Before that it is a whole percentage, so the 50
        // below reads back as 0.5.
        if (v >= 1) t.U8(1).F32(1.5f);
        else t.U8(50).U8(1);
        if (v >= 55) {
            if (e == 1) {
                // A non-zero byte announces a tree; entry 0 stores 0 and nothing follows it.
                t.U8(3);
                // A tree of one rest-pose node, no user ids (v55), no variables.
                t.U32(1).U32(8).U32(77).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
            } else {
                t.U8(0);
            }
        }
    }
    return t;
}

bool Read(const Bytes& bytes, ACT_AnimTable& table) {
    MemoryStream s(bytes.b.data(), uint32_t(bytes.b.size()));
    StreamReader r(&s, bytes.big);
    return ACT_ReadAnimTable(r, table, 0x10);
}

TEST(AnimTableReader, EveryVersionBranchInBothByteOrders) {
    // The rows hold what should come out, not what goes in: a field that a version does not store
    // reads as 0, such as flags before version 2 and frameRange before version 4.
    struct Row {
        int version;  // -1: no marker
        uint8_t flags, frameRange;
        float frequency;
    } rows[] = {{-1, 0, 0, 0.5f}, {0, 0, 0, 0.5f}, {1, 0, 0, 1.5f}, {2, 5, 0, 1.5f},
                {3, 5, 0, 1.5f},  {4, 5, 9, 1.5f}, {55, 5, 9, 1.5f}};
    for (bool big : {false, true})
        for (const Row& r : rows) {
            ACT_AnimTable t;
            ASSERT_TRUE(Read(Table(big, r.version), t)) << big << " " << r.version;
            EXPECT_EQ(t.itemCount, 2);
            EXPECT_EQ(t.loopItem, 7) << "the kind byte maps to the loop item";
            EXPECT_EQ(t.flags, r.flags);
            EXPECT_EQ(t.version, r.version < 0 ? 0 : r.version);
            for (int e = 0; e < 2; ++e) {
                const ACT_Item& it = t.items[e];
                EXPECT_EQ(it.customBits, 0x1234);
                EXPECT_EQ(it.frameRange, r.frameRange);
                EXPECT_EQ(it.repeatCount, 3);
                EXPECT_EQ(it.blendFrames, 6);
                EXPECT_FLOAT_EQ(it.frequency, r.frequency) << r.version;
                EXPECT_EQ(it.transitionCount, e);
            }
            ASSERT_NE(t.items[1].transitions, nullptr);
            EXPECT_EQ(t.items[1].transitions[0].destination, -2);
            EXPECT_EQ(t.items[1].transitions[0].actionFirst, 3);
            EXPECT_EQ(t.items[1].transitions[0].blendFrames, 12);
            EXPECT_EQ(t.items[1].transitions[0].flags, 0x11);
            EXPECT_EQ(t.items[1].subTree != nullptr, r.version >= 55);
            if (t.items[1].subTree) {
                EXPECT_EQ(t.items[1].subTree->NodeCount(), 1u);
            }
            // The transitions come from the C allocator and the tree from new, so each is freed
            // its own way. The item is then reset to leave no freed pointer in the table.
            for (ACT_Item& it : t.items) {
                std::free(it.transitions);
                delete it.subTree;
                it = ACT_Item{};
            }
        }
}

TEST(AnimTableReader, BrokenTablesAreRefused) {
    Bytes many{false, {}};
    // There is no marker, so 0 is the kind byte and 17 the entry count, with no entry behind it.
    many.U8(0).U8(17);
    Bytes subs{false, {}};
    // Version 1 with one entry that claims 65535 sub-entries, after which the data ends.
    subs.U8(0xC0).U8(0xDE).U32(1).U8(0).U8(1).U32(0).U16(0xFFFF);
    Bytes cut = Table(false, 4);
    // A version 4 table ends with a four-byte float, so the last entry loses three bytes of its
    // frequency.
    cut.b.resize(cut.b.size() - 3);
    Bytes badTree = Table(false, 55);
    // The tree is the last nine words, 36 bytes, so 32 from the end is the low byte of its second
    // word, where 8 becomes 12.
    badTree.b[badTree.b.size() - 32] = 0x0C;  // the tree's node kind: 12
    for (const Bytes* b : {&many, &subs, &cut, &badTree}) {
        ACT_AnimTable t;
        EXPECT_FALSE(Read(*b, t));
        // A read may fail after some items were filled, so they are freed here as well.
        for (ACT_Item& it : t.items) {
            std::free(it.transitions);
            delete it.subTree;
            it = ACT_Item{};
        }
    }
}

TEST(PlaylistReader, KindsAndTheirTails) {
    struct Row {
        uint32_t kind;
        size_t items;
        int32_t first;
    } rows[] = {{0, 2, -1}, {1, 2, 1}, {2, 0, -1}};
    for (bool big : {false, true})
        for (const Row& r : rows) {
            Bytes b{big, {}};
            // Kind, item count, loop, then two words for each of two items, the first starting
            // with repeat count 2.
            b.U32(r.kind).U32(2).U32(0).U32(2).U32(0).U32(0).U32(0);
            // Kind 1 alone has a further word, the first item; the other kinds must report -1.
            // Kind 2 must yield no items although the count says 2.
            if (r.kind == 1) b.U32(1);
            MemoryStream s(b.b.data(), uint32_t(b.b.size()));
            StreamReader reader(&s, big);
            ACT_Playlist p;
            ASSERT_TRUE(ACT_ReadPlaylist(reader, p, 0x20)) << r.kind;
            EXPECT_EQ(p.items.size(), r.items);
            EXPECT_EQ(p.loop, 0u);
            EXPECT_EQ(p.firstItem, r.first);
            if (r.items) {
                EXPECT_EQ(p.items[0].repeatCount, 2u);
            }
        }
    Bytes huge{false, {}};
    // Claims 0x10000000 items in a stream of just eight bytes, so the reader has to fail on the
    // count and not fill the list from it.
    huge.U32(0).U32(0x10000000);
    MemoryStream s(huge.b.data(), uint32_t(huge.b.size()));
    StreamReader reader(&s, false);
    ACT_Playlist p;
    EXPECT_FALSE(ACT_ReadPlaylist(reader, p, 0x21));
}

}  // namespace
