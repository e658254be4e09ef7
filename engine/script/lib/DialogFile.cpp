// Dialog files: reading every stored version, resolution with the
// component that holds them, lookups and release.

#include <algorithm>
#include <cstring>
#include <new>

#include "bigfile/LiveSet.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "script/vm/Trigger.h"
#include "script/vm/TriggerRun.h"
#include "script/lib/Dialog.h"
#include "world/DataReader.h"
#include "world/WorldLog.h"
#include "world/WorldServices.h"

namespace {

// Turns stored dialog files into linked entries in two stages. DIAL_ReadDialogFile reads the
// entries with plain keys, asks for their texts and adds the file to the live set;
// DIAL_ResolveComponent later turns keys into pointers, resolves triggers and publishes global
// entries. The live set lets other code tell a dialog file from other groups before casting. The
// file owns its entries, and its destructor takes back what resolution published.
LOA_LiveSet<DIAL_DialogFile> g_files;

// These bits describe the object in memory. They are cleared on reading, since a stored one would
// make resolution skip that entry's lists or triggers.
constexpr uint32_t kLoadStateBits = DIAL_ListsResolved | DIAL_ConditionResolved | DIAL_ActionResolved;

bool ReadKeys(WOR_DataReader& r, uint32_t count, DIAL_EntryList& list) {
    // Sized before reading, so the count is the stored one; on false the caller drops the entry.
    list.keys.assign(count, 0);
    for (uint32_t& k : list.keys)
        if (!r.U32(k)) return false;
    return true;
}

bool ReadFlags(WOR_DataReader& r, int32_t* flags) {
    for (int i = 0; i < 8; ++i) {
        uint32_t w = 0;
        if (!r.U32(w)) return false;
        // A stored 0xFFFFFFFF becomes -1, which is DIAL_NoFlag and ends the list.
        flags[i] = int32_t(w);
    }
    return true;
}

bool ReadEntry(WOR_DataReader& r, uint32_t v, DIAL_Entry& e) {
    uint8_t counts[5] = {0, 0, 0, 0, 0};  // category, enables, disables, children, variants
    if (!r.U32(e.key)) return false;
    if (v > 7 && !r.U32(e.number)) return false;
    // Four counts sit together in each version; the fifth, for variants, is a byte of its own from
    // version 6 on.
    if (!r.U32(e.flags) || !r.Bytes(counts, 4)) return false;
    if (v > 5 && !r.U8(counts[4])) return false;
    e.category = counts[0];
    if (!r.F32(e.delay)) return false;
    e.flags &= ~kLoadStateBits;
    // Before version 7 each text key is followed by another word, so the four texts take 32 bytes
    // instead of 16.
    for (uint32_t& t : e.texts)
        if (!r.U32(t) || (v < 7 && !r.Skip(4))) return false;
    if (!ReadKeys(r, counts[1], e.enables) || !ReadKeys(r, counts[2], e.disables) ||
        !ReadKeys(r, counts[3], e.children))
        return false;
    if (v > 5) {
        if (!ReadKeys(r, counts[4], e.variants)) return false;
        // Four more bytes, found only in version 6 and only for entries that cannot be selected;
        // missing them would shift each later field.
        if (v < 7 && (e.flags & DIAL_NotSelectable) && !r.Skip(4)) return false;
    }
    // 64 bytes up to version 5, 72 from version 6 on.
    if (!r.Skip(64) || (v > 5 && !r.Skip(8))) return false;
    uint32_t forbidden = 0, required = 0;
    if (!r.U32(forbidden) || !r.U32(required)) return false;
    e.forbiddenFlag = int32_t(forbidden);
    e.requiredFlag = int32_t(required);
    if (v > 4) {
        if (!ReadFlags(r, e.flagsToClear) || !ReadFlags(r, e.flagsToSet)) return false;
    } else {
        // Up to version 4 there is one flag of each kind. The other seven slots keep DIAL_NoFlag
        // from the constructor, so the lists end after it.
        uint32_t clear = 0, set = 0;
        if (!r.U32(clear) || !r.U32(set)) return false;
        e.flagsToClear[0] = int32_t(clear);
        e.flagsToSet[0] = int32_t(set);
    }
    if (!r.U32(e.spare)) return false;
    // Older versions hold no triggers, and the entry keeps the cleared ones. The loader reads from
    // the underlying reader, so the state of r is checked first.
    if (v >= 4) {
        if (!r.Ok() || !SCR_TriggerLoad(&e.condition, r.Reader(), "DIAL condition") ||
            !SCR_TriggerLoad(&e.action, r.Reader(), "DIAL action"))
            return false;
    }
    if (v > 4 && (!r.U16(e.user0) || !r.U16(e.user1))) return false;
    return true;
}

// The distinct text keys of the file's entries, without 0 and the null key.
std::vector<uint32_t> TextKeys(const DIAL_DialogFile* f) {
    std::vector<uint32_t> keys;
    for (const DIAL_Entry* e : f->all)
        for (uint32_t t : e->texts)
            if (t != 0 && t != DIAL_NullKey && std::find(keys.begin(), keys.end(), t) == keys.end())
                keys.push_back(t);
    return keys;
}

// Requested while the file is read, so that they arrive in the same pass
// as the file; the slots are sized first and never move.
void RequestTexts(DIAL_DialogFile* f) {
    const std::vector<uint32_t> keys = TextKeys(f);
    f->texts.assign(keys.size(), nullptr);
    // Keys of .obj resources are not asked for; their slots stay null.
    for (size_t i = 0; i < keys.size(); ++i)
        if (!wor::HasExtension(keys[i], ".obj"))
            wor::QueueLoad(keys[i], nullptr, reinterpret_cast<void**>(&f->texts[i]), TXT_ReadEntry,
                           "TXT_ReadEntry");
}

void ResolveLists(const TXT* k, DIAL_Entry* e) {
    for (DIAL_EntryList* l : {&e->enables, &e->disables, &e->children, &e->variants}) {
        // entries runs parallel to keys, with null for a key not found. Closing the gaps would
        // change the indices that the choice words record.
        l->entries.assign(l->keys.size(), nullptr);
        for (size_t i = 0; i < l->keys.size(); ++i) l->entries[i] = DIAL_FindEntry(k, l->keys[i]);
    }
    // Set even when some keys found nothing, so those are not looked up again.
    e->flags |= DIAL_ListsResolved;
}

}  // namespace

