#pragma once

// What the deferred light passes compute before they draw: the screen
// rectangle that bounds a light's volume, the view-ray constants with
// which the lighting shaders rebuild view-space positions, and the pixel
// constants of each light kind.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"

class Z3D_Light;

// Screen texture coordinates: left u, v of the lower edge, right u, v of
// the upper edge.
struct Z3D_LightRect {
    float left, lowerV, right, upperV;
    static constexpr Z3D_LightRect Full() { return {0, 0, 1, 1}; }
    bool operator==(const Z3D_LightRect&) const = default;
};

// A sphere (centre, radius) seen from the eye through the view-projection
// matrix and its projection's scales.
Z3D_LightRect ComputeSphereScreenRect(const mth::Vector3& centre, float radius, const mth::Vector3& eye,
                                      const mth::Matrix4& viewProjection, const mth::Matrix4& projection);
// The unit box (+-1) placed by the volume matrix.
Z3D_LightRect ComputeBoxScreenRect(const mth::Vector3& eye, const mth::Matrix4& viewProjection,
                                   const mth::Matrix4& volume);
// The spot light's cone, placed by its volume matrix.
Z3D_LightRect ComputeConeScreenRect(const Z3D_Light& spot, const mth::Vector3& eye,
                                    const mth::Matrix4& viewProjection, const mth::Matrix4& volume);

// (u c.x + c.z) z, (v c.y + c.w) z, z is the view-space point of screen
// coordinates (u, v) at view depth z, for a view rectangle (x0, y0, w, h)
// on a W x H screen.
void Z3D_ComputeViewRayConstants(float screenWidth, float screenHeight, float x0, float y0, float width, float height,
                                 const mth::Matrix4& projection, float out[4]);

// The pixel registers from 0 of a light's pass: omni 3, spot 4, box 8,
// sun 2; the count written (0 for a kind without a pass or a block).
// view: the world-to-view matrix; camera: its inverse.
uint32_t Z3D_DeferredLightConstants(const Z3D_Light& light, const mth::Matrix4& view, const mth::Matrix4& camera,
                                    float out[8][4]);
