#pragma once

// A visibility layer: the sectors of one world layer, each keeping its
// visuals in cells sorted by distance key, the sector links, and the
// visuals drawn whatever the tests say. Grid and tree sectors, shapes,
// portals and occluders build on the sector base here.

#include <cstdint>
#include <memory>

#include "core/DynArray.h"
#include "render/visibility/SectorShape.h"

class BoundingVolume;
class Z3D_Visual;
class ThreeOpBase;
class Z3D_Sector;
namespace mth {
struct Transform;
}
struct Z3D_Portal;
struct Z3D_Occluder;
struct Z3D_ClipVolume;

// One node of a visual's membership list.
struct Z3D_SectorMembership {
    Z3D_Sector* sector;
    struct Z3D_SectorFootprint* footprint;
    Z3D_SectorMembership* next;
};

struct Z3D_SectorFootprint {
    float minX, minY, maxX, maxY;
    Z3D_Visual* owner;
};

// The 2-D box {min x, min y, max x, max y} a footprint keeps of a visual:
// 0.99 of its world box about the centre, or its position.
void Z3D_FootprintBox(const Z3D_Visual& visual, float out[4]);

// A convex polygon joining two sectors, its front sector on the positive
// side of its plane.
struct Z3D_PortalDesc {
    uint16_t pointCount = 0;
    const float* points = nullptr;  // 3 floats each
    uint16_t front = 0, back = 0;
    uint8_t open = 1;
};

// What a grid or a tree sector is made from.
struct Z3D_GridSectorDesc {
    float cellSizeX = 1.0f, cellSizeY = 1.0f;
    uint32_t snap = 0;
};
struct Z3D_TreeSectorDesc {
    float minLeafSize = 1.0f;
};

// A tree sector's extent and the rectangle of each of its leaves, in leaf order.
struct Z3D_TreeSectorInfo {
    struct Corner {
        float x, y;
    };
    // 2-D min x, min y, bottom z, 2-D max x, max y, top z.
    float bounds[6] = {};
    DynArray<Corner> minima, maxima;
};

struct Z3D_Portal {
    uint16_t pointCount = 0;
    uint8_t open = 0;
    uint8_t busy = 0;  // while a view passes through it
    DynArray<mth::Vector3> points;
    Z3D_Sector* front = nullptr;
    Z3D_Sector* back = nullptr;
    Z3D_Plane plane;
    mth::Vector3 centroid;
    float radius = 0.0f;
    mth::Vector3 boxCentre, boxHalf;
};

// The layer's tree of planes over the sectors' shapes.
struct Z3D_ShapeTreeNode {
    bool leaf = true;
    Z3D_Plane plane;
    std::unique_ptr<Z3D_ShapeTreeNode> positive, negative;
    DynArray<Z3D_Sector*> sectors;
};

struct Z3D_SectorLink {
    Z3D_Sector* sector;
    Z3D_Portal* portal;
};

// What the layers share with the visibility manager: the stamps and the
// membership node pool.
struct Z3D_VisibilityShared {
    Z3D_VisibilityShared() = default;
    ~Z3D_VisibilityShared();
    Z3D_VisibilityShared(const Z3D_VisibilityShared&) = delete;
    Z3D_VisibilityShared& operator=(const Z3D_VisibilityShared&) = delete;
    uint32_t frameStamp = 0;
    uint32_t traversalStamp = 0;
    // Advanced before each run of occluder collections over one clip volume.
    uint32_t collectionStamp = 0;
    // Publishes a cell of the current traversal; null when none can be kept.
    void (*publish)(void* user, class Z3D_SectorCell& cell, const Z3D_ClipVolume* clip) = nullptr;
    // Attaches plane sets to the visible cell at the index.
    void (*attachPlanes)(void* user, uint32_t viewIndex, const struct Z3D_OccluderPlaneSet* sets,
                         uint32_t count) = nullptr;
    // The view being culled, as the traversals read it.
    const struct Z3D_Frustum* frustum = nullptr;
    // The occlusion camera's view-projection and its inverse, and the
    // view's own view-projection.
    mth::Matrix4 occlusionViewProjection = mth::Matrix4::Identity();
    mth::Matrix4 occlusionInverse = mth::Matrix4::Identity();
    mth::Matrix4 viewProjection = mth::Matrix4::Identity();
    // The renderer's occluder-fusion option.
    bool occluderFusion = true;
    mth::Vector3 eye;
    float cullDistance = 0.0f;
    // The cull's bump area: 16-byte aligned, null once it is used up.
    void* Scratch(uint32_t bytes);
    void ResetScratch() { m_scratchUsed = 0; }
    static constexpr uint32_t ScratchSize = 102400;
    void* publishUser = nullptr;
    // A node from the pool (grown by 256 when empty); null when none can be had.
    Z3D_SectorMembership* TakeNode();
    void GiveNode(Z3D_SectorMembership* node);
    uint32_t poolSize = 0;

private:
    unsigned char* m_scratch = nullptr;
    uint32_t m_scratchUsed = 0;
    Z3D_SectorMembership* m_pool = nullptr;
    DynArray<Z3D_SectorMembership*> m_chunks;
};

