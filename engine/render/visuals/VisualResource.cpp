/*
 * Manages what the common base of visual resources owns: its material list, its bounding volume
 * and its own lifetime.
 */
#include "render/visuals/VisualResource.h"

#include "bigfile/Loader.h"
#include "core/bv/BoundingVolume.h"
#include "render/materials/MultiMaterial.h"

Z3D_VisualResource::~Z3D_VisualResource() {
    Z3D_MaterialList::Release(materialList);
    if (boundingVolume) boundingVolume->Release();
}

uint32_t Z3D_VisualResource::SetMaterialList(Z3D_MaterialList* list) {
    // Without this test, setting the held list again could release its last reference before
    // taking a new one.
    if (list == materialList) return 0;
    Z3D_MaterialList::Release(materialList);
    materialList = list;
    if (list)
        if (loa::Interface* loader = loa::GetInterface()) loader->AddRef(list);
    ++changeCounter;
    return 1;
}

void Z3D_VisualResource::SetBoundingVolume(BoundingVolume* volume) {
    if (volume == boundingVolume) return;
    // Referenced before the old volume goes, in case that one kept it alive.
    if (volume) volume->AddRef();
    if (boundingVolume) boundingVolume->Release();
    boundingVolume = volume;
}

bool Z3D_VisualResource::DropLoaderReference() {
    loa::Interface* loader = loa::GetInterface();
    return !loader || loader->Release(this);
}

void Z3D_VisualResource::ReleaseBase() {
    drawCache.Release();
    Z3D_MaterialList::Release(materialList);
    // Cleared because the destructor, run by the delete below, would otherwise release it again.
    materialList = nullptr;
    if (boundingVolume) boundingVolume->Release();
    boundingVolume = nullptr;
    delete this;
}
