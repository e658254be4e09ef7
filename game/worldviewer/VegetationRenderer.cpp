/*
 * Draws the simulation's vegetation as instanced meshes and impostor quads, and hands the
 * simulation its kind words and culling planes. A render pass picks one or two drivers; a driver
 * sets the shared state, walks the kinds by level and variant, then draws the impostors where they
 * belong. The simulation expands instance records into shader registers through context_, which is
 * filled in stages: rotations at construction, view and grid per driver, kind and growth values
 * inside the kind loop. The texture cache and extra shader bits are members too, so they hold for
 * one driver at a time.
 */
#include "worldviewer/VegetationRenderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/device/Buffers.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderPresets.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/device/VertexDecl.h"
#include "worldviewer/Preprocess.h"
#include "worldviewer/WorldViewer.h"

namespace {

// Indexed by the class's technique values: LookUpShaders stores entry t in techniques[t], so the
// order here has to follow the enum.
const char* const kTechniques[WorldViewerVegetation::TechniqueCount] = {
    "Technique_RenderZ", "Technique_RenderForward", "Technique_RenderShadow", "Technique_RenderImpostors",
    "Technique_RenderImpostorsZPass"};
// Same rule for the defines: the position in this list decides which bit KeyMasks gets for a name.
const char* const kDefines[WorldViewerVegetation::DefineCount] = {
    "DISSOLVE",        "ENABLE_MORPH",    "INSTANCE_COLOR", "DXT5A",        "SPECULAR",
    "FRESNEL",         "AO",              "CUBEMAP",        "ANIMATE_DIFFUSE", "ANIMATE_NORMAL",
    "ALPHATEST",       "DOUBLE_SIDED_NM_TRICK", "BACK_NORMAL_TEX", "BACK_DIFFUSE_TEX", "ENABLE_WIND",
    "ENABLE_NOISE",    "COLORZ"};
constexpr uint32_t kCullNone = 0, kCullCcw = 1;

bool Bit(uint32_t word, uint32_t bit) { return (word >> bit) & 1u; }

// Row-major product a x b. The result is written while the inputs are still being read, so out
// must not overlap a or b.
void Multiply(const float* a, const float* b, float* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = s;
        }
}

// A polynomial through t = x (pi - |x|), exact enough for directions: at pi/2, t is 2.467 and the
// result 1.000.
float CheapSine(float x) {
    constexpr float kPi = 3.14159265f;
    // Takes off a single turn, so the argument has to lie within three pi of zero. The rotation
    // table stays below 2.5 pi.
    if (std::fabs(x) > kPi) x -= 2.0f * kPi * (x > 0.0f ? 1.0f : -1.0f);
    const float t = x * (kPi - std::fabs(x));
    return 0.036957536f * t * (8.498826f + std::fabs(t));
}

}  // namespace

// Sixteen directions in steps of 22.5 degrees, starting at one step, so the last is the full turn.
// An entry holds cosine, sine and their negatives: entry 0 is about (0.92, 0.38, -0.92, -0.38).
void WorldViewerVegetationRotations(float out[16][4]) {
    float a = 0.3926991f;
    for (int e = 0; e < 16; ++e) {
        const float c = CheapSine(a + 1.5707964f), s = CheapSine(a);
        out[e][0] = c;
        out[e][1] = s;
        out[e][2] = -c;
        out[e][3] = -s;
        a += 0.3926991f;
        if (a >= 6.2831855f) a -= 6.2831855f;
    }
}

WorldViewerVegetation::WorldViewerVegetation(WorldViewer& viewer) : viewer_(viewer) {
    static constexpr struct {
        const char* name;
        uint32_t colour;
    } kMarkers[2] = {{"BuildVegetation", 42}, {"RenderVegetation", 40}};
    if (MeridanProfiler* p = Z3D_GetSimulationProfiler())
        for (uint32_t i = 0; i < 2; ++i) {
            markers[i].words[1] = p->RegisterMarker(kMarkers[i].name, kMarkers[i].colour, 0);
            markers[i].words[0] = g_meridanInterface->context;
        }
    // Without a device this does nothing; RenderPass calls it again before it draws.
    CreateDeclarations();
    WorldViewerVegetationRotations(context_.rotations);
}

