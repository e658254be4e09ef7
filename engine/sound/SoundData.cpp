/*
 * Creates, prefetch-counts and frees the small key-and-kind records that stand for sounds stored
 * in the bigfile.
 */
#include "sound/SoundData.h"

#include <new>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"

void* SND_ReadSoundData(loa::LoadRequest* request) {
    big::Interface* big = big::GetInterface();
    if (!big || request->key == 0 || !big->Exists(request->key)) return nullptr;
    auto* d = new (std::nothrow) SND_SoundData;
    if (!d) return nullptr;
    d->key = request->key;
    d->kind = request->userData;
    return d;
}

void SND_PrefetchSoundData(SND_SoundData* d) {
    if (d) ++d->prefetches;
}

void SND_ReleaseSoundData(SND_SoundData* d) {
    if (!d) return;
    loa::Interface* loader = loa::GetInterface();
    // Release decides whether the record may go; with no loader it is deleted at once.
    if (!loader || loader->Release(d)) delete d;
}
