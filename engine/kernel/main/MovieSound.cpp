#include "kernel/main/MovieSound.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "audio/XAudio2Compat.h"
#include "kernel/MoviePlayer.h"
#include "sound/system/System.h"
#include "sound/system/XAudio2Output.h"

namespace program {

namespace {

// Buffers stay with the voice until it has played them: the mixer reads
// them on its own thread and says so through OnBufferEnd, in queue order.
class XAudio2MovieSound final : public ENG_MovieSound, public xa::IXAudio2VoiceCallback {
public:
    XAudio2MovieSound(xa::IXAudio2* engine, uint32_t rate, uint32_t channels) : channels_(channels) {
        xa::WAVEFORMATEX format{};
        format.wFormatTag = xa::kFormatPcm;
        format.nChannels = uint16_t(channels);
        format.nSamplesPerSec = rate;
        format.wBitsPerSample = 16;
        format.nBlockAlign = uint16_t(channels * 2);
        format.nAvgBytesPerSec = rate * format.nBlockAlign;
        if (engine->CreateSourceVoice(&voice_, &format, 0, 2.0f, this) != xa::kOk || !voice_ ||
            voice_->Start() != xa::kOk) {
            if (voice_) voice_->DestroyVoice();
            voice_ = nullptr;
        }
    }
    ~XAudio2MovieSound() override {
        // No callback comes once the voice is gone.
        if (voice_) voice_->DestroyVoice();
    }
    bool Valid() const { return voice_ != nullptr; }

    // The mixer calls OnBufferEnd under its engine's lock, which the
    // submission takes too: ours is not held across it. Buffers come from
    // the movie's feed alone, one at a time, so the one just added is the
    // last until submitted.
    bool Queue(const int16_t* samples, uint32_t frames) override {
        xa::XAUDIO2_BUFFER buffer{};
        {
            std::lock_guard<std::mutex> g(lock_);
            if (buffers_.size() >= xa::kMaxQueuedBuffers) return false;
            buffers_.emplace_back(samples, samples + size_t(frames) * channels_);
            const std::vector<int16_t>& b = buffers_.back();
            buffer.AudioBytes = uint32_t(b.size() * sizeof(int16_t));
            buffer.pAudioData = reinterpret_cast<const uint8_t*>(b.data());
            queued_ += frames;
        }
        if (voice_->SubmitSourceBuffer(&buffer) == xa::kOk) return true;
        std::lock_guard<std::mutex> g(lock_);
        queued_ -= frames;
        buffers_.pop_back();
        return false;
    }
    uint32_t QueuedFrames() const override {
        std::lock_guard<std::mutex> g(lock_);
        return queued_;
    }
    void Pause(bool paused) override {
        if (paused)
            voice_->Stop();
        else
            voice_->Start();
    }

    void OnBufferEnd(void*) override {
        std::lock_guard<std::mutex> g(lock_);
        if (buffers_.empty()) return;
        queued_ -= uint32_t(buffers_.front().size() / channels_);
        buffers_.pop_front();
    }
    void OnVoiceProcessingPassStart(uint32_t) override {}
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void*) override {}
    void OnLoopEnd(void*) override {}
    void OnVoiceError(void*, int32_t) override {}

private:
    const uint32_t channels_;
    xa::IXAudio2SourceVoice* voice_ = nullptr;
    mutable std::mutex lock_;
    std::deque<std::vector<int16_t>> buffers_;
    uint32_t queued_ = 0;
};

}  // namespace

ENG_MovieSound* OpenMovieSound(uint32_t rate, uint32_t channels) {
    auto* output = dynamic_cast<snd::SoundSystemXAudio2*>(snd::SND_GetSoundSystem());
    if (!output || !output->Engine() || !output->MasteringVoice()) return nullptr;
    auto* sound = new XAudio2MovieSound(output->Engine(), rate, channels);
    if (sound->Valid()) return sound;
    delete sound;
    return nullptr;
}

}  // namespace program
