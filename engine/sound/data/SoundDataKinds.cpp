/*
 * Turns stored streams into sound descriptors, group sets and microphone sets, and joins them to
 * the curves, files and parents they name by key. A load parses version by version, brings old
 * forms up to the current one, and then asks the loader for what the keys name. For a descriptor
 * the loader writes the arriving objects straight into the descriptor's own pointers, and Finalize
 * later merges the parent's values, fills the weights and resolves loop-point keys to file
 * indexes. Group and microphone sets request their curves after the whole stream is read. A false
 * return from a read means the object may be half filled, since nothing is rolled back.
 */
#include "sound/data/SoundDataKinds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/SoundLists.h"
#include "sound/system/Levels.h"
#include "sound/system/SoundFile.h"
#include "sound/system/System.h"

namespace snd {

namespace {

// Bounds a file count that comes from the stream. Both readers test it before EnsureArrays sizes
// the per-file arrays, so a damaged count cannot cause a huge allocation.
constexpr uint32_t kMaxFiles = 4096;

// The play modes that keep a weight per file. In the other modes EnsureArrays creates no weights,
// and code that walks the weights has to accept an empty array.
bool ModesWithWeights(uint32_t mode) { return mode == 1 || mode == 3 || mode == 4 || mode == 6 || mode == 9; }

// The system's current scene mix (scene) or micro configuration key.
uint32_t CurrentMixKey(bool scene) {
    // Without a system of this type the key is 0. The set loaders compare it only when their own
    // key is not 0, so 0 matches no set.
    auto* s = dynamic_cast<SoundSystem*>(SND_GetSystem());
    return s ? (scene ? s->sceneMixKey : s->microConfigKey) : 0;
}

bool ReadF32(StreamReader& r, float& f) { return r.ReadF32(f); }

// n stored words in one read (the reader's order and byte swap).
template <size_t n>
bool ReadWords(StreamReader& r, uint32_t (&w)[n]) {
    // The bytes are put together with the lowest first, whatever the host's order, and then
    // reversed when the reader swaps. Bytes 01 00 00 00 give 1, or 0x01000000 with the swap. When
    // the read fails, w is left untouched.
    uint8_t b[4 * n];
    if (!r.ReadExact(b, uint32_t(sizeof b))) return false;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
                           uint32_t(b[4 * i + 3]) << 24;
        w[i] = r.Swap() ? __builtin_bswap32(v) : v;
    }
    return true;
}

// An old stored gain (linear) in hundredths of a decibel; what is not a
// gain of 0..4 is taken as its nearest end.
int32_t StoredGain(float f) { return SND_LinearToMillibels(std::isfinite(f) ? std::clamp(f, 0.0f, 4.0f) : 0.0f); }

}  // namespace

// The layout depends on the leading version word. Versions 0 and 1 carry an ignored word before
// the curve key and another after it, six words in all; later ones have four. Version 0 also kept
// its flags elsewhere: bit 1 moves to bit 0 and bit 5 to bit 1, so a stored 0x22 becomes 3.
bool FileRef::Load(StreamReader& r) {
    uint32_t version, f, l, ignored;
    if (!r.ReadU32(version) || !r.ReadU32(f) || !r.ReadU32(l)) return false;
    if (version == 0) f = ((f >> 1) & 1) | (((f >> 5) & 1) << 1);
    flags = f;
    level = int32_t(l);
    if (version <= 1 && !r.ReadU32(ignored)) return false;
    // The stored bit 4 is dropped and set again from the curve key, so the flag and the key always
    // agree after a load.
    flags &= ~4u;
    if (!r.ReadU32(curveKey)) return false;
    if (curveKey != 0) flags |= 4;
    return version > 1 || r.ReadU32(ignored);
}

// The fixed level answers both when the flag is off and when the curve has not arrived. Curve
// values are scaled by 100 to the unit of level: -6 on the curve gives -600.
int32_t FileRef::LevelAt(float distance) const {
    if (!(flags & kSendByDistance) || !curve) return level;
    return SND_Nearest(SND_EvalCurveClamped(curve.Get(), distance, 0.0f) * 100.0f);
}

// ---- the descriptor ----

SoundDescriptor::~SoundDescriptor() { Unload(); }

// Brings the per-file arrays to fileCount. A changed count wipes every file pointer and
// description, while an unchanged one keeps them, so it can be called before each write. Weights
// are made only for the modes that use them, so it must run again whenever playMode may have
// changed.
void SoundDescriptor::EnsureArrays() {
    if (files.size() != fileCount) {
        files.assign(fileCount, nullptr);
        fileDescs.assign(fileCount, FileDesc{});
    }
    if (ModesWithWeights(playMode) && weights.size() != fileCount) weights.assign(fileCount, 0.0f);
}

// Files go back to the loader only when requested_ says they were asked for there. The parent is
// not touched here; Unload releases it first.
void SoundDescriptor::Clear() {
    for (SND_SoundData*& f : files) {
        if (f && requested_) SND_ReleaseSoundData(f);
        f = nullptr;
    }
    files.clear();
    fileDescs.clear();
    weights.clear();
    loopPoints.clear();
    for (auto& s : slots) s.reset();
    for (auto& m : modifiers) m.reset();
    crossFadeCurve.Release();
    fileCount = 0;
}

// The destructor runs this too, so it has to bear a second call: by then the parent is null and
// the file list empty. Clearing kDataPrefetched lets Prefetch work again after a new load.
void SoundDescriptor::Unload() {
    if (parent && requested_) SND_ReleaseSoundData(parent);
    parent = nullptr;
    Clear();
    dataFlags &= uint16_t(~kDataPrefetched);
}

bool SoundDescriptor::Read(StreamReader& r, const ResourceEntry* entries, uint32_t entryCount) {
    return LoadFrom(r, LoaderContext{entries, entryCount, true});
}

// Gives null for an index past the end, for an empty slot and for an object that is not sound
// data. SND_IsSoundData must come before dynamic_cast, because the cast already reads the object
// to learn its type.
SoundData* SoundDescriptor::File(uint32_t i) const {
    return i < files.size() && files[i] && SND_IsSoundData(files[i]) ? dynamic_cast<SoundData*>(files[i]) : nullptr;
}

// When the loader holds an object for the key, the stored pointers are compared with it, uncast,
// since the loader filled the slots through void**. Otherwise the files' own keys are compared.
// The first match wins when a file is listed twice; key 0 or no match gives -1.
int32_t SoundDescriptor::IndexOfData(uint32_t dataKey) const {
    if (dataKey == 0) return -1;
    loa::Interface* loader = loa::GetInterface();
    const void* held = loader ? loader->Find(dataKey) : nullptr;
    for (uint32_t i = 0; i < files.size(); ++i) {
        const SoundData* f = File(i);
        if (f && (held ? static_cast<const void*>(files[i]) == held : f->key == dataKey)) return int32_t(i);
    }
    return -1;
}

// A variant past the row's end falls back to the first entry: variant 5 of a row of two reads
// entry 0. The index was set by Finalize and is -1 for a key that is not among the files, which
// gives null here.
SoundData* SoundDescriptor::BeatFile(uint64_t position, uint32_t variant) const {
    if (position >= loopPoints.size()) return nullptr;
    const auto& row = loopPoints[size_t(position)];
    if (row.empty()) return nullptr;
    const int32_t index = row[variant < row.size() ? variant : 0].first;
    return index >= 0 ? File(uint32_t(index)) : nullptr;
}

