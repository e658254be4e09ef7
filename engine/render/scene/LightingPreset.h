#pragma once

// The lighting preset stored with a world or a render-parameter component:
// the record with its defaults and its stored reader. Textures and curves
// are kept as the resource keys the data names; nothing requests them yet.
// The blocks whose mix is more than a lerp or a copy blend themselves here.

#include <cstdint>

class StreamReader;
class ResourceHeader;
class Z3D_LightingPreset;
struct Z3D_Texture;
namespace mth {
struct Curve;
}

// A curve a preset holds, with one reference of the loader's.
struct Z3D_CurveRef {
    // Drops the reference through the loader and frees the curve when that
    // was the last one; the holder is empty afterwards.
    void Release();

    mth::Curve* curve = nullptr;
};

struct Z3D_FogBlock {
    uint32_t flags = 0;  // bit 0: fog on
    uint32_t color = 0xFFFFFFFF;
    float density = 0.0f;
    uint32_t word4 = 0;
    float value5 = 10.0f;
    float value6 = 0.0f;
    uint32_t words7[2] = {0, 0};
    float value9 = 0.0f;
    float value10 = 100.0f;
    float start = 0.0f;
    float end = 1.0f;
    float values13[4] = {0.0f, 0.5f, 3.0f, 0.5f};  // fields 13 to 16
    uint32_t colors[4] = {0xFFFFE0D0, 0xFFFFB090, 0xFFFFD0B0, 0xFFB0FFFF};
};

struct Z3D_HdrBlock {
    uint32_t words[2] = {0, 0};
    float values3[11] = {1.0f, 1.0f, 0.54f, 0.1f, 0.1f, 0.24f, 0.24f, 0.08f, 0.08f, 60.0f, 1.0f};  // fields 3 to 13
    float blueShift[4] = {0.47f, 0.45f, 0.43f, 0.0f};
    float luminance[4] = {0.2125f, 0.7154f, 0.0721f, 0.0f};
    float gaussian[4] = {3.0f, 3.0f, 3.0f, 1.5f};
    float luminanceControl[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    float value18 = 1.57f;
    float value19 = 0.5f;
    uint32_t words20[8] = {};
    uint32_t word21 = 2;
    uint32_t word22 = 0;
    float value23 = 0.24f;
    float value24 = 0.97f;
};

struct Z3D_SunParams {
    void SetDefaults() { *this = Z3D_SunParams(); }
    bool Load(StreamReader& reader);

    uint32_t flags = 1;
    uint32_t color = 0xFFFFFF;
    uint8_t shadows = 1;
    uint16_t notLoaded16 = 0;
    float intensity = 1.0f;
    uint32_t notLoaded32 = 0;
    uint8_t cascadeCount = 4;
    uint8_t cascadeStart = 4;
    uint8_t level = 128;
    float maxShadowDistance = 200.0f;
    float cascadeFactor = 3.0f;
    float thresholdFarCulling = 7.0f;
    float volumeMin[3] = {-500.0f, -500.0f, -200.0f};
    float volumeMax[3] = {500.0f, 500.0f, 200.0f};
    // Per-viewport tables: bias base, bias slope, bias distance, cascade, size.
    float perViewport[5][6] = {{1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 0, 0},
                               {1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 0, 0}};
    float vsmEpsilon = 0.00001f;
    float vsmLightBleedingScale = 0.2f;
    uint32_t enabled = 0;
};

struct Z3D_SkyParams {
    static constexpr int kLayers = 4;
    void SetDefaults() { *this = Z3D_SkyParams(); }
    // formatVersion: the version of the block that holds these parameters.
    bool Load(StreamReader& reader, uint32_t formatVersion);
    // The sky pass's pixel constants c0-c15; toward: the way to the sun,
    // normalised here (0 for a zero length).
    void ToConstants(const float toward[3], float out[16][4]) const;

