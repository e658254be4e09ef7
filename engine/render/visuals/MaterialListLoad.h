#pragma once

// Material lists as stored resources: the load callback the loader calls for
// a material-list key, and the stored form's reader.

#include <cstdint>

#include "bigfile/Loader.h"

class StreamReader;
class Z3D_MaterialList;

// The callback that material keys of a list are requested with, the
// material resource's by default. Without one a list's keys load nothing
// (logged).
void Z3D_SetMaterialLoader(loa::LoadCallback callback);
loa::LoadCallback Z3D_GetMaterialLoader();

// The stored list after its resource header. False (logged with the key)
// when the data ends early, breaks a limit or is of a form this build
// cannot read; the list then holds no slots.
bool Z3D_ReadMaterialList(Z3D_MaterialList& list, StreamReader& reader, uint32_t key);
// For loa::Interface::QueueLoad: the list of the key, or null.
void* Z3D_LoadMaterialList(loa::LoadRequest* request);

class Z3D_VisualResource;

// A list taken into use for a geometry (or none): the multi-materials the
// geometry marks as used (all of them when it marks none or none is
// given) lose their used mark and have every layer reset; a list not yet
// prepared is prepared once.
void Z3D_ResetMaterialListLayers(Z3D_MaterialList* list, Z3D_VisualResource* geometry);
