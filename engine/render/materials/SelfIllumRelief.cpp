/*
 * Implements an emissive material and an opaque relief material, together with the template
 * objects that name their effect files, techniques and shader defines. Parameters come from
 * SetDefaults, Load, the setters or a copy, and BuildPasses turns them into one packet in pass
 * slot 0. Both builds run in the same order: size the layout, allocate, bind textures, gather
 * defines and apply them, call FinishPass, then write the constants. effectiveFlags is a stored
 * copy of GetProvidedFlags, so it is refreshed after defaults, a load and a build.
 */
#include "render/materials/SelfIllumRelief.h"

#include <cstring>
#include <new>

#include "bigfile/Loader.h"
#include "core/GrowArray.h"
#include "core/StreamReader.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/materials/BasicOpaque.h"

namespace {

const char* const kSelfTechniques[] = {"tech_RenderSelfIllum"};
// The position in this array is the index passed to Define(), so the order must match
// Z3D_SelfIllumMaterial::Define.
const char* const kSelfDefines[] = {"TONEMAP_ON_THE_FLY", "USE_UV_TRANSFORM"};

class SelfIllumTemplate final : public Z3D_MaterialTemplate {
public:
    // The two counts must equal the array lengths, since the arrays decay to pointers and carry no
    // size.
    SelfIllumTemplate() : Z3D_MaterialTemplate(kSelfTechniques, 1, kSelfDefines, 2) {}
    const char* GetClassName() const override { return "Z3D_material_SelfIllum"; }
    const char* GetDisplayName() const override { return "Self Illumination for Deferred Shading"; }
    // The nothrow form gives null when memory runs out, so the caller has to test the result.
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_SelfIllumMaterial; }
    uint32_t GetCategory() const override { return 0x2000000b; }
    const char* GetEffectFile() const override { return "material/selfIllumOpaque.fx"; }
} g_selfIllum;

// Ordered as Z3D_ReliefMaterial::Technique; BuildPasses looks up the first entry through
// CreateGBufMono.
const char* const kReliefTechniques[] = {"tech_CreateGBufMono", "tech_ShadowMap", "tech_ShadowMapDB"};
// Ordered as Z3D_ReliefMaterial::Define. Inserting a name in the middle without changing the enum
// would make BuildPasses switch on the wrong define.
const char* const kReliefDefines[] = {"QUALITY0",   "QUALITY1",   "USE_COLOR2_MOD",   "USE_NORMAL_RA",
                                      "USE_MASK",   "USE_FRESNEL", "USE_UV_TRANSFORM", "ORTHO_SHADOW"};

class ReliefTemplate final : public Z3D_MaterialTemplate {
public:
    ReliefTemplate() : Z3D_MaterialTemplate(kReliefTechniques, 3, kReliefDefines, 8) {}
    const char* GetClassName() const override { return "Z3D_material_ReliefMat"; }
    const char* GetDisplayName() const override { return "Relief material for Deferred Shading"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_ReliefMaterial; }
    uint32_t GetCategory() const override { return 0x20000009; }
    const char* GetEffectFile() const override { return "material/reliefMat.fx"; }
} g_relief;

void Fill4(float* to, float a, float b, float c, float d) {
    to[0] = a;
    to[1] = b;
    to[2] = c;
    to[3] = d;
}

}  // namespace

Z3D_MaterialTemplate& Z3D_SelfIllumTemplate() { return g_selfIllum; }
Z3D_MaterialTemplate& Z3D_ReliefTemplate() { return g_relief; }

// ---- self-illumination ----

Z3D_MaterialTemplate& Z3D_SelfIllumMaterial::GetTemplate() const { return g_selfIllum; }

// Leaves the texture pointers alone: their initialisers null them at construction, and a later
// call keeps what is bound.
void Z3D_SelfIllumMaterial::SetDefaults() {
    alphaMul = 1.0f;
    blendMode = 27;
    isSorted = 0;
    useDiffuse = 1;
    Fill4(diffuseColour, 1, 1, 1, 1);
    Fill4(maskColour, 1, 1, 1, 1);
    colourMul = intensity = 1.0f;
    alphaTest = 0;
    alphaThreshold = 0.5f;
    diffuseColourMul = 1.0f;
    useMask = 1;
    uv.ClearModifiers();
    uv.Reset();
    uv.mode = 1;
    // Has to follow blendMode and isSorted, which it is computed from; unsorted with mode 27 gives
    // 288.
    effectiveFlags = GetProvidedFlags();
    Z3D_Material::SetDefaults();
}

