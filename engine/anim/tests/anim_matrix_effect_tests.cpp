// Object-matrix effects: the factory and its classes, the stored parameters
// of each class, the order in which rumble and shake draw from the shared
// table, shakes no longer than their attack, and the orient-to frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "anim/animation/MatrixEffect.h"
#include "anim/animation/TrackListPlay.h"
#include "core/Random.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/math/Curve.h"
#include "world/DataReader.h"

namespace {

using mth::Matrix4;
using mth::Vector3;

// Draws 0.05, 0.10, 0.15, ... in turn.
struct Counting {
    static inline int k = 0;
    static float Next() { return 0.05f * float(++k); }
};

class MatrixEffects : public ::testing::Test {
protected:
    void SetUp() override {
        Counting::k = 0;
        ANI_SetRandomSource(&Counting::Next);
    }
    void TearDown() override { ANI_SetRandomSource(nullptr); }
    static float U(int k) { return 0.05f * float(k + 1); }
    template <class T>
    static std::unique_ptr<T> Make() {
        std::unique_ptr<ANI_MatrixEffect> e(ANI_CreateMatrixEffect(T::kType));
        if (e) e->Start(true, true);
        return std::unique_ptr<T>(ANI_EffectAs<T>(e.release()));
    }
};

constexpr float kTwoPi = 6.2831853f;

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Little-endian words and bytes as the camera events store them.
struct Stored {
    std::vector<uint8_t> bytes;
    Stored& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Stored& F32(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return U32(w);
    }
    Stored& U8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    bool ReadInto(ANI_MatrixEffect& e) {
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream);
        WOR_DataReader r(reader);
        return e.Read(r);
    }
};

TEST_F(MatrixEffects, TheFactoryMakesOneClassPerTypeAndCloneKeepsItsFields) {
    for (uint32_t type : {0u, 4u}) EXPECT_EQ(ANI_CreateMatrixEffect(type), nullptr) << type;
    for (uint32_t type : {1u, 2u, 3u}) {
        std::unique_ptr<ANI_MatrixEffect> e(ANI_CreateMatrixEffect(type));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Type(), type);
    }
    auto shake = Make<ANI_ShakeEffect>();
    ASSERT_NE(shake, nullptr);
    EXPECT_EQ(shake->flags, 15u);
    ExpectNear(shake->axis, {0, 0, -1});
    EXPECT_EQ(shake->amplitudes[2], 3.0f);
    EXPECT_EQ(shake->randomPercent, 20);
    shake->amplitudes[2] = 9.0f;
    std::unique_ptr<ANI_MatrixEffect> copy(shake->Clone());
    ASSERT_NE(ANI_EffectAs<ANI_ShakeEffect>(copy.get()), nullptr);
    EXPECT_EQ(ANI_EffectAs<ANI_ShakeEffect>(copy.get())->amplitudes[2], 9.0f);
    EXPECT_EQ(ANI_EffectAs<ANI_RumbleEffect>(copy.get()), nullptr) << "not a rumble";
    auto rumble = Make<ANI_RumbleEffect>();
    ExpectNear(rumble->frequencies, {6, 3, 7});
    EXPECT_EQ(rumble->randomPercent, 15);
    EXPECT_EQ(Make<ANI_OrientToEffect>()->blendPercent, 50);
}

