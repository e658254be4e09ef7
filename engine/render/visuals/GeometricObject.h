#pragma once

// The visual object that puts a visual resource (usually a geometry) into
// the scene: a material-list override, per-object colours and values, a
// mask of the draw entries it draws, camera facing, per-object material
// instances and attachments, and the draw packets built for it. Its drawing
// state changes only through commands applied on the render side.

#include <cstdint>
#include <vector>

#include "core/math/Box.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/Visual.h"
#include "render/visuals/VisualResource.h"

class Z3D_BonePalette;
class Z3D_MaterialList;
class Z3D_MultiMaterial;
class Z3D_ObjectModifier;
class Z3D_ColorLayerSelect;
class Z3D_VisualResource;
class Z3D_geometric;
struct Z3D_ColorLayer;
struct Z3D_MeshPacket;
struct Z3D_RenderPacket;
class Z3D_VertexBuffer;
struct Z3D_GeometryBuffer;

// What the geometric objects ask of the renderer beyond its camera and
// time: the size-metric switch and scale, its mode word and the texture
// found at a position (search distance given). Render side only.
struct Z3D_GeometricObjectServices {
    bool sizeMetric = false;
    float sizeScale = 0.0f;
    uint32_t modeWord = 0;
    uint32_t passState = 0;  // 1: forward lighting for objects that ask for it
    void* (*textureAt)(const mth::Vector3& position, float distance) = nullptr;
    void (*releaseTexture)(void* texture) = nullptr;
};
Z3D_GeometricObjectServices& Z3D_GetGeometricObjectServices();

struct Z3D_SortingPlane {
    float position[3] = {0, 0, 0};  // object space
    float normal[3] = {0, 0, 1};
    uint8_t priority = 0;
};

class Z3D_GeometricObject : public Z3D_Visual, public Z3D_AlignedAllocation {
public:
    static constexpr uint32_t InitialFlags = 0x8000062;
    static constexpr uint32_t InitialRenderFlags = 0x14E42F5;
    static constexpr uint32_t KeepLevel = 0x100000;

    enum CommandId : uint32_t {
        Param74 = 74, DrawingLayer = 75, CurrentLevel = 76, PlanePosition = 77, PlaneNormal = 78,
        PlanePriority = 79, SizeFactor = 80, DrawnGeometry = 81, Vector82 = 82, Param83 = 83, ColorA = 84,
        ColorB = 85, Param86 = 86, Geometry = 87, MaterialListOverride = 88, FirstWaveParam = 89,
        LastWaveParam = 93, FirstLayerParam = 94, LastLayerParam = 95, EntryMask = 96, VolumeBox = 97, TakeVolume = 98,
        ElementMask = 99, FirstElement = 100, LastElement = 131, PositionTexture = 228,
    };

    Z3D_GeometricObject();
    ~Z3D_GeometricObject() override;

    int HandleParam(ParamCommand& command) override;
    // Bit 31 kept; the resource's requirements for this object (the default
    // word without one) and the attachments' flags added.
    void UpdateFlags() override;
    // Takes the geometry's volume (one more reference).
    void UpdateBounds() override { GetBounds(); }
    BoundingVolume* GetBounds();
    // The size metric, kept as the view distance.
    void UpdateViewDistance() override;
    // The drawn geometry's draw preparation after the object's own; its answer.
    uint32_t PrepareForDrawing(uint32_t frameStamp, uint32_t pass);
    // Without packets the drawn resource draws itself (particles, trails,
    // effects), in the pass's render context.
    void DrawWithoutElements(void* pass) override;
    // Depth key with the drawing layer in the top three bits; auxiliary
    // says whether the object carries a sorting plane (FindPlane).
    static constexpr uint32_t HasSortingPlane = 1;
    uint32_t GetSortKey(mth::Vector3& centre, float direction, float farDistance, uint32_t& auxiliary) override;
    // The same key for a depth axis read once for many objects.
    uint32_t LayeredDepthKey(mth::Vector3& centre, const DepthAxis& axis, float direction, float farDistance) const {
        return DepthKey(centre, axis, direction, farDistance) | (uint32_t(drawingLayer & 7) << 29);
    }
    // Masked flag 0x40 under pass state 1, or flags-word bit 29.
    bool UsesForwardLighting() const;
    // Turns the matrix to the camera by the state flags.
    void FaceCamera();

