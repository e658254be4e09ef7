/*
 * Builds and parses the text names of savegame slots, and turns the client library's callback
 * answers into blocking calls that return true or false. Operations check IsReady, then list the
 * savegames through SlotsList to learn ids and sizes; size queries stop there, while reads, writes
 * and removals go on by id with a listener of their own. The listeners live on the stack and share
 * BaseListener's flag: a callback stores its result and marks the flag, which ends Wait. Reads and
 * writes repeat this until the whole buffer has moved, since one step may carry only part of it.
 */
#include "modules/cloud/CloudSaveSlots.h"

#include <vector>

#include "hv/common/Timer.h"
#include "hv/kestoclient/KestoClient.h"

using namespace hv::kestoclient;

namespace {

// Indexed by SlotKind, so the order must follow the enum. Stored slot names begin with these
// texts; changing one would leave existing slots unfound.
const char16_t* const kKindNames[] = {u"CONFIG", u"CFGUSER", u"PROFILE", u"OPTIONS_PC", u"OPTIONS_MAC", u"WORLD"};
const std::u16string kLevelMark = u"_LEVEL_";

struct SlotEntry {
    std::u16string name;
    uint32_t productId = 0;
    uint32_t savegameId = 0;
    uint32_t size = 0;
};

// One done flag serves all requests of a listener, so they must run one after the other, with
// ClearDone before each further one.
class BaseListener {
public:
    explicit BaseListener(KestoClient* client) : m_client(client) {}
    // An answer that comes after the operation returned reaches nobody.
    ~BaseListener()
    {
        for (uint32_t id : m_requests)
            m_client->Forget(id);
    }
    // The client is handed the listener's address, and a copy's destructor would forget requests
    // the original still waits for.
    BaseListener(const BaseListener&) = delete;
    BaseListener& operator=(const BaseListener&) = delete;

    void MarkDone() { m_done = true; }
    void ClearDone() { m_done = false; }
    uint32_t TakeRequestId()
    {
        const uint32_t id = m_client->GetRequestUniqueId();
        m_requests.push_back(id);
        return id;
    }
    // Pumps until the answer came or the time is up. A request whose answer
    // came without a callback (a refused listing, a closed pipe) ends the
    // wait at once, unanswered.
    bool Wait(uint32_t timeoutMs)
    {
        // Only the newest request is watched; the older ids are kept for the destructor.
        const uint32_t id = m_requests.empty() ? 0 : m_requests.back();
        hv::common::Timer timer(timeoutMs);
        for (;;) {
            if (timer.HasElapsed() || m_done || !m_client->IsPending(id))
                break;
            m_client->Update(1);
        }
        // The flag decides, not the clock: an answer delivered by the last Update counts even if
        // the time has run out by then.
        return m_done;
    }

protected:
    KestoClient* m_client;
    bool m_done = false;
    std::vector<uint32_t> m_requests;
};

class SlotsList final : public BaseListener, public IGetSavegameListListener {
public:
    using BaseListener::BaseListener;
    // Keeps the entries that match the filter, or all of them when no filter is set.
    void OnGetSavegameList(uint32_t, const SavegameInfo* infos, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            const std::u16string name = infos[i].GetName();
            if (filter.empty() || filter == name)
                entries.push_back({name, infos[i].GetProductId(), infos[i].GetSavegameId(), infos[i].GetSize()});
        }
        // Finds the smallest id from 1 up that no listed savegame uses. It checks the whole
        // listing, not just the kept entries, because a slot with another name still occupies its
        // id: with 1, 2 and 4 taken the result is 3.
        uint32_t candidate = 1;
        for (bool used = true; used;) {
            used = false;
            for (uint32_t i = 0; i < count && !used; ++i)
                used = infos[i].GetSavegameId() == candidate;
            if (used)
                ++candidate;
        }
        freeSavegameId = candidate;
        MarkDone();
    }
    // True when the listing came; found when it kept an entry too.
    bool List(const std::u16string& slotName, uint32_t waitMs)
    {
        filter = slotName;
        m_client->GetSavegameList(TakeRequestId(), this, CloudSaveSlots::kProductId);
        return Wait(waitMs);
    }

