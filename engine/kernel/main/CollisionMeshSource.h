#pragma once

namespace program {
// Collision maps take their triangles from the renderer's geometry resources.
void InstallCollisionMeshSource();
}  // namespace program
