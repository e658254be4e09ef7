#pragma once

// The deferred renderer's side of a shadow slice: its projection and view,
// the shadow-map pass's bias constants and the slice's view-projection.

#include "core/math/Matrix4.h"

class Z3D_ShadowMap;
struct Z3D_ShadowSlice;

// k: the pass's twelve constants (k11 holds the orthographic bit as an
// integer word). Without sampled depth textures the depth the map keeps is
// the light-space distance, not the projected depth.
void Z3D_ComputeSliceMatrices(mth::Matrix4& projection, mth::Matrix4& view, const Z3D_ShadowMap& map,
                              Z3D_ShadowSlice& slice, bool depthTextures, float k[12]);
