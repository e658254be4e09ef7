/*
 * Shares a fixed set of shadow maps among the shadow-casting lights, works out how each light sees
 * its map, and hands the maps to a draw callback. AssignMaps runs first in a frame and links
 * lights to maps; RenderLightMaps then goes over the same lights, prepares each map's projection
 * through PrepareProjection and calls the callback. A link has two ends, the map's owner and one
 * of the light's two slots, and both must change together. Textures come from the render-target
 * pool when a map is given out, and stay with the map when its light changes. BlurVsm and
 * GenerateVsmMips turn the raw depth into the filtered variance texture.
 */
#include "render/scene/ShadowMaps.h"

#include <algorithm>
#include <cmath>

#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/scene/Light.h"
#include "render/device/RenderContext.h"
#include "render/scene/LightingPreset.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"

Z3D_ShadowMapManager* g_Z3D_ShadowMapManager = nullptr;

namespace {

constexpr uint32_t kDepth16 = 12, kSecondDepth = 13, kColourNoMemory = 22, kShadowDepth = 23, kG16R16 = 26,
                   kR5G6B5 = 14;
// Indexed by map type, so the order has to follow the type numbers, with the sun last.
constexpr const char* kSecondaryNames[4] = {"engine/ShadowMapSecondaryLow", "engine/ShadowMapSecondaryMedium",
                                            "engine/ShadowMapSecondaryHigh", "engine/ShadowMapSecondarySun"};

bool IsSquareKind(uint8_t kind) { return kind == Z3D_LightSpot || kind == Z3D_LightBoxDir; }

// Biases are divided by the map's side, which high resolution doubles. Doubling the result cancels
// that: 1/512 stays 1/512, since 2 * 1/1024 is the same.
float HighRes(float v, bool highResolution) { return highResolution ? 2.0f * v : v; }

// The light's sun block, or the current preset's when it overrides it.
bool SunBlock(const Z3D_Light& sun, Z3D_LightSunParams& out) {
    // Without a sun block the answer is false and the output is left untouched.
    const auto* own = sun.Params<Z3D_LightSunParams>();
    if (!own) return false;
    out = *own;
    const Z3D_LightingPreset& preset = Z3D_GetRenderer()->CurrentLightingPreset();
    // The preset counts only when both its category bit and its own enabled bit are set. Fields
    // not copied below keep the light's values.
    if ((preset.categories & 0x80000) && (preset.sun.enabled & 1)) {
        const Z3D_SunParams& s = preset.sun;
        out.cascadeCount = std::min<uint8_t>(s.cascadeCount, 4);
        out.cascadeStart = s.cascadeStart;
        out.sunLevel = s.level;
        out.maxShadowDist = s.maxShadowDistance;
        out.cascadeFactor = s.cascadeFactor;
        out.thresholdFarCulling = s.thresholdFarCulling;
        for (int i = 0; i < 3; ++i) {
            out.volumeMin[i] = s.volumeMin[i];
            out.volumeMax[i] = s.volumeMax[i];
        }
        for (int i = 0; i < 6; ++i) {
            out.shwBiasBaseVP[i] = s.perViewport[0][i];
            out.shwBiasSlopeVP[i] = s.perViewport[1][i];
            out.shwBiasDistVP[i] = s.perViewport[2][i];
            out.cascadeVP[i] = s.perViewport[3][i];
            out.sizeVP[i] = s.perViewport[4][i];
        }
    }
    return true;
}

// Snaps a light-space centre to whole texels.
float SnapToTexel(float centre, float texel) {
    // Truncation alone would make the cell around zero twice as wide, so negatives go one step
    // lower. With a texel of 0.5, a centre of 1.3 goes to 1.0 and one of -1.3 to -1.5. The texel
    // must not be zero; the caller checks that.
    const float q = centre / texel;
    float c = std::trunc(q);
    if (q < 0.0f) c -= 1.0f;
    return c * texel;
}

}  // namespace

void MTH_Vec3LerpClamped(mth::Vector3& out, const mth::Vector3& a, const mth::Vector3& b, float t) {
    // The negated test also catches NaN, which ends at b; a negative t ends at a.
    if (!(t >= 0.0f)) t = std::isnan(t) ? 1.0f : 0.0f;
    if (t > 1.0f) t = 1.0f;
    out = a + (b - a) * t;
}

// Side in texels of one square, by map type; for the sun this is one cascade, not the whole map.
// Type 2 gives 1024, or 2048 in high resolution, and an unknown type gives 0.
uint32_t Z3D_ShadowMapSide(uint32_t type, bool highResolution) {
    static constexpr uint32_t kSide[4] = {256, 512, 1024, 512};
    return type < 4 ? kSide[type] << (highResolution ? 1 : 0) : 0;
}

// Fills the cascade borders as fractions of the shadow distance, working back from the far end:
// each border is the next one divided by the factor times a cascade value, the first value serving
// the farthest split. With 3 cascades, a factor of 2 and values of 2 and 2, the divisor is 4 and
// the result is 0, 0.0625, 0.25, 1, 1.
void Z3D_SunSplitFractions(uint32_t count, float factor, const float cascadeValues[6], float out[5]) {
    count = std::min<uint32_t>(count, 4);
    for (uint32_t i = 0; i < 5; ++i) out[i] = 1.0f;
    for (uint32_t k = 1; k < count; ++k) {
        const float divisor = factor * cascadeValues[k - 1];
        // A zero or negative divisor would give no usable split: the cascade collapses.
        out[count - k] = divisor > 0.0f ? out[count - k + 1] / divisor : out[count - k + 1];
    }
    out[0] = 0.0f;
    // A divisor below 1 would push a border beyond the shadow distance; clamping keeps it at 1.
    for (uint32_t i = 0; i <= count; ++i) out[i] = std::clamp(out[i], 0.0f, 1.0f);
}

// Chooses the cascades to redraw this time (skip 0) and returns the counter to pass in next time.
// The cascades before the start are drawn on every call, and one of the rest takes its turn,
// nearer ones more often. With 4 cascades and a start of 2, cascade 0 is always drawn, and
// counters 0 to 3 add cascades 1, 2, 1 and 3.
uint32_t Z3D_SunCascadeSchedule(uint32_t count, uint32_t start, uint32_t counter, uint8_t skip[4]) {
    static constexpr uint8_t kRuler[16] = {0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4};
    for (uint32_t c = 0; c < 4; ++c) skip[c] = 1;
    count = std::min<uint32_t>(count, 4);
    if (count == 0) return 0;
    const uint32_t k = std::max<uint32_t>(1, std::min(count, start));
    for (uint32_t c = 0; c + 2 <= k; ++c) skip[c] = 0;
    // Over one period the ruler values reach at most count - k, so the index below ends at the
    // last cascade and never passes it.
    const uint32_t period = 1u << (count - k);
    skip[(k - 1) + kRuler[counter % period]] = 0;
    return (counter + 1) % period;
}

