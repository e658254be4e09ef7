// The stored form of track lists: one pass over the payload behind the
// resource header. Counts and sizes from the data are checked against the
// bytes left before anything is allocated for them; a list cut short is
// refused whole with a line naming its key.

#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackList.h"
#include "anim/animation/TrackTime.h"
#include "anim/edge/anim/EdgeAnim.h"
#include "core/Allocator.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "sound/system/EventActions.h"
#include "world/DataReader.h"
#include "world/WorldLog.h"
#include "world/WorldServices.h"

namespace {

// Sub-list requests of the list being read, queued once it is read whole:
// a request queued at once would outlive the records of a list refused
// later in its read, and the loader would write into freed memory.
struct PendingSubList {
    // Requests stay in the order the readers made them, and ANI_LoadTracks hands each one to
    // wor::QueueLoad with these five values unchanged.
    uint32_t key;
    void* userData;
    // Must still be a valid address when the load is queued. The event arrays are allocated once
    // at full size and not resized afterwards, so an address inside a record holds.
    void** slot;
    loa::LoadCallback callback;
    const char* label;
};
// Points at the local vector of the ANI_LoadTracks call running on this thread, and is null
// outside such a call. The two queue functions then clear the slot and ask for nothing.
thread_local std::vector<PendingSubList>* t_pending = nullptr;

// Sum of the fields each version stores: target 4, event count 2, kind 2, flags 2, two single
// bytes, three words 12, trailer 28. Versions with more fields only add to it, so it is a lower
// bound for checking the track count.
constexpr uint32_t kMinStoredTrack = 52;  // target to trailer, without events
// Records of kinds that store nothing for them (kind 18) that one list may
// ask for: the data bounds every other kind's records.
constexpr uint32_t kMaxUnstoredRecords = 0xFFFF;

// Reads one list front to back: head, tracks, then tail. What it allocates is hung on the list at
// once, so on failure it can simply return and ANI_LoadTracks releases the list as a whole.
class ListReader {
public:
    ListReader(ANI_TrackList* list, StreamReader& reader, const ResourceHeader& header)
        : list_(list), header_(header), r_(reader) {
        // Ends reading at the payload's last byte, so each Fits check measures against this list's
        // own data and not the rest of the stream.
        r_.SetEnd(header.GetPayloadStart() + header.GetPayloadSize());
    }

    void Run();
    bool Ok() const { return ok_; }

private:
    // Logs, clears ok_ and returns false, so a caller can return its result directly. Where a
    // false may come from a step that has already refused, callers look at ok_ first, which keeps
    // it to one log line per list.
    bool Refuse(const char* what) {
        WOR_Log("[ANI] Track list $k%08X (version %d) is refused: %s.\n", list_->key, list_->version, what);
        ok_ = false;
        return false;
    }
    bool Check(bool ok, const char* what) { return ok || Refuse(what); }
    // Takes 64-bit values, and callers use it before they multiply, resize or allocate by a stored
    // count.
    bool Fits(uint64_t count, uint64_t bytes, const char* what) {
        return r_.Fits(count, bytes) || Refuse(what);
    }

    bool ReadHead(uint32_t& numTracks);
    bool ReadTracks(uint32_t stored);
    bool ReadTrack(ANI_Track& t);
    bool ReadTimeline();
    bool ReadChannel(ANI_TimelineChannel& channel, uint32_t blockVersion);
    bool ReadOldItems(ANI_TimelineChannel& channel);
    bool ReadCurve(ANI_CurveKeys& curve);
    bool ReadTail();
    bool ReadCurveSetAndBones();
    void TakeKeyTable();

