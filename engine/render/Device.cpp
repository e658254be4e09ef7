/*
 * Creates the Direct3D 9 device and the objects that live with it: present parameters, depth
 * formats, capability bits, main targets, and default states and textures. The constructor's order
 * matters, because the depth probe checks formats against the back buffer format that the present
 * parameters hold. When creation fails, device_ stays null, and the later calls test it before
 * they use the device. The main targets and default objects are built by separate calls that
 * report their own success. The present parameters and the main targets are built again whenever a
 * lost device is reset.
 */
#include "render/Device.h"

#include <algorithm>
#include <cstring>

Z3D_Device* g_Z3DDevice = nullptr;

namespace {

// A code without a Direct3D format falls back to X8R8G8B8, so the back buffer never asks for an
// unknown format.
D3DFORMAT ColorFormat(uint32_t code) {
    D3DFORMAT f = Z3D_FormatToD3D(code);
    return f == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : f;
}

}  // namespace

Z3D_Device::Z3D_Device(const Z3D_DisplaySettings& s) : settings(s) {
    queriesInUse_.Resize(MaxOcclusionQueries);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d_) return;
    // Direct3D 9 takes no interval above one in a window, so a windowed 2 becomes 0 and presents
    // immediately.
    if ((settings.flags & Z3D_DisplaySettings::Windowed) && settings.presentInterval > 1) settings.presentInterval = 0;
    backBufferWidth_ = settings.width;
    backBufferHeight_ = settings.height;
    FillPresentParameters();
    // CreateDevice writes the values it really used into the structure it is given, so it gets a
    // copy and params_ keeps the request.
    D3DPRESENT_PARAMETERS p = params_;
    if (FAILED(d3d_->CreateDevice(adapter_, D3DDEVTYPE_HAL, settings.window,
                                  D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE | D3DCREATE_MULTITHREADED,
                                  &p, &device_))) {
        device_ = nullptr;
        return;
    }
    // Take back the real size: a windowed request of 0 by 0 comes back as the client area of the
    // window.
    backBufferWidth_ = p.BackBufferWidth;
    backBufferHeight_ = p.BackBufferHeight;
    ProbeDepthFormats();
    device_->GetDeviceCaps(&d3dCaps_);
    if (d3dCaps_.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) caps_ |= AutoMipmaps;
    D3DADAPTER_IDENTIFIER9 id{};
    if (SUCCEEDED(d3d_->GetAdapterIdentifier(adapter_, 0, &id))) {
        if (id.VendorId == 0x10DE) {
            // Each branch sets one vendor bit and clears the other, so the two are never set
            // together.
            caps_ = (caps_ | VendorNvidia) & ~VendorOther;
            depthCompareFilter_ = 4;
        } else {
            caps_ = (caps_ | VendorOther) & ~VendorNvidia;
            // The high byte of the device id picks the family: 0x6898 gives 0x68 and filter 4,
            // 0x9440 gives 0x94 and filter 1.
            depthCompareFilter_ = ((id.DeviceId >> 8) & 0xFF) == 0x68 ? 4 : 1;
        }
    }
    device_->CreateQuery(D3DQUERYTYPE_EVENT, &eventQuery_);
}

Z3D_Device::~Z3D_Device() {
    // Everything made from the device goes before the device itself. The count its last Release
    // returns is kept in lastReleaseCount; above zero, something still holds a reference.
    ReleaseDefaultObjects();
    if (eventQuery_) eventQuery_->Release();
    for (Slot& s : slots_) s = Slot{};
    if (mainSet_.depth) mainSet_.depth->DropReference();
    if (mainSet_.colors[0].texture) mainSet_.colors[0].texture->DropReference();
    ReleaseOcclusionQueries();
    if (device_) lastReleaseCount = device_->Release();
    if (d3d_) d3d_->Release();
    if (g_Z3DDevice == this) g_Z3DDevice = nullptr;
}

