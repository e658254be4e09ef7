/*
 * Mixes the lighting presets offered for a viewport into one output preset, group by group, so
 * that fog, bloom or sky can each follow a different set and fade at its own pace. Callers hand in
 * sets with Offer, then Blend picks a target per group by priority, and a changed target freezes
 * the output's current state in a snapshot that the fade starts from. The table kRules says how a
 * group is copied and mixed. The output lives on between calls because the next snapshot is taken
 * from it. Blend leaves the offers in place; ClearOffers empties them. Readers go through Chosen,
 * where a forced set or the defaults can stand in for the output.
 */
#include "world/RenderParamBlender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/FrameTimer.h"
#include "kernel/EngineKernel.h"
#include "render/scene/LightingPreset.h"
#include "world/World.h"

namespace {

// Room reserved up front, not a limit: Offer grows the list beyond it.
constexpr uint32_t kOfferCapacity = 16;
// In seconds. Keeps the division by the duration in Blend away from zero.
constexpr float kMinDuration = 0.001f;
using P = Z3D_LightingPreset;

// Gives a at t 0; at t 1 float rounding can leave the result slightly off b, so code that needs
// the target's exact value has to copy it.
float Lerp(float a, float b, float t) { return a + t * (b - a); }

uint32_t LerpColor(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        const float v = std::nearbyint(Lerp(float((a >> s) & 0xFF), float((b >> s) & 0xFF), t));
        out |= uint32_t(std::clamp(v, 0.0f, 255.0f)) << s;
    }
    return out;
}

// The array references make the compiler reject arrays of different lengths.
template <size_t N>
void LerpArray(float (&out)[N], const float (&a)[N], const float (&b)[N], float t) {
    for (size_t i = 0; i < N; ++i) out[i] = Lerp(a[i], b[i], t);
}

using FxFloat = float Z3D_LightingPresetFx::*;
template <size_t N>
void LerpMembers(P& o, const P& a, const P& b, const FxFloat (&members)[N], float t) {
    for (FxFloat m : members) o.fx.*m = Lerp(a.fx.*m, b.fx.*m, t);
}
template <size_t N>
void TakeMembers(P& d, const P& s, const FxFloat (&members)[N]) {
    for (FxFloat m : members) d.fx.*m = s.fx.*m;
}

template <typename T, size_t N>
void Take(T (&out)[N], const T (&from)[N]) {
    std::copy(from, from + N, out);
}

// Where a fade stands for one group.
struct Step {
    // Clamped to 0..1 by Blend.
    float t;
    // Set only once the elapsed time exceeds the duration: at exactly the duration t is already 1
    // while this is still false.
    bool complete;
    bool started;  // the group's transition started in this blend
    float frameTime;
};

using F = Z3D_LightingPresetFx;
constexpr FxFloat kDepthOfField[] = {&F::dofNearAmount, &F::dofNearBlur, &F::dofNearSharp, &F::dofFarAmount,
                                     &F::dofFarSharp,   &F::dofFarBlur,  &F::dofBlurSize,  &F::dofBorderSize};
constexpr FxFloat kNoise[] = {&F::noiseIntensity, &F::noiseScaleX, &F::noiseScaleY};
constexpr FxFloat kRemanence[] = {&F::remanenceStrength, &F::remanenceDelay, &F::remanenceStored,
                                  &F::remanenceLevel};
constexpr FxFloat kZoomBlur[] = {&F::zoomBlurCenterX, &F::zoomBlurCenterY, &F::zoomBlurStrength, &F::zoomBlurMix};
constexpr FxFloat kBoxBlur[] = {&F::boxBlurSizeX, &F::boxBlurSizeY, &F::boxBlurMaskLevel, &F::boxBlurMix};

