/*
 * Reads a material's opaque parameter blocks from stored data, keeps, copies and releases them,
 * and writes them into pass packets. The reader carries one success flag through its calls, so a
 * failed read turns the later ones into no-ops and leaves their fields as they were. Texture reads
 * only queue a load by key; the pointer arrives in the field afterwards. The pass fillers share
 * two caller-owned arrays, constants c and switches on, and write mostly the entries of features
 * in use, so the caller must clear both arrays beforehand. Textures are registered separately and
 * leave the registry on release, when their last reference goes.
 */
#include "render/materials/MaterialBlocks.h"

#include <cstring>

#include "bigfile/LoaRead.h"
#include "bigfile/Loader.h"
#include "core/GrowArray.h"
#include "core/FrameTimer.h"
#include "core/StreamReader.h"
#include "render/device/ForwardLighting.h"
#include "render/scene/LightingPreset.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/RenderPresets.h"
#include "render/device/Renderer.h"
#include "render/scene/TextureRegistry.h"
#include "render/materials/TextureResources.h"

namespace {

// Treated like key 0: no texture is requested or looked up for it.
constexpr uint32_t kNoKey = 0xFFFFFFFFu;

// The high half of an id is its group: 0x10004 >> 16 is 1, so it is parameter 4 of group 1.
bool IsGroup(uint32_t id, uint32_t group) { return (id >> 16) == group; }

}  // namespace

// A texture object can exist while its GPU texture does not. The pass fillers test this besides
// the use flag, so a set flag without a usable texture turns nothing on.
bool Z3D_TexturePresent(const Z3D_Texture* t) { return t && t->gpuTexture; }

// ---- stored fields ----

void Z3D_BlockReader::U32(uint32_t& v, const char* label) {
    // Failure is sticky: once ok_ is false the stream position can't be relied on, so nothing more
    // is read.
    if (!ok_) return;
    // Reading into a local keeps v intact when the read comes up short.
    uint32_t read = v;
    ok_ = LOA_ReadU32(reader_, read, label) == 4;
    if (ok_) v = read;
}

void Z3D_BlockReader::S32(int32_t& v, const char* label) {
    // Starts from the current bits, so a failed read writes the same value back.
    uint32_t bits = uint32_t(v);
    U32(bits, label);
    v = int32_t(bits);
}

void Z3D_BlockReader::F32(float& v, const char* label) {
    uint32_t bits;
    // Copies the bit pattern rather than converting the number: stored 0x3F800000 becomes 1.0f,
    // not 1065353216.0f.
    std::memcpy(&bits, &v, 4);
    U32(bits, label);
    std::memcpy(&v, &bits, 4);
}

void Z3D_BlockReader::Colour(float rgba[4], const char* label) {
    (void)label;
    // Stored order is alpha first and red last, the reverse of the array, hence the falling
    // indices.
    F32(rgba[3], "a");
    F32(rgba[2], "b");
    F32(rgba[1], "g");
    F32(rgba[0], "r");
}

void Z3D_BlockReader::Skip(uint32_t bytes) {
    // Skipping fewer bytes than asked counts as a failure, just like a short read.
    if (ok_) ok_ = LOA_Skip(reader_, bytes) == bytes;
}

void Z3D_BlockReader::Texture(Z3D_Texture*& field) {
    if (!ok_) return;
    // The record receives the key through the reference and is needed only until Request has taken
    // the key.
    LOA_KeyRecord record;
    LOA_ResourceRef ref{context_, &record, 0};
    ok_ = LOA_ReadResourceRef(ref, reader_) == 4;
    if (ok_) Request(record.key, field);
}

void Z3D_BlockReader::Request(uint32_t key, Z3D_Texture*& field) {
    // For both empty keys the field keeps its value, so a default set earlier survives. Otherwise
    // the loader gets the field's own address, and the block holding it must not move or be
    // destroyed while the load is pending.
    if (key == 0 || key == kNoKey) return;
    // The loader writes the texture into the field once it is read.
    if (loa::Interface* loader = loa::GetInterface())
        loader->QueueLoad(key, reinterpret_cast<void**>(&field), &Z3D_LoadTexture, "Z3D_LoadTexture", 0, 0);
}

