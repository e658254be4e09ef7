#pragma once
// What the sound components' readers share: fields read through the data's
// byte order (a short read fails the record), and a loaded object taken as
// sound data only when it is one.

#include <cstdint>

#include "core/StreamReader.h"
#include "sound/system/SoundData.h"

namespace snd_fields {

struct Fields {
    StreamReader& r;
    bool ok = true;
    uint32_t U32() {
        uint32_t v = 0;
        ok = ok && r.ReadU32(v);
        return v;
    }
    uint16_t U16() {
        uint16_t v = 0;
        ok = ok && r.ReadU16(v);
        return v;
    }
    uint8_t U8() {
        uint8_t v = 0;
        ok = ok && r.ReadU8(v);
        return v;
    }
    float F32() {
        float v = 0;
        ok = ok && r.ReadF32(v);
        return v;
    }
};

inline snd::SoundData* AsSoundData(SND_SoundData* d) {
    return d && SND_IsSoundData(d) ? dynamic_cast<snd::SoundData*>(d) : nullptr;
}

}  // namespace snd_fields
