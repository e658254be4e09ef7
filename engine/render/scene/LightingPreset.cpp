/*
 * Reads a stored lighting preset in stream order, requests the textures its keys name, mixes some
 * of its blocks between two presets and packs sky and overlay values for shaders. Reading runs
 * through a small wrapper that remembers the first failure, so block readers go on without checks
 * and the outer load tests the result at the end or before handing the stream to a nested reader.
 * Optional fields depend on version words and otherwise keep the defaults set before reading.
 * Texture requests are given the address of a slot inside the preset, so held or pending textures
 * must be released before the record is overwritten or freed.
 */
#include "render/scene/LightingPreset.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "bigfile/Loader.h"
#include "core/StreamReader.h"
#include "core/math/Curve.h"
#include "render/materials/MaterialBlocks.h"
#include "render/materials/TextureResources.h"
#include "render/device/WorldViewerInterface.h"

namespace {

// The loader gets the address of the slot, not a value, so the preset must stay in place until the
// request completes or is cancelled. Without a loader the slot keeps its current value.
void RequestTexture(uint32_t key, Z3D_Texture*& into) {
    // The reference reader's empty keys name no texture.
    if (key != 0 && key != 0xFFFFFFFFu)
        if (loa::Interface* loader = loa::GetInterface())
            loader->QueueLoad(key, reinterpret_cast<void**>(&into), &Z3D_LoadTexture, "Z3D_LoadTexture", 0, 0);
}

constexpr uint32_t kMarker = 0xC0DEC0DE;

// Field reads that stop at the first short read; every later read fails.
class In {
public:
    // Failure is remembered per wrapper, not in the stream. A nested loader that wraps the same
    // stream starts with a fresh state, so callers check Ok() before passing the stream on.
    explicit In(StreamReader& r) : r_(r) {}
    bool Ok() const { return ok_; }
    StreamReader& Reader() { return r_; }
    uint32_t U32() {
        uint32_t v = 0;
        ok_ = ok_ && r_.ReadU32(v);
        return v;
    }
    // Once a read has failed this stores 0 over the target's default, whereas U8 leaves its target
    // alone. A record whose load failed therefore holds neither its defaults nor the stored
    // preset.
    void U32(uint32_t& v) { v = U32(); }
    // The float travels as a 32-bit word and its bits are copied, so it goes through the same word
    // read as integers.
    void F32(float& v) {
        const uint32_t w = U32();
        std::memcpy(&v, &w, 4);
    }
    void F32s(float* v, int n) {
        for (int i = 0; i < n; ++i) F32(v[i]);
    }
    void U8(uint8_t& v) { ok_ = ok_ && r_.ReadU8(v); }
    // Stored as four bytes in memory order, whatever the byte order.
    void RawWord(uint32_t& v) {
        uint8_t b[4] = {};
        ok_ = ok_ && r_.ReadExact(b, 4);
        std::memcpy(&v, b, 4);
    }
    void Skip(uint32_t n) { ok_ = ok_ && r_.Skip(n); }
    bool Fail() { return ok_ = false; }

private:
    StreamReader& r_;
    bool ok_ = true;
};

// Colours stored with their fourth value first and their first value last.
void ReversedColor(In& in, float* c) {
    for (int i = 3; i >= 0; --i) in.F32(c[i]);
}

// The block's own version decides its length: nearClip is present only from version 3 and the last
// two words only from version 2. An older block keeps the default nearClip, but its last two words
// are set to 0 explicitly.
void ReadDistances(In& in, Z3D_LightingPreset& p) {
    const uint32_t d = in.U32();
    in.F32(p.farClip);
    if (d > 2) in.F32(p.nearClip);
    in.F32(p.distanceScale);
    in.F32(p.viewDistance);
    in.U8(p.distanceBytes[0]);
    in.U8(p.distanceBytes[1]);
    in.Skip(2);
    in.U32(p.distanceWords[0]);
    in.U32(p.distanceWords[1]);
    if (d < 2) {
        p.distanceWords[2] = p.distanceWords[3] = 0;
    } else {
        in.U32(p.distanceWords[2]);
        in.U32(p.distanceWords[3]);
    }
}

// The order of the reads is the stored layout and differs from the order of the members: the four
// colours sit between the second and third entries of values13, and value6 precedes value5.
// Reordering a line shifts every later field.
void ReadFog(In& in, Z3D_FogBlock& f) {
    const uint32_t g = in.U32();
    in.U32(f.flags);
    in.U32(f.color);
    in.F32(f.value9);
    in.F32(f.value10);
    in.F32(f.density);
    in.F32(f.start);
    in.F32(f.end);
    in.F32(f.values13[0]);
    in.F32(f.values13[1]);
    for (uint32_t& c : f.colors) in.U32(c);
    in.F32(f.values13[2]);
    in.F32(f.values13[3]);
    if (g >= 2) {
        in.F32(f.value6);
        in.F32(f.value5);
        in.U32();  // a resource key, not used
    }
}

void ReadHdr(In& in, Z3D_HdrBlock& h) {
    const uint32_t v = in.U32();
    // Maps a field number to its array slot: field 3 is values3[0] and field 13 is values3[10].
    auto field = [&h](int n) -> float& { return h.values3[n - 3]; };  // fields 3 to 13
    in.U32(h.words[1]);
    for (int n : {3, 4, 6, 8, 10}) in.F32(field(n));
    // Blocks up to version 5 lack fields 7, 9 and 11, which then keep the defaults 0.1, 0.24 and
    // 0.08, the same as those of fields 6, 8 and 10.
    if (v > 5)
        for (int n : {7, 9, 11}) in.F32(field(n));
    in.F32(field(12));
    in.F32s(h.blueShift, 4);
    in.F32s(h.luminance, 4);
    in.F32s(h.gaussian, 4);
    in.U32(h.word21);
    in.F32(h.value19);
    in.F32(h.value24);
    in.F32(h.value23);
    in.F32(h.value18);
    in.F32(field(5));
    in.F32(field(13));
    in.F32s(h.luminanceControl, 4);
}

void ReadShading(In& in, Z3D_LightingPreset& p) {
    const uint32_t v = in.U32();
    in.U32(p.aaEnabled);
    in.U32(p.aaShowEdges);
    if (v >= 2) in.F32s(p.aaValues, 6);
}

void ReadLight(In& in, Z3D_LightingPreset& p) {
    const uint32_t l = in.U32();
    in.U32(p.lightWord);
    // Version 0 and 1 blocks carry eight bytes here that are passed over; version 2 has one float
    // in their place and version 3 three.
    if (l <= 1) in.Skip(8);
    if (l > 1) in.F32(p.lightValues[0]);
    if (l >= 3) {
        in.F32(p.lightValues[1]);
        in.F32(p.lightValues[2]);
    }
}

// Words the game project's blocks hold: overlay colour, animated overlay,
// overlay textures, sun, environment.
bool ReadProjectBlocks(In& in, Z3D_LightingPreset& p, uint32_t v) {
    // The preset version says which blocks are present, and each block's own version says how long
    // it is. The middle colour was placed last in the layout, so indices 0 and 2 are read before
    // 1.
    if (v > 7) {
        const uint32_t o = in.U32();
        in.U32(p.overlayColorTexture);
        p.overlayColorFlags = in.U32() & 7u;
        if (o >= 1) {
            in.U32(p.overlayColors[0]);
            in.U32(p.overlayColors[2]);
        }
        if (o >= 2) in.U32(p.overlayColors[1]);
    }
    if (v > 8) {
        in.U32();  // block version
        p.overlayFlags = in.U32() & 3u;
        in.U32(p.overlayTexture);
        in.F32s(p.overlayVectorA, 4);
        in.F32s(p.overlayVectorB, 4);
    }
    if (v > 9) {
        in.U32();  // block version
        for (uint32_t& t : p.overlayTextures) in.U32(t);
    }
    // The sun reader wraps the stream anew and knows nothing of an earlier failure, hence the Ok()
    // test first. Its own failure is carried back into this wrapper.
    if (v > 11 && in.Ok() && !p.sun.Load(in.Reader())) return in.Fail();
    if (v > 12) {
        const uint32_t n = in.U32();
        // The count is checked before it is stored or used as a loop limit: 4 fills the tables
        // exactly, 5 fails the load. The colours come as one run, followed by the texture keys as
        // another.
        if (n > Z3D_LightingPreset::kMaxEnvironment) return in.Fail();
        p.environmentCount = n;
        for (uint32_t i = 0; i < n; ++i) in.RawWord(p.environmentColors[i]);
        for (uint32_t i = 0; i < n; ++i) in.U32(p.environmentTextures[i]);
    }
    return in.Ok();
}

}  // namespace

