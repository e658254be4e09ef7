/*
 * Computes shader constants for the terrain view and draws the maps its shaders sample, with
 * screen-quad passes over the simulation's height and colour grids. RenderGridSteps goes from the
 * height field through the normal map to the parameter maps, and RenderLateSteps reads those for
 * water displacement and scrolling, so the order of the steps matters. Results stay in member
 * slots from frame to frame, which the blended and scrolling passes rely on, while temporaries go
 * back to the pool in the step that took them. Flag bits in the shared viewer state switch steps
 * on and record one-time requests.
 */
#include "worldviewer/Preprocess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderPresets.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/RenderUtil.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "worldviewer/WorldViewer.h"
#include "worldviewer/WorldViewerState.h"

namespace {
void Set(float (*block)[4], uint32_t v, float x, float y, float z, float w) {
    block[v][0] = x;
    block[v][1] = y;
    block[v][2] = z;
    block[v][3] = w;
}
}  // namespace

// The top is the higher of entries 1 and 2; entry 0 counts only towards the span. Heights {-2, 5,
// 3} give top 5, h1 5, h0 -2 and span 7.
WorldViewerHeightRange WorldViewerComputeHeightRange(const float heights[3]) {
    WorldViewerHeightRange r;
    r.top = std::max(heights[2], heights[1]);
    r.h1 = heights[1];
    r.h0 = heights[0];
    r.span = heights[1] - heights[0];
    return r;
}

// Fills rows 0 to 3, 13 to 16 and 22 to 24 of the block. Rows 4 to 11 belong to
// WorldViewerSetCameraConstants, so the two calls do not overwrite each other. Without a block
// nothing happens.
void WorldViewerSetGridConstants(WorldViewerState& state, const WorldViewerGridInputs& in) {
    float(*g)[4] = state.gridConstants;
    if (!g) return;
    // A diagonal matrix of 1.5, 1.5, 1, 1: it scales cells to ground units and leaves height
    // alone, as kScale does for the camera rows.
    for (uint32_t v = 0; v < 4; ++v) Set(g, v, v == 0 ? 1.5f : 0.0f, v == 1 ? 1.5f : 0.0f, v == 2 ? 1.0f : 0.0f, v == 3 ? 1.0f : 0.0f);
    if (in.hasSun) {
        // Turned round before normalising, so the row points the opposite way to the input; the
        // intensity travels in w.
        const mth::Vector3 d(-in.sunDirection[0], -in.sunDirection[1], -in.sunDirection[2]);
        mth::Vector3 n;
        MTH_Vec3Normalize(&n, &d);
        Set(g, 13, n.x, n.y, n.z, in.sunIntensity);
    } else {
        // Without a sun the row still needs a unit vector: this one leans 30 degrees from the z
        // axis, at intensity 1.
        Set(g, 13, 0.5f, 0.0f, 0.8660254f, 1.0f);
    }
    // Half the grid's size and the reciprocal of its full size. Shifts of 9 and 8 give 256, 128,
    // 1/512 and 1/256, all exact powers of two.
    const float a = float(state.shiftA), b = float(state.shiftB);
    Set(g, 14, std::ldexp(1.0f, int(a) - 1), std::ldexp(1.0f, int(b) - 1), std::ldexp(1.0f, -int(a)),
        std::ldexp(1.0f, -int(b)));
    // Maps clip space to texture space: halve, flip y, and shift by half a pixel. At a width of
    // 1000, x = -1 lands on 0.0005, the centre of the first pixel. Both screen sizes must be
    // nonzero.
    Set(g, 15, 0.5f, -0.5f, 0.5f + 0.5f / in.screenWidth, 0.5f + 0.5f / in.screenHeight);
    Set(g, 16, in.cameraPosition[0], in.cameraPosition[1], in.cameraPosition[2], 1.0f);
    MTH_UnpackColor(in.presetColours[0], g[22]);
    MTH_UnpackColor(in.presetColours[1], g[23]);
    if (in.presetFlag1) MTH_UnpackColor(in.presetColours[0], g[24]);
    else Set(g, 24, 0.0f, 0.0f, 0.0f, 0.0f);
}

// Writes the matrix transposed, once as given and once with its x and y terms scaled by 1.5. With
// rows 8 to 11 a shader can pass cell coordinates directly: cell (10, 20) lands where ground point
// (15, 30) does through rows 4 to 7.
void WorldViewerSetCameraConstants(WorldViewerState& state, const float product[16]) {
    float(*g)[4] = state.gridConstants;
    if (!g) return;
    static constexpr float kScale[4] = {1.5f, 1.5f, 1.0f, 1.0f};
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
            g[4 + r][c] = product[c * 4 + r];
            g[8 + r][c] = kScale[c] * product[c * 4 + r];
        }
}

void WorldViewerHeightfieldConstants(const WorldViewerHeightRange& range, float o, float w, float h, float out[4][4]) {
    // The third value is how far the top rises above h1, zero unless the third height is the
    // larger. Heights {0.25, 5, 5.5} give 5, 5.5, 0.5 and 0.25.
    const float r0[4] = {range.h1, range.top, std::clamp(range.top - range.h1, 0.0f, 1.0f), std::clamp(range.h0, 0.0f, 1.0f)};
    const float r1[4] = {w / o, o / h, w / o, o / h};
    const float r2[4] = {0.06640625f, 0.06640625f, 0.06640625f, 0.93359375f};
    const float r3[4] = {128.0f, 32.0f, 1.1328125f, 1.1328125f};
    std::memcpy(out[0], r0, sizeof r0);
    std::memcpy(out[1], r1, sizeof r1);
    std::memcpy(out[2], r2, sizeof r2);
    std::memcpy(out[3], r3, sizeof r3);
}

