/*
 * Creates the Direct3D 9 device from the display settings, builds the objects it needs for
 * drawing, presents frames and tears everything down again. Z3D_CreateDisplay drives the start:
 * the constructor makes the device and records its capabilities, the global pointer is published,
 * and Setup then builds the main targets, the screen quad and the default objects before a first
 * black frame. A failed creation leaves device_ null, which Created reports and later methods test
 * for. The settings record and the back-buffer size feed the presentation parameters, so they must
 * be final before those are filled. Teardown releases what was made on the device before the
 * device itself.
 */
#include "render/device/Device.h"

#include "render/device/DebugText.h"
#include "render/device/ShaderData.h"
#include "render/device/VertexDecl.h"

#include <algorithm>
#include <cstring>
#include <vector>

Z3D_Device* g_Z3DDevice = nullptr;

namespace {

// The display mode list and the back buffer both take their format from here, so an unknown code
// gives both the same X8R8G8B8.
D3DFORMAT ColorFormat(uint32_t code) {
    D3DFORMAT f = Z3D_FormatToD3D(code);
    return f == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : f;
}

}  // namespace

Z3D_Device::Z3D_Device(const Z3D_DisplaySettings& s) : settings(s) {
    queriesInUse_.Resize(MaxOcclusionQueries);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d_) return;
    // The player's stored choice (or the desktop mode) over the shell's record.
    displayModes.Build(d3d_, ColorFormat(settings.colorFormat));
    Z3D_ResolvedSettings chosen;
    // Without a resolved mode adapter_ stays 0, the default adapter.
    if (displayModes.Resolve(displayModes.current, &chosen)) adapter_ = chosen.adapter;
    // Apply must come before the sizes are copied and the parameters filled, because both read the
    // settings it changes.
    displayModes.Apply(settings);
    backBufferWidth_ = settings.width;
    backBufferHeight_ = settings.height;
    FillPresentParameters();
    // CreateDevice can write into the structure it is given, so it gets a copy and params_ keeps
    // what was asked for. The real size is read back from the copy: a windowed request of 0 x 0,
    // for example, returns with the client area's size.
    D3DPRESENT_PARAMETERS p = params_;
    // The multithreaded flag is needed because the empty render loop draws from a thread of its
    // own. A pure device does not answer most state queries, so code that needs the bound state
    // must read the shadow copies.
    if (FAILED(d3d_->CreateDevice(adapter_, D3DDEVTYPE_HAL, settings.window,
                                  D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE | D3DCREATE_MULTITHREADED,
                                  &p, &device_))) {
        device_ = nullptr;
        return;
    }
    backBufferWidth_ = p.BackBufferWidth;
    backBufferHeight_ = p.BackBufferHeight;
    ProbeDepthFormats();
    device_->GetDeviceCaps(&d3dCaps_);
    if (d3dCaps_.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) caps_ |= AutoMipmaps;
    D3DADAPTER_IDENTIFIER9 id{};
    if (SUCCEEDED(d3d_->GetAdapterIdentifier(adapter_, 0, &id))) {
        if (id.VendorId == 0x10DE) {
            caps_ = (caps_ | VendorNvidia) & ~VendorOther;
            depthCompareFilter_ = 4;
        } else {
            caps_ = (caps_ | VendorOther) & ~VendorNvidia;
            // The shift and mask take bits 8 to 15 of the device id: 0x6898 gives 0x68 and so
            // filter 4, while 0x9440 gives 0x94 and filter 1. BuildScreenQuad puts the value into
            // the depth-compare sampler. If the identifier cannot be read, the filter keeps its
            // default of 1 and no vendor bit is set.
            depthCompareFilter_ = ((id.DeviceId >> 8) & 0xFF) == 0x68 ? 4 : 1;
        }
    }
    device_->CreateQuery(D3DQUERYTYPE_EVENT, &eventQuery_);
    D3DDISPLAYMODE mode{};
    if (SUCCEEDED(d3d_->GetAdapterDisplayMode(adapter_, &mode))) displayRefresh_ = float(mode.RefreshRate);
}

