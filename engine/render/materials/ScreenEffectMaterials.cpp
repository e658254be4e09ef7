/*
 * Implements four screen-effect materials: refraction, reflection, a mask that steers
 * post-processing, and a glow source. Each has a static template that creates it and, where it
 * draws, supplies the effect and technique ids. Defaults or loaded data fill the fields, and
 * BuildPasses turns them into a pass packet; the mask and the glow source share two helpers that
 * open and close a one-texture pass. Coordinate transforms carry modifiers that have to be cleared
 * on Destroy and marked dirty when passes are invalidated. The mask also reports to the
 * post-process which kinds of mask are in use.
 */
#include "render/materials/ScreenEffectMaterials.h"

#include <cstring>
#include <new>

#include "core/GrowArray.h"
#include "core/StreamReader.h"
#include "render/device/Device.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/device/StateCache.h"
#include "render/materials/MaterialBlocks.h"
#include "render/postprocess/PostProcess.h"

namespace {

const char* const kRefractionTechniques[] = {"tech_Refraction"};
const char* const kUvDefine[] = {"USE_UV_TRANSFORM"};
const char* const kMaskTechniques[] = {"tech_RenderMask"};
const char* const kBloomTechniques[] = {"tech_RenderBloom3D"};

// Its single define sits at index 0, the index BuildPasses asks for when a coordinate transform is
// needed.
class RefractionTemplate final : public Z3D_MaterialTemplate {
public:
    RefractionTemplate() : Z3D_MaterialTemplate(kRefractionTechniques, 1, kUvDefine, 1) {}
    const char* GetClassName() const override { return "Z3D_material_Refraction"; }
    const char* GetDisplayName() const override { return "Refractive Material"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_RefractionMaterial; }
    uint32_t GetCategory() const override { return 0x20000004; }
    const char* GetEffectFile() const override { return "postprocess/refraction_3DPass.fx"; }
} g_refraction;

// Registers no techniques and no defines, so Technique and Define have nothing to look up for this
// template.
class ReflectionTemplate final : public Z3D_MaterialTemplate {
public:
    ReflectionTemplate() : Z3D_MaterialTemplate(nullptr, 0, nullptr, 0) {}
    const char* GetClassName() const override { return "Z3D_material_Reflection"; }
    const char* GetDisplayName() const override { return "Reflective Material"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_ReflectionMaterial; }
    uint32_t GetCategory() const override { return 0x20000004; }
} g_reflection;

class MaskTemplate final : public Z3D_MaterialTemplate {
public:
    MaskTemplate() : Z3D_MaterialTemplate(kMaskTechniques, 1, nullptr, 0) {}
    const char* GetClassName() const override { return "Z3D_material_PostProcessMask"; }
    const char* GetDisplayName() const override { return "Post-Process Mask"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_PostProcessMaskMaterial; }
    uint32_t GetCategory() const override { return 0x20000004; }
    // The mask and the bloom template name the same effect file and differ in the technique they
    // take from it.
    const char* GetEffectFile() const override { return "postprocess/LDRBloom_3DPass.fx"; }
} g_mask;

class BloomTemplate final : public Z3D_MaterialTemplate {
public:
    BloomTemplate() : Z3D_MaterialTemplate(kBloomTechniques, 1, nullptr, 0) {}
    const char* GetClassName() const override { return "Z3D_material_LDRBloom"; }
    const char* GetDisplayName() const override { return "LDR Bloom Effect"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_LDRBloomMaterial; }
    uint32_t GetCategory() const override { return 0x20000004; }
    const char* GetEffectFile() const override { return "postprocess/LDRBloom_3DPass.fx"; }
} g_bloom;

// Brings a transform to the state a new material starts with. The modifiers go first, then the
// values are reset, and mode is set last so that Reset cannot override it.
void FreshUv(Z3D_UVTransform& uv) {
    uv.ClearModifiers();
    uv.Reset();
    uv.mode = 1;
}

// The ids of coordinate parameters; callers pass on the low 16 bits, so 0x800005 becomes parameter
// 5. The upper bound matters: without it 0x810000 would be masked to parameter 0.
bool IsUvId(uint32_t id) { return id >= 0x800000 && id <= 0x80FFFF; }

// The one pass of the mask and of the glow source: the template's first
// technique, one texture at its stage, one vertex constant and a transform
// slot when the coordinates need one. Null when the pass cannot be had.
Z3D_PassPacket* BeginOneTexturePass(Z3D_Material& m, const Z3D_MaterialTemplate& t, const Z3D_UVTransform& uv,
                                    uint32_t stage, Z3D_Texture* texture) {
    const Z3D_TransformSlotDesc slot = Z3D_SlotNeed(uv);
    Z3D_PassPacketLayout layout;
    layout.textures = 1;
    layout.vertexFloats = 1;
    layout.transformSlots = Z3D_SlotUsed(slot) ? 1 : 0;
    // The layout points at a local variable, so it can be used only until this function returns.
    layout.slots = &slot;
    Z3D_PassPacket* p = m.ReallocPass(0, layout);
    if (!p) return nullptr;
    p->effect = t.effectId;
    p->technique = t.Technique(0);
    Z3D_BindMaterialTexture(*p, stage, texture);
    return p;
}

// Completes what BeginOneTexturePass opened: the transform, the flags, then the one vertex
// constant at the register the effect reads. Touch comes after the last write to the packet.
void EndOneTexturePass(Z3D_Material& m, Z3D_PassPacket& p, const Z3D_UVTransform& uv, uint32_t reg, const float v[4]) {
    Z3D_SetTexCoordTransform(p, uv, 0);
    m.effectiveFlags = m.GetProvidedFlags();
    p.SetVertexConstants(reg, v, 1);
    p.Touch();
}

}  // namespace

