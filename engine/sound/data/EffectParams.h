#pragma once

// Parameter blocks of the insert effects: the effect type (0 echo, 1 reverb,
// 2 equaliser, 3 mute, 4 limiter, 5 auto-wah, 6 chorus, 7 distortion,
// 8 flanger, 9 frequency shifter, 10 vocal morpher, 11 pitch shifter,
// 12 ring modulator, 13 compressor) and, per output, one parameter set of
// fixed layout: the EAX set for the DirectSound output, the XAudio2 set
// for the XAudio2 output. Every set starts with its volume (hundredths of
// a decibel) at offset 0. Bindings drive single fields of the active set
// by byte offset.

#include <cstdint>
#include <memory>
#include <vector>

class StreamReader;

namespace snd {

constexpr int32_t kEffectTypeCount = 14;

// One field of a set: its byte offset, width class and default.
struct EffectField {
    uint8_t offset;
    char kind;  // 'i' integer, 'u' unsigned, 'f' float, 'b' unsigned byte, 'k' unsigned kept by Blend
    float def;
};

struct EffectSetLayout {
    std::vector<EffectField> fields;
    uint32_t size = 0;  // bytes
};

// One stored binding: a curve over an input of the playing sound written
// into a field of the block's active set.
struct EffectBinding {
    uint32_t trigger = 0;
    uint32_t flags = 0;
    uint32_t curveKey = 0;
    float rampDuration = 0.0f;
    float rampTarget = 0.0f;
    float divisor = 0.0f;
    uint32_t structOffset = 0;

    // 1 on success, 0 for a version above 2.
    int32_t Load(StreamReader& reader);
    // Offset and flags from a legacy parameter number (versions 0 and 1).
    void ApplyLegacyOffset();
    bool IsEvaluated() const;
    // Bytes the binding writes (0 for a value type that writes nothing).
    uint32_t ValueWidth() const;
};

class EffectParams;

// A binding's curve as the evaluator sees it: its input range and its
// value at a point (curves are the loader's; tests give their own).
struct BindingCurve {
    float xMin = 0.0f, xMax = 1.0f;
    float (*at)(const void* curve, float x) = nullptr;
    const void* curve = nullptr;
    float operator()(float x) const { return at ? at(curve, x) : 0.0f; }
};

// The run-time state of one evaluated binding.
class EffectBindingState {
public:
    enum State : uint32_t { kStopped = 0, kFollowing = 1, kRamping = 2, kFinished = 3, kHeld = 4 };
    explicit EffectBindingState(const EffectBinding* b) : binding(b) {}
    // 0 stop, 1 start, 2 trigger.
    void Command(uint32_t command);
    // Resume non-zero: stopped, ramping and finished follow again; 0 stops
    // (holds with flag bit 25). Answers the previous state.
    uint32_t Resume(int32_t resume);
    // One frame: the source's value (instance or global value; ignored for
    // elapsed time), the frame's elapsed time, the block written, the curve
    // (null: none, the value is written as it is).
    void Evaluate(float source, float elapsed, EffectParams& block, const BindingCurve* curve);

    const EffectBinding* binding;
    float input = 0.0f;  // the ramp's rate while ramping
    float value = 0.0f;
    uint32_t state = kStopped;
};

class EffectParams {
public:
    // A block of the type with its defaults; null outside 0..13.
    static std::unique_ptr<EffectParams> Create(int32_t type);
    // Which set is active: the XAudio2 set while the XAudio2 output runs
    // (the sound system's flag 0x100000). Tests may force it (-1 follows
    // the system again).
    static bool XAudio2Active();
    static void ForceOutputForTests(int32_t xaudio2);

    int32_t Type() const { return type_; }
    // The stored form; a violation of the safe forms (a binding outside
    // the set) fails it, logged with the key.
    bool Read(StreamReader& reader, uint32_t key = 0);
    void Reset();
    void CopyFrom(const EffectParams& other);
    std::unique_ptr<EffectParams> Clone() const;
    // this := wA * A + wB * B on the active set(s).
    void Blend(float wA, const EffectParams& a, float wB, const EffectParams& b);
    void Interpolate(const EffectParams& a, const EffectParams& b, float t) { Blend(1.0f - t, a, t, b); }
    bool Equals(const EffectParams& other) const;
    int32_t GetVolume() const;
    void SetVolume(int32_t volume);
    void SetDefaults();
    uint32_t ByteSize() const { return 304 + 28 * uint32_t(bindings_.size()); }
    // The active set's bytes, or null (mute; compressor under DirectSound).
    uint8_t* ActiveSet();
    const uint8_t* ActiveSet() const { return const_cast<EffectParams*>(this)->ActiveSet(); }
    const EffectSetLayout* ActiveLayout() const;

    // Set access by output (0 EAX, 1 XAudio2; single-set types keep theirs
    // in 0, the compressor in 1).
    uint8_t* Set(uint32_t which) { return which < 2 && layout_[which] ? sets_[which] : nullptr; }
    const EffectSetLayout* Layout(uint32_t which) const { return which < 2 ? layout_[which] : nullptr; }
    float Field(uint32_t which, uint32_t index) const;
    void SetField(uint32_t which, uint32_t index, float value);
    const std::vector<EffectBinding>& Bindings() const { return bindings_; }

private:
    explicit EffectParams(int32_t type);
    uint32_t ActiveIndex() const;
    bool ReadFields(StreamReader& r, uint32_t which, uint32_t first, uint32_t count);
    bool ReadFlagged(StreamReader& r, uint32_t which);
    bool ReadPlain(StreamReader& r, uint32_t which);
    bool ReadBindings(StreamReader& r, uint32_t key);
    bool ReadVolumeWord(StreamReader& r);

    int32_t type_;
    const EffectSetLayout* layout_[2] = {};
    alignas(4) uint8_t sets_[2][128] = {};  // the largest set, the EAX reverb, takes 116
    std::vector<EffectBinding> bindings_;
    uint32_t flangerExtra_[8] = {};
};

// The echo set's staging record for the echo effect (mix, feedback, delay
// in milliseconds), with the insert's clamps.
struct EchoRecord {
    float wetDryMix, feedback, delayMs;
};
EchoRecord SND_ConvertEcho(const EffectParams& block);
// Equaliser band gain of hundredths of a decibel as the effect takes it.
float SND_EqualizerGain(int32_t hundredths);

}  // namespace snd
