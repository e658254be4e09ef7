/*
 * Answers questions about the single display adapter on offer and creates the devices that draw on
 * it through OpenGL. Direct3DCreate9 builds the object, whose constructor starts SDL video and
 * fills modes_; an object that is not ok() is released again before a caller sees it. The
 * capability queries decide from their arguments and the FindFormat table alone and change nothing
 * in the object. CreateDevice passes this object on to a Device and gives that device out only
 * once its Init has succeeded. LogRefusal reports reasons on stderr.
 */
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "Device.h"

namespace d3d9gl {

// RTLD_NOLOAD opens a module only if it is already in the process, so nothing new is loaded here.
// RTLD_NODELETE then keeps it mapped whatever is closed later. The driver must therefore be loaded
// before this runs, or no name matches.
void PinDriverModules() {
  // The GL driver is unloaded at exit before leak reports are written: kept
  // loaded, what it leaks is named by module (and suppressed below).
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) -> int {
        const char* name = info->dlpi_name;
        if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libEGL_mesa") ||
                     std::strstr(name, "libGLX_mesa") || std::strstr(name, "libLLVM")))
          dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        // Zero keeps the walk going; any other value would stop it at the current module.
        return 0;
      },
      nullptr);
}

// Prints each distinct text once per process: insert() reports true only the first time. A draw
// refused for the same reason in every frame thus gives one line. The set keeps every text, so
// texts should not hold values that change from call to call.
void LogRefusal(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> lock(mutex);
  if (said.insert(text).second) std::fprintf(stderr, "d3d9: %s\n", text.c_str());
}

Direct3D9::Direct3D9() {
  videoReady_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (!videoReady_) {
    LogRefusal(std::string("no video: ") + SDL_GetError());
    return;
  }
  // On failure the count is negative, the loop does not run and the fallback below supplies a
  // mode.
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) continue;
    Mode m{static_cast<UINT>(mode.w), static_cast<UINT>(mode.h), static_cast<UINT>(std::max(mode.refresh_rate, 0))};
    // SDL can list one size several times with different pixel formats. All are reported as
    // X8R8G8B8 here, so without this test 1920x1080 at 60 Hz could appear twice.
    bool seen = false;
    for (const Mode& have : modes_)
      seen |= have.width == m.width && have.height == m.height && have.refresh == m.refresh;
    if (!seen) modes_.push_back(m);
  }
  // With video ready, modes_ never stays empty: GetAdapterDisplayMode calls modes_.back(), which
  // needs an element.
  if (modes_.empty()) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0)
      modes_.push_back({static_cast<UINT>(mode.w), static_cast<UINT>(mode.h),
                        static_cast<UINT>(std::max(mode.refresh_rate, 0))});
    else
      modes_.push_back({1024, 768, 60});
  }
  // Ascending as Direct3D lists them.
  std::sort(modes_.begin(), modes_.end(), [](const Mode& a, const Mode& b) {
    // Width decides first, then height, then refresh: 800x600 at 75 comes before 1024x768 at 60.
    // The last entry is therefore the widest mode.
    if (a.width != b.width) return a.width < b.width;
    if (a.height != b.height) return a.height < b.height;
    return a.refresh < b.refresh;
  });
}

Direct3D9::~Direct3D9() {
  // SDL counts subsystem starts, so only a start that succeeded is given back.
  if (videoReady_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

HRESULT Direct3D9::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) {
  if (adapter != 0 || !identifier) return D3DERR_INVALIDCALL;
  std::memset(identifier, 0, sizeof(*identifier));
  std::snprintf(identifier->Driver, sizeof(identifier->Driver), "qel-d3d9-gl");
  std::snprintf(identifier->Description, sizeof(identifier->Description), "Direct3D 9 on OpenGL 3.3 core");
  std::snprintf(identifier->DeviceName, sizeof(identifier->DeviceName), "display0");
  return D3D_OK;
}

UINT Direct3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
  // X8R8G8B8 is the only display format with modes. The count bounds the index EnumAdapterModes
  // accepts: with 5 modes, 0 to 4.
  if (adapter != 0 || format != D3DFMT_X8R8G8B8) return 0;
  return static_cast<UINT>(modes_.size());
}

HRESULT Direct3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
  if (adapter != 0 || format != D3DFMT_X8R8G8B8 || mode >= modes_.size() || !out) return D3DERR_INVALIDCALL;
  *out = {modes_[mode].width, modes_[mode].height, modes_[mode].refresh, D3DFMT_X8R8G8B8};
  return D3D_OK;
}

