#pragma once

// Which passes a visual's material layers draw in, as the visible set files
// them: the OR of the pass masks of the draws of its mesh packets. The
// material framework widens this to its own layers' masks.

#include <cstdint>

class Z3D_Visual;

uint32_t Z3D_MaterialPassMask(const Z3D_Visual& visual);
