#pragma once

// The records of the actions data: actions with their items and
// transitions, the 512-slot kit, and the playlists of the state kits. The
// readers of their stored forms live with the physics modifiers; this
// folder only plays them.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "core/LiveRecord.h"

struct ANI_TrackList;
class DataTree;

constexpr uint32_t ACT_KitSlots = 512;
constexpr uint32_t ACT_MaxItems = 16;
constexpr uint16_t ACT_NoAction = 0xFFFF;
constexpr uint8_t ACT_NoItem = 255;
// One blend frame at 60 a second, as the action blends count them.
constexpr float ACT_BlendFrame = 0.016666668f;

// Action flags.
constexpr uint8_t ACT_ActionRaisesEnd = 0x01;
constexpr uint8_t ACT_ActionRootOnly = 0x02;
constexpr uint8_t ACT_ActionMorph = 0x04;
constexpr uint8_t ACT_ActionScriptMade = 0x08;

struct ACT_Transition {
    int16_t destination = -1;  // -1 entry default of its action, -2 exit default of its item
    int16_t actionFirst = -1;  // -1: straight to the destination
    uint8_t blendFrames = 0;
    uint8_t flags = 0;  // bit 0 keep phase, bit 1 mirrored phase, bit 4 allows the fallbacks
};

struct ACT_Item {
    DataTree* subTree = nullptr;  // owned
    ANI_TrackList* trackList = nullptr;  // a loader reference
    ACT_Transition* transitions = nullptr;  // allocated with std::malloc
    uint16_t transitionCount = 0;
    uint16_t customBits = 0;
    uint8_t frameRange = 255;
    uint8_t repeatCount = 1;
    uint8_t blendFrames = 0;
    uint8_t spare = 0;
    float frequency = 1.0f;
};

struct ACT_Action : LiveRecord<ACT_Action> {
    ACT_Item items[ACT_MaxItems];
    uint8_t itemCount = 0;
    uint8_t loopItem = ACT_NoItem;
    uint8_t flags = 0;
    uint8_t version = 0;
};

// The action records a kit slot may hold: the readers' and the script's.
bool ACT_IsAction(const void* p);
ACT_Action* ACT_NewAction();
// The items' lists, transitions and trees; the record itself too.
void ACT_ActionDestroy(ACT_Action* action);
// Drops a loader reference (or, for a record the loader never held, the
// only one) and destroys the record with the last.
void ACT_ActionRelease(ACT_Action* action);
// A new script-built record: no items, loop item 255, flags 0, version 4.
void ACT_ActionInit(ACT_Action* action);

// The item's transition whose destination is `destination`, or null.
ACT_Transition* ACT_TransitionFind(ACT_Action* action, uint32_t item, int16_t destination);
bool ACT_TransitionSet(ACT_Action* action, uint32_t item, int16_t destination, int16_t actionFirst,
                       uint8_t blendFrames, uint8_t flags);
void ACT_TransitionRemove(ACT_Action* action, uint32_t item, int16_t destination);

struct ACT_Kit : LiveRecord<ACT_Kit> {
    ACT_Action* slots[ACT_KitSlots] = {};
    std::vector<uint32_t> mergedBits;  // 512 bits once a merge ran, else empty
    bool Merged(uint32_t i) const { return !mergedBits.empty() && (mergedBits[i / 32] >> (i % 32) & 1); }
};
bool ACT_IsKit(const void* p);
ACT_Kit* ACT_NewKit();
// Slots taken over by merges go back to empty.
void ACT_KitPurgeMerged(ACT_Kit* kit);
// Drops a loader reference; the last frees the kit and releases its actions.
void ACT_KitRelease(ACT_Kit* kit);

// Playlists: animations in order or shuffled, each repeated, once or in a loop.
struct ACT_PlaylistItem {
    ANI_TrackList* trackList = nullptr;
    uint32_t repeatCount = 1;
};
struct ACT_Playlist : LiveRecord<ACT_Playlist> {
    uint32_t kind = 0;  // 0 in order, 1 shuffled; other kinds have no items
    std::vector<ACT_PlaylistItem> items;
    uint32_t loop = 1;
    int32_t firstItem = -1;  // shuffled only
};
bool ACT_IsPlaylist(const void* p);
ACT_Playlist* ACT_NewPlaylist();
void ACT_PlaylistRelease(ACT_Playlist* playlist);

// A cursor over a playlist.
class ACT_PlaylistIterator {
public:
    explicit ACT_PlaylistIterator(const ACT_Playlist* playlist) : def_(playlist) {}
    ANI_TrackList* Start();
    ANI_TrackList* Step();

private:
    const ACT_PlaylistItem* First();
    const ACT_PlaylistItem* Next();
    void Shuffle();
    const ACT_PlaylistItem* At(uint32_t position) const;

    const ACT_Playlist* def_;
    const ACT_PlaylistItem* current_ = nullptr;
    uint32_t repeats_ = 0;
    uint32_t position_ = 0;
    std::vector<uint32_t> order_;
};
// Null for a playlist of another kind.
ACT_PlaylistIterator* ACT_CreatePlaylistIterator(const ACT_Playlist* playlist);

// The readers of the action, kit-less action table and playlist resources,
// set at start-up by their owner.
struct ACT_ResourceReaders {
    loa::LoadCallback action = nullptr;
    loa::LoadCallback playlist = nullptr;
};
void ACT_SetResourceReaders(const ACT_ResourceReaders& readers);
const ACT_ResourceReaders& ACT_GetResourceReaders();