WorldViewerSeason WorldViewerUpdateSeasonCycle(double time, double rate, int32_t& phase) {
    double c = std::fmod(time * rate, 1.0);
    // fmod keeps the sign of its input, so a negative time or rate is lifted back into the cycle.
    if (c < 0.0) c += 1.0;
    WorldViewerSeason s;
    s.cycle = float(c <= 0.5 ? 2.0 * c : 2.0 * (1.0 - c));
    // A tiny negative remainder plus 1.0 can round to exactly 1.0, which would make quarter 4; the
    // minimum holds it at 3.
    const int32_t q = std::min(3, int32_t(std::floor(4.0 * c)));
    // Each flag falls to zero for just the one call that enters its quarter: flagA on entering
    // quarter 0, where the wave is at its lowest, flagB on entering quarter 2, at its peak. The
    // phase is stored only after both tests.
    s.flagA = (q != 0 || phase == 0) ? 1.0f : 0.0f;
    s.flagB = (q != 2 || q == phase) ? 1.0f : 0.0f;
    phase = q;
    return s;
}

// Centres a 1024 by 512 panel. The offsets are measured in panels and the scales in screens: 2048
// by 1024 gives 0.5, 0.5, 0.5 and -0.5. The last value is negative to flip y. A screen no larger
// than the panel gets no offset and full scale.
void WorldViewerProfilerPlacement(float w, float h, float out[4]) {
    const float pw = 1024.0f, ph = 512.0f;
    out[0] = w > pw ? ((w - pw) / 2.0f) / pw : 0.0f;
    out[1] = h > ph ? ((h - ph) / 2.0f) / ph : 0.0f;
    out[2] = w > pw ? pw / w : 1.0f;
    out[3] = h > ph ? -ph / h : -1.0f;
}

// Packs the clamped kind value into the low 16 bits, the state value from bit 16, a size class of
// 0 to 7 from bit 25 and the level from bit 28. A state value of 512 or more would run into the
// size class. The bush at full radius gives 0.5 * (0.5 * 3 + 1) * 1.4 = 1.75, so class 2; with
// kind value 100 and the rest zero the word is 0x04000064.
uint32_t WorldViewerKindWord(float kindValue, float vertexParameter1, float vertexParameter2, float meshRadius,
                             uint16_t stateValue, uint8_t dissolvingLod) {
    const float size = 0.5f * (0.5f * vertexParameter1 + vertexParameter2) * meshRadius;
    // Positive sizes round up, so even a tiny plant gets class 1. A negative size above -1
    // truncates to class 0, and lower ones fall to 7 below.
    float rounded = size > 0.0f ? std::ceil(size) : std::trunc(size);
    if (!(rounded >= 0.0f && rounded <= 7.0f)) rounded = 7.0f;  // NaN too
    const uint32_t c = uint32_t(rounded);
    const float value = std::trunc(kindValue);
    // The range is tested before the cast, as converting an out-of-range float is undefined;
    // negative, oversized and NaN values all become 65535.
    const uint32_t d = (value >= 0.0f && value <= 65535.0f) ? uint32_t(value) : 65535u;
    return d | (uint32_t(stateValue) | c << 9 | uint32_t(dissolvingLod) << 12) << 16;
}

// ---- the GPU steps ----

namespace {

constexpr uint32_t kTargetFlag = 0x10000, kDepthTargetFlags = 0x12000;
constexpr uint32_t kArgb = 0, kG16R16F = 2, kA16F = 3, kR32F = 4, kA32F = 6, kDepthStencil = 13, kA16 = 24;
// Sampler presets: the viewer's point-clamp (A) and linear-clamp (B)
// samplers are presets 0 and 2; 6 wraps.
constexpr uint32_t kPointClamp = 0, kLinearClamp = 2, kLinearWrap = 6;
constexpr uint32_t kPlaneWaterSize = 560;

// The order must follow the technique enumerators: ResolveShaders stores each id at its position
// here, and the passes look it up by name. The define and height tables below work the same way.
const char* const kTechniques[WorldViewerPreprocess::TechniqueCount] = {
    "Technique_UVScroll",        "Technique_Copy",
    "Technique_FilterFlux",      "Technique_AnimatedWaterDetailMap",
    "Technique_MipmapGen",       "Technique_Blur_Params",
    "Technique_WaterDisplacement", "Technique_BlurWater_Params",
    "Technique_MergeDepthBuffer", "Technique_ComputeGrassColorAndOpacity",
    "Technique_MRTCopy",         "Technique_ParamsFillBorder",
    "Technique_Merge_Pass"};
const char* const kDefines[WorldViewerPreprocess::DefineCount] = {
    "FADE_BORDERS", "USE_BLUE_CHANNEL_FOR_WATER_PARAMS", "USE_ALPHA_CHANNEL_FOR_OTHER_PARAMS", "RESET"};
const char* const kHeightTechniques[WorldViewerPreprocess::HeightTechniqueCount] = {
    "Technique_FilterHeightField", "Technique_FilterHeightField_Stencil", "Technique_FilterHeightField_Copy"};
const char* const kHeightDefines[WorldViewerPreprocess::HeightDefineCount] = {"R32_MRT", "FADE_BORDERS",
                                                                             "USE_BLEND_FROM_TEX"};

bool Bit(uint32_t word, uint32_t bit) { return (word >> bit) & 1u; }

// For textures held straight on the device, such as the grids and the grass ramp; pool targets go
// through the renderer's BindTexture. With no presets the texture is still set and the sampler
// stays as it was.
void BindGpu(uint32_t stage, Z3D_GpuTexture* t, uint32_t preset) {
    g_Z3DDevice->SetTexture(stage, t);
    if (Z3D_RenderPresets* p = Z3D_GetRenderer()->Presets()) g_Z3DDevice->SetSamplerState(stage, p->Sampler(preset));
}

// A pushed context drawing into the colour targets (and depth); applying
// it unbinds the stages, so inputs are bound after it.
void Begin(std::initializer_list<Z3D_Texture*> colours, Z3D_Texture* depth = nullptr, uint16_t level = 0) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_RenderContext* c = r->PushRenderContext();
    // A null entry still uses up its slot, which lets the height passes name a second target that
    // one layout lacks.
    uint32_t slot = 0;
    for (Z3D_Texture* t : colours) c->SetColorTarget(slot++, t, level, 0);
    if (depth) c->SetDepthTarget(depth);
    r->ApplyRenderContext();
    // Resets the draw state, so a pass must choose its blend and depth states after Begin, not
    // before.
    r->ResetDrawState(0, 0, 0);
    g_Z3DDevice->SetCullMode(0);
}
// Pairs with one Begin. Applying again puts the outer context's targets back, so later draws do
// not land in the finished pass.
void End() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    r->PopRenderContext();
    r->ApplyRenderContext();
}
void Key(uint8_t effect, uint8_t technique, uint64_t defines) {
    g_Z3DDevice->SetShaderKey(effect, technique, defines, defines);
}
void Vector(uint32_t reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    g_Z3DDevice->SetPixelShaderConstants(reg, v, 1);
}
bool Ready() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    return g_Z3DDevice && r && r->targetPool;
}
// Zero in, zero out, so two equal water heights or a zero detail scale do not send an infinity to
// the shader.
float Reciprocal(float v) { return v != 0.0f ? 1.0f / v : 0.0f; }

}  // namespace

