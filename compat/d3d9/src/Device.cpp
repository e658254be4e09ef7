/*
 * Carries out Direct3D 9 device calls on a GL 3.3 core context created through SDL. Init picks or
 * creates the window, makes the context and the back buffers and loads the default states; Reset
 * repeats the last two steps. Most setters store a value and mark what it affects in dirty masks,
 * flags or the uniform epoch, so that GL is touched later and once. Copies, clears and Present
 * drive GL directly and then mark the state they overwrote. Surfaces keep Direct3D's top row in GL
 * row 0, so only Present turns the picture over. Bound objects are raw pointers that the Forget
 * functions clear.
 */
#include "Device.h"

#include <algorithm>
#include <cstring>

#include "d3d9_compat.h"

namespace d3d9gl {
namespace {

// The device whose context is current on this thread, or null. It saves an SDL call per operation,
// so any code that changes the current context must keep it true.
thread_local Device* tlsCurrent = nullptr;
// Uploads bind their texture on a unit of their own, so the units that draws sample from keep
// their bindings. This holds as long as kSamplers does not exceed 31.
constexpr GLuint kUploadUnit = 31;

// Render states are stored as DWORDs, and float-valued ones carry the bit pattern and not a
// converted number: 1.0f becomes 0x3F800000.
DWORD FloatBits(float f) {
  DWORD bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

// D3DCOLOR packs alpha, red, green and blue from the high byte down, while out is in GL's order of
// red, green, blue, alpha. 0x80FF0000 becomes (1, 0, 0, 0.502).
void ColorToFloats(D3DCOLOR color, float out[4]) {
  out[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(color & 0xFF) / 255.0f;
  out[3] = static_cast<float>((color >> 24) & 0xFF) / 255.0f;
}

}  // namespace

// Takes a reference on the parent that the destructor gives back. No GL work happens until Init.
Device::Device(Direct3D9* parent, UINT adapter, HWND focus, DWORD behavior)
    : parent_(parent), adapter_(adapter), focus_(focus), behavior_(behavior) {
  parent_->AddRef();
}

// Tears down in the reverse order of Init: GL objects while the context is current, then the
// context, then the window it was made for. The parent goes last.
Device::~Device() {
  // Init can fail before a context exists; there are no GL objects to delete then.
  if (context_) {
    MakeCurrent();
    // The surfaces own GL textures, so they have to go before the context does.
    ReleaseBackBuffers();
    for (auto& [key, program] : programs_) glDeleteProgram(program.program);
    if (fallbackPixel_) glDeleteShader(fallbackPixel_);
    glDeleteSamplers(static_cast<GLsizei>(kSamplers), samplerObjects_);
    GLuint fbos[3] = {drawFbo_, readFbo_, blitFbo_};
    glDeleteFramebuffers(3, fbos);
    GLuint buffers[2] = {upBuffer_, upIndexBuffer_};
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao_);
    // Clearing the thread's record also matters for later devices: one allocated at the same
    // address would otherwise count as current without being so.
    if (tlsCurrent == this) {
      SDL_GL_MakeCurrent(window_, nullptr);
      tlsCurrent = nullptr;
    }
    SDL_GL_DeleteContext(context_);
  }
  // A window handed in by the application stays the application's.
  if (ownWindow_ && window_) SDL_DestroyWindow(window_);
  parent_->Release();
}

// Called before GL work and nearly free when the context is current already. On failure tlsCurrent
// is left as it was, so the next call tries again.
void Device::MakeCurrent() {
  if (tlsCurrent == this) return;
  if (SDL_GL_MakeCurrent(window_, context_) != 0) {
    LogRefusal(std::string("context not current: ") + SDL_GetError());
    return;
  }
  tlsCurrent = this;
}

// A GL context can be current on one thread at a time, so the thread that holds it must call this
// before another thread can take over. On any other thread it does nothing.
void Device::DetachContext() {
  if (tlsCurrent != this) return;
  SDL_GL_MakeCurrent(window_, nullptr);
  tlsCurrent = nullptr;
}

// Leaves kUploadUnit as the active unit. Code that binds a texture for sampling must select its
// own unit first.
void Device::BindTextureForUpload(GLenum target, GLuint texture) {
  glActiveTexture(GL_TEXTURE0 + kUploadUnit);
  glBindTexture(target, texture);
}

GLuint Device::readFramebuffer() { return readFbo_; }

// The steps depend on each other: attributes before the context, a current context before any GL
// call, and the back buffers before the default states, which take their sizes from them. On
// failure the device stays partly built and is left to its destructor.
HRESULT Device::Init(D3DPRESENT_PARAMETERS& params) {
  HWND wanted = params.hDeviceWindow ? params.hDeviceWindow : focus_;
  // SDL reads these attributes when it creates the context, so setting them later would have no
  // effect.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The window needs no depth or stencil of its own: drawing goes to surfaces, and the window only
  // receives a colour copy in Present.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  if (wanted) {
    // The window handle of this build is an SDL_Window pointer. ownWindow_ is not set here, so the
    // destructor leaves the window alone.
    window_ = static_cast<SDL_Window*>(wanted);
  } else {
    // Without a window the device makes a hidden one; a size of 0 falls back to 640 or 480, each
    // side by itself.
    int w = params.BackBufferWidth ? static_cast<int>(params.BackBufferWidth) : 640;
    int h = params.BackBufferHeight ? static_cast<int>(params.BackBufferHeight) : 480;
    window_ = SDL_CreateWindow("d3d9", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ownWindow_ = true;
    if (!window_) {
      LogRefusal(std::string("no window: ") + SDL_GetError());
      return D3DERR_NOTAVAILABLE;
    }
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    LogRefusal(std::string("no GL 3.3 core context: ") + SDL_GetError());
    return D3DERR_NOTAVAILABLE;
  }
  // SDL_GL_CreateContext has already switched this thread's context, so a recorded device would be
  // out of date. Clearing the record makes MakeCurrent do the full switch.
  tlsCurrent = nullptr;
  MakeCurrent();
  PinDriverModules();
  // epoxy reports the version as major * 10 + minor, so 3.3 is 33. It needs the context made
  // current above.
  if (epoxy_gl_version() < 33) {
    LogRefusal("GL below 3.3");
    return D3DERR_NOTAVAILABLE;
  }
  hasAnisotropy_ = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                   epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
  glGenVertexArrays(1, &vao_);
  // The core profile cannot draw without a vertex array; this one is bound here and used from then
  // on.
  glBindVertexArray(vao_);
  glGenFramebuffers(1, &drawFbo_);
  glGenFramebuffers(1, &readFbo_);
  glGenFramebuffers(1, &blitFbo_);
  glGenBuffers(1, &upBuffer_);
  glGenBuffers(1, &upIndexBuffer_);
  glGenSamplers(static_cast<GLsizei>(kSamplers), samplerObjects_);
  // Sampler object i stays on unit i, so a changed sampler state needs an edit of the object and
  // no new binding.
  for (UINT i = 0; i < kSamplers; ++i) glBindSampler(i, samplerObjects_[i]);
  // Rows in memory are packed without padding. With GL's default alignment of 4, a row of 3
  // one-byte pixels would be read as 4 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  glFrontFace(GL_CCW);
  HRESULT hr = CreateBackBuffers(params);
  if (FAILED(hr)) return hr;
  // Gives the caller the values actually used, such as a size of 0 replaced by the window's size
  // or an unknown format by X8R8G8B8.
  params = params_;
  SetDefaultStates();
  return D3D_OK;
}

// Checks everything on a copy first, so refused parameters change neither params_ nor the window.
// The old back buffers must have been released before, since the pointers are overwritten here.
HRESULT Device::CreateBackBuffers(const D3DPRESENT_PARAMETERS& params) {
  D3DPRESENT_PARAMETERS p = params;
  // Only a windowed device may leave the size open. In full screen a 0 reaches the check below and
  // is refused.
  if (p.Windowed && (p.BackBufferWidth == 0 || p.BackBufferHeight == 0)) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // At least 1, so that a window reporting no size still gives a valid surface.
    if (p.BackBufferWidth == 0) p.BackBufferWidth = static_cast<UINT>(std::max(w, 1));
    if (p.BackBufferHeight == 0) p.BackBufferHeight = static_cast<UINT>(std::max(h, 1));
  }
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 || p.BackBufferWidth > 8192 || p.BackBufferHeight > 8192)
    return D3DERR_INVALIDCALL;
  if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (p.BackBufferFormat != D3DFMT_X8R8G8B8 && p.BackBufferFormat != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
  if (p.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  const FormatInfo* depthInfo = nullptr;
  // The depth format is looked up before anything changes; depthInfo staying null later means that
  // no automatic depth surface was asked for.
  if (p.EnableAutoDepthStencil) {
    depthInfo = FindFormat(p.AutoDepthStencilFormat);
    if (!depthInfo || !depthInfo->depth) return D3DERR_INVALIDCALL;
  }
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  // All checks are passed; from here on the function changes the device and the window and returns
  // success.
  params_ = p;
  if (ownWindow_) SDL_SetWindowSize(window_, static_cast<int>(p.BackBufferWidth), static_cast<int>(p.BackBufferHeight));
  if (!p.Windowed) {
    // Full screen switches the display to the back buffer's mode (the one
    // nearest to it), not to the window's size.
    SDL_DisplayMode mode{SDL_PIXELFORMAT_UNKNOWN, static_cast<int>(p.BackBufferWidth),
                         static_cast<int>(p.BackBufferHeight), static_cast<int>(p.FullScreen_RefreshRateInHz), nullptr};
    SDL_SetWindowDisplayMode(window_, &mode);
    // Remembered only on the way in from windowed mode. A reset from one full-screen mode to
    // another would otherwise save the full-screen rectangle as the one to return to.
    if (!fullscreen_) {
      SDL_GetWindowPosition(window_, &windowedRect_.x, &windowedRect_.y);
      SDL_GetWindowSize(window_, &windowedRect_.w, &windowedRect_.h);
    }
    // Without a window manager nothing else moves the window over the
    // display or gives it the mode's size.
    SDL_Rect bounds{0, 0, 0, 0};
    // SDL returns a negative index when it cannot tell the display; the first display is used
    // then.
    SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds);
    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
    SDL_SetWindowSize(window_, mode.w, mode.h);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN);
    fullscreen_ = true;
  } else {
    SDL_SetWindowFullscreen(window_, 0);
    // Puts the application's window back where it was before full screen. The device's own window
    // got its size from the back buffer above.
    if (fullscreen_ && !ownWindow_ && windowedRect_.w > 0 && windowedRect_.h > 0) {
      SDL_SetWindowSize(window_, windowedRect_.w, windowedRect_.h);
      SDL_SetWindowPosition(window_, windowedRect_.x, windowedRect_.y);
    }
    fullscreen_ = false;
  }
  // Only the immediate interval turns waiting off; each other value, the default included, waits
  // for one vertical retrace.
  SDL_GL_SetSwapInterval(p.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);

