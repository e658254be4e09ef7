// An object file from outside, loaded as one of a world's objects through
// the real services, registered with the world's start and unloaded: no
// input may crash, leak or leave a freed record in a kernel list.

#include "FuzzWorldData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    qeltest::ContainerBuilder c;
    qelfuzz::AddFixedResources(c);
    qeltest::WorldFileLayout world;
    world.componentListKey = qelfuzz::kComponents;
    // The fuzzed object first, then the father of object 3 and object 3,
    // and the fuzzed object again (one object, two slots).
    world.objects = {{qelfuzz::ObjectKey(1), 0},
                     {qelfuzz::ObjectKey(2), 0},
                     {qelfuzz::ObjectKey(3), 0},
                     {qelfuzz::ObjectKey(1), 0},
                     {qelfuzz::kComponents, 0x10000000}};
    c.Add(qelfuzz::kWorld, "world.wor", qeltest::WorldFile(world));
    c.Add(qelfuzz::ObjectKey(1), "fuzzed.obj", qeltest::Bytes(data, data + size));
    qelfuzz::LoadAndUnload(c);
    return 0;
}
