/*
 * Draws the sky from one block of parameters, taken either from the material or from the
 * renderer's current lighting preset. BuildPasses fixes the textures and shader defines in the
 * packet, and Prepare rewrites the sixteen constants on each call, so a moving sun needs no
 * rebuild. Both get their values through Constants, which asks ChosenBlock and the deferred
 * renderer's sun. The parameter setters write only the material's own block, which goes unused
 * while a preset's block is chosen.
 */
#include "render/materials/SkyMaterial.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/GrowArray.h"
#include "core/StreamReader.h"
#include "render/scene/DeferredRenderer.h"
#include "render/scene/Light.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderPresets.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/materials/MaterialBlocks.h"

namespace {

const char* const kTechniques[] = {"tech_SkyMat"};
// The layer names must stay consecutive and in order, because BuildPasses reaches them as Layer0 +
// l.
const char* const kDefines[] = {"USE_SKY_SUN", "USE_HALO", "USE_COLORBACK",
                                "USE_LAYER0",  "USE_LAYER1", "USE_LAYER2", "USE_LAYER3"};

class SkyTemplate final : public Z3D_MaterialTemplate {
public:
    SkyTemplate() : Z3D_MaterialTemplate(kTechniques, 1, kDefines, 7) {}
    const char* GetClassName() const override { return "Z3D_material_SkyMat"; }
    const char* GetDisplayName() const override { return "Sky material for Deferred Shading"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_SkyMaterial; }
    uint32_t GetCategory() const override { return 0x20000001; }
    const char* GetEffectFile() const override { return "material/skyMat.fx"; }
} g_sky;

constexpr uint32_t kPresetSkyFlag = 0x400000;

}  // namespace

Z3D_MaterialTemplate& Z3D_SkyTemplate() { return g_sky; }
Z3D_MaterialTemplate& Z3D_SkyMaterial::GetTemplate() const { return g_sky; }

void Z3D_SkyMaterial::SetDefaults() {
    params.SetDefaults();
    for (float& v : ones) v = 1.0f;
    for (uint32_t& e : layerEnables) e = 1;
    for (Z3D_Texture*& t : layerTextures) t = nullptr;
    ReleasePasses();
}

void Z3D_SkyMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer())
        for (Z3D_Texture*& t : layerTextures) Z3D_ReleaseMaterialTexture(t);
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_SkyMaterial::RegisterTextures() {
    for (Z3D_Texture* t : layerTextures) Z3D_RegisterMaterialTexture(t);
}

void Z3D_SkyMaterial::CollectResources(GrowArray& resources) const {
    for (Z3D_Texture* t : layerTextures)
        if (t) resources.Push(&t);
}

void Z3D_SkyMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_SkyMaterial&>(same);
    params = o.params;
    std::memcpy(ones, o.ones, sizeof ones);
    std::memcpy(layerEnables, o.layerEnables, sizeof layerEnables);
    std::memcpy(layerTextures, o.layerTextures, sizeof layerTextures);
}

int Z3D_SkyMaterial::SetFloatParam(uint32_t id, float value) {
    Z3D_SkyParams& p = params;
    float* field = nullptr;
    switch (id) {
        case 0x80003: field = &p.firstShape; break;
        case 0x80014: field = &p.secondShape; break;
        case 0x80002: field = &p.sunIntensity; break;
        case 0x80013: field = &p.haloIntensity; break;
        case 0x80005: field = &p.gradientStart; break;
        case 0x80006: field = &p.gradientEnd; break;
        case 0x80007: field = &p.thirdShape; break;
        case 0x80011: field = &p.horizonValue; break;
        default: return 0;
    }
    *field = value;
    return 1;
}

int Z3D_SkyMaterial::SetFloat4Param(uint32_t id, float a, float b, float c, float d) {
    (void)d;
    Z3D_SkyParams& p = params;
    float* colour = nullptr;
    switch (id) {
        case 0x80008: colour = p.firstColor; break;
        case 0x80009: colour = p.secondColor; break;
        case 0x80010: colour = p.horizonColor; break;
        case 0x80001: colour = p.sunColor; break;
        case 0x80012: colour = p.haloColor; break;
        default: return 0;
    }
    // The components go in back to front: the arguments 0.1, 0.2, 0.3 are stored as 0.3, 0.2, 0.1.
    // The fourth one is dropped.
    colour[2] = a;
    colour[1] = b;
    colour[0] = c;
    return 1;
}

