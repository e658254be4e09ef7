#pragma once

// A sector split into a regular grid of cells over its shape's 2-D bounds:
// a view publishes the cells, a visual lies in every cell its footprint
// covers.

#include <cstdint>
#include <memory>

#include "core/DynArray.h"
#include "render/visibility/SectorShape.h"
#include "render/visibility/VisibilityLayer.h"

class Z3D_GridSector final : public Z3D_Sector {
public:
    Z3D_GridSector(uint32_t index, float sizeX, float sizeY, uint32_t snap);
    ~Z3D_GridSector() override;

    void Rebuild() override;
    Z3D_SectorFootprint* InsertVisual(Z3D_Visual* visual) override;
    void RemoveVisual(Z3D_Visual* visual, Z3D_SectorFootprint* footprint) override;
    void MoveVisual(Z3D_Visual* visual, Z3D_SectorFootprint* footprint) override;
    void SortVisuals() override;
    void ResortVisual(Z3D_Visual* visual, Z3D_SectorFootprint* footprint) override;
    void UnregisterAllVisuals() override;
    void AddOccluder(Z3D_Occluder* occluder) override;
    void RemoveOccluder(Z3D_Occluder* occluder) override;
    void AddLink(Z3D_Sector* target, Z3D_Portal* portal) override;
    void RemovePortal(const Z3D_Portal* portal) override;
    void RemoveLinksTo(const Z3D_Sector* sector) override;
    void CollectVisuals(Z3D_VisibleSet& collector) override;
    // The traversal of a grid comes with the sector shapes' clipping;
    // until then a traversal publishes every cell.
    void Traverse(const Z3D_ClipVolume* clip, bool) override { PublishAllCells(clip); }
    void PublishAllCells(const Z3D_ClipVolume* clip) override;

    uint32_t Column(float x) const;
    uint32_t Row(float y) const;
    Z3D_SectorCell* Cell(uint32_t column, uint32_t row) const {
        return column < columns && row < rows ? cells[column + row * columns] : nullptr;
    }
    // 8 words: min x, min y, bottom z, max x, max y, top z, columns, rows.
    void GetGridInfo(uint32_t out[8]) const;

    std::unique_ptr<Z3D_SectorShape> shape;
    Z3D_SectorCell** cells = nullptr;
    float sizeX, sizeY;
    uint32_t snap;
    mth::Vector3 boundsCentre, boundsHalf;
    float cellWidth = 0, cellHeight = 0, inverseWidth = 0, inverseHeight = 0, halfWidth = 0, halfHeight = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    uint32_t columns = 0, rows = 0, cellCount = 0;

private:
    template <class F>
    void ForRange(const float box[4], const F& f) const;
    template <class F>
    void ForAll(const F& f) const {
        for (uint32_t i = 0; i < cellCount; ++i) f(*cells[i]);
    }
    void FreeCells();
};
