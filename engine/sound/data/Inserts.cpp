/*
 * Runs the effect insert of an XAudio2 output bus: one voice with at most one effect in its chain.
 * Init takes either a mono submix voice of its own or, for the auxiliary bus, the shared mastering
 * voice, and creates the effects up front in slots_. SelectEffect then puts one slot into the
 * chain with default parameters, and ApplyParams blends two parameter blocks, converts the result
 * to the effect's record and sends it. That order matters, since ApplyParams does nothing until an
 * effect is selected. voice_, active_, onMaster_ and currentSlot_ together decide whether a call
 * acts.
 */
#include "sound/data/Inserts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/effects/Echo.h"
#include "audio/effects/Equalizer.h"
#include "audio/effects/Reverb.h"
#include "sound/data/Xapos.h"
#include "sound/system/Levels.h"
#include "sound/system/XAudio2Output.h"

namespace snd {

// Gives the index into slots_, or -1 for a type with no effect here, mute among them. Chorus and
// flanger share slot 4 because one effect serves both with different parameters. The compressor
// has slot 6 for a mono voice and 7 for other widths: with two channels type 13 gives 7 and type 1
// gives -1.
int32_t SND_EffectSlotForType(int32_t type, uint32_t channels) {
    if (channels != 1) return type == 13 ? 7 : -1;
    switch (type) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2;
        case 4: return 5;
        case 6:
        case 8: return 4;
        case 7: return 3;
        case 13: return 6;
        default: return -1;
    }
}

xa::XAUDIO2FX_REVERB_PARAMETERS SND_ConvertReverb(const EffectParams& block) {
    xa::XAUDIO2FX_REVERB_PARAMETERS r{};
    // The set has the record's layout except that its first four bytes hold the volume, so
    // WetDryMix is overwritten just below. Without a set the record stays zero and the clamps lift
    // it into range, for example DecayTime from 0 to 0.1.
    if (const uint8_t* set = const_cast<EffectParams&>(block).Set(1)) std::memcpy(&r, set, sizeof r);
    r.WetDryMix = 100;
    // The integer fields are unsigned, so an upper bound is enough for them.
    r.ReflectionsDelay = std::min<uint32_t>(r.ReflectionsDelay, 300);
    r.ReverbDelay = std::min<uint8_t>(r.ReverbDelay, 85);
    r.RearDelay = std::min<uint8_t>(r.RearDelay, 5);
    for (uint8_t* b : {&r.PositionLeft, &r.PositionRight, &r.PositionMatrixLeft, &r.PositionMatrixRight})
        *b = std::min<uint8_t>(*b, 30);
    r.EarlyDiffusion = std::min<uint8_t>(r.EarlyDiffusion, 15);
    r.LateDiffusion = std::min<uint8_t>(r.LateDiffusion, 15);
    r.LowEQGain = std::min<uint8_t>(r.LowEQGain, 12);
    r.LowEQCutoff = std::min<uint8_t>(r.LowEQCutoff, 9);
    r.HighEQGain = std::min<uint8_t>(r.HighEQGain, 8);
    r.HighEQCutoff = std::min<uint8_t>(r.HighEQCutoff, 14);
    // A stored NaN is taken as the range's low end.
    auto clamp = [](float v, float lo, float hi) { return v >= lo ? std::min(v, hi) : lo; };
    r.RoomFilterFreq = clamp(r.RoomFilterFreq, 20, 20000);
    r.RoomFilterMain = clamp(r.RoomFilterMain, -100, 0);
    r.RoomFilterHF = clamp(r.RoomFilterHF, -100, 0);
    r.ReflectionsGain = clamp(r.ReflectionsGain, -100, 20);
    r.ReverbGain = clamp(r.ReverbGain, -100, 20);
    r.DecayTime = clamp(r.DecayTime, 0.1f, 10.0f);
    r.Density = clamp(r.Density, 0, 100);
    r.RoomSize = clamp(r.RoomSize, 0, 100);
    return r;
}

// ---- the XAudio2 insert ----

namespace {
// Raised each time a bus takes a voice, so a bus that is set up again carries a different serial_.
uint32_t g_busSerial = 0;
}  // namespace

