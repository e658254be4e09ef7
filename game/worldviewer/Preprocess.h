#pragma once

// The per-frame inputs of the ground, water and vegetation shaders that the
// pre-render computes on the CPU: the height range, the grid constant block,
// the heightfield filter constants and the season cycle.

#include <cstdint>

struct WorldViewerState;

struct WorldViewerHeightRange {
    float top = 0.0f, h1 = 0.0f, h0 = 0.0f, span = 0.0f;  // span = H1 - H0
};
// From the simulation's heights H0, H1, H2: top = max(H2, H1).
WorldViewerHeightRange WorldViewerComputeHeightRange(const float heights[3]);

struct WorldViewerGridInputs {
    bool hasSun = false;
    float sunDirection[3] = {0.0f, 0.0f, -1.0f};
    float sunIntensity = 1.0f;
    float screenWidth = 1.0f, screenHeight = 1.0f;
    float cameraPosition[3] = {0.0f, 0.0f, 0.0f};
    uint32_t presetColours[2] = {0, 0};  // the lighting preset's two colour words
    bool presetFlag1 = false;
};
// Fills the vectors of the grid constant block that the pre-render writes
// (0-3, 13-16, 22-24); the camera vectors 4-11 come with the scene passes.
void WorldViewerSetGridConstants(WorldViewerState& state, const WorldViewerGridInputs& in);
// Vectors 4-7: the main view's camera product, transposed; 8-11:
// diag(1.5, 1.5, 1, 1) x the product, transposed. Row vectors.
void WorldViewerSetCameraConstants(WorldViewerState& state, const float product[16]);

// Pixel registers 128-131 of the heightfield filter for border o, grid w x h.
void WorldViewerHeightfieldConstants(const WorldViewerHeightRange& range, float o, float w, float h, float out[4][4]);

struct WorldViewerSeason {
    float cycle = 0.0f;  // 0..1..0 over a period
    float flagA = 1.0f, flagB = 1.0f;
};
// Advances the season cycle at (time, rate); `phase` is the stored quarter
// (-1 at first and after the parameters were marked dirty).
WorldViewerSeason WorldViewerUpdateSeasonCycle(double time, double rate, int32_t& phase);

// Vertex register 202 of the profiler overlay for a view of w x h pixels:
// a small view shows the 1024 x 512 texture stretched, a larger one centred
// at its own size.
void WorldViewerProfilerPlacement(float w, float h, float out[4]);

// The word one vegetation kind hands the simulation: its value d (clamped to
// 0..65535) low, and high its state value, its size class c (0..7, from
// 0.5 (0.5 p1 + p2) r rounded up; 7 when out of range) at bit 9 and its
// dissolving level of detail at bit 12.
uint32_t WorldViewerKindWord(float kindValue, float vertexParameter1, float vertexParameter2, float meshRadius,
                             uint16_t stateValue, uint8_t dissolvingLod);

struct Z3D_Texture;
class Z3D_GpuTexture;
class WorldViewer;

// What the terrain gives the viewer each frame: its ground block and its
// water block. Until a terrain gives its own, the viewer's defaults hold
// the island's look.
struct WorldViewerGroundBlock {
    Z3D_Texture* textures[7] = {};  // not owned; 1-6 on stages 1, 2, 3, 7, 10 and 13
    uint8_t switches = 0;          // bits 0-4; bit 2 the 2-D ramp, bit 3 the ambient cube map
    bool parameterSwitch = false;  // the water displacement (SimulatorExtendedFlags bit 2)
    float animationRate = 1.0f;    // of the animation time
    float cycleRate = 0.01f;       // of the season cycle
    bool hasColourTable = true;
    uint32_t colourTable[16] = {};  // 0xAABBGGRR, red in the low byte
    uint32_t grassColour = 0xFF4C7A3Au;  // 0xAARRGGBB
    WorldViewerGroundBlock();
};
struct WorldViewerWaterBlock {
    Z3D_Texture* textureA = nullptr;     // not owned; stage 2
    Z3D_Texture* textureB = nullptr;     // not owned; stage 3
    Z3D_Texture* depthTexture = nullptr;  // not owned; the scene depth's override
    float scroll[4] = {0.01f, 0.005f, 0.0f, 0.001f};
    float waves[4] = {1.0f, 1.0f, 1.0f, 0.05f};
    float heights[2] = {0.0f, 4.0f};      // the displacement's range
    float detail[2] = {1.0f, 1.0f};
    float scrollSpeed = 1.0f / 512.0f;    // a frame, of the scroll maps
    float deep[4] = {0.04f, 0.16f, 0.32f, 1.0f};
    float shallow[4] = {0.18f, 0.5f, 0.56f, 0.55f};
    float ripple[4] = {0.25f, 0.7f, 1.3f, 0.05f};  // spatial frequencies, depth scale in x, amplitude in w
};
struct WorldViewerTerrainSettings {
    bool hasGround = true, hasWater = true;
    WorldViewerGroundBlock ground;
    WorldViewerWaterBlock water;
};

