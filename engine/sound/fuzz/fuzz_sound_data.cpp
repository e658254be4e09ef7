// Sound-data records from outside: descriptors (kind 3), group sets (5)
// and micro sets (6) must be refused or read without reading or writing
// out of bounds, and without allocating by a stored count the payload
// cannot back. The first byte picks the kind, the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/MixSets.h"
#include "sound/data/SoundDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    MemoryStream s(data + 1, uint32_t(size - 1));
    StreamReader r(&s);
    std::unique_ptr<snd::ResourceSoundData> d;
    switch (data[0] % 3) {
        case 0: d = std::make_unique<snd::SoundDescriptor>(); break;
        case 1: d = std::make_unique<snd::GroupSet>(); break;
        default: d = std::make_unique<snd::MicroSet>(); break;
    }
    // No references: nothing is requested from a loader.
    if (!d->Read(r, nullptr, 0)) return 0;
    d->GetMemorySize(true);
    if (auto* g = dynamic_cast<snd::GroupSet*>(d.get())) {
        auto copy = std::make_unique<snd::GroupSet>();
        copy->CopyFrom(*g);
        for (uint32_t i = 0; i < copy->groups.size(); ++i)
            if (copy->GetGroup(i) && copy->GetGroup(i)->mi_GroupId != g->GetGroup(i)->mi_GroupId) std::abort();
    }
    if (auto* m = dynamic_cast<snd::MicroSet*>(d.get())) {
        auto copy = std::make_unique<snd::MicroSet>();
        copy->CopyFrom(*m);
        if (copy->Count() != m->Count()) std::abort();
    }
    return 0;
}
