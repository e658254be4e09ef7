/*
 * Turns the parameters of four game materials (sky, globus, character, particle) into what the
 * renderer draws with. A static template for each material holds its names and creates instances.
 * Load or the setters fill the members, BuildPasses picks defines, textures and constant rows for
 * a pass packet, and Prepare later overwrites just the rows that follow time or lighting.
 * BuildPasses and Prepare must therefore agree on row numbers. The particle material has no effect
 * file and hands out its numbers through RendererValues. Renderer, deferred renderer, device and
 * world viewer are shared globals that are tested for null before use.
 */
#include "render/materials/game/TolmObjectMaterials.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/FrameTimer.h"
#include "core/GrowArray.h"
#include "core/StreamReader.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/scene/LightingPreset.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/device/StateCache.h"
#include "render/materials/MaterialBlocks.h"
#include "render/materials/WorldViewerLink.h"

namespace {

// One template class serves all four materials, and M is the class that CreateMaterial builds. It
// keeps the name pointers it is given without copying the text, so they must live as long as the
// template, which string literals do.
template <typename M>
class GameTemplate final : public Z3D_MaterialTemplate {
public:
    GameTemplate(const char* name, const char* display, uint32_t category, const char* effect,
                 const char* const* techniques, uint32_t techniqueCount, const char* const* defines,
                 uint32_t defineCount)
        : Z3D_MaterialTemplate(techniques, techniqueCount, defines, defineCount),
          name_(name),
          display_(display),
          category_(category),
          effect_(effect) {}
    const char* GetClassName() const override { return name_; }
    const char* GetDisplayName() const override { return display_; }
    // The nothrow form gives null when memory runs out, so the result has to be tested before use.
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) M; }
    uint32_t GetCategory() const override { return category_; }
    const char* GetEffectFile() const override { return effect_; }

private:
    const char *name_, *display_;
    uint32_t category_;
    const char* effect_;
};

const char* const kSkyTechniques[] = {"tech_SkyMat"};
// BuildPasses asks the template for defines by enum value, so the order here has to follow the
// material's Define enum. The count passed to the template is written by hand and must grow with
// the list.
const char* const kSkyDefines[] = {"USE_SKY_SUN", "USE_HALO", "USE_COLORBACK"};
GameTemplate<Z3D_TolmSkyMaterial> g_sky("Z3D_material_Tolm_SkyMat", "Sky material for Tolm", 0x20000001,
                                        "tolm/TolmSkyMat.fx", kSkyTechniques, 1, kSkyDefines, 3);
const char* const kForward[] = {"tech_ForwardRender"};
const char* const kGlobusDefines[] = {"ALPHABLEND", "WATER", "LAVA", "SOFTGROUND", "GRASS"};
GameTemplate<Z3D_TolmGlobusMaterial> g_globus("Z3D_material_Tolm_Globus", "Tolm Globus Material", 0x20000002,
                                              "tolm/TolmGlobus.fx", kForward, 1, kGlobusDefines, 5);
const char* const kCharacterTechniques[] = {"tech_ForwardRender", "tech_ForwardClassic"};
// The 18 entries are looked up through the Define enum. Inserting a name in the middle shifts
// every later one, so a new name needs its enum value at the same position and a higher count
// below.
const char* const kCharacterDefines[] = {
    "ANIMAL_SHADING", "CHARACTER_SHADING", "ENABLE_RIM", "ALPHATEST", "ALPHABLEND", "ALPHA_MASK", "NOLIGHTING",
    "CLASSIC_USE_LIGHT_MASKS", "CLASSIC_USE_SPECULAR", "CLASSIC_USE_CUBEMAP_AMBIENT", "CLASSIC_USE_FRESNEL",
    "CLASSIC_USE_DIFFUSE_AS_SPECULAR_COLOR", "CLASSIC_USE_BLEND_DIFFUSE", "USE_DEPTH_TRANSPARENCY",
    "USE_NEAR_FADE", "USE_RLI", "USE_UV_SCROLL", "USE_WATER_DEPTH_TRANSPARENCY"};
GameTemplate<Z3D_TolmCharacterMaterial> g_character("Z3D_material_Tolm_Character", "Tolm Character Material",
                                                    0x20000001, "tolm/TolmCharacter.fx", kCharacterTechniques, 2,
                                                    kCharacterDefines, 18);
GameTemplate<Z3D_TolmParticleMaterial> g_particle("Z3D_material_Tolm_Particle", "Tolm Particle Material", 0x20000002,
                                                  nullptr, nullptr, 0, nullptr, 0);

// Writes as many floats as the list holds and checks no bounds. A list shorter than the target
// leaves the remaining elements as they were.
void Set(float* to, std::initializer_list<float> values) {
    for (float v : values) *to++ = v;
}

void Floats(Z3D_BlockReader& r, float* to, uint32_t n, const char* label) {
    for (uint32_t i = 0; i < n; ++i) r.F32(to[i], label);
}

// The flag is cleared separately, so a blank slot is off whatever the struct's own default is. The
// texture pointer is merely overwritten; releasing it is the work of Destroy.
void BlankSlot(Z3D_TolmTextureSlot& s) {
    s = Z3D_TolmTextureSlot{};
    s.enabled = 0;
}

// Looks the preset up anew on each call because the current one can change. It is null without a
// renderer, and callers then skip the preset's textures and colours.
Z3D_LightingPreset* Preset() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    return r ? &r->CurrentLightingPreset() : nullptr;
}

// Without a renderer this reports 0, the same value that lets the character material use water
// depth.
uint32_t MsaaMode() {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    return r ? r->msaaMode : 0;
}

