#include "render/Renderer.h"

#include "core/FloatConv.h"
#include "render/Capture.h"

void Z3D_ViewRecord::SetRect(float x, float y, float width, float height, uint32_t frameWord) {
    (void)frameWord;
    const Z3D_Renderer* r = Z3D_GetRenderer();
    // The normalised rectangle may hold any float; the pixels must stay defined.
    rect[0] = FLT_ClampToInt32(double(x) * r->screenWidth);
    rect[1] = FLT_ClampToInt32(double(y) * r->screenHeight);
    rect[2] = FLT_ClampToInt32(double(width) * r->screenWidth);
    rect[3] = FLT_ClampToInt32(double(height) * r->screenHeight);
}

void Z3D_Renderer::SubmitFrame(uint32_t frameWord, uint32_t flags) {
    (void)frameWord;
    (void)flags;
    std::lock_guard lock(m_lock);
    submittedViews.swap(m_views);
    m_views.clear();
    ++submittedFrames;
    // Without a device the frame is the clear colour: that is what a
    // capture of this frame holds.
    Z3D_ServiceCapture();
}

bool Z3D_Renderer::QueueView(const Z3D_ViewRecord& view) {
    std::lock_guard lock(m_lock);
    if (m_views.size() >= MaxViewsPerFrame) return false;
    m_views.push_back(view);
    return true;
}

Z3D_Renderer* Z3D_GetRenderer() {
    static Z3D_Renderer renderer;
    return &renderer;
}
