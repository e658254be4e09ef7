// The camera and path-graph rows of the core library, called from
// assembled scripts: viewport cameras, camera effects, graphs and paths.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "anim/animation/MatrixEffect.h"
#include "core/Ptr32.h"
#include "kernel/EngineKernel.h"
#include "script/lib/CameraLib.h"
#include "script/lib/PathGraphLib.h"
#include "script/lib/Tasks.h"
#include "script/tests/LibraryTestKit.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"

namespace scrtest {
namespace {

using mth::Vector3;

// Fixture for library calls made from small assembled scripts. A test adds its programs, calls
// Open, then loads and updates a component once. The script leaves its results in numbered 4-byte
// variables, which the test reads back with IntVar, WordVar or VecVar. Objects made by Placed
// belong to the fixture until TearDown.
class LibraryScriptTest : public ScriptTest {
protected:
    // Loads program n, writes words into its variables, runs one update.
    SCR_Component* RunWith(uint32_t n, const std::vector<std::pair<uint32_t, uint32_t>>& words) {
        SCR_Component* c = Load(n);
        if (!c) return nullptr;
        // The index counts 4-byte words, so word 20 lands at byte 80; it must lie within the
        // variables the program declares. The words go in between the load and the update, because
        // the script reads them during that one update.
        for (const auto& [index, word] : words) std::memcpy(c->currentArea + 4 * index, &word, 4);
        SCR_UpdateInstance(c);
        return c;
    }
    static uint32_t Bits(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
    // Three consecutive words make one vector: index 4 reads words 4, 5 and 6. This is why the
    // scripts below space their vector results three apart.
    static Vector3 VecVar(const SCR_Component* c, uint32_t index) {
        return {FloatOf(WordVar(c, index)), FloatOf(WordVar(c, index + 1)), FloatOf(WordVar(c, index + 2))};
    }
    // A registered object placed with the given axes.
    OBJ* Placed(const Vector3& x, const Vector3& y, const Vector3& z, const Vector3& position) {
        OBJ* o = OBJ_Create();
        EXPECT_NE(o, nullptr);
        EXPECT_EQ(OBJ_InitEmpty(o, 0), 1u);
        mth::Transform& t = o->Current();
        mth::MTH_TransformSetIdentity(t);
        t.rotation.SetRow(0, x);
        t.rotation.SetRow(1, y);
        t.rotation.SetRow(2, z);
        // The axes are expected at unit length, so the scaled matrix equals the rotation.
        t.scaled = t.rotation;
        t.position = position;
        // The transform was written by hand and is complete, so the object must not stay marked as
        // needing an update.
        o->status &= ~OBJ_S_Dirty;
        // Registration is what lets a script pass this object's address: the camera calls below
        // ignore an address that is not registered.
        WOR_RegisterObject(o);
        objects_.push_back(o);
        return o;
    }
    void TearDown() override {
        // The objects go before the base fixture is torn down, while the world they are registered
        // in still stands.
        for (OBJ* o : objects_) OBJ_Destroy(o, false, true);
        objects_.clear();
        ScriptTest::TearDown();
    }
    std::vector<OBJ*> objects_;
};

void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// ---- cameras ----

TEST_F(LibraryScriptTest, FocalValuesAreKeptWithinTheirRange) {
    struct Case {
        float given, stored;
    } cases[] = {{5.0f, 2.8f}, {0.01f, 0.05f}, {1.0f, 1.0f}, {2.8f, 2.8f}, {-3.0f, 0.05f}};
    uint32_t n = 0;
    for (const Case& c : cases) {
        // One program per case: 7301 stores the value on viewport 1 and 7316 reads it back into
        // v0. The programs are numbered in case order, and the second loop counts from 1 again to
        // match them.
        AddProgram(++n, All({Call(7301, {I(1), F(c.given)}), Assign(0, Call(7316, {I(1)}))}));
    }
    Open();
    n = 0;
    for (const Case& c : cases) {
        SCR_Component* s = Run(++n);
        EXPECT_FLOAT_EQ(FloatOf(WordVar(s, 0)), c.stored) << c.given;
        // Reading the field itself shows that the value is limited when stored and not just when
        // read: 5.0 is held as 2.8, and both 0.01 and -3.0 as 0.05.
        EXPECT_FLOAT_EQ(ENG_GetViewport(1)->fieldOfView, c.stored);
    }
}

TEST_F(LibraryScriptTest, AnObjectsAxesBecomeTheCameraOfAViewport) {
    // v0 holds the object's address; the five vectors fill v1 to v15, three words each.
    AddProgram(1, All({Call(7300, {I(2), Var(0)}), AssignVector(1, Call(7310, {I(2)})),
                       AssignVector(4, Call(7311, {I(2)})), AssignVector(7, Call(7309, {I(2)})),
                       AssignVector(10, Call(7314, {I(2)})), AssignVector(13, Call(7303, {I(2), V(1, 2, 3)}))}));
    AddProgram(2, Call(7300, {I(2), Var(0)}));
    Open();
    // A quarter turn about z, still right-handed. No horizontal axis matches its identity
    // counterpart, so a swapped or untouched row shows up in the comparisons.
    const Vector3 x{0, 1, 0}, y{-1, 0, 0}, z{0, 0, 1}, p{1, 2, 3};
    OBJ* o = Placed(x, y, z, p);
    // Cleared first, so that the camera flag checked below can only have been raised by this run.
    ENG_GetKernel()->flags = 0;
    SCR_Component* s = RunWith(1, {{0, PTR32_Encode(o)}});
    EXPECT_EQ(VecVar(s, 1), y) << "the sight is the object's y axis";
    EXPECT_EQ(VecVar(s, 4), z) << "the banking its z axis";
    EXPECT_EQ(VecVar(s, 7), x);
    EXPECT_EQ(VecVar(s, 10), p);
    // Worked out: (0,1,0) + (-2,0,0) + (0,0,3) = (-2,1,3). The object's position (1,2,3) is not
    // added, so the call turns a direction and not a point.
    EXPECT_EQ(VecVar(s, 13), x * 1.0f + y * 2.0f + z * 3.0f) << "local x right, y forward, z up";
    EXPECT_TRUE(ENG_GetKernel()->flags & ENG_CameraMatrixSet);
    const ENG_Viewport* v = ENG_GetViewport(2);
    ExpectNear(mth::MTH_MulPoint(p, v->viewMatrix), Vector3());  // the view matrix is the inverse
    // An address that names no registered object changes nothing.
    const mth::Matrix4 before = v->camMatrix;
    static uint32_t bogus[8] = {};
    // The address is real and not null, so it is the lack of a registration that makes the call do
    // nothing.
    SCR_Component* t = RunWith(2, {{0, PTR32_Encode(bogus)}});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::memcmp(&before, &v->camMatrix, sizeof before), 0);
}

TEST_F(LibraryScriptTest, FlagsRectanglesZoomAndRatio) {
    // The arguments of 7305 are the viewport, the mask to set and the mask to clear. The calls run
    // in order on viewport 0, so each result depends on the flags the earlier calls left.
    AddProgram(1, All({Call(7305, {I(0), I(4), I(4)}), Assign(0, Call(7306, {I(0)})),
                       Call(7305, {I(0), I(1), I(6)}), Assign(1, Call(7307, {I(0)})),
                       Call(7304, {I(0), F(0.25f), F(0.5f), F(0.5f), F(0.0f)}),
                       Assign(2, Call(7321, {I(0)})), Call(7317, {I(0), F(3.5f)}),
                       Assign(3, Call(7318, {I(0)})), Call(7319, {I(9)}),
                       // Viewports outside 0..3: nothing read or written.
                       Call(7305, {I(7), I(1), I(0)}), Assign(4, Call(7306, {I(-1)})),
                       AssignVector(5, Call(7310, {I(4)}))}));
    Open();
    ENG_GetViewport(0)->flags = 0x10;
    SCR_Component* s = Run(1);
    // Start 0x10, set 4, clear 4: clearing first leaves 0x10 and setting then gives 0x14. The
    // other order would end at 0x10.
    EXPECT_EQ(IntVar(s, 0), 0x14) << "the clear mask goes before the set mask";
    // From 0x14, clearing 6 leaves 0x10 and setting 1 gives 0x11.
    EXPECT_EQ(IntVar(s, 1), 0x11);
    // The rectangle has width 0.5 and height 0, so a ratio would divide by zero; -1 is the answer
    // instead.
    EXPECT_FLOAT_EQ(FloatOf(WordVar(s, 2)), -1.0f) << "no height";
    EXPECT_FLOAT_EQ(FloatOf(WordVar(s, 3)), 3.5f);
    const float* r = ENG_GetViewport(0)->rect;
    EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{0.25f, 0.5f, 0.5f, 0.0f}));
    // Viewports -1 and 4 lie just outside the range on either side; the reads answer 0 and a zero
    // vector.
    EXPECT_EQ(IntVar(s, 4), 0);
    EXPECT_EQ(VecVar(s, 5), Vector3());
}