    ANI_TrackList* list_;
    const ResourceHeader& header_;
    WOR_DataReader r_;
    // Cleared only by Refuse. A version above 29 and a refused kind also stop the read but leave
    // this true, since they are handled by list->version and ANI_ListKindRefused instead.
    bool ok_ = true;
    bool kindRefused_ = false;  // a track of a kind without records has events
    uint32_t v_ = 0;
    // Filled either from the version 21 head or, below 21, by one key per track as ReadTrack goes.
    // TakeKeyTable turns them into the reference table at the end.
    std::vector<uint32_t> keys_;  // keys of old files, in stored order
    uint64_t unstoredRecords_ = 0;
};

// From format 25 the resource header gives the version. Before that the payload does: words
// 0xFFFFFFFF, 20, 3 mean version 20 with 3 tracks, while a first word of 3 is itself the track
// count of a version 0 list.
bool ListReader::ReadHead(uint32_t& numTracks) {
    const uint32_t h = header_.GetFormat();
    if (h >= 25) {
        v_ = h;
        if (!r_.U32(numTracks)) return Refuse("cut short");
    } else {
        uint32_t w = 0;
        if (!r_.U32(w)) return Refuse("cut short");
        if (w != 0xFFFFFFFFu) {
            numTracks = w;
            v_ = 0;
        } else if (!r_.U32(v_) || !r_.U32(numTracks)) {
            return Refuse("cut short");
        }
    }
    // Nothing has been allocated yet, so setting version to -1 is enough. ok_ stays true, and
    // ANI_LoadTracks neither frees the list nor queues anything for it.
    if (v_ > 29) {
        list_->version = -1;
        WOR_Log("[ANI] Track list $k%08X has version %u, above 29: it is not loaded.\n", list_->key, v_);
        return false;
    }
    list_->version = int32_t(v_);
    uint32_t flags = 0;
    if (!r_.U32(flags)) return Refuse("cut short");
    // This bit is not taken from the data, so a list just read does not start out marked as
    // resolved.
    flags &= ~ANI_ListResolved;
    // When both bits are stored, ANI_ListNoRefTable wins. This has to come before ReadTracks,
    // which drops tracks of kind ANI_KindSnap while ANI_ListLastEventEmpty is set.
    if ((flags & ANI_ListNoRefTable) && (flags & ANI_ListLastEventEmpty)) flags &= ~ANI_ListLastEventEmpty;
    list_->flags = flags;
    // Ends up as seconds per frame in each version: fixed at 1/60 below 4, a stored rate up to 23
    // (30 gives about 0.0333), and the delay itself from 24. The rate is a divisor, so 0 is
    // refused. Marker times and the list's length are computed from this value later in the read.
    if (v_ < 4) {
        list_->frameDelay = 1.0f / 60.0f;
    } else if (v_ < 24) {
        uint8_t fps = 0;
        if (!r_.U8(fps)) return Refuse("cut short");
        if (fps == 0) return Refuse("0 frames per second");
        list_->frameDelay = 1.0f / float(fps);
    } else {
        float delay = 0.0f;
        if (!r_.F32(delay)) return Refuse("cut short");
        if (!std::isfinite(delay) || delay < 0.0f) return Refuse("a frame delay that is no time");
        list_->frameDelay = delay;
    }
    // These fields are not kept, but they must be passed in exactly this order, or everything
    // after them would be read from the wrong offset. The ranges overlap: a version 18 list has
    // all three.
    if (v_ >= 18 && v_ <= 28 && !r_.Skip(4)) return Refuse("cut short");
    if (v_ >= 15 && v_ <= 28 && !r_.Skip(4)) return Refuse("cut short");
    if (v_ >= 17 && v_ <= 28) {
        uint32_t bones = 0;
        if (!r_.Skip(64) || !r_.U32(bones)) return Refuse("cut short");
        if (!Fits(bones, 12, "a bone count past the data")) return false;
        if (!r_.Skip(uint64_t(bones) * 12)) return Refuse("cut short");
    }
    // Only version 21 keeps its keys in the head, 68 bytes apiece, of which the first 4 are used.
    // Its tracks then store an index instead of a key.
    if (v_ == 21) {
        uint32_t n = 0;
        if (!r_.U32(n)) return Refuse("cut short");
        if (!Fits(n, 68, "a key count past the data")) return false;
        keys_.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t key = 0;
            if (!r_.U32(key) || !r_.Skip(64)) return Refuse("cut short");
            keys_.push_back(key);
        }
    }
    return true;
}

