/*
 * Builds the draw packets of two forward-drawn transparent materials and reads both from versioned
 * resource blocks. Two file-local templates name the techniques, defines and effect files, and
 * BuildPasses takes its effect id, technique and define indices from them. Load and SetDefaults
 * fill the parameters, BuildPasses turns them into pass 0, and CopyParameters shares the texture
 * pointers with a copy. The water writes its constants at build time, while the billboard also
 * rewrites its time-driven ones in Prepare. Renderer, forward lighting, deferred renderer and
 * world viewer may each be absent, and the code tests for that before reading them.
 */
#include "render/materials/WaterBillboard.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/GrowArray.h"
#include "core/StreamReader.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/ForwardLighting.h"
#include "render/scene/LightingPreset.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/materials/MaterialBlocks.h"
#include "render/materials/WorldViewerLink.h"

namespace {

// Order matters here: Lit is 0 and Unlit is 1 in the header's Technique enum, and the define list
// below follows the Define enum in the same way.
const char* const kWaterTechniques[] = {"tech_Water", "tech_Water_NoLighting"};
const char* const kWaterDefines[] = {"USE_UV_TRANSFORM"};

class WaterTemplate final : public Z3D_MaterialTemplate {
public:
    WaterTemplate() : Z3D_MaterialTemplate(kWaterTechniques, 2, kWaterDefines, 1) {}
    const char* GetClassName() const override { return "Z3D_material_Water"; }
    const char* GetDisplayName() const override { return "Water material"; }
    // The nothrow form gives null when memory runs out instead of throwing, so a caller has to
    // test the result.
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_WaterMaterial; }
    uint32_t GetCategory() const override { return 0x20000002; }
    const char* GetEffectFile() const override { return "material/water.fx"; }
} g_water;

// Both billboard lists follow the header enums by position. WaterZ is 1 and stands for "WATER_Z",
// VolumeTex is 7 and stands for the last of the eight, so a new define needs the same place in
// both and a new count in the constructor.
const char* const kBillboardTechniques[] = {"tech_RenderForward", "tech_RenderShadow"};
// USE_SUN and USE_SUN_SHADOW are the renderer's own (g_Z3D_GlobalDefines).
const char* const kBillboardDefines[] = {"OPAQUE_Z",    "WATER_Z",           "NEAR_CLIP_FADE", "SPLAT_GREEN_CHANNEL",
                                         "SIMPLE_DEPTH_TRANSPARENCY", "SPHERICAL_BILLBOARD", "USE_2D_ATLAS",
                                         "USE_VOLUME_TEX"};

class BillboardTemplate final : public Z3D_MaterialTemplate {
public:
    BillboardTemplate() : Z3D_MaterialTemplate(kBillboardTechniques, 2, kBillboardDefines, 8) {}
    const char* GetClassName() const override { return "Z3D_material_SphericalBillboard"; }
    const char* GetDisplayName() const override { return "Spherical Billboard"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_SphericalBillboardMaterial; }
    uint32_t GetCategory() const override { return 0x20000002; }
    const char* GetEffectFile() const override { return "material/sphericalBillboard.fx"; }
} g_billboard;

// Without a forward lighting object the answer is false, which makes the water pick its lit
// technique.
bool LightingOff() {
    const Z3D_ForwardLighting* f = Z3D_ForwardLighting::Global();
    return f && f->lightingOff != 0;
}

// No renderer reads as mode 0, the same as multisampling switched off.
uint32_t MsaaMode() {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    return r ? r->msaaMode : 0;
}

void Copy4(float* to, const float* from) { std::memcpy(to, from, 4 * sizeof(float)); }

// The opaque scene's linear view depth, which soft edges fade against.
Z3D_Texture* OpaqueSceneDepth() {
    // Null without a deferred renderer; the billboard hands the result to the bind call as it is.
    const Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer;
    return d ? d->linearDepth : nullptr;
}

}  // namespace

Z3D_MaterialTemplate& Z3D_WaterTemplate() { return g_water; }
Z3D_MaterialTemplate& Z3D_SphericalBillboardTemplate() { return g_billboard; }

// ---- water ----

Z3D_MaterialTemplate& Z3D_WaterMaterial::GetTemplate() const { return g_water; }

