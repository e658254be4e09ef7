/*
 * Declares four material classes over the common Z3D_Material interface, plus an accessor for the
 * template of each. Refraction and LDR bloom build passes, the mask material counts a pass only
 * while its switch is on, and the reflection material counts none and is read through its flags
 * and fields. Parameters arrive through SetDefaults and Load, and in three of the classes also
 * through setters keyed by a numeric id.
 */
#pragma once

// Four small materials that feed screen-space effects: the refraction
// material draws a distortion into the refraction buffer, the reflection
// material only carries the reflection pass's parameters, the post-process
// mask writes per-pixel switches of the post-process chain into the mask
// target, and the LDR bloom material draws a tinted glow source.

#include <cstdint>

#include "render/materials/Material.h"
#include "render/materials/UvModifiers.h"

// The mask material holds these by pointer, so the incomplete type is enough here.
struct Z3D_BlendState;

class Z3D_RefractionMaterial final : public Z3D_Material {
public:
    // A virtual call in a constructor reaches this class's own override, and the class is final,
    // so no further override is missed. Fields without an initialiser, such as strength and
    // useMask, are indeterminate until assigned and must not be read before this call.
    Z3D_RefractionMaterial() { SetDefaults(); }
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    void BuildPasses() override;
    // Bit 0x80 is constant and 0x10 follows the switch: 0x90 with useRefraction non-zero, 0x80
    // with it zero.
    uint32_t GetProvidedFlags() const override { return 0x80u | (useRefraction ? 0x10u : 0u); }
    uint32_t GetExcludedFlags() const override { return 2; }
    void RegisterTextures() override;
    void InvalidatePasses() override;
    void Update() override;
    void CollectResources(GrowArray& resources) const override;
    // Each class overrides this because sizeof takes the static type; a version in the base would
    // give the base's size.
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    // Answers for one id; -1 stands for an id this material does not know.
    float GetFloatParam(uint32_t id) const override { return id == 0x100001 ? strength : -1.0f; }
    int SetFloatParam(uint32_t id, float value) override;
    int SetFloat2Param(uint32_t id, float a, float b) override;
    int SetIntParam(uint32_t id, int value) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;

    Z3D_Texture* refraction = nullptr;
    uint32_t useRefraction;
    float strength, further[3];
    Z3D_UVTransform uv, maskUv;
    Z3D_Texture* mask = nullptr;
    uint32_t useMask;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

class Z3D_ReflectionMaterial final : public Z3D_Material {
public:
    Z3D_ReflectionMaterial() { SetDefaults(); }
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    // The zero count, the untouched output arrays of GetPasses and the false from Prepare agree
    // with each other; change one and the others must follow.
    uint32_t GetPassCount() const override { return 0; }
    uint32_t GetPasses(Z3D_PassPacket**, uint32_t*, uint32_t) override { return 0; }
    bool Prepare(const Z3D_Visual*) override { return false; }
    // mode is shifted to bit 16, below the fixed bit 18: modes 0 to 3 give 0x40000, 0x50000,
    // 0x60000 and 0x70000. A mode of 4 would fall on the fixed bit and read like mode 0.
    uint32_t GetProvidedFlags() const override { return 0x40000u | (mode << 16); }
    uint32_t GetExcludedFlags() const override { return 2; }
    void RegisterTextures() override;
    void InvalidatePasses() override;
    void Update() override;
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;

    Z3D_Texture* textures[2] = {};
    uint32_t mode, secondSwitch, useGBufferNormal;
    float values[4];
    Z3D_UVTransform uv;
    uint32_t useMask;
    Z3D_Texture* mask = nullptr;
    Z3D_UVTransform maskUv;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

class Z3D_PostProcessMaskMaterial final : public Z3D_Material {
public:
    static constexpr uint32_t SwitchId = 0x1000001;
    // Bits the mask reports to the post-process (Prepare).
    enum Report : uint32_t { FirstSet = 0x1, FirstClear = 0x2, SecondSet = 0x4, SecondClear = 0x8, ThirdSet = 0x10,
                             // Each mode owns two neighbouring bits, set below clear, so the third
                             // pair is 0x10 and 0x20.
                             ThirdClear = 0x20 };

    Z3D_PostProcessMaskMaterial();
    ~Z3D_PostProcessMaskMaterial() override;
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    // Testing passes[0] keeps the count at 0 until a packet exists, even with the switch on.
    uint32_t GetPassCount() const override { return maskSwitch && passes[0] ? 1 : 0; }
    uint32_t GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity) override;
    bool Prepare(const Z3D_Visual* visual) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override;
    uint32_t GetExcludedFlags() const override { return 2; }
    void RegisterTextures() override;
    void InvalidatePasses() override;
    void Update() override { uv.ResetModifiers(); }
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    int SetIntParam(uint32_t id, int value) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    // The third mode counts as set only while the switch is on and the
    // layer is not disabled.
    bool ThirdSetNow() const { return modes[2] == 1 && maskSwitch && !(flags & LayerDisabled); }
    // The index of the blend state the pass draws with.
    uint32_t BlendIndex() const;
    // The channels (one nibble a target) that state index opens.
    static uint16_t WriteMask(uint32_t index);
    uint32_t ReportBits() const;

    Z3D_Texture* mask = nullptr;
    Z3D_UVTransform uv;
    uint32_t modes[3];  // 0 leave, 1 set, 2 clear
    uint32_t maskSwitch, textureUse;
    // Eight slots, so an index into them must stay within 0 to 7.
    Z3D_BlendState* blends[8] = {};
};

class Z3D_LDRBloomMaterial final : public Z3D_Material {
public:
    Z3D_LDRBloomMaterial() { SetDefaults(); }
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override { return 0x100000; }
    uint32_t GetExcludedFlags() const override { return 2; }
    void RegisterTextures() override;
    void InvalidatePasses() override;
    void Update() override { uv.ResetModifiers(); }
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    // As in the refraction material, -1 answers an unknown id.
    float GetFloatParam(uint32_t id) const override { return id == 0xa0002 ? intensity : -1.0f; }
    int SetFloatParam(uint32_t id, float value) override;
    int SetFloat4Param(uint32_t id, float a, float b, float c, float d) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;

    Z3D_Texture* texture = nullptr;
    float colour[4];  // r, g, b, a
    float intensity;
    Z3D_UVTransform uv;
    uint32_t useTexture;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

Z3D_MaterialTemplate& Z3D_RefractionTemplate();
Z3D_MaterialTemplate& Z3D_ReflectionTemplate();
Z3D_MaterialTemplate& Z3D_PostProcessMaskTemplate();
Z3D_MaterialTemplate& Z3D_LDRBloomTemplate();