// Uses fixed sizes rather than sizeof: four files make 356 + 4 * 28 = 468 bytes, or 484 with
// weights. With children, a file listed several times is counted once, which is what the seen list
// is for.
uint32_t SoundDescriptor::GetMemorySize(bool withChildren) const {
    uint32_t n = 356 + fileCount * (weights.empty() ? 28 : 32);
    for (const auto& s : slots)
        if (s) n += s->GetMemorySize(withChildren);
    for (uint32_t i = 0; i < kMaxModifiers && modifiers[i]; ++i) n += modifiers[i]->MemorySize(withChildren);
    if (withChildren) {
        std::vector<const SoundData*> seen;
        for (uint32_t i = 0; i < files.size(); ++i)
            if (const SoundData* f = File(i); f && std::find(seen.begin(), seen.end(), f) == seen.end()) {
                seen.push_back(f);
                n += f->GetMemorySize(true);
            }
        n += SND_CountedRecordSize(crossFadeCurve.Get());
    }
    return n;
}

// Works once until Unload clears the flag; a repeated call returns 0 without asking the files. The
// result is the bitwise or of what the files returned.
int32_t SoundDescriptor::Prefetch() {
    if (dataFlags & kDataPrefetched) return 0;
    int32_t any = 0;
    for (uint32_t i = 0; i < files.size(); ++i)
        if (SoundData* f = File(i)) any |= f->Prefetch();
    dataFlags |= kDataPrefetched;
    return any;
}

// Mode 7 looks at entry 0 alone. The other modes take the first entry that can give a sound file,
// so leading gaps are passed over.
SoundFile* SoundDescriptor::GetSoundFile() const {
    if (playMode == 7) return File(0) ? File(0)->GetSoundFile() : nullptr;
    for (uint32_t i = 0; i < files.size(); ++i)
        if (SoundData* f = File(i); f && f->GetSoundFile()) return f->GetSoundFile();
    return nullptr;
}

void SoundDescriptor::ResetPlayState() {
    // Files that did not arrive as sound files are dropped.
    for (uint32_t i = 0; i < files.size() && i < fileDescs.size(); ++i) {
        // An entry that is already null keeps its stored blank duration. One that is dropped here
        // gets 0.1 instead, and is released first if the loader supplied it.
        if (files[i] && !(File(i) && File(i)->GetSoundFile())) {
            if (requested_) SND_ReleaseSoundData(files[i]);
            files[i] = nullptr;
            fileDescs[i].blankDuration = 0.1f;
        }
    }
    // With mode bit 0 set, the position, the playing count and the running weights survive the
    // reset. Otherwise play starts afresh and the weights return to the stored chances.
    if (!(modeFlags & 1)) {
        nextEntry = playWord = 0;
        modeFlags |= kModeFirstUse;
        playingCount = 0;
        for (uint32_t i = 0; i < weights.size() && i < fileDescs.size(); ++i) weights[i] = fileDescs[i].chance;
    }
}

namespace {
// The order of the pointers is the stored order of the words, so it must not be rearranged. The
// bits are copied unchanged as floats, and the sixth word holds the flags. ReadFixed does not use
// this, because its records keep the volume after the flags.
void FileDescOfWords(const uint32_t* w, FileDesc& d) {
    float* f[5] = {&d.blankDuration, &d.chance, &d.delay, &d.deltaDelay, &d.volume};
    for (size_t i = 0; i < 5; ++i) std::memcpy(f[i], &w[i], 4);
    d.flags = w[5];
}
}  // namespace

bool SoundDescriptor::ReadFileDesc(StreamReader& r, FileDesc& d) {
    uint32_t w[6];
    if (!ReadWords(r, w)) return false;
    FileDescOfWords(w, d);
    return true;
}

// The modifiers are kept packed from slot 0, so the first empty slot is also the count. Loops over
// them stop at that slot, and a gap would hide everything behind it; removals therefore shift the
// rest down.
uint32_t SoundDescriptor::ModifierCount() const {
    uint32_t n = 0;
    while (n < kMaxModifiers && modifiers[n]) ++n;
    return n;
}

// The low half of the word is the type and the high half the version: 0x00020005 is type 5,
// version 2. Type 29 is refused like an unknown type. The new modifier goes into the first empty
// slot, and its type is noted in ownTypes so that InheritModifiers will not replace it with the
// parent's. Each failure here ends the whole load.
bool SoundDescriptor::ReadModifier(StreamReader& r, uint32_t typeWord) {
    const uint32_t type = typeWord & 0xFFFF, version = typeWord >> 16;
    // An unknown type's payload has no known length: nothing after it can be read.
    std::unique_ptr<ModifierDesc> m = type == 29 ? nullptr : ModifierDesc::Create(type);
    if (!m) {
        std::fprintf(stderr, "[Sound] %08X: modifier type %u is not known\n", key, type);
        return false;
    }
    const uint32_t slot = ModifierCount();
    if (slot >= kMaxModifiers) {
        std::fprintf(stderr, "[Sound] %08X: more than %u modifiers\n", key, kMaxModifiers);
        return false;
    }
    if (!m->Read(r, version)) {
        std::fprintf(stderr, "[Sound] %08X: the payload of modifier type %u version %X is refused\n", key, type,
                     version);
        return false;
    }
    modifiers[slot] = std::move(m);
    ownTypes.push_back(uint8_t(type));
    return true;
}

// Moves the level table of an old pan modifier into modifiers of their own. The table has 8 rows
// of 5 levels: column 0 leads to an extra level modifier, and columns 1 to 4 become the 8 by 4
// speaker gains. An entry of -10000 counts as not set.
void SoundDescriptor::UpgradeLegacyGains() {
    // The last pan modifier with a level table; one without ends the scan.
    PanModifier* pan = nullptr;
    uint32_t at = 0;
    for (uint32_t i = 0; i < kMaxModifiers && modifiers[i]; ++i) {
        if (modifiers[i]->type != 5) continue;
        auto* p = static_cast<PanModifier*>(modifiers[i].get());
        if (p->legacyLevels.empty()) break;
        pan = p;
        at = i;
    }
    if (!pan) return;
    bool first = false, rest = false;
    for (uint32_t row = 0; row < 8; ++row)
        for (uint32_t col = 0; col < 5; ++col)
            if (pan->legacyLevels[row * 5 + col] != -10000) (col == 0 ? first : rest) = true;
    // A table with nothing set leaves the pan modifier and the data flags as they were.
    if (!first && !rest) return;
    // With both of these flag bits clear, the pan modifier is taken out altogether once its levels
    // are saved.
    const bool remove = (pan->flags & 0x30000) == 0;
    // This has to be a copy: the table is dropped on the next line, and the shift below may
    // destroy the modifier that pan points to.
    const std::vector<int32_t> levels = pan->legacyLevels;
    pan->DropLegacyGains();
    if (remove) {
        // Closes the gap so the modifiers stay packed. When the removed one sits in the last slot
        // the loop does nothing, and the reset after it does the removal.
        for (uint32_t i = at; i + 1 < kMaxModifiers; ++i) modifiers[i] = std::move(modifiers[i + 1]);
        modifiers[kMaxModifiers - 1].reset();
    }
    // Appends at the first empty slot. With all slots taken the new modifier is discarded silently
    // and the load goes on.
    auto append = [this](std::unique_ptr<ModifierDesc> m) {
        if (const uint32_t n = ModifierCount(); n < kMaxModifiers) modifiers[n] = std::move(m);
    };
    if (first) {
        auto extra = std::make_unique<ExtraLevelModifier>();
        extra->level = levels[0];
        append(std::move(extra));
    }
    if (rest) {
        auto speakers = std::make_unique<SpeakerLevelsModifier>();
        // Column 0 is left out, so the target rows are 4 wide. Row 2, column 3 is read from
        // levels[13] and written to gains[10].
        for (uint32_t row = 0; row < 8; ++row)
            for (uint32_t col = 1; col < 5; ++col) speakers->gains[row * 4 + col - 1] = levels[row * 5 + col];
        if (remove) speakers->flags |= 0x2;
        append(std::move(speakers));
    }
    dataFlags |= kDataUpgraded;
}

