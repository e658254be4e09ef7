// The plain GPU build of a geometry and the packets its objects draw with:
// one render packet an element with its material's passes, one mesh packet
// an element carrying the object's matrix.

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "render/GeometryBuffers.h"
#include "render/PacketDrawer.h"
#include "render/Packets.h"
#include "render/RenderLog.h"
#include "render/VertexDecl.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/PacketHelpers.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"

struct Z3D_geometric::PlainGpuMesh {
    struct Range {
        uint32_t start, indexCount;
    };
    Z3D_VertexBuffer* vertices = nullptr;
    Z3D_IndexBuffer* indices = nullptr;
    Z3D_VertexDeclBuilder* declaration = nullptr;
    uint32_t vertexCount = 0;
    std::vector<Range> ranges;  // per element
    std::vector<Z3D_RenderPacket*> packets;
    bool failed = false;

    ~PlainGpuMesh() {
        for (Z3D_RenderPacket* p : packets) Z3D_RenderPacket::Release(p);
        if (vertices) vertices->DropReference();
        if (indices) indices->DropReference();
        delete declaration;
    }
};

namespace {

struct PlainVertex {
    float position[3], uv[2], normal[3];
};
static_assert(sizeof(PlainVertex) == 32);

// An index past its array reads the origin (indices are outside input).
Z3D_Vec3f At(const std::vector<Z3D_Vec3f>& a, uint16_t i) { return i < a.size() ? a[i] : Z3D_Vec3f{}; }

// The stored coordinates stay in the baked block: without one a corner
// takes its position on the plane across the face normal's largest axis.
void Project(const Z3D_Vec3f& p, const Z3D_Vec3f& n, float uv[2]) {
    const float a[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
    const float q[3] = {p.x, p.y, p.z};
    const int axis = a[0] >= a[1] && a[0] >= a[2] ? 0 : a[1] >= a[2] ? 1 : 2;
    uv[0] = q[(axis + 1) % 3] * 0.5f + 0.5f;
    uv[1] = q[(axis + 2) % 3] * 0.5f + 0.5f;
}

bool Fill(const Z3D_geometric& g, std::vector<PlainVertex>& out, Z3D_geometric::PlainGpuMesh& mesh) {
    for (const Z3D_GeometryElement& e : g.elements) {
        mesh.ranges.push_back({uint32_t(out.size()), e.TriangleCount() * 3});
        for (const Z3D_Triangle& t : e.triangles) {
            Z3D_Vec3f p[3];
            for (int c = 0; c < 3; ++c) p[c] = At(g.points, t.points[c]);
            const Z3D_Vec3f face = Z3D_FaceNormal(p[0], p[1], p[2]);
            for (int c = 0; c < 3; ++c) {
                PlainVertex v{};
                std::memcpy(v.position, &p[c], sizeof v.position);
                const Z3D_Vec3f n = t.normals[c] < g.normals.size() ? g.normals[t.normals[c]] : face;
                std::memcpy(v.normal, &n, sizeof v.normal);
                if (t.uvs[c] < g.NumUVs()) {
                    v.uv[0] = g.uvs[size_t(t.uvs[c]) * 2];
                    v.uv[1] = g.uvs[size_t(t.uvs[c]) * 2 + 1];
                } else {
                    Project(p[c], face, v.uv);
                }
                out.push_back(v);
            }
            // 16-bit indices: a bigger mesh is not drawn this way.
            if (out.size() > 0xFFFF) return false;
        }
    }
    return true;
}

bool Upload(Z3D_geometric::PlainGpuMesh& m, const std::vector<PlainVertex>& vertices) {
    const uint32_t n = uint32_t(vertices.size());
    m.vertices = Z3D_CreateVertexBuffer(n * uint32_t(sizeof(PlainVertex)), 2);
    m.indices = Z3D_CreateIndexBuffer(n, 2);
    if (!m.vertices || !m.indices) return false;
    void* data = nullptr;
    if (!m.vertices->Lock(&data, 0, 0, 0)) return false;
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(PlainVertex));
    m.vertices->Unlock();
    if (!m.indices->Lock(&data, 0, n, 0)) return false;
    auto* index = static_cast<uint16_t*>(data);
    for (uint32_t i = 0; i < n; ++i) index[i] = uint16_t(i);
    m.indices->Unlock();
    m.declaration = new (std::nothrow) Z3D_VertexDeclBuilder;
    if (!m.declaration) return false;
    Z3D_VertexElement e;
    e.Set(0, 0, Z3D_DeclFloat3, Z3D_UsagePosition, 0);
    m.declaration->AddElement(e);
    e.Set(0, 12, Z3D_DeclFloat2, Z3D_UsageTexCoord, 0);
    m.declaration->AddElement(e);
    e.Set(0, 20, Z3D_DeclFloat3, Z3D_UsageNormal, 0);
    m.declaration->AddElement(e);
    m.vertexCount = n;
    return m.declaration->Finalize() != nullptr;
}

}  // namespace

void Z3D_geometric::ReleasePlainMesh() {
    delete plainMesh;
    plainMesh = nullptr;
}

void Z3D_geometric::BuildPackets(Z3D_Visual* visual, uint32_t flag) {
    (void)flag;
    auto* object = dynamic_cast<Z3D_GeometricObject*>(visual);
    if (!object || elements.empty() || elements.size() > 0xFF) return;
    if (!plainMesh) {
        plainMesh = new (std::nothrow) PlainGpuMesh;
        if (!plainMesh) return;
        std::vector<PlainVertex> vertices;
        if (!Fill(*this, vertices, *plainMesh) || vertices.empty() || !Upload(*plainMesh, vertices)) {
            Z3D_Log("[Render] a geometry of %zu vertices has no plain GPU build\n", vertices.size());
            plainMesh->failed = true;
        }
    }
    PlainGpuMesh& m = *plainMesh;
    if (m.failed) return;
    const uint32_t n = uint32_t(elements.size());
    m.packets.resize(n, nullptr);
    if (object->elementCount != n && !object->SetPacketCount(n)) return;
    Z3D_MaterialList* list = object->GetMaterialList();
    for (uint32_t i = 0; i < n; ++i) {
        // The passes again each frame: a material whose textures arrive
        // later or whose generation moved on gives its new passes.
        Z3D_RenderPacket*& r = m.packets[i];
        r = Z3D_RenderPacket::Realloc(r, 1, 1, Z3D_MultiMaterial::MaxPasses);
        if (!r) continue;
        r->AddStream(m.vertices, uint32_t(sizeof(PlainVertex)), 0);
        r->indices = m.indices;
        r->vertexCount = m.vertexCount;
        Z3D_MultiMaterial* material = list ? list->GetMaterial(elements[i].material, object) : nullptr;
        Z3D_AddDraw(*r, m.ranges[i].start, m.ranges[i].indexCount, 0, material);
        Z3D_MeshPacket* mesh = object->GetPacket(i);
        if (!mesh) {
            mesh = Z3D_MeshPacket::Create(0, 0, 0, 0, 0, 0, false);
            if (!mesh) continue;
            object->SetPacket(mesh, i);
        }
        mesh->render = r;
        mesh->materialDeclaration = mesh->depthDeclaration = m.declaration;
        mesh->renderFlags |= Z3D_PacketDrawer::CullFlag;
        mesh->SetTransform(object->worldMatrix);
        mesh->MarkUsed();
    }
}
