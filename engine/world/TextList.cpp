/*
 * Reads localized text entries, text lists and text components from resources, and keeps the
 * dialog contexts, entry states and global entries used at run time. A component's reader queues
 * its text lists and dialog groups, a list's reader queues its entries, and an entry's reader
 * queues voices and animations, so the slots fill in over time. OnLoaded then drops whatever
 * arrived as the wrong kind, using the live sets that record which addresses are entries, lists or
 * groups, before it builds the key maps. Lists, groups and entries are shared by reference count
 * and are freed only when a release reports that it was the last. The dialog functions work on one
 * global state that DIAL_InitSystem must set up first.
 */
#include "world/TextList.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "anim/animation/TrackList.h"
#include "bigfile/LiveSet.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/system/SoundData.h"
#include "world/DataReader.h"
#include "world/MdfLoad.h"
#include "world/Object.h"
#include "world/World.h"
#include "world/WorldLog.h"
#include "world/WorldServices.h"

// A language change only sets the requested index. Lookups and voice prefetching use the active
// index, which TXT_BeginWorldLoad copies from it, so a change during play takes effect with the
// next world load.
uint32_t TXT_RequestedLanguage = 0;
uint32_t TXT_ActiveLanguage = 0;
// The position in this table is also the index of an entry's language slot, and stored records
// fill the slots in the same order. Reordering the codes would pair them with other languages'
// texts.
const char* const TXT_LanguageCodes[TXT_LanguageCount] = {
    "en", "fr", "us", "it", "es", "cs", "da", "nl", "bn", "fi", "ar", "de", "el", "hi", "hu", "bg",
    "ja", "jv", "ko", "zh", "no", "fa", "pl", "pt", "pa", "ro", "ru", "cn", "sv", "tr", "uk", "vi"};

namespace {

constexpr uint16_t kTextType = 8;
// Handed to the voice loader as request user data: a plain number cast to a pointer, never an
// address to follow.
constexpr uintptr_t kVoiceKind = 3;
constexpr uint32_t kKeyMapGrowth = 10;
loa::LoadCallback g_dialogGroupReader = nullptr;
TXT_DialogResolver g_dialogResolver = nullptr;
// Loads fill typed slots through void pointers, so a key can deliver an object of another kind.
// These sets tell by address whether an object really is a group, an entry or a list before it is
// used as one.
LOA_LiveSet<DIAL_Group> g_groups;
LOA_LiveSet<TXT_Entry> g_entries;
LOA_LiveSet<TXT_TextList> g_lists;

// World objects are never texts, voices or animations: a key naming one is
// not requested, so that no text reader makes something else of an object.
bool Requestable(uint32_t key) { return key != 0 && !wor::HasExtension(key, ".obj"); }

void Request(uint32_t key, void* user, void** slot, loa::LoadCallback callback, const char* label) {
    if (Requestable(key))
        wor::QueueLoad(key, user, slot, callback, label);
    else
        *slot = nullptr;
}

// One stored string: a byte length and UTF-16 units with their terminator.
// At most TXT_MaxStringLength characters are kept; the rest is skipped.
// Characters (without terminator) land in out.
bool ReadString(WOR_DataReader& r, std::u16string& out) {
    out.clear();
    uint32_t bytes = 0;
    // The stored length is tested against the remaining data before any unit is read, so a length
    // larger than the payload fails here.
    if (!r.U32(bytes) || !r.Fits(bytes, 1)) return false;
    const uint32_t units = std::min<uint32_t>(bytes / 2, TXT_MaxStringLength);
    for (uint32_t i = 0; i < units; ++i) {
        uint16_t u = 0;
        if (!r.U16(u)) return false;
        // The units up to and including the terminator are consumed. With 10 bytes and the zero at
        // i = 1, 4 bytes have been read and 6 are skipped, which leaves the reader at the next
        // field.
        if (u == 0) {
            // The terminator: what follows it is not text.
            return r.Skip(bytes - (i + 1) * 2);
        }
        out.push_back(static_cast<char16_t>(u));
    }
    // Reached when no terminator turned up among the units read. It skips units beyond the limit
    // and an odd last byte: 5 bytes give 2 units and 1 byte to skip.
    return r.Skip(bytes - units * 2);
}

// Matches the whole placeholder only, 13 characters with the same case. A longer text that merely
// contains it counts as real text.
bool IsNotLocalized(const std::u16string& s) {
    static constexpr char kMark[] = "NOT LOCALIZED";
    if (s.size() != sizeof kMark - 1) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != static_cast<char16_t>(kMark[i])) return false;
    return true;
}