// The constructor runs this too, and that is what first fills the members declared without an
// initialiser. Texture pointers are not touched, so a reset does not drop or leak them.
void Z3D_WaterMaterial::SetDefaults() {
    for (uint32_t& u : use) u = 1;
    for (float* c : {colour0, colour1})
        for (int k = 0; k < 4; ++k) c[k] = 1.0f;
    colour0Mul = colour1Mul = 1.0f;
    const float f1[4] = {0, 0, 0, 0.8f}, fd[4] = {0.01f, 0, 1.0f, 0};
    Copy4(factor1, f1);
    Copy4(fades, fd);
    texture3Factor = texture4Factor = 0.5f;
    sharedFactor = 0.2f;
    reserved = 0.5f;
    useDepthBias = 0;
    for (uint32_t& e : fadeEnables) e = 0;
    for (Z3D_UVTransform& t : uv) {
        t.ClearModifiers();
        t.Reset();
        t.mode = 1;
    }
    diffuseLighting = specularLighting = 1;
    finalWord = 1;
    blendMode = 1;
    // Comes after the two lighting words, which GetProvidedFlags reads: with both at 1 the result
    // is 0x40008 | 0x20000000 = 0x20040008.
    effectiveFlags = GetProvidedFlags();
    Z3D_Material::SetDefaults();
}

// Textures are released when the caller asks for it and a renderer still exists. The transform
// modifiers are cleared in either case, before the base class finishes.
void Z3D_WaterMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer())
        for (Z3D_Texture*& t : textures) Z3D_ReleaseMaterialTexture(t);
    for (Z3D_UVTransform& t : uv) t.ClearModifiers();
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_WaterMaterial::RegisterTextures() {
    for (Z3D_Texture* t : textures) Z3D_RegisterMaterialTexture(t);
}

void Z3D_WaterMaterial::CollectResources(GrowArray& resources) const {
    Z3D_CollectTextures(resources, {textures[0], textures[1], textures[2], textures[3], textures[4]});
}

void Z3D_WaterMaterial::InvalidatePasses() {
    // The transforms carry their own Dirty bit, so it is set along with the invalidated passes.
    for (Z3D_UVTransform& t : uv) t.flags |= Z3D_UVTransform::Dirty;
    Z3D_Material::InvalidatePasses();
}

void Z3D_WaterMaterial::Update() {
    for (Z3D_UVTransform& t : uv) t.ResetModifiers();
}

// The range test stands first so that an index of 5 or more returns false without reading either
// array. A texture that is present but has its use word at 0 counts as not bound.
bool Z3D_WaterMaterial::Bound(uint32_t i) const { return i < 5 && Z3D_TexturePresent(textures[i]) && use[i]; }

// The cast is unchecked, so the source must be a water material. Texture pointers are copied as
// they are and no reference is taken here; Destroy on either object releases all five.
void Z3D_WaterMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_WaterMaterial&>(same);
    std::memcpy(textures, o.textures, sizeof textures);
    std::memcpy(use, o.use, sizeof use);
    Copy4(colour0, o.colour0);
    Copy4(colour1, o.colour1);
    colour0Mul = o.colour0Mul;
    colour1Mul = o.colour1Mul;
    Copy4(factor1, o.factor1);
    texture3Factor = o.texture3Factor;
    texture4Factor = o.texture4Factor;
    sharedFactor = o.sharedFactor;
    reserved = o.reserved;
    useDepthBias = o.useDepthBias;
    std::memcpy(fadeEnables, o.fadeEnables, sizeof fadeEnables);
    Copy4(fades, o.fades);
    // The transforms hold modifiers, so they go through CopyFrom and not through memcpy like the
    // plain arrays.
    for (int i = 0; i < 3; ++i) uv[i].CopyFrom(o.uv[i]);
    diffuseLighting = o.diffuseLighting;
    specularLighting = o.specularLighting;
    finalWord = o.finalWord;
    blendMode = o.blendMode;
}

