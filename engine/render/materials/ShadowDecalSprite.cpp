/*
 * Loads three materials and turns two of them into draw packets, each with a file-local template
 * object that creates it. A material's fields come from Load or CopyParameters, and BuildPasses
 * then writes them into a packet as textures, constants and defines. The decal also depends on
 * shared state in its template: ResolveShaders has to fill the table of 64 blend states before
 * BuildPasses picks one by index. That index and Z3D_CrackDirtWriteMask use one bit layout, so the
 * two must change together. The sprite builds no packet and only loads, registers and releases its
 * data.
 */
#include "render/materials/ShadowDecalSprite.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/GrowArray.h"
#include "core/StreamReader.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/device/StateCache.h"
#include "render/materials/MaterialBlocks.h"

namespace {

Z3D_Texture* Fallback() { return Z3D_MaterialFallbackTexture(); }

void Collect(GrowArray& resources, std::initializer_list<Z3D_Texture*> textures) {
    Z3D_CollectTextures(resources, textures);
}

// ---- templates ----

class CastShadowOnlyTemplate final : public Z3D_MaterialTemplate {
public:
    CastShadowOnlyTemplate() : Z3D_MaterialTemplate(nullptr, 0, nullptr, 0) {}
    const char* GetClassName() const override { return "Z3D_material_CastShadowOnly"; }
    const char* GetDisplayName() const override { return "Cast Shadow Only Material"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_CastShadowOnlyMaterial; }
    uint32_t GetCategory() const override { return 0x20000002; }
} g_castShadowOnly;

const char* const kCrackTechniques[] = {"tech_CrackDirt_GM", "tech_CrackDirt_FW"};
// Same order as the Define enum in the header, whose values BuildPasses passes to Define(). A name
// added or moved here has to move there too, and the count of 6 in the constructor must follow.
const char* const kCrackDefines[] = {"USE_UV_TRANSFORM", "USE_UV2DETAILS", "USE_NORMAL_RA",
                                     "USE_DIFFUSE",      "USE_SPECULAR",   "USE_BUMP"};

// Besides its shaders, the two sets of 32 blend states the decal chooses
// its targets and channels from. The device's state cache owns them.
class CrackDirtTemplate final : public Z3D_MaterialTemplate {
public:
    CrackDirtTemplate() : Z3D_MaterialTemplate(kCrackTechniques, 2, kCrackDefines, 6) {}
    void Init() override {
        Z3D_MaterialTemplate::Init();
        std::memset(blends, 0, sizeof blends);
    }
    void Shutdown() override { std::memset(blends, 0, sizeof blends); }
    // Without a device every entry becomes null, and a later BuildPasses hands that null to
    // SetBlendState.
    void ResolveShaders() override {
        Z3D_MaterialTemplate::ResolveShaders();
        Z3D_Device* d = g_Z3DDevice;
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t j = 0; j < 32; ++j) {
                Z3D_BlendDesc desc;
                desc.SetEnabled(true);
                desc.SetColorBlend(0, 4, s == 0 ? 5 : 1, 0);
                desc.SetWriteMask(Z3D_CrackDirtWriteMask(j));
                // Set 1 starts at index 32, so its entry 3 is blends[35]. For the same j both sets
                // have the same write mask and differ only in the blend factors.
                blends[s * 32 + j] = d ? d->States().GetBlendState(desc) : nullptr;
            }
    }
    const char* GetClassName() const override { return "Z3D_material_CrackDirt"; }
    const char* GetDisplayName() const override { return "CrackDirt"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_CrackDirtMaterial; }
    uint32_t GetCategory() const override { return 0x2000000c; }
    const char* GetEffectFile() const override { return "material/crackDirt.fx"; }

    Z3D_BlendState* blends[64] = {};
} g_crackDirt;

const char* const kSpriteTechniques[] = {"tech_BasicSprite"};
const char* const kSpriteDefines[] = {"ExtrusionPlanZ", "ExtrusionDir12", "UseAnim", "UseColorFade"};

