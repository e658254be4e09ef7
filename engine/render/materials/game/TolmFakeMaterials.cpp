/*
 * Implements four fake surfaces and a map border mask as one class driven by a table, and a sphere
 * impostor with three modes. The kind indexes both the table and the template array, and so picks
 * shader, flags, sampler, blend state and constants; the mask has no shader and produces no
 * passes. Both classes build a single pass in BuildPasses and refresh its changing constants in
 * Prepare, from the game time and the world viewer link. That link may be null, so each use is
 * guarded.
 */
#include "render/materials/game/TolmFakeMaterials.h"

#include <cstring>
#include <new>

#include "core/GrowArray.h"
#include "core/StreamReader.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/materials/MaterialBlocks.h"
#include "render/materials/WorldViewerLink.h"

namespace {

using Kind = Z3D_TolmFakeSurfaceMaterial::Kind;

// One row per kind. A null technique makes the template register none at all.
struct FakeClass {
    const char* name;
    const char* display;
    const char* effect;  // null: no shader at all
    const char* technique;
    uint32_t category, provided, excluded;
    // The first number counts four-float pixel rows. It may not exceed 2, the size of the arrays
    // TimeConstants fills, and 0 skips the constant upload.
    uint32_t constants, samplerPreset, blend;
};

// Rows stand in Kind order, since they are looked up by kind. Soft ground and lava take one
// constant row, water two, ground and mask none.
const FakeClass kFake[Z3D_TolmFakeSurfaceMaterial::KindCount] = {
    {"Z3D_material_Tolm_FakeSoftground", "Tolm Fake Softground Material", "tolm/FakeSoftground.fx",
     "tech_RenderFakeSoftground", 0x20000002, 0x800000, 8, 1, 2, 0},
    {"Z3D_material_Tolm_FakeLava", "Tolm Fake Lava Material", "tolm/FakeLava.fx", "tech_RenderFakeLava", 0x20000001,
     0x200000, 0xa, 1, 6, 34},
    {"Z3D_material_Tolm_FakeWater", "Tolm Fake Water Material", "tolm/FakeWater.fx", "tech_RenderWaterZBuffer",
     0x20000001, 4, 0xa, 2, 6, 34},
    {"Z3D_material_Tolm_FakeGround", "Tolm Fake Ground Material", "tolm/FakeGround.fx", "tech_RenderZGBuffer",
     0x20000001, 0x2000, 8, 0, 6, 0},
    {"Z3D_material_Tolm_MapBorderMask", "Tolm Map Border Mask Material", nullptr, nullptr, 0x20000001, 0, 0, 0, 0, 0},
};

// The base class receives the address of the row's technique pointer as a list of one. That works
// because kFake has static storage, and because it is constant data it is ready before the g_fake
// constructors run.
class FakeTemplate final : public Z3D_MaterialTemplate {
public:
    explicit FakeTemplate(Kind k)
        : Z3D_MaterialTemplate(kFake[k].technique ? &kFake[k].technique : nullptr, kFake[k].technique ? 1 : 0,
                               nullptr, 0),
          kind_(k) {}
    const char* GetClassName() const override { return kFake[kind_].name; }
    const char* GetDisplayName() const override { return kFake[kind_].display; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_TolmFakeSurfaceMaterial(kind_); }
    uint32_t GetCategory() const override { return kFake[kind_].category; }
    const char* GetEffectFile() const override { return kFake[kind_].effect; }

private:
    Kind kind_;
};

// Must follow Kind order as well: GetTemplate and BuildPasses index this array directly with the
// kind.
FakeTemplate g_fake[Z3D_TolmFakeSurfaceMaterial::KindCount] = {
    FakeTemplate(Z3D_TolmFakeSurfaceMaterial::Softground), FakeTemplate(Z3D_TolmFakeSurfaceMaterial::Lava),
    FakeTemplate(Z3D_TolmFakeSurfaceMaterial::Water), FakeTemplate(Z3D_TolmFakeSurfaceMaterial::Ground),
    FakeTemplate(Z3D_TolmFakeSurfaceMaterial::MapBorder)};

const char* const kImpostorTechniques[] = {"tech_RenderSphereImpostor"};
// Positions correspond to LavaDefine, WaterDefine and WaterDepthTransparency, the indices
// BuildPasses passes to Define.
const char* const kImpostorDefines[] = {"LAVA", "WATER", "USE_WATER_DEPTH_TRANSPARENCY"};

class ImpostorTemplate final : public Z3D_MaterialTemplate {
public:
    ImpostorTemplate() : Z3D_MaterialTemplate(kImpostorTechniques, 1, kImpostorDefines, 3) {}
    const char* GetClassName() const override { return "Z3D_material_Tolm_SphereImpostor"; }
    const char* GetDisplayName() const override { return "Tolm Sphere Impostor Material"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_TolmSphereImpostorMaterial; }
    uint32_t GetCategory() const override { return 0x20000002; }
    const char* GetEffectFile() const override { return "tolm/SphereImpostor.fx"; }
} g_impostor;

// Run before the sphere's pass: the colour buffer into the background
// target its stage 2 shows.
void CaptureSphereBackground() {
    // Does nothing unless the renderer has feature bit 0 set and the world viewer supplies a
    // capture callback.
    const Z3D_Renderer* r = Z3D_GetRenderer();
    if (r && (r->featureFlags & 1) && g_Z3D_WorldViewerLink && g_Z3D_WorldViewerLink->captureSphereBackground)
        g_Z3D_WorldViewerLink->captureSphereBackground();
}

}  // namespace