uint32_t WorldViewerPreprocess::unblendedFrames = 0;

WorldViewerGroundBlock::WorldViewerGroundBlock() {
    // Dry grass in the table's first half, green in its second.
    for (uint32_t i = 0; i < 16; ++i) {
        const float k = float(i) / 15.0f;
        const uint32_t red = uint32_t(150.0f - 90.0f * k), green = uint32_t(130.0f + 20.0f * k), blue = uint32_t(60.0f - 20.0f * k);
        // Red sits in the low byte: entry 0 is (150, 130, 60), stored as 0xFF3C8296, and entry 15
        // is (60, 150, 20). RenderGrassColor swaps red and blue when it fills the ramp.
        colourTable[i] = 0xFF000000u | blue << 16 | green << 8 | red;
    }
}

void WorldViewerWaterVectors(const WorldViewerWaterBlock& b, double time, float cycle, float out[9][4]) {
    // Sixteen frames a second in a loop of eight, split into a whole frame and the fraction
    // towards the next: 0.6 seconds is 9.6, so frame 1 and 0.6. The wrap is done in double, before
    // narrowing, so the fraction keeps its precision after hours of running.
    const double frames = std::fmod(16.0 * std::max(0.0, time), 8.0);
    const float frame = float(std::floor(frames)), fraction = float(frames - std::floor(frames));
    // Ranges travel with their reciprocals so the shader need not divide: heights of 2 and 6 put
    // 0.25 in the third row.
    const float rows[9][4] = {
        {20.0f * b.scroll[0], 20.0f * b.scroll[1], 20.0f * b.scroll[2], 200.0f * b.scroll[3]},
        {0.65f * b.waves[0], 0.65f * b.waves[1], 0.65f * b.waves[2], b.waves[3]},
        {b.heights[0], b.heights[1], Reciprocal(b.heights[1] - b.heights[0]), b.scrollSpeed},
        {b.detail[0], b.detail[1], Reciprocal(b.detail[0]), Reciprocal(b.detail[1])},
        {frame, fraction, cycle, 0.0f},
        {200.0f, -2.0f, -200.0f, 198.0f},
        {b.deep[0], b.deep[1], b.deep[2], b.deep[3]},
        {b.shallow[0], b.shallow[1], b.shallow[2], b.shallow[3]},
        {b.ripple[0], b.ripple[1], b.ripple[2], b.ripple[3]}};
    std::memcpy(out, rows, sizeof rows);
}

WorldViewerPreprocess::~WorldViewerPreprocess() { ReleaseAll(); }

// The value 255 marks an effect not found yet. Each of the three is looked up separately and again
// on later calls until it turns up, so one that is missing at first is still picked up and does
// not hold back the others.
void WorldViewerPreprocess::ResolveShaders() {
    if (normalEffect == 255) {
        const uint8_t e = Z3D_FindEffect("tolm/WorldViewer_NormalMap.fx");
        if (e != kZ3D_EffectNotFound) {
            normalEffect = e;
            normalTechnique = Z3D_FindTechnique(e, "Technique_RenderNormalMap");
            normalDefines[0] = Z3D_ShaderDefine::Find(e, "USE_MERIDAN_HEIGHTFIELD");
            normalDefines[1] = Z3D_ShaderDefine::Find(e, "USE_SEPARATE_ZGZW_TEX");
        }
    }
    if (effect == 255) {
        const uint8_t e = Z3D_FindEffect("tolm/WorldViewer_Preprocess.fx");
        if (e != kZ3D_EffectNotFound) {
            effect = e;
            for (uint32_t t = 0; t < TechniqueCount; ++t) techniques[t] = Z3D_FindTechnique(e, kTechniques[t]);
            for (uint32_t d = 0; d < DefineCount; ++d) defines[d] = Z3D_ShaderDefine::Find(e, kDefines[d]);
        }
    }
    if (heightEffect == 255) {
        const uint8_t e = Z3D_FindEffect("tolm/heightfield.fx");
        if (e != kZ3D_EffectNotFound) {
            heightEffect = e;
            for (uint32_t t = 0; t < HeightTechniqueCount; ++t) heightTechniques[t] = Z3D_FindTechnique(e, kHeightTechniques[t]);
            for (uint32_t d = 0; d < HeightDefineCount; ++d) heightDefines[d] = Z3D_ShaderDefine::Find(e, kHeightDefines[d]);
        }
    }
}

