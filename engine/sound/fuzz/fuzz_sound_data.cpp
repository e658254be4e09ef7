// Sound-data records from outside: descriptors (kind 3), group sets (5)
// with their effect parameter blocks, and micro sets (6) must be refused
// or read without reading or writing out of bounds, and without allocating
// by a stored count the payload cannot back; what is read is usable. The
// first byte picks the kind, the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/SoundDataKinds.h"

namespace {

void Descriptor(StreamReader& r) {
    snd::SoundDescriptor d;
    // No loader: nothing is requested.
    if (!d.LoadFrom(r, snd::LoaderContext{nullptr, 0, false})) return;
    if (d.files.size() != d.fileCount || d.fileDescs.size() != d.fileCount) std::abort();
    // The modifier table is packed, of known types.
    const uint32_t n = d.ModifierCount();
    for (uint32_t i = 0; i < snd::SoundDescriptor::kMaxModifiers; ++i) {
        if ((i < n) != (d.modifiers[i] != nullptr)) std::abort();
        if (d.modifiers[i] && !snd::ModifierDesc::Create(d.modifiers[i]->type)) std::abort();
    }
    d.Finalize();
    d.GetMemorySize(true);
}

void Groups(StreamReader& r) {
    snd::GroupSet g;
    if (!g.LoadFrom(r, 0)) return;
    for (const auto& e : g.globalEffects)
        if (e && (e->Type() < 0 || e->Type() > 13)) std::abort();
    for (const auto& group : g.groups)
        if (group && g.FindGroup(group->id) == nullptr) std::abort();
    g.GetMemorySize(true);
    auto copy = std::make_unique<snd::GroupSet>();
    copy->CopyFrom(g);
    for (uint32_t i = 0; i < copy->groups.size(); ++i)
        if (copy->GetGroup(i) && copy->GetGroup(i)->id != g.GetGroup(i)->id) std::abort();
}

void Micros(StreamReader& r) {
    snd::MicroSet m;
    if (!m.LoadFrom(r, 0)) return;
    m.GetMemorySize(true);
    auto copy = std::make_unique<snd::MicroSet>();
    copy->CopyFrom(m);
    if (copy->Count() != m.Count()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    MemoryStream s(data + 1, uint32_t(size - 1));
    StreamReader r(&s);
    switch (data[0] % 3) {
        case 0: Descriptor(r); break;
        case 1: Groups(r); break;
        default: Micros(r); break;
    }
    return 0;
}
