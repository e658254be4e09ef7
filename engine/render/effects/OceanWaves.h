#pragma once

// The sea's wave fields: a spectrum advanced in time, turned into heights
// and two choppy (horizontal) fields by 2-D FFTs, then stored as the next
// displacement texture or as a chain of displacement grids, each row and
// the last row followed by a wrap copy so that lookups need no wrap test.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"

struct Z3D_OceanComplex {
    float re = 0, im = 0;
};

struct Z3D_OceanSpectrumEntry {
    float amplitude = 0;
    float frequency = 0;  // 1/10000 radian per second
};

// Entries of 4 floats: a complex value, then two floats the entry carries
// along (twiddles use only the first two; wave-vector records all four).
using Z3D_OceanQuad = std::array<float, 4>;

// The process-wide phase table: entry i is the unit complex number of
// i/1024 of a turn.
const Z3D_OceanComplex* Z3D_OceanPhaseTable();

struct Z3D_OceanSpectrum {
    uint32_t lh = 0, lc = 0;  // log2 sizes of the height and choppy FFTs; lc 0: no choppy fields
    std::vector<Z3D_OceanSpectrumEntry> entries;  // one per height element, in the FFT's input order
    std::vector<Z3D_OceanQuad> waveVectors;       // per pair of choppy entries: kx, ky (even), kx, ky (odd)
    // The window that picks the choppy grid out of the height spectrum.
    uint32_t offset = 0;
    int32_t stride1 = 1, stride2 = 1;
    std::vector<Z3D_OceanQuad> heightTwiddles, choppyTwiddles;

    // Heights from the entries at time t (seconds); the choppy spectra are
    // taken from the heights before their own transform.
    void Evaluate(Z3D_OceanComplex* heights, Z3D_OceanComplex* choppyX, Z3D_OceanComplex* choppyY, double time) const;
    void ComputeChoppy(const Z3D_OceanComplex* heights, Z3D_OceanComplex* choppyX, Z3D_OceanComplex* choppyY) const;
    // One output row of the choppy grids from a source row of the heights.
    void ComputeChoppyRow(const Z3D_OceanComplex* sourceRow, const Z3D_OceanQuad* vectors, Z3D_OceanComplex* outX,
                          Z3D_OceanComplex* outY) const;

    // In place over a 2^k x 2^k grid whose input is bit-reversed along both
    // axes; natural order out, unscaled, then the checkerboard flip.
    static void Fft2D(Z3D_OceanComplex* grid, uint32_t log2Size, const Z3D_OceanQuad* twiddles);
    // Negates every element (x, y) with x + y odd.
    static void FlipCheckerboard(Z3D_OceanComplex* grid, uint32_t log2Size);
    // The stored twiddles of a synthesis transform (sum of H e^{+i k x}):
    // stage s holds 2^s entries, each the negated usual twiddle.
    static std::vector<Z3D_OceanQuad> MakeTwiddles(uint32_t log2Size);
};

uint32_t Z3D_BitReverse(uint32_t value, uint32_t bits);

struct Z3D_OceanSeaState {
    static constexpr uint32_t ColourCount = 64;
    static constexpr uint32_t StateBelow = 1, StateAbove = 2;

    // The CPU grid, W x H, row by row.
    std::vector<mth::Vector3> positions, normals, reflections;
    std::vector<float> scalars;
    std::vector<std::array<float, 2>> uvs;
    std::vector<uint32_t> colours;
    // Spectra and fields (2^lh squared heights, 2^lc squared choppy).
    std::vector<Z3D_OceanComplex> heights, choppyX, choppyY;
    // The displacement chain: level 0 of (2^G + 1)^2 entries down to a 2 x 2.
    std::vector<mth::Vector3> chain;
    mth::Vector3 corners[4];
    uint32_t width = 0, height = 0;
    float verticalScale = 0, horizontalScale = 0, tiling = 1, timeScale = 1;
    float seaLevel = 0;
    Z3D_OceanSpectrum spectrum;
    uint32_t g = 0, q = 0;
    float time = 0;
    uint32_t colourTable[ColourCount] = {}, colourSource[ColourCount] = {};
    uint32_t tableState = 0;
    uint32_t colourAbove = 0, colourBelow = 0;
    float uvScale = 1;

    // Sizes the arrays for the grid and the spectrum sizes already set.
    void Allocate();
    // Where level k starts in the chain, and its row length (2^(G-k) + 1).
    size_t LevelStart(uint32_t level) const;
    static uint32_t LevelSide(uint32_t g, uint32_t level) { return (1u << (g - level)) + 1; }
    mth::Vector3* Level(uint32_t level) { return chain.data() + LevelStart(level); }
};

struct Z3D_OceanGrid {
    // Coarse (side f + 1 with wraps) from fine (side 2f + 1).
    static void Downsample(const mth::Vector3* fine, mth::Vector3* coarse, uint32_t coarseSize);
    // The coarse level's x and y spread over the fine one (copies and
    // means); the fine level's z stays.
    static void Upsample(mth::Vector3* fine, const mth::Vector3* coarse, uint32_t coarseSize);
    // The wrap column and row of a level of size f (side f + 1).
    static void Wrap(mth::Vector3* level, uint32_t size);
};

// Fills a float4 texel grid (x, y, z, 1 per texel, rows pitch floats apart)
// with the fields, for the GPU path: (choppy X, choppy Y, height) real parts.
void Z3D_OceanWriteDisplacementTexels(const Z3D_OceanSeaState& s, float* texels, uint32_t pitchFloats);
// The displacement build of the CPU path (GPU: only the texels, when G = Q).
// gpuTexels null on the CPU path.
void Z3D_OceanBuildDisplacement(Z3D_OceanSeaState& s, bool gpu, float* gpuTexels, uint32_t pitchFloats);
