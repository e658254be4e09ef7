/*
 * Turns a wave spectrum into the displacement of a sea patch at a given time. Evaluate rotates
 * each spectrum entry by its frequency, derives two horizontal fields from the untransformed
 * heights, and transforms the fields in place. Z3D_OceanBuildDisplacement then takes the real
 * parts either as float texels or into a chain of levels, each with half the cells per side of the
 * one before. Allocate has to size the arrays for the spectrum first. Each level carries an extra
 * row and column repeating the first ones, which the upsampling depends on.
 */
#include "render/effects/OceanWaves.h"

#include <cmath>
#include <numbers>

namespace {

using C = Z3D_OceanComplex;

C Mul(const Z3D_OceanQuad& t, const C& b) { return {t[0] * b.re - t[1] * b.im, t[0] * b.im + t[1] * b.re}; }
C Add(const C& a, const C& b) { return {a.re + b.re, a.im + b.im}; }
C Sub(const C& a, const C& b) { return {a.re - b.re, a.im - b.im}; }

mth::Vector3 Mean2(const mth::Vector3& a, const mth::Vector3& b) { return (a + b) * 0.5f; }

}  // namespace

// The 1024 entries cover one full turn of the unit circle and are computed once, on the first
// call.
const Z3D_OceanComplex* Z3D_OceanPhaseTable() {
    static const std::vector<C> table = [] {
        std::vector<C> t(1024);
        for (uint32_t i = 0; i < 1024; ++i) {
            const double a = 2.0 * std::numbers::pi * double(i) / 1024.0;
            t[i] = {float(std::cos(a)), float(std::sin(a))};
        }
        return t;
    }();
    return table.data();
}

// Bits beyond the given count are dropped: with 3 bits, 3 (011) becomes 6 (110).
uint32_t Z3D_BitReverse(uint32_t value, uint32_t bits) {
    uint32_t r = 0;
    for (uint32_t b = 0; b < bits; ++b) r |= ((value >> b) & 1u) << (bits - 1 - b);
    return r;
}

void Z3D_OceanSpectrum::Evaluate(C* heights, C* choppyX, C* choppyY, double time) const {
    const C* phase = Z3D_OceanPhaseTable();
    // The phase index from a double clock: a float one loses the low bits
    // of the product within minutes.
    const double p = time * 162.97466 * 10000.0;
    for (size_t e = 0; e < entries.size(); ++e) {
        // The mask wraps the whole part of the phase to one turn of the table and brings negative
        // values into range as well: -1 gives 1023.
        const auto i = uint32_t(int64_t(p * double(entries[e].frequency)) & 1023);
        heights[e] = {phase[i].re * entries[e].amplitude, phase[i].im * entries[e].amplitude};
    }
    // This must come before the height transform, which overwrites the spectrum that ComputeChoppy
    // reads. With lc at 0 there are no horizontal fields to compute.
    if (choppyX && choppyY && lc != 0) {
        ComputeChoppy(heights, choppyX, choppyY);
        Fft2D(choppyX, lc, choppyTwiddles.data());
        Fft2D(choppyY, lc, choppyTwiddles.data());
    }
    Fft2D(heights, lh, heightTwiddles.data());
}

// Multiplies each picked height by i times its wave vector: i * k * (re + i * im) = (-k * im, k *
// re). A quad holds x and y for the even column, then x and y for the odd one. With offset 0,
// stride1 = 1 and stride2 = 7, the source columns are 0, 1, 8 and 9; ComputeChoppy picks the rows
// by the same strides.
void Z3D_OceanSpectrum::ComputeChoppyRow(const C* sourceRow, const Z3D_OceanQuad* vectors, C* outX, C* outY) const {
    const uint32_t pairs = (1u << lc) / 2;
    const int64_t step = int64_t(stride1) + stride2;
    for (uint32_t j = 0; j < pairs; ++j) {
        const Z3D_OceanQuad& k = vectors[j];
        const C& even = sourceRow[int64_t(offset) + int64_t(j) * step];
        const C& odd = sourceRow[int64_t(offset) + stride1 + int64_t(j) * step];
        outX[2 * j] = {-k[0] * even.im, k[0] * even.re};
        outY[2 * j] = {-k[1] * even.im, k[1] * even.re};
        outX[2 * j + 1] = {-k[2] * odd.im, k[2] * odd.re};
        outY[2 * j + 1] = {-k[3] * odd.im, k[3] * odd.re};
    }
}

void Z3D_OceanSpectrum::ComputeChoppy(const C* heights, C* choppyX, C* choppyY) const {
    const uint32_t n = 1u << lh, m = 1u << lc;
    int64_t row = offset;
    for (uint32_t r = 0; r < m; ++r) {
        ComputeChoppyRow(heights + row * n, waveVectors.data() + size_t(r) * (m / 2), choppyX + size_t(r) * m,
                         choppyY + size_t(r) * m);
        row += (r % 2 == 0) ? stride1 : stride2;
    }
    if ((lh - lc) % 2 == 1) {
        FlipCheckerboard(choppyX, lc);
        FlipCheckerboard(choppyY, lc);
    }
}

