/*
 * Declares the abstract interfaces a Direct3D 9 program is compiled against; the behaviour is in
 * the classes that implement them. Direct3DCreate9 gives the root object, its CreateDevice gives
 * the device, and the device makes the buffers, textures, shaders and queries and holds the state
 * its draw calls use. Results come back through out parameters, with an HRESULT for success or
 * failure. The methods are pure virtual, so callers and implementers must be built with the same
 * declaration order.
 */
#pragma once
// Direct3D 9 interfaces served by compat/d3d9 on OpenGL 3.3 core.
//
// The window handles (HWND) taken by CreateDevice, Present and the
// presentation parameters are SDL_Window pointers. A device created with no
// window makes a hidden window of its own (tests run it offscreen).
// Objects are reference counted as in COM: every Create/Get that hands out
// an interface adds a reference that the caller releases.

#include "d3d9caps.h"
#include "d3d9types.h"

// Declared ahead because the interfaces name each other: a resource returns its device, and the
// device creates resources.
struct IDirect3D9;
struct IDirect3DDevice9;
struct IDirect3DResource9;
struct IDirect3DBaseTexture9;
struct IDirect3DTexture9;
struct IDirect3DCubeTexture9;
struct IDirect3DVolumeTexture9;
struct IDirect3DSurface9;
struct IDirect3DVolume9;
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;
struct IDirect3DVertexDeclaration9;
struct IDirect3DVertexShader9;
struct IDirect3DPixelShader9;
struct IDirect3DQuery9;
struct IDirect3DSwapChain9;
struct IDirect3DStateBlock9;

using LPDIRECT3D9 = IDirect3D9*;
using LPDIRECT3DDEVICE9 = IDirect3DDevice9*;
using LPDIRECT3DBASETEXTURE9 = IDirect3DBaseTexture9*;
using LPDIRECT3DTEXTURE9 = IDirect3DTexture9*;
using LPDIRECT3DCUBETEXTURE9 = IDirect3DCubeTexture9*;
using LPDIRECT3DVOLUMETEXTURE9 = IDirect3DVolumeTexture9*;
using LPDIRECT3DSURFACE9 = IDirect3DSurface9*;
using LPDIRECT3DVERTEXBUFFER9 = IDirect3DVertexBuffer9*;
using LPDIRECT3DINDEXBUFFER9 = IDirect3DIndexBuffer9*;
using LPDIRECT3DVERTEXDECLARATION9 = IDirect3DVertexDeclaration9*;
using LPDIRECT3DVERTEXSHADER9 = IDirect3DVertexShader9*;
using LPDIRECT3DPIXELSHADER9 = IDirect3DPixelShader9*;
using LPDIRECT3DQUERY9 = IDirect3DQuery9*;

// Answers questions about an adapter before a device exists. The adapter argument is an index from
// 0 to GetAdapterCount() - 1.
struct IDirect3D9 : IUnknown {
  virtual HRESULT RegisterSoftwareDevice(void* initializeFunction) = 0;
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
  // Gives the bound for the mode argument of EnumAdapterModes, which runs from 0 to this count
  // minus 1 for the same adapter and format.
  virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
  virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) = 0;
  virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed) = 0;
  // The answer holds for the whole combination. A format may pass as a plain texture and fail with
  // render target usage, so ask with the usage and resource type that will be created.
  virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) = 0;
  // qualityLevels receives a count, and the quality passed on creation starts at 0: a count of 4
  // allows 0 to 3.
  virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                             BOOL windowed, D3DMULTISAMPLE_TYPE multiSample,
                                             DWORD* qualityLevels) = 0;
  // A colour format and a depth format that both pass on their own may still not work as a pair.
  virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) = 0;
  virtual HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                              D3DFORMAT targetFormat) = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
  // The presentation parameters are not const because the call may write back values that were
  // left at 0, such as the back buffer size of a windowed device.
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* presentationParameters,
                               IDirect3DDevice9** returnedDevice) = 0;
};

// The common base of surfaces, textures and buffers. GetType tells which derived interface a base
// pointer may be cast to.
struct IDirect3DResource9 : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) = 0;
  // size works both ways: the room in data on entry, and the stored or needed byte count on
  // return.
  virtual HRESULT GetPrivateData(REFGUID guid, void* data, DWORD* size) = 0;
  virtual HRESULT FreePrivateData(REFGUID guid) = 0;
  // Returns the priority that was set before, not an error code.
  virtual DWORD SetPriority(DWORD priority) = 0;
  virtual DWORD GetPriority() = 0;
  virtual void PreLoad() = 0;
  virtual D3DRESOURCETYPE GetType() = 0;
};

