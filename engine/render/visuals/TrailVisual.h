#pragma once

// The trail visual: one strip of quads that a trail generator updates every
// frame, drawn through an embedded geometric object. The strip's kind
// record belongs to the trail kinds; the resource keeps what the renderer
// and the commands reach: the segments, flags and settings of the
// segmented kind (4), the index pattern and the requirement flags.

#include <cstdint>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/math/Vector3.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/VisualTypes.h"

struct Z3D_TrailSegment {
    float value = 0;
    mth::Vector3 first, second;
    uint32_t state = 0;
};

// What the trail reads and writes of the segmented kind's record.
struct Z3D_TrailSegments {
    static constexpr uint32_t FadeFlag = 0x40, SecondFlag = 0x80;
    std::vector<Z3D_TrailSegment> segments;
    uint32_t flags = 0;
    uint32_t mode = 0;
    // Settings 13-21; 13 and 14 are floats, the others words.
    float width = 1, step = 1, inverseStep = 1;
    uint32_t setting15 = 0, colour = 0, setting20 = 0, setting21 = 0;
    uint32_t sides = 3;  // 19: held to 3..8
    float alpha = 0, alphaPerWidth = 0;  // the derived values
    void Derive();
};

// Command records of a trail: the 16-byte header, then the payload.
struct Z3D_TrailSegmentCommand {  // operation 0, ids 7-12
    Z3D_CommandRecord header;
    uint32_t segment = 0;
    float value = 0;  // id 9
    mth::Vector3 vector;  // ids 7 and 8
};
struct Z3D_TrailValueCommand {  // operation 0, ids 22-24: a setter's parameter id and value
    Z3D_CommandRecord header;
    uint32_t parameter = 0;
    uint32_t word = 0;  // id 23 a float's bits, id 24 an int
    mth::Vector3 vector;  // id 22
};
struct Z3D_TrailSettingCommand {  // operations 1 and 2, ids 13-21; a get answers into word
    Z3D_CommandRecord header;
    uint32_t word = 0;
};

// An index-data entry of a trail or an effect: flags and the material of
// its element.
struct Z3D_IndexDataEntry {
    uint16_t flags = 0;
    uint16_t material = 0;
};
// The union of the flag masks of the list's multi-materials the entries
// name (0xFFFF none, an index past the list its last entry), brought up to
// date first; per object through the list's GetMaterial when visual is
// given or forObject is set. The default word without a list, an empty one
// or no entries.
uint32_t Z3D_IndexEntryRequirements(Z3D_MaterialList* list, const std::vector<Z3D_IndexDataEntry>& entries,
                                    bool forObject, const Z3D_Visual* visual);
// Writes index values of 1, 2 or 4 bytes each; false, nothing written,
// for another width or when bytes cannot hold them.
bool Z3D_WriteIndices(const uint32_t* values, size_t count, uint32_t width, void* out, size_t bytes);

struct Z3D_GeometryBuffer;
struct Z3D_RenderPacket;
struct Z3D_MeshPacket;

// What a kind that draws itself built, as the packet drawer draws it with
// the material: through the visual's pool handle and render packet (made
// or reused), drawn by the mesh packet. False: the kind draws itself.
using Z3D_KindPacketBuilder = bool (*)(void* data, Z3D_MultiMaterial* material, Z3D_GeometryBuffer*& vertices,
                                       Z3D_RenderPacket*& render, Z3D_MeshPacket& mesh);
// The object's one mesh packet drawing the kind's geometry with the
// material of index in the object's list, lit: with the lights touching
// the object; false, no packet made, without a list, an empty one or a
// builder, or when the builder answers false.
bool Z3D_BuildKindPackets(Z3D_GeometricObject& object, void* data, Z3D_KindPacketBuilder build, uint16_t index,
                          bool lit, Z3D_GeometryBuffer*& vertices, Z3D_RenderPacket*& render);
// Whether such a kind draws with the object's materials.
bool Z3D_KindDrawsWithMaterials(const Z3D_GeometricObject& object, const void* data, Z3D_KindPacketBuilder build);
// Its requirements: the flag mask of the material of index, or 0x08 (drawn
// by itself in the transparency pass) without them.
uint32_t Z3D_KindRequirements(const Z3D_GeometricObject& object, const void* data, Z3D_KindPacketBuilder build,
                              uint16_t index, bool forObject, const Z3D_Visual* visual);

