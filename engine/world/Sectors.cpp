/*
 * Reads a world's sectors and portals into fixed-size tables and keeps the kernel's record of
 * which world owns each sector. WOR_ReadSectors picks one of two layouts by the block's version,
 * and both share the helpers for lists, bounds, extras and portals. Records that do not fit the
 * tables are mostly still consumed, because the data that follows is found only by reading through
 * them. A failed read can leave partly filled tables on the world, which WOR_ReleaseSectors frees.
 * Claiming and releasing work from the owned flag in the sector table, so release gives up
 * ownership before it deletes that table.
 */
#include "world/Sectors.h"

#include <cstring>
#include <new>

#include "kernel/EngineKernel.h"
#include "world/DataReader.h"
#include "world/World.h"
#include "world/WorldLog.h"

namespace {

// 64 bytes of name, three words and twelve floats: 64 + 12 + 48. It has to match what ReadPortals
// reads for a kept record, since dropped records are skipped by this size.
constexpr uint32_t kPortalRecordSize = 124;

template <typename T, uint32_t Count>
T* NewTable() {
    auto* t = new (std::nothrow) T[Count];
    // Unused places must read as zero, as the claim and release loops test the flags of all
    // places, including those no record filled.
    if (t) std::memset(t, 0, sizeof(T) * Count);
    return t;
}

WOR_Sector* NewSectorTable() { return NewTable<WOR_Sector, WOR_MaxSectors>(); }
WOR_Portal* NewPortalTable() { return NewTable<WOR_Portal, WOR_MaxPortals>(); }

// A sector list: count, then count numbers; numbers beyond the record's 64
// places are consumed and dropped.
bool ReadSectorList(WOR_DataReader& r, uint32_t* list, const char* what, uint32_t worldKey) {
    uint32_t n = 0;
    if (!r.U32(n)) return false;
    // Checked before the loop so that a damaged count fails at once instead of after many reads.
    if (!r.Fits(n, 4)) {
        WOR_Log("[ViD] World $k%08X: %s list of %u numbers runs past the sector data.\n", worldKey, what, n);
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = 0;
        if (!r.U32(v)) return false;
        // The count itself is not stored: of 70 numbers the first 64 are kept, and with fewer the
        // remaining places stay zero.
        if (i < WOR_MaxSectorLinks) list[i] = v;
    }
    if (n > WOR_MaxSectorLinks)
        WOR_Log("[ViD] World $k%08X: %s list of %u numbers cut to %u.\n", worldKey, what, n, WOR_MaxSectorLinks);
    return true;
}

bool ReadBox(WOR_DataReader& r, WOR_SectorBox& box) {
    // stored as minimum, maximum, centre, then 4 skipped bytes
    return r.F32Array(box.minimum, 3) && r.F32Array(box.maximum, 3) && r.F32Array(box.centre, 3) && r.Skip(4);
}

// The kind sets how many bytes are consumed: 96 for the eight corners, 104 for a box with its
// matrix, 40 for a plain box. Any other kind is read as a plain box.
bool ReadBounds(WOR_DataReader& r, WOR_Sector& s, uint8_t kind) {
    switch (kind) {
        case 1:
            return r.F32Array(&s.bounds.corners[0][0], 24);
        case 2:
            return ReadBox(r, s.bounds.orientedBox.box) && r.F32Array(s.bounds.orientedBox.matrix, 16);
        default:
            return ReadBox(r, s.bounds.box);
    }
}

// The two switches say which extras the layout version knows. Version 9 passes true and false, so
// a sector of extraKind 2 reads nothing there and keeps a zero extraWord.
bool ReadExtra(WOR_DataReader& r, WOR_Sector& s, bool withWords, bool withWord) {
    if (withWords && s.extraKind == 1) {
        for (uint32_t& w : s.extraData)
            if (!r.U32(w)) return false;
    }
    if (withWord && s.extraKind == 2) return r.U32(s.extraWord);
    return true;
}

// Portal block: count, then count records; records beyond the table's 256
// places are consumed and dropped.
bool ReadPortals(World* world, WOR_DataReader& r) {
    uint32_t p = 0;
    if (!r.U32(p)) return false;
    if (!r.Fits(p, kPortalRecordSize)) {
        WOR_Log("[ViD] World $k%08X: %u portals run past the sector data.\n", world->key, p);
        return false;
    }
    if (p > WOR_MaxPortals) {
        WOR_Log("[ViD] World $k%08X: %u portals, only the first %u are kept.\n", world->key, p, WOR_MaxPortals);
    }
    world->portalCount = p > WOR_MaxPortals ? WOR_MaxPortals : p;
    // ReadOld allocates the table beforehand and may come here once per sector, so an existing
    // table is reused.
    if (p != 0 && !world->portals) {
        world->portals = NewPortalTable();
        if (!world->portals) return false;
    }
    for (uint32_t j = 0; j < p; ++j) {
        if (j >= WOR_MaxPortals) {
            if (!r.Skip(kPortalRecordSize)) return false;
            continue;
        }
        WOR_Portal& po = world->portals[j];
        if (!r.Bytes(po.name, 64)) return false;
        po.name[63] = 0;
        if (!r.U32(po.firstWord) || !r.U32(po.secondWord) || !r.U32(po.thirdWord)) return false;
        if (!r.F32Array(&po.vertices[0][0], 12)) return false;
    }
    return true;
}

bool ReadSectorHead(WOR_DataReader& r, WOR_Sector& s) {
    if (!r.Bytes(s.name, 64)) return false;
    s.name[63] = 0;
    return r.U32(s.flags);
}

bool ReadCurrent(World* world, WOR_DataReader& r) {
    uint32_t count = 0;
    if (!r.U32(count)) return false;
    // A block without sectors leaves the table null, which claim and release both test for.
    if (count != 0) {
        world->sectors = NewSectorTable();
        if (!world->sectors) return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t number = 0;
        if (!r.U16(number)) return false;
        WOR_Sector scratch;
        const bool keep = number < WOR_MaxSectors;
        if (!keep)
            WOR_Log("[ViD] World $k%08X: sector number %u is out of range (0..255), the sector is dropped.\n",
                    world->key, number);
        // Here the stored number, not the position, picks the place. A sector numbered 300 is read
        // into scratch so that the reader still ends up at the next one.
        WOR_Sector& s = keep ? world->sectors[number] : scratch;
        // Clears scratch, which starts uninitialised, and also a place already filled by an
        // earlier record of the same number, so the later record replaces it whole.
        std::memset(&s, 0, sizeof s);
        if (!ReadSectorHead(r, s)) return false;
        if (!r.U8(s.bitNumber) || !r.U8(s.extraKind) || !r.U8(s.boundingKind) || !r.F32(s.distance)) return false;
        if (!ReadExtra(r, s, true, true)) return false;
        if (!ReadSectorList(r, s.visibleSectors, "visible-sector", world->key)) return false;
        if (!ReadSectorList(r, s.linkedSectors, "linked-sector", world->key)) return false;
        if (!ReadBounds(r, s, s.boundingKind)) return false;
    }
    return ReadPortals(world, r);
}

// Reads versions 0 to 11, where a sector's place is its position in the block. The version tests
// follow the order of the stored fields, so moving one shifts everything read after it.
bool ReadOld(World* world, WOR_DataReader& r, uint32_t v) {
    world->sectors = NewSectorTable();
    world->portals = NewPortalTable();
    if (!world->sectors || !world->portals) return false;
    if (v == 3 && !r.Skip(4)) return false;
    uint32_t count = 0;
    if (!r.U32(count)) return false;
    if (count > WOR_MaxSectors) {
        WOR_Log("[ViD] World $k%08X: %u sectors, only the first %u are read.\n", world->key, count, WOR_MaxSectors);
        count = WOR_MaxSectors;
    }
    for (uint32_t i = 0; i < count; ++i) {
        WOR_Sector& s = world->sectors[i];
        if (!ReadSectorHead(r, s)) return false;
        if (v >= 7 && (!r.U8(s.bitNumber) || !r.U8(s.extraKind))) return false;
        if (v >= 8 && !r.U8(s.boundingKind)) return false;
        // Versions below 11 store no distance and keep this value.
        s.distance = 10.0f;
        if (v >= 11 && !r.F32(s.distance)) return false;
        if (!ReadExtra(r, s, v >= 9, v >= 10)) return false;
        if (!ReadSectorList(r, s.visibleSectors, "visible-sector", world->key)) return false;
        if (!ReadSectorList(r, s.linkedSectors, "linked-sector", world->key)) return false;
        if (v >= 2 && !r.Skip(4)) return false;
        if (!r.Skip(4)) return false;
        // Versions 5 to 7 store bounds but no kind, so they are read as a plain box; below 5 there
        // are none.
        if (v >= 5 && !ReadBounds(r, s, v < 8 ? 0 : s.boundingKind)) return false;
        // From version 6 a portal block follows each sector. Each block fills the table from place
        // 0 again and sets portalCount anew, so the last block's count stands.
        if (v >= 6 && !ReadPortals(world, r)) return false;
    }
    return true;
}

}  // namespace

