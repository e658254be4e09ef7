#pragma once

// Forward-lit visuals get up to four omni, two spot, one box-directional
// and two environment-box lights as vertex-shader constants: the lights of
// the active list that touch the visual, written into its draw packet's
// block, with the matching shader defines switched in its masks.

#include <cstdint>

#include "core/math/Matrix4.h"

class BoundingVolume;
class Z3D_Light;

// a d^2 + b: 1 at the near radius (kept at least 0.001 inside the far one)
// and 0 at the far radius, into out[0] and out[1]; always finite.
void Z3D_RadialAttenuation(float nearRadius, float farRadius, float out[2]);
// c cos(theta) + d: 0 at the outer cone and 1 at the inner one (kept at
// least 0.001 inside it), into out[0] and out[1]; always finite.
void Z3D_ConeAttenuation(float innerAngle, float outerAngle, float out[2]);

struct Z3D_ForwardLightBlock {
    static constexpr uint32_t MaxOmni = 4, MaxSpot = 2, MaxBox = 1, MaxEnv = 2;
    // First vertex-shader registers of the parts.
    static constexpr uint32_t OmniPositionRegister = 55, OmniAttenuationRegister = 59, OmniColorRegister = 63;
    static constexpr uint32_t SpotPositionRegister = 67, SpotDirectionRegister = 69, SpotAttenuationRegister = 71,
                              SpotColorRegister = 73;
    static constexpr uint32_t BoxReferenceRegister = 75, BoxFalloffRegister = 77, BoxDirectionRegister = 79,
                              BoxColorRegister = 81, BoxMatrixRegister = 83, EnvBoxRegister = 89;

    float omniPosition[4][4];
    float omniAttenuation[4][4];
    float omniColor[4][4];
    float spotPosition[2][4];
    float spotDirection[2][4];
    float spotAttenuation[2][4];
    float spotColor[2][4];
    float boxReference[4];
    float boxFalloff[4];
    float boxDirection[4];
    float boxColor[4];
    float boxMatrix[3][4];
    float envBox[2][5][4];  // position, falloff, matrix rows 0-2
    uint8_t counts[4];      // omni, spot, box, environment box
    void* envTextures[2];
};

// The draw packet's side of forward lighting: its block and the two define
// masks (vertex and pixel shader) that every define change is applied to.
struct Z3D_ForwardLightTarget {
    Z3D_ForwardLightBlock* block = nullptr;
    uint64_t defines[2] = {0, 0};
};

// The define masks the renderer looked up at start-up.
struct Z3D_ForwardLightDefines {
    uint64_t boxEnv0 = 0, boxEnv1 = 0, useSun = 0, useSunShadow = 0;
};

// What the visual offers: its bounding volume and transform, its light mask.
struct Z3D_LitVisual {
    const BoundingVolume* volume = nullptr;
    mth::Matrix4 transform = mth::Matrix4::Identity();
    uint8_t lightMask = 0xFF;
};

// The sun and ambient constants for forward-lit materials.
struct Z3D_SunConstants {
    float sunColor[4];
    float sunVector[4];
    float ambient[4];
};

class Z3D_ForwardLighting {
public:
    void Register();
    // No longer the global object, when it was.
    void Unregister();
    static Z3D_ForwardLighting* Global();

    // The lights to walk (the deferred renderer's active list) and its sun.
    const Z3D_Light* const* activeLights = nullptr;
    uint32_t activeCount = 0;
    const Z3D_Light* sun = nullptr;
    Z3D_ForwardLightDefines defines;
    // Set: the transparency and water materials draw unlit.
    uint32_t lightingOff = 0;

    void GatherLights(const Z3D_LitVisual& visual, Z3D_ForwardLightTarget* packet) const;
    // onlyFlaggedSun: the sun counts only with its flag bit 15.
    void ComputeSunAndAmbient(bool onlyFlaggedSun, uint32_t ambientColor, Z3D_SunConstants* out) const;
    // Uploads them on the global device before forward-lit draws: vertex
    // registers 99-100 (sun colour, vector), pixel registers 24-26 (and
    // the ambient colour).
    void SetSunAndAmbient(bool onlyFlaggedSun, uint32_t ambientColor) const;
    static constexpr uint32_t SunVertexRegister = 99;
    static constexpr uint32_t SunPixelRegister = 24;
};