// The members of each group, copied whole: a snapshot takes them from the
// output, a taken group from its target.
void CopyViewport(P& d, const P& s) { d.viewportMask = s.viewportMask; }
void CopyColours(P& d, const P& s) {
    d.clearColor = s.clearColor;
    d.ambientColor = s.ambientColor;
    d.thirdColor = s.thirdColor;
}
void CopyFog(P& d, const P& s) { d.fog = s.fog; }
void CopyDeferred(P& d, const P& s) {
    d.deferredSwitch = s.deferredSwitch;
    d.deferredValue = s.deferredValue;
    d.deferredWord = s.deferredWord;
}
void CopyDistances(P& d, const P& s) {
    d.farClip = s.farClip;
    d.nearClip = s.nearClip;
    d.distanceScale = s.distanceScale;
    d.viewDistance = s.viewDistance;
    Take(d.distanceBytes, s.distanceBytes);
    Take(d.distanceWords, s.distanceWords);
}
void CopyLight(P& d, const P& s) {
    d.lightWord = s.lightWord;
    Take(d.lightValues, s.lightValues);
}
void CopyShading(P& d, const P& s) {
    d.aaEnabled = s.aaEnabled;
    d.aaShowEdges = s.aaShowEdges;
    Take(d.aaValues, s.aaValues);
}
// The bloom's switches, vectors and values (the radius key follows the target).
constexpr uint32_t F::* kBloomSwitches[] = {&F::sceneBloom, &F::objectGlow,    &F::stars,
                                            &F::godRays,    &F::bloomFeedback, &F::autoExposure};
constexpr float (F::* kBloomVectors[])[4] = {&F::luminanceWeights, &F::brightThreshold, &F::bloomScale};
constexpr FxFloat kBloomValues[] = {&F::starIntensity,   &F::starLength,   &F::godRayThreshold,
                                    &F::godRayLength,    &F::bloomBlurRadius, &F::luminanceMin,
                                    &F::luminanceMax,    &F::adaptationRate,  &F::luminanceScale};
// Also the end state of BlendBloom, which calls it once the fade is complete.
void CopyBloom(P& d, const P& s) {
    for (uint32_t F::* m : kBloomSwitches) d.fx.*m = s.fx.*m;
    for (float (F::* v)[4] : kBloomVectors) Take(d.fx.*v, s.fx.*v);
    TakeMembers(d, s, kBloomValues);
    Take(d.fx.starValues, s.fx.starValues);
    d.fx.bloomBlurRadiusKey = s.fx.bloomBlurRadiusKey;
}
void CopyDepthOfField(P& d, const P& s) { TakeMembers(d, s, kDepthOfField); }
void CopyRefraction(P& d, const P& s) { d.fx.refractionFlags = s.fx.refractionFlags; }
// Only these low five bits of fxFlags belong to the colour remap group; the copy leaves the other
// bits of the destination alone, except the ownership bit, which it clears.
constexpr uint32_t kRemapFlagBits = 0x1F;
void CopyColourRemap(P& d, const P& s) {
    Take(d.fx.remapCurveKeys, s.fx.remapCurveKeys);
    d.fx.saturation = s.fx.saturation;
    d.fx.remapMaskLevel = s.fx.remapMaskLevel;
    // The mixed block never owns the curves of the set it copies.
    d.fx.fxFlags = (d.fx.fxFlags & ~(kRemapFlagBits | Z3D_LightingPresetFx::FlagOwnsCurves)) |
                   (s.fx.fxFlags & kRemapFlagBits);
    d.fx.remapBlend = s.fx.remapBlend;
}
void CopyNoise(P& d, const P& s) { TakeMembers(d, s, kNoise); }
void CopyRemanence(P& d, const P& s) { TakeMembers(d, s, kRemanence); }
void CopyHdr(P& d, const P& s) { d.hdr = s.hdr; }
void CopyZoomBlur(P& d, const P& s) { TakeMembers(d, s, kZoomBlur); }
void CopyBoxBlur(P& d, const P& s) { TakeMembers(d, s, kBoxBlur); }
void CopyOverlayColour(P& d, const P& s) {
    d.overlayColorTexture = s.overlayColorTexture;
    d.overlayColorFlags = s.overlayColorFlags;
    Take(d.overlayColors, s.overlayColors);
}
void CopyOverlay(P& d, const P& s) {
    d.overlayFlags = s.overlayFlags;
    d.overlayTexture = s.overlayTexture;
    d.overlayImage = s.overlayImage;
    Take(d.overlayVectorA, s.overlayVectorA);
    Take(d.overlayVectorB, s.overlayVectorB);
}
void CopyOverlayTextures(P& d, const P& s) { Take(d.overlayTextures, s.overlayTextures); }
void CopySun(P& d, const P& s) { d.sun = s.sun; }
// Uses the same call as BlendEnvironment, with s on both sides and the factor at its end.
void CopyEnvironment(P& d, const P& s) { d.CopyEnvironmentTable(s, s, 1.0f); }
void CopyGlitch(P& d, const P& s) {
    d.fx.glitchResetOdds = s.fx.glitchResetOdds;
    d.fx.glitchBlockWidth = s.fx.glitchBlockWidth;
    d.fx.glitchBlockHeight = s.fx.glitchBlockHeight;
    d.fx.glitchColorJitter = s.fx.glitchColorJitter;
    d.fx.glitchLumaJitter = s.fx.glitchLumaJitter;
    d.fx.glitchBlockCount = s.fx.glitchBlockCount;
    d.fx.glitchMasked = s.fx.glitchMasked;
}
void CopySky(P& d, const P& s) {
    d.skyWord = s.skyWord;
    d.sky = s.sky;
}
void CopyShake(P& d, const P& s) {
    Z3D_LightingPresetFx& o = d.fx;
    const Z3D_LightingPresetFx& i = s.fx;
    Take(o.shakePixelParams, i.shakePixelParams);
    o.shakeAmplitude = i.shakeAmplitude;
    o.shakeSpeed = i.shakeSpeed;
    o.shakeFrequency = i.shakeFrequency;
    o.shakePhase = i.shakePhase;
    o.shakeZoomX = i.shakeZoomX;
    o.shakeZoomY = i.shakeZoomY;
    o.shakeOffsetX = i.shakeOffsetX;
    o.shakeOffsetY = i.shakeOffsetY;
    o.shakeJitter = i.shakeJitter;
    o.shakeVariation = i.shakeVariation;
    o.shakeDuration = i.shakeDuration;
    o.shakeColor = i.shakeColor;
    o.shakeTextureKey = i.shakeTextureKey;
    o.shakeTexture = i.shakeTexture;
    o.shakeRestart = i.shakeRestart;
    Take(o.shakeCurveKeys, i.shakeCurveKeys);
    o.shakeViewports = i.shakeViewports;
}
void CopyProjectionMask(P& d, const P& s) { d.projObjectsMask = s.projObjectsMask; }
void CopyZoomBlurExtended(P& d, const P& s) { Take(d.fx.zoomBlurExt, s.fx.zoomBlurExt); }
void CopyTaa(P& d, const P& s) {
    d.fx.jitterSwitch = s.fx.jitterSwitch;
    d.fx.jitterScale = s.fx.jitterScale;
    Take(d.fx.jitterValues, s.fx.jitterValues);
}

