#pragma once

// The world viewer's render state: the three simulator flag words, the grid
// record and the grid constant block that every part of the viewer reads.

#include <cstdint>

#include "worldviewer/Vegetation.h"

struct Z3D_Texture;

struct WorldViewerState {
    static constexpr uint32_t GridConstantVectors = 26;

    uint32_t simulatorFlags = 0;
    uint32_t simulatorExtendedFlags = 0;
    uint32_t simulatorExtraFlags = 0;
    uint32_t fixedTriangulation = 0;
    uint32_t shiftA = 0, shiftB = 0;  // the grid is 2^a x 2^b cells; 0: no grid
    uint32_t dirty[2] = {0, 0};
    float groundTint[2] = {70.0f, 5.0f};
    float gridManagerValues[6] = {};
    uint8_t blobPresence = 0;  // bit 0 water, 1 lava, 2 soft ground
    // The blob targets the materials read (pool entries, owner slots here).
    Z3D_Texture* waterBlob = nullptr;     // "engine/WaterBlob#1", kept
    Z3D_Texture* lavaBlob = nullptr;      // "engine/LavaBlob#1", kept
    Z3D_Texture* softBlob = nullptr;      // "engine/SoftBlob#1", until the composite
    Z3D_Texture* softBlobDepth = nullptr;  // "engine/SoftBlobZBuffer#1", one step
    Z3D_Texture* lowResParticles = nullptr;  // "engine/LowRedParticlesBuffer", one forward pass
    uint32_t blobWords[4] = {};
    // 26 float4, 16-byte aligned, zeroed when allocated (no step writes
    // vectors 12, 17-21 and 25, yet the ground uploads 17-21).
    float (*gridConstants)[4] = nullptr;

    // The vegetation as the terrain's materials give it: the 64 kinds, the
    // mesh table (level n, kind k at n * 64 + k; null: none), the per-kind
    // values and states (null: none).
    VegetationKind kinds[64];
    VegetationMesh* const* meshes = nullptr;
    const float* kindValues = nullptr;
    const uint16_t* kindStates = nullptr;
    const uint8_t* dissolvingLevels = nullptr;
    Z3D_Texture* decalTexture = nullptr;  // not owned; the terrain's, stage 0 of the line decals
    Z3D_Texture* impostorTextures[2] = {};  // not owned; stages 0 and 2 of the impostors
    // The 64 per-kind parameter entries the last hand-over built from the
    // mesh table (held only while there is one).
    uint32_t kindParameters[64][4] = {};
    bool kindParametersHeld = false;

    WorldViewerState();
    ~WorldViewerState();
    WorldViewerState(const WorldViewerState&) = delete;
    WorldViewerState& operator=(const WorldViewerState&) = delete;

    // The flag defaults; the heightfield layout follows what the device can
    // sample in a vertex shader.
    void SetDefaults(bool vertexG16R16F, bool vertexR32F);
    // The 32-bit float heightfield layout (else the packed one).
    bool UsesR32Heightfield() const { return (simulatorExtendedFlags & 3u) == 2u; }
    bool HasGrid() const { return shiftA != 0 && shiftB != 0; }

    // The scripts' rule for the flag words.
    static uint32_t MergeFlags(uint32_t old, uint32_t value, uint32_t mask) { return value | (old & ~mask); }
};
