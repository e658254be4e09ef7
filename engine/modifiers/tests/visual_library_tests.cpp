// The VIS_ functions through their evaluation callbacks: every setter goes
// out as a queued render command (the getter answers the old value until
// the list has run), other targets answer the neutral values, and the
// functions kept without an effect take exactly their arguments.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "core/FrameTimer.h"
#include "modifiers/physics/Dynamics.h"
#include "modifiers/physics/MdfLibrary.h"
#include "modifiers/visual/VisualLibrary.h"
#include "modifiers/visual/VisualModifier.h"
#include "core/bv/BoundingVolume.h"
#include "render/visuals/FfdModifier.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryModifier.h"
#include "render/visuals/MorphModifier.h"
#include "render/visuals/SpringModifier.h"
#include "render/visuals/VisualTypes.h"
#include "world/Bounds.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"
#include "modifiers/tests/library_test_support.h"
#include "script/lib/RayLib.h"
#include "testing/RendererTestKit.h"

using mth::Vector3;

namespace {

// The index is in the high half and the type key in the low one, so the numbers in the tests below
// are plain function indexes of this library.
constexpr uint32_t Vis(uint32_t i) { return (i << 16) | VIS_TypeKey; }

// Adds the VIS_ functions and a published renderer to the script fixture. The renderer is needed
// because setters record commands that take effect when RunQueued is called.
class VisualLibrary : public modtest::ScriptLibraryTest {
protected:
    void SetUp() override {
        // The base comes first: it sets up the kernel that the registration and the published
        // renderer build on.
        ScriptLibraryTest::SetUp();
        VIS_RegisterLibrary();
        published = std::make_unique<qeltest::PublishedRenderer>();
    }
    void TearDown() override {
        published.reset();  // the kernel's renderer back before the kernel goes
        ScriptLibraryTest::TearDown();
    }
    // Held by pointer so that TearDown decides when it is destroyed; as a plain member it would
    // outlive the base's TearDown.
    std::unique_ptr<qeltest::PublishedRenderer> published;
    // Stands for the render side reaching the commands recorded so far. A component named in a
    // queued command has to be alive until this has run.
    void RunQueued() { published->RunQueued(); }
    // A geometry of the box, known to the loader, which the visual holds.
    Z3D_geometric* GiveGeometry(VIS_VisualModifier& v, uint32_t key, const Vector3& lo, const Vector3& hi) {
        // Answers null when the resource cannot be made, so callers assert on the result before
        // they use it. The geometry has a bounding box but no points or triangles; tests that need
        // those add them.
        auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
        if (!g) return nullptr;
        g->boundingVolume = BV_NewOOBox(lo, hi);
        loa::GetInterface()->Register(key, g);
        v.instance.SetGeometry(g);
        return g;
    }
    // A quarter turn about z, then to (10, 0, 5).
    static void TurnAndMove(OBJ* o) {
        // Row 0 of the turn sends x to y and row 1 sends y to -x, so a local (3, 2, 0) becomes
        // (-2, 3, 0) and, after the move, (8, 3, 5).
        mth::Transform t = At({10, 0, 5});
        mth::Matrix4 turn = mth::Matrix4::Identity();
        turn.m[0][0] = 0.0f;
        turn.m[0][1] = 1.0f;
        turn.m[1][0] = -1.0f;
        turn.m[1][1] = 0.0f;
        OBJ_TransformSetRotation(t, turn);
        OBJ_SetMatrix(o, t, true, true);
    }
};

// Script values are 32 bits wide, so pointers travel as encoded words. The functions under test
// get a geometry modifier or a text in this form.
uint32_t Word(const void* p) { return PTR32_Encode(p); }


TEST_F(VisualLibrary, SettersAreQueuedAndGettersSeeThemOnceTheListHasRun) {
    // set and get are function indexes; value goes in and expected comes back after the list has
    // run.
    struct Case {
        const char* what;
        uint32_t set, get;
        int32_t value;
        uint32_t expected;
    };
    // An order outside 0 to 7 ends at 7 on both sides: -1 is not raised to 0 but treated like a
    // value that is too large.
    const Case cases[] = {
        {"instance colour", 41, 42, int32_t(0xFF20C040), 0xFF20C040u},
        {"element mask", 407, 408, 0x5, 0x5u},
        {"z-list order", 29, 30, 6, 6u},
        {"z-list order past 7", 29, 30, 9, 7u},
        {"negative z-list order", 29, 30, -1, 7u},
    };
    for (const Case& c : cases) {
        // A new visual per case, so the z-list cases do not see the order left by the one before.
        VIS_VisualModifier v;
        // The starting value is read and not assumed, which lets one loop serve fields with
        // different defaults.
        const uint32_t before = Call<int32_t>(&v, Vis(c.get));
        Call<std::nullptr_t>(&v, Vis(c.set), c.value);
        EXPECT_EQ(uint32_t(Call<int32_t>(&v, Vis(c.get))), before) << c.what << ": old value this frame";
        // This must happen inside the loop body: the queued command refers to v, which is gone at
        // the end of the pass.
        RunQueued();
        EXPECT_EQ(uint32_t(Call<int32_t>(&v, Vis(c.get))), c.expected) << c.what << ": new value next frame";
    }
}

TEST_F(VisualLibrary, DrawMaskExtraAndViewportVisibilityChangeOnTheRenderSide) {
    VIS_VisualModifier v;
    v.instance.renderFlags = 0x0F;
    // Setting comes before clearing: 0x0F | 0x30 is 0x3F, and taking away 0x21 leaves 0x1E. Bit
    // 0x20 is in both arguments and ends up clear.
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

    // The value comes first and the mask second. From 0xFFFFFFFF the mask 0x3 clears the two low
    // bits and the value 0x2 puts one back, giving 0xFFFFFFFE.
    Call<std::nullptr_t>(&v, Vis(591), int32_t(0x2), int32_t(0x3));
    EXPECT_EQ(v.instance.viewMask, 0xFFFFFFFFu);
    RunQueued();
    EXPECT_EQ(v.instance.viewMask, 0xFFFFFFFEu) << "(word & ~mask) | value";

    v.instance.viewportVisibility = 0x100;  // viewport 2 passed its occlusion test
    EXPECT_EQ(Call<int32_t>(&v, Vis(602), int32_t(2)), 1);
    // Viewports whose bit is clear answer 0, and so do -1 and 40, which must not select a bit by
    // wrapping round.
    for (int32_t other : {0, 1, 3, -1, 40}) EXPECT_EQ(Call<int32_t>(&v, Vis(602), other), 0) << other;
}

TEST_F(VisualLibrary, BoundsComeFromTheGeometrysBoxAndAreZeroWithoutOne) {
    VIS_VisualModifier v;
    // Without a geometry the vector getters answer zero, while the key getter answers all bits
    // set, so a script can tell a missing key from key 0.
    EXPECT_EQ(Call<Vector3>(&v, Vis(19)).x, 0.0f) << "no geometry";
    EXPECT_EQ(uint32_t(Call<int32_t>(&v, Vis(40))), 0xFFFFFFFFu) << "no geometry, no key";
    auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
    ASSERT_NE(g, nullptr);
    // Sides of unequal length, and off the origin, so that a swapped axis or a swapped minimum and
    // maximum changes the result.
    g->boundingVolume = BV_NewOOBox({-1, 2, 0}, {3, 4, 8});
    loa::GetInterface()->Register(0x0F0018C3, g);  // its one reference the visual's
    v.instance.SetGeometry(g);
    EXPECT_EQ(uint32_t(Call<int32_t>(&v, Vis(40))), 0x0F0018C3u);
    // Functions 19, 20 and 34 answer the maximum, the minimum and the centre. The centre is the
    // mean of the two corners: (-1 + 3) / 2 = 1, (2 + 4) / 2 = 3 and (0 + 8) / 2 = 4.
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
    // Made with new and handed to the object, unlike the visuals that other tests keep on the
    // stack; the test itself does not delete it.
    auto* v = new VIS_VisualModifier;
    ASSERT_TRUE(OBJ_AddComponent(o, v));
    TurnAndMove(o);
    mth::Box box;
    OBJ_GetWorldBounds(o, box, 0);
    // The width of 0.2 is 0.1 to either side of the object's position.
    EXPECT_NEAR(box.maximum.x - box.minimum.x, 0.2f, 1e-5f) << "no resource: the small box round the position";
    auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
    ASSERT_NE(g, nullptr);
    g->boundingVolume = BV_NewOOBox({-1, 2, 0}, {3, 4, 8});
    loa::GetInterface()->Register(0x0F0018C4, g);
    v->instance.SetGeometry(g);
    OBJ_GetWorldBounds(o, box, 0);
    // The turn makes world x out of -y, so 2..4 becomes -4..-2 and with the 10 added 6..8. World y
    // is the local x, -1..3, and z moves up from 0..8 to 5..13.
    const Vector3 mn{6, -1, 5}, mx{8, 3, 13};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((&box.minimum.x)[i], (&mn.x)[i], 1e-5f) << i;
        EXPECT_NEAR((&box.maximum.x)[i], (&mx.x)[i], 1e-5f) << i;
    }
}

