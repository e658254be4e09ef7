#pragma once

// The effect chain of one voice: its effects in order, each with its
// enable state. The voice code keeps one of these per voice that has a
// chain and runs it on the mixing thread under the mixer's lock.

#include <cstdint>
#include <vector>

#include "audio/effects/Xapo.h"

namespace xa {

class EffectChain {
public:
    ~EffectChain();
    // Replaces the chain (null or no effects empties it); every effect must
    // keep the voice's channel count. Takes one reference of each effect.
    HRESULT Set(const XAUDIO2_EFFECT_CHAIN* chain, uint32_t channels, uint32_t rate);
    bool Empty() const { return entries_.empty(); }
    HRESULT Enable(uint32_t index, bool on);
    bool IsEnabled(uint32_t index) const { return index < entries_.size() && entries_[index].enabled; }
    HRESULT SetParameters(uint32_t index, const void* parameters, uint32_t bytes);
    HRESULT GetParameters(uint32_t index, void* parameters, uint32_t bytes) const;
    void Process(float* frames, uint32_t count);

private:
    void Clear();
    struct Entry {
        IXAPO* effect;
        bool enabled;
    };
    std::vector<Entry> entries_;
};

}  // namespace xa