TEST_F(LibraryScriptTest, ProjectionIsRelativeToTheViewportAndUnprojectionInvertsIt) {
    Open();
    ENG_Viewport* v = ENG_GetViewport(0);
    mth::Matrix4 camera = mth::Matrix4::Identity();
    // The rows are right, down, sight and position: this camera stands at (5,0,0) and looks along
    // +y with z up.
    camera.SetRow(0, {1, 0, 0});
    camera.SetRow(1, {0, 0, -1});
    camera.SetRow(2, {0, 1, 0});
    camera.SetRow(3, {5, 0, 0});
    v->camMatrix = camera;
    // Both matrices are set by hand here, so they have to be kept as each other's inverse.
    v->viewMatrix = mth::MTH_Matrix4InvertOrtho(camera);
    Vector3 out;
    const Vector3 ahead{5, 10, 0};
    CAM_View3Dto2D(0, &ahead, &out);
    EXPECT_EQ(out, Vector3()) << "a viewport the renderer has not set up projects nothing";
    // A nonzero target is what makes the viewport count as set up; the same call now gives a
    // result.
    v->target = 1;
    CAM_View3Dto2D(0, &ahead, &out);
    // The point is 10 units straight ahead of the eye, hence the middle of the screen and a depth
    // of 10.
    ExpectNear(out, {0.5f, 0.5f, 10.0f});
    const Vector3 behind{5, -4, 0};
    CAM_View3Dto2D(0, &behind, &out);
    // A point 4 units behind the eye has no place on the screen: x and y take one fixed huge value
    // and the depth is not positive.
    EXPECT_EQ(out.x, 2147483648.0f);
    EXPECT_EQ(out.y, 2147483648.0f);
    EXPECT_LE(out.z, 0.0f);
    // The points have y above 0 and so lie in front of the camera. The round trip works because
    // the flat point keeps its depth in z.
    for (const Vector3& p : {Vector3{7, 10, 1}, Vector3{2, 3, -1}, Vector3{5.5f, 100, 20}}) {
        Vector3 flat, back;
        CAM_View3Dto2D(0, &p, &flat);
        CAM_View2Dto3D(0, &flat, &back);
        ExpectNear(back, p, 1e-3f);
    }
    // Right of the sight is right on the screen, up is up (y grows downwards).
    const Vector3 right{6, 10, 0}, up{5, 10, 1};
    CAM_View3Dto2D(0, &right, &out);
    EXPECT_GT(out.x, 0.5f);
    CAM_View3Dto2D(0, &up, &out);
    EXPECT_LT(out.y, 0.5f);
}

