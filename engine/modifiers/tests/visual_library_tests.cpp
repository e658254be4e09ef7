// The VIS_ functions through their evaluation callbacks: every setter goes
// out as a queued render command (the getter answers the old value until
// the list has run), other targets answer the neutral values, and the
// functions kept without an effect take exactly their arguments.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "modifiers/physics/Dynamics.h"
#include "modifiers/visual/VisualModifier.h"
#include "core/bv/BoundingVolume.h"
#include "render/visuals/Geometry.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"
#include "modifiers/tests/library_test_support.h"
#include "testing/RendererTestKit.h"

using mth::Vector3;

namespace {

constexpr uint32_t Vis(uint32_t i) { return (i << 16) | VIS_TypeKey; }

class VisualLibrary : public modtest::ScriptLibraryTest {
protected:
    void SetUp() override {
        ScriptLibraryTest::SetUp();
        VIS_RegisterLibrary();
        published = std::make_unique<qeltest::PublishedRenderer>();
    }
    void TearDown() override {
        published.reset();  // the kernel's renderer back before the kernel goes
        ScriptLibraryTest::TearDown();
    }
    std::unique_ptr<qeltest::PublishedRenderer> published;
    void RunQueued() { published->RunQueued(); }
};

TEST_F(VisualLibrary, SettersAreQueuedAndGettersSeeThemOnceTheListHasRun) {
    struct Case {
        const char* what;
        uint32_t set, get;
        int32_t value;
        uint32_t expected;
    };
    const Case cases[] = {
        {"instance colour", 41, 42, int32_t(0xFF20C040), 0xFF20C040u},
        {"element mask", 407, 408, 0x5, 0x5u},
        {"z-list order", 29, 30, 6, 6u},
        {"z-list order past 7", 29, 30, 9, 7u},
        {"negative z-list order", 29, 30, -1, 7u},
    };
    for (const Case& c : cases) {
        VIS_VisualModifier v;
        const uint32_t before = Call<int32_t>(&v, Vis(c.get));
        Call<std::nullptr_t>(&v, Vis(c.set), c.value);
        EXPECT_EQ(uint32_t(Call<int32_t>(&v, Vis(c.get))), before) << c.what << ": old value this frame";
        RunQueued();
        EXPECT_EQ(uint32_t(Call<int32_t>(&v, Vis(c.get))), c.expected) << c.what << ": new value next frame";
    }
}

TEST_F(VisualLibrary, DrawMaskExtraAndViewportVisibilityChangeOnTheRenderSide) {
    VIS_VisualModifier v;
    v.instance.renderFlags = 0x0F;
    Call<std::nullptr_t>(&v, Vis(1), int32_t(0x30), int32_t(0x21));
    EXPECT_EQ(Call<int32_t>(&v, Vis(2)), 0x0F);
    RunQueued();
    EXPECT_EQ(Call<int32_t>(&v, Vis(2)), 0x1E) << "set bits added, clear bits taken, the same bit in both cleared";

    Call<std::nullptr_t>(&v, Vis(43), 1.5f, -2.0f, 4.0f);
    EXPECT_EQ(Call<float>(&v, Vis(44)), 0.0f) << "the render thread may be reading it: not written directly";
    RunQueued();
    EXPECT_EQ(Call<float>(&v, Vis(44)), 1.5f);
    EXPECT_EQ(Call<float>(&v, Vis(45)), -2.0f);
    EXPECT_EQ(Call<float>(&v, Vis(46)), 4.0f);

    Call<std::nullptr_t>(&v, Vis(591), int32_t(0x2), int32_t(0x3));
    EXPECT_EQ(v.instance.viewMask, 0xFFFFFFFFu);
    RunQueued();
    EXPECT_EQ(v.instance.viewMask, 0xFFFFFFFEu) << "(word & ~mask) | value";

    v.instance.viewportVisibility = 0x100;  // viewport 2 passed its occlusion test
    EXPECT_EQ(Call<int32_t>(&v, Vis(602), int32_t(2)), 1);
    for (int32_t other : {0, 1, 3, -1, 40}) EXPECT_EQ(Call<int32_t>(&v, Vis(602), other), 0) << other;
}

TEST_F(VisualLibrary, BoundsComeFromTheGeometrysBoxAndAreZeroWithoutOne) {
    VIS_VisualModifier v;
    EXPECT_EQ(Call<Vector3>(&v, Vis(19)).x, 0.0f) << "no geometry";
    EXPECT_EQ(uint32_t(Call<int32_t>(&v, Vis(40))), 0xFFFFFFFFu) << "no geometry, no key";
    auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
    ASSERT_NE(g, nullptr);
    g->boundingVolume = BV_NewOOBox({-1, 2, 0}, {3, 4, 8});
    loa::GetInterface()->Register(0x0F0018C3, g);  // its one reference the visual's
    v.instance.SetGeometry(g);
    EXPECT_EQ(uint32_t(Call<int32_t>(&v, Vis(40))), 0x0F0018C3u);
    const Vector3 mx = Call<Vector3>(&v, Vis(19)), mn = Call<Vector3>(&v, Vis(20)), c = Call<Vector3>(&v, Vis(34));
    EXPECT_EQ(mx.x, 3.0f);
    EXPECT_EQ(mx.z, 8.0f);
    EXPECT_EQ(mn.y, 2.0f);
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 3.0f);
    EXPECT_EQ(c.z, 4.0f);
}

