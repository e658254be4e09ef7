#pragma once

// The world-object resource reader and the passes over an object's
// components once its resources arrived.

#include <cstdint>

#include "bigfile/Loader.h"

struct OBJ;

// Loader callback of object keys: the request's user data is the owner's
// World (or none). The new object, or null when its resource cannot be read.
void* OBJ_ReadObject(loa::LoadRequest* request);
inline void* OBJ_LoadResource(loa::LoadRequest* request) { return OBJ_ReadObject(request); }

// Once per object: compacts the components, finds the father, OnLoaded.
void OBJ_FinishLoad(OBJ* o);
// OnWorldStartPass1, OnWorldStartPass2 and OnInitialStateReset of every
// component, in slot order.
void OBJ_ComponentsLoadPass1(OBJ* o);
void OBJ_ComponentsLoadPass2(OBJ* o);
void OBJ_ComponentsStart(OBJ* o);
inline void OBJ_RunOnWorldStartPass1(OBJ* o) { OBJ_ComponentsLoadPass1(o); }
inline void OBJ_RunOnWorldStartPass2(OBJ* o) { OBJ_ComponentsLoadPass2(o); }
inline void OBJ_RunOnInitialStateReset(OBJ* o) { OBJ_ComponentsStart(o); }
