/*
 * Turns the parameters of an opaque surface with holes into pass packets for two shader effects.
 * Setters and Load store values; GetPasses calls Prepare, and BuildPasses has BuildMain and
 * BuildPrepass translate them into constants, textures and define bits. Slots 0 and 1 hold the
 * main pass and its pre-pass, slots 2 and 3 the same pair for the inside. A hole is set up in the
 * slot at holeCount by SetIntParam and comes into use only when SetPointerParam delivers its
 * matrix. Shader ids are copied into packets at build time, so ResolveShaders has to run first.
 */
#include "render/materials/BasicOpaqueHole.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/GrowArray.h"
#include "core/StreamReader.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/RenderUtil.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"

namespace {

using Hole = Z3D_BasicOpaqueHoleMaterial;

const char* const kTechniques[] = {"tech_CreateGBufMono", "tech_ForwardRender"};
// Same order as the enum Define, which indexes the resolved bits. The assert below checks the
// count only, so a swapped pair would compile and select the wrong shader variant. HOLE_1 to
// HOLE_4 must stay consecutive, because BuildMain computes Hole1 + i.
const char* const kDefines[] = {"USE_COLOR2_MOD", "USE_UV_TRANSFORM", "USE_NORMAL_RA", "USE_INSTANCECOLOR",
                                "USE_SHININESS_TEXTURE", "USE_BUMP_TEXTURE", "USE_SHININESS", "USE_EMISSIVE_TEXTURE",
                                "USE_FRESNEL", "INSIDE_HOLE", "OUTSIDE_HOLE", "HOLE_1", "HOLE_2", "HOLE_3", "HOLE_4",
                                "USE_TILING"};
static_assert(sizeof(kDefines) / sizeof(kDefines[0]) == Hole::DefineCount);
// Looked up in the pre-pass effect, so HOLE_1 here is resolved apart from the HOLE_1 above and the
// two bits must not be mixed. The order is that of PrepassDefine.
const char* const kPrepassDefines[] = {"HOLE_1", "HOLE_2", "HOLE_3", "HOLE_4", "USE_TILING", "OUTPUT_COLORZ"};
static_assert(sizeof(kPrepassDefines) / sizeof(kPrepassDefines[0]) == Hole::PrepassDefineCount);

// The main effect through the base; the pre-pass effect, its technique and
// defines beside it.
class HoleTemplate final : public Z3D_MaterialTemplate {
public:
    HoleTemplate() : Z3D_MaterialTemplate(kTechniques, 2, kDefines, Hole::DefineCount) {}
    void Init() override {
        Z3D_MaterialTemplate::Init();
        prepassEffect = Unresolved;
        prepassTechnique = NoTechnique;
        std::memset(prepassDefines, 0, sizeof prepassDefines);
    }
    // ResolveAll looks at effectId alone to decide whether a template still needs its shaders, so
    // the pre-pass effect has to be resolved in this same call.
    void ResolveShaders() override {
        Z3D_MaterialTemplate::ResolveShaders();
        prepassEffect = Z3D_FindEffect("material/zPrepassHole.fx");
        // The technique and the defines are looked up by the effect's id, so the effect has to be
        // found first.
        prepassTechnique = Z3D_FindTechnique(prepassEffect, "tech_Holes");
        for (uint32_t i = 0; i < Hole::PrepassDefineCount; ++i)
            prepassDefines[i] = Z3D_ShaderDefine::Find(prepassEffect, kPrepassDefines[i]);
    }
    const char* GetClassName() const override { return "Z3D_material_BasicOpaqueHole"; }
    const char* GetDisplayName() const override { return "Basic Opaque with Holes"; }
    // A failed allocation gives null instead of throwing; Clone checks for it.
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Hole; }
    uint32_t GetCategory() const override { return 0x20000009; }
    const char* GetEffectFile() const override { return "material/basicOpaqueHole.fx"; }

    uint8_t prepassEffect = Unresolved;
    uint8_t prepassTechnique = NoTechnique;
    uint64_t prepassDefines[Hole::PrepassDefineCount] = {};
} g_holeTemplate;

bool Present(const Z3D_Texture* t) { return Z3D_TexturePresent(t); }