// The groups mixed by more than taking the target's members.
void BlendColours(P& o, const P& a, const P& b, const Step& s) {
    o.clearColor = LerpColor(a.clearColor, b.clearColor, s.t);
    o.ambientColor = LerpColor(a.ambientColor, b.ambientColor, s.t);
    o.thirdColor = LerpColor(a.thirdColor, b.thirdColor, s.t);
}
// Starts from a whole copy of the target's fog, so a field not mixed below holds the target's
// value from the first frame of the fade.
void BlendFog(P& o, const P& a, const P& b, const Step& s) {
    const Z3D_FogBlock &x = a.fog, &y = b.fog;
    const float t = s.t;
    o.fog = y;
    // Both sides' flags stay on during the fade; otherwise fog that is going away would vanish at
    // once instead of thinning out. The target's flags alone count at the end.
    o.fog.flags = s.complete ? y.flags : (x.flags | y.flags);
    o.fog.color = LerpColor(x.color, y.color, t);
    for (int i = 0; i < 4; ++i) o.fog.colors[i] = LerpColor(x.colors[i], y.colors[i], t);
    // A side without fog pulls its density towards none.
    const auto on = [](const Z3D_FogBlock& f, float v) { return f.flags != 0 ? v : 0.0f; };
    // With no fog on the first side and a target density of 0.8, t 0.25 gives 0.2, whatever
    // density the side without fog still has stored.
    o.fog.density = Lerp(on(x, x.density), on(y, y.density), t);
    o.fog.value5 = Lerp(on(x, x.value5), on(y, y.value5), t);
    o.fog.value6 = Lerp(on(x, x.value6), on(y, y.value6), t);
    o.fog.value9 = Lerp(x.value9, y.value9, t);
    o.fog.value10 = Lerp(x.value10, y.value10, t);
    o.fog.start = Lerp(x.start, y.start, t);
    o.fog.end = Lerp(x.end, y.end, t);
    LerpArray(o.fog.values13, x.values13, y.values13, t);
}
void BlendBloom(P& o, const P& a, const P& b, const Step& s) {
    if (s.complete) {
        CopyBloom(o, b);
        return;
    }
    // A switch that is on at either side stays on through the fade, so that the values mixed below
    // remain visible until the target's switches take over on completion.
    for (uint32_t F::* m : kBloomSwitches) o.fx.*m = a.fx.*m | b.fx.*m;
    for (float (F::* v)[4] : kBloomVectors) LerpArray(o.fx.*v, a.fx.*v, b.fx.*v, s.t);
    // Presets keep their radius curves as keys: each side's radius is its stored value.
    LerpMembers(o, a, b, kBloomValues, s.t);
    LerpArray(o.fx.starValues, a.fx.starValues, b.fx.starValues, s.t);
    o.fx.bloomBlurRadiusKey = b.fx.bloomBlurRadiusKey;
}
// Turns a member table into a plain function that fits GroupRule::blend. The table is a template
// argument by reference, so it must have static storage, as the constexpr arrays above do.
template <const auto& Members>
void BlendFxFloats(P& o, const P& a, const P& b, const Step& s) {
    LerpMembers(o, a, b, Members, s.t);
}
void BlendColourRemap(P& o, const P& a, const P& b, const Step& s) {
    CopyColourRemap(o, b);
    // The chain fades the remap in by the factor; once complete it is the target's whole.
    if (s.complete) {
        o.fx.remapBlend = 1.0f;
        return;
    }
    // These two overwrite what CopyColourRemap just took from the target, so they must come after
    // it. The curves themselves are not mixed: the target's are in place from the start.
    o.fx.saturation = Lerp(a.fx.saturation, b.fx.saturation, s.t);
    o.fx.remapMaskLevel = Lerp(a.fx.remapMaskLevel, b.fx.remapMaskLevel, s.t);
    o.fx.remapBlend = s.t;
}
// Works in double so that the difference of two far apart integers cannot overflow. The final
// value is cut towards zero: 10 to 3 at t 0.5 gives 6.5 and so 6.
int32_t LerpTruncated(int32_t a, int32_t b, float t) {
    return static_cast<int32_t>(std::trunc(double(a) + double(t) * (double(b) - double(a))));
}
void BlendGlitch(P& o, const P& a, const P& b, const Step& s) {
    const F &x = a.fx, &y = b.fx;
    F& f = o.fx;
    int32_t F::* const ints[] = {&F::glitchResetOdds, &F::glitchBlockWidth, &F::glitchBlockHeight,
                                 &F::glitchColorJitter, &F::glitchLumaJitter};
    for (int32_t F::* m : ints) f.*m = LerpTruncated(x.*m, y.*m, s.t);
    // Unsigned, through a wider type: a count falling to a smaller one stays in range.
    const int64_t from = x.glitchBlockCount, to = y.glitchBlockCount;
    // Here the step is cut, not the sum: 10 to 3 at t 0.5 moves by -3.5, cut to -3, which gives 7
    // where LerpTruncated would give 6.
    f.glitchBlockCount = static_cast<uint32_t>(from + static_cast<int64_t>(double(s.t) * double(to - from)));
    f.glitchMasked = y.glitchMasked;
}
void BlendShake(P& o, const P& a, const P& b, const Step& s) {
    CopyShake(o, b);
    // The viewports that shook go on shaking through the fade.
    if (a.fx.shakeViewports != 0) o.fx.shakeViewports = a.fx.shakeViewports;
    // A one-blend pulse: it is 1 only in the blend that starts the transition, and only when the
    // request goes from 0 to 1. Copying the target's value instead would ask for a restart on each
    // frame.
    o.fx.shakeRestart = (s.started && a.fx.shakeRestart == 0 && b.fx.shakeRestart == 1) ? 1u : 0u;
}
void BlendZoomBlurExtended(P& o, const P& a, const P& b, const Step& s) {
    // Only the first four values are mixed; the last four switch to the target's at once.
    for (int i = 0; i < 4; ++i) o.fx.zoomBlurExt[i] = Lerp(a.fx.zoomBlurExt[i], b.fx.zoomBlurExt[i], s.t);
    for (int i = 4; i < 8; ++i) o.fx.zoomBlurExt[i] = b.fx.zoomBlurExt[i];
}
void BlendTaa(P& o, const P& a, const P& b, const Step& s) {
    // Or-ed during the fade for the same reason as the bloom's switches: the side that is leaving
    // keeps its effect until its values have been faded.
    o.fx.jitterSwitch = s.complete ? b.fx.jitterSwitch : (a.fx.jitterSwitch | b.fx.jitterSwitch);
    o.fx.jitterScale = Lerp(a.fx.jitterScale, b.fx.jitterScale, s.t);
    LerpArray(o.fx.jitterValues, a.fx.jitterValues, b.fx.jitterValues, s.t);
}
// The overlay and the sky are also given the frame time, beside the fade factor.
void BlendOverlay(P& o, const P& a, const P& b, const Step& s) { o.BlendOverlay(a, b, s.t, s.frameTime); }
void BlendOverlayTextures(P& o, const P& a, const P& b, const Step& s) { o.CopyOverlayTextures(a, b, s.t); }
void BlendSun(P& o, const P& a, const P& b, const Step& s) { o.BlendSun(a, b, s.t); }
void BlendEnvironment(P& o, const P& a, const P& b, const Step& s) { o.CopyEnvironmentTable(a, b, s.t); }
void BlendSky(P& o, const P& a, const P& b, const Step& s) { o.BlendSky(a, b, s.t, s.frameTime); }

