#pragma once

// Bone trails (trail kind 4): ribbons that follow points attached to the
// object. Each trail keeps a ring of recent samples (the ribbon's two
// edges at one moment); the ribbon is mapped by its length, fades as a
// whole and per segment, can widen or narrow over time and can be smoothed
// by subdivision when drawn.

#include <cstdint>
#include <vector>

#include "core/math/Matrix4.h"
#include "render/effects/EffectDraw.h"

class StreamReader;

struct Z3D_TRGBoneSample {
    mth::Vector3 a{}, b{};
};

struct Z3D_TRGBoneTrail {
    static constexpr int32_t Hidden = 0, Starting = 1, Running = 2, Stopping = 3, Frozen = 4;
    uint32_t bone = 0;
    float width = 1.0f;
    mth::Vector3 offset{0, 0, 0};
    mth::Vector3 direction{1, 0, 0};
    int32_t state = Running;
    Z3D_TRGBoneSample frozen;
    int32_t frozenSlot = 0;
};

struct Z3D_TRGQuorlData {
    static constexpr uint32_t MaxSamples = 256, MaxSmoothed = 1024;
    // 8 vertices a sample when smoothed, 256 samples: 16-bit indices reach 32 trails.
    static constexpr uint32_t MaxTrails = 32;
    static constexpr uint32_t FlagSmooth = 0x1, FlagCentred = 0x10, FlagGlobalFade = 0x40, FlagSegmentFade = 0x80;

    uint32_t channel30 = 0;
    uint32_t flags = 0;
    uint32_t trailCount = 1;
    uint32_t writeIndex = 0;
    uint32_t directionMode = 0;
    std::vector<float> lengths;  // MaxSamples a trail
    float samplePeriod = 0.033f;
    float sinceKept = 0;
    uint32_t previousStep = 0, stepCounter = 0;
    uint32_t exponent = 3;
    uint32_t colour = 0x80808080u;
    std::vector<Z3D_TRGBoneTrail> trails;
    std::vector<Z3D_TRGBoneSample> samples;  // MaxSamples a trail
    std::vector<float> segmentAlphas;        // MaxSamples a trail
    float globalAlpha = 0;
    float globalFadeLength = 1.0f, segmentFadeLength = 1.0f;
    float globalFadeRate = 0, segmentFadeRate = 0;
    float mappingScale = 1.0f;
    uint32_t mappingMode = 0;
    float widthScaleFactor = 1.0f;
    std::vector<Z3D_TRGBoneSample> smoothed;  // MaxSmoothed a trail
    // The visual's world matrix at the step, and the camera the render
    // side drew with last (its rows: the view's axes and place).
    mth::Matrix4 world = mth::Matrix4::Identity();
    mth::Matrix4 camera = mth::Matrix4::Identity();

    // The stored block (nothing before version 8); false for a short
    // block or a trail count past MaxTrails.
    bool Load(StreamReader& reader, uint32_t version);
    void AllocateTrails();
    void AllocateSamples();
    void FreeSamples();
    // Counts and exponent held to their ranges, the rings made again, every
    // trail starting.
    void Prepare();
    uint32_t RingSize() const { return 1u << exponent; }
    // The trail's attachment point and ribbon direction for this step.
    void TrailPoint(const Z3D_TRGBoneTrail& t, mth::Vector3& point, mth::Vector3& direction,
                    const mth::Vector3& previous) const;
    void Step(float dt);
    // The visible trails' ribbons; indices into out (none when no trail shows).
    void FillGeometry(std::vector<Z3D_EffectVertex>& out, std::vector<uint16_t>& indices);
    // Command 7-12 on a trail (ignored past the trail count); parameters
    // 13-21 (the colour, 16, as a word of its own).
    void TrailCommand(uint32_t command, uint32_t trail, const mth::Vector3& vector, float value);
    bool SetParameter(uint32_t id, float value);
    void SetColour(uint32_t value);
    float GetParameter(uint32_t id) const;

    Z3D_TRGBoneSample& Sample(uint32_t trail, uint32_t slot) { return samples[size_t(trail) * MaxSamples + slot]; }

private:
    void RecomputeGlobal();
    // One pass of the smoothing at the spacing over a ring of n places.
    static void Subdivide(Z3D_TRGBoneSample* ring, uint32_t n, uint32_t spacing);
};
