#pragma once

// A sound bank's entry table: a count and that many sound-data objects
// (null for an empty entry), each holding one loader reference. Another
// bank's table can be merged over it, filling its empty entries or
// overriding them, and the merge undone; merges never stack.

#include <cstdint>
#include <vector>

struct SND_SoundData;
namespace loa {
struct LoadRequest;
}

namespace snd {

// Merge modes.
constexpr uint32_t kMergeOverride = 0x1;
constexpr uint32_t kMergeKeepOnAutoUnmerge = 0x4;

class BankTable {
public:
    BankTable() = default;
    explicit BankTable(std::vector<SND_SoundData*> own) : entries(std::move(own)) {}
    BankTable(const BankTable&) = delete;
    BankTable& operator=(const BankTable&) = delete;
    ~BankTable();

    // False (nothing changed) when the other table is the longer one.
    bool Merge(const BankTable& other, uint32_t mode);
    void Unmerge();
    void AutoUnmerge() {
        if (!(mergeFlags & kMergeKeepOnAutoUnmerge)) Unmerge();
    }
    // Undoes a merge, then drops every entry's reference.
    void ReleaseEntries();
    uint32_t Count() const { return uint32_t(entries.size()); }
    SND_SoundData* Entry(uint32_t i) const { return i < entries.size() ? entries[i] : nullptr; }
    bool Merged() const { return merged_; }
    // Whether a loaded object is a table the bank-list reader made (a key
    // from data may name anything).
    static bool IsLive(const void* object);

    std::vector<SND_SoundData*> entries;
    uint32_t mergeFlags = 0;

private:
    std::vector<SND_SoundData*> saved_;  // the own entries while a merge is in force
    bool merged_ = false;
};

// Loader callback of a bank list: entry j of the table is the sound data
// of the resource's referenced key j (its kind in the entry's third word),
// none for an entry to be passed over. The payload's first word must be 0;
// a 128-byte block per entry follows, unread. Null when the key cannot be
// opened or the word is not 0; the sound system is made on success.
void* SND_OnBankListLoaded(loa::LoadRequest* request);

}  // namespace snd