// Fields are read over whatever the record holds, so those an older block lacks keep their
// previous values; the preset's load resets the record beforehand.
bool Z3D_SunParams::Load(StreamReader& r) {
    In in(r);
    const uint32_t s = in.U32();
    in.U32(flags);
    in.F32(intensity);
    in.U32(color);
    in.U8(shadows);
    in.F32(maxShadowDistance);
    in.F32(cascadeFactor);
    in.F32s(volumeMin, 3);
    in.F32s(volumeMax, 3);
    in.U8(level);
    in.U8(cascadeCount);
    // Limits the stored byte to four cascades, so 9 becomes 4. The start index gets the same upper
    // limit below.
    if (cascadeCount > 4) cascadeCount = 4;
    if (s >= 1) {
        in.U8(cascadeStart);
        if (cascadeStart > 4) cascadeStart = 4;
    }
    in.F32(thresholdFarCulling);
    for (float* table : perViewport) in.F32s(table, 6);
    in.U32(enabled);
    if (s >= 2) {
        in.F32(vsmEpsilon);
        in.F32(vsmLightBleedingScale);
    }
    in.U32();  // read, not used
    return in.Ok();
}

// Two versions are at work: formatVersion belongs to the enclosing block, and k is an inner
// version stored only when formatVersion is above 5. Older data gets k = 0 and thus the default
// layers.
bool Z3D_SkyParams::Load(StreamReader& r, uint32_t formatVersion) {
    In in(r);
    const uint32_t k = formatVersion > 5 ? in.U32() : 0;
    ReversedColor(in, firstColor);
    ReversedColor(in, secondColor);
    ReversedColor(in, sunColor);
    ReversedColor(in, haloColor);
    for (float* f : {&firstShape, &secondShape, &sunIntensity, &haloIntensity, &gradientStart, &gradientEnd,
                     &thirdShape})
        in.F32(*f);
    ReversedColor(in, horizonColor);
    in.F32(horizonValue);
    if (formatVersion == 4) {
        in.U32();  // a texture key, not requested
        in.Skip(8);
    }
    // From inner version 7 all four layers are stored. Version 6 stores two and leaves layers 2
    // and 3 as they were, which is the defaults when called from the preset's load. In the
    // remaining cases every layer is reset.
    if (k >= 7) {
        for (float* layer : layers) in.F32s(layer, 8);
    } else if (k == 6) {
        in.F32s(layers[0], 8);
        in.F32s(layers[1], 8);
    } else {
        const Z3D_SkyParams defaults;
        std::memcpy(layers, defaults.layers, sizeof layers);
    }
    return in.Ok();
}

