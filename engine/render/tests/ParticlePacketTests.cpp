// Particle quads drawn with their stages' materials, on the real device:
// the frame's quads in the dynamic pool, one draw a stage with the stage's
// material and its passes, and the particle effect's own drawing where the
// materials cannot be used.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "DeviceKit.h"
#include "MaterialKit.h"
#include "ParticleTestKit.h"
#include "core/Random.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/Packets.h"
#include "render/device/Renderer.h"
#include "render/device/VertexFormat.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/ParticleVisual.h"

namespace {

materialkit::KitTemplate g_stageTemplate("Z3D_material_KitStage");

// A multi-material of one layer building the passes, its flag mask given.
void Fill(Z3D_MultiMaterial& m, uint32_t passes, uint32_t flagMask) {
    ASSERT_TRUE(m.SetLayerCount(1));
    auto* layer = static_cast<materialkit::KitMaterial*>(g_stageTemplate.CreateMaterial());
    layer->passesToBuild = passes;
    layer->effectiveFlags = flagMask;
    m.Layer(0) = layer;
    m.flagMask = flagMask;
}

class ParticlePackets : public devicekit::RendererDeviceTest {
protected:
    // Three stages on a list of two materials (stage 0 and 2 the first,
    // stage 1 the second, of two and one passes); live counts 3, 0, 2.
    void SetUp() override {
        devicekit::RendererDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        MTH_FillRandomTable();
        ENG_RandomSeed = ENG_RandomSeedStart;
        generator = std::make_unique<ParticleGenerator>();
        generator->mu32_MaxPart = 8;
        ASSERT_TRUE(generator->AllocStages(3, true));
        const uint16_t materials[3] = {0, 1, 0};
        for (int i = 0; i < 3; ++i) generator->stages[i].mu16_MaterialIndex = materials[i];
        auto* list = new Z3D_MaterialList;
        ASSERT_TRUE(list->SetCount(2));
        ASSERT_NO_FATAL_FAILURE(Fill(*list->Slot(0), 2, 0x10));
        ASSERT_NO_FATAL_FAILURE(Fill(*list->Slot(1), 1, 0x400));
        list->dirty = 0;  // the masks stand as given
        generator->mpo_MaterialList = list;
        emitter = std::make_unique<PARticuleElem>();
        emitter->Bind(generator.get());
        const int stages[] = {0, 2, 0, 2, 0};
        for (int s : stages) partest::AddParticle(*emitter, {0, 0, 0}, {0, 0, 0}, 5.0f).stage = s;
    }
    void TearDown() override {
        emitter.reset();
        generator.reset();
        devicekit::RendererDeviceTest::TearDown();
    }
    // The main thread's hand-over, then the render side's quads.
    void Build() {
        emitter->Publish();
        emitter->BuildQuads(nullptr, 0);
    }