// Key 0 stores the shared TXT_NoVoice marker, which is different from null: null means the voice
// is not loaded, was not requestable or was dropped. Code that releases, checks or prefetches a
// voice has to leave the marker out.
void QueueVoice(uint32_t key, TXT_LanguageSlot& slot) {
    if (key == 0) {
        slot.voice = TXT_NoVoice();
        return;
    }
    Request(key, reinterpret_cast<void*>(kVoiceKind), reinterpret_cast<void**>(&slot.voice), SND_OnSoundDataLoaded,
            "SND_OnSoundDataLoaded");
}

bool ReadPairs(WOR_DataReader& r, TXT_Entry* e) {
    if (e->pairCount == 0) return true;
    // One array holds both halves, the first strings and then the second strings. It starts
    // zeroed, so an entry whose data ends midway can still be destroyed, as deleting a null
    // pointer does nothing.
    e->firstStrings = new (std::nothrow) char16_t*[2u * e->pairCount]();
    if (!e->firstStrings) return false;
    e->secondStrings = e->firstStrings + e->pairCount;
    std::u16string a, b;
    for (uint32_t i = 0; i < e->pairCount; ++i) {
        if (!ReadString(r, a) || !ReadString(r, b)) return false;
        // Lengths include the terminator, which comes from the zeroed block. For "ab" and "c", la
        // is 3 and lb is 2, so the block has 5 units and the second string starts at unit 3. An
        // empty string takes no room.
        const size_t la = a.empty() ? 0 : a.size() + 1, lb = b.empty() ? 0 : b.size() + 1;
        if (la + lb == 0) continue;
        auto* block = new (std::nothrow) char16_t[la + lb]();
        if (!block) return false;
        // Stored even if the first string is empty, because TXT_DestroyEntry frees the block
        // through this pointer.
        e->firstStrings[i] = block;
        if (la) std::copy(a.begin(), a.end(), block);
        if (lb) {
            std::copy(b.begin(), b.end(), block + la);
            e->secondStrings[i] = block + la;
        }
    }
    return true;
}

// With a null slot the record is still read in full, so that the reader moves on, but nothing is
// stored or requested.
bool ReadLanguage(WOR_DataReader& r, TXT_LanguageSlot* slot) {
    std::u16string text;
    uint32_t voice = 0, first = 0, second = 0;
    if (!ReadString(r, text)) return false;
    // An empty or placeholder text leaves the slot's text null. The voice and animation keys that
    // follow are requested all the same.
    const bool keep = slot != nullptr && !text.empty() && !IsNotLocalized(text);
    if (keep) {
        slot->length = static_cast<uint32_t>(text.size() + 1);
        // Text and its narrow copy in one block: 2 bytes a unit, then 1.
        auto* block = new (std::nothrow) char[3u * slot->length]();
        if (block) {
            // For "abc" the length is 4 with the terminator: the block has 12 bytes, the wide text
            // takes bytes 0 to 7 and the narrow copy starts at byte 8. Both pointers share this
            // block, so only the text pointer may be freed.
            slot->text = reinterpret_cast<char16_t*>(block);
            std::copy(text.begin(), text.end(), slot->text);
            slot->narrow = block + 2u * slot->length;
            // Keeps the low byte of each unit, so the narrow text is exact only up to U+00FF.
            // U+0142, for instance, becomes 0x42, the letter B.
            for (size_t i = 0; i < text.size(); ++i) slot->narrow[i] = static_cast<char>(text[i] & 0xFF);
        } else {
            slot->length = 0;
        }
    }
    // All three keys are read before the first request goes out, so a record that is cut short
    // here queues no load.
    if (!r.U32(voice) || !r.U32(first) || !r.U32(second)) return false;
    if (!slot) return true;
    QueueVoice(voice, *slot);
    Request(first, nullptr, reinterpret_cast<void**>(&slot->animations[0]), ANI_TrackListLoad, "ANI_TrackListLoad");
    Request(second, nullptr, reinterpret_cast<void**>(&slot->animations[1]), ANI_TrackListLoad,
            "ANI_TrackListLoad");
    return true;
}

