/*
 * Plays DirectSound-style buffers by adding their resampled sound to audio::Mixer from one
 * callback per device. The interface objects hold just a pointer to a BufferState or a Device;
 * playback settings change under the mixer's recursive lock, which is also held while Device::Mix
 * reads them. Sample bytes sit in shared vectors, so a duplicate plays the same memory with its
 * own cursor and settings. SetCooperativeLevel has to succeed before CreateSoundBuffer will. The
 * timer functions at the end are independent of devices and map their ids to mixer ticks under a
 * mutex of their own.
 */
#include "audio/DirectSoundCompat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/Mixer.h"

namespace ds {

namespace {
// Atomic because LiveBufferCount reads it without the mixer's lock. Primary buffers count too.
std::atomic<uint32_t> g_liveBuffers{0};

// Turns hundredths of a decibel into a linear gain: -2000 gives 0.1 and -600 about 0.5. The
// minimum gives exactly 0, where the formula alone would leave 0.00001.
float Attenuation(int32_t mB) { return mB <= kVolumeMin ? 0.0f : std::pow(10.0f, float(mB) / 2000.0f); }

// The interfaces have no virtual destructor, so an object must be deleted as the Impl type it was
// created as.
struct BufferImpl : IDirectSoundBuffer {};
struct DeviceImpl : IDirectSound8 {};
}  // namespace

// What one buffer plays and how. The methods read data unchecked, so whoever calls Device::Make
// must set it before giving up the lock; a primary buffer gets an empty vector for this reason.
struct BufferState {
    Device* device = nullptr;
    BufferImpl* iface = nullptr;
    std::shared_ptr<std::vector<uint8_t>> data;
    bool primary = false;
    uint16_t channels = 1;
    uint16_t bits = 16;
    uint32_t rate = 44100;
    // The playback speed, which SetFrequency changes; rate keeps the format's own value so that it
    // can be restored.
    uint32_t frequency = 44100;
    int32_t volume = 0;
    int32_t pan = 0;
    bool playing = false;
    bool looping = false;
    double position = 0.0;  // in frames
    // Rounds down: 10 bytes of 16-bit stereo are 2 frames, and the last 2 bytes do not play.
    uint32_t Frames() const { return uint32_t(data->size() / (channels * (bits / 8))); }
    // 8-bit samples are unsigned around 128, so 0 gives -1.0 and 128 gives silence; 16-bit samples
    // are signed. The frame must be below Frames(), as nothing is checked here.
    float Sample(uint32_t frame, uint32_t c) const {
        const uint8_t* p = data->data() + (size_t(frame) * channels + c) * (bits / 8);
        if (bits == 8) return (float(*p) - 128.0f) / 128.0f;
        int16_t s;
        std::memcpy(&s, p, 2);
        return float(s) / 32768.0f;
    }
};

// Owns its buffers and its client slot in the mixer. Make, Destroy and Mix touch the buffer list
// without locking, so their callers hold Lock().
class Device {
public:
    Device() : mixer_(&audio::Mixer::Get()) {
        client_ = mixer_->AddClient([this](float* out, uint32_t frames, uint32_t channels) { Mix(out, frames, channels); });
    }
    ~Device() {
        // Leaving the mix comes first, since the client callback holds a raw pointer to this
        // device. Buffers that were not released are freed here, and their interface pointers die
        // with them.
        mixer_->RemoveClient(client_);
        for (BufferState* b : buffers_) {
            delete b->iface;
            delete b;
            --g_liveBuffers;
        }
    }
    std::recursive_mutex& Lock() { return mixer_->Lock(); }

    BufferState* Make() {
        auto* b = new BufferState;
        b->device = this;
        b->iface = new BufferImpl;
        b->iface->state_ = b;
        buffers_.push_back(b);
        ++g_liveBuffers;
        return b;
    }
    // Frees the state and its interface; the sample bytes live on while a duplicate still shares
    // them.
    void Destroy(BufferState* b) {
        std::erase(buffers_, b);
        delete b->iface;
        delete b;
        --g_liveBuffers;
    }