    std::unique_ptr<ParticleGenerator> generator;
    std::unique_ptr<PARticuleElem> emitter;
};

TEST_F(ParticlePackets, TheQuadsAreInThePoolAndEachStageIsOneDrawWithItsMaterialsPasses) {
    Z3D_DynamicGeometry* pool = r->dynamicGeometry;
    ASSERT_NE(pool, nullptr);
    pool->NewFrame();
    const uint32_t vertexStart = pool->vertexOffset, indexStart = pool->indexOffset;
    Build();
    ASSERT_EQ(emitter->BuiltQuadCount(), 5u);
    Z3D_RenderPacket* render = nullptr;
    Z3D_MeshPacket* mesh = Z3D_MeshPacket::Create(0, 0, 0, 0, 0, 0, false);
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(emitter->BuildStagePackets(render, *mesh));
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(mesh->render, render);
    Z3D_VertexFormat* format = r->VertexFormats()->Find(0x3B);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(mesh->materialDeclaration, &format->builders[0]);
    EXPECT_EQ(format->strides[0], sizeof(ParticleVertex)) << "the declaration reads the 32-byte vertex";

    // One stream of the frame's pool, the 20 vertices written after what
    // the frame held; the indices are the pool's shared quad indices, grown
    // to the generator's particle count, and none are written for the frame.
    ASSERT_EQ(render->streamCount, 1u);
    EXPECT_EQ(render->Streams()[0].buffer, pool->currentVertices);
    EXPECT_EQ(render->Streams()[0].stride, 32u);
    EXPECT_GE(render->Streams()[0].offset, vertexStart);
    EXPECT_EQ(pool->vertexOffset, render->Streams()[0].offset + 20 * 32);
    EXPECT_EQ(render->vertexCount, 20u);
    EXPECT_EQ(render->indices, pool->QuadIndices(0));
    EXPECT_GE(pool->QuadIndexQuads(), generator->mu32_MaxPart);
    EXPECT_EQ(pool->indexOffset, indexStart);

    // Stages 0, 1, 2: 3, 0 and 2 quads from the emitter's first vertex.
    const uint32_t first = 0;
    struct Row {
        uint32_t first, primitives, passes, firstPass, layerMask;
    } rows[] = {{first, 6, 2, 0, 0x10}, {first + 18, 0, 1, 2, 0x400}, {first + 18, 4, 2, 3, 0x10}};
    ASSERT_EQ(render->drawCount, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const Z3D_RenderPacket::Draw& d = render->Draws()[i];
        EXPECT_EQ(d.first, rows[i].first) << "stage " << i;
        EXPECT_EQ(d.primitiveCount, rows[i].primitives) << "stage " << i;
        EXPECT_EQ(d.passCount, rows[i].passes) << "stage " << i;
        EXPECT_EQ(d.firstPass, rows[i].firstPass) << "stage " << i;
        EXPECT_EQ(d.layerMask, rows[i].layerMask) << "stage " << i;
    }
    EXPECT_EQ(emitter->OwnRequirements(), 0x410u) << "the union of the stage materials' masks";

    // The next frame reuses the packet for the quads written again.
    pool->NewFrame();
    Build();
    Z3D_RenderPacket* before = render;
    ASSERT_TRUE(emitter->BuildStagePackets(render, *mesh));
    EXPECT_EQ(render, before);
    EXPECT_EQ(render->drawCount, 3u);
    Z3D_MeshPacket::Release(mesh);
    Z3D_RenderPacket::Release(render);
}

// Through the particle visual: its object draws the emitter's mesh packet,
// or none when the emitter draws itself.
TEST_F(ParticlePackets, WithoutAListOrRoomInThePoolTheEmitterDrawsItselfInTheTransparencyPass) {
    Z3D_DynamicGeometry* pool = r->dynamicGeometry;
    ASSERT_NE(pool, nullptr);
    struct Row {
        const char* what;
        bool list;
        uint32_t flags;
        bool fillPool;
        bool packets;
        uint32_t requirements;
        uint32_t made;  // mesh packets made for the frame
    } rows[] = {
        {"stage materials", true, 0, false, true, 0x410, 1},
        {"no material list", false, 0, false, false, 0x08, 0},
        {"soft quads", true, ParticleGenerator::FlagSoft, false, false, 0x08, 0},
        {"no room in the frame's pool", true, 0, true, false, 0x410, 1},
    };
    Z3D_MaterialList* list = generator->mpo_MaterialList;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        generator->mpo_MaterialList = row.list ? list : nullptr;
        generator->mu32_PARFlags = row.flags;
        pool->NewFrame();
        if (row.fillPool) {
            ASSERT_NO_FATAL_FAILURE(devicekit::FillFramePool(*pool));
        }
        Z3D_PARticule visual;
        visual.SetEmitterCount(1);
        visual.emitters[0] = emitter.get();
        emitter->Publish();
        const uint32_t made = g_Z3D_MeshPacketStats.made;
        visual.BuildPackets(&visual.object, 0);
        EXPECT_EQ(g_Z3D_MeshPacketStats.made - made, row.made);
        EXPECT_EQ(visual.object.elementCount, row.packets ? 1u : 0u);
        if (row.packets) {
            ASSERT_NE(visual.object.GetPacket(0), nullptr);
            ASSERT_NE(visual.object.GetPacket(0)->render, nullptr);
            EXPECT_EQ(visual.object.GetPacket(0)->render->drawCount, 3u);
        }
        EXPECT_EQ(emitter->OwnRequirements(), row.requirements);
        EXPECT_EQ(emitter->BuiltQuadCount(), 5u) << "the quads are there for the emitter's own drawing";
        visual.emitters[0] = nullptr;
    }
    generator->mpo_MaterialList = list;
}

