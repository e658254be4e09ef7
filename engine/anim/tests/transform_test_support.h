#pragma once
// Transforms for the skeleton tests: turns about Z and placed bones.

#include <numbers>

#include "core/math/Matrix4.h"
#include "core/math/Transform.h"

namespace {

inline mth::Matrix4 TurnZ(float degrees) {
    mth::Matrix4 m;
    mth::MTH_Matrix4FromAxisAngle(m, {0, 0, 1}, degrees * std::numbers::pi_v<float> / 180.0f);
    return m;
}

// Unscaled, turned about Z, at p.
inline mth::Transform Placed(const mth::Vector3& p, float degrees) {
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    t.rotation = t.scaled = TurnZ(degrees);
    t.position = p;
    return t;
}

}  // namespace
