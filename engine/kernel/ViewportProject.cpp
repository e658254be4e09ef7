/*
 * Turns a box into eight view-space corners, divides each by its depth, and gathers their bounds
 * and whether one of them is in view.
 */
#include "kernel/ViewportProject.h"

#include <cmath>

#include "core/math/Vector3.h"
#include "kernel/EngineKernel.h"

using mth::Vector3;

bool ENG_ProjectBounds(const ENG_Viewport& viewport, const mth::Box& box, const mth::Transform& placement,
                       Vector3* min, Vector3* max) {
    const float spread = std::tan(ENG_ClampViewAngle(viewport.fieldOfView) * 0.5f);
    // The camera rows are right, -up, sight: view space has y downwards.
    const mth::Matrix4 view = mth::MTH_Matrix4InvertOrtho(viewport.camMatrix);
    Vector3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    bool inside = false;
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of corner pick maximum or minimum per axis: 5 (binary 101) takes maximum
        // x, minimum y, maximum z.
        const Vector3 local{(corner & 1) ? box.maximum.x : box.minimum.x, (corner & 2) ? box.maximum.y : box.minimum.y,
                            (corner & 4) ? box.maximum.z : box.minimum.z};
        const Vector3 q = mth::MTH_MulPoint(mth::MTH_TransformPoint(placement, local), view);
        // A corner in the camera's plane would divide by zero.
        const float depth = std::fabs(q.z) < 1e-6f ? std::copysign(1e-6f, q.z) : q.z;
        // With spread 1, q = (2, 0, 4) gives x = 0.5 + 0.5 * 2 / 4 = 0.75 and y = 0.5.
        const Vector3 s{0.5f + 0.5f * q.x / (depth * spread), 0.5f + 0.5f * q.y / (depth * spread), q.z};
        lo = mth::MTH_Min(lo, s);
        hi = mth::MTH_Max(hi, s);
        // The depth test is needed because a corner straight behind the camera also lands on 0.5,
        // 0.5.
        if (q.z > 0.0f && s.x >= 0.0f && s.x <= 1.0f && s.y >= 0.0f && s.y <= 1.0f) inside = true;
    }
    if (min) *min = lo;
    if (max) *max = hi;
    return inside;
}
