// A lost device: default-pool objects released, the device reset, and
// everything created again, in registration order.

#include <algorithm>
#include <chrono>
#include <thread>

#include "render/device/Device.h"
#include "render/device/RenderLog.h"

namespace {
void Sleep(uint32_t ms) {
    if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}  // namespace

void Z3D_Device::RegisterResettable(Z3D_GpuResource* object, bool add) {
    if (add) {
        if (resettable_.Count() == resettable_.Capacity() && !resettable_.Grow()) return;
        resettable_.Push(object);
        return;
    }
    // Restores run in registration order (a target before the objects made
    // from it), so removal keeps the order of the rest.
    int32_t at = resettable_.Find(object);
    if (at >= 0) resettable_.RemoveAt(static_cast<uint32_t>(at));
}

void Z3D_Device::AddResetCallback(void (*lost)(void*, uint32_t), void (*reset)(void*, uint32_t), void* user,
                                  uint32_t key) {
    for (const Z3D_ResetCallback& c : resetCallbacks_)
        if (c.lost == lost && c.reset == reset && c.user == user && c.key == key) return;
    if (resetCallbacks_.Count() == resetCallbacks_.Capacity() && !resetCallbacks_.Grow()) return;
    resetCallbacks_.Push({lost, reset, user, key});
}

void Z3D_Device::RemoveResetCallbacks(const void* user) {
    for (uint32_t i = resetCallbacks_.Count(); i-- > 0;)
        if (resetCallbacks_[i].user == user) resetCallbacks_.RemoveAt(i);
}

bool Z3D_Device::IsDeviceLost() {
    if (!device_) return false;
    if (resetGivenUp_) return true;
    HRESULT hr = device_->TestCooperativeLevel();
    return hr == D3DERR_DEVICELOST || hr == D3DERR_DEVICENOTRESET;
}

void Z3D_Device::ReleaseDefaultPool() {
    ReleaseOcclusionQueries();
    for (uint32_t i = 0; i < resettable_.Count(); ++i) resettable_[i]->Release();
    if (eventQuery_) eventQuery_->Release();
    eventQuery_ = nullptr;
    currentSet_ = Z3D_RenderTargetSet{};
    ForgetTargetSlots();
    // The main set's wrappers hold the back buffer and depth surface.
    if (mainSet_.depth) mainSet_.depth->DropReference();
    if (mainSet_.colors[0].texture) mainSet_.colors[0].texture->DropReference();
    mainSet_ = Z3D_RenderTargetSet{};
}

void Z3D_Device::ForgetTargetSlots() {
    for (Slot& s : slots_) {
        if (s.texture) s.texture->TargetUnbound();
        s = Slot{};
    }
}

void Z3D_Device::SetBackBufferSize(uint32_t width, uint32_t height) {
    if (width == backBufferWidth_ && height == backBufferHeight_) return;
    backBufferWidth_ = width;
    backBufferHeight_ = height;
    ForgetTargetSlots();
}

bool Z3D_Device::ResetDevice() {
    // Once given up, a recovery makes one attempt and waits for none: the
    // frame loop goes on meanwhile, and the device comes back when it can.
    const bool retry = resetGivenUp_;
    const auto attempt = [&](uint32_t waitMs) {
        if (!retry) Sleep(waitMs);
        D3DPRESENT_PARAMETERS p = params_;
        return device_->Reset(&p);
    };
    const auto giveUp = [&](uint32_t attempts) {
        if (!resetGivenUp_)
            Z3D_Log("[Render] the device reset failed %u times: the device is lost, frames go on without presenting\n",
                    attempts);
        resetGivenUp_ = true;
        return false;
    };
    const uint32_t first = retry ? 1 : std::max(resetAttempts[0], 1u);
    const uint32_t second = retry ? 1 : std::max(resetAttempts[1], 1u);
    HRESULT hr = D3D_OK;
    uint32_t attempts = 0;
    do {
        if (worldLoadRequest && *worldLoadRequest) {
            if (!retry) Sleep(resetWaitMs[0]);
            hr = D3D_OK;
            break;
        }
        hr = attempt(resetWaitMs[0]);
        // The device stays lost; the restore still runs.
        if (hr == D3DERR_DRIVERINTERNALERROR || hr == D3DERR_OUTOFVIDEOMEMORY) return true;
    } while (FAILED(hr) && ++attempts < first);
    if (FAILED(hr)) return giveUp(attempts);
    for (attempts = 0; FAILED(attempt(resetWaitMs[1]));)
        if (++attempts == second) return giveUp(attempts);
    device_->ShowCursor(FALSE);
    frameCount_ = 0;
    if (resetGivenUp_) Z3D_Log("[Render] the device was reset after all\n");
    resetGivenUp_ = false;
    return true;
}

void Z3D_Device::RestoreDefaultPool() {
    for (uint32_t i = 0; i < resettable_.Count(); ++i) resettable_[i]->Restore();
    RecreateQueries();
    BuildMainTargets();
}

bool Z3D_Device::HandleDeviceLost(bool force) {
    if (!device_) return false;
    if (!(settings.flags & Z3D_DisplaySettings::Windowed)) {
        SDL_Window* window = static_cast<SDL_Window*>(settings.window);
        if (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS)) {
            Sleep(resetWaitMs[2]);
            return false;
        }
    }
    Lock();
    if (IsDeviceLost() || force) {
        ReleaseDefaultPool();
        for (const Z3D_ResetCallback& c : resetCallbacks_)
            if (c.lost) c.lost(c.user, c.key);
        FillPresentParameters();
        ResetDevice();
        RestoreDefaultPool();
        for (const Z3D_ResetCallback& c : resetCallbacks_)
            if (c.reset) c.reset(c.user, c.key);
        // The reset unbound everything on the device: the shadows go first,
        // or the default state would skip what they still name.
        ResetStateCache();
    }
    Unlock();
    return true;
}
