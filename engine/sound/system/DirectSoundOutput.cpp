/*
 * Drives sound output through DirectSound. Opening the device counts how many small buffers it
 * grants and keeps that many voice slots, which instances claim channel by channel. Sound data
 * build one static buffer on first request, and a resident voice plays a duplicate of it held in a
 * slot. A multimedia timer takes turns between stream filling, queued effect properties and
 * prefetch reads, so that work runs beside the callers' own. While a voice is emulated its
 * position is kept in frames, and it goes back into the buffer as a byte offset.
 */
#include "sound/system/DirectSoundOutput.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "sound/data/EaxEffects.h"
#include "sound/data/SoundLinks.h"
#include "sound/system/Levels.h"
#include "sound/system/SoundFile.h"

namespace snd {

namespace {
constexpr uint32_t kMaxVoices = 128;
// DirectSound refuses pan control together with 3-D control in one buffer, so the two sets differ
// in more than the 3-D bit.
constexpr uint32_t kPlainVoiceFlags = ds::kCtrlVolume | ds::kCtrlPan | ds::kCtrlFrequency;  // 224
constexpr uint32_t k3DVoiceFlags = ds::kCtrlVolume | ds::kCtrlFrequency | ds::kCtrl3D;     // 176

// Two channels at 48000 Hz and 16 bits give 192000 bytes per second and 4 bytes per frame.
xa::WAVEFORMATEX Format(uint16_t channels, uint32_t rate, uint16_t bits) {
    return {xa::kFormatPcm, channels, rate, rate * channels * bits / 8u, uint16_t(channels * bits / 8), bits, 0};
}
}  // namespace

SoundSystemDS::~SoundSystemDS() {
    if (isOpen || device_) CloseDevice();
}

// Returns 1 without a device too: isOpen then stays 0 and the ticks do nothing. It returns 0 only
// when a device exists but a later step failed, after closing what was opened.
int32_t SoundSystemDS::OpenDevice(void* window) {
    StartBase();
    isOpen = 0;
    if (ds::DirectSoundCreate8(nullptr, &device_, nullptr) != ds::kOk) {
        device_ = nullptr;
        std::fprintf(stderr, "[Sound] no DirectSound device: the output stays silent\n");
    }
    bool ok = device_ && device_->SetCooperativeLevel(window, 3) == ds::kOk;
    ds::DSCAPS caps{sizeof(ds::DSCAPS), 0, 0, 0};
    if (ok) ok = device_->GetCaps(&caps) == ds::kOk;
    if (ok) {
        // 3-D hardware with property sets: never offered by this mixer's device.
        const xa::WAVEFORMATEX probe = Format(1, 44100, 16);
        const ds::DSBUFFERDESC d{sizeof(ds::DSBUFFERDESC), ds::kLocHardware | k3DVoiceFlags, 64, &probe};
        ds::IDirectSoundBuffer* b = nullptr;
        if (device_->CreateSoundBuffer(&d, &b, nullptr) == ds::kOk) b->Release();
        dsFlags_ = 0;
        // dsFlags_ was just set to 0, so this picks the plain flags: voices get pan and no 3-D
        // control.
        voiceBufferFlags_ = (dsFlags_ & 1) ? k3DVoiceFlags : kPlainVoiceFlags;
        // DirectSound wants size 0 and no format for the primary buffer; its format is set
        // afterwards through SetFormat.
        const ds::DSBUFFERDESC pd{sizeof(ds::DSBUFFERDESC), ds::kPrimaryBuffer | ds::kCtrlVolume, 0, nullptr};
        ok = device_->CreateSoundBuffer(&pd, &primary_, nullptr) == ds::kOk;
        const xa::WAVEFORMATEX pf = Format((caps.dwFlags & ds::kCapsPrimaryStereo) ? 2 : 1, 48000,
                                           (caps.dwFlags & ds::kCapsPrimary16Bit) ? 16 : 8);
        // Looping the primary buffer keeps the mixer running between sounds, so it need not
        // restart for each one.
        ok = ok && primary_->SetFormat(&pf) == ds::kOk && primary_->Play(0, 0, ds::kPlayLooping) == ds::kOk;
        if (ok) SND_ProbeEaxDS(*this, dsFlags_);
    }
    if (ok) {
        // As many voices as the device gives 64-byte buffers.
        std::vector<ds::IDirectSoundBuffer*> made;
        const xa::WAVEFORMATEX vf = Format(1, 44100, 16);
        const ds::DSBUFFERDESC vd{sizeof(ds::DSBUFFERDESC), voiceBufferFlags_, 64, &vf};
        // The buffers are all held until the loop ends. Released one by one, the same one could be
        // granted again and the count would mean nothing.
        for (uint32_t i = 0; i < kMaxVoices; ++i) {
            ds::IDirectSoundBuffer* b = nullptr;
            if (device_->CreateSoundBuffer(&vd, &b, nullptr) != ds::kOk) break;
            made.push_back(b);
        }
        for (ds::IDirectSoundBuffer* b : made) b->Release();
        if (!made.empty()) {
            // Instances keep pointers to these slots, so the vector must not change size while
            // voices are attached.
            slots_.assign(made.size(), DSVoiceSlot{});
            // Until the project settings choose one, the widest layout
            // the output allows, as the XAudio2 open asks.
            SetSpeakerMode(4);
            isOpen = 1;
        }
    }
    if (!device_ || isOpen) {
        // The clamp comes before the cast: -1 would otherwise turn into 4294967295 streams.
        streams_.Init(uint32_t(std::max(maxStreams, 0)));
        StartMixTimer();
        return 1;
    }
    CloseDevice();
    return 0;
}

void SoundSystemDS::StartMixTimer() {
    ds::TIMECAPS tc{1, 1000000};
    ds::timeGetDevCaps(&tc, sizeof tc);
    // The period is 5 ms, or the timer's minimum if that is longer. With five tasks in turn, each
    // comes round every 25 ms at 5 ms.
    period_ = std::max<uint32_t>(5, tc.wPeriodMin);
    ds::timeBeginPeriod(period_);
    nextTask_ = 0;
    // A tick that fires before its id is stored here does not match timer_ and returns without
    // work.
    timer_.store(ds::timeSetEvent(period_, 0, [this](uint32_t id) { Tick(id); }));
}

void SoundSystemDS::StopMixTimer() {
    // Taking the id out atomically makes a second stop harmless and pairs timeBeginPeriod with
    // just one timeEndPeriod. A tick that has not yet compared its id drops out.
    const uint32_t id = timer_.exchange(0);
    if (id == 0) return;
    ds::timeKillEvent(id);
    ds::timeEndPeriod(period_);
}

void SoundSystemDS::Tick(uint32_t id) {
    if (id != timer_.load() || !isOpen) return;
    // Tasks 0-2 fill the streamed voices, 3 applies the property queue, 4
    // runs a prefetch read step; resident sounds need none of the others.
    if (nextTask_ < 3) streams_.Fill();
    if (nextTask_ == 3) SND_DrainEaxDS(*this);
    if (nextTask_ == 4) prefetch.ReadStep();
    taskRuns_[nextTask_].fetch_add(1);
    nextTask_ = (nextTask_ + 1) % 5;
}

void SoundSystemDS::CloseDevice() {
    // The timer goes first because its ticks use the streams and effects freed below. Slots and
    // data buffers go before the device that made them.
    StopMixTimer();
    SND_ReleaseEaxDS(*this);
    ShutdownBase();
    streams_.Free();
    for (DSVoiceSlot& s : slots_) DSWaveInstance::ReleaseVoiceSlot(&s);
    slots_.clear();
    while (!data_.empty()) data_.back()->DropBuffer();
    if (primary_) {
        primary_->Release();
        primary_ = nullptr;
    }
    if (device_) {
        device_->Release();
        device_ = nullptr;
    }
    isOpen = 0;
}

void SoundSystemDS::ApplyMasterLevel(int32_t level) {
    SoundSystem::ApplyMasterLevel(level);
    // DirectSound volume can only attenuate, so a level of 600 becomes 0 while -600 stays.
    if (masterLevel > 0) masterLevel = 0;
}

SoundData* SoundSystemDS::AllocateSoundData(uint32_t kind) {
    // Keep these kinds in step with AllocateInstance, which picks the matching voices for the same
    // three.
    if (kind == 1 || kind == 2 || kind == 10) return SND_CreateWaveDataDS(kind);
    return SoundSystem::AllocateSoundData(kind);
}

SoundInstance* SoundSystemDS::AllocateInstance(SoundData& data, bool) {
    if (data.kind == 1 || data.kind == 2 || data.kind == 10) {
        // A resident sound plays its data's per-channel static buffers.
        if (const SoundFile* f = data.GetSoundFile(); f && !f->IsStreamed()) return SND_CreateStaticInstanceDS();
        // A streamed one plays through per-channel rings the timer refills.
        if (const SoundFile* f = data.GetSoundFile(); f && f->IsStreamed()) return SND_CreateStreamInstanceDS();
        // Only data without a sound file get here, since both file cases have returned above.
        return new DSResidentVoice;
    }
    return SoundSystem::AllocateInstance(data, false);
}

// A given buffer is used as it is; otherwise the data's buffer is duplicated, which shares the
// sample memory but has its own cursor and volume.
bool SoundSystemDS::AcquireVoiceSlot(DSWaveInstance& instance, uint32_t channel, ds::IDirectSoundBuffer* given) {
    ds::IDirectSoundBuffer* original = given ? nullptr : instance.DataBuffer(channel);
    if ((!given && !original) || !device_ || channel >= instance.voices.size()) return false;
    for (DSVoiceSlot& s : slots_) {
        if (s.owner) continue;
        if (given)
            s.buffer = given;
        else if (device_->DuplicateSoundBuffer(original, &s.buffer) != ds::kOk)
            return false;
        instance.AttachVoiceSlot(&s, channel);
        return true;
    }
    // Only running out of free slots stops the instance; the other failures just return false.
    instance.Stop();
    return false;
}

void SoundSystemDS::ReleaseInstanceVoices(DSWaveInstance& instance, bool stopFirst) {
    if (stopFirst && instance.QueryPlaying()) instance.Stop();
    for (DSVoice& v : instance.voices) {
        DSWaveInstance::ReleaseVoiceSlot(v.voiceSlot);
        // The slot may go to another instance next, so a pointer left here would let this one act
        // on a foreign voice.
        v.voiceSlot = nullptr;
    }
}

void SoundSystemDS::ApplyMaxStreams() {
    streams_.Resize(uint32_t(std::max(maxStreams, 0)));
    maxStreamsChanged = false;
}

EaxEffects* SoundSystemDS::Effects() const { return SND_EaxOf(*this); }

bool SoundSystemDS::HardwareEffectsEnabled() const {
    const EaxEffects* e = Effects();
    return e && e->Available();
}

uint32_t SoundSystemDS::HardwareEffectLevel() const {
    const EaxEffects* e = Effects();
    return e && e->Available() ? e->Version() : 0;
}

uint32_t SoundSystemDS::EffectSlotCount() const {
    const EaxEffects* e = Effects();
    return e && e->Available() ? std::min(e->SlotCount(), EaxEffects::kSlotCount) : 0;
}

xa::GUID SoundSystemDS::EffectSlotGuid(uint32_t slot) const {
    const EaxEffects* e = Effects();
    // EffectSlotCount is 0 while effects are unavailable, so every slot then yields the zero GUID.
    return e && slot < EffectSlotCount() ? e->Slot(slot).set : xa::GUID{};
}

// ---- data and instances ----

DSWaveData::~DSWaveData() { DropBuffer(); }

void DSWaveData::DropBuffer() {
    if (buffer_) buffer_->Release();
    buffer_ = nullptr;
    // CloseDevice loops until data_ is empty and counts on this call to remove the entry.
    if (system_) system_->ForgetData(this);
    system_ = nullptr;
}

ds::IDirectSoundBuffer* DSWaveData::Buffer(SoundSystemDS& system) {
    if (buffer_) return buffer_;
    const SoundFile* f = GetSoundFile();
    // This mixer's buffers hold one or two channels.
    if (!f || !system.Device() || f->channels == 0 || f->channels > 2 || Samples().empty()) return nullptr;
    const xa::WAVEFORMATEX wf = Format(f->channels, f->samplesPerSec, 16);
    // Samples are 16-bit, so 1000 of them take 2000 bytes, which is 500 stereo frames.
    const ds::DSBUFFERDESC d{sizeof(ds::DSBUFFERDESC), system.VoiceBufferFlags(), uint32_t(Samples().size() * 2), &wf};
    if (system.Device()->CreateSoundBuffer(&d, &buffer_, nullptr) != ds::kOk) return buffer_ = nullptr;
    system_ = &system;
    system.KeepData(this);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The lock starts at 0 and spans the whole buffer, so it does not wrap and the first part
    // holds everything.
    if (buffer_->Lock(0, d.dwBufferBytes, &p1, &n1, &p2, &n2, 0) == ds::kOk) {
        std::memcpy(p1, Samples().data(), n1);
        buffer_->Unlock(p1, n1, p2, n2);
    }
    return buffer_;
}

bool DSResidentVoice::Bind(SoundSystem& system, SoundData& d) {
    if (!dynamic_cast<DSWaveData*>(&d) || !VoiceDS::Bind(system, d)) return false;
    // Must be set before the slot is acquired, because DataBuffer reads it to find the buffer to
    // duplicate.
    data = &d;
    if (!system_->AcquireVoiceSlot(*this, 0, nullptr)) return false;
    SetFrequencyAll(sampleRate);
    return true;
}

ds::IDirectSoundBuffer* DSResidentVoice::DataBuffer(uint32_t channel) {
    auto* wave = dynamic_cast<DSWaveData*>(data);
    // Both channels of a stereo sound lie interleaved in one buffer, so only channel 0 has one.
    return wave && system_ && channel == 0 ? wave->Buffer(*system_) : nullptr;
}

void DSResidentVoice::StartVoice(int32_t loop) {
    if (emulated) {
        // No buffer is touched while emulated; SetEmulated reads these bits later to decide
        // whether to play.
        if (!voices.empty()) voices[0].state = kVoiceStatePlaying | (loop ? kVoiceStateLooping : 0);
        return;
    }
    if (ds::IDirectSoundBuffer* b = Buffer()) b->Play(0, 0, loop ? ds::kPlayLooping : 0);
}

void DSResidentVoice::Stop() {
    VoiceDS::Stop();
    // The next start plays from the beginning.
    if (ds::IDirectSoundBuffer* b = Buffer()) b->SetCurrentPosition(0);
    // GetPositionSamples reports this value while emulated, and leaving emulation seeks to it, so
    // it is rewound too.
    if (!voices.empty()) voices[0].emulatedPosition = 0;
}

void DSResidentVoice::SeekSeconds(float seconds) {
    if (voices.empty() || sampleRate == 0 || channelCount == 0) return;
    // Within the sound: a time past its end lands on its last frame.
    const SoundFile* f = GetFormat();
    const uint32_t frames = f ? f->FrameCount() : 0;
    const float t = seconds > 0.0f ? std::min(seconds, float(frames) / float(sampleRate)) : 0.0f;
    // With 48000 frames at 48000 Hz, a seek to 2 seconds is cut to 1 second, frame 48000, and then
    // to the last frame, 47999.
    const uint32_t frame = std::min(uint32_t(t * float(sampleRate)), frames > 0 ? frames - 1 : 0);
    voices[0].emulatedPosition = frame;
    if (ds::IDirectSoundBuffer* b = Buffer()) b->SetCurrentPosition(frame * channelCount * 2u);
}

int64_t DSResidentVoice::GetPositionSamples(bool) {
    if (voices.empty() || channelCount == 0) return -1;
    if (emulated) return voices[0].emulatedPosition;
    ds::IDirectSoundBuffer* b = Buffer();
    if (!b) return -1;
    uint32_t play = 0;
    b->GetCurrentPosition(&play, nullptr);
    // The cursor counts bytes: 4000 in a stereo sound is frame 1000.
    return play / (channelCount * 2u);
}

// Emulated, the buffer is stopped and the position runs on the frame
// clock in frames; taken back, the buffer goes on from there.
void DSResidentVoice::SetEmulated(int32_t on) {
    if ((on != 0) == (emulated != 0) || voices.empty()) return;
    DSVoice& v = voices[0];
    ds::IDirectSoundBuffer* b = Buffer();
    if (on) {
        const SoundFile* f = GetFormat();
        emulatedLength = f ? f->FrameCount() : 0;
        uint32_t status = 0, cursor = 0;
        if (b) {
            b->GetStatus(&status);
            b->GetCurrentPosition(&cursor, nullptr);
            b->Stop();
        }
        // Without a buffer the cursor is still 0, so the emulated position starts at the
        // beginning.
        v.emulatedPosition = cursor / (channelCount * 2u);
        v.state = playState == kPlaying ? kVoiceStatePlaying | (looping ? kVoiceStateLooping : 0) : 0;
        emulated = on;
        return;
    }
    emulated = 0;
    // Read before the state is cleared below; the buffer resumes only if both this bit and
    // playState still say playing.
    const bool wasPlaying = (v.state & kVoiceStatePlaying) != 0;
    v.state = 0;
    if (!b) return;
    b->SetCurrentPosition(v.emulatedPosition * channelCount * 2u);
    if (playState == kPlaying && wasPlaying) b->Play(0, 0, looping ? ds::kPlayLooping : 0);
}

}  // namespace snd
