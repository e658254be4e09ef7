// A world file from outside, read by the world reader through the real
// services, its objects loaded, the world started and unloaded: no input
// may crash, leak or touch freed memory.

#include "FuzzWorldData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    qeltest::ContainerBuilder c;
    qelfuzz::AddFixedResources(c);
    c.Add(qelfuzz::kWorld, "world.wor", qeltest::Bytes(data, data + size));
    qelfuzz::LoadAndUnload(c);
    return 0;
}