bool ListReader::ReadTrack(ANI_Track& t) {
    if (v_ >= 17 && v_ <= 28 && !r_.Skip(8)) return Refuse("cut short");
    uint32_t target = 0;
    if (!r_.U32(target)) return Refuse("cut short");
    // Below version 21 the track stores the key itself. The key is appended and the track gets its
    // position, so the third track read has slot 2. Equal keys are not merged. From 22 on, a
    // target above 0xFFFF becomes 0xFFFF.
    if (v_ < 21) {
        keys_.push_back(target);
        t.objSlot = uint32_t(keys_.size() - 1) & 0xFFFFu;
    } else {
        t.objSlot = (v_ > 21 && target > 0xFFFFu) ? 0xFFFFu : target;
    }
    if (v_ >= 19 && v_ <= 24 && !r_.Skip(2)) return Refuse("cut short");
    if (!r_.U16(t.numEvents)) return Refuse("cut short");
    // Older lists store the kind in 16 bits, of which the low byte is kept: 0x0112 becomes kind
    // 0x12 with no kind flags.
    if (v_ >= 16) {
        if (!r_.U8(t.kind) || !r_.U8(t.kindFlags)) return Refuse("cut short");
    } else {
        uint16_t w = 0;
        if (!r_.U16(w)) return Refuse("cut short");
        t.kind = uint8_t(w & 0xFF);
        t.kindFlags = 0;
    }
    if (!r_.U16(t.flags) || !r_.U8(t.bone) || !r_.U8(t.storedByte) || !r_.U32(t.refKey) || !r_.U32(t.param) ||
        !r_.U32(t.storedWord))
        return Refuse("cut short");
    // Lists up to version 22 have this bit cleared whatever the data says, so code testing it sees
    // it only from version 23 on.
    if (v_ <= 22) t.flags &= uint16_t(~ANI_TrackRefById);
    t.events = nullptr;
    t.kindData = nullptr;
    const ANI_KindInfo& kind = ANI_GetKindInfo(t.kind);
    // A kind without a record size is not treated as damage. The separate flag lets ReadTracks
    // empty the list yet leave it valid, where Refuse would have it thrown away.
    if (t.numEvents > 0 && kind.size == 0) {
        kindRefused_ = true;
        return false;
    }
    if (t.numEvents > 0) {
        if (!kind.read) {
            char what[48];
            std::snprintf(what, sizeof what, "no reader for events of kind %u", t.kind);
            return Refuse(what);
        }
        // With no stored bytes per record, Fits cannot bound the count. The running total covers
        // the whole list, because many tracks could each ask for up to 65535 records.
        if (kind.minStored == 0) {
            unstoredRecords_ += t.numEvents;
            if (unstoredRecords_ > kMaxUnstoredRecords) return Refuse("too many records of kind 18");
        } else if (!Fits(t.numEvents, kind.minStored, "an event count past the data")) {
            return false;
        }
        // The records are zeroed and belong to the track before the first one is read. If reading
        // stops at event 5, the release meets five filled records and the rest zero, not random
        // bytes.
        t.events = new (std::nothrow) uint8_t[size_t(kind.size) * t.numEvents]();
        if (!t.events) return Refuse("out of memory");
        uint16_t frame = 0;
        for (uint32_t n = 0; n < t.numEvents; ++n)
            if (!kind.read(list_, &t, n, r_, header_, frame, t.events + size_t(n) * kind.size)) {
                if (!ok_) return false;
                char what[128];
                const char* why = ANI_TakeEventRefusal();
                std::snprintf(what, sizeof what, "event %u of a kind-%u track %s", n, t.kind,
                              why ? why : "cut short or damaged");
                return Refuse(what);
            }
    }
    // The block follows the events and is read even when the track has none, so it can't be moved
    // inside the event branch.
    if (t.kind == ANI_KindText) {
        if (!kind.readBlock) return Refuse("no reader for the block of kind 21");
        if (!kind.readBlock(list_, &t, r_, header_)) {
            if (!ok_) return false;
            const char* why = ANI_TakeEventRefusal();
            return Refuse(why ? why : "a kind block cut short");
        }
    }
    // The trailer is 28 bytes below version 3 and 32 from there on. Nothing in it is kept, but the
    // next track starts right behind it.
    if (!r_.Skip(28) || (v_ >= 3 && !r_.Skip(4))) return Refuse("cut short");
    return true;
}