// Rows 0 to 7 hold colours, gradient, sun direction and shape values; layer l takes rows 8 + 2l
// and 9 + 2l, so layer 3 ends at row 15. Clearing first matters because some entries are written
// conditionally or not at all, such as the fourth value of row 3.
void Z3D_SkyParams::ToConstants(const float toward[3], float out[16][4]) const {
    std::memset(out, 0, 16 * 4 * sizeof(float));
    std::memcpy(out[0], firstColor, 16);
    std::memcpy(out[1], secondColor, 16);
    // An empty gradient would divide by 0: flat at its start instead.
    const float span = gradientEnd - gradientStart;
    // Scale and offset map the gradient range to 0..1. With the defaults -0.3 and 0.45 the span is
    // 0.75, the scale about 1.333 and the offset 0.4, giving 0 at the start and 1 at the end.
    if (span != 0.0f) {
        out[2][0] = 1.0f / span;
        out[2][1] = -gradientStart / span;
    }
    const float len = std::sqrt(toward[0] * toward[0] + toward[1] * toward[1] + toward[2] * toward[2]);
    if (len > 0.0f)
        for (int k = 0; k < 3; ++k) out[3][k] = toward[k] / len;
    auto put = [](float* dst, const float* rgb, float w) {
        std::memcpy(dst, rgb, 12);
        dst[3] = w;
    };
    put(out[4], sunColor, sunIntensity);
    put(out[5], haloColor, haloIntensity);
    out[6][0] = firstShape;
    out[6][1] = secondShape;
    out[6][2] = 2.0f * thirdShape + 1.0f;
    out[6][3] = -thirdShape;
    put(out[7], horizonColor, horizonValue);
    for (int l = 0; l < kLayers; ++l) {
        // Only the signed fraction is passed on: 2.25 becomes 0.25 and -1.25 becomes -0.25.
        out[8 + 2 * l][0] = scrollOffsets[l][0] - std::trunc(scrollOffsets[l][0]);
        out[8 + 2 * l][1] = scrollOffsets[l][1] - std::trunc(scrollOffsets[l][1]);
        out[8 + 2 * l][2] = layers[l][2];
        out[8 + 2 * l][3] = layers[l][3];
        std::memcpy(out[9 + 2 * l], &layers[l][4], 16);
    }
}

