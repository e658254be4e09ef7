/*
 * Turns the stored parameters of two opaque materials into live state and, for the first, into a
 * pass packet. Load fills the shared kind of parameter blocks from a versioned stream; BuildPasses
 * later reads those blocks to size the packet, bind textures, gather defines and write constants.
 * Two file-wide templates hold the effect, technique and define lookups for all instances, so they
 * have to be resolved before a pass is built. Copying parameters ends in InvalidatePasses, because
 * a built pass still carries the old values.
 */
#include "render/materials/BasicOpaque.h"

#include <new>

#include "core/StreamReader.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"

namespace {

// Indexed by the Technique enum, so CreateGBufMono must stay at 0 and ForwardRender at 1.
const char* const kTechniques[] = {"tech_CreateGBufMono", "tech_ForwardRender"};
// The position of a name is its value in the Define enum: USE_ATLAS is entry 2, as Atlas is 2. The
// static_assert below compares only the counts, so two swapped names would still compile and
// switch on the wrong shader code.
const char* const kDefines[] = {
    "USE_COLOR2_MOD", "USE_UV2DETAILS", "USE_ATLAS", "USE_UV_TRANSFORM", "USE_NORMAL_RA", "USE_INSTANCECOLOR",
    "USE_DIFFUSE_DETAIL_TEXTURE", "USE_DIFFUSE_DETAIL_MASK_TEXTURE", "USE_MASK", "USE_MASK_TEXTURE",
    "USE_SHININESS", "USE_SHININESS_TEXTURE", "USE_SHININESS_DETAIL_TEXTURE", "USE_SHININESS_DETAIL_MASK_TEXTURE",
    "USE_FRESNEL", "USE_BUMP_TEXTURE", "USE_BUMP_DETAIL_TEXTURE", "USE_BUMP_DETAIL_MASK_TEXTURE"};
static_assert(sizeof(kDefines) / sizeof(kDefines[0]) == Z3D_BasicOpaqueMaterial::DefineCount);

class BasicOpaqueTemplate final : public Z3D_MaterialTemplate {
public:
    BasicOpaqueTemplate() : Z3D_MaterialTemplate(kTechniques, 2, kDefines, Z3D_BasicOpaqueMaterial::DefineCount) {}
    const char* GetClassName() const override { return "Z3D_material_BasicOpaque"; }
    const char* GetDisplayName() const override { return "Basic Opaque for Deferred Shading"; }
    // The nothrow form gives null when memory runs out, so the caller has to check the result.
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_BasicOpaqueMaterial; }
    uint32_t GetCategory() const override { return 0x20000009; }
    const char* GetEffectFile() const override { return "material/basicOpaque.fx"; }
};

// Numbered apart from the table above: USE_NORMAL_RA is 1 here and 4 there, so a Define value of
// the basic material must not be used with this template.
const char* const kBackLightDefines[] = {"USE_COLOR2_MOD", "USE_NORMAL_RA"};

class BackLightOpaqueTemplate final : public Z3D_MaterialTemplate {
public:
    BackLightOpaqueTemplate() : Z3D_MaterialTemplate(nullptr, 0, kBackLightDefines, 2) {}
    // No effect file of its own to answer, yet its effect and defines are
    // looked up.
    void ResolveShaders() override {
        effectId = Z3D_FindEffect("material/backLightOpaque.fx");
        ResolveDefines();
    }
    const char* GetClassName() const override { return "Z3D_material_BackLightOpaque"; }
    const char* GetDisplayName() const override { return "Back Light Opaque for Deferred Shading"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_BackLightOpaqueMaterial; }
    uint32_t GetCategory() const override { return 0x20000009; }
};

// The name tables above are constant-initialised, so they are already valid when these
// constructors run during static initialisation.
BasicOpaqueTemplate g_basicOpaque;
BackLightOpaqueTemplate g_backLightOpaque;

uint64_t DefineOf(Z3D_BasicOpaqueMaterial::Define d) { return g_basicOpaque.Define(d); }

void Bind(Z3D_PassPacket& p, uint8_t stage, Z3D_Texture* t) { Z3D_BindMaterialTexture(p, stage, t); }
// Half 0 holds the vertex shader's defines and half 1 the pixel shader's. A define that both
// shaders need takes two calls.
void PutMask(uint32_t words[4], uint32_t half, uint64_t mask) { Z3D_PutDefines(words, half, mask); }

}  // namespace

Z3D_MaterialTemplate& Z3D_BasicOpaqueTemplate() { return g_basicOpaque; }
Z3D_MaterialTemplate& Z3D_BackLightOpaqueTemplate() { return g_backLightOpaque; }

