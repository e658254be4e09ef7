#pragma once
// The renderer for a test that needs one: made as the kernel's set-up makes
// it and shut down as the program shuts it down. A renderer that is already
// there (made by a kernel) is used and left to its maker.

#include "render/Renderer.h"
#include "render/RendererStartup.h"

namespace qeltest {

class ScopedRenderer {
public:
    ScopedRenderer() : owned_(Z3D_GetRenderer() == nullptr), renderer_(Z3D_CreateRenderer()) {}
    ~ScopedRenderer() {
        if (owned_) Z3D_ShutdownRenderer();
    }
    ScopedRenderer(const ScopedRenderer&) = delete;
    ScopedRenderer& operator=(const ScopedRenderer&) = delete;

    Z3D_Renderer* get() const { return renderer_; }
    Z3D_Renderer* operator->() const { return renderer_; }

private:
    bool owned_;
    Z3D_Renderer* renderer_;
};

}  // namespace qeltest
