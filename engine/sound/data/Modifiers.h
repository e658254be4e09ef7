#pragma once

// Sound-modifier descriptors: the data half of a modifier, read with its
// sound descriptor from the stored payload of its type and version, and
// shared by every instance playing that descriptor. Each curve is kept as
// its resource key and, once the descriptor asked for it, the loaded curve.
// The runtimes that act on instances are made from these by the sound core.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sound/data/ResourceRef.h"

class StreamReader;

namespace snd {

class ModifierDesc {
public:
    ModifierDesc(uint16_t typeId, uint16_t newestVersion) : version(newestVersion), type(typeId) {}
    virtual ~ModifierDesc() = default;
    // Copies every field of a descriptor of the same type; false for another type.
    virtual bool CopyFrom(const ModifierDesc& other) = 0;
    // The payload of the stored version; false refuses it (and the sound descriptor).
    virtual bool Read(StreamReader& reader, uint32_t storedVersion) = 0;
    virtual uint32_t MemorySize(bool withReferenced) const = 0;
    virtual std::unique_ptr<ModifierDesc> Clone() const = 0;
    // Each stored curve key with the reference its curve arrives in.
    struct CurveSlot {
        uint32_t key;
        ResourceRef* curve;
    };
    virtual std::vector<CurveSlot> CurveSlots() { return {}; }
    // The curve keys it holds (0 for none).
    std::vector<uint32_t> CurveKeys() const;
    // Asks for every curve whose key is not 0.
    void RequestCurves();

    // A default descriptor of the type (1-28 and 30), or null.
    static std::unique_ptr<ModifierDesc> Create(uint32_t typeId);

