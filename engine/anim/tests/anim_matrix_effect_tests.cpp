// Rumble and shake effects: the order in which they draw their randomised
// values from the shared table, and shakes no longer than their attack.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "anim/MatrixEffect.h"
#include "core/Random.h"

namespace {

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
};

constexpr float kTwoPi = 6.2831853f;

TEST_F(MatrixEffects, ARumbleDrawsItsSpeedsThenAmplitudesThenPhases) {
    std::unique_ptr<ANI_MatrixEffect> e(ANI_CreateMatrixEffect(ANI_EffectRumble));
    e->randomPercent = 100;  // a value v varies to 2uv
    mth::Matrix4 camera = mth::Matrix4::Identity();
    ASSERT_TRUE(e->Apply(camera, 0.5f, 2.0f, nullptr));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(e->liveFrequencies[i], 2 * U(i) * e->frequencies[i] * 2.0f, 1e-5f) << "times the run's length";
        EXPECT_NEAR(e->liveAmplitudes[i], 2 * U(3 + i) * e->amplitudes[i], 1e-5f);
        EXPECT_NEAR(e->phases[i], U(6 + i) * kTwoPi, 1e-5f);
    }
    EXPECT_EQ(Counting::k, 9);
    e->Apply(camera, 0.6f, 2.0f, nullptr);
    EXPECT_EQ(Counting::k, 9) << "drawn once per run";
}

TEST_F(MatrixEffects, AShakeDrawsItsAxisThenSpeedsThenAmplitudes) {
    std::unique_ptr<ANI_MatrixEffect> e(ANI_CreateMatrixEffect(ANI_EffectShake));
    e->randomPercent = 100;
    mth::Matrix4 camera = mth::Matrix4::Identity();
    ASSERT_TRUE(e->Apply(camera, 0.5f, 2.0f, nullptr));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(e->liveAxis[i], e->axis[i] + (2 * U(i) - 1), 1e-5f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(e->liveShakeFrequencies[i], 2 * U(3 + i) * e->shakeFrequencies[i] * 2.0f, 1e-5f);
        EXPECT_NEAR(e->liveShakeAmplitudes[i], 2 * U(7 + i) * e->shakeAmplitudes[i], 1e-5f);
    }
    EXPECT_EQ(Counting::k, 11);
}

TEST_F(MatrixEffects, TwoRumblesStartedTogetherDrawDifferentValuesFromTheTable) {
    ANI_SetRandomSource(nullptr);
    MTH_FillRandomTable();
    std::unique_ptr<ANI_MatrixEffect> a(ANI_CreateMatrixEffect(ANI_EffectRumble)),
        b(ANI_CreateMatrixEffect(ANI_EffectRumble));
    mth::Matrix4 camera = mth::Matrix4::Identity();
    const uint32_t before = MTH_RandTableIndex;
    a->Apply(camera, 0.1f, 1.0f, nullptr);
    b->Apply(camera, 0.1f, 1.0f, nullptr);
    EXPECT_EQ(MTH_RandTableIndex - before, 18u);
    EXPECT_NE(a->phases[0], b->phases[0]);
}

// A shake no longer than its 0.05 s attack is attack only: at its end the
// kick has its full amplitude along the axis.
TEST_F(MatrixEffects, AShakeNoLongerThanItsAttackIsAllAttack) {
    struct Row {
        float t, duration, move;  // in translation amplitudes
    };
    for (const Row& r : {Row{0.05f, 0.05f, 1.0f}, Row{0.01f, 0.02f, 0.2f}, Row{0.0f, 0.0f, 0.0f},
                         Row{0.05f, 1.0f, 1.0f}}) {
        std::unique_ptr<ANI_MatrixEffect> e(ANI_CreateMatrixEffect(ANI_EffectShake));
        e->randomPercent = 0;
        e->parts = 1;  // the kick alone
        mth::Matrix4 camera = mth::Matrix4::Identity();
        ASSERT_TRUE(e->Apply(camera, r.t, r.duration, nullptr));
        const mth::Vector3 p = camera.Translation();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), r.move * e->shakeAmplitudes[0], 1e-5f)
            << r.t << " of " << r.duration;
    }
}

}  // namespace
