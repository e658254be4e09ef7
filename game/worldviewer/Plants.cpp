/*
 * Builds a tree and a bush out of textured cards and hands them to the vegetation state. Install
 * makes the vertex and index buffers the first time it finds a device, then on each successful
 * call rewrites the kind entries and points the state at this object's tables. Card lists pass
 * through WorldViewerBuildPlantCopies, which packs them into vertices and triangles for a whole
 * batch of copies. The state only borrows the tables, so Release has to run with that state before
 * the object goes: the destructor drops the buffers but cannot reach a state.
 */
#include "worldviewer/Plants.h"

#include <cstring>

#include "render/device/Buffers.h"
#include "render/device/Device.h"
#include "worldviewer/VegetationRenderer.h"
#include "worldviewer/WorldViewerState.h"

namespace {

// Clamps before the cast, then rounds to the nearest step: 0.25 becomes 64 and 0.5 becomes 128.
uint8_t Unit(float v) { return uint8_t(v <= 0.0f ? 0 : v >= 1.0f ? 255 : int(v * 255.0f + 0.5f)); }

// Two crossed upright cards from z0 to z1, half width r about the axis.
void Cross(std::vector<WorldViewerPlantCard>& cards, float r, float z0, float z1, uint8_t shade) {
    // Corners run low pair, then high pair. The texture coordinates and the six indices in
    // WorldViewerBuildPlantCopies depend on that order.
    cards.push_back({{{0.5f - r, 0.5f, z0}, {0.5f + r, 0.5f, z0}, {0.5f - r, 0.5f, z1}, {0.5f + r, 0.5f, z1}}, shade});
    cards.push_back({{{0.5f, 0.5f - r, z0}, {0.5f, 0.5f + r, z0}, {0.5f, 0.5f - r, z1}, {0.5f, 0.5f + r, z1}}, shade});
}

// A flat card at height z, half width r: what a camera above sees of a crown.
void Flat(std::vector<WorldViewerPlantCard>& cards, float r, float z, uint8_t shade) {
    cards.push_back({{{0.5f - r, 0.5f - r, z}, {0.5f + r, 0.5f - r, z}, {0.5f - r, 0.5f + r, z}, {0.5f + r, 0.5f + r, z}},
                     shade});
}

struct Shape {
    uint32_t kind;
    float halfWidth, height;  // cells across half the crown, height units
    float tint[4];            // the crown's colour (pixel c132)
    uint8_t trunk[3];
};
constexpr Shape kShapes[2] = {
    {WorldViewerPlants::Tree, 2.2f, 9.0f, {0.1f, 0.45f, 0.32f, 1.0f}, {96, 64, 40}},
    {WorldViewerPlants::Bush, 1.4f, 3.0f, {0.5f, 0.3f, 0.45f, 1.0f}, {80, 60, 50}},
};

// Takes the pointer by reference and nulls it, so dropping the same one twice does nothing.
void Drop(Z3D_IndexBuffer*& b) {
    if (b) b->DropReference();
    b = nullptr;
}
void Drop(Z3D_VertexBuffer*& b) {
    if (b) b->DropReference();
    b = nullptr;
}

}  // namespace