HRESULT Direct3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) {
  if (adapter != 0 || !out) return D3DERR_INVALIDCALL;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0)
    *out = {static_cast<UINT>(mode.w), static_cast<UINT>(mode.h), static_cast<UINT>(std::max(mode.refresh_rate, 0)),
            D3DFMT_X8R8G8B8};
  else
    *out = {modes_.back().width, modes_.back().height, modes_.back().refresh, D3DFMT_X8R8G8B8};
  return D3D_OK;
}

HRESULT Direct3D9::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT backBufferFormat, BOOL) {
  if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  bool ok = backBufferFormat == D3DFMT_X8R8G8B8 || backBufferFormat == D3DFMT_A8R8G8B8 ||
            backBufferFormat == D3DFMT_UNKNOWN;
  return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage,
                                     D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
  if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
  const FormatInfo* info = FindFormat(checkFormat);
  if (!info) return D3DERR_NOTAVAILABLE;
  // A usage bit outside this set is refused rather than ignored, so a caller is not told yes about
  // something that was not looked at.
  constexpr DWORD kKnown = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP |
                           D3DUSAGE_QUERY_FILTER | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING |
                           D3DUSAGE_QUERY_VERTEXTEXTURE | D3DUSAGE_QUERY_WRAPANDMIP | D3DUSAGE_WRITEONLY;
  if (usage & ~kKnown) return D3DERR_NOTAVAILABLE;
  // Settled before the general rules, which would otherwise judge this format by its renderTarget
  // and depth flags.
  if (info->noStorage) {
    // The null target exists only to be rendered into without colour.
    bool ok = (usage & D3DUSAGE_RENDERTARGET) && (resourceType == D3DRTYPE_SURFACE || resourceType == D3DRTYPE_TEXTURE);
    return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  if ((usage & D3DUSAGE_RENDERTARGET) && !info->renderTarget) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_DEPTHSTENCIL) && !info->depth) return D3DERR_NOTAVAILABLE;
  // Without the depth-stencil usage, a depth format is accepted only as a 2D or cube texture, that
  // is, for sampling.
  if (info->depth && !(usage & D3DUSAGE_DEPTHSTENCIL) && resourceType != D3DRTYPE_TEXTURE &&
      resourceType != D3DRTYPE_CUBETEXTURE)
    return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) && !info->renderTarget) return D3DERR_NOTAVAILABLE;
  if (resourceType == D3DRTYPE_VOLUMETEXTURE && (info->depth || (usage & D3DUSAGE_RENDERTARGET)))
    return D3DERR_NOTAVAILABLE;
  if (resourceType == D3DRTYPE_VERTEXBUFFER || resourceType == D3DRTYPE_INDEXBUFFER) return D3DERR_NOTAVAILABLE;
  // D3DOK_NOAUTOGEN is a success code: the format itself is usable, but its mip levels are not
  // generated. It must stay after the refusals, or it would hide them.
  if ((usage & D3DUSAGE_AUTOGENMIPMAP) && (info->compressed || info->depth)) return D3DOK_NOAUTOGEN;
  return D3D_OK;
}

