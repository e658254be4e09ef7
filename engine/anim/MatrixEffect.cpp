/*
 * Moves a camera matrix through a timed run in one of three ways: turning it towards an aim,
 * rumbling it, or shaking it with a decay. An effect starts with the defaults of its kind, may be
 * filled from stored data, and is then applied with the elapsed time. Rumble and shake draw their
 * random values on the first application and keep them, so the same time and matrix give the same
 * result until started is cleared. Both turn the matrix from its present state, so feeding a
 * result back in adds the turns up.
 */
#include "anim/MatrixEffect.h"

#include <cmath>
#include <new>

#include "core/Random.h"
#include "kernel/KeyRef.h"
#include "world/DataReader.h"

using mth::Matrix4;
using mth::Vector3;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = kPi / 180.0f;
// Length of a shake's linear attack, in the unit of t. The slope of 20 used in Apply is 1 / 0.05,
// so the translation reaches its full amplitude just as the decay begins and does not jump there.
constexpr float kShakeAttack = 0.05f;

// The engine's shared random table: every effect and every other reader
// advance the one cursor.
ANI_RandomSource g_random = &MTH_NextRandTableValue;

// value varied by up to +-percent.
float Vary(float value, int32_t percent) { return value * (1.0f + (2.0f * g_random() - 1.0f) * float(percent) / 100.0f); }

// Camera-local x right, y along the sight, z up, in world axes.
Vector3 LocalToGlobal(const Matrix4& camera, const Vector3& v) {
    // Row 1 holds -up, hence the minus: a v of (0, 0, 1) gives the up direction. Row 2 is the
    // sight and takes y.
    return camera.Row(0) * v.x + camera.Row(2) * v.y + camera.Row(1) * -v.z;
}

// The camera turned about one of its own axes (0 x, 1 y, 2 z).
void TurnAbout(Matrix4& camera, int axis, float radians) {
    if (radians == 0.0f) return;
    Vector3 local;
    local[axis] = 1.0f;
    Matrix4 r;
    // The axis comes from the camera as it stands now, so successive turns compound and their
    // order matters. Just rows 0 to 2 are turned; the position in row 3 stays.
    mth::MTH_Matrix4FromAxisAngle(r, mth::MTH_Normalized(LocalToGlobal(camera, local)), radians);
    for (int i = 0; i < 3; ++i) camera.SetRow(i, mth::MTH_MulVector3x3(camera.Row(i), r));
}

// Rows right, -up, sight looking along sight with z up (y when the sight
// is nearly vertical).
Matrix4 LookAlong(const Vector3& sightIn, const Vector3& position) {
    const Vector3 sight = mth::MTH_Normalized(sightIn);
    // A vertical sight is parallel to z, and their cross product would have no length to
    // normalise.
    const Vector3 up = std::fabs(sight.z) >= 0.9999999f ? Vector3{0, 1, 0} : Vector3{0, 0, 1};
    const Vector3 right = mth::MTH_Normalized(mth::MTH_Cross(sight, up));
    const Vector3 trueUp = mth::MTH_Cross(right, sight);
    Matrix4 m = Matrix4::Identity();
    m.SetRow(0, right);
    // Negated to keep the row layout that LocalToGlobal expects.
    m.SetRow(1, trueUp * -1.0f);
    m.SetRow(2, sight);
    m.SetRow(3, position);
    return m;
}

}  // namespace

// Null brings back the shared table. The source is common to all effects, including those already
// created.
void ANI_SetRandomSource(ANI_RandomSource source) { g_random = source ? source : &MTH_NextRandTableValue; }

bool ANI_MatrixEffectRead(ANI_MatrixEffect* e, WOR_DataReader& r) {
    if (!e) return false;
    uint32_t version = 0;
    if (!r.U32(version)) return false;
    bool ok = true;
    // Both helpers stop reading after the first failure, so ok can be tested once at the end. A
    // skipped integer is still set to 0.
    auto i32 = [&r, &ok](int32_t& v) {
        uint32_t w = 0;
        ok = ok && r.U32(w);
        v = int32_t(w);
    };
    auto vec = [&r, &ok](Vector3& v) { ok = ok && r.F32(v.x) && r.F32(v.y) && r.F32(v.z); };
    if (e->kind == ANI_EffectOrientTo) {
        ok = r.U32(e->aimKey);
        if (version >= 2) ok = ok && r.U32(e->aimChannel);
        i32(e->frameMode);
        e->offset = {};
        // Before version 2 the offset is stored in any case, later just for a frameMode other than
        // 0. Reading it under the wrong condition would shift each field after it.
        if (e->frameMode != 0 || version < 2) vec(e->offset);
        uint32_t curve = 0;
        ok = ok && r.U8(e->blendPercent) && r.U32(curve);
        if (!ok || curve != 0) return false;
        if (version >= 3) ok = r.U32(e->storedFlags);
    } else if (e->kind == ANI_EffectRumble) {
        i32(e->beginPercent);
        i32(e->endPercent);
        vec(e->frequencies);
        vec(e->amplitudes);
        i32(e->randomPercent);
        i32(e->noisePercent);
        if (version >= 2) ok = ok && r.U32(e->storedFlags);
    } else {
        ok = r.U32(e->parts);
        vec(e->axis);
        ok = ok && r.F32Array(e->shakeFrequencies, 4) && r.F32Array(e->shakeAmplitudes, 4);
        i32(e->randomPercent);
    }
    // Makes the next Apply draw its random values from the parameters just read.
    e->started = false;
    return ok;
}