WorldViewerVegetation::~WorldViewerVegetation() {
    delete meshDecl_;
    delete impostorDecl_;
}

// Builds both vertex layouts once. The mesh declaration stands for the pair in the early return,
// so the two have to be made together.
void WorldViewerVegetation::CreateDeclarations() {
    if (meshDecl_ || !g_Z3DDevice) return;
    meshDecl_ = new Z3D_VertexDeclBuilder;
    Z3D_VertexElement e;
    e.Set(0, 0, Z3D_DeclUByte4N, Z3D_UsagePosition, 0);
    meshDecl_->AddElement(e);
    for (uint8_t t = 1; t <= 4; ++t) {
        e.Set(0, uint16_t(4 * t), Z3D_DeclUByte4N, Z3D_UsageTexCoord, t);
        meshDecl_->AddElement(e);
    }
    e.Set(0, 20, Z3D_DeclUByte4N, Z3D_UsageTexCoord, 0);
    meshDecl_->AddElement(e);
    e.Set(0, 24, Z3D_DeclUByte4N, Z3D_UsageColor, 0);
    meshDecl_->AddElement(e);
    // Unlike the elements before it, this one is not normalised: the shader receives whole numbers
    // from 0 to 255.
    e.Set(0, 28, Z3D_DeclUByte4, Z3D_UsageTexCoord, 6);
    meshDecl_->AddElement(e);
    // Has to agree with the stride of 32 that DrawKinds gives the vertex stream.
    meshDecl_->vertexSize = 32;
    meshDecl_->Finalize();
    impostorDecl_ = new Z3D_VertexDeclBuilder;
    e.Set(0, 0, Z3D_DeclShort4, Z3D_UsagePosition, 0);
    impostorDecl_->AddElement(e);
    e.Set(0, 8, Z3D_DeclUByte4N, Z3D_UsageTexCoord, 1);
    impostorDecl_->AddElement(e);
    e.Set(0, 12, Z3D_DeclUByte4N, Z3D_UsageTexCoord, 2);
    impostorDecl_->AddElement(e);
    // Four of these vertices make a quad, hence the 64 bytes a quad by which DrawImpostors limits
    // its count.
    impostorDecl_->vertexSize = 16;
    impostorDecl_->Finalize();
}

// Resolves the shader handles once. If the effect is not found, the member stays 255 and the next
// pass looks again.
void WorldViewerVegetation::LookUpShaders() {
    if (effect != 255) return;
    const uint8_t e = Z3D_FindEffect("tolm/WorldViewer_Vegetation.fx");
    if (e == kZ3D_EffectNotFound) return;
    effect = e;
    for (uint32_t t = 0; t < TechniqueCount; ++t) techniques[t] = Z3D_FindTechnique(e, kTechniques[t]);
    for (uint32_t d = 0; d < DefineCount; ++d) defines[d] = Z3D_ShaderDefine::Find(e, kDefines[d]);
    for (uint32_t n = 0; n < 3; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "LOD%u", n);
        const uint64_t lod = Z3D_ShaderDefine::Find(e, name);
        // Both copies get the same masks, indexed by level and part: entry 0 for the opaque part,
        // entry 1 with the alpha test added. This has to follow the define loop, which fills
        // defines[AlphaTest].
        for (auto& copy : lodDefines) {
            copy[n][0] = lod;
            copy[n][1] = lod | defines[AlphaTest];
        }
    }
}

