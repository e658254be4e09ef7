#pragma once

// The four-band equaliser and the mastering limiter of the XAudio2
// stand-in's effects.
//
// Equaliser: four peaking biquads in series per channel (the usual
// cookbook peaking filter, bandwidth in octaves); at a band's centre the
// band multiplies the signal by its gain, and a gain of 1 leaves the band
// flat.
// Limiter: one gain for all channels, dropped at once to what keeps the
// next sample's peak at the ceiling (just under full scale) and recovering
// towards the loudness gain with the release time.

#include <cstdint>
#include <vector>

#include "audio/effects/Xapo.h"

namespace xa {

struct FXEQ_PARAMETERS {
    float FrequencyCenter0, Gain0, Bandwidth0;
    float FrequencyCenter1, Gain1, Bandwidth1;
    float FrequencyCenter2, Gain2, Bandwidth2;
    float FrequencyCenter3, Gain3, Bandwidth3;
};
static_assert(sizeof(FXEQ_PARAMETERS) == 48, "the record as the effect takes it");

struct FXMASTERINGLIMITER_PARAMETERS {
    uint32_t Release;   // 1..20, tens of milliseconds to recover
    uint32_t Loudness;  // 1..1800, thousandths of the gain the signal is raised by
};
static_assert(sizeof(FXMASTERINGLIMITER_PARAMETERS) == 8, "the record as the effect takes it");

constexpr float kLimiterCeiling = 0.99f;

class FxEq : public IXAPO {
public:
    FxEq();
    HRESULT LockForProcess(uint32_t channels, uint32_t rate) override;
    void Process(float* frames, uint32_t count, bool enabled) override;
    HRESULT SetParameters(const void* parameters, uint32_t bytes) override;
    HRESULT GetParameters(void* parameters, uint32_t bytes) override;

private:
    void Design();
    FXEQ_PARAMETERS params_;
    uint32_t channels_ = 0, rate_ = 0;
    double b_[4][3] = {}, a_[4][2] = {};
    std::vector<double> state_;  // per channel and band: x1, x2, y1, y2
};

class FxMasteringLimiter : public IXAPO {
public:
    FxMasteringLimiter();
    HRESULT LockForProcess(uint32_t channels, uint32_t rate) override;
    void Process(float* frames, uint32_t count, bool enabled) override;
    HRESULT SetParameters(const void* parameters, uint32_t bytes) override;
    HRESULT GetParameters(void* parameters, uint32_t bytes) override;

private:
    FXMASTERINGLIMITER_PARAMETERS params_{6, 1000};
    uint32_t channels_ = 0, rate_ = 0;
    double gain_ = 1.0;
};

HRESULT CreateFxEq(IXAPO** out);
HRESULT CreateFxMasteringLimiter(IXAPO** out);

}  // namespace xa
