// The kernel's sector calls (kernel/EngineKernel.h) on the owners' sector
// records: activation counts and the hand-over of the owned sectors and
// their worlds' portals to the visibility manager.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "kernel/EngineKernel.h"
#include "kernel/main/Wiring.h"
#include "render/visibility/VisibilityManager.h"
#include "world/Sectors.h"
#include "world/World.h"

namespace {

// The owner's record of a sector, or null (sector 0 and numbers past the
// table have none).
WOR_Sector* RecordOf(EngineKernel* k, uint32_t sector) {
    // The owner's table is indexed by the kernel's own sector number, not by a number local to
    // that world: sector 37 is found at owner->sectors[37].
    if (sector == 0 || sector >= ENG_SectorCount) return nullptr;
    World* owner = k->sectors[sector].owner;
    return owner != nullptr && owner->sectors != nullptr ? &owner->sectors[sector] : nullptr;
}

// Script deltas are outside input: the count saturates instead of wrapping.
void AddCount(EngineKernel* k, uint32_t sector, int32_t delta) {
    WOR_Sector* r = RecordOf(k, sector);
    if (r == nullptr) return;
    // Added in 64 bits before clamping: 2147483647 plus 1 gives 2147483648, which is stored as
    // 2147483647.
    const int64_t sum = int64_t(r->activationCount) + delta;
    r->activationCount = static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                                  std::numeric_limits<int32_t>::max()));
    // The flag follows the sign of the count, which may go below zero: from -1, a delta of 1 gives
    // 0 and the sector stays off, and a second one turns it on.
    k->sectors[sector].applyFlags = r->activationCount > 0 ? 1u : 0u;
}

// Copies a world's sector record into the form the visibility manager takes. The extra data and
// the bounds are read according to their kind fields.
Z3D_SectorDesc Describe(uint16_t number, const WOR_Sector& s) {
    Z3D_SectorDesc d;
    d.number = number;
    // Bit number 3 gives mask 0x08; a number of 8 or more does not fit the byte and gives an empty
    // mask.
    d.mask = s.bitNumber < 8 ? static_cast<uint8_t>(1u << s.bitNumber) : 0;
    d.flags = s.flags & 0xE0u;
    d.extraKind = s.extraKind;
    if (s.extraKind == 1) std::copy(std::begin(s.extraData), std::end(s.extraData), d.extra);
    if (s.extraKind == 2) d.extra[0] = s.extraWord;
    // Zero entries are skipped and the rest close up: 5, 0, 9 becomes 5, 9 with a count of 2.
    for (uint32_t v : s.visibleSectors)
        if (v != 0) d.visible[d.visibleCount++] = v;
    d.boundingKind = s.boundingKind;
    const WOR_SectorBox& box = s.boundingKind == 2 ? s.bounds.orientedBox.box : s.bounds.box;
    d.box.centre = {box.centre[0], box.centre[1], box.centre[2]};
    d.box.minimum = {box.minimum[0], box.minimum[1], box.minimum[2]};
    d.box.maximum = {box.maximum[0], box.maximum[1], box.maximum[2]};
    if (s.boundingKind == 1) std::copy(&s.bounds.corners[0][0], &s.bounds.corners[0][0] + 24, &d.corners[0][0]);
    if (s.boundingKind == 2)
        std::copy(std::begin(s.bounds.orientedBox.matrix), std::end(s.bounds.orientedBox.matrix), d.matrix);
    return d;
}

}  // namespace

namespace program {

// With ENG_AllSectors each owned sector gets the delta once and links are not followed. For a
// single sector the delta also goes to its linked sectors, one level deep: their own links are not
// followed.
void SectorAddApply(uint32_t sector, int32_t delta) {
    EngineKernel* k = ENG_GetKernel();
    if (k == nullptr || sector == 0) return;
    if (sector == ENG_AllSectors) {
        for (uint32_t s = 1; s < ENG_SectorCount; ++s) AddCount(k, s, delta);
        return;
    }
    const WOR_Sector* r = RecordOf(k, sector);
    if (r == nullptr) return;
    AddCount(k, sector, delta);
    // Entries of 0 or without an owner are ignored by AddCount.
    for (uint32_t linked : r->linkedSectors) AddCount(k, linked, delta);
}

// A sector without a record answers 0, the same as one whose count is zero.
int32_t SectorApplyCount(uint32_t sector) {
    EngineKernel* k = ENG_GetKernel();
    const WOR_Sector* r = k != nullptr ? RecordOf(k, sector) : nullptr;
    return r != nullptr ? r->activationCount : 0;
}

// Derives the flag again from the current owner's count, which it leaves alone. A sector that has
// no record gets its flag cleared.
void RefreshSectorApply(uint32_t sector) {
    EngineKernel* k = ENG_GetKernel();
    if (k == nullptr || sector >= ENG_SectorCount) return;
    const WOR_Sector* r = RecordOf(k, sector);
    k->sectors[sector].applyFlags = r != nullptr && r->activationCount > 0 ? 1u : 0u;
}

// Starts the visibility manager over from the current owners. All activation counts return to
// zero, so deltas added earlier are lost and must be applied again.
void RebuildVisibilitySectors() {
    EngineKernel* k = ENG_GetKernel();
    if (k == nullptr) return;
    Z3D_VisibilityManager_Interface* vm = Z3D_GetVisibilityManager();
    vm->ClearSectors();
    std::vector<World*> owners;
    for (uint32_t s = 1; s < ENG_SectorCount; ++s) {
        // Cleared before the record is looked up, so that sectors without an owner lose their flag
        // too.
        k->sectors[s].applyFlags = 0;
        WOR_Sector* r = RecordOf(k, s);
        if (r == nullptr) continue;
        r->activationCount = 0;
        vm->AddSector(Describe(static_cast<uint16_t>(s), *r));
        World* w = k->sectors[s].owner;
        if (std::find(owners.begin(), owners.end(), w) == owners.end()) owners.push_back(w);
    }
    // Portals go in once the sectors of all owners have been added. Each world is listed once, so
    // one that owns three sectors still hands over its portals a single time.
    for (World* w : owners) {
        if (w->portals == nullptr) continue;
        const uint32_t n = std::min(w->portalCount, WOR_MaxPortals);
        for (uint32_t j = 0; j < n; ++j) {
            WOR_Portal& p = w->portals[j];
            // Only the low 16 bits of each word are passed on: 0x00030005 gives 5. The id returned
            // replaces the one from an earlier hand-over.
            p.visibilityId = vm->AddPortal(static_cast<uint16_t>(p.firstWord & 0xFFFFu),
                                           static_cast<uint16_t>(p.secondWord & 0xFFFFu), p.vertices);
        }
    }
    vm->SectorsHandedOver();
}

// Takes the first sector around the point that still has an owner's record. ENG_AllSectors here
// means none was found; given to SectorAddApply, the same value would address every sector.
uint32_t SectorFromPosition(const mth::Vector3& position) {
    EngineKernel* k = ENG_GetKernel();
    if (k == nullptr) return ENG_AllSectors;
    uint16_t ids[Z3D_MaxSectorList];
    const uint32_t n = Z3D_GetVisibilityManager()->SectorsOfPoint(position, 0xFF, ids, Z3D_MaxSectorList);
    // The second bound keeps the walk inside ids should the returned count exceed the array.
    for (uint32_t i = 0; i < n && i < Z3D_MaxSectorList; ++i)
        if (RecordOf(k, ids[i]) != nullptr) return ids[i];
    return ENG_AllSectors;
}

}  // namespace program