// Rounds down rather than towards zero, so negative input also lands between 0 and 1: 2.5 gives
// 0.5 and -0.25 gives 0.75. Scrolling backwards depends on this.
float Fraction(float x) { return x - std::floor(x); }

// Fade distances are counted from the preset's near clip plane.
float DistanceOffset() {
    const Z3D_LightingPreset* p = Preset();
    return p ? p->nearClip : 0.0f;
}

}  // namespace

Z3D_MaterialTemplate& Z3D_TolmSkyTemplate() { return g_sky; }
Z3D_MaterialTemplate& Z3D_TolmGlobusTemplate() { return g_globus; }
Z3D_MaterialTemplate& Z3D_TolmCharacterTemplate() { return g_character; }
Z3D_MaterialTemplate& Z3D_TolmParticleTemplate() { return g_particle; }

// ---- sky ----

const uint32_t Z3D_TolmSkyMaterial::FloatIds[FloatCount] = {0x80003, 0x80014, 0x80002, 0x80013,
                                                            0x80005, 0x80006, 0x80007, 0x80011};

Z3D_MaterialTemplate& Z3D_TolmSkyMaterial::GetTemplate() const { return g_sky; }

// The sampler is fetched just once here, and only if a device already exists. BuildPasses passes
// the member on as it stands.
Z3D_TolmSkyMaterial::Z3D_TolmSkyMaterial() {
    SetDefaults();
    if (Z3D_Device* d = g_Z3DDevice) {
        Z3D_SamplerDesc desc;
        desc.maxMipLevel = 6;
        desc.byte5 = 0;
        desc.maxAnisotropy = 0;
        desc.byte7 = 0;
        sampler = d->States().GetSamplerState(desc);
    }
}

// The state cache owns the sampler.
Z3D_TolmSkyMaterial::~Z3D_TolmSkyMaterial() { sampler = nullptr; }

void Z3D_TolmSkyMaterial::SetDefaults() {
    Set(first, {0.51f, 0.56f, 1.0f, 0});
    Set(second, {0.9f, 0.9f, 0.9f, 0});
    Set(horizon, {1.0f, 1.0f, 1.0f, 1.0f});
    Set(sun, {1.0f, 0.95f, 0.44f, 0});
    Set(halo, {1.0f, 0.93f, 0.65f, 0});
    Set(values, {200.0f, 3.0f, 1.0f, 0.28f, -0.3f, 0.45f, 0.0f, 1.0f});
    fogHeightMin = 0.6f;
    fogHeightMax = 0.7f;
    Z3D_Material::SetDefaults();
}

// The texture is given back only while a renderer exists; the base clean-up runs in either case.
void Z3D_TolmSkyMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer()) Z3D_ReleaseMaterialTexture(texture);
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_TolmSkyMaterial::RegisterTextures() { Z3D_RegisterMaterialTexture(texture); }
void Z3D_TolmSkyMaterial::CollectResources(GrowArray& resources) const { Z3D_CollectTextures(resources, {texture}); }

// The position of an id in FloatIds is also its index in values, so both must keep the same order.
// For example 0x80014 sits at position 1 and sets values[1]. An unknown id changes nothing and
// returns 0.
int Z3D_TolmSkyMaterial::SetFloatParam(uint32_t id, float value) {
    for (uint32_t i = 0; i < FloatCount; ++i)
        if (FloatIds[i] == id) {
            values[i] = value;
            return 1;
        }
    return 0;
}

int Z3D_TolmSkyMaterial::SetFloat4Param(uint32_t id, float a, float b, float c, float d) {
    (void)d;
    float* colour = id == 0x80008 ? first : id == 0x80009 ? second : id == 0x80010 ? horizon
                  : id == 0x80001 ? sun : id == 0x80012 ? halo : nullptr;
    if (!colour) return 0;
    // The first three arguments arrive in the reverse of the stored order: (0.1, 0.2, 0.3) is kept
    // as {0.3, 0.2, 0.1}. The fourth component keeps its old value, since d is ignored.
    colour[2] = a;
    colour[1] = b;
    colour[0] = c;
    return 1;
}

// The cast is unchecked, so the caller must pass a material of this same class. The sampler is not
// copied, as each instance gets its own in the constructor.
void Z3D_TolmSkyMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_TolmSkyMaterial&>(same);
    for (int k = 0; k < 4; ++k) {
        first[k] = o.first[k];
        second[k] = o.second[k];
        horizon[k] = o.horizon[k];
        sun[k] = o.sun[k];
        halo[k] = o.halo[k];
    }
    std::memcpy(values, o.values, sizeof values);
    texture = o.texture;
    fogHeightMin = o.fogHeightMin;
    fogHeightMax = o.fogHeightMax;
}

bool Z3D_TolmSkyMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t v = 0;
    r.U32(v, "version");
    if (!r.Ok()) return false;
    // Older blocks count as a success but nothing more is read from them, so the material keeps
    // the values it had before the call.
    if (v < 3) return true;
    for (float* c : {first, second, sun, halo}) r.Colour(c, "colour");
    // This is the order in the stream, which differs from the order in values; P11 follows only
    // after the horizon colour. Changing the sequence would misread existing data.
    for (Float f : {P3, P14, SunIntensity, HaloIntensity, GradientStart, GradientEnd, P7}) r.F32(values[f], "value");
    r.Colour(horizon, "horizon");
    r.F32(values[P11], "value");
    // Version 3 blocks end before this point and leave the texture and both fog heights unchanged.
    if (v >= 4) {
        r.Texture(texture);
        r.F32(fogHeightMin, "mf_FogHeightMin");
        r.F32(fogHeightMax, "mf_FogHeightMax");
    }
    return r.Ok();
}

