/*
 * Runs a bank's playback as a state machine stepped by Update: wait for the play condition, start
 * the sounds, watch until they fall silent or the stop condition holds, then rearm or go idle.
 * Instances are kept in playing_, newest first; one that ends takes its node out through
 * OnInstanceEnd, and Update sweeps out silent ones before Place positions the rest. Step and the
 * placement methods use system_ unchecked, so they must be reached through Update, which sets it.
 * Totals for the shared play limit are process-wide, keyed by bank key.
 */
#include "sound/data/SoundBankPlayer.h"

#include <algorithm>
#include <map>
#include <memory>

#include "sound/data/SoundLists.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Levels.h"
#include "sound/system/System.h"

namespace snd {

namespace {
// Made on first use; emptied at shut-down, and gone with the process.
std::unique_ptr<std::map<uint32_t, uint32_t>> g_shared;

// Byte 0 is the lowest. A mode word holds the condition in byte 0, its inversion in byte 1, and
// for play modes the limit kind in byte 2 and restart in byte 3: 0x01020104 gives condition 4,
// inverted, limit kind 2, restarting.
uint32_t Byte(uint32_t word, uint32_t i) { return (word >> (8 * i)) & 0xFF; }
}  // namespace

// Shared totals start again from zero, since SharedLimitOk makes a new table when it finds none.
void SND_ReleaseSoundBankTables() { g_shared.reset(); }

SoundBankPlayer::~SoundBankPlayer() {
    for (Node& n : playing_)
        if (n.instance) {
            // The callback data is this player, so an instance that outlives it must not call
            // back. The instances are not stopped here.
            n.instance->endCallback = nullptr;
            n.instance->endCallbackData = nullptr;
        }
}

// Index 0 is the most recently started instance; an index past the end gives null.
SoundInstance* SoundBankPlayer::Playing(uint32_t i) const {
    for (const Node& n : playing_)
        if (i-- == 0) return n.instance;
    return nullptr;
}

bool SoundBankPlayer::Condition(uint32_t mode, uint32_t param, const void* target, const void* trigger, float request,
                                uint16_t count) const {
    const bool inverted = Byte(mode, 1) == 1;
    switch (Byte(mode, 0)) {
        case SoundPlayer::kZone: {
            bool known = false;
            const bool inside = host_.ZoneHolds(param, target, &known);
            // An unknown zone fails the condition even when inverted, so "outside the zone" does
            // not hold for a zone that cannot be found.
            return known && (inside != inverted);
        }
        case SoundPlayer::kTrigger:
            // The trigger is called each time the condition is evaluated, and Step can evaluate a
            // condition twice in one frame. An invalid trigger fails without being called,
            // inverted or not.
            return host_.TriggerValid(trigger) && (const_cast<SoundBankHost&>(host_).CallTrigger(trigger) != inverted);
        case SoundPlayer::kOnce: return count == 0;
        case SoundPlayer::kAlways: return true;
        case SoundPlayer::kRequest:
        case SoundPlayer::kRequest2: return request != 0.0f;
        case SoundPlayer::kSwitch: {
            const uint16_t* table = host_.SwitchTable();
            // A missing table reads as a switch that is off, as does an index of 64 or more: false
            // normally, true when inverted.
            if (!table) return inverted;
            const uint16_t v = param < 64 ? table[param] : 0;
            return (v != 0) != inverted;
        }
        default: return false;
    }
}

bool SoundBankPlayer::PlayCondition() const {
    return Condition(p_.playMode, p_.playParam, p_.playTarget, p_.playTrigger, p_.playRequest, p_.playCount);
}

bool SoundBankPlayer::StopCondition() const {
    return Condition(p_.stopMode, p_.stopParam, p_.stopTarget, p_.stopTrigger, p_.stopRequest, p_.stopCount);
}

bool SoundBankPlayer::SharedLimitOk() {
    if (!g_shared) g_shared = std::make_unique<std::map<uint32_t, uint32_t>>();
    // A key seen for the first time starts at zero. The check also writes: it adds this player's
    // count to the total, so an extra call can use up the limit.
    uint32_t& stored = (*g_shared)[p_.bankKey];
    stored += p_.playCount;
    return p_.playLimit >= stored;
}

void SoundBankPlayer::ApplyLimits() {
    const uint32_t kind = Byte(p_.playMode, 2);
    // Must run after the caller has set the next state, because it overwrites it. With a limit of
    // 2, counts 0 and 1 pass and the check after the second start finishes the player; a limit of
    // 0 finishes it before any start.
    if ((kind == 1 || kind == 3) && p_.playCount >= p_.playLimit) p_.state = SoundPlayer::kFinished;
    if (kind == 2 && !SharedLimitOk()) p_.state = SoundPlayer::kFinished;
}

bool SoundBankPlayer::Sounds(const SoundInstance* i) const {
    // InList comes before State so that a pointer the system no longer lists is not dereferenced.
    return i && system_ && system_->InList(i) && i->State() != 0;
}

bool SoundBankPlayer::IsAnySounding() const {
    for (const Node& n : playing_)
        if (Sounds(n.instance)) return true;
    return false;
}

void SoundBankPlayer::OnInstanceEnd(SoundInstance* instance, void* player) {
    auto* self = static_cast<SoundBankPlayer*>(player);
    self->playing_.remove_if([instance](const Node& n) { return n.instance == instance; });
}

void SoundBankPlayer::StartSound(SoundData& data) {
    SoundInstance* i = system_->CreatePlayingInstance(data, kStartFlags, &OnInstanceEnd, this);
    if (!i) return;
    // The node goes in before placement because Place stores the offset in it.
    playing_.push_front(Node{i, {}});
    i->Attach(host_.Owner(), host_.Owner(), 255);
    Place(playing_.front(), true);
}

void SoundBankPlayer::StartSounds() {
    // The maximum gates the whole batch, not each sound: with a maximum of 4, 3 playing and 3
    // sounds in the bank, all 3 may start.
    if (!system_ || playing_.size() >= p_.maxInstances) return;
    if (p_.onPlayTrigger && host_.TriggerValid(p_.onPlayTrigger)) host_.CallTrigger(p_.onPlayTrigger);
    for (SoundData* s : sounds_)
        if (s) StartSound(*s);
}

void SoundBankPlayer::StopAll() {
    if (p_.onStopTrigger && host_.TriggerValid(p_.onStopTrigger)) host_.CallTrigger(p_.onStopTrigger);
    for (Node& n : playing_)
        if (system_ && system_->InList(n.instance)) system_->StopInstance(n.instance, true);
    playing_.clear();
}

void SoundBankPlayer::ReleaseRemaining() {
    for (Node& n : playing_)
        if (system_ && system_->InList(n.instance)) {
            // Detached first, so that the release cannot call OnInstanceEnd and remove nodes from
            // the list being walked.
            n.instance->endCallback = nullptr;
            n.instance->endCallbackData = nullptr;
            system_->ReleaseInstance(n.instance);
        }
    playing_.clear();
}

void SoundBankPlayer::Reset() {
    // A one-shot with negative latency skips the kNew step, so the next Step can start it at once.
    if (Byte(p_.playMode, 0) == SoundPlayer::kOnce && p_.playLatency < 0 && p_.state == SoundPlayer::kNew) {
        p_.state = SoundPlayer::kWaiting;
        ApplyLimits();
    }
}

void SoundBankPlayer::RunStartCondition() {
    // The restarting states: a start every frame the condition holds past
    // the latency (the instance maximum applies).
    if (PlayCondition()) {
        p_.playTimer += system_->frameTime;
        // The timer is not cleared by a start, so a restarting player that has passed its latency
        // starts again on following frames without a new wait. One frame without the condition
        // resets it.
        if (p_.playTimer >= p_.playLatency) StartSounds();
    } else {
        p_.playTimer = 0;
    }
}

void SoundBankPlayer::Step() {
    const float t = system_->frameTime;
    const bool restart = Byte(p_.playMode, 3) == 1;
    const uint32_t condition = Byte(p_.playMode, 0);
    switch (p_.state) {
        case SoundPlayer::kNew:
            if (condition == SoundPlayer::kNone) {
                p_.state = SoundPlayer::kIdle;
            } else {
                p_.state = SoundPlayer::kWaiting;
                ApplyLimits();
            }
            return;  // the request survives the first step
        case SoundPlayer::kWaiting:
            if (PlayCondition()) {
                p_.playTimer += t;
                if (p_.playTimer >= p_.playLatency) {
                    StartSounds();
                    ++p_.playCount;
                    p_.stopTimer = 0;
                    p_.state = Byte(p_.stopMode, 0) != 0 ? SoundPlayer::kPlayingToStop : SoundPlayer::kPlaying;
                }
            } else {
                p_.playTimer = 0;
            }
            break;
        case SoundPlayer::kPlaying:
            if (restart) RunStartCondition();
            // With restart, silence alone does not end the cycle; the play condition must have
            // lapsed too.
            if ((!restart || !PlayCondition()) && !IsAnySounding()) p_.state = SoundPlayer::kCycleEnded;
            break;
        case SoundPlayer::kPlayingToStop:
            if (restart) {
                RunStartCondition();
            } else if (!IsAnySounding()) {
                p_.state = SoundPlayer::kCycleEnded;
                break;
            }
            if (StopCondition())
                p_.stopTimer += t;
            else
                p_.stopTimer = 0;
            // The condition is tested again because with zero latency a reset timer still passes 0
            // >= 0 and would stop the sounds at once.
            if (p_.stopTimer >= p_.stopLatency && StopCondition()) {
                StopAll();
                ++p_.stopCount;
                p_.state = SoundPlayer::kCycleEnded;
            }
            break;
        case SoundPlayer::kIdle:
        case SoundPlayer::kFinished: ReleaseRemaining(); break;
        case SoundPlayer::kCycleEnded:
            if (condition < 1 || condition > 7 || condition == SoundPlayer::kOnce) {
                p_.state = SoundPlayer::kIdle;
            } else {
                p_.state = SoundPlayer::kRearming;
                ApplyLimits();
            }
            break;
        case SoundPlayer::kRearming:
            // Apart from kAlways, the condition must be seen false before the next cycle, so
            // holding it true gives one cycle, not a stream of them.
            if (condition == SoundPlayer::kAlways || !PlayCondition()) p_.state = SoundPlayer::kWaiting;
            break;
        default: break;
    }
    // A request lasts one step: one made while sounds play is dropped, not queued.
    p_.playRequest = 0;
}

void SoundBankPlayer::Update(SoundSystem& system) {
    if (!system.isOpen) return;
    system_ = &system;
    // Stepping first lets sounds started in this frame go through the same sweep and placement as
    // the older ones.
    Step();
    for (auto it = playing_.begin(); it != playing_.end();) {
        if (!Sounds(it->instance)) {
            if (system.InList(it->instance)) {
                it->instance->endCallback = nullptr;
                it->instance->endCallbackData = nullptr;
                system.ReleaseInstance(it->instance);
            }
            it = playing_.erase(it);
            continue;
        }
        Place(*it, false);
        ++it;
    }
}

void SoundBankPlayer::Place(Node& n, bool starting) {
    SoundInstance* i = n.instance;
    const mth::Vector3 owner = host_.OwnerPosition();
    auto put = [i](const mth::Vector3& at) { i->fixedPosition = i->position = at; };
    switch (p_.placementMode) {
        case 1:
            if (starting) {
                const float r[3] = {SND_NextRandom(), SND_NextRandom(), SND_NextRandom()};
                mth::Vector3 at{};
                if (!host_.ZoneRandomPoint(p_.placementTarget, r, &at)) at = {};
                // The random point is drawn once and kept relative to the owner, so the sound
                // moves with it: owner at x 10 and point at 14 give offset 4, and at owner x 12
                // the sound is at 16.
                n.offset = at - owner;
            }
            put(owner + n.offset);
            break;
        case 2: {
            mth::Vector3 at{};
            if (!host_.ObjectPosition(p_.placementTarget, p_.placementSubTarget, &at)) at = {};
            put(at);
            break;
        }
        case 3: PlaceWeighted(n, false); break;
        case 4:
        case 7: PlaceWeighted(n, true); break;
        case 5: PlaceChannels(n); break;
        case 6: PlaceChannelLocalizers(n); break;
        default: break;  // the instance follows the owner it is attached to
    }
}

SoundBankPlayer::Weighted SoundBankPlayer::WeightedPoint(const SoundInstance& i, const std::vector<uint32_t>& objects,
                                                          const std::vector<int32_t>& volumes, bool pull) const {
    Weighted out;
    const GroupMixer* mixer = system_->GetMixer();
    const int32_t mask = system_->MapMicro(i.groupId);
    const bool needFlag = (p_.placementFlags & 1) != 0;
    mth::Vector3 sum{};
    float weights = 0;
    int32_t cursor = 0;
    while (const Microphone* m = mixer ? mixer->NextActiveMicro(cursor) : nullptr) {
        const int32_t number = m->def.number;
        // The range test must precede the shift, which is undefined for a negative count or one
        // above 31.
        if (number < 0 || number > 31 || !(uint32_t(mask) & (1u << number))) continue;
        const mth::Vector3 mic = m->publishedPosition;
        mth::Vector3 fx{};
        float f = 0, nearest = 1e30f;
        uint32_t counted = 0;
        for (size_t k = 0; k < objects.size(); ++k) {
            mth::Vector3 x;
            if (!host_.LocalizerPosition(objects[k], needFlag, &x)) continue;
            const float l = mth::MTH_Distance(x, mic);
            nearest = std::min(nearest, l);
            // The cap avoids dividing by zero when a localizer sits on the microphone.
            const float inv = l < 1e-5f ? 100000.0f : 1.0f / l;
            const int32_t v = k < volumes.size() ? volumes[k] : 0;
            // Linear level over squared distance. With the microphone at 0 and localizers at x 1
            // and -2, both at level 0, the weights are 1 and 0.25 and the point is (1 - 0.5) /
            // 1.25 = 0.4.
            const float w = SND_MillibelsToLinear(v) * inv * inv;
            fx += x * w;
            f += w;
            ++counted;
        }
        // Overwritten for each microphone that passes the mask, so it ends up describing the last
        // one, while found and anyLocalizer stay set once any microphone sets them.
        out.lastFoundNone = counted == 0 || f <= 0;
        if (out.lastFoundNone) continue;
        out.anyLocalizer = true;
        mth::Vector3 point = fx * (1.0f / f);
        // Averaging localizers on opposite sides draws the point too close to the microphone.
        // Pulling keeps the direction but restores the nearest localizer's distance: 0.4 above
        // becomes 1. A single localizer needs no correction.
        if (pull && objects.size() > 1)
            point = mic + mth::MTH_Normalized(point - mic) * std::max(nearest, 1e-5f);
        const float d = mth::MTH_Distance(point, mic);
        const float weight = SND_ScaleByMicroLevel(*m, d < 1e-5f ? 100000.0f : 1.0f / d);
        sum += point * weight;
        weights += weight;
        out.found = true;
    }
    // Microphone levels can bring the total weight to zero; this keeps the division below from
    // running then.
    out.found = out.found && weights != 0;
    if (out.found) out.at = sum * (1.0f / weights);
    return out;
}

void SoundBankPlayer::PlaceWeighted(Node& n, bool pull) {
    SoundInstance* i = n.instance;
    const mth::Vector3 owner = host_.OwnerPosition();
    const Weighted w = WeightedPoint(*i, p_.localizers, p_.localizerValues, pull);
    if (w.found) {
        i->fixedPosition = i->position = w.at;
        n.offset = w.at - owner;
        return;
    }
    i->fixedPosition = i->position = owner;
    n.offset = owner;
    // Lowers the gain by 100 dB when no microphone found a usable localizer. If some were found
    // but the weights came to zero, the sound stays at the owner with its gain unchanged.
    if (!w.anyLocalizer) i->frameGain -= 10000;
}

// Each localizer object carries the channel its value numbers.
void SoundBankPlayer::PlaceChannels(Node& n) {
    SoundInstance* i = n.instance;
    const mth::Vector3 owner = host_.OwnerPosition();
    i->fixedPosition = i->position = owner;
    n.offset = owner;
    const bool needFlag = (p_.placementFlags & 1) != 0;
    // Here localizerValues holds channel numbers, not the levels PlaceWeighted reads from it.
    // Entries without a partner in the other list are ignored.
    for (size_t k = 0; k < p_.localizers.size() && k < p_.localizerValues.size(); ++k) {
        mth::Vector3 at;
        if (!host_.LocalizerPosition(p_.localizers[k], needFlag, &at)) continue;
        // A negative number means no channel and must be caught before the cast turns it into a
        // huge index.
        if (p_.localizerValues[k] >= 0) i->SetChannelPosition(uint32_t(p_.localizerValues[k]), at);
    }
}

// Each channel sounds at the weighted point of its own localizers.
void SoundBankPlayer::PlaceChannelLocalizers(Node& n) {
    SoundInstance* i = n.instance;
    const mth::Vector3 owner = host_.OwnerPosition();
    for (size_t k = 0; k < p_.channelLocalizers.size() && k < p_.localizerValues.size(); ++k) {
        const int32_t channel = p_.localizerValues[k];
        if (channel < 0) continue;
        const SoundPlayer::ChannelLocalizers& c = p_.channelLocalizers[k];
        // The channel's own volumes weight its objects, since localizerValues is taken up by the
        // channel numbers. Pull is always on.
        const Weighted w = WeightedPoint(*i, c.objects, c.volumes, true);
        if (w.lastFoundNone) i->AddChannelGain(uint32_t(channel), -10000);
        // The channel gets a position even when muted, falling back to the owner.
        i->SetChannelPosition(uint32_t(channel), w.found ? w.at : owner);
    }
    i->fixedPosition = i->position = owner;
    n.offset = owner;
}

}  // namespace snd
