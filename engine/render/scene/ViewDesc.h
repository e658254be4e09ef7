#pragma once

// One view the game side queues for a frame: its flags and words, its
// viewport with the camera, the render target it is drawn into when it is
// off-screen (a cube map or a mirrored view) and a copy of the lighting
// preset it is drawn with.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "render/scene/LightingPreset.h"
#include "render/scene/Viewport.h"

struct Z3D_Texture;

struct Z3D_ViewTarget {
    static constexpr uint32_t KindCube = 3, KindMirror = 4;
    void CopyFrom(const Z3D_ViewTarget& source) { *this = source; }
    uint32_t Width() const { return words[0]; }
    uint32_t Height() const { return words[1]; }
    uint32_t& CubeFace() { return words[6]; }
    uint32_t CubeFace() const { return words[6]; }
    // A mirrored view's plane (normal, distance) in the first row of the
    // second matrix.
    const float* MirrorPlane() const { return matrices[1].m[0]; }
    float* MirrorPlane() { return matrices[1].m[0]; }

    uint32_t tag = 0;
    uint32_t kind = 0;
    // The pooled target the view owns (given back when it no longer fits).
    Z3D_Texture* slot = nullptr;
    // Where the pooled target stays between frames instead, when the view
    // is made anew each frame (a view point's); none: the slot above.
    Z3D_Texture** holder = nullptr;
    // The first one's translation is a cube view's capture position.
    mth::Matrix4 matrices[3] = {mth::Matrix4::Identity(), mth::Matrix4::Identity(), mth::Matrix4::Identity()};
    Z3D_Texture* alias = nullptr;     // a texture that shares the target
    Z3D_Texture* resolved = nullptr;  // what the view is drawn into
    // 0 width, 1 height, 6 the cube face being drawn.
    uint32_t words[16] = {};
};

struct Z3D_ViewDesc {
    // The view's own flag bits; the others belong to its owner.
    static constexpr uint32_t Offscreen = 0x1, ScreenElementsFirst = 0x20, OwnFlags = 0x3f;

    // The six own flag bits into this view's flag word, then every member.
    void CopyFrom(const Z3D_ViewDesc& source);
    bool IsOffscreen() const { return (flags & Offscreen) != 0; }

    uint32_t flags = 0;
    uint32_t viewWord = 0;
    uint32_t word1 = 0;
    uint32_t viewportId = 0;
    // The record whose matrix is the secondary camera (none: no secondary).
    const mth::Matrix4* secondaryCamera = nullptr;
    float value = 0.0f;
    mth::Matrix4 reference = mth::Matrix4::Identity();
    Z3D_Viewport viewport;
    Z3D_ViewTarget target;
    Z3D_LightingPreset preset;
};
