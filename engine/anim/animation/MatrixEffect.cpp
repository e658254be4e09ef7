/*
 * Effects that change a camera-like frame in place: turning it toward an aim, rumbling it, or
 * shaking it after a jolt. The frame's rows are horizon, sight and banking, with the position kept
 * apart; two helpers convert to and from the camera's row order. Each effect is read or given
 * defaults, then updated with the time into its run, and returns false when it left the frame
 * alone. Rumble and shake draw their random values once, when redraw is set, and reuse them for
 * the following steps, so the motion stays continuous.
 */
#include "anim/animation/MatrixEffect.h"

#include <cmath>
#include <new>

#include "anim/animation/StoredCurve.h"
#include "anim/animation/TrackListPlay.h"
#include "core/Random.h"
#include "core/math/Curve.h"
#include "kernel/KeyRef.h"
#include "world/DataReader.h"

using mth::Matrix4;
using mth::Vector3;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = kPi / 180.0f;
constexpr float kShakeAttack = 0.05f;
constexpr float kTimeTolerance = 0.0001f;

// The engine's shared random table: every effect and every other reader
// advance the one cursor.
ANI_RandomSource g_random = &MTH_NextRandTableValue;

// value varied by up to +-percent.
float Vary(float value, int32_t percent) { return value * (1.0f + (2.0f * g_random() - 1.0f) * float(percent) / 100.0f); }

// The frame turned about one of its own axes (0 X, 1 Y, 2 Z).
void TurnAbout(Matrix4& frame, int axis, float radians) {
    if (radians == 0.0f) return;
    Matrix4 r;
    mth::MTH_Matrix4FromAxisAngle(r, frame.Row(axis), radians);
    // r was built from the axis before any row changes, so the three rows turn rigidly together.
    // The position is not touched.
    for (int i = 0; i < 3; ++i) frame.SetRow(i, mth::MTH_MulVector3x3(frame.Row(i), r));
}

Vector3 Unit(const Vector3& v) {
    const float n = mth::MTH_Norm(v);
    // A vector of no length stays zero instead of being divided by zero.
    return n > 0.0f ? v * (1.0f / n) : Vector3{};
}

// World up, or a horizontal stand-in when `sight` is nearly along it.
Vector3 UpFor(const Vector3& sight) {
    const float d = sight.z;
    // With the sight along world up the cross product in LookAlong would vanish and leave no
    // horizon.
    if (d > 0.9999999f) return {0, -1, 0};
    if (d < -0.9999999f) return {0, 1, 0};
    return {0, 0, 1};
}

// Rows horizon, sight, banking looking along `sight` with the world up.
Matrix4 LookAlong(const Vector3& sightIn) {
    const Vector3 sight = Unit(sightIn);
    // A sight of (0, 1, 0) gives horizon (1, 0, 0) and banking (0, 0, 1), the identity.
    const Vector3 horizon = Unit(mth::MTH_Cross(sight, UpFor(sight)));
    Matrix4 m = Matrix4::Identity();
    m.SetRow(0, horizon);
    m.SetRow(1, sight);
    m.SetRow(2, mth::MTH_Cross(horizon, sight));
    return m;
}

// The frame's roll: the signed angle about its sight from the level
// horizon to its own.
float Roll(const Matrix4& frame) {
    const Vector3 sight = frame.Row(1), x = frame.Row(0);
    Vector3 h = std::fabs(sight.y) > 0.9999f ? Vector3{1, 0, 0} : Vector3{sight.y, -sight.x, 0};
    h = Unit(h);
    // A sight straight up or down has no level horizon to measure from and counts as unrolled.
    if (h == Vector3{}) return 0.0f;
    return std::atan2(mth::MTH_Dot(mth::MTH_Cross(h, x), sight), mth::MTH_Dot(h, x));
}

bool ReadVector(WOR_DataReader& r, Vector3& v) { return r.F32(v.x) && r.F32(v.y) && r.F32(v.z); }

bool ReadI32(WOR_DataReader& r, int32_t& v) {
    uint32_t w = 0;
    if (!r.U32(w)) return false;
    v = int32_t(w);
    return true;
}

}  // namespace