// A script's ray at the object reaches its visual: the cube placed by the
// owner is hit on its top face, only while owner and visual render and the
// visual has a geometry, and only within the ray's length.
TEST_F(VisualLibrary, AScriptsRayHitsTheVisualsGeometryWhereTheOwnerPlacedIt) {
    OBJ* o = Make();
    auto* v = new VIS_VisualModifier;
    ASSERT_TRUE(OBJ_AddComponent(o, v));
    TurnAndMove(o);
    // The origin is off the middle of the cube by different amounts in x and y, so the ray avoids
    // the centre and the diagonals of the top face. The short ray ends at z = 10, well above the
    // face at z = 6.
    const Vector3 from{10.2f, 0.1f, 20}, down{0, 0, -100}, up{0, 0, 100}, shortRay{0, 0, -10};
    o->control |= OBJ_C_RenderActive;
    // Owner and visual both render from here, so the null answer on the next line can come only
    // from the missing geometry.
    v->flags |= MDF_RenderActive;
    EXPECT_EQ(RAY_CastObject(o, &from, &down, 0), nullptr) << "no geometry";
    auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
    ASSERT_NE(g, nullptr);
    // A cube of edge 2 about its own origin, so with the owner at z = 5 it reaches from 4 to 6.
    ASSERT_EQ(g->BuildBox(2.0f, 0), 1u);
    loa::GetInterface()->Register(0x0F0018CF, g);
    v->instance.SetGeometry(g);
    // The two flag fields name the bits to be set for the case; the loop clears those bits first
    // and leaves the object's and the visual's other flags alone.
    struct Case {
        const char* what;
        uint32_t ownerControl, visualFlags;
        Vector3 direction;
        bool hit;
    } cases[] = {
        {"down onto the top face", OBJ_C_RenderActive, MDF_RenderActive, down, true},
        {"up, away from it", OBJ_C_RenderActive, MDF_RenderActive, up, false},
        {"too short to reach it", OBJ_C_RenderActive, MDF_RenderActive, shortRay, false},
        {"the owner does not render", 0, MDF_RenderActive, down, false},
        {"the visual does not render", OBJ_C_RenderActive, 0, down, false},
        {"the visual is kept out of rays", OBJ_C_RenderActive, MDF_RenderActive | 0x10000u, down, false},
    };
    for (const Case& c : cases) {
        // The previous case's bits are taken out before the new ones go in; with an OR alone, a
        // bit once set would stay set for the cases that need it clear.
        o->control = (o->control & ~uint32_t(OBJ_C_RenderActive)) | c.ownerControl;
        v->flags = (v->flags & ~uint32_t(MDF_RenderActive | 0x10000u)) | c.visualFlags;
        EXPECT_EQ(RAY_CastObject(o, &from, &c.direction, 0), c.hit ? v : nullptr) << c.what;
        // The details below belong to the last ray that was cast, so they are read only after a
        // hit and before the next cast.
        if (!c.hit) continue;
        Vector3 at, normal;
        RAY_PosGet(&at);
        RAY_NormalGet(&normal);
        EXPECT_NEAR(at.x, 10.2f, 1e-4f) << c.what;
        EXPECT_NEAR(at.y, 0.1f, 1e-4f) << c.what;
        EXPECT_NEAR(at.z, 6.0f, 1e-4f) << c.what << ": the top face, one above the owner";
        EXPECT_NEAR(normal.z, 1.0f, 1e-4f) << c.what;
        EXPECT_EQ(RAY_ElementGet(), 0) << c.what;
        EXPECT_GE(RAY_TriangleGet(), 0) << c.what;
    }
}

