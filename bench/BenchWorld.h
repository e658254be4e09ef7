#pragma once
// The resource services, the kernel and the object lists for the length of
// one benchmark: the objects listed are destroyed, and their delayed
// destruction run out, before it all goes down.

#include <vector>

#include "kernel/EngineKernel.h"
#include "kernel/Startup.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"

struct BenchWorld {
    BenchWorld() : up(ENG_CreateResourceServices() && ENG_SetupKernel()) {
        if (up) WOR_InitObjectLists();
    }
    ~BenchWorld() {
        if (!up) return;
        WOR_ReleaseObjects(objects);
        ENG_DestroyKernel();
        ENG_DestroyResourceServices();
    }
    BenchWorld(const BenchWorld&) = delete;
    BenchWorld& operator=(const BenchWorld&) = delete;

    bool up;
    std::vector<OBJ*> objects;
};
