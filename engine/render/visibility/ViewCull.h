#pragma once

// The visibility manager's per-view cull: the view's frustums and clip
// volumes, the layers' cells published for the view, and the test of each
// published cell's visuals into the view's collector.

#include <cstdint>

#include "core/DynArray.h"
#include "render/visibility/Frustum.h"
#include "render/visibility/VisibilityLayer.h"

class Z3D_Visual;
class ThreeOpBase;

class Z3D_ViewCull {
public:
    static constexpr uint32_t MaxVisibleCells = 1000, MaxStartSectors = 30;
    // The value PublishCell answers once the visible cells are used up.
    static constexpr uint32_t CellsFull = 1000;
    enum Flag : uint32_t {
        SectorTraversal = 0x1, SecondaryEye = 0x2, SecondaryFrustum = 0x4, KeyScaledDistance = 0x8,
        KeepState = 0x10, NoVisualTest = 0x20
    };
    struct VisibleCell {
        Z3D_SectorCell* cell;
        const Z3D_ClipVolume* clip;
        const struct Z3D_OccluderPlaneSet* planeSets = nullptr;
        uint32_t planeSetCount = 0;
    };

    Z3D_ViewCull();
    ~Z3D_ViewCull();
    Z3D_ViewCull(const Z3D_ViewCull&) = delete;
    Z3D_ViewCull& operator=(const Z3D_ViewCull&) = delete;

    // The layer's visuals the renderer's current camera sees, into the set.
    void CullView(uint32_t layer, ThreeOpBase& set);
    // Appends a layer; its number, or -1 when the array cannot grow.
    int32_t AddLayer();
    Z3D_VisibilityLayer* Layer(uint32_t i) const { return i < m_layers.Count() ? m_layers[i] : nullptr; }
    // The cell with the frame stamp and its entry's position; CellsFull
    // when every entry is in use.
    uint32_t PublishCell(Z3D_SectorCell& cell, const Z3D_ClipVolume* clip);
    // The occluder planes the visuals of the entry's cell are tested against.
    void AttachPlanes(uint32_t viewIndex, const Z3D_OccluderPlaneSet* sets, uint32_t count);
    // A visual's visible bit for a view (0-3): bit 2 of its three bits.
    static bool VisibleIn(const Z3D_Visual& v, uint32_t view);

    Z3D_VisibilityShared shared;
    uint32_t cullFlags = 0x9;
    float keyThreshold = 0.0f;
    uint32_t requiredMask = 1, excludedMask = 0;
    mth::Matrix4 secondaryCamera = mth::Matrix4::Identity();
    Z3D_Frustum mainFrustum, secondaryFrustum, currentFrustum;
    float cullDistance = 0.0f;
    const Z3D_ClipVolume* currentClip = nullptr;
    const Z3D_ClipVolume* overrideClip = nullptr;
    uint32_t eyeSectorCount = 0;
    uint16_t eyeSectors[10] = {};
    const DynArray<VisibleCell>& VisibleCells() const { return m_cells; }

private:
    void ComputeFrustums(float farLimit);
    void MakeCurrent(const Z3D_Frustum& f, const Z3D_ClipVolume* clip, float farLimit);
    void PublishAllSectors(Z3D_VisibilityLayer& layer, float farLimit);
    void FindStartSectors(Z3D_VisibilityLayer& layer, float farLimit);
    void TestCellVisuals(const VisibleCell& entry, ThreeOpBase& set, uint32_t view, uint32_t viewMask);

    DynArray<Z3D_VisibilityLayer*> m_layers;
    DynArray<VisibleCell> m_cells;
    // Clip volumes A (secondary) and B (main).
    Z3D_Plane m_planes[2][Z3D_ClipVolume::Capacity];
    mth::Vector3 m_points[2][Z3D_ClipVolume::Capacity];
    Z3D_ClipVolume m_clip[2];
};

// Whether a world box meets the clip volume within the distance limit
// ahead of the back plane, and no plane set hides it wholly.
bool Z3D_BoxVisible(const mth::Vector3& minimum, const mth::Vector3& maximum, const Z3D_ClipVolume& clip,
                    float distanceLimit, const Z3D_Frustum& frustum, const Z3D_OccluderPlaneSet* sets = nullptr,
                    uint32_t setCount = 0);
