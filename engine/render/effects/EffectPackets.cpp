/*
 * Turns particle and trail geometry into a render packet and a mesh packet for the renderer's
 * queues. Z3D_BuildPoolPackets puts indices and vertices into the renderer's dynamic pool, or
 * accepts vertices already written there this frame, then adds one draw per material range.
 * Z3D_BuildMaterialPackets is the case of a single range over everything. Z3D_EffectDrawGeometry
 * takes the same geometry description but draws at once, without packets.
 */
#include "render/effects/EffectPackets.h"

#include <algorithm>
#include <cstring>

#include "core/math/Matrix4.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/Packets.h"
#include "render/device/Renderer.h"
#include "render/device/VertexFormat.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/PacketHelpers.h"

namespace {

constexpr uint32_t kVertexFormat = 0x3B;  // the 32-byte vertex
constexpr uint64_t kMaxVertices = 0x10000;  // what 16-bit indices reach

}  // namespace

// Incomplete shapes are dropped: 10 vertices give 2 quads and 12 indices, or as a ribbon 5 points
// and 24 indices. The test for 4 vertices keeps the subtraction from wrapping below zero.
uint32_t Z3D_PoolGeometry::IndexCount() const {
    switch (join) {
        case Z3D_PoolIndices::Quads: return vertexCount / 4 * 6;
        case Z3D_PoolIndices::Ribbon: return vertexCount >= 4 ? (vertexCount / 2 - 1) * 6 : 0;
        default: return indices ? givenCount : 0;
    }
}

