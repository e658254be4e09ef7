#pragma once

// A sector split into a regular grid of cells over its shape's 2-D bounds:
// a view publishes the cells, a visual lies in every cell its footprint
// covers.

#include <cstdint>
#include <memory>

#include "core/DynArray.h"
#include "render/visibility/CellSector.h"

class Z3D_GridSector final : public Z3D_CellSector {
public:
    Z3D_GridSector(uint32_t index, float sizeX, float sizeY, uint32_t snap);
    ~Z3D_GridSector() override;

    void Rebuild() override;
    Z3D_SectorFootprint* InsertVisual(Z3D_Visual* visual) override;
    void RemoveVisual(Z3D_Visual* visual, Z3D_SectorFootprint* footprint) override;
    void MoveVisual(Z3D_Visual* visual, Z3D_SectorFootprint* footprint) override;
    void ResortVisual(Z3D_Visual* visual, Z3D_SectorFootprint* footprint) override;
    void PublishAllCells(const Z3D_ClipVolume* clip) override;
    // Only cells holding visuals.
    void ForViewCells(const float box[4], const float (*lines)[4], uint32_t lineCount,
                      const CellVisit& visit) override;

    uint32_t Column(float x) const;
    uint32_t Row(float y) const;
    Z3D_SectorCell* Cell(uint32_t column, uint32_t row) const {
        return column < columns && row < rows ? cells[column + row * columns] : nullptr;
    }
    // 8 words: min x, min y, bottom z, max x, max y, top z, columns, rows.
    void GetGridInfo(uint32_t out[8]) const;

    uint32_t AllCellCount() const override { return cellCount; }
    Z3D_SectorCell* AllCell(uint32_t i) const override { return i < cellCount ? cells[i] : nullptr; }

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
    void FreeCells();
};
