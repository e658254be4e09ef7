#pragma once

// Bit arrays over 32-bit words and the wrapping angle average of the
// script mathematics.

#include <cstdint>

// Scripts hand these their own arrays, so each takes the number of words it
// may touch: bits outside them are left alone and read as clear.
// Sets (clears) bits first..last, both included; a reversed range does nothing.
void MTH_BitSetRange(uint32_t* words, uint32_t wordCount, int32_t first, int32_t last);
void MTH_BitClearRange(uint32_t* words, uint32_t wordCount, int32_t first, int32_t last);
// Every bit named by indices (other than skip) equals the truth of its
// value; 0 when nothing was compared.
int32_t MTH_BitsAllMatch(const uint32_t* words, uint32_t wordCount, const int32_t* indices, const int32_t* values,
                         int32_t count, int32_t skip);
// Some bit named by indices (other than skip) equals the truth of its value.
int32_t MTH_BitsAnyMatch(const uint32_t* words, uint32_t wordCount, const int32_t* indices, const int32_t* values,
                         int32_t count, int32_t skip);

inline constexpr float MTH_FullTurn = 6.2831855f;  // 2 pi

struct MTH_AvgAngleState {
    float average = 0.0f;  // radians, 0..2 pi
    float lastSample = 0.0f;
    float lastStep = 0.0f;
};

// Shorter-way interpolation of two angles, t clamped to 0..1.
float MTH_InterpolateAngle(float a, float b, float t);
float MTH_UpdateAverageAngle(MTH_AvgAngleState* state, float step, float angle, float period);
