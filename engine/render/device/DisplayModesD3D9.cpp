/*
 * Answers questions about adapters and the desktop from Direct3D 9, and from SDL while its video
 * subsystem is running. Adapter names, modes and multisample checks go straight to the Direct3D
 * object; desktop position and work area try SDL first and drop to an adapter's current display
 * mode when SDL gives no answer. Identifier has to run before DesktopSettings, because it fills
 * the name table that turns a device name back into an adapter index.
 */
#include <SDL.h>
#include <d3d9.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "render/device/DisplayModes.h"

namespace {

class D3D9Probe : public Z3D_AdapterProbe {
public:
    explicit D3D9Probe(IDirect3D9* d3d) : d3d_(d3d) {}

    uint32_t AdapterCount() override { return d3d_->GetAdapterCount(); }
    bool Identifier(uint32_t adapter, char* description, uint32_t descriptionSize, char* deviceName,
                    uint32_t deviceNameSize) override {
        D3DADAPTER_IDENTIFIER9 id{};
        if (d3d_->GetAdapterIdentifier(adapter, 0, &id) != D3D_OK) return false;
        // The precision limits the read to the source field, so a field without a terminator is
        // not read past its end; snprintf cuts the text to the caller's buffer and terminates it.
        std::snprintf(description, descriptionSize, "%.*s", int(sizeof id.Description), id.Description);
        std::snprintf(deviceName, deviceNameSize, "%.*s", int(sizeof id.DeviceName), id.DeviceName);
        if (adapter < 16) std::snprintf(names_[adapter], sizeof names_[adapter], "%s", deviceName);
        return true;
    }
    bool DesktopSettings(const char* deviceName, Rect* rect, uint32_t* frequency) override {
        // A name that matches no remembered one leaves 0, the first adapter. The index found also
        // serves as the SDL display index.
        uint32_t adapter = 0;
        for (uint32_t i = 0; i < 16; ++i)
            if (std::strcmp(names_[i], deviceName) == 0) adapter = i;
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            SDL_Rect bounds;
            SDL_DisplayMode mode;
            if (SDL_GetDisplayBounds(int(adapter), &bounds) == 0 && SDL_GetDesktopDisplayMode(int(adapter), &mode) == 0) {
                *rect = Rect{bounds.x, bounds.y, uint32_t(bounds.w), uint32_t(bounds.h)};
                *frequency = uint32_t(mode.refresh_rate);
                return true;
            }
        }
        // Reached without SDL video or when either SDL query failed. This mode carries no
        // position, so the origin is reported as 0, 0.
        D3DDISPLAYMODE mode{};
        if (d3d_->GetAdapterDisplayMode(adapter, &mode) != D3D_OK) return false;
        *rect = Rect{0, 0, mode.Width, mode.Height};
        *frequency = mode.RefreshRate;
        return true;
    }
    Rect WorkAreaNear(int32_t x, int32_t y) override {
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            Rect bounds[16];
            // SDL returns a negative count on failure; the clamp turns that into zero displays and
            // keeps a large count inside the array.
            const uint32_t count = uint32_t(std::clamp(SDL_GetNumVideoDisplays(), 0, 16));
            for (uint32_t i = 0; i < count; ++i) {
                SDL_Rect b{0, 0, 0, 0};
                // A display whose bounds cannot be read is far from everything.
                if (SDL_GetDisplayBounds(int(i), &b) != 0) b = SDL_Rect{INT32_MAX / 2, INT32_MAX / 2, 0, 0};
                bounds[i] = Rect{b.x, b.y, uint32_t(std::max(b.w, 0)), uint32_t(std::max(b.h, 0))};
            }
            SDL_Rect usable;
            if (SDL_GetDisplayUsableBounds(int(Z3D_NearestDisplay(bounds, count, x, y)), &usable) == 0)
                return Rect{usable.x, usable.y, uint32_t(usable.w), uint32_t(usable.h)};
        }
        // Zeroed first, so that a failed query gives a 0 by 0 area instead of stray values.
        D3DDISPLAYMODE mode{};
        d3d_->GetAdapterDisplayMode(0, &mode);
        return Rect{0, 0, mode.Width, mode.Height};
    }
    uint32_t ModeCount(uint32_t adapter, uint32_t format) override {
        return d3d_->GetAdapterModeCount(adapter, D3DFORMAT(format));
    }
    bool GetMode(uint32_t adapter, uint32_t format, uint32_t index, Mode* mode) override {
        D3DDISPLAYMODE m{};
        if (d3d_->EnumAdapterModes(adapter, D3DFORMAT(format), index, &m) != D3D_OK) return false;
        *mode = Mode{m.Width, m.Height, m.RefreshRate};
        return true;
    }
    bool MultiSampleSupported(uint32_t adapter, uint32_t format, bool windowed, uint32_t samples) override {
        return d3d_->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, D3DFORMAT(format), windowed,
                                                D3DMULTISAMPLE_TYPE(samples), nullptr) == D3D_OK;
    }
    bool DesktopMode(uint32_t number, Mode* mode, uint32_t* bitsPerPixel) override {
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            SDL_DisplayMode m;
            // The count is negative on failure, so the first test ends the listing then too. With
            // 5 modes, number 4 is the last one answered.
            if (int(number) >= SDL_GetNumDisplayModes(0) || SDL_GetDisplayMode(0, int(number), &m) != 0) return false;
            *mode = Mode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate)};
            *bitsPerPixel = SDL_BITSPERPIXEL(m.format);
            return true;
        }
        D3DDISPLAYMODE m{};
        if (d3d_->EnumAdapterModes(0, D3DFMT_X8R8G8B8, number, &m) != D3D_OK) return false;
        *mode = Mode{m.Width, m.Height, m.RefreshRate};
        *bitsPerPixel = 32;
        return true;
    }

private:
    // Borrowed: no reference is added or released here, so the Direct3D object has to outlive the
    // probe.
    IDirect3D9* d3d_;
    char names_[16][32] = {};
};

}  // namespace

Z3D_AdapterProbe* Z3D_NewD3D9AdapterProbe(IDirect3D9* d3d) { return new D3D9Probe(d3d); }

void Z3D_DisplayModeList::Build(IDirect3D9* d3d, uint32_t backBufferFormat) {
    // The factory hands over ownership; this probe exists only for the length of the call.
    Z3D_AdapterProbe* probe = Z3D_NewD3D9AdapterProbe(d3d);
    Build(probe, backBufferFormat);
    delete probe;
}