void Z3D_Device::FillPresentParameters() {
    D3DPRESENT_PARAMETERS& p = params_;
    // Rebuilt from nothing out of the settings and the current back buffer size, so a size changed
    // since the last call takes effect at the next reset.
    p = D3DPRESENT_PARAMETERS{};
    bool windowed = settings.flags & Z3D_DisplaySettings::Windowed;
    p.BackBufferWidth = backBufferWidth_;
    p.BackBufferHeight = backBufferHeight_;
    p.BackBufferFormat = ColorFormat(settings.colorFormat);
    // The copy swap effect allows exactly one back buffer, and Present needs that effect to pass
    // its rectangles.
    p.BackBufferCount = windowed ? 1 : 2;
    p.SwapEffect = windowed ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_FLIP;
    // Direct3D requires a refresh rate of 0 in a window.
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

void Z3D_Device::ProbeDepthFormats() {
    caps_ &= ~UseFetch4;
    // Both formats start as D24S8, which is what remains when the adapter cannot be identified or
    // no branch below finds better.
    depthTextureFormat_ = secondDepthFormat_ = D3DFMT_D24S8;
    D3DADAPTER_IDENTIFIER9 id{};
    if (FAILED(d3d_->GetAdapterIdentifier(adapter_, 0, &id))) return;
    auto supported = [&](D3DFORMAT f) {
        // Asks whether a texture of this format can serve as a depth buffer beside the current
        // back buffer format, so params_ must be filled by now.
        return SUCCEEDED(d3d_->CheckDeviceFormat(adapter_, D3DDEVTYPE_HAL, params_.BackBufferFormat,
                                                 D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, f));
    };
    // The last resort: the second format becomes R32F whether or not DF16 is supported; without
    // DF16 the first stays D24S8.
    auto df16 = [&] {
        if (supported(D3DFMT_DF16)) depthTextureFormat_ = D3DFMT_DF16;
        secondDepthFormat_ = D3DFMT_R32F;
    };
    if (id.VendorId == 0x1002) {
        if (!supported(D3DFMT_DF24)) return df16();
        depthTextureFormat_ = D3DFMT_DF24;
        // Device ids 0x6800 to 0x68FF keep DF24 as the first format but stop here, without
        // UseFetch4 and with D24S8 as the second. An id such as 0x9440 goes on and gets DF24 for
        // both.
        if (((id.DeviceId >> 8) & 0xFF) == 0x68) return;
        caps_ |= UseFetch4;
        secondDepthFormat_ = D3DFMT_DF24;
    } else if (id.VendorId == 0x10DE) {
        // INTZ is preferred to RAWZ; in this branch the second format stays D24S8 in either case.
        if (supported(D3DFMT_INTZ)) depthTextureFormat_ = D3DFMT_INTZ;
        else if (supported(D3DFMT_RAWZ)) depthTextureFormat_ = D3DFMT_RAWZ;
    } else if (supported(D3DFMT_DF24)) {
        depthTextureFormat_ = D3DFMT_DF24;
    } else {
        df16();
    }
}

bool Z3D_Device::HasIndependentTargetDepths() const {
    return (d3dCaps_.PrimitiveMiscCaps & D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS) != 0;
}

bool Z3D_Device::HasVolumeTextures() const {
    // Asks the device anew instead of reading d3dCaps_, so the answer is false while there is no
    // device.
    D3DCAPS9 caps{};
    return device_ && SUCCEEDED(device_->GetDeviceCaps(&caps)) && (caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP);
}

void Z3D_Device::Present() {
    if (!device_) return;
    if (settings.flags & Z3D_DisplaySettings::Windowed) {
        // Source and destination rectangles are allowed only with the copy swap effect; the
        // full-screen flip chain must be given null for both.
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
    if (device_) device_->EndScene();
}

IDirect3DVertexShader9* Z3D_Device::CreateVertexShader(const void* code, uint32_t length, uint32_t* size) {
    // The byte code comes from data files: its end must lie inside its length.
    if (!device_ || !code || d3d9compat::ShaderTokenCount(static_cast<const DWORD*>(code), length / 4) == 0)
        return nullptr;
    IDirect3DVertexShader9* shader = nullptr;
    if (FAILED(device_->CreateVertexShader(static_cast<const DWORD*>(code), &shader))) return nullptr;
    UINT bytes = 0;
    // With a null buffer GetFunction only reports the length of the code in bytes. On failure the
    // caller's size is left untouched.
    shader->GetFunction(nullptr, &bytes);
    if (size) *size = bytes;
    return shader;
}

IDirect3DPixelShader9* Z3D_Device::CreatePixelShader(const void* code, uint32_t length, uint32_t* size) {
    if (!device_ || !code || d3d9compat::ShaderTokenCount(static_cast<const DWORD*>(code), length / 4) == 0)
        return nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    if (FAILED(device_->CreatePixelShader(static_cast<const DWORD*>(code), &shader))) return nullptr;
    UINT bytes = 0;
    shader->GetFunction(nullptr, &bytes);
    if (size) *size = bytes;
    return shader;
}

IDirect3DVertexDeclaration9* Z3D_Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements) {
    IDirect3DVertexDeclaration9* decl = nullptr;
    if (!device_ || FAILED(device_->CreateVertexDeclaration(elements, &decl))) return nullptr;
    return decl;
}

bool Z3D_Device::BuildMainTargets() {
    if (!device_) return false;
    if (settings.flags & Z3D_DisplaySettings::AutoDepthStencil) {
        IDirect3DSurface9* ds = nullptr;
        if (SUCCEEDED(device_->GetDepthStencilSurface(&ds))) {
            mainSet_.depth = Z3D_GpuRenderTarget::Wrap(ds);
            // GetDepthStencilSurface added a reference of its own, given back here; the wrapper
            // holds the surface from now on.
            ds->Release();
        }
    } else {
        Z3D_TextureDesc d;
        d.flags = 0xC1;
        d.width = static_cast<uint16_t>(backBufferWidth_);
        d.height = static_cast<uint16_t>(backBufferHeight_);
        d.format = Z3D_TextureDesc::Pack(1, 1, 1, settings.depthFormat);
        // Without an automatic depth surface, a depth texture of the back buffer's size takes its
        // place.
        mainSet_.depth = Z3D_CreateGpuTexture(d);
    }
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        mainSet_.SetColorTarget(0, Z3D_GpuRenderTarget::Wrap(back), 0, 0);
        back->Release();
    }
    SetRenderTargets(mainSet_);
    // Success depends on the colour target alone.
    return mainSet_.colors[0].texture != nullptr;
}