// The reads follow the stored order, in which texture 4 comes before texture 0. Moving, adding or
// dropping one shifts every field after it.
bool Z3D_WaterMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    // Tested before the version is used: a failed read that left it at 0 would otherwise pass for
    // an empty block and return true.
    if (!r.Ok()) return false;
    // A version 0 block ends here, and the material keeps the values it already had.
    if (version == 0) return true;
    r.Texture(textures[4]);
    r.U32(use[4], "mb_UseTexture4");
    r.Texture(textures[0]);
    r.U32(use[0], "mb_UseTexture0");
    r.Colour(colour0, "m4f_Color0");
    r.F32(colour0Mul, "mf_Color0Mul");
    r.Texture(textures[1]);
    r.U32(use[1], "mb_UseTexture1");
    r.Colour(colour1, "m4f_Color1");
    r.F32(colour1Mul, "mf_Color1Mul");
    for (float& f : factor1) r.F32(f, "mf_Factor1");
    // Version 1 alone has extra data at this point. It is skipped so that texture 2 is read from
    // the right place.
    if (version == 1) r.Skip(20);
    r.Texture(textures[2]);
    r.U32(use[2], "mb_UseTexture2");
    r.Texture(textures[3]);
    r.U32(use[3], "mb_UseTexture3");
    r.F32(texture3Factor, "mf_Texture3Factor");
    r.F32(texture4Factor, "mf_Texture4Factor");
    r.F32(sharedFactor, "mf_SharedFactor");
    r.F32(reserved, "mf_Reserved");
    r.U32(useDepthBias, "mb_UseDepthBias");
    for (uint32_t& e : fadeEnables) r.U32(e, "mb_FadeEnable");
    for (float& f : fades) r.F32(f, "m4f_Fades");
    for (Z3D_UVTransform& t : uv) r.Uv(t);
    r.U32(diffuseLighting, "mb_DiffuseLighting");
    r.U32(specularLighting, "mb_SpecularLighting");
    r.U32(finalWord, "mu32_Final");
    // The provided flags depend on the two lighting words just read; with both at 0 they fall back
    // to 0x40008.
    effectiveFlags = GetProvidedFlags();
    return r.Ok();
}

// The layout is worked out first because the later binds, records and constants fill the packet it
// describes. The conditions t1 to t4 are taken once and reused, which keeps the reserved slots,
// the bound textures and the shader booleans in agreement.
void Z3D_WaterMaterial::BuildPasses() {
    const bool t1 = Bound(1), t2 = Bound(2), t3 = Bound(3), t4 = Bound(4);
    // Transform 1 serves texture 3, and transform 2 is shared by textures 1 and 2, so either of
    // those two keeps it needed.
    Z3D_TransformSlotDesc slots[3] = {Z3D_SlotNeed(uv[0]), Z3D_SlotNeed(uv[1], t3), Z3D_SlotNeed(uv[2], t1 || t2)};
    const bool anyFade = fadeEnables[0] || fadeEnables[1] || fadeEnables[2];
    Z3D_PassPacketLayout layout;
    layout.textures = 8;
    layout.vertexFloats = 1;
    layout.pixelFloats = 5;
    layout.vertexBools = 3;
    layout.pixelBools = 7;
    // This is the highest used slot plus one, not a tally of used slots: if slot 2 alone is used
    // the count is still 3, because slots are addressed by index.
    layout.transformSlots = Z3D_SlotUsed(slots[2]) ? 3 : Z3D_SlotUsed(slots[1]) ? 2 : Z3D_SlotUsed(slots[0]) ? 1 : 0;
    layout.slots = slots;
    // Room for the sphere record is added when at least one fade is enabled, so this test has to
    // stay in step with what Z3D_PutFades appends below.
    layout.parameterBytes = sizeof(Z3D_ViewTextureRecord) + (anyFade ? sizeof(Z3D_SphereRecord) : 0);
    Z3D_PassPacket* p = ReallocPass(0, layout);
    if (!p) return;
    Z3D_DisallowDefine(*p, g_Z3D_GlobalDefines[Z3D_UseSunShadow]);
    p->effect = g_water.effectId;
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (r) p->SetBlendState(r->GetBlendState(blendMode));
    // The lighting switch is read at build time and stored in the packet as a technique.
    p->technique = g_water.Technique(LightingOff() ? Unlit : Lit);

    Z3D_Texture* fallback = Z3D_MaterialFallbackTexture();
    // Stages 4 and 0 get the fallback texture when their own is not bound. Stages 1 to 3 are left
    // unbound instead, and the first three pixel booleans tell the shader so.
    Z3D_BindMaterialTexture(*p, 4, t4 ? textures[4] : fallback);
    Z3D_BindMaterialTexture(*p, 0, Bound(0) ? textures[0] : fallback);
    if (t1) Z3D_BindMaterialTexture(*p, 1, textures[1]);
    if (t2) Z3D_BindMaterialTexture(*p, 2, textures[2]);
    if (t3) Z3D_BindMaterialTexture(*p, 3, textures[3]);
    // The drawing pass's texture 0 at stage 5.
    Z3D_ViewTextureRecord view;
    view.stage = 5;
    view.index = 0;
    p->AddRecord(&view.header);
    Z3D_PutFades(*p, fadeEnables, fades);

    // A depth bias of 0 would divide by it.
    const float v[4] = {0, 0, 0, useDepthBias && fades[0] != 0.0f ? 1.0f / fades[0] : 0.0f};
    // Five rows for pixel registers 5 to 9, zeroed first because several entries, including all of
    // row 0, are not written below.
    float c[5][4] = {};
    c[1][0] = factor1[0];
    // The two weights add up to 1: a factor1[2] of 0.25 gives 0.75 here and 0.25 in the next
    // entry.
    c[1][2] = 1.0f - factor1[2];
    c[1][3] = factor1[2];
    // Premultiplied on the CPU, so a factor1[1] of 0, as in the defaults, turns this colour black
    // whatever colour1 holds.
    for (int k = 0; k < 3; ++k) c[2][k] = colour1[k] * colour1Mul * factor1[1];
    // An unbound texture sends a factor of 0. The shared factor stays as long as texture 2 or
    // texture 3 is bound.
    c[3][0] = t3 ? texture3Factor : 0.0f;
    c[3][1] = t4 ? texture4Factor : 0.0f;
    c[3][2] = t2 || t3 ? sharedFactor : 0.0f;
    for (int k = 0; k < 4; ++k) c[4][k] = colour0[k] * colour0Mul;
    // The order is the shader's boolean register order from 0 up, and the count must match
    // layout.pixelBools. The seventh is constantly on.
    const BOOL on[7] = {t1, t2, t3, useDepthBias != 0, diffuseLighting != 0, specularLighting != 0, 1};
    p->SetPixelBools(0, on, 7);

    uint32_t defines[4] = {};
    Z3D_SetTexCoordTransform(*p, uv[0], 0);
    // Same conditions as for the slots above, so no transform is set for a slot the layout may
    // have left out.
    if (t3) Z3D_SetTexCoordTransform(*p, uv[1], 1);
    if (t1 || t2) Z3D_SetTexCoordTransform(*p, uv[2], 2);
    Z3D_PutUvDefine(*p, defines, g_water.Define(UvTransform));
    Z3D_ApplyDefines(*p, defines);
    effectiveFlags = GetProvidedFlags();
    // The last entry of v is the reciprocal of the depth bias: the default 0.01 gives 100 when
    // useDepthBias is set, and 0 when it is not.
    p->SetVertexConstants(17, v, 1);
    p->SetPixelConstants(5, c[0], 5);
    p->Touch();
}

