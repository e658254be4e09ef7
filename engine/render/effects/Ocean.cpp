/*
 * Simulates a sea surface and lays a grid over the part of it the camera sees. Load reads and
 * checks a stored block, then SetUp derives the spectrum, tables and index buffer from it. After
 * that, StepWaves turns time into a displacement field, and SetUpCamera projects the grid from the
 * recorded camera, either as constants in passBlock or as finished arrays on the CPU, which
 * FillCpuVertices copies out. All of them share the state behind sea, which must exist first.
 */
#include "render/effects/Ocean.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/Random.h"
#include "core/StreamReader.h"
#include "core/math/Polygon.h"
#include "render/device/RenderLog.h"

using mth::Vector3;

namespace {

bool Finite(float f) { return std::isfinite(f); }

Vector3 WithZ(Vector3 v, float z) {
    v.z = z;
    return v;
}

// A normal draw from two uniform ones of the engine's generator.
float Gaussian() {
    // The added 1 keeps u1 above 0, where the logarithm would be infinite.
    const float u1 = (float(ENG_Rand()) + 1.0f) / float(ENG_RandMax + 2);
    const float u2 = float(ENG_Rand()) / float(ENG_RandMax + 1);
    return std::sqrt(-2.0f * std::log(u1)) * std::cos(2.0f * std::numbers::pi_v<float> * u2);
}

// The centred frequency of natural index i of an n-point axis: the FFT's
// closing checkerboard flip moves its spectrum by n / 2.
float Centred(uint32_t i, uint32_t n) { return float(int32_t(i) - int32_t(n / 2)); }

}  // namespace

bool Z3D_OceanComputeCorners(const Vector3& eye, Vector3& direction, float seaLevel, float patchLength,
                             float verticalMargin, float horizontalMargin, Vector3 (&corners)[4]) {
    // Normalised in the caller's variable, even when the function then returns false.
    direction = mth::MTH_Normalized(direction);
    const Vector3 D = direction;
    const Vector3 R = mth::MTH_Normalized(mth::MTH_Cross({0, 0, 1}, D));
    const Vector3 up = mth::MTH_Cross(D, R);
    // The four corners of the view at unit depth, going round from the +R, +up one. Consecutive
    // pairs span the side planes, so this order fixes which way their normals point.
    const Vector3 c[4] = {D + R * (1.05f * 1.04f) + up, D - R * 1.05f + up, D - R * 1.05f - up,
                          D + R * (1.05f * 1.04f) - up};
    mth::Plane planes[5];
    for (int k = 0; k < 4; ++k) {
        const Vector3 n = mth::MTH_Normalized(mth::MTH_Cross(c[(k + 1) % 4], c[k]));
        // The normals point out of the view, so the added margins push each plane outwards, and
        // waves that rise or shift into view from just outside are kept. A horizontal plane takes
        // a quarter of the vertical margin, an upright one a quarter of the horizontal margin.
        const float d = std::fabs(n.z) * verticalMargin / 4.0f +
                        std::sqrt(n.x * n.x + n.y * n.y) * horizontalMargin / 4.0f + mth::MTH_Dot(n, eye);
        planes[k] = {n.x, n.y, n.z, -d};
    }
    const Vector3 n4 = D * -1.0f;
    // Lets the volume reach 2 units behind the eye.
    planes[4] = {n4.x, n4.y, n4.z, -(mth::MTH_Dot(n4, eye) + 2.0f)};

    const Vector3 dh = mth::MTH_Normalized({D.x, D.y, 0});
    const Vector3 side{dh.y, -dh.x, 0};
    const float b = patchLength;
    const Vector3 farCentre = WithZ(eye + dh * b, seaLevel), nearCentre = WithZ(eye - dh * b, seaLevel);
    // A sea-level rectangle around the eye, b ahead and behind and 8 b to either side, listed far
    // edge first.
    const Vector3 patch[4] = {farCentre - side * (8 * b), farCentre + side * (8 * b), nearCentre + side * (8 * b),
                              nearCentre - side * (8 * b)};
    Vector3 clipped[16];
    const uint32_t count = mth::MTH_ClipPolygonByPlanes(patch, 4, planes, 5, clipped, 16);
    // Only the first four vertices are used, even when clipping leaves five to seven. On false,
    // corners is not written.
    if (count < 4 || count > 7) return false;
    float dist[4], mean = 0;
    for (int i = 0; i < 4; ++i) mean += (dist[i] = mth::MTH_Dot(clipped[i], dh)) / 4.0f;
    int start = 0;
    // Looks for the step from nearer than the mean to farther than it, and starts there, so
    // corners 0 and 1 are the far edge and 2 and 3 the near one. Distances 10, 90, 90, 10 have
    // mean 50, so start is 1 and the order becomes 90, 90, 10, 10.
    if (dist[0] < mean && dist[1] > mean) start = 1;
    if (dist[1] < mean && dist[2] > mean) start = 2;
    if (dist[2] < mean && dist[3] > mean) start = 3;
    if (dist[3] < mean && dist[0] > mean) start = 0;
    for (int i = 0; i < 4; ++i) corners[i] = clipped[(start + i) % 4];
    return true;
}

