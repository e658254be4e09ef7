#include "render/visuals/MeshListVisual.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <xmmintrin.h>

#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/device/Buffers.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/Packets.h"
#include "render/device/RenderLog.h"
#include "render/device/Renderer.h"
#include "render/materials/Visual.h"
#include "render/visuals/GeometricObject.h"

// Uploaded to the packets' instance streams as they are.
static_assert(sizeof(Z3D_MeshInstance) == sizeof(Z3D_InstanceRecord));
static_assert(offsetof(Z3D_MeshInstance, position) == offsetof(Z3D_InstanceRecord, position));

void Z3D_MeshInstance::SetFrom(const mth::Transform& t) {
    // Transposed in registers and stored a row at a time: a farm writes a
    // slot for each changed instance, and a matrix built on the stack first
    // cost more than the copy. The translation is read a float at a time,
    // since a caller that has just set one component would hold a wider
    // load until its store lands.
    __m128 a = _mm_loadu_ps(t.scaled.m[0]), b = _mm_loadu_ps(t.scaled.m[1]), c = _mm_loadu_ps(t.scaled.m[2]);
    __m128 p = _mm_setr_ps(t.position.x, t.position.y, t.position.z, 0.0f);
    _MM_TRANSPOSE4_PS(a, b, c, p);
    _mm_store_ps(rows[0], a);
    _mm_store_ps(rows[1], b);
    _mm_store_ps(rows[2], c);
    position[0] = rows[0][3];
    position[1] = rows[1][3];
    position[2] = rows[2][3];
}

mth::Matrix4 Z3D_MeshInstance::Matrix() const {
    mth::Matrix4 m = mth::Matrix4::Identity();
    for (int c = 0; c < 3; ++c) {
        for (int axis = 0; axis < 3; ++axis) m.m[axis][c] = rows[c][axis];
        m.m[3][c] = rows[c][3];
    }
    return m;
}

Z3D_MeshList::Z3D_MeshList() {
    kind = KindMeshList;
    if (AABox* box = BV_NewAABox(mth::Box::FromMinMax({}, {}))) {
        SetBoundingVolume(box);
        box->Release();  // the resource's reference is the one kept
    }
}

uint32_t Z3D_MeshList::ExecuteCommand(const void* record) {
    if (!record) return 0;
    const auto& r = *static_cast<const Z3D_CommandRecord*>(record);
    if (r.operation != Z3D_CommandRecord::OpSet || r.parameter != 0 || r.size < sizeof(Z3D_MeshInstanceCommand))
        return 0;
    const auto& c = *static_cast<const Z3D_MeshInstanceCommand*>(record);
    if (c.index < instanceCount && c.index < instances.size()) {
        instances[c.index].SetFrom(c.transform);
        dirty |= InstanceData;
    }
    return 1;
}

void Z3D_MeshList::UpdateVertexFormat() {
    if (instanceMode == 0) vertexFormat = Mode0Format;
    if (instanceMode == 1) vertexFormat = Mode1Format;
    // The source's format as loaded: working it out again would lose what its file gave.
    if (source) vertexFormat |= source->vertexFormat & SourceFormatBits;
}

bool Z3D_MeshList::ReadInstances(StreamReader& r, uint32_t key) {
    uint32_t ignored = 0, capacity = 0, count = 0;
    if (!r.ReadU32(ignored) || !r.ReadU32(capacity) || !r.ReadU32(count)) {
        Z3D_Log("[Render] mesh list %08X: the instance data ends early; not loaded\n", key);
        return false;
    }
    if (capacity > MaxInstances || count > capacity) {
        Z3D_Log("[Render] mesh list %08X: %u instances of a capacity of %u; not loaded\n", key, count, capacity);
        return false;
    }
    Allocate(capacity, instanceMode);
    for (uint32_t i = 0; i < count; ++i) {
        Z3D_MeshInstance& in = instances[i];
        bool ok = true;
        for (auto& row : in.rows)
            for (float& v : row) ok = ok && r.ReadF32(v);
        ok = ok && r.ReadS32(in.index);
        for (float& v : in.position) ok = ok && r.ReadF32(v);
        if (!ok) {
            Z3D_Log("[Render] mesh list %08X: the instance data ends in instance %u; not loaded\n", key, i);
            return false;
        }
    }
    instanceCount = count;
    return true;
}

void Z3D_MeshList::Allocate(uint32_t count, uint32_t mode) {
    instances.assign(count, Z3D_MeshInstance{});
    instanceCount = 0;
    drawCache.Release();
    source = nullptr;
    instanceMode = mode;
    dirty |= InstanceData;
}

