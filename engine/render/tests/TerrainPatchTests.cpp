// Terrain patch buffers read from streams built byte by byte: versions,
// groups, the 32 copies of indices and vertices, both byte orders, and the
// streams that are refused.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/visuals/TerrainPatches.h"

namespace {

// Builds a stream in memory; chained calls append in the order written, so a test line mirrors the
// stream layout. The byte order is fixed at construction and governs U16, U32 and F32, while
// Vertex appends its bytes the same way in either order.
class Bytes {
public:
    explicit Bytes(bool big = false) : big_(big) {}
    Bytes& U16(uint16_t v) { return Put(v, 2); }
    Bytes& U32(uint32_t v) { return Put(v, 4); }
    // The bit pattern goes through U32 and so follows the chosen byte order: 1.0f is 0x3F800000,
    // stored little-endian as 00 00 80 3F.
    Bytes& F32(float f) { return U32(std::bit_cast<uint32_t>(f)); }
    // A vertex of 32 bytes, byte k holding base + k.
    Bytes& Vertex(uint8_t base) {
        for (int k = 0; k < 32; ++k) b.push_back(uint8_t(base + k));
        return *this;
    }
    std::vector<uint8_t> b;

private:
    // Appends the low n bytes of v, lowest first, or highest first when big_ is set: U16(0x0102)
    // gives 02 01 or 01 02.
    Bytes& Put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * (big_ ? n - 1 - i : i))));
        return *this;
    }
    bool big_;
};

// Version 4, mask, scales, then per present group: N, V, indices, S, the
// sub-blocks (vertex count from the second on, the reserved word,
// vertices), and the end word.
struct Group {
    std::vector<uint16_t> indices;
    // Count of sub-block 0, written after the indices; an index equal to it or above makes the
    // stream invalid.
    uint16_t vertexCount;
    std::vector<uint16_t> subBlockCounts;  // from the second sub-block on
};
// The caller must pass one group per set bit of mask, as nothing here checks it. Mask 2 with a
// single entry describes group 1 alone.
Bytes Stream4(uint16_t mask, const std::vector<float>& scales, const std::vector<Group>& groups, bool big = false) {
    Bytes s(big);
    s.U16(4).U16(mask).U16(uint16_t(scales.size()));
    for (float f : scales) s.F32(f);
    for (const Group& g : groups) {
        s.U16(uint16_t(g.indices.size())).U16(uint16_t(1 + g.subBlockCounts.size()));
        for (uint16_t i : g.indices) s.U16(i);
        s.U16(g.vertexCount);
        // The bound is inclusive because subBlockCounts leaves out sub-block 0; an empty list
        // still writes one sub-block, matching the 1 + size() above.
        for (size_t j = 0; j <= g.subBlockCounts.size(); ++j) {
            const uint16_t count = j == 0 ? g.vertexCount : g.subBlockCounts[j - 1];
            if (j > 0) s.U16(count);
            s.U16(0xBEEF);
            // Starting at 16 * j tells the sub-blocks apart: vertex 0 of sub-block 1 holds 16 to
            // 47. The cast wraps past 255, which does not matter for the streams with thousands of
            // vertices, as they are only accepted or refused.
            for (uint16_t k = 0; k < count; ++k) s.Vertex(uint8_t(16 * j + k));
        }
    }
    s.U32(0);
    return s;
}

// The big flag has to match the byte order the stream was built with.
bool Read(const std::vector<uint8_t>& bytes, TerrainPatchBuffers& out, bool big = false) {
    MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&stream, big);
    return TRN_ReadPatchBuffers(out, reader, 0x7E);
}

// Two triangles over four vertices: 6 indices, hence 192 after 32 copies.
const Group kQuadPair{{0, 1, 2, 2, 1, 3}, 4, {}};

TEST(TerrainPatches, AVersion3StreamStoresOnlyItsGroupMask) {
    Bytes s;
    // These four bytes are the whole stream, so success means version 3 needs no scales, groups or
    // end word after the mask.
    s.U16(3).U16(3);
    TerrainPatchBuffers p;
    ASSERT_TRUE(Read(s.b, p));
    EXPECT_EQ(p.groupMask, 3);
    EXPECT_EQ(p.scales[0], 0.0625f);
    EXPECT_EQ(p.groups[0].state, TerrainPatchGroup::Absent);
    EXPECT_TRUE(p.groups[1].indices.empty());
}

TEST(TerrainPatches, ScalesAndOnlyTheGroupsOfTheMaskAreRead) {
    TerrainPatchBuffers p;
    ASSERT_TRUE(Read(Stream4(2, {2, 32}, {kQuadPair}).b, p));
    // A stored scale comes out divided by 16: 2 gives 0.125 and 32 gives 2. Entries the stream
    // does not supply stay at 0.0625.
    EXPECT_EQ(p.scales[0], 0.125f);
    EXPECT_EQ(p.scales[1], 2.0f);
    EXPECT_EQ(p.scales[2], 0.0625f);
    EXPECT_EQ(p.groups[0].state, TerrainPatchGroup::Absent);
    EXPECT_NE(p.groups[1].state, TerrainPatchGroup::Absent);
    EXPECT_EQ(p.groups[1].totalIndices, 192);
}