// A kind at or beyond KindCount gets entry 0, the soft ground template, instead of a read past the
// array.
Z3D_MaterialTemplate& Z3D_TolmFakeTemplate(Kind kind) { return g_fake[kind < Kind::KindCount ? uint32_t(kind) : 0u]; }
Z3D_MaterialTemplate& Z3D_TolmSphereImpostorTemplate() { return g_impostor; }

// ---- fake surfaces and the map border mask ----

Z3D_MaterialTemplate& Z3D_TolmFakeSurfaceMaterial::GetTemplate() const { return g_fake[kind]; }

// Leaves the kind and the texture as they are; the kind decides which table row the object uses,
// so a reset does not turn it into another material.
void Z3D_TolmFakeSurfaceMaterial::SetDefaults() {
    option = 0;
    word = 0;
    for (float& v : values) v = 1.0f;
    extra = speed = 1.0f;
    Z3D_Material::SetDefaults();
}

uint32_t Z3D_TolmFakeSurfaceMaterial::GetProvidedFlags() const {
    // The mask leaves its flag word as it is.
    return kind == MapBorder ? flags : kFake[kind].provided;
}

uint32_t Z3D_TolmFakeSurfaceMaterial::GetExcludedFlags() const { return kFake[kind].excluded; }

void Z3D_TolmFakeSurfaceMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer()) Z3D_ReleaseMaterialTexture(texture);
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_TolmFakeSurfaceMaterial::RegisterTextures() { Z3D_RegisterMaterialTexture(texture); }

void Z3D_TolmFakeSurfaceMaterial::CollectResources(GrowArray& resources) const {
    Z3D_CollectTextures(resources, {texture});
}

// The mask reports 0 passes and writes nothing to either output array.
uint32_t Z3D_TolmFakeSurfaceMaterial::GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity) {
    return kind == MapBorder ? 0 : Z3D_Material::GetPasses(out, flagMasks, capacity);
}

// The kind is not copied, so both objects should already be of the same kind; the cast itself
// cannot tell the five apart.
void Z3D_TolmFakeSurfaceMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_TolmFakeSurfaceMaterial&>(same);
    option = o.option;
    texture = o.texture;
    word = o.word;
    std::memcpy(values, o.values, sizeof values);
    extra = o.extra;
    speed = o.speed;
}

bool Z3D_TolmFakeSurfaceMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t v = 0;
    r.U32(v, "version");
    r.PlainTexture(texture);
    for (float& x : values) r.F32(x, "value");
    r.U32(word, "word");
    // Soft ground and lava store a speed in any version, water from version 1 on, ground and mask
    // not at all. Where it is missing, the speed keeps its earlier value, 1 by default.
    if (kind == Softground || kind == Lava || (kind == Water && v != 0)) r.F32(speed, "speed");
    if (kind == MapBorder && v >= 1) r.U32(option, "option");
    return r.Ok();
}

