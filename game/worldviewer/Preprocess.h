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
