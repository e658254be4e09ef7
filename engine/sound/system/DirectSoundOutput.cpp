#include "sound/system/DirectSoundOutput.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "sound/data/SoundLinks.h"
#include "sound/system/Levels.h"
#include "sound/system/SoundFile.h"

namespace snd {

namespace {
constexpr uint32_t kMaxVoices = 128;
constexpr uint32_t kPlainVoiceFlags = ds::kCtrlVolume | ds::kCtrlPan | ds::kCtrlFrequency;  // 224
constexpr uint32_t k3DVoiceFlags = ds::kCtrlVolume | ds::kCtrlFrequency | ds::kCtrl3D;     // 176

xa::WAVEFORMATEX Format(uint16_t channels, uint32_t rate, uint16_t bits) {
    return {xa::kFormatPcm, channels, rate, rate * channels * bits / 8u, uint16_t(channels * bits / 8), bits, 0};
}
}  // namespace

SoundSystemDS::~SoundSystemDS() {
    if (isOpen || device_) CloseDevice();
}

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
        voiceBufferFlags_ = (dsFlags_ & 1) ? k3DVoiceFlags : kPlainVoiceFlags;
        const ds::DSBUFFERDESC pd{sizeof(ds::DSBUFFERDESC), ds::kPrimaryBuffer | ds::kCtrlVolume, 0, nullptr};
        ok = device_->CreateSoundBuffer(&pd, &primary_, nullptr) == ds::kOk;
        const xa::WAVEFORMATEX pf = Format((caps.dwFlags & ds::kCapsPrimaryStereo) ? 2 : 1, 48000,
                                           (caps.dwFlags & ds::kCapsPrimary16Bit) ? 16 : 8);
        ok = ok && primary_->SetFormat(&pf) == ds::kOk && primary_->Play(0, 0, ds::kPlayLooping) == ds::kOk;
        if (ok) SND_ProbeEaxDS(*this, dsFlags_);
    }
    if (ok) {
        // As many voices as the device gives 64-byte buffers.
        std::vector<ds::IDirectSoundBuffer*> made;
        const xa::WAVEFORMATEX vf = Format(1, 44100, 16);
        const ds::DSBUFFERDESC vd{sizeof(ds::DSBUFFERDESC), voiceBufferFlags_, 64, &vf};
        for (uint32_t i = 0; i < kMaxVoices; ++i) {
            ds::IDirectSoundBuffer* b = nullptr;
            if (device_->CreateSoundBuffer(&vd, &b, nullptr) != ds::kOk) break;
            made.push_back(b);
        }
        for (ds::IDirectSoundBuffer* b : made) b->Release();
        if (!made.empty()) {
            slots_.assign(made.size(), DSVoiceSlot{});
            // Until the project settings choose one, the widest layout
            // the output allows, as the XAudio2 open asks.
            SetSpeakerMode(4);
            isOpen = 1;
        }
    }
    if (!device_ || isOpen) {
        StartMixTimer();
        return 1;
    }
    CloseDevice();
    return 0;
}

void SoundSystemDS::StartMixTimer() {
    ds::TIMECAPS tc{1, 1000000};
    ds::timeGetDevCaps(&tc, sizeof tc);
    period_ = std::max<uint32_t>(5, tc.wPeriodMin);
    ds::timeBeginPeriod(period_);
    nextTask_ = 0;
    timer_.store(ds::timeSetEvent(period_, 0, [this](uint32_t id) { Tick(id); }));
}

void SoundSystemDS::StopMixTimer() {
    const uint32_t id = timer_.exchange(0);
    if (id == 0) return;
    ds::timeKillEvent(id);
    ds::timeEndPeriod(period_);
}

void SoundSystemDS::Tick(uint32_t id) {
    if (id != timer_.load() || !isOpen) return;
    // Tasks 0-2 fill the streamed voices, 3 applies the property queue, 4
    // runs a prefetch read step; resident sounds need none of the others.
    if (nextTask_ == 3) SND_DrainEaxDS(*this);
    if (nextTask_ == 4) prefetch.ReadStep();
    taskRuns_[nextTask_].fetch_add(1);
    nextTask_ = (nextTask_ + 1) % 5;
}

void SoundSystemDS::CloseDevice() {
    StopMixTimer();
    SND_ReleaseEaxDS(*this);
    ShutdownBase();
    for (DSVoiceSlot& s : slots_) ReleaseVoiceSlot(&s);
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
    if (masterLevel > 0) masterLevel = 0;
}

SoundData* SoundSystemDS::AllocateSoundData(uint32_t kind) {
    if (kind == 1 || kind == 2 || kind == 10) return new DSWaveData(kind);
    return SoundSystem::AllocateSoundData(kind);
}

SoundInstance* SoundSystemDS::AllocateInstance(SoundData& data, bool) {
    if (data.kind == 1 || data.kind == 2 || data.kind == 10) return new DSWaveInstance;
    return SoundSystem::AllocateInstance(data, false);
}

DSVoiceSlot* SoundSystemDS::AcquireVoiceSlot(SoundInstance* instance, ds::IDirectSoundBuffer* original) {
    if (!original || !device_) return nullptr;
    for (DSVoiceSlot& s : slots_) {
        if (s.owner) continue;
        if (device_->DuplicateSoundBuffer(original, &s.buffer) != ds::kOk) return nullptr;
        s.owner = instance;
        return &s;
    }
    instance->Stop();
    return nullptr;
}

void SoundSystemDS::ReleaseVoiceSlot(DSVoiceSlot* s) {
    if (!s) return;
    if (s->buffer) {
        s->buffer->Stop();
        s->buffer->Release();
    }
    s->buffer = nullptr;
    s->owner = nullptr;
}

