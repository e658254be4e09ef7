// The GPU data of a geometry (its stored block and table, or the build of
// its mesh) and the packets its objects draw with: one render packet a draw
// entry with its material's passes, one mesh packet an entry carrying the
// object's matrix.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "render/device/ForwardLighting.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/PacketDrawer.h"
#include "render/device/Packets.h"
#include "render/device/RenderLog.h"
#include "render/device/Renderer.h"
#include "render/scene/StoredBuffers.h"
#include "render/device/VertexFormat.h"
#include "render/device/VertexDecl.h"
#include "render/materials/Material.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/PacketHelpers.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/scene/GeometryGpuBuild.h"
#include "render/visuals/GeometryModifier.h"
#include "render/visuals/ObjectModifier.h"

struct Z3D_geometric::PlainGpuMesh {
    Z3D_GeometryBuffer* vertices = nullptr;
    Z3D_IndexStreamSet* table = nullptr;
    Z3D_VertexDeclBuilder* declaration = nullptr;  // the format cache's
    uint32_t stride = 0, vertexCount = 0, indexCount = 0;
    float uncompress[4] = {0, 0, 0, 1};
    std::vector<Z3D_RenderPacket*> packets;
    bool failed = false;
    bool sorted = false;  // its transparent entries are sorted for each view
    Z3D_SortedIndexBufferSet* sortedSet = nullptr;  // their indices as stored
    // Per colour layer, its colours per GPU vertex (made when first drawn).
    std::vector<Z3D_GeometryBuffer*> layerColors;
    // What the packets were built for: the cache epoch and the geometry's
    // change counter. They carry the geometry's own list, whoever draws.
    uint32_t epoch = 0;
    int32_t counter = 0;

    ~PlainGpuMesh() {
        for (Z3D_RenderPacket* p : packets) Z3D_RenderPacket::Release(p);
        for (Z3D_GeometryBuffer* b : layerColors) Z3D_GeometryBuffer::Destroy(b);
        Z3D_GeometryBuffer::Destroy(vertices);
        delete table;
        delete sortedSet;
    }
};

namespace {

Z3D_VertexFormatCache* Formats() { return g_Z3DRenderer ? g_Z3DRenderer->VertexFormats() : nullptr; }

// Stored indices are outside input: every one must name a vertex of the
// block and every range lie inside the indices.
bool IndicesFit(const uint16_t* indices, uint32_t count, uint32_t vertexCount) {
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] >= vertexCount) return false;
    return true;
}

bool FromStore(Z3D_geometric& g, Z3D_geometric::PlainGpuMesh& m, Z3D_VertexFormatCache& formats) {
    const Z3D_VertexFormat* layout = formats.Find(g.vertexFormat & 0x6000CFFFu);
    if (!layout || layout->vertexSize == 0 || g.storedVertices.bytes.size() % layout->vertexSize) return false;
    m.stride = layout->vertexSize;
    m.vertexCount = uint32_t(g.storedVertices.bytes.size() / m.stride);
    const Z3D_StoredIndexTable& t = g.storedTable;
    // A sorted set draws its CPU list, copied into a buffer of its own.
    Z3D_StoredIndexTable drawn = t;
    if (t.sorted) {
        drawn.sorted = false;
        drawn.buffers.assign(1, Z3D_StoredIndexBuffer{});
        drawn.buffers[0].indexCount = uint32_t(t.indices.size());
        drawn.buffers[0].vertexCount = m.vertexCount;
        drawn.buffers[0].bytes.resize(t.indices.size() * 2);
        std::memcpy(drawn.buffers[0].bytes.data(), t.indices.data(), t.indices.size() * 2);
    }
    if (drawn.buffers.empty()) return false;
    m.sorted = t.sorted;
    for (const Z3D_StoredIndexBuffer& b : drawn.buffers) {
        std::vector<uint16_t> idx(b.bytes.size() / 2);
        if (b.elementSize != 2) return false;
        std::memcpy(idx.data(), b.bytes.data(), idx.size() * 2);
        if (!IndicesFit(idx.data(), uint32_t(idx.size()), m.vertexCount)) return false;
    }
    m.indexCount = drawn.buffers[0].indexCount;
    for (const Z3D_DrawEntry& e : g.drawEntries)
        if (uint64_t(e.start) + e.count > m.indexCount) return false;
    m.vertices = Z3D_MakeVertexBuffer(g.storedVertices, "engine/geom");
    m.table = Z3D_MakeIndexBufferSet(drawn);
    if (g.vertexFormat & Z3D_VF_ShortPosition) std::memcpy(m.uncompress, g.vertexUncompressInfo, sizeof m.uncompress);
    m.declaration = const_cast<Z3D_VertexDeclBuilder*>(&layout->builders[0]);
    return m.vertices && m.table;
}

