/*
 * Drives a particle visual with hand-made emitters and checks the requirement bits it gathers, the
 * packets it builds each frame, the commands it takes, the node chain it links and what a copy
 * receives. Emitters are handed over as raw pointers to objects owned by the test. The visual is
 * declared first and so outlives them, which is why the tests that fill its list clear it at the
 * end. Packet counts come from a global counter and are read as differences. Only the declaration
 * test uses a device fixture.
 */
#include <gtest/gtest.h>

#include <memory>

#include "DeviceKit.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/visuals/ParticleEmitter.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/Geometry.h"
#include "render/device/Packets.h"
#include "render/device/Renderer.h"
#include "render/device/VertexFormat.h"
#include "render/effects/EffectDraw.h"
#include "render/visuals/ParticleVisual.h"

namespace {

// Visual resources end through Release and not delete. A unique_ptr does not call its deleter on
// null, so a failed creation gives an empty holder that the tests can check.
struct Released {
    void operator()(Z3D_VisualResource* r) const { r->Release(); }
};
using Held = std::unique_ptr<Z3D_PARticule, Released>;

Held NewParticles() { return Held(static_cast<Z3D_PARticule*>(Z3D_NewVisualResource<Z3D_PARticule>())); }

// A list of n multi-materials whose flag masks are 1 << (4 + i).
struct Flagged {
    Z3D_MaterialList list;
    explicit Flagged(uint16_t n) {
        EXPECT_TRUE(list.SetCount(n));
        // Each entry has a bit of its own, so a union tells which entries were read: a list of
        // three holds 0x10, 0x20 and 0x40.
        for (uint32_t i = 0; i < n; ++i) list.Slot(i)->flagMask = 1u << (4 + i);
        list.dirty = 0;
    }
};

TEST(ParticleVisual, RequirementsFollowTheEnabledEmittersGenerators) {
    Held p = NewParticles();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetRequirements(nullptr), 0x8000062u);  // no emitters
    Flagged own(3), given(2);
    Z3D_ParticleGenerator quads, meshes, meshless;
    // With the three-entry list, index 1 gives 0x20, 0xFFFF adds nothing, and 9 falls back on
    // entry 2, which gives 0x40.
    quads.materials = {1, 0xFFFF, 9};  // 9 past the end: the last entry
    meshes.mode = meshless.mode = 4;
    meshes.materials = {1};
    auto mesh = std::make_unique<Z3D_geometric>();
    meshes.mesh = mesh.get();
    Z3D_ParticleEmitter a, b, c, off;
    a.generator = &quads;
    // This emitter keeps its own list although another is passed in. The given list has two
    // entries, so index 9 would end at 0x20 there and the 0x40 expected below would be missing.
    a.materialList = &own.list;
    b.generator = &meshes;  // adopts the given list
    c.generator = &meshless;
    off.generator = &quads;
    off.enabled = 0;
    p->SetEmitterCount(5);
    // A disabled emitter and an empty entry stand among the others; both must be passed over.
    p->emitters = {&off, nullptr, &a, &b, &c};
    // The union works out as 0x60 | 0x20000028 | 0x8000062 = 0x2800006A. The query also has a side
    // effect: the mesh emitter without a list keeps the one passed in.
    EXPECT_EQ(p->GetRequirements(&given.list), (0x20u | 0x40u) | (0x20000008u | 0x20u) | 0x8000062u);
    EXPECT_EQ(b.materialList, &given.list);

