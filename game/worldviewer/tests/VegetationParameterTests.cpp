#include <gtest/gtest.h>

#include <cstring>

#include "ViewerFakes.h"
#include "worldviewer/Vegetation.h"

namespace {

using viewertest::CpuViewer;
using viewertest::RecordingWorld;
using viewertest::ScopedInterface;

// Colours x 128 (grey 128 without the instance-colour flag), the mesh's two
// sizes x the kind's scale x 24, the shape x 16 (the third first x 2/3).
TEST(VegetationKindParameters, EntriesPackColoursSizesAndShape) {
    VegetationKind kind;
    kind.colours[0][0] = 0.5f;
    kind.colours[0][1] = 1.0f;
    kind.colours[0][2] = 0.25f;
    kind.colours[1][0] = 1.5f;
    kind.scale = 0.5f;
    kind.shape[0] = 1.0f;
    kind.shape[1] = 2.0f;
    kind.shape[2] = 3.0f;
    VegetationMesh mesh;
    mesh.size[0] = 2.0f;
    mesh.size[1] = 10.0f;
    const struct {
        const char* what;
        uint32_t flags;
        const VegetationMesh* mesh;
        uint32_t words[4];
    } cases[] = {
        {"instance colour", 1u << 30, &mesh, {64u | 128u << 8 | 32u << 16, 192u, 24u | 120u << 16, 16u | 32u << 8 | 32u << 16}},
        {"no instance colour", 0, &mesh, {0x808080u, 0x808080u, 24u | 120u << 16, 16u | 32u << 8 | 32u << 16}},
        {"no mesh", 1u << 30, nullptr, {0x808080u, 0x808080u, 0, 16u | 16u << 8}},
    };
    for (const auto& c : cases) {
        kind.flags = c.flags;
        uint32_t out[4] = {1, 1, 1, 1};
        WorldViewerPackKindParameters(kind, c.mesh, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.words[i]) << c.what << " word " << i;
    }
}

struct LayerWorld : RecordingWorld {
    uint32_t entries[64][4] = {};
    float scale = -1.0f;
    uint32_t kindWords[64] = {};
    bool kindWordsGiven = false;
    void SetLayerParameters(const void* e, float s) override {
        std::memcpy(entries, e, sizeof entries);
        scale = s;
    }
    void SetVegetationKindWords(const uint32_t* w, uint32_t n) override {
        std::memcpy(kindWords, w, 4 * std::min<uint32_t>(n, 64));
        kindWordsGiven = true;
    }
};

// Without a mesh table the simulation gets 64 zero entries at scale 0 and
// no kind words; with one, each kind's entry at scale 128 and, with the
// kind values, the kind words.
TEST(VegetationKindParameters, TheHandOverSendsTheEntriesAndKindWords) {
    LayerWorld world;
    world.shiftA = world.shiftB = 4;
    ScopedInterface host{&world};
    CpuViewer viewer;
    viewer.SimulationSync();
    EXPECT_EQ(world.scale, 0.0f);
    for (const auto& e : world.entries)
        for (uint32_t w : e) EXPECT_EQ(w, 0u);
    EXPECT_FALSE(world.kindWordsGiven);
    viewer.SwapSimulationBuffers();

    VegetationMesh mesh;
    mesh.growth[0][3] = 4.0f;
    VegetationMesh* table[3 * 64] = {};
    table[5] = &mesh;
    float values[64] = {};
    values[5] = 300.7f;
    WorldViewerState& s = viewer.State();
    s.kinds[5].vertexParameters[1] = 2.0f;
    s.kinds[5].vertexParameters[2] = 1.0f;
    s.meshes = table;
    s.kindValues = values;
    viewertest::g_fakeTime += 1.0;
    viewer.SimulationSync();
    EXPECT_EQ(world.scale, 128.0f);
    EXPECT_EQ(world.entries[5][3], 0u);  // a mesh, the kind with no shape
    EXPECT_EQ(world.entries[4][3], 16u | 16u << 8);  // no mesh
    ASSERT_TRUE(world.kindWordsGiven);
    // 0.5 (0.5 x 2 + 1) x 4 = 4: size class 4.
    EXPECT_EQ(world.kindWords[5], 300u | (4u << 9) << 16);
    viewer.SwapSimulationBuffers();
}

}  // namespace