// ---- map ----

Z3D_ShadowMap::~Z3D_ShadowMap() {
    ReleaseTargets();
    delete[] slices;
    delete[] cullingVolumes;
}

// Starts the map without owner or textures. The texture pointers are cleared, not given back, so a
// map that still holds some needs ReleaseTargets first. The arrays are freed and made anew, so
// repeated calls do not leak them.
void Z3D_ShadowMap::Init(Z3D_ShadowMapManager* m, uint32_t type) {
    manager = m;
    owner = nullptr;
    seed = nullptr;
    depth = variance = staticDepth = nullptr;
    lastUsedFrame = 0;
    rollingCounter = 0;
    flags = type & TypeMask;
    delete[] slices;
    slices = new Z3D_ShadowSlice[AllocatedSlices()];
    delete[] cullingVolumes;
    cullingVolumes = type == SunType ? new Z3D_SunCullingVolume[MaxCascades] : nullptr;
    const bool hr = m && m->highResolution;
    width = uint16_t(Z3D_ShadowMapSide(type, hr));
    // The sun's cascades are stacked downwards in one texture, each a square as wide as the map.
    height = uint16_t(type == SunType ? width * MaxCascades : width);
    for (uint8_t& s : cascadeSkip) s = 0;
}

// Acquires the textures the map lacks; a map that already has depth is left alone. Failure shows
// as a null depth, which PrepareTargets tests.
void Z3D_ShadowMap::CreateTargets(bool wantVariance, bool staticCopy) {
    if (depth || !manager) return;
    Z3D_RenderTargetPool* pool = manager->Pool();
    if (!pool) return;
    uint32_t h = height, format = 0, targetFlags = 0;
    if (Type() == SunType) {
        if (wantVariance) {
            format = kShadowDepth;
            // With variance the sun's depth is a single square that the cascades share in turn,
            // while the variance texture holds all of them. Each cascade therefore has to go
            // through BlurVsm before the next is drawn over the square.
            h = std::min(width, height);
            flags |= SquareSun;
            targetFlags = 0x12000;
        } else {
            format = kSecondDepth;
            targetFlags = 0x13000;
        }
        // New textures hold no earlier cascades, so this flag makes SetupSunCascades draw all of
        // them once instead of following the rolling schedule.
        flags |= SunTargetsNew;
    } else if (manager->SupportsDepth16()) {
        format = kDepth16;
    } else {
        format = kSecondDepth;
        targetFlags = 0x12000;
    }
    depth = pool->Acquire("engine/RenderTargetID_ShadowMap", 0, width, h, format, 1, targetFlags, nullptr);
    if (staticCopy && manager->SupportsStatic()) {
        staticDepth =
            pool->Acquire("engine/RenderTargetID_ShadowMap_Static", 0, width, h, kShadowDepth, 1, 0x2000, nullptr);
        if (staticDepth) flags |= HasStatic;
    }
    // New textures hold nothing of the old owner's shadows, so its link is cut. This is why
    // targets are made before GiveToLight: done afterwards, the fresh link would be lost here.
    if (owner) {
        const uint32_t slot = Z3D_ShadowMapManager::SlotMap(owner, Z3D_ShadowMapManager::Cached) == this
                                  ? Z3D_ShadowMapManager::Cached
                                  : Z3D_ShadowMapManager::PerFrame;
        manager->ReleaseLightSlot(slot, owner);
    }
    if (Type() == SunType && wantVariance) {
        variance = pool->Acquire("engine/RenderTargetID_ShadowMapVSM", 0, width, height, kG16R16, 1, 0, nullptr);
        if (variance)
            flags |= HasVariance;
        else
            flags &= ~SquareSun;
    }
}

void Z3D_ShadowMap::ReleaseTargets() {
    Z3D_RenderTargetPool* pool = manager ? manager->Pool() : nullptr;
    for (Z3D_Texture** t : {&variance, &depth, &staticDepth}) {
        if (*t && pool) pool->GiveBack(t);
        *t = nullptr;
    }
    // The static flag follows its target: a map without one counts as per-frame.
    flags &= ~(HasVariance | SquareSun | HasStatic);
}

// Filters slice i in two passes: across from the depth texture into a temporary square, then down
// from there into the slice's part of the variance texture. It needs the slice's depth drawn and
// its viewport set, and returns without drawing when a texture or the effect is missing.
void Z3D_ShadowMap::BlurVsm(uint32_t i) {
    Z3D_RenderTargetPool* pool = manager ? manager->Pool() : nullptr;
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (!pool || !r || !d || !variance || !depth || !slices || i >= AllocatedSlices()) return;
    if (manager->effect == 255 || manager->effect == kZ3D_EffectNotFound) return;
    const uint32_t side = Type() == SunType ? std::min(width, height) : width;
    Z3D_Texture* temp =
        pool->Acquire("engine/RenderTargetID_ShadowMapVSMTemp", 0, side, side, kG16R16, 1, 0, nullptr);
    if (!temp) return;
    const Z3D_ShadowSlice& s = slices[i];
    const uint64_t defines = s.perspective ? 0 : manager->orthoDefine;
    d->SetCullMode(0);
    r->SetBlendState(0);
    r->SetDepthStencilState(3, 0);
    // Across: the raw depth into the temporary target.
    Z3D_RenderContext* c = r->PushRenderContextCopy();
    c->SetColorTarget(0, temp, 0, 0);
    c->SetDepthTarget(nullptr);
    c->SetViewport(0, 0, int32_t(side), int32_t(side), 0.0f, 1.0f);
    r->ApplyRenderContext();
    r->SetDepthStencilState(0, 0);
    r->BindTexture(0, depth, 0);
    // Texel size, then scale 1 and offset 0: this pass covers the whole source square.
    const float across[8] = {1.0f / float(side), 1.0f / float(side), 0, 0, 1, 1, 0, 0};
    d->SetVertexShaderConstants(21, across, 2);
    d->SetShaderKey(manager->effect, manager->techniques[0], defines, defines);
    Z3D_DrawScreenQuad();
    r->PopRenderContext();
    // Down: into the slice's square.
    c = r->PushRenderContextCopy();
    c->SetColorTarget(0, variance, 0, 0);
    c->SetDepthTarget(nullptr);
    c->SetViewport(int32_t(s.viewport[0]), int32_t(s.viewport[1]), int32_t(s.viewport[2]), int32_t(s.viewport[3]),
                   0.0f, 1.0f);
    r->ApplyRenderContext();
    r->SetDepthStencilState(0, 0);
    r->BindTexture(0, temp, 1);
    // An empty viewport would divide by zero below.
    const float sw = s.viewport[2] ? float(s.viewport[2]) : 1.0f, sh = s.viewport[3] ? float(s.viewport[3]) : 1.0f;
    // Scale and offset that map the slice's part of the tall texture onto the whole temporary
    // square. For a map 512 wide and 2048 high, the slice at y 1024 gets a vertical scale of 4 and
    // an offset of -2, so 0.5 to 0.75 becomes 0 to 1.
    const float down[8] = {1.0f / float(side), 1.0f / float(side), 0, 0, float(width) / sw, float(height) / sh,
                           -float(s.viewport[0]) / sw, -float(s.viewport[1]) / sh};
    d->SetVertexShaderConstants(21, down, 2);
    d->SetShaderKey(manager->effect, manager->techniques[2], defines, defines);
    Z3D_DrawScreenQuad();
    // The temporary texture is unbound before it goes back to the pool, where another user may get
    // it as a target.
    r->BindTexture(0, nullptr, 0);
    r->PopRenderContext();
    r->ApplyRenderContext();
    pool->GiveBack(&temp);
}

