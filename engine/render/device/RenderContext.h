#pragma once
// One entry of the renderer's render-context stack: where a pass draws
// (targets, viewport, scissor), its user clip planes and its camera.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "render/device/RenderTargetSet.h"

struct Z3D_Texture;

struct Z3D_RenderContext {
    enum : uint16_t { ProjectionSet = 0x1, ViewSet = 0x2, Fresh = 0x4, Applied = 0x8 };
    static constexpr uint32_t MaxClipPlanes = 4;

    Z3D_Texture* colors[4];
    Z3D_Texture* depth;
    uint8_t clipPlaneCount;
    uint8_t unused;
    uint16_t flags;
    uint32_t words[2];
    mth::Matrix4 projection, view, secondProjection;
    float clipPlanes[MaxClipPlanes][4];
    Z3D_RenderTargetSet targets;

    void Clear();
    void Copy(const Z3D_RenderContext& source) { *this = source; }
    void SetColorTarget(uint32_t slot, Z3D_Texture* texture, uint16_t level, uint8_t face);
    void SetDepthTarget(Z3D_Texture* texture);
    void SetScissorRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ);
    void SetProjection(const mth::Matrix4& p, const mth::Matrix4& second);
    void SetView(const mth::Matrix4& v);
    void SetViewIndex(uint32_t index, uint32_t count);
};

// Perspective pair for a view: horizontal field of view in radians, the
// target's width over height, near and far distances (Direct3D depth 0-1,
// row vectors, z along the sight). The fitted copy equals the projection
// for a view that fills its target.
void Z3D_ComputeProjectionPair(float viewAngle, float aspect, float nearDistance, float farDistance,
                               mth::Matrix4& projection, mth::Matrix4& fitted);