// Merges the parent's modifiers by type. A type read from this descriptor's own stream stays as it
// is, and a type listed as removed is taken out or simply not added. One that is present but not
// in ownTypes takes the parent's values, and a missing one is cloned. If the parent has types 5
// and 7 and the own stream held 7, then only 5 is cloned. Parent modifiers that find no free slot
// are left out.
void SoundDescriptor::InheritModifiers(const SoundDescriptor& p) {
    auto has = [](const std::vector<uint8_t>& list, uint32_t t) {
        return std::find(list.begin(), list.end(), uint8_t(t)) != list.end();
    };
    for (uint32_t i = 0; i < kMaxModifiers && p.modifiers[i]; ++i) {
        const ModifierDesc& m = *p.modifiers[i];
        if (has(ownTypes, m.type)) continue;  // the own one wins
        uint32_t own = 0;
        while (own < kMaxModifiers && modifiers[own] && modifiers[own]->type != m.type) ++own;
        const bool found = own < kMaxModifiers && modifiers[own];
        if (has(removedTypes, m.type)) {
            if (found) {
                for (uint32_t k = own; k + 1 < kMaxModifiers; ++k) modifiers[k] = std::move(modifiers[k + 1]);
                modifiers[kMaxModifiers - 1].reset();
            }
        } else if (found) {
            modifiers[own]->CopyFrom(m);
        } else if (const uint32_t n = ModifierCount(); n < kMaxModifiers) {
            modifiers[n] = m.Clone();
        }
    }
}

// Reads the form of version 2 and later: 16-bit tags, each followed by its body, up to tag 0. The
// records of what was stored are cleared first, because Finalize uses them to decide what comes
// from the parent. The order of tags matters in places: the file count must precede the file
// records, or their index is refused.
bool SoundDescriptor::ReadTagged(StreamReader& r, uint32_t version) {
    presence = 0;
    ownSlots = removedSlots = 0;
    removedTypes.clear();
    ownTypes.clear();
    for (;;) {
        uint16_t tag;
        if (!r.ReadU16(tag)) return false;  // no end tag: refused
        if (tag == 0) return true;
        uint32_t w = 0;
        // Bit n says that tag n was stored, and Finalize keeps such a value against the parent's.
        // Tag 5 sets its bit below, only for a key other than 0. The bound of 27 also keeps the
        // shift inside 32 bits.
        if (tag != 3 && tag != 5 && tag < 27) presence |= 1u << tag;
        switch (tag) {
            case 1: {
                // The index word and the file's six words in one read.
                uint32_t words[7];
                if (!ReadWords(r, words)) return false;
                w = words[0];
                // The low half is the file's index and the high half its version, so 0x00010002 is
                // file 2 in version 1. Version 0 marks the data as upgraded.
                const uint32_t index = w & 0xFFFF;
                EnsureArrays();
                if ((w >> 16) == 0) dataFlags |= kDataUpgraded;
                FileDesc d;
                FileDescOfWords(words + 1, d);
                if (index >= fileCount) {
                    std::fprintf(stderr, "[Sound] %08X: file index %u is past the %u files\n", key, index, fileCount);
                    return false;
                }
                fileDescs[index] = d;
                break;
            }
            case 2:
                if (!r.ReadU32(w)) return false;
                volume = int32_t(w);
                break;
            case 3: break;
            case 4:
                if (!r.ReadU32(group)) return false;
                break;
            case 5: {
                uint32_t parentKey;
                if (!r.ReadU32(parentKey)) return false;
                if (parentKey != 0) {
                    presence |= 1u << 5;
                    parentKeyValue = parentKey;
                }
                break;
            }
            case 6:
                if (!r.ReadU32(fileCount)) return false;
                // Mode 7 keeps a single file, picked by language in RequestFiles. This works only
                // when tag 7 has been read before tag 6.
                if (playMode == 7) fileCount = 1;
                if (fileCount > kMaxFiles) {
                    std::fprintf(stderr, "[Sound] %08X: %u files are more than a descriptor holds\n", key, fileCount);
                    return false;
                }
                break;
            case 7:
                if (!r.ReadU32(playMode)) return false;
                break;
            case 8:
                if (!r.ReadU32(loopBegin)) return false;
                break;
            case 9:
                if (!r.ReadU32(loopEnd)) return false;
                break;
            case 10:
                if (!r.ReadU32(loopCount)) return false;
                break;
            case 11:
                if (!r.ReadU32(modeFlags)) return false;
                break;
            case 12:
            case 13: {
                // Before version 6 these were linear gains, which StoredGain converts: 0.5 becomes
                // about -602. Later versions store the hundredths of a decibel directly.
                int32_t& dst = tag == 12 ? volRandomMax : volRandomMin;
                if (version < 6) {
                    float f;
                    if (!r.ReadF32(f)) return false;
                    dst = StoredGain(f);
                } else {
                    if (!r.ReadU32(w)) return false;
                    dst = int32_t(w);
                }
                break;
            }
            case 14:
                if (!r.ReadF32(priorityScale)) return false;
                break;
            case 15: {
                uint16_t p;
                if (!r.ReadU16(p)) return false;
                priority = int16_t(p);
                break;
            }
            case 16:
                if (!r.ReadU16(playingMax)) return false;
                break;
            case 17:
                if (!r.ReadU32(limitation)) return false;
                break;
            case 18:
                if (!r.ReadU32(w) || !ReadModifier(r, w)) return false;
                break;
            case 19:
                if (!r.ReadU32(w)) return false;
                if (removedTypes.size() >= kMaxModifiers) return false;
                removedTypes.push_back(uint8_t(w));
                break;
            case 20: {
                if (!r.ReadU32(w)) return false;
                const uint32_t slot = w & 0xFFFF;
                if ((w >> 16) == 0) dataFlags |= kDataUpgraded;
                auto ref = std::make_unique<FileRef>();
                if (!ref->Load(r)) return false;
                if (slot > 3) {
                    std::fprintf(stderr, "[Sound] %08X: slot %u is above 3\n", key, slot);
                    return false;
                }
                slots[slot] = std::move(ref);
                // Marks the slot as this descriptor's own, so that Finalize neither replaces it
                // nor resets it.
                ownSlots |= uint16_t(1u << slot);
                break;
            }
            case 21:
                if (!r.ReadU32(w)) return false;
                if ((w >> 16) == 0) dataFlags |= kDataUpgraded;
                // A removal that names a slot above 3 is ignored rather than refused, unlike a
                // slot record, and the test keeps the shift within the four slots.
                if ((w & 0xFFFF) <= 3) removedSlots |= uint16_t(1u << (w & 0xFFFF));
                break;
            case 22: {
                uint16_t f;
                if (!r.ReadU16(f)) return false;
                // The stream may set only the bits in kStoredFlagMask; the others keep the value
                // they had before this tag.
                dataFlags = uint16_t((dataFlags & ~kStoredFlagMask) | (f & kStoredFlagMask));
                break;
            }
            case 23: {
                if (!r.ReadU32(w)) return false;
                // One such record can be stored per language, and they all aim at entry 0. A
                // record of another language is skipped by its 24 bytes, the size of the six words
                // ReadFileDesc would take, so the next tag is still found.
                if (fileCount == 0) fileCount = 1;
                EnsureArrays();
                if ((w >> 16) == 0) dataFlags |= kDataUpgraded;
                if ((w & 0xFFFF) == language) {
                    if (!ReadFileDesc(r, fileDescs[0])) return false;
                } else if (!r.Skip(24)) {
                    return false;
                }
                break;
            }
            case 24:
                if (!r.ReadU32(category)) return false;
                break;
            case 25:
                if (!r.ReadF32(crossFade)) return false;
                break;
            case 26:
                if (!r.ReadU32(crossFadeCurveKey)) return false;
                break;
            default: break;  // later tags carry no body
        }
    }
}

