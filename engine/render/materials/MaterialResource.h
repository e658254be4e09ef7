#pragma once

// Multi-materials as stored resources: the material resource behind a
// material key, and the record a material list embeds. Each layer is a
// 64-byte class name followed by its class's own parameters.

#include <cstdint>

#include "bigfile/Loader.h"

class ResourceHeader;
class StreamReader;
class Z3D_MultiMaterial;

// The stored class-name field, terminator included.
constexpr uint32_t Z3D_MaterialClassNameField = 64;

// The resource after nothing has been read (the header first). False (logged
// with the key) when the header is damaged, the data ends early or a count
// outgrows the data; the material then holds no layers. A class name
// without a template, or a layer whose parameters cannot be read, ends the
// layers there: the earlier layers stay and the answer is true.
bool Z3D_ReadMaterialResource(Z3D_MultiMaterial& material, StreamReader& reader, uint32_t key);
// The embedded record at the reader's position, read for a material list
// (context: the list's header, handed to the classes).
bool Z3D_ReadEmbeddedMultiMaterial(Z3D_MultiMaterial& material, StreamReader& reader,
                                   const ResourceHeader* context, uint32_t key);
// For loa::Interface::QueueLoad: the multi-material of a material key, or
// null when the key's data cannot be opened or read.
void* Z3D_LoadMaterialResource(loa::LoadRequest* request);
