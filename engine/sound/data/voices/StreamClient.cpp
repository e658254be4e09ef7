/*
 * Owns the memory and the source voice behind a streamed sound. StreamClient allocates its two
 * buffers as a pair and creates the voice with itself as callback. The owner then fills the buffer
 * at the fill index, submits it through XA2Voice and toggles the index. Each submission carries
 * the buffer's address as context, which is how a buffer start reports what is playing. The test
 * counters and the operation-set source are shared by the whole process.
 */
#include "sound/data/voices/StreamClient.h"

#include <atomic>
#include <cstdlib>

#include "sound/system/XAudio2Output.h"

namespace snd {

namespace {
std::atomic<uint32_t> g_allocOk{0}, g_allocFail{0};
std::atomic<OperationSetSource> g_operationSet{nullptr};

// The passing count is used up before the failing one: after 1 and count 2 let one allocation
// through, refuse the next two and then allow the rest. With a failing count of 0 neither counter
// moves.
bool AllocationRefused() {
    if (g_allocFail.load() == 0) return false;
    if (g_allocOk.load() > 0) {
        g_allocOk.fetch_sub(1);
        return false;
    }
    g_allocFail.fetch_sub(1);
    return true;
}
}  // namespace

void Buffer::FailAllocationsForTests(uint32_t after, uint32_t count) {
    g_allocOk.store(after);
    g_allocFail.store(count);
}

bool Buffer::Alloc(uint32_t size) {
    // Frees the old memory first, so a failed call leaves the buffer empty and not with its former
    // contents.
    Free();
    if (size == 0 || AllocationRefused()) return false;
    // Zeroed memory is silence in signed 16-bit PCM, so a buffer can be submitted before anything
    // has been written to it.
    data = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!data) return false;
    capacity = size;
    return true;
}

// The owner is kept, so a later Alloc does not need it set again.
void Buffer::Free() {
    std::free(data);
    data = nullptr;
    capacity = 0;
    frames = 0;
    filled = 0;
}

void SND_SetOperationSetSource(OperationSetSource source) { g_operationSet.store(source); }

uint32_t SND_CurrentOperationSet() {
    const OperationSetSource s = g_operationSet.load();
    return s ? s() : xa::kCommitNow;
}

bool XA2Voice::SubmitBuffer(Buffer& buffer, bool endOfStream) {
    if (!voice_) return false;
    xa::XAUDIO2_VOICE_STATE state{};
    voice_->GetState(&state);
    if (state.BuffersQueued >= xa::kMaxQueuedBuffers) return false;
    xa::XAUDIO2_BUFFER b{};
    b.Flags = endOfStream ? xa::kEndOfStream : 0;
    b.AudioBytes = buffer.filled;
    b.pAudioData = buffer.data;
    // Comes back as the context of OnBufferStart, which casts it to a Buffer. The record and its
    // data must therefore stay in place until the voice is done with them.
    b.pContext = &buffer;
    return voice_->SubmitSourceBuffer(&b) == xa::kOk;
}

void XA2Voice::Flush() {
    if (voice_) voice_->FlushSourceBuffers();
}

void XA2Voice::Start() {
    if (voice_) voice_->Start(0, SND_CurrentOperationSet());
}

void XA2Voice::Stop() {
    if (voice_) voice_->Stop(0, SND_CurrentOperationSet());
}

void XA2Voice::Destroy() {
    if (voice_) voice_->DestroyVoice();
    voice_ = nullptr;
}

int32_t StreamClient::AllocBuffers(uint32_t size) {
    FreeBuffers();
    // Both or neither: if the second allocation fails, the first is released too.
    if (!buffers_[0].Alloc(size) || !buffers_[1].Alloc(size)) {
        FreeBuffers();
        return 0;
    }
    capacity_ = size;
    return 1;
}

void StreamClient::FreeBuffers() {
    buffers_[0].Free();
    buffers_[1].Free();
    capacity_ = 0;
}

void StreamClient::SetBufferOwner(void* owner) {
    SetOwner(buffers_[0], owner);
    SetOwner(buffers_[1], owner);
}

int32_t StreamClient::CreatePcmVoice(xa::IXAudio2* engine, uint32_t sampleRate, int32_t disabled, int32_t stereo) {
    // An existing voice is never replaced; DestroyVoice has to come first.
    if (disabled || !engine || voice_) return 0;
    const uint16_t channels = stereo ? 2 : 1;
    const uint16_t align = uint16_t(2 * channels);
    // Mono at 48000 Hz gives a block of 2 bytes and 96000 bytes a second; stereo doubles both.
    const xa::WAVEFORMATEX f{xa::kFormatPcm, channels, sampleRate, sampleRate * align, align, 16, 0};
    // The ratio of 2.0 caps later pitch changes at one octave up.
    return engine->CreateSourceVoice(&voice_, &f, 0, 2.0f, this) == xa::kOk ? 1 : 0;
}

int32_t StreamClient::CreateVoice(xa::IXAudio2* engine, const xa::WAVEFORMATEX& format,
                                  const std::vector<xa::IXAudio2Voice*>& slotVoices, xa::IXAudio2Voice* finalVoice) {
    if (!engine || voice_) return 0;
    std::vector<xa::XAUDIO2_SEND_DESCRIPTOR> sends;
    for (xa::IXAudio2Voice* v : slotVoices)
        if (v) sends.push_back({0, v});
    if (finalVoice) sends.push_back({0, finalVoice});
    // Points into the vector of sends, which must stay alive and unchanged until the voice has
    // been created.
    const xa::XAUDIO2_VOICE_SENDS list{uint32_t(sends.size()), sends.data()};
    constexpr uint32_t kUseFilter = 0x8, kMusic = 0x10;
    const uint32_t flags = kUseFilter | (WantsMusicVoice() ? kMusic : 0);
    // With no sends a null list is passed, which XAudio2 takes as its default route to the
    // mastering voice; an empty list would name no destination.
    return engine->CreateSourceVoice(&voice_, &format, flags, 2.0f, this, sends.empty() ? nullptr : &list) == xa::kOk
               ? 1
               : 0;
}

int32_t StreamClient::CreateVoice(SoundSystemXAudio2& system, const xa::WAVEFORMATEX& format) {
    // The output mixes every voice straight into its mastering voice: it
    // holds no slot voices, and the mastering voice is the final one.
    return CreateVoice(system.Engine(), format, {}, system.MasteringVoice());
}

void StreamClient::DestroyVoice() {
    if (voice_) voice_->DestroyVoice();
    voice_ = nullptr;
    // Reset after the voice is gone, when no further buffer start can overwrite it.
    playing_.store(&buffers_[0], std::memory_order_release);
}

}  // namespace snd