void Z3D_BlockReader::DropReference() {
    // Reads past a stored reference without requesting its texture, so the fields after it are
    // still read from the right place.
    if (!ok_) return;
    LOA_KeyRecord record;
    LOA_ResourceRef ref{context_, &record, 0};
    ok_ = LOA_ReadResourceRef(ref, reader_) == 4;
}

void Z3D_BlockReader::PlainTexture(Z3D_Texture*& field) {
    // For data that stores a bare 32-bit key instead of a resource reference.
    uint32_t key = 0;
    U32(key, "key");
    if (ok_) Request(key, field);
}

void Z3D_BlockReader::Uv(Z3D_UVTransform& uv) {
    if (ok_) ok_ = uv.Load(reader_);
}

// ---- the blocks ----

namespace {

// The diffuse block's fields from its texture through the detail colour
// multiplier, alike in every stored form.
void ReadDiffuseHead(Z3D_BlockReader& r, Z3D_DiffuseBlock& d) {
    // Statement order is the stored order. Moving, adding or dropping a line shifts every field
    // read after it.
    r.Texture(d.texture);
    r.U32(d.useDiffuse, "mt_DiffuseData.mb_UseDiffuse");
    r.U32(d.useMask, "mt_DiffuseData.mb_UseMask");
    r.Colour(d.color, "mt_DiffuseData.m4f_DiffuseColor");
    r.F32(d.colorMul, "mt_DiffuseData.mf_DiffuseColorMul");
    r.Texture(d.detail);
    r.U32(d.useDetail, "mt_DiffuseData.mb_UseDiffuseDetail");
    r.F32(d.detailIntensity, "mt_DiffuseData.mf_DiffuseDetailIntensity");
    r.Texture(d.detailMask);
    r.U32(d.useDetailMask, "mt_DiffuseData.mb_UseDiffuseDetailMask");
    r.Colour(d.detailColor, "mt_DiffuseData.m4f_DiffuseDetailColor");
    r.F32(d.detailColorMul, "mt_DiffuseData.mf_DiffuseDetailColorMul");
}

}  // namespace

void Z3D_OpaqueBlocks::ReadBlocks(Z3D_BlockReader& r, bool skipOld) {
    // One variable takes each block's version in turn, so a test on it must stand before the next
    // block's version is read.
    uint32_t version = 0;
    Z3D_DiffuseBlock& d = diffuse;
    r.U32(version, "mt_DiffuseData.version");
    ReadDiffuseHead(r, d);
    r.F32(d.alphaThreshold, "mt_DiffuseData.mf_AlphaTreshold");
    // Version 1 data goes straight from the threshold to the UV transform. Reading these two
    // fields from it would consume the transform's bytes; useMaskTexture and mask keep their
    // earlier values instead.
    if (version >= 2) {
        r.U32(d.useMaskTexture, "mt_DiffuseData.mb_UseMaskTexture");
        r.Texture(d.mask);
    }
    r.Uv(d.uv);

    r.U32(version, "mt_DetailData.version");
    r.U32(detail.detailsUseUV2, "mt_DetailData.mb_DetailsUseUV2");
    r.Uv(detail.uv);

    Z3D_ShininessBlock& s = shininess;
    r.U32(version, "mt_ShininessData.version");
    r.Texture(s.texture);
    r.U32(s.useShininess, "mt_ShininessData.mb_UseShininess");
    // Before version 2, 16 more bytes lie between the use flag and the multiplier.
    if (version < 2) r.Skip(16);
    r.F32(s.mul, "mt_ShininessData.mf_ShininessMul");
    r.Texture(s.detail);
    r.U32(s.useDetail, "mt_ShininessData.mb_UseShininessDetail");
    r.F32(s.detailIntensity, "mt_ShininessData.mf_ShininessDetailIntensity");
    r.U32(s.useDetailMask, "mt_ShininessData.mb_UseShininessDetailMask");

    Z3D_BumpBlock& b = bump;
    r.U32(version, "mt_BumpData.version");
    r.Texture(b.texture);
    r.U32(b.useBump, "mt_BumpData.mb_UseBump");
    r.Texture(b.detail);
    r.U32(b.useDetail, "mt_BumpData.mb_UseBumpDetail");
    r.F32(b.detailIntensity, "mt_BumpData.mf_BumpDetailIntensity");
    r.U32(b.useDetailMask, "mt_BumpData.mb_UseBumpDetailMask");

    r.U32(version, "mt_MaskUVData.version");
    // One mask serves both bump detail and shininess detail; each of those blocks has only its own
    // switch for it.
    r.Texture(maskUv.detailMask);
    r.Uv(maskUv.uv);

    // Stored order; the block keeps another.
    r.U32(version, "mt_LightingData.version");
    r.F32(lighting.specularPower, "mt_LightingData.mf_SpecularPower");
    r.F32(lighting.envSpecularBlur, "mt_LightingData.mf_EnvSpecularBlur");
    r.F32(lighting.fresnel, "mt_LightingData.mf_Fresnel");
    r.F32(lighting.envSpecularInt, "mt_LightingData.mf_EnvSpecularInt");
    // No version tells whether these 36 bytes are there; the caller has to know.
    if (skipOld) r.Skip(36);

    r.U32(version, "mt_AmbiantOcclData.version");
    r.Texture(ao.texture);
    r.U32(ao.useAmbientOcclusion, "mt_AmbiantOcclData.mb_UseAmbientOcclusion");
}

