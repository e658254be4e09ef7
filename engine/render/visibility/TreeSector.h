#pragma once

// A sector whose cells are the leaves of a 2-D sparse tree over its
// visuals' footprints, rebalanced after many changes; visuals whose box
// reaches no leaf go to an outside cell that no view publishes.

#include <cstdint>
#include <memory>

#include "core/DynArray.h"
#include "core/SparseTree.h"
#include "render/visibility/CellSector.h"

class Z3D_TreeSector final : public Z3D_CellSector {
public:
    static constexpr uint32_t RebalanceAfter = 10000, FreshCounter = 10000000;
    struct CellEntry {
        Z3D_SectorCell* cell;
        float rect[4];
    };

    Z3D_TreeSector(uint32_t index, float minLeafSize);
    ~Z3D_TreeSector() override;

    void Rebuild() override;
    Z3D_SectorFootprint* InsertVisual(Z3D_Visual* visual) override;
    void RemoveVisual(Z3D_Visual* visual, Z3D_SectorFootprint* footprint) override;
    void MoveVisual(Z3D_Visual* visual, Z3D_SectorFootprint* footprint) override;
    void ResortVisual(Z3D_Visual* visual, Z3D_SectorFootprint* footprint) override;
    void UnregisterAllVisuals() override;
    // Rebalances first when the change counter passed the limit.
    void PublishAllCells(const Z3D_ClipVolume* clip) override;
    // The leaves the box meets, empty ones too; never the outside cell.
    void ForViewCells(const float box[4], const float (*lines)[4], uint32_t lineCount,
                      const CellVisit& visit) override;
    void Rebalance();
    // The tree's 2-D bounds with the shape's z extent, then each leaf's
    // corners, appended.
    void GetTreeInfo(Z3D_TreeSectorInfo& out) const;

    // The cells of the leaves a box reaches, or the outside cell.
    template <class F>
    void ForBox(const float box[4], const F& f);
    const DynArray<CellEntry>& Entries() const { return m_entries; }
    Z3D_SectorCell* Outside() const { return m_outside; }

    // The leaves' cells, then the outside cell.
    uint32_t AllCellCount() const override { return m_entries.Count() + 1; }
    Z3D_SectorCell* AllCell(uint32_t i) const override {
        return i < m_entries.Count() ? m_entries[i].cell : m_outside;
    }

    float minLeafSize;
    SparseTree tree;
    float bounds[4] = {};
    // The shape's bounds at the last rebuild.
    mth::Vector3 boundsCentre, boundsHalf;

private:
    void Clear();
    void BuildCells();
    template <class F>
    void ForLeaves(const DynArray<SparseTreeLeaf*>& leaves, const F& f);
    // The cells of the leaves alone; whether there was one.
    template <class F>
    bool ForLeafCells(const DynArray<SparseTreeLeaf*>& leaves, const F& f);
    Z3D_SectorFootprint* FootprintOf(const Z3D_Visual* visual) const;

    DynArray<CellEntry> m_entries;
    Z3D_SectorCell* m_outside = nullptr;
};