class BasicSpriteTemplate final : public Z3D_MaterialTemplate {
public:
    BasicSpriteTemplate() : Z3D_MaterialTemplate(kSpriteTechniques, 1, kSpriteDefines, 4) {}
    const char* GetClassName() const override { return "Z3D_material_BasicSprite"; }
    const char* GetDisplayName() const override { return "Not editable !"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_BasicSpriteMaterial; }
    uint32_t GetCategory() const override { return 0x10; }
    const char* GetEffectFile() const override { return "material/basicSprite.fx"; }
} g_basicSprite;

}  // namespace

Z3D_MaterialTemplate& Z3D_CastShadowOnlyTemplate() { return g_castShadowOnly; }
Z3D_MaterialTemplate& Z3D_CrackDirtTemplate() { return g_crackDirt; }
Z3D_MaterialTemplate& Z3D_BasicSpriteTemplate() { return g_basicSprite; }

// The bits of j are the ones BuildPasses adds up: 1 diffuse, 2 specular, 4 bump, 8 no
// light-parameter target, 16 forward. So j = 7 gives 0x700 | 0x007 | 0x010 = 0x717, while j = 15
// gives 0x070 | 0x007 = 0x077.
uint16_t Z3D_CrackDirtWriteMask(uint32_t j) {
    uint32_t m = 0;
    if (j & 1) m = (j & 8) ? 0x070 : 0x700;
    if (j & 4) m |= 0x007;
    // Specular takes a single channel of the middle nibble. With bit 8 set that nibble goes to
    // diffuse instead, so specular adds nothing: j = 10 gives 0.
    if ((j & 2) && !(j & 8)) m |= 0x010;
    // Forward mode opens the three channels of the low nibble whatever the other bits say: j = 16
    // gives 0x007.
    if (j & 16) m = (m & 0x7777) | 0x007;
    return uint16_t(m);
}

Z3D_BlendState* Z3D_CrackDirtBlendState(uint32_t set, uint32_t j) {
    return set < 2 && j < 32 ? g_crackDirt.blends[set * 32 + j] : nullptr;
}

// ---- cast shadow only ----

Z3D_MaterialTemplate& Z3D_CastShadowOnlyMaterial::GetTemplate() const { return g_castShadowOnly; }

void Z3D_CastShadowOnlyMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer()) Z3D_ReleaseMaterialTexture(texture);
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_CastShadowOnlyMaterial::RegisterTextures() { Z3D_RegisterMaterialTexture(texture); }
void Z3D_CastShadowOnlyMaterial::CollectResources(GrowArray& resources) const { Collect(resources, {texture}); }

// Prepare runs before passes[0] is looked at, so a pass it builds is seen in the same call. The
// result is the number of entries written: 0 without a pass, and 1 for a capacity of 1.
uint32_t Z3D_CastShadowOnlyMaterial::GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity) {
    Prepare(nullptr);
    if (!passes[0]) return 0;
    const uint32_t leaveOut[2] = {0x20, 0x48};
    uint32_t n = 0;
    for (; n < 2 && n < capacity; ++n) {
        out[n] = passes[0];
        flagMasks[n] = effectiveFlags & ~leaveOut[n];
    }
    return n;
}

void Z3D_CastShadowOnlyMaterial::GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const {
    info.texture = alphaTest == 1 ? texture : nullptr;
    info.threshold = 0.5f;
    info.block = nullptr;
    info.channel = 0;
    info.uvScale = 1.0f;
}

void Z3D_CastShadowOnlyMaterial::BuildPasses() {
    const Z3D_TransformSlotDesc slot{};
    Z3D_PassPacketLayout layout;
    layout.textures = 6;
    layout.transformSlots = 1;
    layout.slots = &slot;
    Z3D_PassPacket* p = ReallocPass(0, layout);
    // Slot 1 shares the packet of slot 0, because GetPassCount reports 2 only when both are
    // filled. This comes before the null test so that a failed allocation reaches slot 1 as well.
    SetPass(1, p);
    if (!p) return;
    p->effect = kZ3D_NoEffect;
    p->technique = 0;
    const Z3D_UVTransform fresh;
    Z3D_SetTexCoordTransform(*p, fresh, 0);
    FinishPass(*p, *this);
}

