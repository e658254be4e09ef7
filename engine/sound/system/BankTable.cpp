#include "sound/system/BankTable.h"

#include "bigfile/Loader.h"
#include "sound/system/SoundData.h"

namespace snd {

namespace {

void AddReference(SND_SoundData* d) {
    if (loa::Interface* loader = loa::GetInterface(); loader && d) loader->AddRef(d);
}

}  // namespace

bool BankTable::Merge(const BankTable& other, uint32_t mode) {
    if (entries.size() < other.entries.size()) return false;
    Unmerge();
    saved_ = entries;
    merged_ = true;
    mergeFlags |= mode & 7;
    for (size_t i = 0; i < entries.size(); ++i) {
        SND_SoundData* theirs = i < other.entries.size() ? other.entries[i] : nullptr;
        if (theirs && ((mode & kMergeOverride) || !entries[i])) entries[i] = theirs;
        // Every entry of the merged table holds a reference of its own.
        AddReference(entries[i]);
    }
    return true;
}

void BankTable::Unmerge() {
    if (!merged_) return;
    for (SND_SoundData* d : entries)
        if (d) SND_ReleaseSoundData(d);
    entries = std::move(saved_);
    saved_.clear();
    mergeFlags &= ~7u;
    merged_ = false;
}

void BankTable::ReleaseEntries() {
    Unmerge();
    for (SND_SoundData* d : entries)
        if (d) SND_ReleaseSoundData(d);
    entries.clear();
}

}  // namespace snd