void WorldViewerVegetation::Prerender(MeridanWorld* world, const WorldViewerState& state, const float camera[16],
                                      const float second[16]) {
    if (!world) return;
    // Without these tables the kind words are not sent, but the culling planes below still are.
    if (state.kindValues && state.meshes) {
        uint32_t words[kMeridanKindEntries];
        for (uint32_t k = 0; k < kMeridanKindEntries; ++k) {
            const VegetationKind& kind = state.kinds[k];
            // Meshes are stored as level * 64 + kind, so the plain kind index picks the mesh of
            // level 0.
            const VegetationMesh* mesh = state.meshes[k];
            words[k] = WorldViewerKindWord(state.kindValues[k], kind.vertexParameters[1], kind.vertexParameters[2],
                                           mesh ? mesh->growth[0][3] : 0.0f, state.kindStates ? state.kindStates[k] : 0,
                                           state.dissolvingLevels ? state.dissolvingLevels[k] : 0);
        }
        world->SetVegetationKindWords(words, kMeridanKindEntries);
    }
    float m[16];
    // For row vectors, column 3 of the product yields the clip-space w, and columns 0 and 1 yield
    // x and y.
    Multiply(camera, second, m);
    float record[24] = {};
    const float signs[4][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}};  // left, right, top, bottom
    for (int p = 0; p < 4; ++p) {
        float plane[4];
        // A point is inside the left plane when w + x >= 0. The negated sum makes the normals
        // point outwards, so inside points give values of zero or less.
        for (int i = 0; i < 4; ++i) plane[i] = -(m[i * 4 + 3] + signs[p][0] * m[i * 4] + signs[p][1] * m[i * 4 + 1]);
        const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        // A degenerate matrix gives a zero normal here instead of a division by zero.
        for (float& v : plane) v = length > 0.0f ? v / length : 0.0f;
        // With d as the plane's offset, n.p <= 9 - d means that p lies at most nine units outside.
        // For d = -20 the stored value is 29.
        plane[3] = 9.0f - plane[3];
        std::memcpy(record + 4 * p, plane, sizeof plane);
    }
    // Fills the last eight floats of the record. The values -383.25, 1.5 and 1/1024 also go into
    // context_.grid in RunDriver.
    const float tail[8] = {-383.25f, -383.25f, -128.0f, 1.0f, 1.5f, 1.5f, 1.0f / 1024.0f, 0.0f};
    std::memcpy(record + 16, tail, sizeof tail);
    world->SetVegetationCulling(record, 24);
}

// Reads the kind's flags: bits 8 to 11 choose the shadow splits, bits 12 up the levels drawn in
// shadows, bits 16 up the levels with a depth prepass. The two prepass-mode forward drivers are
// complements: with just bit 17 set, level 1 goes to ForwardPrepassed and levels 0 and 2 to
// ForwardUnprepassed. The test split < 4 keeps a larger split from reading the level bits.
bool WorldViewerVegetation::Draws(Driver driver, uint32_t flags, uint32_t level, uint32_t split) {
    switch (driver) {
        case ZPrepass:
        case ForwardPrepassed: return Bit(flags, 16 + level);
        case ForwardUnprepassed: return !Bit(flags, 16 + level);
        case Forward: return true;
        case Shadow: return split < 4 && Bit(flags, 8 + split) && Bit(flags, 12 + level);
        default: return false;
    }
}

// Builds the two define masks from the kind's flags, its own defines, the driver's extra bits and
// the level. Bits gathered in `both` go to the two masks, those in `second` to out[1] alone.
// Morphing and the animated maps apply to list 0 only. The dissolving level counts from one: 2
// dissolves level 1, and 0 dissolves nothing.
void WorldViewerVegetation::KeyMasks(Driver driver, const VegetationKind& kind, uint8_t dissolvingLevel, uint32_t list,
                                     uint32_t part, uint32_t level, uint64_t out[2]) const {
    const uint32_t f = kind.flags;
    const bool forward = driver != ZPrepass && driver != Shadow;
    uint64_t both = 0, second = 0;
    if (list == 0 && Bit(f, 24)) both |= defines[EnableMorph];
    // Noise takes precedence: a kind with bits 31 and 29 both set gets no wind define.
    if (Bit(f, 31)) both |= defines[EnableNoise];
    else if (Bit(f, 29)) both |= defines[EnableWind];
    if (Bit(f, 28) && Bit(f, 26)) both |= defines[BackDiffuseTex];
    if (forward) {
        if (list == 0 && Bit(f, 6)) both |= defines[AnimateDiffuse];
        if (list == 0 && Bit(f, 7)) both |= defines[AnimateNormal];
        // Bit 28 also turns culling off in DrawKinds, so visible back faces need a normal: from a
        // texture of their own with bit 27, otherwise by the shader's trick.
        if (Bit(f, 28)) both |= Bit(f, 27) ? defines[BackNormalTex] : defines[DoubleSidedNmTrick];
        if (Bit(f, 30)) both |= defines[InstanceColor];
        if (Bit(f, 1)) both |= defines[Specular];
        if (Bit(f, 5)) both |= defines[Fresnel];
        if (Bit(f, 2)) second |= defines[Ao];
        if (Bit(f, 3)) second |= defines[Cubemap];
    }
    // The dissolve only fades the alpha-tested part, and never in a shadow.
    if (part == 1 && driver != Shadow && Bit(f, 25) && dissolvingLevel == level + 1) both |= defines[Dissolve];
    const uint32_t n = level < 3 ? level : 2, j = part ? 1 : 0;
    out[0] = kind.defines[0] | extra[0] | both | lodDefines[0][n][j];
    out[1] = kind.defines[1] | extra[1] | both | second | lodDefines[1][n][j];
}