// ---- BasicOpaque ----

Z3D_MaterialTemplate& Z3D_BasicOpaqueMaterial::GetTemplate() const { return g_basicOpaque; }

void Z3D_BasicOpaqueMaterial::SetDefaults() {
    reserved = 0;
    stage9 = nullptr;
    useVertexPropertyModulator = useAtlasTexture = useInstanceColor = 0;
    // The neutral size is 1 and not 0, because the alpha test and BuildPasses divide by these.
    atlasChannelUV1Size = atlasChannelUV2Size = 1;
    Z3D_Material::SetDefaults();
}

void Z3D_BasicOpaqueMaterial::Destroy(bool releaseTextures) {
    // Without a renderer (no video) the textures still hold a loader
    // reference each: they go with the material too.
    if (releaseTextures) blocks.ReleaseTextures();
    // Done whether or not the textures are released, and before the base class tears down its own
    // part.
    blocks.ClearModifiers();
    Z3D_Material::Destroy(releaseTextures);
}

// The object's bit is a negative one: present, it clears FlagProjected; absent, it sets it.
// BuildPasses reads the result for the lighting constants, so it has to be settled before the pass
// is built.
void Z3D_BasicOpaqueMaterial::ApplyObjectFlags(uint32_t objectFlags) {
    if (objectFlags & ObjectFlagNoProjection)
        flags &= ~FlagProjected;
    else
        flags |= FlagProjected;
}

void Z3D_BasicOpaqueMaterial::GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const {
    blocks.AlphaTest(info);
    // An atlas size of 4 gives a scale of 0.25, and 1 leaves the coordinates alone. The scale
    // follows the size only and does not look at useAtlasTexture.
    info.uvScale = 1.0f / float(atlasChannelUV1Size);
}

// The blocks keep their own dirty marks for the texture-coordinate transforms, which the base
// class does not know of, so they are set here along with the base's invalidation.
void Z3D_BasicOpaqueMaterial::InvalidatePasses() {
    blocks.MarkTransformsDirty();
    Z3D_Material::InvalidatePasses();
}

// The cast is unchecked: the argument must be a material of this same class. A field added to the
// class has to be added here too, or copies silently keep their old value.
void Z3D_BasicOpaqueMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_BasicOpaqueMaterial&>(same);
    reserved = o.reserved;
    blocks.CopyFrom(o.blocks);
    stage9 = o.stage9;
    useVertexPropertyModulator = o.useVertexPropertyModulator;
    useAtlasTexture = o.useAtlasTexture;
    atlasChannelUV1Size = o.atlasChannelUV1Size;
    atlasChannelUV2Size = o.atlasChannelUV2Size;
    useInstanceColor = o.useInstanceColor;
    InvalidatePasses();
}

// The order of the calls is the storage format: the second-uv switch comes before the block data,
// and the three transforms follow it as diffuse, detail, mask. Moving a call would shift what each
// later one reads.
void Z3D_BasicOpaqueMaterial::ReadFixedLayout(Z3D_BlockReader& r) {
    Z3D_DiffuseBlock& d = blocks.diffuse;
    r.U32(blocks.detail.detailsUseUV2, "static_cast<u32&>(mt_DetailData.mb_DetailsUseUV2)");
    blocks.ReadFixedLayout(r, nullptr, nullptr);
    r.Uv(d.uv);
    r.Uv(blocks.detail.uv);
    r.Uv(blocks.maskUv.uv);
}

// Reads the version first and lets it choose the layout. A failed version read gives false; data
// older than version 15 counts as a success, with the rest left unread and the fields keeping
// their current values.
bool Z3D_BasicOpaqueMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    if (!r.Ok()) return false;
    if (version < 15) return true;
    // Version 15 has the fixed layout and 16 onwards the block layout, where the flag passed to
    // ReadBlocks is true for 16 to 18.
    if (version == 15)
        ReadFixedLayout(r);
    else
        blocks.ReadBlocks(r, version < 19);
    r.U32(useVertexPropertyModulator, "mb_UseVertexPropertyModulator");
    // Each group is read only from the version that introduced it. Version 17 brings the atlas
    // fields but leaves useInstanceColor as it was; version 16 brings neither.
    if (version >= 17) {
        r.U32(useAtlasTexture, "mb_UseAtlasTexture");
        r.S32(atlasChannelUV1Size, "m_atlasChannelUV1Size");
        r.S32(atlasChannelUV2Size, "m_atlasChannelUV2Size");
    }
    if (version >= 18) r.U32(useInstanceColor, "m_useInstanceColor");
    // The passes and the alpha test divide by them.
    if (atlasChannelUV1Size < 1) atlasChannelUV1Size = 1;
    if (atlasChannelUV2Size < 1) atlasChannelUV2Size = 1;
    // Nothing is rolled back on failure, so after a false result the fields may be partly loaded.
    return r.Ok();
}

