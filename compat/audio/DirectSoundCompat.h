#pragma once

// A stand-in for the DirectSound 8 interfaces and the multimedia timer the
// sound engine calls, mixed by audio::Mixer: a device with a primary
// format, secondary buffers (16-bit PCM) with lock/unlock rings, play and
// write cursors, volume (hundredths of a decibel), pan, frequency and
// duplication. No 3-D buffers or property sets: buffers asking for 3-D
// control are refused, so the engine takes flags 224 (volume, pan and
// frequency control) and hardware effects stay off. The timer is a
// periodic tick on the mix's clock (inside the pump in manual mode).

#include <cstdint>
#include <functional>

#include "audio/XAudio2Compat.h"

namespace ds {

using HRESULT = int32_t;
constexpr HRESULT kOk = 0;
constexpr HRESULT kFail = int32_t(0x80004005u);
constexpr HRESULT kInvalidParam = int32_t(0x80070057u);
constexpr HRESULT kNoDriver = int32_t(0x88780078u);
constexpr HRESULT kOutOfMemory = int32_t(0x8007000Eu);

// Buffer flags.
constexpr uint32_t kPrimaryBuffer = 0x1;
constexpr uint32_t kStatic = 0x2;
constexpr uint32_t kLocHardware = 0x4;
constexpr uint32_t kCtrl3D = 0x10;
constexpr uint32_t kCtrlFrequency = 0x20;
constexpr uint32_t kCtrlPan = 0x40;
constexpr uint32_t kCtrlVolume = 0x80;
constexpr uint32_t kGetCurrentPosition2 = 0x10000;
// Play flags and status bits.
constexpr uint32_t kPlayLooping = 0x1;
constexpr uint32_t kStatusPlaying = 0x1;
constexpr uint32_t kStatusLooping = 0x4;
// Capabilities flags.
constexpr uint32_t kCapsPrimaryStereo = 0x2;
constexpr uint32_t kCapsPrimary16Bit = 0x8;

constexpr int32_t kVolumeMin = -10000;
constexpr int32_t kPanLeft = -10000;
constexpr int32_t kPanRight = 10000;

struct DSCAPS {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwMinSecondarySampleRate;
    uint32_t dwMaxSecondarySampleRate;
};

struct DSBUFFERDESC {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwBufferBytes;
    const xa::WAVEFORMATEX* lpwfxFormat;
};

struct BufferState;

class IDirectSoundBuffer {
public:
    HRESULT Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2, uint32_t flags);
    HRESULT Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2);
    HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags);
    HRESULT Stop();
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write);
    HRESULT SetCurrentPosition(uint32_t position);
    HRESULT GetStatus(uint32_t* status);
    HRESULT SetVolume(int32_t level);
    HRESULT GetVolume(int32_t* level);
    HRESULT SetPan(int32_t pan);
    HRESULT SetFrequency(uint32_t frequency);
    HRESULT GetFrequency(uint32_t* frequency);
    HRESULT SetFormat(const xa::WAVEFORMATEX* format);
    uint32_t Release();

    BufferState* state_ = nullptr;
};

class Device;

class IDirectSound8 {
public:
    HRESULT SetCooperativeLevel(void* window, uint32_t level);
    HRESULT GetCaps(DSCAPS* caps);
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer);
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate);
    uint32_t Release();

    Device* device_ = nullptr;
};

HRESULT DirectSoundCreate8(const void* guid, IDirectSound8** out, void* outer);
// Buffers alive in all devices.
uint32_t LiveBufferCount();

// The multimedia timer: a periodic callback on the mix's clock.
struct TIMECAPS {
    uint32_t wPeriodMin;
    uint32_t wPeriodMax;
};
using TimerCallback = std::function<void(uint32_t id)>;
uint32_t timeGetDevCaps(TIMECAPS* caps, uint32_t size);
uint32_t timeBeginPeriod(uint32_t period);
uint32_t timeEndPeriod(uint32_t period);
// 0 on failure.
uint32_t timeSetEvent(uint32_t delay, uint32_t resolution, TimerCallback callback);
uint32_t timeKillEvent(uint32_t id);

}  // namespace ds
