#pragma once

// The voice owner of a sound the XAudio2 output plays from a stream: one
// source voice fed from two fill buffers that the stream player refills.
// The client is the voice's callback; the buffer-start notification
// records which buffer the voice plays, which the refill side reads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/XAudio2Compat.h"

namespace snd {

class SoundSystemXAudio2;

// A fill buffer: zero-filled bytes from the process heap.
struct Buffer {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t frames = 0;
    uint32_t filled = 0;  // what is submitted
    void* owner = nullptr;

    bool Alloc(uint32_t size);
    void Free();
    // Test switch: the next `count` allocations of any buffer fail after
    // `after` more have succeeded.
    static void FailAllocationsForTests(uint32_t after, uint32_t count);
};

inline void SetOwner(Buffer& record, void* owner) { record.owner = owner; }

// The operation set that starts and stops of stream voices go into (the
// stream player's current one, committed at its next commit); without a
// source installed they apply at once.
using OperationSetSource = uint32_t (*)();
void SND_SetOperationSetSource(OperationSetSource source);
uint32_t SND_CurrentOperationSet();

// The source voice of a stream client.
class XA2Voice {
public:
    explicit XA2Voice(xa::IXAudio2SourceVoice* voice) : voice_(voice) {}
    // Submits the buffer's filled bytes (the buffer as context) unless 64
    // buffers are queued already; false when it was not submitted.
    bool SubmitBuffer(Buffer& buffer, bool endOfStream);
    void Flush();
    void Start();
    void Stop();
    void Destroy();
    xa::IXAudio2SourceVoice* Source() const { return voice_; }

private:
    xa::IXAudio2SourceVoice* voice_;
};

class StreamClient : public xa::IXAudio2VoiceCallback {
public:
    StreamClient() = default;
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;
    virtual ~StreamClient() { Destroy(); }

    void OnVoiceProcessingPassStart(uint32_t) override {}
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void* context) override {
        playing_.store(static_cast<Buffer*>(context), std::memory_order_release);
    }
    void OnBufferEnd(void*) override {}
    void OnLoopEnd(void*) override {}
    void OnVoiceError(void*, xa::HRESULT) override {}
    // Frees both buffers (the owner destroys the voice).
    virtual void Destroy() { FreeBuffers(); }
    virtual int32_t WantsMusicVoice() const { return 0; }
    virtual void StartNow() {
        if (voice_) voice_->Start(0, xa::kCommitNow);
    }
    virtual void StopNow() {
        if (voice_) voice_->Stop(0, xa::kCommitNow);
    }

    // 1 when both buffers of size bytes were made; 0 (and none kept) else.
    int32_t AllocBuffers(uint32_t size);
    void FreeBuffers();
    void SetBufferOwner(void* owner);
    // A 16-bit PCM voice of one or two channels with the default sends;
    // 0 without making one when disabled.
    int32_t CreatePcmVoice(xa::IXAudio2* engine, uint32_t sampleRate, int32_t disabled, int32_t stereo);
    // A voice of the format with the filter on, sending to the output's
    // slot voices and then its final voice.
    int32_t CreateVoice(xa::IXAudio2* engine, const xa::WAVEFORMATEX& format,
                        const std::vector<xa::IXAudio2Voice*>& slotVoices, xa::IXAudio2Voice* finalVoice);
    int32_t CreateVoice(SoundSystemXAudio2& system, const xa::WAVEFORMATEX& format);
    void DestroyVoice();

    XA2Voice Voice() const { return XA2Voice(voice_); }
    xa::IXAudio2SourceVoice* SourceVoice() const { return voice_; }
    Buffer& FillBuffer() { return buffers_[fillIndex_]; }
    Buffer& BufferAt(uint32_t i) { return buffers_[i & 1]; }
    void ToggleFill() { fillIndex_ ^= 1; }
    uint32_t FillIndex() const { return fillIndex_; }
    uint32_t Capacity() const { return capacity_; }
    const Buffer* PlayingBuffer() const { return playing_.load(std::memory_order_acquire); }

protected:
    xa::IXAudio2SourceVoice* voice_ = nullptr;
    Buffer buffers_[2];
    uint32_t capacity_ = 0;
    uint32_t fillIndex_ = 0;
    std::atomic<Buffer*> playing_{&buffers_[0]};
};

}  // namespace snd
