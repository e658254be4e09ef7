/*
 * Turns the tagged stored form of a sound descriptor into a playable object and owns the files it
 * refers to. Read clears the old state, takes records until tag 0, makes the values agree and
 * queues the files as its last step. The loader writes its pointers into arrived_, and LinkFiles
 * moves them into files, where Clear later releases them. Finalize must run once the files have
 * arrived: it links them, sizes the arrays, sums the weights and resets the play state. Bits in
 * dataFlags keep Prefetch and the main part of Finalize from running twice.
 */
#include "sound/data/SoundDescriptor.h"

#include <algorithm>
#include <cstdio>

#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "sound/data/ReadHelpers.h"
#include "sound/data/MixSets.h"
#include "sound/system/SoundFile.h"
#include "sound/system/System.h"
#include "world/WorldServices.h"

namespace snd {

namespace {

// Loop-point rows read at most (a row of no points costs no stored byte).
constexpr uint32_t kLoopRowLimit = 4096;

// Fills the fields in stored order and stops at the first failed read, which can leave d half
// filled. Callers therefore read into a local and copy it into the table only on success.
bool ReadFileDesc(StreamReader& r, FileDesc& d) {
    return SND_ReadF32Bits(r, d.f_BlankDuration) && SND_ReadF32Bits(r, d.f_Chance) && SND_ReadF32Bits(r, d.f_Delay) &&
           SND_ReadF32Bits(r, d.f_DeltaDelay) && SND_ReadF32Bits(r, d.f_Volume) && r.ReadU32(d.u_Flags);
}

// The sound data the loader put into a slot, when it is sound data.
SoundData* AsSoundData(void* p) {
    // The loader hands over an untyped pointer, so its kind is checked before the cast. The
    // dynamic_cast then gives null for sound data that is not a SoundData.
    return p && SND_IsSoundData(p) ? dynamic_cast<SoundData*>(static_cast<SND_SoundData*>(p)) : nullptr;
}

}  // namespace

void SoundDescriptor::LinkFiles() {
    // An empty list means nothing is waiting, so a second call leaves the linked files alone.
    if (arrived_.empty()) return;
    for (uint32_t i = 0; i < arrived_.size() && i < files.size(); ++i) {
        files[i] = AsSoundData(arrived_[i]);
        // Such an object gets no place in files, and Clear releases only what files holds, so its
        // reference is given back here.
        if (!files[i] && arrived_[i] && SND_IsSoundData(arrived_[i]))
            SND_ReleaseSoundData(static_cast<SND_SoundData*>(arrived_[i]));
    }
    arrived_.clear();
    arrived_.shrink_to_fit();
}

void SoundDescriptor::Clear() {
    // Files delivered but not yet linked must reach the table first, or the loop below would miss
    // their references.
    LinkFiles();
    for (SoundData*& f : files)
        if (f) SND_ReleaseSoundData(f);
    files.clear();
    ma_FileDesc.clear();
    weights.clear();
    for (auto& s : slots) s.reset();
    loopRows.clear();
    crossFadeCurveKey = 0;
}

// Only grows the arrays, so it can be called after any record. Weights appear only once the play
// mode is known to use them, which is why Finalize calls it again.
void SoundDescriptor::EnsureArrays() {
    if (mu_FileCount == 0) return;
    if (files.size() < mu_FileCount) files.resize(mu_FileCount, nullptr);
    if (ma_FileDesc.size() < mu_FileCount) ma_FileDesc.resize(mu_FileCount);
    if (HasWeights() && weights.size() < mu_FileCount) weights.resize(mu_FileCount, 0.0f);
}

uint32_t SoundDescriptor::GetMemorySize(bool withChildren) const {
    // Weights add 4 bytes per file: three files give 356 + 84 = 440 without them and 356 + 96 =
    // 452 with them.
    uint32_t n = 356 + mu_FileCount * (weights.empty() ? 28 : 32);
    for (const auto& s : slots)
        if (s) n += s->GetMemorySize(withChildren);
    if (withChildren) {
        // Several entries may share one data object, which must count once.
        std::vector<const SoundData*> seen;
        for (const SoundData* f : files)
            if (f && std::find(seen.begin(), seen.end(), f) == seen.end()) {
                seen.push_back(f);
                n += f->GetMemorySize(true);
            }
    }
    return n;
}

// The files' results are ORed together. Later calls return 0 without asking the files again.
int32_t SoundDescriptor::Prefetch() {
    if (dataFlags & kDataPrefetched) return 0;
    int32_t any = 0;
    for (SoundData* f : files)
        if (f) any |= f->Prefetch();
    dataFlags |= kDataPrefetched;
    return any;
}

SoundFile* SoundDescriptor::GetSoundFile() const {
    // Mode 7 looks at entry 0 alone; the other modes take the first entry that has a sound file.
    if (me_PlayMode == 7) return files.empty() || !files[0] ? nullptr : files[0]->GetSoundFile();
    for (SoundData* f : files)
        if (f && f->GetSoundFile()) return f->GetSoundFile();
    return nullptr;
}

// False means a short or refused stream, and the object may then be partly filled. No load has
// been queued at that point.
bool SoundDescriptor::Read(StreamReader& r, const ResourceEntry* entries, uint32_t entryCount) {
    Clear();
    uint32_t version;
    if (!r.ReadU32(version)) return false;
    if (version != kVersion) return SND_RefuseData(key, "only descriptors of version 16 are read");
    presence = 0;
    ownSlots = removedSlots = 0;
    removedTypeCount = 0;
    // With a count of zero every index fails, so tag 6 has to come before the first tag 1.
    auto fileIndex = [&](uint32_t i) { return i < mu_FileCount; };
    for (;;) {
        uint16_t tag;
        if (!r.ReadU16(tag)) return false;
        if (tag == 0) break;
        // One bit per tag seen, so tag 4 sets 0x10. Tags from 32 up have no bit in the word and
        // must not reach the shift.
        if (tag != 3 && tag != 5 && tag < 32) presence |= 1u << tag;
        switch (tag) {
            case 1: {
                uint32_t word;
                FileDesc d;
                if (!r.ReadU32(word) || !ReadFileDesc(r, d)) return false;
                // The low half of the word is the file index and a zero high half sets 0x40:
                // 0x00010002 means file 2 without the flag, 0x00000002 file 2 with it.
                if (!fileIndex(word & 0xFFFF)) return SND_RefuseData(key, "a file record lies outside the file count");
                EnsureArrays();
                if ((word >> 16) == 0) dataFlags |= 0x40;
                ma_FileDesc[word & 0xFFFF] = d;
                break;
            }
            case 2:
                if (!r.ReadS32(mi_Volume)) return false;
                break;
            // Carries no payload, so the next two bytes are already the next tag.
            case 3:
                break;
            case 4:
                if (!r.ReadU32(mu_Group)) return false;
                break;
            case 5: {
                uint32_t parent;
                if (!r.ReadU32(parent)) return false;
                if (parent != 0) return SND_RefuseData(key, "parent descriptors are not read by this build");
                break;
            }
            case 6:
                if (!r.ReadU32(mu_FileCount)) return false;
                // Takes effect only when tag 7 has been read before this one.
                if (me_PlayMode == 7) mu_FileCount = std::min(mu_FileCount, 1u);
                // The limit bounds what EnsureArrays allocates. Filled arrays show that records
                // were already stored under an earlier count.
                if (mu_FileCount > kFileLimit || !files.empty())
                    return SND_RefuseData(key, "a file count above 4096, or given twice");
                break;
            case 7:
                if (!r.ReadU32(me_PlayMode)) return false;
                break;
            case 8:
                if (!r.ReadU32(mu_FileLoopBegin)) return false;
                break;
            case 9:
                if (!r.ReadU32(mu_FileLoopEnd)) return false;
                break;
            case 10:
                if (!r.ReadU32(mu_FileLoopCount)) return false;
                break;
            case 11:
                if (!r.ReadU32(mu_ModeFlags)) return false;
                break;
            case 12:
                if (!r.ReadS32(mi_VolRandomMax)) return false;
                break;
            case 13:
                if (!r.ReadS32(mi_VolRandomMin)) return false;
                break;
            case 14:
                if (!SND_ReadF32Bits(r, mf_PriorityScale)) return false;
                break;
            case 15: {
                uint16_t p;
                if (!r.ReadU16(p)) return false;
                // The stored bits are taken as signed: 0xFFFF becomes -1.
                ms_Priority = int16_t(p);
                break;
            }
            case 16:
                if (!r.ReadU16(mu_PlayingMaxCount)) return false;
                break;
            case 17:
                if (!r.ReadU32(me_PlayingLimitation)) return false;
                break;
            case 18:
                // The payload's length depends on the modifier type.
                return SND_RefuseData(key, "sound modifiers are not read by this build");
            case 19: {
                uint32_t t;
                if (!r.ReadU32(t)) return false;
                // Checked before the write, since removedTypes has 32 places.
                if (removedTypeCount >= 32) return SND_RefuseData(key, "more than 32 removed modifier types");
                removedTypes[removedTypeCount++] = uint8_t(t);
                break;
            }
            case 20: {
                uint32_t word;
                if (!r.ReadU32(word)) return false;
                const uint32_t slot = word & 0xFFFF;
                if (slot >= 4) return SND_RefuseData(key, "a send slot above 3");
                if ((word >> 16) == 0) dataFlags |= 0x40;
                auto send = std::make_unique<AuxSend>();
                if (!SND_ReadFileRef(r, *send)) return false;
                // A second send for the same slot replaces and frees the first.
                slots[slot] = std::move(send);
                ownSlots = uint16_t(ownSlots | (1u << slot));
                break;
            }
            case 21: {
                uint32_t word;
                if (!r.ReadU32(word)) return false;
                if ((word >> 16) == 0) dataFlags |= 0x40;
                // The mask has 16 bits, so higher slot numbers are passed over without an error.
                if ((word & 0xFFFF) < 16) removedSlots = uint16_t(removedSlots | (1u << (word & 0xFFFF)));
                break;
            }
            case 22:
                if (!SND_ReadStoredFlags(r, dataFlags)) return false;
                break;
            case 23: {
                uint32_t word;
                FileDesc d;
                if (!r.ReadU32(word) || !ReadFileDesc(r, d)) return false;
                // This record may come without a file count; one entry is made so that index 0
                // exists.
                if (mu_FileCount == 0) mu_FileCount = 1;
                EnsureArrays();
                if ((word >> 16) == 0) dataFlags |= 0x40;
                // The build plays language 0.
                if ((word & 0xFFFF) == 0) ma_FileDesc[0] = d;
                break;
            }
            case 24:
                if (!r.ReadU32(mu_CategoryId)) return false;
                break;
            case 25:
                if (!SND_ReadF32Bits(r, mf_CrossFade)) return false;
                break;
            case 26:
                if (!r.ReadU32(crossFadeCurveKey)) return false;
                break;
            default:
                break;
        }
    }
    // These bytes are not kept, but must be consumed for the fixed fields below to line up.
    if (!r.Skip(8)) return false;
    // Limitation and maximum count must agree. Limitation 2 with count 0 becomes limitation 0, and
    // limitation 0 with count 3 becomes count 0. Limitation 5 may stand without a count.
    if (me_PlayingLimitation != 0 && me_PlayingLimitation != 5 && mu_PlayingMaxCount == 0) {
        me_PlayingLimitation = 0;
        dataFlags |= 0x40;
    } else if (me_PlayingLimitation == 0 && mu_PlayingMaxCount != 0) {
        mu_PlayingMaxCount = 0;
        dataFlags |= 0x40;
    }
    // Waits for the end of the tags, because mode, flags and file records come as separate
    // records. In the first group 0x8 is the opposite of kModeStopAtEnd whatever was stored: 0x108
    // becomes 0x100, and 0 becomes 0x8.
    switch (me_PlayMode) {
        case 0: case 1: case 4: case 5: case 6: case 7: case 9:
            if (mu_ModeFlags & kModeStopAtEnd)
                mu_ModeFlags &= ~0x8u;
            else
                mu_ModeFlags |= 0x8u;
            break;
        case 2: case 3:
            for (FileDesc& d : ma_FileDesc) d.f_Volume = 0.0f;
            break;
        default:
            break;
    }
    if (!r.ReadU16(instanceWord) || !r.ReadU8(limitationExemption) || !r.ReadU8(spare)) return false;
    uint32_t rows;
    if (!r.ReadU32(rows)) return false;
    // Without rows the stream holds none of the fields below, and they keep their values.
    if (rows != 0) {
        if (rows > kLoopRowLimit) return SND_RefuseData(key, "more than 4096 loop-point rows");
        uint32_t begin, end;
        if (!r.ReadS32(mi_BpmFileLoopCount) || !r.ReadU32(begin) || !r.ReadU32(end) || !r.ReadU32(mu_BpmCount))
            return false;
        mu_BpmFileLoopBeginning = begin;
        mu_BpmFileLoopEnd = end;
        loopRows.resize(rows);
        // Each row holds mu_BpmCount keys, so 3 rows of 4 take 12 words. Only the key is stored;
        // file stays -1.
        for (auto& row : loopRows)
            for (uint32_t i = 0; i < mu_BpmCount; ++i) {
                LoopPoint p;
                if (!r.ReadU32(p.key)) return false;  // a short file ends before any large row is made
                row.push_back(p);
            }
    }
    RequestFiles(entries, entryCount);
    return true;
}

void SoundDescriptor::RequestFiles(const ResourceEntry* entries, uint32_t entryCount) {
    if (mu_FileCount == 0) return;
    // With 3 files, a begin of 5 becomes 0 and an end of 5 becomes 2.
    if (mu_FileLoopBegin >= mu_FileCount) mu_FileLoopBegin = 0;
    if (mu_FileLoopEnd >= mu_FileCount) mu_FileLoopEnd = mu_FileCount - 1;
    EnsureArrays();
    // The loader fills these when it runs the requests (within its current
    // run when this read is one of its callbacks).
    arrived_.assign(mu_FileCount, nullptr);
    uint32_t next = 0;
    for (uint32_t i = 0; i < entryCount && next < mu_FileCount; ++i) {
        const ResourceEntry& e = entries[i];
        if ((e.flags & ResourceEntry::kPassOver) || e.info == 3) continue;
        // Passed-over references take no slot, while a zero key takes one and leaves it null. The
        // list passed-over, A, zero key, B gives the files A, null, B.
        const uint32_t slot = next++;
        if (e.key != 0)
            wor::QueueLoad(e.key, reinterpret_cast<void*>(uintptr_t(e.info)), &arrived_[slot], SND_ReadSoundData,
                           "Sound descriptor file");
    }
}

void SoundDescriptor::ResetPlayState() {
    for (uint32_t i = 0; i < files.size(); ++i) {
        // An entry whose data has no sound file is released and becomes a blank of 0.1 instead.
        if (files[i] && !files[i]->GetSoundFile()) {
            SND_ReleaseSoundData(files[i]);
            files[i] = nullptr;
            if (i < ma_FileDesc.size()) ma_FileDesc[i].f_BlankDuration = 0.1f;
        }
    }
    // With bit 0x1 set, the play position, playing count and weights survive the reset.
    if (!(mu_ModeFlags & 0x1)) {
        nextEntry = playWord = 0;
        mu_ModeFlags |= kModeFirstUse;
        playingCount = 0;
        for (uint32_t i = 0; i < weights.size() && i < ma_FileDesc.size(); ++i) weights[i] = ma_FileDesc[i].f_Chance;
    }
}

void SoundDescriptor::Finalize() {
    if (!(dataFlags & kDataFinalized)) {
        // Linking comes first because ResetPlayState below inspects the files.
        LinkFiles();
        EnsureArrays();
        if (!weights.empty()) {
            totalWeight = 0.0f;
            for (uint32_t i = 0; i < weights.size() && i < ma_FileDesc.size(); ++i) {
                // Chances of 1, 2 and 1 give a total of 4. Without weights totalWeight is left as
                // it was.
                weights[i] = ma_FileDesc[i].f_Chance;
                totalWeight += weights[i];
            }
        }
        ResetPlayState();
        mu_ModeFlags &= ~0x80u;
    }
    // Stands outside the guard, so each call looks at the group again. It can set 0x200 but does
    // not clear it, and is skipped while there is no system or mixer.
    if (auto* s = dynamic_cast<SoundSystem*>(SND_GetSystem()); s && s->GetMixer())
        if (const GroupDef* g = s->GetMixer()->GetGroup(mu_Group); g && (g->word & 0x2)) mu_ModeFlags |= 0x200;
    dataFlags |= kDataFinalized;
}

}  // namespace snd