  D3DSURFACE_DESC desc{p.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                       D3DMULTISAMPLE_NONE, 0, p.BackBufferWidth, p.BackBufferHeight};
  backBuffer_ = new SurfaceImpl(this, desc, false);
  backBuffer_->SetBackBuffer();
  if (depthInfo) {
    // The depth surface shares the back buffer's size and differs in format and usage.
    D3DSURFACE_DESC ddesc = desc;
    ddesc.Format = p.AutoDepthStencilFormat;
    ddesc.Usage = D3DUSAGE_DEPTHSTENCIL;
    autoDepth_ = new SurfaceImpl(this, ddesc, false);
  }
  // After creation or reset the back buffer is target 0, the other slots are empty, and the depth
  // slot holds the automatic surface or null. These slots take no reference of their own.
  renderTargets_[0] = backBuffer_;
  for (int i = 1; i < 4; ++i) renderTargets_[i] = nullptr;
  depthStencil_ = autoDepth_;
  framebufferDirty_ = true;
  return D3D_OK;
}

// Clears the bindings first, so none points at a surface that the Release below may destroy. If
// the application still holds a reference, the surface lives on without being bound.
void Device::ReleaseBackBuffers() {
  for (SurfaceImpl*& rt : renderTargets_) rt = nullptr;
  depthStencil_ = nullptr;
  framebufferDirty_ = true;
  if (backBuffer_) backBuffer_->Release();
  if (autoDepth_) autoDepth_->Release();
  backBuffer_ = autoDepth_ = nullptr;
}