void ANI_MatrixEffectResolve(ANI_MatrixEffect* e) {
    // An aim already resolved is kept, so a repeated call does not look the key up again. Apply
    // does not use aimObject: its caller passes the placement.
    if (e && e->kind == ANI_EffectOrientTo && e->aimKey && !e->aimObject)
        e->aimObject = ENG_ResolveObjectKey(e->aimKey, "ANI orient-to aim");
}

// Null also when memory runs out. The caller owns the new effect.
ANI_MatrixEffect* ANI_CreateMatrixEffect(uint32_t kind) {
    if (kind < ANI_EffectOrientTo || kind > ANI_EffectShake) return nullptr;
    return new (std::nothrow) ANI_MatrixEffect(kind);
}

// Resets parameters and the started flag, but leaves aimKey, aimObject, aimChannel and storedFlags
// as they are. The live values may stay stale, since the first Apply overwrites those its kind
// uses.
void ANI_MatrixEffect::Init() {
    aim = 0;
    frameMode = 0;
    offset = {};
    blendPercent = 50;
    beginPercent = endPercent = 20;
    frequencies = {6, 3, 7};
    amplitudes = {0.15f, 0.2f, 0.25f};
    randomPercent = kind == ANI_EffectShake ? 20 : 15;
    noisePercent = 40;
    parts = 15;
    axis = {0, 0, -1};
    const float f[4] = {3, 2, 2, 2}, a[4] = {0.25f, 2.5f, 3, 2.5f};
    for (int i = 0; i < 4; ++i) {
        shakeFrequencies[i] = f[i];
        shakeAmplitudes[i] = a[i];
    }
    started = false;
}