// Stands in for a texture that is not present, and is itself null while there is no renderer.
Z3D_Texture* Fallback() {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    return r ? r->whiteTexture : nullptr;
}

}  // namespace

Z3D_MaterialTemplate& Z3D_BasicOpaqueHoleTemplate() { return g_holeTemplate; }
Z3D_MaterialTemplate& Z3D_BasicOpaqueHoleMaterial::GetTemplate() const { return g_holeTemplate; }

// Each slot starts as a red hole of kind 0 with an identity matrix, so a hole given nothing but a
// matrix is still fully defined.
Z3D_BasicOpaqueHoleMaterial::Z3D_BasicOpaqueHoleMaterial() {
    for (uint32_t i = 0; i < MaxHoles; ++i) {
        holeMatrices[i] = mth::Matrix4::Identity();
        const float record[4] = {1, 0, 0, 0};
        std::memcpy(holeRecords[i], record, sizeof record);
    }
}

// Holes, their colours and the tiling keep their values; of this class's own fields only the
// shininess source and the emissive group go back to defaults.
void Z3D_BasicOpaqueHoleMaterial::SetDefaults() {
    shininessFromDiffuse = useEmissive = 0;
    emissive = nullptr;
    emissiveIntensity = 0.0f;
    emissiveUv.Reset();
    Z3D_BasicOpaqueMaterial::SetDefaults();
}

void Z3D_BasicOpaqueHoleMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer()) {
        Z3D_ReleaseMaterialTexture(holeTexture);
        Z3D_ReleaseMaterialTexture(emissive);
    }
    // Done whether or not the textures are released. The base call has to stay last: Destroy in
    // the root class ends with delete this, after which no member may be touched.
    emissiveUv.ClearModifiers();
    Z3D_BasicOpaqueMaterial::Destroy(releaseTextures);
}

void Z3D_BasicOpaqueHoleMaterial::RegisterTextures() {
    Z3D_BasicOpaqueMaterial::RegisterTextures();
    Z3D_RegisterMaterialTexture(emissive);
    Z3D_RegisterMaterialTexture(holeTexture);
}

void Z3D_BasicOpaqueHoleMaterial::CollectResources(GrowArray& resources) const {
    Z3D_BasicOpaqueMaterial::CollectResources(resources);
    // Push is given the address of the pointer, as the array that AddResourceRefs makes holds
    // elements of pointer size and reads them back as pointers.
    for (Z3D_Texture* t : {emissive, holeTexture})
        if (t) resources.Push(&t);
}

void Z3D_BasicOpaqueHoleMaterial::CopyParameters(const Z3D_Material& same) {
    Z3D_BasicOpaqueMaterial::CopyParameters(same);
    // The cast holds because CopyFrom compares the class names before it calls this. Textures are
    // copied as bare pointers; CopyFrom adds the references afterwards, if asked, through
    // CollectResources, so a new texture field belongs in both methods.
    const auto& o = static_cast<const Hole&>(same);
    shininessFromDiffuse = o.shininessFromDiffuse;
    useEmissive = o.useEmissive;
    emissive = o.emissive;
    emissiveIntensity = o.emissiveIntensity;
    emissiveUv.CopyFrom(o.emissiveUv);
    // The whole arrays are copied, not just the first holeCount entries, so a hole still being set
    // up in the next slot carries over too.
    std::copy(std::begin(o.holeMatrices), std::end(o.holeMatrices), holeMatrices);
    std::memcpy(holeRecords, o.holeRecords, sizeof holeRecords);
    std::memcpy(holeTiles, o.holeTiles, sizeof holeTiles);
    holeCount = o.holeCount;
    std::memcpy(holeExtra, o.holeExtra, sizeof holeExtra);
    std::memcpy(colourA, o.colourA, sizeof colourA);
    colourIntensity = o.colourIntensity;
    std::memcpy(colourB, o.colourB, sizeof colourB);
    holeTexture = o.holeTexture;
    useHoles = o.useHoles;
    outside = o.outside;
    tiling = o.tiling;
    tileRows = o.tileRows;
    tileColumns = o.tileColumns;
}

// ---- passes ----