// Per group: its members, its mix (none: the target's members are taken)
// and the post-process slot whose enable bit it carries.
struct GroupRule {
    // Must be set for each row: CopyGroup calls it without a test, and BlendGroup falls back on it
    // when blend is null.
    void (*copy)(P&, const P&);
    void (*blend)(P&, const P&, const P&, const Step&);
    int8_t slot;
};
constexpr int8_t kNoSlot = -1, kEdgeAaSlot = 1;
// The row index is the group number and also the bit number in groupFlags, categories, restartMask
// and transitionMask, so rows cannot be reordered on their own. The slot is a separate numbering,
// for effectFlags: group 7 has slot 0 and group 14 has slot 8.
constexpr GroupRule kRules[RDP_GroupCount] = {
    {CopyViewport, nullptr, kNoSlot},                                  // 0
    {CopyColours, BlendColours, kNoSlot},                              // 1
    {CopyFog, BlendFog, kNoSlot},                                      // 2
    {CopyDeferred, nullptr, kNoSlot},                                  // 3
    {CopyDistances, nullptr, kNoSlot},                                 // 4
    {CopyLight, nullptr, kNoSlot},                                     // 5
    {CopyShading, nullptr, kEdgeAaSlot},                               // 6
    {CopyBloom, BlendBloom, 0},                                        // 7
    {CopyDepthOfField, BlendFxFloats<kDepthOfField>, 2},               // 8
    {CopyRefraction, nullptr, 3},                                      // 9
    {CopyColourRemap, BlendColourRemap, 4},                            // 10
    {CopyNoise, BlendFxFloats<kNoise>, 5},                             // 11
    {CopyRemanence, BlendFxFloats<kRemanence>, 6},                     // 12
    {CopyHdr, nullptr, kNoSlot},                                       // 13
    {CopyZoomBlur, BlendFxFloats<kZoomBlur>, 8},                       // 14
    {CopyBoxBlur, BlendFxFloats<kBoxBlur>, 9},                         // 15
    {CopyOverlayColour, nullptr, kNoSlot},                             // 16
    {CopyOverlay, BlendOverlay, kNoSlot},                              // 17
    {CopyOverlayTextures, BlendOverlayTextures, kNoSlot},              // 18
    {CopySun, BlendSun, kNoSlot},                                      // 19
    {CopyEnvironment, BlendEnvironment, kNoSlot},                      // 20
    {CopyGlitch, BlendGlitch, 10},                                     // 21
    {CopySky, BlendSky, kNoSlot},                                      // 22
    {CopyShake, BlendShake, 11},                                       // 23
    {CopyProjectionMask, nullptr, kNoSlot},                            // 24
    {CopyZoomBlurExtended, BlendZoomBlurExtended, 12},                 // 25
    {CopyTaa, BlendTaa, 13},                                           // 26
};