// Two emitters of one visual: the first builds its quads into the pool,
// the second finds no room left there; the visual drops the packets, and
// the first draws the quads it builds again for itself.
TEST_F(ParticlePackets, QuadsBuiltIntoThePoolAreBuiltAgainWhenTheVisualDropsItsPackets) {
    Z3D_DynamicGeometry* pool = r->dynamicGeometry;
    ASSERT_NE(pool, nullptr);
    auto second = std::make_unique<PARticuleElem>();
    second->Bind(generator.get());
    for (int i = 0; i < 8; ++i) partest::AddParticle(*second, {float(i), 0, 0}, {0, 0, 0}, 5.0f);
    Z3D_PARticule visual;
    visual.SetEmitterCount(2);
    visual.emitters[0] = emitter.get();
    visual.emitters[1] = second.get();
    emitter->Publish();
    second->Publish();
    pool->NewFrame();
    // Room for the first emitter's 20 vertices, not for the second's 32.
    Z3D_GeometryBuffer* h = Z3D_GeometryBuffer::Create();
    void* out = nullptr;
    ASSERT_TRUE(pool->LockVertices(Z3D_DynamicGeometry::VertexBytes - 24 * 32, 0, h, &out));
    pool->UnlockVertices();
    Z3D_GeometryBuffer::Destroy(h);
    visual.BuildPackets(&visual.object, 0);
    EXPECT_TRUE(emitter->BuiltInPool());
    EXPECT_FALSE(second->BuiltInPool());
    EXPECT_EQ(visual.object.elementCount, 0u) << "both draw themselves";

    visual.Render(nullptr);
    std::vector<ParticleVertex> own;
    std::vector<PARticuleElem::Range> ranges;
    emitter->SetCamera(r->inverseView);
    emitter->BuildQuads(own, ranges);
    EXPECT_FALSE(emitter->BuiltInPool());
    ASSERT_EQ(emitter->BuiltVertices().size(), 20u);
    EXPECT_EQ(std::memcmp(emitter->BuiltVertices().data(), own.data(), own.size() * sizeof(ParticleVertex)), 0);
    EXPECT_EQ(second->BuiltQuadCount(), 8u);
    visual.emitters[0] = visual.emitters[1] = nullptr;
}

