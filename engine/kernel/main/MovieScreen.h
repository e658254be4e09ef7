#pragma once
// The movie player's pictures on the display, each drawn through the
// movie-frame renderer as a whole frame, letterboxed: a still image by key
// is the top level of the 32-bit image set stored under that key (after the
// swap table), drawn by its copy; a movie file's picture is its Y, Cr and
// Cb planes, turned into colours by its conversion.

#include <cstdint>

struct ENG_Movie;

namespace program {

// The kernel's drawing hook: false for a movie without a picture here (a
// key with no 32-bit image set is logged once).
bool DrawMovie(const ENG_Movie& movie);
// The picture and its texture are let go.
void EndMovieDrawing();
// Before the display goes: the renderer of movie frames as well.
void ReleaseMovieScreen();

}  // namespace program