// Builds the single pass. The packet's room is fixed when it is allocated, so the transform slots
// and the layout are worked out first; then the local arrays for constants, switches and defines
// are filled, and they are uploaded at the end. Without a renderer it takes the G-buffer technique
// and passes no white texture.
void Z3D_BasicOpaqueMaterial::BuildPasses() {
    const Z3D_DiffuseBlock& d = blocks.diffuse;
    const Z3D_ShininessBlock& s = blocks.shininess;
    const Z3D_BumpBlock& b = blocks.bump;
    const Z3D_LightingBlock& l = blocks.lighting;
    auto present = [](const Z3D_Texture* t) { return Z3D_TexturePresent(t); };
    // A transform with three operations and mode 1 gives {3, 1}. One with no operations and
    // another mode gives {0, 0}, which the next lambda reports as unused.
    auto need = [](const Z3D_UVTransform& uv) { return Z3D_TransformSlotDesc{uv.count, uv.mode == 1 ? 1u : 0u}; };
    auto used = [](const Z3D_TransformSlotDesc& e) { return e.operationCapacity != 0 || e.hasMatrix != 0; };

    // What each transform slot needs.
    Z3D_TransformSlotDesc slots[3] = {need(d.uv), {}, {}};
    // The detail textures share one transform, so a single live one is enough to claim slot 1. The
    // diffuse detail counts only together with a live diffuse texture, while the shininess and
    // bump details count without their base textures.
    if ((d.useDiffuse && present(d.texture) && d.useDetail && present(d.detail)) ||
        (s.useDetail && present(s.detail)) || (b.useDetail && present(b.detail)))
        slots[1] = need(blocks.detail.uv);
    if ((s.useShininess && present(s.texture)) || (b.useBump && present(b.texture))) slots[2] = need(blocks.maskUv.uv);
    // Slots are addressed by index, so the count reaches up to the highest used one: with slot 2
    // in use and slot 1 empty it is still 3.
    const uint32_t slotCount = used(slots[2]) ? 3 : used(slots[1]) ? 2 : used(slots[0]) ? 1 : 0;

    Z3D_PassPacketLayout layout;
    layout.textures = TextureRoom;
    layout.vertexFloats = 1;
    layout.pixelFloats = PixelConstants;
    layout.pixelBools = PixelBools;
    layout.transformSlots = slotCount;
    layout.slots = slots;
    // This test must match the one around AddRecord below, or the record would have no room
    // reserved for it.
    if (useInstanceColor) layout.parameterBytes = sizeof(Z3D_ObjectColoursRecord);
    Z3D_PassPacket* p = ReallocPass(0, layout);
    if (!p) return;
    float c[PixelConstants][4] = {};
    float v[4] = {};
    BOOL on[PixelBools] = {};
    uint32_t defines[4] = {};

    Z3D_Renderer* r = Z3D_GetRenderer();
    const bool forward = r && r->forwardShading == 1;
    if (forward) p->SetBlendState(r->GetBlendState(0));
    p->effect = g_basicOpaque.effectId;
    p->technique = g_basicOpaque.Technique(forward ? ForwardRender : CreateGBufMono);

    // This call and Z3D_FillBumpShininessPass fill the switches in on, which the define table and
    // the transform tests further down read, so both have to come before them.
    Z3D_FillDiffusePass(*p, d, r ? r->whiteTexture : nullptr, c, on);
    // The vertex half gets the define in either mode, the pixel half only in forward mode.
    if (useInstanceColor) {
        PutMask(defines, 0, DefineOf(InstanceColor));
        if (forward) PutMask(defines, 1, DefineOf(InstanceColor));
        Z3D_ObjectColoursRecord colours;
        colours.reg = InstanceColorRegister;
        p->AddRecord(&colours.header);
    }

    if (Z3D_FillBumpShininessPass(*p, blocks, c, on)) PutMask(defines, 1, DefineOf(NormalRA));

    // Defines of the switches: (boolean, define, into the vertex half too).
    struct Switch {
        bool set;
        Define define;
        bool vertex;
    };
    // Each row that is set puts its define into the pixel half, and into the vertex half as well
    // when the last value is true. So on[4] gives USE_BUMP_TEXTURE to both shaders, while on[5]
    // gives USE_BUMP_DETAIL_TEXTURE to the pixel shader alone. A shininess multiplier of 0 leaves
    // USE_SHININESS out, and so does a fresnel of 1 or more for USE_FRESNEL.
    const Switch switches[] = {
        {on[0] != 0, DiffuseDetailTexture, true},
        {on[2] != 0, DiffuseDetailMaskTexture, false},
        {on[1] != 0, Mask, false},
        {on[3] != 0, MaskTexture, false},
        {s.useShininess && s.mul > 0.0f, Shininess, false},
        {on[7] != 0, ShininessTexture, false},
        {on[8] != 0, ShininessDetailTexture, false},
        {on[9] != 0, ShininessDetailMaskTexture, false},
        {l.fresnel < 1.0f, Fresnel, false},
        {on[4] != 0, BumpTexture, true},
        {on[5] != 0, BumpDetailTexture, false},
        {on[6] != 0, BumpDetailMaskTexture, false},
    };
    for (const Switch& sw : switches) {
        if (!sw.set) continue;
        PutMask(defines, 1, DefineOf(sw.define));
        if (sw.vertex) PutMask(defines, 0, DefineOf(sw.define));
    }
    // The switch on[11] has no define in the table above; it reaches the shader only as a boolean
    // constant.
    if (stage9 && r && (r->featureFlags & 0x200)) {
        on[11] = 1;
        // Past the pass's room (every texture of the class present) the
        // packet refuses it.
        Bind(*p, 9, stage9);
    }

    // Lighting takes c[5], the last of the six pixel rows.
    Z3D_FillLightingPass(*p, l, (flags & FlagProjected) != 0, c[5]);
    // Atlas sizes of 4 and 2 give v = {0.25, 0.5, 0, 0}. Forward mode then adds the environment
    // specular intensity as the third component, with or without an atlas.
    if (useAtlasTexture) {
        v[0] = 1.0f / float(atlasChannelUV1Size);
        v[1] = 1.0f / float(atlasChannelUV2Size);
        PutMask(defines, 0, DefineOf(Atlas));
    }
    if (forward) v[2] = l.envSpecularInt;
    if (useVertexPropertyModulator) {
        PutMask(defines, 0, DefineOf(Color2Mod));
        PutMask(defines, 1, DefineOf(Color2Mod));
    }
    if (blocks.detail.detailsUseUV2) PutMask(defines, 0, DefineOf(Uv2Details));
    // The indices 1 and 2 are the slots laid out at the top. These conditions have to stay in step
    // with the ones there, so that no transform is set in a slot the packet has no room for.
    if (on[0] || on[8] || on[5]) Z3D_SetTexCoordTransform(*p, blocks.detail.uv, 1);
    if (on[7] || on[4]) Z3D_SetTexCoordTransform(*p, blocks.maskUv.uv, 2);
    // Classification comes after the transforms are set, so that its flags cover them. With no
    // transform block USE_UV_TRANSFORM stays off.
    if (Z3D_TransformBlock* t = p->Transforms()) {
        t->Classify();
        if (t->flags & Z3D_TransformBlock::FlagAnimated) PutMask(defines, 0, DefineOf(UvTransform));
    }
    // Combined with OR so that bits already in the packet survive, and done before FinishPass so
    // that it meets the full set.
    for (int k = 0; k < 4; ++k) p->orDefines[k] |= defines[k];
    FinishPass(*p, *this);
    // The vertex row is sent only if one of the two modes that write it is on. The pixel arrays go
    // up whole, and since they start zeroed, entries that nothing filled arrive as 0.
    if (useAtlasTexture || forward) p->SetVertexConstants(VertexRegister, v, 1);
    p->SetPixelConstants(0, c[0], PixelConstants);
    p->SetPixelBools(0, on, PixelBools);
}