// The loop thread is stopped first because it draws with this device. Device objects go before the
// final Release so that lastReleaseCount can reach 0, and the Direct3D object goes last.
Z3D_Device::~Z3D_Device() {
    StopEmptyRenderLoop();
    ReleaseBaseResources();
    ReleaseDefaultObjects();
    if (eventQuery_) eventQuery_->Release();
    for (Slot& s : slots_) s = Slot{};
    if (mainSet_.depth) mainSet_.depth->DropReference();
    if (mainSet_.colors[0].texture) mainSet_.colors[0].texture->DropReference();
    // Only a cache made by this device's own set-up is destroyed here.
    if (ownsDeclarationCache_) Z3D_DestroyDeclarationCache();
    ReleaseOcclusionQueries();
    if (device_) lastReleaseCount = device_->Release();
    if (d3d_) d3d_->Release();
    if (g_Z3DDevice == this) g_Z3DDevice = nullptr;
}

void Z3D_Device::FillPresentParameters() {
    D3DPRESENT_PARAMETERS& p = params_;
    p = D3DPRESENT_PARAMETERS{};
    bool windowed = settings.flags & Z3D_DisplaySettings::Windowed;
    // A window presents at once or every blank, also after a mode change
    // into a window.
    if (windowed && settings.presentInterval > 1) settings.presentInterval = 0;
    p.BackBufferWidth = backBufferWidth_;
    p.BackBufferHeight = backBufferHeight_;
    p.BackBufferFormat = ColorFormat(settings.colorFormat);
    p.BackBufferCount = windowed ? 1 : 2;
    // Present passes source and destination rectangles in a window, which Direct3D 9 accepts only
    // with the copy swap effect, and that effect allows just one back buffer.
    p.SwapEffect = windowed ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_FLIP;
    // Direct3D requires a refresh rate of 0 for a windowed device.
    p.FullScreen_RefreshRateInHz = windowed ? 0 : settings.refreshRate;
    p.hDeviceWindow = settings.window;
    p.Windowed = windowed ? TRUE : FALSE;
    if (settings.flags & Z3D_DisplaySettings::AutoDepthStencil) {
        p.EnableAutoDepthStencil = TRUE;
        p.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    }
    p.AutoDepthStencilFormat = Z3D_FormatToD3D(settings.depthFormat);
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    switch (settings.presentInterval) {
        case 0: p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE; break;
        case 1: p.PresentationInterval = D3DPRESENT_INTERVAL_ONE; break;
        case 2: p.PresentationInterval = D3DPRESENT_INTERVAL_TWO; break;
        default: p.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT; break;
    }
}

// Starts from D24S8 for both formats with fetch4 off, and returns that unchanged when there is no
// Direct3D object or the adapter cannot be identified. The vendor id then decides which readable
// formats are tried, and in what order.
Z3D_DepthProbe Z3D_ProbeDepthFormats(IDirect3D9* d3d, UINT adapter, D3DFORMAT backBufferFormat) {
    Z3D_DepthProbe r;
    D3DADAPTER_IDENTIFIER9 id{};
    if (!d3d || FAILED(d3d->GetAdapterIdentifier(adapter, 0, &id))) return r;
    // A format counts only if the adapter can use it as a depth-stencil target and as a texture at
    // once, since the depth is read back in shaders.
    auto supported = [&](D3DFORMAT f) {
        return SUCCEEDED(d3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, backBufferFormat, D3DUSAGE_DEPTHSTENCIL,
                                                D3DRTYPE_TEXTURE, f));
    };
    // The last resort: the second format becomes R32F in either case, while the depth texture
    // stays D24S8 if DF16 is missing too.
    auto df16 = [&] {
        if (supported(D3DFMT_DF16)) r.depthTexture = D3DFMT_DF16;
        r.second = D3DFMT_R32F;
        return r;
    };
    if (id.VendorId == 0x1002) {
        if (!supported(D3DFMT_DF24)) return df16();
        r.depthTexture = D3DFMT_DF24;
        // With DF24 available, device id 0x6898 returns here with fetch4 off and D24S8 as second
        // format; 0x9440 goes on to fetch4 and DF24 for both.
        if (((id.DeviceId >> 8) & 0xFF) == 0x68) return r;
        r.fetch4 = true;
        r.second = D3DFMT_DF24;
    } else if (id.VendorId == 0x10DE) {
        // INTZ is preferred because RAWZ returns packed depth that a shader has to unpack.
        if (supported(D3DFMT_INTZ)) r.depthTexture = D3DFMT_INTZ;
        else if (supported(D3DFMT_RAWZ)) r.depthTexture = D3DFMT_RAWZ;
    } else if (supported(D3DFMT_DF24)) {
        r.depthTexture = D3DFMT_DF24;
    } else {
        return df16();
    }
    return r;
}

