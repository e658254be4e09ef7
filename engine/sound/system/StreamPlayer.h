#pragma once

// The stream player of the XAudio2 output: its clock voice (a mono 48 kHz
// voice whose buffer starts tell where the music's beat is), the
// operation sets that pause and resume every streamed voice in one
// commit, the ring of instances whose voices start with the clock's next
// buffer, and the commit list of voices paused and resumed with it. Its
// `Service` runs first in every pass of the "Audio Stream thread".

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/XAudio2Compat.h"

namespace snd {

class ClockVoice;
class StreamedInstance;
class SwitchTable;

class StreamPlayer {
public:
    static constexpr int32_t kRingCapacity = 32;
    explicit StreamPlayer(xa::IXAudio2* engine);
    ~StreamPlayer();

    // A clock buffer of four beats at the tempo and 10 %, kept only when
    // the voice was made and its first fill submitted; then it plays.
    bool CreateClockVoice(uint32_t sampleRate, float tempo);
    void DestroyClockVoice();
    ClockVoice* Clock() const { return clockSeen_.load(std::memory_order_acquire); }
    void PauseAll();
    void ResumeAll();
    bool Paused() const { return paused_.load(std::memory_order_acquire) != 0; }
    uint32_t OperationSet() const { return operationSet_.load(std::memory_order_acquire); }
    // The set a start or stop goes into: at once while playing; while
    // paused, the set the next resume commits, so that it applies then.
    uint32_t CurrentOperationSet() const;
    // Stream thread: the instance's voice starts with the clock's next
    // buffer; with the ring full, at once.
    void QueueStart(StreamedInstance* instance);
    // The clock's buffer start: every queued voice starts.
    void StartQueued();
    // Game thread: the instance leaves the ring before it stops or goes,
    // so that no later buffer start reaches it.
    void Unqueue(StreamedInstance* instance);
    // Half the bytes of the next clock fill from the marked switch
    // variable: mode 0 95616, 1 79488; another mode is kept and answered
    // less one.
    int32_t UpdateBufferSize();
    // Game thread: the value of the table's marked switch variable, which
    // the next buffer size follows.
    void TakeStreamMode(const SwitchTable* table);
    uint32_t BufferSize() const { return bufferSize_; }
    int32_t StreamMode() const { return streamMode_; }
    // One refill step of the clock voice, and the position it plays
    // reported to the marker tracker.
    void Service();
    uint64_t Refills() const { return refills_.load(std::memory_order_acquire); }

private:
    xa::IXAudio2* engine_;
    std::unique_ptr<ClockVoice> clock_;
    // What the stream thread sees of it: published once it is whole.
    std::atomic<ClockVoice*> clockSeen_{nullptr};
    // Held over a whole start pass: an instance that leaves waits for it.
    std::mutex ringLock_;
    StreamedInstance* ring_[kRingCapacity] = {};
    std::atomic<int32_t> ringRead_{0}, ringWrite_{0};
    uint32_t bufferSize_ = 0;
    int32_t streamMode_ = 0;
    std::atomic<int32_t> markedMode_{0};
    std::atomic<int32_t> paused_{0};
    std::atomic<uint32_t> operationSet_{1};
    std::atomic<uint64_t> refills_{0};
};

// The player of the open XAudio2 output (made with it), null without one.
void SND_CreateStreamPlayer(xa::IXAudio2* engine);
void SND_DestroyStreamPlayer();
StreamPlayer* SND_GetStreamPlayer();

// The commit list: streamed voices the player pauses and resumes, each
// serviced once after every clock refill.
void SND_AddToCommitList(StreamedInstance* instance);
void SND_RemoveFromCommitList(StreamedInstance* instance);
void SND_StopCommitList(uint32_t operationSet);
void SND_StartCommitList(uint32_t operationSet);
void SND_SnapshotCommitList();
uint32_t SND_CommitListCount();

}  // namespace snd
