/*
 * Reads stored animation tables and playlists into the records the action trees play. A loader
 * callback opens the resource, lets a reader decode and check it, closes the stream and returns
 * the record, or null when the data was refused. The readers collect the track list keys while
 * decoding and queue those loads last, each aimed at a slot inside the record, so the record has
 * to stay in place while they are pending.
 */
#include "modifiers/physics/ActionTables.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "anim/actions/DataTree.h"
#include "anim/animation/TrackListPlay.h"
#include "core/ByteOrder.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "world/WorldServices.h"

namespace {

constexpr uint32_t kMaxPlaylistItems = 4096;
constexpr uint8_t kTreeFollows = 3;

// The result is always false, so a reader can log and fail in one return statement.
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

// Fields decoded from one read of a fixed-size run of them: a table's
// entries are small runs, and each read of the stream has its own cost.
struct Fields {
    // The cursor points into the object's own buffer, so a copy would read from the original's
    // bytes. Read does not rewind it and the getters do not check the end: use one object per run
    // and take no more than was read.
    explicit Fields(bool swapped) : swap(swapped) {}
    uint8_t bytes[16];
    const uint8_t* at = bytes;
    bool swap;
    bool Read(StreamReader& r, uint32_t n) { return n <= sizeof bytes && r.ReadExact(bytes, n); }
    uint8_t U8() { return *at++; }
    uint16_t U16() {
        const uint16_t v = LE_ReadU16(at);
        at += 2;
        return swap ? BSWAP_U16(v) : v;
    }
    uint32_t U32() {
        const uint32_t v = LE_ReadU32(at);
        at += 4;
        return swap ? BSWAP_U32(v) : v;
    }
};

}  // namespace

bool ACT_ReadAnimTable(StreamReader& r, ACT_AnimTable& t, uint32_t key) {
    const char* what = "animation table";
    uint8_t first[2];
    if (!r.ReadExact(first, 2)) return Refuse(key, what, "no head");
    uint32_t version = 0;
    uint8_t kind = first[0], count = first[1];
    // These two bytes mark a head that carries a version. They cannot be a valid older head, whose
    // second byte is the count: 0xDE is 222, far over the 16 entries allowed.
    if (first[0] == 0xC0 && first[1] == 0xDE) {
        Fields f(r.Swap());
        if (!f.Read(r, 6)) return Refuse(key, what, "head cut");
        version = f.U32() & 0xFF;
        kind = f.U8();
        count = f.U8();
    }
    if (count > ACT_MaxItems) return Refuse(key, what, "more than 16 entries");
    uint8_t flag = 0;
    {
        // Version 0: two spare bytes; 2 on: the flag byte; 3 on: four more.
        Fields f(r.Swap());
        const uint32_t rest = version == 0 ? 2 : (version >= 2 ? 1 : 0) + (version >= 3 ? 4 : 0);
        if (rest && !f.Read(r, rest)) return Refuse(key, what, "head cut");
        if (version >= 2) flag = f.U8();
    }
    t.itemCount = 0;
    t.loopItem = kind;
    t.flags = flag;
    t.version = uint8_t(version);
    // Lists are asked for once the whole table was read: a refused table
    // leaves no request writing into it.
    uint32_t listKeys[ACT_MaxItems] = {};
    // Only six bytes of a sub-entry are decoded; the last two of the eight in version 0 are read
    // and dropped.
    const uint32_t subBytes = version == 0 ? 8 : 6;
    // This has to match the getters below: 6 bytes for version 0, 9 for versions 1 to 3 and 10
    // from version 4 on, all within the 16 that Fields can hold.
    const uint32_t valueBytes = 4 + (version >= 4 ? 1 : 0) + (version >= 1 ? 5 : 2);
    for (uint32_t i = 0; i < count; ++i) {
        ACT_Item& it = t.items[i];
        Fields head(r.Swap());
        if (!head.Read(r, 6)) return Refuse(key, what, "entry cut");
        const uint32_t listKey = head.U32();
        const uint16_t subCount = head.U16();
        // Checked before allocating, so a count the stream cannot back costs no memory.
        if (uint64_t(subCount) * subBytes > r.Remaining()) return Refuse(key, what, "sub-entries past the data");
        if (subCount) {
            it.transitions = static_cast<ACT_Transition*>(std::calloc(subCount, sizeof(ACT_Transition)));
            if (!it.transitions) return Refuse(key, what, "out of memory");
        }
        // Set before the sub-entries are read; calloc zeroed them, so the count covers only
        // defined records even if the data is cut.
        it.transitionCount = subCount;
        for (uint32_t s = 0; s < subCount; ++s) {
            Fields f(r.Swap());
            if (!f.Read(r, subBytes)) return Refuse(key, what, "sub-entry cut");
            const uint16_t a = f.U16(), b = f.U16();
            const uint8_t c = f.U8(), d = f.U8();
            // The cast makes the stored words signed: 0xFFFF becomes -1.
            it.transitions[s] = ACT_Transition{int16_t(a), int16_t(b), c, d};
        }
        Fields v(r.Swap());
        if (!v.Read(r, valueBytes)) return Refuse(key, what, "entry values cut");
        it.customBits = v.U16();
        it.frameRange = version >= 4 ? v.U8() : 0;
        it.repeatCount = v.U8();
        it.blendFrames = v.U8();
        if (version >= 1) {
            it.spare = v.U8();
            it.frequency = std::bit_cast<float>(v.U32());
        } else {
            // Version 0 stores hundredths in one byte, so 50 gives 0.5, and puts the spare byte
            // after it instead of before.
            it.frequency = float(v.U8()) * 0.01f;
            it.spare = v.U8();
        }
        // Raised entry by entry, so after a refusal it counts those whose values were read in
        // full.
        t.itemCount = uint8_t(i + 1);
        listKeys[i] = listKey;
        if (version >= 55) {
            uint8_t treeKind;
            if (!r.ReadU8(treeKind)) return Refuse(key, what, "tree kind cut");
            if (treeKind == kTreeFollows) {
                // The item holds the tree before it loads, so a failed load leaves it reachable
                // through the table.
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
    // Only kind 1 stores a first item; for the others the preset 0xFFFFFFFF turns into -1 here.
    p.firstItem = int32_t(firstItem);
    // A first item past the items names none.
    if (p.firstItem >= int32_t(count)) p.firstItem = -1;
    // Other kinds have no definition: the playlist counts as empty.
    if (kind > 1) p.items.clear();
    // The slot addresses are taken only now that the vector has its final size, since a later
    // resize could move them. Looping over the items and not over count queues nothing for a
    // playlist just emptied.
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