// ---- spherical billboard ----

Z3D_MaterialTemplate& Z3D_SphericalBillboardMaterial::GetTemplate() const { return g_billboard; }

// As with the water, the constructor relies on this for its plain members, and the two texture
// pointers are left alone. A flag word of 0 means no fades, no atlas and no volume.
void Z3D_SphericalBillboardMaterial::SetDefaults() {
    flagWord = 0;
    useTexture = 0;
    for (float& f : reservedValues) f = 1.0f;
    for (Z3D_UVTransform* t : {&uv, &secondUv}) {
        t->ClearModifiers();
        t->Reset();
        t->mode = 1;
    }
    blendMode = 1;
    colour[0] = 1.0f;
    colour[1] = 0.01f;
    colour[2] = 0.25f;
    const uint32_t words[6] = {0, 1, 1, 1, 1, 1};
    std::memcpy(secondWords, words, sizeof words);
    speed = scale = 1.0f;
    effectiveFlags = GetProvidedFlags();
    Z3D_Material::SetDefaults();
}

void Z3D_SphericalBillboardMaterial::Destroy(bool releaseTextures) {
    // The second texture was requested with the material: it goes with it.
    if (releaseTextures && Z3D_GetRenderer()) {
        Z3D_ReleaseMaterialTexture(texture);
        Z3D_ReleaseMaterialTexture(second);
    }
    uv.ClearModifiers();
    secondUv.ClearModifiers();
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_SphericalBillboardMaterial::RegisterTextures() { Z3D_RegisterMaterialTexture(texture); }

// Both, so that a copy's references match what its release drops.
void Z3D_SphericalBillboardMaterial::CollectResources(GrowArray& resources) const {
    Z3D_CollectTextures(resources, {texture, second});
}

// The block pointer refers into this material, so it is valid no longer than the material is. The
// texture is null when it is absent or switched off by useTexture.
void Z3D_SphericalBillboardMaterial::GetDiffuseTexture(Z3D_DiffuseTextureInfo& info) const {
    info.block = &uv;
    info.texture = Z3D_TexturePresent(texture) && useTexture ? texture : nullptr;
    info.reserved = 0;
}

void Z3D_SphericalBillboardMaterial::InvalidatePasses() {
    uv.flags |= Z3D_UVTransform::Dirty;
    Z3D_Material::InvalidatePasses();
}

// The source must be a billboard material, as the cast is unchecked. Both texture pointers are
// shared, not duplicated.
void Z3D_SphericalBillboardMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_SphericalBillboardMaterial&>(same);
    flagWord = o.flagWord;
    texture = o.texture;
    useTexture = o.useTexture;
    std::memcpy(reservedValues, o.reservedValues, sizeof reservedValues);
    uv.CopyFrom(o.uv);
    blendMode = o.blendMode;
    std::memcpy(colour, o.colour, sizeof colour);
    second = o.second;
    std::memcpy(secondWords, o.secondWords, sizeof secondWords);
    secondUv.CopyFrom(o.secondUv);
    speed = o.speed;
    scale = o.scale;
}