// Gives the unit vector opposite to the renderer's sun direction. A direction of (0, 3, -4) has
// length 5 and becomes (0, -0.6, 0.8). Without a deferred renderer or a sun the result is straight
// along the third axis.
void Z3D_TolmSkyMaterial::SunDirection(float out[4]) {
    Set(out, {0, 0, 1, 0});
    if (!g_Z3D_DeferredRenderer || !g_Z3D_DeferredRenderer->sun) return;
    const mth::Vector3 d = g_Z3D_DeferredRenderer->SunDirection();
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length == 0.0f) {
        // A zero-length direction cannot be normalised, so the result becomes all zeros instead of
        // a division by 0.
        out[2] = 0.0f;
        return;
    }
    out[0] = -d.x / length;
    out[1] = -d.y / length;
    out[2] = -d.z / length;
}

// Fills the nine rows in the order in which BuildPasses uploads them. Row 3 is the sun direction,
// which Prepare rewrites by that number, so moving it means changing both.
void Z3D_TolmSkyMaterial::Constants(float c[9][4]) const {
    std::memcpy(c[0], first, sizeof c[0]);
    std::memcpy(c[1], second, sizeof c[1]);
    // Equal gradient ends or fog heights would divide by 0.
    const float span = values[GradientEnd] - values[GradientStart];
    // The two numbers are a scale and an offset that map the gradient to 0..1. With ends 0.25 and
    // 0.75 they are 2 and -0.5, so 0.25 gives 0 and 0.75 gives 1.
    Set(c[2], {span != 0.0f ? 1.0f / span : 0.0f, span != 0.0f ? -values[GradientStart] / span : 0.0f, 0, 0});
    SunDirection(c[3]);
    Set(c[4], {sun[0], sun[1], sun[2], values[SunIntensity]});
    Set(c[5], {halo[0], halo[1], halo[2], values[HaloIntensity]});
    const float p = values[P7];
    // The last two terms are worked out once here from P7: a value of 0.5 gives 2 and -0.5, while
    // 0 gives 1 and 0.
    Set(c[6], {values[P3], values[P14], 2 * p + 1, -p});
    Set(c[7], {horizon[0], horizon[1], horizon[2], values[P11]});
    const float fog = fogHeightMax - fogHeightMin;
    // Stores the lower height and the reciprocal of the range; the default heights 0.6 and 0.7
    // give 0.6 and about 10.
    Set(c[8], {fogHeightMin, fog != 0.0f ? 1.0f / fog : 0.0f, 0, 0});
}

void Z3D_TolmSkyMaterial::BuildPasses() {
    Z3D_PassPacketLayout layout;
    layout.textures = 1;
    layout.pixelFloats = 9;
    Z3D_PassPacket* p = ReallocPass(0, layout);
    if (!p) return;
    p->effect = g_sky.effectId;
    p->technique = g_sky.Technique(0);
    float c[9][4];
    Constants(c);
    uint32_t defines[4] = {};
    // The defines are settled at build time, and an intensity of 0.001 or less leaves its feature
    // out. Prepare does not look at them again, so crossing this threshold takes effect only with
    // a new build.
    if (values[SunIntensity] > 0.001f) Z3D_PutDefines(defines, 1, g_sky.Define(SkySun));
    if (values[HaloIntensity] > 0.001f) Z3D_PutDefines(defines, 1, g_sky.Define(Halo));
    bool white = true;
    // The horizon counts as white while each of its three colour channels is within 0.01 of 1. A
    // channel of 0.995 still passes, whereas 0.95 turns on the ColorBack define.
    for (int k = 0; k < 3; ++k) white = white && std::fabs(horizon[k] - 1.0f) <= 0.01f;
    if (!white) Z3D_PutDefines(defines, 1, g_sky.Define(ColorBack));
    Z3D_ApplyDefines(*p, defines);
    if (texture) p->AddTexture(0, Z3D_GpuOf(texture), sampler);
    FinishPass(*p, *this);
    p->SetPixelConstants(0, c[0], 9);
}

// The base call comes first because it may rebuild, and the packet must be read after that. The
// sun can move without any parameter changing, so its row is refreshed on every call.
bool Z3D_TolmSkyMaterial::Prepare(const Z3D_Visual* visual) {
    const bool rebuilt = Z3D_Material::Prepare(visual);
    if (passes[0]) {
        float d[4];
        SunDirection(d);
        passes[0]->SetPixelConstantsAt(3, d, 1);
    }
    return rebuilt;
}

// ---- globus ----

Z3D_MaterialTemplate& Z3D_TolmGlobusMaterial::GetTemplate() const { return g_globus; }

void Z3D_TolmGlobusMaterial::SetDefaults() {
    word = kind = blendMode = 0;
    for (Z3D_TolmTextureSlot& s : slots) BlankSlot(s);
    Set(params, {1.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.1f});
    std::memset(vectors, 0, sizeof vectors);
    Z3D_Material::SetDefaults();
}

// The flags depend on blendMode alone. Mode 1 adds the lowest bit to the default set, and mode 2
// has a set of its own. BuildPasses and Load copy the result to effectiveFlags, so a new blendMode
// needs one of them to run.
uint32_t Z3D_TolmGlobusMaterial::GetProvidedFlags() const {
    if (blendMode == 2) return 0x30000088u;
    return blendMode == 1 ? 0x380000e3u : 0x380000e2u;
}

void Z3D_TolmGlobusMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer())
        for (Z3D_TolmTextureSlot& s : slots) Z3D_ReleaseMaterialTexture(s.texture);
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_TolmGlobusMaterial::RegisterTextures() {
    for (const Z3D_TolmTextureSlot& s : slots) Z3D_RegisterMaterialTexture(s.texture);
}

