#include "modifiers/MdfLibrary.h"

#include <cstddef>
#include <vector>

namespace {
std::vector<MDF*> g_cinematic;
}

void MDF_RegisterLibrary() {
    // The MDF_ script functions join the script registry once it exists.
}

void MDF_CinematicAdd(MDF* component) { g_cinematic.push_back(component); }

void MDF_CinematicRemove(MDF* component) {
    for (size_t i = 0; i < g_cinematic.size();) {
        if (g_cinematic[i] == component) {
            // The moved-in last element is checked next, at the same place.
            g_cinematic[i] = g_cinematic.back();
            g_cinematic.pop_back();
        } else {
            ++i;
        }
    }
}

void MDF_CinematicClear() { g_cinematic.clear(); }

uint32_t MDF_CinematicCount() { return static_cast<uint32_t>(g_cinematic.size()); }