DIAL_Entry::DIAL_Entry() {
    for (int i = 0; i < 8; ++i) flagsToClear[i] = flagsToSet[i] = DIAL_NoFlag;
    SCR_TriggerClear(&condition);
    SCR_TriggerClear(&action);
}

DIAL_DialogFile::~DIAL_DialogFile() {
    // Comes first, so that DIAL_IsDialogFile no longer accepts the file while its parts are
    // released.
    g_files.Remove(this);
    for (TXT_Entry* t : texts) TXT_ReleaseEntry(t);
    for (DIAL_Entry* e : all) {
        // The entry must leave the global table before the delete, or lookups would return a freed
        // pointer.
        if (e->flags & DIAL_Global) DIAL_RemoveGlobalEntry(e->key, e);
        delete e;
    }
}

bool DIAL_IsDialogFile(const void* object) { return g_files.Has(object); }

void* DIAL_ReadDialogFile(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* stream = wor::OpenResource(request->key, "Dialog file", reader, header);
    if (!stream) return nullptr;
    auto* f = new (std::nothrow) DIAL_DialogFile;
    if (!f) {
        wor::CloseEntry(stream);
        return nullptr;
    }
    f->key = request->key;
    f->flags = DIAL_FileUnresolved;
    if (header.GetPayloadSize() != 0) {
        WOR_DataReader r(reader);
        // Bounds reading to this resource's payload, so a wrong count inside it cannot run on into
        // other data.
        r.SetEnd(header.GetPayloadStart() + header.GetPayloadSize());
        uint32_t count = 0, groups = 0;
        bool ok = r.U32(f->version) && r.U32(count) && (f->version >= 7 || r.U32(groups));
        // The count is not trusted: entries are read while the data lasts.
        for (uint32_t i = 0; ok && i < count; ++i) {
            auto* e = new (std::nothrow) DIAL_Entry;
            ok = e != nullptr && ReadEntry(r, f->version, *e);
            if (!ok) {
                // The entry that failed is dropped and the complete ones before it are kept. When
                // the allocation itself failed, e is null and the delete does nothing.
                delete e;
                break;
            }
            f->all.push_back(e);
            f->entries.emplace_back(e->key, e);
        }
        if (ok && (f->version == 2 || f->version == 3)) ok = r.Skip(4);
        // Widened before multiplying: 0x40000000 groups would wrap to 0 bytes in 32 bits.
        if (ok && f->version < 7) ok = r.Skip(uint64_t(groups) * 4);
        if (!ok)
            WOR_Log("[DIAL] Dialog file $k%08X ends early: %u of %u entries are kept.\n", request->key,
                    uint32_t(f->all.size()), count);
    }
    wor::CloseEntry(stream);
    // The entries must be complete here, since the text slots are sized from their keys and the
    // pending loads hold the slots' addresses.
    RequestTexts(f);
    g_files.Add(f);
    return f;
}

