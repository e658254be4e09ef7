// The packets of a geometric object on the real device: made from the GPU
// build at the first draw, kept while nothing they depend on changed.

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "DeviceKit.h"
#include "MaterialKit.h"
#include "MaterialQuadKit.h"
#include "ModifierTestKit.h"
#include "render/device/Buffers.h"
#include "render/device/ForwardLighting.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/Packets.h"
#include "render/device/Renderer.h"
#include "render/device/VertexFormat.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/ObjectModifier.h"
#include "testing/SquareGeometry.h"

namespace {

class GeometryPacketDevice : public devicekit::RendererDeviceTest {
protected:
    static Z3D_geometric* Square() { return qeltest::SquareGeometry(); }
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

namespace {

// Moves every point by +10 in x on the CPU; GPU-side when asked, with the
// shader features it names.
class ShiftModifier final : public modkit::HandModifier {
public:
    explicit ShiftModifier(bool gpu, uint32_t features = 0) : features_(features) {
        if (gpu) flags |= GpuSide;
    }
    uint32_t GetRequirements() const override { return (flags & GpuSide) ? 0 : 0x100000; }
    uint32_t GetShaderFeatures() const override { return features_; }
    const mth::Matrix4* Apply(Z3D_Visual*, const mth::Matrix4* m) override {
        ++runs;
        Z3D_ModifierInput& in = Z3D_GetModifierInput();
        float* p = in.MakePointsWritable();
        for (uint32_t i = 0; p && i < in.pointCount; ++i) p[i * 3] += 10.0f;
        return m;
    }
    int runs = 0;

private:
    uint32_t features_;
};

// The deformed positions reach the device in the frame's dynamic buffer,
// bound as the packet's own stream that the declaration reads positions
// from; a new frame writes them again and rebinds the moved buffer.
TEST_F(GeometryPacketDevice, CpuModifiersDrawFromTheFramesDynamicPositions) {
    ASSERT_NE(r->dynamicGeometry, nullptr);
    Z3D_geometric* g = Square();
    auto* shift = new ShiftModifier(false);
    g->AppendModifier(shift);
    g->ScanModifiers();
    Z3D_GeometricObject o;
    o.SetGeometry(g);
    ASSERT_EQ(o.PrepareForDrawing(1, 0), 1u);
    ASSERT_TRUE(g->vertexFormat & Z3D_VF_StreamPosition);
    EXPECT_EQ(shift->runs, 1);
    Z3D_MeshPacket* mesh = o.GetPacket(0);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->streamCount, 1u);
    const Z3D_MeshPacket::Stream& s = mesh->Streams()[0];
    ASSERT_NE(s.buffer, nullptr);
    EXPECT_EQ(s.stride, 12u);
    EXPECT_EQ(s.depth, 1) << "depth passes read the moved positions too";
    ASSERT_NE(mesh->materialDeclaration, nullptr);
    EXPECT_EQ(mesh->materialDeclaration,
              &r->VertexFormats()->Find((g->vertexFormat & 0x6000CFFFu) | Z3D_VF_StreamPosition)->builders[0]);
    EXPECT_EQ(mesh->render->parameters[3], 1.0f) << "plain float positions";

    // Every welded vertex's point, moved.
    const uint32_t vertices = mesh->render->vertexCount;
    ASSERT_EQ(o.dynamicData[0].size(), size_t(vertices) * 3);
    void* data = nullptr;
    ASSERT_TRUE(s.buffer->Lock(&data, s.offset, vertices * 12, Z3D_LockReadOnly));
    std::vector<float> onDevice(size_t(vertices) * 3);
    std::memcpy(onDevice.data(), data, onDevice.size() * 4);
    s.buffer->Unlock();
    EXPECT_EQ(onDevice, o.dynamicData[0]);
    for (uint32_t v = 0; v < vertices; ++v) {
        const Z3D_Vec3f& p = g->points[g->pointIBIndirection[v]];
        EXPECT_EQ(onDevice[v * 3], p.x + 10.0f) << v;
        EXPECT_EQ(onDevice[v * 3 + 2], p.z) << v;
    }

