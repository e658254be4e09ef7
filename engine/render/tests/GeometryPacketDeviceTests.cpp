// The packets of a geometric object on the real device: made from the GPU
// build at the first draw, kept while nothing they depend on changed.

#include <gtest/gtest.h>

#include "DeviceKit.h"
#include "render/Packets.h"
#include "render/Renderer.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"

namespace {

class GeometryPacketDevice : public devicekit::RendererDeviceTest {
protected:
    // A square of two triangles with a normal and four texture coordinates.
    static Z3D_geometric* Square() {
        auto* g = new Z3D_geometric;
        g->points = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
        g->normals = {{0, 0, 1}};
        g->uvs = {0, 0, 1, 0, 1, 1, 0, 1};
        Z3D_GeometryElement e;
        e.material = Z3D_GeometryElement::NoMaterial;
        for (const auto& corners : {std::array<uint16_t, 3>{0, 1, 2}, std::array<uint16_t, 3>{0, 2, 3}}) {
            Z3D_Triangle t;
            for (int k = 0; k < 3; ++k) t.points[k] = t.uvs[k] = t.vertices[k] = corners[size_t(k)];
            e.triangles.push_back(t);
        }
        g->elements = {e};
        return g;
    }
};

TEST_F(GeometryPacketDevice, PacketsAreKeptUntilTheGeometryOrTheObjectsPacketsChange) {
    ASSERT_EQ(Z3D_GetRenderer(), r);
    Z3D_geometric* g = Square();
    Z3D_GeometricObject o;
    o.SetGeometry(g);
    ASSERT_EQ(o.PrepareForDrawing(1, 0), 1u);
    Z3D_MeshPacket* mesh = o.GetPacket(0);
    ASSERT_NE(mesh, nullptr);
    Z3D_RenderPacket* render = mesh->render;
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->vertexCount, 4u);
    ASSERT_EQ(g->drawEntries.size(), 1u);
    EXPECT_EQ(g->drawEntries[0].count, 6u);
    EXPECT_EQ(g->cpuIndices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    // The draw constant unpacks the 16-bit positions: centre (1, 1, 0).
    EXPECT_FLOAT_EQ(render->parameters[0], 1.0f);
    EXPECT_FLOAT_EQ(render->parameters[1], 1.0f);

    // Marked, so that a rebuild shows.
    render->parameters[0] = 99.0f;
    o.PrepareForDrawing(2, 0);
    EXPECT_EQ(o.GetPacket(0)->render, render);
    EXPECT_EQ(render->parameters[0], 99.0f);

    o.InvalidatePackets();
    o.PrepareForDrawing(3, 0);
    ASSERT_NE(o.GetPacket(0)->render, nullptr);
    EXPECT_FLOAT_EQ(o.GetPacket(0)->render->parameters[0], 1.0f);

    o.GetPacket(0)->render->parameters[0] = 99.0f;
    r->AdvancePacketStamp();
    o.PrepareForDrawing(4, 0);
    EXPECT_FLOAT_EQ(o.GetPacket(0)->render->parameters[0], 1.0f);

    o.GetPacket(0)->render->parameters[0] = 99.0f;
    g->Rebuild();
    o.PrepareForDrawing(5, 0);
    EXPECT_FLOAT_EQ(o.GetPacket(0)->render->parameters[0], 1.0f);
    o.SetGeometry(nullptr);
    g->Release();
}

// The stored block and table are drawn as stored, unless the load asked
// for the GPU data to be rebuilt from the mesh.
TEST_F(GeometryPacketDevice, StoredDataIsDrawnUnlessTheLoadAskedForARebuild) {
    for (bool rebuild : {false, true}) {
        SCOPED_TRACE(rebuild);
        Z3D_geometric* g = Square();
        g->vertexFormat = 0x13;  // float position, float coordinate, normal bytes: 24 a vertex
        g->storedVertices.bytes.assign(3 * 24, 0);
        g->storedTable.buffers.assign(1, Z3D_StoredIndexBuffer{});
        g->storedTable.buffers[0].indexCount = 3;
        g->storedTable.buffers[0].bytes = {0, 0, 1, 0, 2, 0};
        g->storedTable.ranges.assign(1, Z3D_IndexStreamSet::Range{{0xFFFF, 0, 0, 3}});
        g->hasStoredTable = true;
        g->drawEntries = {{0xFFFF, 0, 0, 3}};
        g->pendingFinish = rebuild ? Z3D_geometric::FinishGpuData : 0;
        Z3D_GeometricObject o;
        o.SetGeometry(g);
        ASSERT_EQ(o.PrepareForDrawing(1, 0), 1u);
        ASSERT_NE(o.GetPacket(0), nullptr);
        ASSERT_NE(o.GetPacket(0)->render, nullptr);
        EXPECT_EQ(o.GetPacket(0)->render->vertexCount, rebuild ? 4u : 3u);
        EXPECT_EQ(g->drawEntries[0].count, rebuild ? 6u : 3u);
        o.SetGeometry(nullptr);
        g->Release();
    }
}

}  // namespace
