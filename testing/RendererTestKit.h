#pragma once
// The renderer for a test that needs one: made as the kernel's set-up makes
// it and shut down as the program shuts it down. A renderer that is already
// there (made by a kernel) is used and left to its maker.

#include <cmath>

#include "render/device/Renderer.h"
#include "render/device/RendererStartup.h"

namespace qeltest {

// The view matrix of a camera at eye looking along +y turned by yaw about
// z (forward (sin yaw, cos yaw, 0)), z up.
inline mth::Matrix4 YawView(const mth::Vector3& eye, float yaw) {
    mth::Matrix4 camera = mth::Matrix4::Identity();
    const float c = std::cos(yaw), s = std::sin(yaw);
    camera.SetRow(0, {c, -s, 0});
    camera.SetRow(1, {0, 0, 1});
    camera.SetRow(2, {s, c, 0});
    camera.SetRow(3, eye);
    return mth::MTH_Matrix4InvertOrtho(camera);
}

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

// A renderer of the test's own, published as the global one with its
// command lists made and the default list selected; the one published
// before comes back at the end.
class PublishedRenderer {
public:
    PublishedRenderer() : saved_(g_Z3DRenderer) {
        g_Z3DRenderer = &renderer;
        renderer.threaded = false;
        renderer.CreateCommandLists();
        renderer.SelectCommandList(Z3D_Renderer::DefaultCommandList);
    }
    ~PublishedRenderer() {
        renderer.DestroyCommandLists();
        g_Z3DRenderer = saved_;
    }
    PublishedRenderer(const PublishedRenderer&) = delete;
    PublishedRenderer& operator=(const PublishedRenderer&) = delete;
    void RunQueued() { renderer.ExecuteCommandList(Z3D_Renderer::DefaultCommandList); }

    Z3D_Renderer renderer;

private:
    Z3D_Renderer* saved_;
};

}  // namespace qeltest