bool ANI_MatrixEffect::Apply(Matrix4& camera, float t, float duration, const mth::Transform* aimPlacement) {
    // A t equal to duration still counts, so the end position itself can be applied.
    if (t > duration) return false;
    const Vector3 position = camera.Translation();
    switch (kind) {
        case ANI_EffectOrientTo: {
            if (!aimPlacement) return false;
            const Vector3 at = aimPlacement->position;
            Vector3 target = at;
            // Mode 1 takes the offset in the aim's own axes, mode 2 in those of the view from
            // camera to aim; other modes aim at the position itself. In mode 2, with the camera at
            // the origin, the aim at (0, 10, 0) and an offset of (0, 0, 2), the target is (0, 10,
            // 2).
            if (frameMode == 1) {
                target = at + mth::MTH_MulVector3x3(offset, aimPlacement->rotation);
            } else if (frameMode == 2) {
                const Matrix4 frame = LookAlong(at - position, at);
                target = at + LocalToGlobal(frame, offset);
            }
            const Matrix4 aimed = LookAlong(target - position, position);
            // The turn is complete after blendPercent of the run. With 50 percent of a duration of
            // 4, t = 1 gives 0.5 and t = 2 gives 1. The 2.0 stands for no blending and avoids a
            // division by zero.
            const float f = blendPercent != 0 && duration > 0.0f ? t * 100.0f / (float(blendPercent) * duration) : 2.0f;
            if (blendPercent != 0 && f <= 1.0f) {
                Matrix4 blended;
                mth::MTH_Matrix4Blend(blended, camera, aimed, f);
                // The blended position is left out, so the camera turns on the spot.
                for (int i = 0; i < 3; ++i) camera.SetRow(i, blended.Row(i));
            } else {
                for (int i = 0; i < 3; ++i) camera.SetRow(i, aimed.Row(i));
            }
            return true;
        }
        case ANI_EffectRumble: {
            if (!started) {
                // Speeds count oscillations over the whole run. Drawn
                // speeds, then amplitudes, then phases: other readers of
                // the table see the draws in this order.
                started = true;
                // Multiplied by duration because f below runs from 0 to 1: a speed of 6 over a
                // duration of 2 makes 12 oscillations. The duration of this first call stays in
                // the value, even if later calls pass another.
                for (int i = 0; i < 3; ++i) liveFrequencies[i] = Vary(frequencies[i], randomPercent) * duration;
                for (int i = 0; i < 3; ++i) liveAmplitudes[i] = Vary(amplitudes[i], randomPercent);
                for (int i = 0; i < 3; ++i) phases[i] = g_random() * 2.0f * kPi;
            }
            const float f = duration > 0.0f ? t / duration : 1.0f;
            const float share = f * 100.0f;
            float scale = 1.0f;
            // Linear fade in and out. With 20 percent at both ends, the scale is 0.5 at a share of
            // 10 and again at 90. Where the two ranges overlap, the fade-in wins.
            if (beginPercent > 0 && share < float(beginPercent)) scale = share / float(beginPercent);
            else if (endPercent > 0 && share > 100.0f - float(endPercent)) scale = (100.0f - share) / float(endPercent);
            for (int i = 0; i < 3; ++i) {
                const float w = 2.0f * kPi * liveFrequencies[i] * f;
                const float a = liveAmplitudes[i];
                // The second sine is the noise: five times the speed, noisePercent of the
                // amplitude, and no phase of its own.
                const float degrees = std::sin(phases[i] + w) * a + std::sin(5.0f * w) * a * float(noisePercent) / 100.0f;
                TurnAbout(camera, i, degrees * scale * kDegrees);
            }
            return true;
        }
        case ANI_EffectShake: {
            if (!started) {
                started = true;
                // The percentage is added here, not multiplied as in Vary, so components of 0 vary
                // too: at 20 percent, (0, 0, -1) can shift by up to 0.2 in each component.
                for (int i = 0; i < 3; ++i) liveAxis[i] = axis[i] + (2.0f * g_random() - 1.0f) * float(randomPercent) / 100.0f;
                for (int i = 0; i < 4; ++i) liveShakeFrequencies[i] = Vary(shakeFrequencies[i], randomPercent) * duration;
                for (int i = 0; i < 4; ++i) liveShakeAmplitudes[i] = Vary(shakeAmplitudes[i], randomPercent);
            }
            // Taken before the turns below, so the translation follows the axes of the camera as
            // it was passed in.
            const Vector3 along = mth::MTH_Normalized(LocalToGlobal(camera, liveAxis));
            const float* f = liveShakeFrequencies;
            const float* a = liveShakeAmplitudes;
            float move = 0.0f, x = 0.0f, y = 0.0f, z = 0.0f;
            // A run no longer than the attack is all attack: the decay
            // after it would divide by a span of nothing.
            if (t < kShakeAttack || duration <= kShakeAttack) {
                move = 20.0f * t * a[0];
                x = -20.0f * t * a[1];
            } else {
                // Over the decay o rises from 0 to 1 and rest falls from 1 to 0. Each part below
                // has a factor that reaches 0 by the end, so the camera returns to its undisturbed
                // place.
                const float o = (t - kShakeAttack) / (duration - kShakeAttack);
                const float rest = 1.0f - o;
                move = std::cos(2.0f * kPi * f[0] * o) * a[0] * rest * rest;
                z = std::sin(2.0f * kPi * f[3] * rest) * a[3] * rest;
                if (rest > 0.25f) {
                    // Maps rest from 1 down to 0.25 onto u from 1 to 0: the turn about x dies out
                    // after three quarters of the decay.
                    const float u = (rest - 0.25f) * 4.0f / 3.0f;
                    x = -std::cos(2.0f * kPi * f[1] * u) * a[1] * u * u;
                }
                if (rest < 0.75f) {
                    // The turn about y joins after the first quarter. There w is 1 and the sine is
                    // 0, so it sets in without a jump.
                    const float w = rest * 4.0f / 3.0f;
                    y = std::sin((1.0f - w) * 2.0f * kPi * f[2]) * a[2] * rest * w * w;
                }
            }
            if (parts & 1) camera.SetTranslation(position + along * move);
            // Each turn uses the axes left by the one before, so the order z, x, y is part of the
            // result.
            if (parts & 8) TurnAbout(camera, 2, z * kDegrees);
            if (parts & 2) TurnAbout(camera, 0, x * kDegrees);
            if (parts & 4) TurnAbout(camera, 1, y * kDegrees);
            return true;
        }
        default: return false;
    }
}
