#pragma once

// What grid and tree sectors share: a shape giving their extent and many
// cells, over which the operations without a box of their own run.

#include <cstdint>
#include <memory>

#include "render/visibility/SectorShape.h"
#include "render/visibility/VisibilityLayer.h"

class Z3D_CellSector : public Z3D_Sector {
public:
    using Z3D_Sector::Z3D_Sector;
    // Every cell the sector keeps, the outside cell of a tree included.
    virtual uint32_t AllCellCount() const = 0;
    virtual Z3D_SectorCell* AllCell(uint32_t i) const = 0;

    void SortVisuals() override;
    void UnregisterAllVisuals() override;
    // Occluders and portals have no box yet: they go to every cell.
    void AddOccluder(Z3D_Occluder* occluder) override;
    void RemoveOccluder(Z3D_Occluder* occluder) override;
    void AddLink(Z3D_Sector* target, Z3D_Portal* portal) override;
    void RemovePortal(const Z3D_Portal* portal) override;
    void RemoveLinksTo(const Z3D_Sector* sector) override;
    void CollectVisuals(Z3D_VisibleSet& collector) override;
    // The traversal comes with the sector shapes' clipping; until then a
    // traversal publishes every cell.
    void Traverse(const Z3D_ClipVolume* clip, bool) override { PublishAllCells(clip); }

    std::unique_ptr<Z3D_SectorShape> shape;

protected:
    template <class F>
    void ForAll(const F& f) const {
        for (uint32_t i = 0; i < AllCellCount(); ++i)
            if (Z3D_SectorCell* c = AllCell(i)) f(*c);
    }
};
