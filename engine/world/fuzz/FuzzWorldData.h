#pragma once
// Shared by the world-file and object-file fuzzers: a data folder in a
// temporary folder, written with the format builders around one resource
// taken from the fuzzer's bytes, opened through the real big-file and loader
// services and loaded by a synchronous world-list request, then unloaded.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kernel/Startup.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"
#include "testing/WorldBuilder.h"
#include "world/World.h"
#include "world/WorldLoad.h"

namespace qelfuzz {

constexpr uint32_t kWorld = 0x01000001;
constexpr uint32_t kList = 0x03000001;
constexpr uint32_t kComponents = 0x05000001;
constexpr uint32_t ObjectKey(uint32_t n) { return 0x02000000u + n; }

// The resources that stay the same for every input: the list naming the
// world, a component list of a type the registry does not hold (loaded
// through the dummy type), and objects 2 and 3 (3 follows 2).
inline void AddFixedResources(qeltest::ContainerBuilder& c) {
    c.Add(kList, "start.wol", qeltest::WorldListFile({{kWorld, 0}}));
    c.Add(kComponents, "world.wcl", qeltest::ComponentListFile({{0x06000001, 99}}));
    qeltest::ObjectFileLayout father;
    father.listMask = 0x3;
    c.Add(ObjectKey(2), "father.obj", qeltest::ObjectFile(father));
    qeltest::ObjectFileLayout child;
    child.fatherKey = ObjectKey(2);
    child.flags |= 0x80 | 0x100;  // initial and previous-frame transforms
    child.sectorExceptions = {1, 0xFFFF};
    c.Add(ObjectKey(3), "child.obj", qeltest::ObjectFile(child));
}

// Loads the container's world list, then unloads everything. The services
// and the kernel live for one input, so no input sees another's state.
inline void LoadAndUnload(const qeltest::ContainerBuilder& container) {
    qeltest::TempDir dir;
    if (!dir.Valid()) std::abort();
    qeltest::DataFolderBuilder data(dir / "Data");
    data.DataInf("Fuzz").Container(qeltest::kKindGeneric, 0, container);
    if (!data.Ok()) std::abort();
    if (!ENG_CreateResourceServices()) std::abort();
    if (!ENG_OpenDataFolder(dir / "Data")) std::abort();
    if (!ENG_SetupKernel()) std::abort();
    WOR_LoadList(kList, false);
    WOR_UnloadAllWorlds();
    ENG_DestroyKernel();
    ENG_CloseDataFolder();
    ENG_DestroyResourceServices();
}

}  // namespace qelfuzz
