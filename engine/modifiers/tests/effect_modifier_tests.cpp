// The effect component: clones that own their kind's block, the material
// index held within the list by Reinit, parameters reaching the kind's
// setters, the body read field by field with its version gate and its
// material list asked of the loader, the visual on its owner or at the
// origin by effect flag bit 0, and the renderer's frame stepping it only
// while its owner applies and it is active.

#include <gtest/gtest.h>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/effects/EffectModifier.h"
#include "render/effects/EffectShapes.h"
#include "render/effects/Lightning.h"
#include "kernel/EngineKernel.h"
#include "render/materials/MultiMaterial.h"
#include "render/scene/PtrSet.h"
#include "testing/BigFileBuilder.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/WorldTestKit.h"
#include "world/tests/object_test_support.h"

using mth::Vector3;

namespace {

constexpr uint16_t kLine = 2, kLightning = 3, kFlare = 4, kLasso = 6;

class EffectModifier : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Z3D_RegisterEffectKinds();
        // The renderer's timed objects, as its frame resources would hold them.
        saved_ = g_Z3D_PtrSet;
        g_Z3D_PtrSet = &steps;
    }
    void TearDown() override {
        g_Z3D_PtrSet = saved_;
        ObjectTest::TearDown();
    }
    Z3D_TimedObjectSet steps;
    Z3D_TimedObjectSet* saved_ = nullptr;
    // A component of the kind with flags and material index set.
    EFF_EffectModifier* Make(uint16_t kind) {
        auto* e = static_cast<EFF_EffectModifier*>(proto.NewInstance(ObjectTest::Make({1, 2, 3}), nullptr));
        EXPECT_TRUE(e->visual && e->visual->SetKind(kind));
        e->visual->effectFlags = 1;
        e->materialIndex = 4;
        return e;
    }
    EFF_EffectModifier proto;
};

// The vector parameter 100 (A of a line, lightning and lasso; the
// flare's position) and the colour, read back per kind.
Vector3 FirstVector(Z3D_EFFects& v) {
    Vector3 out;
    EFF_WithKind(&v, [&](auto& k) {
        if constexpr (requires { k.position; }) out = k.position;
        else out = k.A;
    });
    return out;
}
uint32_t Colour(Z3D_EFFects& v) {
    uint32_t out = 0;
    EFF_WithKind(&v, [&](auto& k) { out = k.colour; });
    return out;
}
// The point array of the kinds that keep one.
std::vector<Vector3>* Points(Z3D_EFFects& v) {
    if (v.effectKind == kLightning) return &static_cast<Z3D_LightningBlock*>(v.KindData())->bolt.points;
    if (v.effectKind == kLasso) return &static_cast<Z3D_LassoBlock*>(v.KindData())->lasso.points;
    return nullptr;
}

TEST_F(EffectModifier, ParametersReachTheKindsSetters) {
    // The colour's id: the chains give 100 to their point count.
    const struct {
        uint16_t kind;
        uint32_t colourId;
    } kinds[] = {{kLine, 100}, {kLightning, 101}, {kFlare, 100}, {kLasso, 101}};
    for (const auto [kind, colourId] : kinds) {
        SCOPED_TRACE(kind);
        EFF_EffectModifier* e = Make(kind);
        e->SetVector(100, {7, 8, 9});
        e->SetInt(colourId, int32_t(0xFF102030u));
        EXPECT_EQ(FirstVector(*e->visual).y, 8.0f);
        EXPECT_EQ(Colour(*e->visual), 0xFF102030u);
        // An id the kind does not know changes nothing.
        e->SetVector(0x00010064, {1, 1, 1});
        EXPECT_EQ(FirstVector(*e->visual).y, 8.0f) << "index 1 of code 100 is another id";
        EXPECT_EQ(e->GetInt(100), 0);
        EXPECT_EQ(e->GetVector(100), nullptr);
        e->Unregister(true);
    }
    EFF_EffectModifier* line = Make(kLine);
    line->SetFloat(100, 0.75f);
    EXPECT_EQ(static_cast<Z3D_LineBlock*>(line->visual->KindData())->line.width, 0.75f);
    line->Unregister(true);
    // Without a kind block nothing is written.
    EFF_EffectModifier* none = Make(5);
    none->SetInt(100, 1);
    none->SetVector(100, {1, 2, 3});
    EXPECT_EQ(none->visual->KindData(), nullptr);
    none->Unregister(true);
}

