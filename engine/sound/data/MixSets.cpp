/*
 * Reads, copies and measures two kinds of versioned sound data: group sets, which hold mixer
 * groups and their sends, and micro sets, which hold microphones and their inserts. Each Read
 * clears the set, checks the version, sizes the table and then takes tagged records until an end
 * tag, with the version deciding which words a record holds. Both reads close with FinishSet,
 * which adds marks to dataFlags for older files and for the set in use. A refused record ends the
 * read and leaves in the set what was stored up to then. Copies are deep, so two sets share
 * neither groups nor inserts.
 */
#include "sound/data/MixSets.h"

#include <algorithm>
#include <cstdio>

#include "core/StreamReader.h"
#include "sound/data/ReadHelpers.h"
#include "sound/system/System.h"

namespace snd {

namespace {

// Key 0 stands for no set, so it never matches, even while the system's own key is 0. Without a
// sound system nothing counts as in use.
bool IsCurrentMixKey(uint32_t key, bool scene) {
    auto* s = dynamic_cast<SoundSystem*>(SND_GetSystem());
    if (!s || key == 0) return false;
    return scene ? s->sceneMixKey == key : s->microConfigKey == key;
}

// The end of a set's read: files older than `old` get 0x18, the set in
// use as the scene mix or micro configuration has bits 8..12 cleared, and
// a version below the current one marks the upgrade.
bool FinishSet(uint16_t& flags, uint32_t version, uint32_t old, uint32_t current, bool inUse) {
    // A group set of version 0x1002 passes both version tests and gains 0x18 and 0x40, so 0x58;
    // one of 0x1003 gains 0x40 alone.
    if (version < old) flags |= 0x18;
    // The mask drops bits 8 to 12 and keeps the rest: 0x1F07 becomes 0x0007, then 0x001F with the
    // two bits added.
    if (inUse) flags = uint16_t((flags & 0xE0FF) | 0x18);
    if (version < current) flags |= 0x40;
    return true;
}

}  // namespace

// The send is written after the last read has succeeded, so a short record leaves the caller's
// send as it was.
bool SND_ReadFileRef(StreamReader& r, AuxSend& send) {
    uint32_t version, flags, ignored;
    int32_t level;
    if (!r.ReadU32(version) || !r.ReadU32(flags) || !r.ReadS32(level)) return false;
    // Version 0 kept the two flags at other bits: bit 1 moves to bit 0 and bit 5 to bit 1, and the
    // rest is dropped. A stored 0x22 becomes 0x3.
    if (version == 0) flags = ((flags & 0x2) ? 0x1 : 0) | ((flags & 0x20) ? 0x2 : 0);
    // Versions 0 and 1 carry one extra word before the curve key and another after it. Both must
    // be consumed, or the caller would take them for the next tag.
    if (version <= 1 && !r.ReadU32(ignored)) return false;
    // The distance bit follows the curve key alone: a stored bit is removed here and comes back
    // below if the key is not 0.
    flags &= ~kSendByDistance;
    uint32_t curve;
    if (!r.ReadU32(curve)) return false;
    if (curve != 0) flags |= kSendByDistance;
    if (version <= 1 && !r.ReadU32(ignored)) return false;
    send.mu_Flags = flags;
    send.mi_Level = level;
    send.curveKey = curve;
    return true;
}

// ---- group set ----

void GroupSet::Clear() {
    // Priority, times and flags are not reset here, so a Read whose data lacks their records keeps
    // the values from before.
    groups.clear();
    std::fill(curveKeys, curveKeys + 3, 0u);
}

void GroupSet::CopyFrom(const SoundData& other) {
    auto* o = dynamic_cast<const GroupSet*>(&other);
    // The test for self must come before Clear, which would empty the source of the copy. Data of
    // another kind is ignored and leaves this set untouched.
    if (!o || o == this) return;
    Clear();
    // Empty slots are copied as null so that each group keeps its index.
    for (const auto& g : o->groups) groups.push_back(g ? g->Clone() : nullptr);
    std::copy(o->curveKeys, o->curveKeys + 3, curveKeys);
    mu_Priority = o->mu_Priority;
    dataFlags = o->dataFlags;
}

uint32_t GroupSet::GetMemorySize(bool withChildren) const {
    // The table counts 4 bytes a slot whatever the pointer size, so three slots add 12; each
    // stored group then adds its own size.
    uint32_t n = sizeof(GroupSet) + sizeof(GroupDef) + uint32_t(groups.size() * 4);
    for (const auto& g : groups)
        if (g) n += g->GetMemorySize(withChildren);
    return n;
}

bool GroupSet::Read(StreamReader& r, const ResourceEntry*, uint32_t) {
    Clear();
    uint16_t count, version;
    if (!r.ReadU16(count) || !r.ReadU16(version)) return false;
    if (version >= 0x1005) return SND_RefuseData(key, "a group set newer than 0x1004 is refused");
    storedVersion = version;
    groups.resize(count);
    // Puts a fresh group at the index and returns it, or null when the index is past the table. A
    // second record for the same index replaces the earlier group together with its sends.
    auto group = [&](uint32_t u) -> GroupDef* {
        if (u >= groups.size()) return nullptr;
        groups[u] = std::make_unique<GroupDef>();
        return groups[u].get();
    };
    for (;;) {
        uint32_t tag;
        if (!r.ReadU32(tag)) return false;
        if (tag == 0xFFFFFFFFu) break;
        switch (tag) {
            case 0: {
                uint32_t u;
                int32_t id, out, level, inserts;
                // The insert count is read to keep the stream in step, but this record form has no
                // insert data after it.
                if (!r.ReadU32(u) || !r.ReadS32(id) || !r.ReadS32(out) || !r.ReadS32(level) || !r.ReadS32(inserts))
                    return false;
                GroupDef* g = group(u);
                if (!g) return SND_RefuseData(key, "a group index lies outside the group table");
                g->mi_GroupId = id;
                g->mi_OutputId = out;
                g->mi_GroupLevel = level;
                break;
            }
            case 1: {
                uint32_t u, v;
                if (!r.ReadU32(u) || !r.ReadU32(v)) return false;
                // The group's own record has to come before its sends, because a slot is null
                // until tag 0 or tag 8 fills it. Each group has four send slots, 0 to 3.
                if (u >= groups.size() || !groups[u] || v >= 4)
                    return SND_RefuseData(key, "a send names a group or a slot that does not exist");
                auto send = std::make_unique<AuxSend>();
                // Up to 0x1000 a send is just flags and level; later files store the versioned
                // record that SND_ReadFileRef takes.
                if (version <= 0x1000) {
                    uint32_t f;
                    int32_t level;
                    if (!r.ReadU32(f) || !r.ReadS32(level)) return false;
                    send->mu_Flags = f;
                    send->mi_Level = level;
                } else if (!SND_ReadFileRef(r, *send)) {
                    return false;
                }
                groups[u]->mapo_GroupAuxSend[v] = std::move(send);
                break;
            }
            case 2:
                return SND_RefuseData(key, "a group set with a tag 2 record is refused");
            case 3: {
                // No effect parameter block type is known here: the block
                // stays empty and nothing more is read.
                uint32_t index, type;
                if (!r.ReadU32(index) || !r.ReadU32(type)) return false;
                if (index >= 4) return SND_RefuseData(key, "a global effect index above 3");
                std::fprintf(stderr, "[Sound] %08X: effect block type %u is unavailable\n", key, type);
                break;
            }
            case 4:
                if (!r.ReadU32(curveKeys[0])) return false;
                // From 0x1002 on one more word follows the key, here and under tag 5. Reading it
                // from an older file would swallow the next tag.
                if (version >= 0x1002 && !r.ReadU32(curveWord)) return false;
                break;
            case 5:
                if (!r.ReadU32(curveKeys[1])) return false;
                if (version >= 0x1002 && !SND_ReadF32Bits(r, mf_OutTime)) return false;
                break;
            case 6:
                if (!r.ReadU32(mu_Priority)) return false;
                break;
            case 7:
                if (!r.ReadU32(curveKeys[2])) return false;
                break;
            // The self-contained group record: it has its own version and brings its inserts and
            // sends along, so no tag 1 records are needed for it.
            case 8: {
                uint32_t u, groupVersion;
                int32_t id, out, level;
                uint32_t inserts;
                if (!r.ReadU32(u) || !r.ReadU32(groupVersion) || !r.ReadS32(id) || !r.ReadS32(out) ||
                    !r.ReadS32(level) || !r.ReadU32(inserts))
                    return false;
                GroupDef* g = group(u);
                if (!g) return SND_RefuseData(key, "a group index lies outside the group table");
                g->mi_GroupId = id;
                g->mi_OutputId = out;
                g->mi_GroupLevel = level;
                // Insert records of no known type: each reads its type word only.
                for (uint32_t i = 0; i < inserts; ++i) {
                    uint32_t type;
                    if (!r.ReadU32(type)) return false;
                }
                // Each of the four slots begins with a presence word, and a 0 is followed directly
                // by the next slot's word. The slot number is the position, not a stored value.
                for (int k = 0; k < 4; ++k) {
                    uint32_t present;
                    if (!r.ReadU32(present)) return false;
                    if (!present) continue;
                    auto send = std::make_unique<AuxSend>();
                    if (!SND_ReadFileRef(r, *send)) return false;
                    g->mapo_GroupAuxSend[k] = std::move(send);
                }
                if (groupVersion >= 1 && !r.ReadU32(g->word)) return false;
                break;
            }
            case 9:
                if (!SND_ReadF32Bits(r, mf_Time)) return false;
                break;
            case 10:
            case 11:
                if (!SND_SkipTable(r, tag == 10)) return false;
                break;
            case 12:
                if (!SND_ReadStoredFlags(r, dataFlags)) return false;
                break;
            default:
                // An unknown tag consumes just its own word, so the word after it is taken as the
                // next tag.
                break;
        }
    }
    // This comes after the loop because tag 12 reads dataFlags, and the marks have to go on top of
    // the stored flags.
    return FinishSet(dataFlags, version, 0x1003, 0x1004, IsCurrentMixKey(key, true));
}

// ---- micro inserts ----

std::unique_ptr<MicroInsert> MicroInsert::Create(uint32_t type) {
    if (type == 1) return std::make_unique<MicroCurveInsert>();
    if (type == 2) return std::make_unique<MicroRangeInsert>();
    return nullptr;
}

// Create picks the class from the type and the virtual CopyFrom fills that class's fields. The
// value is set here because the CopyFrom overrides leave it out. A type that Create does not know
// gives null.
std::unique_ptr<MicroInsert> MicroInsert::Clone() const {
    auto c = Create(type);
    if (!c) return nullptr;
    c->value = value;
    c->CopyFrom(*this);
    return c;
}

bool MicroCurveInsert::Read(StreamReader& r) { return r.ReadU32(value) && ReadOld(r); }

// Stored keys 0, A, 0, B end up as A, B in the first two places. Places beyond the last non-zero
// key are not written, so they keep the zeros of a new insert.
bool MicroCurveInsert::ReadOld(StreamReader& r) {
    // Each non-zero key goes to the next curve.
    uint32_t next = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t k;
        if (!r.ReadU32(k)) return false;
        if (k) curveKeys[next++] = k;
    }
    return true;
}