// Sizes the array once for all stored tracks, so references into it hold during the loop, and
// packs the kept ones to the front. If the second of 4 is dropped, the third is read into index 1
// and the final size is 3.
bool ListReader::ReadTracks(uint32_t stored) {
    if (stored == 0) return true;
    if (!Fits(stored, kMinStoredTrack, "a track count past the data")) return false;
    list_->tracks.resize(stored);
    uint32_t kept = 0;
    for (uint32_t s = 0; s < stored; ++s) {
        ANI_Track& t = list_->tracks[kept];
        t = ANI_Track{};
        // A track that fails leaves what it read for the list's release.
        if (!ReadTrack(t)) {
            // Without kindRefused_ the failure was already logged by Refuse, and ANI_LoadTracks
            // frees the list. With it the tracks are released here, including entries not reached
            // yet, which are still default-built.
            if (!kindRefused_) return false;
            for (ANI_Track& done : list_->tracks) ANI_TrackFree(&done, list_);
            std::vector<ANI_Track>().swap(list_->tracks);
            list_->flags |= ANI_ListKindRefused;
            return false;
        }
        // The track is dropped only after it has been read whole, since its stored length is known
        // only by reading it. The next track reuses the same element.
        if ((list_->flags & ANI_ListLastEventEmpty) && t.kind == ANI_KindSnap) {
            ANI_TrackFree(&t, list_);
            continue;
        }
        ++kept;
    }
    list_->tracks.resize(kept);
    list_->tracks.shrink_to_fit();
    return true;
}

// Two layouts share the first word. Below 1000 it is the item count; from 1000 it marks the newer
// layout and the count follows. An item takes 8 bytes in both, but only the newer one stores a
// length.
bool ListReader::ReadOldItems(ANI_TimelineChannel& channel) {
    struct Item {
        uint16_t frame, id, length, value;
    };
    uint32_t f = 0, n = 0;
    if (!r_.U32(f)) return Refuse("cut short");
    n = f;
    if (f > 999 && !r_.U32(n)) return Refuse("cut short");
    if (!Fits(n, 8, "a timeline item count past the data")) return false;
    std::vector<Item> items(n);
    for (Item& it : items) {
        if (!r_.U16(it.frame) || !r_.U16(it.id)) return Refuse("cut short");
        if (f >= 1000) {
            if (!r_.U16(it.length) || !r_.U16(it.value)) return Refuse("cut short");
        } else {
            uint32_t w = 0;
            if (!r_.U32(w)) return Refuse("cut short");
            it.length = 1;
            it.value = uint16_t(w & 0xFFFF);
        }
    }
    // Only the newer layout has these blocks, of 158 and 230 bytes per entry and one closing word.
    // They are passed over so that the next channel starts at the right byte. A failed Fits has
    // already logged, hence the test of ok_.
    if (f > 999) {
        uint32_t p = 0, q = 0;
        if (!r_.U32(p) || !Fits(p, 158, "a timeline block past the data") || !r_.Skip(uint64_t(p) * 158) ||
            !r_.U32(q) || !Fits(q, 230, "a timeline block past the data") || !r_.Skip(uint64_t(q) * 230) ||
            !r_.Skip(4))
            return ok_ ? Refuse("cut short") : false;
    } else {
        // Works out the lengths the older layout lacks. An item at frame 10 followed by one with
        // the same id and an odd value at frame 14 gets 5 frames, both ends counted, and the
        // follower is marked 0xFFFF so this loop passes it. Any other follower at 14 gives 4. An
        // odd item, or the last one, gets 1.
        for (size_t i = 0; i < items.size(); ++i) {
            Item& it = items[i];
            if (it.value == 0xFFFF) continue;
            if (it.value & 1) {
                it.length = 1;
                it.value &= uint16_t(~1u);
            } else if (i + 1 == items.size()) {
                it.length = 1;
            } else if (items[i + 1].id == it.id && (items[i + 1].value & 1)) {
                it.length = uint16_t(items[i + 1].frame - it.frame + 1);
                items[i + 1].value = 0xFFFF;
            } else {
                it.length = uint16_t(items[i + 1].frame - it.frame);
            }
        }
    }
    // Turns frames into seconds with the delay ReadHead has set: at 1/30 per frame, frame 30 with
    // length 15 starts at 1.0 and lasts 0.5.
    channel.markers.reserve(items.size());
    for (const Item& it : items) {
        auto payload = std::make_shared<ANI_EmptyAction>(it.id);
        ANI_Marker m;
        m.start = float(it.frame) * list_->frameDelay;
        m.length = float(it.length) * list_->frameDelay;
        m.payload = std::move(payload);
        channel.markers.push_back(std::move(m));
    }
    return true;
}

