// Grids: the ".gri" body from hand-made bytes, packing and unpacking of
// blocks, the window, cell coordinates and the capacity filter.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "navigation/Grid.h"
#include "navigation/GridPath.h"
#include "testing/BigFileBuilder.h"

using qeltest::Bytes;
using qeltest::ResourceBuilder;

namespace {

// The values a grid body is written from. The defaults make a good grid of two 4 by 4 blocks side
// by side with a window of one block, so a test changes just the fields it is about.
struct GridBytes {
    uint16_t bx = 2, by = 1, winBx = 1, winBy = 1;
    uint8_t blockW = 4, blockH = 4;
    float cell = 2.0f;
    int32_t secondOffset = -1;  // the second block: none
    uint32_t sizeDelta = 0;     // added to the stored S
};

// Block 0: one run of 16 cells of kind 3 (0xC0 | 16, 3); block 1 from
// the row.
Bytes GridBody(const GridBytes& g, bool big) {
    ResourceBuilder b(big);
    b.F32(10).F32(20).F32(1).F32(10).F32(20).F32(g.cell);
    b.U16(g.bx).U16(g.by).U16(g.winBx).U16(g.winBy).U16(0).U16(0).U8(g.blockW).U8(g.blockH);
    // One offset per block, counted from the start of the packed data. Block 0 begins at 0, and
    // the default -1 becomes 0xFFFFFFFF, the mark of a block without data.
    b.U32(0).U32(uint32_t(g.secondOffset));
    for (uint32_t i = 2; i < uint32_t(g.bx) * g.by; ++i) b.U32(0xFFFFFFFFu);  // the rest: no data
    const uint8_t block[] = {6, 0, 0, 0, 0xD0, 3};  // packed data: little-endian whatever the order
    // The size word goes through the builder and so follows the chosen byte order, unlike the
    // block bytes after it. It is 6 for a good body; sizeDelta makes it claim more than is there.
    b.U32(uint32_t(sizeof block) + g.sizeDelta);
    for (uint8_t v : block) b.U8(v);
    return b.Payload();
}

// The grid comes back even when reading failed, so the caller must look at ok before using it.
std::unique_ptr<GRI> ReadGrid(const Bytes& bytes, bool big, bool* ok) {
    auto g = std::make_unique<GRI>();
    MemoryStream s(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&s, big);
    *ok = GRI_ReadBody(g.get(), reader, 0x44);
    return g;
}

TEST(GridReader, BodyAndWindowInBothByteOrders) {
    for (bool big : {false, true}) {
        bool ok = false;
        auto g = ReadGrid(GridBody({}, big), big, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(g->origin.y, 20.0f);
        // Two blocks of four cells.
        EXPECT_EQ(g->Width(), 8u);
        g->Reinit();
        // The stored 3 comes back as 0x83: the 0x80 bit marks a fixed cell. GetCapacity below
        // leaves that bit out. Its position (11, 21) lies 1 m from the origin (10, 20) on both
        // axes, half a cell of 2 m, so it falls in cell (0, 0).
        EXPECT_EQ(g->CellAt(3, 3), 0x83) << "a stored value is fixed";
        EXPECT_EQ(g->GetCapacity({11, 21, 1}), 3);
    }
}

TEST(GridReader, AWindowOf32768CellsARowIsHeld) {
    GridBytes g;
    // 256 blocks of 128 cells make 32,768 a row, so the last column is 32,767, the highest signed
    // 16-bit value. At 129 blocks of 255 cells, in the next test, the row is too long.
    g.bx = g.winBx = 256, g.blockW = 128, g.blockH = 1;
    for (bool big : {false, true}) {
        bool ok = false;
        auto grid = ReadGrid(GridBody(g, big), big, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(grid->WindowWidth(), 32768u);
        EXPECT_EQ(grid->window.size(), 32768u);
    }
}

TEST(GridReader, DamagedSizesOffsetsAndBlocksFail) {
    struct Row {
        const char* what;
        GridBytes g;
    };
    // Each of these differs from the good default in the fields of one kind of damage, so a
    // refusal can be put down to that.
    GridBytes zeroBlock, outside, claim, zeroWindow, wider, past16;
    zeroBlock.blockW = 0;
    wider.winBx = 3;  // the grid has two blocks a row
    // 129 blocks of 255 cells: 32,895 cells a row.
    past16.bx = past16.winBx = 129, past16.blockW = 255, past16.blockH = 1;
    // The packed data is 6 bytes long, and a 4-byte length word at offset 4 would need 8.
    outside.secondOffset = 4;  // its length word would pass the data's end
    claim.sizeDelta = 100;
    zeroWindow.winBx = 0;
    const Row rows[] = {{"block width 0", zeroBlock},
                        {"a block outside the data", outside},
                        {"packed size beyond the stream", claim},
                        {"window of no blocks", zeroWindow},
                        {"window wider than the grid", wider},
                        {"window past 16-bit cell indices", past16}};
    for (const Row& row : rows)
        for (bool big : {false, true}) {
            SCOPED_TRACE(row.what);
            // Starts as true, so a reader that left it alone would fail the test.
            bool ok = true;
            ReadGrid(GridBody(row.g, big), big, &ok);
            EXPECT_FALSE(ok);
        }
}

TEST(GridPacking, RunsTakeTheirStoredForms) {
    GRI g;
    // Set before InitEmpty, so that the window comes out at 20 by 20 cells and not at the default
    // 25 by 25.
    g.blockW = g.blockH = 20;  // 400 cells
    g.InitEmpty();
    for (uint8_t& c : g.window) c = 0x81;
    // The block now holds one cell of 0x85 and then 399 of 0x81, a very short run and one too long
    // for a byte to count.
    g.window[0] = 0x85;
    std::vector<uint8_t> out;
    const uint32_t n = g.PackBlock(0, 0, out);
    ASSERT_EQ(n, out.size());
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0x80, 0x01, 0x85, 0x40, 0x8F, 0x01, 0x81};
    ASSERT_EQ(out.size(), expected.size());
    // The first four bytes are left out, because their zeros in the expected list only hold the
    // place. The size check before this keeps std::equal within both vectors.
    EXPECT_TRUE(std::equal(out.begin() + 4, out.end(), expected.begin() + 4));
    // 0x05 lacks the 0x80 bit, so these cells pack as zero, and a block of zeros returns 0 in
    // place of a size.
    std::fill(g.window.begin(), g.window.end(), 0x05);  // run-time tags only
    EXPECT_EQ(g.PackBlock(0, 0, out), 0u) << "packing drops tags: all zero";
}

TEST(GridWindow, MovingTheWindowDropsTagsAndKeepsFixedCells) {
    bool ok = false;
    GridBytes layout;
    layout.bx = 3;
    auto g = ReadGrid(
        [&] {
            ResourceBuilder b;
            b.F32(0).F32(0).F32(0).F32(0).F32(0).F32(1.0f);
            // Three blocks of 4 by 4 unit cells in a row with a window of two, starting at block
            // 0. None has stored data, so what the cells hold later comes from this test's own
            // writes.
            b.U16(3).U16(1).U16(2).U16(1).U16(0).U16(0).U8(4).U8(4);
            b.U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0);
            return b.Payload();
        }(),
        false, &ok);
    ASSERT_TRUE(ok);
    g->Reinit();
    // x 5.5 is column 5 and 6.5 is column 6, both in block 1, which covers columns 4 to 7.
    // SetCapacity leaves a tag without the 0x80 bit, while the raw 0x85 carries it and so is
    // fixed.
    g->SetCapacity({5.5f, 1.5f, 0}, 5);          // a tag in block 1
    g->SetCapacityRaw({6.5f, 1.5f, 0}, 0x85);    // a fixed cell in block 1
    EXPECT_EQ(g->GetCapacity({5.5f, 1.5f, 0}), 5);
    // Column 9 is in block 2, the last one. A window two blocks wide has to begin at block 1 to
    // stay on the grid, and its corner is then at x 4, four unit cells along.
    g->CenterWindow(9, 0);  // window to blocks 1 and 2: block 1 stays
    EXPECT_EQ(g->winX, 1);
    EXPECT_EQ(g->GetCapacity({5.5f, 1.5f, 0}), 0) << "the tag is gone";
    EXPECT_EQ(g->GetCapacity({6.5f, 1.5f, 0}), 5) << "the fixed cell stays";
    g->SetCapacityRaw({6.5f, 1.5f, 0}, 0x01);
    EXPECT_EQ(g->GetCapacity({6.5f, 1.5f, 0}), 5) << "a fixed cell takes no raw write";
    EXPECT_NEAR(g->cornerX, 4.0f, 1e-6f);
}

TEST(GridCells, FarEdgeAndCellSize) {
    GRI g;
    g.InitEmpty();  // 25 x 25 cells
    g.cellSize = 2.0f;
    int32_t gx, gy, wx, wy;
    // 25 cells of 2 m end at x 50, and 50 / 2 is 25, one past the last column. PosToCell accepts
    // it, but CellToWindow then returns false and holds the index at 24, so a caller has to check
    // both results.
    EXPECT_TRUE(g.PosToCell({50.0f, 1.0f, 0}, gx, gy)) << "the far edge itself is inside";
    EXPECT_EQ(gx, 25);
    EXPECT_FALSE(g.CellToWindow(gx, gy, wx, wy));
    EXPECT_EQ(wx, 24);
    EXPECT_FALSE(g.PosToCell({50.5f, 1.0f, 0}, gx, gy));
    EXPECT_EQ(gx, 24);
    // The centre is half a cell further on: (3 + 0.5) * 2 is 7 and (4 + 0.5) * 2 is 9.
    const mth::Vector3 c = g.GridCellCentre(3, 4);
    EXPECT_EQ(c.x, 7.0f) << "indices scale with the cell size";
    EXPECT_EQ(c.y, 9.0f);
    EXPECT_EQ(g.CellAt(-1, 0), 0);
    // Outside the window CellAt returns a reference to one shared cell. A write there is lost: the
    // next lookup outside reads 0 again.
    g.CellAt(-1, 0) = 9;
    EXPECT_EQ(g.CellAt(0, 1000), 0) << "the shared zero stays zero";
}

TEST(GridFilter, EntriesBlockByBitsOrKind) {
    // The filter is shared by the whole program, not part of a grid, so the tests reset it before
    // they start and again when they end.
    GRI_FilterReset();
    // The script's 300 arrives as its low byte, 44 (0x2C): wall bit 0x20, kind 12.
    EXPECT_EQ(GRI_FilterAdd(uint8_t(300 & 0xFF)), 0u);
    // The entry holds 0x20 and the cell 0x10, yet it is blocked: an entry with an obstacle bit
    // stops cells with either of them, not just its own.
    EXPECT_TRUE(GRI_FilterBlocks(0x10)) << "any obstacle bit";
    EXPECT_TRUE(GRI_FilterBlocks(0x0C)) << "kind 12";
    EXPECT_FALSE(GRI_FilterBlocks(0x01));
    GRI_FilterReset();
    GRI_FilterEnsureDefaults();
    EXPECT_EQ(GRI_FilterCount(), 3u);
    struct Row {
        uint8_t value;
        bool blocked;
    };
    // The 0x80 bit plays no part in the match: 0x87 is blocked as kind 7, and 0x82 passes as kind
    // 2.
    const Row rows[] = {{0x00, false}, {0x20, true}, {0x10, true}, {0x07, true}, {0x04, true}, {0x03, false},
                        {0x87, true},  {0x82, false}};
    for (const Row& r : rows) EXPECT_EQ(GRI_FilterBlocks(r.value), r.blocked) << int(r.value);
    // Three defaults and 30 more would make 33; the additions past 19 are dropped.
    for (int i = 0; i < 30; ++i) GRI_FilterAdd(uint8_t(0x30 + i));
    EXPECT_EQ(GRI_FilterCount(), 19u) << "at most 19 entries";
    EXPECT_EQ(GRI_FilterRemove(7), 1u);
    EXPECT_EQ(GRI_FilterCount(), 18u);
    GRI_FilterReset();
}

}  // namespace

