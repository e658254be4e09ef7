/*
 * Holds the parameters of two transparent materials, one lit per vertex and one per pixel, and
 * turns them into one pass packet per material. The shared base reaches a concrete material's
 * members through TextureFields and UvBlocks, so its loops for reset, copy, release and
 * invalidation work for both kinds. Values arrive through SetDefaults, Load, CopyParameters or the
 * setters by id; BuildPasses then sizes a packet and writes textures, constants and defines into
 * it. The packet is a snapshot, so SetDefaults releases the passes and CopyCommon invalidates
 * them. Sizing comes before binding, and both must decide by the same conditions.
 */
#include "render/materials/Transparency.h"

#include <cstring>
#include <new>

#include "core/GrowArray.h"
#include "core/StreamReader.h"
#include "render/device/ForwardLighting.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/RenderUtil.h"
#include "render/device/Renderer.h"
#include "render/materials/MaterialBlocks.h"

namespace {

const char* const kVertexTechniques[] = {"tech_Transparency_Vertex", "tech_Transparency_NoLighting"};
// The template's constructor states the length of this table by hand (5), so a name added here
// needs the count raised with it.
const char* const kVertexDefines[] = {"USE_INSTANCECOLOR", "USE_UV_TRANSFORM", "USE_DIFFUSE_DETAIL",
                                      "USE_DIFFUSE_DETAIL_MASK", "USE_DEPTH_BIASED_TRANSP"};
const char* const kPixelTechniques[] = {"tech_Transparency_Pixel", "tech_Transparency_NoLighting"};
// Eleven names, again counted by hand in the constructor.
const char* const kPixelDefines[] = {"USE_INSTANCECOLOR",       "USE_UV_TRANSFORM",    "USE_DIFFUSE_DETAIL",
                                     "USE_DIFFUSE_DETAIL_MASK", "USE_SHININESS",       "USE_BUMP",
                                     "USE_DEPTH_BIASED_TRANSP", "USE_ENV_MAP_TEXTURE", "DO_DIFFUSE_LIGHTING",
                                     "DO_SPECULAR_LIGHTING",    "USE_NORMAL_RA"};

// One static instance serves all materials of the kind: GetTemplate returns it, and BuildPasses
// takes the effect id, the technique and the define bits from it.
class VertexLitTemplate final : public Z3D_MaterialTemplate {
public:
    VertexLitTemplate() : Z3D_MaterialTemplate(kVertexTechniques, 2, kVertexDefines, 5) {}
    const char* GetClassName() const override { return "Z3D_material_VertexLitTransparency"; }
    const char* GetDisplayName() const override { return "Vertex Lit Transparency (No Specular)"; }
    // The nothrow form answers null when memory runs out, so the caller has to check the result.
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_VertexLitTransparencyMaterial; }
    uint32_t GetCategory() const override { return 0x20000002; }
    const char* GetEffectFile() const override { return "material/vertexTransparency.fx"; }
} g_vertexLit;

// The per-pixel counterpart, with the same category but its own effect file and a longer define
// table.
class PixelLitTemplate final : public Z3D_MaterialTemplate {
public:
    PixelLitTemplate() : Z3D_MaterialTemplate(kPixelTechniques, 2, kPixelDefines, 11) {}
    const char* GetClassName() const override { return "Z3D_material_PixelLitTransparency"; }
    const char* GetDisplayName() const override { return "Pixel Lit Transparency"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_PixelLitTransparencyMaterial; }
    uint32_t GetCategory() const override { return 0x20000002; }
    const char* GetEffectFile() const override { return "material/pixelTransparency.fx"; }
} g_pixelLit;

// The upper 16 bits of a parameter id name the group and the lower 16 the parameter in it: 0x20003
// is parameter 3 of group 2.
bool IsGroup(uint32_t id, uint32_t group) { return (id >> 16) == group; }

// Uncounted, a block keeps its matrix.
Z3D_TransformSlotDesc Need(const Z3D_UVTransform& uv, bool counted) {
    // The count is dropped to 0 for a block whose texture is not drawn, while the second field
    // follows the block's mode alone.
    return {counted ? uv.count : 0u, uv.mode == 1 ? 1u : 0u};
}

bool Used(const Z3D_TransformSlotDesc& e) { return Z3D_SlotUsed(e); }

// Without a global lighting object, lighting counts as on. BuildPasses asks this while it picks
// the technique, so a change of the switch reaches a material only when its passes are built
// again.
bool LightingOff() {
    const Z3D_ForwardLighting* f = Z3D_ForwardLighting::Global();
    return f && f->lightingOff != 0;
}

