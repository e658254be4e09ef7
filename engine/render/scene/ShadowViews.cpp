/*
 * Turns a slice's extents or field of view into a projection, fills the pass's bias constants to
 * match, and stores view times projection in the slice, rewriting its depth column when no depth
 * texture is sampled.
 */
#include "render/scene/ShadowViews.h"

#include <cstring>

#include "render/scene/ShadowMaps.h"

void Z3D_ComputeSliceMatrices(mth::Matrix4& P, mth::Matrix4& V, const Z3D_ShadowMap& map, Z3D_ShadowSlice& s,
                              bool depthTextures, float k[12]) {
    const float b0 = s.bias[0], b1 = s.bias[1], b2 = s.bias[2];
    const bool colour = (map.flags & Z3D_ShadowMap::ColourOutput) != 0;
    for (int i = 0; i < 12; ++i) k[i] = 0.0f;
    uint32_t orthoBit = 0;
    if (s.perspective) {
        mth::MTH_Matrix4PerspectiveFov(P, s.fieldOfView, s.aspect, s.nearDistance, s.farDistance);
        k[0] = 5.0f * b0;
        k[1] = b0;
        k[2] = b1;
        k[3] = b2;
        k[6] = colour && s.farDistance != 0.0f ? 1.0f / s.farDistance : 0.0f;
        k[7] = 1.0f;
    } else {
        mth::MTH_Matrix4OrthoOffCenter(P, s.left, s.right, s.bottom, s.top, s.nearDistance, s.farDistance);
        k[1] = depthTextures ? 5.0f * b0 : b0;
        k[2] = depthTextures ? 500.0f * b1 : 0.0f;
        k[3] = b2;
        k[6] = colour ? 1.0f : s.farDistance - s.nearDistance;
        k[7] = colour ? 0.0f : s.nearDistance;
        k[8] = map.lightDirection.x;
        k[9] = map.lightDirection.y;
        k[10] = map.lightDirection.z;
        orthoBit = 1;
    }
    // Copied as raw bits: k[11] holds integer 1 or 0, not the float 1.0.
    std::memcpy(&k[11], &orthoBit, sizeof orthoBit);
    // A sun cascade keeps the world-to-light matrix already; other slices keep the light's frame.
    V = map.Type() == Z3D_ShadowMap::SunType ? s.lightView : mth::MTH_Matrix4InvertOrtho(s.lightView);
    mth::MTH_Matrix4Mul(s.viewProjection, V, P);
    if (depthTextures) return;
    mth::Matrix4& m = s.viewProjection;
    if (s.perspective) {
        // Depth takes the w column, which in a perspective product carries the distance along the
        // view axis.
        for (int i = 0; i < 4; ++i) m.m[i][2] = m.m[i][3];
    } else {
        // Undoes the orthographic depth scaling, w being 1 here: with near 10 and far 110, a
        // projected 0.25 becomes 0.25 x 100 + 10 = 35.
        const float range = s.farDistance - s.nearDistance;
        for (int i = 0; i < 4; ++i) m.m[i][2] *= range;
        m.m[3][2] += s.nearDistance;
    }
}
