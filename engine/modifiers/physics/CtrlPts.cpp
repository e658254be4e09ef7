/*
 * Stores and evaluates paths of joined cubic Bezier segments whose outer end points are not stored
 * but passed in as P and Q. A path of S segments needs 3S - 1 points and S - 1 time keys.
 * MTH_CtrlPtsEvaluate finds the segment and its local u, gathers four points and blends them with
 * Cubic. MTH_CtrlPtsNew allocates both arrays, and MTH_CtrlPtsDelete frees them, also when a build
 * or read fails halfway.
 */
#include "modifiers/physics/CtrlPts.h"

#include <algorithm>
#include <new>

#include "core/StreamReader.h"

namespace mth {

namespace {

constexpr uint32_t kMaxPoints = 1u << 16;

// The weights sum to 1: u = 0 gives b[0], u = 1 gives b[3], and u = 0.5 weighs them 1/8, 3/8, 3/8,
// 1/8.
Vector3 Cubic(const Vector3 (&b)[4], float u) {
    const float v = 1.0f - u;
    return b[0] * (v * v * v) + b[1] * (3.0f * v * v * u) + b[2] * (3.0f * v * u * u) + b[3] * (u * u * u);
}

}  // namespace

// 2 points make one segment, 5 make two, 8 make three; fewer than 2 make none.
uint32_t MTH_CtrlPtsSegmentCount(const CtrlPts* path) { return path ? (path->count + 1) / 3 : 0; }

// The guard keeps the unsigned count - 2 from wrapping for 0 or 1.
uint32_t MTH_CtrlPtsTimeKeyCount(uint32_t count) { return count > 2 ? (count - 2) / 3 : 0; }
uint32_t MTH_CtrlPtsTimeKeyCount(const CtrlPts* path) { return path ? MTH_CtrlPtsTimeKeyCount(path->count) : 0; }

CtrlPts* MTH_CtrlPtsNew(uint32_t count, const Vector3* points, uint32_t keys, const float* timeKeys) {
    auto* path = new (std::nothrow) CtrlPts;
    if (!path) return nullptr;
    path->count = count;
    path->pts = count ? new (std::nothrow) Vector3[count]() : nullptr;
    path->timeKeys = keys ? new (std::nothrow) float[keys]() : nullptr;
    if ((count && !path->pts) || (keys && !path->timeKeys)) {
        MTH_CtrlPtsDelete(path);
        return nullptr;
    }
    // A null source leaves the array zeroed by its value initialisation, which MTH_CtrlPtsRead
    // relies on before filling it.
    if (points) std::copy_n(points, count, path->pts);
    if (timeKeys) std::copy_n(timeKeys, keys, path->timeKeys);
    return path;
}

CtrlPts* MTH_CtrlPtsRead(StreamReader& r) {
    uint32_t count = 0;
    if (!r.ReadU32(count) || count > kMaxPoints) return nullptr;
    const uint32_t keys = MTH_CtrlPtsTimeKeyCount(count);
    // Checked before allocating, so a large count in a short stream costs no memory. 5 points and
    // 1 key need 64 bytes.
    if (uint64_t(count) * 12 + uint64_t(keys) * 4 > r.Remaining()) return nullptr;
    CtrlPts* path = MTH_CtrlPtsNew(count, nullptr, keys, nullptr);
    if (!path) return nullptr;
    bool ok = true;
    for (uint32_t i = 0; ok && i < count; ++i)
        ok = r.ReadF32(path->pts[i].x) && r.ReadF32(path->pts[i].y) && r.ReadF32(path->pts[i].z);
    for (uint32_t k = 0; ok && k < keys; ++k) ok = r.ReadF32(path->timeKeys[k]);
    if (!ok) {
        MTH_CtrlPtsDelete(path);
        return nullptr;
    }
    return path;
}

void MTH_CtrlPtsFree(CtrlPts* path) {
    if (!path) return;
    delete[] path->pts;
    delete[] path->timeKeys;
    path->pts = nullptr;
    path->timeKeys = nullptr;
    path->count = 0;
}

void MTH_CtrlPtsDelete(CtrlPts* path) {
    MTH_CtrlPtsFree(path);
    delete path;
}

int32_t MTH_CtrlPtsFindSegment(const CtrlPts* path, float t, float* u) {
    const uint32_t S = MTH_CtrlPtsSegmentCount(path);
    if (S == 0) return -1;
    // A path built without keys is timed evenly.
    const float* keys = path->timeKeys;
    auto key = [&](uint32_t j) { return keys ? keys[j] : float(j + 1) / float(S); };
    // A t equal to a key opens the next segment. With four even segments the keys are 0.25, 0.5
    // and 0.75, so t = 0.6 gives i = 2 and u = 0.1 / 0.25 = 0.4.
    uint32_t i = 0;
    while (i + 1 < S && !(t < key(i))) ++i;
    if (u) {
        if (S == 1)
            *u = t;
        else if (i == 0)
            *u = t / key(0);
        else if (i == S - 1)
            *u = (t - key(i - 1)) / (1.0f - key(i - 1));
        else
            *u = (t - key(i - 1)) / (key(i) - key(i - 1));
    }
    return int32_t(i);
}

void MTH_CtrlPtsSegmentPoints(const CtrlPts* path, uint32_t i, const Vector3& P, const Vector3& Q, Vector3 (&b)[4]) {
    const uint32_t S = MTH_CtrlPtsSegmentCount(path);
    const Vector3* p = path->pts;
    const uint32_t n = path->count;
    // Tested before i == 0, whose branch reads p[2], a point that a two-point path lacks.
    if (S == 1) {
        b[0] = P, b[1] = p[0], b[2] = p[1], b[3] = Q;
    } else if (i == 0) {
        b[0] = P, b[1] = p[0], b[2] = p[1], b[3] = p[2];
    } else if (i >= S - 1) {
        b[0] = p[n - 3], b[1] = p[n - 2], b[2] = p[n - 1], b[3] = Q;
    } else {
        // Neighbours share a point: with 8 points, segment 1 takes p[2] to p[5] and the last one
        // starts at p[5].
        b[0] = p[3 * i - 1], b[1] = p[3 * i], b[2] = p[3 * i + 1], b[3] = p[3 * i + 2];
    }
}

bool MTH_CtrlPtsEvaluate(const CtrlPts* path, const Vector3& P, const Vector3& Q, float t, Vector3& out) {
    float u = 0.0f;
    const int32_t i = MTH_CtrlPtsFindSegment(path, t, &u);
    // A null path already gave -1, so path->pts is not reached through it.
    if (i < 0 || !path->pts) return false;
    Vector3 b[4];
    MTH_CtrlPtsSegmentPoints(path, uint32_t(i), P, Q, b);
    out = Cubic(b, u);
    return true;
}

void MTH_TrajectoryEvaluate(const CtrlPts* path, uint32_t mode, const Vector3& P, const Vector3& Q, float t,
                            Vector3& out) {
    // out keeps its old value when the points are too few or no mode bit matches. The first
    // matching bit decides, with no fallback to a later one.
    const uint32_t count = path && path->pts ? path->count : 0;
    const float v = 1.0f - t;
    if (mode & MTH_TrajectoryCubic) {
        if (count >= 2) out = Cubic({P, path->pts[0], path->pts[1], Q}, t);
    } else if (mode & MTH_TrajectoryQuadratic) {
        if (count >= 1) out = P * (v * v) + path->pts[0] * (2.0f * v * t) + Q * (t * t);
    } else if (mode & MTH_TrajectoryPath) {
        MTH_CtrlPtsEvaluate(path, P, Q, t, out);
    }
}

}  // namespace mth
