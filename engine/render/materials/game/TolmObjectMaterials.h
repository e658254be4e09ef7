/*
 * Four final classes plug into the engine through the virtual methods of Z3D_Material and keep
 * their parameters as public fields. SetDefaults fills the fields, Load and the Set calls replace
 * them, and Prepare and BuildPasses serve the drawn materials. The flag masks that a material
 * provides and excludes can depend on its current mode, so those fields decide more than shading.
 * The particle class keeps the same loading and texture duties, but refuses to prepare and
 * excludes every flag.
 */
#pragma once

// The game's drawn object materials: the sky dome with sun, halo and
// horizon, the world globe tinted by its kind of ground, characters and
// animals in forward rendering, and the particle material, which only
// carries the world viewer's particle parameters.

#include <cstdint>

#include "render/materials/Material.h"
#include "render/materials/UvModifiers.h"
#include "render/materials/game/TolmWorldMaterials.h"

// A declaration is enough here, because the sky material holds only a pointer to the sampler.
struct Z3D_SamplerState;

class Z3D_TolmSkyMaterial final : public Z3D_Material {
public:
    enum Define : uint32_t { SkySun, Halo, ColorBack };
    // FloatCount sizes both values and the FloatIds table, so a new entry goes before it and needs
    // an id in that table as well.
    enum Float : uint32_t { P3, P14, SunIntensity, HaloIntensity, GradientStart, GradientEnd, P7, P11, FloatCount };
    static const uint32_t FloatIds[FloatCount];

    Z3D_TolmSkyMaterial();
    ~Z3D_TolmSkyMaterial() override;
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    bool Prepare(const Z3D_Visual* visual) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override { return 0x20000; }
    uint32_t GetExcludedFlags() const override { return 8; }
    void RegisterTextures() override;
    void CollectResources(GrowArray& resources) const override;
    // Overridden in each class because sizeof(*this) uses the static type; an inherited version
    // would report the size of the base.
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    int SetFloatParam(uint32_t id, float value) override;
    int SetFloat4Param(uint32_t id, float a, float b, float c, float d) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    // The nine pixel constants of the pass (c3 the sun direction).
    void Constants(float c[9][4]) const;
    // Static, so the direction cannot depend on the fields of one sky material; out must have room
    // for four floats.
    static void SunDirection(float out[4]);

    // These floats have no initializer, unlike the two pointers below, so a field added here must
    // get its first value while the material is constructed.
    float first[4], second[4], horizon[4], sun[4], halo[4];
    float values[FloatCount];
    Z3D_Texture* texture = nullptr;
    Z3D_SamplerState* sampler = nullptr;
    float fogHeightMin, fogHeightMax;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

class Z3D_TolmGlobusMaterial final : public Z3D_Material {
public:
    enum Define : uint32_t { AlphaBlend, Water, Lava, Softground, Grass };

    // A virtual call in a constructor runs this class's own SetDefaults, after the slots have
    // initialised themselves. The plain numeric fields have no initializer and depend on that
    // call.
    Z3D_TolmGlobusMaterial() { SetDefaults(); }
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    // All or nothing: with just one of the two passes built the count is 0, so half a pair is
    // never reported.
    uint32_t GetPassCount() const override { return passes[0] && passes[1] ? 2 : 0; }
    uint32_t GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity) override;
    bool Prepare(const Z3D_Visual* visual) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override;
    // Blend mode 2 excludes bits 5, 6 and 27, any other mode just bit 3.
    uint32_t GetExcludedFlags() const override { return blendMode == 2 ? 0x8000060u : 8u; }
    void RegisterTextures() override;
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    // The index is unsigned, so this one test also catches negative ids. An unknown id gives -1,
    // which a caller cannot tell from a stored -1.
    float GetFloatParam(uint32_t id) const override { return id < 6 ? params[id] : -1.0f; }
    int SetFloatParam(uint32_t id, float value) override;
    int SetFloat4Param(uint32_t id, float a, float b, float c, float d) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    // c2-c4 at the world viewer's time.
    void TimeConstants(float c[3][4]) const;