// A filled slot is returned as it is: size, format and clear count only when it is empty. To
// change a target's format, Give it back first, as the height field and scroll map steps do. The
// result is null when the pool or the target cannot be had.
Z3D_Texture* WorldViewerPreprocess::Acquire(Z3D_Texture*& slot, const char* name, uint32_t size, uint32_t format,
                                            uint32_t levels, uint32_t flags, bool clear) {
    if (slot || !Ready()) return slot;
    // The pool gets the slot's address here and again in GiveBack, so a slot has to stay where it
    // is while it holds a target.
    slot = Z3D_GetRenderer()->targetPool->Acquire(name, 0, size, size, format, levels, flags, &slot);
    if (slot && clear) {
        Begin({slot});
        const uint32_t zero[4] = {};
        g_Z3DDevice->Clear(1, zero, 1.0f, 0);
        End();
    }
    return slot;
}

// The slot is emptied even when the renderer or pool has gone, so no stale pointer remains. An
// empty slot is fine.
void WorldViewerPreprocess::Give(Z3D_Texture*& slot) {
    if (slot && Ready()) Z3D_GetRenderer()->targetPool->GiveBack(&slot);
    slot = nullptr;
}

// Grid textures 0 and 1 hold colour, 2 and 3 height. Both getters take the buffer that BufferIndex
// does not name: index 0 reads colour 1 and height 3.
Z3D_GpuTexture* WorldViewerPreprocess::GridHeight() const { return viewer_.GridTexture(2 + (1 - viewer_.BufferIndex())); }
Z3D_GpuTexture* WorldViewerPreprocess::GridColour() const { return viewer_.GridTexture(1 - viewer_.BufferIndex()); }

void WorldViewerPreprocess::UpdateSceneInputs() {
    WorldViewerState& s = viewer_.State();
    if (terrain.hasGround) {
        const WorldViewerGroundBlock& g = terrain.ground;
        viewer_.ground.groundSwitches = g.switches & 0x1F;
        viewer_.ground.animationRate = g.animationRate;
        viewer_.seasonRate = g.cycleRate;
        // Carries the switch into bit 2, which RenderWaterDisplacement tests. With no ground block
        // the bit keeps its value.
        s.simulatorExtendedFlags = (s.simulatorExtendedFlags & ~(1u << 2)) | (g.parameterSwitch ? 1u << 2 : 0u);
    }
    if (terrain.hasWater) {
        WorldViewerWaterVectors(terrain.water, viewer_.unfrozenTime, viewer_.season.cycle, viewer_.water.vectors);
        if (terrain.water.depthTexture) viewer_.water.depthTexture = terrain.water.depthTexture;
    }
    // Swaps which scroll map is written and which is read. While bit 15 freezes the simulation the
    // index holds, so the same map is redrawn from the same source and nothing drifts.
    if (!Bit(s.simulatorFlags, 15)) scrollIndex ^= 1;
}

void WorldViewerPreprocess::RenderGridSteps() {
    if (!Ready() || !GridHeight() || !GridColour()) return;
    ResolveShaders();
    // With bit 26 clear the height field keeps its last contents, and RenderNormalMap goes on
    // using it, or the grid's heights if none was made.
    if (Bit(viewer_.State().simulatorFlags, 26)) UpdateHeightfieldTargets();
    RenderNormalMap();
    RenderParameterTargets();
    UpdateWaterPlaneTextures();
}

void WorldViewerPreprocess::RenderLateSteps() {
    if (!Ready()) return;
    ResolveShaders();
    if (GridHeight()) RenderWaterDisplacement();
    UpdateUvScrollMaps();
    if (GridColour()) RenderGrassColor();
    RenderAnimatedWaterDetailMap();
    // The grass pass can leave a blend factor set, so blending is put back to preset 0 for
    // whatever draws next.
    Z3D_GetRenderer()->SetBlendState(0);
}

