/*
 * Picks the lights that reach a visual and turns them into shader constants. GatherLights filters
 * the active list by switch, mask and bounds, sorts the survivors by kind into a few fixed slots,
 * then fills the packet's block and sets or clears its defines. The attenuation helpers reduce
 * radii, angles and box extents to factors a shader can apply with a multiply and an add. The sun
 * takes a separate path: GatherLights only switches its defines, while SetSunAndAmbient computes
 * its constants and uploads them to the global device.
 */
#include "render/device/ForwardLighting.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/device/Device.h"
#include "render/device/RenderUtil.h"
#include "render/scene/Light.h"

namespace {

Z3D_ForwardLighting* g_forwardLighting = nullptr;

void Vec(const mth::Vector3& v, float w, float out[4]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = w;
}

mth::Vector3 Row(const mth::Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// The visual's world bounds: a sphere for an isotropic volume, else a box.
struct VisualBounds {
    // Says which of the two volumes below is filled in; the other stays at its default and must
    // not be tested.
    bool sphere = false;
    Sphere world;
    mth::Box box;
};

bool Touches(const Z3D_Light& light, const VisualBounds& v) {
    const BoundingVolume* volume = light.boundingVolume;
    // A light without a volume has no limits and reaches every visual.
    if (volume == nullptr) return true;
    return v.sphere ? volume->IntersectsSphere(light.worldMatrix, v.world)
                    : volume->IntersectsBox(light.worldMatrix, v.box);
}

// Light colours are 0x00RRGGBB.

// The radii and cone angles the attenuations read, from the light's block.
struct Falloff {
    float nearRadius = 0.0f, farRadius = 0.0f, innerAngle = 0.0f, outerAngle = 0.0f;
};
Falloff FalloffOf(const Z3D_Light& l) {
    Falloff f;
    // Spot and omni blocks hold their radii in different types, so the light's kind has to be
    // checked before the block is read as a spot's. Angles stay 0 for an omni light.
    if (const auto* s = l.lightKind == Z3D_LightSpot ? l.Params<Z3D_LightSpotParams>() : nullptr) {
        f = {s->nearSphere.radius, s->farSphere.radius, s->littleAlpha, s->bigAlpha};
    } else if (const auto* o = l.Params<Z3D_LightOmniParams>()) {
        f.nearRadius = o->nearSphere.radius;
        f.farRadius = o->farSphere.radius;
    }
    return f;
}

// The spans below are kept at least 0.001 wide and worked out in double:
// in float, far - 0.001 rounds to far once far passes some 16000, and a
// span of zero made the constants infinite.
constexpr double kMinSpan = 0.001;

float FiniteFloat(double v) {
    // NaN is caught first because clamp would pass it through. The clamp comes before the
    // narrowing, since a double beyond float's range has no defined conversion.
    if (std::isnan(v)) return 0.0f;
    return float(std::clamp(v, -double(FLT_MAX), double(FLT_MAX)));
}

// Far minus near, with near at most far - 0.001.
double Span(double nearValue, double farValue) { return std::max(farValue - nearValue, kMinSpan); }

// Falloffs per axis and the inverted, transposed box matrix scaled by them.
void BoxConstants(const mth::Matrix4& box, const float* nearExtent, const float* farExtent, float falloff[4],
                  float rows[3][4]) {
    for (int k = 0; k < 3; ++k) {
        // The factor is -far / (far - near): half extents of 3 and 4 give -4 / 1 = -4. Equal
        // extents use the minimum span instead of dividing by zero.
        falloff[k] = FiniteFloat(-double(farExtent[k]) / Span(nearExtent[k], farExtent[k]));
    }
    mth::Matrix4 inverse;
    // A box matrix that cannot be inverted, such as one with a zero axis, falls back to identity
    // so that the rows stay defined.
    if (!mth::MTH_Matrix4InvertAffine(inverse, box)) inverse = mth::Matrix4::Identity();
    inverse.m[0][3] = inverse.m[1][3] = inverse.m[2][3] = 0.0f;
    inverse.m[3][3] = 1.0f;
    mth::Matrix4 transposed;
    mth::MTH_Matrix4Transpose(transposed, inverse);
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 4; ++c) rows[k][c] = transposed.m[k][c];
        // Only the three axis components are scaled. The fourth, which the transpose took from the
        // inverse's translation row, keeps its value.
        for (int c = 0; c < 3; ++c) rows[k][c] *= falloff[k];
    }
}

void Switch(Z3D_ForwardLightTarget* packet, uint64_t mask, bool on) {
    // Both shader masks change together. Clearing matters as much as setting, since a packet may
    // still carry bits from earlier use; a zero mask changes nothing.
    for (uint64_t& d : packet->defines) d = on ? (d | mask) : (d & ~mask);
}

}  // namespace