void WorldViewerBuildPlantCopies(const std::vector<WorldViewerPlantCard>& cards, const uint8_t colour[3],
                                 uint32_t copies, std::vector<uint8_t>& vertices, std::vector<uint16_t>& indices) {
    const uint32_t perCopy = uint32_t(cards.size()) * 4;
    // Zeroes the whole array first; the bytes the loop leaves alone (6 to 19, 22, 23 and 29 to 31)
    // stay zero.
    vertices.assign(size_t(copies) * perCopy * 32, 0);
    indices.clear();
    static constexpr float kUv[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (uint32_t c = 0; c < copies; ++c)
        for (uint32_t k = 0; k < cards.size(); ++k) {
            const WorldViewerPlantCard& card = cards[k];
            const uint32_t base = c * perCopy + 4 * k;
            for (uint32_t v = 0; v < 4; ++v) {
                uint8_t* out = vertices.data() + size_t(base + v) * 32;
                for (int i = 0; i < 3; ++i) out[i] = Unit(card.corners[v][i]);
                out[3] = 255;
                out[4] = Unit(kUv[v][0]);  // texture coordinate 1: the card's own
                out[5] = Unit(kUv[v][1]);
                out[20] = out[4];
                out[21] = out[5];
                // The shade scales the colour: white at shade 150 stores 150, and a trunk's 96 at
                // shade 255 stays 96.
                for (int i = 0; i < 3; ++i) out[24 + i] = uint8_t(uint32_t(colour[i]) * card.shade / 255);
                out[27] = 255;
                out[28] = uint8_t(c);
            }
            // Indices are 16 bits wide, so copies times perCopy must not pass 65536. The four-card
            // crown takes 16 vertices a copy, 512 for 32 copies.
            const uint16_t b = uint16_t(base);
            // The two triangles share the diagonal; a card at base 4 gives 4, 5, 6 and 6, 5, 7.
            const uint16_t six[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
            indices.insert(indices.end(), six, six + 6);
        }
}

WorldViewerPlants::~WorldViewerPlants() {
    for (VegetationMesh& m : meshes_)
        for (VegetationMesh::Part& p : m.parts) {
            Drop(p.indices);
            // One buffer serves the four growth stages.
            Drop(p.vertices[0]);
        }
}

void WorldViewerPlants::Release(WorldViewerState& state) {
    // Compared first, so a state that has since been given another table keeps it.
    if (state.meshes == table_) {
        state.meshes = nullptr;
        state.kindValues = nullptr;
    }
    for (VegetationMesh& m : meshes_)
        for (VegetationMesh::Part& p : m.parts) {
            Drop(p.indices);
            Drop(p.vertices[0]);
            // The stages share one buffer and one reference, so the rest are only nulled, not
            // dropped.
            for (auto& v : p.vertices) v = nullptr;
        }
    made_ = false;
}

bool WorldViewerPlants::Install(WorldViewerState& state) {
    if (!g_Z3DDevice) return false;
    if (!made_) {
        for (uint32_t s = 0; s < 2; ++s) {
            const Shape& shape = kShapes[s];
            VegetationMesh& mesh = meshes_[s];
            mesh.partMask = 3;
            // Width and height, which the simulation's kind entries carry.
            mesh.size[0] = 2.0f * shape.halfWidth;
            mesh.size[1] = shape.height;
            for (uint32_t g = 0; g < 4; ++g) {
                // The stages grow through 0.55, 0.70, 0.85 and 1.00, which takes the tree's radius
                // from 1.21 to 2.2.
                const float grow = 0.55f + 0.15f * float(g);
                mesh.growth[g][0] = mesh.growth[g][1] = mesh.growth[g][2] = grow;
                mesh.growth[g][3] = shape.halfWidth * grow;  // the radius the size class reads
            }
            std::vector<WorldViewerPlantCard> trunk, crown;
            Cross(trunk, 0.06f, 0.0f, 0.5f, 255);
            // The crown starts at a quarter of the height and the trunk ends at half, so they
            // overlap without a gap. Higher flat cards are brighter.
            Cross(crown, 0.5f, 0.25f, 1.0f, 150);
            Flat(crown, 0.5f, 0.62f, 190);
            Flat(crown, 0.32f, 0.95f, 255);
            const uint8_t white[3] = {255, 255, 255};
            for (uint32_t j = 0; j < 2; ++j) {
                std::vector<uint8_t> vertices;
                std::vector<uint16_t> indices;
                WorldViewerBuildPlantCopies(j == 0 ? trunk : crown, j == 0 ? shape.trunk : white,
                                            WorldViewerVegetation::CopiesPerDraw, vertices, indices);
                VegetationMesh::Part& part = mesh.parts[j];
                auto* vb = new Z3D_VertexBuffer(uint32_t(vertices.size()), 0);
                void* p = nullptr;
                if (vb->Lock(&p, 0, 0, 0)) {
                    std::memcpy(p, vertices.data(), vertices.size());
                    vb->Unlock();
                }
                // This size is a count of indices, while the vertex buffer's is in bytes; hence
                // the doubling in the copy below.
                auto* ib = new Z3D_IndexBuffer(uint32_t(indices.size()), 0);
                if (ib->Lock(&p, 0, 0, 0)) {
                    std::memcpy(p, indices.data(), indices.size() * 2);
                    ib->Unlock();
                }
                part.indices = ib;
                const uint32_t cards = uint32_t((j == 0 ? trunk : crown).size());
                for (uint32_t g = 0; g < 4; ++g) {
                    part.vertices[g] = vb;
                    // Counts are for one copy, not the batch: the crown has 16 vertices and 8
                    // triangles, the trunk 8 and 4.
                    part.vertexCounts[g] = uint16_t(4 * cards);
                    part.primitiveCounts[g] = uint16_t(2 * cards);
                }
            }
            // The table has three rows of 64 kinds, and the same mesh stands in each row: the tree
            // at 4, 68 and 132.
            for (uint32_t n = 0; n < 3; ++n) table_[n * 64 + shape.kind] = &mesh;
            values_[shape.kind] = 100.0f;
        }
        made_ = true;
    }
    // Outside the made_ test, so another state gets its kind entries without the meshes being
    // built again.
    for (const Shape& shape : kShapes) {
        VegetationKind& k = state.kinds[shape.kind];
        // Every shadow split and level, the Z pre-pass at every level, and
        // two-sided: the flat cards face the sky and the camera alike.
        k.flags = 0xFu << 8 | 7u << 12 | 7u << 16 | 1u << 28;
        // Half the width here, where mesh.size[0] holds the full width: 2.2 against 4.4 for the
        // tree.
        k.vertexParameters[0] = shape.halfWidth;
        k.vertexParameters[1] = shape.height;
        k.vertexParameters[2] = 1.0f;
        std::memcpy(k.pixelParameters, shape.tint, sizeof shape.tint);
        k.scale = 1.0f;
        k.shape[0] = k.shape[1] = 1.0f;
        k.shape[2] = 1.5f;
    }
    state.meshes = table_;
    state.kindValues = values_;
    return true;
}