// Filters the grid's heights into temporaries under a stencil, then copies the result into the
// lasting targets. One layout packs ground and water into a single two-channel texture, the other
// gives each its own 32-bit target.
void WorldViewerPreprocess::UpdateHeightfieldTargets() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    WorldViewerState& s = viewer_.State();
    MeridanWorld* world = Z3D_GetSimulationWorld();
    const bool r32 = s.UsesR32Heightfield();
    // A layout switch takes the other format.
    if (heightfield && heightfield->format != (r32 ? kR32F : kG16R16F)) Give(heightfield);
    // The packed layout has no separate water target, and RenderNormalMap and the water plane test
    // this slot, so it must not linger.
    if (!r32) Give(waterHeightfield);
    Acquire(heightfield, r32 ? "engine/Heightfield G" : "engine/Heightfield G+W", MapSize, r32 ? kR32F : kG16R16F, 1,
            kTargetFlag, false);
    if (r32) Acquire(waterHeightfield, "engine/Heightfield W", MapSize, kR32F, 1, kTargetFlag, false);
    Z3D_Texture *first = nullptr, *second = nullptr, *depth = nullptr;
    Acquire(first, r32 ? "engine/Heightfield Water Tmp" : "engine/Heightfield W Tmp", MapSize, r32 ? kR32F : kG16R16F, 1,
            kTargetFlag, false);
    if (r32) Acquire(second, "engine/Heightfield Ground Temp", MapSize, kR32F, 1, kTargetFlag, false);
    Acquire(depth, "engine/Heightfield DepthStencil", MapSize, kDepthStencil, 1, kDepthTargetFlags, false);
    // Both passes need the full set. If a temporary cannot be had, the drawing is skipped and an
    // existing height field keeps its contents.
    if (heightfield && first && depth && (!r32 || (second && waterHeightfield))) {
        Begin({first, second}, depth);
        BindGpu(0, GridHeight(), kLinearClamp);
        BindGpu(1, GridColour(), kLinearClamp);
        uint64_t mask = r32 ? heightDefines[HeightR32Mrt] : 0;
        const WorldViewerOverride& o = viewer_.Override();
        // Bit 0 of the override blends its texture into the heights; bits 2 and 3 are read in
        // RenderParameterTargets.
        if (o.texture && (o.flags & 1)) {
            mask |= heightDefines[HeightBlendFromTex];
            r->BindTexture(2, o.texture, 2);
        }
        const uint32_t none[4] = {};
        d->Clear(0x30, none, 1.0f, 3);
        r->SetDepthStencilState(0, 1);
        r->SetBlendState(0);
        float c[4][4];
        WorldViewerHeightfieldConstants(viewer_.heightRange, 16.0f * float(world ? world->border : 0),
                                        float(1u << s.shiftA), float(1u << s.shiftB), c);
        d->SetPixelShaderConstants(128, c[0], 4);
        // The stencil technique draws first, into the freshly cleared depth-stencil target; the
        // plain filter then covers the same targets under another depth-stencil preset. Both use
        // the same constants and inputs.
        Key(heightEffect, heightTechniques[FilterHeightFieldStencil], mask);
        Z3D_DrawScreenQuad();
        r->SetDepthStencilState(0, 8);
        Key(heightEffect, heightTechniques[FilterHeightField], mask);
        Z3D_DrawScreenQuad();
        r->SetDepthStencilState(0, 0);
        End();
        // The copy: the ground first in the 32-bit layout, its water second.
        Begin({heightfield, r32 ? waterHeightfield : nullptr});
        r->BindTexture(0, r32 ? second : first, kPointClamp);
        if (r32) r->BindTexture(1, first, kPointClamp);
        Key(heightEffect, heightTechniques[FilterHeightFieldCopy], r32 ? heightDefines[HeightR32Mrt] : 0);
        Z3D_DrawScreenQuad();
        End();
    }
    // The temporaries are unbound before they return to the pool, since the next user may draw
    // into them while a stage still reads them.
    for (uint32_t stage : {0u, 1u, 2u}) d->SetTexture(stage, nullptr);
    Give(depth);
    Give(first);
    Give(second);
}

void WorldViewerPreprocess::RenderNormalMap() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    WorldViewerState& s = viewer_.State();
    MeridanWorld* world = Z3D_GetSimulationWorld();
    if (!Acquire(normalMap, "engine/m_normalMap", MapSize, kArgb, 1, kTargetFlag, false)) return;
    // Bit 16 forces the grid's own heights, which also serve when no height field exists. The
    // source decides both the stages bound and the define that tells the shader where to look.
    const bool fromGrid = Bit(s.simulatorExtendedFlags, 16) || !heightfield;
    Begin({normalMap});
    const float extent[4] = {0.0f, 0.0f, world ? world->extentX / 128.0f : 0.0f, world ? world->extentY / 128.0f : 0.0f};
    d->SetVertexShaderConstants(21, extent, 1);
    uint64_t mask = 0;
    if (fromGrid) {
        BindGpu(0, GridHeight(), kPointClamp);
        mask = normalDefines[0];
    } else if (s.UsesR32Heightfield() && waterHeightfield) {
        r->BindTexture(1, heightfield, kPointClamp);
        r->BindTexture(2, waterHeightfield, 2);
        mask = normalDefines[1];
    } else {
        r->BindTexture(0, heightfield, kPointClamp);
    }
    // The texel step and the ground's run over two texels (1.5 units a cell).
    const float dx = 1.5f * float(1u << s.shiftA) / float(MapSize), dy = 1.5f * float(1u << s.shiftB) / float(MapSize);
    // Half over the texel step turns a height difference across two texels into a slope. For 512
    // cells over 1024 texels, dx is 0.75 and the factor about 0.667.
    Vector(128, 1.0f / float(MapSize), 1.0f / float(MapSize), 0.5f / dx, 0.5f / dy);
    r->SetBlendState(0);
    r->SetDepthStencilState(0, 0);
    Key(normalEffect, normalTechnique, mask);
    Z3D_DrawScreenQuad();
    End();
    for (uint32_t stage : {0u, 1u, 2u}) d->SetTexture(stage, nullptr);
}

