#pragma once

// A stand-in for the terrain material's mesh table, drawn while no
// terrain material hands the viewer one: a tree (kind 4) and a heather
// bush (kind 5), each a trunk (the opaque part) and a crown of two crossed
// and two flat cards (the alpha-tested part), stored 32 times a vertex
// buffer as the vegetation renderer draws them.

#include <cstdint>
#include <vector>

#include "worldviewer/Vegetation.h"

struct WorldViewerState;

// One card: four corners (x, y, z in 0..1, 0.5 the plant's axis on x and
// y), the texture coordinates running over it, and a grey shade.
struct WorldViewerPlantCard {
    float corners[4][3];
    uint8_t shade;
};

// The 32-byte vertices of `copies` copies of the cards, each copy's
// slot number in byte 28, and the indices of two triangles a card.
void WorldViewerBuildPlantCopies(const std::vector<WorldViewerPlantCard>& cards, const uint8_t colour[3],
                                 uint32_t copies, std::vector<uint8_t>& vertices, std::vector<uint16_t>& indices);

class WorldViewerPlants {
public:
    static constexpr uint32_t Tree = 4, Bush = 5;

    WorldViewerPlants() = default;
    ~WorldViewerPlants();
    WorldViewerPlants(const WorldViewerPlants&) = delete;
    WorldViewerPlants& operator=(const WorldViewerPlants&) = delete;

    // Makes the meshes on the device once and points the state's kinds,
    // values and mesh table at them; false without a device.
    bool Install(WorldViewerState& state);
    // Drops the meshes; a state still pointing at them is cleared.
    void Release(WorldViewerState& state);
    VegetationMesh* const* Table() const { return table_; }

private:
    VegetationMesh meshes_[2];
    VegetationMesh* table_[3 * 64] = {};
    float values_[64] = {};
    bool made_ = false;
};