// What the block holds is released before the reset, which would otherwise lose the curve and
// texture pointers. From there on each version test adds fields in stored order, and a field
// absent from an older block keeps its default.
bool Z3D_LightingPresetFx::Load(StreamReader& r, uint32_t e) {
    Release();
    Reset();
    version = e;
    In in(r);
    // The reading helpers count only words that arrived, so wordCount stops growing at the first
    // short read.
    auto u = [&](uint32_t& v) {
        in.U32(v);
        if (in.Ok()) ++wordCount;
    };
    auto f = [&](float& v) {
        in.F32(v);
        if (in.Ok()) ++wordCount;
    };
    auto fs = [&](std::initializer_list<float*> list) {
        for (float* v : list) f(*v);
    };
    auto i32 = [&](int32_t& v) {
        uint32_t w = 0;
        u(w);
        v = int32_t(w);
    };
    auto bit = [&](uint32_t& v) {
        u(v);
        v &= 1u;
    };
    // A stored switch that turns an effect slot on or off.
    auto slotSwitch = [&](uint32_t slotBit) {
        uint32_t w = 0;
        u(w);
        effectFlags = (w & 1u) ? effectFlags | slotBit : effectFlags & ~slotBit;
    };
    if (e >= 5) u(effectFlags);
    bit(sceneBloom);
    u(objectGlow);
    // Both words have to be read to keep the stream in step, but their stored values are
    // discarded: scene bloom and object glow are on after each load.
    sceneBloom = objectGlow = 1;
    for (float& v : luminanceWeights) f(v);
    for (float& v : brightThreshold) f(v);
    f(bloomBlurRadius);
    if (e >= 9) u(bloomBlurRadiusKey);
    if (e >= 1) fs({&bloomScale[0], &bloomScale[1]});
    if (e >= 4) {
        bit(stars);
        bit(bloomFeedback);
        bit(godRays);
        fs({&starLength, &starIntensity, &starValues[0], &starValues[1], &bloomScale[2]});
    }
    if (e >= 10) {
        bit(autoExposure);
        fs({&luminanceMin, &luminanceMax, &adaptationRate, &luminanceScale});
    }
    if (e >= 11) f(bloomScale[3]);
    if (e >= 12) fs({&godRayThreshold, &godRayLength});
    if (e >= 2) {
        slotSwitch(0x4);
        fs({&dofNearAmount, &dofNearBlur, &dofNearSharp, &dofFarAmount, &dofFarSharp, &dofFarBlur, &dofBlurSize,
            &dofBorderSize});
    }
    if (e >= 3) {
        slotSwitch(0x10);
        for (uint32_t& k : remapCurveKeys) u(k);
        fxFlags |= FlagOwnsCurves;
    }
    if (e >= 6) f(saturation);
    if (e >= 15) f(remapMaskLevel);
    if (e >= 26) u(refractionFlags);
    if (e >= 7) fs({&remanenceStrength, &remanenceDelay, &remanenceStored});
    if (e >= 8) f(noiseIntensity);
    if (e >= 13) fs({&zoomBlurCenterX, &zoomBlurCenterY, &zoomBlurStrength, &zoomBlurMix});
    if (e >= 14) fs({&boxBlurSizeX, &boxBlurSizeY, &boxBlurMaskLevel, &boxBlurMix});
    if (e >= 16) {
        for (int32_t* v : {&glitchResetOdds, &glitchBlockWidth, &glitchBlockHeight, &glitchColorJitter,
                           &glitchLumaJitter})
            i32(*v);
        u(glitchBlockCount);
        u(glitchMasked);
        // Divisors and jitter ranges of the glitch: a stored 0 or less would divide by zero.
        for (int32_t* v : {&glitchResetOdds, &glitchBlockWidth, &glitchBlockHeight})
            if (*v < 1) *v = 1;
        for (int32_t* v : {&glitchColorJitter, &glitchLumaJitter})
            if (*v < 0) *v = 0;
    }
    if (e >= 18)
        fs({&shakePixelParams[0], &shakePixelParams[1], &shakeAmplitude, &shakeSpeed, &shakeFrequency, &shakePhase,
            &shakeZoomX, &shakeZoomY});
    if (e >= 19) {
        u(shakeTextureKey);
        // Guarded because a failed read leaves no key worth requesting. The slot's address is
        // handed over here, so the block must not be reset before Release() has cancelled the
        // request.
        if (in.Ok()) RequestTexture(shakeTextureKey, shakeTexture);
        fs({&shakeOffsetX, &shakeOffsetY, &shakeJitter, &shakeVariation});
    }
    if (e >= 20) {
        for (uint32_t& k : shakeCurveKeys) u(k);
        shakeCurvesLoaded |= 1u;
        u(shakeColor);
    }
    if (e >= 21)
        for (int i : {0, 1, 2, 3, 4, 6, 5, 7}) f(zoomBlurExt[i]);
    // An equality test, not a minimum: version 22 has one extra word and then ends, while later
    // versions lack that word and go on to the jitter fields from version 25.
    if (e == 22) {
        in.U32();  // read and dropped; the block ends here
        return in.Ok();
    }
    if (e >= 25) {
        u(jitterSwitch);
        fs({&jitterScale, &jitterValues[0], &jitterValues[1]});
    }
    return in.Ok();
}

