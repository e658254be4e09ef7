/*
 * Hands out entries of one process-wide zone table; emptying it resets only the counts, so an
 * entry from Add still holds old values to overwrite.
 */
#include "render/device/GlobalZones.h"

#include <algorithm>
#include <iterator>

void Z3D_GlobalZoneTable::NewFrame(float frameTime) {
    if (frameTime != 0.0f) std::fill(std::begin(counts), std::end(counts), 0u);
}

Z3D_GlobalZone* Z3D_GlobalZoneTable::Add(uint32_t group) {
    if (group >= GZ_Slots || counts[group] >= GZ_SlotEntries) return nullptr;
    return &entries[group][counts[group]++];
}

Z3D_GlobalZoneTable& Z3D_GetGlobalZones() {
    static Z3D_GlobalZoneTable table;
    return table;
}