// ---- camera effects ----

TEST_F(LibraryScriptTest, EffectIdsAreListPlacesAndADestroyMovesTheLastIntoTheHole) {
    // The creates give places 0, 1 and 2. Destroying 0 moves the shake from place 2 into place 0,
    // so an id a script kept can come to name another effect or none. The refused ids come
    // afterwards and must leave the two remaining effects alone.
    AddProgram(1, All({Assign(0, Call(7400)), Assign(1, Call(7406)),
                       Assign(2, Call(7413)), Call(7401, {I(0)}),
                       // Ids that are not in the list are refused.
                       Call(7414, {I(5)}), Call(7404, {I(-1), I(3)}), Call(7405, {I(9), F(0), F(1), I(0)})}));
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(IntVar(s, 0), 0);
    EXPECT_EQ(IntVar(s, 1), 1);
    EXPECT_EQ(IntVar(s, 2), 2);
    GrowArray& list = ENG_GetKernel()->cameraEffects;
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Get<ANI_MatrixEffect*>(0)->Type(), uint32_t(ANI_EffectShake));
    EXPECT_EQ(list.Get<ANI_MatrixEffect*>(1)->Type(), uint32_t(ANI_EffectRumble));
}

TEST_F(LibraryScriptTest, EffectSettersCapWhereTheyShouldAndAnyApplyNameAdvancesAnyEffect) {
    // The rumble is created first and gets id 0, the shake id 1; the literal ids in the later
    // calls rely on that order.
    AddProgram(1, All({Assign(0, Call(7406)), Assign(1, Call(7413)),
                       Call(7410, {I(0), I(150), I(-5)}), Call(7411, {I(0), I(101), I(7)}),
                       Call(7408, {I(0), F(1), F(2), F(3)}), Call(7409, {I(0), F(4), F(5), F(6)}),
                       Call(7415, {I(1), I(0), I(1), I(0), I(9)}), Call(7418, {I(1), I(150)}),
                       Call(7416, {I(1), F(1), F(2), F(3), F(4)}), Call(7417, {I(1), F(5), F(6), F(7), F(8)}),
                       Call(7419, {I(1), V(1, 0, 0)}),
                       // t beyond the duration: nothing moves.
                       Call(7412, {I(0), F(2.0f), F(1.0f), I(0)}), Call(7405, {I(1), F(3.0f), F(1.0f), I(0)})}));
    Open();
    ENG_Viewport* v = ENG_GetViewport(0);
    // Taken before the script runs, so the comparison further down covers the setters as well as
    // the two apply calls with t past the duration.
    const mth::Matrix4 before = v->camMatrix;
    SCR_Component* s = Run(1);
    GrowArray& list = ENG_GetKernel()->cameraEffects;
    const auto* rumble = ANI_EffectAs<ANI_RumbleEffect>(list.Get<ANI_MatrixEffect*>(uint32_t(IntVar(s, 0))));
    const auto* shake = ANI_EffectAs<ANI_ShakeEffect>(list.Get<ANI_MatrixEffect*>(uint32_t(IntVar(s, 1))));
    ASSERT_TRUE(rumble && shake);
    EXPECT_EQ(rumble->fadeInPercent, 100);
    EXPECT_EQ(rumble->fadeOutPercent, -5) << "no lower bound";
    EXPECT_EQ(rumble->randomPercent, 100);
    EXPECT_EQ(rumble->noisePercent, 7);
    EXPECT_EQ(rumble->frequencies, Vector3(1, 2, 3));
    EXPECT_EQ(rumble->amplitudes, Vector3(4, 5, 6));
    // The switches 0, 1, 0, 9 stand for bits 0 to 3, and any nonzero value counts as on: 2 + 8 =
    // 0xA.
    EXPECT_EQ(shake->flags, 0xAu) << "bits 1 and 3 set, 0 and 2 cleared";
    EXPECT_EQ(shake->randomPercent, 150) << "not capped";
    EXPECT_EQ(shake->frequencies[3], 4.0f);
    EXPECT_EQ(shake->amplitudes[0], 5.0f);
    EXPECT_EQ(shake->axis, Vector3(1, 0, 0));
    EXPECT_EQ(std::memcmp(&before, &v->camMatrix, sizeof before), 0);
    // A setter of one class given another class's id does nothing.
    CAM_ShakeAxisSet(IntVar(s, 0), nullptr);
    // The ids are crossed on purpose. The nines would show up in the amplitudes checked below if
    // either setter wrote to the wrong class.
    CAM_RumbleAmplitudesSet(IntVar(s, 1), 9, 9, 9);
    CAM_OrientToBlendSet(IntVar(s, 1), 7);
    EXPECT_EQ(shake->amplitudes[0], 5.0f);
    EXPECT_EQ(rumble->amplitudes, Vector3(4, 5, 6));
}

