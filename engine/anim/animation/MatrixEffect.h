#pragma once

// Object-matrix effects that move a camera or an object over a run of
// time: turning towards an aim, rumbling and shaking. One factory makes
// them by type; the caller updates an effect once a frame with the time
// into its run.
//
// Effects work on an object frame: rows horizon (X), sight (Y), banking
// (Z), position. A camera keeps the renderer's rows right, -up, sight,
// position; ANI_CameraToFrame and ANI_FrameToCamera turn one into the
// other at the boundary.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Transform.h"
#include "core/math/Vector3.h"

namespace mth {
struct Curve;
}

enum ANI_MatrixEffectKind : uint32_t { ANI_EffectOrientTo = 1, ANI_EffectRumble = 2, ANI_EffectShake = 3 };

class WOR_DataReader;
struct ANI_TrackListInstance;

mth::Matrix4 ANI_CameraToFrame(const mth::Matrix4& camera);
mth::Matrix4 ANI_FrameToCamera(const mth::Matrix4& frame);

class ANI_MatrixEffect {
public:
    virtual ~ANI_MatrixEffect() = default;
    // Defaults first when asked, then a cleared random state when asked.
    void Start(bool setDefaults, bool resetState);
    // Moves `frame` to time t of a run of `duration`; false when nothing
    // moved (t past the run, no aim). `aim` is the aimed object's placement
    // (the orient-to effect's, its channel already chosen), else null.
    // `instance` is the track-list instance playing the run, null for a
    // script's run.
    virtual bool Update(mth::Matrix4& frame, float t, float duration, const mth::Transform* aim,
                        const ANI_TrackListInstance* instance = nullptr) = 0;
    // The stored parameters, then ResetState; false when cut short.
    virtual bool Read(WOR_DataReader& reader) = 0;
    // Keys held by the effect to their objects.
    virtual void Resolve() {}
    virtual ANI_MatrixEffect* Clone() const = 0;
    virtual void SetDefaults() = 0;
    // The next update draws new random values.
    virtual void ResetState() {}
    virtual uint32_t Type() const = 0;
    // The track's target object rather than the camera.
    virtual bool ActsOnObject() const = 0;
};

class ANI_OrientToEffect final : public ANI_MatrixEffect {
public:
    static constexpr uint32_t kType = ANI_EffectOrientTo;
    ANI_OrientToEffect() = default;
    // A copy has a blend curve of its own.
    ANI_OrientToEffect(const ANI_OrientToEffect& other);
    ANI_OrientToEffect& operator=(const ANI_OrientToEffect&) = delete;
    ~ANI_OrientToEffect() override;
    bool Update(mth::Matrix4& frame, float t, float duration, const mth::Transform* aim,
                const ANI_TrackListInstance* instance = nullptr) override;
    bool Read(WOR_DataReader& reader) override;
    void Resolve() override;
    ANI_MatrixEffect* Clone() const override { return new ANI_OrientToEffect(*this); }
    void SetDefaults() override;
    uint32_t Type() const override { return kType; }
    bool ActsOnObject() const override { return flags & 1u; }

    uint32_t aimKey = 0;         // as stored, until resolved
    void* aimObject = nullptr;   // resolved from the key
    uint32_t aimScript = 0;      // the aim as a script gave it (a script object reference)
    uint32_t aimChannel = 0;     // bit 31: the aim's skeleton channel in the low 16 bits
    uint32_t aimMode = 0;        // 0 the aim's position; 1 offset in its frame; 2 offset in the viewing frame
    mth::Vector3 offset;
    uint8_t blendPercent = 50;   // 0: no blend
    mth::Curve* blendCurve = nullptr;  // shapes the blend factor; the effect's own
    uint32_t flags = 0;
};

class ANI_RumbleEffect final : public ANI_MatrixEffect {
public:
    static constexpr uint32_t kType = ANI_EffectRumble;
    bool Update(mth::Matrix4& frame, float t, float duration, const mth::Transform* aim,
                const ANI_TrackListInstance* instance = nullptr) override;
    bool Read(WOR_DataReader& reader) override;
    ANI_MatrixEffect* Clone() const override { return new ANI_RumbleEffect(*this); }
    void SetDefaults() override;
    void ResetState() override { redraw = 1; }
    uint32_t Type() const override { return kType; }
    bool ActsOnObject() const override { return flags & 1u; }

    int32_t fadeInPercent = 20, fadeOutPercent = 20;
    mth::Vector3 frequencies;  // X, Y, Z (Hz)
    mth::Vector3 amplitudes;   // X, Y, Z (degrees)
    int32_t randomPercent = 15;
    int32_t noisePercent = 40;
    uint32_t flags = 0;
    uint32_t redraw = 1;
    mth::Vector3 speeds;  // oscillations over the whole run
    mth::Vector3 drawnAmplitudes;
    mth::Vector3 phases;
};

class ANI_ShakeEffect final : public ANI_MatrixEffect {
public:
    static constexpr uint32_t kType = ANI_EffectShake;
    enum : uint32_t { Kick = 0x1, Pitch = 0x2, Yaw = 0x4, Roll = 0x8, OnObject = 0x10 };
    bool Update(mth::Matrix4& frame, float t, float duration, const mth::Transform* aim,
                const ANI_TrackListInstance* instance = nullptr) override;
    bool Read(WOR_DataReader& reader) override;
    ANI_MatrixEffect* Clone() const override { return new ANI_ShakeEffect(*this); }
    void SetDefaults() override;
    void ResetState() override { redraw = 1; }
    uint32_t Type() const override { return kType; }
    bool ActsOnObject() const override { return flags & OnObject; }

    uint32_t flags = 15;
    mth::Vector3 axis;  // in the frame's own axes
    float frequencies[4] = {};  // kick, pitch, yaw, roll
    float amplitudes[4] = {};   // kick (world units), pitch, yaw, roll (degrees)
    int32_t randomPercent = 20;
    uint32_t redraw = 1;
    mth::Vector3 drawnAxis;
    float speeds[4] = {};
    float drawnAmplitudes[4] = {};
};

// A new effect of type 1 to 3, neither defaults nor state set (Start or
// Read does that); null for other types.
ANI_MatrixEffect* ANI_CreateMatrixEffect(uint32_t type);

// The effect as its class when it is one (effect ids come from scripts).
template <class T>
T* ANI_EffectAs(ANI_MatrixEffect* e) {
    return e && e->Type() == T::kType ? static_cast<T*>(e) : nullptr;
}

// The draws of the randomised parameters: a value in 0..1.
using ANI_RandomSource = float (*)();
void ANI_SetRandomSource(ANI_RandomSource source);