// Transforms rows and columns together in place, joining four cells at each step. The input must
// be in bit-reversed order; the output is in natural order and is not scaled. A 2 x 2 grid with
// rows {3, 1} and {0, 0} leaves its single stage as {4, 2} and {4, 2}, and the sign flip at the
// end makes that {4, -2} and {-4, 2}.
void Z3D_OceanSpectrum::Fft2D(C* grid, uint32_t log2Size, const Z3D_OceanQuad* twiddles) {
    const uint32_t n = 1u << log2Size;
    for (uint32_t s = 0; s < log2Size; ++s) {
        const uint32_t c = 1u << s;
        // Stage s has 2^s factors, stored after the 2^s - 1 of the earlier stages: stages 0, 1 and
        // 2 start at 0, 1 and 3.
        const Z3D_OceanQuad* run = twiddles + (c - 1);
        // Quadruples in blocks of 2c: the rows and columns with bit s clear.
        for (uint32_t yb = 0; yb < n; yb += 2 * c)
            for (uint32_t j = 0; j < c; ++j) {
                const Z3D_OceanQuad& tr = run[j];
                // The two rows never overlap: the stores may be reordered.
                C* __restrict row0 = grid + size_t(yb + j) * n;
                C* __restrict row1 = grid + size_t(yb + j + c) * n;
                for (uint32_t xb = 0; xb < n; xb += 2 * c)
                    for (uint32_t i = 0; i < c; ++i) {
                        const Z3D_OceanQuad& tc = run[i];
                        const uint32_t x = xb + i;
                        const C a0 = row0[x], b0 = Mul(tc, row0[x + c]), a1 = row1[x], b1 = Mul(tc, row1[x + c]);
                        const C lo0 = Sub(a0, b0), hi0 = Add(a0, b0), lo1 = Sub(a1, b1), hi1 = Add(a1, b1);
                        const C rlo = Mul(tr, lo1), rhi = Mul(tr, hi1);
                        row0[x] = Sub(lo0, rlo);
                        row0[x + c] = Sub(hi0, rhi);
                        row1[x] = Add(lo0, rlo);
                        row1[x + c] = Add(hi0, rhi);
                    }
            }
    }
    // Negating the cells with odd x + y equals moving the spectrum by half the grid along both
    // axes, so frequency zero belongs at index n / 2 before the bit reversal.
    FlipCheckerboard(grid, log2Size);
}

void Z3D_OceanSpectrum::FlipCheckerboard(C* grid, uint32_t log2Size) {
    const uint32_t n = 1u << log2Size;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = (y & 1u) ^ 1u; x < n; x += 2) grid[size_t(y) * n + x] = {-grid[size_t(y) * n + x].re, -grid[size_t(y) * n + x].im};
}

std::vector<Z3D_OceanQuad> Z3D_OceanSpectrum::MakeTwiddles(uint32_t log2Size) {
    std::vector<Z3D_OceanQuad> out;
    for (uint32_t s = 0; s < log2Size; ++s)
        for (uint32_t j = 0; j < (1u << s); ++j) {
            // The factors are stored negated, so the subtraction in Fft2D yields the sum a + w * b
            // for the lower cell. Mul reads just the first two floats of the quad.
            const double a = std::numbers::pi * double(j) / double(1u << s);
            out.push_back({float(-std::cos(a)), float(-std::sin(a)), 0.0f, 0.0f});
        }
    return out;
}

void Z3D_OceanSeaState::Allocate() {
    const size_t cells = size_t(width) * height;
    positions.assign(cells, {});
    normals.assign(cells, {0, 0, 1});
    reflections.assign(cells, {});
    scalars.assign(cells, 0.0f);
    uvs.assign(cells, {0.0f, 0.0f});
    colours.assign(cells, 0xFF000000u);
    heights.assign(size_t(1) << (2 * spectrum.lh), {});
    // The horizontal fields stay empty when lc is 0, and the build takes an empty field as no
    // horizontal movement.
    choppyX.assign(spectrum.lc ? size_t(1) << (2 * spectrum.lc) : 0, {});
    choppyY.assign(choppyX.size(), {});
    chain.assign(LevelStart(g + 1), {});
}

// Counts the vectors in the levels before the given one, so LevelStart(g + 1) is the size of the
// whole chain: for g = 2, sides of 5, 3 and 2 give 25 + 9 + 4 = 38.
size_t Z3D_OceanSeaState::LevelStart(uint32_t level) const {
    size_t at = 0;
    for (uint32_t k = 0; k < level && k <= g; ++k) at += size_t(LevelSide(g, k)) * LevelSide(g, k);
    return at;
}

void Z3D_OceanGrid::Wrap(mth::Vector3* level, uint32_t size) {
    const uint32_t side = size + 1;
    for (uint32_t y = 0; y < size; ++y) level[size_t(y) * side + size] = level[size_t(y) * side];
    // Runs after the column copy, so row 0 already has its repeated cell and the far corner
    // becomes a copy of cell (0, 0).
    for (uint32_t x = 0; x < side; ++x) level[size_t(size) * side + x] = level[x];
}

