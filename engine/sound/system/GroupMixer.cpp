/*
 * Mixes the levels, aux sends and inserts of a tree of groups, together with the microphones, once
 * per tick. PrePass restores the authored state, ApplyGroupDefinition and ApplyMicroDefinition
 * gather weighted changes on top of it, Resolve turns them into final values, and Publish copies
 * out the microphone motion. The order matters because Resolve overwrites the groups' own levels
 * and sends with values summed over their ancestors, which the next PrePass has to undo. Groups
 * are linked by outputId: a valid index leads to the parent, a group's own index ends the chain,
 * and a negative value is a bit mask of microphones.
 */
#include "sound/system/GroupMixer.h"

#include <algorithm>
#include <cmath>

#include "core/math/Transform.h"
#include "sound/system/Instance.h"
#include "sound/system/Levels.h"
#include "sound/system/System.h"
#include "world/Object.h"
#include "world/WorldServices.h"

namespace snd {

namespace {

bool InRange(int32_t g) { return g >= 0 && g < int32_t(kGroupCount); }

// Scales in millibels, not in linear gain: a level of -600 at weight 0.5 gives -300.
int32_t Weighted(int32_t level, float weight) { return SND_ClampLevel(SND_Nearest(float(level) * weight)); }

// Weight 0 gives from and weight 1 gives to: from 0 towards -600 at weight 0.25 gives -150. The
// result is not clamped here.
int32_t Towards(int32_t to, int32_t from, float weight) {
    return SND_Nearest(float(to - from) * weight + float(from));
}

// Pan cosine i of a microphone: the two inside ones, then the two outside.
float& Pan(MicroDef& d, int i) { return i < 2 ? d.panCosInside[i] : d.panCosOutside[i - 2]; }
float Pan(const MicroDef& d, int i) { return i < 2 ? d.panCosInside[i] : d.panCosOutside[i - 2]; }

}  // namespace

// Products below 1e-7 become exactly 0 and large ones stop at 1000000.
float SND_ScaleByMicroLevel(const Microphone& micro, float gain) {
    const float g = gain * SND_MillibelsToLinear(micro.def.level);
    return g < 1e-7f ? 0.0f : std::min(g, 1000000.0f);
}

GroupMixer::GroupMixer() {
    for (auto& m : micros)
        for (int i = 0; i < 4; ++i) Pan(m.def, i) = 0.0f;
}

GroupMixer::~GroupMixer() = default;

// The caller keeps ownership of both sets: with owned_ false, Release only forgets them. They must
// outlive their use here, as the tick reads them directly.
void GroupMixer::Use(GroupSet* sceneMix, MicroSet* microConfig) {
    sceneMix_ = sceneMix;
    microConfig_ = microConfig;
    owned_ = false;
    LoadGroups();
}

void GroupMixer::Release(SoundSystem&) {
    if (owned_) {
        if (sceneMix_) SND_ReleaseSoundData(sceneMix_);
        if (microConfig_) SND_ReleaseSoundData(microConfig_);
    }
    // Both pointers must be null before LoadGroups runs, so that it leaves the groups at their
    // defaults and no microphone active.
    sceneMix_ = nullptr;
    microConfig_ = nullptr;
    owned_ = false;
    for (auto& m : micros) m.def.inserts.clear();
    LoadGroups();
}

void GroupMixer::Reload(SoundSystem& system) {
    if (sceneMix_ || microConfig_) Release(system);
    void* scene = nullptr;
    void* micro = nullptr;
    if (system.sceneMixKey)
        wor::QueueLoad(system.sceneMixKey, reinterpret_cast<void*>(uintptr_t(5)), &scene, SND_OnSoundDataLoaded,
                       "SND_SceneMix");
    if (system.microConfigKey)
        wor::QueueLoad(system.microConfigKey, reinterpret_cast<void*>(uintptr_t(6)), &micro, SND_OnSoundDataLoaded,
                       "SND_MicroConfig");
    // The loads write into the two local pointers above, so the queue is processed before they are
    // read and before they go out of scope.
    if (system.sceneMixKey || system.microConfigKey) wor::ProcessRequests();
    // Either key may name something other than its kind: keep only a set.
    auto take = [](void* p, auto* typed) -> decltype(typed) {
        // Sound data of another type is released at once and treated as absent; a set of the right
        // type is finalized before LoadGroups reads it.
        auto* d = SND_IsSoundData(p) ? dynamic_cast<decltype(typed)>(static_cast<SND_SoundData*>(p)) : nullptr;
        if (!d && p && SND_IsSoundData(p)) SND_ReleaseSoundData(static_cast<SND_SoundData*>(p));
        if (d) d->Finalize();
        return d;
    };
    sceneMix_ = take(scene, static_cast<GroupSet*>(nullptr));
    microConfig_ = take(micro, static_cast<MicroSet*>(nullptr));
    owned_ = true;
    LoadGroups();
}

// Rebuilds the groups from the scene mix and works out where each output chain ends. When two
// definitions share an id, the later one replaces the earlier. Group offsets are not touched, so
// they survive a reload.
void GroupMixer::LoadGroups() {
    for (auto& g : groups) g.Init();
    if (sceneMix_)
        for (const auto& d : sceneMix_->groups)
            if (d && InRange(d->id)) groups[d->id].CopyFrom(*d);
    // Follows the outputs to the last group, or to the negative microphone mask behind it. With 5
    // to 2, 2 to 0 and 0 to itself, the root of 5 is 0; if 0 had output -3 instead, the root would
    // be -3. The step limit ends the walk when the outputs form a loop.
    for (int32_t g = 0; g < int32_t(kGroupCount); ++g) {
        int32_t v = g;
        for (uint32_t step = 0; step < kGroupCount; ++step) {
            const int32_t out = groups[v].outputId;
            if (!InRange(out) || out == v) {
                if (out < 0) v = out;
                break;
            }
            v = out;
        }
        groupRoot[g] = v;
    }
    // The configuration's microphones listen from its arrival: a sound
    // started before the first tick is measured against them.
    if (microConfig_)
        ResetMicrophones();
    else
        activeCount = 0;
}

GroupDef* GroupMixer::GetGroup(uint32_t id) {
    // The top bit is ignored, so 0x80000003 names group 3.
    id &= 0x7FFFFFFFu;
    return id < kGroupCount ? &groups[id] : nullptr;
}

// Values that are not a group index, such as a microphone mask, come back unchanged.
int32_t GroupMixer::MapMicro(int32_t g) const { return InRange(g) ? groupRoot[g] : g; }

bool GroupMixer::IsAncestor(int32_t g, int32_t a) const {
    if (a < 0 || !InRange(g)) return false;
    int32_t v = g;
    for (uint32_t step = 0; step < kGroupCount; ++step) {
        const int32_t out = groups[v].outputId;
        if (!InRange(out)) return false;
        // This test comes before the one for the end of the chain, so a group that outputs to
        // itself counts as its own ancestor.
        if (out == a) return true;
        if (out == v) return false;
        v = out;
    }
    return false;
}

// Adds offset and level of the group and of each group above it, then the level of the microphones
// if the chain ends in a mask. The sum is unclamped and reads groups[].level as each group's own
// level, which holds only until Resolve writes the summed levels there.
int32_t GroupMixer::GetEffectiveLevel(int32_t g) const {
    if (g < 0) {
        if (!microConfig_) return SND_LevelSilence;
        float sum = 0.0f;
        uint32_t n = 0;
        // Bit n of the mask selects microphone number n. The average is taken over linear gains,
        // not millibels: gains of 1.0 and 0.5 give 0.75, which is then converted back. A mask that
        // matches no microphone is silent.
        for (const MicroDef& m : microConfig_->micros)
            if (uint32_t(g) & (1u << (uint32_t(m.number) & 31))) {
                sum += SND_MillibelsToLinear(m.level);
                ++n;
            }
        return n ? SND_LinearToMillibels(sum / float(n)) : SND_LevelSilence;
    }
    if (!InRange(g)) return 0;
    // The chain upwards, iteratively: a loop in the outputs ends after 64 groups.
    int32_t level = 0;
    int32_t v = g;
    for (uint32_t step = 0; step <= kGroupCount; ++step) {
        level += groupOffset[v] + groups[v].level;
        const int32_t out = groups[v].outputId;
        if (out == v) break;
        if (!InRange(out)) {
            // The recursion is one deep at most, since a negative argument returns from the branch
            // above.
            if (out < 0) level += GetEffectiveLevel(out);
            break;
        }
        v = out;
    }
    return level;
}

void GroupMixer::SetGroupOffset(int32_t g, int32_t level) {
    // The offset is kept apart from the group's definition, so PrePass does not reset it and it
    // applies until set again.
    if (InRange(g)) groupOffset[g] = SND_ClampLevel(level);
}

int32_t GroupMixer::GetGroupOffset(int32_t g) const { return InRange(g) ? groupOffset[g] : 0; }

const GroupProcessorDesc* GroupMixer::GetResolvedInsert(int32_t g, uint32_t slot) const {
    return InRange(g) && slot < 4 ? resolvedInserts[g][slot] : nullptr;
}

// ---- the tick ----

void GroupMixer::PrePass(SoundSystem&) {
    // ResetMicrophones and the loop below dereference both sets without a further check.
    if (!Ready()) return;
    ResetMicrophones();
    const uint32_t priority = uint32_t(sceneMix_->GetPriority());
    for (const auto& d : sceneMix_->groups) {
        if (!d || !InRange(d->id)) continue;
        const int32_t id = d->id;
        GroupDef& g = groups[id];
        g.CopyFrom(*d);
        for (int k = 0; k < 4; ++k) {
            // The set's own priority is the baseline: a replacing send or an insert must exceed it
            // to displace an authored one.
            sendPriority[id][k] = priority;
            insertPriority[id][k] = priority;
            // Resolved inserts point into the groups' insert lists, whose old descriptors CopyFrom
            // has just destroyed.
            resolvedInserts[id][k] = nullptr;
        }
        for (size_t i = 0; i < g.inserts.size() && i < 4; ++i)
            if (g.inserts[i]) g.inserts[i]->state = 1.0f;
    }
    // Candidates hold plain pointers to definitions and instances, so whatever is applied during a
    // tick must stay alive until Resolve has run.
    for (auto& c : snapshotCandidates) c = Candidate{};
}

// Folds one weighted definition into its group. Additive levels take effect at once, while an
// absolute level only becomes a candidate, because the winner is known only after all definitions
// of the tick have been applied.
void GroupMixer::ApplyGroupDefinition(const GroupDef& def, uint32_t priority, float weight, SoundInstance* instance) {
    if (!InRange(def.id)) return;
    const int32_t id = def.id;
    GroupDef& g = groups[id];
    Candidate& c = snapshotCandidates[id];
    if (def.options & kGroupAbsolute) {
        // Keeps the two highest priorities. Priorities 10, 20 and 15 in that order leave 20 on top
        // and 15 as runner-up. On equal priority the definition applied first stays on top.
        if (priority > c.topPriority || !c.topDef) {
            c.runnerUpDef = c.topDef;
            c.runnerUpWeight = c.topWeight;
            c.runnerUpPriority = c.topPriority;
            c.topPriority = priority;
            c.topInstance = instance;
            c.topDef = &def;
            c.topWeight = weight;
        } else if (priority > c.runnerUpPriority || !c.runnerUpDef) {
            c.runnerUpDef = &def;
            c.runnerUpWeight = weight;
            c.runnerUpPriority = priority;
        }
    } else {
        g.level = SND_ClampLevel(g.level + Weighted(def.level, weight));
    }
    for (const auto& in : def.inserts) {
        // The kind indexes arrays of four, so larger kinds are skipped.
        if (!in || in->kind >= 4) continue;
        if (GroupProcessorDesc* own = g.FindInsert(in->kind)) {
            // Only a strictly higher priority overwrites an insert already there; a kind the group
            // lacks is added at any priority.
            if (insertPriority[id][in->kind] < priority) {
                insertPriority[id][in->kind] = priority;
                own->CopyFrom(*in);
            }
        } else {
            insertPriority[id][in->kind] = priority;
            g.inserts.push_back(in->Clone());
        }
    }
    for (int k = 0; k < 4; ++k) {
        if (!def.sends[k]) continue;
        // Works on a copy, as the definition belongs to its owner and may be applied again next
        // tick.
        FileRef incoming = *def.sends[k];
        // A send without the absolute flag is relative to its definition's level, added before
        // weighting: a send of -200 in a definition of -400 at weight 0.5 gives -300, while an
        // absolute one gives -100.
        if (!(incoming.flags & kSendAbsolute)) incoming.level += def.level;
        incoming.level = SND_Nearest(float(incoming.level) * weight);
        auto& own = g.sends[k];
        if (!own) {
            own = incoming.Clone();
            sendPriority[id][k] = priority;
        } else if (!(own->flags & kSendReplacing)) {
            // A replacing send displaces an additive one whatever the priorities. Two additive
            // sends are summed, and the sum drops the curve key because it no longer belongs to a
            // single curve.
            if (incoming.flags & kSendReplacing) {
                own->CopyFrom(incoming);
                sendPriority[id][k] = priority;
            } else {
                own->level += incoming.level;
                own->curveKey = 0;
            }
        } else if ((incoming.flags & kSendReplacing) && priority > sendPriority[id][k]) {
            own->CopyFrom(incoming);
            sendPriority[id][k] = priority;
        }
    }
}

void GroupMixer::Resolve(SoundSystem& system) {
    if (!Ready()) return;
    ResolveMicrophones(system);
    for (int32_t id = 0; id < int32_t(kGroupCount); ++id) {
        Candidate& c = snapshotCandidates[id];
        if (!c.topDef) continue;
        // When another instance takes the top, the group's level of the last tick is frozen as the
        // start of the blend. Were it refreshed each tick, the blend would start again from its
        // own result and no longer follow the weight.
        if (c.topInstance != takeoverInstance[id]) {
            takeoverInstance[id] = c.topInstance;
            takeoverLevel[id] = previousLevel[id];
        }
        const bool fading = c.topInstance && (c.topInstance->playState == kStopped || c.topInstance->playState == kStopping);
        int32_t level;
        if (!fading) {
            // From a frozen -300 towards -900, weight 0.5 gives -600. The additive changes
            // gathered in groups[id].level are not used in this case.
            level = Towards(c.topDef->level, takeoverLevel[id], c.topWeight);
        } else {
            // With the top instance stopping or stopped, the blend runs back to what lies beneath:
            // the runner-up's level, or without one the group's level with its additive changes.
            // For a top of -900 over a group at 0, weight 0.25 gives -225, and weight 0 lands on
            // the base.
            const int32_t base = c.runnerUpDef ? Towards(c.runnerUpDef->level, takeoverLevel[id], c.runnerUpWeight)
                                               : groups[id].level;
            level = Towards(c.topDef->level, base, c.topWeight);
        }
        groups[id].level = SND_ClampLevel(level);
    }
    // Results are collected here and written back in a second pass. Writing them inside the loop
    // would let a group handled later add the already summed level and sends of its ancestor a
    // second time.
    int32_t effective[kGroupCount] = {};
    bool present[kGroupCount] = {};
    FileRef sends[kGroupCount][4];
    for (const auto& d : sceneMix_->groups) {
        if (!d || !InRange(d->id)) continue;
        const int32_t g = d->id;
        present[g] = true;
        effective[g] = SND_ClampLevel(GetEffectiveLevel(g));
        // The members of the group and of every group above it.
        uint32_t chain = memberCounts[g];
        for (int32_t v = g, step = 0; step < int32_t(kGroupCount); ++step) {
            const int32_t out = groups[v].outputId;
            if (!InRange(out) || out == v) break;
            chain += memberCounts[out];
            v = out;
        }
        // With 2 members of its own and 3 in its parent, a group counts 5; the total is capped to
        // fit 16 bits.
        chainCounts[g] = uint16_t(std::min<uint32_t>(chain, 0xFFFF));
        for (int k = 0; k < 4; ++k) {
            FileRef r;
            r.flags = kSendUnresolved;
            uint32_t best = 0;
            // Walks from the group upwards. Additive sends are summed until a replacing one is
            // found, which discards the sum; after that only a replacing send of higher priority
            // changes the result. Additive sends of -200 and -300 give -500, but a replacing -1000
            // further up gives -1000. On equal priority the replacing send nearest to the group
            // wins.
            for (int32_t v = g, step = 0; InRange(v) && step < int32_t(kGroupCount); ++step) {
                if (const FileRef* s = groups[v].sends[k].get()) {
                    if ((s->flags & kSendReplacing) && sendPriority[v][k] > best) {
                        r = *s;
                        best = sendPriority[v][k];
                    } else if (!(r.flags & kSendReplacing)) {
                        r.level += s->level;
                        r.curveKey = 0;
                        // Clearing the flag records that at least one send was found; a slot still
                        // marked unresolved after the walk loses its send below.
                        r.flags &= ~kSendUnresolved;
                    }
                }
                const int32_t out = groups[v].outputId;
                if (out == v) break;
                v = out;
            }
            r.level = SND_ClampLevel(r.level);
            sends[g][k] = r;
            // The highest ancestor's insert of the kind, else the group's own.
            const GroupProcessorDesc* chosen = groups[g].FindInsert(uint32_t(k));
            if (groups[g].outputId != g) {
                for (int32_t v = groups[g].outputId, step = 0; InRange(v) && step < int32_t(kGroupCount); ++step) {
                    if (const GroupProcessorDesc* i = groups[v].FindInsert(uint32_t(k))) chosen = i;
                    const int32_t out = groups[v].outputId;
                    if (out == v) break;
                    v = out;
                }
            }
            // This is a pointer into the chosen group's list, not a copy, so it is valid only
            // while that group keeps its inserts.
            resolvedInserts[g][k] = chosen;
        }
    }
    for (int32_t g = 0; g < int32_t(kGroupCount); ++g) {
        if (!present[g]) continue;
        // Saved before the summed level overwrites it, so that a later takeover starts from the
        // group's own level, without offsets and ancestors.
        previousLevel[g] = groups[g].level;
        groups[g].level = effective[g];
        for (int k = 0; k < 4; ++k) {
            if (sends[g][k].flags & kSendUnresolved) {
                groups[g].sends[k].reset();
                resolvedSends[g][k].reset();
                continue;
            }
            if (!groups[g].sends[k]) groups[g].sends[k] = std::make_unique<FileRef>();
            groups[g].sends[k]->CopyFrom(sends[g][k]);
            // The resolved copy is separate from the group's send, which the next PrePass sets
            // back to the authored one.
            resolvedSends[g][k] = sends[g][k].Clone();
        }
    }
    // The counts belong to one tick and are cleared after use, so the next tick counts from zero.
    std::fill(memberCounts, memberCounts + kGroupCount, uint16_t(0));
}

// ---- microphones ----

Microphone* GroupMixer::GetMicro(int32_t id) {
    return id >= 0 && id < int32_t(kMicroCount) ? &micros[id] : nullptr;
}

// The caller starts with a cursor of 0 and calls until null comes back; each hit advances the
// cursor.
const Microphone* GroupMixer::NextActiveMicro(int32_t& cursor) const {
    if (cursor < 0 || cursor >= activeCount) return nullptr;
    return &micros[activeIds[cursor++]];
}

void GroupMixer::SetMicroPosition(int32_t id, const mth::Vector3& v) {
    if (Microphone* m = GetMicro(id)) {
        // Dropping the source makes the given position last; otherwise ResolveMicrophones would
        // overwrite it from the object. The orientation keeps its own source.
        m->positionSource = nullptr;
        m->workPosition = v;
    }
}

void GroupMixer::SetMicroOrientation(int32_t id, const mth::Matrix4& o) {
    if (Microphone* m = GetMicro(id)) {
        m->orientationSource = nullptr;
        m->workOrientation = o;
    }
}

void GroupMixer::SetMicroListener(int32_t id, OBJ* object) {
    // One object drives both position and orientation. Null detaches the microphone, which then
    // stays at its last work values.
    if (Microphone* m = GetMicro(id)) m->listenerObject = m->positionSource = m->orientationSource = object;
}

// Microphones hold plain pointers that ResolveMicrophones dereferences, so this has to run before
// the object is destroyed.
void GroupMixer::ForgetObject(const void* object) {
    if (!object) return;
    for (auto& m : micros) {
        if (m.listenerObject == object) m.listenerObject = nullptr;
        if (m.positionSource == object) m.positionSource = nullptr;
        if (m.orientationSource == object) m.orientationSource = nullptr;
    }
}

// Sets the configured microphones back to their authored level and pan and rebuilds the active
// list. Positions, velocities and source objects are left alone, so motion carries on from tick to
// tick.
void GroupMixer::ResetMicrophones() {
    activeCount = 0;
    for (const MicroDef& md : microConfig_->micros) {
        const MicroDef* d = &md;
        if (d->number < 0 || d->number >= int32_t(kMicroCount)) continue;
        Microphone& m = micros[d->number];
        m.bestPriority = 0;
        m.def.number = d->number;
        m.def.flags = 0;
        m.def.level = d->level;
        for (int i = 0; i < 4; ++i) Pan(m.def, i) = Pan(*d, i);
        m.def.inserts.clear();
        blends[d->number] = Blend{};
        if (activeCount < int32_t(kMicroCount)) activeIds[activeCount++] = d->number;
    }
}

// Gathers one weighted definition for its microphone. Level and pan follow different rules: levels
// keep an additive sum and the best absolute value side by side, while pan comes only from the
// definitions of the highest priority.
void GroupMixer::ApplyMicroDefinition(const MicroDef& def, float x, uint32_t p) {
    if (def.number < 0 || def.number >= int32_t(kMicroCount)) return;
    Microphone& m = micros[def.number];
    Blend& b = blends[def.number];
    const int32_t level = Weighted(def.level, x);
    const int32_t priority = int32_t(p);
    if (def.flags & 1) {
        if (b.absolutePriority < priority) {
            b.absoluteLevel = level;
            b.absolutePriority = priority;
        }
    } else {
        b.additiveLevel += level;
        b.additivePriority = std::max(b.additivePriority, priority);
    }
    // A higher priority discards the pan gathered so far. Its inserts replace those of the same
    // type, and other types from lower priorities remain.
    if (m.bestPriority < p) {
        m.bestPriority = p;
        for (int i = 0; i < 4; ++i) Pan(m.def, i) = Pan(def, i) * x;
        for (const MicroInsert& in : def.inserts) {
            auto& own = m.def.inserts;
            const auto same = std::find_if(own.begin(), own.end(), [&](const MicroInsert& o) { return o.type == in.type; });
            if (same != own.end()) own.erase(same);
            own.push_back(in);
        }
        b.weightSum = x;
    } else if (m.bestPriority == p) {
        // Equal priorities add up to a weighted sum that ResolveMicrophones divides by the total
        // weight: 0.8 at weight 1 and 0.2 at weight 0.5 give 0.9 / 1.5 = 0.6. Inserts of such a
        // later definition are not taken.
        for (int i = 0; i < 4; ++i) Pan(m.def, i) += Pan(def, i) * x;
        b.weightSum += x;
    }
}

void GroupMixer::ResolveMicrophones(SoundSystem& system) {
    const float dt = system.frameTime;
    for (const MicroDef& md : microConfig_->micros) {
        const MicroDef* d = &md;
        if (d->number < 0 || d->number >= int32_t(kMicroCount)) continue;
        Microphone& m = micros[d->number];
        Blend& b = blends[d->number];
        if (m.orientationSource) {
            // The transform is brought up to date before Current is read, here and for the
            // position below.
            OBJ_UpdateTransform(m.orientationSource);
            mth::MTH_TransformGetMatrix(m.workOrientation, m.orientationSource->Current());
            m.workOrientation.SetTranslation(m.orientationSource->Current().position);
        }
        if (m.positionSource) {
            OBJ_UpdateTransform(m.positionSource);
            m.workPosition = m.positionSource->Current().position;
        }
        // A frame time of 0 leaves the raw difference, unlimited.
        const float limit = dt * system.micAccMax;
        auto axis = [&](float work, float prev, float& velocity) {
            const float v = dt != 0.0f ? (work - prev) / dt : work - prev;
            // Limits the change of velocity per axis, so a jump in position does not become a huge
            // speed. With dt 0.02 and micAccMax 100 the velocity moves by at most 2 per tick. The
            // limit must not be negative, as std::clamp needs ordered bounds.
            velocity = dt != 0.0f ? std::clamp(v, velocity - limit, velocity + limit) : v;
        };
        axis(m.workPosition.x, m.previousPosition.x, m.workVelocity.x);
        axis(m.workPosition.y, m.previousPosition.y, m.workVelocity.y);
        axis(m.workPosition.z, m.previousPosition.z, m.workVelocity.z);
        // Stored only after all three axes have used the old position.
        m.previousPosition = m.workPosition;
        if (b.weightSum != 0.0f)
            for (int i = 0; i < 4; ++i) Pan(m.def, i) /= b.weightSum;
        // The absolute level needs a strictly higher priority than the best additive one; on a tie
        // the additive sum is used.
        m.def.level = b.additivePriority < b.absolutePriority ? b.absoluteLevel : b.additiveLevel;
    }
}

// The setters and ResolveMicrophones change only the work values, so the published ones stay
// constant between two calls of this.
void GroupMixer::Publish() {
    if (!microConfig_) return;
    for (const MicroDef& md : microConfig_->micros) {
        const MicroDef* d = &md;
        if (d->number < 0 || d->number >= int32_t(kMicroCount)) continue;
        Microphone& m = micros[d->number];
        m.publishedPosition = m.workPosition;
        m.publishedOrientation = m.workOrientation;
        m.publishedVelocity = m.workVelocity;
    }
}

}  // namespace snd