// Loads Direct3D 9's initial state and drops all bindings except the targets, which
// CreateBackBuffers sets. It reads params_, so it must run after that call.
void Device::SetDefaultStates() {
  DWORD* rs = renderStates_;
  // States not listed below, such as alpha blending, the scissor test and the stencil test, start
  // as 0, which means off.
  std::fill(rs, rs + D3DRS_COUNT, 0);
  // Depth testing starts on only when the device made a depth surface itself.
  rs[D3DRS_ZENABLE] = params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  // Float-valued states need FloatBits; assigning 1.0f directly would store the integer 1, which
  // reads back as a tiny float.
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  // The low four bits are red, green, blue and alpha, so 0xF writes them all for each of the four
  // targets.
  rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
      rs[D3DRS_COLORWRITEENABLE3] = 0xF;
  rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  for (SamplerStates& s : samplerStates_) {
    std::fill(s.values, s.values + D3DSAMP_COUNT, 0);
    s.values[D3DSAMP_ADDRESSU] = s.values[D3DSAMP_ADDRESSV] = s.values[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s.values[D3DSAMP_MAGFILTER] = s.values[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s.values[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    s.values[D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (UINT i = 0; i < kSamplers; ++i) {
    textures_[i] = nullptr;
    textureCores_[i] = nullptr;
  }
  // The bindings are simply overwritten, as the device holds no reference that would need a
  // Release.
  for (Stream& s : streams_) s = Stream{};
  indices_ = nullptr;
  declaration_ = nullptr;
  vertexShader_ = nullptr;
  pixelShader_ = nullptr;
  // The viewport and the scissor rectangle cover the whole back buffer, with the full depth range.
  viewport_ = {0, 0, params_.BackBufferWidth, params_.BackBufferHeight, 0.0f, 1.0f};
  scissor_ = {0, 0, static_cast<LONG>(params_.BackBufferWidth), static_cast<LONG>(params_.BackBufferHeight)};
  std::memset(clipPlanes_, 0, sizeof(clipPlanes_));
  // The planes have been zeroed without SetClipPlane, so the counter is raised by hand.
  ++clipGeneration_;
  DirtyAll();
}

// Marks everything as differing from GL. The masks have one bit per state group, sampler or
// texture slot; the epoch is a counter, raised here like a change of constants.
void Device::DirtyAll() {
  framebufferDirty_ = true;
  statesDirty_ = samplersDirty_ = texturesDirty_ = ~0u;
  programDirty_ = attributesDirty_ = true;
  ++uniformEpoch_;
}

// ---- lifetime of bindings ----

void Device::Forget(SurfaceImpl* surface) {
  // Called for a surface that must no longer be used. The slots hold plain pointers, so the loop
  // visits all of them and does not stop at the first match, as one surface may sit in several.
  for (SurfaceImpl*& rt : renderTargets_)
    if (rt == surface) {
      rt = nullptr;
      framebufferDirty_ = true;
    }
  if (depthStencil_ == surface) {
    depthStencil_ = nullptr;
    framebufferDirty_ = true;
  }
}

// textures_ and textureCores_ describe the same slots and have to be cleared together. The dirty
// bit makes the slot's GL binding be revisited.
void Device::Forget(TextureCore* texture) {
  for (UINT i = 0; i < kSamplers; ++i)
    if (textureCores_[i] == texture) {
      textureCores_[i] = nullptr;
      textures_[i] = nullptr;
      texturesDirty_ |= 1u << i;
    }
}

// Matches by the address of the core, since vertex and index buffers are different classes that
// share it. One buffer may feed several streams, so all are checked.
void Device::Forget(BufferCore* buffer) {
  for (Stream& s : streams_)
    if (s.buffer && &s.buffer->core() == buffer) s.buffer = nullptr;
  if (indices_ && &indices_->core() == buffer) indices_ = nullptr;
  // GL takes a deleted buffer out of the vertex array: its name may come back.
  if (elementBuffer_ == buffer->glBuffer()) elementBuffer_ = 0;
  attributesDirty_ = true;
}

void Device::Forget(VertexDeclaration* declaration) {
  if (declaration_ == declaration) {
    declaration_ = nullptr;
    attributesDirty_ = true;
  }
}

// Deletes each linked program that contains the shader. Programs are keyed by the pair of shader
// ids, so one shader can be part of many, and either half of the key may match.
void Device::ForgetShader(uint64_t id) {
  if (vertexShader_ && vertexShader_->id() == id) vertexShader_ = nullptr;
  if (pixelShader_ && pixelShader_->id() == id) pixelShader_ = nullptr;
  MakeCurrent();
  for (auto it = programs_.begin(); it != programs_.end();) {
    if (it->first.first == id || it->first.second == id) {
      Program& p = it->second;
      // These pointers lead into the map entry about to be erased, so they must be cleared before
      // it goes.
      if (vsConstants_.current == &p.vs) vsConstants_.current = nullptr;
      if (psConstants_.current == &p.ps) psConstants_.current = nullptr;
      if (program_ == &p) program_ = nullptr;
      // The name of a deleted program may come back for a new one.
      if (usedProgram_ == p.program) usedProgram_ = 0;
      glDeleteProgram(p.program);
      programDirty_ = attributesDirty_ = true;
      // erase returns the next entry, which is why the iterator is advanced only in the other
      // branch.
      it = programs_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- device-level calls ----

void Device::MarkLost() { lostState_ = 1; }

// Steps through Direct3D's loss sequence. After MarkLost the first poll reports the device as lost
// and moves to state 2; later polls report that it can be reset, until a successful Reset returns
// the state to 0.
HRESULT Device::TestCooperativeLevel() {
  if (lostState_ == 1) {
    lostState_ = 2;
    return D3DERR_DEVICELOST;
  }
  if (lostState_ == 2) return D3DERR_DEVICENOTRESET;
  return D3D_OK;
}

// The caller gets a reference of its own and has to release it.
HRESULT Device::GetDirect3D(IDirect3D9** d3d) {
  if (!d3d) return D3DERR_INVALIDCALL;
  parent_->AddRef();
  *d3d = parent_;
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) { return parent_->GetDeviceCaps(adapter_, D3DDEVTYPE_HAL, caps); }

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
  if (swapChain != 0) return D3DERR_INVALIDCALL;
  return parent_->GetAdapterDisplayMode(adapter_, mode);
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
  if (!parameters) return D3DERR_INVALIDCALL;
  *parameters = {adapter_, D3DDEVTYPE_HAL, focus_, behavior_};
  return D3D_OK;
}

// Returns the previous setting, as Direct3D does, and not whether the call worked.
BOOL Device::ShowCursor(BOOL show) {
  BOOL old = cursorShown_;
  cursorShown_ = show;
  SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
  return old;
}

// Rebuilds the back buffers with new parameters and returns all state to the defaults. Refusals
// that come before the release leave surfaces and bindings in place, though the device then counts
// as lost.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  MakeCurrent();
  // As on Direct3D 9, a failed reset leaves the device lost (or not reset
  // when it was so already): nothing is presented until a reset succeeds.
  const auto failed = [&](HRESULT hr) {
    // Only a working device drops to state 1. One already in state 2 stays there, so its next poll
    // does not report the loss a second time.
    if (lostState_ == 0) lostState_ = 1;
    return hr;
  };
  if (defaultPoolObjects_ > 0) {
    // As on Direct3D 9: every default-pool object must be released first.
    LogRefusal("Reset refused: default-pool objects still exist");
    return failed(D3DERR_INVALIDCALL);
  }
  // GL allows one running query of this kind, so a query left open would keep the next one from
  // starting.
  if (activeOcclusion_) {
    glEndQuery(GL_SAMPLES_PASSED);
    activeOcclusion_ = nullptr;
  }
  D3DPRESENT_PARAMETERS old = params_;
  // Released before the new ones are made, as CreateBackBuffers overwrites the pointers.
  ReleaseBackBuffers();
  HRESULT hr = CreateBackBuffers(*params);
  if (FAILED(hr)) {
    // Puts back the parameters that worked before, so a lost device still has a back buffer and
    // consistent bindings to be queried.
    CreateBackBuffers(old);
    SetDefaultStates();
    return failed(hr);
  }
  *params = params_;
  // Also drops textures, shaders, streams and declaration: the application has to set them again
  // after a reset.
  SetDefaultStates();
  inScene_ = false;
  lostState_ = 0;
  return D3D_OK;
}

// Copies the back buffer to the window and swaps. Both rectangles are optional and default to the
// whole back buffer and the whole window; the copy scales when their sizes differ.
HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                        const RGNDATA* dirtyRegion) {
  if (dirtyRegion) return D3DERR_INVALIDCALL;
  if (lostState_) return D3DERR_DEVICELOST;
  MakeCurrent();
  SDL_Window* target = destWindowOverride ? static_cast<SDL_Window*>(destWindowOverride) : window_;
  if (target != window_) return D3DERR_INVALIDCALL;
  // The drawable size is in pixels and can differ from the window's size on a high-density
  // display.
  int winW = 0, winH = 0;
  SDL_GL_GetDrawableSize(window_, &winW, &winH);
  RECT src = sourceRect ? *sourceRect
                        : RECT{0, 0, static_cast<LONG>(params_.BackBufferWidth), static_cast<LONG>(params_.BackBufferHeight)};
  // Kept in Direct3D's top-down coordinates. In a window 480 high, top 0 becomes GL y = 480 and
  // bottom 480 becomes y = 0, and it is this swap that turns the picture upright.
  RECT dst = destRect ? *destRect : RECT{0, 0, winW, winH};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer_->glTexture(), 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The scissor test would also cut the copy.
  glDisable(GL_SCISSOR_TEST);
  // Row 0 of the back buffer is the top row: the window's GL origin is the bottom.
  glBlitFramebuffer(src.left, src.top, src.right, src.bottom, dst.left, winH - dst.top, dst.right, winH - dst.bottom,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
  SDL_GL_SwapWindow(window_);
  // The window's framebuffer is bound for drawing now, so ApplyFramebuffer has to bind drawFbo_
  // again before the next clear or draw.
  framebufferDirty_ = true;
  ChangeStates(kScissorTestState);
  return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // There is one surface behind all indexes below BackBufferCount, which CreateBackBuffers has
  // raised to at least 1.
  if (swapChain != 0 || backBuffer >= params_.BackBufferCount || !backBuffer_) return D3DERR_INVALIDCALL;
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return D3D_OK;
}

HRESULT Device::GetRasterStatus(UINT, D3DRASTER_STATUS* status) {
  if (!status) return D3DERR_INVALIDCALL;
  *status = {FALSE, 0};
  return D3D_OK;
}

void Device::GetGammaRamp(UINT, D3DGAMMARAMP* ramp) {
  if (!ramp) return;
  // A straight ramp: multiplying by 257 spreads 0..255 over the full 16 bits, as 255 * 257 =
  // 65535.
  for (int i = 0; i < 256; ++i) ramp->red[i] = ramp->green[i] = ramp->blue[i] = static_cast<WORD>(i * 257);
}

// ---- creation ----

namespace {

// Hands a new object out when its storage was made, or drops its first reference when not. Callers
// have set the out pointer to null before, so it stays null on failure. T is the interface type,
// named explicitly because the object has a derived type.
template <class T>
HRESULT Finish(T* object, bool ok, T** out) {
  if (!ok) {
    object->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *out = object;
  return D3D_OK;
}

// The rules shared by 2D, volume and cube textures. A null info means that the format is not in
// the table, so callers may use info freely once this has succeeded.
HRESULT CheckTextureArgs(UINT width, UINT height, DWORD usage, D3DPOOL pool, const FormatInfo* info) {
  if (!info || width == 0 || height == 0 || width > 8192 || height > 8192) return D3DERR_INVALIDCALL;
  if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  // Targets and depth surfaces are written by the GPU and can live only in the default pool.
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && !info->renderTarget) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DEPTHSTENCIL) && !info->depth) return D3DERR_INVALIDCALL;
  // A depth format without depth usage is accepted just as plain memory, in the system or scratch
  // pool.
  if (info->depth && !(usage & D3DUSAGE_DEPTHSTENCIL) && pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  // A format without storage can serve as a render target but cannot hold texels.
  if (info->noStorage && !(usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

}  // namespace

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* sharedHandle) {
  // Shared handles are refused by all the creation functions here.
  if (!texture || sharedHandle) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const FormatInfo* info = FindFormat(format);
  HRESULT hr = CheckTextureArgs(width, height, usage, pool, info);
  if (FAILED(hr)) return hr;
  auto* t = new Texture2D(this, D3DRTYPE_TEXTURE, width, height, 1, levels, usage, format, pool, info);
  return Finish<IDirect3DTexture9>(t, t->core().Create(t), texture);
}

HRESULT Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* sharedHandle) {
  if (!texture || sharedHandle) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const FormatInfo* info = FindFormat(format);
  // Volumes cannot be targets, so these usages are refused before the common checks, which would
  // allow them.
  if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
  HRESULT hr = CheckTextureArgs(width, height, usage, pool, info);
  if (FAILED(hr)) return hr;
  // info is known to be non-null here, because CheckTextureArgs refuses an unknown format.
  if (depth == 0 || depth > 2048 || info->depth) return D3DERR_INVALIDCALL;
  auto* t = new VolumeTexture(this, D3DRTYPE_VOLUMETEXTURE, width, height, depth, levels, usage, format, pool, info);
  return Finish<IDirect3DVolumeTexture9>(t, t->core().Create(t), texture);
}

HRESULT Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, HANDLE* sharedHandle) {
  if (!texture || sharedHandle) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const FormatInfo* info = FindFormat(format);
  HRESULT hr = CheckTextureArgs(edgeLength, edgeLength, usage, pool, info);
  if (FAILED(hr)) return hr;
  // One edge length gives both sides, as cube faces are square.
  auto* t = new CubeTexture(this, D3DRTYPE_CUBETEXTURE, edgeLength, edgeLength, 1, levels, usage, format, pool, info);
  return Finish<IDirect3DCubeTexture9>(t, t->core().Create(t), texture);
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   HANDLE* sharedHandle) {
  if (!buffer || sharedHandle) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // 256u << 20 is 268435456, so a buffer may be up to 256 MiB.
  if (length == 0 || length > (256u << 20) || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  *buffer = new VertexBuffer(this, length, usage, fvf, pool);
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) {
  if (!buffer || sharedHandle) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (length == 0 || length > (256u << 20) || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  *buffer = new IndexBuffer(this, length, usage, format, pool);
  return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD,
                                   BOOL, IDirect3DSurface9** surface, HANDLE* sharedHandle) {
  if (!surface || sharedHandle) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const FormatInfo* info = FindFormat(format);
  // Multisampling is refused, in line with the back buffers; StretchRect and GetRenderTargetData
  // thus deal with single-sample surfaces.
  if (!info || !info->renderTarget || multiSample != D3DMULTISAMPLE_NONE || width == 0 || height == 0 ||
      width > 8192 || height > 8192)
    return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0,
                       width, height};
  *surface = new SurfaceImpl(this, desc, true);
  return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD, BOOL, IDirect3DSurface9** surface, HANDLE* sharedHandle) {
  if (!surface || sharedHandle) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const FormatInfo* info = FindFormat(format);
  if (!info || !info->depth || multiSample != D3DMULTISAMPLE_NONE || width == 0 || height == 0 || width > 8192 ||
      height > 8192)
    return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0,
                       width, height};
  *surface = new SurfaceImpl(this, desc, true);
  return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* sharedHandle) {
  if (!surface || sharedHandle) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const FormatInfo* info = FindFormat(format);
  // The managed pool has no plain surfaces, and depth formats have their own creation call. The
  // usage of 0 set below also keeps the surface from being bound as a render target.
  if (!info || info->noStorage || info->depth || width == 0 || height == 0 || width > 8192 || height > 8192 ||
      pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
  *surface = new SurfaceImpl(this, desc, true);
  return D3D_OK;
}

// Copies the application's elements up to the end marker, whose stream number is 0xFF. The marker
// itself is not kept in the list.
HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) {
  if (!elements || !decl) return D3DERR_INVALIDCALL;
  *decl = nullptr;
  std::vector<D3DVERTEXELEMENT9> list;
  for (UINT i = 0;; ++i) {
    // An array without its end marker is given up after MAXD3DDECLLENGTH elements, before the read
    // goes further; the marker may sit at exactly that index.
    if (i > MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;
    const D3DVERTEXELEMENT9& e = elements[i];
    if (e.Stream == 0xFF) break;
    if (e.Stream >= kStreams || e.Type >= D3DDECLTYPE_UNUSED || e.Usage > D3DDECLUSAGE_SAMPLE || e.UsageIndex > 15)
      return D3DERR_INVALIDCALL;
    // A shader input is found by usage and usage index, so two elements with the same pair would
    // be ambiguous.
    for (const D3DVERTEXELEMENT9& seen : list)
      if (seen.Usage == e.Usage && seen.UsageIndex == e.UsageIndex) return D3DERR_INVALIDCALL;
    list.push_back(e);
  }
  *decl = new VertexDeclaration(this, std::move(list));
  return D3D_OK;
}

HRESULT Device::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) {
  // Checked before the null pointer, so that a support check for another query type gets the
  // refusal it asks about.
  if (type != D3DQUERYTYPE_EVENT && type != D3DQUERYTYPE_OCCLUSION) return D3DERR_NOTAVAILABLE;
  if (!query) return D3D_OK;  // a support check
  *query = new Query(this, type);
  return D3D_OK;
}

// ---- copies ----

namespace {

bool SameLayout(const D3DSURFACE_DESC& a, const D3DSURFACE_DESC& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format;
}

}  // namespace

// Reads a render target back into a system memory surface of equal size and format. GL row 0
// already is the top row, so the bytes land in Direct3D order without turning them over.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) {
  auto* src = dynamic_cast<SurfaceImpl*>(renderTarget);
  auto* dst = dynamic_cast<SurfaceImpl*>(destination);
  if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
  if (!(src->desc().Usage & D3DUSAGE_RENDERTARGET) || !src->glTexture() || dst->desc().Pool != D3DPOOL_SYSTEMMEM ||
      !SameLayout(src->desc(), dst->desc()))
    return D3DERR_INVALIDCALL;
  LevelStore* store = dst->store();
  // A locked destination is being accessed by the application through a pointer, so it must not be
  // overwritten.
  if (!store || store->locked) return D3DERR_INVALIDCALL;
  if (lostState_) return D3DERR_DEVICELOST;
  MakeCurrent();
  const FormatInfo& info = *src->info();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, src->glTarget(), src->glTexture(),
                         static_cast<GLint>(src->level()));
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return D3DERR_INVALIDCALL;
  // Waits until the GPU has finished drawing to the surface. The pack alignment of 1 set in Init
  // keeps the rows tight.
  glReadPixels(0, 0, static_cast<GLsizei>(src->desc().Width), static_cast<GLsizei>(src->desc().Height),
               info.dataFormat, info.dataType, store->bytes.data());
  // Detached again, so that the framebuffer does not hold on to a texture that is deleted later.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

// Uploads a rectangle from system memory to a default-pool surface without scaling. Formats must
// match, since the bytes go to GL as they are.
HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                              const POINT* destPoint) {
  auto* src = dynamic_cast<SurfaceImpl*>(source);
  auto* dst = dynamic_cast<SurfaceImpl*>(destination);
  if (!src || !dst || src->desc().Pool != D3DPOOL_SYSTEMMEM || dst->desc().Pool != D3DPOOL_DEFAULT ||
      src->desc().Format != dst->desc().Format || !dst->glTexture() || src->info()->compressed || src->info()->depth)
    return D3DERR_INVALIDCALL;
  LevelStore* store = src->store();
  if (!store) return D3DERR_INVALIDCALL;
  RECT r = sourceRect ? *sourceRect
                      : RECT{0, 0, static_cast<LONG>(src->desc().Width), static_cast<LONG>(src->desc().Height)};
  POINT p = destPoint ? *destPoint : POINT{0, 0};
  // The signs are tested first, so the casts to UINT below compare real sizes and not wrapped
  // negative numbers.
  if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
      static_cast<UINT>(r.right) > src->desc().Width || static_cast<UINT>(r.bottom) > src->desc().Height ||
      p.x < 0 || p.y < 0 || static_cast<UINT>(p.x + (r.right - r.left)) > dst->desc().Width ||
      static_cast<UINT>(p.y + (r.bottom - r.top)) > dst->desc().Height)
    return D3DERR_INVALIDCALL;
  MakeCurrent();
  const FormatInfo& info = *src->info();
  BindTextureForUpload(dst->container() ? dst->container()->glBindTarget() : GL_TEXTURE_2D, dst->glTexture());
  // The rectangle is cut out of wider rows: for a 16-pixel rectangle in a 64-pixel surface, GL has
  // to step 64 pixels from row to row and not 16.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(src->desc().Width));
  // With compressed formats refused above, a block is one pixel. Top 2, left 3, a pitch of 256 and
  // 4 bytes per pixel start at 2 * 256 + 3 * 4 = 524.
  const uint8_t* at = store->bytes.data() + static_cast<size_t>(r.top) * store->rowPitch +
                      static_cast<size_t>(r.left) * info.bytesPerBlock;
  glTexSubImage2D(dst->glTarget(), static_cast<GLint>(dst->level()), p.x, p.y, r.right - r.left, r.bottom - r.top,
                  info.dataFormat, info.dataType, at);
  // Back to 0, meaning tight rows, since this setting would affect later uploads too.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return D3D_OK;
}

// Copies whole levels from a system memory texture to a default-pool texture of the same type and
// format.
HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) {
  auto* srcObj = dynamic_cast<TextureObject*>(source);
  auto* dstObj = dynamic_cast<TextureObject*>(destination);
  if (!srcObj || !dstObj || srcObj == dstObj) return D3DERR_INVALIDCALL;
  TextureCore& src = srcObj->core();
  TextureCore& dst = dstObj->core();
  if (src.pool() != D3DPOOL_SYSTEMMEM || dst.pool() != D3DPOOL_DEFAULT || src.type() != dst.type() ||
      src.format() != dst.format() || !dst.glTexture())
    return D3DERR_INVALIDCALL;
  // Levels pair by size: extra top levels of the source are skipped.
  UINT skip = 0;
  // A 256x256 source for a 128x128 destination gives skip = 1: its level 1 fills the destination's
  // level 0.
  while (skip < src.levels() && (src.LevelWidth(skip) != dst.LevelWidth(0) || src.LevelHeight(skip) != dst.LevelHeight(0) ||
                                 src.LevelDepth(skip) != dst.LevelDepth(0)))
    ++skip;
  // No source level has the size of the destination's top level.
  if (skip == src.levels()) return D3DERR_INVALIDCALL;
  // With automatic mipmaps only the top level is copied and the rest is generated from it after
  // the loop.
  UINT levels = (dst.usage() & D3DUSAGE_AUTOGENMIPMAP) ? 1 : dst.levels();
  // skip is below src.levels() here, so the unsigned subtraction cannot wrap.
  if (src.levels() - skip < levels) return D3DERR_INVALIDCALL;
  for (UINT f = 0; f < dst.faces(); ++f)
    for (UINT l = 0; l < levels; ++l) {
      LevelStore* store = src.Store(f, l + skip);
      if (!store) return D3DERR_INVALIDCALL;
      dst.UploadBytes(f, l, store->bytes.data(), store->bytes.size());
    }
  if (dst.usage() & D3DUSAGE_AUTOGENMIPMAP) dst.GenerateMips();
  return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

namespace {

// Attaches a surface to the bound framebuffer and returns the buffer bits to copy. The
// framebuffers are reused, so the other kind of attachment is removed first: a depth surface left
// over from an earlier copy would otherwise stay beside a colour one.
GLbitfield AttachForBlit(GLenum fboTarget, SurfaceImpl* s) {
  const FormatInfo& info = *s->info();
  GLint level = static_cast<GLint>(s->level());
  if (info.depth) {
    glFramebufferTexture2D(fboTarget, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(fboTarget, info.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, s->glTarget(),
                           s->glTexture(), level);
    return GL_DEPTH_BUFFER_BIT | (info.stencil ? GL_STENCIL_BUFFER_BIT : 0);
  }
  glFramebufferTexture2D(fboTarget, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  glFramebufferTexture2D(fboTarget, GL_COLOR_ATTACHMENT0, s->glTarget(), s->glTexture(), level);
  return GL_COLOR_BUFFER_BIT;
}

// Accepts rectangles that are not empty and lie inside the surface. Mirrored ones are refused as
// well, and negative corners are caught before the casts.
bool ValidRect(const RECT& r, const D3DSURFACE_DESC& d) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && static_cast<UINT>(r.right) <= d.Width &&
         static_cast<UINT>(r.bottom) <= d.Height;
}

}  // namespace

// Copies between two default-pool surfaces, scaling when the rectangles differ. Both store the top
// row first, so no flip is needed.
HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  auto* src = dynamic_cast<SurfaceImpl*>(source);
  auto* dst = dynamic_cast<SurfaceImpl*>(destination);
  if (!src || !dst || src == dst || !src->glTexture() || !dst->glTexture()) return D3DERR_INVALIDCALL;
  if (src->desc().Pool != D3DPOOL_DEFAULT || dst->desc().Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  // Colour copies to colour and depth to depth; the destination must be something the GPU can draw
  // to.
  if (src->info()->depth != dst->info()->depth || !(dst->desc().Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
    return D3DERR_INVALIDCALL;
  RECT s = sourceRect ? *sourceRect
                      : RECT{0, 0, static_cast<LONG>(src->desc().Width), static_cast<LONG>(src->desc().Height)};
  RECT d = destRect ? *destRect
                    : RECT{0, 0, static_cast<LONG>(dst->desc().Width), static_cast<LONG>(dst->desc().Height)};
  if (!ValidRect(s, src->desc()) || !ValidRect(d, dst->desc())) return D3DERR_INVALIDCALL;
  // A lost device reports success without copying, but invalid arguments have been refused by now
  // all the same.
  if (lostState_) return D3D_OK;
  MakeCurrent();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
  GLbitfield mask = AttachForBlit(GL_READ_FRAMEBUFFER, src);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, blitFbo_);
  AttachForBlit(GL_DRAW_FRAMEBUFFER, dst);
  glDisable(GL_SCISSOR_TEST);
  // GL accepts linear filtering for colour alone; a copy that includes depth or stencil must use
  // nearest.
  GLenum glFilter = (filter == D3DTEXF_LINEAR && mask == GL_COLOR_BUFFER_BIT) ? GL_LINEAR : GL_NEAREST;
  glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, mask, glFilter);
  framebufferDirty_ = true;
  ChangeStates(kScissorTestState);
  return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

// Fills by a clear limited with the scissor rectangle, so no shader or vertex data is involved.
HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  auto* s = dynamic_cast<SurfaceImpl*>(surface);
  if (!s || s->info()->depth || s->desc().Pool != D3DPOOL_DEFAULT || !s->glTexture()) return D3DERR_INVALIDCALL;
  RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(s->desc().Width), static_cast<LONG>(s->desc().Height)};
  if (!ValidRect(r, s->desc())) return D3DERR_INVALIDCALL;
  if (lostState_) return D3D_OK;
  MakeCurrent();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, blitFbo_);
  AttachForBlit(GL_DRAW_FRAMEBUFFER, s);
  // Which buffers are drawn to is part of each framebuffer's own state, so this does not disturb
  // drawFbo_.
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glEnable(GL_SCISSOR_TEST);
  glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
  // A clear obeys the colour mask, and a mask left over from a draw would leave channels unfilled.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  float c[4];
  ColorToFloats(color, c);
  glClearBufferfv(GL_COLOR, 0, c);
  framebufferDirty_ = true;
  // Scissor and colour mask were changed behind the render states, so they have to be applied
  // again before the next draw.
  ChangeStates(kScissorTestState | kScissorRectState | kColorMaskState);
  return D3D_OK;
}

// ---- targets ----

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget) {
  if (index >= 4) return D3DERR_INVALIDCALL;
  // A null argument gives a null s as well, so the next line must tell an emptied slot from an
  // object that is not one of this library's surfaces.
  auto* s = dynamic_cast<SurfaceImpl*>(renderTarget);
  if (renderTarget && (!s || !(s->desc().Usage & D3DUSAGE_RENDERTARGET))) return D3DERR_INVALIDCALL;
  // Target 0 can be replaced but not removed.
  if (index == 0 && !s) return D3DERR_INVALIDCALL;
  // No reference is taken; Forget empties the slot when the surface goes away.
  renderTargets_[index] = s;
  framebufferDirty_ = true;
  if (index == 0) {
    // A new first target resets viewport and scissor to its size.
    viewport_ = {0, 0, s->desc().Width, s->desc().Height, 0.0f, 1.0f};
    scissor_ = {0, 0, static_cast<LONG>(s->desc().Width), static_cast<LONG>(s->desc().Height)};
    ChangeStates(kViewportState | kScissorRectState);
  }
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget) {
  if (index >= 4 || !renderTarget) return D3DERR_INVALIDCALL;
  *renderTarget = renderTargets_[index];
  // An empty slot leaves null in the out pointer and returns an error, without touching a
  // reference count.
  if (!*renderTarget) return D3DERR_NOTFOUND;
  (*renderTarget)->AddRef();
  return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* depthStencil) {
  auto* s = dynamic_cast<SurfaceImpl*>(depthStencil);
  if (depthStencil && (!s || !(s->desc().Usage & D3DUSAGE_DEPTHSTENCIL))) return D3DERR_INVALIDCALL;
  // Null is allowed and unbinds depth; Clear then refuses the depth and stencil flags.
  depthStencil_ = s;
  framebufferDirty_ = true;
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** depthStencil) {
  if (!depthStencil) return D3DERR_INVALIDCALL;
  *depthStencil = depthStencil_;
  if (!*depthStencil) return D3DERR_NOTFOUND;
  (*depthStencil)->AddRef();
  return D3D_OK;
}