void Z3D_Device::ProbeDepthFormats() {
    Z3D_DepthProbe r = Z3D_ProbeDepthFormats(d3d_, adapter_, params_.BackBufferFormat);
    depthTextureFormat_ = r.depthTexture;
    secondDepthFormat_ = r.second;
    // The bit is cleared as well as set, so a new probe can withdraw an earlier answer.
    caps_ = r.fetch4 ? (caps_ | UseFetch4) : (caps_ & ~UseFetch4);
}

bool Z3D_Device::HasIndependentRtBitDepths() const {
    return (d3dCaps_.PrimitiveMiscCaps & D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS) != 0;
}

bool Z3D_Device::HasVolumeTextures() const {
    D3DCAPS9 caps{};
    return device_ && SUCCEEDED(device_->GetDeviceCaps(&caps)) && (caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP);
}

void Z3D_Device::Present() {
    if (!device_ || resetGivenUp_) return;
    // Each present uses up one pending clear: a count of 2 blackens colour target 0 on the next
    // two presents. Flag 1 selects that target alone, leaving depth and stencil as they are.
    if (pendingClears_) {
        const uint32_t black[4] = {0, 0, 0, 0};
        Clear(1, black, 1.0f, 0);
        --pendingClears_;
    }
    if (settings.flags & Z3D_DisplaySettings::Windowed) {
        // Source and destination are the same rectangle, so the image is copied to the window
        // without scaling.
        RECT r{0, 0, static_cast<LONG>(backBufferWidth_), static_cast<LONG>(backBufferHeight_)};
        device_->Present(&r, &r, settings.window, nullptr);
    } else {
        device_->Present(nullptr, nullptr, nullptr, nullptr);
    }
    ++frameCount_;
}

void Z3D_Device::BeginScene() {
    if (device_) device_->BeginScene();
}

void Z3D_Device::EndScene() {
    if (!device_) return;
    // Direct3D 9 takes draw calls only between BeginScene and EndScene, so the overlay goes in
    // just before the scene closes. Only the published global device draws it.
    if (g_Z3DDebugText && g_Z3DDevice == this) g_Z3DDebugText->DrawOnDevice(this);
    device_->EndScene();
}

namespace {
// Byte code sits at any offset of the shader cache file: it is handed to the
// device as whole aligned tokens.
template <typename Shader, typename Make>
Shader* MakeShader(IDirect3DDevice9* device, const void* code, uint32_t length, uint32_t* size, Make&& make) {
    // The byte code comes from data files: its end must lie inside its length.
    if (!device || !code || length < 4) return nullptr;
    // The division drops an incomplete last token: 10 bytes give 2 tokens and the last 2 bytes are
    // ignored. The vector also supplies the DWORD alignment that the source may lack.
    std::vector<DWORD> tokens(length / 4);
    std::memcpy(tokens.data(), code, tokens.size() * 4);
    if (d3d9compat::ShaderTokenCount(tokens.data(), uint32_t(tokens.size())) == 0) return nullptr;
    Shader* shader = nullptr;
    if (FAILED(make(tokens.data(), &shader))) return nullptr;
    UINT bytes = 0;
    // A null buffer makes GetFunction report the byte size only. The caller's size is written on
    // success alone.
    shader->GetFunction(nullptr, &bytes);
    if (size) *size = bytes;
    return shader;
}
}  // namespace

IDirect3DVertexShader9* Z3D_Device::CreateVertexShader(const void* code, uint32_t length, uint32_t* size) {
    return MakeShader<IDirect3DVertexShader9>(device_, code, length, size, [&](const DWORD* t, IDirect3DVertexShader9** s) {
        return device_->CreateVertexShader(t, s);
    });
}