void Z3D_SelfIllumMaterial::Destroy(bool releaseTextures) {
    // Without a renderer the texture release is skipped, while the modifiers and the base are
    // still torn down.
    if (releaseTextures && Z3D_GetRenderer()) {
        Z3D_ReleaseMaterialTexture(diffuse);
        Z3D_ReleaseMaterialTexture(mask);
    }
    uv.ClearModifiers();
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_SelfIllumMaterial::RegisterTextures() {
    Z3D_RegisterMaterialTexture(diffuse);
    Z3D_RegisterMaterialTexture(mask);
}

void Z3D_SelfIllumMaterial::CollectResources(GrowArray& resources) const {
    Z3D_CollectTextures(resources, {diffuse, mask});
}

// The diffuse texture wins over the mask. With alpha test off, only info.texture is written, so a
// caller must check it for null before reading the other fields. It can also be null with alpha
// test on, when neither texture is both present and in use.
void Z3D_SelfIllumMaterial::GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const {
    info.texture = nullptr;
    if (!alphaTest) return;
    if (Z3D_TexturePresent(diffuse) && useDiffuse)
        info.texture = diffuse;
    else if (Z3D_TexturePresent(mask) && useMask)
        info.texture = mask;
    info.threshold = alphaThreshold;
    // Points into this material, so info must not outlive it.
    info.block = &uv;
    info.channel = 0;
    info.uvScale = 1.0f;
}

void Z3D_SelfIllumMaterial::GetTextureStages(uint8_t stages[6]) const {
    std::memset(stages, NoStage, 6);
    // The same slots BuildPasses binds: diffuse at 0, mask at 1. The other four entries keep
    // NoStage.
    stages[0] = 0;
    stages[1] = 1;
}

void Z3D_SelfIllumMaterial::InvalidatePasses() {
    uv.flags |= Z3D_UVTransform::Dirty;
    Z3D_Material::InvalidatePasses();
}

// The four ids map onto red, green, blue and alpha, so 0x10023 writes diffuseColour[2], the blue.
// The setter only stores the value; BuildPasses is what puts it into the shader constants.
int Z3D_SelfIllumMaterial::SetFloatParam(uint32_t id, float value) {
    if (id >= 0x10021 && id <= 0x10024) {
        diffuseColour[id - 0x10021] = value;
        return 1;
    }
    if (id == 0x70005) {
        colourMul = value;
        return 1;
    }
    return 0;
}

int Z3D_SelfIllumMaterial::SetFloat4Param(uint32_t id, float a, float b, float c, float d) {
    float* colour = id == 0x10001 ? diffuseColour : id == 0x70001 ? maskColour : nullptr;
    if (!colour) return 0;
    // Blue, green, red: the colour setters' order.
    colour[2] = a;
    colour[1] = b;
    colour[0] = c;
    // The mask colour ignores d and keeps its alpha. Passing 0.1, 0.2, 0.3, 0.4 with id 0x70001
    // gives red 0.3, green 0.2, blue 0.1 and the old alpha.
    if (id == 0x10001) colour[3] = d;
    return 1;
}

uint32_t Z3D_SelfIllumMaterial::TranslateBlend(uint32_t stored) {
    switch (stored) {
        case 0: return 27;
        case 1: return 29;
        case 5: return 26;
        case 11: return 25;
        case 14: return 28;
        case 15: return 30;
        case 16: return 31;
        // Other codes pass through unchanged. None of the results 25 to 31 is itself a case above,
        // so translating a value twice does no harm.
        default: return stored;
    }
}

void Z3D_SelfIllumMaterial::CopyParameters(const Z3D_Material& same) {
    // The cast is unchecked, so the caller must already know that both materials have the same
    // class.
    const auto& o = static_cast<const Z3D_SelfIllumMaterial&>(same);
    alphaMul = o.alphaMul;
    blendMode = o.blendMode;
    isSorted = o.isSorted;
    // Copies the pointer alone; no reference is taken in this method.
    diffuse = o.diffuse;
    useDiffuse = o.useDiffuse;
    std::memcpy(diffuseColour, o.diffuseColour, sizeof diffuseColour);
    std::memcpy(maskColour, o.maskColour, sizeof maskColour);
    colourMul = o.colourMul;
    intensity = o.intensity;
    alphaTest = o.alphaTest;
    alphaThreshold = o.alphaThreshold;
    diffuseColourMul = o.diffuseColourMul;
    mask = o.mask;
    useMask = o.useMask;
    uv.CopyFrom(o.uv);
    InvalidatePasses();
}

// Tries a plain copy first and converts only when that fails. A conversion replaces the diffuse
// settings, alpha test, uv and blend mode; the mask, its colour and the intensity multipliers keep
// their values.
bool Z3D_SelfIllumMaterial::ConvertFrom(const Z3D_Material& other, bool addReferences) {
    if (CopyFrom(other, addReferences)) return true;
    // This name check is what makes the static_cast below valid, so it must stay ahead of it.
    if (std::strcmp(other.GetTemplate().GetClassName(), "Z3D_material_BasicOpaque") != 0) return false;
    const Z3D_DiffuseBlock& d = static_cast<const Z3D_BasicOpaqueMaterial&>(other).blocks.diffuse;
    ReleasePasses();
    for (int k = 0; k < 3; ++k) diffuseColour[k] = d.color[k];
    // Only three components are taken from the source colour, so alpha is set to opaque here.
    diffuseColour[3] = 1.0f;
    // The diffuse block's useMask acts as its alpha test switch, hence the change of name.
    alphaTest = d.useMask;
    alphaThreshold = d.alphaThreshold;
    useDiffuse = d.useDiffuse;
    diffuse = d.texture;
    if (diffuse) {
        // Two materials now hold this texture, so this one takes a reference of its own.
        if (loa::Interface* loader = loa::GetInterface()) loader->AddRef(diffuse);
        Z3D_RegisterMaterialTexture(diffuse);
    }
    uv.CopyFrom(d.uv);
    // ShaderAlphaTest asks for mode 27, so it stays false after a conversion even if alphaTest was
    // copied as on.
    blendMode = 28;
    effectiveFlags = GetProvidedFlags();
    return true;
}

// The order of reads is the stored layout and cannot be rearranged. Fields that a version lacks
// keep their current values.
bool Z3D_SelfIllumMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    // Version 2 is a short layout although its number is higher than 1. Version 0 has neither the
    // full fields nor the alpha test, 1 has the full fields and diffuseColourMul, 2 has the alpha
    // test alone, and 3 and up have the full fields and the alpha test.
    const bool full = version != 0 && version != 2;
    r.F32(alphaMul, "m_AlphaMul");
    uint32_t stored = blendMode;
    r.U32(stored, "m_BlendMode");
    // The stored code goes through a local, so blendMode is left as it was when the reader is no
    // longer Ok.
    if (r.Ok()) blendMode = TranslateBlend(stored);
    if (full) r.U32(isSorted, "m_IsSorted");
    r.Texture(diffuse);
    r.U32(useDiffuse, "m_UseDiffuse");
    r.Colour(diffuseColour, "m_DiffuseColor");
    if (full) {
        // Alpha comes first and red last, the reverse of the array's order.
        r.F32(maskColour[3], "m_SelfIllumMaskColor.a");
        r.F32(maskColour[2], "m_SelfIllumMaskColor.b");
        r.F32(maskColour[1], "m_SelfIllumMaskColor.g");
        r.F32(maskColour[0], "m_SelfIllumMaskColor.r");
        r.F32(colourMul, "m_SelfIllumColorMul");
    }
    r.F32(intensity, "m_Intensity");
    if (version >= 2) {
        r.U32(alphaTest, "m_AlphaTest");
        r.F32(alphaThreshold, "m_AlphaThreshold");
    }
    if (version == 1) r.F32(diffuseColourMul, "m_SelfIllumDiffuseColorMul");
    r.Texture(mask);
    r.U32(useMask, "m_UseMask");
    useMask = useMask ? 1 : 0;
    r.Uv(uv);
    effectiveFlags = GetProvidedFlags();
    return r.Ok();
}