// Skips a bind when stages 0 to 3 already hold the texture; higher stages are bound every time.
// The cache knows nothing of binds made directly on the renderer, so it has to be cleared whenever
// those touch its stages.
void WorldViewerVegetation::BindCached(uint32_t stage, Z3D_Texture* texture) {
    if (stage < 4 && bound_[stage] == texture) return;
    if (stage < 4) bound_[stage] = texture;
    if (Z3D_Renderer* r = Z3D_GetRenderer()) r->BindTexture(stage, texture, 2);
}

// Maps a pass number to its drivers: 0 and 5 are forward, 2 is the depth prepass, 4 draws nothing
// and any other number is a shadow pass.
void WorldViewerVegetation::RenderPass(MeridanWorld* world, uint32_t pass, WorldViewerState& state, uint32_t bufferIndex) {
    // Cleared ahead of the early return, so a pass that cannot draw reports zero instead of the
    // previous pass's counts.
    draws = instances = 0;
    if (!state.meshes || !world || !g_Z3DDevice || !Z3D_GetRenderer()) return;
    CreateDeclarations();
    LookUpShaders();
    MeridanProfileScope scope(markers[1]);
    std::memset(bound_, 0, sizeof bound_);
    const bool prepass = Bit(state.simulatorExtendedFlags, 28);
    switch (pass) {
        case 0:
        case 5:
            if (prepass) {
                RunDriver(ForwardUnprepassed, world, state, bufferIndex);
                // The next driver starts by unbinding the stages. With the old entries left in the
                // cache, BindCached would skip textures that are no longer bound.
                std::memset(bound_, 0, sizeof bound_);
                RunDriver(ForwardPrepassed, world, state, bufferIndex);
            } else {
                RunDriver(Forward, world, state, bufferIndex);
            }
            break;
        case 2:
            // Without the prepass flag there is nothing to lay down here, as the Forward driver
            // then draws every level itself.
            if (prepass) RunDriver(ZPrepass, world, state, bufferIndex);
            break;
        case 4: break;
        default: RunDriver(Shadow, world, state, bufferIndex); break;
    }
}

