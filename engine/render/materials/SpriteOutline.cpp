/*
 * Turns the settings of two materials into pass packets, and gives each a static template that
 * names its effect file and creates it. For the sprite, Load and the setters store plain values,
 * and BuildPasses later turns them into textures, constants and a blend state on a single packet.
 * The sampler is made apart by RebuildSampler, from the mode bytes, the flag word and the texture
 * in use. The outline fills two packets, which GetPasses hands out with a flag mask each, or not
 * at all unless both exist.
 */
#include "render/materials/SpriteOutline.h"

#include <cstring>
#include <new>

#include "core/GrowArray.h"
#include "core/StreamReader.h"
#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/RenderUtil.h"
#include "render/device/Renderer.h"
#include "render/device/StateCache.h"
#include "render/materials/MaterialBlocks.h"
#include "render/materials/TextureResources.h"

namespace {

// The order must match the material's Technique enum, since BuildPasses passes the enum value as
// the index: Sprite is 0, SpriteBlend is 1.
const char* const kSpriteTechniques[] = {"tech_Transparency_Sprite", "tech_Transparency_SpriteBLD"};
const char* const kSpriteDefines[] = {"USE_UV_TRANSFORM"};

class SimpleSpriteTemplate final : public Z3D_MaterialTemplate {
public:
    SimpleSpriteTemplate() : Z3D_MaterialTemplate(kSpriteTechniques, 2, kSpriteDefines, 1) {}
    const char* GetClassName() const override { return "Z3D_material_SimpleSprite"; }
    const char* GetDisplayName() const override { return "Simple Sprite (Fonts)"; }
    // The nothrow form gives null when memory runs out, so the caller has to test the result.
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_SimpleSpriteMaterial; }
    uint32_t GetCategory() const override { return 0x30000002; }
    const char* GetEffectFile() const override { return "material/simpleSprite.fx"; }
} g_simpleSprite;

// Indexed by the outline's Technique enum, so AlphaRender has to stay first and Outlines second.
const char* const kOutlineTechniques[] = {"tech_AlphaRender", "tech_Outlines"};

class OutlinesTemplate final : public Z3D_MaterialTemplate {
public:
    OutlinesTemplate() : Z3D_MaterialTemplate(kOutlineTechniques, 2, nullptr, 0) {}
    const char* GetClassName() const override { return "Z3D_material_Outlines"; }
    const char* GetDisplayName() const override { return "Outlines Material"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_OutlinesMaterial; }
    uint32_t GetCategory() const override { return 0x20000009; }
    const char* GetEffectFile() const override { return "material/outlines.fx"; }
} g_outlines;

// Null when there is no renderer; BuildPasses then leaves stage 0 without a texture.
Z3D_Texture* Fallback() {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    return r ? r->whiteTexture : nullptr;
}

}  // namespace

Z3D_MaterialTemplate& Z3D_SimpleSpriteTemplate() { return g_simpleSprite; }
Z3D_MaterialTemplate& Z3D_OutlinesTemplate() { return g_outlines; }

// ---- simple sprite ----

Z3D_MaterialTemplate& Z3D_SimpleSpriteMaterial::GetTemplate() const { return g_simpleSprite; }

// Textures, modes and flag word are set before RebuildSampler because it reads them. With no
// texture and the flags 0x2000000 the filter comes out as 3. The constructor calls this after the
// member initialisers have run, so the sampler is already null on the first call and there is no
// stray pointer to drop.
void Z3D_SimpleSpriteMaterial::SetDefaults() {
    techniqueSwitch = 0;
    uv.Reset();
    diffuse = alpha = nullptr;
    useTexture = 1;
    useSeparateAlpha = 0;
    for (float& c : tint) c = 1.0f;
    intensity = 1.0f;
    blendMode = 1;
    samplerModes[0] = samplerModes[1] = 1;
    samplerFlags = 0x2000000;
    orientationSwitch = orientation = 0;
    RebuildSampler();
    ReleasePasses();
}