void Z3D_SelfIllumMaterial::BuildPasses() {
    // The slot need must be known before allocation, because the packet is sized from the layout.
    const Z3D_TransformSlotDesc slot = Z3D_SlotNeed(uv);
    Z3D_PassPacketLayout layout;
    layout.textures = 2;
    layout.pixelFloats = 3;
    layout.pixelBools = 2;
    layout.transformSlots = Z3D_SlotUsed(slot) ? 1 : 0;
    layout.slots = &slot;
    Z3D_PassPacket* p = ReallocPass(0, layout);
    // No packet means nothing more to set up; effectiveFlags keeps its former value.
    if (!p) return;
    p->effect = g_selfIllum.effectId;
    p->technique = g_selfIllum.Technique(0);
    Z3D_Renderer* r = Z3D_GetRenderer();
    uint32_t defines[4] = {};
    if (r && r->toneMapOnTheFly) Z3D_PutDefines(defines, 0, g_selfIllum.Define(ToneMapOnTheFly));
    Z3D_Texture* fallback = Z3D_MaterialFallbackTexture();
    Z3D_BindMaterialTexture(*p, 0, diffuse ? diffuse : fallback);
    // A mask that is switched off is replaced by the fallback, so slot 1 does not depend on the
    // switch for its binding.
    Z3D_BindMaterialTexture(*p, 1, useMask && mask ? mask : fallback);
    const bool shaderAlphaTest = ShaderAlphaTest();
    // One factor scales the whole mask colour, and alpha takes alphaMul as well. With colourMul 2,
    // intensity 1.5 and alphaMul 0.5, m is 3: a mask red of 0.5 becomes 1.5, and an alpha of 1
    // becomes 1.5.
    const float m = colourMul * intensity;
    float c[3][4] = {};
    std::memcpy(c[0], diffuseColour, sizeof c[0]);
    for (int k = 0; k < 3; ++k) c[1][k] = maskColour[k] * m;
    c[1][3] = maskColour[3] * alphaMul * m;
    // The threshold goes to the shader only when its own alpha test runs; otherwise the register
    // stays 0.
    c[2][0] = shaderAlphaTest ? alphaThreshold : 0.0f;
    const BOOL on[2] = {useMask != 0, shaderAlphaTest};
    Z3D_SetTexCoordTransform(*p, uv, 0);
    Z3D_PutUvDefine(*p, defines, g_selfIllum.Define(UvTransform));
    // Comes after the tone mapping and uv defines have both been gathered, since it applies the
    // finished set.
    Z3D_ApplyDefines(*p, defines);
    if (r) p->SetBlendState(r->GetBlendState(blendMode));
    effectiveFlags = GetProvidedFlags();
    FinishPass(*p, *this);
    // The three rows of c are contiguous, so one call uploads diffuse colour, scaled mask colour
    // and threshold. The count matches layout.pixelFloats.
    p->SetPixelConstants(0, c[0], 3);
    p->SetPixelBools(0, on, 2);
}

