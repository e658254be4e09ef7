#include "worldviewer/Decals.h"

#include <cmath>

WorldViewerLineDecal WorldViewerMakeLineDecal(const float p0[2], const float p1[2], const float p2[2], const float p3[2],
                                              float width, uint32_t colour) {
    constexpr float o = 1.5f * 255.0f;
    const float q0[2] = {p0[0] + o, p0[1] + o}, q1[2] = {p1[0] + o, p1[1] + o};
    const float dx = q1[0] - q0[0], dy = q1[1] - q0[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    const float d[2] = {length > 0.0f ? dx / length : 0.0f, length > 0.0f ? dy / length : 0.0f};
    const float e = width / 2.0f + 2.0f;
    WorldViewerLineDecal r{};
    // Across the line, and the length added at each end; a point gets a square.
    const float across[2] = {length > 0.0f ? d[1] : 0.0f, length > 0.0f ? -d[0] : -1.0f};
    const float along[2] = {length > 0.0f ? 2.0f * d[0] : e, length > 0.0f ? 2.0f * d[1] : 0.0f};
    const float signs[4][3] = {{1, -1, 0}, {-1, -1, 0}, {-1, 1, 1}, {1, 1, 1}};  // across, along, end
    for (int c = 0; c < 4; ++c) {
        const float* q = signs[c][2] != 0.0f ? q1 : q0;
        for (int k = 0; k < 2; ++k) r.corners[c][k] = q[k] + signs[c][0] * e * across[k] + signs[c][1] * along[k];
    }
    const float sx = p3[0] - p2[0], sy = p3[1] - p2[1];
    const float slope = sy != 0.0f ? sx / sy : 0.0f;
    const float divisor = slope * width;
    const float values[12] = {p0[0], p0[1], d[0], d[1], length > 0.0f ? 1.0f / length : 0.0f,
                              width != 0.0f ? 1.0f / width : 0.0f, divisor != 0.0f ? length / divisor : 0.0f, 0.5f,
                              sx, sy, p2[0], p2[1]};
    for (int i = 0; i < 12; ++i) r.registers[i] = values[i];
    const int shifts[4] = {16, 8, 0, 24};  // red, green, blue, alpha
    for (int i = 0; i < 4; ++i) r.registers[12 + i] = float((colour >> shifts[i]) & 0xFF) / 255.0f;
    return r;
}
