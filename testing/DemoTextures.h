#pragma once
// The demo's texture resources as the texture tools store them: image sets
// (a DXT1 chain with its mips, 32-bit patterns of one level), texture
// descriptions over them and a UV block that scrolls a layer.

#include <cstdint>

#include "testing/BigFileBuilder.h"

namespace qeltest::demotex {

// Orange and blue squares of 16 pixels in 64 x 64 DXT1 blocks (code 9),
// seven levels; a level whose squares are smaller than a block is the mean
// colour of the two.
Bytes OrangeBlueDxt1Images();
// 64 x 64 A8R8G8B8 of one level: columns of 16 pixels alternating between
// the two colours (0xRRGGBB).
Bytes ColumnsImages(uint32_t first, uint32_t second);
// A texture description (version 12) of a 64 x 64 image of the format,
// wrapped, its image set by key; a mip limit of 1 keeps one level, 0 the
// whole chain.
Bytes ImageTexture(uint32_t imagesKey, uint8_t format, uint16_t mipLimit);
// A UV block of version 6 with one Translation modifier scrolling u by
// `speed` a second.
void ScrollU(ResourceBuilder& b, float speed);

}  // namespace qeltest::demotex
