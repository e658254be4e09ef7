#pragma once

// The XAudio2 output kind (selector 1, the default): the "XAudio2 thread"
// makes the engine and its mastering voice and keeps them until the
// output closes; the "Audio Stream thread" wakes on Update's signal or
// every 20 ms to service the streams. Every wave sound plays through a
// source voice of its own.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/XAudio2Compat.h"
#include "sound/system/StreamLists.h"
#include "sound/system/System.h"

namespace snd {

// threadState values.
constexpr int32_t kThreadNotStarted = 0;
constexpr int32_t kThreadStarting = 1;
constexpr int32_t kThreadRunning = 2;
constexpr int32_t kThreadEnded = 4;
constexpr int32_t kThreadFailed = 8;
constexpr int32_t kThreadNoDevice = 0x10;
constexpr int32_t kThreadNoMasteringVoice = 0x20;

class SoundSystemXAudio2 : public SoundSystem {
public:
    ~SoundSystemXAudio2() override;
    int32_t OpenDevice(void* window) override;
    void CloseDevice() override;
    int32_t Update(uint32_t frameMask) override;
    void ApplyMasterLevel(int32_t level) override;
    void SetReroute(uint32_t index, int32_t target) override {
        if (index < 5) reroute[index] = target < 7 ? target : 7;
    }
    void SetSpeakerMode(uint32_t mode) override;
    SoundData* AllocateSoundData(uint32_t kind) override;
    SoundInstance* AllocateInstance(SoundData& data, bool withStreamClient) override;
    std::unique_ptr<OutputBus> AllocateOutputBus() override;

    xa::IXAudio2* Engine() const { return engine_; }
    xa::IXAudio2MasteringVoice* MasteringVoice() const { return master_; }
    uint32_t OutputChannels() const { return outputChannels_; }
    int32_t ThreadState() const { return threadState_.load(); }
    const std::string& FailureText() const { return failure_; }
    // Passes of the stream thread (tests wait on it).
    uint64_t StreamPasses() const { return streamPasses_.load(); }
    // Whether a pass has run since the last Update's signal.
    bool StreamCaughtUp() {
        std::lock_guard<std::mutex> g(streamLock_);
        return streamSignalsServed_.load() == streamSignals_;
    }
    // Test switch: the stream thread cannot start.
    static void FailStreamThreadForTests(bool fail);

private:
    void XAudio2ThreadMain();
    bool StartStreamThread();
    void StopStreamThread();
    void StreamThreadMain();

    xa::IXAudio2* engine_ = nullptr;
    xa::IXAudio2MasteringVoice* master_ = nullptr;
    uint32_t outputChannels_ = 2;
    std::atomic<int32_t> threadState_{kThreadNotStarted};
    std::string failure_;
    std::thread xaThread_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool stopXa_ = false;
    std::thread streamThread_;
    std::mutex streamLock_;
    std::condition_variable streamWake_;
    bool streamSignal_ = false;
    bool stopStream_ = false;
    std::atomic<uint64_t> streamPasses_{0};
    uint64_t streamSignals_ = 0;
    std::atomic<uint64_t> streamSignalsServed_{0};
    int32_t streamLimit_ = 8;
};

// What the XAudio2 wave instances share: the format of the bound file
// (1 to 8 channels), the source voice with this object as its callback,
// and the gains, pitch and filter applied to it.
class XA2WaveInstanceBase : public VoiceInstance, public xa::IXAudio2VoiceCallback {
public:
    static constexpr uint32_t kMaxChannels = 8;
    ~XA2WaveInstanceBase() override;
    // Playing segment lists: the file of the buffer that started last (a
    // gap keeps the file before it), none before the first; else the data's.
    const SoundFile* GetFormat() const override;
    void ComputeGains(SoundSystem& system) override;
    int32_t CanDelete() override { return voice_ == nullptr ? 1 : 0; }
    uint32_t QueryActivity() const override { return QueryPlaying(); }
    int64_t GetPositionSamples(bool raw) override;
    // Playing until the voice has played its end-of-stream buffer.
    uint32_t QueryPlaying() const override;

    void OnVoiceProcessingPassStart(uint32_t) override {}
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override { ended_.store(true, std::memory_order_release); }
    void OnBufferStart(void* context) override;
    void OnBufferEnd(void*) override { buffersInFlight_.fetch_sub(1, std::memory_order_acq_rel); }
    void OnLoopEnd(void*) override {}
    void OnVoiceError(void*, int32_t) override {}

