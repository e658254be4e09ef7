#pragma once

// The load callback of visual resources: the resource header, the visual
// kind, the object's visual flags and box, then the object's own stored form.

#include <cstdint>

#include "bigfile/Loader.h"

class Stream;
class Z3D_VisualResource;

// The resource in the stream, or null (logged with the key) when it cannot
// be read whole.
Z3D_VisualResource* Z3D_ReadVisualResource(Stream* stream, uint32_t key);
// For loa::Interface::QueueLoad: opens the key's entry and reads it.
void* Z3D_LoadVisualResource(loa::LoadRequest* request);
