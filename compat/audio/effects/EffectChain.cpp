/*
 * Runs a list of effects one after another over the same buffer and owns a reference for each
 * entry. Set builds the complete new list before it gives up the old one, so a refused chain
 * leaves the current entries in place. The per-effect calls address an entry by its position in
 * that list.
 */
#include "audio/effects/EffectChain.h"

namespace xa {

EffectChain::~EffectChain() { Clear(); }

void EffectChain::Clear() {
    for (Entry& e : entries_) e.effect->Release();
    entries_.clear();
}

HRESULT EffectChain::Set(const XAUDIO2_EFFECT_CHAIN* chain, uint32_t channels, uint32_t rate) {
    if (chain && chain->EffectCount > 0) {
        if (!chain->pEffectDescriptors) return kInvalidCall;
        // All descriptors are checked before the first LockForProcess, since locking can clear an
        // effect's history.
        for (uint32_t i = 0; i < chain->EffectCount; ++i) {
            const XAUDIO2_EFFECT_DESCRIPTOR& d = chain->pEffectDescriptors[i];
            if (!d.pEffect || d.OutputChannels != channels) return kInvalidCall;
        }
    }
    std::vector<Entry> next;
    for (uint32_t i = 0; chain && i < chain->EffectCount; ++i) {
        const XAUDIO2_EFFECT_DESCRIPTOR& d = chain->pEffectDescriptors[i];
        if (d.pEffect->LockForProcess(channels, rate) != kOk) {
            for (Entry& e : next) e.effect->Release();
            return kFail;
        }
        d.pEffect->AddRef();
        next.push_back({d.pEffect, d.InitialState != 0});
    }
    // The old references go only after the new ones are taken: an effect whose sole reference is
    // the old chain's goes from one to two and back, instead of being deleted.
    Clear();
    entries_ = std::move(next);
    return kOk;
}

HRESULT EffectChain::Enable(uint32_t index, bool on) {
    if (index >= entries_.size()) return kInvalidCall;
    entries_[index].enabled = on;
    return kOk;
}

HRESULT EffectChain::SetParameters(uint32_t index, const void* parameters, uint32_t bytes) {
    if (index >= entries_.size() || !parameters) return kInvalidCall;
    return entries_[index].effect->SetParameters(parameters, bytes);
}

HRESULT EffectChain::GetParameters(uint32_t index, void* parameters, uint32_t bytes) const {
    if (index >= entries_.size() || !parameters) return kInvalidCall;
    return entries_[index].effect->GetParameters(parameters, bytes);
}

void EffectChain::Process(float* frames, uint32_t count) {
    // Disabled effects are called as well, so that an echo or reverb tail can run out.
    for (Entry& e : entries_) e.effect->Process(frames, count, e.enabled);
}

}  // namespace xa
