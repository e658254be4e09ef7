#pragma once
// The frame timer's values that game code reads: the game time, the frame
// time published for the current frame, the suspension of game time and the
// script time factor. Main thread only.

#include <cstdint>

struct SYS_FrameTimerValues {
    float gameTime = 0.0f;      // seconds, advanced at the end of each timed frame
    float frameTime = 0.0f;     // seconds, raw frame time x both factors
    int32_t suspended = 0;      // non-zero: the game time stands still
    float scriptFactor = 1.0f;  // set by scripts
    float engineFactor = 1.0f;  // the other factor (slow motion of the game code)
    float fixedStep = 0.0f;     // seconds of the fixed time step; 0 unless configured
};

SYS_FrameTimerValues& SYS_FrameTimer();
// Back to the values at start (a new kernel).
void SYS_ResetFrameTimer();
// Publishes the frame time of a frame that lasted raw seconds; answers it.
float SYS_BeginFrameTime(float raw);
// The end of a timed frame: the game time advances unless suspended.
void SYS_EndFrameTime();