bool ListReader::ReadChannel(ANI_TimelineChannel& channel, uint32_t blockVersion) {
    if (!r_.U32(channel.id)) return Refuse("cut short");
    if (blockVersion >= 1) {
        uint32_t n = 0;
        if (!r_.U32(n)) return Refuse("cut short");
        // The four words of a marker take 16 bytes, and the check asks for at least 4 more for its
        // payload.
        if (!Fits(n, 20, "a marker count past the data")) return false;
        channel.markers.resize(n);
        for (ANI_Marker& m : channel.markers) {
            if (!r_.F32(m.start) || !r_.F32(m.length) || !r_.U32(m.word) || !r_.U32(m.payloadKind))
                return Refuse("cut short");
            std::shared_ptr<ANI_EventAction> payload = ANI_CreateEventAction(m.payloadKind);
            // The data gives no size for a payload, so an unknown kind can't be skipped and the
            // whole list is refused.
            if (!payload) return Refuse("a marker payload of an unknown kind");
            if (!payload->Read(r_)) return Refuse("cut short");
            m.payload = std::move(payload);
        }
    } else if (!ReadOldItems(channel)) {
        return false;
    }
    // Block versions 0 and 1 end each channel with 24 bytes that are not kept. This applies to
    // both marker layouts.
    if (blockVersion <= 1 && !r_.Skip(24)) return Refuse("cut short");
    return true;
}

bool ListReader::ReadTimeline() {
    list_->timeline = new (std::nothrow) ANI_Timeline;
    if (!list_->timeline) return Refuse("out of memory");
    uint16_t marker = 0;
    uint32_t blockVersion = 0, channels = 0;
    if (!r_.U16(marker)) return Refuse("cut short");
    // Any other value means block version 0, and then the channel count follows directly after
    // these two bytes.
    if (marker == 0xC0DE && !r_.U32(blockVersion)) return Refuse("cut short");
    if (!r_.U32(channels)) return Refuse("cut short");
    if (!Fits(channels, 8, "a timeline channel count past the data")) return false;
    list_->timeline->channels.reserve(channels);
    for (uint32_t i = 0; i < channels; ++i) {
        list_->timeline->channels.emplace_back();
        if (!ReadChannel(list_->timeline->channels.back(), blockVersion)) return false;
    }
    return true;
}

bool ListReader::ReadCurve(ANI_CurveKeys& curve) {
    uint32_t n = 0;
    if (!r_.U32(n)) return Refuse("cut short");
    if (!Fits(n, 20, "a curve key count past the data")) return false;
    curve.resize(n);
    for (auto& key : curve)
        for (uint32_t& w : key)
            if (!r_.U32(w)) return Refuse("cut short");
    return true;
}