// Fills the smaller levels of the variance texture, each drawn from the one above it, so the loop
// must run upwards and level 0 must already be finished by BlurVsm for every slice.
void Z3D_ShadowMap::GenerateVsmMips() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    auto* gpu = variance ? static_cast<Z3D_GpuTexture*>(variance->gpuTexture) : nullptr;
    if (!r || !d || !gpu || !gpu->BaseTexture() || !manager) return;
    if (manager->effect == 255 || manager->effect == kZ3D_EffectNotFound) return;
    if (manager->techniques[3] == 143 || manager->techniques[3] == kZ3D_TechniqueNotFound) return;
    // The device makes the levels by itself when it can and the texture was created for it.
    if (d->HasAutoMipmaps() && (gpu->desc.flags & Z3D_TextureDesc::AutoMips)) return;
    const uint32_t levels = gpu->BaseTexture()->GetLevelCount();
    for (uint32_t i = 1; i < levels; ++i) {
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, variance, uint16_t(i), 0);
        r->ApplyRenderContext();
        r->SetBlendState(0);
        r->SetDepthStencilState(0, 0);
        r->BindTexture(0, variance, 7);
        // Tells the shader which level to read: the one just above the level being drawn.
        const float source[4] = {0.0f, 0.0f, 0.0f, float(i - 1)};
        d->SetVertexShaderConstants(20, source, 1);
        d->SetShaderKey(manager->effect, manager->techniques[3], 0, 0);
        Z3D_DrawScreenQuad();
        r->BindTexture(0, nullptr, 0);
        r->EditRenderContext();
        r->PopRenderContext();
    }
    r->ApplyRenderContext();
}

// Drops the slices' view records. At least one slice is reset even when the count is still 0, as
// it is before the first projection setup.
void Z3D_ShadowMap::InvalidateSlices() {
    if (!slices) return;
    const uint32_t n = std::min(std::max<uint32_t>(SliceCount(), 1), AllocatedSlices());
    for (uint32_t i = 0; i < n; ++i) slices[i].viewRecord = -1;
}

// The texture that shaders read: the static copy while DrawStatic is set, otherwise variance
// before plain depth. The result is null when the chosen texture was never made.
Z3D_Texture* Z3D_ShadowMap::GetSampledTexture() const {
    if (flags & DrawStatic) return staticDepth;
    return variance ? variance : depth;
}

// Sets up the slices once per frame; AssignMaps clears the Prepared flag. For the sun a second run
// would also advance the rolling schedule, so the cascades marked for drawing would no longer be
// the ones meant for this frame.
void Z3D_ShadowMap::PrepareProjection() {
    if ((flags & Prepared) || !owner) return;
    flags |= Prepared;
    if (owner->lightKind != Z3D_LightSun) {
        SetupLightProjection();
        return;
    }
    Z3D_LightSunParams p;
    if (!SunBlock(*owner, p)) return;
    // The camera's values come from its projection: near, vertical field of view, aspect.
    const Z3D_Renderer* r = Z3D_GetRenderer();
    // With depth running from 0 to 1, the near distance is -m[3][2] / m[2][2]: near 0.1 and far
    // 100 give 1.001 and -0.1001, hence 0.1. An m[1][1] of 1 means a 90 degree field of view. The
    // fallbacks apply where an element is zero.
    const mth::Matrix4& proj = r->projection;
    const float fov = proj.m[1][1] != 0.0f ? 2.0f * std::atan(1.0f / proj.m[1][1]) : 1.2f;
    const float aspect = proj.m[0][0] != 0.0f ? proj.m[1][1] / proj.m[0][0] : 1.0f;
    const float nearDistance = proj.m[2][2] != 0.0f ? -proj.m[3][2] / proj.m[2][2] : 0.05f;
    SetupSunCascades(r->inverseView, nearDistance, fov, aspect, p);
}

