// A morph set or a state kit from outside (the first byte picks which),
// read in both byte orders and mixed: no input may crash, leak or hang.

#include <cstddef>
#include <cstdint>

#include "anim/actions/ActionsMdf.h"
#include "anim/actions/MorphSet.h"
#include "anim/actions/StateMdf.h"
#include "core/Stream.h"
#include "core/StreamReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    for (bool swap : {false, true}) {
        MemoryStream stream(data + 1, uint32_t(size - 1));
        StreamReader reader(&stream, swap);
        if (data[0] & 1) {
            std::vector<uint32_t> keys;
            if (StateKit* kit = StateKit_Read(reader, (data[0] & 2) != 0, 0x0C000003, &keys)) {
                for (StateKitEntry* e : kit->entries) delete e;
                delete kit;
            }
        } else {
            ACT_MorphSet set;
            if (ACT_ReadMorphSet(reader, set, 0x0C000004)) {
                ACT_MorphMixer mixer;
                for (int32_t id = 0; id < 8; ++id) mixer.AddToLayer(uint32_t(id & 1), id, 0.5f);
                ACT_MorphMix(mixer, &set, 1.0f / 60.0f);
                ACT_MorphBlendPrevious(mixer, 0.5f);
            }
        }
    }
    return 0;
}
