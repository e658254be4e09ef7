#pragma once
// What the sound components' readers share: fields read through the data's
// byte order (a short read fails the record), and a loaded object taken as
// sound data only when it is one.

#include <cstdint>

#include "core/StreamReader.h"
#include "modifiers/ReadFields.h"
#include "sound/system/SoundData.h"

namespace snd_fields {

using Fields = MDF_Fields;

inline snd::SoundData* AsSoundData(SND_SoundData* d) {
    return d && SND_IsSoundData(d) ? dynamic_cast<snd::SoundData*>(d) : nullptr;
}

}  // namespace snd_fields
