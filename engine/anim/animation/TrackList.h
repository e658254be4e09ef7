#pragma once

// Track lists: the animation and event resource that animation objects,
// events, text lists and action trees play. A list is loaded once per key by
// the loader service, resolved once by its first player and freed at its
// last release. Tracks hold fixed-size event records of one kind each; the
// records are native structs (anim/TrackEvents.h), read apart from their
// stored form.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bigfile/Loader.h"
#include "core/LiveRecord.h"

struct OBJ;
class SKL;
class StreamReader;
class ResourceHeader;
class ANI_EventAction;

// List flags.
constexpr uint32_t ANI_ListResolved = 0x01;
constexpr uint32_t ANI_ListHasTimeline = 0x02;
constexpr uint32_t ANI_ListLastEventEmpty = 0x08;  // also: kind-16 tracks dropped, no reference table
constexpr uint32_t ANI_ListNoRefTable = 0x10;
constexpr uint32_t ANI_ListHasRefTable = 0x20;
constexpr uint32_t ANI_ListKindRefused = 0x80;  // a track of a kind without records had events

// Track flags.
constexpr uint16_t ANI_TrackRefById = 0x0020;
constexpr uint16_t ANI_TrackRefInWorld = 0x0040;
constexpr uint16_t ANI_TrackAutoStart = 0x0100;  // plays without being started
constexpr uint16_t ANI_TrackLoops = 0x0200;
constexpr uint16_t ANI_TrackDisabled = 0x1000;
constexpr uint16_t ANI_TrackSharedEventFlags = 0x4000;  // only event 0 stores its flags

// Event flags of the common header.
constexpr uint16_t ANI_EventNoValue = 0x0002;
constexpr uint16_t ANI_EventShortLength = 0x1000;  // the stored length is one byte

constexpr uint16_t ANI_NoFrame = 0xFFFF;
constexpr uint8_t ANI_BoneNone = 255;

// The start of every event record.
struct ANI_EventHeader {
    uint16_t frame;
    uint16_t flags;
};

struct ANI_Track {
    uint32_t objSlot = 0;        // slot in the instance's object table, at most 0xFFFF
    uint8_t* events = nullptr;   // numEvents records of ANI_TrackEventSize bytes, zeroed before reading
    void* kindData = nullptr;    // kind 21's per-track block
    uint16_t numEvents = 0;
    uint16_t flags = 0;
    uint8_t kind = 0;
    uint8_t kindFlags = 0;
    uint8_t bone = ANI_BoneNone;  // 255: the slot's object itself
    uint8_t storedByte = 0;
    uint32_t refKey = 0;          // second object: bit 0 present, bits 1-15 number, bits 17-31 type
    uint32_t param = 0;
    uint32_t storedWord = 0;
};

// A stored key and what it names once resolved: pointers do not fit the
// stored words on this platform.
struct ANI_KeySlot {
    uint32_t key;
    void* object;
};

struct ANI_RefTable {
    std::vector<ANI_KeySlot> slots;  // object keys, then the objects after resolution
};

// Timeline markers: their payloads are event actions of the stored kind.
struct ANI_Marker {
    float start = 0.0f;   // seconds
    float length = 0.0f;  // seconds
    uint32_t word = 0;
    uint32_t payloadKind = 0;
    std::shared_ptr<const ANI_EventAction> payload;
};
struct ANI_TimelineChannel {
    uint32_t id = 0;
    std::vector<ANI_Marker> markers;
};
struct ANI_Timeline {
    std::vector<ANI_TimelineChannel> channels;
};

// Curve set: keys of five words in stored order.
using ANI_CurveKeys = std::vector<std::array<uint32_t, 5>>;
struct ANI_CurveChannel3 {
    uint32_t a = 0, b = 0;
    ANI_CurveKeys curves[3];
};
struct ANI_CurveChannel1 {
    uint32_t a = 0, b = 0, c = 0;
    ANI_CurveKeys curve;
};
struct ANI_CurveSet {
    std::array<uint32_t, 4> words{};
    std::vector<ANI_CurveChannel3> threeCurve;
    std::vector<ANI_CurveChannel1> oneCurve;
};