Z3D_MaterialTemplate& Z3D_RefractionTemplate() { return g_refraction; }
Z3D_MaterialTemplate& Z3D_ReflectionTemplate() { return g_reflection; }
Z3D_MaterialTemplate& Z3D_PostProcessMaskTemplate() { return g_mask; }
Z3D_MaterialTemplate& Z3D_LDRBloomTemplate() { return g_bloom; }

// ---- refraction ----

Z3D_MaterialTemplate& Z3D_RefractionMaterial::GetTemplate() const { return g_refraction; }

// Resets the values and both transforms but leaves the texture pointers alone. The mask starts
// switched off here, unlike in the reflection material.
void Z3D_RefractionMaterial::SetDefaults() {
    useRefraction = 1;
    strength = 0.2f;
    further[0] = 0.2f;
    further[1] = further[2] = 0.0f;
    FreshUv(uv);
    FreshUv(maskUv);
    useMask = 0;
    effectiveFlags = GetProvidedFlags();
    Z3D_Material::SetDefaults();
}

void Z3D_RefractionMaterial::Destroy(bool releaseTextures) {
    // Releasing textures needs a live renderer, while the modifiers below are cleared in any case.
    if (releaseTextures && Z3D_GetRenderer()) {
        Z3D_ReleaseMaterialTexture(refraction);
        Z3D_ReleaseMaterialTexture(mask);
    }
    uv.ClearModifiers();
    maskUv.ClearModifiers();
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_RefractionMaterial::RegisterTextures() {
    Z3D_RegisterMaterialTexture(refraction);
    Z3D_RegisterMaterialTexture(mask);
}

void Z3D_RefractionMaterial::CollectResources(GrowArray& resources) const {
    Z3D_CollectTextures(resources, {refraction, mask});
}

// Marks both transforms dirty along with the passes, so that the rebuilt pass does not rely on
// coordinates worked out for the old one.
void Z3D_RefractionMaterial::InvalidatePasses() {
    uv.flags |= Z3D_UVTransform::Dirty;
    maskUv.flags |= Z3D_UVTransform::Dirty;
    Z3D_Material::InvalidatePasses();
}

void Z3D_RefractionMaterial::Update() {
    uv.ResetModifiers();
    maskUv.ResetModifiers();
}

// Takes the strength and the coordinate parameters. A coordinate change goes to the mask's
// transform too while the mask is in use, so both textures move together; the return value tells
// only whether the main transform took it.
int Z3D_RefractionMaterial::SetFloatParam(uint32_t id, float value) {
    if (id == 0x100001) {
        strength = value;
        return 1;
    }
    if (!IsUvId(id)) return 0;
    const bool took = uv.SetParam(id & 0xFFFF, value);
    if (useMask) maskUv.SetParam(id & 0xFFFF, value);
    return took ? 1 : 0;
}

int Z3D_RefractionMaterial::SetFloat2Param(uint32_t id, float a, float b) {
    if (!IsUvId(id)) return 0;
    const bool took = uv.SetParam2(id & 0xFFFF, a, b);
    if (useMask) maskUv.SetParam2(id & 0xFFFF, a, b);
    return took ? 1 : 0;
}

int Z3D_RefractionMaterial::SetIntParam(uint32_t id, int value) {
    if (!IsUvId(id)) return 0;
    const bool took = uv.SetIntParam(id & 0xFFFF, value);
    if (useMask) maskUv.SetIntParam(id & 0xFFFF, value);
    return took ? 1 : 0;
}

// The source must be of this class, as the cast does not check. Invalidation comes after the
// copies, so both transforms end up dirty whatever CopyFrom brought along.
void Z3D_RefractionMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_RefractionMaterial&>(same);
    refraction = o.refraction;
    useRefraction = o.useRefraction;
    strength = o.strength;
    std::memcpy(further, o.further, sizeof further);
    uv.CopyFrom(o.uv);
    maskUv.CopyFrom(o.maskUv);
    mask = o.mask;
    useMask = o.useMask;
    InvalidatePasses();
}

