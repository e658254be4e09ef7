#pragma once

// The sea drawn by an Ocean visual: its set-up from the stored block, and
// per frame the wave step, the camera set-up that projects an N x N grid
// onto the part of the sea plane the camera saw last frame, and the draw
// (the CPU path fills a vertex array from the grid; the GPU path runs its
// full-screen passes into float targets that the final draw fetches).
// Held by the visual's ocean renderer as its first owned part.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/Matrix4.h"
#include "render/effects/OceanWaves.h"
#include "render/visuals/OceanRenderer.h"

class StreamReader;
struct Z3D_Texture;

// The visual's parameter words, typed.
struct Z3D_OceanParameters {
    Z3D_Texture* displacement[3] = {};
    float secondScale = 0, secondAmplitude = 0;
    uint32_t unused5 = 0, unused6 = 0;
    float slopeFactor = 0;
    mth::Vector3 slopeDirection{};
    float verticalScale = 1, horizontalScale = 1, tiling = 1, timeScale = 1, patchLength = 1;
    uint32_t unused16 = 0;
    Z3D_Texture* textures[5] = {};
};

// The CPU path's vertex.
struct Z3D_OceanCpuVertex {
    float position[3];
    float reflection[3];
    float u, v;
    float scalar;
    float zero;
    uint32_t colour;  // red and blue exchanged
};
static_assert(sizeof(Z3D_OceanCpuVertex) == 44);

// The projector's result: the four corners, far left first.
bool Z3D_OceanComputeCorners(const mth::Vector3& eye, mth::Vector3& direction, float seaLevel, float patchLength,
                             float verticalMargin, float horizontalMargin, mth::Vector3 (&corners)[4]);
// The colour table for a camera height (at the threshold counts as below).
void Z3D_OceanSelectColourTable(Z3D_OceanSeaState& s, float cameraHeight);
// The level-0 displacement at lookup coordinates (u, v) in texels,
// weights in 0..1.
mth::Vector3 Z3D_OceanLookup(const Z3D_OceanSeaState& s, float u, float v);

class Z3D_OceanSea final : public Z3D_OceanRenderer::Part {
public:
    static constexpr uint32_t FlagGpu = 1, FlagBlur = 2, FlagWaves = 4;
    static constexpr uint32_t TargetCount = 6, GroundTarget = 5;

    Z3D_OceanSea() = default;
    ~Z3D_OceanSea() override;
    Z3D_OceanSea(const Z3D_OceanSea&) = delete;
    Z3D_OceanSea& operator=(const Z3D_OceanSea&) = delete;
    static constexpr uint32_t MaxGrid = 256;  // 16-bit indices reach N x N
    static constexpr uint32_t MaxLog2 = 9;

    // The stored block after the visual's preamble; false (logged with the
    // key) when a field lies outside its range or the block ends early.
    bool Load(StreamReader& reader, uint32_t key);
    // Sizes, spectrum, window and twiddles from the fields Load read;
    // amplitudes from the engine's generator.
    void SetUp();

    void Draw(Z3D_OceanRenderer& renderer, Z3D_RenderContext* context) override;
    void DrawFrame(Z3D_OceanRenderer& renderer);
    void StepWaves(double engineTime);
    bool SetUpCamera();
    bool BuildProjectedGrid(const mth::Vector3& eye, mth::Vector3& direction);
    void FillCpuVertices(Z3D_OceanCpuVertex* out) const;
    void DrawCpuSurface(Z3D_OceanRenderer& renderer);

    // The GPU path (on the render side, with a device).
    bool MakeDisplacementTextures();
    void WriteDisplacementTexture();
    void AcquireTargets();
    void ReleaseTargets();
    void BeginPasses();
    void EndPasses();
    void RunPasses(const uint8_t* techniques, uint8_t effect);
    void DrawSurface(const uint8_t* techniques, uint8_t effect);
    // The three displacement textures destroyed.
    void ReleaseGpuBuffers();

    uint32_t flags = FlagWaves;
    uint16_t gridSize = 64;
    Z3D_OceanParameters parameters;
    float passBlock[14][4] = {};
    float finalBlock[8][4] = {};
    float passFloats[3] = {};
    std::unique_ptr<Z3D_OceanSeaState> sea;
    uint32_t currentDisplacement = 0;
    float waveTime = 0;
    uint32_t primitiveCount = 0;
    uint32_t cpuSelector = 0;
    std::vector<Z3D_OceanCpuVertex> cpuVertices[2];
    std::vector<uint16_t> indices;  // triangles over the grid
    mth::Matrix4 recordedCamera = mth::Matrix4::Identity();
    bool cameraRecorded = false;
    mth::Matrix4 projector = mth::Matrix4::Identity();
    // Pixel registers of the pass block and of the final block.
    uint16_t passRegister = 0, finalRegister = 10;
    Z3D_Texture* targets[TargetCount] = {};  // held during one frame
    std::vector<float> gpuVertices;          // the grid's texel centres, 3 floats each
    bool underWater = false;
    uint32_t passesDrawn = 0;

    // Stored fields that the set-up turns into the spectrum.
    uint8_t heightLog2 = 6, choppyLog2 = 6;
    float windX = 1, windY = 0, windSpeed = 8;

    uint32_t framesDrawn = 0, gridsBuilt = 0;
};

// The matrix's transpose as four shader registers.
inline void Z3D_OceanTransposed(const mth::Matrix4& m, float (&out)[4][4]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = m.m[c][r];
}

// The kind-14 reader for stored Ocean visuals; installed by the effects.
void Z3D_RegisterOceanReader();
// The ocean's ids looked up again (a new shader data set).
void Z3D_ResetOceanDraw();