void Z3D_OpaqueBlocks::ReadFixedLayout(Z3D_BlockReader& r, Z3D_Texture** relief, uint32_t* useRelief) {
    // This form has no version words and no UV transforms, so the three transforms, the detail
    // block and the diffuse mask texture with its switch keep what they held. useRelief must be
    // valid whenever relief is given.
    Z3D_DiffuseBlock& d = diffuse;
    Z3D_ShininessBlock& s = shininess;
    Z3D_LightingBlock& l = lighting;
    Z3D_BumpBlock& b = bump;
    ReadDiffuseHead(r, d);
    r.Texture(s.texture);
    r.U32(s.useShininess, "mt_ShininessData.mb_UseShininess");
    // Five old values, each over the last, and the one kept after the
    // lighting fields.
    for (int i = 0; i < 5; ++i) r.F32(s.mul, "mt_ShininessData.mf_ShininessMul");
    r.F32(l.specularPower, "mt_LightingData.mf_SpecularPower");
    r.F32(l.envSpecularBlur, "mt_LightingData.mf_EnvSpecularBlur");
    r.F32(l.fresnel, "mt_LightingData.mf_Fresnel");
    r.F32(l.envSpecularInt, "mt_LightingData.mf_EnvSpecularInt");
    r.F32(s.mul, "mt_ShininessData.mf_ShininessMul");
    r.Texture(s.detail);
    r.U32(s.useDetail, "mt_ShininessData.mb_UseShininessDetail");
    r.F32(s.detailIntensity, "mt_ShininessData.mf_ShininessDetailIntensity");
    r.Texture(maskUv.detailMask);
    r.U32(s.useDetailMask, "mt_ShininessData.mb_UseShininessDetailMask");
    r.Skip(32);
    r.Texture(b.texture);
    r.U32(b.useBump, "mt_BumpData.mb_UseBump");
    // The relief pair sits between the bump and bump-detail fields. The caller must pass relief
    // exactly when the data holds the pair, or everything after it is read from the wrong place.
    if (relief) {
        r.Texture(*relief);
        r.U32(*useRelief, "mb_UseReliefMap");
    }
    r.Texture(b.detail);
    r.U32(b.useDetail, "mt_BumpData.mb_UseBumpDetail");
    r.F32(b.detailIntensity, "mt_BumpData.mf_BumpDetailIntensity");
    r.U32(b.useDetailMask, "mt_BumpData.mb_UseBumpDetailMask");
    r.Texture(ao.texture);
    r.U32(ao.useAmbientOcclusion, "mt_AmbiantOcclData.mb_UseAmbientOcclusion");
    r.F32(d.alphaThreshold, "mt_DiffuseData.mf_AlphaTreshold");
    r.Skip(12);
}

