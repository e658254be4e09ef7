#pragma once

// The stream player's clock: a one-channel 48 kHz voice whose buffer
// starts tell the player where playback is, with the two test signals it
// can play (a tone and a click per block). Nothing selects a source, so
// its buffers keep their zeroed contents.

#include <atomic>
#include <cstdint>
#include <functional>

#include "sound/data/voices/StreamClient.h"

namespace snd {

class ToneSource {
public:
    static constexpr float kStep = 0.0001308997f;  // 2 pi / 48000
    ToneSource(uint32_t channels, float frequency) : channels_(channels ? channels : 1), step_(frequency * kStep) {}
    // Frames of `channels` samples: 20000 for the first 50 frames of each
    // fill, the sine at 655.36 after; answers the bytes filled.
    uint32_t Fill(int16_t* out, uint32_t bytes);

private:
    uint32_t channels_;
    float step_;
    float phase_ = 0.0f;
};

class ClickSource {
public:
    static constexpr uint32_t kBlockSamples = 2400;
    explicit ClickSource(uint32_t blocks) : blocks_(blocks) {}
    // Silence with 50 samples of 20000 at the start of each block.
    uint32_t Fill(int16_t* out, uint32_t bytes);

private:
    uint32_t blocks_;
};

class ClockVoice : public StreamClient {
public:
    // 2.2 s at 48 kHz (four beats at 120 per minute and 10 %) plus 256,
    // with the low 8 bits cleared, in 16-bit samples.
    static constexpr uint32_t kDefaultBufferBytes = 2 * ((uint32_t(2.2 * 48000) + 256) & ~0xFFu);
    enum class Source { None, Tone, Click };

    explicit ClockVoice(uint32_t bufferBytes = kDefaultBufferBytes);
    // Makes the voice, fills the next buffer with 2 x sampleCount bytes
    // from the active source and submits it; 0 on failure.
    int32_t Open(xa::IXAudio2* engine, uint32_t sampleCount);
    void OnBufferStart(void* context) override;
    void SelectSource(Source s) { source_ = s; }
    // Woken at every buffer start (the stream player's thread).
    void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }
    uint64_t ClockSamples() const { return clock_.load(std::memory_order_acquire); }
    bool RefillNeeded() const { return refill_.load(std::memory_order_acquire); }
    void ClearRefill() { refill_.store(false, std::memory_order_release); }
    // Fills and submits the buffer at the fill index, then toggles it.
    bool SubmitNext(uint32_t bytes);

private:
    ToneSource tone_{1, 220.0f};
    ClickSource click_{1};
    Source source_ = Source::None;
    std::atomic<uint64_t> clock_{0};
    std::atomic<bool> refill_{false};
    std::function<void()> wake_;
};

}  // namespace snd
