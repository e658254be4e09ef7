#pragma once

// The base of every object the renderer draws: its kind and state words,
// world matrix, bounds, view distance and mask, its filing with the
// visibility manager and its child link. Game-side code changes a visual
// only through parameter commands queued on the renderer's command lists;
// the render side hands them, in order, to HandleParam.

#include <atomic>
#include <bit>
#include <cstdint>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/EngineObject.h"
#include "core/math/Matrix4.h"
#include "core/math/Transform.h"

class BoundingVolume;
struct Z3D_MaterialOverride;
struct Z3D_SortingPlane;
struct Z3D_SectorMembership;

// A queued parameter command: the command-list header {target, id, op,
// size}, then its payload. Records are sized by sizeof, never by the
// 32-bit layout's byte counts.
using ParamCommand = Z3D_CommandRecord;

// The payload of the one-word commands; a get answers into value, so that
// no queued record ever carries an address.
struct Z3D_ParamValueCommand {
    ParamCommand header;
    uint32_t value = 0;
    uint32_t mask = 0;  // masked sets only
};
struct Z3D_ParamMatrixCommand {
    ParamCommand header;
    mth::Matrix4 matrix;
};
struct alignas(16) Z3D_ParamTransformCommand {
    ParamCommand header;
    mth::Transform transform;
};
// Queued records follow each other in a command list: each size keeps the
// next header at its pointer alignment.
static_assert(sizeof(Z3D_ParamValueCommand) % alignof(ParamCommand) == 0);
static_assert(sizeof(Z3D_ParamMatrixCommand) % alignof(ParamCommand) == 0);
static_assert(sizeof(Z3D_ParamTransformCommand) % alignof(ParamCommand) == 0);

// What the visual's geometry comes from (a geometry of some level of detail).
class Z3D_GeometryHolder {
public:
    virtual ~Z3D_GeometryHolder() = default;
    virtual void OnWorldInit() {}
    virtual void OnUnfiled() {}
    // The geometry of a level of detail; -1 the current one.
    virtual void* GetGeometry(int32_t levelOfDetail) { (void)levelOfDetail; return nullptr; }
};

class Z3D_Visual : public EngineObject {
public:
    static constexpr uint8_t KindGeometry = 0;
    // flags: the object carries its own material overrides.
    static constexpr uint32_t OwnMaterials = 0x80000000u;
    // stateFlags.
    static constexpr uint32_t StateMoved = 0x1000, StateChild = 0x8000, StateRegistered = 0x10000;
    static constexpr uint32_t StateExclusiveModes = 0x40 | 0x80 | 0x100;

    // Parameter ids of the base.
    enum ParamId : uint32_t {
        RenderFlagFirst = 1, RenderFlagLast = 32, RenderFlagsWord = 33,
        StateFlagFirst = 34, StateFlagLast = 65, StateFlagsMasked = 66,
        FlagsWord = 67, ViewMaskMasked = 68, WorldMatrix = 69, WorldTransform = 70,
        ViewDistance = 71, LastRenderTime = 72, FrameTime = 73,
    };

    explicit Z3D_Visual(uint32_t flags = 0);
    ~Z3D_Visual() override;
    Z3D_Visual(const Z3D_Visual&) = delete;
    Z3D_Visual& operator=(const Z3D_Visual&) = delete;

    // A set or get of one parameter; 1 when the id is the base's and the
    // record is long enough for it. A get answers into the record.
    virtual int HandleParam(ParamCommand& command);
    virtual void UpdateFlags() {}
    virtual void UpdateBounds() {}
    virtual void UpdateViewDistance() {}
    // Outside a nested scene render (shadow map, reflection) the frame time
    // is kept as the time of the last render.
    virtual void Render(uint32_t viewId, void* context);
    // View-space depth of the centre as an unsigned key; a negative
    // direction reverses the order from the far distance.
    virtual uint32_t GetSortKey(mth::Vector3& centre, float direction, float farDistance, uint32_t& auxiliary);
    // The view matrix's third column (the depth of a point along the sight
    // axis), the renderer's or the identity's.
    struct DepthAxis {
        float x, y, z, w;
    };
    static DepthAxis CurrentDepthAxis();
    // The base's key for a depth axis read once for many visuals.
    uint32_t DepthKey(mth::Vector3& centre, const DepthAxis& axis, float direction, float farDistance) const {
        if (boundingVolume) return BoxDepthKey(centre, axis, direction, farDistance);
        centre = worldMatrix.Translation();
        return DepthKeyAt(centre, axis, direction, farDistance);
    }
    static uint32_t DepthKeyAt(const mth::Vector3& centre, const DepthAxis& axis, float direction, float farDistance) {
        float depth = centre.x * axis.x + centre.y * axis.y + centre.z * axis.z + axis.w;
        if (direction < 0.0f) depth = farDistance - depth;
        // For positive depths the unsigned key grows with the float.
        return std::bit_cast<uint32_t>(depth) >> 3;
    }

    // Queued records reach HandleParam as a copy: a get on a queued record
    // has no one to answer to.
    uint32_t ExecuteCommand(const void* record) override;
    // A queued record, from the game side; the same handler unless a type
    // refuses some ids from there.
    virtual int HandleQueuedParam(ParamCommand& command) { return HandleParam(command); }