// Once the world's spatial tree is built, world rays take their candidates
// from it alone: an object whose only component is a visual is filed there
// by its geometry's points placed by the owner, and is found where it moves.
TEST_F(VisualLibrary, WorldRaysFindAVisualOnlyObjectThroughTheSpatialTree) {
    OBJ* o = Make();
    auto* v = new VIS_VisualModifier;
    ASSERT_TRUE(OBJ_AddComponent(o, v));
    TurnAndMove(o);
    o->control |= OBJ_C_RenderActive;
    v->flags |= MDF_RenderActive;
    Vector3 a, b, c, d;
    // The four vectors are two boxes, minimum then maximum: the first pair in the geometry's own
    // space, the second pair in the world.
    EXPECT_FALSE(v->GetCollisionBounds(&a, &b, &c, &d)) << "no geometry";
    auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
    ASSERT_NE(g, nullptr);
    loa::GetInterface()->Register(0x0F0018D2, g);
    v->instance.SetGeometry(g);
    EXPECT_FALSE(v->GetCollisionBounds(&a, &b, &c, &d)) << "a geometry without points";
    // Two points are enough for the bounds, which are taken from the points here; this geometry
    // has no bounding volume.
    g->points = {{-1, -2, 0}, {3, 0, 1}};
    ASSERT_TRUE(v->GetCollisionBounds(&a, &b, &c, &d));
    // Turned a quarter about z: (x, y) becomes (-y, x), then moved to (10, 0, 5).
    const Vector3 want[4] = {{-1, -2, 0}, {3, 0, 1}, {10, -1, 5}, {12, 3, 6}};
    // The world x comes from -y: -2..0 turns into 0..2 and with the 10 added 10..12. World y is
    // the local x, -1..3, and z goes from 0..1 to 5..6.
    const Vector3* got[4] = {&a, &b, &c, &d};
    for (int k = 0; k < 4; ++k) {
        // Both boxes are a little larger than the points: even entries are minimums and go down by
        // 0.001, odd ones are maximums and go up. A flat geometry thus still has a box with some
        // thickness.
        const float widen = k % 2 ? 0.001f : -0.001f;
        EXPECT_NEAR(got[k]->x, want[k].x + widen, 1e-5f) << k;
        EXPECT_NEAR(got[k]->y, want[k].y + widen, 1e-5f) << k;
        EXPECT_NEAR(got[k]->z, want[k].z + widen, 1e-5f) << k;
    }
    // Two points give no triangle to hit. The cube replaces them before the object is registered,
    // so the tree files it by the cube's bounds.
    ASSERT_EQ(g->BuildBox(2.0f, 0), 1u);

    WOR_RegisterObject(o);
    // The object has to be in the world's registered list before the rebuild is requested, since
    // it is to be found among the objects filed.
    ASSERT_GE(lists->registered.Find(o), 0);
    WOR_RequestSpatialRebuild();
    // One step is not enough: the request is carried out on the second, and the tree is checked
    // for being active only after both.
    WOR_StepSpatialRebuild();
    WOR_StepSpatialRebuild();  // the second frame after the load builds it
    ASSERT_TRUE(WOR_SpatialTreeActive());
    EXPECT_NE(o->spatialNode, nullptr) << "filed by its visual";
    const Vector3 down{0, 0, -100};
    struct Case {
        const char* what;
        Vector3 from;
        bool hit;
    } cases[] = {
        {"above the box", {10.2f, 0.1f, 20}, true},
        {"beside it", {14, 0.1f, 20}, false},
    };
    for (const Case& k : cases) EXPECT_EQ(RAY_CastWorld(&k.from, &down, 0), k.hit ? v : nullptr) << k.what;
    // No rebuild is requested after this move, so the tree has to refile the object itself;
    // otherwise the ray at the old place would still find it or the one at the new place would
    // miss it.
    OBJ_SetPosition(o, {40, 0, 5}, false, true);
    const Vector3 left{10.2f, 0.1f, 20}, above{40.2f, 0.1f, 20};
    EXPECT_EQ(RAY_CastWorld(&left, &down, 0), nullptr) << "where it was";
    EXPECT_EQ(RAY_CastWorld(&above, &down, 0), v) << "where it went";
    Vector3 at;
    RAY_PosGet(&at);
    EXPECT_NEAR(at.z, 6.0f, 1e-4f) << "its top face";
    // The tree outlives the locals of this test, and while it is active world rays look nowhere
    // else, so it is taken down here.
    WOR_ClearSpatialTree();
}