// Sets up the single slice of a spot or box light: a perspective view for the spot, a parallel one
// for the box.
void Z3D_ShadowMap::SetupLightProjection() {
    if (!owner || !slices) return;
    const bool hr = manager && manager->highResolution;
    flags = (flags & ~SliceMask) | (1u << SliceShift);
    Z3D_ShadowSlice& s = slices[0];
    const uint32_t classSide = Z3D_ShadowMapSide(std::min<uint32_t>(owner->currentShadowSizeClass, 2), hr);
    // A light may hold a map larger than its size class, as when it gets the spare from
    // AssignMaps. It then uses only the top left square of its own size.
    const uint32_t side = std::min<uint32_t>(width, classSide);
    s.viewport[0] = s.viewport[1] = 0;
    s.viewport[2] = s.viewport[3] = side;
    s.farCulling = 0.0f;
    s.lightView = owner->GetShadowFrame();
    // The scale is stored in 64ths, so 64 leaves the bias unchanged.
    const float biasScale = float(owner->record.shadowBiasScale) / 64.0f;
    if (owner->lightKind == Z3D_LightSpot) {
        const auto* p = owner->Params<Z3D_LightSpotParams>();
        const float farRadius = p ? p->farSphere.radius : 0.0f, bigAlpha = p ? p->bigAlpha : 0.0f;
        s.perspective = 1;
        s.fieldOfView = 2.0f * bigAlpha;
        s.aspect = 1.0f;
        s.nearDistance = farRadius * 0.01f;
        s.farDistance = farRadius;
        // Half a texel's width at distance 1. A half angle of 45 degrees on a side of 512 gives
        // 1/512 before the light's scale.
        s.bias[0] = s.bias[1] = HighRes(std::tan(bigAlpha) / float(side) * biasScale, hr);
        s.bias[2] = 0.001f;
    } else {
        const auto* p = owner->Params<Z3D_LightBoxDirParams>();
        const float x = p ? p->farHalf[0] : 0.0f, y = p ? p->farHalf[1] : 0.0f, z = p ? p->farHalf[2] : 0.0f;
        s.perspective = 0;
        // The box's y axis is its depth, and x and z span the map. The near plane sits just off
        // zero.
        s.farDistance = 2.0f * y;
        s.nearDistance = 2.0f * y * 0.0001f;
        s.left = -x;
        s.right = x;
        s.top = z;
        s.bottom = -z;
        s.bias[0] = 0.035f;
        // Half a texel of the wider side, in world units, as for the spot at distance 1.
        s.bias[1] = HighRes(std::max(x, z) / float(side) * biasScale, hr);
        s.bias[2] = 0.001f;
        lightDirection = owner->worldMatrix.Row(1);
    }
    // Maps clip space onto the used square and flips y. A 256 square in a 1024 map gives f = 0.25,
    // so x from -1 to 1 becomes 0 to 0.25.
    const float f = width ? float(side) / float(width) : 0.0f;
    s.textureMatrix = mth::Matrix4::Identity();
    s.textureMatrix.m[0][0] = 0.5f * f;
    s.textureMatrix.m[1][1] = -0.5f * f;
    s.textureMatrix.m[3][0] = 0.5f * f;
    s.textureMatrix.m[3][1] = 0.5f * f;
    s.textureMatrix.m[3][3] = 1.0f;
}

