#pragma once

// The renderer's light: a visual with a kind, colour and intensity, shadow
// settings and one parameter block laid out by kind. A light may keep a
// saved copy of its changeable values, addressed by parameter ids with
// bit 28; whatever draws a light reads the main record.

#include <cstddef>
#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "render/materials/Visual.h"

enum Z3D_LightKind : uint8_t {
    Z3D_LightOmni = 0,
    Z3D_LightOmniOld = 1,
    Z3D_LightUndefined = 2,
    Z3D_LightDirect = 3,
    Z3D_LightSpot = 4,
    Z3D_LightBoxDir = 5,
    Z3D_LightBoxEnv = 6,
    Z3D_LightSphericEnv = 7,
    Z3D_LightInfiniEnv = 8,
    Z3D_LightSun = 9,
    Z3D_LightCube = 10,
};

struct Z3D_LightSphere {
    float centre[3];
    float radius;
};

// Omni and direct lights.
struct Z3D_LightOmniParams {
    Z3D_LightSphere nearSphere, farSphere;
};
struct Z3D_LightSpotParams {
    Z3D_LightSphere nearSphere, farSphere;
    float littleAlpha, bigAlpha;  // half-angles, radians
    float shaftScale, shaftSpeed, shaftIntensity;
};
struct Z3D_LightBoxDirParams {
    float nearHalf[3], farHalf[3];
    float shaftScale, shaftSpeed, shaftIntensity;
};
struct Z3D_LightEnvParams {
    float envValue[5];
    float offsetRendering[3];
    float captureFar;
    uint32_t captureDetail;
    void* cachedCube;  // runtime only
    uint32_t cachedCubeStamp;
};
struct Z3D_LightBoxEnvParams {
    Z3D_LightEnvParams env;
    float innerHalf[3], outerHalf[3];
};
struct Z3D_LightSphericEnvParams {
    Z3D_LightEnvParams env;
    Z3D_LightSphere inner, outer;
};
struct Z3D_LightSunParams {
    uint8_t cascadeCount, cascadeStart, sunLevel;
    float maxShadowDist, cascadeFactor, thresholdFarCulling;
    float volumeMin[3], volumeMax[3];
    float shwBiasBaseVP[6], shwBiasSlopeVP[6], shwBiasDistVP[6], cascadeVP[6], sizeVP[6];
};
struct Z3D_LightCubeParams {
    uint32_t cubeColors[6];  // +x, -x, +y, -y, +z, -z
    float halfSize;
};

// The changeable values, once in the light and once in its saved copy.
struct Z3D_LightRecord {
    uint32_t flags = 1;
    uint32_t color = 0xFFFFFF;  // 0x00RRGGBB
    uint8_t lightMask = 1;
    uint8_t shadowBiasScale = 64;  // in 64ths
    float intensity = 1.0f;
    void* params = nullptr;  // owned, zeroed, laid out by the light's kind
    uint32_t paramsSize = 0;
};

class Z3D_Light : public Z3D_Visual {
public:
    static constexpr uint32_t FlagEnabled = 0x1, FlagCastsShadows = 0x40, FlagOldRenderMask = 0x80,
                              FlagShafts = 0x200, FlagShadowMask = 0x400, FlagSavedCopy = 0x10000, FlagVsm = 0x400000,
                              FlagSunDirectShadow = 0x800000;
    // Bit 28 of a parameter id: the saved copy.
    static constexpr uint32_t SavedCopyBit = 1u << 28;

    Z3D_Light();
    ~Z3D_Light() override;

    // Ids 132 to 227 after those of the visual.
    int HandleParam(ParamCommand& command) override;
    // Queued records come from the game side, which never names pointers.
    int HandleQueuedParam(ParamCommand& command) override;
    void UpdateFlags() override;
    void UpdateBounds() override;
    void Render(uint32_t viewId, void* context) override;