uint32_t Z3D_BasicOpaqueHoleMaterial::GetPassCount() const {
    // Counts what was really built: a failed allocation leaves its slot null. Without the first
    // pair nothing is drawn, and an incomplete inside pair is left out as a whole, so slots 0 to
    // count - 1 are always filled.
    if (!passes[0] || !passes[1]) return 0;
    return passes[2] && passes[3] ? 4 : 2;
}

uint32_t Z3D_BasicOpaqueHoleMaterial::GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity) {
    // Has to come before GetPassCount, which reads the slots that a rebuild may fill or empty.
    Prepare(nullptr);
    // Main passes leave the depth pre-pass bits out, pre-passes the others.
    static constexpr uint32_t kLeaveOut[PassSlots] = {0x22, 0x40, 0x22, 0x40};
    const uint32_t count = GetPassCount();
    uint32_t n = 0;
    for (uint32_t i = 0; i < count && n < capacity; ++i) {
        out[n] = passes[i];
        // With effectiveFlags 0x62, a main pass gets 0x40 and a pre-pass 0x22. When capacity is
        // smaller than the pass count, the later passes are dropped and the answer is the number
        // written.
        flagMasks[n] = effectiveFlags & ~kLeaveOut[i];
        ++n;
    }
    return n;
}

void Z3D_BasicOpaqueHoleMaterial::BuildPasses() {
    // One description of the emissive transform serves every packet built here: room for its
    // operations, and for a matrix when the mode is 1.
    const Z3D_TransformSlotDesc need{emissiveUv.count, emissiveUv.mode == 1 ? 1u : 0u};
    BuildMain(0, false, need);
    BuildPrepass(1, false, need);
    if (HolesActive()) {
        BuildMain(2, true, need);
        BuildPrepass(3, true, need);
    } else {
        // Drops the inside pair left from an earlier build, otherwise GetPassCount would go on
        // answering 4 after the holes are gone.
        for (uint32_t i : {2u, 3u}) SetPass(i, nullptr);
    }
}

