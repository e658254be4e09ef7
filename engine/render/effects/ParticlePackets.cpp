// Quads of a generator with a material list drawn by the packet drawer:
// one draw per stage with that stage's material.

#include <vector>

#include "render/effects/EffectPackets.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "render/materials/MultiMaterial.h"

namespace {

Z3D_MultiMaterial* StageMaterial(const PARticuleElem::DrawState& d, uint32_t stage) {
    return d.materials ? d.materials->GetItem(d.stageMaterials[stage]) : nullptr;
}

// Soft and cell-blend quads have formats of their own the stage materials'
// shaders do not read: they draw themselves.
bool UsesStageMaterials(const Z3D_MaterialList* materials, uint32_t renderMode, uint32_t stageCount,
                        uint32_t parFlags, uint32_t cellAnim) {
    return materials && materials->Count() && (renderMode == 0 || renderMode == 4) && stageCount &&
           PARticuleElem::SelectVertexFormat(parFlags, cellAnim) == Z3D_EffectFormat;
}

}  // namespace

bool PARticuleElem::DrawsWithStageMaterials(const DrawState& d) {
    return UsesStageMaterials(d.materials, d.renderMode, d.StageCount(), d.parFlags, d.cellAnim);
}

bool PARticuleElem::DrawsWithStagePackets() const {
    const std::lock_guard<std::mutex> hold(publishLock_);
    return DrawsWithStageMaterials(publishedState_);
}

// Asked with the object's flags on the main thread, which owns the
// generator: read there, not from the render side's copy.
uint32_t PARticuleElem::OwnRequirements() const {
    const ParticleGenerator* g = generator_;
    if (!g || !g->stages ||
        !UsesStageMaterials(g->mpo_MaterialList, g->mu32_RenderMode, g->stageCount, g->mu32_PARFlags, g->mu32_CellAnim))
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
    if (!DrawsWithStageMaterials(d) || ranges_.size() != d.StageCount()) return false;
    std::vector<Z3D_PoolDraw> draws(d.StageCount());
    for (uint32_t i = 0; i < d.StageCount(); ++i) draws[i] = {ranges_[i].start, ranges_[i].count, StageMaterial(d, i)};
    Z3D_PoolGeometry quads{vertices_.data(), uint32_t(vertices_.size()), Z3D_PoolIndices::Quads};
    if (builtInPool_) quads = {nullptr, 4 * pooledQuads_, Z3D_PoolIndices::Quads}, quads.inPool = true;
    quads.reserveQuads = d.maxParticles;
    drawnByPackets_ = Z3D_BuildPoolPackets(quads, draws.data(), uint32_t(draws.size()), poolVertices_, render, mesh, this);
    return drawnByPackets_;
}
