#pragma once

// The viewport record as the device layer uses it: the output rectangle in
// its first four words, the view words behind them, the current target size
// and the camera.

#include <cstdint>

#include "core/math/Matrix4.h"

struct Z3D_Viewport {
    int32_t rect[4] = {0, 0, 0, 0};  // x, y, width, height in pixels
    uint64_t viewWords[4] = {0, 0, 0, 0};
    int32_t viewRect[4] = {0, 0, 0, 0};  // the view inside the output rectangle: x, y (from the bottom), w, h
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;
    mth::Matrix4 camera = mth::Matrix4::Identity();
    mth::Matrix4 view = mth::Matrix4::Identity();
    // The camera and view of the last view rendered (motion of the frame).
    mth::Matrix4 previousCamera = mth::Matrix4::Identity();
    mth::Matrix4 previousView = mth::Matrix4::Identity();

    void CopyView(const uint64_t source[4]) {
        for (int i = 0; i < 4; ++i) viewWords[i] = source[i];
    }
    void CopyCamera(const mth::Matrix4& source) {
        camera = source;
        view = mth::MTH_Matrix4InvertOrtho(source);
    }
};