// The assignment copies every member, so this block's own curve and texture pointers are saved and
// put back; they would otherwise be lost and the source's held twice. Clearing the ownership flag
// marks the copied curve keys as not owned.
void Z3D_LightingPresetFx::CopyFrom(const Z3D_LightingPresetFx& source) {
    Z3D_CurveRef kept = curve;
    Z3D_Texture* keptTexture = shakeTexture;
    *this = source;
    curve = kept;
    shakeTexture = keptTexture;
    fxFlags &= ~FlagOwnsCurves;
}

// Clearing the pointer at the end makes a repeated call do nothing.
void Z3D_CurveRef::Release() {
    if (!curve) return;
    // The loader answers true for a curve it does not count; without a
    // loader the holder's reference is the only one.
    loa::Interface* loader = loa::GetInterface();
    if (!loader || loader->Release(curve)) mth::MTH_CurveFree(curve);
    curve = nullptr;
}

void Z3D_LightingPresetFx::Release() {
    curve.Release();
    // A texture still on its way would arrive in a block that may be
    // freed next.
    LOA_CancelRequestsInto(&shakeTexture, sizeof shakeTexture);
    Z3D_ReleaseMaterialTexture(shakeTexture);
}

void Z3D_LightingPresetFx::ReleaseFromHolder(Z3D_LightingPreset& holder) { holder.fx.Release(); }

void Z3D_LightingPreset::Release() {
    fx.Release();
    for (Z3D_Texture** t : {&overlayImage, &environmentImages[0], &environmentImages[1], &environmentImages[2],
                            &environmentImages[3]}) {
        // Cancelling comes before releasing, so that no pending request can fill the slot after it
        // has been emptied.
        LOA_CancelRequestsInto(t, sizeof *t);
        Z3D_ReleaseMaterialTexture(*t);
        *t = nullptr;
    }
}