    // Into a freshly constructed light; the copy starts with empty
    // shadow-map slots.
    void CopyFrom(const Z3D_Light& source);
    // The kind, the exclusion and the main record with its block, and no
    // more: enough for the parameters to answer as the source's do.
    void TakeValues(const Z3D_Light& source);
    // A zeroed block for the kind, in the main record or the saved copy;
    // its size (0: no block for the kind, or no saved copy).
    uint32_t AllocParams(bool savedCopy);
    void SaveCopy();
    void RestoreFromCopy();
    void UpdateSavedCopy();
    void UpdateShadowSizeClass(const mth::Vector3& camera);
    // Red, green, blue of the 0x00RRGGBB colour times the intensity, w 1.
    void GetShadedColor(float out[4]) const;
    // Rows X, Z, Y, position: the light shines along its local Y.
    mth::Matrix4 GetShadowFrame() const;
    void GetOmniVolumeMatrix(mth::Matrix4* out) const;
    void GetSpotVolumeMatrix(mth::Matrix4* out) const;
    void GetBoxDirVolumeMatrix(mth::Matrix4* out) const;
    void GetSphericEnvVolumeMatrix(mth::Matrix4* out) const;
    void GetBoxEnvVolumeMatrix(mth::Matrix4* out) const;

    // The block of the main record (or of the saved copy) as the kind's
    // layout; null when the record has no block that large.
    template <class T>
    T* Params(bool savedCopy = false) const {
        const Z3D_LightRecord* r = savedCopy ? saved : &record;
        return r != nullptr && r->params != nullptr && r->paramsSize >= sizeof(T) ? static_cast<T*>(r->params)
                                                                                   : nullptr;
    }
    // The environment block of kinds 6, 7 and 8, first in their blocks.
    Z3D_LightEnvParams* EnvParams(bool savedCopy = false) const;
    static uint32_t ParamsSize(uint8_t kind);

    // The device layer's accessors: selector non-zero reads the saved copy
    // (the main record when there is none).
    float GetScale(uint8_t selector) const { return Record(selector).intensity; }
    uint8_t GetValueA(uint8_t selector) const { return Record(selector).lightMask; }
    uint8_t GetValueB(uint8_t selector) const { return Record(selector).shadowBiasScale; }
    void* GetTexture(uint8_t) const { return texture; }
    uint32_t GetTextureKey(uint8_t) const { return textureKey; }
    void SetFlags(uint32_t bits, uint8_t selector) { Record(selector).flags |= bits; }
    void ClearFlags(uint32_t bits, uint8_t selector) { Record(selector).flags &= ~bits; }
    void* GetBlockTexture(uint8_t selector) const { return GetTexture(selector); }
    // Words 0, 3 and 9 of the block (null or 0 past its end).
    float* GetVectorA(uint8_t selector) const { return BlockWord(selector, 0); }
    float* GetVectorB(uint8_t selector) const { return BlockWord(selector, 3); }
    float GetScalarA(uint8_t selector) const { return BlockValue(selector, 3); }
    float GetScalarB(uint8_t selector) const { return BlockValue(selector, 9); }
    // A shaft value of the block (entries 6, 7, 8 of box lights, 10, 11,
    // 12 of spots): the saved copy's when asked for the animated one and
    // the light has one, else the light's own; 0 past the block's end.
    float GetShaftParam(uint32_t entry, bool animated) const { return BlockValue(animated ? 1 : 0, entry); }

    Z3D_LightRecord record;
    Z3D_LightRecord* saved = nullptr;  // owned, while flag 0x10000 asked for it
    // Texture objects, not owned here; the key is the one requested for
    // the first.
    void* texture = nullptr;
    void* texture2 = nullptr;
    uint32_t textureKey = 0;
    // Slots the shadow-map manager assigns and clears.
    void* staticShadowMap = nullptr;
    void* shadowMap = nullptr;
    uint32_t editableRenderMask = 0;
    float shadowLodDistance = 25.0f;
    float vsmEpsilon = 1e-5f;
    float vsmLightBleedingScale = 0.2f;
    uint8_t lightKind = Z3D_LightUndefined;
    uint8_t excluded = 0;
    uint8_t shadowSizeClass = 0;
    uint8_t shadowMode = 2;
    uint8_t currentShadowSizeClass = 0;

private:
    Z3D_LightRecord& Record(uint8_t selector) const {
        return const_cast<Z3D_LightRecord&>(selector && saved ? *saved : record);
    }
    float* BlockWord(uint8_t selector, uint32_t word) const;
    float BlockValue(uint8_t selector, uint32_t word) const {
        const float* p = BlockWord(selector, word);
        return p ? *p : 0.0f;
    }
    void GiveBackShadowMaps();
    static void FreeParams(Z3D_LightRecord& r);
    static void CopyValues(const Z3D_LightRecord& from, Z3D_LightRecord& to, bool biasScale);
    void ClearCachedCube(bool savedCopy);
    int HandleLightParam(ParamCommand& command, bool fromGameSide);
};