TEST(TerrainPatches, IndicesAndVerticesAreCopied32TimesEachCopyNumbered) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        TerrainPatchBuffers p;
        ASSERT_TRUE(Read(Stream4(1, {}, {{{0, 1, 2, 2, 1, 3}, 4, {2}}}, big).b, p, big));
        const TerrainPatchGroup& g = p.groups[0];
        ASSERT_EQ(g.indices.size(), 192u);
        const std::vector<uint16_t> last(g.indices.end() - 6, g.indices.end());
        EXPECT_EQ(last, (std::vector<uint16_t>{124, 125, 126, 126, 125, 127})) << "copy 31 is the list plus 124";
        EXPECT_EQ(g.subBlocks, 2);
        EXPECT_EQ(g.vertexCounts[0], 4);
        EXPECT_EQ(g.vertexCounts[1], 2);
        // Counted for one copy: 6 indices / 3 = 2, not the 64 of all copies.
        EXPECT_EQ(g.triangleCounts[1], 2);
        ASSERT_EQ(g.vertices[0].size(), 4u * 1024);
        ASSERT_EQ(g.vertices[1].size(), 2u * 1024);
        // Copy 5, vertex 1 of sub-block 0 (bytes 1..32 as stored).
        const uint8_t* v = g.vertices[0].data() + 5 * 4 * 32 + 32;
        // Bytes 16, 17 and 18 of the stored vertex (values 17, 18, 19) replace bytes 3, 7 and 11,
        // and the copy number replaces byte 15. Byte 16 itself stays as stored.
        EXPECT_EQ(v[0], 1);
        EXPECT_EQ(v[3], 17) << "byte 16";
        EXPECT_EQ(v[7], 18);
        EXPECT_EQ(v[11], 19);
        EXPECT_EQ(v[15], 5) << "the copy number";
        EXPECT_EQ(v[16], 17);
        EXPECT_EQ(g.vertices[1][31 * 2 * 32 + 15], 31);
        EXPECT_EQ(g.vertices[1][16 * 1 + 0], 32) << "sub-block 1's own vertices";
    }
}

TEST(TerrainPatches, StreamsBreakingALimitOrEndingEarlyAreRefused) {
    // 2049 is 683 whole triangles and the values stay within 0 to 2, so the count is the only
    // limit this list breaks.
    std::vector<uint16_t> big2049(2049);
    for (size_t i = 0; i < big2049.size(); ++i) big2049[i] = uint16_t(i % 3);
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"17 scales", Stream4(1, std::vector<float>(17, 1.0f), {kQuadPair}).b},
        {"5 sub-blocks", Stream4(1, {}, {{{0, 1, 2}, 3, {1, 1, 1, 1}}}).b},
        {"2049 indices", Stream4(1, {}, {{big2049, 3, {}}}).b},
        {"no whole triangles", Stream4(1, {}, {{{0, 1, 2, 3}, 4, {}}}).b},
        {"an index past the vertices", Stream4(1, {}, {{{0, 1, 4}, 4, {}}}).b},
        {"copies past 16 bits", Stream4(1, {}, {{{0, 1, 2048}, 2049, {}}}).b},
    };
    for (const Row& row : rows) {
        TerrainPatchBuffers p;
        EXPECT_FALSE(Read(row.bytes, p)) << row.what;
    }
    TerrainPatchBuffers edge;
    // Copy 31 adds 31 * 2048 = 63,488, so index 2047 lands on 65,535. With 2049 vertices it adds
    // 63,519, and index 2048 would need 65,567.
    EXPECT_TRUE(Read(Stream4(1, {}, {{{0, 1, 2047}, 2048, {}}}).b, edge)) << "65,535 is the last index";
    const std::vector<uint8_t> whole = Stream4(3, {1}, {kQuadPair, {{0, 1, 2}, 3, {3}}}).b;
    TerrainPatchBuffers p;
    ASSERT_TRUE(Read(whole, p));
    // Tries every proper prefix, from the empty stream to one lacking just the last byte of the
    // end word.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        TerrainPatchBuffers q;
        EXPECT_FALSE(Read(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)), q)) << cut;
    }
}

TEST(TerrainPatches, TheResourceHeaderComesFirst) {
    const std::vector<uint8_t> payload = Stream4(1, {}, {kQuadPair}).b;
    Bytes header;
    // Eight words make a 32-byte header, the second holding the payload's size.
    header.U32(0).U32(uint32_t(payload.size())).U32(0).U32(0).U32(0).U32(0).U32(4).U32(0);
    std::vector<uint8_t> file = header.b;
    file.insert(file.end(), payload.begin(), payload.end());
    MemoryStream stream(file.data(), uint32_t(file.size()));
    TerrainPatchBuffers* p = TRN_ReadPatchStream(&stream, 0x7E);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->groups[0].totalIndices, 192);
    TerrainPatchBuffers::Release(p);
    // Ten bytes end inside the header, so no buffers are returned.
    MemoryStream empty(file.data(), 10);
    EXPECT_EQ(TRN_ReadPatchStream(&empty, 0x7E), nullptr);
}

}  // namespace