// `mesh` is written only after the last step that can fail, so false leaves it as it was; `handle`
// and `render` may already have changed.
bool Z3D_BuildPoolPackets(const Z3D_PoolGeometry& g, const Z3D_PoolDraw* draws, uint32_t drawCount,
                          Z3D_GeometryBuffer*& handle, Z3D_RenderPacket*& render, Z3D_MeshPacket& mesh, void* owner) {
    Z3D_DynamicGeometry* pool = g_Z3DRenderer ? g_Z3DRenderer->dynamicGeometry : nullptr;
    Z3D_VertexFormatCache* formats = g_Z3DRenderer ? g_Z3DRenderer->VertexFormats() : nullptr;
    Z3D_VertexFormat* format = formats ? formats->Find(kVertexFormat) : nullptr;
    if (!pool || !format || (drawCount && !draws)) return false;
    // Geometry without vertices is no error: it counts as zero indices and yields a packet with an
    // empty stream, provided the draws are empty too.
    const uint32_t indexCount = g.vertices || g.inPool ? g.IndexCount() : 0;
    const uint32_t vertexCount = indexCount ? g.vertexCount : 0;
    if (uint64_t(vertexCount) > kMaxVertices) return false;
    // Summed in 64 bits, so a large start plus count cannot wrap and pass the test.
    for (uint32_t i = 0; i < drawCount; ++i)
        if (uint64_t(draws[i].start) + draws[i].count > indexCount) return false;
    int32_t firstIndex = 0;
    Z3D_IndexBuffer* indexBuffer = nullptr;
    if (indexCount) {
        if (!handle) handle = Z3D_GeometryBuffer::Create();
        if (!handle) return false;
        if (g.join == Z3D_PoolIndices::Quads) {
            // Quads share one ready-made index buffer, so nothing is copied and firstIndex stays
            // 0. reserveQuads can ask for more than this draw needs, up to the pool's limit.
            indexBuffer = pool->QuadIndices(std::min(std::max(vertexCount / 4, g.reserveQuads), pool->MaxQuads));
            if (!indexBuffer) return false;
        } else {
            // The indices first: the pool's 65,536 run out long before its
            // vertex bytes, and a frame whose indices are spent copies no
            // vertices it cannot draw.
            void* out = nullptr;
            Z3D_IndexStream stream;
            firstIndex = pool->LockIndices(indexCount, 2, &stream, &out);
            if (firstIndex < 0) return false;
            auto* indices = static_cast<uint16_t*>(out);
            if (g.join == Z3D_PoolIndices::Ribbon) Z3D_FillRibbonIndices(indices, vertexCount / 2);
            else std::memcpy(indices, g.indices, size_t(indexCount) * 2);
            pool->UnlockIndices();
            indexBuffer = pool->currentIndices;
        }
        const size_t bytes = size_t(vertexCount) * sizeof(Z3D_EffectVertex);
        if (g.inPool) {
            // Only what the handle holds of this frame's pool is drawn.
            if (handle->buffer != pool->currentVertices || handle->Stamp() != (pool->frameCounter & 0xFFFFFF) ||
                handle->size != bytes)
                return false;
        } else {
            void* out = nullptr;
            if (!pool->LockVertices(uint32_t(bytes), 0, handle, &out)) return false;
            std::memcpy(out, g.vertices, bytes);
            pool->UnlockVertices();
        }
    }
    // Sized by the passes the draws will take: a material builds them on
    // its first use, which counting them alone would not do.
    uint32_t passes = 0;
    // Scratch only: the loop wants the number of passes, not the passes themselves.
    Z3D_PassPacket* taken[Z3D_MultiMaterial::MaxPasses];
    uint32_t masks[Z3D_MultiMaterial::MaxPasses];
    for (uint32_t i = 0; i < drawCount; ++i)
        if (Z3D_MultiMaterial* m = draws[i].material) passes += m->GetPasses(taken, masks, Z3D_MultiMaterial::MaxPasses);
    // Room for at least one draw and one pass is requested, even for empty geometry.
    Z3D_RenderPacket* r = Z3D_RenderPacket::Realloc(render, 1, std::max(drawCount, 1u), std::max(passes, 1u));
    if (!r) return false;
    render = r;
    // `handle` may still be null when there are no indices, hence the tests before reading it.
    r->AddStream(indexCount ? handle->buffer : nullptr, sizeof(Z3D_EffectVertex), indexCount ? handle->offset : 0);
    r->indices = indexBuffer;
    r->vertexCount = vertexCount;
    for (uint32_t i = 0; i < drawCount; ++i)
        if (!Z3D_AddDraw(*r, uint32_t(firstIndex) + draws[i].start, draws[i].count, 0, draws[i].material)) return false;
    r->Stamp(owner);
    mesh.render = r;
    // Variant 0 declares every component, and here it serves the depth pass as well.
    mesh.materialDeclaration = mesh.depthDeclaration = &format->builders[0];
    // The defines the declaration's flags ask of the materials' shaders.
    Z3D_SetObjectFlags(mesh, kVertexFormat);
    mesh.SetTransform(mth::Matrix4::Identity());
    mesh.MarkUsed();
    return true;
}

bool Z3D_BuildMaterialPackets(const Z3D_PoolGeometry& g, Z3D_MultiMaterial* material, Z3D_GeometryBuffer*& handle,
                              Z3D_RenderPacket*& render, Z3D_MeshPacket& mesh, void* owner) {
    const Z3D_PoolDraw all{0, g.vertices ? g.IndexCount() : 0, material};
    return Z3D_BuildPoolPackets(g, &all, 1, handle, render, mesh, owner);
}

// Counts are turned into each draw's own unit: vertices into quads or ribbon points, indices into
// triangles. Any remainder is left out.
void Z3D_EffectDrawGeometry(const Z3D_PoolGeometry& g, Z3D_EffectTechnique technique) {
    switch (g.join) {
        case Z3D_PoolIndices::Quads: Z3D_EffectDrawQuads(g.vertices, g.vertexCount / 4, technique); break;
        case Z3D_PoolIndices::Ribbon: Z3D_EffectDrawRibbon(g.vertices, g.vertexCount / 2, technique); break;
        default: Z3D_EffectDrawTriangles(g.vertices, g.vertexCount, g.indices, g.givenCount / 3, technique); break;
    }
}
