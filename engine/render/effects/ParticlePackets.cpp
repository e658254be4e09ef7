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
    return d.materials ? d.materials->GetItem(d.stageMaterials[stage]) : nullptr;
}

// Soft and cell-blend quads have formats of their own the stage materials'
// shaders do not read.
bool UsesStageMaterials(const Z3D_MaterialList* materials, uint32_t renderMode, uint32_t stageCount,
                        uint32_t parFlags) {
    return materials && materials->Count() && (renderMode == 0 || renderMode == 4) && stageCount &&
           !(parFlags & (ParticleGenerator::FlagCellBlend | ParticleGenerator::FlagSoft));
}

}  // namespace

bool PARticuleElem::DrawsWithStageMaterials(const DrawState& d) {
    return UsesStageMaterials(d.materials, d.renderMode, d.StageCount(), d.parFlags);
}

bool PARticuleElem::DrawsWithStagePackets() const {
    const std::lock_guard<std::mutex> hold(publishLock_);
    return DrawsWithStageMaterials(publishedState_);
}

// Asked with the object's flags on the main thread, which owns the
// generator: read there, not from the render side's copy.
uint32_t PARticuleElem::OwnRequirements() const {
    const ParticleGenerator* g = generator_;
    if (!g || !g->stages || !UsesStageMaterials(g->mpo_MaterialList, g->mu32_RenderMode, g->stageCount, g->mu32_PARFlags))
        return 0x08;
    Z3D_MaterialList* list = g->mpo_MaterialList;
    if (list->dirty) list->UpdateFlags();
    uint32_t flags = 0;
    for (uint32_t i = 0; i < g->stageCount; ++i)
        if (const Z3D_MultiMaterial* m = list->GetItem(g->stages[i].mu16_MaterialIndex)) flags |= m->flagMask;
    return flags ? flags : 0x08;
}

void PARticuleElem::DrawItself() {
    const std::lock_guard<std::mutex> hold(publishLock_);
    drawnByPackets_ = false;
}

bool PARticuleElem::BuildStagePackets(Z3D_RenderPacket*& render, Z3D_MeshPacket& mesh) {
    const std::lock_guard<std::mutex> hold(publishLock_);
    const DrawState& d = publishedState_;
    drawnByPackets_ = false;
    Z3D_DynamicGeometry* pool = g_Z3DRenderer ? g_Z3DRenderer->dynamicGeometry : nullptr;
    Z3D_VertexFormatCache* formats = g_Z3DRenderer ? g_Z3DRenderer->VertexFormats() : nullptr;
    Z3D_VertexFormat* format = formats ? formats->Find(kQuadFormat) : nullptr;
    if (!DrawsWithStageMaterials(d) || !pool || !format || ranges_.size() != d.StageCount()) return false;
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
    for (uint32_t i = 0; i < d.StageCount(); ++i)
        if (Z3D_MultiMaterial* m = StageMaterial(d, i)) passes += m->GetPasses(taken, masks, Z3D_MultiMaterial::MaxPasses);
    Z3D_RenderPacket* r = Z3D_RenderPacket::Realloc(render, 1, d.StageCount(), std::max(passes, 1u));
    if (!r) return false;
    render = r;
    r->AddStream(quads ? poolVertices_->buffer : nullptr, sizeof(ParticleVertex), quads ? poolVertices_->offset : 0);
    r->indices = quads ? pool->currentIndices : nullptr;
    r->vertexCount = quads * 4;
    for (uint32_t i = 0; i < d.StageCount(); ++i)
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
