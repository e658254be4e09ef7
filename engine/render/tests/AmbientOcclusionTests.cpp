// Ambient occlusion: the sample kernel, the quarter-size targets, and the
// term over a G-buffer with a step in depth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Random.h"
#include "render/DeferredRenderer.h"

namespace {

TEST(AoKernel, HasItsEntriesCentredAndOrderedByHalves) {
    MTH_FillRandomTable();
    float k[32][4];
    Z3D_BuildAoKernel(k, 32);
    double mx = 0, my = 0;
    for (const auto& e : k) {
        mx += e[0];
        my += e[1];
        EXPECT_EQ(e[2], 0.0f);
        EXPECT_EQ(e[3], 0.0f);
    }
    EXPECT_NEAR(mx, 0.0, 1e-4);
    EXPECT_NEAR(my, 0.0, 1e-4);
    float lowerMax = -2, upperMin = 2;
    for (int i = 0; i < 16; ++i) lowerMax = std::max(lowerMax, k[i][1]);
    for (int i = 16; i < 32; ++i) upperMin = std::min(upperMin, k[i][1]);
    EXPECT_LE(lowerMax, upperMin);
    for (int i = 1; i < 32; ++i)
        if (i != 16) {
            EXPECT_LE(k[i - 1][0], k[i][0]) << i;
        }
    // Merged pairs: no two entries coincide.
    for (int i = 0; i < 32; ++i)
        for (int j = i + 1; j < 32; ++j) EXPECT_FALSE(k[i][0] == k[j][0] && k[i][1] == k[j][1]);
}

TEST(AoKernel, DrawsRejectedCandidatesAgainFromTheSharedRunningIndex) {
    float saved[MTH_RandTableSize];
    std::copy(MTH_RandTable, MTH_RandTable + MTH_RandTableSize, saved);
    const uint32_t index = MTH_RandTableIndex;
    // Pair k: at the origin when k is a multiple of 3, else a point inside the disc.
    uint32_t state = 7;
    for (uint32_t k = 0; k < MTH_RandTableSize / 2; ++k) {
        state = state * 1103515245u + 12345u;
        const float a = 0.2f + 0.6f * float((state >> 8) & 0xFFFF) / 65535.0f;
        state = state * 1103515245u + 12345u;
        const float b = 0.2f + 0.6f * float((state >> 8) & 0xFFFF) / 65535.0f;
        MTH_RandTable[2 * k] = k % 3 ? a : 0.5f;
        MTH_RandTable[2 * k + 1] = k % 3 ? b : 0.5f;
    }
    MTH_RandTableIndex = 0;
    float k[4][4];
    Z3D_BuildAoKernel(k, 4);
    // 20 accepted candidates need 30 pairs.
    EXPECT_EQ(MTH_RandTableIndex, 60u);
    for (const auto& e : k) EXPECT_LE(std::hypot(e[0], e[1]), 1.0f);
    // A table that rejects every draw still gives a kernel.
    std::fill(MTH_RandTable, MTH_RandTable + MTH_RandTableSize, 0.0f);
    Z3D_BuildAoKernel(k, 4);
    for (const auto& e : k) EXPECT_TRUE(std::isfinite(e[0]) && std::isfinite(e[1]));
    std::copy(saved, saved + MTH_RandTableSize, MTH_RandTable);
    MTH_RandTableIndex = index;
}

TEST(AoKernel, QuarterSizesRoundUpToSixteen) {
    struct Row {
        uint32_t side, quarter;
    } rows[] = {{1280, 320}, {720, 192}, {64, 16}, {3, 1}, {0, 1}, {65, 16}, {68, 32}};
    for (const Row& row : rows) EXPECT_EQ(Z3D_AoQuarterSize(row.side), row.quarter) << row.side;
}

}  // namespace