IDirect3DPixelShader9* Z3D_Device::CreatePixelShader(const void* code, uint32_t length, uint32_t* size) {
    return MakeShader<IDirect3DPixelShader9>(device_, code, length, size, [&](const DWORD* t, IDirect3DPixelShader9** s) {
        return device_->CreatePixelShader(t, s);
    });
}

IDirect3DVertexDeclaration9* Z3D_Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements) {
    IDirect3DVertexDeclaration9* decl = nullptr;
    if (!device_ || FAILED(device_->CreateVertexDeclaration(elements, &decl))) return nullptr;
    return decl;
}

void Z3D_Device::CreateDeclarationCache() {
    // A lambda without captures converts to a plain function pointer, so the device travels
    // through the untyped user argument instead.
    const Z3D_DeclarationMaker make = [](void* device, const D3DVERTEXELEMENT9* elements) {
        return static_cast<Z3D_Device*>(device)->CreateVertexDeclaration(elements);
    };
    if (Z3D_CreateDeclarationCache(make, this)) ownsDeclarationCache_ = true;
}

bool Z3D_Device::BuildMainTargets() {
    if (!device_) return false;
    if (settings.flags & Z3D_DisplaySettings::AutoDepthStencil) {
        IDirect3DSurface9* ds = nullptr;
        if (SUCCEEDED(device_->GetDepthStencilSurface(&ds))) {
            mainSet_.depth = Z3D_GpuRenderTarget::Wrap(ds);
            // GetDepthStencilSurface added a reference for this caller; it is given back once the
            // wrapper has been made, as is done for the back buffer below.
            ds->Release();
        }
    } else {
        Z3D_TextureDesc d;
        d.flags = 0xC1;
        d.width = static_cast<uint16_t>(backBufferWidth_);
        d.height = static_cast<uint16_t>(backBufferHeight_);
        d.format = Z3D_TextureDesc::Pack(1, 1, 1, settings.depthFormat);
        mainSet_.depth = Z3D_CreateGpuTexture(d);
    }
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        mainSet_.SetColorTarget(0, Z3D_GpuRenderTarget::Wrap(back), 0, 0);
        back->Release();
    }
    SetRenderTargets(mainSet_);
    // The result depends on the back buffer alone.
    return mainSet_.colors[0].texture != nullptr;
}

// ---- default objects ----

bool Z3D_Device::CreateDefaultObjects() {
    if (!device_) return false;
    // Both results are stored rather than chained with &&, so a failure in one step does not keep
    // the later ones from running.
    const bool states = CreateDefaultStates();
    const bool declarations = CreateScreenDeclarations();
    bool ok = true;
    for (auto [slot, colour] : {std::pair{&whiteTexture, 0xFFFFFFFFu}, std::pair{&redTexture, 0xFFFF0000u}}) {
        Z3D_TextureDesc d;
        d.flags = Z3D_TextureDesc::Sampled;
        d.width = d.height = 1;
        d.format = Z3D_TextureDesc::Pack(1, 1, 1, 0);
        Z3D_GpuTexture* t = Z3D_CreateGpuTexture(d);
        Z3D_LockRecord r;
        if (t && t->Lock(r)) {
            std::memcpy(r.data, &colour, 4);
            t->Unlock(r);
        } else {
            ok = false;
        }
        *slot = t;
    }
    return ok && states && declarations;
}

void Z3D_Device::ReleaseDefaultObjects() {
    // The texture shadows are emptied before the default textures are dropped, so none of them
    // still names a released texture.
    for (uint32_t i = 0; i < PixelStages + VertexStages; ++i) textures_[i] = nullptr;
    for (Z3D_GpuTexture** t : {&whiteTexture, &redTexture}) {
        if (*t) (*t)->DropReference();
        *t = nullptr;
    }
    ReleaseScreenDeclarations();
}

// ---- the display ----