void PutUvDefine(Z3D_PassPacket& p, uint32_t words[4], uint64_t define) { Z3D_PutUvDefine(p, words, define); }

}  // namespace

Z3D_MaterialTemplate& Z3D_VertexLitTransparencyTemplate() { return g_vertexLit; }
Z3D_MaterialTemplate& Z3D_PixelLitTransparencyTemplate() { return g_pixelLit; }

// ---- shared ----

void Z3D_TransparencyMaterial::SetCommonDefaults() {
    // The pointers are cleared without a release; giving textures back is the work of Destroy.
    diffuse = detail = detailMask = nullptr;
    useDiffuse = useDetail = useDetailMask = 1;
    for (float& c : colour) c = 1.0f;
    colourMul = 1.0f;
    for (float& v : detailParams) v = 0.5f;
    useDepthBias = 0;
    std::memset(fadeEnables, 0, sizeof fadeEnables);
    // The first value doubles as the depth bias: both BuildPasses read fades[0] when useDepthBias
    // is set.
    const float f[4] = {0.01f, 0.0f, 1.0f, 0.0f};
    std::memcpy(fades, f, sizeof fades);
    Z3D_UVTransform* blocks[3];
    // UvBlocks answers how many blocks the concrete material has, two or three, so the pixel-lit
    // material's maskUv is reset here as well.
    const uint32_t n = UvBlocks(blocks);
    for (uint32_t i = 0; i < n; ++i) {
        blocks[i]->mode = 1;
        blocks[i]->flags |= Z3D_UVTransform::Dirty;
    }
    // useFog is not set here because the two kinds differ: the vertex-lit SetDefaults turns it on,
    // the pixel-lit one off.
    earlyTransparency = 0;
    blendMode = 1;
    useInstanceColor = 0;
}

void Z3D_TransparencyMaterial::CopyCommon(const Z3D_TransparencyMaterial& o) {
    // Textures are copied as plain pointers and nothing is registered here; RegisterTextures does
    // that as a separate step.
    diffuse = o.diffuse;
    useDiffuse = o.useDiffuse;
    std::memcpy(colour, o.colour, sizeof colour);
    colourMul = o.colourMul;
    detail = o.detail;
    useDetail = o.useDetail;
    detailMask = o.detailMask;
    useDetailMask = o.useDetailMask;
    std::memcpy(detailParams, o.detailParams, sizeof detailParams);
    useDepthBias = o.useDepthBias;
    std::memcpy(fadeEnables, o.fadeEnables, sizeof fadeEnables);
    std::memcpy(fades, o.fades, sizeof fades);
    earlyTransparency = o.earlyTransparency;
    useFog = o.useFog;
    blendMode = o.blendMode;
    useInstanceColor = o.useInstanceColor;
    // The packets built so far carry the old values, so they must not outlive the copy unmarked.
    InvalidatePasses();
    Z3D_UVTransform* mine[3];
    Z3D_UVTransform* theirs[3];
    const uint32_t n = UvBlocks(mine);
    // UvBlocks is not const because it hands out writable addresses; the other material's blocks
    // are only read. Both materials must be of the same kind, as the count comes from this one and
    // indexes both arrays.
    const_cast<Z3D_TransparencyMaterial&>(o).UvBlocks(theirs);
    for (uint32_t i = 0; i < n; ++i) mine[i]->CopyFrom(*theirs[i]);
}