    uint16_t version;
    uint16_t type;
    // Bits 0-7 channels, bit 8 the centre channel; type 24 keeps its
    // occlusion switch in bit 31.
    uint32_t channelMask = 0;
};

std::unique_ptr<ModifierDesc> SND_CreateModifierDesc(uint32_t typeId);

// Builds the copy and clone operations of one descriptor class.
template <typename T>
class ModifierOf : public ModifierDesc {
public:
    using ModifierDesc::ModifierDesc;
    bool CopyFrom(const ModifierDesc& other) override {
        const auto* o = dynamic_cast<const T*>(&other);
        if (!o) return false;
        if (o != this) *static_cast<T*>(this) = *o;
        return true;
    }
    std::unique_ptr<ModifierDesc> Clone() const override { return std::make_unique<T>(static_cast<const T&>(*this)); }
    uint32_t MemorySize(bool) const override { return uint32_t(sizeof(T)); }
};

// Type 1.
struct RandomPitchModifier : ModifierOf<RandomPitchModifier> {
    RandomPitchModifier() : ModifierOf(1, 0) {}
    bool Read(StreamReader& r, uint32_t v) override;
    float base = 1.0f, maximum = 1.02f, minimum = 0.98f;
};

// Type 2.
struct DopplerModifier : ModifierOf<DopplerModifier> {
    DopplerModifier() : ModifierOf(2, 1) {}
    bool Read(StreamReader& r, uint32_t v) override;
    std::vector<CurveSlot> CurveSlots() override { return {{volumeCurve, &volumeCurveRef}, {pitchCurve, &pitchCurveRef}}; }
    float scale = 1.0f, minFactor = 1.0f, maxFactor = 10.0f;
    uint32_t volumeCurve = 0, pitchCurve = 0;
    ResourceRef volumeCurveRef, pitchCurveRef;
};

// Types 3 (fade in) and 4 (release).
struct EnvelopeModifier : ModifierOf<EnvelopeModifier> {
    explicit EnvelopeModifier(uint16_t t) : ModifierOf(t, 1) {}
    bool Read(StreamReader& r, uint32_t v) override;
    std::vector<CurveSlot> CurveSlots() override { return {{curve, &curveRef}}; }
    uint32_t curve = 0;
    ResourceRef curveRef;
    float duration = 0.0f;
};

// Type 5.
struct PanModifier : ModifierOf<PanModifier> {
    static constexpr uint32_t kChannels = 8;
    static constexpr uint32_t kLegacyGains = 0x40000;
    PanModifier() : ModifierOf(5, 0x1006) {}
    bool Read(StreamReader& r, uint32_t v) override;
    // Forgets the legacy level table and its marks (after the descriptor
    // moved its levels into modifiers of their own).
    void DropLegacyGains();
    struct Axis {
        std::array<float, kChannels> pan{};
        float spread = 0, minimum = 0, maximum = 0, amount = 0;
    };
    uint32_t flags = 0;
    uint32_t channels = 0;
    Axis axes[2];
    float nearDistance = 0, farDistance = 0;
    std::array<uint32_t, kChannels> channelFlags{};
    // Eight rows of five levels, present only in the stored versions that had it.
    std::vector<int32_t> legacyLevels;
    float randomXMax = 0, randomYMax = 0, randomXMin = 0, randomYMin = 0;
};

// Type 6.
struct RolloffModifier : ModifierOf<RolloffModifier> {
    RolloffModifier();
    bool Read(StreamReader& r, uint32_t v) override;
    std::vector<CurveSlot> CurveSlots() override {
        return {{curves[0], &curveRefs[0]}, {curves[1], &curveRefs[1]}, {curves[2], &curveRefs[2]}};
    }
    uint32_t mode = 1;
    float distances[3][3];  // per axis: near, middle, far
    uint32_t curves[3] = {};
    ResourceRef curveRefs[3];
    float sourceLength = 0;
    float exponents[3], slopes[3], levels[3];
};

// Types 7 (volume) and 28 (several emitters): one word.
struct WordModifier : ModifierOf<WordModifier> {
    explicit WordModifier(uint16_t t) : ModifierOf(t, 0) {}
    bool Read(StreamReader& r, uint32_t v) override;
    int32_t value = 0;
};

// Types 8-23: a curve from an input to one parameter.
struct ParameterCurveModifier : ModifierOf<ParameterCurveModifier> {
    static constexpr uint32_t kClamp = 0x800000;
    static constexpr uint32_t kTargetVolume = 0x100;
    static constexpr uint32_t kTargetPitch = 0x200;
    explicit ParameterCurveModifier(uint16_t t) : ModifierOf(t, 0x1004) {}
    bool Read(StreamReader& r, uint32_t v) override;
    std::vector<CurveSlot> CurveSlots() override { return {{curve, &curveRef}}; }
    uint32_t Target() const { return flags & 0xFF00; }
    uint32_t flags = 0x800101;
    uint32_t curve = 0;
    ResourceRef curveRef;
    float rampRate = 0, rampTarget = 0;
    float smoothing = 1.0f;
};

// Type 24.
struct DistanceFilterModifier : ModifierOf<DistanceFilterModifier> {
    static constexpr uint32_t kUseOcclusion = 0x80000000u;
    DistanceFilterModifier() : ModifierOf(24, 2) {}
    bool Read(StreamReader& r, uint32_t v) override;
    std::vector<CurveSlot> CurveSlots() override { return {{curve, &curveRef}}; }
    uint32_t cutoff = 5000, lowestOcclusionCutoff = 0;
    uint32_t curve = 0;
    ResourceRef curveRef;
};

// Type 25.
struct ExtraLevelModifier : ModifierOf<ExtraLevelModifier> {
    ExtraLevelModifier() : ModifierOf(25, 1) {}
    bool Read(StreamReader& r, uint32_t v) override;
    std::vector<CurveSlot> CurveSlots() override { return {{curve, &curveRef}}; }
    uint32_t flags = 0, curve = 0;
    ResourceRef curveRef;
    int32_t level = 0;
};

// Type 26.
struct ConeModifier : ModifierOf<ConeModifier> {
    ConeModifier() : ModifierOf(26, 2) {}
    bool Read(StreamReader& r, uint32_t v) override;
    std::vector<CurveSlot> CurveSlots() override {
        return {{volumeCurve, &volumeCurveRef}, {cutoffCurve, &cutoffCurveRef}};
    }
    float innerCos = 0.867f, outerCos = 0.506f;
    uint32_t volumeCurve = 0, cutoffCurve = 0;
    ResourceRef volumeCurveRef, cutoffCurveRef;
    float orientation[3] = {1, 0, 0};
};

// Type 27: each microphone's own curves; no payload.
struct MicDirectivityModifier : ModifierOf<MicDirectivityModifier> {
    MicDirectivityModifier() : ModifierOf(27, 0) {}
    bool Read(StreamReader&, uint32_t) override { return true; }
};

// Type 30.
struct SpeakerLevelsModifier : ModifierOf<SpeakerLevelsModifier> {
    static constexpr uint32_t kHasFallback = 0x1;
    SpeakerLevelsModifier() : ModifierOf(30, 0) { gains.fill(-10000); }
    bool Read(StreamReader& r, uint32_t v) override;
    int32_t fallback = 0;
    std::array<int32_t, 32> gains;  // 8 rows of 4
    uint32_t flags = 0;
};

}  // namespace snd