// Reads versions 0 and 1: six words, then three lists holding modifiers, slots and tagged records.
// The arrays are sized right after the count is checked, because the records of the third list
// write into them.
bool SoundDescriptor::ReadFixed(StreamReader& r) {
    uint32_t w[6];
    if (!r.ReadU32Array(w, 6)) return false;
    fileCount = w[0];
    playMode = w[1];
    loopBegin = w[2];
    loopEnd = w[3];
    loopCount = w[4];
    modeFlags = w[5];
    if (fileCount > kMaxFiles) return false;
    EnsureArrays();
    uint32_t word;
    for (;;) {
        if (!r.ReadU32(word)) return false;
        if (word == 0) break;
        if (!ReadModifier(r, word)) return false;
    }
    for (;;) {
        if (!r.ReadU32(word)) return false;
        // This list cannot end with 0 as the modifiers do, since a zero word is a real entry here:
        // slot 0 in version 0.
        if (word == 0xFFFFFFFFu) break;
        const uint32_t slot = word & 0xFFFF, version = word >> 16;
        if (slot > 3) continue;
        auto ref = std::make_unique<FileRef>();
        // Version 0 keeps the level before the flags, the other way round from FileRef::Load, and
        // has no curve key.
        if (version == 0) {
            uint32_t l, f, ignored;
            if (!r.ReadU32(l) || !r.ReadU32(f) || !r.ReadU32(ignored)) return false;
            ref->level = int32_t(l);
            ref->flags = f;
        } else if (!ref->Load(r)) {
            return false;
        }
        slots[slot] = std::move(ref);
    }
    for (;;) {
        if (!r.ReadU32(word)) return false;
        const uint32_t tag = word & 0xFFFF, version = word >> 16;
        if (tag == 0) return true;
        switch (tag) {
            case 1: {
                uint32_t index;
                FileDesc d;
                if (!r.ReadU32(index) || !ReadF32(r, d.blankDuration) || !ReadF32(r, d.chance) ||
                    !ReadF32(r, d.delay) || !ReadF32(r, d.deltaDelay) || !r.ReadU32(d.flags))
                    return false;
                // Only version 1 of this record carries a volume; otherwise the default of
                // FileDesc stays.
                if (version == 1 && !ReadF32(r, d.volume)) return false;
                if (index >= fileCount) {
                    std::fprintf(stderr, "[Sound] %08X: file index %u is past the %u files\n", key, index, fileCount);
                    return false;
                }
                fileDescs[index] = d;
                break;
            }
            case 2: {
                uint32_t v;
                float mx, mn;
                if (!r.ReadU32(v) || !r.ReadF32(mx) || !r.ReadF32(mn)) return false;
                volume = int32_t(v);
                volRandomMax = StoredGain(mx);
                volRandomMin = StoredGain(mn);
                break;
            }
            case 3: {
                uint16_t p;
                if (!r.ReadF32(priorityScale) || !r.ReadU16(p) || !r.ReadU16(playingMax) || !r.ReadU32(limitation))
                    return false;
                priority = int16_t(p);
                break;
            }
            case 4: {
                uint32_t g, ignored;
                if (!r.ReadU32(g) || !r.ReadU32(ignored)) return false;
                group = g & 0x7FFFFFFFu;
                break;
            }
            default: break;
        }
    }
}

// Reads either form, brings older data up to the current rules and then requests the files. The
// order is fixed: the tail of the stream follows the body, so every conditional field must be
// consumed for exactly the versions that have it, and the requests come when nothing more will
// change the arrays.
bool SoundDescriptor::LoadFrom(StreamReader& r, const LoaderContext& context) {
    uint32_t version;
    if (!r.ReadU32(version)) return false;
    if (version > kVersion) {
        std::fprintf(stderr, "[Sound] %08X: descriptor version %u is newer than %u\n", key, version, kVersion);
        return false;
    }
    // New modifiers are appended after the existing ones, so those of an earlier load have to go
    // first. ownTypes is cleared with them to stay in step.
    for (auto& m : modifiers) m.reset();
    ownTypes.clear();
    if (version <= 1 ? !ReadFixed(r) : !ReadTagged(r, version)) return false;
    if (version < 3) dataFlags |= 0x18;
    if (version >= 4 && !r.Skip(8)) return false;
    // A limitation and its maximum must go together. Kind 3 with a maximum of 0 becomes kind 0,
    // and kind 0 with a maximum of 4 loses the maximum. Kind 5 alone may stand without one.
    if (limitation != 0 && limitation != 5 && playingMax == 0) {
        limitation = 0;
        dataFlags |= kDataUpgraded;
    }
    if (limitation == 0 && playingMax != 0) {
        playingMax = 0;
        dataFlags |= kDataUpgraded;
    }
    if (version < 16) {
        // Renumbers the limitation kinds from before version 16: 7 becomes 3, 6 becomes 2 and 8
        // becomes 1. No new number is also an old one in the table, so a value cannot be changed
        // twice by the loop.
        static constexpr uint32_t kOld[3][2] = {{7, 3}, {6, 2}, {8, 1}};
        for (const auto& [from, to] : kOld)
            if (limitation == from) {
                limitation = to;
                dataFlags |= kDataUpgraded;
            }
    }
    // For these modes bit 0x8 is derived as the opposite of bit 0x100, whatever was stored. Modes
    // 2, 3 and 8 and those above 9 keep the stored bit.
    if (playMode <= 1 || (playMode >= 4 && playMode <= 7) || playMode == 9) {
        if (modeFlags & 0x100)
            modeFlags &= ~0x8u;
        else
            modeFlags |= 0x8;
    }
    // The mode may have been read after the last sizing, and the weights depend on it. The count
    // is normally the same by now, in which case the descriptions already read survive.
    EnsureArrays();
    if (playMode == 2 || playMode == 3)
        for (FileDesc& d : fileDescs) d.volume = 0;
    // Needs all modifiers to be read, and has to come before RequestFiles, which requests the
    // curves of the modifiers that are left.
    if (version <= 9) UpgradeLegacyGains();
    if (version >= 13) {
        uint16_t word;
        if (!r.ReadU16(word) || !r.ReadU8(exemption) || !r.ReadU8(spare)) return false;
        instanceWord = word;
    }
    if (version >= 15) {
        uint32_t rows;
        if (!r.ReadU32(rows)) return false;
        if (rows != 0) {
            uint32_t w[4];
            if (!r.ReadU32Array(w, 4)) return false;
            bpmLoopCount = int32_t(w[0]);
            bpmLoopBegin = w[1];
            bpmLoopEnd = w[2];
            bpmCount = w[3];
            // Every key is a word of the stream: a table larger than the
            // stream is not believed.
            if (uint64_t(rows) * bpmCount * 4 > r.Remaining() || rows > r.Remaining()) {
                std::fprintf(stderr, "[Sound] %08X: %u loop-point rows do not fit the data\n", key, rows);
                return false;
            }
            // The row count was also compared with the remaining bytes by itself. With a bpmCount
            // of 0 the product is 0 for every row count, so that second test is what bounds this
            // allocation. As an example, 100 rows of 8 keys need 3200 bytes left.
            loopPoints.assign(rows, {});
            for (auto& row : loopPoints) {
                if (bpmCount == 0) continue;
                // Index -1 stands for not resolved. The key is read into the second member, and
                // Finalize looks up the index once the files have arrived.
                row.assign(bpmCount, {-1, 0});
                for (auto& point : row)
                    if (!r.ReadU32(point.second)) return false;
            }
        }
    }
    if (version < 16) dataFlags |= kDataUpgraded;
    RequestFiles(context);
    return true;
}

