#pragma once

// The mesh list visual: one source resource (a geometry) drawn once per
// instance with its own transform. It answers the renderer's geometry
// questions through its source and adds the instances, the instanced
// vertex format and the box around every instance.

#include <cstdint>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/math/Transform.h"
#include "render/visuals/VisualTypes.h"

class StreamReader;
class Z3D_GeometricObject;
class Z3D_VertexBuffer;
class Z3D_Visual;

// Rows hold the x, y and z components of the (scaled) axes, then the
// translation; the position repeats the translation, as the instance
// stream the record is uploaded to takes it (the record is the packet's
// instance record byte for byte).
struct alignas(16) Z3D_MeshInstance {
    float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    float position[3] = {0, 0, 0};
    int32_t index = -1;

    // The rows and the position from the transform's drawing matrix; the index stays.
    void SetFrom(const mth::Transform& t);
    // Read back as a matrix with the translation in the last row.
    mth::Matrix4 Matrix() const;
};
static_assert(sizeof(Z3D_MeshInstance) == 64);

// Operation 1, id 0: the instance index, then the transform.
struct alignas(16) Z3D_MeshInstanceCommand {
    Z3D_CommandRecord header;
    uint32_t index = 0;
    mth::Transform transform;
};

// A reference-counted object shared by mesh lists; the last release
// destroys it.
class Z3D_SharedObject {
public:
    virtual ~Z3D_SharedObject() = default;
    void AddRef() { ++refs_; }
    void Release() {
        if (--refs_ <= 0) delete this;
    }

private:
    int32_t refs_ = 1;
};

class Z3D_MeshList final : public Z3D_SharedVisualResource {
public:
    static constexpr uint32_t InstanceData = 0x1, InstancesGrown = 0x2;
    static constexpr uint32_t Mode0Format = 0x40000, Mode1Format = 0x80000, SourceFormatBits = 0x6000CFFF;
    static const Z3D_VisualClass* Record();

    Z3D_MeshList();
    const Z3D_VisualClass* GetClass() const override { return Record(); }
    uint32_t ExecuteCommand(const void* record) override;
    Z3D_VisualResource* GetLevel(uint32_t) override { return source; }
    Z3D_VisualResource* GetLevelForObject(const Z3D_Visual*) override { return source; }
    void UpdateVertexFormat() override;
    void UpdateLayout() override {
        if (source) source->UpdateLayout();
    }
    uint32_t GetRequirements(const Z3D_MaterialList* list) const override {
        return source ? source->GetRequirements(list) : Z3D_DefaultRequirements;
    }
    uint32_t GetRequirementsForObject(const Z3D_MaterialList* list, const Z3D_Visual* visual) const override {
        return source ? source->GetRequirementsForObject(list, visual) : Z3D_DefaultRequirements;
    }
    uint32_t GetElementCount() const override { return source ? source->GetElementCount() : 0; }
    // The drawing slot: PrepareDraw for a geometric object.
    void BuildPackets(Z3D_Visual* visual, uint32_t flag) override;
    // The source's packets for the object, each drawing the instances in
    // use from the list's instance buffer; none without instances. The
    // instances are uploaded only when InstanceData is set.
    void PrepareDraw(Z3D_GeometricObject& object, uint32_t lit);
    // A fresh instance buffer of the capacity with every instance written.
    bool BuildPacket();
    void* GetElement(uint32_t i) override { return source ? source->GetElement(i) : nullptr; }

    // The stored instance data: a word read and ignored, the capacity, the
    // count, then per instance its three rows, index and position. A
    // capacity above MaxInstances (the packets count instances in 16 bits)
    // or a count above the capacity fails the read (logged with the key).
    static constexpr uint32_t MaxInstances = 0xFFFF;
    bool ReadInstances(StreamReader& reader, uint32_t key);
    // A fresh array of count instances in the mode; no source, none in use.
    void Allocate(uint32_t count, uint32_t mode);
    // Grows the array to count (a count below the capacity does nothing).
    void Reserve(uint32_t count);
    void SetSource(Z3D_VisualResource* newSource);
    // Queued for the render side; false for an index past the capacity.
    bool QueueSetInstance(uint32_t index, const mth::Transform& transform);
    // The box around the source's volume under each instance in use and
    // the visual object's world matrix.
    void UpdateBounds(const Z3D_Visual& visual);

    uint32_t instanceMode = 0;
    uint32_t instanceCount = 0;
    uint32_t dirty = InstanceData | InstancesGrown;
    std::vector<Z3D_MeshInstance> instances;  // the capacity's records
    Z3D_VisualResource* source = nullptr;
    Z3D_SharedObject* shared = nullptr;
    Z3D_VertexBuffer* instanceBuffer = nullptr;  // capacity x 64 bytes, ours
    uint32_t bufferCapacity = 0;

protected:
    void ReleaseOwnData() override;
};
