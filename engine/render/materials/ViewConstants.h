#pragma once

// The view constants every render pass hands its shaders, from the
// renderer's current camera.

struct Z3D_PassView;
class Z3D_Renderer;

// Mirrored-view bit 0 and forward-mode bit 13 of the flags (the others
// kept), the width projection scale, the view-projection and view matrices
// in rows and transposed, the camera and projection matrices, the depth
// scale and the frame settings. Nothing without a renderer.
void Z3D_FillViewConstants(Z3D_PassView& constants, const Z3D_Renderer& renderer);
void Z3D_FillViewConstants(Z3D_PassView& constants);

constexpr unsigned Z3D_ViewMirroredBit = 0x1u, Z3D_ViewForwardBit = 0x2000u;