// ---- relief ----

Z3D_MaterialTemplate& Z3D_ReliefMaterial::GetTemplate() const { return g_relief; }

Z3D_ReliefMaterial::~Z3D_ReliefMaterial() { Z3D_PassPacket::Release(spare); }

void Z3D_ReliefMaterial::SetDefaults() {
    useRelief = 1;
    uv.ClearModifiers();
    uv.Reset();
    uv.mode = 1;
    for (float* v : {diffuseUV, diffuseDetailUV, shininessUV, shininessDetailUV, bumpDetailUV}) Fill4(v, 1, 1, 0, 0);
    useVertexPropertyModulator = 0;
    // Both low bits set, so BuildPasses turns on QUALITY0 and QUALITY1 together.
    quality = 3;
    height = 0.15f;
    shadowXY = shadowZ = 0.0f;
    effectiveFlags = GetProvidedFlags();
    Z3D_Material::SetDefaults();
}

void Z3D_ReliefMaterial::Destroy(bool releaseTextures) {
    Z3D_PassPacket::Release(spare);
    // Nulled so that the destructor, which also releases spare, does not release the same packet
    // twice.
    spare = nullptr;
    if (releaseTextures && Z3D_GetRenderer()) {
        blocks.ReleaseTextures();
        Z3D_ReleaseMaterialTexture(relief);
    }
    blocks.ClearModifiers();
    uv.ClearModifiers();
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_ReliefMaterial::RegisterTextures() {
    blocks.RegisterTextures();
    Z3D_RegisterMaterialTexture(relief);
}

void Z3D_ReliefMaterial::CollectResources(GrowArray& resources) const {
    blocks.CollectTextures(resources);
    Z3D_CollectTextures(resources, {relief});
}

void Z3D_ReliefMaterial::GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const {
    const Z3D_DiffuseBlock& d = blocks.diffuse;
    // All three conditions must hold for a texture to be reported; the threshold and uv block are
    // filled in regardless.
    info.texture = d.useMask && Z3D_TexturePresent(d.texture) && d.useDiffuse ? d.texture : nullptr;
    info.threshold = d.alphaThreshold;
    // The material's own uv, which BuildPasses also uses, and not the one inside the diffuse
    // block.
    info.block = &uv;
    info.channel = 0;
}

void Z3D_ReliefMaterial::InvalidatePasses() {
    // spare is a member of this class that the base cannot know of, so its stamp is cleared here.
    if (spare) spare->stamp = 0;
    uv.flags |= Z3D_UVTransform::Dirty;
    Z3D_Material::InvalidatePasses();
}

void Z3D_ReliefMaterial::Update() {
    if (spare) spare->stamp = 0;
    uv.ResetModifiers();
}

int Z3D_ReliefMaterial::SetIntParam(uint32_t id, int value) {
    if (id != 1) return 0;
    // The cast keeps the bit pattern, so a negative int still delivers its top byte as a colour
    // byte.
    Z3D_UnpackColourBytes(uint32_t(value), blocks.diffuse.color);
    return 1;
}

void Z3D_ReliefMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_ReliefMaterial&>(same);
    blocks.CopyFrom(o.blocks);
    relief = o.relief;
    useRelief = o.useRelief;
    uv.CopyFrom(o.uv);
    for (int i = 0; i < 4; ++i) {
        diffuseUV[i] = o.diffuseUV[i];
        diffuseDetailUV[i] = o.diffuseDetailUV[i];
        shininessUV[i] = o.shininessUV[i];
        shininessDetailUV[i] = o.shininessDetailUV[i];
        bumpDetailUV[i] = o.bumpDetailUV[i];
    }
    useVertexPropertyModulator = o.useVertexPropertyModulator;
    quality = o.quality;
    height = o.height;
    shadowXY = o.shadowXY;
    shadowZ = o.shadowZ;
    InvalidatePasses();
}

