#pragma once
// Shared by the engine-type fuzzers: a world whose object carries one
// component of the fuzzed type, read from the fuzzer's bytes (or a valid
// component whose shared resource is the fuzzer's bytes), loaded through
// the real services and unloaded.

#include "FuzzWorldData.h"
#include "testing/EngineTypeBuilders.h"

namespace qelfuzz {

constexpr uint32_t kComponent = 0x06000010;
constexpr uint32_t kShared = 0x06000011;
constexpr uint32_t kTemplates = 0x03000010;

// The world, its fixed objects, and object 1 carrying component `key` of
// engine type `type`; a template list names objects 2 and 3.
inline void AddCarrier(qeltest::ContainerBuilder& c, uint16_t type) {
    AddFixedResources(c);
    qeltest::WorldFileLayout world;
    world.objects = {{ObjectKey(1), 0}, {ObjectKey(3), 0}};
    c.Add(kWorld, "world.wor", qeltest::WorldFile(world));
    qeltest::ObjectFileLayout carrier;
    carrier.components = {{kComponent, type}};
    c.Add(ObjectKey(1), "carrier.obj", qeltest::ObjectFile(carrier));
    c.Add(kTemplates, "templates.wol", typesb::ObjectListFile({{ObjectKey(2), 1}, {ObjectKey(3), 2}}));
}

inline void FuzzComponent(const uint8_t* data, size_t size, uint16_t type) {
    if (size > (1u << 16)) return;
    qeltest::ContainerBuilder c;
    AddCarrier(c, type);
    c.Add(kComponent, "fuzzed.cmp", qeltest::Bytes(data, data + size));
    LoadAndUnload(c);
}

// A valid component of `type` (its bytes given) whose shared resource at
// kShared is the fuzzer's bytes.
inline void FuzzShared(const uint8_t* data, size_t size, uint16_t type, const qeltest::Bytes& component) {
    if (size > (1u << 16)) return;
    qeltest::ContainerBuilder c;
    AddCarrier(c, type);
    c.Add(kComponent, "component.cmp", component);
    c.Add(kShared, "fuzzed.shr", qeltest::Bytes(data, data + size));
    LoadAndUnload(c);
}

}  // namespace qelfuzz