// Splits the camera's view, out to the shadow distance, into cascades and fits a light-space
// square round each. Skipped cascades keep their previous square, bias and texture mapping,
// because those belong to the picture still in the map. The light view is rescaled last, after the
// slices and culling volumes have used it in world units.
void Z3D_ShadowMap::SetupSunCascades(const mth::Matrix4& camera, float nearDistance, float verticalFov, float aspect,
                                     const Z3D_LightSunParams& p) {
    if (!owner || !slices) return;
    const bool hr = manager && manager->highResolution;
    const uint32_t n = std::min<uint32_t>(p.cascadeCount, MaxCascades);
    // The count is stored before the early return, so a sun with 0 cascades is not drawn by
    // DrawMap.
    flags = (flags & ~SliceMask) | (n << SliceShift);
    if (n == 0) return;

    const float D = p.maxShadowDist;
    const mth::Vector3 X = camera.Row(0), Y = camera.Row(1), Z = camera.Row(2), E = camera.Row(3);
    // Half height and half width of the view at the shadow distance: 90 degrees, a distance of 100
    // and an aspect of 1.6 give 100 and 160.
    const float h = std::tan(verticalFov * 0.5f) * D, w = h * aspect;
    // Corners in the order -X-Y, +X-Y, -X+Y, +X+Y.
    mth::Vector3 farC[4], nearC[4];
    const float nearFraction = D > 0.0f ? std::clamp(nearDistance / D, 0.0f, 1.0f) : 0.0f;
    for (int i = 0; i < 4; ++i) {
        const float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f;
        farC[i] = E + Z * D + X * (sx * w) + Y * (sy * h);
        // The near corners lie on the same rays from the eye: near 0.1 at a shadow distance of 100
        // is a fraction of 0.001.
        MTH_Vec3LerpClamped(nearC[i], E, farC[i], nearFraction);
    }
    float s[5];
    Z3D_SunSplitFractions(n, p.cascadeFactor, p.cascadeVP, s);

    lightView = MTH_Matrix4InvertOrtho(owner->GetShadowFrame());
    lightDirection = owner->worldMatrix.Row(1);
    sunConstants[0] = 10.0f / 3.0f;
    sunConstants[1] = -20.0f / 3.0f - (80.0f / 3.0f) / float(width);
    sunConstants[2] = -(80.0f / 3.0f) * (1.0f + 4.0f / float(height));
    sunLevel = float(p.sunLevel) / 255.0f;

    // The rolling schedule keeps the cascades the main view drew in frames
    // before. An off-screen view draws every cascade for its own camera
    // over them and leaves the schedule as it was; the main view then draws
    // every cascade again.
    const Z3D_Renderer* r = Z3D_GetRenderer();
    const bool aside = r && (r->viewMode & Z3D_Renderer::FlagOffscreen);
    if (aside || (flags & (SunTargetsNew | SunRedrawnAside))) {
        for (uint8_t& b : cascadeSkip) b = 0;
        flags &= ~(SunTargetsNew | SunRedrawnAside);
        // Cleared above and set again only for an off-screen view, so the next main view sees it
        // and redraws every cascade.
        if (aside) flags |= SunRedrawnAside;
    } else {
        rollingCounter = Z3D_SunCascadeSchedule(n, p.cascadeStart, rollingCounter, cascadeSkip);
    }

    const mth::Vector3 centre = (mth::Vector3{p.volumeMin[0], p.volumeMin[1], p.volumeMin[2]} +
                                 mth::Vector3{p.volumeMax[0], p.volumeMax[1], p.volumeMax[2]}) *
                                0.5f;
    // One depth range serves all the cascades: the shadow distance either side of the volume's
    // centre. A centre depth of 50 and a distance of 200 give -150 to 250.
    const float centreDepth = MTH_MulPoint(centre, lightView).z;
    const float cascadeNear = centreDepth - D, cascadeFar = centreDepth + D;
    const float W = float(width), Wt = float(width), Ht = float(height);
    // The bias scale enters squared here, unlike for spots and boxes: 32 gives 0.25, not 0.5.
    const float q = (float(owner->record.shadowBiasScale) / 64.0f) * (float(owner->record.shadowBiasScale) / 64.0f);

    for (uint32_t c = 0; c < n; ++c) {
        Z3D_ShadowSlice& sl = slices[c];
        // The depth range is written before the skip test because it is common to all slices; what
        // follows is only for cascades drawn now.
        sl.nearDistance = cascadeNear;
        sl.farDistance = cascadeFar;
        if (cascadeSkip[c]) continue;
        sl.perspective = 0;
        sl.viewport[0] = 0;
        sl.viewport[1] = c * width;
        sl.viewport[2] = sl.viewport[3] = width;
        sl.farCulling = (s[c + 1] - s[c]) * p.thresholdFarCulling * D;
        const float x0 = 0.0f, y0 = float(c) * W;
        // Maps clip space to this cascade's square in the stacked texture. In a map 512 wide and
        // 2048 high, cascade 1 gets a y scale of -0.125 and an offset of 0.375, so y from 1 down
        // to -1 covers 0.25 to 0.5.
        sl.textureMatrix = mth::Matrix4::Identity();
        sl.textureMatrix.m[0][0] = 0.5f * W / Wt;
        sl.textureMatrix.m[1][1] = -0.5f * W / Ht;
        sl.textureMatrix.m[3][0] = (x0 + W * 0.5f) / Wt;
        sl.textureMatrix.m[3][1] = (y0 + W * 0.5f) / Ht;
        sl.negatedTextureOffset[0] = -sl.textureMatrix.m[3][0];
        sl.negatedTextureOffset[1] = -sl.textureMatrix.m[3][1];
        sl.lightView = lightView;

        mth::Vector3 corner[8];  // near 0-3, far 4-7, same order as the camera's corners
        for (int i = 0; i < 4; ++i) {
            MTH_Vec3LerpClamped(corner[i], nearC[i], farC[i], s[c]);
            MTH_Vec3LerpClamped(corner[4 + i], nearC[i], farC[i], s[c + 1]);
        }
        float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        for (const mth::Vector3& v : corner) {
            // The bounds in light space give only the centre of the square; its size comes from
            // the diagonals below.
            const mth::Vector3 l = MTH_MulPoint(v, lightView);
            minX = std::min(minX, l.x);
            maxX = std::max(maxX, l.x);
            minY = std::min(minY, l.y);
            maxY = std::max(maxY, l.y);
        }
        // Diagonals keep their length under any turn of the light: the
        // rectangle's size does not change as the camera turns.
        const float farDiagonal = std::sqrt(MTH_SqrNorm(corner[7] - corner[4]));
        const float bodyDiagonal = std::sqrt(MTH_SqrNorm(corner[3] - corner[4]));
        // No two corners are farther apart than the longer diagonal, so the extra tenth leaves
        // room on each side for the shift by up to a texel that snapping causes.
        const float S = 1.1f * std::max(farDiagonal, bodyDiagonal);
        const float t = W > 0.0f ? S / W : 0.0f;
        // Moving the square in whole texels keeps the texel grid fixed in the world, so shadow
        // edges do not shimmer as the camera moves.
        const float cx = t > 0.0f ? SnapToTexel((minX + maxX) * 0.5f, t) : 0.0f;
        const float cy = t > 0.0f ? SnapToTexel((minY + maxY) * 0.5f, t) : 0.0f;
        sl.left = cx - S * 0.5f;
        sl.right = cx + S * 0.5f;
        sl.top = cy + S * 0.5f;
        sl.bottom = cy - S * 0.5f;
        if (cullingVolumes)
            Z3D_BuildSunCullingVolume(corner, lightView, lightDirection, sl.left, sl.right, sl.bottom, sl.top,
                                      cascadeNear, cullingVolumes[c]);

        // World size of one texel; both biases grow with it, so the wide far cascades get more.
        const float u = std::max(sl.right - sl.left, sl.top - sl.bottom) / W;
        sl.bias[0] = HighRes(p.shwBiasBaseVP[c] * q * u, hr);
        sl.bias[1] = HighRes(p.shwBiasSlopeVP[c] * q * u, hr);
        sl.bias[2] = p.shwBiasDistVP[c] * 0.02f;
        sl.cascadeStart = s[c] * D;
        const float tsx = sl.textureMatrix.m[0][0], tsy = sl.textureMatrix.m[1][1];
        const float width_ = sl.right - sl.left, height_ = sl.top - sl.bottom;
        // Scale and offset join the projection and the texture matrix, taking light-space x and y
        // straight to texture coordinates. For a square from 0 to 100 with texture scale 0.5 and
        // offset 0.5, x gets 0.01 and 0, so 100 lands at 1.
        sl.lightToTextureScale[0] = width_ != 0.0f ? 2.0f / width_ * tsx : 0.0f;
        sl.lightToTextureScale[1] = height_ != 0.0f ? 2.0f / height_ * tsy : 0.0f;
        sl.lightToTextureOffset[0] =
            width_ != 0.0f ? tsx * (sl.right + sl.left) / (sl.left - sl.right) + sl.textureMatrix.m[3][0] : 0.0f;
        sl.lightToTextureOffset[1] =
            height_ != 0.0f ? tsy * (sl.top + sl.bottom) / (sl.bottom - sl.top) + sl.textureMatrix.m[3][1] : 0.0f;
    }
    // Light-space depth becomes 0..1 over the cascades' shared depth range.
    const float range = cascadeFar - cascadeNear;
    // Only the map's own matrix is rescaled; the slices keep the unscaled copy that fits their
    // near and far distances. With the range -150 to 250, depth 50 becomes 0.5. A shadow distance
    // of 0 leaves the matrix alone.
    if (range > 0.0f) {
        for (int i = 0; i < 3; ++i) lightView.m[i][2] /= range;
        lightView.m[3][2] = (lightView.m[3][2] - cascadeNear) / range;
    }
}

