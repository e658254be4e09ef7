// The kernel's sector calls. The counts live in the owning worlds' sector
// records and the visibility manager takes the sectors: the program wires
// both (kernel/Wiring.h).

#include "kernel/EngineKernel.h"
#include "kernel/Wiring.h"

void ENG_SectorAddApply(uint32_t sector, int32_t delta) {
    if (ENG_Wired().sectorAddApply != nullptr) ENG_Wired().sectorAddApply(sector, delta);
}

int32_t ENG_SectorApplyCount(uint32_t sector) {
    return ENG_Wired().sectorApplyCount != nullptr ? ENG_Wired().sectorApplyCount(sector) : 0;
}

void ENG_RefreshSectorApply(uint32_t sector) {
    if (ENG_Wired().refreshSectorApply != nullptr) ENG_Wired().refreshSectorApply(sector);
}

void ENG_RebuildVisibilitySectors() {
    if (ENG_Wired().rebuildVisibilitySectors != nullptr) ENG_Wired().rebuildVisibilitySectors();
}

uint32_t ENG_SectorFromPosition(const mth::Vector3& position) {
    const auto find = ENG_Wired().sectorFromPosition;
    return find != nullptr ? find(position) : ENG_AllSectors;
}

void ENG_SectorUpdateApply(uint32_t* sector, const mth::Vector3& position) {
    if (sector == nullptr) return;
    const uint32_t now = ENG_SectorFromPosition(position);
    if (now == *sector) return;
    ENG_SectorAddApply(*sector, -1);
    ENG_SectorAddApply(now, 1);
    *sector = now;
}