TEST_F(VisualLibrary, OtherTargetsAnswerNeutralValues) {
    DYN_Dynamics notVisual;
    // A null target and a component of another kind take the same path: setters must queue nothing
    // and getters answer zero.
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
    // The functions have different parameter lists, and each is called with its full set. The
    // answers are fixed values, and the flags checked at the end show that the visual was left as
    // it was.
    EXPECT_EQ(Call<int32_t>(&v, Vis(500), Vector3{1, 2, 3}), 0) << "VIS_GeoVertexAdd";
    Call<std::nullptr_t>(&v, Vis(501), int32_t(4), Vector3{1, 2, 3});
    EXPECT_EQ(Call<int32_t>(&v, Vis(563), int32_t(1), Vector3{}, Vector3{}, Vector3{}), 0);
    EXPECT_EQ(Call<Vector3>(&v, Vis(301), int32_t(0)).x, 0.0f);
    Call<std::nullptr_t>(&v, Vis(28), 1, 2, 3, 4, 5);
    EXPECT_EQ(Call<int32_t>(&v, Vis(23)), 0);
    EXPECT_EQ(v.instance.renderFlags, Z3D_GeometricObject::InitialRenderFlags) << "nothing changed";
}

// Geometry-modifier words: found by type and rank on the current geometry,
// and used only when they name one of the visual's own of the right kind.
TEST_F(VisualLibrary, MorphFunctionsWriteTheInstancesChannelsOnlyThroughItsOwnMorphModifier) {
    VIS_VisualModifier v;
    // The arguments are the modifier's type, here 3 for morphing, and its rank among those of that
    // type. A zero word means none was found.
    EXPECT_EQ(Call<uint32_t>(&v, Vis(14), int32_t(3), int32_t(0)), 0u) << "no geometry";
    Z3D_geometric* g = GiveGeometry(v, 0x0F0018C5, {-1, -1, -1}, {1, 1, 1});
    ASSERT_NE(g, nullptr);
    auto* first = new Z3D_MorphModifier;
    auto* lattice = new Z3D_FFDModifier;
    auto* second = new Z3D_MorphModifier;
    // The first modifier has no targets and this one has three, so a count of 3 shows which of the
    // two was reached.
    second->targets.resize(3);
    for (Z3D_GeometryModifier* m : {static_cast<Z3D_GeometryModifier*>(first), static_cast<Z3D_GeometryModifier*>(lattice),
                                    static_cast<Z3D_GeometryModifier*>(second)})
        g->AppendModifier(m);
    EXPECT_EQ(Call<uint32_t>(&v, Vis(14), int32_t(3), int32_t(0)), Word(first));
    // The rank skips other types: the lattice lies between the two morph modifiers, yet the later
    // one has rank 1, not 2.
    EXPECT_EQ(Call<uint32_t>(&v, Vis(14), int32_t(3), int32_t(1)), Word(second)) << "the second of its type";
    EXPECT_EQ(Call<uint32_t>(&v, Vis(5), int32_t(3), int32_t(1)), Word(second));
    EXPECT_EQ(Call<uint32_t>(&v, Vis(14), int32_t(3), int32_t(2)), 0u);
    // A negative rank answers none; it does not count from the end.
    EXPECT_EQ(Call<uint32_t>(&v, Vis(14), int32_t(3), int32_t(-1)), 0u);
    EXPECT_EQ(Call<uint32_t>(&v, Vis(32), int32_t(6), int32_t(0), int32_t(0)), Word(lattice)) << "a single geometry is its own level";
    EXPECT_EQ(Call<int32_t>(&v, Vis(38), Word(second)), 3);
    EXPECT_EQ(Call<int32_t>(&v, Vis(10), Word(second)), 3);

    Call<std::nullptr_t>(&v, Vis(35), Word(second), 0.25f);
    // Read back without RunQueued: the morph settings are in place as soon as the call returns,
    // unlike the queued setters tested above.
    EXPECT_EQ(Call<float>(&v, Vis(36), Word(second)), 0.25f);
    Call<std::nullptr_t>(&v, Vis(6), Word(first), int32_t(7), int32_t(8), 0.75f);
    EXPECT_EQ(Call<float>(&v, Vis(8), Word(first), int32_t(7), int32_t(8)), 0.75f) << "two values passed over";
    EXPECT_EQ(Call<float>(&v, Vis(36), Word(second)), 0.25f) << "each morph modifier has channels of its own";
    // Channel 127 is the highest one accepted; 128 is among the refused cases below.
    Call<std::nullptr_t>(&v, Vis(37), Word(second), int32_t(127), int32_t(2), 0.5f);
    // This form takes two further integers before the channel and the target, so channel 4 gets
    // target 1 with full weight.
    Call<std::nullptr_t>(&v, Vis(12), Word(first), int32_t(0), int32_t(0), int32_t(4), int32_t(1), 1.0f);
    // The channels are found by the pair of instance and modifier, so two visuals sharing a
    // geometry can be morphed differently.
    const Z3D_MorphChannels* c = Z3D_FindMorphChannels(&v.instance, second);
    const Z3D_MorphChannels* f = Z3D_FindMorphChannels(&v.instance, first);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(f, nullptr);
    // The value -1 marks a channel without a target, since 0 is a valid target index. Checking
    // both modifiers' channels both ways shows that neither write landed in the other's set.
    EXPECT_EQ(c->targets[127], 2);
    EXPECT_EQ(c->weights[127], 0.5f);
    EXPECT_EQ(c->targets[4], -1) << "the first modifier's channel";
    EXPECT_EQ(f->targets[4], 1);
    EXPECT_EQ(f->weights[4], 1.0f);
    EXPECT_EQ(f->targets[127], -1) << "the second modifier's channel";

    // Words that are not this visual's morph modifiers change nothing.
    auto foreign = std::make_unique<Z3D_MorphModifier>();
    // A plain copy of the channels that can be compared as a whole, so a write to any target, any
    // weight or the factor is noticed.
    struct Copy {
        int32_t targets[Z3D_MorphChannels::Count];
        float weights[Z3D_MorphChannels::Count];
        float factor;
        bool operator==(const Copy&) const = default;
    };
    // Reads through c at the time of the call, so it gives the present state whenever it is used.
    auto copy = [&] {
        Copy k{};
        std::copy(std::begin(c->targets), std::end(c->targets), k.targets);
        std::copy(std::begin(c->weights), std::end(c->weights), k.weights);
        k.factor = c->factor;
        return k;
    };
    const Copy before = copy();
    struct Case {
        const char* what;
        uint32_t gom;
        int32_t channel;
    };
    // The first three have a bad word with a good channel, the last two a good word with a bad
    // channel, so one fault at a time is tested.
    const Case refused[] = {
        {"a morph modifier of another geometry", Word(foreign.get()), 1},
        {"this geometry's lattice", Word(lattice), 1},
        {"a null word", 0u, 1},
        {"channel 128", Word(second), 128},
        {"channel -1", Word(second), -1},
    };
    for (const Case& r : refused) {
        Call<std::nullptr_t>(&v, Vis(37), r.gom, r.channel, int32_t(9), 9.0f);
        // This function takes no channel. In the two cases where only the channel is bad, the word
        // itself would be accepted and the factor really set to 9, so a null word is passed
        // instead; the count below does the same.
        Call<std::nullptr_t>(&v, Vis(35), r.channel == 1 ? r.gom : 0u, 9.0f);
        EXPECT_TRUE(copy() == before) << r.what;
        EXPECT_EQ(Call<int32_t>(&v, Vis(38), r.channel == 1 ? r.gom : 0u), 0) << r.what;
    }
    EXPECT_EQ(Call<float>(&v, Vis(36), Word(foreign.get())), 0.0f);
}

