#pragma once
// The engine's display for benchmarks: offscreen on the software GL
// device, its settings in a folder of its own.

#include <cstdlib>

#include "d3d9.h"
#include "render/device/Device.h"

// The display of side x side pixels; null when no device could be made.
inline Z3D_Device* OpenBenchDisplay(uint32_t side) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    char dir[] = "/tmp/qel-bench-XXXXXX";
    if (mkdtemp(dir)) setenv("XDG_CONFIG_HOME", dir, 1);
    Z3D_DisplaySettings s;
    s.width = s.height = side;
    s.flags = Z3D_DisplaySettings::Windowed | Z3D_DisplaySettings::AutoDepthStencil;
    Z3D_Device* device = Z3D_CreateDisplay(s);
    if (!device->Created()) return nullptr;
    // A new device takes the desktop's mode; the wanted size comes back
    // through a reset before anything lives on the device, so that
    // full-target work (the software driver's tiles) stays small.
    Z3D_DisplaySettings& now = device->settings;
    if (now.width != side || now.height != side) {
        now.width = now.height = side;
        device->SetBackBufferSize(side, side);
        device->FillPresentParameters();
        D3DPRESENT_PARAMETERS p = device->PresentParameters();
        if (device->D3D()->Reset(&p) != D3D_OK) return nullptr;
    }
    return device;
}
