// The procedural meshes of the light volumes: their sizes, closedness and
// winding, what each builder allocates, and the deferred renderer's three.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "render/scene/LightVolumes.h"
#include "render/visuals/Geometry.h"

namespace {

// Owns one mesh for the length of a scope. The destructor releases it, so a failed ASSERT, which
// returns from the test at once, does not leak it.
struct Built {
    Z3D_geometric* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
    ~Built() { g->Release(); }
};

enum Shape { Box, Sphere, Cone, OpenCone };

// Passes on the builder's own result, which the tests expect to be 1. A value outside the enum
// falls through to 0 and so fails the caller's assertion.
uint32_t Build(Z3D_geometric& g, Shape shape, int32_t attributes = -25) {
    switch (shape) {
        case Box: return g.BuildBox(2.0f, attributes);
        case Sphere: return g.BuildSphere(16, 10, 1.0f, attributes);
        case Cone: return g.BuildCone(16, 1.0f, 1.0f, true, attributes);
        case OpenCone: return g.BuildCone(16, 1.0f, 1.0f, false, attributes);
    }
    return 0;
}

// Each directed edge once, its reverse once: closed and consistently wound.
// Open meshes leave their border edges unpaired.
uint32_t UnpairedEdges(const Z3D_geometric& g) {
    std::map<std::pair<uint16_t, uint16_t>, int> edges;
    // Only the first element is walked, so the mesh must have at least one. A triangle (0, 1, 2)
    // enters the edges 0-1, 1-2 and 2-0.
    for (const Z3D_Triangle& t : g.elements[0].triangles)
        for (int k = 0; k < 3; ++k) ++edges[{t.points[k], t.points[(k + 1) % 3]}];
    uint32_t unpaired = 0;
    for (const auto& [e, n] : edges) {
        // A count of 2 means two triangles run along the same edge in the same direction, so one
        // of them is wound the wrong way or is a duplicate.
        EXPECT_EQ(n, 1) << e.first << "-" << e.second;
        auto back = edges.find({e.second, e.first});
        if (back == edges.end()) ++unpaired;
    }
    return unpaired;
}

// Six times the enclosed volume, signed by the winding.
double SignedVolume(const Z3D_geometric& g) {
    double v = 0;
    for (const Z3D_Triangle& t : g.elements[0].triangles) {
        const Z3D_Vec3f& a = g.points[t.points[0]];
        const Z3D_Vec3f& b = g.points[t.points[1]];
        const Z3D_Vec3f& c = g.points[t.points[2]];
        // This is a . (b x c), six times the signed volume of the tetrahedron from the origin to
        // the triangle. In a closed mesh the parts outside the surface cancel, so the origin need
        // not lie inside. In an open one the sum depends on where the mesh stands.
        v += double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) - double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
             double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
    }
    return v;
}

TEST(LightVolumeMeshes, HaveTheirCountsAndAreClosedAndWoundAlike) {
    struct Row {
        Shape shape;
        // The sphere has 14 rings of 10 vertices and 2 poles, 142 in all. Its two caps give 20
        // triangles and the 13 bands between rings 20 each, 280 in all. The cone has 16 rim
        // vertices, the tip and the base centre. Without the base it loses the centre and 16
        // triangles, and its 16 rim edges stay unpaired.
        uint32_t vertices, triangles, unpaired;
        double volume;  // enclosed volume, roughly
    } rows[] = {
        {Box, 8, 12, 0, 8.0},
        {Sphere, 142, 280, 0, 4.0 / 3.0 * M_PI},
        {Cone, 18, 32, 0, M_PI / 3.0},
        {OpenCone, 17, 16, 16, 0.0},
    };
    double sign = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.shape));
        Built b;
        ASSERT_EQ(Build(*b.g, row.shape), 1u);
        ASSERT_EQ(b.g->elements.size(), 1u);
        EXPECT_EQ(b.g->NumPoints(), row.vertices);
        EXPECT_EQ(b.g->elements[0].TriangleCount(), row.triangles);
        EXPECT_EQ(b.g->elements[0].material, Z3D_GeometryElement::NoMaterial);
        EXPECT_TRUE(b.g->mu32_Flags & 0x20000);
        EXPECT_EQ(UnpairedEdges(*b.g), row.unpaired);
        for (const Z3D_Triangle& t : b.g->elements[0].triangles)
            for (int k = 0; k < 3; ++k) {
                // Asserted rather than expected, because SignedVolume below reads the points
                // through these indices.
                ASSERT_LT(t.points[k], row.vertices);
                // The corner indices for normals and uvs are filled in even though these
                // attributes leave the normals array empty, so they don't show that the array
                // exists.
                EXPECT_EQ(t.normals[k], t.points[k]);
                EXPECT_EQ(t.uvs[k], t.points[k]);
            }
        // A volume of 0 marks the open cone, which encloses nothing to measure or compare.
        if (row.volume == 0) continue;
        const double v = SignedVolume(*b.g) / 6.0;
        // The tolerance is wide because flat facets cut inside the curved surface: a ten-sided
        // ring alone covers about 6% less than its circle.
        EXPECT_NEAR(std::fabs(v), row.volume, row.volume * 0.25);
        // The first row sets the reference sign, so the box has to stay at the top of the table.
        if (sign == 0) sign = v;
        EXPECT_GT(v * sign, 0.0) << "wound unlike the box";
    }
}