// Point (i, j, k) is stored at k + s2 (j + s1 i); indexes outside the lattice
// are refused both ways.
TEST_F(VisualLibrary, LatticePointsAreAddressedWithinTheLatticeOnly) {
    VIS_VisualModifier v;
    Z3D_geometric* g = GiveGeometry(v, 0x0F0018C6, {-1, -1, -1}, {1, 1, 1});
    ASSERT_NE(g, nullptr);
    auto* f = new Z3D_FFDModifier;
    // Three different sizes, so axes taken in the wrong order would give another size or another
    // point.
    f->nx = 2, f->ny = 3, f->nz = 4;
    // The points must number exactly 2 x 3 x 4 = 24 for the lattice to be read.
    f->controlPoints.assign(24, {});
    g->AppendModifier(f);
    const uint32_t gom = Word(f);
    const int32_t sizes[] = {2, 3, 4, 0, 0};
    const int32_t axes[] = {0, 1, 2, 3, -1};
    // Axes 0 to 2 answer the sizes, while 3 and -1 answer 0.
    for (int a = 0; a < 5; ++a) EXPECT_EQ(Call<int32_t>(&v, Vis(250), gom, axes[a]), sizes[a]) << axes[a];
    Call<std::nullptr_t>(&v, Vis(252), gom, int32_t(1), int32_t(2), int32_t(3), Vector3{4, 5, 6});
    // For (1, 2, 3) this is 3 + 4 x (2 + 3 x 1) = 23, the last of the 24 points.
    const Z3D_Vec3f& stored = f->controlPoints[3 + 4 * (2 + 3 * 1)];
    EXPECT_EQ(stored.x, 4.0f);
    EXPECT_EQ(stored.z, 6.0f);
    EXPECT_EQ(Call<Vector3>(&v, Vis(251), gom, int32_t(1), int32_t(2), int32_t(3)).y, 5.0f);
    // Point 0 is made non-zero so that an index wrongly reduced to 0 would answer 7 where 0 is
    // expected.
    f->controlPoints[0] = {7, 7, 7};
    struct Index {
        int32_t i, j, k;
    };
    // The indexes must be tested one by one, not as a final position: (0, 3, 0) works out at 4 x 3
    // = 12, which is inside the array but is the point (1, 0, 0). In contrast (2, 0, 0) gives 24,
    // just past the end.
    for (const Index& o : {Index{2, 0, 0}, Index{0, 3, 0}, Index{0, 0, 4}, Index{-1, 0, 0}, Index{0, 0, -1}}) {
        Call<std::nullptr_t>(&v, Vis(252), gom, o.i, o.j, o.k, Vector3{9, 9, 9});
        EXPECT_EQ(Call<Vector3>(&v, Vis(251), gom, o.i, o.j, o.k).x, 0.0f) << o.i << o.j << o.k;
    }
    for (const Z3D_Vec3f& p : f->controlPoints) EXPECT_NE(p.x, 9.0f) << "written outside the lattice";
    // A lattice whose points do not fill its sizes is not read at all.
    f->controlPoints.resize(5);
    // Point 0 still exists among the five and holds 7, yet the answer is 0: the lattice is refused
    // as a whole, not point by point.
    EXPECT_EQ(Call<Vector3>(&v, Vis(251), gom, int32_t(0), int32_t(0), int32_t(0)).x, 0.0f);
    EXPECT_EQ(Call<int32_t>(&v, Vis(250), Word(g), int32_t(0)), 0) << "not a modifier at all";
}

