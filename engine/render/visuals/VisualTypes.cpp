#include "render/visuals/VisualTypes.h"

#include "render/materials/MultiMaterial.h"

uint32_t Z3D_ListRequirements(const Z3D_MaterialList* list) {
    if (!list || list->Count() == 0) return Z3D_DefaultRequirements;
    uint32_t flags = 0;
    for (uint32_t i = 0; i < list->Count(); ++i)
        if (const Z3D_MultiMaterial* m = list->GetItem(i)) flags |= m->flagMask;
    return flags;
}

void Z3D_lod::UpdateVertexFormat() {
    const Z3D_VisualResource* level = Current();
    vertexFormat = level ? level->vertexFormat : 0;
}

void Z3D_lod::Refresh() {
    for (Z3D_VisualResource* level : levels)
        if (level) level->Refresh();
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
    for (Z3D_VisualResource*& level : levels) {
        if (level) level->Release();
        level = nullptr;
    }
}