    bool cooperative = false;
    std::atomic<uint32_t> refs{1};

private:
    // Adds to out and does not clear it, because other clients' sound may already be there.
    void Mix(float* out, uint32_t frames, uint32_t channels) {
        const uint32_t outs = std::min<uint32_t>(channels, 2);
        for (BufferState* b : buffers_) {
            if (b->primary || !b->playing) continue;
            const uint32_t n = b->Frames();
            if (n == 0) continue;
            // Source frames per output frame: a 24000 Hz buffer advances by 0.5, so each of its
            // frames spans two output frames.
            const double step = double(b->frequency) / audio::kMixRate;
            const float g = Attenuation(b->volume);
            // Pan lowers the opposite side and leaves the near one alone: 2000 multiplies the left
            // by 0.1 and keeps the right at full volume.
            const float gl = g * (b->pan > 0 ? Attenuation(-b->pan) : 1.0f);
            const float gr = g * (b->pan < 0 ? Attenuation(b->pan) : 1.0f);
            for (uint32_t i = 0; i < frames && b->playing; ++i) {
                const uint32_t f0 = uint32_t(b->position);
                // The neighbour to interpolate towards. After the last frame a looping buffer
                // blends into frame 0, while a one-shot repeats its last frame rather than reading
                // past the end.
                const uint32_t f1 = f0 + 1 < n ? f0 + 1 : (b->looping ? 0 : f0);
                const float t = float(b->position - f0);
                float l, r;
                if (b->channels == 1) {
                    l = r = b->Sample(f0, 0) + (b->Sample(f1, 0) - b->Sample(f0, 0)) * t;
                } else {
                    l = b->Sample(f0, 0) + (b->Sample(f1, 0) - b->Sample(f0, 0)) * t;
                    r = b->Sample(f0, 1) + (b->Sample(f1, 1) - b->Sample(f0, 1)) * t;
                }
                out[i * channels] += l * gl;
                if (outs > 1) out[i * channels + 1] += r * gr;
                b->position += step;
                if (b->position >= n) {
                    if (b->looping) {
                        // One step can be longer than a tiny buffer, so a single subtraction would
                        // not be enough: with 2 frames, position 5.5 wraps to 1.5.
                        b->position = std::fmod(b->position, double(n));
                    } else {
                        // A finished one-shot is rewound, so the next Play starts from the
                        // beginning.
                        b->position = 0.0;
                        b->playing = false;
                    }
                }
            }
        }
    }

    audio::Mixer* mixer_;
    int client_ = 0;
    std::vector<BufferState*> buffers_;
};

HRESULT DirectSoundCreate8(const void*, IDirectSound8** out, void*) {
    if (!out) return kInvalidParam;
    *out = nullptr;
    // Tested before a Device exists, because constructing one starts the mixer.
    if (audio::GetSwitches().noDevice) return kNoDriver;
    auto* d = new DeviceImpl;
    d->device_ = new Device;
    *out = d;
    return kOk;
}

uint32_t LiveBufferCount() { return g_liveBuffers.load(); }

HRESULT IDirectSound8::SetCooperativeLevel(void*, uint32_t level) {
    if (level < 1 || level > 3) return kInvalidParam;
    device_->cooperative = true;
    return kOk;
}

HRESULT IDirectSound8::GetCaps(DSCAPS* caps) {
    if (!caps || caps->dwSize != sizeof(DSCAPS)) return kInvalidParam;
    caps->dwFlags = kCapsPrimaryStereo | kCapsPrimary16Bit;
    caps->dwMinSecondarySampleRate = 100;
    caps->dwMaxSecondarySampleRate = 200000;
    return kOk;
}

// Refusals after the pointer check leave *buffer null. A primary buffer is made before the format
// and the refuseBuffers switch are looked at; it has no samples and Mix skips it.
HRESULT IDirectSound8::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void*) {
    if (!desc || !buffer) return kInvalidParam;
    *buffer = nullptr;
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    if (!device_->cooperative) return kFail;
    // No 3-D buffers and no hardware voices in this mixer.
    if (desc->dwFlags & (kCtrl3D | kLocHardware)) return kInvalidParam;
    if (desc->dwFlags & kPrimaryBuffer) {
        BufferState* b = device_->Make();
        b->primary = true;
        b->data = std::make_shared<std::vector<uint8_t>>();
        *buffer = b->iface;
        return kOk;
    }
    if (audio::GetSwitches().refuseBuffers) return kOutOfMemory;
    const xa::WAVEFORMATEX* f = desc->lpwfxFormat;
    // The minimum of 4 bytes is one 16-bit stereo frame, the largest frame accepted, so a
    // secondary buffer holds at least one frame. The upper limit is 64 MiB.
    if (!f || f->wFormatTag != xa::kFormatPcm || f->nChannels < 1 || f->nChannels > 2 ||
        (f->wBitsPerSample != 16 && f->wBitsPerSample != 8) || f->nSamplesPerSec < 100 || f->nSamplesPerSec > 200000 ||
        desc->dwBufferBytes < 4 || desc->dwBufferBytes > (64u << 20))
        return kInvalidParam;
    BufferState* b = device_->Make();
    b->channels = f->nChannels;
    b->bits = f->wBitsPerSample;
    b->rate = b->frequency = f->nSamplesPerSec;
    // Filled with silence, which is 128 for unsigned 8-bit samples and 0 for 16-bit ones.
    b->data = std::make_shared<std::vector<uint8_t>>(desc->dwBufferBytes, f->wBitsPerSample == 8 ? 128 : 0);
    *buffer = b->iface;
    return kOk;
}