// The first word is a level: 0 stores nothing more, 1 a curve set, 2 or above a curve set and then
// a bone table.
bool ListReader::ReadCurveSetAndBones() {
    uint32_t s = 0;
    if (!r_.U32(s)) return Refuse("cut short");
    if (s >= 1) {
        auto* set = list_->curveSet = new (std::nothrow) ANI_CurveSet;
        if (!set) return Refuse("out of memory");
        for (uint32_t& w : set->words)
            if (!r_.U32(w)) return Refuse("cut short");
        uint32_t n = 0;
        if (!r_.U32(n)) return Refuse("cut short");
        if (!Fits(n, 20, "a curve channel count past the data")) return false;
        set->threeCurve.resize(n);
        for (ANI_CurveChannel3& c : set->threeCurve) {
            if (!r_.U32(c.a) || !r_.U32(c.b)) return Refuse("cut short");
            for (ANI_CurveKeys& curve : c.curves)
                if (!ReadCurve(curve)) return false;
        }
        if (!r_.U32(n)) return Refuse("cut short");
        if (!Fits(n, 16, "a curve channel count past the data")) return false;
        set->oneCurve.resize(n);
        for (ANI_CurveChannel1& c : set->oneCurve)
            if (!r_.U32(c.a) || !r_.U32(c.b) || !r_.U32(c.c) || !ReadCurve(c.curve)) return ok_ ? Refuse("cut short") : false;
    }
    if (s >= 2) {
        auto* bones = list_->boneTable = new (std::nothrow) ANI_BoneTable;
        if (!bones) return Refuse("out of memory");
        if (!r_.U32(bones->count)) return Refuse("cut short");
        const uint32_t n = bones->count;
        if (n > 0) {
            // 57 bytes per bone, so 3 bones need 171. They are stored as four arrays one after
            // another, not bone by bone, and the check covers all four before any is sized.
            if (!Fits(n, 4 + 48 + 1 + 4, "a bone count past the data")) return false;
            bones->words.resize(n);
            bones->matrices.resize(n);
            bones->flags.resize(n);
            bones->words2.resize(n);
            bool ok = r_.Bytes(bones->words.data(), n * 4) && r_.Bytes(bones->matrices.data(), n * 48) &&
                      r_.Bytes(bones->flags.data(), n);
            // Any nonzero byte becomes 1, so the flags hold only 0 or 1 afterwards.
            for (uint8_t& f : bones->flags) f = f != 0;
            ok = ok && r_.Bytes(bones->words2.data(), n * 4);
            if (!ok) return Refuse("cut short");
        }
    }
    return true;
}

bool ListReader::ReadTail() {
    if (list_->flags & ANI_ListHasTimeline) {
        if (!ReadTimeline()) return false;
    }
    // The first track alone gives the list's length: with its last event at frame 45 and 1/30 per
    // frame it is 1.5 seconds. A list without tracks gets 0.
    list_->length = ANI_TrackEndTime(list_, 0);
    // Lists below version 28 keep this default; later ones overwrite it with the stored value.
    list_->version28Value = 0.001f;
    if (v_ >= 28 && !r_.F32(list_->version28Value)) return Refuse("cut short");
    if (v_ >= 20) {
        uint32_t size = 0;
        if (!r_.Skip(4) || !r_.U32(size)) return Refuse("cut short");
        if (size > 0) {
            if (!Fits(size, 1, "an animation block past the data")) return false;
            // The size is set only once the memory exists, so a nonzero size always comes with a
            // block. The check further down runs before anything here uses the offsets inside it.
            list_->edgeAnimation = static_cast<uint8_t*>(mem::GetAllocator().TryAllocAligned(size, 16));
            if (!list_->edgeAnimation) return Refuse("out of memory");
            list_->edgeAnimationSize = size;
            if (!r_.Bytes(list_->edgeAnimation, size)) return Refuse("cut short");
            // Read in place later through its own offsets and counts.
            if (const char* why = EdgeAnim_Check(list_->edgeAnimation, size, nullptr))
                return Refuse((std::string("its animation block ") + why).c_str());
        }
    }
    if (v_ >= 27 && !ReadCurveSetAndBones()) return false;
    // Either flag means that no table follows, even if ANI_ListHasRefTable is set as well.
    const bool noTable = (list_->flags & (ANI_ListLastEventEmpty | ANI_ListNoRefTable)) != 0;
    if ((list_->flags & ANI_ListHasRefTable) && !noTable) {
        uint32_t count = 0;
        if (!r_.U32(count)) return Refuse("cut short");
        if (count > 0) {
            if (!Fits(count, 4, "a reference count past the data")) return false;
            list_->refTable = new (std::nothrow) ANI_RefTable;
            if (!list_->refTable) return Refuse("out of memory");
            list_->refTable->slots.resize(count);
            // Only keys are stored; the object pointers start out null.
            for (ANI_KeySlot& s : list_->refTable->slots) {
                s.object = nullptr;
                if (!r_.U32(s.key)) return Refuse("cut short");
            }
        }
    }
    TakeKeyTable();
    return true;
}

