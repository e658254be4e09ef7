/*
 * Builds one draw pass for a material that tries out shading features. Load fills the texture
 * slots and strengths, the parameter setters change the diffuse slot, and BuildPasses turns the
 * result into defines, bound textures and six pixel constants. SlotLoaded is the common gate: a
 * slot that is switched off or has no present texture takes no part in the pass. The static
 * template supplies the effect, technique and define ids that BuildPasses puts into the packet.
 * Since the constants are computed in BuildPasses, a changed value reaches the draw with the next
 * build.
 */
#include "render/materials/PrototypeMaterial.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/GrowArray.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/RenderUtil.h"
#include "render/device/Renderer.h"
#include "render/materials/MaterialBlocks.h"

namespace {

// BuildPasses picks entry 1 when the renderer's forwardShading is 1 and entry 0 otherwise, so the
// order matters.
const char* const kTechniques[] = {"tech_CreateGBufMono", "tech_ForwardRender"};
// The order must follow the Define enum, because g_prototype.Define is called with enum values.
// The assertion below compares the counts and would not notice two swapped names.
const char* const kDefines[] = {
    "USE_COLOR2_MOD", "USE_NORMAL_RA", "USE_MASK", "USE_LIGHTMASK_TEXTURE", "USE_BUMP_TEXTURE", "USE_UV2",
    "USE_RIMLIGHTING", "USE_RIMMULBYTEXTURE", "USE_ENVIRONMENTLIGHTING", "USE_SPECULARLIGHTING",
    "MODULATE_ENV_WITH_SPEC_MASK", "MODULATE_SPEC_WITH_DIFFUSE_TEX", "USE_ENABLESUBSURFACESCATTERING",
    "USE_SUBSURFACESCATTERINGMASKED", "USE_MATERIALLIGHTMAP", "USE_AOINLIGHTMASKALPHA"};
static_assert(sizeof(kDefines) / sizeof(kDefines[0]) == Z3D_PrototypeMaterial::DefineCount);

class PrototypeTemplate final : public Z3D_MaterialTemplate {
public:
    PrototypeTemplate() : Z3D_MaterialTemplate(kTechniques, 2, kDefines, Z3D_PrototypeMaterial::DefineCount) {}
    const char* GetClassName() const override { return "Z3D_material_CalvenPrototype"; }
    const char* GetDisplayName() const override { return "Prototype material (tests only)"; }
    // Gives null when the allocation fails, because of the nothrow form.
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_PrototypeMaterial; }
    uint32_t GetCategory() const override { return 0x20000009; }
    const char* GetEffectFile() const override { return "calven/calvenprototype.fx"; }
} g_prototype;

}  // namespace

Z3D_MaterialTemplate& Z3D_PrototypeTemplate() { return g_prototype; }
Z3D_MaterialTemplate& Z3D_PrototypeMaterial::GetTemplate() const { return g_prototype; }

Z3D_PrototypeMaterial::Z3D_PrototypeMaterial() {
    // Load decides by kind which extra fields a slot has, so kind has to equal the slot's index
    // before any data is read.
    for (uint32_t i = 0; i < SlotCount; ++i) slots[i].kind = i;
    slots[DiffuseSlot].enabled = 1;
}

bool Z3D_PrototypeMaterial::SlotLoaded(uint32_t i) const {
    return slots[i].enabled && Z3D_TexturePresent(slots[i].texture);
}

