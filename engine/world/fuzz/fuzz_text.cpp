// Text entries, text lists and text components from outside, loaded with
// the world of the object that carries them and unloaded: no input may
// crash, write past a slot or leak. The first byte picks the resource.

#include "FuzzTypeData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    static constexpr uint32_t kTargets[] = {qelfuzz::kTextEntry, qelfuzz::kTextList, qelfuzz::kTextComponent};
    qelfuzz::LoadTypeWorld(kTargets[data[0] % 3], qeltest::Bytes(data + 1, data + size));
    return 0;
}