bool Z3D_CastShadowOnlyMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    r.Texture(texture);
    r.U32(use, "u32_Use");
    for (float& v : values) r.F32(v, "f32_Value");
    r.U32(alphaTest, "u32_AlphaTest");
    // The provided flags depend on alphaTest, which has just been read: 1 gives 3, any other value
    // gives 2. Without this line the constructor's 2 would stay.
    effectiveFlags = GetProvidedFlags();
    return r.Ok();
}

// ---- crack and dirt ----

Z3D_MaterialTemplate& Z3D_CrackDirtMaterial::GetTemplate() const { return g_crackDirt; }

void Z3D_CrackDirtMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer())
        for (Z3D_Texture** t : {&diffuse, &second, &specular, &bump}) Z3D_ReleaseMaterialTexture(*t);
    uv.ClearModifiers();
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_CrackDirtMaterial::RegisterTextures() {
    for (Z3D_Texture* t : {diffuse, second, specular, bump}) Z3D_RegisterMaterialTexture(t);
}

void Z3D_CrackDirtMaterial::CollectResources(GrowArray& resources) const {
    Collect(resources, {diffuse, second, specular, bump});
}

void Z3D_CrackDirtMaterial::GetDiffuseTexture(Z3D_DiffuseTextureInfo& info) const {
    info.block = &uv;
    info.texture = Z3D_TexturePresent(diffuse) && useDiffuse ? diffuse : nullptr;
    info.reserved = 0;
}

void Z3D_CrackDirtMaterial::GetTextureStages(uint8_t stages[6]) const {
    // Entries not set below must read NoStage. The numbers that follow are the texture slots
    // BuildPasses binds, so both places have to agree.
    std::memset(stages, NoStage, 6);
    stages[0] = 3;  // diffuse
    stages[2] = 0;  // bump
    stages[4] = 4;  // specular, in the shininess entry
}

void Z3D_CrackDirtMaterial::InvalidatePasses() {
    uv.flags |= Z3D_UVTransform::Dirty;
    Z3D_Material::InvalidatePasses();
}

// The cast is unchecked, so the argument must be of this same class. Fields are copied one by one,
// and a new one has to be added here as well as in Load. builtBlendType is left out because
// BuildPasses sets it.
void Z3D_CrackDirtMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_CrackDirtMaterial&>(same);
    uv2Details = o.uv2Details;
    diffuse = o.diffuse;
    useDiffuse = o.useDiffuse;
    std::memcpy(diffuseColour, o.diffuseColour, sizeof diffuseColour);
    diffuseMul = o.diffuseMul;
    second = o.second;
    useSecond = o.useSecond;
    specular = o.specular;
    useSpecular = o.useSpecular;
    std::memcpy(specularColour, o.specularColour, sizeof specularColour);
    specularMul = o.specularMul;
    std::memcpy(fourthColour, o.fourthColour, sizeof fourthColour);
    bump = o.bump;
    useBump = o.useBump;
    std::memcpy(bumpColour, o.bumpColour, sizeof bumpColour);
    bumpMul = o.bumpMul;
    p = o.p;
    specularWeight = o.specularWeight;
    q = o.q;
    blendType = o.blendType;
    fadeStart = o.fadeStart;
    fadeEnd = o.fadeEnd;
    uv.CopyFrom(o.uv);
    useDepthBias = o.useDepthBias;
    depthBias = o.depthBias;
    slopeScaleBias = o.slopeScaleBias;
    InvalidatePasses();
}

float Z3D_CrackDirtMaterial::GetFloatParam(uint32_t id) const {
    return id == 2 || id == 0x10006 ? diffuseColour[3] : Z3D_Material::GetFloatParam(id);
}

int Z3D_CrackDirtMaterial::SetFloatParam(uint32_t id, float value) {
    if (id != 2 && id != 0x10006) return 0;
    diffuseColour[3] = value;
    return 1;
}