void Z3D_SimpleSpriteMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer()) {
        Z3D_ReleaseMaterialTexture(diffuse);
        Z3D_ReleaseMaterialTexture(alpha);
    }
    // Without a device the sampler pointer is forgotten instead of being handed back to a state
    // cache.
    if (!g_Z3DDevice) sampler = nullptr;
    Z3D_DropStateReference(sampler);
    uv.ClearModifiers();
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_SimpleSpriteMaterial::RegisterTextures() {
    Z3D_RegisterMaterialTexture(diffuse);
    Z3D_RegisterMaterialTexture(alpha);
}

void Z3D_SimpleSpriteMaterial::CollectResources(GrowArray& resources) const {
    for (Z3D_Texture* t : {diffuse, alpha})
        if (t) resources.Push(&t);
}

// The texture coordinate matrix is marked stale along with the passes, which also undoes the clean
// state that ApplyOrientation leaves behind.
void Z3D_SimpleSpriteMaterial::InvalidatePasses() {
    uv.flags |= Z3D_UVTransform::Dirty;
    Z3D_Material::InvalidatePasses();
}

// The argument must be a sprite material, as the cast is unchecked. The sampler pointer is not
// copied: RebuildSampler fetches one from the copied modes, flags and textures, so that each
// material holds and drops a reference of its own.
void Z3D_SimpleSpriteMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_SimpleSpriteMaterial&>(same);
    std::memcpy(vertexColour, o.vertexColour, sizeof vertexColour);
    techniqueSwitch = o.techniqueSwitch;
    uv.CopyFrom(o.uv);
    diffuse = o.diffuse;
    alpha = o.alpha;
    useTexture = o.useTexture;
    useSeparateAlpha = o.useSeparateAlpha;
    std::memcpy(tint, o.tint, sizeof tint);
    intensity = o.intensity;
    blendMode = o.blendMode;
    std::memcpy(samplerModes, o.samplerModes, sizeof samplerModes);
    samplerFlags = o.samplerFlags;
    orientationSwitch = o.orientationSwitch;
    orientation = o.orientation;
    RebuildSampler();
}

// Two ids reach the same field. The new intensity shows up in vertexColour only when BuildPasses
// next runs.
int Z3D_SimpleSpriteMaterial::SetFloatParam(uint32_t id, float value) {
    if (id != 2 && id != 0x10006) return 0;
    intensity = value;
    return 1;
}

void Z3D_SimpleSpriteMaterial::SetSamplerModes(uint8_t first, uint8_t second) {
    samplerModes[0] = first;
    samplerModes[1] = second;
    RebuildSampler();
}

void Z3D_SimpleSpriteMaterial::RebuildSampler() {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) {
        sampler = nullptr;
        return;
    }
    // The diffuse texture decides the filter and alpha counts only when there is no diffuse,
    // although both stages use the one sampler.
    const Z3D_Texture* t = diffuse ? diffuse : alpha;
    const Z3D_GpuTexture* gpu = Z3D_GpuOf(t);
    // Under the default flags a GPU texture whose second format byte is not 1 gets filter 4; a
    // byte of 1, or no GPU texture, gives 3.
    const bool notPlain = gpu && ((gpu->desc.format >> 8) & 0xFF) != 1;
    Z3D_SamplerDesc desc;
    desc.addressU = samplerModes[0];
    desc.addressV = samplerModes[1];
    desc.filter = Z3D_TextureFilterKind(samplerFlags, notPlain);
    // The new state is fetched before the old one is dropped. If both descriptions are equal, the
    // shared state keeps at least one reference throughout.
    Z3D_SamplerState* next = d->States().GetSamplerState(desc);
    Z3D_DropStateReference(sampler);
    sampler = next;
}