// Brings drawFbo_ in line with the bound surfaces, once after any number of changes. Clear calls
// it, and code that binds another draw framebuffer sets framebufferDirty_ to get it back.
void Device::ApplyFramebuffer() {
  if (!framebufferDirty_) return;
  framebufferDirty_ = false;
  // The render target's height is a uniform.
  ++uniformEpoch_;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
  GLenum buffers[4];
  for (int i = 0; i < 4; ++i) {
    SurfaceImpl* s = renderTargets_[i];
    GLenum att = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
    if (s && s->glTexture()) {
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, att, s->glTarget(), s->glTexture(), static_cast<GLint>(s->level()));
      buffers[i] = att;
    } else {
      // An empty slot is detached explicitly, or the surface of an earlier setup would stay
      // attached.
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, att, GL_TEXTURE_2D, 0, 0);
      buffers[i] = GL_NONE;
    }
  }
  // Pixel shader output i goes to slot i even when slots before it are empty, because those hold
  // GL_NONE and are not closed up.
  glDrawBuffers(4, buffers);
  // Both depth and stencil are detached first. Going from a format with stencil to one without
  // would otherwise leave the old surface as the stencil attachment.
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  if (depthStencil_ && depthStencil_->glTexture()) {
    GLenum att = depthStencil_->info()->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, att, depthStencil_->glTarget(), depthStencil_->glTexture(),
                           static_cast<GLint>(depthStencil_->level()));
  }
  GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) LogRefusal("render targets do not form a complete framebuffer");
}