    struct Case {
        const char* name;
        Z3D_ParticleEmitter* emitter;
        const Z3D_MaterialList* list;
        uint32_t expect;
    };
    Z3D_ParticleEmitter meshNoList, quadsNoList, noGenerator;
    meshNoList.generator = &meshes;
    quadsNoList.generator = &quads;
    // When no emitter adds a bit, the answer is 0x8000062. The mesh row shows that this value is
    // not mixed into a union that has bits of its own.
    const Case cases[] = {
        {"all disabled", &off, nullptr, 0x8000062u},
        {"a mesh emitter without any list adds only its bit", &meshNoList, nullptr, 0x20000008u},
        {"quads without a list", &quadsNoList, &given.list, 0x8000062u},
        {"no generator adds nothing", &noGenerator, nullptr, 0x8000062u},
    };
    for (const Case& k : cases) {
        p->emitters = {k.emitter};
        EXPECT_EQ(p->GetRequirements(k.list), k.expect) << k.name;
    }
    EXPECT_EQ(meshNoList.materialList, nullptr);
    // This one was offered a list and did not take it, unlike the mesh emitter above: quads do not
    // adopt the given list.
    EXPECT_EQ(quadsNoList.materialList, nullptr);
    p->emitters.clear();
}

// Counts what the visual asks of it; its stage packets, when it has them,
// are one render packet it makes and reuses.
struct CountingEmitterStandIn : Z3D_ParticleEmitter {
    // With roomInPool false the emitter still says it draws with stage packets, but building them
    // fails. The visual learns of this only in the middle of its build.
    bool stagePackets = false, roomInPool = true;
    uint32_t builds = 0, drawsItself = 0;
    // Mutable because the query it counts is const.
    mutable uint32_t requirementQueries = 0;
    uint32_t own = 0;
    void BuildQuads(Z3D_Visual*, uint32_t) override { ++builds; }
    bool DrawsWithStagePackets() const override { return stagePackets; }
    bool BuildStagePackets(Z3D_RenderPacket*& render, Z3D_MeshPacket& mesh) override {
        if (!stagePackets || !roomInPool) return false;
        render = Z3D_RenderPacket::Realloc(render, 1, 1, 1);
        mesh.render = render;
        return render != nullptr;
    }
    void DrawItself() override { ++drawsItself; }
    uint32_t OwnRequirements() const override {
        ++requirementQueries;
        return own;
    }
};

TEST(ParticleVisual, EachFrameBuildsTheQuadsOnceAndMakesNoPacketOnceItsPacketsStand) {
    struct Row {
        const char* what;
        bool firstPackets, secondPackets, secondRoom;
        uint32_t packets;        // the object's mesh packets after a frame
        uint32_t madeFirst;      // mesh packets made in the first frame
        uint32_t drawsItself;    // times each emitter was told to draw itself, a frame
    } rows[] = {
        {"both draw themselves", false, false, true, 0, 0, 0},
        {"one draws itself", true, false, true, 0, 0, 0},
        {"both have stage packets", true, true, true, 2, 2, 0},
        {"the second finds the pool full", true, true, false, 0, 2, 1},
    };
    // Stage packets are all or nothing. If one emitter has none, the object gets no mesh packets
    // at all. If the second one fails after the first has built, the object's count returns to 0
    // and each emitter is told to draw itself instead.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Held p = NewParticles();
        CountingEmitterStandIn a, b, off;
        a.stagePackets = row.firstPackets;
        b.stagePackets = row.secondPackets;
        b.roomInPool = row.secondRoom;
        off.enabled = 0;
        p->SetEmitterCount(3);
        p->emitters = {&a, &off, &b};
        for (uint32_t frame = 1; frame <= 3; ++frame) {
            // The counter is global and runs on across rows and tests, so only its growth during
            // this frame means anything.
            const uint32_t made = g_Z3D_MeshPacketStats.made;
            p->BuildPackets(&p->object, 0);
            EXPECT_EQ(a.builds, frame);
            EXPECT_EQ(b.builds, frame);
            EXPECT_EQ(off.builds, 0u);
            EXPECT_EQ(p->object.elementCount, row.packets);
            EXPECT_EQ(a.drawsItself, frame * row.drawsItself);
            // Standing packets are reused: none made after the first frame.
            const uint32_t expectMade = frame == 1 || !row.packets ? row.madeFirst : 0;
            // In the row where both succeed, the growth is 2, 0, 0 over the three frames. With the
            // pool full nothing stands from one frame to the next, so it is 2 each time.
            EXPECT_EQ(g_Z3D_MeshPacketStats.made - made, expectMade) << "frame " << frame;
        }
        p->object.DestroyPackets();
        p->emitters.clear();
    }
}

