// A design-struct component from outside, carried by a world object loaded
// through the real services: no input may crash, leak or hang.

#include "world/fuzz/FuzzEngineTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::FuzzComponent(data, size, 1);
    return 0;
}