void Z3D_OceanSelectColourTable(Z3D_OceanSeaState& s, float cameraHeight) {
    const bool above = cameraHeight > s.seaLevel - s.verticalScale / s.tiling;
    const uint32_t wanted = above ? Z3D_OceanSeaState::StateAbove : Z3D_OceanSeaState::StateBelow;
    // Rebuilds only on a crossing, so a changed colour shows no earlier than that; SetUp stores 0
    // here to force a new choice.
    if (s.tableState == wanted) return;
    // Copying the whole source first restores the half that the previous state had overwritten.
    std::copy(std::begin(s.colourSource), std::end(s.colourSource), s.colourTable);
    const uint32_t first = above ? 0 : 32;
    std::fill(s.colourTable + first, s.colourTable + first + 32, above ? s.colourAbove : s.colourBelow);
    s.tableState = wanted;
}

Vector3 Z3D_OceanLookup(const Z3D_OceanSeaState& s, float u, float v) {
    // The chain holds one more column and row than the power-of-two grid, so that row0[1] and row1
    // are valid at the last cell. They must repeat the first ones for the surface to join up. With
    // g of 6, mask is 63 and side is 65.
    const uint32_t mask = (1u << s.g) - 1, side = mask + 2;
    // Cells from the texel centres below, so both weights stay in 0..1.
    const float fu = u - 0.5f, fv = v - 0.5f;
    const float bx = std::floor(fu), by = std::floor(fv);
    const float fx = fu - bx, fy = fv - by;
    // Goes through a signed integer because converting a negative float to unsigned is undefined.
    // For u of 0, bx is -1, which the mask wraps to the last cell, with fx 0.5.
    const uint32_t x0 = uint32_t(int64_t(bx)) & mask, y0 = uint32_t(int64_t(by)) & mask;
    const Vector3* g = s.chain.data();
    const Vector3* row0 = g + size_t(y0) * side + x0;
    const Vector3* row1 = row0 + side;
    return row0[0] * ((1 - fx) * (1 - fy)) + row0[1] * (fx * (1 - fy)) + row1[0] * ((1 - fx) * fy) +
           row1[1] * (fx * fy);
}

