#include "modifiers/physics/ActionTables.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "anim/actions/DataTree.h"
#include "anim/animation/TrackListPlay.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "world/WorldServices.h"

namespace {

constexpr uint32_t kMaxPlaylistItems = 4096;
constexpr uint8_t kTreeFollows = 3;

bool Refuse(uint32_t key, const char* what, const char* why) {
    std::fprintf(stderr, "[Anim] %s %08X refused: %s\n", what, key, why);
    return false;
}

void QueueList(uint32_t key, ANI_TrackList** slot) {
    // The null key and -1 request nothing.
    if (key == 0 || key == 0xFFFFFFFFu) return;
    if (loa::LoadCallback loader = ANI_TrackListLoader())
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(slot), loader, "ANI_TrackListLoad");
}

}  // namespace

bool ACT_ReadAnimTable(StreamReader& r, ACT_AnimTable& t, uint32_t key) {
    const char* what = "animation table";
    uint8_t first[2];
    if (!r.ReadExact(first, 2)) return Refuse(key, what, "no head");
    uint32_t version = 0;
    uint8_t kind = first[0], count = first[1];
    if (first[0] == 0xC0 && first[1] == 0xDE) {
        uint32_t word;
        if (!r.ReadU32(word) || !r.ReadU8(kind) || !r.ReadU8(count)) return Refuse(key, what, "head cut");
        version = word & 0xFF;
    }
    if (count > ACT_MaxItems) return Refuse(key, what, "more than 16 entries");
    uint8_t flag = 0;
    if (version == 0 && !r.Skip(2)) return Refuse(key, what, "head cut");
    if (version >= 2 && !r.ReadU8(flag)) return Refuse(key, what, "head cut");
    if (version >= 3 && !r.Skip(4)) return Refuse(key, what, "head cut");
    t.itemCount = 0;
    t.loopItem = kind;
    t.flags = flag;
    t.version = uint8_t(version);
    // Lists are asked for once the whole table was read: a refused table
    // leaves no request writing into it.
    uint32_t listKeys[ACT_MaxItems] = {};
    for (uint32_t i = 0; i < count; ++i) {
        ACT_Item& it = t.items[i];
        uint32_t listKey;
        uint16_t subCount;
        if (!r.ReadU32(listKey) || !r.ReadU16(subCount)) return Refuse(key, what, "entry cut");
        const uint32_t subBytes = version == 0 ? 8 : 6;
        if (uint64_t(subCount) * subBytes > r.Remaining()) return Refuse(key, what, "sub-entries past the data");
        if (subCount) {
            it.transitions = static_cast<ACT_Transition*>(std::calloc(subCount, sizeof(ACT_Transition)));
            if (!it.transitions) return Refuse(key, what, "out of memory");
        }
        it.transitionCount = subCount;
        for (uint32_t s = 0; s < subCount; ++s) {
            uint16_t a, b;
            uint8_t c, d;
            if (!r.ReadU16(a) || !r.ReadU16(b) || !r.ReadU8(c) || !r.ReadU8(d) || (version == 0 && !r.Skip(2)))
                return Refuse(key, what, "sub-entry cut");
            it.transitions[s] = ACT_Transition{int16_t(a), int16_t(b), c, d};
        }
        uint8_t third = 0, fourth, fifth, sixth;
        if (!r.ReadU16(it.customBits) || (version >= 4 && !r.ReadU8(third)) || !r.ReadU8(fourth) || !r.ReadU8(fifth))
            return Refuse(key, what, "entry values cut");
        it.frameRange = third;
        it.repeatCount = fourth;
        it.blendFrames = fifth;
        if (version >= 1) {
            if (!r.ReadU8(sixth) || !r.ReadF32(it.frequency)) return Refuse(key, what, "entry values cut");
        } else {
            uint8_t hundredths;
            if (!r.ReadU8(hundredths) || !r.ReadU8(sixth)) return Refuse(key, what, "entry values cut");
            it.frequency = float(hundredths) * 0.01f;
        }
        it.spare = sixth;
        t.itemCount = uint8_t(i + 1);
        listKeys[i] = listKey;
        if (version >= 55) {
            uint8_t treeKind;
            if (!r.ReadU8(treeKind)) return Refuse(key, what, "tree kind cut");
            if (treeKind == kTreeFollows) {
                it.subTree = new DataTree;
                if (!it.subTree->Load(r, version, key)) return Refuse(key, what, "its data tree");
            }
        }
    }
    for (uint32_t i = 0; i < count; ++i) QueueList(listKeys[i], &t.items[i].trackList);
    return true;
}

bool ACT_ReadPlaylist(StreamReader& r, ACT_Playlist& p, uint32_t key) {
    const char* what = "playlist";
    uint32_t kind, count;
    if (!r.ReadU32(kind) || !r.ReadU32(count)) return Refuse(key, what, "head cut");
    if (count > kMaxPlaylistItems || uint64_t(count) * 8 > r.Remaining()) return Refuse(key, what, "items past the data");
    p.kind = kind;
    p.items.resize(count);
    std::vector<uint32_t> listKeys(count);
    for (uint32_t n = 0; n < count; ++n)
        if (!r.ReadU32(listKeys[n]) || !r.ReadU32(p.items[n].repeatCount)) return Refuse(key, what, "item cut");
    uint32_t loop = 1, firstItem = 0xFFFFFFFFu;
    if (!r.ReadU32(loop) || (kind == 1 && !r.ReadU32(firstItem))) return Refuse(key, what, "tail cut");
    p.loop = loop;
    p.firstItem = int32_t(firstItem);
    // A first item past the items names none.
    if (p.firstItem >= int32_t(count)) p.firstItem = -1;
    // Other kinds have no definition: the playlist counts as empty.
    if (kind > 1) p.items.clear();
    for (size_t n = 0; n < p.items.size(); ++n) QueueList(listKeys[n], &p.items[n].trackList);
    return true;
}

void* ACT_AnimTableLoad(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* s = wor::OpenResource(request->key, "Action", reader, header);
    if (!s) return nullptr;
    ACT_Action* a = ACT_NewAction();
    const bool ok = a && ACT_ReadAnimTable(reader, *a, request->key);
    wor::CloseEntry(s);
    if (!ok) {
        ACT_ActionDestroy(a);
        return nullptr;
    }
    return a;
}

void* ACT_PlaylistLoad(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* s = wor::OpenResource(request->key, "Playlist", reader, header);
    if (!s) return nullptr;
    ACT_Playlist* p = ACT_NewPlaylist();
    const bool ok = p && ACT_ReadPlaylist(reader, *p, request->key);
    wor::CloseEntry(s);
    if (!ok) {
        delete p;
        return nullptr;
    }
    return p;
}

void ACT_InstallTableReaders() { ACT_SetResourceReaders({&ACT_AnimTableLoad, &ACT_PlaylistLoad}); }