// ---- BackLightOpaque ----

Z3D_MaterialTemplate& Z3D_BackLightOpaqueMaterial::GetTemplate() const { return g_backLightOpaque; }

// These values repeat the member initialisers in the header, so a changed default has to be
// changed in both places.
void Z3D_BackLightOpaqueMaterial::SetDefaults() {
    backOcclusionContrast = 0.5f;
    backOcclusionHardness = 5.0f;
    backLightIntensity = 1.0f;
    reserved = 0;
    reservedPointer = nullptr;
    Z3D_Material::SetDefaults();
}

void Z3D_BackLightOpaqueMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer()) blocks.ReleaseTextures();
    blocks.ClearModifiers();
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_BackLightOpaqueMaterial::InvalidatePasses() {
    blocks.MarkTransformsDirty();
    Z3D_Material::InvalidatePasses();
}

// As above, the argument must be of this same class, since the cast does not check it.
void Z3D_BackLightOpaqueMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_BackLightOpaqueMaterial&>(same);
    reserved = o.reserved;
    blocks.CopyFrom(o.blocks);
    backOcclusionContrast = o.backOcclusionContrast;
    backOcclusionHardness = o.backOcclusionHardness;
    backLightIntensity = o.backLightIntensity;
    InvalidatePasses();
}