void Z3D_OpaqueBlocks::Textures(Z3D_Texture* out[TextureCount]) const {
    // Hands out borrowed pointers, nulls included, and adds no references. A texture held in two
    // fields appears twice.
    Z3D_Texture* const all[TextureCount] = {diffuse.texture,  diffuse.detail,     diffuse.detailMask, diffuse.mask,
                                            shininess.texture, shininess.detail,  maskUv.detailMask,  bump.texture,
                                            bump.detail,       ao.texture};
    // The size comes from the local array; out is only a pointer here, so sizeof out would give a
    // pointer's size.
    std::memcpy(out, all, sizeof all);
}

void Z3D_OpaqueBlocks::ReleaseTextures() {
    // Addresses rather than values, so that each field is nulled as it is released and a second
    // call finds nothing to do. The list must name the same fields as Textures, or a texture would
    // be registered and never released.
    Z3D_Texture** fields[TextureCount] = {&diffuse.texture,   &diffuse.detail,   &diffuse.detailMask, &diffuse.mask,
                                          &shininess.texture, &shininess.detail, &maskUv.detailMask,  &bump.texture,
                                          &bump.detail,       &ao.texture};
    for (Z3D_Texture** f : fields) Z3D_ReleaseMaterialTexture(*f);
}

void Z3D_OpaqueBlocks::RegisterTextures() const {
    Z3D_Texture* all[TextureCount];
    Textures(all);
    for (Z3D_Texture* t : all) Z3D_RegisterMaterialTexture(t);
}

void Z3D_OpaqueBlocks::CollectTextures(GrowArray& resources) const {
    // Duplicates are kept: a texture in two fields is pushed twice, which gives one reference per
    // field when references are added from this list.
    Z3D_Texture* all[TextureCount];
    Textures(all);
    for (Z3D_Texture* t : all)
        if (t) resources.Push(&t);
}

void Z3D_OpaqueBlocks::ClearModifiers() {
    diffuse.uv.ClearModifiers();
    detail.uv.ClearModifiers();
    maskUv.uv.ClearModifiers();
}

void Z3D_OpaqueBlocks::MarkTransformsDirty() {
    // Sets only the Dirty bit; the transform's other flags stay.
    diffuse.uv.flags |= Z3D_UVTransform::Dirty;
    detail.uv.flags |= Z3D_UVTransform::Dirty;
    maskUv.uv.flags |= Z3D_UVTransform::Dirty;
}

void Z3D_OpaqueBlocks::ResetModifiers() {
    diffuse.uv.ResetModifiers();
    detail.uv.ResetModifiers();
    maskUv.uv.ResetModifiers();
}

void Z3D_OpaqueBlocks::CopyFrom(const Z3D_OpaqueBlocks& o) {
    // Copying onto itself changes nothing, so the uv.CopyFrom calls below never get their own
    // object as source.
    if (&o == this) return;
    Z3D_DiffuseBlock& d = diffuse;
    const Z3D_DiffuseBlock& od = o.diffuse;
    d.uv.CopyFrom(od.uv);
    d.useDiffuse = od.useDiffuse;
    d.useMask = od.useMask;
    d.useDetail = od.useDetail;
    d.useDetailMask = od.useDetailMask;
    d.useMaskTexture = od.useMaskTexture;
    // Texture pointers are copied bare: no reference is added for the new one and none released
    // for the old one. The caller must release what this object held first and add references
    // afterwards.
    d.texture = od.texture;
    std::memcpy(d.color, od.color, sizeof d.color);
    d.colorMul = od.colorMul;
    d.detail = od.detail;
    std::memcpy(d.detailColor, od.detailColor, sizeof d.detailColor);
    d.detailColorMul = od.detailColorMul;
    d.detailIntensity = od.detailIntensity;
    d.detailMask = od.detailMask;
    d.mask = od.mask;
    d.alphaThreshold = od.alphaThreshold;
    detail.uv.CopyFrom(o.detail.uv);
    detail.detailsUseUV2 = o.detail.detailsUseUV2;
    // Blocks without a UV transform are assigned whole. The diffuse, detail and mask UV blocks go
    // field by field because their transforms are copied through uv.CopyFrom; a field added to one
    // of those needs its own line here.
    shininess = o.shininess;
    bump = o.bump;
    maskUv.uv.CopyFrom(o.maskUv.uv);
    maskUv.detailMask = o.maskUv.detailMask;
    lighting = o.lighting;
    ao = o.ao;
}