void Z3D_TolmGlobusMaterial::CollectResources(GrowArray& resources) const {
    Z3D_CollectTextures(resources, {slots[0].texture, slots[1].texture});
}

// Hands out the same packet up to twice, with different flags removed. If effectiveFlags is
// 0x380000e2, the first entry gets 0x380000c2 and the second 0x380000a2. A capacity of 1 yields
// just the first entry, and a failed build yields 0.
uint32_t Z3D_TolmGlobusMaterial::GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity) {
    // Brings the packet and effectiveFlags up to date before either is read below.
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

// The id is the index itself, from 0 to 5. It is unsigned, so this one test covers every bad
// value.
int Z3D_TolmGlobusMaterial::SetFloatParam(uint32_t id, float value) {
    if (id >= 6) return 0;
    params[id] = value;
    return 1;
}

int Z3D_TolmGlobusMaterial::SetFloat4Param(uint32_t id, float a, float b, float c, float d) {
    if (id >= 8) return 0;
    Set(vectors[id], {a, b, c, d});
    return 1;
}

void Z3D_TolmGlobusMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_TolmGlobusMaterial&>(same);
    word = o.word;
    kind = o.kind;
    blendMode = o.blendMode;
    slots[0] = o.slots[0];
    slots[1] = o.slots[1];
    std::memcpy(params, o.params, sizeof params);
    std::memcpy(vectors, o.vectors, sizeof vectors);
}

bool Z3D_TolmGlobusMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t version = 0;
    r.U32(version, "version");
    r.U32(word, "word");
    // Each slot is stored whole before the next begins, unlike the character material, which
    // groups its data by kind across slots.
    for (Z3D_TolmTextureSlot& s : slots) {
        r.PlainTexture(s.texture);
        r.U32(s.enabled, "enabled");
        Floats(r, s.values, 4, "slot");
        r.F32(s.extra, "slot");
    }
    r.U32(kind, "kind");
    r.U32(blendMode, "blendMode");
    // The stream keeps parameters 5 and 2 in swapped places, so the third number read goes to
    // params[5] and the last to params[2].
    for (int i : {0, 1, 5, 3, 4, 2}) r.F32(params[i], "param");
    // The flags follow from the blendMode just read, so they can only be set after it.
    effectiveFlags = GetProvidedFlags();
    return r.Ok();
}

// Produces the three rows that BuildPasses places at 2 to 4 and Prepare refreshes there. Without a
// world viewer it uses a fixed unit sun direction and time 0.
void Z3D_TolmGlobusMaterial::TimeConstants(float c[3][4]) const {
    const Z3D_WorldViewerLink* w = g_Z3D_WorldViewerLink;
    if (w) std::memcpy(c[0], w->sun, sizeof c[0]);
    else Set(c[0], {0.5f, 0, 0.8660254f, 1.0f});
    const float time = w ? w->time : 0.0f;
    // For kind 1 the last number is a moving phase in place of params[3]. At time 25 with the
    // default speed 0.1 the product is 2.5, so the phase is 0.5. Dropping whole turns keeps the
    // number small as time grows.
    Set(c[1], {params[0], params[1], params[2], kind == 1 ? Fraction(time * params[5]) : params[3]});
    const float t = w ? w->terrainTime : 0.0f;
    // Three sine waves about a third of a turn apart, shifted from -1..1 to 0..1. At t = 0 they
    // are about 0.5, 0.93 and 0.07.
    Set(c[2], {(std::sin(t) + 1) / 2, (std::sin(t + 2.0933335f) + 1) / 2, (std::sin(t + 4.186667f) + 1) / 2,
               params[4]});
}

void Z3D_TolmGlobusMaterial::BuildPasses() {
    const Z3D_TransformSlotDesc slot{};
    Z3D_PassPacketLayout layout;
    layout.textures = 6;
    layout.vertexFloats = 8;
    layout.pixelFloats = 5;
    layout.transformSlots = 1;
    layout.slots = &slot;
    layout.parameterBytes = 20;
    Z3D_PassPacket* p = ReallocPass(0, layout);
    // The second slot shares the packet of the first. This runs before the null test so that a
    // failed build also reaches slot 1 rather than leaving an earlier packet there.
    SetPass(1, p);
    if (!p) return;
    p->effect = g_globus.effectId;
    p->technique = g_globus.Technique(0);
    Z3D_ObjectAndViewRecord record;
    // The eight vectors are uploaded from register 80 and fill 80 to 87, so the record starts
    // right behind them. More vectors would need this number raised.
    record.reg = 88;
    p->AddRecord(&record.header);
    const Z3D_WorldViewerLink* w = g_Z3D_WorldViewerLink;
    uint32_t defines[4] = {};
    // Indexed by kind, so 0 is water, 1 lava, 2 soft ground and 3 grass. A kind of 4 or more gets
    // none of these defines and no surface or environment texture.
    static const Define kinds[4] = {Water, Lava, Softground, Grass};
    if (kind < 4) Z3D_PutDefinesBoth(defines, g_globus.Define(kinds[kind]));
    if (w) {
        switch (kind) {
            case 0:
                Z3D_BindPresetTexture(*p, 0, w->heightfield, 2);
                Z3D_BindPresetTexture(*p, 1, w->water, 6);
                break;
            case 1:
                Z3D_BindPresetTexture(*p, 3, w->terrain[5], 6);
                Z3D_BindPresetTexture(*p, 1, w->terrain[3], 6);
                break;
            case 2: Z3D_BindPresetTexture(*p, 1, w->terrain[1], 6); break;
            case 3:
                Z3D_BindPresetTexture(*p, 1, w->terrain[1], 6);
                Z3D_BindPresetTexture(*p, 3, w->terrain[2], 6);
                break;
            default: break;
        }
        Z3D_BindPresetTexture(*p, 4, w->terrain[0], 2);
    }
    const Z3D_LightingPreset* preset = Preset();
    // Water takes environment texture 2 and, further down, environment colour 1; the other kinds
    // use index 0 for both.
    if (preset && kind < 4)
        Z3D_BindPresetTexture(*p, 2, preset->EnvironmentTexture(kind == 0 ? 2 : 0), 2);
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (blendMode == 2) Z3D_PutDefinesBoth(defines, g_globus.Define(AlphaBlend));
    if (r) p->SetBlendState(r->GetBlendState(blendMode == 2 ? 29 : 0));
    Z3D_ApplyDefines(*p, defines);
    float c[5][4] = {};
    if (preset) Z3D_UnpackColourBytes(preset->environmentColors[kind == 0 ? 1 : 0], c[0]);
    if (w) std::memcpy(c[1], w->terrainRecord, sizeof c[1]);
    TimeConstants(&c[2]);
    effectiveFlags = GetProvidedFlags();
    FinishPass(*p, *this);
    p->SetVertexConstants(80, vectors[0], 8);
    p->SetPixelConstants(0, c[0], 5);
}