// Each class's stored parameters by version, then a state to redraw.
TEST_F(MatrixEffects, StoredParametersAreReadByVersion) {
    struct Row {
        uint32_t version;
        uint32_t mode;
        bool offset;  // stored
        uint32_t channel, flags;
    };
    for (const Row& r : {Row{1, 0, true, 0, 0}, Row{2, 0, false, 0x80000003u, 0}, Row{2, 1, true, 5, 0},
                         Row{3, 2, true, 7, 1}}) {
        Stored s;
        s.U32(r.version).U32(0x02000042u);
        if (r.version >= 2) s.U32(r.channel);
        s.U32(r.mode);
        if (r.offset) s.F32(1).F32(2).F32(3);
        s.U8(75).U32(0);
        if (r.version >= 3) s.U32(r.flags);
        ANI_OrientToEffect e;
        ASSERT_TRUE(s.ReadInto(e)) << r.version;
        EXPECT_EQ(e.aimKey, 0x02000042u);
        EXPECT_EQ(e.aimChannel, r.channel);
        EXPECT_EQ(e.aimMode, r.mode);
        ExpectNear(e.offset, r.offset ? Vector3{1, 2, 3} : Vector3{});
        EXPECT_EQ(e.blendPercent, 75);
        EXPECT_EQ(e.ActsOnObject(), r.flags == 1);
        s.bytes.pop_back();
        if (r.version >= 3) {
            EXPECT_FALSE(s.ReadInto(e)) << "cut short";
        }
    }
    // Version 1 with a blend curve: ranges, five key words, flags.
    Stored curve;
    curve.U32(1).U32(0x02000042u).U32(0).F32(0).F32(0).F32(0).U8(50).U32(1);
    curve.F32(0).F32(1).F32(0).F32(1).U32(5).F32(0).F32(0.25f).F32(0).F32(0).U32(1).U32(0);
    ANI_OrientToEffect withCurve;
    ASSERT_TRUE(curve.ReadInto(withCurve));
    ASSERT_NE(withCurve.blendCurve, nullptr);
    EXPECT_FLOAT_EQ(mth::MTH_CurveEvaluate(withCurve.blendCurve, 0.7f), 0.25f);
    std::unique_ptr<ANI_MatrixEffect> copy(withCurve.Clone());
    const auto* copied = ANI_EffectAs<ANI_OrientToEffect>(copy.get());
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(copied->blendCurve, nullptr);
    EXPECT_NE(copied->blendCurve, withCurve.blendCurve) << "the clone's curve is its own";
    EXPECT_FLOAT_EQ(mth::MTH_CurveEvaluate(copied->blendCurve, 0.7f), 0.25f);
    curve.bytes.resize(curve.bytes.size() - 8);
    ANI_OrientToEffect cut;
    EXPECT_FALSE(curve.ReadInto(cut)) << "a curve cut short";

    for (uint32_t version : {1u, 2u}) {
        Stored s;
        s.U32(version).U32(10).U32(30).F32(1).F32(2).F32(3).F32(4).F32(5).F32(6).U32(0).U32(9);
        if (version >= 2) s.U32(1);
        ANI_RumbleEffect e;
        e.redraw = 0;
        ASSERT_TRUE(s.ReadInto(e));
        EXPECT_EQ(e.fadeInPercent, 10);
        EXPECT_EQ(e.fadeOutPercent, 30);
        ExpectNear(e.amplitudes, {4, 5, 6});
        EXPECT_EQ(e.noisePercent, 9);
        EXPECT_EQ(e.ActsOnObject(), version >= 2);
        EXPECT_EQ(e.redraw, 1u);
    }
    Stored s;
    s.U32(1).U32(0x19).F32(1).F32(0).F32(0);
    for (int i = 0; i < 8; ++i) s.F32(float(i));
    s.U32(33);
    ANI_ShakeEffect e;
    ASSERT_TRUE(s.ReadInto(e));
    EXPECT_TRUE(e.ActsOnObject());
    EXPECT_EQ(e.frequencies[3], 3.0f);
    EXPECT_EQ(e.amplitudes[0], 4.0f);
    EXPECT_EQ(e.randomPercent, 33);
}

TEST_F(MatrixEffects, ARumbleDrawsItsSpeedsThenAmplitudesThenPhases) {
    auto e = Make<ANI_RumbleEffect>();
    e->randomPercent = 100;  // a value v varies to 2uv
    Matrix4 frame = Matrix4::Identity();
    ASSERT_TRUE(e->Update(frame, 0.5f, 2.0f, nullptr));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(e->speeds[i], 2 * U(i) * e->frequencies[i] * 2.0f, 1e-5f) << "times the run's length";
        EXPECT_NEAR(e->drawnAmplitudes[i], 2 * U(3 + i) * e->amplitudes[i], 1e-5f);
        EXPECT_NEAR(e->phases[i], U(6 + i) * kTwoPi, 1e-5f);
    }
    EXPECT_EQ(Counting::k, 9);
    e->Update(frame, 0.6f, 2.0f, nullptr);
    EXPECT_EQ(Counting::k, 9) << "drawn once per run";
    e->ResetState();
    e->Update(frame, 0.6f, 2.0f, nullptr);
    EXPECT_EQ(Counting::k, 18) << "drawn again after a reset";
}

TEST_F(MatrixEffects, AShakeDrawsItsAxisThenSpeedsThenAmplitudes) {
    auto e = Make<ANI_ShakeEffect>();
    e->randomPercent = 100;
    Matrix4 frame = Matrix4::Identity();
    ASSERT_TRUE(e->Update(frame, 0.5f, 2.0f, nullptr));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(e->drawnAxis[i], e->axis[i] + (2 * U(i) - 1), 1e-5f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(e->speeds[i], 2 * U(3 + i) * e->frequencies[i] * 2.0f, 1e-5f);
        EXPECT_NEAR(e->drawnAmplitudes[i], 2 * U(7 + i) * e->amplitudes[i], 1e-5f);
    }
    EXPECT_EQ(Counting::k, 11);
}