    // The same frame again: nothing recomputed or written.
    const uint32_t offset = s.offset;
    o.PrepareForDrawing(1, 0);
    EXPECT_EQ(shift->runs, 1);
    EXPECT_EQ(o.GetPacket(0)->Streams()[0].offset, offset);
    // The next frame: computed again into the other buffer of the pair.
    Z3D_VertexBuffer* before = o.GetPacket(0)->Streams()[0].buffer;
    ++r->frameCounter;
    r->dynamicGeometry->NewFrame();
    o.PrepareForDrawing(2, 0);
    EXPECT_EQ(shift->runs, 2);
    EXPECT_NE(o.GetPacket(0)->Streams()[0].buffer, before);
    EXPECT_EQ(o.GetPacket(0)->Streams()[0].buffer, r->dynamicGeometry->currentVertices);
    o.SetGeometry(nullptr);
    g->Release();
}

// A GPU-side modifier's features 1, 2 and 4 select the three geometry
// shader defines; it gets a constant slot and its matrix is the packet's.
TEST_F(GeometryPacketDevice, AGpuModifiersFeaturesJoinTheDrawDefines) {
    const uint64_t geom[3] = {g_Z3D_GlobalDefines[Z3D_UseGeom0], g_Z3D_GlobalDefines[Z3D_UseGeom1],
                              g_Z3D_GlobalDefines[Z3D_UseGeom2]};
    // Masks the shader data may not name: distinct bits stand in for them.
    const uint64_t saved[3] = {geom[0], geom[1], geom[2]};
    g_Z3D_GlobalDefines[Z3D_UseGeom0] = 0x10;
    g_Z3D_GlobalDefines[Z3D_UseGeom1] = 0x200000000ull;
    g_Z3D_GlobalDefines[Z3D_UseGeom2] = 0x400;
    struct Row {
        uint32_t features;
        uint32_t low, high;
    } rows[] = {{0, 0, 0}, {1, 0x10, 0}, {2, 0, 2}, {5, 0x410, 0}, {7, 0x410, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.features);
        Z3D_geometric* g = Square();
        g->AppendModifier(new ShiftModifier(true, row.features));
        g->ScanModifiers();
        ASSERT_NE(g->gpuModifier, nullptr);
        Z3D_GeometricObject o;
        o.SetGeometry(g);
        ASSERT_EQ(o.PrepareForDrawing(1, 0), 1u);
        Z3D_MeshPacket* mesh = o.GetPacket(0);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->render->defines[0] & 0x410u, row.low);
        EXPECT_EQ(mesh->render->defines[1] & 2u, row.high);
        EXPECT_EQ(mesh->constantCount, 1u);
        EXPECT_EQ(mesh->streamCount, 0u) << "nothing deformed on the CPU";
        o.SetGeometry(nullptr);
        g->Release();
    }
    for (int i = 0; i < 3; ++i) g_Z3D_GlobalDefines[Z3D_UseGeom0 + i] = saved[i];
}

// Render flag 0x40000 puts the renderer's flagged-object pair into the
// packet's define words, each word of the pair in two of them, and taking
// the flag away takes the bits out again, the packet's other bits kept.
TEST_F(GeometryPacketDevice, FlaggedObjectsCarryTheRenderersDefinePairInTheirPackets) {
    r->flaggedObjectDefines[0] = 0x100;
    r->flaggedObjectDefines[1] = 0x8;
    Z3D_geometric* g = Square();
    Z3D_GeometricObject o;
    o.SetGeometry(g);
    o.renderFlags |= 0x40000;
    ASSERT_EQ(o.PrepareForDrawing(1, 0), 1u);
    Z3D_MeshPacket* mesh = o.GetPacket(0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->orDefines[0] & 0x108u, 0x100u);
    EXPECT_EQ(mesh->orDefines[1] & 0x108u, 0x8u);
    EXPECT_EQ(mesh->orDefines[2] & 0x108u, 0x100u);
    EXPECT_EQ(mesh->orDefines[3] & 0x108u, 0x8u);
    mesh->orDefines[0] |= 0x1;
    o.renderFlags &= ~0x40000u;
    o.PrepareForDrawing(2, 0);
    mesh = o.GetPacket(0);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(mesh->orDefines[w] & 0x108u, 0u) << w;
    EXPECT_EQ(mesh->orDefines[0] & 0x1u, 0x1u) << "bits outside the pair stay";
    r->flaggedObjectDefines[0] = r->flaggedObjectDefines[1] = 0;
    o.SetGeometry(nullptr);
    g->Release();
}

materialkit::KitTemplate g_routineTemplate("Z3D_material_RoutineTest");

// A layer that keeps the routine it is given when it is prepared.
class RoutineMaterial final : public Z3D_Material {
public:
    explicit RoutineMaterial(Z3D_PassRoutine r) : routine(r) {}
    void RegisterTextures() override {}
    void CollectResources(GrowArray&) const override {}
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override { return g_routineTemplate; }
    bool Load(StreamReader&, const ResourceHeader*) override { return true; }
    bool Prepare(const Z3D_Visual*) override {
        passRoutine = routine;
        return false;
    }
    Z3D_PassRoutine routine;
};

void RoutineA() {}
void RoutineB() {}

Z3D_MaterialList* RoutineList(std::initializer_list<Z3D_PassRoutine> routines) {
    auto* list = new Z3D_MaterialList;
    EXPECT_TRUE(list->SetCount(1) && list->Slot(0)->SetLayerCount(uint16_t(routines.size())));
    uint32_t i = 0;
    for (Z3D_PassRoutine r : routines) list->Slot(0)->Layer(i++) = new RoutineMaterial(r);
    return list;
}

// The first routine a layer of the entry's material keeps goes into the
// packet, which the drawer calls before the passes; an object drawing with
// its own list carries none.
TEST_F(GeometryPacketDevice, TheFirstRoutineOfTheLayersRunsBeforeThePacketsPasses) {
    Z3D_geometric* g = Square();
    g->elements[0].material = 0;
    g->SetMaterialList(RoutineList({nullptr, &RoutineA, &RoutineB}));
    Z3D_GeometricObject o;
    o.SetGeometry(g);
    ASSERT_EQ(o.PrepareForDrawing(1, 0), 1u);
    ASSERT_NE(o.GetPacket(0), nullptr);
    EXPECT_EQ(o.GetPacket(0)->callback, &RoutineA);
    static_cast<RoutineMaterial*>(g->materialList->Slot(0)->Layer(1))->routine = nullptr;
    o.PrepareForDrawing(2, 0);
    EXPECT_EQ(o.GetPacket(0)->callback, &RoutineB) << "taken again as the layers now have it";
    o.SetMaterialList(RoutineList({&RoutineA}));
    o.PrepareForDrawing(3, 0);
    EXPECT_EQ(o.GetPacket(0)->callback, nullptr) << "its own list's materials go in instead";
    o.SetMaterialList(nullptr);
    o.SetGeometry(nullptr);
    g->Release();
}

// The object's instance colour and colours A and B ride in its packets for
// the materials that read them; a recolour shows at the next preparation,
// without a rebuild.
TEST_F(GeometryPacketDevice, TheObjectsColoursRideInItsPacketsFromFrameToFrame) {
    Z3D_geometric* g = Square();
    Z3D_GeometricObject o;
    o.SetGeometry(g);
    o.param83 = 0xFF40C0FFu;
    o.colorA = 0x11223344u;
    ASSERT_EQ(o.PrepareForDrawing(1, 0), 1u);
    Z3D_MeshPacket* mesh = o.GetPacket(0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->colors[0], 0xFF40C0FFu);
    EXPECT_EQ(mesh->colors[1], 0x11223344u);
    EXPECT_EQ(mesh->colors[2], 0xFF000000u) << "colour B as constructed";
    Z3D_RenderPacket* render = mesh->render;
    o.param83 = 0xFFFF80FFu;
    o.PrepareForDrawing(2, 0);
    EXPECT_EQ(o.GetPacket(0)->render, render) << "kept";
    EXPECT_EQ(o.GetPacket(0)->colors[0], 0xFFFF80FFu);
    o.SetGeometry(nullptr);
    g->Release();
}

// Asked with the sort flag, a forward-lit object's packet carries a light
// block; without the flag or the forward lighting it has none.
TEST_F(GeometryPacketDevice, ForwardLitObjectsGetALightBlockWhenAsked) {
    struct Row {
        bool flagBit29;
        uint32_t pass;
        bool block;
    } rows[] = {{true, 1, true}, {true, 0, false}, {false, 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.flagBit29 << " " << row.pass);
        Z3D_geometric* g = Square();
        Z3D_GeometricObject o;
        o.SetGeometry(g);
        if (row.flagBit29) o.flags |= 1u << 29;
        ASSERT_EQ(o.PrepareForDrawing(1, row.pass), 1u);
        Z3D_MeshPacket* mesh = o.GetPacket(0);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->Lights() != nullptr, row.block);
        o.SetGeometry(nullptr);
        g->Release();
    }
}

}  // namespace