// Merges the grids into three temporary maps, then blurs those into the lasting ones. The normal
// map is an input, so RenderNormalMap comes first.
void WorldViewerPreprocess::RenderParameterTargets() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    WorldViewerState& s = viewer_.State();
    // Made and cleared once; cleared again while flag bit 4 asks for it.
    Acquire(commonParams, "engine/m_commonParamsTex", MapSize, kArgb, 1, kTargetFlag, true);
    Acquire(groundParams, "engine/m_groundParamsTex", MapSize, kArgb, 1, kTargetFlag, true);
    Acquire(waterParams, "engine/m_waterParamsTex", MapSize, kArgb, 1, kTargetFlag, true);
    // Made here although RenderWaterDisplacement fills it, so that it is cleared with the others
    // and reads as zero until then.
    Acquire(waterDisplacement, "engine/m_waterDisplacementTex", MapSize, kG16R16F, 1, 0, true);
    if (Bit(s.simulatorFlags, 4)) {
        for (Z3D_Texture* t : {commonParams, groundParams, waterParams, waterDisplacement}) {
            if (!t) continue;
            Begin({t});
            const uint32_t zero[4] = {};
            d->Clear(1, zero, 1.0f, 0);
            End();
        }
        // The request is served once; left set, the bit would wipe the maps every frame and undo
        // the smoothing.
        s.simulatorFlags &= ~(1u << 4);
    }
    if (!commonParams || !groundParams || !waterParams) return;
    Z3D_Texture *common = nullptr, *ground = nullptr, *water = nullptr;
    Acquire(common, "engine/temp_blur_common", MapSize, kArgb, 1, kTargetFlag, false);
    Acquire(ground, "engine/temp_blur_ground", MapSize, kArgb, 1, kTargetFlag, false);
    Acquire(water, "engine/temp_blur_water", MapSize, kArgb, 1, kTargetFlag, false);
    if (common && ground && water) {
        const WorldViewerOverride& o = viewer_.Override();
        uint64_t overrides = 0;
        if (o.texture && (o.flags & 8)) overrides |= defines[UseAlphaForOther];
        if (o.texture && (o.flags & 4)) overrides |= defines[UseBlueForWater];
        // Pass 1: the grid merged into the three temporaries.
        Begin({common, ground, water});
        BindGpu(11, GridHeight(), kPointClamp);
        BindGpu(1, GridColour(), kPointClamp);
        BindGpu(10, GridColour(), kPointClamp);
        r->BindTexture(6, normalMap, 2);
        if (o.texture) r->BindTexture(13, o.texture, 2);
        // Half a grid cell of the colour texture (twice the grid's height), and its negation.
        const float cx = 0.5f / float(1u << s.shiftA), cy = 0.25f / float(1u << s.shiftB);
        // With shifts of 9 and 8 both steps come to 1/1024.
        Vector(128, cx, cy, -cx, -cy);
        Key(effect, techniques[MergePass], defines[FadeBorders] | overrides);
        Z3D_DrawScreenQuad();
        End();
        // Pass 2: common and ground blurred, smoothed over time once settled.
        Begin({commonParams, groundParams});
        r->BindTexture(7, common, 11);
        r->BindTexture(3, ground, 11);
        // The first passes overwrite the maps outright, because blending with freshly cleared
        // targets would fade in from black. After that, with bit 16 set, each frame is blended at
        // a factor of 32/255, about an eighth. With bit 16 clear it overwrites every time.
        if (Bit(s.simulatorFlags, 16) && unblendedFrames >= UnblendedFrames) {
            r->SetBlendStateWithFactor(24, 32.0f / 255.0f);
        } else {
            r->SetBlendState(0);
            if (unblendedFrames < UnblendedFrames) ++unblendedFrames;
        }
        Vector(200, 3.0f / 2048.0f, -3.0f / 2048.0f, 1.0f / 2048.0f, -1.0f / 2048.0f);
        Key(effect, techniques[BlurParams], 0);
        Z3D_DrawScreenQuad();
        End();
        // Pass 3: the water's.
        Begin({waterParams});
        r->BindTexture(4, water, 11);
        // Twice the offsets of the pass above, so the water's parameters are blurred twice as
        // wide.
        Vector(200, 3.0f / 1024.0f, -3.0f / 1024.0f, 1.0f / 1024.0f, -1.0f / 1024.0f);
        Key(effect, techniques[BlurWaterParams], 0);
        Z3D_DrawScreenQuad();
        End();
    }
    // Unbinds the temporaries before they are given back, and the grids and normal map before
    // later steps draw.
    for (uint32_t stage : {1u, 3u, 4u, 6u, 7u, 10u, 11u, 13u}) d->SetTexture(stage, nullptr);
    Give(common);
    Give(ground);
    Give(water);
    r->SetBlendState(0);
}

void WorldViewerPreprocess::UpdateWaterPlaneTextures() {
    WorldViewerState& s = viewer_.State();
    // While bit 13 is clear the two plane targets are not even made.
    if (!Bit(s.simulatorExtendedFlags, 13)) return;
    Acquire(planeWater[0], "engine/Infinite water texture", kPlaneWaterSize, kA16F, 1, kTargetFlag, true);
    Acquire(planeWater[1], "engine/Infinite prev water texture", kPlaneWaterSize, kA16F, 1, kTargetFlag, true);
    if (!planeWater[0] || !planeWater[1]) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    WorldViewerWaterPlane& plane = viewer_.waterPlane;
    plane.ResolveShaders();
    Begin({planeWater[0]});
    const uint32_t zero[4] = {};
    g_Z3DDevice->Clear(1, zero, 1.0f, 0);
    r->BindTexture(0, planeWater[1], 4);
    // The separate water field where the layout has one, otherwise the packed texture that holds
    // ground and water together.
    r->BindTexture(1, s.UsesR32Heightfield() && waterHeightfield ? waterHeightfield : heightfield, 4);
    Key(plane.effect, plane.techniques[WorldViewerWaterPlane::ProcessTexture], 0);
    Z3D_DrawScreenQuad();
    End();
    for (uint32_t stage : {0u, 1u}) g_Z3DDevice->SetTexture(stage, nullptr);
}