// The type SetTexture takes, so 2D, cube and volume textures go through the same binding call.
struct IDirect3DBaseTexture9 : IDirect3DResource9 {
  // Returns the earlier level. It sets the most detailed level that may be used, so a larger
  // number means a coarser texture.
  virtual DWORD SetLOD(DWORD lod) = 0;
  virtual DWORD GetLOD() = 0;
  virtual DWORD GetLevelCount() = 0;
  virtual HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) = 0;
  virtual D3DTEXTUREFILTERTYPE GetAutoGenFilterType() = 0;
  virtual void GenerateMipSubLevels() = 0;
};

// Level 0 is the largest, and each further level halves both sides, but not below 1. A 256 x 64
// texture has 9 levels, and level 7 is 2 x 1.
struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  // The surface stands for the level itself and is not a copy, so what is drawn or written through
  // it changes the texture.
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
  // A null rect locks the whole level. Step from row to row by the returned pitch, which may be
  // larger than width times pixel size; in block-compressed formats a row is a row of blocks.
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
  // Takes no level, because the rectangle is in level 0 coordinates; null marks the whole texture.
  // UpdateTexture uses these marks to choose what to copy.
  virtual HRESULT AddDirtyRect(const RECT* dirtyRect) = 0;
};

// Six square faces, each with its own chain of levels, so locking and unlocking must name the same
// face and level.
struct IDirect3DCubeTexture9 : IDirect3DBaseTexture9 {
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                           DWORD flags) = 0;
  virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
  virtual HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* dirtyRect) = 0;
};

// Depth is halved along with width and height: level 1 of 16 x 16 x 4 is 8 x 8 x 2.
struct IDirect3DVolumeTexture9 : IDirect3DBaseTexture9 {
  virtual HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) = 0;
  virtual HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volume) = 0;
  // Two pitches come back. The texel at x, y, z is z slice pitches plus y row pitches plus x texel
  // sizes from the start.
  virtual HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
  virtual HRESULT UnlockBox(UINT level) = 0;
  virtual HRESULT AddDirtyBox(const D3DBOX* dirtyBox) = 0;
};

struct IDirect3DSurface9 : IDirect3DResource9 {
  // A surface may belong to a texture or directly to the device, so the caller says by riid which
  // interface it expects and must handle a failure.
  virtual HRESULT GetContainer(REFIID riid, void** container) = 0;
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;
  // Pair it with ReleaseDC on the same surface; until then the surface is tied up by the device
  // context.
  virtual HRESULT GetDC(HDC* dc) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
};

// Derives from IUnknown and not from the resource base, which is why the private data methods are
// repeated here. It has no priority or type and cannot be passed as a resource.
struct IDirect3DVolume9 : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) = 0;
  virtual HRESULT GetPrivateData(REFGUID guid, void* data, DWORD* size) = 0;
  virtual HRESULT FreePrivateData(REFGUID guid) = 0;
  virtual HRESULT GetContainer(REFIID riid, void** container) = 0;
  virtual HRESULT GetDesc(D3DVOLUME_DESC* desc) = 0;
  virtual HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
  virtual HRESULT UnlockBox() = 0;
};

struct IDirect3DVertexBuffer9 : IDirect3DResource9 {
  // offset and size are in bytes, and 0 for both locks the whole buffer. With a stride of 32 the
  // third vertex starts at offset 64. The pointer is valid until Unlock.
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

struct IDirect3DIndexBuffer9 : IDirect3DResource9 {
  // Bytes here too, not indices: index 10 of a 16-bit buffer is at offset 20.
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

struct IDirect3DVertexDeclaration9 : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  // elements null: *count takes the element count including the end mark.
  virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) = 0;
};

// Holds the shader code alone. Constant registers belong to the device, so they stay set when
// another shader is bound.
struct IDirect3DVertexShader9 : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  // data null: *size takes the byte size of the function.
  virtual HRESULT GetFunction(void* data, UINT* size) = 0;
};

struct IDirect3DPixelShader9 : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  // Used in two steps like the vertex shader's: once with null data for the byte size, then with a
  // buffer of that size.
  virtual HRESULT GetFunction(void* data, UINT* size) = 0;
};

