#pragma once
// The movie player's pictures on the display, each drawn through the
// movie-frame renderer as a whole frame, letterboxed: a still image by key
// is the top level of the 32-bit image set stored under that key (after the
// swap table), drawn by its copy; a movie file's picture is its Y, Cr and
// Cb planes, turned into colours by its conversion, and with an alpha plane
// blended over black.

#include <cstdint>
#include <vector>

struct ENG_Movie;

namespace program {

// The kernel's drawing hook: false for a movie without a picture here (a
// key with no 32-bit image set is logged once).
bool DrawMovie(const ENG_Movie& movie);
// A movie by key: the loader's entry under the key after the swap table,
// when it holds 1 to kMaxMovieBytes bytes.
constexpr uint32_t kMaxMovieBytes = 512u << 20;
bool ReadMovieKey(uint32_t key, std::vector<uint8_t>* bytes);
// The device's empty render loop, around a movie's opening.
void ResumeEmptyRenderLoop();
void PauseEmptyRenderLoop();
// The picture and its texture are let go.
void EndMovieDrawing();
// Before the display goes: the renderer of movie frames as well.
void ReleaseMovieScreen();

}  // namespace program