bool FromMesh(Z3D_geometric& g, Z3D_geometric::PlainGpuMesh& m, Z3D_VertexFormatCache& formats) {
    Z3D_GpuBuild build;
    if (!g.ComputeGpuBuild(g.materialList, formats, build)) return false;
    g.pointIBIndirection = build.pointOfVertex;
    g.drawEntries.clear();
    for (size_t i = 0; i < build.ranges.size(); ++i) {
        const Z3D_IndexStreamSet::Range& r = build.ranges[i];
        g.drawEntries.push_back({uint16_t(r.words[0]), uint16_t(r.words[1]), r.words[2], r.words[3], build.bases[i]});
    }
    g.cpuIndices = build.indices[0];
    g.extraEntryFlag = 0;
    Z3D_StoredVertexBlock block;
    block.bytes = std::move(build.vertices);
    Z3D_StoredIndexTable table;
    table.ranges = build.ranges;
    for (int i = 0; i < 2; ++i) {
        Z3D_StoredIndexBuffer b;
        b.indexCount = uint32_t(build.indices[i].size());
        b.vertexCount = build.vertexCount;
        b.bytes.resize(build.indices[i].size() * 2);
        std::memcpy(b.bytes.data(), build.indices[i].data(), b.bytes.size());
        table.buffers.push_back(std::move(b));
    }
    m.stride = build.stride;
    m.vertexCount = build.vertexCount;
    m.indexCount = uint32_t(build.indices[0].size());
    std::memcpy(m.uncompress, build.uncompress, sizeof m.uncompress);
    m.vertices = Z3D_MakeVertexBuffer(block, "engine/geom");
    m.table = Z3D_MakeIndexBufferSet(table);
    const Z3D_VertexFormat* layout = formats.Find(build.format & 0x6000CFFFu);
    m.declaration = const_cast<Z3D_VertexDeclBuilder*>(&layout->builders[0]);
    return m.vertices && m.table;
}

Z3D_IndexBuffer* Buffer(const Z3D_IndexStreamSet* t, uint32_t slot) {
    return t && slot < t->streamCount && t->streams[slot] ? t->streams[slot]->buffer : nullptr;
}

}  // namespace

void Z3D_geometric::ReleasePlainMesh() {
    delete plainMesh;
    plainMesh = nullptr;
}

void Z3D_geometric::ReleaseColorBuffers() {
    // The packets hold the buffers they bound: they go with them.
    if (plainMesh && !plainMesh->layerColors.empty()) ReleasePlainMesh();
}