Matrix4 ANI_CameraToFrame(const Matrix4& camera) {
    Matrix4 f = camera;
    f.SetRow(1, camera.Row(2));
    f.SetRow(2, camera.Row(1) * -1.0f);
    return f;
}

// Exact inverse of ANI_CameraToFrame: the row that was negated on the way in is negated back and
// the two rows change places again.
Matrix4 ANI_FrameToCamera(const Matrix4& frame) {
    Matrix4 c = frame;
    c.SetRow(1, frame.Row(2) * -1.0f);
    c.SetRow(2, frame.Row(1));
    return c;
}

// Null puts the shared random table back.
void ANI_SetRandomSource(ANI_RandomSource source) { g_random = source ? source : &MTH_NextRandTableValue; }

void ANI_MatrixEffect::Start(bool setDefaults, bool resetState) {
    if (setDefaults) SetDefaults();
    if (resetState) ResetState();
}

// Null stands for an unknown type as well as for a failed allocation.
ANI_MatrixEffect* ANI_CreateMatrixEffect(uint32_t type) {
    switch (type) {
        case ANI_EffectOrientTo: return new (std::nothrow) ANI_OrientToEffect;
        case ANI_EffectRumble: return new (std::nothrow) ANI_RumbleEffect;
        case ANI_EffectShake: return new (std::nothrow) ANI_ShakeEffect;
        default: return nullptr;
    }
}

// ---- orient-to ----

ANI_OrientToEffect::ANI_OrientToEffect(const ANI_OrientToEffect& other)
    : ANI_MatrixEffect(other),
      aimKey(other.aimKey),
      aimObject(other.aimObject),
      aimScript(other.aimScript),
      aimChannel(other.aimChannel),
      aimMode(other.aimMode),
      offset(other.offset),
      blendPercent(other.blendPercent),
      blendCurve(ANI_CopyCurve(other.blendCurve)),
      flags(other.flags) {}

// The effect owns its curve. That is why the copy constructor duplicates it: a shared pointer
// would be freed twice.
ANI_OrientToEffect::~ANI_OrientToEffect() { mth::MTH_CurveFree(blendCurve); }

void ANI_OrientToEffect::SetDefaults() {
    mth::MTH_CurveFree(blendCurve);
    blendCurve = nullptr;
    aimKey = 0;
    aimObject = nullptr;
    aimScript = 0;
    aimChannel = 0;
    aimMode = 0;
    offset = {};
    blendPercent = 50;
    flags = 0;
}

bool ANI_OrientToEffect::Read(WOR_DataReader& r) {
    uint32_t version = 0, curve = 0;
    // Fields that older records lack are cleared first. Version 1 has no channel and always stores
    // the offset; from version 2 the offset is there only for a mode other than 0; version 3 adds
    // the flags. Reading a field under the wrong condition would shift everything after it.
    aimChannel = 0;
    flags = 0;
    offset = {};
    if (!r.U32(version) || !r.U32(aimKey)) return false;
    aimObject = nullptr;
    if (version >= 2 && !r.U32(aimChannel)) return false;
    if (!r.U32(aimMode)) return false;
    if ((aimMode != 0 || version < 2) && !ReadVector(r, offset)) return false;
    mth::MTH_CurveFree(blendCurve);
    blendCurve = nullptr;
    if (!r.U8(blendPercent) || !r.U32(curve)) return false;
    // A stored curve that cannot be used leaves the blend unshaped.
    if (curve != 0 && !ANI_ReadStoredCurve(r, blendCurve)) return false;
    if (version >= 3 && !r.U32(flags)) return false;
    ResetState();
    return true;
}

void ANI_OrientToEffect::Resolve() {
    // Looked up only while unresolved, so a key that finds nothing is tried again at the next
    // call. Read clears the object so that a new key gets its own lookup.
    if (aimKey && !aimObject) aimObject = ENG_ResolveObjectKey(aimKey, "ANI orient-to aim");
}