// In this layout the relief texture and its switch are read along with the blocks, which is why
// Load does not read them separately for version 3.
void Z3D_ReliefMaterial::ReadOldLayout(Z3D_BlockReader& r) { blocks.ReadFixedLayout(r, &relief, &useRelief); }

void Z3D_ReliefMaterial::ReadTail(Z3D_BlockReader& r) {
    r.Uv(uv);
    const char* labels[5] = {"m4f_DiffuseUV", "m4f_DiffuseDetailUV", "m4f_ShininessUV", "m4f_ShininessDetailUV",
                             "m4f_BumpDetailUV"};
    // Paired by index with the labels, and in stored order: twenty floats, four for each vector.
    float* vectors[5] = {diffuseUV, diffuseDetailUV, shininessUV, shininessDetailUV, bumpDetailUV};
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k) r.F32(vectors[i][k], labels[i]);
    r.U32(useVertexPropertyModulator, "mb_UseVertexPropertyModulator");
    r.U32(quality, "mi32_ReliefQuality");
    r.F32(height, "mf_ReliefHeight");
    r.F32(shadowXY, "mf_ReliefShadowFactorXY");
    r.F32(shadowZ, "mf_ReliefShadowFactorZ");
}

bool Z3D_ReliefMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    if (!r.Ok()) return false;
    // Versions below 3 count as loaded, but nothing after the version is read and the current
    // parameters stay.
    if (version < 3) return true;
    if (version == 3) {
        ReadOldLayout(r);
    } else {
        // The second argument is true for version 4 and false from 5 on.
        blocks.ReadBlocks(r, version < 5);
        r.Texture(relief);
        r.U32(useRelief, "mb_UseReliefMap");
    }
    ReadTail(r);
    effectiveFlags = GetProvidedFlags();
    return r.Ok();
}