TEST_F(MatrixEffects, TwoRumblesStartedTogetherDrawDifferentValuesFromTheTable) {
    ANI_SetRandomSource(nullptr);
    MTH_FillRandomTable();
    auto a = Make<ANI_RumbleEffect>(), b = Make<ANI_RumbleEffect>();
    Matrix4 frame = Matrix4::Identity();
    const uint32_t before = MTH_RandTableIndex;
    a->Update(frame, 0.1f, 1.0f, nullptr);
    b->Update(frame, 0.1f, 1.0f, nullptr);
    EXPECT_EQ(MTH_RandTableIndex - before, 18u);
    EXPECT_NE(a->phases[0], b->phases[0]);
}

// Fade-in 0 starts at full strength, fade-out 0 ends at it.
TEST_F(MatrixEffects, ARumbleWithoutFadesIsAtFullStrengthAtBothEnds) {
    struct Row {
        int32_t fadeIn, fadeOut;
        float t;
        bool moved;
    };
    for (const Row& r : {Row{0, 20, 0.0f, true}, Row{20, 20, 0.0f, false}, Row{20, 0, 1.0f, true},
                         Row{20, 20, 1.0f, false}}) {
        auto e = Make<ANI_RumbleEffect>();
        e->fadeInPercent = r.fadeIn;
        e->fadeOutPercent = r.fadeOut;
        e->randomPercent = 0;
        Matrix4 frame = Matrix4::Identity();
        ASSERT_TRUE(e->Update(frame, r.t, 1.0f, nullptr));
        EXPECT_EQ(std::fabs(frame.m[0][0] - 1.0f) > 1e-7f || std::fabs(frame.m[1][1] - 1.0f) > 1e-7f, r.moved)
            << r.fadeIn << " " << r.fadeOut << " " << r.t;
    }
}

// A shake no longer than its 0.05 s attack is attack only: at its end the
// kick has its full amplitude along the axis.
TEST_F(MatrixEffects, AShakeNoLongerThanItsAttackIsAllAttack) {
    struct Row {
        float t, duration, move;  // in translation amplitudes
    };
    for (const Row& r : {Row{0.05f, 0.05f, 1.0f}, Row{0.01f, 0.02f, 0.2f}, Row{0.0f, 0.0f, 0.0f},
                         Row{0.05f, 1.0f, 1.0f}}) {
        auto e = Make<ANI_ShakeEffect>();
        e->randomPercent = 0;
        e->flags = ANI_ShakeEffect::Kick;
        Matrix4 frame = Matrix4::Identity();
        ASSERT_TRUE(e->Update(frame, r.t, r.duration, nullptr));
        const Vector3 p = frame.Translation();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), r.move * e->amplitudes[0], 1e-5f)
            << r.t << " of " << r.duration;
    }
}

// The kick goes along the axis taken in the frame's own rows: the default
// (0, 0, -1) is down the banking axis, whatever way the frame faces.
TEST_F(MatrixEffects, TheShakeKicksAlongItsAxisInTheFramesOwnAxes) {
    auto e = Make<ANI_ShakeEffect>();
    e->randomPercent = 0;
    e->flags = ANI_ShakeEffect::Kick;
    Matrix4 frame = Matrix4::Identity();
    frame.SetRow(0, {0, 1, 0});
    frame.SetRow(1, {-1, 0, 0});
    frame.SetRow(2, {0, 0, 1});
    frame.SetTranslation({5, 5, 5});
    ASSERT_TRUE(e->Update(frame, 0.025f, 1.0f, nullptr));
    ExpectNear(frame.Translation(), {5, 5, 5 - 0.5f * e->amplitudes[0]});
    ExpectNear(frame.Row(1), {-1, 0, 0});  // the kick alone turns nothing
}

// Looking at an aim straight ahead keeps the frame, roll included; an aim
// to one side is faced with the base's roll; a full blend reaches the
// look-at frame exactly at the end of the run.
TEST_F(MatrixEffects, OrientToFacesTheAimKeepingTheRoll) {
    const float roll = 0.3f;
    Matrix4 rolled = Matrix4::Identity();  // sight +Y, rolled about it
    rolled.SetRow(0, {std::cos(roll), 0, -std::sin(roll)});
    rolled.SetRow(2, {std::sin(roll), 0, std::cos(roll)});
    rolled.SetTranslation({0, 0, 0});
    mth::Transform aim;
    mth::MTH_TransformSetIdentity(aim);
    struct Row {
        Vector3 at;
        Vector3 sight;
    };
    for (const Row& r : {Row{{0, 10, 0}, {0, 1, 0}}, Row{{10, 0, 0}, {1, 0, 0}}}) {
        auto e = Make<ANI_OrientToEffect>();
        e->blendPercent = 100;
        aim.position = r.at;
        Matrix4 frame = rolled;
        ASSERT_TRUE(e->Update(frame, 1.0f, 1.0f, &aim));
        ExpectNear(frame.Row(1), r.sight);
        // The horizon leaves the level plane by the base's roll.
        EXPECT_NEAR(frame.Row(0).z, -std::sin(roll), 1e-4f);
        EXPECT_NEAR(mth::MTH_Dot(frame.Row(0), frame.Row(1)), 0.0f, 1e-4f);
    }
    auto e = Make<ANI_OrientToEffect>();
    Matrix4 frame = rolled;
    EXPECT_FALSE(e->Update(frame, 0.5f, 1.0f, nullptr)) << "no aim";
    EXPECT_FALSE(e->Update(frame, 1.5f, 1.0f, &aim)) << "past the run";
}