// Changed params and vectors reach an existing packet here without a rebuild. That needs a world
// viewer; without one the numbers from the last build stay in place.
bool Z3D_TolmGlobusMaterial::Prepare(const Z3D_Visual* visual) {
    const bool rebuilt = Z3D_Material::Prepare(visual);
    if (passes[0] && g_Z3D_WorldViewerLink) {
        float c[3][4];
        TimeConstants(c);
        passes[0]->SetPixelConstantsAt(2, c[0], 3);
        passes[0]->SetVertexConstantsAt(0, vectors[0], 8);
    }
    return rebuilt;
}

// ---- character ----

Z3D_MaterialTemplate& Z3D_TolmCharacterMaterial::GetTemplate() const { return g_character; }

void Z3D_TolmCharacterMaterial::SetDefaults() {
    alphaMode = 1;
    kind = 0;
    rimPower = 32.0f;
    options = 0;
    for (Z3D_TolmTextureSlot& s : slots) BlankSlot(s);
    slots[2].enabled = 1;
    // The first number lets specular through the test in BuildPasses, and the last, being 0, keeps
    // Fresnel off until it is raised.
    Set(slots[4].values, {1.0f, 30.0f, 1.0f, 0.0f});
    slots[5].values[3] = 0.5f;
    for (auto& rim : rims) Set(rim, {0, 0, 0, 0.2f});
    quarter = 0.25f;
    uv.ClearModifiers();
    uv.Reset();
    scrollSpeed[0] = scrollSpeed[1] = scrollOffset[0] = scrollOffset[1] = 0.0f;
    nearFadeDistance = depthDistance = 0.0f;
    nearFadeRange = depthRange = 1.0f;
    Z3D_Material::SetDefaults();
}

void Z3D_TolmCharacterMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer())
        for (Z3D_TolmTextureSlot& s : slots) Z3D_ReleaseMaterialTexture(s.texture);
    uv.ClearModifiers();
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_TolmCharacterMaterial::RegisterTextures() {
    for (const Z3D_TolmTextureSlot& s : slots) Z3D_RegisterMaterialTexture(s.texture);
}

void Z3D_TolmCharacterMaterial::CollectResources(GrowArray& resources) const {
    for (const Z3D_TolmTextureSlot& s : slots) Z3D_CollectTextures(resources, {s.texture});
}

// A null texture tells the caller that alpha testing is off; the other fields are filled either
// way. The block pointer refers to a member, so it is valid only while this material lives.
void Z3D_TolmCharacterMaterial::GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const {
    info.texture = alphaMode == 2 ? slots[2].texture : nullptr;
    info.threshold = 0.5f;
    info.block = &uv;
    info.channel = 0;
    info.uvScale = 1.0f;
}

// Returns -1 for an unknown id, which cannot be told from a stored -1. Fewer ids are readable than
// settable: the scroll speeds have no case here.
float Z3D_TolmCharacterMaterial::GetFloatParam(uint32_t id) const {
    if (id >= 0x10021 && id <= 0x10024) return slots[2].values[id - 0x10021];
    if (id == 0x10025) return slots[5].values[3];
    if (id == 0x30007) return slots[4].values[3];
    return -1.0f;
}

int Z3D_TolmCharacterMaterial::SetFloatParam(uint32_t id, float value) {
    float* field = nullptr;
    if (id >= 0x10021 && id <= 0x10024) field = &slots[2].values[id - 0x10021];
    // A second id for the same number as 0x10024, the fourth value of slot 2.
    if (id == 0x10006) field = &slots[2].values[3];
    if (id == 0x10025) field = &slots[5].values[3];
    if (id == 0x30007) field = &slots[4].values[3];
    // Written out in full, the two scroll ids are 0x10013 and 0x10014; SetFloat2Param sets both
    // speeds at once through 0x10015.
    if ((id >> 16) == 1 && (id & 0xFFFF) == 19) field = &scrollSpeed[0];
    if ((id >> 16) == 1 && (id & 0xFFFF) == 20) field = &scrollSpeed[1];
    if (!field) return 0;
    *field = value;
    return 1;
}

int Z3D_TolmCharacterMaterial::SetFloat2Param(uint32_t id, float a, float b) {
    if ((id >> 16) != 1 || (id & 0xFFFF) != 21) return 0;
    scrollSpeed[0] = a;
    scrollSpeed[1] = b;
    return 1;
}

