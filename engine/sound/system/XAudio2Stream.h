#pragma once

// A streamed wave sound on the XAudio2 output: its file is decoded a
// buffer at a time by the "Audio Stream thread" into a ring of three
// buffers queued on the source voice; the voice starts once the first
// buffer is queued. A file whose head is prefetched fills its first
// buffer at the start, so it sounds on the next mixing pass.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sound/system/StreamLists.h"
#include "sound/system/XAudio2Output.h"

namespace snd {

class XA2StreamInstance : public XA2WaveInstanceBase, public StreamedInstance {
public:
    static constexpr uint32_t kBufferCount = 3;
    static constexpr uint32_t kBufferFrames = 4096;

    ~XA2StreamInstance() override;
    bool Bind(SoundSystem& system, SoundData& data) override;
    void Start(int32_t loop) override;
    void Stop() override;
    void SeekSeconds(float seconds) override;
    void PauseOutput(uint32_t reasons) override;
    void ResumeOutput(uint32_t reasons) override;
    void Release() override;
    void SetEmulated(int32_t on) override;
    void ServiceStream() override;

    // Buffers queued so far (tests follow the refills).
    uint64_t BuffersQueued() const { return queued_.load(std::memory_order_acquire); }

private:
    // Also when a read failed and what was queued before it has played.
    bool Finished() const override {
        return XA2WaveInstanceBase::Finished() ||
               (cutShort_.load(std::memory_order_acquire) && buffersInFlight_.load(std::memory_order_acquire) == 0);
    }
    // Leaves the stream lists and waits out a pass that still holds it.
    void Detach();
    void Restart(uint32_t fromFrame);

    std::mutex lock_;  // the read position and the ring, against the stream thread
    std::vector<int16_t> ring_[kBufferCount];
    uint32_t next_ = 0;
    uint32_t readOffset_ = 0;
    bool loop_ = false;
    bool voiceStarted_ = false;
    bool outputPaused_ = false;
    std::atomic<bool> streaming_{false};
    std::atomic<bool> cutShort_{false};
    std::atomic<uint64_t> queued_{0};
};

}  // namespace snd