bool Z3D_RefractionMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    if (!r.Ok()) return false;
    // An empty block is valid: the material keeps the values it had.
    if (version == 0) return true;
    r.Texture(refraction);
    r.U32(useRefraction, "mb_UseRefraction");
    r.F32(strength, "mf_Strength");
    for (float& f : further) r.F32(f, "mf_Value");
    r.Uv(uv);
    // Version 1 data ends with the first transform; the mask fields then keep their earlier
    // values. The order here is transform, texture, switch, whereas the reflection block stores
    // switch, texture, transform.
    if (version >= 2) {
        r.Uv(maskUv);
        r.Texture(mask);
        r.U32(useMask, "mb_UseMask");
    }
    effectiveFlags = GetProvidedFlags();
    return r.Ok();
}

// Builds the pass with two textures, up to two transform slots and one pixel constant. Both stages
// are bound whatever is loaded, with the fallback texture standing in.
void Z3D_RefractionMaterial::BuildPasses() {
    Z3D_TransformSlotDesc slots[2] = {Z3D_SlotNeed(uv), Z3D_SlotNeed(maskUv)};
    Z3D_PassPacketLayout layout;
    layout.textures = 2;
    layout.pixelFloats = 1;
    // The number covers the slots from index 0 up to the last one used. When only the mask needs a
    // transform the answer is still 2, because its slot is at index 1.
    layout.transformSlots = Z3D_SlotUsed(slots[1]) ? 2 : Z3D_SlotUsed(slots[0]) ? 1 : 0;
    layout.slots = slots;
    Z3D_PassPacket* p = ReallocPass(0, layout);
    if (!p) return;
    p->effect = g_refraction.effectId;
    p->technique = g_refraction.Technique(0);
    Z3D_Texture* fallback = Z3D_MaterialFallbackTexture();
    // A texture still loading keeps its switch: only the draw falls back.
    Z3D_BindMaterialTexture(*p, 0, Z3D_TexturePresent(refraction) && useRefraction ? refraction : fallback);
    Z3D_BindMaterialTexture(*p, 1, Z3D_TexturePresent(mask) && useMask ? mask : fallback);
    const float c[4] = {strength, 0, 0, 0};
    uint32_t defines[4] = {};
    // The indexes 0 and 1 must match the order of the slots array above.
    Z3D_SetTexCoordTransform(*p, uv, 0);
    Z3D_SetTexCoordTransform(*p, maskUv, 1);
    Z3D_PutUvDefine(*p, defines, g_refraction.Define(0));
    Z3D_ApplyDefines(*p, defines);
    effectiveFlags = GetProvidedFlags();
    FinishPass(*p, *this);
    p->SetPixelConstants(0, c, 1);
}

// ---- reflection ----

Z3D_MaterialTemplate& Z3D_ReflectionMaterial::GetTemplate() const { return g_reflection; }

// The mask switch starts at 1 here; version 1 data does not store it, so such a material keeps
// whatever was set before loading.
void Z3D_ReflectionMaterial::SetDefaults() {
    mode = secondSwitch = 1;
    useGBufferNormal = 0;
    values[0] = 0.2f;
    values[1] = 0.5f;
    values[2] = 1.0f;
    values[3] = 0.0f;
    FreshUv(uv);
    FreshUv(maskUv);
    useMask = 1;
    effectiveFlags = GetProvidedFlags();
    Z3D_Material::SetDefaults();
}