namespace {

struct Point2 {
    float x, y;
};

// Positive when o, a, b turn left, negative when they turn right, zero when they lie on one line.
float Cross(const Point2& o, const Point2& a, const Point2& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Counter-clockwise hull; points closer than the tolerance to an edge's line are dropped.
uint32_t Hull(Point2* p, uint32_t n, Point2* out) {
    // The two passes rely on this order, left to right and then upwards. The caller's array is
    // reordered, and n must be at least 1.
    std::sort(p, p + n, [](const Point2& a, const Point2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    constexpr float kTolerance = 0.0001f;
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        while (k >= 2 && Cross(out[k - 2], out[k - 1], p[i]) <= kTolerance) --k;
        out[k++] = p[i];
    }
    // The first pass built the lower edge; this one comes back along the upper edge. The lower
    // bound stops it from removing points of the finished lower edge.
    for (uint32_t i = n - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Cross(out[k - 2], out[k - 1], p[i]) <= kTolerance) --k;
        out[k++] = p[i];
    }
    // The second pass ends on the starting point again, so the repeat is dropped.
    return k > 1 ? k - 1 : k;
}

// The polygon's part on the inside of one side of the rectangle
// (axis 0: x, 1: y; keep values at most `limit` when `below`).
uint32_t ClipSide(const Point2* in, uint32_t n, Point2* out, int axis, float limit, bool below) {
    // Walks the edges, keeps the corners inside and adds a point wherever an edge crosses the
    // limit. Input and output must be different arrays. An empty polygon stays empty.
    auto value = [axis](const Point2& p) { return axis ? p.y : p.x; };
    auto inside = [&](const Point2& p) { return below ? value(p) <= limit : value(p) >= limit; };
    uint32_t m = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Point2& a = in[i];
        const Point2& b = in[(i + 1) % n];
        if (inside(a)) out[m++] = a;
        if (inside(a) != inside(b)) {
            // The ends lie on different sides of the limit, so their values differ and the
            // division is defined. From 0 to 10 with a limit of 4, t is 0.4.
            const float t = (limit - value(a)) / (value(b) - value(a));
            out[m++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        }
    }
    return m;
}

}  // namespace

// Builds a volume round everything that can cast a shadow into a cascade: the outline of its
// corners as seen from the light, cut to the map square and extended along the light's direction.
// Plane normals point outwards, so a positive distance means outside. The matrix must be the
// unscaled light view, since the near depth is in world units.
void Z3D_BuildSunCullingVolume(const mth::Vector3 corners[8], const mth::Matrix4& worldToLight,
                               const mth::Vector3& light, float left, float right, float bottom, float top,
                               float nearDepth, Z3D_SunCullingVolume& out) {
    out = Z3D_SunCullingVolume{};
    Point2 projected[8], hull[16], a[24], b[24];
    for (int i = 0; i < 8; ++i) {
        const mth::Vector3 l = MTH_MulPoint(corners[i], worldToLight);
        projected[i] = {l.x, l.y};
    }
    uint32_t n = Hull(projected, 8, hull);
    // The clips pass the polygon back and forth between the two arrays, and after the fourth it is
    // in a again. A convex polygon gains at most one point per side, so 8 corners become at most
    // 12.
    std::copy(hull, hull + n, a);
    n = ClipSide(a, n, b, 0, left, false);
    n = ClipSide(b, n, a, 0, right, true);
    n = ClipSide(a, n, b, 1, bottom, false);
    n = ClipSide(b, n, a, 1, top, true);
    n = std::min<uint32_t>(n, Z3D_SunCullingVolume::Capacity - 1);  // one plane goes to the sun side
    // Fewer than three points enclose no area; the volume then stays as it was reset.
    if (n < 3) return;
    const mth::Matrix4 lightToWorld = MTH_Matrix4InvertOrtho(worldToLight);
    mth::Vector3 centre{0, 0, 0};
    for (uint32_t i = 0; i < n; ++i) {
        out.points[i] = MTH_MulPoint(mth::Vector3{a[i].x, a[i].y, nearDepth}, lightToWorld);
        centre = centre + out.points[i];
    }
    centre = centre * (1.0f / float(n));
    out.pointCount = uint8_t(n);
    auto put = [&](uint32_t k, const mth::Vector3& normal, const mth::Vector3& through) {
        out.planes[k] = {normal.x, normal.y, normal.z,
                         -(normal.x * through.x + normal.y * through.y + normal.z * through.z)};
    };
    // Facing the sun: what lies between the sun and the near depth is outside.
    put(0, light * -1.0f, out.points[0]);
    out.planeCount = 1;
    for (uint32_t i = 0; i < n; ++i) {
        const mth::Vector3& p0 = out.points[i];
        const mth::Vector3 e = out.points[(i + 1) % n] - p0;
        // The cross product of the edge and the light's direction gives a side plane that runs
        // parallel to the light.
        mth::Vector3 normal{e.y * light.z - e.z * light.y, e.z * light.x - e.x * light.z, e.x * light.y - e.y * light.x};
        const float len = std::sqrt(MTH_SqrNorm(normal));
        // An edge without length has no plane, so there can be fewer planes than points plus one.
        if (len <= 0.0f) continue;
        normal = normal * (1.0f / len);
        const mth::Vector3 toCentre = centre - p0;
        // The order of the points does not settle which way the normal faces, so it is turned away
        // from the centre.
        if (normal.x * toCentre.x + normal.y * toCentre.y + normal.z * toCentre.z > 0.0f) normal = normal * -1.0f;
        put(out.planeCount++, normal, p0);
    }
}

// ---- manager ----

void Z3D_ShadowMapManager::Init(int32_t projectId, bool hr, Z3D_RenderTargetPool* pool) {
    g_Z3D_ShadowMapManager = this;
    highResolution = hr;
    pool_ = pool;
    // Project 1 uses the low type for the medium and high maps too, so each of its square maps has
    // the smallest side.
    const uint32_t small = projectId == 1 ? 0 : 1, big = projectId == 1 ? 0 : 2;
    for (Z3D_ShadowMap& m : low) m.Init(this, 0);
    for (Z3D_ShadowMap& m : medium) m.Init(this, small);
    high.Init(this, big);
    sunMap.Init(this, Z3D_ShadowMap::SunType);
    // A light that exists only to hold the spare map while AssignMaps runs.
    if (!scratch_) scratch_ = new Z3D_Light;
    effect = Z3D_FindEffect("lighting/shadowMap.fx");
    if (effect != kZ3D_EffectNotFound) {
        static constexpr const char* kTechniques[4] = {"tech_VSMFilterH_depth", "tech_VSMFilterH_g16r16",
                                                       "tech_VSMFilterV_g16r16", "tech_VSMGenMipmaps"};
        // BlurVsm and GenerateVsmMips pick these by index, so the order of the names matters.
        for (uint32_t i = 0; i < 4; ++i) techniques[i] = Z3D_FindTechnique(effect, kTechniques[i]);
        orthoDefine = Z3D_ShaderDefine::Find(effect, "ORTHO_SHADOW");
    }
}

void Z3D_ShadowMapManager::Destroy() {
    ReleaseTargets();
    delete scratch_;  // its spare was released with the targets' owners
    scratch_ = nullptr;
    if (g_Z3D_ShadowMapManager == this) g_Z3D_ShadowMapManager = nullptr;
}

Z3D_RenderTargetPool* Z3D_ShadowMapManager::Pool() const {
    if (pool_) return pool_;
    const Z3D_Renderer* r = Z3D_GetRenderer();
    return r ? r->targetPool : nullptr;
}

bool Z3D_ShadowMapManager::SupportsDepth16() const {
    const Z3D_RenderTargetPool* p = Pool();
    return p && p->support[1][kDepth16];
}

bool Z3D_ShadowMapManager::SupportsStatic() const {
    const Z3D_RenderTargetPool* p = Pool();
    return p && p->support[1][kShadowDepth];
}

// Links go first, so no light is left pointing at a map without textures. The map objects stay
// usable: PrepareTargets makes new textures at the next assignment.
void Z3D_ShadowMapManager::ReleaseTargets() {
    ReleaseAllAssignments();
    for (Z3D_ShadowMap& m : low) m.ReleaseTargets();
    for (Z3D_ShadowMap& m : medium) m.ReleaseTargets();
    high.ReleaseTargets();
    sunMap.ReleaseTargets();
    Z3D_RenderTargetPool* p = Pool();
    for (Z3D_Texture** t : {&secondary[0], &secondary[1], &secondary[2], &secondary[3], &extraTarget}) {
        if (*t && p) p->GiveBack(t);
        *t = nullptr;
    }
}

// Only the message pair 1, 1 is acted on. It cuts every link between lights and maps but keeps the
// textures.
int Z3D_ShadowMapManager::OnMessage(uint32_t a, uint32_t b) {
    if (a != 1 || b != 1) return 0;
    ReleaseAllAssignments();
    return 1;
}

Z3D_ShadowMap* Z3D_ShadowMapManager::SlotMap(const Z3D_Light* light, uint32_t slot) {
    if (!light) return nullptr;
    return static_cast<Z3D_ShadowMap*>(slot == Cached ? light->staticShadowMap : light->shadowMap);
}

// Cuts both ends of a link. The owner is cleared only if it is this light, so another light's
// claim on the map survives.
void Z3D_ShadowMapManager::ReleaseLightSlot(uint32_t slot, Z3D_Light* light) {
    Z3D_ShadowMap* m = SlotMap(light, slot);
    if (!m) return;
    if (m->owner == light) m->owner = nullptr;
    m->InvalidateSlices();
    (slot == Cached ? light->staticShadowMap : light->shadowMap) = nullptr;
}

void Z3D_ShadowMapManager::ReleaseAllAssignments() {
    auto release = [this](Z3D_ShadowMap& m) {
        Z3D_Light* o = m.owner;
        if (!o) return;
        // The slot that really holds it: a stale owner word frees nothing else.
        if (SlotMap(o, Cached) == &m) ReleaseLightSlot(Cached, o);
        if (SlotMap(o, PerFrame) == &m) ReleaseLightSlot(PerFrame, o);
        m.owner = nullptr;
    };
    for (Z3D_ShadowMap& m : low) release(m);
    for (Z3D_ShadowMap& m : medium) release(m);
    release(high);
    release(sunMap);
}

// Finds a map without taking it: a free one first, otherwise the one unused for longest, and never
// one already used this frame. At frame 8, owned maps last used in frames 7, 5 and 6 give the one
// from 5. Null means that all are busy.
Z3D_ShadowMap* Z3D_ShadowMapManager::PickFromPool(uint32_t sizeClass) {
    if (sizeClass >= Z3D_ShadowMap::SunType)
        return (sunMap.owner && sunMap.lastUsedFrame == frame) ? nullptr : &sunMap;
    Z3D_ShadowMap* pool = sizeClass == 0 ? low : sizeClass == 1 ? medium : &high;
    const uint32_t count = sizeClass == 0 ? LowCount : sizeClass == 1 ? MediumCount : 1;
    Z3D_ShadowMap* best = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        Z3D_ShadowMap& m = pool[i];
        if (!m.owner) return &m;
        if (m.lastUsedFrame < frame && (!best || m.lastUsedFrame < best->lastUsedFrame)) best = &m;
    }
    return best;
}