// Sets up everything the kinds share, draws three levels of four variants and the impostors, then
// restores the culling, wireframe and render context it changed.
void WorldViewerVegetation::RunDriver(Driver driver, MeridanWorld* world, WorldViewerState& state, uint32_t bufferIndex) {
    Z3D_Device* d = g_Z3DDevice;
    Z3D_Renderer* r = Z3D_GetRenderer();
    const bool gbuffer = driver == ForwardUnprepassed || driver == Forward;
    const bool forward = driver != ZPrepass && driver != Shadow;
    const uint64_t sun = g_Z3D_GlobalDefines[Z3D_UseSun];
    // Assigned afresh for each driver, so the lighting defines added further down do not leak into
    // the next one.
    extra[0] = extra[1] = sun | (gbuffer ? defines[ColorZ] : 0);

    // The forward drivers that write the G-buffer draw into its normal and
    // position target as colour target 1 too.
    Z3D_Texture* normalPosition = gbuffer && g_Z3D_DeferredRenderer ? g_Z3D_DeferredRenderer->normalPosition : nullptr;
    if (normalPosition && normalPosition->gpuTexture) {
        r->PushRenderContextCopy()->SetColorTarget(1, normalPosition, 0, 0);
        r->ApplyRenderContext();
    } else {
        // Null now also means that no context was pushed, which the end of the function relies on
        // to keep push and pop balanced.
        normalPosition = nullptr;
    }
    // Grid vectors 0 to 16 land in vertex registers 20 to 36.
    if (state.gridConstants) d->SetVertexShaderConstants(20, state.gridConstants[0], 17);
    r->SetBlendState(driver == Shadow ? 20 : 0);
    if (driver == ForwardPrepassed) r->SetDepthStencilState(1, 0);
    else r->SetDepthStencilState(4, 2);
    if (meshDecl_) d->SetDeclaration(meshDecl_->Declaration());
    // c48-c49 and c127-c131 by the depth target of the current context.
    Z3D_RenderContext* c = r->CurrentRenderContext();
    // Falls back to the back buffer when there is no depth target or its width is zero, which also
    // keeps the target's zero size out of the divisions below.
    const float w = c && c->depth && c->depth->width ? float(c->depth->width) : float(d->BackBufferWidth());
    const float h = c && c->depth && c->depth->height ? float(c->depth->height) : float(d->BackBufferHeight());
    const float pass48[2][4] = {{1.0f / w, 1.0f / h, float(viewer_.unfrozenTime), 0.0f}, {0.0f, 0.0f, 0.25f, 0.0f}};
    d->SetVertexShaderConstants(48, pass48[0], 2);
    if (state.gridConstants) {
        // These grid vectors are not adjacent in the block, so they are set one by one into pixel
        // registers 127 to 130; the texel sizes follow in 131.
        const uint32_t vectors[4] = {13, 22, 23, 16};
        for (uint32_t i = 0; i < 4; ++i) d->SetPixelShaderConstants(127 + i, state.gridConstants[vectors[i]], 1);
    }
    const float texel[4] = {1.0f / w, 1.0f / h, 0.5f / w, 0.5f / h};
    d->SetPixelShaderConstants(131, texel, 1);
    // Makes the cleared cache true: a null entry in bound_ now matches an empty stage, so
    // BindCached may skip a null texture without leaving an older one in place.
    for (uint32_t stage : {0u, 1u, 2u, 3u, 6u, 4u}) r->BindTexture(stage, nullptr, 2);
    d->SetCullMode(kCullCcw);
    const bool wireframe = Bit(state.simulatorFlags, 31);
    if (wireframe) d->SetWireframe(true);
    // Taken from the renderer at this point, so the instances are expanded for the view the
    // current pass has set.
    std::memcpy(context_.viewProjection, &r->viewProjection.m[0][0], sizeof context_.viewProjection);
    const float grid[4] = {-383.25f, 1.5f, 1.0f / 1024.0f, 0.0f};
    std::memcpy(context_.grid, grid, sizeof grid);
    if (forward) {
        if (Z3D_DeferredRenderer* dr = g_Z3D_DeferredRenderer) {
            dr->BindWorldMappedTexture(4, 65, Z3D_DeferredRenderer::WorldMappedHalfCell);
            // Has to run before the kinds are drawn, because KeyMasks and DrawImpostors read the
            // extra bits for their shader keys.
            dr->AddForwardLightingDefines(extra[0], extra[1]);
        }
        r->BindTexture(8, r->CurrentLightingPreset().vegetationTexture, 2);
    }

    for (uint32_t level = 0; level < 3; ++level)
        for (uint32_t variant = 0; variant < 4; ++variant) DrawKinds(driver, world, state, variant, level);
    // In prepass mode two forward drivers run in one pass; leaving out ForwardUnprepassed keeps
    // the impostors from being drawn twice.
    if (Bit(state.simulatorExtendedFlags, 19) && (driver == ZPrepass || (forward && driver != ForwardUnprepassed)))
        DrawImpostors(driver == ZPrepass, world, state, bufferIndex);

    // The instance registers went past the constant cache.
    d->ForgetVertexShaderConstants(InstanceRegister, 192);
    d->SetCullMode(kCullCcw);
    if (wireframe) d->SetWireframe(false);
    if (normalPosition) {
        // The target has to leave the render context before it is bound for sampling at stage 15.
        r->PopRenderContext();
        r->ApplyRenderContext();
        r->BindTexture(15, normalPosition, 0);
    }
}