int Z3D_TolmCharacterMaterial::SetFloat4Param(uint32_t id, float a, float b, float c, float d) {
    if (id != 0x10001) return 0;
    Set(slots[2].values, {a, b, c, d});
    return 1;
}

// The scroll offsets are copied along with the speeds, so the copy goes on from the same position
// instead of starting at 0.
void Z3D_TolmCharacterMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_TolmCharacterMaterial&>(same);
    alphaMode = o.alphaMode;
    kind = o.kind;
    rimPower = o.rimPower;
    options = o.options;
    for (int i = 0; i < 6; ++i) slots[i] = o.slots[i];
    std::memcpy(rims, o.rims, sizeof rims);
    quarter = o.quarter;
    uv.CopyFrom(o.uv);
    std::memcpy(scrollSpeed, o.scrollSpeed, sizeof scrollSpeed);
    std::memcpy(scrollOffset, o.scrollOffset, sizeof scrollOffset);
    nearFadeDistance = o.nearFadeDistance;
    nearFadeRange = o.nearFadeRange;
    depthDistance = o.depthDistance;
    depthRange = o.depthRange;
}

bool Z3D_TolmCharacterMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t v = 0;
    r.U32(v, "version");
    // The number of stored slots grew with the version: 3 up to version 4, then 4 for versions 5
    // and 6, 5 for version 7 and 6 from there on. Slots beyond that number keep what they held
    // before loading.
    const uint32_t n = v <= 4 ? 3 : v <= 6 ? 4 : v == 7 ? 5 : 6;
    for (uint32_t i = 0; i < n; ++i) r.PlainTexture(slots[i].texture);
    for (uint32_t i = 0; i < n; ++i) Floats(r, slots[i].values, 4, "slot");
    // From version 5 the flags follow as a third group, after all textures and all slot values. A
    // version 5 block thus has 4 textures, 16 floats and 4 flags. Older blocks leave the flags
    // unchanged.
    if (v >= 5)
        for (uint32_t i = 0; i < n; ++i) r.U32(slots[i].enabled, "enabled");
    // The three rims lie one after another in memory, so a single run of 12 floats fills them all.
    if (v >= 1) Floats(r, rims[0], 12, "rim");
    if (v >= 2) {
        r.U32(kind, "kind");
        r.U32(options, "options");
        r.F32(rimPower, "rimPower");
    } else {
        kind = 2;
        options = 1;
        rimPower = 32.0f;
    }
    quarter = 0.25f;
    if (v >= 3) r.F32(quarter, "value");
    alphaMode = 1;
    if (v >= 4) r.U32(alphaMode, "alphaMode");
    // Replaces the number read above, so for versions before 6 the stored fourth value of slot 2
    // has no effect.
    if (v < 6) slots[2].values[3] = 1.0f;
    // Ranges arrive with version 9 and distances with version 10, so a version 9 block has its own
    // ranges but distances of 0.
    if (v >= 9) {
        r.F32(scrollSpeed[0], "scrollU");
        r.F32(scrollSpeed[1], "scrollV");
        r.F32(nearFadeRange, "nearFadeRange");
        r.F32(depthRange, "depthRange");
    } else {
        scrollSpeed[0] = scrollSpeed[1] = 0.0f;
        nearFadeRange = depthRange = 1.0f;
    }
    if (v >= 10) {
        r.F32(nearFadeDistance, "nearFadeDistance");
        r.F32(depthDistance, "depthDistance");
    } else {
        nearFadeDistance = depthDistance = 0.0f;
    }
    effectiveFlags = GetProvidedFlags();
    return r.Ok();
}

// Sizes the packet's texture table, so it must never come out lower than the number of textures
// BuildPasses binds. A new optional texture there needs the same condition counted here.
uint32_t Z3D_TolmCharacterMaterial::TextureCount() const {
    const uint32_t influence = LightInfluenceTexture() ? 1 : 0;
    if (!Classic()) return 4 + (AlphaMaskOn() ? 1 : 0) + influence;
    const bool lightMasks = slots[4].enabled && slots[4].texture;
    const float f = slots[5].values[3];
    // An extra texture is needed only for a true mix. With factor 0.5 both textures are bound; at
    // 1 or more slot 5 takes the place of the diffuse texture, and at 0 or less it is unused.
    const bool blend = slots[5].enabled && slots[5].texture && f > 0.0f && f < 1.0f;
    return 3 + (lightMasks ? 1 : 0) + (CubeAmbientTexture() ? 1 : 0) + (blend ? 1 : 0) + influence;
}

Z3D_Texture* Z3D_TolmCharacterMaterial::CubeAmbientTexture() const {
    const Z3D_LightingPreset* preset = Preset();
    if (!Classic() || !(options & CubeAmbient) || !preset) return nullptr;
    return preset->EnvironmentTexture(0);
}

Z3D_Texture* Z3D_TolmCharacterMaterial::LightInfluenceTexture() {
    const Z3D_LightingPreset* preset = Preset();
    return preset && (preset->overlayFlags & 1u) ? preset->OverlayImageTexture() : nullptr;
}

// The return value speaks only for the influence rows. The ambient colour is already written when
// the overlay is missing and false is returned; it stays untouched only if there is no preset.
bool Z3D_TolmCharacterMaterial::PresetConstants(float ambient[4], float influence[2][4]) const {
    const Z3D_LightingPreset* preset = Preset();
    if (!preset) return false;
    Z3D_UnpackColourBytes(options & CubeAmbient ? preset->environmentColors[0] : preset->ambientColor, ambient);
    if (!LightInfluenceTexture()) return false;
    // The rows go in swapped: the first output of OverlayConstants lands in influence[1] and the
    // second in influence[0].
    preset->OverlayConstants(influence[1], influence[0]);
    return true;
}