// Pixel rows: the shininess factor in 3, lighting in 5, hole colour and emissive intensity in 6,
// hole records in 7 to 10, tile rectangles in 11 to 14. Vertex rows 1 to 8 hold two matrix rows
// for each hole. They are gathered in local zeroed arrays and handed over at the end, so a row
// without a value is sent as zero.
void Z3D_BasicOpaqueHoleMaterial::BuildMain(uint32_t index, bool inside, const Z3D_TransformSlotDesc& need) {
    Z3D_PassPacketLayout layout;
    layout.textures = 4;
    layout.vertexFloats = 9;
    layout.pixelFloats = 15;
    layout.pixelBools = 12;
    layout.transformSlots = (need.operationCapacity || need.hasMatrix) ? 1 : 0;
    layout.slots = &need;
    Z3D_PassPacket* p = ReallocPass(index, layout);
    // ReallocPass has already stored the null in the slot, so GetPassCount leaves this pass out.
    if (!p) return;
    const HoleTemplate& t = g_holeTemplate;
    auto define = [](Define d) { return g_holeTemplate.Define(d); };
    float c[15][4] = {};
    float v[9][4] = {};
    BOOL on[12] = {};
    uint32_t defines[4] = {};
    Z3D_Renderer* r = Z3D_GetRenderer();
    // True only with a renderer, which is why r can be used without another check on the next
    // line.
    const bool forward = r && r->forwardShading == 1;
    if (forward) p->SetBlendState(r->GetBlendState(0));
    p->effect = t.effectId;
    p->technique = t.Technique(forward ? ForwardRender : CreateGBufMono);

    const bool diffuse = Z3D_FillDiffusePass(*p, blocks.diffuse, Fallback(), c, on);
    if (useInstanceColor) {
        Z3D_PutDefines(defines, 0, define(InstanceColor));
        if (forward) Z3D_PutDefines(defines, 1, define(InstanceColor));
    }
    if (Present(blocks.bump.texture) && blocks.bump.useBump) {
        Z3D_BindMaterialTexture(*p, 3, blocks.bump.texture);
        Z3D_PutDefines(defines, 0, define(BumpTexture));
        Z3D_PutDefines(defines, 1, define(BumpTexture));
        const uint32_t format = blocks.bump.texture->format;
        if (format == 11 || format == 19) Z3D_PutDefines(defines, 1, define(NormalRA));
    }
    c[3][0] = blocks.shininess.mul;
    if (blocks.shininess.useShininess) {
        Z3D_PutDefines(defines, 1, define(Shininess));
        // Reading shininess from the diffuse texture needs the diffuse pass to have reported
        // success above.
        if (shininessFromDiffuse && diffuse) Z3D_PutDefines(defines, 1, define(ShininessTexture));
    }
    // A fresnel value of 1 or more leaves the define out; 0.5 sets it.
    if (blocks.lighting.fresnel < 1.0f) Z3D_PutDefines(defines, 1, define(Fresnel));
    Z3D_FillLightingPass(*p, blocks.lighting, (flags & FlagProjected) != 0, c[5]);
    // GetAlphaTestTexture of this class answers no texture, so this clears the depth mask and sets
    // the alpha reference to 0.5. It also switches the packet on or off by LayerDisabled.
    FinishPass(*p, *this);

    // Tests for active holes, not for inside, so the outer pass gets the same hole data as the
    // inside pass.
    if (HolesActive()) {
        // SetPointerParam stops at MaxHoles, but holeCount is a public field; the clamp keeps the
        // rows below within their arrays.
        const uint32_t n = std::min(holeCount, MaxHoles);
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t h = define(Define(Hole1 + i));
            Z3D_PutDefines(defines, 0, h);
            Z3D_PutDefines(defines, 1, h);
            for (int k = 0; k < 4; ++k) {
                // Only the first two matrix rows are passed on. Hole 2 fills rows 5 and 6, hole 3
                // rows 7 and 8, the last of the nine.
                v[1 + 2 * i][k] = holeMatrices[i].m[0][k];
                v[2 + 2 * i][k] = holeMatrices[i].m[1][k];
            }
            std::memcpy(c[7 + i], holeRecords[i], sizeof c[0]);
            if (tiling) TileRectangle(holeTiles[i], c[11 + i]);
        }
        if (tiling) Z3D_PutDefines(defines, 1, define(Tiling));
        Z3D_BindMaterialTexture(*p, 11, Present(holeTexture) ? holeTexture : Fallback());
        // Stops at three components because the fourth of this row carries the emissive intensity.
        // Red 1 with intensity 2 gives 2; nothing is clamped here.
        for (int k = 0; k < 3; ++k) c[6][k] = colourA[k] * colourIntensity;
    }
    // An intensity of exactly 0 leaves out the define, the texture and the transform together.
    if (useEmissive && emissive && emissiveIntensity != 0.0f) {
        Z3D_PutDefines(defines, 1, define(EmissiveTexture));
        c[6][3] = emissiveIntensity;
        Z3D_BindMaterialTexture(*p, 1, Present(emissive) ? emissive : Fallback());
        Z3D_SetTexCoordTransform(*p, emissiveUv, 0);
        // There may be no block, since the layout asks for a transform slot only when emissiveUv
        // has operations or a matrix. Classify runs before the flags are read, and after the
        // transform has been put in.
        if (Z3D_TransformBlock* b = p->Transforms()) {
            b->Classify();
            if (b->flags & Z3D_TransformBlock::FlagAnimated) Z3D_PutDefines(defines, 0, define(UvTransform));
        }
    }
    if (inside) {
        p->winding |= 1;
        Z3D_PutDefines(defines, 1, define(InsideHole));
    } else {
        // Cleared explicitly, because the packet may be one kept from an earlier build.
        // OutsideHole is for the outer pass alone.
        p->winding &= uint8_t(~1u);
        if (outside) Z3D_PutDefines(defines, 1, define(OutsideHole));
    }
    // Merged rather than assigned, so bits already in the packet stay.
    for (int k = 0; k < 4; ++k) p->orDefines[k] |= defines[k];
    // In the deferred case without holes these rows are not sent. With 14 as the start, hole 0
    // lands at 15 and 16.
    if (forward || HolesActive()) p->SetVertexConstants(14, v[0], 9);
    p->SetPixelConstants(0, c[0], 15);
    p->SetPixelBools(0, on, 12);
    p->Touch();
}

