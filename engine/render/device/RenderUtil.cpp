/*
 * Small maths, packing and profiling helpers. The profiler scope reads the global interface
 * pointer when it opens and again when it closes, so either end copes with no host attached. The
 * two D3DX wrappers only forward their arguments.
 */
#include "render/device/RenderUtil.h"

#include <d3dx9.h>

#include <cmath>

MeridanInterface* g_meridanInterface = nullptr;

float MTH_Clamp(float value, float minimum, float maximum) {
    // The upper bound is tested first, so with crossed bounds a value above both gives maximum.
    // NaN fails both tests and comes back unchanged.
    if (maximum - value < 0.0f) return maximum;
    if (value < minimum) return minimum;
    return value;
}

int32_t MTH_RoundToInt(float x) { return x > 0.0f ? int32_t(x + 0.5f) : int32_t(x - 0.5f); }

mth::Matrix4* MTH_Matrix4Copy(mth::Matrix4* destination, const mth::Matrix4* source) {
    *destination = *source;
    return destination;
}

mth::Vector3* MTH_Vec3Normalize(mth::Vector3* destination, const mth::Vector3* source) {
    *destination = mth::MTH_Normalized(*source);
    return destination;
}

uint32_t Z3D_PackSkinWeights(const float w[4]) {
    auto byte = [](float f) -> uint32_t {
        float scaled = f * 255.0f;
        // Out-of-range weights would make the conversion undefined.
        if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
        return uint32_t(int32_t(scaled)) & 0xFF;
    };
    const uint32_t w1 = byte(w[1]), w2 = byte(w[2]), w3 = byte(w[3]);
    // Byte 0 takes up what truncation lost, so the bytes add up to 255: weights 1-3 of 0.25, 0.25
    // and 0 become 63, 63 and 0 and leave 129. If those three exceed 255, the mask wraps the
    // result.
    const uint32_t w0 = (255u - w1 - w2 - w3) & 0xFF;
    return w0 | w1 << 8 | w2 << 16 | w3 << 24;
}

MeridanProfiler* Z3D_GetSimulationProfiler() { return g_meridanInterface ? g_meridanInterface->profiler : nullptr; }

MeridanWorld* Z3D_GetSimulationWorld() { return g_meridanInterface ? g_meridanInterface->world : nullptr; }

MeridanProfileScope::MeridanProfileScope(const MeridanProfileMarker& marker) {
    if (MeridanProfiler* p = Z3D_GetSimulationProfiler()) {
        marker_ = marker;
        active_ = true;
        p->BeginMarker(marker_.Id());
    }
}

MeridanProfileScope::~MeridanProfileScope() {
    // A scope opened without a profiler sends no end marker, even if one has been attached since.
    if (!active_) return;
    if (MeridanProfiler* p = Z3D_GetSimulationProfiler()) p->EndMarker(marker_.Id());
}

void MTH_UnpackColor(uint32_t color, float out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = float((color >> (8 * i)) & 0xFF) * (1.0f / 255.0f);
}

uint32_t MTH_PackColor(const float in[4]) {
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) {
        // NaN counts as 0.
        const float v = !(in[i] > 0.0f) ? 0.0f : in[i] > 1.0f ? 1.0f : in[i];
        // With v at most 1 the sum is at most 255.5, so the truncated value stays within its byte;
        // 0.5 gives 128.
        packed |= uint32_t(v * 255.0f + 0.5f) << (8 * i);
    }
    return packed;
}

mth::Matrix4* MTH_Matrix4Identity(mth::Matrix4* m) {
    *m = mth::Matrix4::Identity();
    return m;
}

D3DXFLOAT16* Z3D_Float32To16Array(D3DXFLOAT16* out, const float* in, uint32_t count) {
    return D3DXFloat32To16Array(out, in, count);
}

D3DXPLANE* Z3D_PlaneTransform(D3DXPLANE* out, const D3DXPLANE* plane, const D3DXMATRIX* matrix) {
    return D3DXPlaneTransform(out, plane, matrix);
}