bool Z3D_OceanSea::Load(StreamReader& r, uint32_t key) {
    uint8_t version = 0;
    Z3D_OceanParameters& p = parameters;
    float seaLevel = 0, uvScale = 0;
    uint32_t above = 0, below = 0;
    bool ok = r.ReadU8(version) && r.ReadU32(flags) && r.ReadU16(gridSize) && r.ReadU8(heightLog2) &&
              r.ReadU8(choppyLog2);
    // The order of this list is the order in the stream. Values land in the members as they are
    // read, so after a false return these may be changed while sea is not.
    float* floats[] = {&p.secondScale,      &p.secondAmplitude,  &p.slopeFactor,      &p.slopeDirection.x,
                       &p.slopeDirection.y, &p.slopeDirection.z, &p.verticalScale,    &p.horizontalScale,
                       &p.tiling,           &p.timeScale,        &p.patchLength,      &seaLevel,
                       &windX,              &windY,              &windSpeed,          &uvScale,
                       &passFloats[0],      &passFloats[1],      &passFloats[2]};
    for (float* f : floats) ok = ok && r.ReadF32(*f);
    ok = ok && r.ReadU32(above) && r.ReadU32(below);
    if (!ok) {
        Z3D_Log("[Render] ocean %08X: the block ends early; not loaded\n", key);
        return false;
    }
    bool finite = true;
    for (float* f : floats) finite = finite && Finite(*f);
    // These tests guard later divisions and sizes: the grid needs two points a side because of the
    // divisor gridSize - 1, and the scales are divided by. A NaN would pass the scale comparisons,
    // so finiteness is tested before them. A choppyLog2 of 0 is allowed and means no choppy waves.
    const char* bad = nullptr;
    if (version != 1) bad = "version";
    else if (gridSize < 2 || gridSize > MaxGrid) bad = "grid size";
    else if (heightLog2 < 1 || heightLog2 > MaxLog2 || choppyLog2 > heightLog2) bad = "FFT sizes";
    else if (!finite) bad = "a float";
    else if (p.tiling <= 0 || p.patchLength <= 0 || windSpeed <= 0 || uvScale <= 0) bad = "a scale";
    if (bad) {
        Z3D_Log("[Render] ocean %08X: %s out of range; not loaded\n", key, bad);
        return false;
    }
    sea = std::make_unique<Z3D_OceanSeaState>();
    sea->seaLevel = seaLevel;
    sea->uvScale = uvScale;
    sea->colourAbove = above;
    sea->colourBelow = below;
    SetUp();
    return true;
}

