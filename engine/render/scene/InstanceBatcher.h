#pragma once

// Rewrites a visible list before it is drawn: objects drawing one geometry
// are grouped, and each batch of instance partners of at least a minimum
// size becomes one pooled object whose packet carries the members' world
// transforms as instances. Grouping works in fixed arrays and the
// geometry's own group field, so a batch allocates nothing but the list's
// growth.

#include <cstdint>

#include "core/DynArray.h"

class Z3D_GeometricObject;
struct Z3D_InstanceRecord;
struct Z3D_MeshPacket;
class Z3D_VertexDeclBuilder;
class Z3D_VertexFormatCache;
class Z3D_VisualResource;

class Z3D_InstanceBatcher {
public:
    static constexpr uint32_t MaxGroups = 1000;
    static constexpr uint32_t MaxMembers = 5000;
    static constexpr uint32_t DefaultPool = 200;
    static constexpr uint32_t DefaultLimit = 100;
    // Object flags that keep an object out of every batch.
    static constexpr uint32_t NeverInstanced = 0x80000080u;
    static constexpr uint8_t InstancedGeometry = 1;  // the geometry kind that batches

    Z3D_InstanceBatcher();
    virtual ~Z3D_InstanceBatcher();
    Z3D_InstanceBatcher(const Z3D_InstanceBatcher&) = delete;
    Z3D_InstanceBatcher& operator=(const Z3D_InstanceBatcher&) = delete;

    // Every pooled object destroyed, then a pool of 200 with a limit of 100.
    virtual void Reset();
    virtual void ReleaseAll();
    // The objects handed out go back to the free list (the frame's lists
    // are drawn).
    virtual void RecycleAll();
    virtual void Batch(DynArray<Z3D_GeometricObject*>& list, uint32_t minimum);
    // count more pooled objects; the batch limit becomes limit (at least 1).
    virtual uint32_t Preallocate(uint32_t count, uint32_t limit);

    uint32_t FreeCount() const { return Count(m_free); }
    uint32_t InUseCount() const { return Count(m_inUse); }

    // What the renderer core says: instancing available and its mode (1
    // draws nothing instanced).
    bool instancingAvailable = true;
    uint32_t rendererMode = 0;
    // Where a packet's instance stream comes from: count records bound to
    // the packet and open for writing, or null when none can be had. By
    // default the renderer's frame memory (a Z3D_DynamicGeometry as the
    // context; none: nothing is instanced).
    using StreamSource = Z3D_InstanceRecord* (*)(void* context, Z3D_MeshPacket& packet, uint32_t count);
    static Z3D_InstanceRecord* FrameMemoryStream(void* context, Z3D_MeshPacket& packet, uint32_t count);
    StreamSource streamSource = &FrameMemoryStream;
    void* frameMemory = nullptr;
    // Define words every instanced packet adds.
    uint32_t instancingDefines[4] = {};
    // Where an instanced packet finds its declarations: its members' with
    // the instance stream after their own. None: the members' as they are.
    Z3D_VertexFormatCache* formats = nullptr;

    uint32_t recycleCount = 0;
    uint32_t poolSize = 0;
    uint32_t batchLimit = 0;

private:
    struct Node {
        Z3D_GeometricObject* object;
        Node* next;
    };
    struct Member {
        Z3D_GeometricObject* object;
        int32_t next;
    };
    static uint32_t Count(const Node* n);
    static void DestroyList(Node*& head);
    // One batch from the group's members into the pooled object; false, the
    // members left as they are, when it is too small or has no packet to copy.
    bool BuildBatch(Z3D_GeometricObject* pooled, Z3D_VisualResource* geometry, int32_t& head, uint32_t minimum);
    Z3D_VertexDeclBuilder* Instanced(Z3D_VertexDeclBuilder* declaration) const;

    Node* m_inUse = nullptr;
    Node* m_free = nullptr;
    Member m_members[MaxMembers];
    int32_t m_heads[MaxGroups];
    uint32_t m_counts[MaxGroups];
    Z3D_VisualResource* m_geometries[MaxGroups];
    int32_t m_batch[MaxMembers];
    uint32_t m_batchCount = 0;
    bool m_reported = false;  // the first batch is logged
};