HRESULT IDirectSound8::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) {
    if (!original || !duplicate) return kInvalidParam;
    *duplicate = nullptr;
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    const BufferState* o = original->state_;
    if (o->primary) return kInvalidParam;
    if (audio::GetSwitches().refuseBuffers) return kOutOfMemory;
    BufferState* b = device_->Make();
    // Shares the bytes instead of copying them, so what is written through one buffer is heard in
    // both. Volume, pan and cursor start at their defaults, and the frequency at the format's
    // rate.
    b->data = o->data;
    b->channels = o->channels;
    b->bits = o->bits;
    b->rate = b->frequency = o->rate;
    *duplicate = b->iface;
    return kOk;
}

uint32_t IDirectSound8::Release() {
    const uint32_t left = --device_->refs;
    if (left == 0) {
        {
            // Waits for a running pass to finish. The mutex belongs to the mixer, so the guard can
            // still unlock it after the device is gone, and it is recursive because the destructor
            // locks it again in RemoveClient.
            std::lock_guard<std::recursive_mutex> g(device_->Lock());
            delete device_;
        }
        delete static_cast<DeviceImpl*>(this);
    }
    return left;
}

HRESULT IDirectSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2,
                                 uint32_t) {
    BufferState* b = state_;
    std::lock_guard<std::recursive_mutex> g(b->device->Lock());
    const uint32_t size = uint32_t(b->data->size());
    // The offset test also refuses a primary buffer, whose size is 0.
    if (!p1 || !n1 || offset >= size || bytes == 0 || bytes > size) return kInvalidParam;
    *p1 = b->data->data() + offset;
    *n1 = std::min(bytes, size - offset);
    // What runs past the end continues at the start: in 1000 bytes, 300 from offset 900 give 100
    // bytes at 900 and 200 at 0. Such a request needs the second pair of pointers.
    const uint32_t rest = bytes - *n1;
    if (rest > 0 && (!p2 || !n2)) return kInvalidParam;
    if (p2) *p2 = rest ? b->data->data() : nullptr;
    if (n2) *n2 = rest;
    return kOk;
}

// Lock hands out pointers into the very memory Mix reads, so there is nothing to copy back.
HRESULT IDirectSoundBuffer::Unlock(void*, uint32_t, void*, uint32_t) { return kOk; }

HRESULT IDirectSoundBuffer::Play(uint32_t, uint32_t, uint32_t flags) {
    std::lock_guard<std::recursive_mutex> g(state_->device->Lock());
    // The cursor is not moved, so playing after Stop resumes where it stopped. On a buffer already
    // playing, just the looping flag changes.
    state_->playing = true;
    state_->looping = (flags & kPlayLooping) != 0;
    return kOk;
}

HRESULT IDirectSoundBuffer::Stop() {
    std::lock_guard<std::recursive_mutex> g(state_->device->Lock());
    state_->playing = false;
    return kOk;
}

HRESULT IDirectSoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    BufferState* b = state_;
    std::lock_guard<std::recursive_mutex> g(b->device->Lock());
    if (b->primary) return kInvalidParam;
    const uint32_t block = b->channels * (b->bits / 8);
    // Reported in bytes at a frame boundary: frame 1000 of 16-bit stereo is 4000.
    const uint32_t p = uint32_t(b->position) * block;
    // The write cursor leads by 10 ms of the buffer's rate.
    const uint32_t lead = (b->frequency / 100) * block;
    if (play) *play = p;
    if (write) *write = b->data->empty() ? 0 : uint32_t((p + lead) % b->data->size());
    return kOk;
}