// Later versions add fields, and older blocks get replacement values or converted flag bits. A
// version 3 block with a flag word of 0x800 gains 0x80 and 0x100, then trades 0x800 for 0x1000,
// and ends as 0x1180.
bool Z3D_SphericalBillboardMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    r.U32(flagWord, "mu32_Flags");
    r.Texture(texture);
    r.U32(useTexture, "mb_UseTexture");
    for (float& f : reservedValues) r.F32(f, "mf_Reserved");
    r.Uv(uv);
    r.U32(blendMode, "mu32_BlendMode");
    if (version >= 1) r.F32(colour[0], "mf_ColorX");
    if (version >= 2) {
        r.Texture(second);
        for (uint32_t& w : secondWords) r.U32(w, "mu32_Second");
        r.Uv(secondUv);
    }
    // Set before the test so that blocks older than version 3 do not keep a speed from earlier use
    // of the object.
    speed = 1.0f;
    if (version >= 3) r.F32(speed, "mf_SpeedB");
    // Versions 1 to 3 do store this value. It is read above to keep the reader in step, then
    // replaced by 1.
    if (version < 4) colour[0] = 1.0f;
    if (version < 5) flagWord |= SplatGreenFlag;
    if (version >= 6) {
        r.F32(colour[1], "mf_ColorY");
        r.F32(colour[2], "mf_ColorZ");
    } else {
        // Blocks before version 6 have no bit for the fade, so it is switched on for them. Their
        // other two colour values stay as they were, 0.01 and 0.25 in a fresh material.
        flagWord |= DepthFaded;
    }
    if (version >= 7) {
        r.F32(scale, "mf_ScaleC");
    } else {
        scale = 1.0f;
        // In blocks before version 7 the atlas bit is taken as a request for the volume texture,
        // so it is moved to VolumeFlag and cleared.
        if (flagWord & AtlasFlag) flagWord = (flagWord & ~uint32_t(AtlasFlag)) | VolumeFlag;
    }
    effectiveFlags = GetProvidedFlags();
    return r.Ok();
}

// Shared by BuildPasses and Prepare, so both write the same row layout. With a scale of 2 the
// vertex row is 0.5, 2, about 0.50196 and the speed.
void Z3D_SphericalBillboardMaterial::Constants(float gameTime, float vertex[4], float pixel[2][4]) const {
    // A stored scale of 0 would divide by it.
    const float inverse = scale != 0.0f ? 1.0f / scale : 0.0f;
    vertex[0] = inverse;
    vertex[1] = scale;
    vertex[2] = inverse * 256.0f / 255.0f;
    vertex[3] = speed;
    const Z3D_Renderer* r = Z3D_GetRenderer();
    pixel[0][0] = colour[0];
    pixel[0][1] = colour[1];
    pixel[0][2] = colour[2];
    // The near clip comes from the current lighting preset. The cast drops const for a call made
    // on a non-const renderer, and without a renderer the value is 0.
    pixel[0][3] = r ? const_cast<Z3D_Renderer*>(r)->CurrentLightingPreset().nearClip : 0.0f;
    const float t = speed * gameTime;
    // Three cosines with phases close to 60 degrees apart. At time 0 they are 1, about 0.5005 and
    // about -0.4991.
    pixel[1][0] = std::cos(t);
    pixel[1][1] = std::cos(t + 1.0466667f);
    pixel[1][2] = std::cos(t + 2.0933335f);
    // This entry has two meanings: the widened inverse scale from the vertex row with the atlas
    // flag, the speed without it.
    pixel[1][3] = flagWord & AtlasFlag ? vertex[2] : speed;
}

