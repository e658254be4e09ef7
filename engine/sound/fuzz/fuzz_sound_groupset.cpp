// Group sets from outside, with their effect parameter blocks: read or
// refused within the bytes given; every group and effect read is usable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/SoundDataKinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    MemoryStream s(data, uint32_t(size));
    StreamReader r(&s);
    snd::GroupSet g;
    if (!g.LoadFrom(r, 0)) return 0;
    for (const auto& e : g.globalEffects)
        if (e && (e->Type() < 0 || e->Type() > 13)) std::abort();
    for (const auto& group : g.groups)
        if (group && g.FindGroup(group->id) == nullptr) std::abort();
    return 0;
}