// The nine water vectors (pixel registers 35-43) from the water block at
// `time` with the season's cycle value: the scaled scroll values, the
// scaled waves, the heights and detail values with their reciprocals, the
// 8-frame animation at 16 frames a second with its fraction and the cycle,
// the fixed vector (200, -2, -200, 198), then the deep, shallow and ripple
// colours.
void WorldViewerWaterVectors(const WorldViewerWaterBlock& block, double time, float cycle, float out[9][4]);

// The pre-render's GPU steps: the heightfield, normal, parameter, scroll,
// grass and water detail maps that the ground, water and plants sample.
class WorldViewerPreprocess {
public:
    enum Technique : uint32_t {
        UVScroll, Copy, FilterFlux, AnimatedWaterDetailMap, MipmapGen, BlurParams, WaterDisplacement,
        BlurWaterParams, MergeDepthBuffer, ComputeGrassColorAndOpacity, MRTCopy, ParamsFillBorder, MergePass,
        TechniqueCount
    };
    enum Define : uint32_t { FadeBorders, UseBlueForWater, UseAlphaForOther, Reset, DefineCount };
    enum HeightTechnique : uint32_t { FilterHeightField, FilterHeightFieldStencil, FilterHeightFieldCopy,
                                      HeightTechniqueCount };
    enum HeightDefine : uint32_t { HeightR32Mrt, HeightFadeBorders, HeightBlendFromTex, HeightDefineCount };
    static constexpr uint32_t MapSize = 512, DetailSize = 256, DetailLevels = 9;
    // Frames drawn without blending before the parameter maps blend.
    static constexpr uint32_t UnblendedFrames = 15;

    explicit WorldViewerPreprocess(WorldViewer& viewer) : viewer_(viewer) {}
    ~WorldViewerPreprocess();
    WorldViewerPreprocess(const WorldViewerPreprocess&) = delete;
    WorldViewerPreprocess& operator=(const WorldViewerPreprocess&) = delete;

    void ResolveShaders();
    // Copies the terrain's settings into the render state, the ground and
    // the water; flips the scroll index unless the simulation is frozen.
    void UpdateSceneInputs();
    // The steps before the depth pass that read the simulation's grid, and
    // those after the season cycle.
    void RenderGridSteps();
    void RenderLateSteps();

    void UpdateHeightfieldTargets();
    void RenderNormalMap();
    void RenderParameterTargets();
    void UpdateWaterPlaneTextures();
    void RenderWaterDisplacement();
    void UpdateUvScrollMaps();
    void RenderGrassColor();
    void RenderAnimatedWaterDetailMap();

    // With a grid resize: the parameter maps and the normal map.
    void ReleaseGridTargets();
    // After each forward pass.
    void ReleaseNormalMap();
    void ReleaseAll();

    // The targets by their pool names.
    Z3D_Texture* commonParams = nullptr;     // "engine/m_commonParamsTex"
    Z3D_Texture* groundParams = nullptr;     // "engine/m_groundParamsTex"
    Z3D_Texture* waterParams = nullptr;      // "engine/m_waterParamsTex"
    Z3D_Texture* waterDisplacement = nullptr;  // "engine/m_waterDisplacementTex"
    Z3D_Texture* normalMap = nullptr;        // "engine/m_normalMap"
    Z3D_Texture* heightfield = nullptr;      // "engine/Heightfield G+W", or "engine/Heightfield G"
    Z3D_Texture* waterHeightfield = nullptr;  // the 32-bit layout's water twin: "engine/Heightfield W"
    Z3D_Texture* scrollMaps[2] = {};         // "engine/UVScrollMap0", "engine/USScrollMap1"
    Z3D_Texture* grassColor = nullptr;       // "engine/GrassColorRT"
    Z3D_Texture* waterDetail = nullptr;      // "engine/AnimatedWaterDetailNormalMap"
    Z3D_Texture* planeWater[2] = {};         // "engine/Infinite water texture", "engine/Infinite prev water texture"
    Z3D_GpuTexture* grassRamp = nullptr;     // the 16 x 1 colour ramp

    uint32_t scrollIndex = 0;
    uint32_t resetCounter = 0;  // the device reset sets 2; frames with zero scroll flags
    bool rampAfterReset = false;
    WorldViewerTerrainSettings terrain;

    uint8_t normalEffect = 255, normalTechnique = 143;
    uint64_t normalDefines[2] = {};  // USE_MERIDAN_HEIGHTFIELD, USE_SEPARATE_ZGZW_TEX
    uint8_t effect = 255;
    uint8_t techniques[TechniqueCount] = {143, 143, 143, 143, 143, 143, 143, 143, 143, 143, 143, 143, 143};
    uint64_t defines[DefineCount] = {};
    uint8_t heightEffect = 255;
    uint8_t heightTechniques[HeightTechniqueCount] = {143, 143, 143};
    uint64_t heightDefines[HeightDefineCount] = {};
    // The frames the parameter maps were drawn without blending (for the
    // whole process, as the smoothing waits for them once).
    static uint32_t unblendedFrames;

private:
    Z3D_Texture* Acquire(Z3D_Texture*& slot, const char* name, uint32_t size, uint32_t format, uint32_t levels,
                         uint32_t flags, bool clear);
    void Give(Z3D_Texture*& slot);
    Z3D_GpuTexture* GridHeight() const;
    Z3D_GpuTexture* GridColour() const;

    WorldViewer& viewer_;
};