HRESULT Direct3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT, BOOL,
                                              D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) {
  if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
  // Multisampled surfaces are not served: only the single-sample case is.
  if (multiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  // The count of levels, so quality level 0 is the only valid one. It is written only on success.
  if (qualityLevels) *qualityLevels = 1;
  return D3D_OK;
}

HRESULT Direct3D9::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT renderTargetFormat,
                                          D3DFORMAT depthStencilFormat) {
  if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
  const FormatInfo* rt = FindFormat(renderTargetFormat);
  const FormatInfo* ds = FindFormat(depthStencilFormat);
  // Each format is judged by itself; their bit depths are not compared with each other.
  return rt && rt->renderTarget && ds && ds->depth ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT sourceFormat, D3DFORMAT targetFormat) {
  const FormatInfo* s = FindFormat(sourceFormat);
  const FormatInfo* t = FindFormat(targetFormat);
  return s && t && s->renderTarget && t->renderTarget ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  if (adapter != 0 || type != D3DDEVTYPE_HAL || !caps) return D3DERR_INVALIDCALL;
  // A capability not set below reads as zero, which tells the program it is absent.
  std::memset(caps, 0, sizeof(*caps));
  caps->DeviceType = D3DDEVTYPE_HAL;
  caps->Caps2 = D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANMANAGERESOURCE;
  caps->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE | D3DDEVCAPS_HWRASTERIZATION;
  caps->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                            D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPPLANESCALEDPOINTS |
                            D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_INDEPENDENTWRITEMASKS |
                            D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS |
                            D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
  caps->RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ANISOTROPY |
                     D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
  caps->ZCmpCaps = caps->AlphaCmpCaps = 0xFF;
  caps->SrcBlendCaps = caps->DestBlendCaps = 0x3FFF;
  caps->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                      D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                      D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
  DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                  D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                  D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
  caps->TextureFilterCaps = caps->CubeTextureFilterCaps = caps->VolumeTextureFilterCaps = filters;
  caps->VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                  D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  caps->TextureAddressCaps = caps->VolumeTextureAddressCaps =
      D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
      D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
  caps->MaxTextureWidth = caps->MaxTextureHeight = 8192;
  caps->MaxVolumeExtent = 2048;
  caps->MaxTextureRepeat = 8192;
  caps->MaxTextureAspectRatio = 8192;
  // Some limits are repeated in the drawing code and must change together with it: 16 here and 64
  // for MaxPointSize are clamps there, and the 6 clip planes are the size of the qel_clip array.
  caps->MaxAnisotropy = 16;
  caps->MaxVertexW = 1e10f;
  caps->GuardBandLeft = caps->GuardBandTop = -32768.0f;
  caps->GuardBandRight = caps->GuardBandBottom = 32768.0f;
  caps->StencilCaps = 0x1FF;
  caps->MaxTextureBlendStages = 8;
  caps->MaxSimultaneousTextures = 8;
  caps->MaxUserClipPlanes = 6;
  caps->MaxPointSize = 64.0f;
  caps->MaxPrimitiveCount = 0xFFFFFF;
  caps->MaxVertexIndex = 0xFFFFFF;
  caps->MaxStreams = 16;
  caps->MaxStreamStride = 255;
  caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
  caps->MaxVertexShaderConst = 256;
  caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
  caps->PixelShader1xMaxValue = 65504.0f;
  caps->DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET |
                   D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
  caps->NumberOfAdaptersInGroup = 1;
  caps->DeclTypes = 0x3FF;
  caps->NumSimultaneousRTs = 4;
  caps->StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  // Filled by position, so the values must keep the order of the structure's members.
  caps->VS20Caps = {1, 24, 32, 4};
  caps->PS20Caps = {0x1F, 24, 32, 4, 512};
  caps->MaxVShaderInstructionsExecuted = caps->MaxPShaderInstructionsExecuted = 65535;
  caps->MaxVertexShader30InstructionSlots = caps->MaxPixelShader30InstructionSlots = 32768;
  return D3D_OK;
}

HRESULT Direct3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** returnedDevice) {
  // The result is cleared before the other checks, so every later failure leaves the caller with a
  // null device.
  if (!returnedDevice) return D3DERR_INVALIDCALL;
  *returnedDevice = nullptr;
  if (adapter != 0 || type != D3DDEVTYPE_HAL || !params || !videoReady_) return D3DERR_INVALIDCALL;
  auto* device = new Device(this, adapter, focusWindow, behaviorFlags);
  HRESULT hr = device->Init(*params);
  // A device whose Init failed goes through Release, not delete, and its own error code is passed
  // on.
  if (FAILED(hr)) {
    device->Release();
    return hr;
  }
  *returnedDevice = device;
  return D3D_OK;
}

}  // namespace d3d9gl

#if defined(__SANITIZE_ADDRESS__)
// What the system's GL driver keeps until exit is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer asks for this string itself and matches each pattern against the function, file
  // and module names in a leak's stack. That works only while the modules can still be named,
  // which is what PinDriverModules provides.
  return "leak:_dri.so\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libLLVM\nleak:libdbus\n";
}
#endif

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  // A program built against another header version gets null, as does one without video. On
  // success the caller owns the reference and must Release it.
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  auto* d3d = new d3d9gl::Direct3D9();
  if (!d3d->ok()) {
    d3d->Release();
    return nullptr;
  }
  return d3d;
}

namespace d3d9compat {
void MarkDeviceLost(IDirect3DDevice9* device) {
  // The cast gives null for a null pointer or a device of another class, and the call then does
  // nothing.
  if (auto* d = dynamic_cast<d3d9gl::Device*>(device)) d->MarkLost();
}
}  // namespace d3d9compat