TEST(ParticleVisual, RequirementsAskEachEnabledEmitterOnce) {
    Held p = NewParticles();
    CountingEmitterStandIn own, none, off;
    own.own = 0x410;
    off.enabled = 0;
    p->SetEmitterCount(3);
    p->emitters = {&own, &none, &off};
    // The emitter without its own requirements and without a generator adds
    // nothing: the union is the stage emitter's.
    EXPECT_EQ(p->GetRequirements(nullptr), 0x410u);
    // Each query is counted, so asking once to test for bits and again to fetch them would fail
    // here.
    EXPECT_EQ(own.requirementQueries, 1u);
    EXPECT_EQ(none.requirementQueries, 1u);
    EXPECT_EQ(off.requirementQueries, 0u);
    p->emitters.clear();
}

TEST(ParticleVisual, EmitterCountCommandsAndPrepare) {
    Held p = NewParticles();
    EXPECT_EQ(p->object.renderFlags, 0x14E4271u);
    EXPECT_EQ(p->object.drawingLayer, 3);
    EXPECT_EQ(p->object.boundingVolume, p->boundingVolume);
    EXPECT_EQ(p->moved, 1u);
    Z3D_ParticleEmitter e;
    p->SetEmitterCount(2);
    p->emitters[1] = &e;
    p->SetEmitterCount(2);  // the same count keeps the entries
    EXPECT_EQ(p->emitters[1], &e);
    // Unlike setting the same count, a different count empties the entries, even those that would
    // still fit, so emitters must be assigned after it.
    p->SetEmitterCount(3);
    EXPECT_EQ(p->emitters[1], nullptr);

    Z3D_ParticlePositionCommand c;
    c.header = {p.get(), 0, Z3D_CommandRecord::OpSet, sizeof c};
    c.position = mth::Vector3(1, 2, 3);
    const mth::Vector3 before = p->previousPosition;
    EXPECT_EQ(p->ExecuteCommand(&c), 1u);
    // The render side only queues it; the main thread's step applies it.
    EXPECT_EQ(p->previousPosition, before);
    // A step of zero time is enough to apply what was queued.
    p->Update(&p->object, 0.0f);
    EXPECT_EQ(p->previousPosition, mth::Vector3(1, 2, 3));
    // Only parameter 0 can be set. Parameter 1 is refused for set and get alike, yet operation 0
    // succeeds below with the parameter still at 1.
    c.header.parameter = 1;
    EXPECT_EQ(p->ExecuteCommand(&c), 0u);
    c.header.operation = Z3D_CommandRecord::OpGet;
    EXPECT_EQ(p->ExecuteCommand(&c), 0u);
    c.header.operation = 0;
    EXPECT_EQ(p->ExecuteCommand(&c), 1u);
    // The header's own size field decides: it now claims a bare record, so the command is refused
    // although the position is still there in memory.
    c.header = {p.get(), 0, Z3D_CommandRecord::OpSet, sizeof(Z3D_CommandRecord)};  // too short for the vector
    EXPECT_EQ(p->ExecuteCommand(&c), 0u);

    Z3D_GeometricObject viewer;
    // No emitter is left that adds anything, so the viewer receives the answer for an empty union.
    p->Prepare(&viewer);
    EXPECT_EQ(viewer.flags, 0x8000062u);
    p->emitters.clear();
}