bool Z3D_Device::BuildScreenQuad() {
    if (!device_) return false;
    const bool ok = BuildMainTargets();
    CreateDeclarationCache();
    if (!depthCompareSampler) {
        Z3D_SamplerDesc compare;
        compare.filter = depthCompareFilter_;
        compare.addressU = compare.addressV = compare.addressW = 0;
        // Fetch4 is switched through the mip LOD bias, which is why a sampler setting carries it.
        if (caps_ & UseFetch4) compare.mipLodBias = Z3D_SamplerDesc::Fetch4On;
        depthCompareSampler = states_.GetSamplerState(compare);
    }
    // The 80 bytes are 4 vertices of 5 floats: x, y, depth 0.5, u and v. The managed pool lets the
    // buffer survive a device reset without being rebuilt.
    if (!screenQuad &&
        SUCCEEDED(device_->CreateVertexBuffer(80, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &screenQuad, nullptr))) {
        static const float quad[20] = {0, 0, 0.5f, 0, 0, 1, 0, 0.5f, 1, 0, 0, 1, 0.5f, 0, 1, 1, 1, 0.5f, 1, 1};
        void* data = nullptr;
        // Left unfilled when it cannot be locked; set-up still succeeds.
        if (SUCCEEDED(screenQuad->Lock(0, 0, &data, 0))) {
            std::memcpy(data, quad, sizeof(quad));
            screenQuad->Unlock();
        }
    }
    return ok;
}

bool Z3D_Device::Setup() {
    if (!device_) return false;
    bool ok = BuildScreenQuad();
    // The call stands left of && so that it runs even after a failed quad step. It has to follow
    // BuildScreenQuad, which makes the declaration cache that the screen declarations come from.
    ok = CreateDefaultObjects() && ok;
    setUp_ = ok;
    if (ok) ResetStateCache();
    // PresentBlackFrame expects its caller to hold the device lock.
    Lock();
    PresentBlackFrame();
    Unlock();
    return ok;
}

Z3D_Device* Z3D_CreateDisplay(const Z3D_DisplaySettings& settings) {
    auto* device = new Z3D_Device(settings);
    // The pointer is published before Setup because shader objects are made on the global device.
    // The device is returned even when creation failed, so callers have to check Created.
    g_Z3DDevice = device;
    Z3D_InstallDeviceShaderSetup();
    device->Setup();
    if (device->Created() && device->TryLock()) {
        device->SetRenderTargets(device->MainTargets());
        const uint32_t black[4] = {0, 0, 0, 0};
        // 0x3F joins colour targets 0 to 3 (0x0F), depth (0x10) and stencil (0x20).
        device->Clear(0x3F, black, 1.0f, 0);
        // Full screen flips between two back buffers, so after the first present another one is
        // current and needs its own clear.
        if (!(settings.flags & Z3D_DisplaySettings::Windowed)) {
            device->PresentFrame();
            device->Clear(0x3F, black, 1.0f, 0);
        }
        device->Unlock();
    }
    return device;
}

void Z3D_DestroyDisplay() {
    g_vertexDefines.clear();
    g_pixelDefines.clear();
    delete g_Z3DDevice;
    g_Z3DDevice = nullptr;
}

IDirect3DDevice9* Z3D_GetDirect3DDevice() { return g_Z3DDevice ? g_Z3DDevice->D3D() : nullptr; }

// Both sizes stay 0 when Direct3D is not available. The maxima are taken separately, so modes of
// 1920 x 1200 and 2560 x 1080 give 2560 x 1200, which need not be a real mode.
void Z3D_GetLargestDisplayMode(uint32_t& width, uint32_t& height) {
    width = height = 0;
    IDirect3D9* d3d = g_Z3DDevice ? g_Z3DDevice->Direct3D() : nullptr;
    bool own = !d3d;
    if (own) d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return;
    D3DFORMAT format = g_Z3DDevice ? g_Z3DDevice->PresentParameters().BackBufferFormat : D3DFMT_X8R8G8B8;
    UINT count = d3d->GetAdapterModeCount(0, format);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE m;
        if (FAILED(d3d->EnumAdapterModes(0, format, i, &m))) continue;
        width = std::max<uint32_t>(width, m.Width);
        height = std::max<uint32_t>(height, m.Height);
    }
    // Only an object created here is released; the device keeps its own.
    if (own) d3d->Release();
}