    float firstColor[4] = {0.51f, 0.56f, 1.0f, 0.0f};
    float secondColor[4] = {0.9f, 0.9f, 0.9f, 0.0f};
    float horizonColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float sunColor[4] = {1.0f, 0.95f, 0.44f, 0.0f};
    float haloColor[4] = {1.0f, 0.93f, 0.65f, 0.0f};
    float firstShape = 200.0f;
    float secondShape = 3.0f;
    float sunIntensity = 1.0f;
    float haloIntensity = 0.28f;
    float gradientStart = -0.3f;
    float gradientEnd = 0.45f;
    float thirdShape = 0.0f;
    float horizonValue = 1.0f;
    // Scroll speed u, v; tiling u, v; colour.
    float layers[kLayers][8] = {{0, 0, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 1, 1, 1},
                                {0, 0, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 1, 1, 1}};
    float scrollOffsets[kLayers][2] = {};  // not stored
};

// The image-effect block: the parameters of the post-process chain. The
// shake texture is requested by its key and arrives in its slot; curves
// are kept as the keys the data names (nothing reads stored curves yet).
struct Z3D_LightingPresetFx {
    // fxFlags bits: blend the curve sets, the curves are loaded references,
    // rebuild the remap textures every frame.
    static constexpr uint32_t FlagBlendCurves = 0x20, FlagOwnsCurves = 0x40, FlagRebuildRemap = 0x80;
    void Reset() { *this = Z3D_LightingPresetFx(); }
    // Reads the stored block of the version. Glitch divisors come out at
    // least 1 and jitters at least 0.
    bool Load(StreamReader& reader, uint32_t blockVersion);
    // Member by member; the copy never owns the source's curves.
    void CopyFrom(const Z3D_LightingPresetFx& source);
    // Gives back what the block holds: its curve and its shake texture,
    // cancelling the texture's request when it has not arrived. A copy
    // borrows the texture; only the block that requested it gives it back.
    void Release();
    // The same, from the preset that holds the block.
    static void ReleaseFromHolder(Z3D_LightingPreset& holder);