TEST(LightVolumeMeshes, TheBoxCoversHalfItsSideOnEachAxisInVertexOrder) {
    Built b;
    ASSERT_EQ(b.g->BuildBox(3.0f, -25), 1u);
    for (uint32_t i = 0; i < 8; ++i) {
        // The bits of the index pick the corner: bit 2 gives y, bit 1 gives z and bit 0 gives x.
        // Vertex 5 is 101 in binary, so it lies at (1.5, 1.5, -1.5).
        const uint32_t j = i >> 2, k = (i >> 1) & 1, l = i & 1;
        EXPECT_FLOAT_EQ(b.g->points[i].x, l ? 1.5f : -1.5f) << i;
        EXPECT_FLOAT_EQ(b.g->points[i].y, j ? 1.5f : -1.5f) << i;
        EXPECT_FLOAT_EQ(b.g->points[i].z, k ? 1.5f : -1.5f) << i;
    }
}

TEST(LightVolumeMeshes, SphereRingsCloseTheirBandsAndTheConeBaseWindsAgainstItsSide) {
    Built s;
    ASSERT_EQ(s.g->BuildSphere(16, 10, 2.0f, -25), 1u);
    const auto& tris = s.g->elements[0].triangles;
    // Ring k's vertex j is (k - 1) n + 1 + j; the first band triangle of
    // ring 1 pairs its vertex 0 with its vertex n - 1.
    const Z3D_Triangle& band = tris[10];
    // The 10 triangles of the north cap come first, so index 10 opens the first band. Ring 1 holds
    // vertices 1 to 10 and ring 2 holds 11 to 20, which makes 20 the last vertex of ring 2.
    EXPECT_EQ(band.points[0], 1);
    EXPECT_EQ(band.points[1], 10);
    EXPECT_EQ(band.points[2], 20);
    EXPECT_EQ(tris[0].points[1], 10);  // north cap wraps too
    for (uint32_t i = 0; i < s.g->NumPoints(); ++i) {
        const Z3D_Vec3f& p = s.g->points[i];
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 2.0f, 1e-5f) << i;
    }
    EXPECT_FLOAT_EQ(s.g->points[0].z, 2.0f);
    EXPECT_FLOAT_EQ(s.g->points[141].z, -2.0f);

    Built c;
    ASSERT_EQ(c.g->BuildCone(8, 1.0f, 3.0f, true, -25), 1u);
    const auto& ct = c.g->elements[0].triangles;
    // The tip is vertex 0 and the rim takes 1 to 8, which leaves 9 for the centre.
    EXPECT_FLOAT_EQ(c.g->points[9].y, 3.0f);  // centre of the base
    for (uint32_t j = 0; j < 8; ++j) {
        // Side and base triangles alternate, one pair for each rim edge.
        const Z3D_Triangle& side = ct[2 * j];
        const Z3D_Triangle& base = ct[2 * j + 1];
        EXPECT_EQ(side.points[0], 0);
        EXPECT_EQ(base.points[0], 9);
        // The rim edge runs one way in the side and the other in the base.
        EXPECT_EQ(side.points[1], base.points[2]);
        EXPECT_EQ(side.points[2], base.points[1]);
    }
}

