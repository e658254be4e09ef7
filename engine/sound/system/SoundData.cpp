#include "sound/system/SoundData.h"

#include <new>

#include "bigfile/BigFile.h"
#include "bigfile/LiveSet.h"
#include "bigfile/Loader.h"

namespace {
LOA_LiveSet<SND_SoundData> g_live;
}  // namespace

void* SND_ReadSoundData(loa::LoadRequest* request) {
    big::Interface* big = big::GetInterface();
    if (!big || request->key == 0 || !big->Exists(request->key)) return nullptr;
    auto* d = new (std::nothrow) SND_SoundData;
    if (!d) return nullptr;
    d->key = request->key;
    d->kind = request->userData;
    g_live.Add(d);
    return d;
}

bool SND_IsSoundData(const void* object) { return g_live.Has(object); }

void SND_PrefetchSoundData(SND_SoundData* d) {
    if (g_live.Has(d)) ++d->prefetches;
}

void SND_ReleaseSoundData(SND_SoundData* d) {
    if (!d) return;
    loa::Interface* loader = loa::GetInterface();
    const bool last = !loader || loader->Release(d);
    if (last && g_live.Has(d)) {
        g_live.Remove(d);
        delete d;
    }
}