// Row 0 holds game time, water time, 0 and speed; row 1 holds the four water values. The water
// entries stay 0 for the other kinds and when there is no world viewer.
void Z3D_TolmFakeSurfaceMaterial::TimeConstants(float c[2][4]) const {
    const Z3D_WorldViewerLink* w = g_Z3D_WorldViewerLink;
    // As a parameter, c is a pointer to rows, so sizeof c would give the pointer's size. Two times
    // sizeof c[0] clears the full 32 bytes.
    std::memset(c, 0, 2 * sizeof c[0]);
    c[0][0] = Z3D_GameTime();
    c[0][3] = speed;
    if (kind == Water) {
        c[0][1] = w ? w->waterTime : 0.0f;
        if (w) std::memcpy(c[1], w->waterValues, sizeof c[1]);
    }
}

bool Z3D_TolmFakeSurfaceMaterial::Prepare(const Z3D_Visual* visual) {
    if (kind == MapBorder) return false;
    const bool rebuilt = Z3D_Material::Prepare(visual);
    // Kinds without constant rows, such as the ground, stop here. The others get new values in the
    // existing packet, with no rebuild.
    if (passes[0] && kFake[kind].constants) {
        float c[2][4];
        TimeConstants(c);
        passes[0]->SetPixelConstantsAt(0, c[0], kFake[kind].constants);
    }
    return rebuilt;
}

void Z3D_TolmFakeSurfaceMaterial::BuildPasses() {
    if (kind == MapBorder) return;
    const FakeClass& k = kFake[kind];
    Z3D_PassPacketLayout layout;
    layout.textures = 1;
    // The same count is used for the upload at the end of this method and in Prepare, so the
    // packet has exactly the rows they write.
    layout.pixelFloats = k.constants;
    Z3D_PassPacket* p = ReallocPass(0, layout);
    if (!p) return;
    p->effect = g_fake[kind].effectId;
    p->technique = g_fake[kind].Technique(0);
    Z3D_BindPresetTexture(*p, 0, texture, k.samplerPreset);
    if (Z3D_Renderer* r = Z3D_GetRenderer()) p->SetBlendState(r->GetBlendState(k.blend));
    effectiveFlags = GetProvidedFlags();
    FinishPass(*p, *this);
    if (k.constants) {
        float c[2][4];
        TimeConstants(c);
        // The water's second row starts at zero here; Prepare puts in the viewer's values.
        if (kind == Water) std::memset(c[1], 0, sizeof c[1]);
        p->SetPixelConstants(0, c[0], k.constants);
    }
}

// ---- sphere impostor ----

Z3D_MaterialTemplate& Z3D_TolmSphereImpostorMaterial::GetTemplate() const { return g_impostor; }

void Z3D_TolmSphereImpostorMaterial::SetDefaults() {
    word = 0;
    mode = 1;
    Z3D_Material::SetDefaults();
}

void Z3D_TolmSphereImpostorMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_TolmSphereImpostorMaterial&>(same);
    word = o.word;
    mode = o.mode;
}

bool Z3D_TolmSphereImpostorMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    r.U32(word, "word");
    r.U32(mode, "mode");
    return r.Ok();
}

// Null for a mode outside 1 to 3 as well as for a missing viewer, so callers must allow for it.
Z3D_Texture* Z3D_TolmSphereImpostorMaterial::ModeTexture() const {
    const Z3D_WorldViewerLink* w = g_Z3D_WorldViewerLink;
    if (!w) return nullptr;
    return mode == 1 ? w->lava : mode == 2 ? w->water : mode == 3 ? w->third : nullptr;
}

