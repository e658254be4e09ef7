#pragma once

// The visibility manager as the kernel and the object model use it: the
// kernel hands it the sectors and portals of the loaded worlds, and the
// object model asks it for the sectors (up to `capacity` ids, filtered by an
// 8-bit sector mask) of a volume or a point. The scene pipeline may install
// its own manager; without one the built-in least form answers.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/com/ClassManager.h"
#include "core/math/Box.h"
#include "core/math/Transform.h"
#include "render/visibility/Occluder.h"
#include "render/visibility/ViewCull.h"

class BoundingVolume;
class Z3D_Visual;
class ThreeOpBase;
struct Z3D_ViewDesc;

constexpr uint32_t Z3D_MaxSectorList = 64;

// One sector as the kernel hands it over.
struct Z3D_SectorDesc {
    uint16_t number = 0;
    uint8_t mask = 0;    // 1 << the sector's bit number
    uint32_t flags = 0;  // the sector's flag bits 0x20, 0x40 and 0x80
    uint8_t extraKind = 0;  // 0 none, 1 three words, 2 one word (in extra[0])
    uint32_t extra[3] = {};
    uint32_t visibleCount = 0;
    uint32_t visible[Z3D_MaxSectorList] = {};  // sector numbers, empty slots left out
    uint8_t boundingKind = 0;  // 0 box, 1 eight corners, 2 box placed by matrix
    mth::Box box = mth::Box::Empty();
    float corners[8][3] = {};
    float matrix[16] = {};
};

class Z3D_VisibilityManager_Interface {
public:
    virtual ~Z3D_VisibilityManager_Interface() = default;
    // Sectors of a volume placed by a transform.
    virtual uint32_t SectorsOfVolume(const BoundingVolume& volume, const mth::Transform& transform, uint8_t mask,
                                     uint16_t* ids, uint32_t capacity) = 0;
    // Sectors of a volume already in world space.
    virtual uint32_t SectorsOfTransformedVolume(const BoundingVolume& volume, uint8_t mask, uint16_t* ids,
                                                uint32_t capacity) = 0;
    virtual uint32_t SectorsOfPoint(const mth::Vector3& point, uint8_t mask, uint16_t* ids, uint32_t capacity) = 0;

    // The kernel's hand-over: every sector and portal is forgotten, then the
    // owned sectors and the portals are handed in again.
    virtual void ClearSectors() {}
    virtual void AddSector(const Z3D_SectorDesc& sector) { (void)sector; }
    // Answers the portal's id (0: not registered).
    virtual uint32_t AddPortal(uint16_t first, uint16_t second, const float quad[4][3]) {
        (void)first;
        (void)second;
        (void)quad;
        return 0;
    }
    // The hand-over is complete: links and the layers' shapes can be built.
    virtual void SectorsHandedOver() {}

    // The visuals of a layer that the current view sees, into the set,
    // which the cull starts afresh (left empty by the least form).
    virtual void CullView(uint32_t layer, ThreeOpBase& set);

    // A visual that goes leaves every sector of its layer.
    virtual void UnassignVisual(Z3D_Visual* visual) { (void)visual; }
    // The visual is filed under exactly these sectors of its layer (none:
    // it leaves them all).
    virtual void AssignVisual(Z3D_Visual* visual, const uint16_t* sectors, uint32_t count) {
        (void)visual;
        (void)sectors;
        (void)count;
    }

    // A filed visual's world matrix changed.
    virtual void ObjectMoved(Z3D_Visual* visual) { (void)visual; }

    // An occluder polygon of the game side, filed in the layer under the
    // record's sectors; the handle receives it and is cleared whenever the
    // manager drops it. A handle filed again replaces its earlier polygon.
    // The least form keeps none.
    virtual Z3D_Occluder* AddOccluder(uint32_t layer, const Z3D_OccluderDesc& desc, Z3D_Occluder** handle) {
        (void)layer;
        (void)desc;
        if (handle) *handle = nullptr;
        return nullptr;
    }
    // The handle's polygon goes and the manager forgets the handle.
    virtual void RemoveOccluder(uint32_t layer, Z3D_Occluder** handle) {
        (void)layer;
        if (handle) *handle = nullptr;
    }