// ---- scenes and clears ----

HRESULT Device::BeginScene() {
  // Scenes do not nest; the flag is cleared by EndScene and by a successful Reset.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  if (!lostState_) {
    // The flush sends the scene's commands on their way without waiting for them to finish.
    MakeCurrent();
    glFlush();
  }
  return D3D_OK;
}

// Clears the bound targets inside the viewport, either completely or in the given rectangles.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if ((count && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_) return D3DERR_INVALIDCALL;
  // depthStencil_ is non-null here: the line before has refused a stencil clear without a surface.
  if ((flags & D3DCLEAR_STENCIL) && !depthStencil_->info()->stencil) return D3DERR_INVALIDCALL;
  if (lostState_) return D3D_OK;
  MakeCurrent();
  // Must come before the clear, as the bound framebuffer may be another one after a copy or
  // Present.
  ApplyFramebuffer();
  GLbitfield bits = 0;
  if (flags & D3DCLEAR_TARGET) {
    float c[4];
    ColorToFloats(color, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
    // GL clears obey the write masks, while a Direct3D clear ignores the render states for depth
    // writes, stencil mask and colour writes. Each mask is therefore opened here.
    glDepthMask(GL_TRUE);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_STENCIL) {
    glClearStencil(static_cast<GLint>(stencil & 0xFF));
    glStencilMask(0xFF);
    bits |= GL_STENCIL_BUFFER_BIT;
  }
  // Hands the masks and the scissor back to the render states, including those that this call
  // turned on only to clear.
  ChangeStates(kColorMaskState | kDepthWriteState | kStencilState | kScissorTestState | kScissorRectState);
  if (!bits) return D3D_OK;
  // A clear covers the viewport, cut by the scissor rectangle when that is on.
  LONG x0 = static_cast<LONG>(viewport_.X), y0 = static_cast<LONG>(viewport_.Y);
  LONG x1 = x0 + static_cast<LONG>(viewport_.Width), y1 = y0 + static_cast<LONG>(viewport_.Height);
  if (renderStates_[D3DRS_SCISSORTESTENABLE]) {
    x0 = std::max(x0, scissor_.left);
    y0 = std::max(y0, scissor_.top);
    x1 = std::min(x1, scissor_.right);
    y1 = std::min(y1, scissor_.bottom);
  }
  glEnable(GL_SCISSOR_TEST);
  // Cuts a rectangle to the area found above and skips it when nothing is left. With a viewport
  // 640 wide, x from 600 to 700 is cleared from 600 to 640. The top row is GL row 0, so y needs no
  // conversion.
  auto clearRect = [&](LONG a0, LONG b0, LONG a1, LONG b1) {
    a0 = std::max(a0, x0);
    b0 = std::max(b0, y0);
    a1 = std::min(a1, x1);
    b1 = std::min(b1, y1);
    if (a0 >= a1 || b0 >= b1) return;
    glScissor(a0, b0, a1 - a0, b1 - b0);
    glClear(bits);
  };
  if (count == 0) {
    clearRect(x0, y0, x1, y1);
  } else {
    for (DWORD i = 0; i < count; ++i) clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  }
  return D3D_OK;
}

