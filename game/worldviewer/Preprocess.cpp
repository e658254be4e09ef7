#include "worldviewer/Preprocess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/RenderUtil.h"
#include "worldviewer/WorldViewerState.h"

namespace {
void Set(float (*block)[4], uint32_t v, float x, float y, float z, float w) {
    block[v][0] = x;
    block[v][1] = y;
    block[v][2] = z;
    block[v][3] = w;
}
}  // namespace

WorldViewerHeightRange WorldViewerComputeHeightRange(const float heights[3]) {
    WorldViewerHeightRange r;
    r.top = std::max(heights[2], heights[1]);
    r.h1 = heights[1];
    r.h0 = heights[0];
    r.span = heights[1] - heights[0];
    return r;
}

void WorldViewerSetGridConstants(WorldViewerState& state, const WorldViewerGridInputs& in) {
    float(*g)[4] = state.gridConstants;
    if (!g) return;
    for (uint32_t v = 0; v < 4; ++v) Set(g, v, v == 0 ? 1.5f : 0.0f, v == 1 ? 1.5f : 0.0f, v == 2 ? 1.0f : 0.0f, v == 3 ? 1.0f : 0.0f);
    if (in.hasSun) {
        const mth::Vector3 d(-in.sunDirection[0], -in.sunDirection[1], -in.sunDirection[2]);
        mth::Vector3 n;
        MTH_Vec3Normalize(&n, &d);
        Set(g, 13, n.x, n.y, n.z, in.sunIntensity);
    } else {
        Set(g, 13, 0.5f, 0.0f, 0.8660254f, 1.0f);
    }
    const float a = float(state.shiftA), b = float(state.shiftB);
    Set(g, 14, std::ldexp(1.0f, int(a) - 1), std::ldexp(1.0f, int(b) - 1), std::ldexp(1.0f, -int(a)),
        std::ldexp(1.0f, -int(b)));
    Set(g, 15, 0.5f, -0.5f, 0.5f + 0.5f / in.screenWidth, 0.5f + 0.5f / in.screenHeight);
    Set(g, 16, in.cameraPosition[0], in.cameraPosition[1], in.cameraPosition[2], 1.0f);
    MTH_UnpackColor(in.presetColours[0], g[22]);
    MTH_UnpackColor(in.presetColours[1], g[23]);
    if (in.presetFlag1) MTH_UnpackColor(in.presetColours[0], g[24]);
    else Set(g, 24, 0.0f, 0.0f, 0.0f, 0.0f);
}

void WorldViewerSetCameraConstants(WorldViewerState& state, const float product[16]) {
    float(*g)[4] = state.gridConstants;
    if (!g) return;
    static constexpr float kScale[4] = {1.5f, 1.5f, 1.0f, 1.0f};
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
            g[4 + r][c] = product[c * 4 + r];
            g[8 + r][c] = kScale[c] * product[c * 4 + r];
        }
}

void WorldViewerHeightfieldConstants(const WorldViewerHeightRange& range, float o, float w, float h, float out[4][4]) {
    const float r0[4] = {range.h1, range.top, std::clamp(range.top - range.h1, 0.0f, 1.0f), std::clamp(range.h0, 0.0f, 1.0f)};
    const float r1[4] = {w / o, o / h, w / o, o / h};
    const float r2[4] = {0.06640625f, 0.06640625f, 0.06640625f, 0.93359375f};
    const float r3[4] = {128.0f, 32.0f, 1.1328125f, 1.1328125f};
    std::memcpy(out[0], r0, sizeof r0);
    std::memcpy(out[1], r1, sizeof r1);
    std::memcpy(out[2], r2, sizeof r2);
    std::memcpy(out[3], r3, sizeof r3);
}

WorldViewerSeason WorldViewerUpdateSeasonCycle(double time, double rate, int32_t& phase) {
    double c = std::fmod(time * rate, 1.0);
    if (c < 0.0) c += 1.0;
    WorldViewerSeason s;
    s.cycle = float(c <= 0.5 ? 2.0 * c : 2.0 * (1.0 - c));
    const int32_t q = std::min(3, int32_t(std::floor(4.0 * c)));
    s.flagA = (q != 0 || phase == 0) ? 1.0f : 0.0f;
    s.flagB = (q != 2 || q == phase) ? 1.0f : 0.0f;
    phase = q;
    return s;
}

void WorldViewerProfilerPlacement(float w, float h, float out[4]) {
    const float pw = 1024.0f, ph = 512.0f;
    out[0] = w > pw ? ((w - pw) / 2.0f) / pw : 0.0f;
    out[1] = h > ph ? ((h - ph) / 2.0f) / ph : 0.0f;
    out[2] = w > pw ? pw / w : 1.0f;
    out[3] = h > ph ? -ph / h : -1.0f;
}

uint32_t WorldViewerKindWord(float kindValue, float vertexParameter1, float vertexParameter2, float meshRadius,
                             uint16_t stateValue, uint8_t dissolvingLod) {
    const float size = 0.5f * (0.5f * vertexParameter1 + vertexParameter2) * meshRadius;
    float rounded = size > 0.0f ? std::ceil(size) : std::trunc(size);
    if (!(rounded >= 0.0f && rounded <= 7.0f)) rounded = 7.0f;  // NaN too
    const uint32_t c = uint32_t(rounded);
    const float value = std::trunc(kindValue);
    const uint32_t d = (value >= 0.0f && value <= 65535.0f) ? uint32_t(value) : 65535u;
    return d | (uint32_t(stateValue) | c << 9 | uint32_t(dissolvingLod) << 12) << 16;
}