bool ANI_OrientToEffect::Update(Matrix4& frame, float t, float duration, const mth::Transform* aim,
                                const ANI_TrackListInstance* instance) {
    if (!aim || t > duration) return false;
    // A step that carries on past the run's end only passes through it: the
    // turn would show for one frame and be undone by what comes next.
    if (instance && std::fabs(t - duration) <= kTimeTolerance && instance->times[1] != 0.0f) return false;
    const Vector3 eye = frame.Translation();
    const Vector3 at = aim->position;
    Vector3 target = at;
    // Mode 1 places the offset in the aim's own space, so it turns and scales with the aim. Mode 2
    // places it as seen from the eye: x along the horizon, y further along the sight, z upward.
    // Any other mode aims at the position itself.
    if (aimMode == 1) {
        target = at + mth::MTH_MulVector3x3(offset, aim->scaled);
    } else if (aimMode == 2) {
        const Matrix4 viewing = LookAlong(at - eye);
        target = at + viewing.Row(0) * offset.x + viewing.Row(1) * offset.y + viewing.Row(2) * offset.z;
    }
    Matrix4 aimed = LookAlong(target - eye);
    // LookAlong always gives a level frame, so the roll the frame came with is put back.
    TurnAbout(aimed, 1, Roll(frame));
    // The blend fills the first blendPercent of the run. With 50 percent of 4 seconds, t = 1 gives
    // k = 0.5 and t = 2 gives 1; after that the aim holds in full. The 2 skips the blend where the
    // division has no meaning.
    const float k = blendPercent != 0 && duration > 0.0f ? t * 100.0f / (float(blendPercent) * duration) : 2.0f;
    if (k <= 1.0f) {
        const float shaped = blendCurve ? mth::MTH_CurveEvaluate(blendCurve, k) : k;
        Matrix4 blended;
        mth::MTH_Matrix4Blend(blended, frame, aimed, shaped);
        aimed = blended;
    }
    // Only the rotation is written; the eye stays where it was.
    for (int i = 0; i < 3; ++i) frame.SetRow(i, aimed.Row(i));
    return true;
}

// ---- rumble ----

void ANI_RumbleEffect::SetDefaults() {
    fadeInPercent = fadeOutPercent = 20;
    frequencies = {6, 3, 7};
    amplitudes = {0.15f, 0.2f, 0.25f};
    randomPercent = 15;
    noisePercent = 40;
    flags = 0;
}

bool ANI_RumbleEffect::Read(WOR_DataReader& r) {
    uint32_t version = 0;
    flags = 0;
    if (!r.U32(version) || !ReadI32(r, fadeInPercent) || !ReadI32(r, fadeOutPercent) || !ReadVector(r, frequencies) ||
        !ReadVector(r, amplitudes) || !ReadI32(r, randomPercent) || !ReadI32(r, noisePercent))
        return false;
    if (version >= 2 && !r.U32(flags)) return false;
    ResetState();
    return true;
}

bool ANI_RumbleEffect::Update(Matrix4& frame, float t, float duration, const mth::Transform*,
                              const ANI_TrackListInstance*) {
    if (t > duration) return false;
    if (redraw) {
        // Speeds, then amplitudes, then phases: other readers of the table
        // see the draws in this order.
        redraw = 0;
        // Kept as cycles over the whole run: frequency 6 over 2 seconds is about 12. The update
        // multiplies by the fraction f, which brings it back to cycles per second.
        for (int i = 0; i < 3; ++i) speeds[i] = Vary(frequencies[i], randomPercent) * duration;
        for (int i = 0; i < 3; ++i) drawnAmplitudes[i] = Vary(amplitudes[i], randomPercent);
        for (int i = 0; i < 3; ++i) phases[i] = g_random() * 2.0f * kPi;
    }
    const float f = duration > 0.0f ? t / duration : 1.0f;
    float scale = 1.0f;
    // With both fades at 20 percent, f = 0.1 and f = 0.9 each give a scale of 0.5. A fade of 0
    // percent never enters its branch, as f stays within 0 to 1, so neither division meets a zero.
    // Where the fades overlap, the fade-in wins.
    if (float(fadeInPercent) * 0.01f > f)
        scale = f * 100.0f / float(fadeInPercent);
    else if (f > float(100 - fadeOutPercent) * 0.01f)
        scale = (1.0f - f) * 100.0f / float(fadeOutPercent);
    for (int i = 0; i < 3; ++i) {
        const float d = speeds[i] * 2.0f * kPi * f;
        const float a = drawnAmplitudes[i];
        // A slow sine with a drawn phase, plus one five times as fast at noisePercent of the
        // amplitude. Amplitudes are in degrees.
        const float angle = std::sin(phases[i] + d) * a * kDegrees +
                            std::sin(5.0f * d) * a * float(noisePercent) * kDegrees * 0.01f;
        // Each turn uses the axes as the previous one left them, so the order X, Y, Z affects the
        // result.
        TurnAbout(frame, i, angle * scale);
    }
    return true;
}