DIAL_Entry* DIAL_FindEntry(const TXT* k, uint32_t key) {
    void* found = nullptr;
    if (k)
        if (void* const* p = static_cast<void* const*>(k->entriesByKey.Find(key))) found = *p;
    // The component's own table wins over the global one, which also serves a null component.
    if (!found) found = DIAL_FindGlobalEntry(key);
    auto* e = static_cast<DIAL_Entry*>(found);
    return e && e->key == key ? e : nullptr;
}

DIAL_DialogFile* DIAL_FileAt(const TXT* k, int32_t rank) {
    if (!k || rank < 0 || size_t(rank) >= k->dialogGroups.size()) return nullptr;
    DIAL_Group* g = k->dialogGroups[size_t(rank)];
    return DIAL_IsDialogFile(g) ? static_cast<DIAL_DialogFile*>(g) : nullptr;
}

void DIAL_ResolveDialogFile(DIAL_DialogFile* f) {
    if (!f) return;
    f->flags &= ~DIAL_FileUnresolved;
    // The texts asked for when the file was read: what is not a text entry
    // is let go.
    for (TXT_Entry*& t : f->texts) t = TXT_CheckedEntry(t);
    // Rebuilt from the start, so resolving the file again does not list an entry twice.
    f->selectable.clear();
    for (DIAL_Entry* e : f->all)
        if (!(e->flags & DIAL_NotSelectable)) f->selectable.push_back(e);
    for (DIAL_Entry* e : f->all) {
        // The flag keeps a trigger from being resolved a second time when the component is
        // resolved again.
        if (!(e->flags & DIAL_ConditionResolved)) {
            SCR_TriggerResolve(&e->condition);
            e->flags |= DIAL_ConditionResolved;
        }
        if (!(e->flags & DIAL_ActionResolved)) {
            SCR_TriggerResolve(&e->action);
            e->flags |= DIAL_ActionResolved;
        }
        if (e->flags & DIAL_Global) DIAL_AddGlobalEntry(e->key, e);
    }
}

void DIAL_ResolveComponent(TXT* k) {
    if (!k) return;
    std::vector<DIAL_DialogFile*> files;
    for (DIAL_Group* g : k->dialogGroups)
        if (DIAL_IsDialogFile(g)) files.push_back(static_cast<DIAL_DialogFile*>(g));
    // The lists of all files come before any file is resolved, because that step publishes the
    // global entries: an entry is then findable from outside with its lists already linked. Files
    // may name each other's entries whatever their order, through the component's table.
    for (DIAL_DialogFile* f : files)
        for (DIAL_Entry* e : f->all)
            if (!(e->flags & DIAL_ListsResolved)) ResolveLists(k, e);
    for (DIAL_DialogFile* f : files) DIAL_ResolveDialogFile(f);
}
