// Quads of a generator with a material list drawn by the packet drawer:
// the frame's quads go into the renderer's dynamic vertex pool, their
// indices into the pool's index buffer, and one render packet carries a
// draw per stage with that stage's material.

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/device/GeometryBuffers.h"
#include "render/device/Packets.h"
#include "render/device/Renderer.h"
#include "render/device/VertexFormat.h"
#include "render/effects/EffectDraw.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/PacketHelpers.h"

namespace {

constexpr uint32_t kQuadFormat = 0x3B;  // the 32-byte vertex

Z3D_MultiMaterial* StageMaterial(const PARticuleElem::DrawState& d, uint32_t stage) {
    const uint16_t index = stage < d.stageMaterials.size() ? d.stageMaterials[stage] : 0;
    return d.materials ? d.materials->GetItem(index) : nullptr;
}

}  // namespace

bool PARticuleElem::DrawsWithStageMaterials(const DrawState& d) {
    // Soft and cell-blend quads have formats of their own the stage
    // materials' shaders do not read.
    return d.materials && d.materials->Count() && (d.renderMode == 0 || d.renderMode == 4) && d.stageCount &&
           !(d.parFlags & (ParticleGenerator::FlagCellBlend | ParticleGenerator::FlagSoft));
}

uint32_t PARticuleElem::OwnRequirements() const {
    const DrawState d = CurrentDrawState();
    if (!DrawsWithStageMaterials(d)) return 0x08;
    if (d.materials->dirty) d.materials->UpdateFlags();
    uint32_t flags = 0;
    for (uint32_t i = 0; i < d.stageCount; ++i)
        if (const Z3D_MultiMaterial* m = StageMaterial(d, i)) flags |= m->flagMask;
    return flags ? flags : 0x08;
}

bool PARticuleElem::BuildStagePackets(Z3D_RenderPacket*& render, Z3D_MeshPacket& mesh) {
    const std::lock_guard<std::mutex> hold(publishLock_);
    const DrawState& d = publishedState_;
    drawnByPackets_ = false;
    Z3D_DynamicGeometry* pool = g_Z3DRenderer ? g_Z3DRenderer->dynamicGeometry : nullptr;
    Z3D_VertexFormatCache* formats = g_Z3DRenderer ? g_Z3DRenderer->VertexFormats() : nullptr;
    Z3D_VertexFormat* format = formats ? formats->Find(kQuadFormat) : nullptr;
    if (!DrawsWithStageMaterials(d) || !pool || !format || ranges_.size() != d.stageCount) return false;
    const auto quads = uint32_t(vertices_.size() / 4);
    // 16-bit indices address the quads' vertices from the stream's offset.
    if (uint64_t(quads) * 4 > 0x10000) return false;
    int32_t firstIndex = 0;
    if (quads) {
        if (!poolVertices_) poolVertices_ = Z3D_GeometryBuffer::Create();
        void* out = nullptr;
        if (!poolVertices_ ||
            !pool->LockVertices(uint32_t(vertices_.size() * sizeof(ParticleVertex)), 0, poolVertices_, &out))
            return false;
        std::memcpy(out, vertices_.data(), vertices_.size() * sizeof(ParticleVertex));
        pool->UnlockVertices();
        Z3D_IndexStream stream;
        firstIndex = pool->LockIndices(quads * 6, 2, &stream, &out);
        if (firstIndex < 0) return false;
        Z3D_FillQuadIndices(static_cast<uint16_t*>(out), quads);
        pool->UnlockIndices();
    }
    // Sized by the passes the draws will take: a material builds them on
    // its first use, which counting them alone would not do.
    uint32_t passes = 0;
    Z3D_PassPacket* taken[Z3D_MultiMaterial::MaxPasses];
    uint32_t masks[Z3D_MultiMaterial::MaxPasses];
    for (uint32_t i = 0; i < d.stageCount; ++i)
        if (Z3D_MultiMaterial* m = StageMaterial(d, i)) passes += m->GetPasses(taken, masks, Z3D_MultiMaterial::MaxPasses);
    Z3D_RenderPacket* r = Z3D_RenderPacket::Realloc(render, 1, d.stageCount, std::max(passes, 1u));
    if (!r) return false;
    render = r;
    r->AddStream(quads ? poolVertices_->buffer : nullptr, sizeof(ParticleVertex), quads ? poolVertices_->offset : 0);
    r->indices = quads ? pool->currentIndices : nullptr;
    r->vertexCount = quads * 4;
    for (uint32_t i = 0; i < d.stageCount; ++i)
        if (!Z3D_AddDraw(*r, uint32_t(firstIndex) + ranges_[i].start, ranges_[i].count, 0, StageMaterial(d, i)))
            return false;
    r->Stamp(this);
    // The quads hold world positions.
    mesh.render = r;
    mesh.materialDeclaration = mesh.depthDeclaration = &format->builders[0];
    mesh.SetTransform(mth::Matrix4::Identity());
    mesh.MarkUsed();
    drawnByPackets_ = true;
    return true;
}
