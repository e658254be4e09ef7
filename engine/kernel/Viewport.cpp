/*
 * Reads a viewport record from a stream, limiting its view angle, and gives typed access to values
 * stored at byte offsets in an extra view.
 */
#include <cstring>

#include "core/StreamReader.h"
#include "kernel/EngineKernel.h"

// Written as "not >=" because every comparison with NaN is false; a plain "<" test would let NaN
// through to the return.
float ENG_ClampViewAngle(float angle) {
    if (!(angle >= ENG_MinFieldOfView)) return ENG_MinFieldOfView;  // NaN too
    if (angle > ENG_MaxFieldOfView) return ENG_MaxFieldOfView;
    return angle;
}

// Reads sixteen matrix floats row by row, the angle, then the flags, all into locals, so a short
// stream leaves the record untouched.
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

// memcpy allows an offset of any alignment; the caller keeps offset + 4 within bytes.
uint32_t ENG_ExtraView::Word(uint32_t offset) const {
    uint32_t w;
    std::memcpy(&w, bytes + offset, 4);
    return w;
}

float ENG_ExtraView::Float(uint32_t offset) const {
    float f;
    std::memcpy(&f, bytes + offset, 4);
    return f;
}

mth::Matrix4 ENG_ExtraView::Matrix(uint32_t offset) const {
    mth::Matrix4 m;
    std::memcpy(&m.m[0][0], bytes + offset, 64);
    return m;
}

void ENG_ExtraView::SetWord(uint32_t offset, uint32_t value) { std::memcpy(bytes + offset, &value, 4); }
void ENG_ExtraView::SetFloat(uint32_t offset, float value) { std::memcpy(bytes + offset, &value, 4); }
void ENG_ExtraView::SetMatrix(uint32_t offset, const mth::Matrix4& value) { std::memcpy(bytes + offset, &value.m[0][0], 64); }
