#pragma once

// The child of a beat sequence on the XAudio2 output: one source voice fed
// from two fill buffers, each holding one whole beat file. The stream
// thread services it once after every clock refill (the commit list), so
// one beat file a clock period; the parent descriptor instance says which
// file comes next. Its first buffer starts with the clock's next buffer.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sound/data/voices/StreamClient.h"
#include "sound/system/StreamLists.h"
#include "sound/system/XAudio2Output.h"

namespace snd {

class DescriptorInstance;
class SoundDescriptor;

// Bytes of each fill buffer: the largest decoded beat file, 16384 at least.
uint32_t SND_BeatBufferBytes(const SoundDescriptor& descriptor);

class SequenceStreamInstance : public XA2WaveInstanceBase, public StreamedInstance {
public:
    static constexpr uint32_t kMinBufferBytes = 16384;
    // The end countdown: 1 once the last buffer is queued, finished at 3.
    static constexpr int32_t kFinished = 3;

    ~SequenceStreamInstance() override;
    bool Bind(SoundSystem& system, SoundData& data) override;
    void Start(int32_t loop) override { MarkPlaying(loop); }
    void Stop() override;
    void SeekSeconds(float) override {}
    const SoundFile* GetFormat() const override { return nullptr; }
    int32_t CanDelete() override;
    uint32_t QueryActivity() const override { return QueryPlaying(); }
    uint32_t QueryPlaying() const override;
    void PauseOutput(uint32_t) override {}
    void ResumeOutput(uint32_t) override {}
    void Release() override;
    void SetEmulated(int32_t) override {}
    void ServiceStream() override;
    void StartStreamVoice(uint32_t operationSet) override;
    void StopStreamVoice(uint32_t operationSet) override;

    // The buffers and the voice for the descriptor's files (the voice takes
    // the first file's channels and rate); in the commit list after it.
    bool Prepare(const SoundDescriptor& descriptor, DescriptorInstance& parent);
    // Ends after the buffer being played.
    void StopAtEnd();
    int32_t EndCountdown() const { return endCountdown_.load(std::memory_order_acquire); }
    uint32_t BufferBytes() const { return client_.Capacity(); }
    uint32_t FillIndex() const { return client_.FillIndex(); }
    // Beat buffers submitted so far (tests follow the services).
    uint32_t BuffersSubmitted() const { return submitted_.load(std::memory_order_acquire); }

private:
    // A streamed file through its decoder, a resident one from its
    // decoded copy (made by Prepare); the bytes read.
    static uint32_t ReadBeat(const SoundData& entry, SoundFile& file, uint8_t* out, uint32_t bytes);
    std::mutex lock_;  // the service against StopAtEnd and the parent's leaving
    StreamClient client_;
    DescriptorInstance* parent_ = nullptr;
    bool started_ = false;
    // A beat whose file did not come whole: tried again, not skipped.
    SoundData* pending_ = nullptr;
    bool pendingLast_ = false;
    std::atomic<int32_t> endCountdown_{0};
    std::atomic<uint32_t> submitted_{0};
};

}  // namespace snd
