/*
 * Replaces objects that draw the same geometry by single instanced objects taken from a pool.
 * Batch sorts the visible list into one chain of members per geometry; BuildBatch cuts batches off
 * a chain and fills a pooled object with the first member's packet data, the members' transforms
 * and their joint bounds. Pooled objects go from the free list to the in-use list as they enter
 * the visible list, and RecycleAll brings them back, so it must wait until that list is done with.
 * When the pool, the instance memory or a fixed array runs out, the objects concerned stay in the
 * list as they were.
 */
#include "render/scene/InstanceBatcher.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/bv/BoundingVolume.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/Packets.h"
#include "render/device/RenderLog.h"
#include "render/device/VertexFormat.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/VisualResource.h"

Z3D_InstanceRecord* Z3D_InstanceBatcher::FrameMemoryStream(void* context, Z3D_MeshPacket& packet, uint32_t count) {
    // 64 bytes an instance of this frame's vertex memory.
    auto* memory = static_cast<Z3D_DynamicGeometry*>(context);
    Z3D_VertexBuffer* buffer = nullptr;
    uint32_t offset = 0;
    if (!memory || !memory->ReserveVertices(count * uint32_t(sizeof(Z3D_InstanceRecord)), &buffer, &offset, 16))
        return nullptr;
    packet.SetInstanceBuffer(buffer, offset);
    return packet.LockInstances(count);
}

// Inside a constructor or destructor a virtual call reaches this class's own version, so an
// override of Preallocate or ReleaseAll in a derived class does not run here.
Z3D_InstanceBatcher::Z3D_InstanceBatcher() { Preallocate(DefaultPool, DefaultLimit); }

Z3D_InstanceBatcher::~Z3D_InstanceBatcher() { ReleaseAll(); }

uint32_t Z3D_InstanceBatcher::Count(const Node* n) {
    uint32_t c = 0;
    for (; n; n = n->next) ++c;
    return c;
}

void Z3D_InstanceBatcher::DestroyList(Node*& head) {
    while (head) {
        Node* n = head;
        head = n->next;
        delete n->object;
        delete n;
    }
}

void Z3D_InstanceBatcher::ReleaseAll() {
    DestroyList(m_inUse);
    DestroyList(m_free);
}

// The counters go to zero before Preallocate, which adds to poolSize rather than setting it.
// Objects in use are destroyed too, so no visible list may still hold one.
void Z3D_InstanceBatcher::Reset() {
    ReleaseAll();
    recycleCount = 0;
    poolSize = 0;
    batchLimit = 0;
    Preallocate(DefaultPool, DefaultLimit);
}

// Splices the whole in-use list in front of the free one. The objects keep their packets, which
// BuildBatch hands to Realloc on the next use. With nothing in use, recycleCount does not move.
void Z3D_InstanceBatcher::RecycleAll() {
    if (!m_inUse) return;
    Node* last = m_inUse;
    while (last->next) last = last->next;
    last->next = m_free;
    m_free = m_inUse;
    m_inUse = nullptr;
    ++recycleCount;
}

uint32_t Z3D_InstanceBatcher::Preallocate(uint32_t count, uint32_t limit) {
    uint32_t made = 0;
    for (; made < count; ++made) {
        auto* node = new (std::nothrow) Node{nullptr, nullptr};
        void* block = node ? Z3D_GeometricObject::TryAllocate(sizeof(Z3D_GeometricObject)) : nullptr;
        auto* object = block ? new (block) Z3D_GeometricObject : nullptr;
        AABox* box = object ? BV_NewAABox(mth::Box::Empty()) : nullptr;
        // A null box stands for a failure at any of the steps above, and deleting a null pointer
        // does nothing, so one exit frees whatever this round made. Nodes finished earlier stay in
        // the pool.
        if (!box) {
            delete object;
            delete node;
            break;
        }
        object->SetBoundingVolume(box);
        box->Release();  // the object holds its own reference
        object->worldMatrix = mth::Matrix4::Identity();
        node->object = object;
        node->next = m_free;
        m_free = node;
    }
    poolSize += made;
    // At most MaxMembers, since m_batch has that many entries; a limit of 0 becomes 1.
    batchLimit = std::clamp(limit, 1u, MaxMembers);
    return count;
}