void Z3D_OceanSea::SetUp() {
    if (!sea) sea = std::make_unique<Z3D_OceanSeaState>();
    Z3D_OceanSeaState& s = *sea;
    Z3D_OceanSpectrum& sp = s.spectrum;
    s.width = s.height = gridSize;
    s.g = sp.lh = heightLog2;
    s.q = sp.lc = choppyLog2;
    s.verticalScale = parameters.verticalScale;
    s.horizontalScale = parameters.horizontalScale;
    s.tiling = parameters.tiling;
    s.timeScale = parameters.timeScale;
    sp.heightTwiddles = Z3D_OceanSpectrum::MakeTwiddles(sp.lh);
    sp.choppyTwiddles = Z3D_OceanSpectrum::MakeTwiddles(sp.lc);
    // A gradient from a deep to a light blue; the two halves are replaced
    // by the colours above and below as the camera crosses the sea.
    for (uint32_t i = 0; i < Z3D_OceanSeaState::ColourCount; ++i) {
        // t runs from 0 to 255, giving channels (0, 64, 128) at the first entry and (63, 191, 255)
        // at the last, so none overflows its byte.
        const uint32_t t = i * 255 / (Z3D_OceanSeaState::ColourCount - 1);
        s.colourSource[i] = 0xFF000000u | ((t / 4) << 16) | ((64 + t / 2) << 8) | (128 + t / 2);
    }
    s.tableState = 0;

    // Waves moving with the wind: directional spectrum over the patch of
    // 1 / tiling world units, dispersion of deep water.
    const uint32_t n = 1u << sp.lh;
    const float patch = 1.0f / parameters.tiling;
    const float largest = windSpeed * windSpeed / 9.81f;
    const Vector3 wind = mth::MTH_Normalized({windX, windY, 0});
    sp.entries.assign(size_t(n) * n, {});
    double power = 0;
    for (uint32_t py = 0; py < n; ++py)
        for (uint32_t px = 0; px < n; ++px) {
            // Entries are stored in bit-reversed order. With n of 8, px 1 reverses to 4, which is
            // frequency 0, and px 0 is frequency -4.
            const float fx = Centred(Z3D_BitReverse(px, sp.lh), n), fy = Centred(Z3D_BitReverse(py, sp.lh), n);
            const Vector3 k{2 * std::numbers::pi_v<float> * fx / patch, 2 * std::numbers::pi_v<float> * fy / patch, 0};
            const float kl = mth::MTH_Norm(k);
            Z3D_OceanSpectrumEntry& e = sp.entries[size_t(py) * n + px];
            // The zero wave has no direction and would divide by zero, so its entry stays 0.
            // Skipped entries draw no random numbers, so a change of wind also changes which draw
            // each remaining wave gets.
            if (kl <= 0) continue;
            // The phase k . x + w t runs against k: keep those moving with the wind.
            const float along = -mth::MTH_Dot(k, wind) / kl;
            if (along <= 0) continue;
            const float small = largest / 1000.0f;
            const float phillips = std::exp(-1.0f / (kl * largest * kl * largest)) / (kl * kl * kl * kl) *
                                   along * along * std::exp(-kl * kl * small * small);
            e.amplitude = std::sqrt(phillips) * Gaussian();
            // The divisor is tied to the time that StepWaves passes to Evaluate: changing it
            // changes the speed of the waves unless timeScale makes up for it.
            e.frequency = std::sqrt(9.81f * kl) / 10000.0f;
            power += double(e.amplitude) * e.amplitude;
        }
    // Heights of unit spread in the FFT's own units; the vertical scale
    // makes them world units.
    const float norm = power > 0 ? float(std::sqrt(2.0 / power)) : 0.0f;
    for (Z3D_OceanSpectrumEntry& e : sp.entries) e.amplitude *= norm;

    if (sp.lc != 0) {
        const uint32_t m = 1u << sp.lc, d = sp.lh - sp.lc;
        const int32_t span = int32_t(2u << d);
        // These step through the height entries that share a frequency with the smaller choppy
        // grid. With lh 6 and lc 5, span is 4, offset 2 and the strides -1 and 5, visiting 2, 1,
        // 6, 5: entry 2 reverses to 16, frequency -16, just as choppy index 0 does. The first
        // stride can be negative, hence the signed arithmetic.
        sp.offset = uint32_t(span - 2);
        sp.stride1 = 3 - span;
        sp.stride2 = span - sp.stride1;
        sp.waveVectors.assign(size_t(m) * m / 2, {});
        for (uint32_t r = 0; r < m; ++r)
            for (uint32_t c = 0; c < m; ++c) {
                const Vector3 k = mth::MTH_Normalized(
                    {Centred(Z3D_BitReverse(c, sp.lc), m), Centred(Z3D_BitReverse(r, sp.lc), m), 0});
                // Choppy displacement -i k/|k| H; the flip that an odd size
                // difference brings is undone here.
                const float sign = (d % 2 == 1 && (r + c) % 2 == 1) ? 1.0f : -1.0f;
                // One record holds two neighbouring columns, the even one in floats 0 and 1 and
                // the odd one in 2 and 3.
                Z3D_OceanQuad& rec = sp.waveVectors[size_t(r) * (m / 2) + c / 2];
                rec[(c % 2) * 2] = sign * k.x;
                rec[(c % 2) * 2 + 1] = sign * k.y;
            }
    }
    // Takes no arguments, so whatever sizes it needs must already be in the state.
    s.Allocate();
    // Row-major triangles over the grid (two per cell).
    indices.clear();
    for (uint32_t y = 0; y + 1 < gridSize; ++y)
        for (uint32_t x = 0; x + 1 < gridSize; ++x) {
            // Indices are 16 bits, so a grid may have at most 65536 vertices, 256 a side. For a
            // side of 3 the first cell gives 0, 1, 3 and 3, 1, 4, and the whole grid 8 triangles.
            const auto a = uint16_t(y * gridSize + x), b = uint16_t(a + 1), c = uint16_t(a + gridSize),
                       d = uint16_t(c + 1);
            for (uint16_t i : {a, b, c, c, b, d}) indices.push_back(i);
        }
    primitiveCount = uint32_t(indices.size() / 3);
    for (auto& v : cpuVertices) v.assign(size_t(gridSize) * gridSize, {});
    gpuVertices.clear();
    // The GPU grid holds cell centres rather than corners: with 4 points a side they run from
    // 0.125 to 0.875.
    for (uint32_t r = 0; r < gridSize; ++r)
        for (uint32_t c = 0; c < gridSize; ++c)
            for (float f : {(float(c) + 0.5f) / float(gridSize), (float(r) + 0.5f) / float(gridSize), 0.0f})
                gpuVertices.push_back(f);
    // The final draw's colours: deep water, the horizon's and the zenith's
    // blue, the foam's white.
    const float colours[4][4] = {{0.02f, 0.12f, 0.22f, 1}, {0.55f, 0.72f, 0.88f, 1}, {0.12f, 0.30f, 0.72f, 1},
                                 {0.6f, 0.6f, 0.6f, 0}};
    std::memcpy(finalBlock, colours, sizeof colours);
}