// Packs the holes differently from BuildMain: there is no leading vertex row, and pixel rows 0 to
// 3 are the records, 4 to 7 the tile rectangles. Hole 3 therefore uses vertex rows 6 and 7 and
// pixel rows 3 and 7. A change to the hole data has to be made in both methods.
void Z3D_BasicOpaqueHoleMaterial::BuildPrepass(uint32_t index, bool inside, const Z3D_TransformSlotDesc& need) {
    Z3D_PassPacketLayout layout;
    layout.textures = 1;
    layout.vertexFloats = 8;
    layout.pixelFloats = 8;
    layout.transformSlots = (need.operationCapacity || need.hasMatrix) ? 1 : 0;
    layout.slots = &need;
    Z3D_PassPacket* p = ReallocPass(index, layout);
    if (!p) return;
    const HoleTemplate& t = g_holeTemplate;
    float c[8][4] = {};
    float v[8][4] = {};
    uint32_t defines[4] = {};
    const Z3D_Renderer* r = Z3D_GetRenderer();
    p->effect = t.prepassEffect;
    p->technique = t.prepassTechnique;
    if (HolesActive()) {
        const uint32_t n = std::min(holeCount, MaxHoles);
        for (uint32_t i = 0; i < n; ++i) {
            Z3D_PutDefines(defines, 0, t.prepassDefines[PreHole1 + i]);
            Z3D_PutDefines(defines, 1, t.prepassDefines[PreHole1 + i]);
            for (int k = 0; k < 4; ++k) {
                v[2 * i][k] = holeMatrices[i].m[0][k];
                v[1 + 2 * i][k] = holeMatrices[i].m[1][k];
            }
            std::memcpy(c[i], holeRecords[i], sizeof c[0]);
            if (tiling) TileRectangle(holeTiles[i], c[4 + i]);
        }
        if (tiling) Z3D_PutDefines(defines, 1, t.prepassDefines[PreTiling]);
    }
    // Bound even when no hole is active, unlike in BuildMain.
    Z3D_BindMaterialTexture(*p, 1, Present(holeTexture) ? holeTexture : Fallback());
    if (inside)
        p->winding |= 1;
    else
        p->winding &= uint8_t(~1u);
    if (r && r->forwardShading == 1) {
        Z3D_PutDefines(defines, 0, t.prepassDefines[OutputColorZ]);
        Z3D_PutDefines(defines, 1, t.prepassDefines[OutputColorZ]);
    }
    for (int k = 0; k < 4; ++k) p->orDefines[k] |= defines[k];
    p->SetVertexConstants(7, v[0], 8);
    p->SetPixelConstants(0, c[0], 8);
    // Comes last here, so the Touch inside it follows the constants; BuildMain calls it early and
    // therefore touches the packet again itself.
    FinishPass(*p, *this);
}

void Z3D_BasicOpaqueHoleMaterial::TileRectangle(uint32_t tile, float out[4]) const {
    // Multiplied in 64 bits, since 65536 by 65536 would wrap to 0 in 32. Both counts must be at
    // least 1, which Load ensures for stored values.
    const uint64_t cells = uint64_t(tileRows) * tileColumns;
    const uint32_t t = uint32_t(std::min<uint64_t>(tile, cells - 1));
    // Tiles are numbered from the top left, row by row, while v grows from the bottom. In a 4 by 4
    // atlas tile 5 is column 1, two rows above the bottom one, giving 0.25, 0.5, 0.5, 0.75. Tile
    // 20 is held to 15 and gives 0.75, 1, 0, 0.25.
    const uint32_t column = t % tileColumns, fromBottom = tileRows - 1 - t / tileColumns;
    out[0] = float(column) / float(tileColumns);
    out[1] = float(column + 1) / float(tileColumns);
    out[2] = float(fromBottom) / float(tileRows);
    out[3] = float(fromBottom + 1) / float(tileRows);
}

int Z3D_BasicOpaqueHoleMaterial::GetTileTransform(mth::Matrix4& m, uint32_t tile) const {
    // The matrix is left untouched in this case, so the caller has to look at the answer.
    if (!tiling) return 0;
    float rect[4];
    TileRectangle(tile, rect);
    std::memset(m.m, 0, sizeof m.m);
    // Scale on the diagonal and offset in the last row, for row vectors. Tile 5 of a 4 by 4 atlas
    // gets scale 0.25 and offset 0.25, 0.5, which takes the corner (1, 1) to (0.5, 0.75).
    m.m[0][0] = 1.0f / float(tileColumns);
    m.m[1][1] = 1.0f / float(tileRows);
    m.m[3][0] = rect[0];
    m.m[3][1] = rect[2];
    return 1;
}