class Z3D_SectorCell {
public:
    Z3D_SectorCell() = default;
    Z3D_SectorCell(const Z3D_SectorCell&) = delete;
    Z3D_SectorCell& operator=(const Z3D_SectorCell&) = delete;

    void InsertVisual(Z3D_Visual* visual);
    void RemoveVisual(Z3D_Visual* visual);
    void ResortVisual(Z3D_Visual* visual);
    // The tail whose keys are at least the threshold (compared as unsigned words).
    uint32_t GetVisualsFromKey(float threshold, Z3D_Visual* const** first) const;
    // Visuals not stamped yet with the frame stamp, stamped and added.
    void CollectVisuals(uint32_t frameStamp, ThreeOpBase& collector);
    // Once only: one removal must leave no pointer behind.
    void AddOccluder(Z3D_Occluder* o) {
        if (occluders.Find(o) < 0) occluders.Push(o);
    }
    void RemoveOccluder(Z3D_Occluder* o);
    void AddLink(Z3D_Sector* target, Z3D_Portal* portal) { links.Push({target, portal}); }
    void RemoveLinksTo(const Z3D_Sector* sector);
    void RemovePortal(const Z3D_Portal* portal);

    DynArray<Z3D_Visual*> visuals;
    DynArray<Z3D_Occluder*> occluders;
    DynArray<Z3D_SectorLink> links;
    uint32_t viewStamp = 0;
    uint16_t viewIndex = 0;
};

class Z3D_VisibilityLayer;

class Z3D_Sector {
public:
    enum Kind : uint8_t { Simple, Grid, Tree };
    Z3D_Sector(uint32_t index, Kind kind) : index(index), kind(kind) {}
    virtual ~Z3D_Sector() = default;
    Z3D_Sector(const Z3D_Sector&) = delete;
    Z3D_Sector& operator=(const Z3D_Sector&) = delete;

    virtual void Rebuild() = 0;
    virtual Z3D_SectorFootprint* InsertVisual(Z3D_Visual* visual) = 0;
    virtual void RemoveVisual(Z3D_Visual* visual, Z3D_SectorFootprint* footprint) = 0;
    virtual void MoveVisual(Z3D_Visual*, Z3D_SectorFootprint*) {}
    virtual void SortVisuals() = 0;
    virtual void ResortVisual(Z3D_Visual* visual, Z3D_SectorFootprint* footprint) = 0;
    virtual void UnregisterAllVisuals() = 0;
    virtual void AddOccluder(Z3D_Occluder* occluder) = 0;
    virtual void RemoveOccluder(Z3D_Occluder* occluder) = 0;
    virtual void AddLink(Z3D_Sector* target, Z3D_Portal* portal) = 0;
    virtual void RemovePortal(const Z3D_Portal* portal) = 0;
    virtual void RemoveLinksTo(const Z3D_Sector* sector) = 0;
    virtual void CollectVisuals(ThreeOpBase& collector) = 0;
    virtual void Traverse(const Z3D_ClipVolume* clip, bool followLinks) = 0;
    virtual void PublishAllCells(const Z3D_ClipVolume* clip) = 0;
    // Each plain link's sector traversed with the volume its shape leaves.
    void TraverseLinks(const Z3D_ClipVolume* clip);

