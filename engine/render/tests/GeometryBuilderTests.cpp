/*
 * Checks how Z3D_GeometryBuilder grows one Z3D_geometric in steps: Reserve raises the element,
 * point and coordinate capacities, ReserveTriangles does so for a single element, and Dispose ends
 * the build. The tests shrink the geometry's vectors themselves to play the caller's live counts,
 * so that a capacity can be told from a current size. The geometry outlives Dispose(false), and
 * the caller then releases it.
 */
#include <gtest/gtest.h>

#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryBuilder.h"

namespace {

TEST(GeometryBuilder, TheFirstReserveMakesTheGeometryItsColourLayerAndArrays) {
    Z3D_GeometryBuilder b;
    b.Reserve(2, 8, 6);
    Z3D_geometric* g = b.Geometry();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->elements.size(), 2u);
    for (auto* a : {&g->points, &g->normals, &g->tangents, &g->bitangents}) EXPECT_EQ(a->size(), 8u);
    EXPECT_EQ(g->lightPoints.size(), 8u);
    EXPECT_EQ(g->NumUVs(), 6u);
    ASSERT_EQ(g->colorLayers.layers.size(), 1u);
    ASSERT_EQ(g->colorLayers.roleSlots[0], 0);
    const Z3D_ColorLayer& layer = g->colorLayers.layers[0];
    EXPECT_EQ(layer.role, 0);
    ASSERT_EQ(layer.colors.size(), 8u);
    for (uint32_t c : layer.colors) EXPECT_EQ(c, 0xFF000000u);
    EXPECT_EQ(layer.GetBlendedColor(7), 0xFF000000u) << "drawn as made, not greyed";
}

TEST(GeometryBuilder, ReservesWithinTheCapacitiesChangeNothing) {
    Z3D_GeometryBuilder b;
    b.Reserve(2, 8, 6);
    b.ReserveTriangles(1, 10);
    Z3D_geometric* g = b.Geometry();
    g->points.resize(3);  // the caller's live counts
    g->elements[1].triangles.resize(4);
    const Z3D_Vec3f* points = g->points.data();
    const Z3D_Triangle* triangles = g->elements[1].triangles.data();
    // The requests stay at or below what is held (1 of 2 elements, 8 of 8 points, 2 of 6
    // coordinates, then 10 and 5 of 10 triangles), so neither the shrunken sizes nor the storage
    // may move.
    b.Reserve(1, 8, 2);
    b.ReserveTriangles(1, 10);
    b.ReserveTriangles(1, 5);
    EXPECT_EQ(b.Geometry(), g);
    EXPECT_EQ(g->points.size(), 3u);
    EXPECT_EQ(g->points.data(), points);
    EXPECT_EQ(g->elements.size(), 2u);
    EXPECT_EQ(g->elements[1].triangles.data(), triangles);
    EXPECT_EQ(g->colorLayers.layers.size(), 1u);
    EXPECT_EQ(b.TriangleCapacity(1), 10u);
    // Growing keeps what was written and the colour layer follows.
    g->points.resize(8);
    g->points[0].x = 5;
    // Elements grow from 2 to 3 and points from 8 to 12. The new element has triangle capacity 0
    // until it gets its own ReserveTriangles.
    b.Reserve(3, 12, 6);
    EXPECT_EQ(g->points.size(), 12u);
    EXPECT_EQ(g->points[0].x, 5.0f);
    EXPECT_EQ(g->colorLayers.layers[0].colors.size(), 12u);
    EXPECT_EQ(g->elements.size(), 3u);
    EXPECT_EQ(b.TriangleCapacity(2), 0u);
}

TEST(GeometryBuilder, TrianglesOfAnElementPastTheCountAreLeftAlone) {
    Z3D_GeometryBuilder b;
    b.ReserveTriangles(0, 4);  // no geometry yet
    EXPECT_EQ(b.Geometry(), nullptr);
    b.Reserve(1, 4, 4);
    // With one element, index 1 is the first past the end; such a request adds no element.
    b.ReserveTriangles(1, 4);
    b.ReserveTriangles(7, 4);
    EXPECT_EQ(b.Geometry()->elements.size(), 1u);
    EXPECT_EQ(b.TriangleCapacity(1), 0u);
    b.ReserveTriangles(0, 4);
    EXPECT_EQ(b.Geometry()->elements[0].TriangleCount(), 4u);
}

TEST(GeometryBuilder, DisposeRestoresTheCountsAndLeavesTheBuilderEmpty) {
    Z3D_GeometryBuilder b;
    b.Reserve(2, 6, 5);
    b.ReserveTriangles(0, 3);
    b.ReserveTriangles(1, 7);
    Z3D_geometric* g = b.Geometry();
    g->points.resize(1);
    // uvs is a flat float array with two values per coordinate, so this leaves one coordinate of
    // the five.
    g->uvs.resize(2);
    g->elements[1].triangles.resize(2);
    b.Dispose(false);
    EXPECT_EQ(b.Geometry(), nullptr);
    EXPECT_EQ(b.ElementCount(), 0u);
    EXPECT_EQ(b.PointCapacity(), 0u);
    EXPECT_EQ(g->points.size(), 6u);
    EXPECT_EQ(g->NumUVs(), 5u);
    EXPECT_EQ(g->elements[0].TriangleCount(), 3u);
    EXPECT_EQ(g->elements[1].TriangleCount(), 7u);
    EXPECT_EQ(g->boundingVolume, nullptr);
    g->Release();
    // The next reserve starts a new geometry.
    b.Reserve(1, 1, 1);
    EXPECT_NE(b.Geometry(), nullptr);
}

}  // namespace
