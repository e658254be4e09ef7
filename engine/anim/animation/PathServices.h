#pragma once
// What position events and camera keys need of the control-point paths,
// which the modifiers build: installed at start-up. Without them an event's
// path is stepped over and the event moves on the straight line.

#include <cstdint>

#include "core/math/Vector3.h"

class StreamReader;

namespace mth {
struct CtrlPts;  // held, never looked into
}

struct ANI_PathServices {
    // A path from its stored form where the reader stands; null when cut
    // short or holding more than the data.
    mth::CtrlPts* (*read)(StreamReader& reader) = nullptr;
    // A path of count points and keyCount time keys, copied; null without memory.
    mth::CtrlPts* (*make)(uint32_t count, const mth::Vector3* points, uint32_t keyCount, const float* keys) = nullptr;
    void (*free)(mth::CtrlPts* path) = nullptr;
    // The point at t of the trajectory from P to Q by the mode bits; out
    // stays as it was when no bit applies or the path lacks the points.
    void (*evaluate)(const mth::CtrlPts* path, uint32_t mode, const mth::Vector3& P, const mth::Vector3& Q, float t,
                     mth::Vector3& out) = nullptr;
};
void ANI_SetPathServices(const ANI_PathServices& services);
const ANI_PathServices& ANI_GetPathServices();
