#pragma once

// The effect visual: one effect of a selectable kind (profile extrusion,
// bone trails, flare, lasso, lightning, lines) with its own buffers, drawn
// through an embedded geometric object. Each kind's data block, set-up,
// update and tear-down come from the effects, through the kind table.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CommandBuffer.h"
#include "render/device/GeometryBuffers.h"
#include "render/visuals/TrailVisual.h"

// What a kind's data asks of the buffers: vertex and index counts, the
// index layout and the strip shape of layouts 3 and 6.
struct Z3D_EffectCounts {
    uint32_t vertices = 0, indices = 0;
    uint16_t layout = 0;
    uint32_t quads = 0;  // n of layout 3, m of layout 6
    bool twoStrips = false;
};

// What the effects give for a kind: its data block's size and the steps
// that run on it (any may be null).
struct Z3D_EffectKindOps {
    size_t dataBytes = 0;
    void (*setUp)(void* data) = nullptr;
    void (*update)(void* data, float timeStep) = nullptr;
    void (*frameStep)(void* data) = nullptr;
    void (*tearDown)(void* data) = nullptr;
    void (*counts)(const void* data, Z3D_EffectCounts& out) = nullptr;
    // Kinds that draw themselves: what their main-thread step published,
    // drawn in the pass (the visual then asks for the transparency pass).
    void (*draw)(void* data, Z3D_RenderContext* context) = nullptr;
    // The same geometry drawn with the visual's material list instead.
    Z3D_KindPacketBuilder buildPackets = nullptr;
};
// The table of kinds 0-6 (2, 3, 4 and 6 are used); the effects fill it.
Z3D_EffectKindOps* Z3D_EffectKinds();

// Operation 0, ids 1-4: the kind parameter's index, then its value.
struct Z3D_EffectParamCommand {
    Z3D_CommandRecord header;
    uint32_t parameter = 0;
    uint32_t word = 0;    // ids 2, 3 and 4
    mth::Vector3 vector;  // id 1
};

class Z3D_EFFects final : public Z3D_SharedVisualResource, public Z3D_AlignedAllocation {
public:
    static constexpr uint32_t VertexFormat = 11;
    static const Z3D_VisualClass* Record();

    Z3D_EFFects();
    ~Z3D_EFFects() override;
    const Z3D_VisualClass* GetClass() const override { return Record(); }
    uint32_t ExecuteCommand(const void* record) override;
    // Buffers made again for the kind's current counts; the object's flags
    // word becomes the requirements.
    void Prepare(Z3D_Visual* visual) override;
    void UpdateVertexFormat() override { vertexFormat = VertexFormat; }
    void Update(Z3D_Visual* visual, float timeStep) override;
    void Render(Z3D_RenderContext* context) override;
    uint32_t GetRequirements(const Z3D_MaterialList*) const override;
    uint32_t GetRequirementsForObject(const Z3D_MaterialList*, const Z3D_Visual* visual) const override;
    // The material index of the kind's one draw.
    uint16_t DrawnMaterial() const { return indexData.empty() ? elementMaterial : indexData[0].material; }
    bool DrawsItself() const;
    // A kind drawing itself with the object's material list: its geometry
    // through the packet drawer, its technique only when that fails.
    bool DrawsWithMaterials() const;
    void BuildPackets(Z3D_Visual* visual, uint32_t flag) override;
    virtual uint32_t GetTypeCode() const { return 9; }

    // Tears down kinds 3 and 6, then a zeroed block set up for the new kind
    // (none for a kind without a block); false when its memory cannot be had.
    bool SetKind(uint16_t newKind);
    void* KindData() const { return kindData_; }
    // The static index pattern of a layout: 2 one quad, 3 a strip of n + 1
    // quads, 6 one strip (two with the strip flag) of n + 1 quads. False for
    // another layout or when the buffer cannot hold it.
    static bool FillIndices(uint16_t layout, uint32_t n, bool twoStrips, uint32_t width, void* out, size_t bytes);
    static std::vector<uint32_t> LayoutIndices(uint16_t layout, uint32_t n, bool twoStrips);
    // Only with vertices and no buffers yet: the vertex buffer (pooled in
    // mode 2, named in mode 1), one cleared index-data entry and a table of
    // one index stream, dynamic for layout 4, else static and filled.
    bool CreateBuffers();
    // The index buffers' device data given back; the vertex buffer to be
    // written again in full.
    void ReleaseIndexBuffers();
    void FreeBuffers();
    // The kind's counts, layout and strip shape (kept without a kind).
    void Recount();
    // The embedded object at the origin with the resource's volume.
    void PrepareEmbeddedObject();
    // The template's list (one more reference), box, a box of its volume's
    // own, its drawing layer and its embedded flags word.
    void CopyFrom(const Z3D_EFFects& source);

    uint32_t effectFlags = 0;
    mth::Vector3 boxCentre{0, 0, 0}, boxMin{-1, -1, -1}, boxMax{1, 1, 1};
    Z3D_GeometricObject object;
    std::vector<Z3D_IndexDataEntry> indexData;
    uint8_t bufferMode = 2;
    uint32_t vertexCount = 0, indexCount = 0;
    uint16_t elementMaterial = 0, indexLayout = 0, effectKind = 0;
    uint32_t stripQuads = 0;
    bool twoStrips = false;
    Z3D_GeometryBuffer* vertexBuffer = nullptr;
    Z3D_IndexStreamSet* indexTable = nullptr;
    static constexpr uint32_t VertexBytes = 24;
    // The kind's parameter setters (the effects set them); the parameter
    // index and the record's value.
    void (*setVector)(void* data, uint32_t parameter, const mth::Vector3& value) = nullptr;
    void (*setWord)(void* data, uint32_t id, uint32_t parameter, uint32_t value) = nullptr;

private:
    void TearDown();
    void* kindData_ = nullptr;
    bool drawnByPackets_ = false;
    Z3D_GeometryBuffer* poolVertices_ = nullptr;
    Z3D_RenderPacket* packet_ = nullptr;
};
