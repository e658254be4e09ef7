/*
 * Reads lists of object references with transforms from a resource entry and later turns the
 * references into object pointers. SP_Read only stores the raw numbers; OnLoaded resolves them all
 * in one way, as channels when skeletonKey is set and as object keys when it is zero. The channel
 * lookup goes through one function pointer shared by all components, which must be installed
 * before OnLoaded runs for channels to resolve.
 */
#include "world/SavePos.h"

#include <algorithm>
#include <cstdio>

#include "bigfile/LoaRead.h"
#include "kernel/KeyRef.h"
#include "world/EngineTypeRead.h"
#include "world/Object.h"

namespace {

SP_ChannelObjectSource g_channelObject = nullptr;

void DefaultName(SP_List& l, uint32_t index) { std::snprintf(l.name, sizeof l.name, "Save List %u", index); }

}  // namespace

void SP_SetChannelObjectSource(SP_ChannelObjectSource source) { g_channelObject = source; }

SP_SavePos::SP_SavePos() {
    typeKey = SP_TypeKey;
    ResizeLists(SP_DefaultListCount);
}

MDF* SP_CreatePrototype() { return new (std::nothrow) SP_SavePos; }

// Shrinking drops lists from the end, and growing may move the lists in memory, so pointers to
// them do not survive a call. Names count from zero: growing from 2 to 4 adds "Save List 2" and
// "Save List 3".
void SP_SavePos::ResizeLists(uint32_t count) {
    const auto old = static_cast<uint32_t>(lists.size());
    if (count == old) return;
    lists.resize(count);
    for (uint32_t i = old; i < count; ++i) DefaultName(lists[i], i);
    // A resize to zero keeps the vector's capacity; swapping with an empty one gives the memory
    // back.
    if (count == 0) std::vector<SP_List>().swap(lists);
}

void SP_SavePos::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    MDF_Unregister(this);
    // The component may outlive this call when deleteSelf is false, so its memory is given back
    // here instead of being left to the destructor.
    std::vector<uint32_t>().swap(objectRefs);
    std::vector<OBJ*>().swap(objects);
    std::vector<SP_List>().swap(lists);
    if (deleteSelf) delete this;
}

MDF* SP_SavePos::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<SP_SavePos>(newOwner, existing);
}

MDF* SP_SavePos::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<SP_SavePos*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    MDF_CopyBase(this, newOwner, copy);
    copy->objectRefs = objectRefs;
    // Pointers already resolved are copied as they are, so the clone refers to the same objects as
    // its source.
    copy->objects = objects;
    copy->lists = lists;
    return copy;
}

void SP_SavePos::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, SP_Read, "SP_Read");
}

void SP_SavePos::OnLoaded() {
    void* skeleton = skeletonKey ? wor::Find(skeletonKey) : nullptr;
    auto byChannel = [skeleton](uint32_t channel) -> OBJ* {
        return skeleton && g_channelObject ? g_channelObject(skeleton, channel) : nullptr;
    };
    auto byKey = [](uint32_t key) { return ENG_ResolveObjectKey(key, "Save Pos object"); };
    auto one = [&](uint32_t ref) -> OBJ* { return skeletonKey ? byChannel(ref) : byKey(ref); };
    // Keeps objects parallel to objectRefs: an unresolved reference leaves a null at its index
    // instead of shortening the list.
    objects.resize(objectRefs.size());
    for (size_t i = 0; i < objectRefs.size(); ++i) objects[i] = one(objectRefs[i]);
    for (SP_List& l : lists)
        for (SP_Entry& e : l.entries) e.object = one(e.reference);
}

void* SP_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<SP_SavePos>(request, reader, header);
    if (!c) return nullptr;
    uint32_t w = c->version;
    // A header version of 0 means the layout number is stored as the first word of the data; from
    // here on w, not the header's version, decides the layout.
    if (c->version == 0) LOA_ReadU32(reader, w);
    if (w >= 2) LOA_ReadU32(reader, c->skeletonKey);
    uint32_t n = 0;
    LOA_ReadU32(reader, n);
    // Stored counts are outside input: none may claim more than the entry holds.
    n = std::min<uint32_t>(n, reader.Remaining() / 4);
    c->objectRefs.assign(n, 0);
    if (n) LOA_ReadU32Array(reader, c->objectRefs.data(), n);
    uint32_t l = 0;
    LOA_ReadU32(reader, l);
    // The least a list can take: 68 bytes with a name, or 4 for the entry count alone when w is 0.
    // Unnamed lists keep the default names from ResizeLists.
    const uint32_t listBytes = (w != 0 ? SP_NameSize : 0) + 4;
    l = std::min<uint32_t>(l, reader.Remaining() / listBytes);
    c->ResizeLists(l);
    constexpr uint32_t kEntryBytes = 4 + 144;
    for (uint32_t i = 0; i < l; ++i) {
        // The clamp on l counted empty lists only; entries of earlier lists may have used up the
        // bytes, so the room is checked again for each list.
        if (reader.Remaining() < listBytes) {
            c->ResizeLists(i);  // the entry ends here: no list is made of nothing
            break;
        }
        SP_List& list = c->lists[i];
        if (w != 0) {
            char name[SP_NameSize] = {};
            reader.Read(name, SP_NameSize);
            name[SP_NameSize - 1] = 0;
            std::copy(std::begin(name), std::end(name), list.name);
        }
        uint32_t m = 0;
        LOA_ReadU32(reader, m);
        // One entry takes 148 bytes, so with 300 bytes left a stored count of 10 becomes 2.
        m = std::min<uint32_t>(m, reader.Remaining() / kEntryBytes);
        list.entries.assign(m, SP_Entry{});
        for (SP_Entry& e : list.entries) {
            LOA_ReadU32(reader, e.reference);
            LOA_ReadTransform(reader, e.transform, "pt_SPL->pt_SP[j].M");
        }
    }
    MDF_LoadClose(reader);
    return c;
}