// What the effects give for a trail kind (1-4): its data block, and the
// operations that run on it (any may be null). Kinds that draw themselves
// draw in the transparency pass what their main-thread step built, or
// with the visual's material list through their packet builder.
struct Z3D_TrailKindOps {
    size_t dataBytes = 0;
    void (*setUp)(void* data, uint32_t kind) = nullptr;
    void (*tearDown)(void* data) = nullptr;
    void (*prepare)(void* data) = nullptr;
    void (*draw)(void* data, Z3D_RenderContext* context) = nullptr;
    // Parameter channels (integer, float, vector) and commands 1-6 of the
    // kind; they answer 0 for what the kind does not know.
    int (*setInt)(void* data, uint32_t channel, int32_t value) = nullptr;
    int (*setFloat)(void* data, uint32_t channel, float value) = nullptr;
    int (*setVector)(void* data, uint32_t channel, const mth::Vector3& value) = nullptr;
    void (*command)(void* data, const Z3D_CommandRecord& record) = nullptr;
    Z3D_KindPacketBuilder buildPackets = nullptr;
};
// The table of kinds 0-4; the effects fill it.
Z3D_TrailKindOps* Z3D_TrailKinds();

class Z3D_TRG final : public Z3D_SharedVisualResource, public Z3D_AlignedAllocation {
public:
    static constexpr uint32_t TrailRenderFlags = 0x14E4271;
    static constexpr uint32_t VertexFormat = 59;
    static const Z3D_VisualClass* Record();

    Z3D_TRG();
    ~Z3D_TRG() override;
    const Z3D_VisualClass* GetClass() const override { return Record(); }
    // The old kind's block torn down and freed, then a block of the new
    // kind set up (none for a kind without one); false when its memory
    // cannot be had.
    bool SetKind(uint32_t kind);
    void* KindData() const { return kindData_; }
    bool DrawsItself() const;
    // A kind drawing itself with the object's material list: its geometry
    // through the packet drawer, the techniques only when that fails.
    bool DrawsWithMaterials() const;
    void BuildPackets(Z3D_Visual* visual, uint32_t flag) override;
    // The material index of the kind's one draw.
    uint16_t DrawnMaterial() const;
    void Render(Z3D_RenderContext* context) override;
    uint32_t ExecuteCommand(const void* record) override;
    void UpdateVertexFormat() override { vertexFormat = VertexFormat; }
    uint32_t GetRequirements(const Z3D_MaterialList* list) const override;
    uint32_t GetRequirementsForObject(const Z3D_MaterialList* list, const Z3D_Visual* visual) const override;
    virtual uint32_t GetTypeCode() const { return 10; }

    int SetIntParam(uint32_t id, int32_t value);
    int32_t GetIntParam(uint32_t id) const;
    int SetFloatParam(uint32_t id, float value);
    int SetVectorParam(uint32_t id, const mth::Vector3& value);

    // The six indices of each quad, in the index buffer's width (1, 2 or 4
    // bytes); false when the buffer is too small for them.
    static bool FillQuadIndices(uint32_t quads, uint32_t width, void* out, size_t bytes);
    // After a structural change: the packets emptied, the draw data to be
    // rebuilt, the first entry's material and the embedded flags renewed.
    void Rebuild();

    using IndexData = Z3D_IndexDataEntry;

    uint32_t trailFlags = 0;
    mth::Vector3 boxCentre{0, 0, 0}, boxMin{-1, -1, -1}, boxMax{1, 1, 1};
    Z3D_GeometricObject object;
    uint32_t kindNumber = 0;  // 1-4, 0 none
    Z3D_TrailSegments* segmented = nullptr;  // the record of kind 4 (not owned)
    uint8_t bufferMode = 2;
    uint16_t userWord = 0;
    std::vector<IndexData> indexData;
    uint32_t vertexCount = 0, indexCount = 0, indexMode = 0;
    uint16_t elementMaterial = 0;
    uint32_t rebuilds = 0;

private:
    const Z3D_TrailKindOps* Ops() const;
    void* kindData_ = nullptr;
    bool drawnByPackets_ = false;
    Z3D_GeometryBuffer* poolVertices_ = nullptr;
    Z3D_RenderPacket* packet_ = nullptr;
    uint32_t Act(const Z3D_CommandRecord& r);
    uint32_t Set(const Z3D_CommandRecord& r);
    uint32_t Get(const Z3D_CommandRecord& r);
};