// A group without a slot yields an empty mask, which makes the flag update in CopyGroup leave
// effectFlags as it was.
uint32_t SlotBit(int8_t slot) { return slot == kNoSlot ? 0u : 1u << slot; }

// The snapshot of a group: its members with the enable bit of its effect.
void CopyGroup(P& d, const P& s, uint32_t g) {
    const GroupRule& rule = kRules[g];
    rule.copy(d, s);
    // The enable bit has to travel with the members: BlendGroup later reads it from the snapshot
    // to know whether the effect was running when the fade began.
    const uint32_t bit = SlotBit(rule.slot);
    d.fx.effectFlags = (d.fx.effectFlags & ~bit) | (s.fx.effectFlags & bit);
}

// Writes only group g of o. The members are mixed before the enable bit is worked out, because the
// edge anti-aliasing bit is read from the aaEnabled just written to o.
void BlendGroup(P& o, const P& a, const P& b, uint32_t g, const Step& s) {
    const GroupRule& rule = kRules[g];
    if (rule.blend)
        rule.blend(o, a, b, s);
    else
        rule.copy(o, b);
    const uint32_t bit = SlotBit(rule.slot);
    if (!bit) return;
    // An effect runs while either side runs it, and as its target once the fade ends;
    // the edge anti-aliasing runs while its switch is on.
    uint32_t on = s.complete ? (b.fx.effectFlags & bit) : ((a.fx.effectFlags | b.fx.effectFlags) & bit);
    if (rule.slot == kEdgeAaSlot) on = o.aaEnabled != 0 ? bit : 0u;
    o.fx.effectFlags = (o.fx.effectFlags & ~bit) | on;
}

