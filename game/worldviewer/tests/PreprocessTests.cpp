/*
 * Checks the viewer's preparation arithmetic on plain numbers, without a render device. The grid
 * and camera tests fill a local WorldViewerState and read the results back from its gridConstants.
 * The other tests look at a return value or at an array the caller passes in. Most cases stand
 * alone, but the season steps form one sequence, because each call reads and updates the phase
 * left by the one before. Exact equality is used where the expected floats come out exactly, and a
 * tolerance where decimal times bring in rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "worldviewer/Preprocess.h"
#include "worldviewer/WorldViewerState.h"

namespace {

TEST(Preprocess, TheHeightRangeTopsAtTheHigherOfH2AndH1) {
    struct Case {
        float h[3];
        // The span runs from h[0] to h[1], not to the top: {-10, 0, 40} tops at 40 but spans 0 -
        // (-10) = 10. In the second row h[1] is also the top, so the span is 15.
        float top, span;
    } cases[] = {{{-10, 0, 40}, 40, 10}, {{-10, 5, 2}, 5, 15}, {{0, 0, 0}, 0, 0}};
    for (const Case& c : cases) {
        const WorldViewerHeightRange r = WorldViewerComputeHeightRange(c.h);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.h1, c.h[1]);
        EXPECT_EQ(r.h0, c.h[0]);
        EXPECT_EQ(r.span, c.span);
    }
}

TEST(Preprocess, GridConstantsFromGridSunScreenCameraAndPreset) {
    WorldViewerState s;
    // The shifts are powers of two: 8 and 6 give sizes 256 and 64. Vector 14 then holds their
    // halves, 128 and 32, followed by their reciprocals.
    s.shiftA = 8;
    s.shiftB = 6;
    WorldViewerGridInputs in;
    in.screenWidth = 640;
    in.screenHeight = 480;
    in.cameraPosition[0] = 3;
    in.presetColours[0] = 0xFF0000FFu;  // red in the low byte
    in.presetColours[1] = 0x00FF0000u;
    WorldViewerSetGridConstants(s, in);
    // Captures the state by reference, so the same helper reads the new values after the second
    // call below.
    const auto vec = [&](uint32_t v) { return std::vector<float>(s.gridConstants[v], s.gridConstants[v] + 4); };
    EXPECT_EQ(vec(0), (std::vector<float>{1.5f, 0, 0, 0}));
    EXPECT_EQ(vec(3), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(vec(13), (std::vector<float>{0.5f, 0, 0.8660254f, 1}));  // no sun
    EXPECT_EQ(vec(14), (std::vector<float>{128, 32, 1.0f / 256, 1.0f / 64}));
    // The last two components add half a pixel to 0.5, hence the division by the screen's width
    // and height.
    EXPECT_EQ(vec(15), (std::vector<float>{0.5f, -0.5f, 0.5f + 0.5f / 640, 0.5f + 0.5f / 480}));
    EXPECT_EQ(vec(16), (std::vector<float>{3, 0, 0, 1}));
    EXPECT_EQ(vec(22), (std::vector<float>{1, 0, 0, 1}));
    // The colour's top byte is the fourth component: 0x00FF0000 gives full blue with 0 there,
    // while 0xFF0000FF above gives 1.
    EXPECT_EQ(vec(23), (std::vector<float>{0, 0, 1, 0}));
    EXPECT_EQ(vec(24), (std::vector<float>{0, 0, 0, 0}));  // the preset's flag 1 is clear
    // Vectors no step writes stay zero.
    for (uint32_t v : {12u, 17u, 18u, 19u, 20u, 21u, 25u}) EXPECT_EQ(vec(v), std::vector<float>(4, 0.0f)) << v;
    in.hasSun = true;
    in.sunDirection[0] = 0;
    in.sunDirection[1] = 0;
    in.sunDirection[2] = -2;
    in.sunIntensity = 3;
    in.presetFlag1 = true;
    WorldViewerSetGridConstants(s, in);
    // The direction comes out negated and at unit length, (0, 0, -2) becoming (0, 0, 1), with the
    // intensity fourth. A negative zero would still compare equal to 0.
    EXPECT_EQ(vec(13), (std::vector<float>{0, 0, 1, 3}));
    EXPECT_EQ(vec(24), vec(22));
}

TEST(Preprocess, CameraConstantsAreTheProductTransposedAndScaled) {
    WorldViewerState s;
    float m[16];
    // Each element holds its own index, so an expected value names its source: 9 is row 2, column
    // 1, found at row 1, column 2 of the transpose.
    for (int i = 0; i < 16; ++i) m[i] = float(i);
    WorldViewerSetCameraConstants(s, m);
    EXPECT_EQ(s.gridConstants[4][1], 4.0f);  // row 0 of the transpose is column 0
    EXPECT_EQ(s.gridConstants[5][0], 1.0f);
    EXPECT_EQ(s.gridConstants[8][1], 1.5f * 4.0f);
    EXPECT_EQ(s.gridConstants[9][2], 1.0f * 9.0f);
    EXPECT_EQ(s.gridConstants[11][3], 15.0f);
}

TEST(Preprocess, HeightfieldConstants) {
    WorldViewerHeightRange r{40.0f, 0.25f, -10.0f, 10.25f};
    float out[4][4];
    WorldViewerHeightfieldConstants(r, 16.0f, 256.0f, 128.0f, out);
    EXPECT_EQ(std::vector<float>(out[0], out[0] + 4), (std::vector<float>{0.25f, 40.0f, 1.0f, 0.0f}));
    EXPECT_EQ(std::vector<float>(out[1], out[1] + 4), (std::vector<float>{16.0f, 0.125f, 16.0f, 0.125f}));
    // This is 1 - 17/256 and the next is 1 + 17/128. Both are exact in binary, so equality holds.
    EXPECT_EQ(out[2][3], 0.93359375f);
    EXPECT_EQ(out[3][2], 1.1328125f);
}

TEST(Preprocess, TheSeasonCycleAndItsQuarterFlags) {
    struct Step {
        // The cycle rises to 1 at half time and falls back: 0.55 gives 2 x (1 - 0.55) = 0.9. The
        // phase is the quarter, so 0.80 gives 3. Rows must keep their order, since the flags
        // depend on the previous phase.
        double time;
        float cycle, flagA, flagB;
        int32_t phase;
    } steps[] = {
        {0.10, 0.2f, 0, 1, 0},  // first quarter from the start phase: flag A 0
        {0.20, 0.4f, 1, 1, 0},  // again quarter 0, stored phase 0: flag A 1
        {0.55, 0.9f, 1, 0, 2},  // entering quarter 2: flag B 0
        {0.60, 0.8f, 1, 1, 2},  // staying there: flag B 1
        {0.80, 0.4f, 1, 1, 3},
        {1.05, 0.1f, 0, 1, 0},
    };
    // -1 matches no quarter, so the first step counts as entering quarter 0.
    int32_t phase = -1;
    for (const Step& s : steps) {
        const WorldViewerSeason season = WorldViewerUpdateSeasonCycle(s.time, 1.0, phase);
        EXPECT_NEAR(season.cycle, s.cycle, 1e-5) << s.time;
        EXPECT_EQ(season.flagA, s.flagA) << s.time;
        EXPECT_EQ(season.flagB, s.flagB) << s.time;
        EXPECT_EQ(phase, s.phase) << s.time;
    }
}

TEST(Preprocess, TheProfilerOverlayIsStretchedOnSmallViewsAndCentredOnLargeOnes) {
    struct Case {
        // Each axis is handled alone against an overlay of 1024 by 512. The offset is counted in
        // overlay sizes: at width 1280 the margin is (1280 - 1024) / 2 = 128, and 128 / 1024 =
        // 0.125, with scale 1024 / 1280 = 0.8.
        float w, h, x0, y0, sx, sy;
    } cases[] = {
        {1024, 512, 0, 0, 1, -1},
        {800, 400, 0, 0, 1, -1},
        {2048, 1024, 0.5f, 0.5f, 0.5f, -0.5f},
        {1280, 480, 0.125f, 0, 0.8f, -1},
    };
    for (const Case& c : cases) {
        float out[4];
        WorldViewerProfilerPlacement(c.w, c.h, out);
        EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{c.x0, c.y0, c.sx, c.sy})) << c.w << "x" << c.h;
    }
}

TEST(Preprocess, KindWordsPackValueStateSizeClassAndDissolvingLevel) {
    struct Case {
        // The low half holds the truncated value; the high half holds the state, the size class
        // from bit 9 and the level from bit 12. The second row's high half is 3 + 0x600 + 0x1000 =
        // 0x1603, making the word 0x1603000A.
        float value, p1, p2, radius;
        uint16_t state;
        uint8_t lod;
        uint32_t word;
    } cases[] = {
        {100.7f, 2.0f, 1.0f, 2.0f, 0, 0, 100u | (2u << 9) << 16},         // 0.5 (1 + 1) 2 = 2
        {10.0f, 2.0f, 1.0f, 2.1f, 3, 1, 10u | (3u | 3u << 9 | 1u << 12) << 16},  // 2.1 rounds up to 3
        {-5.0f, 0.0f, 0.0f, 0.0f, 0, 0, 65535u},                           // negative value: 65535
        {70000.0f, 0.0f, 0.0f, 0.0f, 0, 0, 65535u},
        {1.0f, 0.0f, 40.0f, 1.0f, 0, 0, 1u | (7u << 9) << 16},             // size class above 7: 7
        {1.0f, 0.0f, -3.0f, 1.0f, 0, 0, 1u | (7u << 9) << 16},             // -1.5 toward zero is -1: 7
        {1.0f, 0.0f, -0.5f, 1.0f, 0, 0, 1u},                               // -0.25 toward zero: 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorldViewerKindWord(c.value, c.p1, c.p2, c.radius, c.state, c.lod), c.word) << c.value << " " << c.p2;
}

}  // namespace

// The nine water vectors: the block's scaled values, whatever the time;
// only the animation frame (16 a second, modulo 8) and its fraction move.
TEST(Preprocess, WaterVectorsComeFromTheBlockAndTheAnimationFrame) {
    WorldViewerWaterBlock b;
    b.scroll[0] = 0.5f;
    b.scroll[3] = 0.25f;
    b.waves[1] = 2.0f;
    b.heights[0] = 1.0f;
    b.heights[1] = 5.0f;
    b.detail[0] = 4.0f;
    b.detail[1] = 0.0f;  // no reciprocal of zero
    struct Case {
        // Time 1.7 gives 27.2 frames, so frame 27 modulo 8 = 3 and fraction 0.2; 0.5 gives exactly
        // 8, which wraps to 0.
        double time;
        float frame, fraction;
    } cases[] = {{0.0, 0, 0}, {0.5, 0, 0}, {1.0 / 32.0, 0, 0.5f}, {1.7, 3, 0.2f}, {-1.0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        float v[9][4];
        WorldViewerWaterVectors(b, c.time, 0.75f, v);
        EXPECT_EQ(std::vector<float>(v[0], v[0] + 4), (std::vector<float>{10.0f, 20.0f * 0.005f, 0.0f, 50.0f}));
        EXPECT_FLOAT_EQ(v[1][1], 1.3f);
        EXPECT_FLOAT_EQ(v[1][3], b.waves[3]);
        EXPECT_EQ(std::vector<float>(v[2], v[2] + 4), (std::vector<float>{1.0f, 5.0f, 0.25f, 1.0f / 512.0f}));
        // The last two components are the reciprocals of the first two, with 0 standing in for the
        // reciprocal of 0.
        EXPECT_EQ(std::vector<float>(v[3], v[3] + 4), (std::vector<float>{4.0f, 0.0f, 0.25f, 0.0f}));
        EXPECT_EQ(v[4][0], c.frame);
        EXPECT_NEAR(v[4][1], c.fraction, 1e-4f);
        EXPECT_EQ(v[4][2], 0.75f);
        EXPECT_EQ(std::vector<float>(v[5], v[5] + 4), (std::vector<float>{200.0f, -2.0f, -200.0f, 198.0f}));
        EXPECT_EQ(std::vector<float>(v[6], v[6] + 4), std::vector<float>(b.deep, b.deep + 4));
        EXPECT_EQ(std::vector<float>(v[8], v[8] + 4), std::vector<float>(b.ripple, b.ripple + 4));
    }
}
