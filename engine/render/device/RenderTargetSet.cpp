/*
 * Keeps the record of what a draw renders into; the setters only store pointers and values and
 * bind nothing to the device. Colour target 0 goes first, because setting it empties the other
 * three slots.
 */
#include "render/device/RenderTargetSet.h"

#include "render/device/GpuResource.h"

namespace {
float Aspect(const Z3D_GpuTexture* t) {
    return t->Height() ? static_cast<float>(t->Width()) / static_cast<float>(t->Height()) : 0.0f;
}
}  // namespace

void Z3D_RenderTargetSet::SetColorTarget(uint32_t index, Z3D_GpuTexture* texture, uint16_t level, uint8_t face) {
    if (index >= 4) return;
    colors[index] = {texture, level, face};
    if (index == 0) {
        colorCount = texture ? 1 : 0;
        for (uint32_t i = colorCount; i < 4; ++i) colors[i] = {nullptr, 0, 0};
    } else if (texture && index + 1 > colorCount) {
        // The count is the highest filled slot plus one: slot 2 set right after slot 0 gives 3,
        // with slot 1 still null. A null texture here leaves the count as it was.
        colorCount = static_cast<uint8_t>(index + 1);
    }
    // The last texture set, colour or depth, decides the ratio; a null one keeps the old value.
    if (texture) aspectRatio = Aspect(texture);
}

void Z3D_RenderTargetSet::SetDepthTarget(Z3D_GpuTexture* texture) {
    depth = texture;
    if (texture) aspectRatio = Aspect(texture);
}

void Z3D_RenderTargetSet::SetViewport(const Z3D_Viewport16& v) {
    viewport = v;
    flags |= HasViewport;
}

void Z3D_RenderTargetSet::SetScissor(const Z3D_Rect16& r) {
    scissor = r;
    flags |= HasScissor;
}

uint16_t Z3D_RenderTargetSet::GetWidth() const {
    if (colorCount && colors[0].texture) return static_cast<uint16_t>(colors[0].texture->Width());
    return depth ? static_cast<uint16_t>(depth->Width()) : 0;
}

uint16_t Z3D_RenderTargetSet::GetHeight() const {
    if (colorCount && colors[0].texture) return static_cast<uint16_t>(colors[0].texture->Height());
    return depth ? static_cast<uint16_t>(depth->Height()) : 0;
}
