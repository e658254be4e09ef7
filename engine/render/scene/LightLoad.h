#pragma once

// The stored light block of the light modifier's resource: every version
// is read, older data brought to the current record by defaults.

#include <cstdint>

#include "core/StreamReader.h"

class Z3D_Light;
class ResourceHeader;

// Fills the light from the stream. projectId is the global project id (the
// game's suns always cast shadows). False when the stream ends inside the
// block; the light then keeps what was read, and no saved copy is made.
bool Z3D_LoadLight(Z3D_Light& light, StreamReader& reader, const ResourceHeader* context, int32_t projectId);

// The per-kind readers, given the light's block.
struct Z3D_LightEnvParams;
struct Z3D_LightBoxEnvParams;
struct Z3D_LightSphericEnvParams;
struct Z3D_LightCubeParams;
bool Z3D_LoadLightEnvBlock(Z3D_LightEnvParams& block, uint32_t version, StreamReader& reader);
bool Z3D_LoadLightBoxEnvBlock(Z3D_LightBoxEnvParams& block, uint32_t version, StreamReader& reader);
bool Z3D_LoadLightSphericEnvBlock(Z3D_LightSphericEnvParams& block, uint32_t version, StreamReader& reader);
bool Z3D_LoadLightCubeBlock(Z3D_LightCubeParams& block, uint32_t version, StreamReader& reader);
