// Trails and effects drawn with their visual's material list, on the real
// device: what a kind's step built goes into the frame's dynamic pool, one
// draw with the material of the visual's element, as its object's one mesh
// packet; where that cannot be, the kind draws itself with its technique.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "DeviceKit.h"
#include "MaterialKit.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/Packets.h"
#include "render/device/Renderer.h"
#include "render/effects/EffectPackets.h"
#include "render/effects/EffectShapes.h"
#include "render/effects/Lightning.h"
#include "render/effects/TrailKinds.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/EffectVisual.h"
#include "render/visuals/TrailVisual.h"

namespace {

materialkit::KitTemplate g_kindTemplate("Z3D_material_KitKind");

// A list of two materials (one and two passes, masks 0x10 and 0x400): the
// visuals draw with their element's, the second.
Z3D_MaterialList* TwoMaterials() {
    auto* list = new Z3D_MaterialList;
    EXPECT_TRUE(list->SetCount(2));
    const uint32_t passes[2] = {1, 2}, masks[2] = {0x10, 0x400};
    for (uint32_t i = 0; i < 2; ++i) {
        Z3D_MultiMaterial& m = *list->Slot(i);
        EXPECT_TRUE(m.SetLayerCount(1));
        auto* layer = static_cast<materialkit::KitMaterial*>(g_kindTemplate.CreateMaterial());
        layer->passesToBuild = passes[i];
        layer->effectiveFlags = masks[i];
        m.Layer(0) = layer;
        m.flagMask = masks[i];
    }
    list->dirty = 0;  // the masks stand as given
    return list;
}

std::vector<Z3D_EffectVertex> Vertices(uint32_t n) {
    std::vector<Z3D_EffectVertex> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = {{float(i), 0, 0}, 0, 0, 0xFFFFFFFFu, 0, 0};
    return v;
}

// One visual of a kind with what its step built: n vertices, joined as
// the kind joins them (triangles is the kind's triangle count).
struct KindCase {
    const char* what;
    uint32_t vertices, triangles;
    std::function<void(void* block, uint32_t vertices)> fill;
    bool quads = false;  // drawn from the pool's shared quad indices
};

void FillTrail(void* data, uint32_t n, bool quads) {
    auto& b = *static_cast<Z3D_TrailBlock*>(data);
    b.drawn = Vertices(n);
    b.indices.clear();
    if (!quads)
        for (uint32_t i = 0; i + 2 < n; ++i)
            b.indices.insert(b.indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
}

class KindPackets : public devicekit::RendererDeviceTest {
protected:
    void SetUp() override {
        devicekit::RendererDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        Z3D_RegisterTrailKinds();
        Z3D_RegisterEffectKinds();
        pool = r->dynamicGeometry;
        ASSERT_NE(pool, nullptr);
    }

    // The visual's one mesh packet: the draw and the pool's share of it.
    void ExpectDrawnFromThePool(Z3D_GeometricObject& o, uint32_t vertices, uint32_t triangles, uint32_t indexStart,
                                bool quads) {
        ASSERT_EQ(o.elementCount, 1u);
        Z3D_MeshPacket* mesh = o.GetPacket(0);
        ASSERT_NE(mesh, nullptr);
        Z3D_RenderPacket* render = mesh->render;
        ASSERT_NE(render, nullptr);
        ASSERT_EQ(render->streamCount, 1u);
        EXPECT_EQ(render->Streams()[0].buffer, pool->currentVertices);
        EXPECT_EQ(render->Streams()[0].stride, 32u);
        EXPECT_EQ(pool->vertexOffset, render->Streams()[0].offset + vertices * 32);
        EXPECT_EQ(render->vertexCount, vertices);
        ASSERT_EQ(render->drawCount, 1u);
        const Z3D_RenderPacket::Draw& d = render->Draws()[0];
        if (quads) {
            EXPECT_EQ(render->indices, pool->QuadIndices(0)) << "the shared quad indices";
            EXPECT_EQ(pool->indexOffset, indexStart) << "no indices written for the frame";
            EXPECT_EQ(d.first, 0u);
        } else {
            EXPECT_EQ(render->indices, pool->currentIndices);
            EXPECT_EQ(pool->indexOffset, indexStart + triangles * 3 * 2);
            EXPECT_EQ(d.first, indexStart / 2);
        }
        EXPECT_EQ(d.primitiveCount, triangles);
        EXPECT_EQ(d.passCount, 2u) << "the second material's passes";
        EXPECT_EQ(d.layerMask, 0x400u);
        EXPECT_EQ(mesh->World().Translation().x, 0.0f) << "the vertices hold world positions";
    }

    Z3D_DynamicGeometry* pool = nullptr;
};

TEST_F(KindPackets, EachTrailAndEffectKindIsOneDrawWithItsElementsMaterialInThePool) {
    const KindCase trails[] = {
        {"rectangles: quads", 8, 4, [](void* b, uint32_t n) { FillTrail(b, n, true); }, true},
        {"skid marks: their triangles", 5, 3, [](void* b, uint32_t n) { FillTrail(b, n, false); }},
        {"profile extrusion", 4, 2, [](void* b, uint32_t n) { FillTrail(b, n, false); }},
        {"bone trails", 6, 4, [](void* b, uint32_t n) { FillTrail(b, n, false); }},
    };
    for (uint32_t kind = 1; kind <= 4; ++kind) {
        const KindCase& c = trails[kind - 1];
        SCOPED_TRACE(c.what);
        Z3D_TRG trail;
        ASSERT_TRUE(trail.SetKind(kind));
        trail.SetMaterialList(TwoMaterials());
        trail.elementMaterial = 1;
        trail.Rebuild();
        c.fill(trail.KindData(), c.vertices);
        EXPECT_EQ(trail.GetRequirements(nullptr), 0x400u) << "the material's pass, not the techniques'";
        pool->NewFrame();
        const uint32_t indexStart = pool->indexOffset;
        trail.BuildPackets(&trail.object, 0);
        ExpectDrawnFromThePool(trail.object, c.vertices, c.triangles, indexStart, c.quads);
    }

    struct EffectCase {
        uint16_t kind;
        KindCase c;
    } effects[] = {
        {2, {"line: one quad", 4, 2,
             [](void* b, uint32_t n) {
                 auto& l = *static_cast<Z3D_LineBlock*>(b);
                 const std::vector<Z3D_EffectVertex> v = Vertices(n);
                 std::copy(v.begin(), v.end(), l.drawn);
                 l.drawnCount = n;
             },
             true}},
        {3, {"lightning: a ribbon of three points", 6, 4,
             [](void* b, uint32_t n) { static_cast<Z3D_LightningBlock*>(b)->drawn = Vertices(n); }}},
        {4, {"flare: its indices", 4, 2,
             [](void* b, uint32_t n) {
                 auto& f = *static_cast<Z3D_FlareBlock*>(b);
                 const std::vector<Z3D_EffectVertex> v = Vertices(n);
                 std::copy(v.begin(), v.end(), f.vertices);
                 const uint16_t six[] = {0, 1, 2, 2, 3, 0};
                 std::copy(std::begin(six), std::end(six), f.indices);
                 f.vertexCount = n;
                 f.indexCount = 6;
             }}},
        {6, {"lasso: its indices", 6, 4,
             [](void* b, uint32_t n) {
                 auto& l = *static_cast<Z3D_LassoBlock*>(b);
                 l.drawn = Vertices(n);
                 l.indices = {0, 2, 3, 3, 1, 0, 2, 4, 5, 5, 3, 2};
             }}},
    };
    for (const EffectCase& e : effects) {
        SCOPED_TRACE(e.c.what);
        Z3D_EFFects effect;
        ASSERT_TRUE(effect.SetKind(e.kind));
        effect.SetMaterialList(TwoMaterials());
        effect.indexData.assign(1, Z3D_IndexDataEntry{0, 1});
        e.c.fill(effect.KindData(), e.c.vertices);
        EXPECT_EQ(effect.GetRequirements(nullptr), 0x400u);
        pool->NewFrame();
        const uint32_t indexStart = pool->indexOffset;
        effect.BuildPackets(&effect.object, 0);
        ExpectDrawnFromThePool(effect.object, e.c.vertices, e.c.triangles, indexStart, e.c.quads);
        // The next frame reuses the packets for what was built again.
        Z3D_MeshPacket* mesh = effect.object.GetPacket(0);
        Z3D_RenderPacket* render = mesh->render;
        pool->NewFrame();
        effect.BuildPackets(&effect.object, 0);
        EXPECT_EQ(effect.object.GetPacket(0), mesh);
        EXPECT_EQ(effect.object.GetPacket(0)->render, render);
    }
}

// Where the packets cannot be, the kind draws itself with its technique
// in the transparency pass, and the object holds no packet.
TEST_F(KindPackets, WithoutAListRoomInThePoolOrSixteenBitIndicesTheKindDrawsItself) {
    struct Row {
        const char* what;
        bool list;
        bool fillPool;
        uint32_t vertices;
        uint32_t requirements;
    } rows[] = {
        {"the materials draw", true, false, 8, 0x400},
        {"no material list", false, false, 8, 0x08},
        {"no room in the frame's pool", true, true, 8, 0x400},
        {"past what 16-bit indices reach", true, false, 65540, 0x400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Z3D_TRG trail;
        ASSERT_TRUE(trail.SetKind(1));
        if (row.list) trail.SetMaterialList(TwoMaterials());
        trail.elementMaterial = 1;
        trail.Rebuild();
        FillTrail(trail.KindData(), row.vertices, true);
        EXPECT_EQ(trail.GetRequirements(nullptr), row.requirements);
        EXPECT_EQ(trail.DrawsWithMaterials(), row.list);
        pool->NewFrame();
        if (row.fillPool) {
            ASSERT_NO_FATAL_FAILURE(devicekit::FillFramePool(*pool));
        }
        // A packet of the frame before goes when the kind draws itself.
        ASSERT_TRUE(trail.object.SetPacketCount(1));
        trail.object.SetPacket(Z3D_MeshPacket::Create(0, 0, 0, 0, 0, 0, false), 0);
        trail.BuildPackets(&trail.object, 0);
        const bool packets = row.list && !row.fillPool && row.vertices <= 0x10000;
        EXPECT_EQ(trail.object.elementCount, packets ? 1u : 0u);
    }
}

// Drawn lit (the pass asks for lights and the object takes them), the
// mesh packet has the forward-light block the lights are gathered into;
// otherwise none, the packet made again when that changes.
TEST_F(KindPackets, ALitObjectsPacketHasItsForwardLightBlock) {
    struct Row {
        const char* what;
        uint32_t flag;
        bool objectLit;
        bool lights;
    } rows[] = {
        {"lit pass, lit object", 1, true, true},
        {"unlit pass", 0, true, false},
        {"object without forward lighting", 1, false, false},
        {"lit again", 1, true, true},
    };
    Z3D_EFFects effect;
    ASSERT_TRUE(effect.SetKind(3));
    effect.SetMaterialList(TwoMaterials());
    static_cast<Z3D_LightningBlock*>(effect.KindData())->drawn = Vertices(6);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.objectLit) effect.object.flags |= 1u << 29;
        else effect.object.flags &= ~(1u << 29);
        pool->NewFrame();
        effect.BuildPackets(&effect.object, row.flag);
        ASSERT_EQ(effect.object.elementCount, 1u);
        Z3D_MeshPacket* mesh = effect.object.GetPacket(0);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->forwardLight != 0, row.lights);
        EXPECT_EQ(mesh->Lights() != nullptr, row.lights);
        EXPECT_EQ(mesh->render->drawCount, 1u);
    }
}

