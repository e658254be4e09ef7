// The stand-in's texture library: the grid writes live in the kernel
// library, so this one only answers that it is there.

#include <cstdint>

#include "meridan/Meridan.h"

extern "C" __attribute__((visibility("default"))) uint32_t MeridanTexture_Version() { return kMeridanLibraryVersion; }