// At the end of its run the orient-to effect turns only when the playing
// instance's step ends there; a script's run (no instance) always turns.
TEST_F(MatrixEffects, OrientToAtTheEndOfItsRunTurnsOnlyWhenTheStepEndsThere) {
    mth::Transform aim;
    mth::MTH_TransformSetIdentity(aim);
    aim.position = {10, 0, 0};
    struct Row {
        float t;
        bool instance;
        float left;
        bool turns;
    };
    for (const Row& r : {Row{1.0f, true, 0.3f, false}, Row{0.99995f, true, 0.3f, false}, Row{1.0f, true, 0.0f, true},
                         Row{0.5f, true, 0.3f, true}, Row{1.0f, false, 0.0f, true}}) {
        auto e = Make<ANI_OrientToEffect>();
        ANI_TrackListInstance in;
        in.times[1] = r.left;
        Matrix4 frame = Matrix4::Identity();
        const bool moved = e->Update(frame, r.t, 1.0f, &aim, r.instance ? &in : nullptr);
        EXPECT_EQ(moved, r.turns) << r.t << " " << r.left;
        EXPECT_EQ(frame.Row(1) != Vector3(0, 1, 0), r.turns) << r.t << " " << r.left;
    }
}

// The blend curve shapes the blend factor: a curve that stays at 0 holds
// the base frame however far the run is; without one the frame turns.
TEST_F(MatrixEffects, OrientToBlendCurveShapesTheBlend) {
    mth::Transform aim;
    mth::MTH_TransformSetIdentity(aim);
    aim.position = {10, 0, 0};
    for (bool curve : {false, true}) {
        auto e = Make<ANI_OrientToEffect>();
        e->blendPercent = 100;
        if (curve) {
            const float key[5] = {0, 0, 0, 0, 0};
            e->blendCurve = mth::MTH_CurveCreate(0, 1, 0, 1, key, 5);
        }
        Matrix4 frame = Matrix4::Identity();
        ASSERT_TRUE(e->Update(frame, 0.5f, 1.0f, &aim));
        if (curve)
            ExpectNear(frame.Row(1), {0, 1, 0});
        else
            EXPECT_GT(frame.Row(1).x, 0.1f);
    }
}

// Offsets in the aim's own (scaled) frame and in the viewing frame.
TEST_F(MatrixEffects, OrientToOffsetsTheAimedPointByMode) {
    mth::Transform aim;
    mth::MTH_TransformSetIdentity(aim);
    aim.position = {0, 10, 0};
    aim.scaled.SetRow(0, {2, 0, 0});  // the aim is twice as wide
    struct Row {
        uint32_t mode;
        Vector3 sight;
    };
    const float n = std::sqrt(4.0f + 100.0f);
    for (const Row& r : {Row{0, {0, 1, 0}}, Row{1, {2 / n, 10 / n, 0}}, Row{2, {1 / std::sqrt(101.0f), 10 / std::sqrt(101.0f), 0}}}) {
        auto e = Make<ANI_OrientToEffect>();
        e->blendPercent = 0;
        e->aimMode = r.mode;
        e->offset = {1, 0, 0};
        Matrix4 frame = Matrix4::Identity();
        ASSERT_TRUE(e->Update(frame, 0.2f, 1.0f, &aim));
        ExpectNear(frame.Row(1), r.sight);
        ExpectNear(frame.Row(2), {0, 0, 1});  // level: the world's up
    }
}

// Cameras keep the renderer's rows (right, -up, sight); the effects see
// the object frame (horizon, sight, banking) and back.
TEST_F(MatrixEffects, TheCameraAndTheObjectFrameTurnIntoEachOther) {
    Matrix4 camera = Matrix4::Identity();
    camera.SetRow(0, {1, 0, 0});
    camera.SetRow(1, {0, 0, -1});
    camera.SetRow(2, {0, 1, 0});
    camera.SetTranslation({1, 2, 3});
    const Matrix4 frame = ANI_CameraToFrame(camera);
    ExpectNear(frame.Row(1), {0, 1, 0});
    ExpectNear(frame.Row(2), {0, 0, 1});
    ExpectNear(frame.Translation(), {1, 2, 3});
    const Matrix4 back = ANI_FrameToCamera(frame);
    EXPECT_EQ(std::memcmp(&back, &camera, sizeof back), 0);
}

}  // namespace