    // A view's switches for its cull: the flags word's bits 0-3 (sector
    // traversal, secondary eye, secondary frustum, key-scaled distance), so
    // that a later push overrides them.
    void SetSectorTraversal(bool on) { SetFlag(Z3D_ViewCull::SectorTraversal, on); }
    bool GetSectorTraversal() const { return flags & Z3D_ViewCull::SectorTraversal; }
    void SetSecondaryEye(bool on) { SetFlag(Z3D_ViewCull::SecondaryEye, on); }
    bool GetSecondaryEye() const { return flags & Z3D_ViewCull::SecondaryEye; }
    void SetSecondaryFrustum(bool on) { SetFlag(Z3D_ViewCull::SecondaryFrustum, on); }
    bool GetSecondaryFrustum() const { return flags & Z3D_ViewCull::SecondaryFrustum; }
    void SetKeyScaledDistance(bool on) { SetFlag(Z3D_ViewCull::KeyScaledDistance, on); }
    bool GetKeyScaledDistance() const { return flags & Z3D_ViewCull::KeyScaledDistance; }
    // The camera-to-world matrix of the secondary camera, copied.
    virtual void SetSecondaryCamera(const mth::Matrix4& cameraToWorld) { (void)cameraToWorld; }
    // A view description's flag bits 1-4 and its secondary camera (none:
    // the last one stays).
    void SetViewSwitches(uint32_t viewFlags, const mth::Matrix4* secondary) {
        SetSectorTraversal(viewFlags & 0x2);
        SetSecondaryEye(viewFlags & 0x4);
        SetSecondaryFrustum(viewFlags & 0x8);
        SetKeyScaledDistance(viewFlags & 0x10);
        if (secondary) SetSecondaryCamera(*secondary);
    }
    // The sectors the last cull found around the eye (at most 10); none in
    // the least form.
    static constexpr uint32_t MaxEyeSectors = 10;
    virtual uint32_t EyeSectors(uint16_t out[MaxEyeSectors]) const {
        (void)out;
        return 0;
    }

    // The flags word with a stack of FlagStackSize entries for special
    // passes: a push keeps the word and sets it to (word AND andMask) OR
    // orMask. A push beyond the stack is refused (logged, the word kept)
    // and its paired pop then restores nothing.
    static constexpr uint32_t FlagMirrored = 0x80000;
    static constexpr uint32_t FlagStackSize = 5;
    bool PushFlags(uint32_t andMask, uint32_t orMask);
    void PopFlags();
    uint32_t FlagDepth() const { return flagDepth; }
    uint32_t flags = 0;

private:
    void SetFlag(uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }
    uint32_t flagStack[FlagStackSize] = {};
    uint32_t flagDepth = 0;
    uint32_t refusedPushes = 0;
};

// The least form: keeps what the kernel handed it and answers the sector
// queries with the box around each sector's volume, in ascending sector
// number.
class Z3D_SectorVisibility : public Z3D_VisibilityManager_Interface {
public:
    struct Portal {
        uint16_t first, second;
        float quad[4][3];
    };

    uint32_t SectorsOfVolume(const BoundingVolume& volume, const mth::Transform& transform, uint8_t mask,
                             uint16_t* ids, uint32_t capacity) override;
    uint32_t SectorsOfTransformedVolume(const BoundingVolume& volume, uint8_t mask, uint16_t* ids,
                                        uint32_t capacity) override;
    uint32_t SectorsOfPoint(const mth::Vector3& point, uint8_t mask, uint16_t* ids, uint32_t capacity) override;
    void ClearSectors() override;
    void AddSector(const Z3D_SectorDesc& sector) override;
    uint32_t AddPortal(uint16_t first, uint16_t second, const float quad[4][3]) override;

    const std::vector<Z3D_SectorDesc>& Sectors() const { return m_sectors; }
    const std::vector<Portal>& Portals() const { return m_portals; }

private:
    uint32_t Overlapping(const mth::Box& box, uint8_t mask, uint16_t* ids, uint32_t capacity) const;

    std::vector<Z3D_SectorDesc> m_sectors;  // ascending number
    std::vector<mth::Box> m_bounds;         // box around each sector's volume
    std::vector<Portal> m_portals;          // id = index + 1
};