void Z3D_ReflectionMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures) {
        // Iterates by reference, so the release works on the members themselves and not on copies
        // of the pointers.
        for (Z3D_Texture*& t : textures) Z3D_ReleaseMaterialTexture(t);
        Z3D_ReleaseMaterialTexture(mask);
    }
    uv.ClearModifiers();
    maskUv.ClearModifiers();
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_ReflectionMaterial::RegisterTextures() {
    for (Z3D_Texture* t : {textures[0], textures[1], mask}) Z3D_RegisterMaterialTexture(t);
}

void Z3D_ReflectionMaterial::CollectResources(GrowArray& resources) const {
    Z3D_CollectTextures(resources, {textures[0], textures[1], mask});
}

void Z3D_ReflectionMaterial::InvalidatePasses() {
    uv.flags |= Z3D_UVTransform::Dirty;
    maskUv.flags |= Z3D_UVTransform::Dirty;
    Z3D_Material::InvalidatePasses();
}

void Z3D_ReflectionMaterial::Update() {
    uv.ResetModifiers();
    maskUv.ResetModifiers();
}

void Z3D_ReflectionMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_ReflectionMaterial&>(same);
    textures[0] = o.textures[0];
    textures[1] = o.textures[1];
    mode = o.mode;
    secondSwitch = o.secondSwitch;
    useGBufferNormal = o.useGBufferNormal;
    std::memcpy(values, o.values, sizeof values);
    uv.CopyFrom(o.uv);
    useMask = o.useMask;
    mask = o.mask;
    maskUv.CopyFrom(o.maskUv);
}

// Reads a block that grew in two places: version 2 added the mask at the end, version 3 a switch
// in the middle, before the values. Each check has to stay at its position, or the fields after it
// are read from the wrong data.
bool Z3D_ReflectionMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    if (!r.Ok()) return false;
    if (version == 0) return true;
    r.Texture(textures[0]);
    r.Texture(textures[1]);
    r.U32(mode, "mu32_Mode");
    r.U32(secondSwitch, "mb_Second");
    if (version >= 3) r.U32(useGBufferNormal, "mb_UseGBufferNormal");
    for (float& f : values) r.F32(f, "mf_Value");
    r.Uv(uv);
    if (version >= 2) {
        r.U32(useMask, "mb_UseMask");
        r.Texture(mask);
        r.Uv(maskUv);
    }
    effectiveFlags = GetProvidedFlags();
    return r.Ok();
}

// ---- post-process mask ----

Z3D_MaterialTemplate& Z3D_PostProcessMaskMaterial::GetTemplate() const { return g_mask; }

// Expands three channel switches to a colour write mask with four bits for each of four targets.
// Index 5 gives 0x1111 | 0x4444 = 0x5555, red and blue everywhere; index 0 writes nothing. The
// alpha bits stay clear for any index.
uint16_t Z3D_PostProcessMaskMaterial::WriteMask(uint32_t index) {
    uint16_t m = 0;
    if (index & 1) m |= 0x1111;  // red in all four targets
    if (index & 2) m |= 0x2222;  // green
    // Blue: where the mask effect reads the third switch.
    if (index & 4) m |= 0x4444;
    return m;
}

Z3D_PostProcessMaskMaterial::Z3D_PostProcessMaskMaterial() {
    SetDefaults();
    // Fetches one blend state for each of the eight channel combinations, indexed as BlendIndex
    // computes them. With no device yet this is left to BuildPasses.
    if (Z3D_Device* d = g_Z3DDevice)
        for (uint32_t i = 0; i < 8; ++i) {
            Z3D_BlendDesc desc;
            desc.SetWriteMask(WriteMask(i));
            blends[i] = d->States().GetBlendState(desc);
        }
}

// The device's state cache owns the states; only the pointers go.
Z3D_PostProcessMaskMaterial::~Z3D_PostProcessMaskMaterial() { std::memset(blends, 0, sizeof blends); }

void Z3D_PostProcessMaskMaterial::SetDefaults() {
    FreshUv(uv);
    modes[0] = modes[1] = modes[2] = 0;
    maskSwitch = 1;
    textureUse = 0;
    Z3D_Material::SetDefaults();
}

void Z3D_PostProcessMaskMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer()) Z3D_ReleaseMaterialTexture(mask);
    uv.ClearModifiers();
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_PostProcessMaskMaterial::RegisterTextures() { Z3D_RegisterMaterialTexture(mask); }

