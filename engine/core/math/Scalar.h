#pragma once
// Shared by the renderer and the script math library, which both publish it.

// a when a - b >= 0, else b: the subtraction decides, so a non-number in
// either argument gives b.
inline float MTH_FloatMax(float a, float b) { return a - b >= 0.0f ? a : b; }