void Z3D_LightingPreset::BlendOverlay(const Z3D_LightingPreset& a, const Z3D_LightingPreset& b, float t,
                                       float frameTime) {
    float rate = frameTime;
    // While the world viewer's simulation stands still only layers whose
    // scroll runs by themselves move.
    const Z3D_WorldViewerInterface* viewer = Z3D_GetWorldViewer();
    // With frameTime 0.02, t 0.25 and only b's scroll running, the rate is 0 + 0.25 * 0.02 =
    // 0.005. When both run it is the full frame time, when neither does it is 0.
    if (viewer && (viewer->SimulatorFlags() & Z3D_WorldViewerInterface::FlagSimulationStill)) {
        const float ra = (a.overlayFlags & OverlayScrollRuns) ? frameTime : 0.0f;
        const float rb = (b.overlayFlags & OverlayScrollRuns) ? frameTime : 0.0f;
        rate = ra + t * (rb - ra);
    }
    overlayFlags = b.overlayFlags;
    overlayTexture = b.overlayTexture;
    // Copies the pointer without a new request, so the texture remains the one b obtained.
    overlayImage = b.overlayImage;
    for (int i = 0; i < 4; ++i) {
        overlayVectorA[i] = a.overlayVectorA[i] + t * (b.overlayVectorA[i] - a.overlayVectorA[i]);
        overlayVectorB[i] = a.overlayVectorB[i] + t * (b.overlayVectorB[i] - a.overlayVectorB[i]);
    }
    // Runs after the vectors are mixed, because speed and wrap period both come from the mixed
    // vector B. With a period of 512, a scroll of 510 advanced by 4 becomes 514 and wraps to 2.
    for (int k = 0; k < 2; ++k) {
        overlayScroll[k] += overlayVectorB[k] * rate;
        if (overlayScroll[k] > overlayVectorB[2 + k]) overlayScroll[k] -= overlayVectorB[2 + k];
    }
}

namespace {
float Lerp(float a, float b, float t) { return a + t * (b - a); }
void LerpFloats(float* out, const float* a, const float* b, size_t n, float t) {
    for (size_t i = 0; i < n; ++i) out[i] = Lerp(a[i], b[i], t);
}
template <size_t N>
void LerpFloats(float (&out)[N], const float (&a)[N], const float (&b)[N], float t) {
    LerpFloats(out, a, b, N, t);
}
}  // namespace

void Z3D_LightingPreset::CopyOverlayTextures(const Z3D_LightingPreset&, const Z3D_LightingPreset& b, float) {
    std::memcpy(overlayTextures, b.overlayTextures, sizeof overlayTextures);
}

// Continuous values are mixed, while flags, colours and counts come whole from one side, since a
// value between two bit patterns or packed colours would have no meaning.
void Z3D_LightingPreset::BlendSun(const Z3D_LightingPreset& a, const Z3D_LightingPreset& b, float t) {
    const Z3D_SunParams& x = a.sun;
    const Z3D_SunParams& y = b.sun;
    Z3D_SunParams& o = sun;
    o.flags = x.flags;
    o.color = x.color;
    o.shadows = x.shadows;
    o.notLoaded16 = x.notLoaded16;
    o.intensity = x.intensity;
    o.notLoaded32 = x.notLoaded32;
    o.cascadeCount = y.cascadeCount;
    o.cascadeStart = y.cascadeStart;
    // The cast drops the fraction: 100 and 201 at t = 0.5 give 150.5, stored as 150.
    o.level = static_cast<uint8_t>(Lerp(float(x.level), float(y.level), t));
    o.maxShadowDistance = Lerp(x.maxShadowDistance, y.maxShadowDistance, t);
    o.cascadeFactor = Lerp(x.cascadeFactor, y.cascadeFactor, t);
    o.thresholdFarCulling = Lerp(x.thresholdFarCulling, y.thresholdFarCulling, t);
    LerpFloats(o.volumeMin, x.volumeMin, y.volumeMin, t);
    LerpFloats(o.volumeMax, x.volumeMax, y.volumeMax, t);
    // The table is treated as one run of 30 floats, five viewports of six values.
    LerpFloats(&o.perViewport[0][0], &x.perViewport[0][0], &y.perViewport[0][0], 5 * 6, t);
    o.vsmEpsilon = Lerp(x.vsmEpsilon, y.vsmEpsilon, t);
    o.vsmLightBleedingScale = Lerp(x.vsmLightBleedingScale, y.vsmLightBleedingScale, t);
    o.enabled = y.enabled;
}

// All four slots are copied whatever the count, so entries beyond it match b as well. The image
// pointers are shared and nothing is requested.
void Z3D_LightingPreset::CopyEnvironmentTable(const Z3D_LightingPreset&, const Z3D_LightingPreset& b, float) {
    environmentCount = b.environmentCount;
    std::memcpy(environmentColors, b.environmentColors, sizeof environmentColors);
    std::memcpy(environmentTextures, b.environmentTextures, sizeof environmentTextures);
    std::memcpy(environmentImages, b.environmentImages, sizeof environmentImages);
}

