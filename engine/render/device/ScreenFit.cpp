/*
 * Fits the game image into the back buffer at a chosen aspect ratio, and hands out a fixed set of
 * cube targets by least recent use. ComputeRect reads the screen size and ratio kind and writes
 * only the output rectangle. Slots must be created before Acquire can return one, while their
 * textures are made on acquisition through the source's callbacks. A queued dirty mark returns
 * through ExecuteCommand to HandleEvent, which flags the slots.
 */
#include "render/device/ScreenFit.h"

#include <algorithm>
#include <cmath>

#include "core/CommandBuffer.h"
#include "render/device/Renderer.h"

float Z3D_GetScreenRatio(uint32_t kind) {
    static const float kRatios[] = {0.0f, 1.3333333f, 2.4f, 1.7777778f, 1.6f, 1.25f, 1.0f, 1.5f};
    // Both 0 and -1 fail the r > 0 test in ComputeRect, which then keeps the caller's rectangle.
    return kind < 8 ? kRatios[kind] : -1.0f;
}

namespace {

int32_t Nearest(float v) { return int32_t(std::lround(v)); }
int32_t NearestBelow(float v) { return int32_t(v + 0.5f); }

}  // namespace

void Z3D_ScreenFit::ComputeRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t* out = output;
    out[0] = x;
    out[1] = y;
    out[2] = w;
    out[3] = h;
    const int32_t W = screenWidth, H = screenHeight;
    float r = GetRatio();
    if (fitMode != 0 && ratioKind == 0) r = 1.3333334f;
    // An unknown ratio kind (from the configuration) would give a negative
    // rectangle: such a kind shows the whole screen.
    if (!(r > 0.0f) || W <= 0 || H <= 0) return;
    if (fitMode == 0) {
        const float fitHeight = float(W) / r;
        if (fitHeight < float(H)) {
            out[3] = Nearest(fitHeight);
            out[2] = W;
            // The added 1 rounds an odd remainder up. A 1280 x 1200 screen at ratio 1.25 gives
            // height 1024 and y = int(177 * 0.5) = 88.
            out[1] = int32_t((float(H) - float(int32_t(fitHeight)) + 1.0f) * 0.5f);
        }
        if (float(W) > float(H) * r) {
            const float fitWidth = float(H) * r;
            out[2] = Nearest(fitWidth);
            out[3] = H;
            out[0] = int32_t((float(W) - float(int32_t(fitWidth)) + 1.0f) * 0.5f);
        }
        return;
    }
    // This mode starts from the requested height instead of filling the screen: h = 800 at ratio
    // 1.25 on 1280 x 1024 gives 1000 x 800 at (140, 112).
    const int32_t w1 = NearestBelow(r * float(h));
    const int32_t w2 = std::min(W, w1);
    const int32_t h1 = NearestBelow(float(w2) / r);
    out[1] = 0;
    out[3] = H;
    if (H >= h1) {
        out[1] = (H - h1) / 2;
        out[3] = h1;
    }
    // Taken from the final height, which may have been cut to the screen's.
    const int32_t w3 = NearestBelow(r * float(out[3]));
    out[0] = 0;
    out[2] = W;
    if (W >= w3) {
        out[0] = (W - w3) / 2;
        out[2] = w3;
    }
}

uint32_t Z3D_EnvLightCubePool::HandleEvent(const uint32_t* event) {
    if (event[0] != 1 || event[1] != 1) return 0;
    MarkAllDirty();
    return 1;
}

bool Z3D_EnvLightCubePool::QueueMarkAllDirty(Z3D_Renderer& renderer) {
    Z3D_CommandRecord record;
    record.target = this;
    // These two words must match the pair HandleEvent tests, or the command marks nothing.
    record.parameter = 1;
    record.operation = 1;
    record.size = sizeof record;
    return renderer.QueueCommand(&record);
}

uint32_t Z3D_EnvLightCubePool::ExecuteCommand(const void* record) {
    const auto* r = static_cast<const Z3D_CommandRecord*>(record);
    const uint32_t event[2] = {r->parameter, r->operation};
    return HandleEvent(event);
}

void Z3D_EnvLightCubePool::CreateSlots() {
    for (Z3D_EnvLightCubeSlot*& s : slots_)
        if (s == nullptr) {
            s = new Z3D_EnvLightCubeSlot;
            s->pool = this;
        }
}

void Z3D_EnvLightCubePool::ReleaseTextures() {
    for (Z3D_EnvLightCubeSlot* s : slots_)
        if (s && s->texture) {
            if (source_.release) source_.release(source_.user, s->texture);
            s->texture = nullptr;
        }
}

void Z3D_EnvLightCubePool::DestroySlots() {
    // The texture pointers live in the slots, so they are given back before the slots are deleted.
    ReleaseTextures();
    for (Z3D_EnvLightCubeSlot*& s : slots_) {
        delete s;
        s = nullptr;
    }
}

Z3D_EnvLightCubeSlot* Z3D_EnvLightCubePool::Acquire() {
    Z3D_EnvLightCubeSlot* chosen = nullptr;
    // The strict comparison gives ties to the lowest index: last uses 5, 3, 3 choose slot 1.
    for (Z3D_EnvLightCubeSlot* s : slots_)
        if (s && (chosen == nullptr || s->lastUse < chosen->lastUse)) chosen = s;
    if (chosen == nullptr) return nullptr;
    ++chosen->generation;
    chosen->lastUse = *frameCounter_;
    if (chosen->texture == nullptr) {
        if (source_.create) chosen->texture = source_.create(source_.user, TextureName, CubeSize, CubeTargetFlags);
        // A new texture restarts the count. The slot is returned even when no texture could be
        // made, so callers must check it.
        chosen->generation = 0;
    }
    return chosen;
}

void Z3D_EnvLightCubePool::MarkAllDirty() {
    for (Z3D_EnvLightCubeSlot* s : slots_)
        if (s) s->dirty = 1;
}
