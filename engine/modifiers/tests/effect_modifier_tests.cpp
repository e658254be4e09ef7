// The effect component: clones that own their kind's block, the material
// index held within the list by Reinit, parameters reaching the kind's
// setters, and the body read field by field with its version gate.

#include <gtest/gtest.h>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/effects/EffectModifier.h"
#include "render/effects/EffectShapes.h"
#include "render/effects/Lightning.h"
#include "render/materials/MultiMaterial.h"
#include "testing/BigFileBuilder.h"
#include "world/tests/object_test_support.h"

using mth::Vector3;

namespace {

constexpr uint16_t kLine = 2, kLightning = 3, kFlare = 4, kLasso = 6;

class EffectModifier : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Z3D_RegisterEffectKinds();
    }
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

}  // namespace