bool Has(const P* s, uint32_t bit) { return (s->groupFlags & bit) != 0; }

// The only instance held here; the kernel's blender pointer refers to the same object and does not
// own it.
RDP_Blender* g_blender = nullptr;

}  // namespace

RDP_Blender::RDP_Blender() {
    // The neutral set must exist before Init runs, since Init writes to it.
    neutral = new Z3D_LightingPreset;
    snapshot = new Z3D_LightingPreset;
    kept = new Z3D_LightingPreset;
    keptDefaults = new Z3D_LightingPreset;
    // The snapshot holds no group until a transition copies one in from the output.
    snapshot->groupFlags = 0;
    Init();
}

RDP_Blender::~RDP_Blender() {
    Release();
    delete neutral;
    delete snapshot;
    delete kept;
    delete keptDefaults;
}

// Puts the blender back to its starting state and can also bring it back after Release. The group
// states are cleared along with the replaced presets, since a group's target may be the very
// defaults object deleted here.
void RDP_Blender::Init() {
    transitionMask = 0;
    keptRanges.clear();
    offers.clear();
    offers.reserve(kOfferCapacity);
    delete output;
    delete defaults;
    output = new Z3D_LightingPreset;
    output->clearColor = 0;
    output->groupFlags = Z3D_LightingPreset::kAllCategories;
    defaults = new Z3D_LightingPreset;
    defaults->clearColor = 0;
    defaults->ambientColor = 0xFFC0C0C0;
    defaults->categories = Z3D_LightingPreset::kAllCategories;
    neutral->SetDefaults();
    neutral->fog.flags = 0;
    neutral->groupFlags = 0;
    neutral->categories = 0;
    std::fill(std::begin(previousPriorities), std::end(previousPriorities), uint8_t(0));
    for (GroupState& g : groups) g = GroupState();
}

// Resets the output's values and forgets the kept writes, but leaves offers and running
// transitions alone. With the previous priorities at zero, no group counts as dropped in the next
// Blend, so a transition started there uses the fade-in time. Does nothing after Release.
void RDP_Blender::Reset() {
    if (!output) return;
    output->SetDefaults();
    output->clearColor = 0;
    keptRanges.clear();
    std::fill(std::begin(previousPriorities), std::end(previousPriorities), uint8_t(0));
}

// The member must lie inside the kept preset, because only its offset from there is recorded.
// Repeating the same range adds nothing, so writing one member every frame does not grow the list.
void RDP_Blender::Keep(const void* member, size_t size) {
    const auto offset = uint32_t(static_cast<const unsigned char*>(member) - reinterpret_cast<unsigned char*>(kept));
    for (const KeptRange& r : keptRanges)
        if (r.offset == offset && r.size == size) return;
    keptRanges.push_back({offset, uint32_t(size)});
}

const Z3D_LightingPreset* RDP_Blender::DefaultsWithWrites() {
    // Without kept writes the defaults are returned directly and no copy is made.
    if (keptRanges.empty()) return defaults;
    // Rebuilt from the defaults on each call, so changes made to them through Editable show up as
    // well; the kept ranges go on top and win.
    for (uint32_t g = 0; g < RDP_GroupCount; ++g) CopyGroup(*keptDefaults, *defaults, g);
    keptDefaults->groupFlags = defaults->groupFlags;
    // The ranges lie in trivially copyable members (Set asserts it), and
    // kept holds the last value of each byte, so overlaps are harmless.
    auto* to = reinterpret_cast<unsigned char*>(keptDefaults);
    const auto* from = reinterpret_cast<const unsigned char*>(kept);
    for (const KeptRange& r : keptRanges) std::memcpy(to + r.offset, from + r.offset, r.size);
    return keptDefaults;
}