InsertChain::~InsertChain() { Release(); }

bool InsertChain::Init(SoundSystem& system, int32_t busNumber) {
    Release();
    OutputBus::Init(system, busNumber);
    system_ = &system;
    // Release has already cleared active_, so an early exit leaves the bus inactive. Buses other
    // than the auxiliary one get a voice only if sceneMixKey is non-zero.
    if (!system.isOpen || number < 0) return false;
    if (number == kAuxiliary)
        active_ = UseMaster();
    else
        active_ = system.sceneMixKey != 0 && CreateVoice();
    return active_;
}

void InsertChain::Reset() {
    OutputBus::Reset();
    Release();
}

// The auxiliary bus runs on the mastering voice: its compressor takes the
// parameters but is left disabled, so every other sound keeps its level.
bool InsertChain::UseMaster() {
    auto* xa2 = dynamic_cast<SoundSystemXAudio2*>(system_);
    if (!xa2 || !xa2->isOpen || !xa2->Engine() || !xa2->MasteringVoice()) return false;
    engine_ = xa2->Engine();
    voice_ = xa2->MasteringVoice();
    onMaster_ = true;
    channels_ = xa2->OutputChannels();
    serial_ = ++g_busSerial;
    // Only the compressor is created, as SelectEffect refuses the other types on this voice.
    CreateEffect(13);
    currentSlot_ = -1;
    return true;
}

bool InsertChain::CreateVoice() {
    auto* xa2 = dynamic_cast<SoundSystemXAudio2*>(system_);
    if (!xa2 || !xa2->isOpen || !xa2->Engine() || number < 0 || number >= 4) return false;
    engine_ = xa2->Engine();
    if (voice_) {
        voice_->DestroyVoice();
        voice_ = nullptr;
    }
    // One channel whenever the output reports any, which opens the mono slots 0 to 6 to
    // CreateEffect.
    channels_ = std::min(1u, xa2->OutputChannels());
    xa::IXAudio2SubmixVoice* made = nullptr;
    if (engine_->CreateSubmixVoice(&made, channels_, 48000, 0, 0, nullptr, nullptr) != xa::kOk) return false;
    voice_ = made;
    // Both forms of the volume start from the voice's real level, so the first SetVolume compares
    // against a true value.
    voice_->GetVolume(&linearVolume_);
    volume_ = SND_LinearToMillibels(linearVolume_);
    // Results are ignored: a missing effect does not cost the bus its voice, and SelectEffect
    // checks the slot before using it.
    for (int32_t type = 0; type < kEffectTypeCount; ++type) CreateEffect(type);
    currentSlot_ = -1;
    serial_ = ++g_busSerial;
    return true;
}

bool InsertChain::CreateEffect(int32_t type) {
    const int32_t slot = SND_EffectSlotForType(type, channels_);
    // A filled slot counts as success: in CreateVoice's loop type 6 fills slot 4 and type 8 finds
    // it ready.
    if (slot < 0 || slots_[slot].pEffect) return true;
    // The effect enters the chain disabled and stays bypassed until EnableEffect is called.
    slots_[slot].InitialState = 0;
    slots_[slot].OutputChannels = channels_;
    xa::IXAPO* made = nullptr;
    switch (type) {
        case 0: return xa::CreateFxEcho(&slots_[slot].pEffect) == xa::kOk;
        case 1: return xa::CreateFxReverb(&slots_[slot].pEffect) == xa::kOk;
        case 2: return xa::CreateFxEq(&slots_[slot].pEffect) == xa::kOk;
        case 4: return xa::CreateFxMasteringLimiter(&slots_[slot].pEffect) == xa::kOk;
        case 6:
        case 8: made = new (std::nothrow) XapoFlanger; break;
        case 7: made = new (std::nothrow) XapoDistortion; break;
        case 13: made = new (std::nothrow) XapoCompressor; break;
        default: return true;  // no effect of ours for the type: the slot stays empty
    }
    // A failed allocation counts as made, with the slot left empty.
    if (made && made->Initialize(nullptr, 0) != xa::kOk) {
        made->Release();
        return false;
    }
    slots_[slot].pEffect = made;
    return true;
}

