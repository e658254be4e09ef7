/*
 * Checks how WorldViewerReadPatchRun turns one run of a patch list into draws, without a device or
 * a viewer. Each test builds a list in memory, reads its first run and compares the draws, the bad
 * flag and the pointer to the next run. That pointer is null both at the end of the list and after
 * a bad run, so the flag tells the two apart. A bad run yields no draws, while a bad entry is
 * dropped alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "worldviewer/PatchIndices.h"

namespace {

// A patch list section built byte by byte: runs {i32 level, u32 count,
// entries of x, y, reserved, edge code}.
struct ListBuilder {
    std::vector<uint8_t> bytes;
    void Word(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    }
    // An override of 0 or more replaces the real entry count, so a header can claim more entries
    // than follow it.
    ListBuilder& Run(int32_t level, std::vector<std::vector<uint8_t>> entries, int32_t countOverride = -1) {
        Word(uint32_t(level));
        Word(countOverride >= 0 ? uint32_t(countOverride) : uint32_t(entries.size()));
        for (const auto& e : entries) bytes.insert(bytes.end(), e.begin(), e.end());
        return *this;
    }
    ListBuilder& End() {
        Word(0xFFFFFFFFu);
        return *this;
    }
};

struct Read {
    std::vector<WorldViewerPatchDraw> draws;
    bool bad = false;
    // Points into the builder's bytes, so it holds only while the builder lives and does not grow.
    const uint8_t* next = nullptr;
};
Read ReadFirst(const ListBuilder& b, uint32_t t, uint32_t a, uint32_t shiftB, uint32_t vertices) {
    Read r;
    r.next = WorldViewerReadPatchRun(b.bytes.data(), b.bytes.data() + b.bytes.size(), t, a, shiftB, vertices, r.draws, r.bad);
    return r;
}

constexpr uint32_t kAll = 512 * 512;

TEST(PatchList, TheEndMarkerDrawsNothing) {
    ListBuilder b;
    b.End();
    const Read r = ReadFirst(b, 0, 9, 9, kAll);
    EXPECT_EQ(r.next, nullptr);
    EXPECT_FALSE(r.bad);
    EXPECT_TRUE(r.draws.empty());
}

TEST(PatchList, EachEntryIsOneDrawOfItsEdgeCodesRange) {
    ListBuilder b;
    b.Run(0, {{0, 0, 0, 0}, {1, 0, 7, 3}, {2, 3, 0, 1}}).End();
    const Read r = ReadFirst(b, 0, 9, 9, kAll);
    // An 8-byte header and three 4-byte entries: the next run starts at byte 20, on the end
    // marker.
    EXPECT_EQ(r.next, b.bytes.data() + 8 + 12);
    ASSERT_EQ(r.draws.size(), 3u);
    EXPECT_EQ(r.draws[0].baseVertex, 0);
    EXPECT_EQ(r.draws[0].primitives, 512u);
    // 17 rows of 512 vertices: 16 rows of cells also need the vertices along their far edge.
    EXPECT_EQ(r.draws[0].vertexCount, (1u << 13) + (1u << 9));
    // Edge code 3 on a full level-0 patch: 450 triangles from triangle 30.
    EXPECT_EQ(r.draws[1].baseVertex, 16);
    EXPECT_EQ(r.draws[1].startIndex, 90u);
    EXPECT_EQ(r.draws[1].primitives, 450u);
    EXPECT_EQ(r.draws[2].baseVertex, int32_t((3 * 512 + 2) * 16));
    EXPECT_EQ(r.draws[2].startIndex, 0u);
    EXPECT_EQ(r.draws[2].primitives, 480u);
}

TEST(PatchList, TheSimulationsBadRunsAndEntriesAreSkipped) {
    struct Case {
        const char* name;
        ListBuilder list;
        uint32_t a, b, vertices;
        bool bad;
        size_t draws;
    };
    std::vector<Case> cases;
    cases.push_back({"count past the section", ListBuilder().Run(0, {{0, 0, 0, 0}}, 1000), 9, 9, kAll, true, 0});
    cases.push_back({"level 3", ListBuilder().Run(3, {{0, 0, 0, 0}}), 9, 9, kAll, true, 0});
    cases.push_back({"level -2", ListBuilder().Run(-2, {{0, 0, 0, 0}}), 9, 9, kAll, true, 0});
    cases.push_back({"header cut short", ListBuilder(), 9, 9, kAll, true, 0});
    // A level-1 patch spans 32 cells, so 512 cells hold patches 0 to 15 each way and only the
    // first entry fits.
    cases.push_back({"patch outside the grid", ListBuilder().Run(1, {{15, 0, 0, 0}, {16, 0, 0, 0}, {0, 16, 0, 0}}), 9, 9,
                     kAll, false, 1});
    cases.push_back({"edge code 4", ListBuilder().Run(0, {{0, 0, 0, 4}, {0, 0, 0, 2}}), 9, 9, kAll, false, 1});
    // A 256 x 256 grid's static buffer holds 65536 vertices: 128 rows of 512.
    cases.push_back({"past the static vertices", ListBuilder().Run(0, {{0, 6, 0, 0}, {0, 7, 0, 0}, {0, 8, 0, 0}}), 8, 8,
                     65536, false, 1});
    // Picked by position: the header case must stay fourth in the list.
    cases[3].list.bytes = {0, 0, 0, 0, 1};  // a level, then a count that does not fit
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = ReadFirst(c.list, 0, c.a, c.b, c.vertices);
        EXPECT_EQ(r.bad, c.bad);
        EXPECT_EQ(r.draws.size(), c.draws);
        if (c.bad) {
            EXPECT_EQ(r.next, nullptr);
        }
    }
}

TEST(PatchList, TriangulationsPickTheirRanges) {
    ListBuilder b;
    b.Run(2, {{0, 0, 0, 3}}).End();
    // First triangle and triangle count for each triangulation. In the first, edge code 3 leaves
    // 63 x 63 of the 64 x 64 cells, two triangles each: 7938.
    const uint32_t expected[3][2] = {{126, 7938}, {95, 2110}, {80, 670}};
    for (uint32_t t = 0; t < 3; ++t) {
        const Read r = ReadFirst(b, t, 9, 9, kAll);
        ASSERT_EQ(r.draws.size(), 1u);
        EXPECT_EQ(r.draws[0].startIndex, 3 * expected[t][0]);
        EXPECT_EQ(r.draws[0].primitives, expected[t][1]);
        EXPECT_EQ(r.draws[0].triangulation, t);
    }
}

}  // namespace