    std::unique_ptr<Z3D_SectorShape> shape;
    uint32_t index;
    uint32_t queryStamp = 0;
    uint8_t priority = 1;
    Kind kind;
    uint8_t occlusion = 0;
    uint8_t noShapeTree = 0;
    uint8_t noLinkTest = 0;
    DynArray<Z3D_SectorLink> links;
    Z3D_VisibilityLayer* layer = nullptr;  // not owned
};

class Z3D_SimpleSector final : public Z3D_Sector {
public:
    explicit Z3D_SimpleSector(uint32_t index) : Z3D_Sector(index, Simple) {}
    void Rebuild() override {}
    Z3D_SectorFootprint* InsertVisual(Z3D_Visual* visual) override {
        cell.InsertVisual(visual);
        return nullptr;
    }
    void RemoveVisual(Z3D_Visual* visual, Z3D_SectorFootprint*) override { cell.RemoveVisual(visual); }
    void SortVisuals() override;
    void ResortVisual(Z3D_Visual* visual, Z3D_SectorFootprint*) override { cell.ResortVisual(visual); }
    void UnregisterAllVisuals() override;
    void AddOccluder(Z3D_Occluder* o) override { cell.AddOccluder(o); }
    void RemoveOccluder(Z3D_Occluder* o) override { cell.RemoveOccluder(o); }
    void AddLink(Z3D_Sector* target, Z3D_Portal* portal) override;
    void RemovePortal(const Z3D_Portal* portal) override { cell.RemovePortal(portal); }
    void RemoveLinksTo(const Z3D_Sector* sector) override;
    void CollectVisuals(ThreeOpBase& collector) override;
    // The cell, then its portals, then the plain links when asked.
    void Traverse(const Z3D_ClipVolume* clip, bool followLinks) override;
    void PublishAllCells(const Z3D_ClipVolume* clip) override;

    Z3D_SectorCell cell;
};

class Z3D_VisibilityLayer {
public:
    explicit Z3D_VisibilityLayer(Z3D_VisibilityShared& shared);
    virtual ~Z3D_VisibilityLayer();
    Z3D_VisibilityLayer(const Z3D_VisibilityLayer&) = delete;
    Z3D_VisibilityLayer& operator=(const Z3D_VisibilityLayer&) = delete;