// ---- simple state ----

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  transforms_[state] = *matrix;
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  auto it = transforms_.find(state);
  if (it != transforms_.end()) {
    *matrix = it->second;
  } else {
    // A transform that has not been set reads back as the identity matrix.
    std::memset(matrix, 0, sizeof(*matrix));
    matrix->_11 = matrix->_22 = matrix->_33 = matrix->_44 = 1.0f;
  }
  return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  if (!viewport || viewport->Width == 0 || viewport->Height == 0 || viewport->MinZ < 0.0f || viewport->MaxZ > 1.0f ||
      viewport->X > 16384 || viewport->Y > 16384 || viewport->Width > 16384 || viewport->Height > 16384)
    return D3DERR_INVALIDCALL;
  viewport_ = *viewport;
  ChangeStates(kViewportState);
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = viewport_;
  return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
  if (index >= 6 || !plane) return D3DERR_INVALIDCALL;
  // Compared byte by byte, so setting the same plane again causes no new uniform upload.
  if (std::memcmp(clipPlanes_[index], plane, sizeof(clipPlanes_[index])) != 0) {
    std::memcpy(clipPlanes_[index], plane, sizeof(clipPlanes_[index]));
    ++clipGeneration_;
    ++uniformEpoch_;
  }
  return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
  if (index >= 6 || !plane) return D3DERR_INVALIDCALL;
  std::memcpy(plane, clipPlanes_[index], sizeof(clipPlanes_[index]));
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (state >= D3DRS_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = renderStates_[state];
  return D3D_OK;
}