// Past the frame's last index nothing is built, and none of the pool's
// vertex bytes are spent on geometry that cannot be drawn from it; quads
// take none of the frame's indices and still go in.
TEST_F(KindPackets, WithTheFramesIndicesSpentNoVerticesGoIntoThePool) {
    const std::vector<Z3D_EffectVertex> v = Vertices(8);
    const Z3D_PoolGeometry ribbon{v.data(), 8, Z3D_PoolIndices::Ribbon};
    const Z3D_PoolGeometry quads{v.data(), 8, Z3D_PoolIndices::Quads};
    Z3D_MeshPacket* mesh = Z3D_MeshPacket::Create(0, 0, 0, 0, 0, 0, false);
    ASSERT_NE(mesh, nullptr);
    Z3D_GeometryBuffer* handle = nullptr;
    Z3D_RenderPacket* render = nullptr;
    pool->NewFrame();
    Z3D_IndexStream stream;
    void* out = nullptr;
    ASSERT_GE(pool->LockIndices(Z3D_DynamicGeometry::IndexCount - 8, 2, &stream, &out), 0);  // 18 do not fit
    pool->UnlockIndices();
    const uint32_t before = pool->vertexOffset;
    const Z3D_PoolDraw all{0, 12, nullptr};
    EXPECT_FALSE(Z3D_BuildPoolPackets(ribbon, &all, 1, handle, render, *mesh, this));
    EXPECT_EQ(pool->vertexOffset, before);
    EXPECT_TRUE(Z3D_BuildPoolPackets(quads, &all, 1, handle, render, *mesh, this));
    EXPECT_EQ(pool->vertexOffset, before + 8 * sizeof(Z3D_EffectVertex));
    pool->NewFrame();
    EXPECT_TRUE(Z3D_BuildPoolPackets(ribbon, &all, 1, handle, render, *mesh, this));
    EXPECT_EQ(pool->vertexOffset, 8 * sizeof(Z3D_EffectVertex));
    Z3D_MeshPacket::Release(mesh);
    Z3D_RenderPacket::Release(render);
    Z3D_GeometryBuffer::Destroy(handle);
}