// Bone table: its arrays are copied as stored, never swapped.
struct ANI_BoneTable {
    uint32_t count = 0;
    OBJ* object = nullptr;  // set by its users
    std::vector<std::array<uint8_t, 4>> words;
    std::vector<std::array<uint8_t, 48>> matrices;  // 3x4 floats
    std::vector<uint8_t> flags;                     // one per bone, 0 or 1
    std::vector<std::array<uint8_t, 4>> words2;
};

struct ANI_TrackList : LiveRecord<ANI_TrackList> {
    ANI_TrackList() = default;
    ANI_TrackList(const ANI_TrackList&) = delete;
    ANI_TrackList& operator=(const ANI_TrackList&) = delete;
    ~ANI_TrackList();

    uint32_t key = 0;  // for the log lines
    std::vector<ANI_Track> tracks;
    uint32_t flags = 0;
    float frameDelay = 1.0f / 60.0f;  // seconds per frame
    ANI_Timeline* timeline = nullptr;
    int32_t version = 0;  // -1: the load was refused
    float length = 0.0f;  // end time of track 0 in seconds
    float version28Value = 0.0f;
    ANI_BoneTable* boneTable = nullptr;
    ANI_CurveSet* curveSet = nullptr;
    uint8_t* edgeAnimation = nullptr;  // 16-byte aligned block
    uint32_t edgeAnimationSize = 0;
    ANI_RefTable* refTable = nullptr;
};

// Loader callback of track-list keys (also for the sub-lists of events).
void* ANI_LoadTrackListResource(loa::LoadRequest* request);
// The old name of the callback, kept for the text lists.
inline void* ANI_TrackListLoad(loa::LoadRequest* request) { return ANI_LoadTrackListResource(request); }
// Reads the payload behind header into a fresh list; its only failure
// report is version -1. Sub-list requests are queued only for a list read
// whole.
void ANI_LoadTracks(ANI_TrackList* list, StreamReader& reader, const ResourceHeader& header);
void ANI_TrackListResolve(ANI_TrackList* list);
// Whether the loader's object is a track list (a key may name anything).
bool ANI_IsTrackList(const void* object);
// embedded 0: a loader-shared list, freed at its last reference; otherwise
// only the contents of a list held in place are freed.
void ANI_TrackListRelease(ANI_TrackList* list, uint32_t embedded);
void ANI_TrackListFree(ANI_TrackList* list);
// A holder's own copy of a shared list's tracks, for a holder that changes
// track flags or keys: the events and every block stay the shared list's,
// which the holder keeps referenced while it plays the copy. Null for no
// list or when out of memory.
ANI_TrackList* ANI_TrackListBorrow(const ANI_TrackList* shared);
// Frees such a copy; nothing of the shared list goes with it.
void ANI_TrackListGiveBack(ANI_TrackList* borrowed);
void ANI_TrackFree(ANI_Track* track, ANI_TrackList* list);
void ANI_TrackEventFree(ANI_TrackList* list, ANI_Track* track, uint32_t index);
void ANI_TrackAllocKindBlock(ANI_Track* track);
void ANI_TrackListDropRefTable(ANI_TrackList* list);

// The level-of-detail switch of the animation binding (script "SKL_ActivateLOD").
void ANI_SetLevelOfDetail(bool on);
bool ANI_LevelOfDetail();

struct ANI_TrackListInstance;

// Puts list into the slot and prepares the player instance for it: the
// previous list's binding is freed, a new one made and bound to the object.
// While level of detail is on and a skeleton is given, the track indices
// are first listed in the skeleton's channel buffers by the level-of-detail
// group of the bone each track drives.
void ANI_SetTrackList(ANI_TrackListInstance* player, const ANI_TrackList* list, const ANI_TrackList** slot,
                      OBJ* object, SKL* skeleton);
// The channel-buffer fill alone.
void ANI_FillChannelBuffers(SKL* skeleton, const ANI_TrackList* list);