void Z3D_MeshList::Reserve(uint32_t count) {
    if (count < instances.size()) return;
    instances.resize(count);
    dirty |= InstancesGrown;
}

void Z3D_MeshList::SetSource(Z3D_VisualResource* newSource) {
    if (newSource == source) return;
    source = newSource;
    drawCache.Release();
    UpdateVertexFormat();
}

bool Z3D_MeshList::QueueSetInstance(uint32_t index, const mth::Transform& transform) {
    if (index >= instances.size() || !g_Z3DRenderer) return false;
    Z3D_MeshInstanceCommand c;
    c.header = {this, 0, Z3D_CommandRecord::OpSet, sizeof c};
    c.index = index;
    c.transform = transform;
    return g_Z3DRenderer->QueueCommand(&c.header);
}

void Z3D_MeshList::UpdateBounds(const Z3D_Visual& visual) {
    if (!source || !source->boundingVolume || !boundingVolume) return;
    mth::Box all = mth::Box::Empty();
    const uint32_t n = std::min<uint32_t>(instanceCount, uint32_t(instances.size()));
    for (uint32_t i = 0; i < n; ++i) {
        mth::Box box;
        mth::Matrix4 m;
        mth::MTH_Matrix4Mul(m, instances[i].Matrix(), visual.worldMatrix);
        source->boundingVolume->ToWorldBox(m, box);
        mth::BOX_Union(all, box);
    }
    if (n) boundingVolume->SetBox(all);
}

void Z3D_MeshList::BuildPackets(Z3D_Visual* visual, uint32_t flag) {
    if (auto* object = dynamic_cast<Z3D_GeometricObject*>(visual)) PrepareDraw(*object, flag);
}

bool Z3D_MeshList::BuildPacket() {
    // A buffer of the capacity already held is written again rather than made anew.
    if (!instanceBuffer || bufferCapacity != instances.size()) {
        if (instanceBuffer) instanceBuffer->DropReference();
        instanceBuffer = nullptr;
        bufferCapacity = 0;
        if (instances.empty()) return false;
        instanceBuffer = Z3D_CreateVertexBuffer(uint32_t(instances.size() * sizeof(Z3D_InstanceRecord)), 3);
        if (!instanceBuffer) return false;
        bufferCapacity = uint32_t(instances.size());
    }
    dirty = (dirty & ~InstancesGrown) | InstanceData;  // the new buffer has every instance still to take
    return true;
}

void Z3D_MeshList::PrepareDraw(Z3D_GeometricObject& object, uint32_t lit) {
    const uint32_t n = std::min<uint32_t>(instanceCount, uint32_t(instances.size()));
    if (n == 0 || !source) {
        object.DestroyPackets();
        return;
    }
    if (!instanceBuffer || (dirty & InstancesGrown) || bufferCapacity != instances.size())
        if (!BuildPacket()) return;
    // The list the source was loaded with, when it has one (the object's
    // own list is the one drawn).
    if (materialList != source->materialList) SetMaterialList(source->materialList);
    // The source builds its packets for this object (its world matrix and
    // the object's material list), with the instanced declaration.
    source->BuildPackets(&object, lit);
    if (dirty & InstanceData) {
        void* out = nullptr;
        if (!instanceBuffer->Lock(&out, 0, n * uint32_t(sizeof(Z3D_InstanceRecord)), Z3D_LockDiscard)) return;
        std::memcpy(out, instances.data(), n * sizeof(Z3D_InstanceRecord));
        instanceBuffer->Unlock();
        dirty &= ~InstanceData;
    }
    const uint32_t packets = std::max<uint32_t>(object.elementCount, 1);
    for (uint32_t i = 0; i < packets; ++i) {
        Z3D_MeshPacket* p = object.GetPacket(i);
        if (!p) continue;
        p->SetInstanceBuffer(instanceBuffer, 0);
        p->instanceCount = uint16_t(n);
        p->orDefines[0] |= uint32_t(g_Z3D_GlobalDefines[Z3D_UseInstancing]);
        p->orDefines[1] |= uint32_t(g_Z3D_GlobalDefines[Z3D_UseInstancing] >> 32);
    }
}

void Z3D_MeshList::ReleaseOwnData() {
    if (instanceBuffer) instanceBuffer->DropReference();
    instanceBuffer = nullptr;
    bufferCapacity = 0;
    std::vector<Z3D_MeshInstance>().swap(instances);
    instanceCount = 0;
    drawCache.Release();
    source = nullptr;
    if (shared) shared->Release();
    shared = nullptr;
}
