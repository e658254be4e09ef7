/*
 * Builds a bank's table from a bank list resource and lets another table be laid over it and taken
 * off again. The loader callback sizes the table, queues one load per used entry and registers the
 * table for IsLive. Merge, Unmerge and ReleaseEntries keep the references balanced, so that each
 * pointer dropped had one of its own.
 */
#include "sound/system/BankTable.h"

#include <new>

#include "bigfile/LiveSet.h"
#include "bigfile/Loader.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "sound/system/SoundData.h"
#include "sound/system/System.h"
#include "world/WorldServices.h"

namespace snd {

namespace {

void AddReference(SND_SoundData* d) {
    if (loa::Interface* loader = loa::GetInterface(); loader && d) loader->AddRef(d);
}

LOA_LiveSet<BankTable> g_tables;

}  // namespace

BankTable::~BankTable() {
    g_tables.Remove(this);
    ReleaseEntries();
}

bool BankTable::IsLive(const void* object) { return g_tables.Has(object); }

void* SND_OnBankListLoaded(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* stream = wor::OpenResource(request->key, "Sound bank list", reader, header);
    if (!stream) return nullptr;
    // The word comes before any entry is asked for: a refused list leaves
    // no load behind that would fill a freed slot.
    uint32_t word = 0;
    if (!reader.ReadU32(word) || word != 0) {
        wor::CloseEntry(stream);
        return nullptr;
    }
    auto* table = new (std::nothrow) BankTable;
    if (!table) {
        wor::CloseEntry(stream);
        return nullptr;
    }
    const uint32_t n = header.GetEntryCount();
    // Full size before any load is queued: each request gets the address of its slot, which
    // growing the vector would move.
    table->entries.assign(n, nullptr);
    for (uint32_t j = 0; j < n; ++j) {
        const ResourceEntry* e = header.GetEntry(j);
        if (e->key == 0 || (e->flags & ResourceEntry::kPassOver)) continue;
        wor::QueueLoad(e->key, reinterpret_cast<void*>(uintptr_t(e->info)),
                       reinterpret_cast<void**>(&table->entries[j]), SND_OnSoundDataLoaded, "SND_OnSoundDataLoaded");
    }
    wor::CloseEntry(stream);
    g_tables.Add(table);
    SND_GetSoundSystem();
    return table;
}

bool BankTable::Merge(const BankTable& other, uint32_t mode) {
    // Checked before Unmerge, so a refusal leaves an earlier merge in force.
    if (entries.size() < other.entries.size()) return false;
    Unmerge();
    saved_ = entries;
    merged_ = true;
    mergeFlags |= mode & 7;
    for (size_t i = 0; i < entries.size(); ++i) {
        SND_SoundData* theirs = i < other.entries.size() ? other.entries[i] : nullptr;
        // Own {A, null, C} under {X, Y} becomes {A, Y, C} when filling and {X, Y, C} when
        // overriding.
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
    // The saved entries kept their original references throughout, so none are added here.
    entries = std::move(saved_);
    saved_.clear();
    mergeFlags &= ~7u;
    merged_ = false;
}

void BankTable::ReleaseEntries() {
    // The own entries must be back first, or their references would never be dropped.
    Unmerge();
    for (SND_SoundData* d : entries)
        if (d) SND_ReleaseSoundData(d);
    entries.clear();
}

}  // namespace snd
