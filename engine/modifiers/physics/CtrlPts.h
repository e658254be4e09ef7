#pragma once
// Control-point paths of interpolation events: a point travels from a
// start P to an end Q along a quadratic or cubic Bezier curve with stored
// handles, or along a path of cubic segments with their own timing.

#include <cstdint>

#include "core/math/Vector3.h"

class StreamReader;

namespace mth {

// Two handles of segment 0, then for each further segment its junction
// point and two handles; segment j ends at normalised time timeKeys[j].
struct CtrlPts {
    uint32_t count = 0;
    Vector3* pts = nullptr;      // count points
    float* timeKeys = nullptr;   // MTH_CtrlPtsTimeKeyCount keys, or none
};

// Mode bits of an event's trajectory, tested in this order.
constexpr uint32_t MTH_TrajectoryCubic = 0x2, MTH_TrajectoryQuadratic = 0x1, MTH_TrajectoryPath = 0x4;

// A new path from the stream (count, points, keys); null on a short read
// or a count the data cannot hold.
CtrlPts* MTH_CtrlPtsRead(StreamReader& reader);
// Frees the arrays and empties the path; the record is its owner's.
void MTH_CtrlPtsFree(CtrlPts* path);
void MTH_CtrlPtsDelete(CtrlPts* path);  // MTH_CtrlPtsFree, then the record
uint32_t MTH_CtrlPtsSegmentCount(const CtrlPts* path);
uint32_t MTH_CtrlPtsTimeKeyCount(const CtrlPts* path);
uint32_t MTH_CtrlPtsTimeKeyCount(uint32_t count);
// A path of count points and keys time keys, copied from points and
// timeKeys where given, else zero; null without memory.
CtrlPts* MTH_CtrlPtsNew(uint32_t count, const Vector3* points, uint32_t keys, const float* timeKeys);
// The segment holding t (a time on a key belongs to the later one) and t's
// parameter u within it; -1 without a segment.
int32_t MTH_CtrlPtsFindSegment(const CtrlPts* path, float t, float* u);
void MTH_CtrlPtsSegmentPoints(const CtrlPts* path, uint32_t i, const Vector3& P, const Vector3& Q, Vector3 (&b)[4]);
// The path's point at t; false (out untouched) without a segment.
bool MTH_CtrlPtsEvaluate(const CtrlPts* path, const Vector3& P, const Vector3& Q, float t, Vector3& out);
// The trajectory's point at t by the mode bits; out stays as it was when
// no bit applies or the path lacks the points the mode reads.
void MTH_TrajectoryEvaluate(const CtrlPts* path, uint32_t mode, const Vector3& P, const Vector3& Q, float t,
                            Vector3& out);

}  // namespace mth