namespace {

// Two triangles of one transparent entry, 10 apart along x, in a geometry
// whose index list is sorted for each view.
TEST_F(GeometryPacketDevice, SortedTransparentEntriesAreWrittenFarToNearForTheCamera) {
    Z3D_geometric* g = Square();
    g->points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {10, 0, 0}, {11, 0, 0}, {10, 1, 0}};
    g->uvs.assign(12, 0.5f);
    g->elements[0].material = 0;
    g->elements[0].triangles.resize(2);
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k) {
            Z3D_Triangle& tri = g->elements[0].triangles[size_t(t)];
            tri.points[k] = tri.vertices[k] = uint16_t(3 * t + k);
            tri.uvs[k] = uint16_t(3 * t + k);
        }
    g->mu32_Flags |= Z3D_geometric::SortedIndexSet;
    auto* list = new Z3D_MaterialList;
    ASSERT_TRUE(list->SetCount(1));
    list->Slot(0)->flagMask = 0x8;
    g->SetMaterialList(list);
    Z3D_GeometricObject o;
    o.SetGeometry(g);
    o.worldMatrix = mth::Matrix4::Identity();
    struct Row {
        float cameraX;
        uint32_t pass;
        bool farTriangleFirst;  // the triangle at x 10 drawn first
    } rows[] = {{-50, 1, true}, {60, 1, false}, {-50, 0, false}};
    uint32_t frame = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.cameraX << " pass " << row.pass);
        // The renderer's current view: a camera at x, turned as the world.
        r->view = mth::Matrix4::Identity();
        r->view.SetTranslation({-row.cameraX, 0, 0});
        ASSERT_EQ(o.PrepareForDrawing(frame++, row.pass), 1u);
        Z3D_MeshPacket* mesh = o.GetPacket(0);
        ASSERT_NE(mesh, nullptr);
        ASSERT_NE(mesh->render->indices, nullptr);
        void* data = nullptr;
        ASSERT_TRUE(mesh->render->indices->Lock(&data, 0, 6, Z3D_LockReadOnly));
        uint16_t indices[6];
        std::memcpy(indices, data, sizeof indices);
        mesh->render->indices->Unlock();
        ASSERT_EQ(g->pointIBIndirection.size(), 6u);
        const float firstX = g->points[g->pointIBIndirection[indices[0]]].x;
        EXPECT_EQ(firstX >= 10.0f, row.farTriangleFirst);
    }
    o.SetGeometry(nullptr);
    g->Release();
}

}  // namespace