    std::u16string filter;
    std::vector<SlotEntry> entries;
    uint32_t freeSavegameId = 0;
};

class SlotLoad final : public BaseListener, public IGetSavegameReaderListener, public ISavegameReadListener {
public:
    using BaseListener::BaseListener;
    // A reader that arrives with an error is closed here and never stored, so ReadNamed sees a
    // null reader as failure.
    void OnGetSavegameReader(uint32_t, int32_t error, SavegameReader* r) override
    {
        if (error == 0)
            reader = r;
        else if (r != nullptr)
            r->Close();
        MarkDone();
    }
    void OnSavegameRead(uint32_t, uint32_t count) override
    {
        bytes = count;
        MarkDone();
    }
    SavegameReader* reader = nullptr;
    uint32_t bytes = 0;
};

class SlotSave final : public BaseListener, public IGetSavegameWriterListener, public ISavegameWriteListener {
public:
    using BaseListener::BaseListener;
    void OnGetSavegameWriter(uint32_t, int32_t error, SavegameWriter* w) override
    {
        if (error == 0)
            writer = w;
        else if (w != nullptr)
            w->Close(true);
        MarkDone();
    }
    void OnSavegameWrite(uint32_t, uint32_t count) override
    {
        bytes = count;
        MarkDone();
    }
    SavegameWriter* writer = nullptr;
    uint32_t bytes = 0;
};

class SlotRemove final : public BaseListener, public IRemoveSavegameListener {
public:
    using BaseListener::BaseListener;
    void OnRemoveSavegame(uint32_t, int32_t error) override
    {
        result = error == 0;
        MarkDone();
    }
    bool result = false;
};

std::u16string Text(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

} // namespace

// A kind outside 0 to 5, kSlotNone included, yields a prefix that ParseSlotKind does not
// recognise.
std::u16string SlotKindName(int32_t kind)
{
    if (kind < 0 || kind > 5)
        return u"ERROR";
    return kKindNames[kind];
}

std::u16string MakeSlotName(const char16_t* name, int32_t kind) { return SlotKindName(kind) + u"_" + Text(name); }

// Name "bob" and key "3" give "WORLD_bob_LEVEL_3". A null name or key counts as empty.
std::u16string MakeWorldSlotName(const char16_t* name, const char* levelKey)
{
    std::u16string key;
    // Key bytes are widened with their sign: ASCII stays as it is, but byte 0xE9 becomes 0xFFE9.
    // Slots are found by exact name, so another widening would miss those already stored.
    for (const char* p = levelKey; p != nullptr && *p != 0; ++p)
        key += static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(*p)));
    return u"WORLD_" + Text(name) + kLevelMark + key;
}

int32_t ParseSlotKind(const std::u16string& slotName)
{
    for (int32_t kind = 0; kind <= 5; ++kind) {
        const std::u16string text = kKindNames[kind];
        // The underscore must follow the kind directly: "CONFIG_a" is kind 0, while "CONFIGX" and
        // a bare "CONFIG" are none. The size test comes first and keeps the index in range.
        if (slotName.size() > text.size() && slotName.compare(0, text.size(), text) == 0 &&
            slotName[text.size()] == u'_')
            return kind;
    }
    return kSlotNone;
}

// On failure kind is kSlotNone and namePart is left untouched.
bool ParseSlotName(const std::u16string& slotName, int32_t& kind, std::u16string& namePart)
{
    kind = ParseSlotKind(slotName);
    if (kind == kSlotNone)
        return false;
    const size_t start = SlotKindName(kind).size() + 1;
    size_t end = slotName.size();
    // World names end at the level mark: in "WORLD_bob_LEVEL_3" start is 6 and the mark is at 9,
    // leaving "bob". A mark before start shares the kind's own underscore, as in "WORLD_LEVEL_3",
    // and is ignored, so the name there is "LEVEL_3".
    if (kind == kSlotWorld) {
        const size_t mark = slotName.find(kLevelMark);
        if (mark != std::u16string::npos && mark >= start)
            end = mark;
    }
    namePart = slotName.substr(start, end - start);
    return true;
}