// The base class may rebuild the pass first; after that the time-driven rows are overwritten in
// place, so the animation needs no rebuild. Position 0 is the row BuildPasses set at register 100
// or 4. The result reports a rebuild, not the new constants.
bool Z3D_SphericalBillboardMaterial::Prepare(const Z3D_Visual* visual) {
    const bool rebuilt = Z3D_Material::Prepare(visual);
    if (Z3D_PassPacket* p = passes[0]) {
        float v[4], c[2][4];
        Constants(Z3D_GameTime(), v, c);
        p->SetVertexConstantsAt(0, v, 1);
        p->SetPixelConstantsAt(0, c[0], 2);
    }
    return rebuilt;
}

void Z3D_SphericalBillboardMaterial::BuildPasses() {
    const bool waterFlag = flagWord & WaterDepth;
    // Either bit turns the depth inputs on. The opaque depth bit has no effect alone: 0x20 gives
    // nothing, 0x220 gives the opaque depth texture.
    const bool depthFaded = flagWord & (DepthFaded | SphericalFlag);
    const bool opaqueZ = depthFaded && (flagWord & OpaqueZFlag);
    Z3D_PassPacketLayout layout;
    // One for the colour texture plus one per requested depth texture. The water depth is counted
    // by its flag, even if multisampling later leaves it unbound.
    layout.textures = (waterFlag ? 2 : 1) + (opaqueZ ? 1 : 0);
    layout.vertexFloats = 1;
    layout.pixelFloats = 2;
    layout.parameterBytes = sizeof(Z3D_ViewRowsRecord);
    Z3D_PassPacket* p = ReallocPass(0, layout);
    if (!p) return;
    p->effect = g_billboard.effectId;
    p->technique = g_billboard.Technique(RenderForward);
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (r) p->SetBlendState(r->GetBlendState(blendMode));
    Z3D_ViewRowsRecord rows;
    rows.reg = 17;
    p->AddRecord(&rows.header);
    float v[4], c[2][4];
    Constants(Z3D_GameTime(), v, c);
    Z3D_BindPresetTexture(*p, 0, texture ? texture : Z3D_MaterialFallbackTexture(), 8);

    uint32_t defines[4] = {};
    const uint32_t msaa = MsaaMode();
    // Puts a define into the pixel half alone. The multisampling, volume and atlas defines go
    // through Z3D_PutDefinesBoth instead, into both halves.
    auto pixel = [&](Define d) { Z3D_PutDefines(defines, 1, g_billboard.Define(d)); };
    // Near clip fading sits inside this test too, so a flag word of 0x400 alone sets no define for
    // it.
    if (depthFaded) {
        if (opaqueZ) {
            pixel(OpaqueZ);
            Z3D_BindPresetTexture(*p, 1, OpaqueSceneDepth(), 2);
        }
        if (flagWord & NearClip) pixel(NearClipFade);
        // The water depth input is used with multisampling off; any other mode skips both the
        // define and the texture.
        if (waterFlag && msaa == 0) {
            pixel(WaterZ);
            if (g_Z3D_WorldViewerLink) Z3D_BindPresetTexture(*p, 2, g_Z3D_WorldViewerLink->DepthTexture(), 6);
        }
        if (msaa == 2) Z3D_PutDefinesBoth(defines, g_Z3D_GlobalDefines[Z3D_Msaa2x]);
    }
    if (flagWord & SplatGreenFlag) pixel(SplatGreen);
    // Spherical wins when both bits are set: 0x300 gives the spherical define and not the simple
    // one.
    if (flagWord & SphericalFlag)
        pixel(Spherical);
    else if (flagWord & DepthFaded)
        pixel(SimpleDepth);
    // Volume likewise wins over the atlas, so at most one of the two defines is set.
    if (flagWord & VolumeFlag)
        Z3D_PutDefinesBoth(defines, g_billboard.Define(VolumeTex));
    else if (flagWord & AtlasFlag)
        Z3D_PutDefinesBoth(defines, g_billboard.Define(Atlas2D));
    Z3D_ApplyDefines(*p, defines);
    effectiveFlags = GetProvidedFlags();
    FinishPass(*p, *this);
    // First values for the rows that Prepare rewrites later; register and row counts match the
    // layout above.
    p->SetVertexConstants(100, v, 1);
    p->SetPixelConstants(4, c[0], 2);
}