    uint32_t version = 0;    // as stored
    uint32_t wordCount = 0;  // words the stored block held
    uint32_t sceneBloom = 1;
    uint32_t objectGlow = 1;
    uint32_t stars = 0;
    uint32_t godRays = 0;
    uint32_t bloomFeedback = 0;
    uint32_t autoExposure = 0;
    float luminanceWeights[4] = {0.2125f, 0.7154f, 0.0721f, 0.0f};
    float brightThreshold[4] = {0.75f, 0.75f, 0.75f, 0.65f};
    float bloomScale[4] = {1.0f, 1.0f, 1.0f, 0.75f};
    float starIntensity = 1.0f;
    float starLength = 1.0f;
    float starValues[2] = {0.125f, 0.875f};
    float godRayThreshold = 0.25f;
    float godRayLength = 1.0f;
    float bloomBlurRadius = 6.0f;
    uint32_t bloomBlurRadiusKey = 0;
    float luminanceMin = 0.1f;
    float luminanceMax = 100.0f;
    float adaptationRate = 0.01f;
    float luminanceScale = 10.0f;
    float dofNearAmount = 1.0f;
    float dofNearBlur = 0.5f;
    float dofNearSharp = 2.0f;
    float dofFarAmount = 1.0f;
    float dofFarSharp = 40.0f;
    float dofFarBlur = 50.0f;
    float dofBlurSize = 2.0f;
    float dofBorderSize = 4.0f;
    uint32_t remapCurveKeys[4] = {};
    float saturation = 1.0f;
    float remapMaskLevel = 1.0f;
    uint32_t fxFlags = 0x1C;
    float remapBlend = 1.0f;
    uint32_t refractionFlags = 0;
    float noiseIntensity = 0.5f;
    float noiseScaleX = 1.0f, noiseScaleY = 1.0f;
    float remanenceStrength = 0.25f;
    float remanenceDelay = 0.1f;
    float remanenceStored = 0.0f;  // stored, not read by the chain
    float remanenceLevel = 1.0f;
    float zoomBlurCenterX = 0.5f, zoomBlurCenterY = 0.5f;
    float zoomBlurStrength = 1.0f;
    float zoomBlurMix = 1.0f;
    float boxBlurSizeX = 2.0f, boxBlurSizeY = 2.0f;
    float boxBlurMaskLevel = 1.0f;
    float boxBlurMix = 1.0f;
    int32_t glitchResetOdds = 8;
    int32_t glitchBlockWidth = 10, glitchBlockHeight = 4;
    uint32_t glitchMasked = 0;
    int32_t glitchColorJitter = 20, glitchLumaJitter = 10;
    uint32_t glitchBlockCount = 512;
    float shakePixelParams[2] = {1.5f, 0.5f};
    float shakeAmplitude = 3.0f;
    float shakeSpeed = 7.0f;
    float shakeFrequency = 5.0f;
    float shakePhase = 1.0f;
    float shakeZoomX = 1.0f, shakeZoomY = 1.0f;
    float shakeOffsetX = 10.0f, shakeOffsetY = 10.0f;
    float shakeJitter = 40.0f;
    float shakeVariation = 10.0f;
    float shakeDuration = 0.0f;
    uint32_t shakeColor = 0;
    uint32_t shakeTextureKey = 0;
    Z3D_Texture* shakeTexture = nullptr;  // filled by the loader from the key
    uint32_t shakeRestart = 1;
    uint32_t shakeCurveKeys[4] = {};
    uint32_t shakeCurvesLoaded = 0;  // bit 0: the shake curves are loaded references
    uint32_t shakeViewports = 0;
    float zoomBlurExt[8] = {0.0f, 0.0f, 5.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t jitterSwitch = 0;
    float jitterScale = 1.0f;
    float jitterValues[2] = {1.0f, 1.0f};  // stored after the jitter, not read
    uint32_t effectFlags = 0;
    float screenElementFade = 1.0f;  // not stored
    Z3D_CurveRef curve;              // of the bloom radius; none until presets request their curves
};

class Z3D_LightingPreset {
public:
    Z3D_LightingPreset() = default;  // the defaults
    void Reset();
    void SetDefaults();
    // Gives back what the image-effect block holds.
    void Release();
    // Reads a stored preset; *version gets the stored version, or 0 for a
    // version-0 body or one above 15 (which end with the defaults). Sector
    // data follows a preset exactly when *version is not 0. The overlay,
    // sun and environment blocks are stored only by the game project
    // (projectId 1). False when the preset runs past the end of its stream
    // or holds a count its record has no room for.
    bool Load(StreamReader& reader, const ResourceHeader* header, uint32_t* version, int32_t projectId = 1);
    // The animated overlay of a mix from a to b at t: flags and texture
    // from b, the vectors lerped, and this preset's scroll advanced by the
    // mixed speed times the frame time, a component past its wrap period
    // wrapped once. While the world viewer's simulation stands still the
    // time is lerped between the sides whose scroll runs (flag bit 1).
    static constexpr uint32_t OverlayScrollRuns = 0x2;
    void BlendOverlay(const Z3D_LightingPreset& a, const Z3D_LightingPreset& b, float t, float frameTime);
    // The other mixed blocks, each from a to b at t into this preset. The
    // sun keeps a's colour, flags and intensity and b's cascade counts and
    // switch; the sky advances this preset's scroll offsets by the mixed
    // speeds times the frame time, keeping only their fractions.
    void CopyOverlayTextures(const Z3D_LightingPreset& a, const Z3D_LightingPreset& b, float t);
    void BlendSun(const Z3D_LightingPreset& a, const Z3D_LightingPreset& b, float t);
    void CopyEnvironmentTable(const Z3D_LightingPreset& a, const Z3D_LightingPreset& b, float t);
    void BlendSky(const Z3D_LightingPreset& a, const Z3D_LightingPreset& b, float t, float frameTime);
    // A preset body of version 0 (or above 15) is skipped by these rules.
    bool SkipLegacy(StreamReader& reader);
    // The animated overlay as shaders lay it over the world grid: its
    // placement (the scroll in cells from the grid's origin at -384, the
    // wrap periods per 512 cells) and its vector A.
    void OverlayConstants(float placement[4], float vectorA[4]) const;
    // Environment texture i and the overlay's: the one this preset
    // requested, else the one the registry holds for its key (a preset
    // given its keys at run time).
    Z3D_Texture* EnvironmentTexture(uint32_t i) const;
    Z3D_Texture* OverlayImageTexture() const;