void MicroCurveInsert::CopyFrom(const MicroInsert& other) {
    if (auto* o = dynamic_cast<const MicroCurveInsert*>(&other)) std::copy(o->curveKeys, o->curveKeys + 4, curveKeys);
}

bool MicroRangeInsert::Read(StreamReader& r) {
    // Mode comes first, then the x range, then the y range. The chain stops at the first short
    // read, with the fields before it already set.
    return r.ReadU32(value) && r.ReadU32(mode) && SND_ReadF32Bits(r, xMin) && SND_ReadF32Bits(r, xMax) &&
           SND_ReadF32Bits(r, yMin) && SND_ReadF32Bits(r, yMax);
}

void MicroRangeInsert::CopyFrom(const MicroInsert& other) {
    if (auto* o = dynamic_cast<const MicroRangeInsert*>(&other)) {
        xMin = o->xMin;
        xMax = o->xMax;
        yMin = o->yMin;
        yMax = o->yMax;
        mode = o->mode;
    }
}

void MicroRangeInsert::Apply(float& x, float& y) const {
    if (mode == 0) {
        // The input is shifted from -1..1 to 0..2 and then halved: with a range of 0 to 10, an x
        // of 0.5 gives 1.5 * 10 / 2 = 7.5. Modes other than 0 and 1 leave the position alone.
        x = xMin + (x + 1.0f) * (xMax - xMin) / 2.0f;
        y = yMin + (y + 1.0f) * (yMax - yMin) / 2.0f;
    } else if (mode == 1) {
        x = std::clamp(x, xMin, xMax);
        y = std::clamp(y, yMin, yMax);
    }
}