// Stores the pointer only: the set must stay alive until the offers are cleared or replaced, and
// Blend may change its restartMask. A null set is ignored.
void RDP_Blender::Offer(Z3D_LightingPreset* set, MDF* component) {
    if (!set) return;
    // Grows by a quarter, so a full list of 16 asks for 20 places. The empty case covers the first
    // offer after Release, which gives the storage back.
    if (offers.size() == offers.capacity())
        offers.reserve(offers.empty() ? 8 : offers.capacity() + std::max<size_t>(1, offers.capacity() / 4));
    offers.push_back({set, component});
}

void RDP_Blender::ClearOffers() { offers.clear(); }

void RDP_Blender::Release() {
    // Swapping with an empty vector frees the storage, which clear would keep.
    std::vector<OfferRecord>().swap(offers);
    delete output;
    // Blend and Reset test this pointer, so nulling it turns them into no-ops until Init.
    output = nullptr;
    delete defaults;
    defaults = nullptr;
}

// A forced set wins over useDefault, which wins over the mixed output. The result is null when the
// one picked has been released.
const Z3D_LightingPreset* RDP_Blender::Chosen() const {
    if (forced) return forced;
    return useDefault ? defaults : output;
}

// Same order as Chosen. While a set is forced, edits go straight into that set and not into a
// copy.
Z3D_LightingPreset* RDP_Blender::Editable() {
    if (forced) return const_cast<Z3D_LightingPreset*>(forced);
    return useDefault ? defaults : output;
}