// The fade is linear in the squared distance: out[0] times the square, plus out[1]. With the
// default 800 and 1000 the span is 1000000 - 640000 = 360000 and out[1] is about 2.778. Distance
// 800 then gives 2.778 - 1.778 = 1, distance 900 about 0.53 and distance 1000 gives 0.
void Z3D_CrackDirtMaterial::FadeConstant(bool forward, float out[4]) const {
    // Holding the start 0.001 below the end avoids a zero span when both are equal. For a large
    // end such as 100000 the float subtraction returns the end unchanged, and the tests on span
    // catch that case.
    const float e = fadeEnd, s = std::min(fadeStart, fadeEnd - 0.001f);
    const float span = e * e - s * s;
    // A start of minus the end squares to the same: nothing to fade over.
    out[0] = span != 0.0f ? -1.0f / span : 0.0f;
    // With no span the pair 0 and 1 makes the fade a constant 1.
    out[1] = span != 0.0f ? e * e / span : 1.0f;
    out[2] = forward ? 1.0f : 0.0f;
    out[3] = 0.0f;
}

void Z3D_CrackDirtMaterial::BuildPasses() {
    const Z3D_TransformSlotDesc need{uv.count, uv.mode == 1 ? 1u : 0u};
    Z3D_PassPacketLayout layout;
    layout.textures = 6;
    layout.vertexFloats = 1;
    layout.pixelFloats = 3;
    layout.transformSlots = (uv.count || uv.mode == 1) ? 1 : 0;
    layout.slots = &need;
    Z3D_PassPacket* pass = ReallocPass(0, layout);
    if (!pass) return;
    const Z3D_Renderer* r = Z3D_GetRenderer();
    const bool forward = r && r->forwardShading == 1;
    // A map counts only with both its pointer and its switch set. Otherwise the fallback takes its
    // slot and its define stays off.
    const bool diffuseOn = diffuse && useDiffuse, specularOn = specular && useSpecular, bumpOn = bump && useBump;
    pass->effect = g_crackDirt.effectId;
    pass->technique = g_crackDirt.Technique(forward ? Forward : GBuffer);
    Z3D_Texture* atZero = bumpOn ? bump : Fallback();
    Z3D_BindMaterialTexture(*pass, 3, diffuseOn ? diffuse : Fallback());
    Z3D_BindMaterialTexture(*pass, 0, atZero);
    Z3D_BindMaterialTexture(*pass, 4, specularOn ? specular : Fallback());
    uint32_t defines[4] = {};
    // Looks at the texture really bound to slot 0, bump map or fallback, since the define has to
    // fit the format that is sampled.
    if (atZero && (atZero->format == 11 || atZero->format == 19))
        Z3D_PutDefines(defines, 1, g_crackDirt.Define(NormalRA));
    float c[3][4] = {};
    for (int k = 0; k < 3; ++k) c[0][k] = diffuseColour[k] * diffuseMul;
    c[0][3] = diffuseColour[3];
    // Specular without diffuse forces red and green to 1 but leaves blue and alpha: a scaled tint
    // of (0.4, 0.8, 1.2) becomes (1, 1, 1.2).
    if (specularOn && !diffuseOn) c[0][0] = c[0][1] = 1.0f;
    c[1][0] = specularWeight * specularMul * specularColour[0];
    c[1][3] = q;
    c[2][3] = p;
    float v[4];
    FadeConstant(forward, v);
    if (diffuseOn) Z3D_PutDefines(defines, 1, g_crackDirt.Define(Diffuse));
    if (specularOn) Z3D_PutDefines(defines, 1, g_crackDirt.Define(Specular));
    if (bumpOn) Z3D_PutDefines(defines, 1, g_crackDirt.Define(Bump));
    if (uv2Details) Z3D_PutDefines(defines, 0, g_crackDirt.Define(Uv2Details));
    Z3D_SetTexCoordTransform(*pass, uv, 0);
    if (Z3D_TransformBlock* t = pass->Transforms()) {
        // Classify belongs between writing the transform and reading its flags, because
        // FlagAnimated decides whether the shader gets USE_UV_TRANSFORM.
        t->Classify();
        if (t->flags & Z3D_TransformBlock::FlagAnimated) Z3D_PutDefines(defines, 0, g_crackDirt.Define(UvTransform));
    }
    // The switches alone choose the targets, loaded or not.
    const bool noLightTarget = g_Z3D_DeferredRenderer && !g_Z3D_DeferredRenderer->lightParameters;
    // The default switches, diffuse and specular on and bump off, give 1 + 2 = 3 with the mask
    // 0x710. Without the light target the entry is 11 and the mask 0x070. Forward mode ignores the
    // switches.
    uint32_t entry = forward ? 16
                             : (useDiffuse ? 1 : 0) + (useSpecular ? 2 : 0) + (useBump ? 4 : 0) + (noLightTarget ? 8 : 0);
    // Only a blend type equal to SecondSetType moves to the second set, where entry 3 becomes 35.
    // The largest sum is 16 + 32 = 48, inside the 64 entries.
    if (blendType == SecondSetType) entry += 32;
    pass->SetBlendState(g_crackDirt.blends[entry]);
    for (int k = 0; k < 4; ++k) pass->orDefines[k] |= defines[k];
    // GetAuxObject hands out this value, so it describes the packet as built and not a blendType
    // changed since.
    builtBlendType = blendType;
    FinishPass(*pass, *this);
    pass->SetVertexConstants(12, v, 1);
    pass->SetPixelConstants(0, c[0], 3);
}

