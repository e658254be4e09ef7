#pragma once

// The vegetation's draws: the simulation keeps, per kind, level of detail
// and growth stage, lists of instance records; each non-empty list is drawn
// from its mesh's 32-copy vertex buffer, 32 instances a draw, the
// simulation expanding four records at a time into six vertex registers
// each (c60 on). Also hands the simulation, at each hand-over, the kind
// words and the camera's culling planes.

#include <cstdint>

#include "meridan/MeridanInterface.h"
#include "render/device/RenderUtil.h"

class WorldViewer;
struct WorldViewerState;
struct VegetationKind;
struct VegetationMesh;
class Z3D_VertexDeclBuilder;
struct Z3D_Texture;

// The 368-byte block each expansion is handed.
struct WorldViewerVegetationContext {
    float viewProjection[16];
    float rotations[16][4];  // (cos a, sin a, -cos a, -sin a), a = (e + 1) x 22.5 degrees
    float growth[4];
    float kind[4];
    float grid[4];
};
static_assert(sizeof(WorldViewerVegetationContext) == 368);

// The table's cheap sine (|error| below 0.001), as the simulation's own
// placement expects it.
void WorldViewerVegetationRotations(float out[16][4]);

class WorldViewerVegetation {
public:
    enum Technique : uint32_t { RenderZ, RenderForward, RenderShadow, RenderImpostors, RenderImpostorsZPass,
                                TechniqueCount };
    enum Define : uint32_t { Dissolve, EnableMorph, InstanceColor, Dxt5a, Specular, Fresnel, Ao, Cubemap,
                             AnimateDiffuse, AnimateNormal, AlphaTest, DoubleSidedNmTrick, BackNormalTex,
                             BackDiffuseTex, EnableWind, EnableNoise, ColorZ, DefineCount };
    // The pass drivers; each draws the kinds its filter lets through.
    enum Driver : uint32_t { ZPrepass, ForwardUnprepassed, ForwardPrepassed, Forward, Shadow, DriverCount };
    static constexpr uint32_t InstanceRegister = 60, CopiesPerDraw = 32, ImpostorChunk = 16384;

    explicit WorldViewerVegetation(WorldViewer& viewer);
    ~WorldViewerVegetation();
    WorldViewerVegetation(const WorldViewerVegetation&) = delete;
    WorldViewerVegetation& operator=(const WorldViewerVegetation&) = delete;

    void LookUpShaders();
    // The hand-off at a hand-over: the kind words (with a value and a mesh
    // table) and always the culling record.
    void Prerender(MeridanWorld* world, const WorldViewerState& state, const float camera[16], const float second[16]);
    // Pass type 0 and 5 forward, 2 the Z pre-pass, 4 nothing, any other the
    // shadow pass; `bufferIndex` the simulation vertex buffer of the impostors.
    void RenderPass(MeridanWorld* world, uint32_t pass, WorldViewerState& state, uint32_t bufferIndex);

    // Whether a driver draws kind flags `flags` at level `level`; the shadow
    // driver at split `split`.
    static bool Draws(Driver driver, uint32_t flags, uint32_t level, uint32_t split);
    // The two define masks of list `list` (0 morphing, 1 static) and part
    // `part` (0 opaque, 1 alpha-tested) of a kind at a level.
    void KeyMasks(Driver driver, const VegetationKind& kind, uint8_t dissolvingLevel, uint32_t list, uint32_t part,
                  uint32_t level, uint64_t out[2]) const;

    uint8_t effect = 255;
    uint8_t techniques[TechniqueCount] = {143, 143, 143, 143, 143};
    uint64_t lodDefines[2][3][2] = {};  // [mask][level][plain, with ALPHATEST]
    uint64_t defines[DefineCount] = {};
    uint64_t extra[2] = {};  // the pass's own defines
    MeridanProfileMarker markers[2];  // "BuildVegetation", "RenderVegetation"

    // What the last pass did, for tests: its draws (impostor chunks
    // included) and the instances they drew.
    uint32_t draws = 0, instances = 0;

private:
    void CreateDeclarations();
    void RunDriver(Driver driver, MeridanWorld* world, WorldViewerState& state, uint32_t bufferIndex);
    void DrawKinds(Driver driver, MeridanWorld* world, WorldViewerState& state, uint32_t variant, uint32_t level);
    void DrawImpostors(bool zPass, MeridanWorld* world, const WorldViewerState& state, uint32_t bufferIndex);
    void BindCached(uint32_t stage, Z3D_Texture* texture);

    WorldViewer& viewer_;
    Z3D_VertexDeclBuilder* meshDecl_ = nullptr;
    Z3D_VertexDeclBuilder* impostorDecl_ = nullptr;
    Z3D_Texture* bound_[4] = {};  // stages 0-3, for one pass
    WorldViewerVegetationContext context_{};
};