void Z3D_PostProcessMaskMaterial::CollectResources(GrowArray& resources) const {
    Z3D_CollectTextures(resources, {mask});
}

void Z3D_PostProcessMaskMaterial::InvalidatePasses() {
    uv.flags |= Z3D_UVTransform::Dirty;
    Z3D_Material::InvalidatePasses();
}

// Switched on, the flags are fixed. Switched off, they are the current effective flags without
// 0x80000, so 0x80080 becomes 0x80; the result then depends on what effectiveFlags held before.
uint32_t Z3D_PostProcessMaskMaterial::GetProvidedFlags() const {
    return maskSwitch ? 0x80080u : effectiveFlags & ~0x80000u;
}

uint32_t Z3D_PostProcessMaskMaterial::GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity) {
    // Switched off, the mask is not drawn.
    if (!maskSwitch) return 0;
    return Z3D_Material::GetPasses(out, flagMasks, capacity);
}

int Z3D_PostProcessMaskMaterial::SetIntParam(uint32_t id, int value) {
    if (id != SwitchId) return 0;
    // Any nonzero value counts as on. The switch has to be stored before the next line, because
    // GetProvidedFlags reads it.
    maskSwitch = value ? 1 : 0;
    effectiveFlags = GetProvidedFlags();
    InvalidatePasses();
    return 1;
}

// Selects the channels that are written: a mode of 1 or 2 opens its channel, 0 leaves the target's
// contents alone. Modes 1, 0, 2 give 1 + 4 = 5, which is write mask 0x5555. For the third channel
// mode 1 does not count by itself; ThirdSetNow decides.
uint32_t Z3D_PostProcessMaskMaterial::BlendIndex() const {
    const bool third = ThirdSetNow() || modes[2] == 2;
    return (modes[0] == 1 || modes[0] == 2 ? 1u : 0u) + (modes[1] == 1 || modes[1] == 2 ? 2u : 0u) + (third ? 4u : 0u);
}

// Tells setting from clearing, which BlendIndex treats alike; a mode of 0 contributes no bit.
uint32_t Z3D_PostProcessMaskMaterial::ReportBits() const {
    uint32_t bits = 0;
    if (modes[0] == 1) bits |= FirstSet;
    if (modes[0] == 2) bits |= FirstClear;
    if (modes[1] == 1) bits |= SecondSet;
    if (modes[1] == 2) bits |= SecondClear;
    if (ThirdSetNow()) bits |= ThirdSet;
    if (modes[2] == 2) bits |= ThirdClear;
    return bits;
}

bool Z3D_PostProcessMaskMaterial::Prepare(const Z3D_Visual* visual) {
    const bool rebuilt = Z3D_Material::Prepare(visual);
    // The bits are added to what is already there, so several mask materials can report side by
    // side. This happens on every call, whether or not the base class rebuilt the pass.
    if (g_Z3D_PostProcess) g_Z3D_PostProcess->maskKinds |= ReportBits();
    return rebuilt;
}

bool Z3D_PostProcessMaskMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    r.Texture(mask);
    // Version 2 stored a set and a clear word for each of two channels, and set wins when both are
    // nonzero: the words 0, 1, 1, 1 give the modes 2 and 1. Other versions store the modes
    // directly.
    if (version == 2) {
        uint32_t w[4] = {};
        for (uint32_t& v : w) r.U32(v, "mu32_Mask");
        modes[0] = w[0] ? 1 : w[1] ? 2 : 0;
        modes[1] = w[2] ? 1 : w[3] ? 2 : 0;
    } else {
        r.U32(modes[0], "mu32_FirstMode");
        r.U32(modes[1], "mu32_SecondMode");
    }
    // Older data has no third mode, so the field keeps its value.
    if (version >= 4) r.U32(modes[2], "mu32_ThirdMode");
    r.Uv(uv);
    effectiveFlags = GetProvidedFlags();
    // The version is not checked separately above; a failed read shows up here.
    return r.Ok();
}