    uint32_t word, kind, blendMode;
    Z3D_TolmTextureSlot slots[2];
    float params[6];
    float vectors[8][4];

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

class Z3D_TolmCharacterMaterial final : public Z3D_Material {
public:
    // Consecutive numbers from 0, with DefineCount (18) as their count. They are not the bits of
    // Option: the rim is define 2 but option bit 1.
    enum Define : uint32_t {
        AnimalShading, CharacterShading, EnableRim, AlphaTest, AlphaBlend, AlphaMask, NoLighting, LightMasks,
        Specular, CubemapAmbient, Fresnel, DiffuseAsSpecular, BlendDiffuse, DepthTransparency, NearFade, Rli,
        UvScroll, WaterDepthTransparency, DefineCount
    };
    enum Technique : uint32_t { ForwardRender, ForwardClassic };
    // Single bits that are combined in options, so Rim with Scroll is 0x101. A new option needs
    // the next free power of two.
    enum Option : uint32_t { Rim = 1, SpecularOption = 2, CubeAmbient = 4, FresnelOption = 8, DiffuseSpecular = 0x10,
                             DepthOption = 0x20, NearFadeOption = 0x40, RliOption = 0x80, Scroll = 0x100,
                             WaterDepth = 0x200 };

    Z3D_TolmCharacterMaterial() { SetDefaults(); }
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    bool Prepare(const Z3D_Visual* visual) override;
    void BuildPasses() override;
    // Modes 2 and 4 are special. Mode 2 adds bit 0 to the common mask; mode 4 gives up bits 1, 5,
    // 6 and 27 and provides bit 3 instead.
    uint32_t GetProvidedFlags() const override {
        return alphaMode == 2 ? 0x280000e3u : alphaMode == 4 ? 0x20000088u : 0x280000e2u;
    }
    // Mirrors the mask above: mode 4 excludes bits 5, 6 and 27, which it does not provide, and the
    // other modes exclude bit 3, which mode 4 does provide. Change the two methods together, or a
    // material could provide and exclude the same flag.
    uint32_t GetExcludedFlags() const override { return alphaMode == 4 ? 0x8000060u : 8u; }
    void RegisterTextures() override;
    void GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const override;
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    float GetFloatParam(uint32_t id) const override;
    int SetFloatParam(uint32_t id, float value) override;
    int SetFloat2Param(uint32_t id, float a, float b) override;
    int SetFloat4Param(uint32_t id, float a, float b, float c, float d) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    bool Classic() const { return kind == 0 || kind == 3; }
    // Needs both the kind and the switch of slot 3. Since it asks for kind 2, it can never be true
    // together with Classic, which takes kinds 0 and 3.
    bool AlphaMaskOn() const { return kind == 2 && slots[3].enabled; }
    // Textures the pass binds.
    uint32_t TextureCount() const;
    // The current preset's first environment texture as the classic kinds'
    // cube-map ambient, when option 4 asks for it.
    Z3D_Texture* CubeAmbientTexture() const;
    // The current preset's animated overlay texture while the overlay is on.
    static Z3D_Texture* LightInfluenceTexture();
    // c0 from the current preset; with its light influence on, c8 and c9
    // as well (and true).
    bool PresetConstants(float ambient[4], float influence[2][4]) const;

    uint32_t alphaMode, kind;
    float rimPower;
    // A combination of Option bits, tested one by one.
    uint32_t options;
    Z3D_TolmTextureSlot slots[6];
    float rims[3][4];
    float quarter;
    Z3D_UVTransform uv;
    float scrollSpeed[2], scrollOffset[2];
    float nearFadeDistance, nearFadeRange, depthDistance, depthRange;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

class Z3D_TolmParticleMaterial final : public Z3D_Material {
public:
    Z3D_TolmParticleMaterial() { SetDefaults(); }
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    // False for any visual; together with the full exclusion mask below this leaves the class as a
    // holder of parameters.
    bool Prepare(const Z3D_Visual*) override { return false; }
    uint32_t GetExcludedFlags() const override { return 0xffffffffu; }
    void RegisterTextures() override;
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    // What the particle renderer takes: four values, four more, the tenth
    // replicated, an eighth of the size replicated.
    void RendererValues(float out[4][4]) const;

    uint32_t notStored, second, third;
    Z3D_TolmTextureSlot slot;
    float values[11];
    float size;
    float tail[2];

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

Z3D_MaterialTemplate& Z3D_TolmSkyTemplate();
Z3D_MaterialTemplate& Z3D_TolmGlobusTemplate();
Z3D_MaterialTemplate& Z3D_TolmCharacterTemplate();
Z3D_MaterialTemplate& Z3D_TolmParticleTemplate();