bool WOR_ReadSectors(World* world, WOR_DataReader& reader) {
    uint32_t v = 0;
    if (!reader.U32(v)) return false;
    const bool ok = v >= 12 ? ReadCurrent(world, reader) : ReadOld(world, reader, v);
    if (!ok || !reader.Ok()) {
        WOR_Log("[ViD] World $k%08X: sector block (version %u) is cut short or damaged.\n", world->key, v);
        return false;
    }
    return true;
}

void WOR_ClaimSectors(World* world) {
    EngineKernel* k = ENG_GetKernel();
    if (!k) return;
    if (world->sectors) {
        for (uint32_t i = 0; i < WOR_MaxSectors; ++i) {
            if (!(world->sectors[i].flags & WOR_SectorOwned)) continue;
            // Takes the sector over even if another world holds it, so the latest claim wins; the
            // refresh follows each change of owner.
            k->sectors[i].owner = world;
            ENG_RefreshSectorApply(i);
        }
    }
    // Sector 0 ends up without an owner whatever the world's table says, and also when the world
    // has no table.
    k->sectors[0].owner = nullptr;
    ENG_RefreshSectorApply(0);
}

void WOR_ReleaseSectors(World* world) {
    if (world->sectors) {
        if (EngineKernel* k = ENG_GetKernel()) {
            // A sector that a later world claimed stays with that world.
            for (uint32_t i = 0; i < WOR_MaxSectors; ++i)
                if ((world->sectors[i].flags & WOR_SectorOwned) && k->sectors[i].owner == world) {
                    k->sectors[i].owner = nullptr;
                    ENG_RefreshSectorApply(i);
                }
        }
        delete[] world->sectors;
        world->sectors = nullptr;
    }
    // Outside the test above because portals can exist without sectors; with both pointers nulled,
    // a second call finds nothing to free.
    delete[] world->portals;
    world->portals = nullptr;
}
