#pragma once

// The frame's draw of the screen strings: the module's texts and segments of
// the current view as glyph quads of the renderer's 2D batch, textured by
// their font page.

#include <cstdint>

class Z3D_Renderer;
class Z3D_Renderer2D;
struct Z3D_Viewport;

namespace str {

class Module;

// Screen mode: the texts without a followed object and the segments, in
// pixels of the viewport's rectangle (2D mode bit 0). World mode: the texts
// that follow an object (bit 1; debug adds bit 2 and draws the debug groups
// only). Holds the module's mutex throughout. The quads queued.
uint32_t STR_DrawScreenStrings(Module& m, Z3D_Renderer2D& r2d, const Z3D_Viewport& viewport, uint8_t viewportId,
                               bool screenMode, bool debug);
// The same over the global module and the renderer's current view, in
// pixels of the output rectangle (the picture inside the window), where the
// 2D batch's screen quads go.
uint32_t STR_DrawScreenStrings(Z3D_Renderer& renderer, bool screenMode, bool debug);

}  // namespace str