TEST_F(LibraryScriptTest, TurningTowardsAnAimLooksAtItWithZUp) {
    // v0 takes the effect's id and v1 holds the aim's address. With a blend of 0 percent the turn
    // is already complete at t = 0.5, which the first three checks rely on.
    AddProgram(1, All({Assign(0, Call(7400)), Call(7402, {Var(0), Var(1)}),
                       Call(7404, {Var(0), I(0)}), Call(7405, {Var(0), F(0.5f), F(1.0f), I(0)}),
                       AssignVector(2, Call(7310, {I(0)})), AssignVector(5, Call(7309, {I(0)})),
                       AssignVector(8, Call(7311, {I(0)}))}));
    Open();
    OBJ* aim = Placed({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0});
    SCR_Component* s = RunWith(1, {{1, PTR32_Encode(aim)}});
    ExpectNear(VecVar(s, 2), {1, 0, 0});
    // With the sight on +x and up on +z, right is sight cross up, which is (0,-1,0).
    ExpectNear(VecVar(s, 5), {0, -1, 0});
    ExpectNear(VecVar(s, 8), {0, 0, 1});
    // Halfway through a 100 % blend the turn is halfway.
    ENG_Viewport* v = ENG_GetViewport(0);
    v->camMatrix = mth::Matrix4::Identity();
    v->camMatrix.SetRow(1, {0, 0, -1});
    v->camMatrix.SetRow(2, {0, 1, 0});
    auto* e = ANI_EffectAs<ANI_OrientToEffect>(ENG_GetKernel()->cameraEffects.Get<ANI_MatrixEffect*>(0));
    ASSERT_NE(e, nullptr);
    // The blend now takes the whole duration. Sight goes from +y to +x, 90 degrees, so at 0.5 of
    // 1.0 it has turned 45 degrees and both components are the square root of 0.5.
    e->blendPercent = 100;
    CAM_OrientTo(0, 0.5f, 1.0f, 0);
    const float h = std::sqrt(0.5f);
    ExpectNear(v->camMatrix.Row(2), {h, h, 0}, 1e-3f);
    // An aim that is not a registered object turns nothing.
    const mth::Matrix4 before = v->camMatrix;
    static uint32_t bogus[8] = {};
    e->aimScript = PTR32_Encode(bogus);
    CAM_OrientTo(0, 0.5f, 1.0f, 0);
    EXPECT_EQ(std::memcmp(&before, &v->camMatrix, sizeof before), 0);
}