void Z3D_TransparencyMaterial::Destroy(bool releaseTextures) {
    // Textures are given back only on request and while a renderer exists; the modifiers below are
    // cleared in either case.
    if (releaseTextures && Z3D_GetRenderer()) {
        // Six is the most TextureFields writes. A material with a seventh texture needs this array
        // enlarged, and likewise those in RegisterTextures and CollectResources.
        Z3D_Texture** fields[6];
        const uint32_t n = TextureFields(fields);
        for (uint32_t i = 0; i < n; ++i) Z3D_ReleaseMaterialTexture(*fields[i]);
    }
    Z3D_UVTransform* blocks[3];
    const uint32_t n = UvBlocks(blocks);
    for (uint32_t i = 0; i < n; ++i) blocks[i]->ClearModifiers();
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_TransparencyMaterial::RegisterTextures() {
    Z3D_Texture** fields[6];
    const uint32_t n = TextureFields(fields);
    for (uint32_t i = 0; i < n; ++i) Z3D_RegisterMaterialTexture(*fields[i]);
}

void Z3D_TransparencyMaterial::CollectResources(GrowArray& resources) const {
    Z3D_Texture** fields[6];
    const uint32_t n = const_cast<Z3D_TransparencyMaterial*>(this)->TextureFields(fields);
    for (uint32_t i = 0; i < n; ++i)
        if (*fields[i]) resources.Push(fields[i]);
}

uint32_t Z3D_TransparencyMaterial::GetProvidedFlags() const {
    // Exactly one of 2048 and 8 is set, by earlyTransparency, and the lit bit comes on top. An
    // early, lit material gives 0x20000800; one that is neither gives 8.
    return (earlyTransparency ? 2048u : 8u) | (Lit() ? 0x20000000u : 0u);
}

void Z3D_TransparencyMaterial::GetDiffuseTexture(Z3D_DiffuseTextureInfo& info) const {
    // The block is filled in even when the texture below comes out null because it is absent or
    // switched off.
    info.block = &diffuseUv;
    info.reserved = 0;
    info.texture = Z3D_TexturePresent(diffuse) && useDiffuse ? diffuse : nullptr;
}

void Z3D_TransparencyMaterial::InvalidatePasses() {
    Z3D_UVTransform* blocks[3];
    const uint32_t n = UvBlocks(blocks);
    // The blocks are marked along with the passes, so that a rebuild does not take their
    // transforms for current.
    for (uint32_t i = 0; i < n; ++i) blocks[i]->flags |= Z3D_UVTransform::Dirty;
    Z3D_Material::InvalidatePasses();
}

void Z3D_TransparencyMaterial::Update() {
    Z3D_UVTransform* blocks[3];
    const uint32_t n = UvBlocks(blocks);
    for (uint32_t i = 0; i < n; ++i) blocks[i]->ResetModifiers();
}

int Z3D_TransparencyMaterial::SetFloatParam(uint32_t id, float value) {
    // Group 1 goes to the diffuse block and group 2 to the detail block, with the group bits
    // stripped: 0x20003 sets parameter 3 of detailUv. Other groups answer 0, for not handled. The
    // derived setters look at their own ids first, since some of those also lie in group 1.
    if (IsGroup(id, 1)) return diffuseUv.SetParam(id & 0xFFFF, value) ? 1 : 0;
    if (IsGroup(id, 2)) return detailUv.SetParam(id & 0xFFFF, value) ? 1 : 0;
    return 0;
}

int Z3D_TransparencyMaterial::SetFloat2Param(uint32_t id, float a, float b) {
    if (IsGroup(id, 1)) return diffuseUv.SetParam2(id & 0xFFFF, a, b) ? 1 : 0;
    if (IsGroup(id, 2)) return detailUv.SetParam2(id & 0xFFFF, a, b) ? 1 : 0;
    return 0;
}

int Z3D_TransparencyMaterial::SetIntParam(uint32_t id, int value) {
    if (IsGroup(id, 1)) return diffuseUv.SetIntParam(id & 0xFFFF, value) ? 1 : 0;
    if (IsGroup(id, 2)) return detailUv.SetIntParam(id & 0xFFFF, value) ? 1 : 0;
    return 0;
}

// Both Load methods start with this run of fields. The order of the calls is the order of the
// stored data, so moving one shifts the fields after it.
void Z3D_TransparencyMaterial::ReadSurface(Z3D_BlockReader& r) {
    r.Texture(diffuse);
    r.U32(useDiffuse, "mb_UseDiffuse");
    r.Colour(colour, "m4f_DiffuseColor");
    r.F32(colourMul, "mf_ColorMul");
    r.Texture(detail);
    r.U32(useDetail, "mb_UseDetail");
    r.Texture(detailMask);
    r.U32(useDetailMask, "mb_UseDetailMask");
}

void Z3D_TransparencyMaterial::ReadFades(Z3D_BlockReader& r) {
    r.F32(detailParams[0], "m4f_DetailIntensity[0]");
    r.F32(detailParams[1], "m4f_DetailIntensity[1]");
    r.F32(detailParams[2], "m4f_DetailIntensity[2]");
    r.F32(detailParams[3], "m4f_DetailIntensity[3]");
    r.U32(useDepthBias, "mb_UseDepthBias");
    r.U32(fadeEnables[0], "mb_Fade1");
    r.U32(fadeEnables[1], "mb_Fade2");
    r.U32(fadeEnables[2], "mb_Fade3");
    // The four values are stored in sequence and share one label.
    for (float& f : fades) r.F32(f, "m4f_Fades");
}

void Z3D_TransparencyMaterial::SlotNeeds(Z3D_TransformSlotDesc slots[3]) const {
    // This must stay the same condition under which BindDiffuseChain reports the detail as bound.
    // Otherwise BuildPasses would set a transform in slot 1 that the packet was not sized for.
    const bool detailDrawn = Z3D_TexturePresent(diffuse) && useDiffuse && Z3D_TexturePresent(detail) && useDetail;
    slots[0] = Need(diffuseUv, true);
    slots[1] = Need(detailUv, detailDrawn);
    // Slot 2 is left empty for the pixel-lit material, which fills it in after this call.
    slots[2] = {};
}

// Each texture depends on the one before: no detail without a diffuse texture, and no mask without
// a detail. The two flags tell BuildPasses which constants, defines and transforms to add.
void Z3D_TransparencyMaterial::BindDiffuseChain(Z3D_PassPacket& p, bool& detailBound, bool& maskBound) const {
    // Both are cleared first, so the early returns below leave valid answers.
    detailBound = maskBound = false;
    if (!(Z3D_TexturePresent(diffuse) && useDiffuse)) {
        const Z3D_Renderer* r = Z3D_GetRenderer();
        // With a white texture in slot 0 the colour constant alone decides the surface colour.
        // Without a renderer, null is bound.
        Z3D_BindMaterialTexture(p, 0, r ? r->whiteTexture : nullptr);
        return;
    }
    Z3D_BindMaterialTexture(p, 0, diffuse);
    if (!(Z3D_TexturePresent(detail) && useDetail)) return;
    Z3D_BindMaterialTexture(p, 1, detail);
    detailBound = true;
    if (Z3D_TexturePresent(detailMask) && useDetailMask) {
        Z3D_BindMaterialTexture(p, 2, detailMask);
        maskBound = true;
    }
}

// ---- vertex-lit ----

Z3D_MaterialTemplate& Z3D_VertexLitTransparencyMaterial::GetTemplate() const { return g_vertexLit; }

uint32_t Z3D_VertexLitTransparencyMaterial::TextureFields(Z3D_Texture** out[6]) {
    // Addresses of the fields are handed out, not their values, so callers work on the members
    // themselves.
    out[0] = &diffuse;
    out[1] = &detail;
    out[2] = &detailMask;
    return 3;
}

uint32_t Z3D_VertexLitTransparencyMaterial::UvBlocks(Z3D_UVTransform* out[3]) {
    // The position in this list matches the transform slot that BuildPasses uses for the block:
    // diffuse 0, detail 1.
    out[0] = &diffuseUv;
    out[1] = &detailUv;
    return 2;
}

void Z3D_VertexLitTransparencyMaterial::SetDefaults() {
    SetCommonDefaults();
    std::memset(secondColour, 0, sizeof secondColour);
    unlit = 0;
    vertexParam = pixelParam = 0.0f;
    useFog = 1;
    // Comes with the reset because built packets still hold constants and textures from the old
    // values.
    ReleasePasses();
}

void Z3D_VertexLitTransparencyMaterial::CopyParameters(const Z3D_Material& same) {
    // The cast is unchecked: the argument must be a material of this very class.
    const auto& o = static_cast<const Z3D_VertexLitTransparencyMaterial&>(same);
    CopyCommon(o);
    std::memcpy(secondColour, o.secondColour, sizeof secondColour);
    unlit = o.unlit;
    vertexParam = o.vertexParam;
    pixelParam = o.pixelParam;
}

float Z3D_VertexLitTransparencyMaterial::GetFloatParam(uint32_t id) const {
    switch (id) {
        // Three ids name the same alpha value; the setter accepts the same three.
        case 2: case 0x10006: case 0x10024: return colour[3];
        // The ids are consecutive, so the difference is the component: 0x10023 gives colour[2].
        case 0x10021: case 0x10022: case 0x10023: return colour[id - 0x10021];
        default: return 0.0f;
    }
}

int Z3D_VertexLitTransparencyMaterial::SetFloatParam(uint32_t id, float value) {
    switch (id) {
        // These ids must be caught before the base setter, which would pass 0x10006 on to the
        // diffuse block as its parameter 6.
        case 2: case 0x10006: case 0x10024: colour[3] = value; return 1;
        case 0x10021: case 0x10022: case 0x10023: colour[id - 0x10021] = value; return 1;
        case 0x10016: colourMul = value; return 1;
        default: return Z3D_TransparencyMaterial::SetFloatParam(id, value);
    }
}

int Z3D_VertexLitTransparencyMaterial::SetFloat4Param(uint32_t id, float a, float b, float c, float d) {
    float* target = id == 0x10001 ? colour : id == 0x70001 ? secondColour : nullptr;
    if (!target) return 0;
    // The first three arguments are stored in reverse: (0.1, 0.2, 0.3, 0.4) for id 0x10001 gives
    // the colour {0.3, 0.2, 0.1, 0.4}.
    target[2] = a;
    target[1] = b;
    target[0] = c;
    // For the second colour the fourth argument is ignored and its fourth component stays as it
    // was.
    if (id == 0x10001) target[3] = d;
    return 1;
}

int Z3D_VertexLitTransparencyMaterial::SetIntParam(uint32_t id, int value) {
    if (id != 0x10001) return Z3D_TransparencyMaterial::SetIntParam(id, value);
    // The whole colour comes packed in one integer, and this id no longer reaches the diffuse
    // block.
    MTH_UnpackColor(uint32_t(value), colour);
    return 1;
}

bool Z3D_VertexLitTransparencyMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    if (!r.Ok()) return false;
    // An older block counts as loaded, but nothing after its version is read and the fields keep
    // the values they had.
    if (version < 6) return true;
    ReadSurface(r);
    r.Colour(secondColour, "m4f_SecondColor");
    ReadFades(r);
    r.Uv(diffuseUv);
    r.Uv(detailUv);
    r.U32(unlit, "mb_NoLighting");
    // This field sits in the middle of the data from version 7 on. Reading it for a version 6
    // block would shift all later fields, and version 6 leaves the value as it was.
    if (version >= 7) r.U32(earlyTransparency, "mb_EarlyTransparency");
    r.F32(vertexParam, "mf_VertexParam");
    r.F32(pixelParam, "mf_PixelParam");
    r.U32(useFog, "mb_UseFog");
    r.U32(blendMode, "mu32_BlendMode");
    if (version >= 8) r.U32(useInstanceColor, "m_useInstanceColor");
    // The result is asked for once at the end, so after a false some fields may already be
    // overwritten.
    return r.Ok();
}