// ---- shake ----

void ANI_ShakeEffect::SetDefaults() {
    flags = 15;
    axis = {0, 0, -1};
    const float f[4] = {3, 2, 2, 2}, a[4] = {0.25f, 2.5f, 3, 2.5f};
    for (int i = 0; i < 4; ++i) {
        frequencies[i] = f[i];
        amplitudes[i] = a[i];
    }
    randomPercent = 20;
}

bool ANI_ShakeEffect::Read(WOR_DataReader& r) {
    uint32_t version = 0;
    if (!r.U32(version) || !r.U32(flags) || !ReadVector(r, axis) || !r.F32Array(frequencies, 4) ||
        !r.F32Array(amplitudes, 4) || !ReadI32(r, randomPercent))
        return false;
    ResetState();
    return true;
}

bool ANI_ShakeEffect::Update(Matrix4& frame, float t, float duration, const mth::Transform*,
                             const ANI_TrackListInstance*) {
    if (t > duration) return false;
    if (redraw) {
        redraw = 0;
        // Added to each component rather than scaled as in Vary, so a component of 0 strays too:
        // 20 percent moves it by up to 0.2.
        for (int i = 0; i < 3; ++i) drawnAxis[i] = axis[i] + (2.0f * g_random() - 1.0f) * float(randomPercent) * 0.01f;
        for (int i = 0; i < 4; ++i) speeds[i] = Vary(frequencies[i], randomPercent) * duration;
        for (int i = 0; i < 4; ++i) drawnAmplitudes[i] = Vary(amplitudes[i], randomPercent);
    }
    // Taken from the frame before the turns below, so the kick direction does not depend on them.
    const Vector3 along = Unit(frame.Row(0) * drawnAxis.x + frame.Row(1) * drawnAxis.y + frame.Row(2) * drawnAxis.z);
    Vector3 p = frame.Translation();
    const float* s = speeds;
    const float* a = drawnAmplitudes;
    // A run no longer than the attack is all attack: the decay after it
    // would divide by a span of nothing.
    if (t < kShakeAttack || duration <= kShakeAttack) {
        // The factor 20 is 1 / kShakeAttack: the kick climbs evenly from 0 to a[0] over the
        // attack, and at t = 0.025 it is halfway. The decay's cosine starts at a[0] as well, so
        // the two meet without a jump.
        if (flags & Kick) p = p + along * (t * 20.0f * a[0]);
        if (flags & Pitch) TurnAbout(frame, 0, -(a[1] * kDegrees * t * 20.0f));
    } else {
        const float o = (t - kShakeAttack) / (duration - kShakeAttack);
        // Falls from 1 to 0 over the decay; the motions below fade out with it.
        const float rest = 1.0f - o;
        if (flags & Kick) p = p + along * (std::cos(s[0] * 2.0f * kPi * o) * a[0] * rest * rest);
        if (flags & Roll) TurnAbout(frame, 2, std::sin(s[3] * 2.0f * kPi * rest) * a[3] * kDegrees * rest);
        // Pitch lives in the first three quarters of the decay. u rescales that part to run from 1
        // to 0: rest = 0.625 gives u = 0.5, hence a quarter of the amplitude.
        if ((flags & Pitch) && rest > 0.25f) {
            const float u = (rest - 0.25f) * 1.3333334f;
            TurnAbout(frame, 0, -std::cos(s[1] * 2.0f * kPi * u) * a[1] * kDegrees * u * u);
        }
        // Yaw joins after the first quarter. There w is 1 and the sine is 0, so it sets in from
        // rest instead of jumping.
        if ((flags & Yaw) && rest < 0.75f) {
            const float w = rest * 1.3333334f;
            TurnAbout(frame, 1, std::sin((1.0f - w) * s[2] * 2.0f * kPi) * rest * w * w * a[2] * kDegrees);
        }
    }
    // The position was gathered in p, and it is written back even when the kick is off.
    frame.SetTranslation(p);
    return true;
}