HRESULT IDirectSoundBuffer::SetCurrentPosition(uint32_t position) {
    BufferState* b = state_;
    std::lock_guard<std::recursive_mutex> g(b->device->Lock());
    if (b->primary || position >= b->data->size()) return kInvalidParam;
    // An offset inside a frame is rounded down: byte 10 with 4-byte frames selects frame 2.
    b->position = double(position / (b->channels * (b->bits / 8)));
    return kOk;
}

HRESULT IDirectSoundBuffer::GetStatus(uint32_t* status) {
    std::lock_guard<std::recursive_mutex> g(state_->device->Lock());
    if (!status) return kInvalidParam;
    *status = (state_->playing ? kStatusPlaying : 0) | (state_->playing && state_->looping ? kStatusLooping : 0);
    return kOk;
}

HRESULT IDirectSoundBuffer::SetVolume(int32_t level) {
    // Levels can only attenuate; a value out of range is refused, not clamped.
    if (level > 0 || level < kVolumeMin) return kInvalidParam;
    std::lock_guard<std::recursive_mutex> g(state_->device->Lock());
    state_->volume = level;
    return kOk;
}

HRESULT IDirectSoundBuffer::GetVolume(int32_t* level) {
    std::lock_guard<std::recursive_mutex> g(state_->device->Lock());
    *level = state_->volume;
    return kOk;
}

HRESULT IDirectSoundBuffer::SetPan(int32_t pan) {
    if (pan < kPanLeft || pan > kPanRight) return kInvalidParam;
    std::lock_guard<std::recursive_mutex> g(state_->device->Lock());
    state_->pan = pan;
    return kOk;
}

HRESULT IDirectSoundBuffer::SetFrequency(uint32_t frequency) {
    if (frequency != 0 && (frequency < 100 || frequency > 200000)) return kInvalidParam;
    std::lock_guard<std::recursive_mutex> g(state_->device->Lock());
    // Zero restores the rate of the buffer's format.
    state_->frequency = frequency == 0 ? state_->rate : frequency;
    return kOk;
}

HRESULT IDirectSoundBuffer::GetFrequency(uint32_t* frequency) {
    std::lock_guard<std::recursive_mutex> g(state_->device->Lock());
    *frequency = state_->frequency;
    return kOk;
}

HRESULT IDirectSoundBuffer::SetFormat(const xa::WAVEFORMATEX* format) {
    // Only a primary buffer accepts a format, and it is not stored: the mix keeps its own rate and
    // channels.
    if (!state_->primary || !format || format->wFormatTag != xa::kFormatPcm) return kInvalidParam;
    return kOk;
}

uint32_t IDirectSoundBuffer::Release() {
    // Read before Destroy, which frees both state_ and this object. There is no reference count on
    // buffers, so the first Release destroys.
    Device* d = state_->device;
    std::lock_guard<std::recursive_mutex> g(d->Lock());
    d->Destroy(state_);
    return 0;
}

// The timer.

namespace {
std::mutex g_timerLock;
std::map<uint32_t, int> g_timers;  // id -> the mixer's tick
// Starts at 1 because timeSetEvent returns 0 for failure.
uint32_t g_nextTimer = 1;
}  // namespace

uint32_t timeGetDevCaps(TIMECAPS* caps, uint32_t size) {
    if (!caps || size != sizeof(TIMECAPS)) return 1;
    caps->wPeriodMin = std::max<uint32_t>(1, audio::GetSwitches().timerMinimumMs);
    caps->wPeriodMax = 1000000;
    return 0;
}

// Period changes have no effect; zero is the one value refused.
uint32_t timeBeginPeriod(uint32_t period) { return period == 0 ? 97 : 0; }
uint32_t timeEndPeriod(uint32_t period) { return period == 0 ? 97 : 0; }

uint32_t timeSetEvent(uint32_t delay, uint32_t, TimerCallback callback) {
    if (delay == 0 || !callback) return 0;
    std::lock_guard<std::mutex> g(g_timerLock);
    const uint32_t id = g_nextTimer++;
    // The callback gets this function's id, not the mixer's tick number, so it can pass it to
    // timeKillEvent.
    g_timers[id] = audio::Mixer::Get().AddTick(delay, [callback, id] { callback(id); });
    return id;
}

uint32_t timeKillEvent(uint32_t id) {
    std::lock_guard<std::mutex> g(g_timerLock);
    auto it = g_timers.find(id);
    if (it == g_timers.end()) return 97;
    audio::Mixer::Get().RemoveTick(it->second);
    g_timers.erase(it);
    return 0;
}

}  // namespace ds
