#pragma once

// A streamed wave sound on the XAudio2 output: its file is decoded a
// buffer at a time by the "Audio Stream thread" into a ring of four
// buffers queued on the source voice (never more than four queued); the
// voice starts once the first buffer is queued. A file whose head is
// prefetched fills its first buffer at the start, so it sounds on the
// next mixing pass. A seek restarts the stream at the start of the piece
// (one buffer's worth of the file) that holds the position and plays its
// first buffer from the position on.
//
// With segment lists set (a streamed sequence) it plays them instead, file
// after file, a gap record as that much silence; seeks and emulation are
// refused then.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sound/system/StreamLists.h"
#include "sound/system/XAudio2Output.h"

namespace snd {

class XA2StreamVoice : public XA2WaveInstanceBase, public StreamedInstance {
public:
    static constexpr uint32_t kBufferCount = 4;
    // Bytes of one buffer per channel, and for the files that take large ones.
    static constexpr uint32_t kBufferBytesPerChannel = 19208;
    static constexpr uint32_t kLargeBufferBytesPerChannel = 76832;
    static constexpr uint32_t kBufferFrames = kBufferBytesPerChannel / 2;

    ~XA2StreamVoice() override;
    bool Bind(SoundSystem& system, SoundData& data) override;
    void Start(int32_t loop) override;
    void Stop() override;
    void SeekSeconds(float seconds) override;
    void PauseOutput(uint32_t reasons) override;
    void ResumeOutput(uint32_t reasons) override;
    void Release() override;
    void SetEmulated(int32_t on) override;
    void ServiceStream() override;
    void LockSegments() override { segmentLock_.lock(); }
    void UnlockSegments() override { segmentLock_.unlock(); }
    int32_t RestartSegments(int32_t prime) override;
    void ResyncWritePosition() override;

    // Buffers queued so far (tests follow the refills).
    uint64_t BuffersQueued() const { return queued_.load(std::memory_order_acquire); }
    // The most buffers the voice held queued at once.
    int32_t MostQueued() const { return mostQueued_.load(std::memory_order_acquire); }
    // Frames of each ring buffer (after Bind).
    uint32_t BufferFrames() const { return bufferFrames_; }
    // Where the first buffer after the last start or seek began playing.
    uint32_t PlayBegin() const { return playBegin_; }

private:
    // Also when a read failed and what was queued before it has played.
    bool Finished() const override {
        return XA2WaveInstanceBase::Finished() ||
               (cutShort_.load(std::memory_order_acquire) && buffersInFlight_.load(std::memory_order_acquire) == 0);
    }
    // Leaves the stream lists and waits out a pass that still holds it.
    void Detach();
    void Restart(uint32_t fromFrame);
    // Queue the next buffers of the lists or of the file (under lock_).
    void ServiceSegments();
    void ServiceFile(const SoundFile* f);
    // Queues the first `bytes` of the next ring buffer (from `file`, null
    // for silence); false when the voice refused it.
    bool Submit(uint32_t bytes, bool last, uint32_t playBegin, const SoundFile* file);
    void CutShort(const SoundFile* f, uint32_t at);

    std::mutex lock_;  // the read position and the ring, against the stream thread
    std::mutex segmentLock_;  // the segment lists; taken inside lock_
    bool fileQueued_ = false;  // what the voice holds came from the file, not the lists
    std::vector<int16_t> ring_[kBufferCount];
    uint32_t next_ = 0;
    uint32_t readOffset_ = 0;
    bool loop_ = false;
    bool voiceStarted_ = false;
    bool outputPaused_ = false;
    std::atomic<bool> streaming_{false};
    std::atomic<bool> cutShort_{false};
    std::atomic<uint64_t> queued_{0};
    std::atomic<int32_t> mostQueued_{0};
    uint32_t bufferFrames_ = kBufferFrames;
    uint32_t playBegin_ = 0;  // frames skipped in the next buffer submitted
};

// The files whose streams take the large buffers (keys of the data).
void SND_SetLargeStreamBufferKeys(std::vector<uint32_t> keys);
bool SND_TakesLargeStreamBuffers(uint32_t key);

}  // namespace snd