uint32_t Z3D_OpaqueBlocks::ProvidedFlags() const {
    // The fixed bits are always provided; useMask adds bit 0, giving 0x8000061, and the three UV
    // transforms add their own flags.
    uint32_t f = 0x8000060u;
    if (diffuse.useMask) f |= 1;
    return f | diffuse.uv.GetFlags() | detail.uv.GetFlags() | maskUv.uv.GetFlags();
}

void Z3D_OpaqueBlocks::AlphaTest(Z3D_AlphaTestInfo& info) const {
    // Block and threshold are filled even when no test applies; a null texture is what says so.
    // The separate mask wins over the diffuse texture, but only when present and switched on: with
    // useMask set and useMaskTexture 0, the diffuse texture is tested.
    info.block = &diffuse;
    info.threshold = diffuse.alphaThreshold;
    info.texture = nullptr;
    if (!diffuse.useMask) return;
    if (Z3D_TexturePresent(diffuse.mask) && diffuse.useMaskTexture)
        info.texture = diffuse.mask;
    else if (Z3D_TexturePresent(diffuse.texture) && diffuse.useDiffuse)
        info.texture = diffuse.texture;
}

void Z3D_OpaqueBlocks::Diffuse(Z3D_DiffuseTextureInfo& info) const {
    info.block = &diffuse;
    info.texture = Z3D_TexturePresent(diffuse.texture) && diffuse.useDiffuse ? diffuse.texture : nullptr;
}

void Z3D_OpaqueBlocks::TextureStages(uint8_t stages[6]) const {
    // These numbers must agree with the stages bound in Z3D_FillDiffusePass and
    // Z3D_FillBumpShininessPass. Only the use flags decide here; stages 2, 5 and 8 carry detail
    // masks and are not reported.
    const uint8_t none = uint8_t(Z3D_Material::NoStage);
    stages[0] = diffuse.useDiffuse ? 0 : none;
    stages[1] = diffuse.useDetail ? 1 : none;
    stages[2] = bump.useBump ? 3 : none;
    stages[3] = bump.useDetail ? 4 : none;
    stages[4] = shininess.useShininess ? 6 : none;
    stages[5] = shininess.useDetail ? 7 : none;
}

float Z3D_OpaqueBlocks::GetFloat(uint32_t id) const {
    switch (id) {
        case 0x10004: return diffuse.colorMul;
        case 0x10005: return diffuse.alphaThreshold;
        // Four consecutive ids index the colour: 0x10023 - 0x10021 = 2, the blue component.
        case 0x10021: case 0x10022: case 0x10023: case 0x10024: return diffuse.color[id - 0x10021];
        case 0x30005: return lighting.specularPower;
        case 0x30006: return shininess.mul;
        case 0x30007: return lighting.fresnel;
        case 0x90001: return lighting.envSpecularInt;
        case 0x90002: return lighting.envSpecularBlur;
        default: return -1.0f;
    }
}

int Z3D_OpaqueBlocks::SetFloat(uint32_t id, float value) {
    // Before the groups: any group's parameter 2.
    if ((id & 0xFFFF) == 2) {
        diffuse.color[3] = value;
        return 1;
    }
    float* field = nullptr;
    switch (id) {
        case 0x10004: field = &diffuse.colorMul; break;
        case 0x10005: field = &diffuse.alphaThreshold; break;
        case 0x30005: field = &lighting.specularPower; break;
        case 0x30006: field = &shininess.mul; break;
        case 0x30007: field = &lighting.fresnel; break;
        case 0x40005: field = &shininess.detailIntensity; break;
        case 0x60005: field = &bump.detailIntensity; break;
        case 0x90001: field = &lighting.envSpecularInt; break;
        case 0x90002: field = &lighting.envSpecularBlur; break;
        default: break;
    }
    if (field) {
        *field = value;
        return 1;
    }
    // Ids not matched above go to the group's UV transform with the group stripped: 0x10007
    // becomes parameter 7 of the diffuse transform, while 0x10004 never gets this far because
    // colorMul took it.
    if (IsGroup(id, 1)) return diffuse.uv.SetParam(id & 0xFFFF, value) ? 1 : 0;
    if (IsGroup(id, 2)) return detail.uv.SetParam(id & 0xFFFF, value) ? 1 : 0;
    return 0;
}

