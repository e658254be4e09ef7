#pragma once

// The lighting preset stored with a world or a render-parameter component:
// the record with its defaults and its stored reader. Textures and curves
// are kept as the resource keys the data names; nothing requests them yet,
// and mixing presets is not built yet.

#include <cstdint>

class StreamReader;
class ResourceHeader;
class Z3D_LightingPreset;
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

// The image-effect block as stored: its block version and its 32-bit
// words in stored order (at most kMaxWords, for the newest block). The
// post-process chain gives the words their fields.
struct Z3D_LightingPresetFx {
    static constexpr uint32_t kMaxWords = 97;
    void Reset() { *this = Z3D_LightingPresetFx(); }
    bool Load(StreamReader& reader, uint32_t blockVersion);
    // Gives back what the block holds: its curve (textures are kept as keys).
    void Release();
    // The same, from the preset that holds the block.
    static void ReleaseFromHolder(Z3D_LightingPreset& holder);

    uint32_t version = 0;
    uint32_t wordCount = 0;
    uint32_t words[kMaxWords] = {};
    Z3D_CurveRef curve;  // none until presets request their curves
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
    // A preset body of version 0 (or above 15) is skipped by these rules.
    bool SkipLegacy(StreamReader& reader);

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
    // groups present in a blended or snapshot set, the image-effect block's
    // own presence bits, the group-26 switch and the changed mark.
    uint32_t restartMask = 0;
    uint32_t groupFlags = kAllCategories;  // a stored preset holds every block
    uint32_t imageEffectFlags = 0;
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
    uint32_t overlayTextures[4] = {};
    Z3D_SunParams sun;
    uint32_t environmentCount = 0;
    uint32_t environmentColors[kMaxEnvironment] = {};
    uint32_t environmentTextures[kMaxEnvironment] = {};
    uint32_t skyWord = 0;
    Z3D_SkyParams sky;
};
