#pragma once

// The engine's own effects for the XAudio2 output, on the parameter base:
// a distortion (a quadratic shaper with a ceiling and a floor gate), a
// flanger (a delay line read through an LFO table; it also serves the
// chorus) and a compressor (a per-channel envelope follower driving a
// smoothed power-law gain). Samples are processed in double precision.

#include <cstdint>
#include <vector>

#include "audio/effects/XapoBase.h"

namespace snd {

struct XapoDistortionParams {
    float linear, quadratic, ceiling, floor, wetGain, dryGain;
};
struct XapoFlangerParams {
    uint32_t waveform;  // 1 triangle, other sine
    float rate, mix, feedback, depth;
};
struct XapoCompressorParams {
    float threshold, makeupGain, riseTime, fallTime, slope, detectorTime;
    uint32_t bypass;
};
static_assert(sizeof(XapoDistortionParams) == 24 && sizeof(XapoFlangerParams) == 20 &&
                  sizeof(XapoCompressorParams) == 28,
              "the records as the insert hands them over");

// The base: in place, the record type's three buffers, typed parameters.
template <typename Record>
class XapoEffectBase : public xa::CXAPOParametersBase {
public:
    explicit XapoEffectBase(const xa::XAPO_REGISTRATION_PROPERTIES* p)
        : xa::CXAPOParametersBase(p, reinterpret_cast<uint8_t*>(records_), sizeof(Record)) {}
    // A disabled effect passes its input on untouched.
    void Process(float* frames, uint32_t count, bool enabled) override {
        const uint8_t* r = BeginProcess();
        Record record;
        __builtin_memcpy(&record, r, sizeof record);
        if (enabled) DoProcess(record, frames, count, Channels());
        EndProcess();
    }

protected:
    void OnSetParameters(const void* p, uint32_t) override {
        Record record;
        __builtin_memcpy(&record, p, sizeof record);
        OnSetParameters(record);
    }
    virtual void OnSetParameters(const Record& record) = 0;
    virtual void DoProcess(const Record& record, float* frames, uint32_t count, uint32_t channels) = 0;

private:
    Record records_[3] = {};
};

class XapoDistortion : public XapoEffectBase<XapoDistortionParams> {
public:
    XapoDistortion();
    static const xa::XAPO_REGISTRATION_PROPERTIES& Registration();

private:
    void OnSetParameters(const XapoDistortionParams& p) override;
    void DoProcess(const XapoDistortionParams& p, float* frames, uint32_t count, uint32_t channels) override;
    double ceiling_ = 0.25, floor_ = double(0.3f);
};

class XapoFlanger : public XapoEffectBase<XapoFlangerParams> {
public:
    XapoFlanger();
    static const xa::XAPO_REGISTRATION_PROPERTIES& Registration();
    const std::vector<int32_t>& LfoTable() const { return lfo_; }
    uint32_t DelayLength() const { return lineLength_; }

private:
    void OnSetParameters(const XapoFlangerParams& p) override;
    void DoProcess(const XapoFlangerParams& p, float* frames, uint32_t count, uint32_t channels) override;
    uint32_t lfoLength_ = 0, lineLength_ = 0, write_ = 0, lfoPos_ = 0, channels_ = 0;
    std::vector<double> line_;  // one line per channel, interleaved
    std::vector<int32_t> lfo_;
};

class XapoCompressor : public XapoEffectBase<XapoCompressorParams> {
public:
    static constexpr uint32_t kMaxChannels = 8;
    XapoCompressor();
    static const xa::XAPO_REGISTRATION_PROPERTIES& Registration();
    double SmoothedGain() const { return smoothed_; }

private:
    void OnSetParameters(const XapoCompressorParams& p) override;
    void DoProcess(const XapoCompressorParams& p, float* frames, uint32_t count, uint32_t channels) override;
    double envelope_[kMaxChannels] = {};
    double previousTarget_ = 1.0, smoothed_ = 1.0, makeup_ = 1.0, normaliser_ = 1.0, detector_ = 0.0;
    float threshold_ = 1.0f, rise_ = 0.0f, fall_ = 0.0f, slope_ = 0.0f, riseTime_ = 0.0f, fallTime_ = 0.0f;
    uint32_t bypass_ = 1;
};

// The flanger's LFO table of n entries for a delay line of `length`.
std::vector<int32_t> SND_FlangerLfo(uint32_t waveform, uint32_t n, uint32_t length);

}  // namespace snd
