/*
 * Construction goes from display to shader data to renderer and stops at the first step that
 * fails, leaving the reason in error. An empty error therefore marks a usable object, and is to be
 * checked before device or get() is used.
 */
#pragma once
// The renderer on the benchmarks' display with the demo's shader data, as
// the program starts them. Released with the object; whatever lives on the
// device must go first.

#include <stdlib.h>

#include <memory>
#include <string>

#include "BenchDisplay.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "testing/DemoShaderData.h"
#include "testing/RendererTestKit.h"

struct BenchRenderer {
    explicit BenchRenderer(uint32_t side) {
        device = OpenBenchDisplay(side);
        if (!device) {
            error = "no device";
            return;
        }
        // mkdtemp replaces the X's in place, so this must be a writable array.
        char dir[] = "/tmp/qel-bench-shaders-XXXXXX";
        if (!mkdtemp(dir) || !qeltest::WriteDemoShaderData(dir)) {
            error = "no shader data";
            return;
        }
        // settings keeps bare pointers into these strings, so they must outlive the
        // Z3D_InitShaderDataWith call.
        const std::string shaders = std::string(dir) + "/Shaders", cache = std::string(dir) + "/Cache";
        Z3D_ShaderSystemSettings settings;
        settings.shaderFolder = shaders.c_str();
        settings.cacheFolder = cache.c_str();
        Z3D_InitShaderDataWith(settings);
        renderer = std::make_unique<qeltest::ScopedRenderer>();
        if (!get() || !get()->InitDevice(device->D3D())) error = "no renderer";
    }
    // Runs after a failed set-up too, hence the null checks; the renderer lets go of the device
    // before the display is destroyed.
    ~BenchRenderer() {
        if (Z3D_Renderer* r = get()) r->ReleaseDevice();
        renderer.reset();
        if (device) Z3D_DestroyDisplay();
    }
    BenchRenderer(const BenchRenderer&) = delete;
    BenchRenderer& operator=(const BenchRenderer&) = delete;
    Z3D_Renderer* get() const { return renderer ? renderer->get() : nullptr; }

    Z3D_Device* device = nullptr;
    std::unique_ptr<qeltest::ScopedRenderer> renderer;
    std::string error;
};
