#pragma once
// The device: one SDL window with a GL 3.3 core context. Drawing goes into
// framebuffer objects whose row 0 is Direct3D's top row; Present blits the
// back buffer to the window upside down.

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Objects.h"

namespace d3d9gl {

class Direct3D9;

// One stage's constants in a linked program and what its uniforms hold.
struct StageUniforms {
  GLint floats = -1, ints = -1, bools = -1;
  uint32_t floatCount = 0, intCount = 0, boolCount = 0;
  // Register i of the float array sits at location floats + i (true on
  // every driver seen; without it the array goes whole).
  bool floatsByRange = false;
  uint64_t sentFloats = 0, sentInts = 0, sentBools = 0;  // bank generations sent
};

struct Program {
  GLuint program = 0;
  StageUniforms vs, ps;
  GLint rtHeight = -1, alphaFunc = -1, alphaRef = -1, clipPlanes = -1;
  bool pointSize = false;  // the vertex shader writes the point size
  // The draw-time uniforms as last sent.
  float sentRtHeight = -1.0f, sentAlphaRef = -1.0f;
  GLint sentAlphaFunc = -1;
  uint64_t sentClipPlanes = 0;
  // The device's uniform epoch this program was last brought up to.
  uint64_t sentEpoch = 0;
};

// A stage's constant registers. Each float register keeps the generation of
// its last change; the range changed since `current` (the program last
// brought up to date) was sent is kept too, so that the common case of one
// program and a few registers changed sends only those.
template <size_t N>
struct ConstantBank {
  float floats[N][4] = {};
  int ints[16][4] = {};
  BOOL bools[16] = {};
  uint64_t floatStamps[N] = {};
  uint64_t floatGeneration = 1, intGeneration = 1, boolGeneration = 1;
  const StageUniforms* current = nullptr;
  uint32_t changedFrom = N, changedTo = 0;
};

class Device final : public RefCounted<IDirect3DDevice9> {
 public:
  Device(Direct3D9* parent, UINT adapter, HWND focus, DWORD behavior);
  ~Device() override;
  HRESULT Init(D3DPRESENT_PARAMETERS& params);

  // Makes the context current on the calling thread.
  void MakeCurrent();
  void Forget(SurfaceImpl* surface);
  void Forget(TextureCore* texture);
  void Forget(BufferCore* buffer);
  void ForgetShader(uint64_t id);
  void Forget(VertexDeclaration* declaration);
  void CountDefaultPool(int delta) { defaultPoolObjects_ += delta; }
  bool lost() const { return lostState_ != 0; }
  uint64_t NextId() { return ++nextId_; }
  void BindTextureForUpload(GLenum target, GLuint texture);
  GLuint readFramebuffer();