void Z3D_RadialAttenuation(float nearRadius, float farRadius, float out[2]) {
    // Radii below zero are zero, so that R^2 - r'^2 = g (2R - g) stays above zero.
    const double R = std::max(double(farRadius), kMinSpan);
    const double g = Span(std::max(double(nearRadius), 0.0), R);
    // This is R^2 - r^2 written as a product, which keeps precision when the radii are close. For
    // near 3 and far 5, g = 2 and span = 2 * (10 - 2) = 16, so the factors are -1/16 and 25/16: 1
    // at distance 3, 0 at distance 5.
    const double span = g * (2.0 * R - g);
    out[0] = FiniteFloat(-1.0 / span);
    out[1] = FiniteFloat(R * R / span);
}

void Z3D_ConeAttenuation(float innerAngle, float outerAngle, float out[2]) {
    const double o = std::clamp(double(outerAngle), kMinSpan, std::numbers::pi);
    const double i = std::clamp(double(innerAngle), 0.0, o - kMinSpan);
    // cos o - cos i without the cancellation of two cosines near 1.
    const double span = -2.0 * std::sin((o + i) / 2) * std::sin((o - i) / 2);
    // The span is negative, so the cosine's factor is positive. For inner 0 and outer 60 degrees
    // the span is 0.5 - 1 = -0.5, giving 2 and -1: 1 on the axis, 0 at the outer cone.
    out[0] = FiniteFloat(-1.0 / span);
    out[1] = FiniteFloat(std::cos(o) / span);
}

void Z3D_ForwardLighting::Register() { g_forwardLighting = this; }

void Z3D_ForwardLighting::Unregister() {
    // The check keeps an object that was already replaced from removing its successor.
    if (g_forwardLighting == this) g_forwardLighting = nullptr;
}

Z3D_ForwardLighting* Z3D_ForwardLighting::Global() { return g_forwardLighting; }