// Hands the loader the addresses of the elements of files and of parent, to be filled when the
// objects arrive. From here on files must not be resized, or the loader would write through dead
// pointers. Without a loader, or when the context asks for no requests, the slots stay null and
// requested_ stays false, so Clear and Unload release nothing.
void SoundDescriptor::RequestFiles(const LoaderContext& c) {
    loa::Interface* loader = c.request ? loa::GetInterface() : nullptr;
    if (loader) {
        crossFadeCurve.Request(crossFadeCurveKey);
        for (auto& slot : slots)
            if (slot) slot->curve.Request(slot->curveKey);
        for (auto& m : modifiers)
            if (m) m->RequestCurves();
    }
    if (fileCount == 0) return;
    // The early return above guarantees at least one file, without which fileCount - 1 would wrap.
    // With three files a loopEnd of 9 becomes 2.
    if (loopBegin >= fileCount) loopBegin = 0;
    if (loopEnd >= fileCount) loopEnd = fileCount - 1;
    requested_ = loader != nullptr;
    uint32_t next = 0;
    // In mode 7 the entries stand in language order, so language 2 passes over two usable entries
    // and takes the third.
    uint32_t passOver = playMode == 7 ? language : 0;
    for (uint32_t i = 0; i < c.count && next < fileCount; ++i) {
        const ResourceEntry& e = c.entries[i];
        // Info 3 is the kind the parent is queued with below, so descriptor entries are not
        // counted among the files.
        if ((e.flags & ResourceEntry::kPassOver) || e.info == 3) continue;
        if (passOver > 0) {
            --passOver;
            continue;
        }
        // The slot is used up even when the key is 0. The entry then stays null, and the files
        // after it keep the index that descriptions and loop points refer to.
        const uint32_t at = next++;
        files[at] = nullptr;
        if (e.key != 0 && loader)
            loader->QueueLoad(e.key, reinterpret_cast<void**>(&files[at]), &SND_OnSoundDataLoaded, "SND_OnSoundDataLoaded",
                              e.info, 0);
    }
    if (parentKeyValue != 0 && loader)
        loader->QueueLoad(parentKeyValue, reinterpret_cast<void**>(&parent), &SND_OnSoundDataLoaded, "SND_OnSoundDataLoaded",
                          3, 0);
}

// To be run once the files and the parent have arrived. The first call merges the parent, prepares
// the weights and resets the play state; kDataFinalized keeps later calls from doing that again.
// The group's mark and the loop-point indexes are brought up to date on every call.
void SoundDescriptor::Finalize() {
    if (!(dataFlags & kDataFinalized)) {
        auto* p = parent && SND_IsSoundData(parent) ? dynamic_cast<SoundDescriptor*>(parent) : nullptr;
        if (p) {
            auto inherit = [this](uint32_t bit) { return (presence & (1u << bit)) == 0; };
            // Bits 0x1F98 come from the parent and bits 0xE063 stay the descriptor's own. Bit 0x4
            // is in neither mask, so inheriting clears it.
            if (inherit(22)) dataFlags = uint16_t((dataFlags & 0xE063) | (p->dataFlags & 0x1F98));
            if (inherit(7)) playMode = p->playMode;
            if (inherit(8)) loopBegin = p->loopBegin;
            if (inherit(9)) loopEnd = p->loopEnd;
            if (inherit(10)) loopCount = p->loopCount;
            if (inherit(11)) modeFlags = p->modeFlags;
            if (inherit(2)) volume = p->volume;
            if (inherit(12)) volRandomMax = p->volRandomMax;
            if (inherit(13)) volRandomMin = p->volRandomMin;
            if (inherit(14)) priorityScale = p->priorityScale;
            if (inherit(15)) priority = p->priority;
            if (inherit(16)) playingMax = p->playingMax;
            if (inherit(17)) limitation = p->limitation;
            if (inherit(4)) group = p->group;
            if (inherit(24)) category = p->category;
            if (inherit(25)) crossFade = p->crossFade;
            // Key and curve are taken together, so the key still names the curve that is held.
            if (inherit(26)) {
                crossFadeCurveKey = p->crossFadeCurveKey;
                crossFadeCurve = p->crossFadeCurve;
            }
            InheritModifiers(*p);
            // An own slot wins. A slot that was removed, or that the parent lacks, is emptied, and
            // the rest become copies, so later changes to one descriptor's slot do not reach the
            // other.
            for (uint32_t s = 0; s < 4; ++s) {
                if (ownSlots & (1u << s)) continue;
                if ((removedSlots & (1u << s)) || !p->slots[s])
                    slots[s].reset();
                else
                    slots[s] = std::make_unique<FileRef>(*p->slots[s]);
            }
        }
        // playMode may just have come from the parent. If the inherited mode uses weights and the
        // own one did not, they are created here.
        EnsureArrays();
        if (!weights.empty()) {
            // The total belongs to the stored chances: 1, 1 and 2 add up to 4. It is set to 0
            // first so that sums do not pile up.
            totalWeight = 0;
            // Weights kept from another play mode may be fewer than the files.
            for (uint32_t i = 0; i < fileCount && i < weights.size() && i < fileDescs.size(); ++i) {
                weights[i] = fileDescs[i].chance;
                totalWeight += fileDescs[i].chance;
            }
        }
        ResetPlayState();
        modeFlags &= ~0x80u;
    }
    // A group with option bit 1 marks its descriptors.
    if (auto* s = dynamic_cast<SoundSystem*>(SND_GetSystem()); s && s->GetMixer())
        if (const GroupDef* g = s->GetMixer()->GetGroup(group); g && (g->options & 0x2)) modeFlags |= 0x200;
    dataFlags |= kDataFinalized;
    // Comes after ResetPlayState, which may have dropped files. A key whose file is gone, or was
    // never among the files, resolves to -1, and BeatFile returns null for it.
    for (auto& row : loopPoints)
        for (auto& point : row) point.first = IndexOfData(point.second);
}

// ---- the group set ----

bool GroupSet::Read(StreamReader& r, const ResourceEntry*, uint32_t) {
    if (!LoadFrom(r, CurrentMixKey(true))) return false;
    RequestCurves();
    return true;
}

// Called by Read after the whole stream, because a later record for the same index replaces a
// group together with its sends. Groups and sends may be null, as not every index has to be
// stored.
void GroupSet::RequestCurves() {
    for (uint32_t i = 0; i < 3; ++i) curves[i].Request(curveKeys[i]);
    for (const auto& g : groups)
        if (g)
            for (const auto& send : g->sends)
                if (send) send->curve.Request(send->curveKey);
}

void GroupSet::Clear() {
    groups.clear();
    for (auto& e : globalEffects) e.reset();
    std::fill(curveKeys, curveKeys + 3, 0u);
    for (ResourceRef& c : curves) c.Release();
}

// Data of another kind changes nothing. The test against self has to come before Clear, which
// would otherwise destroy the groups about to be copied. Null groups are copied as null, so
// indexes stay the same.
void GroupSet::CopyFrom(const SoundData& other) {
    auto* o = dynamic_cast<const GroupSet*>(&other);
    if (!o || o == this) return;
    Clear();
    for (const auto& g : o->groups) groups.push_back(g ? g->Clone() : nullptr);
    for (uint32_t i = 0; i < 4; ++i)
        if (o->globalEffects[i]) {
            globalEffects[i] = EffectParams::Create(o->globalEffects[i]->Type());
            if (globalEffects[i]) globalEffects[i]->CopyFrom(*o->globalEffects[i]);
        }
    std::copy(o->curveKeys, o->curveKeys + 3, curveKeys);
    std::copy(o->curves, o->curves + 3, curves);
    priorityWord = o->priorityWord;
    dataFlags = o->dataFlags;
}

uint32_t GroupSet::GetMemorySize(bool withChildren) const {
    uint32_t n = sizeof(GroupSet) + sizeof(GroupDef) + uint32_t(groups.size() * 4);
    for (const auto& g : groups)
        if (g) n += g->GetMemorySize(withChildren);
    for (const auto& b : globalEffects)
        if (b) n += b->ByteSize();
    if (withChildren)
        for (const ResourceRef& c : curves) n += SND_CountedRecordSize(c.Get());
    return n;
}

// ---- group inserts ----

