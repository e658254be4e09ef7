/*
 * Implements the level-of-detail set: upkeep calls go to each level that exists, while questions
 * about format, requirements and elements go to the level whose index is in selected. SelectLevel
 * turns camera distance into that index, lets the bias move the drawn level away from it, and
 * writes the outcome into the object. Prepare puts the selection back to 0, so queries made before
 * the next SelectLevel are answered by level 0. Two free functions combine a material list's flags
 * and copy a volume's box.
 */
#include "render/visuals/VisualTypes.h"

#include <algorithm>

#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/visuals/LevelOfDetail.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"

uint32_t Z3D_ListRequirements(const Z3D_MaterialList* list) {
    if (!list || list->Count() == 0) return Z3D_DefaultRequirements;
    uint32_t flags = 0;
    // Null entries are skipped, so a list that holds only null entries gives 0 and not the default
    // word.
    for (uint32_t i = 0; i < list->Count(); ++i)
        if (const Z3D_MultiMaterial* m = list->GetItem(i)) flags |= m->flagMask;
    return flags;
}

void Z3D_lod::UpdateVertexFormat() {
    Z3D_VisualResource* level = Current();
    if (level) level->UpdateVertexFormat();
    vertexFormat = level && level->vertexFormat ? level->vertexFormat : 1;
}

void Z3D_lod::Prepare(Z3D_Visual* visual) {
    selected = 0;
    BoundingVolume* first = nullptr;
    for (Z3D_VisualResource* level : levels) {
        if (!level) continue;
        level->Prepare(visual);
        // A level without a volume does not end the search; the next level that has one supplies
        // it. If none has, the set keeps its former volume.
        if (!first) first = level->boundingVolume;
    }
    if (first) SetBoundingVolume(first);
}

void Z3D_lod::Forget(const Z3D_Visual* visual) {
    for (Z3D_VisualResource* level : levels)
        if (level) level->Forget(visual);
}

void Z3D_lod::SelectLevel(const Z3D_LodView& view, Z3D_GeometricObject& object) {
    uint32_t i = 0;
    // The flag skips both the distance walk and the quality step, but the bias below still
    // applies.
    if ((object.renderFlags & ForceFinest) == 0) {
        mth::Box box = mth::Box::FromMinMax({}, {});
        if (boundingVolume) boundingVolume->GetBox(box);
        const mth::Vector3 diagonal = mth::MTH_MulVector3x3(box.maximum - box.minimum, object.worldMatrix);
        const float distance = mth::MTH_Norm(object.worldMatrix.Translation() - view.cameraPosition);
        // The diagonal's length is taken off the distance, so big objects keep fine levels further
        // out. With distance 50, diagonal 10 and factor 1 the metric is 40; switch distances of 20
        // and 60 for levels 1 and 2 then select level 1. The walk stops at the first missing
        // level.
        const float metric = std::max(0.0f, distance - mth::MTH_Norm(diagonal)) * view.factor;
        while (i + 1 < MaxLevels && levels[i + 1] && metric > switchDistances[i + 1]) ++i;
        if (view.oneCoarser && i < MaxLevels - 1 && levels[i + 1]) ++i;
    }
    selected = i;
    // The bias looks for a coarser level below the last one.
    uint32_t j = i;
    if (i < uint32_t(Z3D_LodLevels)) {
        // Bit k stands for level k: levels 0, 1 and 3 give 1 + 2 + 8 = 11.
        uint32_t present = 0;
        for (int32_t k = 0; k < Z3D_LodLevels; ++k)
            if (levels[k]) present |= 1u << k;
        j = uint32_t(Z3D_ChooseLod(int32_t(i), present, view.bias));
    }
    // Reads the level through selected, so it must follow the store above; the format belongs to
    // level i even when level j is drawn.
    UpdateVertexFormat();
    Z3D_VisualResource* drawn = levels[j];
    object.drawn = drawn;
    if (auto* g = dynamic_cast<Z3D_geometric*>(drawn)) object.vertexDeclaration = g->vertexDeclaration;
    SetMaterialList(object.materialOverride ? object.materialOverride : drawn ? drawn->materialList : nullptr);
    if (j != object.levelIndex) {
        object.levelIndex = uint8_t(j);
        object.InvalidatePackets();
    }
}

void Z3D_lod::Refresh() {
    for (Z3D_VisualResource* level : levels)
        if (level) level->Refresh();
    // The set answers with level 0's volume and materials, or none.
    SetBoundingVolume(levels[0] ? levels[0]->boundingVolume : nullptr);
    // Without level 0 the former material list stays, while the volume is cleared.
    if (levels[0]) SetMaterialList(levels[0]->materialList);
}

uint32_t Z3D_lod::MarkUsedMaterials(Z3D_MaterialList* list) {
    for (Z3D_VisualResource* level : levels)
        if (level) level->MarkUsedMaterials(list);
    return 0;
}

void Z3D_lod::UpdateLayout() {
    for (Z3D_VisualResource* level : levels)
        if (level) level->UpdateLayout();
}

uint32_t Z3D_lod::GetRequirements(const Z3D_MaterialList* list) const {
    const Z3D_VisualResource* level = Current();
    return level ? level->GetRequirements(list) : Z3D_DefaultRequirements;
}

uint32_t Z3D_lod::GetRequirementsForObject(const Z3D_MaterialList* list, const Z3D_Visual* visual) const {
    const Z3D_VisualResource* level = Current();
    return level ? level->GetRequirementsForObject(list, visual) : Z3D_DefaultRequirements;
}

uint32_t Z3D_lod::GetElementCount() const {
    const Z3D_VisualResource* level = Current();
    return level ? level->GetElementCount() : 0;
}

void* Z3D_lod::GetElement(uint32_t i) {
    Z3D_VisualResource* level = Current();
    return level ? level->GetElement(i) : nullptr;
}

void Z3D_lod::ReleaseOwnData() {
    // Iterating by reference lets each slot be cleared, so Current finds null afterwards and not a
    // released level.
    for (Z3D_VisualResource*& level : levels) {
        if (level) level->Release();
        level = nullptr;
    }
}

OOBox* Z3D_CopyVolumeBox(const BoundingVolume* volume) {
    if (!volume) return nullptr;
    mth::Box box;
    volume->GetBox(box);
    return BV_NewOOBox(box.minimum, box.maximum);
}
