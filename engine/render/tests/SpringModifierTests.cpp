/*
 * Checks the spring modifier from its stored record to its simulation. The record tests build
 * bytes from one sample layout, load them in both byte orders, cut or damage them, and watch the
 * log when a geometry drops the modifier. The SpringApply tests then step a two-point geometry:
 * each object needs a state, made by AddObject or by preparing the geometry, before a draw moves
 * anything. Draw sets the frame's time and number, applies the modifiers and returns the points of
 * the shared modifier input, while velocities and positions persist in the object's state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "core/FrameTimer.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/RenderLog.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/SpringModifier.h"
#include "ModifierTestKit.h"
#include "testing/GeometryFileBuilder.h"
#include "testing/RendererTestKit.h"

namespace {

using SpringPtr = modkit::Held<Z3D_SpringModifier>;
// Gives null when the record is refused; consumed, when asked for, receives the number of bytes
// read.
SpringPtr LoadRecord(const geob::Bytes& bytes, bool big, uint32_t* consumed = nullptr) {
    return modkit::LoadRecord<Z3D_SpringModifier>(bytes, big, consumed);
}

// The scalar fields mostly differ from one another, so two that trade places show up. The masses
// include a 0, which stands for a pinned point.
geob::SpringLayout Sample(uint32_t version) {
    geob::SpringLayout s;
    s.version = version;
    s.flags = Z3D_SpringModifier::Gravity | Z3D_SpringModifier::PositionBased;
    s.iterations = 3;
    s.group = 7;
    s.include = 0x0F;
    s.exclude = 0x30;
    s.gravity = {0, 0, -9};
    s.wind = {1, 2, 3};
    s.springDamping = 5;
    s.springStiffness = 6;
    s.damping = 7;
    s.windStrength = 8;
    s.inertia = 9;
    s.targetPull = 10;
    s.masses = {1, 0, 2};
    s.springs = {{0, 1, 1.5f}, {1, 2, 2.5f}};
    return s;
}

TEST(SpringRecord, EveryVersionReadsToItsEnd) {
    for (bool big : {false, true})
        for (uint32_t v = 0; v <= 3; ++v) {
            SCOPED_TRACE(testing::Message() << "version " << v << (big ? " big" : ""));
            const geob::Bytes bytes = geob::SpringRecord(Sample(v), big);
            uint32_t consumed = 0;
            SpringPtr m = LoadRecord(bytes, big, &consumed);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(consumed, bytes.size());
            EXPECT_EQ(m->iterations, 3u);
            // The group is stored from version 3 on; older records leave it 0.
            EXPECT_EQ(m->colliderGroup, v > 2 ? 7u : 0u);
            EXPECT_EQ(m->colliderInclude, 0x0Fu);
            EXPECT_EQ(m->colliderExclude, 0x30u);
            EXPECT_EQ(m->model.gravity.z, -9.0f);
            EXPECT_EQ(m->model.wind.y, 2.0f);
            EXPECT_EQ(m->model.springDamping, 5.0f);
            EXPECT_EQ(m->model.springStiffness, 6.0f);
            EXPECT_EQ(m->model.damping, 7.0f);
            EXPECT_EQ(m->model.windStrength, 8.0f);
            EXPECT_EQ(m->model.inertia, 9.0f);
            // Version 0 has no target pull, so the default of 50 stays.
            EXPECT_EQ(m->model.targetPull, v >= 1 ? 10.0f : 50.0f);
            ASSERT_EQ(m->masses.size(), 3u);
            EXPECT_EQ(m->masses[2], 2.0f);
            ASSERT_EQ(m->springs.size(), 2u);
            EXPECT_EQ(m->springs[1].a, 1u);
            EXPECT_EQ(m->springs[1].b, 2u);
            EXPECT_EQ(m->springs[1].restLength, 2.5f);
            EXPECT_TRUE(m->Usable());
            // Records cut short at every third byte, down to none at all, must be refused rather
            // than filled with defaults.
            for (size_t cut = 0; cut < bytes.size(); cut += 3)
                EXPECT_EQ(LoadRecord(geob::Bytes(bytes.begin(), bytes.begin() + long(cut)), big), nullptr) << cut;
        }
}

// The sample of version 3 laid out at the record's byte offsets: the
// writer (the demo's plate goes through it) puts each field there and the
// reader takes it from there.
TEST(SpringRecord, FieldsLieAtTheirBytes) {
    // 76 bytes of header, a count, three 4-byte masses, a count and two 12-byte springs: 120 bytes
    // in all.
    geob::Bytes laid(76 + 4 + 3 * 4 + 4 + 2 * 12, 0);
    // Values are copied in the host's byte order and read back below as little-endian.
    auto u32 = [&](size_t at, uint32_t v) { std::memcpy(&laid[at], &v, 4); };
    auto f32 = [&](size_t at, float v) { std::memcpy(&laid[at], &v, 4); };
    u32(0, 3);
    u32(4, Z3D_SpringModifier::Gravity | Z3D_SpringModifier::PositionBased);
    u32(8, 3);
    u32(12, 7);
    u32(16, 0x0F);
    u32(20, 0x30);
    const float model[] = {0, 0, -9, 1, 2, 3, 5, 6, 7, 8, 9, 10};  // gravity, wind, the six model floats
    // Twelve floats from byte 24 end at byte 71.
    for (size_t i = 0; i < 12; ++i) f32(24 + 4 * i, model[i]);
    // bytes 72 to 75 are skipped
    u32(76, 3);
    f32(80, 1);
    f32(84, 0);
    f32(88, 2);
    u32(92, 2);
    u32(96, 0);
    u32(100, 1);
    f32(104, 1.5f);
    u32(108, 1);
    u32(112, 2);
    f32(116, 2.5f);
    // The writer is compared with the hand-laid bytes, and the reader below is fed those bytes. A
    // mistake made alike in writer and reader therefore cannot cancel out, as it could in a round
    // trip.
    EXPECT_EQ(geob::SpringRecord(Sample(3)), laid);
    uint32_t consumed = 0;
    SpringPtr m = LoadRecord(laid, false, &consumed);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(consumed, laid.size());
    EXPECT_EQ(m->flags, Z3D_SpringModifier::Gravity | Z3D_SpringModifier::PositionBased);
    EXPECT_EQ(m->colliderGroup, 7u);
    EXPECT_EQ(m->colliderExclude, 0x30u);
    EXPECT_EQ(m->model.gravity.z, -9.0f);
    EXPECT_EQ(m->model.wind.x, 1.0f);
    EXPECT_EQ(m->model.springDamping, 5.0f);
    EXPECT_EQ(m->model.damping, 7.0f);
    EXPECT_EQ(m->model.inertia, 9.0f);
    EXPECT_EQ(m->model.targetPull, 10.0f);
    ASSERT_EQ(m->masses.size(), 3u);
    EXPECT_EQ(m->masses[1], 0.0f);
    ASSERT_EQ(m->springs.size(), 2u);
    EXPECT_EQ(m->springs[0].restLength, 1.5f);
    EXPECT_EQ(m->springs[1].b, 2u);
}

TEST(SpringRecord, LaterVersionsAndCountsPastTheDataAreRefused) {
    geob::SpringLayout s = Sample(3);
    s.version = 4;
    EXPECT_EQ(LoadRecord(geob::SpringRecord(s), false), nullptr);
    for (int which = 0; which < 2; ++which) {
        // The count is overstated while the data stays short. At 4 bytes a mass, 0x40000000
        // entries make 2^32 bytes, which is 0 in 32 bits, and at 12 bytes a spring the product
        // wraps to 0 as well; a size check in 32 bits would let both through.
        s = Sample(3);
        (which ? s.storedSprings : s.storedMasses) = 0x40000000;
        EXPECT_EQ(LoadRecord(geob::SpringRecord(s), false), nullptr) << which;
    }
}

// The log sink is a plain function without a context argument, so the lines it receives have to go
// to a global.
std::vector<std::string> g_lines;
void Collect(const char* line) { g_lines.emplace_back(line); }

TEST(SpringRecord, MassesNotOnePerPointOrSpringsPastThePointsDropTheModifier) {
    struct Row {
        const char* what;
        void (*damage)(geob::SpringLayout&);
        bool dropped;
    } rows[] = {
        {"as stored", [](geob::SpringLayout&) {}, false},
        {"a mass too few", [](geob::SpringLayout& s) { s.masses.pop_back(); }, true},
        {"a mass too many", [](geob::SpringLayout& s) { s.masses.push_back(1); }, true},
        {"a spring end past the points", [](geob::SpringLayout& s) { s.springs[0].b = 3; }, true},
        {"no masses, a spring end past the points", [](geob::SpringLayout& s) {
             s.masses.clear();
             s.springs[1].a = 3;
         }, true},
        {"no masses", [](geob::SpringLayout& s) { s.masses.clear(); }, false},
    };
    // Loading by type code needs the modifiers registered first; the matching release is at the
    // end.
    Z3D_RegisterGeometryModifiers();
    const Z3D_LogSink previous = Z3D_SetLogSink(&Collect);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        g_lines.clear();
        geob::SpringLayout layout = Sample(3);
        row.damage(layout);
        const geob::Bytes bytes = geob::SpringRecord(layout);
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, false);
        Z3D_geometric g;
        g.points.resize(3);
        // 0x55 is the key that the log line has to name, written as eight hex digits.
        EXPECT_EQ(Z3D_LoadGeometryModifier(reader, nullptr, Z3D_SpringModifier::Type, g, 0x55),
                  row.dropped ? Z3D_ModifierLoad::Nothing : Z3D_ModifierLoad::Added);
        // A dropped modifier must still be read to its end, or the loader would take the middle of
        // the record for the next type.
        EXPECT_EQ(reader.GetPosition(), bytes.size()) << "read whole: the next type code follows";
        EXPECT_EQ(g.modifiers == nullptr, row.dropped);
        EXPECT_EQ(g_lines.size(), row.dropped ? 1u : 0u);
        if (row.dropped && !g_lines.empty()) {
            EXPECT_NE(g_lines[0].find("00000055"), std::string::npos);
        }
    }
    Z3D_SetLogSink(previous);
    Z3D_ReleaseGeometryModifiers();
}

class SpringApply : public ::testing::Test {
protected:
    // Two free points of mass 1 lie 2 apart on x, with no springs yet. Damping is 0 so that the
    // expected values stay exact, and the timer is reset so that no time from another test enters
    // the first step.
    void SetUp() override {
        SYS_ResetFrameTimer();
        g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
        g->points = {{0, 0, 0}, {2, 0, 0}};
        spring = new Z3D_SpringModifier;
        spring->model.damping = 0;
        spring->masses = {1, 1};
        g->AppendModifier(spring);
        object.SetGeometry(g);
        object.drawn = g;
        object.worldMatrix = mth::Matrix4::Identity();
    }
    void TearDown() override {
        object.SetGeometry(nullptr);
        object.drawn = nullptr;
        g->Release();
        SYS_ResetFrameTimer();
    }
    // Returns the state the object already has, or makes one from the current points. Tests call
    // it both to start the simulation and to look at its results.
    Z3D_SpringObjectState& State() {
        Z3D_SpringObjectState* s = spring->AddObject(&object);
        EXPECT_NE(s, nullptr);
        return *s;
    }
    // One draw in frame `frame` that lasted dt.
    const float* Draw(uint32_t frame, float dt) {
        SYS_BeginFrameTime(dt);
        published.renderer.frameCounter = frame;
        Z3D_GetModifierInput().Begin(*g);
        g->ApplyModifiers(&object, &object.worldMatrix);
        return Z3D_GetModifierInput().points;
    }

    qeltest::PublishedRenderer published;
    Z3D_geometric* g = nullptr;
    Z3D_SpringModifier* spring = nullptr;
    Z3D_GeometricObject object;
};

TEST_F(SpringApply, ObjectsWithoutStateOrModifiersWithoutMassesLeaveThePoints) {
    // Comparing addresses shows that the input still points into the geometry instead of at a
    // simulated copy.
    EXPECT_EQ(Draw(10, 0.5f), &g->points[0].x) << "no state: nothing copied";
    State();
    spring->masses.clear();
    EXPECT_EQ(Draw(11, 0.5f), &g->points[0].x) << "no masses";
}

TEST_F(SpringApply, PositionBasedGravityFallsByMassAndSecondDrawsOfAFrameStandStill) {
    spring->flags = Z3D_SpringModifier::Gravity | Z3D_SpringModifier::PositionBased;
    spring->masses = {2, 0};
    State();
    const float* p = Draw(10, 0.5f);
    EXPECT_FLOAT_EQ(p[2], -0.125f);  // g / m x dt^2 = -0.5 x 0.25
    EXPECT_EQ(p[5], 0.0f) << "mass 0 is pinned";
    EXPECT_EQ(g->points[0].z, 0.0f) << "the geometry keeps its points";
    p = Draw(10, 0.5f);  // the same frame again: dt 0
    EXPECT_FLOAT_EQ(p[2], -0.125f);
    EXPECT_FLOAT_EQ(State().points[0].previous.z, -0.125f) << "previous set equal to the position";
    p = Draw(11, 0.5f);  // Verlet: the fall so far carries on
    // The repeated draw made previous equal to the position, so no velocity is left: -0.125 + 0 -
    // 0.125 = -0.25. Had the speed of the first step survived, the point would be at -0.375.
    EXPECT_FLOAT_EQ(p[2], -0.25f);
}

TEST_F(SpringApply, APinnedPointKeepsItsPlaceWhileTheTargetMovesAndAFreeOneIsPulled) {
    spring->flags = Z3D_SpringModifier::TargetPull | Z3D_SpringModifier::PositionBased;
    spring->masses = {0, 1};
    // The state has to be made before the points move: it starts from the old places, and the
    // moved points become its targets.
    State();
    g->points = {{1, 0, 0}, {3, 0, 0}};  // the animated shape moved
    const float* p = Draw(10, 0.1f);
    // The target of point 0 is now at x = 1, yet with mass 0 it stays at 0.
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_FLOAT_EQ(p[3], 2.5f);  // 2 + (3 - 2) x 50 x 0.01
    EXPECT_EQ(State().points[1].target.x, 3.0f);
}

TEST_F(SpringApply, DistanceConstraintsShareTheCorrectionByMassAndSkipPinnedPairs) {
    spring->flags = Z3D_SpringModifier::PositionBased;
    spring->springs = {{0, 1, 1.0f}};
    State();
    Draw(10, 0.5f);
    // k = (2 - 1) / (2 x 2): each end moves by d x k / 2 towards the other.
    EXPECT_FLOAT_EQ(State().points[0].position.x, 0.25f);
    EXPECT_FLOAT_EQ(State().points[1].position.x, 1.75f);
    // The constraint corrects the state after the input has taken its points, so this draw still
    // shows 0 where the state already holds 0.25.
    EXPECT_EQ(Z3D_GetModifierInput().points[0], 0.0f) << "the input keeps the integrated positions";
    spring->ResetObject(&object);
    // Two pinned ends have no inverse mass to share the correction by; the pair has to be skipped,
    // or the division would be by zero.
    spring->masses = {0, 0};
    Draw(11, 0.5f);
    EXPECT_EQ(State().points[0].position.x, 0.0f);
    EXPECT_EQ(State().points[1].position.x, 2.0f);
}

TEST_F(SpringApply, ForceBasedSpringsPullByStiffness) {
    // Without the PositionBased flag the springs act as forces, and the move shows in the input of
    // the same draw.
    spring->springs = {{0, 1, 1.0f}};
    State();
    const float* p = Draw(10, 0.5f);
    // f = -(1 x 0.6); a0 = d f / h = 0.6, v = a dt = 0.3, x += v dt.
    EXPECT_FLOAT_EQ(p[0], 0.15f);
    EXPECT_FLOAT_EQ(p[3], 1.85f);
    EXPECT_FLOAT_EQ(State().points[1].velocity.x, -0.3f);
    spring->ResetObject(&object);
    // The force-based mode integrates inside its iterations, so with none of them even the
    // stretched spring has no effect.
    spring->iterations = 0;
    p = Draw(11, 0.5f);
    EXPECT_EQ(p[0], 0.0f) << "no iterations: the force-based mode moves nothing";
    EXPECT_EQ(p[3], 2.0f);
}

TEST_F(SpringApply, WindAddsTheSameToEachAxisByTheNormalsShare) {
    spring->flags = Z3D_SpringModifier::Wind;
    // The wind's length drops out: 4 along x acts as the unit direction (1, 0, 0), and the 0.25
    // below is the same on y and z although the wind has no part there.
    spring->model.wind = {4, 0, 0};
    // The normals are set in the state by hand, since this geometry has no triangles to take them
    // from.
    State().points[0].normal = {-1, 0, 0};
    State().points[1].normal = {0, 1, 0};  // across the wind
    SYS_FrameTimer().gameTime = std::numbers::pi_v<float> / 2;  // table sine 1
    // Id 1 sets gravity and 2 the wind. Were 3 taken for the wind, the direction would change and
    // point 1 would no longer lie across it.
    spring->SetObjectVector(&object, 3, {9, 9, 9});  // not an id: nothing
    const float* p = Draw(10, 0.5f);
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(p[c], 0.25f) << c;  // s = 1 x 1 x |-1|, v = 0.5, x += 0.25
        EXPECT_EQ(p[3 + c], c == 0 ? 2.0f : 0.0f) << c;
    }
}

TEST_F(SpringApply, TheFirstInertiaStepSeesTheMoveFromTheOrigin) {
    spring->flags = Z3D_SpringModifier::Inertia | Z3D_SpringModifier::PositionBased;
    // The new state's previous matrix puts the object at the origin, so the jump to x = 10 counts
    // as movement within this step and pushes the points the other way.
    State();
    object.worldMatrix = mth::Matrix4::Identity();
    object.worldMatrix.SetTranslation({10, 0, 0});
    const float* p = Draw(10, 0.5f);
    EXPECT_FLOAT_EQ(p[0], -2.5f);  // a = -10, x 0.25
    // Once the matrix is stored, the next step sees just the movement since this draw.
    EXPECT_EQ(State().previousMatrix, object.worldMatrix);
}

TEST_F(SpringApply, CloneCopiesStatesInReverseAndObjectValuesSetGravityAndWind) {
    Z3D_GeometricObject other;
    State();
    spring->AddObject(&other);
    // These values go into one object's state, which has its own copy of the model; neither the
    // other object nor the modifier's model changes.
    spring->SetObjectVector(&object, 1, {0, 1, 0});
    spring->SetObjectVector(&other, 2, {0, 0, 5});
    EXPECT_EQ(spring->FindState(&object)->model.gravity.y, 1.0f);
    EXPECT_EQ(spring->FindState(&other)->model.wind.z, 5.0f);
    EXPECT_EQ(spring->model.gravity.z, -1.0f) << "the model keeps its own";
    modkit::Held<Z3D_SpringModifier> copy(static_cast<Z3D_SpringModifier*>(spring->Clone()));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->states.size(), 2u);
    // The states were added as object, then other, so the copy starts with other. Look states up
    // by object rather than by index after a clone.
    EXPECT_EQ(copy->states[0].object, &other);
    EXPECT_EQ(copy->states[1].points.size(), 2u);
    EXPECT_EQ(copy->masses, spring->masses);
    g->Prepare(&object);  // resets the object's state from the model
    EXPECT_EQ(spring->FindState(&object)->model.gravity.y, 0.0f);
}

TEST_F(SpringApply, PreparingTheGeometryMakesEachObjectsStateWhichGoesWithTheObject) {
    spring->flags = Z3D_SpringModifier::Gravity | Z3D_SpringModifier::PositionBased;
    spring->masses = {2, 0};
    // The flags and masses would make point 0 fall, but without a state the draw returns the
    // geometry's own points.
    EXPECT_EQ(Draw(9, 0.5f), &g->points[0].x) << "nothing simulates before the geometry is prepared";
    g->Prepare(&object);
    ASSERT_EQ(spring->states.size(), 1u);
    EXPECT_EQ(spring->states[0].object, &object);
    EXPECT_FLOAT_EQ(Draw(10, 0.5f)[2], -0.125f) << "the prepared object falls";
    // A second object has its own state; preparing the first again resets
    // its state rather than adding one.
    Z3D_GeometricObject other;
    g->Prepare(&other);
    g->Prepare(&object);
    ASSERT_EQ(spring->states.size(), 2u);
    // The point had fallen to -0.125; preparing the object again puts it back on the geometry's
    // point.
    EXPECT_EQ(spring->FindState(&object)->points[0].position.z, 0.0f);
    // The object that lets the geometry go takes its state along; the
    // other keeps simulating.
    g->Forget(&object);
    ASSERT_EQ(spring->states.size(), 1u);
    EXPECT_EQ(spring->states[0].object, &other);
    EXPECT_EQ(Draw(11, 0.5f), &g->points[0].x) << "a forgotten object draws the geometry's points";
    g->Forget(&object);
    EXPECT_EQ(spring->states.size(), 1u) << "forgetting twice changes nothing";
}

}  // namespace
