#pragma once

// The viewport record as the device layer uses it: the output rectangle in
// its first four words, the view words behind them, the current target size
// and the camera.

#include <cstdint>

#include "core/math/Matrix4.h"

// What a viewport's projection is made from: the perspective bit, the lens
// values and the projection derived from them for the last aspect ratio.
struct Z3D_Camera {
    static constexpr uint32_t Perspective = 0x1;
    uint32_t flags = Perspective;
    float viewAngle = 1.2f;  // horizontal, radians
    float nearDistance = 0.05f;
    float farDistance = 10000.0f;
    float size = 1.0f;  // width seen by an orthographic camera
    float aspect = 1.0f;
    mth::Matrix4 projection = mth::Matrix4::Identity();

    // Sets or clears the perspective bit; a change recomputes the projection.
    void SetPerspective(bool on);
    void ComputeProjection();
};

struct Z3D_Viewport {
    int32_t rect[4] = {0, 0, 0, 0};  // x, y, width, height in pixels
    uint64_t viewWords[4] = {0, 0, 0, 0};
    int32_t viewRect[4] = {0, 0, 0, 0};  // the view inside the output rectangle: x, y (from the bottom), w, h
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;
    mth::Matrix4 camera = mth::Matrix4::Identity();
    mth::Matrix4 view = mth::Matrix4::Identity();
    Z3D_Camera lens;
    // The camera and view of the last view rendered (motion of the frame).
    mth::Matrix4 previousCamera = mth::Matrix4::Identity();
    mth::Matrix4 previousView = mth::Matrix4::Identity();

    // The projection of the viewport and its copy fitted to the viewport's
    // place in its target. In pixel mode: orthographic, left 0, right the
    // width, top 0, bottom the height, depth -1 to 1; otherwise the lens's.
    void ComputeProjection(mth::Matrix4& fitted, mth::Matrix4& projection, bool pixels);

    void CopyView(const uint64_t source[4]) {
        for (int i = 0; i < 4; ++i) viewWords[i] = source[i];
    }
    void CopyCamera(const mth::Matrix4& source) {
        camera = source;
        view = mth::MTH_Matrix4InvertOrtho(source);
    }
};