// The key may belong to a resource of another kind, so the live set is asked before the cast.
const TXT_Entry* FindEntry(uint32_t key) {
    void* found = wor::Find(key);
    return g_entries.Has(found) ? static_cast<const TXT_Entry*>(found) : nullptr;
}

// Drops what the keys of an entry gave that is not what it claims to be.
void CheckEntry(TXT_Entry* e, bool& dropped) {
    // Entries can be shared by several lists. The flag lets the first check do the work and makes
    // later ones return at once.
    if (e->checked) return;
    e->checked = 1;
    for (TXT_LanguageSlot& s : e->slots) {
        if (s.voice && s.voice != TXT_NoVoice() && !SND_IsSoundData(s.voice)) {
            wor::Release(s.voice);
            s.voice = nullptr;
            dropped = true;
        }
        for (ANI_TrackList*& a : s.animations)
            if (a && !ANI_IsTrackList(a)) {
                wor::Release(a);
                a = nullptr;
                dropped = true;
            }
    }
}

void CheckList(TXT_TextList* l, bool& dropped) {
    if (l->checked) return;
    l->checked = 1;
    // Entries of another kind become null here, so later loops over the list must expect gaps as
    // well as the unused tail.
    for (TXT_Entry*& e : l->entries) {
        e = g_entries.Checked(e, &dropped);
        if (e) CheckEntry(e, dropped);
    }
}