void Z3D_OceanSea::StepWaves(double engineTime) {
    if (!(flags & FlagWaves) || !sea) return;
    Z3D_OceanSeaState& s = *sea;
    // Stays double for the spectrum, as a float would lose the fine steps once the time has grown
    // large.
    const double t = engineTime * double(s.timeScale);
    s.time = waveTime = float(t);
    s.spectrum.Evaluate(s.heights.data(), s.choppyX.empty() ? nullptr : s.choppyX.data(),
                        s.choppyY.empty() ? nullptr : s.choppyY.data(), t);
    if (flags & FlagGpu) WriteDisplacementTexture();
    else Z3D_OceanBuildDisplacement(s, false, nullptr, 0);
    // Moves on only after the displacement is made, cycling 0, 1, 2; an early return leaves it
    // alone.
    currentDisplacement = (currentDisplacement + 1) % 3;
}

bool Z3D_OceanSea::SetUpCamera() {
    if (!sea) return false;
    Z3D_OceanSeaState& s = *sea;
    // Copied anew on each call so that edited parameters take effect without another SetUp. The
    // colour choice below already uses two of them.
    s.verticalScale = parameters.verticalScale;
    s.horizontalScale = parameters.horizontalScale;
    s.tiling = parameters.tiling;
    s.timeScale = parameters.timeScale;
    Z3D_OceanSelectColourTable(s, recordedCamera.m[3][2]);
    Vector3 direction = recordedCamera.Row(2);
    const bool built = BuildProjectedGrid(recordedCamera.Translation(), direction);
    recordedCamera.SetRow(2, direction);
    return built;
}

