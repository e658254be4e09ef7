// A lost device: default-pool objects released, the device reset, and
// everything created again, in registration order.

#include <chrono>
#include <thread>

#include "render/Device.h"

namespace {
// Zero returns at once, without giving up the time slice.
void Sleep(uint32_t ms) {
    if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}  // namespace

void Z3D_Device::RegisterResettable(Z3D_GpuResource* object, bool add) {
    if (add) {
        // A full array must grow first; if it cannot, the object stays unregistered and takes no
        // part in a reset.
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
    // The same four values are kept once, so registering again does not make a callback run twice.
    for (const Z3D_ResetCallback& c : resetCallbacks_)
        if (c.lost == lost && c.reset == reset && c.user == user && c.key == key) return;
    if (resetCallbacks_.Count() == resetCallbacks_.Capacity() && !resetCallbacks_.Grow()) return;
    resetCallbacks_.Push({lost, reset, user, key});
}

void Z3D_Device::RemoveResetCallbacks(const void* user) {
    // Runs from the end, so a removal moves only entries already checked and none is skipped.
    for (uint32_t i = resetCallbacks_.Count(); i-- > 0;)
        if (resetCallbacks_[i].user == user) resetCallbacks_.RemoveAt(i);
}

bool Z3D_Device::IsDeviceLost() {
    if (!device_) return false;
    HRESULT hr = device_->TestCooperativeLevel();
    // NOTRESET counts as lost too: the device can be reset by then but is not usable until it has
    // been.
    return hr == D3DERR_DEVICELOST || hr == D3DERR_DEVICENOTRESET;
}

void Z3D_Device::ReleaseDefaultPool() {
    // Reset fails while any default-pool resource or query is alive, so all of them are let go
    // here.
    ReleaseOcclusionQueries();
    for (uint32_t i = 0; i < resettable_.Count(); ++i) resettable_[i]->Release();
    if (eventQuery_) eventQuery_->Release();
    eventQuery_ = nullptr;
    currentSet_ = Z3D_RenderTargetSet{};
    // Must come before the references are dropped below, because it still calls into the textures
    // the slots name.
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
    // The new size reaches the device only at the next reset, through FillPresentParameters.
    ForgetTargetSlots();
}

void Z3D_Device::ResetDevice() {
    bool abandoned = false;
    HRESULT hr = D3D_OK;
    do {
        Sleep(resetWaitMs[0]);
        if (worldLoadRequest && *worldLoadRequest) {
            // A pending world load ends this loop: continue jumps to the condition, where D3D_OK
            // is no failure.
            hr = D3D_OK;
            continue;
        }
        // Reset may write into the structure, so each attempt starts from a new copy of params_.
        D3DPRESENT_PARAMETERS p = params_;
        hr = device_->Reset(&p);
        if (hr == D3DERR_DRIVERINTERNALERROR || hr == D3DERR_OUTOFVIDEOMEMORY) {
            abandoned = true;
            break;
        }
    } while (FAILED(hr));
    if (abandoned) return;
    for (;;) {
        Sleep(resetWaitMs[1]);
        D3DPRESENT_PARAMETERS p = params_;
        if (SUCCEEDED(device_->Reset(&p))) break;
    }
    device_->ShowCursor(FALSE);
    frameCount_ = 0;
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
            // Full screen without input focus, nothing is reset, even when forced; the wait keeps
            // a polling caller from spinning.
            return false;
        }
    }
    Lock();
    if (IsDeviceLost() || force) {
        ReleaseDefaultPool();
        // The lost callbacks run before the reset, so their owners can let go of their own
        // objects; the reset callbacks run once the pool and main targets are back.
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