bool CloudSaveSlots::IsReady() const { return m_client != nullptr && m_usable && m_client->IsUsable(); }

// outSize may be null and is written only on success.
bool CloudSaveSlots::SizeOf(const std::u16string& slotName, uint32_t* outSize)
{
    if (!IsReady())
        return false;
    SlotsList list(m_client);
    if (!list.List(slotName, m_waitMs) || list.entries.empty())
        return false;
    if (outSize != nullptr)
        *outSize = list.entries.front().size;
    return true;
}

bool CloudSaveSlots::GetSlotSize(const char16_t* name, int32_t kind, uint32_t* outSize)
{
    return SizeOf(MakeSlotName(name, kind), outSize);
}

bool CloudSaveSlots::GetWorldSlotSize(const char16_t* name, const char* levelKey, uint32_t* outSize)
{
    return SizeOf(MakeWorldSlotName(name, levelKey), outSize);
}

// False also covers a client that is not ready or a listing that did not come, so it does not
// prove the slot is absent.
bool CloudSaveSlots::WorldSlotExists(const char16_t* name, const char* levelKey)
{
    return SizeOf(MakeWorldSlotName(name, levelKey), nullptr);
}

bool CloudSaveSlots::ReadSlot(const char16_t* name, int32_t kind, void* buffer, uint32_t size)
{
    return ReadNamed(MakeSlotName(name, kind), buffer, size);
}

bool CloudSaveSlots::ReadWorldSlot(const char16_t* name, const char* levelKey, void* buffer, uint32_t size)
{
    return ReadNamed(MakeWorldSlotName(name, levelKey), buffer, size);
}

bool CloudSaveSlots::WriteSlot(const char16_t* name, int32_t kind, const void* buffer, uint32_t size)
{
    return WriteNamed(MakeSlotName(name, kind), buffer, size);
}

bool CloudSaveSlots::WriteWorldSlot(const char16_t* name, const char* levelKey, const void* buffer, uint32_t size)
{
    return WriteNamed(MakeWorldSlotName(name, levelKey), buffer, size);
}

// Succeeds only when size equals the stored size exactly, so callers ask for the size first. A
// failure midway leaves the buffer partly filled.
bool CloudSaveSlots::ReadNamed(const std::u16string& slotName, void* buffer, uint32_t size)
{
    if (!IsReady())
        return false;
    SlotsList list(m_client);
    if (!list.List(slotName, m_waitMs) || list.entries.empty() || list.entries.front().size != size)
        return false;
    SlotLoad load(m_client);
    m_client->GetSavegameReader(load.TakeRequestId(), &load, kProductId, list.entries.front().savegameId);
    if (!load.Wait(m_waitMs) || load.reader == nullptr)
        return false;
    uint32_t remaining = size;
    uint32_t emptySteps = 0;
    while (remaining > 0) {
        load.bytes = 0;
        // The flag is still set from opening the reader or from the previous step; without this
        // Wait would return before the new answer.
        load.ClearDone();
        // With size 100 and 60 bytes read, remaining is 40, so the next step asks for 40 bytes at
        // offset 60, in the savegame and the buffer alike.
        const uint32_t offset = size - remaining;
        load.reader->Read(load.TakeRequestId(), &load, offset, static_cast<uint8_t*>(buffer) + offset, remaining);
        if (!load.Wait(m_waitMs))
            break;
        // A count above what was asked for would wrap the unsigned remaining below zero.
        if (load.bytes > remaining)
            break;
        remaining -= load.bytes;
        // A peer that keeps answering nothing does not hold the game for ever.
        emptySteps = load.bytes == 0 ? emptySteps + 1 : 0;
        // Only consecutive empty steps count; one byte of progress starts the count again.
        if (emptySteps >= kMaxEmptySteps)
            break;
    }
    // Every way out of the loop passes here, so the opened reader is closed after a failed read
    // too.
    load.reader->Close();
    load.reader = nullptr;
    return remaining == 0;
}