    static constexpr uint32_t kAllCategories = 0x7FFFFFF;
    static constexpr uint32_t kHdrCategory = 1u << 13;  // a loaded preset never provides it
    static constexpr uint32_t kMaxEnvironment = 4;

    uint32_t version = 0;  // as stored, 0 for a legacy body
    uint8_t headerA = 0;
    uint8_t priority = 0;
    uint8_t viewportMask = 255;
    uint8_t headerD = 255;
    float fadeInSeconds = 2.0f;
    float fadeOutSeconds = 2.0f;
    uint32_t categories = 0;
    uint32_t changedCategories = kAllCategories;
    // Blending state: groups whose transition restarts when offered again,
    // groups present in a blended or snapshot set, the group-26 switch and
    // the changed mark.
    uint32_t restartMask = 0;
    uint32_t groupFlags = kAllCategories;  // a stored preset holds every block
    uint32_t group26Switch = 0;
    uint32_t blendChanged = 0;
    uint32_t clearColor = 0x56595E;
    uint32_t ambientColor = 0x101010;
    uint32_t thirdColor = 0xFFFFFF;
    // Ambient-occlusion switch and value, and a stored word.
    uint32_t deferredSwitch = 0;
    float deferredValue = 0.55f;
    uint32_t deferredWord = 0;
    // Distances.
    float farClip = 10000.0f;
    float nearClip = 0.05f;
    float distanceScale = 100.0f;
    float viewDistance = 100000.0f;
    uint8_t distanceBytes[2] = {0, 0};
    uint32_t distanceWords[4] = {0, 0, 0, 0};
    Z3D_FogBlock fog;
    Z3D_HdrBlock hdr;
    // Edge anti-aliasing: enabled, show-edges word, edge weights (3),
    // threshold, smooth level, smooth step.
    uint32_t aaEnabled = 0;
    uint32_t aaShowEdges = 0;
    float aaValues[6] = {0.3f, 0.45f, 0.25f, 0.2f, 3.0f, 1.3f};
    uint32_t projObjectsMask = 0;
    // Given at run time, never stored: the texture laid over the world
    // grid (its corner in cells from the grid's origin at -384, repeats per
    // 512 cells), and the one forward vegetation reads on stage 8.
    Z3D_Texture* worldMappedTexture = nullptr;
    float worldMappedPlacement[2] = {0.0f, 0.0f};
    float worldMappedScale = 1.0f;
    Z3D_Texture* vegetationTexture = nullptr;
    uint32_t lightWord = 1;
    float lightValues[3] = {20.0f, 1.0f, 1.0f};
    uint32_t fxEnabled = 1;
    Z3D_LightingPresetFx fx;
    // Overlay colour block.
    uint32_t overlayColorTexture = 0;
    uint32_t overlayColorFlags = 0;
    uint32_t overlayColors[3] = {0xFF7777FF, 0xFF777777, 0xFF777700};
    // Animated overlay block: flags (bit 0 on, bit 1 scrolls), texture,
    // vector A, vector B (scroll speed x, y, wrap period x, y), accumulator.
    uint32_t overlayFlags = 0;
    uint32_t overlayTexture = 0;
    float overlayVectorA[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float overlayVectorB[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float overlayScroll[2] = {0.0f, 0.0f};
    // The texture the overlay key names, requested when the preset loads;
    // a mixed or copied preset shares its source's.
    Z3D_Texture* overlayImage = nullptr;
    uint32_t overlayTextures[4] = {};
    Z3D_SunParams sun;
    uint32_t environmentCount = 0;
    uint32_t environmentColors[kMaxEnvironment] = {};
    uint32_t environmentTextures[kMaxEnvironment] = {};
    // The textures those keys name, requested when the preset loads; a
    // copied preset shares its source's.
    Z3D_Texture* environmentImages[kMaxEnvironment] = {};
    uint32_t skyWord = 0;
    Z3D_SkyParams sky;
};