void Z3D_ReliefMaterial::BuildPasses() {
    const Z3D_TransformSlotDesc slot = Z3D_SlotNeed(uv);
    Z3D_PassPacketLayout layout;
    // Slots 0 to 11; the height texture takes the last one.
    layout.textures = 12;
    layout.vertexFloats = 1;
    layout.pixelFloats = 13;
    layout.vertexBools = 2;
    layout.pixelBools = 12;
    layout.transformSlots = Z3D_SlotUsed(slot) ? 1 : 0;
    layout.slots = &slot;
    layout.parameterBytes = 8;
    Z3D_PassPacket* p = ReallocPass(0, layout);
    if (!p) return;
    p->effect = g_relief.effectId;
    p->technique = g_relief.Technique(CreateGBufMono);
    // Zeroed first, so registers that the steps below skip reach the shader as 0.
    float c[13][4] = {};
    BOOL on[12] = {};
    // The fill helpers write both c and on. They must run before the tests of on[0], on[4], on[5],
    // on[7] and on[8] further down, which would otherwise see zeros.
    Z3D_FillDiffusePass(*p, blocks.diffuse, Z3D_MaterialFallbackTexture(), c, on);
    Z3D_FillBumpShininessPass(*p, blocks, c, on);
    Z3D_FillLightingPass(*p, blocks.lighting, (flags & 0x20) != 0, c[5]);
    // With shadowXY 0.5, shadowZ 2 and height 0.15 this row is 3, 3, 0.3, 0. The default factors
    // of 0 make it all zero.
    Fill4(c[6], shadowXY * 6.0f, shadowXY * 6.0f, shadowZ * height, 0.0f);
    c[12][0] = height;
    std::memcpy(c[7], diffuseUV, sizeof c[7]);
    if (on[0]) std::memcpy(c[8], diffuseDetailUV, sizeof c[8]);
    // The detail vector is nested: if on[7] is off, c[10] stays 0 whatever on[8] says.
    if (on[7]) {
        std::memcpy(c[9], shininessUV, sizeof c[9]);
        if (on[8]) std::memcpy(c[10], shininessDetailUV, sizeof c[10]);
    }
    if (on[4] && on[5]) std::memcpy(c[11], bumpDetailUV, sizeof c[11]);
    const BOOL vertexOn[2] = {0, Z3D_TexturePresent(blocks.bump.texture) && blocks.bump.useBump};
    // A missing or switched-off relief map falls back to the deferred renderer's default texture
    // 1, or to null when there is no such renderer.
    Z3D_Texture* height_ = Z3D_TexturePresent(relief) && useRelief ? relief
                           : g_Z3D_DeferredRenderer                ? g_Z3D_DeferredRenderer->defaultTextures[1]
                                                                   : nullptr;
    Z3D_BindMaterialTexture(*p, 11, height_);
    Z3D_CameraInObjectRecord camera;
    camera.reg = 16;
    camera.pixel = 0;
    p->AddRecord(&camera.header);
    uint32_t defines[4] = {};
    if (useVertexPropertyModulator) Z3D_PutDefinesBoth(defines, g_relief.Define(Color2Mod));
    // A fresnel value of exactly 1 or more leaves the define off.
    if (blocks.lighting.fresnel < 1.0f) Z3D_PutDefines(defines, 1, g_relief.Define(Fresnel));
    // The two low bits are independent switches: 0 sets neither define, 1 sets Quality0, 2 sets
    // Quality1 and 3 sets both. Higher bits have no effect here.
    if (quality & 1) Z3D_PutDefines(defines, 1, g_relief.Define(Quality0));
    if (quality & 2) Z3D_PutDefines(defines, 1, g_relief.Define(Quality1));
    Z3D_SetTexCoordTransform(*p, uv, 0);
    Z3D_PutUvDefine(*p, defines, g_relief.Define(UvTransform));
    Z3D_ApplyDefines(*p, defines);
    effectiveFlags = GetProvidedFlags();
    FinishPass(*p, *this);
    // The counts 13, 12 and 2 repeat those in the layout above; a new register needs the array,
    // the layout and this call changed together.
    p->SetPixelConstants(0, c[0], 13);
    p->SetPixelBools(0, on, 12);
    p->SetVertexBools(0, vertexOn, 2);
}