void Z3D_TolmCharacterMaterial::BuildPasses() {
    const Z3D_TransformSlotDesc slot{};
    Z3D_PassPacketLayout layout;
    layout.textures = TextureCount() + 1;  // room for the water depth
    layout.pixelFloats = 10;
    layout.transformSlots = 1;
    layout.slots = &slot;
    Z3D_PassPacket* p = ReallocPass(0, layout);
    if (!p) return;
    p->effect = g_character.effectId;
    p->technique = g_character.Technique(Classic() ? ForwardClassic : ForwardRender);
    const bool alphaMask = AlphaMaskOn();
    const bool lightMasks = Classic() && slots[4].enabled && slots[4].texture;
    const float f = slots[5].values[3];
    const bool s5 = slots[5].enabled && slots[5].texture;
    const bool replaceDiffuse = Classic() && s5 && f >= 1.0f, blendDiffuse = Classic() && s5 && f > 0.0f && f < 1.0f;
    uint32_t defines[4] = {};
    auto pixel = [&](Define d) { Z3D_PutDefines(defines, 1, g_character.Define(d)); };
    auto both = [&](Define d) { Z3D_PutDefinesBoth(defines, g_character.Define(d)); };
    if (options & RliOption) both(Rli);
    if (kind == 2) pixel(CharacterShading);
    if (kind == 1) pixel(AnimalShading);
    Z3D_Texture* cube = CubeAmbientTexture();
    Z3D_Texture* influence = LightInfluenceTexture();
    if (Classic()) {
        if (lightMasks) pixel(LightMasks);
        if (cube) pixel(CubemapAmbient);
        if (blendDiffuse) pixel(BlendDiffuse);
        // The diffuse-as-specular and Fresnel defines are nested because they matter only with
        // specular on. Each strength must be above 0, so an option bit alone is not enough.
        if ((options & SpecularOption) && slots[4].values[0] > 0.0f) {
            pixel(Specular);
            if (options & DiffuseSpecular) pixel(DiffuseAsSpecular);
            if ((options & FresnelOption) && slots[4].values[3] > 0.0f) pixel(Fresnel);
        }
    }
    if (kind == 3) both(NoLighting);
    if (alphaMask) pixel(AlphaMask);
    if (options & Scroll) pixel(UvScroll);
    if (options & Rim) pixel(EnableRim);
    // Row 0 is ambient, 1 and 2 are values of slots 2 and 4, 3 is scroll, 4 to 6 are rims, 7 is
    // fading, and 8 and 9 are light influence. Starting from zero gives defined contents to the
    // rows that the options below skip.
    float c[10][4] = {};
    Z3D_Renderer* r = Z3D_GetRenderer();
    uint32_t blend = 0;
    if (alphaMode == 2) {
        pixel(AlphaTest);
    } else if (alphaMode == 4) {
        both(AlphaBlend);
        blend = 29;
        if (options & NearFadeOption) {
            both(NearFade);
            // The packet holds distances from the eye: a fade distance of 2 with a near clip of
            // 0.1 is sent as 2.1. A later change of near clip shows up only after a rebuild, since
            // Prepare leaves row 7 alone.
            c[7][0] = nearFadeDistance + DistanceOffset();
            c[7][1] = nearFadeRange;
        }
        // The water option alone also turns on ordinary depth transparency and fills its numbers,
        // even when the multisampling test below rejects the water define.
        if (options & (DepthOption | WaterDepth)) {
            both(DepthTransparency);
            c[7][2] = depthDistance + DistanceOffset();
            c[7][3] = depthRange;
        }
        if (MsaaMode() == 0 && (options & WaterDepth)) {
            both(WaterDepthTransparency);
            if (g_Z3D_WorldViewerLink) Z3D_BindPresetTexture(*p, 5, g_Z3D_WorldViewerLink->DepthTexture(), 0);
        }
        if (MsaaMode() == 2) Z3D_PutDefinesBoth(defines, g_Z3D_GlobalDefines[Z3D_Msaa2x]);
    }
    if (r) p->SetBlendState(r->GetBlendState(blend));
    Z3D_Texture* fallback = Z3D_MaterialFallbackTexture();
    Z3D_Texture* s[4];
    // The first three slots fall back to a stand-by texture so that their bindings always have a
    // source to try. Slot 3 gets it only when the alpha mask is on and stays null otherwise.
    for (int i = 0; i < 4; ++i) s[i] = slots[i].texture ? slots[i].texture : (i < 3 || alphaMask ? fallback : nullptr);
    if (!Classic()) {
        Z3D_BindPresetTexture(*p, 2, s[0], 2);
        Z3D_BindMaterialTexture(*p, 1, s[1]);
        Z3D_BindMaterialTexture(*p, 0, s[2]);
        if (alphaMask) Z3D_BindMaterialTexture(*p, 3, s[3]);
    } else {
        // A blend factor of 1 or more needs no mixing in the shader, so the slot 5 texture is
        // bound directly in place of slot 2.
        Z3D_BindMaterialTexture(*p, 0, replaceDiffuse ? slots[5].texture : s[2]);
        Z3D_BindMaterialTexture(*p, 1, s[1]);
        if (blendDiffuse) Z3D_BindMaterialTexture(*p, 4, slots[5].texture);
        if (lightMasks) Z3D_BindMaterialTexture(*p, 2, slots[4].texture);
        Z3D_BindPresetTexture(*p, 13, cube, 2);
    }
    Z3D_BindMaterialTexture(*p, 6, influence);
    PresetConstants(c[0], &c[8]);
    std::memcpy(c[1], slots[2].values, sizeof c[1]);
    // For kind 2 the three colour channels are sent inverted, so 0.2 becomes 0.8, while the fourth
    // stays as stored. The change is made on the copy in c, so repeated builds do not flip it
    // back.
    if (kind == 2)
        for (int k = 0; k < 3; ++k) c[1][k] = 1.0f - c[1][k];
    if (Classic()) std::memcpy(c[2], slots[4].values, sizeof c[2]);
    Set(c[3], {Fraction(scrollOffset[0]), Fraction(scrollOffset[1]), quarter, f});
    if (options & Rim) {
        Set(c[4], {rims[0][0], rims[0][1], rims[0][2], rimPower});
        std::memcpy(c[5], rims[1], sizeof c[5]);
        std::memcpy(c[6], rims[2], sizeof c[6]);
    } else {
        // The power is sent even without the rim option; only the rim colours remain zero.
        c[4][3] = rimPower;
    }
    Z3D_ApplyDefines(*p, defines);
    // The packet gets a newly made transform, not the member uv. Scrolling travels separately in
    // constant row 3.
    const Z3D_UVTransform fresh;
    Z3D_SetTexCoordTransform(*p, fresh, 0);
    effectiveFlags = GetProvidedFlags();
    FinishPass(*p, *this);
    p->SetPixelConstants(0, c[0], 10);
}