// Holes of kind 0 before those of kind 1, in their order otherwise; each
// hole's matrix, record and tile move together, and only the holes in use.
void Z3D_BasicOpaqueHoleMaterial::SortHoles() {
    const uint32_t n = std::min(holeCount, MaxHoles);
    uint32_t order[MaxHoles] = {0, 1, 2, 3};
    // Sorts indices, not holes: kinds 1, 0, 1, 0 give the order 1, 3, 0, 2. The stable sort is
    // what keeps holes of one kind in the order they were added.
    std::stable_sort(order, order + n, [this](uint32_t a, uint32_t b) { return holeRecords[a][3] < holeRecords[b][3]; });
    // Gathered into copies first, because writing in place would overwrite holes that are still to
    // be moved.
    mth::Matrix4 matrices[MaxHoles];
    float records[MaxHoles][4];
    uint32_t tiles[MaxHoles];
    for (uint32_t i = 0; i < n; ++i) {
        matrices[i] = holeMatrices[order[i]];
        std::memcpy(records[i], holeRecords[order[i]], sizeof records[i]);
        tiles[i] = holeTiles[order[i]];
    }
    for (uint32_t i = 0; i < n; ++i) {
        holeMatrices[i] = matrices[i];
        std::memcpy(holeRecords[i], records[i], sizeof records[i]);
        holeTiles[i] = tiles[i];
    }
}

// ---- parameters ----

int Z3D_BasicOpaqueHoleMaterial::SetFloatParam(uint32_t id, float value) {
    // Emissive ids are handled here only while useEmissive is on; otherwise they go to the base.
    // Id 0x1000002 sets the intensity, and other low halves go to emissiveUv.
    if (useEmissive && (id & IdEmissive)) {
        if ((id & 0xFFFF) == 2) {
            emissiveIntensity = value;
            return 1;
        }
        return emissiveUv.SetParam(id & 0xFFFF, value) ? 1 : 0;
    }
    return Z3D_BasicOpaqueMaterial::SetFloatParam(id, value);
}

int Z3D_BasicOpaqueHoleMaterial::SetFloat4Param(uint32_t id, float a, float b, float c, float d) {
    float* colour = id == 0xb0040 ? colourA : id == 0xb0080 ? colourB : nullptr;
    if (!colour) return Z3D_BasicOpaqueMaterial::SetFloat4Param(id, a, b, c, d);
    // The first and third arguments change places: blue arrives first but red is stored first. (0,
    // 0.5, 1, 1) is kept as red 1, green 0.5, blue 0.
    colour[2] = a;
    colour[1] = b;
    colour[0] = c;
    colour[3] = d;
    return 1;
}

int Z3D_BasicOpaqueHoleMaterial::GetIntParam(uint32_t id) const {
    switch (id) {
        // Counts finished holes only; one still waiting for its matrix is not included.
        case 0xb0020: return int(holeCount);
        case 0xb0040: return int(MTH_PackColor(colourA));
        case 0xb0080: return int(MTH_PackColor(colourB));
        default: return -1;
    }
}