// ---- default objects ----

bool Z3D_Device::CreateDefaultObjects() {
    if (!device_) return false;
    defaultSampler = states_.GetSamplerState(Z3D_SamplerDesc{});
    defaultBlend = states_.GetBlendState(Z3D_BlendDesc{});
    defaultDepthStencil = states_.GetDepthStencilState(Z3D_DepthStencilDesc{});
    // One four-float position per vertex is all a full-screen pass feeds in; D3DDECL_END must
    // close the list.
    const D3DVERTEXELEMENT9 fullScreen[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                            D3DDECL_END()};
    fullScreenDeclaration = CreateVertexDeclaration(fullScreen);
    bool ok = true;
    for (auto [slot, colour] : {std::pair{&whiteTexture, 0xFFFFFFFFu}, std::pair{&redTexture, 0xFFFF0000u}}) {
        Z3D_TextureDesc d;
        d.flags = Z3D_TextureDesc::Sampled;
        d.width = d.height = 1;
        d.format = Z3D_TextureDesc::Pack(1, 1, 1, 0);
        Z3D_GpuTexture* t = Z3D_CreateGpuTexture(d);
        Z3D_LockRecord r;
        if (t && t->Lock(r)) {
            // The texture is a single texel, so these four bytes fill it.
            std::memcpy(r.data, &colour, 4);
            t->Unlock(r);
        } else {
            // A failure does not end the loop: the other texture is still made, and whatever was
            // created is stored so that ReleaseDefaultObjects can drop it.
            ok = false;
        }
        *slot = t;
    }
    return ok && fullScreenDeclaration;
}

void Z3D_Device::ReleaseDefaultObjects() {
    // The stage bindings are cleared before the textures go, so none still names a dropped one.
    // Each pointer is nulled after its release, which makes a second call harmless.
    for (uint32_t i = 0; i < PixelStages + VertexStages; ++i) textures_[i] = nullptr;
    for (Z3D_GpuTexture** t : {&whiteTexture, &redTexture}) {
        if (*t) (*t)->DropReference();
        *t = nullptr;
    }
    if (fullScreenDeclaration) fullScreenDeclaration->Release();
    fullScreenDeclaration = nullptr;
}