    void SetGeometry(Z3D_VisualResource* geometry);
    // Lets the resource go with the holder's reference: what it keeps for
    // this object (a spring's state) goes first.
    void ReleaseGeometry();
    void SetMaterialList(Z3D_MaterialList* list);
    void SetMode(uint32_t layer);
    // The override, else the resource's list.
    Z3D_MaterialList* GetMaterialList() const;
    uint32_t NotifyAttachments();
    void CopyFrom(const Z3D_GeometricObject& other);
    // Appended and owned.
    void AttachModifier(Z3D_ObjectModifier* modifier);
    Z3D_ObjectModifier* FindAttachment(uint32_t kind, uint32_t* index = nullptr) const;
    // The instance is owned by the object from here on, and drawn for its
    // sub-mesh; false, not taken, for an index past 0xFFFF.
    bool AddMaterialInstance(Z3D_MultiMaterial* instance, uint32_t materialIndex);
    Z3D_MultiMaterial* FindMaterialInstance(uint32_t materialIndex) const;
    void ReleaseMaterialInstances();
    Z3D_ColorLayer* GetColorLayer(uint32_t role) const;
    bool IsElementEnabled(uint32_t element) const;
    void EnableElement(uint32_t element, bool enable);
    Z3D_SortingPlane& Plane();
    const Z3D_SortingPlane* FindPlane() const { return plane; }

    // The packets, kept in the base's element slots.
    bool SetPacketCount(uint32_t n);
    void SetPacket(Z3D_MeshPacket* packet, uint32_t i);
    Z3D_MeshPacket* GetPacket(uint32_t i) const { return static_cast<Z3D_MeshPacket*>(GetElement(i)); }
    void InvalidatePackets();
    void DestroyPackets();
    void ClearPackets();

    Z3D_MaterialList* materialOverride = nullptr;
    Z3D_VisualResource* resource = nullptr;
    Z3D_VisualResource* drawn = nullptr;
    int32_t levelFlags = 0;
    // The drawing layer and sorting plane are the base's, beside its matrix.
    uint8_t firstByte = 1, levelIndex = 0, spareByte = 0;
    float param74 = 1.0f, sizeFactor = 1.0f;
    uint32_t param86 = 0;
    void* positionTexture = nullptr;
    uint32_t param228 = 0;
    void* vertexDeclaration = nullptr;
    // The CPU-deformed positions and normals (three floats a GPU vertex)
    // with the level and frame they were written for; their device copies
    // live in the renderer's per-frame buffers, with the stamp copied.
    Z3D_GeometryBuffer* dynamicBuffers[2] = {};
    uint32_t uploadedStamps[2] = {};
    std::vector<float> dynamicData[2];
    uint32_t dynamicStamps[2] = {};
    // Owned; the base's override table points at them.
    std::vector<Z3D_MaterialOverride> materialInstances;
    float vector82[3] = {0, 0, 0};
    uint32_t param83 = 0;
    uint32_t colorA = 0xFF000000u, colorB = 0xFF000000u;
    uint32_t entryMask = 0xFFFFFFFFu;
    std::vector<Z3D_ObjectModifier*> attachments;
    Z3D_ColorLayerSelect* layerSelect = nullptr;
    uint32_t frameStamp = 0;
    bool instancedMark = false;  // drawn by an instanced object this batch
    // The pose a skinned geometry is deformed by (its owner's skeleton), or none.
    const Z3D_BonePalette* skinPalette = nullptr;

private:
    void PublishMaterialInstances();
    int ForwardToAttachment(ParamCommand& c, uint32_t kindA, uint32_t kindB);
    void DestroyAttachments();
};

// The lights touching the object, placed by matrix, into the packet's
// forward-light block, their defines switched in the packet's masks
// (vertex words 0-1, pixel words 2-3); nothing without such a block.
void Z3D_GatherObjectLights(const Z3D_GeometricObject& o, const mth::Matrix4& matrix, Z3D_MeshPacket& mesh);
// The object's packet i drawing render: the one there when it draws it
// and has a forward-light block exactly when lit asks for one, else a new
// one of no draws of its own set there; null when it cannot be had.
Z3D_MeshPacket* Z3D_OwnDrawPacket(Z3D_GeometricObject& o, uint32_t i, const Z3D_RenderPacket* render, bool lit);

// Game-side helpers: a set record queued on the renderer's current list.
bool Z3D_QueueSetMaterialList(Z3D_GeometricObject* object, Z3D_MaterialList* list);
bool Z3D_QueueGeometricMode(Z3D_GeometricObject* object, uint32_t mode);
bool Z3D_QueueSetGeometry(Z3D_GeometricObject* object, Z3D_VisualResource* geometry);
bool Z3D_QueueGeometricParam96(Z3D_GeometricObject* object, uint32_t mask);
bool Z3D_QueueGeometricParam83(Z3D_GeometricObject* object, uint32_t value);
bool Z3D_QueueGeometricParam82(Z3D_GeometricObject* object, const float (&extra)[3]);
// The world matrix and the box (each when given) of an object a render
// thread may be drawing: queued, so that the frame being drawn keeps the
// ones it started with; set at once when nothing can take the commands.
void Z3D_QueuePlacement(Z3D_GeometricObject& object, const mth::Matrix4* world, const mth::Box* box);
