// Ambient cubes: the six axis colours of the cube lights around a point,
// and the small cube texture a material samples them from by normal.

#include <algorithm>
#include <cmath>

#include "render/scene/DeferredRenderer.h"
#include "render/device/GpuResource.h"
#include "render/scene/Light.h"
#include "render/device/RenderTargetPool.h"

namespace {

// Face direction D, column axis V, row axis U, in the cube map's face order.
constexpr float kFrames[6][3][3] = {
    {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}}, {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
};
constexpr uint32_t kSide = 4;
// The texture object's mark of an ambient-cube texture.
constexpr uint32_t kAmbientCubeFlag = 0x2000000;

float Sat(float x) { return std::clamp(x, 0.0f, 1.0f); }

// Truncates rather than rounds: 0.5 gives 127.
uint32_t Byte(float v) { return uint32_t(std::clamp(v * 255.0f, 0.0f, 255.0f)); }

}  // namespace

// The input holds the colours as +x, -x, +y, -y, +z, -z. Each texel's direction picks one side per
// axis and mixes those three colours.
void Z3D_AmbientCubeTexels(const float a[6][3], uint32_t out[6][16]) {
    for (uint32_t f = 0; f < 6; ++f) {
        const auto& [d, v, u] = kFrames[f];
        for (uint32_t j = 0; j < kSide; ++j)
            for (uint32_t i = 0; i < kSide; ++i) {
                // The steps run from -0.5 to 0.5 inclusive, so the outer texels lie on the cube's
                // edges instead of half a texel inside. Neighbouring faces therefore compute the
                // same direction, and the same colour, along a shared edge.
                const float s = float(i) / 3.0f - 0.5f, t = float(j) / 3.0f - 0.5f;
                float q[3];
                for (int k = 0; k < 3; ++k) q[k] = d[k] + 2 * s * v[k] + 2 * t * u[k];
                // Dividing by the sum of the absolute values makes the three weights add up to 1.
                // The first texel of the +x face has q = (1, 1, 1), a third each of +x, +y and +z.
                // The face direction contributes 1 or -1, so the sum is never 0.
                const float sum = std::fabs(q[0]) + std::fabs(q[1]) + std::fabs(q[2]);
                for (float& c : q) c /= sum;
                float colour[3] = {};
                for (int axis = 0; axis < 3; ++axis)
                    for (int c = 0; c < 3; ++c)
                        colour[c] += Sat(q[axis]) * a[2 * axis][c] + Sat(-q[axis]) * a[2 * axis + 1][c];
                // Component 0 goes to bits 16 to 23, the reverse of the light colours read below,
                // where it is the low byte.
                out[f][j * kSide + i] = Byte(colour[0]) << 16 | Byte(colour[1]) << 8 | Byte(colour[2]);
            }
    }
}

// Averages the cube lights that reach the point, each faded linearly with distance. The divisor is
// the number of lights, not the sum of weights: a single light with halfSize 10 at distance 5
// gives its colours at half strength. With no light in reach the result is black.
void Z3D_ComputeAmbientCube(Z3D_Visual* const* lights, uint32_t count, const mth::Vector3& point, float out[6][3]) {
    for (int f = 0; f < 6; ++f) out[f][0] = out[f][1] = out[f][2] = 0.0f;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const auto* l = dynamic_cast<const Z3D_Light*>(lights[i]);
        const auto* p = l && l->lightKind == Z3D_LightCube ? l->Params<Z3D_LightCubeParams>() : nullptr;
        if (!p) continue;
        const float r = p->halfSize, d = mth::MTH_Distance(l->worldMatrix.Translation(), point);
        // Rejects a zero size too, which keeps the division below defined.
        if (!(r > d)) continue;
        const float w = 1.0f - Sat(d / r);
        for (int f = 0; f < 6; ++f)
            for (int c = 0; c < 3; ++c) out[f][c] += float((p->cubeColors[f] >> (8 * c)) & 0xFF) / 255.0f * w;
        ++n;
    }
    if (n == 0) return;
    const float k = 1.0f / float(n);
    for (int f = 0; f < 6; ++f)
        for (float& c : out[f]) c *= k;
}

void Z3D_DeferredRenderer::ComputeAmbientCube(const mth::Vector3& point, float out[6][3]) const {
    const uint32_t b = Z3D_VisualCollector::L20;
    Z3D_ComputeAmbientCube(currentCollector ? currentCollector->Items(b) : nullptr, currentCollector ? currentCollector->Count(b) : 0, point,
                           out);
}

// The first call creates the texture in the caller's pointer; later calls only rewrite its texels.
// If creation fails the pointer stays null and the next call tries again.
void Z3D_DeferredRenderer::BuildAmbientCubeTexture(const float colours[6][3], Z3D_Texture*& texture) {
    if (!texture) {
        Z3D_TextureDesc desc;
        desc.flags = Z3D_TextureDesc::Sampled;
        desc.width = desc.height = kSide;
        desc.format = Z3D_TextureDesc::Pack(1, 6, 1, 0);
        Z3D_GpuTexture* gpu = Z3D_CreateGpuTexture(desc);
        if (!gpu) return;
        texture = new Z3D_Texture;
        texture->AttachGpuTexture(gpu);
        texture->flags |= Z3D_Texture::Cube | Z3D_Texture::NotLoaded;
        texture->mipLevels = texture->mipLevelsWanted = 1;
        if (!(texture->flags & kAmbientCubeFlag)) {
            texture->flags |= kAmbientCubeFlag;
            texture->UpdateSampler();
        }
    }
    auto* gpu = static_cast<Z3D_GpuTexture*>(texture->gpuTexture);
    if (!gpu) return;
    uint32_t texels[6][16];
    Z3D_AmbientCubeTexels(colours, texels);
    for (uint8_t f = 0; f < 6; ++f) {
        Z3D_LockRecord lock;
        lock.face = f;
        // A face that can't be locked keeps its old texels while the others are still updated.
        if (!gpu->Lock(lock)) continue;
        for (uint32_t j = 0; j < kSide; ++j) {
            // Rows are found through the pitch, since it may be larger than the 16 bytes of four
            // texels.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lock.data) + j * lock.rowPitch);
            for (uint32_t i = 0; i < kSide; ++i) row[i] = texels[f][j * kSide + i];
        }
        gpu->Unlock(lock);
    }
}

// Takes the pointer by value, so the caller has to clear its own copy: BuildAmbientCubeTexture
// treats a non-null pointer as a live texture.
void Z3D_DestroyAmbientCubeTexture(Z3D_Texture* texture) {
    if (!texture) return;
    if (auto* gpu = static_cast<Z3D_GpuTexture*>(texture->gpuTexture)) gpu->DropReference();
    delete texture;
}