bool CloudSaveSlots::WriteNamed(const std::u16string& slotName, const void* buffer, uint32_t size)
{
    if (!IsReady())
        return false;
    SlotsList list(m_client);
    // Without a listing the free id is not known: guessing one could
    // overwrite another slot.
    if (!list.List(slotName, m_waitMs))
        return false;
    // A slot that already has this name keeps its id and is replaced; a new name takes the lowest
    // free id.
    const uint32_t savegameId = !list.entries.empty() ? list.entries.front().savegameId : list.freeSavegameId;
    SlotSave save(m_client);
    m_client->GetSavegameWriter(save.TakeRequestId(), &save, kProductId, savegameId, true);
    if (!save.Wait(m_waitMs) || save.writer == nullptr)
        return false;
    save.writer->SetName(slotName.c_str());
    uint32_t remaining = size;
    uint32_t emptySteps = 0;
    while (remaining > 0) {
        save.bytes = 0;
        save.ClearDone();
        // The writer gets no offset, only the rest of the buffer, so the steps must follow each
        // other in order.
        save.writer->Write(save.TakeRequestId(), &save, static_cast<const uint8_t*>(buffer) + (size - remaining),
                           remaining);
        if (!save.Wait(m_waitMs) || save.bytes > remaining)
            break;
        remaining -= save.bytes;
        emptySteps = save.bytes == 0 ? emptySteps + 1 : 0;
        if (emptySteps >= kMaxEmptySteps)
            break;
    }
    save.writer->Close(true);
    save.writer = nullptr;
    return remaining == 0;
}

// Removes every entry with exactly this name, duplicates included. True needs at least one removal
// and no failed one; after a failure, earlier removals stand.
bool CloudSaveSlots::RemoveWorldSlot(const char16_t* name, const char* levelKey)
{
    if (!IsReady())
        return false;
    const std::u16string slotName = MakeWorldSlotName(name, levelKey);
    SlotsList list(m_client);
    // Lists without a filter and compares names below. The loop walks this one snapshot, which the
    // removals do not change.
    if (!list.List(std::u16string(), m_waitMs))
        return false;
    bool removed = false;
    for (const SlotEntry& entry : list.entries) {
        if (entry.name != slotName)
            continue;
        SlotRemove remove(m_client);
        m_client->RemoveSavegame(remove.TakeRequestId(), &remove, kProductId, entry.savegameId);
        if (!remove.Wait(m_waitMs) || !remove.result)
            return false;
        removed = true;
    }
    return removed;
}

// Removes the name's slots across all kinds and levels: "bob" matches both "PROFILE_bob" and
// "WORLD_bob_LEVEL_3". Names of no known kind are left alone.
bool CloudSaveSlots::RemoveSlotsNamed(const char16_t* name)
{
    if (!IsReady())
        return false;
    const std::u16string wanted = Text(name);
    SlotsList list(m_client);
    if (!list.List(std::u16string(), m_waitMs))
        return false;
    bool removed = false;
    for (const SlotEntry& entry : list.entries) {
        int32_t kind = kSlotNone;
        std::u16string part;
        if (!ParseSlotName(entry.name, kind, part) || part != wanted)
            continue;
        SlotRemove remove(m_client);
        m_client->RemoveSavegame(remove.TakeRequestId(), &remove, kProductId, entry.savegameId);
        // The first failed or unanswered removal ends the run, leaving later matches in place.
        if (!remove.Wait(m_waitMs) || !remove.result)
            return false;
        removed = true;
    }
    return removed;
}
