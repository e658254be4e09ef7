#pragma once

// The echo of the XAudio2 stand-in's effects: one delay line per channel
// with feedback. The line holds d[n] = x[n] + feedback * d[n - D]; the
// output is (1 - mix) * x[n] + mix * d[n], so at mix 1 the dry signal is
// heard at its own level, then every D samples a repeat scaled by the
// feedback once more.

#include <cstdint>
#include <vector>

#include "audio/effects/Xapo.h"

namespace xa {

struct FXECHO_PARAMETERS {
    float WetDryMix;  // 0..1
    float Feedback;   // 0..1
    float Delay;      // milliseconds, 1..2000
};
static_assert(sizeof(FXECHO_PARAMETERS) == 12, "the record as the effect takes it");

constexpr float kEchoMaxDelayMs = 2000.0f;

class FxEcho : public IXAPO {
public:
    FxEcho();
    HRESULT LockForProcess(uint32_t channels, uint32_t rate) override;
    void Process(float* frames, uint32_t count, bool enabled) override;
    HRESULT SetParameters(const void* parameters, uint32_t bytes) override;
    HRESULT GetParameters(void* parameters, uint32_t bytes) override;

private:
    FXECHO_PARAMETERS params_{};
    uint32_t channels_ = 0;
    uint32_t rate_ = 0;
    uint32_t length_ = 0;  // samples of each channel's line
    uint32_t pos_ = 0;
    std::vector<float> line_;  // interleaved
};

// A new echo with the default record (mix 0.5, feedback 0.5, 500 ms).
HRESULT CreateFxEcho(IXAPO** out);

}  // namespace xa