// Drops the references slots_ holds. Nulling pEffect lets CreateEffect fill the slot again.
void InsertChain::ReleaseEffects() {
    for (auto& s : slots_) {
        if (!s.pEffect) continue;
        s.pEffect->Release();
        s.pEffect = nullptr;
    }
}

void InsertChain::Release() {
    // The mastering voice belongs to the sound system, so it only loses its chain, while a submix
    // voice is the bus's own and is destroyed. With no voice only the state is cleared, so Init
    // can start with this call.
    if (voice_ && onMaster_) {
        voice_->SetEffectChain(nullptr);
    } else if (voice_) {
        voice_->DestroyVoice();  // the chain's references go with the voice
    }
    voice_ = nullptr;
    onMaster_ = false;
    ReleaseEffects();
    active_ = false;
    currentSlot_ = -1;
}

void InsertChain::SetVolume(int32_t level) {
    // volume_ caches the last level written, so repeating a level costs no voice call.
    if (!voice_ || !active_ || onMaster_ || level == volume_) return;
    linearVolume_ = SND_MillibelsToLinear(level);
    voice_->SetVolume(linearVolume_, xa::kCommitNow);
    volume_ = level;
}

void InsertChain::SetChain(int32_t slot) {
    if (slot < 0 || !voice_ || !slots_[slot].pEffect) return;
    // The chain holds a single effect, hence index 0 in the effect calls. XAudio2 copies the
    // descriptor, so a local one is enough.
    const xa::XAUDIO2_EFFECT_CHAIN chain{1, &slots_[slot]};
    if (voice_->SetEffectChain(&chain) == xa::kOk) currentSlot_ = slot;
}

void InsertChain::ApplyDefaults(int32_t type) {
    if (currentSlot_ < 0 || !slots_[currentSlot_].pEffect || !voice_) return;
    // The size sent is that of the struct passed in, so each case must use the effect's own record
    // type.
    auto set = [this](const auto& record) { voice_->SetEffectParameters(0, &record, sizeof record, xa::kCommitNow); };
    switch (type) {
        case 0: set(xa::FXECHO_PARAMETERS{1.0f, 0.5f, 500.0f}); break;
        case 1: set(xa::XAUDIO2FX_REVERB_PARAMETERS{100, 5, 5, 5, 6, 6, 27, 27, 8, 8, 8, 4, 8, 4, 5000, 0, 0, 0, 0, 1.0f,
                                                      100, 100});
            break;
        case 2: set(xa::FXEQ_PARAMETERS{100, 1, 1, 800, 1, 1, 2000, 1, 1, 10000, 1, 1}); break;
        // Same effect as type 8 below, with a slower rate (1.1 against 5.0) and less depth (0.4
        // against 0.5).
        case 6: set(XapoFlangerParams{0, 1.1f, 0.4f, 0.25f, 0.05f}); break;
        case 7: set(XapoDistortionParams{7.39f, 8.1f, 0.55f, 0.03f, 0.5f, 0.575f}); break;
        case 8: set(XapoFlangerParams{0, 5.0f, 0.5f, 0.25f, 0.05f}); break;
        case 13: set(XapoCompressorParams{-10.0f, 10.0f, 0.26f, 0.32f, 0.1f, 5.4f, 0}); break;
        default: break;
    }
}

void InsertChain::SelectEffect(int32_t type) {
    const int32_t slot = SND_EffectSlotForType(type, channels_);
    if (!voice_) {
        active_ = false;
        return;
    }
    if (onMaster_ && type != 13) {
        // The mastering voice runs no other effect, and is never muted.
        if (currentSlot_ >= 0) voice_->SetEffectChain(nullptr);
        currentSlot_ = -1;
        return;
    }
    // The old effect goes first, so a type without one ends up with an empty chain.
    if (currentSlot_ >= 0) {
        voice_->DisableEffect(0, xa::kCommitNow);
        voice_->SetEffectChain(nullptr);
    }
    if (!active_ && type != 3) {
        // Leaving a mute: the bus sounds again at the stored level.
        active_ = true;
        const float lin = linearVolume_;
        // SetVolume returns early for an inactive bus or an unchanged level, so active_ is set
        // before it and volume_ is moved off by one.
        volume_ = SND_LinearToMillibels(lin) + 1;  // forces the write
        SetVolume(SND_LinearToMillibels(lin));
    }
    if (slot >= 0 && slots_[slot].pEffect) {
        SetChain(slot);
        ApplyDefaults(type);
        return;
    }
    // Reached by mute and by types whose slot is missing or empty.
    currentSlot_ = -1;
    if (type == 3) {
        voice_->GetVolume(&linearVolume_);
        voice_->SetVolume(0.0f, xa::kCommitNow);
        // Must come before active_ is cleared, or SetVolume would ignore it and volume_ would keep
        // the old level.
        SetVolume(-10000);
        linearVolume_ = 0.0f;
        active_ = false;
    }
}