namespace {

// A grid of one 25 x 25 block of unit cells with a fixed wall along x = 12
// from y = 0 to `wallTop` (exclusive).
std::unique_ptr<GRI> Walled(int wallTop) {
    auto g = std::make_unique<GRI>();
    g->InitEmpty();
    // 0xA0 is the fixed bit 0x80 with the obstacle bit 0x20. A wallTop of 20 leaves the rows 20 to
    // 24 open to go round, and 25 closes the grid from edge to edge.
    for (int y = 0; y < wallTop; ++y) g->CellAt(12, y) = 0xA0;
    return g;
}

TEST(GridPath, SearchesGoRoundWallsAndKeepTheStartEnd) {
    GRI_FilterReset();
    struct Row {
        const char* what;
        int wallTop;
        mth::Vector3 goal;
        int32_t limit;
        int32_t expected;  // -1: some path
    };
    // The third goal, (2.7, 5.2), lies in the start's own cell, column 2 and row 5, so the path is
    // that one point. In the last row the way is longer than four points, and the four nearest the
    // start are kept.
    const Row rows[] = {
        {"round the wall's end", 20, {22.5f, 5.5f, 0}, 200, -1},
        {"a closed wall", 25, {22.5f, 5.5f, 0}, 200, 0},
        {"the start cell itself", 20, {2.7f, 5.2f, 0}, 200, 1},
        {"a point limit keeps the start side", 20, {22.5f, 5.5f, 0}, 4, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto g = Walled(row.wallTop);
        GRI_PathRequest q;
        q.start = {2.5f, 5.5f, 0};
        q.destination = row.goal;
        q.plain = true;
        q.pointLimit = row.limit;
        // The buffer holds exactly as many points as the limit allows, so a search that wrote past
        // its limit would run off the end.
        std::vector<mth::Vector3> path(size_t(row.limit));
        const int32_t n = GRI_FindPath(g.get(), g.get(), q, path.data());
        if (row.expected >= 0) {
            EXPECT_EQ(n, row.expected);
        } else {
            ASSERT_GT(n, 2);
            EXPECT_NEAR(path[0].x, 22.5f, 1e-4f) << "the goal end first";
            for (int32_t i = 0; i < n; ++i) {
                EXPECT_FALSE(path[size_t(i)].x > 12 && path[size_t(i)].x < 13 && path[size_t(i)].y < 20)
                    << "through the wall at " << i;
                if (i > 0) {
                    // Neighbouring cell centres are 1 m apart on each axis, and both may change at
                    // once on a diagonal step. The extra 0.001 allows for rounding.
                    EXPECT_LE(std::fabs(path[size_t(i)].x - path[size_t(i - 1)].x), 1.001f) << "one step at a time";
                    EXPECT_LE(std::fabs(path[size_t(i)].y - path[size_t(i - 1)].y), 1.001f);
                }
            }
        }
        if (n > 0) {
            EXPECT_NEAR(path[size_t(n - 1)].x, 2.5f, 1e-4f) << "the start cell last";
        }
        // The records belong to the grid and outlive the search. A state left set would make a
        // cell look visited to the next one.
        for (const GRI_SearchRecord& r : g->records) EXPECT_EQ(r.state, 0) << "records left unvisited";
    }
    GRI_FilterReset();
}

// A body too big for the goal's cell takes the first clear cell of the
// segments beyond its reach; a small one the first free of the eight
// round the goal, or nothing when all eight are blocked.
TEST(GridPath, ABlockedGoalMovesByTheBodysSize) {
    GRI_FilterReset();
    auto g = std::make_unique<GRI>();
    g->InitEmpty();
    // A block of 3 by 3 cells with the goal's cell (12, 12) in the middle, so the goal and its
    // eight neighbours are shut.
    for (int y = 11; y <= 13; ++y)
        for (int x = 11; x <= 13; ++x) g->CellAt(x, y) = 0xA0;
    struct Row {
        const char* what;
        float radius;
        int32_t expected;  // -1: some path
        mth::Vector3 end;
    };
    // From 9.5 a body of radius 1 reaches x 10.5, short of the block's edge at 11; from the next
    // column, at 10.5, it would reach 11.5 and touch it.
    const Row rows[] = {
        {"big body: the column three cells short of the goal", 1.0f, -1, {9.5f, 11.5f, 0}},
        {"small body: all eight round the goal blocked", 0.3f, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        GRI_PathRequest q;
        q.start = {2.5f, 11.5f, 0};
        q.destination = {12.5f, 12.5f, 0};
        q.plain = true;
        q.pointLimit = 100;
        q.radius = r.radius;
        std::vector<mth::Vector3> path(100);
        const int32_t n = GRI_FindPath(g.get(), g.get(), q, path.data());
        if (r.expected >= 0) {
            EXPECT_EQ(n, r.expected);
        } else {
            ASSERT_GT(n, 0);
            EXPECT_EQ(path[0].x, r.end.x);
            EXPECT_EQ(path[0].y, r.end.y);
        }
    }
    GRI_FilterReset();
}

// Two grids side by side, the second 2 m higher, joined by a passage pair:
// a kind-2 cell at the first's edge and a kind-4 cell under it on the second.
struct TwoGrids {
    std::unique_ptr<GRI> low, high;
    TwoGrids(bool passage) : low(std::make_unique<GRI>()), high(std::make_unique<GRI>()) {
        low->InitEmpty();
        high->InitEmpty();
        // The grids overlap by one column: the low one covers x 0 to 25 and the high one starts at
        // 24. Column 24 below and column 0 above therefore share the centre x 24.5, which lets the
        // passage cells stand one over the other.
        high->origin = {24.0f, 0.0f, 2.0f};
        if (passage) {
            low->CellAt(24, 10) = 0x82;
            high->CellAt(0, 10) = 0x84;
        }
    }
};

TEST(GridPath, AcrossTwoGridsThroughTheirPassage) {
    GRI_FilterReset();
    TwoGrids t(true);
    GRI_PathRequest q;
    q.start = {2.5f, 10.5f, 0};
    q.destination = {40.5f, 10.5f, 2.0f};
    q.plain = true;
    q.pointLimit = 200;
    q.kindSwitch = 4;
    std::vector<mth::Vector3> path(200);
    const int32_t n = GRI_FindPath(t.low.get(), t.high.get(), q, path.data());
    ASSERT_GT(n, 0);
    EXPECT_EQ(path[0].x, 40.5f) << "the destination end first";
    EXPECT_EQ(path[0].z, 2.0f);
    EXPECT_EQ(path[size_t(n - 1)].x, 2.5f) << "the start last";
    EXPECT_EQ(path[size_t(n - 1)].z, 0.0f);
    // The destination part ends on the high passage, the start part begins
    // on the low one: both at x 24.5, one above the other.
    int32_t seam = -1;
    // The path is flat on each grid, so the step where z changes is where the two parts meet; -1
    // means that they never did.
    for (int32_t i = 0; i + 1 < n; ++i)
        if (path[size_t(i)].z != path[size_t(i + 1)].z) seam = i;
    ASSERT_GE(seam, 0);
    EXPECT_EQ(path[size_t(seam)].x, 24.5f);
    EXPECT_EQ(path[size_t(seam + 1)].x, 24.5f);
    EXPECT_EQ(n, 17 + 23) << "16 steps on the high grid, 22 on the low, each end counted";
    // A point limit the parts share: the start part gets what is left.
    q.pointLimit = 20;
    // The high part takes its 17 points first, which leaves 3 of the 20 for the low one.
    EXPECT_EQ(GRI_FindPath(t.low.get(), t.high.get(), q, path.data()), 20);
    GRI_FilterReset();
}

TEST(GridPath, WithoutAPassageTheSearchStaysOnTheStartGrid) {
    GRI_FilterReset();
    TwoGrids t(false);
    GRI_PathRequest q;
    q.start = {2.5f, 10.5f, 0};
    q.destination = {40.5f, 10.5f, 2.0f};
    q.plain = true;
    q.pointLimit = 200;
    q.kindSwitch = 4;
    std::vector<mth::Vector3> path(200);
    // The search across grids reports -1 when no passage joins them. GRI_FindPath takes the same
    // request and still gives a path, one that stays on the start grid.
    EXPECT_EQ(GRI_FindPathAcrossGrids(t.low.get(), t.high.get(), q, path.data()), -1);
    const int32_t n = GRI_FindPath(t.low.get(), t.high.get(), q, path.data());
    ASSERT_GT(n, 0);
    EXPECT_EQ(path[0].x, 24.5f) << "the low grid's edge nearest the destination";
    EXPECT_EQ(path[size_t(n - 1)].x, 2.5f);
    // Both grids are checked, since the failed search across them must clean up as well as the one
    // that found a path.
    for (const GRI_SearchRecord& r : t.low->records) EXPECT_EQ(r.state, 0);
    for (const GRI_SearchRecord& r : t.high->records) EXPECT_EQ(r.state, 0);
    GRI_FilterReset();
}

TEST(GridQueries, TrimSurroundValidateAndSample) {
    GRI_FilterReset();
    GRI_FilterEnsureDefaults();
    auto g = Walled(20);  // wall cells x = 12, y < 20
    int placeholder = 0;
    g->owner = &placeholder;  // grids without an owner are prototypes: never found under a point
    const mth::Vector3 path[] = {{5.5f, 22.5f, 0}, {10.5f, 5.5f, 0}, {11.5f, 5.5f, 0}, {6.5f, 5.5f, 0}};
    // The result is a count, one more than the index of the element by the wall. Element 2 is in
    // column 11, next to column 12, and gives 3; element 1 in column 10 has a free column between,
    // so the first two alone give 0.
    EXPECT_EQ(GRI_TrimPath(path, 4), 3) << "element 2 stands beside the wall";
    EXPECT_EQ(GRI_TrimPath(path, 2), 0) << "nothing near a wall";
    const mth::Vector3 edge[] = {{0.5f, 5.5f, 0}};
    EXPECT_EQ(GRI_TrimPath(edge, 1), 1) << "a ring neighbour outside the window";
    // A corridor between walls at x 11 and 13 along y.
    for (int y = 0; y < 25; ++y) g->CellAt(11, y) = g->CellAt(13, y) = 0xA0, g->CellAt(12, y) = 0;
    EXPECT_TRUE(GRI_IsSurrounded(*g, {12.5f, 3.5f, 0}, {0, 1, 0}));
    EXPECT_FALSE(GRI_IsSurrounded(*g, {5.5f, 3.5f, 0}, {0, 1, 0})) << "in the open";
    EXPECT_FALSE(GRI_IsSurrounded(*g, {10.5f, 3.5f, 0}, {0, 1, 0})) << "a wall on one side only";
    // The next grid covers the same ground, so this one goes first and leaves a single owned grid
    // to be found under a point.
    g.reset();
    // A body 0.1 m into a wall cell's reach is pushed back along x.
    auto open = Walled(20);
    open->owner = &placeholder;
    // A body of radius 0.4 at x 11.9 reaches 12.3, past the wall's face at 12. It is moved back to
    // 12 - 0.4, which is 11.6, and y stays as it was.
    const mth::Vector3 v = GRI_ValidatePosition(*open, 0.4f, {11.9f, 5.5f, 0});
    EXPECT_NEAR(v.x, 11.6f, 1e-4f);
    EXPECT_EQ(v.y, 5.5f);
    int32_t values[9] = {};
    // A radius of 0.3 reads one cell and 1.2 reads a 3 by 3 group, row by row from the lowest y.
    // Index 1 is then the middle of the lower row, the wall cell (12, 4). The last argument caps
    // how many values are written.
    EXPECT_EQ(GRI_ReadCapacityGroup(*open, 0.3f, {12.2f, 5.5f, 0}, {0, 0, 0}, values, 9), 1);
    EXPECT_EQ(values[0], 0x20) << "the capacity bits of the wall cell";
    EXPECT_EQ(GRI_ReadCapacityGroup(*open, 1.2f, {12.5f, 5.5f, 0}, {0, 0, 0}, values, 5), 5) << "held to the maximum";
    EXPECT_EQ(GRI_ReadCapacityGroup(*open, 1.2f, {12.5f, 5.5f, 0}, {0, 0, 0}, values, 9), 9);
    EXPECT_EQ(values[1], 0x20) << "row below, middle";
    EXPECT_EQ(GRI_ReadCapacityGroup(*open, 0.3f, {90, 5, 0}, {0, 0, 0}, values, 9), 0) << "under no grid";
    GRI_FilterReset();
}

TEST(GridPath, SnapAndDestination) {
    GRI_FilterReset();
    auto g = Walled(25);
    mth::Vector3 p{12.3f, 4.2f, 0};
    // The point is in the wall cell (12, 4), and the cells above and below it are wall too. It is
    // changed in place to the centre of cell (11, 4), not just moved over the edge. A point off
    // the grid returns false.
    ASSERT_TRUE(GRI_SnapToFreeCell(*g, p));
    EXPECT_EQ(p.x, 11.5f) << "the first free ring neighbour, to the left";
    EXPECT_EQ(p.y, 4.5f);
    mth::Vector3 outside{-3, 0, 0};
    EXPECT_FALSE(GRI_SnapToFreeCell(*g, outside));
}

}  // namespace