void Z3D_OceanGrid::Downsample(const mth::Vector3* fine, mth::Vector3* coarse, uint32_t coarseSize) {
    const uint32_t fs = 2 * coarseSize + 1, cs = coarseSize + 1;
    for (uint32_t y = 0; y < coarseSize; ++y)
        for (uint32_t x = 0; x < coarseSize; ++x) {
            // The 2 x 2 block stays inside the fine level's own cells, so the fine level's
            // repeated edge is not read here.
            const mth::Vector3* f = fine + size_t(2 * y) * fs + 2 * x;
            coarse[size_t(y) * cs + x] = (f[0] + f[1] + f[fs] + f[fs + 1]) * 0.25f;
        }
    Wrap(coarse, coarseSize);
}

// Reads the coarse neighbours to the right and below, so the coarse level must be wrapped first.
// Coarse x values 0 and 2 side by side give fine values 0 and 1; the fourth fine cell gets the
// mean of all four corners.
void Z3D_OceanGrid::Upsample(mth::Vector3* fine, const mth::Vector3* coarse, uint32_t coarseSize) {
    const uint32_t fs = 2 * coarseSize + 1, cs = coarseSize + 1;
    for (uint32_t y = 0; y < coarseSize; ++y)
        for (uint32_t x = 0; x < coarseSize; ++x) {
            const mth::Vector3* c = coarse + size_t(y) * cs + x;
            mth::Vector3* f = fine + size_t(2 * y) * fs + 2 * x;
            const mth::Vector3 top = Mean2(c[0], c[1]), bottom = Mean2(c[cs], c[cs + 1]);
            const mth::Vector3 spread[4] = {c[0], top, Mean2(c[0], c[cs]), Mean2(top, bottom)};
            mth::Vector3* to[4] = {f, f + 1, f + fs, f + fs + 1};
            // The fine level keeps its own heights: only the choppy fields
            // come from the coarse one.
            for (int k = 0; k < 4; ++k) to[k]->x = spread[k].x, to[k]->y = spread[k].y;
        }
    Wrap(fine, 2 * coarseSize);
}

void Z3D_OceanWriteDisplacementTexels(const Z3D_OceanSeaState& s, float* texels, uint32_t pitchFloats) {
    const uint32_t n = 1u << s.g;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const size_t i = size_t(y) * n + x;
            float* t = texels + size_t(y) * pitchFloats + 4 * x;
            t[0] = s.choppyX.empty() ? 0.0f : s.choppyX[i].re;
            t[1] = s.choppyY.empty() ? 0.0f : s.choppyY[i].re;
            t[2] = s.heights[i].re;
            t[3] = 1.0f;
        }
}

void Z3D_OceanBuildDisplacement(Z3D_OceanSeaState& s, bool gpu, float* gpuTexels, uint32_t pitchFloats) {
    const uint32_t n = 1u << s.g, side = n + 1;
    const bool choppy = !s.choppyX.empty() && s.q == s.g;
    if (s.g == s.q) {
        if (gpu) {
            if (gpuTexels) Z3D_OceanWriteDisplacementTexels(s, gpuTexels, pitchFloats);
            return;
        }
        mth::Vector3* level = s.Level(0);
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const size_t i = size_t(y) * n + x;
                level[size_t(y) * side + x] = {choppy ? s.choppyX[i].re : 0.0f, choppy ? s.choppyY[i].re : 0.0f,
                                               s.heights[i].re};
            }
    } else {
        mth::Vector3* level = s.Level(0);
        // Sets just the heights: x and y of this level are filled later from the coarser level
        // that matches the horizontal fields.
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) level[size_t(y) * side + x].z = s.heights[size_t(y) * n + x].re;
        if (gpu) return;
    }
    Z3D_OceanGrid::Wrap(s.Level(0), n);
    for (uint32_t k = 1; k <= s.g; ++k) {
        const uint32_t f = n >> k;
        Z3D_OceanGrid::Downsample(s.Level(k - 1), s.Level(k), f);
        // Looks for the level as large as the horizontal fields: with g = 6 and q = 4 that is
        // level 2, 16 cells a side. Without the test for q = 0, the last level with its single
        // cell would match.
        if (s.q == 0 || f != (1u << s.q) || s.choppyX.empty()) continue;
        mth::Vector3* e = s.Level(k);
        for (uint32_t y = 0; y < f; ++y)
            for (uint32_t x = 0; x < f; ++x) {
                const size_t i = size_t(y) * f + x;
                e[size_t(y) * (f + 1) + x].x = s.choppyX[i].re;
                e[size_t(y) * (f + 1) + x].y = s.choppyY[i].re;
            }
        Z3D_OceanGrid::Wrap(e, f);
        // Carries the new x and y to each finer level, replacing what the averaging left there:
        // from level 2 to 1, then from 1 to 0. The outer loop then goes on averaging from the
        // updated level k.
        for (uint32_t up = k; up > 0; --up) Z3D_OceanGrid::Upsample(s.Level(up - 1), s.Level(up), n >> up);
    }
}