TEST_F(VisualLibrary, ElementMaskFromNameSetsTheBitOfEveryDrawEntryOfElementsOfThatName) {
    VIS_VisualModifier v;
    EXPECT_EQ(VIS_GetElementMaskFromName(&v, "wheel"), 0u) << "no geometry";
    Z3D_geometric* g = GiveGeometry(v, 0x0F0018C7, {-1, -1, -1}, {1, 1, 1});
    ASSERT_NE(g, nullptr);
    g->elements.resize(3);
    g->elements[0].name = "Wheel";
    g->elements[1].name = "body";
    g->elements[2].name = "WHEEL";
    // The five entries draw elements 1, 0, 2, 1 and 0. The mask has a bit per draw entry, not per
    // element, so one element drawn twice gives two bits.
    for (uint16_t e : {1, 0, 2, 1, 0}) g->drawEntries.push_back(Z3D_DrawEntry{0, e, 0, 3, 0});
    // The two elements of that name, 0 and 2, are drawn by entries 1, 2 and 4: 2 + 4 + 16 = 0x16.
    // The body, element 1, has entries 0 and 3: 1 + 8 = 0x9.
    EXPECT_EQ(VIS_GetElementMaskFromName(&v, "wheel"), 0x16u) << "entries 1, 2 and 4, case ignored";
    EXPECT_EQ(VIS_GetElementMaskFromName(&v, "body"), 0x9u);
    EXPECT_EQ(VIS_GetElementMaskFromName(&v, "door"), 0u);
    static const char kName[] = "Body";
    // The text is passed as the word of its address, and a zero word is the same as no text.
    EXPECT_EQ(Call<int32_t>(&v, Vis(406), Word(kName)), 0x9) << "a script text";
    EXPECT_EQ(Call<int32_t>(&v, Vis(406), 0u), 0) << "no text";
}

// Viewport 0's camera is the kernel's at the origin looking along +z.
TEST_F(VisualLibrary, TheRectangleIsTheGeometrysBoxPlacedByItsOwnerAndProjected) {
    OBJ* o = Make();
    auto* v = new VIS_VisualModifier;
    ASSERT_TRUE(OBJ_AddComponent(o, v));
    // Filled with 7 beforehand, a value none of the results below has, so a refused call that
    // still wrote something is noticed.
    Vector3 lo{7, 7, 7}, hi{7, 7, 7};
    EXPECT_EQ(VIS_BVView3Dto2DRect(v, 0, &lo, &hi), 0) << "no geometry";
    EXPECT_EQ(lo.x, 7.0f) << "nothing written";
    ASSERT_NE(GiveGeometry(*v, 0x0F0018C8, {-1, -1, -1}, {1, 1, 1}), nullptr);
    OBJ_SetMatrix(o, At({0, 0, 10}), true, true);
    EXPECT_EQ(VIS_BVView3Dto2DRect(v, 0, &lo, &hi), 1);
    // x is a fraction of the viewport with 0.5 in the middle, which is why the two sides add up to
    // 1. z is not scaled: it is the depth, 9 and 11 for a box of half-size 1 at distance 10.
    EXPECT_LT(lo.x, 0.5f);
    EXPECT_GT(hi.x, 0.5f);
    EXPECT_NEAR(lo.z, 9.0f, 1e-4f) << "the box's near face at the owner's place";
    EXPECT_NEAR(hi.z, 11.0f, 1e-4f);
    EXPECT_NEAR(lo.x + hi.x, 1.0f, 1e-4f) << "centred";
    // The script form gets its two vectors by value here, so only the answer is checked.
    EXPECT_EQ(Call<int32_t>(v, Vis(25), int32_t(0), Vector3{}, Vector3{}), 1);
    OBJ_SetMatrix(o, At({0, 0, -10}), true, true);
    EXPECT_EQ(Call<int32_t>(v, Vis(25), int32_t(0), Vector3{}, Vector3{}), 0) << "behind the camera";
    // The successful call above wrote to lo, so it needs its mark again before the refused
    // viewports are tried.
    lo = {7, 7, 7};
    for (int32_t outside : {-1, 4, 10, 1000}) {
        EXPECT_EQ(VIS_BVView3Dto2DRect(v, outside, &lo, &hi), 0) << outside;
        EXPECT_EQ(lo.x, 7.0f) << "viewport " << outside << ": not read, nothing written";
    }
}

}  // namespace

