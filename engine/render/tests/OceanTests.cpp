// The sea: its 2-D FFT against a plain DFT, the choppy window against a
// direct sum, the displacement chain and its lookups, the colour table,
// the projector and the grid's shading, and the stored block's reader.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "core/Random.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/effects/Ocean.h"
#include "render/effects/OceanWaves.h"
#include "testing/OceanBuilder.h"

namespace {

using cd = std::complex<double>;
using mth::Vector3;

// out(x, y) = (-1)^(x + y) sum in(kx, ky) e^{+2 pi i (kx x + ky y) / n},
// in given in natural order.
std::vector<cd> NaiveSynthesis(const std::vector<cd>& in, uint32_t n) {
    // The sum costs n^4 terms, so it suits only small sizes: 8 x 8 already takes 4096.
    std::vector<cd> out(size_t(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            cd sum = 0;
            for (uint32_t ky = 0; ky < n; ++ky)
                for (uint32_t kx = 0; kx < n; ++kx)
                    sum += in[size_t(ky) * n + kx] *
                           std::polar(1.0, 2 * std::numbers::pi * double(kx * x + ky * y) / double(n));
            // The alternating sign is the same as lowering both frequencies by n / 2, since e^{2
            // pi i (k - n/2) x / n} = (-1)^x e^{2 pi i k x / n}. Index k therefore stands for
            // frequency k - n / 2, and the choppy window test below reads positions the same way.
            out[size_t(y) * n + x] = ((x + y) % 2 ? -1.0 : 1.0) * sum;
        }
    return out;
}

TEST(OceanFft, TheTransformMatchesAPlainDftOverBitReversedInput) {
    // 2 x 2 is a single butterfly stage; 8 x 8 chains three, so the twiddles of later stages count
    // as well.
    for (uint32_t log2 : {1u, 3u}) {
        SCOPED_TRACE(log2);
        const uint32_t n = 1u << log2;
        std::vector<cd> natural(size_t(n) * n);
        std::vector<Z3D_OceanComplex> grid(natural.size());
        ENG_Srand(7);
        for (uint32_t ky = 0; ky < n; ++ky)
            for (uint32_t kx = 0; kx < n; ++kx) {
                // Both grids take their value from this one v. The order in which the two ENG_Rand
                // calls run is not fixed by the language, but it cannot make the two inputs
                // differ.
                const cd v(ENG_Rand() / 32767.0 - 0.5, ENG_Rand() / 32767.0 - 0.5);
                natural[size_t(ky) * n + kx] = v;
                // Fft2D takes its input at bit-reversed rows and columns and leaves its output in
                // natural order. For n = 8, column 1 (001) goes to 4 (100) and column 3 (011) to 6
                // (110).
                grid[size_t(Z3D_BitReverse(ky, log2)) * n + Z3D_BitReverse(kx, log2)] = {float(v.real()), float(v.imag())};
            }
        const auto twiddles = Z3D_OceanSpectrum::MakeTwiddles(log2);
        Z3D_OceanSpectrum::Fft2D(grid.data(), log2, twiddles.data());
        const std::vector<cd> want = NaiveSynthesis(natural, n);
        for (size_t i = 0; i < grid.size(); ++i) {
            // The transform works in floats and the reference in doubles, so the bound allows for
            // rounding summed over up to 64 terms.
            EXPECT_NEAR(grid[i].re, want[i].real(), 1e-4) << i;
            EXPECT_NEAR(grid[i].im, want[i].imag(), 1e-4) << i;
        }
    }
}

TEST(OceanFft, TwoByTwoGivesSumsAndDifferencesThenTheFlip) {
    std::vector<Z3D_OceanComplex> g = {{1, 0}, {2, 0}, {4, 0}, {8, 0}};
    const auto twiddles = Z3D_OceanSpectrum::MakeTwiddles(1);
    // Fatal on purpose, because the next line indexes element 0.
    ASSERT_EQ(twiddles.size(), 1u);
    EXPECT_FLOAT_EQ(twiddles[0][0], -1.0f);
    Z3D_OceanSpectrum::Fft2D(g.data(), 1, twiddles.data());
    // y00 = 15, y01 = 1 - 2 + 4 - 8 = -5, y10 = 1 + 2 - 4 - 8 = -9, y11 = 1 - 2 - 4 + 8 = 3;
    // the flip negates y01 and y10.
    const float want[4] = {15, 5, 9, 3};
    // The four inputs 1, 2, 4 and 8 give a different total for each pattern of signs, so a swapped
    // row and column or a missed flip changes at least one result.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(g[i].re, want[i]) << i;
}

// A sea set up from stored fields; amplitudes drawn after seeding.
std::unique_ptr<Z3D_OceanSea> MakeSea(uint8_t lh, uint8_t lc, uint16_t grid = 16) {
    auto s = std::make_unique<Z3D_OceanSea>();
    s->heightLog2 = lh;
    s->choppyLog2 = lc;
    s->gridSize = grid;
    s->parameters.tiling = 1.0f / 32.0f;
    ENG_Srand(11);
    // SetUp reads the sizes and the tiling stored above, so they have to be in place first, and
    // the seed has to precede it for the amplitudes to repeat from run to run.
    s->SetUp();
    return s;
}

TEST(OceanSpectrum, AtTimeZeroEveryEntryTakesPhaseEntryZero) {
    auto sea = MakeSea(3, 0);
    Z3D_OceanSeaState& s = *sea->sea;
    // The choppy outputs can be null here because the sea was made with a choppy exponent of 0.
    s.spectrum.Evaluate(s.heights.data(), nullptr, nullptr, 0.0);
    std::vector<Z3D_OceanComplex> want(s.heights.size());
    // The entries already lie in the bit-reversed order Fft2D expects, so they are copied position
    // for position. At time 0 the phase is 1 + 0i, which leaves the bare amplitude as a real
    // number.
    for (size_t e = 0; e < want.size(); ++e) want[e] = {s.spectrum.entries[e].amplitude, 0};
    Z3D_OceanSpectrum::Fft2D(want.data(), 3, s.spectrum.heightTwiddles.data());
    for (size_t i = 0; i < want.size(); ++i) {
        // Both sides run through the same Fft2D, so this checks how Evaluate fills the spectrum;
        // the transform itself is checked against the plain DFT above.
        EXPECT_FLOAT_EQ(s.heights[i].re, want[i].re) << i;
        EXPECT_FLOAT_EQ(s.heights[i].im, want[i].im) << i;
    }
}

TEST(OceanSpectrum, LongRunsKeepThePhaseOfADoubleClock) {
    Z3D_OceanSpectrum sp;
    sp.lh = 1;
    sp.heightTwiddles = Z3D_OceanSpectrum::MakeTwiddles(1);
    // With a single nonzero entry at position 0, the transform has nothing to mix: it copies that
    // entry to all four outputs, changing at most its sign.
    sp.entries = {{1.0f, 3.0e-4f}, {0, 0}, {0, 0}, {0, 0}};
    std::vector<Z3D_OceanComplex> h(4);
    const double t = 200000.25;  // two days and more
    sp.Evaluate(h.data(), nullptr, nullptr, t);
    // The product is about 97.8 million before the mask keeps its low 10 bits. Floats of that size
    // are 8 apart, so a single-precision clock would land several table entries off. The rate is
    // widened from the float 3.0e-4f, as the entry stores it; the double 3.0e-4 would move the
    // index by between 4 and 5.
    const auto i = uint32_t(int64_t(t * 162.97466 * 10000.0 * double(3.0e-4f)) & 1023);
    // Entry 0 alone: every output element is +-phase[i] (the flip).
    EXPECT_NEAR(h[0].re, Z3D_OceanPhaseTable()[i].re, 1e-6);
    // Element 0 has x + y = 0, so the flip leaves its sign alone and both parts can be compared
    // directly with the table.
    EXPECT_NEAR(h[0].im, Z3D_OceanPhaseTable()[i].im, 1e-6);
}

// The choppy X field at time 0 straight from the height spectrum's band
// that the window picks: sum of kx/|k| A sin(2 pi f.p / m).
TEST(OceanSpectrum, TheChoppyWindowPicksTheLowBandOfTheHeightSpectrum) {
    // The three pairs make the window the whole spectrum, then half and a quarter of its width.
    for (auto [lh, lc] : {std::pair{3, 3}, {4, 3}, {5, 3}}) {
        SCOPED_TRACE(testing::Message() << lh << " " << lc);
        auto sea = MakeSea(uint8_t(lh), uint8_t(lc));
        Z3D_OceanSeaState& s = *sea->sea;
        s.spectrum.Evaluate(s.heights.data(), s.choppyX.data(), s.choppyY.data(), 0.0);
        const uint32_t n = 1u << lh, m = 1u << lc;
        std::vector<double> want(size_t(m) * m, 0.0);
        for (uint32_t py = 0; py < n; ++py)
            for (uint32_t px = 0; px < n; ++px) {
                // Turns a stored position into a signed frequency. For lh = 3, position 0 gives
                // -4, position 1 reverses to 4 and gives 0, and position 4 reverses to 1 and gives
                // -3.
                const int fx = int(Z3D_BitReverse(px, lh)) - int(n / 2), fy = int(Z3D_BitReverse(py, lh)) - int(n / 2);
                // The window is half open: for m = 8 it keeps frequencies -4 to 3, which is as
                // many as the smaller transform has entries.
                if (fx < -int(m / 2) || fx >= int(m / 2) || fy < -int(m / 2) || fy >= int(m / 2)) continue;
                const double a = s.spectrum.entries[size_t(py) * n + px].amplitude;
                const double len = std::hypot(double(fx), double(fy));
                // Frequency (0, 0) has no direction, and fx / len would divide zero by zero.
                if (a == 0 || len == 0) continue;
                // x and y are cast to int in the phase below because fx and fy can be negative; in
                // unsigned arithmetic the products would wrap before the conversion to double.
                for (uint32_t y = 0; y < m; ++y)
                    for (uint32_t x = 0; x < m; ++x)
                        want[size_t(y) * m + x] +=
                            fx / len * a * std::sin(2 * std::numbers::pi * double(fx * int(x) + fy * int(y)) / m);
            }
        double spread = 0;
        for (double w : want) spread = std::max(spread, std::fabs(w));
        // Guards the comparison that follows: if the expected field were nearly flat, an output of
        // zeros would pass within the tolerance, which scales with this spread.
        ASSERT_GT(spread, 0.01);
        for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(s.choppyX[i].re, want[i], 1e-3 * spread + 1e-5) << i;
    }
}

TEST(OceanGrid, TheChainHasWrapsMeansAndTheChoppyLevelSpreadUp) {
    Z3D_OceanSeaState s;
    // The heights are 4 x 4 and the choppy fields 2 x 2, so the choppy data enters the chain at
    // level 1 and level 0 has to get it from there.
    s.g = 2, s.q = 1;
    s.spectrum.lh = 2, s.spectrum.lc = 1;
    s.width = s.height = 2;
    // Allocate sizes the arrays from the exponents set above, so it must follow them and precede
    // the fills.
    s.Allocate();
    // The value is 4 * row + column, so row 1, column 2 holds 6. The choppy fields below hold 10 +
    // 2 * row + column, and 20 more of the same kind for y.
    for (uint32_t i = 0; i < 16; ++i) s.heights[i].re = float(i);
    for (uint32_t i = 0; i < 4; ++i) s.choppyX[i].re = float(10 + i), s.choppyY[i].re = float(20 + i);
    Z3D_OceanBuildDisplacement(s, false, nullptr, 0);
    const Vector3* l0 = s.Level(0);  // 5 x 5
    const Vector3* l1 = s.Level(1);  // 3 x 3
    const Vector3* l2 = s.Level(2);  // 2 x 2
    // Heights in level 0 with the wrap column and row.
    EXPECT_EQ(l0[1 * 5 + 2].z, 6.0f);
    // Level 0 stores 5 entries a row for 4 texels; the fifth repeats the first, so interpolation
    // next to the edge needs no index wrapping.
    EXPECT_EQ(l0[1 * 5 + 4].z, l0[1 * 5 + 0].z);
    EXPECT_EQ(l0[4 * 5 + 3].z, l0[0 * 5 + 3].z);
    // Level 1: 2 x 2 means of the heights, the choppy fields in x and y.
    EXPECT_FLOAT_EQ(l1[0].z, (0 + 1 + 4 + 5) / 4.0f);
    // Entry (1, 1) covers rows 2 and 3 and columns 2 and 3 of level 0, a mean of 12.5.
    EXPECT_FLOAT_EQ(l1[1 * 3 + 1].z, (10 + 11 + 14 + 15) / 4.0f);
    EXPECT_EQ(l1[1 * 3 + 0].x, 12.0f);
    EXPECT_EQ(l1[0 * 3 + 2].y, l1[0].y);
    // Level 2, the last: one mean and its wraps.
    EXPECT_FLOAT_EQ(l2[0].z, 7.5f);
    EXPECT_EQ(l2[3].z, l2[0].z);
    // Level 0's choppy fields rebuilt from level 1: corners copied, edges
    // and middles means; its heights stay its own.
    EXPECT_EQ(l0[1 * 5 + 2].z, 6.0f);
    EXPECT_FLOAT_EQ(l0[0].x, 10.0f);
    EXPECT_FLOAT_EQ(l0[1].x, 10.5f);
    // Index 5 is row 1, column 0, halfway between 10 and 12 in the coarser level. Index 6 is the
    // middle of all four: (10 + 11 + 12 + 13) / 4 = 11.5.
    EXPECT_FLOAT_EQ(l0[5].x, 11.0f);
    EXPECT_FLOAT_EQ(l0[6].x, 11.5f);
    EXPECT_FLOAT_EQ(l0[3].x, (11.0f + 10.0f) / 2);  // next to the wrap entry
}

TEST(OceanGrid, TheGpuPathWritesTexelsOnlyWhenTheSizesAgree) {
    for (uint32_t q : {2u, 1u}) {
        SCOPED_TRACE(q);
        Z3D_OceanSeaState s;
        s.g = 2, s.q = q;
        s.spectrum.lh = 2, s.spectrum.lc = q;
        s.Allocate();
        for (uint32_t i = 0; i < 16; ++i) s.heights[i].re = float(i + 1);
        // Four rows of 18 floats: 4 texels of 4 floats, then 2 of padding. The -7 marks floats
        // nobody has written.
        std::vector<float> texels(16 * 4 + 8, -7.0f);
        Z3D_OceanBuildDisplacement(s, true, texels.data(), 16 + 2);
        if (q == 2) {
            // Row 1 starts at the pitch, 18, and column 1 four floats later; component 2 is the
            // height. Heights are i + 1, so texel 5 holds 6.
            EXPECT_EQ(texels[18 + 4 * 1 + 2], 6.0f);  // row 1, column 1: its height
            EXPECT_EQ(texels[18 + 4 * 1 + 3], 1.0f);
            EXPECT_EQ(texels[16], -7.0f);  // the pitch's padding untouched
        } else {
            for (float t : texels) EXPECT_EQ(t, -7.0f);
        }
    }
}

TEST(OceanGrid, LookupsTakeTheCellsBelowTheTexelCentreWithWeightsInZeroToOne) {
    Z3D_OceanSeaState s;
    s.g = 4;
    // Levels run from 0 to g, so the start of level 5 is the length of the whole chain.
    s.chain.assign(s.LevelStart(5), {});
    // The extra column 16 holds 16 % 16 = 0, a copy of column 0.
    for (uint32_t y = 0; y < 17; ++y)
        for (uint32_t x = 0; x < 17; ++x) s.chain[y * 17 + x] = {float(x % 16), 0, 0};
    struct Row {
        float u, want;
    };
    // 10.3: cells 9 and 10 at 0.8; 10.7: cells 10 and 11 at 0.2; -0.3
    // wraps to cells 15 and 0 (the wrap entry) at 0.2.
    for (const Row& r : {Row{10.3f, 9.8f}, Row{10.7f, 10.2f}, Row{-0.3f, 15 * 0.8f}, Row{0.5f, 0.0f}}) {
        SCOPED_TRACE(r.u);
        // All rows are alike, so the result depends on u alone.
        EXPECT_NEAR(Z3D_OceanLookup(s, r.u, 3.5f).x, r.want, 1e-4f);
    }
}

TEST(OceanColours, TheTableFollowsTheCameraAcrossTheThreshold) {
    Z3D_OceanSeaState s;
    s.seaLevel = 2, s.verticalScale = 1, s.tiling = 0.5f;  // threshold 0
    // Entry i holds i, so a test value shows whether an entry came from the source or was
    // replaced.
    for (uint32_t i = 0; i < 64; ++i) s.colourSource[i] = i;
    s.colourAbove = 0xA0, s.colourBelow = 0xB0;
    struct Row {
        float height;
        uint32_t state, entry0, entry40;
    };
    // The rows share one state and run in order: above, at the threshold, which counts as below,
    // further below, and above again. Entry 0 must return to 0 after holding 0xA0, so a switch has
    // to restore the source entry as well as place the new colour.
    for (const Row& r : {Row{1, 2, 0xA0, 40}, Row{0, 1, 0, 0xB0}, Row{-3, 1, 0, 0xB0}, Row{0.01f, 2, 0xA0, 40}}) {
        SCOPED_TRACE(r.height);
        Z3D_OceanSelectColourTable(s, r.height);
        EXPECT_EQ(s.tableState, r.state);
        EXPECT_EQ(s.colourTable[0], r.entry0);
        EXPECT_EQ(s.colourTable[40], r.entry40);
    }
}

TEST(OceanProjector, APatchInsideTheFrustumKeepsItsCornersInOrder) {
    const Vector3 eye{3, 4, 100};
    Vector3 d{0, 0.2f, -1};
    Vector3 c[4];
    ASSERT_TRUE(Z3D_OceanComputeCorners(eye, d, 0, 1.8f, 0, 0, c));
    EXPECT_NEAR(mth::MTH_Norm(d), 1.0f, 1e-6f) << "normalised in place";
    const float b = 1.8f;
    // The patch lies on z = 0 under the eye, 16 b wide and 2 b deep, and its corners go round the
    // rectangle, starting on the +y side.
    const Vector3 want[4] = {{3 - 8 * b, 4 + b, 0}, {3 + 8 * b, 4 + b, 0}, {3 + 8 * b, 4 - b, 0}, {3 - 8 * b, 4 - b, 0}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR((&c[i].x)[k], (&want[i].x)[k], 1e-3f) << i << " " << k;
}

TEST(OceanProjector, ASeaBehindTheCameraIsNotFound) {
    Vector3 c[4];
    // A named variable, because the direction is passed by reference and normalised in place.
    Vector3 up{0, 0.3f, 1};
    EXPECT_FALSE(Z3D_OceanComputeCorners({0, 0, 10}, up, 0, 1, 0, 0, c));
}

// A flat sea (no wave height) seen from above and from below.
TEST(OceanProjectedGrid, FlatWaterShadesByTheViewAngleAndTheBackFacesGrey255) {
    struct Row {
        float eyeZ, dirZ;
        bool facing;
    };
    for (const Row& r : {Row{10, -0.5f, true}, Row{-10, 0.5f, false}}) {
        SCOPED_TRACE(r.eyeZ);
        auto sea = MakeSea(3, 0, 8);
        // SetUp has already run inside MakeSea, so the scales are cleared in the parameters here
        // and in the running state below.
        sea->parameters.verticalScale = sea->parameters.horizontalScale = 0;
        sea->parameters.secondAmplitude = 0;
        sea->sea->uvScale = 1;
        Z3D_OceanSeaState& s = *sea->sea;
        s.verticalScale = s.horizontalScale = 0;
        const Vector3 eye{0, 0, r.eyeZ};
        Vector3 d{0, 1, r.dirZ};
        ASSERT_TRUE(sea->BuildProjectedGrid(eye, d));
        // A step of 9 on the 8-wide grid walks its diagonal, which varies both row and column.
        for (size_t i = 0; i < s.positions.size(); i += 9) {
            const Vector3 v = mth::MTH_Normalized(s.positions[i] - eye);
            EXPECT_NEAR(s.positions[i].z, 0.0f, 1e-4f);
            if (!r.facing) {
                // From below, the colour is plain white and the stored reflection is the view ray
                // itself, not mirrored.
                EXPECT_EQ(s.colours[i], 0xFFFFFFFFu) << i;
                EXPECT_NEAR(s.reflections[i].x, v.x, 1e-4f);
                EXPECT_NEAR(s.reflections[i].z, v.z, 1e-4f);
                continue;
            }
            EXPECT_NEAR(s.normals[i].z, 1.0f, 1e-4f);
            // Mirroring at the normal (0, 0, 1) negates z and keeps x and y.
            EXPECT_NEAR(s.reflections[i].z, -v.z, 1e-4f);
            EXPECT_NEAR(s.reflections[i].y, v.y, 1e-4f);
            // Looking straight down, |v.z| = 1 gives 1; at 0.5 it gives 128.5, cut to 128; near
            // the horizon the value passes 255 and is clamped.
            const uint32_t grey = uint32_t(std::clamp(256.0f - 255.0f * std::fabs(v.z), 0.0f, 255.0f));
            EXPECT_NEAR(double(s.colours[i] & 0xFF), double(grey), 1.0) << i;
            EXPECT_EQ(s.colours[i] >> 24, 0xFFu);
        }
    }
}

// On the GPU path the set-up fills the pass block and leaves the CPU grid.
TEST(OceanProjectedGrid, TheGpuPathFillsThePassBlockFromTheCornersAndScales) {
    auto sea = MakeSea(4, 4, 16);
    sea->flags |= Z3D_OceanSea::FlagGpu;
    Z3D_OceanParameters& p = sea->parameters;
    p.slopeDirection = {3, 0, 4};
    p.slopeFactor = 2, p.secondScale = 0.7f, p.secondAmplitude = 0.3f;
    p.verticalScale = 0.5f, p.horizontalScale = 0.25f;
    sea->passFloats[0] = 9, sea->passFloats[2] = 11;
    Z3D_OceanSeaState& s = *sea->sea;
    s.verticalScale = 0.5f, s.horizontalScale = 0.25f;
    const Vector3 eye{0, 0, 6};
    Vector3 d{0, 1, -0.3f};
    ASSERT_TRUE(sea->BuildProjectedGrid(eye, d));
    const float(&b)[14][4] = sea->passBlock;
    // Uses d after the call, when it has unit length, so the dot product is the depth of corner 0
    // along the view direction.
    const float zFar = mth::MTH_Dot(d, s.corners[0] - eye);
    EXPECT_FLOAT_EQ(b[0][0], 0);
    EXPECT_FLOAT_EQ(b[0][1], 1 / zFar);
    // 16 grid points span 15 cells.
    EXPECT_FLOAT_EQ(b[1][2], 1.0f / 15);
    EXPECT_FLOAT_EQ(b[1][3], 16);
    EXPECT_FLOAT_EQ(b[1][0], 1 - 16 * b[1][1]);
    for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(b[2 + c][0], s.corners[c].x);
        EXPECT_FLOAT_EQ(b[2 + c][2], s.corners[c].z);
        EXPECT_EQ(b[2 + c][3], 0.0f);
    }
    EXPECT_FLOAT_EQ(b[6][0], 0.6f);  // the slope direction normalised in place
    EXPECT_FLOAT_EQ(p.slopeDirection.z, 0.8f);
    EXPECT_FLOAT_EQ(b[6][3], 1.0f / 16);
    const float row7[4] = {0.0078125f, 2, 0.7f, 0.3f};
    // Dividing by the tiling of 1/32 multiplies by 32, so the scales 0.25 and 0.5 become 8 and 16.
    const float row8[4] = {0.25f * 32, 0.5f * 32, 4, 16.0f / 32};
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(b[7][c], row7[c]) << c;
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(b[8][c], row8[c]) << c;
    EXPECT_FLOAT_EQ(b[9][0], 16);
    EXPECT_FLOAT_EQ(b[11][2], 6);
    EXPECT_FLOAT_EQ(b[12][0], 9);
    EXPECT_FLOAT_EQ(b[12][2], 11);
    for (const Vector3& v : s.positions) EXPECT_EQ(v, Vector3{});
}

bool Read(const qeltest::Bytes& bytes, Z3D_OceanSea& sea) {
    MemoryStream stream(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    StreamReader reader(&stream, false);
    return sea.Load(reader, 0x0F001741);
}

TEST(OceanBlock, AGoodBlockSetsUpTheSeaAndEveryFieldOutOfRangeFailsIt) {
    qeltest::OceanLayout good;
    good.grid = 32;
    good.heightLog2 = 5, good.choppyLog2 = 4;
    Z3D_OceanSea sea;
    ASSERT_TRUE(Read(qeltest::OceanBlock(good), sea));
    ASSERT_TRUE(sea.sea);
    EXPECT_EQ(sea.sea->width, 32u);
    EXPECT_EQ(sea.sea->heights.size(), 1024u);
    EXPECT_EQ(sea.sea->choppyX.size(), 256u);
    // 32 x 32 points enclose 31 x 31 cells of two triangles, 1922 in all.
    EXPECT_EQ(sea.primitiveCount, 2u * 31 * 31);
    EXPECT_EQ(sea.sea->colourAbove, good.colourAbove);

    struct Bad {
        const char* what;
        void (*spoil)(qeltest::OceanLayout&);
    };
    // Each row spoils the default layout. The 2^10 row also sets the choppy exponent to 0, so the
    // failure cannot come from the rule that compares the two exponents.
    const Bad bad[] = {
        {"version 2", [](qeltest::OceanLayout& o) { o.version = 2; }},
        {"grid 1", [](qeltest::OceanLayout& o) { o.grid = 1; }},
        {"grid 257", [](qeltest::OceanLayout& o) { o.grid = 257; }},
        {"no height FFT", [](qeltest::OceanLayout& o) { o.heightLog2 = 0; }},
        {"height FFT 2^10", [](qeltest::OceanLayout& o) { o.heightLog2 = 10, o.choppyLog2 = 0; }},
        {"choppy above the heights", [](qeltest::OceanLayout& o) { o.choppyLog2 = 7; }},
        {"tiling 0", [](qeltest::OceanLayout& o) { o.tiling = 0; }},
        {"a NaN", [](qeltest::OceanLayout& o) { o.slopeDirection[1] = std::nanf(""); }},
        {"no wind", [](qeltest::OceanLayout& o) { o.wind[2] = 0; }},
    };
    for (const Bad& b : bad) {
        qeltest::OceanLayout o;
        b.spoil(o);
        Z3D_OceanSea s;
        EXPECT_FALSE(Read(qeltest::OceanBlock(o), s)) << b.what;
    }
    const qeltest::Bytes whole = qeltest::OceanBlock(qeltest::OceanLayout{});
    // The last cut drops a single byte, so a block must be complete to its very end to load.
    for (size_t cut : {size_t(0), size_t(5), size_t(9), whole.size() - 1}) {
        Z3D_OceanSea s;
        EXPECT_FALSE(Read(qeltest::Bytes(whole.begin(), whole.begin() + long(cut)), s)) << cut;
    }
}

TEST(OceanWaves, TheStepMovesTheSurfaceOnlyWhileWavesAreOn) {
    auto sea = MakeSea(4, 4, 8);
    Z3D_OceanSeaState& s = *sea->sea;
    sea->StepWaves(1.0);
    // A copy, because the next step rewrites the chain in place.
    const std::vector<Vector3> at1 = s.chain;
    EXPECT_EQ(sea->currentDisplacement, 1u);
    sea->StepWaves(1.5);
    EXPECT_NE(s.chain, at1);
    EXPECT_FLOAT_EQ(s.time, 1.5f);
    sea->flags &= ~Z3D_OceanSea::FlagWaves;
    const std::vector<Vector3> at15 = s.chain;
    sea->StepWaves(2.0);
    EXPECT_EQ(s.chain, at15);
    // Three steps were taken but the one with waves off did not advance this.
    EXPECT_EQ(sea->currentDisplacement, 2u);
}

}  // namespace
