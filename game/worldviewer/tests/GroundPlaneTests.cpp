#include <gtest/gtest.h>

#include "LandscapeKit.h"
#include "worldviewer/GroundPlane.h"

namespace {

// Twice the signed area of a triangle of piece vertices (distance, row).
int64_t Area(const std::vector<int16_t>& v, uint16_t a, uint16_t b, uint16_t c) {
    const int64_t ax = v[2 * a], ay = v[2 * a + 1], bx = v[2 * b], by = v[2 * b + 1], cx = v[2 * c], cy = v[2 * c + 1];
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

TEST(GroundPlaneGeometry, PiecesHaveTheirVertexAndTriangleCounts) {
    const std::vector<int16_t> side = WorldViewerGroundPlaneSideVertices(), corner = WorldViewerGroundPlaneCornerVertices();
    ASSERT_EQ(side.size(), 2u * 264);
    ASSERT_EQ(corner.size(), 2u * 64);
    const int16_t d[8] = {0, 2, 8, 24, 64, 160, 384, 32767};
    for (uint32_t r = 0; r < 33; ++r)
        for (uint32_t c = 0; c < 8; ++c) {
            EXPECT_EQ(side[2 * (8 * r + c)], d[c]);
            EXPECT_EQ(side[2 * (8 * r + c) + 1], int16_t(r));
        }
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t j = 0; j < 8; ++j) {
            EXPECT_EQ(corner[2 * (8 * i + j)], d[j]);
            EXPECT_EQ(corner[2 * (8 * i + j) + 1], d[i]);
        }
    EXPECT_EQ(WorldViewerGroundPlaneSideIndices().size(), 612u);
    EXPECT_EQ(WorldViewerGroundPlaneLastSideIndices().size(), 603u);
    EXPECT_EQ(WorldViewerGroundPlaneCornerIndices().size(), 63u);
}

// Every side triangle turns the same way and covers the piece without a
// gap: the areas add up to the piece's 32 rows by the distance 32767.
TEST(GroundPlaneGeometry, SideTrianglesTurnAlikeAndCoverThePiece) {
    const std::vector<int16_t> v = WorldViewerGroundPlaneSideVertices();
    const std::vector<uint16_t> t = WorldViewerGroundPlaneSideIndices();
    int64_t sum = 0;
    for (size_t i = 0; i < t.size(); i += 3) {
        const int64_t a = Area(v, t[i], t[i + 1], t[i + 2]);
        EXPECT_GT(a, 0) << i / 3;
        sum += a;
    }
    EXPECT_EQ(sum, 2 * 32 * 32767);
}

// The last piece is the side with row 32 taken as row 31, less the three
// triangles that makes degenerate: both of strip 1's last element and the
// third of strip 2's.
TEST(GroundPlaneGeometry, TheLastPieceDropsTheThreeTrianglesRow31MakesFlat) {
    std::vector<uint16_t> expected = WorldViewerGroundPlaneSideIndices();
    for (uint16_t& i : expected)
        if (i >= 8 * 32) i = uint16_t(i - 8);
    // Strip 1: triangles 0-63 (its last element 62, 63); strip 2: 64-111 (its last element 109-111).
    expected.erase(expected.begin() + 3 * 111, expected.begin() + 3 * 112);
    expected.erase(expected.begin() + 3 * 62, expected.begin() + 3 * 64);
    EXPECT_EQ(WorldViewerGroundPlaneLastSideIndices(), expected);
}

class GroundPlaneDrawTest : public viewertest::LandscapeTest {};

// Sixteen pieces a side that is on, then the four corners; passes other
// than 0, 3 and 4 draw nothing.
TEST_F(GroundPlaneDrawTest, EachSideOnDrawsSixteenPiecesAndTheCornersAlwaysFollow) {
    WorldViewerState& s = viewer->State();
    const struct {
        uint32_t sides;
        uint32_t kind;
        uint32_t draws;
    } cases[] = {{1u << 22, 4, 20}, {0xFu << 20, 0, 68}, {1u << 20, 3, 20}, {0, 4, 4}, {0xFu << 20, 1, 0},
                 {0xFu << 20, 5, 0}, {0xFu << 20, 6, 0}};
    for (const auto& c : cases) {
        s.simulatorExtendedFlags = (s.simulatorExtendedFlags & ~(0xFu << 20)) | c.sides;
        EXPECT_EQ(viewer->groundPlane.Render(c.kind), c.draws) << std::hex << c.sides << " kind " << c.kind;
    }
    EXPECT_NE(viewer->groundPlane.effect, 255);
}

}  // namespace
