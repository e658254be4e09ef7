#include "core/StreamReader.h"
#include "kernel/EngineKernel.h"

float ENG_ClampViewAngle(float angle) {
    if (!(angle >= ENG_MinFieldOfView)) return ENG_MinFieldOfView;  // NaN too
    if (angle > ENG_MaxFieldOfView) return ENG_MaxFieldOfView;
    return angle;
}

bool ENG_ReadViewport(ENG_Viewport& record, StreamReader& reader) {
    mth::Matrix4 camera;
    float angle = 0.0f;
    uint32_t flags = 0;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            if (!reader.ReadF32(camera.m[row][col])) return false;
    if (!reader.ReadF32(angle) || !reader.ReadU32(flags)) return false;
    record.camMatrix = camera;
    record.fieldOfView = ENG_ClampViewAngle(angle);
    record.flags = flags;
    return true;
}