TEST_F(KindPackets, ADrawPastTheGeometrysIndicesBuildsNothing) {
    const std::vector<Z3D_EffectVertex> v = Vertices(8);
    const Z3D_PoolGeometry quads{v.data(), 8, Z3D_PoolIndices::Quads};
    EXPECT_EQ(quads.IndexCount(), 12u);
    const Z3D_PoolGeometry ribbon{v.data(), 8, Z3D_PoolIndices::Ribbon};
    EXPECT_EQ(ribbon.IndexCount(), 18u);
    Z3D_MeshPacket* mesh = Z3D_MeshPacket::Create(0, 0, 0, 0, 0, 0, false);
    ASSERT_NE(mesh, nullptr);
    Z3D_GeometryBuffer* handle = nullptr;
    Z3D_RenderPacket* render = nullptr;
    pool->NewFrame();
    const uint32_t before = pool->vertexOffset;
    const Z3D_PoolDraw past{6, 12, nullptr};
    EXPECT_FALSE(Z3D_BuildPoolPackets(quads, &past, 1, handle, render, *mesh, this));
    EXPECT_EQ(render, nullptr);
    EXPECT_EQ(pool->vertexOffset, before) << "nothing written for it";
    const Z3D_PoolDraw all{0, 12, nullptr};
    const uint64_t saved = g_Z3D_GlobalDefines[Z3D_UseRli1];
    g_Z3D_GlobalDefines[Z3D_UseRli1] = 0x0000000200000040ull;
    EXPECT_TRUE(Z3D_BuildPoolPackets(quads, &all, 1, handle, render, *mesh, this));
    g_Z3D_GlobalDefines[Z3D_UseRli1] = saved;
    EXPECT_EQ(mesh->render, render);
    // The 32-byte declaration's flags ask for the first of the two defines.
    EXPECT_EQ(mesh->orDefines[0] & 0x40u, 0x40u);
    EXPECT_EQ(mesh->orDefines[3] & 0x2u, 0x2u);
    Z3D_MeshPacket::Release(mesh);
    Z3D_RenderPacket::Release(render);
    Z3D_GeometryBuffer::Destroy(handle);
}

}  // namespace