TEST_F(LibraryScriptTest, RumbleAndShakeStayRigidAndFadeIn) {
    Open();
    ANI_SetRandomSource([] { return 0.5f; });  // no variation
    ENG_Viewport* v = ENG_GetViewport(0);
    const int32_t rumble = CAM_RumbleCreate();
    const int32_t shake = CAM_ShakeCreate();
    CAM_OrientTo(rumble, 0.0f, 1.0f, 0);
    EXPECT_EQ(v->camMatrix.Row(2), Vector3(0, 0, 1)) << "the fade-in starts at nothing";
    // The camera is not reset between steps, so any stretch or skew would carry over into the next
    // check. Unit rows and a right angle between right and sight show the matrix stays a rotation.
    for (int32_t id : {rumble, shake}) {
        for (float t : {0.02f, 0.3f, 0.7f, 0.99f}) {
            CAM_OrientTo(id, t, 1.0f, 0);
            const mth::Matrix4& m = v->camMatrix;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(MTH_Norm(m.Row(i)), 1.0f, 1e-4f) << id << " " << t;
            EXPECT_NEAR(mth::MTH_Dot(m.Row(0), m.Row(2)), 0.0f, 1e-4f);
        }
    }
    EXPECT_NE(v->camMatrix.Translation(), Vector3()) << "the shake moves the camera along its axis";
    // The random source is shared state, so the constant one must not outlast this test.
    ANI_SetRandomSource(nullptr);
}

// ---- path graphs ----

// Three nodes: 0 -> 1 (cost 1), 0 -> 2 (cost 5.7), 1 -> 2 (cost 1.2).
std::vector<std::pair<uint32_t, uint32_t>> GraphArrays() {
    auto bits = [](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    };
    // Words 0 and 1 are node 0's targets and 2 and 3 their costs; word 4 is node 1's target and 5
    // its cost. Costs travel as float bits.
    return {{0, 1}, {1, 2}, {2, bits(1.0f)}, {3, bits(5.7f)}, {4, 2}, {5, bits(1.2f)}};
}
Code BuildGraph() {
    // Nodes are numbered in the order they are added, and node 0 links to 1 and 2 before they
    // exist, so the order of these calls matters. Node 2 has no links, so its array arguments
    // supply nothing.
    return All({Assign(10, Call(8908, {I(0), V(0.9f, -1.9f, 0), I(2), Var(0, 2), Var(2, 2)})),
                Assign(11, Call(8908, {I(0), V(1, 0, 0), I(1), Var(4), Var(5)})),
                Assign(12, Call(8908, {I(0), V(2, 0, 0), I(0), Var(6), Var(6)}))});
}