GroupValuesInsert::GroupValuesInsert(uint32_t k) {
    kind = k;
    // The values that hold when the stream stores none. They differ by kind, which is why CopyFrom
    // accepts only an insert of the same kind.
    values = k == 0 ? std::array<float, 6>{1, 1, -1, -1, 1, 1} : std::array<float, 6>{1, 1, 1, 1, 0, 0};
}

bool GroupValuesInsert::Read(StreamReader& r, uint32_t) {
    uint32_t present;
    if (!r.ReadU32(present)) return false;
    // A presence word of 0 means no values follow, and the constructor's defaults remain.
    for (uint32_t i = 0; present != 0 && i < Count(); ++i)
        if (!r.ReadF32(values[i])) return false;
    return true;
}

std::unique_ptr<GroupProcessorDesc> GroupValuesInsert::Clone() const {
    auto c = std::make_unique<GroupValuesInsert>(kind);
    c->CopyFrom(*this);
    return c;
}

void GroupValuesInsert::CopyFrom(const GroupProcessorDesc& other) {
    if (const auto* o = dynamic_cast<const GroupValuesInsert*>(&other); o && o->kind == kind) {
        values = o->values;
        state = o->state;
    }
}

bool GroupValueInsert::Read(StreamReader& r, uint32_t) {
    uint32_t present, v;
    // Unlike GroupValuesInsert, the value word is stored even when the presence word is 0. It must
    // be read in both cases, or the next record would start one word early.
    if (!r.ReadU32(present) || !r.ReadU32(v)) return false;
    value = present != 0 ? int32_t(v) : kDefault;
    return true;
}

std::unique_ptr<GroupProcessorDesc> GroupValueInsert::Clone() const {
    auto c = std::make_unique<GroupValueInsert>();
    c->CopyFrom(*this);
    return c;
}

void GroupValueInsert::CopyFrom(const GroupProcessorDesc& other) {
    if (const auto* o = dynamic_cast<const GroupValueInsert*>(&other)) {
        value = o->value;
        state = o->state;
    }
}

GroupBlockInsert::GroupBlockInsert() : block(EffectParams::Create(13)) { kind = 3; }

bool GroupBlockInsert::Read(StreamReader& r, uint32_t key) {
    uint32_t unused;
    // This word is read and not used; the block's own data follows whatever it holds.
    if (!r.ReadU32(unused)) return false;
    if (!block) block = EffectParams::Create(13);
    return block && block->Read(r, key);
}

std::unique_ptr<GroupProcessorDesc> GroupBlockInsert::Clone() const {
    auto c = std::make_unique<GroupBlockInsert>();
    c->CopyFrom(*this);
    return c;
}

void GroupBlockInsert::CopyFrom(const GroupProcessorDesc& other) {
    const auto* o = dynamic_cast<const GroupBlockInsert*>(&other);
    if (!o || o == this) return;
    state = o->state;
    // Ends with an equal block or with none. An existing block is reused by copying into it, and a
    // missing one is cloned.
    if (!o->block)
        block.reset();
    else if (block)
        block->CopyFrom(*o->block);
    else
        block = o->block->Clone();
}

// Kinds 0 and 2 share a class and differ in their defaults. For an unknown kind the result is
// null, which ReadGroup takes as an insert without a body.
std::unique_ptr<GroupProcessorDesc> SND_CreateGroupProcessor(uint32_t kind) {
    switch (kind) {
        case 0:
        case 2: return std::make_unique<GroupValuesInsert>(kind);
        case 1: return std::make_unique<GroupValueInsert>();
        case 3: return std::make_unique<GroupBlockInsert>();
        default: return nullptr;
    }
}

// ---- group definitions ----

GroupProcessorDesc* GroupDef::FindInsert(uint32_t kind) const {
    for (const auto& i : inserts)
        if (i && i->kind == kind) return i.get();
    return nullptr;
}

// The inserts are asked to release their resources before they are destroyed, and shrinking the
// empty list gives its storage back.
void GroupDef::Clear() {
    for (auto& i : inserts)
        if (i) i->ReleaseResources();
    inserts.clear();
    inserts.shrink_to_fit();
    for (auto& s : sends) s.reset();
}

void GroupDef::CopyFrom(const GroupDef& other) {
    // Copying a group to itself would clear the inserts before they are read. Sends that already
    // exist are overwritten in place instead of being allocated again.
    if (&other == this) return;
    id = other.id;
    outputId = other.outputId;
    level = other.level;
    insertCount = other.insertCount;
    options = other.options;
    for (auto& i : inserts)
        if (i) i->ReleaseResources();
    inserts.clear();
    if (other.inserts.empty()) {
        inserts.shrink_to_fit();
    } else {
        inserts.reserve(other.inserts.size());
        for (const auto& i : other.inserts) inserts.push_back(i ? i->Clone() : nullptr);
    }
    for (size_t k = 0; k < sends.size(); ++k) {
        if (!other.sends[k])
            sends[k].reset();
        else if (sends[k])
            sends[k]->CopyFrom(*other.sends[k]);
        else
            sends[k] = other.sends[k]->Clone();
    }
}

std::unique_ptr<GroupDef> GroupDef::Clone() const {
    auto d = std::make_unique<GroupDef>();
    d->CopyFrom(*this);
    return d;
}

uint32_t GroupDef::GetMemorySize(bool withChildren) const {
    uint32_t n = sizeof(GroupDef) + uint32_t(inserts.size() * sizeof(void*));
    for (const auto& i : inserts)
        if (i) n += i->GetSize(withChildren);
    for (const auto& s : sends)
        if (s) n += s->GetMemorySize(withChildren);
    return n;
}

const GroupDef* GroupSet::FindGroup(int32_t id) const {
    for (const auto& g : groups)
        if (g && g->id == id) return g.get();
    return nullptr;
}

namespace {
// A stored time that is negative or no finite number counts as none.
float UsableTime(float t) { return std::isfinite(t) && t > 0.0f ? t : 0.0f; }

// Without a curve the level is 0 and the fade is done at once. Otherwise the value times 100 is
// rounded half away from zero: -625.6 becomes -626.1 and is cut to -626. Non-finite values are
// sorted out first, because clamp does not stop NaN and turning it into an integer is undefined:
// positive infinity gives the maximum, the rest silence.
int32_t FadeLevel(const mth::Curve* curve, float t, float duration, bool& done) {
    done = true;
    if (!curve) return 0;
    bool ended = false;
    const float v = SND_EvalCurveToEnd(curve, t, duration, ended) * 100.0f;
    done = ended;
    if (!std::isfinite(v)) return v > 0.0f ? SND_LevelMax : SND_LevelSilence;
    return int32_t(std::clamp(v < 0.0f ? v - 0.5f : v + 0.5f, float(SND_LevelSilence), float(SND_LevelMax)));
}

// Limits a factor to 0..1. Positive infinity becomes 1, while NaN and negative infinity become 0.
float Unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : (v > 0.0f ? 1.0f : 0.0f); }
}  // namespace

// The time is kept as the raw stored word and read here as a float, so 0x3F800000 is 1.0. An
// unusable time counts as 0.
float GroupSet::FadeInTime() const { return UsableTime(std::bit_cast<float>(firstCurveWord)); }
float GroupSet::FadeOutTime() const { return UsableTime(outTime); }

int32_t GroupSet::FadeInLevel(float t, bool& done) const { return FadeLevel(FadeInCurve(), t, FadeInTime(), done); }
int32_t GroupSet::FadeOutLevel(float t, bool& done) const { return FadeLevel(FadeOutCurve(), t, FadeOutTime(), done); }

// Without both curves the factor is that of a finished fade: 1 here and 0 in FadeOutFactor.
float GroupSet::FadeInFactor(float t) const {
    if (!FadeInCurve() || !FactorCurve()) return 1.0f;
    return Unit(SND_EvalCurveClamped(FactorCurve(), t, FadeInTime()));
}