// Rewrites rows 0 and 3, and 8 to 9 if there is an overlay, so preset colours and scrolling change
// without a rebuild. The offset advances on each call that finds a packet, so two calls in one
// frame move it by two frame times.
bool Z3D_TolmCharacterMaterial::Prepare(const Z3D_Visual* visual) {
    const bool rebuilt = Z3D_Material::Prepare(visual);
    Z3D_PassPacket* p = passes[0];
    if (!p) return rebuilt;
    if (options & Scroll) {
        const bool paused = g_Z3D_WorldViewerLink && g_Z3D_WorldViewerLink->paused;
        const float dt = paused ? 0.0f : SYS_FrameTimer().frameTime;
        // Wrapping after each step keeps the offset below one texture repeat, which saves float
        // precision in long sessions. From 0.9, a speed of 2 over 0.1 seconds gives 1.1 and is
        // stored as 0.1.
        for (int k = 0; k < 2; ++k) scrollOffset[k] = Fraction(scrollOffset[k] + scrollSpeed[k] * dt);
    }
    const float c3[4] = {scrollOffset[0], scrollOffset[1], quarter, slots[5].values[3]};
    p->SetPixelConstantsAt(3, c3, 1);
    // The influence rows have no starting values, so they may be uploaded only if the call below
    // reports that it filled them. Ambient starts at zero to cover a missing preset.
    float ambient[4] = {}, influence[2][4];
    const bool influenced = PresetConstants(ambient, influence);
    p->SetPixelConstantsAt(0, ambient, 1);
    if (influenced) p->SetPixelConstantsAt(8, influence[0], 2);
    return rebuilt;
}

// ---- particle ----

Z3D_MaterialTemplate& Z3D_TolmParticleMaterial::GetTemplate() const { return g_particle; }

void Z3D_TolmParticleMaterial::SetDefaults() {
    notStored = 0;
    second = third = 1;
    BlankSlot(slot);
    for (float& x : values) x = 1.0f;
    size = 768.0f;
    Set(tail, {1.0f, 0.0f});
    Z3D_Material::SetDefaults();
}

void Z3D_TolmParticleMaterial::Destroy(bool releaseTextures) {
    if (releaseTextures && Z3D_GetRenderer()) Z3D_ReleaseMaterialTexture(slot.texture);
    Z3D_Material::Destroy(releaseTextures);
}

void Z3D_TolmParticleMaterial::RegisterTextures() { Z3D_RegisterMaterialTexture(slot.texture); }
void Z3D_TolmParticleMaterial::CollectResources(GrowArray& resources) const {
    Z3D_CollectTextures(resources, {slot.texture});
}

void Z3D_TolmParticleMaterial::CopyParameters(const Z3D_Material& same) {
    const auto& o = static_cast<const Z3D_TolmParticleMaterial&>(same);
    notStored = o.notStored;
    second = o.second;
    third = o.third;
    slot = o.slot;
    std::memcpy(values, o.values, sizeof values);
    size = o.size;
    std::memcpy(tail, o.tail, sizeof tail);
}

bool Z3D_TolmParticleMaterial::Load(StreamReader& reader, const ResourceHeader* context) {
    Z3D_BlockReader r(reader, context);
    uint32_t v = 0;
    r.U32(v, "version");
    r.PlainTexture(slot.texture);
    Floats(r, slot.values, 4, "slot");
    r.U32(slot.enabled, "enabled");
    r.U32(second, "second");
    Floats(r, values, 11, "value");
    r.F32(size, "size");
    if (v >= 1) Floats(r, tail, 2, "tail");
    // The size is always present in the stream and has to be read to keep the position right, but
    // before version 2 its value is replaced by the default.
    if (v < 2) size = 768.0f;
    // Blocks before version 3 end up with 0 here, not with the 1 that SetDefaults gives.
    third = 0;
    if (v >= 3) r.U32(third, "third");
    return r.Ok();
}

// Packs the numbers into four rows: values 0 to 3, values 5 to 8, then values[9] and an eighth of
// the size, each repeated across a row. The default size of 768 gives 96. values[4] and values[10]
// are not passed on. The caller must supply all four rows, as every element is written.
void Z3D_TolmParticleMaterial::RendererValues(float out[4][4]) const {
    std::memcpy(out[0], values, sizeof out[0]);
    std::memcpy(out[1], values + 5, sizeof out[1]);
    for (int k = 0; k < 4; ++k) {
        out[2][k] = values[9];
        out[3][k] = size / 8.0f;
    }
}
