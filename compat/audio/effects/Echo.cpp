/*
 * Mixes a decaying series of repeats into interleaved float frames, in place. LockForProcess must
 * come first: it sizes the ring buffer, and until then Process returns without touching the
 * frames. The parameters are read at each Process call, so a new record acts from the next block
 * while the sound already in the line is kept.
 */
#include "audio/effects/Echo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace xa {

FxEcho::FxEcho() : params_{0.5f, 0.5f, 500.0f} {}

HRESULT FxEcho::LockForProcess(uint32_t channels, uint32_t rate) {
    if (channels == 0 || channels > 8 || rate == 0) return kInvalidCall;
    channels_ = channels;
    rate_ = rate;
    // One slot beyond the longest delay, because a delay equal to the length would wrap onto the
    // slot being written. At 48000 Hz that is 96001 slots for a reach of 96000.
    length_ = uint32_t(std::ceil(kEchoMaxDelayMs * float(rate) / 1000.0f)) + 1;
    line_.assign(size_t(length_) * channels, 0.0f);
    pos_ = 0;
    return kOk;
}

void FxEcho::Process(float* frames, uint32_t count, bool enabled) {
    if (length_ == 0) return;
    const uint32_t ch = channels_;
    // At least one sample, or a short delay at a low rate would read the current slot: 1 ms at 400
    // Hz is 0.4, which rounds to 0.
    const uint32_t delay =
        std::min(length_ - 1, std::max(1u, uint32_t(std::lround(params_.Delay * float(rate_) / 1000.0f))));
    const float fb = params_.Feedback, mix = params_.WetDryMix;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t back = (pos_ + length_ - delay) % length_;
        float* now = &line_[size_t(pos_) * ch];
        const float* then = &line_[size_t(back) * ch];
        for (uint32_t c = 0; c < ch; ++c) {
            const float x = frames[i * ch + c];
            // A disabled echo lets its line die out instead of freezing it.
            const float d = (enabled ? x : 0.0f) + fb * then[c];
            now[c] = d;
            if (enabled) frames[i * ch + c] = (1.0f - mix) * x + mix * d;
        }
        pos_ = pos_ + 1 == length_ ? 0 : pos_ + 1;
    }
}

HRESULT FxEcho::SetParameters(const void* parameters, uint32_t bytes) {
    if (bytes != sizeof(FXECHO_PARAMETERS)) return kInvalidCall;
    FXECHO_PARAMETERS p;
    std::memcpy(&p, parameters, sizeof p);
    // Negated ranges also refuse a NaN, which fails every one of these comparisons.
    if (!(p.WetDryMix >= 0.0f && p.WetDryMix <= 1.0f) || !(p.Feedback >= 0.0f && p.Feedback <= 1.0f) ||
        !(p.Delay >= 1.0f && p.Delay <= kEchoMaxDelayMs))
        return kInvalidCall;
    params_ = p;
    return kOk;
}

HRESULT FxEcho::GetParameters(void* parameters, uint32_t bytes) {
    if (bytes != sizeof(FXECHO_PARAMETERS)) return kInvalidCall;
    std::memcpy(parameters, &params_, sizeof params_);
    return kOk;
}

HRESULT CreateFxEcho(IXAPO** out) {
    if (!out) return kInvalidCall;
    *out = new (std::nothrow) FxEcho;
    return *out ? kOk : kFail;
}

}  // namespace xa