int Z3D_BasicOpaqueHoleMaterial::SetIntParam(uint32_t id, int value) {
    // Hole ids write to the slot at holeCount, the hole being set up. With four holes in use there
    // is no such slot, and these ids are answered with 1 but change nothing.
    const bool room = holeCount < MaxHoles;
    switch (id) {
        case 0xb0001:
            if (!room) return 1;
            // Takes the colour from colourB, so 0xb0080 has to be sent before this id and a colour
            // by 0xb0100 after it, or it is overwritten. An unknown kind answers 0 with the colour
            // already copied and the old kind kept.
            std::memcpy(holeRecords[holeCount], colourB, 3 * sizeof(float));
            if (value == 0xb0004 || value == 0xb0008) {
                holeRecords[holeCount][3] = value == 0xb0004 ? 1.0f : 0.0f;
                return 1;
            }
            return 0;
        case 0xb0002:
            // Stored unchecked; TileRectangle holds it to the atlas, so -1 becomes a huge number
            // and ends up as the last tile.
            if (room) holeTiles[holeCount] = uint32_t(value);
            return 1;
        case 0xb0040: MTH_UnpackColor(uint32_t(value), colourA); return 1;
        case 0xb0080: MTH_UnpackColor(uint32_t(value), colourB); return 1;
        case 0xb0100:
            if (room) {
                float rgba[4];
                MTH_UnpackColor(uint32_t(value), rgba);
                // Three floats only: the fourth of a record is the hole's kind, which the alpha
                // must not replace.
                std::memcpy(holeRecords[holeCount], rgba, 3 * sizeof(float));
            }
            return 1;
        default: break;
    }
    if (id & IdEmissive) return emissiveUv.SetIntParam(id & 0xFFFF, value) ? 1 : 0;
    return Z3D_BasicOpaqueMaterial::SetIntParam(id, value);
}

int Z3D_BasicOpaqueHoleMaterial::SetPointerParam(uint32_t id, const void* data, uint32_t size) {
    if (id != 0xb0010) return 0;
    // A value of another size is no matrix; the id is still answered.
    if (holeCount < MaxHoles && data && size == sizeof(mth::Matrix4)) {
        std::memcpy(&holeMatrices[holeCount], data, sizeof(mth::Matrix4));
        // Counted before sorting, so that the new hole takes part. Adding kind 0 to holes of kinds
        // 0, 1 puts it second. Kind, colour and tile must be set before the matrix, as later calls
        // address the next slot.
        ++holeCount;
        SortHoles();
    }
    return 1;
}

// ---- stored form ----

bool Z3D_BasicOpaqueHoleMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    Z3D_DiffuseBlock& d = blocks.diffuse;
    r.Texture(d.texture);
    r.U32(d.useDiffuse, "mt_DiffuseData.mb_UseDiffuse");
    r.Colour(d.color, "mt_DiffuseData.m4f_DiffuseColor");
    r.F32(d.colorMul, "mt_DiffuseData.mf_DiffuseColorMul");
    if (version == 5) {
        // Read into a local only to move the stream past it.
        Z3D_UVTransform dropped;
        r.Uv(dropped);
    }
    r.U32(blocks.shininess.useShininess, "mt_ShininessData.mb_UseShininess");
    r.U32(shininessFromDiffuse, "mb_ShininessFromDiffuse");
    r.F32(blocks.lighting.specularPower, "mt_LightingData.mf_SpecularPower");
    r.F32(blocks.shininess.mul, "mt_ShininessData.mf_ShininessMul");
    r.F32(blocks.lighting.envSpecularInt, "mt_LightingData.mf_EnvSpecularInt");
    r.F32(blocks.lighting.envSpecularBlur, "mt_LightingData.mf_EnvSpecularBlur");
    r.F32(blocks.lighting.fresnel, "mt_LightingData.mf_Fresnel");
    r.Texture(blocks.bump.texture);
    r.U32(blocks.bump.useBump, "mt_BumpData.mb_UseBump");
    if (version >= 6) {
        r.Texture(emissive);
        r.U32(useEmissive, "mb_UseEmissive");
        r.F32(emissiveIntensity, "mf_EmissiveIntensity");
        r.Uv(emissiveUv);
    }
    r.Texture(holeTexture);
    // Holes themselves are not stored, only the settings around them; the matrices arrive through
    // SetPointerParam.
    r.U32(useHoles, "mb_UseHoles");
    r.U32(outside, "mb_Outside");
    r.Colour(colourA, "m4f_ColorA");
    r.F32(colourIntensity, "mf_ColorIntensity");
    r.Colour(colourB, "m4f_ColorB");
    if (version < 7) r.Skip(4);
    if (version >= 8) {
        r.U32(tiling, "mb_UseTiling");
        r.U32(tileRows, "mu32_TileRows");
        r.U32(tileColumns, "mu32_TileColumns");
    }
    // The tile rectangles divide by them.
    if (tileRows == 0) tileRows = 1;
    if (tileColumns == 0) tileColumns = 1;
    // Asked once at the end, so on false some fields may already have been changed.
    return r.Ok();
}