namespace {

// The shader features of a geometry's draws: the GPU-side modifier's bits
// 1, 2 and 4, and positions packed to 16 bits.
uint64_t FeatureDefines(const Z3D_geometric& g) {
    uint64_t d = 0;
    if (g.gpuModifier) {
        const uint32_t f = g.gpuModifier->GetShaderFeatures();
        if (f & 1) d |= g_Z3D_GlobalDefines[Z3D_UseGeom0];
        if (f & 2) d |= g_Z3D_GlobalDefines[Z3D_UseGeom1];
        if (f & 4) d |= g_Z3D_GlobalDefines[Z3D_UseGeom2];
    }
    if (g.vertexFormat & Z3D_VF_ShortPosition) d |= g_Z3D_GlobalDefines[Z3D_UseCompressedPos];
    return d;
}

// The object's deformed array k in this frame's dynamic vertex buffer,
// written once a frame and stamp; null when it cannot be had.
Z3D_GeometryBuffer* UploadDynamic(Z3D_GeometricObject& o, int k) {
    Z3D_DynamicGeometry* dg = g_Z3DRenderer ? g_Z3DRenderer->dynamicGeometry : nullptr;
    const std::vector<float>& data = o.dynamicData[k];
    if (!dg || data.empty() || data.size() > UINT32_MAX / 4) return nullptr;
    Z3D_GeometryBuffer*& h = o.dynamicBuffers[k];
    if (!h) h = Z3D_GeometryBuffer::Create();
    if (h->buffer && o.uploadedStamps[k] == o.dynamicStamps[k] && h->Stamp() == (dg->frameCounter & 0xFFFFFF))
        return h;
    void* out = nullptr;
    if (!dg->LockVertices(uint32_t(data.size() * 4), 0, h, &out)) {
        h->buffer = nullptr;
        return nullptr;
    }
    std::memcpy(out, data.data(), data.size() * 4);
    dg->UnlockVertices();
    o.uploadedStamps[k] = o.dynamicStamps[k];
    return h;
}

// Layer i's colours of the GPU vertices (their points' through the
// indirection, grey past the colours); null when it cannot be made.
Z3D_GeometryBuffer* LayerColors(const Z3D_geometric& g, Z3D_geometric::PlainGpuMesh& m, size_t i) {
    if (i >= g.colorLayers.layers.size() || m.vertexCount == 0) return nullptr;
    if (m.layerColors.size() < g.colorLayers.layers.size()) m.layerColors.resize(g.colorLayers.layers.size(), nullptr);
    Z3D_GeometryBuffer*& b = m.layerColors[i];
    if (b) return b;
    b = Z3D_CreateGeometryBuffer(m.vertexCount * 4, "engine/VCLayer", false);
    void* out = nullptr;
    if (!b || !b->Lock(&out, false)) return b;
    const Z3D_ColorLayer& layer = g.colorLayers.layers[i];
    auto* c = static_cast<uint32_t*>(out);
    for (uint32_t v = 0; v < m.vertexCount; ++v) {
        const uint32_t p = v < g.pointIBIndirection.size() ? g.pointIBIndirection[v] : v;
        c[v] = layer.GetBlendedColor(p);
    }
    b->UnlockIfLocked();
    return b;
}


// The index buffer of the GPU data with its transparent entries sorted
// for the renderer's camera.
void SortIndices(Z3D_geometric& g, Z3D_geometric::PlainGpuMesh& m, const Z3D_MaterialList* list,
                 const mth::Matrix4& matrix) {
    Z3D_IndexStream* s = m.table && m.table->streamCount ? m.table->streams[0] : nullptr;
    if (!m.sortedSet) m.sortedSet = g.MakeSortedSet();
    void* out = nullptr;
    if (!s || s->indexSize != 2 || s->indexCount < m.sortedSet->indexCount || !s->Lock(&out)) return;
    g.SortSet(*m.sortedSet, list, matrix, true, static_cast<uint16_t*>(out));
    s->Unlock();
}

// What a draw entry draws with from a list, the visual's copies first.
Z3D_MultiMaterial* EntryMaterial(const Z3D_MaterialList* list, const Z3D_DrawEntry& e, const Z3D_Visual* visual) {
    return list && e.material != Z3D_GeometryElement::NoMaterial ? list->GetMaterial(e.material, visual) : nullptr;
}

// The first routine a layer of the material keeps for its passes (one
// that must run before they draw); none without.
Z3D_PassRoutine FirstPassRoutine(const Z3D_MultiMaterial* m) {
    if (!m) return nullptr;
    for (uint32_t i = 0; i < m->LayerCount(); ++i)
        if (const Z3D_Material* layer = m->Layer(i); layer && layer->passRoutine) return layer->passRoutine;
    return nullptr;
}

}  // namespace