bool SameString(const char16_t* a, const char16_t* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// ---- dialog system state ----
struct DialogSystem {
    bool ready = false;
    // DIAL_InitSystem puts the ownerless context first, and DIAL_DefaultContext returns whatever
    // stands at index 0, so the order matters.
    std::vector<DIAL_Context*> contexts;
    SortedArray entries;  // entry pointer
    SortedArray timers;   // DIAL_EntryState
};
DialogSystem g_dialog;

void DestroyContexts(const TXT* owner, bool all) {
    auto& v = g_dialog.contexts;
    for (DIAL_Context*& c : v)
        if (c && (all || c->owner == owner)) {
            delete c;
            c = nullptr;
        }
    // Destroyed contexts were set to null above and are removed in one pass that keeps the order
    // of the rest, so a surviving ownerless context stays in front.
    v.erase(std::remove(v.begin(), v.end(), nullptr), v.end());
}

// The owner pointer is a World for a world-level component and an object otherwise, so the level
// must be tested before the cast. The result is null for a component without an owner object, or
// one whose object has no world.
World* WorldOf(const TXT* c) {
    if (c->IsWorldLevel()) return static_cast<World*>(c->owner);
    const OBJ* o = c->OwnerObject();
    return o ? o->world : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- language

void TXT_SetLanguage(uint32_t index) {
    // An index outside the table is ignored and the earlier request stays.
    if (index < TXT_LanguageCount) TXT_RequestedLanguage = index;
}

// Only the first two characters count, in either case: "FR-ca" selects index 1. Null, shorter and
// unknown codes leave the request unchanged.
void TXT_SetLanguageByCode(const char* code) {
    if (!code || !code[0] || !code[1]) return;
    const int a = std::tolower(static_cast<unsigned char>(code[0]));
    const int b = std::tolower(static_cast<unsigned char>(code[1]));
    for (uint32_t i = 0; i < TXT_LanguageCount; ++i)
        if (TXT_LanguageCodes[i][0] == a && TXT_LanguageCodes[i][1] == b) {
            TXT_RequestedLanguage = i;
            return;
        }
}

void TXT_BeginWorldLoad() { TXT_ActiveLanguage = TXT_RequestedLanguage; }

// The returned text belongs to the entry and is valid only while that entry lives. Null means that
// the entry is not loaded or has no text in the active language.
const char16_t* TXT_GetText(uint32_t key) {
    const TXT_Entry* e = FindEntry(key);
    return e && TXT_ActiveLanguage < TXT_LanguageCount ? e->slots[TXT_ActiveLanguage].text : nullptr;
}

const char* TXT_GetNarrowText(uint32_t key) {
    const TXT_Entry* e = FindEntry(key);
    return e && TXT_ActiveLanguage < TXT_LanguageCount ? e->slots[TXT_ActiveLanguage].narrow : nullptr;
}

// ---------------------------------------------------------------- readers

void* TXT_ReadEntry(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* stream = wor::OpenResource(request->key, "Text entry", reader, header, true);
    if (!stream) return nullptr;
    auto* e = new (std::nothrow) TXT_Entry;
    if (!e) {
        wor::CloseEntry(stream);
        return nullptr;
    }
    e->key = request->key;
    WOR_DataReader r(reader);
    // Limits reads to this resource's payload, so wrong lengths or counts inside it cannot run on
    // into other data.
    r.SetEnd(header.GetPayloadStart() + header.GetPayloadSize());
    uint8_t languages = 0;
    std::u16string discarded;
    // The fields are read in stored order and the chain stops at the first failure. The first
    // string has no use here but must be read to reach the fields behind it.
    bool ok = r.U8(languages) && r.U32(e->textId) && ReadString(r, discarded) && r.U8(e->subtitle) &&
              r.U8(e->pairCount) && ReadPairs(r, e);
    if (ok && languages > TXT_LanguageCount)
        WOR_Log("[TXT] Text entry $k%08X stores %u languages; the records past %u are read and dropped.\n",
                request->key, languages, TXT_LanguageCount);
    // Surplus languages get a null slot. With 34 records, those at index 32 and 33 are read and
    // dropped.
    for (uint32_t i = 0; ok && i < languages; ++i)
        ok = ReadLanguage(r, i < TXT_LanguageCount ? &e->slots[i] : nullptr);
    if (!ok) WOR_Log("[TXT] Text entry $k%08X ends early; what was read is kept.\n", request->key);
    e->priority = 3;
    wor::CloseEntry(stream);
    g_entries.Add(e);
    return e;
}

void* TXT_ReadTextList(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* stream = wor::OpenResource(request->key, "Text list", reader, header);
    if (!stream) return nullptr;
    auto* list = new (std::nothrow) TXT_TextList;
    if (!list) {
        wor::CloseEntry(stream);
        return nullptr;
    }
    list->key = request->key;
    // Sized in full before the first request, because each queued load holds the address of an
    // element and a growing vector would move them.
    list->entries.assign(header.GetEntryCount(), nullptr);
    for (uint32_t i = 0; i < header.GetEntryCount(); ++i) {
        const ResourceEntry* e = header.GetEntry(i);
        // Skipped table entries leave no gap, as entryCount advances only for queued ones. If the
        // second of four is skipped, elements 0 to 2 are used, element 3 stays null and entryCount
        // is 3.
        if (!Requestable(e->key) || (e->flags & ResourceEntry::kPassOver) || !wor::Exists(e->key)) continue;
        wor::QueueLoad(e->key, nullptr, reinterpret_cast<void**>(&list->entries[list->entryCount]), TXT_ReadEntry,
                       "TXT_ReadEntry");
        ++list->entryCount;
    }
    wor::CloseEntry(stream);
    g_lists.Add(list);
    return list;
}

// Must be set before components are read: without a reader their group slots stay null and are not
// requested later.
void TXT_SetDialogGroupReader(loa::LoadCallback reader) { g_dialogGroupReader = reader; }
void TXT_SetDialogResolver(TXT_DialogResolver resolver) { g_dialogResolver = resolver; }

// Constructor and destructor keep the live set in step, so a group is known for exactly as long as
// it exists.
DIAL_Group::DIAL_Group() { g_groups.Add(this); }
DIAL_Group::~DIAL_Group() { g_groups.Remove(this); }
bool DIAL_IsGroup(const void* object) { return g_groups.Has(object); }

void* TXT_ReadComponent(loa::LoadRequest* request) {
    auto* fresh = new (std::nothrow) TXT;
    // The request's user data is the owner. As the new component is passed in as the existing one,
    // NewInstance allocates nothing and only sets that owner.
    auto* c = fresh ? static_cast<TXT*>(fresh->NewInstance(wor::UserData<void>(request), fresh)) : nullptr;
    if (!c) return nullptr;
    StreamReader reader;
    ResourceHeader header;
    if (!MDF_LoadComponentHeader(c, request->key, reader, header, "Text component")) {
        delete c;
        return nullptr;
    }
    WOR_DataReader r(reader);
    r.SetEnd(header.GetPayloadStart() + header.GetPayloadSize());
    uint32_t version = 0, lists = 0, groups = 0;
    // The payload has this leading word only when the component's version is 0. It must be
    // consumed, or the two counts would be read from the wrong place.
    if (c->version == 0) r.U32(version);
    r.U32(lists);
    r.U32(groups);
    MDF_LoadClose(reader);
    c->textLists.clear();
    c->dialogGroups.clear();
    const uint32_t entries = header.GetEntryCount();
    if (entries == 0) return c;
    // The counts name table entries: only as many as the table has.
    const uint32_t l = std::min(lists, entries);
    // Lists come first in the table and groups follow, so groups get only what the lists leave.
    // Counts of 3 lists and 4 groups with 5 entries give 3 and 2.
    const uint32_t g = std::min(groups, entries - l);
    if (l != lists || g != groups)
        WOR_Log("[TXT] Text component $k%08X names %u lists and %u groups for %u entries.\n", request->key, lists,
                groups, entries);
    c->textLists.assign(l, nullptr);
    c->dialogGroups.assign(g, nullptr);
    for (uint32_t i = 0; i < l; ++i)
        Request(header.GetEntry(i)->key, nullptr, reinterpret_cast<void**>(&c->textLists[i]), TXT_ReadTextList,
                "TXT_ReadTextList");
    for (uint32_t i = 0; i < g; ++i) {
        if (g_dialogGroupReader)
            wor::QueueLoad(header.GetEntry(l + i)->key, nullptr, reinterpret_cast<void**>(&c->dialogGroups[i]),
                           g_dialogGroupReader, "DIAL_ReadGroup");
    }
    return c;
}

// ---------------------------------------------------------------- entries and lists

TXT_Entry* TXT_CheckedEntry(void* object) { return g_entries.Checked(static_cast<TXT_Entry*>(object)); }

const TXT_Entry* TXT_FindEntry(uint32_t key) { return FindEntry(key); }

void TXT_DestroyEntry(TXT_Entry* e) {
    if (!e) return;
    for (TXT_LanguageSlot& s : e->slots) {
        // The block was allocated as char and also holds the narrow copy, so it is freed once,
        // through a char pointer.
        delete[] reinterpret_cast<char*>(s.text);
        if (s.voice && s.voice != TXT_NoVoice()) SND_ReleaseSoundData(s.voice);
        ANI_TrackListRelease(s.animations[0], 0);
        ANI_TrackListRelease(s.animations[1], 0);
    }
    if (e->firstStrings) {
        // A pair's block always starts at its first-string pointer.
        for (uint32_t i = 0; i < e->pairCount; ++i) delete[] e->firstStrings[i];
        delete[] e->firstStrings;
    }
    delete e;
}

// Gives up one reference. The entry leaves the live set before it is destroyed, so that its
// address no longer passes as an entry.
void TXT_ReleaseEntry(TXT_Entry* e) {
    if (!e || !wor::Release(e) || !g_entries.Has(e)) return;
    g_entries.Remove(e);
    TXT_DestroyEntry(e);
}

// Expects that the caller has already released the list itself. Entries lose only this list's
// reference and survive if another list still holds them.
void TXT_DestroyTextList(TXT_TextList* list) {
    if (!list) return;
    g_lists.Remove(list);
    for (TXT_Entry* e : list->entries) TXT_ReleaseEntry(e);
    delete list;
}

// Collects each different first string of the list once, in order of appearance: "A", "B", "A"
// gives two. The result points into the entries' own blocks, so it is valid only while those
// entries live.
void TXT_BuildDistinct(TXT_TextList* list) {
    list->distinct.clear();
    bool clamped = false;
    for (const TXT_Entry* e : list->entries) {
        if (!g_entries.Has(e) || !e->firstStrings) continue;
        for (uint32_t i = 0; i < e->pairCount; ++i) {
            const char16_t* s = e->firstStrings[i];
            if (!s) continue;
            bool seen = false;
            for (const char16_t* d : list->distinct) seen = seen || SameString(d, s);
            if (seen) continue;
            // Checked after the duplicate test, so only a string that is really new marks the list
            // as clamped.
            if (list->distinct.size() >= TXT_MaxDistinctStrings) {
                clamped = true;
                continue;
            }
            list->distinct.push_back(s);
        }
    }
    if (clamped)
        WOR_Log("[TXT] Text list $k%08X has more than %u distinct strings; the first %u are kept.\n", list->key,
                TXT_MaxDistinctStrings, TXT_MaxDistinctStrings);
    list->distinctCount = static_cast<uint8_t>(list->distinct.size());
}

// ---------------------------------------------------------------- component

TXT::TXT() {
    typeKey = kTextType;
    // The payload sizes fix what the maps hold: a pointer to the entry in one, the key of its
    // group in the other. Inserts pass the address of such a value.
    entriesByKey.Init(sizeof(void*), kKeyMapGrowth, false);
    groupByKey.Init(sizeof(uint32_t), kKeyMapGrowth, false);
}

TXT::~TXT() = default;

MDF* TXT_NewPrototype() { return new (std::nothrow) TXT; }

void DIAL_RegisterLibrary();  // the dialog library's, in the script libraries
void TXT::RegisterScriptLibrary() { DIAL_RegisterLibrary(); }

MDF* TXT::NewInstance(void* newOwner, MDF* existing) {
    TXT* c = existing ? static_cast<TXT*>(existing) : new (std::nothrow) TXT;
    if (c) c->owner = newOwner;
    return c;
}

MDF* TXT::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* c = static_cast<TXT*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    c->textLists = textLists;
    c->dialogGroups = dialogGroups;
    // The clone shares lists and groups with the source. Each copied pointer needs a reference of
    // its own, since Unregister releases one for every component.
    for (TXT_TextList* l : c->textLists)
        if (l) wor::AddRef(l);
    for (DIAL_Group* g : c->dialogGroups)
        if (g) wor::AddRef(g);
    c->RebuildKeyMaps();
    return c;
}

void TXT::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    wor::QueueLoad(key, newOwner, reinterpret_cast<void**>(destination), TXT_ReadComponent, "TXT_ReadComponent");
}