// ---- microphone definitions ----

MicroInsert* MicroDef::FindInsert(uint32_t type) const {
    for (const auto& i : microInserts)
        if (i && i->type == type) return i.get();
    return nullptr;
}

void MicroDef::RemoveInsert(uint32_t type) {
    for (auto it = microInserts.begin(); it != microInserts.end(); ++it) {
        // Just the first insert of the type goes. The loop has to end after the erase, which makes
        // the iterator invalid.
        if (!*it || (*it)->type != type) continue;
        (*it)->Clear();
        microInserts.erase(it);
        return;
    }
}

void MicroDef::ClearInserts() {
    for (auto& i : microInserts)
        if (i) i->Clear();
    microInserts.clear();
}

void MicroDef::CopyFrom(const MicroDef& other) {
    // Copying onto itself would empty the inserts below before they could be cloned.
    if (&other == this) return;
    microId = other.microId;
    mu_MicFlags = other.mu_MicFlags;
    microLevel = other.microLevel;
    std::copy(other.panCoefficients, other.panCoefficients + 4, panCoefficients);
    ClearInserts();
    for (const auto& i : other.microInserts)
        if (i)
            if (auto c = i->Clone()) AddInsert(std::move(c));
}

// ---- micro set ----

void MicroSet::Clear() {
    for (auto& m : micros)
        if (m) m->ClearInserts();
    micros.clear();
    curveKeys[0] = curveKeys[1] = 0;
}