void Z3D_PostProcessMaskMaterial::BuildPasses() {
    Z3D_PassPacket* p =
        BeginOneTexturePass(*this, g_mask, uv, 3, textureUse && mask ? mask : Z3D_MaterialFallbackTexture());
    if (!p) return;
    // Mode 1 writes 1, mode 2 writes 0, and anything else gives 0.5. Modes 1, 2, 0 yield 1, 0, 0.5
    // with blend index 3, so the 0.5 in the third channel is not written.
    auto value = [](uint32_t mode) { return mode == 1 ? 1.0f : mode == 2 ? 0.0f : 0.5f; };
    // A third mode of 1 without ThirdSetNow is passed on as 0 and gives 0.5, in step with
    // BlendIndex, which leaves that channel closed.
    const float v[4] = {value(modes[0]), value(modes[1]), ThirdSetNow() ? 1.0f : value(modes[2] == 1 ? 0 : modes[2]),
                        0.5f};
    if (Z3D_Device* d = g_Z3DDevice)
        if (!blends[0])
            for (uint32_t i = 0; i < 8; ++i) {
                Z3D_BlendDesc desc;
                desc.SetWriteMask(WriteMask(i));
                blends[i] = d->States().GetBlendState(desc);
            }
    p->SetBlendState(blends[BlendIndex()]);
    EndOneTexturePass(*this, *p, uv, 6, v);
}

// ---- LDR bloom ----

Z3D_MaterialTemplate& Z3D_LDRBloomMaterial::GetTemplate() const { return g_bloom; }

// Starts as plain white at intensity 1 with the texture switched off, so the fallback texture is
// drawn until useTexture is set.
void Z3D_LDRBloomMaterial::SetDefaults() {
    for (float& c : colour) c = 1.0f;
    intensity = 1.0f;
    FreshUv(uv);
    useTexture = 0;
    effectiveFlags = GetProvidedFlags();
    Z3D_Material::SetDefaults();
}

void Z3D_LDRBloomMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer()) Z3D_ReleaseMaterialTexture(texture);
    uv.ClearModifiers();
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_LDRBloomMaterial::RegisterTextures() { Z3D_RegisterMaterialTexture(texture); }

void Z3D_LDRBloomMaterial::CollectResources(GrowArray& resources) const { Z3D_CollectTextures(resources, {texture}); }

void Z3D_LDRBloomMaterial::InvalidatePasses() {
    uv.flags |= Z3D_UVTransform::Dirty;
    Z3D_Material::InvalidatePasses();
}

int Z3D_LDRBloomMaterial::SetFloatParam(uint32_t id, float value) {
    if (id != 0xa0002) return 0;
    intensity = value;
    return 1;
}

// The first three arguments arrive in blue, green, red order, judged by the component names in
// Load: 0, 0, 1, 1 stores pure red. The fourth is kept as alpha.
int Z3D_LDRBloomMaterial::SetFloat4Param(uint32_t id, float a, float b, float c, float d) {
    if (id != 0xa0001) return 0;
    colour[2] = a;
    colour[1] = b;
    colour[0] = c;
    colour[3] = d;
    return 1;
}

void Z3D_LDRBloomMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_LDRBloomMaterial&>(same);
    texture = o.texture;
    std::memcpy(colour, o.colour, sizeof colour);
    intensity = o.intensity;
    uv.CopyFrom(o.uv);
    useTexture = o.useTexture;
}

// Version 0 is not an empty block here: texture, colour and transform are read for any version,
// and the later fields are added by version.
bool Z3D_LDRBloomMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    r.Texture(texture);
    // Red first, unlike the other classes' colours.
    r.F32(colour[0], "m4f_Color.r");
    r.F32(colour[1], "m4f_Color.g");
    r.F32(colour[2], "m4f_Color.b");
    r.F32(colour[3], "m4f_Color.a");
    if (version >= 1) r.F32(intensity, "mf_Intensity");
    r.Uv(uv);
    if (version >= 2) r.U32(useTexture, "mb_UseTexture");
    return r.Ok();
}

void Z3D_LDRBloomMaterial::BuildPasses() {
    Z3D_PassPacket* p =
        BeginOneTexturePass(*this, g_bloom, uv, 2, texture && useTexture ? texture : Z3D_MaterialFallbackTexture());
    if (!p) return;
    float v[4];
    // Intensity scales the alpha component as well: an alpha of 1 at intensity 0.5 is sent as 0.5.
    for (int k = 0; k < 4; ++k) v[k] = colour[k] * intensity;
    // The glow effect takes its colour at vertex register 7 and its texture at stage 2; the mask
    // uses 6 and 3.
    EndOneTexturePass(*this, *p, uv, 7, v);
}