void Z3D_geometric::BuildPackets(Z3D_Visual* visual, uint32_t flag) {
    auto* object = dynamic_cast<Z3D_GeometricObject*>(visual);
    Z3D_VertexFormatCache* formats = Formats();
    if (!object || !formats || elements.empty()) return;
    if (!plainMesh) {
        plainMesh = new (std::nothrow) PlainGpuMesh;
        if (!plainMesh) return;
        // Files before version 38 have their GPU data rebuilt from the mesh.
        const bool stored = !storedVertices.bytes.empty() && hasStoredTable && !(pendingFinish & FinishGpuData);
        if (!(stored ? FromStore(*this, *plainMesh, *formats) : FromMesh(*this, *plainMesh, *formats))) {
            Z3D_Log("[Render] a geometry of %zu points has no GPU data to draw\n", points.size());
            plainMesh->failed = true;
        }
        if (!stored) plainMesh->sorted = (mu32_Flags & SortedIndexSet) != 0;
    }
    PlainGpuMesh& m = *plainMesh;
    if (m.failed) return;
    size_t count = drawEntries.size();
    if (extraEntryFlag && count) --count;
    if (count == 0 || count > 0xFF) return;
    const auto n = uint32_t(count);
    m.packets.resize(n, nullptr);
    if (object->elementCount != n && !object->SetPacketCount(n)) return;
    Z3D_MaterialList* list = object->GetMaterialList();
    // A material that rebuilt its passes (its textures arrived, its
    // generation moved on) makes the packets stale.
    const bool materialsChanged = RefreshMaterials(object) != 0;
    const bool cacheStale = materialsChanged || m.epoch != Z3D_PacketStamp || m.counter != changeCounter;
    // The render packets are shared by every object drawing the geometry;
    // one with another list or copies of its own draws with its own passes.
    const bool ownPasses = list != materialList || (object->flags & Z3D_Visual::OwnMaterials) != 0;
    const uint32_t ownDraws = ownPasses ? 1 : 0, ownPassRoom = ownPasses ? Z3D_MultiMaterial::MaxPasses : 0;

    // CPU-side modifiers deform into the object's dynamic streams, which
    // the declaration then reads in place of the main stream's.
    const mth::Matrix4* matrix = &object->worldMatrix;
    const uint32_t dynamicBits =
        (mu32_Flags & CpuModifiers) ? vertexFormat & (Z3D_VF_StreamPosition | Z3D_VF_StreamNormal) : 0;
    // In the declaration's order of own streams: the two colour layers an
    // attachment picks (-1 the renderer's grey, stride 0), then positions
    // and normals.
    struct Bound {
        Z3D_GeometryBuffer* buffer;
        uint32_t stride;
        bool depth;
    } bound[4] = {};
    uint32_t streams = 0;
    uint32_t ownBits = dynamicBits;
    if (object->layerSelect) {
        ownBits |= Z3D_VF_OwnColor0 | Z3D_VF_OwnColor1;
        for (int role = 0; role < 2; ++role) {
            const int32_t layer = object->layerSelect->layers[role];
            Z3D_GeometryBuffer* b = layer >= 0 ? LayerColors(*this, m, size_t(layer)) : nullptr;
            if (b) bound[streams++] = {b, 4, false};
            else bound[streams++] = {g_Z3DRenderer ? g_Z3DRenderer->greyColorGeometry : nullptr, 0, false};
        }
    }
    if (mu32_Flags & CpuModifiers) {
        matrix = ApplyCpuModifiers(object, matrix, g_Z3DRenderer ? g_Z3DRenderer->frameCounter : 0);
        for (int k = 0; k < 2; ++k)
            if (dynamicBits & (Z3D_VF_StreamPosition << k)) bound[streams++] = {UploadDynamic(*object, k), 12, k == 0};
    }
    Z3D_VertexDeclBuilder* declaration = m.declaration;
    if (ownBits)
        if (Z3D_VertexFormat* f = formats->Find((vertexFormat & 0x6000CFFFu) | ownBits)) declaration = &f->builders[0];
    // Drawn for a mesh list, the declaration adds its instance stream.
    if (declaration && object->resource && object->resource->kind == KindMeshList)
        if (Z3D_VertexFormat* f = formats->Find(declaration->flags | Z3D_VF_InstanceA)) declaration = &f->builders[0];
    const bool lit = flag != 0 && object->UsesForwardLighting();
    const uint32_t constants = gpuModifier ? 1 : 0;
    const uint64_t features = FeatureDefines(*this);

    for (uint32_t i = 0; i < n; ++i) {
        Z3D_RenderPacket*& r = m.packets[i];
        const Z3D_DrawEntry& e = drawEntries[i];
        Z3D_MeshPacket* mesh = object->GetPacket(i);
        // An object whose packets were invalidated has the shared one
        // rebuilt too (in place: the other objects keep pointing at it).
        if (cacheStale || !r || (mesh && mesh->generation != Z3D_MeshPacketStamp)) {
            r = Z3D_RenderPacket::Realloc(r, 1, 1, Z3D_MultiMaterial::MaxPasses);
            if (!r) continue;
            r->AddStream(m.vertices->buffer, m.stride, e.baseVertex * m.stride);
            r->indices = Buffer(m.table, 0);
            r->depthIndices = Buffer(m.table, 1);
            r->vertexCount = m.vertexCount - std::min(m.vertexCount, e.baseVertex);
            std::memcpy(r->parameters, m.uncompress, sizeof r->parameters);
            r->defines[0] |= uint32_t(features);
            r->defines[1] |= uint32_t(features >> 32);
            Z3D_AddDraw(*r, e.start, e.count, 0, EntryMaterial(materialList, e, nullptr));
        }
        const bool meshFits = mesh && mesh->streamCount == streams && (mesh->forwardLight != 0) == lit &&
                              mesh->constantCount >= constants && mesh->materialDeclaration == declaration &&
                              mesh->drawCapacity >= ownDraws && mesh->passCapacity >= ownPassRoom;
        if (!meshFits || mesh->render != r || mesh->generation != Z3D_MeshPacketStamp) {
            if (!meshFits) {
                // The object gives the old packet back as it takes the new one.
                Z3D_MeshPacket* made = Z3D_MeshPacket::Create(0, ownDraws, ownPassRoom, constants, streams, 0, lit);
                if (!made) continue;
                object->SetPacket(made, i);
                mesh = made;
                for (uint32_t s = 0; s < streams; ++s) mesh->AddStream(nullptr, bound[s].stride, 0, bound[s].depth, 0);
            }
            mesh->render = r;
            mesh->materialDeclaration = mesh->depthDeclaration = declaration;
            mesh->renderFlags |= Z3D_PacketDrawer::CullFlag;
            mesh->MarkUsed();
        }
        // Filled again each frame: the object's list or copies may have
        // changed since, and none left means the shared passes again.
        mesh->drawCount = mesh->passCount = 0;
        if (ownPasses) Z3D_SetPasses(*mesh, EntryMaterial(list, e, object));
        // Drawn with the shared passes, the packet runs their routine first
        // (taken again each frame: a material rebuilt may have changed it).
        mesh->callback = ownPasses ? nullptr : FirstPassRoutine(EntryMaterial(materialList, e, nullptr));
        // The per-frame buffers move every frame; positions are plain floats.
        for (uint32_t s = 0; s < streams; ++s) {
            mesh->SetStream(s, bound[s].buffer ? bound[s].buffer->buffer : nullptr,
                            bound[s].buffer ? bound[s].buffer->offset : 0);
            mesh->Streams()[s].stride = bound[s].stride;
        }
        if (dynamicBits & Z3D_VF_StreamPosition) {
            const float plain[4] = {0, 0, 0, 1};
            std::memcpy(r->parameters, plain, sizeof plain);
        }
        if (g_Z3DRenderer)
            for (int w = 0; w < 4; ++w) {
                const uint32_t mask = g_Z3DRenderer->flaggedObjectDefines[w & 1];
                if (object->renderFlags & 0x40000)
                    mesh->orDefines[w] |= mask;
                else
                    mesh->orDefines[w] &= ~mask;
            }
        // The instance colour and colours A and B, for materials that read
        // the object's colours (they change by queued commands between frames).
        mesh->colors[0] = object->param83;
        mesh->colors[1] = object->colorA;
        mesh->colors[2] = object->colorB;
        const mth::Matrix4* drawn = gpuModifier ? gpuModifier->ApplyGpu(object, matrix, mesh) : matrix;
        if (lit) Z3D_GatherObjectLights(*object, *drawn, *mesh);
        mesh->SetTransform(*drawn);
    }
    // Asked for, the transparent triangles go far to near from this view's
    // camera, straight into the index buffer every entry draws from.
    if (flag && m.sorted && g_Z3DRenderer) SortIndices(*this, m, list, *matrix);
    m.epoch = Z3D_PacketStamp;
    m.counter = changeCounter;
}