void Z3D_ForwardLighting::GatherLights(const Z3D_LitVisual& visual, Z3D_ForwardLightTarget* packet) const {
    Z3D_ForwardLightBlock* b = packet->block;
    VisualBounds bounds;
    if (visual.volume) {
        bounds.sphere = (visual.volume->flags & BoundingVolume::IsotropicFlag) != 0;
        if (bounds.sphere) visual.volume->ToWorldSphere(visual.transform, bounds.world);
        else visual.volume->ToWorldBox(visual.transform, bounds.box);
    }

    const Z3D_Light* omni[4] = {};
    const Z3D_Light* spot[2] = {};
    const Z3D_Light* box[1] = {};
    const Z3D_Light* env[2] = {};
    uint32_t nOmni = 0, nSpot = 0, nBox = 0, nEnv = 0;
    // Slots are filled in list order without ranking by distance or brightness, so a fifth omni
    // light that touches the visual is dropped.
    for (uint32_t i = 0; i < activeCount; ++i) {
        const Z3D_Light* l = activeLights[i];
        // Flag bit 0 is the light's switch.
        if (l == nullptr || !(l->record.flags & Z3D_Light::FlagEnabled) || (l->record.lightMask & visual.lightMask) == 0)
            continue;
        if (visual.volume && !Touches(*l, bounds)) continue;
        switch (l->lightKind) {
        // A light whose parameter block is missing takes no slot, which is why the loops below can
        // dereference the box blocks without a check.
        case Z3D_LightOmni: if (nOmni < 4 && l->Params<Z3D_LightOmniParams>()) omni[nOmni++] = l; break;
        case Z3D_LightSpot: if (nSpot < 2 && l->Params<Z3D_LightSpotParams>()) spot[nSpot++] = l; break;
        case Z3D_LightBoxDir: if (nBox < 1 && l->Params<Z3D_LightBoxDirParams>()) box[nBox++] = l; break;
        case Z3D_LightBoxEnv: if (nEnv < 2 && l->Params<Z3D_LightBoxEnvParams>()) env[nEnv++] = l; break;
        default: break;
        }
    }

    for (uint32_t i = 0; i < nOmni; ++i) {
        const Z3D_Light& l = *omni[i];
        l.GetShadedColor(b->omniColor[i]);
        Vec(Row(l.worldMatrix, 3), 1, b->omniPosition[i]);
        const Falloff f = FalloffOf(l);
        Z3D_RadialAttenuation(f.nearRadius, f.farRadius, b->omniAttenuation[i]);
    }
    for (uint32_t i = 0; i < nSpot; ++i) {
        const Z3D_Light& l = *spot[i];
        l.GetShadedColor(b->spotColor[i]);
        Vec(Row(l.worldMatrix, 3), 1, b->spotPosition[i]);
        Vec(Row(l.worldMatrix, 1), 1, b->spotDirection[i]);
        const Falloff f = FalloffOf(l);
        Z3D_RadialAttenuation(f.nearRadius, f.farRadius, b->spotAttenuation[i]);
        // The radial pair occupies the first two components and the cone pair the last two of the
        // same register.
        Z3D_ConeAttenuation(f.innerAngle, f.outerAngle, b->spotAttenuation[i] + 2);
    }
    if (nBox) {
        const Z3D_Light& l = *box[0];
        const Z3D_LightBoxDirParams& p = *l.Params<Z3D_LightBoxDirParams>();
        l.GetShadedColor(b->boxColor);
        const mth::Vector3 direction = Row(l.worldMatrix, 1);
        Vec(direction, 1, b->boxDirection);
        mth::Matrix4 m;
        l.GetBoxDirVolumeMatrix(&m);
        BoxConstants(m, p.nearHalf, p.farHalf, b->boxFalloff, b->boxMatrix);
        // The reference point lies on the box's axis, the far half extent away from its centre
        // along the light's direction.
        Vec(Row(l.worldMatrix, 3) + direction * p.farHalf[1], 1, b->boxReference);
    }
    uint32_t used = 0;
    for (uint32_t i = 0; i < nEnv; ++i) {
        const Z3D_Light& l = *env[i];
        const Z3D_LightBoxEnvParams& p = *l.Params<Z3D_LightBoxEnvParams>();
        // Only a box whose cube was captured lights anything.
        if (p.env.cachedCube == nullptr) continue;
        // Slots are packed by use, not by position in the list: if only the second box has a cube,
        // it is written to slot 0.
        float(*record)[4] = b->envBox[used];
        Vec(Row(l.worldMatrix, 3), 1, record[0]);
        mth::Matrix4 m;
        l.GetBoxEnvVolumeMatrix(&m);
        BoxConstants(m, p.innerHalf, p.outerHalf, record[1], record + 2);
        b->envTextures[used] = p.env.cachedCube;
        ++used;
    }
    // Textures left from an earlier visual are cleared. The other arrays keep old values past
    // their counts, so readers must go by the counts.
    for (uint32_t i = used; i < 2; ++i) b->envTextures[i] = nullptr;
    b->counts[0] = uint8_t(nOmni);
    b->counts[1] = uint8_t(nSpot);
    b->counts[2] = uint8_t(nBox);
    b->counts[3] = uint8_t(used);

    Switch(packet, defines.boxEnv0, used >= 1);
    Switch(packet, defines.boxEnv1, used >= 2);
    // The sun is matched by light mask alone, without a bounds test. Its shadow define depends on
    // this result, so it is never on without the sun.
    const bool sunOn = sun != nullptr && (sun->record.lightMask & visual.lightMask) != 0;
    Switch(packet, defines.useSun, sunOn);
    Switch(packet, defines.useSunShadow, sunOn && (sun->record.flags & Z3D_Light::FlagCastsShadows) != 0);
}

void Z3D_ForwardLighting::ComputeSunAndAmbient(bool onlyFlaggedSun, uint32_t ambientColor, Z3D_SunConstants* out) const {
    // Without a usable sun, its colour and vector stay zero and add no light.
    std::memset(out, 0, sizeof *out);
    const Z3D_Light* s = sun;
    if (s && onlyFlaggedSun && !(s->record.flags & 0x8000)) s = nullptr;
    if (s) {
        s->GetShadedColor(out->sunColor);
        // Negated, so the vector points against the light's direction row; w is 0 because it is a
        // direction, not a position.
        Vec(Row(s->worldMatrix, 1) * -1.0f, 0, out->sunVector);
    }
    MTH_UnpackColor(ambientColor, out->ambient);
    out->ambient[3] = 0.0f;
}

void Z3D_ForwardLighting::SetSunAndAmbient(bool onlyFlaggedSun, uint32_t ambientColor) const {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    Z3D_SunConstants k;
    ComputeSunAndAmbient(onlyFlaggedSun, ambientColor, &k);
    static_assert(sizeof k == 12 * sizeof(float), "sun colour, sun vector and ambient are consecutive registers");
    // Both uploads start at the sun colour and run on into the members after it, so the struct's
    // order and tight packing must be kept.
    d->SetVertexShaderConstants(SunVertexRegister, k.sunColor, 2);
    d->SetPixelShaderConstants(SunPixelRegister, k.sunColor, 3);
}