void Z3D_LightingPreset::BlendSky(const Z3D_LightingPreset& a, const Z3D_LightingPreset& b, float t,
                                  float frameTime) {
    skyWord = b.skyWord;
    const Z3D_SkyParams& x = a.sky;
    const Z3D_SkyParams& y = b.sky;
    Z3D_SkyParams& o = sky;
    LerpFloats(o.firstColor, x.firstColor, y.firstColor, t);
    LerpFloats(o.secondColor, x.secondColor, y.secondColor, t);
    LerpFloats(o.horizonColor, x.horizonColor, y.horizonColor, t);
    LerpFloats(o.sunColor, x.sunColor, y.sunColor, t);
    LerpFloats(o.haloColor, x.haloColor, y.haloColor, t);
    // Member pointers let one loop mix the scalar fields; a new scalar that should blend has to be
    // added to this list.
    float Z3D_SkyParams::* const scalars[] = {&Z3D_SkyParams::firstShape,    &Z3D_SkyParams::secondShape,
                                              &Z3D_SkyParams::sunIntensity,  &Z3D_SkyParams::haloIntensity,
                                              &Z3D_SkyParams::gradientStart, &Z3D_SkyParams::gradientEnd,
                                              &Z3D_SkyParams::thirdShape,    &Z3D_SkyParams::horizonValue};
    for (float Z3D_SkyParams::* f : scalars) o.*f = Lerp(x.*f, y.*f, t);
    // The layers have to be mixed before the scroll step, which reads its speeds from the result.
    // An offset of 0.9 with speed 0.5 and frame time 0.4 reaches 1.1 and is kept as 0.1.
    LerpFloats(&o.layers[0][0], &x.layers[0][0], &y.layers[0][0], Z3D_SkyParams::kLayers * 8, t);
    // Offsets keep only their fraction: a long run never loses precision.
    for (int layer = 0; layer < Z3D_SkyParams::kLayers; ++layer)
        for (int k = 0; k < 2; ++k) {
            float& offset = o.scrollOffsets[layer][k];
            offset += o.layers[layer][k] * frameTime;
            offset -= std::trunc(offset);
        }
}

void Z3D_LightingPreset::Reset() { SetDefaults(); }

// Overwrites the whole record, texture and curve pointers included, without giving anything back.
// Call Release() first on a preset that may hold resources or have requests pending.
void Z3D_LightingPreset::SetDefaults() { *this = Z3D_LightingPreset(); }

// Expects the stream just past the first version word, which Load has already consumed. A second
// version, w, follows 32 bytes later and determines the lengths of the rest.
bool Z3D_LightingPreset::SkipLegacy(StreamReader& r) {
    uint32_t w = 0;
    if (!r.Skip(32) || !r.ReadU32(w)) return false;
    // Adds up the optional parts so that a single skip passes them. For w = 15 that is 8 + 6 * 4 =
    // 32, plus 28 + 12 = 40, so 72 bytes.
    uint32_t skip = 0;
    if (w > 1) {
        skip += 8;
        for (bool b : {w > 2, w > 5, w > 6, w > 4, w > 11, w > 14})
            if (b) skip += 4;
    }
    if (w > 9) skip += 28 + (w < 11 ? 12 : 0) + 12;
    if (!r.Skip(skip)) return false;
    if (w > 3) {
        uint32_t m = 0, n = 0;
        if (!r.ReadU32(m)) return false;
        // The marker tells whether this part has a version of its own. Without it the word just
        // read was already data, n stays 0 and the versioned tail below is not skipped.
        if (m == kMarker) {
            if (!r.ReadU32(n) || !r.Skip(n < 2 ? 8 : 4)) return false;
        } else if (!r.Skip(4)) {
            return false;
        }
        if (n != 0 && !r.Skip(n > 2 ? 18 : 10)) return false;
    }
    skip = 0;
    if (w > 7) skip += (w > 8 ? 4 : 0) + 24 + 36;
    if (w > 12) skip += 12;
    if (w >= 14) skip += 16;
    return r.Skip(skip);
}

