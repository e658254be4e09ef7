#pragma once

// Small helpers the renderer and its callers share: scalar and matrix
// helpers, vertex-attribute packing, the profiler scope of the simulation
// interface and the parameter accessors of lights.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Scalar.h"
#include "core/math/Vector3.h"
#include "meridan/MeridanInterface.h"

float MTH_Clamp(float value, float minimum, float maximum);
// Halves away from zero.
int32_t MTH_RoundToInt(float x);
mth::Matrix4* MTH_Matrix4Copy(mth::Matrix4* destination, const mth::Matrix4* source);
// A zero-length source gives (0, 0, 0).
mth::Vector3* MTH_Vec3Normalize(mth::Vector3* destination, const mth::Vector3* source);

// One component from -1..1 into a byte, rounded to nearest even as the FPU
// rounds, saturated; NaN packs as 0. Inline: the particle builders pack
// five words a quad.
inline uint32_t Z3D_PackUnit(float v) {
    const float f = (v * 0.5f + 0.5f) * 255.0f;
    if (!(f > 0.0f)) return 0;
    if (f >= 255.0f) return 255;
    // Below 2^23 the sum has no fraction bits left: it rounds in the FPU's
    // mode, as nearbyint does, without the library call.
    return uint32_t((f + 8388608.0f) - 8388608.0f);
}
// x, y, z from -1..1 into bytes 0-2 (rounded, saturated); byte 3 is 0.
inline uint32_t Z3D_PackUnitVector3(const mth::Vector3& v) {
    return Z3D_PackUnit(v.x) | Z3D_PackUnit(v.y) << 8 | Z3D_PackUnit(v.z) << 16;
}
// As above with byte 3 = 255 when w > 0.
inline uint32_t Z3D_PackVector4(const float v[4]) {
    const uint32_t w = v[3] * 0.5f + 0.5f > 0.5f ? 255u : 0u;
    return Z3D_PackUnit(v[0]) | Z3D_PackUnit(v[1]) << 8 | Z3D_PackUnit(v[2]) << 16 | w << 24;
}
// Weights 1-3 into bytes 1-3, byte 0 the rest of 255; weight 0 is not read.
uint32_t Z3D_PackSkinWeights(const float w[4]);

struct D3DXFLOAT16;
struct D3DXPLANE;
struct D3DXMATRIX;
// The renderer's one way to the two D3DX helpers; their answers.
D3DXFLOAT16* Z3D_Float32To16Array(D3DXFLOAT16* out, const float* in, uint32_t count);
D3DXPLANE* Z3D_PlaneTransform(D3DXPLANE* out, const D3DXPLANE* plane, const D3DXMATRIX* matrix);

// The global interface pointer: null when no host is attached.
extern MeridanInterface* g_meridanInterface;

MeridanProfiler* Z3D_GetSimulationProfiler();
MeridanWorld* Z3D_GetSimulationWorld();

struct MeridanProfileMarker {
    uint32_t words[2] = {0, 0};
    uint64_t Id() const { return uint64_t(words[1]) << 32 | words[0]; }
};

class MeridanProfileScope {
public:
    explicit MeridanProfileScope(const MeridanProfileMarker& marker);
    ~MeridanProfileScope();
    MeridanProfileScope(const MeridanProfileScope&) = delete;
    MeridanProfileScope& operator=(const MeridanProfileScope&) = delete;

private:
    MeridanProfileMarker marker_;
    bool active_ = false;
};

// The colour's bytes, lowest first, each / 255.
void MTH_UnpackColor(uint32_t color, float out[4]);
// The reverse: each float held to 0..1 and rounded into its byte.
uint32_t MTH_PackColor(const float in[4]);

// Sets the matrix to the identity and answers it.
mth::Matrix4* MTH_Matrix4Identity(mth::Matrix4* m);
