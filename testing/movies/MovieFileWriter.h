#pragma once
// Movie files for the movie player's tests, written by FFmpeg's own
// encoder: FFV1 (lossless) pictures of 4:2:0 in a NUT file, each picture's
// planes one value each, so that a reader sees exactly what was written.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qeltest {

// Per picture: its Y, Cb and Cr values.
using MoviePlaneValues = std::array<uint8_t, 3>;
bool WriteMovieFile(const std::string& path, int width, int height, int picturesPerSecond,
                    const std::vector<MoviePlaneValues>& pictures);

}  // namespace qeltest
