/*
 * Builds the unit meshes for the light volumes without touching the device, then makes the GPU
 * buffers for each one the first time its drawable form is asked for. Creation stores only
 * finished geometry, so a null geometry pointer marks a volume that can't be drawn. Each record
 * owns its geometry and both buffers, while its mesh entry merely points at those buffers.
 */
#include "render/scene/LightVolumes.h"

#include <cstring>
#include <new>
#include <vector>

#include "render/device/Buffers.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/Renderer.h"
#include "render/device/VertexFormat.h"
#include "render/visuals/Geometry.h"

namespace {

// Positions only: bits 0x08 and 0x10 clear.
constexpr int32_t kPositionsOnly = -25;

// Each member is given back in its own way: a dropped reference, a delete and a release. Resetting
// the whole record also clears the mesh entry's pointers to the buffers just given up, and makes a
// second call harmless.
void Drop(Z3D_LightVolume& v) {
    if (v.positions) v.positions->DropReference();
    delete v.indices;
    if (v.geometry) v.geometry->Release();
    v = Z3D_LightVolume{};
}

}  // namespace

void Z3D_CreateLightVolumes(Z3D_LightVolume (&volumes)[Z3D_VolumeCount]) {
    Z3D_DestroyLightVolumes(volumes);
    for (uint32_t i = 0; i < Z3D_VolumeCount; ++i) {
        auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
        if (!g) continue;
        const uint32_t built = i == Z3D_VolumeSphere ? g->BuildSphere(16, 10, 1.0f, kPositionsOnly)
                               : i == Z3D_VolumeCone ? g->BuildCone(16, 1.0f, 1.0f, true, kPositionsOnly)
                                                     : g->BuildBox(2.0f, kPositionsOnly);
        if (!built) {
            g->Release();
            continue;
        }
        g->normals.clear();
        if (g->uvs.empty()) g->uvs.assign(size_t(g->NumPoints()) * 2, 0.0f);
        g->Rebuild();
        volumes[i].geometry = g;
    }
}

void Z3D_DestroyLightVolumes(Z3D_LightVolume (&volumes)[Z3D_VolumeCount]) {
    for (Z3D_LightVolume& v : volumes) Drop(v);
}

Z3D_MeshGeometry* Z3D_LightVolumeMesh(Z3D_LightVolume& v) {
    if (!v.geometry) return nullptr;
    // Both buffers exist or neither does, because the failure path below clears the pair; a later
    // call then builds from scratch.
    if (v.positions && v.indices) return &v.mesh;
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r || !r->VertexFormats()) return nullptr;
    const Z3D_geometric& g = *v.geometry;
    std::vector<uint16_t> indices;
    for (const Z3D_GeometryElement& e : g.elements)
        for (const Z3D_Triangle& t : e.triangles) indices.insert(indices.end(), t.points, t.points + 3);
    const uint32_t n = g.NumPoints();
    if (n == 0 || indices.empty()) return nullptr;
    v.positions = new (std::nothrow) Z3D_VertexBuffer(n * 12, Z3D_BufferWriteOnly);
    v.indices = new (std::nothrow) Z3D_IndexStreamSet(1, 1, 0);
    void* data = nullptr;
    if (!v.positions || !v.indices || !v.positions->Lock(&data, 0, 0, 0)) {
        if (v.positions) v.positions->DropReference();
        delete v.indices;
        v.positions = nullptr;
        v.indices = nullptr;
        return nullptr;
    }
    // Three floats per point: 8 points fill 96 bytes, matching the buffer size and the stride.
    std::memcpy(data, g.points.data(), size_t(n) * 12);
    v.positions->Unlock();
    v.indices->SetStream(0, uint32_t(indices.size()), 2, nullptr, 0, false);
    v.indices->FillStream(0, indices.data(), n);
    v.indices->SetRange(0, {{0, 0, 0, uint32_t(indices.size())}});
    v.mesh = Z3D_MeshGeometry{};
    v.mesh.format = r->VertexFormats()->Find(Z3D_VF_Position);
    v.mesh.indices = v.indices;
    v.mesh.stream.buffer = v.positions;
    v.mesh.stream.stride = 12;
    v.mesh.stream.flags = Z3D_MeshStream::FromStart;
    return &v.mesh;
}