  // IDirect3DDevice9
  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override { return 512u << 20; }
  // Managed resources live in GL and their memory copy: nothing to evict.
  HRESULT EvictManagedResources() override { return D3D_OK; }
  HRESULT GetDirect3D(IDirect3D9** d3d) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
  // Stand-ins: the system cursor is shown (ShowCursor); no cursor image is
  // drawn and the position is the mouse's.
  HRESULT SetCursorProperties(UINT, UINT, IDirect3DSurface9*) override { return D3D_OK; }
  void SetCursorPosition(int, int, DWORD) override {}
  BOOL ShowCursor(BOOL show) override;
  UINT GetNumberOfSwapChains() override { return 1; }
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                  const RGNDATA* dirtyRegion) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT GetRasterStatus(UINT, D3DRASTER_STATUS* status) override;
  // Stand-ins: there is no dialog-box mode, and a gamma ramp is not applied
  // (GetGammaRamp always answers the identity ramp).
  HRESULT SetDialogBoxMode(BOOL) override { return D3D_OK; }
  void SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP*) override {}
  void GetGammaRamp(UINT, D3DGAMMARAMP* ramp) override;

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
  HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* sharedHandle) override;
  HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, HANDLE* sharedHandle) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             HANDLE* sharedHandle) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                             DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                    HANDLE* sharedHandle) override;
  HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                        const POINT* destPoint) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) override;
  HRESULT GetFrontBufferData(UINT, IDirect3DSurface9*) override { return D3DERR_INVALIDCALL; }
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* depthStencil) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** depthStencil) override;

  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetClipPlane(DWORD index, const float* plane) override;
  HRESULT GetClipPlane(DWORD index, float* plane) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT ValidateDevice(DWORD* numPasses) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT GetScissorRect(RECT* rect) override;
  // Vertices are always processed by GL: the request is accepted and ignored.
  HRESULT SetSoftwareVertexProcessing(BOOL) override { return D3D_OK; }
  BOOL GetSoftwareVertexProcessing() override { return FALSE; }

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                               UINT startIndex, UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                          UINT vertexStride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices, UINT primitiveCount,
                                 const void* indexData, D3DFORMAT indexFormat, const void* vertexData,
                                 UINT vertexStride) override;

  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
  HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) override;
  HRESULT GetVertexShaderConstantI(UINT start, int* data, UINT count) override;
  HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override;
  HRESULT GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* data, UINT offset, UINT stride) override;
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** data, UINT* offset, UINT* stride) override;
  HRESULT SetStreamSourceFreq(UINT stream, UINT setting) override;
  HRESULT GetStreamSourceFreq(UINT stream, UINT* setting) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override;
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override;
  HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count) override;
  HRESULT GetPixelShaderConstantI(UINT start, int* data, UINT count) override;
  HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override;
  HRESULT GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) override;
  HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

  void MarkLost();
  void DetachContext();
  // The program object's hook for the window's size after a mode change.
  SDL_Window* window() const { return window_; }

 private:
  static constexpr UINT kStages = 16;
  static constexpr UINT kVertexStages = 4;
  static constexpr UINT kSamplers = kStages + kVertexStages;
  static constexpr UINT kStreams = 16;
  static constexpr UINT kVsFloat = 256, kPsFloat = 224;

  // Render states by the GL calls that send them (statesDirty_).
  enum StateGroup : uint32_t {
    kViewportState = 1u << 0,
    kDepthTestState = 1u << 1,
    kDepthFuncState = 1u << 2,
    kDepthWriteState = 1u << 3,
    kStencilTestState = 1u << 4,
    kStencilState = 1u << 5,  // functions, operations and masks of both faces
    kCullState = 1u << 6,
    kFillState = 1u << 7,
    kBlendTestState = 1u << 8,
    kBlendState = 1u << 9,  // factors and operations
    kBlendColorState = 1u << 10,
    kColorMaskState = 1u << 11,
    kScissorTestState = 1u << 12,
    kScissorRectState = 1u << 13,
    kDepthBiasState = 1u << 14,
    kClipPlaneState = 1u << 15,
    kPointSizeState = 1u << 16,
  };
  static uint32_t StateGroups(DWORD state);

  struct Stream {
    VertexBuffer* buffer = nullptr;
    UINT offset = 0, stride = 0, freq = 1;
  };
  struct SamplerStates {
    DWORD values[D3DSAMP_COUNT] = {};
  };
  // An attribute the vertex shader reads and the declaration's element that
  // feeds it (null: none does, the attribute reads (0, 0, 0, 1)).
  struct ShaderAttribute {
    GLuint location;
    const D3DVERTEXELEMENT9* element;
  };

  HRESULT CreateBackBuffers(const D3DPRESENT_PARAMETERS& params);
  void ReleaseBackBuffers();
  void SetDefaultStates();
  void ApplyFramebuffer();
  void ApplyRenderStates();
  void ApplySamplers();
  bool PrepareDraw();
  Program* GetProgram();
  void UploadConstants(Program& program);
  // lastVertex: the highest vertex a non-instanced stream is read at.
  bool BindAttributes(int64_t lastVertex, UINT& instances);
  void SetAttributePointers();
  void BindUserAttributes(UINT stride);
  void ResolveAttributes(bool streamZeroOnly);
  void FindStreamLimits();
  void EnableAttributes(uint32_t locations);
  void BindElementBuffer(GLuint buffer);
  void ChangeStates(uint32_t groups) { statesDirty_ |= groups; }
  // Everything is sent again at the next draw.
  void DirtyAll();
  int SamplerIndex(DWORD sampler) const;
  // What a draw answers once GL has it (its error flags in checked builds).
  HRESULT DrawResult();

  Direct3D9* parent_;
  UINT adapter_;
  HWND focus_;
  DWORD behavior_;
  D3DPRESENT_PARAMETERS params_{};
  SDL_Window* window_ = nullptr;
  bool ownWindow_ = false;
  // The window's place while it is full screen, given back when it leaves.
  bool fullscreen_ = false;
  SDL_Rect windowedRect_{0, 0, 0, 0};
  SDL_GLContext context_ = nullptr;
  std::thread::id currentThread_{};
  uint64_t nextId_ = 0;
  int lostState_ = 0;  // 0 fine, 1 lost, 2 not reset
  int defaultPoolObjects_ = 0;
  bool inScene_ = false;
  bool hasAnisotropy_ = false;

  GLuint drawFbo_ = 0, readFbo_ = 0, blitFbo_ = 0, vao_ = 0, upBuffer_ = 0, upIndexBuffer_ = 0;
  GLuint samplerObjects_[kSamplers] = {};
  SurfaceImpl* backBuffer_ = nullptr;
  SurfaceImpl* autoDepth_ = nullptr;
  SurfaceImpl* renderTargets_[4] = {};
  SurfaceImpl* depthStencil_ = nullptr;

  // What the next draw sends again. The draw framebuffer's binding and
  // attachments go together: whatever binds another draw framebuffer sets
  // framebufferDirty_. Whatever else sets GL state that a state group sends
  // (clears, copies, Present) marks the groups it touched.
  bool framebufferDirty_ = true;
  uint32_t statesDirty_ = ~0u;
  uint32_t samplersDirty_ = ~0u, texturesDirty_ = ~0u;  // one bit a sampler
  bool programDirty_ = true;
  bool attributesDirty_ = true;
  // Moves on with whatever a draw's uniforms are made from (constants,
  // alpha test, clip planes, render target size): a program sent at the
  // current epoch needs nothing sent.
  uint64_t uniformEpoch_ = 1;
  // The highest vertex and instance the bound streams hold for every
  // attribute read (-1: none), found when the attributes are resolved, so
  // that a draw's bounds check is two comparisons. Attributes after an
  // unbound stream are not counted: the draw fails on that stream first.
  int64_t vertexLimit_ = -1, instanceLimit_ = -1;
  bool unboundStream_ = false;
  // GL's state as the device last set it.
  Program* program_ = nullptr;  // for the bound shader pair
  GLuint usedProgram_ = 0;
  int programPointSize_ = -1;  // -1 unknown
  uint32_t enabledAttributes_ = 0;
  GLuint elementBuffer_ = 0;
  GLenum unitTargets_[kSamplers] = {};  // what each texture unit has bound
  std::vector<ShaderAttribute> attributes_;

  DWORD renderStates_[D3DRS_COUNT] = {};
  SamplerStates samplerStates_[kSamplers];
  IDirect3DBaseTexture9* textures_[kSamplers] = {};
  TextureCore* textureCores_[kSamplers] = {};
  DWORD textureStageStates_[8][D3DTSS_COUNT] = {};
  D3DVIEWPORT9 viewport_{};
  RECT scissor_{};
  float clipPlanes_[6][4] = {};
  uint64_t clipGeneration_ = 1;
  std::map<DWORD, D3DMATRIX> transforms_;

  Stream streams_[kStreams];
  IndexBuffer* indices_ = nullptr;
  VertexDeclaration* declaration_ = nullptr;
  DWORD fvf_ = 0;
  VertexShader* vertexShader_ = nullptr;
  PixelShader* pixelShader_ = nullptr;
  ConstantBank<kVsFloat> vsConstants_;
  ConstantBank<kPsFloat> psConstants_;
  Query* activeOcclusion_ = nullptr;
  std::map<std::pair<uint64_t, uint64_t>, Program> programs_;
  GLuint fallbackPixel_ = 0;
  bool cursorShown_ = true;
  friend class Query;

 public:
  void SetActiveOcclusion(Query* query) { activeOcclusion_ = query; }
  Query* activeOcclusion() const { return activeOcclusion_; }
};

class Direct3D9 final : public RefCounted<IDirect3D9> {
 public:
  Direct3D9();
  ~Direct3D9() override;
  bool ok() const { return videoReady_; }

  HRESULT RegisterSoftwareDevice(void*) override { return D3DERR_INVALIDCALL; }
  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override;
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                          BOOL windowed) override;
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) override;
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
                                 D3DFORMAT depthStencilFormat) override;
  HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                      D3DFORMAT targetFormat) override;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
  HMONITOR GetAdapterMonitor(UINT) override { return nullptr; }
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** returnedDevice) override;

 private:
  struct Mode {
    UINT width, height, refresh;
  };
  std::vector<Mode> modes_;
  bool videoReady_ = false;
};

// Direct3D 9 logs its refusals; so does this device (to stderr, once per text).
void LogRefusal(const std::string& text);
void PinDriverModules();

}  // namespace d3d9gl