namespace {

// A local box in the geometry's own space: the owner's place and turn never
// move it, and a level set answers with its first level's.
TEST_F(VisualLibrary, TheLocalBoxIsTheGeometrysOwnOrItsFirstLevelsAndTheOwnerNeverMovesIt) {
    OBJ* o = Make();
    auto* v = new VIS_VisualModifier;
    ASSERT_TRUE(OBJ_AddComponent(o, v));
    BoundingBoxData box;
    EXPECT_FALSE(v->GetLocalBoundingVolume(&box)) << "no geometry";
    // The owner is turned and moved before the bounds are read, so a box wrongly placed in the
    // world would differ from the one expected below.
    TurnAndMove(o);
    ASSERT_NE(GiveGeometry(*v, 0x0F0018C9, {-1, 2, 0}, {3, 4, 8}), nullptr);
    mth::Box local;
    OBJ_GetLocalBounds(o, local);
    const Vector3 mn{-1, 2, 0}, mx{3, 4, 8};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((&local.minimum.x)[i], (&mn.x)[i], 1e-5f) << i;
        EXPECT_NEAR((&local.maximum.x)[i], (&mx.x)[i], 1e-5f) << i;
    }
    EXPECT_NEAR(local.centre.z, 4.0f, 1e-5f);

    // A level set of two levels: the first one's box, not the second's.
    Z3D_geometric* own = v->instance.resource->kind == Z3D_VisualResource::KindGeometry
                             ? static_cast<Z3D_geometric*>(v->instance.resource)
                             : nullptr;
    ASSERT_NE(own, nullptr);
    // This geometry and the level set are locals, while the visual belongs to the object and
    // outlives them. The links between them must be undone before the block ends.
    Z3D_geometric coarse;
    coarse.boundingVolume = BV_NewOOBox({-9, -9, -9}, {9, 9, 9});
    Z3D_lod levels;
    levels.levels[0] = own;
    levels.levels[1] = &coarse;
    // The second level is the selected one, and the first level's box is still the answer, so the
    // local bounds do not change as the level of detail does.
    levels.selected = 1;
    // Assigned directly and not through SetGeometry: the set is put in for a moment only, and own
    // goes back in its place at the end.
    v->instance.resource = &levels;
    ASSERT_TRUE(v->GetLocalBoundingVolume(&box));
    EXPECT_EQ(box.maximum.z, 8.0f);
    // An empty first level gives no box, even though the second level has one; there is no search
    // further down.
    levels.levels[0] = nullptr;
    EXPECT_FALSE(v->GetLocalBoundingVolume(&box)) << "no first level";
    levels.levels[1] = nullptr;
    // The levels are emptied and the real geometry put back, so that neither the visual nor the
    // level set is left pointing at something that goes away first.
    v->instance.resource = own;
}

// Records the float and vector settings it is handed.
class RecordingModifier final : public Z3D_ModifierKind<RecordingModifier, 9> {
public:
    Z3D_GeometryModifier* Load(StreamReader&, void*) override { return nullptr; }
    Z3D_GeometryModifier* Clone() override { return nullptr; }
    void SetObjectFloat(Z3D_Visual* object, uint32_t id, float value) override {
        // A float is kept as the x of a vector with zeros behind it, so that one list serves both
        // settings and the test can tell them apart by y and z.
        calls.push_back({object, id, {value, 0, 0}});
    }
    void SetObjectVector(Z3D_Visual* object, uint32_t id, const Vector3& value) override {
        calls.push_back({object, id, value});
    }
    struct Call {
        Z3D_Visual* object;
        uint32_t id;
        Vector3 value;
    };
    std::vector<Call> calls;
};

// Same layout as the ids above, index high and type low: 0x3A9EFFFF and 0x3AA0FFFF. Their type
// half is 0xFFFF and not a single component type's key.
constexpr uint32_t MdfSetf = ((0x3A9Au + 4) << 16) | 0xFFFFu, MdfSetv = ((0x3A9Au + 6) << 16) | 0xFFFFu;

class VisualSettings : public VisualLibrary {
protected:
    void SetUp() override {
        // The visual library's setup runs first, as it brings up the fixture the second
        // registration needs; the inherited TearDown serves for both.
        VisualLibrary::SetUp();
        MDF_RegisterLibrary();
    }
    // MDF_Setf or MDF_Setv on the visual: the id as its two halves, low first.
    void Set(VIS_VisualModifier& v, bool vector, uint32_t id, const Vector3& value) {
        // The id 0x0100ABCD goes in as 0xABCD and 0x0100. Passing the low half first matters,
        // since the other way round the top byte would be taken from the wrong half.
        const int32_t low = int32_t(id & 0xFFFFu), high = int32_t(id >> 16);
        if (vector)
            Call<std::nullptr_t>(&v, MdfSetv, low, high, value);
        else
            Call<std::nullptr_t>(&v, MdfSetf, low, high, value.x);
    }
};