void Z3D_VertexLitTransparencyMaterial::BuildPasses() {
    Z3D_TransformSlotDesc slots[3];
    SlotNeeds(slots);
    Z3D_PassPacketLayout layout;
    layout.textures = 5;
    layout.vertexFloats = 3;
    layout.pixelFloats = 2;
    layout.vertexBools = 3;
    // The number is the highest used slot plus one, so a used detail slot gives 2 even if the
    // diffuse slot is unused.
    layout.transformSlots = Used(slots[1]) ? 2 : Used(slots[0]) ? 1 : 0;
    // The layout only points at the local array, which therefore has to live until ReallocPass is
    // done.
    layout.slots = slots;
    // Room for the record is reserved only when a fade is on; Z3D_PutFades below works from the
    // same switches.
    layout.parameterBytes = AnyFade() ? sizeof(Z3D_SphereRecord) : 0;
    Z3D_PassPacket* p = ReallocPass(0, layout);
    // Without a packet nothing is built and effectiveFlags keeps its old value.
    if (!p) return;
    p->effect = g_vertexLit.effectId;
    Z3D_Renderer* r = Z3D_GetRenderer();
    // Blend mode 1, the default, is mapped to state 18 here; other modes are used as the state
    // number directly. The pixel-lit material does no such mapping.
    if (r) p->SetBlendState(r->GetBlendState(blendMode == 1 ? 18 : blendMode));
    Z3D_PutFades(*p, fadeEnables, fades);
    p->technique = g_vertexLit.Technique(LightingOff() || unlit ? Unlit : Lit_);
    if (!useFog) Z3D_DisallowDefine(*p, g_Z3D_GlobalDefines[Z3D_UseFog]);

    bool detailBound, maskBound;
    BindDiffuseChain(*p, detailBound, maskBound);
    float v[3][4] = {};
    // The multiplier applies to alpha too: an alpha of 0.5 with colourMul 2 gives 1.0.
    for (int k = 0; k < 4; ++k) v[0][k] = colour[k] * colourMul;
    v[1][0] = vertexParam;
    // The bias goes in as it is, 0.01 by default, whereas the pixel-lit material passes its
    // reciprocal.
    if (useDepthBias) v[1][1] = fades[0];
    for (int k = 0; k < 3; ++k) v[2][k] = secondColour[k];
    float c[2][4] = {};
    c[0][0] = detailBound ? detailParams[0] : 0.0f;
    c[0][3] = pixelParam * 3.0f;

    uint32_t defines[4] = {};
    if (detailBound) Z3D_PutDefinesBoth(defines, g_vertexLit.Define(DiffuseDetail));
    if (maskBound) Z3D_PutDefines(defines, 1, g_vertexLit.Define(DiffuseDetailMask));
    if (useDepthBias) Z3D_PutDefinesBoth(defines, g_vertexLit.Define(DepthBiased));
    if (useInstanceColor) Z3D_PutDefinesBoth(defines, g_vertexLit.Define(InstanceColor));
    Z3D_SetTexCoordTransform(*p, diffuseUv, 0);
    if (detailBound) Z3D_SetTexCoordTransform(*p, detailUv, 1);
    // Called once the transforms are in the packet, since it is given the packet along with the
    // define words.
    PutUvDefine(*p, defines, g_vertexLit.Define(UvTransform));
    // Or-ing keeps the bits the packet already has.
    for (int k = 0; k < 4; ++k) p->orDefines[k] |= defines[k];
    // Set before FinishPass, which is handed the material itself.
    effectiveFlags = GetProvidedFlags();
    FinishPass(*p, *this);
    // The row counts, 3 here and 2 below, equal vertexFloats and pixelFloats in the layout and
    // must change together with them.
    p->SetVertexConstants(17, v[0], 3);
    p->SetPixelConstants(4, c[0], 2);
}