TEST_F(EffectModifier, ACloneOwnsItsKindsBlock) {
    for (uint16_t kind : {kLine, kLightning, kFlare, kLasso}) {
        SCOPED_TRACE(kind);
        EFF_EffectModifier* e = Make(kind);
        e->SetVector(100, {-3, 4, 0.5f});
        e->SetInt(100, 0x11223344);
        if (kind == kLightning) static_cast<Z3D_LightningBlock*>(e->visual->KindData())->bolt.count = 7;
        if (kind == kLasso) static_cast<Z3D_LassoBlock*>(e->visual->KindData())->lasso.count = 7;
        if (kind == kLightning) static_cast<Z3D_LightningBlock*>(e->visual->KindData())->bolt.Resize();
        if (kind == kLasso) static_cast<Z3D_LassoBlock*>(e->visual->KindData())->lasso.Step();
        e->visual->object.flags = 0x5A5A;
        OBJ* other = ObjectTest::Make({9, 9, 9});
        auto* c = static_cast<EFF_EffectModifier*>(e->Clone(other, 0, nullptr));
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->visual, e->visual);
        EXPECT_EQ(c->owner, other);
        EXPECT_EQ(c->typeKey, EFF_TypeKey);
        EXPECT_EQ(c->visual->effectKind, kind);
        EXPECT_EQ(c->materialIndex, 4u);
        EXPECT_EQ(c->visual->effectFlags, 1u);
        EXPECT_EQ(c->visual->object.flags, 0x5A5Au) << "the common settings";
        ASSERT_NE(c->visual->KindData(), e->visual->KindData());
        EXPECT_EQ(FirstVector(*c->visual).x, -3.0f);
        if (std::vector<Vector3>* p = Points(*e->visual)) {
            std::vector<Vector3>* q = Points(*c->visual);
            ASSERT_EQ(q->size(), 7u) << "rebuilt for the copied count";
            EXPECT_NE(q->data(), p->data());
            (*p)[0] = {100, 100, 100};
            EXPECT_NE((*q)[0].x, 100.0f) << "the source's points are not the copy's";
        }
        // The source going first leaves the copy whole.
        e->Unregister(true);
        c->SetVector(100, {1, 1, 1});
        EXPECT_EQ(FirstVector(*c->visual).x, 1.0f);
        c->Unregister(true);
    }
}

TEST_F(EffectModifier, ReinitHoldsTheMaterialIndexWithinTheList) {
    struct Case {
        const char* what;
        int entries;  // -1: no list
        uint16_t stored, expected;
    } cases[] = {
        {"past the list", 3, 7, 2},
        {"within it", 3, 1, 1},
        {"the last entry", 3, 2, 2},
        {"an empty list chooses nothing", 0, 7, 7},
        {"no list", -1, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EFF_EffectModifier* e = Make(kLine);
        if (c.entries >= 0) {
            auto* list = new Z3D_MaterialList;
            ASSERT_TRUE(list->SetCount(uint16_t(c.entries)));
            e->visual->object.SetMaterialList(list);
        }
        e->materialIndex = c.stored;
        e->Reinit();
        EXPECT_EQ(e->materialIndex, c.expected);
        EXPECT_EQ(e->visual->elementMaterial, c.expected);
        e->Unregister(true);
    }
}

// The body: list key, kind, material index, layer, the flags word from
// version 1, effect flags, the line's block (A, B, Z, colour, width) and
// the box (minimum, maximum, centre, 4 bytes).
qeltest::Bytes LineBody(uint32_t version, bool cut) {
    qeltest::ResourceBuilder b;
    b.U32(0xFFFFFFFFu).U16(kLine).U16(2).U8(5);
    if (version >= 1) b.U32(0x00C0FFEE);
    b.U16(1);
    for (float f : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 0.f, 0.f, 1.f}) b.F32(f);
    b.U32(0xFF00FF00u).F32(0.25f);
    for (float f : {-1.f, -2.f, -3.f, 1.f, 2.f, 3.f, 0.f, 0.f, 0.f}) b.F32(f);
    if (!cut) b.U32(0);
    return b.Payload();
}