TEST_F(LibraryScriptTest, ShortestPathsRunOnLockedGraphsAndAreCollectedOnce) {
    AddProgram(1,
               All({BuildGraph(), Assign(13, Call(8912)),
                    Assign(14, Call(8911, {I(0), Var(13), I(0), I(2)})), Call(8917, {I(0), I(1)}),
                    Assign(15, Call(8911, {I(0), Var(13), I(0), I(2)})),
                    Assign(16, Call(8916, {I(0)})),
                    Assign(17, Call(8911, {I(0), Var(13), I(0), I(2)})),
                    Assign(18, Call(8913, {Var(13), Var(30, 8)})), Assign(19, Call(8916, {I(0)})),
                    Assign(20, Call(8913, {Var(13), Var(30, 8)})), Assign(21, Call(8914, {Var(13)})),
                    Assign(22, Call(8915, {Var(13)})), Call(8910, {I(0), I(0), Var(40, 3)}),
                    Assign(23, Call(8918, {I(0)})),
                    // From 2 nothing leads back to 0.
                    Call(8911, {I(0), Var(13), I(2), I(0)}), Assign(24, Call(8913, {Var(13), Var(30, 8)}))}),
               Ints(8), Ints(64));
    Open();
    // The inputs fill v0 to v5, below the results that start at v10.
    SCR_Component* s = RunWith(1, GraphArrays());
    EXPECT_EQ(IntVar(s, 10), 0);
    EXPECT_EQ(IntVar(s, 11), 1);
    EXPECT_EQ(IntVar(s, 12), 2);
    EXPECT_EQ(IntVar(s, 13), 0);
    EXPECT_EQ(IntVar(s, 14), -1) << "an open graph refuses searches";
    EXPECT_EQ(IntVar(s, 15), 0);
    EXPECT_EQ(IntVar(s, 16), 1);
    EXPECT_EQ(IntVar(s, 17), -1) << "the slot still holds its result";
    EXPECT_EQ(IntVar(s, 18), 3);
    EXPECT_EQ(IntVar(s, 19), 0);
    EXPECT_EQ(IntVar(s, 20), -1) << "collected once";
    EXPECT_EQ(IntVar(s, 21), 0);
    EXPECT_EQ(IntVar(s, 22), 2);
    EXPECT_EQ(VecVar(s, 40), Vector3(0, -1, 0)) << "positions truncated";
    EXPECT_EQ(IntVar(s, 23), 1);
    // A search that finds no path gives length 0, unlike the -1 for a slot with nothing to
    // collect. It also leaves v30 to v32 alone, so the first path can still be checked.
    EXPECT_EQ(IntVar(s, 24), 0) << "no path";
    // The first search's path, destination first: 0 -> 1 -> 2 beats 0 -> 2
    // (cost 2 against 5).
    EXPECT_EQ(IntVar(s, 30), 2);
    EXPECT_EQ(IntVar(s, 31), 1);
    EXPECT_EQ(IntVar(s, 32), 0);
    // Links lie in one array for the whole graph, in node order: 0 and 1 belong to node 0, and 2
    // to node 1.
    const PPF_Graph& g = s->pathGraphs->graphs[0];
    EXPECT_EQ(g.links[1].cost, 5) << "costs truncated";
    EXPECT_EQ(g.links[2].cost, 1);
}

TEST_F(LibraryScriptTest, NodesAddedWhileLockedWaitForTheUnlockAndTheNextUpdate) {
    AddProgram(1, Code());
    Open();
    SCR_Component* c = Load(1);
    const Vector3 p{1, 2, 3};
    const int32_t target = 0;
    const float cost = 1.0f;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PPF_GraphNodeAdd(c, 1, &p, 1, &target, &cost), i);
    EXPECT_EQ(c->pathGraphs->graphs.size(), 2u) << "graph 0 exists, empty and open";
    PPF_GraphLockSet(c, 1, 1);
    // The locked graph keeps its three nodes; the additions go to a separate pending graph that
    // counts from 0 again.
    EXPECT_EQ(PPF_GraphNodeAdd(c, 1, &p, 0, nullptr, nullptr), 0) << "numbered in the pending graph";
    EXPECT_EQ(PPF_GraphNodeAdd(c, 1, &p, 0, nullptr, nullptr), 1);
    const int32_t slot = PPF_PathSlotGet(c);
    // From node 0 to itself: the path is that one node, which is the length collected below.
    EXPECT_EQ(PPF_GraphShortway(c, 1, slot, 0, 0), 0);
    PPF_GraphLockSet(c, 1, 0);
    SCR_CommitPendingData(c);
    EXPECT_EQ(c->pathGraphs->graphs[1].nodes.size(), 3u) << "an uncollected result holds the old graph";
    int32_t path[4];
    EXPECT_EQ(PPF_PathNodesGet(c, slot, path, 4), 1);
    // The graph is unlocked and its result collected, so the pending graph now replaces the old
    // one. It is not appended: two nodes remain, not five.
    SCR_CommitPendingData(c);
    EXPECT_EQ(c->pathGraphs->graphs[1].nodes.size(), 2u);
    EXPECT_EQ(PPF_GraphLockGet(c, 1), 1) << "the commit locks the graph again";
    EXPECT_EQ(c->pathGraphs->graphs[1].pending, nullptr);
}