Z3D_VertexDeclBuilder* Z3D_InstanceBatcher::Instanced(Z3D_VertexDeclBuilder* declaration) const {
    if (!formats || !declaration) return declaration;
    Z3D_VertexFormat* f = formats->Find(declaration->flags | Z3D_VF_InstanceA);
    return f ? &f->builders[0] : declaration;
}

// Takes its members off the chain before anything can fail, so head has moved on even when the
// result is false; the loop in Batch relies on that to end.
bool Z3D_InstanceBatcher::BuildBatch(Z3D_GeometricObject* pooled, Z3D_VisualResource* geometry, int32_t& head,
                                     uint32_t minimum) {
    // The first member, then the partners the geometry accepts for it in
    // member order, up to the limit; the others stay for the next batch.
    const int32_t firstIndex = head;
    Z3D_GeometricObject* first = m_members[firstIndex].object;
    head = m_members[firstIndex].next;
    uint32_t n = 0;
    m_batch[n++] = firstIndex;
    // link points at the index that leads to the candidate, so a member is cut out without a
    // special case for the head. In a chain 5, 3, 1 where 3 is refused and 1 accepted, the batch
    // is 5 and 1, and head is left at 3.
    int32_t* link = &head;
    while (*link >= 0 && n < batchLimit) {
        const int32_t i = *link;
        if (geometry->CanShareBatch(first, m_members[i].object)) {
            m_batch[n++] = i;
            *link = m_members[i].next;
        } else {
            link = &m_members[i].next;
        }
    }
    m_batchCount = n;
    Z3D_MeshPacket* source = first->GetPacket(0);
    if (n < minimum || !source) return false;

    // Detached first: a packet Realloc frees must not be released again.
    Z3D_MeshPacket* old = pooled->GetPacket(0);
    pooled->elements = nullptr;
    Z3D_MeshPacket* p = Z3D_MeshPacket::Realloc(old, n, source->drawCount, source->passCount, source->constantCount,
                                                 source->streamCount, source->textureCount, source->forwardLight != 0);
    if (!p) return false;
    pooled->SetPacket(p, 0);
    Z3D_InstanceRecord* records = streamSource ? streamSource(frameMemory, *p, n) : nullptr;
    if (!records) return false;
    mth::Box bounds = mth::Box::Empty();
    for (uint32_t k = 0; k < n; ++k) {
        Z3D_GeometricObject* m = m_members[m_batch[k]].object;
        // Set only past the last failure exit, so a batch that is given up leaves no marks. Batch
        // later removes the marked objects from the list.
        m->instancedMark = true;
        const mth::Matrix4& w = m->worldMatrix;
        const float position[3] = {w.m[3][0], w.m[3][1], w.m[3][2]};
        p->AddInstanceTransposed(w, 0, position, records);
        if (m->boundingVolume) {
            mth::Box box;
            m->boundingVolume->ToWorldBox(w, box);
            if (k == 0) bounds = box;
            else mth::BOX_Union(bounds, box);
        }
    }
    p->UnlockInstances();
    std::memcpy(static_cast<void*>(p->Draws()), source->Draws(), sizeof(Z3D_MeshPacket::Draw) * source->drawCount);
    std::memcpy(static_cast<void*>(p->Passes()), source->Passes(), sizeof(Z3D_PacketPassEntry) * source->passCount);
    std::memcpy(static_cast<void*>(p->Streams()), source->Streams(), sizeof(Z3D_MeshPacket::Stream) * source->streamCount);
    std::memcpy(static_cast<void*>(p->Textures()), source->Textures(),
                sizeof(Z3D_MeshPacket::Texture) * source->textureCount);
    std::memcpy(static_cast<void*>(p->Constants()), source->Constants(), 16u * source->constantCount);
    p->drawCount = source->drawCount;
    p->passCount = source->passCount;
    p->streamCount = source->streamCount;
    p->textureCount = source->textureCount;
    if (pooled->boundingVolume) pooled->boundingVolume->SetBox(bounds);
    // Identity, because each instance record already carries its member's world matrix; the bounds
    // set above are in world space for the same reason.
    p->SetTransform(mth::Matrix4::Identity());
    pooled->SetGeometry(geometry);
    pooled->flags = first->flags;
    pooled->renderFlags = first->renderFlags;
    pooled->modes[0] = first->modes[0];
    pooled->modes[1] = first->modes[1];
    pooled->layer = first->layer;
    p->renderFlags = source->renderFlags;
    p->objectFlags = source->objectFlags;
    p->render = source->render;
    p->materialDeclaration = Instanced(source->materialDeclaration);
    p->materialFormat = source->materialFormat;
    p->depthDeclaration = Instanced(source->depthDeclaration);
    p->biasScale = source->biasScale;
    p->enabledEntries = source->enabledEntries;
    for (int i = 0; i < 4; ++i) {
        p->orDefines[i] = source->orDefines[i] | instancingDefines[i];
        p->andDefines[i] = source->andDefines[i];
    }
    p->MarkUsed();
    return true;
}