// ---- pixel-lit ----

Z3D_MaterialTemplate& Z3D_PixelLitTransparencyMaterial::GetTemplate() const { return g_pixelLit; }

uint32_t Z3D_PixelLitTransparencyMaterial::TextureFields(Z3D_Texture** out[6]) {
    out[0] = &diffuse;
    out[1] = &detail;
    out[2] = &detailMask;
    out[3] = &shininess;
    out[4] = &environment;
    out[5] = &bump;
    return 6;
}

uint32_t Z3D_PixelLitTransparencyMaterial::UvBlocks(Z3D_UVTransform* out[3]) {
    out[0] = &diffuseUv;
    out[1] = &detailUv;
    // The third block has one transform for the shininess and bump textures together.
    out[2] = &maskUv;
    return 3;
}

void Z3D_PixelLitTransparencyMaterial::SetDefaults() {
    SetCommonDefaults();
    shininess = environment = bump = nullptr;
    useShininess = useEnvironment = useBump = 1;
    for (float& c : specularColour) c = 1.0f;
    specularMul = 1.0f;
    // With shininessMul at 0 the specular colour built from these defaults is black, whatever the
    // other factors are.
    specularPower = shininessMul = fresnel = 0.0f;
    envFactor = 0.8f;
    envSpecularInt = envSpecularBlur = 0.0f;
    std::memset(envColour, 0, sizeof envColour);
    envColourMul = 1.0f;
    diffuseLighting = specularLighting = 1;
    useFog = 0;
    ReleasePasses();
}