TEST(ParticleVisual, NodesAttachOnceAndDetachOnlyWhenAttached) {
    Held p = NewParticles();
    Z3D_GeometricObject node, other;
    // The bare emitter has no node, so showing and hiding must cope with a null one.
    Z3D_ParticleEmitter e, bare;
    e.node = &node;
    p->SetEmitterCount(2);
    p->emitters = {&e, &bare};
    // Showing the visual links the nodes of its emitters. A link is noted twice: bit 0x8000 on the
    // node says it is in some chain, and attached on the emitter says that it was linked from
    // here.
    p->SetVisible(true, nullptr, 0);
    EXPECT_EQ(p->object.nextChild, &node);
    EXPECT_NE(node.stateFlags & 0x8000u, 0u);
    EXPECT_EQ(e.attached, 1u);
    p->AttachNode(&e);  // already attached: not linked twice
    // Still the end of the chain. Linking it a second time at the head would have made it its own
    // successor.
    EXPECT_EQ(node.nextChild, nullptr);
    // A node flagged in another chain is not taken.
    Z3D_ParticleEmitter elsewhere;
    elsewhere.node = &other;
    // Set by hand to imitate a node that already belongs to another chain, since taking it would
    // overwrite that chain's link.
    other.stateFlags |= 0x8000u;
    p->AttachNode(&elsewhere);
    EXPECT_EQ(p->object.nextChild, &node);
    other.stateFlags = 0;
    p->DetachNode(&elsewhere);  // not attached: nothing
    p->SetVisible(false, nullptr, 0);
    EXPECT_EQ(p->object.nextChild, nullptr);
    EXPECT_EQ(node.stateFlags & 0x8000u, 0u);
    EXPECT_EQ(e.attached, 0u);
    p->emitters.clear();
}

TEST(ParticleVisual, ACopyTakesItsOwnBoxTheLayerAndTheFlags) {
    Held a = NewParticles(), b = NewParticles();
    // Bounds, layer and flags are all given values of their own first, so that matching ones on
    // the copy must come from CopyTo. The layer, for example, starts at 3 and becomes 5.
    OOBox_SetBounds(static_cast<OOBox*>(a->boundingVolume), mth::Vector3(-2, -3, -4), mth::Vector3(2, 3, 4));
    a->object.SetMode(5);
    a->object.flags = 0x1234;
    a->CopyTo(*b);
    ASSERT_NE(b->boundingVolume, nullptr);
    // Different pointers with equal bounds mean the box was duplicated, so each visual can release
    // or change its own.
    EXPECT_NE(b->boundingVolume, a->boundingVolume);
    mth::Box box;
    b->boundingVolume->GetBox(box);
    EXPECT_EQ(box.maximum, mth::Vector3(2, 3, 4));
    // The object holds a second pointer to the box. It has to follow the copy's box, or it would
    // refer to one owned by the source.
    EXPECT_EQ(b->object.boundingVolume, b->boundingVolume);
    EXPECT_EQ(b->object.drawingLayer, 5);
    EXPECT_EQ(b->object.flags, 0x1234u);
    EXPECT_NE(b->object.materialOverride, nullptr);
}

}  // namespace

namespace {

class ParticleDeclarations : public devicekit::RendererDeviceTest {};

// The three quad formats each draw with their own layout; the
// declarations are the renderer's shared ones, as long as the vertices.
TEST_F(ParticleDeclarations, TheThreeLayoutsComeFromTheRenderersCache) {
    Held p = NewParticles();
    p->UpdateVertexFormat();
    EXPECT_EQ(p->vertexFormat, 1u);
    // Both arrays are in the order of the visual's declarations, so entry i of each describes the
    // same layout.
    const uint32_t formats[3] = {59, 0x800F, 0x20F};
    const uint32_t sizes[3] = {sizeof(Z3D_EffectVertex), sizeof(Z3D_CellBlendVertex), sizeof(Z3D_SoftVertex)};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(p->declarations[i], nullptr) << i;
        EXPECT_EQ(p->declarations[i]->flags, formats[i]);
        // The comparison is of pointers, not contents: an equal declaration made separately would
        // fail.
        EXPECT_EQ(p->declarations[i], r->VertexFormats()->Find(formats[i])) << "shared, not made again";
        EXPECT_EQ(p->declarations[i]->vertexSize, sizes[i]) << i;
    }
    EXPECT_EQ(p->declarations[0]->position, 0) << "positions first";
}

}  // namespace