// The manager as the renderer publishes it: the kernel's sector hand-over
// and queries, and its layers with the per-view cull.
class Z3D_VisibilityManager final : public com::Object, public Z3D_SectorVisibility {
public:
    // Sector traversal with key-scaled distance until a view says otherwise.
    Z3D_VisibilityManager() { flags = Z3D_ViewCull::SectorTraversal | Z3D_ViewCull::KeyScaledDistance; }
    // The flags word's bits 0-5 are the cull's.
    static constexpr uint32_t CullBits = 0x3F;
    void CullView(uint32_t layer, ThreeOpBase& set) override {
        cull.cullFlags = flags & CullBits;
        cull.CullView(layer, set);
    }
    void SetSecondaryCamera(const mth::Matrix4& cameraToWorld) override { cull.secondaryCamera = cameraToWorld; }
    uint32_t EyeSectors(uint16_t out[MaxEyeSectors]) const override;

    // The layer operations, each on the layer named first: a layer that
    // does not exist does nothing (null, 0 or false where they answer).
    void ResetLayer(uint32_t layer, uint32_t sectorCount);
    Z3D_Sector* CreateSimpleSector(uint32_t layer, uint32_t index);
    Z3D_Sector* CreateGridSector(uint32_t layer, uint32_t index, const Z3D_GridSectorDesc& desc);
    Z3D_Sector* CreateTreeSector(uint32_t layer, uint32_t index, const Z3D_TreeSectorDesc& desc);
    void LinkSectors(uint32_t layer, uint32_t index, const uint32_t* entries, uint32_t count);
    void SetSectorPriority(uint32_t layer, uint32_t index, uint8_t value);
    void SetSectorOcclusion(uint32_t layer, uint32_t index, uint8_t value);
    void SetSectorFlags(uint32_t layer, uint32_t index, uint8_t noShapeTree, uint8_t noLinkTest);
    void RemoveSector(uint32_t layer, uint32_t index);
    void SetSectorOOBox(uint32_t layer, uint32_t index, const mth::Matrix4& m, const float a[3], const float b[3]);
    void SetSectorAABox(uint32_t layer, uint32_t index, const float a[3], const float b[3]);
    void SetSectorConvex(uint32_t layer, uint32_t index, uint32_t pointCount, const float* points);
    bool GetGridInfo(uint32_t layer, uint32_t index, uint32_t out[8]) const;
    bool GetTreeInfo(uint32_t layer, uint32_t index, Z3D_TreeSectorInfo& out) const;
    void RebuildLayer(uint32_t layer);
    // On the visual's own layer; the renderer's frame counter decides
    // whether it takes its frame update first.
    void AddAlwaysVisible(Z3D_Visual* visual);
    void RemoveAlwaysVisible(Z3D_Visual* visual);
    void CollectLayerVisuals(uint32_t layer, ThreeOpBase& collector);
    void SetKeyThreshold(float value) { cull.keyThreshold = value; }
    float GetKeyThreshold() const { return cull.keyThreshold; }
    // The portal's index in the low 16 bits; all ones when none was made.
    uint32_t CreatePortal(uint32_t layer, const Z3D_PortalDesc& desc);
    void SetPortalOpen(uint32_t layer, uint32_t portal, uint8_t value);
    void UpdatePortal(uint32_t layer, uint32_t portal, const Z3D_PortalDesc& desc);
    int32_t AddLayer() { return cull.AddLayer(); }
    // A filed visual's footprints follow its world matrix.
    void MoveVisual(Z3D_Visual* visual);
    Z3D_Occluder* CreateOccluder(uint32_t layer, const Z3D_OccluderDesc& desc, Z3D_Occluder** handle);
    void DestroyOccluder(uint32_t layer, Z3D_Occluder* occluder);
    // Kept with a copy of the record: a sector hand-over empties layer 0,
    // and its occluders are filed again once it is complete.
    Z3D_Occluder* AddOccluder(uint32_t layer, const Z3D_OccluderDesc& desc, Z3D_Occluder** handle) override;
    void RemoveOccluder(uint32_t layer, Z3D_Occluder** handle) override;