void Z3D_PixelLitTransparencyMaterial::CopyParameters(const Z3D_Material& same) {
    // As in the vertex-lit copy, the argument must already be of this class.
    const auto& o = static_cast<const Z3D_PixelLitTransparencyMaterial&>(same);
    CopyCommon(o);
    shininess = o.shininess;
    useShininess = o.useShininess;
    std::memcpy(specularColour, o.specularColour, sizeof specularColour);
    specularMul = o.specularMul;
    specularPower = o.specularPower;
    shininessMul = o.shininessMul;
    fresnel = o.fresnel;
    envFactor = o.envFactor;
    envSpecularInt = o.envSpecularInt;
    envSpecularBlur = o.envSpecularBlur;
    environment = o.environment;
    useEnvironment = o.useEnvironment;
    std::memcpy(envColour, o.envColour, sizeof envColour);
    envColourMul = o.envColourMul;
    bump = o.bump;
    useBump = o.useBump;
    diffuseLighting = o.diffuseLighting;
    specularLighting = o.specularLighting;
}

float Z3D_PixelLitTransparencyMaterial::GetFloatParam(uint32_t id) const {
    switch (id) {
        case 0x10006: case 0x10024: return colour[3];
        case 0x10021: case 0x10022: case 0x10023: return colour[id - 0x10021];
        case 0x30005: return specularPower;
        case 0x30006: return shininessMul;
        case 0x30007: return fresnel;
        case 0x90001: return envSpecularInt;
        case 0x90002: return envSpecularBlur;
        // An unknown id answers -1 here, but 0 in the vertex-lit material.
        default: return -1.0f;
    }
}

