#pragma once
// The demo's texture resources as the texture tools store them: image sets
// (a DXT1 chain with its mips, 32-bit patterns of one level), texture
// descriptions over them and a UV block that scrolls a layer.

#include <array>
#include <cstdint>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace qeltest::demotex {

// Orange and blue squares of 16 pixels in 64 x 64 DXT1 blocks (code 9),
// seven levels; a level whose squares are smaller than a block is the mean
// colour of the two.
Bytes OrangeBlueDxt1Images();
// 64 x 64 A8R8G8B8 of one level: columns of 16 pixels (or the width)
// alternating between the two colours (0xRRGGBB).
Bytes ColumnsImages(uint32_t first, uint32_t second, int width = 16);
// 64 x 64 A8R8G8B8 of one level cut into cols x rows cells, cell k of the
// colour k (0xRRGGBB) in column k % cols and row k / cols counted from the
// bottom, where a sheet's cell k reads its texels.
Bytes CellSheetImages(const std::vector<uint32_t>& colours, int cols, int rows);
// A texture description (version 12) of a 64 x 64 image of the format,
// wrapped, its image set by key; a mip limit of 1 keeps one level, 0 the
// whole chain.
Bytes ImageTexture(uint32_t imagesKey, uint8_t format, uint16_t mipLimit);

// A texture description (version 12) of a square view-point target of
// the side: procedural type 2, which the renderer's off-screen views draw
// into.
Bytes ViewPointTexture(uint16_t side);

// The demo's font: 5 x 7 letters, each in an 8 x 8 cell of a 128 x 64
// A8R8G8B8 page (code c in column c % 16, row c / 16), white where the
// letter is drawn and clear elsewhere. Upper-case letters, digits and a
// few signs; lower-case letters take the upper-case shapes; code 127 is a
// solid cell for boxes.
constexpr uint32_t kFontCell = 8, kFontWidth = 128, kFontHeight = 128;
constexpr uint8_t kFontBoxGlyph = 127;
// The letter's 5 x 7 shape, row by row from the top, bit 4 leftmost; all
// zero for a code the font does not draw.
std::array<uint8_t, 7> FontShape(char c);
Bytes FontImages();
// The letter table: each drawn code's rectangle in the page (its 5 columns
// and one column of spacing, the cell's height but the last half texel;
// the whole cell but half a texel round it for the box glyph), after the
// scales marker with both scales 1. The half texels keep a filtered
// sample off the next cell.
Bytes FontLetters();
// The page's texture description: the image set, the letter table by key,
// clamped and unfiltered so that letters keep their texels.
Bytes FontTexture(uint32_t imagesKey, uint32_t lettersKey);
// A UV block of version 6 with one Translation modifier scrolling u by
// `speed` a second.
void ScrollU(ResourceBuilder& b, float speed);

}  // namespace qeltest::demotex
