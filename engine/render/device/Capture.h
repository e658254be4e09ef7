#pragma once
// Screen and view-point captures for photos: one capture in flight at a
// time, completed from the renderer's frame processing with 32-bit pixels.

#include <cstdint>

// Called with the captured pixels (4 bytes a pixel, rows top first); the
// buffer is the renderer's and may be converted in place.
using Z3D_CaptureCallback = void (*)(uint8_t* pixels);

struct Z3D_CaptureState {
    int32_t width = 0;   // of the captured image
    int32_t height = 0;
    uint32_t bufferSize = 0;  // bytes of the capture buffer
    Z3D_CaptureCallback pending = nullptr;  // non-null while a capture is in progress
    // The request.
    int32_t x = 0, y = 0;
    const void* viewPoint = nullptr;
    void* source = nullptr;  // the texture read (null: the back buffer)
};

Z3D_CaptureState& Z3D_GetCaptureState();

// Asks for a capture of the rectangle of the screen (-1 in x or y centres
// it); the renderer reads it back at its next present. The view point is
// kept for the caller: no view of it is rendered, the screen is captured.
// False, and nothing changes, while one is pending.
bool Z3D_RequestCapture(int32_t x, int32_t y, int32_t width, int32_t height, const void* viewPoint,
                        Z3D_CaptureCallback callback);

// A frame without a device: completes a pending capture with the given
// pixels of the requested size (null: black), then clears the request.
void Z3D_ServiceCapture(const uint8_t* pixels = nullptr);