bool Z3D_BackLightOpaqueMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    if (!r.Ok()) return false;
    // Earlier data is accepted with the current values kept and nothing more read.
    if (version < 2) return true;
    Z3D_DiffuseBlock& d = blocks.diffuse;
    Z3D_ShininessBlock& s = blocks.shininess;
    Z3D_LightingBlock& l = blocks.lighting;
    Z3D_BumpBlock& b = blocks.bump;
    // Version 2 stores its fields in an order of its own, spelled out here. The Skip calls step
    // over stored data that is not kept; dropping or resizing one would misplace each read after
    // it.
    if (version == 2) {
        r.Texture(d.texture);
        r.U32(d.useDiffuse, "static_cast<u32&>(mt_DiffuseData.mb_UseDiffuse)");
        r.U32(d.useMask, "static_cast<u32&>(mt_DiffuseData.mb_UseMask)");
        r.Colour(d.color, "mt_DiffuseData.m4f_DiffuseColor");
        r.F32(d.colorMul, "mt_DiffuseData.mf_DiffuseColorMul");
        r.Texture(d.detail);
        r.U32(d.useDetail, "static_cast<u32&>(mt_DiffuseData.mb_UseDiffuseDetail)");
        r.F32(d.detailIntensity, "mt_DiffuseData.mf_DiffuseDetailIntensity");
        r.Texture(d.detailMask);
        r.U32(d.useDetailMask, "static_cast<u32&>(mt_DiffuseData.mb_UseDiffuseDetailMask)");
        r.Texture(s.texture);
        r.U32(s.useShininess, "static_cast<u32&>(mt_ShininessData.mb_UseShininess)");
        r.Skip(20);
        r.F32(l.specularPower, "mt_LightingData.mf_SpecularPower");
        r.F32(l.envSpecularBlur, "mt_LightingData.mf_EnvSpecularBlur");
        r.F32(l.fresnel, "mt_LightingData.mf_Fresnel");
        r.F32(l.envSpecularInt, "mt_LightingData.mf_EnvSpecularInt");
        r.F32(s.mul, "mt_ShininessData.mf_ShininessMul");
        r.Texture(s.detail);
        r.U32(s.useDetail, "static_cast<u32&>(mt_ShininessData.mb_UseShininessDetail)");
        r.F32(s.detailIntensity, "mt_ShininessData.mf_ShininessDetailIntensity");
        // Stored among the shininess fields but kept in the mask block. The bump part further down
        // stores a detail mask switch and no mask texture.
        r.Texture(blocks.maskUv.detailMask);
        r.U32(s.useDetailMask, "static_cast<u32&>(mt_ShininessData.mb_UseShininessDetailMask)");
        r.Skip(32);
        r.Texture(b.texture);
        r.U32(b.useBump, "static_cast<u32&>(mt_BumpData.mb_UseBump)");
        r.Texture(b.detail);
        r.U32(b.useDetail, "static_cast<u32&>(mt_BumpData.mb_UseBumpDetail)");
        r.F32(b.detailIntensity, "mt_BumpData.mf_BumpDetailIntensity");
        r.U32(b.useDetailMask, "static_cast<u32&>(mt_BumpData.mb_UseBumpDetailMask)");
        r.Texture(blocks.ao.texture);
        r.U32(blocks.ao.useAmbientOcclusion, "static_cast<u32&>(mt_AmbiantOcclData.mb_UseAmbientOcclusion)");
        r.F32(d.alphaThreshold, "mt_DiffuseData.mf_AlphaTreshold");
        r.Skip(12);
        r.Uv(d.uv);
        r.Uv(blocks.detail.uv);
        r.Uv(blocks.maskUv.uv);
    } else {
        // The flag is true for version 3 alone, as version 2 took the other branch.
        blocks.ReadBlocks(r, version < 4);
    }
    // These three follow the block data in both layouts, hence their place after the branch.
    r.F32(backOcclusionContrast, "mf_BackOcclusionContrast");
    r.F32(backOcclusionHardness, "mf_BackOcclusionHardness");
    r.F32(backLightIntensity, "mf_BackLightIntensity");
    return r.Ok();
}