void RDP_Blender::Blend(uint32_t n, double now) {
    // While a set is forced, nothing is mixed and the group states stay as they are. The view
    // number must be 0 to 7.
    if (forced || !output || !defaults || n >= 8) return;
    // Set on each call because Editable can hand the defaults out for writing. Priority 0 with all
    // categories makes them the fallback for a group that no set claims with a higher priority.
    defaults->priority = 0;
    defaults->categories = Z3D_LightingPreset::kAllCategories;
    const uint32_t viewBit = 1u << n;
    uint8_t winner[RDP_GroupCount] = {};
    bool notDropped[RDP_GroupCount];
    for (uint32_t i = 0; i < RDP_GroupCount; ++i) {
        for (const OfferRecord& o : offers)
            if ((o.set->viewportMask & viewBit) && (o.set->categories & (1u << i)))
                winner[i] = std::max(winner[i], o.set->priority);
        // Chooses the fade time below: from priority 3 to 5 the new set fades in at its own speed,
        // from 5 to 3 the old set's fade-out time counts. Equal priorities count as not dropped.
        notDropped[i] = winner[i] >= previousPriorities[i];
        previousPriorities[i] = winner[i];
    }
    // The last set visited with the winning priority is the group's target;
    // sets before it in the same blend would only start transitions that it
    // replaces at once, and restarted every frame they would freeze the fade.
    Z3D_LightingPreset* candidate[RDP_GroupCount] = {};
    auto visit = [&](Z3D_LightingPreset* s) {
        // The defaults take part in every view, whatever their viewport mask says.
        if (!(s->viewportMask & viewBit) && s != defaults) return;
        for (uint32_t i = 0; i < RDP_GroupCount; ++i)
            if (s->priority == winner[i] && (s->categories & (1u << i))) candidate[i] = s;
    };
    // The defaults go first, so that an offered set of priority 0 replaces them, as a later visit
    // wins among equals.
    visit(defaults);
    for (const OfferRecord& o : offers) visit(o.set);
    for (uint32_t i = 0; i < RDP_GroupCount; ++i) {
        const uint32_t bit = 1u << i;
        Z3D_LightingPreset* s = candidate[i];
        // A group whose target is unchanged keeps its running fade, unless the set asks for a
        // restart of that group.
        if (!s || (groups[i].target == s && !(s->restartMask & bit))) continue;
        {
            // Taken from the output before this call mixes anything into it, so an interrupted
            // fade goes on from what is showing: a value halfway from 0 to 10 starts the new fade
            // at 5.
            CopyGroup(*snapshot, *output, i);
            snapshot->groupFlags = (snapshot->groupFlags & ~bit) | (output->groupFlags & bit);
            // Read before the target is replaced below, since the fade-out time belongs to the set
            // being left.
            const Z3D_LightingPreset* previous = groups[i].target ? groups[i].target : defaults;
            groups[i].duration = notDropped[i] ? s->fadeInSeconds : previous->fadeOutSeconds;
            groups[i].target = s;
            groups[i].start = now;
            // The restart request is used up here; left set, it would restart the fade on each
            // blend and hold it at t 0.
            s->restartMask &= ~bit;
            transitionMask |= bit;
        }
    }

    // Group targets keep pointing at the defaults object itself, and the variant with kept writes
    // is only swapped in for mixing. A write to the defaults therefore shows without starting a
    // transition.
    const Z3D_LightingPreset* base = DefaultsWithWrites();
    // Runs for finished fades too, so a change inside a target set reaches the output on the next
    // call.
    for (uint32_t i = 0; i < RDP_GroupCount; ++i) {
        const uint32_t bit = 1u << i;
        const Z3D_LightingPreset* to = groups[i].target == defaults ? base : groups[i].target;
        if (!to) {
            output->groupFlags &= ~bit;
            continue;
        }
        // With a duration of 0 the starting blend still shows the snapshot at t 0; a frame 16 ms
        // later is 16 times the minimum duration along, so t is clamped to 1 and the fade is
        // complete.
        const float duration = std::max(groups[i].duration, kMinDuration);
        const double raw = (now - groups[i].start) / duration;
        // A group started at 10.0 with a duration of 2 has t 0.25 at 10.5. The exact comparison of
        // start and now holds because start was assigned from this same now.
        const Step step{static_cast<float>(std::clamp(raw, 0.0, 1.0)), raw > 1.0, groups[i].start == now,
                        SYS_FrameTimer().frameTime};
        const bool fromHas = Has(snapshot, bit), toHas = Has(to, bit);
        const Z3D_LightingPreset* from = snapshot;
        // A side that lacks the group is replaced by the neutral set, so the group fades in from,
        // or out to, neutral values instead of stale ones. If both lack it, it is marked as absent
        // from the output.
        if (!fromHas && toHas) from = neutral;
        if (fromHas && !toHas) to = neutral;
        if (!fromHas && !toHas) {
            output->groupFlags &= ~bit;
        } else {
            output->groupFlags |= bit;
            BlendGroup(*output, *from, *to, i, step);
        }
        if (step.complete) transitionMask &= ~bit;
    }
    output->blendChanged = 1;
    // The renderer reads which groups its current preset holds from the categories.
    output->categories = output->groupFlags;
    output->fxEnabled = 1;
    // Group 26 is the row of CopyTaa and BlendTaa, so jitterSwitch has already been mixed when it
    // is tested here.
    const uint32_t bit26 = 1u << 26;
    if (!(output->groupFlags & bit26))
        output->group26Switch = 0;
    else if (output->fx.jitterSwitch & 0x7)
        output->group26Switch = 1;
}

RDP_Blender* RDP_GetBlender() { return g_blender; }

// Key 0 ends the forcing. A key that finds no world leaves the current choice as it was, while a
// world whose lightingPreset is null has the same effect as key 0. The preset is only borrowed
// from the world.
void RDP_ForceWorldPreset(uint32_t worldKey) {
    if (!g_blender) return;
    if (worldKey == 0) {
        g_blender->forced = nullptr;
        return;
    }
    if (const World* w = WOR_FindWorldByKey(worldKey)) g_blender->forced = w->lightingPreset;
}

// Can be called again: an existing blender is kept and handed to the kernel once more. Without a
// kernel the blender is still created and the result is still true.
bool RDP_CreateKernelBlender() {
    if (!g_blender) g_blender = new (std::nothrow) RDP_Blender;
    if (EngineKernel* k = ENG_GetKernel()) k->blender = g_blender;
    return g_blender != nullptr;
}

void RDP_DestroyKernelBlender() {
    // Cleared before the delete, so the kernel does not hold a pointer to a destroyed blender. A
    // second call finds null and deletes nothing.
    if (EngineKernel* k = ENG_GetKernel()) k->blender = nullptr;
    delete g_blender;
    g_blender = nullptr;
}
