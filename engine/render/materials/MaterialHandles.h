#pragma once
// What scripts and queued material records hold for material lists,
// multi-materials and the visuals those records name: checked handles
// (kind, serial and slot in one word), never addresses, so that a word kept
// after its object went resolves to null. Lists are named from their making
// (a loaded resource can be told to be one), the others when first asked;
// each forgets its handle when it goes. Safe on any thread.

#include <cstdint>

class Z3D_MaterialList;
class Z3D_MultiMaterial;
class Z3D_Visual;

// 0 for null, and when the handle table was full.
uint32_t Z3D_MaterialHandle(const Z3D_MaterialList* list);
uint32_t Z3D_MaterialHandle(Z3D_MultiMaterial* material);
uint32_t Z3D_MaterialHandle(Z3D_Visual* visual);
// Null for 0, a stale word or one of another kind.
Z3D_MaterialList* Z3D_ResolveMaterialList(uint32_t handle);
Z3D_MultiMaterial* Z3D_ResolveMultiMaterial(uint32_t handle);
Z3D_Visual* Z3D_ResolveMaterialVisual(uint32_t handle);
// The resource when it is a live material list, else null.
Z3D_MaterialList* Z3D_AsMaterialList(void* resource);

// For the objects' own making and going.
void Z3D_NameMaterialList(Z3D_MaterialList* list);
void Z3D_ForgetMaterialHandles(const void* object);