float GroupSet::FadeOutFactor(float t) const {
    if (!FadeOutCurve() || !FactorCurve()) return 0.0f;
    // Both directions share one factor curve, read upside down for the way out: a curve value of
    // 0.25 gives 0.75.
    return Unit(1.0f - SND_EvalCurveClamped(FactorCurve(), t, FadeOutTime()));
}

// Numbers 0 to 3 are the global effects. Number 5 is the block of the first kind 3 insert found in
// a group whose outputId is negative. All other numbers give null, and so does an effect that is
// not set.
const EffectParams* GroupSet::InsertBlock(int32_t i) const {
    if (i >= 0 && i <= 3) return globalEffects[uint32_t(i)].get();
    if (i != 5) return nullptr;
    for (const auto& g : groups) {
        if (!g || g->outputId >= 0) continue;
        if (const auto* in = dynamic_cast<const GroupBlockInsert*>(g->FindInsert(3))) return in->block.get();
    }
    return nullptr;
}

bool GroupSet::ReadGroup(StreamReader& r, GroupDef& g) {
    uint32_t version, w[4];
    if (!r.ReadU32(version) || !r.ReadU32Array(w, 4)) return false;
    g.id = int32_t(w[0]);
    g.outputId = int32_t(w[1]);
    g.level = int32_t(w[2]);
    g.insertCount = int32_t(w[3]);
    // Each insert takes at least its 4-byte type word, so with 64 bytes left at most 16 inserts
    // are believed.
    if (w[3] > r.Remaining() / 4) return false;
    for (uint32_t i = 0; i < w[3]; ++i) {
        uint32_t type;
        if (!r.ReadU32(type)) return false;
        // An unknown kind has no body to read.
        std::unique_ptr<GroupProcessorDesc> insert = SND_CreateGroupProcessor(type);
        // An insert of unknown kind is left out, so the list may hold fewer inserts than
        // insertCount says.
        if (!insert) continue;
        if (!insert->Read(r, key)) {
            std::fprintf(stderr, "[Sound] %08X: insert %u of group %d is cut short\n", key, i, g.id);
            return false;
        }
        g.inserts.push_back(std::move(insert));
    }
    for (auto& send : g.sends) {
        uint32_t present;
        if (!r.ReadU32(present)) return false;
        if (present == 0) continue;
        send = std::make_unique<FileRef>();
        if (!send->Load(r)) return false;
    }
    return version < 1 || r.ReadU32(g.options);
}

// Reads tagged records up to the tag 0xFFFFFFFF. The group count is fixed by the head, and groups
// that no record fills stay null, which is why the other methods test for it.
bool GroupSet::LoadFrom(StreamReader& r, uint32_t currentSetKey) {
    uint16_t count, version;
    if (!r.ReadU16(count) || !r.ReadU16(version)) return false;
    storedVersion = version;
    if (version >= 0x1005) {
        std::fprintf(stderr, "[Sound] %08X: group set version %04X is newer than %04X\n", key, version, kVersion);
        return false;
    }
    groups.clear();
    groups.resize(count);
    // Starts a new group at the index and drops one already there with its sends. A group's sends
    // must therefore be stored after the group.
    auto group = [&](uint32_t index) -> GroupDef* {
        if (index >= count) {
            std::fprintf(stderr, "[Sound] %08X: group %u is past the %u groups\n", key, index, uint32_t(count));
            return nullptr;
        }
        groups[index] = std::make_unique<GroupDef>();
        return groups[index].get();
    };
    for (;;) {
        uint32_t tag;
        if (!r.ReadU32(tag)) return false;  // no end tag: refused
        if (tag == 0xFFFFFFFFu) break;
        uint32_t a = 0, b = 0;
        switch (tag) {
            case 0: {
                uint32_t w[5];
                if (!r.ReadU32Array(w, 5)) return false;
                GroupDef* g = group(w[0]);
                if (!g) return false;
                g->id = int32_t(w[1]);
                g->outputId = int32_t(w[2]);
                g->level = int32_t(w[3]);
                g->insertCount = 0;
                break;
            }
            case 1: {
                if (!r.ReadU32(a) || !r.ReadU32(b)) return false;
                if (a >= count || !groups[a] || b > 3) {
                    std::fprintf(stderr, "[Sound] %08X: send %u of group %u is outside the set\n", key, b, a);
                    return false;
                }
                auto ref = std::make_unique<FileRef>();
                // Up to version 0x1000 a send is just flags and level, with no version word or
                // curve key, so FileRef::Load cannot read it.
                if (version <= 0x1000) {
                    uint32_t f, l;
                    if (!r.ReadU32(f) || !r.ReadU32(l)) return false;
                    ref->flags = f;
                    ref->level = int32_t(l);
                } else if (!ref->Load(r)) {
                    return false;
                }
                groups[a]->sends[b] = std::move(ref);
                break;
            }
            case 2:
                std::fprintf(stderr, "[Sound] %08X: the group set holds a record of tag 2\n", key);
                return false;
            case 3: {
                if (!r.ReadU32(a) || !r.ReadU32(b)) return false;
                auto block = EffectParams::Create(int32_t(b));
                if (!block) break;  // an unknown type reads no body
                if (a > 3) {
                    std::fprintf(stderr, "[Sound] %08X: global effect %u is outside the four\n", key, a);
                    return false;
                }
                if (!block->Read(r, key)) return false;
                globalEffects[a] = std::move(block);
                break;
            }
            case 4:
                // From version 0x1002 the curve key is followed by a duration, which FadeInTime
                // takes from firstCurveWord. Tag 5 does the same with outTime for FadeOutTime.
                if (!r.ReadU32(curveKeys[0]) || (version >= 0x1002 && !r.ReadU32(firstCurveWord))) return false;
                break;
            case 5:
                if (!r.ReadU32(curveKeys[1]) || (version >= 0x1002 && !r.ReadF32(outTime))) return false;
                break;
            case 6:
                if (!r.ReadU32(priorityWord)) return false;
                break;
            case 7:
                if (!r.ReadU32(curveKeys[2])) return false;
                break;
            case 8: {
                if (!r.ReadU32(a)) return false;
                GroupDef* g = group(a);
                if (!g || !ReadGroup(r, *g)) return false;
                break;
            }
            case 9:
                if (!r.ReadF32(time)) return false;
                break;
            case 10:
                // The product is tested in 64 bits before the 32-bit skip. Counts of 0x10000 and
                // 0x10000 would wrap to 0 in 32 bits, and the reader would go on in the middle of
                // the block.
                if (!r.ReadU32(a) || !r.ReadU32(b) || uint64_t(a) * b > r.Remaining() || !r.Skip(a * b)) return false;
                break;
            case 11:
                if (!r.ReadU32(a) || uint64_t(a) * 4 > r.Remaining() || !r.Skip(a * 4)) return false;
                break;
            case 12: {
                uint16_t f;
                if (!r.ReadU16(f)) return false;
                dataFlags = uint16_t((dataFlags & ~kStoredFlagMask) | (f & kStoredFlagMask));
                break;
            }
            default: break;
        }
    }
    if (version < 0x1003) dataFlags |= 0x18;
    // When this set is the one in use, bits 0x1F00 are cleared and 0x18 is set, whatever the
    // stream stored. It has to follow the loop, since tag 12 could overwrite the flags.
    if (key != 0 && key == currentSetKey) dataFlags = uint16_t((dataFlags & 0xE0FF) | 0x18);
    if (version < 0x1004) dataFlags |= kDataUpgraded;
    return true;
}

// ---- the microphone set ----

void MicroInsert::Apply(float& x, float& y) const {
    // Mode 0 maps -1..1 onto the range: with xMin 0 and xMax 10, an x of 0.5 becomes 1.5 * 10 / 2
    // = 7.5. Values outside -1..1 land outside the range, as nothing clamps them. Mode 1 only
    // clamps and needs each minimum to be no greater than its maximum. Other modes change nothing.
    if (mode == 0) {
        x = xMin + (x + 1.0f) * (xMax - xMin) / 2.0f;
        y = yMin + (y + 1.0f) * (yMax - yMin) / 2.0f;
    } else if (mode == 1) {
        x = std::clamp(x, xMin, xMax);
        y = std::clamp(y, yMin, yMax);
    }
}