bool Z3D_CrackDirtMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    // Has to come before the version test: after a failed read a version of 0 would pass for an
    // old block and count as success.
    if (!r.Ok()) return false;
    // Older blocks are not read any further, and the material keeps the values it already had.
    if (version < 7) return true;
    r.U32(uv2Details, "mb_UseUV2Details");
    r.Texture(diffuse);
    r.U32(useDiffuse, "mb_UseDiffuse");
    r.Colour(diffuseColour, "m4f_DiffuseColor");
    r.F32(diffuseMul, "mf_DiffuseColorMul");
    r.Texture(second);
    r.U32(useSecond, "mb_UseSecond");
    r.Texture(specular);
    r.U32(useSpecular, "mb_UseSpecular");
    r.Colour(specularColour, "m4f_SpecularColor");
    r.F32(specularMul, "mf_SpecularColorMul");
    r.Colour(fourthColour, "m4f_FourthColor");
    r.Texture(bump);
    r.U32(useBump, "mb_UseBump");
    if (version >= 8) {
        r.F32(bumpColour[3], "m4f_BumpColor.a");
        r.F32(bumpColour[2], "m4f_BumpColor.b");
        r.F32(bumpColour[0], "m4f_BumpColor.r");
        r.F32(bumpColour[1], "m4f_BumpColor.g");
        r.F32(bumpMul, "mf_BumpColorMul");
    }
    r.F32(p, "mf_P");
    r.F32(specularWeight, "mf_SpecularWeight");
    r.F32(q, "mf_Q");
    r.U32(blendType, "mu32_BlendType");
    r.F32(fadeStart, "mf_FadeStart");
    r.F32(fadeEnd, "mf_FadeEnd");
    r.Uv(uv);
    if (version >= 9) {
        r.U32(useDepthBias, "mb_UseDephtBias");
        r.F32(depthBias, "mf32_DepthBias");
        r.F32(slopeScaleBias, "mf32_SlopeScaleBias");
    }
    return r.Ok();
}

// ---- basic sprite ----

Z3D_MaterialTemplate& Z3D_BasicSpriteMaterial::GetTemplate() const { return g_basicSprite; }

void Z3D_BasicSpriteMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer()) Z3D_ReleaseMaterialTexture(texture);
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_BasicSpriteMaterial::RegisterTextures() { Z3D_RegisterMaterialTexture(texture); }
void Z3D_BasicSpriteMaterial::CollectResources(GrowArray& resources) const { Collect(resources, {texture}); }

bool Z3D_BasicSpriteMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    r.Texture(texture);
    r.Colour(colour, "m4f_Color");
    r.F32(scales[0], "mf_Scale0");
    r.F32(scales[1], "mf_Scale1");
    // The next seven bytes come straight from reader and r is not asked again, so earlier failures
    // have to be caught here.
    if (!r.Ok()) return false;
    uint8_t stored[7];
    if (!reader.ReadExact(stored, 7)) return false;
    // The first three bytes widen to a word each and the other four are copied: 1 0 2 5 6 7 8
    // gives words 1, 0, 2 and bytes 5, 6, 7, 8.
    for (int i = 0; i < 3; ++i) words[i] = stored[i];
    std::memcpy(bytes, stored + 3, 4);
    return true;
}