    // The component side's refresh operations.
    virtual void Refresh() {}
    virtual void ReapplyMaterials() {}
    virtual void RereadGeometry() {}
    virtual void RebuildShaderData() {}
    // The world matrix replaced; marked moved, and the visibility manager
    // told when the object is filed. Kind 1 instances take a component's
    // matrix through SetMatrix, the others through SetInstanceTransform.
    virtual void SetMatrix(const mth::Matrix4& world);
    virtual void SetInstanceTransform(const mth::Matrix4& world) { SetMatrix(world); }
    void SetTransform(const mth::Transform& transform);
    void SetTransformUnscaled(const mth::Transform& transform);
    // Matrix, view id, flag words and view distance; the copy starts
    // without bounds and unfiled.
    void CopyBase(const Z3D_Visual& other);
    // Releases the old volume and keeps a reference to the new one.
    void SetBoundingVolume(BoundingVolume* volume);
    // Pushed at the head of this object's list; nothing for a child already
    // in a list.
    void LinkChild(Z3D_Visual* child);
    // A child flagged but not in this list still loses its flag and link.
    void UnlinkChild(Z3D_Visual* child);
    // The main thread files and unfiles while the render side's list marks
    // the visual moved in the same word: those three go through atomics.
    bool IsRegistered() const {
        return (std::atomic_ref<uint32_t>(const_cast<uint32_t&>(stateFlags)).load(std::memory_order_relaxed) &
                StateRegistered) != 0;
    }

    // What a frame's routing and sort read of every visible visual, first
    // and together: its words and chain on the object's first cache line,
    // the volume and matrix giving its reference point, and a geometric
    // object's drawing layer and sorting plane on the line after.
    uint32_t flags;
    uint32_t stateFlags = 0;
    Z3D_Visual* nextChild = nullptr;
    BoundingVolume* boundingVolume = nullptr;
    mth::Matrix4 worldMatrix{};
    // Owned by the geometric object (null for other visuals).
    Z3D_SortingPlane* plane = nullptr;
    uint8_t drawingLayer = 3;  // geometric objects only
    uint32_t renderFlags = 0;
    uint32_t lastViewId = 0xFFFFFFFFu;
    uint32_t visitStamp = 0;  // the cull's: seen in the view being culled
    // The renderer's frame the collector last took a visual with flag
    // 0x1000000 in; apart from the cull's stamp, which counts views.
    uint32_t lastSeenFrame = 0;
    float viewDistance = 10000.0f;
    uint32_t viewMask = 0xFFFFFFFFu;
    uint16_t viewportVisibility = 0;
    float lastRenderTime = 0.0f;
    // Found visible in a view of the scene itself (not a nested pass): the
    // render time becomes the last-drawn time.
    void MarkDrawn();
    uint8_t modes[2] = {3, 3};
    uint8_t reserved[2] = {0, 0};
    // Searched before the material list while flags has OwnMaterials; the
    // table belongs to whoever set it.
    const Z3D_MaterialOverride* materialOverrides = nullptr;
    uint32_t materialOverrideCount = 0;
    // A queued material record names it by handle: forgotten when it goes.
    bool handleNamed = false;

    // The component side: kind, render mode, geometry source and the
    // sector list it is filed under.
    uint8_t kind = KindGeometry;
    uint8_t renderMode = 0;
    Z3D_GeometryHolder* holder = nullptr;
    std::vector<uint16_t> sectors;
    uint32_t layer = 0;

    // The drawn elements (mesh packets, may be null): one pointer while the
    // count is below 2, else an array of them.
    uint8_t elementCount = 0;
    void* elements = nullptr;
    void* GetElement(uint32_t i) const {
        if (elementCount < 2) return i == 0 ? elements : nullptr;
        return i < elementCount ? static_cast<void* const*>(elements)[i] : nullptr;
    }
    // The visibility layers' side: one node per sector the visual is in,
    // the key its cells sort it by, and the frame of its last frame update.
    Z3D_SectorMembership* membership = nullptr;
    float distanceKey = 0.0f;
    // Set: the cull's required and excluded render-mask bits do not apply.
    uint8_t maskExempt = 0;
    // The bits the cull's required and excluded masks test; the visual
    // types give their own.
    virtual uint32_t RenderMask() const { return 1; }
    uint32_t frameNumber = 0;
    // Frame update of a visual drawn whatever the sector tests say.
    virtual void FrameUpdate(uint32_t frame, uint32_t flags) {
        (void)flags;
        frameNumber = frame;
    }

    // A visual without elements draws itself for the pass.
    virtual void DrawWithoutElements(void* pass) { (void)pass; }

protected:
    void MarkMoved();

private:
    uint32_t BoxDepthKey(mth::Vector3& centre, const DepthAxis& axis, float direction, float farDistance) const;
};

// Commands for the render side, queued on the renderer's current list in
// order; false when the record cannot be queued.
bool Z3D_QueueSetRenderFlags(Z3D_Visual* visual, uint32_t value);
// A 32-bit value, or three floats, for the visual's parameter id, applied
// when the command list runs; false when nothing was queued.
bool Z3D_QueueVisualValue(Z3D_Visual* visual, uint32_t id, uint32_t value);
bool Z3D_QueueVisualVector(Z3D_Visual* visual, uint32_t id, const float vector[3]);
bool Z3D_QueueVisualFlags(Z3D_Visual* visual, uint32_t value, uint32_t mask);
bool Z3D_QueueVisualTransform(Z3D_Visual* visual, const mth::Transform& transform);

// Filing of visuals by the visibility manager; filed, the object is
// registered (state bit 0x10000).
void Z3D_FileVisual(Z3D_Visual* visual, const uint16_t* sectors, uint32_t count);
void Z3D_UnfileVisual(Z3D_Visual* visual);
// Each layer's list of instances that would be visible but are hidden.
void Z3D_SetHiddenVisual(Z3D_Visual* visual, bool hidden);
bool Z3D_IsHiddenVisual(const Z3D_Visual* visual);
