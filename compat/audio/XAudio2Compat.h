#pragma once

// A stand-in for the XAudio2 2.7 interfaces the sound engine calls, mixed
// in software by audio::Mixer: an engine with a mastering voice, submix
// and source voices, sends with output matrices, source buffer queues with
// loops, operation sets, sample counters, the voice callbacks, frequency
// ratios (linear-interpolation resampling), the one-pole-pair state
// variable low-pass filter and volumes. Formats: 16-bit PCM and 32-bit
// float, plain or extensible; other tags (XMA among them) are refused.

#include <cstdint>
#include <vector>

namespace xa {

using HRESULT = int32_t;
constexpr HRESULT kOk = 0;
constexpr HRESULT kFail = int32_t(0x80004005u);
constexpr HRESULT kInvalidCall = int32_t(0x88960001u);
constexpr HRESULT kNoDevice = int32_t(0x88960004u);
constexpr HRESULT kFormatRefused = int32_t(0x88890008u);

constexpr uint32_t kCommitNow = 0;
constexpr uint32_t kCommitAll = 0;
constexpr uint32_t kEndOfStream = 0x40;
constexpr uint32_t kLoopInfinite = 255;
constexpr uint32_t kMaxQueuedBuffers = 64;
constexpr uint32_t kDefaultChannels = 0;
constexpr uint32_t kDefaultRate = 0;
constexpr uint32_t kPlayTails = 0x20;

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatXma2 = 0x166;
constexpr uint16_t kFormatExtensible = 0xFFFE;

#pragma pack(push, 1)
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    uint16_t wValidBitsPerSample;
    uint32_t dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18 && sizeof(WAVEFORMATEXTENSIBLE) == 40, "packed as stored");

// The sub-format GUID of a plain format tag ({tag-0000-0010-8000-00AA00389B71}).
GUID SubFormatOf(uint16_t tag);

struct XAUDIO2_BUFFER {
    uint32_t Flags;
    uint32_t AudioBytes;
    const uint8_t* pAudioData;
    uint32_t PlayBegin;
    uint32_t PlayLength;
    uint32_t LoopBegin;
    uint32_t LoopLength;
    uint32_t LoopCount;
    void* pContext;
};

struct XAUDIO2_VOICE_STATE {
    void* pCurrentBufferContext;
    uint32_t BuffersQueued;
    uint64_t SamplesPlayed;
};

struct XAUDIO2_FILTER_PARAMETERS {
    uint32_t Type;      // 0 low-pass
    float Frequency;    // 2 sin(pi fc / fs), at most 1
    float OneOverQ;     // 1 / resonance
};

struct XAUDIO2_DEVICE_DETAILS {
    uint32_t Role;
    WAVEFORMATEXTENSIBLE OutputFormat;
};

struct XAUDIO2_VOICE_DETAILS {
    uint32_t CreationFlags;
    uint32_t InputChannels;
    uint32_t InputSampleRate;
};

class IXAudio2Voice;
struct XAUDIO2_EFFECT_CHAIN;  // audio/effects/Xapo.h
struct XAUDIO2_SEND_DESCRIPTOR {
    uint32_t Flags;
    IXAudio2Voice* pOutputVoice;
};
struct XAUDIO2_VOICE_SENDS {
    uint32_t SendCount;
    const XAUDIO2_SEND_DESCRIPTOR* pSends;
};

// The voice callbacks, run on the mixing thread (inside a manual pump on
// the pump's thread).
class IXAudio2VoiceCallback {
public:
    virtual void OnVoiceProcessingPassStart(uint32_t bytesRequired) = 0;
    virtual void OnVoiceProcessingPassEnd() = 0;
    virtual void OnStreamEnd() = 0;
    virtual void OnBufferStart(void* context) = 0;
    virtual void OnBufferEnd(void* context) = 0;
    virtual void OnLoopEnd(void* context) = 0;
    virtual void OnVoiceError(void* context, HRESULT error) = 0;

protected:
    ~IXAudio2VoiceCallback() = default;
};

// The engine callbacks: around each processing pass, and a critical error.
class IXAudio2EngineCallback {
public:
    virtual void OnProcessingPassStart() = 0;
    virtual void OnProcessingPassEnd() = 0;
    virtual void OnCriticalError(HRESULT error) = 0;

protected:
    ~IXAudio2EngineCallback() = default;
};