// Runs last because it replaces any table ReadTail has just read. The old track slots are
// positions in keys_, so the table must keep that order and its duplicates.
void ListReader::TakeKeyTable() {
    if ((list_->flags & (ANI_ListLastEventEmpty | ANI_ListNoRefTable)) || keys_.empty()) return;
    // Old lists may lack the bit although they now get a table, so it is set to match.
    if (!(list_->flags & ANI_ListHasRefTable)) list_->flags |= ANI_ListHasRefTable;
    // A table read from the trailing keys gives way to the old files' keys;
    // it is freed, not dropped.
    delete list_->refTable;
    list_->refTable = new (std::nothrow) ANI_RefTable;
    if (!list_->refTable) {
        // There is no result to return: Refuse clears ok_, and ANI_LoadTracks sees that through
        // Ok().
        Refuse("out of memory");
        return;
    }
    list_->refTable->slots.reserve(keys_.size());
    for (uint32_t k : keys_) list_->refTable->slots.push_back({k, nullptr});
}

void ListReader::Run() {
    uint32_t numTracks = 0;
    if (!ReadHead(numTracks)) return;
    if (!ReadTracks(numTracks)) {
        // ok_ is still true here only when a kind was refused. That list stays in use without
        // tracks, so both values get a definite 0.
        if (ok_) list_->length = list_->version28Value = 0.0f;  // left valid and empty
        return;
    }
    ReadTail();
}

}  // namespace

// The slot is null until a load fills it, also when nothing is requested. Comparing with list->key
// requires the loader to set the key before it reads the tracks.
void ANI_QueueSubListLoad(ANI_TrackList* list, uint32_t key, ANI_TrackList** slot) {
    *slot = nullptr;
    if (key == 0) return;
    if (key == list->key) {
        WOR_Log("[ANI] Track list $k%08X plays itself as a sub-list; that event plays nothing.\n", key);
        return;
    }
    if (t_pending)
        t_pending->push_back({key, nullptr, reinterpret_cast<void**>(slot), &ANI_LoadTrackListResource, "ANI_LoadTrackListResource"});
}

// Like ANI_QueueSubListLoad, but for resources of other types: the caller brings the callback and
// its user data. Without a key or a callback the slot just stays null.
void ANI_QueueEventLoad(uint32_t key, void* userData, void** slot, loa::LoadCallback callback, const char* label) {
    *slot = nullptr;
    if (key == 0 || !callback) return;
    if (t_pending) t_pending->push_back({key, userData, slot, callback, label});
}

// Ends in one of three ways. A whole list has its requests queued; one with a refused kind stays
// valid but empty; a damaged one is freed and gets version -1. Only the first reaches
// wor::QueueLoad.
void ANI_LoadTracks(ANI_TrackList* list, StreamReader& reader, const ResourceHeader& header) {
    std::vector<PendingSubList> pending;
    // The outer pointer is put back after the read, so a list read while another is being read on
    // the same thread collects its own requests and leaves the other's alone.
    std::vector<PendingSubList>* outer = std::exchange(t_pending, &pending);
    ListReader lr(list, reader, header);
    lr.Run();
    t_pending = outer;
    const bool whole = list->version >= 0 && !(list->flags & ANI_ListKindRefused) && lr.Ok();
    if (!whole && list->version >= 0 && !(list->flags & ANI_ListKindRefused)) {
        ANI_TrackListFree(list);
        list->version = -1;
    }
    if (list->version < 0 || (list->flags & ANI_ListKindRefused)) return;
    for (const PendingSubList& p : pending)
        wor::QueueLoad(p.key, p.userData, p.slot, p.callback, p.label);
}

// Returns null if the entry can't be opened, its header is bad, memory runs out or the list is
// refused. A list with a refused kind is still returned, without tracks. The stream is closed on
// each path after it was opened.
void* ANI_LoadTrackListResource(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* stream = wor::OpenEntry(request->key);
    if (!stream) return nullptr;
    reader.Init(stream, false);
    if (header.Read(reader) == 0) {
        WOR_Log("[ANI] Track list $k%08X is damaged (%s).\n", request->key,
                ResourceHeader::ErrorText(header.GetError()));
        wor::CloseEntry(stream);
        return nullptr;
    }
    auto* list = new (std::nothrow) ANI_TrackList;
    if (list) {
        // Has to be set before ANI_LoadTracks, which uses it in log lines and to detect a list
        // that names itself.
        list->key = request->key;
        ANI_LoadTracks(list, reader, header);
        if (list->version == -1) {
            delete list;
            list = nullptr;
        }
    }
    wor::CloseEntry(stream);
    return list;
}