// ---- data and instances ----

DSWaveData::~DSWaveData() { DropBuffer(); }

void DSWaveData::DropBuffer() {
    if (buffer_) buffer_->Release();
    buffer_ = nullptr;
    if (system_) system_->ForgetData(this);
    system_ = nullptr;
}

ds::IDirectSoundBuffer* DSWaveData::Buffer(SoundSystemDS& system) {
    if (buffer_) return buffer_;
    const SoundFile* f = GetSoundFile();
    // This mixer's buffers hold one or two channels.
    if (!f || !system.Device() || f->channels == 0 || f->channels > 2 || Samples().empty()) return nullptr;
    const xa::WAVEFORMATEX wf = Format(f->channels, f->samplesPerSec, 16);
    const ds::DSBUFFERDESC d{sizeof(ds::DSBUFFERDESC), system.VoiceBufferFlags(), uint32_t(Samples().size() * 2), &wf};
    if (system.Device()->CreateSoundBuffer(&d, &buffer_, nullptr) != ds::kOk) return buffer_ = nullptr;
    system_ = &system;
    system.KeepData(this);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (buffer_->Lock(0, d.dwBufferBytes, &p1, &n1, &p2, &n2, 0) == ds::kOk) {
        std::memcpy(p1, Samples().data(), n1);
        buffer_->Unlock(p1, n1, p2, n2);
    }
    return buffer_;
}

DSWaveInstance::~DSWaveInstance() {
    if (system_) system_->ReleaseVoiceSlot(slot_);
}

bool DSWaveInstance::Bind(SoundSystem& system, SoundData& d) {
    system_ = dynamic_cast<SoundSystemDS*>(&system);
    auto* wave = dynamic_cast<DSWaveData*>(&d);
    const SoundFile* f = d.GetSoundFile();
    if (!system_ || !wave || !f) return false;
    sampleRate = f->samplesPerSec;
    channelCount = f->channels;
    slot_ = system_->AcquireVoiceSlot(this, wave->Buffer(*system_));
    return slot_ != nullptr;
}

void DSWaveInstance::Start(int32_t loop) {
    MarkPlaying(loop);
    if (!slot_) return;
    slot_->buffer->SetCurrentPosition(0);
    slot_->buffer->Play(0, 0, loop ? ds::kPlayLooping : 0);
}

void DSWaveInstance::Stop() {
    if (slot_) slot_->buffer->Stop();
    MarkStopped();
}

void DSWaveInstance::SeekSeconds(float seconds) {
    if (!slot_ || sampleRate == 0 || channelCount == 0) return;
    // Within the sound: a time past its end lands on its last frame.
    const SoundFile* f = GetFormat();
    const uint32_t frames = f ? f->FrameCount() : 0;
    const float t = seconds > 0.0f ? std::min(seconds, float(frames) / float(sampleRate)) : 0.0f;
    const uint32_t frame = std::min(uint32_t(t * float(sampleRate)), frames > 0 ? frames - 1 : 0);
    slot_->buffer->SetCurrentPosition(frame * channelCount * 2u);
}

int64_t DSWaveInstance::GetPositionSamples(bool) {
    if (!slot_ || channelCount == 0) return -1;
    uint32_t play = 0;
    slot_->buffer->GetCurrentPosition(&play, nullptr);
    return play / (channelCount * 2u);
}

uint32_t DSWaveInstance::QueryPlaying() const {
    if (suspendReasons) return kActivitySuspended;
    if (playState != kPlaying) return 0;
    if (emulated || paused_) return kActivityPlaying;
    uint32_t status = 0;
    if (slot_) slot_->buffer->GetStatus(&status);
    return (status & ds::kStatusPlaying) ? kActivityPlaying : 0;
}

void DSWaveInstance::PauseOutput(uint32_t) {
    if (slot_) slot_->buffer->Stop();
    paused_ = true;
}

void DSWaveInstance::ResumeOutput(uint32_t) {
    paused_ = false;
    if (slot_ && playState == kPlaying) slot_->buffer->Play(0, 0, looping ? ds::kPlayLooping : 0);
}

void DSWaveInstance::SetEmulated(int32_t on) {
    if ((on != 0) == (emulated != 0)) return;
    emulated = on;
    if (on && slot_) slot_->buffer->Stop();
    if (!on && slot_ && playState == kPlaying) slot_->buffer->Play(0, 0, looping ? ds::kPlayLooping : 0);
}

void DSWaveInstance::ComputeGains(SoundSystem& system) {
    SoundInstance::ComputeGains(system);
    ComputeSpeakerGains(system);
    if (!slot_) return;
    // Two speakers: the louder side sets the volume, their difference the pan.
    const int32_t g = frameGain + volume;
    const int32_t left = SND_ClampLevel(g + speakerGains[0]), right = SND_ClampLevel(g + speakerGains[1]);
    const int32_t level = std::min(0, SND_ClampLevel(std::max(left, right) + system.GetMasterLevel()));
    slot_->buffer->SetVolume(level);
    slot_->buffer->SetPan(std::clamp(right - left, ds::kPanLeft, ds::kPanRight));
    const float ratio = pitch * framePitch;
    slot_->buffer->SetFrequency(uint32_t(std::clamp(float(sampleRate) * ratio, 100.0f, 200000.0f)));
    finalGain = g;
    finalFrequency = uint32_t(float(sampleRate) * ratio);
}

void DSWaveInstance::Release() {
    if (system_) system_->ReleaseVoiceSlot(slot_);
    slot_ = nullptr;
    SoundInstance::Release();
}

}  // namespace snd