void Z3D_InstanceBatcher::Batch(DynArray<Z3D_GeometricObject*>& list, uint32_t minimum) {
    if (!instancingAvailable || rendererMode == 1 || !streamSource) return;
    const uint32_t count = list.Count();
    Z3D_GeometricObject** objects = list.Data();
    // The group number lives in the geometry, which several objects can share; it is cleared so
    // that an old number is not taken for one of this call.
    for (uint32_t i = 0; i < count; ++i)
        if (objects[i] && objects[i]->resource) objects[i]->resource->batchGroup = -1;

    uint32_t groups = 0, members = 0;
    for (uint32_t i = 0; i < count && members < MaxMembers; ++i) {
        Z3D_GeometricObject* o = objects[i];
        if (!o || o->nextChild || (o->flags & NeverInstanced)) continue;
        // An instanced object of an earlier batch is not batched again.
        if (const Z3D_MeshPacket* p = o->GetPacket(0); p && p->instanceCount > 1) continue;
        Z3D_VisualResource* g = o->resource;
        if (!g || !g->IsPlainDrawable()) continue;
        int32_t group = g->batchGroup;
        if (group < 0) {
            // Past MaxGroups geometries, objects of further ones stay unbatched, while known
            // groups still take members.
            if (groups >= MaxGroups) continue;
            group = int32_t(groups++);
            g->batchGroup = group;
            m_geometries[group] = g;
            m_heads[group] = -1;
            m_counts[group] = 0;
        }
        ++m_counts[group];
        // New members go in front, so a chain runs from the last object in the list to the first:
        // members 0, 1, 2 of one geometry link as 2, 1, 0.
        m_members[members] = {o, m_heads[group]};
        m_heads[group] = int32_t(members++);
    }

    bool any = false;
    const uint32_t least = std::max(minimum, 1u);
    for (uint32_t g = 0; g < groups && m_free; ++g) {
        Z3D_VisualResource* geometry = m_geometries[g];
        geometry->batchGroup = -1;
        if (m_counts[g] < least || geometry->kind != InstancedGeometry) continue;
        // Every batch would be its first member alone: without this, each
        // member in turn is tried against all after it, quadratic in the group.
        if (least > 1 && !geometry->MayShareBatches()) continue;
        while (m_heads[g] >= 0 && m_free) {
            Node* node = m_free;
            // On failure the node stays first in the free list, ready for the next try with what
            // is left of the chain.
            if (!BuildBatch(node->object, geometry, m_heads[g], least)) continue;
            if (!list.Push(node->object)) {
                // No room for it: its members stay in the list.
                for (uint32_t k = 0; k < m_batchCount; ++k) m_members[m_batch[k]].object->instancedMark = false;
                continue;
            }
            m_free = node->next;
            node->next = m_inUse;
            m_inUse = node;
            any = true;
            if (!m_reported) Z3D_Log("[Render] first instanced batch: %u objects in one draw\n", m_batchCount);
            m_reported = true;
        }
    }
    // Groups not reached because the pool ran dry still hold their number here.
    for (uint32_t g = 0; g < groups; ++g) m_geometries[g]->batchGroup = -1;
    if (!any) {
        for (uint32_t i = 0; i < members; ++i) m_members[i].object->instancedMark = false;
        return;
    }
    objects = list.Data();
    // Walked from the end, so a removal does not disturb the slots still to be visited.
    for (uint32_t i = list.Count(); i-- > 0;)
        if (objects[i] && objects[i]->instancedMark) {
            objects[i]->instancedMark = false;
            list.RemoveSwap(i);
            objects = list.Data();
        }
}
