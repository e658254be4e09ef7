// The stand-in's water library: the water steps in the kernel library, so
// this one only answers that it is there.

#include <cstdint>

#include "meridan/Meridan.h"

extern "C" __attribute__((visibility("default"))) uint32_t MeridanSimulatorWater_Version() {
    return kMeridanLibraryVersion;
}