TEST_F(EffectModifier, TheBodyKeepsTheDefaultFlagsWordBeforeVersionOne) {
    struct Case {
        uint32_t version;
        bool cut, loads, storedFlags;
    } cases[] = {{0, false, true, false}, {1, false, true, true}, {1, true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.cut ? " cut" : ""));
        const qeltest::Bytes bytes = LineBody(c.version, c.cut);
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader r(&stream, false);
        EFF_EffectModifier m;
        const uint32_t before = m.visual->object.flags;
        EXPECT_EQ(EFF_ReadBody(m, r, c.version, 0x12001601), c.loads);
        if (!c.loads) continue;
        EXPECT_EQ(m.visual->object.flags, c.storedFlags ? 0x00C0FFEEu : before);
        EXPECT_EQ(m.materialIndex, 2u);
        EXPECT_EQ(m.visual->effectFlags, 1u);
        EXPECT_EQ(static_cast<Z3D_LineBlock*>(m.visual->KindData())->line.B.z, 6.0f);
        EXPECT_EQ(m.visual->boxMax.y, 2.0f);
    }
}

// Where the line's ends were drawn: the middles of its two vertex pairs.
std::pair<Vector3, Vector3> DrawnEnds(const Z3D_EFFects& v) {
    const auto* b = static_cast<const Z3D_LineBlock*>(v.KindData());
    auto at = [&](int i) { return Vector3{b->drawn[i].position[0], b->drawn[i].position[1], b->drawn[i].position[2]}; };
    return {(at(0) + at(1)) * 0.5f, (at(2) + at(3)) * 0.5f};
}

void ExpectNear(const Vector3& got, const Vector3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}

TEST_F(EffectModifier, TheEffectStandsOnItsOwnerOnlyWithFlagBitZero) {
    // The owner at (10, 0, 0) turned a quarter about z; the line from the
    // origin along x in the visual's frame; then the owner moves to (20, 0, 0).
    const struct Case {
        uint16_t effectFlags;
        Vector3 a, b, visualAt, movedA;
    } cases[] = {
        {1, {10, 0, 0}, {10, 1, 0}, {10, 0, 0}, {20, 0, 0}},
        {0, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    kernel->viewports[0].camMatrix.SetTranslation({0, 0, 50});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "effect flags " << c.effectFlags);
        OBJ* o = ObjectTest::Make({10, 0, 0});
        mth::Matrix4 turn;
        mth::MTH_Matrix4FromAxisAngle(turn, {0, 0, 1}, 1.5707964f);
        o->Current().rotation = o->Current().scaled = turn;
        o->control |= OBJ_C_ApplyActive;
        auto* e = static_cast<EFF_EffectModifier*>(proto.NewInstance(o, nullptr));
        ASSERT_TRUE(e->visual->SetKind(kLine));
        Z3D_EffectLine& line = static_cast<Z3D_LineBlock*>(e->visual->KindData())->line;
        line.A = {0, 0, 0}, line.B = {1, 0, 0}, line.width = 0.01f;
        e->visual->effectFlags = c.effectFlags;
        e->flags |= MDF_ApplyActive;
        e->Refresh(MDF_SyncTransform);
        e->Reinit();
        ExpectNear(e->visual->object.worldMatrix.Translation(), c.visualAt);
        ExpectNear(e->EffectMatrix().Translation(), {10, 0, 0});
        auto [a, b] = DrawnEnds(*e->visual);
        ExpectNear(a, c.a);
        ExpectNear(b, c.b);
        o->Current().position = {20, 0, 0};
        e->Refresh(MDF_SyncTransform);
        Z3D_UpdateTimedObjects(steps, 0.0f);
        ExpectNear(DrawnEnds(*e->visual).first, c.movedA);
        e->Unregister(true);
    }
}