int Z3D_PixelLitTransparencyMaterial::SetFloatParam(uint32_t id, float value) {
    // The switch only picks the field, so the store is written once; the default case returns
    // before the null pointer could be used.
    float* field = nullptr;
    switch (id) {
        case 0x10006: case 0x10024: field = &colour[3]; break;
        case 0x10021: case 0x10022: case 0x10023: field = &colour[id - 0x10021]; break;
        case 0x30005: field = &specularPower; break;
        case 0x30006: field = &shininessMul; break;
        case 0x30007: field = &fresnel; break;
        case 0x90001: field = &envSpecularInt; break;
        case 0x90002: field = &envSpecularBlur; break;
        default: return Z3D_TransparencyMaterial::SetFloatParam(id, value);
    }
    *field = value;
    return 1;
}

int Z3D_PixelLitTransparencyMaterial::SetFloat4Param(uint32_t id, float a, float b, float c, float d) {
    // Id 0x70001 means the environment colour here; the reversed order of the components is the
    // same as in the vertex-lit setter.
    float* target = id == 0x10001 ? colour : id == 0x70001 ? envColour : nullptr;
    if (!target) return 0;
    target[2] = a;
    target[1] = b;
    target[0] = c;
    if (id == 0x10001) target[3] = d;
    return 1;
}

bool Z3D_PixelLitTransparencyMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    if (!r.Ok()) return false;
    // The oldest version read in full is 7 here, and the two optional fields below start at 8 and
    // 9, each one later than in the vertex-lit data.
    if (version < 7) return true;
    ReadSurface(r);
    r.Texture(shininess);
    r.U32(useShininess, "mb_UseShininess");
    r.Colour(specularColour, "m4f_SpecularColor");
    r.F32(specularMul, "mf_SpecularMul");
    r.F32(specularPower, "mf_SpecularPower");
    r.F32(shininessMul, "mf_ShininessMul");
    r.F32(fresnel, "mf_Fresnel");
    r.F32(envFactor, "mf_EnvFactor");
    r.F32(envSpecularInt, "mf_EnvSpecularInt");
    r.F32(envSpecularBlur, "mf_EnvSpecularBlur");
    r.Texture(environment);
    r.U32(useEnvironment, "mb_UseEnvMap");
    r.Colour(envColour, "m4f_EnvColor");
    r.Texture(bump);
    r.U32(useBump, "mb_UseBump");
    ReadFades(r);
    r.Uv(diffuseUv);
    r.Uv(detailUv);
    r.Uv(maskUv);
    r.U32(diffuseLighting, "mb_DiffuseLighting");
    r.U32(specularLighting, "mb_SpecularLighting");
    if (version >= 8) r.U32(earlyTransparency, "mb_EarlyTransparency");
    r.U32(useFog, "mb_UseFog");
    r.U32(blendMode, "mu32_BlendMode");
    if (version >= 9) r.U32(useInstanceColor, "m_useInstanceColor");
    return r.Ok();
}

