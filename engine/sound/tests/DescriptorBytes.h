#pragma once

// Sound descriptors written byte by byte: the words after the end tag by
// version, and a read of the whole without a loader.

#include <cstdint>

#include "sound/data/SoundDataKinds.h"
#include "sound/tests/StoredBytes.h"

namespace sndtest {

// The words after the end tag, by version: 8 skipped bytes from 4, the
// instance word and two bytes from 13, the loop-point row count from 15.
inline Le& Tail(Le& e, uint32_t version) {
    if (version >= 4) e.Zeros(8);
    if (version >= 13) e.U16(0x1234).U8(1).U8(2);
    if (version >= 15) e.U32(0);
    return e;
}

inline bool ReadDescriptor(const Le& bytes, snd::SoundDescriptor& d) {
    return ReadWith(bytes, [&](StreamReader& r) { return d.LoadFrom(r, snd::LoaderContext{nullptr, 0, false}); });
}

}  // namespace sndtest
