/*
 * Builds a light's box matrices, with the scaled axes in the first three rows and the position in
 * the last.
 */
#include "render/Light.h"

namespace {

void ScaledAxes(const mth::Matrix4& t, const float* extents, mth::Matrix4* out) {
    *out = mth::Matrix4::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out->m[r][c] = t.m[r][c] * 1.05f * extents[r];
}

}  // namespace

void Z3D_Light::GetBoxMatrix(mth::Matrix4* out) const {
    ScaledAxes(transform, params.farExtent, out);
    // The shift leaves out the 1.05: with farExtent[1] = 10, a unit axis becomes 10.5 long but the
    // box moves by 10.
    for (int c = 0; c < 3; ++c) out->m[3][c] = transform.m[3][c] + transform.m[1][c] * params.farExtent[1];
}

void Z3D_Light::GetEnvBoxMatrix(mth::Matrix4* out) const {
    ScaledAxes(transform, params.envFarExtent, out);
    for (int c = 0; c < 3; ++c) out->m[3][c] = transform.m[3][c];
}