namespace {

// A colour-layer attachment binds its two picked layers as the packet's
// first own streams (colours per GPU vertex through the indirection at the
// layer's intensity, made once); a role without a layer reads the
// renderer's grey at stride 0.
TEST_F(GeometryPacketDevice, PickedColourLayersAreTheFirstOwnStreams) {
    Z3D_geometric* g = Square();
    g->colorLayers.layers.resize(2);
    g->colorLayers.layers[0].colors = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    g->colorLayers.layers[1].colors = {0xFF000000, 0xFF0000FF, 0x00800080};  // one short: grey
    g->colorLayers.layers[1].intensity = 0.5f;
    const uint32_t halfway[3] = {0xC0404040, 0xC04040C0, 0x40804080};  // 128 + (c - 128) / 2, halves to even
    Z3D_GeometricObject o;
    o.worldMatrix = mth::Matrix4::Identity();
    o.SetGeometry(g);
    auto* pick = new Z3D_ColorLayerSelect;
    pick->layers[0] = 1;
    pick->layers[1] = -1;
    o.AttachModifier(pick);
    ASSERT_EQ(o.PrepareForDrawing(1, 0), 1u);
    Z3D_MeshPacket* mesh = o.GetPacket(0);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->streamCount, 2u);
    EXPECT_EQ(mesh->materialDeclaration,
              &r->VertexFormats()->Find((g->vertexFormat & 0x6000CFFFu) | Z3D_VF_OwnColor0 | Z3D_VF_OwnColor1)->builders[0]);
    const Z3D_MeshPacket::Stream first = mesh->Streams()[0], second = mesh->Streams()[1];
    EXPECT_EQ(first.stride, 4u);
    EXPECT_EQ(first.depth, 0);
    ASSERT_NE(first.buffer, nullptr);
    ASSERT_NE(r->greyColorGeometry, nullptr);
    EXPECT_EQ(second.buffer, r->greyColorGeometry->buffer);
    EXPECT_EQ(second.stride, 0u);
    const uint32_t vertices = mesh->render->vertexCount;
    void* data = nullptr;
    ASSERT_TRUE(first.buffer->Lock(&data, 0, vertices * 4, Z3D_LockReadOnly));
    std::vector<uint32_t> colors(vertices);
    std::memcpy(colors.data(), data, vertices * 4);
    first.buffer->Unlock();
    for (uint32_t v = 0; v < vertices; ++v) {
        const uint16_t p = g->pointIBIndirection[v];
        EXPECT_EQ(colors[v], p < 3 ? halfway[p] : 0x80808080u) << v;
    }