bool Z3D_OceanSea::BuildProjectedGrid(const Vector3& E, Vector3& D) {
    Z3D_OceanSeaState& s = *sea;
    const float h = s.verticalScale / s.tiling, l = s.horizontalScale / s.tiling;
    const float texels = float(1u << s.g);
    // Texels per world unit, as one repeat of 1 / tiling units spans all the texels.
    const float M = texels * s.tiling;
    Vector3 c[4];
    if (!Z3D_OceanComputeCorners(E, D, s.seaLevel, 180.0f * parameters.patchLength, 2 * h, 2 * l, c)) return false;
    std::copy(std::begin(c), std::end(c), s.corners);
    const float k = s.uvScale;
    const Vector3 nearMid = (c[2] + c[3]) * 0.5f, farMid = (c[0] + c[1]) * 0.5f;
    auto origin = [k](float m) {
        // Cuts the origin towards zero to a whole number of texture repeats, so subtracting it
        // keeps coordinates small without moving the pattern. With k of 0.5, 7.9 gives 3.95
        // repeats, cut to 3, so 6; -7.9 gives -6.
        const float whole = float(int64_t(std::fabs(m) * k * 1024.0f) >> 10) / k;
        return m < 0 ? -whole : whole;
    };
    const float ox = origin(nearMid.x), oy = origin(nearMid.y);
    const uint32_t H = s.height, W = s.width;
    const float zFar = mth::MTH_Dot(D, c[0] - E);
    // The near corner can lie at or behind the eye, so its depth is held to a small positive
    // fraction of the far one before it is inverted.
    const float zNear = std::max(mth::MTH_Dot(D, c[3] - E), zFar / (float(H - 1) * texels * s.tiling));
    const float a = 1.0f / zFar, cc = 1.0f / zNear, w = 1.0f / float(H - 1);
    // One texel as a fraction of the distance between the near and far edges.
    const float g = 1.0f / (s.tiling * texels * mth::MTH_Norm(nearMid - farMid));
    Vector3& slope = parameters.slopeDirection;
    if (mth::MTH_SqrNorm(slope) > 0) slope = mth::MTH_Normalized(slope);
    ++gridsBuilt;

    if (flags & FlagGpu) {
        float(&b)[14][4] = passBlock;
        // The first two rows hold the constants of tp and tl in the CPU loop below, and later ones
        // its scales, offsets and second-layer factors, so a change to either path has to be made
        // in both. The table fills twelve rows, and passFloats starts in the thirteenth.
        const float rows[][4] = {{0, a, cc * w, (cc - a) * w},
                                 {1 - float(H) * g, g, 1.0f / float(W - 1), texels},
                                 {c[0].x, c[0].y, c[0].z, 0},
                                 {c[1].x, c[1].y, c[1].z, 0},
                                 {c[2].x, c[2].y, c[2].z, 0},
                                 {c[3].x, c[3].y, c[3].z, 0},
                                 {slope.x, slope.y, slope.z, 1.0f / texels},
                                 {0.0078125f, parameters.slopeFactor, parameters.secondScale, parameters.secondAmplitude},
                                 {l, h, 4.0f, M},
                                 {float(W), 0.088632695f, 0.015628336f, 0},
                                 {ox, oy, k, 0},
                                 {E.x, E.y, E.z, 0}};
        for (size_t i = 0; i < std::size(rows); ++i) std::copy(std::begin(rows[i]), std::end(rows[i]), b[i]);
        std::copy(std::begin(passFloats), std::end(passFloats), b[12]);
        // The CPU arrays are not touched on this path, so FillCpuVertices would copy whatever they
        // held before.
        return true;
    }

    const float s2 = parameters.secondScale, a2 = parameters.secondAmplitude;
    for (uint32_t i = 0; i < H; ++i) {
        const float fi = float(i);
        // Spaces rows evenly in 1 / depth, from 0 at the far edge to 1 at the near one. With
        // depths 100 and 1 and 11 rows, row 5 gets 0.5 / 0.505, about 0.99, which is depth 1.98.
        // Close to the eye this would pack rows tighter than the texels, so the smaller tl takes
        // over there and spaces them one texel apart.
        const float tp = fi * cc * w / (fi * (cc - a) * w + a);
        const float tl = 1.0f - float(H - i) * g;
        const float t = std::min(tl, tp);
        const Vector3 L = c[0] + (c[3] - c[0]) * t, Rt = c[1] + (c[2] - c[1]) * t;
        for (uint32_t j = 0; j < W; ++j) {
            const size_t at = size_t(i) * W + j;
            const Vector3 B = L + (Rt - L) * (float(j) / float(W - 1));
            const Vector3 v1 = Z3D_OceanLookup(s, (B.x + 4) * M, (B.y + 4) * M);
            const Vector3 d1{l * v1.x, l * v1.y, h * v1.z};
            // The same two factors with one sign swapped turn and scale the position, so the
            // second layer repeats along other axes than the first and hides its tiling.
            const float x2 = s2 * (0.088632695f * B.x + 0.015628336f * B.y);
            const float y2 = s2 * (0.088632695f * B.y - 0.015628336f * B.x);
            const Vector3 v2 = Z3D_OceanLookup(s, (x2 + 4) * M, (y2 + 4) * M);
            const Vector3 d2 = Vector3{l * v2.x, l * v2.y, h * v2.z} * a2;
            s.positions[at] = B + d1 + d2;
            s.scalars[at] = (mth::MTH_Dot(slope, d1) + mth::MTH_Dot(slope, d2)) * parameters.slopeFactor;
            s.uvs[at] = {(B.x - ox) * k, (B.y - oy) * k};
        }
    }
    // A separate pass, since each edge needs the displaced position of a neighbour to the right or
    // in the next row.
    for (uint32_t i = 0; i < H; ++i)
        for (uint32_t j = 0; j < W; ++j) {
            const size_t at = size_t(i) * W + j;
            const Vector3& P = s.positions[at];
            // The last column and row take their edges from the one before.
            const Vector3 e1 = j + 1 < W ? s.positions[at + 1] - P : P - s.positions[at - 1];
            const Vector3 e2 = i + 1 < H ? s.positions[at + W] - P : P - s.positions[at - W];
            const Vector3 n = mth::MTH_Cross(e2, e1);
            const Vector3 V = P - E;
            const float vl = mth::MTH_Norm(V), nn = mth::MTH_SqrNorm(n), nl = std::sqrt(nn);
            // Negative when the surface faces the eye. A facet turned away gets 0, which leaves
            // the view direction unreflected and makes the colour white.
            const float q = std::min(mth::MTH_Dot(V, n), 0.0f);
            if (vl <= 0 || nl <= 0) {
                // No view direction or no area: the reflection falls back to the view direction,
                // and the normal keeps its earlier value.
                s.reflections[at] = vl > 0 ? V * (1 / vl) : V;
                s.colours[at] = 0xFFFFFFFFu;
                continue;
            }
            s.reflections[at] = V * (1 / vl) - n * (2 * q / (vl * nn));
            // Darkest when seen head on and white at a grazing angle. A cosine of 0.5 gives 128.5,
            // cut to 128, and the multiplication repeats it in three bytes: 0xFF808080.
            const float grey = std::clamp(256.0f - 255.0f * std::fabs(q) / (vl * nl), 0.0f, 255.0f);
            s.colours[at] = 0xFF000000u + uint32_t(grey) * 0x010101u;
            s.normals[at] = n * (1 / nl);
        }
    return true;
}

