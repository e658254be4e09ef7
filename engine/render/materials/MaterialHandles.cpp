/*
 * Turns material objects into one-word handles and back, through one handle table keyed by kind
 * and address. Asking for a list's handle only looks up what Z3D_NameMaterialList entered, whereas
 * asking for a multi-material's or a visual's may enter it and marks the object.
 */
#include "render/materials/MaterialHandles.h"

#include "core/CheckedHandle.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/Visual.h"

uint32_t Z3D_MaterialHandle(const Z3D_MaterialList* list) { return HDL_Find(HDL_Kind::MaterialList, list); }

uint32_t Z3D_MaterialHandle(Z3D_MultiMaterial* material) {
    if (!material) return 0;
    // The mark tells the destructor that there is a handle to forget; objects never asked about
    // skip that step.
    material->handleNamed = true;
    return HDL_Register(HDL_Kind::MultiMaterial, material, uint32_t(sizeof(Z3D_MultiMaterial)));
}

uint32_t Z3D_MaterialHandle(Z3D_Visual* visual) {
    if (!visual) return 0;
    visual->handleNamed = true;
    return HDL_Register(HDL_Kind::MaterialVisual, visual, uint32_t(sizeof(Z3D_Visual)));
}

Z3D_MaterialList* Z3D_ResolveMaterialList(uint32_t handle) {
    return static_cast<Z3D_MaterialList*>(HDL_Resolve(handle, HDL_Kind::MaterialList));
}
Z3D_MultiMaterial* Z3D_ResolveMultiMaterial(uint32_t handle) {
    return static_cast<Z3D_MultiMaterial*>(HDL_Resolve(handle, HDL_Kind::MultiMaterial));
}
Z3D_Visual* Z3D_ResolveMaterialVisual(uint32_t handle) {
    return static_cast<Z3D_Visual*>(HDL_Resolve(handle, HDL_Kind::MaterialVisual));
}

// The cast is valid only because the table knows this address as a list; the pointer is not read
// here.
Z3D_MaterialList* Z3D_AsMaterialList(void* resource) {
    return HDL_Find(HDL_Kind::MaterialList, resource) ? static_cast<Z3D_MaterialList*>(resource) : nullptr;
}

void Z3D_NameMaterialList(Z3D_MaterialList* list) {
    HDL_Register(HDL_Kind::MaterialList, list, uint32_t(sizeof(Z3D_MaterialList)));
}

void Z3D_ForgetMaterialHandles(const void* object) { HDL_ReleaseObject(object); }
