// A replication component from outside, carried by a world object loaded
// through the real services: no input may crash, leak or hang.

#include "FuzzEngineTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::FuzzComponent(data, size, 45);
    return 0;
}
