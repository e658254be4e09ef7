/*
 * Synthesizes 16-bit samples into the voice's fill buffers and turns each buffer start into a
 * clock reading and a refill request. Open makes the voice and queues one buffer. After that
 * OnBufferStart publishes the played-sample count, raises the refill flag and calls the wake hook,
 * and SubmitNext fills and queues the buffer at the fill index.
 */
#include "sound/data/voices/ClockVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace snd {

uint32_t ToneSource::Fill(int16_t* out, uint32_t bytes) {
    const uint32_t frames = bytes / (2 * channels_);
    for (uint32_t f = 0; f < frames; ++f) {
        const int16_t v = f < 50 ? int16_t(20000) : int16_t(std::sin(phase_) * 655.36f);
        for (uint32_t c = 0; c < channels_; ++c) out[f * channels_ + c] = v;
        phase_ += step_;
        // One subtraction is enough while a step is under a full turn: 220 Hz steps by about
        // 0.0288.
        if (phase_ > 6.2831855f) phase_ -= 6.2831855f;
    }
    return frames * 2 * channels_;
}

uint32_t ClickSource::Fill(int16_t* out, uint32_t bytes) {
    const uint32_t samples = bytes / 2;
    std::memset(out, 0, size_t(samples) * 2);
    for (uint32_t b = 0; b < blocks_; ++b) {
        const uint32_t at = b * kBlockSamples;
        for (uint32_t i = at; i < std::min(samples, at + 50); ++i) out[i] = 20000;
    }
    return samples * 2;
}

ClockVoice::ClockVoice(uint32_t bufferBytes) { AllocBuffers(bufferBytes); }

bool ClockVoice::SubmitNext(uint32_t bytes) {
    Buffer& b = FillBuffer();
    if (!b.data) return false;
    // Clearing the low bit keeps whole 16-bit samples, so 4801 bytes become 4800.
    const uint32_t n = std::min(bytes, b.capacity) & ~1u;
    auto* s = reinterpret_cast<int16_t*>(b.data);
    if (source_ == Source::Tone) tone_.Fill(s, n);
    if (source_ == Source::Click) click_.Fill(s, n);
    b.filled = n;
    b.frames = n / 2;
    const bool ok = Voice().SubmitBuffer(b, false);
    ToggleFill();
    return ok;
}

int32_t ClockVoice::Open(xa::IXAudio2* engine, uint32_t sampleCount) {
    if (!CreatePcmVoice(engine, 48000, 0, 0)) return 0;
    const bool ok = SubmitNext(2 * sampleCount);
    ClearRefill();
    return ok ? 1 : 0;
}

void ClockVoice::OnBufferStart(void* context) {
    if (voice_) {
        xa::XAUDIO2_VOICE_STATE st{};
        voice_->GetState(&st);
        // Stored before the refill flag is released, so a thread that sees the flag reads a clock
        // at least this recent.
        clock_.store(st.SamplesPlayed, std::memory_order_release);
    }
    StreamClient::OnBufferStart(context);
    refill_.store(true, std::memory_order_release);
    if (wake_) wake_();
}

}  // namespace snd
