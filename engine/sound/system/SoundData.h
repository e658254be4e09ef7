#pragma once

// Sound data as the loader shares it: the key of a sound resource, read by
// the sound system when it plays or prefetches it.

#include <cstdint>

#include "bigfile/Loader.h"

struct SND_SoundData {
    uint32_t key = 0;
    uint32_t kind = 0;  // the request's user word (3: voice)
    uint32_t prefetches = 0;
};

// Loader callback of sound-data keys; none when the key is not in the data.
void* SND_ReadSoundData(loa::LoadRequest* request);
void SND_PrefetchSoundData(SND_SoundData* data);
// Whether the loader's object is sound data (a key may name anything).
bool SND_IsSoundData(const void* object);
// Drops one loader reference; the last frees the data.
void SND_ReleaseSoundData(SND_SoundData* data);