bool Z3D_SkyMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    // Without this check a failed read that leaves version at 0 would return true below, as if the
    // block were merely an old one.
    if (!r.Ok()) return false;
    if (version < 3) return true;
    // Reads on from the same stream, so it has to stay between the version and the layers.
    if (!params.Load(reader, version)) return false;
    if (version >= 6)
        for (uint32_t l = 0; l < Layers; ++l) {
            r.Texture(layerTextures[l]);
            r.U32(layerEnables[l], "mb_LayerEnable");
        }
    return r.Ok();
}

// The preset's block is used only with both its group flag and the lowest bit of skyWord set. The
// result refers to the chosen block itself, so ask again for each use rather than keep it across a
// preset change.
const Z3D_SkyParams& Z3D_SkyMaterial::ChosenBlock() const {
    if (Z3D_Renderer* r = Z3D_GetRenderer()) {
        const Z3D_LightingPreset& preset = r->CurrentLightingPreset();
        if ((preset.groupFlags & kPresetSkyFlag) && (preset.skyWord & 1)) return preset.sky;
    }
    return params;
}

void Z3D_SkyMaterial::Constants(float out[16][4]) const {
    float toward[3] = {0.0f, 0.0f, 1.0f};
    const Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer;
    if (d && d->sun) {
        const mth::Vector3 way = d->SunDirection();
        // The sun's direction is turned round to point toward the sun: (0, 0, -1) becomes (0, 0,
        // 1), the same value that serves when there is no sun.
        toward[0] = -way.x;
        toward[1] = -way.y;
        toward[2] = -way.z;
    }
    ChosenBlock().ToConstants(toward, out);
}

bool Z3D_SkyMaterial::Prepare(const Z3D_Visual* visual) {
    // The base call comes first, since it may replace passes[0]. Only constants are refreshed
    // after it; the defines stay as BuildPasses chose them.
    const bool rebuilt = Z3D_Material::Prepare(visual);
    // The preset's block and the sun move every frame; the pass stays.
    if (passes[0]) {
        float c[16][4];
        Constants(c);
        passes[0]->SetPixelConstants(0, c[0], 16);
    }
    return rebuilt;
}

void Z3D_SkyMaterial::BuildPasses() {
    Z3D_PassPacketLayout layout;
    layout.textures = Layers;
    layout.pixelFloats = 16;
    Z3D_PassPacket* p = ReallocPass(0, layout);
    if (!p) return;
    p->effect = g_sky.effectId;
    p->technique = g_sky.Technique(0);
    float c[16][4];
    Constants(c);
    const Z3D_SkyParams& b = ChosenBlock();
    uint32_t defines[4] = {};
    // At 0.001 or less the define is left out, though the constants are still sent.
    if (b.sunIntensity > 0.001f) Z3D_PutDefines(defines, 1, g_sky.Define(SkySun));
    if (b.haloIntensity > 0.001f) Z3D_PutDefines(defines, 1, g_sky.Define(Halo));
    bool white = true;
    // Each channel may be off by 0.01: 0.995 still counts as white, while 0.98 does not and
    // switches USE_COLORBACK on.
    for (int k = 0; k < 3; ++k) white = white && std::fabs(b.horizonColor[k] - 1.0f) <= 0.01f;
    if (!white) Z3D_PutDefines(defines, 1, g_sky.Define(ColorBack));
    const Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_SamplerState* sampler = r && r->Presets() ? r->Presets()->Sampler(11) : nullptr;
    for (uint32_t l = 0; l < Layers; ++l) {
        // A skipped layer does not shift the others: each keeps its own number as texture slot and
        // define.
        if (!layerEnables[l] || !layerTextures[l]) continue;
        p->AddTexture(uint8_t(l), Z3D_GpuOf(layerTextures[l]), sampler);
        Z3D_PutDefines(defines, 0, g_sky.Define(Layer0 + l));
        Z3D_PutDefines(defines, 1, g_sky.Define(Layer0 + l));
    }
    for (int k = 0; k < 4; ++k) p->orDefines[k] |= defines[k];
    // Set before FinishPass, which is given the material and so finds the current flags in it.
    effectiveFlags = GetProvidedFlags();
    FinishPass(*p, *this);
    p->SetPixelConstants(0, c[0], 16);
}