void MicroSet::CopyFrom(const SoundData& other) {
    auto* o = dynamic_cast<const MicroSet*>(&other);
    if (!o || o == this) return;
    Clear();
    for (const auto& m : o->micros) {
        // Unlike a group set, an empty source slot becomes a default microphone, which keeps the
        // rule set by Read that no slot is null.
        auto d = std::make_unique<MicroDef>();
        if (m) d->CopyFrom(*m);
        micros.push_back(std::move(d));
    }
    curveKeys[0] = o->curveKeys[0];
    curveKeys[1] = o->curveKeys[1];
    priority = o->priority;
    dataFlags = o->dataFlags;
}

uint32_t MicroSet::GetMemorySize(bool) const {
    uint32_t n = sizeof(MicroSet);
    // A microphone with inserts adds a flat 12 bytes, however many inserts it has.
    for (const auto& m : micros) n += sizeof(MicroDef) + (m && !m->microInserts.empty() ? 12 : 0);
    return n;
}

bool MicroSet::Read(StreamReader& r, const ResourceEntry*, uint32_t) {
    Clear();
    uint32_t head;
    if (!r.ReadU32(head)) return false;
    // The head packs the version above the count: 0x10070003 is version 0x1007 with three
    // microphones.
    const uint32_t version = head >> 16;
    if (version > kNewestVersion) return SND_RefuseData(key, "a micro set newer than 0x1007 is refused");
    if (version < 0x1000) return SND_RefuseData(key, "a micro set older than 0x1000 is refused");
    storedVersion = version;
    micros.resize(head & 0xFFFF);
    // Every slot is filled before the records come, so a microphone record can use its slot
    // without a null test, and microphones without a record keep the defaults.
    for (auto& m : micros) m = std::make_unique<MicroDef>();
    for (;;) {
        uint32_t tag;
        if (!r.ReadU32(tag)) return false;
        if (tag == 0x10005) break;
        switch (tag) {
            case 0x10000: {
                uint32_t index, number, dummy;
                if (!r.ReadU32(index) || !r.ReadU32(number)) return false;
                if (index >= micros.size()) return SND_RefuseData(key, "a microphone index lies outside the table");
                MicroDef& m = *micros[index];
                m.microId = int32_t(number);
                // Versions up to 0x1002 store no pan coefficients, so the defaults stay. They pad
                // the level with unused words: one before it, and in 0x1001 another after it.
                if (version == 0x1001) {
                    if (!r.ReadU32(dummy) || !r.ReadS32(m.microLevel) || !r.ReadU32(dummy)) return false;
                } else if (version == 0x1000 || version == 0x1002) {
                    if (!r.ReadU32(dummy) || !r.ReadS32(m.microLevel)) return false;
                } else {
                    // The file goes channel by channel, inside then outside, while the array holds
                    // both inside values first. Stored 1, 2, 3, 4 become 1, 3, 2, 4 in the array.
                    if (!r.ReadS32(m.microLevel) || !SND_ReadF32Bits(r, m.panCoefficients[0]) ||
                        !SND_ReadF32Bits(r, m.panCoefficients[2]) || !SND_ReadF32Bits(r, m.panCoefficients[1]) ||
                        !SND_ReadF32Bits(r, m.panCoefficients[3]))
                        return false;
                    if (version >= 0x1006 && !r.ReadU32(m.mu_MicFlags)) return false;
                    // These versions hold at most one insert and store its four keys without a
                    // value word, so the insert keeps its default value of 1. Any type word other
                    // than 1 has nothing after it.
                    if (version >= 0x1004 && version <= 0x1006) {
                        uint32_t type;
                        if (!r.ReadU32(type)) return false;
                        if (type == 1) {
                            auto c = std::make_unique<MicroCurveInsert>();
                            if (!c->ReadOld(r)) return false;
                            m.AddInsert(std::move(c));
                        }
                    } else if (version >= 0x1007) {
                        uint32_t n;
                        if (!r.ReadU32(n)) return false;
                        for (uint32_t i = 0; i < n; ++i) {
                            uint32_t type;
                            if (!r.ReadU32(type)) return false;
                            auto insert = MicroInsert::Create(type);
                            // Its stored length is unknown: nothing after it can be read.
                            if (!insert) return SND_RefuseData(key, "a microphone insert of an unknown type");
                            if (insert->Read(r)) m.AddInsert(std::move(insert));
                        }
                    }
                }
                break;
            }
            case 0x10002:
                if (!r.ReadU32(curveKeys[0])) return false;
                break;
            case 0x10003:
                if (!r.ReadU32(curveKeys[1])) return false;
                break;
            case 0x10004:
                if (!r.ReadU32(priority)) return false;
                break;
            case 0x10006:
            case 0x10007:
                if (!SND_SkipTable(r, tag == 0x10006)) return false;
                break;
            case 0x10008:
                if (!SND_ReadStoredFlags(r, dataFlags)) return false;
                break;
            default:
                break;
        }
    }
    return FinishSet(dataFlags, version, 0x1005, 0x1007, IsCurrentMixKey(key, false));
}

}  // namespace snd