// The entry map points to entries the groups own, so it has to be rebuilt whenever dialogGroups
// changes. Null groups are passed over.
void TXT::RebuildKeyMaps() {
    entriesByKey.Free();
    groupByKey.Free();
    entriesByKey.Init(sizeof(void*), kKeyMapGrowth, false);
    groupByKey.Init(sizeof(uint32_t), kKeyMapGrowth, false);
    for (const DIAL_Group* g : dialogGroups) {
        if (!g) continue;
        for (const auto& [key, entry] : g->entries) {
            entriesByKey.Insert(key, &entry);
            groupByKey.Insert(key, &g->key);
        }
    }
}

// The order matters: wrong kinds are dropped before RebuildKeyMaps reads the groups, and the
// resolver runs once the maps are complete. The component joins its world's list last.
void TXT::OnLoaded() {
    bool dropped = false;
    for (TXT_TextList*& l : textLists) {
        l = g_lists.Checked(l, &dropped);
        if (l) CheckList(l, dropped);
    }
    for (DIAL_Group*& g : dialogGroups) g = g_groups.Checked(g, &dropped);
    if (dropped) WOR_Log("[TXT] A key of a text component names a resource of another kind; it is not used.\n");
    RebuildKeyMaps();
    if (g_dialogResolver) g_dialogResolver(this);
    if (World* w = WorldOf(this)) w->textComponents.push_back(this);
}