    // Picks changed: the next preparation binds the other way round, the
    // first layer's buffer kept.
    pick->layers[0] = -1;
    pick->layers[1] = 1;
    o.PrepareForDrawing(2, 0);
    mesh = o.GetPacket(0);
    EXPECT_EQ(mesh->Streams()[0].buffer, r->greyColorGeometry->buffer);
    EXPECT_EQ(mesh->Streams()[0].stride, 0u);
    EXPECT_EQ(mesh->Streams()[1].buffer, first.buffer);
    EXPECT_EQ(mesh->Streams()[1].stride, 4u);
    o.SetGeometry(nullptr);
    g->Release();
}

}  // namespace

namespace {

// Moves the square from x 0..2 to x -2..0 on the CPU.
class LeftModifier final : public modkit::HandModifier {
public:
    uint32_t GetRequirements() const override { return 0x100000; }
    const mth::Matrix4* Apply(Z3D_Visual*, const mth::Matrix4* m) override {
        Z3D_ModifierInput& in = Z3D_GetModifierInput();
        float* p = in.MakePointsWritable();
        for (uint32_t i = 0; p && i < in.pointCount; ++i) {
            p[i * 3] -= 2.0f;
            p[i * 3 + 2] = 0.5f;
        }
        return m;
    }
};

class DeformedDrawDevice : public materialquad::BasicOpaqueQuadTest {
protected:
    void SetUp() override {
        BasicOpaqueQuadTest::SetUp();
        // Forward and lit by a white ambient alone: the surface's own white.
        r->forwardShading = 1;
        material->blocks.diffuse.useDiffuse = 0;
        material->InvalidatePasses();
        device->SetRenderTargetSet(nullptr);
        const uint32_t black[4] = {0, 0, 0, 0};
        device->Clear(0x31, black, 1.0f, 0);
    }
    void TearDown() override {
        r->forwardShading = 0;
        BasicOpaqueQuadTest::TearDown();
    }
    // Draws the geometry through the plain material's first pass (or the
    // depth pass), over what the back buffer holds.
    void DrawObject(Z3D_geometric* g, bool depth = false) {
        Z3D_GeometricObject o;
        o.worldMatrix = mth::Matrix4::Identity();
        o.SetGeometry(g);
        ASSERT_EQ(o.PrepareForDrawing(1, 0), 1u);
        Z3D_MeshPacket* packet = o.GetPacket(0);
        ASSERT_NE(packet, nullptr);
        Z3D_RenderPacket* drawn = packet->render;
        Z3D_PassPacket* passes[4] = {};
        uint32_t masks[4] = {};
        ASSERT_EQ(material->GetPasses(passes, masks, 4), 1u);
        ASSERT_EQ(drawn->drawCount, 1u);
        drawn->Draws()[0].passCount = 1;
        drawn->Draws()[0].firstPass = uint8_t(drawn->passCount);
        drawn->Draws()[0].layerMask = 1;
        ASSERT_TRUE(drawn->AddPassEntry(1, passes[0]));
        packet->renderFlags &= ~uint32_t(Z3D_PacketDrawer::CullFlag);
        const float light[3][4] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 0}};
        device->SetPixelShaderConstants(24, light[0], 3);
        if (depth) {
            drawer.LoadShaders();
            drawer.DrawDepth(view, packet);
        }
        else drawer.DrawMaterial(view, packet);
        o.SetGeometry(nullptr);
    }
};