bool Z3D_LightingPreset::Load(StreamReader& r, const ResourceHeader* header, uint32_t* outVersion, int32_t projectId) {
    (void)header;  // the load context of texture and curve requests, none made yet
    // Stays 0 through every failure and for a skipped legacy body; the stored version is written
    // only after the last check has passed.
    if (outVersion) *outVersion = 0;
    In in(r);
    const uint32_t v = in.U32();
    if (!in.Ok()) return false;
    if (v == 0 || v > 15) {
        const bool ok = SkipLegacy(r);
        Release();
        SetDefaults();
        return ok;
    }
    // The release must precede the defaults, which overwrite the pointers that the cancelling and
    // releasing need.
    Release();
    SetDefaults();
    version = v;
    in.U8(headerA);
    in.U8(priority);
    in.U8(viewportMask);
    in.U8(headerD);
    in.U32(clearColor);
    in.U32(ambientColor);
    in.U32(thirdColor);
    in.U32();  // deferred block version
    in.U32(deferredSwitch);
    in.F32(deferredValue);
    in.U32(deferredWord);
    ReadDistances(in, *this);
    ReadFog(in, fog);
    ReadHdr(in, hdr);
    ReadShading(in, *this);
    ReadLight(in, *this);
    // Passes over blocks that only versions below 8 contain; their contents are not kept. A
    // version 5 preset with x = 2 gives up 4 + 4 + 4 + 8 bytes here, then 52 and 8 below.
    if (v < 8) {
        const uint32_t x = in.U32();
        in.Skip(4);
        if (x >= 2) in.Skip(4);
        in.Skip(8);
    }
    if (v > 1 && v < 8) in.Skip(52);
    if (v > 2 && v < 8) in.Skip(8);
    if (v > 3) {
        // The effect block's version and enable word are read here, the rest by the block's own
        // reader, which continues on the same stream.
        const uint32_t e = in.U32();
        fxEnabled = in.U32() & 1u;
        if (in.Ok() && !fx.Load(r, e)) return false;
    }
    categories = v > 5 ? in.U32() : kAllCategories;
    if (v > 6) {
        in.F32(fadeInSeconds);
        in.F32(fadeOutSeconds);
    }
    if (projectId == 1 && !ReadProjectBlocks(in, *this, v)) return false;
    // Requests start only once the project blocks have been read in full, so a bad environment
    // count never leads to a request. Keys left at their default 0 are ignored.
    RequestTexture(overlayTexture, overlayImage);
    for (uint32_t i = 0; i < environmentCount; ++i) RequestTexture(environmentTextures[i], environmentImages[i]);
    if (v > 13) {
        const uint32_t k = in.U32();
        // Only sky block version 1 has this word; the block version is also passed on, since the
        // sky layout depends on it.
        if (k == 1) in.U32(skyWord);
        if (in.Ok() && !sky.Load(r, k)) return false;
    }
    if (v > 14) {
        in.U32();  // block version
        in.U32(projObjectsMask);
    }
    // Removes bit 13 whatever was stored, turning the default mask 0x7FFFFFF into 0x7FFDFFF.
    categories &= ~kHdrCategory;
    if (!in.Ok()) return false;
    if (outVersion) *outVersion = v;
    return true;
}

namespace {
// The key is consulted only when the slot is empty. A filled slot is looked up by its pointer, and
// that answer is returned even if it is null.
Z3D_Texture* Resolved(Z3D_Texture* requested, uint32_t key) {
    return requested ? Z3D_RegisteredPresetTexture(requested) : Z3D_RegisteredTexture(key);
}
}  // namespace

Z3D_Texture* Z3D_LightingPreset::EnvironmentTexture(uint32_t i) const {
    // The limit is the table size, not environmentCount, so a slot beyond the count is still
    // looked up; an index of 4 or more gives null.
    return i < kMaxEnvironment ? Resolved(environmentImages[i], environmentTextures[i]) : nullptr;
}

Z3D_Texture* Z3D_LightingPreset::OverlayImageTexture() const { return Resolved(overlayImage, overlayTexture); }

void Z3D_LightingPreset::OverlayConstants(float placement[4], float vectorA[4]) const {
    // A scroll of 10 gives 10 - 384 + 0.75 = -373.25, and a wrap period of 256 gives 0.5 in the
    // third value.
    placement[0] = overlayScroll[0] - 384.0f + 0.75f;
    placement[1] = overlayScroll[1] - 384.0f + 0.75f;
    placement[2] = overlayVectorB[2] / 512.0f;
    placement[3] = overlayVectorB[3] / 512.0f;
    for (int k = 0; k < 4; ++k) vectorA[k] = overlayVectorA[k];
}
