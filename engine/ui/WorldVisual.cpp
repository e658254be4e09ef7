#include "ui/WorldVisual.h"

#include <cmath>

#include "world/DataReader.h"

bool VSK_WorldVisual::ReadData(WOR_DataReader& r) {
    float w = 0, h = 0;
    if (!r.F32(w) || !r.F32(h)) return false;
    if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)) return false;
    width = w;
    height = h;
    return true;
}

void VSK_WorldVisual::Place(const mth::Matrix4& objectMatrix) {
    // The unscaled orientation: each axis row made unit length.
    mth::Matrix4 m = objectMatrix;
    for (int i = 0; i < 3; ++i) {
        const float len = std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]);
        if (len > 0)
            for (int k = 0; k < 3; ++k) m.m[i][k] /= len;
    }
    worldMatrix = m;
    placed = true;
}

float VSK_WorldVisual::FitScale(uint32_t stageWidth, uint32_t stageHeight) const {
    if (!stageWidth || !stageHeight) return 1.0f;
    return std::fmin(width / float(stageWidth), height / float(stageHeight));
}

bool VSK_WorldVisual::StageToWorld(uint32_t stageWidth, uint32_t stageHeight, float out[16]) const {
    if (!placed) return false;
    const float s = FitScale(stageWidth, stageHeight);
    // Turned -pi/2 about x and pi about z, stage x runs along the visual's
    // -x and stage y (down) along its -z; then the visual's orientation.
    const mth::Matrix4& o = worldMatrix;
    float ex[3], ey[3], ez[3];
    for (int k = 0; k < 3; ++k) {
        ex[k] = -o.m[0][k] * s;
        ey[k] = -o.m[2][k] * s;
        ez[k] = -o.m[1][k] * s;
    }
    // The stage's centre at the visual's position.
    const float cx = 0.5f * float(stageWidth), cy = 0.5f * float(stageHeight);
    for (int row = 0; row < 3; ++row) {
        out[row * 4 + 0] = ex[row];
        out[row * 4 + 1] = ey[row];
        out[row * 4 + 2] = ez[row];
        out[row * 4 + 3] = o.m[3][row] - cx * ex[row] - cy * ey[row];
    }
    out[12] = out[13] = out[14] = 0;
    out[15] = 1;
    return true;
}