void Z3D_GatherObjectLights(const Z3D_GeometricObject& o, const mth::Matrix4& matrix, Z3D_MeshPacket& mesh) {
    const Z3D_ForwardLighting* lighting = Z3D_ForwardLighting::Global();
    if (!lighting || !mesh.Lights()) return;
    Z3D_LitVisual lit;
    lit.volume = o.boundingVolume;
    lit.transform = matrix;
    Z3D_ForwardLightTarget target;
    target.block = mesh.Lights();
    for (int i = 0; i < 2; ++i)
        target.defines[i] = uint64_t(mesh.orDefines[2 * i]) | uint64_t(mesh.orDefines[2 * i + 1]) << 32;
    lighting->GatherLights(lit, &target);
    for (int i = 0; i < 2; ++i) {
        mesh.orDefines[2 * i] = uint32_t(target.defines[i]);
        mesh.orDefines[2 * i + 1] = uint32_t(target.defines[i] >> 32);
    }
}

Z3D_MeshPacket* Z3D_OwnDrawPacket(Z3D_GeometricObject& o, uint32_t i, const Z3D_RenderPacket* render, bool lit) {
    Z3D_MeshPacket* mesh = o.GetPacket(i);
    if (mesh && mesh->render == render && (mesh->forwardLight != 0) == lit) return mesh;
    mesh = Z3D_MeshPacket::Create(0, 0, 0, 0, 0, 0, lit);
    if (mesh) o.SetPacket(mesh, i);
    return mesh;
}