class Engine;
struct VoiceState;

class IXAudio2Voice {
public:
    void GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details);
    HRESULT SetOutputVoices(const XAUDIO2_VOICE_SENDS* sends);
    HRESULT SetFilterParameters(const XAUDIO2_FILTER_PARAMETERS* params, uint32_t operationSet = kCommitNow);
    void GetFilterParameters(XAUDIO2_FILTER_PARAMETERS* params);
    HRESULT SetVolume(float volume, uint32_t operationSet = kCommitNow);
    void GetVolume(float* volume);
    // levels[d * sourceChannels + s]: source channel s into destination d.
    HRESULT SetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels, uint32_t destinationChannels,
                            const float* levels, uint32_t operationSet = kCommitNow);
    void GetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels, uint32_t destinationChannels,
                         float* levels);
    void DestroyVoice();
    // The voice's effect chain (audio/effects/EffectChain.h); index is the
    // effect's position in it.
    HRESULT SetEffectChain(const XAUDIO2_EFFECT_CHAIN* chain);
    HRESULT EnableEffect(uint32_t index, uint32_t operationSet = kCommitNow);
    HRESULT DisableEffect(uint32_t index, uint32_t operationSet = kCommitNow);
    void GetEffectState(uint32_t index, int32_t* enabled);
    HRESULT SetEffectParameters(uint32_t index, const void* parameters, uint32_t bytes,
                                uint32_t operationSet = kCommitNow);
    HRESULT GetEffectParameters(uint32_t index, void* parameters, uint32_t bytes);

    VoiceState* state_ = nullptr;

protected:
    IXAudio2Voice() = default;
    ~IXAudio2Voice() = default;
};

class IXAudio2SourceVoice : public IXAudio2Voice {
public:
    HRESULT Start(uint32_t flags = 0, uint32_t operationSet = kCommitNow);
    HRESULT Stop(uint32_t flags = 0, uint32_t operationSet = kCommitNow);
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void* bufferWma = nullptr);
    HRESULT FlushSourceBuffers();
    HRESULT Discontinuity();
    HRESULT ExitLoop(uint32_t operationSet = kCommitNow);
    void GetState(XAUDIO2_VOICE_STATE* state);
    HRESULT SetFrequencyRatio(float ratio, uint32_t operationSet = kCommitNow);
    void GetFrequencyRatio(float* ratio);
    HRESULT SetSourceSampleRate(uint32_t rate);
};

class IXAudio2SubmixVoice : public IXAudio2Voice {};
class IXAudio2MasteringVoice : public IXAudio2Voice {};

class IXAudio2 {
public:
    HRESULT Initialize(uint32_t flags = 0, uint32_t processor = 0);
    HRESULT GetDeviceCount(uint32_t* count);
    HRESULT GetDeviceDetails(uint32_t index, XAUDIO2_DEVICE_DETAILS* details);
    HRESULT RegisterForCallbacks(IXAudio2EngineCallback* callback);
    void UnregisterForCallbacks(IXAudio2EngineCallback* callback);
    HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, uint32_t flags = 0,
                              float maxFrequencyRatio = 2.0f, IXAudio2VoiceCallback* callback = nullptr,
                              const XAUDIO2_VOICE_SENDS* sends = nullptr, const void* effects = nullptr);
    HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, uint32_t channels, uint32_t rate, uint32_t flags = 0,
                              uint32_t stage = 0, const XAUDIO2_VOICE_SENDS* sends = nullptr,
                              const void* effects = nullptr);
    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, uint32_t channels = kDefaultChannels,
                                 uint32_t rate = kDefaultRate, uint32_t flags = 0, uint32_t device = 0,
                                 const void* effects = nullptr);
    HRESULT StartEngine();
    void StopEngine();
    HRESULT CommitChanges(uint32_t operationSet);
    uint32_t AddRef();
    uint32_t Release();

    Engine* engine_ = nullptr;

protected:
    IXAudio2() = default;
    ~IXAudio2() = default;
};

// Makes an engine over the process's mixer (the mixer starts on first use).
HRESULT XAudio2Create(IXAudio2** out, uint32_t flags = 0, uint32_t processor = 0);

// Voices alive in all engines (tests check that nothing leaks a voice).
uint32_t LiveVoiceCount();

}  // namespace xa