TEST_F(LibraryScriptTest, ScriptIndicesCountsAndLongPathsAreRefused) {
    // A claimed link count of 1000 with arrays of two entries.
    AddProgram(1, All({Assign(10, Call(8908, {I(0), V(0, 0, 0), I(1000), Var(0, 2), Var(2, 2)})),
                       Assign(11, Call(8908, {I(-1), V(0, 0, 0), I(0), Var(0), Var(0)})),
                       Assign(12, Call(8908, {I(1 << 30), V(0, 0, 0), I(0), Var(0), Var(0)})),
                       Assign(13, Call(8911, {I(0), I(7), I(0), I(0)})),
                       Assign(14, Call(8913, {I(-4), Var(20, 4)})),
                       Assign(15, Call(8914, {I(99)})), Call(8910, {I(0), I(50), Var(20, 3)}),
                       Call(8917, {I(9), I(1)}), Assign(16, Call(8918, {I(9)}))}),
               Ints(8), Ints(32));
    Open();
    // v20 is preset to 77 because two refused calls are given it as their output, so any stray
    // write would change it.
    SCR_Component* s = RunWith(1, {{0, 0}, {1, 0}, {20, 77}});
    EXPECT_EQ(IntVar(s, 10), 0);
    EXPECT_EQ(s->pathGraphs->graphs[0].links.size(), 2u) << "only the arrays' own entries";
    EXPECT_EQ(IntVar(s, 11), -1);
    EXPECT_EQ(IntVar(s, 12), -1);
    // The size also shows that locking graph 9 did not create it.
    EXPECT_EQ(s->pathGraphs->graphs.size(), 1u) << "no graph array of a billion records";
    EXPECT_EQ(IntVar(s, 13), -1) << "a slot that was never made";
    EXPECT_EQ(IntVar(s, 14), -1);
    EXPECT_EQ(IntVar(s, 15), -1);
    EXPECT_EQ(IntVar(s, 20), 77) << "a node that does not exist writes nothing";
    EXPECT_EQ(IntVar(s, 16), 0);

    // A chain of 600 nodes: its path does not fit a slot.
    SCR_Component* c = s;
    for (int32_t i = 0; i < 600; ++i) {
        const Vector3 p{float(i), 0, 0};
        const int32_t next = i + 1;
        const float cost = 1.0f;
        // Each node links to the next; the last, 599, passes a count of 0 so that its link to a
        // node 600 is not taken.
        PPF_GraphNodeAdd(c, 2, &p, i + 1 < 600 ? 1 : 0, &next, &cost);
    }
    PPF_GraphLockSet(c, 2, 1);
    const int32_t slot = PPF_PathSlotGet(c);
    // The search itself is accepted; that the path of 600 nodes is too long only shows as a length
    // of 0 when it is collected. Collecting it also frees the slot for the next search.
    EXPECT_EQ(PPF_GraphShortway(c, 2, slot, 0, 599), 0);
    std::vector<int32_t> path(600, -7);
    EXPECT_EQ(PPF_PathNodesGet(c, slot, path.data(), 600), 0) << "refused, not written past the slot";
    EXPECT_EQ(PPF_GraphShortway(c, 2, slot, 0, 400), 0);
    // From 0 to 400 is 401 nodes, destination first, so the ten entries written run from 400 down
    // to 391. Entry 10 still holds the -7 the vector was filled with.
    EXPECT_EQ(PPF_PathNodesGet(c, slot, path.data(), 10), 401) << "the length, with only 10 entries written";
    EXPECT_EQ(path[0], 400);
    EXPECT_EQ(path[9], 391);
    EXPECT_EQ(path[10], -7);
}

}  // namespace
}  // namespace scrtest