TEST_F(EffectModifier, TheRendererStepsTheEffectOnlyWhileItsOwnerAppliesAndItIsActive) {
    const struct Case {
        bool ownerApplies, active, stepped;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "owner applies " << c.ownerApplies << ", active " << c.active);
        OBJ* o = ObjectTest::Make({1, 2, 3});
        if (c.ownerApplies) o->control |= OBJ_C_ApplyActive;
        else o->control &= ~uint32_t(OBJ_C_ApplyActive);
        auto* e = static_cast<EFF_EffectModifier*>(proto.NewInstance(o, nullptr));
        ASSERT_TRUE(e->visual->SetKind(kLightning));
        EXPECT_EQ(e->GetRequirements(), uint32_t(MDF_NeedBoundsRefresh)) << "the apply list would step it again";
        // Joined first, so that Reinit has to take a frozen one out.
        e->OnApplyChanged(1, 0);
        // Reinit makes the active flag from the requested one.
        if (c.active) e->flags |= MDF_ApplyRequested;
        else e->flags &= ~uint32_t(MDF_ApplyRequested | MDF_ApplyActive);
        e->Reinit();
        EXPECT_EQ(e->InFrameSteps(), c.stepped);
        const Z3D_EffectLightning& bolt = static_cast<Z3D_LightningBlock*>(e->visual->KindData())->bolt;
        const float before = bolt.elapsed;
        Z3D_UpdateTimedObjects(steps, 0.25f);
        EXPECT_EQ(bolt.elapsed, before + (c.stepped ? 0.25f : 0.0f));
        e->OnApplyChanged(0, 0);
        EXPECT_FALSE(e->InFrameSteps());
        e->OnApplyChanged(1, 0);
        EXPECT_TRUE(e->InFrameSteps());
        e->Unregister(true);
        EXPECT_EQ(steps.Count(), 0u) << "a released effect leaves the renderer's set";
    }
}

// Effects loaded by key from a data folder, with the material list their
// body names.
class EffectLoad : public qeltest::WorldDataTest {
protected:
    static constexpr uint32_t kList = 0x0F001481, kNamed = 0x06001482, kUnnamed = 0x06001483;
    void SetUp() override { Z3D_RegisterEffectKinds(); }
    // A line of version 1 with material index 5 and the list key given.
    static qeltest::Bytes Effect(uint32_t listKey) {
        qeltest::ResourceBuilder b;
        typesb::CommonHeader(b, 18, 1, 0xD);
        b.U32(listKey).U16(kLine).U16(5).U8(3).U32(0).U16(1);
        for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f}) b.F32(f);
        b.U32(0xFFFFFFFFu).F32(0.1f);
        for (float f : {-1.f, -1.f, -1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f}) b.F32(f);
        return b.U32(0).Build();
    }
};

TEST_F(EffectLoad, TheBodysMaterialListArrivesInTheVisualsSlotAndIsPreparedAfterTheLoad) {
    // Two empty slots: the list's keyed form with no material to ask for.
    Add(kList, "effect.mtl", qeltest::ResourceBuilder().U16(0).U16(0xFFFF).U16(4).U16(2).U32(0).U32(0xFFFFFFFFu).Build());
    Add(kNamed, "named.gfx", Effect(kList));
    Add(kUnnamed, "unnamed.gfx", Effect(0xFFFFFFFFu));
    Open();
    const struct Case {
        uint32_t key;
        int slots;  // -1: no list
        uint16_t index;
    } cases[] = {{kNamed, 2, 1}, {kUnnamed, -1, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.key));
        auto* e = ReadNow<EFF_EffectModifier>(c.key, EFF_LoadModifier);
        ASSERT_NE(e, nullptr);
        wor::ProcessRequests();
        Z3D_MaterialList* list = e->visual->object.materialOverride;
        ASSERT_EQ(list != nullptr, c.slots >= 0);
        e->OnLoaded();
        if (list) {
            EXPECT_EQ(list->Count(), c.slots);
            EXPECT_TRUE(list->listFlags & Z3D_MaterialList::Prepared);
        }
        e->Reinit();
        EXPECT_EQ(e->materialIndex, c.index);
        e->Unregister(true);
    }
}

}  // namespace
