/*
 * Holds one capture request in shared state: a request fills it in, servicing completes it, and
 * the non-null callback marks it as busy in between.
 */
#include "render/device/Capture.h"

#include <cstring>
#include <vector>

namespace {
Z3D_CaptureState g_capture;
std::vector<uint8_t> g_buffer;
}  // namespace

Z3D_CaptureState& Z3D_GetCaptureState() { return g_capture; }

bool Z3D_RequestCapture(int32_t x, int32_t y, int32_t width, int32_t height, const void* viewPoint,
                        Z3D_CaptureCallback callback) {
    if (g_capture.pending != nullptr || callback == nullptr || width <= 0 || height <= 0) return false;
    g_capture.x = x;
    g_capture.y = y;
    g_capture.width = width;
    g_capture.height = height;
    g_capture.viewPoint = viewPoint;
    g_capture.source = nullptr;
    g_capture.bufferSize = 0;
    g_capture.pending = callback;
    return true;
}

void Z3D_ServiceCapture(const uint8_t* pixels) {
    Z3D_CaptureCallback callback = g_capture.pending;
    if (callback == nullptr) return;
    // Centred requests have no place to be centred in without a screen.
    if (g_capture.x < 0) g_capture.x = 0;
    if (g_capture.y < 0) g_capture.y = 0;
    // Four bytes a pixel: 640 by 480 gives 1228800. The caller's pixels must hold at least that
    // many bytes.
    g_capture.bufferSize = uint32_t(g_capture.width) * uint32_t(g_capture.height) * 4;
    g_buffer.assign(g_capture.bufferSize, 0);
    if (pixels != nullptr) std::memcpy(g_buffer.data(), pixels, g_capture.bufferSize);
    // The request stays pending while the callback runs, so a new one made from inside it is
    // refused. The pixels are freed afterwards, so the callback must copy what it wants to keep.
    callback(g_buffer.data());
    g_capture.pending = nullptr;
    g_buffer.clear();
    g_buffer.shrink_to_fit();
}
