#pragma once

// The steps the water, lava and soft-ground blobs share: a blob list drawn
// into its cleared target, and one blur pass between two targets.

#include <cstdint>

struct Z3D_BlobList;
struct Z3D_Texture;

// Clears `target` to `clearColour` (red in the low byte; with `depth` as the depth target,
// depth and stencil too) and lets the list's drawer draw into it; blend 0
// and culling off after.
void WorldViewerDrawBlobList(const Z3D_BlobList& list, Z3D_Texture* target, Z3D_Texture* depth,
                             uint32_t clearColour);
// One screen quad from `source` (stage 0, sampler preset 1) into `target`.
void WorldViewerBlurBlob(Z3D_Texture* target, Z3D_Texture* source, uint8_t effect, uint8_t technique);