// Textures are replaced when their variance setting does not match the light's flag or the static
// copy is absent.
bool Z3D_ShadowMapManager::PrepareTargets(Z3D_ShadowMap* m, Z3D_Light* light) {
    const bool wantVariance = (light->record.flags & Z3D_Light::FlagVsm) != 0;
    if (((m->flags & Z3D_ShadowMap::HasVariance) != 0) != wantVariance || !m->staticDepth) m->ReleaseTargets();
    if (!m->depth) m->CreateTargets(wantVariance, true);
    return m->depth != nullptr;
}

// Links the map to the light, first removing it from whichever slot of the previous owner holds
// it. NewlyAssigned makes RenderLightMaps draw a cached map once; DrawStatic is cleared, so it
// must be set after this call.
void Z3D_ShadowMapManager::GiveToLight(Z3D_ShadowMap* m, uint32_t slot, Z3D_Light* light) {
    if (Z3D_Light* previous = m->owner) {
        if (SlotMap(previous, Cached) == m) ReleaseLightSlot(Cached, previous);
        if (SlotMap(previous, PerFrame) == m) ReleaseLightSlot(PerFrame, previous);
    }
    m->lastUsedFrame = frame;
    m->flags = (m->flags & ~Z3D_ShadowMap::DrawStatic) | Z3D_ShadowMap::NewlyAssigned;
    m->owner = light;
    (slot == Cached ? light->staticShadowMap : light->shadowMap) = m;
}

// The light's old map is released even when no new one is found, so after a failure the slot is
// empty.
Z3D_ShadowMap* Z3D_ShadowMapManager::AcquireMap(uint32_t sizeClass, uint32_t slot, Z3D_Light* light) {
    if (!light) return nullptr;
    Z3D_ShadowMap* m = PickFromPool(sizeClass);
    if (SlotMap(light, slot)) ReleaseLightSlot(slot, light);
    if (!m || !PrepareTargets(m, light)) return nullptr;
    GiveToLight(m, slot, light);
    return m;
}

