#pragma once
// The engine's display for benchmarks: offscreen on the software GL
// device, its settings in a folder of its own.

#include <cstdlib>

#include "render/Device.h"

// The display of side x side pixels; null when no device could be made.
inline Z3D_Device* OpenBenchDisplay(uint32_t side) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    char dir[] = "/tmp/qel-bench-XXXXXX";
    if (mkdtemp(dir)) setenv("XDG_CONFIG_HOME", dir, 1);
    Z3D_DisplaySettings s;
    s.width = s.height = side;
    s.flags = Z3D_DisplaySettings::Windowed | Z3D_DisplaySettings::AutoDepthStencil;
    Z3D_Device* device = Z3D_CreateDisplay(s);
    return device->Created() ? device : nullptr;
}
