#pragma once

// Animation track lists as the world model holds them: shared through the
// loader service by key. The tracks are filled by the animation player; the
// world model only binds their indices to a skeleton's channel buffers.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "core/LiveRecord.h"

struct OBJ;
class SKL;

struct ANI_Track {
    uint16_t flags = 0;  // 0x100, 0x200: used by the effect table
    uint8_t kind = 0;    // 2 to 4: the track drives a bone's object
    OBJ* object = nullptr;
};

struct ANI_TrackList : LiveRecord<ANI_TrackList> {
    uint32_t key = 0;
    std::vector<ANI_Track> tracks;
    float length = 0.0f;  // seconds
    uint32_t resolved = 0;
};

// Loader callback of track-list keys: a list whose entry does not exist is
// not created.
void* ANI_TrackListLoad(loa::LoadRequest* request);
void ANI_TrackListResolve(ANI_TrackList* list);
// Whether the loader's object is a track list (a key may name anything).
bool ANI_IsTrackList(const void* object);
// embedded 0: a loader-shared list, freed at its last reference; otherwise
// only the tracks of a list held in place are freed.
void ANI_TrackListRelease(ANI_TrackList* list, uint32_t embedded);

// The level-of-detail switch of the animation binding (script "SKL_ActivateLOD").
void ANI_SetLevelOfDetail(bool on);
bool ANI_LevelOfDetail();

// What a track-list slot of a player holds.
struct ANI_PlayerSlot {
    ANI_TrackList* list = nullptr;
    uint32_t instanceBound = 0;
};

// Puts list into the player slot for the object; while level of detail is
// on and a skeleton is given, lists the track indices in the skeleton's
// channel buffers by the level-of-detail group of the bone each track drives.
void ANI_SetTrackList(ANI_PlayerSlot* slot, ANI_TrackList* list, OBJ* object, SKL* skeleton);
// The channel-buffer fill alone.
void ANI_FillChannelBuffers(SKL* skeleton, const ANI_TrackList* list);