int Z3D_OpaqueBlocks::SetFloat2(uint32_t id, float a, float b) {
    if (IsGroup(id, 1)) return diffuse.uv.SetParam2(id & 0xFFFF, a, b) ? 1 : 0;
    if (IsGroup(id, 2)) return detail.uv.SetParam2(id & 0xFFFF, a, b) ? 1 : 0;
    return 0;
}

int Z3D_OpaqueBlocks::SetFloat4(uint32_t id, float a, float b, float c, float d) {
    (void)d;
    // The fourth value is ignored and alpha keeps what it had. With a = 0.1, b = 0.2, c = 0.3 the
    // stored red, green, blue become 0.3, 0.2, 0.1.
    if (id != 0x10001) return 0;
    // Blue, green, red: the colour setters' order.
    diffuse.color[2] = a;
    diffuse.color[1] = b;
    diffuse.color[0] = c;
    return 1;
}

int Z3D_OpaqueBlocks::SetInt(uint32_t id, int value) {
    if (IsGroup(id, 1)) return diffuse.uv.SetIntParam(id & 0xFFFF, value) ? 1 : 0;
    if (IsGroup(id, 2)) return detail.uv.SetIntParam(id & 0xFFFF, value) ? 1 : 0;
    return 0;
}

// ---- passes ----

void Z3D_BindMaterialTexture(Z3D_PassPacket& p, uint8_t stage, Z3D_Texture* t) {
    // Uses the sampler kept in the texture itself. A null texture binds nothing.
    if (t) p.AddTexture(stage, Z3D_GpuOf(t), t->sampler);
}

// Fills c[0] to c[2], on[0] to on[3] and stages 0, 1, 2 and 10. The answer tells whether the
// material's own diffuse texture was bound rather than the fallback.
bool Z3D_FillDiffusePass(Z3D_PassPacket& p, const Z3D_DiffuseBlock& d, Z3D_Texture* fallback, float c[][4],
                         int32_t on[]) {
    const bool diffuse = Z3D_TexturePresent(d.texture) && d.useDiffuse;
    if (diffuse) {
        Z3D_BindMaterialTexture(p, 0, d.texture);
        if (d.useMask) {
            c[1][3] = d.alphaThreshold;
            on[1] = 1;
        }
    } else {
        Z3D_BindMaterialTexture(p, 0, fallback);
    }
    if (Z3D_TexturePresent(d.mask) && d.useMaskTexture) {
        Z3D_BindMaterialTexture(p, 10, d.mask);
        on[3] = 1;
    }
    // The multiplier is folded into the colour, so 0.5 with a multiplier of 2 is passed as 1.0.
    // The fourth component is fixed at 1; the block's alpha isn't used here.
    for (int k = 0; k < 3; ++k) c[0][k] = d.color[k] * d.colorMul;
    c[0][3] = 1.0f;
    // Detail needs the diffuse texture itself, so it stays off over the fallback. The detail mask
    // in turn is bound only along with the detail.
    if (diffuse && Z3D_TexturePresent(d.detail) && d.useDetail) {
        on[0] = 1;
        Z3D_BindMaterialTexture(p, 1, d.detail);
        for (int k = 0; k < 3; ++k) c[2][k] = d.detailColor[k] * d.detailColorMul;
        c[2][3] = 1.0f;
        c[1][2] = d.detailIntensity;
        if (Z3D_TexturePresent(d.detailMask) && d.useDetailMask) {
            on[2] = 1;
            Z3D_BindMaterialTexture(p, 2, d.detailMask);
        }
    }
    Z3D_SetTexCoordTransform(p, d.uv, 0);
    return diffuse;
}