void TXT::Reinit() {
    MDF_ReinitBase(this);
    // Clears the contexts of every owner, including the ownerless one. DIAL_DefaultContext returns
    // null until a context is created again.
    DestroyContexts(nullptr, true);
}

void TXT::Unregister(bool deleteSelf) {
    // Everything below runs only for the last reference; until then the component stays intact.
    if (!wor::Release(this)) return;
    for (TXT_TextList* l : textLists)
        if (l && wor::Release(l) && g_lists.Has(l)) TXT_DestroyTextList(l);
    std::vector<TXT_TextList*>().swap(textLists);
    // Deleting a group also takes it out of the live set through its destructor.
    for (DIAL_Group* g : dialogGroups)
        if (g && wor::Release(g)) delete g;
    std::vector<DIAL_Group*>().swap(dialogGroups);
    DestroyContexts(this, false);
    entriesByKey.Free();
    groupByKey.Free();
    if (World* w = WorldOf(this)) {
        auto& v = w->textComponents;
        // Without this the world's list would keep a pointer to the component after it is deleted.
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

// ---------------------------------------------------------------- world-load preparation

void TXT_PrefetchVoices(TXT* c) {
    // An active index out of range falls back to slot 0 here, while the text lookups return null
    // for it. TXT_BeginWorldLoad has to run first, or the voices of the previous language are
    // fetched.
    const uint32_t lang = TXT_ActiveLanguage < TXT_LanguageCount ? TXT_ActiveLanguage : 0;
    auto prefetch = [lang](const TXT_Entry* e) {
        if (!e) return;
        SND_SoundData* v = e->slots[lang].voice;
        if (v && v != TXT_NoVoice()) SND_PrefetchSoundData(v);
    };
    for (const TXT_TextList* l : c->textLists)
        if (l)
            for (const TXT_Entry* e : l->entries) prefetch(e);
    // Asked for only when there are groups: most text components have none.
    loa::Interface* loader = c->dialogGroups.empty() ? nullptr : loa::GetInterface();
    for (const DIAL_Group* g : c->dialogGroups) {
        if (!g) continue;
        for (const TXT_Entry* e : g->texts) {
            prefetch(e);
            if (loa::ReadHook hook = loader ? loader->GetReadHook() : nullptr)
                if (hook(1, 0) != 0) hook(0, 0);
        }
    }
}

void TXT_BuildDistinctStrings(TXT* c) {
    for (TXT_TextList* l : c->textLists)
        if (l && l->entryCount != 0) TXT_BuildDistinct(l);
}

// ---------------------------------------------------------------- dialog system

DIAL_Context::DIAL_Context() { enables.Init(sizeof(int32_t), kKeyMapGrowth, false); }

// A context with the all flag sees its owner's current group list, not a copy. The static empty
// list gives an ownerless context something a reference can be returned to.
const std::vector<DIAL_Group*>& DIAL_Context::Files() const {
    static const std::vector<DIAL_Group*> kNone;
    if (!all) return files;
    return owner ? owner->dialogGroups : kNone;
}

void DIAL_InitSystem() {
    // Old contexts and arrays go first, so the system can be initialized again. With the context
    // list empty, the call at the end creates a new ownerless context instead of returning an
    // existing one.
    DestroyContexts(nullptr, true);
    g_dialog.entries.Free();
    g_dialog.timers.Free();
    g_dialog.entries.Init(sizeof(void*), kKeyMapGrowth, false);
    g_dialog.timers.Init(sizeof(DIAL_EntryState), kKeyMapGrowth, false);
    g_dialog.ready = true;
    DIAL_CreateContext(nullptr);
}

void DIAL_UpdateSystem(float frameTime) {
    if (!g_dialog.ready) return;
    for (uint32_t i = 0; i < g_dialog.timers.Count(); ++i) {
        auto* t = static_cast<DIAL_EntryState*>(g_dialog.timers.GetPayload(i));
        // Timers stop at 0 exactly: 0.05 seconds left with a frame of 0.1 gives 0, not -0.05.
        // Those at 0 or below are left alone.
        if (t->timer > 0.0f) t->timer = std::max(0.0f, t->timer - frameTime);
    }
}

void DIAL_ShutdownSystem() {
    g_dialog.entries.Free();
    g_dialog.timers.Free();
    DestroyContexts(nullptr, true);
    std::vector<DIAL_Context*>().swap(g_dialog.contexts);
    g_dialog.ready = false;
}

DIAL_Context* DIAL_CreateContext(TXT* owner) {
    // Without an owner no second context is made while any exists; the caller gets the first one.
    if (!owner && !g_dialog.contexts.empty()) return g_dialog.contexts[0];
    auto* c = new (std::nothrow) DIAL_Context;
    if (!c) return nullptr;
    c->owner = owner;
    g_dialog.contexts.push_back(c);
    return c;
}

DIAL_Context* DIAL_CreateContext(TXT* owner, const uint32_t* keys, uint32_t count) {
    if (!owner) return DIAL_CreateContext(nullptr);
    auto* c = new (std::nothrow) DIAL_Context;
    if (!c) return nullptr;
    c->owner = owner;
    // With the flag off, Files returns the selection made below. It follows the order of the keys,
    // and keys that match no group of the owner are left out without notice.
    c->all = false;
    for (uint32_t i = 0; keys && i < count; ++i)
        for (DIAL_Group* g : owner->dialogGroups)
            if (g && g->key == keys[i]) {
                c->files.push_back(g);
                break;
            }
    g_dialog.contexts.push_back(c);
    return c;
}

void DIAL_DestroyContext(DIAL_Context* context) {
    // The ownerless context cannot be destroyed through this call. As it stands at index 0,
    // filling the freed place with the last context does not displace it.
    if (!context || !context->owner) return;
    auto& v = g_dialog.contexts;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == context) {
            delete context;
            v[i] = v.back();
            v.pop_back();
            return;
        }
}

// Only compares addresses, so a pointer to a context that is already destroyed can be passed.
bool DIAL_IsContext(const void* p) {
    if (!p) return false;
    for (const DIAL_Context* c : g_dialog.contexts)
        if (c == p) return true;
    return false;
}

DIAL_Context* DIAL_DefaultContext() { return g_dialog.contexts.empty() ? nullptr : g_dialog.contexts[0]; }

uint32_t DIAL_ContextCount() { return static_cast<uint32_t>(g_dialog.contexts.size()); }

// Returns a copy, so changes must be written back with DIAL_SetEntryState. An unknown key gives a
// default state, which only the exists flag tells apart from a stored one.
DIAL_EntryState DIAL_GetEntryState(uint32_t key, bool* exists) {
    const auto* t = g_dialog.ready ? static_cast<const DIAL_EntryState*>(g_dialog.timers.Find(key)) : nullptr;
    if (exists) *exists = t != nullptr;
    return t ? *t : DIAL_EntryState{};
}

void DIAL_SetEntryState(uint32_t key, const DIAL_EntryState& state) {
    if (g_dialog.ready) g_dialog.timers.Insert(key, &state);
}

int32_t DIAL_GetEntryStateBits(uint32_t key) { return DIAL_GetEntryState(key).bits; }

void DIAL_SetEntryStateBits(uint32_t key, int32_t bits) {
    // Reads the whole state, changes one field and writes it back, so that setting the bits keeps
    // a running timer. DIAL_SetTimer keeps the bits in the same way.
    DIAL_EntryState s = DIAL_GetEntryState(key);
    s.bits = bits;
    DIAL_SetEntryState(key, s);
}

void DIAL_SetTimer(uint32_t key, float seconds) {
    DIAL_EntryState s = DIAL_GetEntryState(key);
    s.timer = seconds;
    DIAL_SetEntryState(key, s);
}

float DIAL_GetTimer(uint32_t key) { return DIAL_GetEntryState(key).timer; }

void DIAL_AddGlobalEntry(uint32_t key, void* entry) {
    // The array stores the pointer itself, hence the address of the parameter. The entry is not
    // owned, so it must be removed before it is freed.
    if (g_dialog.ready) g_dialog.entries.Insert(key, &entry);
}

void DIAL_RemoveGlobalEntry(uint32_t key, const void* entry) {
    // Only the entry that is there: another file's entry of that key stays.
    if (DIAL_FindGlobalEntry(key) == entry) g_dialog.entries.Remove(key);
}

uint32_t DIAL_GlobalEntryCount() { return g_dialog.ready ? g_dialog.entries.Count() : 0; }

void* DIAL_GlobalEntryAt(uint32_t index) {
    // The count is 0 while the system is not ready, so this test covers that case too.
    if (index >= DIAL_GlobalEntryCount()) return nullptr;
    return *static_cast<void* const*>(g_dialog.entries.GetPayload(index));
}

void* DIAL_FindGlobalEntry(uint32_t key) {
    if (!g_dialog.ready) return nullptr;
    void* const* p = static_cast<void* const*>(g_dialog.entries.Find(key));
    return p ? *p : nullptr;
}