void WorldViewerPreprocess::RenderWaterDisplacement() {
    WorldViewerState& s = viewer_.State();
    // With the switch off the displacement map keeps what it had, which is zero after a clear.
    if (!Bit(s.simulatorExtendedFlags, 2) || !waterDisplacement || !waterParams) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    Begin({waterDisplacement});
    r->BindTexture(4, waterParams, 11);
    r->BindTexture(8, normalMap, 11);
    BindGpu(11, GridHeight(), kLinearClamp);
    const WorldViewerWaterBlock& w = terrain.water;
    Vector(128, viewer_.heightRange.top, terrain.hasWater ? w.heights[0] : 0.0f, terrain.hasWater ? w.heights[1] : 0.0f, 0.0f);
    Vector(200, 3.0f / 1024.0f, -3.0f / 1024.0f, 1.0f / 1024.0f, -1.0f / 1024.0f);
    Key(effect, techniques[WaterDisplacement], 0);
    Z3D_DrawScreenQuad();
    End();
    for (uint32_t stage : {4u, 8u, 11u}) g_Z3DDevice->SetTexture(stage, nullptr);
}

// Advances texture scrolling by reading last frame's map and writing the other one, steered by the
// blurred water and ground parameters. UpdateSceneInputs flips the index that tells the two apart.
void WorldViewerPreprocess::UpdateUvScrollMaps() {
    WorldViewerState& s = viewer_.State();
    const bool frozen = Bit(s.simulatorFlags, 15);
    // The precision switch (bit 24) remade into bit 25: both maps anew.
    if (Bit(s.simulatorFlags, 24) != Bit(s.simulatorFlags, 25)) {
        s.simulatorFlags = (s.simulatorFlags & ~(1u << 25)) | (Bit(s.simulatorFlags, 24) ? 1u << 25 : 0u);
        Give(scrollMaps[0]);
        Give(scrollMaps[1]);
    }
    const uint32_t format = Bit(s.simulatorFlags, 24) ? kA32F : kA16;
    Acquire(scrollMaps[0], "engine/UVScrollMap0", MapSize, format, 1, kTargetFlag, true);
    Acquire(scrollMaps[1], "engine/USScrollMap1", MapSize, format, 1, kTargetFlag, true);
    const uint32_t i = scrollIndex & 1;
    // Both maps are needed, since one texture cannot be read and drawn into in the same pass.
    if (!scrollMaps[i] || !scrollMaps[1 - i]) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    const bool reset = (viewer_.HandOverFlags() & WorldViewer::HandOverResetScroll) != 0;
    Begin({scrollMaps[i]});
    r->SetBlendState(0);
    r->SetDepthStencilState(0, 0);
    r->BindTexture(0, waterParams, 2);
    r->BindTexture(2, scrollMaps[1 - i], 0);
    r->BindTexture(1, groundParams, 0);
    // A pending reset wins and forces both flags to zero, a freeze comes next and holds them at
    // one, and only otherwise do the season's one-call zeros get through.
    const float flagA = resetCounter ? 0.0f : frozen ? 1.0f : viewer_.season.flagA;
    const float flagB = resetCounter ? 0.0f : frozen ? 1.0f : viewer_.season.flagB;
    Vector(36, terrain.hasWater ? terrain.water.scrollSpeed : 1.0f / 512.0f, viewer_.season.cycle, flagA, flagB);
    Key(effect, techniques[UVScroll], reset ? defines[Reset] : 0);
    Z3D_DrawScreenQuad();
    End();
    // This map is the target of the next unfrozen pass, so it must not stay bound as an input.
    g_Z3DDevice->SetTexture(2, nullptr);
    // Counted only while running, because only then does the index move to the other map; a count
    // of two therefore reaches both.
    if (!frozen && resetCounter) --resetCounter;
}

// Draws the grass colour and opacity from the grid's colours through a 16-texel ramp. It needs a
// ground block with a colour table; without one an earlier result stays.
void WorldViewerPreprocess::RenderGrassColor() {
    if (!terrain.hasGround || !terrain.ground.hasColourTable) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    WorldViewerState& s = viewer_.State();
    const bool made = grassRamp == nullptr;
    if (made) {
        Z3D_TextureDesc desc;
        desc.flags = Z3D_TextureDesc::Sampled;
        desc.width = 16;
        desc.height = 1;
        desc.format = Z3D_TextureDesc::Pack(1, 1, 1, kArgb);
        grassRamp = Z3D_CreateGpuTexture(desc);
    }
    // The ramp is written when first made and again after a reset, not every frame, so a changed
    // colour table alone does not reach it.
    if (grassRamp && (made || rampAfterReset)) {
        Z3D_LockRecord lock;
        if (grassRamp->Lock(lock) && lock.data) {
            auto* texels = static_cast<uint32_t*>(lock.data);
            for (uint32_t k = 0; k < 16; ++k) {
                const uint32_t c = terrain.ground.colourTable[k];
                // Swaps red and blue and keeps alpha and green: 0xFF3C8296 becomes 0xFF96823C.
                texels[k] = (c & 0xFF00FF00u) | (c & 0xFFu) << 16 | (c >> 16 & 0xFFu);
            }
            grassRamp->Unlock(lock);
        }
        rampAfterReset = false;
    }
    // Noted before Acquire fills the slot, because a new target has no earlier picture to blend
    // with and must be cleared.
    const bool existed = grassColor != nullptr;
    if (!Acquire(grassColor, "engine/GrassColorRT", MapSize, kArgb, 1, kTargetFlag, false)) return;
    Begin({grassColor});
    if (existed && Bit(s.simulatorFlags, 16)) {
        r->SetBlendStateWithFactor(24, 16.0f / 255.0f);
    } else {
        // The rectangle drawn below leaves out the border, so this clear decides what the border
        // strip holds.
        const uint32_t white[4] = {0x00FFFFFFu, 0, 0, 0};
        g_Z3DDevice->Clear(1, white, 1.0f, 0);
        r->SetBlendState(0);
    }
    const uint32_t g = terrain.ground.grassColour;
    // Bits 16 to 23 go to x and the top byte to w: 0x80FF4000 becomes about (1, 0.25, 0, 0.5).
    Vector(128, float(g >> 16 & 0xFF) / 255.0f, float(g >> 8 & 0xFF) / 255.0f, float(g & 0xFF) / 255.0f,
           float(g >> 24) / 255.0f);
    // The ramp on pixel stage 12: the device has four vertex stages.
    BindGpu(12, grassRamp, kPointClamp);
    BindGpu(10, GridColour(), kPointClamp);
    Key(effect, techniques[ComputeGrassColorAndOpacity], 0);
    MeridanWorld* world = Z3D_GetSimulationWorld();
    const float o = 16.0f * float(world ? world->border : 0);
    const float w = float(1u << s.shiftA), h = float(1u << s.shiftB);
    // Covers the grid inside its border, in fractions of its size. A border of 1 is 16 cells: on
    // 512 by 256 the rectangle runs from 0.03125 to 0.96875 across and 0.0625 to 0.9375 down.
    const float rect[4] = {o / w, o / h, (w - o) / w, (h - o) / h};
    r->DrawScreenRectUV(rect);
    End();
    for (uint32_t stage : {10u, 12u}) g_Z3DDevice->SetTexture(stage, nullptr);
}

