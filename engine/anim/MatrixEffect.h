#pragma once

// Object-matrix effects that move a camera over time: turning towards an
// aim, rumbling and shaking. The caller advances an effect itself, once a
// frame, with the elapsed time.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Transform.h"
#include "core/math/Vector3.h"

enum ANI_MatrixEffectKind : uint32_t { ANI_EffectOrientTo = 1, ANI_EffectRumble = 2, ANI_EffectShake = 3 };

struct ANI_MatrixEffect {
    explicit ANI_MatrixEffect(uint32_t kindIn) : kind(kindIn) { Init(); }
    // Loads the defaults of the kind and clears the running state.
    void Init();
    // Moves the camera matrix (rows right, -up, sight, position) to time t of
    // duration; nothing when t > duration (false). The aim's placement is
    // given by the caller for kind 1 (null: no aim, nothing happens).
    bool Apply(mth::Matrix4& camera, float t, float duration, const mth::Transform* aim);

    uint32_t kind;
    // Kind 1.
    uint32_t aim = 0;  // the aim as the script gave it (an object address)
    int32_t frameMode = 0;
    mth::Vector3 offset;
    uint8_t blendPercent = 50;
    // Kind 2.
    int32_t beginPercent = 20, endPercent = 20;
    mth::Vector3 frequencies;  // rumble X, Y, Z (Hz)
    mth::Vector3 amplitudes;   // rumble X, Y, Z (degrees)
    int32_t randomPercent = 15;
    int32_t noisePercent = 40;
    // Kind 3.
    uint32_t parts = 15;  // bit 0 translation, bits 1 to 3 rotation about X, Y, Z
    mth::Vector3 axis;    // translation axis in camera space
    float shakeFrequencies[4] = {};
    float shakeAmplitudes[4] = {};
    // As the camera events store it (Read, Resolve).
    uint32_t aimKey = 0;
    void* aimObject = nullptr;
    uint32_t aimChannel = 0;
    uint32_t storedFlags = 0;
    // Running state: the randomised values are drawn on the first apply.
    bool started = false;
    mth::Vector3 phases;
    mth::Vector3 liveFrequencies, liveAmplitudes, liveAxis;
    float liveShakeFrequencies[4] = {}, liveShakeAmplitudes[4] = {};
};

class WOR_DataReader;
// The stored parameters of the kind (camera events), then a cleared running
// state; false when cut short or holding a curve, which is not read.
bool ANI_MatrixEffectRead(ANI_MatrixEffect* effect, WOR_DataReader& reader);
// The aim key to its object (orient-to only).
void ANI_MatrixEffectResolve(ANI_MatrixEffect* effect);

// A new effect of kind 1 to 3; null for other kinds.
ANI_MatrixEffect* ANI_CreateMatrixEffect(uint32_t kind);

// The draws of the randomised parameters: a value in 0..1.
using ANI_RandomSource = float (*)();
void ANI_SetRandomSource(ANI_RandomSource source);