// Fills c[3][0], c[3][3], c[4][2], on[4] to on[9] and stages 3 to 8. The answer is true only when
// a bump texture was bound and its format is 11 or 19.
bool Z3D_FillBumpShininessPass(Z3D_PassPacket& p, const Z3D_OpaqueBlocks& blocks, float c[][4], int32_t on[]) {
    const Z3D_ShininessBlock& s = blocks.shininess;
    const Z3D_BumpBlock& b = blocks.bump;
    bool normalRA = false;
    if (Z3D_TexturePresent(b.texture) && b.useBump) {
        on[4] = 1;
        Z3D_BindMaterialTexture(p, 3, b.texture);
        if (Z3D_TexturePresent(b.detail) && b.useDetail) {
            on[5] = 1;
            Z3D_BindMaterialTexture(p, 4, b.detail);
            c[4][2] = b.detailIntensity;
        }
        // Depends on the bump texture but not on the bump detail. The same mask may be bound again
        // at stage 8 for shininess, each binding with its own switch.
        if (Z3D_TexturePresent(blocks.maskUv.detailMask) && b.useDetailMask) {
            on[6] = 1;
            Z3D_BindMaterialTexture(p, 5, blocks.maskUv.detailMask);
        }
        normalRA = b.texture->format == 11 || b.texture->format == 19;
    }
    if (Z3D_TexturePresent(s.texture) && s.useShininess) {
        on[7] = 1;
        Z3D_BindMaterialTexture(p, 6, s.texture);
        if (Z3D_TexturePresent(s.detail) && s.useDetail) {
            on[8] = 1;
            Z3D_BindMaterialTexture(p, 7, s.detail);
            c[3][3] = s.detailIntensity;
        }
        if (Z3D_TexturePresent(blocks.maskUv.detailMask) && s.useDetailMask) {
            on[9] = 1;
            Z3D_BindMaterialTexture(p, 8, blocks.maskUv.detailMask);
        }
    }
    // Written even without a shininess texture, since the multiplier applies on its own.
    c[3][0] = s.mul;
    return normalRA;
}

void Z3D_FillLightingPass(Z3D_PassPacket& p, const Z3D_LightingBlock& l, bool projected, float c5[4]) {
    c5[0] = l.specularPower;
    // The stored blur is scaled by 4: 0.25 is passed as 1.0.
    c5[1] = l.envSpecularBlur * 4.0f;
    c5[2] = l.fresnel;
    c5[3] = l.envSpecularInt;
    // While the current preset has a nonzero projObjectsMask, this slot carries 32 or 0 for
    // projected and the material's fresnel value is not passed.
    if (Z3D_Renderer* r = Z3D_GetRenderer())
        if (r->CurrentLightingPreset().projObjectsMask != 0) c5[2] = projected ? 32.0f : 0.0f;
    // No environment reflection variant without its intensity.
    if (l.envSpecularInt == 0.0f)
        if (const Z3D_ForwardLighting* f = Z3D_ForwardLighting::Global()) {
            // The 64-bit mask is split over two 32-bit words, the low half into word 2 and the
            // high half into word 3. Words 0 and 1 are left alone, unlike in Z3D_DisallowDefine.
            const uint64_t env = f->defines.boxEnv0 | f->defines.boxEnv1;
            p.andDefines[2] &= ~uint32_t(env);
            p.andDefines[3] &= ~uint32_t(env >> 32);
        }
}

void Z3D_DisallowDefine(Z3D_PassPacket& p, uint64_t define) {
    // The four words are two 64-bit masks, low word first, and the define is cleared from both.
    // Bit 33, for example, is bit 1 of words 1 and 3.
    for (uint32_t half = 0; half < 2; ++half) {
        p.andDefines[2 * half] &= ~uint32_t(define);
        p.andDefines[2 * half + 1] &= ~uint32_t(define >> 32);
    }
}

void Z3D_PutFades(Z3D_PassPacket& p, const uint32_t enables[3], const float fades[4]) {
    BOOL on[3];
    // Any nonzero enable becomes exactly 1.
    for (int i = 0; i < 3; ++i) on[i] = enables[i] ? 1 : 0;
    p.SetVertexBools(0, on, 3);
    // The bools are set even when all are off, but the record is added only when at least one fade
    // is on.
    if (!on[0] && !on[1] && !on[2]) return;
    Z3D_SphereRecord record;
    record.alpha = fades[1];
    record.beta = fades[2];
    record.gamma = fades[3];
    // One bit per enabled fade: enables 1, 0, 1 add bits 0 and 2, that is 5.
    for (int i = 0; i < 3; ++i)
        if (on[i]) record.flags |= uint8_t(1u << i);
    p.AddRecord(&record.header);
}

// ---- registry ----

void Z3D_RegisterMaterialTexture(Z3D_Texture* t) {
    // Does nothing while no registry exists.
    if (Z3D_TextureRegistry* r = g_Z3D_TextureRegistry) r->Register(t);
}