    xa::IXAudio2SourceVoice* Voice() const { return voice_; }

    // What the segment cursor stands at, passing over played-out entries
    // and files the voice cannot play: a file (with its data), a silent gap
    // (no file, a length in bytes), the end record, or nothing more yet
    // (neither a length nor the end). The caller holds the segment lock.
    struct Segment {
        const SoundFile* file = nullptr;
        const SoundData* data = nullptr;
        uint32_t length = 0;
        bool end = false;
    };
    Segment NextSegment();

protected:
    static constexpr uint32_t kContexts = 64;  // the voice never holds more buffers
    // The file a buffer about to be submitted comes from (null: a gap or
    // the end), as the buffer's context.
    void* NextContext(const SoundFile* file);
    // The data's own file, whatever the voice plays.
    const SoundFile* BoundFile() const;
    // A restart of the lists: nothing of theirs has started yet.
    void ForgetPlayingFile() { playingFile_.store(nullptr, std::memory_order_release); }
    // The format of the data's file; false for a file the voices cannot play.
    bool BindFormat(SoundSystem& system, SoundData& data);
    bool CreateVoice();
    void DestroyVoice();
    int64_t PlayedSinceBase() const;
    virtual bool Finished() const { return ended_.load(std::memory_order_acquire); }

    SoundSystemXAudio2* system_ = nullptr;
    xa::IXAudio2SourceVoice* voice_ = nullptr;
    xa::WAVEFORMATEXTENSIBLE format_{};
    float frequencyRatio_ = 1.0f;
    uint32_t filterCutoff_ = 0;
    uint64_t playedBase_ = 0;
    uint32_t startFrame_ = 0;
    uint32_t voiceSerial_ = 0;  // counts the voices made
    std::atomic<int32_t> buffersInFlight_{0};
    std::atomic<bool> ended_{false};

private:
    struct Context {
        const SoundFile* file = nullptr;
    };
    Context contexts_[kContexts];
    uint32_t contextIndex_ = 0;
    std::atomic<const SoundFile*> playingFile_{nullptr};
};

// A resident wave sound through one source voice: the whole decoded file
// is one buffer, looped for a looping play. Given segment lists (a
// streamed sequence of resident entries) it plays them instead, each
// entry's decoded copy one buffer and a gap that much silence, queued
// about a second ahead by the "Audio Stream thread" (the playlist list,
// kind 1) and by the frames; seeks and emulation are refused then.
class XA2WaveInstance : public XA2WaveInstanceBase, public StreamedInstance {
public:
    static constexpr uint32_t kPlaylistAheadMs = 1000;
    ~XA2WaveInstance() override;
    bool Bind(SoundSystem& system, SoundData& data) override;
    void Start(int32_t loop) override;
    void Stop() override;
    void SeekSeconds(float seconds) override;
    void PauseOutput(uint32_t reasons) override;
    void ResumeOutput(uint32_t reasons) override;
    void Release() override;
    void SetEmulated(int32_t on) override;
    int64_t GetPositionSamples(bool raw) override;
    void ComputeGains(SoundSystem& system) override;
    void LockSegments() override { segmentLock_.lock(); }
    void UnlockSegments() override { segmentLock_.unlock(); }
    int32_t RestartSegments(int32_t prime) override;
    void ServiceStream() override;
    bool Paused() const { return paused_; }
    bool PlaylistMode() const { return playlist_; }

protected:
    // Once a frame, after the gains.
    void ServicePlaylist();

private:
    void Submit(uint32_t fromFrame);
    // Plays the lists from their reader's cursor, replacing what the voice holds.
    void StartPlaylist();
    // Queues entries until about a second lies ahead of the play position
    // (under the segment lock).
    void QueuePlaylist();
    std::mutex segmentLock_;  // the lists and the playlist's queue, against the stream thread
    std::atomic<bool> playlist_{false};
    bool playlistEnded_ = false;  // the end record is queued
    uint64_t queuedFrames_ = 0;   // frames submitted since the playlist's start
    std::vector<int16_t> silence_;
    // A pause gives the voice back and keeps the frame to resume from.
    bool paused_ = false;
    uint32_t resumeFrame_ = 0;
};

}  // namespace snd