void Z3D_SimpleSpriteMaterial::ApplyOrientation() {
    if (!orientationSwitch) return;
    // Each entry is two rows, for u and v, with an offset in the last column. Entries 0 to 3 are
    // quarter turns, 4 mirrors v and 5 mirrors u. Entry 1 gives u' = 1 - v and v' = u, so (0.25,
    // 0.5) becomes (0.5, 0.25).
    static const float kRows[6][2][4] = {
        {{1, 0, 0, 0}, {0, 1, 0, 0}},  {{0, -1, 0, 1}, {1, 0, 0, 0}},  {{0, 1, 0, 0}, {-1, 0, 0, 1}},
        {{-1, 0, 0, 1}, {0, -1, 0, 1}}, {{1, 0, 0, 0}, {0, -1, 0, 1}}, {{-1, 0, 0, 1}, {0, 1, 0, 0}},
    };
    if (orientation < 6) std::memcpy(uv.matrix, kRows[orientation], sizeof uv.matrix);
    uv.flags &= ~Z3D_UVTransform::Dirty;
}

void Z3D_SimpleSpriteMaterial::BuildPasses() {
    // What the packet needs is settled before it is allocated, because the layout fixes its room.
    // Transform slots are reserved only when the coordinates have modifiers or mode 1: one for
    // stage 0, and a second if alpha has its own texture. Both slots are described alike since
    // both stages use the same uv block.
    const bool separate = Z3D_TexturePresent(alpha) && useSeparateAlpha;
    const bool moves = uv.count != 0 || uv.mode == 1;
    const Z3D_TransformSlotDesc slots[2] = {{uv.count, uv.mode == 1 ? 1u : 0u}, {uv.count, uv.mode == 1 ? 1u : 0u}};
    Z3D_PassPacketLayout layout;
    layout.textures = 2;
    layout.vertexFloats = 1;
    layout.pixelBools = 1;
    layout.transformSlots = moves ? (separate ? 2 : 1) : 0;
    layout.slots = slots;
    Z3D_PassPacket* p = ReallocPass(0, layout);
    if (!p) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (r) p->SetBlendState(r->GetBlendState(blendMode));
    p->effect = g_simpleSprite.effectId;
    p->technique = g_simpleSprite.Technique(techniqueSwitch ? SpriteBlend : Sprite);
    // With no diffuse texture, or with useTexture off, the white texture stands in, so the tint
    // alone gives the colour.
    Z3D_Texture* stage0 = Z3D_TexturePresent(diffuse) && useTexture ? diffuse : Fallback();
    if (stage0) p->AddTexture(0, Z3D_GpuOf(stage0), sampler);
    Z3D_SetTexCoordTransform(*p, uv, 0);
    BOOL on = 0;
    if (separate) {
        p->AddTexture(1, Z3D_GpuOf(alpha), sampler);
        Z3D_SetTexCoordTransform(*p, uv, 1);
        on = 1;
    }
    // Intensity scales alpha as well as colour and nothing is clamped: a tint alpha of 0.5 at
    // intensity 3 gives 1.5.
    for (int k = 0; k < 4; ++k) vertexColour[k] = tint[k] * intensity;
    if (Z3D_TransformBlock* t = p->Transforms()) {
        // Classify runs after the stages have written their transforms, and the define is asked
        // for only when it finds them animated.
        t->Classify();
        if (t->flags & Z3D_TransformBlock::FlagAnimated) Z3D_PutDefines(p->orDefines, 0, g_simpleSprite.Define(0));
    }
    FinishPass(*p, *this);
    p->SetVertexConstants(16, vertexColour, 1);
    p->SetPixelBools(0, &on, 1);
}

// Fields must be read in stored order. A block older than version 6 counts as loaded with the
// present values kept; version 6 ends at the blend mode, and 7 adds the alpha texture with its
// switch.
bool Z3D_SimpleSpriteMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    if (!r.Ok()) return false;
    if (version < 6) return true;
    r.Texture(diffuse);
    r.U32(useTexture, "mb_UseTexture");
    r.Colour(tint, "m4f_Color");
    r.F32(intensity, "mf_Intensity");
    r.Uv(uv);
    r.U32(blendMode, "mu32_BlendMode");
    if (version >= 7) {
        r.Texture(alpha);
        r.U32(useSeparateAlpha, "mb_UseSeparateAlpha");
    }
    return r.Ok();
}