// Hands out the maps for the frame: first to spots and boxes, then to the sun, and last the cached
// maps that mode 0 lights use beside their per-frame one. Lights nearer the front of the list win
// when maps run short.
void Z3D_ShadowMapManager::AssignMaps(Z3D_Light* const* lights, uint32_t count, const mth::Vector3& camera) {
    if (const Z3D_Renderer* r = Z3D_GetRenderer()) frame = r->frameCounter;
    auto startFrame = [this](Z3D_ShadowMap& m, bool pooled) {
        m.flags &= ~Z3D_ShadowMap::Prepared;
        // Per-frame links last one frame, while cached ones survive until they are evicted or no
        // longer fit.
        if (pooled && m.owner && SlotMap(m.owner, PerFrame) == &m) ReleaseLightSlot(PerFrame, m.owner);
    };
    for (Z3D_ShadowMap& m : low) startFrame(m, true);
    for (Z3D_ShadowMap& m : medium) startFrame(m, true);
    startFrame(high, true);
    startFrame(sunMap, false);

    // Takes the high map before any light can. While it is held, the high class has nothing free,
    // so the first spot or box light left without a map gets this one.
    if (Z3D_ShadowMap* spare = AcquireMap(2, PerFrame, scratch_)) spare->InvalidateSlices();

    auto casts = [](const Z3D_Light* l) { return l && (l->record.flags & Z3D_Light::FlagCastsShadows); };
    for (uint32_t i = 0; i < count; ++i) {
        Z3D_Light* l = lights[i];
        if (!casts(l) || !IsSquareKind(l->lightKind)) continue;
        l->UpdateShadowSizeClass(camera);
        const uint32_t cls = l->currentShadowSizeClass;
        Z3D_ShadowMap* held = nullptr;
        if (l->shadowMode == 1) {
            held = SlotMap(l, Cached);
            // Marking the map as used this frame keeps a later light from evicting it.
            if (held && held->Type() == cls)
                held->lastUsedFrame = frame;
            else
                held = AcquireMap(cls, Cached, l);
        } else {
            held = AcquireMap(cls, PerFrame, l);
        }
        if (held) {
            held->InvalidateSlices();
        } else if (Z3D_ShadowMap* spare = SlotMap(scratch_, PerFrame)) {
            // The spare moves over with both ends of its link set by hand, and always into the
            // per-frame slot, even for a light in mode 1.
            scratch_->shadowMap = nullptr;
            if (SlotMap(l, PerFrame)) ReleaseLightSlot(PerFrame, l);
            spare->owner = l;
            l->shadowMap = spare;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        Z3D_Light* l = lights[i];
        if (!casts(l) || l->lightKind != Z3D_LightSun) continue;
        l->currentShadowSizeClass = l->shadowSizeClass;
        const auto* block = l->Params<Z3D_LightSunParams>();
        // A sun without cascades has nothing to draw into.
        if (!block || block->cascadeCount == 0) continue;
        // There is one sun map, so the first sun that gets it keeps it for the frame.
        if (sunMap.owner && sunMap.lastUsedFrame == frame) continue;
        ReleaseLightSlot(PerFrame, l);
        if (!PrepareTargets(&sunMap, l)) continue;
        GiveToLight(&sunMap, PerFrame, l);
    }
    // This pass runs last, so the static copies only take maps the lights above did not use this
    // frame.
    for (uint32_t i = 0; i < count; ++i) {
        Z3D_Light* l = lights[i];
        if (!casts(l) || !IsSquareKind(l->lightKind) || l->shadowMode != 0) continue;
        Z3D_ShadowMap* cached = SlotMap(l, Cached);
        if (!cached || cached->Type() != l->currentShadowSizeClass)
            cached = AcquireMap(l->currentShadowSizeClass, Cached, l);
        if (!cached) continue;
        // Set after AcquireMap, which clears the flag on a map it gives out.
        cached->flags |= Z3D_ShadowMap::DrawStatic;
        cached->lastUsedFrame = frame;
        cached->InvalidateSlices();
    }
    // An unused spare is freed again, so no map stays tied to the scratch light.
    if (SlotMap(scratch_, PerFrame)) ReleaseLightSlot(PerFrame, scratch_);
}

void Z3D_ShadowMapManager::DrawMap(Z3D_Light* light, Z3D_ShadowMap* m) {
    // Must come before the slice test, because the setup is what stores the slice count.
    m->PrepareProjection();
    if (draw && m->SliceCount() > 0) draw(drawUser, light, m);
}

// Draws the assigned maps, so AssignMaps has to run first with the same lights. What is drawn
// depends on the light's kind and shadow mode.
void Z3D_ShadowMapManager::RenderLightMaps(Z3D_Light* const* lights, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        Z3D_Light* l = lights[i];
        if (!l || !(l->record.flags & Z3D_Light::FlagCastsShadows)) continue;
        Z3D_ShadowMap* perFrame = SlotMap(l, PerFrame);
        Z3D_ShadowMap* cached = SlotMap(l, Cached);
        // A cached map is drawn only once after it is given out and then reused until it changes
        // hands.
        auto drawCachedIfNew = [&] {
            if (!cached || !(cached->flags & Z3D_ShadowMap::NewlyAssigned)) return;
            cached->flags &= ~Z3D_ShadowMap::Prepared;
            DrawMap(l, cached);
            cached->flags &= ~Z3D_ShadowMap::NewlyAssigned;
        };
        if (l->lightKind == Z3D_LightSun) {
            if (perFrame) DrawMap(l, perFrame);
            continue;
        }
        if (!IsSquareKind(l->lightKind)) continue;
        switch (l->shadowMode) {
            case 0:
                if (!perFrame) break;
                drawCachedIfNew();
                // The callback can reach the cached map through the seed while it draws the
                // per-frame one. That is why the cached map is drawn first, and the seed is
                // withdrawn straight after.
                if (cached) perFrame->seed = cached;
                DrawMap(l, perFrame);
                perFrame->seed = nullptr;
                break;
            case 1:
                drawCachedIfNew();
                // Without a cached map, a mode 1 light may still hold the spare in its per-frame
                // slot, which is drawn anew every time.
                if (!cached && perFrame) DrawMap(l, perFrame);
                break;
            case 2:
                if (perFrame) DrawMap(l, perFrame);
                break;
            default: break;
        }
    }
}

// Returns a colour target that fits the depth of the given map type, made on first use and then
// kept. Null comes back for an unknown type, without a pool, or when the pool cannot supply one.
Z3D_Texture* Z3D_ShadowMapManager::GetSecondaryTarget(uint32_t type) {
    if (type > Z3D_ShadowMap::SunType) return nullptr;
    Z3D_RenderTargetPool* p = Pool();
    if (!p) return nullptr;
    const uint32_t side = Z3D_ShadowMapSide(type, highResolution);
    uint32_t h = side;
    if (type == Z3D_ShadowMap::SunType) {
        // With variance the sun's depth is one square, without it the full stack. A target of the
        // other height is given back, and the test below relies on GiveBack having cleared the
        // pointer.
        h = (sunMap.flags & Z3D_ShadowMap::HasVariance) ? side : side * Z3D_ShadowMap::MaxCascades;
        if (secondary[type] && secondary[type]->height != h) p->GiveBack(&secondary[type]);
    }
    if (!secondary[type]) {
        const uint32_t format = p->support[1][kColourNoMemory] ? kColourNoMemory : kR5G6B5;
        secondary[type] = p->Acquire(kSecondaryNames[type], 0, side, h, format, 1, 0, nullptr);
    }
    return secondary[type];
}