void Z3D_PixelLitTransparencyMaterial::BuildPasses() {
    // These three conditions are worked out once and used for the slot sizing, the bindings, the
    // constants and the defines, which keeps those four in agreement.
    const bool shininessDrawn = Z3D_TexturePresent(shininess) && useShininess;
    const bool bumpDrawn = Z3D_TexturePresent(bump) && useBump;
    const bool envDrawn = Z3D_TexturePresent(environment) && useEnvironment;
    Z3D_TransformSlotDesc slots[3];
    SlotNeeds(slots);
    // Either texture is enough to need the mask transform; the same test guards the call that sets
    // slot 2 further down.
    slots[2] = Need(maskUv, shininessDrawn || bumpDrawn);
    Z3D_PassPacketLayout layout;
    layout.textures = 8;
    layout.vertexFloats = 1;
    layout.pixelFloats = 5;
    layout.vertexBools = 3;
    // Again the highest used slot plus one: with the mask slot in use the answer is 3, even if the
    // detail slot is not.
    layout.transformSlots = Used(slots[2]) ? 3 : Used(slots[1]) ? 2 : Used(slots[0]) ? 1 : 0;
    layout.slots = slots;
    layout.parameterBytes = AnyFade() ? sizeof(Z3D_SphereRecord) : 0;
    Z3D_PassPacket* p = ReallocPass(0, layout);
    if (!p) return;
    p->effect = g_pixelLit.effectId;
    // Sun shadows are ruled out for this pass unconditionally, fog only when the material has it
    // off.
    Z3D_DisallowDefine(*p, g_Z3D_GlobalDefines[Z3D_UseSunShadow]);
    if (!useFog) Z3D_DisallowDefine(*p, g_Z3D_GlobalDefines[Z3D_UseFog]);
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (r) p->SetBlendState(r->GetBlendState(blendMode));
    Z3D_PutFades(*p, fadeEnables, fades);
    p->technique = g_pixelLit.Technique(LightingOff() ? Unlit : Lit_);

    bool detailBound, maskBound;
    BindDiffuseChain(*p, detailBound, maskBound);
    if (shininessDrawn) Z3D_BindMaterialTexture(*p, 3, shininess);
    if (envDrawn) Z3D_BindMaterialTexture(*p, 4, environment);
    if (bumpDrawn) Z3D_BindMaterialTexture(*p, 5, bump);

    // A depth bias of 0 would divide by it.
    const float v[4] = {envSpecularInt, 0, 0, useDepthBias && fades[0] != 0.0f ? 1.0f / fades[0] : 0.0f};
    float c[5][4] = {};
    c[0][3] = detailBound ? detailParams[0] : 0.0f;
    c[1][0] = specularPower;
    c[1][1] = envSpecularBlur * 3.0f;
    // The two weights add up to 1: a fresnel of 0.25 gives 0.75 and 0.25.
    c[1][2] = 1.0f - fresnel;
    c[1][3] = fresnel;
    // Three factors are folded into one constant, so any of them at 0 removes the specular colour.
    for (int k = 0; k < 3; ++k) c[2][k] = specularColour[k] * specularMul * shininessMul;
    // A factor of 0 stands for no environment texture, as slot 4 is then left unbound.
    c[2][3] = envDrawn ? envFactor : 0.0f;
    for (int k = 0; k < 4; ++k) c[3][k] = colour[k] * colourMul;
    for (int k = 0; k < 3; ++k) c[4][k] = envColour[k] * envColourMul;

    uint32_t defines[4] = {};
    if (detailBound) Z3D_PutDefines(defines, 1, g_pixelLit.Define(DiffuseDetail));
    if (maskBound) Z3D_PutDefines(defines, 1, g_pixelLit.Define(DiffuseDetailMask));
    if (bumpDrawn) {
        Z3D_PutDefinesBoth(defines, g_pixelLit.Define(Bump));
        // The format is read from the texture at build time, so another bump texture needs the
        // passes built again to get the right define.
        if (bump->format == 11 || bump->format == 19) Z3D_PutDefines(defines, 1, g_pixelLit.Define(NormalRA));
    }
    if (shininessDrawn) Z3D_PutDefinesBoth(defines, g_pixelLit.Define(Shininess));
    if (envDrawn) Z3D_PutDefines(defines, 1, g_pixelLit.Define(EnvMap));
    if (useDepthBias) Z3D_PutDefinesBoth(defines, g_pixelLit.Define(DepthBiased));
    if (diffuseLighting) Z3D_PutDefinesBoth(defines, g_pixelLit.Define(DiffuseLighting));
    if (specularLighting) Z3D_PutDefinesBoth(defines, g_pixelLit.Define(SpecularLighting));
    if (useInstanceColor) Z3D_PutDefinesBoth(defines, g_pixelLit.Define(InstanceColor));
    Z3D_SetTexCoordTransform(*p, diffuseUv, 0);
    if (detailBound) Z3D_SetTexCoordTransform(*p, detailUv, 1);
    if (shininessDrawn || bumpDrawn) Z3D_SetTexCoordTransform(*p, maskUv, 2);
    PutUvDefine(*p, defines, g_pixelLit.Define(UvTransform));
    for (int k = 0; k < 4; ++k) p->orDefines[k] |= defines[k];
    effectiveFlags = GetProvidedFlags();
    FinishPass(*p, *this);
    // One vertex row and five pixel rows, as many as the layout reserved.
    p->SetVertexConstants(17, v, 1);
    p->SetPixelConstants(5, c[0], 5);
}