// Sends a mix of both blocks: t = 0.25 gives 0.75 of a and 0.25 of b. The type of a must be the
// one last selected, because the record goes to whichever effect is in the chain.
void InsertChain::ApplyParams(const EffectParams& a, const EffectParams& b, float t) {
    if (!active_ || !voice_ || SND_EffectSlotForType(a.Type(), channels_) < 0 || currentSlot_ < 0) return;
    auto blended = EffectParams::Create(a.Type());
    if (!blended) return;
    blended->Reset();
    blended->Interpolate(a, b, t);
    auto f = [&](uint32_t i) { return blended->Field(1, i); };
    auto set = [this](const auto& record) {
        voice_->SetEffectParameters(0, &record, sizeof record, xa::kCommitNow);
        if (!onMaster_) voice_->EnableEffect(0, xa::kCommitNow);
    };
    switch (a.Type()) {
        case 0: {
            const EchoRecord e = SND_ConvertEcho(*blended);
            set(xa::FXECHO_PARAMETERS{e.wetDryMix, e.feedback, e.delayMs});
            break;
        }
        case 1: set(SND_ConvertReverb(*blended)); break;
        case 2: {
            // Four bands of centre, gain in hundredths of a decibel, bandwidth.
            float r[12];
            for (uint32_t band = 0; band < 4; ++band) {
                int32_t g;
                // Offset 0 is the volume and each band takes 12 bytes, so band 1 has its centre at
                // 16, gain at 20 and bandwidth at 24 (fields 4 to 6). The gain is copied raw
                // because it is an integer.
                std::memcpy(&g, blended->Set(1) + 8 + 12 * band, 4);
                r[3 * band] = std::clamp(f(1 + 3 * band), 20.0f, 20000.0f);
                r[3 * band + 1] = SND_EqualizerGain(g);
                r[3 * band + 2] = std::clamp(f(3 + 3 * band), 0.1f, 2.0f);
            }
            xa::FXEQ_PARAMETERS p;
            std::memcpy(&p, r, sizeof p);
            set(p);
            break;
        }
        case 6: {
            // The chorus's XAudio2 set: waveform, phase, rate, depth, feedback, delay.
            uint32_t waveform;
            // The waveform is an integer right after the volume, so its bits are copied. Field 2,
            // the phase, is not passed on.
            std::memcpy(&waveform, blended->Set(1) + 4, 4);
            set(XapoFlangerParams{waveform, f(3), f(4), f(5), f(6)});
            break;
        }
        case 8: {
            uint32_t waveform;
            // The flanger has a single set, kept at index 0, so f, which reads set 1, cannot be
            // used.
            std::memcpy(&waveform, blended->Set(0) + 4, 4);
            set(XapoFlangerParams{waveform, blended->Field(0, 3), blended->Field(0, 4), blended->Field(0, 5),
                                  blended->Field(0, 6)});
            break;
        }
        case 7: set(XapoDistortionParams{f(1), f(2), f(3), f(4), f(5), f(6)}); break;
        case 13: set(XapoCompressorParams{f(1), f(2), f(3), f(4), f(5), f(6), 0}); break;
        default: break;  // the limiter takes no parameters
    }
}

// The bus returned has no voice yet; Init must succeed before its other calls have an effect.
std::unique_ptr<OutputBus> SND_CreateOutputBusXA2() { return std::make_unique<InsertChain>(); }

}  // namespace snd