// ---- outlines ----

Z3D_MaterialTemplate& Z3D_OutlinesMaterial::GetTemplate() const { return g_outlines; }

void Z3D_OutlinesMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_OutlinesMaterial&>(same);
    value = o.value;
    std::memcpy(colour, o.colour, sizeof colour);
    width = o.width;
}

uint32_t Z3D_OutlinesMaterial::GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity) {
    Prepare(nullptr);
    if (GetPassCount() != 2) return 0;
    // Each pass keeps one of the two provided bits and loses 0x22. Effective flags of 0xa00022
    // give 0x200000 for the alpha pass and 0x800000 for the outline.
    const uint32_t masks[2] = {(effectiveFlags & 0xff7fffddu) | 0x200000u, (effectiveFlags & 0xffdfffddu) | 0x800000u};
    uint32_t n = 0;
    for (; n < 2 && n < capacity; ++n) {
        out[n] = passes[n];
        flagMasks[n] = masks[n];
    }
    return n;
}

void Z3D_OutlinesMaterial::BuildPasses() {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    for (uint32_t i = 0; i < 2; ++i) {
        Z3D_PassPacketLayout layout;
        layout.textures = 1;
        layout.pixelFloats = 1;
        layout.vertexFloats = 1;
        Z3D_PassPacket* p = ReallocPass(i, layout);
        // A failed allocation leaves this slot empty; GetPassCount then reports 0, so a lone pass
        // is not handed out.
        if (!p) continue;
        if (r && r->forwardShading == 1) p->SetBlendState(r->GetBlendState(0));
        p->effect = g_outlines.effectId;
        p->technique = g_outlines.Technique(i == 0 ? AlphaRender : Outlines);
        FinishPass(*p, *this);
        if (i == 1) {
            const float w[4] = {width, 0, 0, 0};
            p->SetPixelConstants(0, colour, 1);
            p->SetVertexConstants(12, w, 1);
        }
    }
}

int Z3D_OutlinesMaterial::SetFloatParam(uint32_t id, float v) {
    if (id != 0xc0002) return Z3D_Material::SetFloatParam(id, v);
    width = v;
    return 1;
}

int Z3D_OutlinesMaterial::SetFloat4Param(uint32_t id, float a, float b, float c, float d) {
    if (id != 0xc0001) return Z3D_Material::SetFloat4Param(id, a, b, c, d);
    // The first and third values trade places: (0.1, 0.2, 0.3, 1) is stored as {0.3, 0.2, 0.1, 1}.
    colour[2] = a;
    colour[1] = b;
    colour[0] = c;
    colour[3] = d;
    return 1;
}

int Z3D_OutlinesMaterial::GetIntParam(uint32_t id) const {
    return id == 0xc0001 ? int(MTH_PackColor(colour)) : Z3D_Material::GetIntParam(id);
}

int Z3D_OutlinesMaterial::SetIntParam(uint32_t id, int v) {
    if (id != 0xc0001) return Z3D_Material::SetIntParam(id, v);
    MTH_UnpackColor(uint32_t(v), colour);
    return 1;
}

bool Z3D_OutlinesMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    if (!r.Ok()) return false;
    if (version == 0) return true;
    r.U32(value, "u32_Value");
    r.Colour(colour, "m4f_Color");
    // Versions 1 and 2 have four bytes here that are passed over. Version 1 then ends and keeps
    // the present width, version 2 reads its width after them, and version 3 has the width
    // directly.
    if (version < 3) r.Skip(4);
    if (version >= 2) r.F32(width, "mf_Width");
    return r.Ok();
}