// Maps Direct3D's sampler numbers to one dense range: the pixel samplers first, then the four
// vertex texture samplers, so D3DVERTEXTEXTURESAMPLER2 becomes kStages + 2. Other numbers give -1,
// which callers must check before indexing.
int Device::SamplerIndex(DWORD sampler) const {
  if (sampler < kStages) return static_cast<int>(sampler);
  if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler <= D3DVERTEXTEXTURESAMPLER3)
    return static_cast<int>(kStages + (sampler - D3DVERTEXTEXTURESAMPLER0));
  return -1;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  int slot = SamplerIndex(stage);
  if (slot < 0) return D3DERR_INVALIDCALL;
  return HandOut(textures_[slot], texture);
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  int slot = SamplerIndex(stage);
  if (slot < 0) return D3DERR_INVALIDCALL;
  TextureObject* object = texture ? dynamic_cast<TextureObject*>(texture) : nullptr;
  if (texture && !object) return D3DERR_INVALIDCALL;
  // Textures in the system and scratch pools are only copy sources and cannot be sampled.
  if (object && object->core().pool() != D3DPOOL_DEFAULT && object->core().pool() != D3DPOOL_MANAGED)
    return D3DERR_INVALIDCALL;
  // The interface pointer is for GetTexture and the core for GL work; both must change together,
  // as in Forget.
  textures_[slot] = texture;
  textureCores_[slot] = object ? &object->core() : nullptr;
  texturesDirty_ |= 1u << slot;
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (stage >= 8 || type >= D3DTSS_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = textureStageStates_[stage][type];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  // Kept for Get only: the fixed-function texture stages are not drawn with.
  if (stage >= 8 || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
  textureStageStates_[stage][type] = value;
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  int slot = SamplerIndex(sampler);
  if (slot < 0 || type >= D3DSAMP_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = samplerStates_[slot].values[type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  int slot = SamplerIndex(sampler);
  if (slot < 0 || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
  // Only a real change marks the sampler, so applying the same states repeatedly costs nothing in
  // GL.
  if (samplerStates_[slot].values[type] != value) {
    samplerStates_[slot].values[type] = value;
    samplersDirty_ |= 1u << slot;
  }
  return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* numPasses) {
  if (numPasses) *numPasses = 1;
  return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
  // Equal edges are accepted and give an empty rectangle; only reversed ones are refused.
  if (!rect || rect->left > rect->right || rect->top > rect->bottom) return D3DERR_INVALIDCALL;
  scissor_ = *rect;
  ChangeStates(kScissorRectState);
  return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  *rect = scissor_;
  return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
  VertexDeclaration* old = declaration_;
  if (FAILED(Bind(decl, declaration_))) return D3DERR_INVALIDCALL;
  // A declaration and a vertex format exclude each other, so setting one clears the other.
  fvf_ = 0;
  if (declaration_ != old) attributesDirty_ = true;
  return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) { return HandOut(declaration_, decl); }

HRESULT Device::SetFVF(DWORD fvf) {
  // Flexible vertex formats feed the fixed-function pipeline, which this
  // device does not draw with; the value is kept for GetFVF.
  fvf_ = fvf;
  // A format of 0 leaves the declaration alone; any other value replaces it.
  if (fvf && declaration_) {
    declaration_ = nullptr;
    attributesDirty_ = true;
  }
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = fvf_;
  return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* data, UINT offset, UINT stride) {
  if (stream >= kStreams) return D3DERR_INVALIDCALL;
  Stream& s = streams_[stream];
  // Copied before Bind changes it, so that setting the same stream again does not mark the
  // attributes.
  Stream old = s;
  if (FAILED(Bind(data, s.buffer))) return D3DERR_INVALIDCALL;
  s.offset = offset;
  s.stride = stride;
  if (s.buffer != old.buffer || s.offset != old.offset || s.stride != old.stride) attributesDirty_ = true;
  return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** data, UINT* offset, UINT* stride) {
  if (stream >= kStreams || !data || !offset || !stride) return D3DERR_INVALIDCALL;
  *data = streams_[stream].buffer;
  // An empty stream hands out null and still counts as success.
  if (*data) (*data)->AddRef();
  *offset = streams_[stream].offset;
  *stride = streams_[stream].stride;
  return D3D_OK;
}

HRESULT Device::SetStreamSourceFreq(UINT stream, UINT setting) {
  if (stream >= kStreams) return D3DERR_INVALIDCALL;
  // A stream carries either indexed or per-instance data, and stream 0 cannot be the per-instance
  // one.
  if ((setting & D3DSTREAMSOURCE_INDEXEDDATA) && (setting & D3DSTREAMSOURCE_INSTANCEDATA)) return D3DERR_INVALIDCALL;
  if (stream == 0 && (setting & D3DSTREAMSOURCE_INSTANCEDATA)) return D3DERR_INVALIDCALL;
  // The divisors follow the instance-data flag.
  if ((streams_[stream].freq ^ setting) & D3DSTREAMSOURCE_INSTANCEDATA) attributesDirty_ = true;
  // A change of the count alone is stored without marking the attributes, as the divisors do not
  // depend on it.
  streams_[stream].freq = setting;
  return D3D_OK;
}

HRESULT Device::GetStreamSourceFreq(UINT stream, UINT* setting) {
  if (stream >= kStreams || !setting) return D3DERR_INVALIDCALL;
  *setting = streams_[stream].freq;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices) { return Bind(indices, indices_); }

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indices) { return HandOut(indices_, indices); }

// ---- constants ----

namespace {

// Stores float registers and records which of them changed, so that an upload can be limited to
// those.
template <size_t N>
HRESULT SetFloats(ConstantBank<N>& bank, UINT start, const float* data, UINT count) {
  // Written as a subtraction so that a huge count cannot overflow start + count and slip past the
  // check. The order matters: N - start is valid only once start <= N is known.
  if (!data || start > N || count > N - start) return D3DERR_INVALIDCALL;
  // The same values again (a material applied once more) change nothing.
  // Register by register: a fixed 16-byte compare is inlined, a call to
  // memcmp for one register cost more than the rest of the set.
  UINT i = 0;
  while (i < count && std::memcmp(bank.floats[start + i], data + 4 * i, sizeof(bank.floats[0])) == 0) ++i;
  if (i == count) return D3D_OK;
  // The leading registers that kept their values need not be sent again.
  const UINT first = start + i;
  // With start 4, count 3 and only the first register unchanged, i is 1 and first is 5, so
  // registers 5 and 6 are copied and stamped. Later registers are not compared, so an unchanged
  // one after a changed one is stamped too.
  std::memcpy(bank.floats[first], data + 4 * i, sizeof(bank.floats[0]) * (count - i));
  uint64_t generation = ++bank.floatGeneration;
  std::fill(bank.floatStamps + first, bank.floatStamps + start + count, generation);
  // Widens one half-open range, changedFrom up to but not including changedTo, over all changes.
  // Two distant sets also cover the registers between them, whose stamps stay old.
  bank.changedFrom = std::min<uint32_t>(bank.changedFrom, first);
  bank.changedTo = std::max<uint32_t>(bank.changedTo, start + count);
  return D3D_OK;
}

// Serves both float and integer registers: M is the number of components of one register, so count
// is in registers and not in values.
template <class T, size_t N, size_t M>
HRESULT GetRegisters(const T (&bank)[N][M], UINT start, T* data, UINT count) {
  if (!data || start > N || count > N - start) return D3DERR_INVALIDCALL;
  std::memcpy(data, bank[start], sizeof(T) * M * count);
  return D3D_OK;
}

// There are 16 integer registers of four values each. A set raises the generation even when the
// values are the same.
template <size_t N>
HRESULT SetInts(ConstantBank<N>& bank, UINT start, const int* data, UINT count) {
  if (!data || start > 16 || count > 16 - start) return D3DERR_INVALIDCALL;
  std::memcpy(bank.ints[start], data, sizeof(int) * 4 * count);
  ++bank.intGeneration;
  return D3D_OK;
}

template <size_t N>
HRESULT SetBools(ConstantBank<N>& bank, UINT start, const BOOL* data, UINT count) {
  if (!data || start > 16 || count > 16 - start) return D3DERR_INVALIDCALL;
  // Any non-zero value is stored as TRUE, so reading back gives 1 where 5 was set.
  for (UINT i = 0; i < count; ++i) bank.bools[start + i] = data[i] ? TRUE : FALSE;
  ++bank.boolGeneration;
  return D3D_OK;
}

// Booleans are one value per register, so the template for two-dimensional banks does not fit
// them.
HRESULT GetBools(const BOOL (&bank)[16], UINT start, BOOL* data, UINT count) {
  if (!data || start > 16 || count > 16 - start) return D3DERR_INVALIDCALL;
  std::memcpy(data, bank + start, sizeof(BOOL) * count);
  return D3D_OK;
}

}  // namespace

// The epoch is raised before the arguments are checked, so a refused or repeated set raises it
// too. The generations and stamps in the bank tell more exactly what changed. The setters below
// work alike, each on the bank of its stage.
HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  ++uniformEpoch_;
  return SetFloats(vsConstants_, start, data, count);
}
HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
  return GetRegisters(vsConstants_.floats, start, data, count);
}
HRESULT Device::SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
  ++uniformEpoch_;
  return SetInts(vsConstants_, start, data, count);
}
HRESULT Device::GetVertexShaderConstantI(UINT start, int* data, UINT count) {
  return GetRegisters(vsConstants_.ints, start, data, count);
}
HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
  ++uniformEpoch_;
  return SetBools(vsConstants_, start, data, count);
}
HRESULT Device::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) {
  return GetBools(vsConstants_.bools, start, data, count);
}
HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  ++uniformEpoch_;
  return SetFloats(psConstants_, start, data, count);
}
HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
  return GetRegisters(psConstants_.floats, start, data, count);
}
HRESULT Device::SetPixelShaderConstantI(UINT start, const int* data, UINT count) {
  ++uniformEpoch_;
  return SetInts(psConstants_, start, data, count);
}
HRESULT Device::GetPixelShaderConstantI(UINT start, int* data, UINT count) {
  return GetRegisters(psConstants_.ints, start, data, count);
}
HRESULT Device::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) {
  ++uniformEpoch_;
  return SetBools(psConstants_, start, data, count);
}
HRESULT Device::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) {
  return GetBools(psConstants_.bools, start, data, count);
}

}  // namespace d3d9gl

namespace d3d9compat {
void DetachContext(IDirect3DDevice9* device) {
  // A null pointer or a device of another class fails the cast, and nothing happens.
  if (auto* d = dynamic_cast<d3d9gl::Device*>(device)) d->DetachContext();
}
}  // namespace d3d9compat