// Twenty emitters of 1000 quads, each in a visual of its own, more than
// the frame's 65,536 indices would hold: every one builds its quads into
// the pool and draws them from there, and each draw hands the device the
// quads the emitter builds for itself, corner by corner, as triangles
// (0, 1, 2) and (2, 3, 0).
TEST_F(ParticlePackets, ManyEmittersAllDrawTheirQuadsFromThePoolAsTheirOwnTriangles) {
    constexpr uint32_t kEmitters = 20, kQuads = 1000;
    Z3D_DynamicGeometry* pool = r->dynamicGeometry;
    ASSERT_NE(pool, nullptr);
    struct Drawn {
        ~Drawn() {
            if (visual) visual->emitters[0] = nullptr;
            if (generator) generator->mpo_MaterialList = nullptr;  // the fixture's
        }
        std::unique_ptr<ParticleGenerator> generator;
        std::unique_ptr<PARticuleElem> emitter;
        std::unique_ptr<Z3D_PARticule> visual;
    };
    std::vector<Drawn> drawn(kEmitters);
    for (uint32_t e = 0; e < kEmitters; ++e) {
        Drawn& d = drawn[e];
        d.generator = std::make_unique<ParticleGenerator>();
        d.generator->mu32_MaxPart = kQuads;
        ASSERT_TRUE(d.generator->AllocStages(2, true));
        d.generator->stages[1].mu16_MaterialIndex = 1;
        d.generator->mpo_MaterialList = generator->mpo_MaterialList;
        d.emitter = std::make_unique<PARticuleElem>();
        d.emitter->Bind(d.generator.get());
        for (uint32_t i = 0; i < kQuads; ++i)
            partest::AddParticle(*d.emitter, {float(e), float(i % 37) * 0.1f, float(i / 37) * 0.1f}, {0, 0, 0}, 5.0f)
                .stage = int32_t((i * 7 + e) % 3 == 0);
        d.visual = std::make_unique<Z3D_PARticule>();
        d.visual->SetEmitterCount(1);
        d.visual->emitters[0] = d.emitter.get();
        d.emitter->Publish();
    }
    pool->NewFrame();
    for (Drawn& d : drawn) d.visual->BuildPackets(&d.visual->object, 0);

    constexpr uint8_t kCorner[6] = {0, 1, 2, 2, 3, 0};
    for (uint32_t e = 0; e < kEmitters; ++e) {
        SCOPED_TRACE(e);
        PARticuleElem& emitter = *drawn[e].emitter;
        EXPECT_TRUE(emitter.BuiltInPool());
        EXPECT_EQ(emitter.BuiltQuadCount(), kQuads);
        std::vector<ParticleVertex> built;
        std::vector<PARticuleElem::Range> ranges;
        emitter.SetCamera(r->inverseView);
        emitter.BuildQuads(built, ranges);
        ASSERT_EQ(built.size(), 4u * kQuads);
        Z3D_GeometricObject& o = drawn[e].visual->object;
        ASSERT_EQ(o.elementCount, 1u) << "drawn from the pool";
        Z3D_RenderPacket* render = o.GetPacket(0)->render;
        ASSERT_NE(render, nullptr);
        ASSERT_EQ(render->drawCount, 2u);
        const Z3D_RenderPacket::Stream& stream = render->Streams()[0];
        ASSERT_EQ(stream.buffer, pool->currentVertices);
        void* vertexBytes = nullptr;
        ASSERT_TRUE(pool->currentVertices->Lock(&vertexBytes, stream.offset, kQuads * 4 * 32, Z3D_LockReadOnly));
        const auto* vertices = static_cast<const ParticleVertex*>(vertexBytes);
        uint32_t drawnIndices = 0, wrong = 0;
        for (uint32_t i = 0; i < render->drawCount; ++i) {
            const Z3D_RenderPacket::Draw& draw = render->Draws()[i];
            const uint32_t count = draw.primitiveCount * 3;
            void* indexBytes = nullptr;
            if (!count) continue;
            ASSERT_TRUE(render->indices->Lock(&indexBytes, draw.first, count, Z3D_LockReadOnly));
            const auto* indices = static_cast<const uint16_t*>(indexBytes);
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t at = draw.first + k, expected = 4 * (at / 6) + kCorner[at % 6];
                if (indices[k] >= 4 * kQuads ||
                    std::memcmp(&vertices[indices[k]], &built[expected], sizeof(ParticleVertex)) != 0)
                    ++wrong;
            }
            render->indices->Unlock();
            drawnIndices += count;
        }
        pool->currentVertices->Unlock();
        EXPECT_EQ(drawnIndices, 6 * kQuads);
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