// Draws the current water detail frame into level 0, then builds the smaller levels one from
// another.
void WorldViewerPreprocess::RenderAnimatedWaterDetailMap() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!Acquire(waterDetail, "engine/AnimatedWaterDetailNormalMap", DetailSize, kArgb, DetailLevels, 0, false)) return;
    const WorldViewerWaterBlock& w = terrain.water;
    // The same frame clock as WorldViewerWaterVectors, so this map and the constants agree on the
    // frame for the same time.
    const double frames = std::fmod(16.0 * std::max(0.0, viewer_.unfrozenTime), 8.0);
    Begin({waterDetail});
    r->BindTexture(2, terrain.hasWater ? w.textureA : nullptr, kLinearWrap);
    r->BindTexture(9, terrain.hasWater ? w.textureB : nullptr, kLinearWrap);
    Vector(40, float(std::floor(frames)), float(frames - std::floor(frames)), terrain.hasWater ? w.detail[0] : 1.0f,
           terrain.hasWater ? w.detail[1] : 1.0f);
    Key(effect, techniques[AnimatedWaterDetailMap], 0);
    Z3D_DrawScreenQuad();
    End();
    // Limited to the levels the texture really has; a count of zero is taken as one, which skips
    // the loop.
    const uint32_t levels = std::min<uint32_t>(DetailLevels, waterDetail->mipLevels ? waterDetail->mipLevels : 1);
    for (uint32_t level = 1; level < levels; ++level) {
        Z3D_Texture* temp = nullptr;
        const uint32_t size = std::max(1u, DetailSize >> level);
        if (!Ready()) break;
        temp = r->targetPool->Acquire("engine/tempTexture", 0, size, size, kArgb, 1, kTargetFlag, &temp);
        if (!temp) break;
        // Each level takes two passes: the level above is shrunk into a temporary, which is then
        // copied into place. Going through the temporary avoids reading and drawing the same
        // texture at once.
        Begin({temp});
        r->BindTexture(9, waterDetail, kLinearWrap);
        // The x value is the level to read: the one above here, and 0 in the copy, as the
        // temporary has a single level.
        Vector(40, float(level - 1), 0.0f, 0.0f, 0.0f);
        Key(effect, techniques[MipmapGen], 0);
        Z3D_DrawScreenQuad();
        End();
        Begin({waterDetail}, nullptr, uint16_t(level));
        r->BindTexture(9, temp, 4);
        Vector(40, 0.0f, 0.0f, 0.0f, 0.0f);
        Key(effect, techniques[MipmapGen], 0);
        Z3D_DrawScreenQuad();
        End();
        // Unbound before the temporary returns to the pool, as the next round may be handed the
        // same one as its target.
        g_Z3DDevice->SetTexture(9, nullptr);
        Give(temp);
    }
    for (uint32_t stage : {2u, 9u}) g_Z3DDevice->SetTexture(stage, nullptr);
}

// Gives back the parameter, displacement and normal maps. The next RenderGridSteps makes them
// again, cleared where the content carries over.
void WorldViewerPreprocess::ReleaseGridTargets() {
    Give(commonParams);
    Give(groundParams);
    Give(waterParams);
    Give(waterDisplacement);
    Give(normalMap);
}

void WorldViewerPreprocess::ReleaseNormalMap() { Give(normalMap); }

void WorldViewerPreprocess::ReleaseAll() {
    ReleaseGridTargets();
    for (Z3D_Texture** t : {&heightfield, &waterHeightfield, &scrollMaps[0], &scrollMaps[1], &grassColor, &waterDetail,
                            &planeWater[0], &planeWater[1]})
        Give(*t);
    // The ramp was created directly on the device, not taken from the pool, so it is released by
    // its reference. Nulling it makes the next RenderGrassColor build and fill a new one.
    if (grassRamp) grassRamp->DropReference();
    grassRamp = nullptr;
}