const MicroInsert* MicroDef::FindInsert(uint32_t type) const {
    for (const MicroInsert& i : inserts)
        if (i.type == type) return &i;
    return nullptr;
}

bool MicroSet::Read(StreamReader& r, const ResourceEntry*, uint32_t) {
    if (!LoadFrom(r, CurrentMixKey(false))) return false;
    RequestCurves();
    return true;
}

// After the whole read: the inserts no longer move.
void MicroSet::RequestCurves() {
    // Only inserts of type 1 hold curves, so the others are passed over.
    for (uint32_t i = 0; i < 2; ++i) curves[i].Request(curveKeys[i]);
    for (MicroDef& m : micros)
        for (MicroInsert& in : m.inserts)
            if (in.type == 1)
                for (uint32_t i = 0; i < 4; ++i) in.curves[i].Request(in.curveKeys[i]);
}

void MicroSet::CopyFrom(const SoundData& other) {
    auto* o = dynamic_cast<const MicroSet*>(&other);
    if (!o || o == this) return;
    micros = o->micros;
    curveKeys[0] = o->curveKeys[0];
    curveKeys[1] = o->curveKeys[1];
    curves[0] = o->curves[0];
    curves[1] = o->curves[1];
    priorityWord = o->priorityWord;
    dataFlags = o->dataFlags;
}

uint32_t MicroSet::GetMemorySize(bool) const {
    uint32_t n = sizeof(MicroSet);
    for (const MicroDef& m : micros) n += sizeof(MicroDef) + (m.inserts.empty() ? 0 : 12);
    return n;
}

// The head word carries the version above and the count below: 0x10070002 is version 0x1007 with
// two microphones. The layout of a microphone record changes with nearly every version, and
// reading the wrong number of words would misplace everything after it.
bool MicroSet::LoadFrom(StreamReader& r, uint32_t currentConfigKey) {
    uint32_t head;
    if (!r.ReadU32(head)) return false;
    const uint32_t version = head >> 16, count = head & 0xFFFF;
    storedVersion = version;
    if (version > 0x1007 || version < 0x1000) {
        std::fprintf(stderr, "[Sound] %08X: microphone set version %04X is not read\n", key, version);
        return false;
    }
    micros.assign(count, MicroDef{});
    auto readInsert = [&](MicroDef& m, uint32_t type, bool old) {
        MicroInsert in;
        in.type = type;
        if (type == 1) {
            // The old form, used up to version 0x1006, has no value word. The keys are packed to
            // the front: if only the second and fourth of them are set, they become curves 0 and
            // 1.
            if (!old && !r.ReadU32(in.value)) return false;
            // Each non-zero key goes to the next curve.
            uint32_t keys[4], next = 0;
            if (!r.ReadU32Array(keys, 4)) return false;
            for (uint32_t k : keys)
                if (k) in.curveKeys[next++] = k;
        } else if (type == 2) {
            if (!r.ReadU32(in.value) || !r.ReadU32(in.mode) || !r.ReadF32(in.xMin) || !r.ReadF32(in.xMax) ||
                !r.ReadF32(in.yMin) || !r.ReadF32(in.yMax))
                return false;
        } else {
            // Its stored length is not known: the set cannot be read on.
            std::fprintf(stderr, "[Sound] %08X: microphone insert type %u is not known\n", key, type);
            return false;
        }
        m.inserts.push_back(in);
        return true;
    };
    for (;;) {
        uint32_t tag;
        if (!r.ReadU32(tag)) return false;
        // The end tag lies in the middle of the tag numbers, so the loop must test for this exact
        // value; tags 0x10006 to 0x10008 are ordinary records.
        if (tag == 0x10005) break;
        uint32_t a = 0, b = 0, ignored;
        switch (tag) {
            case 0x10000: {
                if (!r.ReadU32(a) || !r.ReadU32(b)) return false;
                if (a >= count) {
                    std::fprintf(stderr, "[Sound] %08X: microphone %u is past the %u microphones\n", key, a, count);
                    return false;
                }
                MicroDef& m = micros[a];
                m.number = int32_t(b);
                uint32_t level;
                // Up to version 0x1002 the level is the second word, and version 0x1001 has one
                // more ignored word after it. From 0x1003 the level comes first and the four pan
                // cosines follow.
                if (version == 0x1001) {
                    if (!r.ReadU32(ignored) || !r.ReadU32(level) || !r.ReadU32(ignored)) return false;
                    m.level = int32_t(level);
                } else if (version == 0x1000 || version == 0x1002) {
                    if (!r.ReadU32(ignored) || !r.ReadU32(level)) return false;
                    m.level = int32_t(level);
                } else {
                    if (!r.ReadU32(level) || !r.ReadF32(m.panCosInside[0]) || !r.ReadF32(m.panCosOutside[0]) ||
                        !r.ReadF32(m.panCosInside[1]) || !r.ReadF32(m.panCosOutside[1]))
                        return false;
                    m.level = int32_t(level);
                    if (version >= 0x1006 && !r.ReadU32(m.flags)) return false;
                    // Versions 0x1004 to 0x1006 store one type word and read an insert only if it
                    // is 1. From 0x1007 there is a counted list, in which an unknown type refuses
                    // the whole set. The count is bounded by the 4 bytes each insert needs at
                    // least.
                    if (version >= 0x1004 && version <= 0x1006) {
                        uint32_t type;
                        if (!r.ReadU32(type)) return false;
                        if (type == 1 && !readInsert(m, 1, true)) return false;
                    } else if (version >= 0x1007) {
                        uint32_t n;
                        if (!r.ReadU32(n) || n > r.Remaining() / 4) return false;
                        for (uint32_t i = 0; i < n; ++i) {
                            uint32_t type;
                            if (!r.ReadU32(type) || !readInsert(m, type, false)) return false;
                        }
                    }
                }
                break;
            }
            case 0x10002:
            case 0x10003:
                if (!r.ReadU32(curveKeys[tag - 0x10002])) return false;
                break;
            case 0x10004:
                if (!r.ReadU32(priorityWord)) return false;
                break;
            case 0x10006:
                if (!r.ReadU32(a) || !r.ReadU32(b) || uint64_t(a) * b > r.Remaining() || !r.Skip(a * b)) return false;
                break;
            case 0x10007:
                if (!r.ReadU32(a) || uint64_t(a) * 4 > r.Remaining() || !r.Skip(a * 4)) return false;
                break;
            case 0x10008: {
                uint16_t f;
                if (!r.ReadU16(f)) return false;
                dataFlags = uint16_t((dataFlags & ~kStoredFlagMask) | (f & kStoredFlagMask));
                break;
            }
            default: break;
        }
    }
    if (version < 0x1005) dataFlags |= 0x18;
    // The same treatment as in the group set: a set that is the current configuration loses bits
    // 0x1F00 and gains 0x18 after its stored flags are read.
    if (key != 0 && key == currentConfigKey) dataFlags = uint16_t((dataFlags & 0xE0FF) | 0x18);
    if (version < 0x1007) dataFlags |= kDataUpgraded;
    return true;
}

// Gives a new, empty object that the caller owns and has to fill by its Read. Kinds not listed,
// such as 4 and 10, give null, so the result must be tested.
SoundData* SND_CreateSoundDataOfKind(uint32_t kind) {
    switch (kind) {
        case 3: return new SoundDescriptor;
        case 5: return new GroupSet;
        case 6: return new MicroSet;
        case 7: return new ContainerData;
        case 8: return new SwitchSet;
        case 9: return new CategoryTree;
        case 11: return new ClusterData;
        default: return nullptr;
    }
}

}  // namespace snd