// Expects sea to exist, a grid built on the CPU path and room in out for width times height
// vertices.
void Z3D_OceanSea::FillCpuVertices(Z3D_OceanCpuVertex* out) const {
    const Z3D_OceanSeaState& s = *sea;
    for (uint32_t r = 0; r < s.height; ++r)
        for (uint32_t c = 0; c < s.width; ++c) {
            const size_t at = size_t(r) * s.width + c;
            Z3D_OceanCpuVertex& v = out[at];
            const Vector3& p = s.positions[at];
            const Vector3& f = s.reflections[at];
            v.position[0] = p.x, v.position[1] = p.y, v.position[2] = p.z;
            v.reflection[0] = f.x, v.reflection[1] = f.y, v.reflection[2] = f.z;
            // These coordinates are the place in the grid, not the world-anchored pair in uvs, and
            // stop one step short of 1.
            v.u = float(c) / float(s.width);
            v.v = float(r) / float(s.height);
            v.scalar = s.scalars[at];
            v.zero = 0;
            const uint32_t k = s.colours[at];
            // Swaps the lowest and third bytes, keeping alpha and green: 0xFF102030 becomes
            // 0xFF302010.
            v.colour = (k & 0xFF00FF00u) | ((k >> 16) & 0xFFu) | ((k & 0xFFu) << 16);
        }
}