void Z3D_ReleaseMaterialTexture(Z3D_Texture*& field) {
    // The field is cleared before anything else, so releasing it again has no effect.
    Z3D_Texture* t = field;
    field = nullptr;
    if (!t) return;
    loa::Interface* loader = loa::GetInterface();
    // The reference count is asked for only when there is a loader and the texture came through
    // it. A count of 2 means another holder remains, so the texture stays registered.
    const bool last = !loader || (t->flags & Z3D_Texture::NotLoaded) || loader->GetRefCount(t) <= 1;
    if (last)
        if (Z3D_TextureRegistry* r = g_Z3D_TextureRegistry) r->Unregister(t);
    Z3D_DestroyTexture(t);
}

Z3D_Texture* Z3D_RegisteredTexture(uint32_t key) {
    const Z3D_TextureRegistry* r = g_Z3D_TextureRegistry;
    const loa::Interface* loader = loa::GetInterface();
    // Both empty keys, a missing registry and a missing loader give null.
    if (key == 0 || key == kNoKey || !r || !loader) return nullptr;
    const void* object = loader->Find(key);
    if (!object) return nullptr;
    // The loader's object has no type here. Only a match with a registry slot shows that it is a
    // texture, so a key of some other resource gives null instead of a wrong cast.
    for (Z3D_Texture* t : r->slots)
        if (t == object) return t;
    return nullptr;
}

Z3D_Texture* Z3D_RegisteredPresetTexture(Z3D_Texture* t) {
    // Registers only a texture whose slotIndex is still 0xFFFF, so repeated calls don't register
    // it twice. The argument is returned in every case, null included.
    if (t && t->slotIndex == 0xFFFF && !(t->flags & Z3D_Texture::NotLoaded)) Z3D_RegisterMaterialTexture(t);
    return t;
}

// ---- small pass helpers ----

Z3D_Texture* Z3D_MaterialFallbackTexture() {
    // The renderer keeps ownership; null without a renderer, and binding null leaves the stage as
    // it is.
    const Z3D_Renderer* r = Z3D_GetRenderer();
    return r ? r->whiteTexture : nullptr;
}

void Z3D_CollectTextures(GrowArray& resources, std::initializer_list<Z3D_Texture*> textures) {
    for (Z3D_Texture* t : textures)
        if (t) resources.Push(&t);
}

Z3D_SamplerState* Z3D_SamplerPreset(uint32_t index) {
    // Null when the renderer or its presets are missing; Z3D_BindPresetTexture then binds the
    // texture with a null sampler.
    const Z3D_Renderer* r = Z3D_GetRenderer();
    return r && r->Presets() ? r->Presets()->Sampler(index) : nullptr;
}

void Z3D_BindPresetTexture(Z3D_PassPacket& p, uint8_t stage, Z3D_Texture* t, uint32_t samplerPreset) {
    if (t) p.AddTexture(stage, Z3D_GpuOf(t), Z3D_SamplerPreset(samplerPreset));
}

void Z3D_PutUvDefine(Z3D_PassPacket& p, uint32_t words[4], uint64_t define) {
    // Call this once the packet has its transforms and before Z3D_ApplyDefines: the define goes
    // into words, not into the packet. Without transforms, words stay unchanged.
    if (Z3D_TransformBlock* t = p.Transforms()) {
        t->Classify();
        if (t->flags & Z3D_TransformBlock::FlagAnimated) Z3D_PutDefines(words, 0, define);
    }
}

void Z3D_ApplyDefines(Z3D_PassPacket& p, const uint32_t words[4]) {
    // Only adds bits, so defines set on the packet earlier remain and repeated calls do no harm.
    for (int k = 0; k < 4; ++k) p.orDefines[k] |= words[k];
}

float Z3D_GameTime() { return SYS_FrameTimer().gameTime; }

void Z3D_UnpackColourBytes(uint32_t word, float out[4]) {
    // The lowest byte comes first: 0xFF000080 gives about 0.502, 0, 0 and 1.
    for (int k = 0; k < 4; ++k) out[k] = float((word >> (8 * k)) & 0xFF) * (1.0f / 255.0f);
}