void Z3D_PrototypeMaterial::Destroy(bool releaseTextures) {
    // Textures are released only while a renderer exists; the base class is torn down in either
    // case.
    if (releaseTextures && Z3D_GetRenderer())
        for (TextureSlot& s : slots) Z3D_ReleaseMaterialTexture(s.texture);
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_PrototypeMaterial::RegisterTextures() {
    for (const TextureSlot& s : slots) Z3D_RegisterMaterialTexture(s.texture);
}

// Disabled slots are collected too, as long as they hold a texture; empty ones are left out.
void Z3D_PrototypeMaterial::CollectResources(GrowArray& resources) const {
    for (const TextureSlot& s : slots)
        if (Z3D_Texture* t = s.texture) resources.Push(&t);
}

void Z3D_PrototypeMaterial::CopyParameters(const Z3D_Material& same) {
    // The cast is unchecked, so the caller must pass a material of this same class.
    const auto& o = static_cast<const Z3D_PrototypeMaterial&>(same);
    value = o.value;
    // Copies whole slots, so both materials then point at the same textures. The kind survives
    // because it is the same at the same index in both.
    for (uint32_t i = 0; i < SlotCount; ++i) slots[i] = o.slots[i];
    specularPower = o.specularPower;
    specularIntensity = o.specularIntensity;
    afterSpecularPower = o.afterSpecularPower;
    rimIntensity = o.rimIntensity;
    std::memcpy(rimColour, o.rimColour, sizeof rimColour);
    beforeEnvironment = o.beforeEnvironment;
    environmentIntensity = o.environmentIntensity;
    scattering = o.scattering;
    options = o.options;
    InvalidatePasses();
}

void Z3D_PrototypeMaterial::GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const {
    const TextureSlot& s = slots[DiffuseSlot];
    // Without a usable masked diffuse texture the result is a null texture, and threshold and
    // channel stay as the caller left them.
    info.texture = SlotLoaded(DiffuseSlot) && s.useAlphaMask ? s.texture : nullptr;
    if (!info.texture) return;
    info.threshold = s.alphaThreshold;
    info.channel = 255;
}

void Z3D_PrototypeMaterial::GetDiffuseTexture(Z3D_DiffuseTextureInfo& info) const {
    info.texture = SlotLoaded(DiffuseSlot) ? slots[DiffuseSlot].texture : nullptr;
}

void Z3D_PrototypeMaterial::GetTextureStages(uint8_t stages[6]) const {
    // Stages not listed below keep NoStage. The numbers must agree with the stages BuildPasses
    // binds: 0 diffuse, 1 bump, 2 light mask.
    std::memset(stages, NoStage, 6);
    stages[0] = 0;  // diffuse
    stages[2] = 1;  // bump
    stages[4] = 2;  // shininess
}

float Z3D_PrototypeMaterial::GetFloatParam(uint32_t id) const {
    if (id == 0x10005) return slots[DiffuseSlot].alphaThreshold;
    // Four consecutive ids map onto the colour components: 0x10023 minus 0x10021 gives colour[2].
    if (id >= 0x10021 && id <= 0x10024) return slots[DiffuseSlot].colour[id - 0x10021];
    return Z3D_Material::GetFloatParam(id);
}

int Z3D_PrototypeMaterial::SetFloatParam(uint32_t id, float v) {
    if (id != 0x10005) return 0;
    slots[DiffuseSlot].alphaThreshold = v;
    return 1;
}

// The first three arguments are stored in reverse: a goes to colour[2] and c to colour[0]. The
// fourth is ignored, so colour[3] keeps its value.
int Z3D_PrototypeMaterial::SetFloat4Param(uint32_t id, float a, float b, float c, float) {
    if (id != 0x10001) return 0;
    float* colour = slots[DiffuseSlot].colour;
    colour[2] = a;
    colour[1] = b;
    colour[0] = c;
    return 1;
}

int Z3D_PrototypeMaterial::SetIntParam(uint32_t id, int v) {
    if (id != 1) return 0;
    MTH_UnpackColor(uint32_t(v), slots[DiffuseSlot].colour);
    return 1;
}

void Z3D_PrototypeMaterial::BuildPasses() {
    const Z3D_TransformSlotDesc slot{};
    Z3D_PassPacketLayout layout;
    layout.textures = 5;
    layout.vertexFloats = 1;
    layout.pixelFloats = 6;
    layout.transformSlots = 1;
    layout.slots = &slot;
    Z3D_PassPacket* p = ReallocPass(0, layout);
    if (!p) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    // Without a renderer the build goes on with technique 0 and no blend state.
    const bool forward = r && r->forwardShading == 1;
    if (forward) p->SetBlendState(r->GetBlendState(0));
    p->effect = g_prototype.effectId;
    p->technique = g_prototype.Technique(forward ? 1 : 0);
    uint32_t defines[4] = {};
    auto pixel = [&defines](Define d) { Z3D_PutDefines(defines, 1, g_prototype.Define(d)); };
    float c[6][4] = {};
    const TextureSlot& diffuse = slots[DiffuseSlot];
    // Stage 0 is bound even without a diffuse texture: white leaves the colour constant as the
    // visible result.
    Z3D_BindMaterialTexture(*p, 0, SlotLoaded(DiffuseSlot) ? diffuse.texture : (r ? r->whiteTexture : nullptr));
    for (int k = 0; k < 3; ++k) c[0][k] = diffuse.colour[k] * diffuse.mul;
    // The fourth component carries the alpha threshold, not colour[3]; 0 stands for no alpha test.
    c[0][3] = diffuse.useAlphaMask ? diffuse.alphaThreshold : 0.0f;
    if (diffuse.useAlphaMask) pixel(Mask);
    if (SlotLoaded(BumpSlot)) {
        Z3D_BindMaterialTexture(*p, 1, slots[BumpSlot].texture);
        pixel(BumpTexture);
        const uint32_t format = slots[BumpSlot].texture->format;
        if (format == 11 || format == 19) pixel(NormalRA);
    }
    const bool lightMask = SlotLoaded(LightMaskSlot);
    if (lightMask) {
        Z3D_BindMaterialTexture(*p, 2, slots[LightMaskSlot].texture);
        pixel(LightMaskTexture);
    }
    if (SlotLoaded(LightMapSlot)) {
        Z3D_BindMaterialTexture(*p, 3, slots[LightMapSlot].texture);
        pixel(MaterialLightMap);
        // The light map slot has no alpha test: its useAlphaMask selects the second coordinate
        // set. That define goes into group 0 as well as group 1, unlike the others here.
        if (slots[LightMapSlot].useAlphaMask) {
            Z3D_PutDefines(defines, 0, g_prototype.Define(Uv2));
            pixel(Uv2);
        }
    }
    if (SlotLoaded(SpareSlot)) Z3D_BindMaterialTexture(*p, 4, slots[SpareSlot].texture);
    // Strengths up to 0.001 count as off, which leaves the feature's define out.
    if (specularIntensity > 0.001f) pixel(SpecularLighting);
    if (environmentIntensity > 0.001f) pixel(EnvironmentLighting);
    if (rimIntensity > 0.001f) pixel(RimLighting);
    if (options & RimByTexture) pixel(RimMulByTexture);
    if (options & AoInAlpha) pixel(AoInLightMaskAlpha);
    // Needs the light mask bound at stage 2, so the option alone is not enough.
    if ((options & EnvBySpecMask) && lightMask) pixel(ModulateEnvWithSpecMask);
    if (options & SpecByDiffuse) pixel(ModulateSpecWithDiffuseTex);
    if (scattering > 0.001f) {
        pixel(SubsurfaceScattering);
        if (options & MaskedScattering) pixel(SubsurfaceScatteringMasked);
    }
    c[1][0] = specularIntensity;
    // Maps the 0-100 setting steeply to an exponent of at least 1: 0 gives 1, 50 gives 0.03125 *
    // 10000 + 1 = 313.5, and 100 gives 10001.
    c[1][1] = std::pow(specularPower / 100.0f, 5.0f) * 10000.0f + 1.0f;
    c[2][0] = rimIntensity;
    c[2][1] = afterSpecularPower;
    c[3][0] = environmentIntensity;
    c[3][1] = 4.0f * beforeEnvironment;
    std::memcpy(c[4], rimColour, sizeof c[4]);
    // A strength of -1 would divide by nothing: no scattering then.
    const float s1 = scattering + 1.0f;
    // The first two weights add up to 1: scattering 0 gives 1 and 0, scattering 0.25 gives 1 /
    // 1.25 = 0.8 and 0.2.
    const float v[4] = {s1 != 0.0f ? 1.0f / s1 : 1.0f, s1 != 0.0f ? scattering / s1 : 0.0f, 1.0f, 1.0f};
    for (int k = 0; k < 4; ++k) p->orDefines[k] |= defines[k];
    FinishPass(*p, *this);
    p->SetVertexConstants(12, v, 1);
    p->SetPixelConstants(0, c[0], 6);
}

bool Z3D_PrototypeMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    if (!r.Ok()) return false;
    // Version 0 has no further data; the material keeps its present values and the load succeeds.
    if (version == 0) return true;
    // The stored order differs from the Slot enum: bump comes before the light mask.
    static constexpr uint32_t kOrder[] = {DiffuseSlot, BumpSlot, LightMaskSlot, LightMapSlot, SpareSlot};
    // Version 1 data ends after four slots; reading the spare from it would take the strengths
    // that follow for slot data.
    for (uint32_t n = 0; n < (version >= 2 ? 5u : 4u); ++n) {
        TextureSlot& s = slots[kOrder[n]];
        r.Skip(4);
        r.Texture(s.texture);
        r.U32(s.enabled, "m_Enabled");
        for (float& k : s.colour) r.F32(k, "m_Color");
        r.F32(s.mul, "m_Mul");
        // These fields exist in the data for two slots only, so reading them for another would
        // shift everything after it.
        if (s.kind == DiffuseSlot) {
            r.U32(s.useAlphaMask, "m_UseAlphaMask");
            r.F32(s.alphaThreshold, "m_AlphaThreshold");
        } else if (s.kind == LightMapSlot) {
            r.U32(s.useAlphaMask, "m_UseAlphaMask");
        }
    }
    r.F32(specularPower, "mf_SpecularPower");
    r.F32(beforeEnvironment, "mf_BeforeEnvironment");
    r.F32(rimIntensity, "mf_RimIntensity");
    r.F32(environmentIntensity, "mf_EnvironmentIntensity");
    r.F32(specularIntensity, "mf_SpecularIntensity");
    r.F32(afterSpecularPower, "mf_AfterSpecularPower");
    for (float& k : rimColour) r.F32(k, "m4f_RimColor");
    r.F32(scattering, "mf_SubsurfaceScattering");
    r.U32(options, "mu32_Options");
    // The reads since the version are not checked one by one; a false result can leave the
    // material partly filled.
    return r.Ok();
}