// On the device the square shows where the modifier put it: the left half
// of the view, not the right half where its stored points are.
TEST_F(DeformedDrawDevice, TheSquareShowsWhereItsCpuModifierMovedIt) {
    struct Row {
        bool deformed;
        uint32_t left, right;  // top half
    } rows[] = {{false, 0, 0xFFFFFF}, {true, 0xFFFFFF, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.deformed);
        const uint32_t black[4] = {0, 0, 0, 0};
        device->Clear(0x31, black, 1.0f, 0);
        Z3D_geometric* g = qeltest::SquareGeometry();
        for (Z3D_Vec3f& p : g->points) p.z = 0.5f;
        if (row.deformed) {
            g->AppendModifier(new LeftModifier);
            g->ScanModifiers();
        }
        ASSERT_NO_FATAL_FAILURE(DrawObject(g));
        const std::vector<uint32_t> px = Pixels(BackBuffer());
        const uint32_t y = kHeight / 4;
        EXPECT_TRUE(materialquad::Near(px[y * kWidth + kWidth / 4] & 0xFFFFFF, row.left))
            << std::hex << px[y * kWidth + kWidth / 4];
        EXPECT_TRUE(materialquad::Near(px[y * kWidth + 3 * kWidth / 4] & 0xFFFFFF, row.right))
            << std::hex << px[y * kWidth + 3 * kWidth / 4];
        g->Release();
    }
}

// Squares of three sizes, packed to 16-bit positions each in its own
// frame, keep their sizes on the screen in the material's pass and in the
// depth pass (which writes the view depth to alpha): each one's run on the
// middle row is as wide as its points say.
TEST_F(DeformedDrawDevice, SquaresOfThreeSizesAreDrawnEachAtItsOwnSize) {
    struct Square {
        float left, side;  // clip units
    } squares[] = {{-0.95f, 0.25f}, {-0.6f, 0.5f}, {0.0f, 0.9375f}};
    struct Way {
        const char* name;
        bool depth;
        uint32_t shift;  // of the channel that shows the square
    } ways[] = {{"material", false, 0}, {"depth", true, 24}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const uint32_t black[4] = {0, 0, 0, 0};
        device->Clear(0x31, black, 1.0f, 0);
        for (const Square& s : squares) {
            Z3D_geometric* g = qeltest::SquareGeometry();
            for (Z3D_Vec3f& p : g->points) {
                p.x = s.left + p.x / 2 * s.side;
                p.y = -0.5f + p.y / 2 * s.side;
                p.z = 0.5f;
            }
            ASSERT_NO_FATAL_FAILURE(DrawObject(g, way.depth));
            ASSERT_TRUE(g->vertexFormat & Z3D_VF_ShortPosition) << "the build packs its positions";
            g->Release();
        }
        const std::vector<uint32_t> px = Pixels(BackBuffer());
        const uint32_t y = kHeight * 11 / 16;  // clip y -0.375, inside all three
        auto shown = [&](uint32_t x) { return (px[y * kWidth + x] >> way.shift & 0xFF) > 0xC0; };
        std::vector<std::pair<uint32_t, uint32_t>> runs;  // first column, width
        for (uint32_t x = 0; x < kWidth; ++x) {
            if (shown(x) && (x == 0 || !shown(x - 1))) runs.push_back({x, 0});
            if (shown(x)) ++runs.back().second;
        }
        ASSERT_EQ(runs.size(), std::size(squares));
        for (size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(i);
            const float left = (squares[i].left + 1) / 2 * kWidth, width = squares[i].side / 2 * kWidth;
            EXPECT_NEAR(float(runs[i].first), left, 1.0f);
            EXPECT_NEAR(float(runs[i].second), width, 1.0f);
        }
    }
}