TEST(LightVolumeMeshes, AttributeFlagsChooseTheOptionalArrays) {
    struct Row {
        int32_t attributes;
        bool normals, lightPoints;
    } rows[] = {{0, true, true}, {-25, false, false}, {0x10, true, false}, {0x08, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        Built b;
        ASSERT_EQ(b.g->BuildBox(2.0f, row.attributes), 1u);
        EXPECT_EQ(b.g->NumNormals(), row.normals ? 8u : 0u);
        EXPECT_EQ(b.g->NumLightPoints(), row.lightPoints ? 8u : 0u);
        EXPECT_EQ(b.g->NumUVs(), 0u);
    }
}

TEST(GeometryAllocate, KeepsPositionsOnRequestAndMakesTheColourLayersAnew) {
    Built b;
    Z3D_geometric& g = *b.g;
    ASSERT_EQ(g.Allocate(5, 5, 0, 5, 2, 3, 5, 0x1000, false, true), 1u);
    EXPECT_EQ(g.mu32_Flags, 0x1000u);
    EXPECT_EQ(g.NumPoints(), 5u);
    EXPECT_EQ(g.NumNormals(), 5u);
    EXPECT_EQ(g.NumLightPoints(), 0u);
    EXPECT_EQ(g.NumUVs(), 5u);
    EXPECT_EQ(g.NumUVs2(), 5u);
    ASSERT_EQ(g.elements.size(), 2u);
    EXPECT_TRUE(g.elements[1].triangles.empty());
    ASSERT_EQ(g.colorLayers.layers.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g.colorLayers.layers[i].colors, std::vector<uint32_t>(5, 0xFF000000u));
        // The first two layers take roles 0 and 1, and the third gets none. The role slots checked
        // below map each role back to its layer.
        EXPECT_EQ(g.colorLayers.layers[i].role, i < 2 ? uint8_t(i) : Z3D_ColorLayerList::NoRole);
        EXPECT_EQ(g.colorLayers.layers[i].GetBlendedColor(4), 0xFF000000u) << "drawn as made, not greyed";
    }
    EXPECT_EQ(g.colorLayers.roleSlots[0], 0);
    EXPECT_EQ(g.colorLayers.roleSlots[1], 1);
    // A recognisable position, to show that the next call leaves the contents alone and not just
    // the count.
    g.points[2] = {1, 2, 3};
    // Kept positions, no channels asked for, and no layer count: the layers stay.
    ASSERT_EQ(g.Allocate(9, 9, 9, 9, 1, 0, 9, 0, true, false), 1u);
    // Nine points were asked for, but keeping the positions wins over the new count. The light
    // points do follow it.
    EXPECT_EQ(g.NumPoints(), 5u);
    EXPECT_FLOAT_EQ(g.points[2].y, 2.0f);
    EXPECT_EQ(g.NumLightPoints(), 9u);
    EXPECT_EQ(g.NumUVs(), 0u);
    EXPECT_EQ(g.colorLayers.layers.size(), 3u);
}

TEST(LightVolumeMeshes, TheDeferredRendererKeepsSphereConeAndBoxWithPositionsAndAZeroedChannel) {
    Z3D_LightVolume volumes[Z3D_VolumeCount];
    Z3D_CreateLightVolumes(volumes);
    // In the order sphere, cone, box, with the same counts as the closed meshes in the table of
    // the first test.
    const uint32_t vertices[Z3D_VolumeCount] = {142, 18, 8};
    for (uint32_t i = 0; i < Z3D_VolumeCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(volumes[i].geometry, nullptr);
        const Z3D_geometric& g = *volumes[i].geometry;
        EXPECT_EQ(g.NumPoints(), vertices[i]);
        EXPECT_EQ(g.NumNormals(), 0u);
        EXPECT_EQ(g.NumUVs(), vertices[i]);
        for (float u : g.uvs) EXPECT_EQ(u, 0.0f);
    }
    // Made again: the old meshes go first (the leak check of the sanitizer build).
    Z3D_CreateLightVolumes(volumes);
    EXPECT_NE(volumes[Z3D_VolumeBox].geometry, nullptr);
    Z3D_DestroyLightVolumes(volumes);
    // Destroying also clears the pointers, so no entry is left pointing at a released mesh.
    for (const Z3D_LightVolume& v : volumes) EXPECT_EQ(v.geometry, nullptr);
}

}  // namespace
