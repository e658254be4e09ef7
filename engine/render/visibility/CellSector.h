#pragma once

// What grid and tree sectors share: a shape giving their extent and many
// cells, over which the operations without a box of their own run.

#include <cstdint>
#include <functional>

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
    void CollectVisuals(ThreeOpBase& collector) override;
    // The cells under the view's footprint that the volume reaches, then the
    // portals of those cells, then the plain links when asked.
    void Traverse(const Z3D_ClipVolume* clip, bool followLinks) override;
    using CellVisit = std::function<void(Z3D_SectorCell&, const mth::Vector3& centre, const mth::Vector3& half)>;
    // The cells the footprint may reach (its 2-D box {min x, min y, max x,
    // max y} and its edge lines (a, b, -, d), normals out), with their
    // boxes; cells a view can never see are left out.
    virtual void ForViewCells(const float box[4], const float (*lines)[4], uint32_t lineCount,
                              const CellVisit& visit) = 0;
    // The view's footprint on the ground: a convex polygon around every
    // point the volume reaches within the far distance; its point count.
    static uint32_t FootprintPolygon(const Z3D_VisibilityShared& shared, const Z3D_ClipVolume& v,
                                     mth::Vector3* out);
    static constexpr uint32_t MaxFootprintPoints = 2 * 255, MaxPortals = 32, MaxGatheredCells = 1000;

protected:
    template <class F>
    void ForAll(const F& f) const {
        for (uint32_t i = 0; i < AllCellCount(); ++i)
            if (Z3D_SectorCell* c = AllCell(i)) f(*c);
    }
};