// Draws one variant and level for the kinds the driver accepts. A kind's instances are split into
// four growth groups of two lists, and each of these has its own count and start in the
// simulation's arrays.
void WorldViewerVegetation::DrawKinds(Driver driver, MeridanWorld* world, WorldViewerState& state, uint32_t variant,
                                      uint32_t level) {
    Z3D_Device* d = g_Z3DDevice;
    const uint32_t* counts = world->vegetationCounts;
    const uint32_t* first = world->firstInstance;
    if (!counts || !first || !world->instances) return;
    const bool forward = driver != ZPrepass && driver != Shadow;
    const uint32_t technique = driver == ZPrepass ? RenderZ : driver == Shadow ? RenderShadow : RenderForward;
    const uint32_t split = viewer_.ground.shadowCascade;
    const uint32_t instanceTotal = world->vegetationCount;
    // Six vectors a copy. RunDriver forgets 192 registers afterwards, which covers 32 copies.
    float registers[CopiesPerDraw * 6][4];
    for (uint32_t k = 4; k < kMeridanKindEntries; ++k) {
        const VegetationKind& kind = state.kinds[k];
        if (!Draws(driver, kind.flags, level, split)) continue;
        // Eight counts belong to each list number. Variant 1, level 2, kind 5 gives 256 + 128 + 5
        // = 389, so its counts start at 3112, and group 3 of list 1 is entry 3119.
        const uint32_t list = variant * 256 + level * 64 + k;
        uint32_t sum = 0;
        // The OR is nonzero as soon as one of the counts is, so an empty kind is passed over
        // before any state is set.
        for (uint32_t i = 0; i < 8; ++i) sum |= counts[list * 8 + i];
        const VegetationMesh* mesh = state.meshes[level * 64 + k];
        if (!sum || !mesh) continue;
        BindCached(6, kind.textures[8]);
        d->SetCullMode(Bit(kind.flags, 28) ? kCullNone : kCullCcw);
        d->SetVertexShaderConstants(52, kind.vertexParameters, 2);
        d->SetPixelShaderConstants(132, kind.pixelParameters, 2);
        Z3D_Texture* const* t = kind.textures;
        // Group g uses entries g and g + 1, so the pairs are t0-t1, t1-t2, t2-t1 and t1-t3. U
        // pairs textures 4 to 7 in the same way.
        Z3D_Texture* const T[5] = {t[0], t[1], t[2], t[1], t[3]};
        Z3D_Texture* const U[5] = {t[4], t[5], t[6], t[5], t[7]};
        const float perKind[4] = {kind.vertexParameters[5], 1.0f, kind.vertexParameters[1], kind.scalar};
        std::memcpy(context_.kind, perKind, sizeof perKind);
        const uint8_t dissolving = state.dissolvingLevels ? state.dissolvingLevels[k] : 0;
        for (uint32_t p = 0; p < 2; ++p)
            for (uint32_t j = 0; j < 2; ++j) {
                if (!(mesh->partMask & (1u << j))) continue;
                uint64_t masks[2];
                KeyMasks(driver, kind, dissolving, p, j, level, masks);
                d->SetShaderKey(effect, techniques[technique], masks[0], masks[1]);
                const VegetationMesh::Part& part = mesh->parts[j];
                for (uint32_t g = 0; g < 4; ++g) {
                    const uint32_t n = counts[list * 8 + 2 * g + p];
                    if (!n) continue;
                    if (forward) {
                        BindCached(0, T[g]);
                        BindCached(1, T[g + 1]);
                        BindCached(2, U[g]);
                        BindCached(3, U[g + 1]);
                    } else if (j == 1) {
                        // A depth-only pass needs textures just for the alpha test, so the opaque
                        // part binds none and the other part only the first pair.
                        BindCached(0, T[g]);
                        BindCached(1, T[g + 1]);
                    }
                    for (uint32_t i = 0; i < 4; ++i) context_.growth[i] = mesh->growth[g][i] * kind.vertexParameters[2];
                    // A kind without morphing uses vertex buffer 1 for all four groups.
                    Z3D_VertexBuffer* vb = part.vertices[Bit(kind.flags, 24) ? g : 1];
                    if (!part.indices || !vb) continue;
                    d->SetIndices(part.indices->Buffer());
                    d->SetStreamSource(0, vb->Buffer(), 32, 0);
                    // The simulation's list stays inside its instance array.
                    const uint32_t start = first[list * 8 + 2 * g + p];
                    // Compares by subtraction because start + n could wrap round. With 100
                    // instances in total, start 90 and n 20, 20 exceeds the remaining 10 and the
                    // group is skipped.
                    if (start > instanceTotal || n > instanceTotal - start) continue;
                    const uint8_t* records = world->instances + size_t(start) * kMeridanInstanceBytes;
                    // At 32 copies a draw, 70 instances go out as 32, 32 and 6. The expander takes
                    // up to four records at a time, so the last batch is expanded as 4 and then 2.
                    for (uint32_t done = 0; done < n; done += CopiesPerDraw) {
                        const uint32_t copies = n - done < CopiesPerDraw ? n - done : CopiesPerDraw;
                        for (uint32_t q = 0; q < copies; q += 4)
                            world->ExpandVegetationInstances(&context_, records + size_t(done + q) * kMeridanInstanceBytes,
                                                             copies - q < 4 ? copies - q : 4, registers[6 * q]);
                        d->SetVertexShaderConstantsUncached(InstanceRegister, registers[0], 6 * copies);
                        // The buffers hold the mesh repeated, so a smaller batch simply draws the
                        // first copies by scaling the vertex and primitive counts.
                        d->DrawIndexed(0, 0, 0, uint32_t(part.vertexCounts[g]) * copies, 0,
                                       uint32_t(part.primitiveCounts[g]) * copies);
                        ++draws;
                        instances += copies;
                    }
                }
            }
    }
}

