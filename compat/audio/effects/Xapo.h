#pragma once

// Effects in a voice's chain, as the XAudio2 stand-in runs them: each
// effect processes the voice's float frames in place, after the voice's
// filter and before its volume and sends. An effect is shared by
// reference count; the chain holds one reference per entry.

#include <atomic>
#include <cstdint>

#include "audio/XAudio2Compat.h"

namespace xa {

class IXAPO {
public:
    virtual ~IXAPO() = default;
    // Set-up data of the effect (none for ours).
    virtual HRESULT Initialize(const void* data, uint32_t bytes) {
        (void)data;
        (void)bytes;
        return kOk;
    }
    // The chain's channel count and rate, before the first Process; the
    // effect drops what it kept from an earlier signal.
    virtual HRESULT LockForProcess(uint32_t channels, uint32_t rate) = 0;
    // Frames interleaved by channel. A disabled effect passes the signal
    // but may keep time (tails decay while it is off).
    virtual void Process(float* frames, uint32_t count, bool enabled) = 0;
    // Parameter records of the effect's own type; a record of the wrong
    // size is refused.
    virtual HRESULT SetParameters(const void* parameters, uint32_t bytes) = 0;
    virtual HRESULT GetParameters(void* parameters, uint32_t bytes) = 0;

    uint32_t AddRef() { return ++refs_; }
    uint32_t Release() {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<uint32_t> refs_{1};
};

struct XAUDIO2_EFFECT_DESCRIPTOR {
    IXAPO* pEffect;
    int32_t InitialState;  // non-zero: enabled
    uint32_t OutputChannels;
};

struct XAUDIO2_EFFECT_CHAIN {
    uint32_t EffectCount;
    const XAUDIO2_EFFECT_DESCRIPTOR* pEffectDescriptors;
};

}  // namespace xa