// Objects drawing one geometry share its render packets, which carry the
// geometry's own list; one with another list draws with its own passes.
// Each object is prepared before either is drawn, as in a frame.
TEST_F(DeformedDrawDevice, ObjectsSharingAGeometryDrawEachWithItsOwnMaterialList) {
    auto colourList = [](float r, float g, float b) {
        auto* m = new Z3D_BasicOpaqueMaterial;
        m->blocks.diffuse.useDiffuse = 0;
        m->blocks.diffuse.color[0] = r, m->blocks.diffuse.color[1] = g, m->blocks.diffuse.color[2] = b;
        auto* list = new Z3D_MaterialList;
        EXPECT_TRUE(list->SetCount(1) && list->Slot(0)->SetLayerCount(1));
        list->Slot(0)->Layer(0) = m;
        list->UpdateFlags();  // as a loaded visual's list: its passes' masks
        return list;
    };
    struct Row {
        const char* what;
        bool geometryOwnsRed;  // the left object then draws with the geometry's own list
    } rows[] = {{"both lists the objects' own", false}, {"the left one the geometry's", true}};
    view.layerMask = 0x2;  // a view of what the lists' opaque materials draw
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const uint32_t black[4] = {0, 0, 0, 0};
        device->Clear(0x31, black, 1.0f, 0);
        Z3D_geometric* g = qeltest::SquareGeometry();
        // Stored over the left half of the view, from top to bottom.
        for (Z3D_Vec3f& p : g->points) {
            p.x = p.x / 2 - 1;
            p.y = p.y - 1;
            p.z = 0.5f;
        }
        g->elements[0].material = 0;
        Z3D_MaterialList* red = colourList(1, 0, 0);
        Z3D_MaterialList* blue = colourList(0, 0, 1);
        if (row.geometryOwnsRed) g->SetMaterialList(red);
        Z3D_GeometricObject left, right;
        for (Z3D_GeometricObject* o : {&left, &right}) {
            o->worldMatrix = mth::Matrix4::Identity();
            o->SetGeometry(g);
        }
        right.worldMatrix.SetTranslation({1, 0, 0});
        if (!row.geometryOwnsRed) left.SetMaterialList(red);
        right.SetMaterialList(blue);
        ASSERT_EQ(left.PrepareForDrawing(1, 0), 1u);
        ASSERT_EQ(right.PrepareForDrawing(1, 0), 1u);
        Z3D_MeshPacket* a = left.GetPacket(0);
        Z3D_MeshPacket* b = right.GetPacket(0);
        ASSERT_TRUE(a && b && a->render && b->render);
        EXPECT_EQ(a->render->Streams()[0].buffer, b->render->Streams()[0].buffer) << "one vertex buffer";
        const float light[3][4] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 0}};
        device->SetPixelShaderConstants(24, light[0], 3);
        for (Z3D_MeshPacket* packet : {a, b}) {
            packet->renderFlags &= ~uint32_t(Z3D_PacketDrawer::CullFlag);
            drawer.DrawMaterial(view, packet);
        }
        const std::vector<uint32_t> px = Pixels(BackBuffer());
        const uint32_t y = kHeight / 2;
        EXPECT_TRUE(materialquad::Near(px[y * kWidth + kWidth / 4] & 0xFFFFFF, 0xFF0000))
            << std::hex << px[y * kWidth + kWidth / 4];
        EXPECT_TRUE(materialquad::Near(px[y * kWidth + 3 * kWidth / 4] & 0xFFFFFF, 0x0000FF))
            << std::hex << px[y * kWidth + 3 * kWidth / 4];
        for (Z3D_GeometricObject* o : {&left, &right}) {
            o->SetMaterialList(nullptr);
            o->SetGeometry(nullptr);
        }
        g->Release();  // each list goes with its one holder
    }
}

}  // namespace