    // One default simple sector at index 0, then n - 1 empty slots.
    void Reset(uint32_t sectorCount);
    // Null for an index outside the layer, or when it cannot be made. A
    // sector in the slot gives up its visuals and links first.
    Z3D_Sector* CreateSimpleSector(uint32_t index);
    // The sector made by a create operation takes the slot (a null one
    // empties it); null for an index outside the layer, the sector then
    // deleted.
    Z3D_Sector* AdoptSector(uint32_t index, Z3D_Sector* sector);
    // A grid sector: cell sizes raised to at least 1.
    Z3D_Sector* CreateGridSector(uint32_t index, float cellSizeX, float cellSizeY, uint32_t snap);
    // A tree sector: leaves no narrower than the size split.
    Z3D_Sector* CreateTreeSector(uint32_t index, float minLeafSize);
    // The sector's shape becomes the box between the corners.
    void SetSectorAABox(uint32_t index, const float a[3], const float b[3]);
    // A box between corners in the matrix's space (its rows' lengths scale).
    void SetSectorOOBox(uint32_t index, const mth::Matrix4& m, const float a[3], const float b[3]);
    void SetSectorConvex(uint32_t index, uint32_t pointCount, const float* points);
    // False unless the slot holds a sector of that kind; the info is
    // appended to what the record holds.
    bool GetGridInfo(uint32_t index, uint32_t out[8]) const;
    bool GetTreeInfo(uint32_t index, Z3D_TreeSectorInfo& out) const;
    // Appended and linked; its index, or -1 when it cannot be made.
    int32_t CreatePortal(const Z3D_PortalDesc& desc);
    void SetPortalOpen(uint32_t index, uint8_t value);
    void UpdatePortal(uint32_t index, const Z3D_PortalDesc& desc);
    Z3D_Portal* Portal(uint32_t index) const { return index < m_portals.Count() ? m_portals[index] : nullptr; }
    uint32_t PortalCount() const { return m_portals.Count(); }
    // The sectors whose shapes hold the point, the best priority winning
    // among those the point is inside; their indices, at most max.
    // Built, listed and filed in each listed sector; the variable receives
    // it and is cleared when it goes. Null when it cannot be made.
    Z3D_Occluder* CreateOccluder(const struct Z3D_OccluderDesc& desc, Z3D_Occluder** handle);
    void DestroyOccluder(Z3D_Occluder* occluder);
    const DynArray<Z3D_Occluder*>& Occluders() const { return m_occluders; }
    uint32_t QuerySectorsAtPoint(uint32_t mask, const mth::Vector3& point, uint32_t max, uint16_t* out);
    // The sectors whose shapes the volume carried by the matrix (or the
    // transform) meets, the best priority among those it lies inside
    // winning; their indices, at most max.
    uint32_t QuerySectorsInVolume(uint32_t mask, const mth::Matrix4& m, const BoundingVolume& volume, uint32_t max,
                                  uint16_t* out);
    uint32_t QuerySectorsInVolume(uint32_t mask, const mth::Transform& t, const BoundingVolume& volume, uint32_t max,
                                  uint16_t* out);
    const Z3D_ShapeTreeNode* ShapeTree() const { return m_shapeTree.get(); }
    void LinkSectors(uint32_t index, const uint32_t* entries, uint32_t count);
    void SetSectorPriority(uint32_t index, uint8_t value);
    void SetSectorOcclusion(uint32_t index, uint8_t value);
    void SetSectorFlags(uint32_t index, uint8_t noShapeTree, uint8_t noLinkTest);
    void RemoveSector(uint32_t index);
    void Rebuild();
    void AssignVisual(Z3D_Visual* visual, const uint16_t* indices, uint32_t count);
    void AddAlwaysVisible(Z3D_Visual* visual, uint32_t frame);
    void RemoveAlwaysVisible(Z3D_Visual* visual);
    void CollectVisuals(ThreeOpBase& collector);
    void ResortVisual(Z3D_Visual* visual);
    void MoveVisual(Z3D_Visual* visual);

    uint32_t SectorCount() const { return m_sectors.Count(); }
    Z3D_Sector* Sector(uint32_t index) const { return index < m_sectors.Count() ? m_sectors[index] : nullptr; }
    Z3D_Sector* DefaultSector() const { return m_default; }
    const DynArray<Z3D_Visual*>& AlwaysVisible() const { return m_always; }
    Z3D_VisibilityShared& shared;

    static constexpr uint32_t FlagAlwaysVisible = 0x4000, FlagFootprints = 0x10000;

private:
    void ClearSectors();
    // Every link to the sector dropped from the others, its visuals let go.
    void Detach(Z3D_Sector* sector);

    void SetShape(uint32_t index, std::unique_ptr<Z3D_SectorShape> shape);
    void BuildPortal(Z3D_Portal& p, const Z3D_PortalDesc& desc);
    void LinkPortal(Z3D_Portal& p, const Z3D_PortalDesc& desc);
    void ClearPortals();
    void ClearOccluders();
    void BuildShapeTree();

    DynArray<Z3D_Sector*> m_sectors;
    Z3D_Sector* m_default = nullptr;
    DynArray<Z3D_Portal*> m_portals;
    DynArray<Z3D_Occluder*> m_occluders;
    std::unique_ptr<Z3D_ShapeTreeNode> m_shapeTree;
    uint32_t m_queryStamp = 0;
    DynArray<Z3D_Visual*> m_always;
};