// An object's world bounds come from its visual: the geometry's box placed
// by the owner, here turned a quarter about z and moved.
TEST_F(VisualLibrary, TheWorldBoxIsTheGeometrysBoxPlacedByItsOwner) {
    OBJ* o = Make();
    auto* v = new VIS_VisualModifier;
    ASSERT_TRUE(OBJ_AddComponent(o, v));
    mth::Transform t = At({10, 0, 5});
    mth::Matrix4 turn = mth::Matrix4::Identity();
    turn.m[0][0] = 0.0f;
    turn.m[0][1] = 1.0f;
    turn.m[1][0] = -1.0f;
    turn.m[1][1] = 0.0f;
    OBJ_TransformSetRotation(t, turn);
    OBJ_SetMatrix(o, t, true, true);
    mth::Box box;
    OBJ_GetWorldBounds(o, box, 0);
    EXPECT_NEAR(box.maximum.x - box.minimum.x, 0.2f, 1e-5f) << "no resource: the small box round the position";
    auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
    ASSERT_NE(g, nullptr);
    g->boundingVolume = BV_NewOOBox({-1, 2, 0}, {3, 4, 8});
    loa::GetInterface()->Register(0x0F0018C4, g);
    v->instance.SetGeometry(g);
    OBJ_GetWorldBounds(o, box, 0);
    const Vector3 mn{6, -1, 5}, mx{8, 3, 13};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((&box.minimum.x)[i], (&mn.x)[i], 1e-5f) << i;
        EXPECT_NEAR((&box.maximum.x)[i], (&mx.x)[i], 1e-5f) << i;
    }
}

TEST_F(VisualLibrary, OtherTargetsAnswerNeutralValues) {
    DYN_Dynamics notVisual;
    for (MDF* target : {static_cast<MDF*>(nullptr), static_cast<MDF*>(&notVisual)}) {
        Call<std::nullptr_t>(target, Vis(41), int32_t(7));
        Call<std::nullptr_t>(target, Vis(1), int32_t(1), int32_t(0));
        Call<std::nullptr_t>(target, Vis(591), int32_t(0), int32_t(1));
        Call<std::nullptr_t>(target, Vis(43), 1.0f, 2.0f, 3.0f);
        EXPECT_EQ(Call<int32_t>(target, Vis(42)), 0);
        EXPECT_EQ(Call<int32_t>(target, Vis(2)), 0);
        EXPECT_EQ(Call<float>(target, Vis(45)), 0.0f);
    }
    RunQueued();  // a record for a component that is not a visual would reach the wrong object
}

TEST_F(VisualLibrary, FunctionsWithoutEffectTakeTheirArgumentsAndAnswerTheirFixedValues) {
    VIS_VisualModifier v;
    EXPECT_EQ(Call<int32_t>(&v, Vis(500), Vector3{1, 2, 3}), 0) << "VIS_GeoVertexAdd";
    Call<std::nullptr_t>(&v, Vis(501), int32_t(4), Vector3{1, 2, 3});
    EXPECT_EQ(Call<int32_t>(&v, Vis(563), int32_t(1), Vector3{}, Vector3{}, Vector3{}), 0);
    EXPECT_EQ(Call<Vector3>(&v, Vis(301), int32_t(0)).x, 0.0f);
    Call<std::nullptr_t>(&v, Vis(28), 1, 2, 3, 4, 5);
    EXPECT_EQ(Call<int32_t>(&v, Vis(23)), 0);
    EXPECT_EQ(v.instance.renderFlags, Z3D_GeometricObject::InitialRenderFlags) << "nothing changed";
}

}  // namespace