// Issue marks the end, and for some types also the beginning, of the commands to measure. The
// result comes later, so the caller asks GetData again while it returns S_FALSE.
struct IDirect3DQuery9 : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual D3DQUERYTYPE GetType() = 0;
  // The byte size of the result for this query type, which is the room GetData needs.
  virtual DWORD GetDataSize() = 0;
  virtual HRESULT Issue(DWORD issueFlags) = 0;
  // S_OK with the result, S_FALSE while it is not ready.
  virtual HRESULT GetData(void* data, DWORD size, DWORD getDataFlags) = 0;
};

struct IDirect3DDevice9 : IUnknown {
  // Tells whether the device can draw, is lost, or is ready for Reset. A program that finds it
  // lost waits and asks again before it calls Reset.
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual UINT GetAvailableTextureMem() = 0;
  virtual HRESULT EvictManagedResources() = 0;
  virtual HRESULT GetDirect3D(IDirect3D9** d3d) = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
  virtual HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) = 0;
  virtual HRESULT SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* cursorBitmap) = 0;
  virtual void SetCursorPosition(int x, int y, DWORD flags) = 0;
  virtual BOOL ShowCursor(BOOL show) = 0;
  virtual UINT GetNumberOfSwapChains() = 0;
  // Under Direct3D 9 rules the caller first releases what it made in the default pool, including
  // surfaces got from GetBackBuffer, and sets its device state again afterwards.
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) = 0;
  // Null rectangles present the whole back buffer to the whole window. With the discard swap
  // effect the back buffer's content is undefined afterwards, so the next frame must draw all of
  // it.
  virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                          const RGNDATA* dirtyRegion) = 0;
  virtual HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                                IDirect3DSurface9** surface) = 0;
  virtual HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) = 0;
  virtual HRESULT SetDialogBoxMode(BOOL enable) = 0;
  virtual void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) = 0;
  virtual void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) = 0;

  // levels 0 asks for the full chain down to 1 x 1, which is 9 levels for 256 x 256; 1 asks for a
  // texture without mip levels.
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) = 0;
  virtual HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                      D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                      HANDLE* sharedHandle) = 0;
  virtual HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** texture, HANDLE* sharedHandle) = 0;
  // length is in bytes. fvf may be 0 when a vertex declaration describes the layout.
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle) = 0;
  virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) = 0;
  // Gives a surface without a texture around it, so it can be drawn to and copied but not sampled.
  // To sample the result, create a texture with render target usage and take its level surface.
  virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                     DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                                     HANDLE* sharedHandle) = 0;
  virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                            D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                            BOOL discard, IDirect3DSurface9** surface, HANDLE* sharedHandle) = 0;
  // Uploads from a system memory surface to one in the default pool. The formats must match and
  // nothing is scaled.
  virtual HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                                const POINT* destPoint) = 0;
  // Copies the parts of the source marked dirty, so changes that were not marked may not arrive.
  virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) = 0;
  // The way back to the CPU: the destination is a system memory surface of the same size and
  // format, which can then be locked.
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) = 0;
  virtual HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination) = 0;
  // Copies and scales between surfaces in the default pool; a null rectangle means the whole
  // surface, and the filter matters when the sizes differ.
  virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                              const RECT* destRect, D3DTEXTUREFILTERTYPE filter) = 0;
  virtual HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** surface, HANDLE* sharedHandle) = 0;
  // Setting target 0 also resets the viewport to the whole new target, so a smaller viewport has
  // to be set after this call. Target 0 cannot be null, while null turns the other indices off.
  virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget) = 0;
  virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget) = 0;
  virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* depthStencil) = 0;
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** depthStencil) = 0;

  // Draw calls belong between BeginScene and EndScene, and the pairs do not nest.
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // With count 0 and null rects the whole viewport is cleared, not the whole target. flags choose
  // among colour, depth and stencil, and the values for parts not chosen are ignored.
  virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                        DWORD stencil) = 0;
  // Matrices for the fixed-function pipeline; a vertex shader gets its matrices through constant
  // registers instead.
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
  // plane is four floats. Setting it does not switch it on; that is a bit per plane in a render
  // state.
  virtual HRESULT SetClipPlane(DWORD index, const float* plane) = 0;
  virtual HRESULT GetClipPlane(DWORD index, float* plane) = 0;
  // Every state travels as a DWORD. Float states take the bits of the float and not its rounded
  // value: 1.0f is passed as 0x3F800000.
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) = 0;
  // Null unbinds the stage. Unbind a texture before rendering into it, since reading and writing
  // one texture in the same draw has no defined result.
  virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
  // Filter and address modes belong to the sampler and not to the texture, so they stay when
  // another texture is bound.
  virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
  virtual HRESULT ValidateDevice(DWORD* numPasses) = 0;
  // Has an effect while the scissor test render state is on.
  virtual HRESULT SetScissorRect(const RECT* rect) = 0;
  virtual HRESULT GetScissorRect(RECT* rect) = 0;
  virtual HRESULT SetSoftwareVertexProcessing(BOOL software) = 0;
  virtual BOOL GetSoftwareVertexProcessing() = 0;

  // Counts primitives, not vertices: 10 triangles read 30 vertices as a list and 12 as a strip.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
  // baseVertexIndex is added to each index read, so index 5 with base 100 fetches vertex 105.
  // minVertexIndex and numVertices describe the range of indices before the base is added.
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                       UINT numVertices, UINT startIndex, UINT primitiveCount) = 0;
  // Vertices come from the caller's memory instead of a buffer. Stream 0 is unset afterwards, so
  // set it again before the next buffered draw.
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                  UINT vertexStride) = 0;
  // Unsets the index buffer as well as stream 0.
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                         UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                         const void* vertexData, UINT vertexStride) = 0;

  // The array has no length argument and must end with the D3DDECL_END element.
  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                          IDirect3DVertexDeclaration9** declaration) = 0;
  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
  virtual HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) = 0;
  // A vertex format code and a vertex declaration set the same thing, so the later of the two
  // calls wins.
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  virtual HRESULT GetFVF(DWORD* fvf) = 0;
  // No length is passed; the end token in the code marks where it stops.
  virtual HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) = 0;
  // Null goes back to fixed-function vertex processing.
  virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
  virtual HRESULT GetVertexShader(IDirect3DVertexShader9** shader) = 0;
  // The count is in registers of four floats: start 4 and count 2 read 8 floats into c4 and c5.
  virtual HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) = 0;
  virtual HRESULT GetVertexShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) = 0;
  virtual HRESULT SetVertexShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount) = 0;
  virtual HRESULT GetVertexShaderConstantI(UINT startRegister, int* data, UINT vector4iCount) = 0;
  // Here a register is a single BOOL, so count 3 reads three values and not twelve.
  virtual HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* data, UINT boolCount) = 0;
  virtual HRESULT GetVertexShaderConstantB(UINT startRegister, BOOL* data, UINT boolCount) = 0;
  // offsetInBytes is where vertex 0 begins and stride is the distance to the next one, which lets
  // several meshes share a buffer.
  virtual HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                                  UINT stride) = 0;
  virtual HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                                  UINT* stride) = 0;
  // Used for instancing: one setting repeats the indexed data, another steps a stream once per
  // instance. The setting stays until changed, so put it back to 1 for ordinary draws.
  virtual HRESULT SetStreamSourceFreq(UINT streamNumber, UINT setting) = 0;
  virtual HRESULT GetStreamSourceFreq(UINT streamNumber, UINT* setting) = 0;
  virtual HRESULT SetIndices(IDirect3DIndexBuffer9* indexData) = 0;
  virtual HRESULT GetIndices(IDirect3DIndexBuffer9** indexData) = 0;
  virtual HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) = 0;
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
  virtual HRESULT GetPixelShader(IDirect3DPixelShader9** shader) = 0;
  // Pixel constants are a register set of their own, so c0 here and c0 of the vertex shader do not
  // affect each other.
  virtual HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) = 0;
  virtual HRESULT GetPixelShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) = 0;
  virtual HRESULT SetPixelShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount) = 0;
  virtual HRESULT GetPixelShaderConstantI(UINT startRegister, int* data, UINT vector4iCount) = 0;
  virtual HRESULT SetPixelShaderConstantB(UINT startRegister, const BOOL* data, UINT boolCount) = 0;
  virtual HRESULT GetPixelShaderConstantB(UINT startRegister, BOOL* data, UINT boolCount) = 0;
  // A null query pointer asks whether the type is supported without creating anything.
  virtual HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) = 0;
};

// Only D3D_SDK_VERSION (32) is accepted; null otherwise.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);