// Stage 0 shows the mode's texture, 1 the view depth, 2 the captured background, 3 and 4 the extra
// water textures. Stages whose source is missing may stay unbound.
void Z3D_TolmSphereImpostorMaterial::BuildPasses() {
    Z3D_PassPacketLayout layout;
    layout.textures = 5;
    layout.pixelFloats = 2;
    Z3D_PassPacket* p = ReallocPass(0, layout);
    if (!p) return;
    p->effect = g_impostor.effectId;
    p->technique = g_impostor.Technique(0);
    const Z3D_WorldViewerLink* w = g_Z3D_WorldViewerLink;
    uint32_t defines[4] = {};
    if (mode == 1) Z3D_PutDefines(defines, 1, g_impostor.Define(LavaDefine));
    if (mode == 2) {
        Z3D_PutDefines(defines, 1, g_impostor.Define(WaterDefine));
        if (w) {
            Z3D_BindPresetTexture(*p, 4, w->waterSecond, 6);
            Z3D_BindPresetTexture(*p, 3, w->waterThird ? w->waterThird : w->waterFourth, 6);
        }
    }
    const Z3D_Renderer* r = Z3D_GetRenderer();
    // Multisampling and depth-based transparency exclude each other: in any nonzero mode neither
    // the depth define nor the stage 1 texture is set.
    if (r && r->msaaMode != 0) {
        Z3D_PutDefines(defines, 1, g_Z3D_GlobalDefines[Z3D_Msaa2x]);
    } else {
        Z3D_PutDefines(defines, 1, g_impostor.Define(WaterDepthTransparency));
        if (w) Z3D_BindPresetTexture(*p, 1, w->DepthTexture(), 0);
    }
    // Mode 3 gets its stage 0 texture from Prepare, once the viewer has one.
    if (mode != 3) Z3D_BindPresetTexture(*p, 0, ModeTexture(), 6);
    if (w) Z3D_BindPresetTexture(*p, 2, w->sphereBackground, 6);
    float c[2][4] = {};
    if (w) {
        const float s = w->waterScale;
        // The height difference is negated and scaled: heights of 5 and 3 with a scale of 0.5 give
        // -1. Prepare uses the same formula.
        c[0][0] = -(w->waterHeight1 - w->waterHeight2) * s;
        c[0][1] = s;
        c[0][2] = w->waterWidth;
        c[0][3] = w->waterTime;
        std::memcpy(c[1], w->waterValues, sizeof c[1]);
    }
    if (Z3D_Renderer* rr = Z3D_GetRenderer()) p->SetBlendState(rr->GetBlendState(1));
    Z3D_ApplyDefines(*p, defines);
    FinishPass(*p, *this);
    p->SetPixelConstants(0, c[0], 2);
    // Installed after the pass exists; the early return on a failed allocation leaves the routine
    // as it was.
    passRoutine = &CaptureSphereBackground;
}

// Refreshes the packet from the viewer's current state. Modes 1 and 2 rewrite both constant rows,
// while mode 3 keeps those from the build and has its textures rebound. Without a pass or a viewer
// the packet stays unchanged.
bool Z3D_TolmSphereImpostorMaterial::Prepare(const Z3D_Visual* visual) {
    const bool rebuilt = Z3D_Material::Prepare(visual);
    Z3D_PassPacket* p = passes[0];
    const Z3D_WorldViewerLink* w = g_Z3D_WorldViewerLink;
    if (!p || !w) return rebuilt;
    const float s = w->waterScale, h = -(w->waterHeight1 - w->waterHeight2) * s;
    float c[2][4] = {};
    if (mode == 1) {
        // Mode 1 lays its rows out differently from the build: the second entry is the viewer's
        // time, and the last one is a 0 or 1 switch from flag bit 1.
        c[0][0] = h;
        c[0][1] = w->time;
        c[1][3] = (w->flags & 2) ? 1.0f : 0.0f;
        p->SetPixelConstantsAt(0, c[0], 2);
    } else if (mode == 2) {
        c[0][0] = h;
        c[0][1] = s;
        c[0][2] = w->waterWidth;
        c[0][3] = w->waterTime;
        std::memcpy(c[1], w->waterValues, sizeof c[1]);
        // Flag bit 0 gates the last water value: 0.4 stays 0.4 with the bit set and becomes 0
        // without it.
        c[1][3] *= (w->flags & 1) ? 1.0f : 0.0f;
        p->SetPixelConstantsAt(0, c[0], 2);
    }
    // Rebound on each call because the viewer may have swapped its textures. A null texture is
    // skipped, which leaves the earlier binding in place.
    if (Z3D_Texture* t = ModeTexture()) p->SetTexture(0, Z3D_GpuOf(t), Z3D_SamplerPreset(6));
    if (w->sphereBackground) p->SetTexture(2, Z3D_GpuOf(w->sphereBackground), Z3D_SamplerPreset(6));
    return rebuilt;
}