    // The layer's sectors the volume (placed by the matrix) meets or that
    // hold the point, as its query answers them; none for a layer that
    // does not exist.
    uint32_t QuerySectorsInVolume(uint32_t layer, uint32_t mask, const mth::Matrix4& m, const BoundingVolume& volume,
                                  uint32_t max, uint16_t* out);
    uint32_t QuerySectorsAtPoint(uint32_t layer, uint32_t mask, const mth::Vector3& point, uint32_t max,
                                 uint16_t* out);
    // The kernel's sector queries through layer 0 once its shapes are
    // built, in ascending sector number; before that the least form's.
    uint32_t SectorsOfVolume(const BoundingVolume& volume, const mth::Transform& transform, uint8_t mask,
                             uint16_t* ids, uint32_t capacity) override;
    uint32_t SectorsOfTransformedVolume(const BoundingVolume& volume, uint8_t mask, uint16_t* ids,
                                        uint32_t capacity) override;
    uint32_t SectorsOfPoint(const mth::Vector3& point, uint8_t mask, uint16_t* ids, uint32_t capacity) override;
    void UnassignVisual(Z3D_Visual* visual) override;
    void AssignVisual(Z3D_Visual* visual, const uint16_t* sectors, uint32_t count) override;
    void ObjectMoved(Z3D_Visual* visual) override;
    // The visual's distance key follows its view distance: its cells keep
    // it sorted by it, and a cull's key threshold drops visuals whose view
    // distance falls short of it (small casters in far shadow cascades).
    void ResortVisual(Z3D_Visual* visual);
    // The kernel's sectors and portals also become layer 0's simple
    // sectors, shapes and portals; visuals filed before the hand-over are
    // filed again once it is complete.
    void ClearSectors() override;
    void AddSector(const Z3D_SectorDesc& sector) override;
    uint32_t AddPortal(uint16_t first, uint16_t second, const float quad[4][3]) override;
    void SectorsHandedOver() override;
    // Slots of layer 0 the hand-over makes: one per kernel sector number.
    static constexpr uint32_t HandedSectorSlots = 256;
    // A handed sector's flag that switches its occlusion on.
    static constexpr uint32_t HandedOcclusionFlag = 0x20;
    Z3D_ViewCull cull;
    static constexpr const char* ClassName = "Z3D_VisibilityManager";
    static constexpr const char* InterfaceName = "Z3D_VisibilityManager_Interface";
    static com::ClassRecord* ClassRecord();
    const com::ClassRecord* GetClassRecord() const override { return ClassRecord(); }

private:
    // Every visual filed through the manager with its sectors, filed again
    // after a hand-over (which empties layer 0).
    std::unordered_map<Z3D_Visual*, std::vector<uint16_t>> m_filed;
    // The game side's occluders by their handle, with what made them.
    struct FiledOccluder {
        uint32_t layer = 0;
        std::vector<float> points;
        std::vector<uint16_t> sectors;
    };
    std::unordered_map<Z3D_Occluder**, FiledOccluder> m_occluders;
    Z3D_Occluder* FileOccluder(Z3D_Occluder** handle, const FiledOccluder& record);
};

// The installed manager, or the built-in least form.
Z3D_VisibilityManager_Interface* Z3D_GetVisibilityManager();
// Null restores the built-in least form.
void Z3D_SetVisibilityManager(Z3D_VisibilityManager_Interface* manager);
// The published least form, or a process-wide one while none is published.
Z3D_SectorVisibility& Z3D_BuiltInVisibility();
// Made and published with the renderer unless one is published already;
// false when none can be had.
bool Z3D_PublishVisibilityManager();
// Destroys the manager Z3D_PublishVisibilityManager made and clears its record.
void Z3D_ReleaseVisibilityManager();

// The visibility side's object of the renderer's frames: made with the
// frame resources, told of every view once its context is set up.
class Z3D_VisibilityFrame {
public:
    virtual ~Z3D_VisibilityFrame() = default;
    virtual void BeginView(const Z3D_ViewDesc& view) {
        ++views;
        lastView = &view;
    }
    uint32_t views = 0;
    const Z3D_ViewDesc* lastView = nullptr;
};

