#pragma once
// The world library's value types: the fog and HDR blocks of a lighting
// preset as scripts hold them.

#include <cstdint>

constexpr uint32_t WOR_FogTypeIndex = 11000;
constexpr uint32_t WOR_HdrTypeIndex = 11001;
constexpr uint32_t WOR_FogSize = 80;
constexpr uint32_t WOR_HdrSize = 184;
// The extra word of a library's value types.
constexpr uint32_t WOR_ValueTypeExtra = 0x10;