TEST_F(VisualSettings, GeometryModifierSettingsGoToItsFirstModifierWithTheInstance) {
    for (bool vector : {false, true}) {
        SCOPED_TRACE(vector ? "MDF_Setv" : "MDF_Setf");
        VIS_VisualModifier v;
        Set(v, vector, 0x01000002, {1, 1, 1});  // no geometry: nothing to hand it to
        // Both passes run within one fixture and so against the same loader, which is why the two
        // geometries get different keys.
        Z3D_geometric* g = GiveGeometry(v, vector ? 0x0F0018D0 : 0x0F0018CA, {-1, -1, -1}, {1, 1, 1});
        ASSERT_NE(g, nullptr);
        // A geometry without modifiers must take the setting quietly too, as the visual without a
        // geometry did above.
        Set(v, vector, 0x01000002, {1, 1, 1});  // no modifier yet
        auto* first = new RecordingModifier;
        auto* second = new RecordingModifier;
        g->AppendModifier(first);
        g->AppendModifier(second);
        Set(v, vector, 0x0100ABCD, {2.5f, -1, 7});
        // A top byte of 2 or 0 does not address geometry modifiers, so neither of these two calls
        // may reach the recorder.
        Set(v, vector, 0x0200ABCD, {3, 3, 3});
        Set(v, vector, 0x0000ABCD, {3, 3, 3});
        // The byte below the top one is dropped: 0x01FF0007 is still a modifier setting and
        // arrives as id 7.
        Set(v, vector, 0x01FF0007, {4, 5, 6});
        ASSERT_EQ(first->calls.size(), 2u) << "only ids with 1 in the top byte";
        // The visual's instance is handed along because a geometry, and with it the modifier, may
        // be shared; the modifier needs to know whose setting it is.
        EXPECT_EQ(first->calls[0].object, &v.instance);
        EXPECT_EQ(first->calls[0].id, 0xABCDu);
        EXPECT_EQ(first->calls[0].value.x, 2.5f);
        EXPECT_EQ(first->calls[0].value.z, vector ? 7.0f : 0.0f);
        EXPECT_EQ(first->calls[1].id, 0x7u) << "the low 16 bits";
        EXPECT_EQ(first->calls[1].value.y, vector ? 5.0f : 0.0f);
        // The setting stops at the first modifier, even though the second would accept it just as
        // well.
        EXPECT_TRUE(second->calls.empty());
    }
}

// A script's vector reaches the spring of the visual's geometry: the
// gravity set for this visual is what its next step falls by, while the
// spring's own model keeps its gravity for the others.
TEST_F(VisualSettings, AScriptsVectorSetsTheGravityAndWindOfTheVisualsSpring) {
    VIS_VisualModifier v;
    Z3D_geometric* g = GiveGeometry(v, 0x0F0018D1, {0, 0, 0}, {2, 0, 0});
    ASSERT_NE(g, nullptr);
    g->points = {{0, 0, 0}, {2, 0, 0}};
    auto* spring = new Z3D_SpringModifier;
    spring->flags = Z3D_SpringModifier::Gravity | Z3D_SpringModifier::PositionBased;
    // Without damping the step has a simple closed result, which is checked below.
    spring->model.damping = 0;
    spring->masses = {2, 0};
    g->AppendModifier(spring);
    v.instance.worldMatrix = mth::Matrix4::Identity();
    // Creates the spring state for this instance. The settings that follow are written to that
    // state, so it has to exist before them.
    ASSERT_NE(spring->AddObject(&v.instance), nullptr);
    Set(v, true, 0x01000001, {0, 0, -4});
    Set(v, true, 0x01000002, {3, 0, 0});
    Set(v, true, 0x01000003, {9, 9, 9});  // no such id: nothing
    const Z3D_SpringObjectState* state = spring->FindState(&v.instance);
    EXPECT_EQ(state->model.gravity.z, -4.0f);
    EXPECT_EQ(state->model.wind.x, 3.0f);
    EXPECT_EQ(spring->model.gravity.z, -1.0f) << "the model keeps its own";
    SYS_ResetFrameTimer();
    // Gives the step its length: dt is 0.5, so dt^2 in the check below is 0.25.
    SYS_BeginFrameTime(0.5f);
    published->renderer.frameCounter = 10;
    // Begin loads the geometry's points into the modifier input, which the spring then changes;
    // the results are read from there and not from g->points.
    Z3D_GetModifierInput().Begin(*g);
    g->ApplyModifiers(&v.instance, &v.instance.worldMatrix);
    // Element 2 is the z of the first point, which started at 0: -4 / 2 x 0.25 = -0.5. With the
    // model's own gravity of -1 it would be -0.125, so the value shows whose gravity was used.
    EXPECT_FLOAT_EQ(Z3D_GetModifierInput().points[2], -0.5f) << "g / m x dt^2 with the script's gravity";
    EXPECT_EQ(Z3D_GetModifierInput().points[5], 0.0f) << "mass 0 is pinned";
    // The frame timer is shared by the process, so the half-second step is not left behind for
    // other tests.
    SYS_ResetFrameTimer();
}

TEST_F(VisualLibrary, ReinitResetsTheInstancesMorphChannels) {
    VIS_VisualModifier v;
    // A visual without a geometry has no channels, and Reinit must cope with that.
    v.Reinit();  // nothing to reset
    Z3D_geometric* g = GiveGeometry(v, 0x0F0018CB, {-1, -1, -1}, {1, 1, 1});
    ASSERT_NE(g, nullptr);
    auto* morph = new Z3D_MorphModifier;
    g->AppendModifier(morph);
    // Channel 3 gets target 0 at full weight; 0 is a real target, so a reset to 0 instead of -1
    // would leave the morph in place.
    VIS_GOMMorphTargetSet(&v, morph, 3, 0, 1.0f);
    VIS_GOMMorphFactorSet(&v, morph, 0.5f);
    v.Reinit();
    const Z3D_MorphChannels* c = Z3D_FindMorphChannels(&v.instance, morph);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->targets[3], -1);
    EXPECT_EQ(c->weights[3], 0.0f);
    // The factor goes back to 1, not to 0: it scales the whole morph, and targets set after a
    // Reinit are to show at their full weights.
    EXPECT_EQ(c->factor, 1.0f);
}

}  // namespace