// Draws the quads the simulation wrote into the vertex buffer of this index. It runs after the
// meshes and replaces their declaration, streams and textures, which the next driver sets again.
void WorldViewerVegetation::DrawImpostors(bool zPass, MeridanWorld* world, const WorldViewerState& state,
                                          uint32_t bufferIndex) {
    Z3D_Device* d = g_Z3DDevice;
    Z3D_Renderer* r = Z3D_GetRenderer();
    const uint32_t quads = world->impostorQuads;
    Z3D_VertexBuffer* vb = viewer_.SimulationVertexBuffer(bufferIndex);
    Z3D_IndexBuffer* ib = viewer_.QuadIndexBuffer();
    if (!quads || !vb || !ib || !impostorDecl_) return;
    r->BindTexture(0, state.impostorTextures[0], 6);
    r->BindTexture(2, state.impostorTextures[1], 6);
    d->SetDeclaration(impostorDecl_->Declaration());
    d->SetStreamSource(0, vb->Buffer(), 16, 0);
    d->SetIndices(ib->Buffer());
    // Set again because ForwardPrepassed chose a different depth state for its meshes.
    r->SetDepthStencilState(4, 2);
    r->SetBlendState(0);
    // Depth is written as colour in the depth pass, or in the forward pass when there was no
    // prepass to do it.
    const bool colourZ = zPass || !Bit(state.simulatorExtendedFlags, 28);
    const uint64_t z = colourZ ? defines[ColorZ] : 0;
    d->SetShaderKey(effect, techniques[zPass ? RenderImpostorsZPass : RenderImpostors], extra[0] | z, extra[1] | z);
    // The simulation's vertex buffer holds 64 bytes a cell: at most that many quads.
    const uint32_t capacity = vb->byteSize / 64;
    const uint32_t n = quads < capacity ? quads : capacity;
    for (uint32_t firstQuad = 0; firstQuad < n; firstQuad += ImpostorChunk) {
        const uint32_t chunk = n - firstQuad < ImpostorChunk ? n - firstQuad : ImpostorChunk;
        // The base vertex moves on by four a quad while the indices start at 0 again, so the index
        // buffer has to cover just one chunk.
        d->DrawIndexed(0, int32_t(firstQuad * 4), 0, 4 * chunk, 0, 2 * chunk);
        ++draws;
    }
}
